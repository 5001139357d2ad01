// Movie control and header analysis: RvSfdControl drives one movie player of the movie kit over a
// list of files (by name, archive entry or memory), with an optional analysis of the first 20480
// bytes that sizes the player from the movie's own header. The display and work operations are
// completed by the classes of sfd_display.h. Main thread only.
#pragma once

#include "oxmere/ox_base.h"
#include "platform/movie_kit.h"
#include "sound/sfd_server.h"

#include <cstdint>

class OxAdxFile;
class OxAfsManager;
class OxHeap;

enum : uint32_t {
    RVSFD_CTRL_STARTED = 0x80000000u,
    RVSFD_CTRL_ERROR = 0x40000000u,
    RVSFD_CTRL_FIRST_FRAME = 0x20000000u,
    RVSFD_CTRL_PLAYING = 0x10000000u,
    RVSFD_CTRL_PLAY_ENDED = 0x08000000u,
    RVSFD_CTRL_LOOP = 0x4000u,
    RVSFD_CTRL_AHX = 0x2000u,
    RVSFD_CTRL_MULTI = 0x800u,

    RVSFD_ANALYZE_READING = 0x80000000u,
    RVSFD_ANALYZE_ERROR = 0x40000000u,
    RVSFD_ANALYZE_BUFFER = 0x20000000u,
    RVSFD_ANALYZE_RESULT = 0x08000000u,
    RVSFD_ANALYZE_DATA = 0x2u,
    RVSFD_ANALYZE_OWNED = 0x1u,
};

enum : int32_t {
    RVSFD_MODE_NAME = 0,
    RVSFD_MODE_AFS = 1,
    RVSFD_MODE_MEMORY = 2,

    RVSFD_SOUND_ADX = 0,
    RVSFD_SOUND_AHX = 1,
    RVSFD_SOUND_DOLBY = 2,
    RVSFD_SOUND_MULTI = 3,

    RVSFD_COMPO_AUTO = 0,
    RVSFD_COMPO_OPAQUE = 17,
    RVSFD_COMPO_ALPHA_FULL = 33,
    RVSFD_COMPO_ALPHA_LUMI = 49,
    RVSFD_COMPO_ALPHA_3VAL = 65,
};

constexpr int32_t kRvSfdHeaderSize = 20480;
// Failed header reads after which the analysis is in error.
constexpr int32_t kRvSfdHeaderReadTries = 3;

struct RvSfdAnalyzeResult {
    int32_t playable;
    int32_t ftype;
    int32_t width;
    int32_t height;
    int32_t fps_x1000;
    int32_t frame_count;
    int32_t audio_rate;
    int32_t audio_channels;
};

// Reads the head of a movie and probes it. A missing argument sets the error bit at construction.
class RvSfdAnalyze : public OxBase {
public:
    RvSfdAnalyze(const char* directory, const char* name);
    RvSfdAnalyze(OxAfsManager* partition, int32_t file_id);
    // Refused (error bit) under kRvSfdHeaderSize bytes.
    RvSfdAnalyze(const void* data, uint32_t size);
    ~RvSfdAnalyze() override;
    RvSfdAnalyze(const RvSfdAnalyze&) = delete;
    RvSfdAnalyze& operator=(const RvSfdAnalyze&) = delete;

    int TakeBufferFromHeap(OxHeap* heap);
    int UseBuffer(void* buffer);
    int AllocBuffer();
    // 1 when the read (or, for memory, the probe) has begun.
    int Start();
    void Step();
    // Null until the result is ready.
    const RvSfdAnalyzeResult* GetResult() const;
    bool IsError() const { return (m_uFlags & RVSFD_ANALYZE_ERROR) != 0; }

    int32_t m_iMode;
    const char* m_pszDirectory = nullptr;
    const char* m_pszName = nullptr;
    OxAfsManager* m_pPartition = nullptr;
    int32_t m_iFileId = -1;
    OxAdxFile* m_pFile = nullptr;
    uint8_t* m_pBuffer = nullptr;
    int32_t m_iBufferSize = kRvSfdHeaderSize;
    OxHeap* m_pHeap = nullptr;
    const char* m_pKeycode = nullptr;
    RvSfdAnalyzeResult m_Result = {};
    int32_t m_iDataSize = 0;     // bytes the probe reads
    int32_t m_iFailedReads = 0;

private:
    bool BeginRead();
    void Probe();
    void FreeBuffer();
};

