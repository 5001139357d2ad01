// The track generator: builds the run of a stage, the ordered table of placed pieces that every
// tracker walks. It chooses gameplay templates for each stage phase within the phase's budget,
// draws pieces for their requests from the theme's pools, chains the pieces' transforms, inserts
// gaps, registers each piece's ground model (and reflection copy and scenery) with the background
// manager, hands every placed template to the analyser hook and finally turns the pieces' volumes
// into static bodies. The run is one per game, so its state is global. Main thread only.
//
// Building a run by hand (test fixtures): TrackGenResetRun, TrackGenSetTheme, then
// TrackGenPlacePiece for each piece in run order (pieces stay the caller's), TrackGenBuildRunTable;
// TrackGetPiece / TrackGetPieceCount then answer the run. TrackGenResetRun frees the run pieces
// (never the caller's pieces, only the generator's gap pieces).
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

struct TrackPiece;
struct TrackPiecePool;
struct TrackPieceRequest;
struct TrackRunPiece;
class GameplayTemplate;
class GameplayTemplateList;

// Build states.
enum : int32_t {
    TRACKGEN_IDLE = 1,
    TRACKGEN_START = 2,
    TRACKGEN_OPENING = 4,
    TRACKGEN_PHASES = 8,
    TRACKGEN_ENDING = 16,
    TRACKGEN_RUN_TABLE = 32,
    TRACKGEN_VOLUMES = 64,
    TRACKGEN_DONE = 128,
};

// User codes of the bodies made from piece volumes.
enum : int32_t {
    TRACKGEN_CODE_SET_PIECE = 0x808000,
    TRACKGEN_CODE_GAP_COLLI = 0x808010,
    TRACKGEN_CODE_GAP_TRIGGER = 0x808020,
    TRACKGEN_CODE_START_COLLI = 0x808030,
    TRACKGEN_CODE_GAP_END_TRIGGER = 0x40000000,
};
// Collision flags of every volume body.
constexpr int32_t kTrackGenVolumeFlags = 0x2000000;

// The generator task, owned by the background manager.
class TrackGenerator : public RvTask {
public:
    // Build state idle.
    explicit TrackGenerator(RvTask* parent);
    ~TrackGenerator() override;

    // Stores the four and requests a build (state 2); Update then runs it step by step.
    void Start(int level, int plannedLength, int theme, float startGap);
    // One build step by the background stage type: the first and second stages build the
    // standard run, the boss stage the boss run; other types do nothing here.
    void Update() override;
    void StepStandard();
    void StepBossStage();

    // Whole-run builds, complete (state 128) on return.
    void BuildRedemptionRun(int level, int theme);
    void BuildTutorialRun(int level, int theme);
    void BuildDemoRun(int level, int theme, float startGap, int demoKind);  // demoKind 4..6
    void BuildBossDemoRun(int level, int theme, float startGap);

    int32_t GetBuildState() const { return m_buildState; }
    void SetBuildState(int32_t state) { m_buildState = state; }
    bool IsComplete() const { return m_buildState == TRACKGEN_DONE; }

private:
    int32_t m_buildState = TRACKGEN_IDLE;
};

// The hook handed each placed template: the requests that got a piece and the run pieces placed
// for them, index by index in placement order (a gap run piece made before a piece is not in
// the list). Both lists are copies; the run pieces belong to the generator.
using TrackAnalyzerHook = void (*)(const std::vector<TrackPieceRequest>& requests,
                                   const std::vector<TrackRunPiece*>& runPieces, GameplayTemplate* gameplayTemplate);

// Installs the hook called after each placed template; null removes it.
void TrackGenInstallAnalyzerHook(TrackAnalyzerHook hook);
TrackAnalyzerHook TrackGenGetAnalyzerHook();

