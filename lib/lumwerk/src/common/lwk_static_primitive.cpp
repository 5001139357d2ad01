/*
 * Holds vertices as a flat array of 32-bit words, gives typed access to them and draws them.
 * LwkPrimitive allocates the vertex list in its constructor and hands out the accessor that
 * matches its format, bound to that list; the accessors map positions, normals, colours and
 * texture coordinates to word indices. For drawing, ApplyStates comes first and sets the render
 * states, texture stages and shader, then Draw submits the chosen range. With a draw hook, its
 * Before runs in the first call and its After in the second, so the two belong together.
 */
#include "common/lwk_essence.h"
#include "common/lwk_primitive.h"
#include "common/lwk_primitive_draw.h"

#include "kx/kx_prim.h"

#include <cstring>

namespace {

// Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1.
inline uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

} // namespace

// ---- vertex words -------------------------------------------------------------------------

void _lwkVertexWords::Bind(LwkVertexList* list) {
    // The data pointer is cached here, so an accessor must be bound again if the list's storage
    // changes. Binding null leaves a view whose reads give 0 and whose writes are ignored.
    m_pList = list;
    m_pData = list ? static_cast<uint32_t*>(list->data) : nullptr;
}

// The vertex index is checked against the capacity, but callers add the word index unchecked, so
// it must stay below strideWords. Vertex 2 of a 6-word layout starts at word 12.
uint32_t* _lwkVertexWords::At(uint32_t i) const {
    if (!m_pList || !m_pData || i >= m_pList->capacity) {
        return nullptr;
    }
    return m_pData + size_t(i) * m_pList->strideWords;
}

// An index out of range reads as 0, which a caller cannot tell from a stored 0.
float _lwkVertexWords::Get(uint32_t i, uint32_t word) const {
    const uint32_t* v = At(i);
    if (!v) {
        return 0.0f;
    }
    float f;
    std::memcpy(&f, v + word, sizeof(f));
    return f;
}

void _lwkVertexWords::Set(uint32_t i, uint32_t word, float value) const {
    if (uint32_t* v = At(i)) {
        v[word] = FloatWord(value);
    }
}

void _lwkVertexWords::SetWord(uint32_t i, uint32_t word, uint32_t value) const {
    if (uint32_t* v = At(i)) {
        v[word] = value;
    }
}

void _lwkVertexWords::SetAllWords(uint32_t word, uint32_t value) const {
    if (!m_pList || !m_pData) {
        return;
    }
    // Covers the whole capacity, whatever draw range is set.
    for (uint32_t i = 0; i < m_pList->capacity; ++i) {
        m_pData[size_t(i) * m_pList->strideWords + word] = value;
    }
}

void _lwkVertexWords::Copy(uint32_t to, uint32_t from) const {
    uint32_t* dst = At(to);
    const uint32_t* src = At(from);
    // Equal indices are skipped because memcpy must not be given overlapping ranges; if either
    // index is out of range, nothing is copied.
    if (dst && src && dst != src) {
        std::memcpy(dst, src, m_pList->strideBytes);
    }
}

// ---- accessors ----------------------------------------------------------------------------

float LwkVertexAccessorPT::GetX(uint32_t) {
    // The base getters answer 0 for any index; LwkVertexAccessorPT_DX has its own, which read
    // words 0 to 2.
    return 0.0f;
}
float LwkVertexAccessorPT::GetY(uint32_t) {
    return 0.0f;
}
float LwkVertexAccessorPT::GetZ(uint32_t) {
    return 0.0f;
}

// The index is evaluated up to four times, so pass no expression with side effects. The do/while
// wrapper makes the macro a single statement, which keeps it valid as the body of an if without
// braces.
#define LWK_SET_XYZ(i, x, y, z)                                                                              \
    do {                                                                                                     \
        if (At(i)) {                                                                                         \
            Set(i, 0, x);                                                                                    \
            Set(i, 1, y);                                                                                    \
            Set(i, 2, z);                                                                                    \
        }                                                                                                    \
    } while (0)

