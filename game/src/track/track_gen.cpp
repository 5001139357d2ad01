/*
 * Lays the track of a run and turns it into the table the rest of the game reads. A build resets
 * the run, picks gameplay templates for the level, and turns each template's requests into pieces
 * from the theme's pool, with the height and bank side decided by small state machines.
 * TrackGenPlacePiece chains each piece onto the newest one and keeps the length counters that
 * decide how much more is laid. TrackGenerator does this over several updates for the stage types
 * Update handles, or in one call for the fixed recipes. The run lives in file-level state, not in
 * the task, so there is one run at a time. The order is fixed: reset, place, build the run table,
 * then build the volume collisions, which walk that table.
 */
#include "track/track_gen.h"

#include "app/diff_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "render/fog_reflect_mgr.h"
#include "runner/character.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/rigid_body.h"
#include "track/background_mgr.h"
#include "track/gameplay_template.h"
#include "track/spline_tracker.h"
#include "track/track_mgrs.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

int32_t TrackOwnerTagCounter = 1;

namespace {

// Empty air laid for a request whose shape has the empty-air bit. It equals the 16 units by which
// phase lengths are turned into budgets.
constexpr float kGapLength = 16.0f;
// Rounds of a build loop that finds neither budget nor an end: the stage's phase list does not
// keep to the forms the builds know.
constexpr int kBuildGuard = 4096;

// Shared by the task, the free functions and the getters. Whoever calls a placement function must
// have set level and theme here first, since the lists and pools are fetched by them.
TrackGenState g_state;
std::deque<TrackRunPiece*> g_runList;  // newest first
// Oldest first, the reverse of g_runList. Only TrackGenBuildRunTable fills it.
std::vector<TrackRunPiece*> g_runTable;
// False until the table is built. Until then TrackGetPieceCount answers 0 and TrackGetPiece null,
// even when g_runList already holds pieces.
bool g_haveTable = false;
TrackAnalyzerHook g_hook = nullptr;
// What the current build skipped or closed early. Kept until the next TrackGenResetRun so that it
// can be read after the build.
std::vector<std::string> g_messages;

void Message(const std::string& text) {
    std::fprintf(stderr, "%s", text.c_str());
    g_messages.push_back(text);
}

// Callers use only the low bits: two for a height change, one for a bank side.
int RandomValue() { return ZeRandInt(32767); }

bool HasReflections() { return ReflectMgr_GetReflect() != 0; }

// List and pool pointers fetched earlier are not used after this; every build step that goes on
// selecting fetches them again.
void FreeListsAndPools() {
    GameplayTemplateFreeLists();
    TrackFreeAllPools();
}

GameplayTemplate* Select(int32_t type, const GameplayTemplateList* list, int32_t maxPieces) {
    return GameplayTemplateSelect(type, list, maxPieces);
}

void SetGate() { GamePlayTemplateAnalyzerSetGate(1); }

// Clears the length laid in the phase along with the move, because TrackGenPhaseBudget subtracts
// it from the length of the phase now current.
int NextPhase() {
    g_state.phaseLength = 0.0f;
    return StageMgr_NextPhase(StageMgr_GetPhaseIndex());
}

// A phase with no answer counts as 0 long. The budget is then 0 or less, so the build closes the
// phase instead of laying track for it.
float PhaseNet() {
    float net = 0.0f;
    if (StageMgr_GetPhaseRemainingNet(&net) == 0) return 0.0f;
    return net;
}

// Halves go up: 40 / 16 = 2.5 gives 3, 39 / 16 = 2.4375 gives 2. Negative values are cut toward
// zero, so -1.7 gives -1.
int RoundHalfUp(float x) {
    float t = std::trunc(x);
    return int(x >= t + 0.5f ? t + 1.0f : t);
}

// The height after `from` by the machine's rule with the value v.
int HeightAfter(int from, bool allowChange, int v) {
    // The heights run in a ring: low, ramp up, high, ramp down, low. A ramp always moves on after
    // one step, whether or not a change is allowed. With a change allowed, one value in four
    // leaves low and three in four leave high, so high stretches tend to be shorter.
    switch (from) {
    case TRACK_HEIGHT_LOW:
        return allowChange && (v & 3) == 0 ? TRACK_HEIGHT_RAMP_UP : TRACK_HEIGHT_LOW;
    case TRACK_HEIGHT_RAMP_UP:
        return TRACK_HEIGHT_HIGH;
    case TRACK_HEIGHT_HIGH:
        return allowChange && (v & 3) != 0 ? TRACK_HEIGHT_RAMP_DOWN : TRACK_HEIGHT_HIGH;
    case TRACK_HEIGHT_RAMP_DOWN:
        return TRACK_HEIGHT_LOW;
    default:
        return TRACK_HEIGHT_LOW;
    }
}

// What is asked of the pool for one request. A limit of -1 is passed where the budget does not
// bound the choice.
struct Rules {
    int height = TRACK_HEIGHT_LOW;
    int limit = -1;
    int shapeMask = 0;
};

// Call it once per request: it advances the height machine and, for corners, the bank side. The
// type tests are ordered, so a type with more than one of these bits follows the first that
// matches.
Rules RequestRules(const GameplayTemplate* t, bool isLast, const TrackPieceRequest& r, bool sequenced) {
    Rules out;
    out.shapeMask = r.shapeMask;
    int type = t->GetType();
    auto next = [&](bool allow) { return sequenced ? TrackGenNextHeightSequenced(allow) : TrackGenNextHeight(allow); };
    if (type & GT_TYPE_STANDARD) {
        // The height may change only on the template's last request, and only if that asks for
        // exactly the standard shape. From low, a template of three standard requests gets low,
        // low, then perhaps a ramp up; the next template's first request then becomes high.
        out.height = next(isLast && r.shapeMask == TRACK_SHAPE_STANDARD);
        out.limit = sequenced ? -1 : g_state.remaining;
    } else if (type & GT_TYPE_SET_PIECE) {
        // Set pieces ask for low without touching the height machine, which goes on from its old
        // state at the next template.
        out.height = TRACK_HEIGHT_LOW;
    } else if (type & GT_TYPE_CORNER) {
        g_state.straightRun = 0;
        out.height = next(true);
        // The bank side replaces the shape the request asked for. In sequenced builds the height
        // takes its sequence value before the side does; swapping the two calls would change the
        // runs that come out.
        out.shapeMask = sequenced ? TrackGenNextBankSideSequenced() : TrackGenNextBankSide();
        out.limit = sequenced ? -1 : g_state.remaining;
    } else {
        out.height = next(false);
    }
    return out;
}

const char* HeightName(int height) {
    switch (height) {
    case TRACK_HEIGHT_LOW: return "Low";
    case TRACK_HEIGHT_RAMP_UP: return "RampUp";
    case TRACK_HEIGHT_HIGH: return "High";
    case TRACK_HEIGHT_RAMP_DOWN: return "RampDown";
    default: return "?";
    }
}

void SkipRequest(const GameplayTemplate* t, int shapeMask, int height) {
    char line[256];
    std::snprintf(line, sizeof line, "TrackGen: no piece for template %s shape 0x%x height %s; skipped\n",
                  t->GetName(), unsigned(shapeMask), HeightName(height));
    Message(line);
}

TrackRunPiece* Newest() { return g_runList.empty() ? nullptr : g_runList.front(); }

// Lays one template: each request becomes a rule set, then a pool piece, then a run piece. A
// request that finds no piece is reported and left out, and the rest of the template is still
// laid.
bool PlaceTemplate(GameplayTemplate* t, const TrackPiecePool* pool, bool sequenced) {
    if (t == nullptr) return false;
    // Sequenced builds frame a set piece with low standard pieces, one before it and three after.
    // A null from the pool places nothing.
    if (sequenced && (t->GetType() & GT_TYPE_SET_PIECE))
        TrackGenPlacePiece(TrackPoolSelectSequenced(TRACK_SHAPE_STANDARD, TRACK_HEIGHT_LOW, pool, -1), 0.0f);
    TrackPieceRequestList* requests = t->BuildPieceRequests();
    std::vector<TrackPieceRequest> placedRequests;
    std::vector<TrackRunPiece*> placed;
    // Waits for the next piece that is really placed, so a skipped request does not lose it. Empty
    // air at the end of a template has no piece to follow it and is dropped.
    float gap = 0.0f;
    size_t count = requests ? requests->size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const TrackPieceRequest& r = (*requests)[i];
        if (r.shapeMask & TRACK_SHAPE_EMPTY_AIR) {
            // Assigned, not added: two empty-air requests in a row still give 16 units, not 32.
            gap = kGapLength;
            continue;
        }
        // Counts every request, empty air included. If the template ends in empty air, no piece
        // request is the last one and the standard height change is not allowed.
        bool isLast = i + 1 == count;
        Rules rules = RequestRules(t, isLast, r, sequenced);
        TrackPiece* piece = sequenced ? TrackPoolSelectSequenced(rules.shapeMask, rules.height, pool, rules.limit)
                                      : TrackPoolSelect(rules.shapeMask, rules.height, pool, rules.limit);
        // The pool has nothing at this height. The fix takes a ramp back to the level it started
        // from: a missing ramp up at low is tried again as low. Sequenced builds fix the height
        // too but skip the request without a second try.
        if (piece == nullptr) {
            TrackGenFixHeight();
            // One retry after the height fix; a request that still finds nothing is skipped.
            if (!sequenced)
                piece = TrackPoolSelect(rules.shapeMask, g_state.height, pool, rules.limit);
            if (piece == nullptr) {
                SkipRequest(t, rules.shapeMask, sequenced ? rules.height : g_state.height);
                continue;
            }
        }
        // A placement with a gap pushes two run pieces, the empty air and then the piece. The size
        // taken before shows this, and element 1 is then the empty air, which gets the template as
        // well.
        size_t before = g_runList.size();
        TrackRunPiece* runPiece = TrackGenPlacePiece(piece, gap);
        runPiece->SetTemplate(t);
        if (!sequenced && g_runList.size() > before + 1) g_runList[1]->SetTemplate(t);
        // The two vectors stay in step: entry i of one belongs to entry i of the other. Skipped
        // and empty-air requests are in neither.
        placed.push_back(runPiece);
        placedRequests.push_back(r);
        gap = 0.0f;
    }
    // Runs even when nothing was placed, with empty vectors. It works on copies of the requests
    // and comes before the template's own request list is freed.
    if (g_hook != nullptr) {
        std::vector<TrackPieceRequest> requestCopy = placedRequests;
        std::vector<TrackRunPiece*> placedCopy = placed;
        g_hook(requestCopy, placedCopy, t);
    }
    GameplayTemplateFreeRequests(requests);
    if (sequenced && (t->GetType() & GT_TYPE_SET_PIECE))
        for (int k = 0; k < 3; ++k)
            TrackGenPlacePiece(TrackPoolSelectSequenced(TRACK_SHAPE_STANDARD, TRACK_HEIGHT_LOW, pool, -1), 0.0f);
    // True means that a template was given, not that it laid track. Loops that need to know
    // compare g_state.totalLength before and after.
    return true;
}

