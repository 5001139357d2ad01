/*
 * Keeps a camera as one look-at block (eye, target, up vector and projection values) and derives
 * the view matrix, screen positions and visibility tests from it. Other ways to describe a camera,
 * such as a roll angle, a matrix or an animation, are converted into that block when they are set.
 * Changes to the vectors mark the view as dirty, and GetViewMatrix rebuilds it on the next read.
 * The record also holds copies of the three vectors with w set to 1, which the getters refresh and
 * hand out by pointer.
 */
#include "zerith/ze_camera.h"

#include "kx/kx_camera.h"
#include "kx/kx_math.h"
#include "oxmere/ox_rel32.h"
#include "ze_motion_data.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_camera_motion.h"
#include "zerith/ze_screen.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kTagCamera = OX_TAG('Z', 'C', 'A', 'M');

// Camera data as the model library reads it: the kind, a self-relative word to the block, and
// the block right behind it.
struct CameraData {
    kxCameraData head;
    kxCameraBlock block;
};
static_assert(sizeof(CameraData) == KX_CAMERA_BUFFER_SIZE, "head and block");

// The size must not exceed the block in CameraData. A shorter kind leaves zeros behind it, because
// the whole structure is cleared first.
void MakeCameraData(CameraData* data, uint32_t kind, const void* block, size_t size) {
    std::memset(data, 0, sizeof(*data));
    data->head.kind = kind;
    data->head.block.set(&data->block);
    std::memcpy(&data->block, block, size);
}

// The cast relies on both types having the same layout; the assertion checks only that their sizes
// agree.
kxCameraLookAtUp* LookAt(ZeCameraBlock* block) {
    static_assert(sizeof(ZeCameraBlock) == sizeof(kxCameraLookAtUp), "the camera keeps a kind-383 block");
    return reinterpret_cast<kxCameraLookAtUp*>(block);
}

// Converts a block of any model-library camera kind into the look-at block with an up vector.
void ToLookAt(ZeCameraBlock* out, uint32_t kind, const void* block) {
    // The source is copied into a local first, so the result may be written over the block it came
    // from.
    CameraData data;
    MakeCameraData(&data, kind, block, kxCameraBlockSize(kind));
    kxSetUpCamera(LookAt(out), &data.head);
}

// The model library wants a kind in front of the block, which the camera does not store, so a
// headed copy is made for the call.
void MakeView(ZeMatrix* out, const ZeCameraBlock* block) {
    CameraData data;
    MakeCameraData(&data, ZE_CAMERA_KIND_UP, block, sizeof(*block));
    kxMakeCameraView(out->m, &data.head);
}

void SetVector(ZeVector* out, const float* v) {
    out->x = v[0];
    out->y = v[1];
    out->z = v[2];
    out->w = 1.0f;
}

// Writes (x, y, z) into one of the block's vectors and the record's copy of it.
void StoreVector(float* stored, ZeVector* copy, float x, float y, float z) {
    stored[0] = x;
    stored[1] = y;
    stored[2] = z;
    SetVector(copy, stored);
}

ZeVector Vec(const float* v) {
    return ZeVector{v[0], v[1], v[2], 1.0f};
}

// v turned about axis by angle. A zero angle or axis leaves v as it is.
void TurnAbout(ZeVector* v, const ZeVector& axis, ZeAngle angle) {
    // The axis is zero when it comes from a cross product of parallel vectors, as in Turn when the
    // line of sight runs along the up vector.
    if (angle == 0 || ZeVecDot(&axis, &axis) == 0.0f) {
        return;
    }
    const ZeVector3 a = {axis.x, axis.y, axis.z};
    ZeQuaternion q;
    ZeQuatFromAxisAngle(&q, &a, angle);
    ZeQuatRotateVector(v, &q, v);
}

float HalfTan(ZeAngle fovy) {
    return std::tan(float(fovy) * ZE_ANGLE_TO_RAD * 0.5f);
}

// A null screen stands for the environment's current one. That may be null as well, so callers
// check the result.
const ZeScreen* ResolveScreen(const ZeScreen* screen) {
    return screen != nullptr ? screen : ZeEnvCurrentScreen();
}

} // namespace

// ---- construction --------------------------------------------------------------------------

