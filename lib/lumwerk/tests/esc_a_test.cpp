// Matrix, vertex, model, motion, camera, sound, material, texture and chunk essences made from
// written spangle data through the standard registration, and the type table.
#include "common/esc_camera.h"
#include "common/esc_chunk.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_model.h"
#include "common/esc_motion.h"
#include "common/esc_sound.h"
#include "common/esc_texture.h"
#include "common/esc_types.h"
#include "common/esc_vertex.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_texture_state.h"
#include "kx/kx_file.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_motion.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_g20/lw_motion.h"

#include "lwk_sgl_testing.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Create hands out a raw pointer that the test owns. Deletion goes through the base class, so
// LwkEssence needs a virtual destructor for the derived parts to be released.
struct EssenceDeleter {
    void operator()(LwkEssence* essence) const { delete essence; }
};
using EssencePtr = std::unique_ptr<LwkEssence, EssenceDeleter>;

// The cast is unchecked: T has to be the class made for the type id in the spec. The pointer is
// only borrowed and ends with the EssencePtr.
template <typename T> T* As(const EssencePtr& essence) {
    return static_cast<T*>(essence.get());
}

// One essence of one node, with the entries and block it is given.
struct EssenceSpec {
    // The number under which the type is registered with the dispatcher; it decides which class
    // Create makes.
    uint32_t typeId;
    // When empty, the essence is written without any parameter block, which several tests use to
    // reach the missing-block case.
    std::vector<uint8_t> params;
    std::vector<uint32_t> entries; // resource indices; resource id = index + 10
};

// Heaps, an environment and a registry filled by the standard registration.
class EscTest : public ::testing::Test {
protected:
    // The order matters: the environment is made current before the dispatcher is created, and the
    // dispatcher must exist before the standard types can be registered with it.
    void SetUp() override {
        env = new LwkEnv(8, 0);
        LwkSetEnv(env);
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
    }
    void TearDown() override {
        // Undoes SetUp backwards, with the loaded data going first. Essences held by a test body
        // are locals and are already deleted when this runs.
        data.reset();
        LwkEscDispatcherDestroy();
        LwkSetEnv(nullptr);
        delete env;
    }

    // A file whose node 1 holds the essences and whose resources are embedded `resources`.
    static std::vector<uint8_t> File(const std::vector<EssenceSpec>& specs,
                                     const std::vector<std::vector<uint8_t>>& resources = {}) {
        LwkSglWriter w;
        const uint32_t root = w.AddNode(2, 0, "root");
        // Has to be the second node added, because Ref looks up its essences through GetNode(1).
        const uint32_t node = w.AddNode(2000, 1, "node");
        w.AddChild(root, node);
        for (const EssenceSpec& spec : specs) {
            // Essences are added in the order of the specs, and that order is the n that Ref and
            // Make count by.
            const int32_t essence = w.AddEssence(
                node, spec.typeId, spec.params.empty() ? nullptr : spec.params.data(), spec.params.size());
            for (uint32_t entry : spec.entries) {
                // The id is derived from the index, so entry 1 refers to resource 1 under id 11.
                w.AddEntry(essence, entry, int32_t(entry) + 10);
            }
        }
        for (size_t i = 0; i < resources.size(); ++i) {
            const std::string name = "res" + std::to_string(i) + ".bin";
            // An empty byte vector stands for a resource that is only named, not contained in the
            // file. Resource 1, for example, gets the name res1.bin and the path data/res1.bin
            // either way.
            if (resources[i].empty()) {
                w.AddExternalResource(("data/" + name).c_str(), name.c_str());
            } else {
                w.AddEmbeddedResource(resources[i].data(), resources[i].size(), ("data/" + name).c_str(),
                                      name.c_str());
            }
        }
        return w.Finish();
    }

    // Loads `bytes` (kept alive by the fixture).
    LwkSglDataControl& Load(std::vector<uint8_t> bytes) {
        // The data control works on the fixture's byte vector without owning it, so it has to go
        // before that vector is replaced. Blocks and resources that an earlier essence points to
        // may lie in the old bytes: read what is needed from it before loading another file.
        data.reset(); // before its bytes go
        file = std::move(bytes);
        data.reset(new LwkSglDataControl(file.data(), nullptr, file.size()));
        // An EXPECT and not an ASSERT, since an ASSERT returns without a value and cannot be used
        // in a function that answers one.
        EXPECT_FALSE(data->IsFailed());
        return *data;
    }

    // The n-th essence reference of node 1.
    const LwkEssenceRef* Ref(int n = 0) const {
        // Walks the linked list from its head, counting from 0. An index past the end, or a node
        // without essences, gives null.
        const LwkEssenceRef* ref = data->GetNode(1)->essences.get();
        for (int i = 0; i < n && ref != nullptr; ++i) {
            ref = ref->next.get();
        }
        return ref;
    }

