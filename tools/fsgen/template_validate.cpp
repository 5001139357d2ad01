#include "template_validate.h"

#include "runner/opening_guide.h"
#include "track/gameplay_template.h"
#include "track/passability.h"
#include "ui/tutorial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace fsgen {
namespace {

const char* const kDemoNames[] = {
    "start1",      "Corner1",          "Packing5",         "CornerObstacles2", "Setpiece1", "enemy",
    "walls2",      "Setpiece2",        "impossible4",      "extrahardcorner1", "easy8",     "Packing3",
    "high_difficult_2", "extrahardcorner2", "Setpiece3", "extrahard18",      "begin2",
};

// Cells of a lane line: fields after the fifth, up to a "/" field, text after the last comma not
// counted.
size_t CellCount(const std::string& line) {
    size_t fields = 0;
    size_t cells = 0;
    size_t start = 0;
    for (size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
        if (fields >= 5) {
            if (line.compare(start, comma - start, "/") == 0) {
                break;
            }
            ++cells;
        }
        ++fields;
        start = comma + 1;
    }
    return cells;
}

// The guide's moves as the guided runner makes them: a roll passes what needs one from a little
// after the command for a short stretch; a jump passes what needs one inside its arc. Both kept
// well inside what the runner does at the guide's reduced speed.
constexpr float kGuidedRollFrom = 2.0f;
constexpr float kGuidedRollTo = 14.0f;
constexpr float kGuidedJumpFrom = 4.0f;
constexpr float kGuidedJumpTo = 16.0f;

// Run distance of the guide's first row of `kind` and `value` (any value when negative), or -1.
float GuideRow(int32_t kind, int32_t value) {
    for (int32_t i = 0; i < OpeningGuide::kRowCount; ++i) {
        const OpeningGuideRow& row = OpeningGuide::kRows[i];
        if (row.kind == kind && (value < 0 || row.value == value)) {
            return row.time;
        }
    }
    return -1.0f;
}

// Opening guide rows: runner commands (kind 2: 1 jump, 2 roll, 3 left, 4 right) and the hand-over
// (kind 3).
constexpr int32_t kGuideCommand = 2;
constexpr int32_t kGuideDone = 3;

std::string Distance(float d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(d));
    return text;
}

// Whether a runner on a lane passes what the row asks there, rolling or jumping at that moment;
// and what it meets when it does not.
bool Passes(PassNeed need, bool rolled, bool jumped) {
    return need == PASS_NEED_NONE || (rolled && (need == PASS_NEED_ROLL || need == PASS_NEED_JUMP_OR_ROLL)) ||
           (jumped && (need == PASS_NEED_JUMP || need == PASS_NEED_JUMP_OR_ROLL));
}

std::string Meets(PassNeed need) {
    return need == PASS_NEED_BLOCKED ? "a gap or a wall"
           : need == PASS_NEED_ROLL  ? "something to roll under"
                                     : "something to jump";
}

}  // namespace

const int32_t kTemplateOpeningTypes[kTemplateOpeningLength] = {
    GT_TYPE_EMPTY_STANDARD, GT_TYPE_EMPTY_STANDARD, GT_TYPE_EMPTY_STANDARD,
    GT_TYPE_PRE_GAME_START, GT_TYPE_GAME_START,     GT_TYPE_FIXED_START,
};

const char* TemplateOpeningName(int kind) {
    return kind == 0 ? "redemption play" : "stage one";
}

float TemplateOpeningLeadIn(int kind) {
    // Redemption play starts on the first template's piece; stage one on its 16-unit track start.
    return kind == 0 ? 0.0f : 16.0f;
}

std::vector<PassRow> TemplateOpeningRows(int kind,
                                         const GameplayTemplate* const (&templates)[kTemplateOpeningLength]) {
    std::vector<PassRow> rows;
    const float leadIn = TemplateOpeningLeadIn(kind);
    for (float d = 0.0f; d < leadIn; d += kPassSlotLength) {
        PassRow row;
        row.distance = d;
        rows.push_back(row);
    }
    float at = leadIn;
    for (const GameplayTemplate* t : templates) {
        if (t == nullptr) {
            continue;
        }
        for (PassRow row : PassRowsOfTemplate(*t)) {
            row.distance += at;
            rows.push_back(row);
        }
        at += kPassSlotLength * float(t->GetSlotCount());
        // The GameStart template lies on the game-start piece, twice as long as its eight slots;
        // the rest of the piece is plain track.
        if (t->GetType() == GT_TYPE_GAME_START) {
            for (const float end = at + kPassSlotLength * float(t->GetSlotCount()); at < end; at += kPassSlotLength) {
                PassRow row;
                row.distance = at;
                rows.push_back(row);
            }
        }
    }
    return rows;
}

