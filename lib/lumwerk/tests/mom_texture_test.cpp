// Texture sampling behaviours on a written node with texture essences: cell walks, UV
// rectangles and UV offsets.
#include "behaviour/mom_texture.h"

#include "common/esc_texture.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_texture_state.h"
#include "mom_behaviour_testing.h"

#include <cmath>
#include <tuple>

using namespace momtest;

namespace {

MomTexturePatternParams Pattern(int32_t columns, int32_t rows, uint32_t layout = 0) {
    MomTexturePatternParams p{};
    p.layout = layout;
    p.columns = columns;
    p.rows = rows;
    p.lastCell = columns * (rows > 0 ? rows : columns) - 1;
    p.interval = 0;
    p.pattern = 7;
    return p;
}

class TextureTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        Textures(1);
    }
    void Textures(int n) {
        essences.clear();
        for (int i = 0; i < n; ++i) {
            essences.push_back({ESC_TEXTURE_TYPE_ID, LwkBuildTextureStateBlock(nullptr)});
        }
    }
    EscTexture* Texture(int n = 0) const {
        return static_cast<EscTexture*>(s->FindEssence(ESC_TEXTURE_TYPE_ID, n));
    }
    void ExpectRect(int n, float u0, float v0, float u1, float v1) const {
        const float* r = Texture(n)->GetUVRect();
        EXPECT_NEAR(r[0], u0, 1e-5f);
        EXPECT_NEAR(r[1], v0, 1e-5f);
        EXPECT_NEAR(r[2], u1, 1e-5f);
        EXPECT_NEAR(r[3], v1, 1e-5f);
    }
    float OffsetU(int n = 0) const { return Texture(n)->GetTextureState()->GetOffsetU(); }
};

} // namespace

TEST_F(TextureTest, CellRectanglesByLayout) {
    // Four columns and rows 0: 0.25 cells, cell 5 at column 1, row 1.
    MomTexturePatternParams grid = Pattern(4, 0);
    grid.startCell = 5;
    grid.interval = -1;
    auto* a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(grid));
    ASSERT_FALSE(a->IsFailed());
    EXPECT_EQ(Texture()->GetPattern(), 7);
    Step();
    ExpectRect(0, 0.25f, 0.25f, 0.5f, 0.5f);
    EXPECT_NE(Texture()->IsUVRectChanged(), 0);
    // Column by column over 4 x 2: cell 5 is column 2, row 1.
    MomTexturePatternParams byColumn = Pattern(4, 2, 1);
    byColumn.startCell = 5;
    byColumn.interval = -1;
    Own<MomTexturePatternAnimation>(401, MomBuildRecord(byColumn));
    Step();
    ExpectRect(0, 0.5f, 0.5f, 0.75f, 1.0f);
    // Rows 0 in layout 1 mean as many as columns.
    byColumn.rows = 0;
    Own<MomTexturePatternAnimation>(401, MomBuildRecord(byColumn));
    Step();
    ExpectRect(0, 0.25f, 0.25f, 0.5f, 0.5f);
    // A table of two cells; past it the whole texture.
    MomTexturePatternParams table = Pattern(1, 1, 2);
    table.cellCount = 2;
    table.lastCell = 5;
    table.startCell = 1;
    table.interval = -1;
    const std::vector<MomCell> cells = {{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1}};
    Own<MomTexturePatternAnimation>(401, MomBuildRecord(table, 60, cells));
    Step();
    ExpectRect(0, 0.5f, 0.5f, 1, 1);
    table.startCell = 3;
    Own<MomTexturePatternAnimation>(401, MomBuildRecord(table, 60, cells));
    Step();
    ExpectRect(0, 0, 0, 1, 1);
    // Columns below 1, a table past the node table, no texture: failed.
    EXPECT_TRUE(Own<MomTexturePatternAnimation>(401, MomBuildRecord(Pattern(0, 0)))->IsFailed());
    table.cellCount = 1 << 20;
    EXPECT_TRUE(Own<MomTexturePatternAnimation>(401, MomBuildRecord(table, 60, cells))->IsFailed());
    essences.clear();
    EXPECT_TRUE(Own<MomTexturePatternAnimation>(401, MomBuildRecord(Pattern(4, 0)))->IsFailed());
}

