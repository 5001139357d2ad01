// The grouping and hook node types on the recording device: the null's pre-run and its erasure
// during it, feel windows, the mask's calls to its mask object and its debug rectangle, and the
// sound node's schedule.
#include "sgl_spangle_testing.h"

#include "behaviour/lwk_momentum.h"
#include "behaviour/mom_matrix.h"
#include "behaviour/mom_shot_frame.h"
#include "common/esc_texture.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_sgl_writer_cells.h"
#include "common/lwk_sgl_writer_scene.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_render_texture.h"
#include "kernel/lwk_tree.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "spangle/sgl_mask.h"
#include "spangle/sgl_null.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_sound.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

// Type id under which SetUp registers CountingMomentum. A behaviour record made with this id gets
// that class through the momentum registry.
constexpr uint32_t kCounting = 1200;
// Total over the instances of CountingMomentum. It keeps growing until a test resets it, so tests
// that build several nodes in a loop set it to 0 before each Build.
int g_runs = 0;

// Counts its runs and moves its spangle by 1 in x; with a parameter word n > 0 it erases its
// spangle on its n-th run.
class CountingMomentum : public LwkMomentum {
public:
    CountingMomentum(LwkSpangle* s, const LwkSglBehaviour* r) : LwkMomentum(s, r) {
        // A behaviour made without a parameter word has no params, and m_eraseAt then stays 0,
        // which means the spangle is not erased by this class.
        if (const auto* p = static_cast<const int32_t*>(r->params.get())) {
            m_eraseAt = p[0];
        }
    }
    uint32_t GetTypeId() override { return kCounting; }
    void Apply(LwkSpangle* s, float* m, int32_t* changed) override {
        ++g_runs;
        ++m_runs;
        // Element 12 is the x translation of the matrix, the same element the null tests read from
        // GetWorldMatrix().
        m[12] += 1.0f;
        *changed = 1;
        // Compares the instance's own count, not g_runs, so the n-th run is that of this
        // behaviour. Further Apply calls would still be counted, which is how a test can see
        // whether passes go on after the erasure.
        if (m_eraseAt > 0 && m_runs == m_eraseAt) {
            s->Erase();
        }
    }
    static LwkMomentum* Create(LwkSpangle* s, const LwkSglBehaviour* r, LwkEssence**, int32_t) {
        return new CountingMomentum(s, r);
    }
    static int32_t TypeId() { return int32_t(kCounting); }

private:
    int32_t m_eraseAt = 0;
    int32_t m_runs = 0;
};

// Packs one 32-bit value as the parameter bytes of a behaviour. CountingMomentum reads it back as
// p[0].
std::vector<uint8_t> Word(int32_t value) {
    std::vector<uint8_t> out;
    LwkAppendI32(out, value);
    return out;
}

class SceneTest : public SpangleTest {
protected:
    // The registries have to exist before types are put into them, so the creation calls come
    // first. The counting behaviour is added by hand because it belongs to these tests and not to
    // the standard types.
    void SetUp() override {
        SpangleTest::SetUp();
        LwkCreateSpangleRegistry();
        LwkCreateMomentumRegistry();
        LwkCreateCoreRegistry();
        LwkRegisterStandardCores();
        LwkRegisterStandardSpangles();
        LwkRegisterMomentumType(CountingMomentum::Create, CountingMomentum::TypeId);
        g_runs = 0;
    }
    // The root is deleted first, while the registries still exist, and its pointer is cleared so
    // that the base TearDown is not left with a dangling one. The mask factory is static state of
    // SglMask, so it is reset here; otherwise a RecordingMask set by one test would be used by the
    // next.
    void TearDown() override {
        delete root;
        root = nullptr;
        LwkDestroyMomentumRegistry();
        LwkDestroyCoreRegistry();
        LwkDestroySpangleRegistry();
        SglMask::SetMaskFactory(nullptr);
        SpangleTest::TearDown();
    }
    // Builds the node below `parent` through the registered factories; a node with a core
    // makes its children itself.
    LwkSpangle* Build(LwkSpangle* parent, const LwkSpangleNodeData* node) {
        // Looks the type up by the id in the node data, so a test runs through the same
        // registration as normal creation. An unknown id is reported as a test failure and gives a
        // null result.
        LwkSpangleFactory factory = LwkFindSpangleFactory(node->typeId);
        if (factory == nullptr) {
            ADD_FAILURE() << "no factory for " << node->typeId;
            return nullptr;
        }
        return factory(parent, data, node, nullptr);
    }
    // A core that lives for ever and makes the node's children at once.
    static void GiveCore(LwkSglWriter& w, uint32_t node) {
        const std::vector<uint8_t> block = LwkBuildForesterParams(LwkForesterParamsBlock());
        w.SetCoreRecord(node, block.data(), block.size());
    }
    // Runs one whole frame with its phases in order. The sweep comes last: an erased node stays
    // linked below its parent until then, and after the call a pointer to it must no longer be
    // used.
    void Frame() {
        root->PrepareTree(nullptr);
        root->UpdateTree(nullptr);
        root->DrawTree(nullptr, nullptr, nullptr);
        root->PostUpdateTree(nullptr);
        root->SweepTree();
    }
};

