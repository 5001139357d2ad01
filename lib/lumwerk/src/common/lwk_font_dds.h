// The framework's font factory for the render environment's font server. Until font images are
// rendered it makes no font: every request answers null, so LwkFont objects stay without an
// implementation. Not thread safe.
#pragma once

#include "common/lwk_font_server.h"

// A new font implementation, or null (always null for now).
LwkFontBase* LwkCreateFontDDS();
