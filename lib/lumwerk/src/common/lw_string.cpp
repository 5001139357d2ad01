/*
 * Implements a byte string whose copies share one counted buffer, plus iterators that walk it by
 * Shift_JIS character and small text-scanning helpers. An LwString holds a single buffer pointer,
 * null when nothing is stored; copying adds a reference, and a change either builds a new buffer
 * or first makes sure that no other string uses the present one. Buffer functions that may move a
 * text take over the caller's reference, so their result must replace the old pointer. Forward
 * searches and case changes go through the SJIS iterator, which keeps second bytes from being
 * taken for characters.
 */
#include "common/lw_string.h"

#include "oxmere/ox_memory.h"
#include "platform/os.h"

#include <cstring>

namespace {

const char kEmptyText[1] = {'\0'};
const char kSource[] = "lwk_string";

constexpr int kFirstCapacity = 32;
// Largest capacity the rule may reach; longer texts are refused.
constexpr int kLargestCapacity = 1 << 30;

constexpr int kFormatLocal = 512;
constexpr int kFormatFirstBlock = 1024;

// Capacity for a text of `needed` bytes: 32, doubled while not greater; 0 when too large.
int CapacityFor(int needed) {
    // The capacity must exceed the length so that the closing zero fits: 31 bytes take 32, 32
    // bytes take 64. Refusing 2^30 and more also keeps the doubling from overflowing int.
    if (needed >= kLargestCapacity) {
        return 0;
    }
    int capacity = kFirstCapacity;
    while (capacity <= needed) {
        capacity *= 2;
    }
    return capacity;
}

// Returns an empty buffer with one reference, owned by the caller. Header and bytes are separate
// blocks, so a failure of the second gives the first one back. A capacity of 0, CapacityFor's
// answer for an oversized text, ends here as null.
LwStringBuffer* NewBuffer(int capacity) {
    if (capacity <= 0) {
        return nullptr;
    }
    auto* buffer = static_cast<LwStringBuffer*>(LwkAllocString(sizeof(LwStringBuffer), 0, kSource, __LINE__));
    if (!buffer) {
        return nullptr;
    }
    buffer->bytes = static_cast<char*>(LwkAllocString(static_cast<size_t>(capacity), 0, kSource, __LINE__));
    if (!buffer->bytes) {
        LwkFreeString(buffer, kSource, __LINE__);
        return nullptr;
    }
    buffer->capacity = capacity;
    buffer->length = 0;
    buffer->refs = 1;
    buffer->bytes[0] = '\0';
    return buffer;
}

int Max(int a, int b) {
    return a > b ? a : b;
}

int TextLength(const char* text) {
    size_t length = std::strlen(text);
    return length > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(length);
}

// Full-width Shift_JIS forms of 0x20-0x7F.
const uint16_t kFullWidthAscii[96] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, // 0x20
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E, // 0x28
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, // 0x30
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, // 0x38
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266, // 0x40
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, // 0x48
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, // 0x50
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151, // 0x58
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, // 0x60
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, // 0x68
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297, // 0x70
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160, 0x815F, // 0x78
};

// Full-width forms of the half-width range 0xA0-0xDF, one character each.
const uint16_t kFullWidthKana[64] = {
    0x8140, 0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, // 0xA0
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, // 0xA8
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, // 0xB0
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, // 0xB8
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, // 0xC0
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, // 0xC8
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, // 0xD0
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B, // 0xD8
};

// Formats into a local buffer and then into doubling heap blocks; calls take(text, length) with
// the complete result. Answers false when no block could be had.
template <typename Take> bool FormatInto(const char* format, va_list args, Take take) {
    if (!format) {
        return false;
    }
    char local[kFormatLocal];
    local[kFormatLocal - 1] = '\0';
    // Each attempt needs its own copy, because a va_list that has been read cannot be read again.
    va_list attempt;
    va_copy(attempt, args);
    int n = plat::VsnPrintf(local, sizeof(local), format, attempt);
    va_end(attempt);
    // A negative result is taken to mean that the text did not fit, and the next attempt gets more
    // room: 512 bytes, then 1024, 2048 and so on.
    if (n >= 0) {
        take(local, n);
        return true;
    }
    for (int size = kFormatFirstBlock;; size *= 2) {
        char* block = static_cast<char*>(LwkAllocString(static_cast<size_t>(size), 0, kSource, __LINE__));
        if (!block) {
            return false;
        }
        block[size - 1] = '\0';
        va_copy(attempt, args);
        n = plat::VsnPrintf(block, static_cast<size_t>(size), format, attempt);
        va_end(attempt);
        if (n >= 0) {
            take(block, n);
            LwkFreeString(block, kSource, __LINE__);
            return true;
        }
        LwkFreeString(block, kSource, __LINE__);
        // Stops after the attempt with 2^30 bytes; one more doubling would overflow size.
        if (size >= kLargestCapacity) {
            return false;
        }
    }
}

} // namespace

