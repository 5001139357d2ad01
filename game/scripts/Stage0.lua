-- Stage 0: builds the stage's background, creates player 0's runner and hands the camera to the
-- runner cameras, shows the game interface, announces the scene, runs until the game ends, then asks for the final result.

GameSceneInit(0)
if IsRedemptionMode() then
    BackgroundCreateStage(BG_STAGE_REDEMPTION, 0)
else
    BackgroundCreateStage(BG_STAGE_1, 0)
end
PlayerCreateCharacter(0)
CameraSetControlMode(CAMCTRL_VELOTREK)
UISetGameUIVisible()
SendSignal(SIGNAL_SCENE_STARTED)
repeat
    coroutine.yield()
until CheckSignal(SIGNAL_GAME_END)
SendSignal(SIGNAL_FINAL_RESULT)
