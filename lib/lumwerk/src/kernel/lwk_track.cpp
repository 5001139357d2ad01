/*
 * Plays keyframe tracks that drive one 32-bit word. Set-up checks a track and the records it
 * refers to and stores the resolved references in the binding; each step then finds the current
 * key from the binding's time, may run that key's event list, works out a value between two keys,
 * writes it to the target and moves the time on. Events can jump, hold or stop the track, steer
 * linked bindings, run further lists or send commands to the spangle. Stepping reads keys and
 * lists without range checks, so it relies on a successful set-up and on records that stay in
 * place.
 */
#include "kernel/lwk_track.h"

#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "common/lwk_record.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_value_ops.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_srpa.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times and values share plain 32-bit words, and the value type decides how to read them. Copying
// the bytes keeps the bits, where a cast would convert the number.
float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

uint32_t AsWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// ---- interpolators ---------------------------------------------------------------------------

uint32_t StepI(uint32_t p, uint32_t q, uint32_t, int32_t t, float) {
    // Integer times give the fraction as t in 4.12 fixed point, 4096 being 1.0; float tracks use
    // the last argument instead. A stepped value stays at p until the fraction is complete.
    return t < 4096 ? p : q;
}

uint32_t StepF(uint32_t p, uint32_t q, uint32_t, int32_t, float t) {
    return t < 1.0f ? p : q;
}

// The products are 64-bit because a full-range value times 4096 does not fit in 32. The shift
// rounds down: p 10, q 20, t 1024 gives 51200 >> 12 = 12.
int32_t LinearFixed(int32_t p, int32_t q, int32_t t) {
    return int32_t((int64_t(4096 - t) * p + int64_t(t) * q) >> 12);
}

// Quadratic curve from p to q pulled towards c. For p 0, c 100, q 100, t 2048 the weights are
// 1024, 2048 and 1024, and the result is 309248 >> 12 = 75. Each weight is cut off on its own, so
// their sum can fall short of 4096: at t 1 it is 4095.
int32_t QuadFixed(int32_t p, int32_t q, int32_t c, int32_t t) {
    const int64_t u = 4096 - t;
    const int64_t a = (u * u) >> 12;
    const int64_t b = (2 * u * t) >> 12;
    const int64_t d = (int64_t(t) * t) >> 12;
    return int32_t((a * p + b * c + d * q + 2048) >> 12);
}

// Eases in and out with 3t² - 2t³. The two weights add up to exactly 4096 whatever was cut from t2
// and t3. At t 1024, h1 is 768 - 128 = 640, so going from 0 to 100 gives 15.
int32_t SmoothFixed(int32_t p, int32_t q, int32_t t) {
    const int64_t t2 = (int64_t(t) * t) >> 12;
    const int64_t t3 = (t2 * t) >> 12;
    const int64_t h0 = 2 * t3 - 3 * t2 + 4096;
    const int64_t h1 = 3 * t2 - 2 * t3;
    return int32_t((h0 * p + h1 * q) >> 12);
}

uint32_t LinearI(uint32_t p, uint32_t q, uint32_t, int32_t t, float) {
    return uint32_t(LinearFixed(int32_t(p), int32_t(q), t));
}

uint32_t QuadI(uint32_t p, uint32_t q, uint32_t c, int32_t t, float) {
    return uint32_t(QuadFixed(int32_t(p), int32_t(q), int32_t(c), t));
}

uint32_t SmoothI(uint32_t p, uint32_t q, uint32_t, int32_t t, float) {
    return uint32_t(SmoothFixed(int32_t(p), int32_t(q), t));
}

uint32_t LinearF(uint32_t p, uint32_t q, uint32_t, int32_t, float t) {
    return AsWord((1.0f - t) * AsFloat(p) + t * AsFloat(q));
}

uint32_t QuadF(uint32_t p, uint32_t q, uint32_t c, int32_t, float t) {
    const float u = 1.0f - t;
    return AsWord(u * u * AsFloat(p) + 2.0f * u * t * AsFloat(c) + t * t * AsFloat(q));
}

uint32_t SmoothF(uint32_t p, uint32_t q, uint32_t, int32_t, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return AsWord((2.0f * t3 - 3.0f * t2 + 1.0f) * AsFloat(p) + (3.0f * t2 - 2.0f * t3) * AsFloat(q));
}

// Here the control word is a float slope and not a point on the curve: 1 gives a straight line, 0
// gives t², so half way through the time a quarter of the distance is covered. Both ends are met
// for any finite slope.
uint32_t EaseF(uint32_t p, uint32_t q, uint32_t c, int32_t, float t) {
    const float s = AsFloat(c);
    return AsWord(AsFloat(p) + (AsFloat(q) - AsFloat(p)) * (s * t + (1.0f - s) * t * t));
}

// Applies a fixed-point interpolator to the four bytes of a packed colour separately, so no
// channel carries into the next. The control word is split the same way.
template <int32_t (*F)(int32_t, int32_t, int32_t, int32_t)>
uint32_t PerByte3(uint32_t p, uint32_t q, uint32_t c, int32_t t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int32_t v =
            F(int32_t((p >> shift) & 0xFF), int32_t((q >> shift) & 0xFF), int32_t((c >> shift) & 0xFF), t);
        // Without the limit a result outside one byte would spill into the neighbouring channels
        // when it is shifted back.
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        out |= uint32_t(v) << shift;
    }
    return out;
}

// This adapter and the next give the two-point interpolators the four-argument shape PerByte3
// expects; the control byte is dropped.
int32_t LinearFixed3(int32_t p, int32_t q, int32_t, int32_t t) {
    return LinearFixed(p, q, t);
}
int32_t SmoothFixed3(int32_t p, int32_t q, int32_t, int32_t t) {
    return SmoothFixed(p, q, t);
}

