/*
 * Polls the credit engine for coins, shows the credit state on screen and starts the game once
 * player 0 has paid. WatchCoins notices a changed credit text and raises m_creditChanged; Update
 * reacts to that flag, picks one of four layouts and points the slots at the players to show; Draw
 * only draws the slots. A slot is a pointer into the manager's own player arrays, and null means
 * nothing is shown there. The slots also carry state from frame to frame, since the next label is
 * chosen from the one now showing. The free functions at the end work through the single global
 * manager and return a default when there is none.
 */
#include "ui/credit_mgr.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "kclib/kc_credit.h"
#include "kclib/kc_sysdata.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/auto_play.h"
#include "runner/player_mgr.h"
#include "sound/sound_mgr.h"

#include <cstring>
#include <new>

CCreditMgr* g_CCreditMgr = nullptr;

namespace {

constexpr int kCreditBank = 1;
constexpr int32_t kDepth = 2000;
constexpr float kCycleFrames = 90.0f;
constexpr int kSeCoin = 0x70000;
constexpr int kSeCredit = 0x70001;
constexpr int kPanelInsertCoin = 0;
constexpr int kPanelPushStart = 1;
// Scene entries of the label kinds; the no-credit and part-credit labels take entry 16 with the
// label setting on.
constexpr int kLabelEntries[CCreditMgr::L_COUNT] = {3, 2, 11, 12, 15, 1, 10};
constexpr int kLabelSettingEntry = 16;
constexpr int kFirstCellEntry = 4;

// The credit configuration in the system data's CREDIT record; null without system data.
const KcCreditConfig* Config() {
    ArcadeSystemData* data = ArcadeMgr_GetSystemData();
    return data != nullptr ? reinterpret_cast<const KcCreditConfig*>(data->credit + KC_SYSDATA_CREDIT_CONFIG) : nullptr;
}

// The coin rates of chutes 1 and 2: the costs of a start and of a continue.
int32_t Rate(const KcCreditConfig& config, int chute) { return config.playCost[chute]; }

bool InGameOrStaffRoll() { return ModeCtrl_IsGameOrStaffRoll(); }

// Motion p at frame 0, then motion q with `loop` at frame 0, each evaluated.
void Pose(CTsPlayer& player, int32_t p, int32_t q, bool loop) {
    player.SetMotion(p);
    player.SetFrame(0.0f);
    player.Evaluate(false);
    player.SetMotion(q);
    player.SetLoop(loop);
    player.SetFrame(0.0f);
    player.Evaluate(false);
}

// Sets the frame and evaluates at once, so the new pose is ready for Draw. Null slots are
// accepted, which lets callers pass every slot of a layout unchecked.
void SetFrame(CTsPlayer* slot, float frame) {
    if (slot != nullptr) {
        slot->SetFrame(frame);
        slot->Evaluate(false);
    }
}

uint64_t NowMs() { return OxStopwatchToMilliseconds0(OxStopwatchElapsed0()); }

// Compares addresses: the label a side is showing is known only by which player its slot points
// to.
bool IsLabel(const CCreditMgr& mgr, const CTsPlayer* slot, int side, int label) {
    return slot == &const_cast<CCreditMgr&>(mgr).m_labels[side][label];
}

} // namespace

CCreditMgr::CCreditMgr(RvTask* parent) : RvTask(parent) { g_CCreditMgr = this; }

// Deletes the crops and scenes that Load created. The global is cleared only if it still points
// here, so a newer manager would stay registered.
CCreditMgr::~CCreditMgr() {
    delete m_pCrops;
    for (Tessaly::CScene* scene : m_pLabelScenes) delete scene;
    for (Tessaly::CScene* scene : m_pCellScenes) delete scene;
    if (g_CCreditMgr == this) {
        g_CCreditMgr = nullptr;
    }
}

