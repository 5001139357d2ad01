// The render environment: the framework's global drawing state. It holds the world matrix
// stack of nested drawing, the camera stack and current camera with the view and projection
// taken from it, the ambient colour, the table of light records that light nodes fill, the fog
// settings, the logical screen size, the draw colour, the environment's servers (files, fonts,
// search), the error report of the kernel's dispatchers and the remote input fed by a tool link.
//
// The framework start creates one environment and makes it current; whoever needs "the"
// environment reads LwkGetEnv. Main thread only.
#pragma once

#include "common/lw_string.h"
#include "common/lwk_base.h"
#include "common/lwk_camera.h"

#include <cstdint>

class LwkFileServer;
class LwkFontServer;
class LwkSearchServer;
class LwkPontivo;
struct LwkLightRecord;

// Stack of 4x4 matrices in a work-heap buffer; the base matrix (identity at construction) counts
// in the capacity, so a stack of capacity n accepts n - 1 pushes. Tag "LWMS".
class _lwkMatrixStack : public LwkBase {
public:
    // A capacity below 1 is taken as 1. Failed when the buffer cannot be allocated.
    explicit _lwkMatrixStack(int32_t capacity);
    ~_lwkMatrixStack() override;
    _lwkMatrixStack(const _lwkMatrixStack&) = delete;
    _lwkMatrixStack& operator=(const _lwkMatrixStack&) = delete;

    // Null for a failed stack.
    float* GetTop() const { return m_pTop; }
    // Copies the top into the next slot and answers it; null when failed or full.
    float* Push();
    // Steps back one slot and answers the new top; null at depth 0 or when failed.
    float* Pop();
    int32_t GetDepth() const { return m_depth; }
    int32_t GetCapacity() const { return m_capacity; }

private:
    float* m_pBuffer;
    float* m_pTop;
    int32_t m_capacity;
    int32_t m_depth;
};

// Stack of camera records in a work-heap buffer, built like the matrix stack; the base camera has
// the camera defaults. Tag "LWMS".
class _lwkCameraStack : public LwkBase {
public:
    explicit _lwkCameraStack(int32_t capacity);
    ~_lwkCameraStack() override;
    _lwkCameraStack(const _lwkCameraStack&) = delete;
    _lwkCameraStack& operator=(const _lwkCameraStack&) = delete;

    LwkCamera* GetTop() const { return m_pTop; }
    // Copies the top camera into the next record (LwkCamera::CopyFrom) and answers it; null when
    // failed or full.
    LwkCamera* Push();
    // Steps back one record and answers it; null at depth 0 or when failed.
    LwkCamera* Pop();
    int32_t GetDepth() const { return m_depth; }
    int32_t GetCapacity() const { return m_capacity; }

private:
    LwkCamera* m_pBuffer;
    LwkCamera* m_pTop;
    int32_t m_capacity;
    int32_t m_depth;
};

// Receives the environment's error reports: the type (1 to 3) and the Shift_JIS message.
typedef void (*LwkErrorHandler)(int32_t type, const LwString& message);

// Error types of LwkEnv::ReportError.
enum : int32_t {
    LWK_ERROR_NO_SPANGLE_TYPE = 1,
    LWK_ERROR_NO_MOMENTUM_TYPE = 2,
    LWK_ERROR_NO_ESSENCE_TYPE = 3,
};

constexpr int32_t LWK_ENV_DEFAULT_MATRIX_DEPTH = 64;
constexpr int32_t LWK_ENV_CAMERA_DEPTH = 8;
constexpr uint32_t LWK_ENV_DEFAULT_SCREEN_WIDTH = 1024;
constexpr uint32_t LWK_ENV_DEFAULT_SCREEN_HEIGHT = 768;

// State fed by a tool link.
struct LwkRemoteInput {
    int32_t spare;
    LwkPontivo* link; // not owned; null unless a tool link is attached
    int32_t active;   // set by message 2300
    int32_t mouseMessages;
    int32_t mouseX, mouseY;                        // pixels, within the screen
    int32_t buttonLeft, buttonMiddle, buttonRight; // 1 = down
};

