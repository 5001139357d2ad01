/*
 * Loads an AFS partition through the platform's adxf calls. The constructor gathers what a load
 * needs, namely the partition id, a resolved path and a work buffer. StartLoad hands these to the
 * kit and sets LOADING, and Poll must then be called until it sees that the kit has stopped
 * reading. Load does both in one blocking call. DONE marks the end of a load, good or bad, and
 * FAILED tells the two apart.
 */
#include "oxmere/ox_afs.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "platform/file_kit.h"

#include <cstring>

namespace {

// Null means either no text or no memory. The copy comes from OxHeapAlloc because the destructor
// releases it with OxHeapFree.
char* CopyText(const char* text) {
    if (!text) {
        return nullptr;
    }
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(OxHeapAlloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

} // namespace

OxAfsManager::OxAfsManager(const char* device_path, const char* name, const OxAfsPartition* description)
    : m_uReserved(0), m_pszDevicePath(nullptr), m_pszName(nullptr), m_pszPath(nullptr), m_iFileCount(0),
      m_iPartitionId(0), m_bWorkGiven(0), m_pWork(nullptr), m_uRegistration(0) {
    if (!description || !OxAdxSystemIsInitialized()) {
        AddFlags(OX_AFS_FAILED);
        return;
    }
    m_iPartitionId = description->partition_id;
    m_iFileCount = description->file_count;
    if (description->work) {
        m_pWork = description->work;
        // The buffer stays the caller's: this flag keeps the destructor from freeing it.
        m_bWorkGiven = 1;
    } else {
        // Rounded down to a multiple of 4: 3 files give 290, then 288. The sum is done in 64 bits
        // so that a large count does not wrap, and a result of zero or less gives no buffer.
        int64_t bytes = (int64_t(m_iFileCount) * 2 + 284) & ~int64_t(3);
        m_pWork = bytes > 0 ? OxHeapAlloc(size_t(bytes)) : nullptr;
        if (!m_pWork) {
            AddFlags(OX_AFS_FAILED);
        }
    }
    OxFileServer* server = OxFileServerGet();
    if (!server) {
        OxPrintWarning("File server does not exist.");
        AddFlags(OX_AFS_FAILED);
    } else if (server->Resolve(&m_pszPath, device_path, name) == -1) {
        AddFlags(OX_AFS_FAILED);
    }
    m_pszDevicePath = CopyText(device_path);
    m_pszName = CopyText(name);
    if (OxAdxSystemServer* registry = OxAdxSystemServerGet()) {
        m_uRegistration = registry->AddPartition(this);
    }
}

OxAfsManager::~OxAfsManager() {
    if (OxAdxSystemServer* registry = OxAdxSystemServerGet()) {
        registry->RemovePartition(m_uRegistration);
    }
    if (m_pWork && !m_bWorkGiven) {
        OxHeapFree(m_pWork);
    }
    for (char* text : {m_pszPath, m_pszDevicePath, m_pszName}) {
        if (text) {
            OxHeapFree(text);
        }
    }
}

void OxAfsManager::StartLoad() {
    if (m_uFlags & OX_AFS_DONE) {
        return;
    }
    // Drops a failure flagged by the constructor; the check below judges path and buffer anew.
    ClearFlags(OX_AFS_FAILED);
    AddFlags(OX_AFS_LOADING);
    if (!m_pszPath || !m_pWork) {
        // Not set up: nothing the kit could load.
        OxPrintWarning("[ADX] AFS partition loading is failed. ( id = %d )", int(m_iPartitionId));
        ClearFlags(OX_AFS_LOADING);
        AddFlags(OX_AFS_FAILED | OX_AFS_DONE);
        return;
    }
    plat::adxf_StartPartitionLoad(m_iPartitionId, m_pszPath, nullptr, m_pWork);
}

int OxAfsManager::Poll() {
    if (!(m_uFlags & OX_AFS_LOADING)) {
        return 0;
    }
    int status = plat::adxf_PartitionStatus(m_iPartitionId);
    if (status == plat::kAdxfStatReading) {
        return 0;
    }
    ClearFlags(OX_AFS_LOADING);
    if (status == plat::kAdxfStatError) {
        OxPrintWarning("[ADX] AFS partition loading is failed. ( id = %d )", int(m_iPartitionId));
        AddFlags(OX_AFS_FAILED | OX_AFS_DONE);
    } else {
        OxPrintInfo("[ADX] AFS partition loading is completed. ( id = %d )", int(m_iPartitionId));
        ClearFlags(OX_AFS_FAILED);
        AddFlags(OX_AFS_DONE);
    }
    return 1;
}

int OxAfsManager::Load() {
    if (m_uFlags & OX_AFS_DONE) {
        return 1;
    }
    StartLoad();
    // There is no time limit: the loop ends only once LOADING is cleared.
    for (;;) {
        Poll();
        if (!(m_uFlags & OX_AFS_LOADING)) {
            return IsFailed() ? 0 : 1;
        }
        OxAdxRunServer();
    }
}
