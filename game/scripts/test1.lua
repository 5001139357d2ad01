-- The gun test's stage: announces the scene and yields once a frame.

SendSignal(SIGNAL_SCENE_STARTED)
while true do
    coroutine.yield()
end
