#include "sound/sfd_server.h"

#include <new>

RvSfdServer* g_pRvSfdServer = nullptr;

int RvSfdServerCreate(float vsync_hz, int vsync_cycle) {
    if (g_pRvSfdServer != nullptr) {
        return 0;
    }
    g_pRvSfdServer = new (std::nothrow) RvSfdServer();
    if (g_pRvSfdServer == nullptr) {
        return 0;
    }
    g_pRvSfdServer->vsync_hz = vsync_hz;
    g_pRvSfdServer->vsync_cycle = vsync_cycle;
    return 1;
}

void RvSfdServerExecute() {
    if (g_pRvSfdServer != nullptr) {
        ++g_pRvSfdServer->execute_count;
    }
}

void RvSfdServerDestroy() {
    delete g_pRvSfdServer;
    g_pRvSfdServer = nullptr;
}
