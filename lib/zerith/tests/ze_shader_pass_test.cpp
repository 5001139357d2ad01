// Shader passes and forester entries on the recording device: what the pass calls record and what
// the pass's draw callback hands to the device; forester entries drawn by the environment.
#include "zerith/ze_shader_pass.h"

#include "kernel/fzk_play_forester.h"
#include "kernel/lwk_server.h"
#include "kx/kx_state.h"
#include "oxmere_testing/capture.h"
#include "ze_prim_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zeprimtest;

// Checks shader passes and forester entries against a recording device, from the calls that fill
// them to the vertices and states that come out. A pass goes through begin, setters, appends and
// end; the tests look at the pass, its entry's attribute and its nodes, then draw with Play or by
// calling the draw callback directly. PrimWorld supplies the environment and the list of recorded
// draws, and error reports are read from captured debug text. The forester tests queue an object
// in the environment and follow the link between it and its record through drawing, destruction
// and the end of a frame.
constexpr const char* kNotImplemented = "Zerith error : Not implemented function.";

// Resumes the search one character after each hit, so overlapping matches count too. Tests use the
// number to require an exact count of reports, not just the presence of one.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A quad strip of four coloured vertices at depth z.
std::vector<ZePrimVertexC> ColourQuad(uint32_t colour, float z = 0.0f) {
    // Strip order: top left, top right, bottom left, bottom right, giving two triangles over an 8
    // by 8 square.
    return {{0, 0, z, colour}, {8, 0, z, colour}, {0, 8, z, colour}, {8, 8, z, colour}};
}

// The same 8 by 8 square with texture coordinates from 0 to 1. Tests that need to tell vertices
// apart overwrite the colour of one afterwards.
std::vector<ZePrimVertexTC> TexturedQuad(uint32_t colour) {
    return {{0, 0, 0, 0, 0, colour}, {8, 0, 0, 1, 0, colour}, {0, 8, 0, 0, 1, colour}, {8, 8, 0, 1, 1, colour}};
}

// ---- the pass calls -------------------------------------------------------------------------

TEST(ZeShaderPass, CallsWithoutAnOpenPassReport104AndBeginWhileOpenReports102) {
    PrimWorld world;
    oxtest::DebugCapture capture;
    ZeShaderBlock block;
    const auto quad = ColourQuad(0xFFFFFFFFu);
    const auto textured = TexturedQuad(0xFFFFFFFFu);
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table; each takes all three arguments and uses what it needs.
    const struct {
        const char* name;
        int (*call)(const ZeShaderBlock*, const ZePrimVertexC*, const ZePrimVertexTC*);
    } calls[] = {
        {"end", [](const ZeShaderBlock*, const ZePrimVertexC*, const ZePrimVertexTC*) { return ZeShaderPassEnd(); }},
        {"shade", [](const ZeShaderBlock*, const ZePrimVertexC*,
                     const ZePrimVertexTC*) { return ZeShaderPassSetShadeMode(4); }},
        {"address", [](const ZeShaderBlock*, const ZePrimVertexC*,
                       const ZePrimVertexTC*) { return ZeShaderPassSetAddressMode(3); }},
        {"filter", [](const ZeShaderBlock*, const ZePrimVertexC*,
                      const ZePrimVertexTC*) { return ZeShaderPassSetFilterMode(1); }},
        {"max stage", [](const ZeShaderBlock*, const ZePrimVertexC*,
                         const ZePrimVertexTC*) { return ZeShaderPassSetMaxStage(2); }},
        {"block", [](const ZeShaderBlock* b, const ZePrimVertexC*,
                     const ZePrimVertexTC*) { return ZeShaderPassSetShaderBlock(b); }},
        {"list", [](const ZeShaderBlock*, const ZePrimVertexC*,
                    const ZePrimVertexTC*) { return ZeShaderPassSetTextureList(nullptr, 0); }},
        {"surface", [](const ZeShaderBlock*, const ZePrimVertexC*,
                       const ZePrimVertexTC*) { return ZeShaderPassSetSurface(nullptr); }},
        {"texture", [](const ZeShaderBlock*, const ZePrimVertexC*,
                       const ZePrimVertexTC*) { return ZeShaderPassSetTexture(nullptr, 1); }},
        {"mode", [](const ZeShaderBlock*, const ZePrimVertexC*,
                    const ZePrimVertexTC*) { return ZeShaderPassSetMode(4, 0); }},
        {"colour prims", [](const ZeShaderBlock*, const ZePrimVertexC* v,
                            const ZePrimVertexTC*) { return ZeShaderPassAddColorPrims(v, 4, 4, nullptr); }},
        {"textured prims", [](const ZeShaderBlock*, const ZePrimVertexC*, const ZePrimVertexTC* v) {
             return ZeShaderPassAddTexturedPrims(v, 4, 4, nullptr);
         }},
    };
    for (const auto& c : calls) {
        // Cleared before every call, so the single report counted below belongs to that call.
        capture.Clear();
        EXPECT_EQ(c.call(&block, quad.data(), textured.data()), 0) << c.name;
        EXPECT_EQ(Count(capture.Text(), "Zerith error : Primitive begin is missing."), 1) << c.name;
    }
    // The refused calls must leave the environment as it was, with no entry queued.
    EXPECT_EQ(world.env.GetEntryCount(), 0);

    ASSERT_EQ(ZeShaderPassBegin(), 1);
    capture.Clear();
    EXPECT_EQ(ZeShaderPassBegin(), 0);
    EXPECT_EQ(Count(capture.Text(), "Zerith error : Primitive begin re-entered."), 1);
    EXPECT_EQ(world.env.GetEntryCount(), 1) << "the refused begin queues nothing";
    // The same table runs again with a pass open and now every call must return 1, including those
    // that pass a null surface, a null texture or an empty list. "end" is left out because it
    // would close the pass under the calls after it.
    for (const auto& c : calls) {
        if (std::string(c.name) != "end") {
            EXPECT_EQ(c.call(&block, quad.data(), textured.data()), 1) << c.name;
        }
    }
    EXPECT_EQ(ZeShaderPassEnd(), 1);
    EXPECT_EQ(ZeShaderPassGetOpen(), nullptr);
}

