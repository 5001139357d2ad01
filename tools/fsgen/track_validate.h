// Checks of the track piece lists and piece files, as the generator and the game expect them.
#pragma once

#include <string>
#include <vector>

namespace fsgen {

// Checks the text of a list or piece file: every line, the last included, ends in "\n"; no "\r";
// no line over 511 characters. Appends one line per fault to `faults`; true when none.
bool ValidateTrackText(const std::string& what, const std::string& text, std::vector<std::string>* faults);

// Checks one piece file of a theme (0..2): the text rules above; it reads as a piece, with three
// lanes of at least 2 knots, each lane's distance its chord sum (within 1e-4), equal numbers of
// "cam_brisko" and "cam_transform" keys, scenic names that are rows of the theme's scenery table
// or begin with "empty", begin pieces ending at their origin and every other piece starting at it.
bool ValidateTrackPieceText(int theme, const std::string& name, const std::string& text,
                            std::vector<std::string>* faults);

// Checks the folder of the three themes' lists and piece files: each list by the text rules,
// naming exactly the rows of its theme's piece model table, each with a file that passes
// ValidateTrackPieceText; and the coverage the generator requests: Standard and banks at all four
// heights, the six gap shapes, TrackStart and TrackEnd at Low and High, GameStart at Low, and a
// set piece at Low that the loop-or-bend mask finds.
bool ValidateTrackPieces(const std::string& folder, std::vector<std::string>* faults);

}  // namespace fsgen
