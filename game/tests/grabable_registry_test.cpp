/*
 * Checks who owns the reference-counted objects entered in the global registry, by counting
 * destructor calls. The registry holds objects under names and in numbered slots, and takes a
 * reference of its own for each entry. One test walks its life in order: use before init, init,
 * filling, clearing, refilling and exit. The shared death counter runs through all stages, so each
 * expected total builds on the one before.
 */
#include "scene/grabable_registry.h"

#include <gtest/gtest.h>

namespace {

struct Counted : Grabable {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

TEST(GrabableRegistry, LifeCycleReleasesEveryObjectOnce) {
    int deaths = 0;
    // Before the registry exists every query answers none and entering fails.
    Counted* early = new Counted(&deaths);
    EXPECT_EQ(GrabableRegistryFind("shape.col"), nullptr);
    EXPECT_EQ(GrabableRegistryGet(0), nullptr);
    EXPECT_FALSE(GrabableRegistrySet(0, early));
    EXPECT_FALSE(GrabableRegistryAdd("early", early));
    // A failed entry takes no reference, so the creator still holds the only one.
    EXPECT_EQ(early->GetCount(), 1);
    GrabableSafeRelease(early);
    EXPECT_EQ(early, nullptr);
    EXPECT_EQ(deaths, 1);

    GrabableRegistryInit();
    GrabableRegistryInit();  // a second init keeps the registry
    GrabableRegistry* registry = g_GrabableRegistry;
    ASSERT_NE(registry, nullptr);

    Counted* named = new Counted(&deaths);
    Counted* slotted = new Counted(&deaths);
    Counted* both = new Counted(&deaths);
    EXPECT_TRUE(GrabableRegistryAdd("shape.col", named));
    EXPECT_TRUE(GrabableRegistrySet(26, slotted));
    EXPECT_TRUE(GrabableRegistrySet(0, both));
    EXPECT_TRUE(GrabableRegistryAdd("both", both));
    EXPECT_FALSE(GrabableRegistrySet(27, slotted));
    EXPECT_FALSE(GrabableRegistrySet(-1, slotted));
    EXPECT_EQ(g_GrabableRegistry, registry);
    EXPECT_EQ(GrabableRegistryFind("shape.col"), named);
    EXPECT_EQ(GrabableRegistryFind("missing"), nullptr);
    EXPECT_EQ(GrabableRegistryGet(26), slotted);
    EXPECT_EQ(GrabableRegistryGet(0), both);
    // Valid slots run from 0 to 26; these lie on both sides.
    for (int index : {-1, 27, 1000, -100000}) {
        EXPECT_EQ(GrabableRegistryGet(index), nullptr) << index;
    }
    // One reference each for the creator, slot 0 and the name.
    EXPECT_EQ(both->GetCount(), 3);
    // The creators drop their references; the registry keeps the objects alive.
    named->Release();
    slotted->Release();
    both->Release();
    EXPECT_EQ(deaths, 1);

    GrabableRegistryClear();
    // The early object plus these three: the one entered twice still dies once.
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(GrabableRegistryFind("shape.col"), nullptr);
    EXPECT_EQ(GrabableRegistryGet(26), nullptr);

    Counted* late = new Counted(&deaths);
    GrabableRegistryAdd("late", late);
    late->Release();
    // Exit releases what is still entered, without a clear before it.
    GrabableRegistryExit();
    EXPECT_EQ(deaths, 5);
    EXPECT_EQ(g_GrabableRegistry, nullptr);
    GrabableRegistryExit();  // harmless
    EXPECT_EQ(GrabableRegistryFind("late"), nullptr);
}

}  // namespace
