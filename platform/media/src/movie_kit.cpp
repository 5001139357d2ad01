// platform/media, movie kit over libavformat and libavcodec. Every file is held in memory and read
// through an I/O context over those bytes, whatever its source.
#include "platform/movie_kit.h"

#include "movie_decode.h"
#include "movie_sound.h"

#include "platform/audio.h"
#include "platform/file_kit.h"
#include "platform/os.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <memory>
#include <vector>

namespace plat {

namespace {

constexpr int32_t kWorkHeader = 64;
// 30 frames a second, in thousandths; used when a stream gives no usable rate.
constexpr int32_t kDefaultFps = 30000;

bool g_initialized = false;
MwsfdInitPrm g_init_prm = {};
// Not owned; null selects the system clock.
MovieClock* g_clock = nullptr;

MovieClock* Clock() {
    return g_clock != nullptr ? g_clock : MovieSystemClock();
}

// Frames per second times 1000, rounded to nearest: 30000/1001 becomes (30000000 + 500) / 1001 =
// 29970. Results of 0 or above 1000 frames a second fall back to the default, so callers may
// divide by it.
int32_t FpsX1000(const AVStream* stream) {
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        return kDefaultFps;
    }
    int64_t fps = (int64_t(rate.num) * 1000 + rate.den / 2) / rate.den;
    return fps > 0 && fps <= 1000000 ? int32_t(fps) : kDefaultFps;
}

// Reads a whole file-kit handle with its synchronous reads; false when a read fails.
bool ReadWholeHandle(AdxfFile* file, std::vector<uint8_t>* out) {
    int64_t bytes = adxf_GetFsizeByte64(file);
    int32_t sectors = adxf_GetFsizeSct(file);
    if (bytes <= 0 || sectors <= 0) {
        return false;
    }
    // The read is counted in whole sectors, so the buffer is too; the true byte size is restored
    // at the end.
    std::vector<uint8_t> data(size_t(sectors) * size_t(kAdxfSectorSize));
    if (adxf_ReadNw32(file, sectors, data.data()) < 0) {
        return false;
    }
    // Blocks the caller, running the file kit's server until the read is no longer in progress.
    while (adxf_GetStat(file) == kAdxfStatReading) {
        adxf_RunServer();
    }
    if (adxf_GetStat(file) != kAdxfStatReadEnd) {
        return false;
    }
    // Drops the padding of the last sector.
    data.resize(size_t(bytes));
    *out = std::move(data);
    return true;
}

// One item of the play list. The mode decides which of the other fields count. A memory item keeps
// just the pointer, so the bytes must stay valid for as long as the item may be opened or played,
// repeats of the list included.
struct Entry {
    int mode = 0; // 0 path, 1 partition entry, 2 memory
    std::string path;
    int32_t partition = 0;
    int32_t file_id = 0;
    const uint8_t* data = nullptr;
    int32_t size = 0;
};

// One open file of the list: its bytes, demuxer and video decoder.
struct OpenFile {
    // Empty for a memory entry, where `data` points at the caller's bytes instead.
    std::vector<uint8_t> owned;
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The order of these members matters: they are destroyed from the last to the first, so the
    // decoder goes before the demuxer it reads from, and the demuxer before the bytes in `owned`.
    std::unique_ptr<MovieDemuxer> demuxer;
    MovieStreamDecoder video;
    AVFrame* frame = nullptr;
    int video_stream = -1;
    int audio_count = 0;
    int video_count = 0;
    int32_t fps_x1000 = kDefaultFps;
    // Video packets found by the counting pass in OpenEntry, known before anything is decoded.
    int32_t total_frames = 0;
    int32_t decoded = 0; // frames of this file decoded so far

    ~OpenFile() { av_frame_free(&frame); }
};

} // namespace

// A player: its list of entries, the one open file, and a pool holding the latest decoded picture.
// No thread drives it; Advance, called from the status and frame queries, catches up with the
// clock.
struct MwPly {
    MwsfdCrePrm prm = {};
    std::vector<uint8_t> own_pool;
    uint8_t* pool = nullptr; // max_width x max_height x 3 / 2 bytes
    int32_t pool_size = 0;

    std::vector<Entry> entries;
    size_t entry_index = 0;
    bool loop = false;
    std::unique_ptr<OpenFile> file;

