-- Stage 0: builds the stage's background, creates player 0's runner and hands the camera to the
-- runner cameras, shows the game interface (fading the screen in after the arcade select),
-- announces the scene, introduces the runner and shows the distance prompt, lays the next stage
-- whenever an arcade run's end spring asks for one, runs until the game ends, then asks for the
-- final result.

-- The background part id of the sky.
SKY_PART = 100

GameSceneInit(0)
if IsRedemptionMode() then
    BackgroundCreateStage(BG_STAGE_REDEMPTION, 0)
else
    BackgroundCreateStage(BG_STAGE_1, 0)
end
-- The sky: the background bank's sky box, kept over the camera along the run.
BackgroundAddSky(SKY_PART, 24, 4, 0, -2000, 0, 0, 0, 0)
BackgroundSetCameraPosXZEnable(SKY_PART, true)
PlayerCreateCharacter(0)
CameraSetControlMode(CAMCTRL_VELOTREK)
UISetGameUIVisible()
-- The arcade select leaves the screen faded out (the roulette's end hides the fade itself).
if not IsRedemptionMode() then
    UISetFadeIn()
end
SendSignal(SIGNAL_SCENE_STARTED)
-- The runner's introduction frames the runner while the run starts: the name leaves after
-- INTRO_NAME_FRAMES, the border INTRO_BORDER_FRAMES later. The distance prompt stays up.
INTRO_NAME_FRAMES = 120
INTRO_BORDER_FRAMES = 30
UISetCharacterIntroStart()
UISetDistancePromptFadeIn()
-- In arcade play the spring at a run's end asks for the next stage: stage one leads to stage two,
-- stage two to the boss stage.
local NEXT_STAGE = {[BG_STAGE_1] = BG_STAGE_2, [BG_STAGE_2] = BG_STAGE_BOSS}
local stage = BG_STAGE_1
local frame = 0
repeat
    coroutine.yield()
    frame = frame + 1
    if frame == INTRO_NAME_FRAMES then
        UISetCharacterIntroEnd()
    elseif frame == INTRO_NAME_FRAMES + INTRO_BORDER_FRAMES then
        UISetCharacterBorderHide()
    end
    if CheckSignal(SIGNAL_CREATE_NEXT_TRACK) and not IsRedemptionMode() and NEXT_STAGE[stage] then
        stage = NEXT_STAGE[stage]
        BackgroundCreateStage(stage, 0)
    end
until CheckSignal(SIGNAL_GAME_END)
SendSignal(SIGNAL_FINAL_RESULT)
