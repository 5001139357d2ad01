// The game speed as the game's other subsystems read it: the frame timer's game-speed factor
// GameSpeed (1.0 at start), which scales the game-speed frame deltas. The same whether a game
// manager exists or not. Main thread only.
#pragma once

float GmMgr_GetSpeed();
// Stores the factor (the script's "GameSetSpeed"); while the stage-script checker runs, a global
// "CHECK_STAGE_SCRIPT_GAME_SPEED" holding a number of 0 or more takes the place of the argument.
void GameSetSpeed(float speed);
