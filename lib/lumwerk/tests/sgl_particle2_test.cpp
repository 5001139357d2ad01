// The second-generation emitters (3D and 2D): keyed bursts that repeat, texture patterns, colour
// keys, trail emission, the 2D type's slot children, depth and spaces, depth sorting, and the
// checks and bounds that keep bad keys from dividing or indexing out of range.
#include "sgl_spangle_testing.h"

#include "spangle/sgl_2d_particle2.h"
#include "spangle/sgl_particle2.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

using sgltest::SpangleTest;

// Runs emitters of node types 205 (SglParticle2) and 209 (Sgl2DParticle2) frame by frame and reads
// the results from the live list, the sprite records and the captured draws. Frame does an update
// and a draw; the depth sort test calls Update and BuildTables itself to look at the list in
// between. KeyedOf copies a particle's keyed values into a Keyed, so that bursts can be compared
// after the particles have changed. Keyed compares as raw bytes, which works because its members
// are all four bytes wide and leave no padding; a new member must keep that true.
struct Keyed {
    float start[3];
    float width;
    int32_t angle;
    float force[3];
    bool operator==(const Keyed& o) const {
        return std::memcmp(this, &o, sizeof o) == 0;
    }
};

// Reads the start position and not the moving one, so the copy does not depend on the particle's
// age. It takes the first force, so the emitter must have at least one.
Keyed KeyedOf(const SglParticle2Item* p) {
    Keyed k{};
    std::memcpy(k.start, p->start, sizeof k.start);
    k.width = p->widthFactor;
    k.angle = p->angle;
    std::memcpy(k.force, p->forces[0].vector, sizeof k.force);
    return k;
}

// KeyedEmitter gives the emitter under test and Newest picks the particles of its last burst,
// which sit at the head of the live list.
class Particle2Test : public SpangleTest {
protected:
    // A keyed burst emitter: 3 per update from a sphere shell, random sizes, angles and a
    // random constant force.
    SglParticle2* KeyedEmitter(int32_t mode) {
        // Each value that Keyed holds gets a real range here, so two equal bursts cannot come from
        // constants.
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.patternKeyMode = mode;
        d.emitShape = 0;
        d.radiusMin = 2.0f;
        d.radiusMax = 5.0f;
        d.widthMin = 2.0f;
        d.widthMax = 9.0f;
        d.angleMin = 0;
        d.angleMax = 0x8000;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 3;
        d.childCount = 1;
        // Gives the child offset a range too, as the example of a random value that does not
        // follow the key.
        d.childOffsetMax[0] = 4.0f;
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        a.forces.push_back(SglParticle2Force{{-1, -1, -1, 0}, {1, 1, 1, 0}, 0, 0.0f, 0, 0, 0.0f});
        return Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
    }
    // Answers pointers into the live list, at most n and fewer when the list is shorter. They must
    // be read before the next frame, which may change or release the particles.
    static std::vector<const SglParticle2Item*> Newest(const SglParticle2Base* s, int n) {
        std::vector<const SglParticle2Item*> out;
        for (const SglParticle2Item* p = s->GetLive(); p != nullptr && int(out.size()) < n; p = p->next) {
            out.push_back(p);
        }
        return out;
    }
};

