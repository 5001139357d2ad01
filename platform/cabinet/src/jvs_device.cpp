// The I/O board bus's device over a serial port (see cabinet_jvs.h).
#include "platform/cabinet_jvs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "environment_devices.h"
#include "platform/serial.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kSync = 0xE0;
constexpr uint8_t kMark = 0xD0;
constexpr size_t kLargestReply = 255;

struct Exchange {
    CabinetRequest* request;
    std::vector<uint8_t> packet;
    uint8_t* output;
    uint32_t output_size;
};

class JvsDevice : public CabinetDeviceModel {
public:
    explicit JvsDevice(const CabinetJvsOptions& options) : m_options(options) {}

    ~JvsDevice() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_cancel_current = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        for (const Exchange& e : m_queue)
            CabinetRequestComplete(e.request, kErrorOperationAborted, 0);
        SerialClose(m_port);
    }

    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override {
        if (info.kind != CabinetRequestKind::kControl)
            return kErrorInvalidFunction;
        switch (info.code) {
        case kCabinetJvsOpenQuery:
            return OpenQuery(request, info);
        case kCabinetJvsSense:
            return Sense(request, info);
        case kCabinetJvsExchange:
            break;
        default:
            return kErrorInvalidFunction;
        }
        if (!info.input || info.input_size == 0 || !info.output)
            return kErrorInvalidParameter;
        Exchange e{request,
                   std::vector<uint8_t>(static_cast<const uint8_t*>(info.input),
                                        static_cast<const uint8_t*>(info.input) + info.input_size),
                   static_cast<uint8_t*>(info.output), info.output_size};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { Run(); });
            m_queue.push_back(std::move(e));
        }
        m_wake.notify_all();
        return kErrorSuccess;
    }

    void Cancel(CabinetRequest* request) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->request == request) {
                m_queue.erase(it);
                lock.unlock();
                CabinetRequestComplete(request, kErrorOperationAborted, 0);
                return;
            }
        }
        if (m_current == request)
            m_cancel_current = true;
    }

private:
    long OpenQuery(CabinetRequest* request, const CabinetRequestInfo& info) {
        if (!info.output || info.output_size < 2)
            return kErrorInvalidParameter;
        {
            std::lock_guard<std::mutex> lock(m_port_mutex);
            if (!m_port) {
                SerialSettings settings;
                settings.baud = 115200;
                const long error = SerialOpen(m_options.port.c_str(), settings, &m_port);
                if (error != kErrorSuccess) {
                    CabinetRequestComplete(request, error, 0);
                    return kErrorSuccess;
                }
                SerialRequestLowLatency(m_port);
            }
        }
        std::memset(info.output, 0, 2);
        CabinetRequestComplete(request, kErrorSuccess, 2);
        return kErrorSuccess;
    }

    long Sense(CabinetRequest* request, const CabinetRequestInfo& info) {
        if (!info.output || info.output_size < 1)
            return kErrorInvalidParameter;
        uint8_t value = 0;
        if (m_options.sense == CabinetJvsSense::kCount) {
            value = m_options.boards <= 0 ? 1 : (m_answered.load() < m_options.boards ? 3 : 2);
        } else {
            uint32_t lines = 0;
            long error = kErrorIoDevice;
            {
                std::lock_guard<std::mutex> lock(m_port_mutex);
                if (m_port)
                    error = SerialModemLines(m_port, &lines);
            }
            if (error != kErrorSuccess) {
                CabinetRequestComplete(request, kErrorIoDevice, 0);
                return kErrorSuccess;
            }
            const uint32_t line = m_options.sense == CabinetJvsSense::kCts   ? kSerialCts
                                  : m_options.sense == CabinetJvsSense::kDsr ? kSerialDsr
                                  : m_options.sense == CabinetJvsSense::kDcd ? kSerialDcd
                                                                             : kSerialRi;
            value = (lines & line) ? 3 : 2;
        }
        *static_cast<uint8_t*>(info.output) = value;
        CabinetRequestComplete(request, kErrorSuccess, 1);
        return kErrorSuccess;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            Exchange e = std::move(m_queue.front());
            m_queue.pop_front();
            m_current = e.request;
            m_cancel_current = false;
            lock.unlock();
            uint32_t length = 0;
            const long error = Perform(e, &length);
            lock.lock();
            m_current = nullptr;
            lock.unlock();
            CabinetRequestComplete(e.request, error, length);
            lock.lock();
        }
    }

    bool Cancelled() const { return m_cancel_current.load(); }

    // The first command of the plain request, for the count mode.
    static uint8_t FirstCommand(const std::vector<uint8_t>& packet) {
        size_t seen = 0;
        bool mark = false;
        for (size_t i = 1; i < packet.size(); ++i) {
            uint8_t b = packet[i];
            if (mark) {
                b = static_cast<uint8_t>(b + 1);
                mark = false;
            } else if (b == kMark) {
                mark = true;
                continue;
            }
            if (++seen == 3)
                return b; // node, length, then the first command
        }
        return 0;
    }

    long Perform(const Exchange& e, uint32_t* length) {
        std::lock_guard<std::mutex> port_lock(m_port_mutex);
        if (!m_port)
            return kErrorIoDevice;
        const uint8_t command = FirstCommand(e.packet);
        if (command == 0xF0)
            m_answered = 0;
        size_t written = 0;
        long error = SerialFlush(m_port, true, false);
        if (error == kErrorSuccess)
            error = SerialWrite(m_port, e.packet.data(), e.packet.size(), 100, &written);
        if (error == kErrorSuccess && written != e.packet.size())
            error = kErrorIoDevice;
        if (error == kErrorSuccess)
            error = SerialDrain(m_port);
        if (error == kErrorSuccess && m_options.echo)
            error = DropEcho(e.packet.size());
        if (error == kErrorSuccess)
            error = Collect(e, length);
        if (error == kErrorSerialIo || error == kErrorAccessDenied) {
            SerialClose(m_port);
            m_port = nullptr;
            return kErrorIoDevice;
        }
        if (error == kErrorSuccess && command == 0xF1)
            ++m_answered;
        return error;
    }

    long DropEcho(size_t count) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.reply_wait_ms);
        size_t seen = 0;
        while (seen < count) {
            if (Cancelled())
                return kErrorOperationAborted;
            if (Clock::now() >= deadline)
                return kErrorNoDataDetected;
            uint8_t buffer[256];
            size_t n = 0;
            const long error = SerialRead(m_port, buffer, std::min(sizeof buffer, count - seen), 1, &n);
            if (error != kErrorSuccess)
                return error;
            seen += n;
        }
        return kErrorSuccess;
    }

    long Collect(const Exchange& e, uint32_t* length) {
        CabinetJvsReplyFramer framer(std::min<size_t>(kLargestReply, e.output_size));
        auto deadline = Clock::now() + std::chrono::milliseconds(m_options.reply_wait_ms);
        for (;;) {
            if (Cancelled())
                return kErrorOperationAborted;
            uint8_t buffer[64];
            size_t n = 0;
            const long error = SerialRead(m_port, buffer, sizeof buffer, 1, &n);
            if (error != kErrorSuccess)
                return error;
            if (n == 0) {
                if (Clock::now() >= deadline)
                    return framer.state() == CabinetJvsReplyFramer::State::kBegun ? kErrorCrc : kErrorNoDataDetected;
                continue;
            }
            switch (framer.Take(buffer, n)) {
            case CabinetJvsReplyFramer::State::kWhole:
                std::memcpy(e.output, framer.raw().data(), framer.raw().size());
                *length = static_cast<uint32_t>(framer.raw().size());
                return kErrorSuccess;
            case CabinetJvsReplyFramer::State::kTooLong:
                return kErrorCrc;
            case CabinetJvsReplyFramer::State::kBegun:
                deadline = Clock::now() + std::chrono::milliseconds(m_options.gap_ms);
                break;
            case CabinetJvsReplyFramer::State::kWaiting:
                break;
            }
        }
    }

    const CabinetJvsOptions m_options;
    std::mutex m_port_mutex; // the port; held for a whole exchange
    SerialPort* m_port = nullptr;
    std::atomic<int> m_answered{0};

    std::mutex m_mutex; // the queue and the current exchange
    std::condition_variable m_wake;
    std::deque<Exchange> m_queue;
    CabinetRequest* m_current = nullptr;
    std::atomic<bool> m_cancel_current{false};
    bool m_stop = false;
    std::thread m_thread;
};