// Returns false until the bank is in memory, and Update simply tries again on its next call. The
// display switch is read once here, because it decides which scene files are opened.
bool CCreditMgr::Load() {
    if (!DataMgr_IsBankLoaded(kCreditBank)) {
        return false;
    }
    m_pTextureEntry = DataMgr_GetBankFile(kCreditBank, 18);
    m_pCrops = TsCreateCrops(kCreditBank, 17, 18);
    const bool labelSetting = BackupMgr_GetCreditDisplaySwitch() != 0;
    for (int k = 0; k < L_COUNT; ++k) {
        const int entry = labelSetting && (k == L_NOCREDIT || k == L_PART) ? kLabelSettingEntry : kLabelEntries[k];
        m_pLabelScenes[k] = TsCreateScene(DataMgr_GetBankFile(kCreditBank, entry));
    }
    for (int j = 0; j < kCells; ++j) {
        m_pCellScenes[j] = TsCreateScene(DataMgr_GetBankFile(kCreditBank, kFirstCellEntry + j));
    }
    // Both sides and the popup share the same scenes but have players of their own, so each can
    // hold a different motion and frame.
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < L_COUNT; ++k) m_labels[side][k].Start(m_pCrops, m_pLabelScenes[k], true, 1.0f, kDepth);
        for (int j = 0; j < kCells; ++j) m_cells[side][j].Start(m_pCrops, m_pCellScenes[j], true, 1.0f, kDepth);
    }
    m_popupLabel.Start(m_pCrops, m_pLabelScenes[L_CREDIT], true, 1.0f, kDepth);
    for (int j = 0; j < kCells; ++j) m_popupCells[j].Start(m_pCrops, m_pCellScenes[j], true, 1.0f, kDepth);
    m_loaded = 1;
    // Layout 0 matches none of the real layouts 1 to 4, so the first SelectLayout that finds one
    // builds all its slots.
    m_layout = 0;
    return true;
}

void CCreditMgr::Update() {
    if (!m_ready) {
        if (IsAppInitialized() && IsPlatformReady()) {
            m_ready = 1;
        }
        return;
    }
    // On the call that completes loading, the display update is skipped and control goes straight
    // on to the credit and start handling. In modes 0, 1 and 10 later calls return early, so
    // neither a credit change nor a start is handled there.
    if (!m_loaded) {
        if (!Load()) {
            return;
        }
    } else {
        const int mode = ModeCtrl_GetMode();
        if (mode == 0 || mode == 1 || mode == 10) {
            return;
        }
        // Without system data only the display is left alone; the start handling below still runs,
        // and CreditMgr_PayCredit then grants the start for nothing.
        if (const KcCreditConfig* config = Config()) {
            UpdateDisplay(*config);
        }
    }
    const int mode = ModeCtrl_GetMode();
    // Update never clears this flag; WatchCoins does on a later pass. The block therefore runs on
    // every Update that finds it raised.
    if (m_creditChanged) {
        GmMgr_SendMessage(2);
        PlayerMgrApplyEvent(2, 2, 0);
        // A mode request already pending is not replaced. Otherwise a credit change in mode 2 or 4
        // to 8 leads to the title, while in the title itself only the display flag is raised.
        if (!ModeCtrl_IsPendingRequest()) {
            if (mode == 2 || (mode >= 4 && mode <= 8)) {
                ModeCtrl_RequestMode(MODE_TITLE);
                m_attract = 1;
            } else if (mode == MODE_TITLE) {
                m_attract = 1;
            }
        }
        if ((m_layout == 3 || m_layout == 4) && m_attract == 0) {
            if (const char* text = CreditMgr_GetCreditText(m_changedPlayer)) {
                // Restarting the shared cycle gives the popup its full 90 frames, as UpdateDisplay
                // removes it when the cycle wraps.
                m_cycle = 0.0f;
                m_popupLabelSlot = &m_popupLabel;
                CreditMgr_SetDigits(text, m_popupCellSlots, m_popupCells);
                SetFrame(m_popupLabelSlot, 0.0f);
                for (CTsPlayer* cell : m_popupCellSlots) SetFrame(cell, 0.0f);
            }
        }
    }
    // Only player 0 can start from here. The started flag closes the block after a payment, so a
    // button held or pressed again does not take a second credit.
    if (ModeCtrl_IsAttract(true, false) && !m_gameStarted[0]) {
        // Asked again on every Update, because WatchCoins drops the lamp request once it has used
        // it.
        if (CreditMgr_CheckCredit(0, 0) == 2) {
            m_lampRequests[0] = 1;
        }
        const bool autoStart = AutoPlayIsEnabled() && AutoPlayMayStartGame();
        // The auto-start switch counts only outside free play; in free play it would start a game
        // the moment the front end appears.
        const bool wanted = InputMgr_IsStartPress(0) || autoStart ||
                            (BackupMgr_GetAutoStartSwitch() != 0 && CreditMgr_IsFreePlay() == 0);
        // The order matters: payment is tried only when a start is wanted, since it consumes the
        // credit. Auto play also tries to pay first, but starts even if that fails.
        if (wanted && (CreditMgr_PayCredit(0, 0) || autoStart)) {
            m_gameStarted[0] = 1;
            SoundMgr_PlayCreditSE();
            PanelMgr_SetKind(kPanelPushStart);
        }
    }
    // One request: asked again while the game mode is being made, it would restart the game
    // before its player manager has read the started flag.
    if (m_gameStarted[0] && ModeCtrl_GetMode() != MODE_GAME) {
        ModeCtrl_RequestMode(MODE_GAME);
    }
}

