// The model essence (type 200): the KX models of a spangle's model entries, each loaded once by
// the data control into an LwModelG20Base. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

class LwModelG20Base;

constexpr uint32_t ESC_MODEL_TYPE_ID = 200;

// Tag "EMDL"; current entry 0.
class EscModel : public LwkEssence {
public:
    EscModel(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscModel() override;

    uint32_t GetTypeId() override { return ESC_MODEL_TYPE_ID; }
    // The entry's loaded model: -1 means the current entry, an index not below the entry count
    // means entry 0. Null without a data control or when the entry has no model.
    virtual LwModelG20Base* GetModel(int32_t index);
    virtual uint32_t GetModelCount();
    // Always 0.
    virtual int32_t GetModelSpare();
    virtual uint32_t GetCurrentModel();

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MODEL_TYPE_ID; }
    // Loader of KX model files ("NZIF", size above 0): the model wrapper, fixed up through the
    // loading data control's flag of the image; null when the load fails.
    static void* Load(void* data, uint32_t size, const char* path);
    // Destroys the wrapper when the data still is a KX image.
    static void Release(void* loaded, void* data, uint32_t size, const char* path);
};
