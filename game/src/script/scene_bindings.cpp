/*
 * Publishes bank names and numeric ids as script globals through the script manager's setters.
 * Three tables give a number by position: an entry's index is its bank, environment or camera
 * number, and the prefix is added while registering. The fourth pairs complete names with enum
 * values. Registration only writes globals and keeps nothing here, so running it again restores
 * the same values. The bank name lookup reads the same table that registration does, so both agree
 * on which number belongs to which name.
 */
#include "script/scene_bindings.h"

#include "app/script_mgr.h"
#include "render/env_mgr.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"

#include <string>

namespace {

// The position is the bank number, so inserting or moving a name renumbers the banks after it:
// "title" is 6 and "staffroll" is 102. Language variants stand together in the order EN, ES, FR,
// IT, RU, TR, which makes EN_gameui 46 and FR_gameui 48. A name too few would still compile and
// leave a null pointer at the end, which the string building below cannot take.
const char* const kBankNames[SCRIPT_BANK_COUNT] = {
    "common",
    "credit",
    "primitive",
    "se_test",
    "alphabet",
    "logo",
    "title",
    "se_boosters",
    "se_boss",
    "se_entities",
    "se_hud",
    "se_menu",
    "se_pickups",
    "se_brisko",
    "se_system",
    "se_wheeloffortune",
    "se_game",
    "se_action",
    "se_jackpot",
    "se_result",
    "se_tutorial",
    "se_goal",
    "se_payout",
    "DPTex",
    "Background",
    "pemma",
    "flarix",
    "meringo",
    "gruntor",
    "vermisa",
    "noctrel",
    "pallix",
    "brisko",
    "quillet",
    "Obstacle_Grass",
    "Obstacle_Beach",
    "Obstacle_Temple",
    "Obstacle_Others",
    "Enemy",
    "Beach",
    "Grass",
    "Temple",
    "Object",
    "drovik",
    "water",
    "commonspr",
    "EN_gameui",
    "ES_gameui",
    "FR_gameui",
    "IT_gameui",
    "RU_gameui",
    "TR_gameui",
    "character_effect",
    "jvs_error",
    "EN_tserror",
    "ES_tserror",
    "FR_tserror",
    "IT_tserror",
    "RU_tserror",
    "TR_tserror",
    "drovik_effect",
    "character_select",
    "EN_gameover",
    "ES_gameover",
    "FR_gameover",
    "IT_gameover",
    "RU_gameover",
    "TR_gameover",
    "fade",
    "EN_demo",
    "ES_demo",
    "FR_demo",
    "IT_demo",
    "RU_demo",
    "TR_demo",
    "EN_highscore",
    "ES_highscore",
    "FR_highscore",
    "IT_highscore",
    "RU_highscore",
    "TR_highscore",
    "action",
    "EN_tgerror",
    "ES_tgerror",
    "FR_tgerror",
    "IT_tgerror",
    "RU_tgerror",
    "TR_tgerror",
    "fireworks",
    "EN_nameentry",
    "ES_nameentry",
    "FR_nameentry",
    "IT_nameentry",
    "RU_nameentry",
    "TR_nameentry",
    "EN_ranking",
    "ES_ranking",
    "FR_ranking",
    "IT_ranking",
    "RU_ranking",
    "TR_ranking",
    "setionbar",
    "staffroll",
};

// Indexed by camera id, in the order of the CAM_ID_ numbers. It resembles the environment table
// but the two don't line up: UISprBG is 6 here and 7 there, because UIObject has only an
// environment entry.
const char* const kCameraIdNames[CAM_ID_COUNT] = {
    "RenderTex0", "RenderShadow0_Sub0", "RenderShadow0_Sub1", "RenderShadow1_Sub0", "RenderShadow1_Sub1",
    "Blur", "UISprBG", "GamePre", "Game", "GamePost", "GameFizmo", "DOFSelect", "DOFHBloom", "DOFVBloom",
    "DOFCompose", "SoftParticles", "Glare1", "Glare2", "Glare3", "Glare4", "PEffect1", "PEffect2", "PEffect3",
    "PostEffect", "VolumeLight", "HDR", "LOG_256", "LOG_64", "LOG_16", "LOG_4", "LOG_1", "LOG_ADAPTED",
    "LOG_PREV", "DOWNSAMPLE", "HBLOOM", "VBLOOM", "LDR", "Border", "BorderComposer", "ColorFilter", "Depth",
    "Sepia", "RadialBlur", "RefractMap", "RefractCombine", "SMAA_EDGEDETECTION", "SMAA_BLENDWEIGHTCALCULATION",
    "SMAA_NEIGHBORHOODBLENDING", "GamePostMark", "UI", "UIEnv", "DebugCam",
};

// Indexed by environment id. From UIObject (6) on, the numbers drift from the camera ids of the
// same name, so a script must not exchange the two kinds.
const char* const kEnvIdNames[ENV_ID_COUNT] = {
    "RenderTex0",
    "RenderShadow0_Sub0",
    "RenderShadow0_Sub1",
    "RenderShadow1_Sub0",
    "RenderShadow1_Sub1",
    "Blur",
    "UIObject",
    "UISprBG",
    "GamePre",
    "Game",
    "GamePost",
    "GameFizmo",
    "DOFSelect",
    "DOFHBloom",
    "DOFVBloom",
    "DOFCompose",
    "SoftParticles",
    "Glare1",
    "Glare2",
    "Glare3",
    "Glare4",
    "PEffect1",
    "PEffect2",
    "PEffect3",
    "PostEffect",
    "VolumeLight",
    "HDR",
    "LOG_256",
    "LOG_64",
    "LOG_16",
    "LOG_4",
    "LOG_1",
    "LOG_ADAPTED",
    "LOG_PREV",
    "DOWNSAMPLE",
    "HBLOOM",
    "VBLOOM",
    "LDR",
    "Border",
    "BorderComposer",
    "ColorFilter",
    "Depth",
    "Sepia",
    "RadialBlur",
    "RefractMap",
    "RefractCombine",
    "SMAA_EDGEDETECTION",
    "SMAA_BLENDWEIGHTCALCULATION",
    "SMAA_NEIGHBORHOODBLENDING",
    "GamePostMark",
    "UINoSpr",
    "UISpr",
    "UISpr2",
    "Credit",
    "UIEnv",
    "DebugEnv",
};

// A global whose value comes from an enum rather than from its place in a table; the name is
// stored whole, prefix included.
struct NamedId {
    const char* name;
    int value;
};

// The order carries no meaning here, since each row holds its own value.
const NamedId kNamedIds[] = {
    {"CAMCTRL_SLEEP", CAMCTRL_SLEEP},         {"CAMCTRL_FIX", CAMCTRL_FIX},
    {"CAMCTRL_CAMMOT", CAMCTRL_CAMMOT},       {"CAMCTRL_CAMOSTMOT", CAMCTRL_CAMOSTMOT},
    {"CAMCTRL_MANUAL", CAMCTRL_MANUAL},       {"CAMCTRL_VELOTREK", CAMCTRL_VELOTREK},
    {"LIGHTSCENE_COMMON", LIGHTSCENE_COMMON}, {"LIGHTSCENE_BG", LIGHTSCENE_BG},
    {"LIGHTSCENE_CHARA", LIGHTSCENE_CHARA},   {"LIGHTSCENE_EFFECT", LIGHTSCENE_EFFECT},
    {"LIGHTSCENE_ETC", LIGHTSCENE_ETC},       {"LIGHTSCENE_SKY", LIGHTSCENE_SKY},
};

}  // namespace

