/*
 * Turns template text into GameplayTemplate objects and back, cuts a template's grid into piece
 * requests, and picks templates by level, type, name or size. Each line source feeds one reader
 * loop, which collects four lines per template, stores the grid through SetLanes, then spreads
 * rings and appends mirrored copies. The game's templates live in one global set, filled by
 * GameplayTemplateReadAll before selection is useful. Lists hold plain pointers into that set, so
 * they and any selected template go stale once GameplayTemplateFreeAll runs.
 */
#include "track/gameplay_template.h"

#include "track/background_mgr.h"
#include "track/track_gen.h"
#include "track/track_piece.h"

#include <zerith/ze_scalar.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Index i stands for type bit 1 << i in both the reader and the writer, so the order must match
// the GT_TYPE_ constants. Corner, at index 5, is 0x20.
const char* const kTypeNames[kGameplayTemplateTypeCount] = {
    "Standard", "Tutorial",           "FixedStart",   "EndTrackSpring", "SetPiece",      "Corner",   "Hilly",
    "HillyCorner", "BossBattle", "EndTrackBossSpring", "PreGameStart", "GameStart", "EmptyStandard", "Demo",
};

// Piece shape bits of the requests.
enum : int32_t {
    kShapeStandard = 0x1,
    // Two bits: a request's mask holds every shape that may fill it, so either of these can.
    kShapeBanks = 0xC,
    kShapeGapLeft = 0x10,
    kShapeGapLeftStart = 0x20,
    kShapeGapLeftEnd = 0x40,
    kShapeGapRight = 0x80,
    kShapeGapRightStart = 0x100,
    kShapeGapRightEnd = 0x200,
    kShapeTrackEnd = 0x800,
    kShapeTrackStart = 0x1000,
    kShapeEmptyAir = 0x2000,
    kShapeGameStart = 0x4000,
};

// GetCell returns a reference, so its answer for a place outside the grid needs an object that
// outlives the call.
const std::string kEmptyCell = "_";

void Report(std::vector<std::string>* messages, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (messages) {
        messages->push_back(text);
    }
}

// The number a text begins with (0 when it begins with none), clamped to the int32 range.
bool ParseNumber(const std::string& text, long* value) {
    // strtoll saturates on overflow, and the clamp then makes the value fit platforms where long
    // has 32 bits.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    *value = static_cast<long>(v < -2147483647LL ? -2147483647LL : v > 2147483647LL ? 2147483647LL : v);
    // Text without a number also succeeds, with 0. The callers' range checks reject it, since
    // levels start at 1.
    return true;
}

// The level set of a level field; false (levels 0) for a level outside 1..32.
bool ParseLevels(const std::string& field, int32_t* levels) {
    // A star anywhere in the field wins over numbers and sets all 32 bits.
    if (field.find('*') != std::string::npos) {
        *levels = -1;
        return true;
    }
    size_t dots = field.find("..");
    if (dots != std::string::npos) {
        long a = 0, b = 0;
        if (!ParseNumber(field.substr(0, dots), &a) || !ParseNumber(field.substr(dots + 2), &b) || a < 1 ||
            a > 32 || b > 32) {
            *levels = 0;
            return false;
        }
        uint32_t bits = 0;
        // Level k is bit k - 1, so "3..5" sets bits 2, 3 and 4, which is 0x1C. The range check
        // above keeps the shift between 0 and 31.
        for (long k = a; k <= b; ++k) {
            bits |= 1u << (k - 1);
        }
        *levels = static_cast<int32_t>(bits);
        return true;
    }
    long n = 0;
    if (!ParseNumber(field, &n) || n < 1 || n > 32) {
        *levels = 0;
        return false;
    }
    *levels = static_cast<int32_t>(1u << (n - 1));
    return true;
}

// Splits at commas; the text after the last comma is not a field.
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Two commas in a row give an empty field, which keeps later fields at their index: "a,,b,"
    // yields "a", "" and "b".
    for (size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    return fields;
}

