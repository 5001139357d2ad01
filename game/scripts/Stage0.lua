-- Stage 0: announces the scene, runs until the game ends, then asks for the final result.

SendSignal(SIGNAL_SCENE_STARTED)
repeat
    coroutine.yield()
until CheckSignal(SIGNAL_GAME_END)
SendSignal(SIGNAL_FINAL_RESULT)
