/*
 * Implements the global drawing state and the two fixed-capacity stacks behind it. Matrix calls
 * work on the top of the matrix stack, while camera calls copy into the top camera record and then
 * refresh the environment's own view and projection copies. Projection helpers read the current
 * camera and the logical screen size, so both must be set before their results mean anything. A
 * tool link's messages are drained by LinkReceive into stored mouse, button and key state, which
 * the getters hand out later. Failure is recorded with SetFailed instead of thrown, so a failed
 * object still goes through its destructor.
 */
#include "common/lwk_env.h"

#include "common/lwk_controller.h"
#include "common/lwk_device.h"
#include "common/lwk_file_server.h"
#include "common/lwk_font_server.h"
#include "common/lwk_math.h"
#include "common/lwk_pontivo.h"
#include "common/lwk_search.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_message.h"

#include <cstring>
#include <new>

namespace {

// Not owned. LwkSetEnv changes it, the constructor swaps it for a moment, and the destructor
// clears it if it still points at the dying environment.
LwkEnv* g_currentEnv = nullptr;
// Environments alive: the scratch polynomials are shared by all of them, so the first one
// prepares them and the last one empties them.
int g_liveEnvs = 0;

constexpr size_t kMatrixBytes = 16 * sizeof(float);

// Texts of the error report, Shift_JIS.
const char* const kErrorTexts[3] = {
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2"
    " {Param1} "
    "\x94\xD4\x82\xCC\x83\x58\x83\x70\x83\x93\x83\x52\x81\x5B\x83\x8B\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3"
    "\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2"
    " {Param1} "
    "\x94\xD4\x82\xCC\x83\x82\x81\x5B\x83\x81\x83\x93\x83\x5E\x83\x80\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3"
    "\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2"
    " {Param1} "
    "\x94\xD4\x82\xCC\x83\x47\x83\x62\x83\x5A\x83\x93\x83\x58\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3\x82\xEA"
    "\x82\xDC\x82\xB5\x82\xBD\x81\x42",
};

// Remote-input message ids of the tool link.
enum : int32_t {
    // These ids are matched against a message's word A in LinkReceive. Button messages carry their
    // state in value 0, mouse moves carry x and y steps in values 0 and 1, and key messages carry
    // the key and its state.
    kRemoteActive = LWK_PONTIVO_REMOTE_INPUT_FIRST, // 2300
    kRemoteMouseMove = 2301,
    kRemoteButtonLeft = 2302,
    kRemoteButtonMiddle = 2303,
    kRemoteButtonRight = 2304,
    kRemoteKey = LWK_PONTIVO_REMOTE_INPUT_LAST, // 2305
};

// Answers null when no work heap is set, so callers treat a missing heap like a failed allocation.
void* WorkAlloc(size_t bytes) {
    return LwkWorkHeap ? LwkWorkHeap->AllocAligned(bytes, 0) : nullptr;
}

void WorkFree(void* p) {
    if (p && LwkWorkHeap) {
        LwkWorkHeap->Free(p);
    }
}

// Takes 64-bit input so that a caller can add two 32-bit numbers without overflow before clamping.
// The limits must themselves fit in 32 bits, because the result is narrowed at the end.
int32_t ClampInt(int64_t value, int64_t low, int64_t high) {
    if (value < low) {
        value = low;
    }
    if (value > high) {
        value = high;
    }
    return int32_t(value);
}

} // namespace

// ---- stacks ---------------------------------------------------------------------------------

_lwkMatrixStack::_lwkMatrixStack(int32_t capacity)
    : m_pBuffer(nullptr), m_pTop(nullptr), m_capacity(capacity < 1 ? 1 : capacity), m_depth(0) {
    SetTag(LWK_TAG('L', 'W', 'M', 'S'));
    // Only the base slot gets a value here; every higher slot is filled by Push before anyone can
    // reach it through the top.
    m_pBuffer = static_cast<float*>(WorkAlloc(size_t(m_capacity) * kMatrixBytes));
    if (!m_pBuffer) {
        SetFailed();
        return;
    }
    m_pTop = m_pBuffer;
    LwkMatrixIdentity(m_pTop);
}

_lwkMatrixStack::~_lwkMatrixStack() {
    WorkFree(m_pBuffer);
}

