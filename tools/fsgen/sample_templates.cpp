#include "sample_templates.h"

#include "fsgen.h"
#include "template_validate.h"
#include "track/gameplay_template.h"

#include <cstdio>
#include <memory>
#include <sstream>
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
    const char* lane0;
    const char* lane1;
    const char* lane2;
};

constexpr const char* kEmpty8 = "_ _ _ _ _ _ _ _";
constexpr const char* kEmpty16 = "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";
constexpr const char* kEmpty48 =
    "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";

// Every template must be passable on its own, with no lane asking for a jump and a roll fewer than
// 14 slots apart (the validator checks both).
const SampleTemplate kTemplates[] = {
    // Run openings and endings.
    {"empty", "*", GT_TYPE_EMPTY_STANDARD, kEmpty8, kEmpty8, kEmpty8},
    {"pregame", "*", GT_TYPE_PRE_GAME_START, kEmpty8, "r r r r _ _ _ _", kEmpty8},
    {"gamestart", "*", GT_TYPE_GAME_START, kEmpty8, kEmpty8, kEmpty8},
    // The fixed start runs under the opening guide to its hand-over (run distance 190 and more in
    // every stage kind): nothing but rings, in the middle lane only, so that the guided runner
    // and its mirror image pass whatever lane the guide steers them to.
    {"fixedstart", "*", GT_TYPE_FIXED_START, kEmpty48,
     "_ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _ _ _ r r r r _ _",
     kEmpty48},
    {"endspring", "*", GT_TYPE_END_TRACK_SPRING, kEmpty8, kEmpty8, kEmpty8},
    {"endbossspring", "*", GT_TYPE_END_TRACK_BOSS_SPRING, kEmpty8, kEmpty8, kEmpty8},
    {"bossstraight1", "*", GT_TYPE_BOSS_BATTLE, kEmpty8, "_ _ r r r r _ _", kEmpty8},
    {"Setpiece1", "*", GT_TYPE_SET_PIECE, kEmpty8, "_ _ $ _ _ _ _ _", kEmpty8},
    {"Setpiece2", "*", GT_TYPE_SET_PIECE, kEmpty8, kEmpty8, kEmpty8},
    {"Setpiece3", "*", GT_TYPE_SET_PIECE, kEmpty8, "_ _ _ _ r r r _", kEmpty8},
    {"tutorial1", "*", GT_TYPE_TUTORIAL,
     "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ e _ _ _",
     "_ _ r r l _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ h _ _ _ _ _ _ _ _ _ _ _",
     "_ _ _ _ _ _ _ _ _ _ _ _ w _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _"},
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
     "_ _ $ _ _ _ _ _ _ _ _ _ mp _ _ _ _ _ _ _ _ _ _ _",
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
