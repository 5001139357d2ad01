/*
 * Keeps a table of light slots, turns those switched on into view-space records and sends the
 * records to a standard shader's constants. A light starts as a description, which kxSetLight
 * copies into a slot; the single-value setters then adjust that slot. Slot changes reach the
 * records at the next kxUpdateLightState, which sorts the lights into parallel, point and spot
 * groups and packs them in that order. kxUploadLights reads the packed result, so the update has
 * to run after the slots and the view matrix are set and before the upload. Slots and packed state
 * live in one global object.
 */
#include "kx/kx_light.h"

#include "kx/kx_math.h"
#include "kx/kx_motion.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"

#include <cstddef>

// The sizes asserted here are the plain numbers that kxGetLightDescSize returns, so a change of
// layout has to be made in both places.
static_assert(offsetof(kxParallelLightDesc, direction) == 24 && sizeof(kxParallelLightDesc) == 36,
              "parallel light description layout");
static_assert(offsetof(kxPointLightDesc, falloff_start) == 36 && sizeof(kxPointLightDesc) == 44,
              "point light description layout");
static_assert(offsetof(kxSpotLightDesc, target) == 36 && offsetof(kxSpotLightDesc, inner_angle) == 48 &&
                  offsetof(kxSpotLightDesc, falloff_start) == 56 && sizeof(kxSpotLightDesc) == 64,
              "spot light description layout");
static_assert(KX_LIGHT_ROTATION_XZY == int32_t(KX_ROTATION_XZY >> 8) &&
                  KX_LIGHT_ROTATION_ZXY == int32_t(KX_ROTATION_ZXY >> 8) &&
                  KX_LIGHT_ROTATION_XYZ == int32_t(KX_ROTATION_XYZ >> 8),
              "light rotation orders are the node codes shifted down");
static_assert(offsetof(kxAngledSpotLightDesc, rotation_order) == 36 &&
                  offsetof(kxAngledSpotLightDesc, angles) == 40 &&
                  offsetof(kxAngledSpotLightDesc, inner_angle) == 52 &&
                  offsetof(kxAngledSpotLightDesc, falloff_start) == 60 && sizeof(kxAngledSpotLightDesc) == 68,
              "angled spot light description layout");
static_assert(offsetof(kxTargetParallelLightDesc, parameter1) == 48 &&
                  offsetof(kxTargetParallelLightDesc, falloff_start) == 56,
              "target parallel light description layout");
static_assert(offsetof(kxAngledParallelLightDesc, parameter1) == 52 &&
                  offsetof(kxAngledParallelLightDesc, falloff_start) == 60 &&
                  sizeof(kxAngledParallelLightDesc) == 68,
              "angled parallel light description layout");
static_assert(sizeof(kxLightDesc) == 68, "light description size");
static_assert(offsetof(kxLightRecord, spot_direction) == 80 && offsetof(kxLightRecord, falloff_end) == 92 &&
                  offsetof(kxLightRecord, spot_cos_cutoff) == 104 &&
                  offsetof(kxLightRecord, quadratic_attenuation) == 116,
              "light record layout");

