// platform/audio: one output device (an engine) and the source voices that play into it.
//
// Contract
// - Format. Everything is 32-bit float at kAudioRate (48000) frames per second, interleaved.
//   An engine has its device's channel count (1 to kAudioMaxChannels); a voice has its own.
// - Engines. audio_OpenSdl opens the default device through SDL2 with 2 channels unless 6 are
//   asked for. When SDL has no usable device it takes SDL's "dummy" driver (one warning on
//   stderr), so a program runs without a sound card. audio_OpenManual makes an engine without
//   device or thread: nothing plays until audio_ManualPull asks for frames. At most one engine is
//   open at once; a second open answers null.
// - Voices. A voice pulls its samples through its callback, which is called on the device's
//   thread (on the caller's thread for the manual backend) with the engine's lock held: it must
//   not call any function of this layer. A voice sounds only between audio_VoiceStart and
//   audio_VoiceStop. Its output matrix maps its channels onto the device's (row-major, one row per
//   device channel); by default channel i goes to device channel i and a mono voice goes to every
//   device channel. The voice volume multiplies the matrix.
// - Mixing. The device receives the sum of the started voices, clamped to -1..1. The capture tap,
//   when set, sees every block handed to the device, after the clamp.
// - Lifetime. Once audio_DestroyVoice returns, its callback is not running and will not run.
//   Voices must be destroyed before their engine.
//
// Every function is safe to call from any thread; a null engine or voice is ignored (answers 0 or
// null).
#pragma once

#include <cstdint>

namespace plat {

constexpr int kAudioRate = 48000;
constexpr int kAudioMaxChannels = 8;

struct AudioEngine;
struct AudioVoice;

// Fills `frames` frames of `channels` interleaved samples into `out` (zeroed before the call).
typedef void (*AudioPullCallback)(void* user, float* out, int frames, int channels);
// Sees each mixed block: `frames` frames of `channels` interleaved samples. Called on the mixing
// thread with the engine's lock held: a lock the tap takes must never be held while calling into
// the engine (audio_SetCaptureTap included).
typedef void (*AudioTapCallback)(void* user, const float* block, int frames, int channels);

// Null when SDL cannot open even its dummy driver or an engine is open. `channels` 6 asks for six
// device channels, anything else for two.
AudioEngine* audio_OpenSdl(int channels);
// Null for a channel count outside 1..kAudioMaxChannels or when an engine is open.
AudioEngine* audio_OpenManual(int channels);
void audio_Close(AudioEngine* engine);
int audio_DeviceChannels(const AudioEngine* engine);
// The name of the SDL driver in use ("manual" for the manual backend).
const char* audio_DriverName(const AudioEngine* engine);

// Null for a channel count outside 1..kAudioMaxChannels or a null callback. Made stopped.
AudioVoice* audio_CreateVoice(AudioEngine* engine, int channels, AudioPullCallback pull, void* user);
void audio_DestroyVoice(AudioVoice* voice);
int audio_VoiceChannels(const AudioVoice* voice);
// `matrix` holds device channels x voice channels gains, one row per device channel; 0 when the
// counts do not match the voice and its engine.
int audio_SetOutputMatrix(AudioVoice* voice, int voice_channels, int device_channels, const float* matrix);
// Whether audio_SetOutputMatrix replaced the default matrix.
int audio_HasOutputMatrix(const AudioVoice* voice);
void audio_SetVolume(AudioVoice* voice, float volume);
float audio_GetVolume(const AudioVoice* voice);
void audio_VoiceStart(AudioVoice* voice);
void audio_VoiceStop(AudioVoice* voice);
int audio_VoiceIsStarted(const AudioVoice* voice);

// Null removes the tap.
void audio_SetCaptureTap(AudioEngine* engine, AudioTapCallback tap, void* user);

// Manual backend only: mixes `frames` frames into `out` (frames x device channels) as a device
// would and answers the frames mixed; 0 for another backend.
int audio_ManualPull(AudioEngine* engine, float* out, int frames);

} // namespace plat
