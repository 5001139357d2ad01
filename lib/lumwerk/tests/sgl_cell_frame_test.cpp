// The cell frame node type on the recording device: node matrices with rotations, scales and
// hidden groups, crop animations, unit depths and corners, hit areas under the mouse pointer,
// coordinate systems, node targets for other spangles, and two cell frames over one file.
#include "sgl_spangle_testing.h"

#include "common/esc_cell.h"
#include "common/esc_record.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_record.h"
#include "common/lwk_sgl_writer_cells.h"
#include "common/lwk_sgl_writer_records.h"
#include "spangle/sgl_cell_frame.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

// Builds small files that hold a cell frame and checks what the frame works out and draws. A test
// fills a Layout, Write turns it into a loaded file and Make constructs the frame over it. Update
// then works out node matrices, crop animations and the hit area, and Draw adds to the recorded
// draws, which tests clear first so that index 0 is the frame's first unit. The tests delete their
// frames and added spangles themselves, before TearDown deletes the root.
constexpr uint32_t kUnits = LwkCellKey(3);
// A key says which kind of entry is meant and the index beside it picks the entry: kRect with
// index 2 is the third of the Layout's rects.
constexpr uint32_t kRect = LwkCellKey(12);
constexpr uint32_t kGroup = LwkCellKey(15);
constexpr uint32_t kCoords = LwkCellKey(16);
constexpr uint32_t kCrop = LwkCellKey(1);
constexpr uint32_t kCropAnim = LwkCellKey(2);

// What Write puts into the file. An empty list leaves its block out, except for nodes, whose block
// is written even when empty.
struct Layout {
    std::vector<LwkCellNodeSpec> nodes;
    // The outer index is the list number a kUnits node gives, the inner vector holds that list's
    // units. One such node draws from both kinds.
    std::vector<std::vector<LwkCellUnitSpec>> flat, gouraud;
    std::vector<LwkCropAnimSpec> animations;
    std::vector<std::vector<float>> rects;
    std::vector<LwkCoordinateSpec> coordinates;
    float depth = 0.0f;
    int32_t animated = 0;
    bool keyed = false; // a third node, id 5, for a KeyedNode
    // A node below the cell frame, id 6, attached by this coordinate index (none below 0), with
    // its node record's translation-only word.
    int32_t attachIndex = -1;
    int32_t attachTranslationOnly = 0;
};

// A spangle answering slot 10 for the name "hand" (a translation of 2, 3) and remembering the
// name it was asked for.
class KeyedNode : public LwkSpangle {
public:
    using LwkSpangle::LwkSpangle;
    uint32_t GetTypeId() override { return 2; }
    // Answers 0 and leaves out untouched for any name but "hand"; the cell frame then goes on with
    // the identity.
    int GetCoordinateByKey(const float*, float* out, const char* key) override {
        // A null name is kept as "(none)", since a std::string must not be built from a null
        // pointer and the test has to see that no name was passed.
        asked = key != nullptr ? key : "(none)";
        if (key == nullptr || std::string(key) != "hand") {
            return 0;
        }
        LwkMatrixIdentity(out);
        out[12] = 2.0f, out[13] = 3.0f;
        return 1;
    }
    std::string asked;
};

// A spangle with a world matrix of its own: set by the test, or worked out by the kernel's
// placement from its node record.
class Placed : public LwkSpangle {
public:
    Placed(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node)
        : LwkSpangle(parent, data, node, nullptr) {
        LwkMatrixIdentity(m_world);
        // Hands the array to the base, so what a test writes straight into m_world is what the
        // cell frame finds as this spangle's world matrix.
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return 2; }
    float m_world[16];
};

// The parent is a place in the written list, -1 for a top-level node. It is not the pre-order
// number that GetNodeWorld takes.
LwkCellNodeSpec NodeOf(int32_t parent, uint32_t key = 0, int32_t index = 0, float x = 0, float y = 0) {
    LwkCellNodeSpec n;
    n.parent = parent;
    n.key = key;
    n.index = index;
    n.pos[0] = x, n.pos[1] = y;
    return n;
}

