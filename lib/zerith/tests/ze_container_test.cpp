// Containers and the object manager: data copies bounded by the given size, registration,
// release and deferred deletion, manager destruction, and the model and motion containers.
#include "zerith/ze_container.h"

#include "kx/kx_material_motion.h"
#include "kx/kx_motion_writer.h"
#include "kx_device_testing.h"
#include "kx_pose_testing.h"
#include "kx/kx_object.h"
#include "oxmere_testing/capture.h"
#include "ze_testing.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zetest::Bytes;
using zetest::Library;

// Gives the exact text of one report. Comparing a whole capture with it also proves that no second
// report was printed.
std::string Line(const std::string& text) {
    return "00000000/" + text + "\n\n";
}

// A container with no resource class of its own; it counts its deletions.
class Plain : public ZeContainer {
public:
    // The counter belongs to the test and must outlive the container, since the destructor writes
    // to it. A null counter switches the counting off.
    explicit Plain(const void* data = nullptr, size_t size = 0, int* deleted = nullptr)
        : ZeContainer(data, size), deleted(deleted) {}
    ~Plain() override {
        if (deleted) {
            ++*deleted;
        }
    }
    // The class keeps no pointers derived from the block's contents, so it has no work to do here.
    void CanRelocate(void*, void*) override {}
    // Compaction passes the old and new address of the data block. They are kept so that a test
    // can compare them with what GetData returns.
    void OnRelocated(void* old_data, void* new_data) override {
        moved_from = old_data;
        moved_to = new_data;
    }
    int* deleted;
    void* moved_from = nullptr;
    void* moved_to = nullptr;
};

// Offsets of a writer's file: data offset at 12, offset-list offset at 20.
size_t NendPosition(const Bytes& file) {
    // A chunk is an 8-byte head, made of a tag and a body size, followed by the body, so the next
    // chunk starts at position + 8 + size. The walk has no end check and expects a complete file
    // from the writer, with its NEND chunk in place.
    size_t position = zetest::Word(file, 12);
    while (std::memcmp(file.data() + position, "NEND", 4) != 0) {
        position += 8 + zetest::Word(file, position + 4);
    }
    return position;
}

// The container works out the length of a chunk file from the file's own words. The size passed in
// is an upper limit and not the number of bytes copied.
TEST(ZeContainerTest, ChunkFileCopyTakesHeaderDataAreaAndOffsetList) {
    Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    // The offset list has a 16-byte head with the entry count at offset 8, followed by 4 bytes for
    // an entry, so 3 entries would take 16 + 12 = 28 bytes. The size checks that follow rely on
    // the list being the last thing in the file.
    const size_t list_end = zetest::Word(file, 20) + 16 + 4 * zetest::Word(file, zetest::Word(file, 20) + 8);
    ASSERT_EQ(list_end, file.size());

    // Trailing bytes past the offset list stay out of the copy.
    Bytes padded = file;
    padded.resize(file.size() + 40, 0xEE);
    // The size passed in is 40 bytes more than the file needs, so a copy that simply took it would
    // be too long.
    Plain container(padded.data(), padded.size());
    ASSERT_FALSE(container.IsFailed());
    ASSERT_EQ(container.GetDataSize(), file.size());
    EXPECT_EQ(std::memcmp(container.GetData(), file.data(), file.size()), 0);

    // A file whose offset list ends before 16 bytes past "NEND" is copied that far.
    Bytes short_list = file;
    const size_t nend = NendPosition(file);
    // Moving the list to NEND + 4 puts its count at NEND + 12 and the end of its 16-byte head at
    // NEND + 20. With 0 entries that is where the copy ends, although the size passed in is still
    // that of the whole file.
    zetest::SetWord(&short_list, 20, uint32_t(nend + 4)); // a list of 0 entries from NEND + 4
    zetest::SetWord(&short_list, nend + 12, 0);
    Plain shorter(short_list.data(), short_list.size());
    ASSERT_FALSE(shorter.IsFailed());
    EXPECT_EQ(shorter.GetDataSize(), nend + 20);
}

