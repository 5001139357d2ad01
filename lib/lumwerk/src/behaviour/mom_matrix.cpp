/*
 * Plays a list of timed tracks, each giving a small transform per frame that goes into a target
 * matrix and the caller's accumulator. The constructor checks the record and fills one state per
 * track; Apply finds the target, has Update bring each active state to the current time, then
 * passes the value to a translate, rotate or scale helper. Camera operations skip Update and work
 * from the camera's position. Tracks act on the same matrix in record order, so a later one builds
 * on the earlier ones.
 */
#include "behaviour/mom_matrix.h"

#include "behaviour/mom_transform.h"
#include "common/esc_matrix.h"
#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_spangle.h"

#include <cmath>
#include <cstring>

namespace {

// A 16-bit angle (the low 16 bits) of degrees.
int32_t Angle(float degrees) {
    return LwkDegreesToAngle16(degrees) & 0xFFFF;
}

// Normalises v unless its squared length is 0 or 1.
void Normalise(float* v) {
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq != 0.0f && sq != 1.0f) {
        const float inv = 1.0f / LwkSqrtF(sq);
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

LwkCamera* Camera() {
    LwkEnv* env = LwkGetEnv();
    return env != nullptr ? env->GetCamera() : nullptr;
}

// The camera position and the target-to-camera direction D, and D in the target's own frame.
bool CameraDirection(const float* target, float* d, float* local) {
    LwkCamera* camera = Camera();
    if (camera == nullptr) {
        return false;
    }
    float c[4];
    camera->GetPosition(c);
    for (int i = 0; i < 3; ++i) {
        d[i] = c[i] - target[12 + i];
    }
    // Inverts a copy, so target stays as it was. The translation row is left out below because D
    // is a direction, not a point.
    float inv[16];
    std::memcpy(inv, target, sizeof(inv));
    LwkInvertAffineMatrix(inv);
    for (int j = 0; j < 3; ++j) {
        local[j] = d[0] * inv[j] + d[1] * inv[4 + j] + d[2] * inv[8 + j];
    }
    Normalise(local);
    return true;
}

// The distance move: both translations become P + D x d (D normalised).
void MoveAlong(float* target, float* accumulator, const float* p, float* d, float distance) {
    if (LwkFabs(distance) <= 1e-7f) {
        return;
    }
    Normalise(d);
    // The position is written outright rather than added. With p at the origin, the camera at (0,
    // 0, 10) and distance 2, both translations become (0, 0, 2); a negative distance moves away
    // from the camera.
    for (int i = 0; i < 3; ++i) {
        target[12 + i] = p[i] + d[i] * distance;
        accumulator[12 + i] = target[12 + i];
    }
    target[15] = 1.0f;
    accumulator[15] = 1.0f;
}




// Builds the step in temp, which must arrive as an identity, so that Apply can multiply the same
// step into the accumulator. An unknown mode, or mode 4 when MomCameraOffset fails, uses the
// target's own position as the translation.
void Translate(float* target, const float* value, int32_t mode, float* temp) {
    float t[3] = {target[12], target[13], target[14]};
    switch (mode) {
    case 0:
    case 1:
        t[0] = value[0];
        t[1] = value[1];
        t[2] = value[2];
        break;
    case 2:
        for (int i = 0; i < 3; ++i) {
            t[i] += value[i];
        }
        break;
    case 3:
        MomCameraPoint(value, t);
        break;
    case 4: {
        float d[3];
        if (MomCameraOffset(value, d)) {
            for (int i = 0; i < 3; ++i) {
                t[i] += d[i];
            }
        }
        break;
    }
    default:
        break;
    }
    temp[12] = t[0];
    temp[13] = t[1];
    temp[14] = t[2];
    LwkMatrixPreMultiply(target, temp);
}

void Rotate(float* target, float* value, float* temp) {
    int32_t angle[3];
    for (int i = 0; i < 3; ++i) {
        // Reduced in place so that a value summed over many frames stays small and precise: 370 is
        // stored back as 10.
        value[i] = LwkFmodF(value[i], 360.0f);
        angle[i] = Angle(value[i]);
    }
    LwkMatrixPreRotateXYZ(target, angle[0], angle[1], angle[2]);
    LwkMatrixPreRotateXYZ(temp, angle[0], angle[1], angle[2]);
}

void Scale(float* target, const float* value, int32_t kind, float* temp) {
    // These kinds grow from 0, so 1 is added to make 0 mean unchanged size: 0.5 scales by 1.5. For
    // the other kinds the value is the factor itself.
    const bool fromZero = kind == 1 || kind == 2 || kind == 5 || kind == 6;
    const float add = fromZero ? 1.0f : 0.0f;
    const float f[3] = {value[0] + add, value[1] + add, value[2] + add};
    LwkMatrixPreScale(temp, f);
    LwkMatrixPreScale(target, f);
}

bool RandomKind(int32_t kind) {
    return kind >= 4 && kind <= 7;
}

} // namespace

// A track count of 0 is valid and leaves m_pStates null, which Apply takes as no tracks. Apply
// reads m_pParams unchecked, so it must not run on a behaviour whose parameter check failed.
MomMatrix::MomMatrix(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pTracks(nullptr),
      m_pStates(nullptr), m_clock(0.0f) {
    SetTag(LWK_TAG('M', 'T', 'R', 'A'));
    const void* params = record != nullptr ? record->params.get() : nullptr;
    LwkSglDataControl* data = spangle != nullptr ? spangle->GetData() : nullptr;
    if (params == nullptr || data == nullptr || data->ContainsRange(params, sizeof(MomMatrixParams)) == 0) {
        SetFailed();
        return;
    }
    m_pParams = static_cast<const MomMatrixParams*>(params);
    const uint32_t count = m_pParams->trackCount;
    if (count == 0) {
        return;
    }
    m_pTracks = m_pParams->tracks.get();
    // The count comes from the data, so the size is computed in 64 bits; in 32 bits a large count
    // times 116 could wrap to a small size and pass.
    if (m_pTracks == nullptr || data->ContainsRange(m_pTracks, uint64_t(count) * sizeof(MomMatrixTrack)) == 0) {
        m_pTracks = nullptr;
        SetFailed();
        return;
    }
    m_pStates = LwkNewArray<TrackState>(count);
    if (m_pStates == nullptr) {
        SetFailed();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const MomMatrixTrack& t = m_pTracks[i];
        TrackState& s = m_pStates[i];
        std::memset(&s, 0, sizeof(s));
        const int32_t base = t.seedMode == 0   ? LwkSpangleGetMakeKey(spangle)
                             : t.seedMode == 1 ? LwkSpangleGetTimeKey(spangle)
                                               : 0;
        // Unsigned addition lets the key wrap without signed overflow. Only seed modes 0 and 1 use
        // it.
        s.key = int32_t(uint32_t(base) + i);
        if (t.kind == 100) {
            LwkEnv* env = LwkGetEnv();
            const float w = env != nullptr ? float(env->GetScreenWidth()) : 0.0f;
            const float h = env != nullptr ? float(env->GetScreenHeight()) : 0.0f;
            // Kind 100 reads period and periodHigh as fractions of the screen: 0.5 of a width of
            // 1920 gives 960. Update has no case for this kind, so the value stays fixed.
            s.value[0] = w * t.period;
            s.value[1] = h * t.periodHigh;
            continue;
        }
        DrawAll(t, s);
    }
}

MomMatrix::~MomMatrix() {
    LwkDeleteArray(m_pStates);
}

LwkMomentum* MomMatrix::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount) {
    return new MomMatrix(spangle, record, essences, essenceCount);
}

const MomMatrix::TrackState* MomMatrix::GetTrackState(uint32_t i) const {
    return m_pStates != nullptr && i < m_pParams->trackCount ? &m_pStates[i] : nullptr;
}

float MomMatrix::DrawValue(const MomMatrixTrack& t, float low, float high, int32_t key) const {
    if (!RandomKind(t.kind)) {
        return low;
    }
    return t.seedMode > 1 ? LwkRandomRangeF(low, high) : LwkTableRandomRangeF(key, low, high);
}

// Copies four components, but a draw replaces only the first three. A draws with key to key + 2
// and B with key + 3 to key + 5, which keeps them apart; period and phase follow at + 6 and + 7. A
// uniform track makes one draw from the first component's range for all three axes.
void MomMatrix::DrawVector(const MomMatrixTrack& t, const float* low, const float* high, int32_t key, bool isA,
                           float* out) const {
    std::memcpy(out, low, 4 * sizeof(float));
    if (!RandomKind(t.kind)) {
        return;
    }
    const int32_t base = isA ? key : key + 3;
    if (t.uniform != 0) {
        const float v = DrawValue(t, low[0], high[0], base);
        out[0] = out[1] = out[2] = v;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = DrawValue(t, low[i], high[i], base + i);
    }
}

void MomMatrix::DrawAll(const MomMatrixTrack& t, TrackState& s) const {
    switch (t.kind) {
    case 0:
    case 1:
    case 4:
    case 5:
        DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
        break;
    case 2:
    case 6:
        DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
        DrawVector(t, t.b, t.bHigh, s.key, false, s.b);
        break;
    case 3:
    case 7: {
        DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
        DrawVector(t, t.b, t.bHigh, s.key, false, s.b);
        float period = DrawValue(t, t.period, t.periodHigh, s.key + 6);
        // Keeps the division below finite; the negated test replaces a NaN too. A period of 60
        // gives 6 degrees per time unit.
        if (!(period >= 1e-7f)) {
            period = 1e-7f;
        }
        s.speed = 360.0f / period;
        s.phase = DrawValue(t, t.phase, t.phaseHigh, s.key + 7);
        break;
    }
    default:
        break;
    }
}

float MomMatrix::GetTime(int32_t source) const {
    switch (source) {
    case 0:
        return m_clock;
    case 1:
        return LwkSpangleGetCoreTime(m_pSpangle);
    case 2:
        return LwkSpangleGetStampedCoreTime(m_pSpangle);
    case 3:
        return LwkSpangleGetParentCoreTime(m_pSpangle);
    default:
        return 0.0f;
    }
}

// Kinds 2, 5 and 6 add this frame's step to the stored value, so calling this twice in a frame
// would advance them twice; the others set the value afresh. Seed mode 3 makes the random kinds
// redraw first.
void MomMatrix::Update(const MomMatrixTrack& t, TrackState& s) {
    const float dt = m_pSpangle != nullptr ? m_pSpangle->GetTimeStep() : 0.0f;
    const bool redraw = t.seedMode == 3;
    switch (t.kind) {
    case 0:
    case 4:
        if (t.kind == 4 && redraw) {
            DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
        }
        std::memcpy(s.value, s.a, sizeof(s.value));
        break;
    case 1: {
        // Apply tests start against the behaviour's own clock, but here it is taken off the
        // track's chosen source, so with another source the value need not begin at 0.
        const float e = GetTime(t.timeSource) - t.start;
        for (int i = 0; i < 4; ++i) {
            s.value[i] = s.a[i] * e;
        }
        break;
    }
    case 5:
        if (redraw) {
            DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
        }
        for (int i = 0; i < 4; ++i) {
            s.b[i] = s.a[i] * dt;
            s.value[i] += s.b[i];
        }
        break;
    case 2:
    case 6: {
        if (t.kind == 6 && redraw) {
            DrawVector(t, t.a, t.aHigh, s.key, true, s.a);
            DrawVector(t, t.b, t.bHigh, s.key, false, s.b);
        }
        const float c = m_clock;
        // The integral of time over this frame, which makes b a constant acceleration whatever the
        // frame length. With clock 2 and step 1 it is (9 - 4) / 2 = 2.5, so b = 3 adds 7.5.
        const float sq = ((c + dt) * (c + dt) - c * c) / 2.0f;
        for (int i = 0; i < 4; ++i) {
            s.value[i] += s.a[i] * dt + s.b[i] * sq;
        }
        break;
    }
    case 3:
    case 7: {
        if (t.kind == 7 && redraw) {
            DrawAll(t, s);
        }
        const float angle = s.speed * GetTime(t.timeSource) + s.phase;
        const float sine = LwkSin16(LwkDegreesToAngle16(angle));
        for (int i = 0; i < 4; ++i) {
            // Swings around the midpoint of a and b: a = 10 and b = 2 give 6 + 4 * sine, from 2 to
            // 10.
            s.value[i] = (s.a[i] + s.b[i]) / 2.0f + (s.a[i] - s.b[i]) / 2.0f * sine;
        }
        break;
    }
    default:
        break;
    }
}

// An essence index of 0 or more overrides the record's target. Every early return also skips the
// clock step at the end, so tracks do not age while there is no target.
void MomMatrix::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = nullptr;
    const int32_t index = GetEssenceIndex();
    if (index >= 0 || m_pParams->target == 1 || m_pParams->target == 2) {
        const int32_t n = index >= 0 ? index : m_pParams->target;
        LwkEssence* e = spangle->FindEssence(ESC_MATRIX_TYPE_ID, n);
        if (e == nullptr) {
            return;
        }
        target = static_cast<EscMatrix*>(e)->GetMatrix();
        if (target == nullptr) {
            return;
        }
        if (index >= 0) {
            *changed = 1;
        }
    } else if (m_pParams->target == 0) {
        target = spangle->GetMatrix(-1);
        if (target == nullptr) {
            return;
        }
        *changed = 1;
    } else {
        return;
    }
    const uint32_t count = m_pStates != nullptr ? m_pParams->trackCount : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const MomMatrixTrack& t = m_pTracks[i];
        TrackState& s = m_pStates[i];
        // A track still updates when the clock equals its end. Past that, a holding track keeps
        // applying its last value without Update and the others drop out.
        const bool ended = t.end >= 0.0f && t.end < m_clock;
        if (t.start > m_clock || (ended && t.hold == 0)) {
            continue;
        }
        if (t.operation < 100) {
            if (!ended) {
                Update(t, s);
            }
            float temp[16];
            LwkMatrixIdentity(temp);
            switch (t.operation) {
            case 0:
                Translate(target, s.value, t.translateMode, temp);
                break;
            case 1:
                Rotate(target, s.value, temp);
                break;
            case 2:
                Scale(target, s.value, t.kind, temp);
                break;
            default:
                break;
            }
            LwkMatrixPreMultiply(accumulator, temp);
            continue;
        }
        switch (t.operation) {
        case 100:
            FaceCamera(target, s.a[0], accumulator);
            break;
        case 101:
            ScreenAlign(target, s.a[0], accumulator);
            break;
        case 102:
        case 103:
        case 104:
            TurnAxisToCamera(target, t.operation, s.a[0], accumulator);
            break;
        default:
            break;
        }
    }
    // Advanced last, so the first frame runs at clock 0 and Update can integrate from the clock to
    // the clock plus the step.
    m_clock += spangle->GetTimeStep();
}

