// The device layer: construction, transforms, viewport, lights, render states, texture stages,
// the single global device and the light bridges.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_startup.h"

#include "kx/kx_light.h"
#include "platform/gfx_math.h"

#include <cmath>
#include <cstring>

using namespace plat;

namespace {

// Wraps one graphics device and keeps shadow copies of matrices, viewport, lights, blend and
// sampler values. Transforms, viewport and materials go straight to the device, while render,
// texture and sampler states go through the kx functions. The setters for lighting, depth and
// alpha test do nothing while their bit in m_lockMask is set. SetLight only fills the shadow
// lights, and SetLighting passes them to the device. LwkCreateDevice publishes an instance through
// this pointer, which the light bridges use beside the kx light slots. EndFrame makes the scratch
// area free for reuse.
LwkDirectXDevice* g_pDevice = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Render states take 32-bit integers, so float states such as the point size travel as their bit
// pattern: 1.0f becomes 0x3F800000. The memcpy avoids the undefined behaviour of a pointer cast.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void CopyMatrix(float* out, const float* in) {
    std::memcpy(out, in, 16 * sizeof(float));
}

// One colour channel of 0..1 as a byte: x 255 truncated toward zero, kept within 0-255 (NaN 0).
uint32_t ChannelByte(float value) {
    float scaled = value * 255.0f;
    // The negated comparison is also true for NaN, which "scaled <= 0" would let through to the
    // cast below. In range, 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    if (scaled >= 255.0f) {
        return 255;
    }
    return uint32_t(scaled);
}

// Builds a right-handed view matrix of 16 floats. The result is made in a local matrix and copied
// last, so out is written only once the inputs have been read.
void LookAt(float* out, const float* eye, const float* at, const float* up) {
    GfxVector3 e{eye[0], eye[1], eye[2]};
    GfxVector3 a{at[0], at[1], at[2]};
    GfxVector3 u{up[0], up[1], up[2]};
    GfxMatrix m;
    GfxMatrixLookAtRH(&m, &e, &a, &u);
    CopyMatrix(out, m.m);
}

// Degrees per 16-bit angle unit as the layer converts fields of view: 1/182 degree.
constexpr float kFovUnitsPerDegree = 182.0f;
// Pi / 180. Together with the divisor above, 10920 units are 60 degrees or about 1.0472 radians.
constexpr float kRadiansPerDegree = 0.017453292f;

} // namespace

// ---- vertex formats and primitive kinds ---------------------------------------------------

const LwkVertexFormatInfo kLwkVertexFormats[LWK_VERTEX_FORMAT_COUNT] = {
    {kGfxFvfXyz | kGfxFvfDiffuse, 16, 4},
    {kGfxFvfXyz | kGfxFvfDiffuse | kGfxFvfTex1, 24, 6},
    {kGfxFvfXyz | kGfxFvfDiffuse | kGfxFvfTex1, 24, 6},
    {kGfxFvfXyz | kGfxFvfNormal | kGfxFvfDiffuse | kGfxFvfTex1, 36, 9},
    {kGfxFvfXyz | kGfxFvfNormal | kGfxFvfDiffuse | kGfxFvfTex1, 36, 9},
};

// Null for an index past the table, so a caller has to test the answer before reading the stride
// or FVF.
const LwkVertexFormatInfo* LwkGetVertexFormat(uint32_t format) {
    return format < LWK_VERTEX_FORMAT_COUNT ? &kLwkVertexFormats[format] : nullptr;
}

// Turns a vertex count into the primitive count a draw call needs, dropping leftover vertices: 7
// vertices make 2 list triangles, 5 strip triangles or 3 separate lines. The type is written only
// when the count is not 0, so after an answer of 0 the caller's variable still holds its old
// value.
uint32_t LwkPrimitiveCount(uint32_t kind, uint32_t vertices, uint32_t* type) {
    uint32_t t = 0;
    uint32_t count = 0;
    switch (kind) {
    case LWK_PRIM_TRIANGLE_LIST:
        t = kGfxPtTriangleList;
        count = vertices / 3;
        break;
    case LWK_PRIM_TRIANGLE_STRIP:
        t = kGfxPtTriangleStrip;
        // The test keeps the unsigned subtraction from wrapping: 1 vertex would otherwise give
        // 4294967295 triangles.
        count = vertices > 2 ? vertices - 2 : 0;
        break;
    case LWK_PRIM_TRIANGLE_FAN:
        t = kGfxPtTriangleFan;
        count = vertices > 2 ? vertices - 2 : 0;
        break;
    case LWK_PRIM_LINE_STRIP:
        t = kGfxPtLineStrip;
        count = vertices > 1 ? vertices - 1 : 0;
        break;
    case LWK_PRIM_LINE_LIST:
        t = kGfxPtLineList;
        count = vertices / 2;
        break;
    case LWK_PRIM_QUARTER_TRIANGLE_LIST:
        t = kGfxPtTriangleList;
        // One triangle for every four vertices: 12 vertices give 3 triangles here, where the plain
        // list gives 4.
        count = vertices / 4;
        break;
    case LWK_PRIM_POINT_LIST:
        t = kGfxPtPointList;
        count = vertices;
        break;
    default:
        return 0;
    }
    if (count != 0 && type) {
        *type = t;
    }
    return count;
}

// ---- draw callback ------------------------------------------------------------------------

GfxResult LwkDrawCallbackDx::DrawUser(uint32_t type, uint32_t primitiveCount, const void* data,
                                      uint32_t stride) {
    return m_pDevice->DrawPrimitiveUP(type, primitiveCount, data, stride);
}