// The cases either change one word of a good file or pass a smaller size. The buffer itself keeps
// its full length, so it is the size argument, and not the end of the allocation, that has to stop
// the reader.
TEST(ZeContainerTest, WalksAndListsPastTheSizeAreRefused) {
    oxtest::DebugCapture capture;
    Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    const size_t nend = NendPosition(file);
    const size_t list = zetest::Word(file, 20);
    // The count 0x80000000 is there for its arithmetic: times 4 it wraps to 0 in 32 bits, so an
    // end computed that way would look valid. A list placed 8 bytes before the end has no room for
    // its 16-byte head. A size of 20 ends just before the header word that holds the list's
    // offset.
    const struct {
        const char* name;
        size_t size;
        size_t word; // 0: none
        uint32_t value;
    } cases[] = {
        {"cut before the NEND head", nend + 4, 0, 0},
        {"cut inside the offset list", file.size() - 4, 0, 0},
        {"first chunk body runs past the end", file.size(), zetest::Word(file, 12) + 4, 0x7FFFFFF0u},
        {"data offset past the end", file.size(), 12, uint32_t(file.size())},
        {"data offset inside the header", file.size(), 12, 8},
        {"offset-list count past the end", file.size(), list + 8, 1000},
        {"negative offset-list count", file.size(), list + 8, 0x80000000u},
        {"offset list past the end", file.size(), 20, uint32_t(file.size() - 8)},
        {"header cut", 20, 0, 0},
    };
    for (const auto& c : cases) {
        Bytes bad = file;
        if (c.word) {
            zetest::SetWord(&bad, c.word, c.value);
        }
        // Clearing inside the loop keeps earlier cases out, so the text has to be exactly the one
        // report of this case.
        capture.Clear();
        Plain container(bad.data(), c.size);
        EXPECT_TRUE(container.IsFailed()) << c.name;
        EXPECT_EQ(container.GetData(), nullptr) << c.name;
        EXPECT_EQ(capture.Text(), Line("Zerith error : Bad model chunk data.")) << c.name;
    }
}

TEST(ZeContainerTest, OtherBlocksCopyHeaderPlusPayload) {
    oxtest::DebugCapture capture;
    Library library;
    // A block that is no chunk file describes itself: the word at 4 is the payload size and the
    // word at 8 the header size. Here 16 + 32 = 48 bytes are copied out of the 64 given, and the
    // rest is left behind.
    Bytes block(64, 0x5A);
    std::memcpy(block.data(), "TPME", 4);
    zetest::SetWord(&block, 4, 32);
    zetest::SetWord(&block, 8, 16);
    Plain container(block.data(), block.size());
    ASSERT_FALSE(container.IsFailed());
    EXPECT_EQ(container.GetDataSize(), 48u);

    // Blocks that are no model files and cannot be copied fail as a container copy.
    zetest::SetWord(&block, 4, 64); // 80 bytes claimed, 64 given
    capture.Clear();
    Plain refused(block.data(), block.size());
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_EQ(capture.Text(), Line("Zerith error : Container allocation failed."));
    capture.Clear();
    // Eight bytes end before the word that gives the header size, so the length cannot be worked
    // out and the copy is refused.
    Plain too_short(block.data(), 8);
    EXPECT_TRUE(too_short.IsFailed());
    EXPECT_EQ(capture.Text(), Line("Zerith error : Container allocation failed."));

    Plain empty;
    // The request for 20 bytes is rounded up to a payload of 32, which the word at 4 records, and
    // the 16-byte header brings the block to 48.
    EXPECT_EQ(empty.AllocEmptyData(20), 1);
    EXPECT_EQ(empty.GetDataSize(), 48u);
    EXPECT_EQ(std::memcmp(empty.GetData(), "TPME", 4), 0);
    EXPECT_EQ(zetest::Word(Bytes(static_cast<unsigned char*>(empty.GetData()),
                                 static_cast<unsigned char*>(empty.GetData()) + 16),
                           4),
              32u);
    // A container that already has a data block refuses another one and returns 0.
    EXPECT_EQ(empty.AllocEmptyData(20), 0);
}

