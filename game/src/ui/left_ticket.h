// Tickets still owed (mode 1): after a start-up that found tickets owed in the bookkeeping
// record, releases the held payout, shows the owed and paid figures with a status picture
// (paying, dispenser empty, dispenser error, over the limit), keeps the LED panel in step with
// dispenser faults and moves on once nothing is being paid. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class CLeftTicket : public RvTask {
public:
    static constexpr int kBank = 54;
    static constexpr int kDigitPlayers = 8;

    // Requests bank 54; without a dispenser fault sets LED panel kind 2.
    explicit CLeftTicket(RvTask* parent);
    // Frees bank 54.
    ~CLeftTicket() override;

    void PreUpdate() override; // builds the pictures once bank 54 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const;
    // 1 once nothing is being paid (the mode may end), else 0; releases the hold on the first
    // check of the process and follows the dispenser faults.
    int Check();

    int32_t m_done = 0;
    int32_t m_faultNotice = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[2] = {};
    CTsPlayer m_framePlayer;
    CTsPlayer m_statusPlayer;
    Tessaly::CScene* m_pDigitScenes[kDigitPlayers] = {};
    CTsPlayer m_digitPlayers[kDigitPlayers];
    // Which digit players the last draw showed (bit j for player j), for the tests.
    uint32_t m_shownDigits = 0;
};

// Row 1 of the mode table: the screen under the mode controller as its mode task.
void LeftTicket_CreateMode();
// Lets the next screen release the hold again, as at a new start of the program (tests).
void LeftTicket_ResetFirstCheck();
