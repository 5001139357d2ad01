/*
 * Three developer screens that run as tasks under the test root: an effect viewer, a gamepad
 * display and a gun test scene. Each is made through Spawn, which also registers it as the root's
 * current screen. The viewer requests its banks on construction, polls for them in PreUpdate, and
 * afterwards forwards the task passes to the selected effect player with the game environment
 * current. The pad screen polls the pads and prints their state as text. The gun test sets up its
 * managers and a script in its constructor, then waits for a script signal before it places the
 * camera.
 */
#include "ui/test_screens.h"

#include "app/data_mgr.h"
#include "app/delegate.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "app/test_root.h"
#include "cabinet/dev_input.h"
#include "render/compositor.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/dynamics_world.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/credit_mgr.h"

#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_pad.h"
#include "platform/input.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"

#include <new>

// The viewer's camera position lives outside the task, so it outlasts a viewer and the next one
// opens at the same spot.
float g_FizmoticCameraX = 0.0f;
float g_FizmoticCameraY = 2.0f;
float g_FizmoticCameraZ = 10.0f;

namespace {

// Bank 60 entries of players A, B, C and D.
constexpr int kEffectEntries[CFizmoticTest::kPlayerCount] = {6, 5, 1, 2};
constexpr float kLightFrames = 60.0f;
constexpr int32_t kLightKinds = 5;

// Runs `step` with environment 9 current, then makes the previous environment current again.
template <typename Step> void InGameEnv(Step step) {
    // Without environment 9 the step still runs, in whichever environment was current. The
    // previous one is set again in either case.
    ZeEnv* previous = ZeGetCurrentEnv();
    if (ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Game)) {
        ZeSetCurrentEnv(env);
    }
    step();
    ZeSetCurrentEnv(previous);
}

// KeyPress holds for as long as the key is down, which suits camera movement. KeyTrigger is for
// actions that should happen once per press. Both report false without a keyboard.
bool KeyPress(uint8_t key) { return g_pDevKeyboard != nullptr && g_pDevKeyboard->IsPress(key) != 0; }
bool KeyTrigger(uint8_t key) { return g_pDevKeyboard != nullptr && g_pDevKeyboard->IsTrigger(key) != 0; }

// The screen's constructor runs before it becomes the current one. Null comes back without a test
// root or when allocation fails, and the current screen is then left as it was.
template <typename Screen> Screen* Spawn() {
    TestRoot* root = TestRoot_Get();
    if (root == nullptr) {
        return nullptr;
    }
    Screen* screen = new (std::nothrow) Screen(root);
    if (screen != nullptr) {
        TestRoot_SetCurrent(screen);
    }
    return screen;
}

// Adding and removing the listener both build their delegate here, so the removal names the same
// object and method as the registration.
K::UTILITY::Delegate1<int, void> GunListener(CKrGunTest* test) {
    return K::UTILITY::Delegate1<int, void>(test, &CKrGunTest::OnScriptSignal);
}

} // namespace

// ---- the effect viewer ----------------------------------------------------------------------

CFizmoticTest::CFizmoticTest(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
    // These calls only ask for the banks. PreUpdate checks on each pass whether both have arrived
    // and builds nothing until then.
    DataMgr_RequestLoad(kShaderBank, DataMgr_GetBankLoadFlag(kShaderBank));
    DataMgr_RequestLoad(kEffectBank, DataMgr_GetBankLoadFlag(kEffectBank));
}

// Each player is unloaded before it is deleted. m_pCurrent is just another pointer to one of them,
// so it is cleared and never deleted itself.
CFizmoticTest::~CFizmoticTest() {
    for (FizmoticForester*& player : m_pPlayers) {
        if (player != nullptr) {
            player->Unload(-1);
            delete player;
            player = nullptr;
        }
    }
    m_pCurrent = nullptr;
}

// Runs once at set-up and again on every Update, which is how changes to the camera globals reach
// the environment. The centre uses integer halves, so a height of 721 gives 360, and a zero height
// falls back to an aspect of 1 instead of dividing by it.
void CFizmoticTest::SetUpCamera() {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Game);
    if (env == nullptr) {
        return;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetScreenSize(&w, &h);
    if (ZeScreen* screen = env->GetScreen()) {
        screen->SetRect(0.0f, 0.0f, float(w), float(h));
        screen->SetCenter(float(w / 2), float(h / 2));
    }
    if (ZeCamera* camera = env->GetCamera()) {
        camera->SetPosition(g_FizmoticCameraX, g_FizmoticCameraY, g_FizmoticCameraZ);
        camera->SetTarget(0.0f, 0.0f, 0.0f);
        camera->SetUpVector(0.0f, 1.0f, 0.0f);
        camera->SetFovy(ZeAngle(8191));
        camera->SetAspect(h > 0 ? float(w) / float(h) : 1.0f);
        camera->SetNear(1.0f);
        camera->SetFar(10000.0f);
    }
}

