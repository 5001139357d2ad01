// The runner character. This build holds only what the spring clouds and the game's rules read:
// the cloud flag and the count of live clouds, the track-follower figures (run, travelled and
// total distance, piece index, at-end flag), the death flags and the speed rate; nothing moves
// them yet, so they hold what they are set to. The character of player slot 0 publishes itself in
// g_pFirstCharacter, that of slot 1 in g_pSecondCharacter; other subsystems reach the runner
// through the free functions below. Main thread only.
#pragma once

#include "scene/scene_obj.h"

#include <cstdint>

class Character : public SceneObj {
public:
    // Publishes this character in the first- (slot 0) or second-character pointer.
    Character(bool isSecondPlayer, int32_t characterType);
    // Clears the pointer that names this character.
    ~Character() override;

    // One cloud of this runner ended.
    void OnCloudGone();

    bool IsSecondPlayer() const { return m_isSecondPlayer != 0; }
    int32_t GetCharacterType() const { return m_characterType; }

    int32_t cloudsOn = 0;    // clouds are emitted and drawn while set
    int32_t cloudCount = 0;  // live clouds

    // Track follower: present while hasTracker is set; the queries read their "without a
    // tracker" values otherwise.
    int32_t hasTracker = 1;
    float runDistance = 0.0f;    // run distance along the track
    float travelled = 0.0f;      // travelled distance
    float totalDistance = 0.0f;  // total distance since the follower's last restart
    float previousTotal = 0.0f;  // total distance one frame earlier
    int32_t pieceIndex = 0;
    int32_t lane = 1;            // 0..2
    int32_t atTrackEnd = 0;
    // Death: a death sequence exists while dead is set; deathFinished is its finished flag.
    int32_t dead = 0;
    int32_t deathFinished = 0;
    float speedRate = 1.0f;
    float currentSpeed = 0.0f;
    int32_t introRun = 1;  // the opening run at the intro speed

private:
    uint8_t m_isSecondPlayer;
    int32_t m_characterType;
};

extern Character* g_pFirstCharacter;
extern Character* g_pSecondCharacter;

// The first runner's cloud flag; 0 without a first runner.
int CharacterAreCloudsOn();

// Queries of the first runner; each answers the value in brackets without a first runner, and
// the follower queries their "without a tracker" value while it has none.
float CharacterGetRunDistance();    // 0; 0 without a tracker
float CharacterGetTravelled();      // 0; 0 without a tracker
float CharacterGetTotalDistance();  // 0; 0 without a tracker
float CharacterGetLastAdvance();    // 0; total minus the previous total; 0 without a tracker
int CharacterGetPieceIndex();       // 0; 0 without a tracker
int CharacterGetLane();             // 0; 1 without a tracker
int CharacterIsAtTrackEnd();        // 0; 1 without a tracker
int CharacterIsDead();              // 0
int CharacterIsDeathFinished();     // 0
float CharacterGetSpeedRate();      // 0
float CharacterGetSpeed();          // 35.0; speed rate x 35.0
float CharacterGetBaseRunSpeed();   // same as CharacterGetSpeed
float CharacterGetCurrentSpeed();   // 0
// Sets the first runner's speed rate; nothing without a first runner.
void CharacterSetSpeedRate(float rate);
// Ends the first runner's intro run; nothing without a first runner.
void CharacterEndIntroRun();
// Kills the first runner with a death kind and kill value: 0 (no runner dies in this build).
int CharacterKill(int32_t kind, int32_t value);
