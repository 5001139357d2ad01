/*
 * Lets the mouse move, turn or scale a placement in the scene through drawn handles. Update reads
 * the mode keys and the mouse and turns the button state into a press, hold or release, handled by
 * Pick, Drag and Release. Drag changes the values and has Rebuild make the matrices from them;
 * Release reports the result over the environment's link. The anchors share one flag that gives
 * the mouse to a single anchor: Update stops at it and Draw clears it, so a frame should update
 * every anchor before it draws the first.
 */
#include "kernel/lwk_anchor.h"

#include "common/lw_variant.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "common/lwk_pontivo.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_spangle.h"

#include <cmath>
#include <cstring>

namespace {

// 1 once an anchor has a handle picked or has just released one. Other anchors then leave the
// mouse alone, and so does the same anchor until Draw or ResetMouseHandled sets it back to 0.
int g_mouseHandled = 0;

constexpr float kAngleToDegrees = 360.0f / 65536.0f;
constexpr float kDegreesToAngle = 65536.0f / 360.0f;
constexpr uint32_t kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
constexpr uint32_t kYellow = 0xFFFFFF00u;

// Row-vector product of a point with a full 4x4 matrix.
void Transform4(const float* m, const float* in4, float* out4) {
    for (int c = 0; c < 4; ++c) {
        out4[c] = in4[0] * m[c] + in4[1] * m[4 + c] + in4[2] * m[8 + c] + in4[3] * m[12 + c];
    }
}

// The product is built in a local array first, so out may be the same matrix as a or b. With row
// vectors a acts first, then b.
void Multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
        }
    }
    std::memcpy(out, r, sizeof r);
}

// General 4x4 inverse; false for a singular matrix.
bool Invert(const float* m, float* out) {
    // The adjugate, each element from the 3x3 minors of the input. It is kept apart from out, so
    // out stays untouched when the matrix is singular.
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (std::fabs(det) < 1e-12) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        out[i] = float(inv[i] / det);
    }
    return true;
}

// The screen through the environment: view x projection and the screen size.
struct Screen {
    float viewProjection[16];
    float width = 0.0f;
    float height = 0.0f;
    bool valid = false;

    // The view is read once here, so a Screen fits one moment only; Pick and Drag each make a new
    // one. A zero screen size leaves it invalid, since Ray divides by the width and height.
    Screen() {
        LwkEnv* env = LwkGetEnv();
        if (env == nullptr || env->GetScreenWidth() == 0 || env->GetScreenHeight() == 0) {
            return;
        }
        Multiply(env->GetViewMatrix(), env->GetProjectionMatrix(), viewProjection);
        width = float(env->GetScreenWidth());
        height = float(env->GetScreenHeight());
        valid = true;
    }
    // Pixel position of a world point; false behind the eye.
    bool Project(const float* p3, float* out2) const {
        const float in[4] = {p3[0], p3[1], p3[2], 1.0f};
        float clip[4];
        Transform4(viewProjection, in, clip);
        // A w of 0 or less means the point is level with or behind the eye, where the division
        // would fail or mirror the point.
        if (!valid || clip[3] <= 1e-6f) {
            return false;
        }
        // Maps -1..1 to pixels, with y turned over because rows count downwards. At 1280 x 720 a
        // point at (0.5, 0.5) lands on pixel (960, 180).
        out2[0] = (clip[0] / clip[3] + 1.0f) * 0.5f * width;
        out2[1] = (1.0f - clip[1] / clip[3]) * 0.5f * height;
        return true;
    }
    // The world points of the pixel on the near and far planes.
    bool Ray(float px, float py, float* near3, float* far3) const {
        float inverse[16];
        if (!valid || !Invert(viewProjection, inverse)) {
            return false;
        }
        const float nx = px / width * 2.0f - 1.0f;
        const float ny = 1.0f - py / height * 2.0f;
        // Depth 0 is the near plane and depth 1 the far plane.
        const float a[4] = {nx, ny, 0.0f, 1.0f};
        const float b[4] = {nx, ny, 1.0f, 1.0f};
        float wa[4];
        float wb[4];
        Transform4(inverse, a, wa);
        Transform4(inverse, b, wb);
        if (std::fabs(wa[3]) < 1e-12f || std::fabs(wb[3]) < 1e-12f) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            near3[k] = wa[k] / wa[3];
            far3[k] = wb[k] / wb[3];
        }
        return true;
    }
    // How far along the unit world direction `axis` from `origin` the pointer moved between two
    // pixels, by the axis' projected screen direction; 0 when the axis faces the viewer.
    float AlongAxis(const float* origin, const float* axis, const float* from2, const float* to2) const {
        // One world unit of the axis is projected, and the pointer's motion is measured along that
        // pixel vector. If the unit covers (20, 0) pixels and the pointer moved (50, 8), the
        // answer is 1000 / 400 = 2.5 units. The scale at the origin is used for the whole
        // distance, ignoring perspective along the axis.
        float s0[2];
        float s1[2];
        const float tip[3] = {origin[0] + axis[0], origin[1] + axis[1], origin[2] + axis[2]};
        if (!Project(origin, s0) || !Project(tip, s1)) {
            return 0.0f;
        }
        const float dx = s1[0] - s0[0];
        const float dy = s1[1] - s0[1];
        const float len2 = dx * dx + dy * dy;
        if (len2 < 1e-6f) {
            return 0.0f;
        }
        return ((to2[0] - from2[0]) * dx + (to2[1] - from2[1]) * dy) / len2;
    }
};

