/*
 * Supplies default contents and storage positions for a fixed set of system data records, together
 * with display timings, resolutions and a version formatter. One table indexed by record id gives
 * the two copies of a record and the size its default filler clears, so the lookup and the fillers
 * agree on sizes. A filler works on the caller's buffer: it checks for null, zeroes the record,
 * marks the CRC field and then stores the defaults that are not zero. No device is read or written
 * here, and apart from the report level the data is constant.
 */
#include "kclib/kc_sysdata.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "kclib/kc_status.h"
#include "platform/os.h"

int32_t kcSysDataReportLevel = 0;

namespace {

constexpr const char* kBanner = "kcSysData Build:Feb  4 2015 02:07:41 ($Rev: 3723 $)\n";

// Builds both copies of one record. They share device, size and the trailing values and differ
// just in their offset, so a size can't be changed for one copy alone.
constexpr KcBackupRecord Record(uint32_t device, uint32_t first, uint32_t second, uint32_t size) {
    return KcBackupRecord{{device, first, size, 1, 0, 0}, {device, second, size, 1, 0, 0}};
}

// The position in this table is the record id, so its order must match the id constants and
// kFillers. EEPROM copies lie 0x800 apart and SRAM copies 0x2000 apart. Some EEPROM records touch:
// 0x220 plus 64 bytes ends at 0x260, where the next begins, so growing one means moving those
// behind it.
const KcBackupRecord kRecords[KC_SYSDATA_RECORD_COUNT] = {
    Record(KC_BACKUP_DEVICE_DS_READ_ONLY, 0x00, 0x20, KC_SYSDATA_STATIC_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x040, 0x840, KC_SYSDATA_CREDIT_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x090, 0x890, KC_SYSDATA_NETWORK_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x140, 0x940, KC_SYSDATA_NETWORK_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x1F0, 0x9F0, KC_SYSDATA_APP_HISTORY_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x220, 0xA20, 64),
    Record(KC_BACKUP_DEVICE_SRAM0, 0x0000, 0x2000, KC_SYSDATA_SRAM_RECORD_SIZE),
    Record(KC_BACKUP_DEVICE_SRAM0, 0x0200, 0x2200, KC_SYSDATA_SRAM_RECORD_SIZE),
    Record(KC_BACKUP_DEVICE_SRAM0, 0x0400, 0x2400, KC_SYSDATA_SRAM_RECORD_SIZE),
    Record(KC_BACKUP_DEVICE_SRAM0, 0x0600, 0x2600, KC_SYSDATA_SRAM_RECORD_SIZE),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x260, 0xA60, 96),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x2C0, 0xAC0, 48),
    Record(KC_BACKUP_DEVICE_EEPROM0, 0x2F0, 0xAF0, 16),
};

// Writes the value lowest byte first whatever the host's byte order. Going through memcpy means
// that record + offset need not be aligned.
void Put32(uint8_t* record, uint32_t offset, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    std::memcpy(record + offset, bytes, 4);
}

// Zeroes record `id` and puts the default marker into its CRC field.
uint8_t* Clear(void* record, uint32_t id) {
    auto* bytes = static_cast<uint8_t*>(record);
    // The length comes from the table, so the buffer must hold the full record size and id must be
    // below KC_SYSDATA_RECORD_COUNT.
    std::memset(bytes, 0, kRecords[id].first.size);
    // The first four bytes are the CRC field. This must follow the memset, which would wipe the
    // marker. It is a fixed marker, not a checksum of the contents.
    Put32(bytes, 0, KC_BACKUP_DEFAULT_CRC);
    return bytes;
}

// An IPv4 address with its first octet in the lowest byte.
constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Address(10, 0, 0, 1) gives 0x0100000A, which Put32 stores as the bytes 0A 00 00 01, so the
    // octets stand in the record in their written order.
    return a | b << 8 | c << 16 | d << 24;
}