TEST_F(Particle2Test, KeyedBurstsRepeat) {
    // Mode 1: the key is the spangle's; every burst repeats its keyed values particle by particle.
    SglParticle2* s = KeyedEmitter(1);
    ASSERT_FALSE(s->IsFailed());
    Frame(s);
    std::vector<Keyed> first;
    for (const SglParticle2Item* p : Newest(s, 3)) {
        first.push_back(KeyedOf(p));
    }
    // Taken before the next frame, when GetLive() moves on to a particle of the second burst.
    const float child = s->GetLive()->childOffsets[0];
    Frame(s);
    std::vector<Keyed> second;
    for (const SglParticle2Item* p : Newest(s, 3)) {
        second.push_back(KeyedOf(p));
    }
    // Compares in list order, so the bursts must match particle by particle and not just as a set.
    EXPECT_EQ(first, second);
    // Within a burst each particle has its own key; child offsets come from the global generator.
    EXPECT_FALSE(first[0] == first[1]);
    EXPECT_NE(s->GetLive()->childOffsets[0], child);
    delete s;

    // Mode 2: the same elapsed time gives the same burst whatever the generator's seed.
    std::vector<Keyed> runs[2];
    for (int run = 0; run < 2; ++run) {
        // Seeds 7 and 8 put the global generator in different states; a value taken from it would
        // make the two runs differ.
        LwkSeedRandom(uint32_t(run + 7));
        SglParticle2* t = KeyedEmitter(2);
        // One frame on a fresh emitter gives both runs the same elapsed time, which is all the key
        // depends on in mode 2.
        Frame(t);
        for (const SglParticle2Item* p : Newest(t, 3)) {
            runs[run].push_back(KeyedOf(p));
        }
        delete t;
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(Particle2Test, TexturePatterns) {
    struct Case {
        uint32_t type;
        int32_t columns, rows, last, mode;
        bool animates;
    } const cases[] = {
        {205, 2, 1, 1, 0, false}, // two patterns: never changes
        {205, 2, 2, -1, 0, true}, // four: the last index becomes 3 and the pattern steps
        {209, 2, 1, 1, 0, false},
        {209, 2, 2, 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " last " + std::to_string(c.last));
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        SglParticle2Base* s;
        if (c.type == 205) {
            SglParticle2Data d = LwkDefaultParticle2Data();
            d.patternColumns = c.columns, d.patternRows = c.rows, d.patternLast = c.last, d.patternMode = c.mode;
            // A period of 1 makes the pattern step once a frame, so the list of readings shows the
            // single steps.
            d.patternPeriod = 1.0f;
            s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
        } else {
            Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
            d.patternColumns = c.columns, d.patternRows = c.rows, d.patternLast = c.last, d.patternMode = c.mode;
            d.patternPeriod = 1.0f;
            s = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(d, a)));
        }
        Frame(s);
        std::vector<int32_t> seen;
        for (int f = 0; f < 4; ++f) {
            // Read before the frame, so the first entry is the pattern the particle was born with.
            seen.push_back(s->GetLive()->patternIndex);
            Frame(s);
        }
        if (c.animates) {
            EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
            // Cell 3 of a 2 x 2 grid is the lower right quarter.
            EXPECT_EQ(s->GetLive()->window[0], 0.5f);
            // A fifth frame has run by now and the window is still on cell 3: column 3 % 2 = 1 and
            // row 3 / 2 = 1, each cell being 0.5 wide and high.
            EXPECT_EQ(s->GetLive()->window[1], 0.5f);
        } else {
            EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 0, 0}));
        }
        delete s;
    }
}

TEST_F(Particle2Test, RandomPatternsNeverRepeatTheCurrentOne) {
    for (uint32_t type : {205u, 209u}) {
        SCOPED_TRACE(type);
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        SglParticle2Base* s;
        if (type == 205) {
            SglParticle2Data d = LwkDefaultParticle2Data();
            d.patternColumns = 2, d.patternRows = 2, d.patternLast = 3, d.patternMode = 10, d.patternPeriod = 1.0f;
            // Twelve frames of 4 particles make 48, below the limit of 64, so the limit never
            // holds back a burst.
            d.emitInterval = 0.0f, d.particlesPerEmit = 4, d.maxCount = 64;
            s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
        } else {
            Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
            d.patternColumns = 2, d.patternRows = 2, d.patternLast = 3, d.patternMode = 10, d.patternPeriod = 1.0f;
            d.emitInterval = 0.0f, d.particlesPerEmit = 4, d.maxCount = 64;
            s = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(d, a)));
        }
        // Holds the pattern of each particle one frame ago, keyed by its address.
        std::map<const SglParticle2Item*, int32_t> before;
        int zeros = 0;
        for (int f = 0; f < 12; ++f) {
            Frame(s);
            std::map<const SglParticle2Item*, int32_t> now;
            for (const SglParticle2Item* p = s->GetLive(); p != nullptr; p = p->next) {
                now[p] = p->patternIndex;
                auto was = before.find(p);
                // A particle born in this frame has no earlier pattern to compare with.
                if (was == before.end()) {
                    continue;
                }
                // The types differ here: a 3D particle on pattern 0 stays there, while a 2D
                // particle leaves it like any other pattern.
                if (was->second == 0 && type == 205) {
                    ++zeros;
                    EXPECT_EQ(p->patternIndex, 0); // the 3D type keeps pattern 0
                } else {
                    if (was->second == 0) {
                        ++zeros;
                    }
                    EXPECT_NE(p->patternIndex, was->second);
                    EXPECT_GE(p->patternIndex, 0);
                    EXPECT_LE(p->patternIndex, 3);
                }
            }
            // Replaced and not merged, so particles that are gone drop out and each comparison
            // looks back exactly one frame.
            before = now;
        }
        // Makes sure that some particle was seen on pattern 0; otherwise the difference between
        // the types would go untested.
        EXPECT_GT(zeros, 0);
        delete s;
    }
}

