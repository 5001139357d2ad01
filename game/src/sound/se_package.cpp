/*
 * Plays sound effects on a fixed array of player objects and keeps the cue sheets they draw on in
 * a linked list. Initialize installs an allocator, then builds the renderer, output, pacing thread
 * and objects in that order; Undo takes them down, both after a failed start and from Finalize. A
 * request names an object by index and a sheet by id: Play checks both, stores the request's
 * values in the object, passes them to its player and starts it. The flat functions at the end
 * forward to the single instance and keep the request log.
 */
#include "sound/se_package.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "sound/qe_system.h"
#include "sound/sound_output.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// One playable slot; a request's handle is its index in m_objects. The values below the two
// pointers are the last ones stored, kept so that UpdatePlayer can send them to the player again.
struct SeObject {
    plat::CueObject* object = nullptr;
    plat::CuePlayer* player = nullptr;
    float volume = 1.0f;
    int32_t parameter = 0;
    float angle1 = 0.0f;
    float angle2 = 0.0f;
    int32_t send = 0;
    int32_t index = 0;
    // Refreshed by Execute and right after a start. GetStatus asks the player directly instead of
    // reading this copy.
    int32_t status = 0;
};

// The list owns its sheets: whoever unlinks a node must also call cue_DestroySheet on its sheet,
// as ReleaseCueSheet and Undo do.
struct CueSheetNode {
    plat::CueSheet* sheet;
    int32_t id;
    CueSheetNode* next;
};

void* SystemAlloc(void*, size_t size) {
    return std::malloc(size);
}
void SystemFree(void*, void* pointer) {
    std::free(pointer);
}

// The kit heap built on the package's memory block: blocks come from the base library's heap and
// are counted against the block's size as a budget of its own.
void* BlockAlloc(void* user, size_t size) {
    (void)user;
    return OxHeapAlloc(size);
}
void BlockFree(void*, void* pointer) {
    OxHeapFree(pointer);
}

// A steady clock, so that a change of the system time cannot disturb the server thread's pacing.
int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Used in place of a null callback, so that m_errorCallback points at a function at all times.
void EmptyErrorCallback(const char*) {}

class QeSePackageManager30Win : public QeSePackageManager {
public:
    QeSePackageManager30Win() { std::memset(&m_config, 0, sizeof m_config); }
    // Nothing is released twice: a failed Initialize has already run Undo and left m_initialized
    // at 0, which makes Finalize return at once.
    ~QeSePackageManager30Win() override { Finalize(); }

    // Answers 0 for a null config, and also when already initialised, in which case the running
    // state is left as it is. Each later failure returns through Undo, which releases what exists
    // by then.
    int Initialize(const QeSePackageConfig* config) override {
        if (config == nullptr || m_initialized) {
            return 0;
        }
        m_config = *config;
        m_maxCueSheets = config->max_cue_sheets;
        m_objectCount = config->max_se_objects;
        m_errorCallback = EmptyErrorCallback;
        QeSoundOutputTakeShared();
        // A configured size of zero or less becomes 16 bytes, so the heap is never asked for an
        // empty or negative block.
        m_block = OxHeapAlloc(size_t(config->kit_memory_size > 0 ? config->kit_memory_size : 16));
        // The allocator goes in before the first kit object is made, so that what the kit
        // allocates from here on is freed through the matching function. Undo resets it only after
        // its last kit call that frees something.
        if (config->use_system_allocator != 0) {
            plat::cue_SetAllocator(SystemAlloc, SystemFree, nullptr);
            m_systemAllocator = 1;
        } else {
            plat::cue_SetAllocator(BlockAlloc, BlockFree, m_block);
            m_systemAllocator = 0;
        }
        m_renderer = plat::cue_CreateRenderer(48000, 128, 150, 2);
        if (m_renderer == nullptr) {
            return Undo();
        }
        m_output = QeSoundOutputCreate(m_renderer);
        // Both flags are set before the thread exists. With m_run still 0 its loop would end at
        // once, and an m_ended left at 1 by an earlier run would cut short the wait in Undo.
        m_run = 1;
        m_ended = 0;
        // The thread works on this object, so it must be joined before the manager goes away; Undo
        // does that.
        m_thread = std::thread([this]() { ServerThread(); });
        // Counts from 0 to 1024 are accepted. The thread is already running here, so a refusal has
        // to go through Undo to join it.
        if (m_objectCount < 0 || m_objectCount > 1024) {
            return Undo();
        }
        // The member initialisers set each object and player to null, so after a failure halfway
        // Undo meets nulls, not garbage, in the slots not yet filled.
        m_objects = new SeObject[size_t(m_objectCount)];
        for (int32_t i = 0; i < m_objectCount; ++i) {
            char name[24];
            // Three digits is a minimum width: index 7 gives Object007 and index 1023 gives
            // Object1023, 11 bytes with its terminator.
            std::snprintf(name, sizeof name, "Object%03d", int(i));
            m_objects[i].object = plat::cue_CreateObject(m_renderer, name);
            m_objects[i].player = plat::cue_CreatePlayer(m_objects[i].object);
            m_objects[i].index = i;
            if (m_objects[i].object == nullptr || m_objects[i].player == nullptr) {
                return Undo();
            }
        }
        // Set last, because registering, playing and stopping are refused while this is 0.
        m_initialized = 1;
        return 1;
    }