    int32_t status = kMwPlyStatStop;
    bool paused = false;
    // Meaningful while `paused` is set; the playing time stands still at this value.
    int64_t pause_start = 0;
    int64_t file_start = 0; // clock microseconds at which the current file's frame 0 is due
    // In tenths of a decibel, 0 being full volume and negative values quieter.
    int32_t volume = 0;
    // Counts among the audio streams, not all streams; read when a file is opened.
    int32_t audio_ch = 0;
    int32_t video_ch = 0;

    bool has_frame = false;
    int32_t frame_width = 0;
    int32_t frame_height = 0;
    int32_t frame_ptype = 0;
    int32_t frame_interlaced = 0;
    // Sound: the chosen audio stream of the current file, read by a second demuxer over its bytes
    // (dropped before those bytes go).
    MovieSound sound;
    // Keeps the message about an unplayable sample rate to one per player.
    bool rate_reported = false;
    int32_t fno_file = -1; // frame of the current file in the pool
    int32_t concat = 0;
    int32_t total_shown = 0;
    int32_t shown_before_file = 0; // frames of the files before the current one
    SwsContext* scale = nullptr;
};

namespace {

int64_t Now() {
    return Clock()->NowMicroseconds();
}

// Start of frame `index` in microseconds from the start of its file: frame 30 at 30000 is 30 *
// 1000000000 / 30000 = 1000000. Given a frame count, it is the length of that many frames.
int64_t FrameDueMicros(int32_t fps_x1000, int64_t index) {
    return index * 1000000000LL / fps_x1000;
}

// Loads the entry's bytes, counts its video frames in one pass, then opens a fresh demuxer and
// decoder at the beginning. A failure at any stage gives null, and what was loaded so far goes
// with the OpenFile.
std::unique_ptr<OpenFile> OpenEntry(const Entry& entry, int video_ch) {
    auto file = std::make_unique<OpenFile>();
    if (entry.mode == 0) {
        FILE* handle = std::fopen(HostPath(entry.path.c_str()).c_str(), "rb");
        if (handle == nullptr) {
            return nullptr;
        }
        uint8_t chunk[65536];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, handle)) > 0) {
            file->owned.insert(file->owned.end(), chunk, chunk + n);
        }
        std::fclose(handle);
        file->data = file->owned.data();
        file->size = file->owned.size();
    } else if (entry.mode == 1) {
        AdxfFile* handle = adxf_OpenInPartition(entry.partition, entry.file_id);
        if (handle == nullptr) {
            return nullptr;
        }
        bool read = ReadWholeHandle(handle, &file->owned);
        // Closed before the result is looked at, so a failed read does not keep the handle.
        adxf_CloseHandle(handle);
        if (!read) {
            return nullptr;
        }
        file->data = file->owned.data();
        file->size = file->owned.size();
    } else {
        if (entry.data == nullptr || entry.size <= 0) {
            return nullptr;
        }
        // Used in place, without a copy.
        file->data = entry.data;
        file->size = size_t(entry.size);
    }
    if (file->size == 0) {
        return nullptr;
    }
    // The frame count: a pass that demuxes without decoding.
    {
        // Counting reads the input to its end, so it has a demuxer of its own and the one used for
        // playing still stands at the start.
        MovieDemuxer counter;
        // The container is named rather than probed: an MPEG program stream is expected.
        if (!counter.OpenMemory(file->data, file->size, 0, "mpeg")) {
            return nullptr;
        }
        int stream = counter.StreamOf(AVMEDIA_TYPE_VIDEO, video_ch);
        if (stream < 0) {
            return nullptr;
        }
        AVPacket* packet = av_packet_alloc();
        if (packet == nullptr) {
            return nullptr;
        }
        while (av_read_frame(counter.Format(), packet) >= 0) {
            if (packet->stream_index == stream) {
                ++file->total_frames;
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    file->demuxer = std::make_unique<MovieDemuxer>();
    if (!file->demuxer->OpenMemory(file->data, file->size, 0, "mpeg")) {
        return nullptr;
    }
    file->video_stream = file->demuxer->StreamOf(AVMEDIA_TYPE_VIDEO, video_ch);
    file->video_count = file->demuxer->CountOf(AVMEDIA_TYPE_VIDEO);
    file->audio_count = file->demuxer->CountOf(AVMEDIA_TYPE_AUDIO);
    if (file->video_stream < 0) {
        return nullptr;
    }
    AVFormatContext* format = file->demuxer->Format();
    // Audio packets are dropped here because the sound reads the same bytes through another
    // demuxer.
    file->demuxer->KeepOnly(file->video_stream);
    AVStream* stream = format->streams[file->video_stream];
    file->frame = av_frame_alloc();
    if (file->frame == nullptr || !file->video.Open(format, file->video_stream)) {
        return nullptr;
    }
    file->fps_x1000 = FpsX1000(stream);
    return file;
}

// Tenths of a decibel to an amplitude factor: -200 is -20 dB, 10^(-200/200) = 0.1, and 0 gives 1.
// The minimum level is cut to exact silence.
float LevelGain(int32_t level) {
    return level <= kMwPlyMinVolume ? 0.0f : float(std::pow(10.0, level / 200.0));
}

// Opens the audio stream `channel` of the file for the player's sound; the file stays silent
// without an engine, without such a stream or at a rate other than the output's.
void OpenAudio(MwPly* ply, OpenFile* file, int channel) {
    // Dropped first, so that each early return below leaves the file silent instead of holding on
    // to the previous source.
    ply->sound.DropSource();
    if (MovieSoundEngine() == nullptr) {
        return;
    }
    // A separate demuxer lets the sound be read ahead without disturbing the video's place in the
    // file.
    auto demuxer = std::make_unique<MovieDemuxer>();
    if (!demuxer->OpenMemory(file->data, file->size, 0, "mpeg")) {
        return;
    }
    int stream = demuxer->StreamOf(AVMEDIA_TYPE_AUDIO, channel);
    if (stream < 0) {
        return;
    }
    const AVCodecParameters* par = demuxer->Format()->streams[stream]->codecpar;
    if (par->sample_rate != kAudioRate) {
        if (!ply->rate_reported) {
            std::fprintf(stderr, "movie kit: audio at %d Hz is not played (the output runs at %d Hz)\n",
                         par->sample_rate, kAudioRate);
            ply->rate_reported = true;
        }
        return;
    }
    int channels = par->ch_layout.nb_channels;
    // Mono and stereo are taken; other layouts stay silent.
    if (channels < 1 || channels > 2 || !ply->sound.SetSource(std::move(demuxer), stream)) {
        return;
    }
    ply->sound.SetGain(LevelGain(ply->volume));
    // NextFile can get here while the player is paused, and the new file's sound must then wait as
    // well.
    ply->sound.SetRunning(!ply->paused);
}

// Decodes the next frame of the file into file->frame; false at its end.
bool DecodeNext(OpenFile* file) {
    if (!file->video.Next(file->frame)) {
        return false;
    }
    // Counts along with fno_file, and gives NextFile the length of the file when its frames run
    // out.
    ++file->decoded;
    return true;
}

// Copies file->frame into the pool as 4:2:0 planes cut to the maximum size.
void StoreFrame(MwPly* ply) {
    AVFrame* frame = ply->file->frame;
    // Both sides are rounded down to even numbers, since the chroma planes hold half as many
    // columns and rows.
    int32_t width = std::min<int32_t>(frame->width & ~1, ply->prm.max_width & ~1);
    int32_t height = std::min<int32_t>(frame->height & ~1, ply->prm.max_height & ~1);
    // The pool and the stored size are left alone, so the previous picture stays valid.
    if (width <= 0 || height <= 0) {
        return;
    }
    uint8_t* y = ply->pool;
    // The planes lie back to back without padding. At 320 x 240, u starts at 76800 and v at 76800
    // + 19200 = 96000, and the end is 115200. mwPlyGetPlanes computes the same layout from the
    // stored size, so the two must change together.
    uint8_t* u = y + size_t(width) * height;
    uint8_t* v = u + size_t(width / 2) * (height / 2);
    if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) {
        // Copied row by row because the decoder's rows may be wider than the picture.
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(y + size_t(row) * width, frame->data[0] + size_t(row) * frame->linesize[0], size_t(width));
        }
        for (int32_t row = 0; row < height / 2; ++row) {
            std::memcpy(u + size_t(row) * (width / 2), frame->data[1] + size_t(row) * frame->linesize[1],
                        size_t(width / 2));
            std::memcpy(v + size_t(row) * (width / 2), frame->data[2] + size_t(row) * frame->linesize[2],
                        size_t(width / 2));
        }
    } else {
        // Another layout: scaled into the pool's planes at the cut size.
        ply->scale = sws_getCachedContext(ply->scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                          width, height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        // The cached call frees the old context when it cannot reuse it, so its result must
        // replace the stored pointer even when it is null.
        if (ply->scale == nullptr) {
            return;
        }
        uint8_t* planes[4] = {y, u, v, nullptr};
        int pitches[4] = {width, width / 2, width / 2, 0};
        sws_scale(ply->scale, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    }
    ply->frame_width = width;
    ply->frame_height = height;
    ply->frame_ptype = frame->pict_type == AV_PICTURE_TYPE_I ? 1
                       : frame->pict_type == AV_PICTURE_TYPE_P ? 2
                       : frame->pict_type == AV_PICTURE_TYPE_B ? 3
                                                                : 4;
    ply->frame_interlaced = frame->interlaced_frame ? 2 : 1;
    ply->has_frame = true;
}

// The sound is closed before the file because its demuxer reads the file's bytes. With no file
// left, mwPlyGetCurFrm answers 0 whatever has_frame says.
void Fail(MwPly* ply) {
    ply->sound.Close();
    ply->file.reset();
    ply->status = kMwPlyStatError;
}

// Begins the list at its first entry with all counters reset. Loop flag, volume and chosen
// channels carry over from before. An empty list ends in the error state.
void Start(MwPly* ply) {
    ply->entry_index = 0;
    ply->concat = 0;
    ply->total_shown = 0;
    ply->shown_before_file = 0;
    // -1 stands for no frame yet, so frame 0 is already due at the first Advance.
    ply->fno_file = -1;
    ply->has_frame = false;
    ply->paused = false;
    ply->sound.Close(); // a new start drops what waited of the last one
    ply->file = ply->entries.empty() ? nullptr : OpenEntry(ply->entries[0], ply->video_ch);
    if (!ply->file) {
        Fail(ply);
        return;
    }
    // Taken after the file is loaded and counted, so that time is not charged to the movie.
    ply->file_start = Now();
    ply->status = kMwPlyStatPlaying;
    OpenAudio(ply, ply->file.get(), ply->audio_ch);
}

// Moves to the next file of the list; false when the list has ended.
bool NextFile(MwPly* ply) {
    // Measured by the frames really decoded, and before the old file is replaced. 100 frames at
    // 25000 last 4000000 microseconds.
    int64_t length = FrameDueMicros(ply->file->fps_x1000, ply->file->decoded);
    size_t next = ply->entry_index + 1;
    if (next >= ply->entries.size()) {
        if (!ply->loop) {
            return false;
        }
        // Looping goes back to the first entry, so the whole list repeats and not just its last
        // file.
        next = 0;
    }
    auto file = OpenEntry(ply->entries[next], ply->video_ch);
    if (!file) {
        // Also answers false, like the end of the list; Advance tells the two apart by the status.
        Fail(ply);
        return false;
    }
    // Adds the frames stored from the old file: with its last frame numbered 99 this adds 100, so
    // the next file's frame 0 continues as 100.
    ply->shown_before_file += ply->fno_file + 1;
    ply->entry_index = next;
    // The source reads the old file's bytes, so it must go before they are replaced.
    ply->sound.DropSource();
    ply->file = std::move(file);
    // Moved on by the old file's length rather than set to the present, so late calls do not add
    // up to a drift over the list.
    ply->file_start += length;
    ply->fno_file = -1;
    ++ply->concat;
    OpenAudio(ply, ply->file.get(), ply->audio_ch);
    return true;
}

// Decodes up to the frame due at the clock's now.
void Advance(MwPly* ply) {
    // Nothing moves after the end, but the file stays open, so the last picture can still be
    // fetched.
    if (ply->status != kMwPlyStatPlaying || !ply->file) {
        return;
    }
    if (!ply->paused) {
        ply->sound.Feed();
    }
    // A paused player is judged at the moment it was paused, so repeated calls find nothing new
    // due.
    int64_t now = ply->paused ? ply->pause_start : Now();
    // The bound ends the loop even for a looping list whose files yield no frames: their length is
    // 0, so changing files would never catch up with the clock.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        OpenFile* file = ply->file.get();
        int64_t elapsed = now - ply->file_start;
        // Index of the frame due now: 500000 microseconds at 30000 give 500000 * 30000 /
        // 1000000000 = 15. Times before the start are set to -1 separately, because division
        // rounds toward zero and would make frame 0 due too early.
        int64_t due = elapsed < 0 ? -1 : elapsed * file->fps_x1000 / 1000000000LL;
        if (ply->fno_file >= due) {
            return;
        }
        if (DecodeNext(file)) {
            // After a long gap the late frames are decoded and stored one after another, each over
            // the last, and the caller sees the final one.
            StoreFrame(ply);
            ++ply->fno_file;
            ++ply->total_shown;
            continue;
        }
        // The file's frames ran out: its last frame shows until its time is over.
        if (due < file->decoded) {
            return;
        }
        if (!NextFile(ply)) {
            // NextFile may have failed to open the file and set the error state, which must not be
            // reported as a normal end.
            if (ply->status != kMwPlyStatError) {
                ply->status = kMwPlyStatPlayEnd;
            }
            return;
        }
    }
}

// The entry is just queued. A playing list reaches it in turn; a list that has already ended has
// to be started again.
void AddEntry(MwPly* ply, Entry entry) {
    if (ply != nullptr) {
        ply->entries.push_back(std::move(entry));
    }
}

Entry PathEntry(const char* path) {
    Entry entry;
    entry.mode = 0;
    // A std::string cannot be built from a null pointer.
    entry.path = path != nullptr ? path : "";
    return entry;
}

Entry PartitionEntry(int32_t partition, int32_t file_id) {
    Entry entry;
    entry.mode = 1;
    entry.partition = partition;
    entry.file_id = file_id;
    return entry;
}

void StartOne(MwPly* ply, Entry entry, bool loop) {
    if (ply == nullptr) {
        return;
    }
    // Replaces the whole list, entries queued earlier included.
    ply->entries.clear();
    ply->entries.push_back(std::move(entry));
    ply->loop = loop;
    Start(ply);
}

} // namespace