// ---- construction -------------------------------------------------------------------------

LwkDirectXDevice::LwkDirectXDevice(GfxDevice* device, uint32_t width, uint32_t height, int multisample)
    : m_pDevice(device), m_pScratch(nullptr), m_scratchReserved0(0), m_scratchUsed(0), m_scratchReserved1(0),
      m_pDrawCallback(nullptr), m_pDrawCallbackCopy(nullptr), m_worldMatrix(), m_pMatrixStack(nullptr),
      m_eye(), m_at(), m_up(), m_viewMatrix(), m_fov(0), m_aspect(0), m_zNear(0), m_zFar(0),
      m_projection(m_perspectiveMatrix), m_perspectiveMatrix(), m_screenMatrix(), m_viewport(),
      m_savedViewport(), m_viewportSaved(0), m_identity(), m_reserved(), m_lightEnabled(), m_lights(),
      m_lightView(), m_lightEye(), m_lightAt(), m_defaultMaterial(), m_material(), m_zFunc(LWK_STATE_UNSET),
      m_fvf(0), m_blendMode(0), m_blendEnable(0), m_blendOp(0), m_srcBlend(0), m_dstBlend(0),
      m_stageTexture(), m_stageBlend(), m_minFilter(), m_magFilter(), m_addressU(), m_addressV(),
      m_renderTargetSaved(0), m_pSavedRenderTarget(nullptr), m_pSavedDepth(nullptr), m_reserved2(0),
      m_pEffect(nullptr), m_pSuspendedEffect(nullptr), m_effectSuspended(0), m_pFont(nullptr),
      m_stateFlags(0), m_lockMask(0) {
    // Identity is the starting value, so a matrix whose setup is skipped further down, such as the
    // screen matrix for a zero size, still holds something usable.
    CopyMatrix(m_identity, kIdentity);
    CopyMatrix(m_worldMatrix, kIdentity);
    CopyMatrix(m_perspectiveMatrix, kIdentity);
    CopyMatrix(m_screenMatrix, kIdentity);
    CopyMatrix(m_viewMatrix, kIdentity);
    CopyMatrix(m_lightView, kIdentity);
    for (uint32_t s = 0; s < LWK_DEVICE_STAGES; ++s) {
        // Marks that no blend mode or sampler value has been set through this layer yet.
        m_stageBlend[s] = LWK_BLEND_CUSTOM;
        m_minFilter[s] = m_magFilter[s] = m_addressU[s] = m_addressV[s] = LWK_STATE_UNSET;
    }

    // A failure from here on marks the object failed and returns early. The pointers were all
    // nulled in the initialiser list, so the destructor can run on a half-built object, which is
    // what LwkCreateDevice does with it.
    m_pScratch = static_cast<uint8_t*>(LwkAllocObject(LWK_SCRATCH_BYTES, 32, nullptr, 0));
    if (!m_pScratch || !device) {
        SetFailed();
        return;
    }
    m_pDrawCallback = new LwkDrawCallbackDx(device);
    if (!m_pDrawCallback) {
        SetFailed();
        return;
    }
    // A second pointer to the same object, not a second object; the destructor deletes it once and
    // clears both.
    m_pDrawCallbackCopy = m_pDrawCallback;

    // One block holds the stack header followed by its matrices, LWK_VIEW_STACK_DEPTH of 16 floats
    // each, so a single free releases both.
    void* stack =
        LwkAllocObject(sizeof(kxMatrixStack) + LWK_VIEW_STACK_DEPTH * 16 * sizeof(float), 16, nullptr, 0);
    if (!stack) {
        SetFailed();
        return;
    }
    m_pMatrixStack = static_cast<kxMatrixStack*>(stack);
    // m_pMatrixStack + 1 is the first address behind the header, where the matrix storage begins.
    kxInitMatrixStack(m_pMatrixStack, reinterpret_cast<float*>(m_pMatrixStack + 1), LWK_VIEW_STACK_DEPTH);

    const float eye[3] = {0.0f, 0.0f, -200.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    // Has to come after the stack is initialised, because SetLookAt also loads the view matrix as
    // the stack's top and skips that step while there is no stack.
    SetLookAt(eye, origin, up, 0);
    float aspect;
    const uint32_t aspectBits = 0x3FAAA993u; // 1.3333
    std::memcpy(&aspect, &aspectBits, sizeof(aspect));
    // 10920 / 182 is a vertical field of view of 60 degrees.
    SetPerspective(10920.0f, aspect, 1.0f, 10000.0f);
    if (width != 0 && height != 0) {
        GfxMatrix screen;
        // Maps pixels with the origin at the top left and y pointing down. Depth runs from 0 to
        // -10000, so a shape at z = -1 lands at 1 / 10000 = 0.0001, just behind the near plane.
        GfxMatrixOrthoOffCenterLH(&screen, 0.0f, float(width), float(height), 0.0f, 0.0f, -10000.0f);
        CopyMatrix(m_screenMatrix, screen.m);
    }
    m_viewport = GfxViewport{0, 0, width, height, 0.0f, 1.0f};
    // The save slot starts as the full target, but stays marked as not saved.
    m_savedViewport = m_viewport;
    m_viewportSaved = 0;
    SetViewport(0, 0, int32_t(width), int32_t(height));

    for (uint32_t i = 0; i < LWK_DEVICE_LIGHTS; ++i) {
        // Each slot starts as a disabled grey directional light. This fills only the shadow
        // copies; nothing reaches the device until SetLighting turns lighting on.
        m_lights[i] = GfxLight{};
        m_lights[i].type = kGfxLightDirectional;
        m_lights[i].diffuse = GfxColorValue{0.8f, 0.8f, 0.8f, 0.0f};
        m_lightEnabled[i] = 0;
    }

    const float lightEye[3] = {50.0f, 50.0f, 0.0f};
    std::memcpy(m_lightEye, lightEye, sizeof(m_lightEye));
    std::memcpy(m_lightAt, origin, sizeof(m_lightAt));
    LookAt(m_lightView, m_lightEye, m_lightAt, up);

    m_defaultMaterial.diffuse = GfxColorValue{1.0f, 1.0f, 1.0f, 1.0f};
    m_defaultMaterial.ambient = GfxColorValue{0.5f, 0.5f, 0.5f, 1.0f};
    m_defaultMaterial.specular = GfxColorValue{0.3f, 0.3f, 0.3f, 1.0f};
    m_defaultMaterial.emissive = GfxColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    m_defaultMaterial.power = 0.0f;
    m_pDevice->SetMaterial(&m_defaultMaterial);

    // Mode 3 has no case of its own in SetBlendMode and so takes the defaults, ordinary alpha
    // blending.
    SetBlendMode(3);
    m_zFunc = LWK_STATE_UNSET;
    m_fvf = 0;
    m_stateFlags = 0;
    // The lock mask has to be 0 before the three setters below, since each returns without doing
    // anything when its bit is locked.
    m_lockMask = 0;
    SetZWrite(1);
    SetZTest(1);
    SetAlphaTest(1);
    ClearStateFlags(0x8000 | 0x10000);

    // With the comparison "greater or equal 1", the alpha test drops just the pixels whose alpha
    // byte is 0.
    kxSetRenderState(kRsAlphaRef, 1);
    kxSetRenderState(kRsAlphaFunc, kGfxCmpGreaterEqual);
    kxSetRenderState(kRsColorVertex, 1);
    // The diffuse colour comes from the vertex, the ambient, specular and emissive colours from
    // the material set above.
    kxSetRenderState(kRsDiffuseMaterialSource, kGfxMcsColor1);
    kxSetRenderState(kRsAmbientMaterialSource, kGfxMcsMaterial);
    kxSetRenderState(kRsSpecularMaterialSource, kGfxMcsMaterial);
    kxSetRenderState(kRsEmissiveMaterialSource, kGfxMcsMaterial);
    kxSetRenderState(kRsPointSpriteEnable, 1);
    kxSetRenderState(kRsPointScaleEnable, 1);
    kxSetRenderState(kRsPointSize, FloatBits(5.0f));
    kxSetRenderState(kRsPointSizeMin, FloatBits(0.0f));
    // With A and B at 0 and C at 1, a scaled point shrinks in proportion to its distance: twice as
    // far away is half as large.
    kxSetRenderState(kRsPointScaleA, FloatBits(0.0f));
    kxSetRenderState(kRsPointScaleB, FloatBits(0.0f));
    kxSetRenderState(kRsPointScaleC, FloatBits(1.0f));
    kxSetRenderState(kRsMultisampleAntialias, multisample != 0 ? 1 : 0);
}

// Frees what the constructor allocated and drops the references held on the font and on a saved
// target. The wrapped graphics device is not released here, so it stays with whoever passed it in.
LwkDirectXDevice::~LwkDirectXDevice() {
    if (m_pScratch) {
        LwkFreeObject(m_pScratch, nullptr, 0);
        m_pScratch = nullptr;
    }
    if (m_pFont) {
        m_pFont->Release();
        m_pFont = nullptr;
    }
    if (m_pMatrixStack) {
        LwkFreeObject(m_pMatrixStack, nullptr, 0);
        m_pMatrixStack = nullptr;
    }
    delete m_pDrawCallback;
    m_pDrawCallback = m_pDrawCallbackCopy = nullptr;
    // A target saved and never restored keeps no reference past the layer.
    if (m_pSavedRenderTarget) {
        m_pSavedRenderTarget->Release();
    }
    if (m_pSavedDepth) {
        m_pSavedDepth->Release();
    }
}

// ---- frame and transforms -----------------------------------------------------------------

void LwkDirectXDevice::EndFrame() {
    // The scratch area is filled during a frame and starts again from the beginning here, so a
    // pointer into it must not be kept past this call.
    m_scratchUsed = 0;
    // Once per frame: the framework environment's frame parity flips (without the link's work).
    if (LwkEnv* env = LwkGetOwnedEnv()) {
        LwkPontivo* link = env->GetLink();
        env->SetLink(nullptr);
        env->LinkReceive(0);
        // Puts the detached link back; without this the environment would have no tool link after
        // the first frame.
        env->SetLink(link);
    }
}

// Sets the camera: stores the three vectors, builds the view matrix, sends it to the device and
// makes it the top of the view stack. Stack and device must agree, because PopView restores the
// device's view from the stack. The last argument is not used.
void LwkDirectXDevice::SetLookAt(const float* eye, const float* at, const float* up, int) {
    std::memcpy(m_eye, eye, sizeof(m_eye));
    std::memcpy(m_at, at, sizeof(m_at));
    std::memcpy(m_up, up, sizeof(m_up));
    LookAt(m_viewMatrix, m_eye, m_at, m_up);
    m_pDevice->SetTransform(kGfxTsView, m_viewMatrix);
    if (m_pMatrixStack) {
        kxLoadMatrix(m_pMatrixStack, m_viewMatrix);
    }
}

// Sends a ready view matrix to the device and the stack top. The stored eye, target, up vector and
// m_viewMatrix keep the values of the last SetLookAt.
void LwkDirectXDevice::SetViewMatrix(const float* matrix) {
    m_pDevice->SetTransform(kGfxTsView, matrix);
    if (m_pMatrixStack) {
        kxLoadMatrix(m_pMatrixStack, matrix);
    }
}

// Null selects the identity.
void LwkDirectXDevice::SetWorldMatrix(const float* matrix) {
    const float* world = matrix ? matrix : kIdentity;
    m_pDevice->SetTransform(kGfxTsWorld, world);
    // A caller may pass the layer's own m_worldMatrix; the test avoids a memcpy of a buffer onto
    // itself, which is undefined.
    if (world != m_worldMatrix) {
        CopyMatrix(m_worldMatrix, world);
    }
}

// Rebuilds the projection from the four stored fields, for both SetPerspective and SetAspect. On
// success it also makes the perspective matrix the current projection, even if the screen
// projection was in use.
void LwkDirectXDevice::BuildPerspective() {
    const float fovY = m_fov / kFovUnitsPerDegree * kRadiansPerDegree;
    const float tangent = std::tan(fovY * 0.5f);
    // These values would cause a division by zero in the matrix. The previous matrix then stays in
    // force, although the fields already hold the new values, so a later SetAspect with a good
    // aspect can still complete the setup.
    if (tangent == 0.0f || m_aspect == 0.0f || m_zFar == m_zNear) {
        return;
    }
    GfxMatrix m;
    GfxMatrixPerspectiveFovRH(&m, fovY, m_aspect, m_zNear, m_zFar);
    CopyMatrix(m_perspectiveMatrix, m.m);
    m_pDevice->SetTransform(kGfxTsProjection, m_perspectiveMatrix);
    m_projection = m_perspectiveMatrix;
}

void LwkDirectXDevice::SetPerspective(float fov, float aspect, float zNear, float zFar) {
    m_fov = fov;
    m_aspect = aspect;
    m_zNear = zNear;
    m_zFar = zFar;
    BuildPerspective();
}

// Reuses the field of view and depth range of the last SetPerspective.
void LwkDirectXDevice::SetAspect(float aspect) {
    m_aspect = aspect;
    BuildPerspective();
}

void LwkDirectXDevice::SetOrtho(float width, float height, float zNear, float zFar) {
    if (width == 0.0f || height == 0.0f || zFar == zNear) {
        return;
    }
    GfxMatrix m;
    GfxMatrixOrthoRH(&m, width, height, zNear, zFar);
    // The orthographic matrix takes the place of the perspective one, so UsePerspectiveProjection
    // brings this matrix back until SetPerspective or SetAspect builds a new one.
    CopyMatrix(m_perspectiveMatrix, m.m);
    m_pDevice->SetTransform(kGfxTsProjection, m_perspectiveMatrix);
}

void LwkDirectXDevice::UseScreenProjection() {
    // Compares the contents rather than the pointers, so the device call is skipped when both
    // matrices hold the same values.
    if (std::memcmp(m_projection, m_screenMatrix, 16 * sizeof(float)) != 0) {
        m_pDevice->SetTransform(kGfxTsProjection, m_screenMatrix);
        m_projection = m_screenMatrix;
    }
}

void LwkDirectXDevice::UsePerspectiveProjection() {
    if (std::memcmp(m_projection, m_perspectiveMatrix, 16 * sizeof(float)) != 0) {
        m_pDevice->SetTransform(kGfxTsProjection, m_perspectiveMatrix);
        m_projection = m_perspectiveMatrix;
    }
}

// Lets something be drawn without the camera: pushes a stack level, overwrites it with the
// identity and sends it to the device. The view below stays untouched for PopView, so the two
// calls must be paired.
void LwkDirectXDevice::PushIdentityView() {
    if (!m_pMatrixStack) {
        return;
    }
    kxPushMatrix(m_pMatrixStack, nullptr);
    kxLoadMatrix(m_pMatrixStack, kIdentity);
    m_pDevice->SetTransform(kGfxTsView, kxGetMatrixStackTop(m_pMatrixStack));
}

void LwkDirectXDevice::PopView() {
    if (!m_pMatrixStack) {
        return;
    }
    kxPopMatrix(m_pMatrixStack);
    // After the pop the top is the view that was active before the push, and the device has to be
    // told, since popping changes only the stack.
    m_pDevice->SetTransform(kGfxTsView, kxGetMatrixStackTop(m_pMatrixStack));
}

const float* LwkDirectXDevice::GetViewStackTop() const {
    return m_pMatrixStack ? m_pMatrixStack->top : nullptr;
}

uint32_t LwkDirectXDevice::GetViewStackDepth() const {
    return m_pMatrixStack ? m_pMatrixStack->depth : 0;
}

// ---- viewport -----------------------------------------------------------------------------

void LwkDirectXDevice::SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_viewport.x = uint32_t(left);
    m_viewport.y = uint32_t(top);
    // The arguments are edges, not a size: left 10, top 20, right 110, bottom 70 gives a viewport
    // of 100 x 50 at (10, 20).
    m_viewport.width = uint32_t(right) - uint32_t(left);
    m_viewport.height = uint32_t(bottom) - uint32_t(top);
    m_viewport.min_z = 0.0f;
    m_viewport.max_z = 1.0f;
    m_pDevice->SetViewport(&m_viewport);
}

