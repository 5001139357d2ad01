#include "behaviour/mom_writer.h"

#include "common/lwk_sgl_writer_records.h"

#include <cstring>

std::vector<uint8_t> MomBuildRecord(const void* head, size_t headSize, size_t linkOffset, const void* array,
                                    size_t arrayBytes) {
    LwkRecordBlock b;
    b.AppendBytes(head, headSize);
    b.Align();
    if (arrayBytes != 0 && linkOffset + 4 <= headSize) {
        b.Link(linkOffset, b.AppendBytes(array, arrayBytes));
    }
    return b.Bytes();
}

std::vector<uint8_t> MomCommandBytes(const std::vector<LwkSpangleCommandBlock>& commands) {
    std::vector<uint8_t> bytes;
    for (const LwkSpangleCommandBlock& c : commands) {
        LwkAppendSpangleCommand(bytes, c);
    }
    return bytes;
}

MomMatrixTrack MomMakeMatrixTrack(int32_t kind, int32_t operation, float x, float y, float z) {
    MomMatrixTrack t;
    std::memset(&t, 0, sizeof(t));
    t.kind = kind;
    t.operation = operation;
    t.end = -1.0f;
    t.a[0] = x;
    t.a[1] = y;
    t.a[2] = z;
    return t;
}

std::vector<uint8_t> MomBuildMatrixParams(int32_t target, const std::vector<MomMatrixTrack>& tracks) {
    LwkRecordBlock b;
    b.AppendI32(target);
    b.AppendU32(uint32_t(tracks.size()));
    const size_t link = b.AppendU32(0);
    if (!tracks.empty()) {
        const size_t first = b.AppendBytes(tracks.data(), tracks.size() * sizeof(MomMatrixTrack));
        b.Link(link, first);
    }
    return b.Bytes();
}

std::vector<uint8_t> MomBuildScriptParams(const std::vector<LwkSpangleCommandBlock>& commands, bool shared,
                                          bool runCommands, int32_t entry) {
    LwkRecordBlock b;
    const size_t link = b.AppendU32(0);
    b.AppendI32(int32_t(commands.size()));
    b.AppendU32(shared ? 1u : 0u);
    b.AppendU32(runCommands ? 1u : 0u);
    b.AppendI32(entry);
    if (!commands.empty()) {
        const std::vector<uint8_t> bytes = MomCommandBytes(commands);
        b.Link(link, b.AppendBytes(bytes.data(), bytes.size()));
    }
    return b.Bytes();
}
