/*
 * Turns parameter records of the solid, trail, thunder, line and 2D node types into byte blocks
 * and builds a sample tree from them. Default functions fill a zeroed record with a few working
 * values, and builders copy a record into a block. For thunder and line nodes they also append an
 * array behind the record and list the offset of its pointer word. The sample function varies
 * these defaults and hands each finished block to the writer together with a node and its draw
 * essences.
 */
#include "common/lwk_sgl_writer_trails.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies the record's raw bytes and leaves the pointer list empty, so a builder can go on to
// append an array behind the same bytes.
template <class T>
LwkTypeBlock Head(const T& data) {
    LwkTypeBlock b;
    b.bytes.resize(sizeof(T));
    std::memcpy(b.bytes.data(), &data, sizeof(T));
    return b;
}

// Appends the array after the block, pointing the pointer word at it (left 0 for no items) and
// storing its size in the count word unless that holds a negative count.
template <class T>
void AppendArray(LwkTypeBlock& b, size_t countAt, size_t pointerAt, const std::vector<T>& items) {
    // Words pass through memcpy at byte offsets because the block is a plain byte vector; a typed
    // pointer into it would also dangle after the resize below.
    int32_t count;
    std::memcpy(&count, b.bytes.data() + countAt, 4);
    // A head that asks for 5 items but comes with 3 stores 3, while a head holding -1 keeps -1
    // even though the 3 items are still appended.
    if (count >= 0) {
        count = int32_t(items.size());
        std::memcpy(b.bytes.data() + countAt, &count, 4);
    }
    uint32_t at = 0;
    if (!items.empty()) {
        // The offset is taken before the block grows: with a 64-byte head and three 16-byte items
        // it is 64, and the block ends at 112 bytes.
        at = uint32_t(b.bytes.size());
        b.bytes.resize(b.bytes.size() + items.size() * sizeof(T));
        std::memcpy(b.bytes.data() + at, items.data(), items.size() * sizeof(T));
        b.pointers.push_back(uint32_t(pointerAt));
    }
    // Written for an empty array too, so a pointer value left over in the caller's head is
    // replaced by 0 and never reaches the block.
    std::memcpy(b.bytes.data() + pointerAt, &at, 4);
}

} // namespace

SglSolidData LwkDefaultSolidData() {
    SglSolidData d{};
    d.shape = 1;
    d.size0 = d.size1 = d.size2 = 1.0f;
    d.uvRepeat = 1.0f;
    d.radiusMin = -1.0f;
    d.alphaTop = d.alphaBottom = 255;
    return d;
}

LwkTypeBlock LwkBuildSolidBlock(const SglSolidData& data) {
    return Head(data);
}

Sgl2DPrimitiveData LwkDefault2DPrimitiveData() {
    Sgl2DPrimitiveData d;
    std::memset(&d, 0, sizeof(d));
    d.x1 = d.y1 = 64;
    d.window[2] = d.window[3] = 1.0f;
    return d;
}

LwkTypeBlock LwkBuild2DPrimitiveBlock(const Sgl2DPrimitiveData& data) {
    return Head(data);
}

SglLocusBeltData LwkDefaultLocusBeltData() {
    SglLocusBeltData d;
    std::memset(&d, 0, sizeof(d));
    d.historyLength = 8;
    // Eight samples have seven gaps between them, so this is one segment per gap. The belt and
    // flag samples below use more segments than gaps, and all of those turn interpolation on.
    d.segments = 7;
    d.headWidth = d.tailWidth = 1.0f;
    d.headAlpha = d.tailAlpha = 255;
    d.textureLength = 1.0f;
    return d;
}

LwkTypeBlock LwkBuildLocusBeltBlock(const SglLocusBeltData& data) {
    return Head(data);
}

SglThunderData LwkDefaultThunderData() {
    SglThunderData d;
    std::memset(&d, 0, sizeof(d));
    d.segments = 8;
    d.widthMax = d.widthMin = 1.0f;
    d.jitter = 0.2f;
    d.textureRepeat = 1.0f;
    return d;
}

