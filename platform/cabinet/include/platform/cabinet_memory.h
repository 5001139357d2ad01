// platform/cabinet memories: the cabinet's three non-volatile memories as devices.
//
// Contract
// - The cabinet has three memories, each a device with one interface of its own class
//   (CabinetMemoryClass) and one path (CabinetMemoryPath); CabinetEnumDeviceInterface answers
//   that path at index 0 of the class and kErrorNoMoreItems at index 1, or at index 0 while
//   the memory is absent (CabinetSetMemoryDevice with null). Devices added to a memory class
//   with CabinetAddDevice are enumerated after the memory.
//     memory   size           bytes per unit (sector)
//     EEPROM   8,192 bytes    1
//     SRAM     524,288 bytes  4
//     DS       64 bytes       32
// - Unless a test puts another model behind a memory's path, the file backend answers it: the
//   memory is the file "eeprom.bin", "sram.bin" or "ds.bin" in the state directory (the
//   EEPROM's configuration space "eeprom-config.bin" beside it, 1,024 bytes), made zero-filled
//   with mode 0600 at the first request that finds it missing (a shorter file is extended with
//   zeros). The state directory is looked up at each request. When the file cannot be made or
//   opened the request finishes with kErrorNotReady.
// - Every memory answers the geometry request (kCabinetDiskGetGeometry, no input, an output of
//   at least 24 bytes) with a CabinetDiskGeometry whose cylinders × tracks per cylinder ×
//   sectors per track × bytes per sector is the size and whose bytes per sector is the unit;
//   24 bytes transferred. A smaller output finishes with kErrorInsufficientBuffer.
// - The EEPROM and the SRAM take reads and writes (CabinetRead, CabinetWrite) at 64-bit byte
//   offsets. A transfer finishes with all its bytes transferred, or with an error and nothing
//   transferred or changed:
//     offset not a multiple of the unit            kErrorOffsetAlignmentViolation
//     size not a multiple of the unit              kErrorInvalidAccess
//     offset at or beyond the size                 kErrorInvalidParameter
//     offset + size beyond the size (in 64 bits)   kErrorInvalidBlockLength
//     the storage fails                            kErrorIoDevice (a write may then have
//                                                  landed in part, whole units only)
//   A size of 0 at a valid offset finishes at once with 0 bytes. (The checks run in this order.)
//   Reads and writes of the DS finish with kErrorInvalidFunction: its bytes are reached through
//   its commands.
// - DS commands (controls on the DS):
//     kCabinetDsSetup          no input, no output; 0 transferred
//     kCabinetDsReadUnit       input: 4-byte unit index; output: at least one unit; the unit's
//                              32 bytes, 32 transferred
//     kCabinetDsWriteUnit,     input: a 1,032-byte CabinetDsWriteBlock (length 1,032, the
//     kCabinetDsWriteUnit2     unit index, the unit's bytes first in `data`, the rest ignored);
//                              writes the unit; 0 transferred
//     kCabinetDsControl,       no input, no output; 0 transferred (the file backend changes
//     kCabinetDsReset          nothing)
//   A unit index at or beyond the unit count, an input of the wrong size, a block length other
//   than 1,032, an output too small for a unit, or input or output given to a command that takes
//   none finishes with kErrorInvalidParameter.
// - EEPROM configuration space (controls on the EEPROM): kCabinetEepromConfigRead (no input, an
//   output of at least 1,024 bytes; 1,024 transferred) and kCabinetEepromConfigWrite (a 1,024-byte
//   input, no output; 0 transferred). Other sizes finish with kErrorInvalidParameter.
// - A control code a memory does not know is refused at issue with kErrorInvalidFunction. Every
//   other error of a memory request is the finished request's result (the issuing call answers
//   kErrorSuccess), except what cabinet.h refuses for every device and what a test model is told
//   to refuse.
// - Durability (file backend): a write (plain, DS unit or configuration) finishes only after its
//   bytes are synced to the storage device. Requests on one memory run one at a time in the
//   order they were issued, each finishing before the next starts, so writes land in issue
//   order; a cut during a write leaves each unit wholly old or wholly new (units are aligned and
//   never cross a storage sector). Requests finish before the issuing call returns.
// - The test backend (CabinetTestMemory) keeps a memory in RAM with the same answers, and adds
//   what tests need: counts, power cuts, faults, pending requests and any geometry answer.
// - Everything here is thread safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/cabinet.h"

