/*
 * Collects vertices into a block of the device's scratch memory and draws them with the material,
 * blend, depth and texture settings held by the primitive. Begin takes the block and resets the
 * count, the AddVertex methods and AppendPrimitive fill it front to back, and Draw sets the device
 * state and submits what was written. The start pointer, the cursor and the vertex count move
 * together, and a null start pointer makes the writers return 0. The vertex layout chosen in Begin
 * decides which writers are accepted.
 */
#include "common/lwk_essence.h"
#include "common/lwk_primitive.h"
#include "common/lwk_primitive_draw.h"

#include <cstring>

// ---- LwkMaterial --------------------------------------------------------------------------

LwkMaterial::LwkMaterial()
    : ambient{0.5f, 0.5f, 0.5f, 1.0f}, diffuse{1.0f, 1.0f, 1.0f, 1.0f}, specular{0.3f, 0.3f, 0.3f, 1.0f},
      emissive{0.0f, 0.0f, 0.0f, 1.0f}, power(0.0f) {}

LwkMaterial::~LwkMaterial() = default;

LwkMaterial::LwkMaterial(const LwkMaterial& other) : LwkBase() {
    *this = other;
}

LwkMaterial& LwkMaterial::operator=(const LwkMaterial& other) {
    if (this != &other) {
        // The tag, flags and id are copied along with the colours, so a copy carries the source's
        // identity and not one of its own.
        std::memcpy(m_tag, other.m_tag, sizeof(m_tag));
        m_flags = other.m_flags;
        m_id = other.m_id;
        std::memcpy(ambient, other.ambient, sizeof(ambient));
        std::memcpy(diffuse, other.diffuse, sizeof(diffuse));
        std::memcpy(specular, other.specular, sizeof(specular));
        std::memcpy(emissive, other.emissive, sizeof(emissive));
        power = other.power;
    }
    return *this;
}

// ---- LwkDynamicPrimitiveBase --------------------------------------------------------------

LwkDynamicPrimitiveBase::LwkDynamicPrimitiveBase()
    : m_uOptions(0), m_fPointSize(5.0f), m_pDrawHook(nullptr) {}

LwkDynamicPrimitiveBase::~LwkDynamicPrimitiveBase() {
    m_pDrawHook = nullptr;
}

void LwkDynamicPrimitiveBase::SetEmissive(float r, float g, float b, float a) {
    // The option bits go along with the material because Draw turns lighting on by the emissive
    // and specular bits. Begin replaces m_uOptions, so bits set before it don't reach Draw.
    _lwkSetPrimitiveEmissive(m_material, m_uOptions, r, g, b, a);
}

void LwkDynamicPrimitiveBase::SetSpecular(float r, float g, float b, float a, float power) {
    _lwkSetPrimitiveSpecular(m_material, m_uOptions, r, g, b, a, power);
}

void LwkDynamicPrimitiveBase::SetDrawHook(LwkEssence* hook) {
    // Only the pointer is kept, so the hook object must stay alive until it is replaced or the
    // last Draw is done.
    m_pDrawHook = hook;
}

void LwkDynamicPrimitiveBase::Reserved24(int, int) {}

void LwkDynamicPrimitiveBase::SetPointSize(float size) {
    // Reaches the device in Begin, and only for point lists, so a change after Begin waits for the
    // next one.
    m_fPointSize = size;
}

// ---- LwkDynamicPrimitive ------------------------------------------------------------------

namespace {

// Copies the bits, not the value, so floats and colours can share one array of words: 1.0f becomes
// 0x3F800000. memcpy avoids the undefined behaviour of a pointer cast.
inline uint32_t FloatWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

inline float WordFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}

// Position (x, y, z) carried by a row-vector matrix with its translation in the last row.
inline void Transform(const float* m, float x, float y, float z, float* out) {
    out[0] = x * m[0] + y * m[4] + z * m[8] + m[12];
    out[1] = x * m[1] + y * m[5] + z * m[9] + m[13];
    out[2] = x * m[2] + y * m[6] + z * m[10] + m[14];
}

