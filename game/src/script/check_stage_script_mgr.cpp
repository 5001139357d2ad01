/*
 * Runs the stage-script checking mode as a task. While selecting, it draws a grid of stages and
 * turns a pointer press into a choice. Select then leaves a request that PreUpdate picks up, and
 * StartAnalysis resets the scene and scripts, loads the stage's banks and hands the stage over to
 * the scene code. From then on Update advances simulated clocks while the hooks send findings to
 * Report, until the script's end signal returns the state to selecting. The global pointer to the
 * current checker ties the hooks, the signals and this object together.
 */
#include "script/check_stage_script_mgr.h"

#include "app/data_mgr.h"
#include "app/debug_draw.h"
#include "app/delegate.h"
#include "app/frame_timer.h"
#include "app/gm_mgr_speed.h"
#include "app/mode_ctrl.h"
#include "app/script_mgr.h"
#include "app/stage_bank_info.h"
#include "cabinet/input_mgr.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/scene_mgr.h"
#include "script/check_stage_script.h"
#include "script/resource_ids.h"
#include "zerith/ze_debug_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

CheckStageScriptMgr* g_pCheckStageScriptMgr = nullptr;

namespace {

constexpr int kSignalSceneStarted = 5;
constexpr int kSignalSceneEnded = 6;
constexpr float kLayoutWidth = 1280.0f;
constexpr float kLayoutHeight = 720.0f;
constexpr int32_t kDrawEnv = 51;
constexpr uint32_t kEnabledColour = 0xFFFFFF00u;   // yellow
constexpr uint32_t kDisabledColour = 0xFF3F3F00u;  // dim
constexpr int32_t kInfoX = 960;
constexpr int kBankGroupStage = 3;
constexpr int kBankGroupStageExtra = 5;

// Lives outside the object, so the total carries over from one stage, and one checker, to the
// next.
int g_ErrorCount = 0;

// The script manager has no listener removal: one function forwards to the current checker.
void ForwardScriptSignal(int signal) {
    if (g_pCheckStageScriptMgr != nullptr) {
        g_pCheckStageScriptMgr->OnScriptSignal(signal);
    }
}

const char* StageName(int32_t stage) {
    const char* name = GetStageName(stage);
    return name != nullptr ? name : "";
}

// A bank as the reports show it: its name for 0..102, its number otherwise.
void BankText(int32_t bank, char* out, size_t size) {
    const char* name = bank >= 0 && bank < DATABANK_COUNT ? DataMgr_GetBankName(bank) : nullptr;
    if (name != nullptr) {
        std::snprintf(out, size, "%s", name);
    } else {
        std::snprintf(out, size, "%d", bank);
    }
}

int32_t RowHeight(size_t entries) {
    // Rounds to the nearest unit: 7 entries give 102.86, so 103, and the rows together span 721
    // units; 11 entries give 65 and leave 5 units below the last row. An empty column gives 0,
    // which avoids the division.
    return entries == 0 ? 0 : static_cast<int32_t>(kLayoutHeight / static_cast<float>(entries) + 0.5f);
}

}  // namespace

CheckStageScriptMgr::CheckStageScriptMgr(RvTask* parent) : RvTask(parent) {
    // Set before anything else, because the script files run below may already reach hooks or
    // signals that look up the checker.
    g_pCheckStageScriptMgr = this;
    // Gives the grid a column with one entry, stage 0 from scene 0, independent of the script
    // files run below.
    CheckStageScriptStageEntry entry{};
    std::snprintf(entry.label, sizeof entry.label, "%s", "0-0");
    entry.enabled = 1;
    entry.stage = 0;
    entry.start_scene = 0;
    m_stages.push_back({entry});
    ScriptMgr_AddSignalListener(K::UTILITY::Delegate1<int, void>(&ForwardScriptSignal));
    ScriptMgr_RunFile("../fs/script/config.lua");
    ScriptMgr_RunFile("../fs/script/common.lua");
    ScriptMgr_RunFile("../fs/script/difficulty.lua");
    ScriptMgr_RunFile("../fs/script/score.lua");
    CCamCtrlMgr::Create(this);
    SceneMgr::Create(this);
}

CheckStageScriptMgr::~CheckStageScriptMgr() {
    if (m_state == kAnalysing) {
        OxPrint("========== Cancel Analyzing %s ==========\n\n", m_scriptName);
    }
    m_entities.clear();
    SceneReset();
    ScriptMgr_Reset();
    // Cleared last, so hooks reached during the resets still find this object, and only when it is
    // still the current one, so that a newer checker keeps its pointer.
    if (g_pCheckStageScriptMgr == this) {
        g_pCheckStageScriptMgr = nullptr;
    }
}

