/*
 * Checks how lines reach the device: how a point array is cut into batches that fit the dynamic
 * vertex buffer, what each vertex holds, and which render states and material colour are set and
 * put back. The batching tests number their points in x, draw them between a begin and an end call
 * on a watched device, and read the captured draws back. The helpers turn x into an index again
 * and rebuild the drawn lines, so a lost, doubled or reordered line shows as a wrong pair. The
 * last test rasterises through OpenGL and reads pixels instead.
 */
#include "kx/kx_dynvb.h"
#include "kx/kx_lines.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"
#include "kx_draw_watch_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::Draw;
using kxtest::KxDevice;
using kxtest::VerticesOf;
using kxtest::WatchedDevice;
using namespace plat;

// A word is 4 bytes, counted from the start of the vertex: with a stride of 20, vertex 2 and word
// 4 read byte 56. Both indices must lie inside the captured bytes, as nothing is checked here.
float FloatAt(const Draw& draw, uint32_t vertex, uint32_t word) {
    float value;
    std::memcpy(&value, &draw.bytes[size_t(vertex) * draw.stride + word * 4], 4);
    return value;
}

// Keeps the raw bits, which packed colours need: 0xFFFF7F00 read as a float is a NaN and would not
// even equal itself.
uint32_t WordAt(const Draw& draw, uint32_t vertex, uint32_t word) {
    uint32_t value;
    std::memcpy(&value, &draw.bytes[size_t(vertex) * draw.stride + word * 4], 4);
    return value;
}

// The point index each drawn vertex came from (the source x holds index + offset).
std::vector<int> Indices(const Draw& draw, float offset) {
    std::vector<int> indices;
    // The cast truncates, so adding 0.5 rounds to the nearest index: point 3 drawn at 2.5 with
    // offset -0.5 gives 2.5 + 0.5 + 0.5 = 3.5, then 3. The stride must not be zero.
    for (uint32_t v = 0; v * draw.stride < draw.bytes.size(); ++v)
        indices.push_back(int(FloatAt(draw, v, 0) - offset + 0.5f));
    return indices;
}

std::vector<float> Numbered2D(uint32_t count) {
    std::vector<float> points;
    for (uint32_t i = 0; i < count; ++i) {
        points.push_back(float(i));
        points.push_back(0.0f);
    }
    return points;
}

// y and z hold different fixed values, so a swapped word or a wrong stride shows when they are
// read back.
std::vector<float> Numbered3D(uint32_t count) {
    std::vector<float> points;
    for (uint32_t i = 0; i < count; ++i) {
        points.push_back(float(i));
        points.push_back(1.0f);
        points.push_back(2.0f);
    }
    return points;
}

// Every line drawn, as pairs of point indices, over all batches.
std::vector<std::pair<int, int>> Lines(const std::vector<Draw>& draws, float offset) {
    // Pairs are formed inside one draw, never from the last point of a draw to the first of the
    // next. A strip cut into 0..3 and 4..7 without a shared point would therefore lack the line
    // (3, 4).
    std::vector<std::pair<int, int>> lines;
    for (const Draw& draw : draws) {
        const std::vector<int> at = Indices(draw, offset);
        // A list uses up two points a line, so an odd last point makes no pair. Testing i + 1 <
        // size also copes with an empty draw, where size - 1 would wrap around.
        if (draw.type == kGfxPtLineList) {
            for (size_t i = 0; i + 1 < at.size(); i += 2)
                lines.emplace_back(at[i], at[i + 1]);
        } else {
            for (size_t i = 0; i + 1 < at.size(); ++i)
                lines.emplace_back(at[i], at[i + 1]);
        }
    }
    return lines;
}

