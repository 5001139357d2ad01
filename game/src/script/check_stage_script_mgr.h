// The stage-script checker: a development mode that runs a stage script frame by frame without
// playing it and reports misuse of data banks and entities (an unloaded bank used, a used bank
// unloaded, an entity id touched before it exists or created twice). The game functions behind
// the script interface feed its hooks (check_stage_script.h) while the switch is on.
//
// One instance at most, published as g_pCheckStageScriptMgr by its constructor and cleared by its
// destructor. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

struct CheckStageScriptEquipment {
    int32_t id;
    int32_t bank;
};

struct CheckStageScriptEntity {
    int32_t id;
    int32_t banks[4];  // -1: none; 0 model, 1 motion, 3 material motion
    std::vector<CheckStageScriptEquipment> equipment;
    bool marked;
};

struct CheckStageScriptStageEntry {
    char label[8];
    uint8_t enabled;
    int32_t stage;
    int32_t start_scene;
};

class CheckStageScriptMgr : public RvTask {
public:
    enum State : int32_t { kSelecting = 0, kChosen = 1, kAnalysing = 2 };
    enum Level : int32_t { kQuiet = 0, kWarning = 1, kError = 2 };
    enum Message : int32_t {
        kAccessUnloadedBank,     // bank
        kUnloadUsedByEntity,     // bank, entity
        kUnloadUsedByEquipment,  // bank, equipment, entity
        kAccessMissingEntity,    // entity
        kEntityExists,           // entity
        kAccessMissingEquipment, // equipment, entity
    };

    // Registers the signal forwarding, runs the rule scripts and creates a camera control manager
    // and a scene manager as its children.
    explicit CheckStageScriptMgr(RvTask* parent);
    // Writes the cancel line while analysing, clears the records, rebuilds the scene and the
    // script state.
    ~CheckStageScriptMgr() override;

    // Starts a requested analysis.
    void PreUpdate() override;
    // Selection by pointer and button A (state 0); the simulated clock (state 2).
    void Update() override;
    // The selection grid (state 0) or the progress block (states 1 and 2).
    void Draw() override;

    // What Draw shows. States 1 and 2: the progress block, debug text lines at x 960. State 0: the
    // selection grid in layout units (1280 x 720), lines between rows (width 1) and at the left
    // edge of every column after the first (width 5), each entry's label centred in its cell with
    // 60 units a character, ARGB colours (enabled 0xFFFFFF00, disabled 0xFF3F3F00).
    struct TextLine {
        int32_t x;
        int32_t y;
        std::string text;
    };
    struct GridLine {
        float x1, y1, x2, y2, width;
    };
    struct GridLabel {
        float x, y;
        const char* text;
        uint32_t colour;
    };
    std::vector<TextLine> ProgressLines() const;
    void SelectionGrid(std::vector<GridLine>* lines, std::vector<GridLabel>* labels) const;

    // SIGNAL_SCENE_STARTED and SIGNAL_SCENE_ENDED of the analysed script.
    void OnScriptSignal(int signal);

    // One finding: the script's traceback through its console logger, then the report line; an
    // ERROR ends the checker when "CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR" is true (the checker then
    // reports nothing more and ignores the script's signals until the mode controller ends it).
    void Report(Level level, Message message, int32_t a, int32_t b = 0, int32_t c = 0);

    // The selection: the entry under the layout point (x, y) in 0..1280 x 0..720, or null.
    const CheckStageScriptStageEntry* EntryAt(float x, float y) const;
    // The pointer path's choice at (x, y) in 0..1 of the screen (scaled to the layout): an enabled
    // entry there requests its analysis (state 1). Answers whether one was chosen.
    bool Select(float x, float y);
    // The 0..1 screen point at the centre of the entry labelled `label`; false when there is none.
    bool EntryCentre(const char* label, float* x, float* y) const;

    CheckStageScriptEntity* FindEntity(int32_t id);
    // Writes the scene line and stores the scene number.
    void SetSceneNo(int32_t scene);
    void ClearEntities() { m_entities.clear(); }

    std::vector<std::vector<CheckStageScriptStageEntry>> m_stages;
    int32_t m_state = kSelecting;
    bool m_startRequest = false;
    int32_t m_stageNo = 0;
    int32_t m_sceneNo = 0;
    int32_t m_startScene = -1;
    char m_scriptName[36] = {};
    uint64_t m_frameCount = 0;
    double m_gameTime = 0.0;
    double m_gameTimeNOGS = 0.0;
    std::vector<CheckStageScriptEntity> m_entities;
    int32_t m_finishedCount = 0;  // analyses that ended with SIGNAL_SCENE_ENDED
    bool m_ending = false;        // an ERROR asked the mode controller to end the checker
    bool m_reporting = false;     // the script's logger runs for a report

private:
    void StartAnalysis();
};

extern CheckStageScriptMgr* g_pCheckStageScriptMgr;

// The checking configuration's first mode: the checker under the mode controller as its current
// mode task. Nothing while the switch is off or without a mode controller.
void CheckStageScriptMgr_Create();

// ERROR reports written since the program started (for the checking tool's exit code).
int CheckStageScript_GetErrorCount();
