// Internal: the backend-independent device. It validates every call, keeps all state and the CPU
// copies, logs when asked, and tells its backend what to draw and upload.
#pragma once

#include "platform/gfx.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace plat {
namespace gfx_detail {

// A new number at every call, from 1 up; thread safe.
uint64_t NextDeviceSerial();

class DeviceCore;
class TextureImpl;

// Bytes per pixel of a colour format; 0 for formats the device does not hold.
uint32_t FormatBytes(uint32_t format);
bool FormatHasAlpha(uint32_t format);
// Block-compressed formats (DXT1 to DXT5) and the bytes of one 4 x 4 block; 0 for other formats.
uint32_t FormatBlockBytes(uint32_t format);
// Formats a texture may have: the colour formats and the block formats (depth formats need
// depth-stencil usage, IsDepthTextureFormat).
bool IsTextureFormat(uint32_t format);
bool IsFloatFormat(uint32_t format);
// Depth formats of depth-stencil surfaces (INTZ excluded) and of depth textures.
bool IsDepthSurfaceFormat(uint32_t format);
bool IsDepthTextureFormat(uint32_t format);
bool DepthHasStencil(uint32_t format);
// Bytes of one row of a level `width` texels wide (a row of blocks for block formats).
uint32_t LevelPitch(uint32_t format, uint32_t width);
// Bytes of a whole level.
size_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
std::string FormatName(uint32_t format);

// Reference count shared by every object of the layer.
template <class Base> class Counted : public Base {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    std::atomic<uint32_t> refs_{1};
};

class BlobImpl final : public Counted<GfxBlob> {
public:
    explicit BlobImpl(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const void* GetBufferPointer() override { return bytes_.data(); }
    uint32_t GetBufferSize() override { return uint32_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

// A resource that the device tracks so that it can cut it loose when the device goes.
class Tracked {
public:
    virtual ~Tracked() = default;
    virtual void Orphan() = 0; // the device is gone: drop backend handles and the device pointer
};

class SurfaceImpl final : public Counted<GfxSurface>, public Tracked {
public:
    // kRenderTarget and kDepthStencil are standalone surfaces with a device side of their own (the
    // automatic depth-stencil surface is one of them).
    enum Kind { kBackBuffer, kTextureLevel, kPlain, kRenderTarget, kDepthStencil };
    SurfaceImpl(DeviceCore* device, Kind kind, uint32_t width, uint32_t height, uint32_t format,
                uint32_t pool, uint32_t usage, TextureImpl* texture, uint32_t level);
    ~SurfaceImpl() override;

    uint32_t AddRef() override;
    uint32_t Release() override;
    GfxResult GetDevice(GfxDevice** device) override;
    uint32_t GetType() override { return kGfxRtypeSurface; }
    GfxResult GetDesc(GfxSurfaceDesc* desc) override;
    GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockRect() override;
    void Orphan() override {
        device_ = nullptr;
        backend = nullptr;
    }

    Kind kind() const { return kind_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t format() const { return format_; }
    uint32_t pool() const { return pool_; }
    uint32_t usage() const { return usage_; }
    TextureImpl* texture() const { return texture_; }
    uint32_t level() const { return level_; }
    uint32_t pitch() const { return LevelPitch(format_, width_); }
    uint8_t* memory();
    bool is_depth() const { return (usage_ & kGfxUsageDepthStencil) != 0; }
    std::string id;
    void* backend = nullptr; // standalone surfaces

private:
    DeviceCore* device_;
    Kind kind_;
    uint32_t width_, height_, format_, pool_, usage_;
    TextureImpl* texture_; // owner of a level surface (the surface shares its count)
    uint32_t level_;
    std::vector<uint8_t> own_; // back buffer and plain surfaces
    bool locked_ = false;
    uint32_t lock_flags_ = 0;
};

class TextureImpl final : public Counted<GfxTexture>, public Tracked {
public:
    TextureImpl(DeviceCore* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                uint32_t format, uint32_t pool);
    ~TextureImpl() override;

    GfxResult GetDevice(GfxDevice** device) override;
    uint32_t GetType() override { return kGfxRtypeTexture; }
    uint32_t GetLevelCount() override { return uint32_t(levels_.size()); }
    GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) override;
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** surface) override;
    GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockRect(uint32_t level) override;
    void Orphan() override;

    struct Level {
        uint32_t width, height;
        std::vector<uint8_t> memory;
        std::unique_ptr<SurfaceImpl> surface;
        bool locked = false;
        uint32_t lock_flags = 0;
    };
    const Level& level(uint32_t index) const { return levels_[index]; }
    Level& level(uint32_t index) { return levels_[index]; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t format() const { return format_; }
    uint32_t usage() const { return usage_; }
    uint32_t pool() const { return pool_; }
    DeviceCore* device() const { return device_; }
    void* backend = nullptr;
    std::string id;

private:
    DeviceCore* device_;
    uint32_t width_, height_, usage_, format_, pool_;
    std::vector<Level> levels_;
};

// Vertex and index buffers: a CPU copy and a backend handle.
struct BufferData {
    std::vector<uint8_t> bytes;
    uint32_t usage = 0;
    uint32_t pool = 0;
    uint32_t format = 0; // index format, or the FVF word of a vertex buffer
    uint32_t lock_count = 0;
    uint32_t dirty_begin = 0, dirty_end = 0;
    bool dirty_discard = false;
    bool index = false;
    void* backend = nullptr;
};

template <class Base> class BufferImpl : public Counted<Base>, public Tracked {
public:
    BufferImpl(DeviceCore* device, uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
               bool index);
    ~BufferImpl() override;
    GfxResult GetDevice(GfxDevice** device) override;
    uint32_t GetType() override { return data.index ? kGfxRtypeIndexBuffer : kGfxRtypeVertexBuffer; }
    GfxResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    GfxResult Unlock() override;
    const void* Contents() override { return data.bytes.data(); }
    void Orphan() override {
        device_ = nullptr;
        data.backend = nullptr;
    }

    BufferData data;
    std::string id;

private:
    DeviceCore* device_;
};

class VertexBuffer final : public BufferImpl<GfxVertexBuffer> {
public:
    using BufferImpl::BufferImpl;
    GfxResult GetDesc(GfxVertexBufferDesc* desc) override;
};

class IndexBuffer final : public BufferImpl<GfxIndexBuffer> {
public:
    using BufferImpl::BufferImpl;
    GfxResult GetDesc(GfxIndexBufferDesc* desc) override;
};

class DeclarationImpl final : public Counted<GfxVertexDeclaration> {
public:
    explicit DeclarationImpl(std::vector<GfxVertexElement> elements) : elements(std::move(elements)) {}
    GfxResult GetDeclaration(GfxVertexElement* out, uint32_t* count) override;
    std::vector<GfxVertexElement> elements; // without the end marker
    std::string id;
};

// One linked shader program of a device, shared by every shader object made from the same code.
struct Program {
    uint32_t stage = 0; // 0 vertex, 1 pixel
    std::string text;
    void* backend = nullptr;
    std::string id;
    // Values set through constant tables, by uniform name (what the recording device reports).
    std::map<std::string, std::vector<float>> values;
};

template <class Base> class ShaderImpl final : public Counted<Base> {
public:
    ShaderImpl(Program* program, std::vector<uint8_t> code) : program(program), code(std::move(code)) {}
    GfxResult GetFunction(void* out, uint32_t* size) override;
    Program* program;
    std::vector<uint8_t> code;
    std::string id;
};
using VertexShaderImpl = ShaderImpl<GfxVertexShader>;
using PixelShaderImpl = ShaderImpl<GfxPixelShader>;

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

// What a draw asks of the backend; the rest it reads from the device's state.
struct DrawRequest {
    uint32_t type = 0;
    uint32_t vertex_count = 0; // vertices (non-indexed) or indices (indexed) to draw
    bool indexed = false;
    uint32_t start_vertex = 0;
    int32_t base_vertex = 0;
    uint32_t start_index = 0;
    // User-pointer draws: the data to stream instead of stream 0 and the index buffer.
    const void* up_vertices = nullptr;
    uint32_t up_vertex_bytes = 0;
    uint32_t up_stride = 0;
    const void* up_indices = nullptr;
    uint32_t up_index_bytes = 0;
    uint32_t up_index_format = 0;
};

// What a uniform's GL type is made of.
struct UniformType {
    uint32_t components = 0;        // floats or ints per element
    uint32_t columns = 0, rows = 0; // matrices; 0 otherwise
    bool integer = false;           // int, bool or sampler
    bool sampler = false;
    uint32_t parameter_class = 0;
    uint32_t parameter_type = 0;
};
UniformType UniformTypeOf(uint32_t gl_type);

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    // Makes the context and back buffer for core->params(); answers kGfxOk or a failure.
    virtual GfxResult Init(DeviceCore* core) = 0;
    virtual void Shutdown() = 0;
    // `rect` is already clipped to the viewport and scissor.
    virtual void Clear(const GfxRect& rect, uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    virtual void Draw(const DrawRequest& request) = 0;
    virtual void Present() = 0;
    virtual void CreateBuffer(BufferData* buffer) = 0;
    virtual void DestroyBuffer(BufferData* buffer) = 0;
    virtual void UpdateBuffer(BufferData* buffer, uint32_t offset, uint32_t size, bool discard) = 0;
    virtual void CreateTexture(TextureImpl* texture) = 0;
    virtual void DestroyTexture(TextureImpl* texture) = 0;
    virtual void UpdateTextureLevel(TextureImpl* texture, uint32_t level) = 0;
    // Standalone render-target and depth-stencil surfaces.
    virtual void CreateSurface(SurfaceImpl* surface) = 0;
    virtual void DestroySurface(SurfaceImpl* surface) = 0;
    // Draws and clears go to `color` and `depth` (null: no depth) from now on.
    virtual void SetTargets(SurfaceImpl* color, SurfaceImpl* depth) = 0;
    // Copies between colour render targets, or a depth-texture level onto a G16R16F colour target
    // (depth into both channels); the rectangles lie inside their surfaces.
    virtual void StretchRect(SurfaceImpl* source, const GfxRect& source_rect, SurfaceImpl* dest,
                             const GfxRect& dest_rect, bool linear) = 0;
    // Fills `rect` of a colour render target (or the back buffer) with an A8R8G8B8 colour, whatever
    // the current targets, scissor test and colour write mask; the rectangle lies inside the surface.
    virtual void ColorFill(SurfaceImpl* surface, const GfxRect& rect, uint32_t color) = 0;
    // Writes the target's pixels, rows from the top, `pitch` bytes apart, in its format.
    virtual void ReadRenderTarget(SurfaceImpl* surface, uint8_t* out, uint32_t pitch) = 0;
    // Links the program; false (with a message) when it cannot.
    virtual bool CreateProgram(Program* program, std::string* error) = 0;
    virtual void DestroyProgram(Program* program) = 0;
    // `data` holds count x components floats (or ints for integer types), GL's layout.
    virtual void SetUniform(Program* program, const std::string& name, uint32_t gl_type, uint32_t count,
                            const void* data) = 0;
};

class SystemCore;

class DeviceCore final : public Counted<GfxDevice> {
public:
    DeviceCore(std::unique_ptr<DeviceBackend> backend, bool logging, GfxSystem* system);
    ~DeviceCore() override;

    // Sets up with final present parameters; answers kGfxOk or a failure (the device is then
    // released by the caller).
    GfxResult Init(uint32_t device_type, Window* window, const GfxPresentParams& params);

    GfxResult TestCooperativeLevel() override;
    GfxResult GetDeviceCaps(GfxCaps* caps) override;
    GfxResult GetPresentParameters(GfxPresentParams* params) override;
    GfxResult GetSystem(GfxSystem** system) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult Present(const GfxRect* source, const GfxRect* dest, Window* dest_window,
                      const void* dirty_region) override;
    GfxResult Clear(uint32_t count, const GfxClearRect* rects, uint32_t flags, uint32_t color, float z,
                    uint32_t stencil) override;
    GfxResult GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type,
                            GfxSurface** surface) override;
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override;
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) override;
    GfxResult GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest) override;
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override;
    GfxResult GetDepthStencilSurface(GfxSurface** surface) override;
    GfxResult StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                          const GfxRect* dest_rect, uint32_t filter) override;
    GfxResult SetViewport(const GfxViewport* viewport) override;
    GfxResult GetViewport(GfxViewport* viewport) override;
    GfxResult SetScissorRect(const GfxRect* rect) override;
    GfxResult GetScissorRect(GfxRect* rect) override;
    GfxResult SetTransform(uint32_t state, const float* matrix) override;
    GfxResult GetTransform(uint32_t state, float* matrix) override;
    GfxResult SetRenderState(uint32_t state, uint32_t value) override;
    GfxResult GetRenderState(uint32_t state, uint32_t* value) override;
    GfxResult SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    GfxResult GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) override;
    GfxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    GfxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override;
    GfxResult SetTexture(uint32_t stage, GfxBaseTexture* texture) override;
    GfxResult GetTexture(uint32_t stage, GfxBaseTexture** texture) override;
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                            uint32_t pool, GfxTexture** texture, void* shared) override;
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                          GfxSurface** surface, void* shared) override;
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample_type,
                                 uint32_t multisample_quality, int32_t lockable, GfxSurface** surface,
                                 void* shared) override;
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multisample_type, uint32_t multisample_quality,
                                        int32_t discard, GfxSurface** surface, void* shared) override;
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                 GfxVertexBuffer** buffer, void* shared) override;
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                GfxIndexBuffer** buffer, void* shared) override;
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements,
                                      GfxVertexDeclaration** declaration) override;
    GfxResult CreateVertexShader(const void* code, GfxVertexShader** shader) override;
    GfxResult CreatePixelShader(const void* code, GfxPixelShader** shader) override;
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                              uint32_t stride) override;
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                              uint32_t* stride) override;
    GfxResult SetIndices(GfxIndexBuffer* buffer) override;
    GfxResult GetIndices(GfxIndexBuffer** buffer) override;
    GfxResult SetVertexDeclaration(GfxVertexDeclaration* declaration) override;
    GfxResult GetVertexDeclaration(GfxVertexDeclaration** declaration) override;
    GfxResult SetVertexShader(GfxVertexShader* shader) override;
    GfxResult GetVertexShader(GfxVertexShader** shader) override;
    GfxResult SetPixelShader(GfxPixelShader* shader) override;
    GfxResult GetPixelShader(GfxPixelShader** shader) override;
    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) override;
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index,
                                   uint32_t vertex_count, uint32_t start_index,
                                   uint32_t primitive_count) override;
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                              uint32_t stride) override;
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t primitive_count, const void* indices, uint32_t index_format,
                                     const void* vertices, uint32_t stride) override;
    GfxResult SetFVF(uint32_t fvf) override;
    GfxResult GetFVF(uint32_t* fvf) override;
    GfxResult SetLight(uint32_t index, const GfxLight* light) override;
    GfxResult GetLight(uint32_t index, GfxLight* light) override;
    GfxResult LightEnable(uint32_t index, int32_t enable) override;
    GfxResult GetLightEnable(uint32_t index, int32_t* enable) override;
    GfxResult SetMaterial(const GfxMaterial* material) override;
    GfxResult GetMaterial(GfxMaterial* material) override;
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) override;

    // ---- for resources, constant tables and backends ----
    DeviceBackend* backend() { return backend_.get(); }
    const GfxPresentParams& params() const { return params_; }
    Window* window() const { return window_; }
    uint32_t render_state(uint32_t state) const { return rs_[state]; }
    uint32_t sampler_state(uint32_t sampler, uint32_t state) const { return samp_[sampler][state]; }
    uint32_t stage_state(uint32_t stage, uint32_t state) const { return tss_[stage][state]; }
    const GfxViewport& viewport() const { return viewport_; }
    const GfxRect& scissor() const { return scissor_; }
    const float* transform(uint32_t state) const;
    TextureImpl* texture(uint32_t stage) const { return textures_[stage]; }
    const StreamBinding& stream(uint32_t index) const { return streams_[index]; }
    IndexBuffer* indices() const { return indices_; }
    // The declaration draws use: the one set, or the one made for the FVF set; null when neither is.
    DeclarationImpl* declaration() const { return declaration_ ? declaration_ : fvf_declaration_; }
    uint32_t fvf() const { return fvf_; }
    const GfxLight& light(uint32_t index) const { return lights_[index]; }
    bool light_enabled(uint32_t index) const { return light_enabled_[index]; }
    const GfxMaterial& material() const { return material_; }
    Program* vertex_program() const { return vertex_shader_ ? vertex_shader_->program : nullptr; }
    Program* pixel_program() const { return pixel_shader_ ? pixel_shader_->program : nullptr; }
    SurfaceImpl* render_target() const { return render_target_; }
    SurfaceImpl* depth_stencil() const { return depth_stencil_; }

    // The program of a code text, linked on first use; null when it does not link.
    Program* ProgramFor(uint32_t stage, const std::string& text, std::string* error);
    void SetUniform(Program* program, const std::string& name, uint32_t gl_type, uint32_t count,
                    const void* data);

    void Track(Tracked* resource) { tracked_.insert(resource); }
    void Untrack(Tracked* resource) { tracked_.erase(resource); }
    std::string NextId(const char* prefix);

    void Log(std::string call, std::string state);
    bool logging() const { return logging_; }
    // Unique to this device among every device the process makes: a cache of its programs
    // keyed by it never mistakes a later device at the same address for this one.
    uint64_t serial() const { return serial_; }
    void set_logging(bool on) { logging_ = on; }
    std::vector<GfxLogEntry>& log() { return log_; }
    GfxResult Answer(GfxResult result, const std::string& call); // logs failures

