// The task tree: every long-lived object of the game is an RvTask, a node of a tree owned by one
// RvTaskSystem. Each frame runs up to four passes over the tree and a sweep that deletes killed
// tasks. Killing only marks a task; the sweep deletes it once it and its whole subtree agree.
//
// A parent creates its children with `new`; from then on the tree owns them, and destroying a
// task destroys its children. Hooks may create tasks (appended at the end of their parent's list
// and visited by the running pass when the walk reaches them) and kill tasks (skipped from then
// on); they must not delete tasks themselves.
//
// Main thread only; nothing here locks.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class RvTaskSystem;

// Bits of the task flags word.
enum : uint32_t {
    RV_TASK_KILLED = 0x80000000u,    // every pass skips the task and its subtree; the sweep deletes it
    RV_TASK_UNLINKED = 0x40000000u,  // already detached, children already destroyed

    RV_TASK_SKIP_PRE_UPDATE = 0x08000000u,   // pass A: skip the task's own hooks
    RV_TASK_SKIP_UPDATE = 0x04000000u,       // pass B
    RV_TASK_SKIP_LATE_UPDATE = 0x02000000u,  // pass D
    RV_TASK_SKIP_DRAW = 0x00008000u,         // pass C; also set while the task's own pass-C hooks run

    RV_TASK_SKIP_PRE_UPDATE_CHILDREN = 0x00800000u,   // pass A: do not visit the children
    RV_TASK_SKIP_UPDATE_CHILDREN = 0x00400000u,       // pass B
    RV_TASK_SKIP_DRAW_CHILDREN = 0x00200000u,         // pass C
    RV_TASK_SKIP_LATE_UPDATE_CHILDREN = 0x00100000u,  // pass D

    RV_TASK_SKIP_ALL = 0x0EF08000u,  // every skip bit: all passes off for the task and its children
};

// Values of RvTaskSystem::m_iCurrentPass.
enum : int32_t {
    RV_PASS_NONE = 0,
    RV_PASS_PRE_UPDATE = 1,   // pass A
    RV_PASS_UPDATE = 2,       // pass B
    RV_PASS_DRAW = 3,         // pass C
    RV_PASS_LATE_UPDATE = 4,  // pass D
    RV_PASS_SWEEP = 5,
};

class RvTask : public OxBase {
public:
    // A child appended at the end of the parent's child list. A null parent, or a parent that has
    // no system, prints a warning; the task then gets RV_TASK_SKIP_ALL and is linked nowhere.
    explicit RvTask(RvTask* parent);
    // A root task appended at the end of the system's root list. A null system prints a warning;
    // the task then gets RV_TASK_SKIP_ALL and is linked nowhere.
    explicit RvTask(RvTaskSystem* system);

    // Unless already unlinked: kills and deletes every child, then detaches the task from its list.
    ~RvTask() override;

    // Pass hooks. The base versions do nothing.
    virtual void PreUpdate();                // pass A, before the children
    virtual void PreUpdateAfterChildren();   // pass A, after the children
    virtual void Update();                   // pass B: the main per-frame update
    virtual void UpdateAfterChildren();      // pass B, after the children
    virtual void Draw();                     // pass C: draw submission
    virtual void DrawAfterChildren();        // pass C, after the children
    virtual void LateUpdate();               // pass D
    virtual void LateUpdateAfterChildren();  // pass D, after the children
    // A killed task is deleted only when it and every descendant answer true. The base answers true.
    virtual bool CanDelete();
    // The base answers null.
    virtual void* Query(void* argument);
    // Sets RV_TASK_KILLED and nothing else.
    virtual void Kill();

    // Kill on each child.
    void KillChildren();
    // Kill on every descendant, deepest first.
    void NotifyChildrenBeforeDelete();
    // Sets RV_TASK_SKIP_ALL.
    void DisableAllPasses();
    // Runs the draw pass on this task and its subtree (not its siblings), counting visits in the
    // system's visit counter. Meant for a Draw hook that draws its subtree itself: the running
    // pass's number and counter are left as they are.
    void RunDrawSubtree();
    // With a start task: the start task and then its descendants, depth first in child order;
    // without one: each root tree of this task's system in root order. Answers the first task with
    // the serial, killed or not, or null.
    RvTask* FindBySerial(int32_t serial, RvTask* start);
    // As FindBySerial, but a matching killed task answers null.
    RvTask* FindLiveBySerial(int32_t serial, RvTask* start);

    RvTask* GetNext() const { return m_pNext; }
    uint32_t GetTaskFlags() const { return m_uTaskFlags; }
    void SetTaskFlags(uint32_t flags) { m_uTaskFlags = flags; }

    int32_t m_iSerial;        // unique within the system; the first task made gets 1
    uint32_t m_uTaskFlags;    // RV_TASK_*
    RvTask* m_pFirstChild;    // head of the child list, in creation order
    RvTask* m_pNext;          // next sibling, or next root
    RvTask* m_pPrev;          // previous sibling; the parent for a first child; null for the first root
    RvTask* m_pParent;        // null for a root task
    RvTaskSystem* m_pSystem;  // owner; null when construction failed

private:
    friend class RvTaskSystem;

    void Clear();
    void Fail(const char* message);
    void Detach();
    void DestroyBottomUp();
    void ForceSweepTree(int32_t* visits);
    RvTask* FindIn(int32_t serial);
};

class RvTaskSystem : public OxBase {
public:
    RvTaskSystem();
    // Kills and deletes every root task.
    ~RvTaskSystem() override;

    void RunPreUpdate();   // pass A
    void RunUpdate();      // pass B
    void RunDraw();        // pass C
    void RunLateUpdate();  // pass D
    // Deletes each killed task whose subtree answers CanDelete true; a task that refuses stays,
    // with its subtree, for a later sweep.
    void Sweep();
    // Deletes the killed tasks of the first root's tree without asking CanDelete.
    void ForceSweep();
    // Kill on each root task.
    void KillAllRoots();

    int32_t m_iSerialCounter;  // last serial given; only grows
    RvTask* m_pFirstRoot;
    int32_t m_iVisitCount;     // tasks looked at by the current or last pass, killed ones included
    int32_t m_iCurrentPass;    // RV_PASS_*
};
