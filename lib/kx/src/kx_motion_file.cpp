// Key layouts by motion kind and target, reading motion payloads from chunk files and their
// load-time check.
#include "kx/kx_motion.h"

#include "kx/kx_file.h"

#include "oxmere/ox_debug.h"

#include <cmath>
#include <cstring>

namespace {

// What a channel's value is, as the evaluator of one motion kind routes it.
enum class Value {
    NONE,      // keys not read
    FLOAT,     // one float: linear, step, Bezier, Hermite
    FLOAT3,    // three floats: linear, step
    FLOAT2,    // two floats: linear, step
    FLOAT_ANY, // a group bit pattern that is neither one nor all of its bits: any of the above
    INT,       // one integer (angle, field of view ...), 16-bit or 32-bit keys
    ANGLES,    // three angles, 16-bit or 32-bit keys
    // four floats after the frame: step, blend, slerp, squad
    QUATERNION,
    ROTATION_ANY, // a rotation bit pattern none of the listed ones: any rotation layout
    USER_INT,     // linear, step, event
    STEP_INT,     // step keys only (hide channels, texture indices)
};

// What a loader must know to walk a key array: the distance between keys and how to read their
// frames. It follows from the value kind, the key type and the integer width bits.
struct Layout {
    uint32_t size; // 0: not read
    bool frame16;  // 16-bit key frames
};

// Keys are 16-bit when the 16-bit flag stands alone. Both flags or neither mean 32-bit.
bool Int16Keys(uint32_t target) {
    return (target & (KX_TARGET_INT16 | KX_TARGET_INT32)) == KX_TARGET_INT16;
}

// Sizes in bytes, built from 4-byte fields: frame and value make 8, two slopes bring Hermite to
// 16, and four handle fields bring Bezier to 24.
Layout FloatLayout(uint32_t type) {
    switch (type) {
    case KX_KEY_LINEAR:
    case KX_KEY_STEP:
        return {8, false};
    case KX_KEY_BEZIER:
        return {24, false};
    case KX_KEY_HERMITE:
        return {16, false};
    default:
        return {0, false};
    }
}

// size is that of the whole key including its frame: 16 for three floats and 12 for two. Curved
// key types are not read for vectors.
Layout VectorLayout(uint32_t type, uint32_t size) {
    return (type == KX_KEY_LINEAR || type == KX_KEY_STEP) ? Layout{size, false} : Layout{0, false};
}

// A 16-bit frame and value make 4 bytes, and the two float slopes of a Hermite key bring it to 12.
// Bezier keys have no 16-bit form here.
Layout IntLayout(uint32_t type, uint32_t target) {
    if (Int16Keys(target)) {
        switch (type) {
        case KX_KEY_LINEAR:
        case KX_KEY_STEP:
            return {4, true};
        case KX_KEY_HERMITE:
            return {12, true};
        default:
            return {0, false};
        }
    }
    return FloatLayout(type); // 32-bit integer keys have the float key sizes
}

// A frame and three angles take 8 bytes in 16-bit form and 16 in 32-bit form. The quaternion key
// types are allowed because the angles are converted when evaluated.
Layout AnglesLayout(uint32_t type, uint32_t target) {
    switch (type) {
    case KX_KEY_LINEAR:
    case KX_KEY_STEP:
    case KX_KEY_QUAT_BLEND:
    case KX_KEY_QUAT_SLERP:
    case KX_KEY_QUAT_SQUAD:
        return Int16Keys(target) ? Layout{8, true} : Layout{16, false};
    default:
        return {0, false};
    }
}

// One frame and four floats. Plain linear keys are not read for quaternions, whose blending has
// key types of its own.
Layout QuaternionLayout(uint32_t type) {
    switch (type) {
    case KX_KEY_STEP:
    case KX_KEY_QUAT_BLEND:
    case KX_KEY_QUAT_SLERP:
    case KX_KEY_QUAT_SQUAD:
        return {20, false};
    default:
        return {0, false};
    }
}

// Used where the target bits do not settle the layout, so that a range check covers the biggest
// candidate. The frame width comes along with the winner, and a tie keeps the first.
Layout Larger(Layout a, Layout b) {
    return b.size > a.size ? b : a;
}

// Turns a value kind into a key layout. A size of 0 means that this value kind has no reader for
// the key type, which kxValidateMotion treats as nothing more to check.
Layout LayoutOf(Value value, uint32_t target, uint32_t type) {
    switch (value) {
    case Value::NONE:
        return {0, false};
    case Value::FLOAT:
        return FloatLayout(type);
    case Value::FLOAT3:
        return VectorLayout(type, 16);
    case Value::FLOAT2:
        return VectorLayout(type, 12);
    case Value::FLOAT_ANY:
        // Linear keys take 16 bytes from the vector side, while Bezier keys take 24 from the float
        // side, as vectors have no such layout.
        return Larger(FloatLayout(type), VectorLayout(type, 16));
    case Value::INT:
        return IntLayout(type, target);
    case Value::ANGLES:
        return AnglesLayout(type, target);
    case Value::QUATERNION:
        return QuaternionLayout(type);
    case Value::ROTATION_ANY:
        // For linear keys with the 16-bit flag the candidates are 4, 8 and 0 bytes, so 8 with
        // 16-bit frames wins. For step keys the quaternion's 20 bytes with float frames win.
        return Larger(Larger(IntLayout(type, target), AnglesLayout(type, target)), QuaternionLayout(type));
    case Value::USER_INT:
        return (type == KX_KEY_LINEAR || type == KX_KEY_STEP || type == KX_KEY_EVENT) ? Layout{8, false}
                                                                                      : Layout{0, false};
    case Value::STEP_INT:
        return type == KX_KEY_STEP ? Layout{8, false} : Layout{0, false};
    }
    return {0, false};
}

// A group of target bits whose single bits drive one component and whose full set one vector.
Value Group(uint32_t bits, uint32_t group, Value all) {
    bits &= group;
    if (bits == group) {
        return all;
    }
    // Clearing the lowest set bit leaves zero if there was just one. In group 0x700, 0x100 gives
    // FLOAT, 0x300 leaves 0x200 and gives FLOAT_ANY, and 0x700 has returned above.
    return (bits & (bits - 1)) == 0 ? Value::FLOAT : Value::FLOAT_ANY;
}

// Matches the whole rotation field, so a mixed pattern such as 0x1800 falls to ROTATION_ANY.
// Callers test first that at least one of its bits is set.
Value Rotation(uint32_t target) {
    switch (target & 0x7800) {
    case 0x800:
    case 0x1000:
    case 0x2000:
        return Value::INT;
    case 0x3800:
        return Value::ANGLES;
    case 0x4000:
        return Value::QUATERNION;
    default:
        return Value::ROTATION_ANY;
    }
}

// The order of the tests is a precedence: if bits of several groups are set, the first match
// decides how the keys are read. The order differs between the motion kinds, so it has to be kept
// in each function.
Value NodeValue(uint32_t t) {
    if (t & 0x7800) {
        return Rotation(t);
    }
    if (t & 0x700) {
        return Group(t, 0x700, Value::FLOAT3);
    }
    if (t & 0x38000) {
        return Group(t, 0x38000, Value::FLOAT3);
    }
    if (t & KX_TARGET_USER_INT) {
        return Value::USER_INT;
    }
    if (t & KX_TARGET_USER_FLOAT) {
        return Value::FLOAT;
    }
    if (t & 0x100000) {
        return Value::STEP_INT;
    }
    return Value::NONE;
}

// The same bit can mean different things in different kinds: 0x100000 is a step integer for nodes
// but part of a vector group here. For cameras 0x700 is tested before the rotation bits, the
// reverse of the node order.
Value CameraValue(uint32_t t) {
    if (t & 0x700) {
        return Group(t, 0x700, Value::FLOAT3);
    }
    if (t & 0x7800) {
        return Rotation(t);
    }
    if (t & 0x1C0000) {
        return Group(t, 0x1C0000, Value::FLOAT3);
    }
    if (t & 0x10000000) {
        return Value::INT;
    }
    if (t & 0x200000) {
        return Value::INT;
    }
    if (t & 0x1C00000) {
        return Group(t, 0x1C00000, Value::FLOAT3);
    }
    if (t & 0xE000000) {
        return Group(t, 0xE000000, Value::FLOAT3);
    }
    if (t & 0xE0000000) {
        return Value::FLOAT;
    }
    return Value::NONE;
}

// Here 0xE00000 is tested first and the rotation bits come near the end, so a light target with
// both is read as the former.
Value LightValue(uint32_t t) {
    if (t & 0xE00000) {
        return Group(t, 0xE00000, Value::FLOAT3);
    }
    if (t & 0x2000000) {
        return Value::FLOAT;
    }
    if (t & 0x700) {
        return Group(t, 0x700, Value::FLOAT3);
    }
    if (t & 0xC000000) {
        return Value::FLOAT;
    }
    if (t & 0x1C0000) {
        return Group(t, 0x1C0000, Value::FLOAT3);
    }
    if (t & 0x30000000) {
        return Value::INT;
    }
    if (t & 0x7800) {
        return Rotation(t);
    }
    if (t & 0xC0000000) {
        return Value::FLOAT;
    }
    return Value::NONE;
}

Value MorphValue(uint32_t t) {
    return (t & 0x1000000) ? Value::FLOAT : Value::NONE;
}

Value MaterialValue(uint32_t t) {
    // Tested ahead of the others, so this bit stops the keys from being read whatever else is set.
    if (t & 0x100) {
        return Value::NONE; // switched off
    }
    if (t & 0xE00) {
        return Group(t, 0xE00, Value::FLOAT3);
    }
    if (t & 0x1000) {
        return Value::FLOAT;
    }
    if (t & 0xE000) {
        return Group(t, 0xE000, Value::FLOAT3);
    }
    if (t & 0x20000) {
        return Value::FLOAT;
    }
    if (t & 0x1C0000) {
        return Group(t, 0x1C0000, Value::FLOAT3);
    }
    if (t & 0x200000) {
        return Value::STEP_INT;
    }
    if (t & 0x400000) {
        return Value::FLOAT;
    }
    if (t & 0x1800000) {
        const uint32_t bits = t & 0x1800000;
        // Both bits together mean one key with two floats, 12 bytes. A single bit means an
        // ordinary float key, which may also be Bezier or Hermite.
        if (bits == 0x1800000) {
            return Value::FLOAT2;
        }
        return Value::FLOAT;
    }
    return Value::NONE;
}

// kind must be a single kind bit, since the target bits are decoded differently for each. An
// unknown kind leaves NONE and so a size of 0.
Layout KindLayout(uint32_t kind, uint32_t target, uint32_t key_flags) {
    Value value = Value::NONE;
    switch (kind) {
    case KX_MOTION_NODE:
        value = NodeValue(target);
        break;
    case KX_MOTION_CAMERA:
        value = CameraValue(target);
        break;
    case KX_MOTION_LIGHT:
        value = LightValue(target);
        break;
    case KX_MOTION_MORPH:
        value = MorphValue(target);
        break;
    case KX_MOTION_MATERIAL:
        value = MaterialValue(target);
        break;
    default:
        break;
    }
    // Only the type bits may reach the switches, as key_flags holds the play mode too.
    return LayoutOf(value, target, key_flags & KX_KEY_TYPE_MASK);
}

// Accepts a type that some value kind can use. Whether it fits the channel's target is a separate
// question, answered by KindLayout.
bool KnownKeyType(uint32_t type) {
    switch (type) {
    case KX_KEY_LINEAR:
    case KX_KEY_STEP:
    case KX_KEY_BEZIER:
    case KX_KEY_HERMITE:
    case KX_KEY_EVENT:
    case KX_KEY_QUAT_BLEND:
    case KX_KEY_QUAT_SLERP:
    case KX_KEY_QUAT_SQUAD:
        return true;
    default:
        return false;
    }
}

// Repeat and mirror divide by the range: it must be finite and not empty.
bool RangeUsable(uint32_t flags, float start, float end) {
    // An unchecked range is not used: kxCheckMotionFrame returns the frame before it gets to the
    // range.
    if (flags & KX_MOTION_UNCHECKED) {
        return true;
    }
    const uint32_t mode = flags & KX_MOTION_PLAY_MASK;
    // The other play modes compare against the range and do not divide by it, so their ends are
    // not looked at.
    if (mode != KX_MOTION_REPEAT && mode != KX_MOTION_MIRROR) {
        return true;
    }
    return std::isfinite(start) && std::isfinite(end) && end > start;
}

// The binary searches of the evaluators rely on this order. Equal frames are allowed, as the
// Locate functions handle them. It reads the frame of each key, so the array must have passed its
// range check before.
bool KeysAscending(const unsigned char* keys, uint32_t count, const Layout& layout) {
    for (uint32_t k = 1; k < count; ++k) {
        const unsigned char* previous = keys + size_t(k - 1) * layout.size;
        const unsigned char* current = previous + layout.size;
        if (layout.frame16) {
            int16_t a;
            int16_t b;
            std::memcpy(&a, previous, 2);
            std::memcpy(&b, current, 2);
            if (b < a) {
                return false;
            }
        } else {
            float a;
            float b;
            std::memcpy(&a, previous, 4);
            std::memcpy(&b, current, 4);
            if (!(b >= a)) { // NaN frames fail too
                return false;
            }
        }
    }
    return true;
}

// Prints the reason and returns the code, so that a check can report and leave in one statement. A
// negative channel means the problem concerns the motion as a whole.
int Refuse(int code, int channel, const char* what) {
    if (channel < 0) {
        OxPrintError("kxValidateMotion: %s", what);
    } else {
        OxPrintError("kxValidateMotion: channel %d: %s", channel, what);
    }
    return code;
}

} // namespace

