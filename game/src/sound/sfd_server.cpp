/*
 * Keeps the living movie objects in a fixed table and drives them once a frame. An object enters
 * the table from its base constructor and leaves it from its base destructor, both by way of the
 * free functions and g_pRvSfdServer. Execute updates objects that are not in error until Kill
 * marks them; from then on the time-to-live counts down, and the server deletes the object once it
 * falls below 0. The server must be created before the first object, or that object starts in
 * error.
 */
#include "sound/sfd_server.h"

#include "oxmere/ox_debug.h"
#include "platform/movie_kit.h"

#include <new>

RvSfdServer* g_pRvSfdServer = nullptr;

RvSfdServer::RvSfdServer(float hz, int cycle) : vsync_hz(hz), vsync_cycle(cycle) {
    SetTag(OX_TAG('S', 'F', 'D', 'S'));
    plat::MwsfdInitPrm prm = {hz, cycle, 2, 0};
    plat::mwPlyInitSfdFx(&prm);
    OxPrint("\n[rvsfd]-- system.\n");
    OxPrint("\tV-Sync Hz       ... %.3f\n", double(hz));
    OxPrint("\tV-Sync Cycle    ... %d\n", cycle);
    OxPrint("\trender laytency ... %d\n", 2);
    OxPrint("\ttimer channel   ... %d\n", plat::mwPlyGetTimerChannel());
    OxPrint("--\n");
    // Set last, since Register refuses objects until this bit is there.
    AddFlags(RVSFD_SERVER_VALID);
}

// Killed objects are stepped here until they go, without waiting for frames: a time-to-live of 2
// gives two updates and then the delete.
RvSfdServer::~RvSfdServer() {
    for (int32_t i = 0; i < m_iCapacity; ++i) {
        // A deleted object empties its slot, which then ends the loop.
        while (m_pSlots[i] != nullptr && m_pSlots[i]->IsKilled()) {
            RvSfdBase* object = m_pSlots[i];
            if (object->StepTtl()) {
                delete object;
            } else {
                object->Update();
            }
        }
    }
    for (int32_t i = 0; i < m_iCapacity; ++i) {
        if (m_pSlots[i] != nullptr) {
            OxPrint("[rvsfd]err: RvSfdBase has not been deleted.\n");
        }
    }
    plat::mwPlyFinishSfdFx();
}

// The whole table is searched for the object before a free slot is taken, so a second call adds no
// entry and keeps the old id.
int RvSfdServer::Register(RvSfdBase* object) {
    if ((m_uFlags & RVSFD_SERVER_ERROR) || !(m_uFlags & RVSFD_SERVER_VALID) || object == nullptr) {
        return 0;
    }
    for (RvSfdBase* slot : m_pSlots) {
        if (slot == object) {
            OxPrint("[rvsfd]war: registered twice.\n");
            return 1;
        }
    }
    for (RvSfdBase*& slot : m_pSlots) {
        if (slot == nullptr) {
            slot = object;
            object->m_iId = m_iNextId++;
            return 1;
        }
    }
    OxPrint("[rvsfd]err: cannot registe.\n");
    return 0;
}

void RvSfdServer::Unregister(RvSfdBase* object) {
    for (RvSfdBase*& slot : m_pSlots) {
        if (slot == object && object != nullptr) {
            slot = nullptr;
        }
    }
}

void RvSfdServer::Execute() {
    ++execute_count;
    for (RvSfdBase*& slot : m_pSlots) {
        RvSfdBase* object = slot;
        if (object == nullptr) {
            continue;
        }
        // Tested before the error bit, so a killed object in error is deleted too. The delete
        // clears the slot through Unregister, and the object must not be touched after it.
        if (object->StepTtl()) {
            delete object;
        } else if (!object->IsError()) {
            object->Update();
        }
    }
}

int RvSfdServer::IsAlive(int32_t id) const {
    for (const RvSfdBase* slot : m_pSlots) {
        if (slot != nullptr && slot->m_iId == id) {
            return 1;
        }
    }
    return 0;
}

int RvSfdServer::IsAnyAlive() const {
    for (const RvSfdBase* slot : m_pSlots) {
        if (slot != nullptr) {
            return 1;
        }
    }
    return 0;
}

RvSfdBase::RvSfdBase() {
    SetTag(OX_TAG('S', 'F', 'D', 'B'));
    if (RvSfdServerRegister(this) == 0) {
        AddFlags(RVSFD_BASE_ERROR);
    }
}

RvSfdBase::~RvSfdBase() {
    // Still 0 or more when the object is deleted before the server's countdown has ended.
    if (m_iTtl >= 0) {
        OxPrint("[rvsfd]war: TTL doesn't pass.<%d>\n", m_iTtl);
    }
    RvSfdServerUnregister(this);
}

// The object stays registered and allocated after this; the server's countdown deletes it later.
void RvSfdBase::Kill() {
    Stop();
    Release();
    AddFlags(RVSFD_BASE_KILLED);
}

bool RvSfdBase::StepTtl() {
    if (!IsKilled()) {
        return false;
    }
    // With the default of 0, the first step after Kill gives -1 and so asks for the delete.
    --m_iTtl;
    return m_iTtl < 0;
}

// A server that exists already keeps its settings, and the new arguments are dropped.
int RvSfdServerCreate(float vsync_hz, int vsync_cycle) {
    if (g_pRvSfdServer != nullptr) {
        return 0;
    }
    g_pRvSfdServer = new (std::nothrow) RvSfdServer(vsync_hz, vsync_cycle);
    return g_pRvSfdServer != nullptr ? 1 : 0;
}

void RvSfdServerExecute() {
    if (g_pRvSfdServer != nullptr) {
        g_pRvSfdServer->Execute();
    }
}

void RvSfdServerDestroy() {
    RvSfdServer* server = g_pRvSfdServer;
    if (server == nullptr) {
        return;
    }
    delete server; // objects deleted on the way still reach the server to unregister
    g_pRvSfdServer = nullptr;
}

int RvSfdServerIsAlive(int32_t id) {
    return g_pRvSfdServer != nullptr ? g_pRvSfdServer->IsAlive(id) : 0;
}

int RvSfdServerIsAnyAlive() {
    return g_pRvSfdServer != nullptr ? g_pRvSfdServer->IsAnyAlive() : 0;
}

int RvSfdServerRegister(RvSfdBase* object) {
    return g_pRvSfdServer != nullptr ? g_pRvSfdServer->Register(object) : 0;
}

void RvSfdServerUnregister(RvSfdBase* object) {
    if (g_pRvSfdServer != nullptr) {
        g_pRvSfdServer->Unregister(object);
    }
}
