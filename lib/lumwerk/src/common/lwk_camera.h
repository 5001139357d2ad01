// The framework's camera record: eye, target, up vector and roll, a perspective or orthographic
// projection, a viewport rectangle, and the view and projection matrices cached behind dirty
// flags. Matrices are 16 floats for row vectors with the translation in the last row; angles are
// 16-bit turn units (65,536 per turn).
//
// The render environment's camera stack holds cameras by value, so a camera is constructed in
// place as often as with new. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

// Projection kinds.
enum : int32_t {
    LWK_CAMERA_PERSPECTIVE = 0,
    LWK_CAMERA_ORTHOGRAPHIC = 1,
};

// Camera flag bits (LwkCamera::GetCameraFlags).
enum : uint32_t {
    LWK_CAMERA_APPLY_VIEWPORT = 0x1, // LwkCameraApply sets the viewport too
};

// Defaults written by LwkCamera::Reset.
constexpr int32_t LWK_CAMERA_DEFAULT_FOV = 10922; // 60 degrees
extern const float LWK_CAMERA_DEFAULT_ASPECT;     // one unit of the last place below 4/3
constexpr float LWK_CAMERA_DEFAULT_NEAR = 1.0f;
constexpr float LWK_CAMERA_DEFAULT_FAR = 10000.0f;

// The parameter block that LwkCamera::CopyFrom copies.
struct LwkCameraParams {
    float position[4];
    float target[4];
    float up[4];
    int32_t roll;
    int32_t projectionKind; // LWK_CAMERA_PERSPECTIVE or LWK_CAMERA_ORTHOGRAPHIC
    int32_t fov;            // vertical field of view
    float aspect;
    float orthoTop, orthoLeft, orthoRight, orthoBottom;
    float zNear, zFar;
    int32_t viewportTop, viewportLeft, viewportRight, viewportBottom;
};

class LwkCamera : public LwkBase {
public:
    // Tag "LWCM", then Reset; flags 0.
    LwkCamera();
    ~LwkCamera() override;
    LwkCamera(const LwkCamera&) = delete;
    LwkCamera& operator=(const LwkCamera&) = delete;

    // Writes the defaults (position (0, 0, 200, 1), target (0, 0, 0, 1), up (0, 1, 0), roll 0,
    // perspective of 60 degrees, near 1, far 10000, orthographic rectangle and viewport over the
    // current environment's screen, or empty without one) and builds both matrices. The camera
    // flags and the changed flag are not touched.
    void Reset();
    // Copies the parameter block, the camera flags and the changed flag, and marks both matrices
    // dirty. Null is ignored.
    void CopyFrom(const LwkCamera* camera);

    // View setters: each marks the view dirty and the camera changed. A null vector is ignored.
    void SetPosition(float x, float y, float z);
    void SetPosition(const float* xyz);
    void SetTarget(float x, float y, float z);
    void SetTarget(const float* xyz);
    void SetUp(float x, float y, float z);
    void SetUp(const float* xyz);
    void SetRoll(int32_t angle);
    // Answers the new roll.
    int32_t AddRoll(int32_t delta);
    // The rectangle's edges are truncated to integers; marks the camera changed.
    void SetViewport(float left, float top, float right, float bottom);
    void EnableViewport() { m_cameraFlags |= LWK_CAMERA_APPLY_VIEWPORT; }
    void DisableViewport() { m_cameraFlags &= ~uint32_t(LWK_CAMERA_APPLY_VIEWPORT); }

    // Projection setters: each marks the projection dirty and the camera changed.
    void SetProjectionKind(int32_t kind);
    void SetFov(int32_t angle);
    void SetAspect(float aspect);
    void SetNearFar(float zNear, float zFar);
    void SetOrthoRect(float top, float left, float right, float bottom);
    void MarkViewDirty() { m_viewDirty = 1; }
    void MarkProjectionDirty() { m_projectionDirty = 1; }

    // Getters of four floats: the stored vectors, the fourth component included.
    void GetPosition(float* out) const;
    void GetTarget(float* out) const;
    void GetUp(float* out) const;
    void GetRoll(int32_t* out) const;
    int32_t GetRoll() const { return m_params.roll; }
    // target - position with fourth component 0; normalised when `normalise` is nonzero.
    void GetDirection(float* out, int normalise) const;
    int32_t GetProjectionKind() const { return m_params.projectionKind; }
    int32_t GetFov() const { return m_params.fov; }
    float GetAspect() const { return m_params.aspect; }
    float GetNear() const { return m_params.zNear; }
    float GetFar() const { return m_params.zFar; }
    // Any output may be null.
    void GetOrthoRect(float* top, float* left, float* right, float* bottom) const;
    void GetViewport(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    const LwkCameraParams& GetParams() const { return m_params; }

    uint32_t GetCameraFlags() const { return m_cameraFlags; }
    void SetCameraFlags(uint32_t flags) { m_cameraFlags = flags; }
    bool IsViewportEnabled() const { return (m_cameraFlags & LWK_CAMERA_APPLY_VIEWPORT) != 0; }

    // Rebuild a dirty matrix first, then answer or copy it.
    const float* GetViewMatrix();
    void CopyViewMatrix(float* out);
    const float* GetProjectionMatrix();
    void CopyProjectionMatrix(float* out);
    // The view matrix computed into out; the cache is not touched.
    void BuildViewMatrix(float* out) const;
    // The up vector used for the view (3 floats): the stored one with roll 0, else the vertical
    // turned by the roll and the view direction, normalised.
    void GetRolledUp(float* out) const;

    int32_t IsViewDirty() const { return m_viewDirty; }
    int32_t IsProjectionDirty() const { return m_projectionDirty; }
    // The changed flag, cleared.
    int32_t TakeChanged();
    int32_t IsChanged() const { return m_changed; }
    void SetChanged(int32_t changed) { m_changed = changed; }

private:
    void RefreshView();
    // A projection whose divisor would be 0 leaves the previous matrix in place; the dirty flag is
    // cleared either way.
    void RefreshProjection();
    void ViewChanged() {
        m_viewDirty = 1;
        m_changed = 1;
    }
    void ProjectionChanged() {
        m_projectionDirty = 1;
        m_changed = 1;
    }

    float m_view[16];
    float m_projection[16];
    LwkCameraParams m_params;
    uint32_t m_cameraFlags;
    int32_t m_viewDirty;
    int32_t m_projectionDirty;
    int32_t m_changed;
};

// Right-handed look-at (3 floats each): rows hold x = normalise(up x z), y = z x x and
// z = normalise(eye - target) as columns, the last row the eye moved into view space.
void LwkLookAt(float* out, const float* eye, const float* target, const float* up);

// Applies a camera to the device layer (viewport when its flag asks for it, look-at, projection)
// and, for a perspective camera, to the model library's projection and near and far distances.
// Nothing without the device layer for the device part; null is ignored.
void LwkCameraApply(LwkCamera* camera);

// Normalising copy of 4 floats: the first three divided by their length unless the squared
// length is exactly 0 or 1; the fourth copied unchanged. out may be in.
void LwkNormalize4(float* out, const float* in);
// out = a x b component by component (3 floats); out may be a or b.
void LwkMultiply3(float* out, const float* a, const float* b);