namespace {

constexpr float kRadianToDegree = 57.29578f;
// Limits for reciprocals: where a divisor is too close to zero, kHuge takes the place of the
// quotient.
constexpr float kTiny = 1e-12f;
constexpr float kHuge = 1e12f;

// Callers set the slots, and kxUpdateLightState derives `state` from them. No lock guards either,
// so callers on several threads must take turns.
struct LightGlobals {
    kxLightSlot slots[KX_LIGHT_SLOT_COUNT];
    float ambient[4];
    kxLightState state;
};

LightGlobals g;

kxLightSlot* Slot(uint32_t slot) {
    return slot < KX_LIGHT_SLOT_COUNT ? &g.slots[slot] : nullptr;
}

void Copy(float* out, const float* in, int count) {
    for (int i = 0; i < count; ++i)
        out[i] = in[i];
}

void Set3(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void Set4(float* out, float x, float y, float z, float w) {
    Set3(out, x, y, z);
    out[3] = w;
}

void StoreRange(kxLightSlot* s, float start, float end) {
    s->falloff_start = start;
    s->falloff_end = end;
    s->falloff_end_copy = end;
    // Setting a range also resets the attenuation, with 1 / (start * start) as the quadratic part:
    // a start of 10 gives 0.01, and a start near zero gives kHuge. An attenuation of the caller's
    // own must therefore be set after the range.
    Set3(s->attenuation, 1.0f, 0.0f, start > kTiny ? 1.0f / (start * start) : kHuge);
}

// Integer angles become radians here, the unit in which the update reads the cone. They are kept
// as passed, without halving.
void StoreCone(kxLightSlot* s, int32_t inner_angle, int32_t outer_angle, float spot_exponent) {
    s->cone_inner = float(inner_angle) * KX_ANGLE_TO_RADIAN;
    s->cone_outer = float(outer_angle) * KX_ANGLE_TO_RADIAN;
    s->spot_exponent = spot_exponent;
}

void StoreRotation(kxLightSlot* s, int32_t order, const int32_t* angles) {
    s->rotation_order = order;
    s->angles[0] = angles[0];
    s->angles[1] = angles[1];
    s->angles[2] = angles[2];
}

void StoreColor(kxLightSlot* s, const kxLightDesc* desc) {
    Copy(s->color, desc->common.color, 4);
    s->intensity = desc->common.intensity;
}

// Table cosine of an angle in radians.
float TableCos(float radians) {
    return kxCos(kxRadiansToAngle(radians));
}

// The three colours into a record, red, green and blue scaled by the intensity.
void ScaleColor(float* out, const float* color, float intensity) {
    if (intensity == 1.0f) {
        Copy(out, color, 4);
        return;
    }
    out[0] = color[0] * intensity;
    out[1] = color[1] * intensity;
    out[2] = color[2] * intensity;
    out[3] = color[3];
}

// The first three values index the per-group counters, which have three elements, so kNone has to
// stay last and be filtered out before indexing.
enum Group { kParallel, kPoint, kSpot, kNone };

Group GroupOf(uint32_t kind) {
    switch (kind) {
    case KX_LIGHT_PARALLEL:
    case KX_LIGHT_TARGET_PARALLEL:
    case KX_LIGHT_ANGLED_PARALLEL:
        return kParallel;
    case KX_LIGHT_POINT:
        return kPoint;
    case KX_LIGHT_SPOT:
    case KX_LIGHT_ANGLED_SPOT:
        return kSpot;
    default:
        return kNone;
    }
}

// (0, 0, -1) turned by the slot's rotation; orders other than 1 and 4 turn as order 0.
void AngledDirection(kxLightSlot* s) {
    // The result overwrites the slot's `direction`, so for angled kinds a value from
    // kxSetLightDirection lasts until the next update at most. With three zero angles the light
    // points along -Z.
    float m[16];
    switch (s->rotation_order) {
    case KX_LIGHT_ROTATION_XZY:
        kxMakeRotationXZY(m, s->angles[0], s->angles[1], s->angles[2]);
        break;
    case KX_LIGHT_ROTATION_ZXY:
        kxMakeRotationZXY(m, s->angles[0], s->angles[1], s->angles[2]);
        break;
    default:
        kxMakeRotationXYZ(m, s->angles[0], s->angles[1], s->angles[2]);
        break;
    }
    const float forward[3] = {0.0f, 0.0f, -1.0f};
    kxRotateVector(s->direction, forward, m);
}

// Derives the view-space vectors from the fields that the kind uses. Target kinds take their
// direction from position and target at each update, so moving either one is enough. Parallel
// kinds do not refresh the view position, since their records hold a direction instead.
void UpdateDirections(kxLightSlot* s, const float* view) {
    switch (s->kind) {
    case KX_LIGHT_PARALLEL:
        kxRotateVector(s->view_direction, s->direction, view);
        // The caller may give a parallel direction of any non-zero length, so it is normalized
        // after the turn; the slot's `direction` stays as given.
        kxNormalizeVector(s->view_direction, s->view_direction);
        break;
    case KX_LIGHT_SPOT:
    case KX_LIGHT_TARGET_PARALLEL: {
        float to_target[3];
        kxSubtractVector(to_target, s->target, s->position);
        kxNormalizeVector(s->direction, to_target);
        kxRotateVector(s->view_direction, s->direction, view);
        break;
    }
    case KX_LIGHT_ANGLED_SPOT:
    case KX_LIGHT_ANGLED_PARALLEL:
        AngledDirection(s);
        kxRotateVector(s->view_direction, s->direction, view);
        break;
    default:
        break;
    }
    if (s->kind == KX_LIGHT_POINT || s->kind == KX_LIGHT_SPOT || s->kind == KX_LIGHT_ANGLED_SPOT)
        kxTransformPoint(s->view_position, s->position, view);
}

// Intensity is multiplied in here and the slot keeps the unscaled colours, so repeated updates do
// not compound it.
void FillRecord(kxLightRecord* r, const kxLightSlot* s, Group group) {
    ScaleColor(r->ambient, s->ambient, s->intensity);
    ScaleColor(r->diffuse, s->diffuse, s->intensity);
    ScaleColor(r->specular, s->specular, s->intensity);
    // A parallel light's position holds the direction towards the light, opposite to the way it
    // shines: a view direction of (0, -1, 0) is stored as (0, 1, 0). The other groups store their
    // view-space point.
    if (group == kParallel)
        Set4(r->position, -s->view_direction[0], -s->view_direction[1], -s->view_direction[2], 0.0f);
    else
        Set4(r->position, s->view_position[0], s->view_position[1], s->view_position[2], 0.0f);
    Copy(r->spot_direction, s->view_direction, 3);
    r->falloff_end = s->falloff_end_copy;
    r->spot_exponent = s->spot_exponent;
    r->spot_cutoff = s->cone_outer * kRadianToDegree;
    r->spot_cos_cutoff = TableCos(s->cone_outer);
    r->constant_attenuation = s->attenuation[0];
    r->linear_attenuation = s->attenuation[1];
    r->quadratic_attenuation = s->attenuation[2];
}

// Reciprocal of the falloff width: start 10 and end 30 give 0.05. An empty or reversed range gives
// kHuge.
float FalloffScale(const kxLightSlot* s) {
    float range = s->falloff_end - s->falloff_start;
    return range > kTiny ? 1.0f / range : kHuge;
}

// A zero difference (equal cone angles) would divide by zero: it takes the value of the
// difference that is not below 1e-12.
float AngleScale(const kxLightSlot* s) {
    // A wider outer cone has the smaller cosine, so the usual difference is negative: an inner
    // angle of 60 degrees and an outer one of 90 give about 0 - 0.5, and the scale is about -2. An
    // outer cone narrower than the inner one gives a positive difference and ends at -kHuge.
    float difference = TableCos(s->cone_outer) - TableCos(s->cone_inner);
    return difference < kTiny && difference != 0.0f ? 1.0f / difference : -kHuge;
}

} // namespace

uint32_t kxGetLightDescSize(uint32_t kind) {
    // The low six bits select the kind. An unknown kind gets 68, the size of the whole
    // kxLightDesc, so a buffer of that size is large enough for each result.
    switch (kind & 0x3F) {
    case KX_LIGHT_PARALLEL:
        return 36;
    case KX_LIGHT_POINT:
        return 44;
    case KX_LIGHT_SPOT:
        return 64;
    default:
        return 68;
    }
}

// ---- description fillers --------------------------------------------------------------------

namespace {

// Fills the head that the descriptions share. `vector` is the direction for a plain parallel light
// and the position for the others.
void FillCommon(kxLightDesc* desc, const float* color, float intensity, const float* vector) {
    Copy(desc->common.color, color, 4);
    desc->common.intensity = intensity;
    Copy(desc->common.vector, vector, 3);
}

} // namespace

// The kind is not recorded in the description, so the caller must pass the matching one to
// kxSetLight. The same holds for the other fillers.
void kxInitParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* direction) {
    FillCommon(desc, color, intensity, direction);
}

void kxInitPointLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                      float falloff_start, float falloff_end) {
    FillCommon(desc, color, intensity, position);
    desc->point.falloff_start = falloff_start;
    desc->point.falloff_end = falloff_end;
}

void kxInitSpotLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                     const float* target, int32_t inner_angle, int32_t outer_angle, float falloff_start,
                     float falloff_end) {
    FillCommon(desc, color, intensity, position);
    Copy(desc->spot.target, target, 3);
    desc->spot.inner_angle = inner_angle;
    desc->spot.outer_angle = outer_angle;
    desc->spot.falloff_start = falloff_start;
    desc->spot.falloff_end = falloff_end;
}

void kxInitAngledSpotLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                           int32_t rotation_order, const int32_t* angles, int32_t inner_angle,
                           int32_t outer_angle, float falloff_start, float falloff_end) {
    FillCommon(desc, color, intensity, position);
    kxAngledSpotLightDesc* d = &desc->angled_spot;
    d->rotation_order = rotation_order;
    d->angles[0] = angles[0];
    d->angles[1] = angles[1];
    d->angles[2] = angles[2];
    d->inner_angle = inner_angle;
    d->outer_angle = outer_angle;
    d->falloff_start = falloff_start;
    d->falloff_end = falloff_end;
}

// `parameter1` and `parameter2` travel through kxSetLight into the slot's pair, which
// kxUpdateLightState does not read.
void kxInitTargetParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                               const float* target, float parameter1, float parameter2, float falloff_start,
                               float falloff_end) {
    FillCommon(desc, color, intensity, position);
    kxTargetParallelLightDesc* d = &desc->target_parallel;
    Copy(d->target, target, 3);
    d->parameter1 = parameter1;
    d->parameter2 = parameter2;
    d->falloff_start = falloff_start;
    d->falloff_end = falloff_end;
}

void kxInitAngledParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                               int32_t rotation_order, const int32_t* angles, float parameter1,
                               float parameter2, float falloff_start, float falloff_end) {
    FillCommon(desc, color, intensity, position);
    kxAngledParallelLightDesc* d = &desc->angled_parallel;
    d->rotation_order = rotation_order;
    d->angles[0] = angles[0];
    d->angles[1] = angles[1];
    d->angles[2] = angles[2];
    d->parameter1 = parameter1;
    d->parameter2 = parameter2;
    d->falloff_start = falloff_start;
    d->falloff_end = falloff_end;
}

// ---- slots ----------------------------------------------------------------------------------

void kxInitLights() {
    // Resets the slots and the ambient colour but not the packed state, so the lights of the last
    // update stay there until kxUpdateLightState runs again. The slots start switched off, as
    // white parallel lights.
    for (kxLightSlot& s : g.slots) {
        s = kxLightSlot{};
        s.on = 0;
        s.kind = KX_LIGHT_PARALLEL;
        Set4(s.color, 1.0f, 1.0f, 1.0f, 1.0f);
        s.intensity = 1.0f;
        Set4(s.diffuse, 1.0f, 1.0f, 1.0f, 1.0f);
        s.spot_exponent = 1.0f;
        Set3(s.attenuation, 1.0f, 0.0f, 0.0f);
    }
    Set4(g.ambient, 0.0f, 0.0f, 0.0f, 0.0f);
}

