// kx state: the matrix stack and the render-state layer over the graphics device.
//
// Contract
// - One device per process: every function works on library-wide state set up by kxInitDevice.
//   Main thread only; nothing here locks.
// - Cached setters (kxSetRenderState, kxSetSamplerState, kxSetTexture) send a value to the device
//   only when it differs from the library's shadow of that state, then store it in the shadow: a
//   state already set is never sent again. The shadow covers render states 0-209, sampler stages
//   0-15 with states 1-13 and texture stages 0-7; numbers outside these are passed to the device
//   uncached. The shadow is only as good as the rule that all state goes through it: a state
//   changed on the device behind the library's back is not seen.
// - After kxInitDevice the shadow and the device agree on every cached render state, sampler
//   state and texture.
// - Without a device (before kxInitDevice, after kxShutdownDevice) the state setters, the state
//   save and kxSetVertexDeclaration do nothing, and the shadow stays as it was.
// - The OpenGL-style setters take OpenGL enumerant values and translate them; an unlisted code
//   leaves its state unchanged.
// - Matrices are 16 floats row by row for row vectors (kx_math.h).
#pragma once

#include "platform/gfx.h"

#include <cstdint>

// ---- matrix stack -------------------------------------------------------------------------

// A stack of 64-byte matrices in a buffer of the caller's. The bottom entry counts in the
// capacity; depth counts the pushes above it.
struct kxMatrixStack {
    uint32_t capacity;
    uint32_t depth;
    float* base; // the bottom entry
    float* top;  // base + depth x 16
};

// Records the buffer of `capacity` matrices (at least 1); the bottom entry becomes the identity.
void kxInitMatrixStack(kxMatrixStack* stack, float* buffer, uint32_t capacity);
// Depth 0, bottom entry = identity.
void kxResetMatrixStack(kxMatrixStack* stack);
float* kxGetMatrixStackTop(kxMatrixStack* stack);
// Copies `matrix` (null: the current top) into the next entry and makes it the top; nothing
// changes when the stack is full.
void kxPushMatrix(kxMatrixStack* stack, const float* matrix);
// The previous entry becomes the top; nothing changes at depth 0.
void kxPopMatrix(kxMatrixStack* stack);
// Overwrites the current top.
void kxLoadMatrix(kxMatrixStack* stack, const float* matrix);

// ---- device -------------------------------------------------------------------------------

// Takes the device (not owned: the application creates and releases it) and a copy of the
// present parameters, selects the shader profiles (a level request of 4 takes what the device
// supports, 0-3 caps it), sets the default projection, resets the state shadow, applies the
// saved-state list and creates the immediate-primitive resources. Answers 0, or -1 when the
// device's shader versions are not ones the library knows or the primitive resources could not
// be made; set-up runs to the end either way.
int kxInitDevice(plat::GfxDevice* device, const plat::GfxPresentParams* params, int vertex_level_request,
                 int pixel_level_request);
// Releases the library's device objects and forgets the device (kxGetDevice answers null until the
// next kxInitDevice); the device itself is not released.
void kxShutdownDevice();
plat::GfxDevice* kxGetDevice();
const plat::GfxPresentParams* kxGetPresentParams();
// The capabilities the device reported at set-up.
const plat::GfxCaps* kxGetDeviceCaps();

// Levels of the device's shader versions: vertex 2.0 -> 0, 2.a (2.1) -> 1, 3.0 -> 3; pixel 2.0
// -> 0, 2.a (2.1) -> 1, 2.b (2.2) -> 2, 3.0 -> 3. Any other version gives 3 above 3.0 and 0
// below. Answers 1 when both versions are listed, else 0.
int kxCheckShaderVersions(int* vertex_level, int* pixel_level);
// Vertex levels 0, 1 and 3 select that row's vertex profile (others change nothing); pixel
// levels 0-3 select that row's pixel profile. Rows: ("vs_2_0", "ps_2_0"), ("vs_2_a", "ps_2_a"),
// ("vs_2_a", "ps_2_b"), ("vs_3_0", "ps_3_0").
void kxSetShaderLevels(int vertex_level, int pixel_level);
const char* kxGetVertexShaderProfile();
const char* kxGetPixelShaderProfile();
int kxGetVertexShaderLevel();
int kxGetPixelShaderLevel();
// The include handler handed to shader compilations; null after set-up.
void kxSetShaderInclude(void* handler);
void* kxGetShaderInclude();

