/*
 * Turns image file names into records and builds, checks and updates the image files themselves. A
 * name is cut into stem and extension, the stem is split at underscores into fixed-size slots, and
 * each slot in use goes through its own converter. For the file side, kcsImageCreate seals and
 * enciphers the boot id block and sizes a new file; kcsImageSetCrc and kcsImageSetSign then open
 * that existing file to fill in a segment checksum or the sign block. Results are 0 or a negative
 * code, and larger work buffers are thread-local statics, so their contents last between calls on
 * one thread.
 */
#include "kclib/kcs_image.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "kclib/kcs_aes.h"
#include "kcs_image_io.h"
#include "kclib/kcs_path_map.h"
#include "platform/crypto.h"

int32_t kcsImageReportLevel = 0;

namespace {

// Slot sizes in the interface are in bytes, while pointer steps over char16_t text count
// characters, so stepping from slot to slot uses this value and not KCS_IMAGE_PART_SLOT.
constexpr uint32_t kSlotChars = KCS_IMAGE_PART_SLOT / sizeof(char16_t);

// The character tests here cover ASCII alone, so full-width digits or accented letters in a name
// are refused by the converters.
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool IsUpper(char16_t c) {
    return c >= u'A' && c <= u'Z';
}
bool IsLower(char16_t c) {
    return c >= u'a' && c <= u'z';
}
bool IsLetter(char16_t c) {
    return IsUpper(c) || IsLower(c);
}
char16_t Upper(char16_t c) {
    return IsLower(c) ? char16_t(c - u'a' + u'A') : c;
}

// Reads `digits` decimal digits; false on anything else.
bool ReadNumber(const char16_t* text, uint32_t digits, uint32_t* value) {
    // The terminator is not a digit, so a text that is too short fails before anything past its
    // end is read. Callers ask for at most 4 digits, which keeps v far from overflow, and *value
    // is left alone on failure.
    uint32_t v = 0;
    for (uint32_t i = 0; i < digits; ++i) {
        if (!IsDigit(text[i]))
            return false;
        v = v * 10 + uint32_t(text[i] - u'0');
    }
    *value = v;
    return true;
}

bool ReadU64(const char16_t* text, uint64_t* value) {
    // An empty text is an error here, unlike in kcsImageConvertGeneration, where it reads as 0.
    if (text[0] == 0)
        return false;
    uint64_t v = 0;
    for (const char16_t* p = text; *p; ++p) {
        if (!IsDigit(*p))
            return false;
        const uint64_t digit = uint64_t(*p - u'0');
        // Tests before multiplying that v * 10 + digit still fits. With v = 1844674407370955161,
        // digit 5 gives a limit equal to v and passes as UINT64_MAX; digit 6 lowers the limit by
        // one and fails.
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Runs the image cipher over exactly one block.
int32_t CryptBlock(const uint8_t* input, uint8_t* output, bool encrypt) {
    if (input == nullptr || output == nullptr)
        return -3;
    // The key material lives on the stack, so every path out after this point must wipe both
    // arrays first.
    uint8_t key[16], iv[16];
    if (kcsKeyGetImageKey(key, iv) != 0) {
        plat::Cleanse(key, sizeof key);
        plat::Cleanse(iv, sizeof iv);
        return -1;
    }
    KcsAesContext context;
    int32_t result = kcsAesInitialize(&context);
    // Each step runs only if the ones before it succeeded, so a failure falls through to the
    // shared cleanup below instead of returning early.
    if (result == 0)
        result = kcsAesSetKey(&context, key, sizeof key);
    uint32_t written = 0;
    if (result == 0)
        result = encrypt ? kcsAesEncryptCbc(&context, iv, 16, input, KCS_IMAGE_BOOT_ID_SIZE, output,
                                            KCS_IMAGE_BOOT_ID_SIZE, &written)
                         : kcsAesDecryptCbc(&context, iv, 16, input, KCS_IMAGE_BOOT_ID_SIZE, output,
                                            KCS_IMAGE_BOOT_ID_SIZE, &written);
    kcsAesFinalize(&context);
    plat::Cleanse(key, sizeof key);
    plat::Cleanse(iv, sizeof iv);
    // A short output counts as failure even when the cipher reports success, because callers use
    // the whole block. Cipher error codes are folded into -1.
    if (result != 0 || written != KCS_IMAGE_BOOT_ID_SIZE)
        return -1;
    return 0;
}

// The geometry every block must have.
bool GeometryOk(const uint8_t* plain) {
    if (kcsImageGetU32(plain, kcs_boot_id::kHeaderSize) != KCS_IMAGE_BOOT_ID_SIZE)
        return false;
    const uint64_t size = kcsImageGetU64(plain, kcs_boot_id::kSegmentSize);
    const uint64_t count = kcsImageGetU64(plain, kcs_boot_id::kSegmentCount);
    if (size < KCS_IMAGE_MIN_SEGMENT_SIZE || size > KCS_IMAGE_MAX_SEGMENT_SIZE || count == 0)
        return false;
    // The first test keeps 4 * count plus the offset from wrapping, so the second can be trusted
    // to compare real values. The checksum table holds 4 bytes per segment and has to end within
    // the first 8 segments.
    if (count > (UINT64_MAX - KCS_IMAGE_TABLE_OFFSET) / 4 || KCS_IMAGE_TABLE_OFFSET + 4 * count > 8 * size)
        return false;
    // Guarantees that count * size fits in 64 bits. kcsImageCreate multiplies the two for the file
    // length, and kcsImageSetCrc multiplies a smaller segment index by size, both without a
    // further check.
    return count <= UINT64_MAX / size;
}

// Translates a nonzero kcsio::OpenLocked result for the functions that open an existing image.
// kcsImageSetCrc also returns -5 for a segment index out of range, so that code alone does not
// prove the file is absent.
int32_t OpenError(int code) {
    if (code == 1)
        return -17;
    if (code == -ENOENT)
        return -5;
    return -1;
}

} // namespace

// Assembles the value byte by byte, low byte first, so neither host byte order nor alignment
// matters: 78 56 34 12 reads as 0x12345678. There is no bounds check; the caller must have four
// bytes at offset.
uint32_t kcsImageGetU32(const uint8_t* block, size_t offset) {
    return uint32_t(block[offset]) | uint32_t(block[offset + 1]) << 8 | uint32_t(block[offset + 2]) << 16 |
           uint32_t(block[offset + 3]) << 24;
}

uint64_t kcsImageGetU64(const uint8_t* block, size_t offset) {
    return uint64_t(kcsImageGetU32(block, offset)) | uint64_t(kcsImageGetU32(block, offset + 4)) << 32;
}

// Writes the low byte first, the exact inverse of kcsImageGetU32. Besides block fields it also
// prepares the checksum table entry in kcsImageSetCrc.
void kcsImageSetU32(uint8_t* block, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

void kcsImageSetU64(uint8_t* block, size_t offset, uint64_t value) {
    kcsImageSetU32(block, offset, uint32_t(value));
    kcsImageSetU32(block, offset + 4, uint32_t(value >> 32));
}

// A result equal to limit means no terminator was found in that range. Callers therefore pass a
// limit above the length they expect: with limit 8, a five-letter id gives 5 and not a false match
// of 4.
uint32_t kcsImageTextLength(const char16_t* text, uint32_t limit) {
    if (text == nullptr)
        return 0;
    uint32_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// Splits at underscores into consecutive slots; parts_size is in bytes. An underscore right where
// a part should start yields an empty part, so "A__B" gives "A", "" and "B", while a single
// trailing underscore adds nothing: "A_" is one part. kcsImageMakeWholeName walks the stem by the
// same rules and must change together with this.
int32_t kcsImageParseFilenameImpl(const char16_t* name, char16_t* parts, uint32_t parts_size, uint32_t* count) {
    if (name == nullptr || parts == nullptr || count == nullptr || parts_size == 0)
        return -3;
    uint32_t slots = parts_size / KCS_IMAGE_PART_SLOT;
    // Seven is the longest form kcsImageConvertNameInfo accepts; text after the last available
    // slot is not looked at.
    if (slots > 7)
        slots = 7;
    uint32_t n = 0;
    const char16_t* p = name;
    while (*p != 0 && n < slots) {
        char16_t* slot = parts + size_t(n) * kSlotChars;
        uint32_t length = 0;
        if (*p == u'_') {
            ++p;
        } else {
            while (*p != 0 && *p != u'_') {
                // One character is kept free for the terminator. The rest of an overlong part is
                // skipped, not carried into the next slot.
                if (length < kSlotChars - 1)
                    slot[length++] = *p;
                ++p;
            }
            if (*p == u'_')
                ++p;
        }
        slot[length] = 0;
        ++n;
    }
    *count = n;
    return 0;
}

int32_t kcsImageConvertGameId(const char16_t* part, uint32_t type, uint8_t* id, uint32_t* length) {
    if (part == nullptr || id == nullptr || length == nullptr)
        return -3;
    // All four bytes are cleared first, so a three-character OS id ends with a zero byte. The id
    // buffer needs room for four bytes in either case.
    std::memset(id, 0, 4);
    if (type == KCS_IMAGE_TYPE_OS) {
        if (kcsImageTextLength(part, 8) != 3)
            return -6;
        for (int i = 0; i < 3; ++i) {
            if (!IsLetter(part[i]) && !IsDigit(part[i]))
                return -6;
            id[i] = uint8_t(Upper(part[i]));
        }
        *length = 3;
        return 0;
    }
    // The length test comes first so that the four characters read below are known to exist. Lower
    // case is accepted and stored as upper case.
    if (kcsImageTextLength(part, 8) != 4 || Upper(part[0]) != KCS_IMAGE_GAME_ID_LETTER)
        return -6;
    for (int i = 0; i < 4; ++i) {
        if (!IsLetter(part[i]))
            return -6;
        id[i] = uint8_t(Upper(part[i]));
    }
    *length = 4;
    return 0;
}

int32_t kcsImageConvertVersion(const char16_t* part, uint32_t type, uint32_t* version) {
    if (part == nullptr || version == nullptr || type > 2)
        return -3;
    const uint32_t length = kcsImageTextLength(part, 16);
    // Option versions are four letters or digits packed with the first character in the lowest
    // byte: "a001" becomes 0x31303041.
    if (type == KCS_IMAGE_TYPE_OPTION) {
        if (length != 4)
            return -6;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (!IsLetter(part[i]) && !IsDigit(part[i]))
                return -6;
            v |= uint32_t(uint8_t(Upper(part[i]))) << (8 * i);
        }
        *version = v;
        return 0;
    }
    uint32_t first_digits = 0;
    if (type == KCS_IMAGE_TYPE_OS) {
        if (length != 10)
            return -6;
        first_digits = 4;
    } else {
        if (length != 7 && length != 8)
            return -6;
        // The tail ".dd.dd" is always 6 characters, so a length of 7 leaves one leading digit and
        // 8 leaves two.
        first_digits = length - 6;
    }
    // The three numbers are packed as a << 16 | b << 8 | c. For "1.23.45" that is 1, 0x17 and
    // 0x2D, giving 0x1172D; a four-digit OS number still fits, as 9999 is 0x270F.
    uint32_t a = 0, b = 0, c = 0;
    if (!ReadNumber(part, first_digits, &a) || part[first_digits] != u'.' ||
        !ReadNumber(part + first_digits + 1, 2, &b) || part[first_digits + 3] != u'.' ||
        !ReadNumber(part + first_digits + 4, 2, &c))
        return -6;
    *version = a << 16 | b << 8 | c;
    return 0;
}

int32_t kcsImageConvertTimestamp(const char16_t* part, KcyTimestamp* ts) {
    if (part == nullptr || ts == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"error: invalid args\n");
        return -3;
    }
    return kcyTimestampConvertFromString(part, ts, 2) == 0 ? 0 : -6;
}

int32_t kcsImageConvertGeneration(const char16_t* part, uint32_t* generation) {
    if (part == nullptr || generation == nullptr)
        return -3;
    uint32_t v = 0;
    for (const char16_t* p = part; *p; ++p) {
        if (!IsDigit(*p))
            return -6;
        v = v * 10 + uint32_t(*p - u'0');
        // Checking inside the loop bounds v at 2559 before the test, so a long run of digits
        // cannot wrap round to a small value.
        if (v > 255)
            return -6;
    }
    *generation = v;
    return 0;
}

int32_t kcsImageConvertSegStart(const char16_t* part, uint64_t* first) {
    if (part == nullptr || first == nullptr)
        return -3;
    return ReadU64(part, first) ? 0 : -6;
}

// Unlike the start segment, which may be 0, a count of 0 is refused because a piece must cover
// something.
int32_t kcsImageConvertSegCount(const char16_t* part, uint64_t* count) {
    if (part == nullptr || count == nullptr)
        return -3;
    uint64_t v = 0;
    if (!ReadU64(part, &v) || v == 0)
        return -6;
    *count = v;
    return 0;
}

int32_t kcsImageConvertNameInfo(const char16_t* parts, uint32_t parts_size, KcsImageNameInfo* info, uint32_t type,
                                uint32_t count) {
    if (parts == nullptr || info == nullptr || count > parts_size / KCS_IMAGE_PART_SLOT)
        return -3;
    // The accepted layouts are id, version, timestamp and generation, then a base version if the
    // generation is nonzero, then optionally a start segment and a segment count.
    if (count < 4 || count > 7)
        return -6;
    // Fields for absent parts stay 0 because of this. After a failure the record may hold the
    // fields converted so far, so callers must look at the result before using it.
    std::memset(info, 0, sizeof *info);
    info->type = type;
    auto part = [&](uint32_t i) { return parts + size_t(i) * kSlotChars; };
    if (kcsImageConvertGameId(part(0), type, info->id, &info->idLength) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"error: Convert GameId\n");
        return -6;
    }
    if (kcsImageConvertVersion(part(1), type, &info->version) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"error: Convert Game Version\n");
        return -6;
    }
    if (kcsImageConvertTimestamp(part(2), &info->timestamp) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"error: Convert Timestamp\n");
        return -6;
    }
    if (kcsImageConvertGeneration(part(3), &info->generation) != 0) {
        KCY_REPORT(kcsImageReportLevel, L"error: Convert Generation\n");
        return -6;
    }
    // Index of the first part not yet consumed. With generation 0 and 6 parts the segment range
    // sits at 4 and 5; with generation 2 and 7 parts the base version is at 4 and the range at 5
    // and 6.
    uint32_t next = 4;
    if (info->generation != 0) {
        if (count != 5 && count != 7)
            return -6;
        if (kcsImageConvertVersion(part(4), type, &info->baseVersion) != 0) {
            KCY_REPORT(kcsImageReportLevel, L"error: Convert Game Version\n");
            return -6;
        }
        next = 5;
    } else if (count != 4 && count != 6) {
        return -6;
    }
    // Exactly two parts left over means the name describes a range of segments, and piece marks
    // that.
    if (count == next + 2) {
        if (kcsImageConvertSegStart(part(next), &info->firstSegment) != 0)
            return -6;
        if (kcsImageConvertSegCount(part(next + 1), &info->segmentCount) != 0) {
            KCY_REPORT(kcsImageReportLevel, L"error: Convert SegCount\n");
            return -6;
        }
        info->piece = 1;
    }
    return 0;
}

