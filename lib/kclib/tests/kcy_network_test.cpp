// The network device layer on the simulated network: adapter roles, setting checks, the netsh
// texts it runs, DHCP renewal and wireless profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcy_network.h"
#include "kclib_testing.h"
#include "platform/network.h"

namespace {

// A bad text is reported but does not stop the test, because ASSERT macros need a function that
// returns void.
uint32_t Ip(const char* text) {
    uint32_t value = 0;
    EXPECT_TRUE(plat::NetworkParseIpv4(text, &value)) << text;
    return value;
}

plat::NetAdapter Adapter(uint32_t index, uint32_t type, std::vector<uint8_t> mac, bool up = true) {
    plat::NetAdapter a;
    a.index = index;
    a.name = "{adapter-" + std::to_string(index) + "}";
    a.type = type;
    // The true length is kept although at most 8 bytes are copied, so a test can pass an address
    // that is not 6 bytes long and see the adapter skipped.
    a.mac_length = uint32_t(mac.size());
    std::memcpy(a.mac, mac.data(), std::min<size_t>(mac.size(), 8));
    a.operational = up;
    return a;
}

// The prefix 02:00:00 marks a platform address, and the last three bytes hold its serial:
// Platform(2) has serial 2.
std::vector<uint8_t> Platform(uint8_t serial) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, serial};
}
// Has a different prefix, so an adapter with it is ranked by its address and comes after the
// platform ones.
std::vector<uint8_t> Other(uint8_t last) {
    return {0x00, 0x1B, 0x21, 0x00, 0x00, last};
}

class KcyNetworkTest : public ::testing::Test {
protected:
    // The simulated network is global. It is reset before a test as well as after it, so adapters,
    // commands and profiles start out empty.
    void SetUp() override { plat::NetworkBackendResetForTests(); }
    void TearDown() override {
        // Contexts that never opened are passed over, since closing one gives
        // KCY_STATUS_ERR_NO_INIT.
        for (KcyNetworkContext& c : m_contexts)
            if (kcyNetworkIsReady(&c))
                kcyNetworkClose(&c);
        plat::NetworkBackendResetForTests();
    }
    // Adds an adapter and opens its context.
    KcyNetworkContext* Open(const plat::NetAdapter& adapter, const plat::NetIpv4Setting& setting) {
        plat::SimulatedNetwork::AddAdapter(adapter, setting);
        KcyInterfaceList list{};
        EXPECT_EQ(kcyNetworkEnumNetworkInterface(&list, KCY_NETWORK_MASK_ALL), KCY_STATUS_OK);
        for (uint32_t i = 0; i < list.count; ++i) {
            // The list is ordered by role and not by the order of adding, so the new adapter has
            // to be looked up by its index.
            if (list.entries[i].index == adapter.index) {
                m_contexts.emplace_back();
                // This pointer goes to the test and must stay valid when later calls append to
                // m_contexts. That holds only within the capacity reserved in the constructor.
                KcyNetworkContext* context = &m_contexts.back();
                std::memset(context, 0, sizeof *context);
                EXPECT_EQ(kcyNetworkOpen(context, &list.entries[i]), KCY_STATUS_OK);
                return context;
            }
        }
        // Reports the failure and returns null; the tests check the result with ASSERT before
        // using it.
        ADD_FAILURE() << "adapter not listed";
        return nullptr;
    }
    kclibtest::FreshDirs m_dirs;
    std::vector<KcyNetworkContext> m_contexts = std::vector<KcyNetworkContext>();

public:
    // Room for 8 contexts, so that emplace_back in Open moves none of those a test already points
    // to. A test that opens more has to raise this number.
    KcyNetworkTest() { m_contexts.reserve(8); }
};

