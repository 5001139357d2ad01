// platform/media, cue kit: cue-sheet sound effects, rendered by one renderer into a 6-channel
// output.
//
// Cue sheet (32-bit little-endian words; every offset from the sheet's start):
//   0   magic "VCUE"        4  size of the sheet in bytes
//   8   cue count           12 offset of the cue table (cue count x 20 bytes)
//   16  waveform count      20 offset of the waveform table (waveform count x 20 bytes)
//   cue:      waveform index, volume (float), flags (bit 0: loop), loop start, loop end (samples;
//             0, 0: the whole waveform)
//   waveform: encoding (byte; 0 16-bit PCM, 1 an ADX stream), channels (byte, 1 or 2), two
//             bytes 0, rate (Hz), data offset, data size, sample count
// cue_ReadSheet checks every offset and count against the sheet's size, the cues' waveform
// indices and loop points, and that each waveform's data decodes to its sample count; a sheet
// failing any check is refused with a message.
//
// Renderer: kCueRate, kCueBlockFrames-frame blocks, at most kCueMaxVoices voices of 1 or 2
// channels. A player start adds a voice for its cue (its other voices play on); stop ends all of
// them; its status is kCueStatPlaying while any plays. Mono voices sound on front left and right,
// stereo on those two; the four other channels stay silent. A player's pitch is an offset in
// cents; the two angles and the send value are kept, unused.
//
// Outputs: cue_CreateVoiceOutput pulls the renderer through a 6-channel source voice of an engine
// (a two-channel device gets the downmix matrix of kCueDownmix); cue_CreateSilentOutput pulls it
// from a thread paced at 10 ms and drops the samples.
//
// Threads: every call but the outputs' pulls belongs to the main thread; the renderer's lock is
// taken once per block by the pull and once by each main-thread call.
#pragma once

#include "platform/audio.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr int kCueRate = 48000;
constexpr int kCueBlockFrames = 128;
constexpr int kCueMaxVoices = 150;
constexpr int kCueOutputChannels = 6;
constexpr int kCueStatStop = 0;
constexpr int kCueStatPlaying = 2;
constexpr int kCueStatPlayEnd = 3;

// Rows: left, right; columns: front left, front right, centre, low frequency, back left, back right.
extern const float kCueDownmix[2 * kCueOutputChannels];

// ---- sheets --------------------------------------------------------------------------------

struct CueWaveSpec {
    int encoding = 0; // 0 PCM, 1 ADX
    int channels = 1;
    int rate = kCueRate;
    std::vector<uint8_t> data; // 16-bit little-endian samples, or an ADX stream
    uint32_t samples = 0;
};
struct CueSpec {
    uint32_t wave = 0;
    float volume = 1.0f;
    bool loop = false;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
};
std::vector<uint8_t> cue_WriteSheet(const std::vector<CueWaveSpec>& waves, const std::vector<CueSpec>& cues);

struct CueSheet;
// Null with a message for a refused sheet. The sheet keeps decoded copies of its waveforms.
CueSheet* cue_ReadSheet(const void* data, size_t size, std::string* message);
void cue_DestroySheet(CueSheet* sheet);
int32_t cue_SheetCueCount(const CueSheet* sheet);

// ---- memory --------------------------------------------------------------------------------

typedef void* (*CueAllocFunc)(void* user, size_t size);
typedef void (*CueFreeFunc)(void* user, void* pointer);
// The allocator the kit's work areas come from; null functions select the system heap.
void cue_SetAllocator(CueAllocFunc alloc, CueFreeFunc free, void* user);
void* cue_Alloc(size_t size);
void cue_Free(void* pointer);
int cue_UsesSystemAllocator();

// ---- file system part ----------------------------------------------------------------------

// Nine words: a first word, then max binders, loaders, ..., path length (0 takes the default).
int32_t cue_FsWorkSize(const int32_t* config);
int cue_FsInit(const int32_t* config, void* work, int32_t work_size);
// Cue sheets come from memory: nothing to serve.
void cue_FsExecuteMain();
void cue_FsFinalize();
int cue_FsIsInitialized();

// ---- renderer, objects, players ------------------------------------------------------------

struct CueRenderer;
struct CueObject;
struct CuePlayer;

// Null for a rate other than kCueRate, a block size other than kCueBlockFrames, more than
// kCueMaxVoices voices or more than two channels per voice.
CueRenderer* cue_CreateRenderer(int rate, int block_frames, int max_voices, int max_channels);
// Objects and players made on the renderer must be destroyed first.
void cue_DestroyRenderer(CueRenderer* renderer);
// Fills `frames` frames of kCueOutputChannels interleaved samples (zeroed first).
void cue_Render(CueRenderer* renderer, float* out, int frames);
int cue_ActiveVoices(CueRenderer* renderer);

CueObject* cue_CreateObject(CueRenderer* renderer, const char* name);
void cue_DestroyObject(CueObject* object);
const char* cue_ObjectName(const CueObject* object);
// 1, or 0 for null arguments. Detaching stops the object's voices of that sheet.
int cue_AttachSheet(CueObject* object, CueSheet* sheet);
int cue_DetachSheet(CueObject* object, CueSheet* sheet);

CuePlayer* cue_CreatePlayer(CueObject* object);
void cue_DestroyPlayer(CuePlayer* player);
// The cue `index` of `sheet` / of the first attached sheet that has it; 1, or 0 when there is no
// such cue.
int cue_SetCue(CuePlayer* player, CueSheet* sheet, int32_t index);
int cue_SetCueAttached(CuePlayer* player, int32_t index);
void cue_SetVolume(CuePlayer* player, float volume);
void cue_SetPitch(CuePlayer* player, float cents);
void cue_SetAngles(CuePlayer* player, float first, float second);
void cue_SetSend(CuePlayer* player, int slot, int32_t value);
// 1 when a voice started; 0 without a cue or when all voices are busy.
int cue_Start(CuePlayer* player);
void cue_Stop(CuePlayer* player);
int cue_Status(CuePlayer* player);

// ---- outputs -------------------------------------------------------------------------------

struct CueOutput;
// Null without an engine or when the voice cannot be made.
CueOutput* cue_CreateVoiceOutput(AudioEngine* engine, CueRenderer* renderer);
CueOutput* cue_CreateSilentOutput(CueRenderer* renderer);
void cue_DestroyOutput(CueOutput* output);
void cue_OutputStart(CueOutput* output);
void cue_OutputStop(CueOutput* output);
// Whether the output has a source voice, and whether that voice has a downmix matrix.
int cue_OutputHasVoice(const CueOutput* output);
int cue_OutputHasMatrix(const CueOutput* output);
// Pulls of 10 ms the silent output has made since its start.
int64_t cue_OutputBlocks(const CueOutput* output);

} // namespace plat
