// The behaviour base and registry, the matrix behaviour's tracks against its target and the
// accumulator, and the script behaviour on spangles of written trees.
#include "behaviour/lwk_momentum.h"

#include "behaviour/mom_matrix.h"
#include "behaviour/mom_script.h"
#include "behaviour/mom_writer.h"
#include "common/esc_chunk.h"
#include "common/esc_cut.h"
#include "common/esc_matrix.h"
#include "common/lwk_camera.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_script.h"
#include "utility/script/qnd_assembler.h"
#include "mom_behaviour_testing.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace momtest;

namespace {

// Carries nothing but a type id, so the lookup by type can be tested without a tree; both base
// constructor arguments are null for the same reason.
class FakeEssence : public LwkEssence {
public:
    explicit FakeEssence(uint32_t type) : LwkEssence(nullptr, nullptr), m_type(type) {}
    uint32_t GetTypeId() override { return m_type; }

private:
    uint32_t m_type;
};

// One count for every Counting object. It outlives each of them, so a test sets it to 0 before its
// first Run.
int g_applied = 0;

// Stands in for both a usable and an unusable behaviour: with `fail` set the constructor marks it
// failed, and the shared count then shows whether Run let the call through to Apply.
class Counting : public LwkMomentum {
public:
    Counting(const LwkSglBehaviour* record, LwkEssence** essences, int32_t count, bool fail)
        : LwkMomentum(nullptr, record, essences, count) {
        if (fail) {
            SetFailed();
        }
    }
    uint32_t GetTypeId() override { return 7; }
    void Apply(LwkSpangle*, float*, int32_t*) override { ++g_applied; }
};

// A behaviour that moves the accumulator by x = 5 and sets the out flag.
class Mover : public LwkMomentum {
public:
    using LwkMomentum::LwkMomentum;
    uint32_t GetTypeId() override { return 60; }
    void Apply(LwkSpangle*, float* m, int32_t* changed) override {
        // Float 12 is the x of row 3, the translation. The 5 is added, not stored, so the result
        // also shows what the accumulator held before: 5 means it started at 0.
        m[12] += 5.0f;
        *changed = 1;
    }
    // Create and TypeId are static because the registry takes plain function pointers to them; the
    // id must equal what GetTypeId returns, or a lookup by 60 would miss the object.
    static LwkMomentum* Create(LwkSpangle* s, const LwkSglBehaviour* r, LwkEssence** e, int32_t n) {
        return new Mover(s, r, e, n);
    }
    static int32_t TypeId() { return 60; }
};

} // namespace

// ---- base and registry -----------------------------------------------------------------------

