// The camera node type (type id 300, "Camera"): sets the render environment's camera for the
// subtree below it, from eye and target sources in the tree, a camera motion or its own
// placement, with field of view, near and far, aspect, roll and an optional viewport that
// behaviours may animate as parameters 0 to 4. In the kernel environment's debug display it
// draws a camera gizmo instead; while the environment's camera lock is set it leaves the
// environment's camera alone. Main thread only.
#pragma once

#include "common/lwk_camera.h"
#include "kernel/lwk_spangle.h"

#include <cstdint>

class EscCamera;
class EscMaterial;
class EscMatrix;
class EscMotion;

constexpr uint32_t SGL_CAMERA_TYPE_ID = 300;

// Float words below 0 leave their parameter alone.
struct SglCameraData {
    float roll; // degrees -> parameter 4
    int32_t pushCamera; // nonzero: the environment's camera is pushed around the subtree
    int32_t unused2;
    float fov;    // degrees -> parameter 0
    float zNear;  // parameter 1
    float zFar;   // parameter 2
    float aspect; // parameter 3
    int32_t unused7[4];
    int32_t viewportMode; // nonzero: draws into the viewport rectangle below
    float viewportX, viewportY, viewportWidth, viewportHeight;
    int32_t aspectFromViewport; // with viewport mode: aspect = width / height
    int32_t eyeNode;            // node id, -1 none
    int32_t eyeTranslationOnly;
    int32_t eyeIndex; // coordinate index, -1 none
    int32_t targetNode;
    int32_t targetTranslationOnly;
    int32_t targetIndex;
};
static_assert(sizeof(SglCameraData) == 92, "the camera block is 92 bytes");

class SglCamera : public LwkSpangle {
public:
    // Failed without a block inside the node table or without the two matrix essences (100,
    // the second and the third) that receive the eye and target matrices.
    SglCamera(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
              const LwkSpangleCreateParams* params);
    // Gives the environment back the camera it had when this node was made.
    ~SglCamera() override;

    uint32_t GetTypeId() override { return SGL_CAMERA_TYPE_ID; }
    void Update(LwkSpangle* parent) override;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    void OnChildrenDrawn(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    float GetCameraDistanceSq(LwkCamera*) override { return 1.0f; }
    float GetViewDepthSq(LwkCamera*) override { return 1.0f; }
    const char* GetDisplayName() override { return "Camera"; }
    int IsEnvironmentNode() override { return 1; }

    LwkCamera* GetNodeCamera() { return &m_camera; }
    const float* GetGizmoMatrix() const { return m_gizmo; }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
    static int32_t TypeId() { return int32_t(SGL_CAMERA_TYPE_ID); }

private:
    void TakeSource(float* out, int32_t nodeId, int32_t translationOnly, int32_t index);
    void PlaceCamera(const float* eye, const float* target);
    void ApplyParameters();

    const SglCameraData* m_pBlock = nullptr;
    LwVariant* m_pParams = nullptr;
    float* m_pWorld = nullptr;
    LwkCamera m_camera;
    LwkCamera m_saved; // the environment's camera at construction
    EscMatrix* m_pEye = nullptr;
    EscMatrix* m_pTarget = nullptr;
    EscCamera* m_pCameraEssence = nullptr;
    EscMotion* m_pMotion = nullptr;
    EscMaterial* m_pMaterial = nullptr;
    float m_gizmo[16];
};

// Degrees to 16-bit angle units as the camera and light nodes read them: values above 360 are
// first brought into (0, 360]; the product is truncated. False for values no angle can hold.
bool SglDegreesToCameraAngle(float degrees, int32_t* out);
// A colour word (a r g b bytes) as four floats r, g, b, a of 0 to 1.
void SglColorToFloats(uint32_t colour, float* rgba);
