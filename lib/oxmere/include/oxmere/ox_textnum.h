// Conversions between 16-bit text and numbers, backslash-escape decoding for 16-bit text, and
// line-end conversion and counting for 8-bit and 16-bit text. All entries are thread safe on
// distinct arrays.
#pragma once

#include <cstddef>

#include "oxmere/ox_cstring.h"

// Digit value of the unit ("0"-"9" 0 to 9, letters of either case 10 to 35) when it is below
// the radix, else -1.
int OxWCharDigit(OxWChar character, int radix);
// 1 for "0" to "9", else 0.
int OxWCharIsDigit(OxWChar character);
// 1 for the units 9 to 13 and 32, else 0.
int OxWCharIsSpace(OxWChar character);

// Reads leading white space, an optional sign and digits of the radix, never looking at more
// than `count` units. Answers 0 for a null text, a count of 0 or a radix outside 2..36. The
// value wraps modulo 2 to the 32nd power.
int OxWStrToIntN(const OxWChar* text, size_t count, int radix);
int OxWStrToInt(const OxWChar* text, int radix);

// Reads leading white space, an optional sign, integer digits, then "." and fraction digits;
// only after a fraction part, "e" or "E" and a signed decimal exponent. Never looks at more than
// `count` units. Single-precision arithmetic; 0 for a null text or a count of 0.
float OxWStrToFloatN(const OxWChar* text, size_t count);
float OxWStrToFloat(const OxWChar* text);

// Digits of the value, terminated. Radix 10 writes a "-" before the magnitude of a negative
// value; any other radix writes the value's 32 bits unsigned, letters "a" to "z". The buffer needs
// 34 units for radix 2, 12 for radix 10. Answers the buffer, or null for a null buffer or a
// radix outside 2..36.
OxWChar* OxIntToWStr(int value, OxWChar* buffer, int radix);
OxWChar* OxUIntToWStr(unsigned value, OxWChar* buffer, int radix);

// Writes the value's exact decimal digits, cut (not rounded) to at most `width` characters, with
// trailing zeros removed down to one digit after the point; zero writes "0", "0." or "0.0" as the
// width allows. The buffer needs width + 1 units. Answers the buffer, or null without writing for
// a null buffer, a width of 0 or below, an infinite or NaN value, or when the sign and the
// integer digits do not fit the width.
OxWChar* OxFloatToWStr(float value, int width, OxWChar* buffer);

// Decodes the escapes \a \b \f \n \r \t \v \" \' \\ of at most `count` source units (stopping at
// a terminator) into the destination, which is then terminated; a null destination only counts.
// An unknown escape letter, or a backslash that ends the source, stops the decoding when an
// error position is given: the source index of the escape's second unit (of the lone backslash)
// is stored there and the destination is terminated. Without an error position the escape is
// dropped; the error position is left alone when nothing stops the decoding. Answers the units
// written, not counting the terminator. The destination may be the source itself.
size_t OxWStrUnescapeN(OxWChar* destination, const OxWChar* source, size_t count, size_t* error_position);
size_t OxWStrUnescape(OxWChar* destination, const OxWChar* source, size_t* error_position);

// Line-end modes of the conversions.
enum : int {
    OX_LINE_END_CR = 0,
    OX_LINE_END_LF = 1,
    OX_LINE_END_CRLF = 2,
};

struct OxLineEndCount {
    size_t cr;    // CR not followed by LF
    size_t lf;    // LF not preceded by CR
    size_t crlf;  // CR LF pairs
    size_t total; // all line ends
};

// Copies `length` units of the source into the destination with every line end (CR, LF or the
// pair CR LF) replaced by the mode's, then a terminator. The destination needs the converted size
// and must not overlap the source. Answers the size written including the terminator (bytes; the
// 16-bit form answers units x 2), or 0 for a missing argument, a length of 0 or a mode above 2.
size_t OxStrConvertLineEnds(char* destination, int mode, const char* source, size_t length);
size_t OxWStrConvertLineEnds(OxWChar* destination, int mode, const OxWChar* source, size_t length);

// Counts the line ends among the first `length` units. A null text counts nothing.
void OxStrCountLineEnds(OxLineEndCount* result, const char* text, size_t length);
void OxWStrCountLineEnds(OxLineEndCount* result, const OxWChar* text, size_t length);

// Bytes the conversion writes including the terminator; 0 where the conversion writes nothing.
size_t OxStrConvertedSize(int mode, const char* text, size_t length);
size_t OxWStrConvertedSize(int mode, const OxWChar* text, size_t length);