const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

CabinetJvsReplyFramer::CabinetJvsReplyFramer(size_t limit) : m_limit(limit) {}

CabinetJvsReplyFramer::State CabinetJvsReplyFramer::Take(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && (m_state == State::kWaiting || m_state == State::kBegun); ++i) {
        const uint8_t b = bytes[i];
        if (m_state == State::kWaiting) {
            if (b == kSync) {
                m_state = State::kBegun;
                m_raw.push_back(b);
            }
            continue; // noise before the reply
        }
        if (m_raw.size() >= m_limit) {
            m_state = State::kTooLong;
            break;
        }
        m_raw.push_back(b);
        uint8_t value = b;
        if (m_mark) {
            value = static_cast<uint8_t>(b + 1);
            m_mark = false;
        } else if (b == kMark) {
            m_mark = true;
            continue;
        }
        ++m_unescaped;
        if (m_unescaped == 2)
            m_expected = 2 + value;
        if (m_expected >= 0 && m_unescaped == m_expected)
            m_state = State::kWhole;
    }
    return m_state;
}

CabinetJvsOptions CabinetJvsOptionsFromEnvironment() {
    CabinetJvsOptions options;
    if (const char* port = Environment("VELOTREK_JVS_PORT"))
        options.port = port;
    if (const char* echo = Environment("VELOTREK_JVS_ECHO"))
        options.echo = std::strcmp(echo, "1") == 0;
    if (const char* sense = Environment("VELOTREK_JVS_SENSE")) {
        const struct {
            const char* name;
            CabinetJvsSense sense;
        } kModes[] = {{"count", CabinetJvsSense::kCount}, {"cts", CabinetJvsSense::kCts},
                      {"dsr", CabinetJvsSense::kDsr},     {"dcd", CabinetJvsSense::kDcd},
                      {"ri", CabinetJvsSense::kRi}};
        for (const auto& mode : kModes) {
            if (std::strcmp(sense, mode.name) == 0)
                options.sense = mode.sense;
        }
    }
    if (const char* nodes = Environment("VELOTREK_JVS_NODES")) {
        char* end = nullptr;
        const long n = std::strtol(nodes, &end, 10);
        if (end && *end == '\0' && n >= 0 && n <= 31)
            options.boards = static_cast<int>(n);
    }
    return options;
}

bool CabinetAddJvsDevice(const char16_t* path, const CabinetJvsOptions& options) {
    return CabinetAddDevice(kCabinetJvsClass, path, std::make_shared<JvsDevice>(options));
}

std::vector<EnvironmentDevice> CabinetEnvironmentDevices() {
    std::vector<EnvironmentDevice> devices;
    const CabinetJvsOptions jvs = CabinetJvsOptionsFromEnvironment();
    if (!jvs.port.empty())
        devices.push_back({kCabinetJvsClass, u"\\\\?\\jvs#port0", std::make_shared<JvsDevice>(jvs)});
    CabinetAddBoardDevices(&devices);
    return devices;
}

} // namespace plat
