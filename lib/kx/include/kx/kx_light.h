// kx lights: eight light slots, the global ambient colour, and the packed light records the
// standard shaders read.
//
// Contract
// - Library-wide state; main thread only, nothing here locks.
// - Every function taking a slot number ignores a slot of 8 or more without a message.
// - Angles are 32-bit integers in 16-bit angle units (65536 per turn, kx_math.h); cone angles
//   are kept in radians once stored.
// - kxUpdateLightState reads the current view matrix (kxGetViewMatrix) and must run after the
//   view or any light changed and before drawing; the records, counts and fall-off arrays it
//   builds stay as they are until the next update.
#pragma once

#include <cstdint>

struct kxStdShader;

// ---- light kinds --------------------------------------------------------------------------

constexpr uint32_t KX_LIGHT_PARALLEL = 1;         // direction vector
constexpr uint32_t KX_LIGHT_POINT = 2;            // position only
constexpr uint32_t KX_LIGHT_SPOT = 4;             // aimed at a target point
constexpr uint32_t KX_LIGHT_ANGLED_SPOT = 8;      // aimed by three rotation angles
constexpr uint32_t KX_LIGHT_TARGET_PARALLEL = 16; // parallel, aimed from a position at a target
constexpr uint32_t KX_LIGHT_ANGLED_PARALLEL = 32; // parallel, aimed by three rotation angles

constexpr uint32_t KX_LIGHT_SLOT_COUNT = 8;
constexpr uint32_t KX_LIGHT_GROUP_MAX = 4; // lights of one group (parallel, point, spot) in an update

// ---- light descriptions -------------------------------------------------------------------

// The caller's description of a light, one layout per kind. Word 0 belongs to the caller: the
// light functions neither read nor write it. A description need only be as large as
// kxGetLightDescSize answers for its kind; the functions touch nothing beyond that.
// Rotation orders: 0 XYZ, 1 XZY, 4 ZXY (kxMakeRotationXYZ and its siblings); any other order
// turns as XYZ. They are the nodes' rotation-order codes (KX_ROTATION_*, kx_motion.h) shifted
// down by 8 bits, and turn the same way.
enum : int32_t {
    KX_LIGHT_ROTATION_XYZ = 0,
    KX_LIGHT_ROTATION_XZY = 1,
    KX_LIGHT_ROTATION_ZXY = 4,
};
struct kxLightDescCommon {
    uint32_t word0;
    float color[4]; // red, green, blue, alpha
    float intensity;
    float vector[3]; // direction of kind 1, position of the others
};

struct kxParallelLightDesc { // kind 1, 36 bytes
    uint32_t word0;
    float color[4];
    float intensity;
    float direction[3];
};

struct kxPointLightDesc { // kind 2, 44 bytes
    uint32_t word0;
    float color[4];
    float intensity;
    float position[3];
    float falloff_start, falloff_end;
};

struct kxSpotLightDesc { // kind 4, 64 bytes
    uint32_t word0;
    float color[4];
    float intensity;
    float position[3];
    float target[3];
    int32_t inner_angle, outer_angle;
    float falloff_start, falloff_end;
};

struct kxAngledSpotLightDesc { // kind 8, 68 bytes
    uint32_t word0;
    float color[4];
    float intensity;
    float position[3];
    int32_t rotation_order;
    int32_t angles[3]; // about x, y, z
    int32_t inner_angle, outer_angle;
    float falloff_start, falloff_end;
};

struct kxTargetParallelLightDesc { // kind 16, 68 bytes by the size rule (the last word unused)
    uint32_t word0;
    float color[4];
    float intensity;
    float position[3];
    float target[3];
    float parameter1, parameter2; // kept, not used for lighting
    float falloff_start, falloff_end;
};

struct kxAngledParallelLightDesc { // kind 32, 68 bytes
    uint32_t word0;
    float color[4];
    float intensity;
    float position[3];
    int32_t rotation_order;
    int32_t angles[3];
    float parameter1, parameter2; // kept, not used for lighting
    float falloff_start, falloff_end;
};