namespace plat {

// Error numbers the memories answer besides those of platform/os.
constexpr long kErrorInvalidAccess = 12;
constexpr long kErrorNotReady = 21;
constexpr long kErrorOffsetAlignmentViolation = 327;
constexpr long kErrorInvalidBlockLength = 1106;
constexpr long kErrorIoDevice = 1117;

enum class CabinetMemoryKind { kEeprom, kSram, kDs };

inline constexpr CabinetClassId kCabinetEepromClass = {
    0xB7970F0Cu, 0x31C4, 0x45FF, {0x96, 0x18, 0x0A, 0x24, 0x00, 0x94, 0xB2, 0x71}};
inline constexpr CabinetClassId kCabinetSramClass = {
    0x741B5FCAu, 0x4635, 0x4443, {0xA7, 0xA0, 0x57, 0xCA, 0x7B, 0x50, 0x6A, 0x49}};
inline constexpr CabinetClassId kCabinetDsClass = {
    0x279A9F67u, 0x348F, 0x41C9, {0xA4, 0xC4, 0xDF, 0xDB, 0x8A, 0xE8, 0xE5, 0xE0}};

inline constexpr uint64_t kCabinetEepromSize = 8192;
inline constexpr uint32_t kCabinetEepromUnit = 1;
inline constexpr uint64_t kCabinetSramSize = 524288;
inline constexpr uint32_t kCabinetSramUnit = 4;
inline constexpr uint64_t kCabinetDsSize = 64;
inline constexpr uint32_t kCabinetDsUnit = 32;
inline constexpr uint32_t kCabinetEepromConfigSize = 1024;

// Control codes.
inline constexpr uint32_t kCabinetDiskGetGeometry = 0x00070000u;
inline constexpr uint32_t kCabinetDsSetup = 0x80006004u;
inline constexpr uint32_t kCabinetDsReadUnit = 0x80006010u;
inline constexpr uint32_t kCabinetDsWriteUnit = 0x8000A00Cu;
inline constexpr uint32_t kCabinetDsWriteUnit2 = 0x8000E014u;
inline constexpr uint32_t kCabinetDsControl = 0x8000A018u;
inline constexpr uint32_t kCabinetDsReset = 0x8000E008u;
inline constexpr uint32_t kCabinetEepromConfigRead = 0x80006004u;
inline constexpr uint32_t kCabinetEepromConfigWrite = 0x8000A008u;

// The geometry answer (24 bytes, little-endian).
struct CabinetDiskGeometry {
    int64_t cylinders;
    uint32_t media_type;  // 12: fixed media
    uint32_t tracks_per_cylinder;
    uint32_t sectors_per_track;
    uint32_t bytes_per_sector;
};
static_assert(sizeof(CabinetDiskGeometry) == 24, "the geometry answer is 24 bytes");
inline constexpr uint32_t kCabinetFixedMedia = 12;

// The input of the DS write commands (1,032 bytes).
struct CabinetDsWriteBlock {
    uint32_t length;  // 1,032
    uint32_t unit;    // unit index: offset / unit size
    uint8_t data[1024];
};
static_assert(sizeof(CabinetDsWriteBlock) == 1032, "the DS write block is 1,032 bytes");

const CabinetClassId& CabinetMemoryClass(CabinetMemoryKind memory);
// The memory's interface path (terminated, static).
const char16_t* CabinetMemoryPath(CabinetMemoryKind memory);
uint64_t CabinetMemorySize(CabinetMemoryKind memory);
uint32_t CabinetMemoryUnit(CabinetMemoryKind memory);
// The geometry a memory answers: cylinders = size / unit, one track of one sector each.
CabinetDiskGeometry CabinetMemoryGeometry(CabinetMemoryKind memory);

// ---- backends -----------------------------------------------------------------------------

// Puts `model` behind the memory's path; null makes the memory absent (enumeration answers
// kErrorNoMoreItems, opens kErrorFileNotFound). Handles open before keep their model.
void CabinetSetMemoryDevice(CabinetMemoryKind memory, std::shared_ptr<CabinetDeviceModel> model);
// Puts the file backend behind all three memories again (CabinetResetForTests does so too).
void CabinetUseFileMemories();
// A file-backend model of the memory (what CabinetUseFileMemories installs).
std::shared_ptr<CabinetDeviceModel> CabinetMakeFileMemory(CabinetMemoryKind memory);

// A test memory in RAM, zero-filled, answering as the file backend does (its geometry too,
// until SetGeometry). Requests finish before the issuing call returns, except held ones.
class CabinetTestMemory : public CabinetDeviceModel {
public:
    // `landed_units` of CutPowerAt: the whole write lands.
    static constexpr uint32_t kWholeWrite = 0xFFFFFFFFu;