TEST_F(Particle2Test, ColourKeysWithoutLoopHoldTheLastKey) {
    SglParticle2Data d = LwkDefaultParticle2Data();
    d.colorBlendMode = 0; // the key colour as it is
    LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
    // Each key lasts 2 frames, and only the second one blends from the colour before it.
    a.colorKeys = {{0, 0xFFFF0000u, 0, 0, 2.0f, 0, 0}, {0, 0xFF0000FFu, 0, 1, 2.0f, 0, 0}};
    auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
    // This frame creates the particle, so colours[0] is its colour one frame later.
    Frame(s);
    std::vector<uint32_t> colours;
    for (int f = 0; f < 7; ++f) {
        Frame(s);
        colours.push_back(s->GetLive()->colour);
    }
    // Red through the first key, a blend towards blue over the second, then blue for good.
    EXPECT_EQ(colours[0], 0xFFFF0000u);
    EXPECT_EQ(colours[1], 0xFFFF0000u);
    // One of the second key's two frames has passed, so the blend stands at 1 / 2 = 0.5.
    EXPECT_EQ(colours[2], LwkColorLerp(0xFFFF0000u, 0xFF0000FFu, 0.5f));
    // Without the loop the keys must not start again from red.
    for (int f = 3; f < 7; ++f) {
        EXPECT_EQ(colours[size_t(f)], 0xFF0000FFu) << f;
    }
    delete s;
}

TEST_F(Particle2Test, TrailsAndShapes) {
    {
        // A trail emitter that stays where it is emits once.
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.emitShape = 6;
        d.trailSpacing = 5.0f;
        // An interval of 0 would let other shapes emit in every frame; here only the distance
        // moved counts, so after ten frames the count is still 1.
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 4;
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays())));
        for (int f = 0; f < 10; ++f) {
            Frame(s);
        }
        EXPECT_EQ(s->GetEmittedCount(), 1);
        delete s;
    }
    {
        // Square sprites at every size key when heightMax is negative.
        SglParticle2Data d = LwkDefaultParticle2Data();
        // The width is random between 2 and 8, so a height drawn on its own would hardly ever
        // match it.
        d.widthMin = 2.0f;
        d.widthMax = 8.0f;
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        a.sizeKeys = {{0, 1, 1, 1, 1, 2.0f, 0, 0}, {0, 3, 3, 1, 1, 2.0f, 0, 0}, {4, 2, 2, 1, 1, 2.0f, 4.0f, 0}};
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
        for (int f = 0; f < 8; ++f) {
            Frame(s);
            EXPECT_EQ(s->GetLive()->width, s->GetLive()->height) << f;
        }
        delete s;
    }
    // The 2D type starts every particle at z = -1.
    for (int32_t shape : {0, 2, 3, 6, 10}) {
        SCOPED_TRACE(shape);
        Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
        d.emitShape = shape;
        d.radiusMin = 1.0f;
        d.radiusMax = 4.0f;
        auto* s = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(d, LwkDefaultParticle2Arrays())));
        // The z of 7 must not reach the particle: the 2D type sets its own depth, whichever shape
        // places the start.
        const float table[4] = {5, 6, 7, 0};
        s->SetEmitPositions(table, 1);
        Frame(s);
        ASSERT_NE(s->GetLive(), nullptr);
        EXPECT_EQ(s->GetLive()->start[2], -1.0f);
        delete s;
    }
}

TEST_F(Particle2Test, TwoDimensionalChildrenBelongToTheirSlot) {
    // One slot, a life of 2 frames: every new particle reuses the slot and its child offset.
    Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
    d.maxCount = 1;
    // Short enough that the only slot is freed and filled again several times within the eight
    // frames.
    d.killValue = 1.0f;
    d.emitInterval = 0.0f;
    d.childCount = 1;
    d.childOffsetMin[0] = -8.0f;
    d.childOffsetMax[0] = 8.0f;
    d.childOffsetMin[1] = -8.0f;
    d.childOffsetMax[1] = 8.0f;
    auto* s = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(d, LwkDefaultParticle2Arrays())));
    std::vector<float> offsets;
    for (int f = 0; f < 8; ++f) {
        Frame(s);
        // Two records are the particle and its child; frames in which the slot is empty are passed
        // over.
        if (s->GetRecordCount() == 2) {
            offsets.push_back(s->GetSprites()[1].x - s->GetSprites()[0].x);
        }
    }
    // At least three particles must have used the slot, or an unchanging offset would prove
    // nothing.
    ASSERT_GE(s->GetEmittedCount(), 3);
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_NE(offsets[0], 0.0f);
    // Unlike the 3D type, which draws a new child offset for each particle, the 2D type keeps the
    // slot's offset for all that follow.
    for (float o : offsets) {
        EXPECT_EQ(o, offsets[0]);
    }
    delete s;
}

