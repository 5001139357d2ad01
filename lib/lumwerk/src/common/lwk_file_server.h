// The file server of a render environment: the registered file-access protocols and the
// numbered list of open files. Its environment creates and deletes it. Not thread safe.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_server_object.h"

#include <cstdint>

class LwkFile;    // common/lwk_file.h
class LwkFcpBase; // common/lwk_file.h

// Called by a protocol when an operation of its file has finished, with the file's user value.
typedef void (*LwkFileCallback)(uint32_t user_value);
// Makes the protocol object for an opened file: (owner file, path text, completion callback, user
// value) -> new protocol, or null.
typedef LwkFcpBase* (*LwkFcpFactory)(LwkFile* owner, const char* path, LwkFileCallback callback,
                                     uint32_t user_value);
// Nonzero when the protocol claims the path.
typedef int (*LwkFcpMatcher)(const char* path);

// Tag "LKFS". The constructor sets flag bits 2 and 3 and clears bit 0; when the default entry
// cannot be allocated it sets flag bit 1 (failed).
class LwkHeap;

class LwkFileServer : public LwkBase {
public:
    LwkFileServer();
    // Frees the default entry, the protocol entries and the open-file entries (not the protocol
    // objects).
    ~LwkFileServer() override;
    LwkFileServer(const LwkFileServer&) = delete;
    LwkFileServer& operator=(const LwkFileServer&) = delete;

    // 1, or 0 when the default entry is missing.
    int SetDefaultProtocol(LwkFcpFactory factory, LwkFcpMatcher matcher);
    // Appends a protocol: 1, or 0 when the entry cannot be allocated.
    int AddProtocol(LwkFcpFactory factory, LwkFcpMatcher matcher);
    // The factory of the first added protocol, in registration order, whose matcher claims the
    // path; otherwise the default protocol's factory (its matcher is not asked); null when there
    // is none.
    LwkFcpFactory FindProtocol(const char* path) const;

    // Numbers an open file's protocol object: the new registration number, or 0 when the entry
    // cannot be allocated (the counter has been raised all the same).
    int RegisterFile(LwkServerObject* protocol);
    // Forgets the registration; nothing for a number that is not registered.
    void UnregisterFile(int number);
    // Calls Update of every registered protocol object.
    void UpdateAll();
    int GetOpenFileCount() const { return m_files.Count(); }

private:
    struct Protocol {
        LwkFcpFactory factory;
        LwkFcpMatcher matcher;
        Protocol* next;
        LwkHeap* heap; // the heap the entry came from, which frees it
    };

    Protocol* m_pProtocols;
    Protocol* m_pDefault;
    _lwkServerList m_files;
};
