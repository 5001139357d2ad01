// platform/media, stream kit: players of ADX streams (adx_codec.h) from archive partitions, host
// files or memory, each into a source voice of its own (platform/audio.h).
//
// Contract
// - Reading. A start opens the file through the file kit (file_kit.h) and starts its first read;
//   adxt_ExecServer, run on the main thread once per frame after the file kit's server, collects
//   what the kit read and starts reading the next kAdxtDefaultReloadSectors (or
//   adxt_SetReloadSct) sectors. Memory starts need no reading.
// - Status. kAdxtStatDecInfo until the header has been read, kAdxtStatPrep while the first
//   second (or the whole file, when shorter) is read, then kAdxtStatPlaying until the last
//   sample has been handed out (kAdxtStatPlayEnd). A header this kit does not play (AHX, a rate
//   other than kAudioRate, more than two channels, any fault) gives kAdxtStatError, as does a
//   file that cannot be opened.
// - Decoding runs in the voice's pull, on the audio thread. Without an engine (adxt_SetEngine
//   null) players still advance: each adxt_ExecServer moves every playing player on by
//   kAdxtSilentFrames.
// - Loops. With the loop switch on (adxt_SetLpFlg, on at creation) a header's loop points loop
//   forever; a start in loop mode loops a file without loop points from its end to its start.
//   Otherwise a stream plays once.
// - Level is in 0.1 dB of amplitude: gain 10^(level / 200); kAdxtLevelSilent (-960) or below is
//   silence. Pan per channel -15..15 places a mono stream at constant power; kAdxtPanDefault
//   (-128) plays mono on both sides and stereo as it is.
// - Seamless lists: adxt_Entry* add files; adxt_StartSeamless plays them one after the other
//   (the whole list again in loop mode); adxt_ResetEntry empties the list.
// - AIX files (aix_format.h) are recognised by their mark: the player reads the whole file, then
//   plays its tracks together, each at its own level (adxt_SetTrackVol). In loop mode the AIX
//   loop values (adxt_SetAixLoop: start and end in samples; 0, 0 the whole file) loop it.
// - The open counts are the numbers of players reading or playing an ADX / an AIX file (not
//   memory).
//
// Threads: every call belongs to the main thread. Status, level, pan, pause and stop are safe
// against the decoder (each player has its own lock, taken inside the engine's).
#pragma once

#include "platform/audio.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr int kAdxtStatStop = 0;
constexpr int kAdxtStatDecInfo = 1;
constexpr int kAdxtStatPrep = 2;
constexpr int kAdxtStatPlaying = 3;
constexpr int kAdxtStatDecEnd = 4;
constexpr int kAdxtStatPlayEnd = 5;
constexpr int kAdxtStatError = 6;

constexpr int kAdxtLevelSilent = -960;
constexpr int kAdxtPanDefault = -128;
constexpr int kAdxtDefaultReloadSectors = 64;
constexpr int kAdxtSilentFrames = 800;

struct AdxtPlayer;

// The engine later players make their voices on; null for none.
void adxt_SetEngine(AudioEngine* engine);
AudioEngine* adxt_GetEngine();

// A player of at most `max_channels` (1 or 2) stream channels. Null for another count.
AdxtPlayer* adxt_Create(int max_channels);
void adxt_Destroy(AdxtPlayer* player);

// Starts file `file` of file-kit partition `partition` / a host file / an ADX image in memory
// (kept by the caller until the player stops) / file `index` of an archive image in memory.
// `loop_mode` as above. 1 when started (the status says how it goes on), 0 for a null player or
// image, or a memory image that is no ADX stream.
int adxt_StartAfs(AdxtPlayer* player, int32_t partition, int32_t file, int loop_mode);
int adxt_StartFname(AdxtPlayer* player, const char* path, int loop_mode);
int adxt_StartMem(AdxtPlayer* player, const void* data, int32_t size, int loop_mode);
int adxt_StartMemIdx(AdxtPlayer* player, const void* archive, int32_t size, int32_t index, int loop_mode);
void adxt_Stop(AdxtPlayer* player);
int adxt_GetStat(AdxtPlayer* player);
// 0, or -1 when the last start's file could not be read, -2 when its header was refused.
int adxt_GetErrCode(AdxtPlayer* player);

void adxt_SetOutVol(AdxtPlayer* player, int32_t level);
int32_t adxt_GetOutVol(AdxtPlayer* player);
void adxt_SetOutPan(AdxtPlayer* player, int channel, int32_t pan);
int32_t adxt_GetOutPan(AdxtPlayer* player, int channel);
void adxt_SetLpFlg(AdxtPlayer* player, int on);
int adxt_GetLpFlg(AdxtPlayer* player);
void adxt_SetReloadSct(AdxtPlayer* player, int32_t sectors);
void adxt_Pause(AdxtPlayer* player, int on);
int adxt_GetPause(AdxtPlayer* player);
// Loops taken since the start; frames handed out since the start (time in samples at kAudioRate);
// the stream's sample count (0 before its header is read).
int32_t adxt_GetLpCnt(AdxtPlayer* player);
int64_t adxt_GetTime(AdxtPlayer* player);
int32_t adxt_GetNumSmpl(AdxtPlayer* player);

int adxt_EntryAfs(AdxtPlayer* player, int32_t partition, int32_t file);
int adxt_EntryFname(AdxtPlayer* player, const char* path);
int adxt_StartSeamless(AdxtPlayer* player, int loop_mode);
void adxt_ResetEntry(AdxtPlayer* player);
int32_t adxt_GetNumEntry(AdxtPlayer* player);

// A tag the start log names the player by (the caller's port, say); 0 at creation.
void adxt_SetTag(AdxtPlayer* player, int32_t tag);

// The read step of every player (see Reading).
void adxt_ExecServer();
int32_t adxt_GetOpenCount();
int32_t adxt_GetOpenAixCount();
void adxt_SetTrackVol(AdxtPlayer* player, int track, int32_t level);
int32_t adxt_GetTrackVol(AdxtPlayer* player, int track);
// Tracks of the AIX file playing (0 for ADX).
int32_t adxt_GetNumTracks(AdxtPlayer* player);
void adxt_SetAixLoop(AdxtPlayer* player, uint32_t start, uint32_t end);

// Every start since the last clear (at most the latest 1024), oldest first: partition and file
// (-1 for names and memory), the path for names, the loop mode.
struct AdxtStart {
    int32_t tag;
    int32_t partition;
    int32_t file;
    std::string path;
    int loop_mode;
};
const std::vector<AdxtStart>& adxt_StartLog();
void adxt_ClearStartLog();

} // namespace plat