// Unlike SetViewport, takes the whole record, so the caller's depth range is kept instead of being
// reset to 0 to 1.
void LwkDirectXDevice::SetViewportRecord(const GfxViewport& viewport) {
    m_viewport = viewport;
    m_pDevice->SetViewport(&m_viewport);
}

int LwkDirectXDevice::SaveViewport() {
    if (m_viewportSaved) {
        return 0;
    }
    m_savedViewport = m_viewport;
    m_viewportSaved = 1;
    return 1;
}

int LwkDirectXDevice::RestoreViewport() {
    if (!m_viewportSaved) {
        return 0;
    }
    SetViewportRecord(m_savedViewport);
    return 1;
}

// ---- lights and material ------------------------------------------------------------------

void LwkDirectXDevice::SetLight(const LwkLightRecord* record) {
    if (!record || record->index < 0 || record->index >= int32_t(LWK_DEVICE_LIGHTS)) {
        return;
    }
    const uint32_t i = uint32_t(record->index);
    const float k = record->intensity;
    switch (record->kind) {
    case LWK_LIGHT_DIRECTIONAL:
    case LWK_LIGHT_POINT: {
        GfxLight& light = m_lights[i];
        // Cleared first so that nothing of the slot's former kind remains, such as a position or
        // range after a change from point to directional.
        light = GfxLight{};
        // The intensity is multiplied into the colours, as the device light has no field for it:
        // 0.8 at intensity 0.5 becomes 0.4.
        light.diffuse =
            GfxColorValue{record->diffuse[0] * k, record->diffuse[1] * k, record->diffuse[2] * k, 0.0f};
        light.specular =
            GfxColorValue{record->specular[0] * k, record->specular[1] * k, record->specular[2] * k, 0.0f};
        if (record->kind == LWK_LIGHT_DIRECTIONAL) {
            light.type = kGfxLightDirectional;
            light.range = 0.0f;
            std::memcpy(light.direction, record->direction, sizeof(light.direction));
        } else {
            light.type = kGfxLightPoint;
            std::memcpy(light.position, record->position, sizeof(light.position));
            light.range = record->rangeEnd;
            // The other two attenuation factors stay 0 from the reset, so the light keeps full
            // strength up to its range and ends there. The record's rangeStart is used only by the
            // kx half of the bridge.
            light.attenuation0 = 1.0f;
        }
        m_lightEnabled[i] = record->inUse;
        break;
    }
    case LWK_LIGHT_VIEW: {
        // Changes only the light's eye, target and view matrix; the shadow lights and their enable
        // flags stay as they are.
        std::memcpy(m_lightEye, record->position, sizeof(m_lightEye));
        std::memcpy(m_lightAt, record->target, sizeof(m_lightAt));
        const float up[3] = {0.0f, 1.0f, 0.0f};
        LookAt(m_lightView, m_lightEye, m_lightAt, up);
        break;
    }
    default:
        break;
    }
}

