/*
 * Runs the program's modes one at a time from a table of creators and successors. RequestMode only
 * records the wanted mode; PreUpdate carries the change out over two calls, the first killing the
 * running mode task and freeing data banks, the second finding no task and going on to StartMode,
 * which calls the creator. LateUpdate counts the mode's frames and requests the successor once a
 * row's frame limit is reached, while ModeCtrl_GoNextMode does so on demand. The controller also
 * owns the lights of the UI environments. Code elsewhere reaches it through the ModeCtrl_
 * functions and g_CModeCtrl.
 */
#include "app/mode_ctrl.h"

#include "app/cheat_mgr.h"
#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/display_shift.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_con.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/auto_play.h"
#include "runner/camera_table.h"
#include "script/check_stage_script.h"
#include "script/check_stage_script_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/demo.h"
#include "ui/screens.h"
#include "ui/staff_roll.h"
#include "ui/tutorial.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"
#include "zerith/ze_scalar.h"
#include "zerith/ze_system.h"

#include <new>

CModeCtrl* g_CModeCtrl = nullptr;

namespace {

// Fills the extra row behind the last mode, whose number RequestMode refuses.
constexpr int32_t kEndMarker = int32_t(0x80000001u);

// Rows made with this have frame limit 0, so they never time out, and the same successor for each
// game type.
#define MODE_ROW(creator, next) {creator, 0, {next, next, next, next}}

} // namespace

const ModeTableRow g_ModeTable[MODE_COUNT + 1] = {
    MODE_ROW(CJvsCon_Create, 1),
    MODE_ROW(LeftTicket_CreateMode, 2),
    MODE_ROW(Logo_CreateMode, 8),
    MODE_ROW(Title_CreateMode, 6), // the attract rotation chooses the title's successor
    MODE_ROW(Demo_CreateMode, 2),
    MODE_ROW(Tutorial_CreateMode, 2),
    MODE_ROW(BossDemo_Create, 2),
    MODE_ROW(CStaffRoll_Create, 2),
    MODE_ROW(CMovie_Create, 3),
    MODE_ROW(CGameMgr_Create, 2),
    MODE_ROW(CJvsErr_Create, -1),
    {nullptr, kEndMarker, {kEndMarker, kEndMarker, kEndMarker, kEndMarker}},
};

#undef MODE_ROW