// A cost of 1 or less gets no rate label. If both costs are higher, the second assignment wins:
// costs 2 and 3 begin with L_RATE2, and UpdateFrontEndShared then alternates the two.
void CCreditMgr::FillRateSlot(const KcCreditConfig& config) {
    m_rateSlot = nullptr;
    if (Rate(config, 0) > 1) m_rateSlot = &m_labels[0][L_RATE1];
    if (Rate(config, 1) > 1) m_rateSlot = &m_labels[0][L_RATE2];
}

// Layouts 1 and 2 are the front end with shared and individual credits, 3 and 4 the same pair in
// the game or staff roll. In any other mode the last layout stays. The slots are rebuilt only on a
// change, as doing it every frame would undo the label alternation.
void CCreditMgr::SelectLayout(const KcCreditConfig& config) {
    const bool front = ModeCtrl_IsAttract(true, false);
    const bool game = InGameOrStaffRoll();
    const bool shared = config.individual == 0;
    int layout = m_layout;
    if (front && shared) layout = 1;
    else if (front && !shared) layout = 2;
    else if (game && shared) layout = 3;
    else if (game && !shared) layout = 4;
    if (layout == m_layout) {
        return;
    }
    m_layout = layout;
    m_rateSlot = m_statusSlot = m_numberLabelSlot = m_popupLabelSlot = nullptr;
    for (int j = 0; j < kCells; ++j) {
        m_numberCells[j] = m_popupCellSlots[j] = m_sideCells[0][j] = m_sideCells[1][j] = nullptr;
    }
    m_sideStatus[0] = m_sideStatus[1] = m_sideNumberLabel[0] = m_sideNumberLabel[1] = nullptr;
    const int sides = layout == 1 ? 1 : 2;
    for (int side = 0; side < sides; ++side) {
        // The opening motion depends on layout and side. Layout 1 uses 0 or 1 for labels and 2 for
        // numbers; layout 2 uses 3 and 5 for the labels of sides 0 and 1, with 4 and 6 for their
        // numbers; layouts 3 and 4 use 4 and 6 for both.
        const int b = layout == 1 ? 0 : (layout == 2 ? 3 + 2 * side : 4 + 2 * side);
        const int numbers = layout == 1 ? 2 : (layout == 2 ? b + 1 : b);
        for (int k : {L_RATE1, L_RATE2}) {
            CTsPlayer& label = m_labels[side][k];
            Pose(label, layout == 1 ? 0 : b, 9, false);
            const int32_t rate = Rate(config, k == L_RATE1 ? 0 : 1);
            // The cost picks the digit motion, one below the mapping base in CreditMgr_SetDigits
            // plus the cost: a cost of 3 gives motion 10, the same as the digit 2 there. In the
            // game a cost of 1 is set too, because UpdateInGame shows any cost other than 0.
            if (layout <= 2 ? rate > 1 : rate != 0) {
                label.SetMotion(rate + 7);
            }
        }
        for (int k : {L_NOCREDIT, L_PART, L_START}) Pose(m_labels[side][k], layout == 1 ? 1 : b, 8, true);
        for (int k : {L_CREDIT, L_FREEPLAY}) Pose(m_labels[side][k], numbers, 8, true);
        for (CTsPlayer& cell : m_cells[side]) Pose(cell, numbers, 8, true);
        // Non-null side slots are what switch on the per-side updates; layout 1 leaves them null
        // and uses the single slots instead.
        if (layout >= 2) {
            m_sideStatus[side] = &m_labels[side][L_NOCREDIT];
            m_sideNumberLabel[side] = &m_labels[side][L_CREDIT];
        }
    }
    if (layout == 1) {
        FillRateSlot(config);
        m_statusSlot = &m_labels[0][L_NOCREDIT];
        m_numberLabelSlot = &m_labels[0][L_CREDIT];
        m_attract = 1;
    } else if (layout == 2) {
        m_attract = 1;
    } else {
        // Layout 3 leaves m_attract as it was, so the popup can appear there at once; in layout 4
        // it needs the flag cleared afterwards.
        Pose(m_popupLabel, 7, 8, false);
        for (CTsPlayer& cell : m_popupCells) Pose(cell, 7, 8, false);
        if (layout == 4) m_attract = 1;
    }
}

