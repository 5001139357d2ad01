/*
 * Runs a set of numbered stream ports, each with one ADX or AIX player, beside the sound-effect
 * package. Starting takes two steps: the first sets up output, package and hooks, the second
 * creates the ports and makes their numbers valid. The per-frame call then runs the stream server,
 * moves each port's fades and stores its status, which later queries read. Port functions look the
 * number up first and do nothing, or answer a default, when it is not valid. Volumes from 0 to 1
 * pass through a curve into levels between the port's minimum and maximum.
 */
#include "sound/qe_system.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "platform/aix_format.h"
#include "platform/stream_kit.h"
#include "sound/se_package.h"
#include "sound/sound_output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

struct QeSystemState {
    void* window = nullptr;
    QeSePackageManager* package = nullptr;
    QeAdxPort* ports[QE_MAX_PORTS] = {};
    int32_t port_count = 0;
    int32_t configured_ports = 0;
    uint32_t flags = 0;
    // A port copies these two levels when it is set up, so a later change here does not reach
    // ports already in use.
    int16_t max_level = 0;
    int16_t min_level = -960;
    float master = 1.0f;
    int32_t last_pan = 0;
    int32_t last_x = 0;
    int32_t last_y = 0;
};

QeSystemState g_qe;

// The count is 0 until QeSystemInitEnd, so earlier calls find no port. A number inside the count
// can still give null after the ports have been deleted.
QeAdxPort* Port(int32_t port) {
    if (port < 0 || port >= g_qe.port_count || port >= QE_MAX_PORTS) {
        return nullptr;
    }
    return g_qe.ports[port];
}

// The port keeps its player pointer in a small allocated cell. Which of the two cells exists tells
// ADX from AIX, and Setup fills only one of them.
plat::AdxtPlayer* Adx(QeAdxPort* p) {
    return p != nullptr && p->m_ppAdx != nullptr ? *p->m_ppAdx : nullptr;
}
plat::AdxtPlayer* Aix(QeAdxPort* p) {
    return p != nullptr && p->m_ppAix != nullptr ? *p->m_ppAix : nullptr;
}
// The port's player, ADX or AIX.
plat::AdxtPlayer* Player(QeAdxPort* p) {
    return Adx(p) != nullptr ? Adx(p) : Aix(p);
}

// The distance from the maximum grows with the square of 1 - volume. In the range 0 to -960,
// volume 0.75 gives -60, 0.5 gives -240 and 0.25 gives -540. The negated test also sends a NaN
// volume to the minimum.
int32_t Curve(int16_t maximum, int16_t minimum, float volume) {
    if (!(volume > 0.0f)) {
        return minimum;
    }
    const float v = std::min(volume, 1.0f);
    return int32_t(std::lrint(float(minimum - maximum) * (1.0f - v) * (1.0f - v) + float(maximum)));
}

// Undoes Curve: -240 in the range 0 to -960 is a share of 0.25, whose root 0.5 gives volume 0.5. A
// level above the maximum gives 1, and equal limits are answered first to avoid dividing by zero.
float InverseCurve(int16_t maximum, int16_t minimum, int32_t level) {
    if (level <= minimum || minimum == maximum) {
        return level <= minimum ? 0.0f : 1.0f;
    }
    const float share = float(level - maximum) / float(minimum - maximum);
    return 1.0f - std::sqrt(std::max(0.0f, share));
}

// Drops port and track fades alike, including a stop still waiting at the end of one. The volume
// stays where the fade had brought it.
void CancelFades(QeAdxPort* p) {
    p->ClearFlags(QE_PORT_FADING | QE_PORT_FADE_STOPS | QE_PORT_FADE_RISES | QE_PORT_TRACK_FADING);
    p->m_uFadeCounter = 0;
    for (int32_t t = 0; p->m_pTrackFades != nullptr && t < p->m_iTracks; ++t) {
        p->m_pTrackFades[t] = QeAdxPort::TrackFade{0, 0, 0.0f, 0.0f};
    }
}

void SetLevelRaw(QeAdxPort* p, int32_t level) {
    level = std::clamp<int32_t>(level, -960, 0);
    plat::adxt_SetOutVol(Player(p), level);
}

void ApplyVolume(QeAdxPort* p, float volume) {
    SetLevelRaw(p, Curve(p->m_sMaxLevel, p->m_sMinLevel, volume));
}

// Read back from the player's whole-number level, so it can differ slightly from the volume last
// set.
float CurrentVolume(QeAdxPort* p) {
    plat::AdxtPlayer* adx = Player(p);
    return adx != nullptr ? InverseCurve(p->m_sMaxLevel, p->m_sMinLevel, plat::adxt_GetOutVol(adx)) : 0.0f;
}

