// The serial link to the cabinet's LED board. Frames are queued into a 128-byte send buffer
// during the frame and handed to the port once a frame; the board's replies are drained and
// not interpreted.
//
// Contract
// - Wire format of a frame of N values (the first is N, the second the command): the sync byte
//   0xE0, each value escaped (0xE0 and 0xD0 go out as 0xD0 followed by the value minus 1), then
//   the checksum ~(S + (S >> 8)) & 0xFF of the plain sum S of the values, escaped the same way.
// - A frame that does not fit whole into the rest of the send buffer is dropped silently.
// - Port n names the path in VELOTREK_COM<n> (ports 1 to 8; any other number means port 3).
//   Without that variable, or when the port cannot be opened, the link stays closed: frames are
//   still assembled and discarded at the next flush. Write and read errors are not reported.
// - Bytes the port does not take at once go out first on the next frames (at most 4,096 wait).
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {
struct SerialPort;
}

constexpr int kLedSendBufferSize = 128;
constexpr int kLedReadBufferSize = 64;
constexpr uint8_t kLedSync = 0xE0;
constexpr uint8_t kLedEscape = 0xD0;
constexpr uint8_t kLedCommandReset = 0xA0;
constexpr uint8_t kLedCommandModeFirst = 0x71;
constexpr uint8_t kLedCommandColor = 0x77;
constexpr uint8_t kLedCommandOff = 0x78;

class LedSerialLink {
public:
    LedSerialLink();
    ~LedSerialLink();
    LedSerialLink(const LedSerialLink&) = delete;
    LedSerialLink& operator=(const LedSerialLink&) = delete;

    // 57,600 baud, an empty send buffer, the port opened (its result not checked), the reset
    // frame queued.
    void Init();
    // 0, or -1 the port cannot be opened, -3 its queues cannot be flushed, -5 its line settings
    // are refused. Closes an open port first.
    int32_t Open(int32_t port_number);
    void Close();
    bool IsOpen() const { return port_ != nullptr; }

    void AppendFrame(const uint8_t* values, int count);
    void SendReset();
    // Ring mode command 0x71..0x76; the colour is remembered as the channel's value.
    void SendMode(uint8_t command, uint8_t channel, uint8_t first, uint8_t second, uint8_t colour,
                  uint8_t fourth);
    void SendColor(uint8_t channel, uint8_t colour);
    void SendOff(uint8_t channel);
    // Once a frame: hands the queued bytes to the port, then polls for the board's bytes.
    void FlushAndPoll();
    // 1 when bytes arrived in this poll (waits at most 1 ms); 0 when closed or none came.
    int PollRead();

    // The last colour or mode value sent on channel 0..2 (0 for another channel).
    uint32_t GetChannelValue(int channel) const;
    int32_t GetPortNumber() const { return port_number_; }
    uint32_t GetBaudRate() const { return baud_rate_; }
    int32_t GetWritePosition() const { return write_position_; }
    const uint8_t* GetSendBuffer() const { return send_buffer_; }
    uint32_t GetBytesRead() const { return bytes_read_; }
    uint32_t GetPollsWithoutReply() const { return polls_without_reply_; }
    uint8_t GetStatus(int i) const { return status_[i & 1]; }

private:
    plat::SerialPort* port_ = nullptr;
    uint32_t baud_rate_ = 38400;
    uint8_t byte_size_ = 8;
    uint8_t parity_ = 0;
    uint8_t stop_bits_ = 0;
    uint8_t status_[2] = {0, 0};
    uint8_t read_buffer_[kLedReadBufferSize] = {};
    uint8_t send_buffer_[kLedSendBufferSize] = {};
    int32_t write_position_ = 0;
    uint32_t channel_value_[3] = {0, 0, 0}; // channel 0, 1, 2
    int32_t port_number_ = 2;
    uint8_t initialised_ = 0;
    uint32_t bytes_read_ = 0;
    uint32_t polls_without_reply_ = 0;
    std::vector<uint8_t> transmit_; // handed to the port, not yet taken by it
};

// The escaped wire bytes of one frame (sync, values, checksum).
std::vector<uint8_t> LedEncodeFrame(const uint8_t* values, int count);