// ---- buffers ------------------------------------------------------------------------------

LwStringBuffer* LwStringBufferCreate(const char* bytes, int length, int reserve) {
    // An empty text gets no buffer here: null stands for it, and GetText and GetLength read null
    // as empty.
    if (!bytes || length < 1) {
        return nullptr;
    }
    LwStringBuffer* buffer = NewBuffer(CapacityFor(Max(length, reserve)));
    if (!buffer) {
        return nullptr;
    }
    std::memcpy(buffer->bytes, bytes, static_cast<size_t>(length));
    buffer->bytes[length] = '\0';
    buffer->length = length;
    return buffer;
}

LwStringBuffer* LwStringBufferCreateEmpty(int reserve) {
    return NewBuffer(CapacityFor(Max(reserve, 0)));
}

// Gives the caller a buffer it alone holds, in exchange for its reference to the old one. Null
// comes back when there was no buffer and nothing to reserve, or when memory ran out; in the
// latter case the caller has lost its text.
LwStringBuffer* LwStringBufferMakeWritable(LwStringBuffer* buffer, int reserve) {
    if (!buffer) {
        return reserve > 0 ? LwStringBufferCreateEmpty(reserve) : nullptr;
    }
    if (buffer->refs > 1) {
        // Other holders remain, so the old buffer outlives this decrement and can still be copied
        // from below.
        buffer->refs--;
        LwStringBuffer* copy = buffer->length > 0
                                   ? LwStringBufferCreate(buffer->bytes, buffer->length, reserve)
                                   : LwStringBufferCreateEmpty(reserve);
        return copy;
    }
    return LwStringBufferReserve(buffer, reserve);
}

// Grows the buffer but does not unshare it: a shared buffer with enough room comes back as it is.
// Use LwStringBufferMakeWritable before writing.
LwStringBuffer* LwStringBufferReserve(LwStringBuffer* buffer, int reserve) {
    if (reserve <= 0) {
        return buffer;
    }
    if (!buffer) {
        return LwStringBufferCreateEmpty(reserve);
    }
    if (buffer->capacity >= reserve + 1) {
        return buffer;
    }
    LwStringBuffer* bigger = buffer->length > 0 ? LwStringBufferCreate(buffer->bytes, buffer->length, reserve)
                                                : LwStringBufferCreateEmpty(reserve);
    LwStringBufferRelease(buffer);
    return bigger;
}

LwStringBuffer* LwStringBufferAppend(LwStringBuffer* buffer, const char* bytes, int count) {
    if (!bytes || count < 1) {
        return buffer;
    }
    if (!buffer) {
        return LwStringBufferCreate(bytes, count, 0);
    }
    // Checked by subtraction so that neither total nor total + 1 below can overflow. The text is
    // given up on failure, as it is when no larger buffer can be had.
    if (count > INT32_MAX - buffer->length - 1) {
        LwStringBufferRelease(buffer);
        return nullptr;
    }
    const int total = buffer->length + count;
    // A shared buffer is left alone even if it has room, because its other holders must keep
    // seeing the old text. An unshared one takes the bytes in place: length 30 plus 1 needs 32 and
    // fits the first capacity.
    if (buffer->refs > 1 || buffer->capacity < total + 1) {
        // The new buffer is filled before the old one is released: the bytes may lie in it.
        LwStringBuffer* grown = NewBuffer(CapacityFor(total));
        if (grown) {
            std::memcpy(grown->bytes, buffer->bytes, static_cast<size_t>(buffer->length));
            std::memcpy(grown->bytes + buffer->length, bytes, static_cast<size_t>(count));
            grown->bytes[total] = '\0';
            grown->length = total;
        }
        LwStringBufferRelease(buffer);
        return grown;
    }
    OxMemCopy(buffer->bytes + buffer->length, bytes, static_cast<size_t>(count));
    buffer->bytes[total] = '\0';
    buffer->length = total;
    return buffer;
}