// Empties a port for a new setup, after a failed one, or before deletion. Every pointer is nulled
// once freed, so calling it on an empty port does no harm.
void ReleasePort(QeAdxPort* p) {
    if (p->m_pAhxWork != nullptr) {
        OxHeapFree(p->m_pAhxWork);
    }
    p->m_pAhxWork = nullptr;
    p->m_iAhxWorkSize = 0;
    if (p->m_ppAdx != nullptr) {
        plat::adxt_Destroy(*p->m_ppAdx);
        delete p->m_ppAdx;
        p->m_ppAdx = nullptr;
    }
    if (p->m_ppAix != nullptr) {
        plat::adxt_Destroy(*p->m_ppAix);
        delete p->m_ppAix;
        p->m_ppAix = nullptr;
    }
    delete[] p->m_pTrackFades;
    p->m_pTrackFades = nullptr;
    p->m_iStatus = 0;
    // The work buffer is freed only if the port allocated it; one passed in by the caller is
    // merely forgotten.
    if (p->GetFlags() & QE_PORT_OWNS_BUFFER) {
        if (p->m_pWork != nullptr) {
            OxHeapFree(p->m_pWork);
        }
        p->ClearFlags(QE_PORT_OWNS_BUFFER);
    }
    delete[] p->m_pFileName;
    p->m_pFileName = nullptr;
    p->m_pWork = nullptr;
    p->m_iWorkSize = 0;
}

// Each size is raised to the next multiple of 2048, and an exact multiple gains one more block.
// Two channels, one stream, 48000 Hz and no tracks: 54545 * 2 = 109090 becomes 110592, and with
// 33152 + 36 + 64 the total is 143844.
int32_t WorkSize(int32_t channels, int32_t streams, int32_t rate, int32_t tracks, bool positional) {
    const int32_t k = rate / 1000;
    if (positional) {
        const int32_t g = ((k * 25000 / 44) * (streams + 1) + 2048) / 2048 * 2048;
        return tracks > 0 ? (g + 33188) * tracks + 33216 : g + 33252;
    }
    const int32_t g = (((streams + 1) * (channels * k * 25000 / 44)) + 2048) / 2048 * 2048;
    return channels * 16576 + (tracks <= 0 ? g + 36 : (g + channels * 16576 + 36) * tracks) + 64;
}

int32_t Setup(int32_t port, int32_t channels, int32_t rate, int32_t streams, void* buffer, int32_t reload,
              int32_t tracks, bool positional) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return QE_PORT_BAD;
    }
    // The old player goes before the new arguments are checked, so a failed setup leaves the port
    // empty and not as it was.
    ReleasePort(p);
    if (streams <= 0) {
        streams = std::max<int32_t>(1, OxAdxGetMaxFiles()); // one stream before the ADX system is up
    }
    if (channels < 1 || channels > 2 || rate <= 0 || streams <= 0) {
        return QE_PORT_SETUP_FAILED;
    }
    tracks = std::min<int32_t>(tracks, plat::kAixMaxTracks);
    const int32_t size = WorkSize(channels, streams, rate, tracks, positional);
    // Without a buffer from the caller the port allocates one and marks it as its own, which is
    // how ReleasePort knows to free it.
    if (buffer == nullptr) {
        buffer = OxHeapAlloc(size_t(size));
        if (buffer == nullptr) {
            return QE_PORT_SETUP_FAILED;
        }
        p->AddFlags(QE_PORT_OWNS_BUFFER);
    }
    p->m_iChannels = channels;
    p->m_iStreams = streams;
    p->m_iRate = rate;
    // Stored before the player is created, so that the release on failure below can free an owned
    // buffer.
    p->m_pWork = buffer;
    p->m_iWorkSize = size;
    p->m_iTracks = tracks;
    plat::AdxtPlayer* player = plat::adxt_Create(channels);
    if (player == nullptr) {
        ReleasePort(p);
        return QE_PORT_SETUP_FAILED;
    }
    plat::adxt_SetTag(player, port);
    // Any track count above 0 makes an AIX port, with one zeroed fade entry per track; otherwise
    // the port is ADX and has no fade entries.
    if (tracks > 0) {
        p->m_ppAix = new plat::AdxtPlayer*(player);
        p->m_pTrackFades = new QeAdxPort::TrackFade[size_t(tracks)]();
    } else {
        p->m_ppAdx = new plat::AdxtPlayer*(player);
    }
    if (positional) {
        p->AddFlags(QE_PORT_POSITIONAL);
    } else {
        p->ClearFlags(QE_PORT_POSITIONAL);
    }
    p->m_sMaxLevel = g_qe.max_level;
    p->m_sMinLevel = g_qe.min_level;
    // A new port begins at its maximum level, that is, at volume 1.
    SetLevelRaw(p, p->m_sMaxLevel);
    if (reload > 0 && tracks <= 0) {
        plat::adxt_SetReloadSct(player, reload);
    }
    // This switch is the player's own loop flag, on by default. It is separate from the loop mode,
    // which is passed with each start.
    p->AddFlags(QE_PORT_LOOP_SWITCH);
    plat::adxt_SetLpFlg(player, 1);
    return 0;
}