// The layout comes first, then the cycle, then the slot choice, and the frames last, so that a
// label swapped in on this call is also evaluated on it. m_cycleTick is set for just the one call
// in which the cycle wraps, and the label changes hang on it.
void CCreditMgr::UpdateDisplay(const KcCreditConfig& config) {
    SelectLayout(config);
    m_cycle += GetFrameDelta();
    m_cycleTick = 0;
    if (m_cycle >= kCycleFrames) {
        m_cycle = 0.0f;
        m_cycleTick = 1;
    }
    if (m_layout == 1) UpdateFrontEndShared(config);
    else if (m_layout == 2) UpdateFrontEndPerPlayer(config);
    else if (m_layout >= 3) UpdateInGame(config);
    // With the flag at 0 only the popup is advanced, and the wrap removes it. Otherwise the full
    // display is advanced and any popup is dropped. Draw branches on the same flag.
    if (m_attract == 0) {
        if (m_cycleTick) {
            m_popupLabelSlot = nullptr;
            for (CTsPlayer*& cell : m_popupCellSlots) cell = nullptr;
        } else {
            SetFrame(m_popupLabelSlot, m_cycle);
            for (CTsPlayer* cell : m_popupCellSlots) SetFrame(cell, m_cycle);
        }
        return;
    }
    SetFrame(m_rateSlot, m_cycle);
    SetFrame(m_statusSlot, m_cycle);
    SetFrame(m_sideStatus[0], m_cycle);
    SetFrame(m_sideStatus[1], m_cycle);
    // The numbers are held at frame 30 while the status and rate labels follow the cycle.
    SetFrame(m_numberLabelSlot, 30.0f);
    for (CTsPlayer* cell : m_numberCells) SetFrame(cell, 30.0f);
    for (int side = 0; side < 2; ++side) {
        SetFrame(m_sideNumberLabel[side], 30.0f);
        for (CTsPlayer* cell : m_sideCells[side]) SetFrame(cell, 30.0f);
    }
    m_popupLabelSlot = nullptr;
    for (CTsPlayer*& cell : m_popupCellSlots) cell = nullptr;
}

