/*
 * Turns requests for data banks into queued jobs, runs them a step at a time, and answers lookups
 * in the loaded banks. The request functions pack their arguments into one 32-bit value and push
 * it on the queue of g_JobMgr; DataMgr_FrameStep takes the head and passes bank jobs to g_DataMgr.
 * A load stays at the head until it is finished, and the functions that clear queued loads spare
 * it. File and object lookups see a bank only in its loaded phase and otherwise give null, zero or
 * -1. DataMgr_Init has to run before a bank can load.
 */
#include "app/data_mgr.h"

#include "app/job_mgr.h"
#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "zerith/ze_container.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_texture.h"

#include <cstring>
#include <new>

DataMgr* g_DataMgr = nullptr;

namespace {

// The position in this array is the bank number. kLanguageRows refers to the same numbers, so a
// name inserted in the middle means changing those rows too.
const char* const kBankNames[DATABANK_COUNT] = {
    "common", "credit", "primitive", "se_test", "alphabet", "logo", "title", "se_boosters", "se_boss",
    "se_entities", "se_hud", "se_menu", "se_pickups", "se_brisko", "se_system", "se_wheeloffortune",
    "se_game", "se_action", "se_jackpot", "se_result", "se_tutorial", "se_goal", "se_payout", "DPTex",
    "Background", "pemma", "flarix", "meringo", "gruntor", "vermisa", "noctrel", "pallix", "brisko",
    "quillet", "Obstacle_Grass", "Obstacle_Beach", "Obstacle_Temple", "Obstacle_Others", "Enemy", "Beach",
    "Grass", "Temple", "Object", "drovik", "water", "commonspr", "EN_gameui", "ES_gameui", "FR_gameui",
    "IT_gameui", "RU_gameui", "TR_gameui", "character_effect", "jvs_error", "EN_tserror", "ES_tserror",
    "FR_tserror", "IT_tserror", "RU_tserror", "TR_tserror", "drovik_effect", "character_select",
    "EN_gameover", "ES_gameover", "FR_gameover", "IT_gameover", "RU_gameover", "TR_gameover", "fade",
    "EN_demo", "ES_demo", "FR_demo", "IT_demo", "RU_demo", "TR_demo", "EN_highscore", "ES_highscore",
    "FR_highscore", "IT_highscore", "RU_highscore", "TR_highscore", "action", "EN_tgerror", "ES_tgerror",
    "FR_tgerror", "IT_tgerror", "RU_tgerror", "TR_tgerror", "fireworks", "EN_nameentry", "ES_nameentry",
    "FR_nameentry", "IT_nameentry", "RU_nameentry", "TR_nameentry", "EN_ranking", "ES_ranking",
    "FR_ranking", "IT_ranking", "RU_ranking", "TR_ranking", "setionbar", "staffroll",
};

struct BankRow {
    int group;
    int shader_table;
    int load_flag;
};

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* text, const char* suffix) {
    // The length test keeps text + n - m from pointing before the start of a text shorter than the
    // suffix.
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Rows start as group 1, shader column 1 and load flag 1, and the name decides the exceptions.
// EN_tserror lands in group 6 through its suffix, while EN_tgerror stays in group 1.
// DataMgr_RequestFree refuses groups up to 2, so of these banks only group 6 can be freed by
// number.
BankRow MakeRow(const char* name) {
    BankRow row{1, 1, 1};
    if (std::strcmp(name, "credit") == 0 || std::strcmp(name, "primitive") == 0) {
        row.group = 0;
    } else if (std::strcmp(name, "se_test") == 0 || std::strcmp(name, "jvs_error") == 0 ||
               StartsWith(name, "ES_") || StartsWith(name, "FR_") || StartsWith(name, "IT_") ||
               StartsWith(name, "RU_") || StartsWith(name, "TR_") || EndsWith(name, "_tserror")) {
        row.group = 6;
    }
    if (std::strcmp(name, "primitive") == 0) {
        row.shader_table = 0;
    }
    return row;
}

// The table is filled on the first call. The number is not checked here, so it must already lie
// between 0 and DATABANK_COUNT - 1.
const BankRow& Row(int bank) {
    static const struct Rows {
        BankRow rows[DATABANK_COUNT];
        Rows() {
            for (int i = 0; i < DATABANK_COUNT; ++i) {
                rows[i] = MakeRow(kBankNames[i]);
            }
        }
    } table;
    return table.rows[bank];
}

// A number that has no row of the bank table where one is read: a consistency failure.
void CheckRow(int bank) {
    if (bank < 0 || bank >= DATABANK_COUNT) {
        OxPrint("DataMgr: bank number %d has no row in the bank table\n", bank);
        OxErrorTrap();
    }
}

// Base bank, then its variants for the language settings 1 to 5.
const int kLanguageRows[8][6] = {
    {69, 71, 72, 70, 74, 73}, {62, 64, 65, 63, 67, 66}, {46, 48, 49, 47, 51, 50}, {75, 77, 78, 76, 80, 79},
    {89, 91, 92, 90, 94, 93}, {95, 97, 98, 96, 100, 99}, {82, 84, 85, 83, 87, 86}, {54, 56, 57, 55, 59, 58},
};

int BankOfValue(int32_t value) {
    // The cast keeps the sign: a low half of 0xFFFF gives -1, so callers test the range before
    // they index a table.
    return int16_t(value & 0xFFFF);
}

const DataBankRecord* LoadedRecord(int bank) {
    if (g_DataMgr == nullptr || bank < 0 || bank >= DATABANK_COUNT) {
        return nullptr;
    }
    const DataBankRecord* record = g_DataMgr->Record(bank);
    return (record->state & 7) == DATABANK_LOADED ? record : nullptr;
}

// The load the bank job is working on: the head of the queue while a job is under way, or null.
// It stays queued until the job finishes, so a free queued behind it frees what it built.
const JobRequest* LoadUnderWay() {
    if (g_JobMgr == nullptr || g_DataMgr == nullptr || g_DataMgr->m_step < 0) {
        return nullptr;
    }
    const JobRequest* head = g_JobMgr->Head();
    return head != nullptr && head->kind == JOB_KIND_BANK && head->type == JOB_BANK_LOAD ? head : nullptr;
}

// Removes the queued loads the predicate picks, never the one under way.
template <typename Pick>
void RemoveLoads(Pick pick) {
    if (g_JobMgr == nullptr) {
        return;
    }
    const JobRequest* busy = LoadUnderWay();
    JobRequest* request = g_JobMgr->Head();
    while (request != nullptr) {
        // The link is read before Remove, since the request must not be touched afterwards.
        JobRequest* next = request->next;
        if (request != busy && request->kind == JOB_KIND_BANK && request->type == JOB_BANK_LOAD &&
            pick(BankOfValue(request->value))) {
            g_JobMgr->Remove(request);
        }
        request = next;
    }
}

int32_t& Flag(int index) {
    // An index outside the array falls back to flag 0. g_JobMgr must exist; the callers test it
    // first.
    return g_JobMgr->m_flags[(index < 0 || index >= JobMgr::kFlags) ? 0 : index];
}

} // namespace