// Cancels fades and applies the loop flag before a start.
plat::AdxtPlayer* BeforeStart(QeAdxPort* p, int loop) {
    CancelFades(p);
    // The mode is kept on the port because the memory and seamless starts take no loop argument
    // and reuse the last one given.
    if (loop != 0) {
        p->AddFlags(QE_PORT_LOOP_MODE);
    } else {
        p->ClearFlags(QE_PORT_LOOP_MODE);
    }
    // Fades and loop mode have already been changed by the time a missing player is noticed; the
    // caller has to test for null.
    plat::AdxtPlayer* adx = Player(p);
    if (adx == nullptr) {
        OxPrintWarning("[Qe] ADX & AIX handle is not create.\n");
    }
    return adx;
}

int LoopMode(QeAdxPort* p) {
    return (p->GetFlags() & QE_PORT_LOOP_MODE) != 0 ? 1 : 0;
}

// One port's per-frame step; 1 when the port is stopped or ended.
int StepPort(QeAdxPort* p) {
    plat::AdxtPlayer* adx = Player(p);
    if (adx != nullptr) {
        const int code = plat::adxt_GetErrCode(adx);
        if (code != 0) {
            p->AddFlags(QE_PORT_KIT_ERROR);
            // Codes -1 and -2 are kept as they are and any other becomes -999. The next step
            // without an error clears both flag and code.
            p->m_iError = code == -1 || code == -2 ? code : -999;
        } else {
            p->ClearFlags(QE_PORT_KIT_ERROR);
            p->m_iError = 0;
        }
    }
    if (p->GetFlags() & QE_PORT_FADING) {
        // Counted up first, so the fade moves in its very first step. From 1 to 0 over 4 steps the
        // volumes are 0.75, 0.5, 0.25 and 0. The length is at least 2 here, because
        // QeAdxPortAutoFade handles shorter ones itself.
        ++p->m_uFadeCounter;
        const float volume =
            p->m_fFadeStart + (p->m_fFadeTarget - p->m_fFadeStart) *
                                  float(double(p->m_uFadeCounter) / double(p->m_uFadeLength));
        ApplyVolume(p, volume);
        if (p->m_uFadeCounter >= p->m_uFadeLength) {
            // The stop comes after the target volume has been applied, so the sound ends at the
            // level asked for.
            if (p->GetFlags() & QE_PORT_FADE_STOPS) {
                plat::adxt_Stop(adx);
            }
            p->ClearFlags(QE_PORT_FADING | QE_PORT_FADE_STOPS);
            p->m_uFadeCounter = 0;
        }
    }
    if (p->GetFlags() & QE_PORT_TRACK_FADING) {
        bool active = false;
        for (int32_t t = 0; p->m_pTrackFades != nullptr && t < p->m_iTracks; ++t) {
            QeAdxPort::TrackFade& fade = p->m_pTrackFades[t];
            // A length of 0 marks a track with no fade. The port's flag stays set until a pass
            // finds no track with steps left.
            if (fade.length == 0) {
                continue;
            }
            ++fade.counter;
            const float volume =
                fade.start + (fade.target - fade.start) * float(double(fade.counter) / double(fade.length));
            plat::adxt_SetTrackVol(adx, t, Curve(p->m_sMaxLevel, p->m_sMinLevel, volume));
            if (fade.counter >= fade.length) {
                fade = QeAdxPort::TrackFade{0, 0, 0.0f, 0.0f};
            } else {
                active = true;
            }
        }
        if (!active) {
            p->ClearFlags(QE_PORT_TRACK_FADING);
        }
    }
    // QeAdxPortGetStatus answers this stored value, so a change in the player shows there only
    // after the next step.
    p->m_iStatus = adx != nullptr ? plat::adxt_GetStat(adx) : 0;
    return p->m_iStatus == 0 || p->m_iStatus == 5 ? 1 : 0;
}

void DeleteAllPorts() {
    // Taken by reference so that the array entry itself is nulled. The port count stays, and Port
    // then answers null for each number.
    for (QeAdxPort*& p : g_qe.ports) {
        delete p;
        p = nullptr;
    }
    g_qe.flags &= ~QE_SYSTEM_PORTS;
}