private:
    GfxResult DrawCommon(uint32_t type, uint32_t primitive_count, DrawRequest& request,
                         const std::string& call);
    std::string PipelineText() const;
    void UnbindAll();

    std::unique_ptr<DeviceBackend> backend_;
    bool logging_;
    std::vector<GfxLogEntry> log_;
    uint32_t next_id_ = 1;

    uint32_t device_type_ = kGfxDevTypeHal;
    Window* window_ = nullptr;
    GfxPresentParams params_{};
    bool in_scene_ = false;

    uint32_t rs_[kRsCount] = {};
    uint32_t samp_[kGfxSamplerStages][kGfxSamplerStateCount] = {};
    uint32_t tss_[kGfxTextureStages][kGfxTextureStageStateCount] = {};
    std::map<uint32_t, std::array<float, 16>> transforms_;
    GfxViewport viewport_{};
    GfxRect scissor_{};

    TextureImpl* textures_[kGfxSamplerStages] = {};
    StreamBinding streams_[kGfxMaxStreams];
    IndexBuffer* indices_ = nullptr;
    DeclarationImpl* declaration_ = nullptr;
    uint32_t fvf_ = 0;
    DeclarationImpl* fvf_declaration_ = nullptr;            // one of fvf_declarations_
    std::map<uint32_t, DeclarationImpl*> fvf_declarations_; // one reference each
    GfxLight lights_[kGfxMaxLights] = {};
    bool light_enabled_[kGfxMaxLights] = {};
    GfxMaterial material_{};
    VertexShaderImpl* vertex_shader_ = nullptr;
    PixelShaderImpl* pixel_shader_ = nullptr;
    SurfaceImpl* back_buffer_ = nullptr;
    SurfaceImpl* render_target_ = nullptr;
    SurfaceImpl* auto_depth_ = nullptr;
    SurfaceImpl* depth_stencil_ = nullptr;
    GfxSystem* system_ = nullptr; // one reference

    std::map<std::string, std::unique_ptr<Program>> programs_;
    std::set<Tracked*> tracked_;
    const uint64_t serial_ = NextDeviceSerial();
};

