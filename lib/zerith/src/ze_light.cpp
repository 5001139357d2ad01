/*
 * Keeps light descriptions as plain records and hands them to the kx light device. A light
 * object's setters fill its record; a light set copies the records of chosen lights into a shared
 * slot table, and the upload turns enabled slots into device lights. Slots 1 and 2 are summed into
 * one ambient colour, and slots from 3 on map to device lights from 0. Enabling or setting a slot
 * clears a valid bit, and the upload does nothing while that bit is set. For a light set, the
 * order is SetLight, AssignSlots, Apply, then ZeLightSlotsUpload.
 */
#include "zerith/ze_light.h"

#include "kx/kx_camera.h"
#include "kx/kx_file.h"
#include "kx/kx_light.h"
#include "kx/kx_math.h"
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "ze_motion_data.h"
#include "zerith/ze_system.h"

#include <cstring>

namespace {

constexpr uint32_t kTagLight = OX_TAG('Z', 'L', 'I', 'T');
constexpr uint32_t kTagLightMotion = OX_TAG('Z', 'L', 'M', 'T');
// Slots 1 and 2 feed the ambient sum, so device light n sits in table slot n + 3: slot 3 is device
// light 0, slot 4 is device light 1.
constexpr uint32_t kFirstDeviceSlot = 3;
// Size of the temporary block in ApplyMotion. The assert below stops the build if a light
// description outgrows it.
constexpr size_t kDescriptionBlockSize = 144;
static_assert(kDescriptionBlockSize >= KX_LIGHT_BUFFER_SIZE, "the work block holds a light description");

// Shared by the slot functions below. Change it through ZeLightSlotEnable or ZeLightSlotSet: they
// also clear the valid bit, and a write that leaves the bit set would be skipped by the next
// upload.
ZeLightSlotTable g_slots;
// Bit 4: the model library holds the table as it is.
constexpr uint32_t kLightStateValid = 16;
// Starts without the valid bit, so the first upload does its work even if no slot was touched.
uint32_t g_light_state = 0;

// The index is unsigned, so a negative number passed by a caller wraps to a huge one and is
// refused as well.
bool SlotInRange(uint32_t slot) {
    return slot < ZE_LIGHT_SLOT_COUNT;
}

float Clamp01(float value) {
    if (value < 0.0f) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

void SetVector(ZeVector* out, float x, float y, float z, float w) {
    out->x = x;
    out->y = y;
    out->z = z;
    out->w = w;
}

const ZeColor kZeroColor = {0.0f, 0.0f, 0.0f, 0.0f};

// Attenuation words of a spot light. A span too small to divide by gives a step at the end
// distance: the fall-off is 0 before it and jumps to full past it.
void SpotAttenuation(float start, float end, float* out) {
    const float span = end - start;
    if (span < 1e-12f) {
        out[0] = -1e12f;
        out[1] = end * 1e12f;
    } else {
        out[0] = -1.0f / span;
        out[1] = end / span;
    }
}

// Point lights keep squared distances, so 10 to 20 becomes 100 and 400. These are not the slope
// and offset of a spot light, so the words must be rebuilt when a record changes between the two.
void PointAttenuation(float start, float end, float* out) {
    out[0] = start * start;
    out[1] = end * end;
}

} // namespace

// ---- free record functions -----------------------------------------------------------------

uint32_t ZeLightTypeToKind(uint32_t type_number) {
    switch (type_number) {
    case 1:
        return 5;
    case 2:
        return 6;
    case 3:
        return 1;
    case 4:
        return 2;
    case 7:
        return 18;
    case 9:
        return 3;
    case 10:
        return 4;
    case 11:
        return 7;
    default:
        return 0;
    }
}

uint32_t ZeLightKindToType(uint32_t kind) {
    switch (kind) {
    case 5:
        return 1;
    case 6:
        return 2;
    case 1:
        return 3;
    case 2:
        return 4;
    case 18:
        return 7;
    case 3:
        return 9;
    case 4:
        return 10;
    case 7:
        return 11;
    default:
        return 0;
    }
}

// A null source clears the destination, which is how ZeLightSlotSet empties a slot. Copying a
// record onto itself is skipped because memcpy must not be given overlapping blocks.
void ZeLightRecordCopy(ZeLightRecord* dst, const ZeLightRecord* src) {
    if (src == nullptr) {
        std::memset(dst, 0, sizeof(*dst));
    } else if (dst != src) {
        std::memcpy(dst, src, sizeof(*dst));
    }
}

// Reads the record as 24 words of 4 bytes: index 2 takes bytes 8 to 11. An index outside 0 to 23
// gives 0, which looks the same as a stored zero. Going through memcpy returns the raw bits of a
// float without breaking the aliasing rules.
uint32_t ZeLightRecordWord(const ZeLightRecord* record, int index) {
    if (index < 0 || index >= 24) {
        return 0;
    }
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(record) + 4 * index, 4);
    return word;
}

