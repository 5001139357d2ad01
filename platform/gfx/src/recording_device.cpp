// Recording backend: draws nothing. The device core answers and logs every call; this backend
// only keeps what a read-back needs.
#include "gfx_core.h"

#include <cstring>

namespace plat {
namespace gfx_detail {
namespace {

class RecordingBackend final : public DeviceBackend {
public:
    GfxResult Init(DeviceCore*) override { return kGfxOk; }
    void Shutdown() override {}
    void Clear(const GfxRect&, uint32_t, uint32_t, float, uint32_t) override {}
    void Draw(const DrawRequest&) override {}
    void Present() override {}
    void CreateBuffer(BufferData* buffer) override { buffer->backend = buffer; }
    void DestroyBuffer(BufferData* buffer) override { buffer->backend = nullptr; }
    void UpdateBuffer(BufferData*, uint32_t, uint32_t, bool) override {}
    void CreateTexture(TextureImpl* texture) override { texture->backend = texture; }
    void DestroyTexture(TextureImpl* texture) override { texture->backend = nullptr; }
    void UpdateTextureLevel(TextureImpl*, uint32_t) override {}
    void CreateSurface(SurfaceImpl* surface) override { surface->backend = surface; }
    void DestroySurface(SurfaceImpl* surface) override { surface->backend = nullptr; }
    void SetTargets(SurfaceImpl*, SurfaceImpl*) override {}
    // Colour copies and the depth copy alike are only logged (by the core, "copied" / "depth copied").
    void StretchRect(SurfaceImpl*, const GfxRect&, SurfaceImpl*, const GfxRect&, bool) override {}
    void ColorFill(SurfaceImpl*, const GfxRect&, uint32_t) override {}
    void ReadRenderTarget(SurfaceImpl* surface, uint8_t* out, uint32_t pitch) override {
        for (uint32_t y = 0; y < surface->height(); ++y)
            std::memset(out + size_t(y) * pitch, 0, surface->pitch());
    }
    bool CreateProgram(Program* program, std::string*) override {
        program->backend = program;
        return true;
    }
    void DestroyProgram(Program* program) override { program->backend = nullptr; }
    void SetUniform(Program*, const std::string&, uint32_t, uint32_t, const void*) override {}
};

} // namespace

std::unique_ptr<DeviceBackend> MakeRecordingBackend() {
    return std::make_unique<RecordingBackend>();
}

} // namespace gfx_detail
} // namespace plat
