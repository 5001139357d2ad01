/*
 * Sends a primitive's blend, depth and texture settings to the device and draws its vertex list
 * along one of two paths. Kinds up to LWK_PRIM_TRIANGLE_STRIP run through the kx vertex-array and
 * shader calls, the others through the device's DrawList. Both paths use the same combined world
 * matrix, and each puts back the transforms it replaced once the draw is done. The draw does not
 * call the state and stage helpers itself, so a caller has to run those first for them to affect
 * it.
 */
#include "common/lwk_primitive_draw.h"

#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"

#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"

#include <cstring>

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The model library's vertex-array format of a framework vertex format.
uint32_t VertexArrayFormat(uint32_t format) {
    if (format == LWK_VERTEX_P) {
        return 2;
    }
    if (format == LWK_VERTEX_PNT || format == LWK_VERTEX_PNCT) {
        return 5;
    }
    // Any format not named above also ends up here, so a new vertex format needs its own case if 4
    // does not describe its layout.
    return 4;
}

} // namespace

// `separateAlpha` is read without a check and must point to four ints, even when the enable entry
// is 0.
void _lwkApplyPrimitiveStates(LwkDirectXDevice* device, const _lwkPrimitiveStates& states) {
    device->SetBlendMode(states.blendMode);
    device->SetZWrite(uint32_t(states.zWrite));
    device->SetZTest(uint32_t(states.zTest));
    device->SetZFunc(uint32_t(states.zFunc));
    device->SetAlphaTest(uint32_t(states.alphaTest));
    device->SetSeparateAlphaBlend(uint32_t(states.separateAlpha[0]), uint32_t(states.separateAlpha[1]),
                                  uint32_t(states.separateAlpha[2]), uint32_t(states.separateAlpha[3]));
}

void _lwkApplyPrimitiveStage(uint32_t stage, LwTextureList* list, LwkTextureState* state, bool stateOnly) {
    // The count is tested before texture 0 is asked for. A list whose first entry is null counts
    // as having no texture and falls through to the cases below.
    if (list && list->GetCount() >= 1 && list->GetTexture(0)) {
        if (state) {
            list->Bind(state, int(stage));
        } else {
            // A list set without a state binds its own texture 0 with the default settings.
            LwkTextureState defaults;
            list->Bind(&defaults, int(stage));
        }
        return;
    }
    if (stateOnly && state && state->GetWord(0) != 0) {
        LwTextureList empty;
        empty.Bind(state, int(stage));
        return;
    }
    // Without this, a texture left on the stage by an earlier draw would still be bound for this
    // one.
    kxSetTexture(stage, nullptr);
}

void _lwkSetPrimitiveEmissive(LwkMaterial& material, uint32_t& options, float r, float g, float b, float a) {
    material.emissive[0] = r;
    material.emissive[1] = g;
    material.emissive[2] = b;
    material.emissive[3] = a;
    options |= LWK_PRIM_EMISSIVE;
}

void _lwkSetPrimitiveSpecular(LwkMaterial& material, uint32_t& options, float r, float g, float b, float a,
                              float power) {
    material.specular[0] = r;
    material.specular[1] = g;
    material.specular[2] = b;
    material.specular[3] = a;
    material.power = power;
    options |= LWK_PRIM_SPECULAR;
}

// Every element of `out` is written while `a` and `b` are still being read, which is why it must
// be separate storage. Example: `a` moves x by 2 (a[12] = 2) and `b` scales x by 3 (b[0] = 3), so
// out[12] = 2 * 3 = 6: the move is scaled because `a` acts first.
void _lwkMatrixMultiply(float* out, const float* a, const float* b) {
    if (!a) {
        a = kIdentity;
    }
    if (!b) {
        b = kIdentity;
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r * 4 + c] = a[r * 4 + 0] * b[0 * 4 + c] + a[r * 4 + 1] * b[1 * 4 + c] +
                             a[r * 4 + 2] * b[2 * 4 + c] + a[r * 4 + 3] * b[3 * 4 + c];
        }
    }
}

