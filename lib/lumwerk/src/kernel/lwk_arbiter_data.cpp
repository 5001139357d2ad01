/*
 * Keeps one linked-list entry per requested item file and walks it through a small state machine.
 * Request adds an entry or a reference, Update moves each entry one step through size query,
 * allocation, read and construction of a nested data control, and GetDataControl hands the
 * finished control to the item list. Release counts references down, and StepEntry deletes the
 * entry once its countdown ends. All progress lives in the entry's state and counter, so nothing
 * loads, retries or is freed by Release unless Update keeps running.
 */
#include "kernel/lwk_arbiter_data.h"

#include "common/esc_cut.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_file.h"
#include "common/lwk_heap.h"
#include "common/lwk_log.h"

#include <cstring>
#include <strings.h>

namespace {

// The extension of a name (after the last dot of the last path part); "" when none.
const char* ExtensionOf(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '.') {
            dot = p;
        } else if (*p == '/' || *p == '\\') {
            // A slash restarts the search, so a dot in a directory name does not count:
            // "fx.v2/spark" gives "" and "fx.v2/spark.afb" gives "afb".
            dot = nullptr;
        }
    }
    // The result points into the caller's string or at a literal; it is not to be freed and lives
    // no longer than name.
    return dot != nullptr ? dot + 1 : "";
}

LwString WithExtension(const char* name, const char* extension) {
    const char* ext = ExtensionOf(name);
    LwString out;
    if (*ext == '\0') {
        out.Set(name);
        out.AppendText(".");
    } else {
        // The copied range ends just before ext and so still holds the dot: "cut.afc" gives "cut."
        // here and "cut.afb" after the append below.
        out.SetRange(name, ext);
    }
    out.AppendText(extension);
    return out;
}

// Null and empty text both give an empty string, so a missing directory does not turn into a lone
// "/".
void NormaliseDirectory(LwString* out, const char* text) {
    out->Clear();
    if (text == nullptr || *text == '\0') {
        return;
    }
    out->Set(text);
    // Replacing comes before the test of the last character, so "data\fx\" ends as "data/fx/" and
    // not with two slashes.
    out->Replace("\\", "/");
    const int n = out->GetLength();
    if (n > 0 && out->GetAt(n - 1) != '/') {
        out->AppendText("/");
    }
}

} // namespace

LoadResList::LoadResList()
    : name(), refCount(0), buffer(nullptr), dataControl(nullptr), file(nullptr), size(0),
      state(LWK_LOAD_OPEN), counter(0), retries(0), previous(nullptr), next(nullptr) {
    SetTag(LWK_TAG('L', 'R', 'E', 'S'));
}

LoadResList::~LoadResList() = default;

LwkSglArbiterDataCtrl::LwkSglArbiterDataCtrl(void* first, void* second, size_t size, uint32_t alignment)
    : LwkSglDataControl(first, second, size), m_resourceDirectory(), m_secondDirectory(), m_directoryGiven(0),
      m_alignment(alignment), m_pFirst(nullptr), m_pLast(nullptr), m_pServer(nullptr) {
    // The base leaves its failed flag set when the data does not parse; it stays set.
    SetTag(LWK_TAG_SADC);
}

LwkSglArbiterDataCtrl::~LwkSglArbiterDataCtrl() {
    while (m_pFirst != nullptr) {
        LoadResList* e = m_pFirst;
        LwkLog("[Arbiter][LoadFile] Release DataCtrl D: %s.\n", e->name.GetText());
        // Unlinking moves m_pFirst on, which is what ends this loop.
        Unlink(e);
        FreeEntryData(e);
        delete e;
    }
}

void LwkSglArbiterDataCtrl::Notify(int32_t, int32_t) {}

// Tears down in order of dependence: the file whose read fills the buffer, the data control built
// over the buffer, then the buffer. The pointers are nulled so that the entry can start again from
// the open state and a second call finds nothing to free.
void LwkSglArbiterDataCtrl::FreeEntryData(LoadResList* e) {
    delete e->file;
    e->file = nullptr;
    delete e->dataControl;
    e->dataControl = nullptr;
    if (e->buffer != nullptr) {
        LwkFreeData(e->buffer, __FILE__, __LINE__);
        e->buffer = nullptr;
    }
}

// The entry must be on this list. A missing neighbour means it is the head or tail, so m_pFirst or
// m_pLast moves instead; for a sole entry both become null. Freeing is left to the caller.
void LwkSglArbiterDataCtrl::Unlink(LoadResList* e) {
    if (e->previous != nullptr) {
        e->previous->next = e->next;
    } else {
        m_pFirst = e->next;
    }
    if (e->next != nullptr) {
        e->next->previous = e->previous;
    } else {
        m_pLast = e->previous;
    }
    e->previous = nullptr;
    e->next = nullptr;
}