void ZeLightRecordAmbient(ZeLightRecord* out, const ZeColor* color) {
    std::memset(out, 0, sizeof(*out));
    out->color = *color;
    out->end = 1.0f;
}

// The position field holds the reversed direction with w 0, so a light shining along (0, -1, 0) is
// stored as (0, 1, 0, 0). A null specular means black.
void ZeLightRecordDirectional(ZeLightRecord* out, const ZeVector3* direction, const ZeColor* color,
                              const ZeColor* specular) {
    std::memset(out, 0, sizeof(*out));
    out->kind = ZeLightTypeToKind(3);
    SetVector(&out->position, -direction->x, -direction->y, -direction->z, 0.0f);
    out->color = *color;
    out->specular = specular != nullptr ? *specular : kZeroColor;
    out->end = 1.0f;
}

// w is 1 here because the field is a real position, unlike the reversed direction with w 0 of a
// directional record. Both the plain distances and their squares are stored.
void ZeLightRecordPoint(ZeLightRecord* out, const ZeVector3* position, const ZeColor* color,
                        const ZeColor* specular, float start, float end) {
    std::memset(out, 0, sizeof(*out));
    out->kind = ZeLightTypeToKind(4);
    SetVector(&out->position, position->x, position->y, position->z, 1.0f);
    out->color = *color;
    out->specular = specular != nullptr ? *specular : kZeroColor;
    PointAttenuation(start, end, out->attenuation);
    out->start = start;
    out->end = end;
}

void ZeLightRecordDirectionalRgb(ZeLightRecord* out, const ZeVector3* direction, float r, float g, float b) {
    std::memset(out, 0, sizeof(*out));
    SetVector(&out->position, -direction->x, -direction->y, -direction->z, 0.0f);
    out->color = ZeColor{r, g, b, 1.0f};
    out->end = 1.0f;
}

// ---- ZeLight -------------------------------------------------------------------------------

