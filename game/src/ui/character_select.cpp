/*
 * Runs two selection screens as tasks: a roulette that draws a character and a zone until start is
 * pressed or it runs down, and one where the player moves cursors against a countdown. Each builds
 * its pictures once bank 61 is loaded, and a task flag keeps Update and Draw idle until then. A
 * state number then leads from entering to leaving, but not in numeric order: the roulette ends 4,
 * 3, 5, 7, 6 and the other screen 5, 6, 8, 7. Both store the choice, fade out, send message 9 and
 * kill themselves.
 */
#include "ui/character_select.h"

#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/auto_play.h"
#include "sound/sound_mgr.h"
#include "ui/logo_title.h"
#include "ui/sprite_steps.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

#include <new>
#include <utility>

namespace {

constexpr int kBank = 61;
constexpr int kCropEntry = 20;
constexpr int kTextureEntry = 21;
constexpr int32_t kPanelKindSelect = 6;
constexpr int32_t kPanelKindDecided = 7;
// This is 65536 / 360, so a full turn is 65536 angle units.
constexpr float kDegreesToAngle = 182.04445f;
// Both blink times are in frames at 60 to the second: 4.8 is 0.08 seconds and 48 is 0.8 seconds.
constexpr float kBlinkFrames = 4.8f;
constexpr float kBlinkPauseFrames = 48.0f;

// All players of a screen share one set of crops but have a scene each. The entries and depths are
// matched to the players by index, so both tables must follow the order of the screen's player
// enum.
void Build(int count, const int* entries, const int32_t* depths, CTsTextureCrops** crops, Tessaly::CScene** scenes,
           CTsPlayer* players) {
    *crops = TsCreateCrops(kBank, kCropEntry, kTextureEntry);
    for (int i = 0; i < count; ++i) {
        scenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, entries[i]));
        players[i].Start(*crops, scenes[i], false, 1.0f, depths[i]);
        sprite::Pose(players[i], 0, 0.0f);
    }
}

void Free(int count, CTsTextureCrops* crops, Tessaly::CScene** scenes) {
    for (int i = 0; i < count; ++i) {
        delete scenes[i];
    }
    delete crops;
    // Both destructors come through here, so in game mode 0 the fade is hidden even if the screen
    // was never built.
    if (BackupMgr_GetGameMode() == 0) {
        UIMgr_SetFadeVisible(0);
    }
}

// Shows id `id` in a select cell, keeping its current motion and frame.
void ShowId(CTsPlayer& cell, int32_t id) {
    // The frame of motion 2 picks the id, so showing one overwrites motion and frame. Both are
    // read first and put back, or a cell that is still entering would lose its place.
    const int32_t motion = cell.GetMotion();
    const float frame = cell.GetFrame();
    sprite::Pose(cell, 2, float(id));
    sprite::Pose(cell, motion, frame);
}

void Leave(CTsPlayer& player) { sprite::Pose(player, 1, 0.0f); }

// Sattolo's shuffle of 0..n-1: entry i swaps with an entry below it.
void Shuffle(int32_t* block, int n) {
    for (int i = 0; i < n; ++i) {
        block[i] = i;
    }
    // Because an entry never swaps with itself, no id ends at its own index. With three ids only
    // two orders can come out: 1, 2, 0 and 2, 0, 1.
    for (int i = n - 1; i >= 1; --i) {
        std::swap(block[i], block[ZeRandInt(i)]);
    }
}

} // namespace

// ---- roulette ----------------------------------------------------------------------------------

void CCharacterSelect::FillCharacterBlock(int32_t* block, const int32_t* previous) {
    Shuffle(block, kSelectCharacters);
    if (previous == nullptr) {
        return;
    }
    // The rules at the seam keep three ids in a row different, so the previous, current and next
    // cells never show the same one twice. If the old block ends in 4, 7, the new one may not
    // begin with 4 or 7, and its second entry may not be 7 but may be 4.
    const int32_t last = previous[kSelectCharacters - 1];
    const int32_t beforeLast = previous[kSelectCharacters - 2];
    while (block[0] == last || block[0] == beforeLast) {
        std::swap(block[0], block[1 + ZeRandInt(8)]);
    }
    // This swaps only with entries from index 2 on, so the first entry, already settled above,
    // stays as it is.
    while (block[1] == last) {
        std::swap(block[1], block[2 + ZeRandInt(7)]);
    }
}