    // Makes the essence from whatever file was loaded last; with one file loaded, it can be called
    // for each of its essences in turn.
    EssencePtr Make(int n = 0) {
        return EssencePtr(LwkGetEscDispatcher()->Create(nullptr, data.get(), Ref(n)));
    }

    // Loads a file of the one essence and makes it.
    EssencePtr MakeOne(const EssenceSpec& spec, const std::vector<std::vector<uint8_t>>& resources = {}) {
        // Replaces the loaded file, so a test that needs several essences alive on the same data
        // uses Load and Make instead.
        Load(File({spec}, resources));
        return Make();
    }

    // Declared first among the members, so the heaps exist before SetUp runs and are destroyed
    // after the data and its bytes.
    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    std::vector<uint8_t> file;
    struct DataDeleter {
        void operator()(LwkSglDataControl* d) const { delete d; }
    };
    // Declared after the bytes it reads, so it is also destroyed before them should TearDown not
    // have reset it.
    std::unique_ptr<LwkSglDataControl, DataDeleter> data;
};

std::vector<uint8_t> Bytes(const std::vector<unsigned char>& v) {
    return std::vector<uint8_t>(v.begin(), v.end());
}

// Builds a repeating motion from frame 0 to `end`, the value the tests read back as the end frame.
// Material motions need their own writer; the other kinds share one and differ only in the tag
// they are built with.
std::vector<uint8_t> MotionImage(uint32_t tag, float end) {
    if (tag == KX_TAG_NZMA) {
        return Bytes(kxMaterialMotionWriter(KX_MOTION_REPEAT, 0.0f, end).BuildFile());
    }
    return Bytes(kxMotionWriter(KX_MOTION_REPEAT, 0.0f, end).BuildFile(tag));
}

// Takes the position first for short test data, while the structure starts with the texture
// coordinates and the colour. The default colour is black with full alpha.
EscVertexData V(float x, float y, float z, uint32_t color = 0xFF000000u, float u = 0.0f, float v = 0.0f) {
    return EscVertexData{u, v, color, x, y, z};
}

// ---- type table --------------------------------------------------------------------------------

TEST_F(EscTest, StandardRegistrationFilesTheTypesInTableOrderAndEachMakesItsOwnType) {
    // Written out separately from the registration's own table, so a type that is added, dropped
    // or moved there has to be changed here as well.
    const uint32_t order[] = {100,  101,  102,  200,  300,  500,  400,  401,  402,  600, 1001, 700,
                              800,  801,  900,  1003, 1004, 1005, 1006, 1007, 110,  111, 1008, 1009,
                              1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020};
    size_t count = 0;
    const LwkEssenceTypeRow* rows = LwkStandardEssenceTypes(&count);
    // Must stop the test on a mismatch, because the loop below indexes the expected ids with the
    // table's count.
    ASSERT_EQ(count, sizeof(order) / sizeof(order[0]));
    std::vector<EssenceSpec> specs;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].typeId(), order[i]) << "row " << i;
        EXPECT_TRUE(LwkGetEscDispatcher()->IsRegistered(order[i])) << order[i];
        specs.push_back({order[i], {}, {}});
    }
    // Two gaps inside the numbering and two numbers outside it, to show that lookups do not accept
    // a neighbouring id.
    for (uint32_t unused : {1002u, 1010u, 0u, 103u}) {
        EXPECT_FALSE(LwkGetEscDispatcher()->IsRegistered(unused)) << unused;
    }
    // Every type, made from a reference without block or entries, is its own class.
    Load(File(specs));
    // Being made is all that is asked for here. Types that need a block or entries may be failed,
    // yet they must still report their own type id and tag.
    for (size_t i = 0; i < count; ++i) {
        EssencePtr essence = Make(int(i));
        ASSERT_NE(essence, nullptr) << order[i];
        EXPECT_EQ(essence->GetTypeId(), order[i]);
        // A route takes its own tag only with a block; without one it keeps the cut list's.
        const uint32_t tag = order[i] == 801 ? LWK_TAG('E', 'S', 'C', 'R') : rows[i].tag;
        EXPECT_EQ(essence->GetTag(), tag) << order[i];
        EXPECT_EQ(essence->Hook(), 0) << order[i];
    }
}

// ---- matrix and vertex ---------------------------------------------------------------------------

TEST_F(EscTest, MatrixStartsAsIdentityAndTakesACopy) {
    // The four bytes given as a block have no influence: the matrix is the identity all the same,
    // and the essence is not failed.
    EssencePtr essence = MakeOne({100, {1, 2, 3, 4}, {}});
    auto* matrix = As<EscMatrix>(essence);
    ASSERT_FALSE(matrix->IsFailed());
    // In a flat array of 16 the diagonal lies at 0, 5, 10 and 15, the indexes divisible by 5.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(matrix->GetMatrix()[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
    float source[16];
    for (int i = 0; i < 16; ++i) {
        source[i] = float(i) + 0.5f;
    }
    matrix->SetMatrix(source);
    source[3] = -7.0f; // a copy, not the caller's array
    EXPECT_EQ(matrix->GetMatrix()[3], 3.5f);
    EXPECT_EQ(matrix->GetMatrix()[15], 15.5f);
}

