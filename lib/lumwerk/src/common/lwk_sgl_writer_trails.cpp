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