void CCharacterSelect::FillZoneBlock(int32_t* block, const int32_t* previous) {
    Shuffle(block, kSelectZones);
    if (previous == nullptr) {
        return;
    }
    // With three zones the rules leave a single order: the first entry must be the one the old
    // block began with, and the other two follow as before. After 1, 2, 0 the result is again 1,
    // 2, 0, so the zones keep circling in the order of the first block.
    const int32_t last = previous[kSelectZones - 1];
    const int32_t beforeLast = previous[kSelectZones - 2];
    while (block[0] == last || block[0] == beforeLast) {
        std::swap(block[0], block[1 + ZeRandInt(2)]);
    }
    while (block[1] == last) {
        std::swap(block[1], block[2]);
    }
}

CCharacterSelect::CCharacterSelect(RvTask* parent) : RvTask(parent) {
    PanelMgr_SetKind(kPanelKindSelect);
    FillCharacterBlock(m_characterBlock, nullptr);
    FillZoneBlock(m_zoneBlock, nullptr);
}

CCharacterSelect::~CCharacterSelect() { Free(kPlayerCount, m_pCrops, m_pScenes); }

bool CCharacterSelect::IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

// Tries again on each call until the bank is loaded; the flag then keeps the pictures from being
// built twice.
void CCharacterSelect::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    Build();
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CCharacterSelect::Build() {
    static constexpr int kEntries[kPlayerCount] = {5, 0, 2, 1, 8, 9, 12, 10, 16, 7};
    static constexpr int32_t kDepths[kPlayerCount] = {5000, 4998, 4996, 4998, 4994, 4998, 4996, 4998, 4994, 4998};
    ::Build(kPlayerCount, kEntries, kDepths, &m_pCrops, m_pScenes, m_players);
    for (int i = 0; i < 3; ++i) {
        ShowId(m_players[kCharacterPrevious + i], m_characterBlock[i]);
        ShowId(m_players[kZonePrevious + i], m_zoneBlock[i]);
    }
    sprite::PoseThen(m_players[kIndicator], 2, 0, 0);
    // The stored selections are read here for Spin and state 2, which use them to avoid landing on
    // a recent choice.
    BackupMgr_GetCharacterSelection(&m_previousCharacter, &m_currentCharacter);
    BackupMgr_GetZoneSelection(&m_previousZone, &m_currentZone);
    UIMgr_SetFadeIn();
}

void CCharacterSelect::AdvanceCharacters() {
    // The current id has to go into the previous cell before the position moves on, since
    // Character() gives the new id afterwards.
    ShowId(m_players[kCharacterPrevious], Character());
    if (++m_characterPosition >= kSelectCharacters) {
        m_characterPosition = 0;
        std::copy(m_characterNext, m_characterNext + kSelectCharacters, m_characterBlock);
    }
    // The following block is drawn as soon as the cursor reaches the last entry, because the next
    // cell already needs its first id. The next call wraps to 0 and copies that block over, so the
    // id shown as next becomes the current one.
    const bool last = m_characterPosition == kSelectCharacters - 1;
    if (last) {
        FillCharacterBlock(m_characterNext, m_characterBlock);
    }
    ShowId(m_players[kCharacterCurrent], Character());
    ShowId(m_players[kCharacterNext], last ? m_characterNext[0] : m_characterBlock[m_characterPosition + 1]);
}

void CCharacterSelect::AdvanceZones() {
    ShowId(m_players[kZonePrevious], Zone());
    if (++m_zonePosition >= kSelectZones) {
        m_zonePosition = 0;
        std::copy(m_zoneNext, m_zoneNext + kSelectZones, m_zoneBlock);
    }
    const bool last = m_zonePosition == kSelectZones - 1;
    if (last) {
        FillZoneBlock(m_zoneNext, m_zoneBlock);
    }
    ShowId(m_players[kZoneCurrent], Zone());
    ShowId(m_players[kZoneNext], last ? m_zoneNext[0] : m_zoneBlock[m_zonePosition + 1]);
}

