#include "zerith/ze_sort.h"

#include "kernel/lwk_draw_spangle.h"
#include "kernel/lwk_server.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"
#include "ze_testing.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A spangle of a test type: its draw (slot 6) and layer-list draw (slot 7) log "name:pass" and
// "name:list"; depths and the list-apart answer are set by the test.
class TestSpangle : public LwkSpangle {
public:
    TestSpangle(std::string name, const LwkSpangleNodeData* node, Log* log, LwkSpangle* parent = nullptr)
        : LwkSpangle(parent, nullptr, node, &Params()), name(std::move(name)), log(log) {}

    uint32_t GetTypeId() override { return 900; }
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override {
        log->push_back(name + ":" + std::to_string(LwkPassFromArg(arg)));
        lastParent = parent;
        lastSort = sort;
        if (onDraw) {
            onDraw(sort);
        }
    }
    void OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) override {
        log->push_back(name + ":list");
    }
    float GetCameraDistanceSq(LwkCamera*) override { return depth; }
    float GetViewDepthSq(LwkCamera*) override { return viewDepth; }
    int IsEnvironmentNode() override { return listApart; }

    static const LwkSpangleCreateParams& Params() {
        static LwkSpangleCreateParams params = [] {
            LwkSpangleCreateParams p;
            p.treeTop = 1;
            return p;
        }();
        return params;
    }

    std::string name;
    Log* log;
    float depth = 0.0f;
    float viewDepth = 0.0f;
    int listApart = 0;
    LwkSpangle* lastParent = nullptr;
    LwkSpangleSortManager* lastSort = nullptr;
    std::function<void(LwkSpangleSortManager*)> onDraw;
};

// How a spangle of the tables is made.
struct ItemRow {
    const char* name;
    int layer;
    int priorityByte;     // the node's sort priority (signed byte)
    int explicitPriority; // -1: explicit priority off
    float depth;
    uint8_t sortBits;
    uint32_t selector;  // node word +16
    int32_t blendMode;  // node word +12
    uint32_t nodeFlags; // node word +8
    int32_t sortFlag;   // default translucency
    bool resident;
};

class ZeSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        heaps = std::make_unique<lwktest::ScopedHeaps>();
        baseline = heaps->BytesInUse();
        ZeSortSetContext(nullptr);
        ZeSortSetState(nullptr, nullptr, nullptr);
        ZeSortSetApplyState(0);
    }
    void TearDown() override {
        spangles.clear();
        nodes.clear();
        heaps.reset();
    }

    LwkSpangleNodeData* Node(int priorityByte = 0, int32_t blend = 0, uint32_t selector = 0,
                             uint32_t flags = 0) {
        nodes.emplace_back();
        LwkSpangleNodeData* node = &nodes.back();
        std::memset(static_cast<void*>(node), 0, sizeof(*node));
        node->typeId = 900;
        node->nodeId = int32_t(nodes.size());
        node->drawLayer = -1;
        node->defaultState = -1;
        node->sortPriority = priorityByte;
        node->blendMode = blend;
        node->word16 = selector;
        node->flags = flags;
        return node;
    }
    TestSpangle* Make(const std::string& name, const LwkSpangleNodeData* node, int layer = 3,
                      float depth = 0.0f, uint8_t sortBits = 1) {
        spangles.push_back(std::make_unique<TestSpangle>(name, node, &log));
        TestSpangle* s = spangles.back().get();
        s->SetDrawLayer(layer);
        s->SetSortBits(sortBits);
        s->depth = depth;
        return s;
    }
    TestSpangle* Make(const ItemRow& row) {
        TestSpangle* s = Make(row.name, Node(row.priorityByte, row.blendMode, row.selector, row.nodeFlags),
                              row.layer, row.depth, row.sortBits);
        s->SetSortFlag(row.sortFlag);
        return s;
    }
    void Add(ZeSpangleSortManager* m, const ItemRow& row, TestSpangle* s) {
        m->UseExplicitPriority(row.explicitPriority >= 0);
        m->SetExplicitPriority(row.explicitPriority);
        ASSERT_EQ(row.resident ? m->AddResident(s, nullptr, nullptr) : m->AddSpangle(s, nullptr, nullptr), 1)
            << row.name;
        m->UseExplicitPriority(0);
    }
    // Sort, the opaque pass over every layer, then the translucent pass: the draws of each.
    void PlayFrame(ZeSpangleSortManager* m, std::string* opaque, std::string* translucent) {
        m->Sort();
        log.clear();
        for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
            m->DrawOpaque(1e6f, 1, layer);
        }
        *opaque = Joined();
        log.clear();
        for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
            m->DrawTranslucent(0.0f, 0, layer);
        }
        *translucent = Joined();
        log.clear();
    }
    std::string Joined() const {
        std::string out;
        for (const std::string& line : log) {
            out += (out.empty() ? "" : " ") + line;
        }
        return out;
    }
    ZeSpangleSortManager* NewManager(int capacity) { return new ZeSpangleSortManager(capacity); }

    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    uint32_t baseline = 0;
    std::deque<LwkSpangleNodeData> nodes;
    std::vector<std::unique_ptr<TestSpangle>> spangles;
    Log log;
};