    // What a fault does to a request it applies to.
    enum class FaultAction {
        kRefuse,   // the issuing call answers `error`; nothing happens
        kFail,     // the request finishes with `error`; nothing is transferred or changed
        kShort,    // the request finishes with success and `transferred` (fewer than asked):
                   // a read fills, a write lands, only the first `transferred` bytes rounded
                   // down to whole units
        kPending,  // the request is held until cancelled (then kErrorOperationAborted)
    };
    struct Fault {
        FaultAction action = FaultAction::kFail;
        // Which requests it matches: a kind (any when empty) and, for controls, a code (any
        // when empty).
        std::optional<CabinetRequestKind> kind;
        std::optional<uint32_t> code;
        int skip = 0;   // matching requests that pass untouched before it applies
        int times = 1;  // requests it applies to then; -1 for every one
        long error = kErrorIoDevice;
        uint32_t transferred = 0;
    };
    // The memory's bytes and configuration space, as a whole.
    struct Contents {
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> config;  // 1,024 bytes (used by the EEPROM only)
    };

    explicit CabinetTestMemory(CabinetMemoryKind memory);
    ~CabinetTestMemory() override;

    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override;
    void Cancel(CabinetRequest* request) override;

    CabinetMemoryKind kind() const;

    // Direct access to the bytes, bypassing requests, counts and faults. Out-of-range parts
    // are ignored (Peek fills them with zeros).
    void Peek(uint64_t offset, void* buffer, size_t size) const;
    void Poke(uint64_t offset, const void* data, size_t size);
    Contents GetContents() const;
    // Sizes that differ from the memory's are cut or zero-extended.
    void SetContents(const Contents& contents);

    // Counts since construction or ResetCounts: requests started (also failed and refused
    // ones), reads, writes that reached the memory (plain writes, DS unit writes and
    // configuration writes; each counts once, also when torn or lost by a power cut, not when
    // failed by a fault or refused for its parameters), and controls of one code.
    int requests() const;
    int reads() const;
    int writes() const;
    int controls(uint32_t code) const;
    void ResetCounts();

    // Loses power at the write whose count (writes()) becomes `write`: of that write only
    // `landed_units` units land (its first ones; 0: none, kWholeWrite: all), it finishes with
    // kErrorNotReady, and so does every later request, changing nothing, until StartAfresh.
    // A `write` not above writes() never comes; a later call replaces the plan.
    void CutPowerAt(int write, uint32_t landed_units = kWholeWrite);
    // Loses power now.
    void CutPower();
    bool power_lost() const;

    void AddFault(const Fault& fault);
    void ClearFaults();
    // Requests held by kPending faults and not yet cancelled.
    int pending() const;

    // Answers `geometry` to the geometry request from now on (the bytes keep their size and
    // unit); ClearGeometry returns to the memory's own.
    void SetGeometry(const CabinetDiskGeometry& geometry);
    void ClearGeometry();

    // Starting afresh over the same memory: power back on, no power cut planned, faults
    // cleared. The contents and counts stay.
    void StartAfresh();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The three test memories, installed behind the memories' paths.
struct CabinetTestMemories {
    std::shared_ptr<CabinetTestMemory> eeprom;
    std::shared_ptr<CabinetTestMemory> sram;
    std::shared_ptr<CabinetTestMemory> ds;
    CabinetTestMemory& operator[](CabinetMemoryKind memory) const;
};
CabinetTestMemories CabinetInstallTestMemories();

}  // namespace plat
