/*
 * Keeps text in reference-counted heap blocks that strings share until one of them changes. Code
 * that edits in place first calls MakePrivate, which makes the string the sole owner of a block
 * with enough room, then writes the bytes, the terminator and the new length. When a text is too
 * long or the heap has no block, the change is dropped and the old text stays, with no error
 * returned. Searches and case folding walk the text with a Shift-JIS iterator, so the second byte
 * of a two-byte character is not taken for a character.
 */
#include "rovane/rv_string.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"
#include "platform/os.h"

#include <cstring>

namespace {

// Stands in for the text of a string without a block, so CStr gives a terminated text and not
// null.
const char kEmptyText[1] = {0};

constexpr int kFormatStackSize = 512;
constexpr int64_t kFormatHeapFirst = 1024;
// The largest formatting buffer: one byte more than the longest text a block holds.
constexpr int64_t kFormatHeapLast = int64_t(RV_STRING_MAX_LENGTH) + 1;

// A block for `length` bytes of `source` with room for `wanted` bytes; null when the heap has
// none or the sizes are out of range.
RvStringBuffer* NewBlock(const char* source, int64_t length, int64_t wanted) {
    if (length < 0 || length > RV_STRING_MAX_LENGTH || wanted > RV_STRING_MAX_LENGTH) {
        return nullptr;
    }
    // Capacity counts the terminator, so it must exceed both sizes: 15 bytes fit in 16, while 16
    // bytes need 32. Doubling leaves spare room, so a string that grows in small steps is not
    // moved at each step.
    int64_t capacity = 16;
    while (capacity <= length || capacity <= wanted) {
        capacity <<= 1;
    }
    auto* block = static_cast<RvStringBuffer*>(OxHeapAlloc(sizeof(RvStringBuffer) + size_t(capacity)));
    if (!block) {
        return nullptr;
    }
    block->capacity = int32_t(capacity);
    block->length = int32_t(length);
    // This first reference belongs to the caller, who has to store the block in a string or drop
    // it.
    block->references = 1;
    // With a length of 0 nothing is read from `source`, so callers can pass null to get an empty
    // block with room reserved.
    if (length > 0) {
        OxMemCopy(block->Text(), source, size_t(length));
    }
    block->Text()[length] = '\0';
    return block;
}

// Accepts null. The block may be gone afterwards, so the caller must not use its pointer again;
// Release clears m_buffer for that reason.
void DropReference(RvStringBuffer* block) {
    if (block && --block->references == 0) {
        OxHeapFree(block);
    }
}

// Only the ASCII letters change, whatever the locale. Callers must keep the bytes of two-byte
// characters away from these two functions.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Formats into the stack buffer, or into ever larger heap buffers when the text does not fit
// there, and hands the text and its length to `use`. Nothing is handed over when the text
// cannot be held.
template <typename Use>
void FormatWith(const char* format, va_list args, Use use) {
    char stack[kFormatStackSize];
    va_list copy;
    // Printing uses up a va_list, so each attempt works on a fresh copy and `args` stays good for
    // the next one.
    va_copy(copy, args);
    int n = plat::VsnPrintf(stack, sizeof stack, format, copy);
    va_end(copy);
    if (n >= 0) {
        use(stack, n);
        return;
    }
    if (!format) {
        return;
    }
    // A negative result is taken to mean that the text did not fit, so the sizes run 1024, 2048,
    // 4096 and on up to the limit. A format that fails for some other reason also goes through
    // these sizes and ends with nothing handed over.
    for (int64_t size = kFormatHeapFirst; size <= kFormatHeapLast; size *= 2) {
        char* heap = static_cast<char*>(OxHeapAlloc(size_t(size)));
        if (!heap) {
            return;
        }
        va_copy(copy, args);
        n = plat::VsnPrintf(heap, size_t(size), format, copy);
        va_end(copy);
        if (n >= 0) {
            // The buffer is freed right after this call, so `use` has to copy the text and not
            // keep the pointer.
            use(heap, n);
            OxHeapFree(heap);
            return;
        }
        OxHeapFree(heap);
    }
}

}  // namespace

// ---- construction and assignment ---------------------------------------------------------

RvString::RvString(const RvString& other) : m_buffer(other.m_buffer) {
    // No text is copied here. The two strings share the block until one is edited and MakePrivate
    // gives it a block of its own.
    if (m_buffer) {
        ++m_buffer->references;
    }
}