float* _lwkMatrixStack::Push() {
    // The top may not leave the buffer: with capacity 4 the slots are 0 to 3, so pushes at depths
    // 0, 1 and 2 succeed and one at depth 3 answers null.
    if (IsFailed() || !m_pTop || m_depth + 1 >= m_capacity) {
        return nullptr;
    }
    // The new level starts as a copy of its parent, so nested transforms build on the enclosing
    // one. 16 is the step in floats, one whole matrix.
    std::memcpy(m_pTop + 16, m_pTop, kMatrixBytes);
    m_pTop += 16;
    ++m_depth;
    return m_pTop;
}

float* _lwkMatrixStack::Pop() {
    if (IsFailed() || !m_pTop || m_depth == 0) {
        return nullptr;
    }
    // The slot left behind is not cleared, but the next Push overwrites it, so a pointer kept from
    // the earlier Push must not be used after this.
    m_pTop -= 16;
    --m_depth;
    return m_pTop;
}

_lwkCameraStack::_lwkCameraStack(int32_t capacity)
    : m_pBuffer(nullptr), m_pTop(nullptr), m_capacity(capacity < 1 ? 1 : capacity), m_depth(0) {
    // Same tag as the matrix stack, so the tag alone cannot tell the two kinds of stack apart.
    SetTag(LWK_TAG('L', 'W', 'M', 'S'));
    m_pBuffer = static_cast<LwkCamera*>(WorkAlloc(size_t(m_capacity) * sizeof(LwkCamera)));
    if (!m_pBuffer) {
        SetFailed();
        return;
    }
    // The buffer is raw memory, so every record is constructed up front. Push assigns through
    // CopyFrom, which needs a live object in the target slot.
    for (int32_t i = 0; i < m_capacity; ++i) {
        ::new (static_cast<void*>(m_pBuffer + i)) LwkCamera();
    }
    m_pTop = m_pBuffer;
}

_lwkCameraStack::~_lwkCameraStack() {
    // Without a buffer no camera was ever constructed, so there is nothing to destroy.
    if (!m_pBuffer) {
        return;
    }
    // Runs over the capacity and not the depth, because all records were constructed whether or
    // not they were ever pushed.
    for (int32_t i = m_capacity; i > 0; --i) {
        m_pBuffer[i - 1].~LwkCamera();
    }
    WorkFree(m_pBuffer);
}

LwkCamera* _lwkCameraStack::Push() {
    if (IsFailed() || !m_pTop || m_depth + 1 >= m_capacity) {
        return nullptr;
    }
    m_pTop[1].CopyFrom(m_pTop);
    ++m_pTop;
    ++m_depth;
    return m_pTop;
}

LwkCamera* _lwkCameraStack::Pop() {
    if (IsFailed() || !m_pTop || m_depth == 0) {
        return nullptr;
    }
    --m_pTop;
    --m_depth;
    return m_pTop;
}

// ---- LwkEnv ---------------------------------------------------------------------------------

