// Memory routines used throughout the libraries. Sizes are in bytes unless a name says units.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte copy that is correct for overlapping areas (forwards when the destination lies below the
// source, backwards when above, nothing when they are equal).
void OxMemCopy(void* destination, const void* source, size_t bytes);
// Copies bytes / 2 16-bit units (bytes / 4 32-bit words), direction chosen as OxMemCopy does.
void OxMemCopy16(void* destination, const void* source, size_t bytes);
void OxMemCopy32(void* destination, const void* source, size_t bytes);
void OxMemFill(void* destination, uint8_t value, size_t bytes);
void OxMemFill16(void* destination, uint16_t value, size_t units);
void OxMemFill32(void* destination, uint32_t value, size_t words);

uint16_t OxSwap16(uint16_t value);
uint32_t OxSwap32(uint32_t value);
// Reads the first four bytes at `bytes` as a big-endian 32-bit value (tags, signatures).
uint32_t OxReadTag(const void* bytes);