// Serves lines from memory it does not own; the buffer must stay valid while the source is in use.
// pos_ is the start of the next unread line.
class BufferLines : public GameplayTemplateLineSource {
public:
    BufferLines(const char* data, size_t size) : data_(data), size_(size) {}
    bool ReadLine(std::string* line) override {
        if (pos_ >= size_) {
            return false;
        }
        const void* found = std::memchr(data_ + pos_, '\n', size_ - pos_);
        // One past the newline, so the line keeps its line end. A last line without one runs to
        // the end of the buffer.
        size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - data_) + 1 : size_;
        line->assign(data_ + pos_, end - pos_);
        pos_ = end;
        return true;
    }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Serves lines from an open file that the caller owns and closes.
class FileLines : public GameplayTemplateLineSource {
public:
    explicit FileLines(std::FILE* file) : file_(file) {}
    bool ReadLine(std::string* line) override {
        line->clear();
        // An int, because EOF must stay distinct from a byte of value 0xFF.
        int c;
        while ((c = std::fgetc(file_)) != EOF) {
            line->push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        // A blank line still holds its newline, so an empty string can only mean the end of the
        // file.
        return !line->empty();
    }

private:
    std::FILE* file_;
};

// Adapts the track readers' source, held by reference, to the reader's interface.
class TrackLines : public GameplayTemplateLineSource {
public:
    explicit TrackLines(TrackLineSource& source) : source_(source) {}
    bool ReadLine(std::string* line) override {
        // Next needs somewhere to put this flag, but it is not passed on; the reader applies its
        // own length limit to the line it receives.
        bool tooLong = false;
        return source_.Next(line, &tooLong);
    }

private:
    TrackLineSource& source_;
};

// The format has no quoting: a comma would split the field and a line end would break the
// four-line grouping.
bool FieldIsWritable(const std::string& text) {
    return text.find_first_of(",\n\r") == std::string::npos;
}

// Prefers the text the template was read with, so the field is written back unchanged. Without it,
// the text is built from the level bits: 0x1C has first 2 and last 4 and gives "3..5".
std::string LevelTextOf(const GameplayTemplate& t) {
    if (t.GetLevelText()[0] != '\0') {
        return t.GetLevelText();
    }
    int32_t levels = t.GetLevels();
    if (levels == -1) {
        return "*";
    }
    uint32_t bits = static_cast<uint32_t>(levels);
    if (bits == 0) {
        return "0";
    }
    int first = 0;
    // Ends because bits is known to be nonzero here.
    while (!(bits & (1u << first))) {
        ++first;
    }
    int last = first;
    // The test against 31 comes first so that the shift never reaches 32, which would be
    // undefined.
    while (last < 31 && (bits & (1u << (last + 1)))) {
        ++last;
    }
    if (first == last) {
        return std::to_string(first + 1);
    }
    return std::to_string(first + 1) + ".." + std::to_string(last + 1);
}

// Matches exactly one bit; a type of 0 or with several bits gets the empty text.
std::string TypeTextOf(int32_t type) {
    for (int i = 0; i < kGameplayTemplateTypeCount; ++i) {
        if (type == (1 << i)) {
            return kTypeNames[i];
        }
    }
    return "";  // an empty field leaves the type 0
}

// Global state.
GameplayTemplateSet g_templates;
// Set once a read has been tried, whether or not it found a file.
bool g_loaded = false;
// Compared with IsMirrored: 1 lets the mirrored copies into level lists, 0 the originals. Special
// types ignore it.
int g_mirrorSelection = 1;
// Owns every list handed out by the level and type functions. Each list is allocated separately,
// so growing this vector leaves earlier list pointers valid.
std::vector<std::unique_ptr<GameplayTemplateList>> g_lists;

GameplayTemplateList* RegisterList() {
    g_lists.push_back(std::make_unique<GameplayTemplateList>());
    return g_lists.back().get();
}

}  // namespace

const char* GameplayTemplateTypeName(int index) {
    return index >= 0 && index < kGameplayTemplateTypeCount ? kTypeNames[index] : nullptr;
}