// Layers, depths, explicit priorities at both ends, draw flags with pass selectors, translucency
// from the node or the default word, and a resident item, against the order and pass told in
// each pass.
TEST_F(ZeSortTest, ItemsDrawInLayerKeyAndDepthOrderWithThePassTheFlagsChoose) {
    const ItemRow itemRows[] = {
        // name  layer prio explicit depth bits  sel blend nflags sortFlag resident
        {"E", 3, 0, 200, 9.0f, 0x01, 0, 0, 0, 0, false}, // explicit priority above the default
        {"A", 3, 0, -1, 5.0f, 0x01, 0, 0, 0, 0, false},
        {"B", 3, 0, -1, 2.0f, 0x01, 0, 0, 0, 0, false},
        {"C", 3, 0, -1, 5.0f, 0x01, 0, 0, 0, 1, false}, // translucent by the default word
        {"D", 3, 0, -1, 2.0f, 0x01, 0, 0, 0, 1, false},
        {"F", 3, 0, 0, 1.0f, 0x01, 0, 0, 0, 0, false},      // explicit priority 0: after everything
        {"S2", 3, 0, -1, 4.0f, 0x02, 2, 0, 0, 0, false},    // selector 2: opaque only, told 0
        {"S1", 3, 0, -1, 4.5f, 0x02, 1, 0, 0, 0, false},    // selector 1: translucent only, told 0
        {"S0", 3, 0, -1, 6.0f, 0x02, 0, 0, 0, 0, false},    // any other selector: both, told the pass
        {"N4", 3, 0, -1, 7.0f, 0x04, 0, 0, 0, 1, false},    // never translucent
        {"N8", 3, 0, -1, 8.0f, 0x08, 0, 0, 0, 0, false},    // never opaque
        {"N20", 3, 0, -1, 1.5f, 0x20, 0, 0, 0, 0, false},   // neither
        {"K0", 3, 0, -1, 3.5f, 0x01, 0, 0, 0x10, 0, false}, // node flag 0x10, blend 0: translucent
        {"K2", 3, 0, -1, 2.5f, 0x01, 0, 2, 0, 1, false},    // blend 2 overrides the default word
        {"R", 3, 0, -1, 3.0f, 0x01, 0, 0, 0, 0, true},      // resident
        {"G", 1, -128, -1, 1.0f, 0x01, 0, 0, 0, 0, false},  // layer key 1000
        {"H", 1, 127, -1, 1.0f, 0x01, 0, 0, 0, 0, false},   // layer key 1255
        {"L", 31, 0, -1, 1.0f, 0x01, 0, 0, 0, 1, false},    // last layer
    };
    ZeSpangleSortManager* m = NewManager(32);
    ASSERT_FALSE(m->IsFailed());
    for (const ItemRow& row : itemRows) {
        Add(m, row, Make(row));
    }
    const std::string expectedOpaque = "H:1 G:1 E:1 B:1 K2:1 R:1 S2:0 A:1 S0:1 N4:1 F:1";
    const std::string expectedTranslucent = "N8:2 S0:2 C:2 S1:0 K0:2 D:2 L:2";
    std::string opaque, translucent;
    PlayFrame(m, &opaque, &translucent);
    EXPECT_EQ(opaque, expectedOpaque);
    EXPECT_EQ(translucent, expectedTranslucent);

    // The keys behind that order.
    for (int i = 0; i < m->GetItemCount(); ++i) {
        const ZeSpangleSortManager::Item& item = m->GetItems()[i];
        const std::string name = static_cast<TestSpangle*>(item.spangle)->name;
        if (name == "G") {
            EXPECT_EQ(item.layerKey, 1000);
        } else if (name == "H") {
            EXPECT_EQ(item.layerKey, 1255);
        } else if (name == "E") {
            EXPECT_EQ(item.sortKey, (uint64_t(200) << 32) + 3128u);
        }
    }

    // The next frame: the frame's items again after Clear; the resident one is still there and
    // every item keeps its place.
    m->Clear();
    EXPECT_EQ(m->GetItemCount(), 0);
    for (size_t i = 0; i < std::size(itemRows); ++i) {
        if (!itemRows[i].resident) {
            Add(m, itemRows[i], spangles[i].get());
        }
    }
    PlayFrame(m, &opaque, &translucent);
    EXPECT_EQ(opaque, expectedOpaque);
    EXPECT_EQ(translucent, expectedTranslucent);
    delete m;
    spangles.clear();
    EXPECT_EQ(heaps->BytesInUse(), baseline);
}

