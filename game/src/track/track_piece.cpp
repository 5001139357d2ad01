/*
 * Reads track pieces from text files, writes them back and picks pieces for laying a track. A line
 * source hands lines to PieceReader, which collects keys and values and builds the piece's arrays
 * only once the whole text has passed its checks. TrackLoadPieceList fills one shared list that
 * owns the loaded pieces; pools merely point into it and must not be used after
 * TrackFreeAllPieces. The writers undo the reader's coordinate changes, so a written piece can be
 * read again. Separate tables per theme turn full model names into bank and model ids.
 */
#include "track/track_piece.h"

#include "zerith/ze_scalar.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Short row names of the model tables, without "qdh_<theme>_".
// grass: 37 piece rows, 47 scenery rows
const char* const kGrassPieces[] = {"bankl_01", "bankr_01", "begin_01", "corkscrewl_01", "corkscrewr_01", "down_01", "down_bankl_01", "down_bankr_01", "end_01", "gapl_01", "gapl_begin_01", "gapl_end_01", "gapr_01", "gapr_begin_01", "gapr_end_01", "high_bankl_01", "high_bankr_01", "high_begin_01", "high_end_01", "high_gapl_01", "high_gapl_begin_01", "high_gapl_end_01", "high_gapr_01", "high_gapr_begin_01", "high_gapr_end_01", "high_straight_01", "high_straight_02", "loopl_01", "loopr_01", "sbendl_01", "sbendr_01", "start_01", "straight_01", "straight_02", "up_01", "up_bankl_01", "up_bankr_01"};
// Ids pair with the names above by position, so a row must be added to or removed from both arrays
// at the same index. Two names may share an id: high_straight_01 and high_straight_02 are both 39.
const int32_t kGrassPieceIds[] = {0, 5, 10, 11, 12, 13, 16, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 39, 41, 42, 43, 44, 45, 48, 121, 122, 125, 128};
const char* const kGrassScenery[] = {"bankl_01_scn01", "bankl_01_scn02", "bankr_01_scn01", "bankr_01_scn02", "down_01_scn01", "down_bankl_01_scn01", "down_bankr_01_scn01", "start_01_scn01", "straight_01_scn01", "straight_01_scn01M", "straight_01_scn02", "straight_01_scn02M", "straight_01_scn03", "straight_01_scn03M", "straight_01_scn04", "straight_01_scn04M", "straight_01_scn05", "straight_01_scn05M", "straight_01_scn06", "straight_01_scn06M", "straight_01_scn07", "straight_01_scn07M", "straight_01_scn08", "straight_01_scn08M", "straight_01_scn09", "straight_01_scn09M", "straight_01_scn10", "straight_01_scn10M", "straight_01_scn11", "straight_01_scn11M", "straight_01_scn12", "straight_01_scn12M", "straight_01_scn13", "straight_01_scn13M", "straight_01_scn14", "straight_01_scn14M", "straight_01_scn15", "straight_01_scn15M", "straight_01_scn16", "straight_01_scn16M", "straight_01_scn17", "straight_01_scn17M", "straight_01_scn18", "straight_01_scn18M", "up_01_scn01", "up_bankl_01_scn01", "up_bankr_01_scn01"};
const int32_t kGrassSceneryIds[] = {1, 3, 6, 8, 14, 17, 20, 46, 49, 50, 53, 54, 57, 58, 61, 62, 65, 66, 69, 70, 73, 74, 77, 78, 81, 82, 85, 86, 89, 90, 93, 94, 97, 98, 101, 102, 105, 106, 109, 110, 113, 114, 117, 118, 123, 126, 129};
// beach: 36 piece rows, 30 scenery rows
const char* const kBeachPieces[] = {"bankl_01", "bankr_01", "begin_01", "down_01", "down_bankl_01", "down_bankr_01", "end_01", "gapl_01", "gapl_begin_01", "gapl_end_01", "gapr_01", "gapr_begin_01", "gapr_end_01", "high_bankl_01", "high_bankr_01", "high_begin_01", "high_end_01", "high_gapl_01", "high_gapl_begin_01", "high_gapl_end_01", "high_gapr_01", "high_gapr_begin_01", "high_gapr_end_01", "high_straight_01", "high_straight_02", "sbendl_01", "sbendr_01", "start_01", "straight_01", "straight_02", "straight_03", "up_01", "up_bankl_01", "up_bankr_01", "corkscrewl_01", "corkscrewr_01"};
// The corkscrew rows stand last with ids 9 and 10. Rows are found by name, so neither array has to
// be sorted.
const int32_t kBeachPieceIds[] = {0, 3, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31, 39, 40, 41, 42, 43, 44, 70, 71, 72, 9, 10};
const char* const kBeachScenery[] = {"bankl_scn_01", "bankr_scn_01", "bankr_scn_02", "high_straight_scn_01", "high_straight_scn_02", "high_straight_scn_03", "high_straight_scn_04", "high_straight_scn_04_M", "high_straight_scn_05", "high_straight_scn_06", "straight_scn_01", "straight_scn_01_M", "straight_scn_02", "straight_scn_02_M", "straight_scn_03", "straight_scn_03_M", "straight_scn_04", "straight_scn_04_M", "straight_scn_05", "straight_scn_05_M", "straight_scn_06", "straight_scn_07", "straight_scn_08", "straight_scn_09", "straight_scn_10", "straight_scn_11", "straight_scn_12", "straight_scn_13", "straight_scn_14", "straight_scn_whale"};
const int32_t kBeachSceneryIds[] = {1, 4, 6, 32, 33, 34, 35, 36, 37, 38, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 57, 58, 60, 61, 62, 64, 66, 67, 69};
// temple: 36 piece rows, 22 scenery rows
const char* const kTemplePieces[] = {"bankl_01", "bankr_01", "begin_01", "corkscrewl_01", "corkscrewr_01", "down_01", "down_bankl_01", "down_bankr_01", "end_01", "gapl_01", "gapl_begin_01", "gapl_end_01", "gapr_01", "gapr_begin_01", "gapr_end_01", "high_bankl_01", "high_bankr_01", "high_begin_01", "high_end_01", "high_gapl_01", "high_gapl_begin_01", "high_gapl_end_01", "high_gapr_01", "high_gapr_begin_01", "high_gapr_end_01", "high_straight_01", "high_straight_02", "loopl_01", "loopr_01", "sbendl_01", "sbendr_01", "start_01", "straight_01", "up_01", "up_bankl_01", "up_bankr_01"};
const int32_t kTemplePieceIds[] = {0, 5, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 35, 36, 37, 38, 39, 40, 41, 66, 69, 72};
const char* const kTempleScenery[] = {"bankl_01_scn01", "bankl_01_scn02", "bankr_01_scn01", "bankr_01_scn02", "down_01_scn01", "straight_01_scn01", "straight_01_scn01L", "straight_01_scn01R", "straight_01_scn02", "straight_01_scn02M", "straight_01_scn03", "straight_01_scn03L", "straight_01_scn03R", "straight_01_scn04", "straight_01_scn05", "straight_01_scn06", "straight_01_scn07", "straight_01_scn08", "straight_01_scn09", "up_01_scn01", "up_bankl_01_scn01", "up_bankr_01_scn01"};
const int32_t kTempleSceneryIds[] = {1, 3, 6, 8, 14, 46, 42, 44, 48, 49, 54, 52, 53, 55, 57, 59, 61, 63, 64, 67, 70, 73};