// Points at three consecutive strings inside cells_; a later SetLanes invalidates the pointer.
const std::string* GameplayTemplate::GetSlotCells(int32_t slot) const {
    if (slot < 0 || slot >= slotCount_) {
        return nullptr;
    }
    return &cells_[static_cast<size_t>(slot) * 3];
}

const std::string& GameplayTemplate::GetCell(int32_t slot, int32_t lane) const {
    if (slot < 0 || slot >= slotCount_ || lane < 0 || lane > 2) {
        return kEmptyCell;
    }
    return cells_[static_cast<size_t>(slot) * 3 + static_cast<size_t>(lane)];
}

bool GameplayTemplate::SetLanes(const std::vector<std::string>& lane0, const std::vector<std::string>& lane1,
                                const std::vector<std::string>& lane2) {
    // Checked before anything is changed, so a refused grid leaves the old one whole.
    if (lane1.size() != lane0.size() || lane2.size() != lane0.size()) {
        return false;
    }
    slotCount_ = static_cast<int32_t>(lane0.size());
    cells_.clear();
    cells_.reserve(lane0.size() * 3);
    for (size_t s = 0; s < lane0.size(); ++s) {
        cells_.push_back(lane0[s]);
        cells_.push_back(lane1[s]);
        cells_.push_back(lane2[s]);
    }
    // Forces GetPieceCount to count again for the new grid.
    pieceCount_ = 0;
    return true;
}

// Game start, corner and set piece templates ask for one piece over all their slots. Other types
// are scanned slot by slot, with lane 0 read first: a slot with "o" in both outer lanes therefore
// counts as a left gap. Slot counts are filled in at the end, from where the next request starts.
TrackPieceRequestList GameplayTemplate::BuildPieceRequestsForTheme(int theme) const {
    TrackPieceRequestList out;
    if (type_ == GT_TYPE_GAME_START) {
        out.push_back({kShapeGameStart, 0, 0});
    } else if (type_ == GT_TYPE_CORNER) {
        out.push_back({kShapeBanks, 0, 0});
    } else if (type_ == GT_TYPE_SET_PIECE) {
        // The masks differ in bit 0x10000 alone, which theme 1 leaves out.
        out.push_back({theme == 1 ? 0x28000 : 0x38000, 0, 0});
    } else {
        // Slots since the last realignment; a new piece may start where it is a multiple of 8. A
        // plain template of 20 slots gets standard requests at slots 0, 8 and 16, covering 8, 8
        // and 4 slots.
        int32_t c = 0;
        // One gap run: its start, middle and end shapes.
        auto gap = [&](int32_t i, int32_t startShape, int32_t endShape, int32_t middleShape, bool boundary) {
            int32_t last = out.empty() ? 0 : out.back().shapeMask;
            // Neither shape of this side is the latest request, so a new gap begins here, even
            // between boundaries, and the count restarts from it.
            if (last != startShape && last != endShape) {
                out.push_back({startShape, i, 0});
                c = 0;
                return;  // the new request is the last one; it is not yet at a boundary
            }
            if (!boundary) {
                return;
            }
            if (last == startShape) {
                out.push_back({endShape, i, 0});
            } else {
                // The gap goes on, so the piece taken for its end becomes a middle and a new end
                // follows. A gap over slots 0 to 23 gets its start at 0 and an end at 8; at slot
                // 16 the latter turns into a middle and the end moves to 16.
                out.back().shapeMask = middleShape;
                out.push_back({endShape, i, 0});
            }
        };
        for (int32_t i = 0; i < slotCount_; ++i) {
            bool boundary = c % 8 == 0;
            const std::string& lane0 = GetCell(i, 0);
            if (lane0 == "[") {
                out.push_back({kShapeTrackEnd, i, 0});
            } else if (lane0 == "]") {
                // Shares its start slot with the track start pushed next, so it covers 0 slots and
                // adds nothing to the piece count.
                out.push_back({kShapeEmptyAir, i, 0});
                out.push_back({kShapeTrackStart, i, 0});
                // The increment below brings this to 0, making the slot after "]" a boundary.
                c = -1;
            } else if (lane0 == "o") {
                gap(i, kShapeGapLeftStart, kShapeGapLeftEnd, kShapeGapLeft, boundary);
            } else if (GetCell(i, 2) == "o") {
                gap(i, kShapeGapRightStart, kShapeGapRightEnd, kShapeGapRight, boundary);
            } else if (boundary) {
                out.push_back({kShapeStandard, i, 0});
            }
            c += 1;
        }
    }
    for (size_t k = 0; k < out.size(); ++k) {
        // The last request runs to the end of the template.
        int32_t next = k + 1 < out.size() ? out[k + 1].startSlot : slotCount_;
        out[k].slotCount = next - out[k].startSlot;
    }
    return out;
}