// Explicit priorities compare as the high word of an unsigned key.
TEST_F(ZeSortTest, ExplicitPrioritiesOrderTheKeyAsUnsigned) {
    const struct {
        int explicitPriority;
        const char* name;
    } rows[] = {{127, "default"}, {0, "zero"}, {32767, "top"}, {-1, "negative"}, {128, "above"}};
    ZeSpangleSortManager* m = NewManager(8);
    for (const auto& row : rows) {
        TestSpangle* s = Make(row.name, Node());
        m->UseExplicitPriority(1);
        m->SetExplicitPriority(row.explicitPriority);
        ASSERT_EQ(m->AddSpangle(s, nullptr, nullptr), 1);
    }
    m->UseExplicitPriority(0);
    std::string opaque, translucent;
    PlayFrame(m, &opaque, &translucent);
    EXPECT_EQ(opaque, "negative:1 top:1 above:1 default:1 zero:1");
    delete m;
}

// Many equal keys and depths: the add order, frame items before resident ones, in every frame.
TEST_F(ZeSortTest, EqualKeysAndDepthsKeepTheAddOrderEveryFrame) {
    ZeSpangleSortManager* m = NewManager(64);
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        TestSpangle* s = Make("s" + std::to_string(i), Node(), 2, 1.0f);
        expected += (expected.empty() ? "" : " ") + s->name + ":1";
    }
    TestSpangle* resident = Make("r", Node(), 2, 1.0f);
    ASSERT_EQ(m->AddResident(resident, nullptr, nullptr), 1);
    expected += " r:1";
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(m->AddSpangle(spangles[size_t(i)].get(), nullptr, nullptr), 1);
        }
        std::string opaque, translucent;
        PlayFrame(m, &opaque, &translucent);
        EXPECT_EQ(opaque, expected) << "frame " << frame;
        m->Clear();
    }
    delete m;
}

// A NaN depth keeps the sort well-defined: it sorts as the farthest.
TEST_F(ZeSortTest, NanDepthSortsAsFarthest) {
    ZeSpangleSortManager* m = NewManager(8);
    const float nan = std::nanf("");
    const float depths[] = {nan, 3.0f, nan, 1.0f, 2.0f};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(m->AddSpangle(Make("d" + std::to_string(i), Node(), 0, depths[i]), nullptr, nullptr), 1);
    }
    std::string opaque, translucent;
    PlayFrame(m, &opaque, &translucent);
    EXPECT_EQ(opaque, "d3:1 d4:1 d1:1 d0:1 d2:1");
    delete m;
}

