// The game-interface functions behind the script interface that are not plain interface-manager
// calls. Main thread only.
#pragma once

// Shows the game interface: unless the boss demo runs, the score display's switch is set with 0
// first. Nothing without the interface manager.
void UISetGameUIVisible();

// The scripts' debug text: reads nothing and draws nothing.
void UIDebugDrawString(const char* text, float x, float y, float size, float colour);
