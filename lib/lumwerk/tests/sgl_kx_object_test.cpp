// The model node type and its multi-object drawing on the recording device: what the node needs,
// how it finds its textures, the three instance modes, the instances' motions, frames and
// rotations (and that set-up never writes into the loaded records), and the default slots.
#include "sgl_spangle_testing.h"

#include "common/esc_motion.h"
#include "common/esc_texture.h"
#include "common/lwk_basic_font.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_font_server.h"
#include "common/lwk_data_transfer.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_texture_list.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_scene.h"
#include "kx/kx_g20/kx_multi_object.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_g20/lw_object.h"
#include "kx/kx_g20/sgl_kx_object.h"
#include "kx/kx_state.h"
#include "lw_kx_files_testing.h"
#include "lwk_texture_testing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

// Write goes through these in order. 200 gets the model, 300 the textures, 101 the colour and 400
// the motions, while 401 and 402 are added without entries. NeedsItsBlockAndEveryEssence leaves
// each of them out in turn and expects the node to fail.
constexpr uint32_t kAllEssences[] = {200, 300, 101, 400, 401, 402};

// Each test describes a file in a Spec, Write turns that into a loaded file, and Make or Again
// builds the object under test over its node 1. The tests delete the objects themselves.
class KXObjectTest : public SpangleTest {
protected:
    void SetUp() override {
        SpangleTest::SetUp();
        LwkDataTransferCreate();
        // The stack works in stackBuffer, and the data transfer is handed the stack's address.
        // Both are members so that they outlive the data transfer, which TearDown destroys.
        kxInitMatrixStack(&stack, stackBuffer.data(), LW_KX_MATRIX_STACK_ENTRIES);
        LwkDataTransferAddNamed(&stack, LW_KX_MATRIX_STACK_NAME, 0, 0);
    }
    void TearDown() override {
        // The tree goes before the data its nodes were built over, and both go before the data
        // transfer that SetUp created. The null pointers make a later delete of either harmless.
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
        LwkExitDebugFont(); // a test that set it up and stopped early
        LwkDataTransferDestroy();
        SpangleTest::TearDown();
    }