const GfxLight* LwkDirectXDevice::GetShadowLight(uint32_t index) const {
    return index < LWK_DEVICE_LIGHTS ? &m_lights[index] : nullptr;
}

// Switching on uploads the enabled shadow lights and sets the enable state of every slot, so a
// light disabled since the last call is turned off as well. Because the upload happens only here,
// call it again with 1 after changing lights.
void LwkDirectXDevice::SetLighting(int on) {
    if (m_lockMask & LWK_STATE_LIGHTING) {
        return;
    }
    if (on) {
        for (uint32_t i = 0; i < LWK_DEVICE_LIGHTS; ++i) {
            if (m_lightEnabled[i]) {
                m_pDevice->SetLight(i, &m_lights[i]);
            }
            m_pDevice->LightEnable(i, int32_t(m_lightEnabled[i]));
        }
        kxSetRenderState(kRsLighting, 1);
        kxSetRenderState(kRsSpecularEnable, 1);
        m_stateFlags |= LWK_STATE_LIGHTING;
    } else {
        kxSetRenderState(kRsLighting, 0);
        m_stateFlags &= ~uint32_t(LWK_STATE_LIGHTING);
    }
}

void LwkDirectXDevice::SetAmbient(float r, float g, float b, float a) {
    // Packs the channels as alpha, red, green, blue from the top byte down: (1, 0.5, 0, 1) becomes
    // 0xFFFF7F00.
    const uint32_t color =
        (ChannelByte(a) << 24) | (ChannelByte(r) << 16) | (ChannelByte(g) << 8) | ChannelByte(b);
    kxSetRenderState(kRsAmbient, color);
}

