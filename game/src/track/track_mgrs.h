// The track world's entity managers that the game's task set creates, gathered in one include.
#pragma once

#include "rovane/rv_task.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/ring.h"
#include "track/template_analyzer.h"
#include "track/track_object.h"

#include <cstdint>
