// The counter spangle type.
#include "spangle/sgl_counter.h"

#include "common/esc_material.h"
#include "common/lw_variant.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_notice.h"
#include "kernel/lwk_sgl_primitive.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kFormatPT = 1;

// The value truncated into 32 bits, saturating outside them (NaN gives 0).
int32_t Saturate(double v) {
    // NaN is the one value unequal to itself; it has to be caught first because both range tests
    // below are false for it and the cast would be undefined.
    if (!(v == v)) {
        return 0;
    }
    // Both limits are exact in a double, so values at or past them return the limit and the cast
    // at the end stays in range.
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return int32_t(-2147483647 - 1);
    }
    return int32_t(v);
}

// The truncated value when it fits 32 bits.
bool Fits(double v, int32_t* out) {
    // The limits lie one past each end because the cast truncates toward zero: 2147483647.9 still
    // fits as 2147483647. On failure *out is left as it was.
    if (!(v == v) || v >= 2147483648.0 || v <= -2147483649.0) {
        return false;
    }
    *out = int32_t(v);
    return true;
}

// Callers add two 32-bit values in 64 bits and clamp the sum here, so the addition itself cannot
// overflow.
int32_t Clamp64(int64_t v) {
    return v > 2147483647 ? 2147483647 : v < -2147483648LL ? int32_t(-2147483647 - 1) : int32_t(v);
}

// Decimal digits of a magnitude, at least 1.
int32_t DigitsOf(int64_t magnitude) {
    // Starting at 1 gives zero one digit; 1234 is divided three times and gives 4.
    int32_t n = 1;
    while (magnitude > 9) {
        magnitude /= 10;
        ++n;
    }
    return n;
}

// Six vertices of a quad from (x0, y0) to (x1, y1); y0 shows the rectangle's vA.
void SetQuad(LwkVertexAccessorPT* a, uint32_t first, float x0, float y0, float x1, float y1, float z, float uA,
             float vA, float uB, float vB) {
    // Two triangles share the diagonal, so its corners are stored twice: vertices 0, 1 and 4 are
    // on the left edge and 2, 3 and 5 on the right. SetQuadUV and SetQuadX rewrite vertices by
    // these numbers, so a change of order here must be made there too.
    a->SetVertex(first + 0, x0, y0, z, uA, vA);
    a->SetVertex(first + 1, x0, y1, z, uA, vB);
    a->SetVertex(first + 2, x1, y0, z, uB, vA);
    a->SetVertex(first + 3, x1, y0, z, uB, vA);
    a->SetVertex(first + 4, x0, y1, z, uA, vB);
    a->SetVertex(first + 5, x1, y1, z, uB, vB);
}

// Rewrites only the texture coordinates, counting cells row by row. Cell 11 is column 3 of row 2,
// so u runs from 0.75 to 1 and v from 0.5 to 0.75.
void SetQuadUV(LwkVertexAccessorPT* a, uint32_t first, int32_t cell) {
    const float uA = float(cell % 4) * 0.25f;
    const float vA = float(cell / 4) * 0.25f;
    const float uB = uA + 0.25f;
    const float vB = vA + 0.25f;
    a->SetUV(first + 0, uA, vA);
    a->SetUV(first + 1, uA, vB);
    a->SetUV(first + 2, uB, vA);
    a->SetUV(first + 3, uB, vA);
    a->SetUV(first + 4, uA, vB);
    a->SetUV(first + 5, uB, vB);
}

// Moves a quad sideways; its heights, depth and texture coordinates stay as they were set.
void SetQuadX(LwkVertexAccessorPT* a, uint32_t first, float x0, float x1) {
    a->SetX(first + 0, x0);
    a->SetX(first + 1, x0);
    a->SetX(first + 4, x0);
    a->SetX(first + 2, x1);
    a->SetX(first + 3, x1);
    a->SetX(first + 5, x1);
}

