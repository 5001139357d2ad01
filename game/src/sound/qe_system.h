// The sound system: a table of ADX stream ports (each one stream-kit player with a volume curve
// and an automatic fade advanced once per frame) and the sound-effect package manager, started in
// two steps around the base library's ADX system and stepped once a frame.
//
// Levels are the stream kit's 0.1 dB steps (0 full, -960 silent). A linear volume v (clamped to
// 0..1) becomes (minimum - maximum) x (1 - v)^2 + maximum; volume 0 is the minimum.
//
// Main thread only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

namespace plat {
struct AdxtPlayer;
}

// The sound-effect package manager's configuration (18 words).
struct QeSePackageConfig {
    int32_t max_cue_sheets;  // 16
    int32_t max_se_objects;  // 16
    int32_t kit_memory_size; // 256
    int32_t words3to5[3];
    int32_t use_system_allocator; // 1
    int32_t reserved[11];         // words 10 to 17 are the file-system configuration
};
static_assert(sizeof(QeSePackageConfig) == 72, "the package configuration is 18 words");

// The start record the application fills (zeroed, then the named values).
struct QeSystemConfig {
    int32_t first_word;     // 0
    int32_t adx_port_count; // 5
    void* window;           // the application's window
    int32_t word3;          // 0
    QeSePackageConfig se_package;
};

// System flag bits.
constexpr uint32_t QE_SYSTEM_BEGUN = 0x1;
constexpr uint32_t QE_SYSTEM_SE_PACKAGE = 0x4;
constexpr uint32_t QE_SYSTEM_PORTS = 0x400;

constexpr int QE_MAX_PORTS = 16;
constexpr int32_t QE_PORT_BAD = -0x80003;
constexpr int32_t QE_PORT_SETUP_FAILED = -0x80008;

// Port flags.
constexpr uint32_t QE_PORT_OWNS_BUFFER = 0x1;
constexpr uint32_t QE_PORT_KIT_ERROR = 0x2;
constexpr uint32_t QE_PORT_LOOP_MODE = 0x4;
constexpr uint32_t QE_PORT_FADING = 0x8;
constexpr uint32_t QE_PORT_FADE_RISES = 0x10;
constexpr uint32_t QE_PORT_FADE_STOPS = 0x20;
constexpr uint32_t QE_PORT_POSITIONAL = 0x40;
constexpr uint32_t QE_PORT_LOOP_SWITCH = 0x80;
constexpr uint32_t QE_PORT_TRACK_FADING = 0x100;

class QeAdxPort : public OxBase {
public:
    struct TrackFade {
        uint32_t length;
        uint32_t counter;
        float start;
        float target;
    };

    QeAdxPort();
    ~QeAdxPort() override;
    QeAdxPort(const QeAdxPort&) = delete;
    QeAdxPort& operator=(const QeAdxPort&) = delete;

    plat::AdxtPlayer** m_ppAdx = nullptr;
    plat::AdxtPlayer** m_ppAix = nullptr;
    int32_t m_iStatus = 0;
    int32_t m_iPaused = 0;
    char* m_pFileName = nullptr;
    void* m_pWork = nullptr;
    int32_t m_iWorkSize = 0;
    void* m_pAhxWork = nullptr;
    int32_t m_iAhxWorkSize = 0;
    int32_t m_iChannels = 2;
    int32_t m_iStreams = 1;
    int32_t m_iRate = 48000;
    int32_t m_iTracks = 0;
    int32_t m_iError = 0;
    int16_t m_sMaxLevel = 0;
    int16_t m_sMinLevel = -960;
    uint32_t m_uFadeLength = 0;
    uint32_t m_uFadeCounter = 0;
    float m_fFadeStart = 0.0f;
    float m_fFadeTarget = 0.0f;
    TrackFade* m_pTrackFades = nullptr;
};

// 0, or -1 for a null record or a package manager that cannot start.
int QeSystemInitBegin(const QeSystemConfig* config);
// Makes the configured ports; 0.
int QeSystemInitEnd();
// The per-frame step: every port's step, then the package manager's; 0.
int QeSystemExecute();
// Ends the package manager and the sound output; 0. The ports go with the ADX system's end.
int QeSystemEnd();