// Directions take no translation, so the last row is left out. The result isn't brought back to
// unit length: a matrix that scales by 2 gives a normal of length 2.
inline void TransformNormal(const float* m, float x, float y, float z, float* out) {
    out[0] = x * m[0] + y * m[4] + z * m[8];
    out[1] = x * m[1] + y * m[5] + z * m[9];
    out[2] = x * m[2] + y * m[6] + z * m[10];
}

} // namespace

LwkDynamicPrimitive::LwkDynamicPrimitive()
    : m_separateAlpha{0, 0, 0, 0}, m_uFormat(0), m_uKind(0), m_uReserved(0), m_uReservedByte(0),
      m_pWorldMatrix(nullptr), m_uReservedCount(0), m_uColor(0xFFFFFFFFu), m_uVertexCount(0),
      m_pStart(nullptr), m_pCursor(nullptr), m_iBlendMode(3), m_iSpare(15), m_iZWrite(1), m_iZTest(1),
      m_iZFunc(3),
      m_iAlphaTest(1), m_pStageState{nullptr, nullptr, nullptr}, m_pStageList{nullptr, nullptr, nullptr},
      m_list() {}

LwkDynamicPrimitive::~LwkDynamicPrimitive() = default;

void LwkDynamicPrimitive::SetStageTexture(uint32_t stage, LwTextureList* list, LwkTextureState* state) {
    // Stages past the three held here are ignored without a report.
    if (stage < 3) {
        m_pStageList[stage] = list;
        m_pStageState[stage] = state;
    }
}

void LwkDynamicPrimitive::SetStageList(uint32_t stage, LwTextureList* list) {
    if (stage < 3) {
        // The stage's texture state is kept, unlike in SetStageTexture, which replaces both.
        m_pStageList[stage] = list;
    }
}

int LwkDynamicPrimitive::Begin(uint32_t format, uint32_t count, uint32_t reservedCount, uint32_t options,
                               uint8_t kind, const float* worldMatrix, uint8_t reservedByte) {
    if (IsFailed()) {
        return 0;
    }
    // The pointer is kept, not the matrix. Draw reads it later, so the matrix must stay alive and
    // hold its final values by then.
    m_pWorldMatrix = worldMatrix;
    m_uOptions = options;
    m_uFormat = format;
    m_uKind = kind;
    m_uReservedCount = reservedCount;
    m_uReservedByte = reservedByte;
    // Cleared before the steps that can fail, so a Begin that finds no device or no scratch room
    // leaves no vertices of the previous batch to be drawn.
    m_uVertexCount = 0;
    m_pStart = m_pCursor = nullptr;
    m_list = LwkVertexList();
    LwkDirectXDevice* device = LwkGetDevice();
    if (!device) {
        return 0;
    }
    if (kind == LWK_PRIM_POINT_LIST) {
        device->SetPointSize(m_fPointSize);
    }
    if (!device->CreateScratchList(&m_list, format, 0, count, 0)) {
        m_list = LwkVertexList();
        return 0;
    }
    m_pStart = m_pCursor = static_cast<uint32_t*>(m_list.data);
    return 1;
}

uint32_t* LwkDynamicPrimitive::NextVertex() {
    // Gives null before a successful Begin and once the block is full. The cursor moves only in
    // LWK_END_VERTEX, so a refused vertex takes up no slot.
    if (!m_pStart || m_uVertexCount >= m_list.capacity) {
        return nullptr;
    }
    return m_pCursor;
}

// A writer that needs `words` words of the vertex writes nothing into a narrower layout.
#define LWK_BEGIN_VERTEX(words)                                                                              \
    uint32_t* v = NextVertex();                                                                              \
    if (!v || m_list.strideWords < (words)) {                                                                \
        return 0;                                                                                            \
    }

// Advances by the layout's stride, not by the words written, so in a wider layout the remaining
// words keep whatever the scratch block held. Returns the vertex size in bytes, which lets callers
// tell an added vertex from a refused one, 0.
#define LWK_END_VERTEX()                                                                                     \
    ++m_uVertexCount;                                                                                        \
    m_pCursor += m_list.strideWords;                                                                         \
    return m_list.strideBytes