// Texture rows of the point or separator half of cell 12 by style.
void HalfCell(int32_t style, float h, float* height, float* v0, float* v1) {
    // The cell's rows run from 0.75 to 1 and split at 0.875. A half cell also gets half the
    // height, so its picture is not stretched.
    if (style == 1) {
        *height = h * 0.5f;
        *v0 = 0.875f;
        *v1 = 1.0f;
    } else if (style == 2) {
        *height = h;
        *v0 = 0.75f;
        *v1 = 1.0f;
    } else {
        *height = h * 0.5f;
        *v0 = 0.75f;
        *v1 = 0.875f;
    }
}

// Both number modes are held to this list: an integer block with a non-finite startValue fails as
// well. A float field added to the block must be added here by hand.
bool AllFinite(const SglCounterData& d) {
    const float fields[] = {d.startValue,   d.maxValue,     d.minValue,     d.rate,           d.maxStep,
                            d.digitWidth,   d.digitHeight,  d.decimalScale, d.spacing,        d.pointSpacing,
                            d.decimalOffsetY, d.pointOffsetY, d.separatorOffsetY, d.separatorSpacing};
    for (float f : fields) {
        if (!std::isfinite(f)) {
            return false;
        }
    }
    return true;
}

} // namespace

SglCounterData SglCounterDefaults() {
    SglCounterData d;
    std::memset(&d, 0, sizeof d);
    d.digitWidth = 1.0f;
    d.digitHeight = 1.0f;
    d.decimalScale = 1.0f;
    // Bounds acts on any id from 0 up, so the zero left by the memset would count as an id; -1
    // switches the action off.
    d.overForest = -1;
    d.overErase = -1;
    d.underForest = -1;
    d.underErase = -1;
    return d;
}

// A raw copy in the machine's own layout and byte order, which is how the constructor reads the
// block back through a pointer cast.
std::vector<uint8_t> SglBuildCounterBlock(const SglCounterData& data) {
    std::vector<uint8_t> bytes(sizeof data);
    std::memcpy(bytes.data(), &data, sizeof data);
    return bytes;
}

