// The essence registry: registration and replacement, buckets, the factory and loader order, the
// report of an unregistered id through the environment, and that the registry frees what it made.
#include "common/lwk_env.h"
#include "common/lwk_essence.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An essence that remembers which factory made it.
class MarkedEssence : public LwkEssence {
public:
    MarkedEssence(LwkSglDataControl* dataControl, const LwkEssenceRef* ref, int mark)
        : LwkEssence(dataControl, ref), m_mark(mark) {}
    uint32_t GetTypeId() override { return m_pRef ? m_pRef->typeId : 0; }
    int Mark() const { return m_mark; }

private:
    int m_mark;
};

template <int Mark> LwkEssence* MakeMarked(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new MarkedEssence(dataControl, ref, Mark);
}
LwkEssence* MakeNothing(LwkSglDataControl*, const LwkEssenceRef*) {
    return nullptr;
}

template <uint32_t Id> uint32_t TypeIdOf() {
    return Id;
}

// Loaders answer a distinct address per loader; the releases are only compared.
char g_loaded[4];
template <int N> void* LoadAs(void*, uint32_t, const char*) {
    return &g_loaded[N];
}
void* LoadNothing(void*, uint32_t, const char*) {
    return nullptr;
}
template <int N> void ReleaseAs(void*, void*, uint32_t, const char*) {}

int Mark(LwkEssence* essence) {
    auto* marked = dynamic_cast<MarkedEssence*>(essence);
    return marked ? marked->Mark() : -1;
}

LwkEssenceRef RefOf(uint32_t typeId) {
    LwkEssenceRef ref;
    std::memset(&ref, 0, sizeof(ref));
    ref.typeId = typeId;
    return ref;
}

// Error reports reaching the environment's handler.
std::vector<std::pair<int32_t, std::string>> g_reports;
void RecordReport(int32_t type, const LwString& message) {
    g_reports.emplace_back(type, std::string(message.GetText(), size_t(message.GetLength())));
}

// A current environment with the report recorder, and the global registry.
class LwkEscDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        env = new LwkEnv(-1, 4);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        env->SetErrorHandler(RecordReport);
        baseline = heaps.BytesInUse();
        LwkEscDispatcherCreate();
        ASSERT_NE(LwkGetEscDispatcher(), nullptr);
    }
    void TearDown() override {
        LwkEscDispatcherDestroy();
        EXPECT_EQ(LwkGetEscDispatcher(), nullptr);
        EXPECT_EQ(heaps.BytesInUse(), baseline) << "entries or extra nodes left behind";
        delete env;
    }

    LwkEssence* Create(uint32_t typeId, LwkSpangle* owner = nullptr) {
        LwkEssenceRef ref = RefOf(typeId);
        return LwkGetEscDispatcher()->Create(owner, nullptr, &ref);
    }
    // The mark of the essence made for the id (-1 for none); the essence is deleted.
    int MadeBy(uint32_t typeId) {
        LwkEssence* essence = Create(typeId);
        int mark = Mark(essence);
        delete essence;
        return mark;
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    uint32_t baseline = 0;
};

// The report text of an unregistered essence type: the Shift_JIS message with the id in place.
std::string ExpectedReport(const char* formattedId) {
    return std::string("\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2 ") + formattedId +
           " \x94\xD4\x82\xCC\x83\x47\x83\x62\x83\x5A\x83\x93\x83\x58\x82\xAA\x8C\xC4\x82\xD1\x8F\x6F\x82\xB3"
           "\x82"
           "\xEA\x82\xDC\x82\xB5\x82\xBD\x81\x42";
}