SglThunderPoint LwkThunderPointAt(float x, float y, float z) {
    SglThunderPoint p;
    std::memset(&p, 0, sizeof(p));
    // Both corners hold the same position, which leaves the point no extent; the sample bolt moves
    // one corner of its middle point to give it some.
    p.cornerA[0] = p.cornerB[0] = x;
    p.cornerA[1] = p.cornerB[1] = y;
    p.cornerA[2] = p.cornerB[2] = z;
    p.nodeId = -1;
    p.coordIndex = -1;
    p.colorA = p.colorB = 0xFFFFFFFFu;
    p.width = 1.0f;
    p.widthLow = -1.0f;
    return p;
}

LwkTypeBlock LwkBuildThunderBlock(const SglThunderData& head, const std::vector<SglThunderPoint>& points) {
    LwkTypeBlock b = Head(head);
    // Both offsets must name 4-byte words of the head, since AppendArray reads and writes exactly
    // four bytes at each.
    AppendArray(b, offsetof(SglThunderData, controlCount), offsetof(SglThunderData, controlPoints), points);
    return b;
}

Sgl2DLocusBeltData LwkDefault2DLocusBeltData() {
    Sgl2DLocusBeltData d;
    std::memset(&d, 0, sizeof(d));
    d.historyLength = 8;
    d.segments = 7;
    d.headWidth = d.tailWidth = 8.0f;
    d.headAlpha = d.tailAlpha = 255;
    d.textureLength = 1.0f;
    d.depth = -1.0f;
    return d;
}

LwkTypeBlock LwkBuild2DLocusBeltBlock(const Sgl2DLocusBeltData& data) {
    return Head(data);
}

SglLocusFlagData LwkDefaultLocusFlagData() {
    SglLocusFlagData d;
    std::memset(&d, 0, sizeof(d));
    d.historyLength = 8;
    d.segments = 7;
    d.headAlpha = d.tailAlpha = 255;
    d.textureLength = 1.0f;
    for (SglLocusFlagEdge& e : d.edges) {
        e.coordIndex = -1;
        e.color = 0xFFFFFFFFu;
    }
    // The edges are otherwise identical, so without this offset they would coincide and the flag
    // would have no height.
    d.edges[1].offset[1] = 1.0f;
    return d;
}

LwkTypeBlock LwkBuildLocusFlagBlock(const SglLocusFlagData& data) {
    return Head(data);
}

SglLineData LwkDefaultLineData() {
    SglLineData d;
    std::memset(&d, 0, sizeof(d));
    d.pointCount = 8;
    d.emitShape = 2; // a box of no size: the origin itself
    d.lineWidth = 1.0f;
    d.emitEnd = -1.0f;
    d.emitInterval = 2.0f;
    d.linesPerEmit = 1;
    d.life = 20.0f;
    return d;
}

LwkTypeBlock LwkBuildLineBlock(const SglLineData& head, const std::vector<SglLineColorKey>& keys) {
    LwkTypeBlock b = Head(head);
    AppendArray(b, offsetof(SglLineData, keyCount), offsetof(SglLineData, colorKeys), keys);
    return b;
}

