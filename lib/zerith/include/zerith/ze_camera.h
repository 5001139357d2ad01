// A look-at camera (eye, target, up or roll, vertical field of view, aspect ratio, near and far
// distances) with a cached view matrix, and the projection and visibility questions game code
// asks of it.
//
// Contract
// - View space is right-handed: the camera looks down its negative Z axis, so a visible point has
//   a view-space z between -far and -near. Screen y grows downward.
// - Every change of the eye, target, up vector, roll or the parameter block marks the view dirty;
//   the next GetViewMatrix rebuilds it. The field of view, aspect ratio and near and far
//   distances do not: the projection is built from them at draw time.
// - Operations on a record without a parameter block do nothing; reads answer null or the
//   defaults their entries name.
// - Pointers the reads answer point into the camera and stay valid while it lives.
// - Main thread only.
#pragma once

#include "zerith/ze_container.h"
#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class ZeScreen;
class ZeCameraMotion;

// Camera kinds of the model library: look-at with roll, look-at with up vector, look-at with up
// point, position and angles. The camera keeps the up-vector kind.
enum : uint32_t {
    ZE_CAMERA_KIND_ROLL = 255,
    ZE_CAMERA_KIND_UP = 383,
    ZE_CAMERA_KIND_UP_POINT = 639,
    ZE_CAMERA_KIND_ANGLES = 3135,
};

// The model library's look-at camera block with an up vector (14 words).
struct ZeCameraBlock {
    uint32_t word0; // the model library's, copied unchanged
    ZeAngle fovy;   // vertical field of view
    float aspect;
    float near_z;
    float far_z;
    float eye[3];
    float target[3];
    float up[3];
};
static_assert(sizeof(ZeCameraBlock) == 56, "a look-at camera block is 14 words");

struct ZeCameraRecord {
    uint32_t kind;        // always ZE_CAMERA_KIND_UP
    ZeCameraBlock* block; // `params`, or null in a record never constructed
    ZeVector eye;         // caches, w = 1.0
    ZeVector target;
    ZeVector up;
    ZeMatrix view;
    ZeCameraBlock params;
    ZeAngle roll; // accumulated roll about the line of sight
    uint32_t view_dirty;
};

class ZeCamera : public ZeContainer {
public:
    // Defaults: eye (0, 0, 0), target (0, 0, 1), up (0, 1, 0), roll 0, field of view 8524, aspect
    // 4 / 3, near 1, far 60000, view dirty. Each constructor marks the camera ready unless the
    // container failed.
    ZeCamera();
    ZeCamera(const void* data, size_t size);
    ZeCamera(const ZeVector3* eye, const ZeVector3* target, ZeAngle roll);
    ~ZeCamera() override;

    void CanRelocate(void* old_data, void* new_data) override;
    void OnRelocated(void* old_data, void* new_data) override;

    // ---- reads ----
    // Rebuilt first when dirty; null without a block.
    const ZeMatrix* GetViewMatrix();
    // Copies the view matrix into out and answers what GetViewMatrix answers (no copy when null).
    const ZeMatrix* CopyViewMatrix(ZeMatrix* out);
    const ZeVector* GetPosition();
    const ZeVector* CopyPosition(ZeVector* out);
    const ZeVector* GetTarget();
    const ZeVector* CopyTarget(ZeVector* out);
    // (0, 1, 0, 1) without a block.
    const ZeVector* GetUpVector();
    const ZeVector* CopyUpVector(ZeVector* out);
    ZeAngle GetFovy() const;
    float GetAspect() const;
    float GetNear() const;
    float GetFar() const;
    ZeAngle GetRoll() const { return m_pRecord != nullptr ? m_pRecord->roll : 0; }
    void CopyRoll(ZeAngle* out) const { *out = GetRoll(); }
    ZeCameraBlock* GetKxCamera() const { return m_pRecord != nullptr ? m_pRecord->block : nullptr; }
    uint32_t GetKxCameraKind() const { return m_pRecord != nullptr ? m_pRecord->kind : 0; }
    ZeCameraRecord* GetImpl() const { return m_pRecord; }
    ZeCameraRecord* GetRecord() const { return m_pRecord; }

    // ---- writes ----
    void SetPosition(float x, float y, float z);
    void SetPosition(const ZeVector3* eye);
    void SetTarget(float x, float y, float z);
    void SetTarget(const ZeVector3* target);
    void SetUpVector(float x, float y, float z);
    void SetUpVector(const ZeVector3* up);
    void SetFovy(ZeAngle fovy);
    void SetAspect(float aspect);
    void SetNear(float near_z);
    void SetFar(float far_z);
    // Vertical field of view = 2 atan (tan (angle / 2) / aspect), the arc tangent truncated to a
    // ZeAngle before doubling.
    void SetFovx(ZeAngle fovx);
    // Recomputes the up vector for `roll` about the line of sight (from a level up) and stores it.
    void SetRoll(ZeAngle roll);
    // Turns the up vector about the line of sight by delta; the roll adds delta.
    void Roll(ZeAngle delta);
    // Takes a model-library camera block of kind 255, 383, 639 or 3135 (kind 255 also gives the
    // roll); any other kind copies nothing. Refreshes the caches and marks the view dirty.
    void SetKxCamera(uint32_t kind, const void* block);
    // Rewrites the block's eye, target and up vector from the record's cached copies (x, y, z)
    // and marks the view dirty; the field of view, aspect and distances stay. Nothing without a
    // block.
    void RebuildKxCamera();

