// Drives the 16-bit bounded print with formats, argument values and buffer sizes chosen by the
// fuzzer. The format is rebuilt so that every conversion that takes an argument matches the type
// passed in that position; the checks: nothing is written past the buffer (guard units), the
// answer never passes the size, a terminator follows whenever room is left, nothing is written
// after it, and a small buffer holds a prefix of what a large one holds.
#include "oxmere/ox_cstring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Kind { kInt, kUnsigned, kLong, kULong, kDouble, kText, kCount, kShortCount, kPointer };

// The argument types of the call, in order.
constexpr Kind kSlots[] = {kInt,     kDouble,   kText,  kUnsigned, kLong,   kCount,      kDouble,
                           kPointer, kInt,      kULong, kText,     kDouble, kShortCount, kInt,
                           kDouble,  kUnsigned, kInt,   kText,     kDouble, kInt};
constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Unit() { return uint16_t(Byte() | (Byte() << 8)); }
    template <typename T> T Value() {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& b : bytes) {
            b = Byte();
        }
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool IsSpecial(uint16_t u) {
    return u == 0 || std::strchr(" #+-0123456789*.hldiuoxXpcsnfeEgG%", u < 128 ? char(u) : '\x7f') != nullptr;
}

class FormatBuilder {
public:
    void Put(uint16_t u) { units_.push_back(u); }
    void Put(const char* text) {
        while (*text) {
            units_.push_back(uint16_t(*text++));
        }
    }
    // Takes the next argument slot if it is of the kind; answers whether it did.
    bool Take(Kind kind) {
        if (slot_ < kSlotCount && kSlots[slot_] == kind) {
            ++slot_;
            return true;
        }
        return false;
    }
    bool SlotsLeft() const { return slot_ < kSlotCount; }
    Kind NextKind() const { return kSlots[slot_]; }
    void Skip() { ++slot_; }
    std::vector<uint16_t> Finish() {
        units_.push_back(0);
        return units_;
    }

private:
    std::vector<uint16_t> units_;
    size_t slot_ = 0;
};

void PutCount(FormatBuilder& f, Input& in) {
    static const char* const kCounts[] = {"1", "7", "20", "300", "2147483647", "99999999999999"};
    f.Put(kCounts[in.Byte() % 6]);
}

// Answers false when the conversion was cut off by the end of the format: nothing may follow it,
// or the next units would complete it differently from what the argument slots expect.
bool BuildConversion(FormatBuilder& f, Input& in) {
    f.Put('%');
    uint8_t flags = in.Byte();
    const char kFlags[] = " #+-0";
    for (int i = 0; i < 5; ++i) {
        if (flags & (1 << i)) {
            f.Put(uint16_t(kFlags[i]));
        }
    }
    uint8_t shape = in.Byte();
    switch (shape & 3) { // width
    case 1:
        if (f.Take(kInt)) {
            f.Put('*');
        } else {
            PutCount(f, in);
        }
        break;
    case 2:
    case 3:
        PutCount(f, in);
        break;
    }
    switch ((shape >> 2) & 3) { // precision
    case 1:
        f.Put('.');
        if (f.Take(kInt)) {
            f.Put('*');
        } else {
            PutCount(f, in);
        }
        break;
    case 2:
        f.Put('.');
        PutCount(f, in);
        break;
    case 3:
        f.Put('.');
        break;
    }
    uint8_t choice = in.Byte();
    if ((shape & 0x80) || !f.SlotsLeft()) {
        // A conversion that takes no argument, possibly cut off by the end of the format.
        uint16_t literal = in.Unit();
        if (literal == 0 && (choice & 1)) {
            return false;
        }
        f.Put(IsSpecial(literal) ? uint16_t('%') : literal);
        return true;
    }
    bool sized = shape & 0x40;
    Kind kind = f.NextKind();
    f.Skip();
    auto pick = [&](const char* set) { f.Put(uint16_t(set[choice % std::strlen(set)])); };
    switch (kind) {
    case kInt:
        if (sized) {
            f.Put('h');
        }
        pick("dic");
        break;
    case kUnsigned:
        if (sized) {
            f.Put('h');
        }
        pick("uoxX");
        break;
    case kLong:
        f.Put('l');
        pick("di");
        break;
    case kULong:
        f.Put('l');
        pick("uoxX");
        break;
    case kDouble:
        if (sized) {
            f.Put('l');
        }
        pick("feEgG");
        break;
    case kText:
        f.Put('s');
        break;
    case kCount:
        if (sized) {
            f.Put('l');
        }
        f.Put('n');
        break;
    case kShortCount:
        f.Put('h');
        f.Put('n');
        break;
    case kPointer:
        f.Put('p');
        break;
    }
    return true;
}

