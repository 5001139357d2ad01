/*
 * Packs material colours, lighting values and vertex arrays into parameter blocks by copying
 * values as they lie in memory, so the little-endian layout relies on a little-endian host.
 */
#include "common/lwk_sgl_writer_essences.h"

#include <cstring>

namespace {

void Append(std::vector<uint8_t>& out, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

// The size check stops a double or a 64-bit count from shifting the words after it; whole vertices
// go through Append instead.
template <typename T> void AppendValue(std::vector<uint8_t>& out, T value) {
    static_assert(sizeof(T) == 4, "blocks hold 32-bit words");
    Append(out, &value, sizeof(value));
}

} // namespace

std::vector<uint8_t> LwkBuildMaterialColorBlock(uint32_t color) {
    std::vector<uint8_t> out;
    AppendValue(out, color);
    return out;
}

std::vector<uint8_t> LwkBuildSpecularBlock(float r, float g, float b, float a, float power) {
    std::vector<uint8_t> out;
    for (float value : {r, g, b, a, power}) {
        AppendValue(out, value);
    }
    return out;
}

std::vector<uint8_t> LwkBuildEmissionBlock(float r, float g, float b, float a) {
    std::vector<uint8_t> out;
    for (float value : {r, g, b, a}) {
        AppendValue(out, value);
    }
    return out;
}

// Vertices are copied as raw structs, so sizeof(EscVertexData) is the stride. The offset word at
// +4 holds 4, which leads to +8. A count of 0 is written as 0 even when vertices follow.
std::vector<uint8_t> LwkBuildVertexBlock(const std::vector<EscVertexData>& vertices, int32_t count) {
    std::vector<uint8_t> out;
    AppendValue(out, count < 0 ? int32_t(vertices.size()) : count);
    // The array follows the 8-byte header: 4 bytes past the offset word.
    AppendValue(out, vertices.empty() ? int32_t(0) : int32_t(4));
    for (const EscVertexData& vertex : vertices) {
        Append(out, &vertex, sizeof(vertex));
    }
    return out;
}
