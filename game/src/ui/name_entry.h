// The name entry after a ranked arcade score: a grid of the 26 letters, delete and end, a cursor
// moved with the four directions and start to confirm, within 30 seconds. The three initials are
// checked against the refused names, stored as the last initials of the backup data, and the
// screen tells the game manager (message 8) and kills itself. A child of the game manager over
// data bank 89; it waits without drawing until that bank is loaded and stands still at pause
// level 1 or more. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/screen_input.h"
#include "ui/tessaly.h"

#include <cstdint>

// Refused names: row 0 is three blanks (26), the others words and abbreviations an operator would
// not want shown, letters 0 = A, shorter ones padded with blanks.
constexpr int kBannedNameCount = 40;
extern const int32_t kBannedNames[kBannedNameCount][3];
// The row of the refused names that `letters` equals (the first match), or -1.
int NameEntry_FindBanned(const int32_t letters[3]);

class CNameEntry : public RvTask {
public:
    static constexpr int kCells = 28;
    static constexpr int kDeleteCell = 26;
    static constexpr int kEndCell = 27;
    static constexpr int32_t kBlank = 26;
    static constexpr float kTimerFrames = 1800.0f;
    static constexpr int32_t kOpenCue = 0xA0002;
    static constexpr int32_t kMoveCue = 0x50002;
    static constexpr int32_t kConfirmCue = 0x70002;
    static constexpr int32_t kDeleteCue = 0x90000;
    static constexpr int32_t kTickCue = 0x90003;

    // Player numbers.
    enum {
        kBackground = 0,
        kLetter0 = 1,       // the glyph of cell i is kLetter0 + i
        kButton0 = 29,      // the button of cell i is kButton0 + i
        kDigitOnes = 57,
        kDigitTens = 58,
        kEntered0 = 59,     // entered letters 0 to 2
        kMarker0 = 62,      // slot markers 0 to 2
        kDecorationA = 65,
        kDecorationB = 66,
        kPlayerCount = 67
    };

    // Sets LED panel kind 3.
    explicit CNameEntry(RvTask* parent);
    ~CNameEntry() override;

    void PreUpdate() override; // builds the screen once bank 89 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const;
    int32_t Cell() const { return m_row * 6 + m_column; }
    // Where cell (row, column) is drawn.
    static float CellX(int32_t column) { return 140.0f + 160.0f * float(column); }
    static float CellY(int32_t row) { return 692.0f + 176.0f * float(row); }

    CTsPlayer m_players[kPlayerCount];
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[kPlayerCount] = {};
    int32_t m_state = 0;    // 0 intro, 1 opening, 2 entry, 3 finish, 4 and 5 leaving, 6 done
    float m_stateTime = 0.0f;
    float m_timer = kTimerFrames;
    float m_previousTimer = kTimerFrames;
    int32_t m_row = 0;
    int32_t m_column = 0;
    int32_t m_letters[3] = {-1, -1, -1}; // -1 empty, 0..25 a letter, 26 blank
    int32_t m_count = 0;                 // the slot being edited
    screen::HoldRepeat m_directions[4];  // left, right, up, down
    int32_t m_started[kCells] = {};
    int32_t m_blinkRow = 0;
    float m_blinkTime = 0.0f;

private:
    void Build();
    void Intro();
    void Entry(float step);
    void Finish();
    void Move(int direction);
    void Confirm();
    void Select(int32_t cell);
    void Deselect(int32_t cell);
    void Preview(int slot, int32_t letter);
    void Blink(float step);
};

// The screen under `parent`; null for a null parent or a failed allocation (the task system owns
// it).
CNameEntry* NameEntry_Create(RvTask* parent);
