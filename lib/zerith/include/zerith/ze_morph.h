// Morph resources: a morph-target file (ZeMorphTarget), a morph that binds a model to a target and
// owns one weight per target with the model library's morph work (ZeMorph), and an animated morph
// whose data carries its own key channels (ZeMorphMotion).
//
// Binding a target frees the previous target's work and weights first; afterwards every weight
// reads 0.0. Weight indices outside 0 to count - 1 are refused: SetWeight changes nothing and
// answers 0, GetWeight answers 0.0.
//
// Main thread only.
#pragma once

#include "zerith/ze_container.h"

#include <cstddef>
#include <cstdint>

struct kxObject;
struct kxMorphSet;
struct kxMotion;
struct kxWorkRecord;

constexpr uint32_t ZE_TAG_ZMRP = OX_TAG('Z', 'M', 'R', 'P');
constexpr uint32_t ZE_TAG_ZMMT = OX_TAG('Z', 'M', 'M', 'T');
constexpr uint32_t ZE_TAG_ZMRT = OX_TAG('Z', 'M', 'R', 'T');

// A morph-target file ("NLIF" chunk file of `size` bytes).
class ZeMorphTarget : public ZeContainer {
public:
    // A file that does not hold a valid morph set reports model error 55, then library error 68,
    // and the target is failed.
    ZeMorphTarget(const void* data, size_t size);
    ~ZeMorphTarget() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void* old_data, void* new_data) override;

    // The morph set, or null.
    const kxMorphSet* GetSet() const { return m_pSet; }
    int IsConstructed() const { return m_bConstructed; }

    const kxMorphSet* m_pSet;
    int32_t m_bConstructed;
};

// The binding shared by ZeMorph and ZeMorphMotion.
class ZeMorphBase : public ZeContainer {
public:
    ~ZeMorphBase() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void*, void*) override {}

    void SetModel(kxObject* model) { m_pModel = model; }
    kxObject* GetModel() const { return m_pModel; }
    // Binds the target: 1, or 0 with library error 70 (no weights could be had, or nothing to bind).
    int SetTarget(ZeMorphTarget* target);

    // 1, or 0 (nothing changed) for an index outside 0 to count - 1.
    int SetWeight(int32_t index, float weight);
    int SetAllWeights(float weight);
    // 0.0 for an index outside 0 to count - 1.
    float GetWeight(int32_t index) const;
    int32_t GetCount() const { return m_iCount; }
    const float* GetWeights() const { return m_pWeights; }
    float* GetWeightsForWrite() { return m_pWeights; }
    // The morphed object (the morph work), or null before binding.
    kxObject* GetWork() const { return reinterpret_cast<kxObject*>(m_pMorphWork); }
    const kxMorphSet* GetSet() const { return m_pTargetData; }
    // The per-instance skinning record of the morphed object, or null.
    kxWorkRecord* GetObjectWork() const { return reinterpret_cast<kxWorkRecord*>(m_pObjectWork); }
    int IsConstructed() const { return m_bConstructed; }

    // Slot 2 of the resource: not supported (library error 119) with both arguments non-zero.
    int Unsupported(intptr_t a, intptr_t b);

    void* m_pMorphWork;
    const kxMorphSet* m_pTargetData;
    float* m_pWeights;
    int32_t m_iCount;
    kxObject* m_pModel;
    void* m_pObjectWork;
    int32_t m_bConstructed;

protected:
    ZeMorphBase(const void* data, size_t size);
    // Frees the object work, the weights and the morph work.
    void ReleaseBinding();
};

class ZeMorph : public ZeMorphBase {
public:
    ZeMorph();
    ~ZeMorph() override;
};

class ZeMorphMotion : public ZeMorphBase {
public:
    // A morph file (`size` bytes) holding a morph motion; one that does not reports model error
    // 56, then library error 69, and the motion is failed.
    ZeMorphMotion(const void* data, size_t size);
    ~ZeMorphMotion() override;

    // The motion's end frame, 0.0 when not constructed.
    float GetEndFrame() const;
    const kxMotion* GetMotion() const { return m_pMotionData; }

    void OnRelocated(void* old_data, void* new_data) override;

    const kxMotion* m_pMotionData;
};

// Entry points that only report library error 119 and answer 1.
int ZeMorphUnsupportedA();
int ZeMorphUnsupportedB();
