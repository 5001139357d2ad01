/*
 * Converts wide text to integers and floats and back, resolves backslash escapes, and counts or
 * rewrites line ends. The number readers share the handling of leading space and sign, and stop
 * quietly at the first unit that does not fit. Integers are written lowest digit first and then
 * reversed, while floats are split into integer and fraction parts and expanded with exact
 * arithmetic. The line-end functions are templates behind thin char and OxWChar wrappers.
 * ConvertedSize predicts what ConvertLineEnds will fill, so both must agree on what counts as one
 * line end.
 */
#include "oxmere/ox_textnum.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// ---- characters ---------------------------------------------------------------------------

int OxWCharDigit(OxWChar character, int radix) {
    int digit = -1;
    if (character >= '0' && character <= '9') {
        digit = character - '0';
    } else if (character >= 'A' && character <= 'Z') {
        digit = character - 'A' + 10;
    } else if (character >= 'a' && character <= 'z') {
        digit = character - 'a' + 10;
    }
    // The radix is checked last, for letters and digits alike: in radix 16 'f' gives 15, while 'g'
    // gives 16 and becomes -1.
    return digit < radix ? digit : -1;
}

int OxWCharIsDigit(OxWChar character) {
    return (character >= '0' && character <= '9') ? 1 : 0;
}

int OxWCharIsSpace(OxWChar character) {
    return ((character >= 9 && character <= 13) || character == 32) ? 1 : 0;
}

// ---- text to numbers ----------------------------------------------------------------------

