#include "track_validate.h"

#include "track/track_piece.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

namespace fsgen {
namespace {

bool ReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

size_t CountLinesBeginning(const std::string& text, const char* key) {
    size_t count = 0;
    size_t length = std::strlen(key);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(start, length, key) == 0) {
            ++count;
        }
        start = end + 1;
    }
    return count;
}

bool Near(const ZeVector& v, float x, float y, float z) {
    return std::fabs(v.x - x) <= 1e-5f && std::fabs(v.y - y) <= 1e-5f && std::fabs(v.z - z) <= 1e-5f;
}

}  // namespace

bool ValidateTrackText(const std::string& what, const std::string& text, std::vector<std::string>* faults) {
    const size_t before = faults->size();
    if (text.empty()) {
        faults->push_back(what + ": empty");
    } else if (text.back() != '\n') {
        faults->push_back(what + ": the last line has no line end");
    }
    if (text.find('\r') != std::string::npos) {
        faults->push_back(what + ": holds a carriage return");
    }
    size_t line = 1;
    for (size_t start = 0; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end - start > kTrackMaxLineLength) {
            faults->push_back(what + ": line " + std::to_string(line) + " is over 511 characters");
        }
        start = end + 1;
    }
    return faults->size() == before;
}

bool ValidateTrackPieceText(int theme, const std::string& name, const std::string& text,
                            std::vector<std::string>* faults) {
    const size_t before = faults->size();
    ValidateTrackText(name, text, faults);
    if (CountLinesBeginning(text, "cam_brisko") != CountLinesBeginning(text, "cam_transform")) {
        faults->push_back(name + ": unequal numbers of camera keys");
    }
    std::unique_ptr<TrackPiece> piece(TrackPieceReadMemory(text.data(), text.size(), name.c_str()));
    if (piece == nullptr) {
        faults->push_back(name + ": does not read as a piece: " + TrackPieceLastMessage());
        return false;
    }
    if (piece->knotCount < 2) {
        faults->push_back(name + ": lanes of fewer than 2 knots");
    }
    for (int lane = 0; lane < 3 && piece->knotCount >= 2; ++lane) {
        double sum = 0.0;
        for (int k = 1; k < piece->knotCount; ++k) {
            const ZeVector& a = piece->lanes[lane].knots[k - 1].position;
            const ZeVector& b = piece->lanes[lane].knots[k].position;
            double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
            sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        if (std::fabs(sum - piece->lanes[lane].distance) > 1e-4) {
            faults->push_back(name + ": lane " + std::to_string(lane) + " distance " +
                              std::to_string(piece->lanes[lane].distance) + " is not its chord sum " +
                              std::to_string(sum));
        }
    }
    for (const std::string& scenic : piece->scenicNames) {
        if (scenic.rfind("empty", 0) != 0 && TrackFindSceneryModel(theme, scenic.c_str()) == nullptr) {
            faults->push_back(name + ": scenic name " + scenic + " is no row of the scenery table");
        }
    }
    if (piece->knotCount >= 2) {
        const TrackKnot* lane1 = piece->lanes[1].knots;
        if (piece->shape == TRACK_SHAPE_TRACK_START) {
            if (!Near(lane1[piece->knotCount - 1].position, 0, 0, 0) || !Near(piece->outPosition, 0, 0, 0)) {
                faults->push_back(name + ": a begin piece must end at its origin");
            }
        } else if (!Near(lane1[0].position, 0, 0, 0)) {
            faults->push_back(name + ": must start at its origin");
        }
    }
    return faults->size() == before;
}

bool ValidateTrackPieces(const std::string& folder, std::vector<std::string>* faults) {
    const size_t before = faults->size();
    for (int theme = 0; theme < TRACK_THEME_COUNT; ++theme) {
        const std::string listPath = folder + "/" + TrackGetListFileName(theme);
        std::string listText;
        if (!ReadText(listPath, &listText)) {
            faults->push_back(listPath + ": cannot be read");
            continue;
        }
        ValidateTrackText(TrackGetListFileName(theme), listText, faults);
        std::vector<std::string> names;
        if (!TrackPieceListReadMemory(listText.data(), listText.size(), TrackGetListFileName(theme), &names)) {
            faults->push_back(listPath + ": does not read as a list");
            continue;
        }
        std::set<std::string> listed(names.begin(), names.end());
        for (const TrackModelRow& row : TrackGetPieceModelTable(theme)) {
            if (listed.count(row.name) == 0) {
                faults->push_back(listPath + ": does not name " + row.name);
            }
        }
        std::set<std::pair<int, int>> found;  // shape, height
        for (const std::string& name : names) {
            if (TrackFindPieceModel(theme, name.c_str()) == nullptr) {
                faults->push_back(listPath + ": " + name + " is no row of the piece model table");
            }
            std::string text;
            if (!ReadText(folder + "/" + name, &text)) {
                faults->push_back(name + ": no piece file");
                continue;
            }
            if (ValidateTrackPieceText(theme, name, text, faults)) {
                TrackPiece piece;
                TrackPieceSetName(&piece, name.c_str());
                piece.ParseName();
                if (piece.theme != theme) {
                    faults->push_back(name + ": not of theme " + TrackGetThemeWord(theme));
                }
                found.insert({piece.shape, piece.height});
            }
        }
        auto has = [&](int shapeMask, int heightMask) {
            for (const auto& entry : found) {
                if ((entry.first & shapeMask) != 0 && (entry.second & heightMask) != 0) {
                    return true;
                }
            }
            return false;
        };
        struct Need {
            int shape;
            int heights;
            const char* what;
        };
        const int all = TRACK_HEIGHT_LOW | TRACK_HEIGHT_RAMP_UP | TRACK_HEIGHT_HIGH | TRACK_HEIGHT_RAMP_DOWN;
        const int lowHigh = TRACK_HEIGHT_LOW | TRACK_HEIGHT_HIGH;
        const Need needs[] = {
            {TRACK_SHAPE_STANDARD, all, "Standard"},
            {TRACK_SHAPE_LEFT, all, "Left"},
            {TRACK_SHAPE_RIGHT, all, "Right"},
            {TRACK_SHAPE_GAP_LEFT, lowHigh, "GapLeft"},
            {TRACK_SHAPE_GAP_LEFT_START, lowHigh, "GapLeftStart"},
            {TRACK_SHAPE_GAP_LEFT_END, lowHigh, "GapLeftEnd"},
            {TRACK_SHAPE_GAP_RIGHT, lowHigh, "GapRight"},
            {TRACK_SHAPE_GAP_RIGHT_START, lowHigh, "GapRightStart"},
            {TRACK_SHAPE_GAP_RIGHT_END, lowHigh, "GapRightEnd"},
            {TRACK_SHAPE_TRACK_START, lowHigh, "TrackStart"},
            {TRACK_SHAPE_TRACK_END, lowHigh, "TrackEnd"},
            {TRACK_SHAPE_GAME_START, TRACK_HEIGHT_LOW, "GameStart"},
        };
        for (const Need& need : needs) {
            for (int height = TRACK_HEIGHT_LOW; height <= TRACK_HEIGHT_RAMP_DOWN; height <<= 1) {
                if ((need.heights & height) != 0 && !has(need.shape, height)) {
                    faults->push_back(std::string(TrackGetThemeWord(theme)) + ": no " + need.what +
                                      " piece of height " + std::to_string(height));
                }
            }
        }
        if (!has(TRACK_SHAPE_SET_PIECE_LOOP | TRACK_SHAPE_SET_PIECE_BEND, TRACK_HEIGHT_LOW)) {
            faults->push_back(std::string(TrackGetThemeWord(theme)) + ": no Low loop or bend set piece");
        }
    }
    return faults->size() == before;
}

}  // namespace fsgen