// Release does not delete. It moves the container from the live list to the released list, and the
// next frame end deletes it here because no keep-alive holds it back. The manager's own count
// covers both lists, so it stays at 1 until the deletion.
TEST(ZeContainerTest, ReleaseMovesALiveContainerOnceAndEndFrameDeletesIt) {
    Library library;
    int deleted = 0;
    Plain* container = new Plain(nullptr, 0, &deleted);
    EXPECT_EQ(container->GetListState(), ZE_LIST_LIVE);
    EXPECT_EQ(ZeObjectManagerCountLive(), 1);

    EXPECT_EQ(container->Release(), nullptr);
    // A repeated call before the frame end changes nothing, and the released count stays at 1.
    // After ZeEndFrame the pointer is dead, so the test reads the counter instead.
    container->Release();
    EXPECT_EQ(container->GetListState(), ZE_LIST_RELEASED);
    EXPECT_EQ(ZeObjectManagerCountLive(), 0);
    EXPECT_EQ(ZeObjectManagerCountReleased(), 1);
    EXPECT_EQ(ZeGetObjectManager()->m_uCount, 1u);

    ZeEndFrame();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(ZeObjectManagerCountReleased(), 0);
    EXPECT_EQ(ZeGetObjectManager()->m_uCount, 0u);
}

// No Library is made here, so there is no manager to register with and the container comes out
// failed. Release then returns the container itself in place of null, which tells the caller that
// it was not taken over.
TEST(ZeContainerTest, WithoutAManagerContainersFail) {
    oxtest::DebugCapture capture;
    Plain orphan;
    EXPECT_TRUE(orphan.IsFailed());
    EXPECT_EQ(orphan.Release(), &orphan);
    // The library is down, so its reporter prints the bare code.
    EXPECT_EQ(capture.Text(), Line("Zerith error : 19"));
}

