// platform/network: the network adapters, their IPv4 settings and wireless connections.
//
// Contract
// - IPv4 values hold their first octet in the lowest byte (network order in memory); 0 is none.
// - NetworkBackendGet answers the backend that `VELOTREK_NET` names when first asked: "host"
//   reads this machine (adapters from getifaddrs and /sys/class/net/<if>/, addresses with their
//   duplicate and permanent flags from netlink, default routes from /proc/net/route, DNS
//   servers from /etc/resolv.conf) and refuses every change with a failure, since changing the
//   host's network needs a network manager and privileges this program does not have; anything
//   else gives the simulated backend, whose adapters and access points are set up through
//   SimulatedNetwork. NetworkBackendResetForTests forgets both.
// - Every listing writes each adapter's "EnableDhcp" (32-bit, 1 for a dynamic address) under the
//   machine key "SYSTEM\CurrentControlSet\services\Tcpip\Parameters\Interfaces\<name>".
// - Changes take a netsh argument text (the words after "netsh"), which is parsed, never handed
//   to a shell; RunNetsh answers the command's exit code (0 success).
// - A wireless profile is the standard profile text; the backend keeps it only in memory (one
//   that stored profiles would write them mode 0600) and never logs its key material.
// - Thread safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Adapter types.
constexpr uint32_t kNetTypeOther = 1;
constexpr uint32_t kNetTypeEthernet = 6;
constexpr uint32_t kNetTypeLoopback = 24;
constexpr uint32_t kNetTypeWireless = 71;

struct NetAdapter {
    uint32_t index = 0;
    std::string name;
    uint8_t mac[8] = {};
    uint32_t mac_length = 0;
    uint32_t type = kNetTypeOther;
    bool operational = false;  // the link is up
};

struct NetIpv4Setting {
    bool dhcp = false;
    bool has_address = false;
    uint32_t address = 0;
    uint32_t prefix_length = 0;
    bool duplicate = false;
    std::vector<uint32_t> gateways;
    std::vector<uint32_t> dns_servers;
};

struct NetWlanState {
    int32_t state = 0;  // 1 connected
    uint32_t signal_quality = 0;  // 0-100
};

class NetworkBackend {
public:
    virtual ~NetworkBackend();
    virtual bool ListAdapters(std::vector<NetAdapter>* adapters) = 0;
    virtual bool GetIpv4(uint32_t index, NetIpv4Setting* setting) = 0;
    // The exit code; -1 when the command could not run.
    virtual int RunNetsh(const std::string& arguments) = 0;
    virtual bool ReleaseDhcp(uint32_t index) = 0;
    virtual bool RenewDhcp(uint32_t index) = 0;
    virtual bool SetWlanProfile(uint32_t index, const std::string& profile) = 0;
    virtual bool WlanConnect(uint32_t index, const std::string& profile_name) = 0;
    virtual bool WlanQuery(uint32_t index, NetWlanState* state) = 0;
    virtual bool WlanDisconnect(uint32_t index) = 0;
};

NetworkBackend& NetworkBackendGet();
void NetworkBackendResetForTests();
// Writes "EnableDhcp" of an adapter (see the contract).
bool NetworkWriteDhcpFlag(const std::string& adapter_name, bool dhcp);
// "a.b.c.d" to an IPv4 value; false for anything else.
bool NetworkParseIpv4(const std::string& text, uint32_t* value);

// The simulated backend's set-up (tests, and the program when no host is asked for).
class SimulatedNetwork {
public:
    static void AddAdapter(const NetAdapter& adapter, const NetIpv4Setting& setting);
    static void SetOperational(uint32_t index, bool up);
    static void AddAccessPoint(const std::string& ssid, const std::string& pass_phrase, uint32_t quality);
    // The argument texts run so far, in order.
    static std::vector<std::string> Commands();
    // The profiles stored so far (name and text), in order.
    static std::vector<std::pair<std::string, std::string>> Profiles();
    static int ReleaseCount();
    static int RenewCount();
};

std::unique_ptr<NetworkBackend> MakeHostNetworkBackend();

}  // namespace plat
