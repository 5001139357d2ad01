// OxFile: the file handle the rest of the program makes from a device name and a file name.
// It asks the file server for the device letter's access mode and wraps a Win32-style file
// (OxStdFile) or a file read through the file kit (OxAdxFile), forwarding every operation to it
// (see OxFileBase for what the operations do).
//
// Not thread safe: main thread only.
#pragma once

#include <cstdint>

class OxFIFO;
class OxFileBase;
class OxHeap;

class OxFile {
public:
    // Without a file server, or with a device letter longer than 16 characters, no file is made
    // and the error latch is set; so it is when the made file carries the failed flag (the file
    // is kept and deleted with the handle).
    OxFile(const char* device_path, const char* name, uint32_t value = 0);
    virtual ~OxFile();
    OxFile(const OxFile&) = delete;
    OxFile& operator=(const OxFile&) = delete;

    // 1 when the latch is set or there is no file; else the file's failed flag (0x40000000),
    // which also sets the latch.
    int IsError();
    // The file's busy flag (0x80000000): queued work is pending. 0 without a file.
    uint32_t IsBusy() const;
    // The file's error code of its last failure; 0 without a file.
    int GetErrorCode() const;

    void* GetBuffer() const;
    int32_t GetSize() const;
    int32_t GetByteSize() const;

    // Each answers 0 without a file, and clears the latch first.
    int Open();
    int OpenAsync();
    int Read(void* buffer, uint32_t offset, uint32_t size);
    int ReadAsync(void* buffer, uint32_t offset, uint32_t size);
    int Load(OxHeap* heap, uint32_t offset, uint32_t size);
    int LoadAsync(OxHeap* heap, uint32_t offset, uint32_t size);
    int StreamAsync(OxFIFO* consumer, uint32_t chunk_size);
    int Write(const void* data, uint32_t offset, uint32_t size);
    int WriteAsync(const void* data, uint32_t offset, uint32_t size);

    int GetErrorLatch() const { return m_iErrorLatch; }
    void ClearErrorLatch() { m_iErrorLatch = 0; }
    void SetErrorLatch() { m_iErrorLatch = 1; }

    OxFileBase* GetFile() const { return m_pFile; }
    int32_t GetAccessMode() const { return m_iAccessMode; }

private:
    OxFileBase* m_pFile;
    int32_t m_iAccessMode;
    int32_t m_iErrorLatch;
};