void CCharacterSelect::Blink() {
    m_blinkTimer += GetFrameDeltaGS();
    // Steps 0 to 3 show frames 1, 0, 1, 0, which is two blinks; step 4 is the pause before the
    // round starts again.
    if (m_blinkStep < 4) {
        if (m_blinkTimer > kBlinkFrames) {
            sprite::Pose(m_players[kIndicator], 2, m_blinkStep % 2 == 0 ? 1.0f : 0.0f);
            m_blinkTimer = 0.0f;
            ++m_blinkStep;
        }
    } else if (m_blinkTimer > kBlinkPauseFrames) {
        m_blinkTimer = 0.0f;
        m_blinkStep = 0;
    }
}

void CCharacterSelect::Spin() {
    const bool stopped = InputMgr_IsStartTrigger(0) || InputMgr_IsStartTrigger(1);
    if (!stopped) {
        m_stepTimer += GetFrameDelta() / 60.0f;
        Blink();
        if (m_spinCount < float(kSpinFrames)) {
            m_spinCount += 1.0f;
            // The wait between steps grows with the tangent of a third of a degree per call, so
            // the roulette slows down. After 30 calls it is about 0.09 seconds, after 135 calls
            // 0.5 seconds. The angle reaches 90 degrees at 270 calls, where the tangent turns
            // negative, so the curve holds only for a shorter spin.
            const float wait = 0.5f * ZeTan(ZeAngle(m_spinCount / 3.0f * kDegreesToAngle));
            if (m_stepTimer >= wait) {
                m_stepTimer = 0.0f;
                AdvanceCharacters();
                AdvanceZones();
                SoundMgr_PlaySE(kStepCue, 1.0f);
            }
            return;
        }
    }
    // Reached by a press of start on either side or when the spin has run its length. The
    // character is checked against the last two choices, the zone only against the latest.
    const bool repeats = Character() == m_currentCharacter || Character() == m_previousCharacter || Zone() == m_currentZone;
    m_state = repeats ? 2 : 4;
}

void CCharacterSelect::Update() {
    if (!IsCreated()) {
        return;
    }
    switch (m_state) {
    case 0:
        for (int i : {int(kCharacterPrevious), int(kCharacterCurrent), int(kCharacterNext), int(kZonePrevious),
                      int(kZoneCurrent), int(kZoneNext), int(kIndicator)}) {
            sprite::Tick(m_players[i]);
        }
        if (sprite::Ended(m_players[kCharacterPrevious])) {
            m_stepTimer = 0.0f;
            m_state = 1;
        }
        break;
    case 1:
        Spin();
        break;
    case 2:
        // Steps on within a single Update and without sound until the id is allowed. At most two
        // characters and one zone are barred, so both loops come to an end, and a character that
        // is already allowed stays put while the zone moves.
        while (Character() == m_currentCharacter || Character() == m_previousCharacter) {
            AdvanceCharacters();
        }
        while (Zone() == m_currentZone) {
            AdvanceZones();
        }
        m_state = 4;
        break;
    case 4:
        m_stepTimer = 0.0f;
        BackupMgr_SetLastSelection(Character(), Zone());
        if (AutoPlayIsAutoRun() && AutoPlayIsEnabled()) {
            BackupMgr_SetLastSelection(Character(), AutoPlayGetDiffMode());
        }
        sprite::Pose(m_players[kIndicator], 2, 0.0f);
        PanelMgr_SetKind(kPanelKindDecided);
        m_state = 3;
        break;
    case 3:
        m_stepTimer += GetFrameDelta() / 60.0f;
        // Any elapsed time is enough, so the cue comes one Update or more after the choice is
        // stored. The timer is not reset here; the second in state 5 is counted from state 4.
        if (m_stepTimer > 0.0f) {
            SoundMgr_PlaySE(kDecideCue, 2.0f);
            m_state = 5;
        }
        break;
    case 5:
        sprite::Tick(m_players[kDecided]);
        sprite::Tick(m_players[kDecidedZone]);
        m_stepTimer += GetFrameDelta() / 60.0f;
        if (m_stepTimer > 1.0f) {
            for (int i = kCharacterPrevious; i <= kCharacterNext; ++i) {
                Leave(m_players[i]);
            }
            for (int i = kZonePrevious; i <= kZoneNext; ++i) {
                Leave(m_players[i]);
            }
            Leave(m_players[kIndicator]);
            UIMgr_SetFadeOut();
            m_stepTimer = 0.0f;
            m_state = 7;
        }
        break;
    case 7:
        for (int i : {int(kZonePrevious), int(kZoneCurrent), int(kZoneNext), int(kIndicator)}) {
            sprite::Tick(m_players[i]);
        }
        m_stepTimer += GetFrameDelta() / 60.0f;
        if (m_stepTimer > 1.0f) {
            GmMgr_SendMessage(9);
            SoundMgr_StopBGM();
            Kill();
            // State 6 has no case, so a further Update can't send the message again.
            m_state = 6;
        }
        break;
    default:
        break;
    }
}

