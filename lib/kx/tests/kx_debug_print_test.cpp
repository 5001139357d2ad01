/*
 * These tests drive a debug text printer whose print calls queue character cells and whose flush
 * turns the queue into one triangle-list draw from a vertex ring. The first fixture puts a
 * forwarding device in front of the recording one, so a test can read the queue before a flush and
 * the captured draw and its states after it. The last fixture renders through the OpenGL backend
 * and compares pixels read back. Set-up takes memory owned by the test, so it must come before
 * printing, and the fixtures end the printer before that memory goes.
 */
#include "kx/kx_debug_print.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"
#include "platform/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::KxDevice;
using namespace plat;

// Copying through memcpy lets a float or integer be read at whatever offset in the byte vector
// without breaking alignment or aliasing rules. T has to be trivially copyable.
template <class T> T Read(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// What one user-memory draw was given, and the states it drew under.
struct UserDraw {
    uint32_t type;
    uint32_t primitives;
    // Kept for comparing addresses with the ring. The contents are copied into bytes at the draw,
    // because the ring space is reused by later draws.
    const void* vertices;
    uint32_t stride;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> render_states; // kWatchedStates at the draw
    std::vector<uint32_t> sampler_states;
    bool texture_bound;
    bool pixel_shader_bound;
};

// Paired by index with kWatchedStateValues, so an entry added or moved here needs the same change
// there.
const uint32_t kWatchedStates[] = {kRsAlphaBlendEnable, kRsSrcBlend,  kRsDestBlend, kRsAlphaTestEnable,
                                   kRsAlphaRef,         kRsAlphaFunc, kRsZEnable,   kRsStencilEnable,
                                   kRsFillMode,         kRsCullMode};
// The values expected while the text is drawn, not the ones a test sets beforehand. They are
// compared as a whole vector, so order and length both count.
const uint32_t kWatchedStateValues[] = {1, 5, 6, 0, 8, 7, 0, 0, 3, 3};
const uint32_t kWatchedSamplers[] = {kSampMinFilter, kSampMagFilter, kSampAddressU, kSampAddressV};
const uint32_t kWatchedSamplerValues[] = {1, 1, 3, 3};

class UserDrawWatcher : public kxtest::ForwardingDevice {
public:
    explicit UserDrawWatcher(GfxDevice* inner) : ForwardingDevice(inner) {}
    // Captures first and forwards last, so what is recorded is the state this draw will run under.
    // The states are asked of the inner device, which also receives the draw.
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                              uint32_t stride) override {
        UserDraw draw{type, primitive_count, vertices, stride, {}, {}, {}, false, false};
        const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
        // Three vertices a primitive holds for triangle lists only; a strip or fan would make this
        // read past the vertices. One character is 2 primitives at stride 28, so 2 * 3 * 28 = 168
        // bytes are copied.
        draw.bytes.assign(bytes, bytes + size_t(primitive_count) * 3 * stride);
        for (uint32_t state : kWatchedStates) {
            uint32_t value = 0;
            inner->GetRenderState(state, &value);
            draw.render_states.push_back(value);
        }
        for (uint32_t state : kWatchedSamplers) {
            uint32_t value = 0;
            inner->GetSamplerState(0, state, &value);
            draw.sampler_states.push_back(value);
        }
        // The getter hands out a counted reference, so it is released once its presence is noted.
        // Without that, watching a draw would change the texture's reference count.
        GfxBaseTexture* texture = nullptr;
        inner->GetTexture(0, &texture);
        draw.texture_bound = texture != nullptr;
        if (texture)
            texture->Release();
        GfxPixelShader* shader = nullptr;
        inner->GetPixelShader(&shader);
        draw.pixel_shader_bound = shader != nullptr;
        if (shader)
            shader->Release();
        draws.push_back(std::move(draw));
        return inner->DrawPrimitiveUP(type, primitive_count, vertices, stride);
    }
    std::vector<UserDraw> draws;
};

// Has the signature of the wrap option. The user pointer must really be a UserDrawWatcher**, since
// the cast is unchecked; through it the fixture gets at the watcher that the device uses from then
// on.
GfxDevice* WatchUserDraws(GfxDevice* device, void* user) {
    auto* watcher = new UserDrawWatcher(device);
    *static_cast<UserDrawWatcher**>(user) = watcher;
    return watcher;
}

