/*
 * Turns cue-sheet bytes into decoded float waveforms and mixes the cues that players start into
 * blocks of interleaved output. An object groups players and borrows sheets; cue_Start copies a
 * player's choice into a free voice of the renderer, and RenderBlock moves the voices on. An
 * output, either an audio engine voice or a timed thread that discards the sound, pulls through
 * cue_Render. Control calls and the mixer share the renderer's lock. Voices hold plain pointers to
 * players and sheets, so these must outlive them, and the renderer must outlive its objects and
 * outputs.
 */
#include "platform/cue_kit.h"

#include "platform/adx_codec.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

// Two rows of gains, one per stereo output: channels 0 and 1 pass unchanged, channel 2 goes to
// both sides at about 0.707, channels 4 and 5 to one side each, and channel 3 to neither.
const float kCueDownmix[2 * kCueOutputChannels] = {
    1.0f, 0.0f, 0.70710677f, 0.0f, 0.70710677f, 0.0f, //
    0.0f, 1.0f, 0.70710677f, 0.0f, 0.0f,        0.70710677f,
};

namespace {

constexpr uint32_t kMagic = 0x45554356; // "VCUE"
constexpr size_t kHeaderBytes = 24;
constexpr size_t kCueBytes = 20;
constexpr size_t kWaveBytes = 20;
constexpr uint32_t kMaxEntries = 65536;

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Does not grow the vector; the four bytes must already exist.
void PutLe32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(v >> (8 * i));
}
float LeFloat(const uint8_t* p) {
    const uint32_t bits = Le32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

bool Refuse(std::string* message, const std::string& text) {
    if (message != nullptr)
        *message = "cue sheet: " + text;
    return false;
}

} // namespace

// Audio after decoding, whatever its encoding in the sheet. A frame is one sample for each
// channel, so pcm holds frames * channels values.
struct CueWave {
    int channels = 1;
    int rate = kCueRate;
    uint32_t frames = 0;
    std::vector<float> pcm; // interleaved
};

// Loop points are frames of the waveform, and loop_end is the first frame not played.
struct CueEntry {
    uint32_t wave = 0;
    float volume = 1.0f;
    bool loop = false;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
};

// Filled once by ReadSheet and not resized afterwards, since voices keep pointers into both
// vectors.
struct CueSheet {
    std::vector<CueWave> waves;
    std::vector<CueEntry> cues;
};

// Lays out header, cue table, waveform table and sample data in that order. With 2 cues and 1
// waveform the tables start at 24 and 64 and the data at 84; 10 bytes of data end at 94 and are
// padded to 96, while the table still records 10. Loop points and waveform numbers are not checked
// here; ReadSheet does that.
std::vector<uint8_t> cue_WriteSheet(const std::vector<CueWaveSpec>& waves, const std::vector<CueSpec>& cues) {
    const size_t cue_table = kHeaderBytes;
    const size_t wave_table = cue_table + cues.size() * kCueBytes;
    size_t data_at = wave_table + waves.size() * kWaveBytes;
    std::vector<uint8_t> out(data_at, 0);
    PutLe32(&out, 0, kMagic);
    PutLe32(&out, 8, uint32_t(cues.size()));
    PutLe32(&out, 12, uint32_t(cue_table));
    PutLe32(&out, 16, uint32_t(waves.size()));
    PutLe32(&out, 20, uint32_t(wave_table));
    for (size_t i = 0; i < cues.size(); ++i) {
        const size_t at = cue_table + i * kCueBytes;
        PutLe32(&out, at, cues[i].wave);
        PutLe32(&out, at + 4, FloatBits(cues[i].volume));
        PutLe32(&out, at + 8, cues[i].loop ? 1u : 0u);
        PutLe32(&out, at + 12, cues[i].loop_start);
        PutLe32(&out, at + 16, cues[i].loop_end);
    }
    for (size_t i = 0; i < waves.size(); ++i) {
        const size_t at = wave_table + i * kWaveBytes;
        data_at = out.size();
        out[at] = uint8_t(waves[i].encoding);
        out[at + 1] = uint8_t(waves[i].channels);
        PutLe32(&out, at + 4, uint32_t(waves[i].rate));
        PutLe32(&out, at + 8, uint32_t(data_at));
        PutLe32(&out, at + 12, uint32_t(waves[i].data.size()));
        PutLe32(&out, at + 16, waves[i].samples);
        out.insert(out.end(), waves[i].data.begin(), waves[i].data.end());
        while (out.size() % 4 != 0)
            out.push_back(0);
    }
    PutLe32(&out, 4, uint32_t(out.size()));
    return out;
}

