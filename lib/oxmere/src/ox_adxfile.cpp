/*
 * Reads files through the ADX file kit, in steps that a file server calls again until they stop
 * answering 0. The set-up functions fill one global state, which also counts open handles against
 * the configured maximum, and create the registry of partitions polled by the tick. A file is
 * opened by path or by its number in a partition, and then sized, sought and read. Reads and
 * streams both go through PumpTransfer, which cuts a byte range into kit reads of whole sectors.
 * Initialisation has to come first, since without a configuration the maximum is 0 and OpenRead
 * fails.
 */
#include "oxmere/ox_adxfile.h"

#include "oxmere/ox_afs.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fifo.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "platform/file_kit.h"
#include "platform/stream_kit.h"

#include <cstdio>
#include <cstring>
#include <new>

// Offsets are turned into sector numbers with the layer's constant and then handed to the kit, so
// differing sizes would read the wrong bytes.
static_assert(OX_ADX_SECTOR_SIZE == plat::kAdxfSectorSize, "the layer reads the kit's sectors");

namespace {

constexpr size_t kTextSize = 256;

// One set for the whole program. Initialising clears the configuration, the texts and the counts,
// but not the callbacks, the open variants or the user word, so those may be set beforehand and
// they outlast a shutdown.
struct AdxState {
    int initialised = 0;
    int32_t thread_mode = 0;
    OxAdxConfig config = {};
    char text_a[kTextSize] = {};
    char text_b[kTextSize] = {};
    int32_t open_count = 0;
    int32_t reserved_count = 0;
    int32_t open_variant[2] = {};
    uint32_t user_word = 0;
    void* rofs_work = nullptr;
    bool rofs_allocated = false;
    bool rofs_started = false;
    OxAdxCallback init_callback = nullptr;
    OxAdxCallback finish_callback = nullptr;
    uint64_t time_start = 0;
    uint64_t time_total = 0;
};

AdxState g_adx;
// Exists from a successful initialisation until the shutdown, and is null otherwise.
OxAdxSystemServer* g_system_server = nullptr;

void DefaultErrorCallback(void*, const char* message) {
    OxPrintWarning("[ADX] %s", message);
}

// Copies a text into one of the 256-byte buffers; answers the copy, null for no text.
const char* KeepText(char* buffer, const char* text) {
    // A null text empties the buffer but is still answered as null, so the configuration can tell
    // "no text" from an empty one. Texts longer than 255 characters are cut.
    if (!text) {
        buffer[0] = '\0';
        return nullptr;
    }
    std::snprintf(buffer, kTextSize, "%s", text);
    return buffer;
}

} // namespace

// ---- set-up and shutdown ------------------------------------------------------------------