// A colour word sits here between the position in words 0 to 2 and the texture coordinates in 4
// and 5. LwkPrimitive clears its list on creation, so the colour is 0 until it is written.
void LwkVertexAccessorPT_DX::SetAllColors(uint32_t colour) {
    SetAllWords(3, colour);
}
void LwkVertexAccessorPT_DX::SetPosition(uint32_t i, const float* v) {
    if (v) {
        LWK_SET_XYZ(i, v[0], v[1], v[2]);
    }
}
void LwkVertexAccessorPT_DX::SetPositionXYZ(uint32_t i, float x, float y, float z) {
    LWK_SET_XYZ(i, x, y, z);
}
void LwkVertexAccessorPT_DX::SetUV(uint32_t i, float u, float v) {
    Set(i, 4, u);
    Set(i, 5, v);
}
// Each part checks the index for itself, so a vertex out of range is ignored as a whole.
void LwkVertexAccessorPT_DX::SetVertex(uint32_t i, float x, float y, float z, float u, float v) {
    LWK_SET_XYZ(i, x, y, z);
    SetUV(i, u, v);
}
float LwkVertexAccessorPT_DX::GetX(uint32_t i) {
    return Get(i, 0);
}
float LwkVertexAccessorPT_DX::GetY(uint32_t i) {
    return Get(i, 1);
}
float LwkVertexAccessorPT_DX::GetZ(uint32_t i) {
    return Get(i, 2);
}
void LwkVertexAccessorPT_DX::SetX(uint32_t i, float x) {
    Set(i, 0, x);
}
void LwkVertexAccessorPT_DX::SetY(uint32_t i, float y) {
    Set(i, 1, y);
}
void LwkVertexAccessorPT_DX::SetZ(uint32_t i, float z) {
    Set(i, 2, z);
}
void LwkVertexAccessorPT_DX::CopyVertex(uint32_t to, uint32_t from) {
    Copy(to, from);
}

// Null leaves the vertex as it was; otherwise three floats are read.
void LwkVertexAccessorPCT_DX::SetPosition(uint32_t i, const float* v) {
    if (v) {
        LWK_SET_XYZ(i, v[0], v[1], v[2]);
    }
}
void LwkVertexAccessorPCT_DX::SetPositionXYZ(uint32_t i, float x, float y, float z) {
    LWK_SET_XYZ(i, x, y, z);
}
// Stored as an integer word in the same place the PT layout keeps its colour; passing it through
// Set would convert it to a float and change its bits.
void LwkVertexAccessorPCT_DX::SetColor(uint32_t i, uint32_t colour) {
    SetWord(i, 3, colour);
}
void LwkVertexAccessorPCT_DX::SetUV(uint32_t i, float u, float v) {
    Set(i, 4, u);
    Set(i, 5, v);
}
void LwkVertexAccessorPCT_DX::SetVertex(uint32_t i, float x, float y, float z, uint32_t colour, float u,
                                        float v) {
    LWK_SET_XYZ(i, x, y, z);
    SetColor(i, colour);
    SetUV(i, u, v);
}
float LwkVertexAccessorPCT_DX::GetX(uint32_t i) {
    return Get(i, 0);
}
float LwkVertexAccessorPCT_DX::GetY(uint32_t i) {
    return Get(i, 1);
}
float LwkVertexAccessorPCT_DX::GetZ(uint32_t i) {
    return Get(i, 2);
}
void LwkVertexAccessorPCT_DX::CopyVertex(uint32_t to, uint32_t from) {
    Copy(to, from);
}

