/*
 * Keeps the checker's books for stage scripts: which banks each entity and its equipment use, and
 * which script calls touch banks or entities that are absent. Every hook starts from Checker,
 * reads or changes that object's records, and passes findings to its Report. Report can run script
 * code that calls back into these hooks, so pointers and iterators into the records must not be
 * kept across it. The on/off switch is separate from the checker's existence: the hooks test only
 * the latter.
 */
#include "check_stage_script.h"

#include "app/data_mgr.h"
#include "script/check_stage_script_mgr.h"

#include <algorithm>
#include <vector>

namespace {

// Off until SetCheckStageScriptEnabled is called; creating or destroying a checker leaves it
// unchanged.
bool g_CheckStageScriptEnabled = false;

// The checker when it exists; the hooks do nothing otherwise.
CheckStageScriptMgr* Checker() { return g_pCheckStageScriptMgr; }

// Banks 0..102 that are not loaded, and every number above 102 (no bank has it).
bool IsUnloaded(int32_t bank) { return bank >= DATABANK_COUNT || !DataMgr_IsBankLoaded(bank); }

// True (after the report) when `bank` names a bank that is not loaded.
bool ReportUnloaded(CheckStageScriptMgr* checker, int32_t bank) {
    // A negative number counts as no bank and passes without a report; testing it first also keeps
    // negative values away from DataMgr_IsBankLoaded.
    if (bank >= 0 && IsUnloaded(bank)) {
        checker->Report(CheckStageScriptMgr::kError, CheckStageScriptMgr::kAccessUnloadedBank, bank);
        return true;
    }
    return false;
}

}  // namespace

bool IsCheckStageScriptEnabled() { return g_CheckStageScriptEnabled; }

void SetCheckStageScriptEnabled(bool enabled) { g_CheckStageScriptEnabled = enabled; }

void CheckStageScript_AccessBank(int32_t bank) {
    if (CheckStageScriptMgr* checker = Checker()) {
        ReportUnloaded(checker, bank);
    }
}

void CheckStageScript_UnloadBank(int32_t bank) {
    CheckStageScriptMgr* checker = Checker();
    if (checker == nullptr) {
        return;
    }
    // The findings first: a report runs script code, which may change the records.
    struct Finding {
        int32_t entity;
        int32_t equipment;  // -1: the entity's own slot
    };
    std::vector<Finding> findings;
    for (const CheckStageScriptEntity& entity : checker->m_entities) {
        // An entity holding the bank in two slots yields one finding, while each equipment using
        // it yields its own.
        if (std::find(std::begin(entity.banks), std::end(entity.banks), bank) != std::end(entity.banks)) {
            findings.push_back(Finding{entity.id, -1});
        }
        for (const CheckStageScriptEquipment& equipment : entity.equipment) {
            if (equipment.bank == bank) {
                findings.push_back(Finding{entity.id, equipment.id});
            }
        }
    }
    for (const Finding& f : findings) {
        if (f.equipment < 0) {
            // The message fixes the argument order: bank then entity here; bank, equipment, entity
            // below.
            checker->Report(CheckStageScriptMgr::kError, CheckStageScriptMgr::kUnloadUsedByEntity, bank, f.entity);
        } else {
            checker->Report(CheckStageScriptMgr::kError, CheckStageScriptMgr::kUnloadUsedByEquipment, bank,
                            f.equipment, f.entity);
        }
    }
}

CheckStageScriptEntity* CheckStageScript_FindEntity(int32_t id, bool quiet) {
    CheckStageScriptMgr* checker = Checker();
    if (checker == nullptr) {
        return nullptr;
    }
    CheckStageScriptEntity* entity = checker->FindEntity(id);
    // Report runs only when no record was found, so a pointer returned here has not been outlived
    // by script code changing the records.
    if (entity == nullptr && !quiet) {
        checker->Report(CheckStageScriptMgr::kError, CheckStageScriptMgr::kAccessMissingEntity, id);
    }
    return entity;
}

