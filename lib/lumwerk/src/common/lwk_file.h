// Files and their access protocols. An LwkFile binds a path to the protocol object that the
// current environment's file server picks for it: LwkFcpCurrent for local files (plain paths
// and "file://" paths) and LwkFcpPontivo for "pontivo://" files, which the tool at the other end
// of the environment's tool link serves.
//
// Threads: a file and its protocol belong to the main thread. A threaded operation of the local
// protocol runs on one worker thread; the worker writes only the owner's busy, error and done
// bits (atomically, see LwkBase flags), the protocol's loaded buffer and loaded size, and
// allocates from the heap that was the work heap when the operation started. The caller polls
// the flags: busy clear and done set means finished, error set means failed. While a file is busy
// its loaded buffer and size read as null and 0, and a further threaded operation answers false
// and starts nothing.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_base.h"
#include "common/lwk_file_server.h"
#include "common/lwk_server_object.h"

#include <cstdint>
#include <thread>

class LwkHeap;
class LwkPontivo;

// Flag bits of LwkFile (the owner's flags that its protocol writes).
enum : uint16_t {
    LWK_FILE_BUSY = 0x0001,  // an operation is running
    LWK_FILE_ERROR = 0x0002, // an operation or the opening failed (LWK_BASE_FAILED)
    LWK_FILE_DONE = 0x0004,  // the last operation finished
};

// Tag "LWFL". A file that could not be opened (no environment, file server or protocol, an empty
// path) carries the error flag and answers 0, false or null to every operation; so does a file
// whose operation failed.
class LwkFile : public LwkBase {
public:
    // Opens the path at once; null or empty sets the error flag.
    explicit LwkFile(const char* path);
    // The path is the directory text followed directly by the name text (no separator added); a
    // missing directory or name, or an empty result, sets the error flag.
    LwkFile(const char* directory, const char* name);
    // Deletes the protocol (waiting for a running worker thread) and has the current
    // environment's file server forget the registration.
    ~LwkFile() override;
    LwkFile(const LwkFile&) = delete;
    LwkFile& operator=(const LwkFile&) = delete;

    // The size from the first successful size query, asking the protocol while none is cached.
    uint32_t GetSize();
    // Reads size bytes at offset into the buffer, or, with a null buffer, into a loaded buffer
    // that the protocol owns (GetData). Size 0 takes the file's length as the size, so it reads
    // the whole file from offset 0 (and fails from any other offset).
    bool Read(void* buffer, uint32_t offset, uint32_t size);
    // Replaces the file's content with size bytes.
    bool Write(const void* buffer, uint32_t size);
    // Threaded forms; true when the operation was started. The buffer must live until done.
    bool ReadAsync(void* buffer, uint32_t offset, uint32_t size);
    bool WriteAsync(const void* buffer, uint32_t size);
    bool GetSizeAsync();
    // Bytes of the last read or size query; 0 while busy. A size query drops the loaded buffer,
    // so GetData and GetLoadedSize always describe the same bytes.
    uint32_t GetLoadedSize();
    int GetState();
    // Directory operations on the paths given (not on the file's own path).
    bool MakeDirectory(const char* path);
    // The protocol's unnamed operation; 0 for both protocols.
    int Command(uint32_t argument);
    bool RemoveDirectory(const char* path);
    // Deletes a directory and everything below it (one trailing separator is ignored).
    bool DeleteTree(const char* path);

    // The protocol's loaded buffer; null on error, while busy or before a read without a
    // buffer. It stays owned by the protocol and dies with the file (or the next read).
    void* GetData();
    // The text after the last '.' of the path, searched from the end down to the second
    // character; null when there is none or on error. Points into the path.
    const char* GetExtension() const;
    const char* GetPath() const { return m_path.GetText(); }
    // Stored for a protocol made afterwards; the protocol of an open file keeps its own copy.
    void SetCallback(LwkFileCallback callback, uint32_t user_value);