CheckStageScriptEntity* CheckStageScriptMgr::FindEntity(int32_t id) {
    for (CheckStageScriptEntity& entity : m_entities) {
        if (entity.id == id) {
            return &entity;
        }
    }
    return nullptr;
}

void CheckStageScriptMgr::SetSceneNo(int32_t scene) {
    OxPrint("----- Scene %d -----\n", scene);
    m_sceneNo = scene;
}

const CheckStageScriptStageEntry* CheckStageScriptMgr::EntryAt(float x, float y) const {
    const size_t columns = m_stages.size();
    for (size_t column = 0; column < columns; ++column) {
        const float left = static_cast<float>(column) * kLayoutWidth / static_cast<float>(columns);
        const float right = static_cast<float>(column + 1) * kLayoutWidth / static_cast<float>(columns);
        // Ranges include their left or top edge and exclude the other, so a point on a shared
        // column edge belongs to one column: with two columns, x 640 is in the second and x 1280
        // is in none.
        if (x < left || x >= right) {
            continue;
        }
        const auto& entries = m_stages[column];
        const int32_t height = RowHeight(entries.size());
        for (size_t row = 0; row < entries.size() && height > 0; ++row) {
            const float top = static_cast<float>(height) * static_cast<float>(row);
            if (y >= top && y < top + static_cast<float>(height)) {
                return &entries[row];
            }
        }
    }
    return nullptr;
}

bool CheckStageScriptMgr::Select(float x, float y) {
    // Takes the pointer position as a 0..1 fraction of the screen and scales it to the 1280 x 720
    // layout of the grid: 0.5, 0.5 becomes 640, 360.
    const CheckStageScriptStageEntry* entry = EntryAt(x * kLayoutWidth, y * kLayoutHeight);
    if (entry == nullptr || entry->enabled == 0) {
        return false;
    }
    m_stageNo = entry->stage;
    m_startScene = entry->start_scene;
    // The choice is only recorded here; PreUpdate does the work. The kChosen state in between lets
    // Draw show the loading line, as StartAnalysis then waits for the banks.
    m_startRequest = true;
    m_state = kChosen;
    std::snprintf(m_scriptName, sizeof m_scriptName, "Stage%s.lua", StageName(m_stageNo));
    return true;
}

bool CheckStageScriptMgr::EntryCentre(const char* label, float* x, float* y) const {
    const size_t columns = m_stages.size();
    for (size_t column = 0; column < columns; ++column) {
        const auto& entries = m_stages[column];
        const int32_t height = RowHeight(entries.size());
        for (size_t row = 0; row < entries.size(); ++row) {
            // The first matching label wins, and its centre comes back in the 0..1 form that
            // Select takes, so the pair can be passed straight to it. A lone entry gives 0.5, 0.5.
            // Without a match, *x and *y are left untouched.
            if (label != nullptr && std::strcmp(entries[row].label, label) == 0) {
                *x = (static_cast<float>(column) + 0.5f) / static_cast<float>(columns);
                *y = (static_cast<float>(height) * (static_cast<float>(row) + 0.5f)) / kLayoutHeight;
                return true;
            }
        }
    }
    return false;
}

