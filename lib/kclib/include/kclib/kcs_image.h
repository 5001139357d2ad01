// kcsImage, kcsImageFile, the three access sets and kcsImageHmac: application image files.
//
// Contract
// - An image file is its enciphered 10,240-byte boot-identification block, a 512-byte
//   signature block (HMAC-SHA1 in bytes 0-19) and the segment checksum table at 10,752 + 4 x i,
//   all inside segment 0; segment i covers [i x size, (i + 1) x size). The signature covers
//   10,752 up to the end of segment 7; segments from 8 on and the block itself are covered by
//   their checksums only (the file format). Segment 0's checksum skips its bytes 10,240 to
//   10,755 (the signature block and its own table slot).
// - A block is accepted only with its CRC and magic right, header size 10,240, a segment size
//   from 10,756 to 262,144 and a segment count of at least 1 whose table ends inside the signed
//   range (10,752 + 4 x count <= 8 x size); the create refuses others with -3.
// - Names: "<id>_<version>_<timestamp>_<generation>[_<base version>][_<first>_<count>]" plus
//   ".pack" (OS), ".app" or ".opt"; application and option ids begin with "V". Parts after the
//   seventh are not read.
// - Files are opened with advisory locks taken without waiting: a read-only open shares, a
//   writing open is exclusive; a lock not had at once answers 1 (open) or -17 (checksum and
//   signature writers). Writing opens write through to the device.
// - A piece file (its name carries first segment and count) is read and written at
//   (segment - first) x size.
// - Paths are UTF-16 in the platform's forms (see kcs_path_map.h) or host paths.
// - Codes: -1 system, -2 already open, -3 argument, -4 not open (HMAC: empty context), -5
//   missing file, segment out of range or no block, -6 malformed name, -7 file exists, -8 not
//   offered by the access set, -9 read, -10 write, -11 block, checksum or signature wrong, -14
//   output too small, -15 disk full, -16 access denied, -17 file in use.
// - No module state: objects belong to their callers. Not thread safe per object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kclib/kcy_timestamp.h"

extern int32_t kcsImageReportLevel;

constexpr uint32_t KCS_IMAGE_TYPE_OS = 0;
constexpr uint32_t KCS_IMAGE_TYPE_APP = 1;
constexpr uint32_t KCS_IMAGE_TYPE_OPTION = 2;

constexpr uint32_t KCS_IMAGE_BOOT_ID_SIZE = 10240;
constexpr uint32_t KCS_IMAGE_SIGN_BLOCK_SIZE = 512;
constexpr uint32_t KCS_IMAGE_TABLE_OFFSET = 10752;
constexpr uint64_t KCS_IMAGE_MIN_SEGMENT_SIZE = 10756;
constexpr uint64_t KCS_IMAGE_MAX_SEGMENT_SIZE = 262144;
constexpr uint32_t KCS_IMAGE_PATH_LENGTH = 256;
constexpr uint32_t KCS_IMAGE_PART_SLOT = 512;  // bytes per name part slot (255 characters)
// The fixed leading letter of the platform's game ids.
constexpr char16_t KCS_IMAGE_GAME_ID_LETTER = u'V';

struct KcsImageNameInfo {
    uint8_t id[4];
    uint32_t idLength;
    uint32_t version;
    KcyTimestamp timestamp;
    uint32_t generation;
    uint32_t piece;
    uint32_t reserved;
    uint64_t firstSegment;
    uint64_t segmentCount;
    uint32_t baseVersion;
    uint32_t type;
};

// Field offsets of the plain boot-identification block.
namespace kcs_boot_id {
constexpr size_t kCrc = 0, kHeaderSize = 4, kMagic = 8, kZero = 12, kType = 13, kGeneration = 14, kGameId = 16,
                 kTimestamp = 20, kVersion = 28, kSegmentCount = 32, kSegmentSize = 40, kHardwareCode = 64,
                 kBaseTimestamp = 68, kBaseVersion = 76, kRequiredOs = 80;
}

// Reads and writes of little-endian fields of a block.
uint32_t kcsImageGetU32(const uint8_t* block, size_t offset);
uint64_t kcsImageGetU64(const uint8_t* block, size_t offset);
void kcsImageSetU32(uint8_t* block, size_t offset, uint32_t value);
void kcsImageSetU64(uint8_t* block, size_t offset, uint64_t value);

int32_t kcsImageParseFilename(const char16_t* name, KcsImageNameInfo* info);
// `parts` is partsSize bytes of 512-byte slots; count receives the parts read (at most 7).
int32_t kcsImageParseFilenameImpl(const char16_t* name, char16_t* parts, uint32_t parts_size, uint32_t* count);
int32_t kcsImageConvertNameInfo(const char16_t* parts, uint32_t parts_size, KcsImageNameInfo* info, uint32_t type,
                                uint32_t count);
