// The data control of an arbiter file: a spangle data control over the file's chunks together
// with the loader of the item files it names. Item files that are not embedded are read by name
// from the resource directory on file-protocol worker threads, one loader entry per name, with
// reference counts: a failed load is retried every 180 frames, a released file stays loaded for
// 30 frames and is revived when requested again meanwhile. Names that are absolute, carry a
// scheme or a ".." component are never opened.
//
// Not thread safe: the loader runs on the main thread and polls the files' busy flags.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_sgl_data.h"

#include <cstddef>
#include <cstdint>

class EscArbiterChunk;
class LwkFile;
class LwkResourceServer;
class LwkSglArbiterDataCtrl;

constexpr uint32_t LWK_TAG_SADC = LWK_TAG('S', 'A', 'D', 'C');
// Frames between a failed load and its retry, and a released file's grace period.
constexpr int32_t LWK_ARBITER_RETRY_FRAMES = 180;
constexpr int32_t LWK_ARBITER_RELEASE_FRAMES = 30;

// States of a loader entry.
enum : int32_t {
    LWK_LOAD_OPEN = 0,
    LWK_LOAD_SIZE = 2,
    LWK_LOAD_ALLOCATE = 3,
    LWK_LOAD_READ = 4,
    LWK_LOAD_LOADED = 5,
    LWK_LOAD_RETRY_WAIT = 6,
    LWK_LOAD_ERROR = 7,
    LWK_LOAD_REFUSED = 8, // a name that may not be opened; never retried
    LWK_LOAD_RELEASE_WAIT = 9,
};

// One loader entry per external file name.
class LoadResList : public LwkBase {
public:
    LoadResList();
    ~LoadResList() override;
    LoadResList(const LoadResList&) = delete;
    LoadResList& operator=(const LoadResList&) = delete;

    LwString name;
    int32_t refCount;
    void* buffer;
    LwkSglArbiterDataCtrl* dataControl;
    LwkFile* file;
    uint32_t size;
    int32_t state;
    int32_t counter;
    int32_t retries;
    LoadResList* previous;
    LoadResList* next;
};

class LwkSglArbiterDataCtrl : public LwkSglDataControl {
public:
    // Builds the data control over the chunks (`size` bytes of data from `first`, as the base
    // requires); failed (flag bit 1) when the base fails. Tag "SADC", empty directories, no
    // entries.
    LwkSglArbiterDataCtrl(void* first, void* second, size_t size, uint32_t alignment);
    // Frees every entry with its data control, buffer and file (one log line each).
    ~LwkSglArbiterDataCtrl() override;

    LwkSglArbiterDataCtrl(const LwkSglArbiterDataCtrl&) = delete;
    LwkSglArbiterDataCtrl& operator=(const LwkSglArbiterDataCtrl&) = delete;

    // Hook of two arguments; does nothing here.
    virtual void Notify(int32_t a, int32_t b);

    // Asks for the file of entry `fileIndex` of the item list: names with the extension "afc"
    // are ignored; a known name gains a reference (one waiting for release is loaded again);
    // otherwise a new entry is queued.
    void Request(EscArbiterChunk* itemList, int32_t fileIndex);
    // Drops one reference of every file of the item list (looked up with the extension "afb");
    // a file without references is freed after 30 frames.
    void Release(EscArbiterChunk* itemList);
    // The loaded data control of the file of entry `fileIndex`; null when it has none yet.
    LwkSglArbiterDataCtrl* GetDataControl(EscArbiterChunk* itemList, int32_t fileIndex);
    // One step of every entry; the arbiter root calls it every frame.
    void Update();

    // Stores the directory with backslashes turned into "/" and one "/" appended unless it is
    // empty or already ends with one.
    void SetResourceDirectory(const char* text);
    // The same for the second directory; sets the directory-given flag.
    void SetSecondDirectory(const char* text);
    void SetResourceServer(LwkResourceServer* server) { m_pServer = server; }
    LwkResourceServer* GetResourceServer() const { return m_pServer; }
    // Prints the directory and one line per entry through the debug printer.
    void DrawDebug(int32_t column, int32_t row);

    const LwString& GetResourceDirectory() const { return m_resourceDirectory; }
    const LwString& GetSecondDirectory() const { return m_secondDirectory; }
    int IsDirectoryGiven() const { return m_directoryGiven; }
    uint32_t GetAlignment() const { return m_alignment; }
    // The entry of a name; null when none.
    LoadResList* FindEntry(const char* name) const;
    LoadResList* GetFirstEntry() const { return m_pFirst; }

private:
    void StepEntry(LoadResList* e);
    void Unlink(LoadResList* e);
    static void FreeEntryData(LoadResList* e);

    LwString m_resourceDirectory;
    LwString m_secondDirectory;
    int32_t m_directoryGiven;
    uint32_t m_alignment;
    LoadResList* m_pFirst;
    LoadResList* m_pLast;
    LwkResourceServer* m_pServer;
};
