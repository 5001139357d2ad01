// The top-ten board of one difficulty zone: ten rows of place, three initials and a score of up
// to six digits, medals on the first three rows, the zone's title and the latest entry below;
// rows are revealed from the bottom up and a new place is highlighted with a fanfare. Owned and
// driven by its creator (the attract demo, the ranking screen), which builds it only while data
// bank 95 is loaded. Main thread only.
#pragma once

#include "cabinet/backup_mgr.h"
#include "ui/tessaly.h"

#include <cstdint>

class CUIRankingBoard {
public:
    static constexpr int kRows = kRankingPlaces;
    static constexpr int kScoreDigits = 6;
    static constexpr uint32_t kBlankLetter = 26;
    static constexpr int32_t kFadeInCue = 0xF0000;
    static constexpr int32_t kFanfareCue = 0x90007;
    static constexpr int kRevealUpdates = 5;

    // The board of difficulty mode `zone` over the ranking record's table and best entry.
    explicit CUIRankingBoard(int32_t zone);
    ~CUIRankingBoard();
    CUIRankingBoard(const CUIRankingBoard&) = delete;
    CUIRankingBoard& operator=(const CUIRankingBoard&) = delete;

    // Keeps `place` only for 1..10.
    void SetNewPlace(uint32_t place);
    // Shows the board and plays its cue (on every call).
    void FadeIn();
    void FadeOut();
    // Once: poses everything at the end of its entry, with the new place's highlight.
    void SkipIntro();
    int32_t IsIntroDone() const { return m_introDone; }
    void Update();
    void Draw();

    // The digits a score shows: 1 for 0, at most six.
    static int32_t ScoreDigitCount(uint32_t score);

    int32_t m_shown = 0;
    RankingEntry* m_pTable = nullptr; // kRows entries
    RankingEntry m_own{};
    uint32_t m_newPlace = 0;
    int32_t m_revealIndex = 0;
    int32_t m_state = 0; // 0 filling, 1 revealing, 2 settled
    int32_t m_rowShown[kRows] = {};
    int32_t m_allShown = 0;
    int32_t m_introDone = 0;
    int32_t m_zone;
    int32_t m_revealCounter = 0; // updates since the last row was revealed

    CTsTextureCrops* m_pCrops = nullptr;
    enum Scene {
        kBoard, kFrame, kHighlightA, kHighlightB, kRowBack, kOwnPlace, kRowInitial, kOwnInitial, kRowPlace,
        kRowSeparator, kRowDigit, kOwnSeparator, kOwnDigit, kMedal, kTitle, kSceneCount
    };
    Tessaly::CScene* m_pScenes[kSceneCount] = {};
    CTsPlayer m_board;
    CTsPlayer m_highlights[2];
    CTsPlayer m_frame;
    CTsPlayer m_medals[3];
    CTsPlayer m_rowBacks[kRows];
    CTsPlayer m_rowPlaces[kRows];
    CTsPlayer m_rowSeparators[kRows];
    CTsPlayer m_rowInitials[kRows * 3];
    CTsPlayer m_rowDigits[kRows * kScoreDigits]; // units first
    CTsPlayer m_ownPlace;
    CTsPlayer m_ownSeparator;
    CTsPlayer m_ownInitials[3];
    CTsPlayer m_ownDigits[kScoreDigits];
    CTsPlayer m_title;

private:
    void Fill();
    void FillRow(const RankingEntry& entry, CTsPlayer* back, CTsPlayer* separator, CTsPlayer* initials,
                 CTsPlayer* digits);
    void Settle();
    void UpdateRow(int row);
    void UpdateOwnRow();
    bool m_skipped = false;
};
