// The sound system: the ADX stream ports and the sound-effect package manager, started in two
// steps around the base library's ADX system and stepped once a frame. This build keeps only the
// start-up record and the system's state; no port plays yet. Main thread only.
#pragma once

#include <cstdint>

// The sound-effect package manager's configuration (18 words).
struct QeSePackageConfig {
    int32_t max_cue_sheets;  // 16
    int32_t max_se_objects;  // 16
    int32_t kit_memory_size; // 256
    int32_t words3to5[3];
    int32_t use_system_allocator; // 1
    int32_t reserved[11];
};
static_assert(sizeof(QeSePackageConfig) == 72, "the package configuration is 18 words");

// The start record the application fills (zeroed, then the named values).
struct QeSystemConfig {
    int32_t first_word;     // 0
    int32_t adx_port_count; // 5
    void* window;           // the application's window
    int32_t word3;          // 0
    QeSePackageConfig se_package;
};

// System flag bits.
constexpr uint32_t QE_SYSTEM_BEGUN = 0x1;
constexpr uint32_t QE_SYSTEM_PORTS = 0x2;
constexpr uint32_t QE_SYSTEM_SE_PACKAGE = 0x4;

// 0, or -1 for a null record. Keeps the record's port count; the package manager is running.
int QeSystemInitBegin(const QeSystemConfig* config);
// Makes the configured ports; 0.
int QeSystemInitEnd();
// The per-frame step; 0.
int QeSystemExecute();
// Ends the package manager; 0. The ports go with the ADX system's end.
int QeSystemEnd();

// The system flags (QE_SYSTEM_*): 0 before QeSystemInitBegin and after QeSystemEnd.
uint32_t QeSystemGetFlags();
// The port count taken from the start record (0 before QeSystemInitEnd).
int32_t QeSystemGetPortCount();
