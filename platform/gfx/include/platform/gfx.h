// platform/gfx: the graphics device, its resources, the shader compiler and constant tables.
//
// Contract
// - Objects are reference counted: a creation hands out one reference, AddRef adds one, Release
//   drops one and destroys the object at zero. Every Get* call that hands out an object adds a
//   reference that the caller releases. The device holds a reference to everything bound to it
//   (textures, streams, indices, declaration, shaders, render target) until it is unbound.
//   Releasing the device's last reference unbinds everything and frees the device's side of every
//   resource; resources still referenced stay usable as memory (locks, descriptions) but can no
//   longer be bound.
// - Conventions are the device's: matrices are 16 floats row by row for row vectors (p x M);
//   clip depth runs 0..w; window y grows downward; pre-transformed vertices (POSITIONT) are in
//   render-target pixels with pixel centres on integers, so a vertex at (x - 0.5, y - 0.5) lies on
//   the top-left corner of pixel (x, y).
// - Creation: CreateDevice writes the real back-buffer size (the window's client size for 0),
//   format (X8R8G8B8 for unknown) and count (1 for 0) into the caller's present parameters. The
//   device starts with the documented default render, sampler and texture-stage states, with the
//   depth test on exactly when an automatic depth-stencil buffer was asked for, the viewport
//   covering the back buffer and the back buffer as render target 0.
// - Clear touches only the viewport, intersected with the scissor rectangle when the scissor test
//   is on and with each given rectangle; colour, depth and stencil write masks do not limit it.
//   Colours are 0xAARRGGBB. On a target without alpha (X8R8G8B8) alpha reads back as 0xFF.
// - Render targets: the back buffer, levels of textures made with kGfxUsageRenderTarget and
//   surfaces of CreateRenderTarget, in any colour format of GfxFormatIsRenderTarget below (the float
//   formats included). SetRenderTarget(0, ...) resets the viewport and the scissor rectangle to the
//   whole new target and leaves the depth-stencil surface alone. The device starts with the
//   automatic depth-stencil surface (when one was asked for) as its depth-stencil surface;
//   SetDepthStencilSurface takes any surface of kGfxUsageDepthStencil (levels of depth textures
//   included) or null for none. Without a depth-stencil surface there is no depth or stencil test
//   and Clear refuses kGfxClearZBuffer; without stencil bits it refuses kGfxClearStencil. A depth
//   surface may be larger than the colour target; drawing covers where both lie.
// - Depth textures (kGfxUsageDepthStencil, formats D16, D24X8, D24S8 and INTZ, one level, default
//   pool) can be bound both as the depth-stencil surface and with SetTexture: sampling returns the
//   depth (0..1) in all four channels, with no comparison. They keep no CPU copy and cannot be
//   locked; standalone render-target and depth-stencil surfaces cannot be locked either.
// - StretchRect copies a rectangle of one colour render target into a rectangle of another
//   (different surfaces, default pool), scaling with point (kGfxTexfNone, kGfxTexfPoint) or linear
//   filtering; null rectangles mean the whole surface. The one depth copy: a level of a depth
//   texture (default pool) onto a G16R16F colour render target, which receives the depth (0..1)
//   in both channels, scaled by nearest sampling whatever the filter. Other depth surfaces cannot
//   be copied.
// - Render, sampler and texture-stage state setters store any value for any number in range
//   (render states 0-209, samplers 0-15 with states 1-13, texture stages 0-7 with states 1-32)
//   and answer kGfxErrInvalidCall outside; the getters answer what was set. The device applies
//   what it can draw with; a set of the value already held is still a call (no filtering here).
// - Buffers keep a CPU copy of their whole contents: Lock hands out a pointer into it (whatever the
//   usage, so write-only buffers can be read back), Unlock sends the locked range to the device.
//   A lock of offset 0 and size 0 locks everything; a range past the end is kGfxErrInvalidCall.
//   kGfxLockDiscard keeps the CPU contents (they are undefined to the caller) and kGfxLockNoOverwrite
//   promises not to touch data in use; both lock like a plain lock here.
// - Textures keep a CPU copy of every level too; UnlockRect sends the level to the device unless the
//   lock was read-only. Surfaces of a texture share the texture's memory. The back buffer cannot be
//   locked; read it with GetRenderTargetData into a system-memory surface of its size and format.
// - Vertex shaders and pixel shaders bind independently. A draw without a vertex shader uses the
//   device's own vertex stage: pre-transformed positions are mapped to pixels as above, others go
//   through world x view x projection (SetTransform); colours and coordinates reach the pixel
//   stage at the kGfxVarying* locations. A draw without a pixel shader uses the device's own pixel
//   stage: the texture-stage colour and alpha operations (disable, select, modulate, add) of the
//   stages in order, the alpha test and nothing else. A stage without a texture passes the colour
//   (or alpha) on unchanged where its operation takes the texture, so untextured draws show the
//   vertex colour and alpha.
// - The alpha test applies to every pixel stage, ours and compiled pixel shaders alike (on their
//   vec4 colour output at location 0).
// - Shader code comes from GfxCompileShader (below); CreateVertexShader answers kGfxErrInvalidCall
//   for code of the other stage or code that is not ours.
// - DrawPrimitiveUP and DrawIndexedPrimitiveUP leave stream 0 (and for the indexed form the index
//   buffer) unbound, as the device we model does.
//
// Backends: OpenGL 4.5 core (a context on the SDL window, or an EGL surfaceless context for a
// headless window; it draws into a framebuffer object that Present shows) and recording (no
// drawing; it answers every call as the OpenGL backend does and logs each call with the state it
// leaves). Main thread only: the device is not thread safe.
#pragma once

