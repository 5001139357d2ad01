/*
 * Turns the text cells of a placed template into entities, ring marks and markers. Analyze drives
 * it: for each run piece it walks a piece-relative tracker two units per slot, decodes the three
 * lane cells into items and hands each item its own copy of the tracker. CreateItem then turns an
 * item's flags into things at ground level and its modifier into a pickup above them. Rings are
 * not placed on the way: they are only marked in one planner shared by all pieces of the template,
 * and the finishing step places them after the last slot. The published instance carries the gate,
 * which the walk uses up.
 */
#include "track/template_analyzer.h"

#include "app/game_math.h"
#include "app/stage_mgr.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/ring.h"
#include "track/ring_planner.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_object.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <cstdio>
#include <new>

GamePlayTemplateAnalyzer* g_pGamePlayTemplateAnalyzer = nullptr;

namespace {

constexpr float kSlotLength = 2.0f;
// Measured along the up axis of the item's own transform, not along world y.
constexpr float kCapsuleLift = 2.65f;

bool Has(const std::string& cell, char c) { return cell.find(c) != std::string::npos; }

// The first match wins, so a cell holds one modifier at most: in "epr" the p is taken and the r is
// dropped.
int32_t ModifierOf(const std::string& cell) {
    if (Has(cell, 'p')) return CELL_CAPSULE_4;
    if (Has(cell, 'n')) return CELL_CAPSULE_1;
    if (Has(cell, 'd')) return CELL_CAPSULE_2;
    if (Has(cell, 'r')) return CELL_RING;
    return 0;
}

// A lone letter gives 1, and a longer cell without a listed digit or arrow falls through to 16. So
// "e" gives 1, "e4" gives 8, and "ep" gives 16 although it names no direction.
int32_t DirectionOf(const std::string& cell) {
    if (cell.size() == 1 || Has(cell, '5')) return 1;
    if (Has(cell, '8') || Has(cell, '^')) return 4;
    if (Has(cell, '2') || Has(cell, 'v')) return 2;
    if (Has(cell, '4') || Has(cell, '<')) return 8;
    return 16;
}

// The shared counter is raised before it is read, so each marker gets an owner tag of its own,
// different from the one before.
void Mark(int32_t lane, float distance, int32_t kind) {
    TrackOwnerTagCounter += 1;
    TrackObjectEntry entry;
    entry.lane = lane;
    entry.kindMask = kind;
    entry.ownerTag = TrackOwnerTagCounter;
    StageMgr_AddTrackEvent(distance, entry);
}

// Gap markers of an "o" item on its gap lane.
void GapMarker(const TemplateCellItem& item, const TrackRunPiece* piece) {
    if (piece == nullptr || piece->GetPiece() == nullptr || !piece->IsGapLane(item.lane)) {
        return;
    }
    const float d = item.tracker.GetRunDistance();
    const int32_t shape = piece->GetPiece()->shape;
    int32_t kind = 0;
    switch (shape) {
    case TRACK_SHAPE_GAP_LEFT_START:
    case TRACK_SHAPE_GAP_RIGHT_START:
        // The floats are compared exactly: only an item whose run distance still equals the
        // piece's start becomes the start marker, and items further along become plain gap
        // markers.
        kind = d == piece->GetStartDistance() ? TRACK_MARK_GAP_START : TRACK_MARK_GAP;
        break;
    case TRACK_SHAPE_GAP_LEFT:
    case TRACK_SHAPE_GAP_RIGHT:
        kind = TRACK_MARK_GAP;
        break;
    case TRACK_SHAPE_GAP_LEFT_END:
    case TRACK_SHAPE_GAP_RIGHT_END:
        // The slot that reaches the end of the piece gets the end marker, measured on lane 1. With
        // a start of 100 and a lane length of 20, an item at 118 gives 120 >= 120 and is the end;
        // one at 116 is a plain gap marker.
        kind = d + 2.0f >= piece->GetStartDistance() + piece->GetLaneLength(1) ? TRACK_MARK_GAP_END : TRACK_MARK_GAP;
        break;
    default:
        return;
    }
    Mark(item.lane, d, kind);
}

void PlaceObstacle(const TemplateCellItem& item, int32_t type, int32_t width, int32_t jump, int32_t roll,
                   const ZeMatrix& m) {
    ObstacleRequest request;
    request.lane = item.lane;
    request.tracker = item.tracker;
    request.type = type;
    request.width = width;
    request.jump = jump;
    request.roll = roll;
    // The request only points at the matrix, which is a local of the caller, so the pointer is
    // good for the duration of this call.
    request.matrix = &m;
    ObstacleMgr_PlaceObstacle(request);
}

void CreateItem(TemplateCellItem& item, RingPlanner& planner) {
    // SetLane stores just the lane number, and a tracker fresh from InitOnPiece has no transform
    // until its first Move. The zero-length move brings the transform to the item's lane before it
    // is read.
    item.tracker.Move(0.0f);
    ZeMatrix m;
    item.tracker.GetTransform(&m);
    const int32_t f = item.flags;

    if ((f & (CELL_ENEMY_ANY | CELL_ENEMY_SPIKE | CELL_ENEMY_CLAWBIT)) != 0) {
        int32_t type = 0;
        if ((f & CELL_ENEMY_ANY) != 0) {
            // An "e" cell draws at random between the two types that "k" (2) and "c" (1) fix.
            type = ZeRandInt(2) != 0 ? 1 : 2;
        } else if ((f & CELL_ENEMY_SPIKE) != 0) {
            type = 2;
        } else {
            type = 1;
        }
        EnemyMgr_PlaceEnemy(&item, type, &m);
    }

    const int32_t wallFlags = CELL_WALL_JUMP | CELL_WALL_JUMP_ROLL | CELL_WALL_ROLL;
    if ((f & wallFlags) != 0) {
        // In a full-width row all three items carry the mark, but the middle one alone places the
        // obstacle, with width 3. Without this test the row would get three overlapping walls.
        // Unmarked walls are placed lane by lane with width 1.
        if (item.fullWidth == 0 || item.lane == 1) {
            const int32_t width = item.fullWidth != 0 ? 3 : 1;
            if ((f & CELL_WALL_JUMP) != 0) {
                PlaceObstacle(item, 4, width, 1, 0, m);
            } else if ((f & CELL_WALL_JUMP_ROLL) != 0) {
                PlaceObstacle(item, 4, width, 1, 1, m);
            } else {
                PlaceObstacle(item, 4, width, 0, 1, m);
            }
        }
    } else if ((f & CELL_WALL_DODGE) != 0) {
        PlaceObstacle(item, 4, 1, 0, 0, m);
    } else if ((f & CELL_MINE) != 0) {
        PlaceObstacle(item, 2, item.fullWidth != 0 ? 3 : 1, 0, 0, m);
    } else if ((f & CELL_SPIKE_PIT) != 0) {
        PlaceObstacle(item, 1, 1, 0, 0, m);
    }

    // These flags put a capsule at ground level. They come from a cell that is just a capsule, or
    // from a wall cell whose pickup the decoder merged into the flags, so a wall and a capsule can
    // both be made from one item.
    if ((f & CELL_CAPSULE_4) != 0) {
        PowerupMgr_PlacePowerup(&item, 4, &m);
    } else if ((f & CELL_CAPSULE_1) != 0) {
        PowerupMgr_PlacePowerup(&item, 1, &m);
    } else if ((f & CELL_CAPSULE_2) != 0) {
        PowerupMgr_PlacePowerup(&item, 2, &m);
    }

    if ((f & CELL_OBJECT) != 0) {
        ObjMgr_PlaceObject(&item, 1, &m);
    }
    if ((f & CELL_RING) != 0) {
        // The mark belongs to the step the planner began last, so BeginStep must have run for this
        // slot before its items are created.
        planner.SetGroundRing(item.lane);
    }
    const float d = item.tracker.GetRunDistance();
    if ((f & CELL_SECTION_START) != 0) {
        Mark(item.lane, d, TRACK_MARK_SECTION_START);
    }
    if ((f & CELL_SECTION_END) != 0) {
        Mark(item.lane, d, TRACK_MARK_SECTION_END);
    }

    // Elements 4 to 6 are the transform's up axis and 12 to 14 its position, so a modifier pickup
    // rises at right angles to the track even where it is tilted. With an up axis of (0, 1, 0)
    // just y grows, by 2.65.
    ZeMatrix m2 = m;
    m2.m[12] += kCapsuleLift * m.m[4];
    m2.m[13] += kCapsuleLift * m.m[5];
    m2.m[14] += kCapsuleLift * m.m[6];
    switch (item.modifier) {
    case CELL_RING:
        planner.SetAirRing(item.lane);
        break;
    case CELL_CAPSULE_4:
        PowerupMgr_PlacePowerup(&item, 4, &m2);
        break;
    case CELL_CAPSULE_1:
        PowerupMgr_PlacePowerup(&item, 1, &m2);
        break;
    case CELL_CAPSULE_2:
        PowerupMgr_PlacePowerup(&item, 2, &m2);
        break;
    default:
        break;
    }
}

// A request on lane 1 (the tracker's lane as given) at the tracker's transform.
void PlaceObjectAt(const SplineTracker& tracker, int32_t trackerLane, int32_t type) {
    TemplateCellItem item;
    item.lane = 1;
    // Works on a copy, so neither the lane change nor the move disturbs the caller's walk.
    item.tracker = tracker;
    item.tracker.SetLane(trackerLane);
    item.tracker.Move(0.0f);
    ZeMatrix m;
    item.tracker.GetTransform(&m);
    ObjMgr_PlaceObject(&item, type, &m);
}

// The piece must not be null. Lanes of 18, 20 and 22 give 20.
float AverageLaneLength(const TrackRunPiece* piece) {
    return (piece->GetLaneLength(0) + piece->GetLaneLength(1) + piece->GetLaneLength(2)) / 3.0f;
}

} // namespace

