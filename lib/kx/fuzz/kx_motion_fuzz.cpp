// Feeds arbitrary bytes to the motion reader and evaluates whatever it accepts: every channel at a
// spread of frames through the frame checks, every key evaluator whose keys fit the layout the
// validation bounded, user channels and visibility of node motions. Nothing may read outside the
// file or trip the sanitizers.
#include "kx/kx_file.h"
#include "kx/kx_motion.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kxfuzz;

int g_calls = 0;
// Stands in for an application's callback, both handed straight to kxFireEventKeys and installed
// through kxSetMotionCallback. It never looks at the info it is given.
void Count(kxMotionCallbackInfo*) {
    ++g_calls;
}

// Tests the two low address bits: an address ending in 6 leaves 2 and is refused, one ending in 8
// leaves 0 and passes.
bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

// Runs every evaluator whose key layout is no larger than `size` bytes.
void EvaluateKeys(const void* keys, uint32_t count, uint32_t size, float frame) {
    // Sized for the widest results, four floats for a quaternion and three elements elsewhere. The
    // values are never checked; the evaluators are run for the memory they touch.
    float f[4];
    int32_t i[3];
    uint32_t u[3];
    int16_t s[3];
    // The same bytes are read under every layout that is not larger than the real key, whatever
    // type the channel claims. Ten keys of 12 bytes cover 120 bytes, and an 8-byte layout reads at
    // most 80 of them, so a read outside the file is the evaluator's own doing.
    if (size >= 4) {
        kxEvalLinear16(static_cast<const kxKey16*>(keys), count, frame, s);
        kxEvalStep16(static_cast<const kxKey16*>(keys), count, frame, s);
    }
    if (size >= 8) {
        const auto* v16 = static_cast<const kxKeyVector16*>(keys);
        kxEvalLinearVector16(v16, count, frame, s);
        kxEvalStepVector16(v16, count, frame, s);
        kxEvalQuatSquadAngles16(v16, count, frame, f, KX_ROTATION_ZXY);
    }
    // Keys are read as 32-bit values from here on. Doing that at a 2-byte address would be
    // reported by the sanitizer although the evaluator did nothing wrong.
    if (!Aligned4(keys)) {
        return; // the validation only promises 2-byte alignment to pure 16-bit layouts
    }
    if (size >= 8) {
        kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys), count, frame, f);
        kxEvalLinearInt(static_cast<const kxKeyInt*>(keys), count, frame, i);
        kxEvalLinearUnsigned(static_cast<const kxKeyInt*>(keys), count, frame, u);
        kxEvalStep(keys, count, frame, u);
        kxEvalStepWholeFrame(static_cast<const kxKeyInt*>(keys), count, frame, i);
        kxEvalEventWindowKey(static_cast<const kxKeyInt*>(keys), count, frame, i);
        kxMotionCallbackInfo info = {};
        // Events are fired with a positive and then a negative value, so both signs are exercised
        // on the same keys and frame.
        kxFireEventKeys(static_cast<const kxKeyEvent*>(keys), count, frame, 1.5f, Count, &info);
        kxFireEventKeys(static_cast<const kxKeyEvent*>(keys), count, frame, -2.0f, Count, &info);
    }
    if (size >= 12) {
        kxEvalLinearPair(static_cast<const kxKeyPair*>(keys), count, frame, f);
        kxEvalStepPair(static_cast<const kxKeyPair*>(keys), count, frame, f);
        kxEvalHermite16(static_cast<const kxKeyHermite16*>(keys), count, frame, s);
    }
    if (size >= 16) {
        kxEvalLinearVector(static_cast<const kxKeyVector*>(keys), count, frame, f);
        kxEvalStepVector(keys, count, frame, u);
        kxEvalLinearVectorInt(static_cast<const kxKeyVectorInt*>(keys), count, frame, i);
        kxEvalQuatSquadAnglesInt(static_cast<const kxKeyVectorInt*>(keys), count, frame, f, 0);
        kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys), count, frame, f);
        kxEvalHermiteInt(static_cast<const kxKeyHermiteInt*>(keys), count, frame, i);
    }
    if (size >= 20) {
        const auto* q = static_cast<const kxKeyQuaternion*>(keys);
        kxEvalStepQuaternion(q, count, frame, f);
        kxEvalQuatBlend(q, count, frame, f);
        kxEvalQuatSlerp(q, count, frame, f);
        kxEvalQuatSquad(q, count, frame, f);
    }
    // The largest layout tried: a 20-byte key stops before this, and an aligned key of 24 bytes or
    // more has gone through every group.
    if (size >= 24) {
        kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys), count, frame, f);
        kxEvalBezierInt(static_cast<const kxKeyBezierInt*>(keys), count, frame, i);
    }
}

