// Simulated backend of platform/cabinet: the cabinet's memories (cabinet_memory.h) are
// present from the start; other devices and services are what tests and the simulated
// cabinet parts add.
#include "platform/cabinet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "environment_devices.h"
#include "cabinet_service_table.h"
#include "platform/cabinet_memory.h"

namespace plat {

namespace {

// Keeps one table of devices and one of services, and carries requests between callers and the
// device models. Issue registers a request in the device's shared state and hands it to the
// model's Start; the model reports through CabinetRequestComplete, which wakes CabinetRequestWait.
// Closing a device and releasing a request both cancel first and then wait without limit, so a
// model has to complete each request it accepted. g_table_mutex guards the tables, while each
// device state and each request has its own lock. The memories are looked up before the added
// devices, in enumeration and in opening.
struct DeviceEntry {
    CabinetClassId id;
    std::u16string path;
    std::shared_ptr<CabinetDeviceModel> model;
};

// The handler is shared, so a service that is already open can still call it after a reset has
// dropped the table entry.
struct ServiceEntry {
    std::u16string name;
    std::shared_ptr<std::function<long(uint32_t)>> handler;
};

std::mutex g_table_mutex;
std::vector<DeviceEntry> g_devices;
std::vector<ServiceEntry> g_services;

// This order is also the order in which enumeration counts the memories.
constexpr CabinetMemoryKind kMemories[] = {CabinetMemoryKind::kEeprom, CabinetMemoryKind::kSram,
                                           CabinetMemoryKind::kDs};
// The model behind each memory's path (null: absent); the file backend until a test puts
// another. Made at first use, under the table lock.
std::shared_ptr<CabinetDeviceModel> g_memories[3];
// A separate flag, since a null slot already means an absent memory and can't also mean that
// nothing was made yet.
bool g_memories_made = false;

// kEeprom leaves the switch for the shared return, so every path yields an index inside
// g_memories.
size_t MemoryIndex(CabinetMemoryKind memory) {
    switch (memory) {
    case CabinetMemoryKind::kSram:
        return 1;
    case CabinetMemoryKind::kDs:
        return 2;
    case CabinetMemoryKind::kEeprom:
        break;
    }
    return 0;
}

// The caller holds g_table_mutex. The environment's devices are appended, so a reset has to empty
// g_devices first or they would be listed twice.
void MakeFileMemoriesLocked() {
    for (CabinetMemoryKind memory : kMemories) {
        g_memories[MemoryIndex(memory)] = CabinetMakeFileMemory(memory);
    }
    for (EnvironmentDevice& device : CabinetEnvironmentDevices()) {
        g_devices.push_back({device.id, std::move(device.path), std::move(device.model)});
    }
    g_memories_made = true;
}

void EnsureMemoriesLocked() {
    if (!g_memories_made) {
        MakeFileMemoriesLocked();
    }
}

// Folds only a to z: 'b' (0x62) becomes 0x42, while an accented letter stays as it is and must
// match exactly.
char16_t AsciiUpper(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c; }

// The sizes are compared first, which lets the loop index both strings with one counter. "dev1"
// and "DEV1" are the same name here.
bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

// What the device handle and its requests share, so that requests outlive a closed handle.
struct DeviceState {
    // Shared with the table, so the model lives on for this handle after CabinetRemoveDevice or a
    // reset.
    std::shared_ptr<CabinetDeviceModel> model;
    std::mutex mutex;
    // Holds each request from Issue until its release, finished or not. The pointers don't own;
    // the lock above guards the set.
    std::set<CabinetRequest*> requests;
    bool counted = false; // the model accepted the open and hears of the close
};

}  // namespace

struct CabinetDevice {
    std::shared_ptr<DeviceState> state;
};

struct CabinetRequest {
    std::shared_ptr<DeviceState> device;
    // Guards the fields below. `finished` turns true once and never goes back, and the error and
    // the count mean something only after that.
    std::mutex mutex;
    std::condition_variable finished_cv;
    bool finished = false;
    // Makes sure the model hears of a cancel at most once per request, even when close and release
    // both ask.
    bool cancel_asked = false;
    long error = kErrorSuccess;
    uint32_t transferred = 0;
};

bool operator==(const CabinetClassId& a, const CabinetClassId& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

CabinetDeviceModel::~CabinetDeviceModel() = default;

// The default ends the request at once. A model that keeps it must not touch the request
// afterwards, since a waiting release may already have deleted it.
void CabinetDeviceModel::Cancel(CabinetRequest* request) {
    CabinetRequestComplete(request, kErrorOperationAborted, 0);
}

// Any other answer from an override makes CabinetDeviceOpen fail with that same error.
long CabinetDeviceModel::Opened() {
    return kErrorSuccess;
}

void CabinetDeviceModel::Closed() {}

// ---- enumeration and opening ------------------------------------------------------------------

long CabinetEnumDeviceInterface(const CabinetClassId& id, uint32_t index, char16_t* path, size_t capacity,
                                size_t* length) {
    // A null path with capacity 0 is a length query: `length` is filled in and the answer is
    // kErrorInsufficientBuffer.
    if (!path && capacity > 0) {
        return kErrorInvalidParameter;
    }
    std::u16string found;
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        EnsureMemoriesLocked();
        // Counts the entries of the class across memories and devices, so the index runs on from
        // one list to the other. With one present memory of the class, index 1 passes it (0 is not
        // 1) and takes the first device of the class.
        uint32_t seen = 0;
        bool any = false;
        for (CabinetMemoryKind memory : kMemories) {
            // The class test stands before seen++, so entries of other classes don't use up an
            // index.
            if (!any && g_memories[MemoryIndex(memory)] && CabinetMemoryClass(memory) == id && seen++ == index) {
                found = CabinetMemoryPath(memory);
                any = true;
            }
        }
        for (const DeviceEntry& entry : g_devices) {
            if (any) {
                break;
            }
            if (entry.id == id && seen++ == index) {
                found = entry.path;
                any = true;
                break;
            }
        }
        if (!any) {
            return kErrorNoMoreItems;
        }
    }
    // Written before the capacity check, so that a caller whose buffer is too small learns the
    // size. The terminator isn't counted.
    if (length) {
        *length = found.size();
    }
    // A path of 10 characters needs a capacity of 11; with 10, the buffer is left untouched.
    if (capacity < found.size() + 1) {
        return kErrorInsufficientBuffer;
    }
    std::copy(found.begin(), found.end(), path);
    path[found.size()] = u'\0';
    return kErrorSuccess;
}

long CabinetDeviceOpen(const char16_t* path, CabinetDevice** out) {
    if (!out) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (!path) {
        return kErrorInvalidParameter;
    }
    std::u16string wanted(path);
    std::lock_guard<std::mutex> lock(g_table_mutex);
    EnsureMemoriesLocked();
    for (CabinetMemoryKind memory : kMemories) {
        const std::shared_ptr<CabinetDeviceModel>& model = g_memories[MemoryIndex(memory)];
        if (model && SameName(CabinetMemoryPath(memory), wanted)) {
            // A memory is opened without asking its model, and `counted` stays false, so the close
            // doesn't call Closed either.
            auto state = std::make_shared<DeviceState>();
            state->model = model;
            *out = new CabinetDevice{state};
            return kErrorSuccess;
        }
    }
    for (const DeviceEntry& entry : g_devices) {
        if (SameName(entry.path, wanted)) {
            // Runs under the table lock, which isn't recursive: an Opened override must not open,
            // add or remove devices itself. A refusal ends the search.
            const long opened = entry.model->Opened();
            if (opened != kErrorSuccess) {
                return opened;
            }
            auto state = std::make_shared<DeviceState>();
            state->model = entry.model;
            // Set only after the model accepted, so each Closed pairs with one successful Opened.
            state->counted = true;
            *out = new CabinetDevice{state};
            return kErrorSuccess;
        }
    }
    return kErrorFileNotFound;
}

// Ends the device's requests but doesn't free them; their owners still release each one, before or
// after the close.
void CabinetDeviceClose(CabinetDevice* device) {
    if (!device) {
        return;
    }
    std::vector<CabinetRequest*> running;
    {
        std::lock_guard<std::mutex> lock(device->state->mutex);
        // Works on a copy, because the model's Cancel and the wait may take long and must not hold
        // the device lock. The pointers stay valid only if nobody releases these requests while
        // the close runs.
        running.assign(device->state->requests.begin(), device->state->requests.end());
    }
    for (CabinetRequest* request : running) {
        CabinetRequestCancel(request);
        // Returns at once for a finished request; otherwise it lasts until the model has completed
        // it.
        CabinetRequestWait(request, kInfinite);
    }
    // Comes after the waits, so the model hears of the close when none of the copied requests is
    // running.
    if (device->state->counted) {
        device->state->model->Closed();
    }
    delete device;
}

// ---- requests ---------------------------------------------------------------------------------

namespace {

// The one way into a model for reads, writes and controls. `out` receives a request only on
// success and is null after the later failures.
long Issue(CabinetDevice* device, const CabinetRequestInfo& info, CabinetRequest** out) {
    if (!out) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (!device) {
        return kErrorInvalidHandle;
    }
    // A null buffer is accepted only with size 0, so models needn't check for a null pointer with
    // a length.
    if ((!info.input && info.input_size > 0) || (!info.output && info.output_size > 0)) {
        return kErrorInvalidParameter;
    }
    CabinetRequest* request = new CabinetRequest;
    request->device = device->state;
    {
        std::lock_guard<std::mutex> lock(device->state->mutex);
        // Registered before Start, because the model may complete the request, even from another
        // thread, before Start returns.
        device->state->requests.insert(request);
    }
    long error = device->state->model->Start(request, info);
    // An error from Start means the model refused: it must keep no pointer to the request, which
    // is deleted here. A failure that comes later is reported through CabinetRequestComplete
    // instead.
    if (error != kErrorSuccess) {
        {
            std::lock_guard<std::mutex> lock(device->state->mutex);
            device->state->requests.erase(request);
        }
        delete request;
        return error;
    }
    *out = request;
    return kErrorSuccess;
}

}  // namespace

// The braces fill CabinetRequestInfo by position: kind, code, offset, input and its size, output
// and its size. A read has only an output, a write only an input.
long CabinetRead(CabinetDevice* device, uint64_t offset, void* buffer, uint32_t size, CabinetRequest** out) {
    return Issue(device, {CabinetRequestKind::kRead, 0, offset, nullptr, 0, buffer, size}, out);
}

long CabinetWrite(CabinetDevice* device, uint64_t offset, const void* data, uint32_t size,
                  CabinetRequest** out) {
    return Issue(device, {CabinetRequestKind::kWrite, 0, offset, data, size, nullptr, 0}, out);
}

long CabinetIoControl(CabinetDevice* device, uint32_t code, const void* input, uint32_t input_size, void* output,
                      uint32_t output_size, CabinetRequest** out) {
    return Issue(device, {CabinetRequestKind::kControl, code, 0, input, input_size, output, output_size}, out);
}

// The first completion wins and later ones are ignored, so a cancel that crosses a normal finish
// can't overwrite the result.
void CabinetRequestComplete(CabinetRequest* request, long error, uint32_t transferred) {
    if (!request) {
        return;
    }
    std::lock_guard<std::mutex> lock(request->mutex);
    if (request->finished) {
        return;
    }
    request->finished = true;
    request->error = error;
    request->transferred = transferred;
    // Notified under the lock: the waiter may release the request as soon as it sees it
    // finished.
    request->finished_cv.notify_all();
}

int CabinetRequestWait(CabinetRequest* request, uint32_t timeout_ms) {
    if (!request) {
        return kWaitFailed;
    }
    std::unique_lock<std::mutex> lock(request->mutex);
    // The test runs before the first sleep and after each wake-up, so an earlier completion isn't
    // missed and a spurious wake-up doesn't end the wait. A timeout of 0 merely polls.
    auto done = [request] { return request->finished; };
    if (timeout_ms == kInfinite) {
        request->finished_cv.wait(lock, done);
    } else if (!request->finished_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done)) {
        return kWaitTimeout;
    }
    return kWaitObject0;
}

