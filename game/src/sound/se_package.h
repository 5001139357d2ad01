// The sound-effect package manager: cue sheets registered from the SE banks, played on a fixed
// set of SE objects (one player each) through the cue kit's renderer, whose samples leave through
// the sound output (sound_output.h). One instance, made and initialised by the sound system's
// start (qe_system.h) and reached through the flat QeSePackage_* functions, which answer 0 (or do
// nothing) without it. A server thread steps the output about every 16 ms.
//
// Not thread safe: every call belongs to the main thread.
#pragma once

#include "oxmere/ox_base.h"
#include "platform/cue_kit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct QeSePackageConfig;

// One play as the sound manager hands it on.
struct SoundRequest {
    int32_t handle = 0;
    int32_t cueSheetId = 0; // of the SE's bank slot; 0 when the slot holds no bank
    int32_t cueIndex = 0;
    float volume = 0.0f;
    int32_t parameter = 0; // playback parameter: a pitch offset in cents
    float angle1 = 0.0f;
    float angle2 = 0.0f;
    int32_t send = 0;
};

class QeSePackageManager : public OxBase {
public:
    ~QeSePackageManager() override = default;
    virtual int Initialize(const QeSePackageConfig* config) = 0;
    virtual void SetupFileSystem() = 0;
    virtual int Finalize() = 0;
    virtual void Execute() = 0;
    virtual int RegisterCueSheet(const void* block, size_t block_size, int32_t* id) = 0;
    virtual int ReleaseCueSheet(int32_t id) = 0;
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* pointer) = 0;
    virtual int Play(const SoundRequest& request) = 0;
    virtual int Stop(const SoundRequest& request) = 0;
    virtual int StopAll() = 0;
    virtual int GetStatus(const SoundRequest& request, int32_t* status) = 0;
    virtual int SetErrorCallback(void (*callback)(const char*)) = 0;
    virtual int UpdatePlayer(const SoundRequest& request) = 0;
    virtual int SetVolume(const SoundRequest& request) = 0;
    virtual int SetParameter(const SoundRequest& request) = 0;
    virtual int SetAngles(const SoundRequest& request) = 0;
    virtual int Unsupported18() = 0;
    virtual int SetSend(const SoundRequest& request) = 0;
    virtual int Unsupported20() = 0;
    virtual int Prepare(const SoundRequest& request) = 0;
    virtual float TimesThirty(float value) = 0;
    virtual int Unsupported23() = 0;
    virtual int Unsupported24() = 0;
    virtual int Unsupported25() = 0;
    virtual int GetMaxCueSheets() = 0;
    virtual int GetObjectCount() = 0;
    virtual plat::CuePlayer* GetPlayer(int index) = 0;
};

// Makes the one instance (QeSePackageManager30Win); null when one exists.
QeSePackageManager* QeSePackageManagerCreate();
// Deletes the instance (finalising it first); nothing without one.
void QeSePackageManagerDestroy();
QeSePackageManager* QeSePackageManagerGet();

int QeSePackage_Initialize(const QeSePackageConfig* config);
// The ADX system's file-system hook.
void QeSePackage_SetupFileSystem();
int QeSePackage_Finalize();
void QeSePackage_Execute();
// The new id (256, 257, ... never reused) or 0. `block`: a word at byte 4 with the cue sheet's
// size and a word at byte 8 with its offset from the block; `block_size` bounds both.
int32_t QeSePackage_RegisterCueSheet(const void* block, size_t block_size);
int QeSePackage_ReleaseCueSheet(int32_t id);
// Null and nothing without the instance.
void* QeSePackage_Alloc(size_t size);
void QeSePackage_Free(void* pointer);
// 1 when the request's cue started; 0 when refused (no instance, a handle outside the objects, an
// unregistered cue sheet, a cue the sheet lacks).
int QeSePackage_Play(const SoundRequest& request);
// Stops the request's object: 1, or 0.
int QeSePackage_Stop(const SoundRequest& request);
int QeSePackage_StopAll();
// The object's status (2 playing, else 0); 0 without the instance or for a bad handle.
int32_t QeSePackage_GetStatus(const SoundRequest& request);
int QeSePackage_GetObjectCount();
// The player of object i of n objects; null when i is above n or without the instance.
plat::CuePlayer* QeSePackage_GetPlayer(int n, int i);
int32_t QeSePackage_RegisteredCount();

// The request log: when on, every request the play operation receives, played or refused, oldest
// first. Off at start; tests switch it on.
void QeSePackage_SetLogging(bool on);
// Beside it, the handles every stop was asked for (QeSePackage_Stop), oldest first.
const std::vector<SoundRequest>& QeSePackage_Received();
const std::vector<int32_t>& QeSePackage_StopsReceived();
void QeSePackage_ClearReceived();