// The printer over a recording device that keeps every user-memory draw.
class KxDebugTextPrinter : public ::testing::Test {
protected:
    static DeviceOptions Options(UserDrawWatcher** out) {
        DeviceOptions options;
        options.wrap = WatchUserDraws;
        options.wrap_user = out;
        return options;
    }
    void SetUp() override {
        ASSERT_EQ(dev_.init_result, 0);
        // The non-zero fill means the printer can't pass by relying on memory that happened to be
        // zeroed.
        buffer_.assign(kxCalcDebugPrintBufferSize(kMax), 0xEE);
        ring_ = kxInitDebugPrint(buffer_.data(), kMax, nullptr);
        ASSERT_NE(ring_, nullptr);
    }
    // Runs before the members are destroyed, so the printer is ended while the buffer and the
    // device still exist.
    void TearDown() override { kxTermDebugPrint(); }

    // Reads the queue back through the public count and index calls, so it must be used before a
    // flush, which empties the queue.
    std::vector<kxDebugPrintCell> Queued() const {
        std::vector<kxDebugPrintCell> cells(static_cast<size_t>(kxGetDebugPrintCount()));
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(kxGetDebugPrintCell(int32_t(i), &cells[i]), 1);
        return cells;
    }
    std::string QueuedText() const {
        std::string text;
        for (const kxDebugPrintCell& cell : Queued())
            text += char(cell.code);
        return text;
    }

    // Small on purpose: a few characters fill the queue, and the ring of 8 * 168 = 1344 bytes runs
    // out after a few flushes.
    static constexpr int32_t kMax = 8;
    // Must stay declared before dev_. Members are initialised in declaration order, and building
    // dev_ gets the address of this pointer to fill in; declared later, its nullptr initialiser
    // would wipe the stored watcher.
    UserDrawWatcher* watcher_ = nullptr;
    KxDevice dev_{Options(&watcher_)};
    std::vector<uint8_t> buffer_;
    void* ring_ = nullptr;
};

TEST_F(KxDebugTextPrinter, BufferSizeIsTwentyOneBytesACharacter) {
    EXPECT_EQ(kxCalcDebugPrintBufferSize(1), 21u);
    EXPECT_EQ(kxCalcDebugPrintBufferSize(100), 2100u);
    EXPECT_EQ(kxCalcDebugPrintBufferSize(0), 0u);
    // A character takes 6 vertices of 28 bytes, which is 168. Eight characters need 1344 bytes,
    // far more than the 168 byte buffer handed in, so the ring is separate memory.
    EXPECT_EQ(kxGetDebugPrintRingSize(), uint32_t(kMax) * 168u);
}

TEST_F(KxDebugTextPrinter, PlacementOfQueuedCharacters) {
    struct Case {
        const char* what;
        int32_t column, row;
        const char* text;
        const char* queued;
        // Position of the first queued character, not of the first one in the text. It isn't
        // looked at when nothing is expected in the queue.
        float first_x, y;
    };
    // With 16 pixel cells, "abc" at column -2 puts a at x = -32, b at -16 and c at 0, so only c is
    // queued.
    const Case cases[] = {
        {"at the origin", 0, 0, "ab", "ab", 0, 0},
        {"a cell grid of 16", 3, 2, "xyz", "xyz", 48, 32},
        {"a negative column keeps what falls inside", -2, 1, "abc", "c", 0, 16},
        {"wholly left of the screen", -5, 0, "abc", "", 0, 0},
        {"a negative row", 0, -1, "abc", "", 0, 0},
        {"an empty text", 4, 4, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties what the previous case queued; otherwise its characters would show up in this
        // one.
        kxDebugFlush();
        kxDebugTextPrint(c.column, c.row, c.text);
        EXPECT_EQ(QueuedText(), c.queued);
        const std::vector<kxDebugPrintCell> cells = Queued();
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].x, c.first_x + 16.0f * float(i));
            EXPECT_EQ(cells[i].y, c.y);
            EXPECT_EQ(cells[i].width, 16.0f);
            EXPECT_EQ(cells[i].height, 16.0f);
            EXPECT_EQ(cells[i].colour, 0xFFC0C0C0u);
        }
    }
    // The last case left the queue empty, so a count of 0 shows that a null text adds nothing.
    kxDebugTextPrint(0, 0, nullptr);
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
}

