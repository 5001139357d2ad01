// The simulated network: adapters and access points set up by the program or its tests, changed
// by the netsh texts the platform library runs.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/network.h"

namespace plat {

namespace {

// Keeps one in-memory network for the whole process and answers the NetworkBackend calls from it.
// AddAdapter and AddAccessPoint fill it; the backend's methods then find an adapter by its index
// and copy out or change its setting and wireless state. A netsh text is split into words by
// RunNetsh and carried out by Apply, while a wireless profile must be stored by SetWlanProfile
// before WlanConnect can use it. The state lies outside the backend object, so every backend made
// here shares it until SimulatedNetworkReset.
struct SimAdapter {
    NetAdapter adapter;
    NetIpv4Setting setting;
    NetWlanState wlan;
};

struct AccessPoint {
    std::string ssid;
    std::string pass_phrase;
    uint32_t quality;
};

struct Profile {
    std::string name;
    std::string text;
    std::string ssid;
    std::string key;
};

struct SimState {
    std::vector<SimAdapter> adapters;
    std::vector<AccessPoint> access_points;
    std::vector<std::string> commands;
    std::vector<Profile> profiles;
    int releases = 0;
    int renews = 0;
};

// Guards g_state. It is not recursive: the public functions take it once, and Find, Lease and
// Apply rely on the caller holding it, so none of them may lock it again.
std::mutex g_mutex;
SimState g_state;

// The pointer leads into the vector, so it holds only while g_mutex is held: a later AddAdapter
// may move the elements. Of two adapters with one index, the first answers.
SimAdapter* Find(uint32_t index) {
    for (SimAdapter& a : g_state.adapters) {
        if (a.adapter.index == index) {
            return &a;
        }
    }
    return nullptr;
}

// What a DHCP server of the simulated network hands an adapter.
void Lease(SimAdapter* a) {
    const uint32_t net = 192u | (168u << 8) | ((a->adapter.index & 0xFF) << 16);
    a->setting.has_address = true;
    a->setting.address = net | (100u << 24);
    a->setting.prefix_length = 24;
    a->setting.gateways = {net | (1u << 24)};
}

uint32_t PrefixOf(uint32_t mask) {
    uint32_t bits = 0;
    for (int octet = 0; octet < 4; ++octet) {
        uint32_t byte = (mask >> (8 * octet)) & 0xFF;
        for (int bit = 7; bit >= 0 && (byte >> bit) & 1; --bit) {
            ++bits;
        }
    }
    return bits;
}

bool ParseIndex(const std::string& text, uint32_t* index) {
    // Nine digits reach at most 999999999, which fits 32 bits, so std::stoul cannot overflow or
    // throw here.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) {
        return false;
    }
    *index = static_cast<uint32_t>(std::stoul(text));
    return true;
}

// Answers the exit code: 0 when the command was carried out, 1 when it was refused. Word counts
// are compared exactly, so extra words at the end refuse the command, and all words are checked
// before the adapter is changed.
int Apply(const std::vector<std::string>& w) {
    if (w.size() < 5 || w[0] != "interface" || w[1] != "ipv4") {
        return 1;
    }
    uint32_t index;
    if (!ParseIndex(w[4], &index)) {
        return 1;
    }
    SimAdapter* a = Find(index);
    if (!a) {
        return 1;
    }
    if (w[2] == "set" && w[3] == "address") {
        if (w.size() == 6 && w[5] == "dhcp") {
            a->setting.dhcp = true;
            Lease(a);
            NetworkWriteDhcpFlag(a->adapter.name, true);
            return 0;
        }
        uint32_t address, mask, gateway = 0;
        // The size test comes first because the later operands read w[5] to w[8]; the ninth word
        // is parsed only when it is there.
        if ((w.size() == 8 || w.size() == 9) && w[5] == "static" && NetworkParseIpv4(w[6], &address) &&
            NetworkParseIpv4(w[7], &mask) && (w.size() == 8 || NetworkParseIpv4(w[8], &gateway))) {
            a->setting.dhcp = false;
            a->setting.has_address = true;
            a->setting.address = address;
            a->setting.prefix_length = PrefixOf(mask);
            a->setting.gateways.clear();
            if (gateway) {
                a->setting.gateways.push_back(gateway);
            }
            NetworkWriteDhcpFlag(a->adapter.name, false);
            return 0;
        }
        return 1;
    }
    if (w[2] == "set" && w[3] == "dns" && w.size() == 7 && w[5] == "validate=no" && w[6] == "dhcp") {
        // The simulated DHCP server offers the gateway as DNS server. This is a copy made now: a
        // later address command changes the gateways and leaves the DNS servers as they are.
        a->setting.dns_servers = a->setting.gateways;
        return 0;
    }
    if (w[2] == "delete" && w[3] == "dns" && w.size() == 7 && w[5] == "all" && w[6] == "validate=no") {
        a->setting.dns_servers.clear();
        return 0;
    }
    uint32_t server;
    if (w[2] == "add" && w[3] == "dns" && w.size() == 7 && w[5] == "validate=no" && NetworkParseIpv4(w[6], &server)) {
        a->setting.dns_servers.push_back(server);
        return 0;
    }
    return 1;
}

// Goes through the text once and never reads its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". An entity outside the table is copied unchanged.
std::string XmlUnescape(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& e : kEntities) {
            const size_t n = std::char_traits<char>::length(e.first);
            // compare stops at the end of the text, so an entity cut short there simply does not
            // match.
            if (text.compare(i, n, e.first) == 0) {
                out += e.second;
                i += n;
                matched = true;
                break;
            }
        }
        if (!matched) {
            out += text[i++];
        }
    }
    return out;
}

