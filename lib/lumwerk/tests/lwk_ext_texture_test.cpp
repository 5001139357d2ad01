/*
 * Checks the registry of external texture lists, mostly through the free functions that act on the
 * current manager. Kind 2 holds lists registered by id in a doubly linked list, while kinds 4 and
 * 5 are single fixed slots that ignore the id. A manager can only be built while an environment is
 * current, so WithEnv sets one up and takes both down in order. Registrations go with their
 * manager, but the fixed slots carry over to the next one.
 */
#include "common/lwk_ext_texture.h"

#include "common/lwk_env.h"
#include "common/lwk_texture_list.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Private heaps and a current environment, which the manager's construction needs.
struct WithEnv {
    WithEnv() : env(new LwkEnv(64, 4)) { LwkSetEnv(env); }
    ~WithEnv() {
        // The manager goes first, while its environment is still current. The global pointer is
        // then cleared before the delete, so it doesn't point at a dead environment.
        LwkDestroyExtTextureManager();
        LwkSetEnv(nullptr);
        delete env;
    }
    // Declared before env, so the heaps exist before the environment is built and are destroyed
    // after it is deleted.
    lwktest::ScopedHeaps heaps;
    LwkEnv* env;
};

// Ids of the registered entries from the head, checking the back links on the way.
std::vector<int32_t> Ids(const _ExtTextureListManager* lists) {
    std::vector<int32_t> ids;
    // Starts as null because the head has no predecessor. It ends as the last entry visited, which
    // must be the tail; for an empty list that means a null tail.
    const _ExtTextureListManager::Entry* prev = nullptr;
    for (const _ExtTextureListManager::Entry* e = lists->GetHead(); e != nullptr; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        ids.push_back(e->id);
        prev = e;
    }
    EXPECT_EQ(lists->GetTail(), prev);
    return ids;
}

TEST(LwkExtTextureManager, ConstructionNeedsTheEnvironment) {
    lwktest::ScopedHeaps heaps;
    // The test depends on no environment being left current by an earlier one.
    ASSERT_EQ(LwkGetEnv(), nullptr);
    EXPECT_EQ(LwkCreateExtTextureManager(), 0);
    EXPECT_EQ(LwkGetExtTextureManager(), nullptr);
    // Built directly, the manager exists as an object but is marked failed, and has to refuse
    // calls instead of using what it couldn't set up.
    auto* alone = new LwkExtTextureManager();
    EXPECT_TRUE(alone->IsFailed());
    EXPECT_EQ(alone->Register(2, 1, nullptr, 1, 1), 0) << "a failed manager answers 0";
    delete alone;
    EXPECT_EQ(heaps.BytesInUse(), 0u);
}

TEST(LwkExtTextureManager, RegisteredListsByIdentifier) {
    WithEnv w;
    ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    LwTextureList a, b, c;
    EXPECT_EQ(LwkRegisterExtTexture(2, 7, &a, 64, 32), 1);
    EXPECT_EQ(LwkRegisterExtTexture(2, 7, &b, 16, 16), 0) << "a second id 7";
    // The refused call left &b unregistered, so it can go in under id 8, and id 7 still finds &a.
    EXPECT_EQ(LwkRegisterExtTexture(2, 8, &b, 16, 8), 1);
    EXPECT_EQ(LwkRegisterExtTexture(2, 9, &c, 4, 4), 1);
    EXPECT_EQ(LwkRegisterExtTexture(4, 10, &c, 4, 4), 0) << "only kind 2 registers";
    EXPECT_EQ(LwkFindExtTexture(2, 7), &a);
    EXPECT_EQ(LwkFindExtTexture(2, 8), &b);
    EXPECT_EQ(LwkFindExtTexture(3, 7), nullptr);
    EXPECT_EQ(LwkFindExtTexture(6, 7), nullptr);
    _ExtTextureListManager* lists = LwkGetExtTextureManager()->GetListManager();
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{7, 8, 9}));

    // Removal from the middle, the head and the tail keeps both links right.
    EXPECT_EQ(LwkUnregisterExtTexture(2, 8), 1);
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(LwkUnregisterExtTexture(2, 8), 0);
    EXPECT_EQ(LwkFindExtTexture(2, 8), nullptr);
    EXPECT_EQ(LwkUnregisterExtTexture(5, 7), 0);
    EXPECT_EQ(LwkUnregisterExtTexture(2, 7), 1);
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{9}));
    // Appends behind 9 and removes it again, so the tail has to step back to 9; the next Ids()
    // call checks that.
    EXPECT_EQ(LwkRegisterExtTexture(2, 11, &a, 1, 1), 1);
    EXPECT_EQ(LwkUnregisterExtTexture(2, 11), 1);
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{9}));
    // Removing the last entry has to clear both head and tail, or the registration of 12 below
    // would link to a freed entry.
    EXPECT_EQ(LwkUnregisterExtTexture(2, 9), 1);
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{}));
    EXPECT_EQ(LwkRegisterExtTexture(2, 12, &a, 1, 1), 1) << "an emptied list takes entries again";
    EXPECT_EQ(Ids(lists), (std::vector<int32_t>{12}));
    // The manager frees what is still registered (the heap check of the fixture's end).
}