// Frames pass two checks in turn: the running frame becomes a motion frame, and that becomes a
// frame for each channel. A refusal by the first ends the whole motion, one by the second skips
// just that channel. Neither output is initialised, so it may be used only after its check has
// answered true.
void Evaluate(const kxMotion* motion, float running) {
    float motion_frame;
    if (!kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame, running)) {
        return;
    }
    const kxMotionChannel* channels = motion->channels.get();
    for (int32_t c = 0; c < motion->channel_count; ++c) {
        const kxMotionChannel& channel = channels[c];
        float frame;
        if (!kxCheckChannelFrame(&frame, motion, &channel, motion_frame, 1)) {
            continue;
        }
        const uint32_t size = kxGetMotionKeySize(motion->flags, channel.target_flags, channel.key_flags);
        // A key size of 0 is treated as 4, the smallest layout tried, so only the two kxKey16
        // evaluators see such keys.
        EvaluateKeys(channel.keys.get(), channel.key_count, size == 0 ? 4 : size, frame);
        if (!(motion->flags & KX_MOTION_NODE)) {
            continue;
        }
        // The node evaluator's routing for user and hide channels.
        const uint32_t t = channel.target_flags;
        // Any bit of the first three masks rules out both calls, and the user bits win over the
        // visibility bit. Target 0x140000 therefore goes to the user channel only, and 0x40100
        // goes to neither because of its 0x100.
        if (!(t & 0x7800) && !(t & 0x700) && !(t & 0x38000)) {
            if (t & 0xC0000) {
                kxCallUserChannel(nullptr, motion, c, channel.target_index, frame, motion_frame);
            } else if (t & 0x100000) {
                kxEvalVisibilityKey(&channel, frame);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is relocated inside this storage and the motion points into it, so it has to
    // outlive the last evaluation.
    std::vector<uint32_t> storage;
    kxChunkArea area;
    if (!LoadChunkFile(data, size, &storage, &area)) {
        return 0;
    }
    // Starts as a non-null pointer on purpose: the check below then fails if the reader refuses a
    // file without setting the pointer to null.
    const kxMotion* motion = reinterpret_cast<const kxMotion*>(&area);
    const int result = kxReadMotion(&area, &motion);
    Require(result == 1 || result == 0 || (result < 0 && result >= KX_MOTION_BAD_KEY_ORDER));
    Require((result == 1) == (motion != nullptr));
    if (motion == nullptr) {
        return 0;
    }
    kxSetMotionCallback(Count);
    const float inf = std::numeric_limits<float>::infinity();
    // Beyond ordinary and negative frames, 40000 is past the 16-bit signed range and 3e9 past the
    // 32-bit one, where an unchecked conversion to an integer is undefined. The infinities and NaN
    // test comparisons that ordinary numbers never upset.
    const float frames[] = {0.0f,  0.5f,  1.0f,   7.25f,   19.5f,
                            30.0f, -1.0f, -45.5f, 1000.0f, 40000.0f,
                            -1e9f, 3e9f,  inf,    -inf,    std::numeric_limits<float>::quiet_NaN()};
    for (float frame : frames) {
        Evaluate(motion, frame);
    }
    // The callback is library state that outlasts this call, so it is removed before the next
    // input runs in the same process.
    kxSetMotionCallback(nullptr);
    return 0;
}
