// The network roles on the simulated network: requests of steps, their results, the settling
// wait on a test clock, media switches and connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "kclib/kc_network.h"
#include "kclib_testing.h"
#include "platform/network.h"
#include "platform/os.h"

namespace {

// Runs the two network roles, 0 and 1, against a simulated set of adapters. A test adds its
// adapters first, opens the module, starts a request that returns 0 once accepted, and takes the
// outcome from kcNetworkWait; variables handed to the request are checked only after that wait.
// The request forms return the outcome in one call and keep the value in a slot that can be read
// once. Adapters, recorded commands and the clock are shared by the whole process, so the fixture
// resets them around each test.
uint32_t Ip(const char* text) {
    uint32_t value = 0;
    EXPECT_TRUE(plat::NetworkParseIpv4(text, &value)) << text;
    return value;
}

// The name follows from the index and the last MAC byte from the serial, so a test can tell from
// an answer which adapter gave it. The leading 0x02 marks a locally administered address.
plat::NetAdapter Adapter(uint32_t index, uint32_t type, uint8_t serial, bool up = true) {
    plat::NetAdapter a;
    a.index = index;
    a.name = "{nic-" + std::to_string(index) + "}";
    a.type = type;
    a.mac_length = 6;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, serial};
    std::memcpy(a.mac, mac, 6);
    a.operational = up;
    return a;
}

// An adapter that already holds a usable DHCP address; the prefix of 24 equals the mask
// 255.255.255.0. The tests expect DHCP status 3 for it.
plat::NetIpv4Setting Leased() {
    plat::NetIpv4Setting s;
    s.dhcp = true;
    s.has_address = true;
    s.address = Ip("192.168.7.100");
    s.prefix_length = 24;
    return s;
}

class KcNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::NetworkBackendResetForTests();
        // Every counter read moves the clock on 50 ms, so the 10-second settling passes in steps.
        plat::TestClockSet(1000ull * 1000000000ull, 50ull * 1000000ull);
    }
    // The module closes before the clock and the backend under it are reset. A test may have
    // closed it already; exit then returns -3, which is ignored here.
    void TearDown() override {
        kcNetworkExit();
        plat::TestClockClear();
        plat::NetworkBackendResetForTests();
    }
    kclibtest::FreshDirs m_dirs;
};

TEST_F(KcNetworkTest, ArgumentsRolesAndMissingAdapters) {
    uint32_t status = 9;
    // Before init the call is refused with -3, although role and pointer are valid.
    EXPECT_EQ(kcNetworkGetDhcpStatus(0, &status), -3);
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1), Leased());
    ASSERT_EQ(kcNetworkInit(), 0);
    EXPECT_EQ(kcNetworkInit(), -4);
    EXPECT_EQ(kcNetworkGetDhcpStatus(2, &status), -2);
    EXPECT_EQ(kcNetworkGetDhcpStatus(0, nullptr), -2);
    // The answer goes into status while the request runs, so it is checked only after the wait
    // below. Until then a further request gets 1.
    ASSERT_EQ(kcNetworkGetDhcpStatus(0, &status), 0);
    EXPECT_EQ(kcNetworkRenewDhcp(0), 1); // a request runs
    EXPECT_EQ(kcNetworkGetStatus(), 1);
    EXPECT_EQ(kcNetworkWait(), 0);
    EXPECT_EQ(status, 3u); // DHCP with a usable address
    uint8_t mac[6] = {};
    // The MAC address comes back from the call itself, with no wait. The length must cover all six
    // bytes: 5 is refused.
    ASSERT_EQ(kcNetworkGetMacAddress(0, mac, 6), 0);
    EXPECT_EQ(mac[5], 1);
    EXPECT_EQ(kcNetworkGetMacAddress(0, mac, 5), -2);

    // Role 1 has no adapter.
    EXPECT_EQ(kcNetworkGetMacAddress(1, mac, 6), -1);
    // A missing adapter does not stop the request from starting; the wait reports it as -1. The
    // request forms report the same condition as -14.
    ASSERT_EQ(kcNetworkGetDhcpStatus(1, &status), 0);
    EXPECT_EQ(kcNetworkWait(), -1);
    EXPECT_EQ(requestDhcpStatusEth1(0), -14);
    EXPECT_EQ(requestMacAddress(1, 0), -14);
    EXPECT_EQ(requestMacAddressEth0(0), 0);
    uint8_t stored[6] = {};
    EXPECT_EQ(kcNetworkGetRequestedMacAddressEth0(stored), 0);
    EXPECT_EQ(kcNetworkGetRequestedMacAddressEth0(stored), -5); // read once
}