void ZeCamera::Construct() {
    SetTag(kTagCamera);
    m_pRecord = new ZeCameraRecord;
    std::memset(m_pRecord, 0, sizeof(*m_pRecord));
    ZeCameraRecord& r = *m_pRecord;
    r.kind = ZE_CAMERA_KIND_UP;
    // The block pointer aims into the record itself, so deleting the record also ends the block.
    r.block = &r.params;
    ZeMatrixIdentity(&r.view);
    r.params.fovy = 8524;
    r.params.aspect = 1.3333334f;
    r.params.near_z = 1.0f;
    r.params.far_z = 60000.0f;
    // The eye stays at the origin from the clearing above. The target must differ from it before
    // SetRoll runs, because the roll is taken about the line between them.
    r.params.target[2] = 1.0f;
    r.params.up[1] = 1.0f;
    r.roll = 0;
    // The up vector of a level line of sight with roll 0, as a roll block gives it.
    SetRoll(0);
    RefreshCaches();
    MarkDirty();
}

// The record is made even when the container failed, so the methods still have something to work
// on; only the ready flag is withheld.
ZeCamera::ZeCamera() : ZeContainer() {
    Construct();
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

// The data goes to the container alone. The camera itself starts from the defaults in Construct.
ZeCamera::ZeCamera(const void* data, size_t size) : ZeContainer(data, size) {
    Construct();
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

ZeCamera::ZeCamera(const ZeVector3* eye, const ZeVector3* target, ZeAngle roll) : ZeContainer() {
    Construct();
    SetPosition(eye);
    SetTarget(target);
    // The roll comes after eye and target, since SetRoll derives the up vector from the line of
    // sight they define.
    SetRoll(roll);
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

ZeCamera::~ZeCamera() {
    // Also the record of a camera whose container failed: it was made all the same.
    delete m_pRecord;
    m_pRecord = nullptr;
}

// Nothing has to follow a moved data block: the record is allocated apart from it and its block
// pointer aims at the record.
void ZeCamera::CanRelocate(void*, void*) {}

void ZeCamera::OnRelocated(void*, void*) {}

// Copies from the block to the record's vectors. Without a block only the up vector gets a
// default, and the eye and target copies keep their last values.
void ZeCamera::RefreshCaches() {
    const ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        m_pRecord->up = ZeVector{0.0f, 1.0f, 0.0f, 1.0f};
        return;
    }
    SetVector(&m_pRecord->eye, b->eye);
    SetVector(&m_pRecord->target, b->target);
    SetVector(&m_pRecord->up, b->up);
}

// ---- reads ---------------------------------------------------------------------------------

const ZeMatrix* ZeCamera::GetViewMatrix() {
    if (m_pRecord == nullptr || m_pRecord->block == nullptr) {
        return nullptr;
    }
    // The matrix is rebuilt only after a change, so repeated reads in a frame cost nothing more.
    // The returned pointer refers to the record's own matrix, whose contents change with later
    // calls.
    if (m_pRecord->view_dirty != 0) {
        MakeView(&m_pRecord->view, m_pRecord->block);
        m_pRecord->view_dirty = 0;
    }
    return &m_pRecord->view;
}

// Without a view the result is null and the caller's matrix is left untouched.
const ZeMatrix* ZeCamera::CopyViewMatrix(ZeMatrix* out) {
    const ZeMatrix* view = GetViewMatrix();
    if (view != nullptr) {
        ZeMatrixCopy(out, view);
    }
    return view;
}

// The copy is refreshed from the block on each call. The pointer lasts as long as the camera, but
// a later change shows through it; CopyPosition gives a value that stays put.
const ZeVector* ZeCamera::GetPosition() {
    if (m_pRecord->block != nullptr) {
        SetVector(&m_pRecord->eye, m_pRecord->block->eye);
    }
    return &m_pRecord->eye;
}

const ZeVector* ZeCamera::CopyPosition(ZeVector* out) {
    const ZeVector* v = GetPosition();
    *out = *v;
    return v;
}

const ZeVector* ZeCamera::GetTarget() {
    if (m_pRecord->block != nullptr) {
        SetVector(&m_pRecord->target, m_pRecord->block->target);
    }
    return &m_pRecord->target;
}

const ZeVector* ZeCamera::CopyTarget(ZeVector* out) {
    const ZeVector* v = GetTarget();
    *out = *v;
    return v;
}

const ZeVector* ZeCamera::GetUpVector() {
    RefreshCaches();
    return &m_pRecord->up;
}

const ZeVector* ZeCamera::CopyUpVector(ZeVector* out) {
    const ZeVector* v = GetUpVector();
    *out = *v;
    return v;
}

// A camera without a block reports 0 here, as do the three getters below.
ZeAngle ZeCamera::GetFovy() const {
    return m_pRecord->block != nullptr ? m_pRecord->block->fovy : 0;
}

float ZeCamera::GetAspect() const {
    return m_pRecord->block != nullptr ? m_pRecord->block->aspect : 0.0f;
}

float ZeCamera::GetNear() const {
    return m_pRecord->block != nullptr ? m_pRecord->block->near_z : 0.0f;
}

float ZeCamera::GetFar() const {
    return m_pRecord->block != nullptr ? m_pRecord->block->far_z : 0.0f;
}

// ---- writes --------------------------------------------------------------------------------

void ZeCamera::SetPosition(float x, float y, float z) {
    // Moving the eye leaves the up vector alone. To fit it to the new line of sight, call SetRoll
    // afterwards, as SetPositionTargetRoll does.
    if (m_pRecord->block != nullptr) {
        StoreVector(m_pRecord->block->eye, &m_pRecord->eye, x, y, z);
        MarkDirty();
    }
}

void ZeCamera::SetPosition(const ZeVector3* eye) {
    SetPosition(eye->x, eye->y, eye->z);
}

void ZeCamera::SetTarget(float x, float y, float z) {
    if (m_pRecord->block != nullptr) {
        StoreVector(m_pRecord->block->target, &m_pRecord->target, x, y, z);
        MarkDirty();
    }
}

void ZeCamera::SetTarget(const ZeVector3* target) {
    SetTarget(target->x, target->y, target->z);
}

void ZeCamera::SetUpVector(float x, float y, float z) {
    if (m_pRecord->block != nullptr) {
        StoreVector(m_pRecord->block->up, &m_pRecord->up, x, y, z);
        MarkDirty();
    }
}

void ZeCamera::SetUpVector(const ZeVector3* up) {
    SetUpVector(up->x, up->y, up->z);
}

// The projection values do not enter the view matrix, so this and the next three setters do not
// mark it dirty. Project and IsSphereVisible read them straight from the block.
void ZeCamera::SetFovy(ZeAngle fovy) {
    if (m_pRecord->block != nullptr) {
        m_pRecord->block->fovy = fovy;
    }
}

void ZeCamera::SetAspect(float aspect) {
    if (m_pRecord->block != nullptr) {
        m_pRecord->block->aspect = aspect;
    }
}

void ZeCamera::SetNear(float near_z) {
    if (m_pRecord->block != nullptr) {
        m_pRecord->block->near_z = near_z;
    }
}

void ZeCamera::SetFar(float far_z) {
    if (m_pRecord->block != nullptr) {
        m_pRecord->block->far_z = far_z;
    }
}

void ZeCamera::SetFovx(ZeAngle fovx) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    // Half the width over half the height is the aspect, so tan(fovy / 2) = tan(fovx / 2) /
    // aspect. With 90 degrees across and an aspect of 4/3 that is 1 / 1.333 = 0.75, about 36.9
    // degrees, and so about 73.7 degrees in full. The aspect must be set first and must not be 0;
    // changing it later changes the horizontal angle.
    const ZeAngle half = ZeAtan(HalfTan(fovx) / b->aspect);
    b->fovy = half * 2;
}

// Sets an absolute roll. The block is passed through the roll kind and back, which replaces the up
// vector, including one given to SetUpVector.
void ZeCamera::SetRoll(ZeAngle roll) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    // A roll block: words 0-10 of the camera's block and the roll in word 11.
    uint32_t block[12];
    std::memcpy(block, b, 11 * sizeof(uint32_t));
    std::memcpy(&block[11], &roll, sizeof(roll));
    ToLookAt(b, ZE_CAMERA_KIND_ROLL, block);
    m_pRecord->roll = roll;
    RefreshCaches();
    MarkDirty();
}

