// platform/media, movie kit: movie players over FFmpeg's libraries for MPEG-1 system streams
// (MPEG-1 video, MPEG-1 layer II audio), started from host paths, archive partition entries of the
// file kit or memory, their frames handed out as 4:2:0 planes or 32-bit colour rows.
//
// Contract
// - Set-up: mwPlyInitSfdFx before any player, mwPlyFinishSfdFx after the last one. The kit's
//   timer is a movie clock (movie.h), channel 0; mwPlySetClock replaces it (null: the system
//   clock). The V-sync values are kept and answered; they do not pace frames.
// - Decoding runs on demand on the caller's thread inside mwPlyGetCurFrm and mwPlyGetStat: the
//   frame due is frame floor(elapsed x rate), where elapsed is the clock time since the start
//   without the paused spans. Nothing runs between calls.
// - Files: each file is opened whole at start or entry (host path, file-kit partition entry read
//   with the kit's reads, or caller memory that must outlive the player). Its video frames are
//   counted once by a pass that demuxes without decoding. A file that cannot be opened, has no
//   video stream, or whose stream the decoder refuses puts the player into status ERROR.
// - Seamless lists: entered files play back to back; the concatenation count rises by one at
//   each change of file; with the loop flag the list starts again after its last file.
// - Frames: mwPlyGetCurFrm answers 1 and fills the record when a frame is due, 0 before the first.
//   Planes point into the player's frame pool, which lives in the work given at creation (when
//   that work is large enough; otherwise in the kit's own memory); they stay valid until the next
//   mwPlyGetCurFrm. A frame larger than the work's maximum size is cut to it.
// - Sound: with an engine set (mwPlySetAudioEngine, the same engine as movie.h's
//   MovieSetAudioEngine) the chosen audio stream (mwPlySetAudioCh, taken at each file's start) is
//   decoded on the caller's thread, about half a second ahead, into a source voice of that engine
//   (the same feed as movie.h's movies); it stops while paused and goes with mwPlyStop and
//   mwPlyDestroy. Only 48000 Hz streams of 1 or 2 channels are played (another rate leaves the
//   movie silent, with one message on stderr). A file started without an engine stays silent.
//   Changing the engine releases the voices of the old one first; the sound of the current files
//   goes on on the new one. Set null before closing an engine.
// - Volume: the output level, -960 (silent) to 0, clamped; the voice gain is 10^(level / 200)
//   (the stream players' law), 0 at -960.
//
// Not thread safe: the kit and its players belong to one thread.
#pragma once

#include "platform/audio.h"
#include "platform/movie.h"

#include <cstdint>

namespace plat {

constexpr int32_t kMwPlyStatStop = 0;
constexpr int32_t kMwPlyStatPrep = 1;
constexpr int32_t kMwPlyStatPlaying = 2;
constexpr int32_t kMwPlyStatPlayEnd = 3;
constexpr int32_t kMwPlyStatError = 4;

constexpr int32_t kMwPlyFileTypeVideoSound = 1;
constexpr int32_t kMwPlyFileTypeVideo = 2;

constexpr int32_t kMwPlyBufFmtDefault = 0;
constexpr int32_t kMwPlyBufFmtYcc420Block = 1;
constexpr int32_t kMwPlyBufFmtRgb32Block = 2;
constexpr int32_t kMwPlyBufFmtYcc420Plane = 3;

constexpr int32_t kMwPlyMinVolume = -960;

struct MwPly;

struct MwsfdInitPrm {
    float vhz;
    int32_t disp_cycle;
    int32_t disp_latency;
    int32_t reserved;
};

// Creation parameters, in the player's order.
struct MwsfdCrePrm {
    int32_t ftype;
    int32_t max_bps;
    int32_t max_width;
    int32_t max_height;
    int32_t nfrm_pool_wk;
    int32_t max_stm;
    void* work;
    int32_t wksize;
    int32_t compo_mode;
    int32_t buf_fmt;
};

// Header information of a buffer.
struct MwsfdHdrInf {
    int32_t playable;
    int32_t ftype;
    int32_t width;
    int32_t height;
    int32_t fps_x1000;
    int32_t frame_count; // 0 when the header does not tell
    int32_t audio_rate;
    int32_t audio_channels;
};

// The frame record.
struct MwsfdFrmObj {
    uint8_t* bufadr;
    int32_t buf_fmt;
    int32_t width;
    int32_t height;
    int32_t x_mb;
    int32_t y_mb;
    int32_t ptype; // 1 I, 2 P, 3 B, 4 D
    int32_t fps_x1000;
    int32_t fno;
    int32_t time;
    int32_t tunit;
    int32_t concat_cnt;
    int32_t fno_per_file;
    int32_t time_per_file;
    int32_t errcnt;
    int32_t rcvcnt;
    void* usrdatptr;
    int32_t usrdatsize;
    int32_t frm_type; // 0 unknown, 1 progressive, 2 interlace
};

// Plane pointers and pitches of the current frame (4:2:0; U and V are half size).
struct MwsfdPlanes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t y_pitch;
    int32_t u_pitch;
    int32_t v_pitch;
};