// ---- set-up ---------------------------------------------------------------------------------

void DataMgr_Init() {
    // A repeated call starts over with a new manager. The two texture settings made here are
    // turned back in DataMgr_Exit.
    DataMgr_Exit();
    g_DataMgr = new DataMgr;
    ZeTextureSystemSetDeferred(1);
    ZeTextureSystemSetCopyData(0);
}

void DataMgr_Exit() {
    if (g_DataMgr == nullptr) {
        return;
    }
    ZeTextureSystemSetCopyData(1);
    ZeTextureSystemSetDeferred(0);
    // Freed banks' objects leave in the order they were released (a scene object before the model
    // it uses), before the library's shutdown deletes whatever is left at once.
    if (ZeGetObjectManager() != nullptr) {
        ZeObjectManagerEndFrame();
        ZeObjectManagerEndFrame();
    }
    // The destructor frees the bank images, so it runs after the object manager has had its turn
    // with the released objects.
    delete g_DataMgr;
    g_DataMgr = nullptr;
}


// ---- queue ----------------------------------------------------------------------------------

int DataMgr_Request(int32_t kind, int32_t type, int32_t value, bool at_front) {
    if (value < 0 || g_JobMgr == nullptr) {
        return 0;
    }
    if (kind == JOB_KIND_BANK && (type == JOB_BANK_LOAD || type == JOB_BANK_FREE)) {
        const int32_t opposite = type == JOB_BANK_LOAD ? JOB_BANK_FREE : JOB_BANK_LOAD;
        const JobRequest* busy = LoadUnderWay();
        for (JobRequest* other = g_JobMgr->Head(); other != nullptr; other = other->next) {
            // A load and a free with the same value cancel each other: the waiting one is removed,
            // the new one is not queued, and the answer is still 1. The whole value must match, so
            // a free of bank 5 (value 5) does not cancel a load of bank 5 that carries the load
            // flag.
            if (other != busy && other->kind == kind && other->type == opposite && other->value == value) {
                g_JobMgr->Remove(other);
                return 1;
            }
        }
    }
    g_JobMgr->Push(kind, type, value, at_front);
    return 1;
}