float Distance(const float* a2, const float* b2) {
    const float dx = a2[0] - b2[0];
    const float dy = a2[1] - b2[1];
    return std::sqrt(dx * dx + dy * dy);
}

bool Near(const Screen& screen, const float* point3, const float* pointer2, float pixels) {
    float s[2];
    return screen.Project(point3, s) && Distance(s, pointer2) <= pixels;
}

const float kAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A point of ring `axis` (rotation about that axis) at angle a, radius r, turned by the
// rotation, relative to the centre.
void RingPoint(int axis, int32_t a, float r, const int32_t* rotation, float* out3) {
    // Angle 0 lies on the axis after the ring's own: Y for the X ring, Z for the Y ring, X for the
    // Z ring. Drag measures its angles from the same axis, so the two must change together.
    const float s = LwkSin16(a) * r;
    const float c = LwkCos16(a) * r;
    float p[3];
    if (axis == 0) {
        p[0] = 0, p[1] = c, p[2] = s;
    } else if (axis == 1) {
        p[0] = s, p[1] = 0, p[2] = c;
    } else {
        p[0] = c, p[1] = s, p[2] = 0;
    }
    float m[16];
    LwkMatrixIdentity(m);
    LwkMatrixPreRotateZ(m, rotation[2]);
    LwkMatrixPreRotateY(m, rotation[1]);
    LwkMatrixPreRotateX(m, rotation[0]);
    for (int k = 0; k < 3; ++k) {
        out3[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k];
    }
}

void SendReport(int32_t id, const LwVariant& a, const LwVariant& b, const LwVariant& c) {
    LwkEnv* env = LwkGetEnv();
    LwkPontivo* link = env != nullptr ? env->GetLink() : nullptr;
    if (link != nullptr) {
        link->Send(id, a, b, c, LwVariant(), LwVariant());
    }
}

} // namespace

int LwkSpangleAnchor::IsMouseHandled() {
    return g_mouseHandled;
}

void LwkSpangleAnchor::ResetMouseHandled() {
    g_mouseHandled = 0;
}

