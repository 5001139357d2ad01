// The file server: the table of assigns (device letter to host folder, device type and access
// mode), the resolution of device names into host paths, the list of open files and their
// per-frame service.
//
// A device name is a letter of at most 16 characters with a "+" ("data+") and a rest inside
// the device ("data+sub/dir"). Letters are compared after upper-casing a to z. Resolved host
// paths separate folders with "\"; the file layers below take it for "/".
//
// One server exists, reached through the flat functions. Not thread safe: main thread only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class OxFileBase;

enum : int32_t {
    OXFS_DEVICE_HOST = 1,
    OXFS_DEVICE_MEMORY = 5,
};

// Access modes of an assign.
enum : int32_t {
    OXFS_MODE_WIN32 = 0, // OxStdFile
    OXFS_MODE_ADX = 1,   // OxAdxFile, read through the file kit
    OXFS_MODE_ROFS = 2,  // read-only file system: not supported, every use is a fatal stop
};

// One assign; allocated in one piece with its texts.
struct OxFileAssign {
    char* letter; // normalised: upper case, without the "+"
    int32_t device_type;
    int32_t access_mode;
    char* path; // normalised host folder, without a trailing separator
    OxFileAssign* next;
};

class OxFileServer : public OxBase {
public:
    OxFileServer();
    // Frees the assigns. Open files are not closed; they are detached and no longer serviced.
    ~OxFileServer() override;
    OxFileServer(const OxFileServer&) = delete;
    OxFileServer& operator=(const OxFileServer&) = delete;

    // Adds or replaces the assign of `letter` ("data+"); 1 or 0 (with a warning).
    int Assign(const char* letter, int32_t device_type, const char* path, int32_t access_mode);
    int Unassign(const char* letter);
    // Builds the host path of (device path, name) into a new OxHeapAlloc block stored at `out`
    // (the caller frees it). Answers the device type (0 for a device path without a "+"), or -1
    // with `out` null: no "+" nor end within 17 characters, no such assign, no memory, or a rest
    // or name with a ".." component (a name from data never leaves its device).
    int Resolve(char** out, const char* device_path, const char* name);
    int DirectoryGet(const char* letter);
    int DirectorySet(const char* letter);
    int VolumeChange(const char* letter);
    // The access mode of the letter's assign (with or without the "+"), 0 when there is none.
    int32_t GetAccessMode(const char* letter) const;
    // The assign of a letter, null when there is none.
    const OxFileAssign* FindAssign(const char* letter) const;
    const OxFileAssign* GetFirstAssign() const { return m_pFirstAssign; }

    void RegisterFile(OxFileBase* file);
    void UnregisterFile(OxFileBase* file);
    OxFileBase* GetFirstFile() const { return m_pFirstFile; }
    // Closes the first file in list order that is not busy and has something to close; 1 when
    // one was closed.
    int CloseOneIdleFile();
    // Runs the service of every open file once; answers 1.
    int Tick();
    void SetText(const char* text);

    OxFileBase* m_pFirstFile;
    OxFileAssign* m_pFirstAssign;
    char* m_pszText;
};

// Creates the server; 0 (with a warning) when one exists or it cannot be made.
int OxFileServerCreate();
void OxFileServerDestroy();
OxFileServer* OxFileServerGet();
// Forgets the server without destroying it.
void OxFileServerForget();
// The flat forms of the operations: without a server each prints "fileserver does not exist."
// and answers 0 (OxFileServerResolve answers -1 and stores null).
int OxFileServerAssign(const char* letter, int32_t device_type, const char* path, int32_t access_mode);
int OxFileServerUnassign(const char* letter);
int OxFileServerResolve(char** out, const char* device_path, const char* name);
int OxFileServerDirectoryGet(const char* letter);
int OxFileServerDirectorySet(const char* letter);
int OxFileServerVolumeChange(const char* letter);
int OxFileServerSetText(const char* text);
int OxFileServerTick();
