-- Attract demo 2: builds demo stage 2 and its run, creates player 0's runner and hands the
-- camera to the runner cameras, announces the scene, lets the runner go and yields once a frame
-- for as long as the demo runs (the demo ends it by resetting the script state).

GameSceneInit(0)
BackgroundCreateStage(BG_STAGE_DEMO0 + 2, 0)
PlayerCreateCharacter(0)
CameraSetControlMode(CAMCTRL_VELOTREK)
SendSignal(SIGNAL_SCENE_STARTED)
PlayerResetHoldMode()
while true do
    coroutine.yield()
end
