// Type registries: where ids live, lookups of missing types, shared direct tables.
#include "kernel/lwk_registry.h"

#include "common/lw_string.h"
#include "common/lwk_env.h"
#include "kernel/lwk_spangle.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FactoryA adds 1 and FactoryB adds 10, so the sum tells which of them ran: 1, 10, or 11 for both.
int g_made = 0;

// Registration takes a function that returns the id, not the id itself. Each N gives a separate
// function with the number built in, which can be passed as a plain pointer.
template <int N> int32_t Id() {
    return N;
}

LwkSpangle* FactoryA(LwkSpangle*, LwkSglDataControl*, const LwkSpangleNodeData*,
                     const LwkSpangleCreateParams*) {
    ++g_made;
    return nullptr;
}
LwkSpangle* FactoryB(LwkSpangle*, LwkSglDataControl*, const LwkSpangleNodeData*,
                     const LwkSpangleCreateParams*) {
    g_made += 10;
    return nullptr;
}
// This factory and the core one below are never called by the tests; only their addresses are
// registered and looked up.
LwkMomentum* MomFactory(LwkSpangle*, const LwkSglBehaviour*, LwkEssence**, int32_t) {
    return nullptr;
}
LwkCore* CoreFactory(LwkSpangle*, int32_t, int32_t, int32_t) {
    return nullptr;
}

int g_reports = 0;
int32_t g_reportType = 0;
std::string g_reportText;
// The text is copied, so it can be read after the message is gone. A null text becomes an empty
// string because std::string must not be assigned from a null pointer.
void RecordReport(int32_t type, const LwString& message) {
    ++g_reports;
    g_reportType = type;
    g_reportText = message.GetText() ? message.GetText() : "";
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(8, 0);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        env->SetErrorHandler(RecordReport);
        g_reports = 0;
        g_made = 0;
        // The baseline is taken after the environment exists and before any registry does, so
        // whatever remains above it in TearDown belongs to the registries.
        before = heaps.BytesInUse();
    }
    void TearDown() override {
        // All three are destroyed whichever ones the test created, so destroying an absent
        // registry has to be harmless. This must come before the byte count is compared, and the
        // environment goes last.
        LwkDestroySpangleRegistry();
        LwkDestroyMomentumRegistry();
        LwkDestroyCoreRegistry();
        EXPECT_EQ(heaps.BytesInUse(), before) << "registries leak";
        // The direct table and its instance count are static and outlive the fixture, so anything
        // left in them would carry over into the next test.
        EXPECT_EQ(LwkSglDispatcher::s_shared.table, nullptr);
        EXPECT_EQ(LwkSglDispatcher::s_shared.instances, 0);
        LwkSetEnv(nullptr);
        delete env;
    }

    // As a member, the heaps exist before SetUp runs and go away only after TearDown, so they
    // outlast the environment and the registries.
    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    uint32_t before = 0;
};