void LwStringBufferRetain(LwStringBuffer* buffer) {
    if (buffer) {
        buffer->refs++;
    }
}

void LwStringBufferRelease(LwStringBuffer* buffer) {
    if (!buffer) {
        return;
    }
    if (--buffer->refs <= 0) {
        LwkFreeString(buffer->bytes, kSource, __LINE__);
        LwkFreeString(buffer, kSource, __LINE__);
    }
}

// ---- construction -------------------------------------------------------------------------

LwString::LwString() : m_buffer(nullptr) {}

LwString::LwString(const LwString& other) : LwkBase(), m_buffer(other.m_buffer) {
    LwStringBufferRetain(m_buffer);
}

LwString::LwString(const char* text, int length) : m_buffer(nullptr) {
    Set(text, length);
}

LwString::LwString(int count, char byte) : m_buffer(nullptr) {
    SetFill(count, byte);
}

LwString::LwString(const char* begin, const char* end) : m_buffer(nullptr) {
    SetRange(begin, end);
}

LwString::LwString(const char* text, int start, int end) : m_buffer(nullptr) {
    SetSub(text, start, end);
}

LwString::~LwString() {
    LwStringBufferRelease(m_buffer);
}

LwString& LwString::operator=(const LwString& other) {
    Assign(other);
    return *this;
}

LwString& LwString::operator=(const char* text) {
    Set(text);
    return *this;
}

// ---- reading ------------------------------------------------------------------------------

const char* LwString::GetText() const {
    // An empty string answers with a static zero byte, so callers may read the first byte
    // unchecked. Don't keep the pointer across a change of the string, which may release the
    // buffer.
    return m_buffer ? m_buffer->bytes : kEmptyText;
}

int LwString::GetLength() const {
    return m_buffer ? m_buffer->length : 0;
}

// Bytes from 0x80 up come out negative; an index outside the text gives 0, the same as a stored
// zero byte.
int8_t LwString::GetAt(int index) const {
    if (!m_buffer || index < 0 || index >= m_buffer->length) {
        return 0;
    }
    return static_cast<int8_t>(m_buffer->bytes[index]);
}

LwString LwString::Left(int n) const {
    const int length = GetLength();
    if (n <= 0 || length == 0) {
        return LwString();
    }
    if (n >= length) {
        return *this;
    }
    LwString out;
    out.m_buffer = LwStringBufferCreate(GetText(), n, 0);
    return out;
}

LwString LwString::Right(int n) const {
    const int length = GetLength();
    if (n <= 0 || length == 0) {
        return LwString();
    }
    if (n >= length) {
        return *this;
    }
    LwString out;
    out.m_buffer = LwStringBufferCreate(GetText() + (length - n), n, 0);
    return out;
}

LwString LwString::Mid(int start, int n) const {
    const int length = GetLength();
    if (start < 0) {
        start = 0;
    }
    if (n <= 0 || start >= length) {
        return LwString();
    }
    if (n > length - start) {
        n = length - start;
    }
    LwString out;
    out.m_buffer = LwStringBufferCreate(GetText() + start, n, 0);
    return out;
}

int LwString::Find(char byte, int from) const {
    LwStringIteratorSJIS it;
    // The walk begins at 0 even for a larger from, since only stepping from the start tells where
    // characters begin. A second byte equal to the one sought is thus passed over.
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        if (it.GetPosition() >= from && it.GetChar()[0] == byte) {
            return it.GetPosition();
        }
    }
    return -1;
}

int LwString::FindText(const char* text, int from) const {
    if (!text) {
        return -1;
    }
    const int needle = TextLength(text);
    const int length = GetLength();
    LwStringIteratorSJIS it;
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        const int at = it.GetPosition();
        // The length is checked first so that memcmp stays inside the text. A match must begin on
        // a character boundary; an empty needle matches at the first character at or after from.
        if (at >= from && length - at >= needle && std::memcmp(GetText() + at, text, needle) == 0) {
            return at;
        }
    }
    return -1;
}

int LwString::ReverseFind(char byte) const {
    LwStringIteratorSJIS it;
    it.Attach(this);
    if (!it.Last()) {
        return -1;
    }
    do {
        // Prev goes back byte by byte here, which suits a byte below 0x40 such as '.', as
        // Shift_JIS never uses those as second bytes.
        if (GetText()[it.GetPosition()] == byte) {
            return it.GetPosition();
        }
    } while (it.Prev(1, true));
    return -1;
}

