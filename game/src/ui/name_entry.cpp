/*
 * Runs the initials entry as a state machine over 67 sprite players that share one crop set.
 * PreUpdate builds the players once, and from then on Update walks m_state from the intro through
 * opening, entry and leaving, while Draw picks what to show from the same state. Cell() turns the
 * cursor's row and column into the index that finds both the glyph and the button of a cell. The
 * end cell and the timeout both lead to Finish, which settles and stores the three letters before
 * the closing motions play.
 */
#include "ui/name_entry.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/default_initials.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/logo_title.h"
#include "ui/sprite_steps.h"
#include "zerith/ze_scalar.h"

#include <cstring>
#include <new>

// Keep the number of rows equal to kBannedNameCount: a missing row would be filled with zeros, and
// {0, 0, 0} is the name AAA.
const int32_t kBannedNames[kBannedNameCount][3] = {
    {26, 26, 26}, // ___
    {0, 18, 18}, // ASS
    {5, 20, 10}, // FUK
    {5, 20, 2}, // FUC
    {5, 2, 10}, // FCK
    {5, 20, 16}, // FUQ
    {5, 20, 23}, // FUX
    {5, 20, 26}, // FU_
    {18, 4, 23}, // SEX
    {23, 23, 23}, // XXX
    {10, 10, 10}, // KKK
    {19, 8, 19}, // TIT
    {2, 20, 12}, // CUM
    {5, 0, 6}, // FAG
    {22, 19, 5}, // WTF
    {3, 8, 10}, // DIK
    {3, 8, 2}, // DIC
    {2, 14, 10}, // COK
    {9, 8, 25}, // JIZ
    {15, 8, 18}, // PIS
    {2, 13, 19}, // CNT
    {10, 13, 19}, // KNT
    {21, 0, 6}, // VAG
    {13, 8, 6}, // NIG
    {13, 6, 17}, // NGR
    {18, 7, 19}, // SHT
    {1, 2, 7}, // BCH
    {7, 14, 4}, // HOE
    {18, 14, 1}, // SOB
    {13, 0, 25}, // NAZ
    {18, 18, 26}, // SS_
    {10, 24, 18}, // KYS
    {3, 8, 4}, // DIE
    {15, 14, 14}, // POO
    {0, 25, 25}, // AZZ
    {22, 13, 10}, // WNK
    {5, 0, 15}, // FAP
    {19, 22, 19}, // TWT
    {18, 20, 10}, // SUK
    {18, 20, 23}, // SUX
};

// Compares all three codes at once, so only the exact name in the exact slots matches. Empty slots
// must already be 26 and not -1, otherwise an entry left blank would miss row 0.
int NameEntry_FindBanned(const int32_t letters[3]) {
    for (int row = 0; row < kBannedNameCount; ++row) {
        if (std::memcmp(kBannedNames[row], letters, sizeof kBannedNames[row]) == 0) {
            return row;
        }
    }
    return -1;
}

namespace {

constexpr int kBank = 89;
constexpr int kCropEntry = 13;
constexpr int kTextureEntry = 14;
constexpr int32_t kPanelKindNameEntry = 3;
constexpr int32_t kRows = 5;
constexpr int32_t kColumns = 6;
constexpr int32_t kLastRowColumns = 4; // row 4 holds Y, Z, delete and end
constexpr int32_t kButtonDepth = 4496;
constexpr int32_t kSelectedButtonDepth = 4000;
constexpr float kOpenFrames = 30.0f;
constexpr float kTickFrames = 600.0f;
constexpr float kShowFrames = 60.0f;
constexpr float kLeaveFrames = 30.0f;

// The blink sequence of the two decorations: seconds to wait, player, motion, frame.
struct BlinkRow {
    float seconds;
    int player;
    int32_t motion;
    float frame;
};
// Each row waits its own time and then sets its pose, and the last row leads back to the first.
// The waits add up to 2.88 seconds: three of 0.4 and 21 of 0.08.
constexpr BlinkRow kBlink[24] = {
    {0.4f, 65, 2, 1}, {0.08f, 65, 2, 0}, {0.08f, 65, 3, 1}, {0.08f, 65, 3, 0},
    {0.08f, 65, 2, 1}, {0.08f, 65, 2, 0}, {0.08f, 65, 3, 1}, {0.08f, 65, 3, 0},
    {0.4f, 66, 2, 1}, {0.08f, 66, 2, 0}, {0.08f, 66, 2, 1}, {0.08f, 66, 2, 0},
    {0.4f, 65, 4, 1}, {0.08f, 65, 4, 0}, {0.08f, 65, 5, 1}, {0.08f, 65, 5, 0},
    {0.08f, 65, 4, 1}, {0.08f, 65, 4, 0}, {0.08f, 65, 5, 1}, {0.08f, 65, 5, 0},
    {0.08f, 66, 2, 1}, {0.08f, 66, 2, 0}, {0.08f, 66, 2, 1}, {0.08f, 66, 2, 0},
};

// Scene entry and depth of each player.
int SceneOf(int player) {
    if (player == 0) return 0;
    if (player < CNameEntry::kButton0) return 10;
    if (player < CNameEntry::kDigitOnes) return 9;
    if (player == CNameEntry::kDigitOnes) return 11;
    if (player == CNameEntry::kDigitTens) return 12;
    if (player < CNameEntry::kMarker0) return 8 - (player - CNameEntry::kEntered0);
    if (player < CNameEntry::kDecorationA) return 3 + (player - CNameEntry::kMarker0);
    return player == CNameEntry::kDecorationA ? 1 : 2;
}

int32_t DepthOf(int player) {
    if (player == 0) return 4500;
    if (player >= CNameEntry::kButton0 && player < CNameEntry::kDigitOnes) return kButtonDepth;
    return 4498;
}

bool IsLetter(int32_t code) { return code >= 0 && code < 26; }

} // namespace

