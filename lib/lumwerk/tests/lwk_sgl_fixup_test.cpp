// Model-library images embedded in spangle data are fixed up once, through the data control's flag,
// however often they are loaded: a restore after a run-time replacement, a merged resource table and
// two data controls over one file.
#include "kx/kx_g20/hxl_kx_chunks.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture_writer.h"
#include "lwk_sgl_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kModelType = 200;
constexpr int32_t kModelId = 5;

struct TestModel {
    kxObject* object;
    kxTexListData* list;
};

int g_fixUps = 0;
int g_models = 0;

// The test loader: a model-library image is fixed up only through its owner's flag; data without a
// flag is accepted as a stand-in when it starts with "VIRT" (a run-time replacement).
void* ModelLoad(void* data, uint32_t size, const char*) {
    if (data == nullptr) {
        return nullptr;
    }
    bool* flag = LwkSglDataControl::LoadingFixedUpFlag(data);
    if (flag == nullptr) {
        return size >= 4 && std::memcmp(data, "VIRT", 4) == 0 ? new TestModel{nullptr, nullptr} : nullptr;
    }
    const bool before = *flag;
    TestModel model{nullptr, nullptr};
    const int found = HxlKxFindModel(&model.object, &model.list, data, size, flag);
    if (!before && *flag) {
        ++g_fixUps;
    }
    if (found < 1 || model.object == nullptr) {
        return nullptr;
    }
    ++g_models;
    return new TestModel(model);
}

void ModelRelease(void* loaded, void*, uint32_t, const char*) {
    delete static_cast<TestModel*>(loaded);
}

std::vector<unsigned char> ModelImage() {
    kxChunkWriter writer;
    const kxTexListEntryDesc entry{"cube.dds", 0, 0, 0, 0, 0};
    kxWriteTexList(&writer, &entry, 1);
    writer.BeginChunk(KX_TAG_NZOB);
    kxObjectDesc desc;
    desc.nodes.assign(2, kxMakeNode());
    desc.nodes[0].child = 1;
    desc.nodes[1].parent = 0;
    kxVertexListDesc list;
    list.format = 0x1;
    list.vertices.assign(36, 0);
    desc.vertex_lists.push_back(list);
    kxWriteObject(&writer, desc);
    return writer.Build();
}

// A working model: its pointers lead where one fix-up made them lead, inside the image.
void ExpectWorkingModel(const void* loaded, const void* image, size_t size) {
    ASSERT_NE(loaded, nullptr);
    const auto* model = static_cast<const TestModel*>(loaded);
    ASSERT_NE(model->object, nullptr);
    const auto* begin = static_cast<const unsigned char*>(image);
    const auto* nodes = reinterpret_cast<const unsigned char*>(model->object->nodes.get());
    ASSERT_NE(nodes, nullptr);
    EXPECT_GE(nodes, begin);
    EXPECT_LT(nodes, begin + size);
    EXPECT_EQ(model->object->node_count, 2);
    const auto* record = static_cast<const kxVertexList*>(model->object->vertex_lists.get()[0].record.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertex_count, 3);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(record->vertices.get()) - begin > 0, true);
    ASSERT_NE(model->list, nullptr);
    EXPECT_STREQ(model->list->entries.get()[0].name.get(), "cube.dds");
}

class SglFixUpTest : public sgltest::SglTest {
protected:
    void SetUp() override {
        sgltest::SglTest::SetUp();
        ASSERT_TRUE(LwkRegisterEssence(sgltest::NoEssence, sgltest::TypeId<kModelType>, ModelLoad, ModelRelease));
        g_fixUps = g_models = 0;
        before = heaps.BytesInUse();
    }

    // A node with the model essence over resource 0 (embedded `image`, or external when empty).
    static std::vector<uint8_t> File(const std::vector<unsigned char>& image) {
        LwkSglWriter w;
        const uint32_t root = w.AddNode(2, 0, "root");
        const uint32_t node = w.AddNode(2000, 1, "model");
        w.AddChild(root, node);
        const int32_t essence = w.AddEssence(node, kModelType);
        w.AddEntry(essence, 0, kModelId);
        if (image.empty()) {
            w.AddExternalResource("data/cube.kx", "cube.kx");
        } else {
            w.AddEmbeddedResource(image.data(), image.size(), "data/cube.kx", "cube.kx");
        }
        return w.Finish();
    }

    static const LwkEssenceRef* Ref(const LwkSglDataControl& data) {
        return data.GetNode(1)->essences.get();
    }
};

} // namespace

