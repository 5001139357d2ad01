// The essence base: entries of its essence reference, the current entry and the parameter
// setters, and which essences count as draw hooks.
#include "common/lwk_essence.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Inherits the base constructors and adds only a type id, so what the tests see through it is the
// behaviour of LwkEssence itself.
class PlainEssence : public LwkEssence {
public:
    using LwkEssence::LwkEssence;
    uint32_t GetTypeId() override { return 300; }
};

class HookEssence : public LwkEssence, public LwkDrawHook {
public:
    // The answer is handed in so one class can stand for an essence whose Hook() says 1, 0 or 2.
    explicit HookEssence(int answer) : LwkEssence(nullptr, nullptr), m_answer(answer) {}
    uint32_t GetTypeId() override { return 301; }
    int Hook() override { return m_answer; }
    int Before() override { return 1; }
    void After() override {}

private:
    int m_answer;
};

// An essence reference with three entries laid out as loaded spangle data holds it.
struct RefImage {
    LwkEssenceRef ref;
    LwkEssenceRefEntry entries[3];
    // Zeroes the whole image first, then fills it. The resource ids are 100 + index, so entry 2
    // answers 102 and can't be mistaken for its index.
    RefImage() {
        std::memset(this, 0, sizeof(*this));
        ref.typeId = 300;
        ref.entryCount = 3;
        EXPECT_TRUE(ref.entries.set(entries));
        for (int i = 0; i < 3; ++i)
            entries[i] = {uint32_t(i), 100 + i};
    }
};

TEST(LwkEssence, EntriesAndTheCurrentEntry) {
    lwktest::ScopedHeaps heaps;
    RefImage image;
    PlainEssence essence(nullptr, &image.ref);
    EXPECT_EQ(essence.GetCount(), 3u);
    EXPECT_EQ(essence.GetCurrent(), 0u);
    EXPECT_EQ(essence.GetEntryId(2), 102);
    EXPECT_EQ(essence.GetEntryId(3), -1);
    // SetCurrent answers the entry count whether or not it moved: index 2 of 3 is taken, while
    // index 3 below also answers 3 but leaves the current entry at 2.
    EXPECT_EQ(essence.SetCurrent(2, 0), 3u);
    EXPECT_EQ(essence.GetCurrent(), 2u);
    EXPECT_EQ(essence.SetCurrent(3, 0), 3u);
    EXPECT_EQ(essence.GetCurrent(), 2u);
    EXPECT_EQ(essence.GetParamBlock(0, 0), nullptr);
    EXPECT_EQ(essence.Hook(), 0);

    PlainEssence bare(nullptr, nullptr);
    EXPECT_EQ(bare.GetCount(), 0u);
    EXPECT_EQ(bare.GetEntryId(0), -1);
    EXPECT_EQ(bare.SetCurrent(0, 0), 0u);
}

TEST(LwkEssence, ParameterSetters) {
    lwktest::ScopedHeaps heaps;
    PlainEssence essence(nullptr, nullptr);
    EXPECT_EQ(essence.SetParamFloat(0, 1.5f), 0); // no array
    essence.SetParamInt(0, 4);

    LwVariant* params = new LwVariant[2];
    essence.SetParams(params, 2);
    // A stored value answers 0. With two parameters index 1 is the last that fits, and index 2 is
    // handed back as 2.
    EXPECT_EQ(essence.SetParamFloat(1, 2.5f), 0);
    EXPECT_FLOAT_EQ(params[1].GetFloat(), 2.5f);
    EXPECT_EQ(essence.SetParamFloat(2, 9.0f), 2); // the index past the count
    essence.SetParamInt(0, 7);
    EXPECT_EQ(params[0].GetInt(), 7);
    // SetParamInt gives no answer, so the refusal of index 5 shows only in params[0] still holding
    // 7.
    essence.SetParamInt(5, 8);
    EXPECT_EQ(params[0].GetInt(), 7);
    // The array stays the caller's: the essence writes into it through the pointer given to
    // SetParams and must not free it.
    delete[] params;
}

TEST(LwkEssence, BaseStateAndSlotsThroughTheBase) {
    lwktest::ScopedHeaps heaps;
    const uint32_t baseline = heaps.BytesInUse();
    RefImage image;
    image.entries[1].resourceId = -7;
    // Only an address to compare with; the image is no data control.
    LwkSglDataControl* control = reinterpret_cast<LwkSglDataControl*>(&image);
    LwkEssence* essence = new PlainEssence(control, &image.ref);
    ASSERT_NE(essence, nullptr);
    EXPECT_EQ(essence->GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
    EXPECT_EQ(essence->GetOwner(), nullptr);
    EXPECT_EQ(essence->GetDataControl(), control);
    EXPECT_EQ(essence->GetRef(), &image.ref);
    EXPECT_EQ(essence->GetTypeId(), 300u);
    EXPECT_EQ(essence->GetEntryId(1), -7) << "the entry's id as stored, not a flag";
    // The largest index must fail the range check and not wrap round to an entry before the table.
    EXPECT_EQ(essence->GetEntryId(UINT32_MAX), -1);
    LwkSpangle* owner = reinterpret_cast<LwkSpangle*>(&image.entries[0]);
    essence->SetOwner(owner);
    EXPECT_EQ(essence->GetOwner(), owner);
    delete essence; // through the base
    EXPECT_EQ(heaps.BytesInUse(), baseline);
}

// A reference whose entry table is missing answers no ids, even with a count.
TEST(LwkEssence, ReferenceWithoutEntries) {
    lwktest::ScopedHeaps heaps;
    RefImage image;
    // Clears only the table and leaves entryCount at 3, so GetEntryId has to check the table as
    // well as the count.
    image.ref.entries.set(nullptr);
    PlainEssence essence(nullptr, &image.ref);
    EXPECT_EQ(essence.GetCount(), 3u);
    EXPECT_EQ(essence.GetEntryId(0), -1);
}

TEST(LwkEssence, OnlyAnEssenceAnsweringOneIsADrawHook) {
    lwktest::ScopedHeaps heaps;
    PlainEssence plain(nullptr, nullptr);
    HookEssence yes(1), no(0), other(2);
    EXPECT_EQ(LwkEssenceDrawHook(nullptr), nullptr);
    EXPECT_EQ(LwkEssenceDrawHook(&plain), nullptr);
    // LwkDrawHook is the second base, so its address within the object can differ from the
    // essence's; the cast gives the adjusted pointer to compare with.
    EXPECT_EQ(LwkEssenceDrawHook(&yes), static_cast<LwkDrawHook*>(&yes));
    EXPECT_EQ(LwkEssenceDrawHook(&no), nullptr);
    EXPECT_EQ(LwkEssenceDrawHook(&other), nullptr);
}

} // namespace