// The meaning of `a`, `b` and `c` depends on the message: kUnloadUsedByEquipment takes bank,
// equipment, entity, while kAccessMissingEquipment takes equipment, then entity. Callers must
// follow the order used in the switch.
void CheckStageScriptMgr::Report(Level level, Message message, int32_t a, int32_t b, int32_t c) {
    // After an ERROR that ends the checker, the rest of the script's frame reports nothing.
    if (level == kQuiet || m_ending) {
        return;
    }
    // The script's logger may itself misuse a bank or an entity: its reports print their line
    // without running the logger again.
    if (!m_reporting) {
        m_reporting = true;
        ScriptMgr_RunString("LogPrintToConsole(debug.traceback())");
        ScriptMgr_RunString("LogPrintToConsole(\"\\n\")");
        m_reporting = false;
    }
    char bank[16];
    BankText(a, bank, sizeof bank);
    char text[128];
    switch (message) {
        case kAccessUnloadedBank:
            std::snprintf(text, sizeof text, "Access unloaded 'Bank(No:%s)'.", bank);
            break;
        case kUnloadUsedByEntity:
            std::snprintf(text, sizeof text, "Unload 'Bank(%s)' which is being used by 'Entity(ID:%d)'.", bank, b);
            break;
        case kUnloadUsedByEquipment:
            std::snprintf(text, sizeof text,
                          "Unload 'Bank(%s)' which is being used by 'Equipment(ID:%d)' of 'Entity(ID:%d)'.", bank,
                          b, c);
            break;
        case kAccessMissingEntity:
            std::snprintf(text, sizeof text, "Access inexistent 'Entity(ID:%d)'.", a);
            break;
        case kEntityExists:
            std::snprintf(text, sizeof text, "'Entity(ID:%d)' is already exist.", a);
            break;
        case kAccessMissingEquipment:
            std::snprintf(text, sizeof text, "Access inexistent 'Equipment(ID:%d)' of 'Entity(ID:%d)'.", a, b);
            break;
    }
    // Warnings are printed but neither counted nor able to end the checker; the comparison relies
    // on kError ranking above kWarning.
    if (level >= kError) {
        ++g_ErrorCount;
    }
    OxPrint("Script %s in '%s (Line:%d SceneNo:%d)': %s (MAY BE...)\n", level == kWarning ? "WARNING" : "ERROR",
            m_scriptName, ScriptMgr_CallRuleInt("GetStageScriptCurrentLine"), m_sceneNo, text);
    if (level >= kError && ScriptMgr_GetGlobalBool("CHECK_STAGE_SCRIPT_EXIT_UNDER_ERROR")) {
        // Set before the mode change, so that reports and signals from here on are dropped.
        m_ending = true;
        ModeCtrl_GoNextMode();
    }
}

void CheckStageScriptMgr::OnScriptSignal(int signal) {
    if (m_ending) {
        return;  // the analysis ended with its ERROR
    }
    if (signal == kSignalSceneStarted) {
        OxPrint("\n========== Start Analyzing %s ==========\n", m_scriptName);
    } else if (signal == kSignalSceneEnded) {
        OxPrint("========== Finish Analyzing %s ==========\n\n", m_scriptName);
        SceneReset();
        CameraChangeControlMode(0, 10.0f);
        m_state = kSelecting;
        m_stageNo = 0;
        ++m_finishedCount;
    }
}

void CheckStageScriptMgr::StartAnalysis() {
    m_entities.clear();
    m_frameCount = 0;
    m_gameTime = 0.0;
    m_gameTimeNOGS = 0.0;
    m_sceneNo = 0;
    std::snprintf(m_scriptName, sizeof m_scriptName, "Stage%s.lua", StageName(m_stageNo));
    SceneReset();
    ScriptMgr_Reset();
    // Registered again for each stage, after the reset and before the stage script starts.
    ScriptRegisterResourceIds();
    // The old stage banks are freed before the new ones are requested; the extra group is left
    // alone for stage 0.
    DataMgr_FreeGroupAndWait(kBankGroupStage);
    if (m_stageNo != 0) {
        DataMgr_FreeGroupAndWait(kBankGroupStageExtra);
    }
    StageBankInfo_Load(m_stageNo, m_startScene);
    // Loading has to be complete before the script starts, or the bank checks would report banks
    // that are still on their way.
    DataMgr_WaitIdle();
    // Only a number counts: without one the script's own speeds stay in force.
    if (ScriptMgr_IsGlobalNumber("CHECK_STAGE_SCRIPT_GAME_SPEED")) {
        const float speed = ScriptMgr_GetGlobalNumber("CHECK_STAGE_SCRIPT_GAME_SPEED");
        if (speed >= 0.0f) {
            GameSetSpeed(speed);
        }
    }
    char stage[16];
    std::snprintf(stage, sizeof stage, "Stage%s", StageName(m_stageNo));
    SceneLoaqscript(stage);
}

void CheckStageScriptMgr::PreUpdate() {
    if (m_startRequest) {
        m_startRequest = false;
        m_state = kAnalysing;
        StartAnalysis();
    }
}

void CheckStageScriptMgr::Update() {
    if (m_state == kSelecting) {
        // Holds -1 while no stage is chosen; Select overwrites it with the entry's scene.
        m_startScene = -1;
        for (int32_t device = 0; device < 2; ++device) {
            float x = 0.0f;
            float y = 0.0f;
            InputMgr_GetPointerPos(device, &x, &y);
            // The press is tested before Select, which changes the state. The break keeps the
            // second device from choosing again in the same frame.
            if (InputMgr_IsButtonATrigger(device) != 0 && Select(x, y)) {
                break;
            }
        }
    } else if (m_state == kAnalysing) {
        CameraUpdateControl();
        // The clocks run only in kAnalysing, so time spent selecting does not count. They are the
        // simulated answers the hooks give, and the two times add up different deltas.
        ++m_frameCount;
        m_gameTime += GetFrameDeltaGS();
        m_gameTimeNOGS += GetFrameDelta();
    }
}