class CellFrameTest : public SpangleTest {
protected:
    void TearDown() override {
        delete root;
        root = nullptr;
        // The input exists only in tests that called Mouse.
        if (input) {
            LwkDestroyInput();
        }
        SpangleTest::TearDown();
    }
    // The order of the AddNode calls fixes the numbers for GetNode: tree 0, cell frame 1, then the
    // keyed spangle 2 and the attached one 3 when both are asked for. The node ids (0, 1, 5 and 6)
    // are a separate numbering.
    const LwkSpangleNodeData* Write(const Layout& l) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t n = w.AddNode(SGL_CELL_FRAME_TYPE_ID, 1, "cells");
        w.AddChild(top, n);
        if (l.keyed) {
            w.AddChild(top, w.AddNode(2, 5, "keyed"));
        }
        if (l.attachIndex >= 0) {
            const uint32_t attached = w.AddNode(2, 6, "attached");
            w.AddChild(n, attached);
            w.SetNodeWord(attached, 20, 2); // coordinate inheritance: the parent's target
            w.SetNodeWord(attached, 24, uint32_t(l.attachTranslationOnly));
            w.SetNodeWord(attached, 28, uint32_t(l.attachIndex));
        }
        const std::vector<uint8_t> block = LwkBuildCellFrameData(l.depth, l.animated);
        w.SetTypeData(n, block.data(), block.size());
        LwkAddDrawEssences(w, n, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "sheet.dds"));
        const auto add = [&](uint32_t type, const std::vector<uint8_t>& b) { w.AddEssence(n, type, b.data(), b.size()); };
        // Three quarters of the texture as left, top, right, bottom. Crop 1 begins at u 0.5 but
        // crops 0 and 2 both at u 0, so a corner's u tells crop 0 from 1, not from 2.
        add(ESC_CELL_CROP_TYPE_ID, LwkBuildCellCropBlock({{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}, {0, 0.5f, 0.5f, 1}}));
        // Written without a condition: an empty list gives an arrangement block without records,
        // which is the failing case of the last test.
        add(ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellFrameArrangeBlock(l.nodes));
        if (!l.flat.empty()) {
            add(ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitListsBlock(false, l.flat));
        }
        if (!l.gouraud.empty()) {
            add(ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitListsBlock(true, l.gouraud));
        }
        if (!l.animations.empty()) {
            add(ESC_CELL_CROP_ANIM_TYPE_ID, LwkBuildCropAnimBlock(l.animations));
        }
        if (!l.rects.empty()) {
            const int32_t counts[3] = {0, 0, 0};
            add(ESC_SHOT_FRAME_TYPE_ID, LwkBuildShotFrameBlock(counts));
            add(ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock({}));
            add(ESC_2D_RECT_COLLISION_TYPE_ID, LwkBuildRectCollisionBlock(l.rects));
        }
        if (!l.coordinates.empty()) {
            add(ESC_COORDINATE_SYSTEM_TYPE_ID, LwkBuildCoordinateSystemBlock(l.coordinates));
        }
        return Load(w)->GetNode(1);
    }
    SglCellFrame* Make(const Layout& l) { return static_cast<SglCellFrame*>(SglCellFrame::Create(root, data, Write(l), nullptr)); }
    // Constructs another frame over the file already loaded, so both read the same node and unit
    // records. Needs a Make before it.
    SglCellFrame* Again() {
        return static_cast<SglCellFrame*>(SglCellFrame::Create(root, data, data->GetNode(1), nullptr));
    }
    void Mouse(float x, float y, uint32_t buttons) {
        // Created on the first call, so the hit area test's first Update runs with no input in
        // place. If creation fails, the assertion leaves with the flag still false and TearDown
        // destroys nothing.
        if (!input) {
            ASSERT_EQ(LwkCreateInput(nullptr), 1);
            input = true;
        }
        LwkMouseRecord r;
        r.x = x, r.y = y, r.buttons = buttons;
        LwkGetMouse()->UpdateFrom(r);
    }
    bool input = false;
};