// The initial matrix is a copy of the owner's world matrix, or identity without one. The placement
// comes from the owner's anchor entry; without an entry it is position 0, rotation 0 and scale 1.
LwkSpangleAnchor::LwkSpangleAnchor(LwkSpangle* owner, int active)
    : m_pOwner(owner), m_handleSize(1.0f), m_active(active ? 1 : 0), m_mode(kTranslate),
      m_startPosition{0, 0, 0}, m_startRotation{0, 0, 0}, m_startScale{1, 1, 1}, m_startOffsets{0, 0, 0},
      m_pressPointer{0, 0}, m_buttons(0), m_previousButtons(0), m_phase(0), m_position{0, 0, 0},
      m_rotation{0, 0, 0}, m_scale{1, 1, 1}, m_offsets{0, 0, 0}, m_picked(0), m_pTreeName(nullptr),
      m_nodeOffset(0), m_paramD(0) {
    SetTag(LWK_TAG('L', 'W', 'A', 'N'));
    LwkMatrixIdentity(m_local);
    LwkMatrixIdentity(m_initial);
    if (owner != nullptr) {
        if (const float* world = owner->GetWorldMatrix()) {
            std::memcpy(m_initial, world, sizeof m_initial);
        }
        // The placement of the owner's anchor entry (nine floats), when the file has one.
        LwkEssence* essence = owner->FindEssence(LWK_ANCHOR_ESSENCE_TYPE_ID, 0);
        LwkSglDataControl* data = essence != nullptr ? essence->GetDataControl() : nullptr;
        const int32_t entry = owner->GetParamD() < 0 ? 0 : owner->GetParamD();
        // Shorter entries are ignored, so the nine-float copy below never reads past the data.
        if (data != nullptr && essence->GetRef() != nullptr &&
            data->GetEntrySize(essence->GetRef(), uint32_t(entry)) >= 9 * sizeof(float)) {
            if (const void* bytes = data->GetEntryData(essence->GetRef(), uint32_t(entry))) {
                float v[9];
                std::memcpy(v, bytes, sizeof v);
                for (int k = 0; k < 3; ++k) {
                    m_position[k] = v[k];
                    // The entry holds degrees: 90 becomes 16384 of the 65536 units in a full turn.
                    // The cast drops the fraction and keeps the sign, so an angle can be negative
                    // until a drag sets it.
                    m_rotation[k] = int32_t(v[3 + k] * kDegreesToAngle);
                    m_scale[k] = v[6 + k];
                }
            }
        }
    }
    Rebuild();
    // Rebuild measures the delta from a start position that is still 0, so a placement from the
    // file would show up as motion. The delta is set back to identity until the first drag.
    LwkMatrixIdentity(m_delta);
    SetFlags(uint16_t((GetFlags() | 0x4) & ~LWK_ANCHOR_CHANGED));
}

LwkSpangleAnchor::~LwkSpangleAnchor() = default;

// The last call acts first on a point: scale, then rotation about X, Y and Z, then translation.
// The matrix holds the full placement. The delta's translation counts from the last press, while
// its rotation and scale are the full current values.
void LwkSpangleAnchor::Rebuild() {
    LwkMatrixIdentity(m_matrix);
    LwkMatrixPreTranslate(m_matrix, m_position);
    LwkMatrixPreRotateZ(m_matrix, m_rotation[2]);
    LwkMatrixPreRotateY(m_matrix, m_rotation[1]);
    LwkMatrixPreRotateX(m_matrix, m_rotation[0]);
    LwkMatrixPreScale(m_matrix, m_scale);

    LwkMatrixIdentity(m_delta);
    LwkMatrixPreTranslate(m_delta, m_position[0] - m_startPosition[0], m_position[1] - m_startPosition[1],
                          m_position[2] - m_startPosition[2]);
    LwkMatrixPreRotateZ(m_delta, m_rotation[2]);
    LwkMatrixPreRotateY(m_delta, m_rotation[1]);
    LwkMatrixPreRotateX(m_delta, m_rotation[0]);
    LwkMatrixPreScale(m_delta, m_scale);
}

