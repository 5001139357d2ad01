// The data control of an arbiter file: a spangle data control over the file's chunks together
// with the loader state for the item files it names (resource directories and the alignment of
// loaded item buffers). Not thread safe.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_sgl_data.h"

#include <cstddef>
#include <cstdint>

class LwkSglArbiterDataCtrl : public LwkSglDataControl {
public:
    // Builds the data control over the chunks (`size` bytes of data from `first`, as the base
    // requires); failed (flag bit 1) when the base fails. Tag "SADC", empty directories.
    LwkSglArbiterDataCtrl(void* first, void* second, size_t size, uint32_t alignment);
    ~LwkSglArbiterDataCtrl() override;

    LwkSglArbiterDataCtrl(const LwkSglArbiterDataCtrl&) = delete;
    LwkSglArbiterDataCtrl& operator=(const LwkSglArbiterDataCtrl&) = delete;

    const LwString& GetResourceDirectory() const { return m_resourceDirectory; }
    const LwString& GetSecondDirectory() const { return m_secondDirectory; }
    uint32_t GetAlignment() const { return m_alignment; }

private:
    LwString m_resourceDirectory;
    LwString m_secondDirectory;
    uint32_t m_alignment;
};
