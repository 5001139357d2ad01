/*
 * Plays music, jingles, voices and sound effects through one manager object, g_pSoundMgr. Streams
 * run on five ports: music alternates between 0 and 1 so that two pieces can cross-fade, jingles
 * use 2 and voices 3. Effects go through PlayOnHandle, which checks the filter, picks a handle,
 * works out the level and sends a request for a cue in a loaded bank. Master, factor and entire
 * volumes are only requested by the setters; SoundMgr_Update, run regularly, copies them to the
 * applied values and sends them to the ports. SoundMgr_Init must come first, and the script
 * functions at the end do nothing while a stage script check is enabled.
 */
#include "sound/sound_mgr.h"

#include "app/data_mgr.h"
#include "app/mode_ctrl.h"
#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "script/check_stage_script.h"
#include "sound/qe_system.h"
#include "sound/se_bank.h"
#include "sound/sound_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

CSoundMgr* g_pSoundMgr = nullptr;

namespace {

constexpr int kPorts = 5;
constexpr int kFrameWaitLimit = 100000; // frame services run while an archive loads, at most

// The high half of an SE id is the bank slot and the low half the cue: 0x50002 is cue 2 of slot 5.
constexpr int32_t kDefaultFilters[] = {0x50000, 0x50002, 0xC0003, 0xF0001};

// A NaN kept as a requested volume would differ from its applied copy at every SoundMgr_Update,
// and the ports would be set again each time.
float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

bool IsHandle(int32_t handle) {
    return handle >= 0 && handle < 16;
}

bool IsCreditSE(int id) {
    return id == 0x70000 || id == 0x70001 || id == 0x70002;
}

// The row is the group and the column the attract volume setting. For port 2 at level 2 the result
// is 0.8; level 0 silences every group. In the game and the staff roll the setting does not count.
float AttractFactor(int group) {
    if (ModeCtrl_IsGameOrStaffRoll()) {
        return 1.0f;
    }
    static const float kTables[4][5] = {
        {0.0f, 0.6f, 0.7f, 0.8f, 1.0f},   // ports 0 and 1
        {0.0f, 0.7f, 0.8f, 0.9f, 1.0f},   // ports 2 and 3
        {0.0f, 0.6f, 0.7f, 0.8f, 1.0f},   // port 4
        {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, // SEs
    };
    // The clamp keeps a stored setting outside 0 to 4 from reading past the table.
    const int32_t level = std::clamp<int32_t>(BackupMgr_GetAttractVolume(), 0, 4);
    return kTables[group][level];
}

// Gives groups 0 to 2 only; group 3, the sound effects, is passed by PlayOnHandle itself.
int PortGroup(int32_t port) {
    return port < 2 ? 0 : (port < 4 ? 1 : 2);
}

float PortAttract(int32_t port) {
    return AttractFactor(PortGroup(port));
}

// Counts in mode 9 only. Jingles and port 4 share the voice factor, as their groups are neither 0
// nor 3.
float GameFactor(int group) {
    if (g_CModeCtrl == nullptr || ModeCtrl_GetMode() != 9) {
        return 1.0f;
    }
    if (group == 0) {
        return BackupMgr_GetGameVolumeFactor();
    }
    return group == 3 ? BackupMgr_GetGameVolumeFactorSe() : BackupMgr_GetGameVolumeFactorVoice();
}

// Reads the applied value, so a new request has no effect here until SoundMgr_Update has copied
// it.
float Master(const CSoundMgr* m, int32_t port) {
    return port < 2 ? m->m_fBgmMasterApplied : m->m_fJingleMasterApplied;
}
float Factor(const CSoundMgr* m, int32_t port) {
    return port < 2 ? m->m_fBgmFactorApplied : m->m_fJingleFactorApplied;
}

// The level a stream starts with. It has the game factor but not the entire volume, while
// UpdateVolume has the entire volume but not the game factor, so the two are not interchangeable.
float StartVolume(const CSoundMgr* m, int32_t port) {
    return PortAttract(port) * Master(m, port) * Factor(m, port) * GameFactor(PortGroup(port));
}

// With attract 1, entire 1.8, master 0.5 and factor 1 the port is set to 0.9.
float UpdateVolume(const CSoundMgr* m, int32_t port) {
    return PortAttract(port) * m->m_fEntireApplied * Master(m, port) * Factor(m, port);
}

// Uses the music's master and factor whatever the port, so it suits ports 0 and 1 only.
float FadeInTarget(const CSoundMgr* m, int32_t port) {
    return PortAttract(port) * m->m_fBgmMasterApplied * m->m_fBgmFactorApplied * GameFactor(PortGroup(port));
}

// Callers test for a value above 0, so a port without an entry and one reset to -1 both mean that
// no fade-out is stored. The lookup adds no entry.
float StoredFade(CSoundMgr* m, int32_t port) {
    auto it = m->m_StoredFade.find(port);
    return it != m->m_StoredFade.end() ? it->second : -1.0f;
}

// Frames as the ports count them: truncated toward zero, within the 32-bit range (not finite: 0).
int32_t Frames(float frames) {
    if (!std::isfinite(frames)) {
        return 0;
    }
    // Converting a float outside the int32_t range is undefined, hence the clamp. It is done in
    // double because a float cannot hold 2147483647 exactly.
    return int32_t(std::clamp(double(frames), -2147483648.0, 2147483647.0));
}

// Banks 8 to 22 have slots 1 to 15 of their own, so bank 10 goes to slot 3. Every other bank
// shares slot 0, and the record's dataBank tells which one is there.
int SeBankSlot(int bank) {
    return bank >= 8 && bank <= 22 ? bank - 7 : 0;
}

void FadeInPort(CSoundMgr* m, int32_t port, float fade_in) {
    // SoundMgr_StartStream has just set the full start volume, so the port goes to 0 before the
    // fade begins.
    QeAdxPortSetVolume(port, 0.0f);
    QeAdxPortAutoFade(port, Frames(fade_in), FadeInTarget(m, port), 0);
}

void DeleteArchives(CSoundMgr* m) {
    for (OxAfsManager*& loader : m->m_pArchives) {
        delete loader;
        loader = nullptr;
    }
}

void UnloadSlot(CSoundMgr* m, int slot) {
    SeBankRecord& record = m->m_SeBanks[slot];
    if (record.cueSheetId == 0 && record.data == nullptr) {
        return;
    }
    // The cue sheet was registered from a block found in this data, so it is released before the
    // memory is freed. The record is then reset, which makes a second call return early.
    if (record.cueSheetId != 0) {
        QeSePackage_ReleaseCueSheet(record.cueSheetId);
    }
    QeSePackage_Free(record.data);
    record = SeBankRecord();
}

// Takes ownership of the filter and deletes the one it replaces. A null filter only removes the
// old one.
void InstallFilter(CSoundMgr* m, int id, SoundFilter* filter) {
    auto it = m->m_Filters.find(id);
    if (it != m->m_Filters.end()) {
        delete it->second;
        m->m_Filters.erase(it);
    }
    if (filter != nullptr) {
        m->m_Filters[id] = filter;
    }
}

void InstallDefaultFilters(CSoundMgr* m) {
    for (int32_t id : kDefaultFilters) {
        // With 2 frames, a start at frame 100 blocks frame 101 and lets frame 102 through.
        InstallFilter(m, id, new SoundFilter_AtMostOnePerNFrame(2));
    }
}

// The common path of all effects. A handle of -1 asks for an automatic one. Bad ids, bad handles
// and filtered sounds are dropped without a message.
void PlayOnHandle(int32_t handle, int id, int32_t parameter, float volume) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr || id == -1) {
        return;
    }
    // Also the index into the bank tables, so anything outside 0 to 15 is turned away here.
    const int32_t slot = id >> 16;
    if (slot < 0 || slot > 15 || (handle != -1 && !IsHandle(handle))) {
        return;
    }
    // The filter is asked before a handle is chosen, so a refused sound does not move the
    // automatic handle on.
    auto filter = m->m_Filters.find(id);
    if (filter != m->m_Filters.end()) {
        if (!filter->second->MayPlay()) {
            return;
        }
        filter->second->NotePlay();
    }
    if (handle == -1) {
        handle = m->m_iAutoHandle;
        // Automatic handles go round 13, 14, 15 and back to 13, clear of the 1 to 10 that
        // SoundMgr_AllocSEHandle gives out. The fourth such sound reuses the handle of the first.
        m->m_iAutoHandle = handle + 1 >= 16 ? 13 : handle + 1;
    }
    // The entire volume is worked in at the start; SoundMgr_Update sends later changes to the
    // ports only, not to effects already sounding.
    float level = m->m_fSeBankVolume[slot] * Finite(volume) * m->m_fEntireApplied;
    // Credit sounds skip the attract and game settings, so they are heard even at attract level 0.
    if (!IsCreditSE(id)) {
        level *= AttractFactor(3) * GameFactor(3);
    }
    SoundRequest request;
    request.handle = handle;
    request.cueSheetId = m->m_SeBanks[slot].cueSheetId;
    request.cueIndex = id & 0xFFFF;
    request.volume = level;
    request.parameter = parameter;
    // Remembered for reserved handles only, because SoundMgr_IsSEHandlePlaying looks the status up
    // from this request.
    if (m->m_iHandleReserved[handle] != 0) {
        m->m_LastRequest[handle] = request;
    }
    QeSePackage_Play(request);
}