void LwkDirectXDevice::SetDeviceMaterial(const GfxMaterial& material) {
    m_material = material;
    m_pDevice->SetMaterial(&m_material);
}

// Sends the default material set up by the constructor; m_material still holds the last one given
// to SetDeviceMaterial.
void LwkDirectXDevice::RestoreDefaultMaterial() {
    m_pDevice->SetMaterial(&m_defaultMaterial);
}

// ---- render states ------------------------------------------------------------------------

void LwkDirectXDevice::SetBlendMode(int32_t mode) {
    uint32_t op = kGfxBlendOpAdd;
    uint32_t src = kGfxBlendSrcAlpha;
    uint32_t dst = kGfxBlendInvSrcAlpha;
    switch (mode) {
    case 4:
        // Additive: the source, weighted by its alpha, is added to an undimmed target.
        dst = kGfxBlendOne;
        break;
    case 5:
        // Darkens by the source colour. The subtracted source term is multiplied by zero, which
        // leaves target x (1 - source): a source of 0.25 over 0.8 gives 0.6.
        op = kGfxBlendOpRevSubtract;
        src = kGfxBlendZero;
        dst = kGfxBlendInvSrcColor;
        break;
    case 6:
        // Multiplies the target by the source colour, so white leaves it unchanged and black turns
        // it black.
        src = kGfxBlendZero;
        dst = kGfxBlendSrcColor;
        break;
    case 7:
        // Yields source x (1 - target); a white source inverts the target, turning 0.3 into 0.7.
        src = kGfxBlendInvDestColor;
        dst = kGfxBlendZero;
        break;
    default:
        break;
    }
    kxSetRenderState(kRsAlphaBlendEnable, 1);
    kxSetRenderState(kRsBlendOp, op);
    kxSetRenderState(kRsSrcBlend, src);
    kxSetRenderState(kRsDestBlend, dst);
    m_blendEnable = 1;
    m_blendOp = op;
    m_srcBlend = src;
    m_dstBlend = dst;
    m_blendMode = mode;
}