#include "platform/gfx_types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace plat {

class GfxDevice;
class GfxSystem;

class GfxUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~GfxUnknown() = default;
};

// A byte buffer: compiled shader code or compiler messages (text with a terminating zero).
class GfxBlob : public GfxUnknown {
public:
    virtual const void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() = 0;
};

class GfxResource : public GfxUnknown {
public:
    // Adds a reference to the device; kGfxErrInvalidCall once the device is gone.
    virtual GfxResult GetDevice(GfxDevice** device) = 0;
    virtual uint32_t GetType() = 0; // kGfxRtype*
};

class GfxSurface : public GfxResource {
public:
    virtual GfxResult GetDesc(GfxSurfaceDesc* desc) = 0;
    // `rect` null locks the whole surface.
    virtual GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) = 0;
    virtual GfxResult UnlockRect() = 0;
};

class GfxBaseTexture : public GfxResource {
public:
    virtual uint32_t GetLevelCount() = 0;
};

class GfxTexture : public GfxBaseTexture {
public:
    virtual GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) = 0;
    virtual GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** surface) = 0;
    virtual GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                               uint32_t flags) = 0;
    virtual GfxResult UnlockRect(uint32_t level) = 0;
};

class GfxVertexBuffer : public GfxResource {
public:
    virtual GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(GfxVertexBufferDesc* desc) = 0;
    // The CPU copy (the whole buffer), for read-back.
    virtual const void* Contents() = 0;
};

class GfxIndexBuffer : public GfxResource {
public:
    virtual GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(GfxIndexBufferDesc* desc) = 0;
    virtual const void* Contents() = 0;
};

class GfxVertexDeclaration : public GfxUnknown {
public:
    // Copies the elements, the end marker included, when `elements` is not null; `count` receives
    // their number (the end marker included).
    virtual GfxResult GetDeclaration(GfxVertexElement* elements, uint32_t* count) = 0;
};

class GfxVertexShader : public GfxUnknown {
public:
    // Copies the shader's code when `data` is not null; `size` receives its byte size.
    virtual GfxResult GetFunction(void* data, uint32_t* size) = 0;
};

class GfxPixelShader : public GfxUnknown {
public:
    virtual GfxResult GetFunction(void* data, uint32_t* size) = 0;
};

class GfxDevice : public GfxUnknown {
public:
    virtual GfxResult TestCooperativeLevel() = 0;
    virtual GfxResult GetDeviceCaps(GfxCaps* caps) = 0;
    // The present parameters the device was made with (as written back to the caller).
    virtual GfxResult GetPresentParameters(GfxPresentParams* params) = 0;
    // The system that made the device (the device holds a reference to it; this adds one).
    virtual GfxResult GetSystem(GfxSystem** system) = 0;

    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;
    virtual GfxResult Present(const GfxRect* source, const GfxRect* dest, Window* dest_window,
                              const void* dirty_region) = 0;
    virtual GfxResult Clear(uint32_t count, const GfxClearRect* rects, uint32_t flags, uint32_t color,
                            float z, uint32_t stencil) = 0;