class LwkEnv : public LwkBase {
public:
    // Tag "LWSB". A negative matrix depth means 64; a negative light count means none. Failed
    // when a stack, the current camera, the light table (for a count above 0) or a server cannot
    // be made; a failed environment's drawing operations do nothing. Gives the kernel's two
    // scratch polynomials degree 3.
    LwkEnv(int32_t matrix_depth, int32_t light_count);
    // Deletes the servers and stacks, frees the light table and empties the scratch polynomials.
    ~LwkEnv() override;
    LwkEnv(const LwkEnv&) = delete;
    LwkEnv& operator=(const LwkEnv&) = delete;

    // ---- matrices -------------------------------------------------------------------------
    // The stack's top, or the own world matrix without a stack.
    float* GetWorldMatrix();
    // Copies into the stack's top and into the own world matrix; null is ignored.
    void SetWorldMatrix(const float* matrix);
    // New top, or null when the stack is missing, failed or full (the top is unchanged).
    float* PushMatrix();
    // New top, or null at depth 0.
    float* PopMatrix();
    float* GetViewMatrix() { return m_view; }
    void SetViewMatrix(const float* matrix);
    float* GetProjectionMatrix() { return m_projection; }
    void SetProjectionMatrix(const float* matrix);
    float* GetSpareMatrix() { return m_spare; }

    // ---- cameras ----------------------------------------------------------------------------
    // The current camera; null when the stack could not be made.
    LwkCamera* GetCamera() const { return m_pCamera; }
    // Copies the camera's parameters into the current camera, applies it to the device
    // (LwkCameraApply) and takes its view and projection. Null is ignored.
    void SetCamera(LwkCamera* camera);
    // The same without the device.
    void SetCameraNoApply(LwkCamera* camera);
    // Copies the current camera into the next record and makes it current; null when failed or
    // full.
    LwkCamera* PushCamera();
    // Steps back one record and applies it like SetCamera; nothing at depth 0. When the camera
    // left had its viewport flag, the restored one sets its viewport for this apply only.
    void PopCamera();
    float GetCameraAspect() const;
    int32_t GetCameraFov() const;
    int32_t GetCameraLock() const { return m_cameraLock; }
    void SetCameraLock(int32_t lock) { m_cameraLock = lock; }

    // ---- lights, ambient, fog ---------------------------------------------------------------
    int32_t GetLightCount() const { return m_lightCount; }
    // Null for an index outside the table.
    LwkLightRecord* GetLight(int32_t index);
    // The first record not in use, or null.
    LwkLightRecord* FindFreeLight();
    // Records in use of kind 0 and of kind 1.
    int32_t CountDirectionalLights() const;
    int32_t CountPointLights() const;
    // Writes the reset values into every record (each keeps its index and its target).
    void ResetLights();

    // Stores the colour and hands it to LwkApplyAmbient (device layer and model library).
    void SetAmbientColor(float r, float g, float b, float a);
    void SetAmbientColor(const float* rgba);
    const float* GetAmbientColor() const { return m_ambient; }

    // Fog is stored only: no device receives it.
    void SetFogEnable(int32_t enable) { m_fogEnable = enable; }
    void SetFogMode(int32_t mode) { m_fogMode = mode; }
    void SetFogColor(uint32_t color) { m_fogColor = color; }
    void SetFogColor(float r, float g, float b, float a);
    void SetFogRange(float start, float end);
    void SetFogDensity(float density, float fourth);
    void SetFog(float start, float end, float density, float fourth);
    int32_t GetFogEnable() const { return m_fogEnable; }
    int32_t GetFogMode() const { return m_fogMode; }
    uint32_t GetFogColor() const { return m_fogColor; }
    float GetFogStart() const { return m_fogStart; }
    float GetFogEnd() const { return m_fogEnd; }
    float GetFogDensity() const { return m_fogDensity; }
    float GetFogFourth() const { return m_fogFourth; }
    uint32_t GetClearColor() const { return m_clearColor; }
    void SetClearColor(uint32_t color) { m_clearColor = color; }

    // ---- screen and draw colour -------------------------------------------------------------
    uint32_t GetScreenWidth() const { return m_screenWidth; }
    uint32_t GetScreenHeight() const { return m_screenHeight; }
    void SetScreenSize(uint32_t width, uint32_t height) {
        m_screenWidth = width;
        m_screenHeight = height;
    }
    void SetDrawColor(uint32_t color) { m_drawColor = color; }
    uint32_t GetDrawColor() const { return m_drawColor; }

