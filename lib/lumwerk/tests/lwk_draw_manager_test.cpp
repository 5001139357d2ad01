// The draw manager on the recording device: queued sprites and points grouped by node record
// into one draw each, the capacity limit, sprite and point geometry, drawing at once, the batch
// slots and a failed manager.
#include "kernel/lwk_draw_manager.h"

#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "lwk_server_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using kdtest::BatchSpangle;
using kdtest::DrawFixture;
using kdtest::RecordingSortManager;

// Gives each test a root and a draw manager over two node records. The tests queue or draw through
// the manager and then read from capture->draws what reached the recording device.
class DrawManagerTest : public DrawFixture {
protected:
    void SetUp() override {
        // The base must come first: the data, the nodes and the root node used below are its
        // members.
        DrawFixture::SetUp();
        LoadNodes(2, {0x100, 0x100});
        root = new SglRoot(nullptr, data, RootNode(), nullptr);
        ASSERT_NE(root, nullptr);
        // The capacity test relies on this number: 512 entries of a kind are accepted and the next
        // one is refused.
        manager = new LwkSpangleDrawManager(512);
        ASSERT_TRUE(manager && !manager->IsFailed());
    }
    void TearDown() override {
        // Taken down in reverse, so the manager and the root are gone before the base releases
        // what they were built on.
        delete manager;
        delete root;
        DrawFixture::TearDown();
    }
    // Two calls with the same node give two spangles that share one node record, which is what the
    // grouping tests need.
    BatchSpangle* Emitter(size_t node) { return new BatchSpangle(root, data, Node(node), 0); }

    // The texture corners (0.25, 0.125) and (0.75, 0.875) use four different values, so a swapped
    // or mirrored coordinate shows up in the corner test.
    static LwkSpriteRecord Sprite(float x, float y, float w, float h, int32_t rotation = 0,
                                  uint32_t colour = 0xFF112233u) {
        return LwkSpriteRecord{x, y, 0.0f, colour, w, h, 0.25f, 0.125f, 0.75f, 0.875f, rotation};
    }

    SglRoot* root = nullptr;
    LwkSpangleDrawManager* manager = nullptr;
};

TEST_F(DrawManagerTest, QueuedEntriesDrawOnePrimitivePerNodeInFirstEntryOrder) {
    BatchSpangle* a1 = Emitter(0);
    BatchSpangle* b1 = Emitter(1);
    BatchSpangle* a2 = Emitter(0);
    LwkSpriteRecord one[1] = {Sprite(0, 0, 1, 1)};
    LwkSpriteRecord two[2] = {Sprite(0, 0, 1, 1), Sprite(1, 1, 1, 1)};
    // Node 1 is queued before node 0, so a draw order taken from the node index would fail here.
    ASSERT_EQ(manager->QueueSprites(b1, two, 2, nullptr), 1);
    ASSERT_EQ(manager->QueueSprites(a1, one, 1, nullptr), 1);
    ASSERT_EQ(manager->QueueSprites(a2, two, 2, nullptr), 1);
    manager->Flush();
    // Node 1 queued first: its two sprites; then node 0's emitters together: three sprites.
    ASSERT_EQ(capture->draws.size(), 2u);
    // A sprite is two triangles, 6 vertices: 2 sprites give 12, and the 1 + 2 sprites of node 0
    // give 18.
    EXPECT_EQ(capture->draws[0].vertices, 12u);
    EXPECT_EQ(capture->draws[1].vertices, 18u);
    EXPECT_EQ(capture->draws[1].type, plat::kGfxPtTriangleList);
    // Flush empties the queues: a second flush draws nothing.
    EXPECT_EQ(manager->GetSpriteCount(), 0);
    capture->draws.clear();
    manager->Flush();
    EXPECT_TRUE(capture->draws.empty());
}

TEST_F(DrawManagerTest, EntriesBeyondTheCapacityAreDropped) {
    BatchSpangle* a = Emitter(0);
    LwkSpriteRecord sprite[1] = {Sprite(0, 0, 1, 1)};
    LwkPointRecord point[1] = {{0, 0, 0, 0xFFFFFFFFu, 0}};
    // Both kinds are filled side by side and accepted to the end, so sprites and points each have
    // their own 512 places.
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(manager->QueueSprites(a, sprite, 1, nullptr), 1) << i;
        ASSERT_EQ(manager->QueuePoints(a, point, 1, nullptr, 2.0f), 1) << i;
    }
    // Entry 513 is refused with 0 and replaces nothing: the count stays at 512 and the flush draws
    // exactly the accepted entries.
    EXPECT_EQ(manager->QueueSprites(a, sprite, 1, nullptr), 0);
    EXPECT_EQ(manager->QueuePoints(a, point, 1, nullptr, 2.0f), 0);
    EXPECT_EQ(manager->GetSpriteCount(), 512);
    manager->Flush();
    ASSERT_EQ(capture->draws.size(), 2u);
    // Points are drawn before sprites, although each round queued the sprite first.
    EXPECT_EQ(capture->draws[0].vertices, 512u);     // points
    EXPECT_EQ(capture->draws[1].vertices, 512u * 6); // sprites
    // Reset empties the queues without drawing; they accept entries again.
    ASSERT_EQ(manager->QueueSprites(a, sprite, 1, nullptr), 1);
    manager->Reset();
    EXPECT_EQ(manager->GetSpriteCount(), 0);
}