void mwPlyInitSfdFx(const MwsfdInitPrm* prm) {
    g_init_prm = prm != nullptr ? *prm : MwsfdInitPrm{60.0f, 1, 2, 0};
    g_initialized = true;
    av_log_set_level(AV_LOG_QUIET);
}

// Blocks the creation of new players; existing ones go on working, since the flag is tested at
// creation.
void mwPlyFinishSfdFx() {
    g_initialized = false;
}

int mwPlyIsInitialized() {
    return g_initialized ? 1 : 0;
}

const MwsfdInitPrm* mwPlyGetInitPrm() {
    return &g_init_prm;
}

void mwPlySetAudioEngine(AudioEngine* engine) {
    // The same setting as MovieSetAudioEngine, so one engine serves both kinds of movie player.
    MovieSoundSetEngine(engine);
}

void mwPlySetClock(MovieClock* clock) {
    // Set it before starting a player: file_start and pause_start are readings of the clock then
    // in use and do not compare with another one's. The clock must outlive its use here.
    g_clock = clock;
}

int32_t mwPlyGetTimerChannel() {
    return 0;
}

// Looks at the leading bytes of a file without creating a player. Unless `info` is null it is
// cleared first, so a 0 answer leaves it zeroed.
int mwPlyGetHdrInf(const uint8_t* buffer, int32_t size, MwsfdHdrInf* info) {
    if (info == nullptr) {
        return 0;
    }
    *info = MwsfdHdrInf{};
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    MovieDemuxer demuxer;
    // The probe size equals the buffer's, so all the given bytes may be searched for streams.
    if (!demuxer.OpenMemory(buffer, size_t(size), size, "mpeg")) {
        return 0;
    }
    int video = demuxer.StreamOf(AVMEDIA_TYPE_VIDEO, 0);
    if (video < 0) {
        return 0;
    }
    const AVStream* stream = demuxer.Format()->streams[video];
    const AVCodecParameters* par = stream->codecpar;
    // Just MPEG-1 video with a known size counts as playable.
    if (par->codec_id != AV_CODEC_ID_MPEG1VIDEO || par->width <= 0 || par->height <= 0) {
        return 0;
    }
    info->width = par->width;
    info->height = par->height;
    info->fps_x1000 = FpsX1000(stream);
    // Counting needs the whole file; OpenEntry does it when the file is played.
    info->frame_count = 0;
    int audio = demuxer.StreamOf(AVMEDIA_TYPE_AUDIO, 0);
    if (audio >= 0) {
        const AVCodecParameters* apar = demuxer.Format()->streams[audio]->codecpar;
        info->audio_rate = apar->sample_rate;
        info->audio_channels = apar->ch_layout.nb_channels;
    }
    info->ftype = audio >= 0 ? kMwPlyFileTypeVideoSound : kMwPlyFileTypeVideo;
    info->playable = 1;
    return 1;
}