TEST_F(Particle2Test, TwoDimensionalSpaces) {
    // With space 2 the world matrix places the particle once; with 3 again at the draw.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    float identity[16];
    LwkMatrixIdentity(identity);
    // With an identity view the drawn x can be compared directly with the world position.
    env->SetViewMatrix(identity);
    for (int32_t space : {0, 2, 3}) {
        SCOPED_TRACE(space);
        Sgl2DParticle2Data d = LwkDefault2DParticle2Data();
        d.space = space;
        auto* s = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(d, LwkDefaultParticle2Arrays())));
        Place(s, move);
        capture->draws.clear();
        Frame(s);
        ASSERT_EQ(capture->draws.size(), 1u);
        const kdtest::Draw& draw = capture->draws[0];
        // Vertices 0 and 4 lie on opposite sides of the sprite, so half their sum is its centre;
        // the 0.5 takes back the half unit by which the sprite is drawn shifted.
        float centre = (draw.Word(0, 0) + draw.Word(4, 0)) / 2.0f + 0.5f;
        EXPECT_FLOAT_EQ(s->GetLive()->start[0], space >= 2 ? 10.0f : 0.0f);
        // In space 0 the start is 0 and the draw adds 10. In space 2 the start is already 10 and
        // the draw adds nothing. In space 3 both add 10, which gives 20.
        EXPECT_FLOAT_EQ(centre, space == 0 ? 10.0f : space == 2 ? 10.0f : 20.0f);
        delete s;
    }
}

TEST_F(Particle2Test, DepthSortOrdersByViewDepthAndKeepsTies) {
    // Depth 0 puts all particles at the same view depth, so nothing but ties is sorted; depth 6
    // spreads them.
    for (float depth : {0.0f, 6.0f}) {
        SCOPED_TRACE(depth);
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.useTransform = 1;
        d.depthSort = 1;
        d.emitShape = 2;
        d.radiusMax = 8.0f;
        d.boxDepth = depth;
        d.emitInterval = 0.0f;
        d.particlesPerEmit = 8;
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays())));
        // Update alone leaves the list in emission order. It is recorded here because BuildTables
        // relinks the same list.
        s->Update(nullptr);
        std::vector<const SglParticle2Item*> order;
        for (const SglParticle2Item* p = s->GetLive(); p != nullptr; p = p->next) {
            order.push_back(p);
        }
        s->BuildTables();
        ASSERT_EQ(s->GetRecordCount(), 8);
        std::vector<const SglParticle2Item*> sorted;
        for (const SglParticle2Item* p = s->GetLive(); p != nullptr; p = p->next) {
            if (!sorted.empty()) {
                // The list runs from the lowest view z to the highest. The prev links are checked
                // too, as sorting has to mend both directions.
                EXPECT_LE(sorted.back()->view[2], p->view[2]);
                EXPECT_EQ(p->prev, sorted.back());
            }
            sorted.push_back(p);
        }
        ASSERT_EQ(sorted.size(), 8u);
        if (depth == 0.0f) {
            // Equal depths must keep their order, or sprites at the same depth could swap from
            // frame to frame and flicker.
            EXPECT_EQ(sorted, order);
        } else {
            // Eight random depths come out already sorted about once in 8! = 40320 tries.
            EXPECT_NE(sorted, order);
        }
        // The records follow the sorted list.
        EXPECT_EQ(s->GetSprites()[0].z, sorted[0]->position[2]);
        delete s;
    }
}

