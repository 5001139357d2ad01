// The framework's device layer: one LwkDirectXDevice per program wraps the graphics device that
// the model library owns, keeps a shadow of the matrices, viewport, lights, material and the
// render states the framework touches, owns the per-frame scratch area of immediate vertices and
// draws vertex lists. It also holds the vertex-format table, the primitive kinds, the light
// record that the environment's light table is made of and the light bridges that push lights
// into both this layer and the model library.
//
// Contract
// - Render, sampler and texture-stage states go through the model library's state cache
//   (kxSetRenderState, kxSetSamplerState, kxSetTexture, kxSetTextureStageState), so the cache
//   stays right; transforms, lights, material, viewport, render targets, vertex format and draws
//   go to the device directly. A state setter therefore sends nothing when the cache already
//   holds the value, and nothing at all while the model library has no device.
// - Matrices are 16 floats row by row for row vectors, translation in the last row. Camera and
//   projection matrices are right-handed; the 2D screen matrix is a left-handed off-centre
//   orthographic one with y growing downward. Fields of view are floats in 1/182-degree units
//   (10920.0 is 60 degrees).
// - A projection whose divisor would be 0 (the tangent of half the field of view, the aspect,
//   far - near, the width or the height) leaves the previous matrix in place; the arguments are
//   still stored.
// - Scratch vertices live until EndFrame, which the program calls once per frame.
// - Operations answering int answer 1 on success and 0 on failure; nothing here prints.
// - Main thread only; not thread safe.
#pragma once

#include "common/lwk_base.h"

#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "platform/gfx_effect.h"

#include <cstdint>

class LwkMaterial;

// ---- vertex formats and primitive kinds ---------------------------------------------------

// Vertex formats of every framework vertex list. Positions are 3 floats, colours 32-bit words
// (alpha in the high byte, then red, green, blue), texture coordinates 2 floats.
enum LwkVertexFormat : uint32_t {
    LWK_VERTEX_P = 0,    // x y z colour (16 bytes)
    LWK_VERTEX_PT = 1,   // x y z colour u v (24 bytes)
    LWK_VERTEX_PCT = 2,  // x y z colour u v (24 bytes)
    LWK_VERTEX_PNT = 3,  // x y z nx ny nz colour u v (36 bytes)
    LWK_VERTEX_PNCT = 4, // x y z nx ny nz colour u v (36 bytes)
    LWK_VERTEX_FORMAT_COUNT = 5,
};

struct LwkVertexFormatInfo {
    uint32_t fvf;         // device vertex-format code
    uint32_t strideBytes; // 16, 24 or 36
    uint32_t strideWords; // 4, 6 or 9
};

// Indexed by LwkVertexFormat. Formats 1 and 2, and 3 and 4, share their layout; they differ in
// the vertex accessors that expose them and in the lighting decision (3 and 4 carry normals).
extern const LwkVertexFormatInfo kLwkVertexFormats[LWK_VERTEX_FORMAT_COUNT];
// The table entry of a format; null for a format outside 0-4.
const LwkVertexFormatInfo* LwkGetVertexFormat(uint32_t format);

// Primitive kinds (a byte in the primitives). Kinds 7 and above draw nothing.
enum LwkPrimitiveKind : uint8_t {
    LWK_PRIM_TRIANGLE_LIST = 0,         // n / 3 triangles
    LWK_PRIM_TRIANGLE_STRIP = 1,        // n - 2 triangles
    LWK_PRIM_TRIANGLE_FAN = 2,          // n - 2 triangles
    LWK_PRIM_LINE_STRIP = 3,            // n - 1 lines
    LWK_PRIM_LINE_LIST = 4,             // n / 2 lines
    LWK_PRIM_QUARTER_TRIANGLE_LIST = 5, // a triangle list of n / 4 triangles
    LWK_PRIM_POINT_LIST = 6,            // n points
    LWK_PRIM_KIND_COUNT = 7,
};