LwkEnv::LwkEnv(int32_t matrix_depth, int32_t light_count)
    : m_pMatrixStack(nullptr), m_drawColor(0xFFFFFFFFu), m_pCameraStack(nullptr),
      m_pCamera(nullptr), m_ambient{0.0f, 0.0f, 0.0f, 0.0f}, m_lightCount(light_count < 0 ? 0 : light_count),
      m_pLights(nullptr), m_fogEnable(0), m_fogMode(0), m_fogColor(0), m_fogStart(300.0f), m_fogEnd(1000.0f),
      m_fogDensity(0.0f), m_fogFourth(1.0f), m_clearColor(0), m_screenWidth(LWK_ENV_DEFAULT_SCREEN_WIDTH),
      m_screenHeight(LWK_ENV_DEFAULT_SCREEN_HEIGHT), m_remote(), m_remoteKey(-1), m_remoteKeyState(0),
      m_pFileServer(nullptr), m_pFontServer(nullptr), m_pSearchServer(nullptr), m_errorHandler(nullptr),
      m_toggle(0), m_cameraLock(0) {
    SetTag(LWK_TAG('L', 'W', 'S', 'B'));
    LwkMatrixIdentity(m_world);
    LwkMatrixIdentity(m_view);
    LwkMatrixIdentity(m_projection);
    LwkMatrixIdentity(m_spare);

    // Only a negative depth selects the default. A depth of 0 is passed on and the stack raises it
    // to 1, which leaves the base matrix and no room for a push.
    m_pMatrixStack = new _lwkMatrixStack(matrix_depth < 0 ? LWK_ENV_DEFAULT_MATRIX_DEPTH : matrix_depth);
    m_pCameraStack = new _lwkCameraStack(LWK_ENV_CAMERA_DEPTH);
    if (m_pCameraStack && !m_pCameraStack->IsFailed()) {
        m_pCamera = m_pCameraStack->GetTop();
        // The cameras were built before this environment could give them its screen.
        LwkEnv* previous = g_currentEnv;
        // The screen size is already set by the initialiser list, so Reset can find it through the
        // current environment. The previous pointer is put back afterwards: constructing an
        // environment does not make it current.
        g_currentEnv = this;
        m_pCamera->Reset();
        g_currentEnv = previous;
    }
    if (m_lightCount > 0) {
        m_pLights = static_cast<LwkLightRecord*>(WorkAlloc(size_t(m_lightCount) * sizeof(LwkLightRecord)));
        if (m_pLights) {
            // Zeroes the whole table first, since ResetLights writes only some of the fields and
            // would leave the others undefined.
            std::memset(m_pLights, 0, size_t(m_lightCount) * sizeof(LwkLightRecord));
        }
    }
    m_pFileServer = new LwkFileServer();
    m_pFontServer = new LwkFontServer();
    m_pSearchServer = new LwkSearchServer();
    ResetLights();
    // Counted even if this environment is about to be marked failed, because its destructor lowers
    // the count in any case.
    if (g_liveEnvs++ == 0) {
        LwkControllerInitScratch();
    }

    // A missing light table counts as a failure only when lights were asked for; with a count of 0
    // the null pointer is the normal state.
    if (!m_pMatrixStack || m_pMatrixStack->IsFailed() || !m_pCameraStack || !m_pCamera ||
        (m_lightCount > 0 && !m_pLights) || !m_pFileServer || m_pFileServer->IsFailed() || !m_pFontServer ||
        !m_pSearchServer) {
        SetFailed();
    }
}

LwkEnv::~LwkEnv() {
    delete m_pSearchServer;
    delete m_pFontServer;
    delete m_pFileServer;
    delete m_pCameraStack;
    delete m_pMatrixStack;
    WorkFree(m_pLights);
    // Pairs with the count in the constructor: with two environments alive, the first one
    // destroyed leaves the scratch data in place for the other.
    if (--g_liveEnvs == 0) {
        LwkControllerFreeScratch();
    }
    // Keeps LwkGetEnv from answering a deleted object. If another environment is current, it stays
    // so.
    if (g_currentEnv == this) {
        g_currentEnv = nullptr;
    }
}

float* LwkEnv::GetWorldMatrix() {
    if (m_pMatrixStack && m_pMatrixStack->GetTop()) {
        return m_pMatrixStack->GetTop();
    }
    return m_world;
}

// Goes through a local copy because the argument may be the pointer from GetWorldMatrix, and
// memcpy must not be given overlapping source and target.
void LwkEnv::SetWorldMatrix(const float* matrix) {
    if (!matrix) {
        return;
    }
    float copy[16];
    std::memcpy(copy, matrix, kMatrixBytes);
    if (m_pMatrixStack && m_pMatrixStack->GetTop()) {
        std::memcpy(m_pMatrixStack->GetTop(), copy, kMatrixBytes);
    }
    std::memcpy(m_world, copy, kMatrixBytes);
}

float* LwkEnv::PushMatrix() {
    return m_pMatrixStack ? m_pMatrixStack->Push() : nullptr;
}

// Moves the stack only. m_world keeps the matrix last given to SetWorldMatrix, so read the
// restored matrix through GetWorldMatrix or the returned pointer.
float* LwkEnv::PopMatrix() {
    return m_pMatrixStack ? m_pMatrixStack->Pop() : nullptr;
}

void LwkEnv::SetViewMatrix(const float* matrix) {
    if (matrix) {
        // memmove allows the caller to pass the pointer from GetViewMatrix back in.
        std::memmove(m_view, matrix, kMatrixBytes);
    }
}

