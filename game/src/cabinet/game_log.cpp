/*
 * Collects facts about the current game and appends them as text lines to operator log files, with
 * a separate log for boss tests. The GameLog_ hooks pass calls on to the CGameLog instance when it
 * exists and the script switch is on. BeginGame clears the per-game marks, SetGroupResult and
 * AddEntry gather results, and WriteGameEnd turns them into lines, so an entry has to be added
 * before the end is written. CTestLog works on its own: Begin starts the file, Add gathers pairs
 * in memory, Flush writes them as one line and End closes the run.
 */
#include "cabinet/game_log.h"

#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/payout_ctrl.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/operator_log.h"
#include "runner/auto_play.h"

#include <cmath>
#include <cstdio>

// Set by the constructor and cleared by the destructor of the instance it points to.
CGameLog* g_CGameLog = nullptr;
CTestLog* g_CTestLog = nullptr;

namespace {

// Updated on every GameLog_AddEntry call, also when logging is switched off.
GameLogEntryRecord g_lastEntry = {};

constexpr int kGroups = 7;
// The two jackpot codes with a text of their own; any other value is logged as UNREACHED.
constexpr int32_t kJackpotSuccess = 4;
constexpr int32_t kJackpotFail = 5;
constexpr int32_t kGroupedPhaseKind = 4;

const char* const kZoneHeaders[3] = {"  Zone: Grass ", "  Zone: Beach ", "  Zone: Temple"};
const char* const kAiHeaders[4] = {"  AI: Genius", "  AI: Smart ", "  AI: Normal", "  AI: Stupid"};
const char* const kDiffHeaders[3] = {"  DiffMode: Easy", "  DiffMode: Normal", "  DiffMode: Hard"};
const char* const kDiffNames[3] = {"Easy,", "Normal,", "Hard,"};
const char* const kAiNames[4] = {"Genius", "Smart", "Normal", "Stupid"};
// Slot 0 is blank because WritePayoutLine writes the field for levels 1 to 3 only.
const char* const kPayoutAiNames[4] = {"", "Smart,", "Normal,", "Stupid,"};

// The null test comes first, so the hooks may use the pointer after a true result. The switch is
// read on each call and can take effect in the middle of a game.
bool Enabled() {
    return g_CGameLog != nullptr && ScriptMgr_GetGlobalInt("GAMELOG_SWITCH_ALL") != 0;
}

// An index outside the table gives an empty text instead of a read past its end; the size passed
// must match the table.
const char* Pick(const char* const* table, int size, int32_t index) {
    return index >= 0 && index < size ? table[index] : "";
}

// Falls back to 0 (Easy), so the result can index the three-entry tables directly.
int32_t DiffMode() {
    const int32_t m = DiffMgr_GetDiffMode();
    return m >= 0 && m <= 2 ? m : 0;
}

// No result is blank, 1 is O and any other value is X.
const char* GroupMark(int32_t result) {
    return result == 0 ? "" : result == 1 ? "O" : "X";
}

// The optional "Date: ..." and "Time: ..." items.
std::string DateAndTime() {
    plat::LocalTime t{};
    plat::GetLocalTime(&t);
    std::string text;
    if (ScriptMgr_GetGlobalInt("GAMELOG_SWITCH_DATE") != 0) {
        text += OpLog_Format("Date: %s,  ", OpLog_Format("%04d-%02d-%02d", t.year, t.month, t.day).c_str());
    }
    if (ScriptMgr_GetGlobalInt("GAMELOG_SWITCH_TIME") != 0) {
        text +=
            OpLog_Format("Time: %s,  ", OpLog_Format("%02d:%02d:%02d", t.hour, t.minute, t.second).c_str());
    }
    return text;
}

// Minutes and seconds of the current game; 0 and 0 without a game manager.
void GameTime(int* minutes, int* seconds) {
    *minutes = 0;
    *seconds = 0;
    GmMgr_GetElapsedTime(minutes, seconds);
}

// Opens and closes the file for each line, so no handle is held between games. If the file can't
// be opened, the line is dropped without a report.
void AppendLine(const std::string& path, const std::string& line) {
    std::FILE* out = OpLog_Open(path, "a+");
    if (out == nullptr) {
        return;
    }
    std::fputs(line.c_str(), out);
    std::fclose(out);
}

std::string LocalTimeLine() {
    plat::LocalTime t{};
    plat::GetLocalTime(&t);
    return OpLog_Format("%04d_%02d_%02d_%02d_%02d", t.year, t.month, t.day, t.hour, t.minute) + " \n";
}

} // namespace