void FreeRunPiece(TrackRunPiece* r) {
    if (r == nullptr) return;
    // Ids start at 100 in TrackGenResetRun, so 0 can stand for no model, no reflection and no
    // scenery.
    if (r->modelId != 0) BackgroundRemoveParts(r->modelId);
    if (r->reflectionModelId != 0) BackgroundRemoveParts(r->reflectionModelId);
    if (r->scenicModelId != 0) BackgroundRemoveParts(r->scenicModelId);
    // Only gap run pieces (model id 0) own their piece; other pieces may already be freed.
    if (r->modelId == 0) delete r->piece;
    delete r;
}

void PlaceStartPiece(int shape, float gap, const TrackPiecePool* pool, bool sequenced) {
    TrackPiece* p = sequenced ? TrackPoolSelectSequenced(shape, TRACK_HEIGHT_LOW, pool, -1)
                              : TrackPoolSelect(shape, TRACK_HEIGHT_LOW, pool, -1);
    if (p == nullptr) {
        char line[128];
        std::snprintf(line, sizeof line, "TrackGen: no piece of shape 0x%x for the start\n", unsigned(shape));
        Message(line);
    }
    // With no piece found the start gap is not laid either, as TrackGenPlacePiece returns before
    // it looks at the gap.
    TrackGenPlacePiece(p, gap);
}

