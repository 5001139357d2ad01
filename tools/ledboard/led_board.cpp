/*
 * Turns the host's byte stream from a pseudo-terminal into checked frames. Board::Read hands each
 * chunk to Decoder::Feed, which keeps its state between calls, so a frame may be split anywhere
 * across reads; finished frames wait until Take swaps them out. Start must succeed before Read or
 * Reply has a port to use.
 */
#include "led_board.h"

#include "platform/os.h"
#include "platform/serial.h"

namespace ledboard {

void Decoder::Feed(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        wire_.push_back(b);
        if (b == 0xE0) {
            // A repeated sync with no values in between is not counted as broken.
            if (in_frame_ && !current_.empty()) {
                ++broken_;
            }
            in_frame_ = true;
            escaped_ = false;
            current_.clear();
            continue;
        }
        if (!in_frame_) {
            continue;
        }
        if (b == 0xD0 && !escaped_) {
            escaped_ = true;
            continue;
        }
        // 0xD0 0xDF gives the value 0xE0, which sent bare would start a new frame.
        const uint8_t value = escaped_ ? static_cast<uint8_t>(b + 1) : b;
        escaped_ = false;
        current_.push_back(value);
        const size_t n = current_.front();
        if (n == 0) {
            ++broken_;
            in_frame_ = false;
            continue;
        }
        if (current_.size() == n + 1) {
            uint32_t sum = 0;
            for (size_t k = 0; k < n; ++k) {
                sum += current_[k];
            }
            Frame frame;
            frame.values.assign(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(n));
            // For the values 2 and 0x10 the sum is 0x12 and the expected byte 0xED. A mismatch
            // still yields a frame, with sum_ok false.
            frame.sum_ok = current_.back() == static_cast<uint8_t>(~(sum + (sum >> 8)) & 0xFF);
            frames_.push_back(frame);
            in_frame_ = false;
        }
    }
}

std::vector<Frame> Decoder::Take() {
    std::vector<Frame> out;
    out.swap(frames_);
    return out;
}

Board::Board() = default;

Board::~Board() {
    plat::SerialClose(device_);
}

bool Board::Start() {
    return plat::SerialOpenPseudoTerminal(&device_, &path_) == plat::kErrorSuccess;
}

void Board::Read(uint32_t wait_ms) {
    uint8_t buffer[512];
    uint32_t wait = wait_ms;
    for (;;) {
        size_t read = 0;
        if (plat::SerialRead(device_, buffer, sizeof buffer, wait, &read) != plat::kErrorSuccess ||
            read == 0) {
            return;
        }
        decoder_.Feed(buffer, read);
        // After the first chunk, 5 ms without data ends the read.
        wait = 5;
    }
}

void Board::Reply(const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    plat::SerialWrite(device_, bytes.data(), bytes.size(), 100, &written);
}

} // namespace ledboard