namespace {

// The last path component and its type; -3 or -6 as the name parser answers.
int32_t SplitName(const char16_t* name, std::u16string* stem, std::u16string* extension, uint32_t* type) {
    const uint32_t length = kcsImageTextLength(name, KCS_IMAGE_PATH_LENGTH);
    // Reaching the limit means the name is unterminated or too long, which is a parameter error
    // and not a format error.
    if (length >= KCS_IMAGE_PATH_LENGTH)
        return -3;
    std::u16string text(name, length);
    const size_t slash = text.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        text = text.substr(slash + 1);
    // The last dot is used because versions contain dots of their own. The comparisons below are
    // case-sensitive, so ".APP" is rejected.
    const size_t dot = text.rfind(u'.');
    const std::u16string ext = dot == std::u16string::npos ? std::u16string() : text.substr(dot);
    if (ext == u".app")
        *type = KCS_IMAGE_TYPE_APP;
    else if (ext == u".pack")
        *type = KCS_IMAGE_TYPE_OS;
    else if (ext == u".opt")
        *type = KCS_IMAGE_TYPE_OPTION;
    else {
        KCY_REPORT(kcsImageReportLevel, L"error: Invalid extention(%ls).\n",
                   std::wstring(ext.begin(), ext.end()).c_str());
        return -6;
    }
    *stem = text.substr(0, dot);
    *extension = ext;
    return 0;
}

} // namespace