TEST(ZeContainerTest, ManagerDestructionDeletesReleasedAndReportsLiveOnes) {
    oxtest::DebugCapture capture;
    int deleted = 0;
    Plain* live = nullptr;
    {
        Library library;
        Plain* released = new Plain(nullptr, 0, &deleted);
        // A keep-alive of 5 would carry the container through several frame ends, yet the shutdown
        // deletes it all the same.
        released->m_iKeepAlive = 5;
        released->Release();
        live = new Plain(nullptr, 0, &deleted);
        // Drops what has been printed so far, because the text checked after this scope must hold
        // just the shutdown's report.
        capture.Clear();
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(capture.Text(),
              Line("Zerith error : Object manager found some remaining container on memory."));
    // The survivor no longer reaches the manager that is gone.
    capture.Clear();
    // The shutdown reports a live container but does not delete it, so the test still has to. The
    // destructor copes with the missing manager and reports the bare code.
    delete live;
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(capture.Text(), Line("Zerith error : 19"));
}

// The Library has already created the manager, so this second attempt returns 0 and prints a
// report.
TEST(ZeContainerTest, ObjectManagerCanExistOnlyOnce) {
    oxtest::DebugCapture capture;
    Library library;
    capture.Clear();
    EXPECT_EQ(ZeObjectManagerCreate(nullptr), 0);
    EXPECT_EQ(capture.Text(), Line("Zerith error : Object manager exists."));
}

TEST(ZeContainerTest, CompactionMovesDataBlocksAndTellsTheirContainers) {
    Library library;
    ASSERT_NE(ZeObjectManagerGetHeap(), nullptr);
    Bytes block(48, 0);
    std::memcpy(block.data(), "TPME", 4);
    zetest::SetWord(&block, 4, 32);
    zetest::SetWord(&block, 8, 16);
    // The order of construction matters: this container takes the lower block, and once that is
    // freed the block of the other one has a gap beneath it to move into.
    Plain* low = new Plain(block.data(), block.size());
    Plain keeper(block.data(), block.size());
    // Fills the payload behind the 16-byte header. Reading the byte at offset 20 after the move
    // then proves that the contents went along and not just the address.
    std::memset(static_cast<unsigned char*>(keeper.GetData()) + 16, 0x77, 32);
    low->Release();
    ZeEndFrame(); // frees the lower block
    void* before = keeper.GetData();

    ZeObjectManagerRequestCompaction();
    ZeEndFrame();
    EXPECT_EQ(keeper.moved_from, before);
    EXPECT_EQ(keeper.moved_to, keeper.GetData());
    EXPECT_EQ(static_cast<unsigned char*>(keeper.GetData())[20], 0x77);
}

// Under this configuration the manager has no heap of its own. A compaction request is accepted
// without effect: the data address stays the same and OnRelocated is not called.
TEST(ZeContainerTest, CompactionWithoutAManagerHeapDoesNothing) {
    Library library(zetest::GameConfig());
    Plain keeper;
    keeper.AllocEmptyData(16);
    void* data = keeper.GetData();
    ZeObjectManagerRequestCompaction();
    ZeEndFrame();
    EXPECT_EQ(keeper.GetData(), data);
    EXPECT_EQ(keeper.moved_from, nullptr);
}

// The shutdown deletes released containers in the order frame ends would: each pass counts every
// keep-alive down (a model 1, a scene object 0) and deletes what falls below 0. Containers come
// from the default heap, so a model freed before the object that reads it is seen by the
// sanitizer; the object works over a processor-skinned model, whose buffers it gives back through
// the model's object.
TEST(ZeContainerTest, ShutdownDeletesReleasedContainersInFrameOrder) {
    // Three position floats, three weights, four index bytes and a three-float normal make 40
    // bytes without padding. The vertices are handed on as plain bytes, so this layout has to
    // agree with the vertex-format flags given to the mesh.
    struct SkinVertex {
        float position[3];
        float weights[3];
        uint8_t indices[4];
        float normal[3];
    };
    const SkinVertex vertices[2] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                                    {{1, 0, 0}, {0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1}}};
    std::vector<unsigned char> bytes(sizeof(vertices));
    std::memcpy(bytes.data(), vertices, sizeof(vertices));
    const Bytes file = zetest::ModelFile(
        kxpose::TwoBoneMesh(KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL, bytes, 2));

    std::vector<std::string> order;
    // The derived destructors note their names before the base destructors run, so the vector
    // records the order of deletion. It is declared outside the library's scope because the
    // shutdown still writes to it.
    struct Model : ZeModel {
        Model(const Bytes& file, std::vector<std::string>* order)
            : ZeModel(file.data(), file.size(), 0), order(order) {}
        ~Model() override { order->push_back("model"); }
        std::vector<std::string>* order;
    };
    struct Object : ZeObject3D {
        Object(ZeModel* model, std::vector<std::string>* order) : ZeObject3D(model), order(order) {}
        ~Object() override { order->push_back("object"); }
        std::vector<std::string>* order;
    };
    struct Kept : Plain {
        // Starting from 2, this container survives two passes and is deleted in the third, one
        // pass after the model.
        explicit Kept(std::vector<std::string>* order) : order(order) { m_iKeepAlive = 2; }
        ~Kept() override { order->push_back("kept"); }
        std::vector<std::string>* order;
    };

    // The countdown sets the order, not the sequence of releases. Pass one takes the object from 0
    // to -1 and deletes it, the model from 1 to 0 and the kept container from 2 to 1. Pass two
    // deletes the model and pass three the kept container. A model released first still outlives
    // its object in this way.
    struct Case {
        const char* name;
        std::vector<std::string> releases; // in this order
        std::vector<std::string> deleted;
    } cases[] = {
        {"object, then model", {"object", "model"}, {"object", "model"}},
        {"model, then object", {"model", "object"}, {"object", "model"}},
        {"kept, object, then model", {"kept", "object", "model"}, {"object", "model", "kept"}},
        {"model, kept, then object", {"model", "kept", "object"}, {"object", "model", "kept"}},
    };
    ZeSystemConfig config = zetest::SmallConfig();
    config.object_heap_size = 0;
    config.graphics_heap_size = 1u << 20;
    for (const Case& c : cases) {
        // The cases run once through frame ends and once with the released containers left to the
        // Library's destructor. Both ways must give the same order.
        for (const bool frames : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (frames ? ", frame ends" : ", shutdown"));
            order.clear();
            {
                Library library(config);
                ASSERT_EQ(library.result, 1);
                Model* model = new Model(file, &order);
                ASSERT_FALSE(model->IsFailed());
                // The object gives buffers back through the model when the model is skinned on the
                // processor, so the test first makes sure that it has such a model. Without that
                // the order would not be put to the test.
                ASSERT_NE(model->GetObject()->flags & KX_OBJECT_CPU_SKINNED, 0u);
                Object* object = new Object(model, &order);
                Kept* kept = nullptr;
                // Made just for the cases that release it. Otherwise it would stay live and be
                // reported as remaining at the shutdown.
                if (std::find(c.releases.begin(), c.releases.end(), "kept") != c.releases.end())
                    kept = new Kept(&order);
                for (const std::string& name : c.releases) {
                    if (name == "model")
                        model->Release();
                    else if (name == "object")
                        object->Release();
                    else
                        kept->Release();
                }
                if (frames) {
                    // The loop ends because a pass lowers the keep-alive of what is left: three
                    // passes with the kept container, two without it.
                    while (ZeObjectManagerCountReleased() > 0)
                        ZeEndFrame();
                }
            }
            EXPECT_EQ(order, c.deleted);
        }
    }
}