int32_t kcsImageConvertGameId(const char16_t* part, uint32_t type, uint8_t* id, uint32_t* length);
int32_t kcsImageConvertVersion(const char16_t* part, uint32_t type, uint32_t* version);
int32_t kcsImageConvertTimestamp(const char16_t* part, KcyTimestamp* ts);
int32_t kcsImageConvertGeneration(const char16_t* part, uint32_t* generation);
int32_t kcsImageConvertSegStart(const char16_t* part, uint64_t* first);
int32_t kcsImageConvertSegCount(const char16_t* part, uint64_t* count);
uint32_t kcsImageTextLength(const char16_t* text, uint32_t limit);
// The whole image's file name of a (piece) file name: the last path component up to its
// generation part (generation 0) or base-version part, plus the extension. -6 when the name
// does not parse, -14 when the output (characters) is too small.
int32_t kcsImageMakeWholeName(const char16_t* name, char16_t* output, uint32_t output_length);

int32_t kcsImageCreate(const uint8_t* boot_id, const char16_t* path);
int32_t kcsImageSetCrc(const char16_t* path, uint64_t segment, const uint8_t* boot_id);
int32_t kcsImageSetSign(const char16_t* path, const uint8_t* block, uint32_t block_size);
int32_t kcsImageGetBootId(const uint8_t* enciphered, uint32_t size, uint8_t* plain);
int32_t kcsImageCheckBootId(const uint8_t* plain);
int32_t kcsImageCalcBootIdCrc(const uint8_t* plain, uint32_t* crc);
int32_t kcsImageDecryptBootId(const uint8_t* input, uint8_t* output);
int32_t kcsImageEncryptBootId(const uint8_t* input, uint8_t* output);

struct KcsImageOpenArgs {
    uint32_t size;  // sizeof(KcsImageOpenArgs), 528
    char16_t path[KCS_IMAGE_PATH_LENGTH];
    uint64_t segmentSize;
};
static_assert(sizeof(KcsImageOpenArgs) == 528, "open arguments layout");

constexpr uint32_t KCS_IMAGE_OPEN_CREATE = 0;
constexpr uint32_t KCS_IMAGE_OPEN_READ_WRITE = 1;
constexpr uint32_t KCS_IMAGE_OPEN_READ = 2;
constexpr uint32_t KCS_IMAGE_OPEN_ALWAYS = 3;

struct KcsImageFile {
    uint32_t mode;
    uint32_t open;
    int handle;
    uint8_t bootId[KCS_IMAGE_BOOT_ID_SIZE];
    uint64_t segmentSize;
    uint32_t piece;
    uint64_t firstSegment;
    uint64_t lastSegment;
};

int32_t kcsImageFileOpen(KcsImageFile* file, uint32_t mode, const KcsImageOpenArgs* args);
int32_t kcsImageFileClose(KcsImageFile* file);
int32_t kcsImageFileRead(KcsImageFile* file, uint64_t segment, uint64_t count, void* buffer, uint64_t buffer_size);
int32_t kcsImageFileWrite(KcsImageFile* file, uint64_t segment, uint64_t count, const void* buffer,
                          uint64_t buffer_size);
int32_t kcsImageFileVerify(KcsImageFile* file, uint64_t segment);
int32_t kcsImageFileGetBootId(KcsImageFile* file, uint8_t* output);
int32_t kcsImageFileVerifySign(KcsImageFile* file);
int32_t kcsImageFileGetBootIdImpl(KcsImageFile* file);

struct KcsImageVtable {
    int32_t (*Open)(KcsImageFile*, uint32_t, const KcsImageOpenArgs*);
    int32_t (*Close)(KcsImageFile*);
    int32_t (*Read)(KcsImageFile*, uint64_t, uint64_t, void*, uint64_t);
    int32_t (*Write)(KcsImageFile*, uint64_t, uint64_t, const void*, uint64_t);
    int32_t (*Verify)(KcsImageFile*, uint64_t);
    int32_t (*GetBootId)(KcsImageFile*, uint8_t*);
    int32_t (*VerifySign)(KcsImageFile*);
};

int32_t kcsImageFileGetVtable(KcsImageVtable* table);
int32_t kcsImageDvdGetVtable(KcsImageVtable* table);
int32_t kcsImageLanGetVtable(KcsImageVtable* table);
int32_t kcsImageKcfsGetVtable(KcsImageVtable* table);

struct KcsImageHmacContext {
    void* provider;
    void* hash;
};

int32_t kcsImageHmacInit(KcsImageHmacContext* context);
int32_t kcsImageHmacSetData(KcsImageHmacContext* context, const void* data, uint32_t length);
int32_t kcsImageHmacGetHmac(KcsImageHmacContext* context, uint8_t* output, uint32_t output_size, uint32_t* written);
int32_t kcsImageHmacExit(KcsImageHmacContext* context);
int32_t kcsImageHmacMakeKey(uint8_t* output, uint32_t output_size, uint32_t* info);

// Producers (the key tool and fixtures use these; they are the format's only writers).
// The 512-byte signature block of an existing image file (digest in bytes 0-19, the rest 0).
int32_t kcsImageCalcSign(const char16_t* path, uint8_t* block);
// A whole image: kcsImageCreate with the block, the payload from offset 10,752 + 4 x count (the
// rest of the file stays zero; a payload longer than the image answers -3), the checksums of
// segments 1 onward and then of segment 0, the signature last.
int32_t kcsImageMakeWhole(const uint8_t* boot_id, const char16_t* path, const void* payload, uint64_t payload_size);
// A piece file holding segments first .. first + count - 1 of a whole image file.
int32_t kcsImageMakePiece(const char16_t* whole_path, const char16_t* piece_path, uint64_t first, uint64_t count);
