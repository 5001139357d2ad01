// The cabinet's network adapters over platform/network.
#include "kclib/kcy_network.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcy_registry.h"
#include "kclib/kcy_timer.h"
#include "platform/network.h"
#include "platform/os.h"
#include "platform/registry.h"

// Finds the cabinet's wired and wireless adapters, gives them roles, and reads or changes their
// IPv4 and wireless settings. A caller lists the adapters, opens a context for one and then starts
// operations on it, which are refused unless the context is ready. QueueOperation packs the
// context, a data pointer and one number into a block; the queued body unpacks it and works
// through the network backend, the registry or netsh commands. The caller's data travels by
// pointer, so it has to outlive the job. Two flag bits in the context record which parts of the
// setup are done, and closing undoes them.
int32_t kcyNetworkReportLevel = 0;

namespace {

#define NET_REPORT(...) KCY_REPORT(kcyNetworkReportLevel, __VA_ARGS__)

// Reads the prefix from its text form of three hex pairs. If the text does not parse,
// kcyMacAddressIsPlatform accepts no address.
bool PlatformPrefix(uint8_t prefix[3]) {
    unsigned a, b, c;
    if (std::sscanf(VELOTREK_PLATFORM_OUI, "%2x:%2x:%2x", &a, &b, &c) != 3)
        return false;
    prefix[0] = uint8_t(a);
    prefix[1] = uint8_t(b);
    prefix[2] = uint8_t(c);
    return true;
}

// Puts the first byte highest, so comparing the numbers compares the addresses byte by byte. Bytes
// 0, 0, 0, 0, 1, 2 give 258.
uint64_t MacValue(const uint8_t* mac) {
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | mac[i];
    return v;
}

bool WirelessEntry(const KcyInterfaceEntry& entry) {
    return (entry.media_type & KCY_NETWORK_MASK_WIRELESS) != 0;
}

// The adapter name is the last part of the key, so the entry must carry the name filled in by
// kcyNetworkAnalyzeInterfaceInfo.
std::u16string InterfaceKeyPath(const KcyInterfaceEntry& entry) {
    return std::u16string(u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\") + entry.name;
}

// The meaning of value depends on the body: ConnectBody reads it as a timeout in milliseconds,
// SetPropertyBody as the main-adapter flag, and the others ignore it. data may be null, so bodies
// that need it test it themselves.
struct WorkerBlock {
    KcyNetworkContext* context;
    void* data;
    uint32_t value;
};

bool TakeBlock(void* params, uint32_t size, WorkerBlock* block) {
    if (!params || size != sizeof(WorkerBlock))
        return false;
    *block = *static_cast<WorkerBlock*>(params);
    return block->context != nullptr;
}

// Readiness is tested here and not again in the bodies, so the context must stay open until the
// job is done.
KcyStatus QueueOperation(KcyNetworkContext* context, void* data, uint32_t value, KcyAsyncFunc body,
                         KcyAsyncObject* job) {
    if (!context || !kcyNetworkIsReady(context)) {
        NET_REPORT(L"Error: Uninitialized.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    WorkerBlock block{context, data, value};
    return kcyAsyncSetCallbackFunc(job, KCY_NETWORK_WORKER_TYPE, body, &block, sizeof block);
}

uint32_t MaskOfPrefix(uint32_t prefix) {
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Prefix 20
    // gives 0xFFFFF000 here, and the byte swap below turns it into 0x00F0FFFF. The caller must
    // keep prefix at 32 or below.
    const uint32_t host_order = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    // Into network order in memory: first octet in the lowest byte.
    return ((host_order >> 24) & 0xFF) | ((host_order >> 8) & 0xFF00) | ((host_order << 8) & 0xFF0000) |
           ((host_order << 24) & 0xFF000000u);
}

// The first octet sits in the lowest byte. 0 is refused, and so is 224 and above, where multicast
// begins; the other three octets are not looked at.
bool OctetOk(uint32_t value) {
    const uint32_t first = value & 0xFF;
    return first >= 1 && first <= 223;
}

// Handles each character once, so the ampersands it inserts are not escaped a second time.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A text as UTF-8 for the profile; false for control characters or bad UTF-16.
bool ProfileText(const char16_t* text, size_t capacity, std::string* out) {
    out->clear();
    size_t length = 0;
    while (length < capacity && text[length])
        ++length;
    // No terminator within capacity means the text is too long: a capacity of 33 admits at most 32
    // UTF-16 units.
    if (length == capacity)
        return false;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate needs a low one right after it, and the bounds test comes first so
            // that nothing past the text is read as its partner.
            if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Joins the pair and steps over its second half. D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600, which the last branch below writes as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            *out += char(c);
        } else if (c < 0x800) {
            *out += char(0xC0 | (c >> 6));
            *out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += char(0xE0 | (c >> 12));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        } else {
            *out += char(0xF0 | (c >> 18));
            *out += char(0x80 | ((c >> 12) & 0x3F));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// Overwrites the characters first, since clear alone may leave the old bytes in the buffer. The
// volatile pointer keeps the compiler from removing writes that nothing reads afterwards.
void Wipe(std::string* text) {
    volatile char* p = text->empty() ? nullptr : &(*text)[0];
    for (size_t i = 0; p && i < text->size(); ++i)
        p[i] = 0;
    text->clear();
}

// Shared by ReleaseBody and RenewBody. The DHCP state is looked up first, so an adapter without
// DHCP gets its own error code instead of a backend call.
KcyStatus ReleaseRenew(WorkerBlock& block, bool renew) {
    uint32_t enabled = 0;
    const KcyStatus status = kcyNetworkIsEnableDhcp(&block.context->entry, &enabled);
    if (status != KCY_STATUS_OK)
        return status;
    if (!enabled) {
        NET_REPORT(L"Error : disable DHCP.\n");
        return KCY_NETWORK_ERR_DHCP_OFF;
    }
    plat::NetworkBackend& net = plat::NetworkBackendGet();
    const bool ok = renew ? net.RenewDhcp(block.context->entry.index) : net.ReleaseDhcp(block.context->entry.index);
    if (!ok) {
        NET_REPORT(renew ? L"Error : Internal error. IpRenewAddress(). ErrCode 0x%08x.\n"
                         : L"Error : Internal error. IpReleaseAddress(). ErrCode 0x%08x.\n",
                   0u);
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

KcyStatus GetPropertyBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    if (!TakeBlock(params, size, &block) || !block.data)
        return KCY_STATUS_NG;
    return kcyNetworkGetPropertyWithIphelperIpv4(&block.context->entry, static_cast<KcNetworkProperty*>(block.data));
}

// Checks the property before any command runs, so a value refused by the check returns a range
// error and leaves the adapter as it was.
KcyStatus SetPropertyBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    if (!TakeBlock(params, size, &block) || !block.data)
        return KCY_STATUS_NG;
    const auto* property = static_cast<const KcNetworkProperty*>(block.data);
    if (!kcyNetworkIsValidSettingIpv4(property))
        return KCY_STATUS_ERR_RANGE;
    return kcyNetworkSetPropertyWithNetshIpv4(&block.context->entry, property, block.value);
}

KcyStatus ReleaseBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    return TakeBlock(params, size, &block) ? ReleaseRenew(block, false) : KCY_STATUS_NG;
}

KcyStatus RenewBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    return TakeBlock(params, size, &block) ? ReleaseRenew(block, true) : KCY_STATUS_NG;
}

// A wired adapter has no signal to measure and reports 100 without asking the backend. A wireless
// value is capped at 100 before it is narrowed to a byte; a plain cast would turn 300 into 44.
KcyStatus SignalBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    if (!TakeBlock(params, size, &block) || !block.data)
        return KCY_STATUS_NG;
    auto* quality = static_cast<uint8_t*>(block.data);
    if (!WirelessEntry(block.context->entry)) {
        *quality = 100;
        return KCY_STATUS_OK;
    }
    plat::NetWlanState state;
    if (!plat::NetworkBackendGet().WlanQuery(block.context->entry.index, &state)) {
        std::fprintf(stderr, "Error: query interface(current connection). ErrCode %u.\n", 1u);
        return KCY_STATUS_NG;
    }
    *quality = uint8_t(std::min<uint32_t>(state.signal_quality, 100));
    return KCY_STATUS_OK;
}

// Gives wired adapters a separate error code, so a caller can tell a wrong adapter type from a
// failed disconnect.
KcyStatus DisconnectBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    if (!TakeBlock(params, size, &block))
        return KCY_STATUS_NG;
    if (!WirelessEntry(block.context->entry)) {
        NET_REPORT(L"Error: Unmatch NIC type(%d).\n", int(block.context->entry.media_type));
        return KCY_NETWORK_ERR_NOT_WIRELESS;
    }
    if (!plat::NetworkBackendGet().WlanDisconnect(block.context->entry.index)) {
        NET_REPORT(L"Error: disconnect. ErrCode %u.\n", 1u);
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

// Builds a profile from the account, stores it on the adapter, asks for a connection by name and
// polls until the adapter reports it. The profile has to be stored first, because the connect
// request carries just the name and not the passphrase.
KcyStatus ConnectBody(void* params, uint32_t size, uint32_t, uint32_t) {
    WorkerBlock block;
    if (!TakeBlock(params, size, &block) || !block.data)
        return KCY_STATUS_NG;
    const KcyInterfaceEntry& entry = block.context->entry;
    if (!WirelessEntry(entry)) {
        NET_REPORT(L"Error: Unmatch NIC type(%d).\n", int(entry.media_type));
        return KCY_NETWORK_ERR_NOT_WIRELESS;
    }
    const auto* account = static_cast<const KcyNetworkAccount*>(block.data);
    std::string profile(8192, '\0');
    if (!kcyNetworkMakeWlanProfile(account, &profile[0], profile.size())) {
        NET_REPORT(L"Error: create profile.\n");
        Wipe(&profile);
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    // Cuts the buffer to the text; otherwise the profile would be passed on with thousands of
    // trailing null characters.
    profile.resize(std::strlen(profile.c_str()));
    std::string name;
    // The result needs no check, because kcyNetworkMakeWlanProfile has just accepted the same name
    // with the same limit. This copy stays unescaped, as it does not go into XML.
    ProfileText(account->name, 33, &name);
    plat::NetworkBackend& net = plat::NetworkBackendGet();
    const bool stored = net.SetWlanProfile(entry.index, profile);
    // Wiped before the result is looked at, so the text with the passphrase is dropped on success
    // and failure alike.
    Wipe(&profile);
    if (!stored) {
        NET_REPORT(L"Error: set profile. ErrCode %u (reason=%d).\n", 1u, 0);
        return KCY_STATUS_NG;
    }
    if (!net.WlanConnect(entry.index, name)) {
        NET_REPORT(L"Error: connect. ErrCode %u.\n", 1u);
        return KCY_STATUS_NG;
    }
    const uint64_t start = kcyTimerGet();
    for (;;) {
        plat::NetWlanState state;
        const bool read = net.WlanQuery(entry.index, &state);
        // State 1 is taken as connected. A failed query counts as not connected yet, and polling
        // goes on.
        if (read && state.state == 1)
            return KCY_STATUS_OK;
        // Tested after the query, so even a very short timeout gets one look at the state. With
        // pauses of 16 ms, a timeout of 100 ends on the first poll at or after 100 ms. A value of
        // 0 sets no limit.
        if (block.value != 0 && kcyTimerGetElapsedUs(start, kcyTimerGet()) / 1000 >= int32_t(block.value)) {
            NET_REPORT(L"Error: connect timeout. Current state %d.\n", read ? int(state.state) : 0);
            return KCY_STATUS_ERR_TIMEOUT;
        }
        plat::Sleep(16);
    }
}

} // namespace

// Returns 0 for a null address, so the two serial functions below need no null test for it.
int32_t kcyMacAddressIsPlatform(const uint8_t* mac) {
    uint8_t prefix[3];
    return mac && PlatformPrefix(prefix) && std::memcmp(mac, prefix, 3) == 0 ? 1 : 0;
}

// The serial is the last three bytes, highest first: 1, 2, 3 give 0x010203, or 66051. It is
// written only on success.
int32_t kcyMacAddressGetSerial(const uint8_t* mac, uint32_t* serial) {
    if (!serial || !kcyMacAddressIsPlatform(mac))
        return 0;
    *serial = (uint32_t(mac[3]) << 16) | (uint32_t(mac[4]) << 8) | mac[5];
    return 1;
}

// Replaces the last three bytes, so the address must already carry the platform prefix. A serial
// above 0xFFFFFF does not fit into 24 bits and is refused with the address unchanged.
int32_t kcyMacAddressSetSerial(uint8_t* mac, uint32_t serial) {
    if (serial > 0xFFFFFF || !kcyMacAddressIsPlatform(mac))
        return 0;
    mac[3] = uint8_t(serial >> 16);
    mac[4] = uint8_t(serial >> 8);
    mac[5] = uint8_t(serial);
    return 1;
}

// Splits the adapters into wired and wireless groups, orders them by address and marks the first
// ones as main and extend. Roles thus follow the addresses and not the listing order, as long as
// no sub-list is full. Finding no usable adapter is still a success, with a count of 0.
int32_t kcyNetworkAnalyzeInterfaceInfo(const plat::NetAdapter* adapters, size_t count, KcyInterfaceList* list) {
    if (!list || (count && !adapters)) {
        NET_REPORT(L"Error: Internal error. Invalid param.\n");
        return 0;
    }
    // [group 0 wired, 1 wireless][sub-list 0 platform, 1 other]
    std::vector<KcyInterfaceEntry> lists[2][2];
    for (size_t i = 0; i < count; ++i) {
        const plat::NetAdapter& a = adapters[i];
        // MacValue and the copy into entry.mac both read six bytes, so an address of another
        // length is left out.
        if (a.type == plat::kNetTypeLoopback || a.type == plat::kNetTypeOther || a.mac_length != 6)
            continue;
        const int group = a.type == plat::kNetTypeWireless ? 1 : 0;
        const int sub = kcyMacAddressIsPlatform(a.mac) ? 0 : 1;
        // Each sub-list takes at most four adapters. Further ones are dropped in listing order,
        // before the sort.
        if (lists[group][sub].size() >= 4)
            continue;
        KcyInterfaceEntry entry{};
        entry.index = a.index;
        std::u16string name;
        if (!plat::SjisToUtf16(a.name.c_str(), a.name.size(), &name) || name.size() > 127) {
            NET_REPORT(L"Error : Internal error. kcyStringConverterMbstowcs(). ErrCode 0x%08x.\n", 0u);
            continue;
        }
        // The copy adds no terminator; it comes from the zero-initialised entry, and the limit of
        // 127 leaves room for it.
        std::copy(name.begin(), name.end(), entry.name);
        std::memcpy(entry.mac, a.mac, 6);
        // Starts as other; the role pass below raises at most two entries per group.
        entry.media_type = group ? KCY_NETWORK_WIRELESS_OTHER : KCY_NETWORK_WIRED_OTHER;
        lists[group][sub].push_back(entry);
    }
    std::vector<KcyInterfaceEntry> groups[2];
    for (int group = 0; group < 2; ++group) {
        for (int sub = 0; sub < 2; ++sub)
            std::stable_sort(lists[group][sub].begin(), lists[group][sub].end(),
                             [](const KcyInterfaceEntry& x, const KcyInterfaceEntry& y) {
                                 return MacValue(x.mac) < MacValue(y.mac);
                             });
        std::vector<KcyInterfaceEntry>& out = groups[group];
        const uint32_t main = group ? KCY_NETWORK_WIRELESS_MAIN : KCY_NETWORK_WIRED_MAIN;
        const uint32_t extend = group ? KCY_NETWORK_WIRELESS_EXTEND : KCY_NETWORK_WIRED_EXTEND;
        // Roles go to the platform adapters if the group has any, and otherwise to the rest. With
        // platform addresses valued 5 and 9 and another valued 3, 5 becomes main, 9 becomes extend
        // and 3 stays other although it is the lowest. A lone platform adapter becomes main, and
        // that group then has no extend.
        const int roles_from = lists[group][0].empty() ? 1 : 0;
        for (int sub = 0; sub < 2; ++sub) {
            for (size_t k = 0; k < lists[group][sub].size() && out.size() < KCY_NETWORK_MAX_INTERFACES; ++k) {
                KcyInterfaceEntry entry = lists[group][sub][k];
                if (sub == roles_from && k < 2)
                    entry.media_type = k == 0 ? main : extend;
                out.push_back(entry);
            }
        }
    }
    size_t wired = groups[0].size(), wireless = groups[1].size();
    // Shares out the places when both groups together are too large. Two groups of five or more
    // get four each; otherwise the smaller one is kept whole and the larger is cut. Cutting drops
    // entries from the end, while main and extend stand at the front.
    if (wired + wireless > KCY_NETWORK_MAX_INTERFACES) {
        if (wired >= 5 && wireless >= 5) {
            wired = wireless = 4;
        } else if (wired < wireless) {
            wireless = KCY_NETWORK_MAX_INTERFACES - wired;
        } else {
            wired = KCY_NETWORK_MAX_INTERFACES - wireless;
        }
    }
    std::memset(list, 0, sizeof *list);
    for (size_t k = 0; k < wired; ++k)
        list->entries[list->count++] = groups[0][k];
    for (size_t k = 0; k < wireless; ++k)
        list->entries[list->count++] = groups[1][k];
    return 1;
}

int32_t kcyNetworkGetInterfaceInfo(KcyInterfaceList* list) {
    if (!list) {
        NET_REPORT(L"Error: Internal error. Invalid param.\n");
        return 0;
    }
    std::vector<plat::NetAdapter> adapters;
    if (!plat::NetworkBackendGet().ListAdapters(&adapters)) {
        NET_REPORT(L"Error : Internal error. GetAdaptersInfo(). ErrCode 0x%08x.\n", 0u);
        return 0;
    }
    return kcyNetworkAnalyzeInterfaceInfo(adapters.data(), adapters.size(), list);
}

// Keeps the adapters whose media type shares a bit with mask, in the order of the full list. A
// zero mask or one with unknown bits is refused with the list untouched; after that the list is
// cleared first, so a later failure leaves a count of 0 and no old entries.
KcyStatus kcyNetworkEnumNetworkInterface(KcyInterfaceList* list, uint32_t mask) {
    if (!list || mask == 0 || (mask & ~KCY_NETWORK_MASK_ALL)) {
        NET_REPORT(L"Error: Invalid param\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    KcyInterfaceList all{};
    std::memset(list, 0, sizeof *list);
    if (!kcyNetworkGetInterfaceInfo(&all))
        return KCY_STATUS_NG;
    for (uint32_t i = 0; i < all.count; ++i)
        if (all.entries[i].media_type & mask)
            list->entries[list->count++] = all.entries[i];
    return KCY_STATUS_OK;
}

// Also undoes a failed kcyNetworkOpen, so it copes with a context that is only partly set up. Flag
// 1 says the worker was created, flag 2 that the adapter setup is done.
KcyStatus kcyNetworkCleanupContext(KcyNetworkContext* context) {
    if (!context)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyStatus result = KCY_STATUS_OK;
    context->wlan_handle = nullptr;
    context->flags &= ~2u;
    if (context->flags & 1u) {
        if (kcyStatusIsFailure(kcyAsyncDeleteThread(KCY_NETWORK_WORKER_TYPE))) {
            NET_REPORT(L"Error: delete thread. ErrCode %d.\n", 0);
            result = KCY_STATUS_NG;
        }
        // Cleared even if the deletion failed, so a second call does not try to delete the worker
        // again.
        context->flags &= ~1u;
    }
    return result;
}

// A wired adapter needs no wireless state and just gets flag 2. A wireless one must answer a query
// first, so an adapter the backend cannot query is not marked ready.
KcyStatus kcyNetworkSetupWlanContext(KcyNetworkContext* context) {
    if (!context)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!WirelessEntry(context->entry)) {
        context->flags |= 2u;
        return KCY_STATUS_OK;
    }
    plat::NetWlanState state;
    if (!plat::NetworkBackendGet().WlanQuery(context->entry.index, &state)) {
        NET_REPORT(L"Error: not found.\n");
        return KCY_STATUS_NG;
    }
    context->wlan_handle = context; // the backend needs no client handle of its own
    std::memcpy(context->wlan_guid, &context->entry.index, sizeof context->entry.index);
    context->flags |= 2u;
    return KCY_STATUS_OK;
}

bool kcyNetworkIsReady(const KcyNetworkContext* context) {
    return context && (context->flags & 3u) == 3u;
}

// Reads the flags before clearing the context, so a context must be zeroed before its first use.
// The entry is copied, and the caller's own may go away after the call.
KcyStatus kcyNetworkOpen(KcyNetworkContext* context, const KcyInterfaceEntry* entry) {
    if (!context || !entry) {
        NET_REPORT(L"Error: Invalid param\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (kcyNetworkIsReady(context)) {
        NET_REPORT(L"Error: Already initialized.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    std::memset(context, 0, sizeof *context);
    if (kcyStatusIsFailure(kcyAsyncCreateThread(KCY_NETWORK_WORKER_TYPE, KCY_PRIORITY_NORMAL))) {
        NET_REPORT(L"Error: create thread. ErrCode %d.\n", 0);
        return KCY_STATUS_NG;
    }
    // Set at once, so that kcyNetworkCleanupContext deletes the worker if the next step fails.
    context->flags |= 1u;
    context->entry = *entry;
    if (kcyNetworkSetupWlanContext(context) != KCY_STATUS_OK) {
        kcyNetworkCleanupContext(context);
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

// The context is zeroed on success only. A failed cleanup has already cleared both flags, so
// calling again gives the not-initialised error and no retry.
KcyStatus kcyNetworkClose(KcyNetworkContext* context) {
    if (!context)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyNetworkIsReady(context)) {
        NET_REPORT(L"Error: Uninitialized.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    if (kcyNetworkCleanupContext(context) != KCY_STATUS_OK)
        return KCY_STATUS_NG;
    std::memset(context, 0, sizeof *context);
    return KCY_STATUS_OK;
}

// The account is passed on by pointer and must stay unchanged until the job ends. The cast only
// fits it to the block's untyped pointer; ConnectBody reads it as const again.
KcyStatus kcyNetworkConnectAccessPoint(KcyNetworkContext* context, const KcyNetworkAccount* account,
                                       uint32_t timeout_ms, KcyAsyncObject* job) {
    if (!account) {
        NET_REPORT(L"Error: Invalid param\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    return QueueOperation(context, const_cast<KcyNetworkAccount*>(account), timeout_ms, ConnectBody, job);
}
KcyStatus kcyNetworkDisconnectAccessPoint(KcyNetworkContext* context, KcyAsyncObject* job) {
    return QueueOperation(context, nullptr, 0, DisconnectBody, job);
}
// The worker fills in property, so its content counts only once the job has succeeded.
KcyStatus kcyNetworkGetPropertyIpv4(KcyNetworkContext* context, KcNetworkProperty* property, KcyAsyncObject* job) {
    if (!property)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return QueueOperation(context, property, 0, GetPropertyBody, job);
}
KcyStatus kcyNetworkGetSignalStrength(KcyNetworkContext* context, uint8_t* quality, KcyAsyncObject* job) {
    if (!quality)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return QueueOperation(context, quality, 0, SignalBody, job);
}
KcyStatus kcyNetworkReleaseDhcpIpv4(KcyNetworkContext* context, KcyAsyncObject* job) {
    return QueueOperation(context, nullptr, 0, ReleaseBody, job);
}
KcyStatus kcyNetworkRenewDhcpIpv4(KcyNetworkContext* context, KcyAsyncObject* job) {
    return QueueOperation(context, nullptr, 0, RenewBody, job);
}
// Passes main on as the block's number; it later decides whether fixed name servers are written.
KcyStatus kcyNetworkSetPropertyIpv4(KcyNetworkContext* context, const KcNetworkProperty* property, uint32_t main,
                                    KcyAsyncObject* job) {
    if (!property)
        return KCY_STATUS_ERR_INVALID_PARAM;
    return QueueOperation(context, const_cast<KcNetworkProperty*>(property), main, SetPropertyBody, job);
}

// A failed listing and an index missing from the list end in the same error, and up keeps its old
// value.
KcyStatus kcyNetworkIsLinkupInternal(uint32_t index, uint32_t* up) {
    if (!up)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::vector<plat::NetAdapter> adapters;
    if (plat::NetworkBackendGet().ListAdapters(&adapters)) {
        for (const plat::NetAdapter& a : adapters) {
            if (a.index == index) {
                *up = a.operational ? 1 : 0;
                return KCY_STATUS_OK;
            }
        }
    }
    NET_REPORT(L"Error : Internal error. GetIfEntry(). ErrCode 0x%08x.\n", 0u);
    return KCY_STATUS_NG;
}

KcyStatus kcyNetworkIsLinkup(const KcyNetworkContext* context, uint32_t* up) {
    if (!up)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (!kcyNetworkIsReady(context))
        return KCY_STATUS_ERR_NO_INIT;
    if (kcyNetworkIsLinkupInternal(context->entry.index, up) != KCY_STATUS_OK) {
        NET_REPORT(L"Error: get linkup status. ErrCode %d.\n", 0);
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

// Takes the answer from the adapter's registry key. DHCP counts as on only if EnableDhcp is
// nonzero and DisableDhcpOnConnect is zero, so 1 and 1 give 0. On failure enabled is not written.
KcyStatus kcyNetworkIsEnableDhcp(const KcyInterfaceEntry* entry, uint32_t* enabled) {
    if (!entry || !enabled)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyRegistry key{};
    const std::u16string path = InterfaceKeyPath(*entry);
    KcyStatus status = kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), path.c_str(), plat::kRegRead, false);
    if (kcyStatusIsFailure(status)) {
        NET_REPORT(L"Error: open registry. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    uint32_t enable = 0, disable_on_connect = 0;
    status = kcyRegistryGetEntryDataDword(&key, u"EnableDhcp", &enable);
    // This value may be absent: a failed read counts as 0 and is no error, unlike a failed read of
    // EnableDhcp.
    if (status == KCY_STATUS_OK && kcyRegistryGetEntryDataDword(&key, u"DisableDhcpOnConnect", &disable_on_connect) !=
                                       KCY_STATUS_OK)
        disable_on_connect = 0;
    kcyRegistryClose(&key);
    if (status != KCY_STATUS_OK) {
        NET_REPORT(L"Error: get DHCP enable. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    *enabled = enable != 0 && disable_on_connect == 0 ? 1 : 0;
    return KCY_STATUS_OK;
}

// Stores the inverse, so enable true writes 0. EnableDhcp itself is not touched, and
// kcyNetworkIsEnableDhcp can therefore still report 0 afterwards.
KcyStatus kcyNetworkSetDhcpStatusOnNextConnect(const KcyInterfaceEntry* entry, bool enable) {
    if (!entry)
        return KCY_STATUS_ERR_INVALID_PARAM;
    KcyRegistry key{};
    const std::u16string path = InterfaceKeyPath(*entry);
    KcyStatus status = kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), path.c_str(),
                                       plat::kRegRead | plat::kRegSetValue, false);
    if (kcyStatusIsFailure(status)) {
        NET_REPORT(L"Error: open registry. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    status = kcyRegistrySetEntryDataDword(&key, u"DisableDhcpOnConnect", enable ? 0 : 1);
    kcyRegistryClose(&key);
    if (status != KCY_STATUS_OK) {
        NET_REPORT(L"Error: set DHCP status. ErrCode %d.\n", int(status));
        return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

int32_t kcyNetworkIsValidSettingIpv4(const KcNetworkProperty* property) {
    if (!property) {
        NET_REPORT(L"Error: Internal error. Invalid param.\n");
        return 0;
    }
    // With the DHCP flag set, the addresses do not go into the netsh commands, so they are not
    // tested.
    if (property->flags & 1u)
        return 1;
    if (!OctetOk(property->address)) {
        NET_REPORT(L"Error: Invalid param. IP address is invalid.\n");
        return 0;
    }
    const struct {
        uint32_t value;
        const wchar_t* report;
    } optional[] = {{property->gateway, L"Error: Invalid param. Default gateway is invalid.\n"},
                    {property->primary_dns, L"Error: Invalid param. Primary DNS is invalid.\n"},
                    {property->secondary_dns, L"Error: Invalid param. Secondary DNS is invalid.\n"}};
    for (const auto& o : optional) {
        // Zero means not set and passes here, while the adapter's own address has no such
        // exception.
        if (o.value != 0 && !OctetOk(o.value)) {
            NET_REPORT(L"%ls", o.report);
            return 0;
        }
    }
    return 1;
}

// Collects everything in a local copy and hands it over at the end, so property is unchanged on
// error. An adapter without an address still succeeds, with address and mask 0.
KcyStatus kcyNetworkGetPropertyWithIphelperIpv4(const KcyInterfaceEntry* entry, KcNetworkProperty* property) {
    if (!entry || !property)
        return KCY_STATUS_ERR_INVALID_PARAM;
    plat::NetIpv4Setting setting;
    if (!plat::NetworkBackendGet().GetIpv4(entry->index, &setting)) {
        NET_REPORT(L"Error: get adapter info.\n");
        return KCY_STATUS_NG;
    }
    KcNetworkProperty out{};
    out.flags = setting.dhcp ? 1 : 0;
    if (setting.has_address) {
        if (setting.duplicate) {
            NET_REPORT(L"Error: IP address is duplicated.\n");
            return KCY_NETWORK_ERR_DUPLICATE;
        }
        // Refusing 32 and above also keeps MaskOfPrefix within its valid shift range.
        if (setting.prefix_length >= 32) {
            NET_REPORT(L"Error: invalid subnet mask.\n");
            return KCY_STATUS_NG;
        }
        out.address = setting.address;
        out.mask = MaskOfPrefix(setting.prefix_length);
    }
    out.gateway = setting.gateways.empty() ? 0 : setting.gateways[0];
    out.primary_dns = setting.dns_servers.empty() ? 0 : setting.dns_servers[0];
    // Needs at least two servers in the list; a single one fills primary_dns and leaves this 0.
    out.secondary_dns = setting.dns_servers.size() < 2 ? 0 : setting.dns_servers[1];
    *property = out;
    return KCY_STATUS_OK;
}

// Prints the lowest byte first, so 0x04030201 starts with 1 and ends with 4. The longest result
// has 15 characters, so a buffer of 16 holds it with its terminator.
KcyStatus kcyNetworkIpv4ToString(uint32_t address, char* text, size_t size) {
    if (!text || plat::SnPrintf(text, size, "%hhu.%hhu.%hhu.%hhu", uint8_t(address), uint8_t(address >> 8),
                                uint8_t(address >> 16), uint8_t(address >> 24)) < 0)
        return KCY_STATUS_NG;
    return KCY_STATUS_OK;
}

// With check set, success also needs exit code 0; without it, a command that ran but reported an
// error still returns true. A negative code is treated as a failure to run and returns false
// either way.
bool kcyNetworkExecuteNetsh(const char16_t* arguments, bool check) {
    if (!arguments) {
        NET_REPORT(L"Error: Internal error. Invalid param\n");
        return false;
    }
    std::string narrow;
    for (const char16_t* p = arguments; *p; ++p) {
        // Characters above ASCII are refused because the cast below keeps a single byte. At most
        // 506 characters pass: with 505 stored the sum is 511 and one more fits, with 506 it is
        // 512.
        if (*p >= 0x80 || narrow.size() + 6 >= 512) {
            NET_REPORT(L"Error : Internal error. CreateProcessW(). ErrCode 0x%08x.\n", 87u);
            return false;
        }
        narrow += char(*p);
    }
    const int exit_code = plat::NetworkBackendGet().RunNetsh(narrow);
    if (exit_code < 0) {
        NET_REPORT(L"Error : Internal error. CreateProcessW(). ErrCode 0x%08x.\n", 1u);
        return false;
    }
    if (check && exit_code != 0) {
        NET_REPORT(L"Error : Internal error. netsh failed. ErrCode 0x%08x.\n", unsigned(exit_code));
        return false;
    }
    return true;
}

// Sets the address first and the name servers after it, through separate netsh commands. A failing
// step ends the sequence, and the steps before it stay applied. The values are not checked here;
// SetPropertyBody does that before calling.
KcyStatus kcyNetworkSetPropertyWithNetshIpv4(const KcyInterfaceEntry* entry, const KcNetworkProperty* property,
                                             uint32_t main) {
    if (!entry || !property)
        return KCY_STATUS_ERR_INVALID_PARAM;
    // The commands consist of literals, digits and dots, so widening them character by character
    // loses nothing.
    auto run = [](const std::string& text, bool check) {
        return kcyNetworkExecuteNetsh(std::u16string(text.begin(), text.end()).c_str(), check);
    };
    auto ip = [](uint32_t value) {
        char text[16];
        kcyNetworkIpv4ToString(value, text, sizeof text);
        return std::string(text);
    };
    const std::string index = std::to_string(entry->index);
    const bool dhcp = (property->flags & 1u) != 0;
    // The address.
    bool run_address = true;
    std::string command = "interface ipv4 set address " + index + " ";
    if (dhcp) {
        uint32_t enabled = 0;
        const KcyStatus status = kcyNetworkIsEnableDhcp(entry, &enabled);
        if (status != KCY_STATUS_OK)
            return status;
        // If DHCP is already on, the address command is left out, but the name servers are still
        // switched to DHCP below.
        run_address = !enabled;
        command += "dhcp";
    } else {
        // netsh reads these values by position, so address, mask and gateway must keep this order.
        // A gateway of 0 is left out.
        command += "static " + ip(property->address) + " " + ip(property->mask);
        if (property->gateway)
            command += " " + ip(property->gateway);
    }
    if (run_address) {
        uint32_t up = 0;
        if (kcyNetworkIsLinkupInternal(entry->index, &up) != KCY_STATUS_OK)
            return KCY_STATUS_NG;
        // Without a link, the registry is set so that DHCP is not disabled on the next connection.
        // The netsh command still runs, but its outcome is not used; with a link, a failure ends
        // the function.
        if (dhcp && !up) {
            if (kcyNetworkSetDhcpStatusOnNextConnect(entry, true) != KCY_STATUS_OK)
                return KCY_STATUS_NG;
            run(command, false);
        } else if (!run(command, true)) {
            return KCY_STATUS_NG;
        }
    }
    // The name servers.
    if (dhcp)
        return run("interface ipv4 set dns " + index + " validate=no dhcp", true) ? KCY_STATUS_OK : KCY_STATUS_NG;
    // Empties the server list first, because the commands below add to it and old servers would
    // otherwise remain.
    if (!run("interface ipv4 delete dns " + index + " all validate=no", true))
        return KCY_STATUS_NG;
    // For an adapter that is not main the list stays empty.
    if (main) {
        if (property->primary_dns &&
            !run("interface ipv4 add dns " + index + " validate=no " + ip(property->primary_dns), true))
            return KCY_STATUS_NG;
        // A secondary server equal to the primary is skipped, so the same server is not added
        // twice.
        if (property->secondary_dns && property->secondary_dns != property->primary_dns &&
            !run("interface ipv4 add dns " + index + " validate=no " + ip(property->secondary_dns), true))
            return KCY_STATUS_NG;
    }
    return KCY_STATUS_OK;
}

// Writes the profile as null-terminated XML. The name must have 1 to 32 UTF-16 units and the
// passphrase at most 40. When false is returned, the caller's buffer has not been written.
bool kcyNetworkMakeWlanProfile(const KcyNetworkAccount* account, char* profile, size_t size) {
    if (!account || !profile || size == 0)
        return false;
    std::string name, phrase;
    if (!ProfileText(account->name, 33, &name) || name.empty() || !ProfileText(account->pass_phrase, 41, &phrase)) {
        Wipe(&phrase);
        return false;
    }
    // Both texts are escaped before they enter the XML, since an ampersand or angle bracket in
    // either would break its structure. The plain passphrase is wiped as soon as the escaped form
    // exists.
    const std::string escaped_name = XmlEscape(name);
    std::string escaped_phrase = XmlEscape(phrase);
    Wipe(&phrase);
    std::string text = "<?xml version=\"1.0\"?>\n<WLANProfile>\n<name>" + escaped_name +
                       "</name>\n<SSIDConfig><SSID><name>" + escaped_name +
                       "</name></SSID><nonBroadcast>false</nonBroadcast></SSIDConfig>\n"
                       "<connectionType>ESS</connectionType><connectionMode>auto</connectionMode>"
                       "<autoSwitch>true</autoSwitch>\n<phyTypes>b g n</phyTypes>\n"
                       "<MSM><security><authEncryption><authentication>WPA2PSK</authentication>"
                       "<encryption>AES</encryption><useOneX>false</useOneX></authEncryption>\n"
                       "<sharedKey><keyType>passPhrase</keyType><protected>false</protected><keyMaterial>" +
                       escaped_phrase + "</keyMaterial></sharedKey></security></MSM>\n</WLANProfile>\n";
    Wipe(&escaped_phrase);
    // The strict comparison leaves room for the terminator. The limit of 4096 holds even if the
    // caller's buffer is larger, such as the 8192 characters in ConnectBody.
    const bool fits = text.size() < size && text.size() <= 4096;
    if (fits)
        std::memcpy(profile, text.c_str(), text.size() + 1);
    Wipe(&text);
    return fits;
}

// Returns 0 on success and a negative number on failure, unlike the functions above that return 1
// for success. main picks one of two values under the same key. wireless becomes 0 or 1 and is
// written only on success.
int32_t kcsSystemPropertyGetNetworkMediaType(uint32_t main, uint32_t* wireless) {
    if (!wireless) {
        KC_REPORT(kcyNetworkReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    KcyRegistry key{};
    if (kcyStatusIsFailure(kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(),
                                           u"System\\Tavrel\\SystemProperty\\wirelessNetwork", plat::kRegRead,
                                           false))) {
        KC_REPORT(kcyNetworkReportLevel, "Error: open system property. ErrCode %d.\n", -1);
        return -1;
    }
    kcyRegistrySetRetryOption(&key, 5);
    uint32_t value = 0;
    const KcyStatus status = kcyRegistryGetEntryDataDword(&key, main ? u"main_nic" : u"extend_nic", &value);
    kcyRegistryClose(&key);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcyNetworkReportLevel, "Error: load value. ErrCode %d.\n", int(status));
        return -1;
    }
    *wireless = value ? 1 : 0;
    return 0;
}

// Stores any nonzero wireless as 1 under the value name the getter reads for the same main. The
// key is opened with the right to create subkeys, which the getter does not ask for.
int32_t kcsSystemPropertySetNetworkMediaType(uint32_t main, uint32_t wireless) {
    KcyRegistry key{};
    if (kcyStatusIsFailure(kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(),
                                           u"System\\Tavrel\\SystemProperty\\wirelessNetwork",
                                           plat::kRegRead | plat::kRegSetValue | plat::kRegCreateSubKey, true))) {
        KC_REPORT(kcyNetworkReportLevel, "Error: open system property. ErrCode %d.\n", -1);
        return -1;
    }
    kcyRegistrySetRetryOption(&key, 5);
    const KcyStatus status = kcyRegistrySetEntryDataDword(&key, main ? u"main_nic" : u"extend_nic", wireless ? 1 : 0);
    kcyRegistryClose(&key);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcyNetworkReportLevel, "Error: save value. ErrCode %d.\n", int(status));
        return -1;
    }
    return 0;
}