int32_t kcsImageParseFilename(const char16_t* name, KcsImageNameInfo* info) {
    if (name == nullptr || info == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"error: Invalid param\n");
        return -3;
    }
    std::u16string stem, extension;
    uint32_t type = 0;
    int32_t result = SplitName(name, &stem, &extension, &type);
    if (result != 0)
        return result;
    // Slots beyond count may still hold text from an earlier name on this thread.
    // kcsImageConvertNameInfo checks count before it reads an optional slot, so that old text is
    // not used.
    static thread_local char16_t parts[7 * kSlotChars];
    uint32_t count = 0;
    result = kcsImageParseFilenameImpl(stem.c_str(), parts, sizeof parts, &count);
    if (result == 0)
        result = kcsImageConvertNameInfo(parts, sizeof parts, info, type, count);
    if (result != 0)
        KCY_REPORT(kcsImageReportLevel, L"error: kcsImageConvertNameInfo. Code:%d\n", result);
    return result;
}

// Produces the name of the complete image from the name of a piece, without its directory. The
// output is written only on success, and output_length is in characters and includes the
// terminator.
int32_t kcsImageMakeWholeName(const char16_t* name, char16_t* output, uint32_t output_length) {
    if (name == nullptr || output == nullptr)
        return -3;
    KcsImageNameInfo info;
    if (kcsImageParseFilename(name, &info) != 0)
        return -6;
    std::u16string stem, extension;
    uint32_t type = 0;
    // The result can be ignored since kcsImageParseFilename has just split the same name
    // successfully.
    SplitName(name, &stem, &extension, &type);
    // Keep the parts up to the generation (and its base version), split as the parser splits.
    const uint32_t keep = info.generation == 0 ? 4 : 5;
    // part_end marks the end of the last kept part, without its trailing underscore. For a stem
    // shaped like "A_B_C_0_5_2" with keep 4 it stops at 7, leaving "A_B_C_0". For "A_B_C__5_2" the
    // empty fourth part leaves "A_B_C_", which the step after the loop completes with a 0.
    size_t at = 0, part_end = 0;
    for (uint32_t seen = 0; seen < keep && at < stem.size(); ++seen) {
        if (stem[at] == u'_') {
            part_end = at;
            ++at;
            continue;
        }
        while (at < stem.size() && stem[at] != u'_')
            ++at;
        part_end = at;
        if (at < stem.size())
            ++at;
    }
    std::u16string whole = stem.substr(0, part_end);
    // An empty generation part reads as 0; the whole name spells it out so that it parses.
    if (info.generation == 0 && !whole.empty() && whole.back() == u'_')
        whole += u'0';
    whole += extension;
    if (whole.size() + 1 > output_length)
        return -14;
    std::memcpy(output, whole.c_str(), (whole.size() + 1) * sizeof(char16_t));
    return 0;
}