// Layers outside 0 to 31 are refused by both adds, listed apart or not; nothing indexes past the
// layer lists and the passes ignore layer numbers outside.
TEST_F(ZeSortTest, LayersOutsideTheListsAreRefused) {
    ZeSpangleSortManager* m = NewManager(8);
    TestSpangle* minusOne = Make("m", Node(), 0);
    minusOne->SetDrawLayer(-1);
    ASSERT_EQ(minusOne->GetDrawLayer(), 255);
    TestSpangle* apart = Make("a", Node(), 0);
    apart->SetDrawLayer(-1);
    apart->listApart = 1;
    EXPECT_EQ(m->AddSpangle(minusOne, nullptr, nullptr), 0);
    EXPECT_EQ(m->AddResident(minusOne, nullptr, nullptr), 0);
    EXPECT_EQ(m->AddSpangle(apart, nullptr, nullptr), 0);
    EXPECT_EQ(m->GetItemCount(), 0);
    EXPECT_EQ(m->GetResidentCount(), 0);
    for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
        EXPECT_EQ(m->GetLayerCount(layer), 0);
    }
    TestSpangle* last = Make("last", Node(), 31);
    last->listApart = 1;
    EXPECT_EQ(m->AddSpangle(last, nullptr, nullptr), 1);
    EXPECT_EQ(m->GetLayerCount(31), 1);
    m->Sort();
    for (int layer : {-1, 32, 255}) {
        m->DrawOpaque(1e6f, 1, layer);
        m->DrawTranslucent(0.0f, 0, layer);
        m->DrawOverlay(0.0f, 1, layer);
        m->DrawLayerList(layer);
    }
    EXPECT_TRUE(log.empty());
    m->Clear();
    delete m;
    spangles.clear();
    EXPECT_EQ(heaps->BytesInUse(), baseline);
}

// Spangles listed apart: sorted by priority byte, played head first by the passes, walked tail
// first by the layer-list draw (hidden ones skipped), freed by Clear.
TEST_F(ZeSortTest, ListedApartSpanglesPlayInPriorityOrder) {
    ZeSpangleSortManager* m = NewManager(8);
    const int priorities[] = {1, 5, 3};
    for (int i = 0; i < 3; ++i) {
        TestSpangle* s = Make("p" + std::to_string(priorities[i]), Node(priorities[i]), 4);
        s->listApart = 1;
        s->SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
        ASSERT_EQ(m->AddSpangle(s, nullptr, nullptr), 1);
    }
    TestSpangle* hidden = Make("hidden", Node(9), 4);
    hidden->listApart = 1;
    hidden->SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    hidden->SetHidden(1);
    ASSERT_EQ(m->AddSpangle(hidden, nullptr, nullptr), 1);
    EXPECT_EQ(m->GetItemCount(), 0);
    EXPECT_EQ(m->GetLayerCount(4), 4);
    m->Sort();
    log.clear();
    m->DrawOpaque(1e6f, 1, 4);
    EXPECT_EQ(Joined(), "hidden:1 p5:1 p3:1 p1:1");
    log.clear();
    m->DrawLayerList(4);
    EXPECT_EQ(Joined(), "p1:list p3:list p5:list");
    m->Clear();
    EXPECT_EQ(m->GetLayerCount(4), 0);
    EXPECT_EQ(m->GetLayerHead(4), nullptr);
    delete m;
    spangles.clear();
    EXPECT_EQ(heaps->BytesInUse(), baseline);
}

// The batch group of the item being drawn: members of its node record in pass order, other
// batchable groups skipped, a spangle without a group ending the walk; the members marked drawn
// are not drawn again by the pass.
TEST_F(ZeSortTest, BatchGroupWalksItsMembersAndMarksThemDrawn) {
    ZeSpangleSortManager* m = NewManager(8);
    const LwkSpangleNodeData* group = Node(0, 0, 0, LWK_NODE_BATCH);
    const LwkSpangleNodeData* other = Node(0, 0, 0, LWK_NODE_BATCH);
    TestSpangle* first = Make("g1", group, 0, 1.0f);
    TestSpangle* otherGroup = Make("o", other, 0, 2.0f);
    TestSpangle* second = Make("g2", group, 0, 3.0f);
    TestSpangle* plain = Make("plain", Node(), 0, 4.0f);
    TestSpangle* third = Make("g3", group, 0, 5.0f);
    for (TestSpangle* s : {first, otherGroup, second, plain, third}) {
        ASSERT_EQ(m->AddSpangle(s, nullptr, nullptr), 1);
    }
    std::string walked;
    int counted = -1;
    first->onDraw = [&](LwkSpangleSortManager* sort) {
        counted = sort->CountGroup();
        sort->ResetGroupCursor();
        int index = -1;
        while (LwkSpangle* s = sort->NextInGroup(&index)) {
            walked += static_cast<TestSpangle*>(s)->name + "@" + std::to_string(index) + " ";
            sort->MarkDrawn(index);
        }
        EXPECT_EQ(sort->NextInGroup(&index), nullptr);
    };
    m->Sort();
    log.clear();
    m->DrawOpaque(1e6f, 1, 0);
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(walked, "g1@0 g2@2 ");
    EXPECT_EQ(Joined(), "g1:1 o:1 plain:1 g3:1");
    // Outside a draw no group is active.
    EXPECT_EQ(m->CountGroup(), 0);
    EXPECT_EQ(m->NextInGroup(nullptr), nullptr);
    EXPECT_EQ(first->lastSort, m);
    delete m;
}