// The adapter object; `make_backend` gives each device its backend.
class SystemCore final : public Counted<GfxSystem> {
public:
    explicit SystemCore(GfxBackend kind);
    uint32_t GetAdapterCount() override { return 1; }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override;
    GfxResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index,
                               GfxDisplayMode* mode) override;
    GfxResult GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) override;
    GfxResult CheckDeviceMultiSampleType(uint32_t adapter, uint32_t device_type, uint32_t format,
                                         int32_t windowed, uint32_t multisample_type,
                                         uint32_t* quality_levels) override;
    GfxResult GetDeviceCaps(uint32_t adapter, uint32_t device_type, GfxCaps* caps) override;
    GfxResult CheckDeviceFormat(uint32_t adapter, uint32_t device_type, uint32_t adapter_format,
                                uint32_t usage, uint32_t resource_type, uint32_t format) override;
    GfxResult CreateDevice(uint32_t adapter, uint32_t device_type, Window* focus_window,
                           uint32_t behavior_flags, GfxPresentParams* params, GfxDevice** device) override;

    GfxBackend kind() const { return kind_; }
    std::vector<GfxLogEntry> log;
    GfxCreateFilter filter = nullptr;
    void* filter_user = nullptr;
    uint32_t multisample_mask = 0;
    std::set<uint32_t> refused_formats;

private:
    void Log(std::string call, std::string state);
    GfxBackend kind_;
};

// The capabilities every backend reports.
GfxCaps DeviceCaps(uint32_t device_type);

std::unique_ptr<DeviceBackend> MakeGlBackend();
std::unique_ptr<DeviceBackend> MakeRecordingBackend();
// Sample counts the OpenGL backend can render with (bit n = n samples).
uint32_t GlMultiSampleMask();

// Compiled-code helpers of the shader compiler.
bool ParseCode(const void* code, uint32_t* stage, std::string* text, uint32_t* size);

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace gfx_detail
} // namespace plat
