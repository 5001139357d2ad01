/*
 * Runs file requests as small step machines. Public operations go through Submit, which appends a
 * request to the file's queue; Service takes the oldest and runs its handler until it finishes or
 * has to wait. A handler does device work by calling one primitive at a time through Call, which
 * parks the handler in m_Saved and makes the primitive current. The synchronous forms use the same
 * queue with other primitives, and Submit loops on Service until BUSY clears. Handlers get m_iStep
 * and m_Current by reference, so the next step must be stored before Call replaces both.
 */
#include "oxmere/ox_filebase.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"

#include <new>

namespace {

// The primitive of each role, queued form and synchronous form.
struct Slots {
    OxFileHandler open;
    OxFileHandler open_write;
    OxFileHandler size;
    OxFileHandler read;
    OxFileHandler write;
    OxFileHandler seek;
};

const Slots kQueued = {&OxFileBase::OpenRead, &OxFileBase::OpenWrite, &OxFileBase::QuerySize,
                       &OxFileBase::ReadData, &OxFileBase::WriteData, &OxFileBase::SeekData};
const Slots kSync = {&OxFileBase::OpenReadSync, &OxFileBase::OpenWriteSync, &OxFileBase::QuerySizeSync,
                     &OxFileBase::ReadDataSync, &OxFileBase::WriteDataSync, &OxFileBase::SeekDataSync};

const Slots& SlotsOf(bool sync) {
    return sync ? kSync : kQueued;
}

} // namespace

OxFileBase::OxFileBase(const char* device_path, const char* name)
    : m_uServiceState(OX_FILE_UNREGISTERED), m_uOpened(0), m_pNextFile(nullptr), m_pPrevFile(nullptr),
      m_pszPath(nullptr), m_pBuffer(nullptr), m_iSize(-1), m_iByteSize(-1), m_iDeviceType(0),
      m_pServer(nullptr), m_pQueue(nullptr), m_iStep(0), m_Current(), m_iDepth(0), m_Saved(),
      m_pBufferHeap(nullptr) {
    SetTag(OX_TAG('F', 'I', 'L', 'E'));
    OxFileServer* server = OxFileServerGet();
    if (!server) {
        OxPrintWarning("File server does not exist.");
        AddFlags(OX_FILE_FAILED);
        return;
    }
    // Resolve allocates m_pszPath, which this object then owns. On -1 the state stays UNREGISTERED
    // and m_pServer null, so later requests fail in Submit and the destructor has nothing to
    // unregister.
    m_iDeviceType = server->Resolve(&m_pszPath, device_path, name);
    if (m_iDeviceType == -1) {
        AddFlags(OX_FILE_FAILED);
        return;
    }
    m_pServer = server;
    server->RegisterFile(this);
    m_uServiceState = OX_FILE_IDLE;
}

OxFileBase::~OxFileBase() {
    // m_pServer is null when construction failed or when the server was destroyed first and
    // detached this file.
    if (m_pServer) {
        m_pServer->UnregisterFile(this);
    }
    DropRequests();
    if (m_pszPath) {
        OxHeapFree(m_pszPath);
    }
    FreeBuffer();
}

void OxFileBase::FreeBuffer() {
    if (!m_pBuffer) {
        return;
    }
    // The block goes back to the heap it came from; a null m_pBufferHeap stands for OxHeapAlloc.
    // Both fields are reset together, which HandleStream relies on, as it sets only m_pBuffer.
    if (m_pBufferHeap) {
        m_pBufferHeap->Free(m_pBuffer);
    } else {
        OxHeapFree(m_pBuffer);
    }
    m_pBuffer = nullptr;
    m_pBufferHeap = nullptr;
}

// ---- operations ---------------------------------------------------------------------------

int OxFileBase::ReadAsync(void* buffer, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleRead, nullptr, buffer, offset, size, false);
}

int OxFileBase::Read(void* buffer, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleReadSync, nullptr, buffer, offset, size, true);
}

int OxFileBase::LoadAsync(OxHeap* heap, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleLoad, heap, nullptr, offset, size, false);
}

int OxFileBase::Load(OxHeap* heap, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleLoadSync, heap, nullptr, offset, size, true);
}

int OxFileBase::StreamAsync(OxFIFO* consumer, uint32_t chunk_size) {
    // A chunk size above 0x7FFFFFFF would not fit when HandleStream stores it as int32_t.
    if (!consumer || chunk_size == 0 || chunk_size > 0x7FFFFFFFu) {
        OxPrintWarning("illegal stream request.");
        return 0;
    }
    return Submit(&OxFileBase::HandleStream, consumer, nullptr, 0, chunk_size, false);
}