// Allocates the list; the caller hands it back to GameplayTemplateFreeRequests.
TrackPieceRequestList* GameplayTemplate::BuildPieceRequests() const {
    return new TrackPieceRequestList(BuildPieceRequestsForTheme(BackgroundGetTheme()));
}

void GameplayTemplateFreeRequests(TrackPieceRequestList* requests) {
    delete requests;
}

// The stage theme changes only shape masks, not slot counts, so the cached number stays right when
// the theme changes. 0 doubles as "not counted yet", so a template without slots is counted on
// each call.
int32_t GameplayTemplate::GetPieceCount() {
    if (pieceCount_ == 0) {
        TrackPieceRequestList* requests = BuildPieceRequests();
        int32_t count = 0;
        for (const TrackPieceRequest& r : *requests) {
            // Rounds up to pieces of 8 slots: 8 slots give 1, 9 give 2.
            count += (r.slotCount + 7) / 8;
        }
        GameplayTemplateFreeRequests(requests);
        pieceCount_ = count;
    }
    return pieceCount_;
}

// Copies everything, then swaps the outer lanes' cell texts. The reader calls it after
// SpreadRings, so the copy already holds the spread rings.
std::unique_ptr<GameplayTemplate> GameplayTemplate::MakeMirror() const {
    auto copy = std::make_unique<GameplayTemplate>(*this);
    copy->name_ = name_ + "_Mirror";
    copy->mirrored_ = 1;
    for (int32_t s = 0; s < slotCount_; ++s) {
        std::swap(copy->cells_[static_cast<size_t>(s) * 3], copy->cells_[static_cast<size_t>(s) * 3 + 2]);
    }
    return copy;
}

void GameplayTemplate::SpreadRings() {
    // Runs from the last slot back so that a cell filled here is not itself spread: "r", "_", "_"
    // becomes "r", "r", "_". Going forward would fill the rest of the lane.
    for (int32_t s = slotCount_ - 1; s >= 1; --s) {
        for (size_t l = 0; l < 3; ++l) {
            const std::string& before = cells_[static_cast<size_t>(s - 1) * 3 + l];
            std::string& cell = cells_[static_cast<size_t>(s) * 3 + l];
            // Any text containing the letter r spreads, but only a cell that is exactly "_" is
            // filled.
            if (before.find('r') != std::string::npos && cell == "_") {
                cell = "r";
            }
        }
    }
}