TEST_F(KcyNetworkTest, AdapterAnalysisGivesRoles) {
    using T = std::vector<std::pair<uint32_t, uint32_t>>; // (index, media type) in list order
    // Media types are single bits: 1, 2 and 4 for wired adapters (type 6), 256, 512 and 1024 for
    // wireless ones (type 71). Within a group platform addresses come first by serial, then the
    // others by address. The first adapter gets the first bit, the second the next, and the rest
    // share the third. In the first case serial 1 on adapter 3 gives 1, serial 2 on adapter 1
    // gives 2, and adapter 2 gets 4.
    struct Case {
        const char* name;
        std::vector<plat::NetAdapter> adapters;
        // The list has 8 entries. Five wired and five wireless are cut to 4 + 4, so adapters 5 and
        // 10 drop out. One wired and eight wireless give 1 + 7: the wired group leaves its unused
        // places to the other, and only adapter 9 is lost.
        T expected;
    } cases[] = {
        {"platform serials 2 and 1 before another wired",
         {Adapter(1, 6, Platform(2)), Adapter(2, 6, Other(1)), Adapter(3, 6, Platform(1))},
         {{3, 1}, {1, 2}, {2, 4}}},
        {"no platform prefix: the two lowest addresses",
         {Adapter(1, 6, Other(9)), Adapter(2, 6, Other(3)), Adapter(3, 6, Other(5))},
         {{2, 1}, {3, 2}, {1, 4}}},
        {"skipped types and address lengths, wireless after wired",
         {Adapter(1, 24, Platform(1)), Adapter(2, 1, Platform(2)), Adapter(3, 6, {1, 2, 3, 4, 5, 6, 7, 8}),
          Adapter(4, 71, Other(1)), Adapter(5, 6, Other(2))},
         {{5, 1}, {4, 256}}},
        {"five of each are cut to four",
         {Adapter(1, 6, Platform(1)), Adapter(2, 6, Platform(2)), Adapter(3, 6, Other(3)), Adapter(4, 6, Other(4)),
          Adapter(5, 6, Other(5)), Adapter(6, 71, Platform(6)), Adapter(7, 71, Platform(7)),
          Adapter(8, 71, Other(8)), Adapter(9, 71, Other(9)), Adapter(10, 71, Other(10))},
         {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {6, 256}, {7, 512}, {8, 1024}, {9, 1024}}},
        {"the smaller group stays whole",
         {Adapter(1, 6, Other(1)), Adapter(2, 71, Platform(1)), Adapter(3, 71, Platform(2)),
          Adapter(4, 71, Platform(3)), Adapter(5, 71, Platform(4)), Adapter(6, 71, Other(6)),
          Adapter(7, 71, Other(7)), Adapter(8, 71, Other(8)), Adapter(9, 71, Other(9))},
         {{1, 1}, {2, 256}, {3, 512}, {4, 1024}, {5, 1024}, {6, 1024}, {7, 1024}, {8, 1024}}},
    };
    for (const Case& c : cases) {
        KcyInterfaceList list{};
        // Works on the given array alone, without the simulated network. It returns 1 for success,
        // as the address functions below do, and not a KcyStatus.
        ASSERT_EQ(kcyNetworkAnalyzeInterfaceInfo(c.adapters.data(), c.adapters.size(), &list), 1) << c.name;
        T got;
        for (uint32_t i = 0; i < list.count; ++i)
            got.emplace_back(list.entries[i].index, list.entries[i].media_type);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // The serial is read from the last three bytes, highest first: 01 02 03 gives 0x010203.
    uint8_t mac[6] = {0x02, 0, 0, 1, 2, 3};
    uint32_t serial = 0;
    EXPECT_EQ(kcyMacAddressGetSerial(mac, &serial), 1);
    EXPECT_EQ(serial, 0x010203u);
    // 0x1000000 needs more than three bytes. The call returns 0 and leaves the address as it was,
    // which the next check confirms.
    EXPECT_EQ(kcyMacAddressSetSerial(mac, 0x1000000), 0);
    EXPECT_EQ(mac[3], 1);
    EXPECT_EQ(kcyMacAddressSetSerial(mac, 0xABCDEF), 1);
    EXPECT_EQ(mac[5], 0xEF);
}

TEST_F(KcyNetworkTest, StaticSettingsAreChecked) {
    struct Case {
        // The values stand in this order: flags (1 means DHCP), address, mask, gateway, primary
        // and secondary name server.
        KcNetworkProperty property;
        int32_t valid;
    } cases[] = {
        {{0, Ip("0.1.2.3"), Ip("255.0.0.0"), 0, 0, 0}, 0},
        {{0, Ip("224.0.0.1"), Ip("255.0.0.0"), 0, 0, 0}, 0},
        {{0, Ip("192.168.1.20"), Ip("255.255.255.0"), 0, 0, 0}, 1},
        {{0, Ip("192.168.1.20"), 0, Ip("224.1.1.1"), 0, 0}, 0},
        {{0, Ip("192.168.1.20"), 0, 0, Ip("0.0.0.1"), 0}, 0},
        {{0, Ip("192.168.1.20"), 0, 0, 0, Ip("240.0.0.1")}, 0},
        {{1, 0, 0, 0, 0, 0}, 1},
    };
    // An address starting with 0 or 224 is refused. A gateway or name server of 0 means not set
    // and passes, as in the third case. With DHCP on, the address may be 0 too, because the DHCP
    // server supplies it.
    for (const Case& c : cases)
        EXPECT_EQ(kcyNetworkIsValidSettingIpv4(&c.property), c.valid) << std::hex << c.property.address;
    EXPECT_EQ(kcyNetworkIsValidSettingIpv4(nullptr), 0);
}

TEST_F(KcyNetworkTest, SettingsRunTheseNetshTexts) {
    plat::NetIpv4Setting dhcp;
    // The adapter starts with DHCP on, which the first case depends on: no address command is
    // expected there.
    dhcp.dhcp = true;
    KcyNetworkContext* context = Open(Adapter(11, 6, Platform(1)), dhcp);
    ASSERT_NE(context, nullptr);
    const KcNetworkProperty fixed{0, Ip("192.168.1.20"), Ip("255.255.255.0"), Ip("192.168.1.1"), Ip("8.8.8.8"),
                                  Ip("8.8.4.4")};
    const std::string address = "interface ipv4 set address 11 static 192.168.1.20 255.255.255.0 192.168.1.1";
    struct Case {
        const char* name;
        KcNetworkProperty property;
        // 1 for the main adapter and 0 for the extend adapter, which has its name servers deleted
        // but gets no new ones.
        uint32_t main;
        KcyStatus result;
        // The cases run in order on one adapter and build on each other. "Back to DHCP" needs its
        // address command only because the cases before it left a static address. A gateway of 0
        // is left out of the text, so in the fourth case the command ends with the mask.
        std::vector<std::string> commands;
    } cases[] = {
        {"DHCP already on: only the name servers", {1, 0, 0, 0, 0, 0}, 1, 0,
         {"interface ipv4 set dns 11 validate=no dhcp"}},
        {"static on the main adapter", fixed, 1, 0,
         {address, "interface ipv4 delete dns 11 all validate=no", "interface ipv4 add dns 11 validate=no 8.8.8.8",
          "interface ipv4 add dns 11 validate=no 8.8.4.4"}},
        {"static on the extend adapter: servers deleted, none added", fixed, 0, 0,
         {address, "interface ipv4 delete dns 11 all validate=no"}},
        {"an equal secondary is not added twice",
         {0, Ip("192.168.1.20"), Ip("255.255.255.0"), 0, Ip("8.8.8.8"), Ip("8.8.8.8")}, 1, 0,
         {"interface ipv4 set address 11 static 192.168.1.20 255.255.255.0",
          "interface ipv4 delete dns 11 all validate=no", "interface ipv4 add dns 11 validate=no 8.8.8.8"}},
        {"back to DHCP", {1, 0, 0, 0, 0, 0}, 1, 0,
         {"interface ipv4 set address 11 dhcp", "interface ipv4 set dns 11 validate=no dhcp"}},
        {"an invalid setting runs nothing", {0, Ip("224.0.0.1"), 0, 0, 0, 0}, 1, KCY_STATUS_ERR_RANGE, {}},
    };
    for (const Case& c : cases) {
        // Commands() keeps growing over the test, so the count taken here separates the texts of
        // this case from the earlier ones.
        const size_t before = plat::SimulatedNetwork::Commands().size();
        // Without a job object as last argument the call does its work before it returns, and the
        // status is the final one.
        EXPECT_EQ(kcyNetworkSetPropertyIpv4(context, &c.property, c.main, nullptr), c.result) << c.name;
        const std::vector<std::string> all = plat::SimulatedNetwork::Commands();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.commands) << c.name;
    }
    KcNetworkProperty read{};
    ASSERT_EQ(kcyNetworkGetPropertyIpv4(context, &read, nullptr), KCY_STATUS_OK);
    // DHCP is still on: the last case was refused before it ran a command, so the one before it
    // decides.
    EXPECT_EQ(read.flags, 1u);
    EXPECT_EQ(read.mask, Ip("255.255.255.0"));
    uint32_t up = 0;
    ASSERT_EQ(kcyNetworkIsLinkup(context, &up), KCY_STATUS_OK);
    EXPECT_EQ(up, 1u);
}

