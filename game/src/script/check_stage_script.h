// The stage-script checker's mode switch and hooks. The switch is fixed per program: the released
// program keeps it off, so the game functions that consult it do their normal work and the hooks
// find no checker; the checking tool turns it on before its start-up.
//
// Hooks: the game functions behind the script interface call them while the switch is on, in
// place of touching the game. Each does nothing (and answers its neutral value) while no checker
// exists. Main thread only.
#pragma once

#include <cstdint>

bool IsCheckStageScriptEnabled();
// For the checking tool's start-up and the tests; never reached by scripts or data.
void SetCheckStageScriptEnabled(bool enabled);

struct CheckStageScriptEntity;

// ERROR when `bank` is 0 or more and not loaded.
void CheckStageScript_AccessBank(int32_t bank);
// ERROR for each entity slot and each equipment that uses `bank`.
void CheckStageScript_UnloadBank(int32_t bank);
// The record of `id`; null (and, unless `quiet`, an ERROR) when there is none.
CheckStageScriptEntity* CheckStageScript_FindEntity(int32_t id, bool quiet);
// A fresh record for `id`; records already there are removed, with an ERROR unless `replace`.
void CheckStageScript_AddEntity(int32_t id, bool replace);
void CheckStageScript_RemoveEntity(int32_t id);
// Stores `bank` in slot 0..3 of `id`'s record (other slots ignored) after the bank check.
void CheckStageScript_SetEntityBank(int32_t id, int32_t bank, int32_t slot);
// Adds an equipment of `bank` to `id`; answers its id (one after the last), -1 after an ERROR.
int32_t CheckStageScript_AddEquipment(int32_t id, int32_t bank);
// WARNING when `id`'s record has no such equipment; a missing record is not reported.
void CheckStageScript_RemoveEquipment(int32_t id, int32_t equipment);
void CheckStageScript_MarkEntity(int32_t id);
// True for a marked record and for an id without a record.
bool CheckStageScript_IsEntityMarked(int32_t id);

// The checker's simulated answers (0 without a checker).
int32_t CheckStageScript_GetStageNo();
int32_t CheckStageScript_GetStartSceneNo();
// Writes the scene line and stores the scene number.
void CheckStageScript_SetSceneNo(int32_t scene);
uint64_t CheckStageScript_GetFrameCount();
double CheckStageScript_GetTime();
double CheckStageScript_GetTimeNOGS();