TEST_F(EscTest, VertexBoundsFollowEveryAxisAndPositionChanges) {
    struct Case {
        std::vector<EscVertexData> vertices;
        // The 0 between the two corners fills a field that the test does not compare.
        EscVertexBounds bounds;
    } cases[] = {
        {{V(2, 0, 0), V(-1, 0, 0), V(5, 0, 0)}, {{-1, 0, 0}, 0, {5, 0, 0}}},
        // The first vertex sets both corners, later ones only widen them.
        {{V(1, 2, 3)}, {{1, 2, 3}, 0, {1, 2, 3}}},
        {{V(0, 4, -2), V(3, -4, 8), V(-6, 1, 0)}, {{-6, -4, -2}, 0, {3, 4, 8}}},
    };
    for (const Case& c : cases) {
        // The bounds are computed from the block at construction. In the third case x runs over 0,
        // 3 and -6, giving -6 to 3, and no single vertex supplies a whole corner.
        EssencePtr essence = MakeOne({102, LwkBuildVertexBlock(c.vertices), {}});
        auto* vertex = As<EscVertex>(essence);
        ASSERT_FALSE(vertex->IsFailed());
        EXPECT_EQ(vertex->GetVertexCount(), int32_t(c.vertices.size()));
        const EscVertexBounds* b = vertex->GetBounds();
        ASSERT_NE(b, nullptr);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(b->min[axis], c.bounds.min[axis]) << axis;
            EXPECT_EQ(b->max[axis], c.bounds.max[axis]) << axis;
        }
    }
    EssencePtr essence = MakeOne({102, LwkBuildVertexBlock({V(0, 0, 0), V(1, 1, 1)}), {}});
    auto* vertex = As<EscVertex>(essence);
    vertex->SetVertexPosition(1, 9, -3, 0.5f);
    vertex->SetVertexPosition(2, 100, 100, 100); // past the count: ignored
    vertex->SetVertexPosition(-1, 100, 100, 100);
    EXPECT_EQ(vertex->GetVertex(1)->x, 9.0f);
    EXPECT_EQ(vertex->GetVertex(2), nullptr);
    EXPECT_EQ(vertex->GetVertex(-1), nullptr);
    EXPECT_EQ(vertex->GetBounds()->max[0], 9.0f);
    EXPECT_EQ(vertex->GetBounds()->min[1], -3.0f);
    // Moving a vertex only widens the bounds. The moved vertex had z = 1 and now has 0.5, yet the
    // maximum stays 1; x = 9 and y = -3 lie outside the old box and extend it.
    EXPECT_EQ(vertex->GetBounds()->max[2], 1.0f);
}

TEST_F(EscTest, VertexColourAndUVChangesStartFromTheBlockAndLeaveItUnchanged) {
    EssencePtr essence =
        MakeOne({102,
                 LwkBuildVertexBlock({V(0, 0, 0, 0x80102030u, 0.25f, 0.5f), V(1, 0, 0, 0xFF000000u, 1, 1)}),
                 {}});
    auto* vertex = As<EscVertex>(essence);
    ASSERT_FALSE(vertex->IsFailed());
    // A copy of the whole file taken before any change. The last check compares it to the loaded
    // bytes, so a write into the block itself would show up.
    const std::vector<uint8_t> before = file;
    vertex->OffsetUV(0.5f, 0.5f);
    vertex->OffsetUV(0.25f, -0.5f); // from the block's values, not the last ones
    // The block holds u 0.25 and v 0.5, so the second call gives 0.5 and 0. Had the offsets added
    // up, u would be 1.0 and v 0.5.
    EXPECT_EQ(vertex->GetVertex(0)->u, 0.5f);
    EXPECT_EQ(vertex->GetVertex(0)->v, 0.0f);
    EXPECT_EQ(vertex->GetVertex(1)->u, 1.25f);
    vertex->BlendColours(0x00FFFFFFu, 5); // mode 5 keeps the block colour
    EXPECT_EQ(vertex->GetVertex(0)->color, 0x80102030u);
    // Changes the colours by another mode first, so the next call shows whether blending starts
    // from the block or from the last result. It takes alpha 0x40 from the argument and 0x102030
    // from the block.
    vertex->BlendColours(0x11223344u, 0);
    vertex->BlendColours(0x40000000u, 6); // alpha of the colour with the block's channels
    EXPECT_EQ(vertex->GetVertex(0)->color, 0x40102030u);
    EXPECT_EQ(vertex->GetVertex(1)->color, 0x40000000u);
    EXPECT_EQ(file, before);
}

// ---- models, motions, cameras, sounds -------------------------------------------------------------