// Overwrites archive pointers and bank records without freeing them, so on a manager that has been
// used SoundMgr_Init releases both first.
void SetUp(CSoundMgr* m) {
    for (OxAfsManager*& loader : m->m_pArchives) {
        loader = nullptr;
    }
    for (int32_t port = 0; port < kPorts; ++port) {
        QeAdxPortSetup(port, 2, 48000, OxAdxGetMaxFiles(), nullptr, 0, 0);
    }
    // Requested 1 against applied 0 makes the first SoundMgr_Update see a change and set every
    // port. A stream started before that has a start volume of 0.
    m->m_fBgmMasterRequested = m->m_fJingleMasterRequested = 1.0f;
    m->m_fBgmFactorRequested = m->m_fJingleFactorRequested = 1.0f;
    m->m_fBgmMasterApplied = m->m_fJingleMasterApplied = 0.0f;
    m->m_fBgmFactorApplied = m->m_fJingleFactorApplied = 0.0f;
    for (int i = 0; i < 16; ++i) {
        m->m_iHandleReserved[i] = 0;
        m->m_SeBanks[i] = SeBankRecord();
        // Slot 7, which bank 14 loads into, has the lower default. SoundMgr_StopAll and
        // SoundMgr_ResetSEBankVolumes return to these values.
        m->m_fSeBankDefault[i] = i == 7 ? 0.69f : 1.0f;
        m->m_fSeBankVolume[i] = m->m_fSeBankDefault[i];
    }
    m->m_iCurrentBGMPort = 0;
    m->m_iCurrentBGMId = -1;
    m->m_bInitialized = 1;
    m->m_StoredFade.clear();
    // On a repeated set-up only the default ids get new filters; those added for other ids stay.
    InstallDefaultFilters(m);
    m->m_iAutoHandle = 13;
    m->m_fEntireApplied = m->m_fEntireRequested = 1.8f;
    m->m_iBGMMode = 0;
}