void PlaceEndPiece(const TrackPiecePool* pool, bool sequenced) {
    // Passing false starts no new ramp but lets an open one finish: after a ramp up the end piece
    // is asked for at high, after a ramp down at low.
    int h = sequenced ? TrackGenNextHeightSequenced(false) : TrackGenNextHeight(false);
    TrackPiece* p = sequenced ? TrackPoolSelectSequenced(TRACK_SHAPE_TRACK_END, h, pool, -1)
                              : TrackPoolSelect(TRACK_SHAPE_TRACK_END, h, pool, -1);
    if (p == nullptr) {
        TrackGenFixHeight();
        p = TrackPoolSelect(TRACK_SHAPE_TRACK_END, g_state.height, pool, -1);
    }
    if (p == nullptr) Message("TrackGen: no TrackEnd piece\n");
    TrackGenPlacePiece(p, 0.0f);
}

void ClosePhaseMessage(int phase, int budget, bool noTemplate = true) {
    char line[128];
    std::snprintf(line, sizeof line,
                  noTemplate ? "TrackGen: phase %d has budget %d but no fitting template; closed\n"
                             : "TrackGen: phase %d places nothing with budget %d; closed\n",
                  phase, budget);
    Message(line);
}

// The volume pass walks g_runTable and would find nothing from this build if it ran first.
void FinishRun() {
    TrackGenBuildRunTable();
    TrackGenBuildVolumeCollisions();
}

// Resets first, then sets the fields of the new build. The planned length is a fixed 800, whatever
// the recipe lays.
void BeginFixedRecipe(int level, int theme) {
    TrackGenResetRun();
    g_state.level = level;
    g_state.theme = theme;
    g_state.plannedLength = 800;
}

} // namespace

// ---- the task ---------------------------------------------------------------------------------

TrackGenerator::TrackGenerator(RvTask* parent) : RvTask(parent) {}

// The run is not freed with the task. It stays readable through the getters until
// TrackGenResetRun.
TrackGenerator::~TrackGenerator() = default;

// Only stores the settings and arms the state machine. The old run stays in place until the next
// update that steps it; the reset done there keeps these four settings.
void TrackGenerator::Start(int level, int plannedLength, int theme, float startGap) {
    g_state.level = level;
    g_state.plannedLength = plannedLength;
    g_state.theme = theme;
    g_state.startGap = startGap;
    m_buildState = TRACKGEN_START;
}

// Takes one step per call. For other stage types nothing happens, whatever the build state.
void TrackGenerator::Update() {
    int type = BackgroundGetStageType();
    if (type == BG_STAGE_1 || type == BG_STAGE_2)
        StepStandard();
    else if (type == BG_STAGE_BOSS)
        StepBossStage();
}

// Each call handles one state, and the phase state lays at most one template per call, which
// spreads the build over many updates. The state stays at phases until the last phase closes.
void TrackGenerator::StepStandard() {
    switch (m_buildState) {
    case TRACKGEN_START:
        TrackGenResetRun();
        m_buildState = TRACKGEN_OPENING;
        break;
    case TRACKGEN_OPENING:
        TrackGenPlaceOpening();
        g_state.phaseLength = 0.0f;
        m_buildState = TRACKGEN_PHASES;
        break;
    case TRACKGEN_PHASES: {
        int phase = StageMgr_GetPhaseIndex();
        // Worked out afresh on each step from the phase's length and what was laid in it.
        // TrackGenPlacePiece also counts it down, but that result holds only within the step.
        g_state.remaining = TrackGenPhaseBudget(PhaseNet());
        bool hasNext = StageMgr_HasNextPhase() != 0;
        // Ends the current phase: on to the next one, or to the ending when there is none. The
        // gate is set on leaving phase 1 or 5, before the phase index moves.
        auto close = [&]() {
            if (hasNext) {
                if (phase == 1 || phase == 5) SetGate();
                NextPhase();
            } else {
                m_buildState = TRACKGEN_ENDING;
            }
        };
        if (g_state.remaining < 1) {
            close();
            break;
        }
        // A straight run above 8 would call for a corner. With fewer than 7 units left the count
        // is cleared, so the phase's tail gets a standard template: run 9 with 6 left takes a
        // standard one.
        if (g_state.straightRun > 8 && g_state.remaining < 7) g_state.straightRun = 0;
        GameplayTemplateList* list = GameplayTemplateListForLevelOf(g_state.level);
        TrackPiecePool* pool = TrackPoolCreateForTheme(g_state.theme);
        // Phase 0 gets no track here even if it has budget; it is passed over at once.
        if (phase == 0) {
            NextPhase();
        } else if (phase == 1 || phase == 2 || phase == 4 || phase == 5 || phase == 6) {
            // False means no template fits the budget. Without the close, the same phase would be
            // tried again on the next update.
            if (!TrackGenStandardStep(list, pool)) {
                ClosePhaseMessage(phase, g_state.remaining);
                close();
            }
        } else {
            // A phase whose recipe places nothing is closed while it still has budget.
            ClosePhaseMessage(phase, g_state.remaining, false);
            close();
        }
        FreeListsAndPools();
        break;
    }
    case TRACKGEN_ENDING:
        TrackGenPlaceEnding();
        m_buildState = TRACKGEN_RUN_TABLE;
        break;
    case TRACKGEN_RUN_TABLE:
        TrackGenBuildRunTable();
        m_buildState = TRACKGEN_VOLUMES;
        break;
    case TRACKGEN_VOLUMES:
        TrackGenBuildVolumeCollisions();
        m_buildState = TRACKGEN_DONE;
        break;
    default:
        break;
    }
}

