// The layer over the file kit (platform/file_kit.h): the kit's set-up and shutdown with the
// registry of archive partitions, and OxAdxFile, the file that reads a named host file or a
// file of a loaded partition through the kit.
//
// The kit reads whole 2,048-byte sectors; OxAdxFile reads through a sector buffer of its own,
// so that a caller receives exactly the bytes asked for, from exactly the offset asked for.
// Sizes of these files are whole sectors (GetSize) beside the exact byte size (GetByteSize);
// the bytes of the last sector past the end read as zeros.
//
// Not thread safe: the layer runs on the main thread and only polls the kit.
#pragma once

#include "oxmere/ox_base.h"
#include "oxmere/ox_filebase.h"

#include <cstdint>

class OxAfsManager;
namespace plat {
struct AdxfFile;
}

constexpr int32_t OX_ADX_SECTOR_SIZE = 2048;

// Configuration, copied at set-up.
struct OxAdxConfig {
    const char* text_a;   // kept (copied into 256 bytes)
    const char* text_b;   // kept and handed to the kit's set-up
    int32_t rofs_enable;  // start the kit's read-only volume
    void* rofs_work;      // its work area; null: allocated
    int32_t max_files;    // most kit handles open at once
    int32_t rofs_count_c; // read-only volume sizing
    int32_t rofs_count_d;
    int32_t setup_word; // handed to the kit's set-up
};

typedef void (*OxAdxCallback)();
typedef void (*OxAdxErrorCallback)(void* argument, const char* message);

// Sets the kit up: 1 on success (also when already set up, with a warning), 0 for a null
// configuration or when the read-only volume's work area cannot be had. `thread_mode` 0 means
// the kit is driven from the frame loop; `kit_setting` is handed to the kit in that mode.
int OxAdxSystemInit(const OxAdxConfig* config, int32_t thread_mode, int32_t kit_setting);
// Shuts the kit down; nothing when not set up.
void OxAdxSystemFinish();
int OxAdxSystemIsInitialized();
int32_t OxAdxGetThreadMode();
// Once per frame: polls every registered partition, then runs the kit's server once.
void OxAdxSystemTick();
// Runs the kit's server once, and the kit's frame wait in a nonzero thread mode.
void OxAdxRunServer();

// Run at the start of set-up and of shutdown.
void OxAdxSetInitCallback(OxAdxCallback callback);
void OxAdxSetFinishCallback(OxAdxCallback callback);
// Null installs the default, which prints "[ADX] <message>" as a warning.
void OxAdxSetErrorCallback(OxAdxErrorCallback callback, void* argument);

// Handle bookkeeping.
int32_t OxAdxGetMaxFiles();
int32_t OxAdxGetOpenCount();
// Stream files the stream kit holds open: ADX streams, and AIX (multi-track) files.
int32_t OxAdxSystemGetOpenAdxCount();
int32_t OxAdxSystemGetOpenAixCount();
int32_t OxAdxGetReservedCount();
void OxAdxSetReservedCount(int32_t count);
void OxAdxCountHandleIn();
// Never goes below 0.
void OxAdxCountHandleOut();

// Kept switches and words.
int32_t OxAdxGetOpenVariant(int index); // index 0 or 1; 0 otherwise
void OxAdxSetOpenVariant(int index, int32_t value);
uint32_t OxAdxGetUserWord();
void OxAdxSetUserWord(uint32_t word);
const char* OxAdxGetTextA();
const char* OxAdxGetTextB();
const OxAdxConfig* OxAdxGetConfig();

// Server-time accumulator, in stopwatch channel 1 ticks.
void OxAdxServerTimeStart();
void OxAdxServerTimeAdd();
void OxAdxServerTimeReset();
uint64_t OxAdxServerTimeMicroseconds();

// Writes "%08x.%08x" (18 bytes with the terminator) when the buffer is not null.
void OxAdxFormatIds(char* buffer, uint32_t a, uint32_t b);

// The registry of partitions: ids start at 1, never 0, and wrap from 0xFFFFFFFF back to 1.
class OxAdxSystemServer : public OxBase {
public:
    struct Node {
        OxAfsManager* manager;
        Node* next;
        uint32_t id;
    };