RvString::RvString(const char* text) : m_buffer(nullptr) { Assign(text); }

RvString::RvString(const char* bytes, int length) : m_buffer(nullptr) { Assign(bytes, length); }

RvString::RvString(const char* buffer, int start, int end) : m_buffer(nullptr) {
    // The range leaves out `end`: start 2 and end 5 give 3 bytes. Subtracting in 64 bits keeps
    // extreme values from overflowing, and a range that is empty, reversed or too long leaves the
    // string empty.
    int64_t length = int64_t(end) - start;
    if (buffer && length > 0 && length <= RV_STRING_MAX_LENGTH) {
        Assign(buffer + start, int(length));
    }
}

RvString::RvString(int count, char character) : m_buffer(nullptr) { FillChars(count, character, false); }

RvString::~RvString() { Release(); }

RvString& RvString::operator=(const RvString& other) {
    Assign(other);
    return *this;
}

RvString& RvString::operator=(RvString&& other) noexcept {
    // Without this test, moving a string onto itself would release its block and lose the text.
    if (this != &other) {
        Release();
        m_buffer = other.m_buffer;
        // The reference has moved here without a change to the count, so the source must forget
        // the block or its destructor would drop that reference too.
        other.m_buffer = nullptr;
    }
    return *this;
}

RvString& RvString::operator=(const char* text) {
    Assign(text);
    return *this;
}

void RvString::Release() {
    DropReference(m_buffer);
    m_buffer = nullptr;
}

void RvString::Assign(const RvString& other) {
    // Covers assigning a string to itself, two strings that already share a block, and two that
    // have none.
    if (other.m_buffer == m_buffer) {
        return;
    }
    RvStringBuffer* shared = other.m_buffer;
    if (shared) {
        ++shared->references;
    }
    Release();
    m_buffer = shared;
}

void RvString::Assign(const char* text) {
    size_t length = text ? std::strlen(text) : 0;
    // Compared as size_t, before the cast to int below could cut a huge length down to a wrong
    // one.
    if (length > size_t(RV_STRING_MAX_LENGTH)) {
        return;
    }
    Assign(text, int(length));
}

void RvString::Assign(const char* bytes, int length) {
    // A null source or a length of 0 or less empties the string, whereas a failed allocation
    // further down leaves the old text in place.
    if (!bytes || length <= 0) {
        Release();
        return;
    }
    // The new block is made before the old one goes: the source may lie inside it.
    RvStringBuffer* block = NewBlock(bytes, length, 0);
    if (!block) {
        return;
    }
    Release();
    m_buffer = block;
}

void RvString::Assign(const char* begin, const char* end) {
    if (!begin || !end || end <= begin) {
        Release();
        return;
    }
    if (end - begin > RV_STRING_MAX_LENGTH) {
        return;
    }
    Assign(begin, int(end - begin));
}

void RvString::AssignChars(int count, char character) { FillChars(count, character, false); }

// ---- growing -----------------------------------------------------------------------------

bool RvString::MakePrivate(int64_t wanted, RvStringBuffer** keep) {
    // `wanted` is a text length without the terminator; 0 asks just for sole ownership. After true
    // with a positive `wanted`, the string alone owns a block with that much room. After true with
    // 0 there may be no block, so callers must still test m_buffer. After false the text is as it
    // was.
    if (wanted > RV_STRING_MAX_LENGTH) {
        return false;
    }
    if (!m_buffer) {
        if (wanted <= 0) {
            return true;
        }
        m_buffer = NewBlock(nullptr, 0, wanted);
        return m_buffer != nullptr;
    }
    if (m_buffer->references > 1) {
        // A shared empty block holds nothing worth copying, so it is let go and the call starts
        // again as for a string without a block.
        if (m_buffer->length == 0) {
            Release();
            return MakePrivate(wanted, keep);
        }
        RvStringBuffer* copy = NewBlock(m_buffer->Text(), m_buffer->length, wanted);
        if (!copy) {
            return false;
        }
        // The count was above 1, so another owner remains and the block cannot need freeing here.
        --m_buffer->references;
        m_buffer = copy;
        return true;
    }
    // The added 1 is the terminator: a capacity of 16 serves a `wanted` of 15, while 16 moves the
    // text to a block of 32.
    if (wanted <= 0 || m_buffer->capacity >= wanted + 1) {
        return true;
    }
    RvStringBuffer* copy = NewBlock(m_buffer->Text(), m_buffer->length, wanted);
    if (!copy) {
        return false;
    }
    // A caller whose source bytes may lie in the old block passes `keep` and must free that block
    // itself once it has copied them. `keep` is not written on the other paths, so it has to start
    // out null.
    if (keep) {
        *keep = m_buffer;
    } else {
        OxHeapFree(m_buffer);
    }
    m_buffer = copy;
    return true;
}

