/*
 * Builds the task set of a playing mode and answers the stage scripts' calls into the game.
 * CreateGameTasks hangs the managers under one parent; the Game* functions below it are thin
 * forwards to the GmMgr_ functions, the score and the UI, several of them switching to the
 * checker's values while the stage-script checker runs. Results of three numbers take another
 * path: the vector helpers or the view matrix produce them, and GameSetReturnValues runs a short
 * assignment text in the script state. The file itself keeps no state between calls.
 */
#include "app/game_tasks.h"

#include "app/game_math.h"
#include "app/game_mgr.h"
#include "app/gm_hurt_dead.h"
#include "app/gm_mgr_speed.h"
#include "app/mode_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "render/fog_reflect_mgr.h"
#include "render/light_mgr.h"
#include "render/shadow_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/player_mgr.h"
#include "scene/dynamics_world.h"
#include "scene/scene_mgr.h"
#include "script/check_stage_script.h"
#include "track/enemy_mgr.h"
#include "track/track_mgrs.h"
#include "track/wave_mgr.h"
#include "ui/ui_mgr.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr float kRadToDeg = 57.29578f;
// Lengths and angles at or below this count as zero in RotationBetween.
constexpr float kTiny = 1e-5f;
constexpr float kPi = 3.14159265358979323846f;

// Modes whose stage scripts name their stage as stage 0 (demo, tutorial, boss demo).
bool IsAttractPlay() {
    int mode = ModeCtrl_GetMode();
    return mode == 4 || mode == 5 || mode == 6 || BossDemo_IsActive() != 0;
}

// "%f" prints NaN and infinity as words, which would not be number literals in the script text.
float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }

void ReturnTransformed(float x, float y, float z, float w, bool inverse) {
    ZeMatrix view;
    ZeMatrixIdentity(&view);
    if (CameraGetViewMatrix(&view) == 0) {
        // Zeros overwrite the globals, so a script cannot mistake the result of an earlier call
        // for this one.
        GameSetReturnValues(0.0f, 0.0f, 0.0f);
        return;
    }
    ZeMatrix used = view;
    if (inverse) {
        MatInverse(&used, &view);
    }
    ZeVector in;
    in.x = x;
    in.y = y;
    in.z = z;
    // w scales the matrix's translation: 1 transforms a point, 0 a direction. The w of the result
    // is dropped.
    in.w = w;
    ZeVector out;
    Vec4Transform(&out, in, &used);
    GameSetReturnValues(out.x, out.y, out.z);
}

}  // namespace

void CreateGameTasks(RvTask* parent) {
    if (parent == nullptr) {
        return;
    }
    CPlayerMgr::Create(parent);
    SceneMgr::Create(parent);
    BossBattleSystem::Create(parent);
    CCamCtrlMgr::Create(parent);
    DynamicsWorldProxy::Create(parent);
    CLightMgr::Create(parent);
    CFogMgr::Create(parent);
    CShadowMgr::Create(parent);
    // If the allocation fails, the score is skipped and the managers after it are still created.
    new (std::nothrow) CScore(parent);
    ObstacleMgr::Create(parent);
    EnemyMgr::Create(parent);
    PowerupMgr::Create(parent);
    RingMgr::Create(parent);
    ObjMgr::Create(parent);
    WaveMgr::Create(parent);
    GamePlayTemplateAnalyzer::Create(parent);
    StageMgr::Create(parent);
    CReflectMgr::Create(parent);
}

// ---- vectors --------------------------------------------------------------------------------