void FileSystemHook() {
    QeSePackage_SetupFileSystem();
}

// Runs when the ADX system finishes, so the ports and their players are gone by then even if
// QeSystemEnd comes later.
void TeardownHook() {
    DeleteAllPorts();
}

} // namespace

QeAdxPort::QeAdxPort() {}

// Releasing here means that deleting a port is enough to free its player and buffers.
QeAdxPort::~QeAdxPort() {
    ReleasePort(this);
}

// First of the two start steps. It may be called again, since it begins by deleting the old ports;
// on failure it undoes what it had set up and answers -1.
int QeSystemInitBegin(const QeSystemConfig* config) {
    if (config == nullptr) {
        return -1;
    }
    // Has to come before the state is reset, which would overwrite the only pointers to the ports.
    DeleteAllPorts();
    g_qe = QeSystemState();
    g_qe.master = 1.0f;
    g_qe.window = config->window;
    g_qe.package = QeSePackageManagerCreate();
    if (g_qe.package == nullptr) {
        return -1;
    }
    // Only remembered for now: the count in use stays 0 until QeSystemInitEnd, so no port number
    // is valid in between.
    g_qe.configured_ports = std::clamp<int32_t>(config->adx_port_count, 0, QE_MAX_PORTS);
    QeSoundOutputSetup(config->window);
    if (g_qe.package->Initialize(&config->se_package) == 0) {
        QeSePackageManagerDestroy();
        g_qe.package = nullptr;
        QeSoundOutputRelease();
        return -1;
    }
    // The hooks are registered only after everything above has succeeded, so a failed start leaves
    // none behind.
    OxAdxSetInitCallback(FileSystemHook);
    OxAdxSetFinishCallback(TeardownHook);
    g_qe.flags = QE_SYSTEM_BEGUN;
    return 0;
}

// Second start step: publishes the port count and creates the ports that do not exist yet. A port
// has no player until it is set up.
int QeSystemInitEnd() {
    g_qe.flags |= QE_SYSTEM_SE_PACKAGE;
    g_qe.port_count = g_qe.configured_ports;
    for (int32_t i = 0; i < g_qe.port_count; ++i) {
        if (g_qe.ports[i] == nullptr) {
            g_qe.ports[i] = new QeAdxPort();
        }
    }
    if (g_qe.port_count > 0) {
        g_qe.flags |= QE_SYSTEM_PORTS;
    }
    // Only a warning: more ports than open files may exist, but QeAdxPortStartFile refuses a start
    // once the limit is reached.
    if (OxAdxGetMaxFiles() < g_qe.port_count) {
        OxPrintWarning("[Qe] warning: ADX port number is over ADX max open file.");
    }
    g_qe.flags &= ~0x100u;
    g_qe.flags |= QE_SYSTEM_BEGUN;
    g_qe.max_level = 0;
    g_qe.min_level = -960;
    return 0;
}

int QeSystemExecute() {
    // The server runs first, so the steps below read status and errors from this frame.
    plat::adxt_ExecServer();
    if (g_qe.flags & QE_SYSTEM_PORTS) {
        for (int32_t i = 0; i < g_qe.port_count; ++i) {
            if (g_qe.ports[i] != nullptr) {
                StepPort(g_qe.ports[i]);
            }
        }
    }
    if (g_qe.flags & QE_SYSTEM_SE_PACKAGE) {
        QeSePackage_Execute();
    }
    return 0;
}

// The package flag is cleared first, so that QeSystemExecute leaves the package alone from here
// on.
int QeSystemEnd() {
    g_qe.flags &= ~QE_SYSTEM_SE_PACKAGE;
    QeSePackage_Finalize();
    QeSePackageManagerDestroy();
    g_qe.package = nullptr;
    // Ports still here (the ADX system did not end first) go now, before their voices' engine.
    DeleteAllPorts();
    QeSoundOutputRelease();
    OxAdxSetInitCallback(nullptr);
    OxAdxSetFinishCallback(nullptr);
    g_qe.flags = 0;
    g_qe.port_count = 0;
    g_qe.configured_ports = 0;
    return 0;
}