TEST_F(LwkEscDispatcherTest, RegisteringAnIdAgainReplacesItsCallbacks) {
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<1>, TypeIdOf<300>, LoadAs<0>, ReleaseAs<0>));
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<2>, TypeIdOf<300>, LoadAs<1>, ReleaseAs<1>));

    LwkSpangle* owner = reinterpret_cast<LwkSpangle*>(&g_loaded[3]);
    LwkEssenceRef ref = RefOf(300);
    LwkEssence* essence = LwkGetEscDispatcher()->Create(owner, nullptr, &ref);
    ASSERT_NE(essence, nullptr);
    EXPECT_EQ(Mark(essence), 2);
    EXPECT_EQ(essence->GetOwner(), owner);
    EXPECT_EQ(essence->GetRef(), &ref);
    delete essence;

    LwkEscRelease release = nullptr;
    EXPECT_EQ(LwkGetEscDispatcher()->Load(300, nullptr, 0, nullptr, &release), &g_loaded[1]);
    EXPECT_EQ(release, &ReleaseAs<1>);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LwkEscDispatcherTest, IdsSharingABucketAreEachFound) {
    // 110, 130, 10 and 30 all live in bucket 10; 150 shares it without a registration.
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<110>, TypeIdOf<110>, nullptr, nullptr));
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<130>, TypeIdOf<130>, nullptr, nullptr));
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<10>, TypeIdOf<10>, nullptr, nullptr));
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<30>, TypeIdOf<30>, nullptr, nullptr));
    for (uint32_t id : {110u, 130u, 10u, 30u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(LwkGetEscDispatcher()->IsRegistered(id));
        EXPECT_EQ(MadeBy(id), int(id));
    }
    EXPECT_FALSE(LwkGetEscDispatcher()->IsRegistered(150));
    EXPECT_EQ(Create(150), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].second, ExpectedReport(" 150"));
}

