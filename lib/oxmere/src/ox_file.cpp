/*
 * Puts one file object behind a uniform front: the constructor picks the implementation from the
 * access mode of the device letter, and the operations are handed on to it. A missing m_pFile is
 * reported by IsError and makes the other calls give 0 or null. Each request clears m_iErrorLatch
 * before it is handed on, and IsError sets it again from the implementation's flags, so a failure
 * once seen stays reported until the next request.
 */
#include "oxmere/ox_file.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_win32file.h"

#include <cstring>
#include <new>

OxFile::OxFile(const char* device_path, const char* name, uint32_t value)
    : m_pFile(nullptr), m_iAccessMode(0), m_iErrorLatch(0) {
    OxFileServer* server = OxFileServerGet();
    if (!server) {
        OxPrintWarning("File server does not exist.");
        m_iErrorLatch = 1;
        return;
    }
    if (!device_path) {
        device_path = "";
    }
    int end = -1;
    // The letter may have 16 characters, so index 16 is the last place its "+" can stand. The scan
    // stops at the terminator and so does not read beyond a shorter string.
    for (int i = 0; i <= 16; ++i) {
        if (device_path[i] == '+' || device_path[i] == '\0') {
            end = i;
            break;
        }
    }
    if (end < 0) {
        OxPrintWarning("Device letter is too long.");
        m_iErrorLatch = 1;
        return;
    }
    // The array has room for 16 characters and the terminator; "data+sub" yields "data". An
    // unassigned letter gets mode 0 from GetAccessMode.
    if (device_path[end] == '+') {
        char letter[17];
        std::memcpy(letter, device_path, size_t(end));
        letter[end] = '\0';
        m_iAccessMode = server->GetAccessMode(letter);
    } else {
        OxPrintWarning("caution: no device name.");
        m_iAccessMode = OXFS_MODE_WIN32;
    }
    if (m_iAccessMode == OXFS_MODE_ADX) {
        m_pFile = new (std::nothrow) OxAdxFile(device_path, name, 0);
    } else if (m_iAccessMode == OXFS_MODE_ROFS) {
        m_pFile = new (std::nothrow) OxAdxFile(device_path, name, value);
    } else {
        m_pFile = new (std::nothrow) OxStdFile(device_path, name);
    }
    // An implementation that failed is kept, not deleted, so GetErrorCode can still ask it.
    if (!m_pFile || m_pFile->IsFailed()) {
        OxPrintWarning("Creating OxFile was failed.");
        m_iErrorLatch = 1;
    }
}

OxFile::~OxFile() {
    delete m_pFile;
}

// Not const, because a failure seen here is latched. The result can be the masked flag bit, so
// test it against zero, not against 1.
int OxFile::IsError() {
    if (m_iErrorLatch || !m_pFile) {
        return 1;
    }
    int failed = int(m_pFile->GetFlags() & OX_FILE_FAILED);
    if (failed) {
        m_iErrorLatch = 1;
    }
    return failed;
}

uint32_t OxFile::IsBusy() const {
    return m_pFile ? (m_pFile->GetFlags() & OX_FILE_BUSY) : 0;
}
int OxFile::GetErrorCode() const {
    return m_pFile ? m_pFile->GetErrorCode() : 0;
}

void* OxFile::GetBuffer() const {
    return m_pFile ? m_pFile->GetBuffer() : nullptr;
}
int32_t OxFile::GetSize() const {
    return m_pFile ? m_pFile->GetSize() : 0;
}
int32_t OxFile::GetByteSize() const {
    return m_pFile ? m_pFile->GetByteSize() : 0;
}

int OxFile::Open() {
    if (!m_pFile) {
        return 0;
    }
    // Cleared before the call so that a failure of the earlier request is not charged to this one.
    m_iErrorLatch = 0;
    return m_pFile->Open();
}

int OxFile::OpenAsync() {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->OpenAsync();
}

int OxFile::Read(void* buffer, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->Read(buffer, offset, size);
}

int OxFile::ReadAsync(void* buffer, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->ReadAsync(buffer, offset, size);
}

int OxFile::Load(OxHeap* heap, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->Load(heap, offset, size);
}

int OxFile::LoadAsync(OxHeap* heap, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->LoadAsync(heap, offset, size);
}

int OxFile::StreamAsync(OxFIFO* consumer, uint32_t chunk_size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->StreamAsync(consumer, chunk_size);
}

int OxFile::Write(const void* data, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->Write(data, offset, size);
}

int OxFile::WriteAsync(const void* data, uint32_t offset, uint32_t size) {
    if (!m_pFile) {
        return 0;
    }
    m_iErrorLatch = 0;
    return m_pFile->WriteAsync(data, offset, size);
}