uint32_t LinearC(uint32_t p, uint32_t q, uint32_t c, int32_t t, float) {
    return PerByte3<LinearFixed3>(p, q, c, t);
}
uint32_t QuadC(uint32_t p, uint32_t q, uint32_t c, int32_t t, float) {
    return PerByte3<QuadFixed>(p, q, c, t);
}
uint32_t SmoothC(uint32_t p, uint32_t q, uint32_t c, int32_t t, float) {
    return PerByte3<SmoothFixed3>(p, q, c, t);
}

// Row is the value type, column the track's kind. A null cell means no interpolation, and RunStep
// then holds the value of the earlier key.
const LwkTrackInterp kInterp[10][6] = {
    {StepI, LinearI, QuadI, nullptr, SmoothI, nullptr},   // 0 integer
    {StepI, LinearI, nullptr, nullptr, nullptr, nullptr}, // 1 integer
    {StepF, LinearF, QuadF, nullptr, SmoothF, EaseF},     // 2 float
    {StepI, LinearC, QuadC, nullptr, SmoothC, nullptr},   // 3 colour
    {},                                                   // 4
    {},                                                   // 5
    {StepI, LinearI, QuadI, nullptr, SmoothI, nullptr},   // 6 time, 4.12
    {StepI, nullptr, nullptr, nullptr, nullptr, nullptr}, // 7
    {StepI, nullptr, nullptr, nullptr, nullptr, nullptr}, // 8
    {},                                                   // 9
};

// ---- records ---------------------------------------------------------------------------------

const uint8_t* KeyAt(const LwkTrackRecord* track, int32_t i) {
    // The keys lie directly behind the track record, spaced by the layout's size and not by
    // sizeof(LwkTrackKey). The index is not checked here.
    return reinterpret_cast<const uint8_t*>(track + 1) + size_t(i) * LwkTrackKeySize(track->layout);
}

const LwkTrackKey* Key(const LwkTrackRecord* track, int32_t i) {
    return reinterpret_cast<const LwkTrackKey*>(KeyAt(track, i));
}

uint32_t KeyControl(const LwkTrackRecord* track, int32_t i) {
    // Keys of 24 bytes end before the control word, so reading it would run into the next key. The
    // zero makes EaseF follow plain t².
    if (track->layout == LWK_TRACK_KEYS_24) {
        return 0;
    }
    uint32_t c;
    std::memcpy(&c, KeyAt(track, i) + LWK_TRACK_KEY_CONTROL, 4);
    return c;
}

// Value type 2 makes the time a float as well as the value; the other types count time in signed
// integers. The time helpers below all branch on this.
bool IsFloat(const LwkTrackBinding* b) {
    return b->valueType == 2;
}

bool TimeBefore(const LwkTrackBinding* b, uint32_t keyTime) {
    return IsFloat(b) ? b->time.f < AsFloat(keyTime) : b->time.i < int32_t(keyTime);
}

void SetTimeToKey(LwkTrackBinding* b, int32_t key) {
    const uint32_t t = Key(b->track, key)->time;
    if (IsFloat(b)) {
        b->time.f = AsFloat(t);
    } else {
        b->time.i = int32_t(t);
    }
}

void SetTimeZero(LwkTrackBinding* b) {
    if (IsFloat(b)) {
        b->time.f = 0.0f;
    } else {
        b->time.i = 0;
    }
}

void AdvanceTime(LwkTrackBinding* b) {
    if (IsFloat(b)) {
        // The step is read through the pointer at each call, so its owner can change the speed
        // while the track plays. Without a pointer the time moves by 1.
        b->time.f += b->timeStep != nullptr ? *static_cast<const float*>(b->timeStep) : 1.0f;
    } else {
        const int32_t step = b->timeStep != nullptr ? *static_cast<const int32_t*>(b->timeStep) : 1;
        b->time.i = int32_t(uint32_t(b->time.i) + uint32_t(step)); // wraps, never overflows
    }
}

// Matches the address of the reference inside the record, not its contents, so records must not
// move after set-up. A reference that was zero or could not be resolved has no entry and gives
// null.
const void* SideLookup(const LwkTrackBinding* b, const void* reference) {
    for (int32_t i = 0; i < b->sideCount; ++i) {
        if (b->side[i].reference == reference) {
            return b->side[i].target;
        }
    }
    return nullptr;
}

const LwkTrackItem* GroupEvents(const LwkTrackGroup* g) {
    if (g->events == 0) {
        return nullptr;
    }
    // The offset counts from the events word itself, not from the group or the list, as
    // AddEventList writes it.
    return reinterpret_cast<const LwkTrackItem*>(reinterpret_cast<const uint8_t*>(&g->events) + g->events);
}

const LwkTrackGroup* Groups(const LwkTrackEventList* list) {
    return reinterpret_cast<const LwkTrackGroup*>(list + 1);
}

// A value record {code, first, second} with its code in 0x380000..0x3BFFFF; null otherwise.
uint32_t* ValueRecord(const void* record) {
    if (record == nullptr) {
        return nullptr;
    }
    // The const is dropped for event 16, which writes the third word; condition 10 just reads.
    uint32_t* words = const_cast<uint32_t*>(static_cast<const uint32_t*>(record));
    return words[0] >= 0x380000 && words[0] <= 0x3BFFFF ? words : nullptr;
}

// x is the constant from the item and y the observed value, so op 2 with constant 5 holds while
// the observed value is 5 or less. An unknown op is false.
int Compare(int32_t op, int32_t x, int32_t y) {
    switch (op) {
    case 0:
        return x == y;
    case 1:
        return x != y;
    case 2:
        return x >= y;
    case 3:
        return y >= x;
    default:
        return 0;
    }
}

// Gives null for an index outside the link array, so callers must test the result.
LwkTrackBinding* Linked(const LwkTrackBinding* b, int32_t index) {
    if (b->links == nullptr || index < 0 || index >= b->linkCount) {
        return nullptr;
    }
    return b->links[index];
}