float GuidedOpeningEnd() {
    return GuideRow(kGuideDone, -1);
}

bool GuidedOpeningCheck(const std::vector<PassRow>& rows, std::string* why, bool mustReach) {
    const float left = GuideRow(kGuideCommand, 3);
    const float roll = GuideRow(kGuideCommand, 2);
    const float jump = GuideRow(kGuideCommand, 1);
    const float right = GuideRow(kGuideCommand, 4);
    const float end = GuidedOpeningEnd();
    const float change = kPassLaneChangeLength;
    float reached = 0.0f;
    for (const PassRow& row : rows) {
        const float d = row.distance;
        if (d >= end) {
            break;
        }
        reached = d + kPassSlotLength;
        // The lanes the guided runner is on at this row.
        bool lane[3] = {false, false, false};
        if (d < left + change || (d >= right && d <= end)) {
            lane[1] = true;
        }
        if (d >= left && d < right + change) {
            lane[0] = true;
        }
        for (int l = 0; l < 3; ++l) {
            if (!lane[l]) {
                continue;
            }
            const PassNeed need = row.need[l];
            const bool rolled = d >= roll + kGuidedRollFrom && d <= roll + kGuidedRollTo;
            const bool jumped = d >= jump + kGuidedJumpFrom && d <= jump + kGuidedJumpTo;
            if (!Passes(need, rolled, jumped)) {
                *why = "the guided runner meets " + Meets(need) + " on lane " + std::to_string(l) + " at " +
                       Distance(d);
                return false;
            }
        }
    }
    if (mustReach && reached < end) {
        *why = "the opening ends at " + Distance(reached) + ", before the guide hands over at " + Distance(end);
        return false;
    }
    return true;
}

std::vector<PassRow> TutorialCourseRows(const std::vector<const GameplayTemplate*>& templates) {
    std::vector<PassRow> rows;
    float at = 0.0f;
    for (const GameplayTemplate* t : templates) {
        if (t == nullptr || t->GetType() != GT_TYPE_TUTORIAL) {
            continue;
        }
        for (PassRow row : PassRowsOfTemplate(*t)) {
            row.distance += at;
            rows.push_back(row);
        }
        at += kPassSlotLength * float(t->GetSlotCount());
    }
    return rows;
}

bool TutorialCourseCheck(const std::vector<PassRow>& rows, std::string* why) {
    // The tutorial's own moves, from its event table: lane changes, jumps and rolls, and its end.
    struct Move {
        float distance;
        int32_t command;
    };
    std::vector<Move> moves;
    float end = -1.0f;
    float firstLesson = -1.0f;
    for (int i = 0; i < CTutorial::kEventCount; ++i) {
        const CTutorial::Event& e = CTutorial::kEvents[i];
        if (e.kind == CTutorial::kAction && e.value >= 1 && e.value <= 4) {
            moves.push_back({e.distance, e.value});
        } else if (e.kind == CTutorial::kPause && firstLesson < 0.0f) {
            firstLesson = e.distance;
        } else if (e.kind == CTutorial::kEnd && end < 0.0f) {
            end = e.distance;
        }
    }
    const float change = kPassLaneChangeLength;
    float reached = 0.0f;
    for (const PassRow& row : rows) {
        const float d = row.distance;
        if (d >= end) {
            break;
        }
        reached = d + kPassSlotLength;
        // The lanes the runner is on at this row: lane 1 from the start, each lane change covering
        // both lanes for its length.
        bool lane[3] = {false, false, false};
        int on = 1;
        for (const Move& m : moves) {
            if (m.command != 3 && m.command != 4) continue;
            if (d < m.distance) break;
            const int to = std::max(0, std::min(2, on + (m.command == 3 ? -1 : 1)));
            if (d < m.distance + change) lane[on] = true;
            on = to;
        }
        lane[on] = true;
        bool rolled = false;
        bool jumped = false;
        for (const Move& m : moves) {
            rolled = rolled || (m.command == 2 && d >= m.distance + kGuidedRollFrom && d <= m.distance + kGuidedRollTo);
            jumped = jumped || (m.command == 1 && d >= m.distance + kGuidedJumpFrom && d <= m.distance + kGuidedJumpTo);
        }
        for (int l = 0; l < 3; ++l) {
            const PassNeed need = row.need[l];
            if (lane[l] && !Passes(need, rolled, jumped)) {
                *why = "the tutorial's runner meets " + Meets(need) + " on lane " + std::to_string(l) + " at " +
                       Distance(d) +
                       (d < firstLesson ? ", before its first lesson at " + Distance(firstLesson) : "");
                return false;
            }
        }
    }
    if (reached < end) {
        *why = "the tutorial's course ends at " + Distance(reached) + ", before the tutorial ends at " + Distance(end);
        return false;
    }
    return true;
}