    virtual GfxResult GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type,
                                    GfxSurface** surface) = 0;
    virtual GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) = 0;
    virtual GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) = 0;
    // Copies a render target into a system-memory surface of the same size and format.
    virtual GfxResult GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest) = 0;
    // Null sets no depth-stencil surface.
    virtual GfxResult SetDepthStencilSurface(GfxSurface* surface) = 0;
    // kGfxErrNotFound when there is none.
    virtual GfxResult GetDepthStencilSurface(GfxSurface** surface) = 0;
    // `filter` is kGfxTexfNone, kGfxTexfPoint or kGfxTexfLinear.
    virtual GfxResult StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                                  const GfxRect* dest_rect, uint32_t filter) = 0;

    virtual GfxResult SetViewport(const GfxViewport* viewport) = 0;
    virtual GfxResult GetViewport(GfxViewport* viewport) = 0;
    virtual GfxResult SetScissorRect(const GfxRect* rect) = 0;
    virtual GfxResult GetScissorRect(GfxRect* rect) = 0;
    virtual GfxResult SetTransform(uint32_t state, const float* matrix) = 0;
    virtual GfxResult GetTransform(uint32_t state, float* matrix) = 0;

    virtual GfxResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual GfxResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    virtual GfxResult SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual GfxResult GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) = 0;
    virtual GfxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual GfxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) = 0;
    virtual GfxResult SetTexture(uint32_t stage, GfxBaseTexture* texture) = 0;
    virtual GfxResult GetTexture(uint32_t stage, GfxBaseTexture** texture) = 0;

    virtual GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    uint32_t format, uint32_t pool, GfxTexture** texture, void* shared) = 0;
    virtual GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t pool, GfxSurface** surface, void* shared) = 0;
    // A colour render target (default pool). Multisampling is not available (kGfxErrNotAvailable);
    // `lockable` is accepted, but the surface cannot be locked.
    virtual GfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t multisample_type, uint32_t multisample_quality,
                                         int32_t lockable, GfxSurface** surface, void* shared) = 0;
    // A depth-stencil surface of a depth format (not INTZ, which is for textures only).
    virtual GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t multisample_type, uint32_t multisample_quality,
                                                int32_t discard, GfxSurface** surface, void* shared) = 0;
    virtual GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                         GfxVertexBuffer** buffer, void* shared) = 0;
    virtual GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                        GfxIndexBuffer** buffer, void* shared) = 0;
    // `elements` ends with kGfxDeclEnd.
    virtual GfxResult CreateVertexDeclaration(const GfxVertexElement* elements,
                                              GfxVertexDeclaration** declaration) = 0;
    virtual GfxResult CreateVertexShader(const void* code, GfxVertexShader** shader) = 0;
    virtual GfxResult CreatePixelShader(const void* code, GfxPixelShader** shader) = 0;

    virtual GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                                      uint32_t stride) = 0;
    virtual GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                                      uint32_t* stride) = 0;
    virtual GfxResult SetIndices(GfxIndexBuffer* buffer) = 0;
    virtual GfxResult GetIndices(GfxIndexBuffer** buffer) = 0;
    virtual GfxResult SetVertexDeclaration(GfxVertexDeclaration* declaration) = 0;
    virtual GfxResult GetVertexDeclaration(GfxVertexDeclaration** declaration) = 0;
    virtual GfxResult SetVertexShader(GfxVertexShader* shader) = 0;
    virtual GfxResult GetVertexShader(GfxVertexShader** shader) = 0;
    virtual GfxResult SetPixelShader(GfxPixelShader* shader) = 0;
    virtual GfxResult GetPixelShader(GfxPixelShader** shader) = 0;

    virtual GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) = 0;
    virtual GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index,
                                           uint32_t vertex_count, uint32_t start_index,
                                           uint32_t primitive_count) = 0;
    virtual GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                                      uint32_t stride) = 0;
    virtual GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                             uint32_t primitive_count, const void* indices,
                                             uint32_t index_format, const void* vertices,
                                             uint32_t stride) = 0;

    // A flexible vertex format (kGfxFvf* bits); it replaces the vertex declaration, and setting a
    // declaration replaces it. Formats the device cannot draw are refused (kGfxErrInvalidCall).
    virtual GfxResult SetFVF(uint32_t fvf) = 0;
    // 0 while a declaration is set.
    virtual GfxResult GetFVF(uint32_t* fvf) = 0;
    // Lights, the material and the lighting render states shape the colours of draws without a
    // vertex shader whose vertices hold a normal (and no pre-transformed position); other vertices
    // keep their colours. Spot lights shine as point lights. `index` < kGfxMaxLights; a light that
    // was never set is black.
    virtual GfxResult SetLight(uint32_t index, const GfxLight* light) = 0;
    virtual GfxResult GetLight(uint32_t index, GfxLight* light) = 0;
    virtual GfxResult LightEnable(uint32_t index, int32_t enable) = 0;
    virtual GfxResult GetLightEnable(uint32_t index, int32_t* enable) = 0;
    virtual GfxResult SetMaterial(const GfxMaterial* material) = 0;
    virtual GfxResult GetMaterial(GfxMaterial* material) = 0;
    // Fills `rect` (null: the whole surface) of a render-target surface or the back buffer with
    // `color` (A8R8G8B8). The rectangle must lie inside the surface.
    virtual GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) = 0;
};

