// Camera and light payloads for KX chunk files.
#include "kx/kx_camera_writer.h"

#include "kx/kx_camera.h"
#include "kx/kx_light.h"

// Writes a camera or light as a chunk whose payload is a two-word head, the kind and a pointer,
// followed by the block for that kind. The head goes in first with a zero pointer, which is
// patched once the block has a position; a null block leaves it zero. The file builders return an
// empty vector when a step fails.
uint32_t kxWriteCameraData(kxChunkWriter* writer, uint32_t tag, uint32_t kind, const void* block,
                           size_t size) {
    if (writer->BeginChunk(tag) < 0) {
        return KX_WRITER_NO_POSITION;
    }
    const uint32_t head[2] = {kind, 0};
    const uint32_t position = writer->Append(head, sizeof head, 4);
    if (position == KX_WRITER_NO_POSITION || writer->SetPayload(position) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    if (block == nullptr) {
        return position;
    }
    const uint32_t data = writer->Append(block, size, 4);
    // The pointer is the head's second word, 4 bytes past its start.
    if (data == KX_WRITER_NO_POSITION || writer->SetPointer(position + 4, data) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    return position;
}

namespace {

std::vector<unsigned char> BuildFile(uint32_t tag, uint32_t kind, const void* block, size_t size) {
    kxChunkWriter writer;
    if (kxWriteCameraData(&writer, tag, kind, block, size) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}

} // namespace

std::vector<unsigned char> kxBuildCameraFile(uint32_t kind, const void* block) {
    return BuildFile(KX_TAG_NZCA, kind, block, kxCameraBlockSize(kind));
}

std::vector<unsigned char> kxBuildLightFile(uint32_t kind, const void* block) {
    return BuildFile(KX_TAG_NZLI, kind, block, kxGetLightDescSize(kind));
}