// ---- set-up ----------------------------------------------------------------------------------

struct Setup {
    struct Range {
        const uint8_t* begin;
        uint64_t size;
    };
    const LwkTrackSource* source;
    LwkSpangle* spangle;
    std::vector<LwkTrackSideEntry> side;
    std::vector<const LwkTrackEventList*> lists;
    std::vector<Range> structure; // the track, lists, groups and events
    std::vector<Range> written;   // value records that event 16 writes
    // Cleared by the first bad record and not set again; the loops test it so that checking ends
    // there.
    bool ok = true;

    void Note(std::vector<Range>& to, const void* p, uint64_t size) {
        to.push_back({static_cast<const uint8_t*>(p), size});
    }

    // A value record that event 16 writes must not lie over the records that steer the binding.
    bool WritesStayOutside() const {
        for (const Range& w : written) {
            for (const Range& r : structure) {
                // Half-open ranges: bytes 100 to 112 and 112 to 140 touch but do not overlap. An
                // overlap would let event 16 change counts or offsets after they were checked.
                if (w.begin < r.begin + r.size && r.begin < w.begin + w.size) {
                    return false;
                }
            }
        }
        return true;
    }

    // Inside the records and 4-byte aligned, as every record of effect data is.
    bool Contains(const void* p, uint64_t size) const {
        // The size is compared with SIZE_MAX before it is narrowed to size_t for the call below,
        // which matters where size_t has 32 bits.
        if (p == nullptr || size > SIZE_MAX || (reinterpret_cast<uintptr_t>(p) & 3) != 0) {
            return false;
        }
        if (source->data != nullptr) {
            return source->data->ContainsRange(p, size_t(size)) != 0;
        }
        const uint8_t* begin = static_cast<const uint8_t*>(source->begin);
        const uint8_t* q = static_cast<const uint8_t*>(p);
        // The offset is proved to lie within the block first, so the subtraction cannot wrap and
        // no sum of pointer and size is needed.
        return begin != nullptr && q >= begin && uint64_t(q - begin) <= source->size &&
               size <= source->size - uint64_t(q - begin);
    }

    const void* Resolve(const uint32_t* ref) const {
        if (ref[0] == 0) {
            return nullptr;
        }
        // A caller's resolver takes precedence over the lookup in the spangle's essences. What
        // comes back is still unchecked; Record does that.
        if (source->resolve != nullptr) {
            return source->resolve(ref, source->context);
        }
        return LwkResolveEssenceRef(ref, spangle, spangle);
    }

    // Resolves a reference to a record of at least `size` bytes; a record outside the data fails.
    const void* Record(const uint32_t* ref, uint64_t size) {
        const void* r = Resolve(ref);
        // An unresolved reference is allowed: it leaves ok as it is and adds no side entry, so the
        // item simply finds nothing when the track plays.
        if (r == nullptr) {
            return nullptr;
        }
        if (!Contains(r, size)) {
            ok = false;
            return nullptr;
        }
        side.push_back({ref, r});
        return r;
    }

    // Taking a list once is what makes the check end when event 17 links lists in a circle.
    void AddList(const LwkTrackEventList* list) {
        for (const LwkTrackEventList* seen : lists) {
            if (seen == list) {
                return;
            }
        }
        lists.push_back(list);
    }

    void CheckList(const LwkTrackEventList* list) {
        // The order matters: the header must lie in the data before its count is read, and the
        // count must not be negative before it is widened and multiplied.
        if (!Contains(list, sizeof(LwkTrackEventList)) || list->groupCount < 0 ||
            !Contains(Groups(list), uint64_t(list->groupCount) * sizeof(LwkTrackGroup))) {
            ok = false;
            return;
        }
        Note(structure, list, sizeof(LwkTrackEventList) + uint64_t(list->groupCount) * sizeof(LwkTrackGroup));
        for (int32_t g = 0; ok && g < list->groupCount; ++g) {
            const LwkTrackGroup* group = &Groups(list)[g];
            CheckItem(&group->condition, true);
            if (group->eventCount < 0) {
                ok = false;
                break;
            }
            if (group->eventCount == 0) {
                continue;
            }
            const LwkTrackItem* events = GroupEvents(group);
            // A positive event count with a zero offset yields null from GroupEvents, which
            // Contains refuses, so the binding fails.
            if (!Contains(events, uint64_t(group->eventCount) * sizeof(LwkTrackItem))) {
                ok = false;
                break;
            }
            Note(structure, events, uint64_t(group->eventCount) * sizeof(LwkTrackItem));
            for (int32_t e = 0; ok && e < group->eventCount; ++e) {
                CheckItem(&events[e], false);
            }
        }
    }

    // The same kind number means different things in a condition and in an event, hence the flag.
    // References of other kinds are not resolved.
    void CheckItem(const LwkTrackItem* item, bool condition) {
        if (condition) {
            if (item->kind == 3) {
                Record(item->ref, 4);
            } else if (item->kind == 10) {
                Record(item->ref, 12);
            }
            return;
        }
        if (item->kind == 16) {
            if (const void* v = Record(item->ref, 12)) {
                // Noted for the overlap test, which has to wait until the ranges of the later
                // lists are known too.
                Note(written, v, 12);
            }
        } else if (item->kind == 17) {
            if (const void* list = Record(item->ref, sizeof(LwkTrackEventList))) {
                AddList(static_cast<const LwkTrackEventList*>(list));
            }
        }
    }
};

// Declared ahead for the public step functions, which come before its body.
uint32_t RunStep(LwkTrackBinding* b, void* out, bool events, bool refresh);

} // namespace

