// provision: seeds the cabinet's store with the values a fresh machine lacks, never overwriting
// one that is there. Run before the program (tools/run.sh does); each issue that needs a value
// of the store adds it to the table below.
#include <cstdio>
#include <initializer_list>

#include "kclib/kcy_registry.h"
#include "platform/registry.h"

namespace {

struct Value {
    const char16_t* key; // below the machine's root
    const char16_t* name;
    const char16_t* text; // a string value, or null for a number
    uint32_t number;
};

constexpr const char16_t* kProperty = u"System\\Tavrel\\SystemProperty";
constexpr const char16_t* kStatic = u"System\\Tavrel\\SystemProperty\\Static";
constexpr const char16_t* kMount = u"System\\Tavrel\\SystemProperty\\mount";

constexpr Value kValues[] = {
    {kStatic, u"CpuTempWarning", nullptr, 70}, {kStatic, u"CpuTempError", nullptr, 75},
    {kStatic, u"CpuTempDegenerate", nullptr, 0}, {kStatic, u"MasterVolume1Vrms", nullptr, 0},
    {kStatic, u"PlatformId", u"VLX1", 0},      {kMount, u"KCFS", u"K:\\", 0},
    {kMount, u"APPDATA", u"D:\\", 0},        {kProperty, u"OSVersion", u"0001.00.00", 0},
};

// Seeds the missing values of one key; the count seeded, or -1 when the key cannot be had.
int Seed(const char16_t* key) {
    // The key is made to last (the library's own opens make missing groups volatile).
    plat::RegKey* made = nullptr;
    if (plat::RegCreateKey(plat::RegRootLocalMachine(), key, plat::kRegOptionNonVolatile, plat::kRegAllAccess,
                           &made, nullptr) == plat::kErrorSuccess)
        plat::RegCloseKey(made);
    // A key the library made earlier as volatile (its parent too) stays so until the run-time
    // folder goes: it is seeded as it is.
    KcyRegistry group{};
    if (kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(), key, plat::kRegAllAccess, true)))
        return -1;
    int seeded = 0;
    for (const Value& value : kValues) {
        uint32_t size = 0;
        if (value.key != key || kcyRegistryFindEntry(&group, value.name, &size) == KCY_STATUS_OK)
            continue;
        const KcyStatus status = value.text ? kcyRegistrySetEntryDataString(&group, value.name, value.text)
                                            : kcyRegistrySetEntryDataDword(&group, value.name, value.number);
        if (status != KCY_STATUS_OK) {
            seeded = -1;
            break;
        }
        ++seeded;
    }
    kcyRegistryClose(&group);
    return seeded;
}

} // namespace

int main() {
    int seeded = 0;
    for (const char16_t* key : {kStatic, kMount, kProperty}) {
        const int n = Seed(key);
        if (n < 0) {
            std::fprintf(stderr, "provision: cannot seed the store\n");
            return 1;
        }
        seeded += n;
    }
    std::printf("provision: %d value%s seeded\n", seeded, seeded == 1 ? "" : "s");
    return 0;
}
