/*
 * Runs a tree of tasks through four passes per system and deletes killed tasks in a separate
 * sweep. Each pass walks the roots in list order, calling a task's first hook, then its children,
 * then its second hook, with flag bits that switch the parts off. Kill just marks a task, which
 * lets hooks kill tasks while a walk is under way; memory is freed by the sweeps and the
 * destructors. Siblings form a doubly linked list in which the first child's m_pPrev is its parent
 * and the first root's is null, and Detach depends on this.
 */
#include "rovane/rv_task.h"

#include "oxmere/ox_debug.h"

namespace {

// One of the four passes: its number, its two skip bits and its two hooks.
struct Pass {
    int32_t number;
    uint32_t skipOwn;
    uint32_t skipChildren;
    void (RvTask::*pre)();
    void (RvTask::*post)();
};

const Pass kPreUpdatePass = {RV_PASS_PRE_UPDATE, RV_TASK_SKIP_PRE_UPDATE, RV_TASK_SKIP_PRE_UPDATE_CHILDREN,
                             &RvTask::PreUpdate, &RvTask::PreUpdateAfterChildren};
const Pass kUpdatePass = {RV_PASS_UPDATE, RV_TASK_SKIP_UPDATE, RV_TASK_SKIP_UPDATE_CHILDREN, &RvTask::Update,
                          &RvTask::UpdateAfterChildren};
const Pass kDrawPass = {RV_PASS_DRAW, RV_TASK_SKIP_DRAW, RV_TASK_SKIP_DRAW_CHILDREN, &RvTask::Draw,
                        &RvTask::DrawAfterChildren};
const Pass kLateUpdatePass = {RV_PASS_LATE_UPDATE, RV_TASK_SKIP_LATE_UPDATE,
                              RV_TASK_SKIP_LATE_UPDATE_CHILDREN, &RvTask::LateUpdate,
                              &RvTask::LateUpdateAfterChildren};

void CallHook(RvTask* task, const Pass& pass, void (RvTask::*hook)()) {
    if (pass.number != RV_PASS_DRAW) {
        (task->*hook)();
        return;
    }
    // The draw bit is raised while the task's own draw hooks run, then put back; every other
    // change the hook makes to the flags stays.
    // A hook that leaves by an exception (the game's frame guard catches its own) gets the bit
    // back too, or the task would never draw again.
    struct DrawBitRestore {
        RvTask* task;
        uint32_t before;
        ~DrawBitRestore() { task->m_uTaskFlags = (task->m_uTaskFlags & ~RV_TASK_SKIP_DRAW) | before; }
    } restore{task, task->m_uTaskFlags & RV_TASK_SKIP_DRAW};
    // With the bit up, a draw hook can call RunDrawSubtree on its own task: the nested run skips
    // the hooks, so it does not recurse without end, but still reaches the children. The task must
    // outlive its hook, since the bit is put back through the task pointer.
    task->m_uTaskFlags |= RV_TASK_SKIP_DRAW;
    (task->*hook)();
}

void RunList(RvTask* first, const Pass& pass, int32_t* visits);

void RunTask(RvTask* task, const Pass& pass, int32_t* visits) {
    if (visits) {
        ++*visits;
    }
    // Whether the task's own hooks run is settled once, before the first hook. A skip bit set by
    // that hook therefore does not cancel the second one, but a kill does.
    uint32_t flags = task->m_uTaskFlags;
    if (flags & RV_TASK_KILLED) {
        return;
    }
    bool hooks = (flags & pass.skipOwn) == 0;
    if (hooks) {
        CallHook(task, pass, pass.pre);
    }
    // The flags are read again because the first hook may have killed the task or switched its
    // children off. The first child is also read now, so children created by that hook take part
    // in this pass.
    if (task->m_pFirstChild && (task->m_uTaskFlags & (RV_TASK_KILLED | pass.skipChildren)) == 0) {
        RunList(task->m_pFirstChild, pass, visits);
    }
    if (hooks && (task->m_uTaskFlags & RV_TASK_KILLED) == 0) {
        CallHook(task, pass, pass.post);
    }
}

// Tasks appended to the list by a hook are reached by the walk.
void RunList(RvTask* first, const Pass& pass, int32_t* visits) {
    for (RvTask* task = first; task; task = task->m_pNext) {
        RunTask(task, pass, visits);
    }
}

void RunPass(RvTaskSystem* system, const Pass& pass) {
    // The pass number and the visit count are shared through the system, so hooks can read them
    // during the walk. Killed and skipped tasks are counted as well.
    system->m_iCurrentPass = pass.number;
    system->m_iVisitCount = 0;
    RunList(system->m_pFirstRoot, pass, &system->m_iVisitCount);
    system->m_iCurrentPass = RV_PASS_NONE;
}

// Asks the task and then its descendants, depth first, stopping at the first refusal.
bool SubtreeCanDelete(RvTask* task) {
    if (!task->CanDelete()) {
        return false;
    }
    for (RvTask* child = task->m_pFirstChild; child; child = child->m_pNext) {
        if (!SubtreeCanDelete(child)) {
            return false;
        }
    }
    return true;
}

void SweepList(RvTask* first, int32_t* visits) {
    RvTask* task = first;
    while (task) {
        ++*visits;
        if (task->m_uTaskFlags & RV_TASK_KILLED) {
            // Read before CanDelete, Kill and the deletion run, as the task may be gone
            // afterwards. None of those calls may delete this next sibling.
            RvTask* next = task->m_pNext;
            // One refusal anywhere in the subtree keeps the whole of it for now. The task stays
            // marked, so the next sweep asks again.
            if (SubtreeCanDelete(task)) {
                // CanDelete may have cleared the mark; the task is then killed again, so it
                // carries the mark when it is deleted.
                if ((task->m_uTaskFlags & RV_TASK_KILLED) == 0) {
                    task->Kill();
                }
                delete task;
            }
            task = next;
        } else {
            SweepList(task->m_pFirstChild, visits);
            task = task->m_pNext;
        }
    }
}

}  // namespace

