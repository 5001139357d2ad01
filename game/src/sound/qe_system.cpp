#include "sound/qe_system.h"

namespace {

uint32_t g_flags = 0;
int32_t g_configured_ports = 0;
int32_t g_ports = 0;

} // namespace

int QeSystemInitBegin(const QeSystemConfig* config) {
    if (config == nullptr) {
        return -1;
    }
    g_configured_ports = config->adx_port_count;
    g_flags = QE_SYSTEM_BEGUN | QE_SYSTEM_SE_PACKAGE;
    return 0;
}

int QeSystemInitEnd() {
    g_ports = g_configured_ports;
    g_flags |= QE_SYSTEM_PORTS;
    return 0;
}

int QeSystemExecute() {
    return 0;
}

int QeSystemEnd() {
    g_flags = 0;
    g_ports = 0;
    g_configured_ports = 0;
    return 0;
}

uint32_t QeSystemGetFlags() {
    return g_flags;
}

int32_t QeSystemGetPortCount() {
    return g_ports;
}