// The letters are tested in a fixed order and the first match decides the kind, so enemies, mines
// and walls come before pickups. In "ep" the enemy is the kind and the capsule its modifier, while
// "p" alone is a capsule on the ground. A cell with no known letter leaves all three fields at 0
// and creates nothing.
void TemplateDecodeCell(const std::string& cell, TemplateCellItem* item) {
    item->flags = 0;
    item->modifier = 0;
    item->direction = 0;
    const int32_t modifier = ModifierOf(cell);
    if (Has(cell, 'e')) {
        item->flags = CELL_ENEMY_ANY;
        item->modifier = modifier;
        item->direction = DirectionOf(cell);
    } else if (Has(cell, 'k')) {
        item->flags = CELL_ENEMY_SPIKE;
        item->modifier = modifier;
        item->direction = DirectionOf(cell);
    } else if (Has(cell, 'c')) {
        item->flags = CELL_ENEMY_CLAWBIT;
        item->modifier = modifier;
        item->direction = DirectionOf(cell);
    } else if (Has(cell, '*')) {
        item->flags = CELL_MINE;
        item->modifier = modifier;
    } else if (Has(cell, 'l')) {
        item->flags = CELL_WALL_JUMP;
        item->modifier = modifier;
    } else if (Has(cell, 'm')) {
        item->flags = CELL_WALL_JUMP_ROLL;
        // The order of the letters matters for this wall alone: "mp" makes the capsule a modifier,
        // lifted above the wall, while "pm" merges it into the flags and leaves it on the ground.
        if (cell.size() > 1) {
            if (cell[0] == 'm') {
                item->modifier = modifier;
            } else {
                item->flags |= modifier;
            }
        }
    } else if (Has(cell, 'h')) {
        // The pickup always goes into the flags here, so it stays at ground level: "hr" gives 0x40
        // | 0x200 = 0x240 and marks a ground ring.
        item->flags = CELL_WALL_ROLL | modifier;
    } else if (Has(cell, 'w')) {
        // Any pickup letter beside the "w" is ignored.
        item->flags = CELL_WALL_DODGE;
    } else if (Has(cell, '#')) {
        item->flags = CELL_SPIKE_PIT;
        item->modifier = modifier;
    } else if (Has(cell, '$')) {
        item->flags = CELL_OBJECT;
    } else if (Has(cell, 'p')) {
        item->flags = CELL_CAPSULE_4;
    } else if (Has(cell, 'n')) {
        item->flags = CELL_CAPSULE_1;
    } else if (Has(cell, 'd')) {
        item->flags = CELL_CAPSULE_2;
    } else if (Has(cell, 'r')) {
        item->flags = CELL_RING;
    } else if (Has(cell, '[')) {
        item->flags = CELL_SECTION_START;
    } else if (Has(cell, ']')) {
        item->flags = CELL_SECTION_END;
    } else if (Has(cell, 'o')) {
        item->flags = CELL_GAP;
    }
}

