// The light and fog node types. A light node (type id 400, "Light") claims one of the render
// environment's light records at construction (or sets the ambient colour), switches its light
// on in Draw and off after its subtree, and releases the record when it goes. A fog node (type
// id 450, "Fog") sets the environment's fog, and optionally its clear colour, for its subtree and
// restores the previous settings after it. In the kernel environment's debug display the light
// also draws a gizmo. Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscMaterial;
class EscMatrix;
struct LwkLightRecord;

constexpr uint32_t SGL_LIGHT_TYPE_ID = 400;
constexpr uint32_t SGL_FOG_TYPE_ID = 450;

// Node kinds of a light.
enum : int32_t {
    SGL_LIGHT_AMBIENT = 0,
    SGL_LIGHT_DIRECTIONAL = 1,
    SGL_LIGHT_POINT = 2,
    SGL_LIGHT_SPOT = 3,
};

struct SglLightData {
    int32_t number;      // light record, -1: the first free one
    int32_t environment; // answered by IsEnvironmentNode
    int32_t kind;        // SGL_LIGHT_*
    float intensity;     // parameter 0
    float rangeStart;    // parameter 1
    float rangeEnd;      // parameter 2
};
static_assert(sizeof(SglLightData) == 24, "the light block is 24 bytes");

struct SglFogData {
    int32_t mode;
    float start, end, density, fourth; // parameters 0 to 3
    int32_t replaceClearColor;         // the clear colour becomes the fog colour while drawn
    int32_t offWhenDestroyed;          // else the node's fog is set once more when it goes
    int32_t restoreClearColor;         // the clear colour at construction comes back when it goes
};
static_assert(sizeof(SglFogData) == 32, "the fog block is 32 bytes");

class SglLight : public LwkSpangle {
public:
    // Failed without a block inside the node table, for a kind outside 0-3, and for kinds 1-3
    // when the numbered record does not exist or (number -1) every record is in use.
    SglLight(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
             const LwkSpangleCreateParams* params);
    // Switches the claimed record off and gives it back.
    ~SglLight() override;

    uint32_t GetTypeId() override { return SGL_LIGHT_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    float GetCameraDistanceSq(LwkCamera*) override { return 1.0f; }
    float GetViewDepthSq(LwkCamera*) override { return 1.0f; }
    const char* GetDisplayName() override { return "Light"; }
    int IsEnvironmentNode() override;

    // Null for the ambient kind and for a failed node.
    LwkLightRecord* GetRecord() const { return m_pRecord; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_LIGHT_TYPE_ID); }

private:
    void TakeColours();
    void DrawGizmo(uint32_t diffuse, uint32_t specular);

    const SglLightData* m_pBlock = nullptr;
    LwVariant* m_pParams = nullptr;
    float* m_pWorld = nullptr;
    EscMaterial* m_pDiffuse = nullptr;
    EscMaterial* m_pSpecular = nullptr;
    EscMatrix* m_pSpotPosition = nullptr;
    EscMatrix* m_pSpotTarget = nullptr;
    LwkLightRecord* m_pRecord = nullptr;
};

class SglFog : public LwkSpangle {
public:
    // Failed without a block inside the node table or without a material essence (101, first).
    SglFog(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
           const LwkSpangleCreateParams* params);
    ~SglFog() override;

    uint32_t GetTypeId() override { return SGL_FOG_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "Fog"; }
    int IsEnvironmentNode() override { return 1; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_FOG_TYPE_ID); }

private:
    void ApplyFog();

    const SglFogData* m_pBlock = nullptr;
    LwVariant* m_pParams = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    uint32_t m_clearColor = 0;
    struct Saved {
        int32_t enable, mode;
        uint32_t colour;
        float start, end, density, fourth;
    } m_saved{};
};