// Unlike the standard stage, this lays the whole track in a single step, the phases state, which
// goes straight on to the run table. The opening state only passes through.
void TrackGenerator::StepBossStage() {
    switch (m_buildState) {
    case TRACKGEN_START:
        TrackGenResetRun();
        m_buildState = TRACKGEN_OPENING;
        return;
    case TRACKGEN_OPENING:
        m_buildState = TRACKGEN_PHASES;
        return;
    case TRACKGEN_RUN_TABLE:
        TrackGenBuildRunTable();
        m_buildState = TRACKGEN_VOLUMES;
        return;
    case TRACKGEN_VOLUMES:
        TrackGenBuildVolumeCollisions();
        m_buildState = TRACKGEN_DONE;
        return;
    case TRACKGEN_PHASES:
        break;
    default:
        return;
    }

    g_state.totalLength = 0.0f;
    g_state.remaining = g_state.plannedLength / 16;
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(g_state.level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(g_state.theme);
    PlaceStartPiece(g_state.startGap > 0.0f ? TRACK_SHAPE_TRACK_START : TRACK_SHAPE_GAME_START, g_state.startGap,
                    pool, false);
    // Brings the opening to at least 16 units, start gap included. A round that adds no length
    // ends the loop, as another would add nothing sure.
    for (int guard = 0; g_state.totalLength < 16.0f && guard < kBuildGuard; ++guard) {
        float before = g_state.totalLength;
        TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
        if (g_state.totalLength == before) break;
    }

    BossBattleSystem* boss = GetBossBattleSystem();
    BossBattlePhase* phase = boss ? boss->GetPhase(0) : nullptr;
    if (phase != nullptr) {
        int f = 0;
        float speed = CharacterGetBaseRunSpeed();
        // Track needed for the phase: a run speed of 10 and a duration of 12 ask for 120 units.
        // sum is what the phase has so far and last is the total at the previous count. last
        // starts at 0, so the opening counts toward the first phase.
        float g = speed * phase->duration;
        float sum = 0.0f;
        float last = 0.0f;
        GameplayTemplateList* bossList = GameplayTemplateListOfType(GT_TYPE_BOSS_BATTLE);
        bool ending = false;
        for (int guard = 0; !ending && guard < kBuildGuard; ++guard) {
            sum += g_state.totalLength - last;
            last = g_state.totalLength;
            // Closes the phase once it has enough track and records its real length, overshoot
            // included. The walk over phases ends at a missing phase or one that is not distance
            // driven.
            while (sum >= g) {
                phase->trackLength = sum;
                f = boss->NextPhaseIndex(f);
                phase = boss->GetPhase(f);
                if (phase == nullptr || !phase->IsDistanceDriven()) {
                    ending = true;
                    break;
                }
                // A phase that is not enabled keeps the old sum and target, so this loop closes it
                // at once with the same length and moves on.
                if (phase->enabled) {
                    sum = 0.0f;
                    g = speed * phase->duration;
                }
            }
            if (ending) break;
            bool laid = false;
            // Needs all three bits of 0xE, not just one, and a template range that is not empty.
            if ((phase->trackFlags & 0xE) == 0xE && phase->bossTemplateIndex >= 0 && phase->bossTemplateCount >= 1) {
                int k = phase->bossTemplateIndex;
                int m = phase->bossTemplateCount;
                // Phases of kind 7 get 32 units on top of speed times duration.
                if (phase->kind == 7) g += 32.0f;
                while (g > sum) {
                    // Read by TrackGenPlacePiece when it picks scenery, so it must be set before
                    // the template is placed. It is cleared after the loop so that later pieces
                    // take their plain pick.
                    g_state.templateScenery =
                        (g_state.theme == TRACK_THEME_BEACH || g_state.theme == TRACK_THEME_TEMPLE) &&
                        (phase->kind == 1 || phase->kind == 4 || phase->kind == 7);
                    float before = g_state.totalLength;
                    TrackGenPlaceTemplate(bossList->Get(k), pool);
                    // Cycles through the phase's templates: with index 4 and count 3 the order is
                    // 4, 5, 6, 4 and so on.
                    k = phase->bossTemplateIndex + (k - phase->bossTemplateIndex + 1) % m;
                    sum += g_state.totalLength - last;
                    last = g_state.totalLength;
                    if (g_state.totalLength == before) break;  // nothing placed: the phase's templates end
                    laid = true;
                }
                g_state.templateScenery = 0;
            }
            if (!laid) {
                // A distance-driven phase that lays no track takes what it has and ends.
                phase->trackLength = sum;
                int next = boss->NextPhaseIndex(f);
                BossBattlePhase* np = boss->GetPhase(next);
                if (np == nullptr || !np->IsDistanceDriven()) break;
                f = next;
                phase = np;
                if (phase->enabled) {
                    sum = 0.0f;
                    g = speed * phase->duration;
                }
            }
        }
    }
    // Ending.
    TrackGenPlaceTemplate(Select(GT_TYPE_END_TRACK_BOSS_SPRING, list, -1), pool);
    PlaceEndPiece(pool, false);
    FreeListsAndPools();
    m_buildState = TRACKGEN_RUN_TABLE;
}

// Builds the whole run in one call: opening, phases, boss run-up, ending, table and volumes.
void TrackGenerator::BuildRedemptionRun(int level, int theme) {
    TrackGenResetRun();
    g_state.level = level;
    g_state.theme = theme;
    g_state.plannedLength = 1380;
    g_state.remaining = 83;
    // TrackGenNextHeight refuses a height whose bit is in this mask and stays where it is. The
    // mask is swapped for another after phase 3.
    g_state.forbiddenHeights = 0x1C;
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(theme);
    for (int i = 0; i < 3; ++i) TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
    TrackGenPlaceTemplate(Select(GT_TYPE_PRE_GAME_START, list, -1), pool);
    TrackGenPlaceTemplate(Select(GT_TYPE_GAME_START, list, -1), pool);
    // The move comes before the fixed start template, so that template's length counts toward the
    // new phase and lowers its first budget.
    NextPhase();
    g_state.straightRun = 0;
    g_state.phaseLength = 0.0f;
    TrackGenPlaceTemplate(Select(GT_TYPE_FIXED_START, list, -1), pool);

    for (int guard = 0; guard < kBuildGuard; ++guard) {
        // Freed at the top of the round rather than the bottom, so the list and pool of the last
        // round are still there for the boss run-up after the loop.
        FreeListsAndPools();
        list = GameplayTemplateListForLevelOf(level);
        pool = TrackPoolCreateForTheme(theme);
        int phase = StageMgr_GetPhaseIndex();
        bool hasPhase = g_pStageMgr != nullptr && g_pStageMgr->currentPhase != nullptr;
        // With no current phase the budget is 0, which sends the round straight to close.
        g_state.remaining = hasPhase ? TrackGenPhaseBudget(PhaseNet()) : 0;
        // Here the gate depends on the phase being entered, not the one being left. Phase 5 or a
        // phase without a successor leads to the run-up.
        auto close = [&]() -> bool {  // true: the run-up follows
            if (phase == 5 || StageMgr_HasNextPhase() == 0) return true;
            int now = NextPhase();
            if (now == 2 || now == 3 || now == 5) SetGate();
            return now == phase;  // the phase did not change: nothing more to build
        };
        if (g_state.remaining <= 0) {
            if (close()) break;
            continue;
        }
        if (g_state.straightRun > 8 && g_state.remaining < 7) g_state.straightRun = 0;
        if (phase == 1 || phase == 2 || phase == 4 || phase == 5) {
            if (!TrackGenStandardStep(list, pool)) {
                ClosePhaseMessage(phase, g_state.remaining);
                if (close()) break;
            }
        } else if (phase == 3) {
            // Phase 3 is a fixed recipe, a set piece and two empty templates, and is left after
            // one round whatever budget remains.
            TrackGenPlaceTemplate(Select(GT_TYPE_SET_PIECE, list, -1), pool);
            TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
            TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
            // Both phases are given the length laid so far as their start, which is only right
            // after the three templates above are down and before the phase moves on.
            StageMgr_SetPhaseStart("PhaseC", g_state.totalLength);
            StageMgr_SetPhaseStart("PhaseD", g_state.totalLength);
            NextPhase();
            SetGate();
            g_state.forbiddenHeights = 0x1;
        } else {
            ClosePhaseMessage(phase, g_state.remaining, false);
            if (close()) break;
        }
    }

    // Boss run-up.
    int approach = BossApproachPieceCount();
    // RequestRules can pass the budget to the pool as a limit, and it may be used up by now.
    // Raising it first makes room for the approach templates.
    g_state.remaining += approach;
    for (int i = 0; i < approach; ++i) TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
    TrackGenPlaceTemplate(Select(GT_TYPE_END_TRACK_BOSS_SPRING, list, -1), pool);
    PlaceEndPiece(pool, false);
    FreeListsAndPools();
    FinishRun();
    m_buildState = TRACKGEN_DONE;
}

void TrackGenerator::BuildTutorialRun(int level, int theme) {
    BeginFixedRecipe(level, theme);
    TrackPiecePool* pool = TrackPoolCreateForTheme(theme);
    // The tutorial templates are laid in the order they are stored, with no selection and no
    // phases.
    for (const auto& t : GameplayTemplateGetAll())
        if (t->GetType() & GT_TYPE_TUTORIAL) TrackGenPlaceTemplate(t.get(), pool);
    TrackGenPlaceEnding();
    FinishRun();
    m_buildState = TRACKGEN_DONE;
}

// Lays a named list of templates with the sequenced primitives, so heights and bank sides come
// from the value sequence and not from the random generator.
void TrackGenerator::BuildDemoRun(int level, int theme, float startGap, int demoKind) {
    static const char* const kNames[3][7] = {
        {"start1", "Corner1", "Packing5", "CornerObstacles2", "Setpiece1", "enemy", "walls2"},
        {"start1", "Corner1", "Setpiece2", "impossible4", "extrahardcorner1", "easy8", "Packing3"},
        {"start1", "Corner1", "high_difficult_2", "extrahardcorner2", "Setpiece3", "extrahard18", "begin2"},
    };
    BeginFixedRecipe(level, theme);
    g_state.startGap = startGap;
    // Must come before the first sequenced call, so that each build draws its values from the
    // start of the sequence.
    TrackResetSequence();
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(theme);
    PlaceStartPiece(TRACK_SHAPE_TRACK_START, startGap, pool, true);
    // Without a gap the run opens with a game start piece and the fixed start template. With a gap
    // it goes straight into a set piece.
    if (startGap == 0.0f) {
        TrackGenPlacePiece(TrackPoolSelectSequenced(TRACK_SHAPE_GAME_START, -1, pool, -1), 0.0f);
        TrackGenPlaceTemplateSequenced(Select(GT_TYPE_FIXED_START, list, -1), pool);
    } else {
        TrackGenPlaceTemplateSequenced(Select(GT_TYPE_SET_PIECE, list, -1), pool);
    }
    int k = demoKind - BG_STAGE_DEMO0;
    // Kinds outside the three lists fall back to the first: an offset of 2 takes the third list,
    // an offset of 3 the first.
    if (k < 0 || k > 2) k = 0;
    for (const char* name : kNames[k]) {
        GameplayTemplate* t = GameplayTemplateFindByName(name);
        // A name that is not found costs only its own template; the remaining names are still
        // laid.
        if (t == nullptr) {
            Message(std::string("TrackGen: no demo template ") + name + "\n");
            continue;
        }
        TrackGenPlaceTemplateSequenced(t, pool);
    }
    GameplayTemplateList* endList = GameplayTemplateListForLevelOf(level);
    TrackGenPlaceTemplateSequenced(Select(GT_TYPE_END_TRACK_SPRING, endList, -1), pool);
    PlaceEndPiece(pool, true);
    FreeListsAndPools();
    FinishRun();
    m_buildState = TRACKGEN_DONE;
}

void TrackGenerator::BuildBossDemoRun(int level, int theme, float startGap) {
    BeginFixedRecipe(level, theme);
    g_state.startGap = startGap;
    TrackResetSequence();
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(theme);
    PlaceStartPiece(TRACK_SHAPE_TRACK_START, startGap, pool, true);
    TrackGenPlaceTemplateSequenced(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
    TrackGenPlaceTemplateSequenced(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
    TrackGenPlaceTemplateSequenced(Select(GT_TYPE_END_TRACK_BOSS_SPRING, list, -1), pool);
    PlaceEndPiece(pool, true);
    FreeListsAndPools();
    FinishRun();
    m_buildState = TRACKGEN_DONE;
    // Comes last, when the run table and its volumes exist.
    if (BossBattleSystem* boss = GetBossBattleSystem()) boss->Prepare();
}

// ---- hook and state ---------------------------------------------------------------------------

void TrackGenInstallAnalyzerHook(TrackAnalyzerHook hook) { g_hook = hook; }
TrackAnalyzerHook TrackGenGetAnalyzerHook() { return g_hook; }
TrackGenState* TrackGenGetState() { return &g_state; }
// A reference to the live list: the next reset empties it under whoever holds it.
const std::vector<std::string>& TrackGenMessages() { return g_messages; }

// ---- the run ----------------------------------------------------------------------------------

float TrackGetTotalLength() { return g_state.totalLength; }

// Infinity and NaN become 0, so the lengths later added to the total stay usable.
void TrackSetTotalLength(float length) { g_state.totalLength = std::isfinite(length) ? length : 0.0f; }

float TrackGetPlannedLength() { return float(g_state.plannedLength); }

int TrackGetPieceCount() { return g_haveTable ? int(g_runTable.size()) : 0; }

// Index 0 is the oldest piece, and empty-air pieces have an index of their own. Null when out of
// range or before the table is built.
TrackRunPiece* TrackGetPiece(int index) {
    if (!g_haveTable || index < 0 || index >= int(g_runTable.size())) return nullptr;
    return g_runTable[size_t(index)];
}

int TrackGetLevelCount() { return 11; }

// Changes the level that later template lists are fetched for; pieces already placed stay as they
// are.
void TrackSyncDifficulty() { g_state.level = DiffMgr_PickAllowedLevel(); }

int32_t TrackGetSyncedDifficulty() { return g_state.level; }

void TrackGenShutdown() {
    TrackGenResetRun();
    g_state.level = 1;
    g_state.theme = 0;
    g_state.plannedLength = 0;
    g_state.startGap = 0.0f;
}

// ---- placement --------------------------------------------------------------------------------

void TrackGenSetTheme(int theme) { g_state.theme = theme; }

// Frees the run from the container that holds it, then puts the counters and both machines at
// their start: low, with a free bank pick. Level, theme, planned length and start gap are kept, so
// Start can set them before the reset.
void TrackGenResetRun() {
    if (g_haveTable) {
        for (TrackRunPiece* r : g_runTable) FreeRunPiece(r);
    } else {
        for (TrackRunPiece* r : g_runList) FreeRunPiece(r);
    }
    g_runTable.clear();
    g_runList.clear();
    g_haveTable = false;
    g_messages.clear();
    g_state.nextModelId = 100;
    g_state.straightRun = 0;
    g_state.remaining = 0;
    g_state.height = TRACK_HEIGHT_LOW;
    g_state.bankSide = TRACK_SHAPE_LEFT;
    g_state.bankFree = 1;
    g_state.totalLength = 0.0f;
    g_state.phaseLength = 0.0f;
    g_state.templateScenery = 0;
}

// Appends a piece to the run, after empty air when gap is above 0. A null piece places nothing,
// gap included. The run keeps the pointer and does not free it; the next placement reads the
// piece's exit from it.
TrackRunPiece* TrackGenPlacePiece(TrackPiece* piece, float gap) {
    if (piece == nullptr) return nullptr;
    // The middle lane measures the run; the totals and start distances all use it.
    float len = piece->lanes[1].distance;
    g_state.totalLength += len;
    g_state.phaseLength += len;

    auto* r = new TrackRunPiece;
    r->modelId = g_state.nextModelId;
    r->reflectionModelId = HasReflections() ? g_state.nextModelId + 100 : 0;
    r->piece = piece;

    ZeMatrix m;
    ZeMatrixIdentity(&m);
    TrackRunPiece* p = Newest();
    // The exit frame of the newest piece: its world matrix moved by the exit position, then turned
    // by the exit rotation. The first piece of a run starts from the identity.
    if (p != nullptr) {
        ZeMatrixTranslate(&m, &p->world, &p->piece->outPosition);
        ZeMatrixRotateYXZ(&m, &m, TrackDegreesToAngle(p->piece->outRotation.x),
                          TrackDegreesToAngle(p->piece->outRotation.y), TrackDegreesToAngle(p->piece->outRotation.z));
    }
    if (gap > 0.0f) {
        g_state.totalLength += gap;
        g_state.phaseLength += gap;
        auto* g = new TrackRunPiece;
        g->piece = TrackPieceCreateEmptyAir(gap);
        g->world = m;
        g->startDistance = p ? p->startDistance + p->GetLaneLength(1) : 0.0f;
        g_runList.push_front(g);
    }
    // Looked up again because the empty air, if any, is now the newest. After a piece at 32 with
    // length 16, empty air of length 16 starts at 48 and this piece at 64.
    TrackRunPiece* newest = Newest();
    r->startDistance = newest ? newest->startDistance + newest->GetLaneLength(1) : 0.0f;
    ZeVector3 shift;
    shift.Set(0.0f, 0.0f, gap > 0.0f ? len + gap : gap);
    ZeMatrixTranslate(&r->world, &m, &shift);
    g_runList.push_front(r);

    // A piece with no model row for the theme is still part of the run; it only gets no ground.
    const TrackModelRow* row = TrackFindPieceModel(g_state.theme, piece->name);
    if (row != nullptr) {
        BackgroundAddGround(r->modelId, row->bankId, row->modelId, r->world);
        if (r->reflectionModelId != 0) {
            ZeMatrix local;
            ZeMatrixIdentity(&local);
            ZeVector3 down;
            // The mirrored ground hangs 2 units below the piece, in a matrix local to the piece's
            // model.
            down.Set(0.0f, -2.0f, 0.0f);
            ZeMatrixTranslateSelf(&local, &down);
            BackgroundAddGroundToRenderTex(r->modelId, r->reflectionModelId, row->bankId, row->modelId, local);
        }
    }
    int n = int(piece->scenicNames.size());
    if (n > 0) {
        int k = ZeRandInt(n);
        // In these boss phases some picks are swapped: temple 0, 3, 6, 7 and 8 become 4 or 5, and
        // beach 4 becomes 1.
        if (g_state.templateScenery) {
            if (g_state.theme == TRACK_THEME_TEMPLE && (k == 0 || k == 3 || k == 6 || k == 7 || k == 8))
                k = 4 + (ZeRandInt(2) != 0);
            else if (g_state.theme == TRACK_THEME_BEACH && k == 4)
                k = 1;
        }
        // The swap can point past the end of a short list: with two names, temple pick 0 turns
        // into 4 or 5. The piece then has no scenery.
        if (k >= 0 && k < n) {
            const std::string& name = piece->scenicNames[size_t(k)];
            // A name that begins with "empty" is a pick that means no scenery.
            if (name.compare(0, 5, "empty") != 0) {
                if (const TrackModelRow* s = TrackFindSceneryModel(g_state.theme, name.c_str())) {
                    r->scenicModelId = g_state.nextModelId + 200;
                    BackgroundAddGroundUnder(r->modelId, r->scenicModelId, s->bankId, s->modelId);
                }
            }
        }
    }
    g_state.nextModelId += 1;
    // Only the piece's length class is taken off here. Empty air is not, but it is in phaseLength,
    // so the next TrackGenPhaseBudget counts it.
    g_state.remaining -= piece->GetLengthClass();
    // A left or right piece starts the straight count again and every other shape adds to it. Four
    // pieces of class 2 reach 8 and still get a standard template; a fifth makes 10 and brings a
    // corner.
    if (piece->shape == TRACK_SHAPE_LEFT || piece->shape == TRACK_SHAPE_RIGHT)
        g_state.straightRun = 0;
    else
        g_state.straightRun += piece->GetLengthClass();
    return r;
}

bool TrackGenPlaceTemplate(GameplayTemplate* gameplayTemplate, const TrackPiecePool* pool) {
    return PlaceTemplate(gameplayTemplate, pool, false);
}

bool TrackGenPlaceTemplateSequenced(GameplayTemplate* gameplayTemplate, const TrackPiecePool* pool) {
    return PlaceTemplate(gameplayTemplate, pool, true);
}

// One template for the budget in g_state.remaining, a corner once the straight run is above 8.
// False only when no template was found; one that lays nothing still answers true.
bool TrackGenStandardStep(const GameplayTemplateList* list, const TrackPiecePool* pool) {
    GameplayTemplate* t =
        Select(g_state.straightRun > 8 ? GT_TYPE_CORNER : GT_TYPE_STANDARD, list, g_state.remaining);
    if (t == nullptr) return false;
    TrackGenPlaceTemplate(t, pool);
    return true;
}

// Uses the budget the caller left in g_state.remaining, which each placed piece counts down.
void TrackGenFillBudget(const GameplayTemplateList* list, const TrackPiecePool* pool) {
    while (g_state.remaining > 0 && TrackGenStandardStep(list, pool)) {
    }
}

void TrackGenPlaceOpening() {
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(g_state.level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(g_state.theme);
    PlaceStartPiece(TRACK_SHAPE_TRACK_START, g_state.startGap, pool, false);
    // A start gap selects the short opening with a set piece, which also marks the starts of two
    // phases and moves on a phase. Without a gap the game start templates are laid and the phase
    // is left to the caller.
    if (g_state.startGap != 0.0f) {
        TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_SET_PIECE, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
        SetGate();
        // The starts are taken from the total, so this must follow the templates above and come
        // before the phase moves.
        StageMgr_SetPhaseStart("PhaseD", g_state.totalLength);
        StageMgr_SetPhaseStart("PhaseE", g_state.totalLength);
        NextPhase();
    } else {
        for (int i = 0; i < 3; ++i) TrackGenPlaceTemplate(Select(GT_TYPE_EMPTY_STANDARD, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_PRE_GAME_START, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_GAME_START, list, -1), pool);
        TrackGenPlaceTemplate(Select(GT_TYPE_FIXED_START, list, -1), pool);
        // The opening's straights are not counted, so the first phase does not begin with a forced
        // corner.
        g_state.straightRun = 0;
    }
    FreeListsAndPools();
}

void TrackGenPlaceEnding() {
    GameplayTemplateList* list = GameplayTemplateListForLevelOf(g_state.level);
    TrackPiecePool* pool = TrackPoolCreateForTheme(g_state.theme);
    int type = BackgroundGetStageType() == BG_STAGE_BOSS ? GT_TYPE_END_TRACK_BOSS_SPRING : GT_TYPE_END_TRACK_SPRING;
    TrackGenPlaceTemplate(Select(type, list, -1), pool);
    PlaceEndPiece(pool, false);
    FreeListsAndPools();
}

// Moves the run from newest first to oldest first. The list is emptied so that a second call does
// not append the same pieces again. Placement chains off the list, so pieces that must join this
// run are placed before the call.
void TrackGenBuildRunTable() {
    if (g_haveTable) {
        // A second table call appends what was placed since.
        for (auto it = g_runList.rbegin(); it != g_runList.rend(); ++it) g_runTable.push_back(*it);
    } else {
        g_runTable.assign(g_runList.rbegin(), g_runList.rend());
    }
    g_runList.clear();
    g_haveTable = true;
}

// The set piece kind wins whatever the piece's shape. A track start piece has a code for both its
// collision and its trigger volumes. -1 means no code, and the body then keeps its default group.
int32_t TrackGenVolumeUserCode(int volumeKind, int pieceShape) {
    if (volumeKind == TRACK_VOLUME_SET_PIECE) return TRACKGEN_CODE_SET_PIECE;
    if (volumeKind == TRACK_VOLUME_COLLI) {
        if (pieceShape & TRACK_SHAPE_GAP_ANY) return TRACKGEN_CODE_GAP_COLLI;
        if (pieceShape == TRACK_SHAPE_TRACK_START) return TRACKGEN_CODE_START_COLLI;
    }
    if (volumeKind == TRACK_VOLUME_TRIGGER) {
        if (pieceShape == TRACK_SHAPE_GAP_LEFT_START || pieceShape == TRACK_SHAPE_GAP_RIGHT_START)
            return TRACKGEN_CODE_GAP_TRIGGER;
        if (pieceShape == TRACK_SHAPE_GAP_LEFT_END || pieceShape == TRACK_SHAPE_GAP_RIGHT_END ||
            pieceShape == TRACK_SHAPE_TRACK_START)
            return TRACKGEN_CODE_GAP_END_TRIGGER;
    }
    return -1;
}

// Makes one box body per volume and attaches it to the background part of the piece's model. Needs
// the run table, and the parts must already have been added by TrackGenPlacePiece.
void TrackGenBuildVolumeCollisions() {
    for (TrackRunPiece* r : g_runTable) {
        if (r == nullptr || r->piece == nullptr || r->piece->volumes == nullptr) continue;
        const TrackVolumeSet* set = r->piece->volumes;
        for (int i = 0; i < set->count; ++i) {
            const TrackVolume& v = set->volumes[i];
            ZeVector3 half;
            half.Set(v.halfExtents.x, v.halfExtents.y, v.halfExtents.z);
            BoxShape* box = CreateBoxShape(half);
            if (box == nullptr) continue;
            ZeMatrix local;
            ZeMatrixIdentity(&local);
            // Position first, then rotation, then the local offset, which is therefore measured
            // along the volume's turned axes. The piece's world matrix is not applied, as the
            // result is relative to the part.
            ZeMatrixTranslate(&local, &local, &v.position);
            ZeMatrixRotateYXZ(&local, &local, TrackDegreesToAngle(v.rotation.x), TrackDegreesToAngle(v.rotation.y),
                              TrackDegreesToAngle(v.rotation.z));
            ZeMatrixTranslate(&local, &local, &v.localOffset);
            ZeVector3 zero;
            zero.Set(0.0f, 0.0f, 0.0f);
            auto* body = new RigidBody(0.0f, box, zero, zero);
            // The same handover is used for all three objects: the maker's reference is given up
            // only once the next holder has been handed the object. Releasing earlier could
            // destroy it too soon.
            box->Release();
            int32_t code = TrackGenVolumeUserCode(v.kind, r->piece->shape);
            if (code >= 0) body->SetCollisionGroup(uint32_t(code));
            body->SetCollisionMask(uint32_t(kTrackGenVolumeFlags));
            auto* obj = new CollisionObj(body, true, false);
            body->Release();
            BackgroundAttachToPart(r->modelId, obj, local);
            obj->Release();
        }
    }
}

// Both lengths are rounded on their own before the subtraction. A phase of 200 with 88 laid gives
// 12.5 to 13 and 5.5 to 6, so 7 units remain. Overshoot makes it negative, which the builds treat
// as used up.
int TrackGenPhaseBudget(float phaseLength) {
    return RoundHalfUp(phaseLength / 16.0f) - RoundHalfUp(g_state.phaseLength / 16.0f);
}

// A random value is drawn only where it can matter, at low or high with a change allowed. A
// forbidden next height leaves the state as it was and answers the old height.
int TrackGenNextHeight(bool allowChange) {
    int old = g_state.height;
    int v = (old == TRACK_HEIGHT_LOW || old == TRACK_HEIGHT_HIGH) && allowChange ? RandomValue() : 0;
    int next = HeightAfter(old, allowChange, v);
    if (next & g_state.forbiddenHeights) return old;
    g_state.height = next;
    return next;
}

// Takes a sequence value only when a change is possible. A further draw here would shift the
// values of every later height and bank side.
int TrackGenNextHeightSequenced(bool allowChange) {
    int old = g_state.height;
    int v = (old == TRACK_HEIGHT_LOW || old == TRACK_HEIGHT_HIGH) && allowChange ? TrackNextSequenceValue() % 4 : 0;
    g_state.height = HeightAfter(old, allowChange, v);
    return g_state.height;
}

// For a ramp the pool could not supply: the machine goes back to the level before the ramp. Low
// and high are left alone.
void TrackGenFixHeight() {
    if (g_state.height == TRACK_HEIGHT_RAMP_DOWN) {
        std::fprintf(stderr, "TrackPiece::RampDown - TrackPiece::High\n");
        g_state.height = TRACK_HEIGHT_HIGH;
    } else if (g_state.height == TRACK_HEIGHT_RAMP_UP) {
        std::fprintf(stderr, "TrackPiece::RampUp - TrackPiece::Low\n");
        g_state.height = TRACK_HEIGHT_LOW;
    }
}

// Sides come in pairs: a free pick, then its opposite. If the first is right, the second is left
// and the third is free again, so the bends balance out.
int TrackGenNextBankSide() {
    int side;
    if (g_state.bankFree)
        side = (RandomValue() & 1) ? TRACK_SHAPE_RIGHT : TRACK_SHAPE_LEFT;
    else
        side = g_state.bankSide == TRACK_SHAPE_LEFT ? TRACK_SHAPE_RIGHT : TRACK_SHAPE_LEFT;
    g_state.bankSide = side;
    g_state.bankFree = !g_state.bankFree;
    return side;
}

// The same pairing, fed by the sequence: only the free pick of each pair uses up a value.
int TrackGenNextBankSideSequenced() {
    int side;
    if (g_state.bankFree)
        side = (TrackNextSequenceValue() % 2) ? TRACK_SHAPE_RIGHT : TRACK_SHAPE_LEFT;
    else
        side = g_state.bankSide == TRACK_SHAPE_LEFT ? TRACK_SHAPE_RIGHT : TRACK_SHAPE_LEFT;
    g_state.bankSide = side;
    g_state.bankFree = !g_state.bankFree;
    return side;
}

// Separate from TrackGenResetRun, which leaves the tag counter running.
void TrackResetOwnerTagCounter() { TrackOwnerTagCounter = 1; }
