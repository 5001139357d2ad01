#include "check_stage_script.h"

namespace {

bool g_CheckStageScriptEnabled = false;

}  // namespace

bool IsCheckStageScriptEnabled() { return g_CheckStageScriptEnabled; }

void SetCheckStageScriptEnabled(bool enabled) { g_CheckStageScriptEnabled = enabled; }

// No checker exists yet in this build: every hook answers its neutral value.
void CheckStageScript_AccessBank(int32_t) {}
void CheckStageScript_UnloadBank(int32_t) {}
CheckStageScriptEntity* CheckStageScript_FindEntity(int32_t, bool) { return nullptr; }
void CheckStageScript_AddEntity(int32_t, bool) {}
void CheckStageScript_RemoveEntity(int32_t) {}
void CheckStageScript_SetEntityBank(int32_t, int32_t, int32_t) {}
int32_t CheckStageScript_AddEquipment(int32_t, int32_t) { return -1; }
void CheckStageScript_RemoveEquipment(int32_t, int32_t) {}
void CheckStageScript_MarkEntity(int32_t) {}
bool CheckStageScript_IsEntityMarked(int32_t) { return true; }
int32_t CheckStageScript_GetStageNo() { return 0; }
int32_t CheckStageScript_GetStartSceneNo() { return 0; }
void CheckStageScript_SetSceneNo(int32_t) {}
uint64_t CheckStageScript_GetFrameCount() { return 0; }
double CheckStageScript_GetTime() { return 0.0; }
double CheckStageScript_GetTimeNOGS() { return 0.0; }
