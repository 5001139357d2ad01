// The locus flag node type on the recording device: edge points from each source, the spread of
// the edges along the flag, drawing and the blocks that cannot build.
#include "sgl_spangle_testing.h"

#include "common/lwk_sgl_writer_trails.h"
#include "spangle/sgl_locus_flag.h"
#include "spangle/sgl_solid.h"

#include <climits>
#include <cstring>
#include <cmath>
#include <string>

namespace {

using sgltest::SpangleTest;

// A spangle of a fixed world matrix whose coordinate targets are that matrix moved along z by
// index + 1; indices above 2 are unknown.
class Target : public LwkSpangle {
public:
    Target(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node, const float* world)
        : LwkSpangle(parent, data, node, nullptr) {
        std::memcpy(m_world, world, sizeof(m_world));
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return 2; }
    int GetCoordinateByIndex(const float* in, float* out, int32_t index) override {
        if (index < 0 || index > 2) {
            return 0;
        }
        float m[16];
        std::memcpy(m, in, sizeof(m));
        m[14] += float(index + 1);
        std::memcpy(out, m, sizeof(m));
        return 1;
    }

private:
    float m_world[16];
};

class LocusFlagTest : public SpangleTest {
protected:
    // A file of a solid (node id 5, the flag's parent) holding the flag (node id 1) and, after
    // it, a node of id 7; a node of id 8 below the flag. Answers the flag; the nodes of ids 7 and
    // 8 are made by the tests that need them (records 3 and 4).
    SglLocusFlag* Flag(const SglLocusFlagData& d, const float* parentMatrix = nullptr) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t holder = w.AddNode(106, 5, "holder");
        const uint32_t node = w.AddNode(102, 1, "flag");
        const uint32_t sibling = w.AddNode(2, 7, "sibling");
        const uint32_t child = w.AddNode(2, 8, "child");
        w.AddChild(top, holder);
        w.AddChild(holder, node);
        w.AddChild(holder, sibling);
        w.AddChild(node, child);
        const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
        LwkAddDrawEssences(w, holder, 0xFFFFFFFFu, texture);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
        LwkSetTypeBlock(w, holder, LwkBuildSolidBlock(LwkDefaultSolidData()));
        LwkSetTypeBlock(w, node, LwkBuildLocusFlagBlock(d));
        Load(w);
        parent = Make<SglSolid>(data->GetNode(1));
        if (parentMatrix != nullptr) {
            Place(parent, parentMatrix);
        }
        auto* f = static_cast<SglLocusFlag*>(SglLocusFlag::Create(parent, data, data->GetNode(2), nullptr));
        f->SetTimeStep(1.0f);
        return f;
    }
    void TearDown() override {
        delete parent;
        SpangleTest::TearDown();
    }
    static void Move(SglLocusFlag* f, float x, float y) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
        Place(f, m);
        f->Update(nullptr);
    }
    SglSolid* parent = nullptr;
};

