// Lights of the rendering library: the light resource (ZeLight) with its 96-byte light record,
// light sets (ZeLightSet) that name the lights of a draw, the library's light-slot table that
// feeds the model library's eight fixed lights, and light motion (ZeLightMotion).
//
// Contract
// - Main thread only; the light-slot table and its valid bit are library-wide and unlocked.
// - Every change of the table clears the light-state valid bit; ZeLightSlotsUpload sends the
//   table to the model library (kx_light.h) only while that bit is clear, then sets it.
// - Table slots: 0 unused, 1 and 2 ambient, 3-10 the device lights 0-7. Slot numbers above 10
//   are ignored by every operation that takes one.
#pragma once

#include "zerith/ze_container.h"
#include "zerith/ze_motion_resource.h"
#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class ZeLightMotion;

// Record kind codes (word 0) and what the upload makes of them.
enum : uint32_t {
    ZE_LIGHT_KIND_AMBIENT = 0,
    ZE_LIGHT_KIND_DIRECTIONAL = 1, // also 3
    ZE_LIGHT_KIND_POINT = 2,       // also 4
    ZE_LIGHT_KIND_SPOT = 7,
    ZE_LIGHT_KIND_POINT18 = 18, // switched on without a description
};

// Light types of ZeLight (which setter made the light).
enum : int32_t {
    ZE_LIGHT_AMBIENT = 0,
    ZE_LIGHT_DIRECTIONAL = 2,
    ZE_LIGHT_DIRECTIONAL_SPECULAR = 3,
    ZE_LIGHT_POINT = 4,
    ZE_LIGHT_POINT_SPECULAR = 5,
    ZE_LIGHT_POINT_KIND18 = 6,
    ZE_LIGHT_SPOT = 7,
};

constexpr uint32_t ZE_LIGHT_SLOT_COUNT = 11;
constexpr uint32_t ZE_LIGHT_SET_LIGHTS = 8;

// 96 bytes, 24 words; also the layout of every light-slot table entry.
struct ZeLightRecord {
    uint32_t kind;        // word 0, low byte
    ZeVector position;    // words 1-4: position, or the negated direction of a directional light; w 1.0
    ZeVector target;      // words 5-8: spot target, w 1.0
    ZeAngle inner;        // word 9: spot inner cone angle
    ZeAngle outer;        // word 10: spot outer cone angle
    ZeColor color;        // words 11-14
    float intensity;      // word 15
    ZeColor specular;     // words 16-19
    float attenuation[2]; // words 20, 21: point lights the squares of start and end; spot lights
                          // -1 / (end - start) and end / (end - start)
    float start;          // word 22
    float end;            // word 23
};
static_assert(sizeof(ZeLightRecord) == 96, "light record is 24 words");

// Type numbers and kind codes: 1-5, 2-6, 3-1, 4-2, 7-18, 9-3, 10-4, 11-7; anything else gives 0.
uint32_t ZeLightTypeToKind(uint32_t type_number);
uint32_t ZeLightKindToType(uint32_t kind);
// Copies a whole record; a null source clears the destination.
void ZeLightRecordCopy(ZeLightRecord* dst, const ZeLightRecord* src);
// Word 0-23 of a record (0 for another index).
uint32_t ZeLightRecordWord(const ZeLightRecord* record, int index);
// Whole-record builders with intensity 0.0.
void ZeLightRecordAmbient(ZeLightRecord* out, const ZeColor* color);
void ZeLightRecordDirectional(ZeLightRecord* out, const ZeVector3* direction, const ZeColor* color,
                              const ZeColor* specular);
void ZeLightRecordPoint(ZeLightRecord* out, const ZeVector3* position, const ZeColor* color,
                        const ZeColor* specular, float start, float end);
void ZeLightRecordDirectionalRgb(ZeLightRecord* out, const ZeVector3* direction, float r, float g, float b);

class ZeLight : public ZeContainer {
public:
    ZeLight();
    // Lights are not loaded from data: reports error 119 and keeps the defaults (still ready).
    ZeLight(const void* data, size_t size);
    ~ZeLight() override;

    void CanRelocate(void* old_data, void* new_data) override;
    void OnRelocated(void* old_data, void* new_data) override;

    // Each rebuilds the whole record (cleared first when the light is ready) and sets the type.
    void SetAmbient(const ZeColor* color);
    void SetDirectional(const ZeVector3* direction, const ZeColor* color);
    void SetDirectionalSpecular(const ZeVector3* direction, const ZeColor* color, const ZeColor* specular);
    void SetPoint(const ZeVector3* position, const ZeColor* color, float start, float end);
    void SetPointSpecular(const ZeVector3* position, const ZeColor* color, const ZeColor* specular,
                          float start, float end);
    void SetPointKind18(const ZeVector3* position, const ZeColor* color, float start, float end);
    // Attenuation words -1 / (end - start) and end / (end - start); a span below 1e-12 stores
    // -1e12 and end x 1e12 (a step at the end distance).
    void SetSpot(const ZeVector3* position, const ZeVector3* target, const ZeColor* color, float start,
                 float end, ZeAngle inner, ZeAngle outer);