// The text of the first element `tag` after `from`; false when there is none.
bool Element(const std::string& xml, const std::string& tag, size_t from, std::string* out, size_t* end = nullptr) {
    // The tag is matched literally, so an element written with attributes is not found. The
    // content is unescaped only after it is cut out; an escaped "&lt;/name&gt;" inside a name
    // therefore cannot end the element.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t start = xml.find(open, from);
    if (start == std::string::npos) {
        return false;
    }
    const size_t stop = xml.find(close, start + open.size());
    if (stop == std::string::npos) {
        return false;
    }
    *out = XmlUnescape(xml.substr(start + open.size(), stop - start - open.size()));
    if (end) {
        *end = stop + close.size();
    }
    return true;
}

class SimulatedBackend : public NetworkBackend {
public:
    bool ListAdapters(std::vector<NetAdapter>* adapters) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        adapters->clear();
        for (const SimAdapter& a : g_state.adapters) {
            adapters->push_back(a.adapter);
            // AddAdapter does not write the flag, so listing is what brings the stored flags in
            // line with the settings.
            NetworkWriteDhcpFlag(a.adapter.name, a.setting.dhcp);
        }
        return true;
    }
    bool GetIpv4(uint32_t index, NetIpv4Setting* setting) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a) {
            return false;
        }
        *setting = a->setting;
        return true;
    }
    int RunNetsh(const std::string& arguments) override {
        std::istringstream in(arguments);
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        // Recorded before it is carried out, so refused commands appear in Commands() too.
        g_state.commands.push_back(arguments);
        return Apply(words);
    }
    bool ReleaseDhcp(uint32_t index) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || !a->setting.dhcp) {
            return false;
        }
        // Only an accepted release is counted; an unknown or static adapter has returned already.
        // The prefix length, gateways and DNS servers stay as they were.
        ++g_state.releases;
        a->setting.has_address = false;
        a->setting.address = 0;
        return true;
    }
    bool RenewDhcp(uint32_t index) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || !a->setting.dhcp) {
            return false;
        }
        ++g_state.renews;
        // The lease depends on the index alone, so a renewal after a release brings back the same
        // address.
        Lease(a);
        return true;
    }
    bool SetWlanProfile(uint32_t index, const std::string& text) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || a->adapter.type != kNetTypeWireless) {
            return false;
        }
        Profile profile;
        size_t after_name = 0;
        std::string ssid_block;
        if (!Element(text, "name", 0, &profile.name, &after_name) || !Element(text, "SSIDConfig", 0, &ssid_block)) {
            return false;
        }
        // The profile's own name comes earlier in the text, so the search for the SSID has to
        // start at this block. The position exists, because Element has just found the same tag.
        const size_t ssid_at = text.find("<SSIDConfig>");
        Element(text, "name", ssid_at, &profile.ssid);
        Element(text, "keyMaterial", 0, &profile.key);
        profile.text = text;
        // Names stay unique: a second profile of the same name replaces the first. Profiles are
        // not tied to the adapter, so another wireless adapter can connect with them.
        auto same = std::find_if(g_state.profiles.begin(), g_state.profiles.end(),
                                 [&](const Profile& p) { return p.name == profile.name; });
        if (same != g_state.profiles.end()) {
            *same = profile;
        } else {
            g_state.profiles.push_back(profile);
        }
        return true;
    }
    // True means only that the profile exists and the connection was tried; WlanQuery tells
    // whether it came up.
    bool WlanConnect(uint32_t index, const std::string& profile_name) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || a->adapter.type != kNetTypeWireless) {
            return false;
        }
        for (const Profile& p : g_state.profiles) {
            if (p.name != profile_name) {
                continue;
            }
            a->wlan = NetWlanState{};  // a new connection drops the current one
            for (const AccessPoint& ap : g_state.access_points) {
                // Both texts must match exactly. With several access points of one SSID, a
                // differing pass phrase moves the search on to the next.
                if (ap.ssid == p.ssid && ap.pass_phrase == p.key) {
                    a->wlan = NetWlanState{1, ap.quality};
                    a->adapter.operational = true;
                    return true;
                }
            }
            return true;  // the connection is tried; it never comes up
        }
        return false;
    }
    bool WlanQuery(uint32_t index, NetWlanState* state) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || a->adapter.type != kNetTypeWireless) {
            return false;
        }
        *state = a->wlan;
        return true;
    }
    bool WlanDisconnect(uint32_t index) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        SimAdapter* a = Find(index);
        if (!a || a->adapter.type != kNetTypeWireless) {
            return false;
        }
        a->wlan = NetWlanState{};
        a->adapter.operational = false;
        return true;
    }
};

}  // namespace

