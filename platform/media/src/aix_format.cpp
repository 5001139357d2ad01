/*
 * Packs ADX tracks into one AIX container and unpacks them again. aix_Write puts a segment entry
 * and a track table in front, then one AIXP chunk per track with its ADX header, then rounds of
 * chunks that interleave the audio frames. aix_Read checks those tables, starts each output with
 * its track's header and appends frames by track index. The end mark is dropped on writing and a
 * fresh one is added on reading, so each result is again a stream with header, frames and end.
 * Container numbers are big-endian.
 */
#include "platform/aix_format.h"

#include "platform/adx_codec.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

constexpr size_t kSegmentTable = 0x20;
constexpr size_t kSegmentEntry = 0x10;
constexpr uint32_t kFramesPerChunk = 64;

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t Be16(const uint8_t* p) {
    return uint32_t(p[0]) << 8 | p[1];
}
// Writes only where four bytes already exist and otherwise does nothing, so the vector must be
// sized first.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    if (at + 4 <= out->size()) {
        std::memcpy(out->data() + at, bytes, 4);
    }
}
void Append(std::vector<uint8_t>* out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
bool Tag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

bool Refuse(std::string* message, const std::string& text) {
    if (message != nullptr)
        *message = "AIX: " + text;
    return false;
}

// head and frames point into the caller's ADX vectors, which must stay unchanged while the tracks
// are in use.
struct Track {
    AdxHeader header;
    const uint8_t* head = nullptr; // the ADX header bytes
    const uint8_t* frames = nullptr;
    size_t frame_count = 0;
};

void AppendChunk(std::vector<uint8_t>* out, uint8_t index, uint8_t tracks, uint16_t duration,
                 int32_t sequence, const uint8_t* payload, size_t size) {
    const size_t at = out->size();
    out->resize(at + 16, 0);
    std::memcpy(out->data() + at, "AIXP", 4);
    // The size field counts the 8 bytes after it plus the payload: 36 payload bytes give 44, and
    // the next chunk starts 8 + 44 = 52 bytes after this one.
    Put32(out, at + 4, uint32_t(size + 8));
    (*out)[at + 8] = index;
    (*out)[at + 9] = tracks;
    (*out)[at + 10] = uint8_t(duration >> 8);
    (*out)[at + 11] = uint8_t(duration);
    Put32(out, at + 12, uint32_t(sequence));
    Append(out, payload, size);
}

} // namespace

std::vector<uint8_t> aix_Write(const std::vector<std::vector<uint8_t>>& adx_tracks, std::string* message) {
    if (adx_tracks.empty() || adx_tracks.size() > size_t(kAixMaxTracks)) {
        Refuse(message, "1 to 8 tracks");
        return {};
    }
    std::vector<Track> tracks;
    for (const std::vector<uint8_t>& adx : adx_tracks) {
        Track t;
        if (adx_ParseHeader(adx.data(), adx.size(), &t.header, message) != kAdxOk) {
            return {};
        }
        const size_t frame_bytes = size_t(t.header.channels) * kAdxBlockBytes;
        t.head = adx.data();
        t.frames = adx.data() + t.header.data_offset;
        // The division drops a partial frame at the end.
        t.frame_count = (adx.size() - t.header.data_offset) / frame_bytes;
        // Leave the end mark out: the reader adds its own.
        while (t.frame_count > 0 && (Be16(t.frames + (t.frame_count - 1) * frame_bytes) & 0x8000) != 0) {
            --t.frame_count;
        }
        tracks.push_back(t);
    }
    const uint8_t count = uint8_t(tracks.size());
    const size_t stream_list = kSegmentTable + kSegmentEntry + 0x10;
    // Rounds the tables up to a multiple of 0x800 bytes: with two tracks they end at 0x40 + 8 + 16
    // = 0x58, so the chunks start at 0x800.
    const size_t first = (stream_list + 8 + 8 * tracks.size() + 0x7FF) / 0x800 * 0x800;
    std::vector<uint8_t> out(first, 0);
    std::memcpy(out.data(), "AIXF", 4);
    // Counted from byte 8, so aix_Read adds 8 to get the chunk start back.
    Put32(&out, 4, uint32_t(first - 8));
    Put32(&out, 8, 0x01000014);
    Put32(&out, 12, 0x00000800);
    out[24] = 0;
    out[25] = 1; // one segment
    Put32(&out, kSegmentTable, uint32_t(first));
    // The segment takes its sample count and rate from the first track only.
    Put32(&out, kSegmentTable + 8, tracks[0].header.samples);
    Put32(&out, kSegmentTable + 12, uint32_t(tracks[0].header.rate));
    out[stream_list] = count;
    for (size_t i = 0; i < tracks.size(); ++i) {
        Put32(&out, stream_list + 8 + 8 * i, uint32_t(tracks[i].header.rate));
        out[stream_list + 8 + 8 * i + 4] = uint8_t(tracks[i].header.channels);
    }
    // aix_Read takes the first chunks as headers by position, so they go out in track order before
    // any audio.
    for (size_t i = 0; i < tracks.size(); ++i) {
        AppendChunk(&out, uint8_t(i), count, 0, 0, tracks[i].head, tracks[i].header.data_offset);
    }
    int32_t sequence = 0;
    // Each round gives every unfinished track up to 64 frames under one sequence number. Tracks of
    // 100 and 64 frames get 64 each in round 0, then 36 for the first alone in round 1; round 2
    // adds nothing and ends the loop.
    for (size_t at = 0;; at += kFramesPerChunk) {
        bool any = false;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            if (at >= t.frame_count)
                continue;
            const size_t n = std::min<size_t>(kFramesPerChunk, t.frame_count - at);
            const size_t frame_bytes = size_t(t.header.channels) * kAdxBlockBytes;
            AppendChunk(&out, uint8_t(i), count, uint16_t(n * kAdxBlockSamples), sequence,
                        t.frames + at * frame_bytes, n * frame_bytes);
            any = true;
        }
        if (!any)
            break;
        ++sequence;
    }
    Put32(&out, kSegmentTable + 4, uint32_t(out.size() - first));
    return out;
}

