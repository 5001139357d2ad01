/*
 * Answers a host's bus requests as a chain of boards would. The thread begun by Start reads bytes,
 * Take assembles them into an unescaped frame, Answer logs it, and Respond finds the addressed
 * board, carries out the commands and gathers their reports. A reply passes through SpoilOrKeep,
 * where a queued fault may change or drop it, and is put into wire form before it is sent. The
 * setters and counters called from other threads meet this one at the mutex in State.
 */
#include "jvs_board.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os.h"
#include "platform/serial.h"

namespace jvsboard {

namespace {

constexpr uint8_t kSyncByte = 0xE0;
constexpr uint8_t kEscapeByte = 0xD0;
constexpr int kSlots = 8;

// What one board keeps between requests. The host's commands, the caller and queued faults all
// change it, under the mutex in State.
struct Board {
    BoardSetup setup;
    // Index 0 is the system byte, so the first player's byte 0 is index 1 and byte 1 is index 2.
    std::vector<uint8_t> switches = std::vector<uint8_t>(5, 0);
    std::array<int, kSlots> coins{};
    std::vector<uint8_t> outputs;
    // 0 means no address: such a board answers no addressed request and is a candidate for the
    // next address command.
    int address = 0;
    // The dispenser.
    int exchanges_per_ticket = 0;
    // A negative stock never runs out, as it is neither equal to 0 nor counted down.
    int stock = -1;
    // Driven reads since the last ticket. The count is kept when the drive goes off, so a ticket
    // half counted resumes later.
    int exchanges = 0;
    int dispensed = 0;
    bool error = false;
    bool reset = false;
};

constexpr uint8_t kDriveBit = 0x40;
constexpr uint8_t kSensorBit = 0x40; // first player, byte 1
constexpr uint8_t kErrorBit = 0x01;  // first player, byte 0
constexpr uint8_t kResetBit = 0x02;

// The switch bytes one read reports: the set ones with the dispenser's inputs, one more
// exchange counted while the drive is on.
std::vector<uint8_t> ReadSwitches(Board& b) {
    // Works on a copy, so the dispenser's bits never stick in the bytes given to SetSwitches.
    std::vector<uint8_t> bytes = b.switches;
    // SetSwitches takes a list of any length, while the code below writes up to index 2 and
    // Respond reads index 0.
    if (bytes.size() < 3) {
        bytes.resize(3, 0);
    }
    if (b.exchanges_per_ticket <= 0) {
        return bytes;
    }
    // With a dispenser present these two bits are its own: values set for them through SetSwitches
    // are replaced.
    bytes[1] = static_cast<uint8_t>((bytes[1] & ~(kErrorBit | kResetBit)) | (b.error ? kErrorBit : 0) |
                                    (b.reset ? kResetBit : 0));
    bytes[2] = static_cast<uint8_t>(bytes[2] & ~kSensorBit);
    const bool drive = !b.outputs.empty() && (b.outputs[0] & kDriveBit) != 0;
    // The count moves last in the test, so reads with the drive off or the stock empty are not
    // counted. With 3 exchanges per ticket, two driven reads bring it to 1 and 2; the third
    // reaches 3, starts it again from 0 and shows the sensor bit.
    if (drive && b.stock != 0 && ++b.exchanges >= b.exchanges_per_ticket) {
        b.exchanges = 0;
        ++b.dispensed;
        if (b.stock > 0) {
            --b.stock;
        }
        bytes[2] = static_cast<uint8_t>(bytes[2] | kSensorBit);
    }
    return bytes;
}

// The wire form of a reply body (status and reports): sync, master address 0, length, body,
// sum, with every byte after the sync byte that is E0 or D0 sent as D0 and the byte less one.
std::vector<uint8_t> WireReply(const std::vector<uint8_t>& body, int sum_offset) {
    std::vector<uint8_t> plain;
    plain.push_back(0x00);
    // The length counts the body and the sum byte, not the address or itself: a body of 2 bytes
    // gives 3.
    plain.push_back(static_cast<uint8_t>(body.size() + 1));
    plain.insert(plain.end(), body.begin(), body.end());
    // The sum is taken before escaping. For the body 01 01 it is 00 + 03 + 01 + 01 = 05, and the
    // wire form is E0 00 03 01 01 05.
    unsigned sum = 0;
    for (uint8_t b : plain)
        sum += b;
    plain.push_back(static_cast<uint8_t>(sum + sum_offset));
    std::vector<uint8_t> wire{kSyncByte};
    for (uint8_t b : plain) {
        // E0 goes out as D0 DF and D0 as D0 CF, so an E0 on the wire can only be the start of a
        // packet.
        if (b == kSyncByte || b == kEscapeByte) {
            wire.push_back(kEscapeByte);
            wire.push_back(static_cast<uint8_t>(b - 1));
        } else {
            wire.push_back(b);
        }
    }
    return wire;
}

} // namespace

// Builds records of 4 bytes without the terminating 0. With 2 players, 13 bits and no other
// channels the result equals the default list in BoardSetup.
std::vector<uint8_t> BoardFunctions(int players, int bits, int analog, int rotary) {
    auto byte = [](int v) { return static_cast<uint8_t>(v); };
    std::vector<uint8_t> f = {0x01, byte(players), byte(bits), 0, 0x02, 2, 0, 0};
    if (analog != 0)
        f.insert(f.end(), {0x03, byte(analog), 10, 0});
    if (rotary != 0)
        f.insert(f.end(), {0x04, byte(rotary), 0, 0});
    f.insert(f.end(), {0x12, 16, 0, 0});
    return f;
}

struct Emulator::State {
    // Guards the boards, faults, requests, answered count and echo flag.
    mutable std::mutex mutex;
    std::vector<Board> boards;
    std::deque<Fault> faults;
    std::vector<std::vector<uint8_t>> requests;
    int answered = 0;
    bool echo = false;

