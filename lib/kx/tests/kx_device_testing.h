// Test helpers of the model library's device layer: a window with a device on it, handed to
// kxInitDevice together with a dynamic vertex buffer, and a device that forwards every call to
// another one so that a test can change single answers or watch single calls.
#pragma once

#include "kx/kx_dynvb.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kxtest {

using namespace plat;

// Forwards every call to `inner` (holding one reference to it); its own count starts at 1.
class ForwardingDevice : public GfxDevice {
public:
    // In the body the parameter hides the member of the same name; both hold the same pointer. The
    // reference taken here belongs to the wrapper and is given back in the destructor, so whoever
    // passes in a device keeps and must still release their own reference.
    explicit ForwardingDevice(GfxDevice* inner) : inner(inner) { inner->AddRef(); }
    // Counts holders of the wrapper only. The inner device's count does not move, so reference
    // checks on the two objects give separate numbers: a fresh wrapper is at 1 whatever the inner
    // device is at.
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        // The new count is copied to a local because the object may be gone by the time it is
        // returned; reading refs_ after the delete would touch freed memory. With one holder,
        // refs_ goes 1 to 0, the object deletes itself and the caller gets 0.
        uint32_t left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    // From here on each override passes its arguments and the result through untouched. A derived
    // class can replace one of them to return a made-up answer without asking the inner device, or
    // to note the arguments and then call the inner method itself.
    GfxResult TestCooperativeLevel() override { return inner->TestCooperativeLevel(); }
    GfxResult GetDeviceCaps(GfxCaps* caps) override { return inner->GetDeviceCaps(caps); }
    GfxResult GetPresentParameters(GfxPresentParams* params) override {
        return inner->GetPresentParameters(params);
    }
    GfxResult GetSystem(GfxSystem** system) override { return inner->GetSystem(system); }
    GfxResult BeginScene() override { return inner->BeginScene(); }
    GfxResult EndScene() override { return inner->EndScene(); }
    GfxResult Present(const GfxRect* source, const GfxRect* dest, Window* dest_window,
                      const void* dirty_region) override {
        return inner->Present(source, dest, dest_window, dirty_region);
    }
    GfxResult Clear(uint32_t count, const GfxClearRect* rects, uint32_t flags, uint32_t color, float z,
                    uint32_t stencil) override {
        return inner->Clear(count, rects, flags, color, z, stencil);
    }
    GfxResult GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t type,
                            GfxSurface** surface) override {
        return inner->GetBackBuffer(swap_chain, index, type, surface);
    }
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override {
        return inner->SetRenderTarget(index, surface);
    }
    // Getters that yield an object pass on the pointer the inner device wrote, together with any
    // reference that comes with it. The wrapper neither adds nor drops one, so the caller owes the
    // same release as on the inner device.
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) override {
        return inner->GetRenderTarget(index, surface);
    }
    GfxResult GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest) override {
        return inner->GetRenderTargetData(render_target, dest);
    }
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override {
        return inner->SetDepthStencilSurface(surface);
    }
    GfxResult GetDepthStencilSurface(GfxSurface** surface) override {
        return inner->GetDepthStencilSurface(surface);
    }
    GfxResult StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                          const GfxRect* dest_rect, uint32_t filter) override {
        return inner->StretchRect(source, source_rect, dest, dest_rect, filter);
    }
    GfxResult SetViewport(const GfxViewport* viewport) override { return inner->SetViewport(viewport); }
    GfxResult GetViewport(GfxViewport* viewport) override { return inner->GetViewport(viewport); }
    GfxResult SetScissorRect(const GfxRect* rect) override { return inner->SetScissorRect(rect); }
    GfxResult GetScissorRect(GfxRect* rect) override { return inner->GetScissorRect(rect); }
    GfxResult SetTransform(uint32_t state, const float* matrix) override {
        return inner->SetTransform(state, matrix);
    }
    GfxResult GetTransform(uint32_t state, float* matrix) override {
        return inner->GetTransform(state, matrix);
    }
    GfxResult SetRenderState(uint32_t state, uint32_t value) override {
        return inner->SetRenderState(state, value);
    }
    GfxResult GetRenderState(uint32_t state, uint32_t* value) override {
        return inner->GetRenderState(state, value);
    }
    GfxResult SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
        return inner->SetSamplerState(sampler, state, value);
    }
    GfxResult GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) override {
        return inner->GetSamplerState(sampler, state, value);
    }
    GfxResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        return inner->SetTextureStageState(stage, state, value);
    }
    GfxResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
        return inner->GetTextureStageState(stage, state, value);
    }
    GfxResult SetTexture(uint32_t stage, GfxBaseTexture* texture) override {
        return inner->SetTexture(stage, texture);
    }
    GfxResult GetTexture(uint32_t stage, GfxBaseTexture** texture) override {
        return inner->GetTexture(stage, texture);
    }
    // The create calls hand out objects made by the inner device and do not wrap them. Calls made
    // on such an object therefore go straight to it and cannot be watched through this class.
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                            uint32_t pool, GfxTexture** texture, void* shared) override {
        return inner->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
    }
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                          GfxSurface** surface, void* shared) override {
        return inner->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
    }
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample_type,
                                 uint32_t multisample_quality, int32_t lockable, GfxSurface** surface,
                                 void* shared) override {
        return inner->CreateRenderTarget(width, height, format, multisample_type, multisample_quality,
                                         lockable, surface, shared);
    }
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multisample_type, uint32_t multisample_quality,
                                        int32_t discard, GfxSurface** surface, void* shared) override {
        return inner->CreateDepthStencilSurface(width, height, format, multisample_type, multisample_quality,
                                                discard, surface, shared);
    }
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                 GfxVertexBuffer** buffer, void* shared) override {
        return inner->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    }
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                GfxIndexBuffer** buffer, void* shared) override {
        return inner->CreateIndexBuffer(length, usage, format, pool, buffer, shared);
    }
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements,
                                      GfxVertexDeclaration** declaration) override {
        return inner->CreateVertexDeclaration(elements, declaration);
    }
    GfxResult CreateVertexShader(const void* code, GfxVertexShader** shader) override {
        return inner->CreateVertexShader(code, shader);
    }
    GfxResult CreatePixelShader(const void* code, GfxPixelShader** shader) override {
        return inner->CreatePixelShader(code, shader);
    }
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                              uint32_t stride) override {
        return inner->SetStreamSource(stream, buffer, offset, stride);
    }
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                              uint32_t* stride) override {
        return inner->GetStreamSource(stream, buffer, offset, stride);
    }
    GfxResult SetIndices(GfxIndexBuffer* buffer) override { return inner->SetIndices(buffer); }
    GfxResult GetIndices(GfxIndexBuffer** buffer) override { return inner->GetIndices(buffer); }
    GfxResult SetVertexDeclaration(GfxVertexDeclaration* declaration) override {
        return inner->SetVertexDeclaration(declaration);
    }
    GfxResult GetVertexDeclaration(GfxVertexDeclaration** declaration) override {
        return inner->GetVertexDeclaration(declaration);
    }
    GfxResult SetVertexShader(GfxVertexShader* shader) override { return inner->SetVertexShader(shader); }
    GfxResult GetVertexShader(GfxVertexShader** shader) override { return inner->GetVertexShader(shader); }
    GfxResult SetPixelShader(GfxPixelShader* shader) override { return inner->SetPixelShader(shader); }
    GfxResult GetPixelShader(GfxPixelShader** shader) override { return inner->GetPixelShader(shader); }
    // An override of a draw must still call the inner method if the draw is to take place. State
    // that the draw depends on can be read from the inner device before that call, as it is then
    // exactly what the draw will use.
    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) override {
        return inner->DrawPrimitive(type, start_vertex, primitive_count);
    }
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index,
                                   uint32_t vertex_count, uint32_t start_index,
                                   uint32_t primitive_count) override {
        return inner->DrawIndexedPrimitive(type, base_vertex, min_index, vertex_count, start_index,
                                           primitive_count);
    }
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                              uint32_t stride) override {
        return inner->DrawPrimitiveUP(type, primitive_count, vertices, stride);
    }
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                     uint32_t primitive_count, const void* indices, uint32_t index_format,
                                     const void* vertices, uint32_t stride) override {
        return inner->DrawIndexedPrimitiveUP(type, min_index, vertex_count, primitive_count, indices,
                                             index_format, vertices, stride);
    }
    GfxResult SetFVF(uint32_t fvf) override { return inner->SetFVF(fvf); }
    GfxResult GetFVF(uint32_t* fvf) override { return inner->GetFVF(fvf); }
    GfxResult SetLight(uint32_t index, const GfxLight* light) override {
        return inner->SetLight(index, light);
    }
    GfxResult GetLight(uint32_t index, GfxLight* light) override { return inner->GetLight(index, light); }
    GfxResult LightEnable(uint32_t index, int32_t enable) override {
        return inner->LightEnable(index, enable);
    }
    GfxResult GetLightEnable(uint32_t index, int32_t* enable) override {
        return inner->GetLightEnable(index, enable);
    }
    GfxResult SetMaterial(const GfxMaterial* material) override { return inner->SetMaterial(material); }
    GfxResult GetMaterial(GfxMaterial* material) override { return inner->GetMaterial(material); }
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) override {
        return inner->ColorFill(surface, rect, color);
    }

    // Public and never reseated here, so that derived devices can reach the wrapped device
    // directly. Calls made through it skip the overrides, which also keeps an override from
    // calling itself.
    GfxDevice* inner;