namespace {

// Table and data ranges are checked against the stored total rather than size, with 64-bit sums so
// that large offsets cannot wrap. A failure can leave the sheet half filled; cue_ReadSheet then
// deletes it.
bool ReadSheet(const uint8_t* data, size_t size, CueSheet* sheet, std::string* message) {
    if (data == nullptr || size < kHeaderBytes)
        return Refuse(message, "shorter than its header");
    if (Le32(data) != kMagic)
        return Refuse(message, "no cue-sheet mark");
    const uint64_t total = Le32(data + 4);
    if (total < kHeaderBytes || total > size)
        return Refuse(message, "its size passes the end of the data");
    const uint32_t cue_count = Le32(data + 8);
    const uint64_t cue_table = Le32(data + 12);
    const uint32_t wave_count = Le32(data + 16);
    const uint64_t wave_table = Le32(data + 20);
    if (cue_count > kMaxEntries || wave_count > kMaxEntries)
        return Refuse(message, "too many cues or waveforms");
    if (cue_table + uint64_t(cue_count) * kCueBytes > total)
        return Refuse(message, "the cue table passes its end");
    if (wave_table + uint64_t(wave_count) * kWaveBytes > total)
        return Refuse(message, "the waveform table passes its end");
    // Waveforms come before cues because the loop checks need their frame counts.
    sheet->waves.resize(wave_count);
    for (uint32_t i = 0; i < wave_count; ++i) {
        const uint8_t* w = data + wave_table + uint64_t(i) * kWaveBytes;
        CueWave& wave = sheet->waves[i];
        const int encoding = w[0];
        wave.channels = w[1];
        wave.rate = int(Le32(w + 4));
        const uint64_t offset = Le32(w + 8);
        const uint64_t bytes = Le32(w + 12);
        wave.frames = Le32(w + 16);
        if (wave.channels < 1 || wave.channels > 2 || wave.rate < 8000 || wave.rate > 192000)
            return Refuse(message,
                          "waveform " + std::to_string(i) + " has an unsupported channel count or rate");
        if (offset + bytes > total)
            return Refuse(message, "waveform " + std::to_string(i) + " passes its end");
        const uint8_t* p = data + offset;
        if (encoding == 0) {
            if (uint64_t(wave.frames) * uint64_t(wave.channels) * 2 > bytes)
                return Refuse(message,
                              "waveform " + std::to_string(i) + " holds fewer samples than it counts");
            wave.pcm.resize(size_t(wave.frames) * size_t(wave.channels));
            for (size_t s = 0; s < wave.pcm.size(); ++s) {
                // Little-endian signed 16-bit to float: bytes 00 40 make 0x4000 = 16384, which
                // becomes 0.5, and 0x8000 becomes -1.0.
                wave.pcm[s] = float(int16_t(uint16_t(p[2 * s] | p[2 * s + 1] << 8))) / 32768.0f;
            }
        } else if (encoding == 1) {
            AdxHeader header;
            std::vector<int16_t> pcm;
            std::string why;
            if (!adx_DecodeAll(p, size_t(bytes), &header, &pcm, &why))
                return Refuse(message, "waveform " + std::to_string(i) + ": " + why);
            // The table must agree with the decoded stream, because playback indexes pcm by the
            // table's frames and channels.
            if (header.channels != wave.channels || header.rate != wave.rate ||
                pcm.size() != size_t(wave.frames) * size_t(wave.channels))
                return Refuse(message, "waveform " + std::to_string(i) + " differs from its stream");
            wave.pcm.resize(pcm.size());
            for (size_t s = 0; s < pcm.size(); ++s)
                wave.pcm[s] = float(pcm[s]) / 32768.0f;
        } else {
            return Refuse(message, "waveform " + std::to_string(i) + " has an unknown encoding");
        }
    }
    sheet->cues.resize(cue_count);
    for (uint32_t i = 0; i < cue_count; ++i) {
        const uint8_t* c = data + cue_table + uint64_t(i) * kCueBytes;
        CueEntry& cue = sheet->cues[i];
        cue.wave = Le32(c);
        cue.volume = LeFloat(c + 4);
        cue.loop = (Le32(c + 8) & 1) != 0;
        cue.loop_start = Le32(c + 12);
        cue.loop_end = Le32(c + 16);
        if (cue.wave >= wave_count)
            return Refuse(message, "cue " + std::to_string(i) + " names no waveform");
        // A NaN or infinite volume would spoil the whole mix, not just this cue, so it becomes
        // silence.
        if (!std::isfinite(cue.volume))
            cue.volume = 0.0f;
        const uint32_t frames = sheet->waves[cue.wave].frames;
        // A loop from 0 to 0 means the whole waveform. For an empty waveform both ends stay 0 and
        // the next test refuses it, which keeps the loop length above 0 for RenderBlock.
        if (cue.loop && cue.loop_start == 0 && cue.loop_end == 0)
            cue.loop_end = frames;
        if (cue.loop && (cue.loop_start >= cue.loop_end || cue.loop_end > frames))
            return Refuse(message, "cue " + std::to_string(i) + " loops outside its waveform");
    }
    return true;
}

} // namespace