// A failing step marks the node and returns at once. The initialiser list has already set the
// owned pointers to null, so the destructor can run on a half-built node, while Update, Draw and
// the value setters leave early on IsFailed.
SglCounter::SglCounter(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                       const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_pBlock(nullptr), m_pMaterial(nullptr), m_pRoot(nullptr),
      m_vertexCount(0), m_verticesPerSlot(6), m_digits(0), m_shown(0), m_shownAtStart(0), m_floatValue(0.0f),
      m_upper(0), m_lower(0), m_rate(0.0f), m_stepLimit(0), m_firstVertex(0), m_scale(1.0f), m_upperLatch(0),
      m_lowerLatch(0), m_noticeLatch(0), m_pDigits(nullptr), m_pDigitAccess(nullptr), m_pSign(nullptr),
      m_pSignAccess(nullptr), m_groupSize(3), m_separators(0), m_slots(0), m_decimals(0), m_intValue(0),
      m_totalWidth(0.0f), m_pWorld(nullptr), m_pVariants(nullptr) {
    m_pMaterial = static_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pWorld = LwkWorkHeap != nullptr ? static_cast<float*>(LwkWorkHeap->Alloc(16 * sizeof(float))) : nullptr;
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    // The storage is filled before the base class receives it, so no unset matrix can be read
    // through it.
    LwkMatrixIdentity(m_pWorld);
    SetWorldMatrixStorage(m_pWorld);
    m_pVariants = LwkNewArray<LwVariant>(2);
    if (m_pVariants == nullptr) {
        SetFailed();
        return;
    }
    SetParams(m_pVariants, 2);

    const void* typeData = node != nullptr ? node->typeData.get() : nullptr;
    // The whole block must lie inside the node table. A range that fails becomes null and meets
    // the same test as a node without a block.
    if (typeData != nullptr && (data == nullptr || data->ContainsRange(typeData, sizeof(SglCounterData)) == 0)) {
        typeData = nullptr;
    }
    m_pBlock = static_cast<const SglCounterData*>(typeData);
    if (m_pBlock == nullptr || !AllFinite(*m_pBlock)) {
        SetFailed();
        return;
    }
    const SglCounterData& d = *m_pBlock;
    const bool integer = d.integerMode != 0;
    // Integer mode ignores the decimals field, so only float mode checks it.
    if (!integer && (d.decimals < 0 || d.decimals > 9)) {
        SetFailed();
        return;
    }
    m_decimals = integer ? 0 : d.decimals;
    // The scale is 10 to the power of the decimals. A float holds each power up to 10^9 exactly,
    // so FirstPlace can later cast it to an integer without loss.
    m_scale = 1.0f;
    for (int32_t i = 0; i < m_decimals; ++i) {
        m_scale *= 10.0f;
    }
    m_pRoot = GetRoot();

    if (integer) {
        m_intValue = m_shown = d.startInt;
        m_upper = d.maxInt;
        m_lower = d.minInt;
        m_stepLimit = d.maxStepInt;
    } else {
        // In float mode m_shown is a scaled integer: 12.5 with two decimals is held as 1250.
        // Bounds and step limit are scaled alike, so the later comparisons are between integers.
        m_floatValue = d.startValue;
        const double scale = double(m_scale);
        if (!Fits(double(d.startValue) * scale, &m_shown) || !Fits(double(d.maxValue) * scale, &m_upper) ||
            !Fits(double(d.minValue) * scale, &m_lower) || !Fits(double(d.maxStep) * scale, &m_stepLimit)) {
            SetFailed();
            return;
        }
    }
    // A source other than 1 or 2 counts as 0, the same reading that Target uses.
    m_rate = d.source == 0 || (d.source != 1 && d.source != 2) ? d.rate : 0.0f;

    // Digits of the bound of larger magnitude.
    if (integer) {
        // Widened before the sign is changed, because -2147483648 has no positive counterpart in
        // 32 bits.
        const int64_t a = d.maxInt < 0 ? -int64_t(d.maxInt) : int64_t(d.maxInt);
        const int64_t b = d.minInt < 0 ? -int64_t(d.minInt) : int64_t(d.minInt);
        m_digits = DigitsOf(a > b ? a : b);
    } else {
        // Only the whole part is counted: 999.9 becomes 99.99, then 9.999, which makes 3 digits.
        const double a = std::fabs(double(d.maxValue));
        const double b = std::fabs(double(d.minValue));
        double v = a > b ? a : b;
        m_digits = 1;
        while (v >= 10.0) {
            v /= 10.0;
            ++m_digits;
        }
    }
    // One separator stands before each full group except at the very front: 6 digits take one, 7
    // take two.
    m_separators = d.grouping != 0 ? (m_digits - 1) / m_groupSize : 0;
    m_slots = m_digits + m_separators;
    // The buffer holds the digit and separator slots first, then the point, then the decimals.
    // Four grouped digits with two decimals need 5 + 1 + 2 quads, or 48 vertices.
    m_vertexCount = (m_slots + m_decimals + (m_decimals > 0 ? 1 : 0)) * 6;

    m_pDigits = new LwkSglPrimitive(this, kFormatPT, uint32_t(m_vertexCount), 0, d.space != 0 ? 2u : 0u);
    if (m_pDigits == nullptr || m_pDigits->IsFailed() || m_pDigits->GetPrimitive() == nullptr ||
        (m_pDigitAccess = m_pDigits->GetPrimitive()->GetAccessorPT()) == nullptr) {
        SetFailed();
        return;
    }
    // The sign has a primitive of its own, so Draw can leave it out and CentreVisible can move it.
    // Elsewhere a non-null m_pSign is the test for a signed style.
    if (d.digitStyle == 2 || d.digitStyle == 3) {
        m_pSign = new LwkSglPrimitive(this, kFormatPT, 6, 0, d.space != 0 ? 2u : 0u);
        if (m_pSign == nullptr || m_pSign->IsFailed() || m_pSign->GetPrimitive() == nullptr ||
            (m_pSignAccess = m_pSign->GetPrimitive()->GetAccessorPT()) == nullptr) {
            SetFailed();
            return;
        }
    }
    // Comes last because it writes through both accessors and reserves room for the sign when
    // m_pSign exists.
    LayOut();
}

SglCounter::~SglCounter() {
    // The base class is detached from the parameters, and further down from the matrix, before
    // each is freed, so it is not left holding a dangling pointer.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pVariants);
    delete m_pDigits;
    delete m_pSign;
    SetWorldMatrixStorage(nullptr);
    if (m_pWorld != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(m_pWorld);
    }
}

// Places every quad once, walking x from left to right. Digit quads get cell 0 for now and
// SetDigitCells rewrites them each update; separators and the point keep the texture coordinates
// given here.
void SglCounter::LayOut() {
    const SglCounterData& d = *m_pBlock;
    const float w = d.digitWidth;
    float h = d.digitHeight;
    const float s = d.spacing;
    const float a = d.decimalScale;
    const float dw = w * a;
    float dh = d.digitHeight * a;
    const float p = d.pointSpacing < -100000.0f ? s * a : d.pointSpacing;
    const float q = d.separatorSpacing < -100000.0f ? s * a : d.separatorSpacing;
    const int32_t n = m_digits;
    const int32_t g = m_separators;
    const int32_t k = m_decimals;
    float hp, pv0, pv1, hs, sv0, sv1;
    HalfCell(d.pointStyle, h, &hp, &pv0, &pv1);
    HalfCell(d.separatorStyle, h, &hs, &sv0, &sv1);

    // Each digit and the sign take a width plus a spacing, and without decimals the last spacing
    // is dropped. Width 10, spacing 2 and 3 digits give 34. Two decimals at scale 0.5 with point
    // spacing 1 give 36 + 5 + 1 + 10 + 1 = 53.
    float total = float(n) * (w + s) + (m_pSign != nullptr ? w + s : 0.0f);
    if (k == 0) {
        total -= s;
    } else {
        total += w * 0.5f + p + float(k) * dw + float(k - 1) * p;
    }
    if (g > 0) {
        total += float(g) * (w * 0.5f + q);
    }
    m_totalWidth = total;

    // x is the left edge of the row and yo the edge from which heights are measured. With space 0,
    // a centred height of 8 gives yo = -4, and the quad reaches from -4 to 4.
    float x = d.align == 0 ? -total * 0.5f : (d.align == 3 || d.align == 4) ? -total : 0.0f;
    float yo = d.align == 0 ? h * 0.5f : (d.align == 1 || d.align == 3) ? h : 0.0f;
    if (d.space == 0) {
        yo = -yo;
    }
    float z = 0.0f;
    // Must follow the choice of yo, which needs the positive height. For a centred height of 8, yo
    // is 4 and the quad runs to -4, so it still straddles the origin.
    if (d.space == 1) {
        h = -h;
        dh = -dh;
        hp = -hp;
        hs = -hs;
        z = -1.0f;
    }
    if (m_pSign != nullptr) {
        // These coordinates are cell 10, the plus; SetDigitCells swaps in the minus for negative
        // values.
        SetQuad(m_pSignAccess, 0, x, yo + h, x + w, yo, z, 0.5f, 0.5f, 0.75f, 0.75f);
        x += w + s;
    }
    int32_t slot = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A separator precedes a digit when the digits still to come fill whole groups. With 7
        // digits that is at i = 1 and i = 4, which puts separators in slots 1 and 5. IsSeparator
        // finds the same slots from a period of 4, one more than the group size, so the two must
        // change together.
        if (g > 0 && i > 0 && (n - i) % m_groupSize == 0) {
            SetQuad(m_pDigitAccess, uint32_t(slot * 6), x, d.separatorOffsetY + yo + hs, x + w * 0.5f,
                    d.separatorOffsetY + yo, z, 0.125f, sv0, 0.25f, sv1);
            x += w * 0.5f + q;
            ++slot;
        }
        SetQuad(m_pDigitAccess, uint32_t(slot * 6), x, yo + h, x + w, yo, z, 0.0f, 0.0f, 0.25f, 0.25f);
        x += w + s;
        ++slot;
    }
    if (k > 0) {
        // slot now equals m_slots, so the point sits at that index and the decimals start one
        // later, as SetDigitCells and CentreVisible expect.
        SetQuad(m_pDigitAccess, uint32_t(slot * 6), x, d.pointOffsetY + yo + hp, x + w * 0.5f, d.pointOffsetY + yo, z,
                0.0f, pv0, 0.125f, pv1);
        x += w * 0.5f + p;
        ++slot;
        for (int32_t j = 0; j < k; ++j) {
            SetQuad(m_pDigitAccess, uint32_t(slot * 6), x, d.decimalOffsetY + yo + dh, x + dw, d.decimalOffsetY + yo,
                    z, 0.0f, 0.0f, 0.25f, 0.25f);
            x += dw + p;
            ++slot;
        }
    }
}

