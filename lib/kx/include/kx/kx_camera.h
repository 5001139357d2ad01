// kx cameras and light data: the "NZCA" camera and "NZLI" light payloads, the view matrix of each
// camera kind, the conversion of any camera into the look-at-with-up-vector kind, camera motions
// (KX_MOTION_CAMERA) and light motions (KX_MOTION_LIGHT), quaternion-to-angle conversions and the
// camera moves on a look-at block.
//
// Payloads are read in place in their relocated file images (kx_file.h): an 8-byte head (kind and a
// self-relative word to the block) and the block of 32-bit words. Angles are 32-bit integers in
// 16-bit angle units (65536 per turn). Matrices follow kx_math.h (row vectors, translation in row 3).
//
// Motion evaluators write into a caller buffer laid out as the head followed directly by a copy of
// the block (KX_CAMERA_BUFFER_SIZE / KX_LIGHT_BUFFER_SIZE bytes, 4-byte aligned). A kind outside
// the tables copies the head and the default-size block and is otherwise left as stored.
//
// Degenerate look-at data (eye on the target, up along the line of sight) gives zero axes rather
// than undefined ones: a vector of length 0 normalises to the zero vector.
//
// Nothing here keeps state; rendering thread only (the motion evaluators share the library's
// motion state).
#pragma once

#include "kx/kx_file.h"
#include "kx/kx_light.h"
#include "kx/kx_motion.h"
#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

// ---- camera kinds and blocks -------------------------------------------------------------------

enum : uint32_t {
    KX_CAMERA_LOOKAT_ROLL = 255,     // eye, target, roll angle
    KX_CAMERA_LOOKAT_UP = 383,       // eye, target, up vector
    KX_CAMERA_LOOKAT_UP_POINT = 639, // eye, target, a point above the eye
    KX_CAMERA_ANGLES = 3135,         // position, rotation order, three angles
};

// Words 0-7 of every kind.
struct kxCameraBlockCommon {
    uint32_t word0; // carried, not read
    int32_t fov;    // vertical field of view
    float aspect;
    float near_z;
    float far_z;
    float eye[3]; // the position of kind 3135
};

struct kxCameraLookAtRoll { // kind 255, 48 bytes
    kxCameraBlockCommon common;
    float target[3];
    int32_t roll;
};

struct kxCameraLookAtUp { // kinds 383 and 639, 56 bytes
    kxCameraBlockCommon common;
    float target[3];
    float up[3]; // the up vector (383) or the up point (639)
};

struct kxCameraAngles { // kind 3135, 48 bytes
    kxCameraBlockCommon common;
    uint32_t order; // 0 XYZ, 1 XZY, 4 ZXY; any other code XYZ
    int32_t angles[3];
};

union kxCameraBlock {
    kxCameraBlockCommon common;
    kxCameraLookAtRoll roll;
    kxCameraLookAtUp look_at;
    kxCameraAngles angles;
};

static_assert(sizeof(kxCameraLookAtRoll) == 48 && sizeof(kxCameraLookAtUp) == 56 &&
                  sizeof(kxCameraAngles) == 48 && sizeof(kxCameraBlock) == 56,
              "camera blocks keep their file sizes");

// The "NZCA" payload.
struct kxCameraData {
    uint32_t kind;
    Rel32<kxCameraBlock> block;
};

// The "NZLI" payload; the block is the light description of kx_light.h for the kind.
struct kxLightData {
    uint32_t kind;
    Rel32<kxLightDesc> block;
};

static_assert(sizeof(kxCameraData) == 8 && sizeof(kxLightData) == 8, "payload heads are 8 bytes");

constexpr size_t KX_CAMERA_BUFFER_SIZE = 8 + sizeof(kxCameraBlock);
constexpr size_t KX_LIGHT_BUFFER_SIZE = 8 + sizeof(kxLightDesc);

// 48 for kinds 255 and 3135, 56 for every other kind.
uint32_t kxCameraBlockSize(uint32_t kind);

// ---- views and projections -----------------------------------------------------------------------

