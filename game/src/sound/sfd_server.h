// The movie server: one instance that the movie players register with, stepped once a frame by
// the application. This build keeps the server and its refresh settings; no movie plays yet. Main
// thread only.
#pragma once

class RvSfdServer {
public:
    float vsync_hz = 0.0f;
    int vsync_cycle = 0;
    unsigned execute_count = 0; // raised by every RvSfdServerExecute
};

// Null before RvSfdServerCreate and after RvSfdServerDestroy.
extern RvSfdServer* g_pRvSfdServer;

// 1, or 0 when a server exists already or cannot be made. The application passes 60.0 and 1.
int RvSfdServerCreate(float vsync_hz, int vsync_cycle);
// The per-frame step; nothing without a server.
void RvSfdServerExecute();
// Deletes the server; nothing without one.
void RvSfdServerDestroy();