int32_t kcsImageCalcBootIdCrc(const uint8_t* plain, uint32_t* crc) {
    // The checksum leaves out the first four bytes of the block, so it must be computed after the
    // other fields have their final values.
    if (plain == nullptr || crc == nullptr)
        return -3;
    *crc = kcsio::Crc32(plain + 4, KCS_IMAGE_BOOT_ID_SIZE - 4, 0);
    return 0;
}

// Expects a deciphered block. A bad checksum, wrong magic, unusable geometry and a null pointer
// all give -11, so the caller cannot tell them apart.
int32_t kcsImageCheckBootId(const uint8_t* plain) {
    if (plain == nullptr)
        return -11;
    uint32_t crc = 0;
    kcsImageCalcBootIdCrc(plain, &crc);
    if (crc != kcsImageGetU32(plain, kcs_boot_id::kCrc) || std::memcmp(plain + kcs_boot_id::kMagic, "BTID", 4) != 0)
        return -11;
    return GeometryOk(plain) ? 0 : -11;
}

int32_t kcsImageDecryptBootId(const uint8_t* input, uint8_t* output) {
    return CryptBlock(input, output, false);
}

int32_t kcsImageEncryptBootId(const uint8_t* input, uint8_t* output) {
    return CryptBlock(input, output, true);
}