TEST(ZeShaderPass, BeginFillsThePassAndTheSettersChangeOnlyTheEntrysAttribute) {
    PrimWorld world;
    // The values go into the environment's record before the pass begins, because begin reads its
    // starting settings from there.
    ZeRenderAttr* current = world.env.DetachAttr();
    current->shading_mode = 4;
    // The filter takes the low three bits and the address the bits above: 5 * 8 + 3 = 43 = 0x2B.
    current->texture_mode = 0x2B; // address 5, filter 3
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    const ZeShaderPass* pass = ZeShaderPassGetOpen();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->complete, 0);
    EXPECT_EQ(pass->first_node, nullptr);
    // Mode and highest stage do not come from the attribute: a new pass starts without a mode and
    // with stage -1. Shading, address and filter are inherited.
    EXPECT_EQ(pass->settings.draw_mode, ZE_PASS_MODE_NONE);
    EXPECT_EQ(pass->settings.highest_stage, -1);
    EXPECT_EQ(pass->settings.shading_mode, 4);
    EXPECT_EQ(pass->settings.address_mode, 5);
    EXPECT_EQ(pass->settings.filter_mode, 3);

    ZeLwkEnvEntry* entry = world.env.GetEntry(0);
    // The entry reaches the pass through its user data, which is how the draw callback finds what
    // to draw.
    ASSERT_EQ(entry->GetCallback(), &ZeShaderPassDrawCallback);
    EXPECT_EQ(entry->GetUserData(), pass);
    ZeRenderAttr* attr = entry->GetAttr();
    ASSERT_NE(attr, nullptr);

    EXPECT_EQ(ZeShaderPassSetShadeMode(3), 1);
    EXPECT_EQ(ZeShaderPassSetAddressMode(2), 1);
    EXPECT_EQ(ZeShaderPassSetFilterMode(6), 1);
    EXPECT_EQ(ZeShaderPassSetMaxStage(9), 1);
    EXPECT_EQ(pass->settings.highest_stage, 0) << "a stage past 7 stores 0";
    EXPECT_EQ(attr->stage_count, 10) << "and the stage count follows the argument";
    // Within the range the two values agree: stage 5 is stored as 5 and gives a count of 5 + 1 =
    // 6.
    EXPECT_EQ(ZeShaderPassSetMaxStage(5), 1);
    EXPECT_EQ(pass->settings.highest_stage, 5);
    EXPECT_EQ(attr->stage_count, 6);
    EXPECT_EQ(attr->shading_mode, 3);
    // Both setters write into one packed field without disturbing each other: 2 * 8 + 6 = 22 =
    // 0x16.
    EXPECT_EQ(attr->texture_mode, 0x16); // address 2, filter 6
    EXPECT_EQ(pass->settings.address_mode, 2);
    EXPECT_EQ(pass->settings.filter_mode, 6);
    // The setters write to the attribute held by the entry, so the settings of one pass do not
    // leak into whatever is queued after it.
    EXPECT_EQ(world.env.GetAttr()->shading_mode, 4) << "the environment's record is not the entry's";
    EXPECT_EQ(world.env.GetAttr()->texture_mode, 0x2B);
    EXPECT_EQ(ZeShaderPassEnd(), 1);
}