TEST_F(SglFixUpTest, RestoreLoadsTheFixedUpImageAgainWithoutAFixUp) {
    std::vector<uint8_t> file = File(ModelImage());
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* ref = Ref(data);
        void* image = data.GetEntryData(ref, 0);
        const uint32_t size = data.GetEntrySize(ref, 0);
        EXPECT_EQ(g_fixUps, 1);
        EXPECT_EQ(data.IsResourceFixedUp(0), 1);
        ExpectWorkingModel(data.GetEntryObject(ref, 0), image, size);
        const kxObject* first = static_cast<const TestModel*>(data.GetEntryObject(ref, 0))->object;
        // The image bytes carry no mark: the header is the writer's.
        const std::vector<unsigned char> written = ModelImage();
        EXPECT_EQ(std::memcmp(image, written.data(), KX_CHUNK_FILE_HEADER_SIZE), 0);

        char replacement[] = "VIRTUAL";
        ASSERT_EQ(data.SetVirtualResource(kModelId, replacement, 7), 1);
        ASSERT_EQ(data.RestoreResource(kModelId), 1);
        EXPECT_EQ(g_fixUps, 1);
        EXPECT_EQ(g_models, 2);
        ExpectWorkingModel(data.GetEntryObject(ref, 0), image, size);
        EXPECT_EQ(static_cast<const TestModel*>(data.GetEntryObject(ref, 0))->object, first);
        EXPECT_EQ(LwkSglDataControl::LoadingFixedUpFlag(image), nullptr); // no load running
    }
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(SglFixUpTest, MergedImageIsFixedUpOnceAndSharedByTwoDataControls) {
    std::vector<uint8_t> file = File({});
    std::vector<uint8_t> tables;
    {
        LwkSglWriter other;
        const std::vector<unsigned char> image = ModelImage();
        other.AddEmbeddedResource(image.data(), image.size(), "data/cube.kx", "cube.kx");
        tables = other.FinishTables();
    }
    sgltest::Layout layout(tables);
    std::vector<uint8_t> afrc(tables.begin() + long(layout.resources), tables.end());
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        EXPECT_EQ(g_fixUps, 0);
        EXPECT_EQ(data.IsResourceFixedUp(0), 0);
        ASSERT_EQ(data.MergeResourceTable(afrc.data(), afrc.size()), 1);
        const LwkEssenceRef* ref = Ref(data);
        void* image = data.GetEntryData(ref, 0);
        const uint32_t size = data.GetEntrySize(ref, 0);
        EXPECT_EQ(g_fixUps, 1);
        EXPECT_EQ(data.IsResourceFixedUp(0), 1);
        ExpectWorkingModel(data.GetEntryObject(ref, 0), image, size);
    }
    // A file with the image embedded, read by two data controls at once: one fix-up, one set of
    // pointers, and the flag goes with the last owner.
    std::vector<uint8_t> embedded = File(ModelImage());
    {
        LwkSglDataControl first(embedded.data(), nullptr, embedded.size());
        ASSERT_FALSE(first.IsFailed());
        LwkSglDataControl second(embedded.data(), nullptr, embedded.size());
        ASSERT_FALSE(second.IsFailed());
        EXPECT_EQ(g_fixUps, 2);
        const void* a = first.GetEntryObject(Ref(first), 0);
        const void* b = second.GetEntryObject(Ref(second), 0);
        ExpectWorkingModel(b, first.GetEntryData(Ref(first), 0), first.GetEntrySize(Ref(first), 0));
        EXPECT_EQ(static_cast<const TestModel*>(a)->object, static_cast<const TestModel*>(b)->object);
        EXPECT_EQ(first.GetFixedUpFlag(first.GetEntryData(Ref(first), 0)),
                  second.GetFixedUpFlag(second.GetEntryData(Ref(second), 0)));
    }
    EXPECT_EQ(Extra(), 0u);
}

// A loader that refuses the payload after the fix-up leaves the image fixed up and says so.
TEST_F(SglFixUpTest, RefusedPayloadStaysFixedUp) {
    std::vector<unsigned char> image = ModelImage();
    // The texture list (the first chunk) gets an entry count that runs past the data area: the fix-up
    // succeeds, the list check fails.
    uint32_t listPayload;
    std::memcpy(&listPayload, image.data() + 32 + 8, 4);
    const uint32_t huge = 0x10000000u;
    std::memcpy(image.data() + 32 + listPayload, &huge, 4);
    std::vector<uint8_t> file = File(image);
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        EXPECT_EQ(data.GetEntryObject(Ref(data), 0), nullptr);
        EXPECT_EQ(g_fixUps, 1);
        EXPECT_EQ(data.IsResourceFixedUp(0), 1);
        char replacement[] = "VIRTUAL";
        ASSERT_EQ(data.SetVirtualResource(kModelId, replacement, 7), 1);
        ASSERT_EQ(data.RestoreResource(kModelId), 1);
        EXPECT_EQ(g_fixUps, 1);
    }
    EXPECT_EQ(Extra(), 0u);
}
