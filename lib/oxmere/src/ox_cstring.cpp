/*
 * Provides C-style string routines in an 8-bit and a 16-bit form, plus a printf-style formatter
 * for 16-bit text. Both forms draw on the same templates, while 8-bit case folding also steps over
 * two-byte characters. The formatter parses one conversion at a time, describes its output as
 * pieces in a Field, and passes that to a Sink, which pads it and stays inside the buffer.
 * Floating-point digits come from OxFormatNormalize followed by a DigitStream. The tokenizers keep
 * their position between calls in file-level pointers, so one scan must finish before another of
 * the same width begins.
 */
#include "oxmere/ox_cstring.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "platform/os.h"

namespace {

// ---- shared forms -------------------------------------------------------------------------

template <typename Unit> size_t Length(const Unit* text) {
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

template <typename Unit> bool InSet(Unit unit, const Unit* set) {
    for (; *set; ++set) {
        if (*set == unit) {
            return true;
        }
    }
    return false;
}

// Counts leading units whose membership in the set equals `inside`, so one loop serves both
// directions: for "aab1" and the set "ab", true gives 3 and false gives 0. The separate terminator
// test is needed because InSet answers false for 0, which would carry an `inside` of false past
// the end.
template <typename Unit> size_t Span(const Unit* text, const Unit* set, bool inside) {
    size_t n = 0;
    while (text[n] && InSet(text[n], set) == inside) {
        ++n;
    }
    return n;
}

template <typename Unit> Unit* Find(const Unit* text, Unit value) {
    for (;; ++text) {
        if (*text == value) {
            return const_cast<Unit*>(text);
        }
        if (!*text) {
            return nullptr;
        }
    }
}

template <typename Unit> Unit* FindLast(const Unit* text, Unit value) {
    const Unit* p = text + Length(text);
    for (;; --p) {
        if (*p == value) {
            return const_cast<Unit*>(p);
        }
        if (p == text) {
            return nullptr;
        }
    }
}

template <typename Unit> Unit* Copy(Unit* destination, const Unit* source) {
    Unit* d = destination;
    while ((*d++ = *source++)) {
    }
    return destination;
}

// Writes exactly n units: a shorter source is filled up with zeros, while a source of n or more
// units leaves the destination without a terminator. With n = 5, "abc" gives three letters and two
// zeros; with n = 3, the letters alone.
template <typename Unit> Unit* CopyN(Unit* destination, const Unit* source, size_t n) {
    size_t i = 0;
    for (; i < n && source[i]; ++i) {
        destination[i] = source[i];
    }
    for (; i < n; ++i) {
        destination[i] = 0;
    }
    return destination;
}

// Unlike CopyN, this ends with a terminator in each case, on top of up to n copied units, so the
// destination may need Length(destination) + n + 1 units.
template <typename Unit> Unit* ConcatN(Unit* destination, const Unit* source, size_t n) {
    Unit* d = destination + Length(destination);
    for (size_t i = 0; i < n && source[i]; ++i) {
        *d++ = source[i];
    }
    *d = 0;
    return destination;
}

template <typename Unit> Unit* Reverse(Unit* text) {
    size_t n = Length(text);
    // Comparing i + 1 with n - i, rather than i with n - 1 - i, keeps an empty text from wrapping
    // the unsigned length below zero. For n = 5 the swaps are 0 with 4 and 1 with 3; the middle
    // unit stays.
    for (size_t i = 0; i + 1 < n - i; ++i) {
        Unit t = text[i];
        text[i] = text[n - 1 - i];
        text[n - 1 - i] = t;
    }
    return text;
}

template <typename Unit> Unit* SetN(Unit* text, Unit value, size_t n) {
    for (size_t i = 0; i < n && text[i]; ++i) {
        text[i] = value;
    }
    return text;
}

template <typename Unit> Unit* SpanEnd(const Unit* text, const Unit* set) {
    const Unit* p = text + Span(text, set, true);
    return *p ? const_cast<Unit*>(p) : nullptr;
}

// The inner loop cannot run past the end of the text, because a terminator there differs from each
// nonzero unit of `searched`. An empty `searched` would match in a non-empty text but give null in
// an empty one, so OxStrStr and OxWStrStr settle that case before calling.
template <typename Unit> Unit* Search(const Unit* text, const Unit* searched) {
    size_t n = Length(searched);
    for (const Unit* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] == searched[i]) {
            ++i;
        }
        if (i == n) {
            return const_cast<Unit*>(p);
        }
    }
    return nullptr;
}

