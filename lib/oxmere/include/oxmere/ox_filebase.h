// The request-driven file: every public operation queues a request, and Service works the
// requests off as step machines over the primitive operations of the concrete file (open, size,
// seek, read, write, one stream chunk). The file server calls Service of every open file once
// per frame; the synchronous forms call it until the file is idle.
//
// Not thread safe: a file belongs to the main thread.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class OxFileBase;
class OxFileServer;
class OxFIFO;
class OxHeap;

struct OxFileRequest;

// A request handler or a primitive. Called with the file's step counter and the current
// request; answers 1 when finished (also after a failure, see OxFileBase::Fail) and 0 to be
// called again, at once when it has called a primitive, else at the next service.
typedef int (OxFileBase::*OxFileHandler)(int32_t& step, OxFileRequest& request);

struct OxFileRequest {
    OxFileHandler handler;
    uint64_t reserved; // 0
    void* context;     // the heap of a load, the consumer of a stream
    void* buffer;      // the caller's buffer, or the file's own
    uint32_t offset;
    uint32_t size;
    OxFileRequest* next; // queue link
};

// What a stream request keeps in the file's buffer: the chunk data follows the record.
struct OxFileStream {
    int32_t remaining; // bytes of the file not yet delivered
    int32_t last;      // length of the last chunk
    int32_t chunk;     // chunk size
    OxFIFO* consumer;
    uint32_t spare[12];

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Flags of the OxBase flags word.
enum : uint32_t {
    OX_FILE_BUSY = 0x80000000u,   // requests are queued or running
    OX_FILE_FAILED = 0x40000000u, // the last operation failed; the error code says why
};

// Error codes (GetErrorCode).
enum : int {
    OX_FILE_ERROR_STEP = 1,   // a step counter out of range
    OX_FILE_ERROR_NESTED = 3, // a primitive called while another runs
    OX_FILE_ERROR_ALLOC = 4,  // buffer allocation failed
    OX_FILE_ERROR_OPEN = 10,  // open failed (also: the path could not be resolved)
    OX_FILE_ERROR_SIZE = 11,  // size query failed
    OX_FILE_ERROR_READ = 12,  // read failed or the file ended early
    OX_FILE_ERROR_SEEK = 13,  // seek failed or bad seek point
    OX_FILE_ERROR_WRITE = 14, // write failed
};

// Service states.
enum : uint16_t {
    OX_FILE_UNREGISTERED = 0, // the path could not be resolved: never serviced
    OX_FILE_IDLE = 1,
    OX_FILE_RUNNING = 2,
};

class OxFileBase : public OxBase {
public:
    // Resolves (device path, name) through the file server and registers with it. Without a
    // server, or when the name cannot be resolved, the file carries the failed flag, stays
    // unregistered, and every operation on it fails at once with OX_FILE_ERROR_OPEN.
    OxFileBase(const char* device_path, const char* name);
    ~OxFileBase() override;
    OxFileBase(const OxFileBase&) = delete;
    OxFileBase& operator=(const OxFileBase&) = delete;

    // Closes at once; 1 when something was closed.
    virtual int Close() = 0;
    // Primitives: see OxFileHandler. The synchronous forms serve the synchronous operations.
    virtual int OpenRead(int32_t& step, OxFileRequest& request) = 0;
    virtual int OpenWrite(int32_t& step, OxFileRequest& request) = 0;
    virtual int QuerySize(int32_t& step, OxFileRequest& request) = 0;
    virtual int ReadData(int32_t& step, OxFileRequest& request) = 0;
    virtual int WriteData(int32_t& step, OxFileRequest& request) = 0;
    // The request's buffer is the OxFileStream record.
    virtual int StreamStep(int32_t& step, OxFileRequest& request) = 0;
    virtual int SeekData(int32_t& step, OxFileRequest& request) = 0;
    virtual int OpenReadSync(int32_t& step, OxFileRequest& request) = 0;
    virtual int OpenWriteSync(int32_t& step, OxFileRequest& request) = 0;
    virtual int QuerySizeSync(int32_t& step, OxFileRequest& request) = 0;
    virtual int ReadDataSync(int32_t& step, OxFileRequest& request) = 0;
    virtual int WriteDataSync(int32_t& step, OxFileRequest& request) = 0;
    virtual int SeekDataSync(int32_t& step, OxFileRequest& request) = 0;

    // Operations. Each clears the failed flag and sets the busy flag, then queues its request.
    // The queued forms answer 1, or 0 when the request cannot be queued; the synchronous forms
    // run Service until the file is idle (running any requests queued before) and answer 1 on
    // success, 0 on failure.
    //
    // Read: `size` bytes from `offset` into the caller's buffer; a size of 0 reads to the end,
    // a larger one is cut at the end. An offset at or past the end fails (OX_FILE_ERROR_SEEK),
    // except offset 0 of an empty file, which reads nothing and succeeds.
    int ReadAsync(void* buffer, uint32_t offset, uint32_t size);
    int Read(void* buffer, uint32_t offset, uint32_t size);
    // Load: as Read, into a new buffer of the whole file's size (GetBuffer) from `heap`, or from
    // OxHeapAlloc without a heap. The queued form closes the file afterwards.
    int LoadAsync(OxHeap* heap, uint32_t offset, uint32_t size);
    int Load(OxHeap* heap, uint32_t offset, uint32_t size);
    // Feeds the whole file to `consumer`, at most `chunk_size` bytes per service, waiting while
    // the consumer is full. Not queued (answer 0) without a consumer or with a chunk size of 0.
    int StreamAsync(OxFIFO* consumer, uint32_t chunk_size);
    // Opens and learns the size.
    int OpenAsync();
    int Open();
    // Writes `size` bytes. At offset 0 the file is created or emptied first; at another offset
    // the existing file is kept and the bytes land at the offset.
    int WriteAsync(const void* data, uint32_t offset, uint32_t size);
    int Write(const void* data, uint32_t offset, uint32_t size);