// The list ends at an entry of kind JOB_KIND_NONE, and a null list gives 0. A type other than 0
// replaces the type of the entries, so one list can serve for both loading and freeing.
int DataMgr_RequestList(const JobRequestSpec* list, int32_t type) {
    int queued = 0;
    for (; list != nullptr && list->kind != JOB_KIND_NONE; ++list) {
        queued += DataMgr_Request(list->kind, type != 0 ? type : list->type, list->value, false);
    }
    return queued;
}

void DataMgr_RequestLoad(int bank, int load_flag) {
    DataMgr_RequestLoad(bank, 0, load_flag);
}

void DataMgr_RequestLoad(int bank, int sub_number, int load_flag) {
    CheckRow(bank);
    // The bank takes bits 0 to 15 and the sub-number bits 16 to 27: bank 5 with sub-number 3 gives
    // 0x30005 before the load flag is added.
    const int32_t value = (load_flag != 0 ? DATABANK_LOAD_FLAG : 0) | ((sub_number & 0xFFF) << 16) | (bank & 0xFFFF);
    DataMgr_Request(JOB_KIND_BANK, JOB_BANK_LOAD, value, false);
}

void DataMgr_RequestFree(int bank, int mode) {
    if (DataMgr_GetBankGroup(bank) <= 2) {
        OxPrint("Attempt to free resident bank(No.%d) !\n", bank);
        return;
    }
    // Loads still waiting are taken out first, or the bank would be read only to be freed again. A
    // load already under way stays, and the free queued behind it removes its result.
    RemoveLoads([bank](int queued) { return queued == bank; });
    // Mode 1 for bank 5 gives 0x10000005, and DataMgr::Run then ignores the load count. With mode
    // 0 the free takes back one load.
    const int32_t value = mode != 0 ? (bank | (mode & 3) << 28) : bank;
    DataMgr_Request(JOB_KIND_BANK, JOB_BANK_FREE, value, false);
}

void DataMgr_RequestFreeGroup(int group) {
    RemoveLoads([group](int queued) {
        // The range is tested before Row, which would otherwise read outside its table for a
        // queued number without a row.
        return queued >= 0 && queued < DATABANK_COUNT && Row(queued).group == group;
    });
    DataMgr_Request(JOB_KIND_BANK, JOB_BANK_FREE_GROUP, group, false);
}

void DataMgr_FreeGroupAndWait(int group) {
    DataMgr_RequestFreeGroup(group);
    DataMgr_WaitIdle();
}

void DataMgr_RequestFreeAll() {
    RemoveLoads([](int) { return true; });
    DataMgr_Request(JOB_KIND_BANK, JOB_BANK_FREE_ALL, 0, false);
}

void DataMgr_FreeAllAndWait() {
    DataMgr_RequestFreeAll();
    DataMgr_WaitIdle();
}

void DataMgr_RequestSetFlag(int index, int value, bool replace) {
    if (replace && g_JobMgr != nullptr) {
        JobRequest* request = g_JobMgr->Head();
        while (request != nullptr) {
            JobRequest* next = request->next;
            // Flag jobs finish within one DataMgr_FrameStep, so unlike in RemoveLoads there is no
            // request under way to spare.
            if (request->kind == JOB_KIND_FLAG && (request->value & 0xFFFF) == (index & 0xFFFF)) {
                g_JobMgr->Remove(request);
            }
            request = next;
        }
    }
    // Flag 3 with value 2 travels as 0x20003, and DataMgr_FrameStep splits it again. The value has
    // to be 0 to 0x7FFF: with bit 15 set the packed word is negative, and DataMgr_Request accepts
    // no negative word.
    DataMgr_Request(JOB_KIND_FLAG, 1, int32_t(uint32_t(value) << 16 | (uint32_t(index) & 0xFFFF)), false);
}

int32_t DataMgr_GetFlag(int index) {
    return g_JobMgr != nullptr ? Flag(index) : 0;
}

void DataMgr_SetFlag(int index, int32_t value) {
    if (g_JobMgr != nullptr) {
        Flag(index) = value;
    }
}