TEST(LwkExtTextureManager, SizesAndFixedSlots) {
    WithEnv w;
    LwTextureList first, second;
    // Set before a manager has been built, this has no effect: slot 4 is still empty after the
    // creation below.
    LwkSetExtTextureSlot4(&first, 1, 1);
    ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    EXPECT_EQ(LwkFindExtTexture(4, 0), nullptr) << "no manager was constructed at the first set";
    LwkSetExtTextureSlot4(&first, 320, 240);
    LwkSetExtTextureSlot5(&second, 64, 48);
    ASSERT_EQ(LwkRegisterExtTexture(2, 3, &first, 128, 64), 1);

    struct Case {
        int kind;
        int32_t id;
        int result;
        int width, height; // -1: untouched
    } cases[] = {
        {2, 3, 1, 128, 64}, {2, 4, 0, -1, -1}, {3, 3, 1, 0, 0},
        {4, 99, 1, 320, 240}, {5, -5, 1, 64, 48}, {6, 3, 1, 0, 0},
    };
    // Kind 2 needs a registered id, and the unknown id 4 leaves both outputs at -1. Kinds 4 and 5
    // answer their slot's size for any id, here 99 and -5. Kinds 3 and 6 answer 1 with a size of 0
    // by 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.id);
        int width = -1, height = -1;
        EXPECT_EQ(LwkGetExtTextureSize(c.kind, c.id, &width, &height), c.result);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    int width = -1;
    // Both outputs are required: with one of them null the call answers 0 and doesn't write the
    // other.
    EXPECT_EQ(LwkGetExtTextureSize(2, 3, &width, nullptr), 0);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(LwkQueryExtTexture(1, 2), 0);

    // The fixed slots belong to the program and outlive the manager that was current.
    ASSERT_EQ(LwkCreateExtTextureManager(), 1);
    EXPECT_EQ(LwkFindExtTexture(4, 1), &first);
    EXPECT_EQ(LwkFindExtTexture(5, 1), &second);
    EXPECT_EQ(LwkFindExtTexture(2, 3), nullptr) << "registrations belong to a manager";

    // The null registry answers nothing at all.
    LwkExtTextureManagerBase none;
    int h = -1;
    width = -1;
    // The base class also answers 0, but unlike the manager's unknown id it sets both outputs to
    // 0.
    EXPECT_EQ(none.GetSize(4, 0, &width, &h), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(none.Find(4, 0), nullptr);
    EXPECT_EQ(none.Register(2, 1, &first, 1, 1), 0);
}

TEST(LwkExtTextureManager, WithoutAManagerEverythingAnswersNothing) {
    lwktest::ScopedHeaps heaps;
    LwTextureList list;
    int width = -1, height = -1;
    EXPECT_EQ(LwkRegisterExtTexture(2, 1, &list, 1, 1), 0);
    EXPECT_EQ(LwkUnregisterExtTexture(2, 1), 0);
    // Even the fixed slots can't be reached without a manager, whatever was stored in them before.
    EXPECT_EQ(LwkFindExtTexture(4, 0), nullptr);
    EXPECT_EQ(LwkGetExtTextureSize(4, 0, &width, &height), 0);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(LwkQueryExtTexture(0, 0), 0);
    // Destroying must be accepted when there is no manager.
    LwkDestroyExtTextureManager();
}

} // namespace
