// Bringing the framework's services up and down around the kernel. The game installs the object
// heap first; LwkStartup completes the heap slots and creates the global render environment,
// LwkShutdown deletes it and releases the heaps. Main thread only.
#pragma once

class LwkEnv;

// Nothing while started. Otherwise lets empty data and string heap slots share the object heap,
// creates the owned environment (matrix stack of 64, 4 light records) when there is none and
// makes it current (null when it cannot be allocated), and marks the framework started.
void LwkStartup();
// Nothing while stopped. Otherwise deletes the owned environment (the current-environment
// pointer is cleared only when it names that environment), makes every heap report its blocks
// still in use, empties the three heap slots and marks the framework stopped.
void LwkShutdown();
bool LwkIsStarted();
// The environment LwkStartup made; null while stopped or when it could not be made.
LwkEnv* LwkGetOwnedEnv();