protected:
    // Protected, so that code outside the class hierarchy can neither delete the wrapper nor put
    // one on the stack; it must be made with new and given up through Release. Dropping the inner
    // reference here pairs with the AddRef in the constructor.
    ~ForwardingDevice() override { inner->Release(); }

private:
    // Starts at 1 for the code that calls new, which is why a wrap function can return the fresh
    // object without an AddRef. A plain integer, so references must not be taken or dropped from
    // several threads at once.
    uint32_t refs_ = 1;
};

// Leaves each message to the default handling. A window class needs a procedure, but these tests
// have no messages of their own to answer.
inline intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

// What a test may vary in the set-up of KxDevice. The defaults give a complete 64 by 32 device
// with depth buffer and dynamic buffer, so a test sets only the fields it cares about.
struct DeviceOptions {
    GfxBackend backend = GfxBackend::kRecording;
    // Width and height are used as the size given to the window; they are not written into the
    // presentation parameters.
    uint32_t width = 64;
    uint32_t height = 32;
    bool depth_buffer = true;
    // In bytes. The same number sizes the buffer and is told to the library, so the two cannot
    // disagree.
    uint32_t dynamic_capacity = 1048576; // 0: no dynamic buffer
    // Called with the made device before kxInitDevice; answers the device to hand over instead
    // (one reference, which the fixture releases).
    GfxDevice* (*wrap)(GfxDevice* device, void* user) = nullptr;
    // Handed to wrap as its second argument without being looked at. A plain function pointer
    // cannot capture anything, so this is how a wrap function reports back: Watch, for example,
    // stores its new device through this pointer.
    void* wrap_user = nullptr;
};

