// The render environment table: the 56 environments of the 3D library that everything the game
// draws goes into, indexed by environment id, with an optional render target per id (colour
// surface, depth surface, frame buffer). The id order is the drawing order of the picture: a
// flush draws every ready environment (one with both a camera and a screen) in ascending id
// order, into its target when it has one, else on the device's current target, and routes the
// picture between ids (GamePre into Game's target, the interface objects into the anti-aliasing
// input, the compositor's output onto the current target).
//
// Contract
// - One table, reached through these functions; callers run after EnvMgr_Create. Without a
//   table the accessors answer null, -1 or false and the frame steps do nothing.
// - Ids 0..55; only EnvMgr_GetEnv and EnvMgr_GetLwkEnv read a negative id as the current
//   environment. Every other per-id operation answers null or 0 and changes nothing for an id
//   outside 0..55.
// - The table needs the effect framework's heaps (each environment owns a framework
//   environment), so it is created after the framework and destroyed before it.
// - Main thread only; the table, the current environment and the current framework environment
//   are plain globals.
#pragma once

#include <cstdint>

class LwkEnv;
class ZeEnv;
class ZeFBOFrameBuffer;
class ZeTextureSurface;

// Environment ids; the script constants of the same names carry the same numbers.
enum : int32_t {
    ENV_ID_RenderTex0 = 0,
    ENV_ID_RenderShadow0_Sub0 = 1,
    ENV_ID_RenderShadow0_Sub1 = 2,
    ENV_ID_RenderShadow1_Sub0 = 3,
    ENV_ID_RenderShadow1_Sub1 = 4,
    ENV_ID_Blur = 5,
    ENV_ID_UIObject = 6,
    ENV_ID_UISprBG = 7,
    ENV_ID_GamePre = 8,
    ENV_ID_Game = 9,
    ENV_ID_GamePost = 10,
    ENV_ID_GameFizmo = 11,
    ENV_ID_DOFSelect = 12,
    ENV_ID_DOFHBloom = 13,
    ENV_ID_DOFVBloom = 14,
    ENV_ID_DOFCompose = 15,
    ENV_ID_SoftParticles = 16,
    ENV_ID_Glare1 = 17,
    ENV_ID_Glare2 = 18,
    ENV_ID_Glare3 = 19,
    ENV_ID_Glare4 = 20,
    ENV_ID_PEffect1 = 21,
    ENV_ID_PEffect2 = 22,
    ENV_ID_PEffect3 = 23,
    ENV_ID_PostEffect = 24,
    ENV_ID_VolumeLight = 25,
    ENV_ID_HDR = 26,
    ENV_ID_LOG_256 = 27,
    ENV_ID_LOG_64 = 28,
    ENV_ID_LOG_16 = 29,
    ENV_ID_LOG_4 = 30,
    ENV_ID_LOG_1 = 31,
    ENV_ID_LOG_ADAPTED = 32,
    ENV_ID_LOG_PREV = 33,
    ENV_ID_DOWNSAMPLE = 34,
    ENV_ID_HBLOOM = 35,
    ENV_ID_VBLOOM = 36,
    ENV_ID_LDR = 37,
    ENV_ID_Border = 38,
    ENV_ID_BorderComposer = 39,
    ENV_ID_ColorFilter = 40,
    ENV_ID_Depth = 41,
    ENV_ID_Sepia = 42,
    ENV_ID_RadialBlur = 43,
    ENV_ID_RefractMap = 44,
    ENV_ID_RefractCombine = 45,
    ENV_ID_SMAA_EDGEDETECTION = 46,
    ENV_ID_SMAA_BLENDWEIGHTCALCULATION = 47,
    ENV_ID_SMAA_NEIGHBORHOODBLENDING = 48,
    ENV_ID_GamePostMark = 49,
    ENV_ID_UINoSpr = 50,
    ENV_ID_UISpr = 51,
    ENV_ID_UISpr2 = 52,
    ENV_ID_Credit = 53,
    ENV_ID_UIEnv = 54,
    ENV_ID_DebugEnv = 55,
};
constexpr int32_t ENV_ID_COUNT = 56;