// ---- the game log -------------------------------------------------------------------------

CGameLog::CGameLog(RvTask* parent) : RvTask(parent) {
    // The clock is read once, so folder and file names keep the time of creation: a log created at
    // 09:07 has a stamp ending in 0907, and later games append to the same files, even past
    // midnight.
    plat::LocalTime t{};
    plat::GetLocalTime(&t);
    created[0] = t.year;
    created[1] = t.month;
    created[2] = t.day;
    created[3] = t.hour;
    created[4] = t.minute;
    folder = OpLog_DayFolder(t.year, t.month, t.day);
    stamp = OpLog_Format("%04d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
    g_CGameLog = this;
}

// The test keeps the destruction of an older instance from clearing a pointer that a newer one has
// already taken.
CGameLog::~CGameLog() {
    if (g_CGameLog == this) {
        g_CGameLog = nullptr;
    }
}

// Adds no separator between folder and kind, so the folder text has to end with its own.
std::string CGameLog::FilePath(const char* kind) const {
    return folder + kind + stamp + ".log";
}

// The last zone, difficulty and AI level are kept on purpose of the comparison in AddEntry, which
// spans games; clearing them here would bring the header back for each game.
void CGameLog::BeginGame() {
    for (int32_t& r : group_results) {
        r = 0;
    }
    auto_play = 0;
}

void CGameLog::SetGroupResult(int32_t group, int32_t value) {
    if (group >= 0 && group < kGroups) {
        group_results[group] = value;
    }
}

// Takes a snapshot of the state at this moment; the lines written at game end use its texts and
// score mark, and a second call replaces the first.
void CGameLog::AddEntry(const char* template_text, const char* level_text, float value0, float value1,
                        int32_t jackpot, int32_t value2, int32_t value3) {
    entry_values[0] = value0;
    entry_values[1] = value1;
    entry_ints[0] = value2;
    entry_ints[1] = value3;
    jackpot_result = jackpot;
    // The comma belongs to the text so that the column padding of the log lines falls after it.
    template_name = std::string(template_text != nullptr ? template_text : "") + ",";
    level_name = std::string(level_text != nullptr ? level_text : "") + ",";
    score_mark = static_cast<float>(Score_GetPoints());
    // Either jackpot outcome counts as a missile success, whatever the goal state says; the goal
    // is looked at only when there was neither.
    if (jackpot == kJackpotSuccess || jackpot == kJackpotFail) {
        missile_text = "SUCCESS,";
    } else if (GmMgr_IsGoal() != 0) {
        BossBattleSystem* battle = GetBossBattleSystem();
        const BossBattlePhase* phase = battle != nullptr ? battle->GetCurrentPhase() : nullptr;
        if (GetBoss() != nullptr && phase != nullptr && phase->kind == kGroupedPhaseKind &&
            phase->attackStep >= 0) {
            // Three attack steps make a group: steps 0 to 2 are GROUP1, and step 7 gives 7 / 3 + 1
            // = 3, so GROUP3.
            missile_text = OpLog_Format("GROUP%d,", phase->attackStep / 3 + 1);
        } else {
            missile_text = "UNKNOWN,";
        }
    } else {
        missile_text = "UNREACHED,";
    }
    rings_text = OpLog_Format("%d,", GmMgr_GetRingCount());
    // Once an entry has seen auto play on, the mark stays until BeginGame, even if auto play is
    // off at the next entry.
    if (AutoPlayIsEnabled() != 0) {
        auto_play = 1;
        ai_level = AutoPlayGetAILevel();
    }
    const int32_t zone = BackupMgr_GetSelectedZone();
    const int32_t diff = DiffMode();
    std::string text = Pick(kZoneHeaders, 3, zone);
    if (auto_play != 0) {
        text += Pick(kAiHeaders, 4, ai_level);
    }
    text += kDiffHeaders[diff];
    header_line = "\n--------------------------------------------------------------------------- " + text +
                  " --------------------------------------------------------------------------\n";
    // The AI level counts as a change only in auto play. The flag stays set until WriteInjuryLine
    // prints the header, so a change isn't lost when several entries come before the next line.
    if (zone != last_zone || diff != last_diff_mode || (auto_play != 0 && ai_level != last_ai_level)) {
        header_changed = 1;
        last_zone = zone;
        last_diff_mode = diff;
        last_ai_level = ai_level;
    }
}

// Mixes two moments: the missile, jackpot, template and level texts and the score mark come from
// the last AddEntry, while rings, goal and game time are read now.
void CGameLog::WriteInjuryLine() {
    std::string line;
    if (header_changed != 0) {
        line += header_line;
        header_changed = 0;
    }
    const char* jackpot = jackpot_result == kJackpotSuccess ? "SUCCESS,"
                          : jackpot_result == kJackpotFail  ? "FAIL,"
                                                            : "UNREACHED,";
    int minutes = 0, seconds = 0;
    GameTime(&minutes, &seconds);
    line += OpLog_Format("Rings: %03d,  ", GmMgr_GetRingCount());
    line += GmMgr_IsGoal() != 0 ? "Goal: YES,  " : "Goal: NO,   ";
    line += OpLog_Format("Missile: %-10s  ", missile_text.c_str());
    line += OpLog_Format("Jackpot: %-10s  ", jackpot);
    line += OpLog_Format("Template: %-36s  Level: %-5s  Time Out: %s,  Game Time: %02dm%02ds,  ",
                         template_name.c_str(), level_name.c_str(), score_mark > 0.0f ? "X" : "O", minutes,
                         seconds);
    line += DateAndTime();
    line += "\n";
    AppendLine(FilePath("VT_InjuredLog_"), line);
}

void CGameLog::WriteRedemptionLine() {
    const int32_t zone = BackupMgr_GetSelectedZone();
    int minutes = 0, seconds = 0;
    GameTime(&minutes, &seconds);
    const int32_t* g = group_results;
    std::string line = OpLog_Format("%04d,  ", static_cast<int>(BackupMgr_GetGameCount()));
    line += OpLog_Format("Rings: %03d,  ", GmMgr_GetRingCount());
    // The seven results in index order: 0 to 4 are A to E, 5 is GL and 6 is JP.
    line += OpLog_Format("A:%s B:%s C:%s D:%s E:%s GL:%s JP:%s,  ", GroupMark(g[0]), GroupMark(g[1]),
                         GroupMark(g[2]), GroupMark(g[3]), GroupMark(g[4]), GroupMark(g[5]), GroupMark(g[6]));
    // Any zone other than 0 or 1 is written as Temple, whereas the header of AddEntry leaves an
    // unknown zone blank.
    line += OpLog_Format("Stage: %-7s  ", zone == 0 ? " Grass," : zone == 1 ? " Beach," : "Temple,");
    line += OpLog_Format("Template: %-36s  ", template_name.c_str());
    // A score above zero at the last entry prints X, zero prints O.
    line += OpLog_Format("T/O: %s,  ", score_mark > 0.0f ? "X" : "O");
    line += OpLog_Format("Dif: %-7s  ", kDiffNames[DiffMode()]);
    line += OpLog_Format("Lv: %d,  ", static_cast<int>(DiffMgr_GetDiffLevel()));
    line += OpLog_Format("G/T: %02dm%02ds,  ", minutes, seconds);
    line += OpLog_Format("P/O: %-1.2f,  ", static_cast<double>(BackupMgr_GetMeasuredPayout()));
    line += DateAndTime();
    line += OpLog_Format("%-6s  ", auto_play != 0 ? Pick(kAiNames, 4, ai_level) : "Human");
    line += "\n";
    AppendLine(FilePath("VT_RedemptionLog_"), line);
}

void CGameLog::WritePayoutLine() {
    const float payout = BackupMgr_GetMeasuredPayout();
    std::string line = OpLog_Format("Expected Diff Mode: %-7s  ", "NORMAL,");
    line += OpLog_Format("PayOutPercentage: %-1.2f,  ", static_cast<double>(payout));
    // Level 0 writes no AI field at all; the check also keeps the index inside kPayoutAiNames.
    if (ai_level >= 1 && ai_level <= 3) {
        line += OpLog_Format("AI: %-8s  ", kPayoutAiNames[ai_level]);
    }
    // Outside game mode 0 the tickets are worked out from the rings and rounded up: 7 rings at a
    // ratio of 0.5 give 3.5, so 4. Game mode 0 takes the game manager's own count.
    const int tickets = BackupMgr_GetGameMode() != 0
                            ? static_cast<int>(std::ceil(static_cast<float>(GmMgr_GetRingCount()) *
                                                         PayoutCtrl_GetRingRatio()))
                            : GmMgr_GetTicketCount();
    line += OpLog_Format("Ticket: %04d,  ", tickets);
    line += OpLog_Format("Final Diff Mode: %-7s  ", kDiffNames[DiffMode()]);
    line += OpLog_Format("Final Diff : %-d,  ", static_cast<int>(DiffMgr_GetDiffLevel()));
    line += "\n";
    AppendLine(FilePath("VT_PayoutLog_"), line);
}

void CGameLog::WriteGameEnd() {
    if (!OpLog_InGameMode()) {
        return;
    }
    // Uses the creation date, not today's, because the file paths point into that day's folder.
    OpLog_MakeFolders(created[0], created[1], created[2]);
    // Game mode 0 gets the redemption line and other modes the injury line; the payout line
    // follows in both cases.
    if (BackupMgr_GetGameMode() != 0) {
        WriteInjuryLine();
    } else {
        WriteRedemptionLine();
    }
    WritePayoutLine();
}

// ---- the boss test log --------------------------------------------------------------------

CTestLog::CTestLog(RvTask* parent) : RvTask(parent), folder(kOperatorLogRoot) {
    plat::LocalTime t{};
    plat::GetLocalTime(&t);
    OpLog_MakeFolders(t.year, t.month, t.day);
    g_CTestLog = this;
}

CTestLog::~CTestLog() {
    if (g_CTestLog == this) {
        g_CTestLog = nullptr;
    }
}

// The name is fixed, so the "w" in Begin erases the previous run.
std::string CTestLog::FilePath() {
    return std::string(kOperatorLogRoot) + "VT_BossTestLog" + ".log";
}

void CTestLog::Begin() {
    std::FILE* out = OpLog_Open(FilePath(), "w");
    if (out != nullptr) {
        std::fputs(LocalTimeLine().c_str(), out);
        std::fclose(out);
    }
    // Set even when the file could not be opened: pairs are still gathered, and Flush tries to
    // open the file again.
    recording = 1;
}

// Pairs stay in memory in call order until Flush; outside Begin and End they are dropped.
void CTestLog::Add(float value, const char* name) {
    if (recording != 0) {
        pairs.emplace_back(name != nullptr ? name : "", value);
    }
}

// Name and value are joined without a space: "HP=" with 12.5 becomes "HP=12.5000 ". With no pairs
// held, a blank line is still written.
void CTestLog::Flush() {
    std::string line;
    for (const auto& pair : pairs) {
        line += OpLog_Format("%s", pair.first.c_str());
        line += OpLog_Format("%.4f ", static_cast<double>(pair.second));
    }
    AppendLine(FilePath(), OpLog_Format("%s \n", line.c_str()));
    pairs.clear();
}

// Does not write pairs still held, so call Flush first; otherwise they stay and join the next
// flushed line.
void CTestLog::End() {
    AppendLine(FilePath(), LocalTimeLine() + "--------------------\n");
    recording = 0;
}

// ---- hooks --------------------------------------------------------------------------------

void GameLog_BeginGame() {
    if (Enabled()) {
        g_CGameLog->BeginGame();
    }
}

void GameLog_SetGroupResult(int32_t group, int32_t value) {
    if (Enabled()) {
        g_CGameLog->SetGroupResult(group, value);
    }
}

void GameLog_AddEntry(const char* template_name, const char* level_name, float value0, float value1,
                      int32_t jackpot_result, int32_t value2, int32_t value3) {
    // Read before the record is replaced as a whole in the next statement, so the count goes on
    // across entries.
    const int32_t count = g_lastEntry.count + 1;
    g_lastEntry = GameLogEntryRecord{count, {}, {}, value0, value1, jackpot_result, value2, value3};
    // Cuts a long name to the field and keeps the terminator; the log itself receives the full
    // text.
    std::snprintf(g_lastEntry.template_name, sizeof g_lastEntry.template_name, "%s",
                  template_name ? template_name : "");
    std::snprintf(g_lastEntry.level_name, sizeof g_lastEntry.level_name, "%s", level_name ? level_name : "");
    if (Enabled()) {
        g_CGameLog->AddEntry(template_name, level_name, value0, value1, jackpot_result, value2, value3);
    }
}

// The reference is to the one shared record, so its contents change with the next
// GameLog_AddEntry; copy it to keep an entry.
const GameLogEntryRecord& GameLog_GetLastEntry() {
    return g_lastEntry;
}

void GameLog_WriteGameEnd() {
    if (Enabled()) {
        g_CGameLog->WriteGameEnd();
    }
}