// Cuts the text in place: the delimiter after a token becomes 0 and `next` moves behind it.
// Leading delimiters are skipped first, so runs of them give no empty tokens; "a,,b" with ","
// yields "a", then "b", then null. Pass the text on the first call and null on later ones.
template <typename Unit> Unit* Tokenize(Unit* text, const Unit* delimiters, Unit*& next) {
    Unit* p = text ? text : next;
    if (!p) {
        return nullptr;
    }
    p += Span(p, delimiters, true);
    if (!*p) {
        next = p;
        return nullptr;
    }
    Unit* end = p + Span(p, delimiters, false);
    if (*end) {
        *end = 0;
        next = end + 1;
    } else {
        next = end;
    }
    return p;
}

template <typename Unit> Unit FoldLower(Unit u) {
    return (u >= 'A' && u <= 'Z') ? Unit(u + ('a' - 'A')) : u;
}

template <typename Unit> Unit FoldUpper(Unit u) {
    return (u >= 'a' && u <= 'z') ? Unit(u - ('a' - 'A')) : u;
}

// ---- 8-bit helpers ------------------------------------------------------------------------

bool IsSjisLead(unsigned char b) {
    // Lead bytes of two-byte Shift_JIS characters. The gap from 0xA0 to 0xDF is left out because
    // the single-byte katakana lie there.
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Applies `fold` to every byte that is not the second byte of a two-byte character.
template <typename Fold> char* FoldBytes(char* text, Fold fold) {
    unsigned char* p = reinterpret_cast<unsigned char*>(text);
    while (*p) {
        // A second byte may have the value of an ASCII letter, and folding it would turn the
        // character into another one: in 0x83 0x41 the 0x41 is not an 'A'. A lead byte directly
        // before the terminator takes the other branch, since a step of two would jump over the
        // end.
        if (IsSjisLead(*p) && p[1]) {
            p += 2;
        } else {
            *p = fold(*p);
            ++p;
        }
    }
    return text;
}

// Returns the difference of the first folded pair of unsigned bytes that differs, so callers
// should rely on the sign alone. One `trail` flag is enough for both texts because the loop goes
// on only while they agree. 0x83 0x41 against 0x83 0x61 sets `trail` after the first byte,
// compares the second bytes raw and returns -32.
int CompareFolded(const char* a, const char* b, size_t n) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    bool trail = false; // both texts are at the second byte of a two-byte character
    for (size_t i = 0; i < n; ++i) {
        unsigned char u = trail ? x[i] : FoldLower(x[i]);
        unsigned char v = trail ? y[i] : FoldLower(y[i]);
        if (u != v) {
            return int(u) - int(v);
        }
        if (!u) {
            return 0;
        }
        // `!trail` matters because a second byte can itself lie in the lead range; without it the
        // start of the following character would be taken for a second byte.
        trail = !trail && IsSjisLead(u);
    }
    return 0;
}

int CompareFoldedW(const OxWChar* a, const OxWChar* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        OxWChar u = FoldLower(a[i]);
        OxWChar v = FoldLower(b[i]);
        if (u != v) {
            return int(u) - int(v);
        }
        if (!u) {
            return 0;
        }
    }
    return 0;
}

int CompareW(const OxWChar* a, const OxWChar* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return int(a[i]) - int(b[i]);
        }
        if (!a[i]) {
            return 0;
        }
    }
    return 0;
}

// Resume positions of OxStrTok and OxWStrTok. Being separate, they let an 8-bit and a 16-bit scan
// overlap; while they are null, a call with null text returns null.
char* g_token_next = nullptr;
OxWChar* g_wtoken_next = nullptr;

} // namespace

// ---- 8-bit form ---------------------------------------------------------------------------

size_t OxStrCSpn(const char* text, const char* set) {
    return Span(text, set, false);
}
char* OxStrCat(char* destination, const char* source) {
    Copy(destination + Length(destination), source);
    return destination;
}
char* OxStrChr(const char* text, int value) {
    return Find(text, char(value));
}