int GameplayTemplateRead(GameplayTemplateLineSource& source, GameplayTemplateSet* out,
                         std::vector<std::string>* messages) {
    // The set may already hold templates; only those added from here on are processed below, since
    // spreading rings twice would lengthen them.
    const size_t firstNew = out->size();
    std::string line;
    if (!source.ReadLine(&line)) {
        return 0;  // not even a header
    }
    std::unique_ptr<GameplayTemplate> current;
    std::vector<std::string> lanes[3];
    // Counts lines after the header from 0, so line number modulo 4 is the role: 0 to 2 are the
    // lanes, 3 is a line whose content is ignored. Messages add 2 to get the line of the file,
    // counted from 1 with the header.
    long lineNumber = -1;
    while (source.ReadLine(&line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
        }
        const long role = lineNumber % 4;
        // Tested before the role, so an overlong fourth line also ends the reading. Templates
        // completed earlier are kept and still processed.
        if (line.size() > kGameplayTemplateMaxLine) {
            Report(messages, "gameplay templates: line " + std::to_string(lineNumber + 2) + " is longer than " +
                                 std::to_string(kGameplayTemplateMaxLine) + " characters; reading stops at template " +
                                 std::to_string(lineNumber / 4) +
                                 (current ? " \"" + std::string(current->GetName()) + "\"" : std::string()));
            // Also keeps the message about input ending inside a template from being added after
            // the loop.
            current.reset();
            break;
        }
        if (role == 0) {
            current = std::make_unique<GameplayTemplate>();
            for (auto& lane : lanes) {
                lane.clear();
            }
        }
        if (role == 3) {
            continue;
        }
        std::vector<std::string> fields = SplitFields(line);
        // The first five fields are read on all three lane lines. Empty ones are skipped, so the
        // blank fields of lanes 1 and 2 keep what lane 0 set, while a filled one replaces it.
        // Field 3 is not used.
        for (size_t f = 0; f < fields.size() && f < 5; ++f) {
            const std::string& field = fields[f];
            if (field.empty()) {
                continue;
            }
            if (f == 0) {
                current->SetName(field);
            } else if (f == 1) {
                int32_t levels = 0;
                if (!ParseLevels(field, &levels)) {
                    Report(messages, "gameplay templates: template \"" + std::string(current->GetName()) +
                                         "\" has level \"" + field + "\" outside 1 to 32; it gets no levels");
                }
                current->SetLevels(levels);
                current->SetLevelText(field);
            } else if (f == 2) {
                if (field.size() == 1) {
                    // Read as a number: a digit d gives 1 << d, any other character reads as 0.
                    int d = field[0] >= '0' && field[0] <= '9' ? field[0] - '0' : 0;
                    current->SetType(1 << d);
                } else {
                    // A word that matches no name leaves the type as it was, 0 for a new template.
                    for (int i = 0; i < kGameplayTemplateTypeCount; ++i) {
                        if (field == kTypeNames[i]) {
                            current->SetType(1 << i);
                            break;
                        }
                    }
                }
            } else if (f == 4) {
                current->SetDFlag(field == "d" ? 1 : 0);
            }
        }
        std::vector<std::string>& lane = lanes[role];
        // Cells start at field 5 and end at "/" or the last comma. Empty fields before that point
        // count as "_" cells, so they add to the lane's length, which must be equal in all three
        // lanes.
        for (size_t f = 5; f < fields.size(); ++f) {
            if (fields[f] == "/") {
                break;
            }
            lane.push_back(fields[f].empty() ? "_" : fields[f]);
        }
        // The third lane completes the grid. Clearing current afterwards means a template still
        // held after the loop is an unfinished one.
        if (role == 2) {
            if (!current->SetLanes(lanes[0], lanes[1], lanes[2])) {
                Report(messages, "gameplay templates: template \"" + std::string(current->GetName()) +
                                     "\" has lanes of " + std::to_string(lanes[0].size()) + ", " +
                                     std::to_string(lanes[1].size()) + " and " + std::to_string(lanes[2].size()) +
                                     " cells; it is left out");
            } else {
                out->push_back(std::move(current));
            }
            current.reset();
        }
    }
    if (current) {
        Report(messages, "gameplay templates: the input ends inside template \"" + std::string(current->GetName()) +
                             "\"; it is left out");
    }
    // Fixed before copies are appended, so the mirror loop neither visits its own copies nor
    // counts them in the result.
    const size_t lastNew = out->size();
    for (size_t i = firstNew; i < lastNew; ++i) {
        (*out)[i]->SpreadRings();
    }
    // Goes by index because push_back may reallocate the set. A second loop puts all the copies
    // behind the last template read.
    for (size_t i = firstNew; i < lastNew; ++i) {
        if (!((*out)[i]->GetType() & kGameplayTemplateSpecialTypes)) {
            out->push_back((*out)[i]->MakeMirror());
        }
    }
    return static_cast<int>(lastNew - firstNew);
}