// The next depths still to draw, and the depth limit of the walk.
TEST_F(ZeSortTest, NextDepthsAndDepthLimit) {
    ZeSpangleSortManager* m = NewManager(8);
    Make("o1", Node(), 0, 1.0f);
    Make("o4", Node(), 0, 4.0f);
    Make("t2", Node(), 0, 2.0f)->SetSortFlag(1);
    Make("t6", Node(), 0, 6.0f)->SetSortFlag(1);
    for (auto& s : spangles) {
        ASSERT_EQ(m->AddSpangle(s.get(), nullptr, nullptr), 1);
    }
    m->Sort();
    EXPECT_FLOAT_EQ(m->NextOpaqueDepth(0), 1.0f);
    EXPECT_FLOAT_EQ(m->NextOpaqueDepth(1), 4.0f);
    EXPECT_FLOAT_EQ(m->NextTranslucentDepth(0), 2.0f);
    EXPECT_FLOAT_EQ(m->NextTranslucentDepth(1), 6.0f);
    m->SetDepthLimit(1);
    log.clear();
    m->DrawOpaque(0.5f, 1, 0); // order 1 stops at the first depth at most the limit
    EXPECT_EQ(Joined(), "o1:1 o4:1");
    log.clear();
    m->DrawTranslucent(3.0f, 0, 0); // other orders stop at the first depth at least the limit
    EXPECT_EQ(Joined(), "");
    m->SetDepthLimit(0);
    m->DrawTranslucent(3.0f, 0, 0);
    EXPECT_EQ(Joined(), "t6:2 t2:2");
    EXPECT_FLOAT_EQ(m->NextOpaqueDepth(0), -1.0f);
    delete m;
}

// A manager without arrays ignores adds and passes and answers -1.0.
TEST_F(ZeSortTest, FailedManagerDoesNothing) {
    for (int capacity : {0, -4}) {
        ZeSpangleSortManager* m = NewManager(capacity);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->IsFailed());
        TestSpangle* s = Make("s", Node(), 0);
        EXPECT_EQ(m->AddSpangle(s, nullptr, nullptr), 0);
        EXPECT_EQ(m->AddResident(s, nullptr, nullptr), 0);
        m->Sort();
        m->DrawOpaque(1e6f, 1, 0);
        EXPECT_TRUE(log.empty());
        EXPECT_FLOAT_EQ(m->NextOpaqueDepth(1), -1.0f);
        EXPECT_FLOAT_EQ(m->NextTranslucentDepth(1), -1.0f);
        delete m;
    }
    // Full arrays refuse the next add.
    ZeSpangleSortManager* m = NewManager(1);
    TestSpangle* s = Make("s", Node(), 0);
    EXPECT_EQ(m->AddSpangle(s, nullptr, nullptr), 1);
    EXPECT_EQ(m->AddSpangle(s, nullptr, nullptr), 0);
    EXPECT_EQ(m->AddResident(s, nullptr, nullptr), 1);
    EXPECT_EQ(m->AddResident(s, nullptr, nullptr), 0);
    // No room behind the frame's item: the resident one is dropped this frame.
    m->Sort();
    EXPECT_EQ(m->GetItemCount(), 1);
    delete m;
    spangles.clear();
    EXPECT_EQ(heaps->BytesInUse(), baseline);
}

// A kernel tree drawn with the sort manager: each spangle is queued with its parent as draw
// parameter and drawn with it.
TEST_F(ZeSortTest, TreeDrawQueuesSpanglesWithTheirParent) {
    ZeSpangleSortManager* m = NewManager(8);
    TestSpangle* root = Make("root", Node(), 0, 2.0f);
    auto* child = new TestSpangle("child", Node(), &log, root); // owned by the root
    ASSERT_NE(child, nullptr);
    child->SetDrawLayer(0);
    child->depth = 1.0f;
    root->SetStateFlags(~0u, LWK_SF_UPDATED, 1);
    root->DrawTree(nullptr, m, nullptr);
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(m->GetItemCount(), 2);
    std::string opaque, translucent;
    PlayFrame(m, &opaque, &translucent);
    EXPECT_EQ(opaque, "child:1 root:1");
    EXPECT_EQ(child->lastParent, root);
    EXPECT_EQ(root->lastParent, nullptr);
    delete m;
}