uint32_t LwkDynamicPrimitive::AddVertex(float x, float y, float z) {
    LWK_BEGIN_VERTEX(4);
    v[0] = FloatWord(x);
    v[1] = FloatWord(y);
    v[2] = FloatWord(z);
    v[3] = m_uColor;
    LWK_END_VERTEX();
}

uint32_t LwkDynamicPrimitive::AddVertexUV(float x, float y, float z, float u, float tv) {
    LWK_BEGIN_VERTEX(6);
    v[0] = FloatWord(x);
    v[1] = FloatWord(y);
    v[2] = FloatWord(z);
    v[3] = m_uColor;
    v[4] = FloatWord(u);
    v[5] = FloatWord(tv);
    LWK_END_VERTEX();
}

uint32_t LwkDynamicPrimitive::AddVertexColorUVXform(float x, float y, float z, uint32_t colour, float u,
                                                    float tv, const float* matrix) {
    if (matrix) {
        float p[3];
        Transform(matrix, x, y, z, p);
        return AddVertexColorUV(p[0], p[1], p[2], colour, u, tv);
    }
    return AddVertexColorUV(x, y, z, colour, u, tv);
}

uint32_t LwkDynamicPrimitive::AddVertexColorUV(float x, float y, float z, uint32_t colour, float u,
                                               float tv) {
    LWK_BEGIN_VERTEX(6);
    v[0] = FloatWord(x);
    v[1] = FloatWord(y);
    v[2] = FloatWord(z);
    v[3] = colour;
    v[4] = FloatWord(u);
    v[5] = FloatWord(tv);
    LWK_END_VERTEX();
}

uint32_t LwkDynamicPrimitive::AddVertexNormalUV(float x, float y, float z, float nx, float ny, float nz,
                                                float u, float tv) {
    return AddVertexNormalColorUV(x, y, z, nx, ny, nz, m_uColor, u, tv);
}

uint32_t LwkDynamicPrimitive::AddVertexNormalColorUV(float x, float y, float z, float nx, float ny, float nz,
                                                     uint32_t colour, float u, float tv) {
    // Position fills words 0 to 2, the normal 3 to 5, colour 6 and the texture coordinates 7 and
    // 8. AppendPrimitive relies on the normal's place when it transforms.
    LWK_BEGIN_VERTEX(9);
    v[0] = FloatWord(x);
    v[1] = FloatWord(y);
    v[2] = FloatWord(z);
    v[3] = FloatWord(nx);
    v[4] = FloatWord(ny);
    v[5] = FloatWord(nz);
    v[6] = colour;
    v[7] = FloatWord(u);
    v[8] = FloatWord(tv);
    LWK_END_VERTEX();
}

#undef LWK_BEGIN_VERTEX
#undef LWK_END_VERTEX

uint32_t LwkDynamicPrimitive::AddVertex2D(float x, float y, float z) {
    return AddVertex(x, y, z);
}

uint32_t LwkDynamicPrimitive::AddVertex2DUV(float x, float y, float z, float u, float v) {
    // Half a pixel is taken off so that texels line up with pixels where pixel centres lie on
    // whole coordinates, as in Direct3D 9: x 100 goes in as 99.5. AddVertex2D has no texture
    // coordinates and isn't shifted.
    return AddVertexUV(x - 0.5f, y - 0.5f, z, u, v);
}

uint32_t LwkDynamicPrimitive::AddVertex2DColorUV(float x, float y, float z, uint32_t colour, float u,
                                                 float v) {
    return AddVertexColorUV(x - 0.5f, y - 0.5f, z, colour, u, v);
}

