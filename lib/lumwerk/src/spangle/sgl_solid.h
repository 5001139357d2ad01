// The solid node type (type id 106, "Solid"): a sphere, box, random crystal, cylinder, flat ring
// or cone built once, at creation, into a static primitive in the spangle's space. Each update
// applies the world matrix, the material colour and, for the box, cylinder and ring, the texture
// window. The box and the crystal batch with like siblings. Main thread only.
#pragma once

#include "common/lwk_base.h"
#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscTexture;
class LwkSglPrimitive;
class LwkVertexAccessorPCT;
class LwkVertexAccessorPNCT;
class LwkVertexAccessorPNT;
class LwkVertexAccessorPT;

constexpr uint32_t SGL_SOLID_TYPE_ID = 106;

struct SglSolidData {
    int32_t lighting; // 6: vertices with normals
    int32_t shape;    // 0 sphere, 1 box, 2 crystal, 3 cylinder, 4 ring, 5 cone
    float size0;
    float size1;
    float size2;
    float uvRepeat;
    float radiusMin;
    int32_t alphaTop;
    int32_t alphaBottom;
    int32_t uvLayout;
    int32_t extraSides;
    uint32_t caps;   // bit 0: cylinder caps
    uint32_t smooth; // bit 1: cylinder side normals per edge
};
static_assert(sizeof(SglSolidData) == 52, "the solid block is 52 bytes");

// One writer for the four vertex formats: each operation drops what its format cannot hold.
class _sglSolidVertexAccessorBase : public LwkBase {
public:
    virtual float GetX(uint32_t i) = 0;
    virtual float GetY(uint32_t i) = 0;
    virtual float GetZ(uint32_t i) = 0;
    virtual void SetPositionXYZ(uint32_t i, float x, float y, float z) = 0;
    virtual void SetUV(uint32_t i, float u, float v) = 0;
    virtual void SetNormalXYZ(uint32_t i, float nx, float ny, float nz) = 0;
    virtual void SetColor(uint32_t i, uint32_t colour) = 0;
    virtual void SetAllColors(uint32_t colour) = 0;
    virtual void SetPositionNormal(uint32_t i, float x, float y, float z, float nx, float ny, float nz) = 0;
    virtual void SetPositionNormalColor(uint32_t i, float x, float y, float z, float nx, float ny, float nz,
                                        uint32_t colour) = 0;
    virtual void SetPositionNormalUV(uint32_t i, float x, float y, float z, float nx, float ny, float nz, float u,
                                     float v) = 0;
    virtual void CopyVertex(uint32_t to, uint32_t from) = 0;
};

template <class Accessor, bool kNormals, bool kVertexColours>
class _sglSolidVertexAccessorOf : public _sglSolidVertexAccessorBase {
public:
    explicit _sglSolidVertexAccessorOf(Accessor* accessor) : m_pAccessor(accessor) {}
    float GetX(uint32_t i) override { return m_pAccessor->GetX(i); }
    float GetY(uint32_t i) override { return m_pAccessor->GetY(i); }
    float GetZ(uint32_t i) override { return m_pAccessor->GetZ(i); }
    void SetPositionXYZ(uint32_t i, float x, float y, float z) override { m_pAccessor->SetPositionXYZ(i, x, y, z); }
    void SetUV(uint32_t i, float u, float v) override { m_pAccessor->SetUV(i, u, v); }
    void SetNormalXYZ(uint32_t i, float nx, float ny, float nz) override {
        if constexpr (kNormals) {
            m_pAccessor->SetNormalXYZ(i, nx, ny, nz);
        } else {
            (void)i, (void)nx, (void)ny, (void)nz;
        }
    }
    void SetColor(uint32_t i, uint32_t colour) override {
        if constexpr (kVertexColours) {
            m_pAccessor->SetColor(i, colour);
        } else {
            (void)i, (void)colour;
        }
    }
    void SetAllColors(uint32_t colour) override {
        if constexpr (!kVertexColours) {
            m_pAccessor->SetAllColors(colour);
        } else {
            (void)colour;
        }
    }
    void SetPositionNormal(uint32_t i, float x, float y, float z, float nx, float ny, float nz) override {
        SetPositionXYZ(i, x, y, z);
        SetNormalXYZ(i, nx, ny, nz);
    }
    void SetPositionNormalColor(uint32_t i, float x, float y, float z, float nx, float ny, float nz,
                                uint32_t colour) override {
        SetPositionNormal(i, x, y, z, nx, ny, nz);
        SetColor(i, colour);
    }
    void SetPositionNormalUV(uint32_t i, float x, float y, float z, float nx, float ny, float nz, float u,
                             float v) override {
        SetPositionNormal(i, x, y, z, nx, ny, nz);
        SetUV(i, u, v);
    }
    void CopyVertex(uint32_t to, uint32_t from) override { m_pAccessor->CopyVertex(to, from); }

private:
    Accessor* m_pAccessor; // borrowed from the static primitive
};