namespace {

// trunc (scale) x 10^(n - 1): the place value of the first integer digit.
int64_t FirstPlace(float scale, int32_t digits) {
    // Scale 100 and 3 digits give 10000, the hundreds place of a value that carries two decimals.
    int64_t place = int64_t(scale);
    for (int32_t i = 1; i < digits; ++i) {
        place *= 10;
    }
    return place;
}

} // namespace

// Leaves in m_firstVertex the offset of the first quad to draw; styles that show zeros keep 0.
// With 7 grouped digits and the value 1234, slots 0 to 3 (three zeros and a separator) are passed
// over and the result is 24.
void SglCounter::CountLeadingZeros() {
    m_firstVertex = 0;
    const int32_t style = m_pBlock->digitStyle;
    if (style != 0 && style != 2) {
        return;
    }
    const int64_t v = m_shown < 0 ? -int64_t(m_shown) : int64_t(m_shown);
    int64_t p = FirstPlace(m_scale, m_digits);
    // The last slot is left out of the loop, so zero still shows one digit.
    for (int32_t i = 0; i < m_slots - 1; ++i) {
        // A separator is skipped without lowering the place value, so it disappears together with
        // the zeros in front of it.
        if (!IsSeparator(i)) {
            if (v >= p) {
                break;
            }
            p /= 10;
        }
        m_firstVertex += 6;
    }
}

