// The script system and the scene built-ins, called through the shared kernel on trees written
// with our writer; the script-variable and shared-parameter commands.
#include "kernel/lwk_script.h"

#include "common/esc_motion.h"
#include "common/lwk_math.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_srpa.h"
#include "kernel/lwk_track.h"
#include "utility/script/qnd_assembler.h"
#include "lwk_core_testing.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using coretest::AddForestNode;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;
using coretest::TestNode;

namespace {

// CoordNode reports this type both from its instances and at registration, and the forest node K
// is written with it. The three must agree for K to be created as a CoordNode.
constexpr uint32_t kCoordType = 101;

// A node whose coordinates by index are its world matrix moved by (index, 0, 0).
class CoordNode : public TestNode {
public:
    using TestNode::TestNode;
    uint32_t GetTypeId() override { return kCoordType; }
    int GetCoordinateByIndex(const float* in, float* out, int32_t index) override {
        std::memcpy(out, in, 16 * sizeof(float));
        // Element 12 is the x of the translation, so index 3 on a matrix at x 10 gives 13. The
        // offset lets a test tell which index was asked for.
        out[12] += float(index);
        return 1;
    }
    // Registered together with TypeId as a pair of function pointers, which is why both are
    // static.
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new CoordNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kCoordType); }
};

class ScriptTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(LwkRegisterSpangleType(&CoordNode::Create, &CoordNode::TypeId));
        ASSERT_EQ(LwkCreateScriptSystem(), 1);
        ASSERT_EQ(LwkCreateScriptSystem(), 1); // a second call keeps the instance
        script = new QndScript(nullptr, 0, "test", nullptr, 4); // no program: the built-ins only need its owner
        ASSERT_NE(script, nullptr);
    }
    // Undoes SetUp in reverse: the script goes before the kernel that ran it, and the base fixture
    // goes last. LwkDestroySrpa is called after each test although only one test loads a table, so
    // it has to accept that there is none.
    void TearDown() override {
        delete script;
        LwkDestroySrpa();
        LwkDestroyScriptSystem();
        EXPECT_EQ(LwkGetScriptKernel(), nullptr);
        CoreTest::TearDown();
    }

    // Runs built-in `id` for `owner` with the arguments; answers its result.
    LwVariant Call(LwkSpangle* owner, uint16_t id, const std::vector<LwVariant>& args) {
        // Built-ins find their spangle through the owner of the kernel's current script, so both
        // are set before the call is made. The same script object serves each Call, so state such
        // as the native id lasts from one Call to the next.
        script->SetOwner(owner);
        LwkGetScriptKernel()->SetCurrentScript(script);
        QndInstBase* call = LwkGetScriptKernel()->CreateCall(id);
        EXPECT_NE(call, nullptr);
        if (call == nullptr) {
            // A value the tests do not expect, so a missing built-in also fails the caller's
            // comparison. ASSERT cannot be used here because the function returns a value.
            return LwVariant(-12345);
        }
        int32_t i = 0;
        for (const LwVariant& a : args) {
            // Arguments are placed from index 0 upwards. Those left out are not set, and the
            // built-in falls back on its defaults for them.
            call->SetArg(a, i++);
        }
        call->Invoke();
        EXPECT_TRUE(call->IsDone());
        // The result is copied out before the call object that holds it is deleted.
        LwVariant result = call->GetResult();
        delete call;
        return result;
    }

    // T (0) with S1, S2, S3 (node 10, auto-started), each with a child node 30 that is not; S2 also
    // has A (11) with A1 (12), and a coordinate node K (40) under T. Queries run on S2, whose live
    // subtree is A and A1.
    void Build() {
        LwkSglWriter w;
        uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "fx");
        std::vector<uint32_t> s;
        for (int i = 0; i < 3; ++i) {
            s.push_back(AddForestNode(w, kNodeType, 10, LWK_NODE_AUTO_START, Forever()));
            // The order of AddChild calls matters: the pointers s1, s2, s3 and coord are found
            // further down by walking the siblings in this order.
            w.AddChild(t, s.back());
            // Without the auto-start flag node 30 exists only as data, so it adds nothing to the
            // live child counts until a make call creates it.
            w.AddChild(s.back(), AddForestNode(w, kNodeType, 30, 0, Forever()));
        }
        uint32_t a = AddForestNode(w, kNodeType, 11, LWK_NODE_AUTO_START, Forever());
        uint32_t a1 = AddForestNode(w, kNodeType, 12, LWK_NODE_AUTO_START, Forever());
        w.AddChild(s[1], a);
        w.AddChild(a, a1);
        uint32_t k = AddForestNode(w, kCoordType, 40, LWK_NODE_AUTO_START, Forever());
        w.AddChild(t, k);
        Load(w);
        top = world->CreateFromNode(data, 0, -1);
        ASSERT_NE(top, nullptr);
        // Three frames are run so that the auto-started nodes are live down to A1, three levels
        // below T.
        for (int i = 0; i < 3; ++i) {
            Frame();
        }
        s1 = top->GetFirstChild();
        s2 = s1 != nullptr ? s1->GetNextSibling() : nullptr;
        s3 = s2 != nullptr ? s2->GetNextSibling() : nullptr;
        coord = s3 != nullptr ? s3->GetNextSibling() : nullptr;
        // A missing sibling earlier in the chain makes the later pointers null as well, so this
        // one check covers the whole chain.
        ASSERT_NE(coord, nullptr);
        ASSERT_EQ(coord->GetNodeId(), 40);
    }

    QndScript* script = nullptr;
    LwkSpangle* top = nullptr;
    LwkSpangle* s1 = nullptr;
    LwkSpangle* s2 = nullptr;
    LwkSpangle* s3 = nullptr;
    LwkSpangle* coord = nullptr;
};

} // namespace

