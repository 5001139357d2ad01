// The fog and reflection managers live in render/fog_mgr.h and render/reflect_mgr.h.
#pragma once

#include "render/fog_mgr.h"
#include "render/reflect_mgr.h"