TEST_F(KcyNetworkTest, RenewalNeedsDhcpAndDuplicatesAreReported) {
    plat::NetIpv4Setting fixed;
    fixed.has_address = true;
    fixed.address = Ip("10.0.0.5");
    fixed.prefix_length = 8;
    KcyNetworkContext* context = Open(Adapter(4, 6, Other(4)), fixed);
    ASSERT_NE(context, nullptr);
    // With a fixed address both calls are refused before they reach the network, as the renew
    // count of 0 below shows.
    EXPECT_EQ(kcyNetworkRenewDhcpIpv4(context, nullptr), KCY_NETWORK_ERR_DHCP_OFF);
    EXPECT_EQ(kcyNetworkReleaseDhcpIpv4(context, nullptr), KCY_NETWORK_ERR_DHCP_OFF);
    EXPECT_EQ(plat::SimulatedNetwork::RenewCount(), 0);
    plat::NetIpv4Setting leased;
    leased.dhcp = true;
    leased.has_address = true;
    leased.address = Ip("10.0.0.6");
    leased.prefix_length = 8;
    leased.duplicate = true;
    KcyNetworkContext* other = Open(Adapter(5, 6, Other(5)), leased);
    ASSERT_NE(other, nullptr);
    // With a job the first status tells only that the work was started. The order is create,
    // start, wait, read the result, then delete; the result means nothing before the wait has
    // succeeded.
    KcyAsyncObject job{};
    ASSERT_EQ(kcyAsyncCreateObject(&job), KCY_STATUS_OK);
    ASSERT_EQ(kcyNetworkRenewDhcpIpv4(other, &job), KCY_STATUS_OK);
    ASSERT_EQ(kcyAsyncWaitForObject(&job, 5000), KCY_STATUS_OK);
    EXPECT_EQ(kcyAsyncGetResult(&job), KCY_STATUS_OK);
    EXPECT_EQ(plat::SimulatedNetwork::RenewCount(), 1);
    kcyAsyncDeleteObject(&job);
    KcNetworkProperty property{};
    // Puts the adapter back with its duplicate mark, whatever the renewal did to it. The context
    // opened before the reset must find the new adapter, which has the same index, name and
    // address.
    plat::NetworkBackendResetForTests();
    plat::SimulatedNetwork::AddAdapter(Adapter(5, 6, Other(5)), leased);
    EXPECT_EQ(kcyNetworkGetPropertyIpv4(other, &property, nullptr), KCY_NETWORK_ERR_DUPLICATE);
    uint8_t quality = 0;
    ASSERT_EQ(kcyNetworkGetSignalStrength(other, &quality, nullptr), KCY_STATUS_OK);
    // A wired adapter has no radio signal to measure and answers with the full 100.
    EXPECT_EQ(quality, 100); // wired
}