// The entry capacity an id's environment is built with (its draw entries per frame); 0 for an
// id outside 0..55.
int32_t EnvMgr_GetEnvCapacity(int32_t id);

// Creates the table when none exists: 56 environments with their capacities, current id 9 made
// current (and its framework environment). Called once in the system bring-up.
void EnvMgr_Create();
// Destroys the table and clears the global: 1, or 0 when there is none. The 3D library's current
// environment is cleared; a framework environment current from the table goes back to the
// framework's own.
int EnvMgr_Destroy();
// True while the table exists.
bool EnvMgr_Exists();

// Negative id: the current environment; id above 55 or no table: null; else the id's
// environment.
ZeEnv* EnvMgr_GetEnv(int32_t id);
// The near and far planes of ENV_ID_Game's camera; 1 and 10000 without that environment or its
// camera.
void EnvMgr_GetGameClipPlanes(double* n, double* f);
// Id above 55, negative, no table or an empty slot: null and nothing changes. Else makes the
// environment current in the 3D library, its framework environment current in the framework
// (when it has one), stores the id as the current id and answers the environment.
ZeEnv* EnvMgr_SetCurrentEnv(int32_t id);
// The stored current id (9 after creation); -1 without a table.
int32_t EnvMgr_GetCurrentEnvId();
// The id whose slot holds env; -1 for null or an environment not in the table.
int32_t EnvMgr_FindEnvId(const ZeEnv* env);
// Negative: the current environment's; above 55 or no environment: null.
LwkEnv* EnvMgr_GetLwkEnv(int32_t id);
// The id's environment exists and has both a camera and a screen bound.
bool EnvMgr_IsEnvReady(int32_t id);

// For every id: hands the environment's camera to its framework environment (nothing for an
// environment without a camera). Before the update passes of the frame.
void EnvMgr_SyncEffectCameras();
// Flushes ids 0, 1, ..., 55 in this order (EnvMgr_Flush). After the passes of mask 7.
void EnvMgr_FlushAll();
// Flushes one id: a ready environment draws into its frame buffer (clearing as its two switches
// say; ids 1-4, 11 and 38 may draw again in the same frame), or on the current target when it has
// no surface or is ENV_ID_Game with the game direct flag. After id 8, its picture is copied into
// ENV_ID_Game's target; with a compositor, the interface objects are merged and the output id is
// copied onto the current target. Nothing for an id outside 0..55.
void EnvMgr_Flush(int32_t id);

// Sets environment 54's scissor rectangle to its viewport moved by (dx, dy): 1, or 0 without the
// table, the environment or its screen.
int EnvMgr_OffsetUIScissor(float dx, float dy);
// Called by the mode controller once the cameras are bound; nothing to do.
void EnvMgr_SetupDone();

// Ensures the id has a render target of width x height: a colour render texture (A8R8G8B8), a
// depth texture (shadow depth for ids 1-4, readable depth for the others) and a frame buffer
// over both. Another size releases the old target first; the same size keeps it. Answers 1 when
// the target exists afterwards, 0 when a surface or the frame buffer could not be made (the
// objects that were made stay stored and the size is recorded) and for an invalid id or a
// missing table.
int EnvMgr_CreateRenderTarget(int32_t id, int32_t width, int32_t height);
// A release request: every id keeps its target for the life of the table, so this changes
// nothing. 1, or 0 for an invalid id or a missing table.
int EnvMgr_ReleaseRenderTarget(int32_t id);
// The id's colour surface, depth surface and frame buffer; null before its target exists, for an
// invalid id and without a table.
ZeTextureSurface* EnvMgr_GetEnvView(int32_t id);
ZeTextureSurface* EnvMgr_GetEnvDepth(int32_t id);
ZeFBOFrameBuffer* EnvMgr_GetEnvFrameBuffer(int32_t id);
// The stored target size (-1 x -1 when none); false for an invalid id or without a table.
bool EnvMgr_GetRenderTargetSize(int32_t id, int32_t* width, int32_t* height);
