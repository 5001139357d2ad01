/*
 * Tests immediate drawing from the vertex reservation up to the finished pixels. A draw reserves
 * room in a dynamic buffer, converts or copies the caller's vertices into it and issues one or
 * more device draws between a begin and an end that set and restore state. Most tests read back
 * the device's call log and states, the batching tests put a WatchingDevice in between to copy the
 * vertices of each draw, and the pixel tests use the OpenGL backend and read the target. The
 * settings are changed through calls that take no device, so the fixture, or the test itself, has
 * to put them back.
 */
#include "kx/kx_draw_settings.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::KxDevice;
using namespace plat;

// Source vertex of a KX_PRIM_2D draw. Its 12 bytes become 20 on the device: a position of four
// floats, then the colour with alpha moved to the top byte.
struct Vertex2D {
    float x, y;
    uint32_t colour; // 0xRRGGBBAA
};

// Source vertex of a KX_PRIM_2D_TEX draw. Its 20 bytes become 28 on the device, with u and v
// following the colour at offset 20.
struct Vertex2DTex {
    float x, y;
    uint32_t colour;
    float u, v;
};

// What one device draw read from its stream.
struct Draw {
    uint32_t type;
    uint32_t primitives;
    uint32_t offset;
    uint32_t stride;
    // Stays empty when no vertex buffer was bound at the draw.
    std::vector<uint8_t> bytes; // the vertices it drew
};

// Keeps a copy of the vertices of every DrawPrimitive.
class WatchingDevice : public kxtest::ForwardingDevice {
public:
    explicit WatchingDevice(GfxDevice* inner) : ForwardingDevice(inner) {}
    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) override {
        GfxVertexBuffer* buffer = nullptr;
        Draw draw{type, primitive_count, 0, 0, {}};
        // The stream is read at the moment of the draw because the library unsets it afterwards,
        // and a later discard lock may reuse the same bytes.
        inner->GetStreamSource(0, &buffer, &draw.offset, &draw.stride);
        if (buffer) {
            // Turns the primitive count back into vertices: 3 triangles of a list read 9, and 8
            // triangles of a strip read 10. Any type other than a list is counted as a strip.
            const uint32_t vertices = type == kGfxPtTriangleList ? primitive_count * 3 : primitive_count + 2;
            const uint8_t* data = static_cast<const uint8_t*>(buffer->Contents()) + draw.offset +
                                  size_t(start_vertex) * draw.stride;
            draw.bytes.assign(data, data + size_t(vertices) * draw.stride);
            // Gives back the reference that GetStreamSource handed out.
            buffer->Release();
        }
        draws.push_back(std::move(draw));
        return inner->DrawPrimitive(type, start_vertex, primitive_count);
    }
    std::vector<Draw> draws;
};

// Callback for DeviceOptions::wrap. It puts a WatchingDevice round the device and stores its
// address through `user`, which points to WatchedDevice::watching, so that a test can reach the
// recorded draws.
GfxDevice* Watch(GfxDevice* device, void* user) {
    auto* watching = new WatchingDevice(device);
    *static_cast<WatchingDevice**>(user) = watching;
    return watching;
}

// A recording device watched for draws, with a dynamic buffer of `capacity` bytes.
struct WatchedDevice {
    explicit WatchedDevice(uint32_t capacity) : dev(Options(capacity, &watching)) {}
    static DeviceOptions Options(uint32_t capacity, WatchingDevice** out) {
        DeviceOptions options;
        options.dynamic_capacity = capacity;
        options.wrap = Watch;
        options.wrap_user = out;
        return options;
    }
    // Must stay declared before `dev`. Constructing `dev` runs Watch, which writes this pointer;
    // if it were declared later, its null initialiser would run afterwards and wipe the address.
    WatchingDevice* watching = nullptr;
    KxDevice dev;
};