TEST_F(CellFrameTest, NodeMatricesRotationsScalesAndGroups) {
    Layout l;
    // The rows are where the x and y axes end up; 90 degrees takes x to y, {0, 1}. With scale 2, 1
    // the x row becomes {0, 2}, so the scale acts before the turn. The other order would give {0,
    // 1} and {-2, 0}.
    struct Case {
        float rot;
        float sx, sy;
        float row0[2], row1[2];
    } cases[] = {
        {450.0f, 1, 1, {0, 1}, {-1, 0}},  {90.0f, 1, 1, {0, 1}, {-1, 0}}, {-90.0f, 1, 1, {0, -1}, {1, 0}},
        {360.0f, 1, 1, {1, 0}, {0, 1}},   {0.0f, 2, 3, {2, 0}, {0, 3}},   {90.0f, 2, 1, {0, 2}, {-1, 0}},
    };
    for (const Case& c : cases) {
        LwkCellNodeSpec n = NodeOf(-1, 0, 0, 10, 20);
        n.rot = c.rot, n.scale[0] = c.sx, n.scale[1] = c.sy;
        l.nodes.push_back(n);
    }
    // A child of the first node: its local transform applies first, then the parent's.
    l.nodes.push_back(NodeOf(0, 0, 0, 5, 0));
    // A hidden group with a child.
    l.nodes.push_back(NodeOf(-1, kGroup));
    l.nodes.push_back(NodeOf(7, 0, 0, 1, 1));
    SglCellFrame* f = Make(l);
    ASSERT_FALSE(f->IsFailed());
    // Six cases, one child, the group and its child: hidden nodes are counted although they get no
    // matrix.
    EXPECT_EQ(f->GetNodeCount(), 9);
    float out[16];
    EXPECT_EQ(f->GetCoordinateByIndex(nullptr, out, 0), 0) << "before the first update";
    f->Update(nullptr);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("rotation " + std::to_string(cases[i].rot) + " scale " + std::to_string(cases[i].sx));
        // The child of case 0 takes number 1 and moves the later cases up by one: case 3 is node
        // 4.
        const float* m = f->GetNodeWorld(i == 0 ? 0 : int32_t(i) + 1); // pre-order: the child is 1
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m[0], cases[i].row0[0], 1e-4f);
        EXPECT_NEAR(m[1], cases[i].row0[1], 1e-4f);
        EXPECT_NEAR(m[4], cases[i].row1[0], 1e-4f);
        EXPECT_NEAR(m[5], cases[i].row1[1], 1e-4f);
        EXPECT_FLOAT_EQ(m[12], 10.0f);
        EXPECT_FLOAT_EQ(m[13], 20.0f);
    }
    // The child numbered after its parent (pre-order): (5, 0) turned by 450 degrees, then moved.
    const float* child = f->GetNodeWorld(1);
    ASSERT_NE(child, nullptr);
    EXPECT_NEAR(child[12], 10.0f, 1e-4f);
    // The parent's x row is {0, 1}, so the 5 along x goes to y: 20 + 5 = 25, while x stays at 10.
    EXPECT_NEAR(child[13], 25.0f, 1e-4f);
    EXPECT_EQ(f->GetNodeWorld(7), nullptr) << "a group gets no matrix";
    EXPECT_EQ(f->GetNodeWorld(8), nullptr) << "nor do its children";
    // Node targets for other spangles.
    LwkMatrixIdentity(out);
    // One array is both input and output, so the product must not depend on elements already
    // overwritten. With the identity going in, the node's own matrix comes out.
    EXPECT_EQ(f->GetCoordinateByIndex(out, out, 1), 1);
    EXPECT_NEAR(out[13], 25.0f, 1e-4f);
    // A translation of 7 in z only. The node has none, so a 7 in element 14 shows that the passed
    // matrix was combined with the node's.
    const float in[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1};
    EXPECT_EQ(f->GetCoordinateByIndex(in, out, 1), 1);
    EXPECT_NEAR(out[14], 7.0f, 1e-4f);
    // Nine nodes make 8 the last valid index.
    EXPECT_EQ(f->GetCoordinateByIndex(in, out, 9), 0);
    EXPECT_EQ(f->GetIndexedValue(0), 9);
    EXPECT_STREQ(f->GetDisplayName(), "Cell Frame");
    delete f;
}