void CheckStageScript_AddEntity(int32_t id, bool replace) {
    CheckStageScriptMgr* checker = Checker();
    if (checker == nullptr) {
        return;
    }
    if (checker->FindEntity(id) != nullptr) {
        // The old record goes in both cases; `replace` decides only whether its presence is an
        // error. Removal by id after the report still works when the report has changed the
        // records.
        if (!replace) {
            checker->Report(CheckStageScriptMgr::kError, CheckStageScriptMgr::kEntityExists, id);
        }
        CheckStageScript_RemoveEntity(id);
    }
    // A new record has four empty slots (-1), no equipment and no mark.
    checker->m_entities.push_back(CheckStageScriptEntity{id, {-1, -1, -1, -1}, {}, false});
}

void CheckStageScript_RemoveEntity(int32_t id) {
    if (CheckStageScriptMgr* checker = Checker()) {
        auto& entities = checker->m_entities;
        entities.erase(std::remove_if(entities.begin(), entities.end(),
                                      [id](const CheckStageScriptEntity& e) { return e.id == id; }),
                       entities.end());
    }
}

void CheckStageScript_SetEntityBank(int32_t id, int32_t bank, int32_t slot) {
    CheckStageScriptMgr* checker = Checker();
    // The bank check comes first: an unloaded bank is reported and nothing is stored, and a
    // missing entity is then not reported as well.
    if (checker == nullptr || ReportUnloaded(checker, bank)) {
        return;
    }
    CheckStageScriptEntity* entity = CheckStageScript_FindEntity(id, false);
    if (entity != nullptr && slot >= 0 && slot < 4) {
        entity->banks[slot] = bank;
    }
}

int32_t CheckStageScript_AddEquipment(int32_t id, int32_t bank) {
    CheckStageScriptMgr* checker = Checker();
    if (checker == nullptr || ReportUnloaded(checker, bank)) {
        return -1;
    }
    CheckStageScriptEntity* entity = CheckStageScript_FindEntity(id, false);
    if (entity == nullptr) {
        return -1;
    }
    // Ids follow the last list element. From 0, 1, 2, removing 1 makes the next id 3, while
    // removing 2 makes it 2 again, so the highest id can be reused after its removal. Appending at
    // the end keeps the list in rising order.
    const int32_t next = entity->equipment.empty() ? 0 : entity->equipment.back().id + 1;
    entity->equipment.push_back(CheckStageScriptEquipment{next, bank});
    return next;
}

void CheckStageScript_RemoveEquipment(int32_t id, int32_t equipment) {
    CheckStageScriptMgr* checker = Checker();
    CheckStageScriptEntity* entity = checker != nullptr ? checker->FindEntity(id) : nullptr;
    if (entity == nullptr) {
        return;
    }
    auto& list = entity->equipment;
    auto it = std::find_if(list.begin(), list.end(),
                           [equipment](const CheckStageScriptEquipment& e) { return e.id == equipment; });
    if (it == list.end()) {
        checker->Report(CheckStageScriptMgr::kWarning, CheckStageScriptMgr::kAccessMissingEquipment, equipment, id);
        return;
    }
    list.erase(it);
}

void CheckStageScript_MarkEntity(int32_t id) {
    CheckStageScriptMgr* checker = Checker();
    if (CheckStageScriptEntity* entity = checker != nullptr ? checker->FindEntity(id) : nullptr) {
        entity->marked = true;
    }
}

bool CheckStageScript_IsEntityMarked(int32_t id) {
    CheckStageScriptMgr* checker = Checker();
    CheckStageScriptEntity* entity = checker != nullptr ? checker->FindEntity(id) : nullptr;
    // Only an existing, unmarked record gives false; without a checker the answer is true for
    // every id.
    return entity == nullptr || entity->marked;
}

int32_t CheckStageScript_GetStageNo() { return Checker() != nullptr ? Checker()->m_stageNo : 0; }

int32_t CheckStageScript_GetStartSceneNo() { return Checker() != nullptr ? Checker()->m_startScene : 0; }

void CheckStageScript_SetSceneNo(int32_t scene) {
    if (CheckStageScriptMgr* checker = Checker()) {
        checker->SetSceneNo(scene);
    }
}

uint64_t CheckStageScript_GetFrameCount() { return Checker() != nullptr ? Checker()->m_frameCount : 0; }

double CheckStageScript_GetTime() { return Checker() != nullptr ? Checker()->m_gameTime : 0.0; }

double CheckStageScript_GetTimeNOGS() { return Checker() != nullptr ? Checker()->m_gameTimeNOGS : 0.0; }