void DataMgr_RequestGarbageCollection() {
    DataMgr_Request(JOB_KIND_GARBAGE_COLLECTION, 1, 0, false);
}

int DataMgr_GetPendingCount() {
    return g_JobMgr != nullptr ? g_JobMgr->GetPendingCount() : 0;
}

// Does one step of the job at the head: 0 means the queue is empty, 1 that a job was finished, 2
// that it needs more calls. Requests of an unknown kind are dropped and the loop goes on to the
// next one.
int DataMgr_FrameStep() {
    if (g_JobMgr == nullptr) {
        return 0;
    }
    while (JobRequest* request = g_JobMgr->Head()) {
        switch (request->kind) {
        case JOB_KIND_BANK: {
            const int result = g_DataMgr != nullptr ? g_DataMgr->Run(request->type, request->value) : 1;
            if (result == 2) {
                return 2;
            }
            // Removal waits until the job is finished, because LoadUnderWay recognises a running
            // load by its place at the head.
            g_JobMgr->Remove(request);
            return 1;
        }
        case JOB_KIND_FLAG:
            Flag(int16_t(request->value & 0xFFFF)) = int32_t(uint32_t(request->value) >> 16);
            g_JobMgr->Remove(request);
            return 1;
        case JOB_KIND_GARBAGE_COLLECTION:
            g_JobMgr->Remove(request);
            return 1;
        default:
            g_JobMgr->Remove(request);
            break;
        }
    }
    return 0;
}

void DataMgr_WaitIdle() {
    // Blocks until the queue is empty. A load answers 2 while its file or textures are pending, so
    // FrameServices gets a turn between the steps.
    while (DataMgr_FrameStep() != 0) {
        FrameServices();
    }
    ZeTextureSystemCreateAll();
}

void DataMgr_PrintQueue() {
    if (g_JobMgr == nullptr) {
        return;
    }
    const uint32_t colour = ZeDebugGetColor();
    const int32_t height = ZeDebugGetCharHeight();
    int line = 0;
    // The list stops after 33 requests, and the text colour found on entry is put back at the end.
    for (JobRequest* request = g_JobMgr->Head(); request != nullptr && line < 33; request = request->next, ++line) {
        ZeDebugSetColor(request->type == JOB_BANK_FREE ? 0xFFFF0000u : 0xFFFFFFFFu);
        const int32_t y = (line + 1) * height;
        if (request->kind == JOB_KIND_BANK) {
            ZeDebugPrintf(0, y, "DATABNK: %s(%d)\n", "", request->value);
        } else if (request->kind == JOB_KIND_FLAG) {
            ZeDebugPrintf(0, y, "FLAG\n");
        } else if (request->kind == JOB_KIND_GARBAGE_COLLECTION) {
            ZeDebugPrintf(0, y, "GARBAGECOLLECTION\n");
        }
    }
    ZeDebugSetColor(colour);
}

void DataMgr_LoadBankGroup(int group) {
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        // Banks already loaded are left out, so their load count does not rise.
        if (Row(bank).group == group && !DataMgr_IsBankLoaded(bank)) {
            DataMgr_RequestLoad(bank, Row(bank).load_flag);
        }
    }
}

// ---- table ----------------------------------------------------------------------------------

int DataMgr_GetBankGroup(int bank) {
    CheckRow(bank);
    return Row(bank).group;
}

int DataMgr_GetBankLoadFlag(int bank) {
    CheckRow(bank);
    return Row(bank).load_flag;
}

int DataMgr_GetBankShaderTable(int bank) {
    CheckRow(bank);
    return Row(bank).shader_table;
}

const char* DataMgr_GetBankName(int bank) {
    CheckRow(bank);
    const int32_t language = BackupMgr_GetLanguage();
    // Settings 1 to 5 change the name only; record, group and flags stay those of the number
    // passed in. With setting 1, bank 46 (EN_gameui) answers with the name of bank 48, so
    // FR_gameui.bnk is loaded into record 46. Another setting keeps the bank's own name.
    if (language >= 1 && language <= 5) {
        for (const auto& row : kLanguageRows) {
            if (row[0] == bank) {
                bank = row[language];
                break;
            }
        }
    }
    return kBankNames[bank];
}

// ---- bank queries ---------------------------------------------------------------------------

bool DataMgr_IsBankLoaded(int bank) {
    return LoadedRecord(bank) != nullptr;
}

int DataMgr_CountLoadedBanks() {
    int count = 0;
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        count += DataMgr_IsBankLoaded(bank) ? 1 : 0;
    }
    return count;
}