// The fourth component is left alone. This colour is held apart from the slots, and
// kxUpdateLightState does not add it to the records.
void kxSetAmbientLight(float red, float green, float blue) {
    Set3(g.ambient, red, green, blue);
}

const float* kxGetAmbientLight() {
    return g.ambient;
}

// Leaves the on switch as it was. `desc` must hold the variant that `kind` names, since the kind
// decides which fields are read. Fields the kind does not use keep the values of the light that
// was in the slot before.
void kxSetLight(uint32_t slot, const kxLightDesc* desc, uint32_t kind) {
    kxLightSlot* s = Slot(slot);
    if (!s)
        return;
    s->kind = kind;
    switch (kind & 0x3F) {
    case KX_LIGHT_PARALLEL:
        Copy(s->direction, desc->parallel.direction, 3);
        StoreColor(s, desc);
        break;
    case KX_LIGHT_POINT: {
        const kxPointLightDesc& d = desc->point;
        Copy(s->position, d.position, 3);
        StoreColor(s, desc);
        StoreRange(s, d.falloff_start, d.falloff_end);
        // Must follow StoreRange, which writes an attenuation of its own; in the opposite order
        // these constants would be lost. The two spot cases depend on the same order.
        Set3(s->attenuation, 1.0f, 0.020833f, 0.000868f);
        break;
    }
    case KX_LIGHT_SPOT: {
        const kxSpotLightDesc& d = desc->spot;
        Copy(s->position, d.position, 3);
        Copy(s->target, d.target, 3);
        StoreColor(s, desc);
        StoreRange(s, d.falloff_start, d.falloff_end);
        Set3(s->attenuation, 1.0f, 0.1137f, 0.001f);
        StoreCone(s, d.inner_angle, d.outer_angle, 1.0f);
        break;
    }
    case KX_LIGHT_ANGLED_SPOT: {
        const kxAngledSpotLightDesc& d = desc->angled_spot;
        Copy(s->position, d.position, 3);
        StoreRotation(s, d.rotation_order, d.angles);
        StoreColor(s, desc);
        StoreRange(s, d.falloff_start, d.falloff_end);
        Set3(s->attenuation, 1.0f, 0.1137f, 0.001f);
        StoreCone(s, d.inner_angle, d.outer_angle, 1.0f);
        break;
    }
    case KX_LIGHT_TARGET_PARALLEL: {
        const kxTargetParallelLightDesc& d = desc->target_parallel;
        Copy(s->position, d.position, 3);
        Copy(s->target, d.target, 3);
        StoreColor(s, desc);
        // No constants follow here, so the attenuation that StoreRange derived from the start
        // stays in force. The same goes for the angled parallel light.
        StoreRange(s, d.falloff_start, d.falloff_end);
        s->parameter[0] = d.parameter1;
        s->parameter[1] = d.parameter2;
        break;
    }
    case KX_LIGHT_ANGLED_PARALLEL: {
        const kxAngledParallelLightDesc& d = desc->angled_parallel;
        Copy(s->position, d.position, 3);
        StoreRotation(s, d.rotation_order, d.angles);
        StoreColor(s, desc);
        StoreRange(s, d.falloff_start, d.falloff_end);
        s->parameter[0] = d.parameter1;
        s->parameter[1] = d.parameter2;
        break;
    }
    default:
        return;
    }
    // Diffuse and specular start from the light's colour and ambient from zero, so values set
    // through kxSetLightDiffuse, kxSetLightSpecular or kxSetLightAmbient last only if those calls
    // come after kxSetLight.
    Copy(s->diffuse, s->color, 4);
    Copy(s->specular, s->color, 4);
    Set4(s->ambient, 0.0f, 0.0f, 0.0f, 0.0f);
}

// The value 1 alone switches the light on; other non-zero values switch it off. The rest of the
// slot is kept, so the light can come back unchanged.
void kxSwitchLight(uint32_t slot, int32_t on) {
    if (kxLightSlot* s = Slot(slot))
        s->on = on == 1 ? 1 : 0;
}

