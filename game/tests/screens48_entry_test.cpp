// The name entry and the ranking screen over the sample banks, driven from the keyboard: letters,
// delete and end, the held-direction repeat and the grid's wraps, the countdown's cues and its
// timeout, the refused and empty names, the leaving with message 8; the ranking screen's skip,
// hold, both endings and the pause.
#include "screens48_support.h"

#include "cabinet/default_initials.h"
#include "cabinet/panel_mgr.h"
#include "ui/name_entry.h"
#include "ui/ranking_board.h"
#include "ui/ranking_screen.h"
#include "ui/ui_fade.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

#include <string>

namespace {

using screens48::Cue;

class NameEntryTest : public screens48::GameScreenTest {
protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        SetGameMode(1);
        m_gameMgr->state = 23;
    }
    // A name entry past its opening, in state 2 with the cursor on A.
    CNameEntry* Open() {
        CNameEntry* e = NameEntry_Create(m_root);
        for (int i = 0; i < 400 && e->m_state != 2; ++i) Frame();
        EXPECT_EQ(e->m_state, 2);
        Cues();
        return e;
    }
    // Moves the cursor to `cell` with single taps (right along the row, down the rows).
    void MoveTo(CNameEntry* e, int32_t cell) {
        while (e->m_row != cell / 6) Tap(SDL_SCANCODE_DOWN);
        while (e->m_column != cell % 6) Tap(SDL_SCANCODE_RIGHT);
    }
    void Enter(CNameEntry* e, const std::string& keys) {
        for (char k : keys) {
            MoveTo(e, k == '<' ? CNameEntry::kDeleteCell : k == '.' ? CNameEntry::kEndCell : k - 'A');
            Tap(SDL_SCANCODE_RETURN);
        }
    }
    static std::string Letters(const CNameEntry* e) {
        std::string out;
        for (int32_t l : e->m_letters) out += l < 0 ? '-' : l == 26 ? '_' : char('A' + l);
        return out;
    }
};