int OxAdxSystemInit(const OxAdxConfig* config, int32_t thread_mode, int32_t kit_setting) {
    if (!config) {
        return 0;
    }
    // A second call counts as success, but its configuration is ignored and the first one stays in
    // force.
    if (g_adx.initialised) {
        OxPrintWarning("[ADX] Already initialize.");
        return 1;
    }
    g_adx.config = OxAdxConfig{};
    g_adx.text_a[0] = '\0';
    g_adx.text_b[0] = '\0';
    g_adx.open_count = 0;
    g_adx.reserved_count = 0;
    g_system_server = new (std::nothrow) OxAdxSystemServer;
    if (!g_system_server) {
        return 0;
    }
    // The copied structure still points at the caller's texts. The next two lines turn those
    // pointers to the buffers here, so the caller may free its own.
    g_adx.config = *config;
    g_adx.config.text_a = KeepText(g_adx.text_a, config->text_a);
    g_adx.config.text_b = KeepText(g_adx.text_b, config->text_b);

    plat::AdxfSetupRecord record = {g_adx.config.text_b, g_adx.config.setup_word};
    // The kit gets a record only when there is something in it, a text or a nonzero word, and null
    // otherwise.
    bool with_record = g_adx.config.text_b || g_adx.config.setup_word != 0;
    plat::adxf_Setup(with_record ? &record : nullptr, thread_mode == 0 ? 1 : 0);
    // Runs between the kit's set-up and its initialisation, while OxAdxSystemIsInitialized() still
    // answers 0.
    if (g_adx.init_callback) {
        g_adx.init_callback();
    }
    plat::adxf_Initialize();
    if (thread_mode == 0) {
        plat::adxf_SetServerSetting(kit_setting);
    }
    // Installed at each initialisation, so a program's own error callback has to be set after this
    // function, not before.
    plat::adxf_SetErrorCallback(DefaultErrorCallback, nullptr);
    plat::adxf_Start(-1);

    g_adx.rofs_work = nullptr;
    g_adx.rofs_allocated = false;
    g_adx.rofs_started = false;
    if (g_adx.config.rofs_enable) {
        const OxAdxConfig& c = g_adx.config;
        void* work = c.rofs_work;
        if (!work) {
            // Widened to 64 bits first, so that large counts do not wrap at 32. With rofs_count_d
            // 10, rofs_count_c 2 and max_files 8: (480 + 76) * 2 + 480 + 4364 = 5956 bytes.
            int64_t bytes =
                (int64_t(c.rofs_count_d) * 48 + 76) * c.rofs_count_c + int64_t(c.max_files) * 60 + 4364;
            // Negative counts can make the sum negative, which as a size_t would turn into a huge
            // request.
            work = bytes > 0 ? OxHeapAlloc(size_t(bytes)) : nullptr;
            if (!work) {
                OxPrintWarning("[ADX] Cannot allocate for ROFS work.");
                // Undo the set-up: the kit stays unusable.
                plat::adxf_Shutdown();
                // The initialised flag is still 0, so OxAdxSystemFinish() would return at once and
                // could not do this clean-up.
                delete g_system_server;
                g_system_server = nullptr;
                return 0;
            }
            // Remembers whose memory it is: the shutdown frees a block allocated here, never one
            // the caller supplied.
            g_adx.rofs_allocated = true;
        }
        g_adx.rofs_work = work;
        plat::adxf_RofsStart(c.max_files, c.rofs_count_c, c.rofs_count_d, work);
        g_adx.rofs_started = true;
    }
    if (thread_mode != 0) {
        OxAdxServerTimeReset();
    }
    g_adx.thread_mode = thread_mode;
    // Set last, once nothing can fail any more.
    g_adx.initialised = 1;
    return 1;
}

// The order matters: the callback runs while the kit still works, and the ROFS is finished before
// its work memory is freed and before the kit shuts down.
void OxAdxSystemFinish() {
    if (!g_adx.initialised) {
        return;
    }
    if (g_adx.finish_callback) {
        g_adx.finish_callback();
    }
    if (g_adx.rofs_started) {
        plat::adxf_RofsFinish();
        if (g_adx.rofs_allocated) {
            OxHeapFree(g_adx.rofs_work);
        }
        g_adx.rofs_work = nullptr;
        g_adx.rofs_allocated = false;
        g_adx.rofs_started = false;
    }
    plat::adxf_Shutdown();
    g_adx.initialised = 0;
    delete g_system_server;
    g_system_server = nullptr;
}

int OxAdxSystemIsInitialized() {
    return g_adx.initialised;
}
int32_t OxAdxGetThreadMode() {
    return g_adx.thread_mode;
}

void OxAdxSystemTick() {
    if (!g_adx.initialised) {
        return;
    }
    if (g_system_server) {
        g_system_server->PollPartitions();
    }
    plat::adxf_RunServer();
}

// With a nonzero thread mode each call also goes through the kit's frame wait. The synchronous
// open and reads call this, so they take on that wait.
void OxAdxRunServer() {
    plat::adxf_RunServer();
    if (g_adx.thread_mode != 0) {
        plat::adxf_WaitFrame();
    }
}