namespace {

// The successor column of a row for the cabinet's game-type setting (0 outside 0..3).
int NextModeOf(int mode) {
    int column = BackupMgr_GetGameType();
    if (column < 0 || column > 3) {
        column = 0;
    }
    return g_ModeTable[mode].next_mode[column];
}

ZeLight* NewAmbient(float level) {
    ZeLight* light = new (std::nothrow) ZeLight();
    if (light != nullptr) {
        const ZeColor colour = {level, level, level, 1.0f};
        light->SetAmbient(&colour);
    }
    return light;
}

ZeLight* NewDirectional(ZeVector3 direction, float level) {
    ZeLight* light = new (std::nothrow) ZeLight();
    if (light != nullptr) {
        direction.Normalize();
        const ZeColor colour = {level, level, level, 1.0f};
        light->SetDirectional(&direction, &colour);
    }
    return light;
}

void ReleaseLight(ZeLight* light) {
    // The light is deleted only when Release hands a pointer back; after a null answer it must not
    // be touched here.
    if (light != nullptr && light->Release() != nullptr) {
        delete light; // no object manager to hand it to
    }
}

void AttachLights(ZeEnv* env, ZeLight* ambient, ZeLight* directional) {
    ZeLightSet* set = env->DetachLightSet();
    if (set != nullptr) {
        set->SetAmbientLight(ambient);
        set->SetLight(0, directional);
    }
}

// The framework's light 0 of the UI and game environments: a white light straight down and
// forward with a dim specular part over a dark ambient colour.
void SetUpFrameworkLight(int32_t id) {
    // This changes the current environment and leaves it changed; SetUpFrameworkLights puts the
    // earlier one back after its loop.
    if (EnvMgr_SetCurrentEnv(id) == nullptr) {
        return;
    }
    LwkEnv* lwk = EnvMgr_GetLwkEnv(id);
    if (lwk == nullptr) {
        return;
    }
    lwk->SetAmbientColor(0.2f, 0.2f, 0.2f, 0.0f);
    LwkLightRecord* light = lwk->GetLight(0);
    if (light == nullptr) {
        return;
    }
    light->inUse = 1;
    light->kind = LWK_LIGHT_DIRECTIONAL;
    light->intensity = 1.0f;
    light->direction[0] = 0.0f;
    light->direction[1] = -1.0f;
    light->direction[2] = -1.0f;
    for (int i = 0; i < 4; ++i) {
        light->diffuse[i] = 1.0f;
        light->specular[i] = 0.2f;
    }
    // Comes last, once the record is filled in; despite the function's name the record is a
    // directional light.
    LwkApplyPointLight(light);
}

void SetUpFrameworkLights() {
    const int32_t previous = EnvMgr_GetCurrentEnvId();
    for (int32_t id : {ENV_ID_UIObject, ENV_ID_UISprBG, ENV_ID_Game, ENV_ID_UINoSpr, ENV_ID_UISpr, ENV_ID_UISpr2}) {
        SetUpFrameworkLight(id);
    }
    if (previous >= 0) {
        EnvMgr_SetCurrentEnv(previous);
    }
}

// The camera of each environment id.
int32_t CameraOfEnv(int32_t env) {
    // The order of the tests matters, because 8 and 38 are exceptions to the "one less" rule.
    // Environment 9 gets camera 8 and shares it with 38, 39 gets 38, and 6, 7 and everything above
    // 49 share camera 49.
    if (env <= 5) return env;
    if (env <= 7) return 49;
    if (env == 8) return 7;
    if (env == 38) return 8;
    if (env <= 37) return env - 1;
    if (env <= 49) return env - 1;
    return 49;
}

void SetUpUiCamera(ZeCamera* camera) {
    camera->SetPosition(0.0f, 0.0f, 200.0f);
    camera->SetTarget(0.0f, 0.0f, 0.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    camera->SetFovy(8191);
    camera->RebuildKxCamera();
}

} // namespace

CModeCtrl::CModeCtrl(RvTaskSystem* system) : RvTask(system) {
    // Published before anything is created: ModeCtrl_SetModeTask does nothing while the pointer is
    // null, so the first mode's creator could not register its task.
    g_CModeCtrl = this;
    // Cleared before the creator runs at the end, since the creator may set it.
    m_pModeTask = nullptr;
    m_pending = false;
    m_attract = -1;
    m_startWord = 1;

    m_pTable = g_ModeTable;
    m_mode = MODE_JVS_CON;
    m_requested = MODE_JVS_CON;
    m_frames = 0;

    UIMgr_Create(this);
    DiffMgr_Create(this);
    CreditMgr_Create(this);
    CGameInput_Create(this);
    SofdecMgr_Create(this);
    new (std::nothrow) CCheatMgr(this);
    CPanelMgr_Create(this);
    AutoPlay_Create(this);

    SetUpEnvironments();

    const ZeColor opaque_black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&opaque_black);
    // The checking configuration starts the stage-script checker in place of the first mode.
    if (IsCheckStageScriptEnabled()) {
        CheckStageScriptMgr_Create();
    } else if (m_pTable[m_mode].create != nullptr) {
        m_pTable[m_mode].create();
    }
}

CModeCtrl::~CModeCtrl() {
    for (ZeLight*& light : m_pLights) {
        ReleaseLight(light);
        light = nullptr;
    }
    // ModeCtrl_Destroy may have cleared the pointer already, and it may name another controller by
    // now.
    if (g_CModeCtrl == this) {
        g_CModeCtrl = nullptr;
    }
}