uint32_t LwkDynamicPrimitive::AppendPrimitive(const LwkPrimitive* source, const float* matrix) {
    // The formats must match because vertices are copied word for word, with no conversion between
    // layouts.
    if (!m_pStart || !source || source->IsFailed() || source->GetFormat() != m_uFormat) {
        return 0;
    }
    const LwkVertexList* from = source->GetVertexList();
    if (!from->data || from->strideWords != m_list.strideWords) {
        return 0;
    }
    // With a matrix the source's whole capacity is taken, and without one only its current draw
    // range.
    uint32_t first = matrix ? 0 : source->GetDrawFirst();
    uint32_t end = matrix ? from->capacity : source->GetDrawEnd();
    if (end > from->capacity || first >= end) {
        return 0;
    }
    uint32_t n = end - first;
    // All or nothing: with room for 100 and 90 written, a source of 12 is refused whole. The sum
    // is made in 64 bits so it can't wrap.
    if (uint64_t(m_uVertexCount) + n > m_list.capacity) {
        return 0;
    }
    const uint32_t* src = static_cast<const uint32_t*>(from->data) + size_t(first) * from->strideWords;
    uint32_t* dst = m_pStart + size_t(m_uVertexCount) * m_list.strideWords;
    uint32_t stride = m_list.strideWords;
    if (!matrix) {
        std::memcpy(dst, src, size_t(n) * m_list.strideBytes);
    } else {
        bool normals = m_uFormat == LWK_VERTEX_PNT || m_uFormat == LWK_VERTEX_PNCT;
        for (uint32_t i = 0; i < n; ++i, src += stride, dst += stride) {
            // The whole vertex is copied first so that colour and texture coordinates come across.
            // Only position and normal are then overwritten.
            std::memcpy(dst, src, m_list.strideBytes);
            float p[3];
            Transform(matrix, WordFloat(src[0]), WordFloat(src[1]), WordFloat(src[2]), p);
            dst[0] = FloatWord(p[0]);
            dst[1] = FloatWord(p[1]);
            dst[2] = FloatWord(p[2]);
            if (normals) {
                TransformNormal(matrix, WordFloat(src[3]), WordFloat(src[4]), WordFloat(src[5]), p);
                dst[3] = FloatWord(p[0]);
                dst[4] = FloatWord(p[1]);
                dst[5] = FloatWord(p[2]);
            }
        }
    }
    m_uVertexCount += n;
    // Moves the cursor past the copied vertices, so AddVertex calls can follow. The result is a
    // number of vertices, not bytes as in the AddVertex methods.
    m_pCursor = m_pStart + size_t(m_uVertexCount) * stride;
    return n;
}

void LwkDynamicPrimitive::Draw() {
    LwkDirectXDevice* device = LwkGetDevice();
    if (!device) {
        return;
    }
    m_list.first = 0;
    // Limits the draw to what was written: Begin with 100 and 6 vertices added draws 6.
    m_list.end = m_uVertexCount;

    _lwkPrimitiveStates states{m_iBlendMode, m_iZWrite, m_iZTest, m_iZFunc, m_iAlphaTest, m_separateAlpha};
    _lwkApplyPrimitiveStates(device, states);
    for (uint32_t stage = 0; stage < 3; ++stage) {
        _lwkApplyPrimitiveStage(stage, m_pStageList[stage], m_pStageState[stage], false);
    }
    // Lighting is chosen by the numeric order of the formats, so a new format's value decides
    // whether it is lit. The option bits light the lower formats as well.
    if (m_uFormat >= LWK_VERTEX_PNT || (m_uOptions & (LWK_PRIM_EMISSIVE | LWK_PRIM_SPECULAR))) {
        device->SetLighting(1);
        device->SetMaterial(&m_material);
    } else {
        device->SetLighting(0);
    }
    // Kept in a local so that the projection and view changed here are put back at the end under
    // the same condition, even if a hook changes the options meanwhile.
    bool screen = (m_uOptions & LWK_PRIM_SCREEN) != 0;
    if (screen) {
        device->UseScreenProjection();
        device->PushIdentityView();
    }
    device->SetWorldMatrix(m_pWorldMatrix);
    // A hook brackets a plain DrawList and is called even when no vertices were added. The
    // device's Draw turns away the empty list itself.
    if (LwkDrawHook* hook = LwkEssenceDrawHook(m_pDrawHook)) {
        hook->Before();
        device->DrawList(&m_list, m_uKind, m_uReservedByte);
        hook->After();
    } else if (m_uVertexCount > 0 && m_pStart) {
        _lwkDrawPrimitiveList(device, m_list, m_uFormat, m_uKind, m_pWorldMatrix, screen, m_uReservedByte);
    }
    // Undoes the screen set-up after either path. Without PopView the identity view would stay on
    // for later draws.
    if (screen) {
        device->UsePerspectiveProjection();
        device->PopView();
    }
}
