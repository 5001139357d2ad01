// Gameplay templates: authored stretches of run, three lanes wide and some number of slots long,
// read from the comma-separated template file. The records, the reader (over a line source, a file
// or a memory buffer) with its writer, selection by level, type and size, and the piece requests
// a template asks of the track generator. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TrackLineSource;

// The template file the game reads.
constexpr const char* kGameplayTemplateFile = "../fs/track/gameplay_templates.csv";
// Longest line the reader accepts, line end excluded.
constexpr size_t kGameplayTemplateMaxLine = 511;

// Template type bits (bit = 1 << index of the type's name in GameplayTemplateTypeName).
enum : int32_t {
    GT_TYPE_STANDARD = 0x1,
    GT_TYPE_TUTORIAL = 0x2,
    GT_TYPE_FIXED_START = 0x4,
    GT_TYPE_END_TRACK_SPRING = 0x8,
    GT_TYPE_SET_PIECE = 0x10,
    GT_TYPE_CORNER = 0x20,
    GT_TYPE_HILLY = 0x40,
    GT_TYPE_HILLY_CORNER = 0x80,
    GT_TYPE_BOSS_BATTLE = 0x100,
    GT_TYPE_END_TRACK_BOSS_SPRING = 0x200,
    GT_TYPE_PRE_GAME_START = 0x400,
    GT_TYPE_GAME_START = 0x800,
    GT_TYPE_EMPTY_STANDARD = 0x1000,
    GT_TYPE_DEMO = 0x2000,
};
constexpr int kGameplayTemplateTypeCount = 14;
// Types that take part in level selection whatever the mirror selection and get no mirrored copy.
constexpr int32_t kGameplayTemplateSpecialTypes =
    GT_TYPE_TUTORIAL | GT_TYPE_PRE_GAME_START | GT_TYPE_GAME_START | GT_TYPE_EMPTY_STANDARD | GT_TYPE_DEMO;

// The type field's word for type index 0..13; null outside.
const char* GameplayTemplateTypeName(int index);

// One request for a piece: the piece shape bits that may fill it and the template slots it covers.
struct TrackPieceRequest {
    int32_t shapeMask = 0;
    int32_t startSlot = 0;
    int32_t slotCount = 0;
};
// A template's requests in slot order; owned by whoever asked for it.
using TrackPieceRequestList = std::vector<TrackPieceRequest>;

class GameplayTemplate {
public:
    GameplayTemplate() = default;

    const char* GetName() const { return name_.c_str(); }
    const char* GetLevelText() const { return levelText_.c_str(); }
    int32_t GetLevels() const { return levels_; }
    int32_t GetType() const { return type_; }
    int32_t GetDFlag() const { return dFlag_; }
    int32_t GetSlotCount() const { return slotCount_; }
    int32_t IsMirrored() const { return mirrored_; }
    // The three cells of a slot (lanes 0, 1, 2); null outside 0 to slotCount - 1.
    const std::string* GetSlotCells(int32_t slot) const;
    // The cell of one slot and lane; "_" outside the grid.
    const std::string& GetCell(int32_t slot, int32_t lane) const;

    void SetName(const std::string& name) { name_ = name; }
    void SetLevelText(const std::string& text) { levelText_ = text; }
    void SetLevels(int32_t levels) { levels_ = levels; }
    void SetType(int32_t type) { type_ = type; }
    void SetDFlag(int32_t flag) { dFlag_ = flag; }
    void SetMirrored(int32_t mirrored) { mirrored_ = mirrored; }
    // Replaces the grid: three lanes of equal length (answers false, changing nothing, otherwise).
    bool SetLanes(const std::vector<std::string>& lane0, const std::vector<std::string>& lane1,
                  const std::vector<std::string>& lane2);

    // The piece requests, new for each call, in slot order. A SetPiece template asks for the
    // set pieces of `theme` (the stage theme when omitted: 1 is beach).
    TrackPieceRequestList* BuildPieceRequests() const;
    TrackPieceRequestList BuildPieceRequestsForTheme(int theme) const;
    // Sum over the requests of (slotCount + 7) / 8, cached on first use.
    int32_t GetPieceCount();

