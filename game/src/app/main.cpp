// Velotrek's program entry. For now the base library's sample: it runs for a number of frames
// (VELOTREK_FRAMES, default 60) and prints its debug output.
#include "oxmere/ox_debug.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The program's own folder becomes the current directory, so that "../fs/" is its data folder.
void EnterProgramFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return;
    }
    path[n] = '\0';
    std::string folder(path);
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && chdir(folder.substr(0, slash).c_str()) != 0) {
        OxPrintWarning("cannot enter %s", folder.substr(0, slash).c_str());
    }
}

int FrameCount() {
    const char* text = std::getenv("VELOTREK_FRAMES");
    if (!text || !*text) {
        return 60;
    }
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 0 || n > 100000000) {
        OxPrintWarning("VELOTREK_FRAMES=%s is not a frame count; using 60", text);
        return 60;
    }
    return static_cast<int>(n);
}

}  // namespace

int main() {
    OxDebugInit();
    EnterProgramFolder();
    int frames = FrameCount();
    OxPrintInfo("velotrek: running %d frames", frames);
    for (int frame = 0; frame < frames; ++frame) {
    }
    OxPrintInfo("velotrek: done");
    OxDebugExit();
    return 0;
}