// Start parameters, in order.
struct RvSfdStartParam {
    int32_t max_bps;
    int32_t frame_pool;
    int32_t max_streams;
    int32_t compo_mode;
    int32_t buf_fmt;
    int32_t sound_type;
    int32_t unused;
    int32_t ftype;
    int32_t max_width;
    int32_t max_height;
};

struct RvSfdFileEntry {
    int32_t mode;
    char* directory;
    char* name;
    char* path; // resolved host path (OxHeapAlloc block)
    OxAfsManager* partition;
    int32_t file_id;
    const void* data;
    uint32_t size;
    RvSfdFileEntry* next;
};

class RvSfdControl : public virtual RvSfdBase {
public:
    RvSfdControl();
    ~RvSfdControl() override;

    void Release() override;
    void Update() override;
    void Stop() override;

    virtual int CreateDisplay() { return 1; }
    virtual void TakeFrame(plat::MwPly*, const plat::MwsfdFrmObj*) {}
    // 1 when no registered work area can hold `size` in one piece.
    virtual int WorkCheck(uint32_t) { return 1; }
    virtual void* AllocWork(uint32_t size, uint32_t alignment);
    virtual void FreeWork(void* pointer);

    int AddFile(OxAfsManager* partition, int32_t file_id);
    int AddFile(const void* data, uint32_t size);
    int AddFile(const char* directory, const char* name);
    int OpenAnalyze(OxHeap* heap);
    int OpenAnalyzeBuffer(void* buffer);
    int OpenAnalyze();
    int Start(const RvSfdStartParam* param, int loop);
    void Pause(int flag);
    int IsPause() const;
    void SetVolume(int32_t level);
    int32_t GetVolume() const;
    int SetAudioCh(int32_t channel);
    int SetVideoCh(int32_t channel);
    void SetLumiKey(int32_t in, int32_t out, int32_t key);
    // Null clears; longer keys are cut to 32 characters.
    void SetKeycode(const char* keycode);
    void Dump() const;
    // The two on-screen status pages through the debug printer, one line every `step` pixels down
    // from (x, y) in `colour` (0xAARRGGBB; the printer's colour is put back after): the player's
    // state and settings, and the current frame record. Pan, dropped frames and the skip counts are
    // not kept by this kit and show 0.
    void DrawStatus(int32_t x, int32_t y, int32_t step, uint32_t colour) const;
    void DrawFrameStatus(int32_t x, int32_t y, int32_t step, uint32_t colour) const;

    bool IsStarted() const { return (m_uFlags & RVSFD_CTRL_STARTED) != 0; }
    bool IsPlaying() const { return (m_uFlags & RVSFD_CTRL_PLAYING) != 0; }
    bool IsFirstFrameShown() const { return (m_uFlags & RVSFD_CTRL_FIRST_FRAME) != 0; }
    bool IsPlayEnded() const { return (m_uFlags & RVSFD_CTRL_PLAY_ENDED) != 0; }
    bool IsControlError() const { return (m_uFlags & RVSFD_CTRL_ERROR) != 0; }

    RvSfdFileEntry* m_pFiles = nullptr;
    int32_t m_iSoundType = RVSFD_SOUND_ADX;
    void* m_pSoundWork = nullptr;
    RvSfdAnalyze* m_pAnalyze = nullptr;
    plat::MwsfdCrePrm m_CrePrm = {};
    plat::MwPly* m_pPlayer = nullptr;
    plat::MwsfdFrmObj m_Frame = {};
    int32_t m_iAudioCh = 0;
    int32_t m_iVideoCh = 0;
    char m_szKeycode[33] = {};
    int32_t m_iVolume = 0;
    int32_t m_iLumiKey[3] = {};
    bool m_bFrameHeld = false;

protected:
    // Destroys the player and frees its work through the work operation in force; the most
    // derived class calls it before its work part goes.
    void ReleasePlayer();

private:
    void AppendFile(RvSfdFileEntry* entry);
    // Fetches the frame due and hands it on by buffer format.
    void FrameStep();
    int OpenAnalyzeWith(int how, void* argument);
};
