/*
 * Opens terminals as raw, non-blocking descriptors and moves bytes through them, with poll doing
 * the waiting for reads and writes. A port opened by path first reserves its device number in a
 * process-wide set under a mutex, and the entry leaves the set when the open fails or the port is
 * closed. The device end of a pseudo-terminal pair skips that set but shares the same struct and
 * I/O functions. Errors from reading, writing, draining and flushing pass through IoError, which
 * tells a failed port from other refusals.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os.h"

namespace plat {

// A port from SerialOpen has fd and device set; the device end of a pseudo-terminal pair has fd
// and held set and device left at 0. SerialClose goes by these values to decide what to give back.
struct SerialPort {
    int fd = -1;
    int held = -1;     // a pseudo-terminal's other end, kept open for the pair's life
    dev_t device = 0;  // the terminal held exclusively, 0 for none
};

namespace {

// Guards the set behind HeldTerminals; take it around each look-up, insertion and removal.
std::mutex g_held_mutex;
// Never destroyed: ports held by other static objects are closed during the program's exit.
std::set<dev_t>& HeldTerminals() {
    static std::set<dev_t>* held = new std::set<dev_t>;
    return *held;
}

// Termios takes B constants rather than plain numbers. Only an exact match counts: 12345 gives
// false and leaves *speed untouched.
bool SpeedOf(uint32_t baud, speed_t* speed) {
    static const struct {
        uint32_t baud;
        speed_t speed;
    } kSpeeds[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
                   {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
                   {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

// Null settings keep the current speed with 8 data bits, no parity and one stop bit, as used for
// both ends of a pseudo-terminal pair.
bool MakeRaw(int fd, const SerialSettings* settings) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    // CLOCAL makes the terminal ignore the carrier line, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // Flags left by an earlier user are cleared first, since the steps below only add bits. CSIZE
    // is a multi-bit mask, so it has to be emptied before CS8 is put in.
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | PARODD | CSIZE);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read returns at once, and a result of 0 may just mean that nothing has
    // arrived. SerialRead therefore polls before it reads, so that it can take 0 as a hang-up.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (settings) {
        speed_t speed = 0;
        if (!SpeedOf(settings->baud, &speed) || (settings->stop_bits != 1 && settings->stop_bits != 2))
            return false;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        if (settings->stop_bits == 2)
            tio.c_cflag |= CSTOPB;
        if (settings->parity != SerialParity::kNone)
            tio.c_cflag |= PARENB;
        // PARODD only picks the kind of parity once PARENB is on; PARENB alone means even.
        if (settings->parity == SerialParity::kOdd)
            tio.c_cflag |= PARODD;
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

long IoError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == EBADF
               ? kErrorSerialIo
               : kErrorAccessDenied;
}

// Part milliseconds are cut off, so 0.9 ms left counts as 0, as does a deadline already passed.
// Callers take 0 as time up.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

long SerialOpen(const char* path, const SerialSettings& settings, SerialPort** out) {
    if (!path || !out)
        return kErrorInvalidParameter;
    *out = nullptr;
    struct stat st {};
    // The device number is needed before the open, as the key of the reservation; stat follows
    // symbolic links, so a link and its target give the same key.
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? kErrorFileNotFound : kErrorAccessDenied;
    if (!S_ISCHR(st.st_mode))
        return kErrorInvalidParameter;
    {
        // Look-up and insertion share one lock, so of two threads opening the same terminal only
        // one gets past this block.
        std::lock_guard<std::mutex> lock(g_held_mutex);
        if (HeldTerminals().count(st.st_rdev))
            return kErrorSerialBusy;
        HeldTerminals().insert(st.st_rdev);
    }
    // Each error return after the reservation must call this, or the terminal would stay busy for
    // the rest of the process.
    auto release = [&]() {
        std::lock_guard<std::mutex> lock(g_held_mutex);
        HeldTerminals().erase(st.st_rdev);
    };
    // O_NONBLOCK keeps the open from waiting for a carrier, and later makes a full output queue
    // answer EAGAIN instead of blocking in SerialWrite.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because the calls inside release may change errno.
        const int error = errno;
        release();
        if (error == EBUSY)
            return kErrorSerialBusy;
        return error == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
    }
    // Other processes are kept out as well (a privileged one may still open it).
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || !MakeRaw(fd, &settings)) {
        close(fd);
        release();
        return kErrorInvalidParameter;
    }
    // Bytes queued before the new settings took effect are dropped, so the first read starts with
    // fresh input.
    tcflush(fd, TCIOFLUSH);
    auto* port = new SerialPort;
    port->fd = fd;
    port->device = st.st_rdev;
    *out = port;
    return kErrorSuccess;
}

void SerialClose(SerialPort* port) {
    if (!port)
        return;
    if (port->device != 0) {
        // Exclusive mode belongs to the terminal, not to this descriptor. A pseudo-terminal's
        // other end stays open in the pair, so without this the mode would outlast the close and a
        // later open could be refused.
        ioctl(port->fd, TIOCNXCL);
        std::lock_guard<std::mutex> lock(g_held_mutex);
        HeldTerminals().erase(port->device);
    }
    if (port->fd >= 0)
        close(port->fd);
    if (port->held >= 0)
        close(port->held);
    delete port;
}

long SerialRead(SerialPort* port, void* buffer, size_t size, uint32_t timeout_ms, size_t* read_count) {
    if (!port || (!buffer && size != 0) || !read_count)
        return kErrorInvalidParameter;
    *read_count = 0;
    if (size == 0)
        return kErrorSuccess;
    pollfd p{port->fd, POLLIN, 0};
    int ready;
    do {
        // Poll takes an int, and a negative one means no limit: 0xFFFFFFFF would turn into -1
        // without the clamp.
        ready = poll(&p, 1, static_cast<int>(timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : timeout_ms));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return IoError(errno);
    if (ready == 0)
        return kErrorSuccess;
    // Poll also reports a hang-up or error as ready; the result of this read tells which case it
    // is.
    const ssize_t n = read(port->fd, buffer, size);
    if (n > 0) {
        *read_count = static_cast<size_t>(n);
        return kErrorSuccess;
    }
    // Woken without data to take; answered like a time-out, with a count of 0.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return kErrorSuccess;
    // End of file on a terminal: the other side hung up.
    return n == 0 ? kErrorSerialIo : IoError(errno);
}

// Writes first and looks at the clock only when the queue is full, so a time limit of 0 still
// sends what fits. The count is kept up to date in *written, so it also holds after an error
// part-way.
long SerialWrite(SerialPort* port, const void* data, size_t size, uint32_t timeout_ms, size_t* written) {
    if (!port || (!data && size != 0) || !written)
        return kErrorInvalidParameter;
    *written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (*written < size) {
        const ssize_t n = write(port->fd, bytes + *written, size - *written);
        if (n > 0) {
            *written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return IoError(errno);
        const int left = RemainingMs(deadline);
        if (left == 0)
            break;
        pollfd p{port->fd, POLLOUT, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR)
            return IoError(errno);
        // POLLOUT needs no test, since the loop tries the write again either way.
        if (p.revents & (POLLERR | POLLHUP))
            return kErrorSerialIo;
    }
    return kErrorSuccess;
}

// Asks the driver for its count of unsent bytes at short intervals, because tcdrain offers no time
// limit.
long SerialDrain(SerialPort* port) {
    if (!port)
        return kErrorInvalidParameter;
    // Bounded: a terminal whose other end reads nothing would hold a plain drain for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        int queued = 0;
        if (ioctl(port->fd, TIOCOUTQ, &queued) != 0)
            return IoError(errno);
        if (queued <= 0 || RemainingMs(deadline) == 0)
            return kErrorSuccess;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

long SerialFlush(SerialPort* port, bool input, bool output) {
    if (!port)
        return kErrorInvalidParameter;
    if (!input && !output)
        return kErrorSuccess;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return tcflush(port->fd, which) == 0 ? kErrorSuccess : IoError(errno);
}

namespace {

long SetLine(SerialPort* port, int line, bool on) {
    if (!port)
        return kErrorInvalidParameter;
    // These requests set or clear just the lines in the mask, so changing DTR leaves RTS as it
    // was.
    return ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0 ? kErrorSuccess : kErrorInvalidFunction;
}

} // namespace

long SerialSetDtr(SerialPort* port, bool on) {
    return SetLine(port, TIOCM_DTR, on);
}

long SerialSetRts(SerialPort* port, bool on) {
    return SetLine(port, TIOCM_RTS, on);
}

long SerialModemLines(SerialPort* port, uint32_t* lines) {
    if (!port || !lines)
        return kErrorInvalidParameter;
    int bits = 0;
    // On failure *lines is left untouched. On success the system's bits are mapped to the
    // header's: CTS and carrier together give 0x1 | 0x4 = 0x5.
    if (ioctl(port->fd, TIOCMGET, &bits) != 0)
        return kErrorInvalidFunction;
    *lines = ((bits & TIOCM_CTS) ? kSerialCts : 0) | ((bits & TIOCM_DSR) ? kSerialDsr : 0) |
             ((bits & TIOCM_CD) ? kSerialDcd : 0) | ((bits & TIOCM_RI) ? kSerialRi : 0);
    return kErrorSuccess;
}

bool SerialRequestLowLatency(SerialPort* port) {
    if (!port)
        return false;
    // The driver's present settings are read and written back with one flag added, so the others
    // keep their values.
    serial_struct info{};
    if (ioctl(port->fd, TIOCGSERIAL, &info) != 0)
        return false;
    info.flags |= ASYNC_LOW_LATENCY;
    return ioctl(port->fd, TIOCSSERIAL, &info) == 0;
}

long SerialOpenPseudoTerminal(SerialPort** device, std::string* path) {
    if (!device || !path)
        return kErrorInvalidParameter;
    *device = nullptr;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return kErrorAccessDenied;
    char name[128] = {};
    // The slave has to be granted and unlocked before it can be opened by name below.
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        close(master);
        return kErrorAccessDenied;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || !MakeRaw(slave, nullptr) || !MakeRaw(master, nullptr)) {
        if (slave >= 0)
            close(slave);
        close(master);
        return kErrorAccessDenied;
    }
    // The device field stays 0: the slave's number is not reserved here, which leaves SerialOpen
    // free to take the path.
    auto* port = new SerialPort;
    port->fd = master;
    // While this descriptor is open the master sees no hang-up when a host port closes, so the
    // path can be opened again.
    port->held = slave;
    *device = port;
    *path = name;
    return kErrorSuccess;
}

} // namespace plat