CNameEntry::CNameEntry(RvTask* parent) : RvTask(parent) { PanelMgr_SetKind(kPanelKindNameEntry); }

CNameEntry::~CNameEntry() {
    for (Tessaly::CScene* scene : m_pScenes) {
        delete scene;
    }
    delete m_pCrops;
}

bool CNameEntry::IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

// Tried again on each call until the bank is in. The created flag goes up only after Build,
// because Update and Draw take it as the sign that the players can be used.
void CNameEntry::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    Build();
    SoundMgr_PlaySE(kOpenCue, 0.4f);
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CNameEntry::Build() {
    m_pCrops = TsCreateCrops(kBank, kCropEntry, kTextureEntry);
    for (int p = 0; p < kPlayerCount; ++p) {
        m_pScenes[p] = TsCreateScene(DataMgr_GetBankFile(kBank, SceneOf(p)));
        CTsPlayer& player = m_players[p];
        player.Start(m_pCrops, m_pScenes[p], false, 1.0f, 5000);
        player.SetDepth(DepthOf(p));
        if (p >= kLetter0 && p < kButton0) {
            // All letter players come from scene 10, and the frame of motion 3 is what sets them
            // apart: cell 7 is posed at frame 7 for H. Motion 0 follows as the entrance that Intro
            // runs at half speed.
            sprite::Pose(player, 3, float(p - kLetter0));
            player.SetSpeed(0.5f);
            sprite::Pose(player, 0, 0.0f);
        } else if (p >= kButton0 && p < kDigitOnes) {
            sprite::Pose(player, 0, 0.0f);
            player.SetMotion(1);
            // The random start frame and loop count let the buttons leave their loops at different
            // times, so the cells open in a scattered order in Intro.
            player.SetFrame(float(ZeRandInt(15)));
            player.SetLoopCount(2 + ZeRandInt(3));
            player.Evaluate(false);
        } else if (p >= kMarker0 && p < kDecorationA) {
            player.SetLoop(true);
            sprite::Pose(player, 0, 0.0f);
        } else if (p == kDecorationA) {
            sprite::Pose(player, 6, 0.0f);
            sprite::Pose(player, 0, 0.0f);
        } else {
            sprite::Pose(player, 0, 0.0f);
        }
    }
}

