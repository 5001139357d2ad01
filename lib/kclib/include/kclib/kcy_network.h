// kcyNetwork: the network adapters of the cabinet, their roles, IPv4 settings, DHCP leases and
// wireless connections, over platform/network.
//
// Contract
// - Media types: 1 wired main, 2 wired extend, 4 other wired, 256 wireless main, 512 wireless
//   extend, 1024 other wireless. Adapters whose MAC address begins with the platform's vendor
//   prefix (the build setting VELOTREK_PLATFORM_OUI) are preferred for the main and extend roles;
//   within a group adapters are ordered by MAC address. Loopback and "other" adapters, and
//   adapters without a 6-byte address, are skipped; at most 8 are listed.
// - A context (caller-owned, zeroed) is open after kcyNetworkOpen and holds one reference on the
//   network worker (type 3). The slow operations are queued there with the caller's request
//   object (run at once without one); the data they point to stays valid until they end.
// - Settings are applied with netsh argument texts that hold only the fixed words, the adapter
//   index and IPv4 values in dotted form; an invalid static setting runs nothing
//   (KCY_STATUS_ERR_RANGE, 0x81000007).
// - Wireless profiles carry the network name and pass phrase XML-escaped; a control character in
//   either refuses the connection (KCY_STATUS_ERR_INVALID_PARAM). The pass phrase reaches the
//   backend only inside the profile and is never reported.
// - Results: 0; 0x81000002 failure; 0x81000003 bad argument; 0x81000004 not open; 0x81000005
//   open; 0x81000007 invalid setting; 0x81000013 connection time-out; 0x81000016 not wireless;
//   0xF700100E DHCP is off; 0xF7001011 the address is a duplicate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_async.h"

namespace plat {
struct NetAdapter;
}

constexpr uint32_t KCY_NETWORK_WIRED_MAIN = 1;
constexpr uint32_t KCY_NETWORK_WIRED_EXTEND = 2;
constexpr uint32_t KCY_NETWORK_WIRED_OTHER = 4;
constexpr uint32_t KCY_NETWORK_WIRELESS_MAIN = 256;
constexpr uint32_t KCY_NETWORK_WIRELESS_EXTEND = 512;
constexpr uint32_t KCY_NETWORK_WIRELESS_OTHER = 1024;
constexpr uint32_t KCY_NETWORK_MASK_MAIN = 0x101;
constexpr uint32_t KCY_NETWORK_MASK_WIRELESS = 0x700;
constexpr uint32_t KCY_NETWORK_MASK_ROLES = 0x303;
constexpr uint32_t KCY_NETWORK_MASK_ALL = 0x707;
constexpr uint32_t KCY_NETWORK_MAX_INTERFACES = 8;
constexpr uint32_t KCY_NETWORK_WORKER_TYPE = 3;
constexpr KcyStatus KCY_NETWORK_ERR_DHCP_OFF = 0xF700100Eu;
constexpr KcyStatus KCY_NETWORK_ERR_DUPLICATE = 0xF7001011u;
constexpr KcyStatus KCY_NETWORK_ERR_NOT_WIRELESS = 0x81000016u;

struct KcyInterfaceEntry {
    uint32_t index;
    char16_t name[190];
    uint8_t mac[6];
    uint8_t zero[2];
    uint32_t media_type;
};
static_assert(sizeof(KcyInterfaceEntry) == 396, "an interface entry is 396 bytes");

struct KcyInterfaceList {
    uint32_t count;
    KcyInterfaceEntry entries[KCY_NETWORK_MAX_INTERFACES];
};

struct KcyNetworkContext {
    uint32_t flags; // bit 0 worker referenced, bit 1 ready
    KcyInterfaceEntry entry;
    void* wlan_handle;
    uint8_t wlan_guid[16];
    uint8_t reserved[600];
};
static_assert(sizeof(KcyNetworkContext) == 1024, "an adapter context is 1,024 bytes");

// The IPv4 setting of an adapter: bit 0 of the flags DHCP, bit 1 link down (reads only); every
// value with its first octet in the lowest byte.
struct KcNetworkProperty {
    uint32_t flags;
    uint32_t address;
    uint32_t mask;
    uint32_t gateway;
    uint32_t primary_dns;
    uint32_t secondary_dns;
};
static_assert(sizeof(KcNetworkProperty) == 24, "a network property is 24 bytes");