// Success means only that the first block was deciphered; the contents are not validated, which is
// the job of kcsImageCheckBootId.
int32_t kcsImageGetBootId(const uint8_t* enciphered, uint32_t size, uint8_t* plain) {
    if (enciphered == nullptr || plain == nullptr || size < KCS_IMAGE_BOOT_ID_SIZE)
        return -3;
    return kcsImageDecryptBootId(enciphered, plain) == 0 ? 0 : -1;
}

int32_t kcsImageCreate(const uint8_t* boot_id, const char16_t* path) {
    if (boot_id == nullptr || path == nullptr)
        return -3;
    std::string host;
    if (!kcsPathMapToHost(path, &host))
        return -3;
    static thread_local uint8_t plain[KCS_IMAGE_BOOT_ID_SIZE];
    static thread_local uint8_t enciphered[KCS_IMAGE_BOOT_ID_SIZE];
    // Works on a copy so that the caller's block keeps its own header size, magic and checksum.
    std::memcpy(plain, boot_id, sizeof plain);
    kcsImageSetU32(plain, kcs_boot_id::kHeaderSize, KCS_IMAGE_BOOT_ID_SIZE);
    std::memcpy(plain + kcs_boot_id::kMagic, "BTID", 4);
    plain[kcs_boot_id::kZero] = 0;
    // Done before the file is opened, so a block with unusable geometry leaves nothing on disk.
    if (!GeometryOk(plain))
        return -3;
    uint32_t crc = 0;
    // The order is fixed: header fields first, then the checksum over them, then enciphering. A
    // field changed after this point would make kcsImageCheckBootId reject the image.
    kcsImageCalcBootIdCrc(plain, &crc);
    kcsImageSetU32(plain, kcs_boot_id::kCrc, crc);
    if (kcsImageEncryptBootId(plain, enciphered) != 0)
        return -1;
    int fd = -1;
    const int opened = kcsio::OpenLocked(host, kcsio::Open::kCreateNew, false, &fd);
    if (opened != 0) {
        if (opened == -EEXIST)
            return -7;
        if (opened == -EACCES)
            return -16;
        return -10;
    }
    int32_t result = 0;
    size_t done = 0;
    if (!kcsio::WriteAt(fd, 0, enciphered, sizeof enciphered, &done) || done != sizeof enciphered) {
        result = errno == ENOSPC ? -15 : -10;
    } else {
        // GeometryOk has ruled out a wrap in this product, but off_t is signed, hence the extra
        // INT64_MAX limit. ftruncate extends the file to full length, and the part not yet written
        // reads as zeros.
        const uint64_t length =
            kcsImageGetU64(plain, kcs_boot_id::kSegmentCount) * kcsImageGetU64(plain, kcs_boot_id::kSegmentSize);
        if (length > uint64_t(INT64_MAX) || ftruncate(fd, off_t(length)) != 0) {
            result = errno == ENOSPC || errno == EFBIG ? -15 : -10;
            KCY_REPORT(kcsImageReportLevel, L"SetEndOfFile is error. Error code is 0x%08x.", unsigned(errno));
        }
    }
    close(fd);
    // A half-made file is removed, since it would otherwise make the next attempt fail with -7. It
    // is certain to be this call's own file because the open insists on creating it.
    if (result != 0)
        unlink(host.c_str());
    return result;
}