    // ---- servers ----------------------------------------------------------------------------
    LwkFileServer* GetFileServer() const { return m_pFileServer; }
    LwkFontServer* GetFontServer() const { return m_pFontServer; }
    LwkSearchServer* GetSearchServer() const { return m_pSearchServer; }

    // ---- error report -----------------------------------------------------------------------
    void SetErrorHandler(LwkErrorHandler handler) { m_errorHandler = handler; }
    LwkErrorHandler GetErrorHandler() const { return m_errorHandler; }
    // Types 1 to 3 hand the handler their message with "{Param1}" to "{Param4}" replaced by the
    // texts given (a null text leaves its placeholder); nothing without a handler or for another
    // type.
    void ReportError(int32_t type, const char* p1, const char* p2 = nullptr, const char* p3 = nullptr,
                     const char* p4 = nullptr);

    // ---- projection helpers -----------------------------------------------------------------
    // Projects a sphere (centre of 3 floats) with the current camera. False when failed, behind
    // the camera or off screen; otherwise true with its screen point in *out_x, *out_y (outputs
    // may be null). A camera whose projection cannot be computed (vz - r or the tangent of half
    // the field of view 0) answers true with the outputs unchanged.
    bool IsSphereVisible(const float* centre, float radius, float* out_x, float* out_y);
    // The world point (3 floats) under a screen point (2 floats) at the depth the current
    // camera's projection maps there; nothing when failed, or when the tangent of half the field
    // of view is 0 or far equals near.
    void ScreenToWorld(float* out, const float* screen);

    // ---- tool-link feed ---------------------------------------------------------------------
    void SetLink(LwkPontivo* link) { m_remote.link = link; }
    LwkPontivo* GetLink() const { return m_remote.link; }
    bool IsRemoteInput() const { return m_remote.active != 0; }
    // The pending key and its state, reset to -1 and 0; false when none is pending.
    bool TakeRemoteKey(int32_t* key, int32_t* state);
    // Outputs may be null; z is 0.
    void GetRemoteMouse(int32_t* x, int32_t* y, int32_t* z) const;
    const LwkRemoteInput& GetRemoteInput() const { return m_remote; }
    // Unless no_toggle, flips the toggle byte; then the link's first operation and every
    // remote-input message (kind 12) taken from its receive buffer.
    void LinkReceive(int no_toggle);
    void LinkBeginFrame();
    // The link's second operation, then the file server's UpdateAll.
    void LinkUpdate();
    void LinkEndFrame();
    uint8_t GetToggle() const { return m_toggle; }

private:
    _lwkMatrixStack* m_pMatrixStack;
    float m_world[16];
    uint32_t m_drawColor;
    _lwkCameraStack* m_pCameraStack;
    LwkCamera* m_pCamera;
    float m_view[16];
    float m_projection[16];
    float m_ambient[4];
    int32_t m_lightCount;
    LwkLightRecord* m_pLights;
    int32_t m_fogEnable;
    int32_t m_fogMode;
    uint32_t m_fogColor;
    float m_fogStart;
    float m_fogEnd;
    float m_fogDensity;
    float m_fogFourth;
    uint32_t m_clearColor;
    uint32_t m_screenWidth;
    uint32_t m_screenHeight;
    float m_spare[16];
    LwkRemoteInput m_remote;
    int32_t m_remoteKey;
    int32_t m_remoteKeyState;
    LwkFileServer* m_pFileServer;
    LwkFontServer* m_pFontServer;
    LwkSearchServer* m_pSearchServer;
    LwkErrorHandler m_errorHandler;
    uint8_t m_toggle;
    int32_t m_cameraLock;

    void ApplyCurrentCamera(bool to_device);
};

// The current environment; null before the framework start.
LwkEnv* LwkGetEnv();
// Makes an environment current (null for none); the caller keeps ownership.
void LwkSetEnv(LwkEnv* env);

// Colour word (alpha in bits 24 to 31, then red, green, blue) of four channels in 0..1, each times
// 255 and truncated.
uint32_t LwkColorToArgb(float r, float g, float b, float a);
uint32_t LwkColorToArgb(const float* rgba);

// Fills a matrix from sixteen floats given in row order; answers out.
float* LwkMatrixSet(float* out, float m00, float m01, float m02, float m03, float m10, float m11, float m12,
                    float m13, float m20, float m21, float m22, float m23, float m30, float m31, float m32,
                    float m33);