// Turns on from the present state, unlike SetRoll. The stored roll is a running sum and is not
// worked out from the up vector, so SetUpVector does not change it.
void ZeCamera::Roll(ZeAngle delta) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    kxCameraRoll(LookAt(b), delta);
    m_pRecord->roll += delta;
    RefreshCaches();
    MarkDirty();
}

// Takes over the whole converted block, projection values included. A null block or an unknown
// kind leaves the camera's block as it was.
void ZeCamera::SetKxCamera(uint32_t kind, const void* block) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    if (block != nullptr) {
        switch (kind) {
        case ZE_CAMERA_KIND_ROLL:
            // Only the roll kind carries an angle, in word 11 where SetRoll also puts it. The
            // other kinds leave the stored roll at its old value.
            std::memcpy(&m_pRecord->roll, static_cast<const uint32_t*>(block) + 11, sizeof(ZeAngle));
            ToLookAt(b, kind, block);
            break;
        case ZE_CAMERA_KIND_UP:
        case ZE_CAMERA_KIND_UP_POINT:
        case ZE_CAMERA_KIND_ANGLES:
            ToLookAt(b, kind, block);
            break;
        default:
            break;
        }
    }
    RefreshCaches();
    MarkDirty();
}

// Works in the opposite direction to RefreshCaches: the record's vectors overwrite those in the
// block. Edited copies must be written back before a getter runs, since the getters refill them
// from the block.
void ZeCamera::RebuildKxCamera() {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    const ZeVector* caches[3] = {&m_pRecord->eye, &m_pRecord->target, &m_pRecord->up};
    float* stored[3] = {b->eye, b->target, b->up};
    for (int i = 0; i < 3; ++i) {
        stored[i][0] = caches[i]->x;
        stored[i][1] = caches[i]->y;
        stored[i][2] = caches[i]->z;
    }
    MarkDirty();
}

