// The track object tree against a brute-force filter over the same entries, through insertions,
// moves, removals by owner and pruning; and the cases where a moved or pruned entry could be lost.
#include "track/track_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Pairs an entry with its distance, because TrackObjectEntry has no distance field of its own and
// the model must filter and prune by it.
struct Stored {
    TrackObjectEntry entry;
    float distance = 0.0f;
};

// What the tree should hold, kept as a flat list.
class Model {
public:
    void Add(const TrackObjectEntry& e, float d) { items_.push_back({e, d}); }
    // Only for owners with one entry: the tree's breadth-first choice among several is not modelled.
    void Move(int32_t owner, int32_t lane, float d) {
        // Changes the first entry of the owner and stops, leaving its kind mask and object alone,
        // as the tree's move is expected to. An owner with no entry changes nothing.
        for (Stored& s : items_) {
            if (s.entry.ownerTag == owner) {
                s.entry.lane = lane;
                s.distance = d;
                return;
            }
        }
    }
    void Remove(int32_t owner) {
        items_.erase(std::remove_if(items_.begin(), items_.end(),
                                    [owner](const Stored& s) { return s.entry.ownerTag == owner; }),
                     items_.end());
    }
    // The bound is inclusive: with entries at 5, 10, 10 and 15, Prune(10) leaves only 15.
    void Prune(float d) {
        items_.erase(
            std::remove_if(items_.begin(), items_.end(), [d](const Stored& s) { return s.distance <= d; }),
            items_.end());
    }
    // The nodes the query's test passes, for any op of the tree.
    std::vector<Stored> Match(float from, float to, const TrackObjectQuery& q) const {
        std::vector<Stored> out;
        for (const Stored& s : items_) {
            // Both ends belong to the range, so from == to still finds an entry lying exactly
            // there. A reversed range such as 60 to 40 rejects every entry, since each is below 60
            // or above 40.
            if (s.distance < from || s.distance > to) {
                continue;
            }
            // One shared bit is enough. A query mask of 0 therefore matches nothing, and -1
            // matches an entry with any bit set.
            const bool kind = (s.entry.kindMask & q.kindMask) != 0;
            // Lanes are compared for equality, so -1 is no wildcard: it finds only entries whose
            // own lane is -1.
            const bool lane = kind && s.entry.lane == q.lane;
            // Op 1 ignores kind and lane, ops 2, 4 and 32 look at the kind alone, and whatever
            // else is passed needs both kind and lane. Unknown ops also land in that last group,
            // so the model can't be used to predict them.
            const bool pass = q.op == 1 ? true : (q.op == 2 || q.op == 4 || q.op == 32) ? kind : lane;
            if (pass) {
                out.push_back(s);
            }
        }
        return out;
    }
    size_t Size() const { return items_.size(); }
    const std::vector<Stored>& Items() const { return items_; }

private:
    std::vector<Stored> items_;
};

using Key = std::tuple<float, int32_t, int32_t, int32_t, const void*>;

// Takes in every field that is compared between hit and model, with the object compared by
// address. The field order must stay the same in all KeyOf overloads, or equal items would produce
// different keys.
Key KeyOf(const TrackObjectHit& h) {
    return {h.distance, h.ownerTag, h.lane, h.kind, h.object};
}
Key KeyOf(const Stored& s) {
    return {s.distance, s.entry.ownerTag, s.entry.lane, s.entry.kindMask, s.entry.object};
}
// Entries carry no distance: compare them without it.
Key KeyOf(const TrackObjectEntry& e) {
    return {0.0f, e.ownerTag, e.lane, e.kindMask, e.object};
}
Key EntryKeyOf(const Stored& s) {
    return KeyOf(s.entry);
}

