// platform/cabinet I/O board bus: the bus driver's device over a serial port.
//
// Contract
// - The device has one interface of class kCabinetJvsClass. It is present when
//   VELOTREK_JVS_PORT names a terminal (a USB-RS485 adapter, or a test's pseudo-terminal) at
//   the cabinet's first use or CabinetResetForTests; tests add one with CabinetAddJvsDevice.
// - kCabinetJvsOpenQuery (no input, output of at least 2 bytes) opens the port at 115,200 baud
//   8N1 with low latency requested, and answers two zero bytes, at once. A port that cannot be
//   opened finishes it with the port's error. A port that failed is opened again by the next
//   open query.
// - kCabinetJvsExchange (input: the escaped request; output: up to 255 reply bytes) runs on
//   the device's own thread, one exchange at a time: it drops unread input, writes the request,
//   drains, then collects one reply. Bytes before the sync byte 0xE0 are skipped; node, length
//   N and N more bytes follow, counted after unescaping, and the reply's raw (still escaped)
//   bytes from the sync byte on are the output. It finishes:
//     kErrorSuccess          with the reply
//     kErrorNoDataDetected   when no reply has begun 10 ms after the drain (`reply_wait_ms`)
//     kErrorCrc              when a begun reply pauses for 3 ms (`gap_ms`), or passes 255 raw bytes or
//                            the output's size
//     kErrorIoDevice         when the port fails
//     kErrorOperationAborted when cancelled (at once)
//   With `echo` set, an echo of the request is read and dropped before the reply.
// - kCabinetJvsSense (no input, output of at least 1 byte) answers the bus sense at once: in
//   the count mode 1 for no boards, else 3 until `boards` address commands (F1) have been
//   answered since the last reset command (F0), then 2; in a line mode 3 while the line is
//   asserted and 2 while released (a port without the line answers kErrorIoDevice).
// - Other control codes are refused with kErrorInvalidFunction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cabinet.h"
#include "platform/cabinet_memory.h" // kErrorIoDevice

namespace plat {

constexpr CabinetClassId kCabinetJvsClass{0xDB6BBB45, 0xCC96, 0x4288, {0xAA, 0x00, 0x6C, 0x00, 0xD7, 0x67, 0xBD, 0xBF}};

constexpr uint32_t kCabinetJvsOpenQuery = 0x80006004u;
constexpr uint32_t kCabinetJvsExchange = 0x8000E008u;
constexpr uint32_t kCabinetJvsSense = 0x8000600Cu;

constexpr long kErrorCrc = 23;
constexpr long kErrorNoDataDetected = 1104;

enum class CabinetJvsSense { kCount, kCts, kDsr, kDcd, kRi };

struct CabinetJvsOptions {
    std::string port;   // the terminal's path
    bool echo = false;  // the adapter echoes what it sends
    CabinetJvsSense sense = CabinetJvsSense::kCount;
    int boards = 1;     // the count mode's number of boards
    uint32_t reply_wait_ms = 10; // from the drain to the reply's first byte
    uint32_t gap_ms = 3;         // the longest pause inside a reply
};

// The options VELOTREK_JVS_PORT, VELOTREK_JVS_ECHO ("1"), VELOTREK_JVS_SENSE ("count", "cts",
// "dsr", "dcd", "ri") and VELOTREK_JVS_NODES (0 to 31) give; an empty port when unset.
CabinetJvsOptions CabinetJvsOptionsFromEnvironment();

// Frames one reply from the bytes a port delivers, in pieces of any size: bytes before the
// sync byte are skipped; then node, length N and N more bytes are counted after unescaping. The
// raw bytes from the sync byte on are kept, at most `limit` of them (more make the reply too
// long). Bytes after a whole reply are ignored.
class CabinetJvsReplyFramer {
public:
    enum class State { kWaiting, kBegun, kWhole, kTooLong };
    explicit CabinetJvsReplyFramer(size_t limit);
    State Take(const uint8_t* bytes, size_t count);
    State state() const { return m_state; }
    const std::vector<uint8_t>& raw() const { return m_raw; }

private:
    size_t m_limit;
    State m_state = State::kWaiting;
    std::vector<uint8_t> m_raw;
    bool m_mark = false;
    int m_unescaped = 0; // after the sync byte
    int m_expected = -1; // node, length byte and N
};

// Adds the bus device at `path`; false when a device has that path already.
bool CabinetAddJvsDevice(const char16_t* path, const CabinetJvsOptions& options);

} // namespace plat