// Models and motions over stand-in objects: the registry's loaders are replaced so that any data
// loads as a counted object.
class EscEntryTest : public EscTest {
protected:
    void SetUp() override {
        // The base fixture has to run first: it creates the dispatcher and files the standard type
        // 200, which the next call then replaces.
        EscTest::SetUp();
        ASSERT_TRUE(LwkRegisterEssence(EscModel::Create, sgltest::TypeId<200>, sgltest::CountingLoad,
                                       sgltest::CountingRelease));
    }
};

TEST_F(EscEntryTest, ModelLookUpsFallBackToEntryZero) {
    // Two tiny resources whose text identifies them, so a lookup can be checked by what it returns
    // instead of by address.
    EssencePtr essence = MakeOne({200, {}, {0, 1}}, {{'m', '0'}, {'m', '1'}});
    auto* model = As<EscModel>(essence);
    ASSERT_FALSE(model->IsFailed());
    auto text = [](LwModelG20Base* m) { return sgltest::TextOf(m); };
    EXPECT_EQ(model->GetModelCount(), 2u);
    EXPECT_EQ(model->GetCurrentModel(), 0u);
    EXPECT_EQ(text(model->GetModel(1)), "m1");
    EXPECT_EQ(text(model->GetModel(5)), "m0");
    EXPECT_EQ(text(model->GetModel(-1)), "m0");
    // Makes entry 1 current to tell the two fallbacks apart: -1 follows the current entry and now
    // gives m1, while an index past the count still gives m0.
    model->SetCurrent(1, 0);
    EXPECT_EQ(text(model->GetModel(-1)), "m1");
    EXPECT_EQ(text(model->GetModel(2)), "m0");
    EXPECT_EQ(model->GetModelSpare(), 0);
}

TEST_F(EscTest, MotionSelectionKeepsThePreviousEntryAndTheValue) {
    // The two motions differ in their end frames, 30 and 50, so these frames show which motion is
    // current and which is the previous one.
    EssencePtr essence =
        MakeOne({400, {}, {0, 1}}, {MotionImage(KX_TAG_NZMO, 30), MotionImage(KX_TAG_NZMO, 50)});
    auto* motion = As<EscMotion>(essence);
    ASSERT_FALSE(motion->IsFailed());
    ASSERT_NE(motion->GetMotion(0), nullptr);
    ASSERT_NE(motion->GetMotion(1), nullptr);
    EXPECT_EQ(motion->GetMotion(-1), motion->GetMotion(0));
    EXPECT_EQ(motion->GetMotion(2), nullptr); // not entry 0, unlike models
    EXPECT_EQ(motion->GetMotion(5), nullptr);
    EXPECT_EQ(motion->GetMotionCount(), 2u);
    EXPECT_EQ(motion->GetSelectionValue(), -1);
    EXPECT_EQ(motion->GetCurrentEndFrame(), 30.0f);

    // The index and the value are handled separately: index 7 is refused and the selection stays
    // at 0, but the value 12 is stored.
    motion->SelectMotion(7, 12); // past the count: only the value changes
    EXPECT_EQ(motion->GetCurrentMotionIndex(), 0u);
    EXPECT_EQ(motion->GetSelectionValue(), 12);

    // The entry selected until now, 0, becomes the previous one, which is how both end frames can
    // be asked for afterwards.
    motion->SelectMotion(1, 3);
    EXPECT_EQ(motion->GetCurrentMotionIndex(), 1u);
    EXPECT_EQ(motion->GetCurrentMotion(), motion->GetMotion(1));
    EXPECT_EQ(motion->GetPreviousMotion(), motion->GetMotion(0));
    EXPECT_EQ(motion->GetCurrentEndFrame(), 50.0f);
    EXPECT_EQ(motion->GetPreviousEndFrame(), 30.0f);

    // The second argument is dropped: the value reads -1 and not 99. Selection works as before, so
    // entry 1 is now the previous one.
    EXPECT_EQ(motion->SetCurrent(0, 99), 2u); // SelectMotion (index, -1)
    EXPECT_EQ(motion->GetCurrentMotionIndex(), 0u);
    EXPECT_EQ(motion->GetPreviousIndex(), 1);
    EXPECT_EQ(motion->GetSelectionValue(), -1);

    motion->SetFrame(12.5f);
    EXPECT_EQ(motion->GetFrame(), 12.5f);
}