// Peels off digits from the highest place down, and the decimals carry on with the same remainder.
// With scale 100 and 3 digits, 1234 starts at place 10000 and yields 0, 1, 2, then 3 and 4 after
// the point: 012.34.
void SglCounter::SetDigitCells() {
    int64_t v = m_shown;
    int64_t place = FirstPlace(m_scale, m_digits);
    for (int32_t slot = 0; slot < m_slots; ++slot) {
        if (IsSeparator(slot)) {
            continue;
        }
        const int64_t digit = place != 0 ? v / place : 0;
        v = place != 0 ? v % place : v;
        // Division keeps the sign of a negative value, so each digit is made positive by itself.
        // The remainder by 10 keeps the cell within 0 to 9 when the value has more digits than the
        // row.
        SetQuadUV(m_pDigitAccess, uint32_t(slot * 6), int32_t((digit < 0 ? -digit : digit) % 10));
        place /= 10;
    }
    for (int32_t j = 0; j < m_decimals; ++j) {
        const int64_t digit = place != 0 ? v / place : 0;
        v = place != 0 ? v % place : v;
        // The extra 1 steps over the point's quad.
        SetQuadUV(m_pDigitAccess, uint32_t((m_slots + 1 + j) * 6), int32_t((digit < 0 ? -digit : digit) % 10));
        place /= 10;
    }
    if (m_pSign != nullptr) {
        SetQuadUV(m_pSignAccess, 0, m_shown < 0 ? 11 : 10);
    }
}