TEST_F(NameEntryTest, LettersDeleteAndEndAsTables) {
    const struct {
        const char* keys; // letters, '<' delete, '.' end (not pressed here)
        const char* letters;
        int32_t count;
        int32_t cell; // where the cursor rests
    } cases[] = {
        {"A", "A--", 1, 0},
        {"AB", "AB-", 2, 1},
        {"ABC", "ABC", 2, CNameEntry::kEndCell}, // the third letter jumps to end
        {"ABCD", "BCD", 2, 3},                   // all full: the first two scroll left
        {"ABC<", "AB-", 2, CNameEntry::kDeleteCell}, // all full: the last goes, no step back
        {"ABC<<", "A--", 1, CNameEntry::kDeleteCell},
        {"A<", "---", 0, CNameEntry::kDeleteCell},   // count 1: back to slot 0, cleared
        {"<", "---", 0, CNameEntry::kDeleteCell},    // count 0: only slot 0 cleared
        {"AB<C", "AC-", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        CNameEntry* e = Open();
        Enter(e, c.keys);
        EXPECT_EQ(Letters(e), c.letters);
        EXPECT_EQ(e->m_count, c.count);
        EXPECT_EQ(e->Cell(), c.cell);
        EXPECT_EQ(e->m_state, 2);
        e->Kill();
        Frame();
    }
}

TEST_F(NameEntryTest, EndStoresTheNameOrAReplacementForARefusedOne) {
    int32_t refused[3];
    std::memcpy(refused, kBannedNames[7], sizeof refused);
    const struct {
        std::string keys;
        bool replaced;
        const char* stored;
    } cases[] = {
        {"ZAP.", false, "ZAP"},
        {"JO.", false, "JO_"},
        {".", true, nullptr}, // no letters: the all-blank name is refused
        {"ASS.", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ZeRandIntSetState(77);
        CNameEntry* e = Open();
        const std::string& keys = c.keys; // letters then end
        // The third letter already puts the cursor on end.
        Enter(e, keys.size() == 4 ? keys.substr(0, 3) : keys);
        if (keys.size() == 4) {
            ASSERT_EQ(e->Cell(), CNameEntry::kEndCell);
            Tap(SDL_SCANCODE_RETURN);
        }
        Frame();
        ASSERT_EQ(e->m_state, 4);
        int32_t a, b, d;
        BackupMgr_GetLastInitials(&a, &b, &d);
        const int32_t stored[3] = {a, b, d};
        if (c.replaced) {
            int row = -1;
            for (int r = 0; r < kDefaultInitialsCount; ++r) {
                if (std::memcmp(kDefaultInitials[r], stored, sizeof stored) == 0) row = r;
            }
            EXPECT_GE(row, 0) << "one of the nine replacement names";
        } else {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(stored[i], c.stored[i] == '_' ? 26 : c.stored[i] - 'A') << i;
            }
        }
        e->Kill();
        Frame();
    }
    // The search answers the row a name equals, or -1.
    EXPECT_EQ(NameEntry_FindBanned(kBannedNames[0]), 0);
    EXPECT_EQ(NameEntry_FindBanned(refused), 7);
    const int32_t fine[3] = {25, 0, 15};
    EXPECT_EQ(NameEntry_FindBanned(fine), -1);
}

TEST_F(NameEntryTest, HeldDirectionsRepeatAndTheGridWraps) {
    CNameEntry* e = Open();
    // Held right: moves at frames 0, 30, 60, then every 15.
    std::vector<int> moves;
    Key(SDL_SCANCODE_RIGHT, true);
    int32_t cell = e->Cell();
    for (int f = 0; f < 110; ++f) {
        Frame();
        if (e->Cell() != cell) {
            moves.push_back(f);
            cell = e->Cell();
        }
    }
    Key(SDL_SCANCODE_RIGHT, false);
    Frame();
    EXPECT_EQ(moves, (std::vector<int>{0, 30, 60, 75, 90, 105}));
    EXPECT_EQ(Count(Cues(), CNameEntry::kMoveCue), 6);

    const struct {
        int32_t from;
        SDL_Scancode key;
        int32_t to;
    } wraps[] = {
        {25, SDL_SCANCODE_RIGHT, CNameEntry::kDeleteCell}, // Z to delete
        {CNameEntry::kEndCell, SDL_SCANCODE_RIGHT, 24},    // end wraps to Y
        {24, SDL_SCANCODE_LEFT, CNameEntry::kEndCell},
        {5, SDL_SCANCODE_RIGHT, 0},
        {0, SDL_SCANCODE_LEFT, 5},
        {22, SDL_SCANCODE_DOWN, 27},                      // column 4 into row 4: column 3
        {23, SDL_SCANCODE_DOWN, 27},                      // column 5 likewise
        {5, SDL_SCANCODE_UP, 27},                         // up from row 0 wraps to row 4
        {27, SDL_SCANCODE_DOWN, 3},
        {2, SDL_SCANCODE_UP, 26},
    };
    for (const auto& w : wraps) {
        SCOPED_TRACE(w.from);
        e->m_row = w.from / 6;
        e->m_column = w.from % 6;
        Tap(w.key);
        Frame();
        EXPECT_EQ(e->Cell(), w.to);
    }
}

TEST_F(NameEntryTest, TheCountdownTicksTheLastTenSecondsAndEndsTheEntry) {
    CNameEntry* e = Open();
    Tap(SDL_SCANCODE_RETURN); // A
    std::vector<float> ticks;
    int frames = 0;
    while (e->m_state == 2 && frames < 2000) {
        Frame();
        ++frames;
        for (const Cue& c : Cues()) {
            if (c.id == CNameEntry::kTickCue) ticks.push_back(e->m_timer);
        }
    }
    ASSERT_EQ(ticks.size(), 10u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_LT(ticks[i], 600.0f - 60.0f * float(i));
        EXPECT_GE(ticks[i], 600.0f - 60.0f * float(i + 1) - 1.0f) << "at the start of each second";
    }
    EXPECT_NEAR(frames, 1800, 2);
    // The timeout ends the entry as end does: the letters are stored, then message 8 and the
    // screen's end after 60 and 30 frames.
    int32_t a, b, d;
    Frame();
    BackupMgr_GetLastInitials(&a, &b, &d);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 26);
    EXPECT_EQ(m_gameMgr->state, 23);
    int leave = 0;
    while (!Killed(e) && leave < 200) {
        Frame();
        ++leave;
    }
    EXPECT_NEAR(leave, 92, 2);
    EXPECT_EQ(m_gameMgr->state, 24) << "message 8";
}

TEST_F(NameEntryTest, TheScreenLightsItsPanelWaitsForItsBankAndStandsStillWhenPaused) {
    CNameEntry* e = NameEntry_Create(m_root);
    EXPECT_EQ(PanelMgr_GetLastKind(), 3);
    Frame();
    EXPECT_TRUE(e->IsCreated());
    EXPECT_EQ(Count(Cues(), CNameEntry::kOpenCue), 1);
    for (int i = 0; i < 400 && e->m_state != 2; ++i) Frame();
    ASSERT_EQ(e->m_state, 2);
    PauseMgr_SetTopLevel(1);
    const float timer = e->m_timer;
    Key(SDL_SCANCODE_RIGHT, true);
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(e->m_timer, timer);
    EXPECT_EQ(e->Cell(), 0);
    Key(SDL_SCANCODE_RIGHT, false);
    PauseMgr_SetTopLevel(0);
    Frame();
    EXPECT_LT(e->m_timer, timer);
    EXPECT_EQ(NameEntry_Create(nullptr), nullptr);
}

