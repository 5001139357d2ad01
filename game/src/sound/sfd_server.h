// The movie server and the root of the movie objects. One server registers up to sixteen objects
// under ids that are never reused, steps each once a frame and deletes those whose time-to-live
// has run out after a kill. Main thread only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class RvSfdBase;

enum : uint32_t {
    RVSFD_SERVER_VALID = 0x20000000u,
    RVSFD_SERVER_ERROR = 0x40000000u,
    RVSFD_BASE_KILLED = 0x8000u,
    RVSFD_BASE_ERROR = 0x40000000u,
};

class RvSfdServer : public OxBase {
public:
    static constexpr int32_t kCapacity = 16;
    // Initialises the movie kit with the refresh settings and prints them.
    RvSfdServer(float vsync_hz, int vsync_cycle);
    // Deletes killed objects (in error or not); reports objects that were never killed.
    ~RvSfdServer() override;
    RvSfdServer(const RvSfdServer&) = delete;
    RvSfdServer& operator=(const RvSfdServer&) = delete;

    int Register(RvSfdBase* object);
    void Unregister(RvSfdBase* object);
    void Execute();
    int IsAlive(int32_t id) const;
    int IsAnyAlive() const;

    int32_t m_iCapacity = kCapacity;
    RvSfdBase* m_pSlots[kCapacity] = {};
    int32_t m_iNextId = 0;

    float vsync_hz = 0.0f;
    int vsync_cycle = 0;
    unsigned execute_count = 0; // raised by every step
};

// The root of the movie objects: registers itself at construction (the error bit when that fails)
// and unregisters at destruction. Callers that want an object gone call Kill; the server deletes
// it at the first step after its time-to-live has run out.
class RvSfdBase : public OxBase {
public:
    RvSfdBase();
    ~RvSfdBase() override;
    RvSfdBase(const RvSfdBase&) = delete;
    RvSfdBase& operator=(const RvSfdBase&) = delete;

    // Stop, release, then the killed bit.
    virtual void Kill();
    virtual void Release() {}
    virtual void Update() {}
    virtual void Stop() {}

    // A killed object counts its time-to-live down; true once it is below 0.
    bool StepTtl();
    bool IsKilled() const { return (m_uFlags & RVSFD_BASE_KILLED) != 0; }
    bool IsError() const { return (m_uFlags & RVSFD_BASE_ERROR) != 0; }
    void SetTtl(int32_t ttl) { m_iTtl = ttl; }

    int32_t m_iTtl = 0;
    int32_t m_iId = -1;
};

// Null before RvSfdServerCreate and after RvSfdServerDestroy.
extern RvSfdServer* g_pRvSfdServer;

// 1, or 0 when a server exists already or cannot be made. The application passes 60.0 and 1.
int RvSfdServerCreate(float vsync_hz, int vsync_cycle);
// The per-frame step; nothing without a server.
void RvSfdServerExecute();
// Deletes the server; nothing without one.
void RvSfdServerDestroy();
int RvSfdServerIsAlive(int32_t id);
int RvSfdServerIsAnyAlive();
// 0 without a server, for a null object, or when every slot is taken.
int RvSfdServerRegister(RvSfdBase* object);
void RvSfdServerUnregister(RvSfdBase* object);
