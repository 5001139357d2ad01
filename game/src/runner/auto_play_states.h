// The move states of the automatic-play driver. Each state looks at the stage's track object
// index around the first runner and steers it with the player's move commands. Created and
// owned by AutoPlay; main thread only. Without track information the queries find nothing and
// the updates do nothing.
#pragma once

#include <cstdint>

class AutoPlay;
struct TrackObjectHit;

class MoveState {
public:
    explicit MoveState(AutoPlay* owner, int param = 0) : owner(owner), parameter(param) {}
    virtual ~MoveState() = default;
    virtual int Enter() { return 0; }
    virtual void Update() {}
    virtual void Exit() {}
    virtual void SetTarget(float distance) { target = distance; }
    virtual void PressUp() { Press(1); }
    virtual void PressDown() { Press(2); }
    virtual void PressLeft() { Press(3); }
    virtual void PressRight() { Press(4); }
    virtual void StepAside();
    // 1..13, higher is better: what lies at the target on the lane.
    virtual int ClassifyLane(int lane);
    virtual int IsLaneFree(int lane);
    virtual int AreNeighboursFree();
    virtual void MoveToLane(int lane);
    virtual int HasGapAhead(int lane);
    virtual int HasEnemyAhead(int lane);
    virtual int CanPressAfterWait(int button);
    virtual int AreOtherLanesBlocked(int lane, float distance);

    // wait := trunc(wait + game-speed frame delta).
    void AdvanceWait();
    // Hands over to the named state, then passes it the distance.
    void HandOver(const char* name, float distance);

    AutoPlay* owner;
    float target = 0.0f;
    int parameter;
    int delay = 0;
    int wait = 0;

protected:
    void Press(int command);
};

// The hit that stands for the one at `hit`: the last kind-256 entry in the six metres from it
// on its lane, else the first entry there; `hit` itself when nothing is found.
TrackObjectHit AutoPlayRefineHit(const TrackObjectHit& hit);

// Creates the state registered under `name`; null for an unknown name or a failed allocation.
MoveState* AutoPlayCreateState(const char* name, AutoPlay* owner);
