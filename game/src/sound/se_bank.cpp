/*
 * Packs a cue sheet into a sound bank image and finds it again in a loaded one. Writing puts a
 * small header before the cue sheet and hands the result to the data bank writer as one tagged
 * file. Reading relocates the chunk array, then follows offsets from item to block to cue sheet,
 * checking each against the image size.
 */
#include "sound/se_bank.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "oxmere/ox_chunk.h"

#include <cstring>

namespace {

void PutWord(std::vector<unsigned char>* out, size_t at, uint32_t value) {
    std::memcpy(out->data() + at, &value, 4);
}

bool Refuse(std::string* message, const char* text) {
    if (message != nullptr) {
        *message = text;
    }
    return false;
}

} // namespace

// The zero fill leaves header bytes outside the two stored words at 0. An empty sheet still yields
// a full header with size 0.
std::vector<unsigned char> SeBankWritePayload(const std::vector<uint8_t>& cue_sheet) {
    std::vector<unsigned char> out(kSeBankBlockHeader + cue_sheet.size(), 0);
    PutWord(&out, 4, uint32_t(cue_sheet.size()));
    PutWord(&out, 8, kSeBankBlockHeader);
    if (!cue_sheet.empty()) {
        std::memcpy(out.data() + kSeBankBlockHeader, cue_sheet.data(), cue_sheet.size());
    }
    return out;
}

std::vector<unsigned char> SeBankWrite(const std::vector<uint8_t>& cue_sheet) {
    DataBankWriter writer;
    writer.AddFile(0, DATABANK_TAG_ZSND, SeBankWritePayload(cue_sheet));
    return writer.Write();
}

// On success the block points into the caller's image, which must outlive it; on failure both
// outputs stay untouched.
bool SeBankFindBlock(void* image, size_t size, const uint8_t** block, size_t* block_size,
                     std::string* message) {
    uint8_t* data = static_cast<uint8_t*>(image);
    if (data == nullptr || OxChunkArrayRelocate(data, size) == 0) {
        return Refuse(message, "not a chunk array that fits the file");
    }
    const uint8_t* item = static_cast<const uint8_t*>(OxChunkArrayGetItem(data, 0, 0));
    if (item == nullptr || item < data || uint64_t(item - data) + 12 > uint64_t(size)) {
        return Refuse(message, "no sound item");
    }
    uint32_t block_offset = 0;
    std::memcpy(&block_offset, item + 8, 4);
    const uint64_t block_at = uint64_t(item - data) + block_offset;
    if (block_at + 12 > uint64_t(size)) {
        return Refuse(message, "the cue-sheet block lies past the end");
    }
    uint32_t binary_size = 0;
    uint32_t binary_offset = 0;
    std::memcpy(&binary_size, data + block_at + 4, 4);
    std::memcpy(&binary_offset, data + block_at + 8, 4);
    // The 64-bit sum cannot wrap: block 64, offset 32 and size 100 need 196 bytes.
    if (block_at + binary_offset + binary_size > uint64_t(size)) {
        return Refuse(message, "the cue sheet lies past the end");
    }
    *block = data + block_at;
    *block_size = size_t(uint64_t(size) - block_at);
    return true;
}