TEST_F(RegistryTest, IdsFindTheirHome) {
    LwkCreateSpangleRegistry();
    LwkCreateMomentumRegistry();
    LwkCreateCoreRegistry();
    LwkSglDispatcher* sgl = LwkGetSpangleRegistry();
    LwkMomDispatcher* mom = LwkGetMomentumRegistry();
    LwkCoreDispatcher* cor = LwkGetCoreRegistry();
    ASSERT_TRUE(sgl && mom && cor);

    enum Home { Direct, Bucket, Refused };
    struct Case {
        const char* what;
        int (*reg)();
        const LwkTypeDispatcher* registry;
        uint32_t id;
        Home home;
        int32_t bucket;
    };
    // Each registry has its own limit for direct ids: 2499 for spangles, 1299 for momentums and 7
    // for cores. Above it an id goes to a bucket, and the expected buckets agree with id modulo
    // 20: 2500 gives 0, 2519 gives 19, 8 gives 8. Order matters for core 8, which must be refused
    // by the direct call and found in no bucket before the hashed call adds it. With a null id
    // function no id is ever supplied, so 13 is just an unused id to probe.
    const Case cases[] = {
        {"spangle 2499", [] { return LwkRegisterSpangleType(FactoryA, Id<2499>); }, sgl, 2499, Direct, -1},
        {"spangle 2500", [] { return LwkRegisterSpangleType(FactoryA, Id<2500>); }, sgl, 2500, Bucket, 0},
        {"spangle 2000", [] { return LwkRegisterSpangleType(FactoryA, Id<2000>); }, sgl, 2000, Direct, -1},
        {"spangle 0", [] { return LwkRegisterSpangleType(FactoryA, Id<0>); }, sgl, 0, Direct, -1},
        {"spangle 2519", [] { return LwkRegisterSpangleType(FactoryA, Id<2519>); }, sgl, 2519, Bucket, 19},
        {"momentum 1299", [] { return LwkRegisterMomentumType(MomFactory, Id<1299>); }, mom, 1299, Direct,
         -1},
        {"momentum 1300", [] { return LwkRegisterMomentumType(MomFactory, Id<1300>); }, mom, 1300, Bucket, 0},
        {"core 7 direct", [] { return LwkRegisterCoreType(CoreFactory, Id<7>); }, cor, 7, Direct, -1},
        {"core 8 direct", [] { return LwkRegisterCoreType(CoreFactory, Id<8>); }, cor, 8, Refused, -1},
        {"core 8 hashed", [] { return LwkRegisterCoreTypeHashed(CoreFactory, Id<8>); }, cor, 8, Bucket, 8},
        {"core 3 hashed", [] { return LwkRegisterCoreTypeHashed(CoreFactory, Id<3>); }, cor, 3, Refused, -1},
        {"spangle null factory", [] { return LwkRegisterSpangleType(nullptr, Id<12>); }, sgl, 12, Refused,
         -1},
        {"spangle null id function", [] { return LwkRegisterSpangleType(FactoryA, nullptr); }, sgl, 13,
         Refused, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Core 3 is a standard core: it stays direct whatever the hashed call says.
        bool wasDirect = c.registry->IsInDirectTable(c.id);
        EXPECT_EQ(c.reg(), c.home == Refused ? 0 : 1);
        // A refused call must change nothing, so an id that was already direct has to stay direct.
        // For the hashed call with core 3 that earlier state is what makes the expected value
        // true.
        EXPECT_EQ(c.registry->IsInDirectTable(c.id), c.home == Direct || wasDirect);
        EXPECT_EQ(c.registry->FindBucket(c.id), c.bucket);
    }
    // The six standard cores are in the direct table.
    for (uint32_t id = 2; id <= 7; ++id) {
        // Only core 7 was registered by the cases above, so 2 to 6 must have been put in by
        // LwkCreateCoreRegistry.
        EXPECT_NE(LwkFindCoreFactory(id), nullptr) << id;
    }
}

TEST_F(RegistryTest, ReplacingAndDuplicates) {
    LwkCreateSpangleRegistry();
    // Direct ids: the last registration wins.
    ASSERT_EQ(LwkRegisterSpangleType(FactoryA, Id<800>), 1);
    ASSERT_EQ(LwkRegisterSpangleType(FactoryB, Id<800>), 1);
    LwkFindSpangleFactory(800)(nullptr, nullptr, nullptr, nullptr);
    // 10 means that only FactoryB ran; 1 would mean that the first registration had survived.
    EXPECT_EQ(g_made, 10);
    // Hashed ids: the second registration is refused and the first stays.
    g_made = 0;
    ASSERT_EQ(LwkRegisterSpangleType(FactoryA, Id<3000>), 1);
    EXPECT_EQ(LwkRegisterSpangleType(FactoryB, Id<3000>), 0);
    LwkFindSpangleFactory(3000)(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_made, 1);
    // Same bucket, different id: both live.
    ASSERT_EQ(LwkRegisterSpangleType(FactoryB, Id<3020>), 1);
    EXPECT_NE(LwkFindSpangleFactory(3020), nullptr);
    // A refused duplicate shows only in the return value of 0; the error handler is not called for
    // it.
    EXPECT_EQ(g_reports, 0);
}

TEST_F(RegistryTest, MissingTypesAreReported) {
    LwkCreateSpangleRegistry();
    LwkCreateMomentumRegistry();
    LwkCreateCoreRegistry();
    struct Case {
        const char* what;
        bool (*find)();
        int32_t kind; // 0: not reported
        const char* text;
    };
    // Spangle 12 lies in the direct range but its slot is empty, and it is reported just like an
    // id found in no bucket. Missing cores are never reported, so their callers have to check for
    // null themselves.
    const Case cases[] = {
        {"spangle 9999", [] { return LwkFindSpangleFactory(9999) != nullptr; }, 1, "9999"},
        {"spangle 12 (direct, empty)", [] { return LwkFindSpangleFactory(12) != nullptr; }, 1, "  12"},
        {"momentum 9999", [] { return LwkFindMomentumFactory(9999) != nullptr; }, 2, "9999"},
        {"core 1", [] { return LwkFindCoreFactory(1) != nullptr; }, 0, ""},
        {"core 9999", [] { return LwkFindCoreFactory(9999) != nullptr; }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports = 0;
        g_reportText.clear();
        EXPECT_FALSE(c.find());
        EXPECT_EQ(g_reports, c.kind ? 1 : 0);
        if (c.kind) {
            EXPECT_EQ(g_reportType, c.kind);
            // The id is right-aligned to four characters in the message, so 12 is searched for as
            // two spaces and 12. The space added on each side keeps a longer number that contains
            // these digits from matching.
            EXPECT_NE(g_reportText.find(std::string(" ") + c.text + " "), std::string::npos) << g_reportText;
        }
    }
    // Without an environment nothing is reported and the lookup still answers null.
    LwkSetEnv(nullptr);
    g_reports = 0;
    EXPECT_EQ(LwkFindSpangleFactory(9999), nullptr);
    EXPECT_EQ(g_reports, 0);
    // The environment is put back so that TearDown destroys the registries with it in place, as in
    // the other tests.
    LwkSetEnv(env);
}

TEST_F(RegistryTest, WithoutRegistriesEverythingAnswersNull) {
    EXPECT_EQ(LwkRegisterSpangleType(FactoryA, Id<5>), 0);
    EXPECT_EQ(LwkFindSpangleFactory(5), nullptr);
    EXPECT_EQ(LwkRegisterMomentumType(MomFactory, Id<5>), 0);
    EXPECT_EQ(LwkRegisterCoreType(CoreFactory, Id<5>), 0);
    EXPECT_EQ(LwkFindCoreFactory(5), nullptr);
    // The environment and its handler are active here, so the silence comes from the absent
    // registry: a lookup reports a missing type only when there is a registry to search.
    EXPECT_EQ(g_reports, 0);
}

// Two dispatchers share the direct table; destroying them in either order neither leaks nor
// leaves the survivor on a freed table (AddressSanitizer watches the lookups).
TEST_F(RegistryTest, TwoDispatchersDestroyedInEitherOrder) {
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order);
        LwkCreateSpangleRegistry();
        // The constructor joins the shared table and raises the instance count, but this
        // dispatcher is not the global one, so each branch below has to delete it by hand.
        auto* second = new LwkSglDispatcher();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(LwkSglDispatcher::s_shared.instances, 2);
        ASSERT_EQ(second->Register(FactoryA, Id<42>), 1);
        ASSERT_EQ(LwkRegisterSpangleType(FactoryB, Id<43>), 1);
        // One table: each sees the other's direct registrations, hashed ones stay apart.
        EXPECT_EQ(LwkFindSpangleFactory(42), FactoryA);
        EXPECT_EQ(second->Find(43), FactoryB);
        ASSERT_EQ(second->Register(FactoryA, Id<4000>), 1);
        // Hashed entries belong to the dispatcher that took them, so 4000, registered through
        // second, is unknown to the global registry.
        EXPECT_EQ(LwkGetSpangleRegistry()->FindFactory(4000), nullptr);

        // Whichever goes first, the count drops from 2 to 1 and the table stays for the survivor.
        // In the first order second must also keep its own hashed entry for 4000.
        if (order == 0) {
            LwkDestroySpangleRegistry();
            EXPECT_EQ(LwkSglDispatcher::s_shared.instances, 1);
            EXPECT_EQ(second->Find(42), FactoryA);
            EXPECT_EQ(second->Find(4000), FactoryA);
            delete second;
        } else {
            delete second;
            EXPECT_EQ(LwkSglDispatcher::s_shared.instances, 1);
            EXPECT_EQ(LwkFindSpangleFactory(42), FactoryA);
            LwkDestroySpangleRegistry();
        }
        // The last dispatcher to go frees the table and clears the pointer, so the next round can
        // build a new one.
        EXPECT_EQ(LwkSglDispatcher::s_shared.instances, 0);
        EXPECT_EQ(LwkSglDispatcher::s_shared.table, nullptr);
        EXPECT_EQ(heaps.BytesInUse(), before);
    }
    // A fresh registry starts with an empty table.
    LwkCreateSpangleRegistry();
    // Id 42 was registered in both rounds above, so finding it here would mean that old entries
    // had been carried over.
    EXPECT_EQ(LwkGetSpangleRegistry()->FindFactory(42), nullptr);
}

TEST_F(RegistryTest, KernelEnvListsEachRootOnce) {
    LwkKernelEnv kenv;
    // These are bare addresses with no object behind them, so the test works only while the list
    // compares pointers and never follows them. Root b is still listed when kenv goes out of
    // scope, so that holds for the destructor too.
    LwkSpangle* a = reinterpret_cast<LwkSpangle*>(0x1000);
    LwkSpangle* b = reinterpret_cast<LwkSpangle*>(0x2000);
    kenv.AddArbiterRoot(a);
    kenv.AddArbiterRoot(a);
    kenv.AddArbiterRoot(nullptr);
    kenv.AddArbiterRoot(b);
    // Four calls leave two roots, since the repeated a and the null are ignored. One removal is
    // therefore enough to drop a, and a second one changes nothing.
    EXPECT_EQ(kenv.CountArbiterRoots(), 2);
    kenv.RemoveArbiterRoot(a);
    EXPECT_EQ(kenv.CountArbiterRoots(), 1);
    kenv.RemoveArbiterRoot(a);
    EXPECT_EQ(kenv.CountArbiterRoots(), 1);
}

} // namespace