    // Copies eight words of the stored config, reserved[3] to reserved[10], into fs[1] to fs[8];
    // fs[0] stays 0. It reads m_config, so it has to follow Initialize.
    void SetupFileSystem() override {
        int32_t fs[9] = {0};
        for (int i = 0; i < 8; ++i) {
            fs[i + 1] = m_config.reserved[3 + i];
        }
        const int32_t size = plat::cue_FsWorkSize(fs);
        // The work area comes from the kit's allocator and must go back through cue_Free, which
        // Undo does before it resets that allocator.
        m_fsWork = plat::cue_Alloc(size_t(size));
        if (m_fsWork != nullptr) {
            plat::cue_FsInit(fs, m_fsWork, size);
        }
    }

    int Finalize() override {
        if (!m_initialized) {
            return 0;
        }
        Undo();
        return 1;
    }

    void Execute() override {
        if (!m_initialized) {
            return;
        }
        plat::cue_FsExecuteMain();
        for (int32_t i = 0; i < m_objectCount; ++i) {
            m_objects[i].status = plat::cue_Status(m_objects[i].player);
        }
    }

    // Refuses when the sheet limit is reached or the block is under 12 bytes, since the two words
    // read below occupy bytes 4 to 11.
    int RegisterCueSheet(const void* block, size_t block_size, int32_t* id) override {
        if (id == nullptr || !m_initialized || block == nullptr || m_count >= m_maxCueSheets ||
            block_size < 12) {
            return 0;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(block);
        uint32_t size = 0;
        uint32_t offset = 0;
        std::memcpy(&size, bytes + 4, 4);
        std::memcpy(&offset, bytes + 8, 4);
        // The sum is made in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with a size of 0x20 would
        // wrap to 0x10 and pass the test.
        if (uint64_t(offset) + size > block_size) {
            OxPrintWarning("[Qe] cue sheet passes the end of its block");
            return 0;
        }
        std::string message;
        plat::CueSheet* sheet = plat::cue_ReadSheet(bytes + offset, size, &message);
        if (sheet == nullptr) {
            OxPrintWarning("[Qe] %s", message.c_str());
            return 0;
        }
        // Attaching the sheet to each object is what lets cue_SetCueAttached pick a cue by index
        // without naming a sheet.
        for (int32_t i = 0; i < m_objectCount; ++i) {
            plat::cue_AttachSheet(m_objects[i].object, sheet);
        }
        // The new node goes to the front, so m_list->id is the id just given. Undo does not reset
        // m_nextId, so an id from before a Finalize does not match a sheet registered afterwards.
        m_list = new CueSheetNode{sheet, m_nextId++, m_list};
        ++m_count;
        *id = m_list->id;
        return 1;
    }

    // Walks with a pointer to the link instead of the node, so the first node is unlinked like the
    // others. An unknown id answers 0 and changes nothing.
    int ReleaseCueSheet(int32_t id) override {
        CueSheetNode** link = &m_list;
        while (*link != nullptr && (*link)->id != id) {
            link = &(*link)->next;
        }
        if (*link == nullptr) {
            return 0;
        }
        CueSheetNode* node = *link;
        *link = node->next;
        // Detached from each object before it is destroyed, so that no object is left attached to
        // a freed sheet.
        for (int32_t i = 0; i < m_objectCount; ++i) {
            plat::cue_DetachSheet(m_objects[i].object, node->sheet);
        }
        plat::cue_DestroySheet(node->sheet);
        delete node;
        --m_count; // the count follows the list
        return 1;
    }

    void* Alloc(size_t size) override { return plat::cue_Alloc(size); }
    void Free(void* pointer) override { plat::cue_Free(pointer); }

    // Object and sheet must both be valid before anything changes. The result is that of
    // cue_Start.
    int Play(const SoundRequest& request) override {
        SeObject* object = Valid(request);
        plat::CueSheet* sheet = Find(request.cueSheetId);
        if (object == nullptr || sheet == nullptr) {
            return 0;
        }
        // The requested sheet is tried first; if that fails, the cue index is tried on the sheets
        // attached to the object. Only when both fail is the request refused, with the object's
        // stored values untouched.
        if (plat::cue_SetCue(object->player, sheet, request.cueIndex) == 0 &&
            plat::cue_SetCueAttached(object->player, request.cueIndex) == 0) {
            return 0;
        }
        // Stored and passed on before cue_Start, so the sound begins with this request's volume,
        // pitch, angles and send and not with those of the previous one.
        Store(object, request);
        Pass(object);
        const int started = plat::cue_Start(object->player);
        object->status = plat::cue_Status(object->player);
        return started;
    }

    // Looks only at the handle, so an object can be stopped even after its cue sheet was released.
    int Stop(const SoundRequest& request) override {
        if (!m_initialized || request.handle < 0 || request.handle >= m_objectCount) {
            return 0;
        }
        plat::cue_Stop(m_objects[request.handle].player);
        return 1;
    }

    int StopAll() override {
        if (!m_initialized) {
            return 0;
        }
        for (int32_t i = 0; i < m_objectCount; ++i) {
            SoundRequest request;
            request.handle = i;
            // Stop refuses only an uninitialised manager or a handle out of range, and both are
            // ruled out here; the trap marks a broken invariant.
            if (Stop(request) == 0) {
                OxErrorTrap();
            }
        }
        return 1;
    }

    // Reduces the kit's state to two values: 2 while playing, 0 for any other state. The answer 0
    // with status untouched means the request itself was bad.
    int GetStatus(const SoundRequest& request, int32_t* status) override {
        if (!m_initialized || request.handle < 0 || request.handle >= m_objectCount || status == nullptr) {
            return 0;
        }
        const int s = plat::cue_Status(m_objects[request.handle].player);
        *status = s == plat::kCueStatPlaying ? 2 : 0;
        return 1;
    }

    int SetErrorCallback(void (*callback)(const char*)) override {
        m_errorCallback = callback != nullptr ? callback : EmptyErrorCallback;
        return 1;
    }

    // Sends the object's stored values again. The request only selects the object and must name a
    // registered sheet; its own volume, angles and the rest are ignored.
    int UpdatePlayer(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        Pass(object);
        return 1;
    }
    // This and the next setters store one value and pass just that one on, leaving the others as
    // they were. A request whose sheet is not registered is refused.
    int SetVolume(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        object->volume = request.volume;
        plat::cue_SetVolume(object->player, object->volume);
        return 1;
    }
    int SetParameter(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        object->parameter = request.parameter;
        plat::cue_SetPitch(object->player, float(object->parameter));
        return 1;
    }
    int SetAngles(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        object->angle1 = request.angle1;
        object->angle2 = request.angle2;
        plat::cue_SetAngles(object->player, object->angle1, object->angle2);
        return 1;
    }
    // Has no return statement, so this slot relies on OxErrorTrap not coming back; the other
    // unsupported slots do the same.
    int Unsupported18() override { OxErrorTrap(); }
    int SetSend(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        object->send = request.send;
        plat::cue_SetSend(object->player, 0, object->send);
        return 1;
    }
    int Unsupported20() override { OxErrorTrap(); }
    // Does what Play does up to the start, but finds the cue only among the attached sheets. The
    // values are stored before the cue is looked up, so they stay in the object even when the
    // answer is 0.
    int Prepare(const SoundRequest& request) override {
        SeObject* object = ValidWithSheet(request);
        if (object == nullptr) {
            return 0;
        }
        Store(object, request);
        if (plat::cue_SetCueAttached(object->player, request.cueIndex) == 0) {
            return 0;
        }
        Pass(object);
        return 1;
    }
    float TimesThirty(float value) override { return value * 30.0f; }
    int Unsupported23() override { OxErrorTrap(); }
    int Unsupported24() override { OxErrorTrap(); }
    int Unsupported25() override { OxErrorTrap(); }
    int GetMaxCueSheets() override { return m_maxCueSheets; }
    int GetObjectCount() override { return m_objectCount; }
    // The test for a null array matters after Undo, which deletes the objects but leaves
    // m_objectCount as configured.
    plat::CuePlayer* GetPlayer(int index) override {
        return m_objects != nullptr && index >= 0 && index < m_objectCount ? m_objects[index].player
                                                                           : nullptr;
    }

    int32_t RegisteredCount() const { return m_count; }

private:
    SeObject* Valid(const SoundRequest& request) {
        if (!m_initialized || request.handle < 0 || request.handle >= m_objectCount) {
            return nullptr;
        }
        SeObject* object = &m_objects[request.handle];
        return object->object != nullptr && object->player != nullptr ? object : nullptr;
    }
    SeObject* ValidWithSheet(const SoundRequest& request) {
        return Find(request.cueSheetId) != nullptr ? Valid(request) : nullptr;
    }
    // Id 0, which a request carries for a slot without a bank, finds nothing because ids start at
    // 256.
    plat::CueSheet* Find(int32_t id) {
        for (CueSheetNode* node = m_list; node != nullptr; node = node->next) {
            if (node->id == id) {
                return node->sheet;
            }
        }
        return nullptr;
    }
    static void Store(SeObject* object, const SoundRequest& request) {
        object->volume = request.volume;
        object->parameter = request.parameter;
        object->angle1 = request.angle1;
        object->angle2 = request.angle2;
        object->send = request.send;
    }
    static void Pass(SeObject* object) {
        plat::cue_SetVolume(object->player, object->volume);
        plat::cue_SetPitch(object->player, float(object->parameter));
        plat::cue_SetAngles(object->player, object->angle1, object->angle2);
        plat::cue_SetSend(object->player, 0, object->send);
    }

    // Touches no member but the two atomics m_run and m_ended, so the main thread needs no lock
    // for the rest of the manager.
    void ServerThread() {
        int64_t last = NowMicroseconds();
        while (m_run.load() != 0) {
            const int64_t now = NowMicroseconds();
            // The output's service step: the device pulls, so there is nothing to feed.
            if (now >= last) {
                // Whole milliseconds since the last pass ended: 3 gives a sleep of 13, while 16 or
                // more goes straight on.
                const int64_t d = (now - last) / 1000;
                if (d < 16) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(16 - d));
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            last = NowMicroseconds();
        }
        // The last thing the thread does; Undo polls for it before joining.
        m_ended = 1;
    }

    // Releases everything made so far; 0 (so that a failed initialise can answer it).
    int Undo() {
        // Not joinable when Initialize failed before it started the thread; waiting for m_ended
        // then would never finish.
        if (m_thread.joinable()) {
            m_run = 0;
            while (m_ended.load() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_thread.join();
        }
        // The output was created over the renderer, so it goes before the renderer does.
        plat::cue_DestroyOutput(m_output);
        m_output = nullptr;
        if (m_objects != nullptr) {
            for (int32_t i = 0; i < m_objectCount; ++i) {
                plat::cue_DestroyObject(m_objects[i].object);
            }
            delete[] m_objects;
            m_objects = nullptr;
        }
        // No detaching is needed here, as the objects the sheets were attached to are already
        // gone.
        while (m_list != nullptr) {
            CueSheetNode* node = m_list;
            m_list = node->next;
            plat::cue_DestroySheet(node->sheet);
            delete node;
        }
        m_count = 0;
        plat::cue_DestroyRenderer(m_renderer);
        m_renderer = nullptr;
        plat::cue_FsFinalize();
        plat::cue_Free(m_fsWork);
        m_fsWork = nullptr;
        plat::cue_SetAllocator(nullptr, nullptr, nullptr);
        if (m_block != nullptr) {
            OxHeapFree(m_block);
        }
        m_block = nullptr;
        // Balances QeSoundOutputTakeShared. Undo is reached only after that call and clears
        // m_initialized, so the two stay paired.
        QeSoundOutputDropShared();
        m_initialized = 0;
        return 0;
    }

    QeSePackageConfig m_config;
    int32_t m_maxCueSheets = 0;
    int32_t m_objectCount = 0;
    int32_t m_systemAllocator = 0;
    plat::CueOutput* m_output = nullptr;
    void* m_block = nullptr;
    plat::CueRenderer* m_renderer = nullptr;
    CueSheetNode* m_list = nullptr;
    int32_t m_initialized = 0;
    std::atomic<int32_t> m_run{0};
    std::atomic<int32_t> m_ended{0};
    int32_t m_count = 0;
    int32_t m_nextId = 256;
    SeObject* m_objects = nullptr;
    void* m_fsWork = nullptr;
    std::thread m_thread;
    void (*m_errorCallback)(const char*) = EmptyErrorCallback;
};

QeSePackageManager30Win* g_instance = nullptr;
bool g_logging = false;

std::vector<SoundRequest>& Received() {
    static std::vector<SoundRequest> received;
    return received;
}

std::vector<int32_t>& StopsReceived() {
    static std::vector<int32_t> stops;
    return stops;
}

} // namespace

// Null, not the existing instance, when there is one already; QeSePackageManagerGet returns that.
QeSePackageManager* QeSePackageManagerCreate() {
    if (g_instance != nullptr) {
        return nullptr;
    }
    g_instance = new QeSePackageManager30Win();
    return g_instance;
}

void QeSePackageManagerDestroy() {
    delete g_instance;
    g_instance = nullptr;
}

QeSePackageManager* QeSePackageManagerGet() {
    return g_instance;
}

int QeSePackage_Initialize(const QeSePackageConfig* config) {
    return g_instance != nullptr ? g_instance->Initialize(config) : 0;
}

void QeSePackage_SetupFileSystem() {
    if (g_instance != nullptr) {
        g_instance->SetupFileSystem();
    }
}

int QeSePackage_Finalize() {
    return g_instance != nullptr ? g_instance->Finalize() : 0;
}

void QeSePackage_Execute() {
    if (g_instance != nullptr) {
        g_instance->Execute();
    }
}

// Folding failure into 0 is unambiguous because real ids start at 256.
int32_t QeSePackage_RegisterCueSheet(const void* block, size_t block_size) {
    int32_t id = 0;
    if (g_instance == nullptr || g_instance->RegisterCueSheet(block, block_size, &id) == 0) {
        return 0;
    }
    return id;
}

int QeSePackage_ReleaseCueSheet(int32_t id) {
    return g_instance != nullptr ? g_instance->ReleaseCueSheet(id) : 0;
}

void* QeSePackage_Alloc(size_t size) {
    return g_instance != nullptr ? g_instance->Alloc(size) : nullptr;
}

void QeSePackage_Free(void* pointer) {
    if (g_instance != nullptr) {
        g_instance->Free(pointer);
    }
}

// Logged before the instance is looked at, so requests refused for want of a manager are recorded
// too.
int QeSePackage_Play(const SoundRequest& request) {
    if (g_logging) {
        Received().push_back(request);
    }
    return g_instance != nullptr ? g_instance->Play(request) : 0;
}

// StopAll calls the manager's own Stop, so the stops it makes do not appear in this log.
int QeSePackage_Stop(const SoundRequest& request) {
    if (g_logging) {
        StopsReceived().push_back(request.handle);
    }
    return g_instance != nullptr ? g_instance->Stop(request) : 0;
}

int QeSePackage_StopAll() {
    return g_instance != nullptr ? g_instance->StopAll() : 0;
}

int32_t QeSePackage_GetStatus(const SoundRequest& request) {
    int32_t status = 0;
    if (g_instance == nullptr || g_instance->GetStatus(request, &status) == 0) {
        return 0;
    }
    return status;
}

int QeSePackage_GetObjectCount() {
    return g_instance != nullptr ? g_instance->GetObjectCount() : 0;
}

// The manager checks i against its own object count as well, so a large n cannot reach past the
// array.
plat::CuePlayer* QeSePackage_GetPlayer(int n, int i) {
    if (g_instance == nullptr || i > n) {
        return nullptr;
    }
    return g_instance->GetPlayer(i);
}

int32_t QeSePackage_RegisteredCount() {
    return g_instance != nullptr ? g_instance->RegisteredCount() : 0;
}

void QeSePackage_SetLogging(bool on) {
    g_logging = on;
}

const std::vector<SoundRequest>& QeSePackage_Received() {
    return Received();
}

const std::vector<int32_t>& QeSePackage_StopsReceived() {
    return StopsReceived();
}

// Empties both logs but leaves logging switched as it was.
void QeSePackage_ClearReceived() {
    Received().clear();
    StopsReceived().clear();
}