float VecLength(const ZeVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

ZeVector3 VecNormalize(const ZeVector3& v) {
    float length = VecLength(v);
    ZeVector3 out{0.0f, 0.0f, 0.0f};
    if (length > 0.0f) {
        out.x = v.x / length;
        out.y = v.y / length;
        out.z = v.z / length;
    }
    return out;
}

// Axis-angle rotation in which row i is the image of unit axis i. A quarter turn about z has c =
// 0, s = 1, t = 1, so m[0][1] = 1 and (1,0,0) goes to (0,1,0). The axis may have any length above
// zero; a zero axis would leave cos(angle) times the identity, which is why RotationBetween
// filters it out first.
GameMatrix33 AxisAngleToMatrix33(float angle, const ZeVector3& axis) {
    ZeVector3 n = VecNormalize(axis);
    float x = n.x, y = n.y, z = n.z;
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    GameMatrix33 m;
    m.m[0][0] = x * x * t + c;
    m.m[0][1] = z * s + x * y * t;
    m.m[0][2] = x * z * t - y * s;
    m.m[1][0] = x * y * t - z * s;
    m.m[1][1] = y * y * t + c;
    m.m[1][2] = x * s + y * z * t;
    m.m[2][0] = y * s + x * z * t;
    m.m[2][1] = y * z * t - x * s;
    m.m[2][2] = z * z * t + c;
    return m;
}

static GameMatrix33 Identity33() {
    GameMatrix33 m = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    return m;
}

GameMatrix33 RotationBetween(const ZeVector3& a, const ZeVector3& b) {
    if (VecLength(a) <= kTiny || VecLength(b) <= kTiny) {
        return Identity33();
    }
    ZeVector3 na = VecNormalize(a), nb = VecNormalize(b);
    float dot = na.x * nb.x + na.y * nb.y + na.z * nb.z;
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos answers
    // NaN.
    float angle = dot <= -1.0f ? kPi : dot >= 1.0f ? 0.0f : std::acos(dot);
    ZeVector3 axis{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    // Parallel and opposite vectors both give a vanishing cross product; the angle tells them
    // apart, and a zero angle needs no turn.
    if (VecLength(axis) <= kTiny) {
        if (angle <= kTiny) {
            return Identity33();
        }
        // For opposite vectors any perpendicular axis serves. The tests look for a positive
        // component in a or b so that the axis built from it is not zero: a = (1,0,0), b =
        // (-1,0,0) gives (0,-1,0), a half turn about y.
        if (a.x > 0.0f) {
            axis = {a.y, -a.x, 0.0f};
        } else if (b.x > 0.0f) {
            axis = {b.y, -b.x, 0.0f};
        } else if (a.y > 0.0f) {
            axis = {a.y, -a.x, 0.0f};
        } else if (b.y > 0.0f) {
            axis = {b.y, -b.x, 0.0f};
        } else if (a.z > 0.0f) {
            axis = {0.0f, a.z, -a.y};
        } else if (b.z > 0.0f) {
            axis = {0.0f, b.z, -b.y};
        } else {
            return Identity33();
        }
    }
    return AxisAngleToMatrix33(angle, axis);
}

// The angles describe a turn about z, then x, then y. Row 2 holds the sine of x, negated, in its
// middle element.
ZeVector3 Matrix33ToEuler(const GameMatrix33& m) {
    const float halfPi = kPi / 2.0f;
    // At x = -90 or +90 degrees the elements that normally give y and z are all zero. Only one
    // combined turn is left, so y is set to 0 and z takes it all from row 0.
    if (m.m[2][1] >= 1.0f) {
        return {-halfPi, 0.0f, -std::atan2(m.m[0][2], m.m[0][0])};
    }
    if (m.m[2][1] <= -1.0f) {
        return {halfPi, 0.0f, std::atan2(m.m[0][2], m.m[0][0])};
    }
    float s = -m.m[2][1];
    s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
    return {std::asin(s), std::atan2(m.m[2][0], m.m[2][2]), std::atan2(m.m[0][1], m.m[1][1])};
}

bool GameSetReturnValues(float a, float b, float c) {
    char text[256];
    // The longest float prints as 47 characters with its sign and six decimals, so the text needs
    // at most 187 and fits. Six decimals also mean that a value such as 0.0000001 arrives as 0.
    std::snprintf(text, sizeof text, "RETURN_VALUE1=%f; RETURN_VALUE2=%f; RETURN_VALUE3=%f",
                  static_cast<double>(Finite(a)), static_cast<double>(Finite(b)),
                  static_cast<double>(Finite(c)));
    return ScriptMgr_RunString(text);
}

// ---- script-facing game functions -------------------------------------------------------------

float GameGetSpeed() { return GmMgr_GetSpeed(); }
double GameGetFrameCnt() {
    if (IsCheckStageScriptEnabled()) {
        return static_cast<double>(CheckStageScript_GetFrameCount());
    }
    return static_cast<double>(GmMgr_GetFrameCount());
}
double GameGetTime() { return IsCheckStageScriptEnabled() ? CheckStageScript_GetTime() : GmMgr_GetGameTime(); }
double GameGetTimeNOGS() {
    return IsCheckStageScriptEnabled() ? CheckStageScript_GetTimeNOGS() : GmMgr_GetGameTimeNOGS();
}
void GameSpeedAffectHurtDeadMotion(bool on) { GmMgr_SetSpeedAffectsHurtDeadMotion(on); }

int GameGetStageNo() {
    if (IsCheckStageScriptEnabled()) {
        return CheckStageScript_GetStageNo();
    }
    int stage = GmMgr_GetStageNo();
    // The -1 answered without a game manager reads as stage 0, and a stage 3 would read as 1. The
    // checker's number above is passed on without this limit.
    return stage < 0 ? 0 : stage > 1 ? 1 : stage;
}

void GameSceneInit(int scene) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_SetSceneNo(scene);
        return;
    }
    GmMgr_SetSceneNo(scene);
    const char* name = GetStageName(IsAttractPlay() ? 0 : GmMgr_GetStageNo());
    // A null name is replaced because "%s" must not be given a null pointer.
    OxPrint("Stage%s - Scene%d START\n", name != nullptr ? name : "", scene);
}

