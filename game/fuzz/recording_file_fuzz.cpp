// Input recordings of any bytes through both loaders (the whole-file read and the image step of
// the step-by-step load), then played back past the array's end: no read or write leaves the
// word array, and the recorded-input source answers 0 or 1.
#include "cabinet/input_recorder.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/velotrek-recording-fuzz-" + std::to_string(getpid()) + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    CInputRecorder source;
    const int read = source.m_pRecorder->ReadFile(path.c_str());
    if (read != (size >= kRecordingHeaderSize ? 1 : 0)) {
        __builtin_trap();
    }
    CIPRecorder stepped;
    if (stepped.TakeImage(data, uint32_t(size)) != (size >= kRecordingHeaderSize)) {
        __builtin_trap();
    }
    for (int32_t index : {0, 1, int32_t(kKeyRecorderCapacity) - 1, int32_t(kKeyRecorderCapacity), source.m_pRecorder->m_iLastIndex}) {
        source.SetFrame(index);
        for (uint8_t device = 0; device < 3; ++device) {
            if (source.IsStartTrigger(device) > 1 || source.IsUpTrigger(device) > 1 || source.IsButtonBRelease(device) > 1) {
                __builtin_trap();
            }
        }
    }
    source.IsActive();
    std::remove(path.c_str());
    return 0;
}