// ---- null and feel windows ---------------------------------------------------------------------

TEST_F(SceneTest, NullPreRunsItsBehavioursBeforeTheFirstFrame) {
    // Covers no pre-run, a single pass, many passes and a negative number, which counts as none.
    // With 30 the behaviour has run 30 times when Build returns and 31 times after one frame; with
    // -4 the counts are 0 and 1.
    for (int32_t frames : {0, 1, 30, -4}) {
        SCOPED_TRACE("pre-run " + std::to_string(frames));
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_NULL_TYPE_ID, 1, "null");
        w.AddChild(top, n);
        LwkSetTypeBlock(w, n, LwkBuildNullBlock(frames));
        GiveCore(w, n);
        w.SetFirstBehaviours(n, {LwkMakeBehaviour(kCounting, 1, 0, -1)});
        Load(w);
        g_runs = 0;
        LwkSpangle* null = Build(root, data->GetNode(1));
        ASSERT_FALSE(null->IsFailed());
        const int32_t expected = frames > 0 ? frames : 0;
        EXPECT_EQ(g_runs, expected);
        Frame();
        EXPECT_EQ(g_runs, expected + 1);
        // Removes the node before the next round. Left below the root, its behaviour would run in
        // the next round's Frame() too and spoil the count.
        delete null;
    }
}

TEST_F(SceneTest, GroupNodesNeedABlockAndAreNeverDrawnThemselves) {
    struct Case {
        uint32_t type;
        const char* name;
    } cases[] = {{SGL_NULL_TYPE_ID, "Null"}, {SGL_FEEL_WINDOW_TYPE_ID, "FeelWindow"}};
    // Each type is built without and with its type block. Without it the node is failed, has no
    // world matrix and lacks the hidden flag; with it the node is usable and hidden, so that it is
    // not drawn itself. Name and type id have to be right in both cases, so they must not depend
    // on the block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool block : {false, true}) {
            LwkSglWriter w;
            const uint32_t top = w.AddNode(2, 0, "tree");
            const uint32_t n = w.AddNode(c.type, 1, "group");
            w.AddChild(top, n);
            if (block) {
                LwkSetTypeBlock(w, n, c.type == SGL_NULL_TYPE_ID ? LwkBuildNullBlock(0) : LwkBuildFeelWindowBlock());
            }
            Load(w);
            LwkSpangle* s = Build(root, data->GetNode(1));
            EXPECT_STREQ(s->GetDisplayName(), c.name);
            EXPECT_EQ(s->GetTypeId(), c.type);
            EXPECT_EQ(s->IsFailed(), !block);
            EXPECT_EQ(s->GetWorldMatrix() != nullptr, block);
            EXPECT_EQ((s->GetStateFlags() & LWK_SF_HIDDEN) != 0, block);
            delete s;
        }
    }
    SglNull* null = nullptr;
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t n = w.AddNode(SGL_NULL_TYPE_ID, 1, "null");
    w.AddChild(top, n);
    LwkSetTypeBlock(w, n, LwkBuildNullBlock(0));
    Load(w);
    null = static_cast<SglNull*>(Build(root, data->GetNode(1)));
    // A null gives the fixed value -1 for both measures. No squared distance can be negative, so
    // the result cannot be mistaken for a measured one.
    EXPECT_EQ(null->GetCameraDistanceSq(env->GetCamera()), -1.0f);
    EXPECT_EQ(null->GetViewDepthSq(env->GetCamera()), -1.0f);
    delete null;
}