TEST(ZeShaderPass, AppendsMakeNodesAndAFailedAppendLeavesAnEmptyNodeThatTheNextReuses) {
    PrimWorld world(1024); // 64 coloured vertices fit in the primitive work area
    const auto quad = ColourQuad(0xFF00FF00u);
    // 100 coloured vertices of 16 bytes need 1,600 bytes, more than the whole work area of 1,024,
    // so the append has to fail whatever is already in use.
    std::vector<ZePrimVertexC> big(100, ZePrimVertexC{1, 2, 3, 0xFFFFFFFFu});
    ZeMatrix moved;
    ZeMatrixIdentity(&moved);
    moved.m[12] = 5.0f;
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(4, 0), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
    ZeShaderPassNode* first = ZeShaderPassGetCurrentNode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ZeShaderPassGetOpen()->first_node, first);

    // The node is linked before its vertices are stored, so a failed append returns 0 but still
    // leaves a node at the end of the chain. Anything that walks the chain must accept null
    // vertices and a count of 0.
    EXPECT_EQ(ZeShaderPassAddColorPrims(big.data(), 100, 4, nullptr), 0) << "does not fit";
    ZeShaderPassNode* failed = ZeShaderPassGetCurrentNode();
    ASSERT_NE(failed, first);
    EXPECT_EQ(first->next, failed);
    EXPECT_EQ(failed->vertices, nullptr);
    EXPECT_EQ(failed->count, 0);

    ASSERT_EQ(ZeShaderPassSetMode(2, 1), 1); // the reused node takes the settings of its append
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, &moved), 1);
    // Reuse keeps the chain at two nodes; a third would leave the empty one in the middle.
    EXPECT_EQ(ZeShaderPassGetCurrentNode(), failed) << "the empty node is reused";
    EXPECT_EQ(failed->next, nullptr);
    EXPECT_EQ(failed->count, 4);
    EXPECT_EQ(failed->per_primitive, 4);
    EXPECT_EQ(failed->settings.draw_mode, 2);
    EXPECT_EQ(failed->settings.flag, 1);
    // The node holds the matrix passed with the append; appends without one pass null.
    EXPECT_EQ(failed->matrix.m[12], 5.0f);
    EXPECT_EQ(first->settings.draw_mode, 4) << "the first node keeps the settings of its time";
    const auto* stored = static_cast<const ZeShaderPassColourVertex*>(first->vertices);
    // Rotated left by 8 bits: 0xFF00FF00 becomes 0x00FF00FF, with the alpha byte moved from the
    // top to the bottom.
    EXPECT_EQ(stored[0].colour, 0x00FF00FFu) << "stored rotated";
    EXPECT_EQ(ZeShaderPassEnd(), 1);
}

TEST(ZeShaderPass, APassNeverEndedIsNotDrawnAndOneWithoutModeReports119PerNode) {
    PrimWorld world;
    oxtest::DebugCapture capture;
    const auto quad = ColourQuad(0xFFFFFFFFu);
    // Entry 0: mode never set, two nodes; entry 1: ended, drawn; entry 2: never ended.
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    // Appending does not need a mode. The node is accepted with the mode still unset, and the
    // report comes at the draw.
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(4, 0), 1);
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(4, 0), 1);
    // No end follows, so this pass stays open while the callbacks below run.
    ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);

    capture.Clear();
    const auto* first = static_cast<ZeShaderPass*>(world.env.GetEntry(0)->GetUserData());
    // Called directly and not through the environment, so each entry can be checked on its own.
    ZeShaderPassDrawCallback(world.env.GetEntry(0), &world.env, 1);
    EXPECT_EQ(Count(capture.Text(), kNotImplemented), 2) << "one report per node";
    EXPECT_TRUE(world.Draws().empty());
    // Confirms that the chain has exactly two nodes, which is where the two reports come from.
    EXPECT_EQ(first->first_node->next->next, nullptr);

    ZeShaderPassDrawCallback(world.env.GetEntry(2), &world.env, 1);
    EXPECT_TRUE(world.Draws().empty()) << "the open pass is not drawn";
    // Drawn last, so the empty draw lists checked above cannot be put down to a device that
    // records nothing.
    ZeShaderPassDrawCallback(world.env.GetEntry(1), &world.env, 1);
    EXPECT_EQ(world.Draws().size(), 1u);

    // The frame end drops the open pass: the next frame can begin again.
    ZeEndFrame();
    EXPECT_EQ(ZeShaderPassGetOpen(), nullptr);
    // Would return 0 if the pass left open in the frame before still counted as open.
    EXPECT_EQ(ZeShaderPassBegin(), 1);
    EXPECT_EQ(ZeShaderPassEnd(), 1);
}