KcSysDataDotClockTiming Mode(uint16_t ha, uint16_t hf, uint16_t hs, uint16_t ht, uint16_t hp, uint16_t va,
                             uint16_t vf, uint16_t vs, uint16_t vt, uint16_t vp, uint32_t clock, uint32_t mhz,
                             const char* name) {
    KcSysDataDotClockTiming mode{};
    mode.h_active = ha, mode.h_front_porch = hf, mode.h_sync = hs, mode.h_total = ht, mode.h_polarity = hp;
    mode.v_active = va, mode.v_front_porch = vf, mode.v_sync = vs, mode.v_total = vt, mode.v_polarity = vp;
    mode.pixel_clock_10khz = clock;
    // The nominal rate is 60 for each mode, while refresh_mhz carries the exact one. For VGA,
    // 25.18 MHz / (800 * 525) gives 59.952 Hz, stored as 59952.
    mode.refresh_hz = 60;
    mode.refresh_mhz = mhz;
    // The struct was zeroed above and the last byte is never copied to, so a name that is too long
    // is cut but still terminated.
    std::strncpy(mode.name, name, sizeof mode.name - 1);
    return mode;
}

// Totals include blanking: VGA has 640 + 16 + 96 = 752, which leaves 48 of its 800 for the back
// porch. Each active size occurs once; a second row of the same size would never be found by the
// lookup.
const KcSysDataDotClockTiming kModes[] = {
    Mode(640, 16, 96, 800, 1, 480, 10, 2, 525, 1, 2518, 59952, "VGA"),
    Mode(1024, 40, 104, 1312, 1, 600, 3, 10, 624, 1, 4920, 60096, "WSVGA"),
    Mode(1024, 24, 136, 1344, 0, 768, 3, 6, 806, 0, 6494, 59948, "XGA"),
    Mode(1280, 110, 40, 1650, 0, 720, 5, 5, 750, 0, 7425, 60000, "720P"),
    Mode(1280, 48, 112, 1688, 0, 1024, 1, 3, 1066, 0, 10800, 60020, "SXGA"),
    Mode(1360, 72, 136, 1776, 1, 768, 3, 5, 798, 1, 8443, 59573, "WXGA"),
    Mode(1920, 88, 44, 2200, 0, 1080, 4, 5, 1125, 0, 14850, 60000, "1080P"),
    Mode(1440, 48, 32, 1600, 0, 900, 3, 6, 926, 1, 8875, 59901, "WXGAPlus"),
    Mode(1680, 48, 32, 1840, 0, 1050, 3, 6, 1080, 1, 11900, 59883, "WSXGAPlus"),
    Mode(1600, 48, 32, 1760, 0, 1200, 3, 4, 1235, 1, 13025, 59924, "UXGA"),
    Mode(1920, 48, 32, 2080, 0, 1200, 3, 6, 1235, 1, 15400, 59950, "WUXGA"),
    Mode(1280, 64, 128, 1664, 0, 768, 3, 7, 798, 0, 7970, 60021, "WXGA1280"),
    Mode(800, 40, 128, 1056, 0, 600, 1, 4, 628, 0, 4005, 60392, "SVGA"),
    Mode(800, 24, 72, 992, 0, 480, 3, 7, 500, 0, 2955, 59577, "WVGA"),
};

// Entries 0 and 1 are both 640x480, so an index can't be recovered from a size alone. Each size
// listed here also has a row in kModes.
const uint32_t kResolutions[8][2] = {{640, 480},  {640, 480},   {1024, 600},  {1024, 768},
                                     {1280, 720}, {1280, 1024}, {1360, 768}, {1920, 1080}};

} // namespace

// The result points into the constant table, so the caller must not free it. An id past the end
// gives null.
const KcBackupRecord* kcSysDataGetBackupRecord(uint32_t record_id) {
    kcDebugBanner(kBanner);
    return record_id < KC_SYSDATA_RECORD_COUNT ? &kRecords[record_id] : nullptr;
}

