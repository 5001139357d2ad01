// Bringing the effect kernel up and down: the framework services, the kernel environment, the
// data-transfer registry, the random generator's seed and the four type registries. Main thread
// only.
#pragma once

// Nothing while started. Otherwise starts the framework services (LwkStartup), creates the
// kernel environment when there is none, the data-transfer registry, seeds the generator with 0,
// creates the core registry with its standard cores, the essence registry, the momentum registry
// and the spangle registry, and marks the kernel started.
void LwkKernelStart();
// Nothing while stopped. Otherwise destroys the spangle, momentum, essence and core registries,
// the data-transfer registry and the kernel environment, in that order, then stops the framework
// services (LwkShutdown) and marks the kernel stopped.
void LwkKernelStop();
bool LwkKernelIsStarted();

// Observer of the start and stop steps, for tests: called with a short step name ("services",
// "kernel env", "data transfer", "seed", "cores", "essences", "momentums", "spangles" on start;
// the same names on stop) after each step. Null removes it.
using LwkKernelStepHook = void (*)(const char* step, int starting);
void LwkSetKernelStepHook(LwkKernelStepHook hook);