int OxFileBase::OpenAsync() {
    return Submit(&OxFileBase::HandleOpen, nullptr, nullptr, 0, 0, false);
}

int OxFileBase::Open() {
    return Submit(&OxFileBase::HandleOpenSync, nullptr, nullptr, 0, 0, true);
}

// Only the pointer is queued, so data has to stay alive and unchanged until the request has
// finished. The const is cast away to fit the shared request record.
int OxFileBase::WriteAsync(const void* data, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleWrite, nullptr, const_cast<void*>(data), offset, size, false);
}

int OxFileBase::Write(const void* data, uint32_t offset, uint32_t size) {
    return Submit(&OxFileBase::HandleWriteSync, nullptr, const_cast<void*>(data), offset, size, true);
}

int OxFileBase::Submit(OxFileHandler handler, void* context, void* buffer, uint32_t offset, uint32_t size,
                       bool sync) {
    ClearFlags(OX_FILE_FAILED);
    AddFlags(OX_FILE_BUSY);
    bool queued = false;
    if (m_uServiceState == OX_FILE_UNREGISTERED) {
        // Never serviced: fail now rather than stay busy for ever.
        AddFlags(OX_FILE_FAILED);
        SetErrorCode(OX_FILE_ERROR_OPEN);
    } else {
        queued = Queue(handler, context, buffer, offset, size) != 0;
    }
    if (!queued) {
        // BUSY also covers earlier requests, so a refused one clears it only when nothing is
        // queued or running.
        if (!m_pQueue && m_uServiceState != OX_FILE_RUNNING) {
            ClearFlags(OX_FILE_BUSY);
        }
        return 0;
    }
    if (!sync) {
        return 1;
    }
    // Requests queued earlier run first in this loop. If one of them ends in Fail, this request is
    // dropped with it and the call returns 0.
    while (m_uFlags & OX_FILE_BUSY) {
        Service();
    }
    return IsFailed() ? 0 : 1;
}

int OxFileBase::Queue(OxFileHandler handler, void* context, void* buffer, uint32_t offset, uint32_t size) {
    OxFileRequest* request = static_cast<OxFileRequest*>(OxHeapAlloc(sizeof(OxFileRequest)));
    if (!request) {
        OxPrintWarning("alloc fail.");
        return 0;
    }
    new (request) OxFileRequest{handler, 0, context, buffer, offset, size, nullptr};
    // tail points at the link to fill, so an empty queue needs no special case, and appending
    // keeps requests in the order of submission.
    OxFileRequest** tail = &m_pQueue;
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = request;
    return 1;
}

void OxFileBase::DropRequests() {
    while (m_pQueue) {
        OxFileRequest* next = m_pQueue->next;
        OxHeapFree(m_pQueue);
        m_pQueue = next;
    }
}

// Ends the current operation and drops the queued ones. Depth 0 tells Service not to go back to
// the calling handler, and the returned 1 marks the operation as finished, so callers return it
// straight on.
int OxFileBase::Fail(int code) {
    AddFlags(OX_FILE_FAILED);
    SetErrorCode(code);
    DropRequests();
    m_iDepth = 0;
    return 1;
}

// ---- service ------------------------------------------------------------------------------

void OxFileBase::Service() {
    // One call can finish several requests: the loop goes on until the queue is empty or a handler
    // returns 0 to wait. m_uServiceState stays RUNNING across such a wait, so the next call
    // resumes m_Current at m_iStep instead of taking a new request.
    for (;;) {
        if (m_uServiceState == OX_FILE_IDLE) {
            OxFileRequest* oldest = m_pQueue;
            if (!oldest) {
                return;
            }
            // The request is copied and its node freed before the handler runs, so DropRequests
            // during a failure cannot free the request in use.
            m_pQueue = oldest->next;
            m_Current = *oldest;
            m_Current.next = nullptr;
            OxHeapFree(oldest);
            AddFlags(OX_FILE_BUSY);
            m_iDepth = 0;
            m_iStep = 0;
        } else if (m_uServiceState != OX_FILE_RUNNING) {
            return;
        }
        m_uServiceState = OX_FILE_RUNNING;
        // Both a started primitive and a wait return 0; only a changed depth tells them apart.
        int32_t depth = m_iDepth;
        if ((this->*m_Current.handler)(m_iStep, m_Current) == 0) {
            if (m_iDepth != depth) {
                continue; // a primitive was called: it runs now
            }
            return; // waits for the next service
        }
        // After Fail the depth is 0 even if a primitive was running, so the request then ends
        // below rather than resuming its handler.
        if (m_iDepth == 1) {
            // The primitive finished: back to the handler that called it.
            m_iStep = m_Saved.step;
            m_Current = m_Saved.request;
            m_iDepth = 0;
            continue;
        }
        if (!m_pQueue) {
            ClearFlags(OX_FILE_BUSY);
        }
        m_uServiceState = OX_FILE_IDLE;
    }
}

