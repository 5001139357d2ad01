/*
 * Keeps a camera as a set of parameters and turns them into a view and a projection matrix. The
 * setters store values and report the change; the matrix getters rebuild a matrix when its dirty
 * flag is set and otherwise answer the cached one. Roll is not part of the look-at itself: it is
 * worked into the up vector first, for the cached matrix and for the device alike. Applying a
 * camera hands its parameters to the device, and for a perspective camera also to the model
 * library, without using the cached matrices.
 */
#include "common/lwk_camera.h"

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kx/kx_cull.h"
#include "kx/kx_state.h"

#include <cstring>

// 4/3 rounded down by one unit of the last place.
const float LWK_CAMERA_DEFAULT_ASPECT = 0x1.555554p+0f;

namespace {

void Copy3(float* out, const float* in) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Computes into locals first, so out may be the same array as a or b.
void Cross3(float* out, const float* a, const float* b) {
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Normalize3(float* v) {
    const float sq = Dot3(v, v);
    // A zero vector stays zero instead of being divided by zero, and a vector of length 1 skips
    // the square root.
    if (sq != 0.0f && sq != 1.0f) {
        const float length = LwkSqrtF(sq);
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

} // namespace

// Normalises x, y and z and carries the fourth element over unchanged. The input is copied first,
// so out may be in.
void LwkNormalize4(float* out, const float* in) {
    float v[3] = {in[0], in[1], in[2]};
    Normalize3(v);
    out[3] = in[3];
    Copy3(out, v);
}

void LwkMultiply3(float* out, const float* a, const float* b) {
    out[0] = a[0] * b[0];
    out[1] = a[1] * b[1];
    out[2] = a[2] * b[2];
}

// The z axis points from the target back to the eye, so the camera looks along -z. The axes fill
// the columns and the translation the fourth row, for row vectors. If eye and target coincide, or
// up is parallel to the view, the x and y axes become zero and the matrix is degenerate. out must
// not overlap eye, which is read again after the first rows are written.
void LwkLookAt(float* out, const float* eye, const float* target, const float* up) {
    float z[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    Normalize3(z);
    float x[3];
    Cross3(x, up, z);
    Normalize3(x);
    float y[3];
    // Needs no normalising: z and x are perpendicular and of length 1.
    Cross3(y, z, x);
    for (int row = 0; row < 3; ++row) {
        out[row * 4 + 0] = x[row];
        out[row * 4 + 1] = y[row];
        out[row * 4 + 2] = z[row];
        out[row * 4 + 3] = 0.0f;
    }
    // Moves the eye to the origin. An eye at (0, 0, 200) looking at the origin with up along y
    // gives the identity axes and out[14] = -200.
    out[12] = -Dot3(eye, x);
    out[13] = -Dot3(eye, y);
    out[14] = -Dot3(eye, z);
    out[15] = 1.0f;
}

// ---- LwkCamera ------------------------------------------------------------------------------

LwkCamera::LwkCamera() : m_params(), m_cameraFlags(0), m_viewDirty(1), m_projectionDirty(1), m_changed(0) {
    SetTag(LWK_TAG('L', 'W', 'C', 'M'));
    // RefreshProjection leaves the old matrix in place when it cannot build one, so there has to
    // be a valid one from the start.
    LwkMatrixIdentity(m_view);
    LwkMatrixIdentity(m_projection);
    Reset();
}

LwkCamera::~LwkCamera() = default;

// Puts back the parameters but not m_cameraFlags or m_changed. Without an environment the screen
// size counts as 0, which leaves the orthographic rectangle and the viewport empty until they are
// set.
void LwkCamera::Reset() {
    const LwkEnv* env = LwkGetEnv();
    const float width = env ? float(env->GetScreenWidth()) : 0.0f;
    const float height = env ? float(env->GetScreenHeight()) : 0.0f;
    LwkCameraParams& p = m_params;
    p.position[0] = 0.0f;
    p.position[1] = 0.0f;
    p.position[2] = 200.0f;
    p.position[3] = 1.0f;
    p.target[0] = 0.0f;
    p.target[1] = 0.0f;
    p.target[2] = 0.0f;
    p.target[3] = 1.0f;
    p.up[0] = 0.0f;
    p.up[1] = 1.0f;
    p.up[2] = 0.0f;
    p.roll = 0;
    p.projectionKind = LWK_CAMERA_PERSPECTIVE;
    p.fov = LWK_CAMERA_DEFAULT_FOV;
    p.aspect = LWK_CAMERA_DEFAULT_ASPECT;
    p.orthoTop = 0.0f;
    p.orthoLeft = 0.0f;
    p.orthoRight = width;
    p.orthoBottom = height;
    p.zNear = LWK_CAMERA_DEFAULT_NEAR;
    p.zFar = LWK_CAMERA_DEFAULT_FAR;
    p.viewportTop = 0;
    p.viewportLeft = 0;
    p.viewportRight = int32_t(width);
    p.viewportBottom = int32_t(height);
    m_viewDirty = 1;
    m_projectionDirty = 1;
    RefreshView();
    RefreshProjection();
}

// Takes over the parameters, the flags and the pending change mark, but not the matrices; these
// are marked dirty and rebuilt from the copied parameters when next asked for.
void LwkCamera::CopyFrom(const LwkCamera* camera) {
    if (!camera || camera == this) {
        return;
    }
    m_params = camera->m_params;
    m_cameraFlags = camera->m_cameraFlags;
    m_changed = camera->m_changed;
    m_viewDirty = 1;
    m_projectionDirty = 1;
}

// Leaves the fourth element alone, which Reset set to 1.
void LwkCamera::SetPosition(float x, float y, float z) {
    m_params.position[0] = x;
    m_params.position[1] = y;
    m_params.position[2] = z;
    ViewChanged();
}

void LwkCamera::SetPosition(const float* xyz) {
    if (xyz) {
        SetPosition(xyz[0], xyz[1], xyz[2]);
    }
}

void LwkCamera::SetTarget(float x, float y, float z) {
    m_params.target[0] = x;
    m_params.target[1] = y;
    m_params.target[2] = z;
    ViewChanged();
}

void LwkCamera::SetTarget(const float* xyz) {
    if (xyz) {
        SetTarget(xyz[0], xyz[1], xyz[2]);
    }
}

void LwkCamera::SetUp(float x, float y, float z) {
    m_params.up[0] = x;
    m_params.up[1] = y;
    m_params.up[2] = z;
    ViewChanged();
}

void LwkCamera::SetUp(const float* xyz) {
    if (xyz) {
        SetUp(xyz[0], xyz[1], xyz[2]);
    }
}

void LwkCamera::SetRoll(int32_t angle) {
    m_params.roll = angle;
    ViewChanged();
}

int32_t LwkCamera::AddRoll(int32_t delta) {
    // Added as unsigned because signed overflow is undefined in C++; the angle wraps instead, so
    // 0x7FFFFFFF plus 1 becomes the lowest negative value.
    SetRoll(int32_t(uint32_t(m_params.roll) + uint32_t(delta)));
    return m_params.roll;
}

// The viewport is kept in whole pixels and does not enter either matrix; LwkCameraApply passes it
// to the device.
void LwkCamera::SetViewport(float left, float top, float right, float bottom) {
    m_params.viewportLeft = LwkFloatToInt(left);
    m_params.viewportTop = LwkFloatToInt(top);
    m_params.viewportRight = LwkFloatToInt(right);
    m_params.viewportBottom = LwkFloatToInt(bottom);
    ViewChanged();
}

// The kind is not checked. With a value that is neither perspective nor orthographic,
// RefreshProjection keeps the last matrix and LwkCameraApply sets no projection.
void LwkCamera::SetProjectionKind(int32_t kind) {
    m_params.projectionKind = kind;
    ProjectionChanged();
}

void LwkCamera::SetFov(int32_t angle) {
    m_params.fov = angle;
    ProjectionChanged();
}

void LwkCamera::SetAspect(float aspect) {
    m_params.aspect = aspect;
    ProjectionChanged();
}

void LwkCamera::SetNearFar(float zNear, float zFar) {
    m_params.zNear = zNear;
    m_params.zFar = zFar;
    ProjectionChanged();
}

// The order is top, left, right, bottom, while SetViewport takes left before top.
void LwkCamera::SetOrthoRect(float top, float left, float right, float bottom) {
    m_params.orthoTop = top;
    m_params.orthoLeft = left;
    m_params.orthoRight = right;
    m_params.orthoBottom = bottom;
    ProjectionChanged();
}

// Copies the fourth element as well, so out needs room for four floats; the same holds for
// GetTarget.
void LwkCamera::GetPosition(float* out) const {
    std::memcpy(out, m_params.position, sizeof m_params.position);
}

void LwkCamera::GetTarget(float* out) const {
    std::memcpy(out, m_params.target, sizeof m_params.target);
}

void LwkCamera::GetUp(float* out) const {
    std::memcpy(out, m_params.up, sizeof m_params.up);
}

void LwkCamera::GetRoll(int32_t* out) const {
    *out = m_params.roll;
}

// Points from the position to the target, opposite to the z axis of the view matrix. The fourth
// element is 0, as for a direction. If both points coincide the result is zero, normalised or not.
void LwkCamera::GetDirection(float* out, int normalise) const {
    out[0] = m_params.target[0] - m_params.position[0];
    out[1] = m_params.target[1] - m_params.position[1];
    out[2] = m_params.target[2] - m_params.position[2];
    out[3] = 0.0f;
    if (normalise) {
        Normalize3(out);
    }
}

void LwkCamera::GetOrthoRect(float* top, float* left, float* right, float* bottom) const {
    if (top) {
        *top = m_params.orthoTop;
    }
    if (left) {
        *left = m_params.orthoLeft;
    }
    if (right) {
        *right = m_params.orthoRight;
    }
    if (bottom) {
        *bottom = m_params.orthoBottom;
    }
}

void LwkCamera::GetViewport(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    if (left) {
        *left = m_params.viewportLeft;
    }
    if (top) {
        *top = m_params.viewportTop;
    }
    if (right) {
        *right = m_params.viewportRight;
    }
    if (bottom) {
        *bottom = m_params.viewportBottom;
    }
}

// The pointer leads to the camera's own matrix, which a later refresh overwrites; CopyViewMatrix
// gives a copy that stays as it is.
const float* LwkCamera::GetViewMatrix() {
    if (m_viewDirty) {
        RefreshView();
    }
    return m_view;
}

void LwkCamera::CopyViewMatrix(float* out) {
    std::memcpy(out, GetViewMatrix(), sizeof m_view);
}

const float* LwkCamera::GetProjectionMatrix() {
    if (m_projectionDirty) {
        RefreshProjection();
    }
    return m_projection;
}

void LwkCamera::CopyProjectionMatrix(float* out) {
    std::memcpy(out, GetProjectionMatrix(), sizeof m_projection);
}

// Builds from the current parameters without touching the cached matrix or its dirty flag, and so
// can be const.
void LwkCamera::BuildViewMatrix(float* out) const {
    float up[3];
    GetRolledUp(up);
    LwkLookAt(out, m_params.position, m_params.target, up);
}

// Without roll the up vector is answered as given. With roll, the y part of up is turned about z,
// then tilted about x and turned about y. The last two steps carry the +z axis onto the view
// direction, so the roll has to come first, while the view still lies along z.
void LwkCamera::GetRolledUp(float* out) const {
    if (m_params.roll == 0) {
        Copy3(out, m_params.up);
        return;
    }
    const float* p = m_params.position;
    const float* t = m_params.target;
    const float d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
    // The heading in the xz plane. For a camera at (0, 0, 200) looking at the origin it is half a
    // turn: a quarter turn of roll takes (0, 1, 0) to (-1, 0, 0), and the heading then makes it
    // (1, 0, 0).
    const int32_t yaw = LwkFloatToInt(LwkAtan2F(d[0], d[2]) * LWK_ANGLE_PER_RAD);
    // The vertical is tilted toward the view direction, so that the result stays perpendicular
    // to it: the elevation of the direction, with the opposite sign, turns it about x.
    const int32_t pitch =
        -LwkFloatToInt(LwkAtan2F(d[1], LwkSqrtF(d[0] * d[0] + d[2] * d[2])) * LWK_ANGLE_PER_RAD);
    float v[3] = {0.0f, m_params.up[1], 0.0f};
    float s, c;
    if (m_params.roll != 0) {
        LwkSinCos16(&s, &c, m_params.roll);
        const float x = v[0] * c - v[1] * s;
        const float y = v[0] * s + v[1] * c;
        v[0] = x;
        v[1] = y;
    }
    if (pitch != 0) {
        LwkSinCos16(&s, &c, pitch);
        const float y = v[1] * c - v[2] * s;
        const float z = v[1] * s + v[2] * c;
        v[1] = y;
        v[2] = z;
    }
    if (yaw != 0) {
        LwkSinCos16(&s, &c, yaw);
        const float x = v[0] * c + v[2] * s;
        const float z = -v[0] * s + v[2] * c;
        v[0] = x;
        v[2] = z;
    }
    Normalize3(v);
    Copy3(out, v);
}

// Reads and clears in one go, so a change is reported to one caller.
int32_t LwkCamera::TakeChanged() {
    const int32_t changed = m_changed;
    m_changed = 0;
    return changed;
}

void LwkCamera::RefreshView() {
    BuildViewMatrix(m_view);
    m_viewDirty = 0;
}

void LwkCamera::RefreshProjection() {
    // Cleared before the early returns: parameters that would divide by zero keep the previous
    // matrix and are not tried again until the projection is marked dirty once more.
    m_projectionDirty = 0;
    const LwkCameraParams& p = m_params;
    const float depth = p.zFar - p.zNear;
    float m[16] = {};
    if (p.projectionKind == LWK_CAMERA_PERSPECTIVE) {
        // Half the field of view, since the tangent spans from the view axis to one edge.
        const float tangent = LwkTan16(p.fov >> 1);
        if (tangent == 0.0f || p.aspect == 0.0f || depth == 0.0f) {
            return;
        }
        const float t = 1.0f / tangent;
        m[0] = t / p.aspect;
        m[5] = t;
        // Maps the near plane to depth -1 and the far plane to 0 after the division by w, which is
        // -z. With near 1 and far 101, m[10] is -0.01 and m[14] is -1.01: z = -1 gives -1, and z =
        // -101 gives 0.
        m[10] = -p.zNear / depth;
        m[11] = -1.0f;
        m[14] = -(p.zNear * p.zFar) / depth;
    } else if (p.projectionKind == LWK_CAMERA_ORTHOGRAPHIC) {
        const float width = p.orthoRight - p.orthoLeft;
        // Top minus bottom, so a rectangle with y growing downwards gets a negative scale. With
        // top 0 and bottom 480, y = 0 lands on 1 and y = 480 on -1. Depth runs from -1 to 0 as in
        // the perspective case.
        const float height = p.orthoTop - p.orthoBottom;
        if (width == 0.0f || height == 0.0f || depth == 0.0f) {
            return;
        }
        m[0] = 2.0f / width;
        m[5] = 2.0f / height;
        m[10] = -1.0f / depth;
        m[12] = -(p.orthoLeft + p.orthoRight) / width;
        m[13] = -(p.orthoTop + p.orthoBottom) / height;
        m[14] = -p.zFar / depth;
        m[15] = 1.0f;
    } else {
        return;
    }
    std::memcpy(m_projection, m, sizeof m);
}

// ---- applying -------------------------------------------------------------------------------

void LwkCameraApply(LwkCamera* camera) {
    if (!camera) {
        return;
    }
    const LwkCameraParams& p = camera->GetParams();
    LwkDirectXDevice* device = LwkGetDevice();
    // Without a device the function goes on, because the model library still needs the perspective
    // projection.
    if (device && camera->IsViewportEnabled()) {
        device->SetViewport(p.viewportLeft, p.viewportTop, p.viewportRight, p.viewportBottom);
    }
    float up[3];
    // The roll goes in through the up vector, as in BuildViewMatrix, so the device gets the same
    // view as the cached matrix.
    camera->GetRolledUp(up);
    if (device) {
        device->SetLookAt(p.position, p.target, up, 0);
    }
    if (p.projectionKind == LWK_CAMERA_ORTHOGRAPHIC) {
        if (device) {
            // Passes just the size of the rectangle, with the height as bottom minus top, so that
            // it is positive when y grows downwards.
            device->SetOrtho(p.orthoRight - p.orthoLeft, p.orthoBottom - p.orthoTop, p.zNear, p.zFar);
        }
    } else if (p.projectionKind == LWK_CAMERA_PERSPECTIVE) {
        if (device) {
            device->SetPerspective(float(p.fov), p.aspect, p.zNear, p.zFar);
        }
        float m[16];
        kxMakePerspectiveMatrix(m, p.fov, p.aspect, p.zNear, p.zFar);
        // The builder answers the zero matrix for arguments it cannot divide by; the model
        // library keeps its previous projection and distances then.
        if (m[11] != 0.0f) {
            kxSetProjectionMatrix(m, 0);
            // Set together with the matrix, so that the library's distances match its projection.
            kxSetNearFar(p.zNear, p.zFar);
        }
    }
}
