// The five tree passes of LwkSpangle and its immediate draw.
#include "kernel/lwk_spangle.h"

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_sort.h"

namespace {

// Sets the data file's current tree index for one spangle and restores it on leaving.
class TreeIndexScope {
public:
    // The previous index goes both to m_saved, for the destructor, and out through `saved`, which
    // must point somewhere whenever `data` is not null. With null data nothing is read, written or
    // restored.
    TreeIndexScope(LwkSglDataControl* data, int32_t index, int32_t* saved) : m_data(data) {
        if (m_data) {
            m_saved = m_data->GetCurrentGroup();
            *saved = m_saved;
            m_data->SetCurrentGroup(index);
        }
    }
    ~TreeIndexScope() {
        if (m_data) {
            m_data->SetCurrentGroup(m_saved);
        }
    }
    TreeIndexScope(const TreeIndexScope&) = delete;
    TreeIndexScope& operator=(const TreeIndexScope&) = delete;

private:
    LwkSglDataControl* m_data;
    int32_t m_saved = -1;
};

// The difference is narrowed to 32 bits, which holds intervals up to about 2147 seconds.
int32_t Micros(uint64_t start) {
    return int32_t(LwkGetTimeMicro() - start);
}

} // namespace

// True on frames whose parity equals the spangle's own, but only once LWK_SF_UPDATED is set, so a
// half-rate spangle is not held back before its first update.
bool LwkSpangle::IsHalfRateSkipped() const {
    return (GetNodeFlags() & LWK_NODE_HALF_RATE) && (m_stateFlags & LWK_SF_UPDATED) &&
           m_parity == GetFrameParity();
}

void LwkSpangle::PrepareTree(LwkSpangle* parent) {
    for (LwkSpangle* s = this; s; s = s->m_pNextSibling) {
        TreeIndexScope scope(s->m_pData, s->m_treeIndex, &s->m_savedTreeIndex);
        // Due instances are made before the state flags are tested, so an inactive spangle still
        // gets them, and a flag changed meanwhile counts in the test below.
        if (!s->IsErased()) {
            s->InstantiateDue(s->m_pFirstList, s->m_firstCount);
            s->InstantiateDue(s->m_pStateList, s->m_stateCount);
            s->InstantiateDue(s->m_pLastList, s->m_lastCount);
        }
        // Leaving here also leaves out the children, since the descent sits at the end of the loop
        // body; the scope still restores the tree index.
        if (s->m_stateFlags & (LWK_SF_ERASED | LWK_SF_INACTIVE | LWK_SF_SKIP_PREPARE)) {
            continue;
        }
        if (s->m_pCore) {
            s->m_pCore->PreUpdate(s);
        }
        if (!(s->m_stateFlags & LWK_SF_NO_ON_PREPARE) && !s->IsFailed()) {
            s->OnPrepare(parent);
            s->m_stateFlags |= LWK_SF_PREPARED;
        }
        if (s->m_pFirstChild) {
            s->m_pFirstChild->PrepareTree(s);
        }
    }
}

