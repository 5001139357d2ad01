// Sound hooks: the entry points through which the sound essence registers the sounds of its
// entries and the sound node type starts them. The game plays its sounds through its own sound
// subsystem, so here the hooks make no sound and keep no state: effect data that names sounds
// stays silent while its callers run their full logic.
//
// The hooks may be called from any thread; the handle cells use the data heap and belong to the
// main thread.
#pragma once

#include <cstdint>

// A new sound handle; always -1 here.
int32_t LwkSoundOpen();
// Registers the sound behind a handle with the essence's two words; does nothing here.
void LwkSoundRegister(int32_t handle, uint32_t first, uint32_t second);
// Starts (flag 1) or stops (flag 0) a sound; does nothing here.
void LwkSoundPlay(int32_t sound, int32_t flag);
// Lets go of a handle; does nothing here.
void LwkSoundRelease(int32_t handle);
// 0 here.
int32_t LwkSoundQueryA();
int32_t LwkSoundQueryB();
// Do nothing here.
void LwkSoundHookA();
void LwkSoundHookB();
void LwkSoundHookC();

// The sound essence's handle cell of one entry: a 32-bit cell from the data heap holding
// LwkSoundOpen's handle, registered with the entry's two words. Null when the cell cannot be
// allocated (nothing is opened then).
int32_t* LwkSoundCellOpen(uint32_t first, uint32_t second);
// Releases the cell's handle and frees the cell; null is ignored.
void LwkSoundCellClose(int32_t* cell);