void ZeCamera::SetPositionTarget(const ZeVector3* eye, const ZeVector3* target) {
    SetPosition(eye);
    SetTarget(target);
}

void ZeCamera::SetPositionTargetRoll(const ZeVector3* eye, const ZeVector3* target, ZeAngle roll) {
    SetPosition(eye);
    SetTarget(target);
    SetRoll(roll);
}

void ZeCamera::SetPositionAngles(const ZeVector3* eye, const ZeVector3i* angles, float distance) {
    // The eye has to be stored first, because TargetFromAngles measures from the eye in the block.
    SetPosition(eye);
    TargetFromAngles(angles, distance);
}

void ZeCamera::SetPositionAnglesRoll(const ZeVector3* eye, const ZeVector3i* angles, float distance,
                                     ZeAngle roll) {
    SetPosition(eye);
    TargetFromAngles(angles, distance);
    SetRoll(roll);
}

void ZeCamera::TargetFromAngles(const ZeVector3i* angles, float distance) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    ZeMatrixRotateZYX(&m, &m, angles->x, angles->y, angles->z);
    // A vector of the given length along +z is turned by the angles and added to the eye. With
    // zero angles, distance 10 and the eye at (1, 2, 3), the target is (1, 2, 13).
    const ZeVector ahead = {0.0f, 0.0f, distance, 1.0f};
    ZeVector d;
    ZeMatrixTransformVector(&d, &m, &ahead);
    SetTarget(b->eye[0] + d.x, b->eye[1] + d.y, b->eye[2] + d.z);
}

// Elements 12 to 14, the translation, become the eye, and the point at the given distance along
// the matrix's z axis becomes the target. The up vector and the stored roll are not taken from the
// matrix.
void ZeCamera::SetFromMatrix(const ZeMatrix* m, float distance) {
    if (m_pRecord->block == nullptr) {
        return;
    }
    const ZeVector ahead = {0.0f, 0.0f, distance, 1.0f};
    ZeVector target;
    ZeMatrixTransformPoint(&target, m, &ahead);
    SetPosition(m->m[12], m->m[13], m->m[14]);
    SetTarget(target.x, target.y, target.z);
}

// Moving both points by the same offset keeps the viewing direction; moving only one of them
// changes it.
void ZeCamera::MoveWorldBy(float dx, float dy, float dz, int move_eye, int move_target) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    if (move_eye != 0) {
        SetPosition(b->eye[0] + dx, b->eye[1] + dy, b->eye[2] + dz);
    }
    if (move_target != 0) {
        SetTarget(b->target[0] + dx, b->target[1] + dy, b->target[2] + dz);
    }
}

void ZeCamera::MoveLocalBy(float side, float up, float forward, int move_eye, int move_target) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    const ZeVector eye = Vec(b->eye);
    const ZeVector target = Vec(b->target);
    const ZeVector u = Vec(b->up);
    ZeVector f;
    ZeVecSub(&f, &target, &eye);
    ZeVecNormalize(&f, nullptr);
    ZeVector s;
    // The side axis is up x forward: up (0, 1, 0) and forward (0, 0, 1) give (1, 0, 0), so a side
    // step of 2 adds 2 to x. It has unit length only while the up vector is a unit vector square
    // to the line of sight.
    ZeVecCross(&s, &u, &f);
    const ZeVector offset = s * side + u * up + f * forward;
    MoveWorldBy(offset.x, offset.y, offset.z, move_eye, move_target);
}