// The device primitive type (kGfxPt*) of a kind into *type and the number of primitives that n
// vertices make; 0 (type untouched) for a kind of 7 or more and for too few vertices.
uint32_t LwkPrimitiveCount(uint32_t kind, uint32_t vertices, uint32_t* type);

// A vertex buffer descriptor, shared by the scratch lists of dynamic primitives and the heap
// lists of static primitives.
struct LwkVertexList {
    void* data;           // first vertex
    uint32_t byteSize;    // capacity x stride in bytes
    uint32_t capacity;    // vertices allocated
    uint32_t first;       // first vertex to draw
    uint32_t end;         // one past the last vertex to draw (capacity at creation)
    uint32_t strideWords; // 4, 6 or 9
    uint32_t strideBytes; // 16, 24 or 36
    uint32_t fvf;         // device vertex-format code of the format
    uint32_t reserved;    // 0
    uint32_t format;      // LwkVertexFormat
};

// ---- light records ------------------------------------------------------------------------

// Light kinds of LwkLightRecord::kind.
enum : int32_t {
    LWK_LIGHT_DIRECTIONAL = 0,
    LWK_LIGHT_POINT = 1,
    LWK_LIGHT_VIEW = 4, // sets the light view (written for spot light nodes)
};

// One light of the environment's light table (104 bytes); light nodes fill it. The reset values
// are the environment's.
struct LwkLightRecord {
    uint32_t inUse;     // 0; also the enable switch handed to the device and the model library
    int32_t index;      // position in the table: the light slot of the device and the model library (0-7)
    int32_t kind;       // LWK_LIGHT_*
    float intensity;    // 1.0
    float rangeStart;   // 1000.0: where a point light starts to fall off (model library only)
    float rangeEnd;     // 10000.0: the distance past which a point light has no effect
    float position[4];  // 0
    float direction[4]; // 0
    float target[4];    // not reset
    float diffuse[4];   // r g b a: 1, 1, 1, 1
    float specular[4];  // 1, 1, 1, 1
};
static_assert(sizeof(LwkLightRecord) == 104, "LwkLightRecord is a 104-byte record");

// ---- the device layer ---------------------------------------------------------------------

// Submits user-pointer draws to the device.
class LwkDrawCallbackDx : public LwkBase {
public:
    explicit LwkDrawCallbackDx(plat::GfxDevice* device) : m_pDevice(device) {}
    ~LwkDrawCallbackDx() override = default;
    // The device's DrawPrimitiveUP with the same arguments; its result.
    virtual plat::GfxResult DrawUser(uint32_t type, uint32_t primitiveCount, const void* data,
                                     uint32_t stride);

private:
    plat::GfxDevice* m_pDevice;
};

// Texture stages the layer shadows (0-2).
constexpr uint32_t LWK_DEVICE_STAGES = 3;
// Lights of the device and the model library.
constexpr uint32_t LWK_DEVICE_LIGHTS = 8;
// Bytes of the per-frame scratch area.
constexpr uint32_t LWK_SCRATCH_BYTES = 0x200000;
// Matrices the view stack holds (the bottom entry included).
constexpr uint32_t LWK_VIEW_STACK_DEPTH = 64;
// "Not yet set" value of the shadowed z function, filters and address modes.
constexpr uint32_t LWK_STATE_UNSET = 0x7FFFFFFF;
// blendMode after SetBlendCustom and ResetStates.
constexpr int32_t LWK_BLEND_CUSTOM = 8;

// Bits of the state flags and the lock mask.
enum : uint32_t {
    LWK_STATE_ZTEST = 0x0002,
    LWK_STATE_ZWRITE = 0x0004,
    LWK_STATE_ALPHATEST = 0x0008,
    LWK_STATE_SEPARATE_ALPHA = 0x0010,
    LWK_STATE_LIGHTING = 0x8000,
};

// Layout flag of DrawDebugText's font call: draw without clipping to the rectangle.
constexpr uint32_t LWK_DEBUG_TEXT_NOCLIP = 0x0100;
// Bytes of DrawDebugText's formatting buffer (the terminating zero included).
constexpr uint32_t LWK_DEBUG_TEXT_BYTES = 1024;