    bool IsBusy() const { return (GetFlags() & LWK_FILE_BUSY) != 0; }
    bool IsDone() const { return (GetFlags() & LWK_FILE_DONE) != 0; }
    bool HasError() const { return (GetFlags() & LWK_FILE_ERROR) != 0; }
    // Null when opening failed.
    LwkFcpBase* GetProtocol() const { return m_pProtocol; }
    int32_t GetRegistration() const { return m_registration; }

private:
    void Reset();
    void Open();

    LwkFileServer* m_pFileServer; // server of the environment current at open time
    LwkFcpBase* m_pProtocol;      // owned
    LwString m_path;
    uint32_t m_userValue;
    LwkFileCallback m_callback; // called by a successful synchronous read of the local protocol
    uint32_t m_spare;
    uint32_t m_cachedSize; // 0 = none cached yet
    int32_t m_registration;
};

// Base of the access protocols. Tag "LKFB"; the constructor leaves the protocol's own flags with
// bit 0 clear and bits 2 and 3 set. The path text points at the owner's path characters.
class LwkFcpBase : public LwkServerObject {
public:
    LwkFcpBase(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value);
    // Frees the loaded buffer.
    ~LwkFcpBase() override;
    LwkFcpBase(const LwkFcpBase&) = delete;
    LwkFcpBase& operator=(const LwkFcpBase&) = delete;

    // Slot 1 (LwkServerObject): per-frame processing, called by LwkFileServer::UpdateAll.
    void Update() override = 0;
    virtual bool Read(void* buffer, uint32_t offset, uint32_t size) = 0;
    virtual bool Write(const void* buffer, uint32_t size) = 0;
    virtual uint32_t GetSize() = 0;
    virtual int GetState();
    virtual bool ReadAsync(void* buffer, uint32_t offset, uint32_t size) = 0;
    virtual bool WriteAsync(const void* buffer, uint32_t size) = 0;
    virtual bool GetSizeAsync() = 0;
    virtual uint32_t GetLoadedSize() = 0;
    virtual bool MakeDirectory(const char* path);
    virtual int Command(uint32_t argument);
    virtual bool RemoveDirectory(const char* path);
    virtual bool DeleteTree(const char* path);

    // The loaded buffer (owned); null while the owner is busy.
    void* GetLoadedBuffer() const;
    const char* GetPathText() const { return m_pszPath; }
    LwkFile* GetOwner() const { return m_pOwner; }

protected:
    // Sets and clears owner flag bits in one atomic step; nothing without an owner.
    void SetOwnerState(uint16_t set, uint16_t clear);
    bool IsOwnerBusy() const;
    // Frees the loaded buffer through the heap it came from.
    void FreeLoaded();
    // Takes a buffer from the heap as the loaded buffer; false when the heap refuses.
    bool AllocLoaded(LwkHeap* heap, uint32_t size);

    LwkFile* m_pOwner;
    const char* m_pszPath;
    LwkFileCallback m_callback;
    uint32_t m_userValue;
    void* m_pLoaded;
    uint32_t m_loadedSize;
    LwkHeap* m_pLoadedHeap; // the heap the loaded buffer came from
};

// Local files through C streams; every path goes to the system through plat::HostPath after the
// "file://" prefix is skipped (LwkFcpSkipScheme). Synchronous operations answer false or 0 while
// a threaded operation of the same protocol runs.
class LwkFcpCurrent : public LwkFcpBase {
public:
    LwkFcpCurrent(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value);
    // Waits for the worker thread, then frees the loaded buffer.
    ~LwkFcpCurrent() override;