TEST_F(SceneTest, NullChildrenDrawWithItsTransform) {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t n = w.AddNode(SGL_NULL_TYPE_ID, 1, "null");
    w.AddChild(top, n);
    LwkSetTypeBlock(w, n, LwkBuildNullBlock(3));
    GiveCore(w, n);
    const uint32_t box = w.AddNode(106, 2, "box");
    w.AddChild(n, box);
    w.SetNodeWord(box, 8, LWK_NODE_AUTO_START);
    GiveCore(w, box);
    LwkAddDrawEssences(w, box, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds"));
    LwkSetTypeBlock(w, box, LwkBuildSolidBlock(LwkDefaultSolidData()));
    Load(w);
    LwkSpangle* null = Build(root, data->GetNode(1));
    // The offset is set after Build, hence after the three pre-run passes, and takes effect in the
    // next frame. The box has no offset of its own, so an x of 4 in its world matrix can come only
    // from its parent.
    null->SetOffsetTranslation(4.0f, 0.0f, 0.0f);
    capture->draws.clear();
    Frame();
    // The null is hidden, so the single recorded draw has to be the box.
    ASSERT_EQ(capture->draws.size(), 1u) << "the box only";
    LwkSpangle* child = null->GetFirstChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(null->GetWorldMatrix()[12], 4.0f);
    EXPECT_EQ(child->GetWorldMatrix()[12], 4.0f);
}

// The null asks for 10 passes, but its behaviour erases it on run 1 or 5, and the run count has to
// stop there: 5, not 10. Erasing only marks the node: right after Build it is still the root's
// first child, and Frame() removes it in its sweep. That is why this loop, unlike its neighbours,
// has no delete.
TEST_F(SceneTest, NullErasedByItsOwnPreRunGoesWithTheNextSweep) {
    for (int32_t eraseAt : {1, 5}) {
        SCOPED_TRACE("erased on run " + std::to_string(eraseAt));
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_NULL_TYPE_ID, 1, "null");
        w.AddChild(top, n);
        LwkSetTypeBlock(w, n, LwkBuildNullBlock(10));
        GiveCore(w, n);
        w.SetFirstBehaviours(n, {LwkMakeBehaviour(kCounting, 1, 0, -1, Word(eraseAt))});
        Load(w);
        g_runs = 0;
        LwkSpangle* null = Build(root, data->GetNode(1));
        ASSERT_EQ(root->GetFirstChild(), null);
        EXPECT_TRUE(null->IsErased());
        EXPECT_EQ(g_runs, eraseAt) << "an erased null runs no more passes";
        Frame();
        EXPECT_EQ(root->GetFirstChild(), nullptr);
    }
}