uint32_t QeSystemGetFlags() {
    return g_qe.flags;
}
void QeSystemSetFlags(uint32_t bits) {
    g_qe.flags |= bits;
}
void QeSystemClearFlags(uint32_t bits) {
    g_qe.flags &= ~bits;
}
int QeSystemTestFlags(uint32_t bits) {
    return (g_qe.flags & bits) != 0 ? 1 : 0;
}
int32_t QeSystemGetPortCount() {
    return g_qe.port_count;
}
QeAdxPort* QeSystemGetPort(int32_t port) {
    return Port(port);
}
int32_t QeSystemGetLastPan() {
    return g_qe.last_pan;
}
void QeSystemGetLast3DPos(int32_t* x, int32_t* y) {
    if (x != nullptr)
        *x = g_qe.last_x;
    if (y != nullptr)
        *y = g_qe.last_y;
}

// Without a valid port the default range of 0 to -960 is used, so the answer is still usable.
int32_t QeAdxPortVolumeToLevel(int32_t port, float volume) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? Curve(p->m_sMaxLevel, p->m_sMinLevel, volume) : Curve(0, -960, volume);
}

float QeAdxPortLevelToVolume(int32_t port, int32_t level) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? InverseCurve(p->m_sMaxLevel, p->m_sMinLevel, level) : InverseCurve(0, -960, level);
}

int32_t QeAdxPortSetup(int32_t port, int32_t channels, int32_t rate, int32_t streams, void* buffer,
                       int32_t reload_sectors, int32_t tracks) {
    return Setup(port, channels, rate, streams, buffer, reload_sectors, tracks, false);
}

// A positional port has one channel, and its flag is what QeAdxPortSet3DPos insists on.
int32_t QeAdxPortSetup3D(int32_t port, int32_t rate, int32_t streams, void* buffer, int32_t reload_sectors,
                         int32_t tracks) {
    return Setup(port, 1, rate, streams, buffer, reload_sectors, tracks, true);
}

int32_t QeAdxPortRelease(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return QE_PORT_BAD;
    }
    ReleasePort(p);
    return 0;
}

// Asks for an ADX player; a port set up with tracks holds an AIX one and answers 0.
int QeAdxPortIsCreated(int32_t port) {
    return Adx(Port(port)) != nullptr ? 1 : 0;
}

int32_t QeAdxPortFindFree() {
    for (int32_t i = 0; i < g_qe.port_count; ++i) {
        if (Port(i) != nullptr && Adx(Port(i)) == nullptr) {
            return i;
        }
    }
    return -1;
}

int32_t QeAdxPortGetWorkSize(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? p->m_iWorkSize : 0;
}

int QeAdxPortStartFile(int32_t port, const char* directory, const char* name, int loop, int32_t loop_a,
                       int32_t loop_b) {
    QeAdxPort* p = Port(port);
    if (p == nullptr || name == nullptr) {
        return 0;
    }
    // Streams of both kinds count towards the one limit, and the test comes before the port is
    // touched, so a refused start leaves its fades and loop mode alone.
    if (OxAdxSystemGetOpenAdxCount() + OxAdxSystemGetOpenAixCount() >= OxAdxGetMaxFiles()) {
        OxPrintWarning("[Qe] max open file over of ADX stream.\n");
        return 0;
    }
    if (OxFileServerGet() == nullptr) {
        OxPrintWarning("File server does not exist.");
        return 0;
    }
    plat::AdxtPlayer* adx = BeforeStart(p, loop);
    if (adx == nullptr) {
        return 0;
    }
    if (Aix(p) != nullptr) {
        // Negative loop values become 0, since they would turn into huge ones as unsigned numbers.
        plat::adxt_SetAixLoop(adx, uint32_t(std::max(loop_a, 0)), uint32_t(std::max(loop_b, 0)));
    }
    // The two parts are joined as they stand, so the directory has to bring its own separator.
    const std::string path = std::string(directory != nullptr ? directory : "") + name;
    delete[] p->m_pFileName;
    // The port keeps its own copy of the path, replaced at the next start by file and freed with
    // the port.
    p->m_pFileName = new char[path.size() + 1];
    std::memcpy(p->m_pFileName, path.c_str(), path.size() + 1);
    return plat::adxt_StartFname(adx, path.c_str(), LoopMode(p));
}

int QeAdxPortStartAfs(int32_t port, int32_t partition, int32_t file, int loop, int32_t loop_a,
                      int32_t loop_b) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0;
    }
    plat::AdxtPlayer* adx = BeforeStart(p, loop);
    // An AIX player found here is the one BeforeStart returned, so it is not null. The null case
    // is handled at the return.
    if (Aix(p) != nullptr) {
        plat::adxt_SetAixLoop(adx, uint32_t(std::max(loop_a, 0)), uint32_t(std::max(loop_b, 0)));
    }
    return adx != nullptr ? plat::adxt_StartAfs(adx, partition, file, LoopMode(p)) : 0;
}