TEST_F(EscTest, MotionKindsLoadTheirOwnChunksOnly) {
    struct Case {
        uint32_t typeId;
        uint32_t tag;
        // Whether a motion is expected at all. With a chunk of another kind the essence is still
        // made, but it has no motion and its end frame is 0.
        bool loads;
    } cases[] = {
        {400, KX_TAG_NZMO, true},  {401, KX_TAG_NZMM, true},  {402, KX_TAG_NZMA, true},
        {401, KX_TAG_NZMO, false}, {402, KX_TAG_NZMM, false}, {600, KX_TAG_NZMO, true},
    };
    for (const Case& c : cases) {
        EssencePtr essence = MakeOne({c.typeId, {}, {0}}, {MotionImage(c.tag, 20)});
        ASSERT_NE(essence, nullptr);
        // The camera is a class of its own, and the cast in As is unchecked, so it needs its own
        // branch. It accepts the same chunk tag as type 400.
        if (c.typeId == 600) {
            auto* camera = As<EscCamera>(essence);
            EXPECT_EQ(camera->GetCameraMotion() != nullptr, c.loads);
            EXPECT_EQ(camera->GetCurrentEndFrame(), c.loads ? 20.0f : 0.0f);
            continue;
        }
        auto* motion = As<EscMotion>(essence);
        EXPECT_EQ(motion->GetCurrentMotion() != nullptr, c.loads) << c.typeId;
        EXPECT_EQ(motion->GetCurrentEndFrame(), c.loads ? 20.0f : 0.0f) << c.typeId;
    }
}

TEST_F(EscTest, EntriesThatAreNotImagesLeaveMotionsAndCamerasEmpty) {
    // Eight bytes that do not form a motion image. The entry exists, but nothing is loaded from
    // it, and the end frame must answer 0 without a motion to ask.
    EssencePtr motion = MakeOne({400, {}, {0}}, {{'n', 'o', 't', 'k', 'x', 0, 0, 0}});
    EXPECT_EQ(As<EscMotion>(motion)->GetCurrentMotion(), nullptr);
    EXPECT_EQ(As<EscMotion>(motion)->GetPreviousEndFrame(), 0.0f);
    // A camera without entries is not failed, unlike a sound or a chunk in the same situation, and
    // it still stores the frame it is given.
    EssencePtr camera = MakeOne({600, {}, {}});
    ASSERT_FALSE(camera->IsFailed());
    EXPECT_EQ(As<EscCamera>(camera)->GetCameraMotion(), nullptr);
    EXPECT_EQ(As<EscCamera>(camera)->GetCurrentEndFrame(), 0.0f);
    As<EscCamera>(camera)->SetFrame(4.0f);
    EXPECT_EQ(As<EscCamera>(camera)->GetFrame(), 4.0f);
}

TEST_F(EscTest, SoundNeedsALoadedEntry) {
    struct Case {
        std::vector<uint32_t> entries;
        std::vector<std::vector<uint8_t>> resources;
        bool failed;
    } cases[] = {
        {{}, {}, true},                       // no entries
        {{0}, {{}}, true},                    // an external entry: no handle cell
        {{0}, {{'w', 'a', 'v', 'e'}}, false}, // a cell holding the silent handle -1
    };
    for (const Case& c : cases) {
        EssencePtr essence = MakeOne({500, {}, c.entries}, c.resources);
        ASSERT_NE(essence, nullptr);
        EXPECT_EQ(essence->IsFailed(), c.failed);
        // The handle reads -1 in all three cases, so it cannot tell a loaded entry from a missing
        // one; only the failed state does.
        EXPECT_EQ(As<EscSound>(essence)->GetSoundHandle(), -1);
    }
}

// ---- materials, textures, chunks ------------------------------------------------------------------

