#include "kernel/lwk_arbiter_data.h"

LwkSglArbiterDataCtrl::LwkSglArbiterDataCtrl(void* first, void* second, size_t size, uint32_t alignment)
    : LwkSglDataControl(first, second, size), m_resourceDirectory(), m_secondDirectory(),
      m_alignment(alignment) {
    // The base leaves its failed flag set when the data does not parse; it stays set.
    SetTag(LWK_TAG('S', 'A', 'D', 'C'));
}

LwkSglArbiterDataCtrl::~LwkSglArbiterDataCtrl() = default;