// ---- kit -----------------------------------------------------------------------------------
void mwPlyInitSfdFx(const MwsfdInitPrm* prm);
void mwPlyFinishSfdFx();
int mwPlyIsInitialized();
const MwsfdInitPrm* mwPlyGetInitPrm();
void mwPlySetClock(MovieClock* clock);
// Null: movies stay silent.
void mwPlySetAudioEngine(AudioEngine* engine);
int32_t mwPlyGetTimerChannel();

// Header probe over `size` bytes at `buffer`: 1 when the bytes could be read as far as a video
// stream (and `info` is filled), else 0 with `info` zeroed and not playable.
int mwPlyGetHdrInf(const uint8_t* buffer, int32_t size, MwsfdHdrInf* info);

// Work the player needs: the frame pool times the 4:2:0 planes of the maximum size plus a header,
// 64-byte aligned.
int32_t mwPlyCalcWorkCprmSfd(const MwsfdCrePrm* prm);

// Null for a null record, a maximum size of 0 or below, or before mwPlyInitSfdFx.
MwPly* mwPlyCreateSofdec(const MwsfdCrePrm* prm);
void mwPlyDestroy(MwPly* ply);

void mwPlyStartFname(MwPly* ply, const char* path);
void mwPlyStartFnameLp(MwPly* ply, const char* path);
void mwPlyStartAfs(MwPly* ply, int32_t partition, int32_t file_id);
void mwPlyStartAfsLp(MwPly* ply, int32_t partition, int32_t file_id);
void mwPlyStartMem(MwPly* ply, const void* data, int32_t size);
void mwPlyEntryFname(MwPly* ply, const char* path);
void mwPlyEntryAfs(MwPly* ply, int32_t partition, int32_t file_id);
void mwPlyEntryMem(MwPly* ply, const void* data, int32_t size);
void mwPlySetLpFlg(MwPly* ply, int flag);
void mwPlyStartSeamless(MwPly* ply);
void mwPlyStop(MwPly* ply);

int32_t mwPlyGetStat(MwPly* ply);
void mwPlyPause(MwPly* ply, int flag);
int mwPlyIsPause(MwPly* ply);
void mwPlySetOutVol(MwPly* ply, int32_t level);
int32_t mwPlyGetOutVol(MwPly* ply);
void mwPlySetAudioCh(MwPly* ply, int32_t channel);
void mwPlySetVideoCh(MwPly* ply, int32_t channel);
int32_t mwPlyGetAudioCh(MwPly* ply);
int32_t mwPlyGetVideoCh(MwPly* ply);
int32_t mwPlyGetNumAudioCh(MwPly* ply);
int32_t mwPlyGetNumVideoCh(MwPly* ply);
// Video frames of the current file, counted at open; 0 before a file is open.
int32_t mwPlyGetTotalFrmNum(MwPly* ply);
// Frames handed out so far (over every file).
int32_t mwPlyGetNumDecFrm(MwPly* ply);

int mwPlyGetCurFrm(MwPly* ply, MwsfdFrmObj* frame);
void mwPlyRelCurFrm(MwPly* ply);
int mwPlyIsNextFrmReady(MwPly* ply);
// Planes of the frame last answered by mwPlyGetCurFrm; 0 when there is none.
int mwPlyGetPlanes(MwPly* ply, MwsfdPlanes* planes);
// Converts the last frame into `height` rows of `width` 32-bit pixels (A8R8G8B8 in memory order
// B, G, R, A; alpha 0xFF), `pitch` bytes apart; the frame is cut to, or padded with black within,
// the given size. 0 when there is no frame.
int mwPlyConvertArgb(MwPly* ply, uint8_t* out, int32_t width, int32_t height, int32_t pitch);

} // namespace plat