CueSheet* cue_ReadSheet(const void* data, size_t size, std::string* message) {
    CueSheet* sheet = new CueSheet();
    if (!ReadSheet(static_cast<const uint8_t*>(data), size, sheet, message)) {
        delete sheet;
        return nullptr;
    }
    return sheet;
}

// Takes no lock and does not look for voices. Call cue_DetachSheet first on each object whose
// players use the sheet, or a playing voice would read freed samples.
void cue_DestroySheet(CueSheet* sheet) {
    delete sheet;
}

int32_t cue_SheetCueCount(const CueSheet* sheet) {
    return sheet != nullptr ? int32_t(sheet->cues.size()) : 0;
}

// ---- memory ------------------------------------------------------------------------------------

namespace {
CueAllocFunc g_alloc = nullptr;
CueFreeFunc g_free = nullptr;
void* g_alloc_user = nullptr;
} // namespace

// Takes both functions or neither, so that allocation and release stay a matching pair. Change
// them only while no block from cue_Alloc is outstanding, since cue_Free uses whichever pair is
// set at that moment.
void cue_SetAllocator(CueAllocFunc alloc, CueFreeFunc free, void* user) {
    const bool both = alloc != nullptr && free != nullptr;
    g_alloc = both ? alloc : nullptr;
    g_free = both ? free : nullptr;
    g_alloc_user = both ? user : nullptr;
}

void* cue_Alloc(size_t size) {
    return g_alloc != nullptr ? g_alloc(g_alloc_user, size) : std::malloc(size);
}

void cue_Free(void* pointer) {
    if (pointer == nullptr)
        return;
    if (g_free != nullptr) {
        g_free(g_alloc_user, pointer);
    } else {
        std::free(pointer);
    }
}

int cue_UsesSystemAllocator() {
    return g_alloc == nullptr ? 1 : 0;
}

// ---- file system part ----------------------------------------------------------------------

namespace {
bool g_fs_up = false;
}

// Entries 1 to 8 of config are counts; entry 0 is not read, and zero or negative values take the
// default. With a null config the counts add up to 338, giving 64 + 338 * 32 = 10880 bytes.
int32_t cue_FsWorkSize(const int32_t* config) {
    static const int32_t kDefaults[8] = {16, 16, 2, 16, 0, 16, 16, 256};
    int32_t size = 64;
    for (int i = 0; i < 8; ++i) {
        const int32_t value = config != nullptr && config[i + 1] > 0 ? config[i + 1] : kDefaults[i];
        size += value * 32;
    }
    return size;
}

