// The player functions behind the script interface that do more than forward to the player
// manager. Each does nothing without the player manager. Main thread only.
#pragma once

// Hold mode on with `hold` (off when false) and the hold request to every active player; nothing
// while the stage-script checker runs.
void PlayerSetHoldMode(bool hold);
// Leaves hold mode; nothing while the stage-script checker runs.
void PlayerResetHoldMode();
// Removes player 0 or 1's character and writes the removal trace line.
void PlayerDestroyCharacter(int player);