// A strip of n points is drawn as exactly the lines (i, i + 1), each once, in order.
void ExpectWholeStrip(const std::vector<std::pair<int, int>>& lines, int n) {
    // The count is asserted first because the loop indexes by position. A failed ASSERT returns
    // from this helper only; the calling test runs on.
    ASSERT_EQ(lines.size(), size_t(n - 1));
    for (int i = 0; i + 1 < n; ++i)
        ASSERT_EQ(lines[size_t(i)], std::make_pair(i, i + 1)) << "line " << i;
}

// ---- batching -----------------------------------------------------------------------------

struct BatchCase {
    const char* name;
    uint32_t capacity; // dynamic buffer bytes
    uint32_t kind;
    uint32_t count;
    // Strip batches overlap by one point, so 12 points in three batches add up to 14. An empty
    // list means no draw at all.
    std::vector<uint32_t> batch_points; // points of each device draw
};

TEST(KxLines, TwoDBatchesListsAndStripsByCapacity) {
    // In a split strip the first batch stops one point short of capacity: with room for 5, 12
    // points go out as 0..3, 3..7 and 7..11. Likewise the long strip draws 52427 points, starts
    // again at point 52426 and has 60000 - 52426 = 7574 left. The two-point buffer still sends 2
    // at first, since one point makes no line.
    const BatchCase cases[] = {
        {"list of 7 drops the odd point", 1048576, KX_LINE_LIST, 7, {6}},
        {"list of 1 draws nothing", 1048576, KX_LINE_LIST, 1, {}},
        {"strip of 2 is one line", 1048576, KX_LINE_STRIP, 2, {2}},
        {"strip of 1 draws nothing", 1048576, KX_LINE_STRIP, 1, {}},
        // 1 MB / 20 bytes = 52428 points a batch.
        {"long strip repeats one point", 1048576, KX_LINE_STRIP, 60000, {52427, 7574}},
        // 5 points fit (100 bytes): lists take 4 a batch.
        {"list split in whole lines", 100, KX_LINE_LIST, 11, {4, 4, 2}},
        {"strip split at step 4", 100, KX_LINE_STRIP, 12, {4, 5, 5}},
        {"strip of exactly capacity", 100, KX_LINE_STRIP, 5, {5}},
        // Only 2 points fit: every batch is one line.
        {"two-point buffer", 40, KX_LINE_STRIP, 4, {2, 2, 2}},
        {"buffer below one line", 39, KX_LINE_STRIP, 4, {}},
        {"unknown kind", 1048576, 2, 4, {}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedDevice w(c.capacity);
        const float colour[4] = {1, 1, 1, 1};
        const std::vector<float> points = Numbered2D(c.count);
        kxBegin2DLines(colour, 0);
        kxDraw2DLines(c.kind, points.data(), c.count, -1.0f);
        kxEnd2DLines();
        std::vector<uint32_t> got;
        for (const Draw& d : w.draws()) {
            EXPECT_EQ(d.stride, 20u);
            EXPECT_EQ(d.type, c.kind == KX_LINE_LIST ? kGfxPtLineList : kGfxPtLineStrip);
            got.push_back(VerticesOf(d.type, d.primitives));
        }
        EXPECT_EQ(got, c.batch_points);
        // Cases without draws are left out, since ExpectWholeStrip would demand count - 1 lines.
        // The offset is -0.5 because the 2D path shifts points by half a pixel.
        if (c.kind == KX_LINE_STRIP && !c.batch_points.empty())
            ExpectWholeStrip(Lines(w.draws(), -0.5f), int(c.count));
    }
}

TEST(KxLines, ThreeDStripAcrossBatchesKeepsEveryLineOnce) {
    // 10 points of 12 bytes fit: steps of 9.
    WatchedDevice w(120);
    const std::vector<float> points = Numbered3D(30);
    kxBeginLines(nullptr, 0);
    kxDrawLines(KX_LINE_STRIP, points.data(), 30);
    kxEndLines();
    // An empty capture would let the loop below pass without checking anything.
    ASSERT_FALSE(w.draws().empty());
    for (const Draw& d : w.draws()) {
        EXPECT_EQ(d.stride, 12u);
        EXPECT_LE(VerticesOf(d.type, d.primitives), 10u);
        // Points are copied as they are.
        EXPECT_EQ(FloatAt(d, 0, 1), 1.0f);
        EXPECT_EQ(FloatAt(d, 0, 2), 2.0f);
    }
    ExpectWholeStrip(Lines(w.draws(), 0.0f), 30);
}

TEST(KxLines, ThreeDListOfOddCountDropsLastPoint) {
    WatchedDevice w;
    const std::vector<float> points = Numbered3D(5);
    kxBeginLines(nullptr, 0);
    kxDrawLines(KX_LINE_LIST, points.data(), 5);
    kxEndLines();
    ASSERT_EQ(w.draws().size(), 1u);
    EXPECT_EQ(w.draws()[0].type, kGfxPtLineList);
    EXPECT_EQ(w.draws()[0].primitives, 2u);
    EXPECT_EQ(Lines(w.draws(), 0.0f), (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
}

// ---- 2D vertices and state ----------------------------------------------------------------

TEST(KxLines, TwoDVerticesCarryHalfPixelOffsetDepthAndColour) {
    WatchedDevice w;
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Read before the begin call, which changes the states; the end call must bring back these
    // values.
    const uint32_t cull_before = w.dev.RenderState(kRsCullMode);
    const uint32_t blend_before = w.dev.RenderState(kRsAlphaBlendEnable);
    kxBegin2DLines(colour, 1);
    // Alpha, red, green and blue are packed from the top byte down, and fractions are cut: 0.5 *
    // 255 = 127.5 becomes 127, or 0x7F.
    EXPECT_EQ(kxGet2DLineColour(), 0xFFFF7F00u);
    const float points[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    kxDraw2DLines(KX_LINE_STRIP, points, 2, -5.0f);
    EXPECT_EQ(w.dev.RenderState(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(w.dev.RenderState(kRsCullMode), kGfxCullNone);
    kxEnd2DLines();
    ASSERT_EQ(w.draws().size(), 1u);
    const Draw& d = w.draws()[0];
    EXPECT_EQ(FloatAt(d, 0, 0), 9.5f);
    EXPECT_EQ(FloatAt(d, 0, 1), 19.5f);
    EXPECT_EQ(FloatAt(d, 1, 0), 29.5f);
    EXPECT_EQ(FloatAt(d, 1, 1), 39.5f);
    EXPECT_EQ(FloatAt(d, 0, 2), kxProjectDepth(-5.0f));
    EXPECT_EQ(FloatAt(d, 0, 3), 1.0f);
    EXPECT_EQ(WordAt(d, 0, 4), 0xFFFF7F00u);
    EXPECT_EQ(WordAt(d, 1, 4), 0xFFFF7F00u);
    // The end restores the saved states.
    EXPECT_EQ(w.dev.RenderState(kRsAlphaBlendEnable), blend_before);
    EXPECT_EQ(w.dev.RenderState(kRsCullMode), cull_before);
}

// Channels are scaled by 255: 0.2, 0.4 and 0.6 give 51, 102 and 153, or 0x33, 0x66 and 0x99. Their
// different values reveal a swap, and the last case shows that alpha 0 leaves the other bytes
// alone.
TEST(KxLines, ColourWordChannels) {
    struct Case {
        float r, g, b, a;
        uint32_t word;
    } cases[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 0xFFFF7F00u},
        {0.0f, 0.0f, 1.0f, 0.5f, 0x7F0000FFu},
        {0.2f, 0.4f, 0.6f, 0.0f, 0x00336699u},
    };
    KxDevice dev;
    for (const Case& c : cases) {
        const float colour[4] = {c.r, c.g, c.b, c.a};
        kxBegin2DLinesNoSave(colour, 0);
        EXPECT_EQ(kxGet2DLineColour(), c.word);
        kxEnd2DLinesNoRestore();
    }
}

TEST(KxLines, NoSaveFormsLeaveTheRenderStatesToTheCaller) {
    KxDevice dev;
    kxSetRenderState(kRsCullMode, kGfxCullCw);
    kxBegin2DLinesNoSave(nullptr, 0);
    EXPECT_EQ(dev.RenderState(kRsCullMode), kGfxCullNone);
    kxEnd2DLinesNoRestore();
    EXPECT_EQ(dev.RenderState(kRsCullMode), kGfxCullNone);

    kxSetRenderState(kRsCullMode, kGfxCullCw);
    // A save made by the caller pairs with the restoring end. The begin below saves nothing, so
    // kxEnd2DLines goes back to the clockwise culling saved here.
    kxSaveRenderStates();
    kxBegin2DLinesNoSave(nullptr, 0);
    kxEnd2DLines();
    EXPECT_EQ(dev.RenderState(kRsCullMode), kGfxCullCw);
}

// ---- 3D state -----------------------------------------------------------------------------

TEST(KxLines, BeginLinesSetsDiffuseAndEndPutsItBack) {
    KxDevice dev;
    const float before[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float ambient[3] = {0.2f, 0.2f, 0.2f};
    kxSetPrimitiveMaterial(before, ambient, 0.0f);
    float diffuse[4];

    // A null colour sets the diffuse to zeros instead of keeping the current one.
    kxBeginLines(nullptr, 0);
    kxGetPrimitiveMaterial(diffuse, nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), std::vector<float>({0, 0, 0, 0}));
    EXPECT_EQ(dev.RenderState(kRsAlphaBlendEnable), 0u);
    EXPECT_EQ(dev.RenderState(kRsCullMode), kGfxCullNone);
    kxEndLines();
    kxGetPrimitiveMaterial(diffuse, nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), std::vector<float>(before, before + 4));

    const float red[4] = {1, 0, 0, 1};
    kxBeginLinesNoSave(red, 1);
    kxGetPrimitiveMaterial(diffuse, nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), std::vector<float>(red, red + 4));
    EXPECT_EQ(dev.RenderState(kRsAlphaBlendEnable), 1u);
    // Even this form puts the diffuse back to its value before the begin; it is the render states
    // that stay changed.
    kxEndLinesNoRestore();
    kxGetPrimitiveMaterial(diffuse, nullptr, nullptr);
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), std::vector<float>(before, before + 4));
    // NoRestore leaves the blend of the begin in place.
    EXPECT_EQ(dev.RenderState(kRsAlphaBlendEnable), 1u);

    const float standard[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    kxSetPrimitiveMaterial(standard, ambient, 0.0f);
}

// ---- the line-strip type of the immediate primitives ----------------------------------------

TEST(KxLines, PrimitiveLineStripBatchesRepeatOneVertex) {
    // The source vertex has 12 bytes but grows to 20 on its way into the buffer, where depth and a
    // fourth coordinate are added.
    struct V {
        float x, y;
        uint32_t colour;
    };
    // 5 screen vertices of 20 bytes fit.
    WatchedDevice w(100);
    std::vector<V> vertices;
    for (int i = 0; i < 12; ++i)
        vertices.push_back(V{float(i), 0.0f, 0x11223344u});
    kxBeginPrimitive(KX_PRIM_2D, 0);
    kxDrawPrimitive(KX_PRIM_LINE_STRIP, vertices.data(), 12, -1.0f);
    kxDrawPrimitive(KX_PRIM_LINE_STRIP, vertices.data(), 1, -1.0f); // too short: nothing
    kxEndPrimitive();
    ASSERT_EQ(w.draws().size(), 3u);
    for (const Draw& d : w.draws()) {
        EXPECT_EQ(d.type, kGfxPtLineStrip);
        // The source colour ends with the byte that the drawn word starts with: 0x11223344 rotated
        // right by 8 bits is 0x44112233.
        EXPECT_EQ(WordAt(d, 0, 4), 0x44112233u);
    }
    ExpectWholeStrip(Lines(w.draws(), -0.5f), 12);
}

TEST(KxLines, VertexArrayLineStripCopiesColouredVertices) {
    struct V {
        float x, y, z;
        uint32_t colour;
    };
    // 4 vertices of 16 bytes fit.
    WatchedDevice w(64);
    std::vector<V> vertices;
    for (int i = 0; i < 7; ++i)
        vertices.push_back(V{float(i), 0.0f, 0.0f, 0xAABBCCDDu});
    kxBeginVertexArray(2, 0, 0, 0);
    kxDrawVertexArray(KX_PRIM_LINE_STRIP, vertices.data(), 7);
    kxEndVertexArray();
    // Split as in the 2D cases, 7 points with room for 4 go out as 3, 4 and 2 points, which make 2
    // + 3 + 1 = 6 lines.
    ASSERT_EQ(w.draws().size(), 3u);
    for (const Draw& d : w.draws()) {
        EXPECT_EQ(d.type, kGfxPtLineStrip);
        EXPECT_EQ(d.stride, 16u);
        EXPECT_EQ(WordAt(d, 0, 3), 0xAABBCCDDu);
    }
    ExpectWholeStrip(Lines(w.draws(), 0.0f), 7);
}

TEST(KxLines, TriangleStripBatchingIsUnchanged) {
    struct V {
        float x, y;
        uint32_t colour;
    };
    // 1 MB of 20-byte vertices: 52428 a batch; 60000 vertices give 52426 and 7576.
    WatchedDevice w;
    std::vector<V> vertices(60000);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = V{float(i), 0.0f, 0xFFFFFFFFu};
    kxBeginPrimitive(KX_PRIM_2D, 0);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, vertices.data(), 60000, -1.0f);
    kxEndPrimitive();
    ASSERT_EQ(w.draws().size(), 2u);
    // A strip of p triangles has p + 2 vertices. Neighbouring batches share two of them: 52426 +
    // 7576 = 60002, and the second batch starts at 52426 - 2 = 52424. An even start keeps the
    // winding of the triangles.
    EXPECT_EQ(w.draws()[0].primitives + 2, 52426u);
    EXPECT_EQ(w.draws()[1].primitives + 2, 7576u);
    EXPECT_EQ(Indices(w.draws()[1], -0.5f).front(), 52424);
}

// ---- pixels -------------------------------------------------------------------------------

TEST(KxLines, TwoDLineLitsItsPixels) {
    DeviceOptions options;
    options.backend = GfxBackend::kOpenGl;
    KxDevice dev(options);
    ASSERT_EQ(dev.created, kGfxOk);
    ASSERT_EQ(dev.init_result, 0);
    ASSERT_EQ(dev.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);
    const float green[4] = {0, 1, 0, 1};
    kxBegin2DLines(green, 0);
    // The half-pixel shift moves the line to y 10.0 and x 1.5 to 59.5, so about 58 pixels of row
    // 10 are covered.
    const float points[4] = {2.0f, 10.5f, 60.0f, 10.5f};
    kxDraw2DLines(KX_LINE_LIST, points, 2, 0.0f);
    kxEnd2DLines();
    const std::vector<uint32_t> pixels = dev.Pixels();
    ASSERT_EQ(pixels.size(), 64u * 32u);
    int lit_on_row = 0;
    // Pixels lie row by row, 64 to a row, and the mask drops alpha. The limit of 50 leaves room
    // for differences at the line's ends.
    for (uint32_t x = 0; x < 64; ++x)
        lit_on_row += (pixels[10 * 64 + x] & 0x00FFFFFFu) == 0x0000FF00u ? 1 : 0;
    EXPECT_GE(lit_on_row, 50);
    EXPECT_EQ(pixels[20 * 64 + 30] & 0x00FFFFFFu, 0u);
}

} // namespace
