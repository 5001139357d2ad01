// The runner's power-ups: the dash, the magnet and the shield. Each is one small state object,
// created by a Character and published in a global pointer of its own (DashGet, MagnetGet,
// ShieldGet); named events and the runner's frame drive them. A new object is dormant until
// the first "OnNewGameStarted". Main thread only.
#pragma once

#include <cstdint>

class DashState {
public:
    // Listens to its events (priority 2) until destroyed.
    DashState();
    ~DashState();
    DashState(const DashState&) = delete;
    DashState& operator=(const DashState&) = delete;

    // One frame: a requested stop ends the dash once "OnDashFinishingSoon" came or inside a
    // spring (at once when suspended); a requested start begins it unless suspended.
    void Update();
    int IsActive() const { return active; }

    void OnNewGameStarted(void*);
    void OnDashStarted(void*);
    void OnDashStop(void*);
    void OnDashFinishingSoon(void*);
    void OnDashFinished(void*);
    void OnBriskoDeath(void*);
    void OnBriskoResurrection(void*);
    void OnSpringStart(void*);
    void OnSpringEnd(void*);

    int32_t enabled = 0;
    int32_t startRequested = 0;
    int32_t stopRequested = 0;
    int32_t active = 0;
    int32_t finishingSoon = 0;
    int32_t suspended = 0;
    int32_t stopAllowed = 1;
    int32_t outsideSpring = 1;
};

// The magnet and the shield run by the same timer rule; they differ in their duration rule and
// in how a spring start treats an ending shield.
class TimedPowerUp {
public:
    TimedPowerUp(const char* durationRule, bool keepEndingInSpring);
    virtual ~TimedPowerUp();
    TimedPowerUp(const TimedPowerUp&) = delete;
    TimedPowerUp& operator=(const TimedPowerUp&) = delete;

    // One frame: the clock runs (unless paused by a spring) and ends the power-up when it runs
    // out or while suspended; a request (unless suspended) starts the full duration again.
    void Update();
    int IsActive() const { return active; }
    int IsEndingSoon() const { return endingSoon; }
    void Request() { requested = 1; }
    void Clear() { active = endingSoon = requested = 0; }
    // Lowers the level word by 10, not below 20.
    void LowerLevel();

    void OnNewGameStarted(void*);
    void OnBriskoDeath(void*);
    void OnBriskoResurrection(void*);
    void OnBriskoStumble(void*);
    void OnSpringStart(void*);
    void OnSpringEnd(void*);

    int32_t enabled = 0;
    int32_t requested = 0;
    int32_t active = 0;
    int32_t endingSoon = 0;
    int32_t suspended = 0;
    float remaining = 0.0f;  // seconds
    int32_t level = 35;
    float endingThreshold = 0.6f;
    int32_t springPaused = 0;

protected:
    void Listen();

private:
    const char* m_durationRule;
    bool m_keepEndingInSpring;
};

class MagnetState : public TimedPowerUp {
public:
    // "GetMagnetDuration"; also ends on "OnBriskoRespawn" unless a dash is active.
    MagnetState();
    void OnBriskoRespawn(void*);
};

class ShieldState : public TimedPowerUp {
public:
    // "GetShieldDuration"; a spring start does not pause a shield that is ending.
    ShieldState();
    // Used up by a hit.
    void Consume() { Clear(); }
};

// The published states; null when none.
DashState* DashGet();
MagnetState* MagnetGet();
ShieldState* ShieldGet();
// Publish (replacing what was published); the runner clears a pointer only while it names its
// own object.
void DashSet(DashState* state);
void MagnetSet(MagnetState* state);
void ShieldSet(ShieldState* state);