// Converts a camera of any of the four kinds into a kind-383 block (look-at with up vector). Other
// kinds copy words 0-7 only.
void kxSetUpCamera(kxCameraLookAtUp* out, const kxCameraData* camera);

// The right-handed look-at matrix of an eye and three unit axes (Z points from the target to the
// eye): columns (X, -X.E), (Y, -Y.E), (Z, -Z.E), (0, 0, 0, 1).
void kxMakeViewFromAxes(float* out, const float* eye, const float* x_axis, const float* y_axis,
                        const float* z_axis);
void kxMakeViewLookAtRoll(float* out, const kxCameraLookAtRoll* block);
void kxMakeViewLookAtUp(float* out, const kxCameraLookAtUp* block);
void kxMakeViewLookAtUpPoint(float* out, const kxCameraLookAtUp* block);
void kxMakeViewFromAngles(float* out, const kxCameraAngles* block);
// The view matrix of the camera's kind; other kinds leave the matrix untouched.
void kxMakeCameraView(float* out, const kxCameraData* camera);
// The right-handed perspective projection of words 1-4. Other kinds, and a field of view, aspect or
// depth range that would divide by zero, leave the matrix untouched.
void kxMakeCameraProjection(float* out, const kxCameraData* camera);

// ---- motions ----------------------------------------------------------------------------------------

// Copy the data into `out` (a buffer of KX_CAMERA_BUFFER_SIZE / KX_LIGHT_BUFFER_SIZE bytes), then
// apply a camera / light motion at `frame` when its frame check applies. Other motion kinds and
// null motions leave the copy as it is.
void kxEvalCameraMotion(void* out, const kxCameraData* camera, const kxMotion* motion, float frame);
void kxEvalLightMotion(void* out, const kxLightData* light, const kxMotion* motion, float frame);

// Three angles (x, y, z) of the rotation of a quaternion in the named order, truncated toward zero.
// When the middle angle of the order reaches 16383 units in magnitude, the first is 0 and the third
// carries the rest of the rotation.
void kxQuaternionToAnglesXYZ(int32_t* out, const float* quaternion);
void kxQuaternionToAnglesXZY(int32_t* out, const float* quaternion);
void kxQuaternionToAnglesZXY(int32_t* out, const float* quaternion);

// ---- camera moves on a kind-383 block (in place) -------------------------------------------------

void kxCameraDollyEye(kxCameraLookAtUp* block, float distance);
void kxCameraDollyEyeFlat(kxCameraLookAtUp* block, float distance);
void kxCameraDollyTarget(kxCameraLookAtUp* block, float distance);
void kxCameraMoveOffset(float* out, const kxCameraLookAtUp* block, float right, float up, float forward);
void kxCameraMove(kxCameraLookAtUp* block, float right, float up, float forward);
void kxCameraRoll(kxCameraLookAtUp* block, int32_t angle);
void kxCameraTilt(kxCameraLookAtUp* block, int32_t angle);
void kxCameraTurn(kxCameraLookAtUp* block, int32_t angle);
void kxCameraOrbit(kxCameraLookAtUp* block, int32_t angle);
void kxCameraOrbitPitch(kxCameraLookAtUp* block, int32_t angle);
void kxCameraOrbitY(kxCameraLookAtUp* block, int32_t angle);

// ---- loading -----------------------------------------------------------------------------------------

enum : int {
    KX_CAMERA_VALID = 1,
    KX_CAMERA_BAD_RECORD = -21, // head or block outside the image or misaligned, or a null block
};

// Checks a relocated camera or light payload inside its area: the head, and the block of the kind's
// size (the default size for a kind outside the tables). Answers KX_CAMERA_VALID or
// KX_CAMERA_BAD_RECORD with an error line.
int kxValidateCamera(const kxChunkArea* area, const kxCameraData* camera);
int kxValidateLight(const kxChunkArea* area, const kxLightData* light);

// The payload of the first "NZCA" / "NZLI" chunk of a relocated area, validated. 1 with the data; 0
// with null when the file holds none; a failure code with null when it is refused.
int kxReadCamera(const kxChunkArea* area, const kxCameraData** camera);
int kxReadLight(const kxChunkArea* area, const kxLightData** light);