// The system flags (QE_SYSTEM_*): 0 before QeSystemInitBegin and after QeSystemEnd.
uint32_t QeSystemGetFlags();
void QeSystemSetFlags(uint32_t bits);
void QeSystemClearFlags(uint32_t bits);
int QeSystemTestFlags(uint32_t bits);
// The port count taken from the start record (0 before QeSystemInitEnd).
int32_t QeSystemGetPortCount();
QeAdxPort* QeSystemGetPort(int32_t port);
// The last pan and position the positional calls stored.
int32_t QeSystemGetLastPan();
void QeSystemGetLast3DPos(int32_t* x, int32_t* y);

// Curve of the port's range; a bad port uses the default range.
int32_t QeAdxPortVolumeToLevel(int32_t port, float volume);
float QeAdxPortLevelToVolume(int32_t port, int32_t level);

int32_t QeAdxPortSetup(int32_t port, int32_t channels, int32_t rate, int32_t streams, void* buffer,
                       int32_t reload_sectors, int32_t tracks);
int32_t QeAdxPortSetup3D(int32_t port, int32_t rate, int32_t streams, void* buffer, int32_t reload_sectors,
                         int32_t tracks);
int32_t QeAdxPortRelease(int32_t port);
int QeAdxPortIsCreated(int32_t port);
int32_t QeAdxPortFindFree();
// The port's work size for a set-up (0 for a bad port or arguments).
int32_t QeAdxPortGetWorkSize(int32_t port);
int QeAdxPortStartFile(int32_t port, const char* directory, const char* name, int loop, int32_t loop_a,
                       int32_t loop_b);
int QeAdxPortStartAfs(int32_t port, int32_t partition, int32_t file, int loop, int32_t loop_a,
                      int32_t loop_b);
int QeAdxPortStartMem(int32_t port, const void* data, int32_t size);
int QeAdxPortStartMemIdx(int32_t port, const void* archive, int32_t size, int32_t index);
int32_t QeAdxPortGetStatus(int32_t port);
void QeAdxPortStop(int32_t port);
int32_t QeAdxPortGetError(int32_t port);
void QeAdxPortSetVolume(int32_t port, float volume, int32_t track = -1);
float QeAdxPortGetVolume(int32_t port, int32_t track = -1);
void QeAdxPortSetLevel(int32_t port, int32_t level, int32_t track = -1);
int32_t QeAdxPortGetLevel(int32_t port, int32_t track = -1);
void QeAdxPortSetPan(int32_t port, float pan);
void QeAdxPortSetPanLevel(int32_t port, int32_t level);
float QeAdxPortGetPan(int32_t port);
void QeAdxPortSet3DPos(int32_t port, float x, float y);
void QeAdxPortPause(int32_t port);
void QeAdxPortResume(int32_t port);
int QeAdxPortIsPaused(int32_t port);
// 0, or the port number for a bad port. `frames` is unsigned: a negative count is a very long fade.
int32_t QeAdxPortAutoFade(int32_t port, int32_t frames, float target, int stop, int32_t track = -1);
void QeAdxPortCancelFade(int32_t port);
int QeAdxPortIsFading(int32_t port, int32_t track = -1);
int QeAdxPortIsFadingToStop(int32_t port);
void QeAdxPortSetLoop(int32_t port, int on);
int QeAdxPortIsLoop(int32_t port);
int32_t QeAdxPortGetLoopCount(int32_t port);
int64_t QeAdxPortGetTime(int32_t port);
int32_t QeAdxPortGetSampleCount(int32_t port);
int QeAdxPortAttachAhx(int32_t port);
int QeAdxPortDetachAhx(int32_t port);
void QeAdxPortSetLevelRange(int32_t port, int16_t maximum, int16_t minimum);
void QeAdxPortSetMaxLevel(int32_t port, int16_t maximum);
void QeAdxPortSetMinLevel(int32_t port, int16_t minimum);
int QeAdxPortEntryFile(int32_t port, const char* directory, const char* name);
int QeAdxPortEntryAfs(int32_t port, int32_t partition, int32_t file);
int QeAdxPortStartSeamless(int32_t port);
int QeAdxPortResetEntry(int32_t port);
// The port's flags (QE_PORT_*); 0 for a bad port.
uint32_t QeAdxPortGetFlags(int32_t port);