// ---- environment entries ----------------------------------------------------------------------

ZeMatrix Translation(float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

ZeMatrix RotationY(int angle) {
    ZeMatrix identity, m;
    ZeMatrixIdentity(&identity);
    ZeMatrixRotateY(&m, &identity, ZeAngle(angle));
    return m;
}

void ExpectMatrix(const ZeMatrix& actual, const ZeMatrix& expected, const char* what) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << what << " element " << i;
    }
}

TEST_F(ZeSortTest, EntryModelViewFollowsTheFlagsWord) {
    ZeMatrix view = RotationY(16384);
    view.m[12] = 1.0f;
    view.m[13] = 2.0f;
    view.m[14] = -3.0f;
    ZeMatrix world = RotationY(8192);
    world.m[12] = 4.0f;
    world.m[13] = 5.0f;
    world.m[14] = 6.0f;
    ZeMatrix worldView;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += world.m[i * 4 + k] * view.m[k * 4 + j];
            }
            worldView.m[i * 4 + j] = sum;
        }
    }
    ZeMatrix withTranslation = worldView;
    ZeMatrixCopyTranslation(&withTranslation, &world);
    ZeMatrix withRotation = worldView;
    ZeMatrixCopyRotation(&withRotation, &world);
    const struct {
        uint32_t flags;
        ZeMatrix expected;
        const char* what;
    } rows[] = {
        {0x0, worldView, "world x view"},
        {0x800, world, "screen entry keeps its world matrix"},
        {0x800 | 0x4000, world, "0x800 wins over the billboards"},
        {0x100, withTranslation, "0x100 copies the translation"},
        {0x200, withRotation, "0x200 copies the rotation"},
    };
    for (const auto& row : rows) {
        ZeMatrix pair[2] = {world, {}};
        ZeLwkEnvEntry entry;
        entry.SetMatrices(pair);
        entry.SetEntryFlags(row.flags);
        entry.PrepareMatrix(&view);
        ExpectMatrix(pair[1], row.expected, row.what);
        ExpectMatrix(pair[0], world, "the world matrix stays");
    }
}

// The facing billboard turns the model-view's -Z axis onto the view-space position and keeps
// the position; the cylindrical one turns X to the horizontal perpendicular of the line of sight.
TEST_F(ZeSortTest, BillboardsTurnTheAxesTowardsTheViewer) {
    ZeMatrix view;
    ZeMatrixIdentity(&view);
    const float positions[][3] = {
        {3.0f, 4.0f, -10.0f}, {-2.0f, 0.5f, -1.0f}, {0.0f, 0.0f, -5.0f}, {1.0f, -2.0f, 3.0f}};
    for (const auto& p : positions) {
        ZeMatrix pair[2] = {RotationY(12000), {}};
        pair[0].m[12] = p[0];
        pair[0].m[13] = p[1];
        pair[0].m[14] = p[2];
        ZeLwkEnvEntry entry;
        entry.SetMatrices(pair);
        entry.SetEntryFlags(0x4000);
        entry.PrepareMatrix(&view);
        const float* mv = pair[1].m;
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(-mv[8 + i], p[i] / length, 1e-4f) << "axis component " << i;
            EXPECT_NEAR(mv[12 + i], p[i], 1e-5f);
        }
        // Still a rotation: unit rows.
        for (int row = 0; row < 3; ++row) {
            const float* r = mv + row * 4;
            EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], 1.0f, 1e-4f);
        }
    }
    // Cylindrical about Y: X becomes (-z, 0, x) of the normalised horizontal position.
    ZeMatrix pair[2] = {Translation(3.0f, 7.0f, -4.0f), {}};
    ZeLwkEnvEntry entry;
    entry.SetMatrices(pair);
    entry.SetEntryFlags(0x1000);
    entry.PrepareMatrix(&view);
    EXPECT_NEAR(pair[1].m[0], 0.8f, 1e-4f);
    EXPECT_NEAR(pair[1].m[1], 0.0f, 1e-4f);
    EXPECT_NEAR(pair[1].m[2], 0.6f, 1e-4f);
    // At the eye there is no direction: the matrix stays finite.
    ZeMatrix atEye[2] = {Translation(0.0f, 0.0f, 0.0f), {}};
    entry.SetMatrices(atEye);
    entry.SetEntryFlags(0x7000);
    entry.PrepareMatrix(&view);
    for (float v : atEye[1].m) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