void CCreditMgr::UpdateFrontEndShared(const KcCreditConfig& config) {
    if (m_cycleTick && m_rateSlot != nullptr && Rate(config, 0) > 1 && Rate(config, 1) > 1) {
        m_rateSlot = m_rateSlot == &m_labels[0][L_RATE1] ? &m_labels[0][L_RATE2] : &m_labels[0][L_RATE1];
    }
    if (m_statusSlot != nullptr) {
        // The result 2 means enough for a start, 1 a part of a credit, and anything else is shown
        // as no credit.
        const int s = CreditMgr_CheckCredit(0, 0);
        if (s == 2) {
            m_statusSlot = &m_labels[0][L_START];
            m_rateSlot = nullptr;
        } else {
            m_statusSlot = &m_labels[0][s == 1 ? L_PART : L_NOCREDIT];
            // Refilled only when empty; doing so on every call would return to L_RATE2 and stop
            // the alternation.
            if (m_rateSlot == nullptr) FillRateSlot(config);
        }
    }
    if (m_numberLabelSlot != nullptr) {
        // A null text is shown as free play. This follows the status choice because it must
        // override it: a no-credit label picked above becomes L_START.
        if (const char* text = CreditMgr_GetCreditText(0)) {
            CreditMgr_SetDigits(text, m_numberCells, m_cells[0]);
        } else {
            m_rateSlot = nullptr;
            m_statusSlot = &m_labels[0][L_START];
            m_numberLabelSlot = &m_labels[0][L_FREEPLAY];
            for (CTsPlayer*& cell : m_numberCells) cell = nullptr;
        }
    }
}

// Status and rate share one slot per side. With both costs above 1, each wrap moves on one step:
// status, one rate, status, the other rate, so a full round takes four cycles of 90 frames. A side
// that can start shows L_START immediately, whatever was there.
void CCreditMgr::UpdateFrontEndPerPlayer(const KcCreditConfig& config) {
    for (int i = 0; i < 2; ++i) {
        if (m_sideStatus[i] != nullptr) {
            const int s = CreditMgr_CheckCredit(i, 0);
            CTsPlayer*& slot = m_sideStatus[i];
            const bool rate = IsLabel(*this, slot, i, L_RATE1) || IsLabel(*this, slot, i, L_RATE2);
            if (s == 2) {
                slot = &m_labels[i][L_START];
            } else if (m_cycleTick) {
                if (rate) {
                    slot = &m_labels[i][s == 1 ? L_PART : L_NOCREDIT];
                } else {
                    const bool one = Rate(config, 0) > 1;
                    const bool two = Rate(config, 1) > 1;
                    if (one && two) {
                        slot = &m_labels[i][m_rateToggle[i] ? L_RATE1 : L_RATE2];
                        m_rateToggle[i] = !m_rateToggle[i];
                    } else if (one || two) {
                        slot = &m_labels[i][one ? L_RATE1 : L_RATE2];
                    }
                }
            }
            // While a status label is showing it is refreshed on every call, so a coin turns no
            // credit into part credit without waiting for the wrap.
            if (!(IsLabel(*this, slot, i, L_RATE1) || IsLabel(*this, slot, i, L_RATE2))) {
                slot = &m_labels[i][s == 1 ? L_PART : (s == 2 ? L_START : L_NOCREDIT)];
            }
        }
        if (m_sideNumberLabel[i] != nullptr) {
            if (const char* text = CreditMgr_GetCreditText(i)) {
                CreditMgr_SetDigits(text, m_sideCells[i], m_cells[i]);
            } else {
                m_sideStatus[i] = &m_labels[i][L_START];
                m_sideNumberLabel[i] = &m_labels[i][L_FREEPLAY];
                for (CTsPlayer*& cell : m_sideCells[i]) cell = nullptr;
            }
        }
    }
}