void CModeCtrl::SetUpEnvironments() {
    for (int32_t id = 0; id <= ENV_ID_Credit; ++id) {
        if (ZeEnv* env = EnvMgr_GetEnv(id)) {
            CameraTableBindEnv(env, CameraOfEnv(id));
        }
    }

    if (ZeCamera* camera = CameraTableGetCamera(CAM_ID_GamePostMark)) {
        SetUpUiCamera(camera);
    }
    if (ZeEnv* env = EnvMgr_GetEnv(ENV_ID_GamePostMark)) {
        // Lights 0 and 1 belong to this environment alone; 2 and 3 below are shared by the four
        // environments that ReapplyLights walks.
        m_pLights[0] = NewAmbient(0.7f);
        m_pLights[1] = NewDirectional(ZeVector3{0.3f, 0.3f, 0.3f}, 0.3f);
        AttachLights(env, m_pLights[0], m_pLights[1]);
    }

    if (ZeCamera* camera = CameraTableGetCamera(CAM_ID_UI)) {
        SetUpUiCamera(camera);
        camera->SetNear(0.1f);
    }
    if (EnvMgr_GetEnv(ENV_ID_UIObject) != nullptr) {
        const ZeAngle angle = 55040;
        m_pLights[2] = NewAmbient(0.7f);
        m_pLights[3] = NewDirectional(ZeVector3{0.0f, ZeCos(angle), -ZeSin(angle)}, 1.0f);
    }
    // Attaches lights 2 and 3, so it has to follow their creation.
    ReapplyLights();

    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        ZeEnv* env = EnvMgr_GetEnv(id);
        if (env == nullptr || env->GetShaderConstCount() <= 0) {
            continue;
        }
        const int32_t count = env->GetShaderConstCount();
        ZeVector* consts = env->DetachShaderConsts();
        if (consts == nullptr) {
            continue;
        }
        consts[0] = ZeVector{1.0f, 1.0f, 1.0f, 1.0f};
        // Each write is guarded by the size of the array: an environment with 2 constants gets
        // entries 0 and 1, and entry 10 needs at least 11.
        if (count > 1) {
            consts[1] = ZeVector{1.0f, 1.0f, 1.0f, 4.0f};
        }
        if (count > 10) {
            consts[10] = ZeVector{0.56f, 0.86f, 1.0f, 1.0f};
        }
    }
}

void CModeCtrl::ReapplyLights() {
    for (int32_t id : {ENV_ID_UIObject, ENV_ID_UINoSpr, ENV_ID_UISpr, ENV_ID_UISpr2}) {
        ZeEnv* env = EnvMgr_GetEnv(id);
        if (env == nullptr) {
            // The first missing environment ends the whole step, the framework lights included.
            return;
        }
        AttachLights(env, m_pLights[2], m_pLights[3]);
    }
    SetUpFrameworkLights();
}

int CModeCtrl::GetFrameLimit(int mode) const {
    // A negative number asks for the current mode.
    if (mode < 0) {
        mode = m_mode;
    }
    if (mode > MODE_COUNT) {
        return 0;
    }
    return m_pTable[mode].frame_limit;
}

// A later request replaces an earlier one that has not been carried out yet, and nothing is torn
// down before the next PreUpdate.
void CModeCtrl::RequestMode(int mode) {
    if (mode < 0 || mode >= MODE_COUNT) {
        return; // no row: the current and pending modes stay
    }
    // A pending game start is final: a title or demo request arriving in the same frame must not
    // displace it.
    if (m_pending && m_requested == MODE_GAME) {
        return;
    }
    m_requested = mode;
    m_pending = true;
}

