// Motion data and key evaluation.
//
// Every animation of the model library is one data shape, the motion: a 20-byte header, an array
// of 40-byte channels and, per channel, an array of keys sorted by ascending frame. Node, camera,
// light, morph and material motions share it; the kind bit of the header says which evaluator
// takes it, the target flags of a channel what it drives. A motion is read in place inside its
// relocated file image: the records below are the file's byte layout, with every pointer slot a
// self-relative 32-bit word.
//
// Frames are 32-bit floats; angles are 16-bit angle units (65536 per turn) in 16-bit or 32-bit
// integers.
//
// Key evaluators take (keys, key count, frame, out) and write the value at the frame to out.
// They answer 1, or 0 without writing anything when the key count is 0. Frames before the first
// key use the first segment's formula, frames at or after the last key give the last key's value.
// Of two neighbouring keys with the same frame the later one gives the value.
//
// The motion callback and the event window are library-wide and unlocked: evaluation belongs to
// the rendering thread.
#pragma once

#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

struct kxObject;
struct kxChunkArea;

// ---- motion flags (header word 0) and channel key flags -----------------------------------

enum : uint32_t {
    KX_MOTION_NODE = 0x1,
    KX_MOTION_CAMERA = 0x2,
    KX_MOTION_LIGHT = 0x4,
    KX_MOTION_MORPH = 0x8,
    KX_MOTION_MATERIAL = 0x10,
    KX_MOTION_KIND_MASK = 0x1F,

    // The frame is used as it is; the play mode is ignored.
    KX_MOTION_UNCHECKED = 0x40,

    // Play modes: exactly one code in the field; any other value never applies.
    KX_MOTION_ONCE = 0x10000,
    KX_MOTION_CLAMP = 0x20000,
    KX_MOTION_REPEAT = 0x40000,
    KX_MOTION_MIRROR = 0x80000,
    KX_MOTION_PLAY_MASK = 0x1F0000,
};

// Key types: key flags AND KX_KEY_TYPE_MASK.
enum : uint32_t {
    KX_KEY_LINEAR = 2,
    KX_KEY_STEP = 4,
    KX_KEY_BEZIER = 16,
    KX_KEY_HERMITE = 32,
    KX_KEY_EVENT = 64, // fires the motion callback; the bit also makes the channel unchecked
    KX_KEY_QUAT_BLEND = 512,
    KX_KEY_QUAT_SLERP = 1024,
    KX_KEY_QUAT_SQUAD = 2048,
    KX_KEY_TYPE_MASK = 0xE77,
};

// Value encoding of integer targets (target flags bits 2-4); float targets ignore it.
enum : uint32_t {
    KX_TARGET_INT32 = 0x08,
    KX_TARGET_INT16 = 0x10,
    KX_TARGET_ENCODING_MASK = 0x1C,
};

// User channels of node motions (target flags).
enum : uint32_t {
    KX_TARGET_USER_INT = 0x40000,
    KX_TARGET_USER_FLOAT = 0x80000,
};

// Rotation-order codes of the angle forms (node flags AND 0xF00); any other code is XYZ.
enum : uint32_t {
    KX_ROTATION_XYZ = 0x000,
    KX_ROTATION_XZY = 0x100,
    KX_ROTATION_ZXY = 0x400,
};

// ---- records -------------------------------------------------------------------------------

struct kxMotionChannel;

// Motion header: the payload of "NZMO", "NZMC", "NZML", "NZMM" and "NZMA" chunks.
struct kxMotion {
    uint32_t flags;
    float start_frame;
    float end_frame;
    int32_t channel_count;
    Rel32<kxMotionChannel> channels; // channel_count records
};
static_assert(sizeof(kxMotion) == 20, "the motion header is 20 bytes");