union kxLightDesc {
    kxLightDescCommon common;
    kxParallelLightDesc parallel;
    kxPointLightDesc point;
    kxSpotLightDesc spot;
    kxAngledSpotLightDesc angled_spot;
    kxTargetParallelLightDesc target_parallel;
    kxAngledParallelLightDesc angled_parallel;
};

// Byte size of the description of `kind` (its low 6 bits): 1 -> 36, 2 -> 44, 4 -> 64, any other 68.
uint32_t kxGetLightDescSize(uint32_t kind);

// Description fillers: each writes only the fields it names and leaves the rest of the
// description as the caller had it. Colours are 4 floats (RGBA), points and vectors 3 floats,
// angle triples 3 angles.
void kxInitParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* direction);
void kxInitPointLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                      float falloff_start, float falloff_end);
void kxInitSpotLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                     const float* target, int32_t inner_angle, int32_t outer_angle, float falloff_start,
                     float falloff_end);
void kxInitAngledSpotLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                           int32_t rotation_order, const int32_t* angles, int32_t inner_angle,
                           int32_t outer_angle, float falloff_start, float falloff_end);
void kxInitTargetParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                               const float* target, float parameter1, float parameter2, float falloff_start,
                               float falloff_end);
void kxInitAngledParallelLight(kxLightDesc* desc, const float* color, float intensity, const float* position,
                               int32_t rotation_order, const int32_t* angles, float parameter1,
                               float parameter2, float falloff_start, float falloff_end);

// ---- light slots --------------------------------------------------------------------------

struct kxLightSlot {
    uint32_t on; // 1 = switched on
    uint32_t kind;
    float position[3];
    float direction[3]; // world space
    float color[4];     // kept, not used for lighting
    float target[3];
    int32_t angles[3];
    int32_t rotation_order;
    float intensity;
    float parameter[2]; // kinds 16 and 32, not used for lighting
    float falloff_start, falloff_end;
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float view_position[3];  // written by kxUpdateLightState
    float view_direction[3]; // written by kxUpdateLightState
    float falloff_end_copy;
    float spot_exponent;
    float attenuation[3];         // constant, linear, quadratic
    float cone_inner, cone_outer; // radians
};

// Every slot off, kind 1, position, direction and target zero, colour (1, 1, 1, 1), intensity
// 1, fall-off 0 to 0, diffuse (1, 1, 1, 1), specular and ambient zero, spot exponent 1,
// attenuation (1, 0, 0), cone angles 0; the global ambient colour (0, 0, 0, 0).
void kxInitLights();
// Red, green and blue of the global ambient colour; its alpha stays.
void kxSetAmbientLight(float red, float green, float blue);
// The global ambient colour (4 floats).
const float* kxGetAmbientLight();

// Loads a description into a slot. The slot takes `kind` as given; the fields loaded follow its
// low 6 bits (1, 2, 4, 8, 16 or 32; any other value loads nothing more). A kind with higher
// bits set is loaded but takes no part in the update. Loading sets diffuse and specular to the
// colour and the ambient colour to zero. Point lights get attenuation (1, 0.020833, 0.000868),
// spot lights (1, 0.1137, 0.001) and spot exponent 1; parallel lights of kinds 16 and 32 get
// the attenuation of kxSetLightRange; kind 1 keeps the slot's attenuation.
void kxSetLight(uint32_t slot, const kxLightDesc* desc, uint32_t kind);
// 1 switches the slot on, any other value off.
void kxSwitchLight(uint32_t slot, int32_t on);
// The slot's fields; null for a slot of 8 or more.
const kxLightSlot* kxGetLightSlot(uint32_t slot);

