// The game's bring-up and shutdown of the effect framework.
//
// Two halves, called at two points of the application's start-up:
// - LwkGameFrameworkCreate, during the system bring-up (after the sound system): the tracing
//   heap over an area of the given size (256 MiB in the program) as the framework's object heap, the kernel (services, kernel environment,
//   data-transfer registry, type registries), the game's resource server, the spangle server
//   with a sort-manager capacity of 4,096 and the script system (the shared script kernel).
//   LwkGameFrameworkDestroy undoes it, the shared parameter table included.
// - During the application's initialisation: LwkGameFrameworkRegisterFiles (the file-access
//   protocols and the font factory of the framework's own environment), then
//   LwkGameFrameworkStartDevice (the device layer, the draw manager of 512 entries, the game's
//   spangle types 2000 and 1007, the standard essence, momentum and spangle tables, the
//   performance analyser). LwkGameFrameworkStopDevice undoes the device half at the
//   application's teardown; LwkGameFrameworkDestroy also undoes whatever of it is still there.
//
// Main thread only; not thread safe.
#pragma once

#include <cstdint>

namespace plat {
class GfxDevice;
}
class LwkResourceServer;

// Capacities and sizes of the set-up.
constexpr uint32_t LWK_GAME_HEAP_SIZE = 0x10000000u;
constexpr uint32_t LWK_GAME_HEAP_ALIGNMENT = 32;
constexpr int LWK_GAME_SORT_CAPACITY = 4096;
constexpr int32_t LWK_GAME_DRAW_ENTRIES = 512;

// Makes the guard object and runs the set-up over a heap area of `areaSize` bytes: 1; 0 when the
// framework is already up (nothing changes), when the area cannot be had (nothing is made and
// no heap is installed) or when the script system cannot be made (what was made is undone); the
// caller must not go on after a 0. A failed allocation of a server leaves the matching global
// null; the framework functions that need it then do nothing.
int LwkGameFrameworkCreate(uint32_t areaSize = LWK_GAME_HEAP_SIZE);
// Runs the teardown (the device half first when it is still up: device, draw manager,
// analyser; then the spangle server, the resource server, the script system with its kernel,
// the shared parameter table, the kernel, the heap area) and deletes the guard: the teardown's
// result, 1; 0 when there is no framework.
int LwkGameFrameworkDestroy();
// True between LwkGameFrameworkCreate and LwkGameFrameworkDestroy.
bool LwkGameFrameworkExists();

// The game's resource server; null before the set-up and after the teardown.
LwkResourceServer* LwkGameResourceServer();

// Registers on the framework's own environment the default file-access protocol (the current
// folder), the "pontivo://" protocol and the font factory LwkCreateFontDDS under id 0: 1, or 0
// without a framework environment or when a registration cannot allocate.
int LwkGameFrameworkRegisterFiles();

// The application's part of the set-up, on the given graphics device at width x height: the
// device layer, the draw manager (512 entries, made the global one), spangle types 2000
// (SglKXObject) and 1007 (SglRenderTexture), the standard essence, momentum and spangle tables,
// and the performance analyser (global, never started). 1 when the device layer was made, 0
// when it already existed, failed or there is no framework (the other steps run all the same
// while the framework is up).
int LwkGameFrameworkStartDevice(plat::GfxDevice* device, uint32_t width, uint32_t height);
// Destroys the device layer, the draw manager and the performance analyser (stopped first) and
// clears their globals; nothing for what does not exist.
void LwkGameFrameworkStopDevice();

// An empty function: the no-op callback of container code.
void DoNothing();