std::vector<CheckStageScriptMgr::TextLine> CheckStageScriptMgr::ProgressLines() const {
    std::vector<TextLine> lines;
    char text[96];
    const auto add = [&lines](int32_t y, const char* line) { lines.push_back(TextLine{kInfoX, y, line}); };
    if (m_state == kChosen) {
        add(248, "==========Progress Info==========");
        add(256, " ");
        std::snprintf(text, sizeof text, "Loading Stage%s's banks...", StageName(m_stageNo));
        add(264, text);
    } else if (m_state == kAnalysing) {
        add(248, "==========Progress Info==========");
        add(256, " ");
        std::snprintf(text, sizeof text, "GameSpeed: %4.2f", static_cast<double>(GmMgr_GetSpeed()));
        add(264, text);
        add(272, " ");
        std::snprintf(text, sizeof text, "Script: %s", m_scriptName);
        add(280, text);
        std::snprintf(text, sizeof text, "Line: %d", ScriptMgr_CallRuleInt("GetStageScriptCurrentLine"));
        add(288, text);
        add(296, " ");
        std::snprintf(text, sizeof text, "Stage: %s", StageName(m_stageNo));
        add(304, text);
        std::snprintf(text, sizeof text, "Scene: %d", m_sceneNo);
        add(312, text);
        add(320, " ");
    }
    return lines;
}

void CheckStageScriptMgr::SelectionGrid(std::vector<GridLine>* lines, std::vector<GridLabel>* labels) const {
    const size_t columns = m_stages.size();
    for (size_t column = 0; column < columns; ++column) {
        const float left = static_cast<float>(column) * kLayoutWidth / static_cast<float>(columns);
        const float right = static_cast<float>(column + 1) * kLayoutWidth / static_cast<float>(columns);
        const auto& entries = m_stages[column];
        const int32_t height = RowHeight(entries.size());
        // Starts at 1 because lines lie between rows: three entries need two lines.
        for (size_t row = 1; row < entries.size(); ++row) {
            const float y = static_cast<float>(height) * static_cast<float>(row);
            lines->push_back(GridLine{left, y, right, y, 1.0f});
        }
        if (column > 0) {
            lines->push_back(GridLine{left, 0.0f, left, kLayoutHeight, 5.0f});
        }
        for (size_t row = 0; row < entries.size(); ++row) {
            const CheckStageScriptStageEntry& entry = entries[row];
            // Centres the label by taking off 30 units per character: "0-0" in a single 1280-wide
            // column starts at 640 - 90 = 550, and in a 720-high row at 360 - 21 = 339.
            const float x = (left + right) * 0.5f - 30.0f * static_cast<float>(std::strlen(entry.label));
            const float y = static_cast<float>(height) * 0.5f - 21.0f +
                            static_cast<float>(height) * static_cast<float>(row);
            labels->push_back(GridLabel{x, y, entry.label, entry.enabled != 0 ? kEnabledColour : kDisabledColour});
        }
    }
}

void CheckStageScriptMgr::Draw() {
    if (m_state != kSelecting) {
        for (const TextLine& line : ProgressLines()) {
            ZeDebugPrintf(line.x, line.y, "%s", line.text.c_str());
        }
        return;
    }
    // Without a ready draw environment the grid is skipped for this frame.
    if (!EnvMgr_IsEnvReady(kDrawEnv) || EnvMgr_GetEnv(kDrawEnv) == nullptr) {
        return;
    }
    std::vector<GridLine> lines;
    std::vector<GridLabel> labels;
    SelectionGrid(&lines, &labels);
    // The current environment is shared state, so it is put back after the grid; otherwise later
    // drawing would go to this one.
    const int32_t previous = EnvMgr_GetCurrentEnvId();
    EnvMgr_SetCurrentEnv(kDrawEnv);
    for (const GridLine& line : lines) {
        DebugDrawLine(line.x1, line.y1, line.x2, line.y2, kEnabledColour, line.width);
    }
    for (const GridLabel& label : labels) {
        DebugDrawText(label.x, label.y, label.text, label.colour);
    }
    EnvMgr_SetCurrentEnv(previous);
}

void CheckStageScriptMgr_Create() {
    // Nothing is created unless the switch is on and there is a mode controller to act as parent
    // and take the task.
    if (!IsCheckStageScriptEnabled() || g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new CheckStageScriptMgr(g_CModeCtrl));
}

int CheckStageScript_GetErrorCount() { return g_ErrorCount; }