// Looking around keeps the eye and swings the target; orbiting keeps the target and swings the
// eye. The arm between them is rotated and added back to the fixed point, so the distance is kept.
void ZeCamera::Turn(bool orbit, ZeAngle pitch, ZeAngle yaw, ZeAngle roll) {
    ZeCameraBlock* b = m_pRecord->block;
    if (b == nullptr) {
        return;
    }
    const ZeVector eye = Vec(b->eye);
    const ZeVector target = Vec(b->target);
    const ZeVector u = Vec(b->up);
    const ZeVector& from = orbit ? target : eye;
    ZeVector d;
    if (orbit) {
        ZeVecSub(&d, &eye, &target);
    } else {
        ZeVecSub(&d, &target, &eye);
    }
    ZeVector s;
    ZeVecCross(&s, &u, &d);
    // If the arm is parallel to the up vector, this axis is zero and so is the yaw axis made from
    // it. Both turns are then skipped and only the roll is applied.
    TurnAbout(&d, s, pitch);
    ZeVector a;
    // Taken after the pitch, so that the yaw axis is square to the arm in its new direction.
    ZeVecCross(&a, &d, &s);
    TurnAbout(&d, a, yaw);
    if (orbit) {
        SetPosition(from.x + d.x, from.y + d.y, from.z + d.z);
    } else {
        SetTarget(from.x + d.x, from.y + d.y, from.z + d.z);
    }
    // Last, so that the roll works on the line of sight that the turns have produced.
    Roll(roll);
}

void ZeCamera::LookAround(ZeAngle pitch, ZeAngle yaw, ZeAngle roll) {
    Turn(false, pitch, yaw, roll);
}

void ZeCamera::Orbit(ZeAngle pitch, ZeAngle yaw, ZeAngle roll) {
    Turn(true, pitch, yaw, roll);
}

// ---- motion --------------------------------------------------------------------------------

int ZeCamera::SetFromMotion(ZeCameraMotion* motion, int keep_aspect) {
    // The result is 1 on this path too, so it does not tell whether a motion was applied.
    if (motion == nullptr || m_pRecord->block == nullptr) {
        return 1;
    }
    const ZeCameraPair* pair = motion->GetPair();
    if (pair == nullptr || pair->camera == nullptr) {
        return 1;
    }
    CameraData out;
    std::memset(&out, 0, sizeof(out));
    kxEvalCameraMotion(&out, static_cast<const kxCameraData*>(pair->camera),
                       static_cast<const kxMotion*>(pair->motion), motion->GetFrame());
    // SetKxCamera replaces the projection values as well, so the aspect is saved here for callers
    // that want to keep the one matching their screen.
    const float aspect = m_pRecord->block->aspect;
    SetKxCamera(out.head.kind, out.head.block.get());
    if (keep_aspect != 0) {
        m_pRecord->block->aspect = aspect;
    }
    return 1;
}

int ZeCamera::ApplyMotion(ZeCameraMotion* motion) {
    if (motion == nullptr || m_pRecord->block == nullptr) {
        return 1;
    }
    const ZeCameraPair* pair = motion->GetPair();
    if (pair == nullptr || pair->camera == nullptr) {
        return 1;
    }
    // Brings the matrix up to date and clears the dirty flag, so that the motion is multiplied
    // onto the current view. The eye, target and up vector do not change: the next rebuild drops
    // the motion again, while a second call before that adds to the first.
    GetViewMatrix();
    CameraData out;
    std::memset(&out, 0, sizeof(out));
    kxEvalCameraMotion(&out, static_cast<const kxCameraData*>(pair->camera),
                       static_cast<const kxMotion*>(pair->motion), motion->GetFrame());
    ZeMatrix motion_view;
    ZeMatrixIdentity(&motion_view);
    kxMakeCameraView(motion_view.m, &out.head);
    // view x Vm: the camera's view first, then the motion's.
    kxMultiplyMatrix(m_pRecord->view.m, motion_view.m, m_pRecord->view.m);
    return 1;
}

// ---- projection and visibility -------------------------------------------------------------

int ZeCamera::ProjectPoint(int, const ZeVector* world, float* x, float* y, const ZeScreen* screen) {
    bool written = false;
    return Project(world, x, y, screen, &written);
}

