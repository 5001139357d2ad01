// The camera and view table: the one process-wide store of the cameras and views the render
// environments look through, 52 of each, addressed by camera id. The table owns all of them;
// everybody else looks them up. Main thread only.
#pragma once

#include <cstdint>

class ZeCamera;
class ZeScreen;
class ZeEnv;

// Camera ids (the scripts' "CAM_ID_" constants carry the same numbers).
enum CameraId : int32_t {
    CAM_ID_RenderTex0,
    CAM_ID_RenderShadow0_Sub0,
    CAM_ID_RenderShadow0_Sub1,
    CAM_ID_RenderShadow1_Sub0,
    CAM_ID_RenderShadow1_Sub1,
    CAM_ID_Blur,
    CAM_ID_UISprBG,
    CAM_ID_GamePre,
    CAM_ID_Game,
    CAM_ID_GamePost,
    CAM_ID_GameFizmo,
    CAM_ID_DOFSelect,
    CAM_ID_DOFHBloom,
    CAM_ID_DOFVBloom,
    CAM_ID_DOFCompose,
    CAM_ID_SoftParticles,
    CAM_ID_Glare1,
    CAM_ID_Glare2,
    CAM_ID_Glare3,
    CAM_ID_Glare4,
    CAM_ID_PEffect1,
    CAM_ID_PEffect2,
    CAM_ID_PEffect3,
    CAM_ID_PostEffect,
    CAM_ID_VolumeLight,
    CAM_ID_HDR,
    CAM_ID_LOG_256,
    CAM_ID_LOG_64,
    CAM_ID_LOG_16,
    CAM_ID_LOG_4,
    CAM_ID_LOG_1,
    CAM_ID_LOG_ADAPTED,
    CAM_ID_LOG_PREV,
    CAM_ID_DOWNSAMPLE,
    CAM_ID_HBLOOM,
    CAM_ID_VBLOOM,
    CAM_ID_LDR,
    CAM_ID_Border,
    CAM_ID_BorderComposer,
    CAM_ID_ColorFilter,
    CAM_ID_Depth,
    CAM_ID_Sepia,
    CAM_ID_RadialBlur,
    CAM_ID_RefractMap,
    CAM_ID_RefractCombine,
    CAM_ID_SMAA_EDGEDETECTION,
    CAM_ID_SMAA_BLENDWEIGHTCALCULATION,
    CAM_ID_SMAA_NEIGHBORHOODBLENDING,
    CAM_ID_GamePostMark,
    CAM_ID_UI,
    CAM_ID_UIEnv,
    CAM_ID_DebugCam,
    CAM_ID_COUNT
};
static_assert(CAM_ID_COUNT == 52, "the table holds 52 cameras");

struct CameraTable {
    ZeCamera* cameras[CAM_ID_COUNT]; // null where creation failed
    ZeScreen* views[CAM_ID_COUNT];
};

// Null before CameraTableCreate and after CameraTableDestroy.
extern CameraTable* g_pCameraTable;

// When no table exists, makes one with every camera and view at its defaults (the current
// display mode's screen size, the output size for the views of ids 48 to 50); else nothing. The
// rendering library's object manager must exist.
void CameraTableCreate();
// Releases every camera and view and frees the table: 1, or 0 when there was none.
int CameraTableDestroy();
// Null for an id outside 0..51 or without a table.
ZeCamera* CameraTableGetCamera(int32_t id);
ZeScreen* CameraTableGetView(int32_t id);
// Makes the camera and view of the id (what the lookups answer) the environment's: 1, or 0
// (nothing changed) for an id outside 0..51 or a null environment.
int CameraTableBindEnv(ZeEnv* env, int32_t id);