void CCharacterSelect::Draw() {
    if (!IsCreated()) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    for (int i : {int(kBackground), int(kIndicator), int(kCharacterPrevious), int(kCharacterCurrent),
                  int(kCharacterNext)}) {
        m_players[i].Draw();
    }
    // These two pictures are ticked in state 5 alone, so outside it they would stand still in a
    // fixed pose.
    if (m_state == 5) {
        m_players[kDecided].Draw();
    }
    m_players[kZoneCurrent].Draw();
    if (m_state == 5) {
        m_players[kDecidedZone].Draw();
    }
}

// ---- character, zone and difficulty ------------------------------------------------------------

namespace {

struct DecorationRow {
    // The wait before this row's pose is applied, counted from the row before.
    float seconds;
    int player; // 0 or 1
    int32_t motion;
    float frame;
};
// The first eight rows flash decoration A through motions 4 and 5, the last four flash B in motion
// 2. One round adds up to 1.6 seconds.
constexpr DecorationRow kDecoration[12] = {
    {0.4f, 0, 4, 1},  {0.08f, 0, 4, 0}, {0.08f, 0, 5, 1}, {0.08f, 0, 5, 0}, {0.08f, 0, 4, 1}, {0.08f, 0, 4, 0},
    {0.08f, 0, 5, 1}, {0.08f, 0, 5, 0}, {0.4f, 1, 2, 1},  {0.08f, 1, 2, 0}, {0.08f, 1, 2, 1}, {0.08f, 1, 2, 0},
};

// The remainder of a negative value is negative in C++, so count is added before the second
// remainder: -1 with a count of 3 gives -1, then 2, then 2.
int32_t Wrap(int32_t value, int32_t count) { return (value % count + count) % count; }

} // namespace

CCharacterZoneSelect::CCharacterZoneSelect(RvTask* parent) : RvTask(parent) { PanelMgr_SetKind(kPanelKindSelect); }

CCharacterZoneSelect::~CCharacterZoneSelect() { Free(kPlayerCount, m_pCrops, m_pScenes); }

bool CCharacterZoneSelect::IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

void CCharacterZoneSelect::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    Build();
    m_uTaskFlags |= kScreenCreatedFlag;
}

void CCharacterZoneSelect::Build() {
    static constexpr int kEntries[kPlayerCount] = {5, 6, 7, 0, 2, 1, 9, 12, 10, 13, 14, 15, 8, 16, 3, 4, 11, 17, 18, 19};
    static constexpr int32_t kDepths[kPlayerCount] = {5000, 4998, 4998, 4998, 4996, 4998, 4998, 4996, 4998, 4998,
                                                      4996, 4998, 4994, 4994, 4994, 4994, 4994, 4992, 4992, 4992};
    ::Build(kPlayerCount, kEntries, kDepths, &m_pCrops, m_pScenes, m_players);
    // Kept hidden while the cells enter; state 0 turns it visible and looping when they are in
    // place.
    m_players[kDecided].SetVisible(0);
    ShowCharacters();
    ShowZones();
    UIMgr_SetFadeIn();
}

void CCharacterZoneSelect::ShowCharacters() {
    for (int i = 0; i < 3; ++i) {
        ShowId(m_players[kCharacterPrevious + i], m_characterOrder[Wrap(m_characterPosition - 1 + i, kSelectCharacters)]);
    }
}

void CCharacterZoneSelect::ShowZones() {
    for (int i = 0; i < 3; ++i) {
        // At position 2 the three cells stand for 1, 2 and 3; the last wraps to zone entry 0 and
        // belongs to the next difficulty.
        const int32_t at = m_zonePosition - 1 + i;
        ShowId(m_players[kZonePrevious + i], m_zoneOrder[Wrap(at, kSelectZones)]);
        // The cursor runs through zone 0 to 2 of one difficulty after another.
        const int32_t difficulty = at < 0 ? m_difficulty - 1 : at >= kSelectZones ? m_difficulty + 1 : m_difficulty;
        ShowId(m_players[kDifficultyPrevious + i], Wrap(difficulty, kSelectDifficulties));
    }
}