// Has two phases: until both banks are loaded it only waits, then it builds the scene once, and
// from the next call on it forwards to the selected player. A pause at level 3 or above holds up
// both.
void CFizmoticTest::PreUpdate() {
    if (!PauseMgr_IsLevelBelow(3)) {
        return;
    }
    if (m_bStarted) {
        if (m_pCurrent != nullptr) {
            InGameEnv([this] { m_pCurrent->PreUpdate(); });
        }
        return;
    }
    if (!DataMgr_IsBankLoaded(kShaderBank) || !DataMgr_IsBankLoaded(kEffectBank)) {
        return;
    }
    // Set before the building starts, so the set-up is not repeated on later passes.
    m_bStarted = true;
    // The rebuild has to wait for the shader bank, hence its place after the load check.
    ZeStdShaderRebuild();
    SetUpCamera();
    if (CLightMgr* lights = CLightMgr::Create(this)) {
        const float white[3] = {1.0f, 1.0f, 1.0f};
        const float directions[2][3] = {{1.0f, 1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        // Each of the five light kinds gets the same white ambient light and two white directional
        // lights, which differ only in the sign of z.
        for (int32_t kind = 0; kind < kLightKinds; ++kind) {
            lights->SetAmbient(kind, white, kLightFrames);
            for (int32_t slot = 0; slot < 2; ++slot) {
                lights->SetDirectional(kind, slot, white, directions[slot], kLightFrames);
            }
        }
    }
    for (int i = 0; i < kPlayerCount; ++i) {
        m_pPlayers[i] = new FizmoticForester(-1);
        if (m_pPlayers[i] == nullptr) {
            continue;
        }
        size_t size = 0;
        const void* data = FizmoEffect_GetBankEffect(kEffectBank, kEffectEntries[i], &size);
        // A player whose entry has no data keeps the id -1, but it exists and can still be
        // selected.
        m_playIds[i] = data != nullptr ? m_pPlayers[i]->Load(data, size, 1) : -1;
    }
}

void CFizmoticTest::Update() {
    const struct {
        uint8_t key;
        float* axis;
        float step;
    } moves[] = {
        {plat::kDikLeft, &g_FizmoticCameraX, -kCameraStep}, {plat::kDikRight, &g_FizmoticCameraX, kCameraStep},
        {plat::kDikUp, &g_FizmoticCameraY, kCameraStep},    {plat::kDikDown, &g_FizmoticCameraY, -kCameraStep},
        {plat::kDikSpace, &g_FizmoticCameraZ, -kCameraStep}, {plat::kDikComma, &g_FizmoticCameraZ, kCameraStep},
    };
    // Several keys can act in one update, so opposite directions cancel out and two axes can move
    // together.
    for (const auto& m : moves) {
        if (KeyPress(m.key)) {
            *m.axis += m.step;
        }
    }
    // x and y return to their starting values, while z goes to 3500 and not to the initial 10.
    if (KeyPress(plat::kDikZ)) {
        g_FizmoticCameraX = 0.0f;
        g_FizmoticCameraY = 2.0f;
        g_FizmoticCameraZ = 3500.0f;
    }
    // The number-row key codes are consecutive, so the codes for 3 and 4 are reached by adding 1
    // and 2 to that of 2.
    const uint8_t selectKeys[kPlayerCount] = {plat::kDik1, plat::kDik2, uint8_t(plat::kDik2 + 1), uint8_t(plat::kDik2 + 2)};
    for (int i = 0; i < kPlayerCount; ++i) {
        // The players do not exist until PreUpdate has built them, so earlier key presses are
        // ignored. If several keys trigger together, the highest number ends up as the current
        // player.
        if (!KeyTrigger(selectKeys[i]) || m_pPlayers[i] == nullptr) {
            continue;
        }
        if (i == 0) {
            m_pPlayers[i]->Replay(m_playIds[i]);
        } else {
            m_pPlayers[i]->RunFrames(0);
        }
        // The player selected before is not stopped. It merely gets no further updates or draws
        // until it is chosen again.
        m_pCurrent = m_pPlayers[i];
        m_currentId = m_playIds[i];
    }
    SetUpCamera();
    ZeDebugPrintf(100, 104, "Camera");
    ZeDebugPrintf(100, 120, "Pos x = %5.1f", double(g_FizmoticCameraX));
    ZeDebugPrintf(100, 136, "Pos y = %5.1f", double(g_FizmoticCameraY));
    ZeDebugPrintf(100, 152, "Pos z = %5.1f", double(g_FizmoticCameraZ));
    if (KeyTrigger(plat::kDikR) && m_pCurrent != nullptr) {
        m_pCurrent->Replay(-1);
    }
    if (m_pCurrent != nullptr) {
        // The pause test matches the one in PreUpdate, so the player is told to pause in the same
        // passes in which its PreUpdate is withheld.
        m_pCurrent->SetPaused(PauseMgr_IsLevelBelow(3) ? 0 : 1);
        InGameEnv([this] {
            ZeMatrix unit;
            // The unit matrix leaves the effect at the origin, the point the camera looks at.
            ZeMatrixUnit(&unit);
            m_pCurrent->SetMatrix(unit.m);
            m_pCurrent->SetTimeStep(GetFrameDeltaGS());
            m_pCurrent->UpdateMatrix(nullptr);
        });
    }
}

void CFizmoticTest::Draw() {
    if (m_pCurrent != nullptr) {
        InGameEnv([this] { m_pCurrent->Draw(); });
    }
}

// Like Draw, this has no pause test, so a paused effect stays on screen.
void CFizmoticTest::LateUpdate() {
    if (m_pCurrent != nullptr) {
        InGameEnv([this] { m_pCurrent->PostUpdate(); });
    }
}

// ---- the pad test ---------------------------------------------------------------------------

CDevPadTest::CDevPadTest(RvTask* parent) : RvTask(parent) {
    m_pPads[0] = DevInput_GetPad(0);
    m_pPads[1] = DevInput_GetPad(1);
}

CDevPadTest::~CDevPadTest() = default;

void CDevPadTest::Update() {
    // The operator input makes its pads anew a few frames after its set-up: take them each time.
    m_pPads[0] = DevInput_GetPad(0);
    m_pPads[1] = DevInput_GetPad(1);
    // Stops at 1, so it marks that at least one update has run.
    if (m_started < 1) {
        ++m_started;
    }
    // The page number wraps to 0 after the last page.
    if (DevInput_IsMouseTrigger(0)) {
        m_page = (m_page + 1) % kPages;
    }
    ++m_frames;
}

void CDevPadTest::Draw() {
    // Fetched again so that the text is never printed through pointers left from an earlier pass.
    m_pPads[0] = DevInput_GetPad(0);
    m_pPads[1] = DevInput_GetPad(1);
    ZeDebugPrintf(208, 32, "Developing Gamepad TEST(%d/%d)", m_page + 1, kPages);
    // The pages after the first show only the title line.
    if (m_page != 0) {
        return;
    }
    struct Button {
        int32_t y;
        const char* text;
        bool second; // the second button word
        uint32_t bit;
    };
    // Each row gives its screen height, its label, the word to test and the bit within that word.
    static const Button kButtons[] = {
        {64, "OX_PAD_UP    :%s", false, 0x1u},          {72, "OX_PAD_DOWN  :%s", false, 0x2u},
        {80, "OX_PAD_LEFT  :%s", false, 0x4u},          {88, "OX_PAD_RIGHT :%s", false, 0x8u},
        {104, "OX_PAD_VUP   :%s", false, 0x10000000u},  {112, "OX_PAD_VDOWN :%s", false, 0x20000000u},
        {120, "OX_PAD_VLEFT :%s", false, 0x40000000u},  {128, "OX_PAD_VRIGHT:%s", false, 0x80000000u},
        {144, "OX_PAD_START :%s", false, 0x1000u},      {152, "OX_PAD_SELECT:%s", false, 0x2000u},
        {168, "OX_PAD_A     :%s", false, 0x10u},        {176, "OX_PAD_B     :%s", false, 0x20u},
        {184, "OX_PAD_C     :%s", false, 0x40u},        {192, "OX_PAD_X     :%s", false, 0x80u},
        {200, "OX_PAD_Y     :%s", false, 0x100u},       {208, "OX_PAD_Z     :%s", false, 0x200u},
        {224, "OX_PAD_R     :%s", false, 0x800u},       {232, "OX_PAD_L     :%s", false, 0x400u},
        {240, "OX_PAD_R2    :%s", true, 0x200u},        {248, "OX_PAD_L2    :%s", true, 0x100u},
    };
    // The position in this table is the axis number passed to GetRawAxis, so the labels must stay
    // in axis order.
    static const char* const kAnalog[12] = {
        "OX_PAD_AKEY_Y1   :%4d", "OX_PAD_AKEY_X1   :%4d", "OX_PAD_AKEY_Y2   :%4d", "OX_PAD_AKEY_X2   :%4d",
        "OX_PAD_AKEY_L1   :%4d", "OX_PAD_AKEY_R1   :%4d", "OX_PAD_AKEY_L2   :%4d", "OX_PAD_AKEY_R2   :%4d",
        "OX_PAD_AKEY_UP   :%4d", "OX_PAD_AKEY_DOWN :%4d", "OX_PAD_AKEY_LEFT :%4d", "OX_PAD_AKEY_RIGHT:%4d",
    };
    // One column per port: the first starts at x = 48 and the second at 288, each with its heading
    // 16 to the left. A port without a pad prints its buttons as off and its axes as 0.
    for (int k = 0; k < 2; ++k) {
        const int32_t x = 48 + 240 * k;
        ZeDebugPrintf(x - 16, 48, "PORT_%c", 'A' + k);
        OxPad* pad = m_pPads[k];
        const uint64_t word = pad != nullptr ? pad->m_uCurrent : 0;
        // The 64-bit state is split into two button words. R2, bit 0x200 of the second word, is
        // therefore bit 41 of the whole.
        const uint32_t buttons = uint32_t(word);
        const uint32_t second = uint32_t(word >> 32);
        for (const Button& b : kButtons) {
            ZeDebugPrintf(x, b.y, b.text, OnOff(((b.second ? second : buttons) & b.bit) != 0));
        }
        for (int a = 0; a < 12; ++a) {
            ZeDebugPrintf(x, 264 + 8 * a, kAnalog[a], pad != nullptr ? int(pad->GetRawAxis(a)) : 0);
        }
    }
}

// ---- the gun test ---------------------------------------------------------------------------

CKrGunTest::CKrGunTest(RvTask* parent) : RvTask(parent) {
    // Attract mode stays off while this screen exists, and the destructor turns it on again.
    CreditMgr_SetAttractMode(0);
    m_soundHandle = SoundMgr_AllocSEHandle();
    DynamicsWorldProxy::Create(this);
    SceneMgr::Create(this);
    CLightMgr::Create(this);
    CCamCtrlMgr::Create(this);
    OxFileServerAssign("a+", OXFS_DEVICE_HOST, "../fs/bank", OXFS_MODE_ADX);
    SoundMgr_StopAll(1);
    // The listener is registered before the script is loaded, so the signal that the scene has
    // started cannot be missed.
    ScriptMgr_AddSignalListener(GunListener(this));
    SceneLoaqscript("test1");
    if (CompositorManager* compositor = GetCompositorManager()) {
        // An id the compositor does not know is skipped, and the others are still enabled.
        for (int32_t id : {7, 4, 1}) {
            if (CompositionTechnique* technique = compositor->FindTechnique(id)) {
                technique->SetEnabled(true);
            }
        }
    }
}

CKrGunTest::~CKrGunTest() {
    // The scene is reset first, while the managers created under this task can still be there, and
    // only if a scene manager exists.
    if (SceneMgr_Get() != nullptr) {
        SceneReset();
    }
    // Removed before the script manager is reset, so no signal raised from here on can call into a
    // screen that is being destroyed.
    ScriptMgr_RemoveSignalListener(GunListener(this));
    ScriptMgr_Reset();
    CreditMgr_SetAttractMode(1);
    SoundMgr_ReleaseSEHandle(m_soundHandle);
    NotifyChildrenBeforeDelete();
}

void CKrGunTest::Update() {
    // Camera control stops at pause level 1, while the effect viewer carries on until level 3.
    if (PauseMgr_IsLevelBelow(1)) {
        CameraUpdateControl();
    }
}

void CKrGunTest::OnScriptSignal(int signal) {
    if (signal == kSceneStartedSignal) {
        ZeStdShaderRebuild();
        // The w of 1 marks position and target as points, and the 0 marks up as a direction.
        const ZeVector position = {0.0f, 0.0f, 20.0f, 1.0f};
        const ZeVector target = {0.0f, 0.0f, 0.0f, 1.0f};
        const ZeVector up = {0.0f, 1.0f, 0.0f, 0.0f};
        // The game camera's present field of view is kept. 8191, the value the effect viewer uses,
        // applies only when there is no environment or camera to read it from.
        int32_t fov = 8191;
        if (ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Game)) {
            if (ZeCamera* camera = env->GetCamera()) {
                fov = int32_t(camera->GetFovy());
            }
        }
        CameraSetDirect(&position, &target, &up, fov);
        CameraSetFarPlane(8191.0f);
        // The quit signal below is acted on only during an automatic test, so a script that sends
        // it leaves a manual session running.
        m_bStarted = true;
    } else if (signal == kQuitSignal && GmMgr_IsAutoTest()) {
        QuitApplication();
    }
}

// The three creators differ only in the screen type, so each returns null without a test root or
// when allocation fails.
CFizmoticTest* FizmoticTestCreate() { return Spawn<CFizmoticTest>(); }
CDevPadTest* DevPadTestCreate() { return Spawn<CDevPadTest>(); }
CKrGunTest* KrGunTestCreate() { return Spawn<CKrGunTest>(); }