// Blocks until the archive is loaded but keeps the frame services running. After the limit the
// loader is returned even if it is not done. The caller owns it.
OxAfsManager* LoadArchive(const char* name, int32_t partition, int32_t files) {
    OxAfsPartition description{partition, files, nullptr};
    OxAfsManager* loader = new OxAfsManager("afs+", name, &description);
    loader->StartLoad();
    for (int i = 0; i < kFrameWaitLimit && !loader->IsDone(); ++i) {
        FrameServices();
    }
    return loader;
}

} // namespace

CSoundMgr::CSoundMgr() {}

// Frees the filters only. Archives and banks must have been released before, as SoundMgr_Exit
// does.
CSoundMgr::~CSoundMgr() {
    for (auto& entry : m_Filters) {
        delete entry.second;
    }
}

void SoundMgr_Init() {
    if (g_pSoundMgr == nullptr) {
        g_pSoundMgr = new CSoundMgr();
    } else {
        // A repeated set-up releases what the earlier one loaded rather than dropping it.
        DeleteArchives(g_pSoundMgr);
        for (int slot = 0; slot < 16; ++slot) {
            UnloadSlot(g_pSoundMgr, slot);
        }
    }
    SetUp(g_pSoundMgr);
}

void SoundMgr_Exit() {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    // The ports are released before the archives are deleted, so that no port is left streaming
    // from one that is gone.
    for (int32_t port = 0; port < kPorts; ++port) {
        QeAdxPortRelease(port);
    }
    DeleteArchives(m);
    for (int slot = 0; slot < 16; ++slot) {
        UnloadSlot(m, slot);
    }
    std::fill(std::begin(m->m_iHandleReserved), std::end(m->m_iHandleReserved), 0);
    delete m;
    g_pSoundMgr = nullptr;
}

void SoundMgr_LoadArchives() {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    static const char* const kVoices[6] = {"voice_en.afs", "voice_fr.afs", "voice_it.afs",
                                           "voice_es.afs", "voice_en.afs", "voice_en.afs"};
    // Frees the archives of an earlier call, whose pointers are overwritten below.
    DeleteArchives(m);
    m->m_pArchives[0] = LoadArchive("bgm.afs", 0, 5);
    m->m_pArchives[1] = LoadArchive("bgm.afs", 1, 5);
    // Chooses the voice file: 2 gives the Italian one, while 4 and 5 fall back to the English one.
    // The clamp keeps the index inside the table.
    const int32_t language = std::clamp<int32_t>(BackupMgr_GetLanguage(), 0, 5);
    m->m_pArchives[2] = LoadArchive(kVoices[language], 3, 13);
}