// Gives the raw word with phase and load count together; mask with 7 for the phase alone.
uint32_t DataMgr_GetBankState(int bank) {
    if (g_DataMgr == nullptr || bank < DATABANK_COMMON || bank >= DATABANK_COUNT) {
        return 0;
    }
    return g_DataMgr->Record(bank)->state;
}

int DataMgr_GetBankFileCount(int bank) {
    const DataBankRecord* record = LoadedRecord(bank);
    return record != nullptr ? record->file_count : 0;
}

ZeContainer* DataMgr_GetBankFile(int bank, int index) {
    const DataBankRecord* record = LoadedRecord(bank);
    if (record == nullptr || index < 0 || index >= record->file_count) {
        return nullptr;
    }
    return record->files[index].object;
}

// The bank is in the high half and the file index in the low half: 0x60002 is file 2 of bank 6.
// Both halves are signed, so a half of 0xFFFF becomes -1 and ends in null. The other packed_id
// functions split the number the same way.
ZeContainer* DataMgr_GetBankFile(int32_t packed_id) {
    return DataMgr_GetBankFile(packed_id >> 16, int16_t(packed_id & 0xFFFF));
}

int32_t DataMgr_GetBankFileKind(int bank, int index) {
    const DataBankRecord* record = LoadedRecord(bank);
    if (record == nullptr || index < 0 || index >= record->file_count) {
        return DATABANK_KIND_NONE;
    }
    return record->files[index].kind;
}

int32_t DataMgr_GetBankFileKind(int32_t packed_id) {
    return DataMgr_GetBankFileKind(packed_id >> 16, int16_t(packed_id & 0xFFFF));
}

int DataMgr_GetBankObjectCount(int bank) {
    const DataBankRecord* record = LoadedRecord(bank);
    return record != nullptr ? record->object_count : 0;
}

ZeObject3D* DataMgr_GetBankObject(int bank, int index) {
    const DataBankRecord* record = LoadedRecord(bank);
    if (record == nullptr || index < 0 || index >= record->object_count) {
        return nullptr;
    }
    return record->objects[index].object;
}

ZeObject3D* DataMgr_GetBankObject(int32_t packed_id) {
    return DataMgr_GetBankObject(packed_id >> 16, int16_t(packed_id & 0xFFFF));
}

int DataMgr_GetBankObjectModelIndex(int bank, int index) {
    const DataBankRecord* record = LoadedRecord(bank);
    if (record == nullptr || index < 0 || index >= record->object_count) {
        return -1;
    }
    return record->objects[index].model;
}

// A model without a texture table behind it also has -1 here, so the result does not tell it apart
// from a wrong index.
int DataMgr_GetBankObjectTextureIndex(int bank, int index) {
    const DataBankRecord* record = LoadedRecord(bank);
    if (record == nullptr || index < 0 || index >= record->object_count) {
        return -1;
    }
    return record->objects[index].texture;
}

// Makes a new object from the bank's own one, which stays in the bank. The new object is recorded
// nowhere here, so the caller has to release it.
ZeObject3D* DataMgr_CreateBankObject(int bank, int index) {
    ZeObject3D* object = DataMgr_GetBankObject(bank, index);
    return object != nullptr ? new (std::nothrow) ZeObject3D(object) : nullptr;
}

ZeObject3D* DataMgr_CreateBankObject(int32_t packed_id) {
    return DataMgr_CreateBankObject(packed_id >> 16, int16_t(packed_id & 0xFFFF));
}

bool DataMgr_IsFreeingAll() {
    return g_DataMgr != nullptr && g_DataMgr->m_freeAll;
}

void* DataMgr_GetBankUserWord(int bank) {
    if (g_DataMgr == nullptr || bank < DATABANK_COMMON || bank >= DATABANK_COUNT) {
        return nullptr;
    }
    return g_DataMgr->Record(bank)->user;
}

// For banks other than the common one, MakeObject uses this word as a shader feature table while
// it builds models. It must therefore be null or point to such a table, and a change affects only
// models built afterwards.
void DataMgr_SetBankUserWord(int bank, void* value) {
    if (g_DataMgr != nullptr && bank >= DATABANK_COMMON && bank < DATABANK_COUNT) {
        g_DataMgr->Record(bank)->user = value;
    }
}

ZeTexture* DataMgr_GetCommonTextureList() {
    return g_DataMgr != nullptr ? g_DataMgr->m_pCommonTextures : nullptr;
}