bool ValidateTemplateText(const std::string& text, std::vector<std::string>* faults) {
    const size_t before = faults->size();
    auto fault = [&](const std::string& s) { faults->push_back(s); };

    // Lines as written.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            fault("the last line has no line end");
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) {
        fault("the file is empty");
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\r') != std::string::npos) {
            fault("line " + std::to_string(i + 1) + " holds a \"\\r\"");
        }
        if (lines[i].size() > kGameplayTemplateMaxLine) {
            fault("line " + std::to_string(i + 1) + " is longer than 511 characters");
        }
    }
    if ((lines.size() - 1) % 4 != 0) {
        fault("the template lines do not come in groups of four");
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i].back() != ',') {
            fault("line " + std::to_string(i + 1) + " does not end in \",\"");
        }
    }
    for (size_t i = 1; i + 2 < lines.size(); i += 4) {
        size_t a = CellCount(lines[i]), b = CellCount(lines[i + 1]), c = CellCount(lines[i + 2]);
        if (a != b || a != c) {
            fault("lines " + std::to_string(i + 1) + " to " + std::to_string(i + 3) + " hold " + std::to_string(a) +
                  ", " + std::to_string(b) + " and " + std::to_string(c) + " cells");
        }
    }

    std::vector<std::string> messages;
    GameplayTemplateSet set;
    GameplayTemplateReadBuffer(text.data(), text.size(), &set, &messages);
    for (const std::string& m : messages) {
        fault("reader: " + m);
    }

    // Per template.
    bool tutorial = false;
    bool boss = false;
    for (const auto& t : set) {
        const std::string name = t->GetName();
        const int32_t levels = t->GetLevels();
        if (levels != -1 && (levels == 0 || (static_cast<uint32_t>(levels) & ~0x7FFu) != 0)) {
            fault("template \"" + name + "\" has levels outside 1 to 11 (\"" + t->GetLevelText() + "\")");
        }
        bool known = false;
        for (int i = 0; i < kGameplayTemplateTypeCount; ++i) {
            known = known || t->GetType() == (1 << i);
        }
        if (!known) {
            fault("template \"" + name + "\" has no known type");
        }
        if (t->GetSlotCount() < 1) {
            fault("template \"" + name + "\" has no slots");
        }
        tutorial = tutorial || t->GetType() == GT_TYPE_TUTORIAL;
        boss = boss || (name == "bossstraight1" && t->GetType() == GT_TYPE_BOSS_BATTLE && t->GetSlotCount() == 8);
        PassResult pass = PassCheck(PassRowsOfTemplate(*t));
        if (!pass.passable) {
            fault("template \"" + name + "\" is not passable (stuck before slot " + std::to_string(pass.failRow) + ")");
        }
        for (const PassSpacingFault& s : PassJumpRollSpacing(*t, kTemplateJumpRollSpacing)) {
            fault("template \"" + name + "\" asks for a jump and a roll in lane " + std::to_string(s.lane) +
                  " at slots " + std::to_string(s.firstSlot) + " and " + std::to_string(s.secondSlot));
        }
    }
    if (!tutorial) {
        fault("no Tutorial template");
    } else {
        // The tutorial run lays every Tutorial template in file order.
        std::vector<const GameplayTemplate*> all;
        for (const auto& t : set) {
            all.push_back(t.get());
        }
        std::string why;
        if (!TutorialCourseCheck(TutorialCourseRows(all), &why)) {
            fault(why);
        }
    }
    if (!boss) {
        fault("no \"bossstraight1\" BossBattle template of 8 slots");
    }
    for (const char* demo : kDemoNames) {
        bool found = false;
        for (const auto& t : set) {
            found = found || std::strcmp(t->GetName(), demo) == 0;
        }
        if (!found) {
            fault(std::string("no template \"") + demo + "\"");
        }
    }

    // Per level: what a run of that level selects. Piece counts use the grass theme; only set
    // pieces depend on it, and they count one piece in every theme.
    struct Need {
        int32_t type;
        int maxPieces;  // -1: any size
        const char* what;
    };
    const Need needs[] = {
        {GT_TYPE_EMPTY_STANDARD, -1, "EmptyStandard"}, {GT_TYPE_PRE_GAME_START, -1, "PreGameStart"},
        {GT_TYPE_GAME_START, -1, "GameStart"},         {GT_TYPE_FIXED_START, -1, "FixedStart"},
        {GT_TYPE_SET_PIECE, -1, "SetPiece"},           {GT_TYPE_END_TRACK_SPRING, -1, "EndTrackSpring"},
        {GT_TYPE_END_TRACK_BOSS_SPRING, -1, "EndTrackBossSpring"}, {GT_TYPE_CORNER, 1, "one-piece Corner"},
        {GT_TYPE_STANDARD, 1, "one-piece Standard"},
    };
    for (int level = 1; level <= 11; ++level) {
        bool longer = false;
        for (const Need& need : needs) {
            bool found = false;
            for (const auto& t : set) {
                if (!GameplayTemplateLevelMatches(t->GetLevels(), level) || t->GetType() != need.type) {
                    continue;
                }
                int pieces = 0;
                for (const TrackPieceRequest& r : t->BuildPieceRequestsForTheme(0)) {
                    pieces += (r.slotCount + 7) / 8;
                }
                found = found || need.maxPieces < 0 || pieces <= need.maxPieces;
                longer = longer || (need.type == GT_TYPE_STANDARD && pieces > 1);
            }
            if (!found) {
                fault("level " + std::to_string(level) + " has no " + need.what + " template");
            }
        }
        if (!longer) {
            fault("level " + std::to_string(level) + " has no Standard template longer than one piece");
        }
    }

    // Per level and stage kind: every opening a game can start on, each template of a place's type
    // in turn, passes the guided runner. A fault shared by several levels is told once.
    std::set<std::string> told;
    for (int level = 1; level <= 11; ++level) {
        std::vector<const GameplayTemplate*> candidates[kTemplateOpeningLength];
        bool complete = true;
        for (int i = 0; i < kTemplateOpeningLength; ++i) {
            for (const auto& t : set) {
                if (t->GetType() == kTemplateOpeningTypes[i] && GameplayTemplateLevelMatches(t->GetLevels(), level)) {
                    candidates[i].push_back(t.get());
                }
            }
            complete = complete && !candidates[i].empty();
        }
        if (!complete) {
            continue; // reported above
        }
        for (int kind = 0; kind < kTemplateOpeningKinds; ++kind) {
            size_t pick[kTemplateOpeningLength] = {};
            for (int combination = 0; combination < 4096; ++combination) {
                const GameplayTemplate* chosen[kTemplateOpeningLength];
                std::string names;
                for (int i = 0; i < kTemplateOpeningLength; ++i) {
                    chosen[i] = candidates[i][pick[i]];
                    names += std::string(i > 0 ? ", " : "") + chosen[i]->GetName();
                }
                std::string why;
                if (!GuidedOpeningCheck(TemplateOpeningRows(kind, chosen), &why) &&
                    told.insert(std::to_string(kind) + names + why).second) {
                    fault("level " + std::to_string(level) + ", " + TemplateOpeningName(kind) + " opening (" + names +
                          "): " + why);
                }
                int i = kTemplateOpeningLength - 1;
                while (i >= 0 && ++pick[i] == candidates[i].size()) {
                    pick[i--] = 0;
                }
                if (i < 0) {
                    break;
                }
            }
        }
    }
    return faults->size() == before;
}

bool ValidateTemplateFile(const std::string& path, std::vector<std::string>* faults) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        faults->push_back("cannot read " + path);
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ValidateTemplateText(text, faults);
}

}  // namespace fsgen
