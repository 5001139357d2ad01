#pragma once

// Score rules read by the HUD's panels.

// The score threshold of rank `rank` (1 to 4) at difficulty `difficulty` (1 to 3), from the
// script rule "GetScoreRank"; 0 when the rule is missing or fails.
int Rule_GetScoreRank(int rank, int difficulty);