TEST(MomentumBase, EssencesFailedFlagAndParameters) {
    // Declared first and so destroyed last, after the essences and behaviours below.
    lwktest::ScopedHeaps heaps;
    FakeEssence matrix(100), texture(300), other(900);
    struct Case {
        const char* what;
        std::vector<LwkEssence*> slots;
        int32_t index;
        uint32_t wanted;
        LwkEssence* expect;
    };
    // The slot at the record's index is tried first. If it is empty the answer is null at once; if
    // its type differs or the index is out of range, a scan runs from slot 0 up to the first empty
    // slot. With index 2 in {matrix, texture, other}, slot 2 has type 900, so the scan starts over
    // and finds type 100 in slot 0. With index -1, an empty slot 1 hides the matrix in slot 2.
    const Case cases[] = {
        {"the slot at the index", {&texture, &matrix}, 1, 100, &matrix},
        {"an empty slot at the index answers null", {&matrix, nullptr, &texture}, 1, 100, nullptr},
        {"another type at the index scans from 0", {&matrix, &texture, &other}, 2, 100, &matrix},
        {"an index out of range scans", {&texture, &matrix}, 5, 100, &matrix},
        {"the scan ends at an empty slot", {&texture, nullptr, &matrix}, -1, 100, nullptr},
        {"no match", {&texture, &other}, 0, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkSglBehaviour record{};
        record.essenceIndex = c.index;
        // A copy, because the case is const while the constructor takes a pointer to non-const
        // slots.
        std::vector<LwkEssence*> slots = c.slots;
        Counting mom(&record, slots.data(), int32_t(slots.size()), false);
        EXPECT_EQ(mom.FindEssenceByType(c.wanted), c.expect);
    }

    LwkSglBehaviour record{};
    g_applied = 0;
    Counting failed(&record, nullptr, 0, true);
    Counting sound(&record, nullptr, 0, false);
    float mtx[16];
    int32_t out = 0;
    // Run, not Apply, is called: the check of the failed flag lies in front of Apply. The matrix
    // may stay unset, as Counting's Apply ignores its arguments.
    failed.Run(nullptr, mtx, &out);
    EXPECT_EQ(g_applied, 0); // a failed momentum is never applied
    sound.Run(nullptr, mtx, &out);
    EXPECT_EQ(g_applied, 1);
    EXPECT_EQ(sound.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
    EXPECT_EQ(sound.FindEssenceByType(100), nullptr); // no essences
    // Refusal is reported by handing the given index back, so three different indices are tried to
    // tell it from a fixed return value.
    for (int32_t index : {-1, 0, 1}) {
        EXPECT_EQ(sound.SetParamFloat(index, 1.0f), index); // no parameters: refused
    }
}

TEST_F(BehaviourTest, RegistryRowsAndLists) {
    EXPECT_EQ(LwkFindMomentumFactory(MOM_MATRIX_TYPE_ID), &MomMatrix::Create);
    EXPECT_EQ(LwkFindMomentumFactory(MOM_SCRIPT_TYPE_ID), &MomScript::Create);
    EXPECT_EQ(LwkFindMomentumFactory(101), nullptr);

    // Only the matrix list folds an accumulator into the local matrix.
    ASSERT_EQ(LwkRegisterMomentumType(&Mover::Create, &Mover::TypeId), 1);
    for (List list : {List::First, List::Last}) {
        Make(Record(60, 0, {}), 0, list);
        Frame();
        // Without this check a behaviour that was never created would also leave x at 0 and the
        // next line would prove nothing.
        ASSERT_NE(s->FindMomentum(60), nullptr);
        EXPECT_FLOAT_EQ(s->GetLocalMatrix()[12], 0.0f);
    }
    // Passing true puts the record in the list of a state, which is why the current state is
    // checked to be 1 before the matrix.
    Make(Record(60, 0, {}), 0, true);
    Frame();
    ASSERT_NE(s->FindMomentum(60), nullptr);
    EXPECT_EQ(s->GetCurrentStateId(), 1);
    EXPECT_FLOAT_EQ(s->GetLocalMatrix()[12], 5.0f);
}

TEST_F(BehaviourTest, RandomStartsLieInTheirRange) {
    ASSERT_EQ(LwkRegisterMomentumType(&Mover::Create, &Mover::TypeId), 1);
    std::vector<int> seen(8, 0);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        LwkSeedRandom(seed * 7919u);
        // The record's start of 3 and startFrameMax of 5 bound the draw, both ends included: 3, 4
        // or 5.
        LwkSglWriter::Behaviour b = Record(60, 3, {});
        b.startFrameMax = 5;
        Make(b);
        int created = -1;
        for (int frame = 0; frame < 8 && created < 0; ++frame) {
            // Read before the frame runs, so `created` is the clock with which the spangle entered
            // the frame that made the behaviour.
            const int clock = int(s->GetCoreClock());
            Frame();
            if (s->FindMomentum(60) != nullptr) {
                created = clock;
            }
        }
        ASSERT_GE(created, 3);
        ASSERT_LE(created, 5);
        // The two assertions above also keep this index inside the eight counters.
        ++seen[size_t(created)];
        Clear();
    }
    EXPECT_GT(seen[3] + seen[4] + seen[5], 0);
    EXPECT_GT(int(seen[3] > 0) + int(seen[4] > 0) + int(seen[5] > 0), 1); // more than one start drawn
}

// ---- the matrix behaviour --------------------------------------------------------------------

TEST_F(BehaviourTest, MatrixConstantLinearAcceleratedAndSine) {
    // 90 degrees about X on the world matrix, re-applied each frame without accumulating.
    MomMatrix* mm = Matrix({MomMakeMatrixTrack(0, 1, 90, 0, 0)});
    // The arguments of a track are its kind, its operation and three values. Kinds 0 to 4 are
    // constant, linear, accelerated, sine and random; operation 0 translates, 1 rotates in degrees
    // and 2 scales.
    ASSERT_FALSE(mm->IsFailed());
    for (int i = 0; i < 2; ++i) {
        Step();
        EXPECT_EQ(changed, 1);
        // A quarter turn about X takes Y to Z and Z to -Y. Had the second step built on the first,
        // the turn would be 180 degrees and row 1 would read (0, -1, 0).
        ExpectRow(W(), 1, 0, 0, 1);
        ExpectRow(W(), 2, 0, -1, 0);
        ExpectRow(acc, 1, 0, 0, 1);
    }
    // The clock moves on by 1 per step after the tracks were applied, so step n works with clock n
    // - 1. The expected numbers below depend on this.
    EXPECT_FLOAT_EQ(mm->GetClock(), 2.0f);

    // Kind 1 at 100 degrees a frame: the stored angle wraps inside (-360, 360).
    mm = Matrix({MomMakeMatrixTrack(1, 1, 100, -100, 0)});
    for (int i = 0; i < 5; ++i) {
        Step();
    }
    // The fifth step works at clock 4: 4 * 100 = 400, less one turn of 360 is 40. The sign is
    // kept, so -400 becomes -40 and not 320.
    EXPECT_FLOAT_EQ(mm->GetTrackState(0)->value[0], 40.0f); // 400 at clock 4
    EXPECT_FLOAT_EQ(mm->GetTrackState(0)->value[1], -40.0f);

    // Kind 2 from rest with acceleration 2: 1, 4, 9.
    MomMatrixTrack accel = MomMakeMatrixTrack(2, 0, 0, 0, 0);
    // For kind 2, `b` holds the acceleration. The moves are 1, 3 and 5, each 2 longer than the
    // last, so the first step already moves, whereas a kind 1 track still stands at 0 there.
    accel.b[0] = 2;
    Matrix({accel});
    for (float expect : {1.0f, 4.0f, 9.0f}) {
        Step();
        EXPECT_FLOAT_EQ(W()[12], expect);
        EXPECT_FLOAT_EQ(acc[12], expect);
    }

    // The swing between 10 and -10, period 60, phase 90: 10 at T = 0, -10 at T = 30.
    MomMatrixTrack swing = MomMakeMatrixTrack(3, 0, 10, 0, 0);
    // For the swing `b` is the other end. The sine of the 90 degree phase is 1, which gives the 10
    // of `a`; 30 of 60 frames add 180 degrees, the sine of 270 is -1, and the value is `b`.
    swing.b[0] = -10;
    swing.period = 60;
    swing.phase = 90;
    mm = Matrix({swing});
    Step();
    EXPECT_NEAR(mm->GetTrackState(0)->value[0], 10.0f, 1e-3f);
    // Together with the step above this makes 31 steps, the last of them at clock 30.
    for (int i = 0; i < 30; ++i) {
        Step();
    }
    EXPECT_NEAR(mm->GetTrackState(0)->value[0], -10.0f, 1e-3f);

    // Scale kind 1 at rate 0.5, two frames after its start: factor 2.
    MomMatrixTrack scale = MomMakeMatrixTrack(1, 2, 0.5f, 0.5f, 0.5f);
    // The track's time runs from its start, not from clock 0. The fourth step is at clock 3, so 3
    // - 1 = 2 frames have passed and the factor is 1 + 2 * 0.5 = 2.
    scale.start = 1;
    Matrix({scale});
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    ExpectRow(W(), 0, 2, 0, 0);
    ExpectRow(acc, 2, 0, 0, 2);

    // A track that has ended: skipped, or held at its last value.
    MomMatrixTrack once = MomMakeMatrixTrack(1, 0, 1, 0, 0);
    // The four steps reach clock 3, well past the end at 1. Without `hold` the track then adds
    // nothing, not even its last value.
    once.end = 1;
    Matrix({once});
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    EXPECT_FLOAT_EQ(W()[12], 0.0f);
    once.hold = 1;
    Matrix({once});
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    // The held value is that of the end frame: rate 1 times clock 1.
    EXPECT_FLOAT_EQ(W()[12], 1.0f);
}

TEST_F(BehaviourTest, MatrixTrackOrderModesTargetsAndSeeds) {
    // Translate then rotate: the moved frame turns about its own axes.
    Matrix({MomMakeMatrixTrack(0, 0, 1, 0, 0), MomMakeMatrixTrack(0, 1, 0, 0, 90)});
    Step();
    // The turn takes row 0 to Y but leaves the translation of row 3 alone. In the opposite order
    // the move would follow the turned X axis and row 3 would be (0, 1, 0).
    ExpectRow(W(), 0, 0, 1, 0);
    ExpectRow(W(), 3, 1, 0, 0);
    ExpectRow(acc, 0, 0, 1, 0);
    ExpectRow(acc, 3, 1, 0, 0);

    // Camera-space point and offset through a known view (turned 90 degrees about Z, moved -10 in z).
    float view[16];
    LwkMatrixIdentity(view);
    LwkMatrixPreRotateZ(view, 0x4000);
    view[14] = -10.0f;
    env->SetViewMatrix(view);
    MomMatrixTrack point = MomMakeMatrixTrack(0, 0, 1, 0, 0);
    // Mode 3 takes (1, 0, 0) as a point in camera space and undoes the whole view: less the
    // translation it is (1, 0, 10), and turned back by 90 degrees it is (0, -1, 10).
    point.translateMode = 3;
    Matrix({point});
    Step();
    ExpectRow(W(), 3, 0, -1, 10);
    // Mode 4 takes the same values as an offset: only the turn is undone, so the 10 in z does not
    // appear.
    point.translateMode = 4;
    Matrix({point});
    Step();
    ExpectRow(W(), 3, 0, -1, 0);
    // The environment is shared by the rest of the test, so the view goes back to identity.
    env->SetViewMatrix(LWK_IDENTITY_MATRIX);

    // Target word 1 with one matrix essence finds nothing: no change, no out flag, no time.
    MomMatrix* mm = Matrix({MomMakeMatrixTrack(0, 0, 1, 0, 0)}, 1, -1, 1);
    Step();
    EXPECT_EQ(changed, 0);
    EXPECT_FLOAT_EQ(mm->GetClock(), 0.0f);
    // With two, essence 1 moves and the out flag stays 0; an unknown target word does nothing.
    mm = Matrix({MomMakeMatrixTrack(0, 0, 1, 0, 0)}, 1, -1, 2);
    Step();
    EXPECT_EQ(changed, 0);
    EXPECT_FLOAT_EQ(static_cast<EscMatrix*>(s->FindEssence(ESC_MATRIX_TYPE_ID, 1))->GetMatrix()[12], 1.0f);
    // The out flag is 0 here just as when no target was found; only the clock of 1 shows that the
    // tracks ran.
    EXPECT_FLOAT_EQ(mm->GetClock(), 1.0f);
    // The record's essence index chooses essence 0 and sets the out flag.
    Matrix({MomMakeMatrixTrack(0, 0, 1, 0, 0)}, 0, 0, 1);
    Step();
    EXPECT_EQ(changed, 1);
    mm = Matrix({MomMakeMatrixTrack(0, 0, 1, 0, 0)}, 7);
    Step();
    EXPECT_FLOAT_EQ(mm->GetClock(), 0.0f);

    // Seed mode 0 draws the same vectors for the same spangle; mode 2 draws new ones.
    MomMatrixTrack random = MomMakeMatrixTrack(4, 0, 0, 0, 0);
    // The draw lies between `a`, here 0, and `aHigh`. The wide range keeps two separate draws from
    // agreeing by chance.
    random.aHigh[0] = random.aHigh[1] = random.aHigh[2] = 1000;
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        random.seedMode = mode;
        Matrix({random});
        // Copied before any step: the random vectors are drawn while the behaviour is constructed.
        const MomMatrix::TrackState first = *static_cast<MomMatrix*>(m.get())->GetTrackState(0);
        // Built on the same spangle and record as the first, so only the seed mode can make the
        // draws differ.
        MomMatrix again(s, FirstRecord(), s->GetEssences(), s->GetEssenceCount());
        const MomMatrix::TrackState* second = again.GetTrackState(0);
        EXPECT_EQ(first.a[0] == second->a[0] && first.a[1] == second->a[1], mode == 0);
        EXPECT_NE(first.a[0], first.a[1]);
    }
    // With `uniform` one draw serves all three components; otherwise each has its own, as the
    // unequal pair above shows.
    random.uniform = 1;
    random.seedMode = 0;
    Matrix({random});
    const MomMatrix::TrackState* u = static_cast<MomMatrix*>(m.get())->GetTrackState(0);
    EXPECT_EQ(u->a[0], u->a[1]);
    EXPECT_EQ(u->a[1], u->a[2]);
}