// False means there is no result yet, and the outputs are untouched. A failed request still gives
// true: after an abort, `error` holds kErrorOperationAborted.
bool CabinetRequestResult(CabinetRequest* request, long* error, uint32_t* transferred) {
    if (!request) {
        return false;
    }
    std::lock_guard<std::mutex> lock(request->mutex);
    if (!request->finished) {
        return false;
    }
    if (error) {
        *error = request->error;
    }
    if (transferred) {
        *transferred = request->transferred;
    }
    return true;
}

// True says that a cancel was asked, now or earlier, not that the request was aborted; it may
// still finish with its normal result.
bool CabinetRequestCancel(CabinetRequest* request) {
    if (!request) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(request->mutex);
        if (request->finished) {
            return false;
        }
        if (request->cancel_asked) {
            return true;
        }
        request->cancel_asked = true;
    }
    // Called without the request's lock, since the model may complete the request right here, and
    // CabinetRequestComplete takes that same lock.
    request->device->model->Cancel(request);
    return true;
}

// May be called in any state: an unfinished request is cancelled and waited for, which can block
// as long as the model needs to stop. It also works after the device was closed, because the
// request holds the device state itself.
void CabinetRequestRelease(CabinetRequest* request) {
    if (!request) {
        return;
    }
    CabinetRequestCancel(request);
    CabinetRequestWait(request, kInfinite);
    {
        std::lock_guard<std::mutex> lock(request->device->mutex);
        // Taken out before the delete, so that a later close doesn't copy a dangling pointer.
        request->device->requests.erase(request);
    }
    // Take the completer's lock once more, so that its notify has returned.
    { std::lock_guard<std::mutex> lock(request->mutex); }
    delete request;
}