void OxAdxSetInitCallback(OxAdxCallback callback) {
    g_adx.init_callback = callback;
}
void OxAdxSetFinishCallback(OxAdxCallback callback) {
    g_adx.finish_callback = callback;
}

void OxAdxSetErrorCallback(OxAdxErrorCallback callback, void* argument) {
    // Null brings back the default callback, which prints the kit's messages as warnings.
    if (!callback) {
        plat::adxf_SetErrorCallback(DefaultErrorCallback, nullptr);
    } else {
        plat::adxf_SetErrorCallback(callback, argument);
    }
}

// ---- bookkeeping and kept words -----------------------------------------------------------

int32_t OxAdxGetMaxFiles() {
    return g_adx.config.max_files;
}
int32_t OxAdxGetOpenCount() {
    return g_adx.open_count;
}
int32_t OxAdxSystemGetOpenAdxCount() {
    return plat::adxt_GetOpenCount();
}
int32_t OxAdxSystemGetOpenAixCount() {
    return plat::adxt_GetOpenAixCount();
}
int32_t OxAdxGetReservedCount() {
    return g_adx.reserved_count;
}
void OxAdxSetReservedCount(int32_t count) {
    g_adx.reserved_count = count;
}
void OxAdxCountHandleIn() {
    ++g_adx.open_count;
}

void OxAdxCountHandleOut() {
    // Never falls below zero, since a negative count would let more files open than the maximum
    // allows.
    if (g_adx.open_count > 0) {
        --g_adx.open_count;
    }
}

int32_t OxAdxGetOpenVariant(int index) {
    return index == 0 || index == 1 ? g_adx.open_variant[index] : 0;
}

void OxAdxSetOpenVariant(int index, int32_t value) {
    if (index == 0 || index == 1) {
        g_adx.open_variant[index] = value;
    }
}

uint32_t OxAdxGetUserWord() {
    return g_adx.user_word;
}
void OxAdxSetUserWord(uint32_t word) {
    g_adx.user_word = word;
}
const char* OxAdxGetTextA() {
    return g_adx.text_a;
}
const char* OxAdxGetTextB() {
    return g_adx.text_b;
}
const OxAdxConfig* OxAdxGetConfig() {
    return &g_adx.config;
}

// Start and Add work as a pair, and the pairs sum up in time_total. Add does not move the start,
// so a second Add without a new Start counts the first span again.
void OxAdxServerTimeStart() {
    g_adx.time_start = OxStopwatchElapsed1();
}
void OxAdxServerTimeAdd() {
    g_adx.time_total += OxStopwatchElapsed1() - g_adx.time_start;
}

void OxAdxServerTimeReset() {
    g_adx.time_start = 0;
    g_adx.time_total = 0;
}

uint64_t OxAdxServerTimeMicroseconds() {
    return OxStopwatchToMicroseconds1(g_adx.time_total);
}

void OxAdxFormatIds(char* buffer, uint32_t a, uint32_t b) {
    if (buffer) {
        // The buffer must hold 18 bytes: 8 digits, a dot, 8 digits and the terminator. The words
        // 0x1A and 2 give "0000001a.00000002".
        std::snprintf(buffer, 18, "%08x.%08x", unsigned(a), unsigned(b));
    }
}

// ---- partition registry -------------------------------------------------------------------

OxAdxSystemServer::OxAdxSystemServer() : m_uNextId(1), m_pHead(nullptr) {}

// Frees the list's nodes but not the managers, which the registry does not own.
OxAdxSystemServer::~OxAdxSystemServer() {
    while (m_pHead) {
        Node* next = m_pHead->next;
        OxHeapFree(m_pHead);
        m_pHead = next;
    }
}

uint32_t OxAdxSystemServer::AddPartition(OxAfsManager* manager) {
    if (!manager) {
        return 0;
    }
    Node* node = static_cast<Node*>(OxHeapAlloc(sizeof(Node)));
    if (!node) {
        return 0;
    }
    uint32_t id = m_uNextId;
    // Skips 0 when the ids wrap, because 0 means failure here and RemovePartition ignores it.
    m_uNextId = id == 0xFFFFFFFFu ? 1 : id + 1;
    new (node) Node{manager, m_pHead, id};
    m_pHead = node;
    return id;
}