    OxAdxSystemServer();
    ~OxAdxSystemServer() override;
    OxAdxSystemServer(const OxAdxSystemServer&) = delete;
    OxAdxSystemServer& operator=(const OxAdxSystemServer&) = delete;

    // Registers at the head; answers the id, 0 for a null manager.
    uint32_t AddPartition(OxAfsManager* manager);
    // Id 0, or an id not registered: nothing.
    void RemovePartition(uint32_t id);
    void PollPartitions();

    uint32_t m_uNextId;
    Node* m_pHead;
};

// The registry while the kit is set up, else null.
OxAdxSystemServer* OxAdxSystemServerGet();

// Kit status of an OxAdxFile.
enum : int32_t {
    OX_ADX_STAT_IDLE = 1,
    OX_ADX_STAT_READING = 2,
    OX_ADX_STAT_READ_END = 3,
    OX_ADX_STAT_ERROR = 4,
    OX_ADX_STAT_OTHER = -1,
};

class OxAdxFile : public OxFileBase {
public:
    // A host file by name.
    OxAdxFile(const char* device_path, const char* name, uint32_t value);
    // File `file_id` of the manager's partition. The manager must outlive the file.
    OxAdxFile(OxAfsManager* manager, int32_t file_id);
    ~OxAdxFile() override;

    int Close() override;
    // Waits while the kit's handles are all in use, closing an idle file of the file server to
    // free one.
    int OpenRead(int32_t& step, OxFileRequest& request) override;
    // Kit files are read-only: the write primitives fail with OX_FILE_ERROR_WRITE.
    int OpenWrite(int32_t& step, OxFileRequest& request) override;
    int QuerySize(int32_t& step, OxFileRequest& request) override;
    int ReadData(int32_t& step, OxFileRequest& request) override;
    int WriteData(int32_t& step, OxFileRequest& request) override;
    int StreamStep(int32_t& step, OxFileRequest& request) override;
    int SeekData(int32_t& step, OxFileRequest& request) override;
    // Opens at once, without waiting for a handle.
    int OpenReadSync(int32_t& step, OxFileRequest& request) override;
    int OpenWriteSync(int32_t& step, OxFileRequest& request) override;
    int QuerySizeSync(int32_t& step, OxFileRequest& request) override;
    // Runs the kit's server after each status query.
    int ReadDataSync(int32_t& step, OxFileRequest& request) override;
    int WriteDataSync(int32_t& step, OxFileRequest& request) override;
    int SeekDataSync(int32_t& step, OxFileRequest& request) override;

    int32_t GetKitStatus() const { return m_iKitStatus; }
    OxAfsManager* GetManager() const { return m_pManager; }
    int32_t GetPartitionId() const { return m_iPartitionId; }
    int32_t GetFileId() const { return m_iFileId; }

private:
    // A partition file whose partition is not loaded fails its reads (OX_FILE_ERROR_OPEN).
    bool PartitionMissing() const;
    plat::AdxfFile* OpenHandle(uint32_t value) const;
    // Starts a transfer of `size` bytes from the position into `destination`.
    void BeginTransfer(void* destination, uint32_t size);
    // Moves the transfer on: 1 done, 0 waiting for the kit, -1 failed (Fail has been called).
    // With `sync` the kit's server runs after each status query.
    int PumpTransfer(bool sync);
    int RunRead(int32_t& step, OxFileRequest& request, bool sync);

    int32_t m_iKitStatus;
    plat::AdxfFile* m_pHandle;
    OxAfsManager* m_pManager;
    int32_t m_iPartitionId;
    int32_t m_iFileId;
    uint32_t m_uValue;

    // Reading through the sector buffer.
    uint32_t m_uPosition;    // byte position of the next read
    int32_t m_iKitSector;    // where the kit's handle stands, in sectors
    uint8_t* m_pDestination; // the running transfer
    uint32_t m_uLeft;
    int32_t m_iPiece;      // 0 none, 1 into the sector buffer, 2 straight into the destination
    uint32_t m_uPieceSkip; // sector buffer: bytes to skip, bytes to copy
    uint32_t m_uPieceBytes;
    uint8_t m_aSector[OX_ADX_SECTOR_SIZE];
};
