// Operations on terminated texts, in an 8-bit form (Shift_JIS bytes) and a 16-bit form
// (UTF-16 code units), and the two bounded formatted prints.
//
// Every operation works on caller-owned arrays and allocates nothing. Texts and sets must be
// terminated; null texts are not accepted unless an entry says so. "Unit" is a byte in the 8-bit
// form and a 16-bit unit in the 16-bit form.
//
// Case folding touches the letters 'A'-'Z' and 'a'-'z' only. In the 8-bit form the second byte
// of a two-byte Shift_JIS character is never taken for a letter, so folding leaves two-byte
// characters as they are. Everything else works unit by unit.
//
// The tokenizers keep one process-wide continuation pointer each: not thread safe. Everything
// else is thread safe on distinct arrays.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One 16-bit text unit.
using OxWChar = uint16_t;

// ---- 8-bit form ---------------------------------------------------------------------------
// Span, first occurrence, bounded concatenate/compare/copy, first of set, last occurrence,
// span within set, substring and tokenize behave exactly as the C library's functions.

size_t OxStrCSpn(const char* text, const char* set);
char* OxStrCat(char* destination, const char* source);
// The value is taken as a signed character; searching for 0 finds the terminator.
char* OxStrChr(const char* text, int value);
// -1, 0 or 1 by the first differing byte, compared unsigned.
int OxStrCmp(const char* a, const char* b);
char* OxStrCpy(char* destination, const char* source);
// Difference of the first differing folded bytes (unsigned), 0 when equal.
int OxStrICmp(const char* a, const char* b);
size_t OxStrLen(const char* text);
char* OxStrLwr(char* text);
char* OxStrNCat(char* destination, const char* source, size_t n);
int OxStrNCmp(const char* a, const char* b, size_t n);
// Writes exactly n bytes; adds no terminator when the source has n or more bytes.
char* OxStrNCpy(char* destination, const char* source, size_t n);
int OxStrNICmp(const char* a, const char* b, size_t n);
// Sets up to n bytes to the value, stopping at the terminator.
char* OxStrNSet(char* text, int value, size_t n);
char* OxStrPBrk(const char* text, const char* set);
char* OxStrRChr(const char* text, int value);
// Reverses the bytes in place.
char* OxStrRev(char* text);
char* OxStrSet(char* text, int value);
// Bytes the text occupies with its terminator.
size_t OxStrSize(const char* text);
size_t OxStrSpn(const char* text, const char* set);
// First byte not in the set; null when every byte is in it or the text is empty.
char* OxStrSpnP(const char* text, const char* set);
char* OxStrStr(const char* text, const char* searched);
char* OxStrTok(char* text, const char* delimiters);
char* OxStrUpr(char* text);

// The locale the family's comparisons and case folding follow: always -1, none. The family is
// locale-independent.
int OxStrLocale();

// Bounded print over the platform's printf-style formatter. Answers 0 without writing when the
// buffer, the size or the format is missing; otherwise writes at most `size` bytes, always
// terminated, and answers the number of characters written, or -1 when the text did not fit
// (the buffer then holds as much of it as fits).
int OxSnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- 16-bit form --------------------------------------------------------------------------

size_t OxWStrCSpn(const OxWChar* text, const OxWChar* set);
OxWChar* OxWStrCat(OxWChar* destination, const OxWChar* source);
OxWChar* OxWStrChr(const OxWChar* text, OxWChar value);
// Difference of the first differing units (as unsigned numbers), 0 when equal.
int OxWStrCmp(const OxWChar* a, const OxWChar* b);
OxWChar* OxWStrCpy(OxWChar* destination, const OxWChar* source);
int OxWStrICmp(const OxWChar* a, const OxWChar* b);
size_t OxWStrLen(const OxWChar* text);
OxWChar* OxWStrLwr(OxWChar* text);
// Appends at most n units of the source, then a terminator.
OxWChar* OxWStrNCat(OxWChar* destination, const OxWChar* source, size_t n);
// Compares at most n units, stopping at a terminator both share; n = 0 answers 0.
int OxWStrNCmp(const OxWChar* a, const OxWChar* b, size_t n);
OxWChar* OxWStrNCpy(OxWChar* destination, const OxWChar* source, size_t n);
int OxWStrNICmp(const OxWChar* a, const OxWChar* b, size_t n);
OxWChar* OxWStrNSet(OxWChar* text, OxWChar value, size_t n);
OxWChar* OxWStrPBrk(const OxWChar* text, const OxWChar* set);
// Searches from the terminator back to the first unit; searching for 0 finds the terminator.
OxWChar* OxWStrRChr(const OxWChar* text, OxWChar value);
OxWChar* OxWStrRev(OxWChar* text);
OxWChar* OxWStrSet(OxWChar* text, OxWChar value);
// Bytes the text occupies with its terminator: length x 2 + 2.
size_t OxWStrSize(const OxWChar* text);
size_t OxWStrSpn(const OxWChar* text, const OxWChar* set);
OxWChar* OxWStrSpnP(const OxWChar* text, const OxWChar* set);
// First occurrence of the searched text; never finds an empty searched text.
OxWChar* OxWStrStr(const OxWChar* text, const OxWChar* searched);
// With a null text continues after the previous token; skips leading delimiters, ends the token
// with a 0 unit and answers it, or null when no token remains.
OxWChar* OxWStrTok(OxWChar* text, const OxWChar* delimiters);
OxWChar* OxWStrUpr(OxWChar* text);

// Byte-order mark: a first 16-bit unit of 0xFEFF or 0xFFFE in a buffer of at least 2 bytes.
// OxWStrBOMLength answers 2 then, else 0; OxWStrHasBOM answers 1 then, else 0. The buffer
// needs no alignment.
int OxWStrBOMLength(const void* buffer, size_t bytes);
int OxWStrHasBOM(const void* buffer, size_t bytes);

// Bounded print of a 16-bit format with the library's own formatter. Answers 0 when the buffer,
// the size (in units) or the format is missing. Otherwise writes at most `size` units and
// answers the number written; a terminator follows only when room is left, so an answer equal
// to `size` means the text is cut and unterminated.
//
// Conversions: d i u o x X p c s n f e E g G, with the flags " #+-0", a width and a precision
// (digits or "*"), and the size prefixes "h" (16-bit argument) and "l" (long argument). "s"
// takes a 16-bit text, "c" writes the low byte of its argument as one unit, "n" stores the
// units written so far through an int pointer (a short pointer with "h"), "p" writes the pointer
// in upper-case hexadecimal. Any other character after "%" is written as it stands. A negative
// "*" width left-justifies; a negative "*" precision counts as none. Infinities are written as
// "infinity" and "-infinity", NaN as "nan", a null text as "(null)". Widths and precisions of any
// size are accepted; the work they cause is bounded by the room in the buffer.
int OxWSnprintf(OxWChar* buffer, size_t size, const OxWChar* format, ...);
int OxWVsnprintf(OxWChar* buffer, size_t size, const OxWChar* format, va_list args);

// Splits a finite value into its sign (1 for a negative value), a mantissa in [1, 10) and a
// decimal exponent, after adding half a unit of the digit at 10 to the power -digits. Digits
// beyond +-308 and the digits value -999 do not round. Zero gives a mantissa and exponent of 0.
void OxFormatNormalize(double value, int digits, int* negative, double* mantissa, int* exponent);
