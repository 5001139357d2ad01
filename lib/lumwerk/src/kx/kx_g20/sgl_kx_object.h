// The 3D-object spangle type (2000, "KX Object"): shows a model-library model inside an effect,
// one animated instance built from the node's essences (model, textures, material, motion,
// morph motion, material motion), and optionally many placed copies of the same model drawn in
// one batch. The game registers it at start-up with SglKXObjectCreate and SglKXObjectTypeId; it
// is not among the kernel's standard types. With the node's debug-display bit set and a keyboard,
// the arrow keys tune the projected texture's depth bias and scale, shown on screen.
//
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"
#include "kx/kx_g20/kx_multi_object.h"

#include <cstdint>

class EscMaterial;
class EscMaterialMotion;
class EscModel;
class EscMorphMotion;
class EscMotion;
class EscPlacement;
class EscTexture;
class LwObjectG20Base;
class LwTextureList;
struct kxMotion;

constexpr uint32_t SGL_KX_OBJECT_TYPE_ID = 2000;

// The node's parameter block (ten words).
struct SglKXObjectData {
    int32_t instanceCount;      // used without a placement essence
    uint32_t instances;         // self-relative offset of the file records (KX_MULTI_RECORD_SIZE each)
    uint32_t unused2;
    int32_t viewMode;           // 1 or more: instances drawn without the camera's view matrix
    int32_t instanceMode;       // 0 none, 1 beside the model, 2 instead of it
    uint32_t unused5;
    int32_t overlay;            // non-zero: draw flags 18, else 2
    int32_t projectedTexture;   // non-zero: the projection words below apply
    float projectionScale;
    float projectionBias;
};
static_assert(sizeof(SglKXObjectData) == 40, "the model node's block is 40 bytes");

class SglKXObject : public LwkSpangle {
public:
    // Failed without a block inside the node table (with its instance records), without any of
    // the essences 200, 300, 101, 400, 401 and 402, without a model, when a texture of the model
    // finds no texture entry of its name, or when the object wrapper fails.
    SglKXObject(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params);
    ~SglKXObject() override;

    uint32_t GetTypeId() override { return SGL_KX_OBJECT_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    // The identity and 0 for a failed node; else the object's node matrix (under `in` when given).
    int GetCoordinateByKey(const float* in, float* out, const char* key) override;
    int GetCoordinateByIndex(const float* in, float* out, int32_t index) override;
    const char* GetDisplayName() override { return "KX Object"; }

    // Null for a failed node.
    LwObjectG20Base* GetObjectWrapper() const { return m_pObject; }
    kxMultiObject* GetMultiObject() { return &m_multi; }
    // The node's own texture list (individual textures), or null.
    LwTextureList* GetPrivateTextures() const { return m_pTextures; }

private:
    bool BuildPrivateTextures(LwTextureList* essenceList);
    void TuneDepth();

    LwObjectG20Base* m_pObject = nullptr;
    EscModel* m_pModel = nullptr;
    EscTexture* m_pTexture = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    EscMotion* m_pMotion = nullptr;
    EscMorphMotion* m_pMorph = nullptr;
    EscMaterialMotion* m_pMaterialMotion = nullptr;
    EscPlacement* m_pPlacement = nullptr;
    kxMultiObject m_multi;
    kxMultiObjectData* m_pInstances = nullptr;
    LwTextureList* m_pTextures = nullptr;
    const SglKXObjectData* m_pBlock = nullptr;
    kxMotion** m_ppMotions = nullptr;
    uint32_t m_zero = 0;
    float* m_pWorld = nullptr;
};

// A node on the object heap; null when the heap refuses.
LwkSpangle* SglKXObjectCreate(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
// 2000.
int32_t SglKXObjectTypeId();