int LwString::ReverseFindText(const char* text) const {
    if (!text) {
        return -1;
    }
    const int needle = TextLength(text);
    const int length = GetLength();
    LwStringIteratorSJIS it;
    it.Attach(this);
    if (!it.Last()) {
        return -1;
    }
    do {
        const int at = it.GetPosition();
        if (length - at >= needle && std::memcmp(GetText() + at, text, needle) == 0) {
            return at;
        }
    } while (it.Prev(1, false));
    return -1;
}

bool operator==(const LwString& a, const LwString& b) {
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetText(), b.GetText(), a.GetLength()) == 0;
}

bool operator==(const LwString& a, const char* b) {
    const char* text = b ? b : "";
    return a.GetLength() == TextLength(text) && std::memcmp(a.GetText(), text, a.GetLength()) == 0;
}

bool operator==(const char* a, const LwString& b) {
    return b == a;
}

LwString operator+(const LwString& a, const LwString& b) {
    // For a non-empty a, out shares its buffer at first; appending then finds a second holder and
    // builds a new buffer, leaving a untouched.
    LwString out(a);
    out.Append(b);
    return out;
}

LwString operator+(const LwString& a, const char* b) {
    LwString out(a);
    out.AppendText(b);
    return out;
}

LwString operator+(const char* a, const LwString& b) {
    LwString out(a);
    out.Append(b);
    return out;
}

// ---- writing ------------------------------------------------------------------------------

void LwString::Set(const char* text, int length) {
    LwStringBuffer* fresh = nullptr;
    if (text) {
        // A length of 0 or less means "up to the zero byte", so SetRange and SetSub deal with
        // empty spans before calling. The new buffer is made before the old one goes, as text may
        // point into this string.
        fresh = LwStringBufferCreate(text, length > 0 ? length : TextLength(text), 0);
    }
    LwStringBufferRelease(m_buffer);
    m_buffer = fresh;
}

void LwString::SetRange(const char* begin, const char* end) {
    if (!begin || !end || end <= begin) {
        Clear();
        return;
    }
    const ptrdiff_t span = end - begin;
    Set(begin, span > INT32_MAX ? INT32_MAX : static_cast<int>(span));
}

void LwString::SetSub(const char* text, int start, int end) {
    if (!text || start < 0 || end <= start) {
        Clear();
        return;
    }
    Set(text + start, end - start);
}

void LwString::SetFill(int count, char byte) {
    LwStringBuffer* fresh = nullptr;
    if (count > 0) {
        fresh = LwStringBufferCreateEmpty(count);
        if (fresh) {
            std::memset(fresh->bytes, static_cast<unsigned char>(byte), static_cast<size_t>(count));
            fresh->bytes[count] = '\0';
            fresh->length = count;
        }
    }
    LwStringBufferRelease(m_buffer);
    m_buffer = fresh;
}

void LwString::Assign(const LwString& other) {
    LwStringBuffer* shared = other.m_buffer;
    // Retained before the release: in a self-assignment the only reference would otherwise drop to
    // 0 and free the text about to be kept.
    LwStringBufferRetain(shared);
    LwStringBufferRelease(m_buffer);
    m_buffer = shared;
}

void LwString::Clear() {
    LwStringBufferRelease(m_buffer);
    m_buffer = nullptr;
}

void LwString::Append(const LwString& other) {
    if (m_buffer && m_buffer->length > 0) {
        if (other.m_buffer) {
            m_buffer = LwStringBufferAppend(m_buffer, other.m_buffer->bytes, other.m_buffer->length);
        }
        return;
    }
    Assign(other);
}

void LwString::AppendText(const char* text, int length) {
    if (!text || !text[0]) {
        return;
    }
    m_buffer = LwStringBufferAppend(m_buffer, text, length > 0 ? length : TextLength(text));
}

void LwString::AppendRange(const char* begin, const char* end) {
    if (!begin || !end || end <= begin) {
        return;
    }
    const ptrdiff_t span = end - begin;
    m_buffer = LwStringBufferAppend(m_buffer, begin, span > INT32_MAX ? INT32_MAX : static_cast<int>(span));
}

void LwString::AppendSub(const char* text, int start, int end) {
    if (!text || start < 0 || end <= start) {
        return;
    }
    m_buffer = LwStringBufferAppend(m_buffer, text + start, end - start);
}