// Compares requested with applied values and touches the ports only on a difference, so several
// setter calls between two updates cost one change.
void SoundMgr_Update() {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr || m->m_bInitialized == 0) {
        return;
    }
    if (m->m_fBgmMasterRequested != m->m_fBgmMasterApplied ||
        m->m_fBgmFactorRequested != m->m_fBgmFactorApplied) {
        m->m_fBgmMasterApplied = m->m_fBgmMasterRequested;
        m->m_fBgmFactorApplied = m->m_fBgmFactorRequested;
        QeAdxPortSetVolume(0, UpdateVolume(m, 0));
        QeAdxPortSetVolume(1, UpdateVolume(m, 1));
    }
    // Ports 3 and 4 follow the jingle settings as well.
    if (m->m_fJingleMasterRequested != m->m_fJingleMasterApplied ||
        m->m_fJingleFactorRequested != m->m_fJingleFactorApplied) {
        m->m_fJingleMasterApplied = m->m_fJingleMasterRequested;
        m->m_fJingleFactorApplied = m->m_fJingleFactorRequested;
        for (int32_t port = 2; port < kPorts; ++port) {
            QeAdxPortSetVolume(port, UpdateVolume(m, port));
        }
    }
    // Comes last, so when a master changes in the same update the ports end with a volume made
    // from all the new values.
    if (m->m_fEntireRequested != m->m_fEntireApplied) {
        m->m_fEntireApplied = m->m_fEntireRequested;
        for (int32_t port = 0; port < kPorts; ++port) {
            QeAdxPortSetVolume(port, UpdateVolume(m, port));
        }
    }
}

// With 0 the music ports and the current music id are left alone, and only ports 2 to 4 stop.
// Effects are stopped in both cases.
void SoundMgr_StopAll(int all) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    if (all != 0) {
        m->m_iCurrentBGMId = -1;
    }
    for (int32_t port = all != 0 ? 0 : 2; port < kPorts; ++port) {
        QeAdxPortStop(port);
        const float volume =
            g_CModeCtrl != nullptr ? PortAttract(port) * Master(m, port) * Factor(m, port) : 0.0f;
        // Puts the volume back after the stop, so a port that had been faded down is not left
        // silent. Without a mode controller it goes to 0.
        QeAdxPortSetVolume(port, volume);
    }
    for (int32_t handle = 1; handle < 16; ++handle) {
        // Handle 0, the credit sound, and handle 11 are left playing.
        if (handle != 11) {
            SoundMgr_StopSEHandle(handle);
        }
    }
    // Whoever still keeps a handle now finds it unreserved, and SoundMgr_IsSEHandlePlaying answers
    // 0 for it.
    std::fill(std::begin(m->m_iHandleReserved), std::end(m->m_iHandleReserved), 0);
    std::copy(std::begin(m->m_fSeBankDefault), std::end(m->m_fSeBankDefault), m->m_fSeBankVolume);
}

// Returns 1 only when the bank is registered and its slot filled in; each failure returns 0.
int SoundMgr_LoadSEBank(int bank) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return 0;
    }
    const char* name = DataMgr_GetBankName(bank);
    if (name == nullptr) {
        return 0;
    }
    const int slot = SeBankSlot(bank);
    SeBankRecord& record = m->m_SeBanks[slot];
    if (record.cueSheetId != 0 || record.data != nullptr) {
        // Two different banks may want one slot, as 3 and 5 both want slot 0. The one already
        // there wins until it is unloaded. The same bank is dropped and read again, so if that
        // read fails the slot stays empty.
        if (record.dataBank != bank) {
            OxPrintWarning("[Qe] SE bank %s: its slot %d holds bank %d", name, slot, int(record.dataBank));
            return 0;
        }
        UnloadSlot(m, slot);
    }
    const std::string file_name = std::string(name) + ".bnk";
    OxFile file("data+", file_name.c_str());
    if (file.GetFile() == nullptr || file.Open() == 0 || file.IsError()) {
        OxPrintWarning("[Qe] SE bank %s: cannot open the file", file_name.c_str());
        return 0;
    }
    const int32_t size = file.GetByteSize();
    if (size <= 0) {
        OxPrintWarning("[Qe] SE bank %s: empty file", file_name.c_str());
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(QeSePackage_Alloc(size_t(size)));
    if (data == nullptr) {
        OxPrintWarning("[Qe] SE bank %s: no memory for %d bytes", file_name.c_str(), int(size));
        return 0;
    }
    // For failures after the allocation: frees the data and leaves the record untouched, so the
    // slot still counts as empty.
    auto fail = [&](const char* why) {
        OxPrintWarning("[Qe] SE bank %s: %s", file_name.c_str(), why);
        QeSePackage_Free(data);
        return 0;
    };
    if (file.Read(data, 0, uint32_t(size)) == 0 || file.IsError()) {
        return fail("read error");
    }
    const uint8_t* block = nullptr;
    size_t block_size = 0;
    std::string why;
    if (!SeBankFindBlock(data, size_t(size), &block, &block_size, &why)) {
        return fail(why.c_str());
    }
    const int32_t id = QeSePackage_RegisterCueSheet(block, block_size);
    if (id == 0) {
        return fail("the cue sheet was refused");
    }
    // Written only once everything has worked. The slot owns the data from here, and it must
    // outlive the cue sheet.
    record.cueSheetId = id;
    record.data = data;
    record.size = size;
    record.dataBank = bank;
    return 1;
}