namespace {

// Skips white space and a sign within the first `count` units; answers whether the sign was "-".
bool ReadLead(const OxWChar* text, size_t count, size_t& i) {
    // Moves i past what was read, so the caller goes on at the first digit. One sign is taken; in
    // "--5" the second one is left over and the number reads as 0.
    while (i < count && OxWCharIsSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < count && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return negative;
}

// Multiplies by the factor `times` times. Zero and infinity cannot change any more, which bounds
// the work whatever the exponent.
float Scale(float value, float factor, uint32_t times) {
    // Here the value is tested once per eight multiplications, and the second loop handles the
    // remainder. From 1.0 with a factor of 10, infinity is reached at the 39th, so the work stops
    // after 40 even if times is 100000000.
    for (; times >= 8 && value != 0.0f && !std::isinf(value); times -= 8) {
        for (int i = 0; i < 8; ++i) {
            value *= factor;
        }
    }
    for (; times > 0 && value != 0.0f && !std::isinf(value); --times) {
        value *= factor;
    }
    return value;
}

} // namespace

int OxWStrToIntN(const OxWChar* text, size_t count, int radix) {
    if (!text || count == 0 || radix < 2 || radix > 36) {
        return 0;
    }
    size_t i = 0;
    bool negative = ReadLead(text, count, i);
    uint32_t value = 0;
    // No radix prefix is understood: "0x10" in radix 16 stops at the x and gives 0.
    for (; i < count; ++i) {
        int digit = OxWCharDigit(text[i], radix);
        if (digit < 0) {
            break;
        }
        // Unsigned arithmetic wraps modulo 2^32 instead of overflowing, so "4294967295" gives -1,
        // and "-2147483648" needs no special case.
        value = value * uint32_t(radix) + uint32_t(digit);
    }
    if (negative) {
        value = 0u - value;
    }
    return int(value);
}

int OxWStrToInt(const OxWChar* text, int radix) {
    if (!text) {
        return 0;
    }
    return OxWStrToIntN(text, OxWStrLen(text), radix);
}

float OxWStrToFloatN(const OxWChar* text, size_t count) {
    if (!text || count == 0) {
        return 0.0f;
    }
    size_t i = 0;
    bool negative = ReadLead(text, count, i);
    float value = 0.0f;
    for (; i < count && OxWCharIsDigit(text[i]); ++i) {
        value = value * 10.0f + float(text[i] - '0');
    }
    if (i < count && text[i] == '.') {
        ++i;
        float weight = 0.1f;
        for (; i < count && OxWCharIsDigit(text[i]); ++i) {
            value += float(text[i] - '0') * weight;
            weight *= 0.1f;
        }
        // An exponent is looked for only after a point: "1.5e2" gives 150, while "15e1" stops at
        // the e and gives 15.
        if (i < count && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            // ReadLead serves the exponent too, so blanks between the e and its sign or digits are
            // accepted.
            bool down = ReadLead(text, count, i);
            uint32_t exponent = 0;
            for (; i < count && OxWCharIsDigit(text[i]); ++i) {
                exponent = exponent * 10 + uint32_t(text[i] - '0');
                // Capping after each digit also keeps the next step in range: 100000000 * 10 + 9
                // still fits in 32 bits.
                if (exponent > 100000000u) {
                    exponent = 100000000u; // far past any float's range; Scale stops early anyway
                }
            }
            value = Scale(value, down ? 0.1f : 10.0f, exponent);
        }
    }
    return negative ? -value : value;
}

float OxWStrToFloat(const OxWChar* text) {
    if (!text) {
        return 0.0f;
    }
    return OxWStrToFloatN(text, OxWStrLen(text));
}

// ---- numbers to text ----------------------------------------------------------------------

OxWChar* OxUIntToWStr(unsigned value, OxWChar* buffer, int radix) {
    if (!buffer || radix < 2 || radix > 36) {
        return nullptr;
    }
    size_t n = 0;
    // The body runs at least once so that 0 gives "0". Digits come lowest first: 26 in radix 16
    // stores 'a' then '1', and the reversal gives "1a". In radix 2 the caller's buffer may need 33
    // units, terminator included.
    do {
        unsigned digit = value % unsigned(radix);
        buffer[n++] = OxWChar(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= unsigned(radix);
    } while (value);
    buffer[n] = 0;
    return OxWStrRev(buffer);
}

OxWChar* OxIntToWStr(int value, OxWChar* buffer, int radix) {
    if (!buffer || radix < 2 || radix > 36) {
        return nullptr;
    }
    // Only radix 10 shows a sign; -1 in radix 16 becomes "ffffffff".
    if (radix != 10) {
        return OxUIntToWStr(unsigned(value), buffer, radix);
    }
    // Negating as unsigned avoids the overflow of -value for the lowest int, whose magnitude
    // 2147483648 does not fit in an int.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    size_t n = 0;
    do {
        buffer[n++] = OxWChar('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        buffer[n++] = '-';
    }
    buffer[n] = 0;
    return OxWStrRev(buffer);
}

namespace {

// The fraction of a float, F / 2^shift with shift <= 149, held exactly in 32-bit limbs.
class Fraction {
public:
    Fraction(uint32_t bits, int shift) : shift_(shift) { limbs_[0] = bits; }
    bool IsZero() const {
        for (uint32_t limb : limbs_) {
            if (limb) {
                return false;
            }
        }
        return true;
    }
    // Multiplies by 10 and answers the digit that moves above the point.
    int NextDigit() {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs_) {
            uint64_t v = uint64_t(limb) * 10 + carry;
            limb = uint32_t(v);
            carry = v >> 32;
        }
        // The digit is the four bits from bit shift_ upward. They may straddle two limbs, hence
        // the 64-bit window. For 0.5, F is 2^23 with shift 24: ten times F is 5 * 2^24, so the
        // digit is 5 and nothing remains.
        int word = shift_ / 32, bit = shift_ % 32;
        uint64_t high = limbs_[word] | (word + 1 < kLimbs ? uint64_t(limbs_[word + 1]) << 32 : 0);
        int digit = int((high >> bit) & 0xF);
        // Clearing the digit brings F below 2^shift again; without that the next product could
        // exceed 9 above the point.
        limbs_[word] &= bit ? (1u << bit) - 1 : 0u;
        for (int i = word + 1; i < kLimbs; ++i) {
            limbs_[i] = 0;
        }
        return digit;
    }

private:
    // Limbs run from lowest to highest. Ten times a fraction with shift 149 stays under 2^153,
    // inside the 192 bits held here.
    static constexpr int kLimbs = 6;
    uint32_t limbs_[kLimbs] = {};
    int shift_;
};

// Decimal digits of bits x 2^doublings, least significant first; answers their number (at most
// 39 for a float).
size_t IntegerDigits(uint32_t bits, int doublings, uint8_t* digits) {
    size_t n = 0;
    do {
        digits[n++] = uint8_t(bits % 10);
        bits /= 10;
    } while (bits);
    // Each pass doubles the decimal number in place with a carry of at most 1: 15 is held as 5, 1
    // and becomes 0, 3.
    for (int d = 0; d < doublings; ++d) {
        int carry = 0;
        for (size_t i = 0; i < n; ++i) {
            int v = digits[i] * 2 + carry;
            digits[i] = uint8_t(v % 10);
            carry = v / 10;
        }
        if (carry) {
            digits[n++] = uint8_t(carry);
        }
    }
    return n;
}

} // namespace

// Writes at most width units plus the terminator, so a buffer of width + 1 is enough. Digits
// beyond the width are cut off, not rounded: 0.7f is slightly below 0.7 and gives "0.6" with a
// width of 3.
OxWChar* OxFloatToWStr(float value, int width, OxWChar* buffer) {
    if (!buffer || width <= 0 || !std::isfinite(value)) {
        return nullptr;
    }
    size_t limit = size_t(width);
    size_t n = 0;
    // Negative zero compares equal too, and is written without a sign.
    if (value == 0.0f) {
        const OxWChar zero[] = {'0', '.', '0'};
        for (; n < 3 && n < limit; ++n) {
            buffer[n] = zero[n];
        }
        buffer[n] = 0;
        return buffer;
    }

    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    bool negative = bits >> 31;
    int biased = int((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    if (biased == 0) {
        biased = 1; // denormal: no hidden bit
    } else {
        mantissa |= 0x800000;
    }
    // |value| = mantissa x 2^-shift
    int shift = 150 - biased;
    uint8_t digits[40];
    size_t count;
    uint32_t fraction_bits = 0;
    // For 2.5 the mantissa is 0xA00000 and the shift 22: the bits from the shift up give 2, and
    // the 2^21 left below is the fraction 0.5. From a shift of 24 on, the whole mantissa lies
    // below the point; at zero or less the value is a whole number.
    if (shift <= 0) {
        count = IntegerDigits(mantissa, -shift, digits);
        shift = 0;
    } else if (shift < 24) {
        count = IntegerDigits(mantissa >> shift, 0, digits);
        fraction_bits = mantissa & ((1u << shift) - 1);
    } else {
        count = IntegerDigits(0, 0, digits);
        fraction_bits = mantissa;
    }
    // Cutting integer digits would change the magnitude, so if sign and digits do not all fit, the
    // answer is null and the buffer is untouched.
    if ((negative ? 1 : 0) + count > limit) {
        return nullptr;
    }
    if (negative) {
        buffer[n++] = '-';
    }
    while (count > 0) {
        buffer[n++] = OxWChar('0' + digits[--count]);
    }
    if (n < limit) {
        buffer[n++] = '.';
        size_t point = n;
        Fraction fraction(fraction_bits, shift);
        // Past the last non-zero digit only zeros follow, and those are trimmed.
        while (n < limit && (n == point || !fraction.IsZero())) {
            buffer[n++] = OxWChar('0' + fraction.NextDigit());
        }
        // One digit after the point stays even if it is 0, so 1.0 gives "1.0" when the width
        // allows.
        while (n > point + 1 && buffer[n - 1] == '0') {
            --n;
        }
    }
    buffer[n] = 0;
    return buffer;
}

// ---- escapes ------------------------------------------------------------------------------

namespace {

OxWChar EscapedUnit(OxWChar letter) {
    switch (letter) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    case '"':
        return 34;
    case '\'':
        return 39;
    case '\\':
        return 92;
    default:
        // No supported escape yields 0, so 0 can stand for an unknown letter.
        return 0;
    }
}

} // namespace

// Answers the number of units without the terminator; a null destination only counts them. Output
// never runs ahead of input, so both may be the same buffer, with room for count + 1 units in case
// nothing is escaped. error_position is written only on an error, so the caller must preset it to
// recognise success.
size_t OxWStrUnescapeN(OxWChar* destination, const OxWChar* source, size_t count, size_t* error_position) {
    size_t n = 0;
    if (source) {
        size_t i = 0;
        while (i < count && source[i]) {
            if (source[i] != '\\') {
                if (destination) {
                    destination[n] = source[i];
                }
                ++n;
                ++i;
                continue;
            }
            if (i + 1 >= count || !source[i + 1]) {
                if (error_position) {
                    *error_position = i;
                }
                break;
            }
            OxWChar unit = EscapedUnit(source[i + 1]);
            // With an error_position, an unknown escape ends the work: for a\qb it receives 2 and
            // the result is one unit. Without one, the backslash and the letter are dropped and
            // the result is "ab".
            if (!unit) {
                if (error_position) {
                    *error_position = i + 1;
                    break;
                }
                i += 2;
                continue;
            }
            if (destination) {
                destination[n] = unit;
            }
            ++n;
            i += 2;
        }
    }
    if (destination) {
        destination[n] = 0;
    }
    return n;
}

size_t OxWStrUnescape(OxWChar* destination, const OxWChar* source, size_t* error_position) {
    return OxWStrUnescapeN(destination, source, source ? OxWStrLen(source) : 0, error_position);
}

// ---- line ends ----------------------------------------------------------------------------

namespace {

template <typename Unit>
size_t ConvertLineEnds(Unit* destination, int mode, const Unit* source, size_t length) {
    // Empty input answers 0 and writes nothing, not even a terminator.
    if (!destination || !source || length == 0 || mode < 0 || mode > 2) {
        return 0;
    }
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        Unit u = source[i];
        if (u != '\r' && u != '\n') {
            destination[n++] = u;
            continue;
        }
        if (u == '\r' && i + 1 < length && source[i + 1] == '\n') {
            ++i;
        }
        // CRLF mode passes both tests, so a lone CR or LF grows to two units. Source and
        // destination must not overlap then, or unread input could be overwritten.
        if (mode != OX_LINE_END_LF) {
            destination[n++] = '\r';
        }
        if (mode != OX_LINE_END_CR) {
            destination[n++] = '\n';
        }
    }
    destination[n++] = 0;
    return n * sizeof(Unit);
}

template <typename Unit> void CountLineEnds(OxLineEndCount* result, const Unit* text, size_t length) {
    if (!result) {
        return;
    }
    *result = OxLineEndCount{};
    if (!text) {
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r') {
            if (i + 1 < length && text[i + 1] == '\n') {
                ++result->crlf;
                ++i;
            } else {
                ++result->cr;
            }
        } else if (text[i] == '\n') {
            ++result->lf;
        }
    }
    result->total = result->cr + result->lf + result->crlf;
}

template <typename Unit> size_t ConvertedSize(int mode, const Unit* text, size_t length) {
    if (!text || length == 0 || mode < 0 || mode > 2) {
        return 0;
    }
    OxLineEndCount counts;
    CountLineEnds(&counts, text, length);
    // The added 1 is the terminator. In CRLF mode each lone CR or LF gains a unit, so "a\nb" needs
    // 3 + 1 + 1 = 5; in the other modes each pair loses one.
    size_t units = mode == OX_LINE_END_CRLF ? length + 1 + counts.cr + counts.lf : length + 1 - counts.crlf;
    return units * sizeof(Unit);
}

} // namespace

size_t OxStrConvertLineEnds(char* destination, int mode, const char* source, size_t length) {
    return ConvertLineEnds(destination, mode, source, length);
}

size_t OxWStrConvertLineEnds(OxWChar* destination, int mode, const OxWChar* source, size_t length) {
    return ConvertLineEnds(destination, mode, source, length);
}

void OxStrCountLineEnds(OxLineEndCount* result, const char* text, size_t length) {
    CountLineEnds(result, text, length);
}

void OxWStrCountLineEnds(OxLineEndCount* result, const OxWChar* text, size_t length) {
    CountLineEnds(result, text, length);
}

size_t OxStrConvertedSize(int mode, const char* text, size_t length) {
    return ConvertedSize(mode, text, length);
}

size_t OxWStrConvertedSize(int mode, const OxWChar* text, size_t length) {
    return ConvertedSize(mode, text, length);
}
