// The player manager: the task that owns the cabinet's player slots, and the player slot task
// that holds the score words, the lives and the runner of one participant. The cabinet has one
// player position: only slot 0 is created, and everything that names slot 1 or both treats the
// missing slot as absent. Other subsystems reach the players through the free functions below,
// which answer the value in their comment without a manager. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class Character;

class CPlayer : public RvTask {
public:
    CPlayer(RvTask* parent, int index);
    // Releases the runner it holds.
    ~CPlayer() override;

    // Score roll, continue number and the state machine, every frame.
    void Update() override;
    // Counts the start lock down while start is not held.
    void LateUpdate() override;

    void SetState(int32_t s);
    // Scores (0 add, 1 add and roll), continue (2, 3), lives (5 lose one, 6 lose all).
    void ApplyEvent(int32_t kind, int32_t value);
    // 0 while not joined; 0 total, 1 shown, 2 lives, 3 continues of the stage, 4 score word.
    int32_t GetValue(int32_t kind, int32_t index) const;
    // Builds this slot's runner (first destroying one it still holds); -1 takes the selection.
    void CreateCharacter(int32_t type);
    // Takes the runner out of the scene and lets it go; nothing without one.
    void DestroyCharacter();
    void ClearScores();
    bool IsPlaying(bool wide) const;

    uint8_t playerIndex = 0;
    int32_t state = 0;
    int32_t lives = 0;
    int32_t maxLives = 0;
    // The five score words.
    int32_t chapterScore = 0;
    int32_t totalScore = 0;
    int32_t shownScore = 0;
    int32_t rollSpeed = 0;
    int32_t continues = 0;
    float continueTimer = 0.0f;
    int32_t joined = 0;
    int32_t startLock = 0;
    int32_t entered = 0;
    int32_t initDone = 0;
    int32_t playStarted = 0;
    int32_t numberShown = 0;
    Character* character = nullptr;
    int32_t characterType = -1;

private:
    // One state handler: true to run the (new) state's handler again this frame.
    bool RunState();
};

class CPlayerMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static CPlayerMgr* Create(RvTask* parent);

    // Publishes itself as g_pPlayerMgr and creates slot 0; in the game mode a slot that paid
    // joins at once.
    explicit CPlayerMgr(RvTask* parent);
    // Clears g_pPlayerMgr when it names this manager.
    ~CPlayerMgr() override;

    CPlayer* GetPlayer(int i) const { return (i == 0 || i == 1) ? players[i] : nullptr; }

    CPlayer* players[2] = {nullptr, nullptr};  // slot 1 stays empty
    int32_t holdMode = 0;
    int32_t holdKind = 0;
    int32_t pauseRequested = 0;
    int32_t waitRequested = 0;
    int32_t staffRoll = 0;
    int32_t stateFiveRequested = 0;
};

extern CPlayerMgr* g_pPlayerMgr;

int PlayerMgrGetPlayingSide(bool wide);     // -1; 0, 1, 2 (both) or -1 (none)
int PlayerMgrIsPlaying(int i, bool wide);   // 0; slot i (2 = both)
int PlayerMgrGetLives(int kind);            // 0; slot 0, 1 or both (2), playing slots only
void PlayerMgrSetLives(int i, int n);       // limited to 0 .. maxLives
void PlayerMgrApplyEvent(int i, int kind, int value);
int PlayerMgrGetValue(int i, int kind, int index);  // 0
int PlayerMgrGetCharacterType();            // 0; slot 0's type, -1 read as 0
void PlayerMgrCreateCharacter(int i, int type);
void PlayerMgrDestroyCharacter(int i);
float PlayerMgrGetDistance(int i);          // 0; 0 without a runner or its tracker
void PlayerMgrSetHoldMode(int kind);
void PlayerMgrResetHoldMode();
void PlayerMgrPrepareForPlay();
void PlayerMgrEndWait();
int PlayerMgrEnterStaffRoll();              // 0
void PlayerMgrClearScores();
void PlayerMgrMarkEntered(int i);
