/*
 * Checks the keyboard server and its readers by pushing SDL events and ticking the server by hand.
 * Each tick stands for one frame: the server reads the whole key state and polls its readers,
 * which derive press, trigger, repeat and release from it. Pushed events have no effect on a
 * reader until the next tick, so the order of pushes and ticks is what each test is about.
 */
#include "ox_input_fixture.h"

#include <vector>

namespace oxinputtest {
namespace {

using inputtest::PushFocus;
using inputtest::PushKey;

class KeyboardTest : public InputServerTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it starts SDL's events and sets the window that the
        // first tick needs.
        InputServerTest::SetUp();
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1); // opens the keyboard
    }
};

// Holds a reader's four answers for one key, so one comparison checks them all and a failure
// prints them together.
struct KeyView {
    int press, trigger, repeat, release;
    bool operator==(const KeyView& o) const {
        return press == o.press && trigger == o.trigger && repeat == o.repeat && release == o.release;
    }
};

std::ostream& operator<<(std::ostream& out, const KeyView& v) {
    return out << "{press " << v.press << ", trigger " << v.trigger << ", repeat " << v.repeat << ", release "
               << v.release << "}";
}

KeyView View(const OxKeybd& reader, uint8_t key) {
    return {reader.IsPress(key), reader.IsTrigger(key), reader.IsRepeat(key), reader.IsRelease(key)};
}

TEST_F(KeyboardTest, PushedKeysGivePressTriggerRepeatAndRelease) {
    OxKeybd reader;
    OxKeybd second;
    EXPECT_FALSE(reader.IsFailed());
    EXPECT_EQ(reader.GetTag(), OX_TAG('K', 'B', 'D', 'C'));

    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(View(reader, plat::kDikUp), (KeyView{0, 0, 0, 0}));

    PushKey(SDL_SCANCODE_UP, true);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(OxKeybdServerGetState()[plat::kDikUp], 0x80);
    EXPECT_EQ(View(reader, plat::kDikUp), (KeyView{1, 1, 1, 0}));
    // Both readers see the trigger, so reading it through one does not use it up for the other.
    EXPECT_EQ(View(second, plat::kDikUp), (KeyView{1, 1, 1, 0}));
    EXPECT_EQ(View(reader, plat::kDikDown), (KeyView{0, 0, 0, 0}));

    // Held: no longer a trigger; with the default delay 0 and interval 1 every frame repeats.
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(View(reader, plat::kDikUp), (KeyView{1, 0, 1, 0}));
    // The count includes the frame of the press, so two ticks with the key down give 2.
    EXPECT_EQ(reader.m_HeldFrames[plat::kDikUp], 2u);

    PushKey(SDL_SCANCODE_UP, false);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(View(reader, plat::kDikUp), (KeyView{0, 0, 0, 1}));
    EXPECT_EQ(reader.m_HeldFrames[plat::kDikUp], 0u);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(View(reader, plat::kDikUp), (KeyView{0, 0, 0, 0}));

    // A press and release between two frames is never seen: the server reads the whole state.
    PushKey(SDL_SCANCODE_A, true);
    PushKey(SDL_SCANCODE_A, false);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(View(reader, plat::kDikA), (KeyView{0, 0, 0, 0}));
}

TEST_F(KeyboardTest, RepeatFollowsDelayAndInterval) {
    OxKeybd reader;
    reader.SetRepeat(30, 4);
    int32_t delay = 0;
    int32_t interval = 0;
    reader.GetRepeat(&delay, &interval);
    EXPECT_EQ(delay, 30);
    EXPECT_EQ(interval, 4);

    PushKey(SDL_SCANCODE_RETURN, true);
    std::vector<int> repeats;
    for (int frame = 1; frame <= 45; ++frame) {
        ASSERT_EQ(OxKeybdServerTick(), 1);
        if (reader.IsRepeat(plat::kDikReturn)) {
            repeats.push_back(frame);
        }
    }
    // Frame 1 is the press itself. After that, repeats fall on multiples of the interval that lie
    // past the delay: with 30 and 4 the first is 32, not 30 + 4 = 34.
    EXPECT_EQ(repeats, (std::vector<int>{1, 32, 36, 40, 44}));

    // An interval below 1 is stored as 1, while the delay is taken as given.
    for (int bad : {0, -3}) {
        reader.SetRepeat(5, bad);
        reader.GetRepeat(&delay, &interval);
        EXPECT_EQ(delay, 5);
        EXPECT_EQ(interval, 1) << bad;
    }
}