TEST(ZeShaderPass, NodesDrawInThePassOfTheirGroup) {
    // Pass 1 draws opaque nodes, pass 2 translucent ones and pass 3 both. A node is translucent if
    // its flag is 1 or the attribute has bit 0x8, unless 0x02000000 or 0x08000000 is set. In the
    // last case 0x08000008 carries both 0x8 and the bit that overrides it.
    const struct {
        const char* name;
        int32_t flag;
        uint32_t attr_flags;
        int draws_in_pass1, draws_in_pass2, draws_in_pass3;
    } cases[] = {
        {"plain: opaque", 0, 0, 1, 0, 1},
        {"pass flag: translucent", 1, 0, 0, 1, 1},
        {"attribute flag 8: translucent", 0, 0x8, 0, 1, 1},
        {"flag 0x02000000 keeps it opaque", 1, 0x02000000, 1, 0, 1},
        {"flag 0x08000000 keeps it opaque", 0, 0x08000008, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrimWorld world;
        // Set before begin, because the entry takes its attribute from the environment's record.
        world.env.DetachAttr()->flags = c.attr_flags;
        const auto quad = ColourQuad(0xFFFFFFFFu);
        ASSERT_EQ(ZeShaderPassBegin(), 1);
        ASSERT_EQ(ZeShaderPassSetMode(4, c.flag), 1);
        ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
        ASSERT_EQ(ZeShaderPassEnd(), 1);
        const int expected[3] = {c.draws_in_pass1, c.draws_in_pass2, c.draws_in_pass3};
        for (int pass = 1; pass <= 3; ++pass) {
            // The recorded draws pile up over the three passes, so each pass is judged by the
            // increase.
            const size_t before = world.Draws().size();
            // The callback returns 1 also when the node belongs to another group and nothing is
            // drawn.
            EXPECT_EQ(ZeShaderPassDrawCallback(world.env.GetEntry(0), &world.env, pass), 1);
            EXPECT_EQ(int(world.Draws().size() - before), expected[pass - 1]) << "pass " << pass;
        }
    }
}

// ---- what reaches the device ----------------------------------------------------------------

TEST(ZeShaderPass, ColoursReachTheDeviceAsTheCallerGaveThem) {
    const struct {
        int32_t mode;
        bool textured;
        // Counted in 32-bit words. The 3D modes have x, y and z before the colour, so it is word
        // 3; the screen modes and the shader mode have a four-part position, so it is word 4.
        uint32_t colour_word; // in the device vertex
    } cases[] = {
        {ZE_PASS_MODE_TEXTURED, true, 3},       {ZE_PASS_MODE_COLOURED, false, 3},
        {ZE_PASS_MODE_SCREEN_TEXTURED, true, 4}, {ZE_PASS_MODE_SCREEN_COLOURED, false, 4},
        {ZE_PASS_MODE_SHADER, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PrimWorld world;
        ASSERT_EQ(ZeShaderPassBegin(), 1);
        ASSERT_EQ(ZeShaderPassSetMode(c.mode, 0), 1);
        if (c.textured) {
            auto quad = TexturedQuad(0x80FF0000u);
            // The last vertex differs from the first, so a mode that spreads one colour over the
            // primitive can be told from one that keeps them apart.
            quad[3].colour = 0xFF0000FFu;
            ASSERT_EQ(ZeShaderPassAddTexturedPrims(quad.data(), 4, 4, nullptr), 1);
            const auto* stored = static_cast<const ZeShaderPassTexturedVertex*>(ZeShaderPassGetCurrentNode()->vertices);
            // 0x80FF0000 is held rotated as 0xFF000080. The check on the device vertex below
            // expects the caller's order again, so the draw has to turn it back.
            EXPECT_EQ(stored[0].colour, 0xFF000080u);
        } else {
            auto quad = ColourQuad(0x80FF0000u);
            quad[3].colour = 0xFF0000FFu;
            ASSERT_EQ(ZeShaderPassAddColorPrims(quad.data(), 4, 4, nullptr), 1);
        }
        ASSERT_EQ(ZeShaderPassEnd(), 1);
        world.Play(1);
        ASSERT_EQ(world.Draws().size(), 1u);
        const Draw& draw = world.Draws()[0];
        ASSERT_EQ(draw.Vertices(), 4u);
        EXPECT_EQ(draw.W(0, c.colour_word), 0x80FF0000u);
        // Mode 4 gives every vertex the primitive's first colour; the others keep their own.
        EXPECT_EQ(draw.W(3, c.colour_word), c.mode == ZE_PASS_MODE_SCREEN_COLOURED ? 0x80FF0000u : 0xFF0000FFu);
    }
}

TEST(ZeShaderPass, TheNodesAddressAndFilterModesReachStageZero) {
    const struct {
        // The address value works as two bits: 1 clamps v and 2 clamps u, so 0 wraps both and 3
        // clamps both. Filter 0 is point sampling and 1 is linear.
        int32_t address, filter;
        uint32_t address_u, address_v, min_filter;
    } cases[] = {
        {0, 0, kGfxTaddressWrap, kGfxTaddressWrap, kGfxTexfPoint},
        {3, 1, kGfxTaddressClamp, kGfxTaddressClamp, kGfxTexfLinear},
        {1, 0, kGfxTaddressWrap, kGfxTaddressClamp, kGfxTexfPoint},
        {2, 1, kGfxTaddressClamp, kGfxTaddressWrap, kGfxTexfLinear},
    };
    for (const auto& c : cases) {
        // Packs both inputs into one number for the message: 31 means address 3 with filter 1.
        SCOPED_TRACE(c.address * 10 + c.filter);
        PrimWorld world;
        const auto quad = TexturedQuad(0xFFFFFFFFu);
        ASSERT_EQ(ZeShaderPassBegin(), 1);
        ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0), 1);
        ASSERT_EQ(ZeShaderPassSetAddressMode(c.address), 1);
        ASSERT_EQ(ZeShaderPassSetFilterMode(c.filter), 1);
        ASSERT_EQ(ZeShaderPassAddTexturedPrims(quad.data(), 4, 4, nullptr), 1);
        ASSERT_EQ(ZeShaderPassEnd(), 1);
        world.Play(1);
        ASSERT_EQ(world.Draws().size(), 1u);
        uint32_t u = 0, v = 0, min = 0;
        // The sampler states are read back from the device after the draw, so the test relies on
        // the pass leaving them set.
        GfxDevice* device = kxGetDevice();
        device->GetSamplerState(0, kSampAddressU, &u);
        device->GetSamplerState(0, kSampAddressV, &v);
        device->GetSamplerState(0, kSampMinFilter, &min);
        EXPECT_EQ(u, c.address_u);
        EXPECT_EQ(v, c.address_v);
        EXPECT_EQ(min, c.min_filter);
    }
}