void LwkSpangle::UpdateTree(LwkSpangle* parent) {
    for (LwkSpangle* s = this; s; s = s->m_pNextSibling) {
        TreeIndexScope scope(s->m_pData, s->m_treeIndex, &s->m_savedTreeIndex);
        // Cleared ahead of the skip tests, so a spangle that does not update this frame reports
        // zero time instead of an old one.
        s->m_updateMicros = 0;
        if (s->m_stateFlags & (LWK_SF_ERASED | LWK_SF_INACTIVE | LWK_SF_SKIP_UPDATE)) {
            continue;
        }
        // The step flows down from the parent; a root keeps the value it already has.
        if (parent) {
            s->m_timeStep = parent->m_timeStep;
        }
        // A half-rate spangle runs on alternate parities and covers two frames at once: a parent
        // step of 1.0 gives 2.0 here, which its children then inherit. The very first update, with
        // LWK_SF_UPDATED still clear, takes the ordinary step. The skip below drops the whole
        // subtree for the frame.
        if ((s->GetNodeFlags() & LWK_NODE_HALF_RATE) && (s->m_stateFlags & LWK_SF_UPDATED)) {
            s->m_timeStep = 2.0f * (parent ? parent->m_timeStep : 1.0f);
            if (s->m_parity == GetFrameParity()) {
                continue;
            }
        }
        if (s->m_pCore) {
            s->m_pCore->Update(s);
        }
        if (!(s->m_stateFlags & (LWK_SF_FROZEN | LWK_SF_NO_UPDATE))) {
            if (!s->IsFailed()) {
                if (LwkIsPerformanceAnalyzerRunning()) {
                    uint64_t start = LwkGetTimeMicro();
                    s->Update(parent);
                    s->m_updateMicros = Micros(start);
                } else {
                    s->Update(parent);
                }
            }
            // Set even when a failed spangle did not run Update. DrawTree draws nothing without
            // this flag, while a frozen spangle that has it from earlier stays drawable.
            s->m_stateFlags |= LWK_SF_UPDATED;
        }
        if (s->m_pFirstChild) {
            s->m_pFirstChild->UpdateTree(s);
        }
        // Runs after the descent, so the children have had their turn. The flags are read again
        // because Update or a child may have changed them.
        if (!(s->m_stateFlags & (LWK_SF_FROZEN | LWK_SF_NO_UPDATE | LWK_SF_NO_CHILDREN_UPDATED)) &&
            !s->IsFailed()) {
            s->OnChildrenUpdated(parent);
        }
    }
}

// Siblings are reached by recursion rather than a loop, so this spangle's tree index scope stays
// open until the rest of the chain is drawn, and the indices are restored in reverse order.
void LwkSpangle::DrawTree(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) {
    TreeIndexScope scope(m_pData, m_treeIndex, &m_savedTreeIndex);
    m_drawMicros = 0;
    if (!(m_stateFlags & (LWK_SF_ERASED | LWK_SF_INACTIVE | LWK_SF_SKIP_DRAW))) {
        bool nodeDraws = !(GetNodeFlags() & LWK_NODE_NO_DRAW);
        bool drawable = !(m_stateFlags & (LWK_SF_HIDDEN | LWK_SF_CORE_HIDDEN | LWK_SF_SKIP_DRAW_ONCE)) &&
                        (m_stateFlags & LWK_SF_UPDATED) && nodeDraws;
        if (drawable) {
            // With a sort manager the spangle is only queued, along with its parent and the
            // current camera; without one it is drawn on the spot, before its children.
            if (sort) {
                LwkEnv* env = LwkGetEnv();
                sort->AddSpangle(this, parent, env ? env->GetCamera() : nullptr);
            } else {
                DrawNow(parent, nullptr, arg);
            }
        }
        // The one-shot skip is used up here whether or not it held back a draw. It covers this
        // spangle alone: the children below are still visited, as they are under a hidden parent.
        m_stateFlags &= ~LWK_SF_SKIP_DRAW_ONCE;
        if (m_pFirstChild) {
            m_pFirstChild->DrawTree(this, sort, arg);
        }
        // Only the immediate path gets this call, because with a sort manager the children have
        // merely been queued by now.
        if (!sort && !(m_stateFlags & (LWK_SF_HIDDEN | LWK_SF_NO_CHILDREN_DRAWN | LWK_SF_CORE_HIDDEN)) &&
            (m_stateFlags & LWK_SF_UPDATED) && nodeDraws && !IsFailed()) {
            OnChildrenDrawn(parent, sort, arg);
        }
    }
    // Outside the flag test, so an erased or inactive spangle does not cut off the siblings after
    // it.
    if (m_pNextSibling) {
        m_pNextSibling->DrawTree(parent, sort, arg);
    }
}

