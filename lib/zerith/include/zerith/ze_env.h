// Render environments: a camera, a screen and the current render state (matrix stack, attribute
// record, light set, shader constants) plus the frame's draw list. Drawing anything means adding
// an entry to the current environment; the entry captures the current top matrix and records by
// pointer, so the records are copy-on-write: a record an entry or a stack refers to is copied
// into the entry work area (ZeWorkAlloc) before the next change. Draw hands the entries with the
// environment's framework environment and camera to the spangle sort manager and plays them in
// an opaque and a translucent pass.
//
// Contract
// - Main thread only; the current and drawing environments and the environment list are plain
//   library-wide globals.
// - Memory from the entry work area lives until the library's frame end, which resets every
//   environment (ZeEnvEndFrameAll) so that no environment keeps a pointer into it.
// - After a failed detach (work area full) changes land in the captured record, so entries already
//   queued see them; "prim buffer full." is printed.
#pragma once

#include "oxmere/ox_base.h"
#include "zerith/ze_math.h"
#include "zerith/ze_light.h"
#include "zerith/ze_matrix_stack.h"
#include "zerith/ze_renderstate.h"

#include <cstddef>
#include <cstdint>

class LwkEnv;
class ZeCamera;
class ZeFBOFrameBuffer;
class ZeLwkEnvEntry;
class ZeScreen;
struct ZeAuraParams;
struct ZeDofParams;

// Error codes of the environment.
enum : int {
    ZE_ERR_MATRIX_STACK_OVER = 82,
    ZE_ERR_MATRIX_STACK_UNDER = 83,
    ZE_ERR_ENV_CREATE = 87,
    ZE_ERR_ENV_ENTRY_FULL = 88,
};

// Entry kinds (how an entry is measured and drawn): 1-3 scene objects (depth at the bounding
// sphere's centre, near side, far side), 4 primitives and filters, 5 forester entries.
enum : int32_t {
    ZE_ENTRY_OBJECT = 1,
    ZE_ENTRY_OBJECT_NEAR = 2,
    ZE_ENTRY_OBJECT_FAR = 3,
    ZE_ENTRY_PRIMITIVE = 4,
    ZE_ENTRY_FORESTER = 5,
};

// Flags word bits of the render attribute read by the library.
enum : uint32_t {
    ZE_ATTR_DIFFUSE_REPLACE = 0x1,
    ZE_ATTR_DIFFUSE_ADD = 0x2,
    ZE_ATTR_BLEND_OVERRIDE = 0x4,
    ZE_ATTR_ALPHA_MULTIPLY = 0x8,
    ZE_ATTR_MATERIAL_80 = 0x10,
    ZE_ATTR_AMBIENT_FIXED = 0x20,
    ZE_ATTR_FOG = 0x40,
    ZE_ATTR_SCREEN_SPACE = 0x800, // entries keep their world matrix as model-view
    ZE_ATTR_MATERIAL_400 = 0x8000,
    ZE_ATTR_NO_CULL = 0x10000,
    ZE_ATTR_PROJ_TEXTURE0 = 0x20000, // << k for record k (0-3)
    ZE_ATTR_EXTRA_DRAW_BITS = 0x200000,
    ZE_ATTR_MATERIAL_HIGH_BIT = 0x400000,
    ZE_ATTR_NO_DEFAULT_MATERIAL = 0x800000,
    ZE_ATTR_MATERIAL_20 = 0x1000000,
    ZE_ATTR_AMBIENT_REPLACE = 0x10000000,
    ZE_ATTR_AMBIENT_ADD = 0x20000000,
    ZE_ATTR_MATERIAL_40 = 0x80000000u,
};

// Pass bits of the global draw flags during the two passes.
constexpr uint32_t ZE_PASS_BITS_OPAQUE = 0x305;
constexpr uint32_t ZE_PASS_BITS_TRANSLUCENT = 0x302;
constexpr uint32_t ZE_PASS_BITS_MASK = 0x307;

// The render attribute: plain data, copied whole. Defaults in the comments.
struct ZeRenderAttr {
    float colour_r, colour_g, colour_b; // 0: diffuse or ambient override colour
    float alpha;                        // 0: alpha override value
    uint32_t extra_low, extra_high;     // 0, 0: extra draw-flag bits
    uint32_t flags;                     // 0 (ZE_ATTR_*)
    int32_t stored_a, stored_b;         // 0, 0: stored, not applied
    float stored_value;                 // 0.5
    uint32_t wire_colour;               // 0xFFFFFFFF (0xAARRGGBB) of wire shapes and gizmos
    float fog_b, fog_a;                 // -65536.0, -1.0: fog distances
    float fog_value_a, fog_value_b;     // 0, 0
    uint8_t fog_blue, fog_green, fog_red, fog_fourth; // 0xFF each
    float stored_c, stored_d;           // 0.5, 1.0
    ZeMeshCallback material_callback;   // null
    ZeMeshCallback rejected_mesh_callback; // null
    float mipmap_bias;                  // 0
    uint8_t draw_flag_byte;             // 0
    int16_t priority;                   // 127: sort priority copied into entries
    uint8_t switches[6];                // 0, 0, 1, 1, 1, 1 (bytes 1-6)
    int32_t stored_e, stored_f;         // 0, 0
    uint8_t shading_mode;               // 3 (3 alpha blending, 4 additive)
    uint8_t texture_mode;               // 0x07: bits 0-2 filter, bit 3 V clamp, bit 4 U clamp
    uint8_t stage_count;                // 0
    int32_t stored_g;                   // 0
    int32_t stencil_func;               // 7
    int32_t stencil_op;                 // 0
    uint32_t stencil_ref;               // 0
    uint32_t stencil_mask;              // 0xFFFFFFFF
    int32_t scissor_test;               // 0

