// The gameplay template analyser: after the generator placed a template it walks the template's
// slots along the run pieces that fill it, two units of run per slot, decodes the three cells of
// each slot and creates what they describe through the entity managers (enemies, obstacles,
// capsules, track objects), the ring marks of the ring planner and the gap and section markers
// of the stage's track object tree; the ring rows are placed at the end of each template.
// One instance at a time; main thread only, inside the generator's build step.
//
// A piece without a part node (its model is not in its bank) gets nothing; one message per
// template names the pieces.
#pragma once

#include "rovane/rv_task.h"
#include "track/gameplay_template.h"
#include "track/gt_entity.h"

#include <cstdint>
#include <string>
#include <vector>

class RingPlanner;
struct TrackRunPiece;

// Cell kind bits.
enum : int32_t {
    CELL_ENEMY_ANY = 0x1,        // "e"
    CELL_ENEMY_SPIKE = 0x2,      // "k"
    CELL_ENEMY_CLAWBIT = 0x4,    // "c"
    CELL_MINE = 0x8,             // "*"
    CELL_WALL_JUMP = 0x10,       // "l"
    CELL_WALL_JUMP_ROLL = 0x20,  // "m"
    CELL_WALL_ROLL = 0x40,       // "h"
    CELL_WALL_DODGE = 0x80,      // "w"
    CELL_SPIKE_PIT = 0x100,      // "#"
    CELL_RING = 0x200,           // "r" (also a modifier: air ring)
    CELL_CAPSULE_4 = 0x400,      // "p"
    CELL_CAPSULE_1 = 0x800,      // "n"
    CELL_CAPSULE_2 = 0x1000,     // "d"
    CELL_OBJECT = 0x2000,        // "$"
    CELL_SECTION_END = 0x8000,   // "]"
    CELL_SECTION_START = 0x10000,  // "["
    CELL_GAP = 0x40000,          // "o"
};

// Stage track object kinds of the markers.
enum : int32_t {
    TRACK_MARK_SECTION_END = 0x10000,
    TRACK_MARK_SECTION_START = 0x20000,
    TRACK_MARK_GAP_START = 0x40000,
    TRACK_MARK_GAP = 0x80000,
    TRACK_MARK_GAP_END = 0x100000,
};

// Decodes one cell into flags, modifier and direction (lane, fullWidth and tracker untouched).
void TemplateDecodeCell(const std::string& cell, TemplateCellItem* item);

class GamePlayTemplateAnalyzer : public RvTask {
public:
    // Creates the analyser unless one exists (then that one); null for a null parent.
    static GamePlayTemplateAnalyzer* Create(RvTask* parent);
    // Gate 0; publishes the instance and installs Analyze as the generator's hook.
    explicit GamePlayTemplateAnalyzer(RvTask* parent);
    // Clears the published instance (the hook stays installed).
    ~GamePlayTemplateAnalyzer() override;

    // The generator's hook: the parallel lists of requests and their run pieces.
    static void Analyze(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& runPieces,
                        GameplayTemplate* gameplayTemplate);

    int32_t m_gate = 0;
};

extern GamePlayTemplateAnalyzer* g_pGamePlayTemplateAnalyzer;

// The gate: nothing and 0 without an analyser.
void GamePlayTemplateAnalyzerSetGate(int32_t on);
int32_t GamePlayTemplateAnalyzerGetGate();
// Finishes the planner and places its ring row (rings 0.8 above their heights); nothing without
// an analyser.
void GamePlayTemplateAnalyzerFinishRings(RingPlanner* planner, float stepLength);