// ---- simulated devices ------------------------------------------------------------------------

bool CabinetAddDevice(const CabinetClassId& id, const char16_t* path, std::shared_ptr<CabinetDeviceModel> model) {
    if (!path || !*path || !model) {
        return false;
    }
    std::u16string name(path);
    std::lock_guard<std::mutex> lock(g_table_mutex);
    // The memories' paths are reserved even while a memory is absent, since opening looks at the
    // memories first and would hide the device once the memory is back.
    for (CabinetMemoryKind memory : kMemories) {
        if (SameName(CabinetMemoryPath(memory), name)) {
            return false;
        }
    }
    for (const DeviceEntry& entry : g_devices) {
        if (SameName(entry.path, name)) {
            return false;
        }
    }
    g_devices.push_back({id, name, std::move(model)});
    return true;
}

// Handles that are already open go on working with the model they share. The memories aren't in
// this list and can't be removed here.
bool CabinetRemoveDevice(const char16_t* path) {
    if (!path) {
        return false;
    }
    std::u16string name(path);
    std::lock_guard<std::mutex> lock(g_table_mutex);
    auto it = std::find_if(g_devices.begin(), g_devices.end(),
                           [&name](const DeviceEntry& entry) { return SameName(entry.path, name); });
    if (it == g_devices.end()) {
        return false;
    }
    g_devices.erase(it);
    return true;
}