// The normal takes words 3 to 5, which moves the colour to word 6 and the texture coordinates to 7
// and 8.
void LwkVertexAccessorPNT_DX::SetAllColors(uint32_t colour) {
    SetAllWords(6, colour);
}
void LwkVertexAccessorPNT_DX::SetPosition(uint32_t i, const float* v) {
    if (v) {
        LWK_SET_XYZ(i, v[0], v[1], v[2]);
    }
}
void LwkVertexAccessorPNT_DX::SetPositionXYZ(uint32_t i, float x, float y, float z) {
    LWK_SET_XYZ(i, x, y, z);
}
void LwkVertexAccessorPNT_DX::SetNormal(uint32_t i, const float* n) {
    if (n) {
        SetNormalXYZ(i, n[0], n[1], n[2]);
    }
}
// The normal is stored as given and not brought to unit length.
void LwkVertexAccessorPNT_DX::SetNormalXYZ(uint32_t i, float x, float y, float z) {
    Set(i, 3, x);
    Set(i, 4, y);
    Set(i, 5, z);
}
void LwkVertexAccessorPNT_DX::SetUV(uint32_t i, float u, float v) {
    Set(i, 7, u);
    Set(i, 8, v);
}
void LwkVertexAccessorPNT_DX::SetVertex(uint32_t i, float x, float y, float z, float nx, float ny, float nz,
                                        float u, float v) {
    LWK_SET_XYZ(i, x, y, z);
    SetNormalXYZ(i, nx, ny, nz);
    SetUV(i, u, v);
}
float LwkVertexAccessorPNT_DX::GetX(uint32_t i) {
    return Get(i, 0);
}
float LwkVertexAccessorPNT_DX::GetY(uint32_t i) {
    return Get(i, 1);
}
float LwkVertexAccessorPNT_DX::GetZ(uint32_t i) {
    return Get(i, 2);
}
void LwkVertexAccessorPNT_DX::CopyVertex(uint32_t to, uint32_t from) {
    Copy(to, from);
}

void LwkVertexAccessorPNCT_DX::SetPosition(uint32_t i, const float* v) {
    if (v) {
        LWK_SET_XYZ(i, v[0], v[1], v[2]);
    }
}
void LwkVertexAccessorPNCT_DX::SetPositionXYZ(uint32_t i, float x, float y, float z) {
    LWK_SET_XYZ(i, x, y, z);
}
void LwkVertexAccessorPNCT_DX::SetNormal(uint32_t i, const float* n) {
    if (n) {
        SetNormalXYZ(i, n[0], n[1], n[2]);
    }
}
void LwkVertexAccessorPNCT_DX::SetNormalXYZ(uint32_t i, float x, float y, float z) {
    Set(i, 3, x);
    Set(i, 4, y);
    Set(i, 5, z);
}
// The word layout is that of the PNT accessor, but here the colour is written per vertex.
void LwkVertexAccessorPNCT_DX::SetColor(uint32_t i, uint32_t colour) {
    SetWord(i, 6, colour);
}
void LwkVertexAccessorPNCT_DX::SetUV(uint32_t i, float u, float v) {
    Set(i, 7, u);
    Set(i, 8, v);
}
float LwkVertexAccessorPNCT_DX::GetX(uint32_t i) {
    return Get(i, 0);
}
float LwkVertexAccessorPNCT_DX::GetY(uint32_t i) {
    return Get(i, 1);
}
float LwkVertexAccessorPNCT_DX::GetZ(uint32_t i) {
    return Get(i, 2);
}
void LwkVertexAccessorPNCT_DX::CopyVertex(uint32_t to, uint32_t from) {
    Copy(to, from);
}

#undef LWK_SET_XYZ

// ---- LwkPrimitiveBase ---------------------------------------------------------------------

LwkPrimitiveBase::LwkPrimitiveBase(uint32_t options) : m_uOptions(options), m_pDrawHook(nullptr) {}

LwkPrimitiveBase::~LwkPrimitiveBase() {
    // The hook is only forgotten, not deleted, as the primitive does not own it.
    m_pDrawHook = nullptr;
}

// Takes a copy, so later changes to the caller's material do not show here; null keeps the current
// one.
void LwkPrimitiveBase::CopyMaterial(const LwkMaterial* material) {
    if (material) {
        m_material = *material;
    }
}

void LwkPrimitiveBase::SetEmissive(float r, float g, float b, float a) {
    _lwkSetPrimitiveEmissive(m_material, m_uOptions, r, g, b, a);
}

void LwkPrimitiveBase::SetSpecular(float r, float g, float b, float a, float power) {
    _lwkSetPrimitiveSpecular(m_material, m_uOptions, r, g, b, a, power);
}