    // Runs the queued requests as far as they go without waiting.
    void Service();
    // Sets the failed flag and the code, drops the queued requests and ends the running
    // primitive and request; answers 1 for the primitive or handler to return.
    int Fail(int code);
    void DropRequests();
    int IsOpened() const { return m_uOpened != 0 ? 1 : 0; }
    int SetOpened() {
        m_uOpened = 1;
        return 1;
    }
    int ClearOpened() {
        m_uOpened = 0;
        return 0;
    }
    int HasQueuedRequests() const { return m_pQueue != nullptr ? 1 : 0; }
    void SetErrorCode(int code) { m_uWork0 = uint32_t(code); }
    int GetErrorCode() const { return int(m_uWork0); }
    bool IsBusy() const { return (m_uFlags & OX_FILE_BUSY) != 0; }

    // The buffer of the last load or stream (owned by the file), null before.
    void* GetBuffer() const { return m_pBuffer; }
    // Size and exact byte size, 0 while unknown.
    int32_t GetSize() const { return m_iSize < 0 ? 0 : m_iSize; }
    int32_t GetByteSize() const { return m_iByteSize < 0 ? 0 : m_iByteSize; }
    // The resolved host path, null when the name could not be resolved.
    const char* GetPath() const { return m_pszPath; }
    int32_t GetDeviceType() const { return m_iDeviceType; }
    uint16_t GetServiceState() const { return m_uServiceState; }
    OxFileBase* GetNextFile() const { return m_pNextFile; }

protected:
    // Makes `slot` the running primitive with the given request fields; false (nothing changed)
    // when a primitive runs already.
    bool CallPrimitive(OxFileHandler slot, void* context, void* buffer, uint32_t offset, uint32_t size);
    // Frees the buffer of the last load or stream.
    void FreeBuffer();
    // Forgets what is known of the file's size (after a write changed it).
    void ForgetSize() {
        m_iSize = -1;
        m_iByteSize = -1;
    }

    uint16_t m_uServiceState;
    uint16_t m_uOpened;
    OxFileBase* m_pNextFile;
    OxFileBase* m_pPrevFile;
    char* m_pszPath;
    void* m_pBuffer;
    int32_t m_iSize;
    int32_t m_iByteSize;
    int32_t m_iDeviceType;
    OxFileServer* m_pServer;
    OxFileRequest* m_pQueue;
    int32_t m_iStep;
    OxFileRequest m_Current;
    int32_t m_iDepth;
    struct Frame {
        int32_t step;
        OxFileRequest request;
    } m_Saved;
    OxHeap* m_pBufferHeap; // the heap m_pBuffer came from; null for OxHeapAlloc

private:
    friend class OxFileServer;

    int Submit(OxFileHandler handler, void* context, void* buffer, uint32_t offset, uint32_t size, bool sync);
    int Queue(OxFileHandler handler, void* context, void* buffer, uint32_t offset, uint32_t size);
    // Calls a primitive from a handler: answers 0 (the primitive runs next), or fails the
    // request with OX_FILE_ERROR_NESTED.
    int Call(OxFileHandler slot, void* context, void* buffer, uint32_t offset, uint32_t size);
    // Checks and limits a read or load request against the size: -1 failed, 0 nothing to read
    // (offset 0 of an empty file), 1 go on.
    int LimitRequest(OxFileRequest& request);

    // The first two steps of a read or a load: opens the file, then learns its size, when not done
    // yet. Answers 1 with the call's result in *result when a step made a call, else 0 (step is 2).
    int RunOpenedAndSized(int32_t& step, bool sync, int* result);
    int RunRead(int32_t& step, OxFileRequest& request, bool sync);
    int RunLoad(int32_t& step, OxFileRequest& request, bool sync);
    int RunOpen(int32_t& step, OxFileRequest& request, bool sync);
    int RunWrite(int32_t& step, OxFileRequest& request, bool sync);

    int HandleRead(int32_t& step, OxFileRequest& request);
    int HandleReadSync(int32_t& step, OxFileRequest& request);
    int HandleLoad(int32_t& step, OxFileRequest& request);
    int HandleLoadSync(int32_t& step, OxFileRequest& request);
    int HandleStream(int32_t& step, OxFileRequest& request);
    int HandleOpen(int32_t& step, OxFileRequest& request);
    int HandleOpenSync(int32_t& step, OxFileRequest& request);
    int HandleWrite(int32_t& step, OxFileRequest& request);
    int HandleWriteSync(int32_t& step, OxFileRequest& request);
};