int OxStrCmp(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

char* OxStrCpy(char* destination, const char* source) {
    return Copy(destination, source);
}
int OxStrICmp(const char* a, const char* b) {
    return CompareFolded(a, b, SIZE_MAX);
}
size_t OxStrLen(const char* text) {
    return Length(text);
}
char* OxStrLwr(char* text) {
    return FoldBytes(text, FoldLower<unsigned char>);
}
char* OxStrNCat(char* destination, const char* source, size_t n) {
    return ConcatN(destination, source, n);
}

int OxStrNCmp(const char* a, const char* b, size_t n) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return int(x[i]) - int(y[i]);
        }
        if (!x[i]) {
            return 0;
        }
    }
    return 0;
}

char* OxStrNCpy(char* destination, const char* source, size_t n) {
    return CopyN(destination, source, n);
}
int OxStrNICmp(const char* a, const char* b, size_t n) {
    return CompareFolded(a, b, n);
}
char* OxStrNSet(char* text, int value, size_t n) {
    return SetN(text, char(value), n);
}
char* OxStrPBrk(const char* text, const char* set) {
    const char* p = text + Span(text, set, false);
    return *p ? const_cast<char*>(p) : nullptr;
}
char* OxStrRChr(const char* text, int value) {
    return FindLast(text, char(value));
}
char* OxStrRev(char* text) {
    return Reverse(text);
}
char* OxStrSet(char* text, int value) {
    return SetN(text, char(value), SIZE_MAX);
}
size_t OxStrSize(const char* text) {
    return Length(text) + 1;
}
size_t OxStrSpn(const char* text, const char* set) {
    return Span(text, set, true);
}
char* OxStrSpnP(const char* text, const char* set) {
    return SpanEnd(text, set);
}
char* OxStrStr(const char* text, const char* searched) {
    // An empty search text matches at the start, even in an empty text; OxWStrStr answers null for
    // it instead.
    if (!*searched) {
        return const_cast<char*>(text);
    }
    return Search(text, searched);
}
char* OxStrTok(char* text, const char* delimiters) {
    return Tokenize(text, delimiters, g_token_next);
}
char* OxStrUpr(char* text) {
    return FoldBytes(text, FoldUpper<unsigned char>);
}

int OxStrLocale() {
    return -1;
}

int OxSnprintf(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0 || !format) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int n = plat::VsnPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// ---- 16-bit form --------------------------------------------------------------------------

size_t OxWStrCSpn(const OxWChar* text, const OxWChar* set) {
    return Span(text, set, false);
}
OxWChar* OxWStrCat(OxWChar* destination, const OxWChar* source) {
    Copy(destination + Length(destination), source);
    return destination;
}
OxWChar* OxWStrChr(const OxWChar* text, OxWChar value) {
    return Find(text, value);
}
int OxWStrCmp(const OxWChar* a, const OxWChar* b) {
    return CompareW(a, b, SIZE_MAX);
}
OxWChar* OxWStrCpy(OxWChar* destination, const OxWChar* source) {
    return Copy(destination, source);
}
int OxWStrICmp(const OxWChar* a, const OxWChar* b) {
    return CompareFoldedW(a, b, SIZE_MAX);
}
size_t OxWStrLen(const OxWChar* text) {
    return Length(text);
}
OxWChar* OxWStrLwr(OxWChar* text) {
    for (OxWChar* p = text; *p; ++p) {
        *p = FoldLower(*p);
    }
    return text;
}
OxWChar* OxWStrNCat(OxWChar* destination, const OxWChar* source, size_t n) {
    return ConcatN(destination, source, n);
}
int OxWStrNCmp(const OxWChar* a, const OxWChar* b, size_t n) {
    return CompareW(a, b, n);
}
OxWChar* OxWStrNCpy(OxWChar* destination, const OxWChar* source, size_t n) {
    return CopyN(destination, source, n);
}
int OxWStrNICmp(const OxWChar* a, const OxWChar* b, size_t n) {
    return CompareFoldedW(a, b, n);
}
OxWChar* OxWStrNSet(OxWChar* text, OxWChar value, size_t n) {
    return SetN(text, value, n);
}
OxWChar* OxWStrPBrk(const OxWChar* text, const OxWChar* set) {
    const OxWChar* p = text + Span(text, set, false);
    return *p ? const_cast<OxWChar*>(p) : nullptr;
}
OxWChar* OxWStrRChr(const OxWChar* text, OxWChar value) {
    return FindLast(text, value);
}
OxWChar* OxWStrRev(OxWChar* text) {
    return Reverse(text);
}
OxWChar* OxWStrSet(OxWChar* text, OxWChar value) {
    return SetN(text, value, SIZE_MAX);
}
// Counts bytes, not units: three units give 3 * 2 + 2 = 8, terminator included.
size_t OxWStrSize(const OxWChar* text) {
    return Length(text) * 2 + 2;
}
size_t OxWStrSpn(const OxWChar* text, const OxWChar* set) {
    return Span(text, set, true);
}
OxWChar* OxWStrSpnP(const OxWChar* text, const OxWChar* set) {
    return SpanEnd(text, set);
}
OxWChar* OxWStrStr(const OxWChar* text, const OxWChar* searched) {
    if (!*searched) {
        return nullptr;
    }
    return Search(text, searched);
}
OxWChar* OxWStrTok(OxWChar* text, const OxWChar* delimiters) {
    return Tokenize(text, delimiters, g_wtoken_next);
}
OxWChar* OxWStrUpr(OxWChar* text) {
    for (OxWChar* p = text; *p; ++p) {
        *p = FoldUpper(*p);
    }
    return text;
}