// Tells two things apart: the return value says whether the point lies in the viewport, and the
// flag says whether coordinates were produced. A point beside the viewport sets the flag and
// returns 0. The flag is only ever raised here, so the caller clears it first.
int ZeCamera::Project(const ZeVector* world, float* x, float* y, const ZeScreen* screen, bool* written) {
    const ZeMatrix* view = GetViewMatrix();
    if (view == nullptr) {
        return 0;
    }
    const ZeCameraBlock* b = m_pRecord->block;
    ZeVector v;
    ZeMatrixTransformPoint(&v, view, world);
    // The view looks along -z, so visible depths are negative. With near 1 and far 60000, z = -10
    // passes while z = -0.5 and z = 3 are refused.
    if (v.z > -b->near_z || v.z < -b->far_z) {
        return 0;
    }
    screen = ResolveScreen(screen);
    if (screen == nullptr) {
        return 0;
    }
    const float x0 = screen->m_fViewX0, y0 = screen->m_fViewY0;
    const float x1 = screen->m_fViewX1, y1 = screen->m_fViewY1;
    // Pixels per unit at distance 1: a viewport 480 high with a half tangent of 0.5 gives 480. A
    // point at y = 1, z = -10 then gets w = -48 and lands 48 pixels above the centre.
    const float k = (y1 - y0) / (2.0f * HalfTan(b->fovy));
    float u = v.x * k;
    float w = v.y * k;
    // Keeps a point at depth 0, which passes the test above when the near distance is 0, from
    // dividing by zero.
    if (std::fabs(v.z) > 1e-6f) {
        u = u / v.z;
        w = w / v.z;
    }
    // Dividing by the negative z has flipped the sign of u, so subtracting it puts positive x to
    // the right. The factor corrects for a viewport whose shape differs from the aspect: 640 by
    // 480 at 4/3 gives 1, 1280 by 480 gives 2.
    const float sx = screen->m_fCenterX - ((x1 - x0) / (y1 - y0) / b->aspect) * u;
    const float sy = screen->m_fCenterY + w;
    if (x != nullptr) {
        *x = sx;
    }
    if (y != nullptr) {
        *y = sy;
    }
    *written = true;
    return x0 <= sx && sx <= x1 && y0 <= sy && sy <= y1 ? 1 : 0;
}

int ZeCamera::WorldToScreen(int, const ZeVector* world, ZeVector3* out, const ZeScreen* screen) {
    float x = 0.0f;
    float y = 0.0f;
    bool written = false;
    const int inside = Project(world, &x, &y, screen, &written);
    // A point outside the viewport still gets its coordinates. One refused for its depth leaves
    // the output untouched.
    if (written) {
        out->Set(x, y, 0.0f);
    }
    return inside;
}

int ZeCamera::IsPointVisible(int mode, const ZeVector* world, const ZeScreen* screen) {
    return ProjectPoint(mode, world, nullptr, nullptr, screen);
}

int ZeCamera::IsSphereVisible(int, const ZeVector* centre, float radius, const ZeScreen* screen) {
    const ZeMatrix* view = GetViewMatrix();
    if (view == nullptr) {
        return 0;
    }
    const ZeCameraBlock* b = m_pRecord->block;
    ZeVector v;
    ZeMatrixTransformPoint(&v, view, centre);
    // Refused only when the whole sphere lies outside the depth range. A centre at z = -0.5 with
    // radius 2 reaches to -2.5 and stays in with a near distance of 1.
    if (v.z - radius > -b->near_z || v.z + radius < -b->far_z) {
        return 0;
    }
    screen = ResolveScreen(screen);
    if (screen == nullptr) {
        return 0;
    }
    const float x0 = screen->m_fViewX0, y0 = screen->m_fViewY0;
    const float x1 = screen->m_fViewX1, y1 = screen->m_fViewY1;
    const float cx = screen->m_fCenterX, cy = screen->m_fCenterY;
    const float k = (y1 - y0) / (2.0f * HalfTan(b->fovy));
    // Scales at the depth of the sphere's far side, where the view is widest: centre z = -10 and
    // radius 2 give a depth of 12. The near test above keeps the divisor at or above the near
    // distance.
    const float p = k / (radius - v.z);
    // Screen y grows downward, so the first test compares the sphere's lower edge with the top of
    // the viewport and the second its upper edge with the bottom.
    if (y0 > cy - (v.y - radius) * p || y1 < cy - (v.y + radius) * p) {
        return 0;
    }
    const float q = (x1 - x0) / (y1 - y0) / b->aspect * p;
    if (x0 > cx + (v.x + radius) * q || x1 < cx + (v.x - radius) * q) {
        return 0;
    }
    return 1;
}