const kxLightSlot* kxGetLightSlot(uint32_t slot) {
    return Slot(slot);
}

void kxSetLightSpecular(uint32_t slot, float red, float green, float blue, float alpha) {
    if (kxLightSlot* s = Slot(slot))
        Set4(s->specular, red, green, blue, alpha);
}

void kxSetLightKind(uint32_t slot, uint32_t kind) {
    if (kxLightSlot* s = Slot(slot))
        s->kind = kind;
}

void kxSetLightPosition(uint32_t slot, float x, float y, float z) {
    if (kxLightSlot* s = Slot(slot))
        Set3(s->position, x, y, z);
}

void kxSetLightDirection(uint32_t slot, float x, float y, float z) {
    if (kxLightSlot* s = Slot(slot))
        Set3(s->direction, x, y, z);
}

void kxSetLightTarget(uint32_t slot, float x, float y, float z) {
    if (kxLightSlot* s = Slot(slot))
        Set3(s->target, x, y, z);
}

void kxSetLightRotation(uint32_t slot, int32_t order, int32_t angle_x, int32_t angle_y, int32_t angle_z) {
    const int32_t angles[3] = {angle_x, angle_y, angle_z};
    if (kxLightSlot* s = Slot(slot))
        StoreRotation(s, order, angles);
}

// Changes the colour field alone. The records are built from diffuse and specular, which
// kxSetLight copied from the colour earlier and which have their own setters.
void kxSetLightColor(uint32_t slot, float red, float green, float blue) {
    if (kxLightSlot* s = Slot(slot))
        Set3(s->color, red, green, blue);
}

void kxSetLightAlpha(uint32_t slot, float alpha) {
    if (kxLightSlot* s = Slot(slot))
        s->color[3] = alpha;
}

void kxSetLightIntensity(uint32_t slot, float intensity) {
    if (kxLightSlot* s = Slot(slot))
        s->intensity = intensity;
}

void kxSetLightRange(uint32_t slot, float start, float end) {
    if (kxLightSlot* s = Slot(slot))
        StoreRange(s, start, end);
}

void kxSetLightAttenuation(uint32_t slot, float constant, float linear, float quadratic) {
    if (kxLightSlot* s = Slot(slot))
        Set3(s->attenuation, constant, linear, quadratic);
}

void kxSetLightCone(uint32_t slot, int32_t inner_angle, int32_t outer_angle, float spot_exponent) {
    if (kxLightSlot* s = Slot(slot))
        StoreCone(s, inner_angle, outer_angle, spot_exponent);
}

// Half angles are doubled to the full angles the slot holds: a half angle of 30 degrees equals 60
// in kxSetLightCone. Doubling after the conversion to float avoids integer overflow. The exponent
// goes back to 1.
void kxSetLightConeHalf(uint32_t slot, int32_t inner_half_angle, int32_t outer_half_angle) {
    if (kxLightSlot* s = Slot(slot)) {
        s->cone_inner = float(inner_half_angle) * 2.0f * KX_ANGLE_TO_RADIAN;
        s->cone_outer = float(outer_half_angle) * 2.0f * KX_ANGLE_TO_RADIAN;
        s->spot_exponent = 1.0f;
    }
}

void kxSetLightDiffuse(uint32_t slot, float red, float green, float blue, float alpha) {
    if (kxLightSlot* s = Slot(slot))
        Set4(s->diffuse, red, green, blue, alpha);
}

void kxSetLightAmbient(uint32_t slot, float red, float green, float blue, float alpha) {
    if (kxLightSlot* s = Slot(slot))
        Set4(s->ambient, red, green, blue, alpha);
}

void kxSetLightPair(uint32_t slot, float parameter1, float parameter2) {
    if (kxLightSlot* s = Slot(slot)) {
        s->parameter[0] = parameter1;
        s->parameter[1] = parameter2;
    }
}