// The name is kept as a pointer, not copied, so it must stay valid while the anchor can still
// report it. Between two calls a Draw or ResetMouseHandled has to run; otherwise a picked handle
// stops following the mouse.
void LwkSpangleAnchor::Update(const char* treeName, int32_t nodeOffset, int32_t paramD, float handleSize) {
    m_pTreeName = treeName;
    m_nodeOffset = nodeOffset;
    m_paramD = paramD;
    m_handleSize = handleSize;
    if (LwkKeyboard* keys = LwkGetKeyboard()) {
        // The mode keys have consecutive codes in mode order and work even while another anchor
        // has the mouse.
        for (int32_t mode = kTranslate; mode <= kScale; ++mode) {
            if (keys->IsTrigger(LWK_KEY_0 + 6 + mode)) {
                m_mode = mode;
            }
        }
    }
    LwkMouse* mouse = LwkGetMouse();
    // Leaving here keeps the stored button state, so a press or release missed meanwhile is
    // noticed by the next update that gets past this test.
    if (mouse == nullptr || g_mouseHandled) {
        return;
    }
    m_previousButtons = m_buttons;
    m_buttons = mouse->IsDownIn(0, 0) || mouse->IsDownIn(1, 0) || mouse->IsDownIn(2, 0) ? 1 : 0;
    // Phases: 1 pressed, 2 held, 3 released, 0 idle, found by comparing the button state with that
    // of the previous update. The three buttons count as one, so a second button pressed during a
    // drag starts no new pick.
    if (m_buttons && !m_previousButtons) {
        m_phase = 1;
    } else if (m_buttons && m_previousButtons) {
        m_phase = 2;
    } else if (!m_buttons && m_previousButtons) {
        m_phase = 3;
    } else {
        m_phase = 0;
    }
    float pointer[2];
    mouse->GetPosition(&pointer[0], &pointer[1], nullptr);
    switch (m_phase) {
    case 1:
        Pick(pointer[0], pointer[1]);
        break;
    case 2:
        Drag(pointer[0], pointer[1]);
        break;
    case 3:
        Release();
        break;
    default:
        break;
    }
    if (m_picked != 0) {
        g_mouseHandled = 1;
    }
}

// Saves the values and the pointer at the press, because translation and scale drags compute from
// them on every update instead of adding small steps. The pick is a set of bits: handles that
// overlap on the screen can be picked together, and a press on empty space leaves 0.
void LwkSpangleAnchor::Pick(float px, float py) {
    std::memcpy(m_startPosition, m_position, sizeof m_position);
    std::memcpy(m_startRotation, m_rotation, sizeof m_rotation);
    std::memcpy(m_startScale, m_scale, sizeof m_scale);
    std::memcpy(m_startOffsets, m_offsets, sizeof m_offsets);
    m_pressPointer[0] = px;
    m_pressPointer[1] = py;
    m_picked = 0;
    const Screen screen;
    const float pointer[2] = {px, py};
    const float size = m_handleSize;
    if (m_mode == kTranslate) {
        if (Near(screen, m_position, pointer, 15.0f)) {
            m_picked |= LWK_ANCHOR_PICK_CENTRE;
        }
        for (int axis = 0; axis < 3; ++axis) {
            float p[3];
            for (int k = 0; k < 3; ++k) {
                // The grab point lies at 12 units times the handle size along the axis, inside the
                // line of 15 that Draw shows. With size 2 and position x 10, the X point is at x
                // 34.
                p[k] = m_position[k] + kAxes[axis][k] * 12.0f * size;
            }
            if (Near(screen, p, pointer, 20.0f)) {
                m_picked |= LWK_ANCHOR_PICK_X << axis;
            }
        }
    } else if (m_mode == kRotate) {
        for (int axis = 0; axis < 3; ++axis) {
            // The step is 2184, about 12 degrees, so 31 points from 0 to 65520 cover the ring. One
            // near point is enough.
            for (int32_t a = 0; a < 65536; a += 65536 / 30) {
                float p[3];
                RingPoint(axis, a, 15.0f * size, m_rotation, p);
                for (int k = 0; k < 3; ++k) {
                    p[k] += m_position[k];
                }
                if (Near(screen, p, pointer, 15.0f)) {
                    m_picked |= LWK_ANCHOR_PICK_RING_X << axis;
                    break;
                }
            }
        }
    } else {
        for (int axis = 0; axis < 3; ++axis) {
            float p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = m_position[k] + kAxes[axis][k] * (m_offsets[axis] + 15.0f * size);
            }
            if (Near(screen, p, pointer, 20.0f)) {
                m_picked |= LWK_ANCHOR_PICK_X << axis;
            }
        }
    }
}

