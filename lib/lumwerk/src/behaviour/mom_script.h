// The script behaviour (type 1100, tag "MSCR"): runs a compiled Quendel program once a frame with
// the spangle as the script's owner, on a kernel of its own (32 globals, the default and the scene
// built-ins) or on the script system's shared kernel. When the script has ended it can run a list
// of spangle commands, once, and is then done.
//
// The program comes from the spangle's script essence (its image, bounded by the node table) or
// from the selected entry of its chunk essence. The record and its commands are checked against
// the node table at construction. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class QndKernel;
class QndScript;
struct LwkSpangleCommand;

constexpr uint32_t MOM_SCRIPT_TYPE_ID = 1100;

// The parameter record (20 bytes).
struct MomScriptParams {
    Rel32<LwkSpangleCommand> commands; // 28 bytes each
    int32_t commandCount;
    uint32_t shared;      // non-zero: run on the script system's kernel
    uint32_t runCommands; // run the commands when the script has ended
    int32_t entry;        // entry of a chunk essence
};
static_assert(sizeof(MomScriptParams) == 20, "script parameters are 20 bytes");

class MomScript : public LwkMomentum {
public:
    MomScript(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    ~MomScript() override;

    uint32_t GetTypeId() override { return MOM_SCRIPT_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    QndScript* GetScript() const { return m_pScript; }
    // Null when the behaviour runs on the shared kernel.
    QndKernel* GetKernel() const { return m_pKernel; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_SCRIPT_TYPE_ID); }

private:
    const MomScriptParams* m_pParams;
    QndScript* m_pScript;
    QndKernel* m_pKernel;
};
