// The sound output engine: the audio device that every stream and sound effect leaves through,
// brought up once at the sound system's start, a shared reference the sound-effect package
// manager holds on it, and the output its renderer writes into.
//
// The device is chosen by VELOTREK_AUDIO: unset or "sdl", the SDL device (SDL's dummy driver when
// there is no sound card; a 6-channel device when VELOTREK_AUDIO_CHANNELS is 6); "manual", an
// engine nothing pulls but a test (QeSoundOutputGetEngine); "none", no engine at all. Headless
// runs (VELOTREK_WINDOW=headless) default to "none".
//
// Main thread only; the reference count is atomic.
#pragma once

#include "platform/audio.h"
#include "platform/cue_kit.h"

#include <cstdint>

// Engine bring-up and the stream kit's set-up on it: 1, or 0 when an engine is up already or the
// device cannot be opened (the program then plays silently).
int QeSoundOutputSetup(void* window);
// Closes the engine (the stream kit loses it first): 1.
int QeSoundOutputRelease();
// The engine, or null ("none", or not set up).
plat::AudioEngine* QeSoundOutputGetEngine();

// The shared reference: taking it answers 1; the first reference notes the device's channels.
int QeSoundOutputTakeShared();
void QeSoundOutputDropShared();
int32_t QeSoundOutputSharedCount();
plat::AudioEngine* QeSoundOutputSharedEngine();
int QeSoundOutputSharedChannels();

// The renderer's output: a source voice on the shared engine while a reference is held and the
// voice can be made, else the silent output paced at 10 ms. Null when neither can be made.
plat::CueOutput* QeSoundOutputCreate(plat::CueRenderer* renderer);