TEST(ZeModelTest, ModelFromWrittenFileLoadsAndDiesAtTheSecondFrameEnd) {
    oxtest::DebugCapture capture;
    Library library;
    // The first entry carries 7 and 7 together with the default-filter flag, and its instance
    // texture reads preset 0, so the flag overrides the numbers. The second entry has no such flag
    // and its 3, 1 and 42 come through unchanged.
    kxTexListEntryDesc textures[] = {{"one", KX_TEXLIST_DEFAULT_FILTER, 7, 7, 0, 0},
                                     {"two", KX_TEXLIST_HAS_WORD_A, 3, 1, 42, 0}};
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject(), {textures[0], textures[1]});
    ZeModel* model = new ZeModel(file.data(), file.size(), 0);
    ASSERT_FALSE(model->IsFailed()) << capture.Text();
    EXPECT_TRUE(model->IsReady());
    EXPECT_EQ(model->GetTag(), OX_TAG('Z', 'M', 'D', 'L'));
    EXPECT_EQ(model->GetLoadState(), ZE_LOAD_STATE_LOADED);
    EXPECT_EQ(model->GetKeepAlive(), 1);
    EXPECT_EQ(model->m_iNodeCount, 2);

    // The instance lives on the container's own copy of the file.
    ZeModelInstance* instance = model->GetInstance();
    ASSERT_NE(instance, nullptr);
    const unsigned char* data = static_cast<const unsigned char*>(model->GetData());
    const unsigned char* object = reinterpret_cast<const unsigned char*>(instance->object);
    EXPECT_TRUE(object > data && object < data + model->GetDataSize());
    EXPECT_EQ(instance->object->node_count, 2);
    ASSERT_EQ(instance->texture_count, 2);
    EXPECT_EQ(instance->textures[0].filter_preset, 0);
    EXPECT_EQ(instance->textures[1].filter_preset, 3);
    EXPECT_EQ(instance->textures[1].magnification_kind, 1);
    EXPECT_EQ(instance->textures[1].user_word_a, 42);
    EXPECT_EQ(instance->user_size, -1);
    EXPECT_EQ(instance->node_range_single, -1);

    // The first instance made the library's two work matrix stacks.
    ASSERT_NE(ZeGetWorkMatrixStack(0), nullptr);
    EXPECT_EQ(ZeGetWorkMatrixStack(1)->capacity, ZE_WORK_MATRIX_STACK_SIZE);

    // A model starts with a keep-alive of 1. The first frame end lowers it to 0 and leaves the
    // model in place, and the second takes it to -1 and deletes it. After that the pointer must
    // not be used.
    model->Release();
    ZeEndFrame();
    EXPECT_EQ(ZeObjectManagerCountReleased(), 1); // still usable in the next frame
    EXPECT_EQ(model->GetObject()->node_count, 2);
    ZeEndFrame();
    EXPECT_EQ(ZeObjectManagerCountReleased(), 0);
    EXPECT_EQ(ZeGetObjectManager()->m_uCount, 0u);
}