// ---- RvTask -------------------------------------------------------------------------------

RvTask::RvTask(RvTask* parent) {
    // The fields are cleared first, so a constructor that fails leaves no system and no list links
    // behind. The destructor tells such a task by its null system.
    Clear();
    m_pParent = parent;
    if (!parent) {
        Fail("task parent must not be 0.\n");
        return;
    }
    if (!parent->m_pSystem) {
        // The parent itself failed to construct and is linked nowhere.
        Fail("task system must not be 0.\n");
        return;
    }
    m_pSystem = parent->m_pSystem;
    // Serials start at 1 in each system; 0 stays with tasks that failed to construct.
    m_iSerial = ++m_pSystem->m_iSerialCounter;
    if (!parent->m_pFirstChild) {
        parent->m_pFirstChild = this;
        // The first child points back at its parent, not at a sibling.
        m_pPrev = parent;
        return;
    }
    // New tasks go to the end, so siblings run in the order they were created. Finding the end
    // takes one step for each sibling.
    RvTask* last = parent->m_pFirstChild;
    while (last->m_pNext) {
        last = last->m_pNext;
    }
    last->m_pNext = this;
    m_pPrev = last;
}

RvTask::RvTask(RvTaskSystem* system) {
    Clear();
    if (!system) {
        Fail("task system must not be 0.\n");
        return;
    }
    m_pSystem = system;
    m_iSerial = ++system->m_iSerialCounter;
    if (!system->m_pFirstRoot) {
        system->m_pFirstRoot = this;
        return;
    }
    RvTask* last = system->m_pFirstRoot;
    while (last->m_pNext) {
        last = last->m_pNext;
    }
    last->m_pNext = this;
    m_pPrev = last;
}

void RvTask::Clear() {
    SetTag(OX_TAG('T', 'A', 'S', 'K'));
    m_iSerial = 0;
    m_uTaskFlags = 0;
    m_pFirstChild = nullptr;
    m_pNext = nullptr;
    m_pPrev = nullptr;
    m_pParent = nullptr;
    m_pSystem = nullptr;
}

