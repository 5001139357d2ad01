// The select screens at the start of a game, children of the game manager over data bank 61.
// Redemption play runs the roulette: a character reel and a zone reel spin for 60 frames, slowing
// down, unless start stops them, and land away from the last games' characters and zone. Arcade
// play lets the player choose the character, then the zone and difficulty, with left, right and
// start against a 20-second countdown. Both store the selection in the backup data, fade out,
// tell the game manager (message 9) and kill themselves; until bank 61 is loaded they wait
// without drawing. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/screen_input.h"
#include "ui/tessaly.h"

#include <cstdint>

constexpr int kSelectCharacters = 9;
constexpr int kSelectZones = 3;
constexpr int kSelectDifficulties = 3;

class CCharacterSelect : public RvTask {
public:
    static constexpr int32_t kSpinFrames = 60;
    static constexpr int32_t kStepCue = 0x90001;
    static constexpr int32_t kDecideCue = 0x70002;

    // Sets LED panel kind 6 and fills both reels.
    explicit CCharacterSelect(RvTask* parent);
    // In redemption play the fade widget is hidden.
    ~CCharacterSelect() override;

    void PreUpdate() override; // builds the screen once bank 61 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const;
    int32_t Character() const { return m_characterBlock[m_characterPosition]; }
    int32_t Zone() const { return m_zoneBlock[m_zonePosition]; }

    // Shuffles the ids 0..n-1 into `block`; with `previous`, the first entry avoids the previous
    // block's last two ids and the second its last id.
    static void FillCharacterBlock(int32_t* block, const int32_t* previous);
    static void FillZoneBlock(int32_t* block, const int32_t* previous);

    int32_t m_state = 0; // 0 intro, 1 spin, 2 avoid repeats, 4 store, 3 and 5 decided, 7 leaving, 6 done
    CTsTextureCrops* m_pCrops = nullptr;
    enum {
        kBackground, kCharacterPrevious, kCharacterCurrent, kCharacterNext, kDecided, kZonePrevious, kZoneCurrent,
        kZoneNext, kDecidedZone, kIndicator, kPlayerCount
    };
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    CTsPlayer m_players[kPlayerCount];
    int32_t m_characterPosition = 1;
    int32_t m_zonePosition = 1;
    float m_stepTimer = 0.0f; // seconds
    float m_spinCount = 0.0f; // frames
    int32_t m_characterBlock[kSelectCharacters] = {};
    int32_t m_characterNext[kSelectCharacters] = {};
    int32_t m_zoneBlock[kSelectZones] = {};
    int32_t m_zoneNext[kSelectZones] = {};
    int32_t m_previousCharacter = -1;
    int32_t m_currentCharacter = -1;
    int32_t m_previousZone = -1;
    int32_t m_currentZone = -1;
    float m_blinkTimer = 0.0f;
    int32_t m_blinkStep = 0;

private:
    void Build();
    void Spin();
    void Blink();
    void AdvanceCharacters();
    void AdvanceZones();
};

class CCharacterZoneSelect : public RvTask {
public:
    static constexpr float kCountdownFrames = 1200.0f;
    static constexpr float kWarnFrames = 300.0f;
    static constexpr int32_t kStepCue = 0x90001;
    static constexpr int32_t kDecideCue = 0x70002;
    static constexpr int32_t kBeepCue = 0x90003;

    // Sets LED panel kind 6.
    explicit CCharacterZoneSelect(RvTask* parent);
    // In redemption play the fade widget is hidden.
    ~CCharacterZoneSelect() override;

    void PreUpdate() override; // builds the screen once bank 61 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const;
    int32_t Character() const { return m_characterOrder[m_characterPosition]; }
    int32_t Zone() const { return m_zoneOrder[m_zonePosition]; }

    int32_t m_state = 0; // 0 intro, 1 opening, 2 character, 3 confirm, 4 zone, 5 store, 6 and 8 leaving, 7 done
    CTsTextureCrops* m_pCrops = nullptr;
    enum {
        kBackground, kDecorationA, kDecorationB, kCharacterPrevious, kCharacterCurrent, kCharacterNext,
        kZonePrevious, kZoneCurrent, kZoneNext, kDifficultyPrevious, kDifficultyCurrent, kDifficultyNext,
        kDecided, kDecidedZone, kCountdownTens, kCountdownUnits, kConfirm, kLayer0, kPlayerCount = kLayer0 + 3
    };
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    CTsPlayer m_players[kPlayerCount];
    int32_t m_characterOrder[kSelectCharacters] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    int32_t m_characterPosition = 0;
    int32_t m_zoneOrder[kSelectZones] = {0, 1, 2};
    int32_t m_zonePosition = 2;
    int32_t m_difficulty = 0;
    float m_countdown = 0.0f; // game-speed frames
    float m_previousCountdown = 0.0f;
    int32_t m_decorationStep = 0;
    float m_decorationTimer = 0.0f;
    screen::HoldRepeat m_left;
    screen::HoldRepeat m_right;
    float m_leaveTimer = 0.0f; // seconds

private:
    void Build();
    void Decorate();
    void ShowCharacters();
    void ShowZones();
    void Beep();
    void StepCharacter(int direction);
    void StepZone(int direction);
};

// The screens under `parent`; null for a null parent or a failed allocation (the task system owns
// them).
CCharacterSelect* CharacterSelect_Create(RvTask* parent);
CCharacterZoneSelect* CharacterZoneSelect_Create(RvTask* parent);