void CNameEntry::Update() {
    if (!IsCreated() || !PauseMgr_IsLevelBelow(1)) {
        return;
    }
    const float step = GetFrameDeltaGS();
    switch (m_state) {
    case 0:
        Intro();
        break;
    case 1: {
        CTsPlayer& letter = m_players[kLetter0 + Cell()];
        sprite::Tick(letter);
        sprite::Tick(m_players[kButton0 + Cell()]);
        sprite::Tick(m_players[kDecorationA]);
        sprite::Tick(m_players[kDecorationB]);
        sprite::Tick(m_players[kEntered0]);
        m_stateTime += step;
        if (m_stateTime >= kOpenFrames) {
            for (int32_t cell = 0; cell < kCells; ++cell) {
                if (cell == Cell()) {
                    continue;
                }
                m_players[kLetter0 + cell].SetSpeed(0.0f);
                sprite::Pose(m_players[kLetter0 + cell], 4, 0.0f);
                m_players[kButton0 + cell].SetSpeed(0.0f);
                sprite::Pose(m_players[kButton0 + cell], 2, 0.0f);
            }
            m_timer = m_previousTimer = kTimerFrames;
            m_stateTime = 0.0f;
            m_state = 2;
        }
        break;
    }
    case 2:
        Entry(step);
        break;
    case 3:
        Finish();
        break;
    case 4:
        for (int p : {int(kDigitOnes), int(kDigitTens), int(kDecorationA), int(kDecorationB)}) {
            sprite::Tick(m_players[p]);
        }
        for (int i = 0; i < 3; ++i) {
            sprite::Tick(m_players[kEntered0 + i]);
        }
        m_stateTime += step;
        if (m_stateTime > kShowFrames) {
            m_stateTime = 0.0f;
            m_state = 5;
        }
        break;
    case 5:
        m_stateTime += step;
        if (m_stateTime > kLeaveFrames) {
            GmMgr_SendMessage(8);
            Kill();
            // Moving to state 6 keeps message 8 from being sent again should Update still be
            // called after Kill.
            m_state = 6;
        }
        break;
    default:
        break;
    }
}

// Each button first runs out its random loops, and only then restarts for one last run together
// with its letter. The screen opens when all 28 cells have started and each letter has ended.
void CNameEntry::Intro() {
    bool allStarted = true;
    bool lettersDone = true;
    for (int32_t cell = 0; cell < kCells; ++cell) {
        CTsPlayer& button = m_players[kButton0 + cell];
        CTsPlayer& letter = m_players[kLetter0 + cell];
        if (!m_started[cell]) {
            if (button.GetLoop()) {
                sprite::Tick(button);
            }
            // Asked again after the tick and not as an else, so a button whose loops run out in
            // this call starts its letter at once.
            if (!button.GetLoop()) {
                button.SetLoopCount(1);
                button.SetFrame(0.0f);
                button.Evaluate(false);
                m_started[cell] = 1;
            }
        }
        if (m_started[cell]) {
            if (!sprite::Ended(letter)) {
                lettersDone = false;
            }
            sprite::Tick(letter);
            sprite::Tick(button);
        } else {
            allStarted = false;
        }
    }
    if (!allStarted || !lettersDone) {
        return;
    }
    CTsPlayer& letter = m_players[kLetter0 + Cell()];
    CTsPlayer& button = m_players[kButton0 + Cell()];
    letter.SetLoop(true);
    letter.SetSpeed(1.0f);
    sprite::Pose(letter, 4, 0.0f);
    button.SetLoop(true);
    button.SetSpeed(1.0f);
    sprite::Pose(button, 2, 0.0f);
    sprite::PoseThen(m_players[kEntered0], 2, Cell() % 26, 0);
    m_stateTime = 0.0f;
    m_state = 1;
}

void CNameEntry::Select(int32_t cell) {
    CTsPlayer& letter = m_players[kLetter0 + cell];
    CTsPlayer& button = m_players[kButton0 + cell];
    letter.SetSpeed(1.0f);
    letter.SetLoop(true);
    button.SetSpeed(1.0f);
    button.SetLoop(true);
    button.SetDepth(kSelectedButtonDepth);
}

// Speed 0 is what keeps an unselected cell still, since Entry ticks all 28 cells on each call.
void CNameEntry::Deselect(int32_t cell) {
    for (CTsPlayer* player : {&m_players[kLetter0 + cell], &m_players[kButton0 + cell]}) {
        player->SetSpeed(0.0f);
        player->SetFrame(0.0f);
        player->SetLoop(false);
        player->Evaluate(false);
    }
    m_players[kButton0 + cell].SetDepth(kButtonDepth);
}

void CNameEntry::Preview(int slot, int32_t letter) {
    sprite::Pose(m_players[kEntered0 + slot], 0, 5.0f);
    sprite::Pose(m_players[kEntered0 + slot], 2, float(letter));
}