bool aix_Read(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* tracks,
              std::string* message) {
    tracks->clear();
    if (data == nullptr || size < kSegmentTable)
        return Refuse(message, "shorter than its header");
    if (!Tag(data, "AIXF") || Be32(data + 8) != 0x01000014 || Be32(data + 12) != 0x00000800)
        return Refuse(message, "no AIX mark");
    // Held in 64 bits, so that sizes near the 32-bit limit cannot wrap past the checks below.
    const uint64_t first = uint64_t(Be32(data + 4)) + 8;
    const uint32_t segments = Be16(data + 24);
    if (segments == 0)
        return Refuse(message, "no segment");
    const uint64_t stream_list = kSegmentTable + kSegmentEntry * uint64_t(segments) + 0x10;
    // Both tests come before the track count is read, as stream_list depends on a segment count
    // taken from the data.
    if (stream_list + 8 > first || first > size)
        return Refuse(message, "its tables pass the first chunk or the end");
    const uint32_t count = data[stream_list];
    if (count == 0 || count > uint32_t(kAixMaxTracks) || stream_list + 8 + 8 * uint64_t(count) > first)
        return Refuse(message, "bad track count");
    std::vector<AdxHeader> headers(count);
    tracks->assign(count, {});
    uint64_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 16 > size || !Tag(data + at, "AIXP"))
            return Refuse(message, "a track header chunk is missing");
        const uint64_t chunk = Be32(data + at + 4);
        if (chunk <= 8 || at + 8 + chunk > size)
            return Refuse(message, "a track header chunk passes the end");
        const uint8_t* head = data + at + 16;
        // The payload follows the 16 chunk bytes. Below it is cut or zero-filled to data_offset,
        // so that the audio starts where the ADX header says.
        const size_t head_size = size_t(chunk - 8);
        if (adx_ParseHeader(head, head_size, &headers[i], message) != kAdxOk) {
            tracks->clear();
            return false;
        }
        const uint32_t rate = Be32(data + stream_list + 8 + 8 * i);
        if (int(rate) != headers[i].rate || data[stream_list + 8 + 8 * i + 4] != headers[i].channels)
            return Refuse(message, "a track's header differs from the track table");
        (*tracks)[i].assign(head, head + std::min<size_t>(head_size, headers[i].data_offset));
        (*tracks)[i].resize(headers[i].data_offset, 0);
        at += 8 + chunk;
    }
    // Runs to the end of the data: an AIXE chunk is stepped over, not taken as the end, and fewer
    // than 8 trailing bytes are ignored.
    while (at + 8 <= size) {
        const uint64_t chunk = Be32(data + at + 4);
        if (at + 8 + chunk > size)
            return Refuse(message, "a chunk passes the end");
        if (Tag(data + at, "AIXP")) {
            if (chunk <= 8)
                return Refuse(message, "an empty chunk");
            const uint32_t index = data[at + 8];
            if (index >= count || data[at + 9] != count)
                return Refuse(message, "a chunk names no track");
            const int32_t sequence = int32_t(Be32(data + at + 12));
            const size_t frame_bytes = size_t(headers[index].channels) * kAdxBlockBytes;
            // Whole frames per chunk keep the channel blocks in step when chunks are joined.
            if ((chunk - 8) % frame_bytes != 0)
                return Refuse(message, "a chunk holds part of a frame");
            // Chunks with a negative sequence number are checked but add no audio.
            if (sequence >= 0) {
                const uint8_t* p = data + at + 16;
                (*tracks)[index].insert((*tracks)[index].end(), p, p + (chunk - 8));
            }
        } else if (!Tag(data + at, "AIXE")) {
            return Refuse(message, "an unknown chunk");
        }
        at += 8 + chunk;
    }
    // One closing frame per track: each channel's block starts with 0x80 0x01, whose top bit is
    // what aix_Write looks for when it strips the end.
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> end(size_t(headers[i].channels) * kAdxBlockBytes, 0);
        for (int c = 0; c < headers[i].channels; ++c) {
            end[size_t(c) * kAdxBlockBytes] = 0x80;
            end[size_t(c) * kAdxBlockBytes + 1] = 0x01;
        }
        (*tracks)[i].insert((*tracks)[i].end(), end.begin(), end.end());
    }
    return true;
}

} // namespace plat