TEST_F(CellFrameTest, UnitsDrawWithDepthCornersAndCrops) {
    for (float depth : {0.0f, -5.0f}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        Layout l;
        l.depth = depth;
        LwkCellUnitSpec flat;
        flat.key = kCrop, flat.index = 1;
        flat.size[0] = 32, flat.size[1] = 16;
        flat.pivot[0] = 4, flat.pivot[1] = 8;
        flat.colours[0] = 0xFF112233u;
        flat.colourBlend = 5; // the unit's own colours
        LwkCellUnitSpec plain;
        plain.key = 0;
        LwkCellUnitSpec shaded;
        shaded.key = kCrop, shaded.index = 0, shaded.flip = 1;
        shaded.colourBlend = 5;
        shaded.colours[0] = 0xFF0000FFu, shaded.colours[1] = 0xFF00FF00u;
        shaded.colours[2] = 0xFFFF0000u, shaded.colours[3] = 0xFFFFFFFFu;
        l.flat = {{flat, plain}};
        l.gouraud = {{shaded}};
        // Only the first node draws. The second has a key of another kind, the third is a hidden
        // group, and the fourth names the same unit list but sits below that group.
        l.nodes = {NodeOf(-1, kUnits, 0, 100, 50), NodeOf(-1, LwkCellKey(5), 0), NodeOf(-1, kGroup),
                   NodeOf(2, kUnits, 0)};
        SglCellFrame* f = Make(l);
        ASSERT_FALSE(f->IsFailed());
        f->Update(nullptr);
        capture->draws.clear();
        f->Draw(nullptr, nullptr, nullptr);
        ASSERT_EQ(capture->draws.size(), 3u) << "two flat units and the gouraud unit; the group's none";
        const kdtest::Draw& d = capture->draws[0];
        ASSERT_EQ(d.vertices, 4u);
        // Depths above -1 are brought down to -1 and lower ones stay: 0 gives -1, -5 gives -5.
        const float z = depth > -1.0f ? -1.0f : depth;
        for (uint32_t v = 0; v < 4; ++v) {
            // A vertex is read in words: 0 to 2 the position, 3 the colour, 4 and 5 the texture
            // coordinates. Raw gives the bits, Word the float.
            EXPECT_FLOAT_EQ(d.Word(v, 2), z);
            EXPECT_EQ(d.Raw(v, 3), 0xFF112233u);
        }
        // Corner 0 at the pivot, corner 3 at pivot + size, less the half-texel shift, in the
        // node's space (its world matrix goes with the draw).
        EXPECT_FLOAT_EQ(d.Word(0, 0), 4.0f - 0.5f);
        EXPECT_FLOAT_EQ(d.Word(0, 1), 8.0f - 0.5f);
        EXPECT_FLOAT_EQ(d.Word(3, 0), 4.0f + 32.0f - 0.5f);
        EXPECT_FLOAT_EQ(d.Word(3, 1), 8.0f + 16.0f - 0.5f);
        // Crop 1 covers u 0.5 to 1 and v 0 to 0.5, so its left and bottom edges are both 0.5.
        EXPECT_FLOAT_EQ(d.Word(0, 4), 0.5f);
        EXPECT_FLOAT_EQ(d.Word(3, 5), 0.5f);
        // The unit without a reference spans the whole texture.
        EXPECT_FLOAT_EQ(capture->draws[1].Word(3, 4), 1.0f);
        // Gouraud corners left-top, left-bottom, right-top, right-bottom; flip 1 swaps u.
        const kdtest::Draw& g = capture->draws[2];
        EXPECT_EQ(g.Raw(0, 3), 0xFF0000FFu);
        EXPECT_EQ(g.Raw(1, 3), 0xFF00FF00u);
        EXPECT_EQ(g.Raw(2, 3), 0xFFFF0000u);
        EXPECT_EQ(g.Raw(3, 3), 0xFFFFFFFFu);
        // Crop 0 spans u 0 to 0.5; swapped, the left corner 0 gets 0.5 and the right corner 3 gets
        // 0.
        EXPECT_FLOAT_EQ(g.Word(0, 4), 0.5f);
        EXPECT_FLOAT_EQ(g.Word(3, 4), 0.0f);
        delete f;
    }
}