TEST_F(SceneTest, FeelWindowIdMakesFeelWindows) {
    LwkSpangleFactory factory = LwkFindSpangleFactory(SGL_FEEL_WINDOW_TYPE_ID);
    ASSERT_NE(factory, nullptr);
    // Id 800 is registered for two classes, and the later registration wins, so the lookup gives
    // the feel window's factory. The feel root cannot be reached by id and is constructed directly
    // below.
    EXPECT_EQ(factory, &SglFeelWindow::Create);
    // With no parent, data or node the object counts as failed, yet its name must still be
    // readable.
    SglFeelRoot feelRoot(nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(feelRoot.GetDisplayName(), "FeelRoot");
    EXPECT_TRUE(feelRoot.IsFailed());
}

// ---- mask ------------------------------------------------------------------------------------------

std::vector<std::string> g_maskCalls;
// The last arguments of Draw, kept as bare pointers. The matrix is compared by address with the
// mask's own, so the comparison has to happen while the mask is alive.
const float* g_maskMatrix = nullptr;
LwTextureList* g_maskTextures = nullptr;

// Stands in for the real mask object and turns each call into a line of text, so one vector
// comparison checks the calls, their arguments and their order. The %g format drops trailing
// zeros: 10.0 becomes "10" and 0.25 stays "0.25", which the expected strings rely on.
class RecordingMask : public LwkMaskBase {
public:
    void SetCorner(int32_t i, float x, float y, float u, float v) override {
        char text[96];
        std::snprintf(text, sizeof text, "corner %d %g %g %g %g", int(i), double(x), double(y), double(u),
                      double(v));
        g_maskCalls.push_back(text);
    }
    void Draw(const float* m, LwTextureList* t) override {
        g_maskCalls.push_back("draw");
        g_maskMatrix = m;
        g_maskTextures = t;
    }
    void End() override { g_maskCalls.push_back("end"); }
    static LwkMaskBase* Make() { return new RecordingMask(); }
};

class MaskTest : public SceneTest {
protected:
    // Builds a mask with one solid box as its child. Texture, flags and type block can be varied,
    // so a test can leave out or add one of them at a time.
    SglMask* Mask(bool texture, uint32_t flags = 0, bool block = true) {
        SglMaskData d{};
        // Corner 3 is deliberately not the point that would complete a rectangle with the others.
        // Read as a size, (100, 50) gives a rectangle from (10, 20) to (110, 70); read as an
        // opposite corner it would give 90 by 30, so the debug test can tell the two apart.
        d.x0 = 10, d.y0 = 20, d.x1 = 10, d.y1 = 70, d.x2 = 110, d.y2 = 20, d.x3 = 100, d.y3 = 50;
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_MASK_TYPE_ID, 1, "mask");
        w.AddChild(top, n);
        w.SetNodeWord(n, 8, flags);
        if (texture) {
            LwkAddDrawEssences(w, n, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds"));
        }
        if (block) {
            LwkSetTypeBlock(w, n, LwkBuildMaskBlock(d));
        }
        GiveCore(w, n);
        const uint32_t box = w.AddNode(106, 2, "box");
        w.AddChild(n, box);
        w.SetNodeWord(box, 8, LWK_NODE_AUTO_START);
        GiveCore(w, box);
        LwkAddDrawEssences(w, box, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "box.dds"));
        LwkSetTypeBlock(w, box, LwkBuildSolidBlock(LwkDefaultSolidData()));
        Load(w);
        // The log is emptied and the factory set before Build, because the corner calls happen
        // while the node is being created and the test wants to see them.
        g_maskCalls.clear();
        SglMask::SetMaskFactory(RecordingMask::Make);
        return static_cast<SglMask*>(Build(root, data->GetNode(1)));
    }
};