// Needs an ADX port. Looping follows the mode left by the last start by file or archive number.
int QeAdxPortStartMem(int32_t port, const void* data, int32_t size) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0;
    }
    CancelFades(p);
    plat::AdxtPlayer* adx = Adx(p);
    if (adx == nullptr) {
        OxPrintWarning("[Qe] ADX handle is not create.\n");
        return 0;
    }
    return plat::adxt_StartMem(adx, data, size, LoopMode(p));
}

int QeAdxPortStartMemIdx(int32_t port, const void* archive, int32_t size, int32_t index) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0;
    }
    CancelFades(p);
    plat::AdxtPlayer* adx = Adx(p);
    if (adx == nullptr) {
        OxPrintWarning("[Qe] ADX handle is not create.\n");
        return 0;
    }
    return plat::adxt_StartMemIdx(adx, archive, size, index, LoopMode(p));
}

int32_t QeAdxPortGetStatus(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? p->m_iStatus : 0;
}

void QeAdxPortStop(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return;
    }
    // Cancelling the fades afterwards also drops a pending stop, which could otherwise end a later
    // sound.
    plat::adxt_Stop(Player(p));
    CancelFades(p);
}

// A port number that is not valid gives -999, the same code as any player error other than -1 and
// -2.
int32_t QeAdxPortGetError(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? p->m_iError : -999;
}

// A negative track means the whole port. The matching fade is ended first, because the next step
// would otherwise write over the new volume.
void QeAdxPortSetVolume(int32_t port, float volume, int32_t track) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return;
    }
    if (track < 0) {
        p->ClearFlags(QE_PORT_FADING | QE_PORT_FADE_STOPS);
        p->m_uFadeCounter = 0;
        ApplyVolume(p, volume);
        return;
    }
    if (track >= p->m_iTracks || Aix(p) == nullptr) {
        return;
    }
    // Track 0 ends the fades of all tracks, while another track ends only its own. The volume is
    // set for the named track alone.
    if (track == 0) {
        for (int32_t t = 0; t < p->m_iTracks; ++t) {
            p->m_pTrackFades[t] = QeAdxPort::TrackFade{0, 0, 0.0f, 0.0f};
        }
        p->ClearFlags(QE_PORT_TRACK_FADING);
    } else {
        p->m_pTrackFades[track] = QeAdxPort::TrackFade{0, 0, 0.0f, 0.0f};
    }
    plat::adxt_SetTrackVol(Aix(p), track, Curve(p->m_sMaxLevel, p->m_sMinLevel, volume));
}

// A track that is negative, too high or on an ADX port gives the volume of the whole port.
float QeAdxPortGetVolume(int32_t port, int32_t track) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0.0f;
    }
    if (track >= 0 && track < p->m_iTracks && Aix(p) != nullptr) {
        return InverseCurve(p->m_sMaxLevel, p->m_sMinLevel, plat::adxt_GetTrackVol(Aix(p), track));
    }
    return CurrentVolume(p);
}

// Bypasses the volume curve and leaves fades running, so an active port fade replaces this level
// at its next step. A track number of 0 or more does nothing.
void QeAdxPortSetLevel(int32_t port, int32_t level, int32_t track) {
    QeAdxPort* p = Port(port);
    if (p != nullptr && track < 0) {
        SetLevelRaw(p, level);
    }
}

int32_t QeAdxPortGetLevel(int32_t port, int32_t) {
    QeAdxPort* p = Port(port);
    return Player(p) != nullptr ? plat::adxt_GetOutVol(Player(p)) : 0;
}

void QeAdxPortSetPan(int32_t port, float pan) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return;
    }
    // Cut towards zero: 0.5 gives 7 and -0.5 gives -7.
    const int32_t scaled = int32_t(std::clamp(pan, -1.0f, 1.0f) * 15.0f);
    g_qe.last_pan = scaled;
    // With two channels both go to their default pan and the request is only remembered as the
    // last pan.
    if (p->m_iChannels == 2) {
        plat::adxt_SetOutPan(Player(p), 0, plat::kAdxtPanDefault);
        plat::adxt_SetOutPan(Player(p), 1, plat::kAdxtPanDefault);
    } else {
        plat::adxt_SetOutPan(Player(p), 0, scaled);
    }
}

// Takes the player's own scale without clamping, and does not change the remembered last pan.
void QeAdxPortSetPanLevel(int32_t port, int32_t level) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return;
    }
    if (p->m_iChannels == 2) {
        plat::adxt_SetOutPan(Player(p), 0, plat::kAdxtPanDefault);
        plat::adxt_SetOutPan(Player(p), 1, plat::kAdxtPanDefault);
    } else {
        plat::adxt_SetOutPan(Player(p), 0, level);
    }
}

