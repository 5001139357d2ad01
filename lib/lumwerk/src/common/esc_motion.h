// Motion essences: node motions (type 400), morph motions (401) and material motions (402) of a
// spangle's motion entries, each entry loaded once by the data control into its wrapper. The
// essence selects one entry as the current motion, remembers the one before it and keeps the
// frame that players advance. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_MOTION_TYPE_ID = 400;
constexpr uint32_t ESC_MORPH_MOTION_TYPE_ID = 401;
constexpr uint32_t ESC_MATERIAL_MOTION_TYPE_ID = 402;

// Tag "EMOT". Morph and material motion essences share every operation. The wrappers are
// answered as LwkBase: LwMotion here, LwMorphMotion and LwMaterialMotion in the derived types
// (their loaders store them so that a static_cast from LwkBase gives the wrapper back).
class EscMotion : public LwkEssence {
public:
    EscMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscMotion() override;

    // SelectMotion (index, -1).
    uint32_t SetCurrent(uint32_t index, int32_t spare) override;
    uint32_t GetTypeId() override { return ESC_MOTION_TYPE_ID; }

    // For an index below the entry count the current entry becomes the previous one and the
    // index the current one; the selection value is stored in every case.
    virtual void SelectMotion(int32_t index, int32_t value);
    virtual uint32_t GetCurrentMotionIndex();
    virtual float GetFrame();
    virtual void SetFrame(float frame);
    // The current entry's wrapper; null when it has none.
    virtual LwkBase* GetCurrentMotion();
    // The entry's wrapper (-1: the current entry); null for an index not below the entry count.
    virtual LwkBase* GetMotion(int32_t index);
    // The current motion's end frame; 0 without one.
    virtual float GetCurrentEndFrame();
    virtual uint32_t GetMotionCount();
    // The previous entry's wrapper; null before a second selection.
    virtual LwkBase* GetPreviousMotion();
    virtual float GetPreviousEndFrame();

    int32_t GetSelectionValue() const { return m_selectionValue; }
    int32_t GetPreviousIndex() const { return m_previous; }
    // The blend state the model drawing reads: on, the blend source value, the weight (0-1).
    void SetBlend(int32_t on, float source, float weight) {
        m_blendOn = on;
        m_blendSource = source;
        m_blendWeight = weight;
    }
    int32_t GetBlendOn() const { return m_blendOn; }
    float GetBlendSource() const { return m_blendSource; }
    float GetBlendWeight() const { return m_blendWeight; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MOTION_TYPE_ID; }
    // Loader of node motions: an LwMotion over the image; null when the load fails.
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

protected:
    // The end frame of one of this essence's wrappers; 0 for null.
    virtual float EndFrameOf(LwkBase* motion);
    LwkBase* EntryObject(uint32_t entry) const;

private:
    [[maybe_unused]] int32_t m_reserved0;
    float m_frame;
    int32_t m_selectionValue;
    int32_t m_previous;
    int32_t m_blendOn;
    float m_blendSource;
    float m_blendWeight;
};

// Tag "EMMT"; the wrappers are LwMorphMotion.
class EscMorphMotion : public EscMotion {
public:
    EscMorphMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    uint32_t GetTypeId() override { return ESC_MORPH_MOTION_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MORPH_MOTION_TYPE_ID; }
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

protected:
    float EndFrameOf(LwkBase* motion) override;
};

// Tag "EMMT"; the wrappers are LwMaterialMotion.
class EscMaterialMotion : public EscMotion {
public:
    EscMaterialMotion(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    uint32_t GetTypeId() override { return ESC_MATERIAL_MOTION_TYPE_ID; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MATERIAL_MOTION_TYPE_ID; }
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

protected:
    float EndFrameOf(LwkBase* motion) override;
};