TEST(ScriptBuiltinTable, RecordsInIdOrderEndedBy0x8000) {
    const struct {
        const char* name;
        // The listed count is not a limit on the arguments: SglMakeSpangle has 4 here, yet another
        // test passes it five.
        int32_t args;
    } expected[] = {
        {"SglMakeSpangle", 4},    {"SglEraseSpangle", 2},      {"SglSetMomListId", 4},
        {"SglGetMomListId", 0},   {"SglGetChildNum", 4},       {"SglGetMomListNum", 3},
        {"SglGetMakeNum", 0},     {"SglGetMakeNo", 0},         {"SglCoordinate", 4},
        {"SglSetTimeRate", 1},    {"SglSetNativeId", 1},       {"SglResetNativeId", 0},
        {"SglSetTranslate", 3},   {"SglTranslate", 3},         {"SglRotate", 3},
        {"SglScale", 3},          {"SglSetPosition", 5},       {"SglGetTranslateX", 0},
        {"SglGetTranslateY", 0},  {"SglGetTranslateZ", 0},     {"SglDistance2Sgl", 2},
        {"SglSetTexture", 3},     {"SglSetTextureSurface", 3}, {"SglSetTextureUV", 6},
        {"SglSendParam2Sgl", 4},  {"SglSendParam2Mom", 5},     {"SglSetTinyData", 3},
        {"SglGetTinyDataS32", 2}, {"SglGetTinyDataF32", 2},    {"SglArbiterSendSignal", 1},
        {"SglSetMotionFrame", 1},
    };
    const QndBuiltinRecord* table = LwkScriptBuiltinTable();
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Ids run without gaps from 0x3300, so the 31 records end at 0x331E and the position in
        // the table gives the id.
        EXPECT_EQ(table[i].id, 0x3300 + i);
        EXPECT_EQ(table[i].argCount, expected[i].args);
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_NE(table[i].handler, nullptr);
    }
    EXPECT_EQ(table[31].id, QND_END_ID);
    MomScriptDispatch dispatch;
    EXPECT_EQ(dispatch.GetTable(), table);
    // Without a record there is nothing to build, and the dispatcher answers null.
    EXPECT_EQ(dispatch.CreateInstructionSet(nullptr), nullptr);
}

TEST(ScriptSystem, CreationThatCannotMakeItsKernelAnswers0AndLeavesNothing) {
    // A heap of 65536 bytes, small enough to be filled quickly with 16-byte blocks.
    lwktest::ScopedHeaps heaps(1u << 16);
    // Fill the heap, then give back one small block at a time: every refused creation leaves no
    // instance and no block, until one succeeds.
    std::vector<void*> blocks;
    for (void* p; (p = LwkAllocObject(16, 0, nullptr, 0)) != nullptr;) {
        blocks.push_back(p);
    }
    ASSERT_FALSE(blocks.empty());
    int refused = 0;
    while (!blocks.empty()) {
        // Taken anew in each round, because the block given back at the end of the last round
        // lowered the count.
        const uint32_t before = heaps.BytesInUse();
        if (LwkCreateScriptSystem() == 1) {
            break;
        }
        ++refused;
        EXPECT_EQ(LwkGetScriptSystem(), nullptr);
        EXPECT_EQ(LwkGetScriptKernel(), nullptr);
        // Creation takes several blocks, and any of them can be the one that fails. What was
        // already allocated has to be undone, or the count would rise here.
        EXPECT_EQ(heaps.BytesInUse(), before);
        LwkFreeObject(blocks.back(), nullptr, 0);
        // A freed block is taken off the list, so the clean-up loop at the end frees only those
        // still held.
        blocks.pop_back();
    }
    // More than one refusal means creation failed not only on the full heap but also with some
    // room given back, so later steps of it were reached or retried.
    EXPECT_GT(refused, 1);
    ASSERT_NE(LwkGetScriptKernel(), nullptr);
    EXPECT_EQ(LwkGetScriptKernel()->GetGlobalCount(), 32);
    LwkDestroyScriptSystem();
    for (void* p : blocks) {
        LwkFreeObject(p, nullptr, 0);
    }
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}

