/*
 * Plays ADX and AIX sound from archives, files or memory. A start call hands a list of items to
 * Begin; Serve then reads file items through the file kit, parses their headers and moves the
 * status from DecInfo through Prep to Playing. From there the voice callback Pull draws frames
 * with Render, which decodes ADX block by block through NextBlock and mixes AIX tracks decoded
 * beforehand. The player's lock guards what Serve and the callback share. File reads progress only
 * if the file kit's server runs between calls of adxt_ExecServer.
 */
#include "platform/stream_kit.h"

#include "platform/adx_codec.h"
#include "platform/aix_format.h"
#include "platform/afs_archive.h"
#include "platform/file_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// One source in a player's list, with its reading progress and parsed header. File items collect
// their bytes in `buffer`, which is kept after the handle is closed, so looping needs no second
// read.
struct Item {
    enum Kind { kAfs, kPath, kMem } kind = kMem;
    int32_t partition = -1;
    int32_t file = -1;
    std::string path;
    // Borrowed from the caller, who must keep it valid for as long as the item is in the player.
    const uint8_t* mem = nullptr;
    size_t size = 0;
    AdxfFile* handle = nullptr;
    std::vector<uint8_t> buffer;
    // Bytes the decoder may use. It grows only after a read has finished, so data still on its way
    // is not touched.
    size_t loaded = 0;
    // Next sector to ask for. It moves when a read is queued and so runs ahead of `loaded` while
    // `pending` is set.
    int32_t sector_at = 0;
    bool pending = false;
    bool complete = false;
    bool failed = false;
    AdxHeader header;
    bool parsed = false;
    // An AIX file: its tracks decoded whole once the file is read.
    bool aix = false;
    // Interleaved samples, one vector per track; aix_channels has the matching channel counts.
    std::vector<std::vector<int16_t>> aix_pcm;
    std::vector<int> aix_channels;
    // Length of the longest track in frames.
    uint32_t aix_samples = 0;
    bool has_end_mark = false; // the data ended before the header's sample count
    uint32_t end_mark = 0;

    const uint8_t* Data() const { return kind == kMem ? mem : buffer.data(); }
};

void CloseItem(Item* item) {
    if (item->handle != nullptr) {
        adxf_CloseHandle(item->handle);
        item->handle = nullptr;
    }
}

} // namespace

// `items` is what plays now and `entries` the list being gathered for adxt_StartSeamless. Begin
// resets the position, counters and pause, while level, pan, loop switch, track levels and AIX
// loop values carry over to the next start.
struct AdxtPlayer {
    std::mutex lock;
    AudioVoice* voice = nullptr;
    int max_channels = 2;
    std::vector<Item> items;
    std::vector<Item> entries;
    size_t current = 0;
    bool seamless = false;
    int status = kAdxtStatStop;
    int error = 0;
    int loop_mode = 0;
    int loop_switch = 1;
    int paused = 0;
    // In tenths of a decibel, 0 being full level: -200 means a gain of 0.1.
    int32_t level = 0;
    int32_t pan[2] = {kAdxtPanDefault, kAdxtPanDefault};
    int32_t reload = kAdxtDefaultReloadSectors;
    int32_t tag = 0;
    // Decoding.
    AdxDecoderState decoder;
    // The last decoded block, channels interleaved. block_start is the stream position of its
    // first sample, block_at the next sample to hand out and block_len how many are valid;
    // block_at reaching block_len asks for a new block.
    int16_t block[kAdxBlockSamples * kAdxMaxChannels] = {};
    uint32_t block_start = 0;
    int block_at = 0;
    int block_len = 0;
    int64_t next_block = 0; // the block the decoder's history belongs before
    bool loop_saved = false;
    // Decoder history as it was just before the loop start block, saved on the first pass and
    // restored on each jump back.
    int32_t loop_history[kAdxMaxChannels][2] = {};
    int32_t loops = 0;
    // Frames handed out since the start, repeats included.
    int64_t played = 0;
    // AIX playback: per-track levels, the loop values and the position.
    int32_t track_level[kAixMaxTracks] = {};
    uint32_t aix_loop_start = 0;
    uint32_t aix_loop_end = 0;
    uint32_t aix_position = 0;
};