std::vector<TrackModelRow> BuildTable(int theme, const char* const* parts, const int32_t* ids, size_t count) {
    // The rows keep bare c_str() pointers, so the strings must never move or be freed. Each string
    // sits in its own heap block because a growing vector of plain strings would move short ones
    // together with their text.
    static std::vector<std::unique_ptr<std::string>> s_names;
    std::vector<TrackModelRow> rows;
    for (size_t i = 0; i < count; ++i) {
        // The theme word goes between the prefix and the short name: "bankl_01" in the grass table
        // becomes "qdh_grass_bankl_01".
        s_names.push_back(std::make_unique<std::string>(std::string("qdh_") + TrackGetThemeWord(theme) + "_" + parts[i]));
        rows.push_back({s_names.back()->c_str(), TrackGetThemeBankId(theme), ids[i]});
    }
    return rows;
}

// The row count comes from the id array alone, so a name array that is shorter than its ids would
// be read past its end.
#define TRACK_TABLE(theme, parts, ids) BuildTable(theme, parts, ids, sizeof(ids) / sizeof(ids[0]))

// The tables are built on the first call and stay for the life of the program, so pointers to
// their rows remain valid. Their order has to match the theme numbers used as the index. A theme
// outside 0 to 2 gets an empty table, which lets the find functions simply return null.
const std::vector<TrackModelRow>& PieceTable(int theme) {
    static const std::vector<TrackModelRow> s_tables[3] = {
        TRACK_TABLE(TRACK_THEME_GRASS, kGrassPieces, kGrassPieceIds),
        TRACK_TABLE(TRACK_THEME_BEACH, kBeachPieces, kBeachPieceIds),
        TRACK_TABLE(TRACK_THEME_TEMPLE, kTemplePieces, kTemplePieceIds),
    };
    static const std::vector<TrackModelRow> s_empty;
    return theme >= 0 && theme < 3 ? s_tables[theme] : s_empty;
}

const std::vector<TrackModelRow>& SceneryTable(int theme) {
    static const std::vector<TrackModelRow> s_tables[3] = {
        TRACK_TABLE(TRACK_THEME_GRASS, kGrassScenery, kGrassSceneryIds),
        TRACK_TABLE(TRACK_THEME_BEACH, kBeachScenery, kBeachSceneryIds),
        TRACK_TABLE(TRACK_THEME_TEMPLE, kTempleScenery, kTempleSceneryIds),
    };
    static const std::vector<TrackModelRow> s_empty;
    return theme >= 0 && theme < 3 ? s_tables[theme] : s_empty;
}

#undef TRACK_TABLE

}  // namespace

// ---- Pieces

TrackPiece::TrackPiece() {
    inPosition.Clear();
    inRotation.Clear();
    outPosition.Clear();
    outRotation.Clear();
    name[0] = '\0';
}

TrackPiece::~TrackPiece() { Release(); }

// Frees the arrays the piece owns and nulls each pointer, so a second call does nothing. That
// matters because TrackFreeAllPieces calls it just before delete, whose destructor calls it again.
void TrackPiece::Release() {
    for (TrackPieceLane& lane : lanes) {
        delete[] lane.knots;
        lane.knots = nullptr;
    }
    knotCount = 0;
    if (cameras != nullptr) {
        delete[] cameras->characterKeys;
        delete[] cameras->transformKeys;
        delete cameras;
        cameras = nullptr;
    }
    if (volumes != nullptr) {
        delete[] volumes->volumes;
        delete volumes;
        volumes = nullptr;
    }
    scenicNames.clear();
}

float TrackPiece::GetAverageLength() const {
    return (lanes[0].distance + lanes[1].distance + lanes[2].distance) / 3.0f;
}

// Gives the average lane length in steps of 16 units, shifted by half a unit: 100 gives 100.5 / 16
// = 6.28 and so class 6, while 15.5 is the first length in class 1. The pools compare this class
// with their length limit.
int TrackPiece::GetLengthClass() const {
    const double lengthClass = (double(GetAverageLength()) + 0.5) * 0.0625;
    // Corrupt distances (NaN, infinite, huge) count as longer than any limit.
    if (!(lengthClass < 2147483647.0)) {
        return INT32_MAX;
    }
    // Both ends are checked before the cast because converting a double outside the range of int
    // is undefined.
    return lengthClass > -2147483648.0 ? int(lengthClass) : INT32_MIN;
}