TEST_F(MaskTest, CornersThenDrawAroundTheChildrenThenEnd) {
    // The texture coordinates follow the corner order: 0 and 1 share u = 0, 2 and 3 share u = 1,
    // and v alternates between 0 and 1.
    const std::vector<std::string> corners = {"corner 0 10 20 0 0", "corner 1 10 70 0 1", "corner 2 110 20 1 0",
                                              "corner 3 100 50 1 1"};
    for (bool texture : {false, true}) {
        SCOPED_TRACE(texture ? "with texture" : "without texture");
        SglMask* mask = Mask(texture);
        ASSERT_FALSE(mask->IsFailed());
        EXPECT_EQ(g_maskCalls, corners);
        g_maskCalls.clear();
        capture->draws.clear();
        Frame();
        // The frame sends no corners again, only the draw and the end. The box's draw lands in the
        // capture device instead, so it is checked separately by the count of 1.
        EXPECT_EQ(g_maskCalls, (std::vector<std::string>{"draw", "end"}));
        EXPECT_EQ(capture->draws.size(), 1u) << "the child box, no rectangle";
        EXPECT_EQ(g_maskMatrix, mask->GetWorldMatrix());
        EXPECT_EQ(g_maskTextures != nullptr, texture);
        if (texture) {
            auto* t = static_cast<EscTexture*>(mask->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
            // Changing the texture's rectangle makes the next update send the four corners again
            // with unchanged positions. Corner 0 gets (0.25, 0.5) and corner 3 gets (0.75, 1), the
            // two ends of the rectangle.
            t->SetUVRect(0.25f, 0.5f, 0.75f, 1.0f);
            g_maskCalls.clear();
            mask->Update(nullptr);
            EXPECT_EQ(g_maskCalls,
                      (std::vector<std::string>{"corner 0 10 20 0.25 0.5", "corner 1 10 70 0.25 1",
                                                "corner 2 110 20 0.75 0.5", "corner 3 100 50 0.75 1"}));
        }
        // Both values are the constant 1, so a null camera is enough here.
        EXPECT_EQ(mask->GetCameraDistanceSq(nullptr), 1.0f);
        EXPECT_EQ(mask->GetViewDepthSq(nullptr), 1.0f);
        EXPECT_EQ(mask->IsEnvironmentNode(), 1);
        EXPECT_STREQ(mask->GetDisplayName(), "Mask");
        delete mask;
    }
}

TEST_F(MaskTest, DebugBitDrawsTheRectangleFromCornerZeroSizedByCornerThree) {
    // The top bit of the node's flag word turns on the debug rectangle. No texture is given, so
    // the rectangle cannot depend on one.
    SglMask* mask = Mask(false, 0x80000000u);
    capture->draws.clear();
    Frame();
    ASSERT_EQ(capture->draws.size(), 2u);
    // The mask is drawn before its child, so the first of the two draws is the rectangle and the
    // second is the box.
    const kdtest::Draw& quad = capture->draws[0];
    // The bounds start inside out, so the first vertex replaces all four. Taking the extent over
    // the vertices keeps the check independent of their order. Words 0 and 1 of a vertex are its x
    // and y.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (uint32_t i = 0; i < quad.vertices; ++i) {
        minX = std::min(minX, quad.Word(i, 0)), maxX = std::max(maxX, quad.Word(i, 0));
        minY = std::min(minY, quad.Word(i, 1)), maxY = std::max(maxY, quad.Word(i, 1));
    }
    EXPECT_FLOAT_EQ(minX, 10.0f);
    EXPECT_FLOAT_EQ(minY, 20.0f);
    EXPECT_FLOAT_EQ(maxX - minX, 100.0f);
    EXPECT_FLOAT_EQ(maxY - minY, 50.0f);
    // Searches the whole first vertex for the raw colour bits, so the test does not depend on
    // where the vertex layout puts the colour.
    bool colour = false;
    for (uint32_t w = 0; w < quad.strideWords; ++w) {
        colour = colour || quad.Raw(0, w) == 0x80FFFFFFu;
    }
    EXPECT_TRUE(colour) << "0x80FFFFFF in the vertices";
    delete mask;
}

TEST_F(MaskTest, WithoutABlockTheMaskDoesNothing) {
    // Texture and debug bit are both present, so the missing block is the only reason for the
    // failure. The three calls are then made by hand: a failed mask must reach neither its mask
    // object nor the null arguments.
    SglMask* mask = Mask(true, 0x80000000u, false);
    EXPECT_TRUE(mask->IsFailed());
    EXPECT_TRUE(g_maskCalls.empty());
    mask->Update(nullptr);
    mask->Draw(nullptr, nullptr, nullptr);
    mask->OnChildrenDrawn(nullptr, nullptr, nullptr);
    EXPECT_TRUE(g_maskCalls.empty());
    delete mask;
}

// ---- sound -------------------------------------------------------------------------------------------

TEST_F(SceneTest, SoundSchedules) {
    struct Case {
        const char* what;
        int32_t mode, count;
        float interval;
        std::vector<int32_t> playsAfter; // play count after updates 1 to 40
    };
    std::vector<int32_t> three(40), once(40, 1), none(40, 0);
    for (int32_t u = 1; u <= 40; ++u) {
        // Three plays 10 updates apart fall on updates 1, 11 and 21. The count is therefore 1 for
        // updates 1 to 10, 2 for 11 to 20 and 3 from 21 on; entry u - 1 holds the count after
        // update u.
        three[u - 1] = u >= 21 ? 3 : u >= 11 ? 2 : 1;
    }
    // In mode 0 a count of 0 still gives one play. Mode 1 plays once although its count is 7, and
    // mode 2 does not play from updates at all, whatever its count and interval.
    const Case cases[] = {
        {"mode 0, three plays 10 apart", 0, 3, 10.0f, three},
        {"mode 0, one play", 0, 0, 10.0f, once},
        {"mode 1", 1, 7, 0.0f, once},
        {"mode 2", 2, 3, 10.0f, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_SOUND_TYPE_ID, 1, "sound");
        w.AddChild(top, n);
        LwkAddSoundEssence(w, n);
        LwkSetTypeBlock(w, n, LwkBuildSoundBlock(c.mode, c.count, c.interval));
        Load(w);
        auto* s = static_cast<SglSound*>(Build(root, data->GetNode(1)));
        ASSERT_FALSE(s->IsFailed());
        std::vector<int32_t> plays;
        for (int32_t u = 0; u < 40; ++u) {
            // Update is called directly instead of through Frame(), so each entry stands for
            // exactly one update of this node.
            s->Update(nullptr);
            plays.push_back(s->GetPlayCount());
        }
        EXPECT_EQ(plays, c.playsAfter);
        // With three plays the timer ends at 20, which is the number of updates from 21 to 40,
        // counting the one with the third play. The cases with one play or none reach the full 40.
        EXPECT_FLOAT_EQ(s->GetTimer(), c.count == 3 && c.mode == 0 ? 20.0f : 40.0f);
        delete s;
    }
}

