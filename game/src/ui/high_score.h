// The high-score table the movie mode lays over its movie, on the pictures of data bank 75: in
// arcade play the three zones' first place and best entry, a page each, two pages a zone; in
// redemption play two record values. The owner calls Update and Draw each frame and Leave to
// turn the page (switch 1) or to take the table off for good (switch 0); it builds the table only
// while bank 75 is loaded. Main thread only.
#pragma once

#include "cabinet/backup_mgr.h"
#include "ui/tessaly.h"

#include <cstdint>

class CUIHighScoreBase {
public:
    virtual ~CUIHighScoreBase() = default;
    virtual void Setup() {}
    virtual void Update() {}
    virtual void Draw() {}
    virtual void Leave(int32_t /*switchPage*/) {}

    int32_t m_page = 0;
    int32_t m_switchRequested = 0;
};

class CUIHighScoreArcade : public CUIHighScoreBase {
public:
    static constexpr int kDigits = 6;
    static constexpr uint32_t kBlankLetter = 26;

    CUIHighScoreArcade();
    ~CUIHighScoreArcade() override;
    void Setup() override;
    void Update() override;
    void Draw() override;
    void Leave(int32_t switchPage) override;

    int32_t GetZone() const { return m_step / 2; }
    // Where the last draw put each digit and letter (x), and how many, for the tests.
    int32_t m_drawnDigits = 0;
    float m_drawnDigitX[kDigits] = {};
    int32_t m_drawnLetters = 0;
    float m_drawnLetterX[3] = {};
    int32_t m_drawnSeparator = 0;

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pFrameScene = nullptr;
    CTsPlayer m_frame;
    Tessaly::CScene* m_pPictureScene = nullptr;
    CTsPlayer m_picture;
    Tessaly::CScene* m_pLetterScene = nullptr;
    CTsPlayer m_letters[3];
    Tessaly::CScene* m_pSeparatorScene = nullptr;
    CTsPlayer m_separator;
    Tessaly::CScene* m_pDigitScene = nullptr;
    CTsPlayer m_digits[kDigits]; // units first
    Tessaly::CScene* m_pZoneScene = nullptr;
    CTsPlayer m_zoneTitle;
    int32_t m_digitCounts[2] = {};
    RankingEntry m_records[2] = {};
    int32_t m_step = 0;

private:
    void LoadRecords();
    void PosePage();
};

class CUIHighScoreRedemption : public CUIHighScoreBase {
public:
    static constexpr int kDigits = 3;

    CUIHighScoreRedemption();
    ~CUIHighScoreRedemption() override;
    void Setup() override;
    void Update() override;
    void Draw() override;
    void Leave(int32_t switchPage) override;

    int32_t m_drawnDigits = 0;
    float m_drawnDigitX[kDigits] = {};

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pFrameScene = nullptr;
    CTsPlayer m_frame;
    Tessaly::CScene* m_pDigitScene = nullptr;
    CTsPlayer m_digits[kDigits];
    int32_t m_digitCounts[2] = {};
    uint32_t m_values[2] = {};

private:
    void PosePage();
};

// The number of decimal digits of `value` (1 for 0), at most `most`.
int32_t HighScore_DigitCount(uint32_t value, int32_t most);
