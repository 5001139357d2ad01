/*
 * Turns a behaviour record into a runnable script and advances it once per Apply. Construction
 * works in a fixed order: record, command list, program, script, then a private kernel if the
 * record asks for one. A failure at any stage marks the behaviour failed and leaves m_pScript
 * null, which Apply takes as nothing to do. During a run the program and the spangle share the
 * LWK_SF_SCRIPT state bit and the script matrix, both set up before the run and taken down after
 * it.
 */
#include "behaviour/mom_script.h"

#include "common/esc_chunk.h"
#include "common/esc_cut.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "utility/script/qnd_kernel.h"

MomScript::MomScript(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pScript(nullptr),
      m_pKernel(nullptr) {
    SetTag(LWK_TAG('M', 'S', 'C', 'R'));
    const void* params = record != nullptr ? record->params.get() : nullptr;
    LwkSglDataControl* data = spangle != nullptr ? spangle->GetData() : nullptr;
    if (params == nullptr || data == nullptr || data->ContainsRange(params, sizeof(MomScriptParams)) == 0) {
        SetFailed();
        return;
    }
    m_pParams = static_cast<const MomScriptParams*>(params);
    // Checked under the same condition Apply uses before it runs the list. The count is widened to
    // 64 bits before the multiplication so that it cannot wrap: 200000000 commands of 28 bytes
    // need 5600000000 bytes, more than 32 bits hold.
    if (m_pParams->runCommands != 0 && m_pParams->commandCount > 0 &&
        data->ContainsRange(m_pParams->commands.get(),
                            uint64_t(uint32_t(m_pParams->commandCount)) * sizeof(LwkSpangleCommand)) == 0) {
        SetFailed();
        return;
    }

    // The program: the script essence's image, else the chunk essence's entry.
    const void* program = nullptr;
    uint32_t size = 0;
    if (LwkEssence* e = FindEssenceByType(ESC_SCRIPT_TYPE_ID)) {
        program = static_cast<EscScript*>(e)->GetImage();
        LwkSglDataControl* owner = e->GetDataControl();
        size = owner != nullptr ? owner->BytesFrom(program) : 0;
    } else if (LwkEssence* c = FindEssenceByType(ESC_CHUNK_TYPE_ID)) {
        EscChunk* chunk = static_cast<EscChunk*>(c);
        program = chunk->Select(uint32_t(m_pParams->entry));
        size = chunk->GetSize(uint32_t(m_pParams->entry));
    }
    if (program == nullptr) {
        SetFailed();
        return;
    }
    m_pScript = new QndScript(program, size, spangle->GetTreeName(), nullptr, 4);
    if (m_pScript == nullptr || m_pScript->IsFailed()) {
        delete m_pScript;
        m_pScript = nullptr;
        SetFailed();
        return;
    }
    m_pScript->SetOwner(spangle);
    // With shared non-zero m_pKernel stays null, and Apply reads that null as the choice of the
    // shared kernel. A private kernel that fails must therefore take the script with it, or the
    // program would run on the shared kernel instead.
    if (m_pParams->shared == 0) {
        m_pKernel = new QndKernel(LWK_SCRIPT_GLOBAL_COUNT);
        if (m_pKernel == nullptr || m_pKernel->IsFailed()) {
            delete m_pKernel;
            m_pKernel = nullptr;
            delete m_pScript;
            m_pScript = nullptr;
            SetFailed();
            return;
        }
        m_pKernel->RegisterInstructionSet(new MomScriptDispatch(), 1);
    }
}

MomScript::~MomScript() {
    delete m_pScript;
    // Null for a behaviour on the shared kernel, which is fetched at each Apply and not owned
    // here.
    delete m_pKernel;
}

LwkMomentum* MomScript::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount) {
    return new MomScript(spangle, record, essences, essenceCount);
}

void MomScript::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0 || m_pScript == nullptr) {
        return;
    }
    // Cleared first, so that a bit found set after the run was set during it and is not left from
    // before.
    spangle->SetStateFlags(~LWK_SF_SCRIPT, 0, 0);
    spangle->SetScriptMatrix(accumulator);
    if (m_pKernel != nullptr) {
        m_pKernel->Run(m_pScript);
    } else if (QndKernel* shared = LwkGetScriptKernel()) {
        shared->Run(m_pScript);
    }
    if ((spangle->GetStateFlags() & LWK_SF_SCRIPT) != 0) {
        *changed = 1;
    }
    spangle->SetStateFlags(~LWK_SF_SCRIPT, 0, 0);
    // The accumulator is the caller's and is lent for this run only, so the spangle must not keep
    // the pointer.
    spangle->SetScriptMatrix(nullptr);
    if (m_pScript->TestFlags(QND_SCRIPT_FINISHED) != 0) {
        // The commands run in the frame the program ends, and the done flag set below keeps them
        // from running again.
        if (m_pParams->runCommands != 0 && m_pParams->commandCount > 0) {
            LwkSpangleCommand* commands = const_cast<LwkSpangleCommand*>(m_pParams->commands.get());
            for (int32_t i = 0; i < m_pParams->commandCount; ++i) {
                LwkExecuteSpangleCommand(spangle, &commands[i], -1);
            }
        }
        AddFlags(LWK_MOMENTUM_DONE);
    }
}