// Deselect has to come before the row or column changes, because it is given the current Cell().
// Columns wrap at the width of their row: right from cell 27 leads to cell 24, left from 24 to 27.
void CNameEntry::Move(int direction) {
    Deselect(Cell());
    switch (direction) {
    case 0: // left
        m_column = m_column > 0 ? m_column - 1 : (m_row == kRows - 1 ? kLastRowColumns - 1 : kColumns - 1);
        break;
    case 1: { // right
        const int32_t last = m_row == kRows - 1 ? kLastRowColumns - 1 : kColumns - 1;
        m_column = m_column < last ? m_column + 1 : 0;
        break;
    }
    case 2: // up
        m_row = m_row > 0 ? m_row - 1 : kRows - 1;
        break;
    default: // down
        m_row = m_row < kRows - 1 ? m_row + 1 : 0;
        break;
    }
    // The last row is shorter, so the column is pulled in after a vertical move. Down from cell 23
    // (column 5) lands on 27 (column 3), and up again reaches 21, not 23.
    if (m_row == kRows - 1 && m_column >= kLastRowColumns) {
        m_column = kLastRowColumns - 1;
    }
    Select(Cell());
    SoundMgr_PlaySE(kMoveCue, 1.0f);
    if (m_letters[m_count] == -1 && Cell() < 26) {
        Preview(m_count, Cell());
    }
}

// Slots before m_count hold letters and those after it are empty, so only slot 2 can be full while
// it is being edited.
void CNameEntry::Confirm() {
    // Taken once up front because the jump to the end cell below changes Cell(), and the letter to
    // store is the one the cursor was on.
    const int32_t cell = Cell();
    if (cell < 26) {
        SoundMgr_PlaySE(kConfirmCue, 2.0f);
        if (m_count == 2) {
            if (m_letters[2] == -1) {
                Deselect(cell);
                m_row = kRows - 1;
                m_column = kLastRowColumns - 1;
                Select(Cell());
            } else if (m_letters[0] != -1 && m_letters[1] != -1) {
                // With all three slots full a further letter pushes the first one out: ABC and
                // then D becomes BCD. The new letter goes into slot 2 below.
                m_letters[0] = m_letters[1];
                m_letters[1] = m_letters[2];
                for (int i = 0; i < 2; ++i) {
                    sprite::Pose(m_players[kEntered0 + i], 1, 35.0f);
                    sprite::Pose(m_players[kEntered0 + i], 2, float(m_letters[i]));
                }
            }
        }
        sprite::Pose(m_players[kEntered0 + m_count], 2, float(cell));
        sprite::Pose(m_players[kEntered0 + m_count], 1, 0.0f);
        m_letters[m_count] = cell;
        if (m_count < 2) {
            sprite::Pose(m_players[kMarker0 + m_count], m_players[kMarker0 + m_count].GetMotion(), 0.0f);
            ++m_count;
            sprite::PoseThen(m_players[kEntered0 + m_count], 2, cell, 0);
        }
    } else if (cell == kDeleteCell) {
        SoundMgr_PlaySE(kDeleteCue, 2.0f);
        // A full slot 2 is only emptied and stays the edited slot; otherwise the edit steps back
        // and empties the slot before. ABC becomes AB, then A, and at slot 0 the count stays where
        // it is.
        if (m_count != 0 && (m_count != 2 || m_letters[2] == -1)) {
            sprite::Pose(m_players[kMarker0 + m_count], m_players[kMarker0 + m_count].GetMotion(), 0.0f);
            --m_count;
        }
        m_letters[m_count] = -1;
    } else {
        SoundMgr_PlaySE(kConfirmCue, 2.0f);
        Deselect(cell);
        m_state = 3;
    }
}

void CNameEntry::Blink(float step) {
    m_blinkTime += step;
    const BlinkRow& row = kBlink[m_blinkRow];
    if (m_blinkTime > row.seconds * 60.0f) {
        sprite::Pose(m_players[row.player], row.motion, row.frame);
        m_blinkTime = 0.0f;
        m_blinkRow = (m_blinkRow + 1) % 24;
    }
}