// Fails when already up, so cue_FsFinalize must come before a second call. The work area is only
// checked for presence and size, not kept.
int cue_FsInit(const int32_t* config, void* work, int32_t work_size) {
    if (g_fs_up || work == nullptr || work_size < cue_FsWorkSize(config))
        return 0;
    g_fs_up = true;
    return 1;
}

void cue_FsExecuteMain() {}

void cue_FsFinalize() {
    g_fs_up = false;
}

int cue_FsIsInitialized() {
    return g_fs_up ? 1 : 0;
}

// ---- renderer --------------------------------------------------------------------------------

struct CuePlayer {
    CueObject* object = nullptr;
    CueSheet* sheet = nullptr;
    // -1 until a cue is set, and again after its sheet is detached.
    int32_t cue = -1;
    float volume = 1.0f;
    float pitch = 0.0f;
    float angles[2] = {};
    int32_t send[8] = {};
    // Set by the first successful cue_Start and not cleared, which lets cue_Status tell a finished
    // or stopped player from one that has not played yet.
    bool started = false;
};

// Owns its players, which cue_DestroyObject deletes, but not its sheets.
struct CueObject {
    CueRenderer* renderer = nullptr;
    std::string name;
    std::vector<CueSheet*> sheets;
    std::vector<CuePlayer*> players;
};

namespace {
// One sounding cue. wave and cue point into the sheet, and position counts waveform frames with a
// fraction.
struct Voice {
    bool active = false;
    CuePlayer* player = nullptr;
    const CueSheet* sheet = nullptr;
    const CueWave* wave = nullptr;
    const CueEntry* cue = nullptr;
    double position = 0.0;
};
} // namespace

// lock guards the voices and the player settings that the mixer reads. block and block_left are
// also used outside it, so only one thread at a time may call cue_Render on a renderer.
struct CueRenderer {
    std::mutex lock;
    std::vector<Voice> voices;
    std::vector<CueObject*> objects;
    float block[kCueBlockFrames * kCueOutputChannels] = {};
    // Frames at the tail of block that have not been handed out yet.
    int block_left = 0;
    int max_channels = 2;
};

namespace {

void RenderBlock(CueRenderer* r) {
    std::fill(std::begin(r->block), std::end(r->block), 0.0f);
    std::lock_guard<std::mutex> guard(r->lock);
    for (Voice& v : r->voices) {
        if (!v.active)
            continue;
        const CueWave& w = *v.wave;
        // Gain and step are worked out once per block, so a change of volume or pitch reaches a
        // playing voice with the next block.
        const float gain = v.cue->volume * v.player->volume;
        // Waveform frames per output frame. A waveform at half of kCueRate raised by 1200 cents
        // gives 0.5 * 2 = 1.
        const double step = double(w.rate) / kCueRate * std::pow(2.0, double(v.player->pitch) / 1200.0);
        const double end = v.cue->loop ? double(v.cue->loop_end) : double(w.frames);
        for (int f = 0; f < kCueBlockFrames; ++f) {
            if (v.position >= end) {
                if (!v.cue->loop) {
                    v.active = false;
                    break;
                }
                // Back into the loop, however far a high pitch carried the voice past its end.
                const double length = end - double(v.cue->loop_start);
                // With a loop from 100 to 300 and a position of 750, (750 - 100) mod 200 = 50, so
                // playback goes on at 150.
                v.position =
                    double(v.cue->loop_start) + std::fmod(v.position - double(v.cue->loop_start), length);
            }
            // Both indexes stop at the last frame, so interpolation there repeats it instead of
            // reading past pcm. frames - 1 needs at least one frame, which cue_Start ensures.
            const size_t i0 = std::min<size_t>(size_t(v.position), size_t(w.frames) - 1);
            const size_t i1 = std::min<size_t>(i0 + 1, size_t(w.frames) - 1);
            const float t = float(v.position - double(i0));
            for (int c = 0; c < w.channels; ++c) {
                const float a = w.pcm[i0 * size_t(w.channels) + size_t(c)];
                const float b = w.pcm[i1 * size_t(w.channels) + size_t(c)];
                // Linear interpolation: a = 0.2, b = 0.6 and t = 0.25 give 0.3 before gain.
                const float s = (a + (b - a) * t) * gain;
                // Mono goes to channels 0 and 1 at full gain, stereo to one each; the other output
                // channels stay at zero.
                if (w.channels == 1) {
                    r->block[f * kCueOutputChannels] += s;
                    r->block[f * kCueOutputChannels + 1] += s;
                } else {
                    r->block[f * kCueOutputChannels + c] += s;
                }
            }
            v.position += step;
        }
    }
}

// The caller must hold the renderer's lock. A null sheet stops all voices of the player.
void StopPlayerVoices(CueRenderer* r, CuePlayer* player, const CueSheet* sheet) {
    for (Voice& v : r->voices) {
        if (v.active && v.player == player && (sheet == nullptr || v.sheet == sheet))
            v.active = false;
    }
}

} // namespace