TEST_F(KeyboardTest, WithoutFocusTheReadersKeepTheirLastState) {
    OxKeybd reader;
    PushKey(SDL_SCANCODE_SPACE, true);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(reader.IsTrigger(plat::kDikSpace), 1);

    PushFocus(false);
    // The key goes up while the focus is away. The reader must not notice yet, so its trigger and
    // held count stay frozen at 1.
    PushKey(SDL_SCANCODE_SPACE, false);
    EXPECT_EQ(OxKeybdServerTick(), 1); // cannot acquire: nothing read, nothing polled
    EXPECT_EQ(reader.IsTrigger(plat::kDikSpace), 1);
    EXPECT_EQ(reader.m_HeldFrames[plat::kDikSpace], 1u);

    PushFocus(true);
    EXPECT_EQ(OxKeybdServerTick(), 1);
    // The first read after the focus returns finds the key up, and comparing it with the frozen
    // state yields the release that was missed.
    EXPECT_EQ(reader.IsRelease(plat::kDikSpace), 1);
}

// Uses the base fixture because it must begin with no server.
TEST_F(InputServerTest, KeyboardServerLifecycleAndMissingServer) {
    EXPECT_EQ(OxKeybdServerTick(), 0);
    EXPECT_TRUE(capture_.Contains("keyboard server does not exist.\n"));
    EXPECT_EQ(OxKeybdServerGetState(), nullptr);
    // Destroying a missing keyboard server counts as success, whereas the mouse server's function
    // returns 0.
    EXPECT_EQ(OxKeybdServerDestroy(), 1);

    capture_.Clear();
    {
        OxKeybd orphan;
        EXPECT_TRUE(orphan.IsFailed());
        EXPECT_TRUE(capture_.Contains("Keyboard server does not exist.\n"));
        EXPECT_EQ(orphan.IsPress(plat::kDikA), 0);
    }

    ASSERT_EQ(OxKeybdServerCreate(), 1);
    OxKeybdServer* server = OxKeybdServerGet();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetTag(), OX_TAG('K', 'B', 'D', 'S'));
    EXPECT_EQ(server->m_iServiceState, OX_INPUT_SERVICE_NONE);
    EXPECT_EQ(OxKeybdServerCreate(), 0);
    // The text is matched exactly, so the message and this line must change together.
    EXPECT_TRUE(capture_.Contains("Keybord Server already exist.\n"));
    EXPECT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(server->m_iServiceState, OX_INPUT_SERVICE_RUNNING);
    // The state pointer leads into the server itself, so it is no longer valid once the server is
    // destroyed.
    EXPECT_EQ(OxKeybdServerGetState(), server->m_KeyState);

    // A reader that outlives its server stays usable, unpolled.
    auto* reader = new OxKeybd;
    PushKey(SDL_SCANCODE_Z, true);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    EXPECT_EQ(OxKeybdServerDestroy(), 1);
    EXPECT_EQ(OxKeybdServerGet(), nullptr);
    EXPECT_EQ(reader->m_pServer, nullptr);
    EXPECT_EQ(reader->IsPress(plat::kDikZ), 1);
    reader->Poll();
    // Polling without a server changes nothing. A normal second poll with the key held would have
    // turned the trigger off.
    EXPECT_EQ(reader->IsTrigger(plat::kDikZ), 1);
    delete reader;

    EXPECT_EQ(OxKeybdServerSetWindow(nullptr), 0);
    EXPECT_EQ(OxKeybdServerSetWindow(&window_), 1);
}

} // namespace
} // namespace oxinputtest