// Works through a quaternion: s is twice the cosine of half the angle, so w is s / 2 and the cross
// product over s is the axis times the half angle's sine. From (0, 0, 1) to (1, 0, 0), s is 1.414,
// y and w are 0.707, and the third row comes out as (1, 0, 0).
int MomMatrix::ArcRotation(float* out, const float* from, const float* to, float minimum) {
    LwkMatrixIdentity(out);
    const float dot = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
    const float s = LwkSqrtF(2.0f * (1.0f + dot));
    // s nears 0 for opposite vectors and would spoil the divisions below; 0.01 is reached about
    // 0.6 degrees short of opposite.
    if (!(s >= minimum)) {
        return 0;
    }
    float c[3];
    Cross(from, to, c);
    const float x = c[0] / s, y = c[1] / s, z = c[2] / s, w = s / 2.0f;
    out[0] = 1.0f - 2.0f * (y * y + z * z);
    out[1] = 2.0f * (x * y + z * w);
    out[2] = 2.0f * (x * z - y * w);
    out[4] = 2.0f * (x * y - z * w);
    out[5] = 1.0f - 2.0f * (x * x + z * z);
    out[6] = 2.0f * (y * z + x * w);
    out[8] = 2.0f * (x * z + y * w);
    out[9] = 2.0f * (y * z - x * w);
    out[10] = 1.0f - 2.0f * (x * x + y * y);
    return 1;
}