void LwkDirectXDevice::SetBlendCustom(uint32_t enable, uint32_t op, uint32_t src, uint32_t dst) {
    m_blendEnable = enable;
    m_blendOp = op;
    m_srcBlend = src;
    m_dstBlend = dst;
    kxSetRenderState(kRsAlphaBlendEnable, enable);
    kxSetRenderState(kRsBlendOp, op);
    kxSetRenderState(kRsSrcBlend, src);
    kxSetRenderState(kRsDestBlend, dst);
    // Records that the current factors belong to none of the numbered modes.
    m_blendMode = LWK_BLEND_CUSTOM;
}

void LwkDirectXDevice::SetSeparateAlphaBlend(uint32_t enable, uint32_t src, uint32_t dst, uint32_t op) {
    if (enable) {
        kxSetRenderState(kRsSeparateAlphaBlendEnable, 1);
        kxSetRenderState(kRsSrcBlendAlpha, src);
        kxSetRenderState(kRsDestBlendAlpha, dst);
        kxSetRenderState(kRsBlendOpAlpha, op);
        // 15 is 1 + 2 + 4 + 8, the write bits of all four channels, so the separately blended
        // alpha really reaches the target.
        kxSetRenderState(kRsColorWriteEnable, 15);
        m_stateFlags |= LWK_STATE_SEPARATE_ALPHA;
    } else {
        kxSetRenderState(kRsSeparateAlphaBlendEnable, 0);
        m_stateFlags &= ~uint32_t(LWK_STATE_SEPARATE_ALPHA);
    }
}

// Sets the state unless it is locked and mirrors it in m_stateFlags. The flag changes only
// together with the render state, so a locked call leaves both alone; SetZWrite and SetAlphaTest
// work the same way.
void LwkDirectXDevice::SetZTest(uint32_t on) {
    if (m_lockMask & LWK_STATE_ZTEST) {
        return;
    }
    kxSetRenderState(kRsZEnable, on);
    m_stateFlags = on ? (m_stateFlags | LWK_STATE_ZTEST) : (m_stateFlags & ~uint32_t(LWK_STATE_ZTEST));
}

void LwkDirectXDevice::SetZWrite(uint32_t on) {
    if (m_lockMask & LWK_STATE_ZWRITE) {
        return;
    }
    kxSetRenderState(kRsZWriteEnable, on);
    m_stateFlags = on ? (m_stateFlags | LWK_STATE_ZWRITE) : (m_stateFlags & ~uint32_t(LWK_STATE_ZWRITE));
}

void LwkDirectXDevice::SetAlphaTest(uint32_t on) {
    if (m_lockMask & LWK_STATE_ALPHATEST) {
        return;
    }
    kxSetRenderState(kRsAlphaTestEnable, on);
    m_stateFlags =
        on ? (m_stateFlags | LWK_STATE_ALPHATEST) : (m_stateFlags & ~uint32_t(LWK_STATE_ALPHATEST));
}

void LwkDirectXDevice::SetZFunc(uint32_t func) {
    // Accepts functions counted from 0 and shifts them to the device's count from 1: 3 becomes 4.
    // A value above 7 passes unchanged, so 7 and 8 both give 8.
    const uint32_t value = func <= 7 ? func + 1 : func;
    kxSetRenderState(kRsZFunc, value);
    m_zFunc = value;
}

void LwkDirectXDevice::SetPointSize(float size) {
    kxSetRenderState(kRsPointSize, FloatBits(size));
}

void LwkDirectXDevice::SetFVF(uint32_t fvf) {
    m_pDevice->SetFVF(fvf);
    m_fvf = fvf;
    // The format was set directly on the device, so a declaration remembered by the kx functions
    // no longer describes what is active.
    kxForgetVertexDeclaration();
}

// Returns to depth test and alpha test on, depth writes and separate alpha off. It writes the
// states itself instead of using the setters, so m_lockMask has no effect here. The blend factors
// are not touched, only the remembered mode is dropped.
void LwkDirectXDevice::ResetStates() {
    m_blendMode = LWK_BLEND_CUSTOM;
    kxSetRenderState(kRsZWriteEnable, 0);
    kxSetRenderState(kRsZEnable, 1);
    kxSetRenderState(kRsAlphaTestEnable, 1);
    kxSetRenderState(kRsSeparateAlphaBlendEnable, 0);
    m_stateFlags &= ~uint32_t(LWK_STATE_ZWRITE | LWK_STATE_SEPARATE_ALPHA);
    m_stateFlags |= LWK_STATE_ZTEST | LWK_STATE_ALPHATEST;
}