// Shifts the whole row so that its drawn part is centred on the origin; hidden zeros keep their
// places to the left. Three digits of width 10 and spacing 2 showing 5 have total 34 and hidden
// 24, so x starts at -29 and the last digit covers -5 to 5.
void SglCounter::CentreVisible() {
    const SglCounterData& d = *m_pBlock;
    const float w = d.digitWidth;
    const float s = d.spacing;
    const float dw = w * d.decimalScale;
    const float p = d.pointSpacing < -100000.0f ? s * d.decimalScale : d.pointSpacing;
    const float q = d.separatorSpacing < -100000.0f ? s * d.decimalScale : d.separatorSpacing;
    int64_t v = m_shownAtStart < 0 ? -int64_t(m_shownAtStart) : int64_t(m_shownAtStart);
    // Drops the decimals, since only whole digits can be hidden: 1234 with two decimals leaves 12.
    for (int32_t j = 0; j < m_decimals; ++j) {
        v /= 10;
    }
    // Must agree with CountLeadingZeros on which styles hide zeros. The cap covers a value with
    // more digits than the row.
    int32_t m = d.digitStyle == 0 || d.digitStyle == 2 ? DigitsOf(v) : m_digits;
    m = m > m_digits ? m_digits : m;
    const float adv = w + s;
    float hidden = float(m_digits - m) * adv;
    if (m_separators > 0) {
        // Separators among the shown digits are taken from the total: of the two in a 7-digit row,
        // 4 shown digits keep one and one is hidden.
        hidden += float(m_separators - (m - 1) / m_groupSize) * (w * 0.5f + q);
    }
    float visible = m_totalWidth - hidden;
    const bool sign = m_pSign != nullptr;
    // The total width includes the sign, but Draw leaves the sign out at zero, so its room is
    // given back.
    if (sign && m_shownAtStart == 0) {
        visible -= adv;
    }
    // When the sign is drawn, the digits start one advance further right to leave space for it.
    float x = -(visible * 0.5f + hidden) + (sign && m_shownAtStart != 0 ? adv : 0.0f);
    for (int32_t slot = 0; slot < m_slots; ++slot) {
        if (IsSeparator(slot)) {
            SetQuadX(m_pDigitAccess, uint32_t(slot * 6), x, x + w * 0.5f);
            x += w * 0.5f + q;
            continue;
        }
        // The sign moves to just left of the first shown digit, past the hidden zeros, so this
        // relies on CountLeadingZeros having run for the same value.
        if (sign && slot * 6 == m_firstVertex) {
            SetQuadX(m_pSignAccess, 0, x - w - s, x - s);
        }
        SetQuadX(m_pDigitAccess, uint32_t(slot * 6), x, x + w);
        x += w + s;
    }
    if (m_decimals > 0) {
        SetQuadX(m_pDigitAccess, uint32_t(m_slots * 6), x, x + w * 0.5f);
        x += w * 0.5f + p;
        for (int32_t j = 0; j < m_decimals; ++j) {
            SetQuadX(m_pDigitAccess, uint32_t((m_slots + 1 + j) * 6), x, x + dw);
            x += dw + p;
        }
    }
}