TEST_F(BehaviourTest, MatrixCameraTurns) {
    LwkCamera* camera = env->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetUp(0, 1, 0);
    struct Case {
        const char* what;
        int32_t operation;
        float camera[3];
        int row;
        float expect[3];
    };
    // The sine and cosine of 45 degrees, for cameras placed equally far along two axes.
    const float h = 0.70710678f;
    // The owner sits at the origin, so the direction to the camera is its normalized position: (0,
    // 10, 10) gives (0, h, h). A camera at -Z lies straight behind the Z axis, where the cross
    // product of the two directions is zero and names no axis to turn about. In the screen
    // alignment row 0 is up cross the direction to the camera: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    const Case cases[] = {
        {"face the camera", 100, {10, 0, 0}, 2, {1, 0, 0}},
        {"face a camera behind: the half turn", 100, {0, 0, -10}, 2, {0, 0, -1}},
        {"turn Z about X", 102, {0, 10, 10}, 2, {0, h, h}},
        {"turn Z about Y", 103, {10, 0, 10}, 2, {h, 0, h}},
        {"turn X about Z", 104, {10, 10, 0}, 0, {h, h, 0}},
        {"align to the screen", 101, {10, 0, 0}, 0, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera->SetPosition(c.camera);
        Matrix({MomMakeMatrixTrack(0, c.operation, 0, 0, 0)});
        Step();
        ExpectRow(W(), c.row, c.expect[0], c.expect[1], c.expect[2]);
        ExpectRow(acc, c.row, c.expect[0], c.expect[1], c.expect[2]);
        // The three track values are 0, so the owner turns on the spot.
        ExpectRow(W(), 3, 0, 0, 0);
    }
    // A distance moves toward the camera; the screen alignment overwrites the accumulator.
    camera->SetPosition(10, 0, 0);
    Matrix({MomMakeMatrixTrack(0, 100, 3, 0, 0)});
    Step();
    ExpectRow(W(), 3, 3, 0, 0);
    ExpectRow(acc, 3, 3, 0, 0);
    Matrix({MomMakeMatrixTrack(0, 2, 2, 2, 2), MomMakeMatrixTrack(0, 101, 0, 0, 0)});
    Step();
    ExpectRow(acc, 0, 0, 0, -1); // unit rows, not the scaled ones
    ExpectRow(acc, 1, 0, 1, 0);
}