    // Set before the thread starts and cleared after it is joined, which is why the thread uses it
    // without the mutex.
    plat::SerialPort* line = nullptr;
    std::string path;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Framing of the host's bytes.
    std::vector<uint8_t> frame; // unescaped, from the sync byte
    // The framing fields are touched by the emulator thread alone, so Take changes them without
    // the mutex.
    bool in_frame = false;
    bool escaped = false;
    std::vector<uint8_t> raw; // the request as it came, for the echo

    // The stop flag is looked at between reads, so Close waits for the read in progress to return.
    // A failed read ends the thread as well.
    void Run() {
        while (!stop.load()) {
            uint8_t buffer[256];
            size_t n = 0;
            if (plat::SerialRead(line, buffer, sizeof buffer, 5, &n) != plat::kErrorSuccess)
                return;
            for (size_t i = 0; i < n; ++i)
                Take(buffer[i]);
        }
    }

    void Take(uint8_t b) {
        // A sync byte starts a new frame even in the middle of another, so a request cut short is
        // dropped and the next one is still understood.
        if (b == kSyncByte) {
            frame.assign(1, kSyncByte);
            raw.assign(1, kSyncByte);
            in_frame = true;
            escaped = false;
            return;
        }
        if (!in_frame)
            return;
        raw.push_back(b);
        if (escaped) {
            frame.push_back(static_cast<uint8_t>(b + 1));
            escaped = false;
        } else if (b == kEscapeByte) {
            escaped = true;
            return;
        } else {
            frame.push_back(b);
        }
        // The length byte counts what follows it, sum included, so a whole frame is that plus 3. A
        // reset E0 FF 03 F0 D9 CB has length 3 and 6 bytes. The unescaped size is compared, so
        // escapes don't disturb the count.
        if (frame.size() >= 3 && frame.size() == static_cast<size_t>(frame[2]) + 3) {
            in_frame = false;
            Answer();
        }
    }