TEST_F(DrawManagerTest, UnrotatedSpriteSpansItsSizeAroundItsCentre) {
    BatchSpangle* a = Emitter(0);
    LwkSpriteRecord sprite[1] = {Sprite(10, 20, 4, 2)};
    // Identity view: view space is world space.
    manager->QueueSprites(a, sprite, 1, nullptr);
    manager->Flush();
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    ASSERT_EQ(d.vertices, 6u);
    // Six words to a vertex: x, y, z, the colour, then u and v.
    ASSERT_EQ(d.strideWords, 6u);
    // The centre (10, 20) and the size 4 x 2 give x = 10 - 2 and 10 + 2, y = 20 - 1 and 20 + 1.
    // The upper edge has the larger y and the smaller v. The order is top-left, bottom-left,
    // top-right, then top-right, bottom-left, bottom-right.
    struct Corner {
        float x, y, u, v;
    } const expected[6] = {
        {8, 21, 0.25f, 0.125f},  {8, 19, 0.25f, 0.875f}, {12, 21, 0.75f, 0.125f},
        {12, 21, 0.75f, 0.125f}, {8, 19, 0.25f, 0.875f}, {12, 19, 0.75f, 0.875f},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d.Word(i, 0), expected[i].x);
        EXPECT_FLOAT_EQ(d.Word(i, 1), expected[i].y);
        EXPECT_FLOAT_EQ(d.Word(i, 2), 0.0f);
        // The colour is an integer packed into a vertex word, so its bits are compared and not a
        // float value.
        EXPECT_EQ(d.Raw(i, 3), 0xFF112233u);
        EXPECT_FLOAT_EQ(d.Word(i, 4), expected[i].u);
        EXPECT_FLOAT_EQ(d.Word(i, 5), expected[i].v);
    }
}

TEST_F(DrawManagerTest, RotatedSpriteKeepsItsCentreAndSize) {
    BatchSpangle* a = Emitter(0);
    LwkSpriteRecord sprite[1] = {Sprite(1, 1, 4, 2, 0x4000)}; // a quarter turn
    // DrawSprites draws at once, so no Flush follows.
    manager->DrawSprites(a, sprite, 1, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    // Top-left and bottom-right lie opposite the centre; a quarter turn swaps the extents.
    EXPECT_NEAR((d.Word(0, 0) + d.Word(5, 0)) / 2, 1.0f, 1e-5);
    EXPECT_NEAR((d.Word(0, 1) + d.Word(5, 1)) / 2, 1.0f, 1e-5);
    // The width 4 now lies along y and the height 2 along x. The absolute difference accepts a
    // turn in either direction.
    EXPECT_NEAR(std::fabs(d.Word(0, 0) - d.Word(5, 0)), 2.0f, 1e-5);
    EXPECT_NEAR(std::fabs(d.Word(0, 1) - d.Word(5, 1)), 4.0f, 1e-5);
    // Vertices 1 and 2 are the other diagonal, which rules out a shape where just one pair of
    // corners was turned.
    EXPECT_NEAR(std::fabs(d.Word(2, 0) - d.Word(1, 0)), 2.0f, 1e-5);
}

TEST_F(DrawManagerTest, SpritesAreBuiltInViewSpaceAndTurnedBackByTheInverseView) {
    // View = translation by (0, 0, -10); the entry matrix moves the sprite by (5, 0, 0).
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1};
    env->SetViewMatrix(view);
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    BatchSpangle* a = Emitter(0);
    LwkSpriteRecord sprite[1] = {Sprite(0, 0, 2, 2)};
    manager->QueueSprites(a, sprite, 1, move);
    manager->Flush();
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    // The vertices hold view-space positions (z = -10).
    EXPECT_FLOAT_EQ(d.Word(0, 0), 4.0f);
    EXPECT_FLOAT_EQ(d.Word(0, 2), -10.0f);
}