int SoundMgr_UnloadSEBank(int bank) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return 0;
    }
    const int slot = SeBankSlot(bank);
    // Several banks share slot 0, so the bank number is compared to avoid unloading a different
    // one.
    if (m->m_SeBanks[slot].dataBank == bank) {
        UnloadSlot(m, slot);
    }
    return 0;
}

// The volume is set before the start, so the stream does not begin at the level of the last one.
// An id of -1 starts nothing and leaves the running stream alone.
void SoundMgr_StartStream(int32_t port, int id) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr || id == -1) {
        return;
    }
    if (port >= 0 && port < kPorts) {
        QeAdxPortSetVolume(port, StartVolume(m, port));
    }
    QeAdxPortStartAfs(port, id >> 16, id & 0xFFFF, 0, 0, 0);
}

// Starts the new music on the other port while the old one fades over the fade_out it was given at
// its own start. If A was started with a fade_out of 30 and B follows with a fade_in of 60, A
// falls for 30 frames while B rises for 60.
void SoundMgr_PlayBGM(int id, float fade_in, float fade_out) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    const int32_t p = m->m_iCurrentBGMPort;
    const int32_t q = 1 - p;
    // During an interruption the waiting music sits silent on the other port. It is replaced there
    // by the new music, also at volume 0, for SoundMgr_ResumeBGM to bring up. The current port
    // changes for a moment because SoundMgr_StopBGM acts on it.
    if (m->m_iBGMMode == 2) {
        m->m_iCurrentBGMPort = q;
        SoundMgr_StopBGM();
        m->m_StoredFade[q] = fade_out;
        SoundMgr_StartStream(q, id);
        QeAdxPortSetVolume(q, 0.0f);
        m->m_iCurrentBGMPort = p;
        return;
    }
    const float stored = StoredFade(m, p);
    if (stored > 0.0f) {
        SoundMgr_StreamAutoFadeStart(p, Frames(stored), 0.0f, 1);
    } else {
        SoundMgr_StopBGM();
    }
    m->m_StoredFade[p] = -1.0f;
    m->m_iCurrentBGMPort = q;
    m->m_StoredFade[q] = fade_out;
    SoundMgr_StartStream(q, id);
    // Must follow the stop or fade of the old music, as both set the id to -1.
    m->m_iCurrentBGMId = id;
    if (fade_in > 0.0f) {
        FadeInPort(m, q, fade_in);
    }
}

// Acts on the current port only, so a piece still fading out on the other port is not cut.
void SoundMgr_StopBGM() {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    m->m_iCurrentBGMId = -1;
    QeAdxPortStop(m->m_iCurrentBGMPort);
    m->m_StoredFade[m->m_iCurrentBGMPort] = -1.0f;
}

void SoundMgr_FadeOutBGM(float frames) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    const int32_t p = m->m_iCurrentBGMPort;
    const float stored = StoredFade(m, p);
    // The fade length is the argument if above 0, else the one stored when the music started, else
    // the music stops at once.
    if (frames > 0.0f) {
        SoundMgr_StreamAutoFadeStart(p, Frames(frames), 0.0f, 1);
    } else if (stored > 0.0f) {
        SoundMgr_StreamAutoFadeStart(p, Frames(stored), 0.0f, 1);
    } else {
        SoundMgr_StopBGM();
    }
    m->m_StoredFade[p] = -1.0f;
}

// Puts other music in front of the current one, and only one level deep, as mode 2 refuses a
// second call. The id is not changed, so SoundMgr_GetReservedBGM still gives that of the
// interrupted music.
void SoundMgr_InterruptBGM(int id, float fade_in, float fade_out, float hold) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr || m->m_iBGMMode != 0) {
        return;
    }
    const int32_t p = m->m_iCurrentBGMPort;
    // A negative hold silences the port at once; otherwise hold is the length of the fade to 0.
    // Neither asks the port to stop, because SoundMgr_ResumeBGM only raises the volume again and
    // starts no stream.
    if (hold < 0.0f) {
        QeAdxPortSetVolume(p, 0.0f);
    } else {
        QeAdxPortAutoFade(p, Frames(hold), 0.0f, 0);
    }
    const int32_t q = 1 - p;
    m->m_iCurrentBGMPort = q;
    m->m_StoredFade[q] = fade_out;
    SoundMgr_StartStream(q, id);
    if (fade_in > 0.0f) {
        FadeInPort(m, q, fade_in);
    }
    m->m_iBGMMode = 2;
}

