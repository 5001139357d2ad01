// Key-frame tracks and event keys over records built in a test buffer, and the colour curve
// blend.
#include "kernel/lwk_track.h"

#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_srpa.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Key times and values are stored as raw words, so a float key has to carry its bit pattern, not a
// converted number. memcpy gives that without breaking the aliasing rules.
uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float AsF(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

using KeySpec = LwkTrackWriter::Key;

// One group as the tests spell it: the events run when the condition passes. Records::List turns
// it into the writer's own group type.
struct GroupSpec {
    LwkTrackItem condition;
    std::vector<LwkTrackItem> events;
};

// The meaning of n, a, b and c depends on the kind. For condition 6, a is the global and b the
// value compared with it; for condition 9, a picks the comparison and word36 the linked binding;
// `code` is the word the resolver looks up.
LwkTrackItem Item(uint32_t kind, int32_t n = 0, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                  uint32_t code = 0, int32_t word36 = 0) {
    return LwkMakeTrackItem(kind, n, a, b, c, code, word36);
}

// Condition kind 4 (always) with the given *when*.
LwkTrackItem Always(int32_t when = 0) {
    // The when value travels in n. AStopKeyAndWhenOneGroupsRunUntilARestart relies on the
    // difference between 1 and 0.
    return Item(4, when);
}

// Records written with our writer; codes name records for the resolver.
class Records {
public:
    // Returns the byte offset of the track record, which TrackAt turns into a pointer when needed.
    size_t Track(uint8_t valueType, uint8_t kind, uint8_t layout, uint32_t flags,
                 const std::vector<KeySpec>& keys) {
        return m_writer.AddTrack(valueType, kind, layout, flags, keys);
    }

    // An event list named `code`.
    size_t List(uint32_t code, const std::vector<GroupSpec>& groups) {
        std::vector<LwkTrackWriter::Group> g;
        for (const GroupSpec& spec : groups) {
            g.push_back({spec.condition, spec.events});
        }
        const size_t at = m_writer.AddEventList(g);
        // Names map to offsets, not pointers, because adding a record can move the byte buffer.
        // Using a code again replaces the earlier entry, which ConditionsTable relies on when it
        // names a new list 0x20 for each kind 10 row.
        m_codes[code] = at;
        return at;
    }

    // A value record {0x380000, first, second} named `code`.
    size_t Value(uint32_t code, int32_t first, int32_t second) {
        const size_t at = m_writer.AddValueRecord(0x380000, first, second);
        m_codes[code] = at;
        return at;
    }

    // Gives a code an address that is not in the writer's buffer, so a test can make a reference
    // resolve to something outside the track data.
    void Name(uint32_t code, const void* outside) { m_outside[code] = outside; }

    // The pointer holds only until the next record is added, since the buffer may then be
    // reallocated. Keep the offset and call this again.
    uint8_t* At(size_t offset) { return m_writer.MutableBytes().data() + offset; }
    const LwkTrackRecord* TrackAt(size_t offset) {
        return reinterpret_cast<const LwkTrackRecord*>(At(offset));
    }
    // Word(offset)[i] reads the i-th word of a record. For a value record [0] is the leading
    // 0x380000, [1] the first value and [2] the second.
    uint32_t* Word(size_t offset) { return reinterpret_cast<uint32_t*>(At(offset)); }

    // Begin and size are taken at the time of the call, so records added later need a new source;
    // BindTyped asks for one on each call. The context is this object, which therefore has to stay
    // in place while the source is in use.
    LwkTrackSource Source() {
        LwkTrackSource s;
        s.begin = m_writer.Bytes().data();
        s.size = m_writer.Bytes().size();
        s.resolve = &Resolve;
        s.context = this;
        return s;
    }

private:
    // Looks only at the first reference word. Outside names win over recorded ones, and an unknown
    // code gives null: 0x900 in IdleBindingsWriteNothing yields the static array, 0x301 in
    // ConditionsTable yields null.
    static const void* Resolve(const uint32_t* ref, void* context) {
        auto* self = static_cast<Records*>(context);
        auto o = self->m_outside.find(ref[0]);
        if (o != self->m_outside.end()) {
            return o->second;
        }
        auto it = self->m_codes.find(ref[0]);
        return it != self->m_codes.end() ? self->At(it->second) : nullptr;
    }

    LwkTrackWriter m_writer;
    std::map<uint32_t, size_t> m_codes;
    std::map<uint32_t, const void*> m_outside;
};

// A spangle with two parameters, no data.
class ParamNode : public LwkSpangle {
public:
    // The array comes from the library's allocator and belongs to this node, so the heap check in
    // TearDown also covers it.
    ParamNode() : LwkSpangle(nullptr, nullptr, nullptr, nullptr), m_params(LwkNewArray<LwVariant>(2)) {
        SetParams(m_params, 2);
    }
    ~ParamNode() override {
        // The base class is told to drop the array before it is deleted, because its own
        // destructor runs afterwards and would otherwise still hold the freed pointer.
        SetParams(nullptr, 0);
        LwkDeleteArray(m_params);
    }
    uint32_t GetTypeId() override { return 100; }
    LwVariant* params() const { return m_params; }

private:
    LwVariant* m_params;
};

// Counts the SetCurrent calls a binding makes and passes them on to the base class, so the essence
// still behaves as usual.
class CountingEssence : public LwkEssence {
public:
    CountingEssence() : LwkEssence(nullptr, nullptr) {}
    uint32_t SetCurrent(uint32_t index, int32_t spare) override {
        ++refreshes;
        return LwkEssence::SetCurrent(index, spare);
    }
    uint32_t GetTypeId() override { return 1; }
    int refreshes = 0;
};

class TrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(LwkCreateScriptSystem(), 1);
        // The binding must be initialised before the first BindTyped, which starts by freeing it.
        LwkTrackInitBinding(&b);
    }
    // The binding and both systems give back their memory first, and only then must the heaps be
    // empty. Locals of the test body are already gone, so any other binding a test has set up must
    // be freed inside that test.
    void TearDown() override {
        LwkTrackFreeBinding(&b);
        LwkDestroyScriptSystem();
        LwkDestroySrpa();
        EXPECT_EQ(heaps.BytesInUse(), 0u);
    }

    // Binds with the right time step for the track's value type.
    int BindTyped(size_t track, LwkSpangle* spangle = nullptr) {
        // Frees the previous binding first, so a test can bind as often as it likes. Links, the
        // next pointer and the target essence belong to b and are set after this call, not before.
        LwkTrackFreeBinding(&b);
        src = recs.Source();
        // Value type 2 keeps its time as a float and other types as an integer, so the step
        // pointer must match. It points at a fixture member, which outlives the binding.
        const void* step = recs.TrackAt(track)->valueType == 2 ? (const void*)&stepF : (const void*)&stepI;
        return LwkTrackSetupBinding(&b, recs.TrackAt(track), &target, step, spangle, src);
    }
    static int32_t Global(int i) { return LwkGetScriptKernel()->GetGlobal(i)->GetInt(); }

    // Declared first, so it is built before the other members and destroyed after them.
    lwktest::ScopedHeaps heaps;
    Records recs;
    LwkTrackSource src;
    LwkTrackBinding b;
    // The word the binding writes. Its content before BindTyped is the base value that additive
    // tracks build on.
    uint32_t target = 0;
    int32_t stepI = 1;
    float stepF = 1.0f;
};