// Formats (printf rules) into a 128-byte buffer and sends it to the debug output; a longer
// text is cut to its first 127 characters.
void kxDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- cached state -------------------------------------------------------------------------

void kxSetRenderState(uint32_t state, uint32_t value);
void kxSetSamplerState(uint32_t stage, uint32_t state, uint32_t value);
void kxSetTexture(uint32_t stage, plat::GfxBaseTexture* texture);
// Passed straight to the device, not cached.
void kxSetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
// Loads the shadow tables with their defaults (render states not in the default list keep their
// previous shadow value).
void kxResetStateShadow();

// The saved-state list: alpha-blend enable, source blend, destination blend, blend operation,
// alpha-test enable, alpha function, alpha reference, depth enable, depth function, depth-write
// enable and cull mode, in that order. Saving reads their device values and the textures of
// stages 0-7 (holding a reference to each); restoring sets them back through the cache in list
// order, then binds the saved textures and drops the references. Before the first save the
// list holds 1, 5, 6, 1, 1, 5, 0, 1, 4, 1, 3 and no textures.
void kxSaveRenderStates();
void kxRestoreRenderStates();

// ---- OpenGL-style setters -----------------------------------------------------------------

// Render states 7, 23 (through kxSetCompareFunc) and 14.
void kxSetDepthTest(uint32_t enable, uint32_t compare_function, uint32_t write_enable);
// Render states 15, 25 (through kxSetCompareFunc) and 24.
void kxSetAlphaTest(uint32_t enable, uint32_t compare_function, uint32_t reference);
// Render state 27, then 19 and 20 through kxSetBlendFactor, then 171 through kxSetBlendOp.
void kxSetBlend(uint32_t enable, uint32_t source_factor, uint32_t destination_factor, uint32_t equation);
// Render state 22 with a device cull value (1 none, 2 clockwise, 3 counter-clockwise).
void kxSetCullMode(uint32_t cull);
// Comparison codes 0x0200-0x0207 (never ... always) -> 1-8.
void kxSetCompareFunc(uint32_t state, uint32_t code);
// Blend factors 0 -> 1, 1 -> 2, 0x0300-0x0308 -> 3-11; the constant-colour and constant-alpha
// codes 0x8001-0x8004 -> 2 (one).
void kxSetBlendFactor(uint32_t state, uint32_t code);
// Equations 0x8006 add -> 1, 0x800A subtract -> 2, 0x800B reverse subtract -> 3, 0x8007
// minimum -> 4, 0x8008 maximum -> 5.
void kxSetBlendOp(uint32_t state, uint32_t code);

// ---- view and projection ------------------------------------------------------------------

void kxSetViewMatrix(const float* matrix);
const float* kxGetViewMatrix();
// Stores the matrix and its kind (1 orthographic, any other value perspective), hands it to the
// shader matrices and recomputes the view-volume planes.
void kxSetProjectionMatrix(const float* matrix, int32_t kind);
const float* kxGetProjectionMatrix();
int32_t kxGetProjectionKind();
// Right-handed perspective; the vertical view angle is in 16-bit angle units.
void kxMakePerspectiveMatrix(float* out, int32_t view_angle, float aspect, float near_z, float far_z);
void kxMakeOrthoMatrix(float* out, float left, float right, float bottom, float top, float near_z,
                       float far_z);
void kxMakePerspectiveOffCenter(float* out, float left, float right, float bottom, float top, float near_z,
                                float far_z);

// Screen parameters: set from the back-buffer size at set-up and kept by the view-volume setters.
struct kxScreenParams {
    float width, height;
    float centre_x, centre_y;
    float left, top, right, bottom;                                 // viewport rectangle in pixels
    float centred_left, centred_top, centred_right, centred_bottom; // the same, relative to the centre
    float near_z, far_z;
    float shader_near_z, shader_far_z;
};
kxScreenParams* kxGetScreenParams();

// ---- vertex declarations ------------------------------------------------------------------

// Sets the declaration unless it is already the current one.
void kxSetVertexDeclaration(plat::GfxVertexDeclaration* declaration);
// Clears the remembered current declaration (its next set reaches the device).
void kxForgetVertexDeclaration();