// A playing side of 2 matches both sides. A side that is playing shows no status; one waiting to
// continue is checked against cost kind 1, and the rest against kind 0.
void CCreditMgr::UpdateInGame(const KcCreditConfig& config) {
    const int a = PlayerMgrGetPlayingSide(false);
    const int c = PlayerMgrGetPlayingSide(true);
    int costKind[2] = {0, 0};
    bool playing[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        playing[i] = a == i || a == 2;
        if (playing[i]) {
            m_sideStatus[i] = nullptr;
        } else {
            costKind[i] = (c == i || c == 2) ? 1 : 0;
            // A side that stops playing gets a status slot again, and the loop below then corrects
            // the label.
            if (m_sideStatus[i] == nullptr) m_sideStatus[i] = &m_labels[i][L_NOCREDIT];
        }
    }
    if (!GmMgr_IsInPlay()) {
        m_sideStatus[0] = m_sideStatus[1] = nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        CTsPlayer*& slot = m_sideStatus[i];
        if (slot == nullptr) continue;
        const int s = CreditMgr_CheckCredit(i, costKind[i]);
        const bool showsRate = IsLabel(*this, slot, i, L_RATE1) || IsLabel(*this, slot, i, L_RATE2);
        // Unlike in the front end, a rate label stays until the wrap even if the side can already
        // start, and L_START also takes turns with the rates.
        if (m_cycleTick) {
            if (showsRate) {
                slot = &m_labels[i][s == 1 ? L_PART : (s == 2 ? L_START : L_NOCREDIT)];
            } else {
                // The start price does not concern a side waiting to continue.
                const bool one = Rate(config, 0) != 0 && costKind[i] == 0;
                const bool two = Rate(config, 1) != 0;
                if (one && two) {
                    slot = &m_labels[i][m_rateToggle[i] ? L_RATE1 : L_RATE2];
                    m_rateToggle[i] = !m_rateToggle[i];
                } else if (one || two) {
                    slot = &m_labels[i][one ? L_RATE1 : L_RATE2];
                }
            }
        } else if (!showsRate) {
            slot = &m_labels[i][s == 1 ? L_PART : (s == 2 ? L_START : L_NOCREDIT)];
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (m_sideNumberLabel[i] == nullptr) continue;
        // With shared credits both sides read player 0's text, and Draw shows only side 0's copy
        // in layout 3.
        if (const char* text = CreditMgr_GetCreditText(config.individual ? i : 0)) {
            CreditMgr_SetDigits(text, m_sideCells[i], m_cells[i]);
        } else {
            m_sideStatus[i] = playing[i] ? nullptr : &m_labels[i][L_START];
            if (!GmMgr_IsInPlay()) m_sideStatus[i] = nullptr;
            m_sideNumberLabel[i] = &m_labels[i][L_FREEPLAY];
            for (CTsPlayer*& cell : m_sideCells[i]) cell = nullptr;
        }
    }
}

// Moves the number left by half the width of its characters after the first, ignoring trailing
// spaces. The text "12 " counts as 2: layout 3 gives -3 - 19 / 2 = -12 in whole numbers, the
// others -6 - 14 = -20. Free play and blank text give 0.
int CCreditMgr::GetNumberOffset() const {
    const char* text = CreditMgr_GetCreditText(0);
    if (text == nullptr) return 0;
    int n = int(std::strlen(text));
    while (n > 0 && text[n - 1] == ' ') --n;
    if (n == 0) return 0;
    return m_layout == 3 ? -3 - ((n - 1) * 19) / 2 : -6 - ((n - 1) * 28) / 2;
}

void CCreditMgr::DrawSlot(CTsPlayer* slot, const ZeMatrix& m) {
    if (slot != nullptr) slot->Draw(&m);
}

void CCreditMgr::Draw() {
    const int mode = ModeCtrl_GetMode();
    // The environment is made current last, so it is not touched when nothing will be drawn.
    if (!m_ready || !m_loaded || mode == 0 || mode == 1 || mode == 10 || !EnvMgr_IsEnvReady(ENV_ID_Credit) ||
        EnvMgr_SetCurrentEnv(ENV_ID_Credit) == nullptr) {
        return;
    }
    const bool game = InGameOrStaffRoll();
    auto at = [](float x, float y) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        m.m[12] = x;
        m.m[13] = y;
        return m;
    };
    // Layout 1 fills only the single slots and the others only the side slots, so both groups can
    // be drawn in turn and the unused one draws nothing.
    if (m_attract) {
        ZeMatrix m = at(0.0f, 122.0f);
        DrawSlot(m_rateSlot, m);
        DrawSlot(m_statusSlot, m);
        // Shifted only after the rate and status labels are drawn, so that just the number moves.
        m.m[12] += float(GetNumberOffset());
        DrawSlot(m_numberLabelSlot, m);
        for (CTsPlayer* cell : m_numberCells) DrawSlot(cell, m);
        m = at(0.0f, game ? -40.0f : 0.0f);
        DrawSlot(m_sideStatus[0], m);
        DrawSlot(m_sideStatus[1], m);
        if (m_layout == 3) {
            m.m[12] += 340.0f + float(GetNumberOffset());
            DrawSlot(m_sideNumberLabel[0], m);
            for (CTsPlayer* cell : m_sideCells[0]) DrawSlot(cell, m);
        } else {
            // Both sides use the same matrix; what sets them apart on screen is the opening motion
            // each was given in SelectLayout.
            for (int side = 0; side < 2; ++side) {
                DrawSlot(m_sideNumberLabel[side], m);
                for (CTsPlayer* cell : m_sideCells[side]) DrawSlot(cell, m);
            }
        }
        return;
    }
    const ZeMatrix m = at(0.0f, game ? -20.0f : 80.0f);
    DrawSlot(m_popupLabelSlot, m);
    for (CTsPlayer* cell : m_popupCellSlots) DrawSlot(cell, m);
}

