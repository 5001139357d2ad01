#include "track/track_mgrs.h"
