/*
 * Brings the sound system and its manager up for a test and takes them down in the opposite order,
 * the manager first. Between the two, tests start or stop a port and read back from the stream
 * kit's start log what was asked of it.
 */
#include "sound_support.h"

#include "platform/adx_codec.h"
#include "platform/stream_kit.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"

#include <cstdlib>

void SoundTest_Init() {
    if (QeSystemGetPortCount() == 0) {
        setenv("VELOTREK_AUDIO", "none", 1);
        QeSystemConfig config{};
        config.adx_port_count = 5;
        config.se_package.max_cue_sheets = 16;
        config.se_package.max_se_objects = 16;
        config.se_package.kit_memory_size = 256;
        config.se_package.use_system_allocator = 1;
        QeSystemInitBegin(&config);
        QeSystemInitEnd();
        unsetenv("VELOTREK_AUDIO");
    }
    SoundMgr_Init();
    QeSePackage_SetLogging(true);
    QeSePackage_ClearReceived();
    plat::adxt_ClearStartLog();
}

void SoundTest_Exit() {
    SoundMgr_Exit();
    QeSystemEnd();
}

std::vector<int32_t> SoundTest_StreamStarts(int32_t port) {
    std::vector<int32_t> out;
    for (const plat::AdxtStart& start : plat::adxt_StartLog()) {
        if (start.tag == port && start.partition >= 0) {
            // The shift binds tighter than the or, so partition 2 and file 5 give 0x20005; starts
            // with a negative partition have no such id and are left out.
            out.push_back(start.partition << 16 | start.file);
        }
    }
    return out;
}

void SoundTest_ClearFilters() {
    // Takes the first entry afresh each round, because clearing a filter changes the container.
    while (g_pSoundMgr != nullptr && !g_pSoundMgr->m_Filters.empty()) {
        SoundMgr_ClearSoundFilter(g_pSoundMgr->m_Filters.begin()->first);
    }
}

void SoundTest_ClearStreamStarts() {
    plat::adxt_ClearStartLog();
}

void SoundTest_HoldPlaying(int32_t port, bool playing) {
    if (!playing) {
        QeAdxPortStop(port);
        QeSystemExecute();
        return;
    }
    // Static, so the data is encoded once and outlives the call that hands its pointer to the
    // port.
    static const std::vector<uint8_t> tone = [] {
        std::vector<int16_t> pcm(4800 * 2, 1000);
        return plat::adx_Encode(pcm.data(), 4800, 2, 48000, 0, 4800);
    }();
    QeAdxPortStartMem(port, tone.data(), int32_t(tone.size()));
    QeSystemExecute();
}

namespace {

// The package manager's request log is on for every game test.
const bool kLogging = (QeSePackage_SetLogging(true), true);

} // namespace