class _sglSolidVertexAccessorPT : public _sglSolidVertexAccessorOf<LwkVertexAccessorPT, false, false> {
    using _sglSolidVertexAccessorOf::_sglSolidVertexAccessorOf;
};
class _sglSolidVertexAccessorPCT : public _sglSolidVertexAccessorOf<LwkVertexAccessorPCT, false, true> {
    using _sglSolidVertexAccessorOf::_sglSolidVertexAccessorOf;
};
class _sglSolidVertexAccessorPNT : public _sglSolidVertexAccessorOf<LwkVertexAccessorPNT, true, false> {
    using _sglSolidVertexAccessorOf::_sglSolidVertexAccessorOf;
};
class _sglSolidVertexAccessorPNCT : public _sglSolidVertexAccessorOf<LwkVertexAccessorPNCT, true, true> {
    using _sglSolidVertexAccessorOf::_sglSolidVertexAccessorOf;
};

// A static primitive with the accessor of its format. Failed when the primitive or the accessor
// cannot be made or the format is outside 1-4.
class _sglSolidPrimitive : public LwkBase {
public:
    _sglSolidPrimitive(LwkSpangle* spangle, uint32_t format, uint32_t vertexCount, uint32_t kind);
    ~_sglSolidPrimitive() override;
    _sglSolidVertexAccessorBase* GetAccessor() const { return m_pAccessor; }
    LwkSglPrimitive* GetStaticPrimitive() const { return m_pPrimitive; }

private:
    _sglSolidVertexAccessorBase* m_pAccessor = nullptr;
    LwkSglPrimitive* m_pPrimitive = nullptr;
};

class SglSolid : public LwkSpangle {
public:
    // Failed without a material or texture essence, without a block inside the node table, for
    // a shape outside 0-5, for sizes its shape cannot build and without its primitive.
    SglSolid(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
             const LwkSpangleCreateParams* params);
    ~SglSolid() override;

    uint32_t GetTypeId() override { return SGL_SOLID_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Solid"; }
    int CanBatch() override { return m_batch; }
    int32_t GetBatchVertexCount() override { return m_vertexCount; }
    void AddToBatch(LwkDynamicPrimitive* primitive) override;

    int32_t GetVertexCount() const { return m_vertexCount; }
    // Null for a failed node.
    _sglSolidPrimitive* GetSolidPrimitive() const { return m_pSolid; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_SOLID_TYPE_ID); }

private:
    // Builders answer false after marking nothing; the constructor marks the node failed.
    bool MakePrimitive(bool perVertexColours, uint32_t vertexCount, uint32_t kind);
    bool BuildSphere();
    bool BuildBox();
    bool BuildCrystal();
    bool BuildCylinder();
    bool BuildRing();
    bool BuildCone();
    void WriteBoxUV();
    void WriteCylinderUV(bool window);
    void WriteRingUV(bool window);
    bool Refresh();

    EscMaterial* m_pMaterial = nullptr;
    EscTexture* m_pTexture = nullptr;
    const SglSolidData* m_pBlock = nullptr;
    int32_t m_vertexCount = 0;
    int32_t m_builderValue = 0;
    int32_t m_batch = 0;
    _sglSolidPrimitive* m_pSolid = nullptr;
    float* m_pWorld = nullptr;
    int32_t m_divisions = 0; // cylinder and ring
    uint32_t m_upper = 0, m_lower = 0; // cylinder rim colours
};