void LwkSpangleAnchor::Drag(float px, float py) {
    if (m_picked == 0) {
        return;
    }
    AddFlags(LWK_ANCHOR_CHANGED);
    const Screen screen;
    const float pointer[2] = {px, py};
    // Divides the scale offset below, so the handle size must be above 0.
    const float unit = 15.0f * m_handleSize;
    if (m_mode == kRotate) {
        float nearPoint[3];
        float farPoint[3];
        // The pointer's ray is cut with the plane through the position at right angles to the
        // world axis, and the direction from the centre to the hit gives the angle. It replaces
        // the old angle instead of adding to it.
        if (screen.Ray(px, py, nearPoint, farPoint)) {
            for (int axis = 0; axis < 3; ++axis) {
                if (!(m_picked & (LWK_ANCHOR_PICK_RING_X << axis))) {
                    continue;
                }
                const float* n = kAxes[axis];
                float dir[3];
                for (int k = 0; k < 3; ++k) {
                    dir[k] = farPoint[k] - nearPoint[k];
                }
                const float denom = dir[0] * n[0] + dir[1] * n[1] + dir[2] * n[2];
                // A ray parallel to the plane has no single hit; the angle stays as it was.
                if (std::fabs(denom) < 1e-6f) {
                    continue;
                }
                const float t = ((m_position[0] - nearPoint[0]) * n[0] + (m_position[1] - nearPoint[1]) * n[1] +
                                 (m_position[2] - nearPoint[2]) * n[2]) /
                                denom;
                float v[3];
                for (int k = 0; k < 3; ++k) {
                    v[k] = nearPoint[k] + dir[k] * t - m_position[k];
                }
                const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                if (len < 1e-6f) {
                    continue;
                }
                // Angle from the ring's reference axis (the next axis), 0 to 65536.
                const float* ref = kAxes[(axis + 1) % 3];
                const float* other = kAxes[(axis + 2) % 3];
                float c = (v[0] * ref[0] + v[1] * ref[1] + v[2] * ref[2]) / len;
                // Rounding can push the cosine just past 1, for which acos answers NaN.
                c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
                // 10430.378 is 65536 / (2 * pi), from radians to angle units. acos covers only
                // half a turn, so the side of the other axis picks the half: a hit straight
                // against that axis gives about 16384 and becomes about 49152, or 270 degrees.
                int32_t angle = int32_t(std::acos(c) * 10430.378f);
                if (v[0] * other[0] + v[1] * other[1] + v[2] * other[2] < 0.0f) {
                    angle = 65536 - angle;
                }
                // The mask folds 65536, which a tiny angle on the negative side gives, back to 0.
                m_rotation[axis] = angle & 0xFFFF;
            }
        }
    } else if (m_mode == kScale) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!(m_picked & (LWK_ANCHOR_PICK_X << axis))) {
                continue;
            }
            float offset = m_startOffsets[axis] + screen.AlongAxis(m_position, kAxes[axis], m_pressPointer, pointer);
            // The handle stops at the centre, where the scale is 0.
            if (offset < -unit) {
                offset = -unit;
            }
            m_offsets[axis] = offset;
            // At handle size 1 the unit is 15: offset 0 gives scale 1, 7.5 gives 1.5 and -15 gives
            // 0. The offset outlives the drag, so the next one goes on from it.
            float scale = (offset + unit) / unit;
            m_scale[axis] = scale < 0.0f ? 0.0f : scale;
        }
    } else {
        // The centre wins over axis handles picked with it.
        if (m_picked & LWK_ANCHOR_PICK_CENTRE) {
            // In the plane facing the camera: along the view's right and up directions.
            LwkEnv* env = LwkGetEnv();
            const float* view = env != nullptr ? env->GetViewMatrix() : LWK_IDENTITY_MATRIX;
            // For row vectors the view's columns hold the camera's axes in world space.
            const float right[3] = {view[0], view[4], view[8]};
            const float up[3] = {view[1], view[5], view[9]};
            const float dr = screen.AlongAxis(m_startPosition, right, m_pressPointer, pointer);
            const float du = screen.AlongAxis(m_startPosition, up, m_pressPointer, pointer);
            for (int k = 0; k < 3; ++k) {
                m_position[k] = m_startPosition[k] + right[k] * dr + up[k] * du;
            }
        } else {
            for (int axis = 0; axis < 3; ++axis) {
                if (m_picked & (LWK_ANCHOR_PICK_X << axis)) {
                    m_position[axis] = m_startPosition[axis] +
                                       screen.AlongAxis(m_startPosition, kAxes[axis], m_pressPointer, pointer);
                }
            }
        }
    }
    Rebuild();
}

