// The data container: a rendering-library container over one sub-file of a loaded data bank,
// for the cell-sprite, effect and sound code. It refers into the bank's image, which stays in
// memory while the bank is loaded; it copies nothing. Main thread only.
#pragma once

#include "zerith/ze_container.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t DATA_CONTAINER_TAG = OX_TAG('D', 'C', 'N', 'T');

class CDataContainer : public ZeContainer {
public:
    // Over the sub-file (`size` bytes from it belong to it). Unless the container failed to
    // register, it is loaded (load state 3), holds one reference and is ready.
    CDataContainer(const void* subfile, size_t size);
    ~CDataContainer() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void*, void*) override {}

    const void* GetFile() const { return m_pFile; }
    size_t GetFileSize() const { return m_uFileSize; }

private:
    const void* m_pFile;
    size_t m_uFileSize;
};

// The sub-file's payload: its address plus its payload offset (the third word); null for a null
// entry, one that is no data container, or an offset that does not lie inside the sub-file.
const void* DataMgr_GetFileData(const ZeContainer* entry);
// The bytes of that payload: the sub-file's size less its payload offset; 0 where
// DataMgr_GetFileData answers null.
size_t DataMgr_GetFileDataSize(const ZeContainer* entry);

// The main bank of each playable character, in character order.
constexpr int DATAMGR_CHARACTER_COUNT = 8;
extern const int kDataMgrCharacterMainBanks[DATAMGR_CHARACTER_COUNT];

// Frees every character main bank of load group 1 (mode 1) and waits until the bank manager is
// idle, then requests each of them again with its load flag and waits again. Main
// banks of other groups are untouched.
// In effect it reloads nothing: load group 1 is resident, so the bank manager refuses each free
// ("Attempt to free resident bank") and each load finds its bank already loaded (and only counts
// one more load of it). Nothing in the game calls it.
void DataMgr_ReloadCharacterBanks();
