// Key-frame tracks and event keys: the engine behind the shot-frame behaviour. A track record in
// effect data holds keys (time, value, mode, an event-list reference and, in the longer layouts,
// a control value); a binding ties one track to the value it animates and is stepped once per
// frame. Event keys attach conditional groups of events to keys: they test input, script
// globals, received and shared parameters, run spangle commands and steer the track.
//
// Records are read in place and never written, except the value records that event 16 sets.
// Resolved references are kept in the binding's side table; no pointer is ever written into
// loaded data. Not thread safe: bindings run on the main thread inside the tree passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LwkEssence;
class LwkSglDataControl;
class LwkSpangle;
struct LwkTrackBinding;

// Key layouts (the track's layout byte): key sizes 24, 28 and 40 bytes.
enum : uint8_t {
    LWK_TRACK_KEYS_24 = 0,
    LWK_TRACK_KEYS_28 = 1,
    LWK_TRACK_KEYS_40 = 2,
};

// Track flags.
enum : uint32_t {
    LWK_TRACK_LOOP = 0x1,
    LWK_TRACK_LINK = 0x2, // track controls apply to the next binding as well
    LWK_TRACK_EVENTS = 0x80000000u,
};

// Binding flags.
enum : uint32_t {
    LWK_BINDING_HELD = 0x1,
    LWK_BINDING_STOPPED = 0x2,
};

// Step result bits.
enum : uint32_t {
    LWK_STEP_AT_KEY = 0x1,
    LWK_STEP_BETWEEN = 0x2,
    LWK_STEP_JUMPED = 0x20000000u,
    LWK_STEP_STOPPED = 0x40000000u,
    LWK_STEP_KEY_CHANGED = 0x80000000u,
};

// A key as it lies in a track (the first 24 bytes of every layout).
struct LwkTrackKey {
    uint32_t time;  // i32, or f32 for value type 2
    uint32_t value; // by value type
    uint8_t mode;   // 1: the track stops on reaching the key
    uint8_t pad[3];
    uint32_t eventRef[2]; // essence reference of the key's event list {code, index}
    uint32_t resolved;    // filled by nothing; the binding's side table holds the list
};
static_assert(sizeof(LwkTrackKey) == 24, "the short key is 24 bytes");
constexpr size_t LWK_TRACK_KEY_CONTROL = 24; // offset of the control value (28- and 40-byte keys)

// A track record: header, then the keys.
struct LwkTrackRecord {
    uint8_t valueType;
    uint8_t kind;   // interpolation kind 0..5
    uint8_t layout; // LWK_TRACK_KEYS_*
    uint8_t pad;
    uint32_t flags; // LWK_TRACK_*
    int32_t keyCount;
};
static_assert(sizeof(LwkTrackRecord) == 12, "the track header is 12 bytes");

// A condition or event (40 bytes).
struct LwkTrackItem {
    uint32_t kind;
    int32_t n; // condition: *when*; event: N
    int32_t a;
    int32_t b;
    int32_t c;       // condition: c; event: target
    uint32_t ref[2]; // essence reference {code, index}
    uint32_t spare[2];
    int32_t word36; // condition 9 / event 2: link-table index; events: C (float bits)
};
static_assert(sizeof(LwkTrackItem) == 40, "conditions and events are 40 bytes");

// A group of an event list (48 bytes): condition, events (self-relative), event count.
struct LwkTrackGroup {
    LwkTrackItem condition;
    int32_t events; // self-relative offset of the first event; 0 none
    int32_t eventCount;
};
static_assert(sizeof(LwkTrackGroup) == 48, "event groups are 48 bytes");

// An event list: group count, then the groups.
struct LwkTrackEventList {
    int32_t groupCount;
};

// Interpolator: (p, q, control, fixed fraction 0..4096, float fraction).
using LwkTrackInterp = uint32_t (*)(uint32_t p, uint32_t q, uint32_t c, int32_t t, float tf);
using LwkTrackStepFn = uint32_t (*)(LwkTrackBinding* binding, void* out);

// Resolves an essence reference {code, index} of a record; null when nothing is found.
using LwkTrackResolver = const void* (*)(const uint32_t* ref, void* context);

// Where a binding's records come from: their data control (ContainsRange), or a plain byte range
// when there is none, and the resolver of references (LwkResolveEssenceRef over the spangle
// when null).
struct LwkTrackSource {
    const LwkSglDataControl* data = nullptr;
    const void* begin = nullptr;
    size_t size = 0;
    LwkTrackResolver resolve = nullptr;
    void* context = nullptr;
};

constexpr int32_t LWK_TRACK_MAX_RUNNING = 8;

struct LwkTrackSideEntry {
    const void* reference; // the reference words' address in the record
    const void* target;    // what they resolve to (checked to lie inside the records)
};