void LwkSpangle::DrawNow(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) {
    (void)sort;
    LwkDirectXDevice* device = LwkGetDevice();
    if (device) {
        device->SuspendEffect();
    }
    LwkEnv* env = LwkGetEnv();
    // Fog mode 0 leaves the environment's setting alone, 1 turns fog off and other values turn it
    // on; the old setting is put back after Draw.
    uint32_t fogMode = m_pNode ? m_pNode->word48 : 0;
    int32_t savedFog = 0;
    if (fogMode != 0 && env) {
        savedFog = env->GetFogEnable();
        env->SetFogEnable(fogMode == 1 ? 0 : 1);
    }
    bool profiling = LwkIsPerformanceAnalyzerRunning();
    // A failed spangle skips Draw alone; the fog restore and the device reset below still run,
    // which keeps SuspendEffect paired with ResumeEffect.
    if (!IsFailed()) {
        uint64_t start = profiling ? LwkGetTimeMicro() : 0;
        Draw(parent, nullptr, arg);
        if (profiling) {
            m_drawMicros = Micros(start);
        }
    }
    if (fogMode != 0 && env) {
        env->SetFogEnable(savedFog);
    }
    if (profiling) {
        LwkGetPerformanceAnalyzer()->RecordSpangle(this, m_updateMicros, m_drawMicros, 0);
    }
    if (device) {
        device->SetFixedFunctionDefaults();
        device->PostDrawHook(16);
        device->PostDrawHook2();
        device->PostDrawHook3();
        device->ResetStates();
        device->ClearShaders();
        device->ResumeEffect();
    }
}

void LwkSpangle::PostUpdateTree(LwkSpangle* parent) {
    for (LwkSpangle* s = this; s; s = s->m_pNextSibling) {
        TreeIndexScope scope(s->m_pData, s->m_treeIndex, &s->m_savedTreeIndex);
        if (s->IsHalfRateSkipped()) {
            continue;
        }
        // Expiry ignores the inactive and skip flags, matching how PrepareTree instantiates, but
        // it does wait for a half-rate spangle's own frames.
        if (!s->IsErased()) {
            s->ExpireDue(s->m_pFirstList, s->m_firstCount);
            s->ExpireDue(s->m_pStateList, s->m_stateCount);
            s->ExpireDue(s->m_pLastList, s->m_lastCount);
        }
        const uint32_t skip = LWK_SF_ERASED | LWK_SF_INACTIVE | LWK_SF_SKIP_POST;
        if (!(s->m_stateFlags & skip)) {
            if (s->m_pCore) {
                s->m_pCore->PostUpdate(s);
            }
            if (!(s->m_stateFlags & LWK_SF_NO_POST_UPDATE) && !s->IsFailed()) {
                s->OnPostUpdate(parent);
            }
        }
        if (s->m_pNode) {
            if (LwkIsPerformanceAnalyzerRunning()) {
                LwkGetPerformanceAnalyzer()->RecordSpangle(s, s->m_updateMicros, s->m_drawMicros, 1);
            } else {
                s->m_perfFileId = -1;
            }
        }
        // The flags are tested a second time so that a spangle erased or deactivated by its own
        // post update does not pass the call on to its children.
        if (!(s->m_stateFlags & skip) && s->m_pFirstChild) {
            s->m_pFirstChild->PostUpdateTree(s);
        }
    }
}

// One refusal anywhere below keeps the whole subtree. Siblings of the starting spangle are not
// asked.
int LwkSpangle::CanDeleteTree() {
    if (!CanDelete()) {
        return 0;
    }
    for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
        if (!s->CanDeleteTree()) {
            return 0;
        }
    }
    return 1;
}

bool LwkSpangle::SweepChildren() {
    if (m_pFirstChild) {
        m_pFirstChild->SweepTree();
    }
    return true;
}

// Sweeps this spangle and the siblings after it. `keepSelf` shields only the spangle the call was
// made on; later siblings can still be deleted.
void LwkSpangle::SweepTree(bool keepSelf) {
    bool deleteSelf = false;
    LwkSpangle* s = this;
    while (s) {
        // Read before anything is deleted, since `s` may be gone by the end of the pass.
        LwkSpangle* next = s->m_pNextSibling;
        s->DestroyRetired();
        if (s->m_pCore) {
            s->m_pCore->Sweep(s);
        }
        if (s->IsErased()) {
            if (s == this && keepSelf) {
                // left whole to the next sweep
            } else if (s->CanDeleteTree()) {
                if (s == this) {
                    deleteSelf = true;
                } else {
                    delete s;
                }
            }
        } else {
            s->SweepChildren();
        }
        s = next;
    }
    // The starting spangle goes last, because the loop compares against `this`; no member may be
    // touched after the delete.
    if (deleteSelf) {
        delete this;
    }
}
