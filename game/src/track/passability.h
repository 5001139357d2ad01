// Whether a runner can get through a stretch of run: rows of three lane cells at run distances,
// checked against the runner's moves (jump 3.0 high and 28 units long, a roll held as long as it
// is needed, lane changes of 4.67 units). Pure computation, no game state.
#pragma once

#include "track/gameplay_template.h"

#include <string>
#include <vector>

// What a lane cell asks of the runner.
enum PassNeed : int {
    PASS_NEED_NONE = 0,
    PASS_NEED_JUMP = 1,
    PASS_NEED_ROLL = 2,
    PASS_NEED_JUMP_OR_ROLL = 3,
    PASS_NEED_BLOCKED = 4,  // nothing gets through
};

constexpr float kPassJumpLength = 28.0f;   // 48 frames at 35 units per second
constexpr float kPassJumpHeight = 3.0f;
constexpr float kPassLaneChangeLength = 4.67f;  // 8 advances at 35 units per second
constexpr float kPassSlotLength = 2.0f;

struct PassRow {
    float distance = 0.0f;
    PassNeed need[3] = {PASS_NEED_NONE, PASS_NEED_NONE, PASS_NEED_NONE};
};

// The need of a cell on `lane`, by its first code letter (the analyser's letter order). A cell
// with no code letter that is not empty ("_" or "") is a spacer and asks for a jump.
PassNeed PassCellNeed(const std::string& cell, int lane);

// Appends the row of one slot: the three cells at `distance`; `gapLane` (0 or 2; -1 for none) is
// blocked whatever its cell says.
void PassAddRow(std::vector<PassRow>* rows, float distance, const std::string* cells, int gapLane);

// The rows of a template alone: slot s at 2.0 x s, the gap lane of each gap request blocked over
// all of its slots.
std::vector<PassRow> PassRowsOfTemplate(const GameplayTemplate& t);

struct PassResult {
    bool passable = true;
    int failRow = -1;  // the first row no way reaches, when not passable
};

// A runner starting on lane 1 at the first row must reach the last row, keeping its lane or
// moving one lane at a time (each move covering kPassLaneChangeLength with both lanes unblocked
// in every row it covers, their jump and roll needs met as well), never standing on a blocked lane, in the air at every row that needs a
// jump and on the ground at every row that needs a roll. A jump may start at any row where the
// runner was on the ground at that row and the one before; a roll is held as long as needed.
// Rows must be in run order.
PassResult PassCheck(const std::vector<PassRow>& rows);

// Lanes whose cells ask for a jump and a roll (in either order) fewer than `minSlots` slots apart;
// each entry is (lane, first slot, second slot).
struct PassSpacingFault {
    int lane;
    int firstSlot;
    int secondSlot;
};
std::vector<PassSpacingFault> PassJumpRollSpacing(const GameplayTemplate& t, int minSlots);
