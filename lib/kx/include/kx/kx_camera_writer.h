// Writes camera ("NZCA") and light ("NZLI") payloads into KX chunk files as kx_camera.h reads them:
// the 8-byte head (kind, pointer word) and, behind it, the block. Camera and light motions are
// motions (kx_motion_writer.h, chunk tags "NZMC" and "NZML").
//
// The writer stores what it is given, so that tests can also write data the validation refuses.
// Not thread safe.
#pragma once

#include "kx/kx_file_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Begins a chunk of `tag` holding the head and `size` bytes of `block` (null: a null block word) and
// makes the head its payload. Answers the head's position, or KX_WRITER_NO_POSITION.
uint32_t kxWriteCameraData(kxChunkWriter* writer, uint32_t tag, uint32_t kind, const void* block,
                           size_t size);

// A whole "NZIF" file holding one camera (kxCameraBlockSize bytes of the block) or one light
// (kxGetLightDescSize bytes); empty on failure.
std::vector<unsigned char> kxBuildCameraFile(uint32_t kind, const void* block);
std::vector<unsigned char> kxBuildLightFile(uint32_t kind, const void* block);