TEST_F(CellFrameTest, CropAnimationsAdvanceOneFrameAnUpdate) {
    // The first frame lasts two updates and the second three. Looping, updates 1 and 2 show frame
    // 0, 3 to 5 frame 1, and 6 starts over; without the loop the last frame stays.
    struct Case {
        const char* what;
        bool loop;
        std::vector<int32_t> frames; // after updates 1 to 9
    } cases[] = {
        {"no loop", false, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"loop", true, {0, 0, 1, 1, 1, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.animated = 2;
        LwkCellUnitSpec u;
        u.key = kCropAnim, u.index = 0, u.flags = 1;
        l.flat = {{u}};
        // Each pair is a duration in updates and a crop index.
        l.animations = {{{{2, 0}, {3, 1}}, c.loop}};
        l.nodes = {NodeOf(-1, kUnits, 0)};
        SglCellFrame* f = Make(l);
        ASSERT_FALSE(f->IsFailed());
        auto* units = static_cast<EscCellUnitCommon*>(f->FindEssence(ESC_CELL_UNIT_FLAT_TYPE_ID, 0));
        // The unit's address in the loaded file is the handle by which a frame is asked where that
        // unit's animation stands.
        const void* unit = units->GetUnitList(0)->units.get();
        std::vector<int32_t> seen;
        std::vector<float> u0;
        for (int k = 0; k < 9; ++k) {
            f->Update(nullptr);
            seen.push_back(f->GetAnimationFrame(unit));
            // Drawing between updates must not advance the animation, as the expected sequence
            // counts updates alone.
            capture->draws.clear();
            f->Draw(nullptr, nullptr, nullptr);
            ASSERT_EQ(capture->draws.size(), 1u);
            u0.push_back(capture->draws[0].Word(0, 4));
        }
        EXPECT_EQ(seen, c.frames);
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_FLOAT_EQ(u0[k], seen[k] == 0 ? 0.0f : 0.5f) << "the frame's crop, update " << k + 1;
        }
        // The unit record is shared by the frames over the file, so the animation state has to
        // live in each frame.
        EXPECT_EQ(LwkCellUnitAttachment(unit), 0u) << "nothing is written into the loaded unit";
        delete f;
    }
}

TEST_F(CellFrameTest, TwoCellFramesOverOneFileAnimateApart) {
    Layout l;
    l.animated = 1;
    LwkCellUnitSpec u;
    u.key = kCropAnim, u.flags = 1;
    l.flat = {{u}};
    l.animations = {{{{1, 0}, {1, 1}, {1, 2}}, true}};
    l.nodes = {NodeOf(-1, kUnits, 0)};
    SglCellFrame* a = Make(l);
    SglCellFrame* b = Again();
    // One address serves for both frames, since b was built over the file that Make loaded for a.
    const void* unit = static_cast<EscCellUnitCommon*>(a->FindEssence(ESC_CELL_UNIT_FLAT_TYPE_ID, 0))->GetUnitList(0)->units.get();
    for (int k = 0; k < 3; ++k) {
        a->Update(nullptr);
    }
    b->Update(nullptr);
    // With one update a frame, three updates bring a to frame 2 and a single one leaves b at 0.
    // Shared state would give both the same number.
    EXPECT_EQ(a->GetAnimationFrame(unit), 2);
    EXPECT_EQ(b->GetAnimationFrame(unit), 0);
    // Deleted while b is still in use: whatever b needs for its next step must not go away with a.
    delete a;
    b->Update(nullptr);
    EXPECT_EQ(b->GetAnimationFrame(unit), 1) << "b's state outlives a";
    delete b;
}

TEST_F(CellFrameTest, HitAreasUnderThePointer) {
    Layout l;
    l.rects = {{0, 0, 100, 100}, {50, 50, 150, 150}, {0, 0, 100, 100}};
    // Mirrored about x = 400, this rectangle covers x 300 to 400 and y 0 to 100, which includes
    // the pointer at (350, 40).
    LwkCellNodeSpec mirrored = NodeOf(-1, kRect, 2, 400, 0);
    mirrored.scale[0] = -1.0f;
    // But for its group (parent 3), the last node would cover 200 to 300 both ways and be hit at
    // (250, 230).
    l.nodes = {NodeOf(-1, kRect, 0), NodeOf(-1, kRect, 1), mirrored, NodeOf(-1, kGroup), NodeOf(3, kRect, 0, 200, 200)};
    SglCellFrame* f = Make(l);
    ASSERT_FALSE(f->IsFailed());
    auto* first = static_cast<const SglCellNode*>(static_cast<const void*>(
        static_cast<EscCellArrange*>(f->FindEssence(ESC_CELL_ARRANGE_TYPE_ID, 0))->GetRoot()));
    // GetCellSource returns a pointer into the loaded arrangement, so hits are compared by
    // address; the second node record starts 60 bytes after the first.
    const auto* second = reinterpret_cast<const SglCellNode*>(reinterpret_cast<const uint8_t*>(first) + 60);
    f->Update(nullptr); // the pointer is read from the second update on
    // The steps build on one another: the hit is looked for when the button goes from 0 to 1
    // between updates. (80, 70) lies in both plain rectangles, (30, 20) only in the first. A press
    // that meets nothing clears the earlier hit.
    struct Step {
        float x, y;
        uint32_t buttons;
        const SglCellNode* hit;
        const char* what;
    } steps[] = {
        {80, 70, 1, second, "overlap: the later one in drawing order"},
        {30, 20, 1, second, "held without repeat: unchanged"},
        {30, 20, 0, second, "released: unchanged"},
        {30, 20, 1, first, "pressed again"},
        {350, 40, 0, first, "moved over the mirrored rectangle, not pressed"},
        {350, 40, 1, nullptr, "the mirrored rectangle is never hit"},
        {250, 230, 0, nullptr, ""},
        {250, 230, 1, nullptr, "nor one below a group"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Mouse(s.x, s.y, s.buttons);
        f->Update(nullptr);
        EXPECT_EQ(f->GetCellSource(), s.hit);
    }
    delete f;
}

TEST_F(CellFrameTest, CoordinateSystems) {
    LwkCamera camera;
    camera.SetPosition(1.0f, 2.0f, 3.0f);
    camera.SetTarget(4.0f, 5.0f, 6.0f);
    env->SetCamera(&camera);
    struct Case {
        const char* what;
        // The first word picks the space: -1 identity, -2 and -3 the camera, -4 the spangle whose
        // id comes second. The fourth is a node index of that spangle, or -1 for its world matrix.
        // The last is 0 for no conversion, 1 to project, 2 to unproject.
        LwkCoordinateSpec system;
        // Node 1 stands at (7, 0) in its system, so the camera target (4, 5, 6) gives (11, 5, 6).
        // The (30, 40) of node 0 enters only through its own matrix or the parent space.
        float expected[3];
    } cases[] = {
        {"identity", {-1, -1, 0, -1, 0, 0}, {7, 0, 0}},
        {"camera target", {-2, -1, 0, -1, 0, 0}, {11, 5, 6}},
        {"camera position", {-3, -1, 0, -1, 0, 0}, {8, 2, 3}},
        {"a spangle's world matrix (the cell frame's own)", {-4, 1, 0, -1, 0, 0}, {7, 0, 0}},
        {"a spangle's node by index", {-4, 1, 0, 0, 0, 0}, {7 + 30, 40, 0}},
        {"a missing spangle: the parent space", {-4, 99, 0, -1, 0, 0}, {7 + 30, 40, 0}},
    };
    // The screen conversions of the cell frame's own world position (the origin).
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    float sx = 0.0f, sy = 0.0f;
    // Called for the screen position in sx and sy; the visibility answer is not used. It runs
    // after SetCamera, so the expected values rest on the same camera as the frame's.
    env->IsSphereVisible(origin, 0.0f, &sx, &sy);
    float unprojected[3];
    env->ScreenToWorld(unprojected, origin);
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"projected to the screen", {-4, 1, 0, -1, 0, 1}, {7 + sx, sy, -1.0f}});
    all.push_back({"unprojected to the world", {-4, 1, 1, -1, 0, 2},
                   {7 + unprojected[0], unprojected[1], unprojected[2]}});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.coordinates = {c.system};
        // Node 0 under the parent space (the spangle's own world, moved by 30, 40); node 1 under
        // the coordinate system.
        l.nodes = {NodeOf(-1, 0, 0, 30, 40), NodeOf(0, kCoords, 0, 7, 0)};
        SglCellFrame* f = Make(l);
        ASSERT_FALSE(f->IsFailed());
        f->Update(nullptr);
        // One case asks the frame for its own node 0, and a frame answers 0 to that before its
        // first update. The second pass finds matrices already in place.
        f->Update(nullptr);
        const float* m = f->GetNodeWorld(1);
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m[12], c.expected[0], 1e-4f);
        EXPECT_NEAR(m[13], c.expected[1], 1e-4f);
        EXPECT_NEAR(m[14], c.expected[2], 1e-4f);
        delete f;
    }
}

