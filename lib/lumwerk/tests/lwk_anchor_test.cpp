// The anchors of a paused forest player driven by mouse and key records: picking, dragging and
// releasing the handles of the three modes, the tool-link reports, anchors of nodes that are not
// anchored, and one anchor per frame handling the mouse.
#include "lwk_core_testing.h"

#include "common/lwk_input.h"
#include "common/lwk_math.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_pontivo.h"
#include "kernel/fzk_play_forester.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_message.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using coretest::AddForestNode;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;

namespace {

// `trees` trees whose part (node 10 t + 1) is anchored or not.
std::vector<uint8_t> AnchorFile(bool anchored, int trees = 1) {
    LwkSglWriter w;
    for (int t = 0; t < trees; ++t) {
        // Tree t takes node 10 t for its top, so the numbers of several trees in one file do not
        // collide.
        uint32_t top = w.AddNode(2, 10 * t, "fx");
        std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
        w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
        uint32_t flags = LWK_NODE_AUTO_START | (anchored ? LWK_NODE_ANCHORED : 0u);
        uint32_t part = AddForestNode(w, kNodeType, 10 * t + 1, flags, Forever());
        w.AddChild(top, part);
    }
    return w.Finish();
}

// A copy of the header words of a message block, so tests can compare them without holding
// pointers into the send buffer.
struct Message {
    int32_t id;
    int32_t wordA;
    int32_t wordB;
};

class AnchorTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // 400 x 400 pixels over world x, y in [-100, 100]: 2 pixels per unit, origin at (200, 200).
        const float projection[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.001f, 0, 0, 0, 0.5f, 1};
        // With an identity view the projection alone places things: x = 12 gives 0.12, and 200 +
        // 0.12 * 200 = pixel 224. Screen y runs downwards, so 15 units up is pixel 170.
        env->SetViewMatrix(LWK_IDENTITY_MATRIX);
        env->SetProjectionMatrix(projection);
        env->SetScreenSize(400, 400);
        link = new LwkPontivo(32, 4);
        env->SetLink(link);
        ASSERT_EQ(LwkCreateInput(nullptr), 1);
        mouse = LwkGetMouse();
        keys = LwkGetKeyboard();
        ASSERT_NE(mouse, nullptr);
        ASSERT_NE(keys, nullptr);
        player = std::make_unique<FzkPlayForester>(nullptr);
        // The mark that an anchor has used the mouse is shared by all anchors, so one left by an
        // earlier test would block the first press here.
        LwkSpangleAnchor::ResetMouseHandled();
    }
    void TearDown() override {
        // The player goes first, while the input devices, the link and the environment it works
        // with still exist. The link is detached before it is deleted, and the base class comes
        // last.
        player.reset();
        LwkDestroyInput();
        env->SetLink(nullptr);
        delete link;
        CoreTest::TearDown();
    }
    // Plays the file, runs one frame and pauses.
    void Start(const std::vector<uint8_t>& file) {
        ASSERT_GE(player->Load(file.data(), file.size(), 1), 0);
        // The mouse rests at pixel (0, 0) with the button up, so the first press of a test is a
        // new edge.
        Frame(false, 0, 0);
        player->SetPaused(1);
        Frame(false, 0, 0);
    }
    // One frame with the mouse at (x, y), the left button down or up.
    void Frame(bool down, float x, float y) {
        LwkMouseRecord r;
        r.x = x;
        r.y = y;
        r.buttons = down ? 1u : 0u;
        // The record goes in before the player runs, so the update sees the input of this same
        // frame.
        mouse->UpdateFrom(r);
        player->SetTimeStep(1.0f);
        player->PreUpdate();
        player->Update();
        player->Draw(nullptr);
        player->PostUpdate();
    }
    void Key(int32_t code) {
        uint8_t row[LWK_KEY_COUNT] = {};
        // 0x80 marks a key as down. The key is held for one frame; the all-up row after it makes a
        // later press of the same key count as a new one.
        row[code] = 0x80;
        keys->UpdateFrom(row);
        Frame(false, 0, 0);
        uint8_t up[LWK_KEY_COUNT] = {};
        keys->UpdateFrom(up);
    }
    // Four frames: press, halfway, end, release. The press comes before any movement because it is
    // what picks the handle; 224 to 264 passes through 244.
    void Drag(float x0, float y0, float x1, float y1) {
        Frame(true, x0, y0);
        Frame(true, (x0 + x1) / 2, (y0 + y1) / 2);
        Frame(true, x1, y1);
        Frame(false, x1, y1);
    }
    // Answers null when the tree or its part does not exist.
    LwkSpangle* Part(int tree = 0) {
        LwkSpangle* top = player->GetRoot()->GetFirstChild();
        for (int i = 0; i < tree && top != nullptr; ++i) {
            top = top->GetNextSibling();
        }
        return top != nullptr ? top->GetFirstChild() : nullptr;
    }
    std::vector<Message> Sent() {
        std::vector<Message> out;
        LwkMessageBuffer* buffer = link->GetSendBuffer();
        for (uint32_t i = 0; i < buffer->GetBlockCount(); ++i) {
            int32_t pos = int32_t(i);
            // The search starts at pos and moves it to the block it finds. When block i is of
            // another kind, the match lies further on and is left for its own turn; otherwise it
            // would be listed twice.
            LwkMessageBlock* b = buffer->FindMessage(LWK_PONTIVO_KIND_SEND, &pos);
            if (b == nullptr || pos != int32_t(i)) {
                continue;
            }
            out.push_back({b->GetMessageId(), b->GetWordA(), b->GetWordB()});
        }
        return out;
    }
    LwkPontivo* link = nullptr;
    LwkMouse* mouse = nullptr;
    LwkKeyboard* keys = nullptr;
    std::unique_ptr<FzkPlayForester> player;
};