void LwString::AppendFill(int count, char byte) {
    if (count < 1) {
        return;
    }
    LwString fill(count, byte);
    if (fill.m_buffer) {
        m_buffer = LwStringBufferAppend(m_buffer, fill.m_buffer->bytes, count);
    } else {
        Clear();
    }
}

void LwString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void LwString::FormatV(const char* format, va_list args) {
    // An empty result is passed as null, because Set would take length 0 as a request to measure
    // the text. The result is complete before the old text is released, so the arguments may
    // include this string's own text.
    if (!FormatInto(format, args,
                    [this](const char* text, int length) { Set(length > 0 ? text : nullptr, length); })) {
        Clear();
    }
}

void LwString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void LwString::AppendFormatV(const char* format, va_list args) {
    // A failed format leaves the present text alone, unlike FormatV, which clears it.
    FormatInto(format, args, [this](const char* text, int length) {
        if (length > 0) {
            m_buffer = LwStringBufferAppend(m_buffer, text, length);
        }
    });
}

void LwString::Insert(int position, const char* text) {
    if (!text || !text[0]) {
        return;
    }
    const int length = GetLength();
    // The cast turns a negative position into a huge one, so it is appended like one past the end.
    if (static_cast<unsigned>(position) >= static_cast<unsigned>(length)) {
        AppendText(text);
        return;
    }
    // The tail is saved before it is cut off: "abcd" with "X" at 1 keeps "bcd", shrinks to "a" and
    // becomes "aXbcd". The inserted text must not lie in this string, whose buffer the cut may
    // free.
    LwString tail = Right(length - position);
    DeleteRight(length - position);
    AppendText(text);
    Append(tail);
}

void LwString::DeleteLeft(int n) {
    const int length = GetLength();
    if (n >= length) {
        Clear();
    } else if (n > 0) {
        Assign(Right(length - n));
    }
}

void LwString::DeleteRight(int n) {
    const int length = GetLength();
    if (n >= length) {
        Clear();
    } else if (n > 0) {
        Assign(Left(length - n));
    }
}

void LwString::Replace(const char* search, const char* replacement) {
    if (!search || !search[0] || GetLength() == 0) {
        return;
    }
    const int n = TextLength(search);
    LwString work;
    work.m_buffer = LwStringBufferCreate(GetText(), GetLength(), 0);
    LwString result;
    // Finished text moves to result and leaves work, so a replacement that contains the search
    // text is not searched again. "a/b" splits into "a", the replacement and a rest of "b". A null
    // replacement removes the matches.
    for (int b = work.FindText(search, 0); b >= 0; b = work.FindText(search, 0)) {
        if (b > 0) {
            result.Append(work.Left(b));
            work.DeleteLeft(b);
        }
        result.AppendText(replacement);
        work.DeleteLeft(n);
    }
    Assign(result);
    Append(work);
}

void LwString::MakeLower() {
    if (!m_buffer) {
        return;
    }
    // Other holders of the buffer must keep their case, so it is unshared before the iterator
    // hands out writable pointers.
    m_buffer = LwStringBufferMakeWritable(m_buffer, 0);
    LwStringIteratorSJIS it;
    // Second bytes can have the values of 'A' to 'Z'; stepping by character keeps them from being
    // changed.
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        char* p = it.GetPointer();
        if (it.GetKind() == LW_CHAR_SINGLE && *p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p + 32);
        }
    }
}

void LwString::MakeUpper() {
    if (!m_buffer) {
        return;
    }
    m_buffer = LwStringBufferMakeWritable(m_buffer, 0);
    LwStringIteratorSJIS it;
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        char* p = it.GetPointer();
        if (it.GetKind() == LW_CHAR_SINGLE && *p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 32);
        }
    }
}