GamePlayTemplateAnalyzer* GamePlayTemplateAnalyzer::Create(RvTask* parent) {
    if (g_pGamePlayTemplateAnalyzer != nullptr) {
        return g_pGamePlayTemplateAnalyzer;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    // The constructor publishes the instance, so it is not stored here; a failed allocation gives
    // null.
    return new (std::nothrow) GamePlayTemplateAnalyzer(parent);
}

GamePlayTemplateAnalyzer::GamePlayTemplateAnalyzer(RvTask* parent) : RvTask(parent) {
    g_pGamePlayTemplateAnalyzer = this;
    TrackGenInstallAnalyzerHook(&GamePlayTemplateAnalyzer::Analyze);
}

GamePlayTemplateAnalyzer::~GamePlayTemplateAnalyzer() {
    // Analyze is static and stays installed as the hook, so it can still be called after this.
    // That is why the code reading the gate or finishing rings tests the pointer first.
    if (g_pGamePlayTemplateAnalyzer == this) {
        g_pGamePlayTemplateAnalyzer = nullptr;
    }
}

void GamePlayTemplateAnalyzer::Analyze(const std::vector<TrackPieceRequest>& requests,
                                       const std::vector<TrackRunPiece*>& runPieces,
                                       GameplayTemplate* gameplayTemplate) {
    if (gameplayTemplate == nullptr) {
        return;
    }
    RingPlanner planner;
    std::string missing;
    // The lists are matched by index; the surplus of a longer one is ignored.
    const size_t count = std::min(requests.size(), runPieces.size());
    for (size_t i = 0; i < count; ++i) {
        const TrackPieceRequest& request = requests[i];
        TrackRunPiece* piece = runPieces[i];
        if (piece == nullptr) {
            continue;
        }
        const bool hasPart = BackgroundGetPartNode(piece->GetModelId()) != nullptr;
        if (!hasPart) {
            missing += " " + std::to_string(piece->GetModelId());
        }
        SplineTracker tracker;
        tracker.InitOnPiece(piece);
        // The gate works once: it is cleared as it is used, so one object is placed, at the start
        // of the first piece that has a part node. Pieces without one leave the gate set for a
        // later piece.
        if (hasPart && g_pGamePlayTemplateAnalyzer != nullptr && g_pGamePlayTemplateAnalyzer->m_gate != 0) {
            g_pGamePlayTemplateAnalyzer->m_gate = 0;
            PlaceObjectAt(tracker, 1, 8);
        }
        if ((gameplayTemplate->GetType() & GT_TYPE_SET_PIECE) != 0) {
            tracker.Move(kSlotLength);
            if (hasPart) {
                for (int lane = 0; lane < 3; ++lane) {
                    PlaceObjectAt(tracker, lane, 2);
                }
            }
            // Shifts the first slot by a share of the length the slots leave over. With an average
            // lane of 60 and 20 slots the move is (60 - 40) * 0.309 + 1 = 7.18, so slots begin
            // 9.18 into the piece.
            tracker.Move((AverageLaneLength(piece) - kSlotLength * float(gameplayTemplate->GetSlotCount())) * 0.309f +
                         1.0f);
        }
        // Slot numbers count through the whole template, not the piece: a start of 5 and a count
        // of 10 read slots 5 to 14.
        for (int32_t s = request.startSlot; s < request.startSlot + request.slotCount; ++s) {
            // Begun even when the piece has no part node, just as the tracker moves on below, so
            // the planner's steps stay in line with the slots.
            planner.BeginStep(TrackLane(), tracker);
            if (hasPart) {
                TemplateCellItem items[3];
                for (int lane = 0; lane < 3; ++lane) {
                    TemplateDecodeCell(gameplayTemplate->GetCell(s, lane), &items[lane]);
                    items[lane].lane = lane;
                    items[lane].fullWidth = 0;
                    items[lane].tracker = tracker;
                    items[lane].tracker.SetLane(lane);
                }
                // The middle lane is left out because a gap lane is either 0 or 2.
                for (int lane = 0; lane < 3; lane += 2) {
                    if ((items[lane].flags & CELL_GAP) != 0) {
                        GapMarker(items[lane], piece);
                    }
                }
                // Three cells with the same wall kind become one wide wall; a mix such as "l",
                // "l", "h" stays three single walls. This must come before the creation loop,
                // which reads the mark.
                for (int32_t bit : {CELL_WALL_JUMP, CELL_WALL_JUMP_ROLL, CELL_WALL_ROLL}) {
                    if ((items[0].flags & bit) && (items[1].flags & bit) && (items[2].flags & bit)) {
                        for (TemplateCellItem& item : items) {
                            item.fullWidth = 1;
                        }
                        break;
                    }
                }
                for (TemplateCellItem& item : items) {
                    CreateItem(item, planner);
                }
            }
            tracker.Move(kSlotLength);
        }
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "GamePlayTemplateAnalyzer: template %s: no part node for piece model%s; nothing placed\n",
                     gameplayTemplate->GetName(), missing.c_str());
    }
    // Comes after every piece, because ring marks from different pieces of the template go into
    // the same plan.
    GamePlayTemplateAnalyzerFinishRings(&planner, kSlotLength);
}

