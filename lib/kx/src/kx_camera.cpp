// Camera and light data: views, projections, motions, quaternion angles and camera moves.
#include "kx/kx_camera.h"

#include "kx/kx_math.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_state.h"
#include "kx_channel_internal.h"
#include "kx_chunk_internal.h"

#include "oxmere/ox_debug.h"

#include <cmath>
#include <cstring>

namespace {

using namespace kxchannel;

// A full turn is 65536 units, and 65536 / (2 pi) = 10430.378; the constant is that value as a
// float.
static_assert(KX_RADIAN_TO_ANGLE == 10430.3779296875f, "angle units per radian");

// ---- channel values ----------------------------------------------------------------------------

// One bit of `group` drives one component (scalar keys), all three the vector (vector keys); any
// other pattern drives nothing.
void EvalGroup(const kxMotionChannel* channel, float frame, uint32_t group, float* vector) {
    const uint32_t bits = channel->target_flags & group;
    // The whole vector goes through a local, so the caller's value changes only when EvalVector
    // reports success.
    if (bits == group) {
        float v[3];
        if (EvalVector(channel, frame, v)) {
            std::memcpy(vector, v, sizeof v);
        }
        return;
    }
    // Adding 1 to the complement isolates the lowest set bit: 0x1C0000 gives 0x40000, and the
    // shifts give 0x80000 for y and 0x100000 for z. This needs the three bits of a group to be
    // adjacent, with x lowest. Two bits out of three match none of the steps and change nothing.
    const uint32_t low = group & (~group + 1); // the x bit
    for (int i = 0; i < 3; ++i) {
        if (bits == (low << i)) {
            EvalFloat(channel, frame, &vector[i]);
            return;
        }
    }
}

// Integer values (field of view, roll, spot angles): 32-bit keys take linear, step, Bezier and
// Hermite and leave the value for other types; 16-bit keys take linear, step and Hermite, store
// the sign-extended result, and store 0 for other types.
void EvalInt(const kxMotionChannel* channel, float frame, int32_t* out) {
    if (Keys16(channel->target_flags)) {
        int16_t value = 0;
        EvalInt16(channel, frame, &value);
        *out = value;
        return;
    }
    EvalInt32(channel, frame, out);
}

// The motion frame of a camera or light motion, or false when it does not apply.
bool MotionFrame(const kxMotion* motion, uint32_t kind, float frame, float* motion_frame) {
    // The null test comes first because the rest reads the motion. The frame in motion_frame
    // counts only when the result is true.
    return motion != nullptr && (motion->flags & kind) &&
           kxCheckMotionFrame(motion_frame, motion->flags, motion->start_frame, motion->end_frame, frame);
}

// Copies the head and `size` bytes of the block into the buffer, the head pointing at the copy.
template <typename Block> Block* CopyData(void* out, uint32_t kind, const Block* block, size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::memcpy(bytes, &kind, 4);
    // The reference counts from its own place: it sits at byte 4, and 4 more bytes lead to the
    // copy at byte 8. The buffer must therefore hold size + 8 bytes, and as the reference is
    // relative, the filled buffer can be moved as a whole.
    Rel32<Block>::At(bytes + 4)->SetRaw(4);
    Block* copy = reinterpret_cast<Block*>(bytes + 8);
    std::memcpy(copy, block, size);
    return copy;
}

// ---- views -------------------------------------------------------------------------------------

void CopyVector(float* out, const float* v) {
    std::memcpy(out, v, 12);
}

// out = out x r: `r` acts after what `out` already holds.
void Then(float* out, const float* r) {
    // kxMultiplyMatrix lets its last factor act first, so what is already held goes in last. The
    // output is also that last factor.
    kxMultiplyMatrix(out, r, out);
}

// Z from the target back to the eye.
void BackAxis(float* z, const float* eye, const float* target) {
    // The camera looks along its own -z, hence eye minus target. When the two coincide, z comes
    // out as zero.
    float back[3];
    kxSubtractVector(back, eye, target);
    kxNormalizeVector(z, back);
}

// Builds the view from a sideways direction of any length that is perpendicular to the unit vector
// z. Then z cross x already has length 1 and needs no normalising. A zero side, as when up runs
// along the line of sight, gives zero x and y axes.
void ViewFromSide(float* out, const float* eye, const float* side, const float* z) {
    float x[3];
    float y[3];
    kxNormalizeVector(x, side);
    kxCrossVector(y, z, x);
    kxMakeViewFromAxes(out, eye, x, y, z);
}

// Reduces a stored order to 1, 4 or 0, so that any other code acts as x, y, z both in the views
// and in the motions.
uint32_t OrderCode(uint32_t order) {
    return order == 1 ? 1u : order == 4 ? 4u : 0u;
}

int32_t ToUnits(float radians) {
    return kxRadiansToAngle(radians); // truncated toward zero; a NaN gives 0
}

// Minus an angle; only its low 16 bits count, so the most negative value wraps.
int32_t Negate(int32_t angle) {
    return int32_t(0u - uint32_t(angle));
}

// The middle angle of an order from its sine s and the two elements whose squares add up to its
// squared cosine: the arcsine of s, kept accurate near a quarter turn where the arcsine is not.
float Middle(float s, float a, float b) {
    // The root is never negative, so the result stays within a quarter turn either way, at most
    // 16384 units.
    return std::atan2(s, std::sqrt(a * a + b * b));
}

} // namespace

