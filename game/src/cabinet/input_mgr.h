// The game input manager's free functions.
#pragma once

// 1 when the game input object exists: 0 in this build, which has none yet.
int InputMgr_Exists();