namespace {

AudioEngine* g_engine = nullptr;
// Created on first use. The list has no lock of its own, so creating, destroying and serving
// players must not overlap.
std::vector<AdxtPlayer*>& Players() {
    static std::vector<AdxtPlayer*> players;
    return players;
}
std::vector<AdxtStart>& StartLog() {
    static std::vector<AdxtStart> log;
    return log;
}

void LogStart(AdxtPlayer* p, int32_t partition, int32_t file, const std::string& path, int loop_mode) {
    std::vector<AdxtStart>& log = StartLog();
    // Keeps the latest 1024 starts by dropping the oldest.
    if (log.size() >= 1024) {
        log.erase(log.begin());
    }
    log.push_back(AdxtStart{p->tag, partition, file, path, loop_mode});
}

// Decodes all tracks at once, after the whole file has been read; until then it returns true and
// leaves `parsed` unset. The caller holds the player's lock.
bool AixPlayable(AdxtPlayer* p, Item* item) {
    if (!item->complete && item->loaded < item->size) {
        return true; // read it all first
    }
    std::vector<std::vector<uint8_t>> tracks;
    bool ok = aix_Read(item->Data(), item->loaded, &tracks, nullptr);
    for (size_t i = 0; ok && i < tracks.size(); ++i) {
        AdxHeader header;
        std::vector<int16_t> pcm;
        // A track that breaks off is still accepted if some samples came out.
        ok = adx_DecodeAll(tracks[i].data(), tracks[i].size(), &header, &pcm, nullptr) || !pcm.empty();
        // There is no resampling here, so the rate has to match the output.
        ok = ok && header.rate == kAudioRate && header.channels <= p->max_channels;
        item->aix_pcm.push_back(std::move(pcm));
        item->aix_channels.push_back(header.channels);
        if (ok) {
            // Samples are divided by channels to get frames: 96000 samples in stereo make 48000.
            // The longest track sets the length of the stream.
            item->aix_samples = std::max<uint32_t>(
                item->aix_samples, uint32_t(item->aix_pcm.back().size() / size_t(header.channels)));
        }
    }
    if (!ok) {
        p->status = kAdxtStatError;
        p->error = -2;
        return false;
    }
    item->aix = true;
    item->parsed = true;
    // The sound comes from aix_pcm, but ResetDecoder and Serve read the header of any parsed item,
    // so it needs usable values.
    item->header.data_offset = 0;
    item->header.channels = 1;
    item->header.rate = kAudioRate;
    item->header.cutoff = 500;
    return true;
}

// False means the data cannot be played, with the error status and code -2 set. True does not yet
// mean playable: `parsed` stays unset while more data is needed, and Serve asks again later. The
// caller holds the lock.
bool HeaderPlayable(AdxtPlayer* p, Item* item) {
    if (item->loaded >= 4 && std::memcmp(item->Data(), "AIXF", 4) == 0) {
        return AixPlayable(p, item);
    }
    const AdxResult result = adx_ParseHeader(item->Data(), item->loaded, &item->header, nullptr);
    if (result == kAdxTruncated && !item->complete && item->loaded < item->size) {
        return true; // not all of it yet
    }
    if (result != kAdxOk || item->header.rate != kAudioRate || item->header.channels > p->max_channels) {
        p->status = kAdxtStatError;
        p->error = -2;
        return false;
    }
    item->parsed = true;
    return true;
}

// Loop points in the file apply whatever the loop_mode is; only the loop switch turns them off.
bool LoopsOnPoints(const AdxtPlayer* p, const Item& item) {
    return p->loop_switch != 0 && item.header.loop;
}

// First sample not to play. With 100000 samples, a loop end of 80000 and data that stopped at
// 64000, the result is 64000.
uint32_t EndOf(const AdxtPlayer* p, const Item& item) {
    uint32_t end = LoopsOnPoints(p, item) ? item.header.loop_end : item.header.samples;
    if (item.has_end_mark) {
        end = std::min(end, item.end_mark);
    }
    return end;
}

// Needed whenever `current` moves to another item or playback starts, since coefficients and
// history belong to one stream. The list must not be empty.
void ResetDecoder(AdxtPlayer* p) {
    const Item& item = p->items[p->current];
    adx_DecoderInit(&p->decoder, item.header);
    p->block_start = 0;
    p->block_at = 0;
    p->block_len = 0;
    p->next_block = 0;
    p->loop_saved = false;
}

// Positions the decoder so that the next block decoded holds sample `position`.
void SeekTo(AdxtPlayer* p, uint32_t position) {
    const Item& item = p->items[p->current];
    // With blocks of, say, 32 samples, position 100 falls in block 3, so block_start is 96 and
    // block_at 4.
    const int64_t block = position / kAdxBlockSamples;
    // ADX predicts each sample from the ones before it. If this block is next in line the history
    // already fits; otherwise it comes from the saved loop start or is cleared.
    if (block != p->next_block) {
        if (LoopsOnPoints(p, item) && p->loop_saved && block == item.header.loop_start / kAdxBlockSamples) {
            std::memcpy(p->decoder.history, p->loop_history, sizeof p->loop_history);
        } else {
            std::memset(p->decoder.history, 0, sizeof p->decoder.history);
        }
        p->next_block = block;
    }
    p->block_start = uint32_t(block * kAdxBlockSamples);
    p->block_at = int(position - p->block_start);
    // Marks the block as empty, so that the next sample forces a decode.
    p->block_len = 0;
}

// Decodes the block holding the next sample; false on an underrun or at the end (status says).
bool NextBlock(AdxtPlayer* p) {
    // A pass may just jump, change the item or note an early end, and then needs another to
    // decode. The limit stops streams where that would never lead to a sample.
    for (int guard = 0; guard < 4; ++guard) {
        Item* item = &p->items[p->current];
        const uint32_t position = p->block_start + uint32_t(p->block_at);
        const uint32_t end = EndOf(p, *item);
        if (position >= end) {
            // Loop points win over the list: while they apply, the following items are not
            // reached.
            if (LoopsOnPoints(p, *item)) {
                ++p->loops;
                SeekTo(p, item->header.loop_start);
            } else if (p->current + 1 < p->items.size()) {
                Item& next = p->items[p->current + 1];
                // Waits for the header and one full frame before switching. Nothing has changed by
                // then, so the next call simply tries again.
                if (!next.parsed ||
                    next.loaded < next.header.data_offset + kAdxBlockBytes * size_t(next.header.channels)) {
                    return false; // the next file is not read yet
                }
                ++p->current;
                ResetDecoder(p);
            } else if (p->loop_mode != 0) {
                ++p->loops;
                if (p->current != 0) {
                    p->current = 0;
                    ResetDecoder(p);
                } else {
                    SeekTo(p, 0);
                }
            } else {
                p->status = kAdxtStatPlayEnd;
                return false;
            }
            continue;
        }
        const int channels = item->header.channels;
        // A frame holds one block for each channel, so its offset is a plain multiple of the block
        // number.
        const size_t frame_bytes = size_t(channels) * kAdxBlockBytes;
        const int64_t block = position / kAdxBlockSamples;
        const size_t offset = item->header.data_offset + size_t(block) * frame_bytes;
        if (offset + frame_bytes > item->loaded) {
            if (item->complete || item->kind == Item::kMem) {
                item->has_end_mark = true; // the data ends early: its end is the stream's
                item->end_mark = position;
                continue;
            }
            // Underrun: position and decoder stay as they are, and playback resumes here once more
            // data is loaded.
            return false;
        }
        // Must happen before the decode below, which changes the history.
        if (LoopsOnPoints(p, *item) && !p->loop_saved &&
            block == item->header.loop_start / kAdxBlockSamples) {
            std::memcpy(p->loop_history, p->decoder.history, sizeof p->loop_history);
            p->loop_saved = true;
        }
        // A frame the decoder refuses ends the stream at this position, just like missing data.
        if (!adx_DecodeFrame(&p->decoder, item->Data() + offset, p->block)) {
            item->has_end_mark = true;
            item->end_mark = position;
            continue;
        }
        p->next_block = block + 1;
        p->block_start = uint32_t(block * kAdxBlockSamples);
        // Not 0 when a loop start lies inside a block: the samples before it are decoded but
        // skipped.
        p->block_at = int(position - p->block_start);
        // The last block is cut at the end: with 32 samples per block, an end of 70 leaves 6 valid
        // samples in the block starting at 64.
        p->block_len = int(std::min<uint32_t>(kAdxBlockSamples, end - p->block_start));
        return true;
    }
    p->status = kAdxtStatPlayEnd; // a loop with nothing in it
    return false;
}

// Mono at the default pan goes to both sides in full. Other values follow a quarter circle that
// keeps the power even: -15 is left only, 0 gives about 0.707 on each side. Stereo passes straight
// through and ignores the pan.
void PanGains(const AdxtPlayer* p, int channels, float gains[2][2]) {
    // gains[source channel][side]
    gains[0][0] = gains[0][1] = gains[1][0] = gains[1][1] = 0.0f;
    if (channels == 1) {
        if (p->pan[0] == kAdxtPanDefault) {
            gains[0][0] = gains[0][1] = 1.0f;
        } else {
            const double angle = (std::clamp(p->pan[0], -15, 15) + 15) / 30.0 * M_PI / 2.0;
            gains[0][0] = float(std::cos(angle));
            gains[0][1] = float(std::sin(angle));
        }
    } else {
        gains[0][0] = 1.0f;
        gains[1][1] = 1.0f;
    }
}

// Hands out up to `frames` frames (2 channels) into `out`, or advances without output when
// `out` is null. The player's lock is held.
void Render(AdxtPlayer* p, float* out, int frames) {
    // Leaving early adds nothing to `out`, so this player is silent in the mix.
    if (p->status != kAdxtStatPlaying || p->paused != 0 || p->items.empty()) {
        return;
    }
    // A level of -60 gives 10^-0.3, about half the amplitude.
    const float gain = p->level <= kAdxtLevelSilent ? 0.0f : float(std::pow(10.0, p->level / 200.0));
    if (p->items[p->current].aix) {
        const Item& item = p->items[p->current];
        // Loop values that are empty, reversed or beyond the end are ignored, and the whole stream
        // repeats instead.
        const bool points =
            p->loop_mode != 0 && p->aix_loop_end > p->aix_loop_start && p->aix_loop_end <= item.aix_samples;
        const uint32_t start = points ? p->aix_loop_start : 0;
        const uint32_t end = points ? p->aix_loop_end : item.aix_samples;
        for (int f = 0; f < frames; ++f) {
            if (p->aix_position >= end) {
                // An empty range has to end here, as jumping back would not lead to a playable
                // frame.
                if (p->loop_mode == 0 || end == start) {
                    p->status = kAdxtStatPlayEnd;
                    return;
                }
                p->aix_position = start;
                ++p->loops;
            }
            for (size_t t = 0; t < item.aix_pcm.size() && out != nullptr; ++t) {
                const int channels = item.aix_channels[t];
                const size_t at = size_t(p->aix_position) * size_t(channels);
                // Tracks shorter than the longest one fall silent after their end while the others
                // play on.
                if (at >= item.aix_pcm[t].size() || p->track_level[t] <= kAdxtLevelSilent) {
                    continue;
                }
                const float g = gain * float(std::pow(10.0, p->track_level[t] / 200.0)) / 32768.0f;
                const float left = item.aix_pcm[t][at] * g;
                // For mono, channels - 1 is 0, so both sides get the same sample; for stereo this
                // is the right one.
                const float right = item.aix_pcm[t][at + size_t(channels - 1)] * g;
                out[f * 2] += left;
                out[f * 2 + 1] += right;
            }
            ++p->aix_position;
            ++p->played;
        }
        return;
    }
    for (int f = 0; f < frames; ++f) {
        // On an underrun the rest of the request stays untouched, and `played` counts just the
        // frames delivered.
        if (p->block_at >= p->block_len && !NextBlock(p)) {
            return;
        }
        const int channels = p->items[p->current].header.channels;
        if (out != nullptr) {
            float gains[2][2];
            PanGains(p, channels, gains);
            for (int c = 0; c < channels; ++c) {
                const float v = float(p->block[p->block_at * channels + c]) / 32768.0f * gain;
                // Added to what is there, so the buffer must hold valid values on entry.
                out[f * 2] += v * gains[c][0];
                out[f * 2 + 1] += v * gains[c][1];
            }
        }
        ++p->block_at;
        ++p->played;
    }
}

// Voice callback. Voices are created with 2 channels, the only layout Render writes.
void Pull(void* user, float* out, int frames, int channels) {
    AdxtPlayer* p = static_cast<AdxtPlayer*>(user);
    if (channels != 2) {
        return;
    }
    std::lock_guard<std::mutex> guard(p->lock);
    Render(p, out, frames);
}

void StopLocked(AdxtPlayer* p) {
    // The caller holds the lock. Handles are closed before the items go, because closing drops a
    // pending read that would otherwise write into a freed buffer.
    for (Item& item : p->items) {
        CloseItem(&item);
    }
    p->items.clear();
    p->current = 0;
    p->status = kAdxtStatStop;
}

// Replaces what the player plays with `items`; file items are read by the server.
void Begin(AdxtPlayer* p, std::vector<Item> items, int loop_mode, bool seamless) {
    // `items` must hold at least one item. Memory items can play as soon as this returns; file
    // items stay in kAdxtStatDecInfo until Serve has read enough.
    std::lock_guard<std::mutex> guard(p->lock);
    StopLocked(p);
    p->items = std::move(items);
    p->seamless = seamless;
    p->loop_mode = loop_mode;
    p->error = 0;
    p->loops = 0;
    p->played = 0;
    p->paused = 0;
    p->aix_position = 0;
    p->status = kAdxtStatDecInfo;
    for (Item& item : p->items) {
        if (item.kind == Item::kMem) {
            item.loaded = item.size;
            item.complete = true;
        }
    }
    Item& first = p->items[0];
    if (first.kind == Item::kMem) {
        if (!HeaderPlayable(p, &first)) {
            return;
        }
        // All memory items are checked now, so a bad one stops the start and not the middle of
        // playback.
        for (Item& item : p->items) {
            if (item.kind == Item::kMem && !item.parsed && !HeaderPlayable(p, &item)) {
                return;
            }
        }
        ResetDecoder(p);
        p->status = kAdxtStatPlaying;
    }
}

// Moves one file item a single step: open it, take in a finished read, then queue the next. At
// most one read per item is under way, and nothing here waits for it.
void ServeItem(AdxtPlayer* p, Item* item) {
    if (item->kind == Item::kMem || item->complete || item->failed) {
        return;
    }
    if (item->handle == nullptr) {
        item->handle = item->kind == Item::kAfs ? adxf_OpenInPartition(item->partition, item->file)
                                                : adxf_OpenByPath(item->path.c_str(), 0);
        const int64_t bytes = item->handle != nullptr ? adxf_GetFsizeByte64(item->handle) : -1;
        // An empty file counts as a failure too.
        if (item->handle == nullptr || bytes <= 0) {
            CloseItem(item);
            item->failed = true;
            return;
        }
        item->size = size_t(bytes);
        // Sized in whole sectors, since the file kit fills the last one up with zeros. It is not
        // resized afterwards, so the pointer given to a pending read stays valid.
        item->buffer.assign(size_t(adxf_GetFsizeSct(item->handle)) * kAdxfSectorSize, 0);
    }
    if (item->pending) {
        const int stat = adxf_GetStat(item->handle);
        if (stat == kAdxfStatReading) {
            return;
        }
        item->pending = false;
        if (stat == kAdxfStatError) {
            CloseItem(item);
            item->failed = true;
            return;
        }
        // The lock makes the new bytes visible to the decoder together with the new count.
        std::lock_guard<std::mutex> guard(p->lock);
        // The limit keeps the zero padding of the last sector from being taken as data.
        item->loaded = std::min(item->size, size_t(item->sector_at) * kAdxfSectorSize);
        if (item->loaded >= item->size) {
            item->complete = true;
        }
    }
    if (item->complete) {
        CloseItem(item);
        return;
    }
    const int32_t sectors = std::max<int32_t>(1, p->reload);
    // The file kit cuts the request at the end of the file, so it cannot run past the buffer.
    const int32_t read =
        adxf_ReadNw32(item->handle, sectors, item->buffer.data() + size_t(item->sector_at) * kAdxfSectorSize);
    if (read < 0) {
        CloseItem(item);
        item->failed = true;
        return;
    }
    item->sector_at += read;
    item->pending = true;
}

void Serve(AdxtPlayer* p) {
    if (p->items.empty() || p->status == kAdxtStatStop || p->status == kAdxtStatError) {
        return;
    }
    // Read the current file, then the next one ahead of need.
    for (size_t i = p->current; i < p->items.size() && i <= p->current + 1; ++i) {
        Item* item = &p->items[i];
        ServeItem(p, item);
        if (item->failed) {
            std::lock_guard<std::mutex> guard(p->lock);
            // A read error in the next file is held back if its header is already parsed; it is
            // reported once that file becomes the current one.
            if (i == p->current || !item->parsed) {
                p->status = kAdxtStatError;
                p->error = -1;
                return;
            }
        }
        std::lock_guard<std::mutex> guard(p->lock);
        if (!item->parsed && item->loaded >= 20 && !HeaderPlayable(p, item)) {
            return;
        }
        // The next file waits until this one is complete, so their reads do not compete.
        if (!item->complete) {
            break;
        }
    }
    std::lock_guard<std::mutex> guard(p->lock);
    Item& item = p->items[p->current];
    // Both status steps can happen in one call when enough data is there already.
    if (p->status == kAdxtStatDecInfo && item.parsed) {
        p->status = kAdxtStatPrep;
        ResetDecoder(p);
    }
    if (p->status == kAdxtStatPrep) {
        // About one second of encoded sound: blocks per second times bytes per block and channels.
        // Playback waits for that much, or for the whole file if it is shorter.
        const size_t second =
            size_t(kAudioRate / kAdxBlockSamples) * kAdxBlockBytes * size_t(item.header.channels);
        if (item.complete || item.loaded >= item.header.data_offset + second) {
            p->status = kAdxtStatPlaying;
        }
    }
}

// A non-null path makes a path item; otherwise partition and file number name an archive member.
Item FileItem(int32_t partition, int32_t file, const char* path) {
    Item item;
    item.kind = path != nullptr ? Item::kPath : Item::kAfs;
    item.partition = partition;
    item.file = file;
    if (path != nullptr) {
        item.path = path;
    }
    return item;
}

} // namespace