void OxAdxSystemServer::RemovePartition(uint32_t id) {
    if (id == 0) {
        return;
    }
    // Walks the links rather than the nodes, so removing the head needs no case of its own.
    for (Node** link = &m_pHead; *link; link = &(*link)->next) {
        if ((*link)->id == id) {
            Node* node = *link;
            *link = node->next;
            OxHeapFree(node);
            return;
        }
    }
}

void OxAdxSystemServer::PollPartitions() {
    for (Node* node = m_pHead; node;) {
        // Taken before the poll, so a manager may remove its own partition, and with it this node,
        // from inside Poll().
        Node* next = node->next;
        node->manager->Poll();
        node = next;
    }
}

OxAdxSystemServer* OxAdxSystemServerGet() {
    return g_system_server;
}

// ---- OxAdxFile ----------------------------------------------------------------------------

OxAdxFile::OxAdxFile(const char* device_path, const char* name, uint32_t value)
    : OxFileBase(device_path, name), m_iKitStatus(OX_ADX_STAT_IDLE), m_pHandle(nullptr), m_pManager(nullptr),
      m_iPartitionId(-1), m_iFileId(-1), m_uValue(m_iDeviceType == 2 ? value : 0), m_uPosition(0),
      m_iKitSector(0), m_pDestination(nullptr), m_uLeft(0), m_iPiece(0), m_uPieceSkip(0), m_uPieceBytes(0),
      m_aSector() {}

// The manager may be null, hence the tests in the initialisers. Its partition id is copied here
// once, so it must already have one when files are made from it.
OxAdxFile::OxAdxFile(OxAfsManager* manager, int32_t file_id)
    : OxFileBase(manager ? manager->GetDevicePath() : nullptr, manager ? manager->GetName() : nullptr),
      m_iKitStatus(OX_ADX_STAT_IDLE), m_pHandle(nullptr), m_pManager(manager),
      m_iPartitionId(manager ? manager->GetPartitionId() : -1), m_iFileId(file_id), m_uValue(0),
      m_uPosition(0), m_iKitSector(0), m_pDestination(nullptr), m_uLeft(0), m_iPiece(0), m_uPieceSkip(0),
      m_uPieceBytes(0), m_aSector() {}

OxAdxFile::~OxAdxFile() {
    Close();
}

// A file in a partition is usable only while its manager carries the DONE flag. A file opened by
// path has no manager and is never missing.
bool OxAdxFile::PartitionMissing() const {
    return m_pManager && !(m_pManager->GetFlags() & OX_AFS_DONE);
}

plat::AdxfFile* OxAdxFile::OpenHandle(uint32_t value) const {
    if (m_pManager) {
        return plat::adxf_OpenInPartition(m_iPartitionId, m_iFileId);
    }
    return plat::adxf_OpenByPath(m_pszPath, int32_t(value));
}

int OxAdxFile::Close() {
    // A file that is not open answers 0 here, so a handle is counted out once even if the
    // destructor closes the file again.
    if (!m_pHandle) {
        return 0;
    }
    plat::adxf_CloseHandle(m_pHandle);
    m_pHandle = nullptr;
    m_iKitStatus = OX_ADX_STAT_IDLE;
    m_iKitSector = 0;
    m_iPiece = 0;
    ClearOpened();
    OxAdxCountHandleOut();
    return 1;
}

