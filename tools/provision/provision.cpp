// provision: seeds the cabinet's store with the values a fresh machine lacks, never overwriting
// one that is there. Run before the program (tools/run.sh does); each issue that needs a value
// of the store adds it to the table below.
#include <cstdio>

#include "kclib/kcy_registry.h"
#include "platform/registry.h"

namespace {

struct Value {
    const char16_t* name;
    const char16_t* text; // a string value, or null for a number
    uint32_t number;
};

constexpr const char16_t* kStatic = u"System\\Tavrel\\SystemProperty\\Static";

constexpr Value kStaticValues[] = {
    {u"CpuTempWarning", nullptr, 70},  {u"CpuTempError", nullptr, 75}, {u"CpuTempDegenerate", nullptr, 0},
    {u"MasterVolume1Vrms", nullptr, 0}, {u"PlatformId", u"VLX1", 0},
};

} // namespace

int main() {
    // The group is made to last (the library's own opens make missing groups volatile).
    plat::RegKey* made = nullptr;
    if (plat::RegCreateKey(plat::RegRootLocalMachine(), kStatic, plat::kRegOptionNonVolatile, plat::kRegAllAccess,
                           &made, nullptr) == plat::kErrorSuccess)
        plat::RegCloseKey(made);
    KcyRegistry group{};
    if (kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(), kStatic, plat::kRegAllAccess, false))) {
        std::fprintf(stderr, "provision: cannot open the store\n");
        return 1;
    }
    int failed = 0;
    int seeded = 0;
    for (const Value& value : kStaticValues) {
        uint32_t size = 0;
        if (kcyRegistryFindEntry(&group, value.name, &size) == KCY_STATUS_OK)
            continue;
        const KcyStatus status = value.text ? kcyRegistrySetEntryDataString(&group, value.name, value.text)
                                            : kcyRegistrySetEntryDataDword(&group, value.name, value.number);
        if (status != KCY_STATUS_OK)
            ++failed;
        else
            ++seeded;
    }
    kcyRegistryClose(&group);
    std::printf("provision: %d value%s seeded\n", seeded, seeded == 1 ? "" : "s");
    return failed ? 1 : 0;
}