// Gives the value the counter should move to, scaled in float mode. With source 0 it also advances
// the running value, so a second call in one frame would add the rate twice.
int32_t SglCounter::Target() {
    const SglCounterData& d = *m_pBlock;
    const bool integer = d.integerMode != 0;
    const int32_t source = d.source == 1 || d.source == 2 ? d.source : 0;
    const double scale = double(m_scale);
    int32_t word = 0;
    const bool received = source != 0 && m_pRoot != nullptr && m_pRoot->GetTypeId() == LWK_SPANGLE_TYPE_ROOT &&
                          static_cast<SglRoot*>(m_pRoot)->GetReceivedParam(GetNodeId(), &word, nullptr, nullptr) != 0;
    float receivedFloat;
    // The root delivers a bare 32-bit word; source 1 reads it as an integer and source 2 as a
    // float, so its bits are copied, not converted. A non-finite result becomes 0 before it can
    // enter m_floatValue.
    std::memcpy(&receivedFloat, &word, sizeof receivedFloat);
    if (!std::isfinite(receivedFloat)) {
        receivedFloat = 0.0f;
    }
    // The offset applies to sources 1 and 2 only; a running counter does not read it.
    const LwVariant& offset = m_pVariants[1];
    if (integer) {
        if (source == 0) {
            // The step is cut to whole units each frame: a rate of 2.5 over a time step of 1 adds
            // 2.
            const int32_t step = Saturate(double(m_rate) * double(GetTimeStep()));
            const int64_t next = int64_t(m_intValue) + step;
            m_intValue = step > 0 ? (next > 2147483647 ? 2147483647 : int32_t(next))
                                  : (next < -2147483648LL ? int32_t(-2147483647 - 1) : int32_t(next));
            return m_intValue;
        }
        if (source == 1) {
            // The received word counts for this frame alone and is not stored; when none arrives,
            // m_intValue stands in.
            return Clamp64(int64_t(received ? word : m_intValue) + offset.GetInt());
        }
        if (received) {
            m_floatValue = receivedFloat;
        }
        // Value and offset are truncated separately before they are added: 2.7 and 0.6 give 2.
        return Clamp64(int64_t(Saturate(m_floatValue)) + Saturate(offset.GetFloat()));
    }
    if (source == 0) {
        m_floatValue += m_rate * GetTimeStep();
        if (!std::isfinite(m_floatValue)) {
            m_floatValue = 0.0f;
        }
        return Saturate(double(m_floatValue) * scale);
    }
    if (source == 1) {
        // In float mode a received integer and its offset are taken as already scaled: 1234 with
        // two decimals shows 12.34. The float source below multiplies both by the scale.
        return Clamp64(int64_t(received ? word : Saturate(double(m_floatValue) * scale)) + offset.GetInt());
    }
    if (received) {
        m_floatValue = receivedFloat;
    }
    return Clamp64(int64_t(Saturate(scale * double(m_floatValue))) + Saturate(double(offset.GetFloat()) * scale));
}

void SglCounter::Bounds() {
    const SglCounterData& d = *m_pBlock;
    const bool integer = d.integerMode != 0;
    // The 32-bit extremes count as outside as well, because saturated values stop there and could
    // never exceed a bound set at the extreme itself.
    const bool over = m_shown > m_upper || m_shown == 2147483647;
    const bool under = !over && (m_shown < m_lower || m_shown == int32_t(-2147483647 - 1));
    if (!over && !under) {
        return;
    }
    // Each bound has its own latch, so its forest and erasure fire once per crossing; only a
    // restart or a wrap arms it again.
    int32_t& latch = over ? m_upperLatch : m_lowerLatch;
    const int32_t forest = over ? d.overForest : d.underForest;
    const int32_t erase = over ? d.overErase : d.underErase;
    const int32_t mode = over ? d.overMode : d.underMode;
    const int32_t notice = over ? d.overNotice : d.underNotice;
    const int32_t* args = over ? d.overNoticeArgs : d.underNoticeArgs;
    if (latch == 0) {
        if (forest >= 0) {
            BroadcastMessage(forest, 1, 0, -1, -1);
        }
        if (erase >= 0) {
            BroadcastToCores(erase, -1);
        }
        latch = 1;
    }
    switch (mode) {
    case 1: // restart
        if (integer) {
            // The running value is reset along with the shown one; otherwise a running counter
            // would continue from beyond the bound.
            m_shown = m_intValue = d.startInt;
        } else {
            m_shown = Saturate(double(m_scale) * double(d.startValue));
            m_floatValue = d.startValue;
        }
        latch = 0;
        break;
    case 2: // wrap to the other bound
        // The excess is dropped: with bounds 0 and 99, a shown value of 102 becomes 0, not 2.
        m_shown = over ? m_lower : m_upper;
        if (integer) {
            m_intValue = over ? d.minInt : d.maxInt;
        } else {
            m_floatValue = over ? d.minValue : d.maxValue;
        }
        latch = 0;
        break;
    case 3:
        SetHidden(1);
        break;
    default:
        // Only the shown value is pulled back. While the target stays beyond the bound this branch
        // runs again each frame, and the latch keeps the effects from repeating.
        m_shown = over ? m_upper : m_lower;
        break;
    }
    // Both bounds share this latch and nothing clears it, so a node posts at most one notice in
    // its life.
    if (notice != 0 && m_noticeLatch == 0) {
        LwkPostSimpleNotice(0, 2, 0.0f, args[0], args[1], args[2]);
        m_noticeLatch = 1;
    }
}