void CNameEntry::Entry(float step) {
    m_timer -= step;
    sprite::Tick(m_players[kMarker0 + m_count]);
    for (int p = kLetter0; p < kDigitOnes; ++p) {
        sprite::Tick(m_players[p]);
    }
    for (int i = 0; i < 3; ++i) {
        // In motion 2 the frame is the letter code, so a tick there could change the glyph.
        if (m_players[kEntered0 + i].GetMotion() != 2) {
            sprite::Tick(m_players[kEntered0 + i]);
        }
    }
    Blink(step);
    const bool held[4] = {InputMgr_IsLeftPress(0) != 0, InputMgr_IsRightPress(0) != 0, InputMgr_IsUpPress(0) != 0,
                          InputMgr_IsDownPress(0) != 0};
    for (int d = 0; d < 4; ++d) {
        if (m_directions[d].Step(held[d], step)) {
            Move(d);
        }
    }
    if (InputMgr_IsStartTriggerPrimary()) {
        Confirm();
    }
    // The state test skips this when Confirm has just chosen end in the same call, which would
    // otherwise sound the cue twice. A timeout keeps the confirmed letters but not a previewed
    // one.
    if (m_state == 2 && m_timer <= 0.0f) {
        SoundMgr_PlaySE(kConfirmCue, 2.0f);
        Deselect(Cell());
        m_state = 3;
    }
    // Sounds when the whole second changes: from 540 to 539 frames the figure goes from 9 to 8.
    // Just below zero the conversion still truncates to 0, so no extra tick follows the last one.
    if (m_timer < kTickFrames && int(m_timer / 60.0f) % 10 != int(m_previousTimer / 60.0f) % 10) {
        SoundMgr_PlaySE(kTickCue, 1.0f);
    }
    m_previousTimer = m_timer;
}

// Empty slots become blanks first so that the check can match padded rows, and the check comes
// before the store so that a refused name is not saved. The state moves on at the end, so this
// runs once.
void CNameEntry::Finish() {
    for (int32_t& letter : m_letters) {
        if (letter == -1) {
            letter = kBlank;
        }
    }
    if (NameEntry_FindBanned(m_letters) >= 0) {
        const int32_t row = ZeRandInt(kDefaultInitialsCount);
        for (int i = 0; i < 3; ++i) {
            m_letters[i] = kDefaultInitials[row][i];
        }
    }
    BackupMgr_SetLastInitials(m_letters[0], m_letters[1], m_letters[2]);
    for (int i = 0; i < 3; ++i) {
        if (IsLetter(m_letters[i])) {
            sprite::PoseThen(m_players[kEntered0 + i], 2, m_letters[i], 1);
        }
        sprite::Pose(m_players[kMarker0 + i], m_players[kMarker0 + i].GetMotion(), 0.0f);
    }
    sprite::Pose(m_players[kDigitOnes], 1, 0.0f);
    sprite::Pose(m_players[kDigitTens], 1, 0.0f);
    CTsPlayer& decoration = m_players[kDecorationA];
    decoration.SetSpeed(1.0f);
    decoration.SetLoop(false);
    sprite::Pose(decoration, 1, 0.0f);
    sprite::Pose(m_players[kDecorationB], 1, 0.0f);
    m_stateTime = 0.0f;
    m_state = 4;
}

void CNameEntry::Draw() {
    if (!IsCreated()) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    if (m_state >= 1 && m_state <= 4) {
        const float seconds = m_timer / 60.0f;
        // The timer can end slightly below zero, and the clamp keeps a negative value out of the
        // unsigned conversion below.
        const int32_t whole = seconds > 0.0f ? int32_t(seconds) : 0;
        for (int i = 0; i < 2; ++i) {
            CTsPlayer& digit = m_players[kDigitOnes + i];
            sprite::Pose(digit, seconds < 10.0f ? 3 : 2, float(sprite::Digit(uint64_t(whole), i)));
            if (m_state == 1 || m_state == 4) {
                sprite::Pose(digit, m_state == 1 ? 0 : 1, m_stateTime);
            }
            digit.Draw();
        }
    }
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const float x = CellX(cell % kColumns);
        const float y = CellY(cell / kColumns);
        sprite::DrawAt(m_players[kButton0 + cell], x, y);
        sprite::DrawAt(m_players[kLetter0 + cell], x, y);
    }
    if (m_state >= 1 && m_state <= 5) {
        for (int i = 0; i < 3; ++i) {
            // An empty slot is drawn only while it is being edited and the cursor is on a letter;
            // on delete or end the preview is hidden although its pose remains.
            const bool preview = m_letters[i] == -1 && m_state < 4 && i == m_count && Cell() < 26;
            if (IsLetter(m_letters[i]) || preview) {
                m_players[kEntered0 + i].Draw();
            }
        }
    }
    m_players[kBackground].Draw();
    m_players[kDecorationA].Draw();
    m_players[kDecorationB].Draw();
    for (int i = 0; i < 3; ++i) {
        m_players[kMarker0 + i].Draw();
    }
}

CNameEntry* NameEntry_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CNameEntry(parent) : nullptr;
}