int GameplayTemplateRead(TrackLineSource& source, GameplayTemplateSet* out, std::vector<std::string>* messages) {
    TrackLines lines(source);
    return GameplayTemplateRead(lines, out, messages);
}

int GameplayTemplateReadBuffer(const char* data, size_t size, GameplayTemplateSet* out,
                               std::vector<std::string>* messages) {
    BufferLines lines(data, size);
    return GameplayTemplateRead(lines, out, messages);
}

int GameplayTemplateReadFile(const std::string& path, GameplayTemplateSet* out, std::vector<std::string>* messages) {
    // Binary mode keeps line ends as stored on every platform; the reader strips them itself.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return -1;
    }
    FileLines lines(file);
    int count = GameplayTemplateRead(lines, out, messages);
    std::fclose(file);
    return count;
}

// The inverse of the reader's layout, built in a local string so that a refusal halfway leaves the
// caller's text alone. Mirrored templates are skipped because reading the file creates them again.
bool GameplayTemplateFileText(const std::vector<const GameplayTemplate*>& templates, std::string* text) {
    std::string result = "name,level,type,note,flag,cells,\n";
    for (const GameplayTemplate* t : templates) {
        if (!t || t->IsMirrored()) {
            continue;
        }
        std::string level = LevelTextOf(*t);
        if (!FieldIsWritable(t->GetName()) || !FieldIsWritable(level)) {
            return false;
        }
        for (int lane = 0; lane < 3; ++lane) {
            std::string line;
            if (lane == 0) {
                line = std::string(t->GetName()) + "," + level + "," + TypeTextOf(t->GetType()) + ",," +
                       (t->GetDFlag() ? "d" : "") + ",";
            } else {
                // Five empty fields, so that the first cell lands at field 5, where the reader
                // looks for it.
                line = ",,,,,";
            }
            for (int32_t s = 0; s < t->GetSlotCount(); ++s) {
                const std::string& cell = t->GetCell(s, lane);
                // An empty cell would read back as "_" and "/" would end the lane early, so
                // neither can be written.
                if (cell.empty() || cell == "/" || !FieldIsWritable(cell)) {
                    return false;
                }
                line += cell;
                line += ',';
            }
            if (line.size() > kGameplayTemplateMaxLine) {
                return false;
            }
            result += line;
            result += '\n';
        }
        // The fourth line of the group, which the reader passes over; without it the next template
        // would be read with shifted roles.
        result += ",\n";
    }
    *text = std::move(result);
    return true;
}