int32_t LwkAddTrailSamples(LwkSglWriter& w, uint32_t parent, int32_t firstId, uint32_t flags) {
    const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
    int32_t id = firstId;
    // Ids are handed out in call order, so moving or inserting a call below renumbers the nodes
    // that come after it.
    const auto add = [&](uint32_t type, const char* name, const LwkTypeBlock& block) {
        uint32_t node = w.AddNode(type, id++, name);
        w.SetNodeWord(node, 8, flags);
        w.AddChild(parent, node);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, texture);
        LwkSetTypeBlock(w, node, block);
    };
    // A sphere, a lit box, a crystal of random sides, a capped cylinder, a ring and a cone.
    const float sizes[6][3] = {{1, 6, 8}, {1, 2, 3}, {1, 1, 2}, {1, 2, 12}, {1, 2, 16}, {2, 1, 8}};
    const char* names[6] = {"sphere", "box", "crystal", "cylinder", "ring", "cone"};
    for (int32_t shape = 0; shape < 6; ++shape) {
        SglSolidData d = LwkDefaultSolidData();
        d.shape = shape;
        d.size0 = sizes[shape][0], d.size1 = sizes[shape][1], d.size2 = sizes[shape][2];
        // Only the box is lit, and further down only the ring (shape 4) takes texture layout 1, so
        // the samples cover both settings of each.
        d.lighting = shape == 1 ? 6 : 0;
        d.extraSides = -1;
        d.caps = 1;
        d.smooth = 2;
        d.uvLayout = shape == 4 ? 1 : 0;
        add(106, names[shape], LwkBuildSolidBlock(d));
    }
    // Prepared here but added last, so the line node gets the highest id.
    SglLineData line = LwkDefaultLineData();
    line.emitShape = 1;
    line.sphereRadius = 1.0f;
    line.velocityMode = 1;
    line.speedMin = 0.2f, line.speedMax = 0.5f;
    // Equal minimum and maximum leave no range: the y acceleration is -0.01, while the speed above
    // spans 0.2 to 0.5.
    line.accelMin[1] = line.accelMax[1] = -0.01f;
    line.speedChange = -0.05f;
    line.clampSpeed = 1;
    line.loopColors = 1;
    Sgl2DPrimitiveData flat = LwkDefault2DPrimitiveData();
    // With 64 x 64 kept from the defaults as the extent, 288 + 32 = 320 and 208 + 32 = 240.
    flat.x0 = 288, flat.y0 = 208; // the middle of a 640 x 480 screen
    flat.align = 0x10;
    flat.useMatrix2x2 = 1;
    add(200, "2d primitive", LwkBuild2DPrimitiveBlock(flat));
    SglLocusBeltData belt = LwkDefaultLocusBeltData();
    belt.interpolation = 1;
    belt.historyLength = 16;
    belt.segments = 24;
    belt.tailWidth = 0.1f;
    belt.tailAlpha = 0;
    belt.perSegmentSide = 1;
    belt.textureByDistance = 1;
    add(103, "locus belt", LwkBuildLocusBeltBlock(belt));
    SglThunderData bolt = LwkDefaultThunderData();
    bolt.interpolation = 1;
    bolt.segments = 16;
    bolt.regenInterval = 2.0f;
    bolt.pinStart = bolt.pinEnd = 1;
    bolt.taperStart = bolt.taperEnd = 1;
    bolt.growTime = 8.0f;
    bolt.holdTime = 30.0f;
    bolt.retractTime = 8.0f;
    SglThunderPoint middle = LwkThunderPointAt(0.0f, 1.0f, 0.0f);
    middle.cornerB[0] = -0.5f;
    middle.colorB = 0xFF8080FFu;
    add(105, "thunder",
        LwkBuildThunderBlock(bolt, {LwkThunderPointAt(-2, 0, 0), middle, LwkThunderPointAt(2, 0, 0)}));
    Sgl2DLocusBeltData flatBelt = LwkDefault2DLocusBeltData();
    flatBelt.interpolation = 1;
    flatBelt.segments = 12;
    flatBelt.tailWidth = 1.0f;
    flatBelt.tailAlpha = 0;
    add(202, "2d locus belt", LwkBuild2DLocusBeltBlock(flatBelt));
    SglLocusFlagData flag = LwkDefaultLocusFlagData();
    flag.interpolation = 1;
    flag.historyLength = 12;
    flag.segments = 16;
    flag.tailAlpha = 0;
    flag.edges[0].spread = 2;
    flag.edges[0].spreadAmount = 0.5f;
    flag.edges[1].source = 1;
    flag.edges[1].positionOnly = 1;
    add(102, "locus flag", LwkBuildLocusFlagBlock(flag));
    // The default keyCount is 0, so AppendArray replaces it with 3 and points colorKeys at offset
    // sizeof(SglLineData).
    add(108, "line", LwkBuildLineBlock(line, {{0.0f, 0xFFFFFFFFu}, {10.0f, 0xFFFF8000u}, {10.0f, 0x00FF0000u}}));
    // The six solids and the six nodes after them make 12, with ids firstId to firstId + 11.
    return id - firstId;
}