bool OxFileBase::CallPrimitive(OxFileHandler slot, void* context, void* buffer, uint32_t offset,
                               uint32_t size) {
    // There is one save slot, so a primitive cannot call another; Call turns that into
    // OX_FILE_ERROR_NESTED.
    if (m_iDepth != 0) {
        return false;
    }
    // The step saved is the one the handler set for its return, and the saved request includes the
    // limits applied by LimitRequest.
    m_Saved.step = m_iStep;
    m_Saved.request = m_Current;
    m_iDepth = 1;
    m_Current = OxFileRequest{slot, 0, context, buffer, offset, size, nullptr};
    m_iStep = 0;
    return true;
}

int OxFileBase::Call(OxFileHandler slot, void* context, void* buffer, uint32_t offset, uint32_t size) {
    if (!CallPrimitive(slot, context, buffer, offset, size)) {
        return Fail(OX_FILE_ERROR_NESTED);
    }
    return 0;
}

// ---- handlers -----------------------------------------------------------------------------

int OxFileBase::LimitRequest(OxFileRequest& request) {
    // Returns 1 with the size cut to the file, 0 when an empty file leaves nothing to read, -1
    // after Fail. In a 100-byte file, offset 90 with size 20 becomes 10, size 0 at offset 40
    // becomes 60, and offset 100 is refused.
    if (m_iSize < 0) {
        Fail(OX_FILE_ERROR_SIZE);
        return -1;
    }
    uint32_t size = uint32_t(m_iSize);
    if (size == 0 && request.offset == 0) {
        if (request.size != 0) {
            OxPrintWarning("read request size is too large. limited to file-end.");
        }
        request.size = 0;
        return 0;
    }
    if (request.offset >= size) {
        OxPrintWarning("bad seek point.");
        Fail(OX_FILE_ERROR_SEEK);
        return -1;
    }
    uint32_t left = size - request.offset;
    if (request.size == 0) {
        request.size = left;
    } else if (request.size > left) {
        OxPrintWarning("read request size is too large. limited to file-end.");
        request.size = left;
    }
    return 1;
}

int OxFileBase::RunOpenedAndSized(int32_t& step, bool sync, int* result) {
    const Slots& slots = SlotsOf(sync);
    // A nonzero return means the handler must return *result now. A file neither opened nor sized
    // passes here three times: step 0 calls open, step 1 calls size, step 2 returns 0. When it is
    // open and its size known, both tests fall through in one pass.
    if (step == 0) {
        step = 1;
        if (!IsOpened()) {
            *result = Call(slots.open, nullptr, nullptr, 0, 0);
            return 1;
        }
    }
    if (step == 1) {
        step = 2;
        if (m_iSize < 0) {
            *result = Call(slots.size, nullptr, nullptr, 0, 0);
            return 1;
        }
    }
    return 0;
}