// motion_flags may hold several kind bits, and the largest key among them is returned. The loop
// walks single bits from 1 up to KX_MOTION_MATERIAL. 0 means that no kind reads these keys.
uint32_t kxGetMotionKeySize(uint32_t motion_flags, uint32_t target_flags, uint32_t key_flags) {
    uint32_t size = 0;
    for (uint32_t kind = 1; kind <= KX_MOTION_MATERIAL; kind <<= 1) {
        if (motion_flags & kind) {
            const Layout layout = KindLayout(kind, target_flags, key_flags);
            if (layout.size > size) {
                size = layout.size;
            }
        }
    }
    return size;
}

// Checks from the outside in: the header, the channel array, then each channel's keys, each one
// before its contents are read. The first failure is reported and returned, so changing the order
// would change the code a caller gets, or read data before it is checked.
int kxValidateMotion(const kxChunkArea* area, const kxMotion* motion) {
    if (area == nullptr || area->base == nullptr) {
        return Refuse(KX_MOTION_BAD_RECORD, -1, "no image");
    }
    if (kxCheckChunkRange(area, motion, sizeof(kxMotion), 1, 4) != 1) {
        return Refuse(KX_MOTION_BAD_RECORD, -1, "header outside the image");
    }
    if (!RangeUsable(motion->flags, motion->start_frame, motion->end_frame)) {
        return Refuse(KX_MOTION_BAD_RANGE, -1, "play range end not above its start");
    }
    // Must come before the cast to size_t below, which would turn a negative count into a huge
    // one.
    if (motion->channel_count < 0) {
        return Refuse(KX_MOTION_BAD_RECORD, -1, "negative channel count");
    }
    // A motion without channels is valid, and its channel pointer is not looked at.
    if (motion->channel_count == 0) {
        return KX_MOTION_VALID;
    }
    const kxMotionChannel* channels = motion->channels.get();
    if (kxCheckChunkRange(area, channels, sizeof(kxMotionChannel), size_t(motion->channel_count), 4) != 1) {
        return Refuse(KX_MOTION_BAD_RECORD, -1, "channel array outside the image");
    }
    for (int32_t i = 0; i < motion->channel_count; ++i) {
        const kxMotionChannel& channel = channels[i];
        if (!RangeUsable(channel.key_flags, channel.range_start, channel.range_end)) {
            return Refuse(KX_MOTION_BAD_RANGE, i, "play range end not above its start");
        }
        // A type outside the known list would merely give size 0 further down and be skipped, so
        // it has to be refused here.
        if (!KnownKeyType(channel.key_flags & KX_KEY_TYPE_MASK)) {
            return Refuse(KX_MOTION_BAD_KEY_TYPE, i, "unknown key type");
        }
        if (channel.key_count == 0) {
            return Refuse(KX_MOTION_NO_KEYS, i, "no keys");
        }
        const auto* keys = static_cast<const unsigned char*>(channel.keys.get());
        // Channels no evaluator reads still need their keys' frames inside the image.
        if (kxCheckChunkRange(area, keys, 4, channel.key_count, 2) != 1) {
            return Refuse(KX_MOTION_BAD_KEY_ARRAY, i, "key array outside the image");
        }
        // A motion may carry several kinds, each reading the same target bits in its own way. The
        // array has to be long enough and in order under each of those readings.
        for (uint32_t kind = 1; kind <= KX_MOTION_MATERIAL; kind <<= 1) {
            if (!(motion->flags & kind)) {
                continue;
            }
            const Layout layout = KindLayout(kind, channel.target_flags, channel.key_flags);
            // No evaluator of this kind reads the channel, so the frame check above is enough.
            if (layout.size == 0) {
                continue;
            }
            const bool pure16 = layout.frame16 && layout.size != 12; // no float field in the key
            // Keys made of 16-bit fields need an alignment of 2. The 12-byte Hermite key also
            // holds float slopes and needs 4, like the keys with float frames.
            if (kxCheckChunkRange(area, keys, layout.size, channel.key_count, pure16 ? 2 : 4) != 1) {
                return Refuse(KX_MOTION_BAD_KEY_ARRAY, i, "key array outside the image");
            }
            if (!KeysAscending(keys, channel.key_count, layout)) {
                return Refuse(KX_MOTION_BAD_KEY_ORDER, i, "key frames out of order");
            }
        }
    }
    return KX_MOTION_VALID;
}

// Returns 1 with the motion set, 0 if there is no area or no motion in it, or else the code of the
// failed search or check. The pointer stays null in those other cases. On success it refers to the
// payload that was found, and no copy is made here.
int kxReadMotion(const kxChunkArea* area, const kxMotion** motion) {
    *motion = nullptr;
    if (area == nullptr || area->base == nullptr) {
        return 0;
    }
    void* found = nullptr;
    int result;
    // For this area tag a chunk of any tag is accepted. In other areas just the four listed tags
    // are searched for.
    if (area->tag == KX_TAG_NLIF) {
        const uint32_t any = KX_CHUNK_TAG_ANY;
        void** const outputs[] = {&found};
        result = kxFindChunks(area, &any, outputs, 1, KX_FIND_ANY);
    } else {
        const uint32_t tags[] = {KX_TAG_NZMO, KX_TAG_NZMA, KX_TAG_NZMC, KX_TAG_NZML};
        void* outputs[4] = {};
        void** const slots[] = {&outputs[0], &outputs[1], &outputs[2], &outputs[3]};
        result = kxFindChunks(area, tags, slots, 4, KX_FIND_ANY);
        // Each tag has its own slot, and if several are filled the last one in tag order is used.
        for (void* output : outputs) {
            if (output != nullptr) {
                found = output;
            }
        }
    }
    if (result < 0) {
        return result;
    }
    // The search can succeed without a match, which is reported as "no motion" and not as an
    // error.
    if (found == nullptr) {
        return 0;
    }
    const int valid = kxValidateMotion(area, static_cast<const kxMotion*>(found));
    if (valid != KX_MOTION_VALID) {
        return valid;
    }
    *motion = static_cast<const kxMotion*>(found);
    return 1;
}