// Affects players created later; existing ones keep the voice they have, or none.
void adxt_SetEngine(AudioEngine* engine) {
    g_engine = engine;
}

AudioEngine* adxt_GetEngine() {
    return g_engine;
}

AdxtPlayer* adxt_Create(int max_channels) {
    if (max_channels < 1 || max_channels > kAdxMaxChannels) {
        return nullptr;
    }
    AdxtPlayer* p = new AdxtPlayer();
    p->max_channels = max_channels;
    if (g_engine != nullptr) {
        // Two channels whatever max_channels is, because Render mixes to stereo. The voice runs
        // from now on and stays silent until something plays.
        p->voice = audio_CreateVoice(g_engine, 2, Pull, p);
        audio_VoiceStart(p->voice);
    }
    Players().push_back(p);
    return p;
}

void adxt_Destroy(AdxtPlayer* player) {
    if (player == nullptr) {
        return;
    }
    // The voice goes first, so that Pull is no longer called for a player being taken apart. The
    // lock is released before the delete, since the mutex is destroyed with the player.
    audio_DestroyVoice(player->voice);
    {
        std::lock_guard<std::mutex> guard(player->lock);
        StopLocked(player);
    }
    std::vector<AdxtPlayer*>& players = Players();
    players.erase(std::remove(players.begin(), players.end(), player), players.end());
    delete player;
}