// The generator's global state, open to tests (read it; set it only to prepare a case).
struct TrackGenState {
    int32_t level = 1;
    int32_t theme = 0;
    int32_t plannedLength = 0;
    float startGap = 0.0f;
    float totalLength = 0.0f;
    float phaseLength = 0.0f;
    int32_t remaining = 0;
    int32_t straightRun = 0;
    int32_t height = 0x2;
    int32_t forbiddenHeights = 0x1;
    int32_t bankSide = 0x4;
    int32_t bankFree = 1;
    int32_t templateScenery = 0;
    int32_t nextModelId = 100;
};
TrackGenState* TrackGenGetState();

// ---- the run ----------------------------------------------------------------------------------

// Sum of the lane-1 lengths of every placed piece and gap.
float TrackGetTotalLength();
// Sets that sum (for tests of the run's users that need a length without a run; a non-finite
// value counts as 0).
void TrackSetTotalLength(float length);
float TrackGetPlannedLength();
// Entries of the run table; 0 before the table is built.
int TrackGetPieceCount();
// Run piece i; null outside 0..count-1 (also while the run is still being built).
TrackRunPiece* TrackGetPiece(int index);
// 11 difficulty levels.
int TrackGetLevelCount();
// level = DiffMgr_PickAllowedLevel (-1 when every level is allowed).
void TrackSyncDifficulty();
// The level last stored (by TrackSyncDifficulty or a build).
int32_t TrackGetSyncedDifficulty();
// TrackGenResetRun, then level 1, theme 0, planned length 0, start gap 0.
void TrackGenShutdown();

// ---- placement primitives ---------------------------------------------------------------------

// The theme whose model and scenery tables the placement uses (0..2).
void TrackGenSetTheme(int theme);
// Frees every run piece (and the table), removing their models from the background manager;
// resets the run counters (pieceCount 0, nextModelId 100, height Low, bankSide Left, bankFree 1,
// lengths 0).
void TrackGenResetRun();
// Places a piece after the newest one, with `gap` units of empty air before it (a gap piece of
// its own); the piece stays the caller's. Answers the new run piece, null for a null piece.
TrackRunPiece* TrackGenPlacePiece(TrackPiece* piece, float gap);
// Places a template's requests (random pieces and heights); false when the template is null.
bool TrackGenPlaceTemplate(GameplayTemplate* gameplayTemplate, const TrackPiecePool* pool);
// The same with the fixed cycle for pieces and heights.
bool TrackGenPlaceTemplateSequenced(GameplayTemplate* gameplayTemplate, const TrackPiecePool* pool);
// One Standard (or, after a long straight run, Corner) template within `remaining`; false when
// none qualifies.
bool TrackGenStandardStep(const GameplayTemplateList* list, const TrackPiecePool* pool);
// TrackGenStandardStep while remaining > 0 and a template is found.
void TrackGenFillBudget(const GameplayTemplateList* list, const TrackPiecePool* pool);
void TrackGenPlaceOpening();
void TrackGenPlaceEnding();
// Moves the placed pieces into the run table (run order).
void TrackGenBuildRunTable();
// Static bodies for the volumes of every run piece.
void TrackGenBuildVolumeCollisions();
// The user code of a volume body by volume kind and piece shape; -1 keeps the body's default.
int32_t TrackGenVolumeUserCode(int volumeKind, int pieceShape);
// round(L / 16) - round(phaseLength / 16), rounding halves up.
int TrackGenPhaseBudget(float phaseLength);

// Height and bank machines (answer a height bit or a bank side bit).
int TrackGenNextHeight(bool allowChange);
int TrackGenNextHeightSequenced(bool allowChange);
void TrackGenFixHeight();
int TrackGenNextBankSide();
int TrackGenNextBankSideSequenced();

// Placement messages (skipped requests, closed phases), newest last; cleared by TrackGenResetRun.
const std::vector<std::string>& TrackGenMessages();

// The track world's entity identifier counter: 1 at start; the stage reset sets it back.
extern int32_t TrackOwnerTagCounter;
// Sets TrackOwnerTagCounter back to 1.
void TrackResetOwnerTagCounter();