TEST_F(KxDebugTextPrinter, ColourAndCellSizeApplyToLaterCharacters) {
    kxDebugTextPrint(0, 0, "a");
    kxDebugSetColour(0x11223344u); // 0xRRGGBBAA in, 0xAARRGGBB kept
    // The cell size also scales positions: column 2 becomes x = 2 * 8 = 16 and row 3 becomes y = 3
    // * 10 = 30. The "a" queued earlier keeps its old size and colour, because each record carries
    // its own.
    kxDebugSetCellSize(8.0f, 10.0f);
    EXPECT_EQ(kxDebugGetColour(), 0x44112233u);
    kxDebugTextPrint(2, 3, "b");
    const std::vector<kxDebugPrintCell> cells = Queued();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].colour, 0xFFC0C0C0u);
    EXPECT_EQ(cells[0].width, 16.0f);
    EXPECT_EQ(cells[1].colour, 0x44112233u);
    EXPECT_EQ(cells[1].x, 16.0f);
    EXPECT_EQ(cells[1].y, 30.0f);
    EXPECT_EQ(cells[1].width, 8.0f);
    EXPECT_EQ(cells[1].height, 10.0f);
    // Set-up again starts from the printer's own values.
    kxTermDebugPrint();
    ASSERT_NE(kxInitDebugPrint(buffer_.data(), kMax, nullptr), nullptr);
    EXPECT_EQ(kxDebugGetColour(), 0xFFC0C0C0u);
    float w = 0, h = 0;
    kxDebugGetCellSize(&w, &h);
    EXPECT_EQ(w, 16.0f);
    EXPECT_EQ(h, 16.0f);
}

// Ten characters meet eight places, so the second text is cut in the middle after "fgh" and the
// first is left untouched. The later "k" finds no room and is dropped too.
TEST_F(KxDebugTextPrinter, FullQueueDropsFurtherCharacters) {
    kxDebugTextPrint(0, 0, "abcde");
    kxDebugTextPrint(0, 1, "fghij");
    EXPECT_EQ(QueuedText(), "abcdefgh");
    kxDebugTextPrint(0, 2, "k");
    EXPECT_EQ(kxGetDebugPrintCount(), kMax);
    // The code area behind the records was written only for the queued characters.
    EXPECT_EQ(buffer_.size(), size_t(kMax) * 21);
    kxDebugFlush();
    ASSERT_EQ(watcher_->draws.size(), 1u);
    // The full queue goes out as a single draw of 8 * 2 = 16 triangles.
    EXPECT_EQ(watcher_->draws[0].primitives, uint32_t(kMax) * 2);
}

TEST_F(KxDebugTextPrinter, FormattedPrintIsCutAt127Characters) {
    const std::string long_text(300, 'x');
    // A larger queue, so that the cut and not the queue decides.
    std::vector<uint8_t> big(kxCalcDebugPrintBufferSize(400));
    // Set-up is called again without ending the printer first, and the new queue takes over: 127
    // characters could not fit in the fixture's queue of 8.
    ASSERT_NE(kxInitDebugPrint(big.data(), 400, nullptr), nullptr);
    kxDebugTextPrintf(0, 0, "%s", long_text.c_str());
    EXPECT_EQ(kxGetDebugPrintCount(), 127);
    kxDebugFlush();
    kxDebugTextPrintf(1, 0, "%d-%s", 42, "ok");
    EXPECT_EQ(QueuedText(), "42-ok");
}

