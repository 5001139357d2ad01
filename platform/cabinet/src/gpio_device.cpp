// The simulated GPIO and hardware-monitor devices (see cabinet_gpio.h).
#include "platform/cabinet_gpio.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "environment_devices.h"
#include "platform/cabinet_memory.h"

namespace plat {

namespace {

// What a test asked of the next request: fail it, or answer it short.
struct NextAnswer {
    long error = kErrorSuccess;
    bool short_answer = false;
    uint32_t bytes = 0;

    // Finishes the request as asked and answers true, or false when nothing was asked.
    bool Apply(CabinetRequest* request, void* output, const void* full, uint32_t full_size) {
        if (error != kErrorSuccess) {
            const long e = error;
            error = kErrorSuccess;
            CabinetRequestComplete(request, e, 0);
            return true;
        }
        if (short_answer) {
            short_answer = false;
            const uint32_t n = bytes < full_size ? bytes : full_size;
            if (output && n)
                std::memcpy(output, full, n);
            CabinetRequestComplete(request, kErrorSuccess, n);
            return true;
        }
        return false;
    }
};

void PutWord(void* output, uint32_t value) {
    std::memcpy(output, &value, 4);
}

} // namespace

// ---- GPIO -------------------------------------------------------------------------------------

struct CabinetGpioDevice::State {
    mutable std::mutex mutex;
    std::vector<CabinetGpioFunction> functions{{2, 8}, {3, 2}, {1, 2}};
    uint8_t dip = 0;
    uint8_t push = 0;
    uint32_t leds = 0;
    bool open = false;
    bool hold = false;
    NextAnswer next;
    struct Held {
        CabinetRequest* request;
        CabinetRequestInfo info;
    };
    std::vector<Held> held;
};

CabinetGpioDevice::CabinetGpioDevice() : m_state(new State) {}

CabinetGpioDevice::~CabinetGpioDevice() {
    for (const State::Held& h : m_state->held)
        CabinetRequestComplete(h.request, kErrorOperationAborted, 0);
}

long CabinetGpioDevice::Opened() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->open)
        return kErrorSharingViolation;
    m_state->open = true;
    return kErrorSuccess;
}

void CabinetGpioDevice::Closed() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->open = false;
}

long CabinetGpioDevice::Start(CabinetRequest* request, const CabinetRequestInfo& info) {
    if (info.kind != CabinetRequestKind::kControl)
        return kErrorInvalidFunction;
    uint32_t want_input = 0;
    uint32_t want_output = 4;
    switch (info.code) {
    case kCabinetGpioFunctionTable:
        want_input = 129;
        want_output = 129;
        break;
    case kCabinetGpioDipSwitches:
    case kCabinetGpioPushSwitches:
    case kCabinetGpioBattery:
        break;
    case kCabinetGpioLeds:
        want_input = 8;
        want_output = 0;
        break;
    default:
        return kErrorInvalidFunction;
    }
    if (info.input_size != want_input || info.output_size < want_output)
        return kErrorInvalidParameter;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (m_state->hold) {
        m_state->held.push_back({request, info});
        return kErrorSuccess;
    }
    uint8_t answer[129] = {};
    uint32_t size = want_output;
    switch (info.code) {
    case kCabinetGpioFunctionTable:
        for (size_t i = 0; i < m_state->functions.size() && i < 32; ++i) {
            answer[1 + 4 * i + 1] = m_state->functions[i].lines;
            answer[1 + 4 * i + 2] = static_cast<uint8_t>(m_state->functions[i].code);
            answer[1 + 4 * i + 3] = static_cast<uint8_t>(m_state->functions[i].code >> 8);
        }
        break;
    case kCabinetGpioDipSwitches:
        PutWord(answer, m_state->dip);
        break;
    case kCabinetGpioPushSwitches:
        PutWord(answer, m_state->push & 0x3u);
        break;
    case kCabinetGpioBattery:
        break;
    case kCabinetGpioLeds: {
        uint32_t value = 0;
        uint32_t mask = 0;
        std::memcpy(&value, info.input, 4);
        std::memcpy(&mask, static_cast<const uint8_t*>(info.input) + 4, 4);
        m_state->leds = (m_state->leds & ~mask) | (value & mask);
        break;
    }
    }
    if (m_state->next.Apply(request, info.output, answer, size))
        return kErrorSuccess;
    lock.unlock();
    if (size)
        std::memcpy(info.output, answer, size);
    CabinetRequestComplete(request, kErrorSuccess, size);
    return kErrorSuccess;
}