struct kxMotionChannel {
    uint32_t target_flags; // what the channel drives; bits 2-4 the integer encoding
    uint32_t key_flags;    // key type, bit 0x40 unchecked, the channel's play mode
    int32_t target_index;  // node, morph target or material
    float active_from;
    float active_to;
    float range_start; // the channel's own frame check
    float range_end;
    uint32_t key_count;
    uint32_t reserved;
    Rel32<void> keys;
};
static_assert(sizeof(kxMotionChannel) == 40, "a motion channel is 40 bytes");

// Key layouts. Every key starts with its frame.
struct kxKeyFloat {
    float frame;
    float value;
};
struct kxKeyInt {
    float frame;
    int32_t value;
};
struct kxKey16 {
    int16_t frame;
    int16_t value;
};
struct kxKeyVector {
    float frame;
    float value[3];
};
struct kxKeyVectorInt {
    float frame;
    int32_t value[3];
};
struct kxKeyVector16 {
    int16_t frame;
    int16_t value[3];
};
struct kxKeyPair {
    float frame;
    float value[2];
};
struct kxKeyQuaternion {
    float frame;
    float value[4]; // x, y, z, w
};
// Handles are relative to their own key: (frame + offset, value + offset).
struct kxKeyBezierFloat {
    float frame;
    float value;
    float in_frame;
    float in_value;
    float out_frame;
    float out_value;
};
struct kxKeyBezierInt {
    float frame;
    int32_t value;
    float in_frame;
    float in_value;
    float out_frame;
    float out_value;
};
// Slopes are value units per frame.
struct kxKeyHermiteFloat {
    float frame;
    float value;
    float in_slope;
    float out_slope;
};
struct kxKeyHermiteInt {
    float frame;
    int32_t value;
    float in_slope;
    float out_slope;
};
struct kxKeyHermite16 {
    int16_t frame;
    int16_t value;
    float in_slope;
    float out_slope;
};
struct kxKeyEvent {
    float frame;
    int32_t value;
};
static_assert(sizeof(kxKey16) == 4 && sizeof(kxKeyVector16) == 8 && sizeof(kxKeyPair) == 12 &&
                  sizeof(kxKeyQuaternion) == 20 && sizeof(kxKeyBezierFloat) == 24 &&
                  sizeof(kxKeyHermite16) == 12 && sizeof(kxKeyEvent) == 8,
              "key layouts keep their file sizes");

// Built on the stack for each callback call.
struct kxMotionCallbackInfo {
    int32_t node_index;
    float frame; // the motion frame; for event keys the event key's frame
    union {
        int32_t i; // integer user channels
        float f;   // float user channels
    } value;       // 0 when the key type is not handled
    const kxMotion* motion;
    int32_t channel_index;
    uint32_t target_flags;
    uint32_t key_flags;
    kxObject* object;
};

typedef void (*kxMotionCallback)(kxMotionCallbackInfo* info);

// ---- frame check ---------------------------------------------------------------------------

// Turns a running frame into the frame to evaluate, by the play mode of `flags`. Answers 1 and
// writes that frame when the motion (or channel) applies; 0 when it does not, with the input
// frame written. once: [start, end), else no; clamp: held at start and end; repeat: wraps into
// [start, end); mirror: runs forward and backward in turns. A repeat or mirror range of length 0
// gives the start frame.
int kxCheckMotionFrame(float* out_frame, uint32_t flags, float range_start, float range_end, float frame);

// The channel part of the evaluation protocol: answers 1 with the channel frame when the motion
// frame lies in the channel's active window and the channel's own frame check applies. With
// `clamp_rule` non-zero, a motion in clamp mode checks a channel whose active-to equals the
// motion frame in clamp mode instead of its own (so its last key is held).
int kxCheckChannelFrame(float* out_frame, const kxMotion* motion, const kxMotionChannel* channel,
                        float motion_frame, int clamp_rule);

// ---- key evaluators ------------------------------------------------------------------------