// Copies the bytes out instead of casting the pointer, since a byte vector promises neither the
// alignment nor the type of T.
template <class T> T Read(const uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// The source vertex index of each device vertex (the source x holds the index).
std::vector<int> Indices(const Draw& draw) {
    std::vector<int> indices;
    // Adding 0.5 undoes the half-pixel shift of the 2D conversion: source x 7 arrives as 6.5 and
    // reads as index 7. The draw must have had a stream bound, since a stride of 0 would never
    // advance.
    for (size_t at = 0; at + draw.stride <= draw.bytes.size(); at += draw.stride)
        indices.push_back(int(Read<float>(&draw.bytes[at]) + 0.5f));
    return indices;
}

// Each x holds the vertex's own index, which lets Indices() tell which source vertices a draw
// used. A float holds whole numbers exactly far beyond the 60000 used here.
std::vector<Vertex2D> Numbered(uint32_t count) {
    std::vector<Vertex2D> vertices(count);
    for (uint32_t i = 0; i < count; ++i)
        vertices[i] = Vertex2D{float(i), 0.0f, 0xFFFFFFFFu};
    return vertices;
}

// Restores the primitive settings that tests change.
class KxPrimSettings : public ::testing::Test {
protected:
    // Runs after a failed fatal assertion too, so a broken test does not hand its settings on.
    // BeginAppliesThe2DStateAndEndRestoresIt expects its applied states under these same values,
    // so a change here has to be matched there.
    void TearDown() override {
        kxSetPrimitiveBlend(1);
        kxSetPrimitiveTexture(nullptr, 0);
        kxSetPrimitiveTextureMode(0, 0, 0, 0);
        kxSetPrimitiveAlphaTest(1);
        kxSetPrimitiveAlphaFunc(0x0204, 0);
        kxSetPrimitiveDepthTest(1);
        kxSetPrimitiveDepthFunc(0x0203);
        kxSetPrimitiveDepthWrite(1);
    }
};

// ---- dynamic buffer -----------------------------------------------------------------------

TEST(KxDynamicBuffer, AppendsWithNoOverwriteAndWrapsWithDiscard) {
    KxDevice dev;
    ASSERT_EQ(dev.init_result, 0);
    const uint8_t* base = static_cast<const uint8_t*>(dev.dynamic->Contents());
    void* data = nullptr;

    // Leaves 1048576 - 1048000 = 576 bytes, the exact size of the next reservation.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 1048000), kGfxLockNoOverwrite);
    EXPECT_EQ(data, base);
    kxUnlockDynamicBuffer();
    // 576 bytes end exactly at the capacity: still appended.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 576), kGfxLockNoOverwrite);
    EXPECT_EQ(data, base + 1048000);
    EXPECT_EQ(kxGetDynamicBufferOffset(), 1048000u);
    kxUnlockDynamicBuffer();
    // Now full: the next one starts again at 0 with a discard lock.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 8), kGfxLockDiscard);
    EXPECT_EQ(data, base);
    kxUnlockDynamicBuffer();

    // From 1,048,000 a reservation of 1,000 does not fit: offset 0, next write offset 1,000.
    kxSetDynamicBuffer(dev.dynamic, 1048576);
    // Setting the buffer again puts the write offset back to 0, so this lock starts at 0 with
    // no-overwrite instead of discarding. The fourth expected lock shows it.
    kxLockDynamicBuffer(&data, 1048000);
    kxUnlockDynamicBuffer();
    EXPECT_EQ(kxLockDynamicBuffer(&data, 1000), kGfxLockDiscard);
    EXPECT_EQ(data, base);
    EXPECT_EQ(kxGetDynamicBufferOffset(), 0u);
    kxUnlockDynamicBuffer();
    EXPECT_EQ(kxLockDynamicBuffer(&data, 24), kGfxLockNoOverwrite);
    EXPECT_EQ(kxGetDynamicBufferOffset(), 1000u);
    kxUnlockDynamicBuffer();

    // Only the part from ".Lock(" on is kept, so the expected strings do not depend on how the log
    // names the buffer.
    std::vector<std::string> locks;
    for (const std::string& call : dev.Calls())
        if (call.find(".Lock(") != std::string::npos)
            locks.push_back(call.substr(call.find(".Lock(")));
    // The arguments are offset, size and flag. 0x1000 is the no-overwrite lock and 0x2000 the
    // discard lock, in the same order as the return values checked above.
    EXPECT_EQ(locks, (std::vector<std::string>{".Lock(0, 1048000, 0x1000)", ".Lock(1048000, 576, 0x1000)",
                                               ".Lock(0, 8, 0x2000)", ".Lock(0, 1048000, 0x1000)",
                                               ".Lock(0, 1000, 0x2000)", ".Lock(1000, 24, 0x1000)"}));
}

TEST(KxDynamicBuffer, RefusesReservationsPastTheCapacityOrWithoutBuffer) {
    DeviceOptions options;
    options.dynamic_capacity = 1000;
    KxDevice dev(options);
    void* data = reinterpret_cast<void*>(1);
    kxLockDynamicBuffer(&data, 600);
    kxUnlockDynamicBuffer();
    dev.ClearLog();

    // A non-null start value, so that the null found below must have been written by the refused
    // call.
    data = reinterpret_cast<void*>(1);
    // 1001 bytes would not fit in the 1000 even from offset 0, so the reservation is refused
    // without a discard and the device sees no call.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 1001), 0u);
    EXPECT_EQ(data, nullptr);
    // This is still the offset of the 600-byte reservation, which began at 0.
    EXPECT_EQ(kxGetDynamicBufferOffset(), 0u);
    EXPECT_EQ(dev.Calls(), std::vector<std::string>{});
    // The offsets are unchanged: the next reservation still appends after the first.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 400), kGfxLockNoOverwrite);
    // 600 + 400 is exactly the capacity. Had the refused call moved the write offset, this
    // reservation would not start at 600.
    EXPECT_EQ(kxGetDynamicBufferOffset(), 600u);
    kxUnlockDynamicBuffer();

    kxForgetDynamicBuffer();
    EXPECT_EQ(kxGetDynamicBuffer(), nullptr);
    // `data` still holds the pointer from the 400-byte lock, so the null checked next comes from
    // this call.
    EXPECT_EQ(kxLockDynamicBuffer(&data, 4), 0u);
    EXPECT_EQ(data, nullptr);
}

// ---- batching -----------------------------------------------------------------------------

TEST(KxPrimBatches, LongPrimitivesSplitIntoDeviceDraws) {
    struct Case {
        uint32_t type;
        uint32_t capacity; // in device vertices of 20 bytes
        uint32_t count;
        std::vector<std::pair<int, int>> draws; // first source vertex, vertex count
    };
    // Lists split at whole triangles: with room for 10 vertices a batch takes 9, so 25 vertices go
    // as 9, 9 and 6, and the last one is dropped. Strips split into even batches, the first one 2
    // shorter than the rest, and each later batch starts 2 vertices before the end of the previous
    // one: 30 vertices go as 0-7, 6-15, 14-23 and 22-29. The overlap keeps the triangles that span
    // a split, and the even starts keep their winding.
    const Case cases[] = {
        {KX_PRIM_TRIANGLE_LIST, 10, 7, {{0, 6}}},
        {KX_PRIM_TRIANGLE_LIST, 10, 25, {{0, 9}, {9, 9}, {18, 6}}},
        {KX_PRIM_TRIANGLE_LIST, 9, 18, {{0, 9}, {9, 9}}},
        {KX_PRIM_TRIANGLE_LIST, 2, 9, {}},
        {KX_PRIM_TRIANGLE_LIST, 10, 2, {}},
        {KX_PRIM_TRIANGLE_STRIP, 10, 10, {{0, 10}}},
        {KX_PRIM_TRIANGLE_STRIP, 10, 30, {{0, 8}, {6, 10}, {14, 10}, {22, 8}}},
        {KX_PRIM_TRIANGLE_STRIP, 10, 16, {{0, 8}, {6, 10}}},
        {KX_PRIM_TRIANGLE_STRIP, 10, 11, {{0, 8}, {6, 5}}},
        {KX_PRIM_TRIANGLE_STRIP, 11, 25, {{0, 8}, {6, 10}, {14, 10}, {22, 3}}}, // odd capacity: batches of 10
        {KX_PRIM_TRIANGLE_STRIP, 5, 7, {{0, 4}, {2, 4}, {4, 3}}}, // a first batch of 2 is skipped
        {KX_PRIM_TRIANGLE_STRIP, 3, 5, {}},
        {KX_PRIM_TRIANGLE_STRIP, 10, 2, {}},
        {2, 10, 6, {}}, // not a primitive type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << " capacity " << c.capacity << " count " << c.count);
        // A new device for each case starts the buffer at offset 0. At 20 bytes for a device
        // vertex, `capacity` counts vertices.
        WatchedDevice w(c.capacity * 20);
        const std::vector<Vertex2D> source = Numbered(c.count);
        kxBeginPrimitive(KX_PRIM_2D, 1);
        kxDrawPrimitive(c.type, source.data(), c.count, 0.0f);
        kxEndPrimitive();

        const std::vector<Draw>& draws = w.watching->draws;
        // Fatal, because the loop below indexes c.draws by the number of the actual draw.
        ASSERT_EQ(draws.size(), c.draws.size());
        std::vector<std::vector<int>> triangles; // oriented as drawn
        for (size_t i = 0; i < draws.size(); ++i) {
            const std::vector<int> indices = Indices(draws[i]);
            ASSERT_EQ(int(indices.size()), c.draws[i].second);
            for (int k = 0; k < c.draws[i].second; ++k)
                ASSERT_EQ(indices[k], c.draws[i].first + k);
            EXPECT_EQ(draws[i].stride, 20u);
            if (c.type == KX_PRIM_TRIANGLE_LIST) {
                EXPECT_EQ(draws[i].type, kGfxPtTriangleList);
                EXPECT_EQ(draws[i].primitives, indices.size() / 3);
                for (size_t k = 0; k + 2 < indices.size(); k += 3)
                    triangles.push_back({indices[k], indices[k + 1], indices[k + 2]});
            } else {
                EXPECT_EQ(draws[i].type, kGfxPtTriangleStrip);
                EXPECT_EQ(draws[i].primitives, indices.size() - 2);
                // In a strip every odd triangle has its first two corners swapped to keep the
                // winding. `k` restarts with each draw, so this matches the source only if the
                // batch starts at an even vertex: for a draw from vertex 6, k = 1 gives (8, 7, 9),
                // the same as source triangle 7 below.
                for (size_t k = 0; k + 2 < indices.size(); ++k)
                    triangles.push_back(k % 2 ? std::vector<int>{indices[k + 1], indices[k], indices[k + 2]}
                                              : std::vector<int>{indices[k], indices[k + 1], indices[k + 2]});
            }
        }
        // Together the draws make exactly the source's triangles, each with its winding.
        std::vector<std::vector<int>> expected;
        // A case without draws has too little room or too few vertices, or no valid type, so no
        // triangles are expected from it even when the source holds some.
        if (!c.draws.empty() && c.type == KX_PRIM_TRIANGLE_LIST)
            for (int k = 0; k + 2 < int(c.count); k += 3)
                expected.push_back({k, k + 1, k + 2});
        if (!c.draws.empty() && c.type == KX_PRIM_TRIANGLE_STRIP)
            for (int k = 0; k + 2 < int(c.count); ++k)
                expected.push_back(k % 2 ? std::vector<int>{k + 1, k, k + 2}
                                         : std::vector<int>{k, k + 1, k + 2});
        // Compares the order as well as the set, so a missing, repeated, flipped or misplaced
        // triangle fails.
        EXPECT_EQ(triangles, expected);
    }
}

TEST(KxPrimBatches, AMegabyteBufferDrawsA60000VertexStripInTwoDraws) {
    WatchedDevice w(1048576);
    const std::vector<Vertex2D> source = Numbered(60000);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, source.data(), 60000, 0.0f);
    kxEndPrimitive();
    const std::vector<Draw>& draws = w.watching->draws;
    ASSERT_EQ(draws.size(), 2u);
    // 1048576 / 20 gives 52428 whole vertices, and the first batch of a split strip is 2 shorter:
    // 52426 vertices. A strip draws 2 triangles fewer than it has vertices.
    EXPECT_EQ(draws[0].primitives, 52426u - 2);
    EXPECT_EQ(draws[0].offset, 0u);
    // The second batch starts 2 vertices back, at 52424, which leaves 60000 - 52424 = 7576.
    EXPECT_EQ(draws[1].primitives, 7576u - 2);
    EXPECT_EQ(draws[1].offset, 0u); // the second batch did not fit behind the first: discarded
    EXPECT_EQ(Indices(draws[1]).front(), 52424);
    EXPECT_EQ(Indices(draws[1]).back(), 59999);
    std::vector<std::string> locks;
    for (const std::string& call : w.dev.Calls())
        if (call.find(".Lock(") != std::string::npos)
            locks.push_back(call.substr(call.find(".Lock(")));
    // The sizes are the batches times 20 bytes: 52426 * 20 = 1048520 and 7576 * 20 = 151520. Only
    // 56 bytes are left behind the first batch, hence the discard lock.
    EXPECT_EQ(locks, (std::vector<std::string>{".Lock(0, 1048520, 0x1000)", ".Lock(0, 151520, 0x2000)"}));
}

