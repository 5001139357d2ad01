// The counter spangle type (1001, "Counter"): a number drawn with digit quads cut from a 4 x 4
// cell texture (cells 0-9 the digits, 10 plus, 11 minus, 12 the point in its left half and the
// thousands separator in its right half). The number runs at a rate or follows a value the
// tree's root received plus an offset; the shown value chases it by a limited step, and each
// bound can start or erase child forests, post a notice, restart, wrap, clamp or hide.
//
// The node fails (and is skipped by the kernel) without a parameter block inside the node
// table, with a non-finite float field, `decimals` outside 0-9 in float mode, a scaled bound,
// start or step outside the 32-bit range, or when its primitives cannot be made. Without a
// material essence the digits keep their vertex colours. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>
#include <vector>

class EscMaterial;
class LwkSglPrimitive;
class LwkVertexAccessorPT;

constexpr uint32_t SGL_COUNTER_TYPE_ID = 1001;

// The parameter block of a counter node record (164 bytes).
struct SglCounterData {
    int32_t source;        // 0 run at rate; 1 follow a received integer; 2 a received float
    float startValue;      // float mode
    float maxValue;
    float minValue;
    float rate;            // per unit of time step (source 0)
    float maxStep;         // largest change per frame (float mode); 0 no limit
    int32_t decimals;      // digits after the point (float mode)
    int32_t space;         // 0 up, offset negated; 1 down (heights negated) at depth -1
    uint32_t align;        // 0 centred, 1 left/top, 2 left/bottom, 3 right/top, 4 right/bottom
    float digitWidth;
    float digitHeight;
    float decimalScale;
    float spacing;
    float pointSpacing;    // below -100000: spacing x decimalScale
    float decimalOffsetY;
    int32_t pointStyle;    // 1 lower half, 2 full height, other upper half
    float pointOffsetY;
    int32_t digitStyle;    // 0 zeros hidden; 1 shown; 2 hidden and a sign; 3 shown and a sign
    int32_t overMode;      // 0 clamp, 1 restart, 2 wrap, 3 hide
    int32_t overForest;
    int32_t overErase;
    int32_t overNotice;
    int32_t overNoticeArgs[3];
    int32_t underMode;
    int32_t underForest;
    int32_t underErase;
    int32_t underNotice;
    int32_t underNoticeArgs[3];
    int32_t grouping;
    int32_t separatorStyle;
    float separatorOffsetY;
    float separatorSpacing; // below -100000: spacing x decimalScale
    uint32_t integerMode;
    int32_t startInt;
    int32_t maxInt;
    int32_t minInt;
    int32_t maxStepInt;
};
static_assert(sizeof(SglCounterData) == 164, "the counter block is 164 bytes");

// A block with no forests, erasures or notices (-1, -1, 0 at both bounds), unit digits and the
// rest 0; the writer's starting point.
SglCounterData SglCounterDefaults();
// The block's bytes for LwkSglWriter::SetTypeData.
std::vector<uint8_t> SglBuildCounterBlock(const SglCounterData& data);

class SglCounter : public LwkSpangle {
public:
    SglCounter(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
               const LwkSpangleCreateParams* params);
    // Frees the parameters, both primitives and the world matrix.
    ~SglCounter() override;

    uint32_t GetTypeId() override { return SGL_COUNTER_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    // The digits from the first shown one; the sign only while the value at the start of the
    // frame was not 0.
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Counter"; }
    // Index 0: the value (integer mode: integer and shown value; float mode: float value and the
    // scaled shown value); index 1: adds to the offset. Answers 0.
    int32_t SetParamInt(int32_t index, int32_t value) override;
    int32_t SetParamFloat(int32_t index, float value) override;
    int32_t GetBatchVertexCount() override { return m_vertexCount - m_firstVertex; }

    int32_t GetShownValue() const { return m_shown; }
    float GetShownAsFloat() const { return m_scale != 0.0f ? float(m_shown) / m_scale : 0.0f; }
    float GetFloatValue() const { return m_floatValue; }
    int32_t GetIntValue() const { return m_intValue; }
    void SetFloatValue(float v) { m_floatValue = v; }
    void SetIntValue(int32_t v) { m_intValue = v; }
    int32_t GetVerticesPerSlot() const { return m_verticesPerSlot; }
    void SetVerticesPerSlot(int32_t n) { m_verticesPerSlot = n; }
    // Sets the value as SetParamFloat (0, v) does, without touching parameter 0.
    void SetValueFromFloat(float v);
    int32_t GetDigitCount() const { return m_digits; }
    int32_t GetSlotCount() const { return m_slots; }
    int32_t GetDecimalCount() const { return m_decimals; }
    float GetScale() const { return m_scale; }
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetFirstVertex() const { return m_firstVertex; }
    float GetTotalWidth() const { return m_totalWidth; }
    LwkSglPrimitive* GetDigitPrimitive() const { return m_pDigits; }
    LwkSglPrimitive* GetSignPrimitive() const { return m_pSign; }
    const SglCounterData* GetBlock() const { return m_pBlock; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_COUNTER_TYPE_ID); }

private:
    bool IsSeparator(int32_t slot) const { return slot > 0 && (m_slots - slot) % 4 == 0 && m_separators > 0; }
    void LayOut();
    void CountLeadingZeros();
    void SetDigitCells();
    void CentreVisible();
    int32_t Target();
    void Bounds();

    const SglCounterData* m_pBlock;
    EscMaterial* m_pMaterial;
    LwkSpangle* m_pRoot;
    int32_t m_vertexCount;
    int32_t m_verticesPerSlot;
    int32_t m_digits;
    int32_t m_shown;
    int32_t m_shownAtStart;
    float m_floatValue;
    int32_t m_upper;
    int32_t m_lower;
    float m_rate;
    int32_t m_stepLimit;
    int32_t m_firstVertex;
    float m_scale;
    int32_t m_upperLatch;
    int32_t m_lowerLatch;
    int32_t m_noticeLatch;
    LwkSglPrimitive* m_pDigits;
    LwkVertexAccessorPT* m_pDigitAccess;
    LwkSglPrimitive* m_pSign;
    LwkVertexAccessorPT* m_pSignAccess;
    int32_t m_groupSize;
    int32_t m_separators;
    int32_t m_slots;
    int32_t m_decimals;
    int32_t m_intValue;
    float m_totalWidth;
    float* m_pWorld;
    LwVariant* m_pVariants;
};