class RankingScreenTest : public screens48::GameScreenTest {
protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        SetGameMode(1);
        ASSERT_NE(UIMgr_Create(m_root), nullptr);
        g_CUIMgr->CreateBaseWidgets();
        m_gameMgr->state = 25;
    }
    // Frames until the screen is killed, at most `limit`; taps start at the given frames.
    int RunToEnd(CRanking* r, int limit, std::vector<int> taps = {}) {
        int n = 0;
        for (; !Killed(r) && n < limit; ++n) {
            bool tap = false;
            for (int t : taps) tap = tap || t == n;
            if (tap) {
                Tap(SDL_SCANCODE_RETURN);
            } else {
                Frame();
            }
        }
        return n;
    }
};

TEST_F(RankingScreenTest, StartSkipsTheIntroductionAndASecondStartEndsTheHold) {
    CRanking* r = RankingCreate(m_root, 3);
    Frame();
    ASSERT_TRUE(r->IsStarted());
    EXPECT_EQ(r->m_pBoard->m_shown, 1);
    EXPECT_EQ(r->m_pBoard->m_newPlace, 3u);
    Tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(r->m_state, 1);
    EXPECT_EQ(r->m_pBoard->IsIntroDone(), 1);
    EXPECT_FLOAT_EQ(r->m_holdTimer, CRanking::kHoldFrames - 1.0f) << "the hold runs from the next frame";
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(r->m_state, 1) << "holding";
    Tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(r->m_state, 3) << "the board faded out in the frame after the press";
    EXPECT_FALSE(Killed(r));
    Frame();
    EXPECT_TRUE(Killed(r));
    EXPECT_EQ(m_gameMgr->state, 10) << "message 11";
    // Left alone the board plays its introduction, then the 180-frame hold.
    m_gameMgr->state = 25;
    CRanking* alone = RankingCreate(m_root, 3);
    Frame();
    int intro = 0;
    while (alone->m_state == 0 && intro < 600) {
        Frame();
        ++intro;
    }
    const int hold = RunToEnd(alone, 600);
    EXPECT_NEAR(hold, 182, 2);
    EXPECT_EQ(m_gameMgr->state, 10);
}

TEST_F(RankingScreenTest, PlaceOneOfAJackpotGameEndsBehindTheFullScreenFade) {
    const struct {
        int32_t place;
        int jackpot;
        int32_t state; // of the game manager after the message
        int fades;
    } cases[] = {
        {1, 1, 12, 1}, {1, 0, 10, 0}, {2, 1, 10, 0}, {0, 1, 10, 0}, {0, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.place) + (c.jackpot ? " jackpot" : ""));
        m_gameMgr->state = 25;
        m_gameMgr->jackpot = c.jackpot;
        const int fadesBefore = UIMgr_GetCallLog()->fadeOut;
        CRanking* r = RankingCreate(m_root, c.place);
        RunToEnd(r, 1000, {2, 4});
        EXPECT_TRUE(Killed(r));
        EXPECT_EQ(m_gameMgr->state, c.state);
        EXPECT_EQ(UIMgr_GetCallLog()->fadeOut - fadesBefore, c.fades);
        EXPECT_EQ(r->m_pBoard->m_newPlace, uint32_t(c.place)) << "place 0 shows no highlight";
        Frame();
    }
}

TEST_F(RankingScreenTest, NothingStartsOrRunsWhilePaused) {
    PauseMgr_SetTopLevel(1);
    CRanking* r = RankingCreate(m_root, 2);
    for (int i = 0; i < 300; ++i) Frame();
    EXPECT_FALSE(r->IsStarted());
    EXPECT_EQ(r->m_pBoard->m_shown, 0);
    PauseMgr_SetTopLevel(0);
    Frame();
    EXPECT_TRUE(r->IsStarted());
    Tap(SDL_SCANCODE_RETURN);
    EXPECT_EQ(r->m_state, 1);
    PauseMgr_SetTopLevel(1);
    for (int i = 0; i < 300; ++i) Frame();
    EXPECT_EQ(r->m_state, 1);
    EXPECT_FLOAT_EQ(r->m_holdTimer, CRanking::kHoldFrames - 1.0f);
    PauseMgr_SetTopLevel(0);
    EXPECT_EQ(RankingCreate(nullptr, 1), nullptr);
}

} // namespace