// The caller keeps the step between services: 0 asks to be called again with the same step, 1
// means the open is over. The cases fall through, so a free slot and a ready handle finish it in
// one call.
int OxAdxFile::OpenRead(int32_t& step, OxFileRequest&) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    switch (step) {
    case 0:
        if (m_pHandle) {
            return 1;
        }
        step = 1;
        [[fallthrough]];
    case 1:
        // When the reserved slots alone use up the maximum, closing files cannot help, so waiting
        // would never end. With a maximum of 8, 8 reserved fails here, while 2 reserved and 6 open
        // waits below.
        if (OxAdxGetReservedCount() >= OxAdxGetMaxFiles()) {
            return Fail(OX_FILE_ERROR_OPEN);
        }
        if (OxAdxGetOpenCount() + OxAdxGetReservedCount() >= OxAdxGetMaxFiles()) {
            if (m_pServer) {
                m_pServer->CloseOneIdleFile();
            }
            return 0; // try again at the next service
        }
        // The slot is taken before the handle exists, so each failure from here on has to give it
        // back.
        OxAdxCountHandleIn();
        step = 2;
        [[fallthrough]];
    case 2:
        if (m_pManager && m_iFileId == -1) {
            OxAdxCountHandleOut();
            return Fail(OX_FILE_ERROR_OPEN);
        }
        m_pHandle = OpenHandle(m_uValue);
        if (!m_pHandle) {
            OxAdxCountHandleOut();
            return Fail(OX_FILE_ERROR_OPEN);
        }
        m_iKitSector = 0;
        m_iPiece = 0;
        step = 3;
        [[fallthrough]];
    case 3:
        if (plat::adxf_GetStat(m_pHandle) == OX_ADX_STAT_ERROR) {
            plat::adxf_CloseHandle(m_pHandle);
            m_pHandle = nullptr;
            OxAdxCountHandleOut();
            return Fail(OX_FILE_ERROR_OPEN);
        }
        if (!plat::adxf_HandleReady(m_pHandle)) {
            return 0;
        }
        SetOpened();
        return 1;
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

// Takes a handle without asking the maximum or waiting for a slot. It counts the handle only once
// it is open, so the failures above that have nothing to give back.
int OxAdxFile::OpenReadSync(int32_t&, OxFileRequest&) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    if (m_pHandle) {
        return 1;
    }
    if (m_pManager && m_iFileId == -1) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    m_pHandle = OpenHandle(0);
    if (!m_pHandle) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    OxAdxCountHandleIn();
    m_iKitSector = 0;
    m_iPiece = 0;
    SetOpened();
    OxAdxRunServer();
    return 1;
}

// ADX files are read only, so the four write steps fail at once.
int OxAdxFile::OpenWrite(int32_t&, OxFileRequest&) {
    return Fail(OX_FILE_ERROR_WRITE);
}
int OxAdxFile::OpenWriteSync(int32_t&, OxFileRequest&) {
    return Fail(OX_FILE_ERROR_WRITE);
}
int OxAdxFile::WriteData(int32_t&, OxFileRequest&) {
    return Fail(OX_FILE_ERROR_WRITE);
}
int OxAdxFile::WriteDataSync(int32_t&, OxFileRequest&) {
    return Fail(OX_FILE_ERROR_WRITE);
}

int OxAdxFile::QuerySize(int32_t&, OxFileRequest&) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    // The size is negative until it is known. After that the kit is not asked again.
    if (m_iSize >= 0) {
        return 1;
    }
    int64_t sectors = plat::adxf_GetFsizeSct(m_pHandle);
    int64_t bytes = plat::adxf_GetFsizeByte64(m_pHandle);
    int64_t size = sectors * OX_ADX_SECTOR_SIZE;
    // m_iSize is rounded up to whole sectors and m_iByteSize is the exact length: with 2048-byte
    // sectors, a file of 5000 bytes gives 6144 and 5000. Both are 32-bit, hence the upper limit.
    if (sectors < 0 || bytes < 0 || size > 0x7FFFFFFF) {
        return Fail(OX_FILE_ERROR_SIZE);
    }
    m_iSize = int32_t(size);
    m_iByteSize = int32_t(bytes);
    return 1;
}