// An unknown layout gives 0, which set-up refuses; the key helpers count on a non-zero size.
size_t LwkTrackKeySize(uint8_t layout) {
    switch (layout) {
    case LWK_TRACK_KEYS_24:
        return 24;
    case LWK_TRACK_KEYS_28:
        return 28;
    case LWK_TRACK_KEYS_40:
        return 40;
    default:
        return 0;
    }
}

LwkTrackInterp LwkTrackGetInterpolator(int32_t valueType, int32_t kind) {
    if (valueType < 0 || valueType > 9 || kind < 0 || kind > 5) {
        return nullptr;
    }
    return kInterp[valueType][kind];
}

bool LwkTrackIsAdditive(int32_t valueType) {
    return LwkKeyStepTable(valueType) != 0;
}

// Zeroes the whole binding without releasing its side table, so a binding in use must go through
// LwkTrackFreeBinding first. Key -1 stands for no key reached yet, so the first arrival counts as
// a key change.
void LwkTrackInitBinding(LwkTrackBinding* binding) {
    if (binding == nullptr) {
        return;
    }
    std::memset(static_cast<void*>(binding), 0, sizeof(*binding));
    binding->key = -1;
    binding->prevKey = -1;
}

// Releases the side table and nulls the track, after which the step functions return 0 without
// writing the target.
void LwkTrackFreeBinding(LwkTrackBinding* binding) {
    if (binding == nullptr) {
        return;
    }
    delete[] binding->side;
    binding->side = nullptr;
    binding->sideCount = 0;
    binding->track = nullptr;
}

// The binding must have been initialised before, since its old side table is deleted here. The
// reset also clears targetEssence, the links and next, so those are set after this call, with
// LwkTrackSelectStep called again for the essence. On failure the track and step pointers stay
// null.
int LwkTrackSetupBinding(LwkTrackBinding* binding, const LwkTrackRecord* track, uint32_t* target,
                         const void* timeStep, LwkSpangle* spangle, const LwkTrackSource& source) {
    if (binding == nullptr) {
        return 0;
    }
    LwkTrackFreeBinding(binding);
    LwkTrackInitBinding(binding);
    binding->target = target;
    binding->timeStep = timeStep;
    binding->spangle = spangle;
    if (track == nullptr || target == nullptr) {
        return 0;
    }
    Setup setup;
    setup.source = &source;
    setup.spangle = spangle;
    const size_t keySize = LwkTrackKeySize(track->layout);
    if (!setup.Contains(track, sizeof(LwkTrackRecord)) || keySize == 0 || track->keyCount < 0 ||
        track->valueType > 9 || !setup.Contains(track + 1, uint64_t(track->keyCount) * keySize)) {
        return 0;
    }
    setup.Note(setup.structure, track, sizeof(LwkTrackRecord) + uint64_t(track->keyCount) * keySize);
    if ((track->flags & LWK_TRACK_EVENTS) != 0) {
        for (int32_t k = 0; setup.ok && k < track->keyCount; ++k) {
            // Keys may share a list: each key gets its own side entry, because the lookup goes by
            // the key's address, while AddList keeps the list once.
            if (const void* list = setup.Record(Key(track, k)->eventRef, sizeof(LwkTrackEventList))) {
                setup.AddList(static_cast<const LwkTrackEventList*>(list));
            }
        }
        // The list of lists grows while it is checked (event 17); each list is checked once.
        for (size_t i = 0; setup.ok && i < setup.lists.size(); ++i) {
            setup.CheckList(setup.lists[i]);
        }
    }
    if (!setup.ok || !setup.WritesStayOutside()) {
        return 0;
    }
    if (!setup.side.empty()) {
        binding->side = new (std::nothrow) LwkTrackSideEntry[setup.side.size()];
        if (binding->side == nullptr) {
            return 0;
        }
        std::memcpy(binding->side, setup.side.data(), setup.side.size() * sizeof(LwkTrackSideEntry));
        binding->sideCount = int32_t(setup.side.size());
    }
    binding->valueType = track->valueType;
    binding->track = track;
    // The target's present content becomes the rest value, written before the first key and added
    // to additive values. Setting up again after playing would take the last animated value as the
    // base.
    binding->base = *target;
    binding->interp = LwkTrackGetInterpolator(track->valueType, track->kind);
    LwkTrackSetRange(binding);
    LwkTrackSelectStep(binding);
    return 1;
}

// The first and last keys in storage order give the range, with no search for the extremes. The
// times are copied as raw words; without keys the old range stays.
void LwkTrackSetRange(LwkTrackBinding* binding) {
    if (binding == nullptr || binding->track == nullptr || binding->track->keyCount <= 0) {
        return;
    }
    const LwkTrackRecord* t = binding->track;
    binding->startTime.i = int32_t(Key(t, 0)->time);
    binding->endTime.i = int32_t(Key(t, t->keyCount - 1)->time);
}

void LwkTrackRelease(LwkTrackBinding* binding) {
    // A binding that is stopped but not held stays stopped.
    if (binding != nullptr && (binding->flags & LWK_BINDING_HELD) != 0) {
        binding->flags &= ~(LWK_BINDING_HELD | LWK_BINDING_STOPPED);
    }
}

// Picks one of four variants from the track's event flag and the presence of a target essence. The
// choice is stored, so it must be made again when targetEssence changes.
void LwkTrackSelectStep(LwkTrackBinding* binding) {
    if (binding == nullptr || binding->track == nullptr) {
        return;
    }
    const bool events = (binding->track->flags & LWK_TRACK_EVENTS) != 0;
    if (binding->targetEssence != nullptr) {
        binding->step = events ? LwkTrackStepRefresh : LwkTrackStepPlainRefresh;
    } else {
        binding->step = events ? LwkTrackStep : LwkTrackStepPlain;
    }
}