TEST_F(Particle2Test, BadKeysAndBoundsAreCaught) {
    // Key counts the keys need at least once fail the node in both types.
    struct Fail {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*edit)(LwkParticle2Arrays&);
    } const fails[] = {
        {"no colour key", [](LwkParticle2Arrays& a) { a.colorKeys.clear(); }},
        {"no size key", [](LwkParticle2Arrays& a) { a.sizeKeys.clear(); }},
        {"no speed key", [](LwkParticle2Arrays& a) { a.speedKeys.clear(); }},
    };
    for (const Fail& f : fails) {
        SCOPED_TRACE(f.what);
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        f.edit(a);
        auto* s3 = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(LwkDefaultParticle2Data(), a)));
        EXPECT_TRUE(s3->IsFailed());
        // Running a frame on a failed node must do nothing and not reach for the keys it lacks.
        Frame(s3);
        delete s3;
        auto* s2 = Make<Sgl2DParticle2>(OneNode(209, LwkBuild2DParticle2Block(LwkDefault2DParticle2Data(), a)));
        EXPECT_TRUE(s2->IsFailed());
        Frame(s2);
        delete s2;
    }
    {
        // An array claiming more keys than the node table holds.
        LwkTypeBlock b = LwkBuildParticle2Block(LwkDefaultParticle2Data(), LwkDefaultParticle2Arrays());
        const int32_t many = 100000;
        // Overwrites the count inside the finished block, since the builder would write one that
        // matches the array. The arrays' header lies at the start of the block, so the member's
        // offset is also the byte offset.
        std::memcpy(b.bytes.data() + offsetof(SglParticle2Arrays, sizeKeyCount), &many, 4);
        auto* s = Make<SglParticle2>(OneNode(205, b));
        EXPECT_TRUE(s->IsFailed());
        delete s;
    }
    {
        // No pattern columns draws as one column.
        SglParticle2Data d = LwkDefaultParticle2Data();
        // Zero columns and rows would divide by zero when the cell size is worked out; as one by
        // one the sprite shows the whole texture, up to 1.0.
        d.patternColumns = 0;
        d.patternRows = 0;
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays())));
        Frame(s);
        ASSERT_EQ(s->GetRecordCount(), 1);
        EXPECT_EQ(s->GetSprites()[0].right, 1.0f);
        EXPECT_EQ(s->GetSprites()[0].bottom, 1.0f);
        delete s;
    }
    {
        // A path shape without path points starts at the origin.
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.emitShape = 7;
        d.radiusMax = 1.0f;
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, LwkDefaultParticle2Arrays())));
        // Missing path points do not fail the node, unlike missing keys; the shape just has
        // nothing to place particles along.
        ASSERT_FALSE(s->IsFailed());
        Frame(s);
        ASSERT_NE(s->GetLive(), nullptr);
        EXPECT_EQ(s->GetLive()->start[0], 0.0f);
        EXPECT_EQ(s->GetLive()->start[1], 0.0f);
        EXPECT_EQ(s->GetLive()->start[2], 0.0f);
        delete s;
    }
    {
        // A looping speed curve of no length comes back from Update; a curve of rounds of 3
        // frames takes whole rounds off the timer.
        SglParticle2Data d = LwkDefaultParticle2Data();
        d.speedKeyLoop = 1;
        LwkParticle2Arrays a = LwkDefaultParticle2Arrays();
        // The second number is a key's length. With all of them 0, stepping on never uses up any
        // time, so a loop that waits for the timer to run out would not end; the index comes to
        // rest on the last key.
        a.speedKeys = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}};
        auto* s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
        for (int f = 0; f < 5; ++f) {
            Frame(s);
        }
        EXPECT_EQ(s->GetLive()->speedIndex, 2);
        delete s;
        // Built by hand and not part of the emitter's list, so the index and timer can be set
        // directly.
        SglParticle2Item item{};
        a.speedKeys = {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}};
        s = Make<SglParticle2>(OneNode(205, LwkBuildParticle2Block(d, a)));
        item.speedIndex = 1;
        // The lengths 0 + 1 + 2 make a round of 3, so 3000.5 leaves 0.5 after 1000 whole rounds.
        // Half of key 1's length of 1 is then done, and the factor is halfway from 0 to 1.
        item.speedTimer = 3.0f * 1000.0f + 0.5f;
        EXPECT_FLOAT_EQ(s->SpeedFactor(&item), 0.5f);
        EXPECT_EQ(item.speedIndex, 1);
        delete s;
    }
    // A wave of period 0 stands at its phase.
    for (float t : {0.0f, 1.0f, 37.5f}) {
        // The factor turns degrees into units of 65536 to the full turn, so 90 degrees are 16384.
        EXPECT_EQ(SglParticle2Base::WaveAngle(t, 0.0f, 90.0f), int32_t(90.0f * 182.04445f));
    }
    // Time 1 in a period of 4 is a quarter turn, the same 90 degrees with no phase added.
    EXPECT_EQ(SglParticle2Base::WaveAngle(1.0f, 4.0f, 0.0f), int32_t(90.0f * 182.04445f));
}

} // namespace
