// Checks of a gameplay template file, as the generator and the game expect it.
#pragma once

#include "track/passability.h"

#include <string>
#include <vector>

namespace fsgen {

// Slots that must lie between a cell asking for a jump and one asking for a roll in one lane.
constexpr int kTemplateJumpRollSpacing = 14;

// Checks the text of a template file: every line ends in "\n" (no "\r", none over 511
// characters); after the header, lines come in groups of four, each ending in ","; the three lane
// lines of a template hold equal numbers of cells; the reader reports nothing; every template has
// levels within 1 to 11 ("*" included) and a known type; every level 1 to 11 has the templates a
// run needs (EmptyStandard, PreGameStart, GameStart, FixedStart, SetPiece, EndTrackSpring,
// EndTrackBossSpring, a one-piece Corner and a one-piece Standard, and a longer Standard), the
// file has Tutorial templates whose course passes the tutorial's runner (TutorialCourseCheck),
// "bossstraight1" (BossBattle, 8 slots) and the demo templates by name; every template is
// passable alone and no lane asks for a jump and a roll fewer than
// kTemplateJumpRollSpacing slots apart; every opening a game starts on (redemption play and stage
// one, see TemplateOpeningRows) reaches the opening guide's hand-over and its guided runner passes
// it (GuidedOpeningCheck). Answers true when all hold; otherwise appends one line per fault to
// `faults`.
bool ValidateTemplateText(const std::string& text, std::vector<std::string>* faults);
// The guided stretch at a game's start, read from the opening guide's table: the runner keeps
// lane 1 until the guide's left command, changes to lane 0 (both lanes passing for a lane change's
// length), keeps lane 0 until the right command and changes back the same way, and runs on lane
// 1 to the hand-over. On its lane every row must ask for nothing, but for rows needing a roll
// shortly after the guide's roll and rows needing a jump inside the guide's jump. `rows` are in run
// order with run distances from the run's start (distances without a row are plain track); with
// `mustReach` they must reach the hand-over. Answers true when the guided runner reaches the
// hand-over; otherwise false with the reason in `why`.
bool GuidedOpeningCheck(const std::vector<PassRow>& rows, std::string* why, bool mustReach = true);
// The run distance at which the opening guide hands over to the player.
float GuidedOpeningEnd();

// The tutorial's course: the Tutorial templates among `templates`, in their order, from run
// distance 0 (slot s of a template at 2.0 x s after the ones before it).
std::vector<PassRow> TutorialCourseRows(const std::vector<const GameplayTemplate*>& templates);
// The tutorial's runner on `rows` (in run order, distances without a row plain track), moved only
// by the tutorial's event table: it keeps lane 1 and changes lanes at the table's lane moves (both
// lanes passing for a lane change's length); on its lane every row must ask for nothing, but for
// rows needing a roll shortly after a roll of the table and rows needing a jump inside a jump of
// the table. The rows must reach the table's end. Answers true when the runner gets there;
// otherwise false with the reason in `why`.
bool TutorialCourseCheck(const std::vector<PassRow>& rows, std::string* why);

// The opening a game starts on, as the generator lays it for a stage kind (0 redemption play,
// 1 stage one): a lead-in of plain track, then templates of these types in this order (three
// EmptyStandards, a PreGameStart, a GameStart and a FixedStart).
constexpr int kTemplateOpeningKinds = 2;
constexpr int kTemplateOpeningLength = 6;
extern const int32_t kTemplateOpeningTypes[kTemplateOpeningLength];
const char* TemplateOpeningName(int kind);
float TemplateOpeningLeadIn(int kind);
// The rows of that opening with these templates in its places, slot s of a template at 2.0 x s
// after the ones before it; the lead-in's rows ask for nothing.
std::vector<PassRow> TemplateOpeningRows(int kind, const GameplayTemplate* const (&templates)[kTemplateOpeningLength]);

// The same over a file; a file that cannot be read is a fault.
bool ValidateTemplateFile(const std::string& path, std::vector<std::string>* faults);

}  // namespace fsgen