TEST_F(ScriptTest, MakeSpangleByKind) {
    Build();
    // Kind 1: every child of the owner's parent, the owner included, creates node 30.
    EXPECT_EQ(Call(s2, LWK_SGL_SET_NATIVE_ID, {LwVariant(7)}).GetInt(), 0);
    EXPECT_EQ(Call(s2, LWK_SGL_MAKE_SPANGLE,
                   {LwVariant(30), LwVariant(5), LwVariant(1), LwVariant(-1), LwVariant(1)})
                  .GetInt(),
              0);
    // The made nodes are counted only after a frame has run.
    Frame();
    for (LwkSpangle* s : {s1, s2, s3}) {
        // The second argument was 5, yet each sibling gets a single node: the multiplier has no
        // effect for kind 1.
        EXPECT_EQ(LiveChildren(s, 30), 1);
        LwkSpangle* made = s->FindByNodeId(30);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetInstance(), 7);
    }
    // Kind 3 (default): the owner alone, with the multiplier.
    EXPECT_EQ(Call(s2, LWK_SGL_RESET_NATIVE_ID, {}).GetInt(), 0);
    EXPECT_EQ(script->GetNativeId(), -1);
    Call(s2, LWK_SGL_MAKE_SPANGLE, {LwVariant(30), LwVariant(2), LwVariant(3), LwVariant(-1), LwVariant(1)});
    Frame();
    EXPECT_EQ(LiveChildren(s1, 30), 1);
    // One node is left from the kind 1 call and two come from the multiplier 2, which makes 3. The
    // siblings stay at 1.
    EXPECT_EQ(LiveChildren(s2, 30), 3);
    EXPECT_EQ(LiveChildren(s3, 30), 1);
    // Erase through the erase command below the owner only.
    Call(s2, LWK_SGL_SET_NATIVE_ID, {LwVariant(7)});
    Call(s2, LWK_SGL_ERASE_SPANGLE, {LwVariant(30)});
    Frame();
    // One of the three nodes was made under native id 7 and two after the reset to -1. The check
    // asks only that the count has dropped, not by how much.
    EXPECT_LT(LiveChildren(s2, 30), 3);
    EXPECT_EQ(LiveChildren(s1, 30), 1);
    EXPECT_EQ(LiveChildren(s3, 30), 1);
}