// A headless window, a device on it and the model library set up on that device with a
// dynamic vertex buffer, as the application does it. The call log is empty after set-up.
class KxDevice {
public:
    // Builds window, system, device, library and dynamic buffer in that order, each step using the
    // one before. If the device cannot be made the constructor stops early; a test therefore has
    // to check `created` before it uses anything else here.
    explicit KxDevice(const DeviceOptions& options = DeviceOptions()) {
        // The last argument 0 keeps a value that is already in the environment, so a run can still
        // choose another video driver from outside.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The window system is process-wide, so whatever an earlier fixture or test left is shut
        // down before the backend is chosen and the class is registered.
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"KxTest", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        // The class name has to match the one registered just above, as the window is looked up by
        // it.
        window = CreateWindowEx(0, "KxTest", "kx", 0, 0, 0, int(options.width), int(options.height), nullptr,
                                nullptr, nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, options.backend);
        // Only the fields a windowed device needs are set; the rest stay zero from the initialiser
        // of the member. The same block goes to CreateDevice and then to kxInitDevice, so the
        // library sees the parameters the device was made with.
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = options.depth_buffer ? 1 : 0;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        created = system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &real);
        if (GfxFailed(created))
            return;
        // Logging starts before the wrapper and the library exist, and on the real device. The log
        // thus shows what arrives there after any wrapper has had its say; a call that a wrapper
        // swallows does not appear.
        GfxEnableCallLog(real, true);
        if (options.wrap) {
            // The wrapper comes back with one reference for the fixture and holds its own on the
            // real device. The fixture's first reference stays in `real`.
            device = options.wrap(real, options.wrap_user);
        } else {
            device = real;
            // Here both members name one object. The extra reference makes this case equal to the
            // wrapped one, so that the destructor can release `device` and `real` separately
            // without asking which case it was.
            device->AddRef();
        }
        // The result is kept and not checked here, so that a test can examine a failing set-up
        // itself. The later steps run either way.
        init_result = kxInitDevice(device, &params, 4, 4);
        if (options.dynamic_capacity) {
            // Made on the real device, so a wrapper that counts or refuses vertex buffers does not
            // see this one. The fixture owns the reference it gets and releases it in the
            // destructor.
            real->CreateVertexBuffer(options.dynamic_capacity, kGfxUsageDynamic, 0, kGfxPoolDefault, &dynamic,
                                     nullptr);
            kxSetDynamicBuffer(dynamic, options.dynamic_capacity);
        }
        // Drops what the set-up itself sent, the library's start-up states included, so that the
        // first entry a test sees is caused by the test.
        GfxClearCallLog(real);
    }
    // Takes things down in the reverse order of their making. The library lets go first, while the
    // buffer and the device it was given still exist; the window system goes last because the
    // device was made on its window.
    ~KxDevice() {
        // `device` is null when creation failed. The library was then not set up by this fixture,
        // so there is nothing to shut down.
        if (device) {
            // The library must drop its pointer to the dynamic buffer before the fixture releases
            // the buffer below.
            kxForgetDynamicBuffer();
            kxShutdownDevice();
        }
        if (dynamic)
            dynamic->Release();
        // With a wrapper this normally drops its last reference, and its destructor then gives
        // back the one it held on the real device. The release of `real` after it gives up the
        // fixture's own.
        if (device)
            device->Release();
        if (real)
            real->Release();
        system->Release();
        ShutdownWindowSystem();
    }
    // The members are owning raw pointers; a copy would release each of them a second time.
    KxDevice(const KxDevice&) = delete;
    KxDevice& operator=(const KxDevice&) = delete;

    // A reference to the device's own log and not a snapshot. Use Calls to keep entries beyond a
    // ClearLog. Needs a device that was made successfully.
    const std::vector<GfxLogEntry>& Log() const { return *GfxCallLog(real); }
    // Call this right before the step under test, so that the log afterwards holds that step
    // alone.
    void ClearLog() { GfxClearCallLog(real); }
    // The calls of the log in order; with a prefix, only those that begin with it.
    std::vector<std::string> Calls(const std::string& prefix = "") const {
        // The comparison covers the first prefix.size() characters. The empty prefix matches each
        // entry, and an entry shorter than the prefix does not match. Ending a prefix with a comma
        // pins a whole argument: "SetSamplerState(5," takes unit 5 but not unit 51.
        std::vector<std::string> calls;
        for (const GfxLogEntry& entry : Log())
            if (entry.call.compare(0, prefix.size(), prefix) == 0)
                calls.push_back(entry.call);
        return calls;
    }
    // Asks the real device, so the answer is what has truly arrived there and not what the
    // library's state cache believes. If the getter fails, the test is marked as failed and goes
    // on with 0. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    uint32_t RenderState(uint32_t state) const {
        uint32_t value = 0;
        EXPECT_EQ(real->GetRenderState(state, &value), kGfxOk);
        return value;
    }
    // Reads the real device as well, for one state of one sampler unit.
    uint32_t SamplerState(uint32_t stage, uint32_t state) const {
        uint32_t value = 0;
        EXPECT_EQ(real->GetSamplerState(stage, state, &value), kGfxOk);
        return value;
    }
    // The texture bound on a stage (no reference kept).
    GfxBaseTexture* Texture(uint32_t stage) const {
        GfxBaseTexture* texture = nullptr;
        EXPECT_EQ(real->GetTexture(stage, &texture), kGfxOk);
        // The getter's reference is dropped at once, so the result stays valid only while
        // something else, such as the binding, holds the texture. It is meant for comparing
        // pointers. Null means that no texture is bound.
        if (texture)
            texture->Release();
        return texture;
    }
    // The final text of the bound pixel shader; empty for none.
    std::string PixelShaderText() const {
        GfxPixelShader* shader = nullptr;
        EXPECT_EQ(real->GetPixelShader(&shader), kGfxOk);
        if (!shader)
            return "";
        uint32_t size = 0;
        // Asked twice: with a null buffer the call reports the size only, and the second call
        // fills a buffer of that size.
        shader->GetFunction(nullptr, &size);
        std::vector<uint8_t> code(size);
        shader->GetFunction(code.data(), &size);
        // The code has been copied into the vector, so the shader can be released before the text
        // is taken from it.
        shader->Release();
        std::string text;
        // The call reports a stage too; it is received only because the call wants a place for it.
        uint32_t stage = 0;
        EXPECT_TRUE(GfxShaderCodeText(code.data(), &text, &stage));
        return text;
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> pixels;
        // The size is not handed on. A caller that indexes the pixels has to know the width from
        // its own options, 64 by default.
        uint32_t w = 0, h = 0;
        EXPECT_EQ(GfxReadRenderTarget(real, &pixels, &w, &h), kGfxOk);
        return pixels;
    }

    // Must outlive the device that was created on it.
    Window* window = nullptr;
    GfxSystem* system = nullptr;
    // Holds one reference of its own. The log, the state getters and the pixel reader all go
    // through this pointer, so a wrapper cannot alter what a test reads back.
    GfxDevice* real = nullptr;   // the device made by the system
    GfxDevice* device = nullptr; // the device handed to the library (real, or its wrapper)
    // Stays null when dynamic_capacity is 0; the library is then not given a buffer either.
    GfxVertexBuffer* dynamic = nullptr;
    GfxPresentParams params{};
    // Begins as a failure, so that it reads as success only after CreateDevice has answered so.
    GfxResult created = kGfxFail;
    // Keeps -99 when kxInitDevice was not reached, which tells that case from an answer of the
    // library.
    int init_result = -99;
};

// Number of references an object holds right now.
inline uint32_t RefCount(GfxUnknown* object) {
    // Release returns the count that is left, so the pair leaves the object as it was: at 2
    // references the count goes to 3 and back, and 2 is returned. The object must be alive, with
    // at least one reference held elsewhere.
    object->AddRef();
    return object->Release();
}

} // namespace kxtest