void LwString::MakeFullWidth() {
    const int length = GetLength();
    if (length == 0 || length > (INT32_MAX - 1) / 2) {
        return;
    }
    char* work =
        static_cast<char*>(LwkAllocString(static_cast<size_t>(length) * 2 + 1, 0, kSource, __LINE__));
    if (!work) {
        return;
    }
    int out = 0;
    LwStringIteratorSJIS it;
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        const uint8_t c = static_cast<uint8_t>(it.GetChar()[0]);
        uint16_t wide = 0;
        if (it.GetKind() == LW_CHAR_DOUBLE) {
            work[out++] = it.GetChar()[0];
            work[out++] = it.GetChar()[1];
            continue;
        }
        // The tables start at 0x20 and 0xA0, so 0x41 reads index 33. A single byte outside both
        // ranges leaves wide at 0 and is copied unchanged.
        if (c >= 0x20 && c <= 0x7F) {
            wide = kFullWidthAscii[c - 0x20];
        } else if (c >= 0xA0 && c <= 0xDF) {
            wide = kFullWidthKana[c - 0xA0];
        }
        if (wide) {
            work[out++] = static_cast<char>(wide >> 8);
            work[out++] = static_cast<char>(wide & 0xFF);
        } else {
            work[out++] = static_cast<char>(c);
        }
    }
    work[out] = '\0';
    Set(work, out);
    LwkFreeString(work, kSource, __LINE__);
}

void LwString::Reserve(int length) {
    m_buffer = LwStringBufferReserve(m_buffer, length);
}

// ---- iterators ----------------------------------------------------------------------------

LwStringIteratorBase::LwStringIteratorBase()
    : m_string(nullptr), m_position(0), m_char{0, 0, 0}, m_kind(LW_CHAR_END) {}

LwStringIteratorBase::~LwStringIteratorBase() = default;

// Returns 1 with the character and its kind set, 0 at a zero byte. Such a byte inside the text
// therefore ends a walk early.
int LwStringIteratorBase::Decode(const char* p) {
    m_char[0] = p[0];
    m_char[1] = 0;
    m_char[2] = 0;
    if (p[0] == '\0') {
        m_kind = LW_CHAR_END;
        return 0;
    }
    m_kind = LW_CHAR_SINGLE;
    return 1;
}

int LwStringIteratorSJIS::Decode(const char* p) {
    // A lead byte with nothing after it counts as a single byte, so a truncated character does not
    // make the walk step over the end.
    if (LwkIsShiftJISLead(static_cast<uint8_t>(p[0])) && p[1] != '\0') {
        m_char[0] = p[0];
        m_char[1] = p[1];
        m_char[2] = 0;
        m_kind = LW_CHAR_DOUBLE;
        return 1;
    }
    return LwStringIteratorBase::Decode(p);
}

int LwStringIteratorBase::DecodeAt(int position) {
    if (!m_string || position < 0 || position >= m_string->GetLength()) {
        return Decode(kEmptyText);
    }
    return Decode(m_string->GetText() + position);
}

int LwStringIteratorBase::Attach(const LwString* string) {
    // The string is not copied and must outlive the iterator's use; text and length are read from
    // it anew on each step.
    m_string = string;
    return First();
}

int LwStringIteratorBase::First() {
    if (!m_string) {
        return 0;
    }
    m_position = 0;
    return DecodeAt(0);
}

int LwStringIteratorBase::Last() {
    if (!m_string) {
        return 0;
    }
    m_position = 0;
    int last = 0;
    // Walks the whole text, because the bytes at the end alone do not show whether the final one
    // is a second byte. With bytes 0x82 0xA0 0x41 the positions are 0, 2 and 3; the one at 3 fails
    // to decode, so last is 2.
    if (DecodeAt(0)) {
        while (Next(1)) {
            last = m_position;
        }
    }
    m_position = last;
    return DecodeAt(last);
}

int LwStringIteratorBase::Next(int count) {
    if (!m_string || m_kind == LW_CHAR_END) {
        return 0;
    }
    // Relies on the kind left by the last decode, so First, Last or Attach has to come before.
    const int step = m_kind == LW_CHAR_DOUBLE ? 2 : 1;
    const int length = m_string->GetLength();
    for (int i = 0; i < count && m_position < length; ++i) {
        m_position += step;
    }
    if (m_position > length) {
        m_position = length;
    }
    return DecodeAt(m_position);
}

int LwStringIteratorBase::Prev(int count, bool by_bytes) {
    if (!m_string) {
        return 0;
    }
    int steps = 0;
    for (; steps < count && m_position > 0; ++steps) {
        if (m_position < 2 || by_bytes) {
            m_position -= 1;
        } else {
            const uint8_t two_back = static_cast<uint8_t>(m_string->GetText()[m_position - 2]);
            m_position -= LwkIsShiftJISLead(two_back) ? 2 : 1;
        }
    }
    // Reaching position 0 with the last step still counts; running out of text earlier resets to 0
    // and returns 0, which ends the backward loops of ReverseFind and ReverseFindText.
    if (steps == count) {
        return DecodeAt(m_position);
    }
    m_position = 0;
    DecodeAt(0);
    return 0;
}