// Prepares for plain coloured vertices: no vertex blending, unlit, diffuse from the vertex colour,
// and both sides of a triangle drawn, so winding does not matter.
void LwkDirectXDevice::SetFixedFunctionDefaults() {
    kxSetRenderState(kRsVertexBlend, 0);
    kxSetRenderState(kRsColorVertex, 1);
    kxSetRenderState(kRsDiffuseMaterialSource, kGfxMcsColor1);
    kxSetRenderState(kRsAmbientMaterialSource, kGfxMcsMaterial);
    kxSetRenderState(kRsLighting, 0);
    kxSetRenderState(kRsCullMode, kGfxCullNone);
}

// With both shaders null, the device draws through its fixed-function pipeline.
void LwkDirectXDevice::ClearShaders() {
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
}

void LwkDirectXDevice::PostDrawHook(int32_t) {}
void LwkDirectXDevice::PostDrawHook2() {}
void LwkDirectXDevice::PostDrawHook3() {}

// ---- texture stages -----------------------------------------------------------------------

void LwkDirectXDevice::SetTexture(uint32_t stage, GfxBaseTexture* texture) {
    if (stage >= LWK_DEVICE_STAGES) {
        return;
    }
    kxSetTexture(stage, texture);
    // Makes the stage read the first texture coordinate set; the formats in kLwkVertexFormats
    // carry at most one.
    kxSetTextureStageState(stage, kTssTexCoordIndex, 0);
    m_stageTexture[stage] = texture;
}

// Combines the stage's texture with the result of the stage before. Mode 4 adds the colours, the
// same number that is additive in SetBlendMode, and other modes multiply them. Alpha is multiplied
// in either case.
void LwkDirectXDevice::SetTextureBlend(uint32_t stage, int32_t mode) {
    if (stage >= LWK_DEVICE_STAGES) {
        return;
    }
    kxSetTextureStageState(stage, kTssColorOp, mode == 4 ? kGfxTopAdd : kGfxTopModulate);
    kxSetTextureStageState(stage, kTssColorArg1, kGfxTaTexture);
    kxSetTextureStageState(stage, kTssColorArg2, kGfxTaCurrent);
    kxSetTextureStageState(stage, kTssAlphaOp, kGfxTopModulate);
    kxSetTextureStageState(stage, kTssAlphaArg1, kGfxTaTexture);
    kxSetTextureStageState(stage, kTssAlphaArg2, kGfxTaCurrent);
    m_stageBlend[stage] = mode;
}

// Shared end of the filter and address setters. The field argument must be one of the member
// arrays with LWK_DEVICE_STAGES entries; the check above the write keeps the index inside it.
void LwkDirectXDevice::SetStageSampler(uint32_t stage, uint32_t type, uint32_t value, uint32_t* field) {
    if (stage >= LWK_DEVICE_STAGES) {
        return;
    }
    field[stage] = value;
    kxSetSamplerState(stage, type, value);
}

namespace {
// Maps the layer's own numbers, 0 for point and 1 for linear, to device values. The Raw setters
// skip this mapping and take device values directly.
uint32_t FilterValue(int32_t mode) {
    return mode == 0 ? kGfxTexfPoint : mode == 1 ? kGfxTexfLinear : LWK_STATE_UNSET;
}
uint32_t AddressValue(int32_t mode) {
    return mode == 0 ? kGfxTaddressWrap : mode == 1 ? kGfxTaddressClamp : LWK_STATE_UNSET;
}
} // namespace

void LwkDirectXDevice::SetMagFilter(uint32_t stage, int32_t mode) {
    SetStageSampler(stage, kSampMagFilter, FilterValue(mode), m_magFilter);
}
void LwkDirectXDevice::SetMinFilter(uint32_t stage, int32_t mode) {
    SetStageSampler(stage, kSampMinFilter, FilterValue(mode), m_minFilter);
}
void LwkDirectXDevice::SetAddressU(uint32_t stage, int32_t mode) {
    SetStageSampler(stage, kSampAddressU, AddressValue(mode), m_addressU);
}
void LwkDirectXDevice::SetAddressV(uint32_t stage, int32_t mode) {
    SetStageSampler(stage, kSampAddressV, AddressValue(mode), m_addressV);
}
// The Raw variants share the shadow arrays with the mapped setters, so a value read by
// GetMagFilter can be handed back here to restore it.
void LwkDirectXDevice::SetMagFilterRaw(uint32_t stage, uint32_t value) {
    SetStageSampler(stage, kSampMagFilter, value, m_magFilter);
}
void LwkDirectXDevice::SetMinFilterRaw(uint32_t stage, uint32_t value) {
    SetStageSampler(stage, kSampMinFilter, value, m_minFilter);
}
void LwkDirectXDevice::SetAddressURaw(uint32_t stage, uint32_t value) {
    SetStageSampler(stage, kSampAddressU, value, m_addressU);
}
void LwkDirectXDevice::SetAddressVRaw(uint32_t stage, uint32_t value) {
    SetStageSampler(stage, kSampAddressV, value, m_addressV);
}

