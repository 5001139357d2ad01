// The built-in debug glyph sheet: a 128 x 128 TGA file image (18-byte header, 32-bit pixels with
// alpha, rows from the top) of 16 x 16 cells, made at build time; not part of the library's
// interface.
#pragma once

extern const unsigned char kxDebugFontImage[];
extern const unsigned kxDebugFontImageSize;