char* LwStringIteratorBase::GetPointer() const {
    return m_string ? const_cast<char*>(m_string->GetText()) + m_position : nullptr;
}

// ---- scanning -----------------------------------------------------------------------------

bool LwkIsAlpha(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool LwkIsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

bool LwkIsHexChar(uint8_t c) {
    // With 'x' and 'X' included, a scan over "0x1F" takes the prefix too.
    return LwkIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}

bool LwkIsIdentChar(uint8_t c) {
    return LwkIsAlpha(c) || LwkIsDigit(c) || c == '_';
}

bool LwkIsSpace(uint8_t c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool LwkIsOperatorChar(uint8_t c) {
    // strchr also finds the closing zero of its list, so 0 has to be ruled out first.
    return c != 0 && std::strchr("!%&*+-/<=>|", c) != nullptr;
}

bool LwkIsDelimiter(uint8_t c) {
    return c != 0 && std::strchr("(),:;[]{}", c) != nullptr;
}

bool LwkIsShiftJISLead(uint8_t c) {
    // The gap from 0xA0 to 0xDF holds the one-byte katakana.
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int32_t LwkParseInt(const char* text) {
    if (!text) {
        return 0;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    uint32_t base = 10;
    bool negative = false;
    // One prefix at most is read, so '-' goes with decimal only: "-12" gives -12, while "-0x10"
    // stops at the 'x' and gives 0.
    if (*text == '$') {
        base = 16;
        ++text;
    } else if (text[0] == '0' && text[1] == 'x') {
        base = 16;
        text += 2;
    } else if (*text == '-') {
        negative = true;
        ++text;
    }
    uint32_t value = 0;
    for (;; ++text) {
        const uint8_t c = static_cast<uint8_t>(*text);
        uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // Unsigned arithmetic wraps at 2^32 instead of overflowing: "$FFFFFFFF" ends as -1.
        value = value * base + digit;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

void LwkSkipSpaceAndComments(const char** cursor) {
    if (!cursor || !*cursor) {
        return;
    }
    const char* p = *cursor;
    for (;;) {
        while (LwkIsSpace(static_cast<uint8_t>(*p))) {
            ++p;
        }
        if (p[0] != '/') {
            break;
        }
        if (p[1] == '/') {
            p += 2;
            while (*p && *p != '\r' && *p != '\n') {
                ++p;
            }
            // Takes one line-end byte; the '\n' of a "\r\n" pair is left to the whitespace loop on
            // the next pass.
            if (*p) {
                ++p;
            }
        } else if (p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                ++p;
            }
            // An unclosed comment runs to the closing zero, and p must not move past it.
            if (*p) {
                p += 2;
            }
        } else {
            break;
        }
    }
    *cursor = p;
}

int LwkSkipTo(const char** cursor, char byte) {
    if (!cursor || !*cursor || !**cursor) {
        return 0;
    }
    const char* p = *cursor;
    while (*p && *p != byte) {
        ++p;
    }
    *cursor = p;
    // The cursor rests on the byte found, not after it; without a match it has moved to the
    // closing zero.
    return *p ? 1 : 0;
}

LwString* LwkSplitString(const char* text, const char* separators, int* count) {
    if (!text) {
        text = kEmptyText;
    }
    const char separator = separators ? separators[0] : '\0';
    // There is one more piece than separators, so neighbouring separators give empty pieces and an
    // empty text gives one. "a, b c,,d" split at ',' makes "a", "bc", "" and "d".
    int pieces = 1;
    if (separator) {
        for (const char* p = text; *p; ++p) {
            pieces += *p == separator;
        }
    }
    if (count) {
        *count = pieces;
    }
    LwString* array = LwkNewArray<LwString>(static_cast<size_t>(pieces));
    if (!array) {
        return nullptr;
    }
    const char* p = text;
    for (int i = 0; i < pieces; ++i) {
        // The separator is tested before the blanks are dropped, so a space works as separator.
        // Tabs, newlines and spaces elsewhere vanish, inside a piece as well as at its ends.
        for (; *p && !(separator && *p == separator); ++p) {
            if (*p != '\t' && *p != '\n' && *p != ' ') {
                array[i].AppendText(p, 1);
            }
        }
        if (*p) {
            ++p;
        }
    }
    return array;
}