// A spangle attached to the cell frame by coordinate index takes its arrangement node's matrix,
// frame after frame, as the arrangement moves and turns: node 0 stands at (7, 0) in the space of
// the spangle of id 5, node 1 at (5, 0) below it and turned a quarter.
TEST_F(CellFrameTest, AChildAttachedByCoordinateIndexFollowsItsNode) {
    struct Step {
        float at[2];
        bool turned; // the spangle of id 5 turned a quarter about z (x goes to y)
    } const steps[] = {{{0, 0}, false}, {{100, 50}, false}, {{100, 50}, true}, {{-20, 0}, true}};
    struct Case {
        const char* what;
        int32_t index, translationOnly;
    } const cases[] = {{"node 1", 1, 0}, {"node 0", 0, 0}, {"node 1, its translation only", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.keyed = true;
        l.attachIndex = c.index;
        l.attachTranslationOnly = c.translationOnly;
        l.coordinates = {{-4, 5, 0, -1, 0, 0}};
        LwkCellNodeSpec turned = NodeOf(0, 0, 0, 5, 0);
        turned.rot = 90.0f;
        l.nodes = {NodeOf(-1, kCoords, 0, 7, 0), turned};
        SglCellFrame* f = Make(l);
        ASSERT_FALSE(f->IsFailed());
        auto* mover = new Placed(root, data, data->GetNode(2));
        auto* child = new Placed(f, data, data->GetNode(3));
        // The inheritance word set in Write must have made the frame the coordinate parent, or the
        // comparisons below would mean nothing.
        ASSERT_EQ(child->GetCoordinateParent(), f);
        for (const Step& s : steps) {
            SCOPED_TRACE("at " + std::to_string(s.at[0]) + ", " + std::to_string(s.at[1]) + (s.turned ? " turned" : ""));
            LwkMatrixIdentity(mover->m_world);
            if (s.turned) {
                mover->m_world[0] = 0, mover->m_world[1] = 1, mover->m_world[4] = -1, mover->m_world[5] = 0;
            }
            mover->m_world[12] = s.at[0], mover->m_world[13] = s.at[1];
            // The frame goes first: the child reads the node matrix worked out here and would lag
            // a step behind in the other order.
            f->Update(nullptr);
            child->UpdateWorldMatrix();
            // Node 0 sits at (7, 0) and node 1 at (12, 0) of the mover's space, node 1 turned a
            // quarter more than the mover.
            const float local = c.index == 1 ? 12.0f : 7.0f;
            // Once the mover is turned, its x axis points along y and the offset is added there:
            // at (100, 50) turned, node 1 stands at (100, 62).
            const float x = s.turned ? s.at[0] : s.at[0] + local;
            const float y = s.turned ? s.at[1] + local : s.at[1];
            // The translation only keeps no rotation.
            const int quarters = c.translationOnly == 1 ? 0 : (s.turned ? 1 : 0) + (c.index == 1 ? 1 : 0);
            const float rows[3][2] = {{1, 0}, {0, 1}, {-1, 0}}; // row 0 after 0, 1 and 2 quarters
            const float* m = child->GetWorldMatrix();
            EXPECT_NEAR(m[12], x, 1e-4f);
            EXPECT_NEAR(m[13], y, 1e-4f);
            EXPECT_NEAR(m[14], 0.0f, 1e-4f);
            EXPECT_NEAR(m[0], rows[quarters][0], 1e-4f);
            EXPECT_NEAR(m[1], rows[quarters][1], 1e-4f);
            // With the translation only, the child's rotation differs from the node's by design,
            // so the full comparison is left to the other cases.
            if (c.translationOnly == 0) {
                const float* node = f->GetNodeWorld(c.index);
                ASSERT_NE(node, nullptr);
                for (int k = 0; k < 16; ++k) {
                    EXPECT_NEAR(m[k], node[k], 1e-5f) << k;
                }
            }
        }
        // The child goes before f, which is its parent.
        delete child;
        delete mover;
        delete f;
    }
}

TEST_F(CellFrameTest, CoordinateSystemByKeyAsksTheSpangleForTheName) {
    struct Case {
        const char* what;
        std::string name;
        int32_t rawKey; // the key word when there is no name
        const char* asked;
        // "hand" adds its (2, 3) to node 1's (7, 0). The other cases fall back to the identity,
        // not to the parent space, which would give (37, 40).
        float expected[2];
    } cases[] = {
        {"a name the spangle answers", "hand", 0, "hand", {7 + 2, 3}},
        {"a name it does not know: the identity", "foot", 0, "foot", {7, 0}},
        {"no name", "", 0, "(none)", {7, 0}},
        {"a key word pointing outside the node table: no name", "", 1 << 24, "(none)", {7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.keyed = true;
        // A fourth word of -2 asks the spangle by name instead of by node index.
        LwkCoordinateSpec system{-4, 5, 0, -2, c.rawKey, 0};
        system.keyName = c.name;
        l.coordinates = {system};
        l.nodes = {NodeOf(-1, 0, 0, 30, 40), NodeOf(0, kCoords, 0, 7, 0)};
        SglCellFrame* f = Make(l);
        ASSERT_FALSE(f->IsFailed());
        // Built after the frame, which shows that the spangle is looked up by its id during Update
        // and not when the frame is constructed.
        auto* keyed = new KeyedNode(root, data, data->GetNode(2), nullptr);
        ASSERT_EQ(root->FindByNodeId(5), keyed);
        f->Update(nullptr);
        const float* m = f->GetNodeWorld(1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(keyed->asked, c.asked);
        EXPECT_NEAR(m[12], c.expected[0], 1e-4f);
        EXPECT_NEAR(m[13], c.expected[1], 1e-4f);
        delete keyed;
        delete f;
    }
}

TEST_F(CellFrameTest, WhatTheNodeNeeds) {
    Layout l;
    // One node without a key is enough; units, rectangles and coordinate systems are optional.
    l.nodes = {NodeOf(-1)};
    SglCellFrame* f = Make(l);
    EXPECT_FALSE(f->IsFailed());
    delete f;
    // Without the arrangement's records.
    Layout empty;
    // Creation still gives an object, only marked as failed. Update and Draw on it must get by
    // without an arrangement, and the node target answers 0.
    f = Make(empty);
    EXPECT_TRUE(f->IsFailed());
    f->Update(nullptr);
    f->Draw(nullptr, nullptr, nullptr);
    float out[16];
    EXPECT_EQ(f->GetCoordinateByIndex(nullptr, out, 0), 0);
    delete f;
}

} // namespace
