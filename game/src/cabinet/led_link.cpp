/*
 * Builds escaped, checksummed frames for the LED board and moves them to the serial port in two
 * stages. The Send methods pass their values to AppendFrame, which encodes them into the fixed
 * send buffer without touching the port. FlushAndPoll then moves that buffer into transmit_,
 * writes what the port takes and polls for incoming bytes. Init sets the baud rate before it calls
 * Open, which reads it, and queues a reset frame.
 */
#include "cabinet/led_link.h"

#include "platform/os.h"
#include "platform/serial.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kLedBaudRate = 57600;
constexpr uint32_t kReadWaitMs = 1;
constexpr size_t kTransmitLimit = 4096;

// 0xE0 goes out as 0xD0 0xDF and 0xD0 as 0xD0 0xCF, so a sync byte on the wire can only be the
// start of a frame.
void PutEscaped(std::vector<uint8_t>& out, uint8_t value) {
    if (value == kLedSync || value == kLedEscape) {
        out.push_back(kLedEscape);
        out.push_back(static_cast<uint8_t>(value - 1));
    } else {
        out.push_back(value);
    }
}

} // namespace

// The checksum is taken over the plain values, before escaping. For the reset frame {2, 0xA0} the
// sum is 0xA2, its high part is 0 and the inverted low byte is 0x5D, so the wire bytes are E0 02
// A0 5D.
std::vector<uint8_t> LedEncodeFrame(const uint8_t* values, int count) {
    std::vector<uint8_t> out;
    out.push_back(kLedSync);
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        PutEscaped(out, values[i]);
        sum += values[i];
    }
    PutEscaped(out, static_cast<uint8_t>(~(sum + (sum >> 8)) & 0xFF));
    return out;
}

LedSerialLink::LedSerialLink() {
    std::memset(send_buffer_, 0xFF, sizeof send_buffer_);
}

LedSerialLink::~LedSerialLink() {
    Close();
}

void LedSerialLink::Init() {
    baud_rate_ = kLedBaudRate;
    std::memset(send_buffer_, 0xFF, sizeof send_buffer_);
    write_position_ = 0;
    Open(port_number_);
    SendReset();
    initialised_ = 1;
}

// port_ is assigned only after the open and the flush have succeeded, so every early return leaves
// the link closed. The leading Close also drops bytes still waiting for the earlier port.
int32_t LedSerialLink::Open(int32_t port_number) {
    Close();
    const int32_t number = port_number >= 1 && port_number <= 8 ? port_number : 3;
    const std::string variable = "VELOTREK_COM" + std::to_string(number);
    const char* path = std::getenv(variable.c_str());
    if (path == nullptr || *path == '\0') {
        return -1;
    }
    plat::SerialSettings settings;
    settings.baud = baud_rate_;
    settings.parity = plat::SerialParity::kNone;
    settings.stop_bits = 1;
    plat::SerialPort* port = nullptr;
    const long opened = plat::SerialOpen(path, settings, &port);
    if (opened != plat::kErrorSuccess) {
        return opened == plat::kErrorInvalidParameter ? -5 : -1;
    }
    if (plat::SerialFlush(port, true, true) != plat::kErrorSuccess) {
        // port_ does not hold this handle yet, so Close could not release it later.
        plat::SerialClose(port);
        return -3;
    }
    // DTR and RTS cleared where the port has the lines (a pseudo-terminal has none).
    plat::SerialSetDtr(port, false);
    plat::SerialSetRts(port, false);
    port_ = port;
    return 0;
}

void LedSerialLink::Close() {
    if (port_ != nullptr) {
        plat::SerialClose(port_);
        port_ = nullptr;
    }
    transmit_.clear();
}

void LedSerialLink::AppendFrame(const uint8_t* values, int count) {
    // The wire form is at least two bytes longer than the values, so this early test refuses
    // nothing that would have fitted.
    if (count <= 0 || write_position_ + count >= kLedSendBufferSize) {
        return;
    }
    const std::vector<uint8_t> wire = LedEncodeFrame(values, count);
    // Escaping can double each value and the checksum, so the exact size is known only after
    // encoding.
    if (write_position_ + static_cast<int32_t>(wire.size()) > kLedSendBufferSize) {
        return;
    }
    std::memcpy(send_buffer_ + write_position_, wire.data(), wire.size());
    write_position_ += static_cast<int32_t>(wire.size());
}

void LedSerialLink::SendReset() {
    const uint8_t values[] = {2, kLedCommandReset};
    AppendFrame(values, 2);
}

void LedSerialLink::SendMode(uint8_t command, uint8_t channel, uint8_t first, uint8_t second, uint8_t colour,
                             uint8_t fourth) {
    const uint8_t values[] = {7, command, channel, first, second, colour, fourth};
    AppendFrame(values, 7);
    if (channel < 3) {
        channel_value_[channel] = colour;
    }
}

void LedSerialLink::SendColor(uint8_t channel, uint8_t colour) {
    const uint8_t values[] = {4, kLedCommandColor, channel, colour};
    AppendFrame(values, 4);
    if (channel < 3) {
        channel_value_[channel] = colour;
    }
}

void LedSerialLink::SendOff(uint8_t channel) {
    const uint8_t values[] = {3, kLedCommandOff, channel};
    AppendFrame(values, 3);
}

void LedSerialLink::FlushAndPoll() {
    if (write_position_ != 0) {
        // The queued bytes move to the link's own transmit buffer, so the send buffer is free at
        // once; with the port closed they are discarded.
        if (port_ != nullptr && transmit_.size() + static_cast<size_t>(write_position_) <= kTransmitLimit) {
            // The batch is taken whole or not at all, so the limit never cuts a frame in two.
            transmit_.insert(transmit_.end(), send_buffer_, send_buffer_ + write_position_);
        }
        write_position_ = 0;
        std::memset(send_buffer_, 0xFF, sizeof send_buffer_);
    }
    if (port_ != nullptr && !transmit_.empty()) {
        size_t written = 0;
        if (plat::SerialWrite(port_, transmit_.data(), transmit_.size(), 0, &written) ==
            plat::kErrorSuccess) {
            // The port may take only part of the bytes. A failed write erases nothing, so the same
            // bytes are offered again at the next flush.
            transmit_.erase(transmit_.begin(), transmit_.begin() + static_cast<std::ptrdiff_t>(written));
        }
    }
    status_[0] = 0;
    status_[1] = 0;
    if (port_ != nullptr) {
        status_[1] = static_cast<uint8_t>(PollRead());
    }
}

int LedSerialLink::PollRead() {
    if (port_ == nullptr) {
        return 0;
    }
    // Counted before the read and cleared when bytes arrive, so the counter holds the number of
    // polls in a row without any. A failed read counts like an empty one.
    ++polls_without_reply_;
    size_t read = 0;
    std::memset(read_buffer_, 0, sizeof read_buffer_);
    if (plat::SerialRead(port_, read_buffer_, sizeof read_buffer_, kReadWaitMs, &read) !=
            plat::kErrorSuccess ||
        read == 0) {
        return 0;
    }
    // The size of the latest successful read, not a running total.
    bytes_read_ = static_cast<uint32_t>(read);
    polls_without_reply_ = 0;
    return 1;
}

uint32_t LedSerialLink::GetChannelValue(int channel) const {
    return channel >= 0 && channel < 3 ? channel_value_[channel] : 0;
}