void CabinetGpioDevice::Cancel(CabinetRequest* request) {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto& held = m_state->held;
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->request == request) {
                held.erase(it);
                break;
            }
        }
    }
    CabinetRequestComplete(request, kErrorOperationAborted, 0);
}

void CabinetGpioDevice::SetFunctions(const std::vector<CabinetGpioFunction>& functions) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->functions = functions;
}

void CabinetGpioDevice::SetDipSwitches(uint8_t switches) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->dip = switches;
}

void CabinetGpioDevice::SetPushSwitches(uint8_t switches) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->push = switches;
}

uint32_t CabinetGpioDevice::Leds() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->leds;
}

void CabinetGpioDevice::HoldRequests(bool hold) {
    std::vector<State::Held> release;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->hold = hold;
        if (!hold)
            release.swap(m_state->held);
    }
    for (const State::Held& h : release)
        Start(h.request, h.info);
}

void CabinetGpioDevice::FailNext(long error) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->next.error = error;
}

void CabinetGpioDevice::ShortNext(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->next.short_answer = true;
    m_state->next.bytes = bytes;
}

int CabinetGpioDevice::Pending() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->held.size());
}

// ---- hardware monitor ---------------------------------------------------------------------------

struct CabinetHwMonitorDevice::State {
    mutable std::mutex mutex;
    std::string source;
    int32_t reading = 40;
    NextAnswer next;
    int reads = 0;
};

CabinetHwMonitorDevice::CabinetHwMonitorDevice(std::string source) : m_state(new State) {
    m_state->source = std::move(source);
}

CabinetHwMonitorDevice::~CabinetHwMonitorDevice() = default;

long CabinetHwMonitorDevice::Start(CabinetRequest* request, const CabinetRequestInfo& info) {
    if (info.kind != CabinetRequestKind::kControl || info.code != kCabinetHwMonitorTemperature)
        return kErrorInvalidFunction;
    if (info.output_size < 4)
        return kErrorInvalidParameter;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    ++m_state->reads;
    int32_t degrees = m_state->reading;
    if (!m_state->source.empty()) {
        std::ifstream file(m_state->source);
        long millidegrees = 0;
        if (!(file >> millidegrees)) {
            lock.unlock();
            CabinetRequestComplete(request, kErrorIoDevice, 0);
            return kErrorSuccess;
        }
        degrees = static_cast<int32_t>(millidegrees / 1000);
    }
    if (m_state->next.Apply(request, info.output, &degrees, 4))
        return kErrorSuccess;
    lock.unlock();
    std::memcpy(info.output, &degrees, 4);
    CabinetRequestComplete(request, kErrorSuccess, 4);
    return kErrorSuccess;
}

void CabinetHwMonitorDevice::SetReading(int32_t degrees) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->reading = degrees;
}

void CabinetHwMonitorDevice::FailNext(long error) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->next.error = error;
}

void CabinetHwMonitorDevice::ShortNext(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->next.short_answer = true;
    m_state->next.bytes = bytes;
}

int CabinetHwMonitorDevice::Reads() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->reads;
}

// ---- present from the start ---------------------------------------------------------------------

void CabinetAddBoardDevices(std::vector<EnvironmentDevice>* devices) {
    const char* gpio = std::getenv("VELOTREK_GPIO");
    if (!gpio || std::strcmp(gpio, "none") != 0) {
        auto device = std::make_shared<CabinetGpioDevice>();
        if (const char* dip = std::getenv("VELOTREK_DIPSW")) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(dip, &end, 0);
            if (end && *end == '\0' && value <= 0xFF)
                device->SetDipSwitches(static_cast<uint8_t>(value));
        }
        devices->push_back({kCabinetGpioClass, u"\\\\?\\gpio#board0", device});
    }
    const char* hwmon = std::getenv("VELOTREK_HWMON");
    static constexpr CabinetClassId kHwMonitorClass{0x5D3A1F20, 0x6B7C, 0x4E11, {0x9A, 0x41, 0x56, 0x4C, 0x54, 0x48, 0x57, 0x4D}};
    devices->push_back({kHwMonitorClass, kCabinetHwMonitorPath,
                        std::make_shared<CabinetHwMonitorDevice>(hwmon && *hwmon ? hwmon : "")});
}

} // namespace plat
