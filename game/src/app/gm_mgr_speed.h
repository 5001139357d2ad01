// The game speed as the game's other subsystems read it. Main thread only.
#pragma once

// GameSpeed (the frame timer's game-speed factor); the same whether a game manager exists or not.
float GmMgr_GetSpeed();