// Answers on a scale of 0 to 1, not the -1 to 1 that QeAdxPortSetPan takes: -15 gives 0, 0 gives
// 0.5 and 15 gives 1. Two channels count as centred.
float QeAdxPortGetPan(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0.0f;
    }
    const int32_t pan = p->m_iChannels == 2 ? 0 : plat::adxt_GetOutPan(Player(p), 0);
    return float(pan + 15) / 30.0f;
}

// Only x is heard, as pan; y is merely remembered. For x = 0.5 the stored position is 63 and the
// pan 7.
void QeAdxPortSet3DPos(int32_t port, float x, float y) {
    QeAdxPort* p = Port(port);
    if (p == nullptr || Player(p) == nullptr || (p->GetFlags() & QE_PORT_POSITIONAL) == 0) {
        OxPrintWarning("[Qe] ADX handle is not create, or not 3D handle.\n");
        return;
    }
    g_qe.last_x = int32_t(std::clamp(x, -1.0f, 1.0f) * 127.0f);
    g_qe.last_y = int32_t(std::clamp(y, -1.0f, 1.0f) * 127.0f);
    plat::adxt_SetOutPan(Player(p), 0, int32_t(std::clamp(x, -1.0f, 1.0f) * 15.0f));
}

// The port keeps its own mark for QeAdxPortIsPaused to read; a stop or a new start does not change
// it.
void QeAdxPortPause(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        p->m_iPaused = 1;
        plat::adxt_Pause(Player(p), 1);
    }
}

void QeAdxPortResume(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        p->m_iPaused = 0;
        plat::adxt_Pause(Player(p), 0);
    }
}

int QeAdxPortIsPaused(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? p->m_iPaused : 0;
}

// Starts a fade that the per-frame step carries out. A negative track fades the whole port, and
// only such a fade can end in a stop. The answer is 0, or the port number itself when that is not
// valid.
int32_t QeAdxPortAutoFade(int32_t port, int32_t frames, float target, int stop, int32_t track) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return port;
    }
    const uint32_t length = uint32_t(frames);
    if (length <= 1) {
        // A fade this short lands at once; with stop the port stops as a longer fade would.
        QeAdxPortSetVolume(port, target, track);
        if (stop != 0 && track < 0) {
            QeAdxPortStop(port);
        }
        return 0;
    }
    if (track < 0) {
        if (stop != 0) {
            p->AddFlags(QE_PORT_FADE_STOPS);
        } else {
            // Cleared explicitly, or a fade replacing an earlier one would inherit its stop.
            p->ClearFlags(QE_PORT_FADE_STOPS);
        }
        p->m_uFadeLength = length;
        p->m_uFadeCounter = 0;
        // Starting from the present volume lets a new fade take over from a running one without a
        // jump.
        p->m_fFadeStart = CurrentVolume(p);
        p->m_fFadeTarget = target;
        p->AddFlags(QE_PORT_FADING);
    } else if (track < p->m_iTracks && p->m_pTrackFades != nullptr) {
        p->m_pTrackFades[track] = QeAdxPort::TrackFade{length, 0, CurrentVolume(p), target};
        p->AddFlags(QE_PORT_TRACK_FADING);
    }
    if (p->m_fFadeTarget > p->m_fFadeStart) {
        p->AddFlags(QE_PORT_FADE_RISES);
    } else {
        p->ClearFlags(QE_PORT_FADE_RISES);
    }
    return 0;
}

// The volume stays at the point the fade had reached.
void QeAdxPortCancelFade(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        CancelFades(p);
    }
}

int QeAdxPortIsFading(int32_t port, int32_t track) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0;
    }
    if (track < 0) {
        return (p->GetFlags() & QE_PORT_FADING) != 0 ? 1 : 0;
    }
    return track < p->m_iTracks && p->m_pTrackFades != nullptr && p->m_pTrackFades[track].length != 0 ? 1 : 0;
}

int QeAdxPortIsFadingToStop(int32_t port) {
    QeAdxPort* p = Port(port);
    // Both bits must be set, so an ordinary fade answers 0.
    return p != nullptr && (p->GetFlags() & (QE_PORT_FADING | QE_PORT_FADE_STOPS)) ==
                               (QE_PORT_FADING | QE_PORT_FADE_STOPS)
               ? 1
               : 0;
}

// Changes the loop flag on the player; the loop mode passed with a start is kept separately and is
// not altered.
void QeAdxPortSetLoop(int32_t port, int on) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return;
    }
    if (on != 0) {
        p->AddFlags(QE_PORT_LOOP_SWITCH);
    } else {
        p->ClearFlags(QE_PORT_LOOP_SWITCH);
    }
    plat::adxt_SetLpFlg(Player(p), on);
}