TEST_F(ScriptTest, QueriesOfTheTree) {
    Build();
    struct Case {
        const char* what;
        uint16_t id;
        std::vector<LwVariant> args;
        int32_t expect;
    };
    // For the child count the arguments are the node id to count (-1 for any), two that choose the
    // target, and the depth. S2 has A as its direct child and A1 below it, so depths 0 and 1 both
    // give 1 and depth -1 gives 2. The expected values taken from s2 are read after Build, when
    // the node is live.
    const std::vector<Case> cases = {
        {"direct children, depth 0",
         LWK_SGL_GET_CHILD_NUM,
         {LwVariant(-1), LwVariant(3), LwVariant(-1), LwVariant(0)},
         1},
        {"direct children, depth 1",
         LWK_SGL_GET_CHILD_NUM,
         {LwVariant(-1), LwVariant(3), LwVariant(-1), LwVariant(1)},
         1},
        {"whole subtree, depth -1",
         LWK_SGL_GET_CHILD_NUM,
         {LwVariant(-1), LwVariant(3), LwVariant(-1), LwVariant(-1)},
         2},
        {"node 12 in the subtree",
         LWK_SGL_GET_CHILD_NUM,
         {LwVariant(12), LwVariant(3), LwVariant(-1), LwVariant(-1)},
         1},
        {"children of the parent", LWK_SGL_GET_CHILD_NUM, {LwVariant(10), LwVariant(4)}, 3},
        {"no target", LWK_SGL_GET_CHILD_NUM, {LwVariant(-1), LwVariant(0), LwVariant(99)}, 0},
        {"state of the owner", LWK_SGL_GET_MOM_LIST_ID, {}, s2->GetCurrentStateId()},
        {"state without target", LWK_SGL_GET_MOM_LIST_ID, {LwVariant(0), LwVariant(99)}, -1},
        {"state count", LWK_SGL_GET_MOM_LIST_NUM, {}, s2->GetStateCount()},
        {"make number", LWK_SGL_GET_MAKE_NUM, {}, s2->GetParamC()},
        {"make index", LWK_SGL_GET_MAKE_NO, {}, s2->GetParamD()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same steps as Call, written out so that a missing built-in ends the test at once.
        script->SetOwner(s2);
        LwkGetScriptKernel()->SetCurrentScript(script);
        QndInstBase* call = LwkGetScriptKernel()->CreateCall(c.id);
        ASSERT_NE(call, nullptr);
        for (size_t i = 0; i < c.args.size(); ++i) {
            call->SetArg(c.args[i], int32_t(i));
        }
        call->Invoke();
        EXPECT_EQ(call->GetResult().GetInt(), c.expect);
        delete call;
    }
}

TEST_F(ScriptTest, TransformsChangeTheWorldAndTheLentScriptMatrix) {
    Build();
    float lent[16];
    LwkMatrixIdentity(lent);
    // Only the pointer is lent and the array is on this stack frame, so it has to be withdrawn
    // before the test returns.
    s1->SetScriptMatrix(lent);
    // This local pointer hides the fixture's world for the rest of the test.
    float* world = s1->GetWorldMatrix();
    ASSERT_NE(world, nullptr);
    LwkMatrixIdentity(world);
    EXPECT_EQ(s1->GetStateFlags() & LWK_SF_SCRIPT, 0u);
    // One whole turn is dropped, so 370 degrees about x acts as 10: the cosine is about 0.985 and
    // the sine about 0.174. The sine is positive in element 6 and negative in element 9, as suits
    // matrices with the translation in the last row.
    Call(s1, LWK_SGL_ROTATE, {LwVariant(370.0f), LwVariant(0.0f), LwVariant(0.0f)});
    const float c = std::cos(10.0f * 3.14159265f / 180.0f), s = std::sin(10.0f * 3.14159265f / 180.0f);
    for (float* m : {world, lent}) {
        EXPECT_NEAR(m[0], 1.0f, 1e-4f);
        EXPECT_NEAR(m[5], c, 1e-3f);
        EXPECT_NEAR(m[6], s, 1e-3f);
        EXPECT_NEAR(m[9], -s, 1e-3f);
        EXPECT_NEAR(m[10], c, 1e-3f);
    }
    EXPECT_NE(s1->GetStateFlags() & LWK_SF_SCRIPT, 0u);
    // Angles no integer holds turn nothing: NaN, infinities and 3.6e9 (whole turns).
    for (float angle : {std::nanf(""), INFINITY, -INFINITY, 3.6e9f}) {
        SCOPED_TRACE(angle);
        LwkMatrixIdentity(world);
        // Converting NaN or a value beyond the integer range to an integer is undefined in C++, so
        // such angles must be caught before whole turns are removed that way. 3.6e9 is ten million
        // turns and lies above the 32-bit limit of 2147483647.
        Call(s1, LWK_SGL_ROTATE, {LwVariant(angle), LwVariant(angle), LwVariant(angle)});
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(world[i], LWK_IDENTITY_MATRIX[i], 1e-4f);
        }
    }

    LwkMatrixIdentity(world);
    LwkMatrixIdentity(lent);
    // Only x is given. Element 5 stays 1 in the checks below, so a scale that is left out counts
    // as 1 and not 0.
    Call(s1, LWK_SGL_SCALE, {LwVariant(2.0f)});
    Call(s1, LWK_SGL_TRANSLATE, {LwVariant(1.0f), LwVariant(2.0f)});
    for (float* m : {world, lent}) {
        EXPECT_FLOAT_EQ(m[0], 2.0f);
        EXPECT_FLOAT_EQ(m[5], 1.0f);
        EXPECT_FLOAT_EQ(m[12], 2.0f); // x along the scaled row 0
        EXPECT_FLOAT_EQ(m[13], 2.0f);
    }
    // Replaces the translation and does not add to it: x goes from 2 to 5, with no effect from the
    // scaled row.
    Call(s1, LWK_SGL_SET_TRANSLATE, {LwVariant(5.0f), LwVariant(6.0f), LwVariant(7.0f)});
    EXPECT_FLOAT_EQ(lent[12], 2.0f); // the set translation is the world's only
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_GET_TRANSLATE_X, {}).GetFloat(), 5.0f);
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_GET_TRANSLATE_Y, {}).GetFloat(), 6.0f);
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_GET_TRANSLATE_Z, {}).GetFloat(), 7.0f);
    // S3 is put at the origin, so the distance from (5, 6, 7) to it is the square root of 110,
    // about 10.49.
    LwkMatrixIdentity(s3->GetWorldMatrix());
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_DISTANCE_2_SGL, {LwVariant(1), LwVariant(10)}).GetFloat(),
                    std::sqrt(25.0f + 36.0f + 49.0f));
    // From here on the spangle no longer points at the local array.
    s1->SetScriptMatrix(nullptr);
    Call(s1, LWK_SGL_SET_TIME_RATE, {LwVariant(0.5f)});
    EXPECT_FLOAT_EQ(s1->GetTimeStep(), 0.5f);
}