TEST_F(KxDebugTextPrinter, FlushWritesTwoTrianglesACharacterAndRestoresTheStates) {
    // Starting values are chosen to differ from those the draw needs, for example depth and alpha
    // test on where the draw wants both off. A flush that failed to restore them would then be
    // noticed.
    kxSetRenderState(kRsZEnable, 1);
    kxSetRenderState(kRsAlphaTestEnable, 1);
    kxSetRenderState(kRsCullMode, kGfxCullNone);
    kxSetSamplerState(0, kSampMagFilter, kGfxTexfLinear);
    kxSetSamplerState(0, kSampAddressU, kGfxTaddressWrap);
    std::vector<uint32_t> before;
    for (uint32_t state : kWatchedStates)
        before.push_back(dev_.RenderState(state));
    std::vector<uint32_t> before_samplers;
    for (uint32_t state : kWatchedSamplers)
        before_samplers.push_back(dev_.SamplerState(0, state));

    // Red, green, blue and alpha move to alpha first, so the vertices should carry 0x40102030.
    kxDebugSetColour(0x10203040u);
    kxDebugTextPrint(2, 1, "A"); // code 0x41: cell (1, 4)
    kxDebugFlush();
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
    ASSERT_EQ(watcher_->draws.size(), 1u);
    const UserDraw& draw = watcher_->draws[0];
    EXPECT_EQ(draw.type, kGfxPtTriangleList);
    EXPECT_EQ(draw.primitives, 2u);
    EXPECT_EQ(draw.stride, 28u);
    // The first flush after set-up draws from the very start of the ring.
    EXPECT_EQ(draw.vertices, ring_);
    EXPECT_EQ(draw.render_states,
              std::vector<uint32_t>(std::begin(kWatchedStateValues), std::end(kWatchedStateValues)));
    EXPECT_EQ(draw.sampler_states,
              std::vector<uint32_t>(std::begin(kWatchedSamplerValues), std::end(kWatchedSamplerValues)));
    EXPECT_TRUE(draw.texture_bound);
    EXPECT_TRUE(draw.pixel_shader_bound);

    struct Expected {
        float x, y, u, v;
    };
    // Column 2 and row 1 give the pixel corner (32, 16), and half a pixel is taken off both to get
    // 31.5 and 15.5, the usual shift that lines texels up with pixels for screen-space vertices.
    // Code 0x41 has low digit 1 and high digit 4, giving the sheet cell at u = 1/16, v = 4/16.
    const float x0 = 31.5f, y0 = 15.5f, u0 = 1 / 16.0f, v0 = 4 / 16.0f, s = 1 / 16.0f;
    // Top left, bottom right, bottom left, then top left, top right, bottom right. Both triangles
    // wind clockwise on a screen whose y runs down, so one cull mode suits both.
    const Expected expected[6] = {{x0, y0, u0, v0},          {x0 + 16, y0 + 16, u0 + s, v0 + s},
                                  {x0, y0 + 16, u0, v0 + s}, {x0, y0, u0, v0},
                                  {x0 + 16, y0, u0 + s, v0}, {x0 + 16, y0 + 16, u0 + s, v0 + s}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // A vertex is x, y, z and w as floats at 0 to 15, the colour at 16, then u and v at 20 and
        // 24, 28 bytes in all.
        const uint8_t* v = &draw.bytes[size_t(i) * 28];
        EXPECT_EQ(Read<float>(v), expected[i].x);
        EXPECT_EQ(Read<float>(v + 4), expected[i].y);
        EXPECT_EQ(Read<float>(v + 8), 0.0f);
        EXPECT_EQ(Read<float>(v + 12), 1.0f);
        EXPECT_EQ(Read<uint32_t>(v + 16), 0x40102030u);
        EXPECT_FLOAT_EQ(Read<float>(v + 20), expected[i].u);
        EXPECT_FLOAT_EQ(Read<float>(v + 24), expected[i].v);
    }

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(dev_.RenderState(kWatchedStates[i]), before[i]) << "render state " << kWatchedStates[i];
    for (size_t i = 0; i < before_samplers.size(); ++i)
        EXPECT_EQ(dev_.SamplerState(0, kWatchedSamplers[i]), before_samplers[i]);
    // No texture or shader was bound before the flush, so restoring means that none is bound now.
    EXPECT_EQ(dev_.Texture(0), nullptr);
    EXPECT_EQ(dev_.PixelShaderText(), "");

    // An empty queue draws nothing.
    kxDebugFlush();
    EXPECT_EQ(watcher_->draws.size(), 1u);
}

// A draw needs one unbroken stretch of the ring. When the space left is too short, the offset goes
// back to 0 instead of splitting the characters.
TEST_F(KxDebugTextPrinter, RingAdvancesAndRestartsWhenTooShort) {
    const uint8_t* ring = static_cast<const uint8_t*>(ring_);
    struct Step {
        int characters;
        uint32_t drawn_at; // offset of the draw in the ring
        // An exact fit leaves the offset at the ring's end, 1344, and the restart waits for the
        // next flush. Later, 6 characters from 168 end at 1176, leaving 168 bytes; 2 characters
        // need 336, so they start at 0.
        uint32_t offset_after;
    };
    const Step steps[] = {
        {5, 0, 5 * 168},   {3, 5 * 168, 8 * 168}, // ends exactly at the ring's end
        {1, 0, 168},                              // nothing left: starts again
        {6, 168, 7 * 168}, {2, 0, 2 * 168},       // 1 left, 2 wanted
    };
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        kxDebugTextPrint(0, 0, std::string(size_t(steps[i].characters), 'q').c_str());
        kxDebugFlush();
        // An assertion that stops the test, because the lines below index the draw just expected.
        ASSERT_EQ(watcher_->draws.size(), i + 1);
        EXPECT_EQ(watcher_->draws[i].vertices, ring + steps[i].drawn_at);
        EXPECT_EQ(watcher_->draws[i].primitives, uint32_t(steps[i].characters) * 2);
        EXPECT_EQ(kxGetDebugPrintRingOffset(), steps[i].offset_after);
    }
}

