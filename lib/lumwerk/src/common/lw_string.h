// LwString: the framework's text, a byte string in a reference-counted buffer on the string heap.
// Copies share one buffer; a shared buffer is copied on the first write. Text is Shift_JIS:
// searches and case changes walk characters so that they never match or change the second
// byte of a two-byte character. Lengths and positions count bytes.
//
// Not thread safe: a string, its copies and their buffer belong to one thread at a time.
// Nothing here prints. An allocation that fails leaves the string empty (see each operation).
//
// Also here: the character classes, integer parser, comment skipping and splitting that the
// attribute-data reader uses.
#pragma once

#include "common/lwk_base.h"

#include <cstdarg>
#include <cstdint>

// Shared text buffer. The byte block holds `capacity` bytes: the text and its terminator.
struct LwStringBuffer {
    int32_t capacity; // a power of two, at least 32, greater than length
    int32_t length;   // text bytes, terminator not counted
    int32_t refs;     // strings sharing the buffer
    char* bytes;
};

// Null when bytes is null, length < 1 or the heap refuses; capacity from max(length, reserve).
LwStringBuffer* LwStringBufferCreate(const char* bytes, int length, int reserve);
// Length 0, one holder; null when the heap refuses.
LwStringBuffer* LwStringBufferCreateEmpty(int reserve);
// A buffer the caller may write: a new empty one for null (null when reserve <= 0), a private
// copy for a shared one (the shared one loses one holder), else LwStringBufferReserve.
LwStringBuffer* LwStringBufferMakeWritable(LwStringBuffer* buffer, int reserve);
// A buffer with room for reserve bytes and the terminator; the old one is released when
// replaced. Null when the new buffer cannot be made.
LwStringBuffer* LwStringBufferReserve(LwStringBuffer* buffer, int reserve);
// Appends count bytes (they may lie in the buffer itself). On failure the buffer is released
// and null answered.
LwStringBuffer* LwStringBufferAppend(LwStringBuffer* buffer, const char* bytes, int count);
void LwStringBufferRetain(LwStringBuffer* buffer);
// Drops one holder; the last one frees the byte block and the record.
void LwStringBufferRelease(LwStringBuffer* buffer);

class LwString : public LwkBase {
public:
    LwString();
    LwString(const LwString& other);
    // Length 0 or less means up to the terminator; null or empty text gives the empty string.
    LwString(const char* text, int length = 0);
    // The byte repeated count times.
    LwString(int count, char byte);
    // The bytes from begin up to end (exclusive).
    LwString(const char* begin, const char* end);
    // The bytes of text from index start up to end (exclusive).
    LwString(const char* text, int start, int end);
    ~LwString() override;

    LwString& operator=(const LwString& other);
    LwString& operator=(const char* text);

    // Never null: the empty string answers a shared empty text.
    const char* GetText() const;
    const char* GetTextConst() const { return GetText(); }
    int GetLength() const;
    // The byte at index as a signed value; 0 outside the text.
    int8_t GetAt(int index) const;
    const LwStringBuffer* GetBuffer() const { return m_buffer; }

    // The first n bytes, the last n bytes, n bytes from start; empty for n <= 0, this string's
    // buffer shared when Left or Right covers it all. A negative start counts as 0.
    LwString Left(int n) const;
    LwString Right(int n) const;
    LwString Mid(int start, int n) const;

    // Position of the first character at or after byte position from whose first byte is the
    // byte; -1 when none.
    int Find(char byte, int from = 0) const;
    // First character position at or after from where the text follows; -1 when none or null.
    int FindText(const char* text, int from = 0) const;
    // Steps back byte by byte from the last character, so it may stop on a second byte.
    int ReverseFind(char byte) const;
    // Tries every character start from the last one backwards.
    int ReverseFindText(const char* text) const;

    // Replace the content; the old buffer is released after the new content is taken, so the
    // arguments may point into this string.
    void Set(const char* text, int length = 0);
    void SetRange(const char* begin, const char* end);
    void SetSub(const char* text, int start, int end);
    void SetFill(int count, char byte);
    void Assign(const LwString& other);
    void Clear();

    // Appends; an empty string shares the other's buffer instead.
    void Append(const LwString& other);
    // Nothing for null or empty text; length 0 or less means up to the terminator.
    void AppendText(const char* text, int length = 0);
    void AppendRange(const char* begin, const char* end);
    void AppendSub(const char* text, int start, int end);
    void AppendFill(int count, char byte);

