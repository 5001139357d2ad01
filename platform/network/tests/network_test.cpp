// The simulated network's netsh texts and wireless profiles, and the host's read-only backend.
#include "platform/network.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Drives the network backend through its public interface and checks what it reports afterwards.
// The fixture gives each test fresh state and run-time folders and resets the backend before and
// after it. Two tests fill the simulated network and then change it, one with netsh texts and one
// with a wireless profile; the last selects the host backend and expects it to read the machine
// but refuse changes.
uint32_t Ip(const char* text) {
    uint32_t value = 0;
    EXPECT_TRUE(plat::NetworkParseIpv4(text, &value)) << text;
    return value;
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp needs the six X at the end and replaces them in place, so m_root holds the real
        // folder name afterwards.
        m_root = std::string(base && *base ? base : "/tmp") + "/velotrek-net-XXXXXX";
        ASSERT_NE(mkdtemp(m_root.data()), nullptr);
        setenv("VELOTREK_STATE_DIR", (m_root + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        unsetenv("VELOTREK_NET");
        // Comes after the environment is set, so that a backend made from here on meets the new
        // folders.
        plat::NetworkBackendResetForTests();
    }
    void TearDown() override {
        plat::NetworkBackendResetForTests();
        unsetenv("VELOTREK_NET");
        unsetenv("VELOTREK_STATE_DIR");
        unsetenv("VELOTREK_RUNTIME_DIR");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    std::string m_root;
};

TEST_F(NetworkTest, NetshTextsChangeTheSimulatedAdapter) {
    plat::NetAdapter wired;
    wired.index = 11;
    wired.name = "{11}";
    wired.type = plat::kNetTypeEthernet;
    wired.mac_length = 6;
    plat::NetIpv4Setting dhcp;
    // Starts with DHCP on, so the later check that it is off shows that the static command took
    // effect.
    dhcp.dhcp = true;
    plat::SimulatedNetwork::AddAdapter(wired, dhcp);
    plat::NetworkBackend& net = plat::NetworkBackendGet();
    // The cases run in order on one adapter, and the checks below see their combined result. The
    // refused ones fail for different reasons: an octet above 255, an adapter that does not exist,
    // surplus words, another netsh context and an empty text.
    struct Case {
        const char* text;
        int exit_code;
    } cases[] = {
        {"interface ipv4 set address 11 static 192.168.1.20 255.255.255.0 192.168.1.1", 0},
        {"interface ipv4 delete dns 11 all validate=no", 0},
        {"interface ipv4 add dns 11 validate=no 8.8.8.8", 0},
        {"interface ipv4 add dns 11 validate=no 8.8.8.800", 1},
        {"interface ipv4 set address 12 dhcp", 1},
        {"interface ipv4 set address 11 static 1.2.3.4 255.0.0.0 & reboot", 1},
        {"firewall set opmode disable", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net.RunNetsh(c.text), c.exit_code) << c.text;
    }
    plat::NetIpv4Setting setting;
    ASSERT_TRUE(net.GetIpv4(11, &setting));
    EXPECT_FALSE(setting.dhcp);
    EXPECT_EQ(setting.address, Ip("192.168.1.20"));
    EXPECT_EQ(setting.prefix_length, 24u);
    EXPECT_EQ(setting.gateways, std::vector<uint32_t>{Ip("192.168.1.1")});
    EXPECT_EQ(setting.dns_servers, std::vector<uint32_t>{Ip("8.8.8.8")});
    // All eight texts are recorded, the five refused ones included.
    EXPECT_EQ(plat::SimulatedNetwork::Commands().size(), std::size(cases));

    // Listing writes the adapter's DHCP flag into the store.
    std::vector<plat::NetAdapter> adapters;
    ASSERT_TRUE(net.ListAdapters(&adapters));
    plat::RegKey* key = nullptr;
    ASSERT_EQ(plat::RegOpenKey(plat::RegRootLocalMachine(),
                               u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\{11}",
                               plat::kRegRead, &key),
              plat::kErrorSuccess);
    // 9 is neither flag value, so a query that succeeds without writing the value is noticed.
    uint32_t value = 9, size = sizeof value;
    EXPECT_EQ(plat::RegQueryValue(key, u"EnableDhcp", nullptr, &value, &size), plat::kErrorSuccess);
    EXPECT_EQ(value, 0u);
    plat::RegCloseKey(key);
}

TEST_F(NetworkTest, WirelessConnectsOnlyToAKnownAccessPoint) {
    plat::NetAdapter wireless;
    wireless.index = 3;
    wireless.name = "{W}";
    wireless.type = plat::kNetTypeWireless;
    plat::SimulatedNetwork::AddAdapter(wireless, plat::NetIpv4Setting{});
    // The SSID and pass phrase hold characters that XML must escape; the connection comes up only
    // if the profile's escaped forms are turned back exactly.
    plat::SimulatedNetwork::AddAccessPoint("cab<&>", "pass\"word", 77);
    plat::NetworkBackend& net = plat::NetworkBackendGet();
    const std::string profile =
        "<WLANProfile><name>cab&lt;&amp;&gt;</name><SSIDConfig><SSID><name>cab&lt;&amp;&gt;</name></SSID>"
        "</SSIDConfig><MSM><security><sharedKey><keyMaterial>pass&quot;word</keyMaterial></sharedKey></security>"
        "</MSM></WLANProfile>";
    ASSERT_TRUE(net.SetWlanProfile(3, profile));
    ASSERT_TRUE(net.WlanConnect(3, "cab<&>"));
    plat::NetWlanState state;
    ASSERT_TRUE(net.WlanQuery(3, &state));
    EXPECT_EQ(state.state, 1);
    EXPECT_EQ(state.signal_quality, 77u);
    EXPECT_TRUE(net.WlanDisconnect(3));
    ASSERT_TRUE(net.WlanQuery(3, &state));
    EXPECT_EQ(state.state, 0);
    // No profile has this name, so the call itself fails; a stored profile without a matching
    // access point would answer true.
    EXPECT_FALSE(net.WlanConnect(3, "unknown"));
}

TEST_F(NetworkTest, HostBackendListsThisMachineAndRefusesChanges) {
    setenv("VELOTREK_NET", "host", 1);
    // SetUp has already reset the backend with the variable unset, so a second reset is needed for
    // the new choice to count.
    plat::NetworkBackendResetForTests();
    plat::NetworkBackend& net = plat::NetworkBackendGet();
    std::vector<plat::NetAdapter> adapters;
    ASSERT_TRUE(net.ListAdapters(&adapters));
    // Stays false when "lo" is missing as well as when its type is wrong, so one check after the
    // loop covers both.
    bool loopback = false;
    for (const plat::NetAdapter& a : adapters) {
        if (a.name == "lo") {
            loopback = a.type == plat::kNetTypeLoopback;
            plat::NetIpv4Setting setting;
            ASSERT_TRUE(net.GetIpv4(a.index, &setting));
            EXPECT_EQ(setting.address, Ip("127.0.0.1"));
            EXPECT_EQ(setting.prefix_length, 8u);
            EXPECT_FALSE(setting.dhcp);
        }
    }
    EXPECT_TRUE(loopback);
    // The simulated network answers 0 or 1, so -1 also shows that the host backend was the one
    // asked.
    EXPECT_EQ(net.RunNetsh("interface ipv4 set address 1 dhcp"), -1);
    EXPECT_FALSE(net.RenewDhcp(1));
    EXPECT_FALSE(net.SetWlanProfile(1, "<WLANProfile/>"));
}

}  // namespace