// Only the pointer is kept, so the essence must outlive the ApplyStates and Draw calls that use
// it.
void LwkPrimitiveBase::SetDrawHook(LwkEssence* hook) {
    m_pDrawHook = hook;
}
void LwkPrimitiveBase::Reserved14() {}
// The base class has no vertices to offer; LwkPrimitive overrides the getters and answers the one
// that fits its format.
LwkVertexAccessorP* LwkPrimitiveBase::GetAccessorP() {
    return nullptr;
}
LwkVertexAccessorPT* LwkPrimitiveBase::GetAccessorPT() {
    return nullptr;
}
LwkVertexAccessorPCT* LwkPrimitiveBase::GetAccessorPCT() {
    return nullptr;
}
LwkVertexAccessorPNT* LwkPrimitiveBase::GetAccessorPNT() {
    return nullptr;
}
LwkVertexAccessorPNCT* LwkPrimitiveBase::GetAccessorPNCT() {
    return nullptr;
}
void LwkPrimitiveBase::Reserved22() {}

// ---- LwkPrimitive -------------------------------------------------------------------------

LwkPrimitive::LwkPrimitive(uint32_t format, uint32_t vertexCount, uint32_t stageCount, uint8_t kind,
                           uint32_t options)
    : LwkPrimitiveBase(options), m_separateAlpha{0, 0, 0, 0}, m_uFormat(format), m_uVertexCount(vertexCount),
      m_uStageCount(stageCount), m_uKind(kind), m_list(), m_uDrawFirst(0), m_uDrawEnd(vertexCount),
      m_uColor(0xFFFFFFFFu), m_pStart(nullptr), m_pCursor(nullptr), m_iBlendMode(3), m_iSpare(15),
      m_iZWrite(1), m_iZTest(1), m_iZFunc(3),
      m_iAlphaTest(1), m_pStageState{nullptr, nullptr, nullptr}, m_pStageList{nullptr, nullptr, nullptr},
      m_bScreen(false) {
    LwkDirectXDevice* device = LwkGetDevice();
    // On failure the list is reset, so the destructor finds no data to free, the accessors ignore
    // writes and the draw range is empty.
    if (!device || !device->CreateHeapList(&m_list, format, 0, vertexCount, 0) || !m_list.data) {
        m_list = LwkVertexList();
        m_uDrawEnd = 0;
        SetFailed();
        return;
    }
    // Vertices the caller never fills lie at the origin with colour 0 instead of holding stray
    // memory.
    std::memset(m_list.data, 0, size_t(m_list.capacity) * m_list.strideBytes);
    m_pStart = m_pCursor = static_cast<uint32_t*>(m_list.data);
}

LwkPrimitive::~LwkPrimitive() {
    if (m_list.data) {
        if (LwkDirectXDevice* device = LwkGetDevice()) {
            device->FreeList(&m_list);
        }
    }
}

void LwkPrimitive::SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) {
    if (stage < 3) {
        m_pStageList[stage] = list;
        m_pStageState[stage] = state;
    }
}

// Replaces the texture list alone and keeps the stage's state; a stage of 3 or more is ignored.
void LwkPrimitive::SetStageList(uint32_t stage, LwTextureList* list) {
    if (stage < 3) {
        m_pStageList[stage] = list;
    }
}

// A negative end means the whole capacity, and both ends are clamped. With a capacity of 10, (2,
// -1) gives 2 to 10, and (12, 20) gives the empty range 10 to 10. The answer is the end actually
// used.
uint32_t LwkPrimitive::SetDrawRange(uint32_t first, int32_t end) {
    uint32_t capacity = m_list.capacity;
    uint32_t last = end < 0 ? capacity : uint32_t(end);
    if (last > capacity) {
        last = capacity;
    }
    m_uDrawFirst = first < last ? first : last;
    m_uDrawEnd = last;
    return last;
}

int LwkPrimitive::ApplyStates() {
    LwkDirectXDevice* device = LwkGetDevice();
    if (!device || IsFailed()) {
        return 0;
    }
    _lwkPrimitiveStates states{m_iBlendMode, m_iZWrite, m_iZTest, m_iZFunc, m_iAlphaTest, m_separateAlpha};
    _lwkApplyPrimitiveStates(device, states);
    // Stages without a texture are passed on too, with null pointers, rather than skipped.
    for (uint32_t stage = 0; stage < 3; ++stage) {
        _lwkApplyPrimitiveStage(stage, m_pStageList[stage], m_pStageState[stage], true);
    }
    // A hook takes the place of the shader setup below, and its result becomes the answer of this
    // call.
    if (LwkDrawHook* hook = LwkEssenceDrawHook(m_pDrawHook)) {
        return hook->Before();
    }
    // Position-only vertices give 2, formats from LWK_VERTEX_PNT up give 5 and the others 4. The
    // comparison needs the formats with normals to be numbered from PNT upwards.
    uint32_t arrayFormat = m_uFormat == LWK_VERTEX_P ? 2 : (m_uFormat >= LWK_VERTEX_PNT ? 5 : 4);
    kxSetVertexArrayFormat(arrayFormat);
    kxApplyVertexArrayAlphaTest();
    kxBeginShaderPrimitive(arrayFormat, m_uFormat != LWK_VERTEX_P, m_uFormat >= LWK_VERTEX_PNT, 0, 0);
    return 1;
}