    // printf-style; a text of any length comes out complete. When no heap block can be had,
    // Format leaves the string empty and AppendFormat leaves it unchanged.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

    // Inserts before the byte at position; a position at or beyond the length (taken as
    // unsigned, so -1 too) appends.
    void Insert(int position, const char* text);
    void DeleteLeft(int n);
    void DeleteRight(int n);
    // Replaces every occurrence of search, left to right; an empty or null search changes
    // nothing, a null replacement counts as empty.
    void Replace(const char* search, const char* replacement);
    // Case of one-byte ASCII letters; two-byte characters stay.
    void MakeLower();
    void MakeUpper();
    // One-byte characters 0x20-0x7F and 0xA0-0xDF become their two-byte full-width forms.
    void MakeFullWidth();
    // Room for length bytes and the terminator; a shared buffer large enough stays shared.
    void Reserve(int length);

private:
    LwStringBuffer* m_buffer;
};

bool operator==(const LwString& a, const LwString& b);
bool operator==(const LwString& a, const char* b);
bool operator==(const char* a, const LwString& b);
inline bool operator!=(const LwString& a, const LwString& b) {
    return !(a == b);
}
inline bool operator!=(const LwString& a, const char* b) {
    return !(a == b);
}
inline bool operator!=(const char* a, const LwString& b) {
    return !(a == b);
}
LwString operator+(const LwString& a, const LwString& b);
LwString operator+(const LwString& a, const char* b);
LwString operator+(const char* a, const LwString& b);

// Character kinds of the iterators.
enum : int32_t {
    LW_CHAR_SINGLE = 0, // one-byte character
    LW_CHAR_DOUBLE = 1, // two-byte character
    LW_CHAR_END = 2,    // end of text
};

// Walks a string character by character; the base takes every byte as one character.
class LwStringIteratorBase {
public:
    LwStringIteratorBase();
    LwStringIteratorBase(const LwStringIteratorBase&) = default;
    LwStringIteratorBase& operator=(const LwStringIteratorBase&) = default;
    virtual ~LwStringIteratorBase();

    // Decodes the character at p into the character bytes and kind; 0 at the end, else 1.
    virtual int Decode(const char* p);

    int Attach(const LwString* string);
    // 1 when there is a character at the new position, else 0.
    int First();
    int Last();
    int Next(int count = 1);
    // Steps back by characters (by bytes when by_bytes is set); 0 when the start was reached
    // before all steps were taken.
    int Prev(int count = 1, bool by_bytes = false);

    int GetPosition() const { return m_position; }
    int32_t GetKind() const { return m_kind; }
    const char* GetChar() const { return m_char; }
    // Text at the current position; writable only when the caller has made the buffer writable.
    char* GetPointer() const;

protected:
    // Decodes at a position, taking any position at or past the length as the end.
    int DecodeAt(int position);

    const LwString* m_string;
    int32_t m_position;
    char m_char[3];
    int32_t m_kind;
};

// Shift_JIS: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it form one character. A
// lead byte right before the terminator counts as a one-byte character.
class LwStringIteratorSJIS : public LwStringIteratorBase {
public:
    int Decode(const char* p) override;
};

// ---- scanning -----------------------------------------------------------------------------
// Bytes from 0x80 up belong to none of the classes.

bool LwkIsAlpha(uint8_t byte);
bool LwkIsDigit(uint8_t byte);
// Also accepts 'x' and 'X'.
bool LwkIsHexChar(uint8_t byte);
bool LwkIsIdentChar(uint8_t byte);
// Tab, line feed, form feed, carriage return, space (not vertical tab).
bool LwkIsSpace(uint8_t byte);
bool LwkIsOperatorChar(uint8_t byte);
bool LwkIsDelimiter(uint8_t byte);
bool LwkIsShiftJISLead(uint8_t byte);

// Decimal with an optional '-', or hexadecimal after "$" or "0x"; 32-bit wrap-around; 0 for
// null, empty or non-numeric text.
int32_t LwkParseInt(const char* text);
// Moves the cursor past blanks, "//" line comments and "/* */" block comments.
void LwkSkipSpaceAndComments(const char** cursor);
// Moves the cursor to the byte (1) or to the terminator (0).
int LwkSkipTo(const char** cursor, char byte);
// Splits at the first byte of separators, dropping tabs, line feeds and spaces from the pieces.
// The array lives on the object heap (free it with LwkDeleteArray); null when it cannot be
// made. The piece count is stored through count (when given) either way.
LwString* LwkSplitString(const char* text, const char* separators, int* count);
