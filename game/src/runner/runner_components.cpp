#include "app/frame_timer.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
