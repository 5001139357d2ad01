// An emulator of the cabinet's LED board for tests: it reads what the host sends on a
// pseudo-terminal and decodes frames from the wire format alone (it shares no code with the
// game's link), checking every frame's sum.
//
// Contract
// - A frame starts at the sync byte 0xE0; 0xD0 x stands for the value x + 1; the first value is
//   the count N of values, then N - 1 more values, then the checksum ~(S + (S >> 8)) & 0xFF of
//   the plain sum S of the N values. A sync byte inside a frame starts a new one (the broken
//   frame is counted in broken()).
// - Not thread safe; one test drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
struct SerialPort;
}

namespace ledboard {

struct Frame {
    std::vector<uint8_t> values; // N, command, arguments
    bool sum_ok = false;
};

class Decoder {
public:
    void Feed(const uint8_t* bytes, size_t size);
    std::vector<Frame> Take();
    int broken() const { return broken_; }
    // Every wire byte fed, in order.
    const std::vector<uint8_t>& wire() const { return wire_; }

private:
    bool in_frame_ = false;
    bool escaped_ = false;
    std::vector<uint8_t> current_;
    std::vector<Frame> frames_;
    std::vector<uint8_t> wire_;
    int broken_ = 0;
};

class Board {
public:
    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    // Opens the pseudo-terminal; false when it cannot.
    bool Start();
    std::string Path() const { return path_; }
    // Reads what has arrived (waiting up to `wait_ms` for the first byte) and decodes it.
    void Read(uint32_t wait_ms = 20);
    // Sends bytes to the host, as the board's replies.
    void Reply(const std::vector<uint8_t>& bytes);
    Decoder& decoder() { return decoder_; }

private:
    plat::SerialPort* device_ = nullptr;
    std::string path_;
    Decoder decoder_;
};

} // namespace ledboard
