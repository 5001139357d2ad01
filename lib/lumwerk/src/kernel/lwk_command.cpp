/*
 * Executes spangle command records: one entry point switches on the kind and passes the record to
 * a helper for that kind. Helpers that act on several spangles turn the target selector and node
 * id into a search start or a finished list, then apply the operation to what was found. The
 * operands change meaning from kind to kind, so each helper has its own reading of nodeId, a, b
 * and c. Answers are counts, resulting values or plain success, with 0 where nothing was
 * addressed. Nothing is remembered here between commands.
 */
#include "kernel/lwk_command.h"

#include "behaviour/lwk_momentum.h"
#include "common/lwk_math.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_notice.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_srpa.h"

#include <vector>

namespace {

// Float to int32 by truncation toward zero, saturated (NaN gives 0).
int32_t TruncSat(float v) {
    // NaN is the one value that differs from itself; it is caught first because both range tests
    // below are false for it.
    if (!(v == v)) {
        return 0;
    }
    // As a float this constant is 2147483648, the first value that no longer fits, so the cast
    // below stays in range; casting beyond it would be undefined.
    if (v >= 2147483647.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return int32_t(v);
}

LwkSpangle* FirstChildOf(LwkSpangle* s) {
    return s != nullptr ? s->GetFirstChild() : nullptr;
}

// Start of the search of the common target form 0, 1, 2 (and 5, which searches as 0).
LwkSpangle* SearchStart(LwkSpangle* self, int32_t target) {
    switch (target) {
    case 0:
    case 5:
        return self->GetFirstChild();
    case 1:
        // The parent's first child starts the search, so self and its siblings are included;
        // without a parent there is no start.
        return FirstChildOf(self->GetParent());
    case 2:
        return self->GetRoot();
    default:
        return nullptr;
    }
}

// The spangles with node id `nodeId` from `start` over its later siblings and their subtrees, in
// search order. A copy, so that work on the found spangles cannot disturb the list.
std::vector<LwkSpangle*> Collect(LwkSpangle* start, int32_t nodeId) {
    std::vector<LwkSpangle*> found;
    if (start != nullptr && start->CollectByNodeId(nodeId) != 0) {
        LwkSpangle** list = start->GetCollected();
        found.assign(list, list + start->GetCollectedCount());
    }
    return found;
}

// The spangles addressed by the common target form, in order: 3 self, 4 the parent, 0 to 2 the
// matches from the search start, 5 self and then the matches below self.
std::vector<LwkSpangle*> Addressed(LwkSpangle* self, int32_t target, int32_t nodeId) {
    std::vector<LwkSpangle*> out;
    switch (target) {
    case 0:
    case 1:
    case 2:
        out = Collect(SearchStart(self, target), nodeId);
        break;
    case 3:
        out.push_back(self);
        break;
    case 4:
        if (self->GetParent() != nullptr) {
            out.push_back(self->GetParent());
        }
        break;
    case 5: {
        // Self comes first whatever its own node id is; nodeId filters the matches below it only.
        out.push_back(self);
        std::vector<LwkSpangle*> below = Collect(self->GetFirstChild(), nodeId);
        out.insert(out.end(), below.begin(), below.end());
        break;
    }
    default:
        break;
    }
    return out;
}

// The id names the child nodes that s should stop spawning, not s itself. Cores without a spawn
// schedule inherit an empty SetChildSpawn, so the call has no effect on them.
void MuteIn(LwkSpangle* s, int32_t nodeId) {
    if (s != nullptr && s->GetCore() != nullptr) {
        s->GetCore()->SetChildSpawn(nodeId, 0);
    }
}

// Sets or clears the hidden flag of `first`, its later siblings and all their descendants.
void HideChain(LwkSpangle* first, int on) {
    for (LwkSpangle* s = first; s != nullptr; s = s->GetNextSibling()) {
        s->SetHidden(on);
        // Siblings are covered by the loop and descendants by recursion, so the call depth follows
        // the depth of the tree.
        HideChain(s->GetFirstChild(), on);
    }
}

int32_t Create(LwkSpangle* self, LwkSpangleCommand* cmd) {
    LwkSpangle* target = nullptr;
    switch (cmd->target) {
    case 0:
        target = self;
        break;
    case 1:
        target = self->GetParent();
        break;
    case 2:
        target = self->GetRoot();
        break;
    default:
        return 0;
    }
    // Selectors outside 0 to 2 have returned by now and leave the record untouched; for the others
    // the record is corrected even if the target turns out null.
    if (cmd->b < 1) {
        cmd->b = 1;
    }
    if (target == nullptr) {
        return 0;
    }
    // Operand b is the multiplier, c truncated is the create-now switch and a is the initial
    // state, so a c of 0.9 counts as 0 and leaves creation to the schedule.
    return target->BroadcastMessage(cmd->nodeId, cmd->b, TruncSat(cmd->c), cmd->a, -1) != nullptr ? 1 : 0;
}

int32_t Erase(LwkSpangle* self, const LwkSpangleCommand* cmd, int32_t instance) {
    const int32_t n = cmd->nodeId;
    const bool mute = cmd->b != 0;
    switch (cmd->target) {
    case 0:
        if (mute) {
            MuteIn(self, n);
        }
        self->BroadcastToCores(n, instance);
        // The answer is 1 whether or not a core found anything to erase, unlike targets 1 and 2,
        // which return a count.
        return 1;
    case 1:
    case 2: {
        LwkSpangle* start = SearchStart(self, cmd->target);
        if (start == nullptr) {
            return 0;
        }
        int32_t erased = 0;
        for (LwkSpangle* s = start->FindByNodeId(n); s != nullptr;
             s = start->FindByNodeIdAndInstance(n, instance)) {
            if (mute) {
                MuteIn(s, n);
            }
            s->Erase();
            ++erased;
            if (!s->IsErased()) {
                break; // a type that refuses to be erased would be found again
            }
        }
        return erased;
    }
    case 3:
        if (mute) {
            MuteIn(self, n);
        }
        self->Erase();
        return 1;
    case 4:
        if (mute) {
            MuteIn(self, n);
        }
        // Only the nearest matching ancestor is erased; an instance of -1 accepts any instance.
        for (LwkSpangle* p = self->GetParent(); p != nullptr; p = p->GetParent()) {
            if (p->GetNodeId() == n && (instance == -1 || p->GetInstance() == instance)) {
                p->Erase();
                return 1;
            }
        }
        return 0;
    default:
        return 0;
    }
}

int32_t ChangeState(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    // A negative b means the fixed state a; otherwise the state is drawn between b and a. With a =
    // 5, b = -1 always gives 5, while b = 2 draws from 2 up to 5. The draw is made once, so all
    // spangles reached by this command get the same state.
    int32_t value = cmd->b >= 0 ? LwkRandomRangeI(cmd->b, cmd->a) : cmd->a;
    LwkSpangle* t = nullptr;
    switch (cmd->target) {
    case 0:
    case 1:
    case 2:
        t = SearchStart(self, cmd->target);
        if (t == nullptr) {
            return 0;
        }
        t->RequestState(t, cmd->nodeId, value, -1);
        // Searching targets answer the requested state, not whether any spangle took it; targets 3
        // and 4 pass on the result of the request.
        return value;
    case 3:
        return self->RequestStateById(value);
    case 4:
        return self->GetParent() != nullptr ? self->GetParent()->RequestStateById(value) : 0;
    case 5:
        self->RequestStateBelow(self, cmd->nodeId, value, -1);
        return value;
    default:
        return 0;
    }
}

int32_t SetParam(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    const bool isInt = cmd->valueType == 0;
    if (cmd->target == LWK_CMD_TARGET_BEHAVIOUR) {
        // For this target nodeId is the key of a behaviour of self, not the id of a spangle.
        LwkMomentum* m = self->FindMomentumByKey(cmd->nodeId);
        if (m == nullptr) {
            return 0;
        }
        return isInt ? m->SetParamInt(cmd->a, cmd->b) : m->SetParamFloat(cmd->a, cmd->c);
    }
    int32_t result = 0;
    for (LwkSpangle* s : Addressed(self, cmd->target, cmd->nodeId)) {
        // Every addressed spangle is set, but only the last one's result is returned.
        result = isInt ? s->SetParamInt(cmd->a, cmd->b) : s->SetParamFloat(cmd->a, cmd->c);
    }
    return result;
}

int32_t ShowHide(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    const int on = cmd->a != 0 ? 1 : 0;
    switch (cmd->target) {
    case 3:
        self->SetHidden(on);
        return 1;
    case 4:
        if (self->GetParent() == nullptr) {
            return 0;
        }
        self->GetParent()->SetHidden(on);
        return 1;
    case 5:
        // Self is set before the shared search below, so it changes even when it has no children
        // and the answer is 0.
        self->SetHidden(on);
        break;
    case 0:
    case 1:
    case 2:
        break;
    default:
        return 0;
    }
    LwkSpangle* start = SearchStart(self, cmd->target);
    if (start == nullptr) {
        return 0;
    }
    // Mode 0 ignores the node id and covers the whole chain with its descendants; mode 1 changes
    // the matching spangles alone, without their subtrees.
    if (cmd->b == 0) {
        HideChain(start, on);
        return 1;
    }
    if (cmd->b == 1) {
        std::vector<LwkSpangle*> found = Collect(start, cmd->nodeId);
        for (LwkSpangle* s : found) {
            s->SetHidden(on);
        }
        return int32_t(found.size());
    }
    return 0;
}

int32_t ChildSpawn(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    int32_t count = 0;
    for (LwkSpangle* s : Addressed(self, cmd->target, cmd->nodeId)) {
        if (s->GetCore() != nullptr) {
            // Here nodeId has chosen the spangles whose cores are addressed, while a is the id of
            // the child nodes to switch; -1 covers all of a forester's entries.
            s->GetCore()->SetChildSpawn(cmd->a, cmd->b != 0 ? 1 : 0);
            ++count;
        }
    }
    return count;
}

int32_t DrawLayer(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    uint8_t byte = uint8_t(cmd->b & 0xFF);
    if (cmd->a != 0) {
        // Relative changes work modulo 256, which lets a negative b subtract: layer 5 with b = -2
        // is 5 + 254 = 259, stored as 3.
        byte = uint8_t(self->GetDrawLayer() + byte);
    }
    // Read as signed, so 253 becomes -3 and is clamped to 0, 255 stays -1, and 40 is clamped to
    // 31.
    int32_t layer = int8_t(byte);
    if (layer < -1) {
        layer = 0;
    } else if (layer >= 32) {
        layer = 31;
    }
    self->SetDrawLayer(layer); // -1 is stored as 255
    return self->GetDrawLayer();
}

int32_t ReceivedParam(LwkSpangle* self, const LwkSpangleCommand* cmd) {
    LwkSpangle* root = self->GetRoot();
    if (root == nullptr || root->GetTypeId() != LWK_SPANGLE_TYPE_ROOT) {
        return 0;
    }
    // The type check above is what makes this cast valid; a tree whose root has another type is
    // left alone.
    static_cast<SglRoot*>(root)->SetReceivedParam(cmd->nodeId, cmd->a, cmd->b, 0);
    return 1;
}

int32_t ScriptVariable(const LwkSpangleCommand* cmd) {
    QndKernel* kernel = LwkGetScriptKernel();
    // Only the low 16 bits of a select the variable, so 0x10002 addresses global 2.
    LwVariant* global = kernel != nullptr ? kernel->GetGlobal(cmd->a & 0xFFFF) : nullptr;
    if (global == nullptr) {
        return 0;
    }
    switch (cmd->nodeId) {
    case 0:
        global->SetInt(cmd->b);
        return 1;
    case 1:
        // Added as unsigned so that overflow wraps, INT32_MAX + 1 giving INT32_MIN, instead of
        // being undefined.
        global->SetInt(int32_t(uint32_t(global->GetInt()) + uint32_t(cmd->b)));
        return 1;
    default:
        return 0;
    }
}

int32_t SharedParam(const LwkSpangleCommand* cmd) {
    LwkSrpa* srpa = LwkGetSrpa();
    return srpa != nullptr ? srpa->SetInt(cmd->nodeId, cmd->a, cmd->b) : 0;
}

int32_t RandomSeed(const LwkSpangleCommand* cmd) {
    // Any nonzero nodeId seeds from the clock and ignores a; zero seeds from a, so the same a
    // repeats the same random sequence.
    if (cmd->nodeId != 0) {
        LwkSeedRandomFromClock();
        return 0;
    }
    return int32_t(LwkSeedRandomFixed(uint32_t(cmd->a)));
}

} // namespace

int32_t LwkExecuteSpangleCommand(LwkSpangle* self, LwkSpangleCommand* command, int32_t instance) {
    if (self == nullptr || command == nullptr) {
        return 0;
    }
    switch (command->kind) {
    case LWK_CMD_CREATE:
        return Create(self, command);
    case LWK_CMD_ERASE:
        return Erase(self, command, instance);
    case LWK_CMD_CHANGE_STATE:
        return ChangeState(self, command);
    case LWK_CMD_NOTICE:
        // The three integer operands travel as the values of the notice, with nodeId as the first.
        LwkPostSimpleNotice(LWK_NOTICE_S, 3, 0.0f, command->nodeId, command->a, command->b);
        return 1;
    case LWK_CMD_SET_PARAM:
        return SetParam(self, command);
    case LWK_CMD_SHOW_HIDE:
        return ShowHide(self, command);
    case LWK_CMD_CHILD_SPAWN:
        return ChildSpawn(self, command);
    case LWK_CMD_DRAW_LAYER:
        return DrawLayer(self, command);
    case LWK_CMD_RECEIVED_PARAM:
        return ReceivedParam(self, command);
    case LWK_CMD_RANDOM_SEED:
        return RandomSeed(command);
    case LWK_CMD_SCRIPT_VARIABLE:
        return ScriptVariable(command);
    case LWK_CMD_CUT_REQUEST:
        LwkArbiterRequestCutAll(command->nodeId);
        return 0;
    case LWK_CMD_SHARED_PARAM:
        return SharedParam(command);
    default:
        return 0;
    }
}

std::vector<LwkSpangle*> LwkCommandTargets(LwkSpangle* self, int32_t target, int32_t nodeId) {
    return self != nullptr ? Addressed(self, target, nodeId) : std::vector<LwkSpangle*>();
}