void SoundMgr_ResumeBGM(float fade_in) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr || m->m_iBGMMode != 2) {
        return;
    }
    const int32_t p = m->m_iCurrentBGMPort;
    const float stored = StoredFade(m, p);
    if (stored > 0.0f) {
        // Calls the port directly because SoundMgr_StreamAutoFadeStart would set the current music
        // id to -1.
        QeAdxPortAutoFade(p, Frames(stored), 0.0f, 1);
    } else {
        SoundMgr_StopBGM();
    }
    m->m_StoredFade[p] = -1.0f;
    const int32_t q = 1 - p;
    m->m_iCurrentBGMPort = q;
    if (fade_in > 0.0f) {
        // Unlike FadeInPort this does not set 0 first, so the music rises from the level the port
        // has now.
        QeAdxPortAutoFade(q, Frames(fade_in), FadeInTarget(m, q), 0);
    } else {
        QeAdxPortSetVolume(q, FadeInTarget(m, q));
    }
    m->m_iBGMMode = 0;
}

// Mode 0 lets SoundMgr_InterruptBGM work; 2 lets SoundMgr_ResumeBGM work and makes
// SoundMgr_PlayBGM replace the waiting music. Setting it moves no stream.
void SoundMgr_SetBGMMode(int32_t mode) {
    if (g_pSoundMgr != nullptr) {
        g_pSoundMgr->m_iBGMMode = mode;
    }
}

int32_t SoundMgr_GetBGMMode() {
    return g_pSoundMgr != nullptr ? g_pSoundMgr->m_iBGMMode : 0;
}

void SoundMgr_SetBGMVolume(float volume) {
    if (g_pSoundMgr != nullptr) {
        g_pSoundMgr->m_fBgmMasterRequested = Finite(volume);
    }
}

void SoundMgr_StreamAutoFadeStart(int32_t port, int32_t frames, float target, int stop) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    QeAdxPortAutoFade(port, frames, Finite(target), stop);
    // Only the music's ports forget the music: a jingle's fade-out leaves it alone.
    if (stop != 0 && (port == 0 || port == 1)) {
        m->m_iCurrentBGMId = -1;
    }
}

int SoundMgr_IsStreamFading(int32_t port) {
    return g_pSoundMgr != nullptr ? QeAdxPortIsFading(port) : 0;
}

int SoundMgr_IsBGMPlaying() {
    return g_pSoundMgr != nullptr && QeAdxPortGetStatus(g_pSoundMgr->m_iCurrentBGMPort) == 3 ? 1 : 0;
}

// Returns the port, 0 or 1, not the music's id, which comes from SoundMgr_GetReservedBGM.
int32_t SoundMgr_GetCurrentBGM() {
    return g_pSoundMgr != nullptr ? g_pSoundMgr->m_iCurrentBGMPort : -1;
}

int32_t SoundMgr_GetReservedBGM() {
    return g_pSoundMgr != nullptr ? g_pSoundMgr->m_iCurrentBGMId : -1;
}

// Only works out the volume the current music would fade in to; the port is not set.
float SoundMgr_RefreshBGMVolume() {
    return g_pSoundMgr != nullptr ? FadeInTarget(g_pSoundMgr, g_pSoundMgr->m_iCurrentBGMPort) : 0.0f;
}

float SoundMgr_GetMovieVolume() {
    return g_pSoundMgr != nullptr ? 1.0f : 0.0f;
}

void SoundMgr_PlayVoice(int id) {
    SoundMgr_StartStream(3, id);
}

void SoundMgr_StopVoice() {
    if (g_pSoundMgr != nullptr) {
        QeAdxPortStop(3);
    }
}

int SoundMgr_IsVoicePlaying() {
    return g_pSoundMgr != nullptr && QeAdxPortGetStatus(3) == 3 ? 1 : 0;
}

void SoundMgr_PlaySE(int id, float volume) {
    PlayOnHandle(-1, id, 0, volume);
}

void SoundMgr_PlaySEWithParam(int id, int32_t parameter, float volume) {
    PlayOnHandle(-1, id, parameter, volume);
}

void SoundMgr_PlaySEOnHandle(int32_t handle, int id, float volume) {
    if (handle != -1 && !IsHandle(handle)) {
        return;
    }
    PlayOnHandle(handle, id, 0, volume);
}

// Expects -1 in *handle, so calling again with the same variable neither restarts the sound nor
// takes a second handle. If none is free, nothing plays and it stays -1. The end of the sound does
// not free the handle; SoundMgr_StopSE does.
void SoundMgr_PlaySEWithHandle(int32_t* handle, int id, float volume) {
    if (handle == nullptr || *handle != -1) {
        return;
    }
    const int32_t reserved = SoundMgr_AllocSEHandle();
    if (reserved > 0) {
        *handle = reserved;
        PlayOnHandle(reserved, id, 0, volume);
    }
}