// ---- update ---------------------------------------------------------------------------------

void kxUpdateLightState() {
    // Two passes are needed because the start of the point and spot records depends on how many
    // lights were picked for the groups before them: the first pass assigns groups and counts, the
    // second writes the records.
    kxLightState& st = g.state;
    const float* view = kxGetViewMatrix();

    // Selection: at most four lights per group, first slots first.
    Group groups[KX_LIGHT_SLOT_COUNT];
    int32_t counts[3] = {0, 0, 0};
    for (uint32_t i = 0; i < KX_LIGHT_SLOT_COUNT; ++i) {
        const kxLightSlot& s = g.slots[i];
        Group group = s.on == 1 ? GroupOf(s.kind) : kNone;
        // A full group turns further lights away, in slot order. kNone must be ruled out first, as
        // it is not a valid index into `counts`.
        if (group != kNone && counts[group] >= int32_t(KX_LIGHT_GROUP_MAX))
            group = kNone;
        if (group != kNone)
            ++counts[group];
        groups[i] = group;
    }
    st.parallel_count = counts[kParallel];
    st.point_count = counts[kPoint];
    st.spot_count = counts[kSpot];

    // First record index of each group: with 2 parallel, 1 point and 3 spot lights the runs begin
    // at 0, 2 and 3, leaving no gaps.
    int32_t next[3] = {0, st.parallel_count, st.parallel_count + st.point_count};
    for (uint32_t i = 0; i < KX_LIGHT_SLOT_COUNT; ++i) {
        Group group = groups[i];
        if (group == kNone)
            continue;
        kxLightSlot* s = &g.slots[i];
        int32_t index = next[group]++;
        UpdateDirections(s, view);
        FillRecord(&st.records[index], s, group);
        if (group == kPoint) {
            // The falloff arrays count from zero within their group, unlike the records: with 2
            // parallel lights, the point light at record 3 uses array element 1.
            int32_t k = index - st.parallel_count;
            st.point_falloff_end[k] = s->falloff_end;
            st.point_falloff_scale[k] = FalloffScale(s);
        } else if (group == kSpot) {
            int32_t k = index - st.parallel_count - st.point_count;
            st.spot_falloff_end[k] = s->falloff_end;
            st.spot_falloff_scale[k] = FalloffScale(s);
            st.spot_angle_scale[k] = AngleScale(s);
        }
    }
}

const kxLightState* kxGetLightState() {
    return &g.state;
}

// ---- upload into a standard shader ----------------------------------------------------------