void _lwkDrawPrimitiveList(LwkDirectXDevice* device, const LwkVertexList& list, uint32_t format, uint8_t kind,
                           const float* world, bool screen, uint8_t reservedByte) {
    // `end` is exclusive, so first equal to end is an empty list. Past this point end - first is
    // at least 1.
    if (!list.data || list.first >= list.end) {
        return;
    }
    LwkEnv* env = LwkGetEnv();
    float matrix[16];
    _lwkMatrixMultiply(matrix, world, env ? env->GetWorldMatrix() : nullptr);

    if (kind <= LWK_PRIM_TRIANGLE_STRIP) {
        uint32_t arrayFormat = VertexArrayFormat(format);
        float savedProjection[16];
        int32_t savedKind = 0;
        if (screen) {
            std::memcpy(savedProjection, kxGetProjectionMatrix(), sizeof(savedProjection));
            savedKind = kxGetProjectionKind();
            kxSetProjectionMatrix(device->GetScreenMatrix(), 1);
        }
        // The shaders light with the model library's primitive material: hand them the material
        // the device list would light with, so both paths show the same colours.
        float savedDiffuse[4], savedAmbient[3], savedSpecular = 0.0f;
        kxGetPrimitiveMaterial(savedDiffuse, savedAmbient, &savedSpecular);
        // This relies on the numeric order of the format constants: a format numbered below
        // LWK_VERTEX_PNT is drawn unlit.
        const bool lit = format >= LWK_VERTEX_PNT;
        const plat::GfxMaterial& material = device->GetMaterial();
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float ambient[3] = {material.ambient.r, material.ambient.g, material.ambient.b};
        // Unlit draws replace only the diffuse colour and keep the current ambient and specular.
        // The call takes specular as a single float, so a lit draw passes just the red component.
        kxSetPrimitiveMaterial(white, lit ? ambient : savedAmbient, lit ? material.specular.r : savedSpecular);
        kxSetVertexArrayFormat(arrayFormat);
        kxApplyVertexArrayAlphaTest();
        kxBeginShaderPrimitive(arrayFormat, format != LWK_VERTEX_P, lit, 0, 0);
        kxSetViewForShaders(nullptr);
        kxSetShaderModelMatrix(matrix);
        // `first` counts vertices, not bytes: with first 4 and a 24-byte stride the data starts 96
        // bytes in. With end 10 the call below then draws 6 vertices, 4 to 9.
        const uint8_t* first = static_cast<const uint8_t*>(list.data) + size_t(list.first) * list.strideBytes;
        kxDrawVertexArray(kind == LWK_PRIM_TRIANGLE_STRIP ? 1 : 0, first, list.end - list.first);
        kxSetPrimitiveMaterial(savedDiffuse, savedAmbient, savedSpecular);
        if (screen) {
            kxSetProjectionMatrix(savedProjection, savedKind);
            kxSetViewForShaders(nullptr);
        }
        return;
    }

    plat::GfxDevice* gfx = device->GetGfxDevice();
    // Leaves before any transform has been touched, so there is nothing to restore.
    if (!gfx) {
        return;
    }
    float savedWorld[16], savedView[16], savedProjection[16];
    gfx->GetTransform(plat::kGfxTsWorld, savedWorld);
    gfx->GetTransform(plat::kGfxTsView, savedView);
    gfx->GetTransform(plat::kGfxTsProjection, savedProjection);
    gfx->SetTransform(plat::kGfxTsWorld, matrix);
    gfx->SetTransform(plat::kGfxTsView, kIdentity);
    gfx->SetTransform(plat::kGfxTsProjection, screen ? device->GetScreenMatrix() : kxGetProjectionMatrix());
    device->DrawList(&list, kind, reservedByte);
    // All three transforms were replaced above, so any new exit added after that point must also
    // pass through these restores.
    gfx->SetTransform(plat::kGfxTsWorld, savedWorld);
    gfx->SetTransform(plat::kGfxTsView, savedView);
    gfx->SetTransform(plat::kGfxTsProjection, savedProjection);
}
