/*
 * Keeps a fixed table of four archives and turns a row plus a name or an index into a streaming
 * file on that archive. Row numbers all pass through one bounds-checked lookup, so a bad row ends
 * in 0, null or -1. The static table answers counts and names without the manager object; only
 * opening and the ready check need AfsMgr_Init to have run. Opening by name finds the name's
 * position in the table and passes it on as the file index.
 */
#include "app/afs_mgr.h"

#include "oxmere/ox_adxfile.h"

#include <cstring>
#include <new>

CAfsMgr* g_CAfsMgr = nullptr;

namespace {

// The file names of "data.afs", in bank-number order.
// clang-format off
const char* const kDataNames[] = {
    "common", "credit", "primitive", "se_test", "alphabet", "logo", "title", "se_boosters",
    "se_boss", "se_entities", "se_hud", "se_menu", "se_pickups", "se_brisko", "se_system",
    "se_wheeloffortune", "se_game", "se_action", "se_jackpot", "se_result", "se_tutorial",
    "se_goal", "se_payout", "DPTex", "Background", "pemma", "flarix", "meringo", "gruntor",
    "vermisa", "noctrel", "pallix", "brisko", "quillet", "Obstacle_Grass", "Obstacle_Beach",
    "Obstacle_Temple", "Obstacle_Others", "Enemy", "Beach", "Grass", "Temple", "Object", "drovik",
    "water", "commonspr", "EN_gameui", "ES_gameui", "FR_gameui", "IT_gameui", "RU_gameui",
    "TR_gameui", "character_effect", "jvs_error", "EN_tserror", "ES_tserror", "FR_tserror",
    "IT_tserror", "RU_tserror", "TR_tserror", "drovik_effect", "character_select", "EN_gameover",
    "ES_gameover", "FR_gameover", "IT_gameover", "RU_gameover", "TR_gameover", "fade", "EN_demo",
    "ES_demo", "FR_demo", "IT_demo", "RU_demo", "TR_demo", "EN_highscore", "ES_highscore",
    "FR_highscore", "IT_highscore", "RU_highscore", "TR_highscore", "action", "EN_tgerror",
    "ES_tgerror", "FR_tgerror", "IT_tgerror", "RU_tgerror", "TR_tgerror", "fireworks",
    "EN_nameentry", "ES_nameentry", "FR_nameentry", "IT_nameentry", "RU_nameentry", "TR_nameentry",
    "EN_ranking", "ES_ranking", "FR_ranking", "IT_ranking", "RU_ranking", "TR_ranking", "setionbar",
    "staffroll",
};
// clang-format on
constexpr int32_t kDataNameCount = static_cast<int32_t>(sizeof(kDataNames) / sizeof(kDataNames[0]));
// A name's position is the file index used for opening, so the order matters as much as the count,
// and this check sees only the count.
static_assert(kDataNameCount == 103, "one name per data bank");

struct ArchiveRow {
    const char* archive;
    int32_t named_files;
    const char* const* names; // null: no name table
    uint32_t flag;
};

const ArchiveRow kRows[CAfsMgr::kArchives] = {
    {"bgm.afs", 0, nullptr, 1},
    {"voice.afs", 0, nullptr, 1},
    {"effect.afs", 0, nullptr, 1},
    {"data.afs", kDataNameCount, kDataNames, 0},
};

const ArchiveRow* Row(int32_t row) {
    return row >= 0 && row < CAfsMgr::kArchives ? &kRows[row] : nullptr;
}

} // namespace

// State 3 is the value AfsMgr_IsReady tests for, so the table counts as ready from construction
// even though its slots are null.
CAfsMgr::CAfsMgr() : m_archives{}, m_state(3), m_word(5) {
    AddFlags(OX_BASE_READY);
}

CAfsMgr::~CAfsMgr() = default;

void AfsMgr_Init() {
    if (g_CAfsMgr == nullptr) {
        g_CAfsMgr = new CAfsMgr;
    }
}

void AfsMgr_Exit() {
    delete g_CAfsMgr;
    // With the pointer null, opens answer null, and a later AfsMgr_Init builds a new table.
    g_CAfsMgr = nullptr;
}

int32_t AfsMgr_GetFileCount(int32_t row) {
    const ArchiveRow* entry = Row(row);
    return entry != nullptr ? entry->named_files : 0;
}

const char* AfsMgr_GetArchiveName(int32_t row) {
    const ArchiveRow* entry = Row(row);
    return entry != nullptr ? entry->archive : nullptr;
}

int32_t AfsMgr_FindFile(int32_t row, const char* name) {
    const ArchiveRow* entry = Row(row);
    if (entry == nullptr || entry->names == nullptr || name == nullptr) {
        return -1;
    }
    // In row 3 "credit" gives 1, while "dptex" gives -1 because the table spells it "DPTex".
    for (int32_t i = 0; i < entry->named_files; ++i) {
        if (std::strcmp(entry->names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

OxAdxFile* AfsMgr_OpenFile(int32_t row, int32_t index) {
    const ArchiveRow* entry = Row(row);
    if (entry == nullptr || g_CAfsMgr == nullptr || index < 0) {
        return nullptr;
    }
    // For row 3, index 102 ("staffroll") is the last one accepted. Rows without a table have no
    // upper limit here.
    if (entry->names != nullptr && index >= entry->named_files) {
        return nullptr;
    }
    OxAfsManager* archive = g_CAfsMgr->m_archives[row];
    if (archive == nullptr) {
        return nullptr;
    }
    // A failed allocation also answers null, so callers have a single failure to test for.
    return new (std::nothrow) OxAdxFile(archive, index);
}

OxAdxFile* AfsMgr_OpenFileByName(int32_t row, const char* name) {
    const int32_t index = AfsMgr_FindFile(row, name);
    return index >= 0 ? AfsMgr_OpenFile(row, index) : nullptr;
}

bool AfsMgr_IsReady() {
    return g_CAfsMgr != nullptr && g_CAfsMgr->m_state == 3;
}
