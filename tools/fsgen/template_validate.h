// Checks of a gameplay template file, as the generator and the game expect it.
#pragma once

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
// file has a Tutorial, "bossstraight1" (BossBattle, 8 slots) and the demo templates by name; every
// template is passable alone and no lane asks for a jump and a roll fewer than
// kTemplateJumpRollSpacing slots apart. Answers true when all hold; otherwise appends one line per
// fault to `faults`.
bool ValidateTemplateText(const std::string& text, std::vector<std::string>* faults);
// The same over a file; a file that cannot be read is a fault.
bool ValidateTemplateFile(const std::string& path, std::vector<std::string>* faults);

}  // namespace fsgen