// Sorting both sides makes the comparison independent of order, which matters because entries at
// one distance may come back in any sequence. Duplicates are kept, so an item reported twice or
// dropped once still shows up as a difference.
template <typename T, typename F> std::vector<Key> Keys(const std::vector<T>& list, F key) {
    std::vector<Key> keys;
    for (const T& item : list) {
        keys.push_back(key(item));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The tree's in-order distances, walked without recursion; the tree must stay sorted for the
// range walk to be right.
std::vector<float> InOrderDistances(const TrackObjectNode* root) {
    std::vector<float> out;
    // Holds the nodes whose left side is being walked and which have not been output yet. For a
    // root 2 with children 1 and 3, it stacks 2 and 1, outputs 1, then 2, then descends to 3. A
    // null root gives an empty list.
    std::vector<const TrackObjectNode*> stack;
    const TrackObjectNode* cur = root;
    while (cur != nullptr || !stack.empty()) {
        while (cur != nullptr) {
            stack.push_back(cur);
            cur = cur->left;
        }
        // The stack can't be empty here: either the inner loop has just pushed a node, or the
        // outer condition found one waiting.
        cur = stack.back();
        stack.pop_back();
        out.push_back(cur->distance);
        cur = cur->right;
    }
    return out;
}

// Runs every op through the named operation that answers it and checks it against the model.
void CheckAgainstModel(TrackInfo* info, const Model& model, float from, float to, int32_t kindMask,
                       int32_t lane) {
    const std::string where = "range [" + std::to_string(from) + ", " + std::to_string(to) + "] kinds " +
                              std::to_string(kindMask) + " lane " + std::to_string(lane);
    SCOPED_TRACE(where);
    // The model's answers: by kind alone and by kind and lane.
    const std::vector<Stored> byKind = model.Match(from, to, TrackObjectQuery{TRACKQ_ANY_KIND, kindMask, -1});
    const std::vector<Stored> byLane =
        model.Match(from, to, TrackObjectQuery{TRACKQ_ANY_KIND_LANE, kindMask, lane});
    // Maps an op to the model's answer for it: 2, 4 and 32 go by kind, while 8, 16 and 64 also
    // need the lane. The explicit reference return type avoids copying the list on each call.
    auto match = [&](int32_t op) -> const std::vector<Stored>& {
        return (op == 2 || op == 4 || op == 32) ? byKind : byLane;
    };
    // KeyOf is overloaded, so its bare name can't be passed to Keys; the generic lambda lets the
    // item's type choose the overload.
    auto key = [](const auto& item) { return KeyOf(item); };
    auto entryKey = [](const Stored& s) { return EntryKeyOf(s); };
    // Order is checked apart from content because Keys sorts it away. Equal distances pass, as the
    // test is a plain less-than.
    auto ascending = [](const std::vector<TrackObjectHit>& hits) {
        return std::is_sorted(hits.begin(), hits.end(), [](const TrackObjectHit& a, const TrackObjectHit& b) {
            return a.distance < b.distance;
        });
    };

    std::vector<TrackObjectHit> hits(3); // stale contents are replaced
    info->FindObjectsInRange(&hits, from, to, kindMask, lane);
    EXPECT_TRUE(ascending(hits));
    EXPECT_EQ(Keys(hits, key), Keys(match(64), key)) << "op 64";

    // The lane keeps its default here, since op 32 is expected to ignore it. The result is read
    // from the tree's own hit list, so it must be checked before another query replaces it.
    TrackObjectQuery kindOnly;
    kindOnly.op = TRACKQ_HITS_KIND;
    kindOnly.kindMask = kindMask;
    EXPECT_EQ(info->Query(from, to, kindOnly), !match(32).empty());
    EXPECT_TRUE(ascending(info->GetTree().hits));
    EXPECT_EQ(Keys(info->GetTree().hits, key), Keys(match(32), key)) << "op 32";

    EXPECT_EQ(info->AnyObjectInRange(from, to, kindMask, lane), !match(8).empty()) << "op 8";
    EXPECT_EQ(info->AnyOfKindInRange(from, to, kindMask), !match(2).empty()) << "op 2";
    // A reversed range gives a negative radius: 60 to 40 becomes centre 50 and radius -10, which
    // unfolds to 60 and 40 again and must find nothing. The model is asked with the same centre
    // and radius, so any rounding enters its range too.
    const float centre = (from + to) * 0.5f, radius = (to - from) * 0.5f;
    EXPECT_EQ(info->AnyOfKindAround(centre, radius, kindMask),
              !model.Match(centre - radius, centre + radius, TrackObjectQuery{TRACKQ_ANY_KIND, kindMask, -1})
                   .empty())
        << "op 2 around";

    // Starts with two default entries, so a collect that appended instead of replacing would
    // return two too many.
    std::vector<TrackObjectEntry> entries(2);
    info->CollectOfKindOnLane(&entries, from, to, kindMask, lane);
    EXPECT_EQ(Keys(entries, key), Keys(match(16), entryKey)) << "op 16";

    TrackObjectQuery kindEntries;
    kindEntries.op = TRACKQ_COLLECT_KIND;
    kindEntries.kindMask = kindMask;
    EXPECT_EQ(info->Query(from, to, kindEntries), !match(4).empty());
    EXPECT_EQ(Keys(info->GetTree().entries, key), Keys(match(4), entryKey)) << "op 4";
}

// Range-only operations, independent of kinds and lanes.
void CheckRangeOnly(TrackInfo* info, const Model& model, float from, float to) {
    SCOPED_TRACE("range [" + std::to_string(from) + ", " + std::to_string(to) + "]");
    auto key = [](const auto& item) { return KeyOf(item); };
    auto entryKey = [](const Stored& s) { return EntryKeyOf(s); };
    std::vector<TrackObjectEntry> entries;
    info->CollectAllInRange(&entries, from, to);
    // The mask of 0 is harmless here because op 1 accepts an entry before looking at its kind.
    EXPECT_EQ(Keys(entries, key), Keys(model.Match(from, to, TrackObjectQuery{1, 0, -1}), entryKey))
        << "op 1";
    // Reuses the filled list on purpose: leftovers from the collect above would make the
    // comparison fail.
    info->CollectNodesInRange(&entries, from, to);
    EXPECT_EQ(Keys(entries, key), Keys(model.Match(from, to, TrackObjectQuery{4, 0x3FF, -1}), entryKey))
        << "op 4, every entity kind";
    std::vector<TrackObjectHit> rings;
    info->FindKind1024InRange(&rings, from, to);
    EXPECT_EQ(Keys(rings, key), Keys(model.Match(from, to, TrackObjectQuery{32, 0x400, -1}), key)) << "rings";
}

// Holds the tree and the model side by side. Each insertion, move, removal and pruning must be
// applied to both, in the same order, before CheckAll compares them; a step given to only one side
// makes all later checks meaningless.
class TrackTreeRandomTest : public ::testing::Test {
protected:
    static constexpr int kEntries = 1000;
    static constexpr float kRun = 400.0f;
    // Owners 1..kMovable hold one entry each (they are moved); higher owners hold several.
    static constexpr int32_t kMovable = 300;

    // Quarter-unit distances, so that many entries share one.
    float RandomDistance() {
        // Draws 0 to 1599 and divides by four, giving 0 to 399.75. Quarters are exact in a float,
        // so the equality and range-end checks need no tolerance.
        return float(std::uniform_int_distribution<int>(0, int(kRun * 4) - 1)(rng_)) * 0.25f;
    }

    TrackObjectEntry RandomEntry(int32_t owner) {
        TrackObjectEntry e;
        e.ownerTag = owner;
        // Lanes run from -1 to 2, so the later queries for lane 3 must come back empty.
        e.lane = std::uniform_int_distribution<int>(-1, 2)(rng_);
        // One track kind bit (entities, rings, objects, missiles), sometimes two.
        static const int32_t kBits[] = {1,   2,   4,   8,     16,     32,     64,
                                        128, 256, 512, 0x400, 0x4000, 0x8000, 0x200000};
        std::uniform_int_distribution<int> bit(0, int(std::size(kBits)) - 1);
        e.kindMask = kBits[bit(rng_)];
        // About one entry in ten draws a second bit. The draw may repeat the first bit, which
        // leaves the mask unchanged.
        if (std::uniform_int_distribution<int>(0, 9)(rng_) == 0) {
            e.kindMask |= kBits[bit(rng_)];
        }
        // Seven objects are shared by remainder, so owners 1 and 8 get the same address. A
        // matching object alone therefore doesn't identify an entry.
        e.object = &objects_[owner % kObjects];
        return e;
    }

    void Fill() {
        // The first half in run order (how managers mostly place), the rest anywhere.
        std::vector<float> ordered;
        for (int i = 0; i < kEntries / 2; ++i) {
            ordered.push_back(RandomDistance());
        }
        std::sort(ordered.begin(), ordered.end());
        int32_t shared = kMovable + 1;
        for (int i = 0; i < kEntries; ++i) {
            // The first 300 entries get owners 1 to 300, one each. The other 700 are dealt over
            // owners 301 to 340, about 17 or 18 apiece; entry 300, for instance, goes to 301 + 20
            // = 321.
            const int32_t owner = i < kMovable ? i + 1 : shared + (i % 40);
            const TrackObjectEntry e = RandomEntry(owner);
            const float d = i < kEntries / 2 ? ordered[size_t(i)] : RandomDistance();
            info_.AddObject(e, d);
            model_.Add(e, d);
        }
    }

    void CheckAll(const char* stage) {
        SCOPED_TRACE(stage);
        const std::vector<float> order = InOrderDistances(info_.GetRoot());
        // Counts the nodes reachable from the root, not the allocated ones, so an entry lost in a
        // relink or left behind by a removal is noticed. The assertions leave CheckAll early,
        // since range results from a broken tree would say little.
        ASSERT_EQ(order.size(), model_.Size());
        ASSERT_TRUE(std::is_sorted(order.begin(), order.end())) << "the tree lost its order";

        std::vector<std::pair<float, float>> ranges = {
            {0.0f, kRun}, {-50.0f, kRun + 50.0f}, {-10.0f, -1.0f}, {kRun + 1.0f, kRun + 9.0f}, {60.0f, 40.0f},
        };
        // Ranges ending exactly on stored distances, single points among them.
        for (int i = 0; i < 4 && !model_.Items().empty(); ++i) {
            // The loop condition keeps an empty model away from this line, where Size() - 1 would
            // wrap to a huge index.
            std::uniform_int_distribution<size_t> pick(0, model_.Size() - 1);
            const float a = model_.Items()[pick(rng_)].distance;
            const float b = model_.Items()[pick(rng_)].distance;
            ranges.push_back({std::min(a, b), std::max(a, b)});
            // A range of one point must still return the entries stored exactly there, which tests
            // that both ends are inclusive.
            ranges.push_back({a, a});
        }
        // Look-ahead windows.
        for (int i = 0; i < 5; ++i) {
            // Windows start between -2 and 397.75 and are 6, 14, 22, 30 and 38 long, so some reach
            // past either end of the run.
            const float from = RandomDistance() - 2.0f;
            ranges.push_back({from, from + 6.0f + float(i) * 8.0f});
        }
        // Covers no bits, a group of three bits (32, 64 and 128), the ten low bits, one bit above
        // them, two higher bits together, and all bits.
        const int32_t kinds[] = {0, 224, 0x3FF, 0x400, 0x4000 | 0x8000, -1};
        const int32_t lanes[] = {-1, 0, 1, 2, 3};
        for (const auto& r : ranges) {
            CheckRangeOnly(&info_, model_, r.first, r.second);
            for (int32_t kind : kinds) {
                for (int32_t lane : lanes) {
                    CheckAgainstModel(&info_, model_, r.first, r.second, kind, lane);
                }
            }
        }
    }

    static constexpr int kObjects = 7;
    int objects_[kObjects] = {};
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced. Adding
    // or removing a draw shifts all the values after it.
    std::mt19937 rng_{20261227u};
    TrackInfo info_;
    Model model_;
};

TEST_F(TrackTreeRandomTest, EveryOpMatchesABruteForceFilterThroughMovesRemovalsAndPruning) {
    Fill();
    CheckAll("after insertion");

    // Moves: forward by a little (as enemies do each frame), far past their neighbours, back,
    // onto an occupied distance, and for owners that hold nothing.
    std::uniform_int_distribution<int32_t> owner(1, kMovable);
    for (int i = 0; i < 400; ++i) {
        // Every fifth move names an owner from 5004 upwards, which holds nothing; both tree and
        // model must ignore it.
        const int32_t tag = i % 5 == 4 ? 5000 + i : owner(rng_);
        float d = RandomDistance();
        if (i % 3 == 0) {
            // Looks up the owner's present distance in the model to step just 0.25 forward. For an
            // absent owner the loop finds nothing and the random distance stays.
            for (const Stored& s : model_.Items()) {
                if (s.entry.ownerTag == tag) {
                    d = s.distance + 0.25f;
                }
            }
        }
        TrackObjectEntry moved;
        moved.ownerTag = tag;
        moved.lane = std::uniform_int_distribution<int>(-1, 2)(rng_);
        moved.kindMask = 0x7FFFFFFF; // a move keeps the stored kind and object
        info_.MoveObject(moved, d);
        model_.Move(tag, moved.lane, d);
    }
    EXPECT_EQ(info_.GetTree().nodes.size(), size_t(kEntries)) << "a move adds no node";
    CheckAll("after moves");

    // Owners 301 and 307 hold several entries, 3 and 4 hold one each, and 9999 holds none, so
    // removal is tried with many, one and zero matches.
    for (int32_t tag : {kMovable + 1, kMovable + 7, 3, 4, 9999}) {
        info_.RemoveObjectsOfOwner(tag);
        model_.Remove(tag);
    }
    CheckAll("after removals");

    // The bound is 100, a quarter-unit value that entries can lie on exactly, so the inclusive
    // edge can come into play.
    info_.PruneBefore(kRun * 0.25f);
    model_.Prune(kRun * 0.25f);
    CheckAll("after pruning");

    // Insertions after the rebuilds keep rebalancing.
    for (int i = 0; i < 40; ++i) {
        // Owners 401 to 440 are new, so these entries can't be confused with any that were moved
        // or removed before.
        const TrackObjectEntry e = RandomEntry(kMovable + 100 + i);
        const float d = RandomDistance();
        info_.AddObject(e, d);
        model_.Add(e, d);
    }
    CheckAll("after more insertions");
    // 1000 filled plus 40 added gives 1040: neither removal nor pruning shrinks the node storage,
    // and insertion doesn't reuse the dropped nodes.
    EXPECT_EQ(info_.GetTree().nodes.size(), size_t(kEntries + 40)) << "removed nodes stay allocated";
}

TEST(TrackTreeTest, MovedEntryIsFoundAtItsNewDistanceOnly) {
    // 100 entries at distances 0..99, one per owner; each case moves owner `owner` (whose entry
    // is at owner - 1) to `to` and asks narrow windows around the old and new distance.
    const struct {
        const char* name;
        int32_t owner;
        float to;
    } cases[] = {
        {"the root forward past many", 64, 99.5f}, {"a leaf back to the start", 1, -3.0f},
        {"the first entry to the end", 1, 150.0f}, {"a node with two children", 49, 10.5f},
        {"onto an occupied distance", 20, 80.0f},  {"a small step", 30, 29.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so an earlier move or pruning can't change the shape the
        // next one starts from.
        TrackInfo info;
        for (int i = 0; i < 100; ++i) {
            TrackObjectEntry e;
            e.ownerTag = i + 1;
            e.kindMask = 8;
            e.lane = 1;
            info.AddObject(e, float(i));
        }
        TrackObjectEntry moved;
        moved.ownerTag = c.owner;
        // The new lane 2 sets the moved entry apart from the other 99, which stay on lane 1. This
        // is what allows exactly one hit when it lands on distance 80, where owner 81 already
        // sits.
        moved.lane = 2;
        info.MoveObject(moved, c.to);

        std::vector<TrackObjectHit> hits;
        info.FindObjectsInRange(&hits, c.to - 0.1f, c.to + 0.1f, 8, 2);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].ownerTag, c.owner);
        EXPECT_EQ(hits[0].distance, c.to);
        EXPECT_EQ(hits[0].kind, 8) << "the kind stays";
        const float old = float(c.owner - 1);
        // Asks for the old lane at the old distance; the point query below asks for the new lane
        // there. Together they catch a stale entry whether or not its lane was updated.
        info.FindObjectsInRange(&hits, old - 0.1f, old + 0.1f, 8, 1);
        EXPECT_TRUE(hits.empty()) << "nothing left at the old distance";
        EXPECT_FALSE(info.AnyObjectInRange(old, old, 8, 2));
        EXPECT_TRUE(info.AnyObjectInRange(c.to, c.to, 8, 2));

        // Pruning just before the new distance keeps it, and drops everything up to it.
        info.PruneBefore(c.to - 0.01f);
        std::vector<TrackObjectEntry> left;
        info.CollectAllInRange(&left, -1000.0f, 1000.0f);
        const bool kept = std::any_of(left.begin(), left.end(),
                                      [&](const TrackObjectEntry& e) { return e.ownerTag == c.owner; });
        EXPECT_TRUE(kept);
        const std::vector<float> order = InOrderDistances(info.GetRoot());
        // Must come before front(), which is undefined on an empty vector.
        ASSERT_FALSE(order.empty());
        EXPECT_GT(order.front(), c.to - 0.01f);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

TEST(TrackTreeTest, MoveOfAnOwnerWithSeveralEntriesMovesOneOfThem) {
    TrackInfo info;
    for (float d : {10.0f, 20.0f, 30.0f}) {
        TrackObjectEntry e;
        e.ownerTag = 5;
        e.kindMask = 1;
        e.lane = 0;
        info.AddObject(e, d);
    }
    TrackObjectEntry moved;
    moved.ownerTag = 5;
    moved.lane = 1;
    // Which of the three entries moves is left open. The test relies only on the counts: two stay
    // on lane 0, and one is on lane 1 at 25.
    info.MoveObject(moved, 25.0f);
    std::vector<TrackObjectHit> hits;
    info.FindObjectsInRange(&hits, 0.0f, 100.0f, 1, 0);
    EXPECT_EQ(hits.size(), 2u);
    info.FindObjectsInRange(&hits, 0.0f, 100.0f, 1, 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].distance, 25.0f);
    EXPECT_EQ(info.GetTree().nodes.size(), 3u);
}

TEST(TrackTreeTest, PruningDropsEverythingUpToTheDistance) {
    const struct {
        const char* name;
        std::vector<float> distances;
        float prune;
        std::vector<float> expected;
    } cases[] = {
        {"empty tree", {}, 10.0f, {}},
        {"equal distances go with the pruned", {5, 10, 10, 15}, 10.0f, {15}},
        {"nothing before", {5, 10}, 1.0f, {5, 10}},
        {"everything before", {5, 10}, 10.0f, {}},
        {"inserted out of order", {40, 5, 30, 10, 20}, 12.0f, {20, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackInfo info;
        for (float d : c.distances) {
            // The entries differ in distance alone, so pruning has nothing else to tell them apart
            // by.
            info.AddObject(TrackObjectEntry{1, 2, 3, nullptr}, d);
        }
        info.PruneBefore(c.prune);
        // Compares the lists unsorted, which checks the survivors and their order at once: 40, 5,
        // 30, 10, 20 pruned at 12 must read 20, 30, 40.
        EXPECT_EQ(InOrderDistances(info.GetRoot()), c.expected);
        EXPECT_EQ(info.GetTree().nodes.size(), c.distances.size());
    }
}

TEST(TrackTreeTest, LaneAndKindFilters) {
    // Entries at distinct distances: (lane, kinds).
    const struct {
        int32_t lane;
        int32_t kinds;
        float distance;
    } stored[] = {{-1, 8, 1}, {0, 8, 2}, {1, 8 | 0x400, 3}, {2, 0x400, 4}, {1, 0x4000, 5}, {-1, 0x400, 6}};
    const struct {
        const char* name;
        int32_t kindMask;
        int32_t lane;
        std::vector<float> hits;
    } cases[] = {
        {"lane -1 finds only unset lanes", 8 | 0x400, -1, {1, 6}},
        {"one lane", 8, 1, {3}},
        {"any kind bit of the mask", 8 | 0x4000, 1, {3, 5}},
        {"no kind bits find nothing", 0, 1, {}},
        {"a lane beyond the three", -1, 3, {}},
    };
    TrackInfo info;
    for (const auto& s : stored) {
        TrackObjectEntry e;
        e.lane = s.lane;
        e.kindMask = s.kinds;
        // The distances are distinct whole numbers, so used as tags they name the entries in the
        // clearing-list check at the end.
        e.ownerTag = int32_t(s.distance);
        info.AddObject(e, s.distance);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackObjectHit> hits;
        info.FindObjectsInRange(&hits, 0.0f, 10.0f, c.kindMask, c.lane);
        std::vector<float> got;
        for (const TrackObjectHit& h : hits) {
            got.push_back(h.distance);
        }
        // No sorting here: the hits must already arrive by rising distance. For mask 8 | 0x400 on
        // lane -1, the entry at 1 passes by bit 8 and the one at 6 by 0x400.
        EXPECT_EQ(got, c.hits);
        EXPECT_EQ(info.AnyObjectInRange(0.0f, 10.0f, c.kindMask, c.lane), !c.hits.empty());
    }
    // The runner's clearing list leaves rings and other objects out.
    std::vector<TrackObjectEntry> entities;
    info.CollectNodesInRange(&entities, 0.0f, 10.0f);
    std::vector<int32_t> tags;
    for (const TrackObjectEntry& e : entities) {
        tags.push_back(e.ownerTag);
    }
    std::sort(tags.begin(), tags.end());
    // Entry 3 has both 8 and 0x400 and stays in, because one bit within 0x3FF is enough. Entries 4
    // to 6 have only higher bits and drop out.
    EXPECT_EQ(tags, (std::vector<int32_t>{1, 2, 3}));
}

TEST(TrackTreeTest, UnknownOpsRecordNothing) {
    TrackInfo info;
    info.AddObject(TrackObjectEntry{1, 8, 1, nullptr}, 5.0f);
    std::vector<TrackObjectHit> hits;
    // Puts one hit and one entry into the tree's lists first, so the loop can tell lists left
    // untouched from lists that were cleared.
    info.FindObjectsInRange(&hits, 0.0f, 10.0f, 8, 1);
    std::vector<TrackObjectEntry> entries;
    info.CollectAllInRange(&entries, 0.0f, 10.0f);
    ASSERT_EQ(info.GetTree().hits.size(), 1u);
    ASSERT_EQ(info.GetTree().entries.size(), 1u);
    // Op 3 is the sum of ops 1 and 2 but must not act as both: ops are single values, not flags to
    // combine.
    for (int32_t op : {0, 3, 128, -1}) {
        SCOPED_TRACE(op);
        // Mask -1 and lane 1 fit the stored entry, so a false answer can come only from the op.
        EXPECT_FALSE(info.Query(0.0f, 10.0f, TrackObjectQuery{op, -1, 1}));
        EXPECT_EQ(info.GetTree().hits.size(), 1u);
        EXPECT_EQ(info.GetTree().entries.size(), 1u);
    }
}

} // namespace