// ---- vertices and state -------------------------------------------------------------------

TEST_F(KxPrimSettings, VerticesReachTheDevicePreTransformedWithRotatedColours) {
    WatchedDevice w(1048576);
    const Vertex2D plain[3] = {
        {10.0f, 20.0f, 0x11223344u}, {30.0f, 20.0f, 0xAABBCCDDu}, {10.0f, 40.0f, 0xFF000080u}};
    kxBeginPrimitive(KX_PRIM_2D, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, plain, 3, -5.0f);
    kxEndPrimitive();
    const Vertex2DTex textured[3] = {
        {1.0f, 2.0f, 0x01020304u, 0.25f, 0.5f}, {3.0f, 2.0f, 0u, 1.0f, 0.0f}, {1.0f, 4.0f, 0u, -2.0f, 8.0f}};
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, textured, 3, 0.0f);
    kxEndPrimitive();

    const std::vector<Draw>& draws = w.watching->draws;
    ASSERT_EQ(draws.size(), 2u);
    // The expected depth comes from the library's own projection. The two range checks make sure
    // that it lies strictly inside the depth range, so it differs from the 1 that view depth 0
    // gives.
    const float depth = kxProjectDepth(-5.0f);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
    ASSERT_EQ(draws[0].stride, 20u);
    // The colours rotated right by 8 bits: 0x11223344 with alpha 0x44 last becomes 0x44112233 with
    // alpha first.
    const uint32_t colours[3] = {0x44112233u, 0xDDAABBCCu, 0x80FF0000u};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* v = &draws[0].bytes[i * 20];
        // Positions move by half a pixel, so 10 arrives as 9.5. Exact comparison works because
        // these values and their halves have exact float forms.
        EXPECT_EQ(Read<float>(v), plain[i].x - 0.5f);
        EXPECT_EQ(Read<float>(v + 4), plain[i].y - 0.5f);
        EXPECT_EQ(Read<float>(v + 8), depth);
        EXPECT_EQ(Read<float>(v + 12), 1.0f);
        EXPECT_EQ(Read<uint32_t>(v + 16), colours[i]);
    }
    ASSERT_EQ(draws[1].stride, 28u);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* v = &draws[1].bytes[i * 28];
        EXPECT_EQ(Read<float>(v), textured[i].x - 0.5f);
        EXPECT_EQ(Read<float>(v + 8), 1.0f); // view-space depth 0 projects to 1
        // Coordinates pass through unchanged, including those outside 0 to 1 such as -2 and 8.
        EXPECT_EQ(Read<float>(v + 20), textured[i].u);
        EXPECT_EQ(Read<float>(v + 24), textured[i].v);
    }
    EXPECT_EQ(Read<uint32_t>(&draws[1].bytes[16]), 0x04010203u);
}

TEST_F(KxPrimSettings, BeginAppliesThe2DStateAndEndRestoresIt) {
    KxDevice dev;
    // Render states by number; `applied` and `before` run parallel to this list. The fill mode is
    // kept at index 0 so that the check after the end can skip it by starting at 1.
    const uint32_t states[] = {8, 22, 15, 25, 24, 7, 23, 14, 27, 19, 20, 171};
    // Other values than the 2D state, so that every one of them has to change.
    kxSetRenderState(kRsFillMode, kGfxFillWireframe);
    kxSetCullMode(kGfxCullCw);
    kxSetAlphaTest(0, 0x0207, 3);
    kxSetDepthTest(0, 0x0207, 0);
    kxSetBlend(0, 1, 0, 0x800A);
    // The snapshot has to follow the changes above, since these are the values that the end must
    // bring back.
    std::vector<uint32_t> before;
    for (uint32_t s : states)
        before.push_back(dev.RenderState(s));

    kxBeginPrimitive(KX_PRIM_2D, 1);
    const std::vector<uint32_t> applied = {3, 1, 1, 5, 0, 1, 4, 1, 1, 5, 6, 1};
    for (size_t i = 0; i < applied.size(); ++i)
        EXPECT_EQ(dev.RenderState(states[i]), applied[i]) << "state " << states[i];
    for (uint32_t unit = 0; unit < 8; ++unit)
        EXPECT_EQ(dev.Texture(unit), nullptr);
    GfxVertexDeclaration* declaration = nullptr;
    ASSERT_EQ(dev.real->GetVertexDeclaration(&declaration), kGfxOk);
    ASSERT_NE(declaration, nullptr);
    GfxVertexElement elements[4];
    uint32_t count = 0;
    declaration->GetDeclaration(elements, &count);
    declaration->Release();
    // Position, colour and the end marker. The position takes four floats, so the colour starts at
    // byte 16.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(elements[0].usage, kDeclUsagePositionT);
    EXPECT_EQ(elements[0].type, kDeclTypeFloat4);
    EXPECT_EQ(elements[1].usage, kDeclUsageColor);
    EXPECT_EQ(elements[1].offset, 16u);
    // The non-null start value shows that the null below was stored by the call. Pre-transformed
    // positions go past the vertex stage, so no vertex shader is expected.
    GfxVertexShader* vertex_shader = reinterpret_cast<GfxVertexShader*>(1);
    dev.real->GetVertexShader(&vertex_shader);
    EXPECT_EQ(vertex_shader, nullptr);
    EXPECT_NE(dev.PixelShaderText().find("#define Prim2DPS main"), std::string::npos);

    kxEndPrimitive();
    // The fill mode is not in the saved list: it stays solid. The rest comes back.
    EXPECT_EQ(dev.RenderState(kRsFillMode), kGfxFillSolid);
    for (size_t i = 1; i < before.size(); ++i)
        EXPECT_EQ(dev.RenderState(states[i]), before[i]) << "state " << states[i];
    // No pixel shader was bound before the begin, so restoring leaves none.
    EXPECT_EQ(dev.PixelShaderText(), "");
}