TEST(ZeModelTest, TextureListIsTheLastOneBeforeTheObject) {
    Library library;
    const kxTexListEntryDesc entry = {"tex", KX_TEXLIST_DEFAULT_FILTER, 0, 0, 0, 0};
    // The lists have 1, 2 and 3 entries, so the count alone tells which one was taken. The first
    // two stand before the object and the third behind it; a count of 2 shows that the nearest
    // list ahead of the object wins.
    const std::vector<kxTexListEntryDesc> lists[3] = {{entry}, {entry, entry}, {entry, entry, entry}};
    kxChunkWriter writer;
    ASSERT_NE(kxWriteTexList(&writer, lists[0].data(), 1), KX_WRITER_NO_POSITION);
    ASSERT_NE(kxWriteTexList(&writer, lists[1].data(), 2), KX_WRITER_NO_POSITION);
    writer.BeginChunk(KX_TAG_NZOB);
    ASSERT_NE(kxWriteObject(&writer, zetest::OneTriangleObject()), KX_WRITER_NO_POSITION);
    ASSERT_NE(kxWriteTexList(&writer, lists[2].data(), 3), KX_WRITER_NO_POSITION);
    const Bytes file = writer.Build();
    ZeModel model(file.data(), file.size(), 0);
    ASSERT_TRUE(model.IsReady());
    ASSERT_NE(model.GetInstance()->tex_list_data, nullptr);
    EXPECT_EQ(model.GetInstance()->tex_list_data->count, 2u);
    EXPECT_EQ(model.GetInstance()->texture_count, 2);

    // A list behind the object alone leaves the model without textures.
    kxChunkWriter behind;
    behind.BeginChunk(KX_TAG_NZOB);
    ASSERT_NE(kxWriteObject(&behind, zetest::OneTriangleObject()), KX_WRITER_NO_POSITION);
    ASSERT_NE(kxWriteTexList(&behind, lists[2].data(), 3), KX_WRITER_NO_POSITION);
    const Bytes late = behind.Build();
    ZeModel bare(late.data(), late.size(), 0);
    ASSERT_TRUE(bare.IsReady());
    EXPECT_EQ(bare.GetInstance()->tex_list_data, nullptr);
    EXPECT_EQ(bare.GetInstance()->texture_count, 0);
}

TEST(ZeModelTest, PreparedModelKeepsItsDeviceBuffersThroughCompaction) {
    kxtest::KxDevice device;
    Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject(1)); // device buffers allowed
    // This model is there to occupy the lower block, so that its deletion leaves room for the
    // second one to move into.
    ZeModel* first = new ZeModel(file.data(), file.size(), 1);
    ZeModel model(file.data(), file.size(), 1);
    ASSERT_TRUE(model.IsReady());
    // Looks the list up anew at each call, because the entry lies in the model's data block and
    // its address changes when the block moves.
    auto vertex_list = [](ZeModel& m) { return kxEntryVertexList(&m.GetObject()->vertex_lists.get()[0]); };
    ASSERT_NE(kxGetVertexListBuffer(vertex_list(model)), nullptr);
    ASSERT_NE(kxGetIndexListBuffer(kxEntryIndexList(&model.GetObject()->index_lists.get()[0])), nullptr);

    // The first model's block goes; compaction moves the second one's down.
    first->Release();
    // Two frame ends are needed, since the keep-alive of 1 carries a model past the first.
    ZeEndFrame();
    ZeEndFrame();
    void* before = model.GetData();
    ZeObjectManagerRequestCompaction();
    ZeEndFrame();
    ASSERT_NE(model.GetData(), before);
    const unsigned char* data = static_cast<const unsigned char*>(model.GetData());
    const unsigned char* object = reinterpret_cast<const unsigned char*>(model.GetObject());
    EXPECT_TRUE(object > data && object < data + model.GetDataSize());
    EXPECT_EQ(model.GetObject()->node_count, 2);
    // The vertex buffer has to be found from the list at its new address as well, not just from
    // the place where the list lay when the buffer was made.
    EXPECT_NE(kxGetVertexListBuffer(vertex_list(model)), nullptr);
}

// A copied model has an object of its own and no data block, so GetData returns null on a model
// that is ready. Code that works on a model's data block has to allow for this.
TEST(ZeModelTest, CopiedModelOwnsItsObject) {
    kxtest::KxDevice device; // the copy gets device buffers
    Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    ZeModel source(file.data(), file.size(), 0);
    ZeModel copy(&source);
    ASSERT_TRUE(copy.IsReady());
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetInstance()->object_owned, 1);
    EXPECT_NE(copy.GetObject(), source.GetObject());
    EXPECT_EQ(copy.GetObject()->node_count, 2);
    EXPECT_EQ(copy.m_iNodeCount, 2);
}

