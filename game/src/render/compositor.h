// The compositor framework's global manager. The game's flow never creates it, so the chain of
// post-processing techniques is off and every caller takes its branch for a missing manager.
// Main thread only.
#pragma once

class CompositorManager;

// The global manager, or null (always null in this build).
CompositorManager* GetCompositorManager();
