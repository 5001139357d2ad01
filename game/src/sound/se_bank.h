// SE banks: a data bank whose first sub-file (item 0 of group 0, tag "ZSND") holds a cue-sheet
// block: a word at byte 4 with the cue sheet's size, a word at byte 8 with its offset from the
// block, then the cue sheet (platform/cue_kit.h). The writer serves the sample data, the tests
// and the fuzz seeds; the finder is the sound manager's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSeBankBlockHeader = 16;

// The "ZSND" payload for a cue sheet.
std::vector<unsigned char> SeBankWritePayload(const std::vector<uint8_t>& cue_sheet);
// A whole bank image: the payload as the first sub-file of chunk 0.
std::vector<unsigned char> SeBankWrite(const std::vector<uint8_t>& cue_sheet);

// In a bank image of `size` bytes: relocates the chunk array in place, then finds its cue-sheet
// block. True with the block and the bytes from it to the image's end; false with a message when
// the image is no chunk array that fits, has no item 0 of group 0, or its block or cue sheet does
// not lie in the image.
bool SeBankFindBlock(void* image, size_t size, const uint8_t** block, size_t* block_size,
                     std::string* message);