void CCharacterZoneSelect::Decorate() {
    m_decorationTimer += GetFrameDeltaGS();
    const DecorationRow& row = kDecoration[m_decorationStep];
    if (m_decorationTimer > row.seconds * 60.0f) {
        sprite::Pose(m_players[kDecorationA + row.player], row.motion, row.frame);
        m_decorationStep = (m_decorationStep + 1) % 12;
        m_decorationTimer = 0.0f;
    }
}

void CCharacterZoneSelect::StepCharacter(int direction) {
    m_characterPosition = Wrap(m_characterPosition + direction, kSelectCharacters);
    ShowCharacters();
    SoundMgr_PlaySE(kStepCue, 1.0f);
}

void CCharacterZoneSelect::StepZone(int direction) {
    m_zonePosition += direction;
    // Going left from position 0 of the first difficulty leads to position 2 of the last one. The
    // position is set to the far end without keeping a remainder, so direction must be -1 or 1.
    if (m_zonePosition < 0) {
        m_zonePosition = kSelectZones - 1;
        m_difficulty = Wrap(m_difficulty - 1, kSelectDifficulties);
    } else if (m_zonePosition >= kSelectZones) {
        m_zonePosition = 0;
        m_difficulty = Wrap(m_difficulty + 1, kSelectDifficulties);
    }
    ShowZones();
    SoundMgr_PlaySE(kStepCue, 1.0f);
}

void CCharacterZoneSelect::Beep() {
    // Beeps when the whole second changes below the warning time: going from 541 to 539 frames
    // turns 9 into 8. The previous value is kept up to date above that time too, so the first
    // comparison inside it is against the last frame.
    if (m_countdown < kWarnFrames && int(m_countdown / 60.0f) % 10 != int(m_previousCountdown / 60.0f) % 10) {
        SoundMgr_PlaySE(kBeepCue, 1.0f);
    }
    m_previousCountdown = m_countdown;
}