int OxAdxFile::QuerySizeSync(int32_t& step, OxFileRequest& request) {
    return QuerySize(step, request);
}

int OxAdxFile::SeekData(int32_t&, OxFileRequest& request) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    if (request.offset % OX_ADX_SECTOR_SIZE != 0) {
        OxPrintWarning("OxAdxFile warning: seeking position is not on a sector boundary.");
    }
    // The sector holding the offset; a read skips the bytes before it.
    int32_t sector = int32_t(request.offset / OX_ADX_SECTOR_SIZE);
    if (plat::adxf_Seek(m_pHandle, sector, 0) < 0) {
        return Fail(OX_FILE_ERROR_SEEK);
    }
    m_iKitSector = sector;
    // The exact offset is kept, while the kit only knows the sector. With 2048-byte sectors,
    // offset 5000 seeks to sector 2, and the next read skips 904 bytes.
    m_uPosition = request.offset;
    return 1;
}

int OxAdxFile::SeekDataSync(int32_t& step, OxFileRequest& request) {
    return SeekData(step, request);
}

// The start is m_uPosition as the last seek or read left it, so consecutive reads follow on from
// one another.
void OxAdxFile::BeginTransfer(void* destination, uint32_t size) {
    m_pDestination = static_cast<uint8_t*>(destination);
    m_uLeft = size;
    m_iPiece = 0;
}

// Answers 1 when the range is complete, 0 while the kit is still reading and -1 after a failure.
// m_iPiece is 0 with no read under way, 1 for one into the sector buffer and 2 for one straight
// into the destination. With 2048-byte sectors, 6000 bytes from position 1000 become 1048 through
// the buffer, 4096 direct and 856 through the buffer.
int OxAdxFile::PumpTransfer(bool sync) {
    for (;;) {
        if (m_iPiece != 0) {
            int32_t status = plat::adxf_GetStat(m_pHandle);
            // The status was read before this call, so what the kit finishes here is seen at the
            // next one.
            if (sync) {
                OxAdxRunServer();
            }
            // The destination must stay valid between calls, as the kit may be writing into it
            // directly.
            if (status == OX_ADX_STAT_READING) {
                m_iKitStatus = status;
                return 0;
            }
            if (status != OX_ADX_STAT_IDLE && status != OX_ADX_STAT_READ_END) {
                m_iKitStatus = status == OX_ADX_STAT_ERROR ? OX_ADX_STAT_ERROR : OX_ADX_STAT_OTHER;
                m_iPiece = 0;
                Fail(OX_FILE_ERROR_READ);
                return -1;
            }
            m_iKitStatus = status;
            if (m_iPiece == 1) {
                // Copies just the bytes asked for. The rest of the sector never reaches the
                // caller's buffer.
                std::memcpy(m_pDestination, m_aSector + m_uPieceSkip, m_uPieceBytes);
            }
            m_pDestination += m_uPieceBytes;
            m_uLeft -= m_uPieceBytes;
            m_uPosition += m_uPieceBytes;
            m_iPiece = 0;
        }
        // Also ends a transfer of no bytes before the kit is asked for anything.
        if (m_uLeft == 0) {
            return 1;
        }
        int32_t sector = int32_t(m_uPosition / OX_ADX_SECTOR_SIZE);
        uint32_t skip = m_uPosition % OX_ADX_SECTOR_SIZE;
        int32_t count;
        void* into;
        if (skip != 0 || m_uLeft < uint32_t(OX_ADX_SECTOR_SIZE)) {
            // A partial sector goes through the sector buffer.
            count = 1;
            into = m_aSector;
            m_iPiece = 1;
            m_uPieceSkip = skip;
            m_uPieceBytes = OX_ADX_SECTOR_SIZE - skip;
            // The range can begin and end inside one sector: with skip 100 and 50 bytes left, the
            // piece is 50 bytes and not the rest of the sector.
            if (m_uPieceBytes > m_uLeft) {
                m_uPieceBytes = m_uLeft;
            }
        } else {
            // Whole sectors only. A remainder becomes a piece of its own on the next turn, so the
            // kit never writes past the end of the destination.
            count = int32_t(m_uLeft / OX_ADX_SECTOR_SIZE);
            into = m_pDestination;
            m_iPiece = 2;
            m_uPieceSkip = 0;
            m_uPieceBytes = uint32_t(count) * OX_ADX_SECTOR_SIZE;
        }
        // The file ends before the bytes asked for.
        bool fits = int64_t(sector) + count <= plat::adxf_GetFsizeSct(m_pHandle);
        // A seek is made only when the kit stands at another sector, so pieces that follow on from
        // one another need none.
        if (!fits || (sector != m_iKitSector && plat::adxf_Seek(m_pHandle, sector, 0) < 0)) {
            m_iPiece = 0;
            Fail(OX_FILE_ERROR_READ);
            return -1;
        }
        m_iKitSector = sector;
        if (plat::adxf_ReadNw32(m_pHandle, count, into) != count) {
            // Nothing may land in the buffer later.
            Close();
            Fail(OX_FILE_ERROR_READ);
            return -1;
        }
        // The read leaves the kit just behind these sectors. The loop then goes round to check the
        // status at once, so a quick read can finish within this call.
        m_iKitSector += count;
        m_iKitStatus = OX_ADX_STAT_READING;
    }
}