void LwkPrimitive::Draw(const float* world, int) {
    LwkDirectXDevice* device = LwkGetDevice();
    if (IsFailed() || !device) {
        return;
    }
    device->SetWorldMatrix(world);
    // SetDrawRange only stores the range in the primitive; it reaches the list here, just before
    // drawing.
    m_list.first = m_uDrawFirst;
    m_list.end = m_uDrawEnd;
    // A format below PNT is still lit when an emissive or specular option is set, because the
    // material takes effect only on this path.
    if (m_uFormat >= LWK_VERTEX_PNT || (m_uOptions & (LWK_PRIM_EMISSIVE | LWK_PRIM_SPECULAR))) {
        device->SetLighting(1);
        device->SetMaterial(&m_material);
    } else {
        device->SetLighting(0);
    }
    if (LwkDrawHook* hook = LwkEssenceDrawHook(m_pDrawHook)) {
        // Draws the list directly, then lets the hook finish what its Before began in ApplyStates.
        device->DrawListRange(&m_list, m_uKind, 0);
        hook->After();
        return;
    }
    _lwkDrawPrimitiveList(device, m_list, m_uFormat, m_uKind, world, m_bScreen, 0);
}

void LwkPrimitive::DrawScreen(const float* world, int reserved) {
    LwkDirectXDevice* device = LwkGetDevice();
    // Tested before the projection changes, so a failed primitive leaves the device's view and
    // projection alone.
    if (IsFailed() || !device) {
        return;
    }
    device->UseScreenProjection();
    device->PushIdentityView();
    // Draw passes this flag on to the list drawing, so it is set only around that call. The view
    // and projection are then put back in reverse order.
    m_bScreen = true;
    Draw(world, reserved);
    m_bScreen = false;
    device->PopView();
    device->UsePerspectiveProjection();
}

LwkVertexAccessorP* LwkPrimitive::GetAccessorP() {
    if (m_uFormat != LWK_VERTEX_P) {
        return nullptr;
    }
    // The accessor is a member bound anew on each call, so callers share one object, and it must
    // not be used after the primitive is gone.
    m_accessorP.Bind(&m_list);
    return &m_accessorP;
}

LwkVertexAccessorPT* LwkPrimitive::GetAccessorPT() {
    if (m_uFormat != LWK_VERTEX_PT) {
        return nullptr;
    }
    m_accessorPT.Bind(&m_list);
    return &m_accessorPT;
}

LwkVertexAccessorPCT* LwkPrimitive::GetAccessorPCT() {
    if (m_uFormat != LWK_VERTEX_PCT) {
        return nullptr;
    }
    m_accessorPCT.Bind(&m_list);
    return &m_accessorPCT;
}

LwkVertexAccessorPNT* LwkPrimitive::GetAccessorPNT() {
    // The no-normals option withholds the accessor even when the format matches, so callers must
    // be ready for null.
    if (m_uFormat != LWK_VERTEX_PNT || (m_uOptions & LWK_PRIM_NO_NORMALS)) {
        return nullptr;
    }
    m_accessorPNT.Bind(&m_list);
    return &m_accessorPNT;
}

LwkVertexAccessorPNCT* LwkPrimitive::GetAccessorPNCT() {
    if (m_uFormat != LWK_VERTEX_PNCT || (m_uOptions & LWK_PRIM_NO_NORMALS)) {
        return nullptr;
    }
    m_accessorPNCT.Bind(&m_list);
    return &m_accessorPNCT;
}