bool GameplayTemplateFileWrite(const std::string& path, const std::vector<const GameplayTemplate*>& templates) {
    // Built before the file is opened, because opening for writing empties an existing file.
    std::string text;
    if (!GameplayTemplateFileText(templates, &text)) {
        std::fprintf(stderr, "gameplay templates: cannot write %s: a field does not fit the format\n", path.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "gameplay templates: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so the file is closed even after a short write. Its result counts
    // because buffered data may fail only when flushed here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "gameplay templates: cannot write %s\n", path.c_str());
    }
    return ok;
}

void GameplayTemplateReadAll() {
    if (g_loaded) {
        return;
    }
    // Set before reading and whatever the outcome, so a missing file leaves an empty set and is
    // not tried again until GameplayTemplateFreeAll.
    g_loaded = true;
    GameplayTemplateReadFile(kGameplayTemplateFile, &g_templates);
}

// Destroys the templates themselves: registered lists and selected template pointers must not be
// used afterwards. The lists are released separately by GameplayTemplateFreeLists.
void GameplayTemplateFreeAll() {
    g_loaded = false;
    g_templates.clear();
}

const GameplayTemplateSet& GameplayTemplateGetAll() {
    return g_templates;
}

// Affects level lists built later; existing lists keep their contents.
void GameplayTemplateSetMirrorSelection(int selection) {
    g_mirrorSelection = selection;
}

GameplayTemplate* GameplayTemplateList::Get(int32_t index) const {
    if (items_.empty()) {
        return nullptr;
    }
    if (index < 0 || index >= GetCount()) {
        return items_.front();
    }
    return items_[static_cast<size_t>(index)];
}

GameplayTemplate* GameplayTemplateList::PickRandom() const {
    if (items_.empty()) {
        return nullptr;
    }
    // The modulo brings the random number into the list's range; the empty check above is needed
    // because modulo 0 is undefined.
    return items_[static_cast<size_t>(ZeRandInt(32767)) % items_.size()];
}

// Gathers the fitting templates in a temporary list and picks from that; null when none fits.
// Asking for the piece counts fills each template's cache.
GameplayTemplate* GameplayTemplateList::PickRandomWithin(int32_t maxPieces) const {
    if (maxPieces < 0) {
        return PickRandom();
    }
    GameplayTemplateList fitting;
    for (GameplayTemplate* t : items_) {
        if (t->GetPieceCount() <= maxPieces) {
            fitting.Append(t);
        }
    }
    return fitting.PickRandom();
}

// Level 33 gives shift 0 and so matches like level 1. The result must be positive as a signed
// number, so shift 31, reached by levels 0, 32 and 64, never matches.
bool GameplayTemplateLevelMatches(int32_t levels, int32_t level) {
    // (level - 1) modulo 32, so level -1 tests bit 30.
    uint32_t shift = static_cast<uint32_t>(((static_cast<int64_t>(level) - 1) % 32 + 32) % 32);
    return static_cast<int32_t>(static_cast<uint32_t>(levels) & (1u << shift)) > 0;
}

GameplayTemplateList* GameplayTemplateListForLevelOf(int32_t level) {
    GameplayTemplateList* list = RegisterList();
    for (const auto& t : g_templates) {
        if (!GameplayTemplateLevelMatches(t->GetLevels(), level)) {
            continue;
        }
        // Special types have no mirrored copy, so testing them against the selection would drop
        // them whenever it is 1.
        if ((t->GetType() & kGameplayTemplateSpecialTypes) || t->IsMirrored() == g_mirrorSelection) {
            list->Append(t.get());
        }
    }
    return list;
}

// Uses the difficulty at the time of the call; the list does not follow later changes.
GameplayTemplateList* GameplayTemplateListForLevel() {
    return GameplayTemplateListForLevelOf(TrackGetSyncedDifficulty());
}

// One shared bit is enough to match. Level and mirror selection play no part, so originals and
// mirrored copies both appear.
GameplayTemplateList* GameplayTemplateListOfType(int32_t typeMask) {
    GameplayTemplateList* list = RegisterList();
    for (const auto& t : g_templates) {
        if (t->GetType() & typeMask) {
            list->Append(t.get());
        }
    }
    return list;
}

// Adds to whatever the target already holds. The two lists must be different: the count is read
// again on each pass, so appending matches to the source itself would never finish.
void GameplayTemplateFilter(int32_t typeMask, const GameplayTemplateList* from, GameplayTemplateList* to) {
    if (!from || !to) {
        return;
    }
    for (int32_t i = 0; i < from->GetCount(); ++i) {
        GameplayTemplate* t = from->Get(i);
        if (t->GetType() & typeMask) {
            to->Append(t);
        }
    }
}

// The temporary list is not registered, yet the result outlives it, since templates belong to the
// global set. A null source or no match gives null.
GameplayTemplate* GameplayTemplateSelect(int32_t typeMask, const GameplayTemplateList* from, int32_t maxPieces) {
    GameplayTemplateList filtered;
    GameplayTemplateFilter(typeMask, from, &filtered);
    return filtered.PickRandomWithin(maxPieces);
}

// Several templates may share a name, in which case one of them is picked at random. A null or
// unknown name gives null.
GameplayTemplate* GameplayTemplateFindByName(const char* name) {
    GameplayTemplateList found;
    for (const auto& t : g_templates) {
        if (name && std::strcmp(t->GetName(), name) == 0) {
            found.Append(t.get());
        }
    }
    return found.PickRandom();
}

// Ends every list pointer returned by the level and type functions; the templates they referred to
// stay loaded.
void GameplayTemplateFreeLists() {
    g_lists.clear();
}
