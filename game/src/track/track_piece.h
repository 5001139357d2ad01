// Track pieces: the piece list of a stage theme, the piece files it names, the per-theme model
// tables, and piece pools filtered by shape and height from which the generator draws. The
// readers and writers of the two text formats use no scene or physics code. Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Shape bits (one per piece).
enum : int32_t {
    TRACK_SHAPE_STANDARD = 0x1,
    TRACK_SHAPE_LEFT = 0x4,
    TRACK_SHAPE_RIGHT = 0x8,
    TRACK_SHAPE_GAP_LEFT = 0x10,
    TRACK_SHAPE_GAP_LEFT_START = 0x20,
    TRACK_SHAPE_GAP_LEFT_END = 0x40,
    TRACK_SHAPE_GAP_RIGHT = 0x80,
    TRACK_SHAPE_GAP_RIGHT_START = 0x100,
    TRACK_SHAPE_GAP_RIGHT_END = 0x200,
    TRACK_SHAPE_SBEND = 0x400,
    TRACK_SHAPE_TRACK_END = 0x800,
    TRACK_SHAPE_TRACK_START = 0x1000,
    TRACK_SHAPE_EMPTY_AIR = 0x2000,
    TRACK_SHAPE_GAME_START = 0x4000,
    TRACK_SHAPE_SET_PIECE_LOOP = 0x8000,
    TRACK_SHAPE_SET_PIECE_CORKSCREW = 0x10000,
    TRACK_SHAPE_SET_PIECE_BEND = 0x20000,
    // Groups recognised by the tracker's users.
    TRACK_SHAPE_GAP_LEFT_ANY = 0x70,    // gap lane 0
    TRACK_SHAPE_GAP_RIGHT_ANY = 0x380,  // gap lane 2
    TRACK_SHAPE_GAP_ANY = 0x3F0,
    TRACK_SHAPE_SET_PIECE_ANY = 0x38000,
};

// Height bits (one per piece).
enum : int32_t {
    TRACK_HEIGHT_LOW = 0x2,
    TRACK_HEIGHT_RAMP_UP = 0x4,
    TRACK_HEIGHT_HIGH = 0x8,
    TRACK_HEIGHT_RAMP_DOWN = 0x10,
};

// Themes; -1 for a name whose theme word is none of the three.
enum : int32_t {
    TRACK_THEME_NONE = -1,
    TRACK_THEME_GRASS = 0,
    TRACK_THEME_BEACH = 1,
    TRACK_THEME_TEMPLE = 2,
    TRACK_THEME_COUNT = 3,
};

// Volume kinds.
enum : int32_t {
    TRACK_VOLUME_SET_PIECE = 1,
    TRACK_VOLUME_TRIGGER = 2,
    TRACK_VOLUME_COLLI = 4,
};

// Longest line content (without its line end) the readers accept.
constexpr size_t kTrackMaxLineLength = 511;
// Longest piece name kept (longer names are cut).
constexpr size_t kTrackMaxPieceName = 127;

struct TrackKnot {
    ZeVector position;  // x negated on reading
    ZeVector rotation;  // degrees; y and z negated on reading
};

struct TrackPieceLane {
    float distance = 0.0f;         // the lane's length along the track
    TrackKnot* knots = nullptr;    // knotCount entries, owned by the piece
};

struct TrackCameraKey {
    ZeVector position;
    ZeVector rotation;
};

// Both arrays hold `count` keys.
struct TrackCameraBlock {
    int32_t count = 0;
    int32_t endFrame = 0;
    TrackCameraKey* characterKeys = nullptr;  // "cam_brisko"
    TrackCameraKey* transformKeys = nullptr;  // "cam_transform"
};

struct TrackVolume {
    ZeVector position;
    ZeVector rotation;
    ZeVector localOffset;  // applied after the rotation
    ZeVector halfExtents;
    int32_t kind = 0;      // TRACK_VOLUME_*
};

struct TrackVolumeSet {
    int32_t count = 0;
    TrackVolume* volumes = nullptr;
};

