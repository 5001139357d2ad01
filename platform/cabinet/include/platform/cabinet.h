// platform/cabinet: the cabinet's devices and services.
//
// Contract
// - Devices are found by the identifier of their interface class. CabinetEnumDeviceInterface
//   answers the path of the present interface number `index` of a class, numbered from 0, and
//   kErrorNoMoreItems past the last. A class with no present device answers kErrorNoMoreItems
//   at index 0. The cabinet's memories are present from the start (cabinet_memory.h); any
//   other device only once a simulated one is added (CabinetAddDevice).
// - A device is opened by its interface path (compared without regard to the case of ASCII
//   letters); a path no device has answers kErrorFileNotFound. An open device handle stays
//   valid when its device is removed; new opens then fail.
// - Reads, writes and controls are requests: issuing one answers kErrorSuccess and a request
//   handle, or an error and no request (kErrorInvalidHandle for a null device, kErrorInvalid-
//   Parameter for a null buffer with a non-zero size, or what the device refuses, for example
//   kErrorInvalidFunction for a control code it does not know). An issued request runs until
//   it finishes; it may finish before the issuing call returns. The caller's buffers stay in
//   use, and may be written by the device, until the request has finished.
// - A finished request has a result: kErrorSuccess or an error, and the bytes transferred.
//   CabinetRequestCancel asks the device to stop a request; the request finishes later (with
//   kErrorOperationAborted unless it completed first), so a caller waits for it after
//   cancelling. Releasing a request that has not finished cancels it and waits for it to
//   finish, so no device writes into a released request's buffers. Closing a device does the
//   same for each of its requests still running, and then frees requests not yet released
//   only when they are released.
// - Services are opened by name. The I/O management service "tvmanageio" is built in
//   (cabinet_usb.h); any other exists only once added (CabinetAddService), so opens answer
//   kErrorServiceDoesNotExist. An added service takes the place of a built-in one of its name. A user-defined control
//   code is 128 to 255; any other answers kErrorInvalidParameter without reaching the service.
// - Everything here is thread safe. A request handle is waited for, cancelled and released by
//   any thread, but released once.
// - Simulated devices implement CabinetDeviceModel: the layer calls Start on the issuing thread
//   and Cancel when the issuer cancels; the model finishes each request it accepted exactly
//   once with CabinetRequestComplete, from any thread, at once or later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os.h"