TEST_F(KcNetworkTest, ModifiedSettingsNeedAUsableAddressAfterSettling) {
    plat::SimulatedNetwork::AddAdapter(Adapter(11, plat::kNetTypeEthernet, 1), Leased());
    ASSERT_EQ(kcNetworkInit(), 0);
    struct Case {
        const char* address;
        const char* mask;
        int32_t result;
    } cases[] = {{"169.254.10.20", "255.255.0.0", -17},
                 {"169.254.10.20", "255.255.255.0", 0},
                 {"169.254.0.20", "255.255.255.0", -17},
                 {"192.168.1.20", "255.255.255.0", 0},
                 {"224.0.0.1", "255.255.255.0", -2}};
    for (const Case& c : cases) {
        // The leading 0 asks for a static address; the leading 1 in the request further down asks
        // for DHCP.
        const KcNetworkProperty property{0, Ip(c.address), Ip(c.mask), 0, 0, 0};
        ASSERT_EQ(kcNetworkModifyProperty(0, &property), 0);
        uint64_t start = 0, end = 0;
        plat::QueryPerformanceCounter(&start);
        EXPECT_EQ(kcNetworkWait(), c.result) << c.address << "/" << c.mask;
        plat::QueryPerformanceCounter(&end);
        // On the test clock ten seconds are 200 counter reads of 50 ms. The refused address is not
        // held to that time.
        if (c.result != -2) {
            EXPECT_GE(end - start, 10ull * 1000000000ull) << c.address; // the settling ran
        }
    }
    KcNetworkProperty read{};
    ASSERT_EQ(kcNetworkGetProperty(0, &read), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    // The multicast case ran last, so finding the address of the case before it shows that a
    // refused setting leaves the adapter as it was.
    EXPECT_EQ(read.address, Ip("192.168.1.20"));
    EXPECT_EQ(read.flags, 0u);
    // The request form keeps its result in the role's slot.
    const KcNetworkProperty dhcp{1, 0, 0, 0, 0, 0};
    EXPECT_EQ(requestModifyPropertyEth0(&dhcp, 0), 0);
    uint32_t status = 0;
    EXPECT_EQ(requestDhcpStatus(0, 0), 0);
    ASSERT_EQ(kcNetworkGetRequestedDhcpStatus(0, &status), 0);
    EXPECT_EQ(status, 3u);
    EXPECT_EQ(kcNetworkGetRequestedDhcpStatus(0, &status), -5);
}

TEST_F(KcNetworkTest, LinkDownRenewalAndRequestedProperty) {
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1, false), Leased());
    ASSERT_EQ(kcNetworkInit(), 0);
    // The renewal is accepted even though the link is down; the wait then gives -22, and the count
    // of 0 shows that the adapter was never asked to renew.
    ASSERT_EQ(kcNetworkRenewDhcp(0), 0);
    EXPECT_EQ(kcNetworkWait(), -22);
    EXPECT_EQ(plat::SimulatedNetwork::RenewCount(), 0);
    EXPECT_EQ(requestRenewDhcp(0, 0), -18);

    // A result of 2 is no failure: the property can be read although the link is down.
    EXPECT_EQ(requestPropertyEth0(0), 2);
    uint8_t area[KC_NETWORK_PROPERTY_AREA];
    ASSERT_EQ(kcNetworkGetRequestedPropertyEth0(area), 0);
    KcNetworkProperty property;
    // The getter fills plain bytes, so they are copied into the structure instead of being read
    // through a cast pointer. The area must be at least as large as the structure.
    std::memcpy(&property, area, sizeof property);
    EXPECT_EQ(property.flags, 1u); // bit 1 clear again
    EXPECT_EQ(property.address, Ip("192.168.7.100"));
    EXPECT_EQ(kcNetworkGetRequestedPropertyEth0(area), -5);
    EXPECT_EQ(kcNetworkGetStatus(), 2); // readable until the next update
    kcNetworkUpdate();
    EXPECT_EQ(kcNetworkGetStatus(), 0);

    plat::SimulatedNetwork::SetOperational(1, true);
    ASSERT_EQ(kcNetworkRenewDhcp(0), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    // The count is 1 in total, so neither attempt with the link down reached the backend.
    EXPECT_EQ(plat::SimulatedNetwork::RenewCount(), 1);
}

