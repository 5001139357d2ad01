// Feeds arbitrary bytes to the camera, light and motion readers and runs whatever they accept: the
// view, projection and conversion of a camera, and camera and light motions over cameras and
// lights of every kind at a spread of frames. Nothing may read outside the file or trip the
// sanitizers.
#include "kx/kx_camera.h"
#include "kx/kx_file.h"
#include "kx/kx_motion.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kxfuzz;

// Data of one kind with a block of made-up values, built in a buffer of its own.
struct Sample {
    alignas(4) unsigned char bytes[8 + 68];
    explicit Sample(uint32_t kind) {
        std::memcpy(bytes, &kind, 4);
        const int32_t offset = 4;
        std::memcpy(bytes + 4, &offset, 4);
        for (int i = 0; i < 17; ++i) {
            const float value = 0.5f + float(i);
            std::memcpy(bytes + 8 + 4 * i, &value, 4);
        }
        const int32_t fov = 8192;
        std::memcpy(bytes + 12, &fov, 4);
    }
};

void RunCamera(const kxCameraData* camera, const kxMotion* motion, float frame) {
    alignas(4) unsigned char out[KX_CAMERA_BUFFER_SIZE];
    kxEvalCameraMotion(out, camera, motion, frame);
    const auto* evaluated = reinterpret_cast<const kxCameraData*>(out);
    float matrix[16];
    kxMakeCameraView(matrix, evaluated);
    kxMakeCameraProjection(matrix, evaluated);
    kxCameraLookAtUp look_at;
    kxSetUpCamera(&look_at, evaluated);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> storage;
    kxChunkArea area;
    if (!LoadChunkFile(data, size, &storage, &area)) {
        return 0;
    }
    const kxCameraData* camera = nullptr;
    const int camera_result = kxReadCamera(&area, &camera);
    Require((camera_result == 1) == (camera != nullptr));
    const kxLightData* light = nullptr;
    const int light_result = kxReadLight(&area, &light);
    Require((light_result == 1) == (light != nullptr));
    const kxMotion* motion = nullptr;
    kxReadMotion(&area, &motion);

    const float inf = std::numeric_limits<float>::infinity();
    const float frames[] = {0.0f,  0.5f, 3.25f, 10.0f,
                            -7.0f, 1e6f, inf,   std::numeric_limits<float>::quiet_NaN()};
    const uint32_t camera_kinds[] = {KX_CAMERA_LOOKAT_ROLL, KX_CAMERA_LOOKAT_UP, KX_CAMERA_LOOKAT_UP_POINT,
                                     KX_CAMERA_ANGLES, 7};
    const uint32_t light_kinds[] = {1, 2, 4, 8, 16, 32, 0x41, 0};
    for (float frame : frames) {
        if (camera != nullptr) {
            RunCamera(camera, motion, frame);
        }
        if (light != nullptr) {
            alignas(4) unsigned char out[KX_LIGHT_BUFFER_SIZE];
            kxEvalLightMotion(out, light, motion, frame);
        }
        if (motion == nullptr) {
            continue;
        }
        for (uint32_t kind : camera_kinds) {
            Sample sample(kind);
            RunCamera(reinterpret_cast<const kxCameraData*>(sample.bytes), motion, frame);
        }
        for (uint32_t kind : light_kinds) {
            Sample sample(kind);
            alignas(4) unsigned char out[KX_LIGHT_BUFFER_SIZE];
            kxEvalLightMotion(out, reinterpret_cast<const kxLightData*>(sample.bytes), motion, frame);
        }
    }
    return 0;
}