TEST_F(KxPrimSettings, BlendAndStateBlockChoices) {
    KxDevice dev;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)();
        int blend;
        uint32_t expected[4]; // render states 27, 19, 20, 171
    };
    // Two switches meet here. kxSetPrimitiveBlend picks alpha (1) or additive (0) blending, while
    // the second argument of the begin turns blending on or off. With it off the factors go back
    // to 5 and 6 even if additive or custom blending was chosen, as the "off" and "custom ignored"
    // cases show.
    const Case cases[] = {
        {"alpha", [] { kxSetPrimitiveBlend(1); }, 1, {1, 5, 6, 1}},
        {"additive", [] { kxSetPrimitiveBlend(0); }, 1, {1, 5, 2, 1}},
        {"off", [] { kxSetPrimitiveBlend(0); }, 0, {0, 5, 6, 1}},
        {"custom", [] { kxSetPrimitiveBlendFunc(0x0301, 0x0304, 0x800A); }, 1, {1, 4, 7, 2}},
        {"custom ignored without blending",
         [] { kxSetPrimitiveBlendFunc(0x0301, 0x0304, 0x800A); },
         0,
         {0, 5, 6, 1}},
        {"custom dropped by the blend mode",
         [] {
             kxSetPrimitiveBlendFunc(0x0301, 0x0304, 0x800A);
             kxSetPrimitiveBlend(1);
         },
         1,
         {1, 5, 6, 1}},
        // The vertex-array block's custom blend is not the 2D one.
        {"array block",
         [] {
             // Sets the 2D blend first, so only the array block's custom blend could make this
             // case differ from plain alpha blending.
             kxSetPrimitiveBlend(1);
             kxSetVertexArrayBlendFunc(0x0301, 0x0304, 0x800A);
         },
         1,
         {1, 5, 6, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        kxBeginPrimitive(KX_PRIM_2D, c.blend);
        EXPECT_EQ(dev.RenderState(27), c.expected[0]);
        EXPECT_EQ(dev.RenderState(19), c.expected[1]);
        EXPECT_EQ(dev.RenderState(20), c.expected[2]);
        EXPECT_EQ(dev.RenderState(171), c.expected[3]);
        kxEndPrimitive();
    }
    // The fixture resets only the 2D settings, so the vertex-array block has to be set again here.
    kxSetVertexArrayBlendFunc(0x0302, 0x0303, 0x8006);
    kxSetPrimitiveBlend(1);

    // Each setting differs from the value in TearDown, so a begin that ignored a setter would show
    // the usual state in the checks below.
    kxSetPrimitiveAlphaTest(0);
    kxSetPrimitiveAlphaFunc(0x0206, 9);
    kxSetPrimitiveDepthTest(0);
    kxSetPrimitiveDepthFunc(0x0201);
    kxSetPrimitiveDepthWrite(0);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    EXPECT_EQ(dev.RenderState(15), 0u);
    EXPECT_EQ(dev.RenderState(25), kGfxCmpGreaterEqual);
    EXPECT_EQ(dev.RenderState(24), 9u);
    EXPECT_EQ(dev.RenderState(7), 0u);
    EXPECT_EQ(dev.RenderState(23), kGfxCmpLess);
    EXPECT_EQ(dev.RenderState(14), 0u);
    kxEndPrimitive();

    // The vertex-array block's alpha test applies alone.
    kxSetVertexArrayAlphaTest(0);
    kxSetVertexArrayAlphaFunc(0x0202, 200);
    dev.ClearLog();
    kxApplyVertexArrayAlphaTest();
    // Exactly these three calls are allowed. The function and reference value are sent even though
    // the test itself is switched off.
    EXPECT_EQ(dev.Calls(), (std::vector<std::string>{"SetRenderState(15, 0)", "SetRenderState(25, 3)",
                                                     "SetRenderState(24, 200)"}));
    // The alpha settings of the array block are not covered by the fixture either.
    kxSetVertexArrayAlphaTest(1);
    kxSetVertexArrayAlphaFunc(0x0204, 0);
}

TEST_F(KxPrimSettings, TexturedBeginBindsTheTextureUnderTheTextureMode) {
    KxDevice dev;
    alignas(8) unsigned char buffer[256];
    kxTexList* list = nullptr;
    kxInitTexList(&list, 2, buffer);
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev.real->CreateTexture(2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr),
              kGfxOk);
    list->records[1].texture = texture;
    list->records[1].min_filter = kGfxTexfLinear; // not applied: primitives bind without filters
    list->records[1].mag_filter = kGfxTexfLinear;
    GfxTexture* other = nullptr;
    ASSERT_EQ(dev.real->CreateTexture(2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &other, nullptr), kGfxOk);
    // Bound to a unit that the primitive does not use, so that both the clearing by the begin and
    // the return at the end can be seen.
    kxSetTexture(3, other);

    kxSetPrimitiveTexture(list, 1);
    // The first argument picks the pixel shader: 1 replaces the vertex colour with the texel and 0
    // multiplies the two. The last two clamp U and V; here only U is clamped.
    kxSetPrimitiveTextureMode(1, 0, 1, 0);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    EXPECT_EQ(dev.Texture(0), texture);
    EXPECT_EQ(dev.Texture(3), nullptr);
    EXPECT_EQ(dev.SamplerState(0, kSampAddressU), kGfxTaddressClamp);
    EXPECT_EQ(dev.SamplerState(0, kSampAddressV), kGfxTaddressWrap);
    EXPECT_EQ(dev.SamplerState(0, kSampMinFilter), kGfxTexfPoint);
    EXPECT_EQ(dev.SamplerState(0, kSampMagFilter), kGfxTexfPoint);
    EXPECT_NE(dev.PixelShaderText().find("#define Prim2DTexRepPS main"), std::string::npos);
    GfxVertexDeclaration* declaration = nullptr;
    dev.real->GetVertexDeclaration(&declaration);
    uint32_t count = 0;
    // A null array asks only for the number of elements.
    declaration->GetDeclaration(nullptr, &count);
    declaration->Release();
    EXPECT_EQ(count, 4u); // position, colour, coordinates and the end marker
    kxEndPrimitive();
    // Saved textures come back at the end.
    EXPECT_EQ(dev.Texture(3), other);
    EXPECT_EQ(kxGetTextureFilterLock(), 0);

    kxSetPrimitiveTextureMode(0, 0, 0, 1);
    kxBeginPrimitiveNoSave(KX_PRIM_2D_TEX, 1);
    EXPECT_NE(dev.PixelShaderText().find("#define Prim2DTexMulPS main"), std::string::npos);
    EXPECT_EQ(dev.SamplerState(0, kSampAddressU), kGfxTaddressWrap);
    EXPECT_EQ(dev.SamplerState(0, kSampAddressV), kGfxTaddressClamp);

    // Other choices keep the pixel shader bound before.
    kxBeginPrimitiveNoSave(KX_PRIM_2D, 1);
    // Mode 2 is neither multiply nor replace. The untextured begin just before put Prim2DPS in
    // place, so finding it again shows that the textured begin bound no shader of its own.
    kxSetPrimitiveTextureMode(2, 0, 0, 0);
    kxBeginPrimitiveNoSave(KX_PRIM_2D_TEX, 1);
    EXPECT_NE(dev.PixelShaderText().find("#define Prim2DPS main"), std::string::npos);

    // A negative index, an index past the records and a null list all clear the texture.
    const std::pair<const kxTexList*, int> clearing[] = {{list, -1}, {list, 2}, {nullptr, 0}};
    for (const auto& c : clearing) {
        // Every round binds the real texture again first. Otherwise the null left by the round
        // before would hide a clearing case that does nothing.
        kxSetPrimitiveTexture(list, 1);
        kxBeginPrimitiveNoSave(KX_PRIM_2D_TEX, 1);
        ASSERT_EQ(dev.Texture(0), texture);
        kxSetPrimitiveTexture(c.first, c.second);
        kxBeginPrimitiveNoSave(KX_PRIM_2D_TEX, 1);
        EXPECT_EQ(dev.Texture(0), nullptr) << c.second;
    }
    kxEndPrimitive();
    // The end put `other` back on unit 3, so it is unbound before the test drops its references.
    kxSetTexture(3, nullptr);
    texture->Release();
    other->Release();
}