class LwkDirectXDevice : public LwkBase {
public:
    // Wraps `device` (not owned) for a screen of width x height pixels. Sets the failed flag when
    // the device is null or the scratch area, the draw callback or the view stack cannot be
    // allocated (the object heap must be set); such an object must only be destroyed.
    LwkDirectXDevice(plat::GfxDevice* device, uint32_t width, uint32_t height, int multisample);
    // Returns the scratch area, releases the font and a render target still saved, frees the view
    // stack, deletes the callback.
    ~LwkDirectXDevice() override;
    LwkDirectXDevice(const LwkDirectXDevice&) = delete;
    LwkDirectXDevice& operator=(const LwkDirectXDevice&) = delete;

    // ---- frame ----
    // The scratch area is whole again (scratch vertices of this frame become invalid).
    void EndFrame();

    // ---- transforms ----
    // Stores eye, at and up (3 floats each), builds the right-handed look-at view, sets it as the
    // device view and loads it into the view stack. `flag` is not used.
    void SetLookAt(const float* eye, const float* at, const float* up, int flag);
    // Device view = matrix; loaded into the view stack.
    void SetViewMatrix(const float* matrix);
    // Device world = matrix (identity for null); kept as the world matrix.
    void SetWorldMatrix(const float* matrix);
    // Stores the four values and builds the right-handed perspective (fovY = fov / 182 degrees);
    // device projection, which becomes the current projection.
    void SetPerspective(float fov, float aspect, float zNear, float zFar);
    // Stores the aspect and rebuilds the perspective from the stored values.
    void SetAspect(float aspect);
    // The perspective matrix becomes a centred right-handed orthographic one; device projection
    // (the current projection stays what it was).
    void SetOrtho(float width, float height, float zNear, float zFar);
    // Device projection = the screen matrix (or the perspective matrix), unless the current
    // projection already holds the same 16 words.
    void UseScreenProjection();
    void UsePerspectiveProjection();
    // Pushes the view stack with the identity on top / pops it; device view = the new top. A
    // push on a full stack overwrites the top; a pop at the bottom keeps it.
    void PushIdentityView();
    void PopView();
    const float* GetLightViewMatrix() const { return m_lightView; }

    // ---- viewport ----
    void SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetViewportRecord(const plat::GfxViewport& viewport);
    // 0 when one is saved already.
    int SaveViewport();
    // 0 when none is saved; the saved viewport stays saved.
    int RestoreViewport();

    // ---- lights and material ----
    // Updates the shadow light of the record's index (0-7; others change nothing); the device
    // receives the lights at SetLighting(1).
    void SetLight(const LwkLightRecord* record);
    // Nothing while the lock mask holds LWK_STATE_LIGHTING. On: the enabled lights and every
    // light's enable switch reach the device, lighting and specular on. Off: lighting off.
    void SetLighting(int on);
    // Ambient render state = the colour of the four channels (each x 255, truncated and kept
    // within 0-255).
    void SetAmbient(float r, float g, float b, float a);
    // The material becomes the primitive material's colours and power; device material.
    void SetMaterial(const LwkMaterial* material);
    // The same from a device material record.
    void SetDeviceMaterial(const plat::GfxMaterial& material);
    // Device material = the default material.
    void RestoreDefaultMaterial();