TEST_F(TextureTest, CellWalksOverRepeatsAndTextures) {
    using Triple = std::tuple<int32_t, int32_t, int32_t>; // texture, repeat, cell
    struct Case {
        const char* what;
        uint32_t order;
        uint32_t loop;
        int32_t start;
        std::vector<Triple> walk; // after each frame
    };
    const Case cases[] = {
        {"forward, resting",
         0,
         0,
         0,
         {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {"forward, looping",
         0,
         1,
         0,
         {{0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 0, 0}}},
        {"backward, resting", 1, 0, 1, {{0, 0, 0}, {0, 0, 0}}},
        {"backward, looping", 1, 1, 1, {{0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {1, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MomTexturePatternParams p = Pattern(2, 1);
        p.lastTexture = 1;
        p.lastRepeat = 1;
        p.order = c.order;
        p.loop = c.loop;
        p.startCell = c.start;
        auto* a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(p));
        for (size_t i = 0; i < c.walk.size(); ++i) {
            SCOPED_TRACE(i);
            Step();
            EXPECT_EQ(Triple(a->GetTexture(), a->GetRepeat(), a->GetCell()), c.walk[i]);
        }
    }
    // Random never shows a triple twice in a row, unless the ranges hold one.
    MomTexturePatternParams random = Pattern(2, 1);
    random.order = 2;
    auto* a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(random));
    Triple last(a->GetTexture(), a->GetRepeat(), a->GetCell());
    for (int i = 0; i < 50; ++i) {
        Step();
        const Triple now(a->GetTexture(), a->GetRepeat(), a->GetCell());
        EXPECT_NE(now, last);
        last = now;
    }
    random.lastCell = 0;
    a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(random));
    Step();
    EXPECT_EQ(a->GetCell(), 0);
    // An interval of 2 advances every other frame; -1 never.
    MomTexturePatternParams slow = Pattern(4, 0);
    slow.interval = 2;
    a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(slow));
    for (int32_t want : {0, 1, 1, 2}) {
        Step();
        EXPECT_EQ(a->GetCell(), want);
    }
    slow.interval = -1;
    a = Own<MomTexturePatternAnimation>(401, MomBuildRecord(slow));
    for (int i = 0; i < 3; ++i) {
        Step();
    }
    EXPECT_EQ(a->GetCell(), 0);
}

TEST_F(TextureTest, UvSetModes) {
    // Mode 0 with u1 as a width.
    MomUvSetParams set{0, 0, {0.25f, 0, 0.5f, 1}, 0, 0, 0, 1};
    auto* u = Own<MomUvSet>(402, MomBuildRecord(set));
    ASSERT_FALSE(u->IsFailed());
    Step();
    ExpectRect(0, 0.25f, 0, 0.75f, 1);
    // A changed parameter counts from the next frame.
    u->SetParamFloat(0, 0.5f);
    Step();
    ExpectRect(0, 0.5f, 0, 1.0f, 1);

    // Mode 1: continuous by the time step, or a step every interval.
    MomUvSetParams scroll{0, 1, {0, 0, 1, 1}, 0.1f, 0, 0, 0};
    Own<MomUvSet>(402, MomBuildRecord(scroll));
    Step();
    Step();
    ExpectRect(0, 0.2f, 0, 1.2f, 1);
    scroll.intervalOrPhase = 2;
    Own<MomUvSet>(402, MomBuildRecord(scroll));
    for (float want : {0.0f, 0.1f, 0.1f, 0.2f}) {
        Step();
        EXPECT_NEAR(Texture()->GetUVRect()[0], want, 1e-5f);
    }
    // Mode 2 swings about the centre; flag bit 2 adds the current rectangle.
    MomUvSetParams swing{0, 2, {0, 0, 0.5f, 0.5f}, 4, 0, 90, 0};
    Own<MomUvSet>(402, MomBuildRecord(swing));
    for (float want : {0.5f, 0.25f, 0.0f, 0.25f}) {
        Step();
        EXPECT_NEAR(Texture()->GetUVRect()[0], want, 1e-4f);
    }
    swing.flags = 4;
    Own<MomUvSet>(402, MomBuildRecord(swing));
    Step();
    Step();
    EXPECT_NEAR(Texture()->GetUVRect()[0], 0.5f + 0.25f, 1e-4f);

    // Texture -1 over three essences advances three times a frame.
    Textures(3);
    scroll.intervalOrPhase = 0;
    scroll.texture = -1;
    Own<MomUvSet>(402, MomBuildRecord(scroll));
    Step();
    for (int n = 0; n < 3; ++n) {
        EXPECT_NEAR(Texture(n)->GetUVRect()[0], 0.1f * float(n + 1), 1e-5f) << n;
    }
    // A texture number outside -1 to 2 fails; an unknown mode writes zeros.
    scroll.texture = 3;
    EXPECT_TRUE(Own<MomUvSet>(402, MomBuildRecord(scroll))->IsFailed());
    scroll.texture = 0;
    scroll.mode = 9;
    Own<MomUvSet>(402, MomBuildRecord(scroll));
    Step();
    ExpectRect(0, 0, 0, 0, 0);
}

TEST_F(TextureTest, UvScrollModes) {
    struct Case {
        const char* what;
        MomUvScrollParams p;
        std::vector<float> u; // offset u after each frame
    };
    const Case cases[] = {
        {"set", {0, 0, 0, 0, {0.5f, 0}, {0, 0}}, {0.5f, 0.5f}},
        {"scroll, interval 0: once a frame", {1, 0, 0, 0, {0.5f, 0}, {0, 0}}, {0.5f, 1.0f, 1.5f}},
        {"scroll, interval 2: the countdown rule",
         {1, 0, 2, 0, {0.5f, 0}, {0, 0}},
         {0, 0, 0.5f, 0.5f, 0.5f, 1.0f}},
        {"oscillate between 0 and 1, period 4", {2, 0, 4, 0, {0, 0}, {1, 0}}, {0.5f, 1.0f, 0.5f, 0.0f}},
        {"one step at a negative countdown", {3, 0, -1, 0, {0.5f, 0}, {0, 0}}, {0.5f, 0.5f, 0.5f}},
        {"one step from a positive countdown: never", {3, 0, 1, 0, {0.5f, 0}, {0, 0}}, {0, 0}},
        {"one step a frame", {4, 0, 0, 0, {0.5f, 0}, {0, 0}}, {0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* u = Own<MomUvScroll>(403, MomBuildRecord(c.p));
        ASSERT_FALSE(u->IsFailed());
        for (size_t i = 0; i < c.u.size(); ++i) {
            Step();
            EXPECT_NEAR(OffsetU(), c.u[i], 1e-4f) << "frame " << i;
        }
    }
    // A changed step counts from the next frame.
    auto* u = Own<MomUvScroll>(403, MomBuildRecord(MomUvScrollParams{4, 0, 0, 0, {1, 0}, {0, 0}}));
    Step();
    u->SetParamFloat(0, 3);
    Step();
    EXPECT_FLOAT_EQ(OffsetU(), 4.0f);
    // A huge countdown step is bounded.
    Own<MomUvScroll>(403, MomBuildRecord(MomUvScrollParams{1, 0, 1e-30f, 0, {1, 0}, {0, 0}}));
    s->SetTimeStep(1e30f);
    Step();
    EXPECT_TRUE(std::isfinite(OffsetU()));

    // Per-vertex offsets on the first essence: the number is the entry.
    Own<MomUvScroll>(403, MomBuildRecord(MomUvScrollParams{4, 2, 0, 0, {1, 0}, {0, 0}}));
    ASSERT_EQ(Texture()->AllocEntryOffsets(4), 1);
    Step();
    EXPECT_FLOAT_EQ(Texture()->GetEntryOffsets()[4], 1.0f);
    EXPECT_FLOAT_EQ(Texture()->GetEntryOffsets()[0], 0.0f);
    // Three essences with -1; a number outside -1 to 2 without per-vertex offsets fails.
    Textures(3);
    Own<MomUvScroll>(403, MomBuildRecord(MomUvScrollParams{4, -1, 0, 0, {1, 0}, {0, 0}}));
    Step();
    for (int n = 0; n < 3; ++n) {
        EXPECT_FLOAT_EQ(OffsetU(n), 1.0f) << n;
    }
    EXPECT_TRUE(
        Own<MomUvScroll>(403, MomBuildRecord(MomUvScrollParams{4, 5, 0, 0, {1, 0}, {0, 0}}))->IsFailed());
}