TEST(ZeShaderPass, AScreenStripLongerThanTheDynamicBufferDrawsWholeInBatches) {
    // The larger work area is needed to store the strip: 40,000 vertices of 24 bytes are 960,000
    // bytes.
    PrimWorld world(1 << 20);
    const int32_t count = 40000;
    std::vector<ZePrimVertexTC> strip;
    for (int32_t i = 0; i < count; ++i) {
        // x rises by 1 with each pair and y alternates between 0 and 10, so a vertex found in a
        // batch shows its place in the strip and whether its index is even.
        strip.push_back(ZePrimVertexTC{float(i / 2), float(i % 2) * 10.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu});
    }
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0), 1);
    ASSERT_EQ(ZeShaderPassAddTexturedPrims(strip.data(), count, count, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    world.Play(1);
    const std::vector<Draw>& draws = world.Draws();
    ASSERT_GE(draws.size(), 2u) << "40,000 vertices of 28 bytes pass 1 MB";
    uint32_t triangles = 0;
    for (size_t d = 0; d < draws.size(); ++d) {
        // A batch of n vertices gives n - 2 triangles. As every later batch repeats two vertices,
        // the sum must come to 39,998, the same as for one unbroken strip; a gap or an overlap
        // would change it.
        triangles += draws[d].primitives;
        EXPECT_EQ(draws[d].type, kGfxPtTriangleStrip);
        // The buffer limit of 1 MB, or at most 37,449 vertices of 28 bytes.
        EXPECT_LE(draws[d].bytes.size(), 1048576u);
        if (d > 0) {
            // Each batch repeats the two vertices before it, starting on an even vertex.
            const Draw& before = draws[d - 1];
            // Index of the second vertex from the end, the first of the two that the next batch
            // repeats.
            const uint32_t last = before.Vertices() - 2;
            for (uint32_t k = 0; k < 2; ++k) {
                EXPECT_EQ(draws[d].F(k, 0), before.F(last + k, 0));
                EXPECT_EQ(draws[d].F(k, 1), before.F(last + k, 1));
            }
            // Screen positions reach the device moved by half a pixel, so y 0 arrives as -0.5 and
            // an odd vertex would show 9.5. Starting on an odd vertex would reverse the winding of
            // the batch's triangles.
            EXPECT_EQ(draws[d].F(0, 1), -0.5f) << "an even vertex (y 0) starts the batch";
        }
    }
    EXPECT_EQ(triangles, uint32_t(count - 2));
    // The last vertex has x = 39,999 / 2 = 19,999 in whole numbers and arrives as 19,998.5, so the
    // end of the strip was not dropped.
    EXPECT_EQ(draws.back().F(draws.back().Vertices() - 1, 0), float((count - 1) / 2) - 0.5f);
}

// A perspective projection for row vectors looking down -z (near 1, far 10, 90 degrees) and an
// orthographic one whose depth is -z / 10.
void SetPerspective() {
    // With these values f / (n - f) is -10/9 and w is -z. A point at z = -2 gets (20/9 - 10/9) / 2
    // = 5/9 as its depth, and one on the near plane at z = -1 gets 0.
    const float n = 1.0f, f = 10.0f;
    const float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    kxSetProjectionMatrix(p, 0);
}

void SetOrtho() {
    // Depth is z * -0.1 with no divide, so z = -5 gives 0.5 and z = -30 gives 3.0. That lets a
    // segment run past depth 1 without any perspective in the sums.
    const float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1};
    kxSetProjectionMatrix(p, 1);
}