struct LwkTrackBinding {
    uint8_t valueType;
    uint32_t* target; // the animated value
    uint32_t base;    // the target's value when bound
    union {
        int32_t i;
        float f;
    } time;
    int32_t key;
    int32_t prevKey;
    const LwkTrackRecord* track; // null: idle
    LwkTrackStepFn step;
    LwkTrackInterp interp;
    const void* timeStep; // int32_t*, or float* for value type 2
    union {
        int32_t i;
        float f;
    } startTime, endTime;
    LwkEssence* targetEssence;
    uint32_t flags;
    uint32_t refs[2][2]; // data references of the target and the track
    // Run-time links: the behaviour's spangle, the next binding (link flag), the link table of
    // events 2 and condition 9, the resolved references and the lists now running.
    LwkSpangle* spangle;
    LwkTrackBinding* next;
    LwkTrackBinding** links;
    int32_t linkCount;
    LwkTrackSideEntry* side;
    int32_t sideCount;
    const LwkTrackEventList* running[LWK_TRACK_MAX_RUNNING];
    int32_t runningCount;
    uint32_t stepFlags; // flags of the step in progress
};

// Time 0, keys -1/-1, no target, base 0, flags 0, no track or side table.
void LwkTrackInitBinding(LwkTrackBinding* binding);
// Binds `track` to `target` (its current value becomes the base). Keys, event lists, groups,
// events and the records they reference must lie inside the source's records, and the value
// records that events write must not lie over the track, lists, groups or events; else the
// binding stays idle: 0. 1 when bound. The side table is freed by LwkTrackFreeBinding.
int LwkTrackSetupBinding(LwkTrackBinding* binding, const LwkTrackRecord* track, uint32_t* target,
                         const void* timeStep, LwkSpangle* spangle, const LwkTrackSource& source);
void LwkTrackFreeBinding(LwkTrackBinding* binding);
// Start and end times from the first and last key.
void LwkTrackSetRange(LwkTrackBinding* binding);
// A held binding loses held and stopped.
void LwkTrackRelease(LwkTrackBinding* binding);
// Chooses the step entry point by the track's event bit and the target essence.
void LwkTrackSelectStep(LwkTrackBinding* binding);
// Null outside value types 0..9 and kinds 0..5, and where the type has no such kind.
LwkTrackInterp LwkTrackGetInterpolator(int32_t valueType, int32_t kind);
// Whether the value type is written added to the base value.
bool LwkTrackIsAdditive(int32_t valueType);

// One frame: the result bits above; 0, writing nothing, for an idle binding or a track without
// keys. The four entry points: with or without events, with or without refreshing the target
// essence when the key changed.
uint32_t LwkTrackStep(LwkTrackBinding* binding, void* out);
uint32_t LwkTrackStepPlain(LwkTrackBinding* binding, void* out);
uint32_t LwkTrackStepRefresh(LwkTrackBinding* binding, void* out);
uint32_t LwkTrackStepPlainRefresh(LwkTrackBinding* binding, void* out);

// Runs an event list on the binding (a list already running on it is not entered again).
uint32_t LwkTrackRunEvents(LwkTrackBinding* binding, const LwkTrackEventList* list, void* out,
                           uint32_t flags);
int LwkTrackTestCondition(LwkTrackBinding* binding, const LwkTrackItem* condition);
uint32_t LwkTrackDoEvent(LwkTrackBinding* binding, const LwkTrackItem* event, void* out, uint32_t flags);
// Track control N of the event (1 hold, 2 jump, 3 stop, 4 restart).
uint32_t LwkTrackControl(LwkTrackBinding* binding, const LwkTrackItem* event, void* out);

// The record an essence reference {code, index} names among the spangle's essences (the code's
// top 14 bits select the essence type); null for code 0, a negative index or nothing found.
const void* LwkResolveEssenceRef(const uint32_t* ref, LwkSpangle* spangle, LwkSpangle* owner);

// The colour key of the colour behaviours: curve kind, exponent, duration.
struct LwkColorKey {
    int32_t kind;
    float exponent;
    float duration;
};
uint32_t LwkColorCurveBlend(const LwkColorKey* key, uint32_t colorA, uint32_t colorB, float time,
                            float length);

// Size of one key of a layout; 0 for an unknown layout.
size_t LwkTrackKeySize(uint8_t layout);

// Writes track records, event lists and value records into one block, 4-byte aligned, for the
// tools and tests that make effect data (the block goes into an essence's parameter data). The
// group's event pointer is written self-relative, as the reader sees it after loading; the block
// stays valid when copied whole to a 4-byte boundary. Key and item references are written as
// given.
class LwkTrackWriter {
public:
    struct Key {
        uint32_t time = 0; // i32, or f32 bits for value type 2
        uint32_t value = 0;
        uint8_t mode = 0;
        uint32_t eventRef[2] = {0, 0};
        uint32_t control = 0; // 28- and 40-byte keys
    };
    struct Group {
        LwkTrackItem condition;
        std::vector<LwkTrackItem> events;
    };

    // Each answers the offset of what it appended. A key count below 0 writes that count with
    // the keys given (so a record may claim keys it does not hold).
    size_t AddTrack(uint8_t valueType, uint8_t kind, uint8_t layout, uint32_t flags,
                    const std::vector<Key>& keys, int32_t keyCount = -1);
    size_t AddEventList(const std::vector<Group>& groups);
    // {code, first, second}.
    size_t AddValueRecord(uint32_t code, int32_t first, int32_t second);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& MutableBytes() { return m_bytes; }

private:
    size_t Align();
    void Append(const void* bytes, size_t size);

    std::vector<uint8_t> m_bytes;
};

// A condition or event record with the given fields, the rest 0.
LwkTrackItem LwkMakeTrackItem(uint32_t kind, int32_t n = 0, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                              uint32_t refCode = 0, int32_t word36 = 0);
