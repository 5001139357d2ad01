// The ranking screen after a game: the board of the current difficulty zone with the new place
// highlighted; start skips the board's introduction, a hold of 180 game-speed frames follows
// (start ends it at once), then the screen tells the game manager (message 12 after a
// full-screen fade for a new place 1 in a jackpot game, else 11) and kills itself. A child of the
// game manager; nothing starts or runs at pause level 1 or more. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CUIRankingBoard;

class CRanking : public RvTask {
public:
    static constexpr float kHoldFrames = 180.0f;

    // The board of the current difficulty mode, to highlight `newPlace` (1..10; 0 none).
    CRanking(RvTask* parent, int32_t newPlace);
    ~CRanking() override;

    void PreUpdate() override; // starts the board once, below pause level 1
    void Update() override;
    void Draw() override;

    bool IsStarted() const;

    CUIRankingBoard* m_pBoard = nullptr;
    int32_t m_newPlace;
    float m_holdTimer = 0.0f;
    int32_t m_state = 0; // 0 intro, 1 hold, 2 leaving, 3 report, 4 waiting for the fade, 5 done
};

// The screen under `parent`; null for a null parent or a failed allocation (the task system owns
// it).
CRanking* RankingCreate(RvTask* parent, int32_t newPlace);
