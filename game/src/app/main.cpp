// Velotrek's program entry. For now the base library's sample: it runs a small task tree for a
// number of frames (VELOTREK_FRAMES, default 60) at about 60 Hz and prints its debug output.
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "platform/os.h"
#include "rovane/rv_task.h"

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

// Prints a line every `period` of its own updates.
class Ticker : public RvTask {
public:
    Ticker(RvTask* parent, const char* name, int period) : RvTask(parent), m_name(name), m_period(period) {}
    void Update() override {
        if (++m_updates % m_period == 0) {
            OxPrintInfo("%s: update %d", m_name, m_updates);
        }
    }

private:
    const char* m_name;
    int m_period;
    int m_updates = 0;
};

// Kills itself after a number of updates; the sweep at the end of that frame deletes it.
class Fuse : public RvTask {
public:
    Fuse(RvTask* parent, int updates) : RvTask(parent), m_left(updates) {}
    ~Fuse() override { OxPrintInfo("fuse: deleted"); }
    void Update() override {
        if (--m_left == 0) {
            OxPrintInfo("fuse: burnt out");
            Kill();
        }
    }

private:
    int m_left;
};

// Runs the passes of `mask` in their fixed order: 1 pre-update, 2 update, 4 draw, 8 late
// update, 16 sweep.
void RunPasses(RvTaskSystem* system, uint32_t mask) {
    if (mask & 1) {
        system->RunPreUpdate();
    }
    if (mask & 2) {
        system->RunUpdate();
    }
    if (mask & 4) {
        system->RunDraw();
    }
    if (mask & 8) {
        system->RunLateUpdate();
    }
    if (mask & 16) {
        system->Sweep();
    }
}

}  // namespace

// The game's mounts, all read through the file kit.
const struct {
    const char* letter;
    const char* path;
} kMounts[] = {{"fsys+", "../fs"},
               {"data+", "../fs/bank/"},
               {"afs+", "../fs/afs/"},
               {"shader+", "../fs/shader/"},
               {"bgm+", "../fs/bgm/"}};

bool StartFiles() {
    if (!OxFileServerCreate()) {
        return false;
    }
    for (const auto& mount : kMounts) {
        OxFileServerAssign(mount.letter, OXFS_DEVICE_HOST, mount.path, OXFS_MODE_ADX);
    }
    OxAdxConfig config{};
    config.max_files = 7;
    return OxAdxSystemInit(&config, 0, 15) != 0;
}

void StopFiles() {
    OxAdxSystemFinish();
    for (const auto& mount : kMounts) {
        OxFileServerUnassign(mount.letter);
    }
    OxFileServerDestroy();
}

// Reads the data folder's README through the "fsys+" mount and reports its size.
void ReportDataFolder() {
    OxFile file("fsys+", "README.txt");
    if (file.IsError() || !file.Load(nullptr, 0, 0)) {
        OxPrintWarning("velotrek: no data folder at ../fs (code %d)", file.GetErrorCode());
        return;
    }
    OxPrintInfo("velotrek: data folder ready (README.txt, %d bytes)", file.GetByteSize());

    // The sample archive on the "afs+" mount: load its partition, then read its first file.
    OxAfsPartition description = {1, 2, nullptr};
    OxAfsManager archive("afs+", "sample.afs", &description);
    if (!archive.Load() || archive.IsFailed()) {
        OxPrintWarning("velotrek: afs+sample.afs did not load");
        return;
    }
    OxAdxFile member(&archive, 0);
    char text[64] = {};
    if (!member.Read(text, 0, sizeof text - 1)) {
        OxPrintWarning("velotrek: afs+sample.afs file 0 did not read (code %d)", member.GetErrorCode());
        return;
    }
    OxPrint("velotrek: afs+sample.afs file 0: %s", text);
}

int main() {
    OxDebugInit();
    EnterProgramFolder();
    int frames = FrameCount();
    OxPrintInfo("velotrek: running %d frames", frames);
    if (!StartFiles()) {
        OxPrintError("velotrek: the file server did not start");
        return 1;
    }
    ReportDataFolder();

    auto* system = new RvTaskSystem;
    RvTask* scene = new RvTask(system);
    new Ticker(scene, "ticker", 20);
    new Ticker(scene, "blinker", 30);
    new Fuse(scene, 45);

    constexpr uint64_t kFrameMicroseconds = 1000000 / 60;
    OxStopwatchInit1();
    for (int frame = 0; frame < frames; ++frame) {
        OxFileServerTick();
        OxAdxSystemTick();
        RunPasses(system, 7);
        // Drawing goes here.
        RunPasses(system, 24);
        // Frames keep to a fixed schedule from the start, so a late frame does not push the rest.
        uint64_t due = uint64_t(frame + 1) * kFrameMicroseconds;
        while (OxStopwatchToMicroseconds1(OxStopwatchElapsed1()) < due) {
            plat::Sleep(1);
        }
    }

    delete system;
    StopFiles();
    OxPrintInfo("velotrek: done");
    OxDebugExit();
    return 0;
}