LoadResList* LwkSglArbiterDataCtrl::FindEntry(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (LoadResList* e = m_pFirst; e != nullptr; e = e->next) {
        // The comparison is exact, so names that differ in case get separate entries, whereas the
        // "afc" test in Request ignores case.
        if (std::strcmp(e->name.GetText(), name) == 0) {
            return e;
        }
    }
    return nullptr;
}

void LwkSglArbiterDataCtrl::Request(EscArbiterChunk* itemList, int32_t fileIndex) {
    if (itemList == nullptr || fileIndex < 0) {
        return;
    }
    const char* name = itemList->GetCutFileName(uint32_t(fileIndex));
    if (name == nullptr || strcasecmp(ExtensionOf(name), "afc") == 0) {
        return;
    }
    if (LoadResList* e = FindEntry(name)) {
        ++e->refCount;
        // Such an entry has just gone from 0 references to 1. Its state must change as well, or
        // StepEntry would finish the countdown and delete an entry in use.
        if (e->state == LWK_LOAD_RELEASE_WAIT) {
            // Released while loading: start over; loaded: in use again.
            if (e->dataControl == nullptr) {
                FreeEntryData(e);
                e->state = LWK_LOAD_OPEN;
            } else {
                e->state = LWK_LOAD_LOADED;
            }
            e->counter = 0;
        }
        // This is null while the file is still loading; a later GetDataControl fills it in.
        itemList->SetCutDataControl(uint32_t(fileIndex), e->dataControl);
        return;
    }
    LoadResList* e = new LoadResList();
    if (e == nullptr) {
        LwkLog("[Arbiter][LoadFile] Error: 1.Memory Allocate Failed.\n");
        return;
    }
    e->name.Set(name);
    e->refCount = 1;
    e->previous = m_pLast;
    if (m_pLast != nullptr) {
        m_pLast->next = e;
    } else {
        m_pFirst = e;
    }
    m_pLast = e;
}

void LwkSglArbiterDataCtrl::Release(EscArbiterChunk* itemList) {
    if (itemList == nullptr) {
        return;
    }
    const uint32_t count = itemList->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = itemList->GetCutFileName(i);
        if (name == nullptr) {
            continue;
        }
        LwString key = WithExtension(name, "afb");
        LoadResList* e = FindEntry(key.GetText());
        // A count of 0 means the countdown is already running; skipping the entry keeps the count
        // from going negative and the countdown from starting over.
        if (e == nullptr || e->refCount <= 0) {
            continue;
        }
        if (--e->refCount == 0) {
            itemList->DetachCutDataControl(i);
            // The former state is lost here, so Request later tells a finished load from an
            // unfinished one by whether dataControl is set.
            e->state = LWK_LOAD_RELEASE_WAIT;
            e->counter = LWK_ARBITER_RELEASE_FRAMES;
        }
    }
}

LwkSglArbiterDataCtrl* LwkSglArbiterDataCtrl::GetDataControl(EscArbiterChunk* itemList, int32_t fileIndex) {
    if (itemList == nullptr || fileIndex < 0) {
        return nullptr;
    }
    LoadResList* e = FindEntry(itemList->GetCutFileName(uint32_t(fileIndex)));
    if (e == nullptr) {
        return nullptr;
    }
    // An entry waiting for release still owns its control, but null is returned and written to the
    // item list until Request revives it.
    LwkSglArbiterDataCtrl* dc = e->state == LWK_LOAD_LOADED ? e->dataControl : nullptr;
    itemList->SetCutDataControl(uint32_t(fileIndex), dc);
    return dc;
}

void LwkSglArbiterDataCtrl::Update() {
    for (LoadResList* e = m_pFirst; e != nullptr;) {
        // The successor is read first because StepEntry may delete the entry.
        LoadResList* next = e->next;
        StepEntry(e);
        e = next;
    }
}