// Room for the asked number of 4:2:0 pictures, at least one, plus the header, rounded up to 64
// bytes. One picture of 320 x 240 takes 115200 + 64 = 115264, already a multiple of 64. The sum is
// made in 64 bits and capped at the largest int32_t.
int32_t mwPlyCalcWorkCprmSfd(const MwsfdCrePrm* prm) {
    if (prm == nullptr || prm->max_width <= 0 || prm->max_height <= 0) {
        return 0;
    }
    int64_t plane = int64_t(prm->max_width) * prm->max_height * 3 / 2;
    int64_t size = int64_t(std::max(prm->nfrm_pool_wk, 1)) * plane + kWorkHeader;
    size = (size + 63) & ~int64_t(63);
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

MwPly* mwPlyCreateSofdec(const MwsfdCrePrm* prm) {
    // The area is limited to 2^26 pixels, which keeps the pool size below in 32 bits: 2^26 * 3 =
    // 201326592 before the halving.
    if (!g_initialized || prm == nullptr || prm->max_width <= 0 || prm->max_height <= 0 ||
        int64_t(prm->max_width) * prm->max_height > (int64_t(1) << 26)) {
        return nullptr;
    }
    auto* ply = new MwPly();
    ply->prm = *prm;
    ply->pool_size = prm->max_width * prm->max_height * 3 / 2;
    uintptr_t work = reinterpret_cast<uintptr_t>(prm->work);
    if (prm->work != nullptr && prm->wksize >= mwPlyCalcWorkCprmSfd(prm)) {
        // Skips the header, then rounds up to 64 bytes. Work at 0x1000 puts the pool at 0x1040;
        // work at 0x1010 puts it at 0x1080, 112 bytes in.
        uintptr_t aligned = (work + kWorkHeader + 63) & ~uintptr_t(63);
        // Rounding can use up more than the header's share, so the end is checked again. In the
        // 115264-byte case an offset of 112 ends at 115312, which does not fit, and the player
        // allocates its own pool.
        if (aligned + uintptr_t(ply->pool_size) <= work + uintptr_t(prm->wksize)) {
            ply->pool = reinterpret_cast<uint8_t*>(aligned);
        }
    }
    if (ply->pool == nullptr) {
        // Not resized after this, so `pool` stays valid for the player's life.
        ply->own_pool.resize(size_t(ply->pool_size));
        ply->pool = ply->own_pool.data();
    }
    return ply;
}

// The scaler is a plain pointer and needs freeing by hand; the other members free themselves. A
// work area from the caller is not released here, and must stay valid until this call.
void mwPlyDestroy(MwPly* ply) {
    if (ply != nullptr) {
        ply->sound.Close();
        sws_freeContext(ply->scale);
        delete ply;
    }
}

void mwPlyStartFname(MwPly* ply, const char* path) {
    StartOne(ply, PathEntry(path), false);
}
void mwPlyStartFnameLp(MwPly* ply, const char* path) {
    StartOne(ply, PathEntry(path), true);
}
void mwPlyStartAfs(MwPly* ply, int32_t partition, int32_t file_id) {
    StartOne(ply, PartitionEntry(partition, file_id), false);
}
void mwPlyStartAfsLp(MwPly* ply, int32_t partition, int32_t file_id) {
    StartOne(ply, PartitionEntry(partition, file_id), true);
}
void mwPlyStartMem(MwPly* ply, const void* data, int32_t size) {
    Entry entry;
    entry.mode = 2;
    // Kept as a pointer: the caller's bytes must stay in place while the player may read them.
    entry.data = static_cast<const uint8_t*>(data);
    entry.size = size;
    StartOne(ply, std::move(entry), false);
}
void mwPlyEntryFname(MwPly* ply, const char* path) {
    AddEntry(ply, PathEntry(path));
}
void mwPlyEntryAfs(MwPly* ply, int32_t partition, int32_t file_id) {
    AddEntry(ply, PartitionEntry(partition, file_id));
}
void mwPlyEntryMem(MwPly* ply, const void* data, int32_t size) {
    Entry entry;
    entry.mode = 2;
    entry.data = static_cast<const uint8_t*>(data);
    entry.size = size;
    AddEntry(ply, std::move(entry));
}
void mwPlySetLpFlg(MwPly* ply, int flag) {
    if (ply != nullptr) {
        // Looked at when the last file of the list runs out, so it can be changed during playback.
        ply->loop = flag != 0;
    }
}
// Plays the entries queued so far from the first one, without clearing the list as the single-file
// starts do.
void mwPlyStartSeamless(MwPly* ply) {
    if (ply != nullptr) {
        Start(ply);
    }
}

// Empties the list too, so new entries are needed before the next seamless start. The count of
// decoded frames stays readable until then.
void mwPlyStop(MwPly* ply) {
    if (ply == nullptr) {
        return;
    }
    ply->sound.Close();
    ply->file.reset();
    ply->entries.clear();
    ply->status = kMwPlyStatStop;
    ply->has_frame = false;
}

int32_t mwPlyGetStat(MwPly* ply) {
    if (ply == nullptr) {
        return -1;
    }
    // Asking for the status moves playback on: without this call or mwPlyGetCurFrm no frames are
    // decoded and the end is not noticed.
    Advance(ply);
    return ply->status;
}

void mwPlyPause(MwPly* ply, int flag) {
    // A repeated request is ignored; a second pause would otherwise overwrite pause_start and lose
    // the time already waited.
    if (ply == nullptr || (flag != 0) == ply->paused) {
        return;
    }
    if (flag != 0) {
        ply->pause_start = Now();
        ply->paused = true;
        ply->sound.SetRunning(false);
    } else {
        // Shifts the start by the length of the pause. Paused at 5 s and resumed at 8 s,
        // file_start moves 3 s and the frame due is the same as before.
        ply->file_start += Now() - ply->pause_start;
        ply->paused = false;
        ply->sound.SetRunning(true);
    }
}

int mwPlyIsPause(MwPly* ply) {
    return ply != nullptr && ply->paused ? 1 : 0;
}

void mwPlySetOutVol(MwPly* ply, int32_t level) {
    if (ply != nullptr) {
        // Stored as well as applied, because OpenAudio sets the gain again for each file.
        ply->volume = std::clamp(level, kMwPlyMinVolume, 0);
        ply->sound.SetGain(LevelGain(ply->volume));
    }
}
int32_t mwPlyGetOutVol(MwPly* ply) {
    return ply != nullptr ? ply->volume : 0;
}
void mwPlySetAudioCh(MwPly* ply, int32_t channel) {
    if (ply != nullptr) {
        // Takes effect when the next file is opened; the sound playing now is not switched.
        ply->audio_ch = channel;
    }
}
void mwPlySetVideoCh(MwPly* ply, int32_t channel) {
    if (ply != nullptr) {
        // Like the audio channel, used from the next opened file on. A file without this video
        // stream fails to open.
        ply->video_ch = channel;
    }
}
int32_t mwPlyGetAudioCh(MwPly* ply) {
    return ply != nullptr ? ply->audio_ch : 0;
}
int32_t mwPlyGetVideoCh(MwPly* ply) {
    return ply != nullptr ? ply->video_ch : 0;
}
int32_t mwPlyGetNumAudioCh(MwPly* ply) {
    return ply != nullptr && ply->file ? ply->file->audio_count : 0;
}
int32_t mwPlyGetNumVideoCh(MwPly* ply) {
    return ply != nullptr && ply->file ? ply->file->video_count : 0;
}
int32_t mwPlyGetTotalFrmNum(MwPly* ply) {
    // Covers the current file alone, whereas mwPlyGetNumDecFrm counts over all files since the
    // last start.
    return ply != nullptr && ply->file ? ply->file->total_frames : 0;
}
int32_t mwPlyGetNumDecFrm(MwPly* ply) {
    // Includes frames that Advance decoded and replaced before a caller could see them.
    return ply != nullptr ? ply->total_shown : 0;
}

// Catches up with the clock, then describes the picture in the pool. No pixels are copied: a later
// call that decodes another frame writes over the same memory.
int mwPlyGetCurFrm(MwPly* ply, MwsfdFrmObj* frame) {
    if (ply == nullptr || frame == nullptr) {
        return 0;
    }
    *frame = MwsfdFrmObj{};
    Advance(ply);
    if (!ply->has_frame || !ply->file) {
        return 0;
    }
    int32_t fps = ply->file->fps_x1000;
    frame->bufadr = ply->pool;
    frame->buf_fmt = ply->prm.buf_fmt;
    frame->width = ply->frame_width;
    frame->height = ply->frame_height;
    // Size in blocks of 16 pixels, rounded up: a width of 360 gives 375 / 16 = 23.
    frame->x_mb = (ply->frame_width + 15) / 16;
    frame->y_mb = (ply->frame_height + 15) / 16;
    frame->ptype = ply->frame_ptype;
    frame->fps_x1000 = fps;
    // Runs on across files: after a first file of 100 frames, frame 5 of the second is 105.
    frame->fno = ply->shown_before_file + ply->fno_file;
    frame->tunit = fps;
    // Counted in units of 1 / tunit seconds: frame 60 at 30000 has time 60000, which is 2 seconds.
    frame->time = frame->fno * 1000;
    frame->concat_cnt = ply->concat;
    frame->fno_per_file = ply->fno_file;
    frame->time_per_file = ply->fno_file * 1000;
    frame->frm_type = ply->frame_interlaced;
    return 1;
}

// Nothing to hand back, as the picture stays in the player's single pool.
void mwPlyRelCurFrm(MwPly*) {}

// Compares the clock with the stored frame and decodes nothing, so the answer stays 1 until
// Advance runs.
int mwPlyIsNextFrmReady(MwPly* ply) {
    if (ply == nullptr || !ply->file || ply->status != kMwPlyStatPlaying) {
        return 0;
    }
    int64_t now = ply->paused ? ply->pause_start : Now();
    int64_t due = (now - ply->file_start) * ply->file->fps_x1000 / 1000000000LL;
    return due > ply->fno_file ? 1 : 0;
}

// Does not advance playback: the planes are those of the picture stored last, so they match the
// latest mwPlyGetCurFrm if no other call has advanced the player since.
int mwPlyGetPlanes(MwPly* ply, MwsfdPlanes* planes) {
    if (ply == nullptr || planes == nullptr || !ply->has_frame) {
        return 0;
    }
    int32_t w = ply->frame_width;
    int32_t h = ply->frame_height;
    planes->y = ply->pool;
    planes->u = ply->pool + size_t(w) * h;
    planes->v = planes->u + size_t(w / 2) * (h / 2);
    planes->y_pitch = w;
    planes->u_pitch = w / 2;
    planes->v_pitch = w / 2;
    return 1;
}

// Writes the stored picture at its own size, without scaling: a larger output is filled with
// opaque black to the right and below, a smaller one cuts the picture. Bytes go out as blue,
// green, red, alpha.
int mwPlyConvertArgb(MwPly* ply, uint8_t* out, int32_t width, int32_t height, int32_t pitch) {
    MwsfdPlanes planes;
    if (out == nullptr || width <= 0 || height <= 0 || pitch < width * 4 || !mwPlyGetPlanes(ply, &planes)) {
        return 0;
    }
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* dst = out + size_t(row) * pitch;
        for (int32_t col = 0; col < width; ++col) {
            uint8_t* px = dst + size_t(col) * 4;
            if (row >= ply->frame_height || col >= ply->frame_width) {
                px[0] = px[1] = px[2] = 0;
                px[3] = 0xFF;
                continue;
            }
            // Video-range BT.601 in fixed point with 8 fraction bits. Luma runs from 16 to 235:
            // with neutral chroma, 235 gives (298 * 219 + 128) >> 8 = 255 and 16 gives 0.
            int c = planes.y[size_t(row) * planes.y_pitch + col] - 16;
            // Halved coordinates, since each chroma sample covers a 2 x 2 block of pixels.
            int d = planes.u[size_t(row / 2) * planes.u_pitch + col / 2] - 128;
            int e = planes.v[size_t(row / 2) * planes.v_pitch + col / 2] - 128;
            int r = (298 * c + 409 * e + 128) >> 8;
            int g = (298 * c - 100 * d - 208 * e + 128) >> 8;
            int b = (298 * c + 516 * d + 128) >> 8;
            // Strong colours can leave the range 0 to 255 and would wrap around in the cast if
            // they were not clamped.
            px[0] = uint8_t(std::clamp(b, 0, 255));
            px[1] = uint8_t(std::clamp(g, 0, 255));
            px[2] = uint8_t(std::clamp(r, 0, 255));
            px[3] = 0xFF;
        }
    }
    return 1;
}

} // namespace plat
