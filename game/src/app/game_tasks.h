// The game's task set and the script-facing game functions.
//
// CreateGameTasks builds the tasks every playing mode needs (the game, the demo, the tutorial and
// the boss demo) under one parent, in a fixed sibling order that every later pass follows.
// The Game* functions are what the stage scripts call through their bindings; the ones that hand
// three numbers back write the globals RETURN_VALUE1..3 in the script state (a value that is not
// finite is written as 0). Main thread only.
#pragma once

#include "app/gm_mgr_speed.h"
#include "zerith/ze_math.h"

#include <cstdint>

class RvTask;

// Creates, as children of `parent` and in this order: the player manager, scene manager, boss
// battle system, camera control manager, physics world, light, fog and shadow managers, score,
// obstacle, enemy, power-up, ring, object and wave managers, the gameplay-template analyser,
// the stage manager and the reflection manager. The wave vector has no task in this build, so
// its place is empty (17 tasks). Nothing for a null parent.
void CreateGameTasks(RvTask* parent);

// ---- vector helpers (3x3 matrices as rows, row-vector convention) ----------------------------
struct GameMatrix33 {
    float m[3][3];
};

float VecLength(const ZeVector3& v);
// v / |v| when the length is positive, else the zero vector.
ZeVector3 VecNormalize(const ZeVector3& v);
GameMatrix33 AxisAngleToMatrix33(float angle, const ZeVector3& axis);
// The rotation turning a into b; the identity when either is (nearly) zero or they are equal.
GameMatrix33 RotationBetween(const ZeVector3& a, const ZeVector3& b);
// (x, y, z) Euler angles in radians.
ZeVector3 Matrix33ToEuler(const GameMatrix33& m);

// Writes the three values into RETURN_VALUE1..3 of the script state; a value that is not finite
// is written as 0. False when the script state rejects the text (or there is none).
bool GameSetReturnValues(float a, float b, float c);

// ---- script-facing game functions -------------------------------------------------------------
float GameGetSpeed();
// While the stage-script checker runs, these and the stage and start-scene queries answer the
// checker's simulated values, and GameSceneInit tells the checker the scene instead.
double GameGetFrameCnt();
double GameGetTime();
double GameGetTimeNOGS();
void GameSpeedAffectHurtDeadMotion(bool on);
// The current stage number limited to 0..1.
int GameGetStageNo();
// Stores the scene number and prints "Stage%s - Scene%d START\n".
void GameSceneInit(int scene);
int GameGetStartSceneNo();
bool GameIsJenkinsTest();
// Euler angles in degrees of the rotation from the first to the second vector, through the
// return globals.
void GameGetRotBy2Vector(float x1, float y1, float z1, float x2, float y2, float z2);
// (x, y, z, w) times the inverse view matrix / the view matrix of the active camera; the first
// three components through the return globals (zeros without a camera manager).
void GameCameraSpaceToWorldSpace(float x, float y, float z, float w = 1.0f);
void GameWorldSpaceToCameraSpace(float x, float y, float z, float w = 1.0f);
bool GameIsRecordMovie();
bool GameIsRecordDemo();
bool GameIsRecordAdvMovie();
bool GameIsDebugMode();
void GameSetPlayerDelayEnterFlag(bool on);
bool GameIsJackpot();
bool GameIsGoal();
bool GameIsTimeUp();
// Goal flag, the score's goal step and, in redemption mode, the ring-result widget.
void GameSetGoal();
// In arcade mode the ring-result widget; then the score's boss-battle-start step.
void GameSetBossBattleStart();
