/*
 * Holds one 32-bit pattern whose meaning depends on a type number, next to a text and a byte
 * block. The readers switch on the type and convert on the fly through the helpers at the top,
 * which settle out-of-range and NaN input before any cast. The text doubles as the value of STRING
 * and as a cached text form for the numeric types, so the numeric setters clear it and UpdateText
 * fills it again when a reader asks. Text travels the other way through ConvertFromText, which
 * expects the type and text to be set first.
 */
#include "common/lw_variant.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char kSource[] = "lwk_variant";

// Indexed by type number, so the order must match LwVariantType.
const char kTypeNames[6][8] = {"SINT", "UINT", "FLOAT", "STRING", "BUF", "FIXED"};

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Truncation toward zero; a value out of range (or NaN) gives the processor's "indefinite"
// integer, the lowest value of the type.
int32_t TruncToInt32(double d) {
    // Negated so that NaN, which fails both comparisons, is caught as well. The lower bound lies
    // one below the minimum because -2147483648.5 still truncates to a valid result.
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(d);
}

int64_t TruncToInt64(double d) {
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(d);
}

// Saturates to infinity by hand, since casting a double beyond float's range is undefined. NaN
// fails both tests and passes through the cast.
float ToFloat(double d) {
    if (d > std::numeric_limits<float>::max()) {
        return std::numeric_limits<float>::infinity();
    }
    if (d < -std::numeric_limits<float>::max()) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(d);
}

// atoi of a 32-bit C library: out-of-range texts give the nearest limit.
int32_t TextToInt(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// strtoul (base 0) of a 32-bit C library: an optional sign negates in 32 bits, a magnitude
// beyond 32 bits gives all ones.
uint32_t TextToUInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // strtoull skips blanks and takes a sign itself, so without this digit check "+-5" or "- 5"
    // would be parsed instead of giving 0.
    if (*p < '0' || *p > '9') {
        return 0;
    }
    errno = 0;
    // Base 0 reads "0x1F" as 31 and "010" as 8, whereas TextToInt gives 0 and 10 for the same
    // texts.
    unsigned long long magnitude = std::strtoull(p, nullptr, 0);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    // "-1" becomes 0xFFFFFFFF. An oversized magnitude has already returned above, so its sign has
    // no effect.
    return negative ? 0u - value : value;
}

double TextToDouble(const char* text) {
    return std::strtod(text, nullptr);
}

int32_t RoundFixed(float product) {
    // Moving half a unit away from zero before truncating rounds 2.5 to 3 and -2.5 to -3; zero
    // becomes -0.5 and truncates back to 0.
    return TruncToInt32(product > 0 ? product + 0.5f : product - 0.5f);
}

int32_t RoundFixed(double product) {
    return TruncToInt32(product > 0 ? product + 0.5 : product - 0.5);
}

// Shifts as unsigned, so the high bits drop out without signed overflow: 3 becomes 12288, but
// integers outside -524288 to 524287 do not survive.
int32_t FixedShiftLeft(uint32_t value) {
    return static_cast<int32_t>(value << 12);
}

// The arithmetic shift rounds down, not toward zero: -1.5 is stored as -6144 and gives -2, while a
// FLOAT of -1.5 reads as -1.
int32_t FixedShiftRight(uint32_t value) {
    return static_cast<int32_t>(value) >> 12;
}

} // namespace

// ---- construction -------------------------------------------------------------------------

LwVariant::LwVariant() : m_type(LW_VARIANT_SINT), m_value(0), m_block(nullptr), m_blockSize(0) {}

LwVariant::LwVariant(int32_t value)
    : m_type(LW_VARIANT_SINT), m_value(static_cast<uint32_t>(value)), m_block(nullptr), m_blockSize(0) {}

LwVariant::LwVariant(uint32_t value)
    : m_type(LW_VARIANT_UINT), m_value(value), m_block(nullptr), m_blockSize(0) {}

LwVariant::LwVariant(float value)
    : m_type(LW_VARIANT_FLOAT), m_value(BitsOf(value)), m_block(nullptr), m_blockSize(0) {}

LwVariant::LwVariant(const char* text)
    : m_type(LW_VARIANT_STRING), m_value(0), m_text(text), m_block(nullptr), m_blockSize(0) {}

LwVariant::LwVariant(const LwString& text)
    : m_type(LW_VARIANT_STRING), m_value(0), m_text(text), m_block(nullptr), m_blockSize(0) {}