    // ---- render states ----
    // Modes 4 additive, 5 destination x (1 - source colour), 6 multiply, 7 inverted destination x
    // source; any other mode ordinary alpha blending. Blending is switched on.
    void SetBlendMode(int32_t mode);
    void SetBlendCustom(uint32_t enable, uint32_t op, uint32_t src, uint32_t dst);
    // Not subject to the lock mask.
    void SetSeparateAlphaBlend(uint32_t enable, uint32_t src, uint32_t dst, uint32_t op);
    void SetZTest(uint32_t on);
    void SetZWrite(uint32_t on);
    void SetAlphaTest(uint32_t on);
    // func 0-7 (never, less, equal, less-or-equal, greater, not-equal, greater-or-equal, always)
    // is sent as func + 1; any other value unchanged.
    void SetZFunc(uint32_t func);
    void SetPointSize(float size);
    // Device vertex format; the model library sets its own declaration again at its next draw.
    void SetFVF(uint32_t fvf);
    // Custom blend mode, depth writes off, depth test and alpha test on, separate alpha off;
    // ignores the lock mask.
    void ResetStates();
    // Vertex blend 0, colour vertex 1, diffuse from vertex colour 1, ambient from the material,
    // lighting off, culling off.
    void SetFixedFunctionDefaults();
    // Unbinds the device's vertex and pixel shaders.
    void ClearShaders();
    void SetStateFlags(uint32_t mask) { m_stateFlags |= mask; }
    void ClearStateFlags(uint32_t mask) { m_stateFlags &= ~mask; }
    uint32_t TestLockMask(uint32_t mask) const { return mask & m_lockMask; }
    // Setters whose bit is set here do nothing (the layer itself never sets it).
    void SetLockMask(uint32_t mask) { m_lockMask = mask; }
    // The kernel calls these after each node draw (the first with 16); they do nothing.
    void PostDrawHook(int32_t value);
    void PostDrawHook2();
    void PostDrawHook3();

    // ---- texture stages (0-2; other stages change nothing unless said) ----
    // Binds the texture through the cache, texture coordinates from set 0.
    void SetTexture(uint32_t stage, plat::GfxBaseTexture* texture);
    // Colour add (mode 4) or modulate of texture and current; alpha modulate.
    void SetTextureBlend(uint32_t stage, int32_t mode);
    // Mode 0 point, 1 linear, other LWK_STATE_UNSET; stored and sent.
    void SetMagFilter(uint32_t stage, int32_t mode);
    void SetMinFilter(uint32_t stage, int32_t mode);
    // Mode 0 wrap, 1 clamp, other LWK_STATE_UNSET; stored and sent.
    void SetAddressU(uint32_t stage, int32_t mode);
    void SetAddressV(uint32_t stage, int32_t mode);
    // Device values, stored and sent unchanged.
    void SetMagFilterRaw(uint32_t stage, uint32_t value);
    void SetMinFilterRaw(uint32_t stage, uint32_t value);
    void SetAddressURaw(uint32_t stage, uint32_t value);
    void SetAddressVRaw(uint32_t stage, uint32_t value);
    // Both 0: the stage's texture transform is disabled. Otherwise a translation by (du, dv) of
    // two texture coordinates becomes the texture transform of stage 1 or 2 (of stage 0 for any
    // other stage) with the stage's transform flags at count 2.
    void SetTextureScroll(uint32_t stage, float du, float dv);

    // ---- textures and surfaces (*out null on failure) ----
    // A managed texture of the image's own size, levels and format from an image file in memory
    // (DDS, PNG, TGA, BMP, JPEG).
    int CreateTextureFromMemory(plat::GfxTexture** out, const void* data, uint32_t size);
    // One-level render-target textures (A8R8G8B8, R32F) and dynamic A8R8G8B8 textures.
    int CreateColorTarget(plat::GfxTexture** out, uint32_t width, uint32_t height);
    int CreateFloatTarget(plat::GfxTexture** out, uint32_t width, uint32_t height);
    int CreateDynamicTexture(plat::GfxTexture** out, uint32_t width, uint32_t height);
    // A D16 depth-stencil surface.
    int CreateDepthSurface(plat::GfxSurface** out, uint32_t width, uint32_t height);
    // Fills (0, 0, width, height) of level 0 of a render-target texture; 0 for null or a failed fill.
    int FillTexture(plat::GfxTexture* texture, uint32_t color, uint32_t width, uint32_t height);
    // Release when not null; 0 for null.
    int ReleaseTexture(plat::GfxBaseTexture* texture);
    int ReleaseSurface(plat::GfxSurface* surface);