TEST(ZeModelTest, CopiesKeepTheirTextureListWhenTheSourceGoes) {
    kxtest::KxDevice device;
    Library library(zetest::GameConfig()); // data blocks from the global allocation
    kxTexListEntryDesc textures[] = {{"one", KX_TEXLIST_DEFAULT_FILTER, 7, 7, 0, 0},
                                     {"two", KX_TEXLIST_HAS_WORD_A, 3, 1, 42, 0}};
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject(), {textures[0], textures[1]});
    ZeModel* source = new ZeModel(file.data(), file.size(), 0);
    ZeModel copy(source);
    ASSERT_TRUE(copy.IsReady());
    source->Release();
    ZeEndFrame();
    ZeEndFrame(); // the source and its data block are gone

    // The names are compared as text after the source has been deleted, so both the entries and
    // the strings they point to must belong to the copy.
    const kxTexListData* list = copy.GetInstance()->tex_list_data;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2u);
    EXPECT_STREQ(list->entries.get()[0].name.get(), "one");
    EXPECT_STREQ(list->entries.get()[1].name.get(), "two");

    // A copy of the copy takes the list's entries as the first copy did.
    ZeModel second(&copy);
    ASSERT_TRUE(second.IsReady());
    ASSERT_EQ(second.GetInstance()->texture_count, 2);
    EXPECT_EQ(second.GetInstance()->textures[1].filter_preset, 3);
    EXPECT_EQ(second.GetInstance()->textures[1].user_word_a, 42);
    // The second copy has a list of its own too, and so does not lean on the model it was copied
    // from.
    EXPECT_NE(second.GetInstance()->tex_list_data, list);
}

TEST(ZeModelTest, BadModelFilesFailWithModelErrors) {
    oxtest::DebugCapture capture;
    Library library;
    kxObjectDesc broken = zetest::OneTriangleObject();
    // The chunk structure stays intact and the fault lies in the object, so the model itself has
    // to refuse it. The report is searched for rather than compared as a whole, which leaves room
    // for other text beside it.
    broken.mesh_sets[0].meshes[0].material = 5; // names no material
    const Bytes refused = zetest::ModelFile(broken);
    capture.Clear();
    ZeModel model(refused.data(), refused.size(), 0);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_FALSE(model.IsReady());
    EXPECT_EQ(model.GetInstance(), nullptr);
    EXPECT_NE(capture.Text().find("Zerith error : Bad model chunk data."), std::string::npos);

    const Bytes cut = zetest::ModelFile(zetest::OneTriangleObject());
    capture.Clear();
    // Half a file already fails at the copy, and exactly one report is expected for it.
    ZeModel truncated(cut.data(), cut.size() / 2, 0);
    EXPECT_TRUE(truncated.IsFailed());
    EXPECT_EQ(capture.Text(), Line("Zerith error : Bad model chunk data."));
}

TEST(ZeMotionTest, MotionFromFileReadsItsFrames) {
    Library library;
    // Neither 2 nor 30 is the 0 that a failed motion returns, so the two getters are shown to read
    // the file.
    const Bytes file = kxMotionWriter(KX_MOTION_NODE | KX_MOTION_REPEAT, 2.0f, 30.0f).BuildFile(KX_TAG_NZMO);
    ZeMotion* motion = new ZeMotion(file.data(), file.size());
    ASSERT_TRUE(motion->IsReady());
    EXPECT_EQ(motion->GetTag(), OX_TAG('Z', 'M', 'O', 'T'));
    EXPECT_EQ(motion->GetStartFrame(), 2.0f);
    EXPECT_EQ(motion->GetEndFrame(), 30.0f);
    EXPECT_EQ(motion->GetKeepAlive(), 0);
    motion->Release();
    ZeEndFrame(); // motions go at the first frame end
    EXPECT_EQ(ZeObjectManagerCountReleased(), 0);

    oxtest::DebugCapture capture;
    const Bytes model = zetest::ModelFile(zetest::OneTriangleObject());
    // A model file is a well-formed chunk file without a motion in it, so the failure is reported
    // as bad motion data and not as bad model data.
    ZeMotion wrong(model.data(), model.size());
    EXPECT_TRUE(wrong.IsFailed());
    EXPECT_EQ(wrong.GetStartFrame(), 0.0f);
    EXPECT_NE(capture.Text().find("Zerith error : Bad motion chunk data."), std::string::npos);
}