void CCharacterZoneSelect::Update() {
    if (!IsCreated()) {
        return;
    }
    const float step = GetFrameDeltaGS();
    if (m_state >= 1 && m_state <= 5) {
        Decorate();
    }
    for (CTsPlayer& player : m_players) {
        sprite::Tick(player);
    }
    switch (m_state) {
    case 0:
        if (sprite::Ended(m_players[kCharacterPrevious])) {
            CTsPlayer& decided = m_players[kDecided];
            sprite::Pose(decided, 1, 0.0f);
            decided.SetLoop(true);
            decided.SetVisible(1);
            m_countdown = 30.0f;
            m_state = 1;
        }
        break;
    case 1:
        m_countdown -= step;
        if (m_countdown <= 0.0f) {
            // Setting both to the same value keeps Beep from comparing with a leftover time on its
            // first call.
            m_countdown = m_previousCountdown = kCountdownFrames;
            m_state = 2;
        }
        break;
    case 2:
    case 4: {
        m_countdown -= step;
        // The character choice (2) and the zone choice (4) share this code and one countdown,
        // which isn't refilled between them.
        const bool zones = m_state == 4;
        // Start is tested before the timeout, so a press in the very frame the time runs out still
        // counts as the player's choice.
        if (InputMgr_IsStartTrigger(0)) {
            SoundMgr_PlaySE(kDecideCue, 2.0f);
            if (zones) {
                m_state = 5;
            } else {
                for (int i = kCharacterPrevious; i <= kCharacterNext; ++i) {
                    Leave(m_players[i]);
                }
                Leave(m_players[kConfirm]);
                m_state = 3;
            }
        } else if (m_countdown <= 0.0f) {
            // What the cursors show is taken, always at the easiest difficulty.
            m_countdown = 0.0f;
            // The cells must be redrawn after this change, or they would go on showing the
            // difficulty the cursor stood at. A timeout in state 2 goes straight to 5 and skips
            // the zone choice.
            m_difficulty = 0;
            ShowZones();
            SoundMgr_PlaySE(kDecideCue, 2.0f);
            m_state = 5;
        } else {
            for (int direction : {-1, 1}) {
                screen::HoldRepeat& hold = direction < 0 ? m_left : m_right;
                const bool held = (direction < 0 ? InputMgr_IsLeftPress(0) : InputMgr_IsRightPress(0)) != 0;
                if (hold.Step(held, step)) {
                    if (zones) {
                        StepZone(direction);
                    } else {
                        StepCharacter(direction);
                    }
                }
            }
        }
        Beep();
        break;
    }
    case 3:
        // Time runs on while the character cells leave. If it runs out here, state 4 deals with it
        // on its next Update.
        m_countdown -= step;
        Beep();
        if (sprite::Ended(m_players[kConfirm])) {
            // Fresh repeat states keep a direction held during the character choice from carrying
            // over into the zone choice.
            m_left = screen::HoldRepeat();
            m_right = screen::HoldRepeat();
            m_state = 4;
        }
        break;
    case 5:
        m_countdown = 0.0f;
        BackupMgr_SetLastSelection(Character(), Zone());
        DiffMgr_SetDiffMode(m_difficulty);
        PanelMgr_SetKind(kPanelKindDecided);
        m_leaveTimer = 0.0f;
        m_state = 6;
        break;
    case 6:
        m_leaveTimer += GetFrameDelta() / 60.0f;
        if (m_leaveTimer > 1.0f) {
            // Covers the zone and the difficulty cells in one run, which needs their enum values
            // to stay next to each other.
            for (int i = kZonePrevious; i <= kDifficultyNext; ++i) {
                Leave(m_players[i]);
            }
            for (int i : {int(kCharacterPrevious), int(kCharacterCurrent), int(kCharacterNext)}) {
                // After a choice by button the character cells have already been sent off in
                // motion 1, and starting it again would replay it. They are still in place when
                // the time ran out in state 2.
                if (m_players[i].GetMotion() != 1) {
                    Leave(m_players[i]);
                }
            }
            UIMgr_SetFadeOut();
            m_leaveTimer = 0.0f;
            m_state = 8;
        }
        break;
    case 8:
        m_leaveTimer += GetFrameDelta() / 60.0f;
        if (m_leaveTimer > 1.0f) {
            GmMgr_SendMessage(9);
            SoundMgr_StopBGM();
            Kill();
            m_state = 7;
        }
        break;
    default:
        break;
    }
}

void CCharacterZoneSelect::Draw() {
    if (!IsCreated()) {
        return;
    }
    sprite::ScreenEnv env;
    if (!env.Ready()) {
        return;
    }
    for (int i : {int(kBackground), int(kDecorationA), int(kDecorationB)}) {
        m_players[i].Draw();
    }
    for (int column = 0; column < 3; ++column) {
        m_players[kCharacterPrevious + column].Draw();
        m_players[kZonePrevious + column].Draw();
        m_players[kDifficultyPrevious + column].Draw();
    }
    m_players[kDecided].Draw();
    m_players[kDecidedZone].Draw();
    if (m_state >= 2 && m_state <= 5) {
        // Below the warning time the figures switch from motion 2 to motion 3. Seconds are rounded
        // down, so 725 frames show as 12, with 1 in the tens and 2 in the units, and the last 59
        // frames show as 0.
        const bool warn = m_countdown < kWarnFrames;
        const int32_t seconds = m_countdown > 0.0f ? int32_t(m_countdown / 60.0f) : 0;
        sprite::Pose(m_players[kCountdownTens], warn ? 3 : 2, float(sprite::Digit(uint64_t(seconds), 1)));
        sprite::Pose(m_players[kCountdownUnits], warn ? 3 : 2, float(sprite::Digit(uint64_t(seconds), 0)));
    }
    m_players[kCountdownTens].Draw();
    m_players[kCountdownUnits].Draw();
    // The players from kConfirm to the end of the enum are drawn last, so one added there is drawn
    // without further changes.
    for (int i = kConfirm; i < kPlayerCount; ++i) {
        m_players[i].Draw();
    }
}

// The result is null without a parent and also when memory runs out, so a caller has to check it.
CCharacterSelect* CharacterSelect_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CCharacterSelect(parent) : nullptr;
}

CCharacterZoneSelect* CharacterZoneSelect_Create(RvTask* parent) {
    return parent != nullptr ? new (std::nothrow) CCharacterZoneSelect(parent) : nullptr;
}