// Slot field setters.
void kxSetLightSpecular(uint32_t slot, float red, float green, float blue, float alpha);
void kxSetLightKind(uint32_t slot, uint32_t kind);
void kxSetLightPosition(uint32_t slot, float x, float y, float z);
void kxSetLightDirection(uint32_t slot, float x, float y, float z);
void kxSetLightTarget(uint32_t slot, float x, float y, float z);
void kxSetLightRotation(uint32_t slot, int32_t order, int32_t angle_x, int32_t angle_y, int32_t angle_z);
// The kept colour (not the diffuse colour).
void kxSetLightColor(uint32_t slot, float red, float green, float blue);
void kxSetLightAlpha(uint32_t slot, float alpha);
void kxSetLightIntensity(uint32_t slot, float intensity);
// Stores start and end (the end twice) and sets the attenuation to (1, 0, 1 / start^2), or
// (1, 0, 1e12) when start is not above 1e-12.
void kxSetLightRange(uint32_t slot, float start, float end);
void kxSetLightAttenuation(uint32_t slot, float constant, float linear, float quadratic);
// Cone angles in angle units, stored in radians.
void kxSetLightCone(uint32_t slot, int32_t inner_angle, int32_t outer_angle, float spot_exponent);
// Half angles: stores twice each and a spot exponent of 1.
void kxSetLightConeHalf(uint32_t slot, int32_t inner_half_angle, int32_t outer_half_angle);
void kxSetLightDiffuse(uint32_t slot, float red, float green, float blue, float alpha);
void kxSetLightAmbient(uint32_t slot, float red, float green, float blue, float alpha);
// The two floats of kinds 16 and 32 that lighting does not use.
void kxSetLightPair(uint32_t slot, float parameter1, float parameter2);

// ---- light records ------------------------------------------------------------------------

// One light as the shaders' light-source structure holds it (120 bytes).
struct kxLightRecord {
    float ambient[4]; // slot colours; red, green and blue times the intensity, alpha as is
    float diffuse[4];
    float specular[4];
    float position[4];       // parallel kinds: the negated view direction; others: the view position; w 0
    float half_vector[4];    // never written
    float spot_direction[3]; // view direction
    float falloff_end;
    float spot_exponent;
    float spot_cutoff;     // outer cone angle in degrees
    float spot_cos_cutoff; // table cosine of the outer cone angle
    float constant_attenuation;
    float linear_attenuation;
    float quadratic_attenuation;
};
static_assert(sizeof(kxLightRecord) == 120, "light record layout");

// What kxUpdateLightState builds. Records hold the parallel lights first, then the point
// lights, then the spot lights; the per-group arrays use their first group-count entries.
struct kxLightState {
    kxLightRecord records[KX_LIGHT_SLOT_COUNT];
    int32_t parallel_count;
    int32_t point_count;
    int32_t spot_count;
    float point_falloff_end[KX_LIGHT_SLOT_COUNT];
    float point_falloff_scale[KX_LIGHT_SLOT_COUNT]; // 1 / (end - start), 1e12 for a range of 1e-12 or less
    float spot_falloff_end[KX_LIGHT_SLOT_COUNT];
    float spot_falloff_scale[KX_LIGHT_SLOT_COUNT];
    // 1 / (cos outer - cos inner) when that difference is below 1e-12 and not 0, else -1e12
    // (equal cone angles included). Cosines from the table.
    float spot_angle_scale[KX_LIGHT_SLOT_COUNT];
};

// Picks the switched-on slots of kinds 1, 2, 4, 8, 16 and 32 in slot order, at most four per
// group (first slots first), brings their positions and directions into view space with the
// current view matrix and fills the records, counts and fall-off arrays. Directions: kind 1 the
// slot direction turned by the view and normalised; kinds 4 and 16 normalise(target - position),
// stored as the slot direction, then turned by the view; kinds 8 and 32 (0, 0, -1) turned by the
// rotation of the slot's order and angles (an order other than 1 or 4 counts as 0), stored, then
// turned by the view. Kind 2 keeps its view direction. Kinds 2, 4 and 8 get a view position.
void kxUpdateLightState();
const kxLightState* kxGetLightState();

// ---- upload into a standard shader --------------------------------------------------------

// Sends the records, counts and fall-off arrays of the last update into the entry's uniforms.
// Used counts: the group counts capped by the configured maximum lights of each group. The
// light-source elements of each shader take the used parallel lights from element 0, then the
// used point lights, then the used spot lights, a run stopping at the first element the shader
// lacks; spotDirection carries the fall-off end as its fourth float. The vertex shader gets the
// used counts, the point arrays (also the pixel shader) when a point light is used and the spot
// arrays when a spot light is used. Null handles and tables are skipped; a null entry sends
// nothing.
void kxUploadLights(const kxStdShader* entry);