// Returns 1 when the start was accepted. A missing or unusable file shows up later through
// adxt_GetStat and adxt_GetErrCode.
int adxt_StartAfs(AdxtPlayer* player, int32_t partition, int32_t file, int loop_mode) {
    if (player == nullptr) {
        return 0;
    }
    std::vector<Item> items;
    items.push_back(FileItem(partition, file, nullptr));
    Begin(player, std::move(items), loop_mode, false);
    Serve(player); // the first read starts now, for the file kit's next server step
    LogStart(player, partition, file, "", loop_mode);
    return 1;
}

int adxt_StartFname(AdxtPlayer* player, const char* path, int loop_mode) {
    if (player == nullptr || path == nullptr) {
        return 0;
    }
    std::vector<Item> items;
    items.push_back(FileItem(-1, -1, path));
    Begin(player, std::move(items), loop_mode, false);
    Serve(player);
    LogStart(player, -1, -1, path, loop_mode);
    return 1;
}

// Plays straight from the caller's memory without a copy, so it must stay valid until the player
// is stopped or started anew. Unusable data still returns 1 and sets the error status.
int adxt_StartMem(AdxtPlayer* player, const void* data, int32_t size, int loop_mode) {
    if (player == nullptr || data == nullptr || size <= 0) {
        return 0;
    }
    Item item;
    item.mem = static_cast<const uint8_t*>(data);
    item.size = size_t(size);
    std::vector<Item> items;
    items.push_back(item);
    Begin(player, std::move(items), loop_mode, false);
    LogStart(player, -1, -1, "", loop_mode);
    return 1;
}