struct Arguments {
    int ints[6];
    unsigned unsigneds[2];
    long longs[1];
    unsigned long ulongs[1];
    double doubles[5];
    const OxWChar* texts[3];
    void* pointer;
    int count;
    short short_count;
};

constexpr size_t kGuard = 16;
constexpr uint16_t kGuardUnit = 0xA5A5;
constexpr size_t kLarge = 8192;

int Print(OxWChar* buffer, size_t size, const OxWChar* format, Arguments& a) {
    // Argument order follows kSlots.
    return OxWSnprintf(buffer, size, format, a.ints[0], a.doubles[0], a.texts[0], a.unsigneds[0], a.longs[0],
                       &a.count, a.doubles[1], a.pointer, a.ints[1], a.ulongs[0], a.texts[1], a.doubles[2],
                       &a.short_count, a.ints[2], a.doubles[3], a.unsigneds[1], a.ints[3], a.texts[2],
                       a.doubles[4], a.ints[4]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    size_t buffer_size = in.Unit() % 1100;

    static std::vector<OxWChar> long_text(500, 'L');
    long_text.back() = 0;
    static const OxWChar kShort[] = {'t', 'e', 'x', 't', 0};
    static const OxWChar kWide[] = {0x3042, 0xD83D, 0xDE00, '!', 0};
    static const OxWChar kEmpty[] = {0};
    const OxWChar* const texts[] = {kShort, kWide, kEmpty, long_text.data(), nullptr};

    Arguments args{};
    for (int& v : args.ints) {
        v = in.Value<int>();
    }
    for (unsigned& v : args.unsigneds) {
        v = in.Value<unsigned>();
    }
    args.longs[0] = in.Value<long>();
    args.ulongs[0] = in.Value<unsigned long>();
    for (double& v : args.doubles) {
        v = in.Value<double>();
    }
    for (const OxWChar*& t : args.texts) {
        t = texts[in.Byte() % 5];
    }
    args.pointer = reinterpret_cast<void*>(uintptr_t(in.Value<uint64_t>()));

    FormatBuilder builder;
    while (!in.Empty()) {
        uint16_t u = in.Unit();
        if (u == 0) {
            break;
        }
        if (u == '%') {
            if (!BuildConversion(builder, in)) {
                break;
            }
        } else {
            builder.Put(u);
        }
    }
    std::vector<OxWChar> format = builder.Finish();

    std::vector<OxWChar> buffer(buffer_size + kGuard, kGuardUnit);
    args.count = -1;
    args.short_count = -1;
    int n = Print(buffer.data(), buffer_size, format.data(), args);
    for (size_t i = buffer_size; i < buffer.size(); ++i) {
        if (buffer[i] != kGuardUnit) {
            abort(); // written past the buffer
        }
    }
    if (n < 0 || size_t(n) > buffer_size || (buffer_size == 0 && n != 0)) {
        abort();
    }
    if (size_t(n) < buffer_size) {
        if (buffer[size_t(n)] != 0) {
            abort(); // room was left but no terminator
        }
        for (size_t i = size_t(n) + 1; i < buffer_size; ++i) {
            if (buffer[i] != kGuardUnit) {
                abort(); // written after the terminator
            }
        }
    }
    if (args.count > n || args.short_count > n) {
        abort(); // a stored count beyond what was written
    }

    if (buffer_size > 0) {
        std::vector<OxWChar> large(kLarge, kGuardUnit);
        int m = Print(large.data(), kLarge, format.data(), args);
        size_t common = size_t(n < m ? n : m);
        if (std::memcmp(large.data(), buffer.data(), common * sizeof(OxWChar)) != 0) {
            abort(); // the cut text is not a prefix of the whole
        }
        if (m < int(kLarge) && n < m && size_t(n) != buffer_size) {
            abort(); // stopped early with room left
        }
    }
    return 0;
}