// Splits the name at each "_" and reads theme, height and shape by position. In
// "qdh_grass_high_gapr_begin_01" part 1 is the theme, part 2 the height, part 3 the shape word and
// part 4 selects the start of the gap. Without a height word, as in "qdh_grass_gapl_01", the piece
// is low and the shape word moves up to part 2.
void TrackPiece::ParseName() {
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '_') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    parts.push_back(current);
    auto part = [&](size_t i) -> const std::string& {
        // A missing part reads as an empty string, so a short name needs no length checks and ends
        // up as a low, standard piece.
        static const std::string s_none;
        return i < parts.size() ? parts[i] : s_none;
    };
    // TrackGetThemeWord must return a word for each theme below TRACK_THEME_COUNT, since a null
    // can't be compared with a string. If no word matches, theme keeps the value it had.
    for (int t = 0; t < TRACK_THEME_COUNT; ++t) {
        if (part(1) == TrackGetThemeWord(t)) {
            theme = t;
        }
    }
    size_t shapeIndex = 3;
    if (part(2) == "high") {
        height = TRACK_HEIGHT_HIGH;
    } else if (part(2) == "up") {
        height = TRACK_HEIGHT_RAMP_UP;
    } else if (part(2) == "down") {
        height = TRACK_HEIGHT_RAMP_DOWN;
    } else {
        height = TRACK_HEIGHT_LOW;
        shapeIndex = 2;
    }
    const std::string& word = part(shapeIndex);
    const std::string& next = part(shapeIndex + 1);
    if (word == "start") {
        shape = TRACK_SHAPE_GAME_START;
    } else if (word == "bankr") {
        shape = TRACK_SHAPE_RIGHT;
    } else if (word == "bankl") {
        shape = TRACK_SHAPE_LEFT;
    } else if (word == "sbendr" || word == "sbendl") {
        shape = TRACK_SHAPE_SET_PIECE_BEND;
    } else if (word == "begin") {
        shape = TRACK_SHAPE_TRACK_START;
    } else if (word == "end") {
        shape = TRACK_SHAPE_TRACK_END;
    } else if (word == "corkscrewr" || word == "corkscrewl") {
        shape = TRACK_SHAPE_SET_PIECE_CORKSCREW;
    } else if (word == "loopr" || word == "loopl") {
        shape = TRACK_SHAPE_SET_PIECE_LOOP;
    } else if (word == "gapr") {
        shape = next == "begin" ? TRACK_SHAPE_GAP_RIGHT_START
                : next == "end" ? TRACK_SHAPE_GAP_RIGHT_END
                                : TRACK_SHAPE_GAP_RIGHT;
    } else if (word == "gapl") {
        shape = next == "begin" ? TRACK_SHAPE_GAP_LEFT_START
                : next == "end" ? TRACK_SHAPE_GAP_LEFT_END
                                : TRACK_SHAPE_GAP_LEFT;
    } else {
        // Any other word lands here, such as "straight", or the "01" that follows the height in
        // "qdh_grass_up_01".
        shape = TRACK_SHAPE_STANDARD;
    }
}

void TrackPieceSetName(TrackPiece* piece, const char* name) {
    std::strncpy(piece->name, name, kTrackMaxPieceName);
    // strncpy writes no terminator when the name fills the limit, so this line closes a name that
    // was cut.
    piece->name[kTrackMaxPieceName] = '\0';
}

// ---- Line sources