    // The defaults describe a complete node that builds, so a test changes only the part it is
    // about and a failure can be put down to that part.
    struct Spec {
        SglKXObjectData head = LwkDefaultKXObjectData();
        std::vector<LwkKXInstance> instances;
        std::set<uint32_t> skip;  // essence types left out
        bool block = true;
        int motions = 1;          // node motions of 10 frames
        int textures = 1;         // 0: a texture pack; 1: the model's texture by name; 2: a wrong name
        bool forceCount = false;  // the count word below instead of the records'
        int32_t count = 0;
        uint32_t flags = 0;       // node flag word
    };
    // A file of a root and one model node over the textured quad.
    const LwkSpangleNodeData* Write(const Spec& s) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        // The model has to be the second node added, because Write, Again and LoadedMotionIndex
        // all look it up as node 1.
        const uint32_t n = w.AddNode(SGL_KX_OBJECT_TYPE_ID, 1, "model");
        w.AddChild(top, n);
        w.SetNodeWord(n, 8, s.flags);
        if (s.block) {
            LwkTypeBlock block = LwkBuildKXObjectBlock(s.head, s.instances);
            if (s.forceCount) {
                // The count is the first word of the finished block, so it is overwritten only
                // after the builder has run. BadInstanceArraysFail uses this to claim 1000 records
                // in a block that holds one.
                std::memcpy(block.bytes.data(), &s.count, 4);
            }
            LwkSetTypeBlock(w, n, block);
        }
        const std::vector<unsigned char> model = lwktest::QuadModelFile();
        // Embedded before the loop, and so present even when type 200 is skipped: that file lacks
        // the essence, not the model data.
        const uint32_t modelResource = w.AddEmbeddedResource(model.data(), model.size(), "model/quad.kx", "quad.kx");
        for (uint32_t type : kAllEssences) {
            if (s.skip.count(type) != 0) {
                continue;
            }
            switch (type) {
            case 200:
                w.AddEntry(w.AddEssence(n, 200), modelResource, 10);
                break;
            case 300: {
                const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
                const int32_t t = w.AddEssence(n, 300, state.data(), state.size());
                if (s.textures == 0) {
                    const lwktest::Bytes pack = lwktest::ThreeImagePack();
                    w.AddEntry(t, w.AddEmbeddedResource(pack.data(), pack.size(), "model/quad.ddm", "quad.ddm"), 11);
                } else {
                    // A texture of another name comes first, so the search by name has to pass
                    // over it and match the second entry. With textures 2 the second is named
                    // x.dds, and neither entry has the name the model asks for.
                    w.AddEntry(t, LwkAddSolidTexture(w, 4, 0xFF00FF00u, "other.dds"), 11);
                    w.AddEntry(t, LwkAddSolidTexture(w, 4, 0xFFFF0000u, s.textures == 1 ? lwktest::kQuadImage : "x.dds"),
                               12);
                }
                break;
            }
            case 101: {
                const std::vector<uint8_t> colour = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
                w.AddEssence(n, 101, colour.data(), colour.size());
                break;
            }
            case 400: {
                const int32_t m = w.AddEssence(n, 400);
                for (int i = 0; i < s.motions; ++i) {
                    // No two motions are alike: motion i has i + 1 as its last value and the name
                    // m0.mot, m1.mot and so on.
                    const std::vector<unsigned char> motion =
                        lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_X, 0.0f, float(i + 1));
                    const std::string name = "m" + std::to_string(i) + ".mot";
                    w.AddEntry(m, w.AddEmbeddedResource(motion.data(), motion.size(), name.c_str(), name.c_str()),
                               20 + i);
                }
                break;
            }
            default:
                // 401 and 402 only have to be there; the complete case builds with both of them
                // empty.
                w.AddEssence(n, type);
                break;
            }
        }
        return Load(w)->GetNode(1);
    }
    // Writes and loads a file of its own on every call, so objects from two calls do not share
    // records. Use Again for that.
    SglKXObject* Make(const Spec& s) { return static_cast<SglKXObject*>(SglKXObjectCreate(root, data, Write(s), nullptr)); }
    // Builds one more object over the file that is already loaded, so a Make or Load must come
    // first. The objects then share one set of instance records.
    SglKXObject* Again() { return static_cast<SglKXObject*>(SglKXObjectCreate(root, data, data->GetNode(1), nullptr)); }
    // The motion index word of instance record i as the loaded file holds it.
    int32_t LoadedMotionIndex(int i) const {
        const auto* d = static_cast<const SglKXObjectData*>(data->GetNode(1)->typeData.get());
        // The instances field holds an offset counted from its own address: a value of 16 would
        // put the first record 16 bytes after the start of the field.
        const auto* records = reinterpret_cast<const uint8_t*>(&d->instances) + int32_t(d->instances);
        int32_t index;
        // The index lies 60 bytes into a record, so record 2 has it at 2 * KX_MULTI_RECORD_SIZE +
        // 60. Reading the loaded bytes and not the object's own records is what shows whether
        // set-up wrote into the file.
        std::memcpy(&index, records + size_t(i) * KX_MULTI_RECORD_SIZE + 12 + 48, 4);
        return index;
    }
    size_t DrawsOf(SglKXObject* s) {
        // Zeroed first, so the result covers this one update and draw whatever was drawn earlier
        // in the test.
        capture->indexedDraws = 0;
        s->Update(nullptr);
        s->Draw(nullptr, nullptr, nullptr);
        return size_t(capture->indexedDraws);
    }

    // Sixteen floats, one 4 x 4 matrix, for each entry. The entry count must match the one SetUp
    // passes to kxInitMatrixStack.
    std::vector<float> stackBuffer = std::vector<float>(LW_KX_MATRIX_STACK_ENTRIES * 16);
    kxMatrixStack stack{};
};

// An instance moved along x only; what is not set here keeps the defaults of LwkKXInstance. A
// motion or start of -1 asks for a random one.
LwkKXInstance At(float x, int32_t motion = 0, float start = 0.0f, float speed = 1.0f) {
    LwkKXInstance i;
    i.translation[0] = x;
    i.motionIndex = motion;
    i.startFrame = start;
    i.speed = speed;
    return i;
}