TEST_F(LwkEscDispatcherTest, AnUnregisteredIdOrANullAnswerIsReported) {
    ASSERT_TRUE(LwkRegisterEssence(MakeNothing, TypeIdOf<7>, LoadNothing, ReleaseAs<0>));
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<1>, TypeIdOf<8>, nullptr, ReleaseAs<0>));
    struct Case {
        const char* what;
        uint32_t typeId;
        bool load; // else Create
        const char* formatted;
    };
    const Case cases[] = {
        {"unregistered, create", 5, false, "   5"},
        {"unregistered, load", 1234, true, "1234"},
        {"wider than four digits", 65536, false, "65536"},
        {"beyond 31 bits prints signed", 0xFFFFFFFFu, true, "  -1"},
        {"factory answers null", 7, false, "   7"},
        {"loader answers null", 7, true, "   7"},
        {"registered without a loader", 8, true, "   8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_reports.clear();
        if (c.load) {
            LwkEscRelease release = ReleaseAs<3>;
            EXPECT_EQ(LwkGetEscDispatcher()->Load(c.typeId, g_loaded, 4, "x.bin", &release), nullptr);
            EXPECT_EQ(release, nullptr) << "no release without a loaded object";
        } else {
            EXPECT_EQ(Create(c.typeId), nullptr);
        }
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].first, LWK_ERROR_NO_ESSENCE_TYPE);
        EXPECT_EQ(g_reports[0].second, ExpectedReport(c.formatted));
    }

    // Without an environment the failure is silent.
    g_reports.clear();
    LwkSetEnv(nullptr);
    EXPECT_EQ(Create(5), nullptr);
    EXPECT_EQ(LwkGetEscDispatcher()->Load(5, nullptr, 0, nullptr, nullptr), nullptr);
    LwkSetEnv(env);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(LwkEscDispatcherTest, RefusedRegistrationsAndCalls) {
    EXPECT_FALSE(LwkRegisterEssence(nullptr, TypeIdOf<1>, LoadAs<0>, ReleaseAs<0>));
    EXPECT_FALSE(LwkRegisterEssence(MakeMarked<1>, nullptr, LoadAs<0>, ReleaseAs<0>));
    EXPECT_FALSE(LwkGetEscDispatcher()->IsRegistered(1));
    EXPECT_EQ(LwkGetEscDispatcher()->Create(nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(g_reports.empty());

    // Without the registry nothing registers; a second create keeps the first registry.
    LwkEscDispatcher* first = LwkGetEscDispatcher();
    LwkEscDispatcherCreate();
    EXPECT_EQ(LwkGetEscDispatcher(), first);
    EXPECT_EQ(LwkGetEscDispatcher()->GetTag(), LWK_TAG('L', 'K', 'E', 'D'));
    LwkEscDispatcherDestroy();
    LwkEscDispatcherDestroy();
    EXPECT_FALSE(LwkRegisterEssence(MakeMarked<1>, TypeIdOf<1>, LoadAs<0>, ReleaseAs<0>));
    EXPECT_FALSE(LwkRegisterEssenceExtra(MakeMarked<1>, TypeIdOf<1>, LoadAs<0>, ReleaseAs<0>));
    LwkEscDispatcherCreate();

    // A full work heap refuses the entry.
    LwkHeap* work = LwkWorkHeap;
    LwkWorkHeap = nullptr;
    EXPECT_FALSE(LwkRegisterEssence(MakeMarked<1>, TypeIdOf<1>, LoadAs<0>, ReleaseAs<0>));
    LwkWorkHeap = work;
    EXPECT_FALSE(LwkGetEscDispatcher()->IsRegistered(1));
}

TEST_F(LwkEscDispatcherTest, ExtraRegistrationsAreTriedBeforeTheEntrysOwn) {
    // Extras for an id without an entry behave as a plain registration.
    ASSERT_TRUE(LwkRegisterEssenceExtra(MakeMarked<1>, TypeIdOf<400>, LoadAs<0>, ReleaseAs<0>));
    EXPECT_EQ(MadeBy(400), 1);
    LwkEscRelease release = nullptr;
    EXPECT_EQ(LwkGetEscDispatcher()->Load(400, nullptr, 0, nullptr, &release), &g_loaded[0]);
    EXPECT_EQ(release, &ReleaseAs<0>);

    // Extra 2 answers, extra 3 (registered last, so preferred) refuses everything: the preferred
    // is tried first, then the extras in order, and the first that answers becomes preferred.
    ASSERT_TRUE(LwkRegisterEssenceExtra(MakeMarked<2>, TypeIdOf<400>, LoadAs<1>, ReleaseAs<1>));
    ASSERT_TRUE(LwkRegisterEssenceExtra(MakeNothing, TypeIdOf<400>, LoadNothing, ReleaseAs<2>));
    EXPECT_EQ(LwkGetEscDispatcher()->Load(400, nullptr, 0, nullptr, &release), &g_loaded[1]);
    EXPECT_EQ(release, &ReleaseAs<1>);
    EXPECT_EQ(MadeBy(400), 2);

    ASSERT_TRUE(LwkRegisterEssenceExtra(MakeNothing, TypeIdOf<400>, LoadNothing, ReleaseAs<2>));
    EXPECT_EQ(MadeBy(400), 2);
    EXPECT_EQ(LwkGetEscDispatcher()->Load(400, nullptr, 0, nullptr, &release), &g_loaded[1]);

    // When every extra refuses, the entry's own callbacks answer with their own release.
    ASSERT_TRUE(LwkRegisterEssence(MakeMarked<5>, TypeIdOf<500>, LoadAs<2>, ReleaseAs<2>));
    ASSERT_TRUE(LwkRegisterEssenceExtra(MakeNothing, TypeIdOf<500>, LoadNothing, ReleaseAs<1>));
    EXPECT_EQ(MadeBy(500), 5);
    EXPECT_EQ(LwkGetEscDispatcher()->Load(500, nullptr, 0, nullptr, &release), &g_loaded[2]);
    EXPECT_EQ(release, &ReleaseAs<2>);
    EXPECT_TRUE(g_reports.empty());
}

} // namespace
