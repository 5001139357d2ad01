// The 2D primitive node type on the recording device: layouts and pivots, turning about the
// pivot, texture coordinates from the window or the screen, rewrites only on change, and the
// distance, area and off-screen answers.
#include "sgl_spangle_testing.h"

#include "common/esc_texture.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_2d_primitive.h"

#include <cmath>

namespace {

using sgltest::SpangleTest;

// Each test fills a data record, builds a quad from it and compares two stages of the result.
// GetCorner gives the corners after layout, pivot and turning; the vertices and the captured draws
// also carry the world translation and the texture coordinates. Place only hands over a matrix, so
// an Update has to follow before the results are read.
class TwoDPrimitiveTest : public SpangleTest {
protected:
    Sgl2DPrimitive* Quad(const Sgl2DPrimitiveData& d) {
        return Make<Sgl2DPrimitive>(OneNode(200, LwkBuild2DPrimitiveBlock(d)));
    }
    // Gives the vertices that are drawn, which a test can also overwrite to see whether Update
    // writes them again.
    static LwkVertexAccessorPT* Vertices(Sgl2DPrimitive* p) {
        return p->GetStaticPrimitive()->GetPrimitive()->GetAccessorPT();
    }
    static void Expect(const Sgl2DPrimitive* p, int corner, float x, float y) {
        EXPECT_NEAR(p->GetCorner(corner)[0], x, 1e-4f) << "corner " << corner;
        EXPECT_NEAR(p->GetCorner(corner)[1], y, 1e-4f) << "corner " << corner;
    }
};

TEST_F(TwoDPrimitiveTest, LayoutsAndPivots) {
    // In layouts 0 and 2, x0, y0 is a position and x1, y1 a size: 10 + 100 = 110 and 20 + 50 = 70
    // for the first case, and half the size, 50 and 25, taken off in the second. Layout 3 reads
    // four corners and takes half of corner 1, (5, 15), off each: (0, 0) becomes (-5, -15) and
    // (40, 40) becomes (35, 25).
    struct Case {
        const char* what;
        int32_t layout, x0, y0, x1, y1;
        uint32_t align;
        float c0[2], c3[2];
    } const cases[] = {
        {"rectangle", 0, 10, 20, 100, 50, 0, {10, 20}, {110, 70}},
        {"rectangle shifted by half", 2, 0, 0, 100, 50, 0, {-50, -25}, {50, 25}},
        {"shifted, then centred on its pivot", 2, 0, 0, 100, 50, 0x10, {-50, -25}, {50, 25}},
        {"shifted, pivot bottom-right", 2, 0, 0, 100, 50, 0x100, {-100, -50}, {0, 0}},
        {"corners shifted by half of corner 1", 3, 0, 0, 10, 30, 0, {-5, -15}, {35, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
        d.layout = c.layout;
        d.x0 = c.x0, d.y0 = c.y0, d.x1 = c.x1, d.y1 = c.y1;
        d.x2 = 40, d.y2 = 0, d.x3 = 40, d.y3 = 40;
        d.align = c.align;
        Sgl2DPrimitive* p = Quad(d);
        ASSERT_FALSE(p->IsFailed());
        // Checked without an Update: the corners are ready once the node is built.
        Expect(p, 0, c.c0[0], c.c0[1]);
        Expect(p, 3, c.c3[0], c.c3[1]);
        delete p;
    }
}

TEST_F(TwoDPrimitiveTest, TurnsAboutItsCentreWithTheMatrix) {
    Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
    d.x0 = 10, d.y0 = 10, d.x1 = 20, d.y1 = 10; // centre (20, 15)
    d.align = 0x10;
    d.useMatrix2x2 = 1;
    Sgl2DPrimitive* p = Quad(d);
    // Points are row vectors, so this matrix takes (x, y) to (-y, x) and then moves it by 100 in
    // x.
    const float quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    Place(p, quarter);
    p->Update(nullptr);
    // (10, 10) is (-10, -5) from the centre; turned: (5, -10).
    Expect(p, 0, 25, 5);
    // Corner 3, (30, 20), is (10, 5) from the centre; turned: (-5, 10).
    Expect(p, 3, 15, 25);
    // Drawn with the world translation as a pixel offset.
    EXPECT_NEAR(Vertices(p)->GetX(0), 125.0f, 1e-4f);
    delete p;
    // With the flag off, the same matrix must leave the corners unturned.
    d.useMatrix2x2 = 0;
    p = Quad(d);
    Place(p, quarter);
    p->Update(nullptr);
    Expect(p, 0, 10, 10);
    delete p;
}

TEST_F(TwoDPrimitiveTest, TextureCoordinatesByMode) {
    // c0v and c1v are the v of the first two drawn vertices, the top and bottom of the left edge.
    // Only mode 0 shows the window's 0.25 and 0.75; the others run over the whole screen, mode 1
    // with v reversed. Words 4 and 5 of a drawn vertex are its u and v.
    struct Case {
        int32_t mode;
        float c0v, c1v;
    } const cases[] = {{0, 0.25f, 0.75f}, {1, 1.0f, 0.0f}, {2, 0.0f, 1.0f}, {3, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
        d.x1 = int32_t(env->GetScreenWidth()), d.y1 = int32_t(env->GetScreenHeight()); // the full screen
        d.uvMode = c.mode;
        d.window[0] = 0.5f, d.window[1] = 0.25f, d.window[2] = 1.0f, d.window[3] = 0.75f;
        Sgl2DPrimitive* p = Quad(d);
        p->Update(nullptr);
        capture->draws.clear();
        p->Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 1u);
        const kdtest::Draw& draw = capture->draws[0];
        EXPECT_FLOAT_EQ(draw.Word(0, 5), c.c0v);
        EXPECT_FLOAT_EQ(draw.Word(1, 5), c.c1v);
        EXPECT_FLOAT_EQ(draw.Word(5, 4), 1.0f);
        delete p;
    }
}

TEST_F(TwoDPrimitiveTest, RewritesOnlyWhenSomethingChanged) {
    Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
    Sgl2DPrimitive* p = Quad(d);
    p->Update(nullptr);
    // The 9 is a marker that no window here would produce. If the next Update wrote the
    // coordinates again, it would be gone from the draw.
    Vertices(p)->SetUV(0, 9.0f, 9.0f);
    p->Update(nullptr);
    capture->draws.clear();
    p->Draw(nullptr, nullptr, nullptr);
    EXPECT_EQ(capture->draws.at(0).Word(0, 4), 9.0f);
    // A new window rewrites the coordinates.
    static_cast<EscTexture*>(p->FindEssence(ESC_TEXTURE_TYPE_ID, 0))->SetUVRect(0, 0, 0.5f, 0.5f);
    // The window was changed on the texture, not on the primitive, so Update has to notice it
    // there.
    p->Update(nullptr);
    capture->draws.clear();
    p->Draw(nullptr, nullptr, nullptr);
    EXPECT_EQ(capture->draws.at(0).Word(0, 4), 0.0f);
    EXPECT_EQ(capture->draws.at(0).Word(5, 4), 0.5f);
    delete p;
}

TEST_F(TwoDPrimitiveTest, DistanceAreaAndScreenTests) {
    Sgl2DPrimitiveData d = LwkDefault2DPrimitiveData();
    d.x0 = 100, d.y0 = 100, d.x1 = 30, d.y1 = 40;
    d.depth = 0.5f;
    Sgl2DPrimitive* p = Quad(d);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1.5f, 1};
    Place(p, m);
    p->Update(nullptr);
    // The depth of 0.5 and the z translation of 1.5 add up to 2, squared 4.
    EXPECT_FLOAT_EQ(p->GetCameraDistanceSq(nullptr), 4.0f);
    EXPECT_FLOAT_EQ(p->GetViewDepthSq(nullptr), 4.0f);
    EXPECT_EQ(p->GetArea(), 2000.0f); // |c0 - c3| = 50, |c0 - c1| = 40
    const float W = float(env->GetScreenWidth()), H = float(env->GetScreenHeight());
    // The quad covers x 100 to 130 and y 100 to 140 before the translation. Moving it by W - 99
    // puts its left edge at W + 1, just outside, while W - 101 leaves one pixel on the screen;
    // -131 and -129 do the same with the right edge.
    struct Case {
        float tx, ty;
        int culled;
    } const cases[] = {{0, 0, 0},           {W - 99, 0, 1},   {W - 101, 0, 0}, {-131, 0, 1},
                       {-129, 0, 0},        {0, -141, 1},     {0, H - 99, 1},  {0, H - 101, 0}};
    for (const Case& c : cases) {
        m[12] = c.tx, m[13] = c.ty;
        Place(p, m);
        p->Update(nullptr);
        EXPECT_EQ(p->IsCulled(1e9f), c.culled) << c.tx << " " << c.ty;
    }
    delete p;
    d = LwkDefault2DPrimitiveData();
    Sgl2DPrimitive* failed = Make<Sgl2DPrimitive>(OneNode(200, LwkTypeBlock{}));
    EXPECT_TRUE(failed->IsFailed());
    EXPECT_EQ(failed->GetCameraDistanceSq(nullptr), 0.0f);
    delete failed;
}

} // namespace