    // ---- render targets (one level of saving) ----
    // 0 when a target is saved already; otherwise remembers render target 0 and the depth surface.
    int BeginRenderTarget();
    // 0 unless a target is saved, or when the texture's level 0 cannot be had. Render target 0 =
    // level 0 of the texture (none for null), depth surface as given; then the target (and the
    // depth surface, when given) is cleared to the colour and depth 1.0.
    int SetRenderTarget(plat::GfxTexture* texture, plat::GfxSurface* depth, uint32_t clearColor);
    // Render target `index` = level 0 of the texture (none for null). Only index 0 exists: 0 for
    // any other index and when the level cannot be had.
    int SetRenderTargetAt(uint32_t index, plat::GfxTexture* texture);
    // 0 unless saved; restores and releases the remembered target and depth surface.
    int EndRenderTarget();

    // ---- effects (not owned) ----
    // 0 for null; runs pass 0 of the effect.
    int BeginEffect(plat::GfxEffect* effect);
    // 0 when none runs; ends the pass and the effect.
    int EndEffect();
    // 0 when already suspended; ends a running effect's pass and the effect and remembers it.
    int SuspendEffect();
    // 0 unless suspended; begins the remembered effect (if any) again at pass 0.
    int ResumeEffect();

    // ---- vertex lists and drawing ----
    // Fills the descriptor (first 0, end = capacity = count) and takes count x stride bytes of
    // the scratch area, aligned to the stride. 0 (list untouched) when the area is exhausted or
    // the format is not 0-4.
    int CreateScratchList(LwkVertexList* list, uint32_t format, uint32_t reserved, uint32_t count,
                          uint32_t reserved2);
    // The same with the bytes from the object heap (32-byte alignment); 0 when the heap refuses.
    int CreateHeapList(LwkVertexList* list, uint32_t format, uint32_t reserved, uint32_t count,
                       uint32_t reserved2);
    // Returns a heap list's data to the object heap (data becomes null); 1.
    int FreeList(LwkVertexList* list);
    // Draws vertices first to end - 1 as primitives of the kind with the list's vertex format,
    // with both shaders unbound; the device's vertex format is restored afterwards. Nothing for
    // first >= end, a kind of 7 or more or too few vertices.
    void DrawList(const LwkVertexList* list, uint32_t kind, uint8_t reserved);
    // The same; 1 when something was drawn, else 0.
    int DrawListRange(const LwkVertexList* list, uint32_t kind, uint8_t reserved);

