/*
 * Wraps a sub-file of a loaded bank as a library container and finds the payload behind its
 * header. DataMgr_GetFileDataSize relies on DataMgr_GetFileData for every check, so both accept
 * the same entries. The bank list at the end drives the reload function.
 */
#include "render/data_container.h"

#include "app/data_mgr.h"

#include <cstring>

CDataContainer::CDataContainer(const void* subfile, size_t size)
    : ZeContainer(), m_pFile(subfile), m_uFileSize(size) {
    SetTag(DATA_CONTAINER_TAG);
    if ((m_uFlags & ZE_CONTAINER_FAILED) == 0) {
        m_iLoadState = ZE_LOAD_STATE_LOADED;
        m_iWordA = 1;
        AddFlags(ZE_CONTAINER_READY);
    }
}

CDataContainer::~CDataContainer() = default;

const void* DataMgr_GetFileData(const ZeContainer* entry) {
    const auto* container = dynamic_cast<const CDataContainer*>(entry);
    // The payload offset occupies bytes 8 to 11, so a shorter sub-file cannot be read.
    if (container == nullptr || container->GetFile() == nullptr || container->GetFileSize() < 12) {
        return nullptr;
    }
    uint32_t offset = 0;
    // Copying the bytes avoids requiring the sub-file to be aligned for a 32-bit read.
    std::memcpy(&offset, static_cast<const unsigned char*>(container->GetFile()) + 8, sizeof(offset));
    // For a 100-byte sub-file, offset 32 leaves 68 bytes; offset 100 passes and gives a non-null
    // pointer with size 0.
    if (offset > container->GetFileSize()) {
        return nullptr;
    }
    return static_cast<const unsigned char*>(container->GetFile()) + offset;
}

size_t DataMgr_GetFileDataSize(const ZeContainer* entry) {
    const void* data = DataMgr_GetFileData(entry);
    if (data == nullptr) {
        return 0;
    }
    // The earlier dynamic_cast succeeded if data is non-null, so the unchecked cast holds.
    const auto* container = static_cast<const CDataContainer*>(entry);
    return container->GetFileSize() - size_t(static_cast<const unsigned char*>(data) -
                                             static_cast<const unsigned char*>(container->GetFile()));
}

const int kDataMgrCharacterMainBanks[DATAMGR_CHARACTER_COUNT] = {69, 62, 46, 75, 89, 95, 82, 54};

void DataMgr_ReloadCharacterBanks() {
    constexpr int kCharacterGroup = 1;
    for (int bank : kDataMgrCharacterMainBanks) {
        if (DataMgr_GetBankGroup(bank) == kCharacterGroup) {
            DataMgr_RequestFree(bank, 1);
        }
    }
    DataMgr_WaitIdle();
    for (int bank : kDataMgrCharacterMainBanks) {
        if (DataMgr_GetBankGroup(bank) == kCharacterGroup) {
            DataMgr_RequestLoad(bank, DataMgr_GetBankLoadFlag(bank));
        }
    }
    DataMgr_WaitIdle();
}