void GamePlayTemplateAnalyzerSetGate(int32_t on) {
    if (g_pGamePlayTemplateAnalyzer != nullptr) {
        g_pGamePlayTemplateAnalyzer->m_gate = on;
    }
}

int32_t GamePlayTemplateAnalyzerGetGate() {
    return g_pGamePlayTemplateAnalyzer != nullptr ? g_pGamePlayTemplateAnalyzer->m_gate : 0;
}

void GamePlayTemplateAnalyzerFinishRings(RingPlanner* planner, float stepLength) {
    if (g_pGamePlayTemplateAnalyzer == nullptr || planner == nullptr) {
        return;
    }
    RingPlacementList placements;
    planner->Finish(&placements, MakeJumpArc(3.0f, 0.8f, 31.5f), stepLength);
    // Leaving before the sequence is created means there is nothing to release on this path.
    if (placements.empty()) {
        return;
    }
    RingSequence* sequence = RingMgr_CreateSequence();
    for (const RingPlacement& placement : placements) {
        ZeMatrix m;
        placement.GetLocalMatrix(&m);
        // The matrix is relative to the ring's piece, so the lift is applied in the piece's own
        // space.
        MatTranslateAlongY(&m, placement.GetHeight() + 0.8f);
        RingPlaceRequest request;
        request.matrix = &m;
        request.pieceModelId = placement.GetPieceModelId();
        request.sequenceMask = placement.GetPathMask();
        request.sequence = sequence;
        request.runDistance = placement.GetRunDistance();
        request.lane = placement.GetLane();
        // A ring is counted in the sequence only if it was really placed. Without a sequence the
        // rings are still placed, just not counted.
        if (RingMgr_PlaceRing(request) != nullptr && sequence != nullptr) {
            sequence->AddRing(placement.GetPathMask());
        }
    }
    if (sequence == nullptr) {
        return;
    }
    // The sequence hangs under the piece of the last ring; a model id of -1 means that ring has no
    // piece to look up.
    const int32_t lastModel = placements.back().GetPieceModelId();
    SceneNode* parent = lastModel != -1 ? BackgroundGetPartNode(lastModel) : nullptr;
    if (parent != nullptr) {
        SceneNode* node = new SceneNode();
        node->InitWithMatrix(parent, nullptr);
        node->AttachObject(sequence);
        node->Release();
    }
    // Gives up this function's own reference, whether or not a parent was found, so the sequence
    // must not be used after this.
    sequence->Release();
}