// Takes at most one event from the engine per call for the sound, then compares credit texts to
// find a change. Both wait until the system data is present and backup_dirty is 0. The lamps at
// the end are handled regardless.
void CCreditMgr::WatchCoins() {
    ArcadeSystemData* data = ArcadeMgr_GetSystemData();
    const KcCreditConfig* config = Config();
    if (m_ready && data != nullptr && config != nullptr && data->backup_dirty == 0) {
        const int32_t event = static_cast<int32_t>(kcCreditPopEvent());
        if (event == KC_CREDIT_EVENT_COIN || event == KC_CREDIT_EVENT_CREDIT) {
            SoundMgr_PlaySEOnHandle(SoundMgr_GetCreditSEHandle(), event == KC_CREDIT_EVENT_COIN ? kSeCoin : kSeCredit,
                                    1.0f);
        }
        m_creditChanged = 0;
        // In free play no change is ever reported, so coins neither move the mode to the title nor
        // raise the popup.
        if (!config->freePlay) {
            if (config->individual) {
                for (int i = 0; i < 8; ++i) {
                    const char* text = kcCreditGetCreditString(i);
                    if (text != nullptr && std::strncmp(text, m_lastTexts[i], sizeof m_lastTexts[i]) != 0) {
                        m_creditChanged = 1;
                        m_changedPlayer = i;
                        PanelMgr_SetKind(kPanelInsertCoin);
                        std::strncpy(m_lastTexts[i], text, sizeof m_lastTexts[i] - 1);
                    }
                }
            } else if (const char* text = kcCreditGetCreditString(0)) {
                if (std::strncmp(text, m_lastTexts[0], sizeof m_lastTexts[0]) != 0) {
                    m_creditChanged = 1;
                    m_changedPlayer = 0;
                    KcCreditData credit;
                    std::memset(&credit, 0, sizeof credit);
                    kcCreditGetCreditData(&credit);
                    // The text shows that the credit changed but not which way, so credit and
                    // fraction are joined into one number. Two credits and a fraction of 1 make
                    // 20001; after a start costing one credit it is 10001, which is lower and
                    // selects the push-start panel, while a coin raises it and selects
                    // insert-coin.
                    const int32_t value = int32_t(credit.players[0].credit) * 10000 + credit.players[0].fraction;
                    PanelMgr_SetKind(value < m_lastCreditValue ? kPanelPushStart : kPanelInsertCoin);
                    m_lastCreditValue = value;
                    std::strncpy(m_lastTexts[0], text, sizeof m_lastTexts[0] - 1);
                }
            }
        }
    }
    const int mode = ModeCtrl_GetMode();
    if (mode != MODE_GAME && mode != MODE_STAFF_ROLL) {
        // Lit for the first 250 ms of each half second: 1240 ms leaves 240 and is lit, 1260 leaves
        // 260 and is dark. The requests are cleared on each pass, so a caller must repeat them to
        // keep a lamp blinking.
        const bool lit = NowMs() % 500 < 250;
        SetOutputLampPair(lit && m_lampRequests[0], lit && m_lampRequests[1]);
        m_lampRequests[0] = m_lampRequests[1] = 0;
    }
}