TEST_F(DrawManagerTest, PointsDrawAsOnePointListOfTheFirstEntrysSize) {
    BatchSpangle* a1 = Emitter(0);
    BatchSpangle* a2 = Emitter(0);
    LwkPointRecord p1[2] = {{1, 2, 3, 0xFF0000FFu, 0}, {4, 5, 6, 0xFF00FF00u, 0}};
    LwkPointRecord p2[1] = {{0, 0, 0, 0x80FFFFFFu, 0}};
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    manager->QueuePoints(a1, p1, 2, nullptr, 3.0f);
    // Size and matrix both differ from the first entry's: the size 9 has no effect on the shared
    // draw, while the matrix still applies to this entry's point.
    manager->QueuePoints(a2, p2, 1, move, 9.0f);
    manager->Flush();
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    EXPECT_EQ(d.type, plat::kGfxPtPointList);
    ASSERT_EQ(d.vertices, 3u);
    // The point size is a float held in a 32-bit render state, so the expected value is the bit
    // pattern of 3.0f, copied with memcpy.
    EXPECT_EQ(kx->RenderState(plat::kRsPointSize), [] {
        float f = 3.0f;
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }());
    EXPECT_FLOAT_EQ(d.Word(1, 0), 4.0f);
    EXPECT_EQ(d.Raw(1, 3), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(d.Word(1, 4), 0.0f);
    // The second entry's matrix moves its point.
    EXPECT_FLOAT_EQ(d.Word(2, 0), 10.0f);
    EXPECT_FLOAT_EQ(d.Word(2, 1), 20.0f);
    EXPECT_FLOAT_EQ(d.Word(2, 2), 30.0f);
}

TEST_F(DrawManagerTest, LitSpritesCarryTheNegatedNormalisedNormal) {
    BatchSpangle* a = Emitter(0);
    LwkSpriteRecord sprite[1] = {Sprite(0, 0, 2, 2)};
    const float normal[3] = {0, 3, 4};
    manager->QueueLitSprites(a, sprite, 1, nullptr, normal);
    manager->QueueLitSprites(a, sprite, 1, nullptr, nullptr);
    manager->Flush();
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    ASSERT_EQ(d.vertices, 12u);
    // Three words more than a plain sprite: the normal sits in words 3 to 5, behind the position.
    ASSERT_EQ(d.strideWords, 9u);
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); x and y change sign and z keeps its own. A
    // negated zero still compares equal to 0.
    EXPECT_FLOAT_EQ(d.Word(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(d.Word(0, 4), -0.6f);
    EXPECT_FLOAT_EQ(d.Word(0, 5), 0.8f);
    // Without a normal: (-1, 1, 1), normalised, x and y negated.
    const float k = 1.0f / std::sqrt(3.0f);
    // Vertex 6 is the first of the second sprite. The two entries share a draw but not a normal,
    // as it is stored in the vertices.
    EXPECT_FLOAT_EQ(d.Word(6, 3), k);
    EXPECT_FLOAT_EQ(d.Word(6, 4), -k);
    EXPECT_FLOAT_EQ(d.Word(6, 5), k);
}

TEST_F(DrawManagerTest, DrawingAtOnceUsesTheGivenMatrixForPointsAndSkipsEmptyArrays) {
    BatchSpangle* a = Emitter(0);
    LwkPointRecord p[1] = {{1, 2, 3, 0xFFFFFFFFu, 0}};
    // A null array with a count and an array with a count of 0 are both skipped before anything
    // reaches the device.
    manager->DrawPoints(a, nullptr, 1, nullptr, 1.0f);
    manager->DrawPoints(a, p, 0, nullptr, 1.0f);
    manager->DrawSprites(a, nullptr, 1, nullptr);
    EXPECT_TRUE(capture->draws.empty());
    manager->DrawPoints(a, p, 1, nullptr, 1.0f);
    ASSERT_EQ(capture->draws.size(), 1u);
    // Untransformed in the vertex; the matrix is the primitive's world matrix.
    EXPECT_FLOAT_EQ(capture->draws[0].Word(0, 0), 1.0f);
}

TEST_F(DrawManagerTest, RecordBlocksComeFromTheDataHeap) {
    // The last check wants exactly this number again, so neither the null free nor the request for
    // 0 sprites may leave anything on the heap.
    uint32_t before = heaps->BytesInUse();
    LwkSpriteRecord* sprites = manager->AllocSprites(4);
    LwkPointRecord* points = manager->AllocPoints(4);
    ASSERT_NE(sprites, nullptr);
    ASSERT_NE(points, nullptr);
    EXPECT_GT(heaps->BytesInUse(), before);
    EXPECT_EQ(manager->FreeSprites(sprites), 1);
    manager->FreePoints(points);
    EXPECT_EQ(manager->FreeSprites(nullptr), 0);
    EXPECT_EQ(manager->AllocSprites(0), nullptr);
    EXPECT_EQ(heaps->BytesInUse(), before);
}

TEST_F(DrawManagerTest, DrawBatchDrawsTheGroupInTheGivenPrimitive) {
    // The last argument sets how many vertices a spangle adds to the batch: 3 + 4 = 7 below.
    BatchSpangle* first = new BatchSpangle(root, data, Node(0), 3);
    BatchSpangle* second = new BatchSpangle(root, data, Node(0), 4);
    RecordingSortManager iterator;
    iterator.group = {first, second};
    LwkDynamicPrimitive primitive;
    LwkBatchBegin begin{2, 0, 16, 0, nullptr, 2};
    // A missing iterator or primitive is refused with 0 before a spangle is asked for vertices;
    // otherwise the batch counts below would exceed 1.
    EXPECT_EQ(manager->DrawBatch(nullptr, first, 2, &primitive, &begin), 0);
    EXPECT_EQ(manager->DrawBatch(&iterator, first, 2, nullptr, &begin), 0);
    EXPECT_EQ(manager->DrawBatch(&iterator, first, 2, &primitive, &begin), 1);
    ASSERT_EQ(capture->draws.size(), 1u);
    // The primitive keeps all 7 vertices, but the incomplete third triangle is not drawn.
    EXPECT_EQ(capture->draws[0].vertices, 6u); // 7 vertices: two whole triangles
    EXPECT_EQ(primitive.GetVertexCount(), 7u);
    ASSERT_EQ(first->batches.size(), 1u);
    EXPECT_EQ(second->batches.size(), 1u);
    EXPECT_EQ(iterator.marked, std::vector<int>{1});

    // Cancelling is called with the first spangle, yet it reaches the second through the
    // iterator's group and hands it a null batch.
    manager->CancelBatch(&iterator, first);
    ASSERT_EQ(second->batches.size(), 2u);
    EXPECT_EQ(second->batches[1], nullptr);
}

TEST_F(DrawManagerTest, RunningAnalyserGetsOneDrawRecordPerGroupForTheQueuesLastEntry) {
    ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
    const std::string dir = "lwk_draw_manager_tmp_analyser";
    // Leftovers of an interrupted run would mix with this one; removing a directory that does not
    // exist is no error.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The analyser writes its records straight into this buffer, so it must outlive the analyser
    // and is read directly below.
    std::vector<uint8_t> buffer(LWK_PERF_MIN_BUFFER);
    auto* analyser = new LwkPerformanceAnalyzer();
    analyser->Start(dir.c_str(), buffer.data(), uint32_t(buffer.size()));
    LwkSetPerformanceAnalyzer(analyser);

    BatchSpangle* a = Emitter(0);
    BatchSpangle* b = Emitter(1);
    LwkSpriteRecord sprite[1] = {Sprite(0, 0, 1, 1)};
    manager->QueueSprites(a, sprite, 1, nullptr);
    manager->QueueSprites(b, sprite, 1, nullptr);
    manager->Flush();
    ASSERT_EQ(analyser->GetCount(), 2u);
    const auto* records = reinterpret_cast<const LwkPerformanceRecord*>(buffer.data());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].kind, LWK_PERF_SPANGLE);
        EXPECT_EQ(records[i].flag, 0) << "a draw record";
        // Both records carry the node of b, the entry queued last, although the first group
        // belongs to a.
        EXPECT_EQ(records[i].nodeNumber, b->GetNode()->patternOffset);
    }
    EXPECT_EQ(b->GetPerfFileId(), 0);

    // The global pointer is cleared before the analyser is deleted, so no later draw can reach a
    // deleted object.
    LwkSetPerformanceAnalyzer(nullptr);
    analyser->Stop();
    delete analyser;
    std::filesystem::remove_all(dir);
}

TEST(DrawManagerFailure, FailedManagerQueuesAndDrawsNothing) {
    lwktest::ScopedHeaps heaps;
    LwkSpangleDrawManager failed(0);
    EXPECT_TRUE(failed.IsFailed());
    LwkSpriteRecord sprite{};
    // The null spangle is harmless because a failed manager refuses the entry first.
    EXPECT_EQ(failed.QueueSprites(nullptr, &sprite, 1, nullptr), 0);
    failed.Flush();
    // A data heap too small for the arrays fails the manager too.
    lwktest::ScopedHeaps tiny(4096);
    // Declared after its heap and so destroyed before it.
    LwkSpangleDrawManager small(512);
    EXPECT_TRUE(small.IsFailed());
}

} // namespace