TEST_F(KxPrimSettings, DrawsWithoutKindOrBufferDrawNothing) {
    KxDevice dev;
    const std::vector<Vertex2D> source = Numbered(6);
    // 3 is not a vertex kind that can be begun, so the draw that follows finds no kind and leaves
    // the device alone.
    kxBeginPrimitive(3, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, source.data(), 6, 0.0f);
    kxEndPrimitive();
    EXPECT_EQ(dev.Calls("DrawPrimitive"), std::vector<std::string>{});

    // Refused reservations: no buffer, or one too small for a single triangle.
    kxForgetDynamicBuffer();
    kxBeginPrimitive(KX_PRIM_2D, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, source.data(), 6, 0.0f);
    // One byte short of a triangle: 3 vertices of 20 bytes need 60. The buffer changes while the
    // primitive is still open, so each draw has to look at the current one.
    kxSetDynamicBuffer(dev.dynamic, 59);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, source.data(), 6, 0.0f);
    kxEndPrimitive();
    EXPECT_EQ(dev.Calls("DrawPrimitive"), std::vector<std::string>{});
    // A refused reservation ends the draw before the stream is touched.
    EXPECT_EQ(dev.Calls("SetStreamSource"), std::vector<std::string>{});

    // Room for exactly one triangle, so 6 list vertices take two draws.
    kxSetDynamicBuffer(dev.dynamic, 60);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, source.data(), 6, 0.0f);
    kxEndPrimitive();
    EXPECT_EQ(dev.Calls("DrawPrimitive").size(), 2u);
    // Each draw sets stream 0 and unsets it afterwards.
    const std::vector<std::string> streams = dev.Calls("SetStreamSource");
    // Two calls for each of the two draws, so the odd entries are the ones that unset the stream.
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[1], "SetStreamSource(0, none, 0, 0)");
    EXPECT_EQ(streams[3], "SetStreamSource(0, none, 0, 0)");
}

TEST_F(KxPrimSettings, ResourcesAreMadeAtSetUpAndReleasedAtShutdown) {
    KxDevice dev;
    ASSERT_EQ(dev.init_result, 0);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    GfxPixelShader* shader = nullptr;
    dev.real->GetPixelShader(&shader);
    ASSERT_NE(shader, nullptr);
    kxEndPrimitive();
    // Counted after the end, when the device has let go of the shader.
    EXPECT_EQ(kxtest::RefCount(shader), 2u); // the library's and this test's
    // The test's own reference keeps the shader alive through the shutdown, so its count can still
    // be read afterwards.
    kxShutdownDevice();
    EXPECT_EQ(kxtest::RefCount(shader), 1u);
    shader->Release();
    // Set-up again makes them anew.
    EXPECT_EQ(kxInitDevice(dev.device, &dev.params, 4, 4), 0);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    EXPECT_NE(dev.PixelShaderText().find("#define Prim2DPS main"), std::string::npos);
    kxEndPrimitive();
}

// ---- pixels -------------------------------------------------------------------------------

class KxPrimPixels : public KxPrimSettings {
protected:
    // Static because it runs in the initialiser of `dev_`, and OpenGL because these tests check
    // rendered pixels and not the call log.
    static DeviceOptions GlOptions() {
        DeviceOptions options;
        options.backend = GfxBackend::kOpenGl;
        return options;
    }
    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
        ASSERT_EQ(dev_.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0x00336699u, 1.0f, 0),
                  kGfxOk);
    }
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const {
        // Pixels are stored row by row, 64 to a row, starting with the top one.
        return pixels[size_t(y) * 64 + x];
    }
    // Makes a texture with one level; the caller must release it. Failures are non-fatal because
    // the function returns a value.
    GfxTexture* MakeTexture(uint32_t width, uint32_t height, const uint32_t* texels) {
        GfxTexture* texture = nullptr;
        EXPECT_EQ(dev_.real->CreateTexture(width, height, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture,
                                           nullptr),
                  kGfxOk);
        GfxLockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
        // Rows are copied one at a time since the locked pitch may be larger than the width * 4
        // bytes of a row.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + y * width, width * 4);
        texture->UnlockRect(0);
        return texture;
    }

    // Outlives TearDown, which gtest calls before it destroys the fixture, so the settings are
    // reset while the device still exists.
    KxDevice dev_{GlOptions()};
};

constexpr uint32_t kClear = 0xFF336699u; // the clear colour reads back opaque