void MomMatrix::FaceCamera(float* target, float distance, float* accumulator) {
    float d[3], local[3];
    if (!CameraDirection(target, d, local)) {
        return;
    }
    const float p[3] = {target[12], target[13], target[14]};
    const float from[3] = {0.0f, 0.0f, 1.0f};
    float r[16];
    if (MomMatrix::ArcRotation(r, from, local) == 0) {
        // With the camera straight behind, the arc has no single axis, so a half turn about Y is
        // chosen.
        LwkMatrixIdentity(r);
        r[0] = -1.0f;
        r[10] = -1.0f;
    }
    LwkMatrixPreMultiply(target, r);
    LwkMatrixPreMultiply(accumulator, r);
    MoveAlong(target, accumulator, p, d, distance);
}

// Overwrites both matrices instead of multiplying a turn in, so the target's earlier rotation and
// scale and all the accumulator had gathered are replaced. The rows become right, up and toward
// the camera: up (0, 1, 0) and forward (0, 0, 1) give right (1, 0, 0).
void MomMatrix::ScreenAlign(float* target, float distance, float* accumulator) {
    LwkCamera* camera = Camera();
    if (camera == nullptr) {
        return;
    }
    const float p[3] = {target[12], target[13], target[14]};
    float u[3], c[4], f[3], rt[3];
    camera->GetRolledUp(u);
    camera->GetPosition(c);
    for (int i = 0; i < 3; ++i) {
        f[i] = c[i] - p[i];
    }
    Normalise(f);
    Cross(u, f, rt);
    Normalise(rt);
    for (float* m : {target, accumulator}) {
        for (int i = 0; i < 3; ++i) {
            m[i] = rt[i];
            m[4 + i] = u[i];
            m[8 + i] = f[i];
            m[12 + i] = p[i];
        }
        m[3] = m[7] = m[11] = 0.0f;
        m[15] = 1.0f;
    }
    if (LwkFabs(distance) > 1e-7f) {
        for (int i = 0; i < 3; ++i) {
            target[12 + i] = p[i] + f[i] * distance;
            accumulator[12 + i] = target[12 + i];
        }
    }
}