// Linear. Integer forms blend in floats and truncate toward zero (saturating at the type's
// range); the unsigned form reads the values as unsigned. The 16-bit forms blend in 16.16 fixed
// point with the difference wrapped to 16 bits, so angle keys take the shorter way round.
int kxEvalLinearFloat(const kxKeyFloat* keys, uint32_t count, float frame, float* out);
int kxEvalLinearInt(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out);
int kxEvalLinearUnsigned(const kxKeyInt* keys, uint32_t count, float frame, uint32_t* out);
int kxEvalLinear16(const kxKey16* keys, uint32_t count, float frame, int16_t* out);
int kxEvalLinearVector(const kxKeyVector* keys, uint32_t count, float frame, float* out);
int kxEvalLinearVectorInt(const kxKeyVectorInt* keys, uint32_t count, float frame, int32_t* out);
int kxEvalLinearVector16(const kxKeyVector16* keys, uint32_t count, float frame, int16_t* out);
int kxEvalLinearPair(const kxKeyPair* keys, uint32_t count, float frame, float* out);

// Step: the value words of the key at or before the frame, copied bit for bit. kxEvalStep reads
// 8-byte keys (frame, one 32-bit word), kxEvalStepVector 16-byte keys (frame, three words).
int kxEvalStep(const void* keys, uint32_t count, float frame, void* out);
int kxEvalStep16(const kxKey16* keys, uint32_t count, float frame, int16_t* out);
int kxEvalStepVector(const void* keys, uint32_t count, float frame, void* out);
int kxEvalStepVector16(const kxKeyVector16* keys, uint32_t count, float frame, int16_t* out);
int kxEvalStepQuaternion(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out);
int kxEvalStepPair(const kxKeyPair* keys, uint32_t count, float frame, float* out);
// Step with the frame truncated to a whole frame before the search.
int kxEvalStepWholeFrame(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out);

// Cubic Bezier segments; the int form truncates its result.
int kxEvalBezierFloat(const kxKeyBezierFloat* keys, uint32_t count, float frame, float* out);
int kxEvalBezierInt(const kxKeyBezierInt* keys, uint32_t count, float frame, int32_t* out);
// Cubic Hermite segments; integer forms truncate, the 16-bit result is kept to 16 bits.
int kxEvalHermiteFloat(const kxKeyHermiteFloat* keys, uint32_t count, float frame, float* out);
int kxEvalHermiteInt(const kxKeyHermiteInt* keys, uint32_t count, float frame, int32_t* out);
int kxEvalHermite16(const kxKeyHermite16* keys, uint32_t count, float frame, int16_t* out);

// Quaternion keys (out: x, y, z, w). The angle forms turn each key's three angles into a
// quaternion in the rotation order `order` first. Blend: normalised linear blend along the
// shorter arc; slerp: kxSlerpQuaternion; squad: spherical spline through the neighbouring keys,
// slerp on the first and the second-to-last segment.
int kxEvalQuatBlend(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out);
int kxEvalQuatBlendAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order);
int kxEvalQuatBlendAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order);
int kxEvalQuatSlerp(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out);
int kxEvalQuatSlerpAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order);
int kxEvalQuatSlerpAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order);
int kxEvalQuatSquad(const kxKeyQuaternion* keys, uint32_t count, float frame, float* out);
int kxEvalQuatSquadAngles16(const kxKeyVector16* keys, uint32_t count, float frame, float* out,
                            uint32_t order);
int kxEvalQuatSquadAnglesInt(const kxKeyVectorInt* keys, uint32_t count, float frame, float* out,
                             uint32_t order);

// Answers 1 with the value of the key at or before the frame when the frame is at most the event
// window past that key's frame; otherwise 0 with the value 0 (also for no keys).
int kxEvalEventWindowKey(const kxKeyInt* keys, uint32_t count, float frame, int32_t* out);

// The curve parameter t at which a Bezier segment's time curve reaches `frame`: Newton steps,
// then bisection in [0, 1] when they do not settle. A segment of length 0 answers 1.
float kxSolveBezierTime(float key_frame, float out_frame, float next_frame, float next_in_frame, float frame);

