// Spangle commands: the fixed 28-byte records through which effect data (behaviours, cuts,
// event keys, scripts) acts on a spangle tree. LwkExecuteSpangleCommand carries one out on
// behalf of a spangle.
//
// A command names its kind, its target (a selector whose meaning depends on the kind) and up to
// four operands. The common target form addresses: 0 the spangles with the command's node id
// below self (searched from self's first child), 1 the same below the parent (self and its
// siblings with their subtrees), 2 the same from the tree's root, 3 self, 4 the parent, 5 self
// and then the matches below self.
//
// Not thread safe: commands run on the main thread inside the tree passes.
#pragma once

#include <cstdint>
#include <vector>

class LwkSpangle;

// A command record as stored in effect data (little-endian, 28 bytes).
struct LwkSpangleCommand {
    int32_t kind;      // +0  LWK_CMD_*; other values do nothing
    int32_t target;    // +4  target selector
    int32_t valueType; // +8  parameter kinds: 0 integer (operand B), else float (operand C)
    int32_t nodeId;    // +12 node id or first operand (N)
    int32_t a;         // +16 operand A
    int32_t b;         // +20 operand B
    float c;           // +24 operand C
};
static_assert(sizeof(LwkSpangleCommand) == 28, "spangle commands are 28 bytes");

enum : int32_t {
    LWK_CMD_CREATE = 0,
    LWK_CMD_ERASE = 1,
    LWK_CMD_CHANGE_STATE = 2,
    LWK_CMD_NOTICE = 3,
    LWK_CMD_SET_PARAM = 4,
    LWK_CMD_SCRIPT_VARIABLE = 5,
    LWK_CMD_CUT_REQUEST = 6,
    LWK_CMD_SHOW_HIDE = 7,
    LWK_CMD_CHILD_SPAWN = 8,
    LWK_CMD_DRAW_LAYER = 9,
    LWK_CMD_RECEIVED_PARAM = 10,
    LWK_CMD_SHARED_PARAM = 11,
    LWK_CMD_RANDOM_SEED = 12,
};

// Target selector of the set-parameter kind that addresses a behaviour of self by its key.
constexpr int32_t LWK_CMD_TARGET_BEHAVIOUR = 100;

// Carries out `command` on behalf of `self`; `instance` is the instance number the erase kinds
// match (-1 from behaviours and track events). Answers the value of the last operation
// performed (callers may ignore it); 0 for a null spangle or command. The create kind stores an
// operand B below 1 back into the record as 1; nothing else is written to it. The script
// variable kind does nothing without the script system, the shared parameter kind nothing
// without a shared parameter table.
int32_t LwkExecuteSpangleCommand(LwkSpangle* self, LwkSpangleCommand* command, int32_t instance);

// The spangles the common target form addresses from `self` (targets 0 to 5 above, `nodeId` for
// the searching ones), in order; a copy the caller may keep while it changes the tree.
std::vector<LwkSpangle*> LwkCommandTargets(LwkSpangle* self, int32_t target, int32_t nodeId);