int OxWStrBOMLength(const void* buffer, size_t bytes) {
    return OxWStrHasBOM(buffer, bytes) ? 2 : 0;
}

int OxWStrHasBOM(const void* buffer, size_t bytes) {
    if (!buffer || bytes < 2) {
        return 0;
    }
    // memcpy reads the two bytes without requiring `buffer` to be aligned for uint16_t. Testing
    // for both 0xFEFF and 0xFFFE recognizes the mark in either byte order; the answer does not
    // tell which one it was.
    uint16_t first;
    std::memcpy(&first, buffer, 2);
    return (first == 0xFEFF || first == 0xFFFE) ? 1 : 0;
}

// ---- 16-bit formatter ---------------------------------------------------------------------

namespace {

// The three tables run in parallel, so index i must mean the same exponent in each. The exponents
// add up to 511, so using each entry at most once is enough for the whole decimal range of a
// double.
constexpr double kPowersUp[] = {1e256, 1e128, 1e64, 1e32, 1e16, 1e8, 1e4, 1e2, 1e1};
constexpr double kPowersDown[] = {1e-256, 1e-128, 1e-64, 1e-32, 1e-16, 1e-8, 1e-4, 1e-2, 1e-1};
constexpr int kPowerExponents[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};

// 10 to the power n for |n| <= 308.
double PowerOfTen(int n) {
    double result = 1.0;
    bool down = n < 0;
    int left = down ? -n : n;
    for (int i = 0; i < 9; ++i) {
        if (left >= kPowerExponents[i]) {
            result *= down ? kPowersDown[i] : kPowersUp[i];
            left -= kPowerExponents[i];
        }
    }
    return result;
}

// Produces the decimal digits of a normalized mantissa; after 16 significant digits every
// further digit is 0.
class DigitStream {
public:
    explicit DigitStream(double mantissa) : mantissa_(mantissa) {}
    OxWChar Next() {
        if (produced_ >= 16) {
            return '0';
        }
        ++produced_;
        int digit = int(mantissa_);
        digit = digit < 0 ? 0 : (digit > 9 ? 9 : digit);
        // The small addend offsets binary error that would turn a digit such as 3 into 2.999. It
        // grows tenfold with each step and adds up to about 0.6 at the sixteenth digit; one digit
        // later it would be near 5.6, which is why Next() has switched to '0' by then. A mantissa
        // of 1.25 gives 1, 2, 5 and then zeros.
        mantissa_ = (mantissa_ - digit) * 10.0 + 5e-15;
        return OxWChar('0' + digit);
    }

private:
    double mantissa_;
    int produced_ = 0;
};

// Beyond this many fraction digits only zeros can follow (denormal values need at most 323
// leading zeros before their 16 significant digits); the rest is counted, not staged.
constexpr int64_t kStagedFraction = 400;
constexpr int64_t kStagedMantissa = 40;
// Sign, 309 integer digits, point, staged fraction.
constexpr size_t kStageUnits = 1 + 309 + 1 + kStagedFraction + 8;

// One conversion's output in pieces, so that long runs of zeros and padding cost no storage.
struct Field {
    // Prefix() and Suffix() do no bounds check. Their callers put at most two units here (a sign,
    // or "0x") and five in `suffix` (a letter, a sign and three exponent digits).
    OxWChar prefix[3] = {};
    int prefix_length = 0;
    int64_t leading_zeros = 0; // between the prefix and the body
    // Borrowed, not owned: it points into the shared stage, at a constant or at the caller's
    // string, and must stay valid until Emit() has run.
    const OxWChar* body = nullptr;
    size_t body_length = 0;
    int64_t trailing_zeros = 0;
    OxWChar suffix[8] = {};
    int suffix_length = 0;
    bool numeric = false; // the "0" flag pads with zeros after the prefix