// Creates a texture from a DDS file image held in memory (bytes, size), as GfxDdsParse reads it:
// the image's own size, every mip level it holds and its format, block formats kept compressed;
// a layout without a device format arrives converted to A8B8G8R8. On failure `texture` is null and
// the answer is kGfxErrInvalidCall (null arguments, an image the reader refuses) or the device's
// own answer to CreateTexture.
GfxResult GfxCreateTextureFromDdsInMemory(GfxDevice* device, const void* bytes, size_t size, uint32_t usage,
                                          uint32_t pool, GfxTexture** texture);

// The adapter and device factory (one adapter, number 0).
class GfxSystem : public GfxUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    // Modes of the display (platform/window's list) with the given format, in list order.
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual GfxResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index,
                                       GfxDisplayMode* mode) = 0;
    virtual GfxResult GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) = 0;
    // kGfxOk when the sample count can be had for that format; `quality_levels` may be null.
    virtual GfxResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t device_type, uint32_t format,
                                                 int32_t windowed, uint32_t multisample_type,
                                                 uint32_t* quality_levels) = 0;
    virtual GfxResult GetDeviceCaps(uint32_t adapter, uint32_t device_type, GfxCaps* caps) = 0;
    // kGfxOk when a resource of `resource_type` (kGfxRtypeSurface or kGfxRtypeTexture) with `usage`
    // can have `format` while the display has `adapter_format` (X8R8G8B8 or A8R8G8B8), else
    // kGfxErrNotAvailable (kGfxErrInvalidCall for a bad adapter, display format or resource type).
    // Render targets take the formats of GfxFormatIsRenderTarget; depth-stencil usage takes D16, D24X8,
    // D24S8 (both resource types), D16 lockable and D32 (surfaces) and INTZ (textures); plain
    // textures take the colour, luminance, alpha, float and block formats.
    virtual GfxResult CheckDeviceFormat(uint32_t adapter, uint32_t device_type, uint32_t adapter_format,
                                        uint32_t usage, uint32_t resource_type, uint32_t format) = 0;
    // `params` is updated with the real back-buffer size, format and count.
    virtual GfxResult CreateDevice(uint32_t adapter, uint32_t device_type, Window* focus_window,
                                   uint32_t behavior_flags, GfxPresentParams* params, GfxDevice** device) = 0;
};

enum class GfxBackend { kOpenGl, kRecording };

// Chooses the backend of later GfxCreate calls (the process starts with OpenGL).
void GfxSetDefaultBackend(GfxBackend backend);
GfxBackend GfxDefaultBackend();
// Null when `sdk_version` is not kGfxSdkVersion.
GfxSystem* GfxCreate(uint32_t sdk_version);
GfxSystem* GfxCreateWithBackend(uint32_t sdk_version, GfxBackend backend);

// ---- recording and test access ------------------------------------------------------------