// Event "script global A += 1" (command kind 5 through event 8).
LwkTrackItem CountGlobal(int32_t global) {
    // n = 1 makes event 8 add instead of set, so the global tells how many times an event list has
    // run.
    return Item(8, 1, global, 1, 3);
}

} // namespace

TEST(TrackInterpolators, KindsPerValueTypeAndTheirValues) {
    // Which kinds exist for each value type.
    const char* present[10] = {"111010", "110000", "111011", "111010", "000000",
                               "000000", "111010", "100000", "100000", "000000"};
    // A row is a value type and a column a kind. Row 2, "111011", says that floats have kinds 0,
    // 1, 2, 4 and 5 but not 3.
    for (int type = 0; type < 10; ++type) {
        for (int kind = 0; kind < 6; ++kind) {
            EXPECT_EQ(LwkTrackGetInterpolator(type, kind) != nullptr, present[type][kind] == '1')
                << "type " << type << " kind " << kind;
        }
    }
    // One past each end of the table, and a negative type, must answer null instead of reading
    // outside it.
    EXPECT_EQ(LwkTrackGetInterpolator(10, 0), nullptr);
    EXPECT_EQ(LwkTrackGetInterpolator(0, 6), nullptr);
    EXPECT_EQ(LwkTrackGetInterpolator(-1, 0), nullptr);

    struct Case {
        const char* what;
        int type, kind;
        uint32_t p, q, c;
        // Integer and colour rows use t, a fraction in 4096ths, and float rows use tf. For "int
        // linear", t = 1024 is a quarter: (3072 * 100 + 1024 * 300) >> 12 = 150.
        int32_t t;
        float tf;
        uint32_t expect; // integer and colour cases
        float expectF;   // float cases (type 2)
    };
    // Colour results are cut, not rounded: half of 255 gives 0x7F. The three ease rows agree with
    // a weight of c * t + (1 - c) * t^2; for slope 0.5 at t = 0.5 that is 0.25 + 0.125 = 0.375,
    // and 1 + 2 * 0.375 = 1.75.
    const Case cases[] = {
        {"int step before 1", 0, 0, 5, 9, 0, 4095, 0, 5, 0},
        {"int step at 1", 0, 0, 5, 9, 0, 4096, 0, 9, 0},
        {"int linear", 1, 1, 100, 300, 0, 1024, 0, (3072u * 100 + 1024u * 300) >> 12, 0},
        {"int linear negative", 0, 1, uint32_t(-100), 100, 0, 2048, 0, 0, 0},
        {"int quadratic quarter", 0, 2, 0, 4096, 4096, 1024, 0, 1792, 0}, // 2(1-t)t + t^2 = 0.4375
        {"int quadratic half", 0, 2, 0, 4096, 0, 2048, 0, 1024, 0},       // t^2
        {"int smooth quarter", 6, 4, 0, 4096, 0, 1024, 0, 640, 0},        // 3t^2 - 2t^3
        {"int smooth half", 0, 4, 0, 4096, 0, 2048, 0, 2048, 0},
        {"int smooth three quarters", 0, 4, 0, 4096, 0, 3072, 0, 3456, 0},
        {"colour linear half", 3, 1, 0xFF000000u, 0xFFFFFFFFu, 0, 2048, 0, 0xFF7F7F7Fu, 0},
        {"colour step", 3, 0, 0x11223344u, 0x55667788u, 0, 100, 0, 0x11223344u, 0},
        {"colour smooth half", 3, 4, 0x00000000u, 0x00FF00FFu, 0, 2048, 0, 0x007F007Fu, 0},
        {"float linear", 2, 1, F(0.0f), F(1.0f), 0, 0, 0.5f, 0, 0.5f},
        {"float step", 2, 0, F(2.0f), F(3.0f), 0, 0, 0.99f, 0, 2.0f},
        {"float quadratic quarter", 2, 2, F(0.0f), F(1.0f), F(1.0f), 0, 0.25f, 0, 0.4375f},
        {"float smooth three quarters", 2, 4, F(0.0f), F(1.0f), 0, 0, 0.75f, 0, 0.84375f},
        {"float ease slope 0", 2, 5, F(0.0f), F(2.0f), F(0.0f), 0, 0.5f, 0, 0.5f},
        {"float ease slope 1", 2, 5, F(0.0f), F(2.0f), F(1.0f), 0, 0.25f, 0, 0.5f},
        {"float ease slope 0.5", 2, 5, F(1.0f), F(3.0f), F(0.5f), 0, 0.5f, 0, 1.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkTrackInterp f = LwkTrackGetInterpolator(c.type, c.kind);
        // A null interpolator has to end the test here, since the next line calls it.
        ASSERT_NE(f, nullptr);
        uint32_t v = f(c.p, c.q, c.c, c.t, c.tf);
        if (c.type == 2) {
            EXPECT_NEAR(AsF(v), c.expectF, 1e-6f);
        } else {
            // Exact comparison, because the fixed-point arithmetic must match to the last bit;
            // only floats get a tolerance.
            EXPECT_EQ(v, c.expect);
        }
    }
}

TEST_F(TrackTest, StepsOverFrames) {
    struct Frame {
        uint32_t value;
        uint32_t flags;
    };
    // K marks the frame in which a new key becomes current, A a time on the last key reached, and
    // B a time with another key still ahead. Flags of 0 mean the track has not reached its first
    // key.
    const uint32_t K = LWK_STEP_KEY_CHANGED, A = LWK_STEP_AT_KEY, B = LWK_STEP_BETWEEN;
    struct Case {
        const char* what;
        uint8_t type, kind;
        uint32_t trackFlags;
        std::vector<KeySpec> keys;
        uint32_t base;
        std::vector<Frame> frames;
    };
    // The first step shows time 0. An additive track adds to the base captured at binding, not to
    // the last result: base 100 gives 100, 110, 120, not 100, 210. A looping track shows its last
    // key for one frame before it starts again, and a track without loop stays on it with only A
    // set.
    const std::vector<Case> cases = {
        {"float linear gives 0.5 at time 5",
         2,
         1,
         0,
         {{F(0.0f), F(1.0f)}, {F(10.0f), F(2.0f)}},
         F(1.0f),
         // additive: the base 1.0 is added
         {{F(2.0f), K | B}, {F(2.1f), B}, {F(2.2f), B}, {F(2.3f), B}, {F(2.4f), B}, {F(2.5f), B}}},
        {"base value before the start",
         1,
         1,
         0,
         {{3, 30}, {5, 50}},
         7,
         {{7, 0}, {7, 0}, {7, 0}, {30, K | B}, {40, B}, {50, K | A}, {50, A}}},
        {"integer linear with base (additive type 0)",
         0,
         1,
         0,
         {{0, 0}, {4, 40}},
         100,
         {{100, K | B}, {110, B}, {120, B}, {130, B}, {140, K | A}, {140, A}}},
        {"looping restart",
         1,
         1,
         LWK_TRACK_LOOP,
         {{0, 0}, {2, 20}},
         0,
         {{0, K | B}, {10, B}, {20, K | A}, {0, K | B}, {10, B}, {20, K | A}}},
        {"a missing kind holds the key value",
         7,
         1,
         0,
         {{0, 5}, {2, 9}},
         0,
         {{5, K | B}, {5, B}, {9, K | A}}},
        {"a single key", 1, 0, 0, {{0, 42}}, 0, {{42, K | A}, {42, A}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records local;
        // An empty Records drops the names and offsets of the previous case, so each case starts
        // with its track at the beginning of a new buffer.
        recs = local;
        const size_t t = recs.Track(c.type, c.kind, LWK_TRACK_KEYS_28, c.trackFlags, c.keys);
        // Must come before BindTyped, which captures this value as the base.
        target = c.base;
        ASSERT_EQ(BindTyped(t), 1);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            const uint32_t flags = b.step(&b, nullptr);
            if (c.type == 2) {
                EXPECT_NEAR(AsF(target), AsF(c.frames[i].value), 1e-5f);
            } else {
                EXPECT_EQ(target, c.frames[i].value);
            }
            EXPECT_EQ(flags, c.frames[i].flags);
        }
    }
}

TEST_F(TrackTest, TheTargetEssenceIsRefreshedOnlyOnAKeyChange) {
    const size_t t = recs.Track(1, 0, LWK_TRACK_KEYS_24, 0, {{0, 1}, {2, 2}, {3, 3}});
    ASSERT_EQ(BindTyped(t), 1);
    CountingEssence essence;
    b.targetEssence = &essence;
    // The step function was picked during set-up, when there was no essence yet, so it has to be
    // picked again after one is attached.
    LwkTrackSelectStep(&b);
    EXPECT_EQ(b.step, &LwkTrackStepPlainRefresh);
    // Six steps cover times 0 to 5. Keys lie at 0, 2 and 3, so the steps at times 1, 4 and 5 must
    // not refresh.
    for (int i = 0; i < 6; ++i) {
        b.step(&b, nullptr);
    }
    EXPECT_EQ(essence.refreshes, 3); // keys 0, 1 and 2 reached once each
}

TEST_F(TrackTest, IdleBindingsWriteNothing) {
    // A track without keys answers 0 and leaves the target alone.
    const size_t empty = recs.Track(1, 1, LWK_TRACK_KEYS_24, 0, {});
    // A value the track could not produce, so a stray write would show.
    target = 77;
    // A track without keys is still valid and binds with 1, unlike the damaged records below,
    // which are refused with 0.
    ASSERT_EQ(BindTyped(empty), 1);
    EXPECT_EQ(LwkTrackStepPlain(&b, nullptr), 0u);
    EXPECT_EQ(LwkTrackStep(&b, nullptr), 0u);
    EXPECT_EQ(target, 77u);

    // Records reaching outside the data leave the binding idle.
    struct Case {
        const char* what;
        int part;
    };
    for (const Case c :
         {Case{"keys past the data", 0}, Case{"key list outside", 1}, Case{"group events past", 2},
          Case{"event 17 list outside", 3}, Case{"value record outside", 4}, Case{"negative group count", 5},
          Case{"unknown layout", 6}, Case{"event 16 writing over its own list", 7}}) {
        SCOPED_TRACE(c.what);
        Records local;
        recs = local;
        // A static array is an object of its own and cannot lie within the writer's buffer, so
        // code 0x900 resolves to a real address that set-up must refuse.
        static uint8_t outside[64];
        recs.Name(0x900, outside);
        std::vector<GroupSpec> groups = {{Always(), {Item(1, 1)}}};
        // Parts 3 and 4 lead an event to outside memory. Part 7 names 0x10, the list that holds
        // the event itself, so running it would overwrite its own records.
        if (c.part == 3) {
            groups[0].events.push_back(Item(17, 0, 0, 0, 0, 0x900));
        } else if (c.part == 4) {
            groups[0].events.push_back(Item(16, 5, 0, 0, 0, 0x900));
        } else if (c.part == 7) {
            groups[0].events.push_back(Item(16, 5, 0, 0, 0, 0x10));
        }
        const size_t list = recs.List(0x10, groups);
        const size_t t = recs.Track(1, 1, c.part == 6 ? 7 : LWK_TRACK_KEYS_24, LWK_TRACK_EVENTS,
                                    {{0, 1, 0, c.part == 1 ? 0x900u : 0x10u}, {4, 2}});
        // Counts are patched after writing, because the writer derives them from the vectors it is
        // given. The header then claims 1000 keys while only two are in the data.
        if (c.part == 0) {
            reinterpret_cast<LwkTrackRecord*>(recs.At(t))->keyCount = 1000;
        } else if (c.part == 2) {
            // A list starts with a 4-byte group count, so its first group is at list + 4. Part 5
            // overwrites that count itself.
            reinterpret_cast<LwkTrackGroup*>(recs.At(list + 4))->eventCount = 1000;
        } else if (c.part == 5) {
            *recs.Word(list) = uint32_t(-1);
        }
        target = 5;
        // A refused set-up must leave b with no track, and stepping it must then do nothing.
        EXPECT_EQ(BindTyped(t), 0);
        EXPECT_EQ(b.track, nullptr);
        EXPECT_EQ(LwkTrackStep(&b, nullptr), 0u);
        EXPECT_EQ(target, 5u);
    }
}

TEST_F(TrackTest, JumpsRelativeToTheCurrentKeyWrapOrClamp) {
    for (uint32_t loop : {uint32_t(LWK_TRACK_LOOP), 0u}) {
        SCOPED_TRACE(loop);
        Records local;
        recs = local;
        // Control 2 is a jump, a = 1 makes it relative and b = -1 is the distance. From key 0 of
        // five keys it wraps to key 4 when looping and otherwise clamps to key 0.
        recs.List(0x10, {{Always(), {Item(1, 2, 1, -1)}}});
        std::vector<KeySpec> keys;
        for (uint32_t i = 0; i < 5; ++i) {
            // Only key 0 carries the list, so the key the jump lands on cannot jump again.
            keys.push_back({i * 10, i * 100, 0, i == 0 ? 0x10u : 0u});
        }
        const size_t t = recs.Track(1, 0, LWK_TRACK_KEYS_24, LWK_TRACK_EVENTS | loop, keys);
        ASSERT_EQ(BindTyped(t), 1);
        const uint32_t flags = b.step(&b, nullptr);
        // The jump is reported even without loop, where clamping leaves the binding on the key it
        // came from.
        EXPECT_NE(flags & LWK_STEP_JUMPED, 0u);
        EXPECT_NE(flags & LWK_STEP_AT_KEY, 0u);
        EXPECT_EQ(b.key, loop != 0 ? 4 : 0);
        EXPECT_EQ(target, loop != 0 ? 400u : 0u);
        // Time is set to the landing key's time, 40 for key 4, and the step that jumped does not
        // move it further.
        EXPECT_EQ(b.time.i, loop != 0 ? 40 : 0);
    }
    // Absolute jumps clamp into the keys.
    Records local;
    recs = local;
    const size_t t = recs.Track(1, 0, LWK_TRACK_KEYS_24, 0, {{0, 0}, {10, 1}, {20, 2}});
    ASSERT_EQ(BindTyped(t), 1);
    // a = 0 makes the jump absolute. Index 99 is beyond the three keys and clamps to 2, whose time
    // is 20.
    LwkTrackItem jump = Item(1, 2, 0, 99);
    EXPECT_EQ(LwkTrackControl(&b, &jump, nullptr), LWK_STEP_JUMPED);
    EXPECT_EQ(b.key, 2);
    EXPECT_EQ(b.time.i, 20);
}

TEST_F(TrackTest, AStopKeyAndWhenOneGroupsRunUntilARestart) {
    // Key 1 (mode 1) stops the track; its list counts every step while stopped and not held.
    recs.List(0x10, {{Always(1), {CountGlobal(0)}}, {Always(0), {CountGlobal(1)}}});
    const size_t t =
        recs.Track(1, 1, LWK_TRACK_KEYS_24, LWK_TRACK_EVENTS, {{0, 0}, {2, 20, 1, 0x10}, {4, 40}});
    ParamNode node; // the commands act on the behaviour's spangle
    ASSERT_EQ(BindTyped(t, &node), 1);
    b.step(&b, nullptr);
    b.step(&b, nullptr);
    // These two steps show times 0 and 1, just before the stop key at time 2.
    EXPECT_EQ(b.flags & LWK_BINDING_STOPPED, 0u);
    for (int i = 0; i < 4; ++i) {
        b.step(&b, nullptr);
        EXPECT_EQ(target, 20u);
        EXPECT_NE(b.flags & LWK_BINDING_STOPPED, 0u);
    }
    // One count comes from the step that reaches the key and three from the steps spent stopped
    // there. The second group also passes, but a list runs only its first passing group.
    EXPECT_EQ(Global(0), 4); // the first passing group only
    EXPECT_EQ(Global(1), 0);
    EXPECT_EQ(b.time.i, 2); // time stood still

    // Control 4 restarts the track: it clears the stop and sends the binding back to key 0, which
    // the next step shows.
    LwkTrackItem restart = Item(1, 4);
    EXPECT_EQ(LwkTrackControl(&b, &restart, nullptr), LWK_STEP_JUMPED);
    EXPECT_EQ(b.flags & LWK_BINDING_STOPPED, 0u);
    b.step(&b, nullptr); // key 0 again
    EXPECT_EQ(target, 0u);
    b.step(&b, nullptr);
    b.step(&b, nullptr); // key 1 reached once more: stopped, counted once, then the second group never
    EXPECT_EQ(Global(0), 5);

    // Held: the when-1 group waits; releasing brings the binding out of hold and stop.
    LwkTrackItem hold = Item(1, 1);
    // Control 1 holds the binding. Its stop key is still current, yet the count must stay at 5.
    LwkTrackControl(&b, &hold, nullptr);
    b.step(&b, nullptr);
    EXPECT_EQ(Global(0), 5);
    LwkTrackRelease(&b);
    // Release clears the whole flag word, so neither the hold nor the stop survives it.
    EXPECT_EQ(b.flags, 0u);
}

TEST_F(TrackTest, ConditionsTable) {
    uint8_t srpaChunk[128];
    // One row of nine parameters with 33 in the last, which the kind 8 conditions read as row 0,
    // column 8. The buffer must have room for the whole written chunk.
    std::vector<uint8_t> srpa = LwkWriteSrpaChunk({}, {{0, 0, 0, 0, 0, 0, 0, 0, 33}});
    std::memcpy(srpaChunk, srpa.data(), srpa.size());
    ASSERT_EQ(LwkLoadSrpa(srpaChunk), 1);
    LwkGetScriptKernel()->GetGlobal(3)->SetInt(12);
    SglRoot root(nullptr, nullptr, nullptr, nullptr);
    root.SetReceivedParam(5, 8, 0, 0);
    LwkTrackBinding other;
    LwkTrackInitBinding(&other);
    // This binding never gets a track; the kind 9 conditions read only its flags.
    other.flags = LWK_BINDING_STOPPED;
    LwkTrackBinding* links[1] = {&other};
    recs.Value(0x300, 6, -2);
    const size_t t = recs.Track(1, 1, LWK_TRACK_KEYS_24, 0, {{0, 0}});
    ASSERT_EQ(BindTyped(t, &root), 1);
    b.links = links;
    b.linkCount = 1;

    // Condition 10 needs its reference resolved at set-up: one list per case.
    struct Case {
        const char* what;
        LwkTrackItem c;
        int expect;
    };
    // In kind 9 rows x is the item's operand and y the linked binding's flags, so "x >= y" tests 3
    // against the stopped flag. Kind 10 takes the word from a, the comparison from b and the
    // operand from c: -2 >= -3 passes and -3 >= -2 fails. An absent global or received id fails
    // even against 0, while an absent shared entry reads as 0.
    const Case cases[] = {
        {"4 always", Item(4), 1},
        {"5 not finished", Item(5), 0},
        {"6 global equals", Item(6, 0, 3, 12), 1},
        {"6 global differs", Item(6, 0, 3, 13), 0},
        {"6 global missing", Item(6, 0, 40, 0), 0},
        {"7 received first value", Item(7, 0, 5, 8), 1},
        {"7 other value", Item(7, 0, 5, 9), 0},
        {"7 absent id", Item(7, 0, 6, 0), 0},
        {"8 shared parameter", Item(8, 0, 0, 8, 33), 1},
        {"8 other value", Item(8, 0, 0, 8, 34), 0},
        {"8 missing entry reads 0", Item(8, 0, 4, 0, 0), 1},
        {"9 equal flags", Item(9, 0, 0, 2, 0, 0, 0), 1},
        {"9 not equal", Item(9, 0, 1, 2, 0, 0, 0), 0},
        {"9 x >= y", Item(9, 0, 2, 3, 0, 0, 0), 1},
        {"9 y >= x", Item(9, 0, 3, 3, 0, 0, 0), 0},
        {"9 unknown compare", Item(9, 0, 4, 2, 0, 0, 0), 0},
        {"9 without a binding", Item(9, 0, 0, 0, 0, 0, 5), 0},
        {"10 first word equals", Item(10, 0, 0, 0, 6, 0x300), 1},
        {"10 second word y >= x", Item(10, 0, 1, 3, -3, 0x300), 1},
        {"10 second word x >= y fails", Item(10, 0, 1, 2, -3, 0x300), 0},
        {"10 without record", Item(10, 0, 0, 0, 0, 0x301), 0},
        {"unknown kind", Item(11), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.c.kind == 10) {
            recs.List(0x20, {{c.c, {}}});
            const size_t tt = recs.Track(1, 1, LWK_TRACK_KEYS_24, LWK_TRACK_EVENTS, {{0, 0, 0, 0x20}});
            ASSERT_EQ(BindTyped(tt, &root), 1);
            // The condition is tested where it lies in the bound list, because set-up resolved the
            // reference there; the table's own copy still holds the bare code. The first group
            // follows directly after the list header.
            const auto* list = static_cast<const LwkTrackEventList*>(b.side[0].target);
            const auto* group = reinterpret_cast<const LwkTrackGroup*>(list + 1);
            EXPECT_EQ(LwkTrackTestCondition(&b, &group->condition), c.expect);
        } else {
            EXPECT_EQ(LwkTrackTestCondition(&b, &c.c), c.expect);
        }
        // A kind 10 row binds b anew, so the links are attached again and rows can be put in any
        // order.
        b.links = links;
        b.linkCount = 1;
    }
    // Condition 5 gave 0 in the table; setting the flag on the bound spangle is enough to turn it,
    // with no new binding.
    root.AddFlags(LWK_SPANGLE_FINISHED);
    LwkTrackItem finished = Item(5);
    EXPECT_EQ(LwkTrackTestCondition(&b, &finished), 1);
}

TEST_F(TrackTest, EventsTable) {
    uint8_t srpaChunk[64];
    // One row with two entries, so that entry (0, 1), which event 14 writes, exists.
    std::vector<uint8_t> srpa = LwkWriteSrpaChunk({}, {{0, 0}});
    std::memcpy(srpaChunk, srpa.data(), srpa.size());
    ASSERT_EQ(LwkLoadSrpa(srpaChunk), 1);
    ParamNode node;
    LwkTrackBinding other;
    LwkTrackInitBinding(&other);
    // The second binding has its own records, so adding to recs cannot move the data it points to.
    Records otherRecs;
    const size_t ot = otherRecs.Track(1, 0, LWK_TRACK_KEYS_24, 0, {{0, 0}, {10, 1}, {20, 2}});
    LwkTrackSource os = otherRecs.Source();
    uint32_t otherTarget = 0;
    ASSERT_EQ(LwkTrackSetupBinding(&other, otherRecs.TrackAt(ot), &otherTarget, &stepI, nullptr, os), 1);
    LwkTrackBinding* links[1] = {&other};

    const size_t value = recs.Value(0x300, 1, 2);
    recs.List(0x40, {{Always(), {CountGlobal(7)}}});
    // Event 17 referencing its own list: runs once, ends.
    recs.List(0x41, {{Always(), {CountGlobal(8), Item(17, 0, 0, 0, 0, 0x41)}}});
    float half = 0.5f;
    int32_t halfBits;
    // Event 15 takes its float as raw bits in an integer word.
    std::memcpy(&halfBits, &half, 4);
    // All these run in one step from key 0's list, and the jump at the top does not cut the list
    // short. Order counts: global 2 is set to 9 and then raised by 3, and erasing the spangle has
    // to come last.
    const std::vector<LwkTrackItem> events = {
        Item(1, 2, 0, 2),                  // 1 jump this binding to key 2
        Item(2, 2, 0, 1, 0, 0, 0),         // 2 jump the linked binding to key 1
        Item(2, 2, 0, 1, 0, 0, 3),         // 2 without a linked binding: nothing
        Item(7, 0, 0, 41, 3),              // 7: command 4, integer parameter 0 = 41 on self
        Item(15, 0, 1, 0, 3, 0, halfBits), // 15: command 4, float parameter 1 = 0.5
        Item(8, 0, 2, 9, 3),               // 8: command 5, global 2 = 9
        Item(8, 1, 2, 3, 3),               // 8: command 5, global 2 += 3
        Item(14, 0, 1, 55, 3),             // 14: command 11, shared entry (0, 1) = 55
        Item(6, 0, 0, 0, 3),               // 6: command 3 (notice), no effect checked here
        Item(16, 77, 0, 0, 0, 0x300),      // 16: value record second word = 77
        Item(17, 0, 0, 0, 0, 0x40),        // 17: run list 0x40
        Item(17, 0, 0, 0, 0, 0x41),        // 17: a list that reaches itself
        Item(99),                          // unknown: nothing
        Item(4, 0, 0, 0, 3),               // 4: command 1, erase self (last: it ends the spangle)
    };
    recs.List(0x10, {{Always(), events}});
    const size_t t =
        recs.Track(1, 0, LWK_TRACK_KEYS_24, LWK_TRACK_EVENTS, {{0, 0, 0, 0x10}, {10, 1}, {20, 2}});
    ASSERT_EQ(BindTyped(t, &node), 1);
    b.links = links;
    b.linkCount = 1;
    const uint32_t flags = b.step(&b, nullptr);
    EXPECT_NE(flags & LWK_STEP_JUMPED, 0u);
    // The jump takes effect within the same step, so the target already holds key 2's value.
    EXPECT_EQ(b.key, 2);
    EXPECT_EQ(target, 2u);
    EXPECT_EQ(other.key, 1);
    EXPECT_EQ(other.time.i, 10);
    EXPECT_EQ(node.params()[0].GetInt(), 41);
    EXPECT_FLOAT_EQ(node.params()[1].GetFloat(), 0.5f);
    EXPECT_EQ(Global(2), 12);
    EXPECT_EQ(LwkGetSrpa()->GetInt(0, 1, 0), 55);
    // Event 16 writes into the record data itself, and only the second value changes.
    EXPECT_EQ(recs.Word(value)[2], 77u);
    EXPECT_EQ(recs.Word(value)[1], 1u);
    EXPECT_EQ(Global(7), 1);
    // List 0x41 calls itself, and the nested run is refused, so the count stays at 1.
    EXPECT_EQ(Global(8), 1);
    EXPECT_TRUE(node.IsErased());
    // TearDown frees only b. This local binding must go here or the heap check would find its
    // memory.
    LwkTrackFreeBinding(&other);
}

TEST_F(TrackTest, ControlsReachTheNextBindingWhenLinked) {
    Records otherRecs;
    const size_t ot = otherRecs.Track(1, 0, LWK_TRACK_KEYS_24, 0, {{0, 0}, {10, 1}});
    LwkTrackSource os = otherRecs.Source();
    LwkTrackBinding next;
    LwkTrackInitBinding(&next);
    uint32_t nextTarget = 0;
    ASSERT_EQ(LwkTrackSetupBinding(&next, otherRecs.TrackAt(ot), &nextTarget, &stepI, nullptr, os), 1);
    const size_t t = recs.Track(1, 0, LWK_TRACK_KEYS_24, LWK_TRACK_LINK, {{0, 0}, {10, 1}});
    ASSERT_EQ(BindTyped(t), 1);
    // Controls are passed on only through this pointer and with LWK_TRACK_LINK on the track.
    b.next = &next;
    // Control 3 stops, and a single call must stop both bindings.
    LwkTrackItem stop = Item(1, 3);
    EXPECT_EQ(LwkTrackControl(&b, &stop, nullptr), LWK_STEP_JUMPED | LWK_STEP_STOPPED);
    EXPECT_NE(b.flags & LWK_BINDING_STOPPED, 0u);
    EXPECT_NE(next.flags & LWK_BINDING_STOPPED, 0u);
    LwkTrackFreeBinding(&next);
}

TEST(ColorCurveBlend, KindsDurationAndCap) {
    const uint32_t a = 0xFF000000u, bColor = 0xFFC8C8C8u; // channels 0 -> 200
    // The three colour channels are equal in both inputs, so checking bits 16 to 23 is enough.
    auto channel = [](uint32_t c) { return int((c >> 16) & 0xFF); };
    struct Case {
        const char* what;
        int32_t kind;
        float exponent, duration, time, length;
        float w; // expected weight; < 0: colour A
    };
    // With time 5 of length 10 the ratio is 0.5, and each kind shapes it: sin(pi/4) = 0.7071, 1 -
    // cos(pi/4) = 0.2929, 0.5^2 = 0.25, 0.5^(1/2) = 0.7071, 0.5^3 = 0.125. A ratio of 3 is capped
    // at 1, while -0.5 goes through as it is.
    const Case cases[] = {
        {"kind 0 is A", 0, 1, 1, 5, 10, -1},
        {"kind 7 is A", 7, 1, 1, 5, 10, -1},
        {"linear", 1, 1, 1, 5, 10, 0.5f},
        {"sine", 2, 1, 1, 5, 10, 0.70710678f},
        {"one minus cosine", 3, 1, 1, 5, 10, 0.29289322f},
        {"power", 4, 2, 1, 5, 10, 0.25f},
        {"root", 5, 2, 1, 5, 10, 0.70710678f},
        {"power again", 6, 3, 1, 5, 10, 0.125f},
        {"tiny duration is B", 1, 1, 1e-7f, 5, 10, 1.0f},
        {"capped at 1", 1, 1, 1, 30, 10, 1.0f},
        {"no lower bound", 1, 1, 1, -5, 10, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkColorKey key{c.kind, c.exponent, c.duration};
        const uint32_t out = LwkColorCurveBlend(&key, a, bColor, c.time, c.length);
        // The limit is -0.9 because -1 stands for "colour A" while -0.5 is a real weight that must
        // reach the comparison below.
        if (c.w < -0.9f) {
            EXPECT_EQ(out, a);
        } else {
            // One step of tolerance per channel allows for a last-digit difference in the weight.
            // The sine row lands near 200 * 0.7071 = 141.
            EXPECT_NEAR(channel(out), channel(LwkColorLerp(a, bColor, c.w)), 1);
        }
    }
}

// Blocks of the writer that bind: the binding fuzzer's seeds (track at offset 0, references
// naming record offsets by their index word). With LWK_TRACK_FUZZ_SEED_DIR set they are written
// there.
TEST(TrackFuzzSeeds, WrittenBlocksBindAndStep) {
    lwktest::ScopedHeaps heaps;
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    struct Seed {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> seeds;
    auto ref = [](size_t offset) { return uint32_t(offset); };
    for (uint8_t layout : {LWK_TRACK_KEYS_24, LWK_TRACK_KEYS_28, LWK_TRACK_KEYS_40}) {
        // Track first, lists after it: key counts are known, so the offsets are too.
        const size_t keySize = LwkTrackKeySize(layout);
        // The 5 must match the number of keys built below, or the keys would refer to the wrong
        // place. The EXPECT_EQ checks on the writer's returned offsets catch a mismatch.
        const size_t listAt = sizeof(LwkTrackRecord) + 5 * keySize;
        LwkTrackWriter w;
        std::vector<LwkTrackWriter::Key> keys;
        for (uint32_t i = 0; i < 5; ++i) {
            LwkTrackWriter::Key k;
            k.time = i * 4;
            // The largest step, 4 * 0x203040 = 0x80C100, stays below the alpha byte, so every key
            // is opaque.
            k.value = 0xFF000000u | (i * 0x203040u);
            k.mode = i == 3 ? 1 : 0;
            // A nonzero first word marks a reference and the second holds its offset. Keys 0, 2
            // and 4 run the list; keys 1 and 3 have none.
            k.eventRef[0] = i % 2 == 0 ? 1u : 0u;
            k.eventRef[1] = ref(listAt);
            k.control = 0x80808080u;
            keys.push_back(k);
        }
        // The layout number also serves as the interpolation kind, so the colour seeds differ in
        // both.
        w.AddTrack(3, uint8_t(layout), layout, LWK_TRACK_EVENTS | LWK_TRACK_LOOP | LWK_TRACK_LINK, keys);
        // The list, then a value record and a second list behind it.
        const size_t valueAt = listAt + 4 + 3 * sizeof(LwkTrackGroup) + 5 * sizeof(LwkTrackItem);
        // A value record is three words long, hence 12 bytes.
        const size_t list2At = valueAt + 12;
        // Tests 5 >= second value. That holds for the initial 2 and fails once write16 has stored
        // 9 there.
        LwkTrackItem value10 = LwkMakeTrackItem(10, 0, 1, 2, 5, 1);
        value10.ref[1] = ref(valueAt);
        LwkTrackItem write16 = LwkMakeTrackItem(16, 9, 0, 0, 0, 1);
        write16.ref[1] = ref(valueAt);
        LwkTrackItem run17 = LwkMakeTrackItem(17, 0, 0, 0, 0, 1);
        run17.ref[1] = ref(list2At);
        // Points back at the list that contains it, so the seeds also cover a list that reaches
        // itself.
        LwkTrackItem self17 = LwkMakeTrackItem(17, 0, 0, 0, 0, 1);
        self17.ref[1] = ref(listAt);
        EXPECT_EQ(w.AddEventList({{LwkMakeTrackItem(6, 2, 0, 0), {LwkMakeTrackItem(1, 2, 1, -1)}},
                                  {value10, {write16, run17}},
                                  {LwkMakeTrackItem(4, 1), {self17, LwkMakeTrackItem(8, 1, 0, 1, 3)}}}),
                  listAt);
        EXPECT_EQ(w.AddValueRecord(0x380000, 1, 2), valueAt);
        EXPECT_EQ(
            w.AddEventList({{LwkMakeTrackItem(9, 0, 0, 0, 0, 0, 0),
                             {LwkMakeTrackItem(2, 4, 0, 0, 0, 0, 0), LwkMakeTrackItem(14, 0, 0, 1, 3)}}}),
            list2At);
        seeds.push_back({layout == 0   ? "colour_events_24"
                         : layout == 1 ? "colour_events_28"
                                       : "colour_events_40",
                         w.Bytes()});
    }
    {
        LwkTrackWriter w;
        LwkTrackWriter::Key a, b;
        a.time = F(0.0f);
        a.value = F(0.0f);
        b.time = F(10.0f);
        b.value = F(1.0f);
        w.AddTrack(2, 5, LWK_TRACK_KEYS_28, 0, {a, b});
        seeds.push_back({"float_ease", w.Bytes()});
    }
    const char* folder = std::getenv("LWK_TRACK_FUZZ_SEED_DIR");
    for (Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        // The copy is made of words so that records can be read at 4-byte alignment; the size is
        // rounded up, but the source still gets the exact byte count. Event 16 changes this copy,
        // so the seed written to disk keeps its original bytes.
        std::vector<uint32_t> words((seed.bytes.size() + 3) / 4, 0);
        std::memcpy(words.data(), seed.bytes.data(), seed.bytes.size());
        struct Ctx {
            const uint8_t* bytes;
            size_t size;
        } ctx{reinterpret_cast<const uint8_t*>(words.data()), seed.bytes.size()};
        LwkTrackSource src;
        src.begin = ctx.bytes;
        src.size = ctx.size;
        src.context = &ctx;
        src.resolve = [](const uint32_t* r, void* c) -> const void* {
            auto* x = static_cast<Ctx*>(c);
            // A first word of 0 means no reference. Otherwise the second word is an offset from
            // the start of the block, where the track itself lies.
            return r[0] != 0 && r[1] + 4 <= x->size ? x->bytes + r[1] : nullptr;
        };
        LwkTrackBinding bnd;
        LwkTrackInitBinding(&bnd);
        uint32_t target = 0;
        int32_t stepI = 1;
        float stepF = 1.0f;
        const auto* track = reinterpret_cast<const LwkTrackRecord*>(ctx.bytes);
        ASSERT_EQ(LwkTrackSetupBinding(&bnd, track, &target,
                                       track->valueType == 2 ? (const void*)&stepF : (const void*)&stepI,
                                       nullptr, src),
                  1);
        // The last key is at time 16 in the colour seeds and at 10 in the float seed, so 40 steps
        // are enough to run past the end of a track that nothing stops.
        for (int i = 0; i < 40; ++i) {
            bnd.step(&bnd, nullptr);
        }
        LwkTrackFreeBinding(&bnd);
        // A seed reaches the disk only after it has bound and stepped; without the variable the
        // test writes nothing.
        if (folder != nullptr) {
            std::ofstream out(std::string(folder) + "/" + seed.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        }
    }
    // There is no fixture here, so the test shuts the script system down itself before checking
    // the heaps.
    LwkDestroyScriptSystem();
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}