    void Prefix(OxWChar u) { prefix[prefix_length++] = u; }
    void Suffix(OxWChar u) { suffix[suffix_length++] = u; }
    int64_t Length() const {
        return prefix_length + leading_zeros + int64_t(body_length) + trailing_zeros + suffix_length;
    }
};

struct Options {
    bool space = false, alternate = false, plus = false, left = false, zero = false;
    int64_t width = 0;
    int64_t precision = -1; // -1: none given
    OxWChar size = 0;       // 'h', 'l' or 0
};

// Bounded writer: count_ stays at or below size_, and units that do not fit are dropped. The count
// is therefore what was stored, not what the whole text would have needed.
class Sink {
public:
    Sink(OxWChar* buffer, size_t size) : buffer_(buffer), size_(size) {}
    void Put(OxWChar u) {
        if (count_ < size_) {
            buffer_[count_++] = u;
        }
    }
    void Repeat(OxWChar u, int64_t n) {
        for (; n > 0 && count_ < size_; --n) {
            buffer_[count_++] = u;
        }
    }
    void Write(const OxWChar* units, size_t n) {
        for (size_t i = 0; i < n && count_ < size_; ++i) {
            buffer_[count_++] = units[i];
        }
    }
    // Padding goes to one of three places: spaces in front, zeros between prefix and digits, or
    // spaces behind. For "%05d" and -42 the prefix '-' and the body "42" make a length of 3, so
    // two zeros follow the sign: "-0042". The "-" flag overrides "0", and text, nan and infinity
    // get spaces because `numeric` is false for them.
    void Emit(const Field& f, const Options& options) {
        int64_t pad = options.width > f.Length() ? options.width - f.Length() : 0;
        bool zero_pad = options.zero && !options.left && f.numeric;
        if (!options.left && !zero_pad) {
            Repeat(' ', pad);
        }
        Write(f.prefix, size_t(f.prefix_length));
        if (zero_pad) {
            Repeat('0', pad);
        }
        Repeat('0', f.leading_zeros);
        Write(f.body, f.body_length);
        Repeat('0', f.trailing_zeros);
        Write(f.suffix, size_t(f.suffix_length));
        if (options.left) {
            Repeat(' ', pad);
        }
    }
    size_t count() const { return count_; }
    // The terminator is written only when a unit is left. If count() equals the size, the buffer
    // has none and must be read by its count.
    void Terminate() {
        if (count_ < size_) {
            buffer_[count_] = 0;
        }
    }

private:
    OxWChar* buffer_;
    size_t size_;
    size_t count_ = 0;
};

// Digits of the value, most significant first; answers their number (at most 22).
size_t UnsignedDigits(uint64_t value, unsigned radix, bool upper, OxWChar* out) {
    OxWChar reversed[24];
    size_t n = 0;
    do {
        unsigned d = unsigned(value % radix);
        reversed[n++] = OxWChar(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
        value /= radix;
    } while (value);
    for (size_t i = 0; i < n; ++i) {
        out[i] = reversed[n - 1 - i];
    }
    return n;
}

// Precision is a minimum number of digits, met through leading_zeros: 7 with precision 3 stages
// "7" and counts two zeros. Precision 0 with the value 0 gives an empty body.
void FormatInteger(Field& f, OxWChar* stage, const Options& options, OxWChar conversion, uint64_t magnitude,
                   bool negative) {
    f.numeric = true;
    bool is_signed = conversion == 'd' || conversion == 'i';
    unsigned radix = conversion == 'o'                                               ? 8
                     : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16
                                                                                     : 10;
    bool upper = conversion == 'X' || conversion == 'p';
    if (is_signed) {
        if (negative) {
            f.Prefix('-');
        } else if (options.plus) {
            f.Prefix('+');
        } else if (options.space) {
            f.Prefix(' ');
        }
    }
    if (options.alternate && radix == 16 && magnitude != 0) {
        f.Prefix('0');
        f.Prefix(upper ? 'X' : 'x');
    }
    f.body = stage;
    f.body_length =
        (magnitude == 0 && options.precision == 0) ? 0 : UnsignedDigits(magnitude, radix, upper, stage);
    if (options.precision > int64_t(f.body_length)) {
        f.leading_zeros = options.precision - int64_t(f.body_length);
    }
    // The alternate octal form needs one leading 0, added only when neither the precision nor the
    // value has supplied it: 8 gives "010", 0 stays "0". The empty body is tested first because
    // the stage then holds no digit of this conversion.
    if (options.alternate && radix == 8 && f.leading_zeros == 0 && (f.body_length == 0 || stage[0] != '0')) {
        f.leading_zeros = 1;
    }
}

void PutExponent(Field& f, bool upper, int exponent) {
    f.Suffix(upper ? 'E' : 'e');
    f.Suffix(exponent < 0 ? '-' : '+');
    OxWChar digits[8];
    size_t n = UnsignedDigits(uint64_t(exponent < 0 ? -exponent : exponent), 10, false, digits);
    if (n < 2) {
        f.Suffix('0');
    }
    for (size_t i = 0; i < n; ++i) {
        f.Suffix(digits[i]);
    }
}

// Rounding position for OxFormatNormalize, kept clear of the value -999 and of int overflow.
int RoundingDigits(int64_t digits) {
    // The limits lie beyond the 308 places either way for which OxFormatNormalize rounds, so a
    // clamped position switches rounding off: 1000 decimals become 400 and the value stays as it
    // is.
    return int(digits > 400 ? 400 : (digits < -400 ? -400 : digits));
}

// Fixed notation with `decimals` digits after the point.
void FormatFixed(Field& f, OxWChar* stage, double value, int64_t decimals) {
    int negative = 0, exponent = 0;
    double mantissa = 0.0;
    // Rounding comes before the split, so a carry lands in the exponent: 9.99 with one decimal
    // becomes 10.04, then 1.004 with exponent 1, printed as "10.0".
    OxFormatNormalize(value, RoundingDigits(decimals), &negative, &mantissa, &exponent);
    DigitStream digits(mantissa);
    size_t n = 0;
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i) {
            stage[n++] = digits.Next();
        }
    } else {
        stage[n++] = '0';
    }
    if (decimals > 0) {
        stage[n++] = '.';
        int64_t staged = decimals < kStagedFraction ? decimals : kStagedFraction;
        // For 0.05 with two decimals the rounded value 0.055 has exponent -2: position 0 is a
        // filled-in zero and position 1 takes the digit 5. Positions ahead of the first
        // significant digit must not call Next(), or that digit would land too early.
        for (int64_t i = 0; i < staged; ++i) {
            // Fraction position i + 1 holds the digit of exponent -(i + 1).
            stage[n++] = (exponent < 0 && i < -exponent - 1) ? OxWChar('0') : digits.Next();
        }
        f.trailing_zeros = decimals - staged;
    }
    f.body = stage;
    f.body_length = n;
}