// Gives the lowest free handle from 1 to 10, keeping clear of the credit handle 0 and the
// automatic ones.
int32_t SoundMgr_AllocSEHandle() {
    if (g_pSoundMgr == nullptr) {
        return -1;
    }
    for (int32_t h = 1; h <= 10; ++h) {
        if (g_pSoundMgr->m_iHandleReserved[h] == 0) {
            g_pSoundMgr->m_iHandleReserved[h] = 1;
            return h;
        }
    }
    return -1;
}

void SoundMgr_ReleaseSEHandle(int32_t handle) {
    if (g_pSoundMgr != nullptr && IsHandle(handle)) {
        g_pSoundMgr->m_iHandleReserved[handle] = 0;
    }
}

int SoundMgr_IsSEHandleReserved(int32_t handle) {
    return g_pSoundMgr != nullptr && IsHandle(handle) && g_pSoundMgr->m_iHandleReserved[handle] != 0 ? 1 : 0;
}

// Answers for reserved handles only; a sound on an automatic handle gives 0 even while it is
// heard.
int SoundMgr_IsSEHandlePlaying(int32_t handle) {
    if (!SoundMgr_IsSEHandleReserved(handle)) {
        return 0;
    }
    return QeSePackage_GetStatus(g_pSoundMgr->m_LastRequest[handle]) > 0 ? 1 : 0;
}

int32_t SoundMgr_CountFreeSEHandles() {
    if (g_pSoundMgr == nullptr) {
        return 0;
    }
    int32_t count = 0;
    for (int32_t h = 1; h < 16; ++h) {
        count += g_pSoundMgr->m_iHandleReserved[h] == 0 ? 1 : 0;
    }
    return count;
}

// Writes -1 back so that the variable can go straight into SoundMgr_PlaySEWithHandle again.
void SoundMgr_StopSE(int32_t* handle) {
    if (g_pSoundMgr == nullptr || handle == nullptr || !IsHandle(*handle)) {
        return;
    }
    SoundMgr_StopSEHandle(*handle);
    SoundMgr_ReleaseSEHandle(*handle);
    *handle = -1;
}

// Stops the sound but keeps the reservation, which needs SoundMgr_ReleaseSEHandle.
void SoundMgr_StopSEHandle(int32_t handle) {
    if (g_pSoundMgr == nullptr || !IsHandle(handle)) {
        return;
    }
    SoundRequest request;
    request.handle = handle;
    QeSePackage_Stop(request);
}

void SoundMgr_StopAllSE() {
    if (g_pSoundMgr == nullptr) {
        return;
    }
    QeSePackage_StopAll();
    std::fill(std::begin(g_pSoundMgr->m_iHandleReserved), std::end(g_pSoundMgr->m_iHandleReserved), 0);
}

void SoundMgr_PlayCreditSE() {
    // The id is in slot 7, so with the default volumes the level is 0.69 * 1.0 * 1.8 = 1.242.
    PlayOnHandle(0, 0x70002, 0, 1.0f);
}

int32_t SoundMgr_GetCreditSEHandle() { return 0; }

// The pointer leads into the manager and ends with SoundMgr_Exit.
const SoundRequest* SoundMgr_GetLastRequest(int32_t handle) {
    if (g_pSoundMgr == nullptr || !IsHandle(handle)) {
        return nullptr;
    }
    return &g_pSoundMgr->m_LastRequest[handle];
}

// Counts for effects started afterwards; those already sounding keep their level.
void SoundMgr_SetSEBankVolume(float volume, int32_t slot) {
    if (g_pSoundMgr != nullptr && slot >= 0 && slot < 16) {
        g_pSoundMgr->m_fSeBankVolume[slot] = Finite(volume);
    }
}

void SoundMgr_ResetSEBankVolumes() {
    if (g_pSoundMgr != nullptr) {
        std::copy(std::begin(g_pSoundMgr->m_fSeBankDefault), std::end(g_pSoundMgr->m_fSeBankDefault),
                  g_pSoundMgr->m_fSeBankVolume);
    }
}

void SoundMgr_SetSEPartControl(int32_t handle, int id, float /*value*/) {
    SoundMgr_RefreshSEVolume(handle, id);
}

void SoundMgr_RefreshSEVolume(int32_t handle, int id) {
    const int32_t slot = id >> 16;
    if (g_pSoundMgr == nullptr || !IsHandle(handle) || slot < 0 || slot > 15) {
        return;
    }
    plat::cue_SetVolume(QeSePackage_GetPlayer(QeSePackage_GetObjectCount(), handle),
                        g_pSoundMgr->m_fSeBankVolume[slot]);
}