// Plays one member of an AFS archive held in memory, under the same rule about the memory's
// lifetime as adxt_StartMem.
int adxt_StartMemIdx(AdxtPlayer* player, const void* archive, int32_t size, int32_t index, int loop_mode) {
    if (player == nullptr || archive == nullptr || size <= 0 || index < 0) {
        return 0;
    }
    const size_t index_size = AfsIndexSize(archive, size_t(size));
    std::vector<AfsEntry> entries;
    if (index_size == 0 || index_size > size_t(size) ||
        !AfsReadIndex(archive, size_t(size), uint64_t(size), &entries, nullptr) ||
        size_t(index) >= entries.size()) {
        return 0;
    }
    const AfsEntry& entry = entries[size_t(index)];
    // Added in 64 bits so that a large offset cannot wrap around and pass the check.
    if (entry.size == 0 || uint64_t(entry.offset) + entry.size > uint64_t(size)) {
        return 0;
    }
    return adxt_StartMem(player, static_cast<const uint8_t*>(archive) + entry.offset, int32_t(entry.size),
                         loop_mode);
}

// Drops the playing items and closes their files; the entries for a seamless start remain.
void adxt_Stop(AdxtPlayer* player) {
    if (player != nullptr) {
        std::lock_guard<std::mutex> guard(player->lock);
        StopLocked(player);
    }
}