TEST(ZeShaderPass, LineSegmentsAreClippedAgainstTheNearPlaneAndCutAtDepthOne) {
    // Display 640 x 480: the centre of the screen is (320, 240). Every segment runs along x.
    const struct {
        const char* name;
        bool perspective;
        ZePrimVertexC a, b;
        // Number of draws expected, as every segment that survives is drawn as one quad of its
        // own.
        int quads;
        // Screen x and depth at both ends after clipping. In perspective, x = 1 at distance 2
        // gives 320 + 0.5 * 320 = 480. For the orthographic cut, (1.0 - 0.5) / (3.0 - 0.5) = 0.2
        // of the way gives x = 320 + 0.2 * 320 = 384. The segment with both ends on the view axis
        // projects to a single point, has no direction to widen across and yields no quad.
        float x0, depth0, x1, depth1;
    } cases[] = {
        {"both in front", true, {0, 0, -2, 0xFFFFFFFFu}, {2, 0, -2, 0xFFFFFFFFu}, 1, 320, 5.0f / 9, 640, 5.0f / 9},
        // The far end lies behind the camera: cut on the near plane (x 1 at distance 1), not
        // mirrored to the left of the centre.
        {"one behind the near plane", true, {1, 0, -2, 0xFFFFFFFFu}, {1, 0, 0.5f, 0xFFFFFFFFu}, 1, 480, 5.0f / 9, 640,
         0.0f},
        {"both behind the near plane", true, {0, 0, 0.5f, 0xFFFFFFFFu}, {1, 0, -0.5f, 0xFFFFFFFFu}, 0, 0, 0, 0, 0},
        {"zero screen length", true, {0, 0, -2, 0xFFFFFFFFu}, {0, 0, -4, 0xFFFFFFFFu}, 0, 0, 0, 0, 0},
        {"depth 0.5 to 3.0 cut a fifth of the way", false, {0, 0, -5, 0xFFFFFFFFu}, {1, 0, -30, 0xFFFFFFFFu}, 1, 320,
         0.5f, 384, 1.0f},
        {"both past depth 1.0", false, {0, 0, -11, 0xFFFFFFFFu}, {1, 0, -20, 0xFFFFFFFFu}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrimWorld world;
        if (c.perspective) {
            SetPerspective();
        } else {
            SetOrtho();
        }
        const ZePrimVertexC segment[2] = {c.a, c.b};
        ASSERT_EQ(ZeShaderPassBegin(), 1);
        ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_LINES_3D, 0), 1);
        ASSERT_EQ(ZeShaderPassAddColorPrims(segment, 2, 2, nullptr), 1);
        ASSERT_EQ(ZeShaderPassEnd(), 1);
        world.Play(1);
        // ASSERT, because the checks below read the first draw and must not run if it is missing.
        ASSERT_EQ(int(world.Draws().size()), c.quads);
        if (c.quads == 0) {
            continue;
        }
        const Draw& quad = world.Draws()[0];
        ASSERT_EQ(quad.Vertices(), 4u);
        EXPECT_EQ(quad.primitives, 2u);
        // The quad's first two vertices lie at the start of the segment and the last two at its
        // end.
        const float expected_x[4] = {c.x0, c.x0, c.x1, c.x1};
        const float expected_depth[4] = {c.depth0, c.depth0, c.depth1, c.depth1};
        for (uint32_t v = 0; v < 4; ++v) {
            EXPECT_NEAR(quad.F(v, 0), expected_x[v], 1e-3f) << "vertex " << v;
            // The two vertices of an end lie at 239.5 and 240.5, which makes the line one pixel
            // wide. The absolute value leaves open which of them comes first.
            EXPECT_NEAR(std::fabs(quad.F(v, 1) - 240.0f), 0.5f, 1e-3f) << "half a pixel off the line";
            EXPECT_NEAR(quad.F(v, 2), expected_depth[v], 1e-4f) << "vertex " << v;
            // The fourth position value is 1 because the perspective divide has already been done
            // when the vertices reach the device.
            EXPECT_EQ(quad.F(v, 3), 1.0f);
        }
    }
}

