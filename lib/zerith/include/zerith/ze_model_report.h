// The rendering library's model-layer reports: the start-up reset the application base runs.
#pragma once

// Resets the model-layer reporter as at start-up. The rendering library keeps no model-layer
// reporter yet, so the reset has nothing to do.
void ZeModelReportInit();