TEST_F(AnchorTest, DraggingTheXHandleMovesAlongXAndReportsTheEdit) {
    Start(AnchorFile(true));
    LwkSpangle* part = Part();
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->GetAnchor(), nullptr);
    ASSERT_EQ(part->GetAnchor()->IsActive(), 1);
    // The X handle: 12 units along X = 24 pixels right of the centre; pressed 5 pixels off.
    Drag(224, 205, 264, 205);
    LwkSpangleAnchor* anchor = part->GetAnchor();
    // 40 pixels at 2 pixels per unit. The 5 pixels by which the press missed the handle must not
    // leak into y.
    EXPECT_NEAR(anchor->GetPosition()[0], 20.0f, 0.01f);
    EXPECT_NEAR(anchor->GetPosition()[1], 0.0f, 0.01f);
    EXPECT_NEAR(part->GetWorldMatrix()[12], 20.0f, 0.01f) << "the walk places the spangle at the anchor";
    EXPECT_EQ(anchor->GetPicked(), 0u);

    const std::vector<Message> sent = Sent();
    // One drag spans several frames yet leaves a single report of four messages: node, position,
    // rotation, scale, in that order.
    ASSERT_EQ(sent.size(), 4u);
    const int32_t ids[4] = {LWK_ANCHOR_MSG_NODE, LWK_ANCHOR_MSG_POSITION, LWK_ANCHOR_MSG_ROTATION,
                            LWK_ANCHOR_MSG_SCALE};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[i].id, 3);
        EXPECT_EQ(sent[i].wordA, ids[i]);
        EXPECT_EQ(sent[i].wordB, 9);
    }
    int32_t pos = 0;
    LwkMessageBlock* position = nullptr;
    // pos is both the start of the search and the place of the match, so it has to step past each
    // match or the same block would be found again.
    for (LwkMessageBlock* b = link->GetSendBuffer()->FindMessage(3, &pos); b != nullptr;
         ++pos, b = link->GetSendBuffer()->FindMessage(3, &pos)) {
        if (b->GetWordA() == LWK_ANCHOR_MSG_POSITION) {
            position = b;
        }
    }
    ASSERT_NE(position, nullptr);
    EXPECT_NEAR(position->GetValue(0).GetFloat(), 20.0f, 0.01f);
}

