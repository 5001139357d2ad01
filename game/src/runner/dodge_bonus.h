// The runner's close-dodge detector. This build pays no dodge bonus: actions are ignored and the
// update does nothing. Owned by its Character; main thread only.
#pragma once

#include <cstdint>

class Character;

class DodgeBonusDetector {
public:
    explicit DodgeBonusDetector(Character* runner) : m_runner(runner) {}

    // The runner started a jump, roll or lane change (`action`).
    void OnAction(int32_t /*action*/) {}
    void Update() {}

    Character* GetRunner() const { return m_runner; }

private:
    Character* m_runner;
};