TEST_F(BehaviourTest, MatrixAnglesOutOfRangeAndBadRecords) {
    // A NaN angle turns nothing; a period drawn to 1e-7 gives 3.6e9 degrees a frame.
    Matrix({MomMakeMatrixTrack(0, 1, std::nanf(""), 3.6e9f, 0)});
    Step();
    // 3.6e9 degrees are exactly 10,000,000 whole turns, also as a float, so the turn about Y
    // leaves row 0 where it was.
    ExpectRow(W(), 0, 1, 0, 0);
    MomMatrixTrack fast = MomMakeMatrixTrack(3, 1, 10, 10, 10);
    fast.period = 0;
    Matrix({fast});
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_TRUE(std::isfinite(W()[0]));
    }
    // Records the behaviour cannot use fail it.
    Make(Record(MOM_MATRIX_TYPE_ID, kNever, {}));
    // The record starts at kNever, and the test builds the behaviour itself from it, which lets it
    // read the failed flag directly.
    MomMatrix none(s, FirstRecord(), s->GetEssences(), s->GetEssenceCount());
    EXPECT_TRUE(none.IsFailed());
    std::vector<uint8_t> lying = MomBuildMatrixParams(0, {MomMakeMatrixTrack(0, 0, 1, 0, 0)});
    // Only the count is changed; the block keeps the length of a single track, so reading by the
    // count would run past its end.
    lying[4] = 200; // 200 tracks, one written
    Clear();
    Make(Record(MOM_MATRIX_TYPE_ID, kNever, lying));
    MomMatrix past(s, FirstRecord(), s->GetEssences(), s->GetEssenceCount());
    EXPECT_TRUE(past.IsFailed());
}