// Scientific notation with `decimals` digits after the first.
void FormatScientific(Field& f, OxWChar* stage, double value, int64_t decimals, bool upper) {
    int negative = 0, exponent = 0;
    double mantissa = 0.0;
    if (value != 0.0) {
        // The rounding position depends on the exponent, so a first pass without rounding finds it
        // and a second pass rounds. 1234.5 with two decimals has exponent 3 and thus position -1:
        // 5 is added, and 1239.5 gives "1.23e+03".
        OxFormatNormalize(value, -999, &negative, &mantissa, &exponent);
        OxFormatNormalize(value, RoundingDigits(decimals - exponent), &negative, &mantissa, &exponent);
    }
    DigitStream digits(mantissa);
    size_t n = 0;
    stage[n++] = digits.Next();
    if (decimals > 0) {
        stage[n++] = '.';
        int64_t staged = decimals < kStagedMantissa ? decimals : kStagedMantissa;
        for (int64_t i = 0; i < staged; ++i) {
            stage[n++] = digits.Next();
        }
        f.trailing_zeros = decimals - staged;
    }
    f.body = stage;
    f.body_length = n;
    PutExponent(f, upper, exponent);
}

// Removes trailing zeros after a point, and the point when nothing follows it.
void TrimFraction(Field& f) {
    // Without a point the zeros at the end belong to the integer, so "100" must stay. "1.500"
    // becomes "1.5" and "2.0" becomes "2"; an exponent is not touched, since it sits in the
    // suffix.
    bool has_point = false;
    for (size_t i = 0; i < f.body_length; ++i) {
        has_point = has_point || f.body[i] == '.';
    }
    if (!has_point) {
        return;
    }
    f.trailing_zeros = 0;
    while (f.body_length > 0 && f.body[f.body_length - 1] == '0') {
        --f.body_length;
    }
    if (f.body_length > 0 && f.body[f.body_length - 1] == '.') {
        --f.body_length;
    }
}