TEST_F(SceneTest, SoundNeedsItsEssenceAndBlock) {
    // Round 0 leaves out the sound essence and round 1 the type block, with the other one present
    // each time. Either gap alone must make the node fail, and updating it must then play nothing.
    for (int missing = 0; missing < 2; ++missing) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_SOUND_TYPE_ID, 1, "sound");
        w.AddChild(top, n);
        if (missing != 0) {
            LwkAddSoundEssence(w, n);
        }
        if (missing != 1) {
            LwkSetTypeBlock(w, n, LwkBuildSoundBlock(1, 3, 0.0f));
        }
        Load(w);
        auto* s = static_cast<SglSound*>(Build(root, data->GetNode(1)));
        EXPECT_TRUE(s->IsFailed());
        s->Update(nullptr);
        EXPECT_EQ(s->GetPlayCount(), 0);
        EXPECT_STREQ(s->GetDisplayName(), "Sound");
        delete s;
    }
}

} // namespace

namespace {

// ---- the type table ------------------------------------------------------------------------------

std::vector<uint32_t> g_registered;

TEST_F(SceneTest, EveryTypeOfTheTableMakesItsClass) {
    // Empty registries, then the start-up's order: the model and render-texture types, then the
    // three standard routines.
    LwkDestroySpangleRegistry();
    // SetUp has already filled both registries, so they are replaced by empty ones. The two null
    // lookups prove that what is found later comes from the calls below. TearDown destroys the new
    // registries.
    LwkDestroyMomentumRegistry();
    LwkCreateSpangleRegistry();
    LwkCreateMomentumRegistry();
    ASSERT_EQ(LwkFindSpangleFactory(2), nullptr);
    ASSERT_EQ(LwkFindMomentumFactory(uint32_t(MomMatrix::TypeId())), nullptr);
    g_registered.clear();
    // The lambda captures nothing and writes to the namespace-level list. The watcher is taken off
    // again after the last registration, so later tests do not add to that list.
    LwkSetSpangleRegistrationWatcher([](uint32_t id) { g_registered.push_back(id); });
    LwkRegisterSpangleType(SglKXObjectCreate, SglKXObjectTypeId);
    LwkRegisterSpangleType(SglRenderTexture::Create, SglRenderTexture::TypeId);
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    LwkRegisterStandardSpangles();
    LwkSetSpangleRegistrationWatcher(nullptr);
    struct Row {
        uint32_t id;
        const char* name;
    };
    // The standard rows in their order; 800 twice, the feel window last, so it is what 800 makes.
    const Row rows[] = {
        {2, "Root"},           {100, "Primitive"},     {108, "Line"},           {101, "Particle"},
        {205, "Particle2"},    {103, "Locus Belt"},    {102, "Locus Flag"},     {105, "Thunder"},
        {106, "Solid"},        {200, "2D Primitive"},  {201, "2D Particle"},    {209, "Particle2"},
        {202, "2D Locus Belt"}, {203, "Lens Flare"},   {204, "Multi Primitive"}, {300, "Camera"},
        {400, "Light"},        {450, "Fog"},           {500, "Sound"},          {1004, "Text"},
        {1001, "Counter"},     {3, "Null"},            {1002, "Mask"},          {5, "Arbiter Root"},
        {6, "Arbiter Cut"},    {208, "Cell Frame"},    {800, "FeelRoot"},       {800, "FeelWindow"},
    };
    // Builds the expected sequence of ids: the two types registered by hand, then the standard
    // rows. Comparing whole vectors also catches a missing, extra or repeated registration.
    std::vector<uint32_t> order = {uint32_t(SglKXObjectTypeId()), uint32_t(SglRenderTexture::TypeId())};
    for (const Row& r : rows) {
        order.push_back(r.id);
    }
    EXPECT_EQ(g_registered, order);
    // Drops both rows with id 800, since a lookup can make only the later class, and adds that one
    // back once. The two types registered by hand follow, with literal ids, so their TypeId
    // functions are checked as well.
    std::vector<Row> made(std::begin(rows), std::end(rows) - 2);
    made.push_back({800, "FeelWindow"});
    made.push_back({2000, "KX Object"});
    made.push_back({1007, "Render Texture"});
    for (const Row& r : made) {
        SCOPED_TRACE(r.name);
        LwkSpangleFactory factory = LwkFindSpangleFactory(r.id);
        ASSERT_NE(factory, nullptr);
        // No data and no node are passed. A factory must still return an object, and that object
        // must know its type id and name, because both are checked before it is deleted.
        LwkSpangle* s = factory(root, nullptr, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetTypeId(), r.id);
        EXPECT_STREQ(s->GetDisplayName(), r.name);
        delete s;
    }
    // The behaviour routine ran too: its first and last rows.
    EXPECT_NE(LwkFindMomentumFactory(uint32_t(MomMatrix::TypeId())), nullptr);
    EXPECT_NE(LwkFindMomentumFactory(uint32_t(MomShotFrame::TypeId())), nullptr);
}

} // namespace