// Makes at most one transition per call, so a load takes at least four Updates: open, size,
// allocate and read.
void LwkSglArbiterDataCtrl::StepEntry(LoadResList* e) {
    switch (e->state) {
    case LWK_LOAD_OPEN:
        if (!LwkSglIsSafeDataPath(e->name.GetText())) {
            LwkLog("[Arbiter][LoadFile] Error: 2.Read File Error: %s.\n", e->name.GetText());
            e->state = LWK_LOAD_REFUSED;
            break;
        }
        e->file = new LwkFile(m_resourceDirectory.GetText(), e->name.GetText());
        if (e->file == nullptr) {
            e->state = LWK_LOAD_ERROR;
            break;
        }
        e->file->GetSizeAsync();
        e->state = LWK_LOAD_SIZE;
        break;
    case LWK_LOAD_SIZE:
        if (e->file->IsBusy()) {
            break;
        }
        e->size = e->file->HasError() ? 0 : e->file->GetLoadedSize();
        // An empty file is treated like a read error and goes through the retry wait.
        if (e->size == 0) {
            LwkLog("[Arbiter][LoadFile] Error: 2.Read File Error: %s.\n", e->name.GetText());
            e->state = LWK_LOAD_ERROR;
            break;
        }
        e->state = LWK_LOAD_ALLOCATE;
        break;
    case LWK_LOAD_ALLOCATE:
        e->buffer = LwkAllocData(e->size, m_alignment, __FILE__, __LINE__);
        // When only the read fails to start, the buffer is already allocated; the error state
        // frees it.
        if (e->buffer == nullptr || !e->file->ReadAsync(e->buffer, 0, e->size)) {
            LwkLog("[Arbiter][LoadFile] Error: 2.Memory Allocate Failed -> Retry: %s.\n", e->name.GetText());
            e->state = LWK_LOAD_ERROR;
            break;
        }
        e->state = LWK_LOAD_READ;
        break;
    case LWK_LOAD_READ:
        if (e->file->IsBusy()) {
            break;
        }
        if (e->file->HasError() || e->file->GetLoadedSize() != e->size) {
            LwkLog("[Arbiter][LoadFile] Error: 2.Read File Error: %s.\n", e->name.GetText());
            e->state = LWK_LOAD_ERROR;
            break;
        }
        // The control works on the buffer in place, so the buffer stays with the entry after
        // loading while the file object is dropped.
        e->dataControl = new LwkSglArbiterDataCtrl(e->buffer, nullptr, e->size, 32);
        if (e->dataControl == nullptr || e->dataControl->IsFailed()) {
            LwkLog("[Arbiter][LoadFile] Error: 2.Memory Allocate Failed for SglDataCtrl -> Retry: %s.\n",
                   e->name.GetText());
            e->state = LWK_LOAD_ERROR;
            break;
        }
        if (m_pServer != nullptr) {
            e->dataControl->BindResources(m_pServer);
        }
        e->dataControl->SetResourceDirectory(m_resourceDirectory.GetText());
        delete e->file;
        e->file = nullptr;
        LwkLog("[Arbiter][LoadFile] Loaded: %s.\n", e->name.GetText());
        e->state = LWK_LOAD_LOADED;
        break;
    case LWK_LOAD_RETRY_WAIT:
        // The counter starts at 180, so the 180th Update in this state reopens the entry and the
        // one after it opens the file.
        if (--e->counter <= 0) {
            ++e->retries;
            e->state = LWK_LOAD_OPEN;
        }
        break;
    case LWK_LOAD_ERROR:
        // Leftovers of the failed attempt must go before the open state, which overwrites e->file
        // without freeing it.
        FreeEntryData(e);
        e->counter = LWK_ARBITER_RETRY_FRAMES;
        e->state = LWK_LOAD_RETRY_WAIT;
        break;
    case LWK_LOAD_RELEASE_WAIT:
        if (--e->counter <= 0) {
            Unlink(e);
            LwkLog("[Arbiter][LoadFile] Release Data Ctrl Del: %s.\n", e->name.GetText());
            FreeEntryData(e);
            delete e;
        }
        break;
    default: // loaded, refused
        break;
    }
}

void LwkSglArbiterDataCtrl::SetResourceDirectory(const char* text) {
    NormaliseDirectory(&m_resourceDirectory, text);
}

void LwkSglArbiterDataCtrl::SetSecondDirectory(const char* text) {
    NormaliseDirectory(&m_secondDirectory, text);
    m_directoryGiven = 1;
}

void LwkSglArbiterDataCtrl::DrawDebug(int32_t column, int32_t row) {
    LwkSetDebugFontSize(10.0f, 20.0f);
    LwkDebugPrint(column, row, "[Store Resource Dir:%s]", m_resourceDirectory.GetText());
    int index = 0;
    for (LoadResList* e = m_pFirst; e != nullptr; e = e->next, ++index) {
        LwkDebugPrint(column, row + 1 + index, "%d:%s:%d", index, e->name.GetText(), int(e->refCount));
    }
}
