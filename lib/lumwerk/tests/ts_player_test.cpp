// The cell-sprite player over built scenes: frame advance, the cast flags' inheritance, draw
// records, and scenes whose motion or links point outside their lists.
#include "utility/tessaly/ts_player.h"
#include "utility/tessaly/ts_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Tessaly;

// The list is a function-level static, so the address Start hands to a player stays valid however
// long that player lives.
const CTexCrops& NoCrops() {
    static const CTexCrops crops;
    return crops;
}

// One family of `count` casts (ids 1..count, face ids 1..count, flags `flags`), each with its own
// 10 x 10 quad face, and one bank of `frames` frames with a motion per cast.
CScene Chain(int32_t count, int32_t flags, int32_t frames = 60) {
    // Links no casts together; a test that needs a tree sets firstChild and nextSibling itself.
    // Those links are zero-based list indices, while cast and face ids start at 1, so the cast
    // with id 2 is linked as 1.
    CScene scene;
    CFamily& family = *scene.GetFamily(scene.AddFamily());
    CAnimBank& bank = *scene.GetAnimBank(scene.AddAnimBank(frames));
    for (int32_t i = 0; i < count; ++i) {
        CCast cast;
        cast.id = i + 1;
        cast.faceId = i + 1;
        cast.flags = flags;
        AddCast(family, cast);
        AddQuadFace(family, i + 1, 10, 10, {});
        AddMotion(bank, i + 1);
    }
    return scene;
}

// Returns void because ASSERT_TRUE can only stand in a void function. A failed assertion leaves
// this helper, not the test that called it.
void Start(CSpritePlayer& player, const CScene& scene) {
    player.SetScene(&scene);
    player.SetTextureCrops(&NoCrops());
    ASSERT_TRUE(player.Prepare());
}

TEST(TessalyPlayer, AdvanceLoopsCountsAndRests) {
    // One scene serves all the cases: frame, speed and play count belong to the player, and each
    // case makes a new one.
    const CScene scene = Chain(1, 0x1F);
    struct Case {
        const char* name;
        int32_t loopCount; // -2: SetLoop(false), -3: SetLoop(true)
        float speed;
        float frame;
        float step;
        float expectedFrame;
        bool expectedLoop;
        // Plays still to go: -1 while looping without end, 0 once the player rests. With two
        // plays, passing the first end leaves 1.
        int32_t expectedPlays;
    } cases[] = {
        {"loop wraps", -3, 1.0f, 59.5f, 1.0f, 0.5f, true, -1},
        {"no loop rests at the end", -2, 1.0f, 59.5f, 1.0f, 60.0f, false, 0},
        {"backwards wraps", -3, -1.0f, 0.25f, 1.0f, 59.25f, true, -1},
        {"backwards rests at 0", -2, -1.0f, 0.25f, 1.0f, 0.0f, false, 0},
        {"two plays, first end", 2, 1.0f, 59.0f, 2.0f, 1.0f, true, 1},
        {"one play", 1, 1.0f, 59.0f, 2.0f, 60.0f, false, 0},
        {"several turns at once", -3, 2.0f, 10.0f, 100.0f, 30.0f, true, -1},
    };
    for (const Case& c : cases) {
        CSpritePlayer player;
        Start(player, scene);
        // The two negative markers choose SetLoop; other values go to SetLoopCount as they are.
        if (c.loopCount == -2 || c.loopCount == -3) {
            player.SetLoop(c.loopCount == -3);
        } else {
            player.SetLoopCount(c.loopCount);
        }
        player.SetSpeed(c.speed);
        player.SetFrame(c.frame);
        // The step is multiplied by the speed before it moves the frame. From frame 10 at speed 2,
        // a step of 100 reaches 210, and taking off three turns of 60 leaves 30. Backwards, 0.25 -
        // 1 = -0.75 wraps to 59.25.
        player.Advance(c.step);
        EXPECT_FLOAT_EQ(player.GetFrame(), c.expectedFrame) << c.name;
        EXPECT_EQ(player.GetLoop(), c.expectedLoop) << c.name;
        EXPECT_EQ(player.GetPlayCount(), c.expectedPlays) << c.name;
    }
    // Twice, then resting: two passes over the bank.
    CSpritePlayer player;
    Start(player, scene);
    player.SetLoopCount(2);
    int ends = 0;
    // Steps of 7 do not divide 60: the ninth step turns 63 into 3, and the eighteenth turns 59 + 7
    // = 66 into a rest at 60. The limit of 200 steps ends the loop should the player never come to
    // rest.
    for (int i = 0; i < 200 && player.GetFrame() < 60.0f; ++i) {
        const float before = player.GetFrame();
        player.Advance(7.0f);
        // Only a wrap makes the frame go down, so the final rest at 60 is not counted and two
        // passes give one wrap.
        ends += player.GetFrame() < before ? 1 : 0;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.GetFrame(), 60.0f);
    // A motion past the bank list moves the frame and checks nothing else.
    player.SetMotion(5);
    // Frame 70 already lies beyond the 60 frames of the only bank, so a wrap or a clamp against
    // that bank would show; 71 proves that neither happened.
    player.SetFrame(70.0f);
    player.Advance(1.0f);
    EXPECT_EQ(player.GetFrame(), 71.0f);
}

