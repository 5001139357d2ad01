#include "common/lwk_sgl_writer_trails.h"

#include <cstring>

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
    LwkTypeBlock b;
    b.bytes.resize(sizeof(data));
    std::memcpy(b.bytes.data(), &data, sizeof(data));
    return b;
}

int32_t LwkAddTrailSamples(LwkSglWriter& w, uint32_t parent, int32_t firstId, uint32_t flags) {
    const uint32_t texture = LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds");
    int32_t id = firstId;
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
        d.lighting = shape == 1 ? 6 : 0;
        d.extraSides = -1;
        d.caps = 1;
        d.smooth = 2;
        d.uvLayout = shape == 4 ? 1 : 0;
        add(106, names[shape], LwkBuildSolidBlock(d));
    }
    return id - firstId;
}
