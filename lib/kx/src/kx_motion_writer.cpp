// Motion payloads for KX chunk files.
#include "kx/kx_motion_writer.h"

#include <cstring>

namespace {

// Byte positions inside the header and a channel record.
constexpr uint32_t HEADER_CHANNELS_SLOT = 16;
// The last field stored with Put32 is the key count at 28, so bytes 32 to 35 of a record stay
// zero.
constexpr uint32_t CHANNEL_KEYS_SLOT = 36;

void Put32(unsigned char* at, const void* value) {
    std::memcpy(at, value, 4);
}

} // namespace

kxMotionWriter::kxMotionWriter(uint32_t flags, float start_frame, float end_frame)
    : m_uFlags(flags), m_fStart(start_frame), m_fEnd(end_frame) {}

// Returns the new channel's index, 0 for the first, or -1 with nothing stored when the key size is
// zero or odd, or when keys is null with a nonzero count. The key bytes are copied, so the
// caller's buffer need not outlive the call.
int kxMotionWriter::AddChannel(const kxMotionChannelDesc& desc, const void* keys, uint32_t count,
                               uint32_t key_size) {
    if (key_size == 0 || key_size % 2 != 0 || (keys == nullptr && count != 0)) {
        return -1;
    }
    Channel channel;
    channel.desc = desc;
    channel.count = count;
    const auto* bytes = static_cast<const unsigned char*>(keys);
    // The count is widened before the multiplication, so with a 64-bit size_t a large key array
    // does not wrap at 32 bits.
    channel.keys.assign(bytes, bytes + size_t(count) * key_size);
    m_channels.push_back(std::move(channel));
    return int(m_channels.size()) - 1;
}

// Appends the header, then the record array, then the key arrays, because a pointer slot can be
// filled only once its target has a position. A failure midway leaves the earlier appends in the
// writer.
uint32_t kxMotionWriter::Write(kxChunkWriter* writer, uint32_t tag) const {
    if (writer->BeginChunk(tag) < 0) {
        return KX_WRITER_NO_POSITION;
    }
    unsigned char header[sizeof(kxMotion)] = {};
    const int32_t channel_count = int32_t(m_channels.size());
    Put32(header + 0, &m_uFlags);
    Put32(header + 4, &m_fStart);
    Put32(header + 8, &m_fEnd);
    Put32(header + 12, &channel_count);
    const uint32_t motion = writer->Append(header, sizeof header, 4);
    if (motion == KX_WRITER_NO_POSITION || writer->SetPayload(motion) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    if (m_channels.empty()) {
        return motion;
    }

    // The array starts zeroed, which is what leaves the key slot null for a channel without keys.
    std::vector<unsigned char> records(m_channels.size() * sizeof(kxMotionChannel));
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Channel& channel = m_channels[i];
        unsigned char* record = records.data() + i * sizeof(kxMotionChannel);
        Put32(record + 0, &channel.desc.target_flags);
        Put32(record + 4, &channel.desc.key_flags);
        Put32(record + 8, &channel.desc.target_index);
        Put32(record + 12, &channel.desc.active_from);
        Put32(record + 16, &channel.desc.active_to);
        Put32(record + 20, &channel.desc.range_start);
        Put32(record + 24, &channel.desc.range_end);
        Put32(record + 28, &channel.count);
    }
    const uint32_t channels = writer->Append(records.data(), records.size(), 4);
    if (channels == KX_WRITER_NO_POSITION ||
        writer->SetPointer(motion + HEADER_CHANNELS_SLOT, channels) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    for (size_t i = 0; i < m_channels.size(); ++i) {
        const Channel& channel = m_channels[i];
        if (channel.keys.empty()) {
            continue; // a null key array
        }
        const uint32_t keys = writer->Append(channel.keys.data(), channel.keys.size(), 4);
        // For channel 2 this is the start of the record array plus two record sizes plus 36.
        const uint32_t slot = channels + uint32_t(i * sizeof(kxMotionChannel)) + CHANNEL_KEYS_SLOT;
        if (keys == KX_WRITER_NO_POSITION || writer->SetPointer(slot, keys) != 1) {
            return KX_WRITER_NO_POSITION;
        }
    }
    return motion;
}

// An empty result means that Write failed; the partly filled writer is dropped.
std::vector<unsigned char> kxMotionWriter::BuildFile(uint32_t tag, uint32_t file_tag) const {
    kxChunkWriter writer(file_tag);
    if (Write(&writer, tag) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}