TEST_F(ScriptTest, CoordinateFollowsASubNodeWithPositionOnly) {
    Build();
    float* kw = coord->GetWorldMatrix();
    LwkMatrixIdentity(kw);
    // K is turned a quarter about z and placed at (10, 20). The turn makes it visible whether a
    // follower takes the rotation or just the position.
    kw[0] = 0.0f;
    kw[1] = 1.0f;
    kw[4] = -1.0f;
    kw[5] = 0.0f;
    kw[12] = 10.0f;
    kw[13] = 20.0f;
    EXPECT_EQ(
        Call(s1, LWK_SGL_COORDINATE, {LwVariant(40), LwVariant(2), LwVariant(3), LwVariant(1)}).GetInt(), 1);
    EXPECT_EQ(s1->GetCoordinateParent(), coord);
    const float* w = s1->GetWorldMatrix();
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    EXPECT_FLOAT_EQ(w[5], 1.0f);
    // K's x of 10 plus the coordinate index 3 gives 13. The identity values above show that the
    // quarter turn was left out.
    EXPECT_FLOAT_EQ(w[12], 13.0f);
    EXPECT_FLOAT_EQ(w[13], 20.0f);
    // Without position only the rotation is taken too; no sub-node takes the target's matrix.
    EXPECT_EQ(Call(s3, LWK_SGL_COORDINATE, {LwVariant(40)}).GetInt(), 1);
    EXPECT_FLOAT_EQ(s3->GetWorldMatrix()[1], 1.0f);
    // No index was passed, so x is K's own 10 with no offset, and the quarter turn is taken along
    // with it.
    EXPECT_FLOAT_EQ(s3->GetWorldMatrix()[12], 10.0f);
    // A negative node id freezes the owner's matrix.
    EXPECT_EQ(Call(s2, LWK_SGL_COORDINATE, {LwVariant(-1)}).GetInt(), 1);
    EXPECT_NE(s2->GetStateFlags() & LWK_SF_WORLD_FROZEN, 0u);
}

TEST_F(ScriptTest, ParametersAndTinyData) {
    Build();
    Call(s1, LWK_SGL_SEND_PARAM_2_SGL, {LwVariant(0), LwVariant(17)});
    Call(s1, LWK_SGL_SEND_PARAM_2_SGL, {LwVariant(1), LwVariant(2.5f)});
    EXPECT_EQ(static_cast<TestNode*>(s1)->params()[0].GetInt(), 17);
    // The parameter keeps the kind it was sent with: the integer arrives as a signed integer and
    // 2.5 as a float, without conversion.
    EXPECT_EQ(static_cast<TestNode*>(s1)->params()[0].GetType(), LW_VARIANT_SINT);
    EXPECT_FLOAT_EQ(static_cast<TestNode*>(s1)->params()[1].GetFloat(), 2.5f);
    EXPECT_EQ(static_cast<TestNode*>(s1)->params()[1].GetType(), LW_VARIANT_FLOAT);

    Call(s1, LWK_SGL_SET_TINY_DATA, {LwVariant(4), LwVariant(10), LwVariant(11)});
    // Slot 4 was just written by S1. S3 reads 20 and 21 below, so the slots are shared between
    // spangles and the last write wins.
    Call(s2, LWK_SGL_SET_TINY_DATA, {LwVariant(4), LwVariant(20), LwVariant(21)});
    EXPECT_EQ(Call(s3, LWK_SGL_GET_TINY_DATA_S32, {LwVariant(4)}).GetInt(), 20);
    // The second argument picks the value within the slot: 0, the default, is the first and 1 is
    // the second.
    EXPECT_EQ(Call(s3, LWK_SGL_GET_TINY_DATA_S32, {LwVariant(4), LwVariant(1)}).GetInt(), 21);
    // Slot 5 has not been written, and reading it gives 0.
    EXPECT_EQ(Call(s3, LWK_SGL_GET_TINY_DATA_S32, {LwVariant(5)}).GetInt(), 0);
    Call(s1, LWK_SGL_SET_TINY_DATA, {LwVariant(6), LwVariant(1.5f), LwVariant(2.5f)});
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_GET_TINY_DATA_F32, {LwVariant(6)}).GetFloat(), 1.5f);
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_GET_TINY_DATA_F32, {LwVariant(6), LwVariant(1)}).GetFloat(), 2.5f);
    int32_t a = 0;
    // The built-ins write to the same store that the world reads its received parameters from. The
    // other two outputs are not wanted and are passed as null.
    ASSERT_NE(world->GetReceivedParam(4, &a, nullptr, nullptr), 0);
    EXPECT_EQ(a, 20);
}