// A count of 2 or more keeps a ring of plays, 1 a single frame number, and 0 or less removes the
// filter. A new filter knows no earlier plays, so the next start passes.
int SoundMgr_SetSoundFilter(int id, int32_t frames, int32_t count) {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return id;
    }
    // Bounds the ring to 1024 entries of 8 bytes, which is 8 KB.
    count = std::min<int32_t>(count, 1024);
    SoundFilter* filter = nullptr;
    if (count >= 2) {
        filter = new SoundFilter_AtMostMPerNFrame(frames, count);
    } else if (count == 1) {
        filter = new SoundFilter_AtMostOnePerNFrame(frames);
    }
    InstallFilter(m, id, filter);
    return id;
}

void SoundMgr_ClearSoundFilter(int id) {
    if (g_pSoundMgr != nullptr) {
        InstallFilter(g_pSoundMgr, id, nullptr);
    }
}

// Drops the filters that were added and restores the default ones. Streams, banks and volumes are
// untouched.
void SoundMgr_Reset() {
    CSoundMgr* m = g_pSoundMgr;
    if (m == nullptr) {
        return;
    }
    for (auto& entry : m->m_Filters) {
        delete entry.second;
    }
    m->m_Filters.clear();
    InstallDefaultFilters(m);
    m->m_iBGMMode = 0;
}

// ---- script-facing functions ------------------------------------------------------------------

void SoundPlaySE(int id, float volume) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_PlaySE(id, volume);
    }
}

// Returns -1 when no handle was free or the script check is enabled. The script must hand the
// result to SoundStopSE to free it.
int32_t SoundPlaySEWithGetPlayHandle(int id, float volume) {
    int32_t handle = -1;
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_PlaySEWithHandle(&handle, id, volume);
    }
    return handle;
}

bool SoundIsSEPortUsing(int32_t handle) {
    return !IsCheckStageScriptEnabled() && SoundMgr_IsSEHandlePlaying(handle) != 0;
}

void SoundStopSE(int32_t handle) {
    if (!IsCheckStageScriptEnabled()) {
        // Only the copy becomes -1; the script's own value stays as it was and must not be used
        // for a stop again, as the handle may by then belong to another sound.
        int32_t copy = handle;
        SoundMgr_StopSE(&copy);
    }
}

void SoundStopAllSE() {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_StopAllSE();
    }
}

void SoundPlayBGM(int id, float fade_in, float fade_out) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_PlayBGM(id, fade_in, fade_out);
    }
}

void SoundStopBGM(float frames) {
    CSoundMgr* m = g_pSoundMgr;
    if (IsCheckStageScriptEnabled() || m == nullptr) {
        return;
    }
    // Unlike SoundMgr_FadeOutBGM this ignores the stored fade-out, so 0 frames cuts the music at
    // once.
    if (frames > 0.0f) {
        SoundMgr_StreamAutoFadeStart(m->m_iCurrentBGMPort, Frames(frames), 0.0f, 1);
        m->m_StoredFade[m->m_iCurrentBGMPort] = -1.0f;
    } else {
        SoundMgr_StopBGM();
    }
}

void SoundPlayVoice(int id) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_PlayVoice(id);
    }
}

void SoundPlayJingle(int id) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_StartStream(2, id);
    }
}

void SoundStopJingle(float frames) {
    if (IsCheckStageScriptEnabled() || g_pSoundMgr == nullptr) {
        return;
    }
    if (frames > 0.0f) {
        // On port 2 the fade does not clear the current music id.
        SoundMgr_StreamAutoFadeStart(2, Frames(frames), 0.0f, 1);
    } else {
        QeAdxPortStop(2);
    }
}

void SoundSetSEBankVolume(int32_t slot, float volume) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_SetSEBankVolume(volume, slot);
    }
}

void SoundStreamAutoFadeStart(float frames, float target) {
    if (!IsCheckStageScriptEnabled() && g_pSoundMgr != nullptr) {
        // The stop argument is 0, so even a fade to 0 keeps the music's id, and a later call can
        // raise the volume again.
        SoundMgr_StreamAutoFadeStart(g_pSoundMgr->m_iCurrentBGMPort, Frames(frames), target, 0);
    }
}

void SoundSetEntireVolume(float volume) {
    if (!IsCheckStageScriptEnabled() && g_pSoundMgr != nullptr) {
        // Streams and new effects both use the applied copy, so this is heard only after the next
        // SoundMgr_Update.
        g_pSoundMgr->m_fEntireRequested = Finite(volume);
    }
}

void SoundSetSoundFilter(int id, int32_t frames, int32_t count) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_SetSoundFilter(id, frames, count);
    }
}

void SoundClearSoundFilter(int id) {
    if (!IsCheckStageScriptEnabled()) {
        SoundMgr_ClearSoundFilter(id);
    }
}