    // The mirrored copy: lanes 0 and 2 exchanged, name + "_Mirror", mirrored = 1.
    std::unique_ptr<GameplayTemplate> MakeMirror() const;
    // Every "r" cell reaches into the one empty ("_") cell after it in its lane.
    void SpreadRings();

private:
    std::string name_;
    std::string levelText_;
    int32_t levels_ = 0;
    int32_t type_ = 0;
    int32_t dFlag_ = 0;
    int32_t slotCount_ = 0;
    std::vector<std::string> cells_;  // slot s, lane l at s * 3 + l
    int32_t pieceCount_ = 0;
    int32_t mirrored_ = 0;
};

void GameplayTemplateFreeRequests(TrackPieceRequestList* requests);

// Templates in file order, then the mirrored copies.
using GameplayTemplateSet = std::vector<std::unique_ptr<GameplayTemplate>>;

// Where the reader's lines come from. ReadLine answers false at the end; otherwise `line` holds
// the next line as stored, its line end included when it has one.
class GameplayTemplateLineSource {
public:
    virtual ~GameplayTemplateLineSource() = default;
    virtual bool ReadLine(std::string* line) = 0;
};

// Reads templates (header line first) into `out`, post-processes them and appends the mirrored
// copies. Bad templates are left out with a message (appended to `messages` when given, and
// printed): a level field of 0, above 32 or a range reaching beyond 32 keeps the template with no
// levels; lanes of unequal length, or a template the input ends inside, drop the template; a line
// over kGameplayTemplateMaxLine characters drops its template and ends the reading. Each line
// loses a trailing "\n" and a "\r" before it, nothing else. Answers the number of templates read
// from the input (copies not counted).
int GameplayTemplateRead(GameplayTemplateLineSource& source, GameplayTemplateSet* out,
                         std::vector<std::string>* messages = nullptr);
// The same over the track readers' line source (lines already without their line end).
int GameplayTemplateRead(TrackLineSource& source, GameplayTemplateSet* out,
                         std::vector<std::string>* messages = nullptr);
int GameplayTemplateReadBuffer(const char* data, size_t size, GameplayTemplateSet* out,
                               std::vector<std::string>* messages = nullptr);
// Answers -1 (nothing read) when the file cannot be opened.
int GameplayTemplateReadFile(const std::string& path, GameplayTemplateSet* out,
                             std::vector<std::string>* messages = nullptr);

// The file text of `templates` (those with mirrored = 0; cells as they stand): a header line, then
// four lines per template, every line ending in ",\n". Answers false (text untouched) when a name,
// level text or cell holds a comma or a line end, a cell is empty or "/", or a line would exceed
// kGameplayTemplateMaxLine characters.
bool GameplayTemplateFileText(const std::vector<const GameplayTemplate*>& templates, std::string* text);
bool GameplayTemplateFileWrite(const std::string& path, const std::vector<const GameplayTemplate*>& templates);

// The global template list.
void GameplayTemplateReadAll();   // reads kGameplayTemplateFile once (until GameplayTemplateFreeAll)
void GameplayTemplateFreeAll();
const GameplayTemplateSet& GameplayTemplateGetAll();
void GameplayTemplateSetMirrorSelection(int selection);

// A list of templates (not owned), in template order.
class GameplayTemplateList {
public:
    int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    void Append(GameplayTemplate* t) { items_.push_back(t); }
    // The template at `index`, the first one when index is not below the count; null when empty.
    GameplayTemplate* Get(int32_t index) const;
    GameplayTemplate* PickRandom() const;
    // Random pick among the templates of at most maxPieces pieces; any template when negative.
    GameplayTemplate* PickRandomWithin(int32_t maxPieces) const;

private:
    std::vector<GameplayTemplate*> items_;
};

// Registered lists (freed by GameplayTemplateFreeLists). The level used is the generator's
// difficulty level; GameplayTemplateListForLevelOf takes it as an argument.
GameplayTemplateList* GameplayTemplateListForLevel();
GameplayTemplateList* GameplayTemplateListForLevelOf(int32_t level);
GameplayTemplateList* GameplayTemplateListOfType(int32_t typeMask);
void GameplayTemplateFilter(int32_t typeMask, const GameplayTemplateList* from, GameplayTemplateList* to);
GameplayTemplate* GameplayTemplateSelect(int32_t typeMask, const GameplayTemplateList* from, int32_t maxPieces);
GameplayTemplate* GameplayTemplateFindByName(const char* name);
void GameplayTemplateFreeLists();
// True when `levels` selects `level` (bit (level - 1) mod 32, as a positive signed value).
bool GameplayTemplateLevelMatches(int32_t levels, int32_t level);
