// Reference-counted, copy-on-write byte strings and their character iterators.
//
// Text is bytes: lengths and positions are byte counts, and the text is always followed by one
// 0 byte. 8-bit texts are Shift_JIS (code page 932); every character-aware operation walks with
// RvStringIteratorSJIS and never stops inside a two-byte character.
//
// Not thread safe: reference counts are plain integers, so a string, the blocks it shares and
// an iterator belong to one thread at a time.
//
// When the heap cannot supply a block, the heap reports it and the operation leaves the string
// as it was (a constructor leaves the empty string).
#pragma once

#include <cstdarg>
#include <cstdint>

// One heap block: this header, then `capacity` bytes of text storage.
struct RvStringBuffer {
    int32_t capacity;    // a power of two, at least 16, always greater than length
    int32_t length;      // bytes of text, without the terminator
    int32_t references;  // handles sharing this block

    char* Text() { return reinterpret_cast<char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

static_assert(sizeof(RvStringBuffer) == 12, "the block header is three 32-bit words");

// Largest text a block holds. Operations that would make a longer text change nothing.
constexpr int32_t RV_STRING_MAX_LENGTH = (1 << 30) - 1;

class RvString {
public:
    // The empty string is a null handle; every constructor whose source is empty makes one.
    RvString() : m_buffer(nullptr) {}
    RvString(const RvString& other);
    RvString(RvString&& other) noexcept : m_buffer(other.m_buffer) { other.m_buffer = nullptr; }
    RvString(const char* text);
    RvString(const char* bytes, int length);
    // Bytes start .. end - 1 of the buffer.
    RvString(const char* buffer, int start, int end);
    // `count` copies of `character`.
    RvString(int count, char character);
    ~RvString();

    RvString& operator=(const RvString& other);
    RvString& operator=(RvString&& other) noexcept;
    RvString& operator=(const char* text);

    // Release the old text, then share (RvString) or copy the new one.
    void Assign(const RvString& other);
    void Assign(const char* text);
    void Assign(const char* bytes, int length);
    void Assign(const char* begin, const char* end);
    void AssignChars(int count, char character);

    // The source may lie inside this string's own text. Appending an RvString to an empty string
    // shares the source's block.
    void Append(const RvString& other);
    void Append(const char* text);
    void Append(const char* bytes, int length);
    void Append(const char* buffer, int start, int end);
    void AppendChars(int count, char character);

    // Replaces the text by the formatted text. The old text is released only afterwards, so it
    // may be one of the arguments. A text that cannot be held leaves the string unchanged.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

    // Never null: a null handle answers one shared empty text.
    const char* CStr() const;
    int Length() const { return m_buffer ? m_buffer->length : 0; }
    bool IsEmpty() const { return Length() == 0; }
    // The shared block, null for the empty string.
    const RvStringBuffer* Buffer() const { return m_buffer; }

    // Position of the first character at or after `start` whose first byte is `byte` (or at
    // which the bytes of `text` follow); -1 when none.
    int Find(char byte, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    // As Find, from the last character backwards.
    int ReverseFind(char byte) const;
    int ReverseFind(const char* text) const;

    // Byte ranges. A range covering the whole text shares the block.
    RvString Left(int count) const;
    RvString Right(int count) const;
    // `count` bytes from byte `start`, both clipped to the text.
    RvString Mid(int start, int count) const;

    // ASCII case folding of single-byte characters; two-byte characters are never touched.
    void MakeLower();
    void MakeUpper();
    // Not supported: prints a warning and stops the program through the error trap.
    [[noreturn]] void MakeSJIS();

private:
    // Gives this string a block of its own with room for `wanted` bytes of text. When `keep` is
    // not null, a private block that has to be replaced is handed back there instead of being
    // freed (for a source that lies inside it). Answers false when no block could be made.
    bool MakePrivate(int64_t wanted, RvStringBuffer** keep = nullptr);
    void Release();
    void AppendBytes(const char* bytes, int64_t length);
    void FillChars(int count, char character, bool append);

    RvStringBuffer* m_buffer;
};

RvString operator+(const RvString& left, const RvString& right);
RvString operator+(const RvString& left, const char* right);
RvString operator+(const char* left, const RvString& right);

// Character kinds of an iterator.
enum : int32_t {
    RV_CHAR_SINGLE = 0,  // single-byte character
    RV_CHAR_DOUBLE = 1,  // two-byte character
    RV_CHAR_END = 2,     // the terminator
};

// Walks a string byte by byte. The string must outlive the iterator's use of it; a string that
// becomes shorter than the iterator's position is treated as ending there.
class RvStringIteratorBase {
public:
    RvStringIteratorBase() = default;
    virtual ~RvStringIteratorBase() = default;

    // Given a pointer into the text, fills the current character and kind. Answers 1 when a
    // character was read, 0 at the terminator.
    virtual int Decode(const char* pointer);

    // Binds to `string` (null unbinds) and moves to the first character.
    int Attach(const RvString* string);
    // Every move answers 1 when the iterator stands on a character afterwards, 0 at the end of
    // the text (Prev: 0 when it hit the start). Without a string every move answers 0.
    int First();
    int Last();
    int Next(int count = 1);
    int Prev(int count = 1);

    int GetPosition() const { return m_position; }
    // The current character as a short text: one or two bytes, then 0.
    const char* GetChar() const { return m_character; }
    int GetKind() const { return m_kind; }
    // The current byte, null without a string.
    const char* GetPointer() const;

protected:
    const RvString* m_string = nullptr;
    int32_t m_position = 0;  // byte offset of the current character
    char m_character[3] = {0, 0, 0};
    int32_t m_kind = RV_CHAR_END;

private:
    const char* Text() const;
    int TextLength() const;
    int BackOne(const char* text);
};

// Walks Shift_JIS text: a byte in 0x81-0x9F or 0xE0-0xFC leads a two-byte character. A lead
// byte directly before the terminator is read as a single-byte character, so no walk passes the
// terminator.
class RvStringIteratorSJIS : public RvStringIteratorBase {
public:
    int Decode(const char* pointer) override;

    static bool IsLeadByte(unsigned char byte) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
};