TEST_F(KcNetworkTest, MediaSwitchesAndConnections) {
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1), Leased());
    plat::SimulatedNetwork::AddAdapter(Adapter(2, plat::kNetTypeEthernet, 2), Leased());
    plat::SimulatedNetwork::AddAdapter(Adapter(3, plat::kNetTypeWireless, 3, false), plat::NetIpv4Setting{});
    plat::SimulatedNetwork::AddAccessPoint("cabinet-ap", "phrase-of-ap", 70);
    ASSERT_EQ(kcNetworkInit(), 0);
    uint32_t wireless = 9;
    ASSERT_EQ(kcNetworkSetMediaType(0, 0), 0); // already wired: nothing saved
    EXPECT_EQ(kcNetworkWait(), 0);
    // The saved medium of role 0 is looked up with 1 as the first argument, as the successful
    // switch below confirms.
    EXPECT_EQ(kcsSystemPropertyGetNetworkMediaType(1, &wireless), -1);
    ASSERT_EQ(kcNetworkSetMediaType(1, 1), 0); // no wireless extend adapter
    EXPECT_EQ(kcNetworkWait(), -1);
    EXPECT_EQ(kcsSystemPropertyGetNetworkMediaType(0, &wireless), -1);

    KcNetworkAccount account{};
    std::strcpy(account.name, "cabinet-ap");
    std::strcpy(account.pass_phrase, "phrase-of-ap");
    ASSERT_EQ(kcNetworkConnectAccessPoint(0, &account), 0);
    EXPECT_EQ(kcNetworkWait(), -11); // the wired adapter serves the role

    // With the role on the wireless adapter, the connection refused above is accepted with the
    // same account.
    ASSERT_EQ(kcNetworkSetMediaType(0, 1), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    ASSERT_EQ(kcsSystemPropertyGetNetworkMediaType(1, &wireless), 0);
    EXPECT_EQ(wireless, 1u);
    ASSERT_EQ(kcNetworkGetMediaType(0, &wireless), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    EXPECT_EQ(wireless, 1u);
    ASSERT_EQ(kcNetworkConnectAccessPoint(0, &account), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    uint8_t quality = 0;
    ASSERT_EQ(kcNetworkGetSignalStrength(0, &quality), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    EXPECT_EQ(quality, 70);
    const auto profiles = plat::SimulatedNetwork::Profiles();
    // Exactly one profile exists, so the connection refused with -11 left none behind.
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_NE(profiles[0].second.find("<keyMaterial>phrase-of-ap</keyMaterial>"), std::string::npos);

    // A new start takes the saved medium.
    ASSERT_EQ(kcNetworkExit(), 0);
    ASSERT_EQ(kcNetworkInit(), 0);
    ASSERT_EQ(kcNetworkGetMediaType(0, &wireless), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    EXPECT_EQ(wireless, 1u);
}

TEST_F(KcNetworkTest, MovePropertyTakesTheSettingToTheOtherMedium) {
    plat::NetIpv4Setting fixed;
    fixed.has_address = true;
    fixed.address = Ip("192.168.1.20");
    fixed.prefix_length = 24;
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1), fixed);
    plat::SimulatedNetwork::AddAdapter(Adapter(3, plat::kNetTypeWireless, 3), plat::NetIpv4Setting{});
    ASSERT_EQ(kcNetworkInit(), 0);
    ASSERT_EQ(kcNetworkMoveProperty(0, 1), 0);
    EXPECT_EQ(kcNetworkWait(), 0);
    plat::NetIpv4Setting after;
    // Both adapters are read from the backend directly, so the result does not rest on the
    // module's own view of them.
    ASSERT_TRUE(plat::NetworkBackendGet().GetIpv4(1, &after));
    EXPECT_TRUE(after.dhcp); // the static address left the source
    ASSERT_TRUE(plat::NetworkBackendGet().GetIpv4(3, &after));
    EXPECT_FALSE(after.dhcp);
    EXPECT_EQ(after.address, Ip("192.168.1.20"));
    ASSERT_EQ(kcNetworkMoveProperty(1, 1), 0); // no extend adapters
    EXPECT_EQ(kcNetworkWait(), -1);

    // A static automatic address is not moved.
    plat::NetIpv4Setting automatic = fixed;
    automatic.address = Ip("169.254.3.4");
    automatic.prefix_length = 16;
    ASSERT_EQ(kcNetworkExit(), 0);
    // The reset discards the adapters changed by the first move, so the empty command list below
    // speaks for the second move alone: -2 came before either adapter was touched.
    plat::NetworkBackendResetForTests();
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1), automatic);
    plat::SimulatedNetwork::AddAdapter(Adapter(3, plat::kNetTypeWireless, 3), plat::NetIpv4Setting{});
    ASSERT_EQ(kcNetworkInit(), 0);
    ASSERT_EQ(kcNetworkMoveProperty(0, 1), 0);
    EXPECT_EQ(kcNetworkWait(), -2);
    EXPECT_TRUE(plat::SimulatedNetwork::Commands().empty());
}

TEST_F(KcNetworkTest, ExitDuringARequestReturnsSoon) {
    plat::TestClockClear(); // real time: the settling would take 10 s
    plat::SimulatedNetwork::AddAdapter(Adapter(1, plat::kNetTypeEthernet, 1), Leased());
    ASSERT_EQ(kcNetworkInit(), 0);
    const KcNetworkProperty property{0, Ip("192.168.1.20"), Ip("255.255.255.0"), 0, 0, 0};
    ASSERT_EQ(kcNetworkModifyProperty(0, &property), 0);
    // Updates for at least two seconds in steps of 1 ms and stops early if the request ends, which
    // the check after the loop would catch.
    for (int i = 0; i < 2000 && kcNetworkGetStatus() == 1; ++i) {
        kcNetworkUpdate();
        plat::Sleep(1);
    }
    EXPECT_EQ(kcNetworkGetStatus(), 1); // settling
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kcNetworkExit(), 0);
    // About eight seconds of settling are left at this point, so an exit that waited for it would
    // miss the 3.5 second limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_EQ(kcNetworkExit(), -3);
}

} // namespace