// A parent (cast 1) and a child (cast 2); the child's flags vary.
struct FlagCase {
    const char* name;
    // The cases show one bit for each inherited property: 0x1 position, 0x2 rotation, 0x4 scale,
    // 0x8 colour, 0x10 visibility. The 0x1F used elsewhere sets all five.
    int32_t childFlags;
    CColor parentColor;
    int32_t parentHide;
    float childX; // child's screen x of its top-left corner
    float childRightX; // and of its top-right corner
    CColor childColor;
    bool childVisible;
    float parentRotation;
    float parentScale;
};

TEST(TessalyPlayer, CastFlagsInheritFromTheParent) {
    const CColor grey = {100, 200, 50, 255};
    const CColor white = {255, 255, 255, 255};
    // Inherited colour is a product per channel over 255: 200 * 100 / 255 and 100 * 200 / 255 both
    // give 78, and 255 * 50 / 255 gives 50. A white parent therefore changes nothing.
    const CColor childColor = {200, 100, 255, 255};
    // The parent sits at x 20 and the child at 5 with a width of 10. A parent turned by 180
    // degrees puts the child's origin at 20 - 5 = 15, and a parent scale of 2 puts it at 20 + 10 =
    // 30, even when the child does not inherit that property. The flag then decides only the
    // child's own extent: 30 to 50 with scale inherited, 30 to 40 without.
    const FlagCase cases[] = {
        {"absolute position", 0, white, 0, 5.0f, 15.0f, childColor, true, 0.0f, 1.0f},
        {"relative position", 0x1, white, 0, 25.0f, 35.0f, childColor, true, 0.0f, 1.0f},
        {"colour from a grey parent", 0x8, grey, 0, 5.0f, 15.0f, {78, 78, 50, 255}, true, 0.0f, 1.0f},
        {"colour from a white parent", 0x8, white, 0, 5.0f, 15.0f, childColor, true, 0.0f, 1.0f},
        {"no colour flag", 0, grey, 0, 5.0f, 15.0f, childColor, true, 0.0f, 1.0f},
        {"hidden parent, visibility inherited", 0x10, white, 1, 5.0f, 15.0f, childColor, false, 0.0f, 1.0f},
        {"hidden parent, own visibility", 0, white, 1, 5.0f, 15.0f, childColor, true, 0.0f, 1.0f},
        {"rotation inherited", 0x2 | 0x1 | 0x4, white, 0, 15.0f, 5.0f, childColor, true, 180.0f, 1.0f},
        {"rotation not inherited", 0x1 | 0x4, white, 0, 15.0f, 25.0f, childColor, true, 180.0f, 1.0f},
        {"scale inherited", 0x4 | 0x1 | 0x2, white, 0, 30.0f, 50.0f, childColor, true, 0.0f, 2.0f},
        {"scale not inherited", 0x1 | 0x2, white, 0, 30.0f, 40.0f, childColor, true, 0.0f, 2.0f},
    };
    for (const FlagCase& c : cases) {
        // The scene is built anew for each case, since the keys added below would otherwise pile
        // up in the same motions.
        CScene scene = Chain(2, 0x1F);
        CCastList& casts = scene.GetFamily(0)->GetCastList();
        casts.GetCast(0)->firstChild = 1;
        // Only the child's flags vary; the parent keeps 0x1F from Chain.
        casts.GetCast(1)->flags = c.childFlags;
        CMotion& parent = *scene.GetAnimBank(0)->GetMotion(0);
        CMotion& child = *scene.GetAnimBank(0)->GetMotion(1);
        parent.x.AddKey(0, 20.0f);
        parent.color.AddKey(0, c.parentColor);
        parent.hide.AddKey(0, c.parentHide);
        child.x.AddKey(0, 5.0f);
        child.color.AddKey(0, childColor);
        parent.rotation.AddKey(0, c.parentRotation);
        parent.scaleX.AddKey(0, c.parentScale);
        CSpritePlayer player;
        Start(player, scene);
        ASSERT_TRUE(player.Evaluate(false));
        const CDrawRecord& record = *player.GetDrawRecord(1);
        // A hidden cast still has its record written; it is the visible field that tells the two
        // apart. Corners and colour are compared for visible children only.
        EXPECT_TRUE(record.written) << c.name;
        EXPECT_EQ(bool(record.visible), c.childVisible) << c.name;
        if (c.childVisible) {
            EXPECT_NEAR(record.cornerX[0], c.childX, 1e-3) << c.name;
            EXPECT_NEAR(record.cornerX[1], c.childRightX, 1e-3) << c.name;
            EXPECT_EQ(record.color, c.childColor) << c.name;
        }
    }
}