// Operations 102 and 103 measure the camera's angle from local Z, 104 from local X. The factor
// 10430.378 is 65536 / (2 pi): for 103 a camera on local +X gives atan2(1, 0) = 1.5708, about
// 16384 or a quarter turn.
void MomMatrix::TurnAxisToCamera(float* target, int32_t operation, float distance, float* accumulator) {
    float d[3], l[3];
    if (!CameraDirection(target, d, l)) {
        return;
    }
    const float p[3] = {target[12], target[13], target[14]};
    if (operation == 102) {
        const int32_t angle = LwkFloatToInt(LwkAtan2F(l[1], l[2]) * -10430.378f) & 0xFFFF;
        LwkMatrixPreRotateX(target, angle);
        LwkMatrixPreRotateX(accumulator, angle);
    } else if (operation == 103) {
        const int32_t angle = LwkFloatToInt(LwkAtan2F(l[0], l[2]) * 10430.378f) & 0xFFFF;
        LwkMatrixPreRotateY(target, angle);
        LwkMatrixPreRotateY(accumulator, angle);
    } else {
        const int32_t angle = LwkFloatToInt(LwkAtan2F(l[1], l[0]) * 10430.378f) & 0xFFFF;
        LwkMatrixPreRotateZ(target, angle);
        LwkMatrixPreRotateZ(accumulator, angle);
    }
    MoveAlong(target, accumulator, p, d, distance);
}