namespace plat {

// The identifier of a device interface class.
struct CabinetClassId {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool operator==(const CabinetClassId& a, const CabinetClassId& b);

constexpr long kErrorSharingViolation = 32;

// ---- devices ------------------------------------------------------------------------------

// Writes the path (terminated) of interface `index` of class `id` into `path`, which holds
// `capacity` characters. `length` (may be null) receives the path's length without the
// terminator, also when it does not fit, which answers kErrorInsufficientBuffer. `path` may be
// null with a capacity of 0 to ask for the length.
long CabinetEnumDeviceInterface(const CabinetClassId& id, uint32_t index, char16_t* path,
                                size_t capacity, size_t* length);

struct CabinetDevice;
struct CabinetRequest;

long CabinetDeviceOpen(const char16_t* path, CabinetDevice** out);
// Cancels the device's running requests and waits for them (see the contract). Null is
// ignored.
void CabinetDeviceClose(CabinetDevice* device);

long CabinetRead(CabinetDevice* device, uint64_t offset, void* buffer, uint32_t size,
                 CabinetRequest** out);
long CabinetWrite(CabinetDevice* device, uint64_t offset, const void* data, uint32_t size,
                  CabinetRequest** out);
long CabinetIoControl(CabinetDevice* device, uint32_t code, const void* input, uint32_t input_size,
                      void* output, uint32_t output_size, CabinetRequest** out);

// Waits up to `timeout_ms` (0 polls, kInfinite waits without limit) for the request to
// finish: kWaitObject0 when it has, kWaitTimeout, or kWaitFailed for a null request.
int CabinetRequestWait(CabinetRequest* request, uint32_t timeout_ms);
// False while the request runs (or for a null request); else true with its result.
// `error` and `transferred` may be null.
bool CabinetRequestResult(CabinetRequest* request, long* error, uint32_t* transferred);
// Asks the device to stop the request. False when it had already finished.
bool CabinetRequestCancel(CabinetRequest* request);
// Cancels and waits when still running, then frees the request. Null is ignored.
void CabinetRequestRelease(CabinetRequest* request);

// ---- simulated devices --------------------------------------------------------------------

enum class CabinetRequestKind { kRead, kWrite, kControl };

// What a request asks, as the device model sees it. For a read `output` is the buffer; for a
// write `input` the data; for a control both as issued.
struct CabinetRequestInfo {
    CabinetRequestKind kind;
    uint32_t code;  // the control code (0 for reads and writes)
    uint64_t offset;
    const void* input;
    uint32_t input_size;
    void* output;
    uint32_t output_size;
};

class CabinetDeviceModel {
public:
    virtual ~CabinetDeviceModel();
    // Answers kErrorSuccess when the model takes the request (and will complete it), or an
    // error to refuse it, in which case the request is never issued.
    virtual long Start(CabinetRequest* request, const CabinetRequestInfo& info) = 0;
    // The issuer cancels a request the model has not completed yet. The default completes it
    // at once with kErrorOperationAborted.
    virtual void Cancel(CabinetRequest* request);
    // A handle opens the device: kErrorSuccess, or an error the open answers (a device that
    // allows one handle at a time answers kErrorSharingViolation). The default allows any.
    virtual long Opened();
    // A handle that Opened accepted is closed, after its requests have finished.
    virtual void Closed();
};

// Finishes a request with its result. A second completion of one request is ignored while
// the request exists; once it has finished the issuer may release it, so a model touches a
// request no more after completing it (a Cancel may still come for a request the model has
// just completed; completing it again is then harmless).
void CabinetRequestComplete(CabinetRequest* request, long error, uint32_t transferred);

// Adds a device interface of class `id` with `path`; false when a device has that path already.
bool CabinetAddDevice(const CabinetClassId& id, const char16_t* path,
                      std::shared_ptr<CabinetDeviceModel> model);
// Removes it (open handles keep working). False when no device has that path.
bool CabinetRemoveDevice(const char16_t* path);
// Removes every added device and service and puts the file backend behind the memories again
// (tests call it in their tear-down).
void CabinetResetForTests();

// A device that answers each request at once from `handler`: kErrorSuccess completes the
// request with the bytes the handler sets, an error refuses it (the issuing call answers it).
std::shared_ptr<CabinetDeviceModel> CabinetMakeImmediateDevice(
    std::function<long(const CabinetRequestInfo& info, uint32_t* transferred)> handler);

// A device that takes every request and never completes one by itself; a cancelled request
// finishes with kErrorOperationAborted after `cancel_delay_ms` (from another thread when not
// 0), as a driver that needs time to stop does. It counts what happened.
class CabinetStallingDevice : public CabinetDeviceModel {
public:
    explicit CabinetStallingDevice(uint32_t cancel_delay_ms = 0);
    ~CabinetStallingDevice() override;
    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override;
    void Cancel(CabinetRequest* request) override;
    int started() const;
    int cancelled() const;
    int finished() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// ---- services -----------------------------------------------------------------------------

struct CabinetService;

long CabinetServiceOpen(const char16_t* name, CabinetService** out);
// Sends a user-defined control code (128 to 255) to the service: kErrorSuccess, what the
// service answers, kErrorInvalidParameter for another code, kErrorInvalidHandle for null.
long CabinetServiceControl(CabinetService* service, uint32_t code);
void CabinetServiceClose(CabinetService* service);

// Adds a simulated service whose controls `handler` answers; false when the name (compared
// without regard to the case of ASCII letters) exists.
bool CabinetAddService(const char16_t* name, std::function<long(uint32_t code)> handler);

}  // namespace plat