namespace {

// The shared sample tree of these types, built from its links and run for a few frames: every
// node is made and none fails. With LWK_SPANGLE_TREE_FUZZ_SEED_DIR set the file is written there
// as "scene_controls", the spangle-tree fuzzer's seed of these types.
TEST_F(SceneTest, SampleTreeOfTheSceneTypesRunsAndMakesASeed) {
    delete env; // one with light records
    // The old environment is deleted just above, so the new one has to be made current before
    // anything else runs.
    env = new LwkEnv(64, 4);
    LwkSetEnv(env);
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "scene_controls");
    const LwkSceneSampleNodes n = LwkAddSceneSamples(w, top, 1);
    LwkAddCellFrameSample(w, top, 20, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "cells.dds"));
    Load(w);
    std::vector<LwkSpangle*> made;
    // A std::function, because the lambda has to call itself. It loops over siblings and goes down
    // into children, so a parent is added to the list before its children, and siblings keep their
    // order.
    const std::function<void(LwkSpangle*, const LwkSpangleNodeData*)> build =
        [&](LwkSpangle* parent, const LwkSpangleNodeData* node) {
            for (; node != nullptr; node = node->nextSibling.get()) {
                LwkSpangle* s = Build(parent, node);
                made.push_back(s);
                build(s, node->firstChild.get());
            }
        };
    // Starts at the first child of node 0, because the fixture's root takes the place of that top
    // node.
    build(root, data->GetNode(0)->firstChild.get());
    ASSERT_EQ(made.size(), 9u);
    for (LwkSpangle* s : made) {
        EXPECT_FALSE(s->IsFailed()) << s->GetDisplayName();
    }
    for (int f = 0; f < 3; ++f) {
        Frame();
    }
    // The list starts with node 1, as node 0 is not built, so the sound's place is its node number
    // less one. This holds as long as the samples are numbered in the order of the walk.
    EXPECT_EQ(static_cast<SglSound*>(made[n.sound - 1])->GetPlayCount(), 1);
    // Without the variable nothing is written. The folder must already exist, as fopen does not
    // create it and the assertion then fails. Binary mode keeps the bytes unchanged on Windows
    // too.
    if (const char* folder = std::getenv("LWK_SPANGLE_TREE_FUZZ_SEED_DIR")) {
        FILE* out = std::fopen((std::string(folder) + "/scene_controls").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace
