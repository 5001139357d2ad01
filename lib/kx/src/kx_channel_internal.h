// Evaluation of single motion channels by key type, shared by the node, camera and light motions.
// Not part of the library's interface.
#pragma once

#include "kx/kx_motion.h"

#include <cstdint>

namespace kxchannel {

// 16-bit keys only when the 16-bit encoding is named alone; the load-time check reads it the same way.
inline bool Keys16(uint32_t target) {
    return (target & (KX_TARGET_INT16 | KX_TARGET_INT32)) == KX_TARGET_INT16;
}

inline uint32_t KeyType(const kxMotionChannel* channel) {
    return channel->key_flags & KX_KEY_TYPE_MASK;
}

// One float: linear, step, Bezier and Hermite keys. Answers 0 (out untouched) for other types.
inline int EvalFloat(const kxMotionChannel* channel, float frame, float* out) {
    const void* keys = channel->keys.get();
    const uint32_t count = channel->key_count;
    switch (KeyType(channel)) {
    case KX_KEY_LINEAR:
        return kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys), count, frame, out);
    case KX_KEY_STEP:
        return kxEvalStep(keys, count, frame, out);
    case KX_KEY_BEZIER:
        return kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys), count, frame, out);
    case KX_KEY_HERMITE:
        return kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys), count, frame, out);
    default:
        return 0;
    }
}

// Three floats: linear and step keys. Answers 0 (out untouched) for other types.
inline int EvalVector(const kxMotionChannel* channel, float frame, float* out) {
    const void* keys = channel->keys.get();
    switch (KeyType(channel)) {
    case KX_KEY_LINEAR:
        return kxEvalLinearVector(static_cast<const kxKeyVector*>(keys), channel->key_count, frame, out);
    case KX_KEY_STEP:
        return kxEvalStepVector(keys, channel->key_count, frame, out);
    default:
        return 0;
    }
}

// One integer of a channel with 16-bit keys: linear, step and Hermite keys. Answers 0 (out
// untouched) for other types.
inline int EvalInt16(const kxMotionChannel* channel, float frame, int16_t* out) {
    const void* keys = channel->keys.get();
    const uint32_t count = channel->key_count;
    switch (KeyType(channel)) {
    case KX_KEY_LINEAR:
        return kxEvalLinear16(static_cast<const kxKey16*>(keys), count, frame, out);
    case KX_KEY_STEP:
        return kxEvalStep16(static_cast<const kxKey16*>(keys), count, frame, out);
    case KX_KEY_HERMITE:
        return kxEvalHermite16(static_cast<const kxKeyHermite16*>(keys), count, frame, out);
    default:
        return 0;
    }
}

// One integer of a channel with 32-bit keys: linear, step, Bezier and Hermite keys. Answers 0 (out
// untouched) for other types.
inline int EvalInt32(const kxMotionChannel* channel, float frame, int32_t* out) {
    const void* keys = channel->keys.get();
    const uint32_t count = channel->key_count;
    switch (KeyType(channel)) {
    case KX_KEY_LINEAR:
        return kxEvalLinearInt(static_cast<const kxKeyInt*>(keys), count, frame, out);
    case KX_KEY_STEP:
        return kxEvalStep(keys, count, frame, out);
    case KX_KEY_BEZIER:
        return kxEvalBezierInt(static_cast<const kxKeyBezierInt*>(keys), count, frame, out);
    case KX_KEY_HERMITE:
        return kxEvalHermiteInt(static_cast<const kxKeyHermiteInt*>(keys), count, frame, out);
    default:
        return 0;
    }
}

} // namespace kxchannel