// ---- the script behaviour --------------------------------------------------------------------

namespace {

// main: SglTranslate (1, 0, 0) when `move`; optionally sets global 0 := value; waits `frames`
// frames `loops` times, then ends.
std::vector<uint8_t> ScriptProgram(bool move, int16_t global, int16_t frames) {
    // `global` is the value to store, and the index is fixed at 0; a negative value leaves the
    // assignment out. The wait is emitted once, and not at all for 0 frames.
    QndAssembler a;
    a.Module("main", 0);
    if (move) {
        a.CallBuiltin(LWK_SGL_TRANSLATE, 3, [&](uint16_t i) { a.PushFloat(i == 0 ? 1.0f : 0.0f); });
        a.Op(QND_OP_CLEAR);
    }
    if (global >= 0) {
        a.CallBuiltin(QND_PARAM_SET, 2, [&](uint16_t i) { a.PushI16(i == 0 ? 0 : global); });
        a.Op(QND_OP_CLEAR);
    }
    if (frames > 0) {
        a.PushI16(frames);
        a.Op(QND_OP_WAIT);
    }
    a.Op(QND_OP_RETURN);
    return a.Build();
}

} // namespace

TEST_F(BehaviourTest, ScriptRunsItsProgramAndCommands) {
    // The script system has to exist before the first tree with a script is started and is
    // destroyed only after the last Clear.
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    struct Case {
        const char* what;
        bool move;
        int16_t frames;
        bool inState;
        int32_t runsUntilDone; // frames until the behaviour is done, -1 never within 4
        float local;           // local matrix x after the first frame
    };
    // A wait of two frames ends the program on the third run. A wait of 5 would end on the sixth,
    // beyond the four runs watched, hence -1. The last two cases run the same program and differ
    // only in the list, which decides whether the move reaches the local matrix.
    const Case cases[] = {
        {"ends on its first run", false, 0, false, 1, 0},
        {"waits two frames", false, 2, false, 3, 0},
        {"moves its owner in the matrix list", true, 5, true, -1, 1},
        {"moves its owner in the first list", true, 5, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> program = ScriptProgram(c.move, -1, c.frames);
        LwkSglWriter w;
        const uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        const uint32_t n = AddForestNode(w, kRunningType, 10, LWK_NODE_AUTO_START, Forever(), "node");
        w.AddChild(t, n);
        const std::vector<uint8_t> image = LwkBuildImageBlock(program.data(), program.size());
        w.AddEssence(n, ESC_SCRIPT_TYPE_ID, image.data(), image.size());
        // The end command adds 1 to global 5 of the shared kernel.
        LwkSpangleCommandBlock count;
        count.kind = LWK_CMD_SCRIPT_VARIABLE;
        count.nodeId = 1;
        count.a = 5;
        count.b = 1;
        // The shared kernel outlives each case's tree, so the count of the case before must be
        // cleared.
        LwkGetScriptKernel()->GetGlobal(5)->SetInt(0);
        // The second argument asks for the shared kernel. With false the script runs on a kernel
        // of its own, while its end command still writes to the shared one.
        LwkSglWriter::Behaviour b = Record(MOM_SCRIPT_TYPE_ID, 0, MomBuildScriptParams({count}, false, true, 0), -1);
        if (c.inState) {
            w.SetNodeWord(n, 52, 1);
            w.AddState(n, LwkMakeState(1, 0, 0, -1, -1, {b}));
        } else {
            w.SetFirstBehaviours(n, {b});
        }
        Start(w);
        int done = -1;
        int runs = 0;
        // Frames before the behaviour exists are not counted as runs; the limit of 8 leaves room
        // for them and still ends the loop if it never appears.
        for (int frame = 1; frame <= 8 && done < 0 && runs < 4; ++frame) {
            Frame();
            // Looked up anew each frame, since the child may not be there yet.
            s = top->GetFirstChild();
            auto* script = s != nullptr ? static_cast<MomScript*>(s->FindMomentum(MOM_SCRIPT_TYPE_ID)) : nullptr;
            if (script == nullptr) {
                continue;
            }
            ASSERT_FALSE(script->IsFailed());
            if (++runs == 1) {
                EXPECT_FLOAT_EQ(s->GetLocalMatrix()[12], c.local);
            }
            if ((script->GetFlags() & LWK_MOMENTUM_DONE) != 0) {
                done = runs;
                EXPECT_EQ(LwkGetScriptKernel()->GetGlobal(5)->GetInt(), 1); // the end command ran
            }
        }
        EXPECT_EQ(done, c.runsUntilDone);
        Frame();
        // At most 1 and not exactly 1, because the two cases that are still waiting leave the
        // count at 0.
        EXPECT_LE(LwkGetScriptKernel()->GetGlobal(5)->GetInt(), 1); // and never again
        Clear();
    }
    LwkDestroyScriptSystem();
}

TEST_F(BehaviourTest, ScriptKernelsAndPrograms) {
    ASSERT_EQ(LwkCreateScriptSystem(), 1);
    // Two behaviours: each sets global 0 to its own value on its kernel, waiting for ever after.
    auto run = [&](bool shared, int32_t* a, int32_t* b) {
        LwkSglWriter w;
        const uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        const uint32_t n = AddForestNode(w, kRunningType, 10, LWK_NODE_AUTO_START, Forever(), "node");
        w.AddChild(t, n);
        const std::vector<uint8_t> p1 = ScriptProgram(false, 11, 1000);
        const std::vector<uint8_t> p2 = ScriptProgram(false, 22, 1000);
        const std::vector<uint8_t> i1 = LwkBuildImageBlock(p1.data(), p1.size());
        const std::vector<uint8_t> i2 = LwkBuildImageBlock(p2.data(), p2.size());
        w.AddEssence(n, ESC_SCRIPT_TYPE_ID, i1.data(), i1.size());
        w.AddEssence(n, ESC_SCRIPT_TYPE_ID, i2.data(), i2.size());
        // The last argument is the essence index: the first behaviour takes the program that
        // writes 11, the second the one that writes 22.
        w.SetFirstBehaviours(n, {Record(MOM_SCRIPT_TYPE_ID, 0, MomBuildScriptParams({}, shared, false, 0), 0),
                                 Record(MOM_SCRIPT_TYPE_ID, 0, MomBuildScriptParams({}, shared, false, 0), 1)});
        Start(w);
        Frame();
        s = top->GetFirstChild();
        LwkMomentumSlot* slots = s->GetFirstList();
        auto* m1 = static_cast<MomScript*>(slots[0].object);
        auto* m2 = static_cast<MomScript*>(slots[1].object);
        // A failed assertion leaves only this lambda. The outputs then keep their old values, and
        // the expectations after the call are still checked.
        ASSERT_NE(m1, nullptr);
        ASSERT_NE(m2, nullptr);
        // A behaviour on the shared kernel answers null here, so that kernel has to be fetched
        // from the system instead.
        EXPECT_EQ(m1->GetKernel() == nullptr, shared);
        QndKernel* k1 = shared ? LwkGetScriptKernel() : m1->GetKernel();
        QndKernel* k2 = shared ? LwkGetScriptKernel() : m2->GetKernel();
        *a = k1->GetGlobal(0)->GetInt();
        *b = k2->GetGlobal(0)->GetInt();
        // Both values are copied out first, as a behaviour's own kernel must be read while its
        // tree still stands.
        Clear();
    };
    int32_t a = 0, b = 0;
    run(false, &a, &b);
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 22);
    run(true, &a, &b);
    // Both scripts write the same global 0, and the second runs later, so 22 replaces 11.
    EXPECT_EQ(a, 22); // one kernel: the second script's write is seen by both
    EXPECT_EQ(b, 22);

    // No program, or one that does not load, fails the behaviour; a chunk essence's entry serves.
    struct Case {
        const char* what;
        std::vector<uint8_t> program;
        bool chunk;
        bool failed;
    };
    QndAssembler bad;
    // Apart from this version the program is the same as ScriptProgram(false, -1, 0), so the
    // refusal comes down to the version alone.
    bad.version = 1999;
    bad.Module("main", 0);
    bad.Op(QND_OP_RETURN);
    const Case cases[] = {
        {"no program", {}, false, true},
        {"a program that is refused", bad.Build(), false, true},
        {"from a chunk essence's entry", ScriptProgram(false, 5, 0), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LwkSglWriter w;
        const uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        const uint32_t n = AddForestNode(w, kRunningType, 10, LWK_NODE_AUTO_START, Forever(), "node");
        w.AddChild(t, n);
        if (c.chunk) {
            const int32_t e = w.AddEssence(n, ESC_CHUNK_TYPE_ID);
            // The entry takes the program's bytes as they are, whereas the script essence below
            // needs them wrapped in an image block.
            w.AddEntry(e, w.AddEmbeddedResource(c.program.data(), c.program.size(), "prog", "prog.qsc"), 0);
        } else if (!c.program.empty()) {
            const std::vector<uint8_t> image = LwkBuildImageBlock(c.program.data(), c.program.size());
            w.AddEssence(n, ESC_SCRIPT_TYPE_ID, image.data(), image.size());
        }
        w.SetFirstBehaviours(n, {Record(MOM_SCRIPT_TYPE_ID, kNever, MomBuildScriptParams({}, false, false, 0))});
        Start(w);
        Frame();
        s = top->GetFirstChild();
        MomScript script(s, FirstRecord(), s->GetEssences(), s->GetEssenceCount());
        EXPECT_EQ(script.IsFailed(), c.failed);
        if (!c.failed) {
            float mtx[16];
            int32_t out = 0;
            // Called directly, outside a frame. The program has no wait, so this one run both
            // stores 5 and finishes the behaviour.
            script.Run(s, mtx, &out);
            EXPECT_EQ(script.GetKernel()->GetGlobal(0)->GetInt(), 5);
            EXPECT_NE(script.GetFlags() & LWK_MOMENTUM_DONE, 0);
        }
        Clear();
    }
    LwkDestroyScriptSystem();
}