void CModeCtrl::PreUpdate() {
    if (m_mode != MODE_JVS_CON && (GetSwitchWord1() & 0x81) != 0) {
        QuitApplication();
    }
    // A cabinet check failed (a board state was set): the I/O board error mode, from any mode
    // but the connection mode and the error mode itself.
    if (m_mode != MODE_JVS_CON && m_mode != MODE_JVS_ERR && JvsMgr_IsBoardError() != 0) {
        // Written directly, because RequestMode would drop the error mode while a game start is
        // pending.
        m_requested = MODE_JVS_ERR;
        m_pending = true;
    }
    if (!m_pending) {
        return;
    }

    UIMgr_ReleaseModeResources();
    SofdecMgr_Stop();
    // A slowed or quickened game must not pass its speed on to the next mode.
    GameSpeed = 1.0f;

    // Changing from title to demo takes two calls: the first kills the title task and returns with
    // m_pending still set, the second finds m_pModeTask null and starts the demo. A mode without a
    // task is replaced in one call.
    if (m_pModeTask != nullptr) {
        // The children are told while the mode task still exists, so this comes before Kill.
        m_pModeTask->NotifyChildrenBeforeDelete();
        m_pModeTask->Kill();
        m_pModeTask = nullptr;
        // The error mode also loses the movie and panel managers, which other mode changes leave
        // running.
        if (m_requested == MODE_JVS_ERR) {
            SofdecMgr_Kill();
            PanelMgr_Kill();
        }
        const ZeColor clear = {0.0f, 0.0f, 0.0f, 0.0f};
        ZeSetClearColorRGBA(&clear);
        DisplayShiftStep();
        // The banks are freed only after the mode task has been killed, since it may have been
        // using them.
        DataMgr_FreeGroupAndWait(6);
        DataMgr_FreeGroupAndWait(3);
        OxPrint("modecontrol: ReqFreeAllDataBank\n");
        return;
    }

    StartMode();
}

void CModeCtrl::StartMode() {
    // The mode number, frame count and pending flag are settled before the creator runs. A creator
    // that asks for its mode sees the new one, and a request it makes itself is not wiped out.
    m_mode = m_requested;
    m_frames = 0;
    m_pending = false;
    SoundMgr_StopAll(1);
    m_startWord = 1;
    PauseMgr_SetTopLevel(0);
    FrameTimer_SetLimits(10, 20);
    ZeDebugSetCharSize(8);
    ZeDebugSetColor(0xFFFFFFFFu);
    if (m_pTable[m_mode].create != nullptr) {
        m_pTable[m_mode].create();
    }
}

void CModeCtrl::LateUpdate() {
    ++m_frames;
    const int limit = m_pTable[m_mode].frame_limit;
    // With a limit of 600 the request comes on the 600th update and is repeated each update until
    // the mode changes. A limit of 0 means the mode runs until something requests another.
    if (limit != 0 && m_frames >= limit) {
        RequestMode(NextModeOf(m_mode));
    }
}

void CModeCtrl::Draw() {
    ++m_drawCounter;
    // The text blinks: it shows for 30 draws out of every 60.
    if (m_drawCounter % 60 >= 30) {
        return;
    }
    if (AutoPlayIsEnabled()) {
        int32_t width = 0;
        int32_t height = 0;
        GetScreenSize(&width, &height);
        // The offsets centre the text roughly; a 1280 x 720 screen puts it at 600, 352.
        ZeDebugPrintf(width / 2 - 40, height / 2 - 8, "AUTO PLAY");
    }
}

CModeCtrl* ModeCtrl_Create(RvTaskSystem* system) {
    if (system == nullptr) {
        return nullptr;
    }
    if (g_CModeCtrl == nullptr) {
        // The constructor publishes the object itself, so the result is not stored here. If the
        // allocation fails, g_CModeCtrl is still null and that is what the caller gets.
        new (std::nothrow) CModeCtrl(system);
    }
    return g_CModeCtrl;
}

void ModeCtrl_Destroy() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    g_CModeCtrl->Kill();
    // Cleared at once, so the ModeCtrl_ functions stop using the controller whether or not Kill
    // has already run the destructor.
    g_CModeCtrl = nullptr;
}

int ModeCtrl_GetMode() {
    // The 0 answered without a controller is also the number of the table's first row, so callers
    // that must tell the two apart have to test g_CModeCtrl.
    return g_CModeCtrl ? g_CModeCtrl->GetMode() : 0;
}