void LwkEnv::SetProjectionMatrix(const float* matrix) {
    if (matrix) {
        std::memmove(m_projection, matrix, kMatrixBytes);
    }
}

// ---- cameras --------------------------------------------------------------------------------

void LwkEnv::ApplyCurrentCamera(bool to_device) {
    // m_pCamera is used unchecked here, so each caller tests it first. Without to_device only the
    // environment's two matrix copies change.
    if (to_device) {
        LwkCameraApply(m_pCamera);
    }
    m_pCamera->CopyViewMatrix(m_view);
    m_pCamera->CopyProjectionMatrix(m_projection);
}

void LwkEnv::SetCamera(LwkCamera* camera) {
    if (!camera || !m_pCamera) {
        return;
    }
    // Overwrites the current record and not the caller's camera. After a PushCamera this touches
    // the pushed level only, and PopCamera brings the earlier camera back.
    m_pCamera->CopyFrom(camera);
    ApplyCurrentCamera(true);
}

void LwkEnv::SetCameraNoApply(LwkCamera* camera) {
    if (!camera || !m_pCamera) {
        return;
    }
    m_pCamera->CopyFrom(camera);
    ApplyCurrentCamera(false);
}

// Changes which record is current but applies nothing: device, view and projection stay as they
// were until a camera is set or popped. When the push fails, the old camera remains current.
LwkCamera* LwkEnv::PushCamera() {
    if (!m_pCameraStack) {
        return nullptr;
    }
    LwkCamera* camera = m_pCameraStack->Push();
    if (camera) {
        m_pCamera = camera;
    }
    return camera;
}

void LwkEnv::PopCamera() {
    if (!m_pCameraStack || !m_pCamera) {
        return;
    }
    // Must be read before the pop, while m_pCamera is still the camera being left.
    const bool left_viewport = m_pCamera->IsViewportEnabled();
    LwkCamera* camera = m_pCameraStack->Pop();
    if (!camera) {
        return;
    }
    m_pCamera = camera;
    // The nested camera used a viewport of its own and the restored one would not set any, so the
    // flag is switched on for this one apply to replace the nested viewport, then switched off so
    // the restored record is unchanged.
    if (left_viewport && !camera->IsViewportEnabled()) {
        camera->EnableViewport();
        ApplyCurrentCamera(true);
        camera->DisableViewport();
    } else {
        ApplyCurrentCamera(true);
    }
}

float LwkEnv::GetCameraAspect() const {
    return m_pCamera ? m_pCamera->GetAspect() : 0.0f;
}

int32_t LwkEnv::GetCameraFov() const {
    return m_pCamera ? m_pCamera->GetFov() : 0;
}

// ---- lights, ambient, fog -------------------------------------------------------------------

LwkLightRecord* LwkEnv::GetLight(int32_t index) {
    if (!m_pLights || index < 0 || index >= m_lightCount) {
        return nullptr;
    }
    return &m_pLights[index];
}

// Does not reserve the record: until the caller sets inUse, a second call answers the same one.
LwkLightRecord* LwkEnv::FindFreeLight() {
    for (int32_t i = 0; m_pLights && i < m_lightCount; ++i) {
        if (m_pLights[i].inUse == 0) {
            return &m_pLights[i];
        }
    }
    return nullptr;
}

int32_t LwkEnv::CountDirectionalLights() const {
    int32_t count = 0;
    for (int32_t i = 0; m_pLights && i < m_lightCount; ++i) {
        count += (m_pLights[i].inUse != 0 && m_pLights[i].kind == LWK_LIGHT_DIRECTIONAL) ? 1 : 0;
    }
    return count;
}

int32_t LwkEnv::CountPointLights() const {
    int32_t count = 0;
    for (int32_t i = 0; m_pLights && i < m_lightCount; ++i) {
        count += (m_pLights[i].inUse != 0 && m_pLights[i].kind == LWK_LIGHT_POINT) ? 1 : 0;
    }
    return count;
}