// Accepts only the fixed rate and block size that the mixer is built on. The voice slots are
// allocated once here, so max_voices is the limit on voices sounding together.
CueRenderer* cue_CreateRenderer(int rate, int block_frames, int max_voices, int max_channels) {
    if (rate != kCueRate || block_frames != kCueBlockFrames || max_voices < 1 || max_voices > kCueMaxVoices ||
        max_channels < 1 || max_channels > 2) {
        return nullptr;
    }
    CueRenderer* r = new CueRenderer();
    r->voices.resize(size_t(max_voices));
    r->max_channels = max_channels;
    return r;
}

void cue_DestroyRenderer(CueRenderer* renderer) {
    delete renderer;
}

// Serves requests of any length from fixed blocks. If a block had 128 frames, a request for 100
// would leave 28; the next request for 100 would take those 28, render a new block and take 72 of
// it, leaving 56.
void cue_Render(CueRenderer* renderer, float* out, int frames) {
    if (renderer == nullptr || out == nullptr)
        return;
    while (frames > 0) {
        if (renderer->block_left == 0) {
            RenderBlock(renderer);
            renderer->block_left = kCueBlockFrames;
        }
        const int take = std::min(frames, renderer->block_left);
        const float* from = renderer->block + (kCueBlockFrames - renderer->block_left) * kCueOutputChannels;
        std::memcpy(out, from, sizeof(float) * size_t(take) * kCueOutputChannels);
        out += take * kCueOutputChannels;
        frames -= take;
        renderer->block_left -= take;
    }
}

int cue_ActiveVoices(CueRenderer* renderer) {
    if (renderer == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(renderer->lock);
    int count = 0;
    for (const Voice& v : renderer->voices)
        count += v.active ? 1 : 0;
    return count;
}

CueObject* cue_CreateObject(CueRenderer* renderer, const char* name) {
    if (renderer == nullptr)
        return nullptr;
    CueObject* object = new CueObject();
    object->renderer = renderer;
    object->name = name != nullptr ? name : "";
    std::lock_guard<std::mutex> guard(renderer->lock);
    renderer->objects.push_back(object);
    return object;
}

void cue_DestroyObject(CueObject* object) {
    if (object == nullptr)
        return;
    // Done before the lock is taken, because cue_DestroyPlayer locks the same non-recursive mutex.
    // It also removes the player from this list, which ends the loop.
    while (!object->players.empty())
        cue_DestroyPlayer(object->players.back());
    CueRenderer* r = object->renderer;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        r->objects.erase(std::remove(r->objects.begin(), r->objects.end(), object), r->objects.end());
    }
    delete object;
}

const char* cue_ObjectName(const CueObject* object) {
    return object != nullptr ? object->name.c_str() : "";
}