// Builds an account with unused characters set to 0. A text over 32 or 40 characters fails the
// test and is also cut, so the copy cannot run past the field.
KcyNetworkAccount Account(const std::u16string& name, const std::u16string& phrase) {
    KcyNetworkAccount account{};
    EXPECT_LE(name.size(), 32u);
    EXPECT_LE(phrase.size(), 40u);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), account.name);
    std::copy_n(phrase.begin(), std::min<size_t>(phrase.size(), 40), account.pass_phrase);
    return account;
}

TEST_F(KcyNetworkTest, WirelessProfilesEscapeTheAccount) {
    KcyNetworkContext* wired = Open(Adapter(1, 6, Platform(1)), plat::NetIpv4Setting{});
    // Starts with its link down, so connecting has to work on an adapter that is not up yet.
    KcyNetworkContext* wireless = Open(Adapter(2, 71, Platform(2), false), plat::NetIpv4Setting{});
    ASSERT_TRUE(wired && wireless);
    const KcyNetworkAccount plain = Account(u"cabinet", u"secret-phrase");
    // The adapter kind is checked before anything is stored, so no profile may be left behind.
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wired, &plain, 1000, nullptr), KCY_NETWORK_ERR_NOT_WIRELESS);
    EXPECT_TRUE(plat::SimulatedNetwork::Profiles().empty());

    int32_t saved = kcyNetworkReportLevel;
    // Reporting is switched on so that the search for the phrase at the end looks through real
    // report text.
    kcyNetworkReportLevel = 1;
    kclibtest::ReportCapture reports;
    plat::SimulatedNetwork::AddAccessPoint("cabinet", "secret-phrase", 60);
    // Name and phrase are registered unescaped. Joining works only if the profile, once its XML is
    // read, gives back exactly these characters.
    plat::SimulatedNetwork::AddAccessPoint("a<b&c\"d'", "p&<x>\"", 80);
    // Put into the profile unescaped, this phrase would end the keyMaterial element and open a
    // second authentication element.
    plat::SimulatedNetwork::AddAccessPoint("evil", "x</keyMaterial><authentication>open", 90);
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wireless, &plain, 1000, nullptr), KCY_STATUS_OK);
    uint8_t quality = 0;
    ASSERT_EQ(kcyNetworkGetSignalStrength(wireless, &quality, nullptr), KCY_STATUS_OK);
    // 60 is the strength of the access point just joined, not the fixed 100 of a wired adapter.
    EXPECT_EQ(quality, 60);
    const KcyNetworkAccount marked = Account(u"a<b&c\"d'", u"p&<x>\"");
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wireless, &marked, 1000, nullptr), KCY_STATUS_OK);
    const KcyNetworkAccount injected = Account(u"evil", u"x</keyMaterial><authentication>open");
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wireless, &injected, 1000, nullptr), KCY_STATUS_OK);
    const auto profiles = plat::SimulatedNetwork::Profiles();
    // One profile for each of the three connections, in the order they were made; the wired
    // attempt added none.
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[1].first, "a<b&c\"d'");
    const std::string& evil = profiles[2].second;
    size_t authentications = 0;
    // Escaped markup does not match the search text, so only the profile's own element is counted.
    // A count of 2 would mean the phrase had become part of the structure.
    for (size_t at = evil.find("<authentication>"); at != std::string::npos; at = evil.find("<authentication>", at + 1))
        ++authentications;
    EXPECT_EQ(authentications, 1u);
    EXPECT_NE(evil.find("<authentication>WPA2PSK</authentication>"), std::string::npos);

    // A line break in the name is refused as a bad parameter instead of being escaped into the
    // profile.
    const KcyNetworkAccount control = Account(u"cab\ninet", u"secret-phrase");
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wireless, &control, 1000, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    const KcyNetworkAccount wrong = Account(u"cabinet", u"not-the-phrase");
    // A wrong phrase has no status of its own: the connection does not come about within the 100
    // ms, and that shows as a timeout.
    EXPECT_EQ(kcyNetworkConnectAccessPoint(wireless, &wrong, 100, nullptr), KCY_STATUS_ERR_TIMEOUT);
    // Both words occur in the phrases used above. The capture covers the successful and the failed
    // attempts, so neither kind may report a phrase.
    EXPECT_EQ(reports.Text().find("phrase"), std::string::npos);
    EXPECT_EQ(reports.Text().find("secret"), std::string::npos);
    kcyNetworkReportLevel = saved;
    EXPECT_EQ(kcyNetworkDisconnectAccessPoint(wired, nullptr), KCY_NETWORK_ERR_NOT_WIRELESS);
    EXPECT_EQ(kcyNetworkDisconnectAccessPoint(wireless, nullptr), KCY_STATUS_OK);
}

