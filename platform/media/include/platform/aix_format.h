// platform/media, AIX: several ADX streams (tracks) interleaved in one file, read and written.
//
// Layout (big-endian words unless said): "AIXF" at 0; at 4 the offset of the first track chunk
// minus 8; 0x01000014 at 8; 0x00000800 at 12; the segment count (16 bits) at 24; the segment
// table at 0x20 (16 bytes a segment: data offset, data size, sample count, rate); 16 bytes on, the
// track table: a track count (byte), 7 bytes, then per track its rate (word), channels (byte) and
// 3 bytes. From the first chunk offset, one "AIXP" chunk per track with its ADX header, then
// "AIXP" chunks of frames: tag, size (word, from byte 8), track index (byte), track count (byte),
// duration in samples (16 bits), sequence (word; negative: skipped), then the track's frames.
// aix_Read checks every size and offset against the file and refuses (with a message) a file that
// does not hold together; each track comes back as a whole ADX stream.
//
// Pure functions; thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr int kAixMaxTracks = 8;

// Tracks: whole ADX streams (adx_codec.h). Empty, with a message, for no track, more than
// kAixMaxTracks or a track that is no ADX stream.
std::vector<uint8_t> aix_Write(const std::vector<std::vector<uint8_t>>& tracks,
                               std::string* message = nullptr);

bool aix_Read(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>* tracks,
              std::string* message = nullptr);

} // namespace plat
