// An emulator of I/O boards on the cabinet's bus, answering over a pseudo-terminal, for tests and
// for running the program without a cabinet. It is written from the bus's wire format alone and
// shares no code with the platform library's packet layer, so that a mistake on one side shows
// against the other.
//
// Contract
// - Boards sit on one line in chain order. A reset (F0 D9) clears every address; each address
//   command (F1 a) is taken and answered by the first board without an address, and is not
//   answered once every board has one. A request to an address is answered by its board: status
//   1 and a report per command (10 to 15, 20 to 23, 26, 30, 32); a command it does not know makes
//   it answer status 2 alone; a request whose sum is wrong status 3 alone.
// - Coins are 14-bit counters per slot, reported in the coin words with status bits 0; command
//   30 takes its amount off (not below 0).
// - Faults are queued and each spoils the next reply the emulator would send.
// - Thread safe: the emulator answers on its own thread; tests change boards and read what it
//   saw from theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jvsboard {

struct BoardSetup {
    std::string ident = "VELOTREK;I/O BOARD EMULATOR;Ver1.00";
    uint8_t command_revision = 0x13;
    uint8_t jvs_revision = 0x30;
    uint8_t communication_version = 0x10;
    // Function records of 4 bytes, without the terminating 0 (added when answered).
    std::vector<uint8_t> functions = {0x01, 2, 13, 0, 0x02, 2, 0, 0, 0x12, 16, 0, 0};
    bool terminate_functions = true;
};

// A function list for BoardSetup: `players` players of `bits` switches each, two coin slots,
// `analog` analog channels of 10 bits and `rotary` rotary channels (each record left out at 0),
// and 16 general-purpose outputs.
std::vector<uint8_t> BoardFunctions(int players, int bits, int analog = 0, int rotary = 0);

enum class Fault {
    kNoReply,  // the reply is not sent
    kBadSum,   // the reply's sum is off by one
    kStatus2,  // status 2 alone
    kStatus3,  // status 3 alone
    kStatus4,  // status 4 alone
    kTorn,     // only the first half of the reply is sent
    kNoise,    // bytes other than the sync byte come before the reply
    kReset,    // the board's bus interface restarts: address lost, counters kept, no reply
    kPowerCut, // the board loses power: address lost, counters from 0, no reply
};

class Emulator {
public:
    explicit Emulator(int boards = 1);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Opens the pseudo-terminal and starts answering; false when it cannot be opened.
    bool Start();
    // The terminal the host opens.
    std::string Path() const;
    // Echoes every request before its reply, as a half-duplex adapter does.
    void SetEcho(bool echo);
    // Closes the line: the host's port fails, as when an adapter is pulled out.
    void Close();

    void SetBoard(int board, const BoardSetup& setup);
    // The system byte followed by the players' bytes.
    void SetSwitches(int board, const std::vector<uint8_t>& bytes);
    void AddCoins(int board, int slot, int count);
    int Coins(int board, int slot) const;
    void QueueFault(Fault fault);
    int PendingFaults() const;
    // 0 while the board has no address.
    int Address(int board) const;
    // A ticket dispenser on the board: while the drive (bit 0x40 of the first output byte) is
    // on, one ticket per `exchanges_per_ticket` switch reads shows as the first player's byte 1
    // bit 6 for that read; `stock` tickets are left (-1 without end; 0 runs it empty). 0
    // exchanges takes the dispenser away.
    void SetDispenser(int board, int exchanges_per_ticket, int stock = -1);
    // The dispenser's error input (first player's byte 0 bit 0) and reset input (bit 1).
    void SetDispenserError(int board, bool on);
    void SetDispenserReset(int board, bool on);
    // Tickets dispensed since the dispenser was set.
    int Dispensed(int board) const;
    // The last general-purpose output bytes the board was sent.
    std::vector<uint8_t> Outputs(int board) const;
    // The plain requests received (sync byte to sum), oldest first, and how many were answered.
    std::vector<std::vector<uint8_t>> Requests() const;
    int Answered() const;
    void ClearRequests();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace jvsboard