void RvString::AppendBytes(const char* bytes, int64_t length) {
    if (!bytes || length <= 0) {
        return;
    }
    int64_t total = int64_t(Length()) + length;
    // Appending part of a string to itself gives a source inside the block being replaced. `old`
    // keeps that block alive until the copy is done. A shared block needs no such care, since its
    // other owners hold it.
    RvStringBuffer* old = nullptr;
    if (total > RV_STRING_MAX_LENGTH || !MakePrivate(total, &old)) {
        return;
    }
    char* text = m_buffer->Text();
    // Appending "de" to "abc" gives a total of 5: the copy goes to offset 3, over the old
    // terminator, and the new terminator goes to offset 5.
    OxMemCopy(text + m_buffer->length, bytes, size_t(length));
    text[total] = '\0';
    m_buffer->length = int32_t(total);
    if (old) {
        OxHeapFree(old);
    }
}

void RvString::FillChars(int count, char character, bool append) {
    // With nothing to write, replacing empties the string while appending leaves it alone.
    if (count < 1) {
        if (!append) {
            Release();
        }
        return;
    }
    if (!append) {
        // The block for the new text is made first, so a failure leaves the old text untouched.
        // Once it is in place the length is 0, and MakePrivate below finds enough room without
        // allocating again.
        RvStringBuffer* block = NewBlock(nullptr, 0, count);
        if (!block) {
            return;
        }
        Release();
        m_buffer = block;
    }
    int64_t total = int64_t(Length()) + count;
    if (total > RV_STRING_MAX_LENGTH || !MakePrivate(total)) {
        return;
    }
    char* text = m_buffer->Text();
    OxMemFill(text + m_buffer->length, uint8_t(character), size_t(count));
    text[total] = '\0';
    m_buffer->length = int32_t(total);
}

void RvString::Append(const RvString& other) {
    if (other.IsEmpty()) {
        return;
    }
    // An empty string takes a share of the other's block, which saves both an allocation and a
    // copy.
    if (IsEmpty()) {
        Assign(other);
        return;
    }
    AppendBytes(other.CStr(), other.Length());
}

void RvString::Append(const char* text) {
    if (text) {
        AppendBytes(text, int64_t(std::strlen(text)));
    }
}

void RvString::Append(const char* bytes, int length) { AppendBytes(bytes, length); }

void RvString::Append(const char* buffer, int start, int end) {
    if (buffer && end > start) {
        AppendBytes(buffer + start, int64_t(end) - start);
    }
}

void RvString::AppendChars(int count, char character) { FillChars(count, character, true); }

// ---- formatting --------------------------------------------------------------------------

void RvString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void RvString::FormatV(const char* format, va_list args) {
    // The text is finished in a separate buffer before Assign runs, so the arguments may point
    // into this string. AppendFormatV relies on the same order.
    FormatWith(format, args, [this](const char* text, int length) { Assign(text, length); });
}

void RvString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void RvString::AppendFormatV(const char* format, va_list args) {
    FormatWith(format, args, [this](const char* text, int length) { AppendBytes(text, length); });
}

// ---- reading -----------------------------------------------------------------------------

const char* RvString::CStr() const { return m_buffer ? m_buffer->Text() : kEmptyText; }

int RvString::Find(char byte, int start) const {
    RvStringIteratorSJIS it;
    if (!it.Attach(this)) {
        return -1;
    }
    do {
        // Positions are byte offsets, but just the starts of characters are tested. In the bytes
        // 0x83 0x5C the second equals a backslash, yet the walk steps over both at once and does
        // not report it. A `start` inside a two-byte character takes effect from the next
        // character.
        if (it.GetPosition() >= start && it.GetChar()[0] == byte) {
            return it.GetPosition();
        }
    } while (it.Next(1));
    return -1;
}