// The text is kept beside the converted value, so "007" as SINT holds 7 yet GetString still
// answers "007". Empty text leaves the value 0.
LwVariant::LwVariant(const char* text, LwVariantType type)
    : m_type(type), m_value(0), m_text(text), m_block(nullptr), m_blockSize(0) {
    if (type != LW_VARIANT_STRING) {
        ConvertFromText();
    }
}

LwVariant::LwVariant(const LwString& text, LwVariantType type)
    : m_type(type), m_value(0), m_text(text), m_block(nullptr), m_blockSize(0) {
    if (type != LW_VARIANT_STRING) {
        ConvertFromText();
    }
}

// The block must start out null, because SetBuffer frees whatever m_block holds before it stores
// the new one.
LwVariant::LwVariant(const void* bytes, uint32_t size)
    : m_type(LW_VARIANT_BUF), m_value(0), m_block(nullptr), m_blockSize(0) {
    SetBuffer(bytes, size);
}

LwVariant::LwVariant(const LwVariant& other)
    : LwkBase(), m_type(other.m_type), m_value(other.m_value), m_text(other.m_text), m_block(nullptr),
      m_blockSize(0) {
    CopyBlockFrom(other);
}

LwVariant::~LwVariant() {
    FreeBlock();
}

LwVariant& LwVariant::operator=(const LwVariant& other) {
    if (this == &other) {
        return *this;
    }
    m_type = other.m_type;
    m_value = other.m_value;
    m_text.Assign(other.m_text);
    CopyBlockFrom(other);
    return *this;
}

// Replaces the block only, leaving type and value to the caller. If the allocation fails the old
// block is still freed, so the variant ends with no block and a block size of 0.
void LwVariant::CopyBlockFrom(const LwVariant& other) {
    if (!other.m_block) {
        FreeBlock();
        return;
    }
    // The block is copied by its own size: a numeric setter may have changed the value since.
    void* copy = LwkAllocData(other.m_blockSize, 0, kSource, __LINE__);
    if (copy) {
        std::memcpy(copy, other.m_block, other.m_blockSize);
    }
    FreeBlock();
    m_block = copy;
    m_blockSize = copy ? other.m_blockSize : 0;
}

void LwVariant::FreeBlock() {
    if (m_block) {
        LwkFreeData(m_block, kSource, __LINE__);
    }
    m_block = nullptr;
    m_blockSize = 0;
}

// ---- readers ------------------------------------------------------------------------------

int32_t LwVariant::GetInt() const {
    switch (m_type) {
    case LW_VARIANT_FLOAT:
        return TruncToInt32(FloatOf(m_value));
    case LW_VARIANT_STRING:
        return TextToInt(m_text.GetText());
    case LW_VARIANT_FIXED:
        return FixedShiftRight(m_value);
    default: // SINT, UINT, BUF and unknown types: the value as stored
        return static_cast<int32_t>(m_value);
    }
}

uint32_t LwVariant::GetUInt() const {
    switch (m_type) {
    case LW_VARIANT_FLOAT:
        // Going through 64 bits keeps values above the signed range, such as 3000000000, and wraps
        // negatives: -1.0 gives 0xFFFFFFFF. Beyond 64 bits the low half of the lowest value
        // remains, which is 0.
        return static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(FloatOf(m_value))));
    case LW_VARIANT_STRING:
        return TextToUInt(m_text.GetText());
    case LW_VARIANT_FIXED:
        return static_cast<uint32_t>(FixedShiftRight(m_value));
    default:
        return m_value;
    }
}

float LwVariant::GetFloat() const {
    switch (m_type) {
    case LW_VARIANT_SINT:
        return static_cast<float>(static_cast<int32_t>(m_value));
    case LW_VARIANT_UINT:
        return static_cast<float>(static_cast<double>(m_value));
    case LW_VARIANT_FLOAT:
        return FloatOf(m_value);
    case LW_VARIANT_STRING:
        return ToFloat(TextToDouble(m_text.GetText()));
    case LW_VARIANT_FIXED:
        return static_cast<float>(static_cast<int32_t>(m_value)) * (1.0f / 4096.0f);
    default:
        // BUF and unknown types read as 0 here and in GetFixed, while GetInt and GetUInt hand out
        // the stored value.
        return 0.0f;
    }
}