const OxWChar kInfinity[] = {'-', 'i', 'n', 'f', 'i', 'n', 'i', 't', 'y'};
const OxWChar kNan[] = {'n', 'a', 'n'};
const OxWChar kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};

void FormatFloat(Field& f, OxWChar* stage, const Options& options, OxWChar conversion, double value) {
    if (std::isnan(value)) {
        f.body = kNan;
        f.body_length = 3;
        return;
    }
    if (std::isinf(value)) {
        f.body = value < 0 ? kInfinity : kInfinity + 1;
        f.body_length = value < 0 ? 9 : 8;
        return;
    }
    f.numeric = true;
    if (value < 0) {
        f.Prefix('-');
        value = -value;
    } else if (options.plus) {
        f.Prefix('+');
    } else if (options.space) {
        f.Prefix(' ');
    }
    int64_t precision = options.precision < 0 ? 6 : options.precision;
    bool upper = conversion == 'E' || conversion == 'G';
    if (conversion == 'f') {
        FormatFixed(f, stage, value, precision);
    } else if (conversion == 'e' || conversion == 'E') {
        FormatScientific(f, stage, value, precision, upper);
    } else {
        int negative = 0, exponent = 0;
        double mantissa = 0.0;
        if (value != 0.0) {
            OxFormatNormalize(value, -999, &negative, &mantissa, &exponent);
        }
        // The general form turns scientific when the exponent is below -4 or not below the
        // precision, which counts significant digits here. With precision 6, 0.00025 has exponent
        // -4 and stays fixed with 6 - 1 + 4 = 9 decimals; TrimFraction then leaves "0.00025".
        if (value != 0.0 && (exponent < -4 || exponent >= precision)) {
            FormatScientific(f, stage, value, precision > 0 ? precision - 1 : 0, upper);
        } else {
            int64_t decimals = precision - 1 - exponent;
            FormatFixed(f, stage, value, decimals < 1 ? 1 : decimals);
        }
        TrimFraction(f);
    }
}

// Reads a decimal number from the format, saturating at INT_MAX.
int64_t ReadCount(const OxWChar*& p) {
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) {
            value = INT_MAX;
        }
        ++p;
    }
    return value;
}

bool IsFlag(OxWChar u) {
    return u == ' ' || u == '#' || u == '+' || u == '-' || u == '0';
}

} // namespace

// Splits the magnitude into a mantissa from 1 up to but not including 10 and a decimal exponent; 0
// gives 0 and 0. `digits` is the decimal place to round to, negative left of the point, and -999
// or a place beyond 308 either way skips rounding.
void OxFormatNormalize(double value, int digits, int* negative, double* mantissa, int* exponent) {
    *negative = value < 0 ? 1 : 0;
    double v = value < 0 ? -value : value;
    if (v == 0.0) {
        *mantissa = 0.0;
        *exponent = 0;
        return;
    }
    int e = 0;
    if (digits != -999 && digits >= -308 && digits <= 308) {
        // Half a unit of the last kept place, so 2 digits add 0.005. The excess digits remain in
        // the mantissa and are dropped when the caller stops reading.
        double half = 0.5 * PowerOfTen(-digits);
        if (std::isinf(v + half)) {
            // Rounding the largest values up passes the double range: round one decade lower.
            v = v / 10.0 + half / 10.0;
            e = 1;
        } else {
            v += half;
        }
    }
    if (v >= 10.0) {
        // Takes out the largest powers first, each at most once: 1234.5 becomes 12.345 with
        // exponent 2, then 1.2345 with exponent 3.
        for (int i = 0; i < 9; ++i) {
            if (v >= kPowersUp[i]) {
                v /= kPowersUp[i];
                e += kPowerExponents[i];
            }
        }
    } else if (v < 1.0) {
        for (int i = 0; i < 9; ++i) {
            if (v * kPowersUp[i] < 10.0) {
                v *= kPowersUp[i];
                e -= kPowerExponents[i];
            }
        }
    }
    // Inexact scaling may land just outside [1, 10).
    if (v >= 10.0) {
        v /= 10.0;
        ++e;
    } else if (v < 1.0) {
        v *= 10.0;
        --e;
    }
    *mantissa = v;
    *exponent = e;
}