// Attaching a sheet twice succeeds without a second entry. The order counts, as cue_SetCueAttached
// takes the first sheet that fits.
int cue_AttachSheet(CueObject* object, CueSheet* sheet) {
    if (object == nullptr || sheet == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(object->renderer->lock);
    if (std::find(object->sheets.begin(), object->sheets.end(), sheet) == object->sheets.end()) {
        object->sheets.push_back(sheet);
    }
    return 1;
}

// Also stops voices and clears choices that cue_SetCue made from a sheet that was not attached.
// Only players of this object are touched, so a sheet used by several objects has to be detached
// from each one.
int cue_DetachSheet(CueObject* object, CueSheet* sheet) {
    if (object == nullptr || sheet == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(object->renderer->lock);
    object->sheets.erase(std::remove(object->sheets.begin(), object->sheets.end(), sheet),
                         object->sheets.end());
    for (CuePlayer* player : object->players) {
        StopPlayerVoices(object->renderer, player, sheet);
        if (player->sheet == sheet) {
            player->sheet = nullptr;
            player->cue = -1;
        }
    }
    return 1;
}

CuePlayer* cue_CreatePlayer(CueObject* object) {
    if (object == nullptr)
        return nullptr;
    CuePlayer* player = new CuePlayer();
    player->object = object;
    std::lock_guard<std::mutex> guard(object->renderer->lock);
    object->players.push_back(player);
    return player;
}

void cue_DestroyPlayer(CuePlayer* player) {
    if (player == nullptr)
        return;
    CueObject* object = player->object;
    {
        std::lock_guard<std::mutex> guard(object->renderer->lock);
        // Voices go first, under the lock, because RenderBlock reads volume and pitch through the
        // voice's player. After that the player can be deleted outside the lock.
        StopPlayerVoices(object->renderer, player, nullptr);
        object->players.erase(std::remove(object->players.begin(), object->players.end(), player),
                              object->players.end());
    }
    delete player;
}

// The sheet need not be attached. Voices already playing keep their own cue; the choice takes
// effect at the next cue_Start.
int cue_SetCue(CuePlayer* player, CueSheet* sheet, int32_t index) {
    if (player == nullptr || sheet == nullptr || index < 0 || size_t(index) >= sheet->cues.size())
        return 0;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    player->sheet = sheet;
    player->cue = index;
    return 1;
}

// index is not offset from one sheet to the next: with sheets of 3 and 10 cues, index 2 picks the
// first sheet and index 5 the second sheet's cue 5.
int cue_SetCueAttached(CuePlayer* player, int32_t index) {
    if (player == nullptr || index < 0)
        return 0;
    CueSheet* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(player->object->renderer->lock);
        for (CueSheet* sheet : player->object->sheets) {
            if (size_t(index) < sheet->cues.size()) {
                found = sheet;
                break;
            }
        }
    }
    // Called after the lock is released, since cue_SetCue takes it again.
    return found != nullptr ? cue_SetCue(player, found, index) : 0;
}

void cue_SetVolume(CuePlayer* player, float volume) {
    if (player == nullptr)
        return;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    // Negative and non-finite values become 0; there is no upper limit.
    player->volume = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
}

void cue_SetPitch(CuePlayer* player, float cents) {
    if (player == nullptr)
        return;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    // 4800 cents are four octaves, so pitch scales the step by 1/16 to 16.
    player->pitch = std::isfinite(cents) ? std::clamp(cents, -4800.0f, 4800.0f) : 0.0f;
}

void cue_SetAngles(CuePlayer* player, float first, float second) {
    if (player == nullptr)
        return;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    player->angles[0] = first;
    player->angles[1] = second;
}

void cue_SetSend(CuePlayer* player, int slot, int32_t value) {
    if (player == nullptr || slot < 0 || slot >= 8)
        return;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    player->send[slot] = value;
}

// Each successful call takes another voice, so starting twice without cue_Stop layers the cue.
// Returns 0 when no cue is set, the waveform has too many channels or no frames, or all voices are
// busy; no playing voice is taken over.
int cue_Start(CuePlayer* player) {
    if (player == nullptr)
        return 0;
    CueRenderer* r = player->object->renderer;
    std::lock_guard<std::mutex> guard(r->lock);
    if (player->sheet == nullptr || player->cue < 0)
        return 0;
    const CueEntry& cue = player->sheet->cues[size_t(player->cue)];
    const CueWave& wave = player->sheet->waves[cue.wave];
    if (wave.channels > r->max_channels || wave.frames == 0)
        return 0;
    for (Voice& v : r->voices) {
        if (!v.active) {
            v = Voice{true, player, player->sheet, &wave, &cue, 0.0};
            player->started = true;
            return 1;
        }
    }
    return 0;
}

void cue_Stop(CuePlayer* player) {
    if (player == nullptr)
        return;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    StopPlayerVoices(player->object->renderer, player, nullptr);
}

int cue_Status(CuePlayer* player) {
    if (player == nullptr)
        return kCueStatStop;
    std::lock_guard<std::mutex> guard(player->object->renderer->lock);
    for (const Voice& v : player->object->renderer->voices) {
        if (v.active && v.player == player)
            return kCueStatPlaying;
    }
    return player->started ? kCueStatPlayEnd : kCueStatStop;
}

// ---- outputs ---------------------------------------------------------------------------------

struct CueOutput {
    CueRenderer* renderer = nullptr;
    // Null for a silent output, which uses thread, run and blocks instead.
    AudioVoice* voice = nullptr;
    bool matrix = false;
    std::thread thread;
    std::atomic<bool> run{false};
    std::atomic<int64_t> blocks{0};
};

namespace {

void PullRenderer(void* user, float* out, int frames, int channels) {
    CueOutput* output = static_cast<CueOutput*>(user);
    // cue_Render writes kCueOutputChannels samples per frame, so a buffer with another channel
    // count must not reach it.
    if (channels == kCueOutputChannels)
        cue_Render(output->renderer, out, frames);
}

} // namespace

CueOutput* cue_CreateVoiceOutput(AudioEngine* engine, CueRenderer* renderer) {
    if (engine == nullptr || renderer == nullptr)
        return nullptr;
    CueOutput* output = new CueOutput();
    output->renderer = renderer;
    // output is the callback's user pointer, so its renderer is set before the voice exists.
    output->voice = audio_CreateVoice(engine, kCueOutputChannels, PullRenderer, output);
    if (output->voice == nullptr) {
        delete output;
        return nullptr;
    }
    if (audio_DeviceChannels(engine) == 2) {
        output->matrix = audio_SetOutputMatrix(output->voice, kCueOutputChannels, 2, kCueDownmix) == 1;
    }
    return output;
}

CueOutput* cue_CreateSilentOutput(CueRenderer* renderer) {
    if (renderer == nullptr)
        return nullptr;
    CueOutput* output = new CueOutput();
    output->renderer = renderer;
    return output;
}

void cue_OutputStart(CueOutput* output) {
    if (output == nullptr)
        return;
    if (output->voice != nullptr) {
        audio_VoiceStart(output->voice);
        return;
    }
    // exchange returns the earlier value, so a second start cannot replace a running thread.
    if (output->run.exchange(true))
        return;
    output->thread = std::thread([output]() {
        // Each pass renders kCueRate / 100 frames, 10 ms of sound, and drops them, so voices move
        // on and end without a device.
        std::vector<float> drop(size_t(kCueRate / 100) * kCueOutputChannels);
        auto next = std::chrono::steady_clock::now();
        while (output->run.load()) {
            cue_Render(output->renderer, drop.data(), kCueRate / 100);
            output->blocks.fetch_add(1);
            // The deadline grows by a fixed 10 ms instead of counting from now, so render time
            // does not build up: a pass that takes 3 ms sleeps about 7.
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    });
}

void cue_OutputStop(CueOutput* output) {
    if (output == nullptr)
        return;
    if (output->voice != nullptr) {
        audio_VoiceStop(output->voice);
        return;
    }
    // Cleared before the join, or the loop would not end. The join can wait for the rest of a 10
    // ms sleep.
    output->run = false;
    if (output->thread.joinable())
        output->thread.join();
}

void cue_DestroyOutput(CueOutput* output) {
    if (output == nullptr)
        return;
    // Stopping comes first, because the thread and the callback both use output. The renderer is
    // left to its owner.
    cue_OutputStop(output);
    audio_DestroyVoice(output->voice);
    delete output;
}

int cue_OutputHasVoice(const CueOutput* output) {
    return output != nullptr && output->voice != nullptr ? 1 : 0;
}

int cue_OutputHasMatrix(const CueOutput* output) {
    return output != nullptr && output->matrix ? 1 : 0;
}

// Counts 10 ms passes of the silent thread, not blocks of kCueBlockFrames; it stays 0 for an
// engine voice.
int64_t cue_OutputBlocks(const CueOutput* output) {
    return output != nullptr ? output->blocks.load() : 0;
}

} // namespace plat