int OxAdxFile::RunRead(int32_t& step, OxFileRequest& request, bool sync) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    switch (step) {
    case 0:
        m_iKitStatus = OX_ADX_STAT_READING;
        BeginTransfer(request.buffer, request.size);
        step = 1;
        [[fallthrough]];
    case 1: {
        int pumped = PumpTransfer(sync);
        // A failure also ends the request with 1, because PumpTransfer has already recorded the
        // error and a 0 would have the step run again.
        return pumped < 0 ? 1 : pumped;
    }
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}

int OxAdxFile::ReadData(int32_t& step, OxFileRequest& request) {
    return RunRead(step, request, false);
}
int OxAdxFile::ReadDataSync(int32_t& step, OxFileRequest& request) {
    return RunRead(step, request, true);
}

// The request's buffer is the stream record, not memory to fill. Step 0 chooses a chunk, step 1
// reads it and passes it to the consumer, and the two alternate until nothing remains.
int OxAdxFile::StreamStep(int32_t& step, OxFileRequest& request) {
    if (PartitionMissing()) {
        return Fail(OX_FILE_ERROR_OPEN);
    }
    OxFileStream* stream = static_cast<OxFileStream*>(request.buffer);
    switch (step) {
    case 0: {
        m_iKitStatus = OX_ADX_STAT_READING;
        if (stream->remaining <= 0) {
            return 1;
        }
        size_t n = stream->consumer->GetFree();
        // The consumer is full. The step stays at 0, so its room is looked at again at the next
        // service.
        if (n == 0) {
            return 0;
        }
        // The chunk is the smallest of the three limits: 3000 free, a chunk of 4096 and 10000
        // remaining give 3000.
        if (size_t(stream->chunk) < n) {
            n = size_t(stream->chunk);
        }
        if (size_t(stream->remaining) < n) {
            n = size_t(stream->remaining);
        }
        stream->remaining -= int32_t(n);
        // Kept in the stream because the read may take several services and n does not outlive
        // this call.
        stream->last = int32_t(n);
        BeginTransfer(stream->Data(), uint32_t(n));
        step = 1;
    }
        [[fallthrough]];
    case 1: {
        int pumped = PumpTransfer(false);
        if (pumped <= 0) {
            return pumped < 0 ? 1 : 0;
        }
        stream->consumer->Write(stream->Data(), size_t(stream->last));
        // Answers 0 even after the last chunk. The next service finds nothing remaining in step 0
        // and ends the request there.
        step = 0;
        return 0;
    }
    default:
        return Fail(OX_FILE_ERROR_STEP);
    }
}