// The byte count of a block, used both to copy it and to check its range. A kind outside the two
// named here gets the larger size.
uint32_t kxCameraBlockSize(uint32_t kind) {
    return (kind == KX_CAMERA_LOOKAT_ROLL || kind == KX_CAMERA_ANGLES) ? 48u : 56u;
}

// The axes become the columns of the rotation part, which turns world coordinates into camera
// coordinates for row vectors. The axes must be perpendicular and of unit length for the result to
// be a rigid view that kxInvertRigidMatrix can undo.
void kxMakeViewFromAxes(float* out, const float* eye, const float* x_axis, const float* y_axis,
                        const float* z_axis) {
    const float* axes[3] = {x_axis, y_axis, z_axis};
    for (int c = 0; c < 3; ++c) {
        out[0 + c] = axes[c][0];
        out[4 + c] = axes[c][1];
        out[8 + c] = axes[c][2];
        // This takes the eye to the origin. With the world's own axes and the eye at (0, 0, 5),
        // element 14 is -5, so a point at the origin lands 5 units ahead, on -z.
        out[12 + c] = -kxDotVector(axes[c], eye);
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

// x is up cross z, so up needs neither unit length nor a right angle to the line of sight; it must
// only not run along it. Eye (0, 0, 5), target at the origin and up (0, 1, 0) give z = (0, 0, 1)
// and x = (1, 0, 0).
void kxMakeViewLookAtUp(float* out, const kxCameraLookAtUp* block) {
    float z[3];
    BackAxis(z, block->common.eye, block->target);
    float side[3];
    kxCrossVector(side, block->up, z);
    ViewFromSide(out, block->common.eye, side, z);
}

void kxMakeViewLookAtUpPoint(float* out, const kxCameraLookAtUp* block) {
    float z[3];
    BackAxis(z, block->common.eye, block->target);
    float up[3];
    // In this kind the up field holds a point in the world, and the direction from the eye to it
    // serves as up.
    kxSubtractVector(up, block->up, block->common.eye);
    float side[3];
    kxCrossVector(side, up, z);
    ViewFromSide(out, block->common.eye, side, z);
}

void kxMakeViewLookAtRoll(float* out, const kxCameraLookAtRoll* block) {
    float z[3];
    BackAxis(z, block->common.eye, block->target);
    const float side[3] = {z[2], 0.0f, -z[0]}; // horizontal, as if up were (0, 1, 0)
    ViewFromSide(out, block->common.eye, side, z);
    float roll[16];
    // The view is the inverse of the camera's placement, so rolling the camera one way turns the
    // view the other way. It comes last because the roll is about the camera's own z axis.
    kxMakeRotationZ(roll, Negate(block->roll));
    Then(out, roll);
}

// Builds the inverse of the placement directly: the move to the eye is undone first, then the
// turns with negated angles in reverse order. Placing by x, y, z means undoing z, y, x; changing
// one list without the other would break the match with kxQuaternionToAngles.
void kxMakeViewFromAngles(float* out, const kxCameraAngles* block) {
    const float* p = block->common.eye;
    kxMakeTranslation(out, -p[0], -p[1], -p[2]);
    const int32_t* a = block->angles;
    float rx[16];
    float ry[16];
    float rz[16];
    kxMakeRotationX(rx, Negate(a[0]));
    kxMakeRotationY(ry, Negate(a[1]));
    kxMakeRotationZ(rz, Negate(a[2]));
    switch (OrderCode(block->order)) {
    case 1: // placed x, z, y
        Then(out, ry);
        Then(out, rz);
        Then(out, rx);
        break;
    case 4: // placed z, x, y
        Then(out, ry);
        Then(out, rx);
        Then(out, rz);
        break;
    default: // placed x, y, z
        Then(out, rz);
        Then(out, ry);
        Then(out, rx);
        break;
    }
}

// Picks the builder by kind, as the kind decides which layout the block has. With a null block or
// an unknown kind the output keeps what it held, so callers should fill it first if that can
// happen.
void kxMakeCameraView(float* out, const kxCameraData* camera) {
    const kxCameraBlock* block = camera->block.get();
    if (block == nullptr) {
        return;
    }
    switch (camera->kind) {
    case KX_CAMERA_LOOKAT_ROLL:
        kxMakeViewLookAtRoll(out, &block->roll);
        break;
    case KX_CAMERA_LOOKAT_UP:
        kxMakeViewLookAtUp(out, &block->look_at);
        break;
    case KX_CAMERA_LOOKAT_UP_POINT:
        kxMakeViewLookAtUpPoint(out, &block->look_at);
        break;
    case KX_CAMERA_ANGLES:
        kxMakeViewFromAngles(out, &block->angles);
        break;
    default:
        break;
    }
}

void kxMakeCameraProjection(float* out, const kxCameraData* camera) {
    const kxCameraBlock* block = camera->block.get();
    // The kind is tested before the block is read; an unknown kind, like a null block, leaves the
    // output as it was.
    switch (camera->kind) {
    case KX_CAMERA_LOOKAT_ROLL:
    case KX_CAMERA_LOOKAT_UP:
    case KX_CAMERA_LOOKAT_UP_POINT:
    case KX_CAMERA_ANGLES:
        break;
    default:
        return;
    }
    if (block == nullptr) {
        return;
    }
    const kxCameraBlockCommon& c = block->common;
    // Only the low 16 bits of the field of view count, so 0x10000 is a full turn and acts as 0.
    // Zero aspect or equal near and far planes would lead to a division by zero.
    if ((c.fov & 0xFFFF) == 0 || c.aspect == 0.0f || c.near_z == c.far_z) {
        return; // no finite projection
    }
    kxMakePerspectiveMatrix(out, c.fov, c.aspect, c.near_z, c.far_z);
}

// Turns a camera of any of the four kinds into the form with eye, target and up direction that the
// camera moves below work on. A null block leaves the output untouched, and an unknown kind fills
// in only the common part.
void kxSetUpCamera(kxCameraLookAtUp* out, const kxCameraData* camera) {
    const kxCameraBlock* block = camera->block.get();
    if (block == nullptr) {
        return;
    }
    out->common = block->common;
    switch (camera->kind) {
    case KX_CAMERA_LOOKAT_UP:
        CopyVector(out->target, block->look_at.target);
        CopyVector(out->up, block->look_at.up);
        break;
    case KX_CAMERA_LOOKAT_UP_POINT: {
        CopyVector(out->target, block->look_at.target);
        float up[3];
        // The point becomes a unit direction here, because the output's up is read as a direction.
        kxSubtractVector(up, block->look_at.up, block->common.eye);
        kxNormalizeVector(out->up, up);
        break;
    }
    case KX_CAMERA_LOOKAT_ROLL: {
        CopyVector(out->target, block->roll.target);
        float view[16];
        kxMakeViewLookAtRoll(view, &block->roll);
        // The axes are the columns of a view, so elements 1, 5 and 9 are the camera's y axis in
        // world coordinates, with the roll already in it.
        const float y[3] = {view[1], view[5], view[9]};
        kxNormalizeVector(out->up, y);
        break;
    }
    case KX_CAMERA_ANGLES: {
        float view[16];
        float placement[16];
        kxMakeViewFromAngles(view, &block->angles);
        // The inverse of a view takes camera coordinates back to the world: the camera's (0, 1, 0)
        // becomes the up direction.
        kxInvertRigidMatrix(placement, view);
        const float up[3] = {0.0f, 1.0f, 0.0f};
        // An angle camera stores no target, so a point 10 units down its -z axis stands in. It is
        // transformed as a point, with the eye's position, while up is only rotated.
        const float ahead[3] = {0.0f, 0.0f, -10.0f};
        kxRotateVector(out->up, up, placement);
        kxTransformPoint(out->target, ahead, placement);
        break;
    }
    default:
        break;
    }
}

// ---- quaternion angles -------------------------------------------------------------------------

void kxQuaternionToAnglesXYZ(int32_t* out, const float* quaternion) {
    float m[16];
    kxMatrixFromQuaternion(m, quaternion);
    // m = Rx Ry Rz: m[2] = -sin y, m[6] = sin x cos y, m[10] = cos x cos y, m[1] = cos y sin z,
    // m[0] = cos y cos z.
    out[1] = ToUnits(Middle(-m[2], m[0], m[1]));
    // A quarter turn is 16384 units, and truncation can leave 16383. There cos y is nearly 0, so
    // the elements for x and z carry no usable sign, and the two turns act about one line. x is
    // set to 0 and z takes the whole turn from the second row, which is (-sin z, cos z, 0) when x
    // is 0. The middle angle must be worked out before this test.
    if (std::abs(out[1]) >= 16383) {
        out[0] = 0;
        out[2] = ToUnits(std::atan2(-m[4], m[5]));
    } else {
        out[0] = ToUnits(std::atan2(m[6], m[10]));
        out[2] = ToUnits(std::atan2(m[1], m[0]));
    }
}

void kxQuaternionToAnglesXZY(int32_t* out, const float* quaternion) {
    float m[16];
    kxMatrixFromQuaternion(m, quaternion);
    // m = Rx Rz Ry: m[1] = sin z, m[9] = -sin x cos z, m[5] = cos x cos z, m[2] = -cos z sin y,
    // m[0] = cos z cos y.
    out[2] = ToUnits(Middle(m[1], m[0], m[2]));
    // With z a quarter turn, x and y merge. Setting x to 0 leaves the third row as (sin y, 0, cos
    // y), from which y is read.
    if (std::abs(out[2]) >= 16383) {
        out[0] = 0;
        out[1] = ToUnits(std::atan2(m[8], m[10]));
    } else {
        out[0] = ToUnits(std::atan2(-m[9], m[5]));
        out[1] = ToUnits(std::atan2(-m[2], m[0]));
    }
}

void kxQuaternionToAnglesZXY(int32_t* out, const float* quaternion) {
    float m[16];
    kxMatrixFromQuaternion(m, quaternion);
    // m = Rz Rx Ry: m[9] = -sin x, m[1] = sin z cos x, m[5] = cos z cos x, m[8] = cos x sin y,
    // m[10] = cos x cos y.
    out[0] = ToUnits(Middle(-m[9], m[8], m[10]));
    // Here x is the middle angle and z is the one set to 0; the first row is then (cos y, 0, -sin
    // y).
    if (std::abs(out[0]) >= 16383) {
        out[2] = 0;
        out[1] = ToUnits(std::atan2(-m[2], m[0]));
    } else {
        out[2] = ToUnits(std::atan2(m[1], m[5]));
        out[1] = ToUnits(std::atan2(m[8], m[10]));
    }
}

// ---- motions -----------------------------------------------------------------------------------

void kxEvalCameraMotion(void* out, const kxCameraData* camera, const kxMotion* motion, float frame) {
    const uint32_t kind = camera->kind;
    // The copy comes first, so on the early returns below the output is still a complete camera,
    // just not moved. From here on block points into the caller's buffer and the source camera is
    // left alone.
    kxCameraBlock* block = CopyData(out, kind, camera->block.get(), kxCameraBlockSize(kind));
    float motion_frame;
    if (!MotionFrame(motion, KX_MOTION_CAMERA, frame, &motion_frame)) {
        return;
    }
    if (kind != KX_CAMERA_LOOKAT_ROLL && kind != KX_CAMERA_LOOKAT_UP && kind != KX_CAMERA_LOOKAT_UP_POINT &&
        kind != KX_CAMERA_ANGLES) {
        return;
    }
    // Channels write to these working values, not to the block. A value that the kind lacks is
    // evaluated and then dropped, so the loop needs no test of the kind; a value without a channel
    // keeps the camera's own.
    kxCameraBlockCommon common = block->common;
    float target[3] = {0, 0, 0};
    float up_vector[3] = {0, 1, 0};
    float up_point[3] = {0, 1, 0};
    int32_t roll = 0;
    int32_t angles[3] = {0, 0, 0};
    uint32_t order = 0;
    switch (kind) {
    case KX_CAMERA_LOOKAT_ROLL:
        CopyVector(target, block->roll.target);
        roll = block->roll.roll;
        break;
    case KX_CAMERA_LOOKAT_UP:
        CopyVector(target, block->look_at.target);
        CopyVector(up_vector, block->look_at.up);
        break;
    case KX_CAMERA_LOOKAT_UP_POINT:
        CopyVector(target, block->look_at.target);
        CopyVector(up_point, block->look_at.up);
        break;
    default:
        order = OrderCode(block->angles.order);
        std::memcpy(angles, block->angles.angles, sizeof angles);
        break;
    }
    // The camera stores its order as a small code, while the rotation channels expect the order as
    // flag bits.
    const uint32_t order_bits = order == 1 ? KX_ROTATION_XZY : order == 4 ? KX_ROTATION_ZXY : KX_ROTATION_XYZ;
    float quaternion[4] = {0, 0, 0, 1};
    // Angles and a quaternion are kept apart, and the last rotation channel with a non-zero result
    // decides which of them is used.
    bool quaternion_last = false;

    const kxMotionChannel* channels = motion->channels.get();
    // Channels run in stored order, so of two that drive the same value the later one wins. A null
    // list makes no passes.
    for (int32_t i = 0; channels != nullptr && i < motion->channel_count; ++i) {
        const kxMotionChannel* channel = &channels[i];
        float f;
        if (!kxCheckChannelFrame(&f, motion, channel, motion_frame, 0)) {
            continue;
        }
        // Each channel goes to the first group that matches, so it drives one value at most. The
        // same bits mean other things for lights: 0x200000 is the roll here but part of the colour
        // there.
        const uint32_t t = channel->target_flags;
        if (t & 0x700) {
            kxEvalTranslationChannel(channel, f, common.eye);
        } else if (t & 0x7800) {
            const int result = kxEvalRotationChannel(channel, f, angles, quaternion, order_bits);
            if (result != 0) {
                quaternion_last = result == 2;
            }
        } else if (t & 0x1C0000) {
            EvalGroup(channel, f, 0x1C0000, target);
        } else if (t & 0x10000000) {
            EvalInt(channel, f, &common.fov);
        } else if (t & 0x200000) {
            EvalInt(channel, f, &roll);
        } else if (t & 0x1C00000) {
            EvalGroup(channel, f, 0x1C00000, up_point);
        } else if (t & 0xE000000) {
            EvalGroup(channel, f, 0xE000000, up_vector);
        } else if (t & 0x20000000) {
            EvalFloat(channel, f, &common.near_z);
        } else if (t & 0x40000000) {
            EvalFloat(channel, f, &common.far_z);
        } else if (t & 0x80000000) {
            EvalFloat(channel, f, &common.aspect);
        }
    }

    common.word0 = block->common.word0;
    block->common = common;
    switch (kind) {
    case KX_CAMERA_LOOKAT_ROLL:
        CopyVector(block->roll.target, target);
        block->roll.roll = roll;
        break;
    case KX_CAMERA_LOOKAT_UP:
        CopyVector(block->look_at.target, target);
        CopyVector(block->look_at.up, up_vector);
        break;
    case KX_CAMERA_LOOKAT_UP_POINT:
        CopyVector(block->look_at.target, target);
        CopyVector(block->look_at.up, up_point);
        break;
    default:
        // The quaternion is turned into angles once, after all channels have run, and in the
        // block's own order, because kxMakeViewFromAngles will read them in that order.
        if (quaternion_last) {
            if (order == 1) {
                kxQuaternionToAnglesXZY(block->angles.angles, quaternion);
            } else if (order == 4) {
                kxQuaternionToAnglesZXY(block->angles.angles, quaternion);
            } else {
                kxQuaternionToAnglesXYZ(block->angles.angles, quaternion);
            }
        } else {
            std::memcpy(block->angles.angles, angles, sizeof angles);
        }
        break;
    }
}

void kxEvalLightMotion(void* out, const kxLightData* light, const kxMotion* motion, float frame) {
    const uint32_t kind = light->kind;
    // As with cameras, the early returns leave an unchanged copy of the light in the output.
    kxLightDesc* block = CopyData(out, kind, light->block.get(), kxGetLightDescSize(kind));
    float motion_frame;
    if (!MotionFrame(motion, KX_MOTION_LIGHT, frame, &motion_frame)) {
        return;
    }
    // Working values: every word of the largest layout; only the kind's own words are written back.
    kxLightDesc work;
    std::memset(&work, 0, sizeof work);
    switch (kind) {
    case KX_LIGHT_PARALLEL:
    case KX_LIGHT_POINT:
    case KX_LIGHT_SPOT:
    case KX_LIGHT_ANGLED_SPOT:
    case KX_LIGHT_TARGET_PARALLEL:
    case KX_LIGHT_ANGLED_PARALLEL:
        std::memcpy(&work, block, kxGetLightDescSize(kind));
        break;
    default:
        return;
    }
    // The kind's place for each value (null: the kind has none; the channel still evaluates).
    float scratch[3] = {0, 0, 0};
    int32_t scratch_angles[3] = {0, 0, 0};
    int32_t scratch_int = 0;
    float scratch_float = 0;
    // The pointers start at scratch places and are aimed at fields of work only where the kind has
    // them. Several share one scratch value, which does no harm because it is not read back.
    float* att_start = &scratch_float;
    float* att_end = &scratch_float;
    float* direction = scratch;
    int32_t* spot1 = &scratch_int;
    int32_t* spot2 = &scratch_int;
    int32_t* angles = scratch_angles;
    uint32_t order_bits = 0;
    float* param1 = &scratch_float;
    float* param2 = &scratch_float;
    switch (kind) {
    case KX_LIGHT_POINT:
        att_start = &work.point.falloff_start;
        att_end = &work.point.falloff_end;
        break;
    case KX_LIGHT_SPOT:
        direction = work.spot.target;
        spot1 = &work.spot.inner_angle;
        spot2 = &work.spot.outer_angle;
        att_start = &work.spot.falloff_start;
        att_end = &work.spot.falloff_end;
        break;
    case KX_LIGHT_ANGLED_SPOT:
        angles = work.angled_spot.angles;
        // A light's order goes to the rotation channel as stored, without the code conversion that
        // cameras need.
        order_bits = uint32_t(work.angled_spot.rotation_order);
        spot1 = &work.angled_spot.inner_angle;
        spot2 = &work.angled_spot.outer_angle;
        att_start = &work.angled_spot.falloff_start;
        att_end = &work.angled_spot.falloff_end;
        break;
    case KX_LIGHT_TARGET_PARALLEL:
        direction = work.target_parallel.target;
        param1 = &work.target_parallel.parameter1;
        param2 = &work.target_parallel.parameter2;
        att_start = &work.target_parallel.falloff_start;
        att_end = &work.target_parallel.falloff_end;
        break;
    case KX_LIGHT_ANGLED_PARALLEL:
        angles = work.angled_parallel.angles;
        order_bits = uint32_t(work.angled_parallel.rotation_order);
        param1 = &work.angled_parallel.parameter1;
        param2 = &work.angled_parallel.parameter2;
        att_start = &work.angled_parallel.falloff_start;
        att_end = &work.angled_parallel.falloff_end;
        break;
    default:
        break;
    }

    // The loop follows the same pattern as for cameras: a channel that does not apply at this
    // frame is skipped, and a later channel overrides an earlier one on the same value.
    const kxMotionChannel* channels = motion->channels.get();
    for (int32_t i = 0; channels != nullptr && i < motion->channel_count; ++i) {
        const kxMotionChannel* channel = &channels[i];
        float f;
        if (!kxCheckChannelFrame(&f, motion, channel, motion_frame, 0)) {
            continue;
        }
        const uint32_t t = channel->target_flags;
        if (t & 0xE00000) {
            EvalGroup(channel, f, 0xE00000, work.common.color);
        } else if (t & 0x2000000) {
            EvalFloat(channel, f, &work.common.intensity);
        } else if (t & 0x700) {
            kxEvalTranslationChannel(channel, f, work.common.vector);
        } else if (t & 0x4000000) {
            EvalFloat(channel, f, att_start);
        } else if (t & 0x8000000) {
            EvalFloat(channel, f, att_end);
        } else if (t & 0x1C0000) {
            EvalGroup(channel, f, 0x1C0000, direction);
        } else if (t & 0x10000000) {
            EvalInt(channel, f, spot1);
        } else if (t & 0x20000000) {
            EvalInt(channel, f, spot2);
        } else if (t & 0x7800) {
            // A light keeps only its angles, so what is written in the quaternion's place is
            // dropped.
            float unused[4];
            kxEvalRotationChannel(channel, f, angles, unused, order_bits);
        } else if (t & 0x40000000) {
            EvalFloat(channel, f, param1);
        } else if (t & 0x80000000) {
            EvalFloat(channel, f, param2);
        }
    }

    // Word 0 and the colour's alpha (word 4) are never written.
    work.common.word0 = block->common.word0;
    work.common.color[3] = block->common.color[3];
    // Only the kind's own bytes go back: work has the size of the largest layout, and the caller's
    // buffer may hold no more than the kind needs.
    std::memcpy(block, &work, kxGetLightDescSize(kind));
}

// ---- camera moves ------------------------------------------------------------------------------

namespace {

// v turned about `axis` by `angle` (a zero axis leaves v as it is).
void Turn(float* out, const float* v, const float* axis, int32_t angle) {
    // The matrix is complete before the output is written, so out may be v, as the camera moves
    // below have it.
    float m[16];
    kxMakeAxisRotation(m, axis[0], axis[1], axis[2], angle);
    kxRotateVector(out, v, m);
}

// The unit vector from eye to target, or zero when they coincide; moves along it then do nothing.
void Forward(float* out, const kxCameraLookAtUp* block) {
    float d[3];
    kxSubtractVector(d, block->target, block->common.eye);
    kxNormalizeVector(out, d);
}

} // namespace

// Moves the eye toward the target for a positive distance: from (0, 0, 5) with the target at the
// origin, 2 gives (0, 0, 3). A distance beyond the target carries the eye past it, and the view
// then faces the other way.
void kxCameraDollyEye(kxCameraLookAtUp* block, float distance) {
    float f[3];
    Forward(f, block);
    kxAddScaledVector(block->common.eye, block->common.eye, f, distance);
}

// The counterpart with the eye fixed: a positive distance brings the target toward the eye, from
// the origin to (0, 0, 2) in the same setting.
void kxCameraDollyTarget(kxCameraLookAtUp* block, float distance) {
    float back[3];
    kxSubtractVector(back, block->common.eye, block->target);
    kxNormalizeVector(back, back);
    kxAddScaledVector(block->target, block->target, back, distance);
}

void kxCameraDollyEyeFlat(kxCameraLookAtUp* block, float distance) {
    // Height is left out before normalising, so distance is measured along the ground. Eye (3, 9,
    // 4), target at the origin and distance 5 give the direction (-0.6, 0, -0.8) and the eye (0,
    // 9, 0). An eye straight above or below the target stays where it is.
    float d[3] = {block->target[0] - block->common.eye[0], 0.0f, block->target[2] - block->common.eye[2]};
    kxNormalizeVector(d, d);
    block->common.eye[0] += d[0] * distance;
    block->common.eye[2] += d[2] * distance;
}

// Only computes the offset and leaves the block alone. The block's up and its cross product with
// the unit line of sight are used at their own length, so the amounts are true distances only when
// up has unit length and is perpendicular to that line.
void kxCameraMoveOffset(float* out, const kxCameraLookAtUp* block, float right, float up, float forward) {
    float f[3];
    Forward(f, block);
    float r[3];
    kxCrossVector(r, block->up, f);
    float offset[3];
    kxScaleVector(offset, block->up, up);
    kxAddScaledVector(offset, offset, r, right);
    kxAddScaledVector(out, offset, f, forward);
}

void kxCameraMove(kxCameraLookAtUp* block, float right, float up, float forward) {
    float offset[3];
    // Worked out once before either point moves, as it depends on both. The same shift for eye and
    // target keeps the direction and the distance between them.
    kxCameraMoveOffset(offset, block, right, up, forward);
    kxAddVector(block->common.eye, block->common.eye, offset);
    kxAddVector(block->target, block->target, offset);
}

// Only up changes, turning about the line of sight; eye and target stay.
void kxCameraRoll(kxCameraLookAtUp* block, int32_t angle) {
    float f[3];
    Forward(f, block);
    Turn(block->up, block->up, f, angle);
}

// Swings the target about the eye, keeping their distance. The axis is perpendicular to both the
// line of sight and up; for a view along -z with up (0, 1, 0) it is (1, 0, 0). The stored up does
// not follow, so the angle between it and the line of sight changes.
void kxCameraTilt(kxCameraLookAtUp* block, int32_t angle) {
    float d[3];
    kxSubtractVector(d, block->target, block->common.eye);
    float axis[3];
    kxCrossVector(axis, d, block->up);
    Turn(d, d, axis, angle);
    kxAddVector(block->target, block->common.eye, d);
}

void kxCameraTurn(kxCameraLookAtUp* block, int32_t angle) {
    float d[3];
    kxSubtractVector(d, block->target, block->common.eye);
    float down[3];
    // The axis is up reversed, which makes a positive angle turn the opposite way to a positive
    // turn about up itself.
    kxScaleVector(down, block->up, -1.0f);
    Turn(d, d, down, angle);
    kxAddVector(block->target, block->common.eye, d);
}

// Carries the eye around the target at a constant distance. The axis is up itself, so up needs no
// update.
void kxCameraOrbit(kxCameraLookAtUp* block, int32_t angle) {
    float d[3];
    kxSubtractVector(d, block->common.eye, block->target);
    Turn(d, d, block->up, angle);
    kxAddVector(block->common.eye, block->target, d);
}

void kxCameraOrbitPitch(kxCameraLookAtUp* block, int32_t angle) {
    float d[3];
    kxSubtractVector(d, block->common.eye, block->target);
    float back[3];
    kxNormalizeVector(back, d);
    float axis[3];
    kxCrossVector(axis, back, block->up);
    Turn(d, d, axis, angle);
    kxAddVector(block->common.eye, block->target, d);
    // Up turns with the eye by the same angle about the same axis, so the angle between them is
    // kept and the orbit can go on over the top. The axis has to be taken from the old up, before
    // this line changes it.
    Turn(block->up, block->up, axis, angle);
}

// Orbits about the world's vertical through the target, whatever the camera's up is; the eye's
// height and the y of up stay. A quarter turn has s = 1 and c = 0 and takes an offset of 5 along z
// to 5 along x.
void kxCameraOrbitY(kxCameraLookAtUp* block, int32_t angle) {
    float s;
    float c;
    kxSinCos(angle, &s, &c);
    float* e = block->common.eye;
    const float* t = block->target;
    // Both offsets are saved before the eye is written, since the new z still needs the old x. The
    // same holds for ux below.
    const float dx = e[0] - t[0];
    const float dz = e[2] - t[2];
    e[0] = t[0] + dx * c + dz * s;
    e[2] = t[2] - dx * s + dz * c;
    float* u = block->up;
    const float ux = u[0];
    u[0] = ux * c + u[2] * s;
    u[2] = u[2] * c - ux * s;
}

// ---- loading -----------------------------------------------------------------------------------

namespace {

// Logs the reason and returns the one failure code that all the checks share, so callers learn the
// cause only from the message.
int Refuse(const char* what, const char* why) {
    OxPrintError("%s: %s", what, why);
    return KX_CAMERA_BAD_RECORD;
}

// The checks run in the order in which the data can be read: first the area, then the head, then
// the block that the head refers to. What differs between cameras and lights is the head type and
// the function that gives the block's size.
template <typename Data>
int ValidateData(const kxChunkArea* area, const Data* data, const char* what, uint32_t (*size)(uint32_t)) {
    if (area == nullptr || area->base == nullptr) {
        return Refuse(what, "no image");
    }
    // The block reference and the kind both lie in the head, so it must be inside the image before
    // either is read.
    if (kxCheckChunkRange(area, data, sizeof(Data), 1, 4) != 1) {
        return Refuse(what, "head outside the image");
    }
    const void* block = data->block.get();
    if (block == nullptr) {
        return Refuse(what, "no block");
    }
    // The size depends on the kind: 48 bytes for a camera with a roll or with angles, 56
    // otherwise.
    if (kxCheckChunkRange(area, block, size(data->kind), 1, 4) != 1) {
        return Refuse(what, "block outside the image");
    }
    return KX_CAMERA_VALID;
}

} // namespace

int kxValidateCamera(const kxChunkArea* area, const kxCameraData* camera) {
    return ValidateData(area, camera, "kxValidateCamera", kxCameraBlockSize);
}

int kxValidateLight(const kxChunkArea* area, const kxLightData* light) {
    return ValidateData(area, light, "kxValidateLight", kxGetLightDescSize);
}

// The tag selects the chunk, and the validator goes along with the value that it returns on
// success.
int kxReadCamera(const kxChunkArea* area, const kxCameraData** camera) {
    return kxchunk::ReadChunk(area, KX_TAG_NZCA, camera, kxValidateCamera, KX_CAMERA_VALID);
}

// Lights use the camera's success code too, because ValidateData returns it for both.
int kxReadLight(const kxChunkArea* area, const kxLightData** light) {
    return kxchunk::ReadChunk(area, KX_TAG_NZLI, light, kxValidateLight, KX_CAMERA_VALID);
}
