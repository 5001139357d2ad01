/*
 * Builds type blocks for particle, primitive and lens flare nodes and adds a sample of each to an
 * LwkSglWriter. A block starts as a byte copy of its head struct; Attach then appends arrays
 * behind it and patches the count and pointer words inside the copied head. Pointer words hold
 * offsets from the block's start, and their positions are listed in the block for the writer.
 * LwkSetTypeBlock passes bytes and positions on together, after the node exists.
 */
#include "common/lwk_sgl_writer_spangles.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/esc_vertex.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_sgl_writer_essences.h"
#include "platform/gfx_image.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies the struct's memory as it stands, so T must be trivially copyable and its layout is the
// layout of the block.
template <class T>
LwkTypeBlock Plain(const T& data) {
    LwkTypeBlock b;
    b.bytes.resize(sizeof(T));
    std::memcpy(b.bytes.data(), &data, sizeof(T));
    return b;
}

// Appends an array after the block and points the words at `countAt` and `pointerAt` to it.
template <class T>
void Attach(LwkTypeBlock& b, size_t countAt, size_t pointerAt, const std::vector<T>& items) {
    // A negative count in the head is kept, even though the array is still attached; otherwise the
    // vector's size replaces whatever count was there.
    int32_t given;
    std::memcpy(&given, b.bytes.data() + countAt, 4);
    const int32_t count = given < 0 ? given : int32_t(items.size());
    std::memcpy(b.bytes.data() + countAt, &count, 4);
    uint32_t target = 0;
    // An empty array leaves the pointer word at 0 and lists no position for it, so the writer is
    // not told of a pointer that leads nowhere.
    if (!items.empty()) {
        // The array starts at the current end of the block. After a 100-byte head, three 8-byte
        // items get the target 100 and the next array starts at 124.
        target = uint32_t(b.bytes.size());
        b.bytes.resize(b.bytes.size() + items.size() * sizeof(T));
        std::memcpy(b.bytes.data() + target, items.data(), items.size() * sizeof(T));
        b.pointers.push_back(uint32_t(pointerAt));
    }
    // The address is taken afresh from data() because the resize above may have moved the bytes.
    std::memcpy(b.bytes.data() + pointerAt, &target, 4);
}

template <class Head>
LwkTypeBlock Second(const Head& head, const LwkParticle2Arrays& a) {
    // The offsets come from SglParticle2Arrays but are applied to the start of Head, so Head must
    // hold these fields at the same offsets. The order of the calls decides the order of the
    // arrays in the block.
    LwkTypeBlock b = Plain(head);
    Attach(b, offsetof(SglParticle2Arrays, colorKeyCount), offsetof(SglParticle2Arrays, colorKeys), a.colorKeys);
    Attach(b, offsetof(SglParticle2Arrays, sizeKeyCount), offsetof(SglParticle2Arrays, sizeKeys), a.sizeKeys);
    Attach(b, offsetof(SglParticle2Arrays, forceCount), offsetof(SglParticle2Arrays, forces), a.forces);
    Attach(b, offsetof(SglParticle2Arrays, driftCount), offsetof(SglParticle2Arrays, drifts), a.drifts);
    Attach(b, offsetof(SglParticle2Arrays, speedKeyCount), offsetof(SglParticle2Arrays, speedKeys), a.speedKeys);
    return b;
}

} // namespace

// The node must already have been added. The result is the writer's own answer, passed through.
bool LwkSetTypeBlock(LwkSglWriter& writer, uint32_t node, const LwkTypeBlock& block) {
    return writer.SetTypeData(node, block.bytes.data(), block.bytes.size(), block.pointers);
}

SglParticleData LwkDefaultParticleData() {
    // Starts from zeros, so a field not assigned below is 0. The block builder copies the negative
    // minima unchanged.
    SglParticleData d{};
    d.maxCount = 32;
    d.emitSwitch = 1;
    d.emitInterval = 10.0f;
    d.emitIntervalMin = -1.0f;
    d.particlesPerEmit = 1;
    d.particlesPerEmitMin = -1;
    d.widthMax = 8.0f;
    d.widthMin = -1.0f;
    d.heightMax = -1.0f;
    d.heightMin = -1.0f;
    d.killRule = 1;
    d.killValueMax = 30.0f;
    d.killValueMin = -200000.0f;
    d.emitShape = 7;
    return d;
}