    void Send(const std::vector<uint8_t>& bytes) {
        size_t written = 0;
        plat::SerialWrite(line, bytes.data(), bytes.size(), 100, &written);
    }

    void Answer() {
        std::vector<uint8_t> reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Logged before anything is decided, so requests that get no answer are listed too.
            requests.push_back(frame);
            if (echo)
                Send(raw);
            const bool answers = Respond(&reply);
            if (!answers)
                return;
            // Counted before the reply is sent, so a host that has the reply finds the count and
            // the board's state already up to date.
            ++answered;
        }
        // Sent after the mutex is released, so other threads need not wait for this write.
        Send(reply);
    }

    // Builds the wire reply to `frame`; false when no board answers.
    bool Respond(std::vector<uint8_t>* wire) {
        const uint8_t node = frame[1];
        unsigned sum = 0;
        for (size_t i = 1; i + 1 < frame.size(); ++i)
            sum += frame[i];
        // The sum covers everything between the sync byte and the sum itself, modulo 256.
        const bool sum_ok = static_cast<uint8_t>(sum) == frame.back();
        const size_t end = frame.size() - 1; // the sum byte
        Board* board = nullptr;
        // FF addresses all boards. No board can claim a broken broadcast, so a wrong sum here gets
        // silence and not status 3.
        if (node == 0xFF) {
            if (!sum_ok)
                return false;
            if (frame.size() > 4 && frame[3] == 0xF0) {
                for (Board& b : boards)
                    b.address = 0;
                return false; // a reset is never answered
            }
            if (frame.size() > 5 && frame[3] == 0xF1) {
                for (Board& b : boards) {
                    if (b.address == 0) {
                        board = &b;
                        break;
                    }
                }
                if (!board)
                    return false;
                // The address is stored after the fault has had its say. When the reply is held
                // back the board stays without an address and is first in line for the next
                // address command.
                if (!SpoilOrKeep(board, wire, {0x01, 0x01}))
                    return false;
                board->address = frame[4];
                return true;
            }
            return false;
        }
        for (Board& b : boards) {
            if (b.address != 0 && b.address == node)
                board = &b;
        }
        if (!board)
            return false;
        // This reply uses up a queued fault like any other.
        if (!sum_ok)
            return SpoilOrKeep(board, wire, {0x03});
        // Status 1 followed by one report per command, in the order of the request. Each case sets
        // `size` to the command's length with its arguments, which moves `at` to the next command.
        std::vector<uint8_t> body{0x01};
        size_t at = 3;
        // Arguments that would run into the sum byte or past it read as 0.
        auto arg = [&](size_t k) -> int { return at + k < end ? frame[at + k] : 0; };
        while (at < end) {
            const uint8_t code = frame[at];
            size_t size = 1;
            switch (code) {
            case 0x10:
                body.push_back(0x01);
                body.insert(body.end(), board->setup.ident.begin(), board->setup.ident.end());
                body.push_back(0x00);
                break;
            case 0x11:
                body.insert(body.end(), {0x01, board->setup.command_revision});
                break;
            case 0x12:
                body.insert(body.end(), {0x01, board->setup.jvs_revision});
                break;
            case 0x13:
                body.insert(body.end(), {0x01, board->setup.communication_version});
                break;
            case 0x14:
                body.push_back(0x01);
                body.insert(body.end(), board->setup.functions.begin(), board->setup.functions.end());
                if (board->setup.terminate_functions)
                    body.push_back(0x00);
                break;
            case 0x15:
                // The host's identification: its text runs to a terminating 0.
                size = 1;
                // For 15 'A' 'B' 00 the loop stops at size 3 and the terminator makes it 4.
                // Without a terminator the size passes the end, which ends the walk.
                while (at + size < end && frame[at + size] != 0)
                    ++size;
                size += 1;
                body.push_back(0x01);
                break;
            case 0x20: {
                size = 3;
                const int players = arg(1);
                const int bytes = arg(2);
                // Each command 20 counts as one dispenser exchange, even when a request holds
                // several.
                const std::vector<uint8_t> switches = ReadSwitches(*board);
                body.push_back(0x01);
                body.push_back(switches[0]);
                // Bytes asked for beyond those set are sent as 0. For 2 players of 2 bytes the
                // report is 01, the system byte and 4 more.
                for (int i = 0; i < players * bytes; ++i) {
                    const size_t k = 1 + static_cast<size_t>(i);
                    body.push_back(k < switches.size() ? switches[k] : 0);
                }
                break;
            }
            case 0x21: {
                size = 2;
                body.push_back(0x01);
                for (int s = 0; s < arg(1); ++s) {
                    const int count = s < kSlots ? board->coins[static_cast<size_t>(s)] : 0;
                    // The high byte comes first and its top two bits, the status, stay 0: 300
                    // coins go out as 01 2C.
                    body.push_back(static_cast<uint8_t>((count >> 8) & 0x3F));
                    body.push_back(static_cast<uint8_t>(count));
                }
                break;
            }
            case 0x22:
            case 0x23:
                size = 2;
                body.push_back(0x01);
                // Two bytes per channel, all 0.
                body.insert(body.end(), static_cast<size_t>(2 * arg(1)), 0);
                break;
            case 0x26:
                size = 2;
                body.push_back(0x01);
                body.insert(body.end(), static_cast<size_t>(arg(1)), 0);
                break;
            case 0x30: {
                size = 4;
                const int slot = arg(1);
                const int amount = (arg(2) << 8) | arg(3);
                // Slots count from 1. Another slot number changes nothing but still gets report 1.
                if (slot >= 1 && slot <= kSlots) {
                    int& count = board->coins[static_cast<size_t>(slot - 1)];
                    count = count > amount ? count - amount : 0;
                }
                body.push_back(0x01);
                break;
            }
            case 0x32: {
                const int count = arg(1);
                size = 2 + static_cast<size_t>(count);
                // The new bytes replace the whole list. Bit 40 of the first one switches the
                // dispenser's drive for later reads, including those in the same request.
                board->outputs.clear();
                for (int i = 0; i < count; ++i)
                    board->outputs.push_back(static_cast<uint8_t>(arg(2 + static_cast<size_t>(i))));
                body.push_back(0x01);
                break;
            }
            default:
                // The length of an unknown command can't be told, so the walk ends here. The
                // reports so far are discarded, but the commands before it have already taken
                // effect.
                return SpoilOrKeep(board, wire, {0x02});
            }
            at += size;
        }
        return SpoilOrKeep(board, wire, body);
    }