TEST_F(KxPrimPixels, TriangleListsDrawExactPixels) {
    // A quad over pixels [4, 12) x [2, 10), and a right triangle whose hypotenuse passes no pixel
    // centre: pixel (x, y) of its corner area is covered exactly when (x - 20) + y <= 7.
    const Vertex2D vertices[9] = {
        {4, 2, 0xFF0000FFu},  {12, 2, 0xFF0000FFu},    {4, 10, 0xFF0000FFu},
        {12, 2, 0xFF0000FFu}, {12, 10, 0xFF0000FFu},   {4, 10, 0xFF0000FFu},
        {20, 0, 0x00FF00FFu}, {28.5f, 0, 0x00FF00FFu}, {20, 8.5f, 0x00FF00FFu},
    };
    kxBeginPrimitive(KX_PRIM_2D, 1);
    // View-space depth 0 projects to 1, the same value the depth buffer was cleared to. The
    // triangles appear only because the default depth test lets equal depths pass.
    kxDrawPrimitive(KX_PRIM_TRIANGLE_LIST, vertices, 9, 0.0f);
    // Half-transparent blue over the clear colour at [40, 48) x [20, 24).
    const Vertex2D blue[4] = {
        {40, 20, 0x0000FF80u}, {48, 20, 0x0000FF80u}, {40, 24, 0x0000FF80u}, {48, 24, 0x0000FF80u}};
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, blue, 4, 0.0f);
    kxEndPrimitive();

    const std::vector<uint32_t> pixels = dev_.Pixels();
    ASSERT_EQ(pixels.size(), 64u * 32u);
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // A pixel belongs to a shape when its centre does. With d = x - 20 the triangle needs
            // (d + 0.5) + (y + 0.5) < 8.5, or d + y < 7.5, which for whole numbers means at most
            // 7. No centre lies on the slanted edge, so no tie rule matters there.
            uint32_t expected = kClear;
            if (x >= 4 && x < 12 && y >= 2 && y < 10)
                expected = 0xFFFF0000u;
            else if (x >= 20 && (x - 20) + y <= 7)
                expected = 0xFF00FF00u;
            else if (x >= 40 && x < 48 && y >= 20 && y < 24)
                // 0x80 / 255 of blue over (0x33, 0x66, 0x99): r 25.4, g 50.8, b 204.2.
                expected = 0xFF1933CCu;
            // `wrong` counts every bad pixel, but only the first five are reported, so a complete
            // failure does not flood the output.
            if (At(pixels, x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(pixels, x, y)
                              << ", not " << expected;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(KxPrimPixels, TexturedQuadsSampleMultiplyAndReplace) {
    // 2 x 2 texels (0xAARRGGBB): red, green / blue, transparent white.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    GfxTexture* texture = MakeTexture(2, 2, texels);
    alignas(8) unsigned char buffer[256];
    kxTexList* list = nullptr;
    kxInitTexList(&list, 1, buffer);
    list->records[0].texture = texture;
    kxSetPrimitiveTexture(list, 0);

    // An 8 x 8 quad at (x0, y0) with coordinates 0 .. `extent` and vertex colour `colour`.
    auto quad = [](float x0, float y0, float extent, uint32_t colour) {
        // Strip order: top left, top right, bottom left, bottom right.
        std::vector<Vertex2DTex> v = {{x0, y0, colour, 0, 0},
                                      {x0 + 8, y0, colour, extent, 0},
                                      {x0, y0 + 8, colour, 0, extent},
                                      {x0 + 8, y0 + 8, colour, extent, extent}};
        return v;
    };
    kxSetPrimitiveTextureMode(0, 0, 0, 0);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    const std::vector<Vertex2DTex> white = quad(0, 0, 1, 0xFFFFFFFFu);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, white.data(), 4, 0.0f);
    const std::vector<Vertex2DTex> grey = quad(8, 0, 1, 0x808080FFu);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, grey.data(), 4, 0.0f);
    kxEndPrimitive();
    // Replace: the vertex colour (alpha 0 here) is ignored; U clamped, V wrapped over 0 .. 2.
    kxSetPrimitiveTextureMode(1, 0, 1, 0);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 1);
    const std::vector<Vertex2DTex> repeated = quad(16, 0, 2, 0x12345600u);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, repeated.data(), 4, 0.0f);
    kxEndPrimitive();
    // Without blending the alpha test (greater than 0) still drops the transparent texel; with the
    // test off too it is drawn as it is.
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    // Opaque white leaves the texel unchanged, so any difference in this quad comes from the alpha
    // test.
    const std::vector<Vertex2DTex> tested = quad(24, 0, 1, 0xFFFFFFFFu);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, tested.data(), 4, 0.0f);
    kxEndPrimitive();
    kxSetPrimitiveAlphaTest(0);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    const std::vector<Vertex2DTex> untested = quad(32, 0, 1, 0xFFFFFFFFu);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, untested.data(), 4, 0.0f);
    kxEndPrimitive();

    const std::vector<uint32_t> pixels = dev_.Pixels();
    ASSERT_EQ(pixels.size(), 64u * 32u);
    // Texel of (column, row) in the unit square; the transparent one blends to the clear colour.
    auto texel = [&](int column, int row) {
        // Only the last texel has alpha 0. It leaves no trace under alpha blending or under the
        // alpha test, so the clear colour is expected in its place.
        const uint32_t t = texels[row * 2 + column];
        return (t >> 24) ? t : kClear;
    };
    auto half = [](uint32_t c) { // times 0x80 / 255, rounded
        // Adding 127 before the division rounds to nearest: 255 gives (32640 + 127) / 255 = 128,
        // or 0x80, and 0 stays 0.
        auto channel = [&](int shift) { return ((((c >> shift) & 0xFF) * 128 + 127) / 255) << shift; };
        return 0xFF000000u | channel(16) | channel(8) | channel(0);
    };
    int wrong = 0;
    auto expect = [&](int x, int y, uint32_t expected) {
        if (At(pixels, x, y) != expected && wrong++ < 5)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(pixels, x, y)
                          << ", not " << expected;
    };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            expect(x, y, texel(x / 4, y / 4));
            expect(8 + x, y, (texels[(y / 4) * 2 + x / 4] >> 24) ? half(texel(x / 4, y / 4)) : kClear);
            // Over 0 .. 2 each texel covers 2 x 2 pixels; clamped U holds the last column from 1 on.
            const int column = x < 4 ? x / 2 : 1;
            // V wraps, so rows repeat after 4 pixels: y = 5 gives 5 / 2 = 2 and falls back to row
            // 0.
            const int row = (y / 2) % 2;
            expect(16 + x, y, texel(column, row));
            expect(24 + x, y, texel(x / 4, y / 4));
            // With blending and alpha test both off the transparent texel is written as white. The
            // target reads back opaque, hence the alpha of 0xFF for every texel.
            expect(32 + x, y, 0xFF000000u | texels[(y / 4) * 2 + x / 4]);
        }
    // Spot checks below the first quad and just right of the last one, which ends at x = 40, to
    // catch quads that spill over.
    for (int y = 8; y < 32; ++y)
        expect(4, y, kClear);
    expect(40, 3, kClear);
    EXPECT_EQ(wrong, 0);
    texture->Release();
}

// ---- vertex arrays ------------------------------------------------------------------------