// Quaternion of three angles in the order of `order` (KX_ROTATION_XZY, KX_ROTATION_ZXY, else XYZ).
void kxEulerToQuaternion(float* out, int32_t x, int32_t y, int32_t z, uint32_t order);

// ---- user channels, event keys and visibility -----------------------------------------------

// Evaluates a user channel into the record and calls the motion callback: integer channels take
// linear (unsigned) or step keys, and event keys fire the callback per key instead; float
// channels take linear, step, Bezier and Hermite keys. Other key types call it with value 0.
// Nothing happens without a callback.
void kxEvalUserChannel(kxMotionCallbackInfo* info, const kxMotionChannel* channel, float channel_frame);
// Builds the record for channel `channel_index` of the motion and runs kxEvalUserChannel. No
// callback: nothing at all happens.
void kxCallUserChannel(kxObject* object, const kxMotion* motion, int32_t channel_index, int32_t node_index,
                       float channel_frame, float motion_frame);

// Calls `callback` once per event key the window covers: with a window w > 0 the keys with
// frame - w < key frame <= frame, latest first; with w < 0 the keys with frame <= key frame <
// frame - w, earliest first; nothing for w = 0, no keys or no callback. The record's frame and
// value are set to each key's.
void kxFireEventKeys(const kxKeyEvent* keys, uint32_t count, float frame, float window,
                     kxMotionCallback callback, kxMotionCallbackInfo* info);

// The integer value of a step channel at the whole frame; 0 for any other key type or no keys.
int32_t kxEvalVisibilityKey(const kxMotionChannel* channel, float channel_frame);

// Null switches user channels off. None at start.
void kxSetMotionCallback(kxMotionCallback callback);
kxMotionCallback kxGetMotionCallback();
// The window user channels pass to kxFireEventKeys; 1.0 at start.
void kxSetEventWindow(float window);

// ---- layouts and validation ----------------------------------------------------------------

// Byte size of one key of a channel as the evaluators of the motion's kind read it (for a motion
// carrying several kind bits, the largest). 0 when no evaluator reads the channel's keys
// (a target or key type its kind does not take).
uint32_t kxGetMotionKeySize(uint32_t motion_flags, uint32_t target_flags, uint32_t key_flags);

// Failure codes of kxValidateMotion (apart from those of the chunk container).
enum : int {
    KX_MOTION_VALID = 1,
    KX_MOTION_BAD_RECORD = -11,    // header or channel array outside the area, misaligned, bad count
    KX_MOTION_BAD_RANGE = -12,     // repeat or mirror range not finite or whose end is not above its start
    KX_MOTION_NO_KEYS = -13,       // a channel with 0 keys
    KX_MOTION_BAD_KEY_TYPE = -14,  // a key type code that is none of the known ones
    KX_MOTION_BAD_KEY_ARRAY = -15, // key array outside the area or misaligned
    KX_MOTION_BAD_KEY_ORDER = -16, // key frames out of ascending order (equal frames pass)
};

// Checks a relocated motion inside a chunk area so that every evaluator reads only inside the area:
// the header and channel array, per channel its play range, key type, key count, key array and key
// order (keys of channels that no evaluator reads must still hold 4 bytes each). Answers
// KX_MOTION_VALID, or a failure code after printing an error line naming the channel.
int kxValidateMotion(const kxChunkArea* area, const kxMotion* motion);

// The motion of a relocated area (kx_file.h), checked with kxValidateMotion: in an "NZIF" file the
// payload of the first "NZMO", "NZMA", "NZMC" or "NZML" chunk, in an "NLIF" file (morph motions)
// the payload of the first chunk. Answers 1 with the motion; 0 with null when the file holds none;
// a failure code of kxValidateMotion or of the chunk walk with null when the motion is refused.
int kxReadMotion(const kxChunkArea* area, const kxMotion** motion);