TEST_F(ScriptTest, DefaultsWithoutOwnerOrTarget) {
    Build();
    struct Case {
        uint16_t id;
        std::vector<LwVariant> args;
        bool isFloat;
        // Holds the expected value for both kinds; the integer cases are converted back before
        // they are compared.
        float expect;
    };
    const std::vector<Case> cases = {
        {LWK_SGL_MAKE_SPANGLE, {LwVariant(30)}, false, 0},
        {LWK_SGL_GET_MOM_LIST_ID, {}, false, -1},
        {LWK_SGL_GET_CHILD_NUM, {}, false, 0},
        {LWK_SGL_GET_MOM_LIST_NUM, {}, false, 0},
        {LWK_SGL_GET_MAKE_NUM, {}, false, 0},
        {LWK_SGL_COORDINATE, {LwVariant(40)}, false, 0},
        {LWK_SGL_GET_TRANSLATE_X, {}, true, 0.0f},
        {LWK_SGL_DISTANCE_2_SGL, {LwVariant(3)}, true, -1.0f},
        {LWK_SGL_GET_TINY_DATA_S32, {LwVariant(1)}, false, 0},
        {LWK_SGL_GET_TINY_DATA_F32, {LwVariant(1)}, true, 0.0f},
        {LWK_SGL_SET_MOTION_FRAME, {LwVariant(3.0f)}, true, 0.0f},
        {LWK_SGL_ROTATE, {LwVariant(90.0f)}, false, 0},
        {LWK_SGL_SET_TEXTURE_UV, {}, false, 0},
        {LWK_SGL_ARBITER_SEND_SIGNAL, {LwVariant(2)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LwVariant r = Call(nullptr, c.id, c.args);
        if (c.isFloat) {
            // The kind is checked along with the value, because a default must still be a float
            // where the built-in normally answers one.
            EXPECT_EQ(r.GetType(), LW_VARIANT_FLOAT);
            EXPECT_FLOAT_EQ(r.GetFloat(), c.expect);
        } else {
            EXPECT_EQ(r.GetInt(), int32_t(c.expect));
        }
    }
    // With an owner: targets that do not exist.
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_DISTANCE_2_SGL, {LwVariant(0), LwVariant(99)}).GetFloat(), -1.0f);
    EXPECT_EQ(Call(s1, LWK_SGL_COORDINATE, {LwVariant(99), LwVariant(0)}).GetInt(), 0);
    EXPECT_FLOAT_EQ(Call(s1, LWK_SGL_SET_MOTION_FRAME, {LwVariant(3.0f)}).GetFloat(), 0.0f);
    // Without a current script the built-ins answer their defaults too.
    LwkGetScriptKernel()->SetCurrentScript(nullptr);
    // Made by hand because Call would set a current script again.
    QndInstBase* call = LwkGetScriptKernel()->CreateCall(LWK_SGL_GET_MOM_LIST_ID);
    ASSERT_NE(call, nullptr);
    call->Invoke();
    EXPECT_EQ(call->GetResult().GetInt(), -1);
    delete call;
    // One past the last built-in, 0x331E, so no set can make this call.
    EXPECT_EQ(LwkGetScriptKernel()->CreateCall(0x331F), nullptr);
}

TEST_F(ScriptTest, ScriptVariableCommandSetsAndAddsGlobals) {
    Build();
    // The fourth field selects the operation, 0 to set and 1 to add; the fifth is the number of
    // the global and the sixth the value. Setting 9 and adding 3 leaves 12 in global 4.
    LwkSpangleCommand set{LWK_CMD_SCRIPT_VARIABLE, 3, 0, 0, 4, 9, 0.0f};
    LwkSpangleCommand add{LWK_CMD_SCRIPT_VARIABLE, 3, 0, 1, 4, 3, 0.0f};
    LwkSpangleCommand other{LWK_CMD_SCRIPT_VARIABLE, 3, 0, 2, 4, 100, 0.0f};
    // The kernel has 32 globals, numbered 0 to 31, so 32 is the first one out of range.
    LwkSpangleCommand missing{LWK_CMD_SCRIPT_VARIABLE, 3, 0, 0, 32, 1, 0.0f};
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &set, -1), 1);
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &add, -1), 1);
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &other, -1), 0);
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &missing, -1), 0);
    // Also shows that the refused operation 2 changed nothing, since its 100 is not in the sum.
    EXPECT_EQ(LwkGetScriptKernel()->GetGlobal(4)->GetInt(), 12);
    // Globals are what condition 6 reads.
    LwkTrackBinding b;
    LwkTrackInitBinding(&b);
    // The braces zero the fields that are not set below, so the condition does not read leftover
    // values.
    LwkTrackItem c{};
    c.kind = 6;
    c.a = 4;
    c.b = 12;
    EXPECT_EQ(LwkTrackTestCondition(&b, &c), 1);
}