// Ends a drag. Four reports go out in a fixed order: the node's name, offset and param D, then
// position, rotation in degrees and scale. Nothing is sent when no handle was picked.
void LwkSpangleAnchor::Release() {
    ClearFlags(LWK_ANCHOR_CHANGED);
    if (m_picked == 0) {
        return;
    }
    SendReport(LWK_ANCHOR_MSG_NODE, LwVariant(m_pTreeName != nullptr ? m_pTreeName : ""), LwVariant(m_nodeOffset),
               LwVariant(m_paramD));
    SendReport(LWK_ANCHOR_MSG_POSITION, LwVariant(m_position[0]), LwVariant(m_position[1]), LwVariant(m_position[2]));
    SendReport(LWK_ANCHOR_MSG_ROTATION, LwVariant(float(m_rotation[0]) * kAngleToDegrees),
               LwVariant(float(m_rotation[1]) * kAngleToDegrees), LwVariant(float(m_rotation[2]) * kAngleToDegrees));
    SendReport(LWK_ANCHOR_MSG_SCALE, LwVariant(m_scale[0]), LwVariant(m_scale[1]), LwVariant(m_scale[2]));
    // With the pick cleared, Update's own test no longer claims the mouse, so it is claimed here.
    m_picked = 0;
    // The release was this anchor's reaction.
    g_mouseHandled = 1;
}