    // ---- debug and capture ----
    // Formats (printf rules) into a LWK_DEBUG_TEXT_BYTES buffer, cut to fit, and draws it in white
    // with the font, when one was given, into the rectangle (x, y, 50, 50) without clipping.
    void DrawDebugText(int32_t x, int32_t y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The font of DrawDebugText (a reference is taken; null for none).
    void SetFont(plat::GfxTextFont* font);
    // Back buffer 0 saved as a BMP file at the host path; 1 when the back buffer could be had.
    int SaveScreen(const char* path);

    // ---- shadow state ----
    plat::GfxDevice* GetGfxDevice() const { return m_pDevice; }
    uint32_t GetScratchUsed() const { return m_scratchUsed; }
    const float* GetWorldMatrix() const { return m_worldMatrix; }
    const float* GetViewMatrix() const { return m_viewMatrix; }
    const float* GetEye() const { return m_eye; }
    const float* GetAt() const { return m_at; }
    const float* GetUp() const { return m_up; }
    float GetFov() const { return m_fov; }
    float GetAspect() const { return m_aspect; }
    float GetZNear() const { return m_zNear; }
    float GetZFar() const { return m_zFar; }
    const float* GetProjection() const { return m_projection; }
    const float* GetPerspectiveMatrix() const { return m_perspectiveMatrix; }
    const float* GetScreenMatrix() const { return m_screenMatrix; }
    const plat::GfxViewport& GetViewport() const { return m_viewport; }
    const float* GetIdentity() const { return m_identity; }
    // Null for an index outside 0-7.
    const plat::GfxLight* GetShadowLight(uint32_t index) const;
    uint32_t IsLightEnabled(uint32_t index) const {
        return index < LWK_DEVICE_LIGHTS ? m_lightEnabled[index] : 0;
    }
    const float* GetLightEye() const { return m_lightEye; }
    const float* GetLightAt() const { return m_lightAt; }
    const plat::GfxMaterial& GetDefaultMaterial() const { return m_defaultMaterial; }
    const plat::GfxMaterial& GetMaterial() const { return m_material; }
    uint32_t GetZFunc() const { return m_zFunc; }
    uint32_t GetFVF() const { return m_fvf; }
    int32_t GetBlendMode() const { return m_blendMode; }
    uint32_t GetBlendEnable() const { return m_blendEnable; }
    uint32_t GetBlendOp() const { return m_blendOp; }
    uint32_t GetSrcBlend() const { return m_srcBlend; }
    uint32_t GetDstBlend() const { return m_dstBlend; }
    // Stage values; null or 0 for a stage outside 0-2.
    plat::GfxBaseTexture* GetStageTexture(uint32_t stage) const;
    int32_t GetStageBlend(uint32_t stage) const;
    uint32_t GetMinFilter(uint32_t stage) const;
    uint32_t GetMagFilter(uint32_t stage) const;
    uint32_t GetAddressU(uint32_t stage) const;
    uint32_t GetAddressV(uint32_t stage) const;
    uint32_t IsRenderTargetSaved() const { return m_renderTargetSaved; }
    plat::GfxEffect* GetEffect() const { return m_pEffect; }
    uint32_t IsEffectSuspended() const { return m_effectSuspended; }
    uint32_t GetStateFlags() const { return m_stateFlags; }
    uint32_t GetLockMask() const { return m_lockMask; }
    // The view stack's top (null when the stack could not be made).
    const float* GetViewStackTop() const;
    uint32_t GetViewStackDepth() const;

private:
    // Rebuilds the perspective from the stored values unless a divisor would be 0.
    void BuildPerspective();
    // The bytes of a vertex list from the scratch area; null when exhausted.
    void* AllocScratch(uint64_t size, uint32_t stride);
    int FillList(LwkVertexList* list, uint32_t format, uint32_t count, bool fromScratch);
    int Draw(const LwkVertexList* list, uint32_t kind);
    void SetStageSampler(uint32_t stage, uint32_t type, uint32_t value, uint32_t* field);
    static uint32_t SizeOf(uint32_t count, uint32_t stride);

    plat::GfxDevice* m_pDevice; // not owned
    uint8_t* m_pScratch;        // LWK_SCRATCH_BYTES, 32-byte aligned, object heap; owned
    uint32_t m_scratchReserved0;
    uint32_t m_scratchUsed;
    uint32_t m_scratchReserved1;
    LwkDrawCallbackDx* m_pDrawCallback; // owned
    LwkDrawCallbackDx* m_pDrawCallbackCopy;
    float m_worldMatrix[16];
    kxMatrixStack* m_pMatrixStack; // the record with its buffer behind it, object heap; owned
    float m_eye[3], m_at[3], m_up[3];
    float m_viewMatrix[16];
    float m_fov;
    float m_aspect;
    float m_zNear, m_zFar;
    const float* m_projection; // the projection last set on the device
    float m_perspectiveMatrix[16];
    float m_screenMatrix[16];
    plat::GfxViewport m_viewport;
    plat::GfxViewport m_savedViewport;
    uint32_t m_viewportSaved;
    float m_identity[16];
    uint32_t m_reserved[4];
    uint32_t m_lightEnabled[LWK_DEVICE_LIGHTS];
    plat::GfxLight m_lights[LWK_DEVICE_LIGHTS];
    float m_lightView[16];
    float m_lightEye[3], m_lightAt[3];
    plat::GfxMaterial m_defaultMaterial;
    plat::GfxMaterial m_material;
    uint32_t m_zFunc;
    uint32_t m_fvf;
    int32_t m_blendMode;
    uint32_t m_blendEnable, m_blendOp, m_srcBlend, m_dstBlend;
    plat::GfxBaseTexture* m_stageTexture[LWK_DEVICE_STAGES];
    int32_t m_stageBlend[LWK_DEVICE_STAGES];
    uint32_t m_minFilter[LWK_DEVICE_STAGES], m_magFilter[LWK_DEVICE_STAGES];
    uint32_t m_addressU[LWK_DEVICE_STAGES], m_addressV[LWK_DEVICE_STAGES];
    uint32_t m_renderTargetSaved;
    plat::GfxSurface* m_pSavedRenderTarget; // references held while saved
    plat::GfxSurface* m_pSavedDepth;
    uint32_t m_reserved2;
    plat::GfxEffect* m_pEffect; // not owned
    plat::GfxEffect* m_pSuspendedEffect;
    uint32_t m_effectSuspended;
    plat::GfxTextFont* m_pFont; // one reference, released at destruction
    uint32_t m_stateFlags;
    uint32_t m_lockMask;
};

// ---- the single device --------------------------------------------------------------------

// Nothing and 0 when a device exists. Otherwise creates one on the object heap and makes it the
// global device: 1, or 0 when the allocation or the construction failed (the object is then
// destroyed and no global device exists).
int LwkCreateDevice(plat::GfxDevice* device, uint32_t width, uint32_t height, int multisample);
// Deletes the global device and clears the pointer: 1, or 0 when there is none.
int LwkDestroyDevice();
// Replaces the global pointer (nothing is deleted).
void LwkSetDevice(LwkDirectXDevice* device);
// The global device; null when none.
LwkDirectXDevice* LwkGetDevice();

// ---- light bridges ------------------------------------------------------------------------
// Each pushes a light record or the ambient colour into the global device layer (skipped when
// there is none) and into the model library's lights. Slots are the records' indices; the model
// library ignores slots of 8 or more.

// SetAmbient of the device layer, then the model library's ambient light (r, g, b).
void LwkApplyAmbient(const float* rgba);
// SetLight of the device layer; the model library's slot becomes a parallel light of the
// record's diffuse colour, intensity and direction, switched by the in-use word, without
// ambient, with the specular colour (alpha 1).
void LwkApplyParallelLight(const LwkLightRecord* record);
// The same as a point light at the record's position, falling off from range start to range end.
void LwkApplyPointLight(const LwkLightRecord* record);
// SetLight of the device layer only.
void LwkApplyLightToDevice(const LwkLightRecord* record);
// Writes on/off into the in-use word, SetLight of the device layer, switches the model
// library's slot.
void LwkSwitchLight(LwkLightRecord* record, int32_t on);
// The environment calls the first before it pushes its lights; both do nothing.
void LwkBeginLightUpdate();
void LwkEndLightUpdate();
// The number of light slots: 8.
int32_t LwkGetLightSlotCount();

// ---- colour operations --------------------------------------------------------------------
// Free functions on 32-bit colours (alpha in bits 24-31, then red, green, blue). Each works per
// channel; results keep the low 8 bits of each channel.

// Each channel LwkLerpF (a, b, t) truncated toward zero.
uint32_t LwkColorLerp(uint32_t a, uint32_t b, float t);
// Mode 0 b; 1 saturating add; 2 saturating subtract a - b; 3 (a + b) / 2; 4 a x b / 255; 5 a;
// 6 alpha of b with the colour of a; 7 alpha of a with the colour of b; any other 0xFFFFFFFF.
uint32_t LwkColorBlend(uint32_t a, uint32_t b, int32_t mode);
// Each channel LwkRandomRangeI (channel of a, channel of b), drawn in the order R, G, B, A.
uint32_t LwkColorRandom(uint32_t a, uint32_t b);
// s = LwkSin16 (angle); each channel (cb - ca) x 0.5 x s + (ca + cb) x 0.5, truncated toward zero:
// angle 0x4000 gives b, 0xC000 gives a, 0 the midpoint.
uint32_t LwkColorWave(uint32_t a, uint32_t b, int32_t angle);