TEST_F(ScriptTest, SharedParameterCommandWritesWhatCondition8Reads) {
    Build();
    // Two groups of parameters, the first with three slots and the second with one.
    std::vector<uint8_t> chunk = LwkWriteSrpaChunk({}, {{0, 0, 0}, {1}});
    // Writes 55 to slot 2 of group 0, which is the last slot of that group.
    LwkSpangleCommand cmd{LWK_CMD_SHARED_PARAM, 3, 0, 0, 2, 55, 0.0f};
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &cmd, -1), 0); // no table yet
    ASSERT_EQ(LwkLoadSrpa(chunk.data()), 1);
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &cmd, -1), 1);
    // Group 1 has slot 0 only, so slot 1 is just past its end and the command is refused.
    LwkSpangleCommand outside{LWK_CMD_SHARED_PARAM, 3, 0, 1, 1, 5, 0.0f};
    EXPECT_EQ(LwkExecuteSpangleCommand(s1, &outside, -1), 0);
    LwkTrackBinding b;
    LwkTrackInitBinding(&b);
    LwkTrackItem c{};
    c.kind = 8;
    c.a = 0;
    c.b = 2;
    c.c = 55;
    EXPECT_EQ(LwkTrackTestCondition(&b, &c), 1);
    // One less than the stored 55, to show that the condition tests for equality.
    c.c = 54;
    EXPECT_EQ(LwkTrackTestCondition(&b, &c), 0);
}

namespace {

// A motion essence of length 10 on a spangle with one essence slot.
class TenFrameMotion : public EscMotion {
public:
    TenFrameMotion() : EscMotion(nullptr, nullptr) {}
    // A fixed length, so the wrapping can be tested without motion data.
    float GetCurrentEndFrame() override { return 10.0f; }
};

class MotionNode : public LwkSpangle {
public:
    // The last argument gives the node its single essence slot, which the test confirms before it
    // fills slot 0.
    MotionNode() : LwkSpangle(nullptr, nullptr, -1, 1) {}
    uint32_t GetTypeId() override { return kNodeType; }
};

} // namespace