TEST(TessalyPlayer, DrawRecordCornersAndSharedFaces) {
    CScene scene = Chain(2, 0x1F);
    CCastList& casts = scene.GetFamily(0)->GetCastList();
    casts.GetCast(0)->nextSibling = 1;
    // The pivot is taken off before scaling: with x 100 and scale 2 the left edge is 100 + (0 - 5)
    // * 2 = 90 and the right edge 100 + (10 - 5) * 2 = 110.
    casts.GetCast(0)->pivotX = 5.0f;
    casts.GetCast(1)->faceId = 1; // both casts show face 1
    CFace& face = *scene.GetFamily(0)->GetFaceList().GetFace(0);
    face.corners[1] = CColor{255, 0, 0, 255};
    face.drawFlags = 0x800;
    CMotion& first = *scene.GetAnimBank(0)->GetMotion(0);
    first.x.AddKey(0, 100.0f);
    first.y.AddKey(0, 50.0f);
    first.scaleX.AddKey(0, 2.0f);
    first.scaleY.AddKey(0, 1.0f);
    first.corners[1].AddKey(0, CColor{255, 0, 0, 255});
    first.color.AddKey(0, CColor{255, 255, 255, 128});
    CSpritePlayer player;
    Start(player, scene);
    // Cast 1 evaluates last into the shared record; check cast 0 alone first.
    casts.GetCast(0)->nextSibling = -1;
    ASSERT_TRUE(player.Evaluate(false));
    const CDrawRecord& record = *player.GetDrawRecord(0);
    // Record corners run top-left, top-right, bottom-left, bottom-right.
    const float xs[4] = {90, 110, 90, 110};
    const float ys[4] = {50, 50, 60, 60};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(record.cornerX[k], xs[k]) << k;
        EXPECT_FLOAT_EQ(record.cornerY[k], ys[k]) << k;
    }
    // Corner colour 1 lands in record corner 2 (bottom-left), multiplied by the colour.
    EXPECT_EQ(record.corners[2], (CColor{255, 0, 0, 128}));
    // The motion colour's alpha of 128 reaches the corners that have no colour of their own too.
    EXPECT_EQ(record.corners[1], (CColor{255, 255, 255, 128}));
    EXPECT_EQ(record.drawFlags, 0x800);
    // Records belong to faces, not casts. Both casts show face 1, so the slot of face 2 stays
    // unwritten.
    EXPECT_FALSE(player.GetDrawRecord(1)->written);
    casts.GetCast(0)->nextSibling = 1;
    ASSERT_TRUE(player.Evaluate(false));
    EXPECT_FLOAT_EQ(player.GetDrawRecord(0)->cornerX[0], 0.0f); // cast 1 at the origin won
    // Two faces make two slots, so index 2 is the first one past the end.
    EXPECT_EQ(player.GetDrawRecord(2), nullptr);
}

TEST(TessalyPlayer, PictureSelectorPicksCrops) {
    CTexCrops crops;
    AddCropList(crops, 0, "a", {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 2, 3, 3}});
    CScene scene;
    CFamily& family = *scene.GetFamily(scene.AddFamily());
    CCast cast;
    cast.id = 1;
    cast.faceId = 1;
    cast.flags = 0x1F;
    AddCast(family, cast);
    // Each pair is a crop list and a crop within it, so the face holds three pictures, all from
    // list 0.
    AddQuadFace(family, 1, 8, 8, {{0, 0}, {0, 1}, {0, 2}});
    CAnimBank& bank = *scene.GetAnimBank(scene.AddAnimBank(3));
    // Three pictures over a bank of three frames: frame k selects picture k. The crops' left edges
    // are 0, 1 and 2, so rect.left names the chosen one.
    SetPictureSelector(AddMotion(bank, 1).pattern, 3);
    CSpritePlayer player;
    player.SetScene(&scene);
    player.SetTextureCrops(&crops);
    ASSERT_TRUE(player.Prepare());
    for (int32_t k = 0; k < 3; ++k) {
        player.SetFrame(float(k));
        ASSERT_TRUE(player.Evaluate(false));
        EXPECT_EQ(player.GetDrawRecord(0)->cropList, 0);
        EXPECT_EQ(player.GetDrawRecord(0)->rect.left, float(k));
    }
}

