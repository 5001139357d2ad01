// The stage result tally: slides in with the runner and the zone, rolls the rings, the play time
// and the score like a slot machine before each lands, then stamps the rank letter. Pictures from
// bank 46 (scenes 51 to 64, crops 80 on texture 90); without the bank it runs its sequence on
// empty players and draws nothing. Draws into environment 52. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// What the tally shows, read from the game at its start.
struct CUIResultValues {
    uint32_t rings = 0;     // at most 999
    uint32_t score = 0;     // at most 999999
    uint32_t time = 0;      // play time, hundredths of a second
    int32_t timeLeft = 0;   // hundredths; 0 or less shows the no-time stamp
    int32_t goal = 0;
    int32_t rank = 4;       // 0 best .. 4
    int32_t character = 0;
    int32_t zone = 0;
};

class CUIResult {
public:
    enum State : uint32_t {
        kEnter = 1, kZone = 2, kPanel = 4, kRings = 8, kTime = 16, kScore = 32,
        kRankWait = 64, kRank = 128, kEffect = 256, kDone = 512,
    };
    enum Part : uint32_t {
        kPartPanel = 1, kPartPictures = 2, kPartFigures = 4, kPartRings = 8, kPartTime = 0x10,
        kPartScore = 0x20, kPartRankWait = 0x40, kPartRank = 0x80, kPartEffect = 0x100,
    };
    static constexpr int32_t kRollSteps = 40;

    CUIResult();
    ~CUIResult();
    CUIResult(const CUIResult&) = delete;
    CUIResult& operator=(const CUIResult&) = delete;

    // Reads the values from the game and starts.
    void Start();
    // Starts with the values given; the opening cue plays only when the tally was hidden.
    void StartWith(const CUIResultValues& values);
    // 0 hides at once; otherwise every part plays its leaving motion and the tally hides when
    // the first panel's has ended.
    void Show(int flag);
    // Jumps to the final pictures; ignored once complete.
    void Skip();
    int IsComplete() const { return m_complete; }
    int IsFinished() const { return m_finished; }
    int IsRankShown() const { return m_rankShown; }
    void Update();
    void Draw();

    // The rank for `score` over the score rule's thresholds for difficulty `difficulty`: 4 below
    // T(4), 3 below T(3), 2 below T(2), 1 below T(1), else 0.
    static int32_t RankFor(uint32_t score, int difficulty);

    int32_t m_shown = 0;
    uint32_t m_state = 0;
    uint32_t m_active = 0;
    CUIResultValues m_values;
    float m_rollSteps = 0.0f;
    float m_rollTimer = 0.0f;
    int32_t m_lastFigures[6] = {};
    int32_t m_soundPlayed = 0;
    int32_t m_finished = 0;
    int32_t m_rankShown = 0;
    int32_t m_complete = 0;

    CTsPlayer m_panel[2];
    CTsPlayer m_zone;
    CTsPlayer m_character;
    CTsPlayer m_rings[3];
    CTsPlayer m_hundredths[2];
    CTsPlayer m_seconds[2];
    CTsPlayer m_score[6];
    CTsPlayer m_noTime;
    CTsPlayer m_timeFrame;
    CTsPlayer m_separator;
    CTsPlayer m_rank;
    CTsPlayer m_rankEffect;

    // Where the last draw put each score digit and the separator (-1 for none), for the tests.
    int32_t m_drawnScoreDigits = 0;
    float m_drawnScoreX[6] = {};
    int32_t m_drawnSeparator = 0;

private:
    // One step of a figure roll over `count` digits; true once the real figures have landed.
    bool Roll(CTsPlayer* digits, int count, uint64_t value, bool skipWhenZero);
    void LandFigures(CTsPlayer* digits, int count, uint64_t value);
    void LandTime();
    void SetState(uint32_t state);
    bool Entering(const CTsPlayer* digits, int count) const;
    void AnimateParts();
    bool NoTime() const { return m_values.timeLeft <= 0; }

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[14] = {};
};
