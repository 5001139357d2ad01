// Numeric constants of the script interface that have no other home in the game: they exist only
// for the scripts (the values the script functions take), under the names the bindings give them.
#pragma once

namespace script_constants {

// Player ids.
constexpr int kPidNon = -1;
constexpr int kPidOne = 0;
constexpr int kPidTwo = 1;
constexpr int kPidBoth = 2;
constexpr int kPidMax = 3;

// Screen sides.
constexpr int kScreenSideUnknown = -1;
constexpr int kLeftHalfScreen = 0;
constexpr int kRightHalfScreen = 1;
constexpr int kWholeScreen = 2;

// Scene draw settings: the index of SceneSetDrawFlag.
constexpr int kDrawShadow = 0;
constexpr int kDrawMaterialPaletteEnable = 1;
constexpr int kDrawMaterialPaletteId = 2;
constexpr int kDrawSettingCount = 3;

// Shadow flags, combined by addition.
constexpr int kShadowNone = 0;
constexpr int kShadowReceiver0 = 1;
constexpr int kShadowCaster0 = 2;
constexpr int kShadowReceiver1 = 4;
constexpr int kShadowCaster1 = 8;
constexpr int kShadowMax = 9;

// Background stages: the stage argument of BackgroundCreateStage.
constexpr int kBgStage1 = 0;
constexpr int kBgStage2 = 1;
constexpr int kBgStageBoss = 2;
constexpr int kBgStageTutorial = 3;
constexpr int kBgStageDemo0 = 4;
constexpr int kBgStageDemo1 = 5;
constexpr int kBgStageDemo2 = 6;
constexpr int kBgStageBossDemo = 7;
constexpr int kBgStageRedemption = 8;

// Difficulty levels.
constexpr int kLevelVeryEasy = 0;
constexpr int kLevelEasy = 1;
constexpr int kLevelNormal = 2;
constexpr int kLevelHard = 3;
constexpr int kLevelVeryHard = 4;
constexpr int kLevelMax = 5;

// Stage phases.
constexpr int kPhaseHowToPlay = 0;
constexpr int kPhaseA = 1;
constexpr int kPhaseB = 2;
constexpr int kPhaseC = 3;
constexpr int kPhaseD = 4;
constexpr int kPhaseE = 5;
constexpr int kPhaseF = 6;
constexpr int kPhaseG = 7;
constexpr int kPhaseH = 8;
constexpr int kPhaseMax = 9;

// The last reflection constant: the reflection manager's slot count under the render-type name.
constexpr int kReflectRenderMax = 3;

} // namespace script_constants
