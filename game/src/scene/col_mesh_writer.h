// The collision mesh file ("COL0") writer, beside its reader in collision_shape.h: groups with
// their flags and triangles, every byte the reader skips written as zero. For tests it can also
// write broken files: cut at any byte, with counts beyond the data, or with coordinates that are
// not finite.
#pragma once

#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ColMeshTriangle {
    ZeVector3 v[3];
};

struct ColMeshGroup {
    uint32_t flags = 0;
    std::vector<ColMeshTriangle> triangles;
    // With override_count, count_override is written as the triangle count instead of the real
    // one; the triangles written stay the real ones.
    bool override_count = false;
    int32_t count_override = 0;
};

class ColMeshWriter {
public:
    // Appends a group and answers it for filling.
    ColMeshGroup& AddGroup(uint32_t flags);
    void AddTriangle(ColMeshGroup& group, const ZeVector3& a, const ZeVector3& b, const ZeVector3& c);
    // Writes `count` as the group's triangle count (any value, negative ones included).
    static void SetCountOverride(ColMeshGroup& group, int32_t count);
    // Writes `count` as the file's group count instead of the real one.
    void SetGroupCountOverride(int32_t count);

    std::vector<ColMeshGroup>& Groups() { return m_groups; }
    // The file's bytes; `cut` below the full size keeps only that many bytes.
    std::vector<uint8_t> Build(size_t cut = SIZE_MAX) const;
    // Answers false when the file cannot be written.
    bool WriteFile(const std::string& path) const;

private:
    std::vector<ColMeshGroup> m_groups;
    bool m_override_groups = false;
    int32_t m_group_count = 0;
};