namespace {

void FinishLine(std::string* line, bool sawNewline, bool* tooLong) {
    // A "\r" counts as part of the line end only in front of a newline: "abc\r\n" gives "abc", but
    // a last line "abc\r" without a newline keeps it. The length is measured after this, so the
    // "\r" doesn't count towards the limit.
    if (sawNewline && !line->empty() && line->back() == '\r') {
        line->pop_back();
    }
    *tooLong = line->size() > kTrackMaxLineLength;
}

// Holds only the latest message; each new one replaces it until TrackPieceClearMessage empties it.
std::string s_lastMessage;

// The format may use at most two %s. With a single one the second argument is passed but unused,
// which printf permits. Text beyond 767 characters is cut.
void Message(const char* format, const char* a, const char* b = "") {
    char text[768];
    std::snprintf(text, sizeof(text), format, a, b);
    s_lastMessage = text;
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

bool TrackFileLineSource::Next(std::string* line, bool* tooLong) {
    line->clear();
    // Reading one character ahead tells the end of the file from an empty line: "a\n" gives one
    // line, "a\n\n" gives "a" and then an empty one. c has to stay an int so that EOF differs from
    // every character.
    int c = std::getc(m_file);
    if (c == EOF) {
        return false;
    }
    bool sawNewline = false;
    for (; c != EOF; c = std::getc(m_file)) {
        if (c == '\n') {
            sawNewline = true;
            break;
        }
        *line += char(c);
    }
    FinishLine(line, sawNewline, tooLong);
    return true;
}

// Null data is treated as empty whatever size says. The bytes aren't copied, so they must outlive
// the source.
TrackMemoryLineSource::TrackMemoryLineSource(const void* data, size_t size)
    : m_data(static_cast<const char*>(data)), m_size(data != nullptr ? size : 0) {}

bool TrackMemoryLineSource::Next(std::string* line, bool* tooLong) {
    line->clear();
    if (m_pos >= m_size) {
        return false;
    }
    const char* start = m_data + m_pos;
    const void* found = std::memchr(start, '\n', m_size - m_pos);
    size_t length = found != nullptr ? size_t(static_cast<const char*>(found) - start) : m_size - m_pos;
    line->assign(start, length);
    // Steps over the newline only if there was one. For "ab\ncd" the position goes from 0 to 3 and
    // then to 5, where the next call returns false, the same lines the file source would give.
    m_pos += length + (found != nullptr ? 1 : 0);
    FinishLine(line, found != nullptr, tooLong);
    return true;
}

const std::string& TrackPieceLastMessage() { return s_lastMessage; }
void TrackPieceClearMessage() { s_lastMessage.clear(); }

// ---- List reader

bool TrackPieceListRead(TrackLineSource* source, const char* what, std::vector<std::string>* names) {
    // Names are gathered here and moved out at the end, so a refused list leaves the caller with
    // an empty vector and not with half of the names.
    std::vector<std::string> read;
    std::string line;
    bool tooLong = false;
    while (source->Next(&line, &tooLong)) {
        if (tooLong) {
            Message("track: piece list %s refused: a line is longer than 511 characters", what);
            names->clear();
            return false;
        }
        // Empty lines are kept as empty names.
        read.push_back(line);
    }
    *names = std::move(read);
    return true;
}

bool TrackPieceListReadMemory(const void* data, size_t size, const char* what, std::vector<std::string>* names) {
    TrackMemoryLineSource source(data, size);
    return TrackPieceListRead(&source, what, names);
}

bool TrackPieceListReadFile(const char* path, std::vector<std::string>* names) {
    // Cleared before opening, so a missing file doesn't leave names from an earlier call.
    names->clear();
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        Message("track: cannot open piece list %s", path);
        return false;
    }
    TrackFileLineSource source(file);
    bool ok = TrackPieceListRead(&source, path, names);
    std::fclose(file);
    return ok;
}

// ---- Piece reader

namespace {

// Reads up to three numbers separated by commas; missing ones stay 0, so "1,2.5" gives 1, 2.5, 0.
// Text that isn't a number also counts as 0.
ZeVector ParseVector(const std::string& line) {
    ZeVector v;
    v.Clear();
    float* out[3] = {&v.x, &v.y, &v.z};
    const char* p = line.c_str();
    for (int i = 0; i < 3 && p != nullptr; ++i) {
        *out[i] = float(std::atof(p));
        p = std::strchr(p, ',');
        if (p != nullptr) {
            ++p;
        }
    }
    return v;
}

// The clamp matters where long is 64 bits wide and a plain cast would drop the upper half. A line
// without digits gives 0, which the "Lane" key then refuses as fewer than 2 knots.
int32_t ParseInt(const std::string& line) {
    long value = std::strtol(line.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return int32_t(value);
}

// A line shorter than the key simply doesn't match. Text after the key is ignored, so "Lane 0"
// counts as "Lane".
bool BeginsWith(const std::string& line, const char* key) { return line.compare(0, std::strlen(key), key) == 0; }

enum class Key { None, In, Out, Distance, EndFrame, Lane, Knot, CamBrisko, CamTransform, Volume, Scenic };

// A small state machine fed one line at a time. While pending is 0 a line goes to Start, which
// names the key and how many value lines follow; otherwise it goes to Value. Poses, distances and
// scenic names are written to the piece directly, while knots, cameras and volumes wait in vectors
// until Finish has checked them.
struct PieceReader {
    TrackPiece* piece;
    const char* name;
    int lane = 0;                        // the lane being filled
    int32_t laneCount[3] = {-1, -1, -1}; // its "Lane" value, -1 before one
    std::vector<TrackKnot> knots[3];
    std::vector<TrackCameraKey> brisko;
    std::vector<TrackCameraKey> transform;
    std::vector<TrackVolume> volumes;
    int32_t endFrame = 0;
    std::string refusal;

    Key key = Key::None;
    int pending = 0;
    int valueIndex = 0;
    ZeVector values[4];
    int32_t volumeKind = 0;

    // Keeps the first reason only. Reading carries on after a refusal, and later problems are
    // often just results of the first one.
    void Refuse(const char* why) {
        if (refusal.empty()) {
            refusal = why;
        }
    }

    // Most keys match by their beginning, but "distance", "end_frame", "SetPiece" and "trigger"
    // must fill the line exactly. An unknown line leaves pending at 0, so it is skipped and the
    // next line is tried as a key.
    void Start(const std::string& line) {
        valueIndex = 0;
        if (BeginsWith(line, "in_3")) {
            key = Key::In, pending = 2;
        } else if (BeginsWith(line, "out_3")) {
            key = Key::Out, pending = 2;
        } else if (line == "distance") {
            key = Key::Distance, pending = 1;
        } else if (line == "end_frame") {
            key = Key::EndFrame, pending = 1;
        } else if (BeginsWith(line, "Lane")) {
            key = Key::Lane, pending = 1;
        } else if (BeginsWith(line, "Knot")) {
            key = Key::Knot, pending = 2;
        } else if (BeginsWith(line, "cam_brisko")) {
            key = Key::CamBrisko, pending = 2;
        } else if (BeginsWith(line, "cam_transform")) {
            key = Key::CamTransform, pending = 2;
        } else if (line == "SetPiece") {
            key = Key::Volume, pending = 4, volumeKind = TRACK_VOLUME_SET_PIECE;
        } else if (line == "trigger") {
            key = Key::Volume, pending = 4, volumeKind = TRACK_VOLUME_TRIGGER;
        } else if (BeginsWith(line, "colli")) {
            key = Key::Volume, pending = 4, volumeKind = TRACK_VOLUME_COLLI;
        } else if (BeginsWith(line, "Scenic")) {
            key = Key::Scenic, pending = 1;
        } else {
            key = Key::None, pending = 0;
        }
    }

    // The first switch deals with keys that take one plain value and stores anything else as a
    // vector. Once the last value has arrived, the second switch turns the collected vectors into
    // a pose, knot, camera key or volume.
    void Value(const std::string& line) {
        switch (key) {
        case Key::Distance:
            if (lane >= 3) {
                Refuse("a fourth lane");
            } else {
                piece->lanes[lane].distance = float(std::atof(line.c_str()));
                // A lane without a "Lane" key passes here with its count still at -1, and Finish
                // refuses it later.
                if (laneCount[lane] >= 0 && int32_t(knots[lane].size()) != laneCount[lane]) {
                    Refuse("a lane's knot count differs from its \"Lane\" value");
                }
                // "distance" closes the lane, so it has to come after that lane's knots; whatever
                // follows belongs to the next lane.
                ++lane;
            }
            break;
        case Key::EndFrame:
            endFrame = ParseInt(line);
            break;
        case Key::Lane: {
            int32_t n = ParseInt(line);
            if (lane >= 3) {
                Refuse("a fourth lane");
            } else if (laneCount[lane] >= 0) {
                Refuse("a second \"Lane\" key in one lane");
            } else if (n < 2) {
                Refuse("a lane of fewer than 2 knots");
            } else {
                laneCount[lane] = n;
                // Overwritten by each lane in turn. Finish compares all three counts with it, so
                // in the end it holds for the whole piece.
                piece->knotCount = n;
            }
            break;
        }
        case Key::Scenic:
            piece->scenicNames.push_back(line);
            break;
        default:
            // The index stays within the four slots because Start resets it and no key asks for
            // more than 4 values.
            values[valueIndex] = ParseVector(line);
            break;
        }
        ++valueIndex;
        // Keys with one value reach 0 straight away and fall through to the second switch, where
        // they match no case and only the key is reset.
        if (--pending > 0) {
            return;
        }
        // The file's X axis points the other way. Mirroring it negates x in positions and reverses
        // the rotations about Y and Z, while the rotation about X keeps its sign. AppendPose makes
        // the same changes in reverse.
        ZeVector position = values[0];
        position.x = -position.x;
        ZeVector rotation = values[1];
        rotation.y = -rotation.y;
        rotation.z = -rotation.z;
        switch (key) {
        case Key::In:
        case Key::Out: {
            ZeVector heading;
            heading.Clear();
            // The ends of a piece keep only their turn about Y, measured from the opposite
            // direction: 30 in the file becomes 150. The other two angles are dropped.
            heading.y = 180.0f - values[1].y;
            (key == Key::In ? piece->inPosition : piece->outPosition) = position;
            (key == Key::In ? piece->inRotation : piece->outRotation) = heading;
            break;
        }
        case Key::Knot:
            if (lane >= 3) {
                Refuse("a fourth lane");
            } else if (laneCount[lane] < 0) {
                // The count must be known first, because it is what limits how many knots the lane
                // may take.
                Refuse("a \"Knot\" key before its lane's \"Lane\" key");
            } else if (int32_t(knots[lane].size()) >= laneCount[lane]) {
                Refuse("more \"Knot\" keys than the lane's \"Lane\" value");
            } else {
                knots[lane].push_back({position, rotation});
            }
            break;
        case Key::CamBrisko:
            brisko.push_back({position, rotation});
            break;
        case Key::CamTransform:
            transform.push_back({position, rotation});
            break;
        case Key::Volume: {
            TrackVolume volume;
            volume.position = position;
            volume.rotation = rotation;
            // The offset is mirrored in x like the position but isn't a rotation, so y and z stay
            // as they are.
            volume.localOffset = values[2];
            volume.localOffset.x = -volume.localOffset.x;
            // The file gives full sizes, so a width of 10 is stored as a half extent of 5.
            volume.halfExtents = values[3] * 0.5f;
            volume.kind = volumeKind;
            volumes.push_back(volume);
            break;
        }
        default:
            break;
        }
        key = Key::None;
    }

    // Builds the piece's arrays; false when refused.
    bool Finish() {
        // Runs its checks only if nothing was refused while reading. After them each lane has the
        // same number of knots, at least 2, since "Lane" accepts no less.
        if (refusal.empty()) {
            for (int i = 0; i < 3; ++i) {
                if (laneCount[i] < 0) {
                    Refuse("fewer than three lanes");
                } else if (int32_t(knots[i].size()) != laneCount[i]) {
                    Refuse("a lane's knot count differs from its \"Lane\" value");
                } else if (laneCount[i] != piece->knotCount) {
                    Refuse("lanes of unequal knot counts");
                }
            }
        }
        if (!refusal.empty()) {
            Message("track: piece file %s refused: %s", name, refusal.c_str());
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            // The piece owns these arrays from here on, and TrackPiece::Release frees them with
            // delete[].
            piece->lanes[i].knots = new TrackKnot[knots[i].size()];
            std::copy(knots[i].begin(), knots[i].end(), piece->lanes[i].knots);
        }
        // Key i of one camera list belongs with key i of the other, so lists of different lengths
        // can't be paired. With 5 and 4 keys a message is given and the piece is still returned,
        // only without cameras.
        if (!brisko.empty() && brisko.size() == transform.size()) {
            piece->cameras = new TrackCameraBlock;
            piece->cameras->count = int32_t(brisko.size());
            piece->cameras->endFrame = endFrame;
            piece->cameras->characterKeys = new TrackCameraKey[brisko.size()];
            piece->cameras->transformKeys = new TrackCameraKey[brisko.size()];
            std::copy(brisko.begin(), brisko.end(), piece->cameras->characterKeys);
            std::copy(transform.begin(), transform.end(), piece->cameras->transformKeys);
        } else if (!brisko.empty() || !transform.empty()) {
            Message("track: piece file %s: unequal numbers of \"cam_brisko\" and \"cam_transform\" keys; "
                    "no camera block%s", name, "");
        }
        // Without volumes the pointer stays null instead of pointing to an empty set, and the
        // writer tests for that.
        if (!volumes.empty()) {
            piece->volumes = new TrackVolumeSet;
            piece->volumes->count = int32_t(volumes.size());
            piece->volumes->volumes = new TrackVolume[volumes.size()];
            std::copy(volumes.begin(), volumes.end(), piece->volumes->volumes);
        }
        return true;
    }
};

}  // namespace

// Returns a new piece that the caller owns, or null if the text is refused. The name isn't in the
// text: it must be passed in, because ParseName takes theme, height and shape from it. Until
// release() the unique_ptr frees the piece on each early return.
TrackPiece* TrackPieceRead(TrackLineSource* source, const char* name) {
    auto piece = std::make_unique<TrackPiece>();
    TrackPieceSetName(piece.get(), name);
    piece->ParseName();
    PieceReader reader;
    reader.piece = piece.get();
    reader.name = name;
    std::string line;
    bool tooLong = false;
    while (source->Next(&line, &tooLong)) {
        if (tooLong) {
            Message("track: piece file %s refused: a line is longer than 511 characters", name);
            return nullptr;
        }
        // Value lines are never tested for keys, so a scenic name that happens to read "Lane" is
        // still taken as a name.
        if (reader.pending > 0) {
            reader.Value(line);
        } else {
            reader.Start(line);
        }
    }
    if (!reader.Finish()) {
        return nullptr;
    }
    return piece.release();
}

TrackPiece* TrackPieceReadMemory(const void* data, size_t size, const char* name) {
    TrackMemoryLineSource source(data, size);
    return TrackPieceRead(&source, name);
}

TrackPiece* TrackPieceReadFile(const char* path, const char* name) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        Message("track: cannot open piece file %s", path);
        return nullptr;
    }
    TrackFileLineSource source(file);
    // The source only borrows the file, so it is closed here whether or not the piece was
    // accepted.
    TrackPiece* piece = TrackPieceRead(&source, name);
    std::fclose(file);
    return piece;
}