// The segment's data must already be in the file, as the checksum is computed from there. A
// boot_id that is passed in must be plain; when it is null, the block is read from the start of
// the file and deciphered.
int32_t kcsImageSetCrc(const char16_t* path, uint64_t segment, const uint8_t* boot_id) {
    if (path == nullptr)
        return -3;
    std::string host;
    if (!kcsPathMapToHost(path, &host))
        return -3;
    int fd = -1;
    const int opened = kcsio::OpenLocked(host, kcsio::Open::kWriteExisting, false, &fd);
    if (opened != 0)
        return OpenError(opened);
    static thread_local uint8_t plain[KCS_IMAGE_BOOT_ID_SIZE];
    int32_t result = 0;
    if (boot_id != nullptr) {
        std::memcpy(plain, boot_id, sizeof plain);
    } else {
        static thread_local uint8_t enciphered[KCS_IMAGE_BOOT_ID_SIZE];
        size_t done = 0;
        if (!kcsio::ReadAt(fd, 0, enciphered, sizeof enciphered, &done) || done != sizeof enciphered)
            result = -9;
        else if (kcsImageDecryptBootId(enciphered, plain) != 0)
            result = -1;
    }
    // Applies to both sources, so a caller's block gets no more credit than one read from disk.
    // The geometry used below depends on it.
    if (result == 0 && kcsImageCheckBootId(plain) != 0)
        result = -11;
    const uint64_t size = kcsImageGetU64(plain, kcs_boot_id::kSegmentSize);
    // Keeps the table write inside the table and the product segment * size within 64 bits.
    if (result == 0 && segment >= kcsImageGetU64(plain, kcs_boot_id::kSegmentCount))
        result = -5;
    uint32_t crc = 0;
    if (result == 0)
        result = kcsio::SegmentCrc(fd, segment * size, size, segment == 0, &crc);
    if (result == 0) {
        uint8_t stored[4];
        kcsImageSetU32(stored, 0, crc);
        size_t done = 0;
        // Entries are 4 bytes each in segment order, so segment 3 goes 12 bytes past
        // KCS_IMAGE_TABLE_OFFSET. Just this entry changes; the boot id block is not rewritten.
        if (!kcsio::WriteAt(fd, KCS_IMAGE_TABLE_OFFSET + 4 * segment, stored, 4, &done) || done != 4)
            result = -10;
    }
    close(fd);
    return result;
}