CCreditMgr* CreditMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CCreditMgr == nullptr) {
        // The result is not kept because the constructor registers itself in the global. If the
        // allocation fails the global stays null and is returned as such; a second call returns
        // the existing manager, whatever its parent.
        new (std::nothrow) CCreditMgr(parent);
    }
    return g_CCreditMgr;
}

void CreditMgr_WatchCoins() {
    if (g_CCreditMgr != nullptr) g_CCreditMgr->WatchCoins();
}

// Reports free play without a manager or system data, in line with the free start in
// CreditMgr_PayCredit.
int CreditMgr_IsFreePlay() {
    const KcCreditConfig* config = g_CCreditMgr != nullptr ? Config() : nullptr;
    return config != nullptr ? config->freePlay : 1;
}

// The value does not necessarily last: a change to layout 1, 2 or 4 sets it back to 1, as does a
// credit change in the title.
void CreditMgr_SetAttractMode(int flag) {
    if (g_CCreditMgr != nullptr) g_CCreditMgr->m_attract = flag;
}

void CreditMgr_ClearPlayerFlag(int player) {
    if (g_CCreditMgr != nullptr && (player == 0 || player == 1)) g_CCreditMgr->m_lampRequests[player] = 0;
}

int CreditMgr_ClearGameStart() {
    if (g_CCreditMgr == nullptr) return 0;
    g_CCreditMgr->m_gameStarted[0] = g_CCreditMgr->m_gameStarted[1] = 0;
    return 1;
}

int CreditMgr_IsGameStarted(int player) {
    return g_CCreditMgr != nullptr && (player == 0 || player == 1) ? g_CCreditMgr->m_gameStarted[player] : 0;
}

// Takes the credit as well as testing for it, so call it only when the start will really follow;
// CreditMgr_CheckCredit asks without paying.
int CreditMgr_PayCredit(int player, int kind) {
    if (g_CCreditMgr == nullptr || !g_CCreditMgr->m_ready) {
        return 0;
    }
    // Without the system data the credit engine is not running and the machine is in free play:
    // a start costs nothing.
    if (Config() == nullptr) {
        return 1;
    }
    return kcCreditConsume(player, kind) == 1 ? 1 : 0;
}

int CreditMgr_CheckCredit(int player, int kind) { return g_CCreditMgr != nullptr ? kcCreditIsPlayable(player, kind) : 0; }

int CreditMgr_CheckContinueCredit(int player) { return CreditMgr_CheckCredit(player, 1); }

// Callers in the display take null as free play, not as an empty text.
const char* CreditMgr_GetCreditText(int player) {
    return g_CCreditMgr != nullptr ? kcCreditGetCreditString(player) : nullptr;
}

void CreditMgr_BlinkStartLamp(int player) {
    if (g_CCreditMgr != nullptr && (player == 0 || player == 1)) g_CCreditMgr->m_lampRequests[player] = 1;
}

// Points one slot at a player for each character and clears the rest; text beyond kCells is cut
// off. "1/2" gives motions 9, 19 and 10. A character that is not a digit, space or slash looks
// like 0. Only the motion is set here, so the frame has to be set afterwards.
void CreditMgr_SetDigits(const char* text, CTsPlayer** slots, CTsPlayer* players) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    for (size_t j = 0; j < size_t(CCreditMgr::kCells); ++j) {
        if (j >= length) {
            slots[j] = nullptr;
            continue;
        }
        const char c = text[j];
        slots[j] = &players[j];
        players[j].SetMotion(c >= '0' && c <= '9' ? 8 + (c - '0') : (c == ' ' ? 18 : (c == '/' ? 19 : 8)));
    }
}

// Setting the flag for player 0 makes Update request the game mode without a payment.
void CreditMgr_SetStartedFlag(int player, int flag) {
    if (g_CCreditMgr != nullptr && (player == 0 || player == 1)) g_CCreditMgr->m_gameStarted[player] = flag != 0;
}