int QeAdxPortIsLoop(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr && (p->GetFlags() & QE_PORT_LOOP_SWITCH) != 0 ? 1 : 0;
}

int32_t QeAdxPortGetLoopCount(int32_t port) {
    return plat::adxt_GetLpCnt(Player(Port(port)));
}

int64_t QeAdxPortGetTime(int32_t port) {
    return plat::adxt_GetTime(Player(Port(port)));
}

int32_t QeAdxPortGetSampleCount(int32_t port) {
    QeAdxPort* p = Port(port);
    // Uses the stored status, so directly after a start the answer stays 0 until the port has been
    // stepped.
    if (p == nullptr || p->m_iStatus == 0 || p->m_iStatus == 2) {
        return 0;
    }
    return plat::adxt_GetNumSmpl(Player(p));
}

int QeAdxPortAttachAhx(int32_t port) {
    QeAdxPort* p = Port(port);
    if (Adx(p) == nullptr) {
        OxPrintWarning("[Qe] ADX handle is not create.\n");
        return 0;
    }
    // A second call keeps the buffer already there and answers 1. It is freed by
    // QeAdxPortDetachAhx or when the port is released.
    if (p->m_pAhxWork == nullptr) {
        p->m_pAhxWork = OxHeapAlloc(8192);
        p->m_iAhxWorkSize = p->m_pAhxWork != nullptr ? 8192 : 0;
    }
    return p->m_pAhxWork != nullptr ? 1 : 0;
}

// Answers 1 for any valid port, even with nothing attached.
int QeAdxPortDetachAhx(int32_t port) {
    QeAdxPort* p = Port(port);
    if (p == nullptr) {
        return 0;
    }
    if (p->m_pAhxWork != nullptr) {
        OxHeapFree(p->m_pAhxWork);
    }
    p->m_pAhxWork = nullptr;
    p->m_iAhxWorkSize = 0;
    return 1;
}

// Only the limits change; the player's level stays until a volume is next applied, but it now
// reads back differently. Level -240 is volume 0.5 with a minimum of -960 and about 0.29 with
// -480.
void QeAdxPortSetLevelRange(int32_t port, int16_t maximum, int16_t minimum) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        p->m_sMaxLevel = int16_t(std::clamp<int32_t>(maximum, -960, 0));
        p->m_sMinLevel = int16_t(std::clamp<int32_t>(minimum, -960, 0));
    }
}

void QeAdxPortSetMaxLevel(int32_t port, int16_t maximum) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        // Passes through the range setter so that the same clamping applies.
        QeAdxPortSetLevelRange(port, maximum, p->m_sMinLevel);
    }
}

void QeAdxPortSetMinLevel(int32_t port, int16_t minimum) {
    QeAdxPort* p = Port(port);
    if (p != nullptr) {
        QeAdxPortSetLevelRange(port, p->m_sMaxLevel, minimum);
    }
}

// Joins directory and name as QeAdxPortStartFile does, and needs an ADX port.
int QeAdxPortEntryFile(int32_t port, const char* directory, const char* name) {
    plat::AdxtPlayer* adx = Adx(Port(port));
    if (adx == nullptr || name == nullptr) {
        return 0;
    }
    const std::string path = std::string(directory != nullptr ? directory : "") + name;
    return plat::adxt_EntryFname(adx, path.c_str());
}

int QeAdxPortEntryAfs(int32_t port, int32_t partition, int32_t file) {
    return plat::adxt_EntryAfs(Adx(Port(port)), partition, file);
}

int QeAdxPortStartSeamless(int32_t port) {
    QeAdxPort* p = Port(port);
    if (Adx(p) == nullptr) {
        return 0;
    }
    CancelFades(p);
    // Takes no loop argument, so the mode of the last start by file or archive number applies.
    return plat::adxt_StartSeamless(Adx(p), LoopMode(p));
}

int QeAdxPortResetEntry(int32_t port) {
    QeAdxPort* p = Port(port);
    if (Adx(p) == nullptr) {
        return 0;
    }
    // Asks the player directly, because the stored status may be a frame old. Entries are reset
    // only once the player has stopped or reached the end.
    const int status = plat::adxt_GetStat(Adx(p));
    if (status != plat::kAdxtStatStop && status != plat::kAdxtStatPlayEnd) {
        return 0;
    }
    plat::adxt_ResetEntry(Adx(p));
    return 1;
}

uint32_t QeAdxPortGetFlags(int32_t port) {
    QeAdxPort* p = Port(port);
    return p != nullptr ? p->GetFlags() : 0;
}