void CabinetResetForTests() {
    std::vector<DeviceEntry> devices;
    std::vector<ServiceEntry> services;
    std::shared_ptr<CabinetDeviceModel> memories[3];
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        // Swapping moves ownership to the locals, so no model is destroyed under the lock.
        // CabinetStallingDevice, for one, joins threads in its destructor.
        devices.swap(g_devices);
        services.swap(g_services);
        for (size_t i = 0; i < 3; ++i) {
            memories[i].swap(g_memories[i]);
        }
        // Rebuilt at once rather than at next use, which also lists the environment's devices
        // again.
        MakeFileMemoriesLocked();
    }
    // The models go out of scope here, outside the table lock.
    cabinet_internal::StopBuiltInServices();
}

// A null model makes the memory absent, so enumeration and opening pass it over. Handles already
// open keep the model they had.
void CabinetSetMemoryDevice(CabinetMemoryKind memory, std::shared_ptr<CabinetDeviceModel> model) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        // Must come before the swap; otherwise the next first use would overwrite the given model
        // with the file backend.
        EnsureMemoriesLocked();
        g_memories[MemoryIndex(memory)].swap(model);
    }
    // The previous model, now in `model`, is let go here, outside the table lock.
}

// Changes only the three memories; added devices and services stay.
void CabinetUseFileMemories() {
    for (CabinetMemoryKind memory : kMemories) {
        CabinetSetMemoryDevice(memory, CabinetMakeFileMemory(memory));
    }
}

namespace {

// Runs its handler inside Start on the caller's thread, so an accepted request is already finished
// when CabinetRead and its siblings return.
class ImmediateDevice : public CabinetDeviceModel {
public:
    explicit ImmediateDevice(std::function<long(const CabinetRequestInfo&, uint32_t*)> handler)
        : m_handler(std::move(handler)) {}
    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override {
        uint32_t transferred = 0;
        long error = m_handler ? m_handler(info, &transferred) : kErrorInvalidFunction;
        // Only success completes the request. An error is returned as a refusal, and Issue deletes
        // the request, so the caller gets the error but no request.
        if (error == kErrorSuccess) {
            CabinetRequestComplete(request, kErrorSuccess, transferred);
        }
        return error;
    }

private:
    std::function<long(const CabinetRequestInfo&, uint32_t*)> m_handler;
};

}  // namespace

std::shared_ptr<CabinetDeviceModel> CabinetMakeImmediateDevice(
    std::function<long(const CabinetRequestInfo& info, uint32_t* transferred)> handler) {
    return std::make_shared<ImmediateDevice>(std::move(handler));
}

