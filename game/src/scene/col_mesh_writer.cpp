/*
 * Collects groups of triangles in memory and lays them out as the bytes of a collision mesh file
 * that MyTriangleMesh can load. Groups are added first, then filled and, if wanted, given false
 * counts. Build then writes header, groups and triangles in one pass without changing the writer,
 * and WriteFile saves an uncut Build.
 */
#include "scene/col_mesh_writer.h"

#include <cstdio>
#include <cstring>

namespace {
template <typename T>
void Put(std::vector<uint8_t>* out, const T& value) {
    const size_t at = out->size();
    out->resize(at + sizeof value);
    std::memcpy(out->data() + at, &value, sizeof value);
}
void Zeros(std::vector<uint8_t>* out, size_t n) { out->resize(out->size() + n, 0); }
}  // namespace

ColMeshGroup& ColMeshWriter::AddGroup(uint32_t flags) {
    // The reference points into m_groups: use it before the next AddGroup, which may move the
    // groups.
    m_groups.emplace_back();
    m_groups.back().flags = flags;
    return m_groups.back();
}

void ColMeshWriter::AddTriangle(ColMeshGroup& group, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c) {
    group.triangles.push_back(ColMeshTriangle{{a, b, c}});
}

void ColMeshWriter::SetCountOverride(ColMeshGroup& group, int32_t count) {
    group.override_count = true;
    group.count_override = count;
}

void ColMeshWriter::SetGroupCountOverride(int32_t count) {
    m_override_groups = true;
    m_group_count = count;
}

std::vector<uint8_t> ColMeshWriter::Build(size_t cut) const {
    std::vector<uint8_t> out;
    static const char kMagic[8] = {'C', 'O', 'L', '0', '0', '0', '1', 0};
    out.insert(out.end(), kMagic, kMagic + 8);
    // 8 magic bytes and 36 zeros put the group count at offset 44. One group with one triangle
    // gives 48 + 36 + 52 = 136 bytes.
    Zeros(&out, 36);
    Put(&out, m_override_groups ? m_group_count : static_cast<int32_t>(m_groups.size()));
    for (const ColMeshGroup& group : m_groups) {
        Zeros(&out, 4);
        Put(&out, group.flags);
        Zeros(&out, 24);
        Put(&out, group.override_count ? group.count_override : static_cast<int32_t>(group.triangles.size()));
        for (const ColMeshTriangle& triangle : group.triangles) {
            Zeros(&out, 16);
            for (const ZeVector3& v : triangle.v) {
                Put(&out, v.x);
                Put(&out, v.y);
                Put(&out, v.z);
            }
        }
    }
    if (cut < out.size()) {
        out.resize(cut);
    }
    return out;
}

bool ColMeshWriter::WriteFile(const std::string& path) const {
    const std::vector<uint8_t> bytes = Build();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first, so a short write still closes the file and a failed last flush counts
    // as failure.
    return std::fclose(file) == 0 && ok;
}