// The range test comes before the array access, so a negative number or 103 never reaches the
// table. The result points to a string literal: it stays valid and must not be freed.
const char* ScriptGetResourceBankName(int bank) {
    return bank >= 0 && bank < SCRIPT_BANK_COUNT ? kBankNames[bank] : nullptr;
}

// Bank 6, for example, gives BANK_title = 6 and title = "title".
void ScriptRegisterResourceIds() {
    std::string name;
    for (int bank = 0; bank < SCRIPT_BANK_COUNT; ++bank) {
        name = "BANK_";
        name += kBankNames[bank];
        ScriptMgr_SetGlobalNumber(name.c_str(), bank);
        // The bare name becomes a global too, so a script variable called "water" or "action"
        // shares its slot with the bank name.
        ScriptMgr_SetGlobalString(kBankNames[bank], kBankNames[bank]);
    }
    for (const NamedId& id : kNamedIds) {
        ScriptMgr_SetGlobalNumber(id.name, id.value);
    }
    for (int id = 0; id < ENV_ID_COUNT; ++id) {
        // The temporary string lives until the end of the full statement, so the pointer from
        // c_str() holds for the duration of the call.
        ScriptMgr_SetGlobalNumber(("ENV_ID_" + std::string(kEnvIdNames[id])).c_str(), id);
    }
    for (int id = 0; id < CAM_ID_COUNT; ++id) {
        ScriptMgr_SetGlobalNumber(("CAM_ID_" + std::string(kCameraIdNames[id])).c_str(), id);
    }
}