    void SetDefaults();
    // flags = (flags AND keep) OR set.
    void ModifyFlags(uint32_t keep, uint32_t set) { flags = (flags & keep) | set; }
};

// A chunk of a record stack: 30 record pointers.
struct ZeRecordChunk {
    ZeRecordChunk* next;
    int32_t count;
    void* records[30];
};

class ZeEnv : public OxBase {
public:
    // `capacity` draw entries per frame. Any failure reports error 87 and marks the environment
    // failed (OxBase flag 0x40000000); a failed environment draws nothing and adds no entries.
    explicit ZeEnv(int32_t capacity);
    ~ZeEnv() override;
    ZeEnv(const ZeEnv&) = delete;
    ZeEnv& operator=(const ZeEnv&) = delete;

    // ---- camera, screen, projection ----
    void SetCamera(ZeCamera* camera) { m_pCamera = camera; }
    ZeCamera* GetCamera() const { return m_pCamera; }
    void SetScreen(ZeScreen* screen) { m_pScreen = screen; }
    ZeScreen* GetScreen() const { return m_pScreen; }
    // A projection matrix of the caller's (null: from the camera); the pointer is kept.
    void SetProjectionMatrix(const ZeMatrix* matrix) { m_pProjection = matrix; }
    const ZeMatrix* GetProjectionMatrix() const { return m_pProjection; }
    const ZeMatrix* GetViewMatrix() const { return &m_View; }
    ZeVector* GetVectorBlock() { return m_Vectors; }
    int32_t GetVectorMode() const { return m_iVectorMode; }
    void SetVectorMode(int32_t mode) { m_iVectorMode = mode; }

    // ---- matrix stack (64 matrices including the bottom one) ----
    ZeMatrix* GetMatrix() { return m_pMatrixStack != nullptr ? m_pMatrixStack->m_pTop : nullptr; }
    // Duplicates the top; null with error 82 when all 64 are in use.
    ZeMatrix* PushMatrix();
    // Drops the top; null with error 83 when only the bottom remains.
    ZeMatrix* PopMatrix();
    // Copies `matrix` into the top and answers the top.
    ZeMatrix* LoadMatrix(const ZeMatrix* matrix);
    int32_t GetMatrixDepth() const { return m_pMatrixStack != nullptr ? m_pMatrixStack->m_iDepth : 0; }

    // ---- records ----
    // Copy-on-write before changing the current record; each answers the record to write.
    ZeRenderAttr* DetachAttr();
    ZeLightSet* DetachLightSet();
    ZeVector* DetachShaderConsts();
    ZeRenderAttr* GetAttr() const { return m_pAttr; }
    ZeLightSet* GetLightSet() const { return m_pLightSet; }
    ZeVector* GetShaderConsts() const { return m_pConsts; }
    int32_t GetShaderConstCount() const { return m_iConstCount; }
    // 1, or 0 ("attr stack over." / "light stack over." when no chunk can be had).
    int PushAttr();
    int PushLightSet();
    // 1, or 0 ("attr stack under." / "light stack under." on an empty stack).
    int PopAttr();
    int PopLightSet();
    int32_t GetAttrStackDepth() const;
    int32_t GetLightStackDepth() const;

    // Applies a whole attribute record unless it is the last applied one.
    void ApplyAttr(const ZeRenderAttr* attr);
    // A new set is uploaded with the camera's view matrix (identity without one) and the mask; the
    // same set with another mask changes only the mask.
    void ApplyLightSet(ZeLightSet* set, uint32_t mask);
    // A new array loads every vector into the user shader constants from index 0.
    void ApplyShaderConsts(const ZeVector* consts);
    // Forgets the last applied records (the next apply of each runs in full).
    void ForgetApplied();
    void InvalidateAttr() { m_pLastAttr = nullptr; }