    // The wire form of `body`, spoilt by the next queued fault; false when nothing is sent.
    bool SpoilOrKeep(Board* board, std::vector<uint8_t>* wire, const std::vector<uint8_t>& body) {
        if (faults.empty()) {
            *wire = WireReply(body, 0);
            return true;
        }
        const Fault fault = faults.front();
        faults.pop_front();
        switch (fault) {
        case Fault::kNoReply:
            return false;
        case Fault::kBadSum:
            *wire = WireReply(body, 1);
            return true;
        case Fault::kStatus2:
            *wire = WireReply({0x02}, 0);
            return true;
        case Fault::kStatus3:
            *wire = WireReply({0x03}, 0);
            return true;
        case Fault::kStatus4:
            *wire = WireReply({0x04}, 0);
            return true;
        case Fault::kTorn:
            *wire = WireReply(body, 0);
            // Half of the wire bytes, escapes included: a reply of 6 bytes is cut to 3.
            wire->resize(wire->size() / 2);
            return true;
        case Fault::kNoise:
            *wire = {0x55, 0x00, 0xD0, 0xFF};
            for (uint8_t b : WireReply(body, 0))
                wire->push_back(b);
            return true;
        case Fault::kReset:
            board->address = 0;
            return false;
        case Fault::kPowerCut:
            // Clearing the outputs also turns the dispenser's drive off. The switches, the stock
            // and the ticket count stay.
            board->address = 0;
            board->coins.fill(0);
            board->outputs.clear();
            return false;
        }
        return false;
    }
};