// A task without an owner keeps every pass off and stays in no list, with no system.
void RvTask::Fail(const char* message) {
    OxPrintWarning("%s", message);
    // The object still exists after this, but no sweep or parent can reach it, so whoever created
    // it has to delete it.
    m_uTaskFlags = RV_TASK_SKIP_ALL;
}

RvTask::~RvTask() {
    // A task without a system failed to construct: it is in no list and has no children.
    if ((m_uTaskFlags & RV_TASK_UNLINKED) == 0 && m_pSystem) {
        RvTask* child = m_pFirstChild;
        while (child) {
            // Deleting a child detaches it from this list, so the next one is read first. Children
            // are deleted without asking CanDelete.
            RvTask* next = child->m_pNext;
            if ((child->m_uTaskFlags & RV_TASK_KILLED) == 0) {
                child->Kill();
            }
            delete child;
            child = next;
        }
        Detach();
    }
}

void RvTask::Detach() {
    m_pFirstChild = nullptr;
    // Three cases: the first root has no predecessor, a first child has its parent there, and any
    // other task has a sibling. If A has children B and C, removing B makes C the first child of A
    // and sets C's m_pPrev to A. The first case needs m_pSystem.
    if (!m_pPrev) {
        m_pSystem->m_pFirstRoot = m_pNext;
    } else if (m_pPrev->m_pFirstChild == this) {
        m_pPrev->m_pFirstChild = m_pNext;
    } else {
        m_pPrev->m_pNext = m_pNext;
    }
    if (m_pNext) {
        m_pNext->m_pPrev = m_pPrev;
    }
}

// Kills and deletes the descendants, deepest first, then detaches and deletes the task. Each is
// marked unlinked before its deletion, so its destructor neither detaches it nor deletes children
// again.
void RvTask::DestroyBottomUp() {
    RvTask* child = m_pFirstChild;
    while (child) {
        RvTask* next = child->m_pNext;
        if ((child->m_uTaskFlags & RV_TASK_KILLED) == 0) {
            child->Kill();
        }
        // For A with child B and grandchild C, Kill reaches B before C, but deletion goes C, B, A.
        // A plain delete of A would enter A's destructor before its children are gone.
        child->DestroyBottomUp();
        child = next;
    }
    Detach();
    m_uTaskFlags |= RV_TASK_UNLINKED;
    delete this;
}

// Live tasks are descended into; a killed task is destroyed with its subtree.
void RvTask::ForceSweepTree(int32_t* visits) {
    // Unlike Sweep, this does not ask CanDelete. A destroyed subtree adds 1 to the count, for its
    // top task.
    ++*visits;
    if (m_uTaskFlags & RV_TASK_KILLED) {
        DestroyBottomUp();
        return;
    }
    RvTask* child = m_pFirstChild;
    while (child) {
        RvTask* next = child->m_pNext;
        child->ForceSweepTree(visits);
        child = next;
    }
}

void RvTask::PreUpdate() {}
void RvTask::PreUpdateAfterChildren() {}
void RvTask::Update() {}
void RvTask::UpdateAfterChildren() {}
void RvTask::Draw() {}
void RvTask::DrawAfterChildren() {}
void RvTask::LateUpdate() {}
void RvTask::LateUpdateAfterChildren() {}
bool RvTask::CanDelete() { return true; }
void* RvTask::Query(void*) { return nullptr; }
// Sets a mark and frees nothing, so pointers to the task stay valid until it is deleted.
void RvTask::Kill() { m_uTaskFlags |= RV_TASK_KILLED; }

// Marks the direct children. Deeper tasks keep their flags but stop running, because a pass does
// not go below a killed task.
void RvTask::KillChildren() {
    RvTask* child = m_pFirstChild;
    while (child) {
        RvTask* next = child->m_pNext;
        child->Kill();
        child = next;
    }
}

