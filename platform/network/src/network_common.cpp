#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/network.h"
#include "platform/registry.h"

namespace plat {

NetworkBackend::~NetworkBackend() = default;

std::unique_ptr<NetworkBackend> MakeSimulatedNetworkBackend();

namespace {

std::mutex g_backend_mutex;
std::unique_ptr<NetworkBackend> g_backend;

}  // namespace

NetworkBackend& NetworkBackendGet() {
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    if (!g_backend) {
        const char* choice = std::getenv("VELOTREK_NET");
        g_backend = choice && std::string(choice) == "host" ? MakeHostNetworkBackend() : MakeSimulatedNetworkBackend();
    }
    return *g_backend;
}

void SimulatedNetworkReset();

void NetworkBackendResetForTests() {
    std::lock_guard<std::mutex> lock(g_backend_mutex);
    g_backend.reset();
    SimulatedNetworkReset();
}

bool NetworkWriteDhcpFlag(const std::string& adapter_name, bool dhcp) {
    std::u16string path = u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\";
    for (unsigned char c : adapter_name) {
        if (c == '\\' || c < 0x20 || c >= 0x80) {
            return false;  // not a key name
        }
        path += static_cast<char16_t>(c);
    }
    RegKey* key = nullptr;
    if (RegCreateKey(RegRootLocalMachine(), path.c_str(), kRegOptionVolatile, kRegAllAccess, &key, nullptr) !=
        kErrorSuccess) {
        return false;
    }
    const uint32_t value = dhcp ? 1 : 0;
    const bool ok = RegSetValue(key, u"EnableDhcp", kRegDword, &value, sizeof value) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

bool NetworkParseIpv4(const std::string& text, uint32_t* value) {
    unsigned parts[4];
    char end;
    if (!value || text.size() > 15 ||
        std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
        return false;
    }
    for (char c : text) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] > 255) {
            return false;
        }
        v |= parts[i] << (8 * i);
    }
    *value = v;
    return true;
}

}  // namespace plat