// The quads are prepared from the value the frame starts with, and only then is the value moved.
// Draw therefore shows the start value after the first update, and each change appears one update
// later.
void SglCounter::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    // Kept because m_shown moves on further down, while CentreVisible and Draw need the value the
    // digits were set from.
    m_shownAtStart = m_shown;
    CountLeadingZeros();
    SetDigitCells();
    if (m_pBlock->align == 0) {
        CentreVisible();
    }
    // Asked for even without a step limit, since this call is what advances a running counter.
    const int32_t target = Target();
    if (m_stepLimit == 0) {
        m_shown = target;
    } else if (m_shown != target) {
        // Only the size of the limit matters. From 10 toward 25 with a limit of 4 the value
        // becomes 14; a gap within the limit lands on the target exactly. The gap needs 64 bits,
        // as two 32-bit values can lie further apart than 32 bits hold.
        const int64_t limit = m_stepLimit < 0 ? -int64_t(m_stepLimit) : int64_t(m_stepLimit);
        const int64_t gap = int64_t(target) - int64_t(m_shown);
        m_shown = gap > limit ? int32_t(int64_t(m_shown) + limit)
                  : gap < -limit ? int32_t(int64_t(m_shown) - limit)
                                 : target;
    }
    // Runs after the move, so an out-of-range value is corrected before the next update turns it
    // into digits.
    Bounds();
    if (m_pMaterial != nullptr) {
        m_pDigitAccess->SetAllColors(m_pMaterial->GetColor());
        if (m_pSignAccess != nullptr) {
            m_pSignAccess->SetAllColors(m_pMaterial->GetColor());
        }
    }
}

void SglCounter::Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) {
    if (IsFailed()) {
        return;
    }
    // Hidden zeros stay in the buffer; starting the range behind them is what keeps them off the
    // screen.
    m_pDigits->GetPrimitive()->SetDrawRange(uint32_t(m_firstVertex), m_vertexCount);
    m_pDigits->Draw(sort, GetWorldMatrix(), 0);
    if (m_pSign != nullptr && m_shownAtStart != 0) {
        m_pSign->Draw(sort, GetWorldMatrix(), 0);
    }
}

// Sets the running and the shown value together, so the number jumps without regard to the step
// limit. Bounds are not checked until the next Update, and a non-finite value changes nothing.
void SglCounter::SetValueFromFloat(float v) {
    if (IsFailed() || !std::isfinite(v)) {
        return;
    }
    if (m_pBlock->integerMode != 0) {
        m_intValue = m_shown = Saturate(v);
    } else {
        m_floatValue = v;
        m_shown = Saturate(double(v) * double(m_scale));
    }
}

int32_t SglCounter::SetParamInt(int32_t index, int32_t value) {
    if (IsFailed()) {
        return 0;
    }
    if (index == 0) {
        m_pVariants[0].SetInt(value);
        if (m_pBlock->integerMode != 0) {
            m_intValue = m_shown = value;
        } else {
            // The integer counts whole units here: 12 with two decimals is shown as 1200 scaled,
            // or 12.00.
            m_floatValue = float(value);
            m_shown = Saturate(double(value) * double(m_scale));
        }
    } else if (index == 1) {
        // Calls accumulate: 5 followed by 5 makes an offset of 10, held within 32 bits.
        m_pVariants[1].SetInt(Clamp64(int64_t(m_pVariants[1].GetInt()) + value));
    }
    return 0;
}

int32_t SglCounter::SetParamFloat(int32_t index, float value) {
    if (IsFailed()) {
        return 0;
    }
    if (index == 0) {
        m_pVariants[0].SetFloat(value);
        SetValueFromFloat(value);
    } else if (index == 1) {
        m_pVariants[1].SetFloat(m_pVariants[1].GetFloat() + value);
    }
    return 0;
}

// A node is returned even when its construction failed, so the caller has to ask IsFailed.
LwkSpangle* SglCounter::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                               const LwkSpangleCreateParams* params) {
    return new SglCounter(parent, data, node, params);
}