void RvTask::NotifyChildrenBeforeDelete() {
    RvTask* child = m_pFirstChild;
    while (child) {
        RvTask* next = child->m_pNext;
        // The recursion comes before Kill, so the deepest tasks are killed first. Tasks already
        // marked get Kill again.
        child->NotifyChildrenBeforeDelete();
        child->Kill();
        child = next;
    }
}

void RvTask::DisableAllPasses() { m_uTaskFlags |= RV_TASK_SKIP_ALL; }

// Adds to the system's visit count without resetting it, so a call from a draw hook counts towards
// the pass under way.
void RvTask::RunDrawSubtree() { RunTask(this, kDrawPass, m_pSystem ? &m_pSystem->m_iVisitCount : nullptr); }

RvTask* RvTask::FindIn(int32_t serial) {
    if (m_iSerial == serial) {
        return this;
    }
    for (RvTask* child = m_pFirstChild; child; child = child->m_pNext) {
        if (RvTask* found = child->FindIn(serial)) {
            return found;
        }
    }
    return nullptr;
}

RvTask* RvTask::FindBySerial(int32_t serial, RvTask* start) {
    // With `start`, the search covers that task and its descendants; without it, each root of this
    // task's system in turn. Killed tasks that still wait for deletion are found too, and
    // FindLiveBySerial turns those into null.
    if (start) {
        return start->FindIn(serial);
    }
    if (!m_pSystem) {
        return nullptr;
    }
    for (RvTask* root = m_pSystem->m_pFirstRoot; root; root = root->m_pNext) {
        if (RvTask* found = root->FindIn(serial)) {
            return found;
        }
    }
    return nullptr;
}

RvTask* RvTask::FindLiveBySerial(int32_t serial, RvTask* start) {
    RvTask* found = FindBySerial(serial, start);
    if (found && (found->m_uTaskFlags & RV_TASK_KILLED)) {
        return nullptr;
    }
    return found;
}

// ---- RvTaskSystem -------------------------------------------------------------------------

RvTaskSystem::RvTaskSystem()
    : m_iSerialCounter(0), m_pFirstRoot(nullptr), m_iVisitCount(0), m_iCurrentPass(0) {}

RvTaskSystem::~RvTaskSystem() {
    RvTask* root = m_pFirstRoot;
    while (root) {
        // Deleting a root takes it off the list, so the next one is read beforehand. Tasks get no
        // chance to refuse here.
        RvTask* next = root->m_pNext;
        if ((root->m_uTaskFlags & RV_TASK_KILLED) == 0) {
            root->Kill();
        }
        delete root;
        root = next;
    }
}

void RvTaskSystem::RunPreUpdate() { RunPass(this, kPreUpdatePass); }
void RvTaskSystem::RunUpdate() { RunPass(this, kUpdatePass); }
void RvTaskSystem::RunDraw() { RunPass(this, kDrawPass); }
void RvTaskSystem::RunLateUpdate() { RunPass(this, kLateUpdatePass); }

// Call this outside the passes: they go on using a task after its hooks return, so a sweep started
// from a hook could free a task still in use.
void RvTaskSystem::Sweep() {
    m_iCurrentPass = RV_PASS_SWEEP;
    m_iVisitCount = 0;
    SweepList(m_pFirstRoot, &m_iVisitCount);
    m_iCurrentPass = RV_PASS_NONE;
}

void RvTaskSystem::ForceSweep() {
    m_iCurrentPass = RV_PASS_SWEEP;
    m_iVisitCount = 0;
    if (m_pFirstRoot) {
        m_pFirstRoot->ForceSweepTree(&m_iVisitCount);
    }
    m_iCurrentPass = RV_PASS_NONE;
}

void RvTaskSystem::KillAllRoots() {
    RvTask* root = m_pFirstRoot;
    while (root) {
        // Kill may do more than set the mark if a task overrides it, so the next root is read
        // first. The roots stay in the list until they are deleted.
        RvTask* next = root->m_pNext;
        root->Kill();
        root = next;
    }
}