TEST_F(KxDebugTextPrinter, RefusedSetUpKeepsNothingAndPrintsNothing) {
    // Ends the set-up made by the fixture, so the refusals below are not hidden by a printer that
    // still works.
    kxTermDebugPrint();
    EXPECT_EQ(kxInitDebugPrint(nullptr, 4, nullptr), nullptr);
    EXPECT_EQ(kxInitDebugPrint(buffer_.data(), 0, nullptr), nullptr);
    EXPECT_EQ(kxInitDebugPrint(buffer_.data(), -3, nullptr), nullptr);
    kxDebugTextPrint(0, 0, "abc");
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
    kxDebugFlush();
    EXPECT_TRUE(watcher_->draws.empty());
    EXPECT_EQ(kxGetDebugPrintRingSize(), 0u);
}

// Uses no fixture, so no device is created here, and set-up must refuse even though the buffer and
// count are valid.
TEST(KxDebugTextNoDevice, SetUpNeedsADevice) {
    std::vector<uint8_t> buffer(kxCalcDebugPrintBufferSize(4));
    EXPECT_EQ(kxInitDebugPrint(buffer.data(), 4, nullptr), nullptr);
    kxDebugTextPrint(0, 0, "abc");
    EXPECT_EQ(kxGetDebugPrintCount(), 0);
}

TEST(KxDebugFontSheet, BuiltInSheetIsA128By128TgaWithAlpha) {
    const unsigned char* image = kxGetDebugFontImage();
    // An 18 byte header followed by 128 * 128 texels of 4 bytes, which is 65536.
    ASSERT_EQ(kxGetDebugFontImageSize(), 18u + 65536u);
    EXPECT_EQ(image[2], 2); // uncompressed true colour
    EXPECT_EQ(image[16], 32);
    EXPECT_EQ(image[17] & 0x0F, 8); // alpha bits
    GfxRgbaImage decoded;
    const char* reason = nullptr;
    ASSERT_TRUE(GfxImageDecodePngTga(image, kxGetDebugFontImageSize(), &decoded, &reason)) << reason;
    ASSERT_EQ(decoded.width, 128u);
    ASSERT_EQ(decoded.height, 128u);
    // Cell c covers texels [8 (c mod 16), +8) x [8 (c div 16), +8): printable codes have coverage,
    // the space and the control codes none.
    auto cell_coverage = [&](int code) {
        // Counts texels with non-zero alpha among the 64 of a cell.
        int covered = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // For 'A', 0x41, the cell starts at row 4 * 8 = 32 and column 1 * 8 = 8. The index
                // is scaled by 4 bytes a pixel, and alpha is the fourth.
                const size_t at = (size_t(code / 16 * 8 + y) * 128 + size_t(code % 16 * 8 + x)) * 4;
                covered += decoded.pixels[at + 3] != 0;
            }
        return covered;
    };
    for (int code : {int('A'), int('g'), int('0'), int('#'), int('~'), 0xB1})
        EXPECT_GT(cell_coverage(code), 0) << code;
    for (int code : {int(' '), 0, 0x0A, 0x7F})
        EXPECT_EQ(cell_coverage(code), 0) << code;
}

// ---- pixels -------------------------------------------------------------------------------

class KxDebugTextPixels : public ::testing::Test {
protected:
    static DeviceOptions GlOptions() {
        DeviceOptions options;
        options.backend = GfxBackend::kOpenGl;
        // With the default 16 pixel cells this target holds 8 columns and 4 rows. The pixel tests
        // index rows by a literal 128, so the width can't change alone.
        options.width = 128;
        options.height = 64;
        return options;
    }
    // Leaves setting up the printer to the tests, because they pass different font sheets. The
    // clear gives a known background to compare against.
    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
        ASSERT_EQ(dev_.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, kClear, 1.0f, 0), kGfxOk);
        buffer_.resize(kxCalcDebugPrintBufferSize(64));
    }
    void TearDown() override { kxTermDebugPrint(); }
    // Pixels of the box [x0, x0 + w) x [y0, y0 + h) that differ from the clear colour.
    int Changed(const std::vector<uint32_t>& pixels, int x0, int y0, int w, int h) const {
        int changed = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                changed += pixels[size_t(y) * 128 + size_t(x)] != kClear;
        return changed;
    }

    static constexpr uint32_t kClear = 0xFF000000u;
    KxDevice dev_{GlOptions()};
    std::vector<uint8_t> buffer_;
};