    // ---- entries ----
    // Null with error 88 when the capacity is reached.
    ZeLwkEnvEntry* AddEntry(int32_t selector_a, int32_t selector_b, int32_t kind);
    ZeLwkEnvEntry* AddObjectEntry() { return AddEntry(7, 2, m_iObjectKind); }
    ZeLwkEnvEntry* AddPrimitiveEntry() { return AddEntry(7, 2, ZE_ENTRY_PRIMITIVE); }
    ZeLwkEnvEntry* AddForesterEntry() { return AddEntry(7, 2, ZE_ENTRY_FORESTER); }
    int32_t GetEntryCount() const { return m_iEntryCount; }
    int32_t GetEntryCapacity() const { return m_iCapacity; }
    ZeLwkEnvEntry* GetEntry(int32_t index) const;
    void SetObjectKind(int32_t kind) { m_iObjectKind = kind; }
    int32_t GetObjectKind() const { return m_iObjectKind; }

    // ---- drawing ----
    // Draws to the current target; clears stencil and (with clear_depth) depth, never colour.
    // 1, or 1 at once for an environment already drawn empty.
    int Draw(int clear_depth);
    // Draws into `frame_buffer` (bound for the draw, the previous one rebound after); clears the
    // colour target too with clear_target; force draws an empty environment again. 0 with error
    // 94 when the frame buffer cannot be bound.
    int DrawToFrameBuffer(ZeFBOFrameBuffer* frame_buffer, int clear_depth, int clear_target, int force);
    // Builds a framework camera from this camera and hands it to the framework environment; 0
    // without either.
    int UpdateLwkCamera();
    // Copies the framework camera back when its changed flag is set (clearing it); 0 when there is
    // nothing to copy.
    int CameraFromLwk();
    // Queue the aura / depth-of-field filter with a copy of `params` (ze_dof.h): 1, or 0.
    int QueueAura(const ZeAuraParams* params);
    int QueueDepthOfField(const ZeDofParams* params);

    LwkEnv* GetLwkEnv() const { return m_pLwkEnv; }
    ZeProjTexture* GetProjTexture(int index) { return index >= 0 && index < 4 ? &m_ProjTextures[index] : nullptr; }

    // The environment's own clear colour, used when the switch is on.
    void SetOwnClearColor(int on) { m_iOwnClear = on; }
    void SetClearColor(float r, float g, float b, float a);
    void SetSwitchA(int32_t value) { m_iSwitchA = value; }

    // End of frame: the current records move back into the environment's own storage, the
    // captured flags clear, a non-empty stack prints its warning, the entry count becomes 0.
    void EndFrame();
    // Back to defaults: own records, light mask 1023, zero constants, identity view, vector mode 1.
    void ResetRecords();

    ZeEnv* m_pPrev;
    ZeEnv* m_pNext;
    int32_t m_iWordA, m_iWordB;
    ZeCamera* m_pCamera;
    ZeScreen* m_pScreen;
    const ZeMatrix* m_pProjection;
    ZeVector m_Vectors[4];
    int32_t m_iVectorMode;
    ZeMatrix m_View;
    ZeRenderAttr m_OwnAttr;
    ZeRenderAttr* m_pAttr;
    int32_t m_iAttrCaptured;
    const ZeRenderAttr* m_pLastAttr;
    ZeLightSet m_OwnLightSet;
    ZeLightSet* m_pLightSet;
    int32_t m_iLightCaptured;
    const ZeLightSet* m_pLastLightSet;
    uint32_t m_uLastLightMask;
    ZeVector* m_pOwnConsts;
    ZeVector* m_pConsts;
    int32_t m_iConstsCaptured;
    int32_t m_iConstCount;
    const ZeVector* m_pLastConsts;
    ZeMatrixStack* m_pMatrixStack;
    ZeRecordChunk* m_pAttrStack;
    ZeRecordChunk* m_pLightStack;
    ZeLwkEnvEntry* m_pEntries;
    void* m_pMatrixBlock;
    int32_t m_iCapacity;
    uint8_t* m_pMatrixStart;
    int32_t m_iEntryCount;
    LwkEnv* m_pLwkEnv;
    ZeProjTexture m_ProjTextures[4];
    int32_t m_iObjectKind;
    int32_t m_iDrawnEmpty;
    int32_t m_iOwnClear;
    float m_fClearR, m_fClearG, m_fClearB, m_fClearA;
    int32_t m_iSwitchA, m_iSwitchB;
    int32_t m_iLwkCameraGiven; // the framework camera was given this camera at least once

private:
    int DrawRoutine(int clear_depth, int clear_target);
    void Release();
};

// The current environment (where draws are queued); null: none. Cleared when it is destroyed.
ZeEnv* ZeGetCurrentEnv();
void ZeSetCurrentEnv(ZeEnv* env);
// The environment being drawn (its projected-texture records are used while entries play).
ZeEnv* ZeGetDrawingEnv();
// Set by Draw and DrawToFrameBuffer.
void ZeEnvSetDrawing(ZeEnv* env);
// The primitive depth test the last applied attribute chose for the current pass (1 on, 0 off).
int ZeEnvPrimDepthTest();
// The first environment of the library's list.
ZeEnv* ZeGetEnvList();

// Library start and shutdown: clears the current environment and the list; 1.
int ZeEnvReset();
// Runs every environment's end of frame in list order.
void ZeEnvEndFrameAll();
// The current environment's screen (null: none).
ZeScreen* ZeEnvCurrentScreen();
