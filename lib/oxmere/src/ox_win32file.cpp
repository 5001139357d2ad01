/*
 * Carries out file requests on one host file handle held by the object. An open sets m_hFile, and
 * the size, read, write, seek and stream operations use it as it stands, so a successful open has
 * to come first. A request method returns 1 once its work is complete, while StreamStep also
 * returns 0 to be called again. Failures go through Fail with a code for the kind of operation.
 * The Sync methods run the same code as their counterparts.
 */
#include "oxmere/ox_win32file.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_fifo.h"
#include "oxmere/ox_heap.h"

#include <cstring>

OxStdFile::OxStdFile(const char* device_path, const char* name)
    : OxFileBase(device_path, name), m_hFile(plat::kInvalidFile), m_pszHostPath(nullptr), m_bWriting(false) {
    if (m_pszPath) {
        size_t length = std::strlen(m_pszPath);
        // The extra byte holds the terminator: "a/b" needs 4 bytes. The copy belongs to this
        // object and is freed in the destructor.
        m_pszHostPath = static_cast<char*>(OxHeapAlloc(length + 1));
        if (m_pszHostPath) {
            std::memcpy(m_pszHostPath, m_pszPath, length + 1);
        } else {
            AddFlags(OX_FILE_FAILED);
        }
    }
}

OxStdFile::~OxStdFile() {
    Close();
    if (m_pszHostPath) {
        OxHeapFree(m_pszHostPath);
    }
}

int OxStdFile::Close() {
    if (m_hFile == plat::kInvalidFile) {
        return 0;
    }
    bool closed = plat::FileClose(m_hFile);
    m_hFile = plat::kInvalidFile; // released either way
    m_bWriting = false;
    if (!closed) {
        OxPrintWarning("File close error.");
        return 0;
    }
    OxPrintInfo("OXFS: Close");
    return 1;
}

int OxStdFile::OpenRead(int32_t&, OxFileRequest&) {
    // A handle already open for reading is kept along with its file position, so a repeated open
    // does not rewind. One open for writing is closed first.
    if (m_hFile != plat::kInvalidFile) {
        if (!m_bWriting) {
            return 1;
        }
        Close();
    }
    m_hFile = plat::FileOpen(PathText(), plat::kGenericRead, plat::kOpenExisting);
    if (m_hFile == plat::kInvalidFile) {
        OxPrintInfo("OXFS: Read open error %s (%d)", PathText(), plat::kInvalidFile);
        return Fail(OX_FILE_ERROR_OPEN);
    }
    return 1;
}

int OxStdFile::OpenWrite(int32_t&, OxFileRequest& request) {
    Close();
    // Offset 0 starts the file afresh, while another offset keeps the existing contents. The
    // offset only picks the mode here; moving to it is left to SeekData.
    uint32_t disposition = request.offset == 0 ? plat::kCreateAlways : plat::kOpenExisting;
    m_hFile = plat::FileOpen(PathText(), plat::kGenericWrite, disposition);
    if (m_hFile == plat::kInvalidFile) {
        OxPrintInfo("OXFS: Write open error %s (%d)", PathText(), plat::kInvalidFile);
        return Fail(OX_FILE_ERROR_OPEN);
    }
    m_bWriting = true;
    return 1;
}

int OxStdFile::QuerySize(int32_t&, OxFileRequest&) {
    // A size of 0 or more is a cached answer, so a negative m_iSize means not yet known.
    if (m_iSize >= 0) {
        return 1;
    }
    int64_t size = plat::FileGetSize(m_hFile);
    // Sizes are kept in 32 signed bits: 2147483647 bytes is accepted, one more is an error.
    if (size < 0 || size > 0x7FFFFFFF) {
        return Fail(OX_FILE_ERROR_SIZE);
    }
    m_iSize = int32_t(size);
    m_iByteSize = int32_t(size);
    OxPrintInfo("OXFS: Get size of %s = %d.", PathText(), int(m_iSize));
    return 1;
}

bool OxStdFile::ReadFully(void* buffer, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // One read may return less than asked: for 100 bytes, 60 and then 40. End of file before the
    // full count is a failure.
    while (size > 0) {
        int64_t n = plat::FileRead(m_hFile, out, size);
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= size_t(n);
    }
    return true;
}

int OxStdFile::ReadData(int32_t&, OxFileRequest& request) {
    if (!ReadFully(request.buffer, request.size)) {
        return Fail(OX_FILE_ERROR_READ);
    }
    OxPrintInfo("OXFS: Read %d byte on %s.", int(request.size), PathText());
    return 1;
}

int OxStdFile::WriteData(int32_t&, OxFileRequest& request) {
    const uint8_t* data = static_cast<const uint8_t*>(request.buffer);
    size_t left = request.size;
    while (left > 0) {
        int64_t n = plat::FileWrite(m_hFile, data, left);
        if (n <= 0) {
            return Fail(OX_FILE_ERROR_WRITE);
        }
        data += n;
        left -= size_t(n);
    }
    // Writing may have changed the length, so the cached size no longer holds.
    ForgetSize();
    OxPrintInfo("OXFS: Wrote %d byte on %s.", int(request.size), PathText());
    return 1;
}

int OxStdFile::SeekData(int32_t&, OxFileRequest& request) {
    if (!plat::FileSeek(m_hFile, int64_t(request.offset))) {
        return Fail(OX_FILE_ERROR_SEEK);
    }
    OxPrintInfo("OXFS: Seek at %d on %s.", int(request.offset), PathText());
    return 1;
}

int OxStdFile::StreamStep(int32_t&, OxFileRequest& request) {
    OxFileStream* stream = static_cast<OxFileStream*>(request.buffer);
    if (stream->remaining <= 0) {
        return 1;
    }
    // Takes the smallest of chunk, free room and remaining: with 4096, 1000 and 600 it reads 600.
    // A full consumer means no read at all, so no data is lost.
    size_t n = size_t(stream->chunk);
    size_t room = stream->consumer->GetFree();
    if (room == 0) {
        return 0;
    }
    if (room < n) {
        n = room;
    }
    if (size_t(stream->remaining) < n) {
        n = size_t(stream->remaining);
    }
    if (!ReadFully(stream->Data(), n)) {
        return Fail(OX_FILE_ERROR_READ);
    }
    stream->remaining -= int32_t(n);
    stream->last = int32_t(n);
    stream->consumer->Write(stream->Data(), n);
    // Also returned after the last piece; the next call sees nothing remaining and returns 1.
    return 0;
}

int OxStdFile::OpenReadSync(int32_t& step, OxFileRequest& request) {
    return OpenRead(step, request);
}
int OxStdFile::OpenWriteSync(int32_t& step, OxFileRequest& request) {
    return OpenWrite(step, request);
}
int OxStdFile::QuerySizeSync(int32_t& step, OxFileRequest& request) {
    return QuerySize(step, request);
}
int OxStdFile::ReadDataSync(int32_t& step, OxFileRequest& request) {
    return ReadData(step, request);
}
int OxStdFile::WriteDataSync(int32_t& step, OxFileRequest& request) {
    return WriteData(step, request);
}
int OxStdFile::SeekDataSync(int32_t& step, OxFileRequest& request) {
    return SeekData(step, request);
}
