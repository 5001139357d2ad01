/*
 * Asks the scripts which banks a starting scene needs and requests those not yet loaded. Each
 * question is a Lua expression whose result goes through one shared global, so it has to be read
 * back before the next evaluation overwrites it. The row count is fetched first, then the four
 * cells of each row.
 */
#include "app/stage_bank_info.h"

#include "app/data_mgr.h"
#include "app/script_mgr.h"
#include "oxmere/ox_debug.h"

#include <cstdio>

namespace {

const char kReturnGlobal[] = "STAGE_BANK_INFO_RETURN_VALUE";

// Evaluates `expression` into the return global, cleared first so that a failed evaluation is
// seen as nil rather than as the previous row's value. Answers false for nil.
bool Evaluate(const char* expression) {
    char text[160];
    std::snprintf(text, sizeof text, "%s = nil; %s = %s", kReturnGlobal, kReturnGlobal, expression);
    ScriptMgr_RunString(text);
    // A result of false still counts as a value.
    return !ScriptMgr_IsGlobalNil(kReturnGlobal);
}

}  // namespace

int StageBankInfo_Load(int stage, int start_scene) {
    if (stage != 0) {
        return 0;
    }
    const char* name = GetStageName(stage);
    char table[48];
    std::snprintf(table, sizeof table, "BankList_Stage%s", name != nullptr ? name : "");
    char expression[96];
    // For a missing table, table.getn raises an error, the global stays nil and the answer is 0.
    std::snprintf(expression, sizeof expression, "table.getn(%s)", table);
    if (!Evaluate(expression)) {
        return 0;
    }
    const int rows = ScriptMgr_GetGlobalInt(kReturnGlobal);
    int requests = 0;
    for (int row = 1; row <= rows; ++row) {
        int cells[4] = {0, 0, 0, 0};
        bool complete = true;
        for (int cell = 0; cell < 4 && complete; ++cell) {
            // Lua counts from 1, so cells[2] comes from column 3.
            std::snprintf(expression, sizeof expression, "eval(%s[%d][%d])", table, row, cell + 1);
            complete = Evaluate(expression);
            if (complete) {
                cells[cell] = cell == 1 ? (ScriptMgr_GetGlobalBool(kReturnGlobal) ? 1 : 0)
                                        : ScriptMgr_GetGlobalInt(kReturnGlobal);
            }
        }
        if (!complete) {
            OxPrint("StageBankInfo_Load: %s[%d] has a cell without a value; skipped\n", table, row);
            continue;
        }
        const int bank = cells[0];
        const bool ranged = cells[1] != 0;
        const int from = cells[2];
        const int to = cells[3];
        // A row {5, true, 3, -1} applies from scene 3 onwards; an unranged row ignores both the
        // scene and its last cell.
        const bool applies = ranged ? (from < 0 || start_scene >= from) && (to < 0 || start_scene <= to) : from <= 0;
        if (!applies || bank < 0 || bank >= DATABANK_COUNT || DataMgr_IsBankLoaded(bank)) {
            continue;
        }
        DataMgr_RequestLoad(bank, DataMgr_GetBankLoadFlag(bank));
        ++requests;
    }
    return requests;
}