// A material motion written and relocated in storage of its own: diffuse red of material 0, 0 at
// frame 0 to 1 at frame 10.
struct DiffuseMotion {
    // The steps depend on each other: the file is built, copied into the words, relocated there in
    // place and then read for its motion. EXPECT is used because ASSERT cannot stand in a
    // constructor.
    DiffuseMotion() {
        kxMaterialMotionWriter writer(KX_MOTION_ONCE, 0.0f, 10.0f);
        writer.AddChannel(KX_MATERIAL_CHANNEL_DIFFUSE_R, 0, 0, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0.0f, 10.0f,
                          std::vector<kxKeyFloat>{{0.0f, 0.0f}, {10.0f, 1.0f}}, 0.0f, 10.0f);
        const Bytes file = writer.BuildFile();
        // Storage in 8-byte words gives the file its alignment, and size / 8 + 1 leaves enough
        // room for a length that is no multiple of 8: 20 bytes get 3 words, or 24 bytes.
        words.assign(file.size() / 8 + 1, 0);
        std::memcpy(words.data(), file.data(), file.size());
        kxChunkArea area{};
        EXPECT_EQ(kxRelocateChunkFile(words.data(), file.size(), &area), 1);
        EXPECT_EQ(kxReadMaterialMotion(&area, &motion), 1);
    }
    // The motion lies inside this storage, so the vector must not be resized and the struct has to
    // live for as long as the motion is in use.
    std::vector<uint64_t> words;
    const kxMotion* motion = nullptr;
};

float Diffuse(const kxObject* object) {
    return kxEntryMaterial(&object->materials.get()[0])->colours.get()->diffuse[0];
}

// A model made from another model and a motion gets a material set of its own. Applying the motion
// writes to that set, so models sharing one source can show different colours while the source
// keeps its own.
TEST(ZeModelTest, PerInstanceMaterialsFollowTheMotionAndGoWithTheirSet) {
    kxtest::KxDevice device; // a set out of the object's reach has buffers of its own
    Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject(1));
    ZeModel source(file.data(), file.size(), 0);
    ASSERT_TRUE(source.IsReady());
    DiffuseMotion motion;
    ASSERT_NE(motion.motion, nullptr);

    plat::GfxVertexBuffer* own_buffer = nullptr;
    kxObject* set = nullptr;
    {
        // The instance refers to the source's object, so the source has to outlive this model. The
        // inner scope sees to that and also ends the model early enough for the checks behind it.
        ZeModel animated(&source, motion.motion);
        ASSERT_TRUE(animated.IsReady());
        ZeModelInstance* instance = animated.GetInstance();
        EXPECT_EQ(instance->per_instance_materials, 1);
        EXPECT_EQ(instance->material_source, source.GetObject());
        set = static_cast<kxObject*>(instance->material_set);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->material_count, 1);

        // The linear ramp gives frame / 10, so frame 2.5 yields 0.25 and frame 7.5 yields 0.75.
        // Two frames are tried to show that a later call replaces the earlier value.
        EXPECT_EQ(animated.ApplyMaterialMotion(motion.motion, 2.5f), 1);
        EXPECT_FLOAT_EQ(Diffuse(set), 0.25f);
        EXPECT_EQ(animated.ApplyMaterialMotion(motion.motion, 7.5f), 1);
        EXPECT_FLOAT_EQ(Diffuse(set), 0.75f);
        EXPECT_FLOAT_EQ(Diffuse(source.GetObject()), 1.0f); // the model's own material is untouched
        // The source was made without a motion and has no material set to write to, so the call
        // returns 0.
        EXPECT_EQ(source.ApplyMaterialMotion(motion.motion, 2.5f), 0);

        if (kxIsMaterialInstanceCopy(set)) {
            own_buffer = kxGetVertexListBuffer(kxEntryVertexList(&set->vertex_lists.get()[0]));
            ASSERT_NE(own_buffer, nullptr);
            // The extra reference keeps the buffer alive beyond the model's end, so that its count
            // can still be read there.
            own_buffer->AddRef();
        }
    }
    // The set was released before its block was freed: the model library forgets it and its
    // buffers went with it.
    EXPECT_EQ(kxIsMaterialInstanceCopy(set), 0);
    if (own_buffer) {
        // Release returns the number of references left. A result of 0 means the test held the
        // last one and the set had already given up its own; a higher number would show a
        // reference that was left behind.
        EXPECT_EQ(own_buffer->Release(), 0u);
    }
}

} // namespace