int OxFileBase::RunRead(int32_t& step, OxFileRequest& r, bool sync) {
    const Slots& slots = SlotsOf(sync);
    int called = 0;
    if (RunOpenedAndSized(step, sync, &called)) {
        return called;
    }
    switch (step) {
    case 2: {
        int range = LimitRequest(r);
        if (range <= 0) {
            step = 4;
            return 1;
        }
        step = 3;
        return Call(slots.seek, nullptr, nullptr, r.offset, 0);
    }
    case 3:
        step = 4;
        return Call(slots.read, nullptr, r.buffer, r.offset, r.size);
    case 4:
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxFileBase::RunLoad(int32_t& step, OxFileRequest& r, bool sync) {
    const Slots& slots = SlotsOf(sync);
    int called = 0;
    if (RunOpenedAndSized(step, sync, &called)) {
        return called;
    }
    switch (step) {
    case 2: {
        if (LimitRequest(r) < 0) {
            return 1;
        }
        FreeBuffer();
        OxHeap* heap = static_cast<OxHeap*>(r.context);
        // An empty file still gets a buffer, of one byte.
        size_t bytes = m_iSize > 0 ? size_t(m_iSize) : 1;
        // The buffer takes the whole file size even for a partial load, and its start is passed as
        // the destination. LimitRequest keeps r.size within the file, so the data fits: offset 40
        // of a 100-byte file puts 60 bytes into 100.
        m_pBuffer = heap ? heap->Alloc(bytes) : OxHeapAlloc(bytes);
        if (!m_pBuffer) {
            OxPrintWarning("File buffer alloc fail.");
            return Fail(OX_FILE_ERROR_ALLOC);
        }
        m_pBufferHeap = heap;
        if (r.size != 0) {
            step = 3;
            return Call(slots.seek, nullptr, nullptr, r.offset, 0);
        }
        step = 4; // nothing to read
        return RunLoad(step, r, sync);
    }
    case 3:
        step = 4;
        return Call(slots.read, nullptr, m_pBuffer, r.offset, r.size);
    case 4:
        // A queued load closes the file once the read is done; a synchronous one leaves it open.
        if (!sync) {
            Close();
        }
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxFileBase::HandleStream(int32_t& step, OxFileRequest& r) {
    switch (step) {
    case 0:
        step = 1;
        if (!IsOpened()) {
            return Call(&OxFileBase::OpenRead, nullptr, nullptr, 0, 0);
        }
        [[fallthrough]];
    case 1:
        step = 2;
        if (m_iSize < 0) {
            return Call(&OxFileBase::QuerySize, nullptr, nullptr, 0, 0);
        }
        [[fallthrough]];
    case 2: {
        FreeBuffer();
        // One block holds the stream record and r.size further bytes for a chunk. It is kept in
        // m_pBuffer, so the next load or stream, or the destructor, frees it.
        OxFileStream* stream = static_cast<OxFileStream*>(OxHeapAlloc(sizeof(OxFileStream) + r.size));
        if (!stream) {
            OxPrintWarning("File buffer alloc fail.");
            return Fail(OX_FILE_ERROR_ALLOC);
        }
        new (stream) OxFileStream{m_iSize, 0, int32_t(r.size), static_cast<OxFIFO*>(r.context), {}};
        m_pBuffer = stream;
        step = 3;
        return Call(&OxFileBase::SeekData, nullptr, nullptr, 0, 0);
    }
    case 3:
        step = 4;
        return Call(&OxFileBase::StreamStep, r.context, m_pBuffer, 0, r.size);
    case 4:
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxFileBase::RunOpen(int32_t& step, OxFileRequest&, bool sync) {
    const Slots& slots = SlotsOf(sync);
    switch (step) {
    case 0:
        // A known size ends the request at once, without looking at IsOpened.
        if (m_iSize >= 0) {
            return 1;
        }
        if (IsOpened()) {
            step = 2;
            return Call(slots.size, nullptr, nullptr, 0, 0);
        }
        step = 1;
        return Call(slots.open, nullptr, nullptr, 0, 0);
    case 1:
        step = 2;
        return Call(slots.size, nullptr, nullptr, 0, 0);
    case 2:
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxFileBase::RunWrite(int32_t& step, OxFileRequest& r, bool sync) {
    const Slots& slots = SlotsOf(sync);
    switch (step) {
    case 0:
        step = 1;
        return Call(slots.open_write, nullptr, nullptr, r.offset, r.size);
    case 1:
        step = 2;
        // A write at offset 0 goes straight on to the data, with no seek after open_write.
        if (r.offset != 0) {
            return Call(slots.seek, nullptr, nullptr, r.offset, 0);
        }
        [[fallthrough]];
    case 2:
        step = 3;
        return Call(slots.write, nullptr, r.buffer, r.offset, r.size);
    case 3:
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxFileBase::HandleRead(int32_t& step, OxFileRequest& r) {
    return RunRead(step, r, false);
}
int OxFileBase::HandleReadSync(int32_t& step, OxFileRequest& r) {
    return RunRead(step, r, true);
}
int OxFileBase::HandleLoad(int32_t& step, OxFileRequest& r) {
    return RunLoad(step, r, false);
}
int OxFileBase::HandleLoadSync(int32_t& step, OxFileRequest& r) {
    return RunLoad(step, r, true);
}
int OxFileBase::HandleOpen(int32_t& step, OxFileRequest& r) {
    return RunOpen(step, r, false);
}
int OxFileBase::HandleOpenSync(int32_t& step, OxFileRequest& r) {
    return RunOpen(step, r, true);
}
int OxFileBase::HandleWrite(int32_t& step, OxFileRequest& r) {
    return RunWrite(step, r, false);
}
int OxFileBase::HandleWriteSync(int32_t& step, OxFileRequest& r) {
    return RunWrite(step, r, true);
}