    void SetPositionTarget(const ZeVector3* eye, const ZeVector3* target);
    void SetPositionTargetRoll(const ZeVector3* eye, const ZeVector3* target, ZeAngle roll);
    void SetPositionAngles(const ZeVector3* eye, const ZeVector3i* angles, float distance);
    void SetPositionAnglesRoll(const ZeVector3* eye, const ZeVector3i* angles, float distance, ZeAngle roll);
    // Target = eye + (0, 0, distance) turned by ZeMatrixRotateZYX of the angles.
    void TargetFromAngles(const ZeVector3i* angles, float distance);
    // Eye = the matrix's translation; target = (0, 0, distance) transformed as a point by m.
    void SetFromMatrix(const ZeMatrix* m, float distance);

    void MoveWorldBy(float dx, float dy, float dz, int move_eye, int move_target);
    void MoveWorld(float dx, float dy, float dz) { MoveWorldBy(dx, dy, dz, 1, 1); }
    void MoveWorld(const ZeVector3* d) { MoveWorldBy(d->x, d->y, d->z, 1, 1); }
    void MoveWorldEye(float dx, float dy, float dz) { MoveWorldBy(dx, dy, dz, 1, 0); }
    void MoveWorldEye(const ZeVector3* d) { MoveWorldBy(d->x, d->y, d->z, 1, 0); }
    void MoveWorldTarget(float dx, float dy, float dz) { MoveWorldBy(dx, dy, dz, 0, 1); }
    void MoveWorldTarget(const ZeVector3* d) { MoveWorldBy(d->x, d->y, d->z, 0, 1); }
    void MoveWorldX(float d) { MoveWorldBy(d, 0.0f, 0.0f, 1, 1); }
    void MoveWorldY(float d) { MoveWorldBy(0.0f, d, 0.0f, 1, 1); }
    void MoveWorldZ(float d) { MoveWorldBy(0.0f, 0.0f, d, 1, 1); }
    // Adds side S + up U + forward F (F = normalised (target - eye), U the up vector, S = U x F,
    // all from before the move).
    void MoveLocalBy(float side, float up, float forward, int move_eye, int move_target);
    void MoveLocal(float side, float up, float forward) { MoveLocalBy(side, up, forward, 1, 1); }
    void MoveLocal(const ZeVector3* d) { MoveLocalBy(d->x, d->y, d->z, 1, 1); }
    void MoveLocalEye(float side, float up, float forward) { MoveLocalBy(side, up, forward, 1, 0); }
    void MoveLocalEye(const ZeVector3* d) { MoveLocalBy(d->x, d->y, d->z, 1, 0); }
    void MoveLocalTarget(float side, float up, float forward) { MoveLocalBy(side, up, forward, 0, 1); }
    void MoveLocalTarget(const ZeVector3* d) { MoveLocalBy(d->x, d->y, d->z, 0, 1); }
    void MoveSide(float d) { MoveLocalBy(d, 0.0f, 0.0f, 1, 1); }
    void MoveUp(float d) { MoveLocalBy(0.0f, d, 0.0f, 1, 1); }
    void MoveForward(float d) { MoveLocalBy(0.0f, 0.0f, d, 1, 1); }

    // Turns the line of sight about the eye: pitch about S = up x (target - eye), then yaw about
    // (target - eye) x S, then Roll (roll).
    void LookAround(ZeAngle pitch, ZeAngle yaw, ZeAngle roll);
    void LookPitch(ZeAngle pitch) { LookAround(pitch, 0, 0); }
    void LookYaw(ZeAngle yaw) { LookAround(0, yaw, 0); }
    // The same for the eye about the target.
    void Orbit(ZeAngle pitch, ZeAngle yaw, ZeAngle roll);
    void OrbitPitch(ZeAngle pitch) { Orbit(pitch, 0, 0); }
    void OrbitYaw(ZeAngle yaw) { Orbit(0, yaw, 0); }

    // Takes the camera block of the motion at its current frame; with keep_aspect the aspect
    // ratio stays. Answers 1 (a null motion changes nothing).
    int SetFromMotion(ZeCameraMotion* motion, int keep_aspect);
    // view = view x (the motion's view at its current frame); the view stays clean, so the
    // product lasts until the next change. Answers 1 (a null motion changes nothing).
    int ApplyMotion(ZeCameraMotion* motion);

    // ---- projection and visibility ----
    // `mode` is not used; a null screen means the current environment's, and without a screen
    // the answer is 0.
    // 1 when the point lands inside the view rectangle. x and y are written whenever the point
    // lies between the near and far planes and a screen exists.
    int ProjectPoint(int mode, const ZeVector* world, float* x, float* y, const ZeScreen* screen);
    // As ProjectPoint, the result as (x, y, 0).
    int WorldToScreen(int mode, const ZeVector* world, ZeVector3* out, const ZeScreen* screen);
    int IsPointVisible(int mode, const ZeVector* world, const ZeScreen* screen);
    // 0 when the sphere lies wholly outside the depth range or the view rectangle, else 1.
    int IsSphereVisible(int mode, const ZeVector* centre, float radius, const ZeScreen* screen);

    ZeCameraRecord* m_pRecord;

private:
    void Construct();
    void RefreshCaches();
    void MarkDirty() { m_pRecord->view_dirty = 1; }
    void Turn(bool orbit, ZeAngle pitch, ZeAngle yaw, ZeAngle roll);
    int Project(const ZeVector* world, float* x, float* y, const ZeScreen* screen, bool* written);
};