int RvString::Find(const char* text, int start) const {
    if (!text) {
        return -1;
    }
    size_t length = std::strlen(text);
    RvStringIteratorSJIS it;
    if (!it.Attach(this)) {
        return -1;
    }
    do {
        // Comparing from character starts avoids a match that begins on a trail byte. strncmp
        // stops at the terminator, so a candidate near the end cannot read past the text.
        if (it.GetPosition() >= start && std::strncmp(it.GetPointer(), text, length) == 0) {
            return it.GetPosition();
        }
    } while (it.Next(1));
    return -1;
}

int RvString::ReverseFind(char byte) const {
    RvStringIteratorSJIS it;
    if (!it.Attach(this) || !it.Last()) {
        return -1;
    }
    // Prev returns 1 when it arrives at offset 0 and 0 when it is called there, so the first
    // character is tested before the loop ends.
    do {
        if (it.GetChar()[0] == byte) {
            return it.GetPosition();
        }
    } while (it.Prev(1));
    return -1;
}

int RvString::ReverseFind(const char* text) const {
    if (!text) {
        return -1;
    }
    size_t length = std::strlen(text);
    RvStringIteratorSJIS it;
    if (!it.Attach(this) || !it.Last()) {
        return -1;
    }
    do {
        if (std::strncmp(it.GetPointer(), text, length) == 0) {
            return it.GetPosition();
        }
    } while (it.Prev(1));
    return -1;
}

RvString RvString::Left(int count) const {
    if (count < 1) {
        return RvString();
    }
    // Lengths in Left, Right and Mid are bytes, not characters. When the whole text is asked for,
    // the result shares the block.
    if (count >= Length()) {
        return *this;
    }
    return RvString(CStr(), count);
}

RvString RvString::Right(int count) const {
    if (count < 1) {
        return RvString();
    }
    if (count >= Length()) {
        return *this;
    }
    return RvString(CStr() + Length() - count, count);
}

RvString RvString::Mid(int start, int count) const {
    int64_t begin = start < 0 ? 0 : start;
    // The end is worked out from the unclamped start, so a negative start uses up part of the
    // count: start -2 and count 5 give the first 3 bytes. The 64-bit sum also allows a very large
    // count.
    int64_t end = int64_t(start) + count;
    if (end > Length()) {
        end = Length();
    }
    if (end <= begin) {
        return RvString();
    }
    if (begin == 0 && end == Length()) {
        return *this;
    }
    return RvString(CStr() + begin, int(end - begin));
}

// ---- case --------------------------------------------------------------------------------

void RvString::MakeLower() {
    // The text is about to be edited in place, so strings that share the block must be split off
    // first. A true result can still come without a block, when the string is empty.
    if (!MakePrivate(0) || !m_buffer) {
        return;
    }
    char* text = m_buffer->Text();
    RvStringIteratorSJIS it;
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        // A trail byte can have the value of a letter: in 0x83 0x41 the second byte equals 'A' and
        // must stay. Folding keeps each character's width, so the iterator's positions hold while
        // the text changes under it.
        if (it.GetKind() == RV_CHAR_SINGLE) {
            text[it.GetPosition()] = FoldLower(text[it.GetPosition()]);
        }
    }
}

void RvString::MakeUpper() {
    if (!MakePrivate(0) || !m_buffer) {
        return;
    }
    char* text = m_buffer->Text();
    RvStringIteratorSJIS it;
    for (int more = it.Attach(this); more; more = it.Next(1)) {
        if (it.GetKind() == RV_CHAR_SINGLE) {
            text[it.GetPosition()] = FoldUpper(text[it.GetPosition()]);
        }
    }
}

void RvString::MakeSJIS() {
    OxPrintWarning("RvString::MakeSJIS() is not support yet...");
    OxErrorTrap();
}

// ---- concatenation -----------------------------------------------------------------------

RvString operator+(const RvString& left, const RvString& right) {
    // The copy shares the left block, and Append then moves the result to its own block, so `left`
    // does not change.
    RvString result(left);
    result.Append(right);
    return result;
}

RvString operator+(const RvString& left, const char* right) {
    if (left.IsEmpty()) {
        return RvString(right);
    }
    RvString result(left);
    result.Append(right);
    return result;
}

RvString operator+(const char* left, const RvString& right) {
    RvString result(left);
    result.Append(right);
    return result;
}

// ---- iterators ---------------------------------------------------------------------------

const char* RvStringIteratorBase::Text() const { return m_string ? m_string->CStr() : nullptr; }