uint32_t LwkTrackStep(LwkTrackBinding* binding, void* out) {
    return RunStep(binding, out, true, false);
}
uint32_t LwkTrackStepPlain(LwkTrackBinding* binding, void* out) {
    return RunStep(binding, out, false, false);
}
uint32_t LwkTrackStepRefresh(LwkTrackBinding* binding, void* out) {
    return RunStep(binding, out, true, true);
}
uint32_t LwkTrackStepPlainRefresh(LwkTrackBinding* binding, void* out) {
    return RunStep(binding, out, false, true);
}

namespace {

// The event handler of the current key: a mode-1 key stops the track on arrival, then the key's
// list runs. Answers the list's result bits.
uint32_t HandleKey(LwkTrackBinding* b, void* out, uint32_t stepFlags) {
    const LwkTrackKey* key = Key(b->track, b->key);
    // The stop happens on arrival only. If it were repeated while the track rests on the key, a
    // released binding would be stopped again at its next step.
    if (key->mode == 1 && (stepFlags & LWK_STEP_KEY_CHANGED) != 0) {
        b->flags |= LWK_BINDING_STOPPED;
    }
    const void* list = SideLookup(b, key->eventRef);
    if (list == nullptr) {
        return 0;
    }
    return LwkTrackRunEvents(b, static_cast<const LwkTrackEventList*>(list), out, stepFlags);
}

void WriteValue(LwkTrackBinding* b, uint32_t value) {
    // The base is added to the key value and not to the target's present content, so nothing
    // builds up: base 10 and value 5 give 15 at each step.
    if (LwkTrackIsAdditive(b->valueType)) {
        if (IsFloat(b)) {
            value = AsWord(AsFloat(value) + AsFloat(b->base));
        } else {
            value = value + b->base; // integer add, wrapping
        }
    }
    *b->target = value;
}

// One step of a track. The order is fixed: find the key, run its events, work out the value for
// the present time, then write it. Events come before the value because a jump replaces the key
// whose value is written.
uint32_t RunStep(LwkTrackBinding* b, void* out, bool events, bool refresh) {
    if (b == nullptr || b->track == nullptr || b->target == nullptr || b->track->keyCount <= 0) {
        return 0;
    }
    const LwkTrackRecord* t = b->track;
    const int32_t last = t->keyCount - 1;
    // Before the first key the target shows its base, no events run and time moves on even for a
    // held or stopped binding. Resetting both key numbers makes the arrival at key 0 count as a
    // change.
    if (TimeBefore(b, Key(t, 0)->time)) {
        *b->target = b->base;
        AdvanceTime(b);
        b->key = -1;
        b->prevKey = -1;
        return 0;
    }
    uint32_t flags = 0;
    if (b->key < 0 || b->key > last) {
        b->key = 0;
    }
    // The wrap comes one step after the last key was reached, so that key's value is written once
    // before the track starts over. A stopped track stays on its last key.
    if ((t->flags & LWK_TRACK_LOOP) != 0 && b->key == last && (b->flags & LWK_BINDING_STOPPED) == 0) {
        b->key = 0;
        SetTimeZero(b);
    }
    // A large time step can pass several keys at once; only the key it ends on has its events run.
    // The search goes forwards, so going back needs a loop or a control event.
    while (b->key < last && !TimeBefore(b, Key(t, b->key + 1)->time)) {
        ++b->key;
    }
    if (b->key != b->prevKey) {
        flags |= LWK_STEP_KEY_CHANGED;
    }
    bool advance = true;
    uint32_t value = 0;
    bool done = false;
    if (events) {
        b->stepFlags = flags;
        const uint32_t r = HandleKey(b, out, flags);
        flags |= r & (LWK_STEP_JUMPED | LWK_STEP_STOPPED);
        // After a jump the new key's exact value is written, with no interpolation and no time
        // advance in this step.
        if ((r & LWK_STEP_JUMPED) != 0) {
            value = Key(t, b->key)->value;
            flags |= LWK_STEP_AT_KEY;
            done = true;
        }
        // Holding or stopping freezes the time, but the value is still written at each step. The
        // plain variants leave advance true.
        advance = (b->flags & (LWK_BINDING_STOPPED | LWK_BINDING_HELD)) == 0;
    }
    if (!done) {
        // The last key has no successor, so its value stands and the time stays where it is.
        if (b->key >= last) {
            value = Key(t, b->key)->value;
            flags |= LWK_STEP_AT_KEY;
        } else {
            const LwkTrackKey* k0 = Key(t, b->key);
            const LwkTrackKey* k1 = Key(t, b->key + 1);
            int32_t tf = 0;
            float tff = 0.0f;
            if (IsFloat(b)) {
                const float span = AsFloat(k1->time) - AsFloat(k0->time);
                // Two float keys at the same time, or in reverse order, give 1 and so avoid a
                // division by zero.
                tff = span > 0.0f ? (b->time.f - AsFloat(k0->time)) / span : 1.0f;
            } else {
                const int64_t span = int64_t(int32_t(k1->time)) - int32_t(k0->time);
                // With keys at 10 and 30 and time 15 this is 5 * 4096 / 20 = 1024, a quarter of
                // the way. The 64-bit arithmetic covers times at opposite ends of the range. This
                // t hides the track pointer inside the block only.
                int64_t t = span > 0 ? (int64_t(b->time.i) - int32_t(k0->time)) * 4096 / span : 4096;
                tf = int32_t(t < 0 ? 0 : t > 4096 ? 4096 : t); // keys out of order stay in range
            }
            flags |= LWK_STEP_BETWEEN;
            // The fractions are already computed, so the value written belongs to the time before
            // this advance.
            if (advance) {
                AdvanceTime(b);
            }
            value = b->interp != nullptr ? b->interp(k0->value, k1->value, KeyControl(t, b->key), tf, tff)
                                         : k0->value;
        }
    }
    WriteValue(b, value);
    // The key is stored after events have run, so a jump's target does not count as changed at the
    // next step if the track is still on it. RunEvents therefore applies the target's mode itself.
    b->prevKey = b->key;
    // Comes after the target was written, and sets the essence to the current value it already
    // reports.
    if (refresh && (flags & LWK_STEP_KEY_CHANGED) != 0 && b->targetEssence != nullptr) {
        b->targetEssence->SetCurrent(b->targetEssence->GetCurrent(), 0);
    }
    return flags;
}

} // namespace