// The entry's depth queries and its draw through the framework's draw wrapper.
TEST_F(ZeSortTest, EntryDepthsAndDraw) {
    ZeMatrix pair[2] = {Translation(0.0f, 0.0f, 0.0f), Translation(1.0f, 2.0f, -8.0f)};
    ZeLwkEnvEntry entry;
    entry.SetMatrices(pair);
    entry.SetKind(ZE_ENTRY_PRIMITIVE);
    EXPECT_FLOAT_EQ(entry.GetViewDepthSq(nullptr), 8.0f);
    EXPECT_FLOAT_EQ(entry.GetCameraDistanceSq(nullptr), 0.0f);
    // Object kinds measure at the bounding sphere: centre, near side, far side.
    ZeSortSetSphereQuery([](void*, float* centre, float* radius) {
        centre[0] = 0.0f;
        centre[1] = 0.0f;
        centre[2] = -2.0f;
        *radius = 1.5f;
        return 1;
    });
    const struct {
        int32_t kind;
        float depth;
    } rows[] = {{ZE_ENTRY_OBJECT, 10.0f}, {ZE_ENTRY_OBJECT_NEAR, 8.5f}, {ZE_ENTRY_OBJECT_FAR, 11.5f}};
    for (const auto& row : rows) {
        entry.SetKind(row.kind);
        EXPECT_FLOAT_EQ(entry.GetViewDepthSq(nullptr), row.depth) << row.kind;
    }
    ZeSortSetSphereQuery(nullptr);
    entry.SetKind(ZE_ENTRY_OBJECT_NEAR);
    EXPECT_FLOAT_EQ(entry.GetViewDepthSq(nullptr), 8.0f);

    // Draw: the callback gets the entry, the environment being drawn and the pass.
    static ZeLwkEnvEntry* seenEntry;
    static ZeEnv* seenEnv;
    static int seenPass;
    seenEntry = nullptr;
    seenEnv = nullptr;
    seenPass = -1;
    EXPECT_EQ(entry.DrawEntry(1), 0);
    entry.SetCallback([](ZeLwkEnvEntry* e, ZeEnv* env, int pass) {
        seenEntry = e;
        seenEnv = env;
        seenPass = pass;
        return 7;
    });
    auto* fakeEnv = reinterpret_cast<ZeEnv*>(uintptr_t(0x1000));
    ZeSortSetContext(fakeEnv);
    LwkDrawSpangle(&entry, nullptr, nullptr, 2);
    ZeSortSetContext(nullptr);
    EXPECT_EQ(seenEntry, &entry);
    EXPECT_EQ(seenEnv, fakeEnv);
    EXPECT_EQ(seenPass, 2);
    EXPECT_EQ(entry.DrawEntry(0), 7);
    EXPECT_STREQ(entry.GetDisplayName(), "unknown");
    EXPECT_EQ(entry.GetTypeId(), 0u);
}

// Entries sorted as the environment queues them: draw flags 2 and no node record (selector 0), so
// every entry is told both passes and its callback chooses what to draw in each.
TEST_F(ZeSortTest, EntriesDrawInBothPassesByTheirPriorityAndDepth) {
    ZeSpangleSortManager* m = NewManager(8);
    static std::string order;
    order.clear();
    ZeMatrix pairs[3][2] = {{Translation(0, 0, 0), Translation(0, 0, -3)},
                            {Translation(0, 0, 0), Translation(0, 0, -1)},
                            {Translation(0, 0, 0), Translation(0, 0, -2)}};
    ZeLwkEnvEntry entries[3];
    const int priorities[] = {127, 127, 300};
    for (int i = 0; i < 3; ++i) {
        entries[i].SetMatrices(pairs[i]);
        entries[i].SetKind(ZE_ENTRY_PRIMITIVE);
        entries[i].SetSortBits(2);
        entries[i].SetSortFlag(0);
        entries[i].SetUserData(reinterpret_cast<void*>(uintptr_t(i)));
        entries[i].SetCallback([](ZeLwkEnvEntry* e, ZeEnv*, int pass) {
            order += std::to_string(uintptr_t(e->GetUserData())) + ":" + std::to_string(pass) + " ";
            return 1;
        });
        m->SetDepthQuerySelect(1);
        m->UseExplicitPriority(1);
        m->SetExplicitPriority(priorities[i]);
        ASSERT_EQ(m->AddSpangle(&entries[i], nullptr, nullptr), 1);
        m->UseExplicitPriority(0);
    }
    m->Sort();
    for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
        m->DrawOpaque(1e6f, 1, layer);
    }
    for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
        m->DrawTranslucent(0.0f, 0, layer);
    }
    EXPECT_EQ(order, "2:1 1:1 0:1 0:2 1:2 2:2 ");
    delete m;
}

