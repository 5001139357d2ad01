// The tree vocabulary of a loaded spangle data file: tree i is the i-th node record of type 2
// (a root) in node-table order, and its name is that record's entry of the name table. The
// data file's current group id is the "current tree index" that the spangle passes save, set
// and restore around each spangle.
#pragma once

#include <cstdint>

class LwkSglDataControl;
struct LwkSpangleNodeData;

// Number of root records; 0 without data or node table.
int32_t LwkSglGetTreeCount(const LwkSglDataControl* data);
// The root record of tree i; null when there is no such tree.
const LwkSpangleNodeData* LwkSglGetTree(const LwkSglDataControl* data, int32_t tree);
// The tree whose root record is `node`; -1 when it is none of them.
int32_t LwkSglFindTree(const LwkSglDataControl* data, const LwkSpangleNodeData* node);
// The name of tree i; null when there is no such tree or it has no name.
const char* LwkSglGetTreeName(const LwkSglDataControl* data, int32_t tree);