struct GfxLogEntry {
    std::string call;  // "SetRenderState(7, 1)"
    std::string state; // what the call left: "rs7=1"; empty when it changed nothing
};

// The call log of a device or system. The recording backend logs from creation; an OpenGL device
// logs once GfxEnableCallLog turned it on. Null for an object that does not log.
const std::vector<GfxLogEntry>* GfxCallLog(GfxDevice* device);
const std::vector<GfxLogEntry>* GfxSystemCallLog(GfxSystem* system);
void GfxClearCallLog(GfxDevice* device);
void GfxEnableCallLog(GfxDevice* device, bool enable);

// Recording systems only: decides whether a CreateDevice attempt succeeds (null: every attempt
// does), and which sample counts CheckDeviceMultiSampleType and CreateDevice accept (bit n = n
// samples; the default is the OpenGL backend's answer).
using GfxCreateFilter = bool (*)(uint32_t device_type, uint32_t behavior_flags,
                                 const GfxPresentParams* params, void* user);
void GfxRecordingSetCreateFilter(GfxSystem* system, GfxCreateFilter filter, void* user);
void GfxRecordingSetMultiSampleMask(GfxSystem* system, uint32_t mask);
// Recording systems only: CheckDeviceFormat answers kGfxErrNotAvailable for `format` from now on.
void GfxRecordingRefuseFormat(GfxSystem* system, uint32_t format);

// The colour formats a render target can have: A8R8G8B8, X8R8G8B8, A8B8G8R8, X8B8G8R8, R5G6B5,
// X1R5G5B5, A1R5G5B5, A4R4G4B4 and the six float formats.
bool GfxFormatIsRenderTarget(uint32_t format);

// Reads render target 0 as 0xAARRGGBB words, row by row from the top (alpha 0xFF on targets
// without alpha; float targets are clamped to 0..1 and rounded, missing channels read as 0 and
// alpha as 0xFF; other formats of other than 32 bits are refused). The recording backend draws
// nothing: its targets read back as zeros (black, alpha 0xFF without alpha).
GfxResult GfxReadRenderTarget(GfxDevice* device, std::vector<uint32_t>* pixels, uint32_t* width,
                              uint32_t* height);

// ---- shader compiler and constant tables --------------------------------------------------

struct GfxMacro {
    const char* name;       // a list of macros ends with a null name
    const char* definition; // null defines the name without a value
};

using GfxHandle = const struct GfxConstantNode*;

constexpr uint32_t kGfxRegisterSetBool = 0;
constexpr uint32_t kGfxRegisterSetInt4 = 1;
constexpr uint32_t kGfxRegisterSetFloat4 = 2;
constexpr uint32_t kGfxRegisterSetSampler = 3;

constexpr uint32_t kGfxParamClassScalar = 0;
constexpr uint32_t kGfxParamClassVector = 1;
constexpr uint32_t kGfxParamClassMatrixRows = 2;
constexpr uint32_t kGfxParamClassMatrixColumns = 3;
constexpr uint32_t kGfxParamClassObject = 4;
constexpr uint32_t kGfxParamClassStruct = 5;

constexpr uint32_t kGfxParamTypeVoid = 0;
constexpr uint32_t kGfxParamTypeBool = 1;
constexpr uint32_t kGfxParamTypeInt = 2;
constexpr uint32_t kGfxParamTypeFloat = 3;
constexpr uint32_t kGfxParamTypeSampler2D = 12;
constexpr uint32_t kGfxParamTypeSampler3D = 13;
constexpr uint32_t kGfxParamTypeSamplerCube = 14;

struct GfxConstantDesc {
    const char* name; // the constant's own name ("color" for u_Fog.color; "[2]" for an element)
    uint32_t register_set;
    uint32_t register_index;
    uint32_t register_count; // vectors of four it takes: 1 per scalar or vector, 4 per mat4 ...
    uint32_t parameter_class;
    uint32_t parameter_type;
    uint32_t rows;
    uint32_t columns;
    uint32_t elements; // 1 unless an array
    uint32_t struct_members;
    uint32_t bytes;
    const void* default_value; // always null
};

struct GfxConstantTableDesc {
    const char* creator;
    uint32_t version;
    uint32_t constants;
};

