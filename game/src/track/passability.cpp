#include "track/passability.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace {

// The analyser's code letters in its test order, with what each asks of the runner.
struct CodeNeed {
    char letter;
    PassNeed need;
};
const CodeNeed kCodes[] = {
    {'e', PASS_NEED_ROLL}, {'k', PASS_NEED_ROLL}, {'c', PASS_NEED_JUMP_OR_ROLL}, {'*', PASS_NEED_JUMP},
    {'l', PASS_NEED_JUMP}, {'m', PASS_NEED_JUMP_OR_ROLL}, {'h', PASS_NEED_ROLL}, {'w', PASS_NEED_BLOCKED},
    {'#', PASS_NEED_JUMP}, {'$', PASS_NEED_NONE}, {'p', PASS_NEED_NONE}, {'n', PASS_NEED_NONE},
    {'d', PASS_NEED_NONE}, {'r', PASS_NEED_NONE}, {'[', PASS_NEED_NONE}, {']', PASS_NEED_NONE},
    {'o', PASS_NEED_NONE},
};

bool IsGapShapeLeft(int32_t shape) { return shape == 0x10 || shape == 0x20 || shape == 0x40; }
bool IsGapShapeRight(int32_t shape) { return shape == 0x80 || shape == 0x100 || shape == 0x200; }

}  // namespace

PassNeed PassCellNeed(const std::string& cell, int lane) {
    for (const CodeNeed& code : kCodes) {
        if (cell.find(code.letter) != std::string::npos) {
            if (code.letter == 'o' && lane != 1) {
                // A gap cell outside lane 1 opens no way by itself; the gap lane is blocked by the
                // piece, so as a cell it asks nothing.
                return PASS_NEED_NONE;
            }
            return code.need;
        }
    }
    if (cell.empty() || cell == "_") {
        return PASS_NEED_NONE;
    }
    return PASS_NEED_JUMP;  // a spacer
}

void PassAddRow(std::vector<PassRow>* rows, float distance, const std::string* cells, int gapLane) {
    PassRow row;
    row.distance = distance;
    for (int lane = 0; lane < 3; ++lane) {
        row.need[lane] = lane == gapLane ? PASS_NEED_BLOCKED : PassCellNeed(cells[lane], lane);
    }
    rows->push_back(row);
}

std::vector<PassRow> PassRowsOfTemplate(const GameplayTemplate& t) {
    std::vector<int> gapLane(static_cast<size_t>(std::max(t.GetSlotCount(), 0)), -1);
    for (const TrackPieceRequest& r : t.BuildPieceRequestsForTheme(0)) {
        int lane = IsGapShapeLeft(r.shapeMask) ? 0 : IsGapShapeRight(r.shapeMask) ? 2 : -1;
        for (int32_t s = r.startSlot; lane >= 0 && s < r.startSlot + r.slotCount && s < t.GetSlotCount(); ++s) {
            gapLane[static_cast<size_t>(s)] = lane;
        }
    }
    std::vector<PassRow> rows;
    for (int32_t s = 0; s < t.GetSlotCount(); ++s) {
        PassAddRow(&rows, kPassSlotLength * static_cast<float>(s), t.GetSlotCells(s), gapLane[static_cast<size_t>(s)]);
    }
    return rows;
}

PassResult PassCheck(const std::vector<PassRow>& rows) {
    PassResult result;
    const int n = static_cast<int>(rows.size());
    if (n == 0) {
        return result;
    }
    // A state: at row i on lane l, in a jump started at row j (-1 on the ground).
    using State = std::tuple<int, int, int>;
    auto airborne = [&](int j, int r) {
        return j >= 0 && r >= j && rows[static_cast<size_t>(r)].distance - rows[static_cast<size_t>(j)].distance <
                                        kPassJumpLength;
    };
    auto meets = [&](int i, int lane, int j) {
        switch (rows[static_cast<size_t>(i)].need[lane]) {
            case PASS_NEED_BLOCKED: return false;
            case PASS_NEED_JUMP: return airborne(j, i);
            case PASS_NEED_ROLL: return !airborne(j, i);
            default: return true;
        }
    };
    auto standable = [&](int i, int lane, int j) { return meets(i, lane, j); };
    std::set<State> seen;
    std::vector<State> open;
    int furthest = 0;
    auto push = [&](int i, int lane, int j) {
        if (!airborne(j, i)) {
            j = -1;
        }
        if (!standable(i, lane, j)) {
            return;
        }
        if (seen.insert(State(i, lane, j)).second) {
            open.emplace_back(i, lane, j);
        }
    };
    // A take-off at row k needs the ground under the runner at k and at the row before (a jump
    // ending at k leaves no time to leave again at once).
    auto canTakeOff = [&](int j, int k) { return !airborne(j, k) && (k == 0 || !airborne(j, k - 1)); };
    // Arriving at row i: go on with the current jump, or take off here.
    auto arrive = [&](int i, int lane, int j) {
        push(i, lane, j);
        if (canTakeOff(j, i)) {
            push(i, lane, i);
        }
    };
    arrive(0, 1, -1);
    while (!open.empty()) {
        auto [i, lane, j] = open.back();
        open.pop_back();
        furthest = std::max(furthest, i);
        if (i == n - 1) {
            return result;
        }
        arrive(i + 1, lane, j);
        for (int to : {lane - 1, lane + 1}) {
            if (to < 0 || to > 2) {
                continue;
            }
            const float end = rows[static_cast<size_t>(i)].distance + kPassLaneChangeLength;
            int m = i;
            bool clear = true;
            for (; m < n && rows[static_cast<size_t>(m)].distance <= end; ++m) {
                if (!meets(m, lane, j) || !meets(m, to, j)) {
                    clear = false;
                    break;
                }
            }
            if (!clear) {
                continue;
            }
            if (m == n) {
                return result;  // the move covers the last row, unblocked
            }
            arrive(m, to, j);
        }
    }
    result.passable = false;
    result.failRow = std::min(furthest + 1, n - 1);
    return result;
}

std::vector<PassSpacingFault> PassJumpRollSpacing(const GameplayTemplate& t, int minSlots) {
    std::vector<PassSpacingFault> faults;
    for (int lane = 0; lane < 3; ++lane) {
        int lastJump = -1;
        int lastRoll = -1;
        for (int32_t s = 0; s < t.GetSlotCount(); ++s) {
            PassNeed need = PassCellNeed(t.GetCell(s, lane), lane);
            if (need == PASS_NEED_JUMP) {
                if (lastRoll >= 0 && s - lastRoll < minSlots) {
                    faults.push_back({lane, lastRoll, s});
                }
                lastJump = s;
            } else if (need == PASS_NEED_ROLL) {
                if (lastJump >= 0 && s - lastJump < minSlots) {
                    faults.push_back({lane, lastJump, s});
                }
                lastRoll = s;
            }
        }
    }
    return faults;
}