struct CabinetStallingDevice::State {
    // Set in the constructor before any thread exists, so the stoppers read it without the lock.
    uint32_t cancel_delay_ms;
    std::atomic<int> started{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> finished{0};
    // Guards only the list of threads; the counters are atomic.
    std::mutex mutex;
    std::vector<std::thread> stoppers;
};

CabinetStallingDevice::CabinetStallingDevice(uint32_t cancel_delay_ms) : m_state(new State) {
    m_state->cancel_delay_ms = cancel_delay_ms;
}

// The stoppers use the State through a raw pointer, so all of them have to end before m_state
// goes. They are joined outside the lock.
CabinetStallingDevice::~CabinetStallingDevice() {
    std::vector<std::thread> stoppers;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        stoppers.swap(m_state->stoppers);
    }
    for (std::thread& stopper : stoppers) {
        stopper.join();
    }
}

// Accepts each request and never completes it; only Cancel brings it to an end.
long CabinetStallingDevice::Start(CabinetRequest*, const CabinetRequestInfo&) {
    ++m_state->started;
    return kErrorSuccess;
}

void CabinetStallingDevice::Cancel(CabinetRequest* request) {
    ++m_state->cancelled;
    if (m_state->cancel_delay_ms == 0) {
        // Counted before the completion, so whoever is woken by it already sees the new count.
        ++m_state->finished;
        CabinetRequestComplete(request, kErrorOperationAborted, 0);
        return;
    }
    State* state = m_state.get();
    std::lock_guard<std::mutex> lock(state->mutex);
    // Completes from another thread after the delay: with 50 ms, releasing a running request
    // blocks for at least that long. The request stays valid until then, because its release waits
    // for this completion.
    state->stoppers.emplace_back([state, request] {
        std::this_thread::sleep_for(std::chrono::milliseconds(state->cancel_delay_ms));
        ++state->finished;
        CabinetRequestComplete(request, kErrorOperationAborted, 0);
    });
}

int CabinetStallingDevice::started() const { return m_state->started.load(); }
int CabinetStallingDevice::cancelled() const { return m_state->cancelled.load(); }
int CabinetStallingDevice::finished() const { return m_state->finished.load(); }

// ---- services ---------------------------------------------------------------------------------

struct CabinetService {
    std::shared_ptr<std::function<long(uint32_t)>> handler;
};

// Added services are searched before the built-in ones, so a test can put its own handler in place
// of a built-in service.
long CabinetServiceOpen(const char16_t* name, CabinetService** out) {
    if (!out) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (!name) {
        return kErrorInvalidParameter;
    }
    std::u16string wanted(name);
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        for (const ServiceEntry& entry : g_services) {
            if (SameName(entry.name, wanted)) {
                *out = new CabinetService{entry.handler};
                return kErrorSuccess;
            }
        }
    }
    // Asked after the table lock is let go, since this may start the service's thread. An empty
    // function means that no built-in service has the name.
    if (auto handler = cabinet_internal::BuiltInServiceHandler(wanted)) {
        *out = new CabinetService{std::make_shared<std::function<long(uint32_t)>>(std::move(handler))};
        return kErrorSuccess;
    }
    return kErrorServiceDoesNotExist;
}

long CabinetServiceControl(CabinetService* service, uint32_t code) {
    if (!service) {
        return kErrorInvalidHandle;
    }
    // Only the user-defined range of service control codes gets through: 127 is refused here,
    // while 128 reaches the handler.
    if (code < 128 || code > 255) {
        return kErrorInvalidParameter;
    }
    // Runs on the caller's thread with no table lock held, so a handler may use the functions
    // above.
    return (*service->handler)(code);
}

void CabinetServiceClose(CabinetService* service) { delete service; }

// Names that differ only in ASCII case count as duplicates. Built-in names aren't checked.
bool CabinetAddService(const char16_t* name, std::function<long(uint32_t code)> handler) {
    if (!name || !*name || !handler) {
        return false;
    }
    std::u16string wanted(name);
    std::lock_guard<std::mutex> lock(g_table_mutex);
    for (const ServiceEntry& entry : g_services) {
        if (SameName(entry.name, wanted)) {
            return false;
        }
    }
    g_services.push_back({wanted, std::make_shared<std::function<long(uint32_t)>>(std::move(handler))});
    return true;
}

namespace cabinet_internal {

// Lets the built-in services match names by the same rule as the table.
bool SameServiceName(const std::u16string& a, const std::u16string& b) { return SameName(a, b); }

}  // namespace cabinet_internal

}  // namespace plat
