#include "sample_templates.h"

#include "fsgen.h"
#include "template_validate.h"
#include "track/gameplay_template.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fsgen {
namespace {

// Cells of one lane written with blanks between them.
std::vector<std::string> Cells(const std::string& text) {
    std::vector<std::string> cells;
    std::istringstream in(text);
    std::string cell;
    while (in >> cell) {
        cells.push_back(cell);
    }
    return cells;
}

struct SampleTemplate {
    const char* name;
    const char* level;
    int32_t type;
    std::string lane0;
    std::string lane1;
    std::string lane2;
};

// One lane of `slots` empty cells with `marks` (slot, cell) written over them.
std::string Lane(int slots, std::initializer_list<std::pair<int, const char*>> marks) {
    std::vector<std::string> cells(static_cast<size_t>(slots), "_");
    for (const auto& mark : marks) {
        cells.at(static_cast<size_t>(mark.first)) = mark.second;
    }
    std::string text;
    for (const std::string& cell : cells) {
        text += (text.empty() ? "" : " ") + cell;
    }
    return text;
}

constexpr const char* kEmpty8 = "_ _ _ _ _ _ _ _";
constexpr const char* kEmpty16 = "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";
constexpr const char* kEmpty80 =
    "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ "
    "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";

// Every template must be passable on its own, with no lane asking for a jump and a roll fewer than
// 14 slots apart (the validator checks both).
const SampleTemplate kTemplates[] = {
    // Run openings and endings.
    {"empty", "*", GT_TYPE_EMPTY_STANDARD, kEmpty8, kEmpty8, kEmpty8},
    {"pregame", "*", GT_TYPE_PRE_GAME_START, kEmpty8, "r r r r _ _ _ _", kEmpty8},
    {"gamestart", "*", GT_TYPE_GAME_START, kEmpty8, kEmpty8, kEmpty8},
    // The fixed start runs under the opening guide to its end (run distance 235) and on for as far
    // as automatic play looks ahead once the guide has gone (run distance 256 in every stage
    // kind): nothing but rings, in the middle lane only, so that the guided runner and its mirror
    // image pass whatever lane the guide steers them to.
    {"fixedstart", "*", GT_TYPE_FIXED_START, kEmpty80,
     "_ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ "
     "_ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _",
     kEmpty80},
    // The run's end spring and the boss spring, each across all three lanes, so that a runner in
    // any lane goes on to the next stage or reaches the boss. Springs stand only at a run's end: a
    // spring sends the runner on to the next track.
    {"endspring", "*", GT_TYPE_END_TRACK_SPRING, "_ _ $ _ _ _ _ _", "_ _ $ _ _ _ _ _", "_ _ $ _ _ _ _ _"},
    {"endbossspring", "*", GT_TYPE_END_TRACK_BOSS_SPRING, "_ _ $ _ _ _ _ _", "_ _ $ _ _ _ _ _", "_ _ $ _ _ _ _ _"},
    {"bossstraight1", "*", GT_TYPE_BOSS_BATTLE, kEmpty8, "_ _ r r r r _ _", kEmpty8},
    {"Setpiece1", "*", GT_TYPE_SET_PIECE, kEmpty8, "_ _ r r _ _ _ _", kEmpty8},
    {"Setpiece2", "*", GT_TYPE_SET_PIECE, kEmpty8, kEmpty8, kEmpty8},
    {"Setpiece3", "*", GT_TYPE_SET_PIECE, kEmpty8, "_ _ _ _ r r r _", kEmpty8},
    // The tutorial's course, laid in this order from run distance 0 (2 units a slot) to match the
    // tutorial's lessons: nothing in the middle lane up to the first lesson, a move left at 50
    // with walls ahead in the middle and right lanes; then on lane 0 what the runner is taught
    // there: a jump at 145, rolls at 242 and 342, rings that fill the gauge for the dash at 520,
    // and plain track past the tutorial's end at 630 for its fade-out.
    {"tutorial1", "*", GT_TYPE_TUTORIAL,
     Lane(120, {{50, "r"}, {51, "r"}, {52, "r"}, {53, "r"}, {78, "l"}}),
     Lane(120, {{6, "r"}, {7, "r"}, {8, "r"}, {9, "r"}, {40, "w"}, {90, "w"}}),
     Lane(120, {{12, "w"}, {40, "w"}, {90, "w"}})},
    {"tutorial2", "*", GT_TYPE_TUTORIAL,
     Lane(120, {{4, "h"}, {54, "h"}, {80, "r"}, {81, "r"}, {82, "r"}, {83, "r"}, {90, "r"}, {91, "r"}, {92, "r"},
                {93, "r"}}),
     Lane(120, {{30, "w"}, {100, "w"}}),
     Lane(120, {{30, "w"}, {100, "w"}})},
    {"tutorial3", "*", GT_TYPE_TUTORIAL,
     Lane(120, {{4, "r"}, {5, "r"}, {6, "r"}, {7, "r"}}),
     Lane(120, {}),
     Lane(120, {})},
    // Corners: one piece each.
    {"Corner1", "*", GT_TYPE_CORNER, kEmpty8, "r r r r _ _ _ _", kEmpty8},
    {"CornerObstacles2", "*", GT_TYPE_CORNER, "_ _ _ _ w _ _ _", kEmpty8, "_ _ _ _ w _ _ _"},
    {"extrahardcorner1", "*", GT_TYPE_CORNER, "_ _ p _ _ _ _ _", "_ _ _ _ c _ _ _", kEmpty8},
    {"extrahardcorner2", "3..5", GT_TYPE_CORNER, kEmpty8, "_ _ _ k< _ _ _ _", "_ _ _ _ _ _ n _"},
    // Standards of one piece.
    {"start1", "*", GT_TYPE_STANDARD, kEmpty8, "r r r r _ _ _ _", kEmpty8},
    {"easy8", "2", GT_TYPE_STANDARD, "_ p _ _ _ _ _ _", kEmpty8, "_ _ _ _ _ n _ _"},
    {"onehash", "*", GT_TYPE_STANDARD, kEmpty8, "_ _ _ _ #n _ _ _", kEmpty8},
    {"hard11", "11", GT_TYPE_STANDARD, "_ _ e8 _ _ _ _ _", kEmpty8, "_ _ _ _ _ d _ _"},
    // Longer Standards.
    {"Packing5", "3..5", GT_TYPE_STANDARD, "r r r r r r r r _ _ _ _ _ _ _ _", "_ _ _ _ _ _ w _ _ _ _ _ _ _ _ _",
     kEmpty16},
    {"Packing3", "*", GT_TYPE_STANDARD, kEmpty16, "_ r r r *r _ _ _ _ _ r r lr _ _ _", kEmpty16},
    {"enemy", "*", GT_TYPE_STANDARD, "_ _ _ _ e _ _ _ _ _ _ _ _ _ _ _", "_ _ _ _ _ _ _ _ _ _ _ _ c2 _ _ _",
     "_ _ _ _ _ _ _ _ _ _ k< _ _ _ _ _"},
    {"walls2", "*", GT_TYPE_STANDARD, "_ _ _ _ w _ _ _ _ _ _ _ _ _ _ _", "_ _ _ _ _ _ _ _ _ _ _ _ # _ _ _",
     "_ _ _ _ w _ _ _ _ _ _ _ _ _ _ _"},
    {"impossible4", "*", GT_TYPE_STANDARD, "_ _ _ _ l _ _ _ _ _ _ _ m _ _ _ _ _ _ _ h _ _ _",
     "_ _ _ _ l _ _ _ _ _ _ _ m _ _ _ _ _ _ _ h _ _ _", "_ _ _ _ l _ _ _ _ _ _ _ m _ _ _ _ _ _ _ h _ _ _"},
    {"high_difficult_2", "*", GT_TYPE_STANDARD,
     "o o o o o o o o o o o o o o o o o o o o o o o o",
     "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ hd _ _ _ _ _ _ _",
     "_ _ _ _ _ _ _ _ _ _ w _ _ _ _ _ _ _ _ _ _ _ _ _"},
    {"extrahard18", "*", GT_TYPE_STANDARD,
     "_ _ _ _ _ _ lp _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _",
     "_ _ r _ _ _ _ _ _ _ _ _ mp _ _ _ _ _ _ _ _ _ _ _",
     "o o o o o o o o o o o o o o o o o o o o o o o o"},
    {"begin2", "*", GT_TYPE_STANDARD,
     "_ _ _ _ _ _ _ _ [ _ _ _ ] _ _ _ _ _ _ _ _ _ _ _",
     "_ _ _ _ d _ _ _ [ _ _ _ ] _ _ _ r r r r _ _ _ _",
     "_ _ _ _ _ _ _ _ [ _ _ _ ] _ _ _ _ _ _ _ _ _ _ _"},
};

}  // namespace

bool WriteSampleTemplates(const std::string& root) {
    std::vector<std::unique_ptr<GameplayTemplate>> owned;
    std::vector<const GameplayTemplate*> list;
    for (const SampleTemplate& s : kTemplates) {
        auto t = std::make_unique<GameplayTemplate>();
        t->SetName(s.name);
        t->SetLevelText(s.level);
        t->SetType(s.type);
        if (!t->SetLanes(Cells(s.lane0), Cells(s.lane1), Cells(s.lane2))) {
            std::fprintf(stderr, "fsgen: sample template %s has lanes of unequal length\n", s.name);
            return false;
        }
        list.push_back(t.get());
        owned.push_back(std::move(t));
    }
    const std::string path = root + "/" + kSampleTemplateFile;
    const size_t slash = path.rfind('/');
    if (!MakeFolders(path.substr(0, slash)) || !GameplayTemplateFileWrite(path, list)) {
        return false;
    }
    std::vector<std::string> faults;
    if (!ValidateTemplateFile(path, &faults)) {
        for (const std::string& fault : faults) {
            std::fprintf(stderr, "fsgen: %s: %s\n", path.c_str(), fault.c_str());
        }
        return false;
    }
    return true;
}

}  // namespace fsgen