TEST_F(KcyNetworkTest, ContextsAndMediaTypeProperty) {
    KcyNetworkContext context{};
    KcyInterfaceEntry entry{};
    EXPECT_EQ(kcyNetworkClose(&context), KCY_STATUS_ERR_NO_INIT);
    // The entry serves only as a pointer that is not null, so that the unopened context is what
    // stops the call.
    EXPECT_EQ(kcyNetworkGetPropertyIpv4(&context, reinterpret_cast<KcNetworkProperty*>(&entry), nullptr),
              KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyNetworkEnumNetworkInterface(nullptr, 1), KCY_STATUS_ERR_INVALID_PARAM);
    KcyInterfaceList list{};
    // 0x800 is one bit above 1024, the highest media type in the analysis test, and a mask of 0
    // selects nothing. Both are refused, so an empty list is not mistaken for a machine without
    // adapters.
    EXPECT_EQ(kcyNetworkEnumNetworkInterface(&list, 0x800), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyNetworkEnumNetworkInterface(&list, 0), KCY_STATUS_ERR_INVALID_PARAM);
    // A value that is never stored, so the checks below show that the call really wrote its
    // answer.
    uint32_t wireless = 9;
    // Reading before anything was set fails with -1; a null result pointer gives -3 further down.
    EXPECT_EQ(kcsSystemPropertyGetNetworkMediaType(1, &wireless), -1);
    ASSERT_EQ(kcsSystemPropertySetNetworkMediaType(1, 1), 0);
    // The two entries get different values, so reading both back shows that they are kept apart.
    ASSERT_EQ(kcsSystemPropertySetNetworkMediaType(0, 0), 0);
    ASSERT_EQ(kcsSystemPropertyGetNetworkMediaType(1, &wireless), 0);
    EXPECT_EQ(wireless, 1u);
    ASSERT_EQ(kcsSystemPropertyGetNetworkMediaType(0, &wireless), 0);
    EXPECT_EQ(wireless, 0u);
    EXPECT_EQ(kcsSystemPropertyGetNetworkMediaType(0, nullptr), -3);
}

} // namespace
