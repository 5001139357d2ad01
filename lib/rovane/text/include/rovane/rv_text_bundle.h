// "MBUN" message bundles: the 16-bit texts of RvText::PutTextW in one block. Layout (little
// endian): bytes 0-3 the characters M, B, U, N; byte 16 the number of texts n (int32); byte 20 n
// offsets (int32); text i (16-bit units up to a 0 unit) starts at byte 20 + 4n + offset i.
//
// The reads are bounded by the bundle's byte size; bundles are read in place. Thread safe.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t RV_TEXT_BUNDLE_HEADER_SIZE = 20;

// The number of texts: 0 when the bundle is null, shorter than its header, does not carry the
// tag, or when its offset table passes `size`.
int32_t RvTextBundleCount(const void* bundle, size_t size);
// Text `index`: null when the count (as above) is not above `index`, or when the text does not
// start inside the bundle at a 16-bit boundary or does not end (a 0 unit) inside it.
const uint16_t* RvTextBundleGet(const void* bundle, size_t size, int32_t index);
