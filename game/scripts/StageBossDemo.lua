-- The boss demo's stage: builds the boss-demo background and run, announces the scene, then
-- yields once a frame for as long as the demo runs (the demo ends it by resetting the script state).

BackgroundCreateStage(BG_STAGE_BOSSDEMO, 0)
SendSignal(SIGNAL_SCENE_STARTED)
while true do
    coroutine.yield()
end