ZeLight::ZeLight() : ZeContainer() {
    SetTag(kTagLight);
    SetDefaults();
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

ZeLight::ZeLight(const void* data, size_t size) : ZeContainer(data, size) {
    SetTag(kTagLight);
    SetDefaults();
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

ZeLight::~ZeLight() {
    if (IsReady()) {
        std::memset(&m_Record, 0, sizeof(m_Record));
    }
}

void ZeLight::CanRelocate(void*, void*) {}

void ZeLight::OnRelocated(void*, void*) {}

// The kind word stays 0 although the type says directional. It gets its value from one of the full
// setters, such as SetPoint, or from ZeLightSet::SetLight, which derives it from the type.
void ZeLight::SetDefaults() {
    std::memset(&m_Record, 0, sizeof(m_Record));
    SetVector(&m_Record.position, 0.0f, 0.0f, -1.0f, 1.0f);
    m_Record.color = ZeColor{1.0f, 1.0f, 1.0f, 1.0f};
    m_Record.specular = ZeColor{1.0f, 1.0f, 1.0f, 1.0f};
    m_Record.start = 10.0f;
    m_Record.end = 20.0f;
    PointAttenuation(10.0f, 20.0f, m_Record.attenuation);
    m_Record.intensity = 1.0f;
    m_iType = ZE_LIGHT_DIRECTIONAL;
}

// Wipes the whole record so that nothing of the former kind survives, such as the target and
// angles of a spot light that becomes a point light. The full setters call this before reading
// their arguments, so those pointers must not point into this light's own record.
void ZeLight::Begin() {
    if (IsReady()) {
        std::memset(&m_Record, 0, sizeof(m_Record));
    }
}

// The strength of an ambient light has to be in its colour: the upload adds up the colours of
// slots 1 and 2 without reading the intensity.
void ZeLight::SetAmbient(const ZeColor* color) {
    Begin();
    m_Record.kind = ZE_LIGHT_KIND_AMBIENT;
    SetVector(&m_Record.position, 0.0f, 0.0f, 0.0f, m_Record.position.w);
    m_Record.color = *color;
    m_Record.specular = kZeroColor;
    m_Record.intensity = 1.0f;
    m_Record.attenuation[0] = 0.0f;
    m_Record.attenuation[1] = 0.0f;
    m_Record.start = 0.0f;
    m_Record.end = 1.0f;
    m_iType = ZE_LIGHT_AMBIENT;
}

void ZeLight::SetDirectionalSpecular(const ZeVector3* direction, const ZeColor* color,
                                     const ZeColor* specular) {
    Begin();
    m_Record.kind = ZE_LIGHT_KIND_DIRECTIONAL;
    // The direction is stored reversed, and GetDirection turns it back. It keeps its length here;
    // the upload normalizes its own copy.
    SetVector(&m_Record.position, -direction->x, -direction->y, -direction->z, m_Record.position.w);
    m_Record.color = *color;
    m_Record.specular = specular != nullptr ? *specular : kZeroColor;
    m_Record.intensity = 1.0f;
    m_Record.attenuation[0] = 0.0f;
    m_Record.attenuation[1] = 0.0f;
    m_Record.start = 0.0f;
    m_Record.end = 1.0f;
    // The type remembers whether a specular colour was given. ZeLightSet::SetLight relies on it to
    // decide whether the specular colour may stay.
    m_iType = specular != nullptr ? ZE_LIGHT_DIRECTIONAL_SPECULAR : ZE_LIGHT_DIRECTIONAL;
}

void ZeLight::SetDirectional(const ZeVector3* direction, const ZeColor* color) {
    SetDirectionalSpecular(direction, color, nullptr);
}

void ZeLight::SetPointSpecular(const ZeVector3* position, const ZeColor* color, const ZeColor* specular,
                               float start, float end) {
    Begin();
    m_Record.kind = ZE_LIGHT_KIND_POINT;
    SetVector(&m_Record.position, position->x, position->y, position->z, 1.0f);
    m_Record.color = *color;
    m_Record.specular = specular != nullptr ? *specular : kZeroColor;
    m_Record.intensity = 1.0f;
    PointAttenuation(start, end, m_Record.attenuation);
    m_Record.start = start;
    m_Record.end = end;
    m_iType = specular != nullptr ? ZE_LIGHT_POINT_SPECULAR : ZE_LIGHT_POINT;
}

void ZeLight::SetPoint(const ZeVector3* position, const ZeColor* color, float start, float end) {
    SetPointSpecular(position, color, nullptr, start, end);
}

// The point setter writes its own kind and type, so both must be replaced after the call, not
// before it.
void ZeLight::SetPointKind18(const ZeVector3* position, const ZeColor* color, float start, float end) {
    SetPointSpecular(position, color, nullptr, start, end);
    m_Record.kind = ZE_LIGHT_KIND_POINT18;
    m_iType = ZE_LIGHT_POINT_KIND18;
}

// The target is a point in space, not a direction, so moving the light alone also changes where it
// aims. The attenuation words are the spot pair: a range of 10 to 20 gives -0.1 and 2.
void ZeLight::SetSpot(const ZeVector3* position, const ZeVector3* target, const ZeColor* color, float start,
                      float end, ZeAngle inner, ZeAngle outer) {
    Begin();
    m_Record.kind = ZE_LIGHT_KIND_SPOT;
    SetVector(&m_Record.position, position->x, position->y, position->z, 1.0f);
    SetVector(&m_Record.target, target->x, target->y, target->z, 1.0f);
    m_Record.inner = inner;
    m_Record.outer = outer;
    m_Record.color = *color;
    m_Record.specular = kZeroColor;
    m_Record.intensity = 1.0f;
    SpotAttenuation(start, end, m_Record.attenuation);
    m_Record.start = start;
    m_Record.end = end;
    m_iType = ZE_LIGHT_SPOT;
}

void ZeLight::SetPosition(const ZeVector3* position) {
    SetVector(&m_Record.position, position->x, position->y, position->z, 1.0f);
}

// Leaves w alone. On a point or spot light this would overwrite the position, since both share the
// same field.
void ZeLight::SetDirection(const ZeVector3* direction) {
    m_Record.position.x = -direction->x;
    m_Record.position.y = -direction->y;
    m_Record.position.z = -direction->z;
}

void ZeLight::SetSpotTarget(const ZeVector3* target) {
    SetVector(&m_Record.target, target->x, target->y, target->z, 1.0f);
}

void ZeLight::SetSpotInner(ZeAngle inner) {
    m_Record.inner = inner;
}

void ZeLight::SetSpotOuter(ZeAngle outer) {
    m_Record.outer = outer;
}

// Stores the colour as given, so values above 1 survive. The overload with four floats clamps each
// of them to 0 to 1: 1.5 becomes 1 and -0.2 becomes 0.
void ZeLight::SetColor(const ZeColor* color) {
    m_Record.color = *color;
}

void ZeLight::SetColor(float r, float g, float b, float a) {
    m_Record.color = ZeColor{Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
}

void ZeLight::SetSpecular(const ZeColor* color) {
    m_Record.specular = *color;
}

void ZeLight::SetSpecular(float r, float g, float b, float a) {
    m_Record.specular = ZeColor{Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
}

// The full setters put the intensity back to 1, so call this after them.
void ZeLight::SetIntensity(float intensity) {
    m_Record.intensity = intensity;
}

// Must follow a change of start or end, or the attenuation words go stale. The type picks the
// form: 10 to 20 gives -0.1 and 2 for a spot light, and 100 and 400 for the others.
void ZeLight::SetRangeWords() {
    if (m_iType == ZE_LIGHT_SPOT) {
        SpotAttenuation(m_Record.start, m_Record.end, m_Record.attenuation);
    } else {
        PointAttenuation(m_Record.start, m_Record.end, m_Record.attenuation);
    }
}

// Negative distances become 0 before the words are derived: -5 and 20 on a point light are stored
// as 0 and 20, with words 0 and 400. SetRangeStart and SetRangeEnd store their value unclamped.
void ZeLight::SetRange(float start, float end) {
    m_Record.start = start < 0.0f ? 0.0f : start;
    m_Record.end = end < 0.0f ? 0.0f : end;
    SetRangeWords();
}

void ZeLight::SetRangeStart(float start) {
    m_Record.start = start;
    SetRangeWords();
}

void ZeLight::SetRangeEnd(float end) {
    m_Record.end = end;
    SetRangeWords();
}

void ZeLight::GetPosition(ZeVector3* out) const {
    out->Set(m_Record.position.x, m_Record.position.y, m_Record.position.z);
}

// Only meaningful for a directional light; for a point or spot light it gives the negated
// position.
void ZeLight::GetDirection(ZeVector3* out) const {
    out->Set(-m_Record.position.x, -m_Record.position.y, -m_Record.position.z);
}

void ZeLight::GetSpotTarget(ZeVector3* out) const {
    out->Set(m_Record.target.x, m_Record.target.y, m_Record.target.z);
}

void ZeLight::GetColor(ZeColor* out) const {
    *out = m_Record.color;
}

void ZeLight::GetSpecular(ZeColor* out) const {
    *out = m_Record.specular;
}

void ZeLight::GetRange(float* start, float* end) const {
    *start = m_Record.start;
    *end = m_Record.end;
}

// Translates a kx light description into one of the full setters, so what the record held before
// is lost. A null description, a null block or an unknown kind returns 0 and leaves the light as
// it was.
int ZeLight::SetFromDescription(const void* description) {
    if (description == nullptr) {
        return 0;
    }
    const kxLightData* head = static_cast<const kxLightData*>(description);
    const uint32_t kind = head->kind;
    const kxLightDesc* desc = head->block.get();
    if (desc == nullptr) {
        return 0;
    }
    const float* c = desc->common.color;
    const ZeColor color = {c[0], c[1], c[2], c[3]};
    // The shared vector is a direction for a parallel light but a position for point, spot and
    // target-parallel lights.
    ZeVector3 v;
    v.Set(desc->common.vector[0], desc->common.vector[1], desc->common.vector[2]);
    switch (kind) {
    case KX_LIGHT_PARALLEL:
        SetDirectional(&v, &color);
        break;
    case KX_LIGHT_POINT:
        SetPoint(&v, &color, desc->point.falloff_start, desc->point.falloff_end);
        break;
    case KX_LIGHT_SPOT: {
        ZeVector3 target;
        target.Set(desc->spot.target[0], desc->spot.target[1], desc->spot.target[2]);
        SetSpot(&v, &target, &color, desc->spot.falloff_start, desc->spot.falloff_end, desc->spot.inner_angle,
                desc->spot.outer_angle);
        break;
    }
    case KX_LIGHT_TARGET_PARALLEL: {
        const float* t = desc->target_parallel.target;
        ZeVector3 direction;
        // The light shines from its position towards the target: from (0, 10, 0) to (0, 0, 0)
        // gives (0, -10, 0), which SetDirectional stores reversed as (0, 10, 0).
        direction.Set(t[0] - v.x, t[1] - v.y, t[2] - v.z);
        SetDirectional(&direction, &color);
        break;
    }
    case KX_LIGHT_ANGLED_PARALLEL: {
        const int32_t* a = desc->angled_parallel.angles;
        float m[16];
        // The order of the three turns changes the result. Values other than 1 and 4 use the XYZ
        // order.
        switch (desc->angled_parallel.rotation_order) {
        case 1:
            kxMakeRotationXZY(m, a[0], a[1], a[2]);
            break;
        case 4:
            kxMakeRotationZXY(m, a[0], a[1], a[2]);
            break;
        default:
            kxMakeRotationXYZ(m, a[0], a[1], a[2]);
            break;
        }
        // (0, 0, -1) turned by the rotation.
        ZeVector direction = {-m[8], -m[9], -m[10], 0.0f};
        ZeVecNormalize(&direction, nullptr);
        ZeVector3 d;
        d.Set(direction.x, direction.y, direction.z);
        SetDirectional(&d, &color);
        break;
    }
    case KX_LIGHT_ANGLED_SPOT:
        return 1;
    default:
        return 0;
    }
    // Has to come last, because the setter called above has just put the intensity back to 1.
    SetIntensity(desc->common.intensity);
    return 1;
}

// Evaluates the paired light and motion at the motion's current frame into a temporary
// description, then loads that like any other. Returns 0 and leaves the light alone if either
// object is not ready, the pair has no light or the allocation fails.
int ZeLight::ApplyMotion(ZeLightMotion* motion) {
    if (motion == nullptr || !IsReady() || !motion->IsReady()) {
        return 0;
    }
    const ZeLightPair* pair = motion->GetPair();
    if (pair == nullptr || pair->light == nullptr) {
        return 0;
    }
    void* block = OxHeapAlloc(kDescriptionBlockSize);
    if (block == nullptr) {
        return 0;
    }
    std::memset(block, 0, kDescriptionBlockSize);
    kxEvalLightMotion(block, static_cast<const kxLightData*>(pair->light),
                      static_cast<const kxMotion*>(pair->motion), motion->GetFrame());
    SetFromDescription(block);
    // The block can go at once: SetFromDescription copied the values into the record and kept no
    // pointer to it.
    OxHeapFree(block);
    return 1;
}

// The slot receives a copy, so later changes to this light do not show until it is copied again.
// Both calls clear the valid bit, and the device changes at the next upload.
void ZeLight::CopyToSlot(uint32_t slot) const {
    if (!SlotInRange(slot)) {
        return;
    }
    ZeLightSlotEnable(slot, 1);
    ZeLightSlotSet(slot, &m_Record);
}

// ---- ZeLightSet ----------------------------------------------------------------------------

void ZeLightSet::SetLight(int index, ZeLight* light) {
    if (index < 0 || index >= int(ZE_LIGHT_SET_LIGHTS)) {
        return;
    }
    lights[index] = light;
    if (light == nullptr) {
        return;
    }
    ZeLightRecord& record = light->m_Record;
    switch (light->GetType()) {
    case ZE_LIGHT_DIRECTIONAL:
        record.specular = kZeroColor;
        record.kind = ZE_LIGHT_KIND_DIRECTIONAL;
        break;
    case ZE_LIGHT_DIRECTIONAL_SPECULAR:
        record.kind = ZE_LIGHT_KIND_DIRECTIONAL;
        break;
    case ZE_LIGHT_POINT:
        record.specular = kZeroColor;
        record.kind = ZE_LIGHT_KIND_POINT;
        break;
    case ZE_LIGHT_POINT_SPECULAR:
        record.kind = ZE_LIGHT_KIND_POINT;
        break;
    case ZE_LIGHT_POINT_KIND18:
        record.specular = kZeroColor;
        record.kind = ZE_LIGHT_KIND_POINT18;
        break;
    case ZE_LIGHT_SPOT:
        record.kind = ZE_LIGHT_KIND_SPOT;
        break;
    default:
        break;
    }
}

// Gives out slots without gaps, in list order, starting at 3. With lights in places 0 and 2 and
// place 1 empty, slots[0] is 3 and slots[2] is 4. Run it after the list changes and before Apply
// or Enable, which read these numbers.
void ZeLightSet::AssignSlots() {
    uint32_t next = kFirstDeviceSlot;
    for (uint32_t n = 0; n < ZE_LIGHT_SET_LIGHTS; ++n) {
        if (lights[n] == nullptr) {
            continue;
        }
        const int32_t type = lights[n]->GetType();
        if (type >= ZE_LIGHT_DIRECTIONAL && type <= ZE_LIGHT_SPOT) {
            slots[n] = next++;
        }
    }
}

// Switches everything off first, so lights of an earlier set do not linger. A light is used if its
// bit is set in both select and mask: bit 0 is the ambient light and bit n + 2 is light n. A
// select of 9 therefore means the ambient light and light 1.
void ZeLightSet::Apply(const ZeMatrix* view, uint32_t select) {
    ZeLightSlotsOff();
    if (view != nullptr) {
        kxSetViewMatrix(view->m);
    }
    const uint32_t both = select & mask;
    if (ambient != nullptr && (both & 1) != 0) {
        ambient->CopyToSlot(1);
    }
    for (uint32_t n = 0; n < ZE_LIGHT_SET_LIGHTS; ++n) {
        if (lights[n] != nullptr && (both & (4u << n)) != 0) {
            lights[n]->CopyToSlot(slots[n]);
        }
    }
}

// Chooses lights by the same bits as Apply but copies no records, so it shows what an earlier
// Apply left in the slots. Use Apply again after a light has changed.
void ZeLightSet::Enable(uint32_t select) {
    ZeLightSlotsOff();
    const uint32_t both = select & mask;
    if (ambient != nullptr && (both & 1) != 0) {
        ZeLightSlotEnable(1, 1);
    }
    for (uint32_t n = 0; n < ZE_LIGHT_SET_LIGHTS; ++n) {
        if (lights[n] != nullptr && (both & (4u << n)) != 0) {
            ZeLightSlotEnable(slots[n], 1);
        }
    }
}

// ---- light-slot table ----------------------------------------------------------------------

const ZeLightSlotTable* ZeGetLightSlots() {
    return &g_slots;
}

// Starts at slot 1 and leaves slot 0 alone. The records stay in place, which is what lets
// ZeLightSet::Enable switch them on again without a new copy.
void ZeLightSlotsOff() {
    for (uint32_t slot = 1; slot < ZE_LIGHT_SLOT_COUNT; ++slot) {
        ZeLightSlotEnable(slot, 0);
    }
}

// Clears the valid bit even if the flag already had this value, so each accepted call costs a full
// upload later.
void ZeLightSlotEnable(uint32_t slot, int on) {
    if (!SlotInRange(slot)) {
        return;
    }
    g_slots.enabled[slot] = on != 0 ? 1 : 0;
    ZeLightSlotsInvalidate();
}

int ZeLightSlotIsEnabled(uint32_t slot) {
    return SlotInRange(slot) && g_slots.enabled[slot] != 0 ? 1 : 0;
}

// A null record zeroes the slot. The enabled flag is not touched, so a slot also needs
// ZeLightSlotEnable to take effect.
void ZeLightSlotSet(uint32_t slot, const ZeLightRecord* record) {
    if (!SlotInRange(slot)) {
        return;
    }
    ZeLightRecordCopy(&g_slots.records[slot], record);
    ZeLightSlotsInvalidate();
}

void ZeLightSlotsInvalidate() {
    g_light_state &= ~kLightStateValid;
}

int ZeLightSlotsValid() {
    return (g_light_state & kLightStateValid) != 0 ? 1 : 0;
}

// Brings the device in line with the table, or returns at once if nothing changed since the last
// time. It rebuilds all device lights, not just the changed ones.
void ZeLightSlotsUpload() {
    if ((g_light_state & kLightStateValid) != 0) {
        return;
    }
    const ZeLightRecord* records = g_slots.records;
    if (g_slots.enabled[1] != 0 || g_slots.enabled[2] != 0) {
        float ambient[3] = {0.0f, 0.0f, 0.0f};
        // The device takes a single ambient colour, so the enabled ones of the two slots are added
        // without a clamp: red 0.2 and 0.3 give 0.5.
        for (uint32_t slot = 1; slot <= 2; ++slot) {
            if (g_slots.enabled[slot] != 0) {
                ambient[0] += records[slot].color.r;
                ambient[1] += records[slot].color.g;
                ambient[2] += records[slot].color.b;
            }
        }
        kxSetAmbientLight(ambient[0], ambient[1], ambient[2]);
    }
    for (uint32_t light = 0; light < KX_LIGHT_SLOT_COUNT; ++light) {
        const uint32_t slot = light + kFirstDeviceSlot;
        if (g_slots.enabled[slot] == 0) {
            kxSwitchLight(light, 0);
            continue;
        }
        const ZeLightRecord& r = records[slot];
        const float color[4] = {r.color.r, r.color.g, r.color.b, r.color.a};
        const float position[3] = {r.position.x, r.position.y, r.position.z};
        kxLightDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        uint32_t kind = 0;
        // Only the low byte selects the case. Kinds 1 and 3 share the directional path, and kinds
        // 2 and 4 the point path.
        switch (r.kind & 0xFF) {
        case 1:
        case 3: {
            // Works on a copy, so the record in the table keeps its length.
            ZeVector direction = r.position;
            ZeVecNormalize(&direction, nullptr);
            const float d[3] = {direction.x, direction.y, direction.z};
            kxInitParallelLight(&desc, color, r.intensity, d);
            kind = KX_LIGHT_PARALLEL;
            break;
        }
        case 2:
        case 4:
            kxInitPointLight(&desc, color, r.intensity, position, r.start, r.end);
            kind = KX_LIGHT_POINT;
            break;
        case 7: {
            const float target[3] = {r.target.x, r.target.y, r.target.z};
            kxInitSpotLight(&desc, color, r.intensity, position, target, r.inner, r.outer, r.start, r.end);
            kind = KX_LIGHT_SPOT;
            break;
        }
        default:
            break;
        }
        if (kind != 0) {
            kxSetLight(light, &desc, kind);
            // Red, green and blue of the specular colour; alpha stays as loading left it.
            kxSetLightSpecular(light, r.specular.r, r.specular.g, r.specular.b, r.color.a);
        }
        kxSwitchLight(light, 1);
    }
    kxUpdateLightState();
    // Set last, once the device has everything; any later slot change clears it again.
    g_light_state |= kLightStateValid;
}

// Only the enabled flags change here; the device lights go off at the next upload.
int ZeLightsReset() {
    ZeLightSlotsOff();
    return 1;
}

int ZeLightsShutdown() {
    return 1;
}

// ---- ZeLightMotion -------------------------------------------------------------------------

float ZeLightPair::GetStartFrame() const {
    return ZeMotionStartFrame(motion);
}

float ZeLightPair::GetEndFrame() const {
    return ZeMotionEndFrame(motion);
}

ZeLightMotion::ZeLightMotion(const void* data, size_t size)
    : ZeMotionResource<ZeLightPair>(data, size, kTagLightMotion, true) {}