TEST(ZeShaderPass, ScreenLineStripsDrawAQuadPerSegmentAndSkipZeroLengthOnes) {
    PrimWorld world;
    // Two strips of three points: the first with a repeated point, each in its own first colour.
    const ZePrimVertexC points[6] = {{10, 10, 0, 0xFFFF0000u}, {10, 10, 0, 0xFF00FF00u}, {20, 10, 0, 0xFF00FF00u},
                                     {0, 0, 0, 0xFF0000FFu},   {0, 5, 0, 0xFFFFFFFFu},   {5, 5, 0, 0xFFFFFFFFu}};
    ASSERT_EQ(ZeShaderPassBegin(), 1);
    ASSERT_EQ(ZeShaderPassSetMode(ZE_PASS_MODE_LINES_2D, 0), 1);
    // Six points with three per strip make two strips, and no segment joins the third point to the
    // fourth.
    ASSERT_EQ(ZeShaderPassAddColorPrims(points, 6, 3, nullptr), 1);
    ASSERT_EQ(ZeShaderPassEnd(), 1);
    world.Play(1);
    // The first strip gives one quad, since its segment from (10, 10) to (10, 10) has no length,
    // and the second gives two.
    ASSERT_EQ(world.Draws().size(), 3u);
    // A strip's colour comes from its first point even when the segment starting there is skipped,
    // so the first quad is red and not green.
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF0000FFu, 0xFF0000FFu};
    for (size_t d = 0; d < 3; ++d) {
        for (uint32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(world.Draws()[d].W(v, 4), colours[d]) << d;
            // Dividing by the length of an empty segment would show up here as a coordinate that
            // is not finite.
            EXPECT_TRUE(std::isfinite(world.Draws()[d].F(v, 0)));
        }
    }
    // The vertical segment (0, 0)-(0, 5) widens along x.
    EXPECT_NEAR(std::fabs(world.Draws()[1].F(0, 0)), 0.5f, 1e-5f);
    // The end stays at exactly 5: the line is widened sideways but not lengthened.
    EXPECT_EQ(world.Draws()[1].F(2, 1), 5.0f);
}

// ---- forester entries -----------------------------------------------------------------------