Sgl2DParticleData LwkDefault2DParticleData() {
    Sgl2DParticleData d{};
    d.emitShape = 1;
    d.depth = -1.0f;
    d.maxCount = 32;
    d.emitInterval = 10.0f;
    d.emitIntervalMin = -1.0f;
    d.particlesPerEmit = 1;
    d.particlesPerEmitMin = -1;
    d.widthMax = 8.0f;
    d.widthMin = -1.0f;
    d.heightMax = -1.0f;
    d.heightMin = -1.0f;
    d.killRule = 1;
    d.killValueMax = 30.0f;
    d.killValueMin = -200000.0f;
    return d;
}

namespace {

// A template because both second-generation heads use these field names. It assigns only part of
// the struct, so the caller must zero it first.
template <class D>
void SecondDefaults(D& d) {
    d.emitShape = 5; // the origin
    d.maxCount = 32;
    d.emitSwitch = 1;
    d.emitInterval = 10.0f;
    d.emitIntervalMin = -1.0f;
    d.particlesPerEmit = 1;
    d.particlesPerEmitMin = -1;
    d.killRule = 1;
    d.killValue = 30.0f;
    d.widthMax = 8.0f;
    d.widthMin = -1.0f;
    d.heightMax = -1.0f;
    d.heightMin = -1.0f;
    d.colorBlendMode = 4;
    d.patternColumns = 1;
    d.patternRows = 1;
}

} // namespace

SglParticle2Data LwkDefaultParticle2Data() {
    SglParticle2Data d{};
    SecondDefaults(d);
    // These two fields are set outside the shared defaults, which have to fit the 2D head as well.
    d.drawKind = 5;
    d.lightZ = 1.0f;
    return d;
}

Sgl2DParticle2Data LwkDefault2DParticle2Data() {
    Sgl2DParticle2Data d{};
    SecondDefaults(d);
    return d;
}