// Clears the shared flag before anything else, even when no matrix can be pushed, so that the next
// update can read the mouse again.
void LwkSpangleAnchor::Draw() {
    g_mouseHandled = 0;
    LwkEnv* env = LwkGetEnv();
    float* top = env != nullptr ? env->PushMatrix() : nullptr;
    if (top == nullptr) {
        return;
    }
    // Only the position is applied, so the axis lines and scale boxes stay unturned whatever the
    // anchor's rotation, as Pick and Drag expect.
    LwkMatrixPreTranslate(top, m_position);
    const uint32_t saved = env->GetDrawColor();
    const float size = m_handleSize;
    const float reach = 15.0f * size;
    if (m_mode == kTranslate || m_mode == kRotate) {
        if (m_mode == kTranslate) {
            env->SetDrawColor(kYellow);
            LwkDebugDrawBox(1.5f * size, 1.5f * size, 1.5f * size);
        }
        for (int axis = 0; axis < 3; ++axis) {
            float a[3];
            float b[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = -kAxes[axis][k] * reach;
                b[k] = kAxes[axis][k] * reach;
            }
            env->SetDrawColor(kColours[axis]);
            LwkDebugDrawSegment(a, b);
        }
    }
    if (m_mode == kRotate) {
        for (int axis = 0; axis < 3; ++axis) {
            float* ring = env->PushMatrix();
            if (ring == nullptr) {
                break;
            }
            // The XY circle turned into the ring's plane, then by the current angles.
            LwkMatrixPreRotateXYZ(ring, m_rotation[0], m_rotation[1], m_rotation[2]);
            // 0x4000 is a quarter turn; the Z ring already lies in the XY plane and needs none.
            if (axis == 0) {
                LwkMatrixPreRotateY(ring, 0x4000);
            } else if (axis == 1) {
                LwkMatrixPreRotateX(ring, 0x4000);
            }
            LwkDebugDrawCircle(reach, 30, kColours[axis], -1.0f, -1.0f);
            env->PopMatrix();
            float p[3];
            // p is relative to the centre, so the marker is placed after the ring's matrix is
            // popped.
            RingPoint(axis, m_rotation[axis], reach, m_rotation, p);
            float* marker = env->PushMatrix();
            if (marker != nullptr) {
                LwkMatrixPreTranslate(marker, p);
                env->SetDrawColor(kColours[axis]);
                LwkDebugDrawBox(1.5f * size, 1.5f * size, 1.5f * size);
                env->PopMatrix();
            }
        }
    } else if (m_mode == kScale) {
        for (int axis = 0; axis < 3; ++axis) {
            float* marker = env->PushMatrix();
            if (marker == nullptr) {
                break;
            }
            const float d = m_offsets[axis] + reach;
            LwkMatrixPreTranslate(marker, kAxes[axis][0] * d, kAxes[axis][1] * d, kAxes[axis][2] * d);
            env->SetDrawColor(kColours[axis]);
            LwkDebugDrawBox(1.5f * size, 1.5f * size, 1.5f * size);
            env->PopMatrix();
        }
    }
    env->SetDrawColor(saved);
    env->PopMatrix();
    LwkSetDebugFontSize(11.0f, 11.0f);
    // Starts the text 180 pixels from the right edge, in columns of 11 pixels: a width of 1280
    // gives column 100.
    const int32_t column = (int32_t(env->GetScreenWidth()) - 180) / 11;
    static const char* const kAxisNames = "XYZ";
    for (int axis = 0; axis < 3; ++axis) {
        LwkDebugPrint(column, 17 + axis, "ANC T%c : %.1f", kAxisNames[axis], double(m_position[axis]));
        LwkDebugPrint(column, 20 + axis, "ANC R%c : %d", kAxisNames[axis], int(float(m_rotation[axis]) * kAngleToDegrees));
        LwkDebugPrint(column, 23 + axis, "ANC S%c : %.1f", kAxisNames[axis], double(m_scale[axis]));
    }
}

// The answer 0 can also be a real sum of 0, so it does not prove that the node is absent.
int32_t LwkSpangleGetMakeKey(const LwkSpangle* spangle) {
    if (spangle == nullptr || spangle->GetNode() == nullptr) {
        return 0;
    }
    return spangle->GetParamD() + spangle->GetNode()->patternOffset;
}

// Built like the make key, but from param A with its fraction cut: 12.7 with a pattern offset of
// 100 gives 112.
int32_t LwkSpangleGetTimeKey(const LwkSpangle* spangle) {
    if (spangle == nullptr || spangle->GetNode() == nullptr) {
        return 0;
    }
    return int32_t(LwkTruncF(spangle->GetParamA())) + spangle->GetNode()->patternOffset;
}