TEST_F(AnchorTest, PressesAwayFromEveryHandlePickNothingAndSendNothing) {
    Start(AnchorFile(true));
    // The presses lie near the handles but out of reach: the translate handle is at pixel 224 and
    // 245 is 21 beyond it; the ring and the scale handle are at 230.
    struct Case {
        const char* name;
        int32_t modeKey;
        float x, y;
    };
    const Case cases[] = {
        {"translate, 30 px below the centre", LWK_KEY_0 + 6, 200, 230},
        {"translate, 21 px beyond the X handle", LWK_KEY_0 + 6, 245, 200},
        {"rotate, 20 px outside the Z ring", LWK_KEY_0 + 7, 250, 200},
        {"scale, 21 px beyond the X handle", LWK_KEY_0 + 8, 251, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Key(c.modeKey);
        // Keys 6, 7 and 8 choose translate, rotate and scale, and the mode number is the key code
        // less 6.
        EXPECT_EQ(Part()->GetAnchor()->GetMode(), c.modeKey - 6);
        Drag(c.x, c.y, c.x + 40, c.y + 40);
        EXPECT_NEAR(Part()->GetAnchor()->GetPosition()[0], 0.0f, 1e-4f);
        EXPECT_EQ(Part()->GetAnchor()->GetScale()[0], 1.0f);
        // The send buffer is not emptied between the cases, so a message from an earlier one would
        // show here too.
        EXPECT_TRUE(Sent().empty());
    }
}

TEST_F(AnchorTest, AScaleHandleDraggedPastTheCentreStopsAtZero) {
    Start(AnchorFile(true));
    Key(LWK_KEY_0 + 8);
    ASSERT_EQ(Part()->GetAnchor()->GetMode(), LwkSpangleAnchor::kScale);
    // The X scale handle sits 15 units (30 px) out; drag it 80 px back, past the centre.
    Drag(230, 200, 150, 200);
    // The handle starts at 15 units and is pulled back 40, which puts the pointer 25 units beyond
    // the centre. The scale stops at exactly 0 and does not turn negative, which would mirror the
    // part.
    EXPECT_EQ(Part()->GetAnchor()->GetScale()[0], 0.0f);
    EXPECT_EQ(Part()->GetAnchor()->GetScale()[1], 1.0f);
    EXPECT_EQ(Part()->GetWorldMatrix()[0], 0.0f) << "the matrix carries the scale";
    EXPECT_EQ(Sent().size(), 4u);
}

TEST_F(AnchorTest, TurningTheZRingSetsTheAngleWhereThePointerMeetsItsPlane) {
    Start(AnchorFile(true));
    Key(LWK_KEY_0 + 7);
    ASSERT_EQ(Part()->GetAnchor()->GetMode(), LwkSpangleAnchor::kRotate);
    // The Z ring passes 15 units right of the centre (30 px); drag it to 15 units up.
    Drag(230, 200, 200, 170);
    const int32_t* rotation = Part()->GetAnchor()->GetRotation();
    // Angles are integers with 0x10000 to the full turn, so the tolerance of 64 is about a third
    // of a degree. The halfway point of the drag, (215, 185), lies inside the ring at 45 degrees:
    // once picked, the direction from the centre counts and not the distance.
    EXPECT_NEAR(rotation[2], 0x4000, 64) << "a quarter turn about Z";
    EXPECT_EQ(rotation[0], 0);
    const float* world = Part()->GetWorldMatrix();
    EXPECT_NEAR(world[0], 0.0f, 0.01f);
    // The absolute value leaves the direction of the turn open.
    EXPECT_NEAR(std::fabs(world[1]), 1.0f, 0.01f) << "the X axis turned onto Y";
    ASSERT_EQ(Sent().size(), 4u);
}

TEST_F(AnchorTest, ANodeNotAnchoredKeepsItsMatrix) {
    Start(AnchorFile(false));
    LwkSpangle* part = Part();
    // The anchor object exists for a node that is not anchored as well, so callers must ask
    // IsActive and not just test the pointer.
    ASSERT_NE(part->GetAnchor(), nullptr);
    EXPECT_EQ(part->GetAnchor()->IsActive(), 0);
    float before[16];
    // Copied out, because the pointer refers to the matrix that the following frames may rewrite.
    std::memcpy(before, part->GetWorldMatrix(), sizeof before);
    Drag(224, 200, 264, 200);
    EXPECT_EQ(std::memcmp(before, part->GetWorldMatrix(), sizeof before), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AnchorTest, OnlyOneAnchorHandlesTheMouseInAFrame) {
    Start(AnchorFile(true, 2)); // two anchored parts on the same spot
    Drag(224, 200, 264, 200);
    const float x0 = Part(0)->GetAnchor()->GetPosition()[0];
    const float x1 = Part(1)->GetAnchor()->GetPosition()[0];
    // The sum and the product together hold only for one part at 20 and the other at 0, whichever
    // of them took the mouse.
    EXPECT_NEAR(x0 + x1, 20.0f, 0.01f) << "one of them moved";
    EXPECT_NEAR(x0 * x1, 0.0f, 0.01f) << "the other did not";
    EXPECT_EQ(Sent().size(), 4u);
}

// Outside the fixture no LwkCreateInput has run. The getters answer null, and polling must cope
// with having no devices.
TEST(FrameworkInput, WithoutAnInputObjectThereAreNoDevices) {
    EXPECT_EQ(LwkGetMouse(), nullptr);
    EXPECT_EQ(LwkGetKeyboard(), nullptr);
    EXPECT_EQ(LwkGetInputDevice(LWK_INPUT_SLOT_MOUSE), nullptr);
    LwkPollInput(); // nothing to do
}

TEST_F(AnchorTest, InputEdgesRepeatsAndUnmappedKeys) {
    // Key held three polls: trigger on the first only, release on the first poll after.
    uint8_t down[LWK_KEY_COUNT] = {};
    down[LWK_KEY_A] = 0x80;
    down[47] = 0x80; // not a key code: never written
    const uint8_t up[LWK_KEY_COUNT] = {};
    // Indexed by poll: the key is down in polls 0 to 2 and up in 3 and 4, so trigger and release
    // are each set for a single poll.
    const int expectTrigger[5] = {1, 0, 0, 0, 0};
    const int expectRelease[5] = {0, 0, 0, 1, 0};
    for (int poll = 0; poll < 5; ++poll) {
        keys->UpdateFrom(poll < 3 ? down : up);
        EXPECT_EQ(keys->IsTrigger(LWK_KEY_A), expectTrigger[poll]) << poll;
        EXPECT_EQ(keys->IsRelease(LWK_KEY_A), expectRelease[poll]) << poll;
        EXPECT_EQ(keys->GetKey(47, 0), 0);
    }
    // A mouse button held with delay 10 and interval 4 repeats on polls 1, 12, 16, 20.
    mouse->SetRepeat(10, 4);
    LwkMouseRecord held;
    held.buttons = 1;
    std::vector<int> repeats;
    for (int poll = 1; poll <= 20; ++poll) {
        // Each UpdateFrom counts as one poll, even with an unchanged record.
        mouse->UpdateFrom(held);
        if (mouse->IsRepeat(0)) {
            repeats.push_back(poll);
        }
    }
    // The press itself counts as a repeat. Ten quiet polls follow, 2 to 11, then poll 12 repeats
    // and after it every fourth one.
    EXPECT_EQ(repeats, (std::vector<int>{1, 12, 16, 20}));
    // The slot count is one past the last slot and answers null.
    EXPECT_EQ(LwkGetInputDevice(LWK_INPUT_SLOT_COUNT), nullptr);
}

} // namespace