int32_t kcSysDataSetDefaultStatic(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_RECORD_STATIC);
    // The literal offers 17 bytes with its terminator, so the serial size must not exceed that or
    // the copy would read past it.
    std::memcpy(bytes + KC_SYSDATA_STATIC_SERIAL, "INVALID_SERIALNO", KC_SYSDATA_SERIAL_SIZE);
    return 0;
}

int32_t kcSysDataSetDefaultCredit(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_RECORD_CREDIT);
    // Shared credit, per-player service credit, no free play, chute multipliers 1, no bonus,
    // 1 coin per credit, every play cost 1 credit.
    static const uint8_t kConfig[15] = {0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01,
                                        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    std::memcpy(bytes + KC_SYSDATA_CREDIT_CONFIG, kConfig, sizeof kConfig);
    return 0;
}

int32_t kcSysDataSetDefaultNetwork(void* record, uint32_t role) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // The first network id serves both roles because the two network records have the same size.
    // If their sizes ever differ, the id must follow the role.
    uint8_t* bytes = Clear(record, KC_SYSDATA_RECORD_NETWORK_ETH0);
    uint8_t* block = bytes + KC_SYSDATA_NETWORK_BLOCK;
    Put32(block, 0, 1); // address from DHCP
    Put32(block, 4, role == 0 ? Address(10, 0, 0, 1) : role == 1 ? Address(10, 0, 0, 2) : 0);
    Put32(block, 8, Address(255, 255, 255, 0));
    return 0;
}

// Fixes the role so that the function has the one-argument form that the filler table needs.
int32_t kcSysDataSetDefaultNetworkEth0(void* record) {
    return kcSysDataSetDefaultNetwork(record, 0);
}

int32_t kcSysDataSetDefaultNetworkEth1(void* record) {
    return kcSysDataSetDefaultNetwork(record, 1);
}

int32_t kcSysDataSetDefaultAppHistory(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_RECORD_APP_HISTORY);
    // Four characters without a terminator, so a reader must compare by length.
    std::memcpy(bytes + KC_SYSDATA_APP_ID, "____", 4);
    bytes[KC_SYSDATA_APP_VALUE] = 0;
    return 0;
}

int32_t kcSysDataSetDefaultBackup(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    Clear(record, KC_SYSDATA_BACKUP);
    return 0;
}

int32_t kcSysDataSetDefaultHm(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_BACKUP_HM);
    Put32(bytes, 8, 0);
    Put32(bytes, 12, 0);
    return 0;
}

int32_t kcSysDataSetDefaultRtc(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_BACKUP_RTC);
    // Negative values are stored in two's complement: -540 becomes 0xFFFFFDE4, in bytes E4 FD FF
    // FF. A reader has to convert back to signed.
    Put32(bytes, KC_SYSDATA_RTC_BIAS, uint32_t(-540));
    Put32(bytes, KC_SYSDATA_RTC_SERVER_BIAS, uint32_t(-540));
    return 0;
}

int32_t kcSysDataSetDefaultHistory(void* record) {
    kcDebugBanner(kBanner);
    if (!record)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    uint8_t* bytes = Clear(record, KC_SYSDATA_BACKUP_HISTORY);
    // Clear leaves the entries zero, and each slot then gets the four-character placeholder at
    // offset 8 of its entry.
    for (uint32_t slot = 0; slot < KC_SYSDATA_HISTORY_SLOTS; ++slot)
        std::memcpy(bytes + KC_SYSDATA_HISTORY_ENTRIES + slot * KC_SYSDATA_HISTORY_ENTRY_SIZE + 8, "____", 4);
    return 0;
}