class CountingForester : public FzkPlayForester {
public:
    CountingForester() : FzkPlayForester(nullptr) {}
    // A forester that dies while queued has to clear the pointer its record holds, or the next
    // draw would call a destroyed object. Once drawing or the end of the frame has cleared
    // record_, there is nothing to detach.
    ~CountingForester() override {
        if (record_ != nullptr) {
            ZeForesterDetach(this);
        }
    }
    // Draws nothing itself; it only notes the call and the sort manager it was handed.
    void Draw(LwkSpangleSortManager* sort) override {
        ++draws;
        last_sort = sort;
    }
    // This accessor and the setter below give the library a place on the object for its half of
    // the link: the record points to the forester and the forester to its record, and both halves
    // have to be cleared together.
    void* GetDrawRecord() const override { return record_; }
    void SetDrawRecord(void* record) override { record_ = record; }

    int draws = 0;
    LwkSpangleSortManager* last_sort = nullptr;

private:
    void* record_ = nullptr;
};

// Adds the spangle server from which the draw takes its sort manager. The server is unregistered
// before it is deleted, so the global never names a freed object, and this happens before the
// PrimWorld base is torn down.
struct ForesterWorld : PrimWorld {
    LwkSpangleServer* server;
    ForesterWorld() : server(new LwkSpangleServer(16)) { LwkSetSpangleServer(server); }
    ~ForesterWorld() {
        LwkClearSpangleServer();
        delete server;
    }
};

TEST(ZeForester, AQueuedForesterIsDrawnOnceWithTheSortManagerAndItsRecordCleared) {
    ForesterWorld world;
    ASSERT_NE(world.server->GetSortManager(), nullptr);
    CountingForester forester;
    ZeForesterRecord* record = ZeForesterQueue(&forester);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->forester, &forester);
    // Queuing ties both directions at once, which the destructor of CountingForester depends on.
    EXPECT_EQ(forester.GetDrawRecord(), record);
    ASSERT_EQ(world.env.GetEntryCount(), 1);
    EXPECT_EQ(world.env.GetEntry(0)->GetKind(), ZE_ENTRY_FORESTER);
    EXPECT_EQ(ZeForesterGetRecord(world.env.GetEntry(0)), record);

    EXPECT_EQ(world.env.Draw(1), 1);
    EXPECT_EQ(forester.draws, 1);
    EXPECT_EQ(forester.last_sort, world.server->GetSortManager());
    // The draw cuts the link on both sides. The entry itself stays in the environment, so the null
    // forester in its record is what keeps the second draw below from calling the object again.
    EXPECT_EQ(forester.GetDrawRecord(), nullptr);
    EXPECT_EQ(record->forester, nullptr);
    EXPECT_EQ(world.env.Draw(1), 1) << "drawing the environment again";
    EXPECT_EQ(forester.draws, 1) << "draws the forester once";

    // Queued twice before a draw: still drawn once.
    ZeEndFrame();
    // The forester can be queued again because its record was cleared. The count below goes from 1
    // to 2, so two requests before one draw add a single call.
    ASSERT_NE(ZeForesterQueue(&forester), nullptr);
    ASSERT_NE(ZeForesterQueue(&forester), nullptr);
    EXPECT_EQ(world.env.Draw(1), 1);
    EXPECT_EQ(forester.draws, 2);
}

TEST(ZeForester, AForesterGoneBeforeTheDrawLeavesARecordThatDrawsNothing) {
    ForesterWorld world;
    ZeForesterRecord* record = nullptr;
    {
        CountingForester forester;
        // The record is kept outside the block so that it can be read after the forester's
        // destructor has run.
        record = ZeForesterQueue(&forester);
        ASSERT_NE(record, nullptr);
    }
    // The record outlives the forester, because it belongs to the frame's work area and not to the
    // object; only its pointer has been cleared.
    EXPECT_EQ(record->forester, nullptr);
    // An entry without a forester is no error: the draw still returns 1.
    EXPECT_EQ(world.env.Draw(1), 1);

    // A queued draw that the frame end dropped leaves the forester without a record, so its
    // destruction does not reach into the emptied work area.
    CountingForester late;
    ASSERT_NE(ZeForesterQueue(&late), nullptr);
    ZeEndFrame();
    EXPECT_EQ(late.GetDrawRecord(), nullptr);
    // Ending the frame discards the queued draw and does not carry it out.
    EXPECT_EQ(late.draws, 0);

    // Without a current environment nothing is queued.
    ZeSetCurrentEnv(nullptr);
    // The refused call returns null and leaves the forester without a record, so nothing is left
    // to detach when it is destroyed.
    EXPECT_EQ(ZeForesterQueue(&late), nullptr);
    EXPECT_EQ(late.GetDrawRecord(), nullptr);
}

} // namespace