TEST_F(ScriptTest, MotionFramesWrapByOneLength) {
    MotionNode node;
    ASSERT_EQ(node.GetEssenceCount(), 1);
    auto* motion = new TenFrameMotion();
    node.SetEssence(0, motion);
    // At most one length of 10 is added or taken away: 11 becomes 1 and -2 becomes 8, but 25
    // becomes 15 and is still past the end. A frame exactly at the end stays at 10, because only
    // larger values wrap.
    const struct {
        float in, out;
    } cases[] = {{11.0f, 1.0f}, {10.0f, 10.0f}, {-2.0f, 8.0f}, {4.5f, 4.5f}, {25.0f, 15.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(Call(&node, LWK_SGL_SET_MOTION_FRAME, {LwVariant(c.in)}).GetFloat(), c.out);
        // The wrapped frame is stored in the motion as well as answered.
        EXPECT_FLOAT_EQ(motion->GetFrame(), c.out);
    }
}

TEST_F(ScriptTest, ResetRewindsAScript) {
    // main: QndScriptEnd (0); wait 2; return.
    QndAssembler a;
    a.Module("main", 1);
    a.CallBuiltin(QND_SCRIPT_END, 1, [&](uint16_t) { a.PushI16(0); });
    a.PushI16(2);
    a.Op(QND_OP_WAIT);
    a.Op(QND_OP_RETURN);
    // Declared before the script that is given its address, so the bytes are destroyed after the
    // script.
    const std::vector<uint8_t> image = a.Build();
    QndScript s(image.data(), uint32_t(image.size()), "reset", nullptr, 4);
    ASSERT_FALSE(s.IsFailed());
    EXPECT_EQ(LwkRunScript(&s), 2); // ended, but the run goes on to the wait
    EXPECT_EQ(LwkRunScript(&s), 4);
    // The native id and the interned text are set so that the reset has one thing to keep and one
    // to clear.
    s.SetNativeId(7);
    EXPECT_EQ(s.Intern("text"), 0);
    LwkResetScript(&s);
    EXPECT_EQ(s.TestFlags(QND_SCRIPT_FINISHED), 0u);
    EXPECT_EQ(s.GetState(), 1);
    EXPECT_EQ(s.GetWaitCounter(), 0);
    EXPECT_EQ(s.GetProgramCounter(), 0u);
    EXPECT_STREQ(s.InternedText(0), ""); // the interned texts are gone
    EXPECT_EQ(s.GetNativeId(), 7);        // the native id is the scene set's, not the reset's
    // The program starts over from its first instruction, so the first run after the reset answers
    // 2 as it did before.
    EXPECT_EQ(LwkRunScript(&s), 2);
    // The script that ran last stays the kernel's current one after the run has returned.
    EXPECT_EQ(LwkGetScriptKernel()->GetCurrentScript(), &s);
    EXPECT_EQ(s.GetKernel(), LwkGetScriptKernel());
    EXPECT_EQ(LwkRunScript(nullptr), 0);
}

TEST(QndKernelTest, GlobalsTakeTheSourceKindAndSetsRegisterAndGo) {
    lwktest::ScopedHeaps heaps;
    {
        // A kernel of its own, apart from the script system, with globals 0 to 3 and no
        // instruction set registered yet.
        QndKernel kernel(4);
        EXPECT_EQ(kernel.GetTag(), LWK_TAG('Q', 'K', 'N', 'L'));
        ASSERT_EQ(kernel.GetGlobalCount(), 4);
        EXPECT_EQ(kernel.GetGlobal(4), nullptr);
        // 0x10000 has zero in its low 16 bits, so it names global 0 and is not treated as out of
        // range.
        EXPECT_EQ(kernel.GetGlobal(0x10000), kernel.GetGlobal(0)); // the low 16 bits
        struct Case {
            const char* what;
            LwVariant value;
            int32_t type;
            const char* text;
        };
        LwVariant fixed;
        fixed.SetFixed(3 << 12);
        // The cases share global 1 and run in order, so each also checks the change from the
        // previous kind. The fixed value has to stay last, because the checks after the loop read
        // it back.
        const Case cases[] = {
            {"signed", LwVariant(int32_t(-3)), LW_VARIANT_SINT, "-3"},
            {"unsigned stores signed", LwVariant(uint32_t(7)), LW_VARIANT_SINT, "7"},
            {"float", LwVariant(1.5f), LW_VARIANT_FLOAT, nullptr},
            {"text", LwVariant("abc"), LW_VARIANT_STRING, "abc"},
            {"fixed", fixed, LW_VARIANT_FIXED, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            kernel.SetGlobal(1, c.value);
            EXPECT_EQ(kernel.GetGlobal(1)->GetType(), c.type);
            // A null text means the string form is not checked for that case.
            if (c.text != nullptr) {
                EXPECT_STREQ(kernel.GetGlobal(1)->GetString(), c.text);
            }
        }
        EXPECT_EQ(kernel.GetGlobal(1)->GetFixed(), 3 << 12);
        const char bytes[4] = {1, 2, 3, 4};
        kernel.SetGlobal(1, LwVariant(bytes, 4)); // buffers are ignored
        EXPECT_EQ(kernel.GetGlobal(1)->GetType(), LW_VARIANT_FIXED);
        // Valid numbers end at 3 here, and the call must do nothing for 9.
        kernel.SetGlobal(9, LwVariant(1)); // out of range: ignored
        EXPECT_EQ(kernel.SetGlobalCount(2), 1);
        EXPECT_EQ(kernel.GetGlobalCount(), 2);
        // Changing the count starts the globals afresh: global 1 held a fixed value and now reads
        // 0, although its number is still valid.
        EXPECT_EQ(kernel.GetGlobal(1)->GetInt(), 0);
        EXPECT_EQ(kernel.SetGlobalCount(0), 1);
        EXPECT_EQ(kernel.GetGlobal(0), nullptr);

        EXPECT_EQ(kernel.RegisterInstructionSet(nullptr, 1), 0);
        // The same id works once the set is registered, so it is the missing set that makes this
        // null.
        EXPECT_EQ(kernel.CreateCall(LWK_SGL_GET_MAKE_NUM), nullptr);
        const int32_t set = kernel.RegisterInstructionSet(new MomScriptDispatch(), 1);
        EXPECT_EQ(set, 2); // the default set is number 1
        QndInstBase* call = kernel.CreateCall(LWK_SGL_GET_MAKE_NUM);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->GetCallId(), LWK_SGL_GET_MAKE_NUM);
        EXPECT_STREQ(call->GetName(), "SglGetMakeNum");
        // The cast relies on this dispatcher making its calls as MomScriptInst objects.
        EXPECT_EQ(static_cast<MomScriptInst*>(call)->GetKernel(), &kernel);
        for (int i = 0; i < 20; ++i) {
            call->SetArg(LwVariant(i), i); // beyond 16: ignored
        }
        // Twenty arguments were offered and those at 16 to 19 were dropped, so the count stops at
        // 16.
        EXPECT_EQ(call->GetArgCount(), 16);
        // Setting arguments does not finish a call; in these tests it is done only after Invoke.
        EXPECT_FALSE(call->IsDone());
        call->SetEndScript();
        EXPECT_TRUE(call->IsEndScript());
        delete call;
        // This id only marks the end of the table, so it must not match as a built-in.
        EXPECT_EQ(kernel.CreateCall(QND_END_ID), nullptr);
        // Set number 3 does not exist yet, so nothing is removed and set 2 keeps working until the
        // next line.
        EXPECT_EQ(kernel.UnregisterInstructionSet(set + 1), 0);
        EXPECT_EQ(kernel.UnregisterInstructionSet(set), 1);
        EXPECT_EQ(kernel.CreateCall(LWK_SGL_GET_MAKE_NUM), nullptr);
        EXPECT_EQ(kernel.RegisterInstructionSet(new MomScriptDispatch(), 1), 3); // numbers are not reused
        // The kernel answers -1 for a null script, unlike LwkRunScript, which answers 0.
        EXPECT_EQ(kernel.Run(nullptr), -1);
    }
    // The last instruction set is still registered when the kernel goes out of scope, so this
    // count is taken after a destruction with a set in place.
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}