namespace {

// Takes the smaller of the configured limit and the lights present, with a floor of zero so that a
// negative limit cannot reach the upload counts.
int32_t Used(int32_t configured, int32_t count) {
    int32_t used = configured < count ? configured : count;
    return used > 0 ? used : 0;
}

void UploadRecord(plat::GfxConstantTable* table, plat::GfxDevice* device, const kxStdShaderLightHandles& h,
                  const kxLightRecord& r) {
    const struct {
        plat::GfxHandle handle;
        const float* value;
    } vectors[] = {{h.ambient, r.ambient},
                   {h.diffuse, r.diffuse},
                   {h.specular, r.specular},
                   {h.position, r.position},
                   {h.half_vector, r.half_vector}};
    for (const auto& v : vectors)
        if (v.handle)
            table->SetVector(device, v.handle, v.value);
    if (h.spot_direction) {
        // The falloff end travels in the fourth component, which the direction leaves free.
        const float direction[4] = {r.spot_direction[0], r.spot_direction[1], r.spot_direction[2],
                                    r.falloff_end};
        table->SetVector(device, h.spot_direction, direction);
    }
    const struct {
        plat::GfxHandle handle;
        float value;
    } scalars[] = {
        {h.spot_exponent, r.spot_exponent},           {h.spot_cutoff, r.spot_cutoff},
        {h.spot_cos_cutoff, r.spot_cos_cutoff},       {h.constant_attenuation, r.constant_attenuation},
        {h.linear_attenuation, r.linear_attenuation}, {h.quadratic_attenuation, r.quadratic_attenuation}};
    for (const auto& s : scalars)
        if (s.handle)
            table->SetFloat(device, s.handle, s.value);
}

// The three runs of records into the shader's light-source elements: parallel lights from
// element 0, then point lights, then spot lights, each run stopping at the first element the
// shader lacks.
void UploadRecords(plat::GfxConstantTable* table, plat::GfxDevice* device, const kxStdShaderHandles& h,
                   const int32_t used[3]) {
    if (!table || !h.light_source[0].element)
        return;
    const kxLightState& st = g.state;
    // Records are packed by the lights found, while shader elements are filled by the lights used.
    // With 4 parallel lights and a limit of 2, the first point light is record 4 but goes to
    // element 2.
    const int32_t first_record[3] = {0, st.parallel_count, st.parallel_count + st.point_count};
    int32_t element = 0;
    for (int group = 0; group < 3; ++group) {
        for (int32_t i = 0; i < used[group]; ++i) {
            int32_t e = element + i;
            if (e >= KX_STD_SHADER_LIGHT_RECORDS || !h.light_source[e].element)
                break;
            UploadRecord(table, device, h.light_source[e], st.records[first_record[group] + i]);
        }
        // Advances by the whole used count even if the loop stopped early, so the place of a later
        // group depends on the counts alone.
        element += used[group];
    }
}

void UploadArray(plat::GfxConstantTable* table, plat::GfxDevice* device, plat::GfxHandle handle,
                 const float* values, int32_t count) {
    if (table && handle)
        table->SetFloatArray(device, handle, values, uint32_t(count));
}

} // namespace

// Sends the packed state as it stands at the call. A null entry is ignored, and either constant
// table may be null. The shader configuration can lower the number of lights sent per group.
void kxUploadLights(const kxStdShader* entry) {
    if (!entry)
        return;
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    const kxLightState& st = g.state;
    const int32_t used[3] = {Used(config.max_parallel_light, st.parallel_count),
                             Used(config.max_point_light, st.point_count),
                             Used(config.max_spot_light, st.spot_count)};
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxConstantTable* vs = entry->vertex_constants;
    plat::GfxConstantTable* ps = entry->pixel_constants;

    UploadRecords(vs, device, entry->vs, used);
    UploadRecords(ps, device, entry->ps, used);

    if (vs) {
        const plat::GfxHandle counts[3] = {entry->vs.num_parallel_light, entry->vs.num_point_light,
                                           entry->vs.num_spot_light};
        // Counts are sent even when zero; otherwise the shader would keep the number from an
        // earlier upload.
        for (int group = 0; group < 3; ++group)
            if (counts[group])
                vs->SetInt(device, counts[group], used[group]);
    }
    if (used[1] > 0) {
        UploadArray(vs, device, entry->vs.point_light_fall_off_end, st.point_falloff_end, used[1]);
        UploadArray(vs, device, entry->vs.point_light_fall_off_scale, st.point_falloff_scale, used[1]);
        UploadArray(ps, device, entry->ps.point_light_fall_off_end, st.point_falloff_end, used[1]);
        UploadArray(ps, device, entry->ps.point_light_fall_off_scale, st.point_falloff_scale, used[1]);
    }
    // The spot arrays go to the vertex constants alone, unlike the point arrays, which go to both
    // tables.
    if (used[2] > 0) {
        UploadArray(vs, device, entry->vs.spot_light_fall_off_end, st.spot_falloff_end, used[2]);
        UploadArray(vs, device, entry->vs.spot_light_fall_off_scale, st.spot_falloff_scale, used[2]);
        UploadArray(vs, device, entry->vs.spot_light_angle_scale, st.spot_angle_scale, used[2]);
    }
}
