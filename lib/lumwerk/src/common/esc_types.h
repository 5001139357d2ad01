// The table of the framework's essence types in registration order: per type its tag and the
// callbacks the essence registry files under its id (a type without resource files has no loader
// and no release). The kernel's LwkRegisterStandardEssences registers every row.
#pragma once

#include "common/lwk_essence.h"

#include <cstddef>
#include <cstdint>

constexpr size_t LWK_STANDARD_ESSENCE_TYPE_COUNT = 34;

struct LwkEssenceTypeRow {
    uint32_t tag; // the tag word of the essences the factory makes
    LwkEscFactory factory;
    LwkEscTypeIdFunc typeId;
    LwkEscLoader loader;
    LwkEscRelease release;
};

// The rows; `count` (may be null) receives their number.
const LwkEssenceTypeRow* LwkStandardEssenceTypes(size_t* count);