std::string ReadStdShader(const char* name) {
    // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
    // empty string and no error here.
    std::ifstream file(std::string(KX_SHADER_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A standard-shader cache compiling on demand from the library's sources, for one test.
class OnDemandShaders {
public:
    OnDemandShaders() : vs_(ReadStdShader("kxstdshader.vs")), ps_(ReadStdShader("kxstdshader.ps")) {
        kxInitStdShaderConfig(&config_);
        // The size is in bytes. Dividing by 8 and adding 1 always covers it, and 64-bit elements
        // keep the memory aligned to 8 bytes.
        buffer_.resize(kxCalcStdShaderCacheSize(48) / 8 + 1);
        kxInitStdShaderCache(&config_, buffer_.data(), 48);
        // The sources are passed as pointers into `vs_` and `ps_`, which are members so that the
        // text stays valid until the destructor withdraws it.
        kxSetStdShaderSources(1, vs_.c_str(), uint32_t(vs_.size()), ps_.c_str(), uint32_t(ps_.size()));
    }
    ~OnDemandShaders() {
        // The order matters: the sources are switched off first, then the shaders are released
        // while the cache still lists them, and last the cache is taken off `buffer_`, which is
        // freed right after.
        kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
        kxReleaseStdShaders();
        kxInitStdShaderCache(&config_, nullptr, 0);
    }

private:
    kxStdShaderConfig config_;
    std::vector<uint64_t> buffer_;
    std::string vs_, ps_;
};

// Vertex of array format 2, 16 bytes. Unlike the 2D vertices, its colour already has alpha in the
// top byte.
struct ColourVertex {
    float x, y, z;
    uint32_t colour; // 0xAARRGGBB
};

// A vertex array of format 2 (position, colour) drawn through the standard shader: the primitive
// matrix places it, and the pixels show vertex colour times the primitive diffuse colour.
TEST(KxVertexArrayPixels, AColouredStripLandsWhereThePrimitiveMatrixPutsIt) {
    DeviceOptions options;
    options.backend = GfxBackend::kOpenGl;
    KxDevice dev(options);
    ASSERT_EQ(dev.created, kGfxOk);
    ASSERT_EQ(dev.init_result, 0);
    // Declared after the device so that it is destroyed first and releases its shaders while the
    // device still exists.
    OnDemandShaders shaders;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kxSetProjectionMatrix(identity, 1);
    const float diffuse[4] = {1.0f, 0.5f, 1.0f, 1.0f}, ambient[3] = {0.2f, 0.2f, 0.2f};
    kxSetPrimitiveMaterial(diffuse, ambient, 0.0f);
    ASSERT_EQ(dev.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);

    // The quad covers the left half; the primitive matrix moves it one unit to the right.
    float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    kxSetPrimitiveMatrix(move);
    kxSetPrimitiveTexture(nullptr, 0);
    kxBeginVertexArray(2, 0, 0, 0);
    // Makes sure that a standard shader was found or compiled; without one the pixel checks would
    // tell little about the cause.
    ASSERT_NE(kxGetCurrentStdShader(), nullptr);
    const ColourVertex strip[4] = {{-1, -1, 0.5f, 0xFF80FF40u},
                                   {0, -1, 0.5f, 0xFF80FF40u},
                                   {-1, 1, 0.5f, 0xFF80FF40u},
                                   {0, 1, 0.5f, 0xFF80FF40u}};
    kxDrawVertexArray(KX_PRIM_TRIANGLE_STRIP, strip, 4);
    kxEndVertexArray();
    kxSetPrimitiveMatrix(identity);
    // The material outlives the device, and no fixture resets it here.
    const float defaults[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    kxSetPrimitiveMaterial(defaults, ambient, 0.0f);

    const std::vector<uint32_t> pixels = dev.Pixels();
    auto channel = [](uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); };
    // Column 16 is in the left half, where the quad would have landed without the matrix, so it
    // must keep the clear colour.
    EXPECT_EQ(pixels[16 * 64 + 16], 0xFF000000u);
    const uint32_t lit = pixels[16 * 64 + 48];
    EXPECT_NEAR(channel(lit, 16), 0x80, 1);
    // Green is 0xFF times the diffuse 0.5, or 127.5. It may round either way, which the tolerance
    // of 1 allows; red and blue are multiplied by 1.
    EXPECT_NEAR(channel(lit, 8), 0x80, 1);
    EXPECT_NEAR(channel(lit, 0), 0x40, 1);
}

// Vertex of array format 4, 24 bytes.
struct TexturedVertex {
    float x, y, z;
    uint32_t colour; // 0xAARRGGBB
    float u, v;
};

// A textured vertex array (format 4: position, colour, u, v) covering the target: each quarter shows
// its texel times the vertex colour, whatever texture matrix unit 0 was left with.
TEST(KxVertexArrayPixels, ATexturedArrayShowsTheTextureTimesTheVertexColour) {
    DeviceOptions options;
    options.backend = GfxBackend::kOpenGl;
    KxDevice dev(options);
    ASSERT_EQ(dev.init_result, 0);
    OnDemandShaders shaders;
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kxSetProjectionMatrix(identity, 1);
    kxSetPrimitiveMatrix(identity);
    const float diffuse[4] = {1, 1, 1, 1}, ambient[3] = {0, 0, 0};
    kxSetPrimitiveMaterial(diffuse, ambient, 0.0f);
    // Deliberately not the identity. If the array begin let this leftover matrix act on the
    // coordinates, the samples below could show the wrong texels.
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0.5f, 1, 0, 0, 0, 0, 1};
    kxSetTextureMatrix(0, offset);

    // 2 x 2 texels (0xAARRGGBB): red, green / blue, white.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    GfxTexture* texture = nullptr;
    ASSERT_EQ(dev.real->CreateTexture(2, 2, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &texture, nullptr), kGfxOk);
    GfxLockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), kGfxOk);
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texels + y * 2, 8);
    texture->UnlockRect(0);
    alignas(8) unsigned char buffer[256];
    kxTexList* list = nullptr;
    kxInitTexList(&list, 1, buffer);
    list->records[0].texture = texture;
    kxSetPrimitiveTexture(list, 0);
    kxSetPrimitiveTextureMode(0, 0, 1, 1);
    ASSERT_EQ(dev.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0), kGfxOk);

    kxBeginVertexArray(4, 0, 0, 0);
    const uint32_t colour = 0xFF8080FFu;
    // The lower vertices carry v = 1, so texel row 0 appears at the top of the target and red
    // shows in the top left quarter.
    const TexturedVertex strip[4] = {{-1, -1, 0.5f, colour, 0, 1},
                                     {1, -1, 0.5f, colour, 1, 1},
                                     {-1, 1, 0.5f, colour, 0, 0},
                                     {1, 1, 0.5f, colour, 1, 0}};
    kxDrawVertexArray(KX_PRIM_TRIANGLE_STRIP, strip, 4);
    kxEndVertexArray();
    // Drops the list before its texture is released and its buffer goes out of scope.
    kxSetPrimitiveTexture(nullptr, 0);
    kxSetPrimitiveTextureMode(0, 0, 0, 0);
    const float defaults[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    kxSetPrimitiveMaterial(defaults, ambient, 0.0f);

    const std::vector<uint32_t> pixels = dev.Pixels();
    ASSERT_EQ(pixels.size(), 64u * 32u);
    // The samples lie near the corners, outside the texel centres. Pixel 4 of 64 has u = 4.5 / 64
    // = 0.07, below the first centre at 0.25, so with clamped coordinates even linear filtering
    // would give the pure texel.
    const struct {
        int x, y;
        uint32_t expected; // the texel times (0x80, 0x80, 0xFF)
    } samples[] = {{4, 4, 0xFF800000u}, {60, 4, 0xFF008000u}, {4, 28, 0xFF0000FFu}, {60, 28, 0xFF8080FFu}};
    for (const auto& s : samples) {
        const uint32_t pixel = pixels[size_t(s.y) * 64 + s.x];
        // Covers blue, green and red; alpha is left out.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((s.expected >> shift) & 0xFF), 1)
                << "pixel (" << s.x << ", " << s.y << ") is " << std::hex << pixel;
    }
    texture->Release();
}