// Stores the block directly behind the boot id, at offset KCS_IMAGE_BOOT_ID_SIZE. Neither the
// block's contents nor the file's boot id is examined here, so the caller must supply the right
// file and a finished block.
int32_t kcsImageSetSign(const char16_t* path, const uint8_t* block, uint32_t block_size) {
    if (path == nullptr || block == nullptr) {
        KCY_REPORT(kcsImageReportLevel, L"error: Invalid param\n");
        return -3;
    }
    if (block_size != KCS_IMAGE_SIGN_BLOCK_SIZE)
        return -3;
    std::string host;
    if (!kcsPathMapToHost(path, &host))
        return -3;
    int fd = -1;
    const int opened = kcsio::OpenLocked(host, kcsio::Open::kWriteExisting, false, &fd);
    if (opened != 0)
        return OpenError(opened);
    size_t done = 0;
    int32_t result = 0;
    // A failed write and a short one are reported with different messages but both return -1,
    // where kcsImageSetCrc would return -10.
    if (!kcsio::WriteAt(fd, KCS_IMAGE_BOOT_ID_SIZE, block, block_size, &done)) {
        KCY_REPORT(kcsImageReportLevel, L"Error: WriteFile Code=%d\n", errno);
        result = -1;
    } else if (done != block_size) {
        KCY_REPORT(kcsImageReportLevel, L"Error: WriteFile write size error\n");
        result = -1;
    }
    close(fd);
    return result;
}