TEST_F(KxDebugTextPixels, GlyphsOfTheBuiltInSheetLandInTheirCells) {
    // A null sheet selects the built-in font.
    ASSERT_NE(kxInitDebugPrint(buffer_.data(), 64, nullptr), nullptr);
    kxDebugSetColour(0xFFFFFFFFu);
    kxDebugTextPrint(1, 0, "A B"); // cells 1 and 3 of row 0; cell 2 a space
    kxDebugTextPrint(5, 2, "#");
    kxDebugFlush();
    const std::vector<uint32_t> pixels = dev_.Pixels();
    ASSERT_EQ(pixels.size(), 128u * 64u);
    // A loose lower bound: it shows that a glyph arrived without fixing its exact shape. The space
    // in the next cell must leave its pixels untouched.
    EXPECT_GT(Changed(pixels, 16, 0, 16, 16), 10);
    EXPECT_EQ(Changed(pixels, 32, 0, 16, 16), 0);
    EXPECT_GT(Changed(pixels, 48, 0, 16, 16), 10);
    EXPECT_GT(Changed(pixels, 80, 32, 16, 16), 10);
    // Nothing outside the printed cells.
    const int total = Changed(pixels, 0, 0, 128, 64);
    // Equal sums mean that no changed pixel lies outside the three cells, so a glyph spilling over
    // by one pixel would fail.
    EXPECT_EQ(total, Changed(pixels, 16, 0, 16, 16) + Changed(pixels, 48, 0, 16, 16) +
                         Changed(pixels, 80, 32, 16, 16));
    // Glyphs are drawn in the vertex colour: white glyphs on black come out grey to white.
    for (uint32_t pixel : pixels)
        if (pixel != kClear) {
            // Equal red, green and blue show that neither the sheet nor the blending tints the
            // text.
            EXPECT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
            EXPECT_EQ(pixel & 0xFF, (pixel >> 16) & 0xFF);
        }
}

// A solid sheet removes the glyph shape from the result, so the cell's edges and colour can be
// checked pixel by pixel. A position off by one pixel would show here.
TEST_F(KxDebugTextPixels, CallerSheetCoversExactlyTheCellInTheColour) {
    // A sheet that is opaque white everywhere: every character is a full cell.
    GfxTexture* sheet = nullptr;
    ASSERT_EQ(dev_.real->CreateTexture(16, 16, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &sheet, nullptr),
              kGfxOk);
    GfxLockedRect locked;
    ASSERT_EQ(sheet->LockRect(0, &locked, nullptr, 0), kGfxOk);
    // Rows are stepped by the locked pitch, which may be larger than the 64 bytes of texels in a
    // row.
    for (int y = 0; y < 16; ++y)
        std::memset(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 0xFF, 16 * 4);
    sheet->UnlockRect(0);

    ASSERT_NE(kxInitDebugPrint(buffer_.data(), 64, sheet), nullptr);
    kxDebugSetColour(0x00FF00FFu); // opaque green
    kxDebugSetCellSize(8.0f, 12.0f);
    // Column 2 at width 8 starts at x = 16 and two characters end at 32; row 1 at height 12 covers
    // y from 12 to 24.
    kxDebugTextPrint(2, 1, "xy"); // [16, 32) x [12, 24)
    kxDebugFlush();
    const std::vector<uint32_t> pixels = dev_.Pixels();
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint32_t expected = x >= 16 && x < 32 && y >= 12 && y < 24 ? 0xFF00FF00u : kClear;
            // The increment runs for each mismatch, so wrong counts them all, while only the first
            // five are reported in detail.
            if (pixels[size_t(y) * 128 + size_t(x)] != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex
                              << pixels[size_t(y) * 128 + size_t(x)];
        }
    EXPECT_EQ(wrong, 0);
    // Ended before the release below, so a reference the printer might hold is gone by then. A
    // count of 0 then shows that neither the printer nor the device kept the sheet.
    kxTermDebugPrint();
    // The caller's sheet is the caller's.
    EXPECT_EQ(sheet->Release(), 0u);
}

} // namespace
