// OxStdFile: the Win32-style file, over the host files of platform/os. Each primitive prints its
// "OXFS: " information line (log level 3).
//
// Not thread safe: main thread only.
#pragma once

#include "oxmere/ox_filebase.h"
#include "platform/os.h"

class OxStdFile : public OxFileBase {
public:
    OxStdFile(const char* device_path, const char* name);
    ~OxStdFile() override;

    int Close() override;
    int OpenRead(int32_t& step, OxFileRequest& request) override;
    // Reopens for writing: at offset 0 the file is created or emptied, at another offset the
    // existing file is opened as it is.
    int OpenWrite(int32_t& step, OxFileRequest& request) override;
    int QuerySize(int32_t& step, OxFileRequest& request) override;
    // Read and write move the whole size or fail (OX_FILE_ERROR_READ when the file ends first).
    int ReadData(int32_t& step, OxFileRequest& request) override;
    int WriteData(int32_t& step, OxFileRequest& request) override;
    // One chunk per call.
    int StreamStep(int32_t& step, OxFileRequest& request) override;
    int SeekData(int32_t& step, OxFileRequest& request) override;
    int OpenReadSync(int32_t& step, OxFileRequest& request) override;
    int OpenWriteSync(int32_t& step, OxFileRequest& request) override;
    int QuerySizeSync(int32_t& step, OxFileRequest& request) override;
    int ReadDataSync(int32_t& step, OxFileRequest& request) override;
    int WriteDataSync(int32_t& step, OxFileRequest& request) override;
    int SeekDataSync(int32_t& step, OxFileRequest& request) override;

private:
    // Moves `size` bytes; false when the file ends first or a call fails.
    bool ReadFully(void* buffer, size_t size);
    const char* PathText() const { return m_pszHostPath ? m_pszHostPath : ""; }

    plat::FileHandle m_hFile;
    char* m_pszHostPath;
    bool m_bWriting; // the handle was opened for writing
};