int GameGetStartSceneNo() {
    return IsCheckStageScriptEnabled() ? CheckStageScript_GetStartSceneNo() : GmMgr_GetStartSceneNo();
}
bool GameIsJenkinsTest() { return GmMgr_IsAutoTest() != 0; }

// (1,0,0) to (0,1,0) is a quarter turn about z, so the globals receive about 0, 0, 90.
void GameGetRotBy2Vector(float x1, float y1, float z1, float x2, float y2, float z2) {
    ZeVector3 euler = Matrix33ToEuler(RotationBetween({x1, y1, z1}, {x2, y2, z2}));
    GameSetReturnValues(euler.x * kRadToDeg, euler.y * kRadToDeg, euler.z * kRadToDeg);
}

// The view matrix leads from world to camera space, so this direction needs its inverse.
void GameCameraSpaceToWorldSpace(float x, float y, float z, float w) { ReturnTransformed(x, y, z, w, true); }
void GameWorldSpaceToCameraSpace(float x, float y, float z, float w) { ReturnTransformed(x, y, z, w, false); }

bool GameIsRecordMovie() { return false; }
bool GameIsRecordDemo() { return false; }
bool GameIsRecordAdvMovie() { return false; }
bool GameIsDebugMode() { return false; }

void GameSetPlayerDelayEnterFlag(bool on) {
    // The checker has no counterpart for this flag, so the call is dropped while it runs.
    if (!IsCheckStageScriptEnabled()) {
        GmMgr_SetDelayEnter(on);
    }
}
bool GameIsJackpot() { return GmMgr_IsJackpot() != 0; }
bool GameIsGoal() { return GmMgr_IsGoal() != 0; }
bool GameIsTimeUp() { return GmMgr_IsTimeUp() != 0; }

void GameSetGoal() {
    GmMgr_SetGoal();
    Score_OnGoal();
    if (IsRedemptionMode()) {
        UIMgr_SetRingResultFadeIn();
    }
}

void GameSetBossBattleStart() {
    // The opposite test to GameSetGoal: redemption play fades the ring result in at the goal,
    // other play at the start of the boss battle.
    if (!IsRedemptionMode()) {
        UIMgr_SetRingResultFadeIn();
    }
    Score_BossBattleStart();
}