// Runs the first group whose timing and condition both hold, then stops looking. The group's n
// gives the timing: 0 at any step, 1 while stopped but not held, 2 on a key change; another number
// leaves the group out. Lists can nest through event 17, so the binding keeps the chain of running
// lists.
uint32_t LwkTrackRunEvents(LwkTrackBinding* binding, const LwkTrackEventList* list, void* out,
                           uint32_t flags) {
    if (binding == nullptr || list == nullptr || binding->track == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < binding->runningCount; ++i) {
        if (binding->running[i] == list) {
            return 0; // a list that reaches itself ends here
        }
    }
    // Keeps nesting within the fixed array; a list beyond the limit is skipped and answers 0.
    if (binding->runningCount >= LWK_TRACK_MAX_RUNNING) {
        return 0;
    }
    // Paired with the decrement at the end. An exit added between the two would have to take the
    // entry off again, or the list would count as running for good.
    binding->running[binding->runningCount++] = list;
    uint32_t result = 0;
    for (int32_t g = 0; g < list->groupCount; ++g) {
        const LwkTrackGroup* group = &Groups(list)[g];
        bool when = false;
        switch (group->condition.n) {
        case 0:
            when = true;
            break;
        case 1:
            when = (binding->flags & LWK_BINDING_STOPPED) != 0 && (binding->flags & LWK_BINDING_HELD) == 0;
            break;
        case 2:
            when = (flags & LWK_STEP_KEY_CHANGED) != 0;
            break;
        default:
            break;
        }
        if (!when || LwkTrackTestCondition(binding, &group->condition) == 0) {
            continue;
        }
        const LwkTrackItem* events = GroupEvents(group);
        for (int32_t e = 0; events != nullptr && e < group->eventCount; ++e) {
            const uint32_t r = LwkTrackDoEvent(binding, &events[e], out, flags);
            result |= r;
            // A jump to a mode-1 key stops there, while a jump to another key lets the track play
            // on. Control 3 answers with the stopped bit as well, which keeps its stop from being
            // undone here. Later events of the group still run.
            if ((r & LWK_STEP_JUMPED) != 0 && (r & LWK_STEP_STOPPED) == 0) {
                if (Key(binding->track, binding->key)->mode == 1) {
                    binding->flags |= LWK_BINDING_STOPPED;
                } else {
                    binding->flags &= ~(LWK_BINDING_HELD | LWK_BINDING_STOPPED);
                }
            }
        }
        break;
    }
    --binding->runningCount;
    return result;
}

int LwkTrackTestCondition(LwkTrackBinding* binding, const LwkTrackItem* c) {
    if (binding == nullptr || c == nullptr) {
        return 0;
    }
    LwkSpangle* s = binding->spangle;
    switch (c->kind) {
    case 1: {
        // The slot is checked before the cast, because only slots below the mouse slot are treated
        // as pads.
        LwkPad* pad = c->a >= 0 && c->a < LWK_INPUT_SLOT_MOUSE ? static_cast<LwkPad*>(LwkGetInputDevice(c->a)) : nullptr;
        return pad != nullptr && pad->IsPressOrHold(c->b) != 0;
    }
    case 2: {
        LwkKeyboard* keyboard = LwkGetKeyboard();
        return keyboard != nullptr && keyboard->IsTrigger(c->a) != 0;
    }
    case 3: {
        LwkMouse* mouse = LwkGetMouse();
        if (mouse == nullptr || c->a < 0 || c->a > 5) {
            return 0;
        }
        // The number holds button and action together: 3 means button 1 and, being odd, release.
        // Even numbers test IsRepeat.
        const int32_t button = c->a / 2;
        const bool happened = (c->a & 1) == 0 ? mouse->IsRepeat(button) != 0 : mouse->IsRelease(button) != 0;
        if (!happened) {
            return 0;
        }
        if (c->ref[0] == 0) {
            return 1;
        }
        const uint32_t* referenced = static_cast<const uint32_t*>(SideLookup(binding, c->ref));
        const uint32_t* hit = s != nullptr ? static_cast<const uint32_t*>(s->GetCellSource()) : nullptr;
        // The cell source must carry the same code as the referenced record, and the code must lie
        // in the range where code >> 18 is 7.
        return referenced != nullptr && hit != nullptr && hit[0] == referenced[0] &&
               referenced[0] >= 0x1C0000 && referenced[0] <= 0x1FFFFF;
    }
    case 4:
        return 1;
    case 5:
        return s != nullptr && (s->GetFlags() & LWK_SPANGLE_FINISHED) != 0;
    case 6: {
        QndKernel* kernel = LwkGetScriptKernel();
        const LwVariant* g = kernel != nullptr ? kernel->GetGlobal(c->a & 0xFFFF) : nullptr;
        return g != nullptr && g->GetInt() == c->b;
    }
    case 7: {
        LwkSpangle* root = s != nullptr ? s->GetRoot() : nullptr;
        int32_t first = 0;
        // The type is tested before the cast, so a spangle whose root is of another type makes the
        // condition false.
        return root != nullptr && root->GetTypeId() == LWK_SPANGLE_TYPE_ROOT &&
               static_cast<SglRoot*>(root)->GetReceivedParam(c->a, &first, nullptr, nullptr) != 0 &&
               first == c->b;
    }
    case 8: {
        LwkSrpa* srpa = LwkGetSrpa();
        // A missing table reads as 0, so a condition that expects 0 holds without one.
        return (srpa != nullptr ? srpa->GetInt(c->a, c->b, 0) : 0) == c->c;
    }
    case 9: {
        const LwkTrackBinding* other = Linked(binding, c->word36);
        // The whole flag word is compared, so op 0 needs exactly the same set of flags.
        return other != nullptr && Compare(c->a, c->b, int32_t(other->flags));
    }
    case 10: {
        const uint32_t* v = ValueRecord(SideLookup(binding, c->ref));
        return v != nullptr && Compare(c->b, c->c, int32_t(c->a != 0 ? v[2] : v[1]));
    }
    default:
        return 0;
    }
}

// Returns result bits for this binding only. Kinds 1 and 17 can produce them; the others act
// elsewhere and answer 0.
uint32_t LwkTrackDoEvent(LwkTrackBinding* binding, const LwkTrackItem* event, void* out, uint32_t flags) {
    if (binding == nullptr || event == nullptr) {
        return 0;
    }
    switch (event->kind) {
    case 1:
        return LwkTrackControl(binding, event, out);
    case 2: {
        LwkTrackBinding* other = Linked(binding, event->word36);
        if (other != nullptr && other->track != nullptr && other->track->keyCount > 0) {
            // The other binding's result is dropped on purpose: a jumped bit returned here would
            // make RunStep treat this binding as the one that moved.
            LwkTrackControl(other, event, out);
        }
        return 0;
    }
    case 16: {
        if (uint32_t* v = ValueRecord(SideLookup(binding, event->ref))) {
            v[2] = uint32_t(event->n);
        }
        return 0;
    }
    case 17: {
        const void* list = SideLookup(binding, event->ref);
        return list != nullptr
                   ? LwkTrackRunEvents(binding, static_cast<const LwkTrackEventList*>(list), out, flags)
                   : 0;
    }
    default:
        break;
    }
    if (event->kind >= 3 && event->kind <= 15 && binding->spangle != nullptr) {
        float c;
        // word36 serves two uses: a link index for event 2 and condition 9, and the bits of a
        // float for spangle commands.
        std::memcpy(&c, &event->word36, 4);
        // Kinds 3 to 14 map to commands 0 to 11, so kind 5 sends command 2; kind 15 is the
        // parameter command.
        LwkSpangleCommand cmd = {event->kind == 15 ? LWK_CMD_SET_PARAM : int32_t(event->kind - 3),
                                 event->c,
                                 event->kind == 15 ? 1 : 0,
                                 event->n,
                                 event->a,
                                 event->b,
                                 c};
        LwkExecuteSpangleCommand(binding->spangle, &cmd, -1);
    }
    return 0;
}

namespace {

// Carries out one control number: 1 holds, 2 jumps to a key, 3 stops at key 0, 4 restarts from key
// 0. The jump leaves the flags alone; RunEvents adjusts them from the returned bits.
uint32_t Control(LwkTrackBinding* b, int32_t n, int32_t a, int32_t bValue) {
    const LwkTrackRecord* t = b->track;
    if (t == nullptr || t->keyCount <= 0) {
        return 0;
    }
    const int32_t count = t->keyCount;
    switch (n) {
    case 1:
        b->flags |= LWK_BINDING_HELD;
        return 0;
    case 2: {
        // With a equal to 1 the number is relative to the current key, a binding before its first
        // key counting as key 0. The sum is 64-bit so that a large offset cannot overflow.
        int64_t key = a == 1 ? int64_t(b->key < 0 ? 0 : b->key) + bValue : int64_t(bValue);
        if ((t->flags & LWK_TRACK_LOOP) != 0) {
            // The remainder keeps the sign in C++, hence the correction. With 5 keys, 3 + 4
            // becomes 2, and 1 - 4 = -3 becomes 2 as well. A track that does not loop goes to key
            // 4 and key 0 instead.
            key %= count;
            if (key < 0) {
                key += count;
            }
        } else {
            key = key < 0 ? 0 : key >= count ? count - 1 : key;
        }
        b->key = int32_t(key);
        // Time has to follow the key, or the next step would search from the old time and could
        // leave the key again.
        SetTimeToKey(b, b->key);
        return LWK_STEP_JUMPED;
    }
    case 3:
        SetTimeZero(b);
        b->key = 0;
        b->flags = (b->flags & ~LWK_BINDING_HELD) | LWK_BINDING_STOPPED;
        return LWK_STEP_JUMPED | LWK_STEP_STOPPED;
    case 4:
        b->flags &= ~LWK_BINDING_STOPPED;
        SetTimeZero(b);
        b->key = 0;
        return LWK_STEP_JUMPED;
    default:
        return 0;
    }
}

} // namespace

uint32_t LwkTrackControl(LwkTrackBinding* binding, const LwkTrackItem* event, void*) {
    if (binding == nullptr || event == nullptr) {
        return 0;
    }
    const uint32_t r = Control(binding, event->n, event->a, event->b);
    // A linked track passes the control to its next binding, one link deep. The test against
    // itself keeps a relative jump from being applied twice, and the answer describes the first
    // binding alone.
    if (binding->track != nullptr && (binding->track->flags & LWK_TRACK_LINK) != 0 &&
        binding->next != nullptr && binding->next != binding) {
        Control(binding->next, event->n, event->a, event->b);
    }
    return r;
}

// The bits of the code above the lowest 18 select the essence type, and the code and index then
// select the block within it. A zero code, a negative index, an unknown type or a missing essence
// gives null. The owner is used only when no spangle is given.
const void* LwkResolveEssenceRef(const uint32_t* ref, LwkSpangle* spangle, LwkSpangle* owner) {
    if (ref == nullptr || ref[0] == 0 || int32_t(ref[1]) < 0) {
        return nullptr;
    }
    LwkSpangle* s = spangle != nullptr ? spangle : owner;
    if (s == nullptr) {
        return nullptr;
    }
    const uint32_t type = LwkRecordEssenceType(ref[0] >> 18);
    LwkEssence* e = type != 0 ? s->FindEssence(type, 0) : nullptr;
    return e != nullptr ? e->GetParamBlock(int32_t(ref[0]), int32_t(ref[1])) : nullptr;
}