LwkParticle2Arrays LwkDefaultParticle2Arrays() {
    // One key each for colour, size and speed. Forces, drifts and path points stay empty, so their
    // counts and pointer words become 0 in the block.
    LwkParticle2Arrays a;
    a.colorKeys.push_back(SglParticle2ColorKey{0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0.0f, 0.0f, 0.0f});
    a.sizeKeys.push_back(SglParticle2SizeKey{0, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    a.speedKeys.push_back(SglParticle2SpeedKey{1.0f, 0.0f});
    return a;
}

SglPrimitiveData LwkDefaultPrimitiveData() {
    SglPrimitiveData d{};
    d.shape = 2;
    // Equal limits leave the radius no spread.
    d.radiusMax = 10.0f;
    d.radiusMin = 10.0f;
    d.count = 4;
    d.widthMax = 8.0f;
    d.widthMin = -1.0f;
    d.heightMax = 8.0f;
    d.heightMin = -1.0f;
    return d;
}

SglLensFlareData LwkDefaultLensFlareData() {
    SglLensFlareData d{};
    d.alphaHigh = 255;
    d.alphaLow = 255;
    d.depth = -0.5f; // in front in the screen projection (depths 0 to -10000)
    return d;
}

LwkTypeBlock LwkBuildParticleBlock(const SglParticleData& data) {
    return Plain(data);
}

LwkTypeBlock LwkBuild2DParticleBlock(const Sgl2DParticleData& data) {
    return Plain(data);
}

LwkTypeBlock LwkBuildParticle2Block(const SglParticle2Data& head, const LwkParticle2Arrays& arrays) {
    LwkTypeBlock b = Second(head, arrays);
    // Path points are attached last, through the offsets of SglParticle2Data itself. The 2D
    // builder does not attach them, so path points given to it are ignored.
    Attach(b, offsetof(SglParticle2Data, pathCount), offsetof(SglParticle2Data, pathPoints), arrays.pathPoints);
    return b;
}

LwkTypeBlock LwkBuild2DParticle2Block(const Sgl2DParticle2Data& head, const LwkParticle2Arrays& arrays) {
    return Second(head, arrays);
}

LwkTypeBlock LwkBuildPrimitiveBlock(const SglPrimitiveData& data) {
    return Plain(data);
}

LwkTypeBlock LwkBuildLensFlareBlock(const SglLensFlareData& head, const std::vector<SglLensFlareElement>& elements) {
    LwkTypeBlock b = Plain(head);
    Attach(b, offsetof(SglLensFlareData, elementCount), offsetof(SglLensFlareData, elements), elements);
    return b;
}

// The block holds just the mode and the count. The vertices travel in a separate vertex essence,
// as LwkAddSpangleSamples shows.
LwkTypeBlock LwkBuildMultiPrimitiveBlock(uint8_t mode, int32_t vertexCount) {
    SglMultiPrimitiveData d{};
    d.mode = mode;
    d.vertexCount = vertexCount;
    return Plain(d);
}

uint32_t LwkAddSolidTexture(LwkSglWriter& writer, uint32_t size, uint32_t argb, const char* name) {
    plat::GfxImagePixelFormat pixel{};
    std::vector<uint8_t> dds;
    // If the pixel format is not found, `dds` stays empty and the resource is still added with no
    // bytes, so the caller gets an index either way.
    if (plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel)) {
        // One texel per pixel, four bytes each: size 4 gives 16 texels and 64 bytes. The cast
        // keeps the product from being computed in 32 bits.
        std::vector<uint32_t> texels(size_t(size) * size, argb);
        if (!plat::GfxDdsWrite(size, size, 1, pixel, texels.data(), texels.size() * 4, &dds, nullptr)) {
            // A failed write may have left partial output, which must not end up in the resource.
            dds.clear();
        }
    }
    return writer.AddEmbeddedResource(dds.data(), dds.size(), nullptr, name);
}

void LwkAddDrawEssences(LwkSglWriter& writer, uint32_t node, uint32_t materialColour, uint32_t textureResource) {
    std::vector<uint8_t> colour = LwkBuildMaterialColorBlock(materialColour);
    writer.AddEssence(node, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
    // The vectors are named locals so that their data stays alive during the AddEssence calls that
    // read it.
    std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
    int32_t texture = writer.AddEssence(node, ESC_TEXTURE_TYPE_ID, state.data(), state.size());
    // The texture resource index is used twice, as the resource of the entry and as the entry's
    // last argument.
    writer.AddEntry(texture, textureResource, int32_t(textureResource));
}

LwkSpangleSampleNodes LwkAddSpangleSamples(LwkSglWriter& w, uint32_t parent, int32_t firstId, uint32_t flags) {
    // Added once, before the nodes, so that all seven samples share one texture resource.
    const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
    // Does the steps common to the samples: node, flag word, parent, draw essences, type block.
    // Material and texture are therefore the first essences of each node.
    const auto add = [&](uint32_t type, int32_t id, const char* name, const LwkTypeBlock& block) {
        uint32_t node = w.AddNode(type, id, name);
        w.SetNodeWord(node, 8, flags);
        w.AddChild(parent, node);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
        LwkSetTypeBlock(w, node, block);
        return node;
    };
    LwkSpangleSampleNodes n{};
    n.primitive = add(100, firstId, "primitive", LwkBuildPrimitiveBlock(LwkDefaultPrimitiveData()));
    n.particle = add(101, firstId + 1, "particle", LwkBuildParticleBlock(LwkDefaultParticleData()));
    n.particle2 = add(205, firstId + 2, "particle2",
                      LwkBuildParticle2Block(LwkDefaultParticle2Data(), LwkDefaultParticle2Arrays()));
    Sgl2DParticleData flat = LwkDefault2DParticleData();
    // Differs from the default interval of 10 in this sample only; the other heads are used as the
    // defaults give them.
    flat.emitInterval = 30.0f;
    n.particle2D = add(201, firstId + 3, "particle_2d", LwkBuild2DParticleBlock(flat));
    n.particle2D2 = add(209, firstId + 4, "particle2_2d",
                        LwkBuild2DParticle2Block(LwkDefault2DParticle2Data(), LwkDefaultParticle2Arrays()));
    const std::vector<SglLensFlareElement> elements = {{0.0f, 16.0f, 0xFFFFFFFFu, {0, 0, 1, 1}},
                                                       {1.0f, 8.0f, 0x80FFFFFFu, {0, 0, 1, 1}},
                                                       {2.0f, 4.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}};
    n.lensFlare = add(203, firstId + 5, "lens_flare", LwkBuildLensFlareBlock(LwkDefaultLensFlareData(), elements));
    // Mode and vertex count are both 0 here, although four vertices follow in the essence added
    // below.
    n.multiPrimitive = add(204, firstId + 6, "multi_primitive", LwkBuildMultiPrimitiveBlock(0, 0));
    // The corners go in pairs, first both at -4 and then both at 4, which is the zigzag order a
    // triangle strip needs to cover a square with two triangles.
    const std::vector<EscVertexData> strip = {{0, 0, 0xFFFFFFFFu, -4, 4, 0},
                                              {0, 1, 0xFFFFFFFFu, -4, -4, 0},
                                              {1, 0, 0xFFFFFFFFu, 4, 4, 0},
                                              {1, 1, 0xFFFFFFFFu, 4, -4, 0}};
    std::vector<uint8_t> vertices = LwkBuildVertexBlock(strip);
    // Added after the shared steps, so the vertex essence follows the node's material and texture
    // essences.
    w.AddEssence(n.multiPrimitive, ESC_VERTEX_TYPE_ID, vertices.data(), vertices.size());
    return n;
}