int OxWSnprintf(OxWChar* buffer, size_t size, const OxWChar* format, ...) {
    if (!buffer || size == 0 || !format) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int n = OxWVsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// Finishes parsing, building and emitting one conversion before the next, because they all reuse
// `stage` and Field::body may point into it. The answer is the number of units stored, without the
// terminator, even when the text was cut.
int OxWVsnprintf(OxWChar* buffer, size_t size, const OxWChar* format, va_list args) {
    if (!buffer || size == 0 || !format) {
        return 0;
    }
    if (size > size_t(INT_MAX)) {
        size = size_t(INT_MAX); // the answer is an int
    }
    Sink out(buffer, size);
    OxWChar stage[kStageUnits];
    const OxWChar* p = format;
    while (*p) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Options options;
        for (; IsFlag(*p); ++p) {
            options.space |= *p == ' ';
            options.alternate |= *p == '#';
            options.plus |= *p == '+';
            options.left |= *p == '-';
            options.zero |= *p == '0';
        }
        if (*p == '*') {
            ++p;
            int w = va_arg(args, int);
            // A negative width argument means left alignment with its absolute value. Widening
            // before the negation keeps INT_MIN valid.
            if (w < 0) {
                options.left = true;
                options.width = -int64_t(w);
            } else {
                options.width = w;
            }
        } else {
            options.width = ReadCount(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = va_arg(args, int);
                options.precision = precision < 0 ? -1 : precision;
            } else {
                options.precision = ReadCount(p);
            }
        }
        if (*p == 'h' || *p == 'l') {
            options.size = *p++;
        }
        OxWChar conversion = *p;
        // The format ended inside a conversion, such as "%5". Nothing is written for it, and p
        // must not move past the terminator.
        if (!conversion) {
            break;
        }
        ++p;

        Field f;
        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t v = options.size == 'l' ? int64_t(va_arg(args, long)) : int64_t(va_arg(args, int));
            // A short arrives promoted to int, so it is narrowed again: 65535 under "%hd" gives
            // -1.
            if (options.size == 'h') {
                v = int16_t(v);
            }
            // Negating in unsigned arithmetic also works for the smallest int64_t, whose absolute
            // value has no signed form.
            uint64_t magnitude = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
            FormatInteger(f, stage, options, conversion, magnitude, v < 0);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t v = options.size == 'l' ? uint64_t(va_arg(args, unsigned long))
                                             : uint64_t(va_arg(args, unsigned));
            if (options.size == 'h') {
                v = uint16_t(v);
            }
            FormatInteger(f, stage, options, conversion, v, false);
            break;
        }
        case 'p':
            FormatInteger(f, stage, options, conversion, uint64_t(uintptr_t(va_arg(args, void*))), false);
            break;
        case 'c':
            stage[0] = OxWChar(va_arg(args, int) & 0xFF);
            f.body = stage;
            f.body_length = 1;
            break;
        case 's': {
            const OxWChar* text = va_arg(args, const OxWChar*);
            if (!text) {
                text = kNull;
                f.body_length = sizeof kNull / sizeof kNull[0];
                if (options.precision >= 0 && int64_t(f.body_length) > options.precision) {
                    f.body_length = size_t(options.precision);
                }
            } else {
                while (text[f.body_length] &&
                       (options.precision < 0 || int64_t(f.body_length) < options.precision)) {
                    ++f.body_length;
                }
            }
            f.body = text;
            break;
        }
        case 'n': {
            // Stores the number of units written so far and outputs nothing; the `continue` below
            // resumes the outer loop and passes over Emit().
            if (options.size == 'h') {
                *va_arg(args, short*) = short(out.count());
            } else {
                *va_arg(args, int*) = int(out.count());
            }
            continue;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            FormatFloat(f, stage, options, conversion, va_arg(args, double));
            break;
        // This is also how "%%" prints a percent sign. An unknown letter is written as itself,
        // without its flags and width.
        default:
            out.Put(conversion);
            continue;
        }
        out.Emit(f, options);
    }
    out.Terminate();
    return int(out.count());
}