// One piece file. Owns its knot arrays, camera block, volume set and scenic names. Vectors are in
// piece space (lane 0 at x = +2.0, lane 2 at x = -2.0).
struct TrackPiece {
    TrackPiece();
    // Release.
    ~TrackPiece();
    TrackPiece(const TrackPiece&) = delete;
    TrackPiece& operator=(const TrackPiece&) = delete;

    // Sets theme, height and shape from the name.
    void ParseName();
    // Frees knots, cameras, volumes and scenic names; knotCount 0. Safe to repeat.
    void Release();
    // (lane 0 + lane 1 + lane 2 distance) / 3.
    float GetAverageLength() const;
    // The length in units of 16: (average + 0.5) x 0.0625 truncated; INT32_MAX for a NaN or a
    // length beyond the int range (INT32_MIN below it).
    int GetLengthClass() const;

    ZeVector inPosition;
    ZeVector inRotation;
    ZeVector outPosition;
    ZeVector outRotation;
    int32_t knotCount = 0;
    TrackPieceLane lanes[3];
    std::vector<std::string> scenicNames;
    TrackCameraBlock* cameras = nullptr;  // null without camera keys
    TrackVolumeSet* volumes = nullptr;    // null without volumes
    char name[kTrackMaxPieceName + 1];
    int32_t theme = TRACK_THEME_NONE;
    int32_t shape = 0;
    int32_t height = 0;
};

// Sets the piece's name (cut to kTrackMaxPieceName characters) without parsing it.
void TrackPieceSetName(TrackPiece* piece, const char* name);

// A source of text lines. Each line comes with a trailing "\n" and a "\r" before it removed and
// nothing else; a last line without a line end keeps all its characters.
class TrackLineSource {
public:
    virtual ~TrackLineSource() = default;
    // The next line; false at the end. `tooLong` is set when the line's content exceeds
    // kTrackMaxLineLength (the line is still returned whole).
    virtual bool Next(std::string* line, bool* tooLong) = 0;
};

// Lines of an open file (not owned, not closed).
class TrackFileLineSource : public TrackLineSource {
public:
    explicit TrackFileLineSource(FILE* file) : m_file(file) {}
    bool Next(std::string* line, bool* tooLong) override;

private:
    FILE* m_file;
};

// Lines of a memory buffer (not copied: it must outlive the source).
class TrackMemoryLineSource : public TrackLineSource {
public:
    TrackMemoryLineSource(const void* data, size_t size);
    bool Next(std::string* line, bool* tooLong) override;

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Piece-list reader: the names of the list, one per line, unchanged. False (and no names) when a
// line is too long; `what` names the list in the message.
bool TrackPieceListRead(TrackLineSource* source, const char* what, std::vector<std::string>* names);
bool TrackPieceListReadMemory(const void* data, size_t size, const char* what, std::vector<std::string>* names);
// False when the file cannot be opened or is refused.
bool TrackPieceListReadFile(const char* path, std::vector<std::string>* names);

// Piece-file reader: a new piece named `name` (parsed) filled from the source, owned by the
// caller; null when the file is refused (more knots than its "Lane" count, a fourth lane, a knot
// before any lane, a lane of fewer than 2 knots, fewer than three lanes given knots, a line too long),
// with a message naming it. Unequal numbers of "cam_brisko" and "cam_transform" keys, or
// "cam_transform" keys alone, load without a camera block, with a message.
TrackPiece* TrackPieceRead(TrackLineSource* source, const char* name);
TrackPiece* TrackPieceReadMemory(const void* data, size_t size, const char* name);
// Null when the file cannot be opened or is refused.
TrackPiece* TrackPieceReadFile(const char* path, const char* name);

// The last message a reader printed (also written to stderr); empty before any.
const std::string& TrackPieceLastMessage();
void TrackPieceClearMessage();

// Writers: the text the readers read back to the same lists and pieces ("\n" line ends, vectors
// as "x,y,z" in file coordinates, floats with round-trip precision).
std::string TrackPieceListWrite(const std::vector<std::string>& names);
std::string TrackPieceFileWrite(const TrackPiece& piece);
// Writes text to a file (binary mode); false on failure.
bool TrackTextFileWrite(const char* path, const std::string& text);

// The folder of list and piece files, "../fs/track/track/" unless set; ends in "/".
const char* TrackGetPieceDirectory();
void TrackSetPieceDirectory(const char* directory);
// "tracklistfile_grass", "_beach", "_temple"; null outside 0..2.
const char* TrackGetListFileName(int theme);
// "grass", "beach", "temple"; null outside 0..2.
const char* TrackGetThemeWord(int theme);

// Reads the theme's list and every piece it names, once; nothing while loaded. The loaded flag
// is set first, also when the list cannot be opened.
void TrackLoadPieceList(int theme);
// Reads the named piece file from the piece folder and appends it to the all-pieces list; false
// when it cannot be opened or is refused.
bool TrackLoadPieceFile(const char* name);
bool TrackPieceListIsLoaded();
// The loaded pieces in loading order (owned by the list).
const std::vector<TrackPiece*>& TrackGetAllPieces();
// Clears the loaded flag, releases and deletes every piece.
void TrackFreeAllPieces();

// A synthetic straight gap piece of length L (shape EmptyAir), not in the all-pieces list; owned
// by the caller.
TrackPiece* TrackPieceCreateEmptyAir(float length);

// A list of pieces (not owned) in order.
struct TrackPiecePool {
    std::vector<TrackPiece*> pieces;