int32_t LwVariant::GetFixed() const {
    switch (m_type) {
    case LW_VARIANT_SINT:
    case LW_VARIANT_UINT:
        return FixedShiftLeft(m_value);
    case LW_VARIANT_FLOAT:
        // 1.5 gives 6144. A product beyond 32 bits, as from 600000.0, gives the lowest integer.
        return RoundFixed(FloatOf(m_value) * 4096.0f);
    case LW_VARIANT_STRING:
        return RoundFixed(TextToDouble(m_text.GetText()) * 4096.0);
    case LW_VARIANT_FIXED:
        return static_cast<int32_t>(m_value);
    default:
        return 0;
    }
}

// FIXED is tested on its raw bits, so 1.0 has bit 12 set and answers 4096. Bit 31 answers a
// negative number, so compare the result with 0 for inequality, not for greater.
int32_t LwVariant::TestBit(int bit) const {
    const uint32_t mask = 1u << (static_cast<uint32_t>(bit) & 31);
    uint32_t value;
    switch (m_type) {
    case LW_VARIANT_SINT:
    case LW_VARIANT_UINT:
    case LW_VARIANT_FIXED:
        value = m_value;
        break;
    case LW_VARIANT_FLOAT:
        value = static_cast<uint32_t>(TruncToInt32(FloatOf(m_value)));
        break;
    case LW_VARIANT_STRING:
        value = static_cast<uint32_t>(TextToInt(m_text.GetText()));
        break;
    default:
        value = 0;
        break;
    }
    return static_cast<int32_t>(value & mask);
}

// A non-empty text counts as current and is never rebuilt. SetRaw and SetType do not clear it, so
// a text made earlier is still the one returned after them.
void LwVariant::UpdateText() const {
    if (m_text.GetLength() > 0) {
        return;
    }
    switch (m_type) {
    case LW_VARIANT_SINT:
        m_text.Format("%d", static_cast<int32_t>(m_value));
        break;
    case LW_VARIANT_UINT:
    case LW_VARIANT_BUF:
        m_text.Format("%u", m_value);
        break;
    case LW_VARIANT_FLOAT:
        m_text.Format("%f", static_cast<double>(FloatOf(m_value)));
        break;
    case LW_VARIANT_FIXED:
        m_text.Format(
            "%f", static_cast<double>(static_cast<float>(static_cast<int32_t>(m_value)) * (1.0f / 4096.0f)));
        break;
    default: // STRING: the text is the value; unknown types have no text form
        break;
    }
}

// The pointer refers to text held by m_text; do not keep it across a setter or an assignment.
const char* LwVariant::GetString() const {
    UpdateText();
    return m_text.GetText();
}

const LwString& LwVariant::GetStringObject() const {
    UpdateText();
    return m_text;
}

// Does not build the text: SINT 42 answers 0 even after GetString has made "42".
int LwVariant::GetStringLength() const {
    return m_type == LW_VARIANT_STRING ? m_text.GetLength() : 0;
}

// This is the recorded size, which can be nonzero while GetBuffer is null, so check the pointer
// before using the size.
uint32_t LwVariant::GetBufferSize() const {
    return m_type == LW_VARIANT_BUF ? m_value : 0;
}

// ---- setters ------------------------------------------------------------------------------

void LwVariant::SetInt(int32_t value) {
    m_type = LW_VARIANT_SINT;
    m_value = static_cast<uint32_t>(value);
    ClearText();
}

void LwVariant::SetUInt(uint32_t value) {
    m_type = LW_VARIANT_UINT;
    m_value = value;
    ClearText();
}

void LwVariant::SetFloat(float value) {
    m_type = LW_VARIANT_FLOAT;
    m_value = BitsOf(value);
    ClearText();
}

void LwVariant::SetFixed(int32_t value) {
    m_type = LW_VARIANT_FIXED;
    m_value = static_cast<uint32_t>(value);
    ClearText();
}

// Works on the stored bits whatever the type was, without converting: a FLOAT contributes its bit
// pattern. With 0xF3 stored, keep 0xF0 and bits 0x05 give 0xF5.
void LwVariant::SetBits(uint32_t keep, uint32_t bits) {
    m_type = LW_VARIANT_UINT;
    m_value = (m_value & keep) | bits;
    ClearText();
}

void LwVariant::SetString(const char* text) {
    m_type = LW_VARIANT_STRING;
    m_text.Set(text);
}

void LwVariant::SetString(const char* text, int length) {
    m_type = LW_VARIANT_STRING;
    m_text.Set(text, length);
}

