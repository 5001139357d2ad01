// The credit display: an always-present child of the mode controller. It shows the cabinet's
// credit state with the cell-sprite labels and digit cells of data bank 1 (into ENV_ID_Credit),
// reacts when a coin changes the credit (sounds, the LED panel, a jump from the attract screens to
// the title, a short popup in a game), blinks the start lamps while a game can be started and
// turns a start with enough credit into one request for the game mode. The credit arithmetic is
// the platform credit engine's; the configuration is the system data's CREDIT record. Every
// CreditMgr_ function answers its default without the display. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

struct KcCreditConfig;

class CCreditMgr : public RvTask {
public:
    // Label kinds, each with a player per side.
    enum Label : int {
        L_RATE1,     // coin rate of chute 1
        L_RATE2,     // coin rate of chute 2
        L_NOCREDIT,  // no credit
        L_PART,      // part of a credit
        L_START,     // press start
        L_CREDIT,    // the credit label before the number
        L_FREEPLAY,  // free play
        L_COUNT
    };
    static constexpr int kCells = 6;

    // Publishes itself as g_CCreditMgr.
    explicit CCreditMgr(RvTask* parent);
    // Deletes the crops and every scene; clears g_CCreditMgr when it names this display.
    ~CCreditMgr() override;

    void Update() override;
    void Draw() override;
    // The coin watch step (CreditMgr_WatchCoins).
    void WatchCoins();

    // The display's players and slots, for the tests.
    CTsPlayer* LabelPlayer(int side, int label) { return &m_labels[side][label]; }
    CTsPlayer* CellPlayer(int side, int j) { return &m_cells[side][j]; }

    int32_t m_ready = 0;
    int32_t m_gameStarted[2] = {0, 0};
    int32_t m_attract = 1;
    int32_t m_loaded = 0;
    int32_t m_layout = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    ZeContainer* m_pTextureEntry = nullptr;
    Tessaly::CScene* m_pLabelScenes[L_COUNT] = {};
    Tessaly::CScene* m_pCellScenes[kCells] = {};
    CTsPlayer m_labels[2][L_COUNT];
    CTsPlayer m_cells[2][kCells];
    CTsPlayer m_popupLabel;
    CTsPlayer m_popupCells[kCells];
    CTsPlayer* m_rateSlot = nullptr;
    CTsPlayer* m_statusSlot = nullptr;
    CTsPlayer* m_numberLabelSlot = nullptr;
    CTsPlayer* m_numberCells[kCells] = {};
    CTsPlayer* m_sideStatus[2] = {nullptr, nullptr};
    CTsPlayer* m_sideNumberLabel[2] = {nullptr, nullptr};
    CTsPlayer* m_sideCells[2][kCells] = {};
    CTsPlayer* m_popupLabelSlot = nullptr;
    CTsPlayer* m_popupCellSlots[kCells] = {};
    float m_cycle = 0.0f;
    int32_t m_cycleTick = 0;
    int32_t m_rateToggle[2] = {0, 0};
    int32_t m_creditChanged = 0;
    int32_t m_changedPlayer = 0;
    char m_lastTexts[8][16] = {};
    int32_t m_lastCreditValue = 0;
    int32_t m_lampRequests[2] = {0, 0};

private:
    bool Load();
    void UpdateDisplay(const KcCreditConfig& config);
    void SelectLayout(const KcCreditConfig& config);
    void UpdateFrontEndShared(const KcCreditConfig& config);
    void UpdateFrontEndPerPlayer(const KcCreditConfig& config);
    void UpdateInGame(const KcCreditConfig& config);
    void FillRateSlot(const KcCreditConfig& config);
    int GetNumberOffset() const;
    void DrawSlot(CTsPlayer* slot, const ZeMatrix& m);
};

extern CCreditMgr* g_CCreditMgr;

// The display under `parent` when none exists (the existing one otherwise); null for a null parent.
CCreditMgr* CreditMgr_Create(RvTask* parent);
// The coin watch step, run at most once every 8 ms by the application's services.
void CreditMgr_WatchCoins();

// Free play from the credit configuration; 1 without the display or the system data.
int CreditMgr_IsFreePlay();
void CreditMgr_SetAttractMode(int flag);
// Clears start lamp request `player` (0 or 1).
void CreditMgr_ClearPlayerFlag(int player);
// Clears both game-started flags: 1, or 0 without the display.
int CreditMgr_ClearGameStart();
// Whether player `player` (0 or 1) paid for this game; 0 for others or without the display.
int CreditMgr_IsGameStarted(int player);
// 1 when the display is ready and the credit engine took the cost of play kind `kind`.
int CreditMgr_PayCredit(int player, int kind);
// The credit state against cost kind `kind`: 0 none, 1 some, 2 enough.
int CreditMgr_CheckCredit(int player, int kind);
int CreditMgr_CheckContinueCredit(int player);
// The player's credit text, or null.
const char* CreditMgr_GetCreditText(int player);
void CreditMgr_BlinkStartLamp(int player);
// Fills up to six cell slots from `text` with the cell players (motion 8 + digit, 18 blank, 19
// "/", 8 otherwise); slots past the text become null.
void CreditMgr_SetDigits(const char* text, CTsPlayer** slots, CTsPlayer* players);
// Tests: sets game started flag `player` of the display.
void CreditMgr_SetStartedFlag(int player, int flag);
