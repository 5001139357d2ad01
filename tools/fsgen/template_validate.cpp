#include "template_validate.h"

#include "track/gameplay_template.h"
#include "track/passability.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

}  // namespace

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
