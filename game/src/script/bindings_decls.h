// Everything the generated glue calls: the game functions behind the script interface, the
// script argument types and the constants. Included only by the generated glue.
#pragma once

#include "script/script_constants.h"
#include "script/script_types.h"

#include "app/app_flags.h"
#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/game_tasks.h"
#include "app/gm_mgr_speed.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "render/compositor.h"
#include "render/reflect_mgr.h"
#include "runner/camera_types.h"
#include "runner/player_mgr.h"
#include "runner/player_script.h"
#include "script/check_stage_script.h"
#include "sound/sound_mgr.h"
#include "ui/ui_info.h"
#include "ui/ui_mgr.h"
#include "ui/ui_script.h"