TEST_F(KXObjectTest, NeedsItsBlockAndEveryEssence) {
    struct Case {
        const char* what;
        std::set<uint32_t> skip;
        bool block;
    } cases[] = {
        {"complete", {}, true},          {"no block", {}, false},          {"no model", {200}, true},
        {"no texture", {300}, true},     {"no material", {101}, true},     {"no motion", {400}, true},
        {"no morph motion", {401}, true}, {"no material motion", {402}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Spec s;
        s.skip = c.skip;
        s.block = c.block;
        SglKXObject* o = Make(s);
        // Each case but the first leaves out exactly one thing, and any one of them is enough to
        // fail the node.
        const bool failed = !c.skip.empty() || !c.block;
        EXPECT_EQ(o->IsFailed(), failed);
        float out[16];
        // Filled with a value that neither an identity nor the parent matrix contains, so an
        // output left unwritten would be noticed.
        std::fill(out, out + 16, 7.0f);
        const float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        const int byIndex = o->GetCoordinateByIndex(parent, out, 1);
        if (failed) {
            // A failed object answers 0 but still writes the identity, so a caller that ignores
            // the result gets a usable matrix. The second call shows that a null parent is
            // accepted here too.
            EXPECT_EQ(byIndex, 0);
            EXPECT_EQ(out[0], 1.0f);
            EXPECT_EQ(out[12], 0.0f);
            EXPECT_EQ(o->GetCoordinateByKey(nullptr, out, "node"), 0);
            EXPECT_EQ(out[5], 1.0f);
        } else {
            EXPECT_EQ(byIndex, 1);
            // The parent's translation of 5 in x, held in element 12, comes through to the node's
            // matrix.
            EXPECT_FLOAT_EQ(out[12], 5.0f);
        }
        EXPECT_STREQ(o->GetDisplayName(), "KX Object");
        EXPECT_EQ(o->CanDelete(), 1);
        EXPECT_EQ(o->GetIndexedValue(0), -1);
        delete o;
    }
}

TEST_F(KXObjectTest, TexturesFromAPackOrByExactName) {
    struct Case {
        int textures;
        // True when the object makes a texture list of its own, which happens for textures matched
        // by name and not for a pack.
        bool failed;
        bool privateList;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("textures " + std::to_string(c.textures));
        Spec s;
        s.textures = c.textures;
        SglKXObject* o = Make(s);
        EXPECT_EQ(o->IsFailed(), c.failed);
        if (!c.failed) {
            EXPECT_EQ(o->GetPrivateTextures() != nullptr, c.privateList);
        }
        if (c.privateList) {
            auto* t = static_cast<EscTexture*>(o->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
            // List 1 belongs to the second entry, where Write put the texture with the model's
            // image name. The private list must hold that same texture, not the first entry's.
            EXPECT_EQ(o->GetPrivateTextures()->GetTexture(0), t->GetTextureList(1)->GetTexture(0))
                << "the entry named as the model's texture";
            EXPECT_STREQ(o->GetPrivateTextures()->GetName(0), lwktest::kQuadImage);
            EXPECT_EQ(t->GetEntryOffsetCount(), 1);
        }
        delete o;
    }
}

TEST_F(KXObjectTest, InstanceModesChooseWhatIsDrawn) {
    Spec alone;
    SglKXObject* o = Make(alone);
    ASSERT_FALSE(o->IsFailed());
    // The draws of a single model are measured, not assumed, so the expected counts below hold
    // however many draws the model takes.
    const size_t model = DrawsOf(o);
    ASSERT_GT(model, 0u);
    delete o;
    struct Case {
        int32_t mode;
        size_t draws;
    } cases[] = {{0, model}, {1, 4 * model}, {2, 3 * model}, {5, model}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Spec s;
        s.head.instanceMode = c.mode;
        s.instances = {At(-1.0f), At(0.0f), At(1.0f)};
        o = Make(s);
        ASSERT_FALSE(o->IsFailed());
        EXPECT_EQ(DrawsOf(o), c.draws);
        // In the modes without copies the multi object is still there, but it takes none of the
        // three records.
        EXPECT_EQ(o->GetMultiObject()->GetCount(), c.mode == 1 || c.mode == 2 ? 3u : 0u);
        delete o;
    }
}

TEST_F(KXObjectTest, RandomMotionsAreChosenOnceAndNeverWrittenBack) {
    Spec s;
    s.head.instanceMode = 2;
    s.motions = 3;
    for (int i = 0; i < 8; ++i) {
        s.instances.push_back(At(float(i), -1));
    }
    // Eight picks from three motions could come out the same for both objects by chance. The fixed
    // seed makes the outcome below the same in every run.
    LwkSeedRandom(1);
    SglKXObject* first = Make(s);
    ASSERT_FALSE(first->IsFailed());
    // Shares the first object's loaded records. Had the first written its picks back, this one
    // would find them in place of -1 and end up with the same list.
    SglKXObject* second = Again();
    std::vector<int32_t> a, b;
    for (uint32_t i = 0; i < 8; ++i) {
        a.push_back(first->GetMultiObject()->GetRecords()[i].motionIndex);
        b.push_back(second->GetMultiObject()->GetRecords()[i].motionIndex);
        EXPECT_GE(a.back(), 0);
        EXPECT_LE(a.back(), 2);
        EXPECT_EQ(LoadedMotionIndex(int(i)), -1) << "the loaded record keeps -1";
    }
    EXPECT_NE(a, b) << "two objects over the same data choose apart";
    // The pick belongs to set-up: updates advance the frames but must not choose again.
    for (int f = 0; f < 5; ++f) {
        first->Update(nullptr);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(first->GetMultiObject()->GetRecords()[i].motionIndex, a[i]) << "kept";
    }
    delete second;
    delete first;
}

TEST_F(KXObjectTest, StartFramesSpeedsAndWrapping) {
    Spec s;
    s.head.instanceMode = 2;
    s.motions = 1;
    // The end frame of the written motion.
    SglKXObject* probe = Make(s);
    ASSERT_FALSE(probe->IsFailed());
    // Taken from the loaded motion, because the random range and the wrapping case are both stated
    // relative to it.
    const float end = static_cast<EscMotion*>(probe->FindEssence(ESC_MOTION_TYPE_ID, 0))->GetCurrentEndFrame();
    delete probe;
    ASSERT_GT(end, 1.0f);
    // An update adds the speed to the frame. With an end of 10, the wrapping case goes from 9.75
    // to 10.25 and comes back as 0.25. Only a start of -1 means random, other negative starts
    // become 0. An instance whose motion index fits no motion stays at frame 0, although its start
    // is 3 and its speed 1.
    struct Case {
        const char* what;
        LwkKXInstance instance;
        float atSetup;   // -1: random below the end frame
        float afterOne;  // after one update of step 1; -1: not checked
    } cases[] = {
        {"start -1 is random", At(0, 0, -1.0f, 0.0f), -1.0f, -1.0f},
        {"start -5 is 0", At(0, 0, -5.0f, 0.0f), 0.0f, 0.0f},
        {"speed 0.5", At(0, 0, 2.0f, 0.5f), 2.0f, 2.5f},
        {"wraps once past the end", At(0, 0, end - 0.25f, 0.5f), end - 0.25f, 0.25f},
        {"no motion of that index", At(0, 4, 3.0f, 1.0f), 0.0f, 0.0f},
        {"index below -1", At(0, -2, 3.0f, 1.0f), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.instances = {c.instance};
        SglKXObject* o = Make(s);
        ASSERT_FALSE(o->IsFailed());
        const float f0 = o->GetMultiObject()->GetFrame(0);
        if (c.atSetup < 0.0f) {
            EXPECT_GE(f0, 0.0f);
            // The end frame itself is excluded from the random range.
            EXPECT_LT(f0, end);
        } else {
            EXPECT_FLOAT_EQ(f0, c.atSetup);
        }
        o->Update(nullptr);
        if (c.afterOne >= 0.0f) {
            EXPECT_NEAR(o->GetMultiObject()->GetFrame(0), c.afterOne, 1e-5f);
        }
        delete o;
    }
}

TEST_F(KXObjectTest, InstanceRotationsAndPlacement) {
    // A full turn is 65536 units, so 90 degrees give 90 / 360 * 65536 = 16384. Angles beyond one
    // turn lose their whole turns: 450 becomes 90 and 720 becomes 0. Exactly 360 is not reduced
    // and gives 65536, and the sign of a negative angle is kept.
    EXPECT_EQ(kxMultiAngle(450.0f), kxMultiAngle(90.0f));
    EXPECT_EQ(kxMultiAngle(90.0f), 16384);
    EXPECT_EQ(kxMultiAngle(-90.0f), -16384);
    EXPECT_EQ(kxMultiAngle(720.0f), 0);
    EXPECT_EQ(kxMultiAngle(360.0f), 65536);
    // Instance matrices: a 450-degree instance lies as a 90-degree one; translations show.
    Spec s;
    s.head.instanceMode = 2;
    s.head.viewMode = 1; // without the camera's view
    LwkKXInstance a = At(2.0f), b = At(2.0f), c = At(0.0f);
    // The first two instances differ only by a full turn and must end up with equal matrices. The
    // third has no rotation but sets the order flag, for the parent check further down.
    a.rotation[2] = 450.0f;
    b.rotation[2] = 90.0f;
    c.translation[1] = 3.0f;
    c.order = 1;
    s.instances = {a, b, c};
    SglKXObject* o = Make(s);
    ASSERT_FALSE(o->IsFailed());
    o->Update(nullptr);
    kxMultiObject* m = o->GetMultiObject();
    m->BuildDrawMatrices(nullptr, nullptr);
    ASSERT_GT(m->GetMatrixCount(), 0);
    // Sixteen floats for each of the matrices one instance has.
    const int32_t n = m->GetMatrixCount() * 16;
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(m->GetDrawMatrices(0)[k], m->GetDrawMatrices(1)[k], 1e-5f) << k;
    }
    EXPECT_NEAR(m->GetDrawMatrices(0)[12], 2.0f, 1e-5f);
    // Element 1 is the y part of the turned x axis, which a quarter turn about z makes 1.
    EXPECT_NEAR(m->GetDrawMatrices(0)[1], 1.0f, 1e-4f) << "x turned onto y";
    EXPECT_NEAR(m->GetDrawMatrices(2)[13], 3.0f, 1e-5f);
    // Under a parent moved by 10 in x: with the order flag the instance is placed in the
    // parent's space, without it the parent acts first and the instance's turn carries it.
    const float parent[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    m->BuildDrawMatrices(nullptr, parent);
    // The third instance has the order flag: its own 3 in y is added to the parent's 10 in x,
    // giving (10, 3).
    EXPECT_NEAR(m->GetDrawMatrices(2)[12], 10.0f, 1e-5f);
    EXPECT_NEAR(m->GetDrawMatrices(2)[13], 3.0f, 1e-5f);
    // The first instance lacks the flag: its quarter turn carries the parent's (10, 0) to (0, 10),
    // then its own translation of 2 in x is added, giving (2, 10).
    EXPECT_NEAR(m->GetDrawMatrices(0)[12], 2.0f, 1e-4f);
    EXPECT_NEAR(m->GetDrawMatrices(0)[13], 10.0f, 1e-4f);
    delete o;
}

TEST_F(KXObjectTest, BadInstanceArraysFail) {
    Spec s;
    s.head.instanceMode = 1;
    s.head.instanceCount = -1;
    SglKXObject* o = Make(s);
    EXPECT_TRUE(o->IsFailed()) << "negative count";
    delete o;
    s.head.instanceCount = 0;
    s.instances = {At(0.0f)};
    s.forceCount = true;
    s.count = 1000; // past the records the block holds
    o = Make(s);
    EXPECT_TRUE(o->IsFailed());
    delete o;
    // The same overwriting of the count, now with the true number, builds. So it was the 1000 that
    // failed above, not the overwriting.
    s.count = 1;
    o = Make(s);
    EXPECT_FALSE(o->IsFailed()) << "the records the block holds";
    delete o;
}

} // namespace

namespace {

// A model node with three placed instances written with the shared node builder: it builds,
// updates and draws the model and its copies. With LWK_SPANGLE_TREE_FUZZ_SEED_DIR set the file is
// written there as "model_instances", the spangle-tree fuzzer's seed of the type.
TEST_F(KXObjectTest, SharedBuilderMakesAWorkingNodeAndASeed) {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "model_instances");
    const std::vector<unsigned char> model = lwktest::QuadModelFile();
    const uint32_t modelResource = w.AddEmbeddedResource(model.data(), model.size(), "model/quad.kx", "quad.kx");
    const uint32_t image = LwkAddSolidTexture(w, 4, 0xFFFF0000u, lwktest::kQuadImage);
    const std::vector<unsigned char> motion = lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_X, 0.0f, 1.0f);
    const uint32_t motionResource = w.AddEmbeddedResource(motion.data(), motion.size(), "m.mot", "m.mot");
    SglKXObjectData head = LwkDefaultKXObjectData();
    head.instanceMode = 1;
    // The three instances take different paths through set-up: a random motion and start, a fixed
    // start of 2 at half speed, and plain defaults.
    LwkAddKXObjectNode(w, top, 1, modelResource, image, int32_t(motionResource),
                       LwkBuildKXObjectBlock(head, {At(-2.0f, -1, -1.0f), At(0.0f, 0, 2.0f, 0.5f), At(2.0f)}));
    Load(w);
    // The file was written by hand, not from a Spec, so the object is built over what Load has
    // just read.
    SglKXObject* o = Again();
    ASSERT_FALSE(o->IsFailed());
    EXPECT_EQ(o->GetMultiObject()->GetCount(), 3u);
    EXPECT_GT(DrawsOf(o), 0u);
    delete o;
    // Without the variable the test ends here and writes nothing. The folder must already exist,
    // or opening the file fails the test.
    if (const char* folder = std::getenv("LWK_SPANGLE_TREE_FUZZ_SEED_DIR")) {
        FILE* out = std::fopen((std::string(folder) + "/model_instances").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
}

} // namespace

namespace {

// Depth tuning: inert without a keyboard or without the node's debug bit; with both, each press
// of an arrow key moves the projection bias (up, down) or scale (right, left) by 0.0001.
TEST_F(KXObjectTest, DepthTuningFollowsTheArrowKeysInDebugDisplay) {
    Spec s;
    SglKXObject* o = Make(s);
    ASSERT_FALSE(o->IsFailed());
    const float bias = o->GetObjectWrapper()->GetProjectionBias();
    const float scale = o->GetObjectWrapper()->GetProjectionScale();
    // Input has not been created yet, so this draw runs without a keyboard and must leave the bias
    // alone.
    o->Draw(nullptr, nullptr, nullptr);
    EXPECT_EQ(o->GetObjectWrapper()->GetProjectionBias(), bias) << "no keyboard";
    delete o;
    ASSERT_EQ(LwkCreateInput(nullptr), 1);
    std::vector<uint8_t> row(LWK_KEY_COUNT, 0);
    // A press needs two updates, first with all keys up and then with the one key down, because
    // the tuning reacts to the change and not to the held state. Without the first, a key still
    // down from the last press would not count as new.
    const auto press = [&](int32_t key) {
        std::fill(row.begin(), row.end(), 0);
        LwkGetKeyboard()->UpdateFrom(row.data());
        row[size_t(key)] = 0x80;
        LwkGetKeyboard()->UpdateFrom(row.data());
    };
    for (uint32_t flags : {0u, 0x80000000u}) { // the debug bit
        SCOPED_TRACE(flags != 0 ? "debug bit" : "no debug bit");
        s.flags = flags;
        o = Make(s);
        ASSERT_FALSE(o->IsFailed());
        // Zero without the debug bit, so the same checks show for that case that nothing moves.
        const float step = flags != 0 ? 0.0001f : 0.0f;
        press(LWK_KEY_UP);
        // The keys are read in Draw; no Update is needed for the tuning to act.
        o->Draw(nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(o->GetObjectWrapper()->GetProjectionBias(), bias + step);
        LwkGetKeyboard()->UpdateFrom(row.data()); // held into the next frame: no second step
        o->Draw(nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(o->GetObjectWrapper()->GetProjectionBias(), bias + step);
        press(LWK_KEY_RIGHT);
        o->Draw(nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(o->GetObjectWrapper()->GetProjectionScale(), scale + step);
        press(LWK_KEY_DOWN);
        o->Draw(nullptr, nullptr, nullptr);
        // One step up and one step down cancel out, which brings the bias back to where it began.
        EXPECT_FLOAT_EQ(o->GetObjectWrapper()->GetProjectionBias(), bias);
        delete o;
    }
    LwkDestroyInput();
}

// The text of the debug font's draws, one line per draw, from each character quad's cell (16
// columns of one-byte codes from 0x20) and its row from the top of the quad (cells of 16 x 16).
struct PrintedLine {
    // In character cells, counted from 0. Both stay -1 for a draw with fewer than the six vertices
    // of one character.
    int32_t column, row;
    std::string text;
};
std::vector<PrintedLine> PrintedLines(const std::vector<kdtest::Draw>& draws) {
    std::vector<PrintedLine> lines;
    for (const kdtest::Draw& d : draws) {
        PrintedLine line{-1, -1, {}};
        // Each character takes six vertices, and an incomplete group at the end is left out.
        for (uint32_t q = 0; q + 5 < d.vertices; q += 6) {
            if (q == 0) {
                // The first character gives the place of the whole line. An x of 160 is column 10,
                // and a y of 161 is row 10 once the offset of 1 is taken off.
                line.column = int32_t(std::lround(d.Word(0, 0) / 16.0f));
                line.row = int32_t(std::lround((d.Word(0, 1) - 1.0f) / 16.0f));
            }
            // Turns the texture coordinates of the first vertex back into a character code. For D,
            // 0x44, the cell is 0x44 - 0x20 = 0x24, so row 2 and column 4, which means u = 4 / 16
            // and v = 2 / 15.
            const long column = std::lround(d.Word(q, 4) * 16.0f);
            const long row = std::lround(d.Word(q, 5) * 15.0f);
            line.text.push_back(char(0x20 + row * 16 + column));
        }
        lines.push_back(line);
    }
    return lines;
}

// With the debug font up, depth tuning prints its offset and scale at rows 10 and 11 of column
// 10 in every drawn frame of debug display, and nothing without the debug bit.
TEST_F(KXObjectTest, DepthTuningPrintsItsTwoLines) {
    // The font, the debug font and the input are set up in this order and taken down in reverse at
    // the end of the test.
    ASSERT_EQ(env->GetFontServer()->AddFont(LwkCreateFontDDS, 0, nullptr), 1);
    ASSERT_EQ(LwkInitDebugFont(), 1);
    ASSERT_EQ(LwkCreateInput(nullptr), 1);
    std::vector<uint8_t> row(LWK_KEY_COUNT, 0);
    for (uint32_t flags : {0u, 0x80000000u}) {
        SCOPED_TRACE(flags != 0 ? "debug bit" : "no debug bit");
        Spec s;
        s.flags = flags;
        SglKXObject* o = Make(s);
        ASSERT_FALSE(o->IsFailed());
        // Starts from a scale of 1 and a bias of 0, so that the printed numbers are known exactly:
        // one press of the up key makes the offset 0.000100.
        o->GetObjectWrapper()->SetProjection(1.0f, 0.0f);
        std::fill(row.begin(), row.end(), 0);
        LwkGetKeyboard()->UpdateFrom(row.data());
        row[size_t(LWK_KEY_UP)] = 0x80;
        LwkGetKeyboard()->UpdateFrom(row.data());
        // Only what the next Draw adds is read. The model's own indexed draws do not show up in
        // this list, so it is expected to be empty without the debug bit.
        capture->draws.clear();
        o->Draw(nullptr, nullptr, nullptr);
        const std::vector<PrintedLine> lines = PrintedLines(capture->draws);
        if (flags == 0) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].text, "DEPTH_OFFSET(D<->U):0.000100");
            EXPECT_EQ(lines[0].column, 10);
            EXPECT_EQ(lines[0].row, 10);
            EXPECT_EQ(lines[1].text, "DEPTH_SCALE (L<->R):1.000000");
            EXPECT_EQ(lines[1].column, 10);
            EXPECT_EQ(lines[1].row, 11);
        }
        delete o;
    }
    LwkDestroyInput();
    LwkExitDebugFont();
    env->GetFontServer()->RemoveFont(0, nullptr);
}

} // namespace
