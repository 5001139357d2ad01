// kcNetwork: the cabinet's two network roles, main (Eth0) and extend (Eth1), each served by a
// wired or a wireless adapter: their IPv4 settings, DHCP leases, MAC addresses, wireless
// connections and signal quality, and the switch of a role between its media.
//
// Contract
// - Every operation that reaches the adapters is a request of steps: kcNetworkUpdate runs one
//   step per call (kcNetworkWait runs them all), the slow work runs on the network worker. One
//   request runs at a time; meanwhile every operation answers 1 and changes nothing.
// - Results: 0; 1 running; 2 the link is down; -1 failure; -2 bad argument, a static automatic
//   address (move) or a refused setting; -3 not initialised; -4 already initialised; -5 no
//   stored result; -11 not the needed kind of adapter, DHCP off or a refused setting (request
//   family); -14 the role has no adapter (request family); -17 no usable address after a change
//   or a duplicate address; -18 the operation failed (request family); -20 no request object;
//   -22 the link is down.
// - The pass phrase of a connection goes only into the profile handed to the adapter layer; the
//   module wipes its copy when the request ends and never reports it.
// - A media switch toward a role slot without an adapter fails with -1 and saves nothing.
// - Not thread safe: all calls from one thread.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcy_network.h"

constexpr int32_t KC_NETWORK_LINK_DOWN = 2;
constexpr int32_t KC_NETWORK_ERR_NO_RESULT = -5;
constexpr int32_t KC_NETWORK_ERR_KIND = -11;
constexpr int32_t KC_NETWORK_ERR_NO_ADAPTER = -14;
constexpr int32_t KC_NETWORK_ERR_ADDRESS = -17;
constexpr int32_t KC_NETWORK_ERR_FAILED = -18;
constexpr int32_t KC_NETWORK_ERR_NO_OBJECT = -20;
constexpr int32_t KC_NETWORK_ERR_LINK_DOWN = -22;
constexpr uint32_t KC_NETWORK_PROPERTY_AREA = 128;

// The account of kcNetworkConnectAccessPoint: the network name in the first 33 bytes, the pass
// phrase from byte 33 on (both terminated, Shift_JIS).
struct KcNetworkAccount {
    char name[33];
    char pass_phrase[41];
};

extern int32_t kcNetworkReportLevel;

int32_t kcNetworkInit();
int32_t kcNetworkExit();
int32_t kcNetworkUpdate();
int32_t kcNetworkGetStatus();
int32_t kcNetworkWait();

int32_t kcNetworkGetDhcpStatus(int32_t role, uint32_t* status);
int32_t kcNetworkGetProperty(int32_t role, KcNetworkProperty* property);
int32_t kcNetworkModifyProperty(int32_t role, const KcNetworkProperty* property);
int32_t kcNetworkRenewDhcp(int32_t role);
int32_t kcNetworkConnectAccessPoint(int32_t role, const KcNetworkAccount* account);
int32_t kcNetworkGetSignalStrength(int32_t role, uint8_t* quality);
int32_t kcNetworkGetMediaType(int32_t role, uint32_t* wireless);
int32_t kcNetworkSetMediaType(int32_t role, uint32_t wireless);
int32_t kcNetworkMoveProperty(int32_t role, uint32_t wireless);
int32_t kcNetworkGetMacAddress(int32_t role, uint8_t* buffer, uint32_t length);
int32_t kcNetworkLoadMediaType(int32_t role, uint32_t* wireless);

int32_t requestDhcpStatus(int32_t role, uint32_t start_only);
int32_t requestMacAddress(int32_t role, uint32_t start_only);
int32_t requestProperty(int32_t role, uint32_t start_only);
int32_t requestModifyProperty(int32_t role, const KcNetworkProperty* property, uint32_t start_only);
int32_t requestRenewDhcp(int32_t role, uint32_t start_only);
int32_t requestDhcpStatusEth0(uint32_t start_only);
int32_t requestDhcpStatusEth1(uint32_t start_only);
int32_t requestMacAddressEth0(uint32_t start_only);
int32_t requestMacAddressEth1(uint32_t start_only);
int32_t requestPropertyEth0(uint32_t start_only);
int32_t requestPropertyEth1(uint32_t start_only);
int32_t requestModifyPropertyEth0(const KcNetworkProperty* property, uint32_t start_only);
int32_t requestModifyPropertyEth1(const KcNetworkProperty* property, uint32_t start_only);
int32_t requestRenewDhcpEth0(uint32_t start_only);
int32_t requestRenewDhcpEth1(uint32_t start_only);

int32_t kcNetworkGetRequestedDhcpStatus(int32_t role, uint32_t* status);
int32_t kcNetworkGetRequestedMacAddress(int32_t role, uint8_t* mac);
int32_t kcNetworkGetRequestedProperty(int32_t role, void* area);
int32_t kcNetworkGetRequestedDhcpStatusEth0(uint32_t* status);
int32_t kcNetworkGetRequestedDhcpStatusEth1(uint32_t* status);
int32_t kcNetworkGetRequestedMacAddressEth0(uint8_t* mac);
int32_t kcNetworkGetRequestedMacAddressEth1(uint8_t* mac);
int32_t kcNetworkGetRequestedPropertyEth0(void* area);
int32_t kcNetworkGetRequestedPropertyEth1(void* area);

// Whether a property's address is an automatic one (169.254.0.0/16 after its mask).
bool kcNetworkIsAutoAddress(const KcNetworkProperty* property);