// The account of a connection: the network name in 33 characters, then the pass phrase.
struct KcyNetworkAccount {
    char16_t name[33];
    char16_t pass_phrase[41];
};

extern int32_t kcyNetworkReportLevel;

int32_t kcyNetworkAnalyzeInterfaceInfo(const plat::NetAdapter* adapters, size_t count, KcyInterfaceList* list);
int32_t kcyNetworkGetInterfaceInfo(KcyInterfaceList* list);
KcyStatus kcyNetworkEnumNetworkInterface(KcyInterfaceList* list, uint32_t mask);

KcyStatus kcyNetworkOpen(KcyNetworkContext* context, const KcyInterfaceEntry* entry);
KcyStatus kcyNetworkClose(KcyNetworkContext* context);
KcyStatus kcyNetworkCleanupContext(KcyNetworkContext* context);
KcyStatus kcyNetworkSetupWlanContext(KcyNetworkContext* context);
bool kcyNetworkIsReady(const KcyNetworkContext* context);

KcyStatus kcyNetworkConnectAccessPoint(KcyNetworkContext* context, const KcyNetworkAccount* account,
                                       uint32_t timeout_ms, KcyAsyncObject* job);
KcyStatus kcyNetworkDisconnectAccessPoint(KcyNetworkContext* context, KcyAsyncObject* job);
KcyStatus kcyNetworkGetPropertyIpv4(KcyNetworkContext* context, KcNetworkProperty* property, KcyAsyncObject* job);
KcyStatus kcyNetworkGetSignalStrength(KcyNetworkContext* context, uint8_t* quality, KcyAsyncObject* job);
KcyStatus kcyNetworkReleaseDhcpIpv4(KcyNetworkContext* context, KcyAsyncObject* job);
KcyStatus kcyNetworkRenewDhcpIpv4(KcyNetworkContext* context, KcyAsyncObject* job);
KcyStatus kcyNetworkSetPropertyIpv4(KcyNetworkContext* context, const KcNetworkProperty* property, uint32_t main,
                                    KcyAsyncObject* job);

KcyStatus kcyNetworkIsLinkup(const KcyNetworkContext* context, uint32_t* up);
KcyStatus kcyNetworkIsLinkupInternal(uint32_t index, uint32_t* up);
KcyStatus kcyNetworkIsEnableDhcp(const KcyInterfaceEntry* entry, uint32_t* enabled);
KcyStatus kcyNetworkSetDhcpStatusOnNextConnect(const KcyInterfaceEntry* entry, bool enable);
int32_t kcyNetworkIsValidSettingIpv4(const KcNetworkProperty* property);
KcyStatus kcyNetworkGetPropertyWithIphelperIpv4(const KcyInterfaceEntry* entry, KcNetworkProperty* property);
KcyStatus kcyNetworkSetPropertyWithNetshIpv4(const KcyInterfaceEntry* entry, const KcNetworkProperty* property,
                                             uint32_t main);
bool kcyNetworkExecuteNetsh(const char16_t* arguments, bool check);
// "%hhu.%hhu.%hhu.%hhu" into `text` (at least 16 characters).
KcyStatus kcyNetworkIpv4ToString(uint32_t address, char* text, size_t size);
// The wireless profile text for an account; false when a name or phrase holds a control
// character or does not convert.
bool kcyNetworkMakeWlanProfile(const KcyNetworkAccount* account, char* profile, size_t size);

int32_t kcyMacAddressIsPlatform(const uint8_t* mac);
int32_t kcyMacAddressGetSerial(const uint8_t* mac, uint32_t* serial);
int32_t kcyMacAddressSetSerial(uint8_t* mac, uint32_t serial);

// The system property "wirelessNetwork": "main_nic" (main 1) or "extend_nic" (main 0).
int32_t kcsSystemPropertyGetNetworkMediaType(uint32_t main, uint32_t* wireless);
int32_t kcsSystemPropertySetNetworkMediaType(uint32_t main, uint32_t wireless);