// ---- Writers

namespace {

void AppendVector(std::string* out, float x, float y, float z) {
    char text[96];
    // Nine significant digits are enough to get the same float back. Adding 0.0 turns -0 into 0,
    // so a mirrored coordinate of zero isn't written as "-0".
    std::snprintf(text, sizeof(text), "%.9g,%.9g,%.9g\n", double(x) + 0.0, double(y) + 0.0, double(z) + 0.0);
    *out += text;
}

// A position and a rotation back in file coordinates.
void AppendPose(std::string* out, const ZeVector& position, const ZeVector& rotation) {
    AppendVector(out, -position.x, position.y, position.z);
    AppendVector(out, rotation.x, -rotation.y, -rotation.z);
}

}  // namespace

namespace {

// A text line as the readers give it back: a "\r" at the end of the content would be read as part
// of the line end, so it is not written.
void AppendTextLine(std::string* out, const std::string& text) {
    size_t end = text.size();
    // Drops a whole run of "\r", so "abc\r\r" is written as "abc".
    while (end > 0 && text[end - 1] == '\r') {
        --end;
    }
    out->append(text, 0, end);
    *out += '\n';
}

}  // namespace

std::string TrackPieceListWrite(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        AppendTextLine(&out, name);
    }
    return out;
}

// Writes the keys in the order the reader depends on: "Lane" before its knots, and "distance" last
// because it closes the lane. Theme, height and shape aren't written, so reading the text back
// needs the same name again.
std::string TrackPieceFileWrite(const TrackPiece& piece) {
    std::string out;
    char text[64];
    out += "in_3\n";
    AppendVector(&out, -piece.inPosition.x, piece.inPosition.y, piece.inPosition.z);
    // The reader's formula is its own inverse: a stored 150 is written as 30 and read as 180 - 30
    // = 150. The other two angles were dropped on reading and go out as 0.
    AppendVector(&out, 0.0f, 180.0f - piece.inRotation.y, 0.0f);
    out += "out_3\n";
    AppendVector(&out, -piece.outPosition.x, piece.outPosition.y, piece.outPosition.z);
    AppendVector(&out, 0.0f, 180.0f - piece.outRotation.y, 0.0f);
    for (const TrackPieceLane& lane : piece.lanes) {
        std::snprintf(text, sizeof(text), "Lane\n%d\n", int(piece.knotCount));
        out += text;
        for (int32_t k = 0; k < piece.knotCount && lane.knots != nullptr; ++k) {
            out += "Knot\n";
            AppendPose(&out, lane.knots[k].position, lane.knots[k].rotation);
        }
        std::snprintf(text, sizeof(text), "distance\n%.9g\n", double(lane.distance) + 0.0);
        out += text;
    }
    if (piece.cameras != nullptr) {
        std::snprintf(text, sizeof(text), "end_frame\n%d\n", int(piece.cameras->endFrame));
        out += text;
        for (int32_t i = 0; i < piece.cameras->count; ++i) {
            out += "cam_brisko\n";
            AppendPose(&out, piece.cameras->characterKeys[i].position, piece.cameras->characterKeys[i].rotation);
        }
        for (int32_t i = 0; i < piece.cameras->count; ++i) {
            out += "cam_transform\n";
            AppendPose(&out, piece.cameras->transformKeys[i].position, piece.cameras->transformKeys[i].rotation);
        }
    }
    if (piece.volumes != nullptr) {
        for (int32_t i = 0; i < piece.volumes->count; ++i) {
            const TrackVolume& v = piece.volumes->volumes[i];
            // Any kind other than the first two is written as "colli".
            out += v.kind == TRACK_VOLUME_SET_PIECE ? "SetPiece\n" : v.kind == TRACK_VOLUME_TRIGGER ? "trigger\n" : "colli\n";
            AppendPose(&out, v.position, v.rotation);
            AppendVector(&out, -v.localOffset.x, v.localOffset.y, v.localOffset.z);
            // Doubled back to the full sizes the file uses, undoing the reader's factor of 0.5.
            AppendVector(&out, v.halfExtents.x * 2.0f, v.halfExtents.y * 2.0f, v.halfExtents.z * 2.0f);
        }
    }
    for (const std::string& scenic : piece.scenicNames) {
        out += "Scenic\n";
        AppendTextLine(&out, scenic);
    }
    return out;
}