std::unique_ptr<NetworkBackend> MakeSimulatedNetworkBackend() { return std::make_unique<SimulatedBackend>(); }

// Drops adapters, access points, profiles, recorded commands and both counters. DHCP flags already
// written by NetworkWriteDhcpFlag are not taken back.
void SimulatedNetworkReset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = SimState{};
}

void SimulatedNetwork::AddAdapter(const NetAdapter& adapter, const NetIpv4Setting& setting) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.adapters.push_back(SimAdapter{adapter, setting, NetWlanState{}});
}

// An unknown index is ignored without a sign to the caller.
void SimulatedNetwork::SetOperational(uint32_t index, bool up) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (SimAdapter* a = Find(index)) {
        a->adapter.operational = up;
    }
}

void SimulatedNetwork::AddAccessPoint(const std::string& ssid, const std::string& pass_phrase, uint32_t quality) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.access_points.push_back(AccessPoint{ssid, pass_phrase, quality});
}

std::vector<std::string> SimulatedNetwork::Commands() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.commands;
}

// Pairs the unescaped profile name with the full text exactly as it was given to SetWlanProfile.
std::vector<std::pair<std::string, std::string>> SimulatedNetwork::Profiles() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::pair<std::string, std::string>> out;
    for (const Profile& p : g_state.profiles) {
        out.emplace_back(p.name, p.text);
    }
    return out;
}

int SimulatedNetwork::ReleaseCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.releases;
}

int SimulatedNetwork::RenewCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_state.renews;
}

}  // namespace plat
