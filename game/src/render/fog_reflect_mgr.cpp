#include "render/fog_reflect_mgr.h"