int ModeCtrl_GetModeFrames() {
    return g_CModeCtrl ? g_CModeCtrl->GetModeFrames() : 0;
}

void ModeCtrl_RequestMode(int mode) {
    if (g_CModeCtrl) {
        g_CModeCtrl->RequestMode(mode);
    }
}

bool ModeCtrl_IsPendingRequest() {
    return g_CModeCtrl != nullptr && g_CModeCtrl->IsRequestPending();
}

void ModeCtrl_GoNextMode() {
    CModeCtrl* controller = g_CModeCtrl;
    if (controller == nullptr) {
        return;
    }
    const int mode = controller->GetMode();
    // The title's successor rotates through the attract state, which starts at -1. The first title
    // leads to the tutorial, the next to the demo, and the one after to the boss demo when both
    // backup settings allow it, else to the tutorial again. In between, the table leads each of
    // these back to the title by way of logo and movie.
    if (mode == MODE_TITLE) {
        int next;
        switch (controller->GetAttractState()) {
        case MODE_DEMO:
            next = (BackupMgr_GetGameMode() == 0 && BackupMgr_GetRedemptionOption68() != 0) ? MODE_BOSS_DEMO
                                                                                             : MODE_TUTORIAL;
            break;
        case MODE_TUTORIAL:
            next = MODE_DEMO;
            break;
        // Covers the -1 at start and the boss demo, after which the rotation begins again.
        default:
            next = MODE_TUTORIAL;
            break;
        }
        // The rotation moves on even when a pending game start makes RequestMode drop the request.
        controller->SetAttractState(next);
        controller->RequestMode(next);
        return;
    }
    if (mode < 0 || mode >= MODE_COUNT) {
        return;
    }
    if (mode == MODE_GAME) {
        AutoPlayResetLogoCount();
    }
    controller->RequestMode(NextModeOf(mode)); // mode 10's -1 is refused: the error screen stays
}

// Mode creators register their task here; it is the one PreUpdate kills at the next change. A
// creator that registers nothing leaves its mode without a task to tear down.
void ModeCtrl_SetModeTask(RvTask* task) {
    if (g_CModeCtrl) {
        g_CModeCtrl->SetModeTask(task);
    }
}

RvTask* ModeCtrl_GetModeTask() {
    return g_CModeCtrl ? g_CModeCtrl->GetModeTask() : nullptr;
}

bool ModeCtrl_IsGameOrStaffRoll() {
    const int mode = ModeCtrl_GetMode();
    return g_CModeCtrl != nullptr && (mode == MODE_GAME || mode == MODE_STAFF_ROLL);
}

// Logo, demo, tutorial, boss demo and movie always count. The title and the staff roll count only
// when the caller passes true for them; the game, the left-ticket mode and the I/O board modes do
// not count.
bool ModeCtrl_IsAttract(bool title, bool staff_roll) {
    if (g_CModeCtrl == nullptr) {
        return false;
    }
    switch (g_CModeCtrl->GetMode()) {
    case MODE_LOGO:
    case MODE_DEMO:
    case MODE_TUTORIAL:
    case MODE_BOSS_DEMO:
    case MODE_MOVIE:
        return true;
    case MODE_TITLE:
        return title;
    case MODE_STAFF_ROLL:
        return staff_roll;
    default:
        return false;
    }
}

void ModeCtrl_ReapplyLights() {
    if (g_CModeCtrl) {
        g_CModeCtrl->ReapplyLights();
    }
}

void ModeCtrl_DrawAdvertiseLoop() {
    ZeDebugSetCharSize(32);
    ZeDebugSetColor(0xFFFFFF00u);
    ZeDebugPrintf(512, 260, "ADVERTISE LOOP");
    // Puts back the size and colour that StartMode sets, so later debug text is not drawn large
    // and yellow.
    ZeDebugSetCharSize(8);
    ZeDebugSetColor(0xFFFFFFFFu);
}