void LwVariant::SetStringObject(const LwString& text) {
    m_type = LW_VARIANT_STRING;
    m_text.Assign(text);
}

void LwVariant::SetFromText(const char* text, int32_t type) {
    m_type = type;
    m_text.Set(text);
    if (type != LW_VARIANT_STRING) {
        ConvertFromText();
    }
}

void LwVariant::SetBuffer(const void* bytes, uint32_t size) {
    // Allocation and copy come before FreeBlock because bytes may point into the current block,
    // which would otherwise be gone before it was read.
    void* block = LwkAllocData(size, 0, kSource, __LINE__);
    if (block) {
        if (bytes) {
            std::memcpy(block, bytes, size);
        } else {
            // SetValue relies on this zero fill for bytes its source cannot supply.
            std::memset(block, 0, size);
        }
    }
    FreeBlock();
    m_block = block;
    m_blockSize = block ? size : 0;
    m_type = LW_VARIANT_BUF;
    m_value = size;
}

// Unlike the assignment operator, this does not carry over a numeric variant's cached text; it is
// made anew on demand. An unknown type in the other variant changes nothing.
void LwVariant::SetValue(const LwVariant& other) {
    switch (other.m_type) {
    case LW_VARIANT_SINT:
        SetInt(other.GetInt());
        break;
    case LW_VARIANT_UINT:
        SetUInt(other.GetUInt());
        break;
    case LW_VARIANT_FLOAT:
        SetFloat(other.GetFloat());
        break;
    case LW_VARIANT_STRING:
        // Also works on itself, since LwString::Set takes the new content before releasing the old
        // buffer.
        SetString(other.m_text.GetText());
        break;
    case LW_VARIANT_BUF:
        // On itself, SetBuffer would free the source block and leave only zeros to copy.
        if (&other != this) {
            SetBuffer(nullptr, other.m_value);
            if (m_block && other.m_block) {
                // The value and the real block size can differ after SetRaw. With value 16 and a
                // block of 8 bytes, 8 are copied and the other 8 stay zero.
                std::memcpy(m_block, other.m_block, std::min(other.m_value, other.m_blockSize));
            }
        }
        break;
    case LW_VARIANT_FIXED:
        SetFixed(other.GetFixed());
        break;
    default:
        break;
    }
}

void LwVariant::ConvertFromText() {
    const int length = m_text.GetLength();
    if (length == 0) {
        // The value stays as it was: 0 when called from a constructor, the previous bits when
        // called from SetFromText.
        return;
    }
    const char* text = m_text.GetText();
    switch (m_type) {
    case LW_VARIANT_SINT:
        m_value = static_cast<uint32_t>(TextToInt(text));
        break;
    case LW_VARIANT_UINT:
        m_value = TextToUInt(text);
        break;
    case LW_VARIANT_FLOAT:
        m_value = BitsOf(ToFloat(TextToDouble(text)));
        break;
    case LW_VARIANT_BUF: {
        FreeBlock();
        // The terminator is part of the block, so "abc" gives a size of 4.
        const uint32_t size = static_cast<uint32_t>(length) + 1;
        m_block = LwkAllocData(size, 0, kSource, __LINE__);
        if (m_block) {
            std::memset(m_block, 0, size);
            std::memcpy(m_block, text, size);
            m_blockSize = size;
        }
        m_value = size;
        break;
    }
    case LW_VARIANT_FIXED:
        // Passes through float, so large numbers keep fewer fraction bits than GetFixed on a
        // STRING, which multiplies as double: "100000.3" gives 409601216 here and 409601229 there.
        m_value = static_cast<uint32_t>(RoundFixed(ToFloat(TextToDouble(text)) * 4096.0f));
        break;
    default: // STRING and unknown types
        break;
    }
}

// ---- type names ---------------------------------------------------------------------------

int32_t LwkVariantTypeFromName(const char* name) {
    if (!name) {
        return -1;
    }
    for (int32_t i = 0; i < 6; ++i) {
        if (std::strcmp(name, kTypeNames[i]) == 0) {
            return i;
        }
    }
    return -1;
}

const char* LwkVariantTypeName(int32_t type) {
    // The unsigned cast turns negative numbers into huge ones, so one comparison rejects both
    // ends.
    return static_cast<uint32_t>(type) > 5 ? nullptr : kTypeNames[type];
}

const char* LwkVariantTypeNameOf(const LwVariant* variant) {
    return variant ? LwkVariantTypeName(variant->GetType()) : nullptr;
}
