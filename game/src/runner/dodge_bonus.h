// The runner's close-dodge detector: a jump, roll or lane change started inside an obstacle's
// distance window (in the boss stage: a missile's) is remembered, and paid through the score once
// the object has passed with the runner still alive and on its feet. Owned by its Character;
// main thread only. Without a stage manager or track info every operation does nothing.
#pragma once

#include <cstdint>
#include <vector>

class Character;

// One remembered dodge.
struct PendingDodge {
    int32_t object = 0; // owner tag of the track object's entry
    int32_t action = 0; // obstacles: runner action (2, 4, 8); missiles: dodge type (16, 32, 64)
    int32_t kind = 0;   // kind bit of the track object
};

class DodgeBonusDetector {
public:
    // Reads the distance windows from the script numbers (a missing one reads 0).
    explicit DodgeBonusDetector(Character* runner);

    // The runner started a jump (2), roll (4) or lane change (8).
    void OnAction(int32_t action);
    // Once per frame: pays and forgets the records whose object has passed.
    void Update();
    void RegisterObstacleDodge(int32_t action);
    void RegisterMissileDodge(int32_t action);
    // Forgets every record; owner tags start again with each new track object tree, so the
    // runner calls this when its tracker restarts on a new run.
    void Clear();

    Character* GetRunner() const { return m_runner; }
    const std::vector<PendingDodge>& PendingObstacles() const { return m_obstacles; }
    const std::vector<PendingDodge>& PendingMissiles() const { return m_missiles; }

private:
    // Pays and removes the records of `list` found in [from, to] on any lane; `missiles` selects
    // the missile kind mask and award.
    void CheckList(std::vector<PendingDodge>* list, float from, float to, bool missiles);

    Character* m_runner;
    float m_min[5] = {};
    float m_max[5] = {};
    std::vector<PendingDodge> m_obstacles;
    std::vector<PendingDodge> m_missiles;
};
