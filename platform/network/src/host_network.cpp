// The host's network, read only: adapters, addresses, routes and name servers of this machine.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/network.h"

namespace plat {

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

struct AddressFlags {
    bool found = false;
    uint32_t address = 0;
    uint32_t prefix = 0;
    bool permanent = false;
    bool duplicate = false;
};

// The first IPv4 address of the interface with its flags, through a netlink address dump.
AddressFlags NetlinkAddress(uint32_t index) {
    AddressFlags result;
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return result;
    }
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.message.ifa_family = AF_INET;
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        close(fd);
        return result;
    }
    alignas(nlmsghdr) char buffer[16384];
    bool done = false;
    while (!done) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        const size_t length = static_cast<size_t>(n);
        size_t offset = 0;
        for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buffer);
             offset + sizeof(nlmsghdr) <= length && h->nlmsg_len >= sizeof(nlmsghdr) && offset + h->nlmsg_len <= length;
             offset += NLMSG_ALIGN(h->nlmsg_len), h = reinterpret_cast<nlmsghdr*>(buffer + offset)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWADDR) {
                continue;
            }
            auto* message = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
            if (message->ifa_index != index || result.found) {
                continue;
            }
            uint32_t flags = message->ifa_flags;
            uint32_t address = 0;
            bool has_address = false;
            int attributes = static_cast<int>(IFA_PAYLOAD(h));
            for (rtattr* a = IFA_RTA(message); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
                if (a->rta_type == IFA_LOCAL && RTA_PAYLOAD(a) == 4) {
                    std::memcpy(&address, RTA_DATA(a), 4);
                    has_address = true;
                } else if (a->rta_type == IFA_ADDRESS && RTA_PAYLOAD(a) == 4 && !has_address) {
                    std::memcpy(&address, RTA_DATA(a), 4);
                } else if (a->rta_type == IFA_FLAGS && RTA_PAYLOAD(a) == 4) {
                    std::memcpy(&flags, RTA_DATA(a), 4);
                }
            }
            result.found = true;
            result.address = address;
            result.prefix = message->ifa_prefixlen;
            result.permanent = (flags & IFA_F_PERMANENT) != 0;
            result.duplicate = (flags & IFA_F_DADFAILED) != 0;
        }
    }
    close(fd);
    return result;
}

class HostBackend : public NetworkBackend {
public:
    bool ListAdapters(std::vector<NetAdapter>* adapters) override {
        adapters->clear();
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            return false;
        }
        std::map<std::string, NetAdapter> by_name;
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_name) {
                continue;
            }
            NetAdapter& adapter = by_name[i->ifa_name];
            adapter.name = i->ifa_name;
            adapter.index = if_nametoindex(i->ifa_name);
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_PACKET) {
                const auto* link = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
                adapter.mac_length = link->sll_halen <= 8 ? link->sll_halen : 0;
                std::memcpy(adapter.mac, link->sll_addr, adapter.mac_length);
            }
        }
        freeifaddrs(list);
        for (auto& [name, adapter] : by_name) {
            const std::string sys = "/sys/class/net/" + name;
            const std::string type = ReadFirstLine(sys + "/type");
            std::ifstream wireless(sys + "/wireless");
            adapter.type = type == "772" ? kNetTypeLoopback
                           : wireless   ? kNetTypeWireless
                           : type == "1" ? kNetTypeEthernet
                                         : kNetTypeOther;
            adapter.operational = ReadFirstLine(sys + "/operstate") == "up";
            adapters->push_back(adapter);
            NetIpv4Setting setting;
            GetIpv4(adapter.index, &setting);
            NetworkWriteDhcpFlag(adapter.name, setting.dhcp);
        }
        return true;
    }
    bool GetIpv4(uint32_t index, NetIpv4Setting* setting) override {
        *setting = NetIpv4Setting{};
        char name[IF_NAMESIZE] = {};
        if (!if_indextoname(index, name)) {
            return false;
        }
        const AddressFlags address = NetlinkAddress(index);
        if (address.found) {
            setting->has_address = true;
            setting->address = address.address;
            setting->prefix_length = address.prefix;
            setting->duplicate = address.duplicate;
            setting->dhcp = !address.permanent;  // a leased address is not permanent
        }
        std::ifstream routes("/proc/net/route");
        std::string line;
        std::getline(routes, line);
        while (std::getline(routes, line)) {
            std::istringstream fields(line);
            std::string interface, destination, gateway;
            fields >> interface >> destination >> gateway;
            if (interface == name && destination == "00000000") {
                setting->gateways.push_back(static_cast<uint32_t>(std::stoul(gateway, nullptr, 16)));
            }
        }
        std::ifstream resolv("/etc/resolv.conf");
        while (std::getline(resolv, line)) {
            std::istringstream fields(line);
            std::string word, server;
            fields >> word >> server;
            uint32_t value;
            if (word == "nameserver" && NetworkParseIpv4(server, &value)) {
                setting->dns_servers.push_back(value);
            }
        }
        return true;
    }
    // Changing the host's network needs a network manager and privileges: refused.
    int RunNetsh(const std::string&) override { return -1; }
    bool ReleaseDhcp(uint32_t) override { return false; }
    bool RenewDhcp(uint32_t) override { return false; }
    bool SetWlanProfile(uint32_t, const std::string&) override { return false; }
    bool WlanConnect(uint32_t, const std::string&) override { return false; }
    bool WlanQuery(uint32_t, NetWlanState*) override { return false; }
    bool WlanDisconnect(uint32_t) override { return false; }
};

}  // namespace

std::unique_ptr<NetworkBackend> MakeHostNetworkBackend() { return std::make_unique<HostBackend>(); }

}  // namespace plat
