// Writes motion payloads into KX chunk files as kx_motion.h reads them.
//
// A motion chunk's data is the 20-byte header, the channel array, then each channel's keys, every
// part at a multiple of 4 bytes. The writer stores what it is given: keys in the order given, the
// flags, ranges and windows as they are, so that tests can also write motions the validation
// refuses. A motion without channels writes a null channel array.
//
// Not thread safe: a writer belongs to one thread at a time.
#pragma once

#include "kx/kx_file_writer.h"
#include "kx/kx_motion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A channel's fields apart from its keys.
struct kxMotionChannelDesc {
    uint32_t target_flags;
    uint32_t key_flags;
    int32_t target_index;
    float active_from;
    float active_to;
    float range_start;
    float range_end;
};

class kxMotionWriter {
public:
    kxMotionWriter(uint32_t flags, float start_frame, float end_frame);

    // Appends a channel with `count` keys of `key_size` bytes each (a multiple of 2). Answers the
    // channel's index, or -1 for a bad key size or null keys with a non-zero count.
    int AddChannel(const kxMotionChannelDesc& desc, const void* keys, uint32_t count, uint32_t key_size);
    // The same for an array of one of the key layouts of kx_motion.h.
    template <typename Key> int AddChannel(const kxMotionChannelDesc& desc, const std::vector<Key>& keys) {
        return AddChannel(desc, keys.data(), uint32_t(keys.size()), uint32_t(sizeof(Key)));
    }

    int GetChannelCount() const { return int(m_channels.size()); }

    // Writes the motion as a new chunk of `tag` ("NZMO", "NZMC", "NZML", "NZMM", "NZMA", or any tag
    // of an "NLIF" file); answers the payload position, or KX_WRITER_NO_POSITION when the writer
    // refused the data.
    uint32_t Write(kxChunkWriter* writer, uint32_t tag) const;
    // A whole chunk file of `file_tag` holding this motion as its only chunk; empty on failure.
    std::vector<unsigned char> BuildFile(uint32_t tag, uint32_t file_tag = KX_TAG_NZIF) const;

private:
    struct Channel {
        kxMotionChannelDesc desc;
        uint32_t count;
        std::vector<unsigned char> keys;
    };

    uint32_t m_uFlags;
    float m_fStart;
    float m_fEnd;
    std::vector<Channel> m_channels;
};