    int32_t GetCount() const { return int32_t(pieces.size()); }
    // Null for an empty pool; else the piece at ZeRandInt (32767) mod count.
    TrackPiece* PickRandom();
    // PickRandom over the pieces of length class <= maxLengthClass (all for a negative limit);
    // null when none qualifies.
    TrackPiece* PickRandomWithin(int maxLengthClass);
    // As above with TrackNextSequenceValue in place of ZeRandInt.
    TrackPiece* PickSequenced();
    TrackPiece* PickSequencedWithin(int maxLengthClass);
};

// A new registered pool of every loaded piece of `theme`, in loading order.
TrackPiecePool* TrackPoolCreateForTheme(int theme);
// Appends to `to` every piece of `from` whose shape & shapeMask and height & heightMask are both
// non-zero (-1 lets every value pass).
void TrackPoolFilter(const TrackPiecePool* from, int shapeMask, int heightMask, TrackPiecePool* to);
// New registered pools filled by TrackPoolFilter.
TrackPiecePool* TrackPoolCreateFiltered(int shapeMask, int heightMask, const TrackPiecePool* from);
TrackPiecePool* TrackPoolCreateByShape(int shapeMask, const TrackPiecePool* from);
TrackPiecePool* TrackPoolCreateByHeight(int heightMask, const TrackPiecePool* from);
// Filter into a temporary pool, then PickRandomWithin / PickSequencedWithin.
TrackPiece* TrackPoolSelect(int shapeMask, int heightMask, const TrackPiecePool* from, int maxLengthClass);
TrackPiece* TrackPoolSelectSequenced(int shapeMask, int heightMask, const TrackPiecePool* from, int maxLengthClass);
// Frees every registered pool.
void TrackFreeAllPools();

// The fixed cycle: values 1 to 99, wrapping; after a reset to 0 the first value is 2.
int TrackNextSequenceValue();
void TrackResetSequence();

// A row of a theme's model tables.
struct TrackModelRow {
    const char* name;  // full name ("qdh_grass_bankl_01")
    int32_t bankId;
    int32_t modelId;
};

// The data bank of a theme's models: 40 grass, 39 beach, 41 temple; -1 outside 0..2.
int32_t TrackGetThemeBankId(int theme);
// The theme's piece model table and scenery model table; empty outside 0..2.
const std::vector<TrackModelRow>& TrackGetPieceModelTable(int theme);
const std::vector<TrackModelRow>& TrackGetSceneryModelTable(int theme);
// The row of that name, or null.
const TrackModelRow* TrackFindPieceModel(int theme, const char* name);
const TrackModelRow* TrackFindSceneryModel(int theme, const char* name);
