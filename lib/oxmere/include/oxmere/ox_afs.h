// OxAfsManager: the loader of one archive partition of the file kit. A partition moves from not
// loaded to loading (StartLoad) to done, after a success or a failure; a done partition is not
// loaded again. Files of a loaded partition are read with OxAdxFile (manager, file id).
//
// Not thread safe: main thread only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

// Flags of the OxBase flags word.
enum : uint32_t {
    OX_AFS_LOADING = 0x80000000u,
    OX_AFS_FAILED = 0x40000000u,
    OX_AFS_DONE = 0x20000000u,
};

struct OxAfsPartition {
    int32_t partition_id;
    int32_t file_count;
    void* work; // null: the manager allocates (2 x files + 284) bytes, rounded down to 4
};

class OxAfsManager : public OxBase {
public:
    // Without a description or with the kit not set up, the manager only carries the failed
    // flag; so it does when (device path, name) cannot be resolved. Otherwise it registers with
    // the kit layer's partition registry, which polls it every frame.
    OxAfsManager(const char* device_path, const char* name, const OxAfsPartition* description);
    ~OxAfsManager() override;
    OxAfsManager(const OxAfsManager&) = delete;
    OxAfsManager& operator=(const OxAfsManager&) = delete;

    // Starts loading unless done. A manager that could not be set up fails at once.
    void StartLoad();
    // Loads synchronously: 1 on success or when done already (even after a failure), 0 when this
    // load failed.
    int Load();
    // Advances the load: 1 when it ended in this call, else 0.
    int Poll();
    // 1 when not loading.
    int IsDone() const { return (m_uFlags & OX_AFS_LOADING) ? 0 : 1; }

    const char* GetDevicePath() const { return m_pszDevicePath; }
    const char* GetName() const { return m_pszName; }
    const char* GetPath() const { return m_pszPath; }
    int32_t GetFileCount() const { return m_iFileCount; }
    int32_t GetPartitionId() const { return m_iPartitionId; }
    uint32_t GetRegistration() const { return m_uRegistration; }

private:
    [[maybe_unused]] uint32_t m_uReserved; // 0
    char* m_pszDevicePath;
    char* m_pszName;
    char* m_pszPath;
    int32_t m_iFileCount;
    int32_t m_iPartitionId;
    int32_t m_bWorkGiven;
    void* m_pWork;
    uint32_t m_uRegistration;
};
