/*
 * Exercises the serial functions over pseudo-terminal pairs, so no hardware is needed. Each test
 * builds a Pair, whose device end plays the adapter and whose host end is opened by path as a
 * program would do it. A test that closes an end early must null or replace the pointer, because
 * the destructor closes whatever the Pair still holds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/os.h"
#include "platform/serial.h"

namespace {

using plat::SerialPort;

// An end that failed to open stays null, which SerialClose ignores.
struct Pair {
    SerialPort* device = nullptr;
    SerialPort* host = nullptr;
    std::string path;
    Pair() {
        EXPECT_EQ(plat::SerialOpenPseudoTerminal(&device, &path), plat::kErrorSuccess);
        EXPECT_EQ(plat::SerialOpen(path.c_str(), plat::SerialSettings{}, &host), plat::kErrorSuccess);
    }
    ~Pair() {
        plat::SerialClose(host);
        plat::SerialClose(device);
    }
};

// One read may deliver only part of the data, so short reads are joined until `want` bytes are
// there or the time is up. On a time-out the shorter string is returned and the caller's
// comparison fails.
std::string ReadAll(SerialPort* port, size_t want, uint32_t timeout_ms = 500) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < want && std::chrono::steady_clock::now() < until) {
        char buffer[64];
        size_t n = 0;
        EXPECT_EQ(plat::SerialRead(port, buffer, sizeof buffer, 20, &n), plat::kErrorSuccess);
        got.append(buffer, n);
    }
    return got;
}

// The data holds a zero byte, so its length of 9 is given outright; a plain C string would end
// after 7 bytes.
TEST(SerialTest, BytesCrossThePairRawBothWays) {
    Pair pair;
    ASSERT_NE(pair.host, nullptr);
    // Bytes a cooked terminal would change or act on: carriage return, line feed, XOFF, ^C.
    const std::string data("\xE0\x01\r\n\x13\x03\xD0\x00\xFF", 9);
    size_t written = 0;
    ASSERT_EQ(plat::SerialWrite(pair.host, data.data(), data.size(), 100, &written), plat::kErrorSuccess);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(plat::SerialDrain(pair.host), plat::kErrorSuccess);
    EXPECT_EQ(ReadAll(pair.device, data.size()), data);
    ASSERT_EQ(plat::SerialWrite(pair.device, data.data(), data.size(), 100, &written), plat::kErrorSuccess);
    EXPECT_EQ(ReadAll(pair.host, data.size()), data);
    // Nothing echoed back.
    size_t n = 1;
    char byte;
    // The count starts at 1, so a 0 afterwards must have been stored by SerialRead.
    EXPECT_EQ(plat::SerialRead(pair.device, &byte, 1, 20, &n), plat::kErrorSuccess);
    EXPECT_EQ(n, 0u);
}

TEST(SerialTest, ReadsWaitNoLongerThanAsked) {
    Pair pair;
    char buffer[8];
    size_t n = 9;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plat::SerialRead(pair.host, buffer, sizeof buffer, 30, &n), plat::kErrorSuccess);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(n, 0u);
    // The lower bound lies a little under the 30 ms asked for, to allow for timer rounding.
    EXPECT_GE(took, std::chrono::milliseconds(25));
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

TEST(SerialTest, FlushDropsWhatWasNotRead) {
    Pair pair;
    size_t written = 0;
    ASSERT_EQ(plat::SerialWrite(pair.device, "stale", 5, 100, &written), plat::kErrorSuccess);
    // Gives the bytes time to reach the host's input queue; a flush before they arrive would drop
    // nothing and "stale" would be read later.
    plat::Sleep(20);
    EXPECT_EQ(plat::SerialFlush(pair.host, true, false), plat::kErrorSuccess);
    ASSERT_EQ(plat::SerialWrite(pair.device, "new", 3, 100, &written), plat::kErrorSuccess);
    EXPECT_EQ(ReadAll(pair.host, 3), "new");
}

TEST(SerialTest, OpensAreExclusiveAndChecked) {
    Pair pair;
    SerialPort* second = nullptr;
    EXPECT_EQ(plat::SerialOpen(pair.path.c_str(), plat::SerialSettings{}, &second), plat::kErrorSerialBusy);
    EXPECT_EQ(second, nullptr);
    plat::SerialClose(pair.host);
    pair.host = nullptr;
    // Succeeds only if the close gave back both the reservation and the terminal's exclusive mode.
    ASSERT_EQ(plat::SerialOpen(pair.path.c_str(), plat::SerialSettings{}, &second), plat::kErrorSuccess);
    pair.host = second;

    SerialPort* port = nullptr;
    EXPECT_EQ(plat::SerialOpen("/nonexistent/tty", plat::SerialSettings{}, &port), plat::kErrorFileNotFound);
    // A character device but no terminal, so it gets as far as the isatty check.
    EXPECT_EQ(plat::SerialOpen("/dev/null", plat::SerialSettings{}, &port), plat::kErrorInvalidParameter);
    plat::SerialSettings odd;
    odd.baud = 12345;
    // The host has to be closed first, or the open would answer busy before it looks at the speed.
    plat::SerialClose(pair.host);
    pair.host = nullptr;
    EXPECT_EQ(plat::SerialOpen(pair.path.c_str(), odd, &port), plat::kErrorInvalidParameter);
    EXPECT_EQ(port, nullptr);
}

TEST(SerialTest, APulledAdapterReadsAsAnIoError) {
    Pair pair;
    uint32_t lines = 0;
    EXPECT_EQ(plat::SerialModemLines(pair.host, &lines), plat::kErrorInvalidFunction);
    EXPECT_FALSE(plat::SerialRequestLowLatency(pair.host));
    // Closes the master and the held slave, leaving the host as the only open end.
    plat::SerialClose(pair.device);
    pair.device = nullptr;
    char buffer[4];
    size_t n = 0;
    // The hang-up ends the wait early, and the read that follows reports the failure instead of a
    // time-out.
    EXPECT_EQ(plat::SerialRead(pair.host, buffer, sizeof buffer, 50, &n), plat::kErrorSerialIo);
}

} // namespace
