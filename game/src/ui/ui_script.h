// The game-interface functions behind the script interface that are not plain interface-manager
// calls. Main thread only.
#pragma once

// Shows the game interface: the score task's show step (unless the boss demo runs, the score
// display's switch with 0; then scoring and the play clock start and the dash gauge fills).
void UISetGameUIVisible();

// The scripts' debug text: reads nothing and draws nothing.
void UIDebugDrawString(const char* text, float x, float y, float size, float colour);