// Clearing inUse hands every record back to FindFreeLight, so holders of a light pointer lose
// their claim on it. The loop condition makes the call harmless without a table.
void LwkEnv::ResetLights() {
    for (int32_t i = 0; m_pLights && i < m_lightCount; ++i) {
        LwkLightRecord& light = m_pLights[i];
        light.inUse = 0;
        light.index = i;
        light.kind = LWK_LIGHT_DIRECTIONAL;
        light.intensity = 1.0f;
        light.rangeStart = 1000.0f;
        light.rangeEnd = 10000.0f;
        for (int k = 0; k < 4; ++k) {
            light.position[k] = 0.0f;
            light.direction[k] = 0.0f;
            light.diffuse[k] = 1.0f;
            light.specular[k] = 1.0f;
        }
    }
}

void LwkEnv::SetAmbientColor(float r, float g, float b, float a) {
    m_ambient[0] = r;
    m_ambient[1] = g;
    m_ambient[2] = b;
    m_ambient[3] = a;
    LwkApplyAmbient(m_ambient);
}

void LwkEnv::SetAmbientColor(const float* rgba) {
    if (rgba) {
        SetAmbientColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
}

void LwkEnv::SetFogColor(float r, float g, float b, float a) {
    m_fogColor = LwkColorToArgb(r, g, b, a);
}

void LwkEnv::SetFogRange(float start, float end) {
    m_fogStart = start;
    m_fogEnd = end;
}

void LwkEnv::SetFogDensity(float density, float fourth) {
    m_fogDensity = density;
    m_fogFourth = fourth;
}

void LwkEnv::SetFog(float start, float end, float density, float fourth) {
    SetFogRange(start, end);
    SetFogDensity(density, fourth);
}

// ---- error report ---------------------------------------------------------------------------

void LwkEnv::ReportError(int32_t type, const char* p1, const char* p2, const char* p3, const char* p4) {
    if (!m_errorHandler || type < 1 || type > 3) {
        return;
    }
    // The type doubles as the index plus one: type 2 takes kErrorTexts[1]. These texts contain
    // only {Param1}, so p2 to p4 have no placeholder of their own in them.
    LwString message(kErrorTexts[type - 1]);
    const char* const texts[4] = {p1, p2, p3, p4};
    const char* const names[4] = {"{Param1}", "{Param2}", "{Param3}", "{Param4}"};
    for (int i = 0; i < 4; ++i) {
        if (texts[i]) {
            message.Replace(names[i], texts[i]);
        }
    }
    m_errorHandler(type, message);
}

// ---- projection helpers ---------------------------------------------------------------------

bool LwkEnv::IsSphereVisible(const float* centre, float radius, float* out_x, float* out_y) {
    if (IsFailed() || !m_pCamera || !centre) {
        return false;
    }
    const LwkCameraParams& cam = m_pCamera->GetParams();
    const float* p = cam.position;
    const float* t = cam.target;
    const float cp[3] = {centre[0] - p[0], centre[1] - p[1], centre[2] - p[2]};
    const float tp[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
    // Rejects a sphere whose centre lies behind the plane through the camera, unless the camera is
    // inside the sphere. With the camera at the origin looking along -z, radius 1 and centre (0,
    // 0, 5), the distance test gives 25 > 1 and the dot product is negative, so the answer is
    // false.
    if (radius > 0.0f && cp[0] * cp[0] + cp[1] * cp[1] + cp[2] * cp[2] > radius * radius &&
        cp[0] * tp[0] + cp[1] * tp[1] + cp[2] * tp[2] < 0.0f) {
        return false;
    }
    const float k = LwkTan16(LwkFloatToInt(float(cam.fov) * 0.5f));
    const float* v = m_pCamera->GetViewMatrix();
    // Points are row vectors, so the translation sits in elements 12 to 14 and each output takes
    // every fourth element. In front of the camera vz is negative.
    const float vx = centre[0] * v[0] + centre[1] * v[4] + centre[2] * v[8] + v[12];
    const float vy = centre[0] * v[1] + centre[1] * v[5] + centre[2] * v[9] + v[13];
    const float vz = centre[0] * v[2] + centre[1] * v[6] + centre[2] * v[10] + v[14];
    const float depth = vz - radius;
    // An orthographic environment hands over a camera of field of view 0: no projection.
    if (depth == 0.0f || k == 0.0f) {
        return true;
    }
    const float w = float(m_screenWidth);
    const float h = float(m_screenHeight);
    // Pixels per world unit at this depth. With height 768, k = 1, vz = -9 and radius 1, depth is
    // -10 and m is 0.1 * 384 = 38.4; on a screen 1024 wide, vx = 5 then lands at 512 + 192 = 704.
    const float m = -1.0f / depth * (h / (2.0f * k));
    if (out_x) {
        *out_x = w * 0.5f + vx * m;
    }
    if (out_y) {
        *out_y = h * 0.5f - vy * m;
    }
    // Screen y grows downwards, hence -m. The sphere is rejected only when it lies wholly above or
    // below the screen: with m = 38.4, vy = 15 and radius 1, its lower edge is at 384 - 537.6 =
    // -153.6. The outputs have already been written by then, even though the answer is false.
    if ((vy - radius) * -m + h * 0.5f < 0.0f || (vy + radius) * -m + h * 0.5f > h) {
        return false;
    }
    // The same test sideways without the flip: the right edge against 0, the left edge against the
    // width. Merely touching the border still counts as visible.
    if ((vx + radius) * m + w * 0.5f < 0.0f || (vx - radius) * m + w * 0.5f > w) {
        return false;
    }
    return true;
}

void LwkEnv::ScreenToWorld(float* out, const float* screen) {
    if (IsFailed() || !m_pCamera || !out || !screen) {
        return;
    }
    const LwkCameraParams& cam = m_pCamera->GetParams();
    const float hw = float(m_screenWidth) * 0.5f;
    const float hh = float(m_screenHeight) * 0.5f;
    const float k = LwkTan16(cam.fov / 2);
    // Both values are divisors below; on this early exit out is left unchanged.
    if (k == 0.0f || cam.zFar == cam.zNear) {
        return;
    }
    // The view-space z at which one world unit covers one pixel: with height 768 and k = 1 it is
    // -384. That is why the pixel offsets from the screen centre can serve directly as x and y of
    // the point.
    const float d = -hh / k;
    const float e = cam.zFar / (cam.zFar - cam.zNear);
    float x = screen[0];
    float y = screen[1];
    const int32_t roll = cam.roll;
    // Turns the screen point about the screen centre by the camera's roll, so the rest can work
    // with an unrolled camera.
    if (roll != 0) {
        float s, c;
        LwkSinCos16(&s, &c, roll);
        const float dx = x - hw;
        const float dy = y - hh;
        x = hw + dx * c - dy * s;
        y = hh + dx * s + dy * c;
    }
    const float point[3] = {x - hw, hh - y, e * (d - cam.zNear)};
    float inverse[16];
    // The roll is already accounted for in the point, so the view matrix is fetched with roll 0;
    // leaving it in would count it twice. The camera is changed for a moment, and the saved value
    // must be put back before returning.
    m_pCamera->SetRoll(0);
    m_pCamera->CopyViewMatrix(inverse);
    m_pCamera->SetRoll(roll);
    LwkInvertAffineMatrix(inverse);
    // Inverse view transform, from view space to world space. Results are held in locals until all
    // three are ready.
    const float wx = point[0] * inverse[0] + point[1] * inverse[4] + point[2] * inverse[8] + inverse[12];
    const float wy = point[0] * inverse[1] + point[1] * inverse[5] + point[2] * inverse[9] + inverse[13];
    const float wz = point[0] * inverse[2] + point[1] * inverse[6] + point[2] * inverse[10] + inverse[14];
    out[0] = wx;
    out[1] = wy;
    out[2] = wz;
}

// ---- tool-link feed -------------------------------------------------------------------------

bool LwkEnv::TakeRemoteKey(int32_t* key, int32_t* state) {
    // A negative key marks the slot as empty, so key 0 is a valid pending key.
    if (m_remoteKey < 0) {
        return false;
    }
    if (key) {
        *key = m_remoteKey;
    }
    if (state) {
        *state = m_remoteKeyState;
    }
    m_remoteKey = -1;
    m_remoteKeyState = 0;
    return true;
}

void LwkEnv::GetRemoteMouse(int32_t* x, int32_t* y, int32_t* z) const {
    if (x) {
        *x = m_remote.mouseX;
    }
    if (y) {
        *y = m_remote.mouseY;
    }
    if (z) {
        *z = 0;
    }
}

void LwkEnv::LinkReceive(int no_toggle) {
    // Happens before the link check, so the toggle flips even when no tool link is attached.
    if (!no_toggle) {
        m_toggle = uint8_t(m_toggle ^ 1u);
    }
    LwkPontivo* link = m_remote.link;
    if (!link) {
        return;
    }
    link->BeginFrame();
    LwkMessageBuffer* buffer = link->GetReceiveBuffer();
    if (!buffer) {
        return;
    }
    int32_t position = 0;
    while (LwkMessageBlock* message = buffer->FindMessage(LWK_PONTIVO_KIND_REMOTE_INPUT, &position)) {
        // Both values are read for every message id and used only where the case needs them.
        const int32_t first = message->GetValue(0).GetInt();
        const int32_t second = message->GetValue(1).GetInt();
        switch (message->GetWordA()) {
        case kRemoteActive:
            // Any other value leaves the flag as it was.
            if (first == 1) {
                m_remote.active = 1;
            }
            break;
        case kRemoteMouseMove: {
            // The highest valid pixel is the size minus 1; a size of 0 gives a limit of 0 instead
            // of -1.
            const int64_t max_x = m_screenWidth > 0 ? int64_t(m_screenWidth) - 1 : 0;
            const int64_t max_y = m_screenHeight > 0 ? int64_t(m_screenHeight) - 1 : 0;
            // The message holds a step, not a position. On a screen 1024 wide, x = 1000 with a
            // step of 50 gives 1050, which is clamped to 1023.
            m_remote.mouseX = ClampInt(int64_t(m_remote.mouseX) + first, 0, max_x);
            m_remote.mouseY = ClampInt(int64_t(m_remote.mouseY) + second, 0, max_y);
            ++m_remote.mouseMessages;
            break;
        }
        case kRemoteButtonLeft:
            m_remote.buttonLeft = first;
            break;
        case kRemoteButtonMiddle:
            m_remote.buttonMiddle = first;
            break;
        case kRemoteButtonRight:
            m_remote.buttonRight = first;
            break;
        // There is one slot only: a second key message arriving before TakeRemoteKey replaces the
        // first.
        case kRemoteKey:
            m_remoteKey = first;
            m_remoteKeyState = second;
            break;
        default:
            break;
        }
        // Released last, since the message is still read above, and for unknown ids too, so they
        // do not stay in the buffer.
        buffer->ReleaseMessage(message);
    }
}

// Calls the link's Draw, not its BeginFrame; that one is called from LinkReceive.
void LwkEnv::LinkBeginFrame() {
    if (m_remote.link) {
        m_remote.link->Draw();
    }
}

void LwkEnv::LinkUpdate() {
    if (m_remote.link) {
        m_remote.link->Update();
    }
    // Outside the link check, so file requests advance without a tool link as well.
    if (m_pFileServer) {
        m_pFileServer->UpdateAll();
    }
}

void LwkEnv::LinkEndFrame() {
    if (m_remote.link) {
        m_remote.link->EndFrame();
    }
}

// ---- globals and helpers --------------------------------------------------------------------

LwkEnv* LwkGetEnv() {
    return g_currentEnv;
}

// Neither deletes nor resets the environment that was current before.
void LwkSetEnv(LwkEnv* env) {
    g_currentEnv = env;
}

uint32_t LwkColorToArgb(float r, float g, float b, float a) {
    // The mask wraps instead of clamping, so channels must already be in 0 to 1. For example (1,
    // 0.5, 0, 1) gives 0xFFFF7F00, as 127.5 truncates to 127, while a channel of 2 would give 510
    // and keep only 0xFE.
    auto channel = [](float value) { return uint32_t(LwkFloatToInt(value * 255.0f)) & 0xFFu; };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

uint32_t LwkColorToArgb(const float* rgba) {
    return LwkColorToArgb(rgba[0], rgba[1], rgba[2], rgba[3]);
}

float* LwkMatrixSet(float* out, float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                    float m13, float m20, float m21, float m22, float m23, float m30, float m31, float m32,
                    float m33) {
    // The fourth row lands in out[12] to out[15], where the point transforms above expect the
    // translation.
    const float m[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
    std::memcpy(out, m, sizeof m);
    return out;
}