int adxt_GetStat(AdxtPlayer* player) {
    if (player == nullptr) {
        return kAdxtStatStop;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->status;
}

// -1 stands for a failed open or read, -2 for data that cannot be played. The code stays until the
// next start.
int adxt_GetErrCode(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->error;
}

void adxt_SetOutVol(AdxtPlayer* player, int32_t level) {
    if (player != nullptr) {
        std::lock_guard<std::mutex> guard(player->lock);
        // Capped at 0, so a player can be made quieter but not amplified.
        player->level = std::min<int32_t>(level, 0);
    }
}

int32_t adxt_GetOutVol(AdxtPlayer* player) {
    if (player == nullptr) {
        return kAdxtLevelSilent;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->level;
}

void adxt_SetOutPan(AdxtPlayer* player, int channel, int32_t pan) {
    if (player != nullptr && channel >= 0 && channel < 2) {
        std::lock_guard<std::mutex> guard(player->lock);
        // The default marker is stored as it is, because PanGains treats it differently from a pan
        // of 0.
        player->pan[channel] = pan == kAdxtPanDefault ? pan : std::clamp<int32_t>(pan, -15, 15);
    }
}

int32_t adxt_GetOutPan(AdxtPlayer* player, int channel) {
    if (player == nullptr || channel < 0 || channel >= 2) {
        return kAdxtPanDefault;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->pan[channel];
}

void adxt_SetLpFlg(AdxtPlayer* player, int on) {
    if (player != nullptr) {
        std::lock_guard<std::mutex> guard(player->lock);
        // Looked up again for each decoded block, so a change also reaches a stream that is
        // already playing.
        player->loop_switch = on != 0 ? 1 : 0;
    }
}

int adxt_GetLpFlg(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->loop_switch;
}

// Takes effect with the next read queued; one under way keeps its size.
void adxt_SetReloadSct(AdxtPlayer* player, int32_t sectors) {
    if (player != nullptr && sectors > 0) {
        player->reload = sectors;
    }
}

// Holds the position while Serve goes on reading ahead. A new start clears the pause.
void adxt_Pause(AdxtPlayer* player, int on) {
    if (player != nullptr) {
        std::lock_guard<std::mutex> guard(player->lock);
        player->paused = on != 0 ? 1 : 0;
    }
}

int adxt_GetPause(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->paused;
}

int32_t adxt_GetLpCnt(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->loops;
}

// Counts frames, not milliseconds, and does not jump back on a loop: a stream of 48000 frames
// played twice gives 96000.
int64_t adxt_GetTime(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->played;
}

int32_t adxt_GetNumSmpl(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    // The count comes from the header, so it is 0 until that has been parsed.
    if (player->items.empty() || !player->items[player->current].parsed) {
        return 0;
    }
    return int32_t(player->items[player->current].header.samples);
}

int adxt_EntryAfs(AdxtPlayer* player, int32_t partition, int32_t file) {
    if (player == nullptr) {
        return 0;
    }
    // Adds to the waiting list only; what is playing now does not change.
    player->entries.push_back(FileItem(partition, file, nullptr));
    return 1;
}

int adxt_EntryFname(AdxtPlayer* player, const char* path) {
    if (player == nullptr || path == nullptr) {
        return 0;
    }
    player->entries.push_back(FileItem(-1, -1, path));
    return 1;
}

// Plays all entries one after another without a gap. Begin gets a copy of the list, so the entries
// can be started again until adxt_ResetEntry clears them.
int adxt_StartSeamless(AdxtPlayer* player, int loop_mode) {
    if (player == nullptr || player->entries.empty()) {
        return 0;
    }
    const Item& first = player->entries[0];
    Begin(player, player->entries, loop_mode, true);
    Serve(player);
    LogStart(player, first.partition, first.file, first.path, loop_mode);
    return 1;
}

void adxt_ResetEntry(AdxtPlayer* player) {
    if (player != nullptr) {
        player->entries.clear();
    }
}

int32_t adxt_GetNumEntry(AdxtPlayer* player) {
    return player != nullptr ? int32_t(player->entries.size()) : 0;
}

// Copied into the log entry at each start, so set it before starting.
void adxt_SetTag(AdxtPlayer* player, int32_t tag) {
    if (player != nullptr) {
        player->tag = tag;
    }
}

void adxt_ExecServer() {
    for (AdxtPlayer* p : Players()) {
        Serve(p);
        // Without a voice nobody pulls frames, so time is moved on here; otherwise the status
        // would never reach the end of the stream.
        if (p->voice == nullptr) {
            std::lock_guard<std::mutex> guard(p->lock);
            Render(p, nullptr, kAdxtSilentFrames);
        }
    }
}

int32_t adxt_GetOpenCount() {
    int32_t count = 0;
    for (AdxtPlayer* p : Players()) {
        std::lock_guard<std::mutex> guard(p->lock);
        // The range test relies on the order of the status values. A file counts here until it is
        // known to be AIX, which takes its full decoding.
        if (p->status >= kAdxtStatDecInfo && p->status <= kAdxtStatDecEnd && !p->items.empty() &&
            p->items[p->current].kind != Item::kMem && !p->items[p->current].aix) {
            ++count;
        }
    }
    return count;
}

// Counterpart of adxt_GetOpenCount for files already decoded as AIX; sound from memory is in
// neither count.
int32_t adxt_GetOpenAixCount() {
    int32_t count = 0;
    for (AdxtPlayer* p : Players()) {
        std::lock_guard<std::mutex> guard(p->lock);
        if (p->status >= kAdxtStatDecInfo && p->status <= kAdxtStatDecEnd && !p->items.empty() &&
            p->items[p->current].kind != Item::kMem && p->items[p->current].aix) {
            ++count;
        }
    }
    return count;
}

void adxt_SetTrackVol(AdxtPlayer* player, int track, int32_t level) {
    if (player != nullptr && track >= 0 && track < kAixMaxTracks) {
        std::lock_guard<std::mutex> guard(player->lock);
        // In tenths of a decibel like the player's level, and combined with it in Render. The
        // value stays for later starts.
        player->track_level[track] = std::min<int32_t>(level, 0);
    }
}

int32_t adxt_GetTrackVol(AdxtPlayer* player, int track) {
    if (player == nullptr || track < 0 || track >= kAixMaxTracks) {
        return kAdxtLevelSilent;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->track_level[track];
}

// 0 until an AIX file has been read and decoded completely.
int32_t adxt_GetNumTracks(AdxtPlayer* player) {
    if (player == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(player->lock);
    return player->items.empty() || !player->items[player->current].aix
               ? 0
               : int32_t(player->items[player->current].aix_pcm.size());
}

// Both values are in frames and are not checked here; Render tests them against the stream and
// uses them only when loop_mode is set. They change under one lock, so it sees them as a pair.
void adxt_SetAixLoop(AdxtPlayer* player, uint32_t start, uint32_t end) {
    if (player != nullptr) {
        std::lock_guard<std::mutex> guard(player->lock);
        player->aix_loop_start = start;
        player->aix_loop_end = end;
    }
}

// Refers to the live log, which later starts extend and trim; copy it to keep a snapshot.
const std::vector<AdxtStart>& adxt_StartLog() {
    return StartLog();
}

void adxt_ClearStartLog() {
    StartLog().clear();
}

} // namespace plat