int RvStringIteratorBase::TextLength() const { return m_string ? m_string->Length() : 0; }

const char* RvStringIteratorBase::GetPointer() const {
    if (!m_string) {
        return nullptr;
    }
    // The iterator keeps the string and not its text, so the string may have become shorter since
    // the last move. Clamping points at the terminator in that case.
    int position = m_position < TextLength() ? m_position : TextLength();
    return Text() + position;
}

int RvStringIteratorBase::Decode(const char* pointer) {
    // Here each byte is a character of its own. The result is 1 on a character and 0 at the
    // terminator, and the move functions pass it on.
    m_character[0] = *pointer;
    m_character[1] = 0;
    m_character[2] = 0;
    m_kind = *pointer ? RV_CHAR_SINGLE : RV_CHAR_END;
    return *pointer ? 1 : 0;
}

int RvStringIteratorSJIS::Decode(const char* pointer) {
    unsigned char first = static_cast<unsigned char>(pointer[0]);
    m_character[2] = 0;
    if (first == 0) {
        m_character[0] = 0;
        m_character[1] = 0;
        m_kind = RV_CHAR_END;
        return 0;
    }
    m_character[0] = pointer[0];
    // A lead byte right before the terminator counts as a single character. Taken as a double, it
    // would make Next step over the terminator.
    if (IsLeadByte(first) && pointer[1] != 0) {
        m_character[1] = pointer[1];
        m_kind = RV_CHAR_DOUBLE;
    } else {
        m_character[1] = 0;
        m_kind = RV_CHAR_SINGLE;
    }
    return 1;
}

int RvStringIteratorBase::Attach(const RvString* string) {
    // The string is held by pointer, so it must outlive the iterator's use of it. The result is 0
    // for null or an empty string.
    m_string = string;
    return First();
}

int RvStringIteratorBase::First() {
    m_position = 0;
    if (!m_string) {
        m_character[0] = 0;
        m_kind = RV_CHAR_END;
        return 0;
    }
    return Decode(Text());
}

int RvStringIteratorBase::Last() {
    if (!First()) {
        return 0;
    }
    // Character borders are known for sure from the front, so the last character is found by
    // walking forward. In 'A' 0x83 0x41 the walk goes through offsets 0 and 1 and ends at 3, which
    // leaves 1 as the answer.
    int last = 0;
    while (Next(1)) {
        last = m_position;
    }
    m_position = last;
    return Decode(Text() + last);
}

int RvStringIteratorBase::Next(int count) {
    if (!m_string) {
        return 0;
    }
    if (m_position > TextLength()) {
        m_position = TextLength();
    }
    const char* text = Text();
    // The current character is decoded again because the text may have changed since the last
    // move, and its kind sets the size of the first step.
    if (!Decode(text + m_position)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        m_position += (m_kind == RV_CHAR_DOUBLE) ? 2 : 1;
        // Reaching the end returns 0 even if part of the count was done, and leaves the position
        // on the terminator, from where Prev leads to the last character.
        if (!Decode(text + m_position)) {
            return 0;
        }
    }
    return 1;
}

// The start of the character before the current position. A byte that cannot lead a character
// always ends one, so the run of possible lead bytes before the last byte decides: an odd run
// means that last byte is a trail byte.
int RvStringIteratorBase::BackOne(const char* text) {
    int last = m_position - 1;
    int run = 0;
    // From offset 3 in 'A' 0x83 0x41, the run before the last byte is 1, so the character starts
    // at offset 1. For 0x83 0x83 'A' the run is 2 and the 'A' stands alone at offset 2. Decode
    // overwrites the current character here, so Prev decodes again afterwards.
    for (int q = last - 1; q >= 0; --q) {
        Decode(text + q);
        if (m_kind != RV_CHAR_DOUBLE) {
            break;
        }
        ++run;
    }
    return (run % 2) ? last - 1 : last;
}

int RvStringIteratorBase::Prev(int count) {
    if (!m_string) {
        return 0;
    }
    if (m_position > TextLength()) {
        m_position = TextLength();
    }
    const char* text = Text();
    for (int i = 0; i < count; ++i) {
        // Already at the front: the first character is decoded again and 0 tells the caller that
        // no step was made.
        if (m_position == 0) {
            Decode(text);
            return 0;
        }
        m_position = (m_position == 1) ? 0 : BackOne(text);
    }
    return Decode(text + m_position);
}