    void SetPosition(const ZeVector3* position); // word 4 = 1.0
    void SetDirection(const ZeVector3* direction);
    void SetSpotTarget(const ZeVector3* target);
    void SetSpotInner(ZeAngle inner);
    void SetSpotOuter(ZeAngle outer);
    void SetColor(const ZeColor* color);
    void SetColor(float r, float g, float b, float a); // each clamped to 0.0-1.0
    void SetSpecular(const ZeColor* color);
    void SetSpecular(float r, float g, float b, float a);
    void SetIntensity(float intensity);
    // Negative values become 0. The attenuation words follow the light: the spot form for a
    // spot light, the squares otherwise.
    void SetRange(float start, float end);
    void SetRangeStart(float start);
    void SetRangeEnd(float end);

    int32_t GetType() const { return m_iType; }
    void GetPosition(ZeVector3* out) const;
    void GetDirection(ZeVector3* out) const; // the negated words 1-3
    void GetSpotTarget(ZeVector3* out) const;
    ZeAngle GetSpotInner() const { return m_Record.inner; }
    ZeAngle GetSpotOuter() const { return m_Record.outer; }
    void GetColor(ZeColor* out) const;
    void GetSpecular(ZeColor* out) const;
    float GetIntensity() const { return m_Record.intensity; }
    void GetRange(float* start, float* end) const;
    float GetRangeStart() const { return m_Record.start; }
    float GetRangeEnd() const { return m_Record.end; }

    ZeLightRecord* GetRecord() { return &m_Record; }
    const ZeLightRecord* GetRecord() const { return &m_Record; }

    // Evaluates the motion at its current frame and sets the light from the result. 1, or 0 when
    // the light or the motion is not ready or the work block cannot be had.
    int ApplyMotion(ZeLightMotion* motion);
    // Sets the light from a model-library light description (head and block, as the light
    // motion evaluation writes it) by its kind: 1 parallel, 2 point, 4 spot, 16 parallel aimed
    // at a target, 32 parallel aimed by angles; 8 changes nothing. 1, or 0 for another kind or a
    // null description.
    int SetFromDescription(const void* description);
    // Enables table slot `slot` and copies the record into it.
    void CopyToSlot(uint32_t slot) const;

    ZeLightRecord m_Record;
    int32_t m_iType;

private:
    void SetDefaults();
    void Begin();
    void SetRangeWords();
};

// Names the lights of a draw and the device slot of each. Plain data: the render environment
// copies it whole.
struct ZeLightSet {
    uint32_t mask = 1023; // bit 0 ambient, bit 1 unused, bit n + 2 light n
    ZeLight* ambient = nullptr;
    ZeLight* ambient2 = nullptr; // stored, not applied
    ZeLight* lights[ZE_LIGHT_SET_LIGHTS] = {};
    uint32_t slots[ZE_LIGHT_SET_LIGHTS] = {};

    // Stores the light (index 0-7; other indices are ignored) and converts its record kind from
    // its type; types 2, 4 and 6 also zero its specular colour. Null only clears the entry.
    void SetLight(int index, ZeLight* light);
    void SetAmbientLight(ZeLight* light) { ambient = light; }
    void SetSecondAmbient(ZeLight* light) { ambient2 = light; }
    // Slots 3, 4, 5 ... in order to the lights of types 2-7; other slot words stay.
    void AssignSlots();
    // Switches the table off, hands the view matrix to the model library's lighting, and copies
    // the ambient light (bit 0) and every light n (bit n + 2) selected by both `mask` and the
    // set's own mask into their slots.
    void Apply(const ZeMatrix* view, uint32_t mask);
    // As Apply without copying records or touching the view matrix.
    void Enable(uint32_t mask);
};

// The library's light-slot table.
struct ZeLightSlotTable {
    ZeLightRecord records[ZE_LIGHT_SLOT_COUNT];
    uint32_t enabled[ZE_LIGHT_SLOT_COUNT];
};
const ZeLightSlotTable* ZeGetLightSlots();

void ZeLightSlotsOff(); // slots 1-10 off
void ZeLightSlotEnable(uint32_t slot, int on);
int ZeLightSlotIsEnabled(uint32_t slot);
void ZeLightSlotSet(uint32_t slot, const ZeLightRecord* record);
void ZeLightSlotsInvalidate();
// 1 while the model library holds the table as it is.
int ZeLightSlotsValid();
// When the valid bit is clear: ambient colour (slot 1 and/or slot 2 added), device lights 0-7
// from slots 3-10 by kind (1 and 3 parallel, 2 and 4 point, 7 spot, any other kind switched on
// without a description), then the model library's light state update; sets the valid bit.
void ZeLightSlotsUpload();
// Library start and shutdown; each answers 1.
int ZeLightsReset();
int ZeLightsShutdown();

// A light animation resource over the first "NZLI" (light data) and "NZML" (its key channels)
// payloads of a chunk file, with a current frame the owner steps.
struct ZeLightPair {
    void* light;                 // "NZLI" payload or null
    void* motion;                // "NZML" payload or null
    float GetStartFrame() const; // the motion's start frame, 0.0 without one
    float GetEndFrame() const;
};

class ZeLightMotion : public ZeMotionResource<ZeLightPair> {
public:
    // Works exactly as ZeCameraMotion, over the light payloads.
    ZeLightMotion(const void* data, size_t size);
};