TEST(KxVertexArray, BeginChoosesTheTextureAndTheKeyAndTheDrawCopiesTheVertices) {
    KxDevice dev;
    ASSERT_EQ(dev.init_result, 0);
    // No texture object is needed. The test reads only the addressing state, and a record in the
    // list is enough to make a begin textured.
    std::vector<kxTextureRecord> records(1);
    records[0] = kxTextureRecord{};
    kxTexList list{1, records.data()};

    struct Case {
        uint32_t format;
        int coordinate_mode;
        bool texture;
        bool textured;
    };
    // Formats 3 and 4 are textured whenever a list is set, format 1 only with coordinate mode 1,
    // and formats 0 and 2 never are. The last case takes the list away from format 3.
    const Case cases[] = {{0, 1, true, false}, {1, 0, true, false}, {1, 1, true, true},  {2, 0, true, false},
                          {3, 0, true, true},  {4, 0, true, true},  {3, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        kxSetPrimitiveTexture(c.texture ? &list : nullptr, 0);
        kxSetPrimitiveTextureMode(0, c.coordinate_mode, 1, 0);
        // Set back to wrap before every begin, so that a clamp found afterwards must come from
        // that begin.
        kxSetSamplerState(0, kSampAddressU, kGfxTaddressWrap);
        kxBeginVertexArray(c.format, 0, 1, 2);
        // Only a textured begin sets unit 0's addressing (U clamped here).
        EXPECT_EQ(dev.SamplerState(0, kSampAddressU), c.textured ? kGfxTaddressClamp : kGfxTaddressWrap);
        EXPECT_EQ(dev.RenderState(kRsCullMode), kGfxCullCcw);
        kxEndVertexArray();
    }
    kxSetPrimitiveTexture(nullptr, 0);
    kxSetPrimitiveTextureMode(0, 0, 0, 0);

    // Formats above 4 begin nothing; format 0 draws nothing; the others copy their stride.
    dev.ClearLog();
    kxBeginVertexArrayNoSave(5, 0, 0, 0);
    EXPECT_TRUE(dev.Log().empty());
    // Room for three vertices of the widest format, 36 bytes each. The contents do not matter,
    // since only the calls are checked.
    const std::vector<uint8_t> bytes(36 * 3, 0x5A);
    kxSetVertexArrayFormat(0);
    kxDrawVertexArray(KX_PRIM_TRIANGLE_LIST, bytes.data(), 3);
    EXPECT_TRUE(dev.Calls("DrawPrimitive").empty());
    // Indexed by format; entry 0 is a placeholder, since format 0 draws nothing.
    const uint32_t strides[7] = {0, 24, 16, 32, 24, 36, 20};
    // Formats 5 and 6 can be drawn too once the format is set directly, although a plain array
    // begin stops at 4.
    for (uint32_t format = 1; format <= 6; ++format) {
        kxSetVertexArrayFormat(format);
        dev.ClearLog();
        kxDrawVertexArray(KX_PRIM_TRIANGLE_LIST, bytes.data(), 3);
        // The filter keeps only the call that binds a buffer. The one that unsets the stream names
        // "none" and does not match.
        const std::vector<std::string> streams = dev.Calls("SetStreamSource(0, vb");
        ASSERT_EQ(streams.size(), 1u) << format;
        // The stride is the last argument, so matching the comma and the closing bracket keeps a
        // stray number elsewhere from passing.
        EXPECT_NE(streams[0].find(", " + std::to_string(strides[format]) + ")"), std::string::npos)
            << streams[0];
        EXPECT_EQ(dev.Calls("DrawPrimitive"), (std::vector<std::string>{"DrawPrimitive(4, 0, 1)"}));
    }
    kxSetVertexArrayFormat(0);
}

// A shader primitive binds the standard shader of its primitive options, with fog unless the
// primitives' fog is switched off.
TEST(KxVertexArrayPixels, ShaderPrimitivesBindThePrimitiveKeyAndHonourTheFogSwitch) {
    DeviceOptions options;
    options.backend = GfxBackend::kOpenGl;
    KxDevice dev(options);
    ASSERT_EQ(dev.init_result, 0);
    OnDemandShaders shaders;
    kxSetFogSwitch(1);
    // The first round runs with the primitives' fog on and the second with it off, while the
    // global fog switch stays on for both. The applied fog can therefore differ only through the
    // primitives' own switch.
    for (int fog_off = 0; fog_off <= 1; ++fog_off) {
        if (fog_off)
            kxDisablePrimitiveFog();
        kxBeginShaderPrimitive(5, 1, 1, 1, 1); // position, normal, colour, u v; user texture
        const kxStdShader* entry = kxGetCurrentStdShader();
        ASSERT_NE(entry, nullptr);
        kxStdShaderOptions o;
        // The options are read back from the key of the bound shader, which shows what was really
        // chosen and not just what was asked for.
        kxUnpackStdShaderKey(&o, &entry->key);
        EXPECT_EQ(o.lighting, 1);
        EXPECT_EQ(o.vertex_normal, 1);
        EXPECT_EQ(o.vertex_colour, 1);
        EXPECT_EQ(o.specular, 1);
        EXPECT_EQ(o.base_texture, 1);
        EXPECT_EQ(o.texcoord_sources[0], -1); // coordinate mode 1
        EXPECT_EQ(o.user_textures[2], 1);
        EXPECT_EQ(o.texcoord_sources[1], -2);
        EXPECT_EQ(o.draw_user_profile, 1);
        EXPECT_EQ(kxGetAppliedFogEnable(), fog_off ? 0 : 1);
    }
    // Both fog switches outlast the test, so they are put back, and the fog is applied once more
    // so that the device state follows.
    kxEnablePrimitiveFog();
    kxSetFogSwitch(0);
    kxApplyFog(0);
}

TEST(KxVertexArray, UserFormatKeysRegisterOnceEach) {
    KxDevice dev;
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    std::vector<uint64_t> buffer(kxCalcStdShaderCacheSize(48) / 8 + 1);
    kxInitStdShaderCache(&config, buffer.data(), 48);
    // Taken before the calls, so an entry added by either of them would change the count checked
    // below.
    const int32_t registered = kxGetRegisteredStdShaderCount();
    // The base keys hold every user-format combination already.
    const int32_t index = kxRegisterUserFormatShader(1, 1, 0, 1, 1);
    EXPECT_GE(index, 0);
    // Registering the same combination again has to find the existing entry and return the same
    // index.
    EXPECT_EQ(kxRegisterUserFormatShader(1, 1, 0, 1, 1), index);
    EXPECT_EQ(kxGetRegisteredStdShaderCount(), registered);
    kxStdShaderOptions options;
    ASSERT_EQ(kxGetStdShaderOptions(&options, index), 0);
    EXPECT_EQ(options.lighting, 1);
    EXPECT_EQ(options.vertex_normal, 1);
    EXPECT_EQ(options.base_texture, 1);
    EXPECT_EQ(options.texcoord_sources[0], -1);
    // Takes the cache off `buffer` before the vector is freed at the end of the test.
    kxInitStdShaderCache(&config, nullptr, 0);
}

} // namespace