void LwkDirectXDevice::SetTextureScroll(uint32_t stage, float du, float dv) {
    // No offset needs no matrix, so the texture transform is switched off and the coordinates pass
    // through unchanged.
    if (du == 0.0f && dv == 0.0f) {
        kxSetTextureStageState(stage, kTssTextureTransformFlags, kGfxTtffDisable);
        return;
    }
    float m[16];
    CopyMatrix(m, kIdentity);
    // A two-component coordinate enters the matrix as (u, v, 1), so the offset belongs in the
    // third row, not the fourth. With du = 0.25, a u of 0.5 becomes 0.75.
    m[8] = du;
    m[9] = dv;
    kxSetTextureStageState(stage, kTssTextureTransformFlags, kGfxTtffCount2);
    const uint32_t slot = stage == 1 ? 1 : stage == 2 ? 2 : 0;
    m_pDevice->SetTransform(kGfxTsTexture0 + slot, m);
}

// Reads the shadow copy, not the device, so it answers what was last set through this layer. The
// getters below do the same and answer 0 for a stage out of range.
plat::GfxBaseTexture* LwkDirectXDevice::GetStageTexture(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_stageTexture[stage] : nullptr;
}
int32_t LwkDirectXDevice::GetStageBlend(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_stageBlend[stage] : 0;
}
uint32_t LwkDirectXDevice::GetMinFilter(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_minFilter[stage] : 0;
}
uint32_t LwkDirectXDevice::GetMagFilter(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_magFilter[stage] : 0;
}
uint32_t LwkDirectXDevice::GetAddressU(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_addressU[stage] : 0;
}
uint32_t LwkDirectXDevice::GetAddressV(uint32_t stage) const {
    return stage < LWK_DEVICE_STAGES ? m_addressV[stage] : 0;
}

// ---- the single device --------------------------------------------------------------------

int LwkCreateDevice(GfxDevice* device, uint32_t width, uint32_t height, int multisample) {
    if (g_pDevice) {
        return 0;
    }
    auto* created = new LwkDirectXDevice(device, width, height, multisample);
    if (!created) {
        return 0;
    }
    // A constructor cannot return an error, so it leaves the failed mark; such an object is
    // deleted and never becomes the global device.
    if (created->IsFailed()) {
        delete created;
        return 0;
    }
    g_pDevice = created;
    return 1;
}

int LwkDestroyDevice() {
    if (!g_pDevice) {
        return 0;
    }
    LwkDirectXDevice* device = g_pDevice;
    // Cleared before the delete, so code reached from the destructor finds no device through
    // LwkGetDevice instead of one half destroyed.
    g_pDevice = nullptr;
    delete device;
    return 1;
}

// Only exchanges the pointer. The former device is not deleted, and LwkDestroyDevice will delete
// whichever one is stored at that time.
void LwkSetDevice(LwkDirectXDevice* device) {
    g_pDevice = device;
}

LwkDirectXDevice* LwkGetDevice() {
    return g_pDevice;
}

// ---- light bridges ------------------------------------------------------------------------

void LwkApplyAmbient(const float* rgba) {
    if (!rgba) {
        return;
    }
    if (g_pDevice) {
        g_pDevice->SetAmbient(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    kxSetAmbientLight(rgba[0], rgba[1], rgba[2]);
}

namespace {

// The model library's half of the parallel and point bridges.
void ApplyKxLight(const LwkLightRecord* record, uint32_t kind) {
    const uint32_t slot = uint32_t(record->index);
    kxLightDesc desc{};
    if (kind == KX_LIGHT_PARALLEL) {
        kxInitParallelLight(&desc, record->diffuse, record->intensity, record->direction);
    } else {
        kxInitPointLight(&desc, record->diffuse, record->intensity, record->position, record->rangeStart,
                         record->rangeEnd);
    }
    kxSwitchLight(slot, int32_t(record->inUse));
    kxSetLight(slot, &desc, kind);
    // The slot adds no ambient of its own, leaving ambient light to LwkApplyAmbient.
    kxSetLightAmbient(slot, 0.0f, 0.0f, 0.0f, 0.0f);
    kxSetLightSpecular(slot, record->specular[0], record->specular[1], record->specular[2], 1.0f);
}

} // namespace

// Hands the record to the device layer and to the kx library. The device half chooses by
// record->kind and the kx half by the constant passed here, so the record's kind has to match the
// function called.
void LwkApplyParallelLight(const LwkLightRecord* record) {
    if (!record) {
        return;
    }
    LwkApplyLightToDevice(record);
    ApplyKxLight(record, KX_LIGHT_PARALLEL);
}

void LwkApplyPointLight(const LwkLightRecord* record) {
    if (!record) {
        return;
    }
    LwkApplyLightToDevice(record);
    ApplyKxLight(record, KX_LIGHT_POINT);
}

void LwkApplyLightToDevice(const LwkLightRecord* record) {
    if (g_pDevice) {
        g_pDevice->SetLight(record);
    }
}

void LwkSwitchLight(LwkLightRecord* record, int32_t on) {
    if (!record) {
        return;
    }
    // Written before the record is applied, because SetLight copies inUse into the slot's enable
    // flag. The kx slot is switched directly, the device's own light at the next SetLighting(1).
    record->inUse = uint32_t(on);
    LwkApplyLightToDevice(record);
    kxSwitchLight(uint32_t(record->index), on);
}

void LwkBeginLightUpdate() {}
void LwkEndLightUpdate() {}

// Valid record indices run from 0 to this count minus 1.
int32_t LwkGetLightSlotCount() {
    return int32_t(LWK_DEVICE_LIGHTS);
}