namespace {

// NaN and out-of-range degrees give a defined angle.
float SinDegrees(float degrees) {
    return LwkSin16(LwkDegreesToAngle16(degrees));
}

} // namespace

uint32_t LwkColorCurveBlend(const LwkColorKey* key, uint32_t colorA, uint32_t colorB, float time,
                            float length) {
    if (key == nullptr || key->kind <= 0 || key->kind > 6) {
        return colorA;
    }
    // Written as a negation so that a NaN duration also goes straight to the second colour.
    if (!(key->duration > 1e-7f)) {
        return colorB;
    }
    const float r = length != 0.0f ? time / length : 1.0f;
    float w = 0.0f;
    switch (key->kind) {
    case 1:
        w = r;
        break;
    case 2:
        // Fast start, slow end: half the time gives sin 45° = 0.71.
        w = SinDegrees(r * 90.0f);
        break;
    case 3:
        // The mirror case, slow start and fast end: half the time gives 1 + sin 315° = 0.29, with
        // 0 and 1 at the ends.
        w = 1.0f + SinDegrees(r * 90.0f + 270.0f);
        break;
    case 4:
    case 6:
        w = std::pow(r, key->exponent);
        break;
    case 5:
        // The inverse of the power above: with exponent 2 and r 0.25 this gives 0.5, where kinds 4
        // and 6 give 0.0625.
        w = std::pow(r, 1.0f / key->exponent);
        break;
    default:
        break;
    }
    // A time past the length stays at the second colour instead of running beyond it.
    if (w > 1.0f) {
        w = 1.0f;
    }
    return LwkColorLerp(colorA, colorB, w);
}

// ---- writer ------------------------------------------------------------------------------------

size_t LwkTrackWriter::Align() {
    // Pads with zeros up to a multiple of 4, since set-up refuses records that are not word
    // aligned, and returns the offset where the next record starts.
    while (m_bytes.size() % 4 != 0) {
        m_bytes.push_back(0);
    }
    return m_bytes.size();
}

void LwkTrackWriter::Append(const void* bytes, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), b, b + size);
}

// Returns the record's offset in the buffer and not a pointer, because later additions can move
// the bytes. A keyCount of 0 or more is written as given, even when it differs from the number of
// keys appended.
size_t LwkTrackWriter::AddTrack(uint8_t valueType, uint8_t kind, uint8_t layout, uint32_t flags,
                                const std::vector<Key>& keys, int32_t keyCount) {
    const size_t at = Align();
    LwkTrackRecord r{valueType, kind, layout, 0, flags, keyCount < 0 ? int32_t(keys.size()) : keyCount};
    Append(&r, sizeof(r));
    const size_t keySize = LwkTrackKeySize(layout) != 0 ? LwkTrackKeySize(layout) : sizeof(LwkTrackKey);
    for (const Key& k : keys) {
        // Zero-filled first, so bytes of the layout that no field covers are 0. The key head is
        // copied in whole and must fit the layout's size.
        std::vector<uint8_t> key(keySize, 0);
        LwkTrackKey head{};
        head.time = k.time;
        head.value = k.value;
        head.mode = k.mode;
        head.eventRef[0] = k.eventRef[0];
        head.eventRef[1] = k.eventRef[1];
        std::memcpy(key.data(), &head, sizeof(head));
        if (keySize >= LWK_TRACK_KEY_CONTROL + 4) {
            std::memcpy(key.data() + LWK_TRACK_KEY_CONTROL, &k.control, 4);
        }
        Append(key.data(), key.size());
    }
    return at;
}

// Works in two passes because the reader steps through the groups as one array: first the group
// headers in a row, then the events, whose place is patched into the headers.
size_t LwkTrackWriter::AddEventList(const std::vector<Group>& groups) {
    const size_t at = Align();
    const int32_t count = int32_t(groups.size());
    Append(&count, sizeof(count));
    std::vector<size_t> groupAt;
    for (const Group& g : groups) {
        groupAt.push_back(m_bytes.size());
        LwkTrackGroup group{};
        group.condition = g.condition;
        group.eventCount = int32_t(g.events.size());
        Append(&group, sizeof(group));
    }
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].events.empty()) {
            continue;
        }
        const size_t events = m_bytes.size();
        for (const LwkTrackItem& e : groups[i].events) {
            Append(&e, sizeof(e));
        }
        const size_t word = groupAt[i] + offsetof(LwkTrackGroup, events);
        // With events at 80 and the offset word at 44 this stores 36, which GroupEvents adds to
        // the word's own address. Groups without events keep 0.
        const int32_t rel = int32_t(int64_t(events) - int64_t(word));
        std::memcpy(&m_bytes[word], &rel, sizeof(rel));
    }
    return at;
}

// The code is written unchecked; ValueRecord accepts just its own range. Event 16 later overwrites
// the second value and leaves the first.
size_t LwkTrackWriter::AddValueRecord(uint32_t code, int32_t first, int32_t second) {
    const size_t at = Align();
    const uint32_t w[3] = {code, uint32_t(first), uint32_t(second)};
    Append(w, sizeof(w));
    return at;
}

LwkTrackItem LwkMakeTrackItem(uint32_t kind, int32_t n, int32_t a, int32_t b, int32_t c, uint32_t refCode,
                              int32_t word36) {
    LwkTrackItem it;
    // Clearing the whole item sets ref[1], the index within the referenced essence block, to 0.
    std::memset(&it, 0, sizeof(it));
    it.kind = kind;
    it.n = n;
    it.a = a;
    it.b = b;
    it.c = c;
    it.ref[0] = refCode;
    it.word36 = word36;
    return it;
}