// With a drawing environment set, each item's captured attribute, light set (mask 0x3FF) and
// shader constants are applied before its draw; an item with the apply-state flag then leaves
// the environment's cached attribute forgotten. Without an environment nothing is applied.
TEST_F(ZeSortTest, EachItemRestoresItsCapturedStateBeforeItDraws) {
    kxtest::KxDevice device;
    ZeSystemConfig config = zetest::SmallConfig();
    config.entry_work_size = 65536;
    config.graphics_heap_size = 262144;
    zetest::Library library(config);
    ASSERT_EQ(library.result, 1);
    ZeEnv env(8);
    ZeRenderAttr a = *env.GetAttr();
    ZeRenderAttr b = a;
    b.flags |= ZE_ATTR_FOG;
    ZeLightSet* lights = env.GetLightSet();
    ZeVector* consts = env.GetShaderConsts();

    struct Seen {
        const ZeRenderAttr* attr;
        const ZeLightSet* lights;
        uint32_t mask;
        const ZeVector* consts;
    };
    std::vector<Seen> seen;
    auto record = [&](LwkSpangleSortManager*) {
        seen.push_back({env.m_pLastAttr, env.m_pLastLightSet, env.m_uLastLightMask, env.m_pLastConsts});
    };
    ZeSpangleSortManager* m = NewManager(8);
    TestSpangle* first = Make("a", Node(), 0, 1.0f);
    TestSpangle* second = Make("b", Node(), 0, 2.0f);
    TestSpangle* third = Make("c", Node(), 0, 3.0f);
    for (TestSpangle* t : {first, second, third}) {
        t->onDraw = record;
    }
    ZeSortSetState(&a, lights, consts);
    ASSERT_EQ(m->AddSpangle(first, nullptr, nullptr), 1);
    ZeSortSetState(&b, lights, consts);
    ASSERT_EQ(m->AddSpangle(second, nullptr, nullptr), 1);
    ZeSortSetApplyState(1);
    ASSERT_EQ(m->AddSpangle(third, nullptr, nullptr), 1);
    ZeSortSetApplyState(0);
    ZeSortSetState(nullptr, nullptr, nullptr);

    m->Sort();
    ZeSortSetContext(&env);
    m->DrawOpaque(1e6f, 1, 0);
    ZeSortSetContext(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].attr, &a);
    EXPECT_EQ(seen[0].lights, lights);
    EXPECT_EQ(seen[0].mask, 0x3FFu);
    EXPECT_EQ(seen[0].consts, consts);
    EXPECT_EQ(seen[1].attr, &b);
    EXPECT_EQ(seen[2].attr, nullptr) << "the apply-state item forgets the cached attribute";
    EXPECT_EQ(seen[2].lights, lights);

    // No drawing environment: the items draw and nothing is applied.
    env.ForgetApplied();
    seen.clear();
    m->Clear();
    ZeSortSetState(&a, lights, consts);
    ASSERT_EQ(m->AddSpangle(first, nullptr, nullptr), 1);
    ZeSortSetState(nullptr, nullptr, nullptr);
    m->Sort();
    m->DrawOpaque(1e6f, 1, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].attr, nullptr);
    delete m;
}

// The library's start installs the creation function: a spangle server made afterwards owns one
// of these managers.
TEST_F(ZeSortTest, LibraryStartInstallsTheSortManager) {
    LwkSetSortManagerFactory(nullptr);
    zetest::Library library;
    ASSERT_EQ(library.result, 1);
    EXPECT_EQ(LwkGetSortManagerFactory(), &ZeSpangleSortManager::Create);
    auto* server = new LwkSpangleServer(16);
    ASSERT_NE(server, nullptr);
    auto* manager = dynamic_cast<ZeSpangleSortManager*>(server->GetSortManager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetCapacity(), 16);
    delete server;
}

} // namespace