TEST(TessalyPlayer, BadMotionsAndLinksTouchNothingOutside) {
    struct Case {
        const char* name;
        int32_t casts;
        int32_t child0; // cast 0's first child
        int32_t sibling0;
        bool chain;     // every cast the child of the one before
        bool evaluated; // whether cast 0's record is written
    } cases[] = {
        {"child out of range", 2, 5, -1, false, false},
        {"sibling out of range", 2, -1, 2, false, false},
        {"child cycle", 2, 0, -1, false, false},
        {"sibling cycle", 2, -1, 0, false, false},
        {"32 levels", 32, -1, -1, true, true},
        {"33 levels", 33, -1, -1, true, false},
    };
    // A bad link anywhere in the family keeps even cast 0 from being written, so the links have to
    // be checked before the first record is. With two casts the valid indices are 0 and 1, which
    // makes sibling 2 the nearest bad one. The nesting limit is 32 levels, counting the root.
    for (const Case& c : cases) {
        CScene scene = Chain(c.casts, 0x1F);
        CCastList& casts = scene.GetFamily(0)->GetCastList();
        casts.GetCast(0)->firstChild = c.child0;
        casts.GetCast(0)->nextSibling = c.sibling0;
        if (c.chain) {
            // Overwrites cast 0's child from the table, so the two chain cases give -1 there.
            for (int32_t i = 0; i + 1 < c.casts; ++i) {
                casts.GetCast(i)->firstChild = i + 1;
            }
        }
        // A second, sound family is evaluated either way.
        CFamily& other = *scene.GetFamily(scene.AddFamily());
        CCast cast;
        cast.id = 1;
        cast.faceId = 1;
        AddCast(other, cast);
        AddQuadFace(other, 1, 4, 4, {});
        CSpritePlayer player;
        Start(player, scene);
        ASSERT_TRUE(player.Evaluate(false)) << c.name;
        EXPECT_EQ(bool(player.GetDrawRecord(0)->written), c.evaluated) << c.name;
        // Slots run on from one family to the next, so the second family's only face comes right
        // after the first family's c.casts faces.
        EXPECT_TRUE(player.GetDrawRecord(c.casts)->written) << c.name;
        // The matrix stack is shared between players, so a level left behind by a refused family
        // would carry over into the next evaluation.
        EXPECT_EQ(CMatrixStack::Shared().GetDepth(), 0) << c.name;
    }
    // A motion past the bank list leaves the records as they were.
    CScene scene = Chain(1, 0x1F);
    scene.GetAnimBank(0)->GetMotion(0)->x.AddKey(0, 3.0f);
    CSpritePlayer player;
    Start(player, scene);
    ASSERT_TRUE(player.Evaluate(false));
    // A copy, not a reference: the record itself is what the later Evaluate calls might change.
    const CDrawRecord before = *player.GetDrawRecord(0);
    // The scene has one bank, so these are an index below the list, the first one past it and one
    // far past it. Evaluate still answers true for them.
    for (int32_t motion : {-1, 1, 1000}) {
        player.SetMotion(motion);
        EXPECT_TRUE(player.Evaluate(true));
        EXPECT_EQ(player.GetDrawRecord(0)->cornerX[0], before.cornerX[0]);
    }
    // No scene, no crops.
    CSpritePlayer empty;
    EXPECT_FALSE(empty.Prepare());
    EXPECT_FALSE(empty.Evaluate(false));
    empty.SetScene(&scene);
    EXPECT_FALSE(empty.Prepare());
    // The slot count follows from the scene alone and is there even though Prepare failed for want
    // of crops.
    EXPECT_EQ(empty.GetSlotCount(), 1);
    empty.SetScene(nullptr);
    EXPECT_EQ(empty.GetSlotCount(), 0);
}

TEST(TessalyPlayer, MatrixStackRefusesPastItsDepth) {
    CMatrixStack stack;
    for (int i = 0; i < CMatrixStack::kDepth; ++i) {
        ASSERT_TRUE(stack.Push());
    }
    // A refused Push must not count: exactly kDepth pops succeed afterwards, and the bottom matrix
    // can't be popped.
    EXPECT_FALSE(stack.Push());
    for (int i = 0; i < CMatrixStack::kDepth; ++i) {
        ASSERT_TRUE(stack.Pop());
    }
    EXPECT_FALSE(stack.Pop());
    // The later call acts on the point first: Rotate turns (1, 0) into (0, -1), then Translate
    // moves it to (3, 3). In the other order the result would differ.
    stack.Translate(3.0f, 4.0f);
    stack.Rotate(90.0f);
    float x = 0, y = 0;
    TransformPoint(stack.GetCurrent().full, 1.0f, 0.0f, &x, &y);
    EXPECT_NEAR(x, 3.0f, 1e-5);
    EXPECT_NEAR(y, 3.0f, 1e-5);
}

} // namespace