// The uniforms of one compiled shader, answered from the linked program's active uniforms
// (uniforms the compiler removed as unused are absent). Handles stay valid while the table lives.
// Set* calls write into the uniforms of that code's program on the device; a null handle sets
// nothing and answers kGfxErrInvalidCall. Matrices are 16 floats row by row; SetMatrix hands them
// over as stored, so in GLSL `m * v` computes v x M; smaller GLSL matrices take the upper-left part.
class GfxConstantTable : public GfxUnknown {
public:
    virtual GfxResult GetDesc(GfxConstantTableDesc* desc) = 0;
    virtual GfxResult GetConstantDesc(GfxHandle constant, GfxConstantDesc* desc, uint32_t* count) = 0;
    // The texture unit of a sampler (its layout binding); -1 for anything else.
    virtual int32_t GetSamplerIndex(GfxHandle constant) = 0;
    // parent null: top-level constants. Members of structs by index or name; names may be paths
    // ("u_Fog.color", "u_LightSource[2].diffuse").
    virtual GfxHandle GetConstant(GfxHandle parent, uint32_t index) = 0;
    virtual GfxHandle GetConstantByName(GfxHandle parent, const char* name) = 0;
    virtual GfxHandle GetConstantElement(GfxHandle array, uint32_t index) = 0;

    virtual GfxResult SetDefaults(GfxDevice* device) = 0;
    virtual GfxResult SetValue(GfxDevice* device, GfxHandle constant, const void* data, uint32_t bytes) = 0;
    virtual GfxResult SetBool(GfxDevice* device, GfxHandle constant, int32_t value) = 0;
    virtual GfxResult SetInt(GfxDevice* device, GfxHandle constant, int32_t value) = 0;
    virtual GfxResult SetIntArray(GfxDevice* device, GfxHandle constant, const int32_t* values,
                                  uint32_t count) = 0;
    virtual GfxResult SetFloat(GfxDevice* device, GfxHandle constant, float value) = 0;
    virtual GfxResult SetFloatArray(GfxDevice* device, GfxHandle constant, const float* values,
                                    uint32_t count) = 0;
    virtual GfxResult SetVector(GfxDevice* device, GfxHandle constant, const float* vector4) = 0;
    virtual GfxResult SetVectorArray(GfxDevice* device, GfxHandle constant, const float* vectors4,
                                     uint32_t count) = 0;
    virtual GfxResult SetMatrix(GfxDevice* device, GfxHandle constant, const float* matrix16) = 0;
    virtual GfxResult SetMatrixArray(GfxDevice* device, GfxHandle constant, const float* matrices16,
                                     uint32_t count) = 0;
    virtual GfxResult SetMatrixTranspose(GfxDevice* device, GfxHandle constant, const float* matrix16) = 0;
};

// Compiles one entry point of a GLSL 4.50 source. The final text is "#version 450 core", then one
// "#define name value" line per macro in order, then "#define <entry> main", then the source, each
// on its own line: the entry's function becomes the shader's main, so one file can hold several
// entries. Profiles "vs_*" compile a vertex shader, "ps_*" a pixel shader; others fail. `include`
// and `flags` are accepted and ignored.
//
// On success (kGfxOk) `code` receives the compiled code: the 4-byte tag "GLSL", the stage (32-bit,
// 0 vertex, 1 pixel), the text's byte length (32-bit), the text and a terminating zero, padded
// with zeros to a multiple of 4. `table` receives the constant table. On failure (kGfxFail) `code`
// and `table` are null and `errors` receives the compiler's messages; on success `errors` is null.
// Every output pointer may be null. Compiling needs an OpenGL context: the current one, else a
// private surfaceless one made on first use.
GfxResult GfxCompileShader(const char* source, uint32_t length, const GfxMacro* defines, void* include,
                           const char* entry, const char* profile, uint32_t flags, GfxBlob** code,
                           GfxBlob** errors, GfxConstantTable** table);
// The constant table of compiled code; kGfxErrInvalidCall for code that is not ours.
GfxResult GfxGetShaderConstantTable(const void* code, GfxConstantTable** table);
// The final text and stage of compiled code; false for code that is not ours.
bool GfxShaderCodeText(const void* code, std::string* text, uint32_t* stage);
// Byte size of compiled code (0 for code that is not ours).
uint32_t GfxShaderCodeSize(const void* code);

} // namespace plat