TEST_F(EscTest, MaterialColourSetAndChangedFlags) {
    EssencePtr essence = MakeOne({101, LwkBuildMaterialColorBlock(0x80112233u), {}});
    auto* material = As<EscMaterial>(essence);
    ASSERT_FALSE(material->IsFailed());
    EXPECT_EQ(material->GetColor(), 0x80112233u);
    // A colour read from the block counts as changed but not as set, because SetColor has not been
    // called yet.
    EXPECT_EQ(material->IsChanged(), 1);
    EXPECT_EQ(material->IsColorSet(), 0);
    // Clears the mark left by construction; otherwise the next call could not show that setting an
    // equal colour leaves it alone.
    material->ClearChanged();
    material->SetColor(0x80112233u); // the same colour: set, not changed
    EXPECT_EQ(material->IsColorSet(), 1);
    EXPECT_EQ(material->IsChanged(), 0);
    material->SetColor(0xFF000000u);
    EXPECT_EQ(material->IsChanged(), 1);
    EXPECT_EQ(material->GetColor(), 0xFF000000u);

    EscMaterial loose(nullptr, nullptr); // no reference at all: defaults, not failed
    EXPECT_FALSE(loose.IsFailed());
    EXPECT_EQ(loose.GetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(loose.IsChanged(), 0);
}

TEST_F(EscTest, MaterialBlocksAreCopiedAndMissingBlocksFail) {
    // One file with five essences: the first two have their blocks, the last three have the same
    // kinds of type without one.
    Load(File({{110, LwkBuildSpecularBlock(0.1f, 0.2f, 0.3f, 0.4f, 8.0f), {}},
               {111, LwkBuildEmissionBlock(0.5f, 0.6f, 0.7f, 0.8f), {}},
               {101, {}, {}},
               {110, {}, {}},
               {111, {}, {}}}));
    EssencePtr specular = Make(0);
    EssencePtr emission = Make(1);
    ASSERT_FALSE(specular->IsFailed());
    EXPECT_EQ(As<EscMaterialSpecular>(specular)->GetColor()[2], 0.3f);
    EXPECT_EQ(As<EscMaterialSpecular>(specular)->GetPower(), 8.0f);
    ASSERT_FALSE(emission->IsFailed());
    EXPECT_EQ(As<EscMaterialEmission>(emission)->GetColor()[3], 0.8f);
    for (int n = 2; n < 5; ++n) {
        EssencePtr without = Make(n);
        EXPECT_TRUE(without->IsFailed()) << n;
    }
    // The material made here is a temporary that lives until the end of this statement, so the
    // pointer from As must not be kept. Although failed, the essence answers the default colour.
    EXPECT_EQ(As<EscMaterial>(Make(2))->GetColor(), 0xFFFFFFFFu);
}

TEST_F(EscTest, TextureOffsetsGoToTheStateOrToTheEntries) {
    int32_t words[13] = {0, 0, 6, 1, 1, 1, 1, 0, 0, -1, 0, -1, -1};
    // Both resources are external, so no texture data is present; the state comes from the block
    // and the list count from the two entries.
    EssencePtr essence = MakeOne({300, LwkBuildTextureStateBlock(words), {0, 1}}, {{}, {}});
    auto* texture = As<EscTexture>(essence);
    ASSERT_FALSE(texture->IsFailed());
    EXPECT_NE(texture->GetFlags() & ESC_TEXTURE_READY, 0);
    EXPECT_EQ(texture->GetListCount(), 2u);

    // Without entry offsets the entry number does not matter.
    texture->SetUVOffset(0.5f, 0.0f, 3);
    texture->AddUVOffset(0.25f, 0.5f, 1);
    EXPECT_EQ(texture->GetTextureState()->GetOffsetU(), 0.75f);
    EXPECT_EQ(texture->GetTextureState()->GetOffsetV(), 0.5f);
    EXPECT_EQ(texture->IsUVOffsetChanged(), 1);

    // A count of 0 is refused and leaves the essence without entry offsets. The count need not
    // match the entries: three are allocated here for two.
    EXPECT_EQ(texture->AllocEntryOffsets(0), 0);
    ASSERT_EQ(texture->AllocEntryOffsets(3), 1);
    texture->ClearUVOffsetChanged();
    // Entry -1 writes all three pairs as (1, 2). The add then touches only pair 1, making it (1.5,
    // 2.5), and entry 7 is ignored.
    texture->SetUVOffset(1.0f, 2.0f, -1);
    texture->AddUVOffset(0.5f, 0.5f, 1);
    texture->SetUVOffset(9.0f, 9.0f, 7); // no such entry
    // The offsets lie one after another as u and v of each entry, so entry 1 is at indexes 2 and
    // 3.
    const float* offsets = texture->GetEntryOffsets();
    const float expected[6] = {1.0f, 2.0f, 1.5f, 2.5f, 1.0f, 2.0f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(offsets[i], expected[i]) << i;
    }
    EXPECT_EQ(texture->IsUVOffsetChanged(), 1);
    EXPECT_EQ(texture->GetTextureState()->GetOffsetU(), 0.75f); // the state keeps its own

    EXPECT_EQ(texture->GetTextureList(5), nullptr);
    EXPECT_EQ(texture->GetTextureList(-2), nullptr);
}

TEST_F(EscTest, TextureWithAnExternalSourceCountsOneList) {
    int32_t words[13] = {0, 0, 6, 1, 1, 1, 1, 0, 5, 3, 0, -1, -1};
    // The state has source kind 5 here, and the three entries then count as a single list, while
    // GetCount still tells the number of entries.
    EssencePtr essence = MakeOne({300, LwkBuildTextureStateBlock(words), {0, 1, 2}}, {{}, {}, {}});
    auto* texture = As<EscTexture>(essence);
    ASSERT_FALSE(texture->IsFailed());
    EXPECT_EQ(texture->GetListCount(), 1u);
    EXPECT_EQ(texture->GetCount(), 3u);
    EXPECT_EQ(texture->GetTextureState()->GetSourceKind(), 5);

    // Without a block there is no state at all, so a caller has to expect null from
    // GetTextureState on a failed texture.
    EssencePtr without = MakeOne({300, {}, {}});
    EXPECT_TRUE(without->IsFailed());
    EXPECT_EQ(As<EscTexture>(without)->GetTextureState(), nullptr);
}

TEST_F(EscTest, ChunkSelectsEntryData) {
    EssencePtr essence =
        MakeOne({700, {}, {0, 1}}, {{'a', 'b', 'c', 'd'}, {'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}});
    auto* chunk = As<EscChunk>(essence);
    ASSERT_FALSE(chunk->IsFailed());
    // Entry 0 is selected from the start, without a call to Select.
    ASSERT_NE(chunk->GetSelected(), nullptr);
    EXPECT_EQ(std::memcmp(chunk->GetSelected(), "abcd", 4), 0);
    void* second = chunk->Select(1);
    ASSERT_NE(second, nullptr);
    // Only the first four of the eight bytes are compared; the full length is checked through
    // GetSize.
    EXPECT_EQ(std::memcmp(second, "efgh", 4), 0);
    EXPECT_EQ(chunk->GetSelected(), second);
    EXPECT_EQ(chunk->GetSize(1), 8u);
    EXPECT_STREQ(chunk->GetFileName(1), "res1.bin");
    // Index 2 equals the entry count and is therefore one too far. The three calls answer null, 0
    // and null instead of falling back to entry 0 as models do.
    EXPECT_EQ(chunk->Select(2), nullptr);
    EXPECT_EQ(chunk->GetSize(2), 0u);
    EXPECT_EQ(chunk->GetFileName(2), nullptr);

    EssencePtr empty = MakeOne({700, {}, {}});
    EXPECT_TRUE(empty->IsFailed());
}

// ---- blocks bounded by the node table --------------------------------------------------------------

// Moves the parameter block of node 1's first essence to the last four bytes of the node table.
void BlockAtTableEnd(std::vector<uint8_t>& bytes) {
    sgltest::Layout layout(bytes);
    // Finds where node 1's first essence reference lies in the file: its node field leads to a
    // place inside the node table. The file must therefore have at least one essence on that node.
    const size_t ref =
        layout.InNodes(bytes, layout.NodeField(bytes, 1, offsetof(LwkSpangleNodeData, essences)));
    // The parameter position is stored relative to the start of the node table, hence the
    // subtraction. Only four bytes remain there, fewer than any of the blocks tested this way
    // needs.
    sgltest::Put(bytes, ref + offsetof(LwkEssenceRef, params), uint32_t(layout.nodesEnd - 4 - layout.nodes));
}

TEST_F(EscTest, BlocksAndArraysPastTheNodeTableFailAtConstruction) {
    struct Case {
        const char* what;
        EssenceSpec spec;
        // Set for rows whose block is valid in itself and only becomes too long by its position.
        // The other rows carry a wrong count or lack the array.
        bool moveToEnd;
    } cases[] = {
        {"vertex count past the table",
         {102, LwkBuildVertexBlock({V(1, 2, 3), V(4, 5, 6)}, 100000), {}},
         false},
        {"vertex count at int max", {102, LwkBuildVertexBlock({V(1, 2, 3)}, 0x7FFFFFFF), {}}, false},
        {"vertex count zero", {102, LwkBuildVertexBlock({V(1, 2, 3)}, 0), {}}, false},
        {"vertices without an array", {102, LwkBuildVertexBlock({}, 4), {}}, false},
        {"vertex block cut by the table end", {102, LwkBuildVertexBlock({V(1, 2, 3)}), {}}, true},
        {"specular block cut", {110, LwkBuildSpecularBlock(1, 1, 1, 1, 1), {}}, true},
        {"emission block cut", {111, LwkBuildEmissionBlock(1, 1, 1, 1), {}}, true},
        {"texture block cut", {300, LwkBuildTextureStateBlock(nullptr), {}}, true},
    };
    for (const Case& c : cases) {
        // Each count is larger than the vertices supplied, or zero. With 0x7FFFFFFF a byte size
        // computed in 32 bits would overflow, so this row also covers the size calculation.
        std::vector<uint8_t> bytes = File({c.spec});
        if (c.moveToEnd) {
            BlockAtTableEnd(bytes);
        }
        Load(bytes);
        // The file as a whole still loads. The bounds of a block are checked only when its essence
        // is constructed, and that is where the failure has to appear.
        ASSERT_FALSE(data->IsFailed()) << c.what;
        EssencePtr essence = Make();
        ASSERT_NE(essence, nullptr) << c.what;
        EXPECT_TRUE(essence->IsFailed()) << c.what;
    }
    // The same blocks in place are accepted.
    for (const Case& c : cases) {
        // Limited to the moved rows, because the others are wrong wherever they lie. This shows
        // that the position caused the failure and not the block's content.
        if (c.moveToEnd) {
            EssencePtr essence = MakeOne(c.spec);
            EXPECT_FALSE(essence->IsFailed()) << c.what;
        }
    }
}

TEST_F(EscTest, FailedVertexEssenceAnswersNothing) {
    // The block claims 50 vertices but has one, so the essence fails. The setters must then do
    // nothing and the getters answer 0 or null, even for vertex 0, which is present in the file.
    EssencePtr essence = MakeOne({102, LwkBuildVertexBlock({V(1, 2, 3)}, 50), {}});
    auto* vertex = As<EscVertex>(essence);
    ASSERT_TRUE(vertex->IsFailed());
    vertex->SetVertexPosition(0, 1, 1, 1);
    vertex->BlendColours(0, 0);
    vertex->OffsetUV(1, 1);
    EXPECT_EQ(vertex->GetVertexCount(), 0);
    EXPECT_EQ(vertex->GetVertex(0), nullptr);
    EXPECT_EQ(vertex->GetBounds(), nullptr);
}

// ---- files of every type ------------------------------------------------------------------------

// Files holding every essence type with blocks from the builders; every essence of this file's
// types is made whole from them. With LWK_ESSENCE_FUZZ_SEED_DIR set they are also written there,
// as the essence fuzzer's seeds.
TEST_F(EscTest, FilesOfEveryTypeFromTheBuilders) {
    int32_t words[13] = {1, 1, 4, 0, 0, 0, 0, 0, 0, -1, 0, -1, -1};
    // The last number list of each row indexes the resources below. The camera shares motion 2
    // with type 400, and type 700 combines an embedded resource, 5, with an external one, 6.
    const std::vector<EssenceSpec> mine = {
        {100, {}, {}},
        {101, LwkBuildMaterialColorBlock(0xFF808080u), {}},
        {102, LwkBuildVertexBlock({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}), {}},
        {110, LwkBuildSpecularBlock(1, 1, 1, 1, 4), {}},
        {111, LwkBuildEmissionBlock(0, 0, 0, 1), {}},
        {200, {}, {0}},
        {300, LwkBuildTextureStateBlock(words), {1}},
        {400, {}, {2}},
        {401, {}, {3}},
        {402, {}, {4}},
        {600, {}, {2}},
        {500, {}, {5}},
        {700, {}, {5, 6}},
    };
    // The order is fixed by the entry numbers above; inserting a resource in the middle shifts the
    // entries of all rows behind it.
    const std::vector<std::vector<uint8_t>> resources = {
        {'N', 'Z', 'I', 'F', 0, 0, 0, 0},
        {'D', 'D', 'S', ' ', 0, 0, 0, 0},
        MotionImage(KX_TAG_NZMO, 10),
        MotionImage(KX_TAG_NZMM, 10),
        MotionImage(KX_TAG_NZMA, 10),
        {'w', 'a', 'v', 'e'},
        {},
    };
    const float shape[6] = {0, 0, 0, 1, 1, 1};
    const int32_t shots[3] = {1, 2, 0};
    const std::vector<EssenceSpec> records = {
        {1008, LwkBuildCellCropBlock({{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}}), {}},
        {1011, LwkBuildCellUnitBlock(false, {2, 1}), {}},
        {1012, LwkBuildCellUnitBlock(true, {1}), {}},
        {1009, LwkBuildCellArrangeBlock({{1, -1}, {-1, 2}, {-1, -1}}, 0, 3), {}},
        {1013, LwkBuildShotFrameBlock(shots), {}},
        {1015, LwkBuildTransitionBlock({{{{2, 7}, {1, 3}}}}), {}},
        {1017, LwkBuildSglWorkBlock(16), {}},
        {1001, LwkBuildCollisionBlock(1, shape, 1), {}},
        {800, LwkBuildCutListBlock({0, 1}), {}},
        {801, LwkBuildRouteBlock({1, 2}, 0), {}},
        {1005, LwkBuildVariantBlock(2), {}},
        {1006, LwkBuildStpaBlock({1, 2, 3}), {}},
    };
    // Built once and used for both the checks and the seed files, so what is written is exactly
    // what was tested. The second file has no resources, as none of its rows has entries.
    const std::vector<uint8_t> files[2] = {File(mine, resources), File(records)};

    Load(files[0]);
    for (size_t i = 0; i < mine.size(); ++i) {
        EssencePtr essence = Make(int(i));
        ASSERT_NE(essence, nullptr) << mine[i].typeId;
        // These have everything they need and must not be failed. For the second file only being
        // made is required.
        EXPECT_FALSE(essence->IsFailed()) << mine[i].typeId;
    }
    Load(files[1]);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_NE(Make(int(i)), nullptr) << records[i].typeId;
    }

    const char* folder = std::getenv("LWK_ESSENCE_FUZZ_SEED_DIR");
    // Ends the test successfully after the checks, so an ordinary run writes no files.
    if (folder == nullptr) {
        return;
    }
    // Matches the order of `files`; both are indexed by the same counter.
    const char* names[2] = {"resource_essences", "record_essences"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = std::string(folder) + "/" + names[i];
        // Binary mode keeps the bytes unchanged on every platform. The folder must already exist,
        // since opening a file does not create it; the test then stops and names the path.
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        std::fwrite(files[i].data(), 1, files[i].size(), out);
        std::fclose(out);
    }
}

} // namespace
