// The scene the pixel tests draw into: a perspective environment over the whole device looking
// down -z from the origin (near 1, far 100), a black clear colour and the spangle server it sorts
// with; and the standard shaders compiled on demand from the model library's sources.
#pragma once

#include "kernel/lwk_server.h"
#include "common/lwk_env.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_system.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zetest {

// Makes the server and the environment (both the caller's to stop with StopPixelScene) and
// makes the environment current; false when the environment failed.
inline bool StartPixelScene(uint32_t width, uint32_t height, LwkSpangleServer** server, ZeScreen* screen,
                            ZeCamera* camera, ZeEnv** env) {
    *server = new LwkSpangleServer(64);
    LwkSetSpangleServer(*server);
    const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&black);
    screen->SetRect(0.0f, 0.0f, float(width), float(height));
    screen->SetCenter(float(width) / 2, float(height) / 2);
    screen->SetViewport(0.0f, 0.0f, float(width), float(height));
    camera->SetPosition(0.0f, 0.0f, 0.0f);
    camera->SetTarget(0.0f, 0.0f, -1.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    camera->SetFovy(0x2AAA);
    camera->SetAspect(float(width) / float(height));
    camera->SetNear(1.0f);
    camera->SetFar(100.0f);
    *env = new ZeEnv(16);
    if ((*env)->IsFailed()) {
        return false;
    }
    (*env)->SetCamera(camera);
    (*env)->SetScreen(screen);
    ZeSetCurrentEnv(*env);
    return true;
}

inline void StopPixelScene(LwkSpangleServer** server, ZeEnv** env) {
    ZeSetCurrentEnv(nullptr);
    LwkSetEnv(nullptr);
    delete *env;
    *env = nullptr;
    LwkClearSpangleServer();
    delete *server;
    *server = nullptr;
}

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the sources from `dir` into the two strings (which must outlive the shaders), sets up the
// compile-on-demand standard shaders with the default feature table and a 64-entry cache; false
// when a source cannot be read.
inline bool StartStdShaders(const std::string& dir, std::string* vertex, std::string* pixel) {
    *vertex = ReadTextFile(dir + "/kxstdshader.vs");
    *pixel = ReadTextFile(dir + "/kxstdshader.ps");
    if (vertex->empty() || pixel->empty()) {
        return false;
    }
    ZeStdShaderEnable(1);
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(1);
    ZeStdShaderSetSources(vertex->data(), uint32_t(vertex->size()), pixel->data(), uint32_t(pixel->size()));
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    ZeStdShaderSetFeatureTable(ZeStdShaderDefaultFeatureTable());
    ZeStdShaderInitCache(&config, 64);
    return true;
}

inline void StopStdShaders() {
    ZeStdShaderShutdown();
    ZeStdShaderEnable(0);
    ZeStdShaderFreeSources();
}

}  // namespace zetest
