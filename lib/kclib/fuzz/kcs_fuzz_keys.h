// A fixed key file for the fuzz targets (a pattern, not a secret), written once to a private
// temporary folder and named through VELOTREK_KEY_FILE.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kclib/kcs_aes.h"

inline void KcsFuzzUseTestKeys() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/kclib_fuzz_keys_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr)
        return;
    const std::string path = std::string(dir) + "/platform.keys";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    for (size_t i = 0; i < KCS_KEY_FILE_SIZE; ++i)
        std::fputc(int((i * 37 + 11) % 251), file);
    std::fclose(file);
    chmod(path.c_str(), 0600);
    setenv("VELOTREK_KEY_FILE", path.c_str(), 1);
    static std::string folder;
    folder = dir;
    std::atexit([] {
        unlink((folder + "/platform.keys").c_str());
        rmdir(folder.c_str());
    });
}