    // Does nothing.
    void Update() override;
    // Size 0 takes the file's length as the size; a file of length 0 then fails. A successful read
    // calls the completion callback with the user value (on the worker thread for ReadAsync).
    bool Read(void* buffer, uint32_t offset, uint32_t size) override;
    bool Write(const void* buffer, uint32_t size) override;
    // A file that cannot be opened answers 0 without the error flag; done is set in every case.
    uint32_t GetSize() override;
    // The synchronous operation on a worker thread; false, starting nothing, while the owner is
    // busy.
    bool ReadAsync(void* buffer, uint32_t offset, uint32_t size) override;
    bool WriteAsync(const void* buffer, uint32_t size) override;
    bool GetSizeAsync() override;
    uint32_t GetLoadedSize() override;
    // One directory; its parent must exist.
    bool MakeDirectory(const char* path) override;
    int Command(uint32_t argument) override;
    // An empty directory only.
    bool RemoveDirectory(const char* path) override;
    // False for an empty path or when nothing was removed.
    bool DeleteTree(const char* path) override;

private:
    enum Operation : uint32_t { OP_READ = 1, OP_WRITE = 2, OP_SIZE = 3 };
    // The thread argument block: the protocol and the operation's arguments (0 where it has
    // none), with the heap taken on the starting thread.
    struct ThreadArgs {
        LwkFcpCurrent* protocol;
        void* buffer;
        uint32_t second;
        uint32_t third;
        Operation operation;
        LwkHeap* heap;
    };

    bool ReadWith(LwkHeap* heap, void* buffer, uint32_t offset, uint32_t size);
    bool WriteNow(const void* buffer, uint32_t size);
    uint32_t SizeNow();
    bool Start(Operation operation, void* buffer, uint32_t second, uint32_t third);
    void JoinWorker();
    bool WorkerRunning() const;
    static void WorkerMain(ThreadArgs args);

    std::thread m_worker;
    ThreadArgs m_args;
};

// "pontivo://" files asked of the tool at the other end of the environment's tool link. Requests
// go out through LwkPontivo::Send; Update reads the replies (kind 2) from the link's receive
// buffer. Without a link a threaded request stays busy.
class LwkFcpPontivo : public LwkFcpBase {
public:
    enum : int32_t { STATE_NONE = 0, STATE_SIZE = 1, STATE_DATA = 2 };

    // Takes the current environment's tool link (null without one).
    LwkFcpPontivo(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value);
    ~LwkFcpPontivo() override;

    // With a request pending and a link present: takes the reply that answers it. A data reply
    // decodes at most half its text's length in bytes, each byte from two characters holding
    // its high and low nibble plus one.
    void Update() override;
    // These three answer 0.
    bool Read(void* buffer, uint32_t offset, uint32_t size) override;
    bool Write(const void* buffer, uint32_t size) override;
    uint32_t GetSize() override;
    // Sends a data request (the offset is not used); false while the owner is busy.
    bool ReadAsync(void* buffer, uint32_t offset, uint32_t size) override;
    // Marks the owner busy without sending anything; false while it is busy.
    bool WriteAsync(const void* buffer, uint32_t size) override;
    // Sends a size request; false while the owner is busy.
    bool GetSizeAsync() override;
    uint32_t GetLoadedSize() override;

    int32_t GetRequestState() const { return m_requestState; }
    LwkPontivo* GetLink() const { return m_pLink; }

private:
    bool Post(int32_t message_id, int32_t state);
    // Bytes decoded from a reply text into dest; at most `limit` and at most half the text.
    static uint32_t Decode(const char* text, uint32_t text_length, uint32_t count, uint8_t* dest,
                           uint32_t limit);

    int32_t m_requestState;
    LwkPontivo* m_pLink;
    void* m_pCallerBuffer;
    uint32_t m_callerSize;
};

// Path after a leading "file://" and any '/' or '\' that follow it; other paths unchanged. Null
// for null.
const char* LwkFcpSkipScheme(const char* path);

// Protocol factories and matchers for LwkFileServer (the default protocol and the added one).
// Each factory answers null when the object cannot be allocated.
LwkFcpBase* LwkFcpCurrentCreate(LwkFile* owner, const char* path, LwkFileCallback callback,
                                uint32_t user_value);
// Always 1.
int LwkFcpCurrentMatch(const char* path);
LwkFcpBase* LwkFcpPontivoCreate(LwkFile* owner, const char* path, LwkFileCallback callback,
                                uint32_t user_value);
// 1 when the path begins with "pontivo://".
int LwkFcpPontivoMatch(const char* path);