Emulator::Emulator(int boards) : m_state(new State) {
    m_state->boards.resize(static_cast<size_t>(boards > 0 ? boards : 0));
}

Emulator::~Emulator() {
    Close();
}

// Does nothing when the line is already open. After Close it opens a terminal again, with the
// boards as they were left.
bool Emulator::Start() {
    if (m_state->line)
        return true;
    if (plat::SerialOpenPseudoTerminal(&m_state->line, &m_state->path) != plat::kErrorSuccess)
        return false;
    m_state->stop = false;
    m_state->thread = std::thread([this] { m_state->Run(); });
    return true;
}

std::string Emulator::Path() const {
    return m_state->path;
}

void Emulator::SetEcho(bool echo) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->echo = echo;
}

void Emulator::Close() {
    // The thread must be joined before the line is closed, since it reads and writes the line
    // without a lock.
    m_state->stop = true;
    if (m_state->thread.joinable())
        m_state->thread.join();
    plat::SerialClose(m_state->line);
    m_state->line = nullptr;
}

// Replaces the identification, revisions and function list; address, coins, switches and dispenser
// stay. As in the other methods that take a board, an index out of range throws std::out_of_range.
void Emulator::SetBoard(int board, const BoardSetup& setup) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->boards.at(static_cast<size_t>(board)).setup = setup;
}

void Emulator::SetSwitches(int board, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->boards.at(static_cast<size_t>(board)).switches = bytes;
}

void Emulator::AddCoins(int board, int slot, int count) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    int& coins = m_state->boards.at(static_cast<size_t>(board)).coins.at(static_cast<size_t>(slot - 1));
    // Keeps the counter to 14 bits, so it wraps: 16380 + 10 gives 6.
    coins = (coins + count) & 0x3FFF;
}

int Emulator::Coins(int board, int slot) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->boards.at(static_cast<size_t>(board)).coins.at(static_cast<size_t>(slot - 1));
}

void Emulator::QueueFault(Fault fault) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.push_back(fault);
}

int Emulator::PendingFaults() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->faults.size());
}

int Emulator::Address(int board) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->boards.at(static_cast<size_t>(board)).address;
}

// Starts the exchange and ticket counts again but leaves the error and reset inputs as they were.
void Emulator::SetDispenser(int board, int exchanges_per_ticket, int stock) {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    Board& b = m_state->boards.at(static_cast<size_t>(board));
    b.exchanges_per_ticket = exchanges_per_ticket;
    b.stock = stock;
    b.exchanges = 0;
    b.dispensed = 0;
}

void Emulator::SetDispenserError(int board, bool on) {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    m_state->boards.at(static_cast<size_t>(board)).error = on;
}

void Emulator::SetDispenserReset(int board, bool on) {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    m_state->boards.at(static_cast<size_t>(board)).reset = on;
}

int Emulator::Dispensed(int board) const {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    return m_state->boards.at(static_cast<size_t>(board)).dispensed;
}

std::vector<uint8_t> Emulator::Outputs(int board) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->boards.at(static_cast<size_t>(board)).outputs;
}

// Returns a copy made under the mutex, so the caller can walk it while the thread adds more.
std::vector<std::vector<uint8_t>> Emulator::Requests() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

int Emulator::Answered() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->answered;
}

// Clears the log and the count under one lock so that they keep matching. Queued faults stay.
void Emulator::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->requests.clear();
    m_state->answered = 0;
}

} // namespace jvsboard