bool TrackTextFileWrite(const char* path, const std::string& text) {
    // Binary mode keeps each "\n" as a single byte on platforms that would otherwise expand it.
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered data may fail to reach the disk only at this point.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// ---- Themes and the all-pieces list

namespace {

// Always ends in "/", so a file name can be appended directly; TrackSetPieceDirectory keeps it
// that way.
std::string s_pieceDirectory = "../fs/track/track/";
// Owns the loaded pieces. Pools and picks hold plain pointers to them.
std::vector<TrackPiece*> s_allPieces;
bool s_loaded = false;
std::vector<TrackPiecePool*> s_pools;
int32_t s_sequenceIndex = 0;

}  // namespace

// The pointer is valid only until the next TrackSetPieceDirectory.
const char* TrackGetPieceDirectory() { return s_pieceDirectory.c_str(); }

void TrackSetPieceDirectory(const char* directory) {
    // Null is taken as an empty string, which the next step turns into "/".
    s_pieceDirectory = directory != nullptr ? directory : "";
    if (s_pieceDirectory.empty() || s_pieceDirectory.back() != '/') {
        s_pieceDirectory += '/';
    }
}

const char* TrackGetListFileName(int theme) {
    static const char* const s_names[] = {"tracklistfile_grass", "tracklistfile_beach", "tracklistfile_temple"};
    return theme >= 0 && theme < 3 ? s_names[theme] : nullptr;
}

const char* TrackGetThemeWord(int theme) {
    static const char* const s_words[] = {"grass", "beach", "temple"};
    return theme >= 0 && theme < 3 ? s_words[theme] : nullptr;
}

void TrackLoadPieceList(int theme) {
    if (s_loaded) {
        return;
    }
    // Set before anything can fail, so a missing list isn't tried again on each call. While it is
    // set a call for another theme does nothing either; TrackFreeAllPieces has to come first.
    s_loaded = true;
    const char* listName = TrackGetListFileName(theme);
    if (listName == nullptr) {
        return;
    }
    std::vector<std::string> names;
    if (!TrackPieceListReadFile((s_pieceDirectory + listName).c_str(), &names)) {
        return;
    }
    for (const std::string& name : names) {
        // The result is ignored on purpose of the loop: a refused piece is left out and the
        // remaining names are still loaded.
        TrackLoadPieceFile(name.c_str());
    }
}

// Doesn't look at the loaded flag or at what is already in the list, so loading a name twice gives
// two pieces and doubles its share in later picks.
bool TrackLoadPieceFile(const char* name) {
    TrackPiece* piece = TrackPieceReadFile((s_pieceDirectory + name).c_str(), name);
    if (piece == nullptr) {
        return false;
    }
    s_allPieces.push_back(piece);
    return true;
}

bool TrackPieceListIsLoaded() { return s_loaded; }

const std::vector<TrackPiece*>& TrackGetAllPieces() { return s_allPieces; }

// Leaves the pools alone although their pointers are dead afterwards, so TrackFreeAllPools belongs
// with this call. Clearing the flag allows a new theme to be loaded.
void TrackFreeAllPieces() {
    s_loaded = false;
    for (TrackPiece* piece : s_allPieces) {
        piece->Release();
        delete piece;
    }
    s_allPieces.clear();
}

// Builds a straight piece without a file: each lane has one knot at z 0 and one at z = length. It
// isn't added to the shared list, so TrackFreeAllPieces won't delete it and the caller owns it.
TrackPiece* TrackPieceCreateEmptyAir(float length) {
    TrackPiece* piece = new TrackPiece;
    piece->outPosition.z = length;
    piece->knotCount = 2;
    const float xs[3] = {2.0f, 0.0f, -2.0f};
    for (int i = 0; i < 3; ++i) {
        piece->lanes[i].distance = length;
        piece->lanes[i].knots = new TrackKnot[2];
        for (int k = 0; k < 2; ++k) {
            piece->lanes[i].knots[k].position.Set(xs[i], 0.0f, k == 0 ? 0.0f : length);
            piece->lanes[i].knots[k].position.w = 0.0f;
            piece->lanes[i].knots[k].rotation.Clear();
        }
    }
    piece->shape = TRACK_SHAPE_EMPTY_AIR;
    return piece;
}

// ---- Pools

namespace {

// The value wraps around the list, so 7 with 3 pieces picks index 1. It must not be negative, as
// the remainder would then become a huge index.
TrackPiece* PickAt(const std::vector<TrackPiece*>& pieces, int32_t value) {
    if (pieces.empty()) {
        return nullptr;
    }
    return pieces[size_t(value % int32_t(pieces.size()))];
}

// Keeps the order of the pieces, which the sequenced picks need in order to give the same choice
// each time.
std::vector<TrackPiece*> Within(const std::vector<TrackPiece*>& pieces, int maxLengthClass) {
    std::vector<TrackPiece*> out;
    for (TrackPiece* piece : pieces) {
        if (piece->GetLengthClass() <= maxLengthClass) {
            out.push_back(piece);
        }
    }
    return out;
}

// Hands the pool over to s_pools. TrackFreeAllPools deletes it, so callers must not do so
// themselves.
TrackPiecePool* Register(TrackPiecePool* pool) {
    s_pools.push_back(pool);
    return pool;
}

}  // namespace

TrackPiece* TrackPiecePool::PickRandom() {
    if (pieces.empty()) {
        return nullptr;
    }
    return PickAt(pieces, ZeRandInt(32767));
}

TrackPiece* TrackPiecePool::PickRandomWithin(int maxLengthClass) {
    // A negative limit means no limit, not an empty result.
    if (maxLengthClass < 0) {
        return PickRandom();
    }
    std::vector<TrackPiece*> within = Within(pieces, maxLengthClass);
    if (within.empty()) {
        return nullptr;
    }
    return PickAt(within, ZeRandInt(32767));
}

// Takes the next sequence value instead of a random one, so the same calls after
// TrackResetSequence give the same pieces.
TrackPiece* TrackPiecePool::PickSequenced() {
    if (pieces.empty()) {
        return nullptr;
    }
    return PickAt(pieces, TrackNextSequenceValue());
}

TrackPiece* TrackPiecePool::PickSequencedWithin(int maxLengthClass) {
    if (maxLengthClass < 0) {
        return PickSequenced();
    }
    std::vector<TrackPiece*> within = Within(pieces, maxLengthClass);
    // Returns before a value is drawn, so a search that finds nothing doesn't move the sequence
    // on.
    if (within.empty()) {
        return nullptr;
    }
    return PickAt(within, TrackNextSequenceValue());
}

// Takes a snapshot: pieces loaded later aren't added to the pool.
TrackPiecePool* TrackPoolCreateForTheme(int theme) {
    TrackPiecePool* pool = new TrackPiecePool;
    for (TrackPiece* piece : s_allPieces) {
        if (piece->theme == theme) {
            pool->pieces.push_back(piece);
        }
    }
    return Register(pool);
}

void TrackPoolFilter(const TrackPiecePool* from, int shapeMask, int heightMask, TrackPiecePool* to) {
    if (from == nullptr || to == nullptr) {
        return;
    }
    // Matches are collected first because from and to may be the same pool, and inserting into a
    // vector while looping over it would break the loop. The result is added to what the target
    // already holds.
    std::vector<TrackPiece*> passed;
    for (TrackPiece* piece : from->pieces) {
        // Shape and height are bit values, so a mask can let several through, and a piece has to
        // match both masks.
        if ((piece->shape & shapeMask) != 0 && (piece->height & heightMask) != 0) {
            passed.push_back(piece);
        }
    }
    to->pieces.insert(to->pieces.end(), passed.begin(), passed.end());
}

TrackPiecePool* TrackPoolCreateFiltered(int shapeMask, int heightMask, const TrackPiecePool* from) {
    // A null source still gives a registered pool, just an empty one.
    TrackPiecePool* pool = new TrackPiecePool;
    TrackPoolFilter(from, shapeMask, heightMask, pool);
    return Register(pool);
}

TrackPiecePool* TrackPoolCreateByShape(int shapeMask, const TrackPiecePool* from) {
    // -1 has all bits set, so any height passes.
    return TrackPoolCreateFiltered(shapeMask, -1, from);
}

TrackPiecePool* TrackPoolCreateByHeight(int heightMask, const TrackPiecePool* from) {
    return TrackPoolCreateFiltered(-1, heightMask, from);
}

TrackPiece* TrackPoolSelect(int shapeMask, int heightMask, const TrackPiecePool* from, int maxLengthClass) {
    // Lives on the stack and is never registered. The pick stays valid afterwards because it
    // points to a piece of the source pool, not to anything this pool owns.
    TrackPiecePool temporary;
    TrackPoolFilter(from, shapeMask, heightMask, &temporary);
    return temporary.PickRandomWithin(maxLengthClass);
}

// Works like TrackPoolSelect but draws from the shared sequence, so each successful call also
// shifts what later sequenced picks return.
TrackPiece* TrackPoolSelectSequenced(int shapeMask, int heightMask, const TrackPiecePool* from, int maxLengthClass) {
    TrackPiecePool temporary;
    TrackPoolFilter(from, shapeMask, heightMask, &temporary);
    return temporary.PickSequencedWithin(maxLengthClass);
}

void TrackFreeAllPools() {
    for (TrackPiecePool* pool : s_pools) {
        delete pool;
    }
    s_pools.clear();
}

// Moves on first and then returns the index plus 1. After a reset the values run 2, 3 and so on to
// 99, then 1, and repeat every 99 calls. One counter serves all pools.
int TrackNextSequenceValue() {
    s_sequenceIndex = s_sequenceIndex + 1 == 99 ? 0 : s_sequenceIndex + 1;
    return s_sequenceIndex + 1;
}

void TrackResetSequence() { s_sequenceIndex = 0; }

// ---- Model tables

int32_t TrackGetThemeBankId(int theme) {
    // Listed in theme order, grass, beach, temple, and not by bank number. An unknown theme gives
    // -1.
    static const int32_t s_banks[] = {40, 39, 41};
    return theme >= 0 && theme < 3 ? s_banks[theme] : -1;
}

const std::vector<TrackModelRow>& TrackGetPieceModelTable(int theme) { return PieceTable(theme); }
const std::vector<TrackModelRow>& TrackGetSceneryModelTable(int theme) { return SceneryTable(theme); }

// Needs the full name with prefix and theme, such as "qdh_grass_start_01", in the same case. The
// row belongs to a table that is never freed, so the pointer can be kept.
const TrackModelRow* TrackFindPieceModel(int theme, const char* name) {
    for (const TrackModelRow& row : PieceTable(theme)) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// Scenery has tables of its own, so a piece name isn't found here, nor a scenery name in
// TrackFindPieceModel.
const TrackModelRow* TrackFindSceneryModel(int theme, const char* name) {
    for (const TrackModelRow& row : SceneryTable(theme)) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}