// Generates a filler for a record whose default is zero throughout, apart from the CRC marker that
// Clear sets.
#define KC_SYSDATA_ZERO_FILLER(name, id)                                                                     \
    int32_t name(void* record) {                                                                             \
        kcDebugBanner(kBanner);                                                                              \
        if (!record)                                                                                         \
            return KC_LIB_STATUS_ERR_INVALID_PARAM;                                                          \
        Clear(record, id);                                                                                   \
        return 0;                                                                                            \
    }
KC_SYSDATA_ZERO_FILLER(kcSysDataSetDefaultRecord5, KC_SYSDATA_RECORD_RESERVED5)
KC_SYSDATA_ZERO_FILLER(kcSysDataSetDefaultRecord10, KC_SYSDATA_RECORD_RESERVED10)
KC_SYSDATA_ZERO_FILLER(kcSysDataSetDefaultRecord11, KC_SYSDATA_RECORD_RESERVED11)
KC_SYSDATA_ZERO_FILLER(kcSysDataSetDefaultRecord12, KC_SYSDATA_RECORD_RESERVED12)
#undef KC_SYSDATA_ZERO_FILLER

KcSysDataFiller kcSysDataGetDefaultFiller(uint32_t record_id) {
    // Same order as kRecords. Two swapped entries would clear a buffer with the size of another
    // record.
    static const KcSysDataFiller kFillers[KC_SYSDATA_RECORD_COUNT] = {
        kcSysDataSetDefaultStatic,     kcSysDataSetDefaultCredit,   kcSysDataSetDefaultNetworkEth0,
        kcSysDataSetDefaultNetworkEth1, kcSysDataSetDefaultAppHistory, kcSysDataSetDefaultRecord5,
        kcSysDataSetDefaultBackup,     kcSysDataSetDefaultHm,       kcSysDataSetDefaultRtc,
        kcSysDataSetDefaultHistory,    kcSysDataSetDefaultRecord10, kcSysDataSetDefaultRecord11,
        kcSysDataSetDefaultRecord12,
    };
    // Callers must test for null before calling the result.
    return record_id < KC_SYSDATA_RECORD_COUNT ? kFillers[record_id] : nullptr;
}

// Looks for an exact match of the active size. 1280x768 passes the 1280x720 and 1280x1024 rows and
// stops at WXGA1280. Without a match the output stays untouched and the status differs from that
// of a null argument.
int32_t kcSysDataGetDotClockTiming(uint32_t width, uint32_t height, KcSysDataDotClockTiming* timing) {
    kcDebugBanner(kBanner);
    if (!timing) {
        KC_REPORT(kcSysDataReportLevel, "kcSysDataGetDotClockTiming arg No.3 is NULL.\n");
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    for (const KcSysDataDotClockTiming& mode : kModes) {
        if (mode.h_active == width && mode.v_active == height) {
            *timing = mode;
            return 0;
        }
    }
    return KC_LIB_STATUS_NG;
}

int32_t kcSysDataGetResolution(int32_t index, uint32_t* width, uint32_t* height) {
    kcDebugBanner(kBanner);
    // The limit of 7 belongs to the eight rows of kResolutions and must change with them. The
    // outputs are not touched on failure.
    if (!width || !height || index < 0 || index > 7)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    *width = kResolutions[index][0];
    *height = kResolutions[index][1];
    return 0;
}

int32_t kcSysDataFormatVersion(uint32_t version, char* text) {
    kcDebugBanner(kBanner);
    if (!text)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    // The major part takes the upper 16 bits and the others 8 bits each: 0x00010203 becomes
    // 0001.02.03. The widths are minimums, so 0xFFFFFFFF gives 65535.255.255, 13 characters and a
    // terminator. The buffer must hold KC_SYSDATA_VERSION_TEXT_SIZE bytes.
    if (plat::SnPrintf(text, KC_SYSDATA_VERSION_TEXT_SIZE, "%04u.%02u.%02u", unsigned(version >> 16),
                       unsigned((version >> 8) & 0xFF), unsigned(version & 0xFF)) < 0) {
        text[0] = '\0';
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    }
    return 0;
}