TEST_F(LocusFlagTest, EdgePointsBySource) {
    // The parent sits at (10, 0, 0) turned a quarter about z (x goes to y); the flag at (1, 2, 0)
    // with the edge's offset (0, 1, 0). The node of id 7 (the flag's sibling) sits at (20, 0, 0),
    // also turned a quarter; the node of id 8 (the flag's child) at (0, 30, 0), turned a half.
    // With the position only, the point is the flag's position + offset + the target's position;
    // otherwise (flag position + offset) turned by the target, then moved by it.
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const float sibling[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
    const float child[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 30, 0, 1};
    struct Case {
        const char* what;
        int32_t source, nodeId, positionOnly, coordIndex;
        float want[3];
    } const cases[] = {
        {"own point", 0, 5, 0, -1, {1, 3, 0}},
        {"own point: the coordinate index is not read", 0, 7, 0, 1, {1, 3, 0}},
        {"parent's position", 1, 5, 1, -1, {11, 3, 0}},
        // The parent's rotation, its translation the offset (0, 1, 0) through the parent: (9, 0, 0).
        {"parent's frame", 1, 5, 0, -1, {9 - 2, 1, 0}},
        {"from the flag: its child's position", 2, 8, 1, -1, {1, 33, 0}},
        {"from the flag: its child's frame", 2, 8, 0, -1, {-1, 27, 0}},
        {"from the flag: the parent lies outside, the identity stays", 2, 5, 0, -1, {1, 3, 0}},
        {"from the parent: the flag's sibling's position", 3, 7, 1, -1, {21, 3, 0}},
        {"from the parent: the sibling's frame", 3, 7, 0, -1, {17, 1, 0}},
        {"from the parent: the flag's child", 3, 8, 1, -1, {1, 33, 0}},
        {"from the parent: the parent itself", 3, 5, 1, -1, {11, 3, 0}},
        {"from the parent: no such node, the identity stays", 3, 99, 0, -1, {1, 3, 0}},
        {"parent found by id from the root", 4, 5, 1, -1, {11, 3, 0}},
        {"sibling found by id from the root", 4, 7, 0, -1, {17, 1, 0}},
        {"coordinate 0 of the sibling", 3, 7, 1, 0, {21, 3, 1}},
        {"coordinate 2 of the sibling, its frame", 3, 7, 0, 2, {17, 1, 3}},
        {"coordinate 1 of the child from the root", 4, 8, 0, 1, {-1, 27, 2}},
        {"an unknown coordinate leaves the world matrix", 3, 7, 1, 9, {21, 3, 0}},
        {"an unknown source keeps the identity", 9, 5, 0, 0, {1, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLocusFlagData d = LwkDefaultLocusFlagData();
        d.edges[0].source = c.source;
        d.edges[0].nodeId = c.nodeId;
        d.edges[0].positionOnly = c.positionOnly;
        d.edges[0].coordIndex = c.coordIndex;
        d.edges[0].offset[1] = 1.0f;
        SglLocusFlag* f = Flag(d, turned);
        ASSERT_FALSE(f->IsFailed());
        auto* s = new Target(parent, data, data->GetNode(3), sibling);
        auto* below = new Target(f, data, data->GetNode(4), child);
        ASSERT_EQ(parent->FindByNodeId(7), s);
        ASSERT_EQ(parent->FindByNodeId(8), below);
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 0, 1};
        Place(f, m);
        f->Update(nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(f->GetSample(0, 0)[k], c.want[k], 1e-5f) << k;
        }
        delete below;
        delete s;
        delete f;
        delete parent;
        parent = nullptr;
    }
}

// Edge B shares the target matrix that edge A found: a source that finds nothing keeps it.
TEST_F(LocusFlagTest, AnEdgeThatFindsNothingKeepsTheLastTargetMatrix) {
    const float sibling[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
    SglLocusFlagData d = LwkDefaultLocusFlagData();
    d.edges[0].source = 3;
    d.edges[0].nodeId = 7;
    d.edges[1].source = 3;
    d.edges[1].nodeId = 99;
    d.edges[1].positionOnly = 1;
    d.edges[1].offset[0] = d.edges[1].offset[1] = d.edges[1].offset[2] = 0.0f;
    SglLocusFlag* f = Flag(d);
    ASSERT_FALSE(f->IsFailed());
    auto* s = new Target(parent, data, data->GetNode(3), sibling);
    Move(f, 1.0f, 2.0f);
    EXPECT_NEAR(f->GetSample(1, 0)[0], 21.0f, 1e-5f);
    EXPECT_NEAR(f->GetSample(1, 0)[1], 2.0f, 1e-5f);
    delete s;
    delete f;
}

TEST_F(LocusFlagTest, HalfSineSpreadBulgesInTheMiddleAndMeetsAtTheTail) {
    SglLocusFlagData d = LwkDefaultLocusFlagData();
    d.historyLength = 9;
    d.segments = 8;
    d.edges[0].spread = 2;
    d.edges[0].spreadAmount = 1.0f;
    SglLocusFlag* f = Flag(d);
    for (int i = 0; i < 12; ++i) {
        Move(f, float(i), 0.0f);
    }
    const SglLocusFlagRow* r = f->GetRows();
    // Edge A lies at y 0, edge B a unit above; A spreads downwards by up to one unit.
    EXPECT_NEAR(r[0].a[1], 0.0f, 1e-5f);
    EXPECT_NEAR(r[4].a[1], -1.0f, 1e-4f);
    EXPECT_NEAR(r[8].a[1], 0.0f, 1e-4f);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GT(r[i].a[1], r[i + 1].a[1]) << i;
    }
    for (int i = 0; i <= 8; ++i) {
        EXPECT_NEAR(r[i].b[1], 1.0f, 1e-5f) << i;
    }
    capture->draws.clear();
    f->Draw(nullptr, nullptr, nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 18u);
    EXPECT_EQ(f->GetBatchVertexCount(), 18);
    delete f;
}

TEST_F(LocusFlagTest, AlphaFactorsOutsideTheByteAreHeldToIt) {
    struct Case {
        int32_t head, tail;
        uint32_t headAlpha, tailAlpha;
    } const cases[] = {{INT32_MIN, 255, 0, 255}, {255, INT32_MIN, 255, 0}, {INT32_MAX, -7, 255, 0}, {128, 128, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head) + " " + std::to_string(c.tail));
        SglLocusFlagData d = LwkDefaultLocusFlagData();
        d.headAlpha = c.head;
        d.tailAlpha = c.tail;
        SglLocusFlag* f = Flag(d);
        ASSERT_FALSE(f->IsFailed());
        EXPECT_EQ(f->GetRows()[0].baseA >> 24, c.headAlpha);
        EXPECT_EQ(f->GetRows()[7].baseB >> 24, c.tailAlpha);
        delete f;
        delete parent;
        parent = nullptr;
    }
}

TEST_F(LocusFlagTest, BlocksThatCannotBuild) {
    struct Case {
        const char* what;
        int32_t interpolation, history, segments;
        float textureLength;
    } const cases[] = {{"no segments", 0, 8, 0, 1.0f},
                       {"history of one", 1, 1, 4, 1.0f},
                       {"texture length below 1e-7", 0, 8, 4, 1e-8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLocusFlagData d = LwkDefaultLocusFlagData();
        d.interpolation = c.interpolation;
        d.historyLength = c.history;
        d.segments = c.segments;
        d.textureLength = c.textureLength;
        SglLocusFlag* f = Flag(d);
        EXPECT_TRUE(f->IsFailed());
        Move(f, 1.0f, 0.0f);
        f->Draw(nullptr, nullptr, nullptr);
        delete f;
        delete parent;
        parent = nullptr;
    }
}

} // namespace
