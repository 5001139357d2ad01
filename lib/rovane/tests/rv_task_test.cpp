/*
 * Builds small trees of logging tasks, runs an operation of the task system on them and compares
 * the log, links, flags and counters with literal values. A run calls the virtual operations of
 * the probes, which append to one shared log and may then run an action that changes the tree in
 * the middle of the walk. Taking the log also empties it, so setup noise has to be taken before
 * the step under test. Tests that apply to all four passes loop over a table and write their
 * expected log in a short form that is expanded for the pass. Tasks made with new belong to their
 * parent or system, which deletes them.
 */
#include "rovane/rv_task.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A task that writes "name:Hook" into a log for every virtual operation it receives and can run
// an action from inside any of them.
class Probe : public RvTask {
public:
    // The log is kept by reference, so it must outlive the probe, including the moment its
    // destructor writes the last entry.
    Probe(RvTaskSystem* system, std::string name, Log& log)
        : RvTask(system), name(std::move(name)), log(log) {}
    Probe(RvTask* parent, std::string name, Log& log) : RvTask(parent), name(std::move(name)), log(log) {}
    // This body runs before ~RvTask, and it is the base destructor that kills and deletes the
    // children. A parent's "~" entry therefore comes before the entries of its children, as in
    // "r:~", "a:Kill", "a:~".
    ~Probe() override { log.push_back(name + ":~"); }

    void PreUpdate() override { Hook("PreUpdate"); }
    void PreUpdateAfterChildren() override { Hook("PreUpdateAfterChildren"); }
    void Update() override { Hook("Update"); }
    void UpdateAfterChildren() override { Hook("UpdateAfterChildren"); }
    void Draw() override { Hook("Draw"); }
    void DrawAfterChildren() override { Hook("DrawAfterChildren"); }
    void LateUpdate() override { Hook("LateUpdate"); }
    void LateUpdateAfterChildren() override { Hook("LateUpdateAfterChildren"); }
    bool CanDelete() override {
        Hook("CanDelete");
        return canDelete;
    }
    // Logs each call, also a repeated one, before the base sets the killed bit. Tests rely on this
    // to see whether the system calls Kill on a task that was killed already.
    void Kill() override {
        Hook("Kill");
        RvTask::Kill();
    }

    std::string name;
    Log& log;
    bool canDelete = true;
    // Keys are bare hook names such as "Draw", without the task name. Actions usually capture
    // locals of a test by reference, so they must be cleared before a later run if those locals
    // are gone.
    std::map<std::string, std::function<void()>> on;  // hook name -> action run after logging

private:
    // Logs first, so entries made by the action follow the entry of the hook that ran it: a Kill
    // from a's Update gives "a:Update", "a:Kill".
    void Hook(const char* hook) {
        log.push_back(name + ":" + hook);
        auto it = on.find(hook);
        if (it != on.end()) {
            // Runs a copy because an action may clear this map, as the one that creates tasks in
            // Update does. Calling it->second directly would destroy the function while it is
            // still running.
            std::function<void()> action = it->second;
            action();
        }
    }
};

// One row per pass, so a test can state a rule once and check it for all four. number is the value
// m_iCurrentPass holds while the pass runs; skipOwn suppresses a task's own two hooks and
// skipChildren the walk into its children.
struct PassCase {
    const char* name;
    void (RvTaskSystem::*run)();
    int32_t number;
    const char* pre;
    const char* post;
    uint32_t skipOwn;
    uint32_t skipChildren;
};

// The order matters to code that indexes the table: kPasses[1] is used as the update pass.
const PassCase kPasses[] = {
    {"A", &RvTaskSystem::RunPreUpdate, 1, "PreUpdate", "PreUpdateAfterChildren", 0x08000000u, 0x00800000u},
    {"B", &RvTaskSystem::RunUpdate, 2, "Update", "UpdateAfterChildren", 0x04000000u, 0x00400000u},
    {"C", &RvTaskSystem::RunDraw, 3, "Draw", "DrawAfterChildren", 0x00008000u, 0x00200000u},
    {"D", &RvTaskSystem::RunLateUpdate, 4, "LateUpdate", "LateUpdateAfterChildren", 0x02000000u, 0x00100000u},
};

// Expands "x<" to x's pre-hook and "x>" to its post-hook of the pass; other entries stay.
Log Expect(const PassCase& pass, const Log& steps) {
    Log out;
    for (const std::string& step : steps) {
        // Steps must not be empty, since back() needs a last character. In pass C "a1<" becomes
        // "a1:Draw" and "a1>" becomes "a1:DrawAfterChildren", while "a:Kill" ends in neither mark
        // and is copied as it is.
        char last = step.back();
        std::string task = step.substr(0, step.size() - 1);
        if (last == '<') {
            out.push_back(task + ":" + pass.pre);
        } else if (last == '>') {
            out.push_back(task + ":" + pass.post);
        } else {
            out.push_back(step);
        }
    }
    return out;
}

// Names along a sibling chain, checking every back link on the way.
std::string Chain(RvTask* owner, RvTask* first) {
    std::string names;
    // The back link of a first child points to its parent and that of a first root is null, so the
    // walk starts with the owner as the previous task. For r's children it expects a->m_pPrev ==
    // r, then b->m_pPrev == a.
    RvTask* prev = owner;
    for (RvTask* task = first; task; task = task->GetNext()) {
        // The casts are unchecked, so a chain may hold only Probe objects.
        EXPECT_EQ(task->m_pPrev, prev) << static_cast<Probe*>(task)->name;
        names += static_cast<Probe*>(task)->name;
        prev = task;
    }
    return names;
}

// Roots r and s; r has children a and b; a has child a1.
class TaskTree : public ::testing::Test {
protected:
    // The creation order fixes the serials the tests use: r 1, a 2, a1 3, b 4, s 5. The fixture
    // never deletes the tasks itself; those still linked at the end go with the system.
    void SetUp() override {
        r = new Probe(&system, "r", log);
        a = new Probe(r, "a", log);
        a1 = new Probe(a, "a1", log);
        b = new Probe(r, "b", log);
        s = new Probe(&system, "s", log);
    }
    // Swapping leaves the member log empty, so the next expectation covers only what happened
    // after this call.
    Log Take() {
        Log taken;
        taken.swap(log);
        return taken;
    }
    void Run(const PassCase& pass) { (system.*pass.run)(); }

    oxtest::DebugCapture capture;
    // Must stay declared before system. Members are destroyed in reverse order, and the system's
    // destructor deletes probes that still write here.
    Log log;
    RvTaskSystem system;
    Probe* r = nullptr;
    Probe* a = nullptr;
    Probe* a1 = nullptr;
    Probe* b = nullptr;
    Probe* s = nullptr;
};

// ---- construction and destruction --------------------------------------------------------

TEST_F(TaskTree, LinksTasksInCreationOrder) {
    EXPECT_EQ(system.GetTag(), OX_TAG('B', 'A', 'S', 'E'));
    // The counter holds the last serial given out, not the next one.
    EXPECT_EQ(system.m_iSerialCounter, 5);
    EXPECT_EQ(system.m_pFirstRoot, r);
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "rs");
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "ab");
    EXPECT_EQ(Chain(a, a->m_pFirstChild), "a1");
    struct Expected {
        Probe* task;
        int32_t serial;
        RvTask* parent;
    } expected[] = {{r, 1, nullptr}, {a, 2, r}, {a1, 3, a}, {b, 4, r}, {s, 5, nullptr}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.task->name);
        EXPECT_EQ(e.task->GetTag(), OX_TAG('T', 'A', 'S', 'K'));
        EXPECT_EQ(e.task->m_iSerial, e.serial);
        EXPECT_EQ(e.task->GetTaskFlags(), 0u);
        EXPECT_EQ(e.task->GetFlags(), 0u);
        EXPECT_EQ(e.task->m_pParent, e.parent);
        EXPECT_EQ(e.task->m_pSystem, &system);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(TaskTree, SerialsAreNeverReused) {
    // Removes serials 5 and 4, the highest ones. The next tasks still get 6 and 7, because
    // deleting does not wind the counter back.
    delete s;
    delete b;
    Probe* c = new Probe(r, "c", log);
    Probe* t = new Probe(&system, "t", log);
    EXPECT_EQ(c->m_iSerial, 6);
    EXPECT_EQ(t->m_iSerial, 7);
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "ac");
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "rt");
}

TEST_F(TaskTree, MissingOwnerIsReportedAndTheTaskLinksNowhere) {
    // The cast picks the constructor that takes a parent; a plain nullptr would fit both
    // overloads.
    RvTask* failedParent = new RvTask(static_cast<RvTask*>(nullptr));
    std::string parentText = capture.Text();
    capture.Clear();
    RvTask* failedRoot = new RvTask(static_cast<RvTaskSystem*>(nullptr));
    std::string systemText = capture.Text();
    capture.Clear();
    // The pointer is valid but its m_pSystem is null, so the message is the one about the system
    // and not the one about the parent.
    RvTask* orphan = new RvTask(failedParent);  // the parent has no system to take
    std::string orphanText = capture.Text();

    EXPECT_EQ(parentText, "00000000/task parent must not be 0.\n\n");
    EXPECT_EQ(systemText, "00000000/task system must not be 0.\n\n");
    EXPECT_EQ(orphanText, systemText);
    for (RvTask* task : {failedParent, failedRoot, orphan}) {
        EXPECT_EQ(task->GetTaskFlags(), RV_TASK_SKIP_ALL);
        EXPECT_EQ(task->m_iSerial, 0);
        EXPECT_EQ(task->m_pSystem, nullptr);
        EXPECT_EQ(task->GetNext(), nullptr);
        EXPECT_EQ(task->m_pFirstChild, nullptr);
    }
    // Failed constructions use up no serial and leave the existing roots as they were.
    EXPECT_EQ(system.m_iSerialCounter, 5);
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "rs");

    failedParent->RunDrawSubtree();  // no system to count in, no hooks
    // None of them is in a list: deleting them touches nothing else.
    delete orphan;
    delete failedRoot;
    delete failedParent;
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "rs");
}

TEST_F(TaskTree, DeletingATaskRelinksItsNeighbours) {
    // Removes the first, middle and last entry of both the child list and the root list. Deleting
    // "b" from a, b, c leaves "ac", for instance, and Chain also checks that c now points back to
    // a.
    struct Case {
        const char* remove;
        const char* roots;
        const char* children;
    } cases[] = {
        {"a", "rst", "bc"}, {"b", "rst", "ac"}, {"c", "rst", "ab"},
        {"r", "st", ""},    {"s", "rt", "abc"}, {"t", "rs", "abc"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.remove);
        // Rebuild the tree r{a{a1}, b, c}, s, t for each case.
        while (system.m_pFirstRoot) {
            // Ends because deleting the first root moves m_pFirstRoot to the next one, and to null
            // after the last.
            delete system.m_pFirstRoot;
        }
        r = new Probe(&system, "r", log);
        a = new Probe(r, "a", log);
        new Probe(a, "a1", log);
        b = new Probe(r, "b", log);
        Probe* c = new Probe(r, "c", log);
        s = new Probe(&system, "s", log);
        Probe* t = new Probe(&system, "t", log);
        std::map<std::string, Probe*> byName = {{"a", a}, {"b", b}, {"c", c}, {"r", r}, {"s", s}, {"t", t}};
        delete byName[k.remove];
        EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), k.roots);
        // After r is deleted the pointer dangles, so its child list must not be read.
        if (std::string(k.remove) != "r") {
            EXPECT_EQ(Chain(r, r->m_pFirstChild), k.children);
        }
    }
}

TEST_F(TaskTree, DestroyingATaskKillsAndDeletesItsChildren) {
    // Sets b's killed bit beforehand, so the later destruction of r gives b only a "~" entry while
    // a and a1 get a Kill first.
    b->Kill();
    Take();
    delete r;
    // Kill only for children that were not killed yet; a1 goes with a.
    EXPECT_EQ(Take(), (Log{"r:~", "a:Kill", "a:~", "a1:Kill", "a1:~", "b:~"}));
    EXPECT_EQ(system.m_pFirstRoot, s);
    EXPECT_EQ(s->m_pPrev, nullptr);
}

TEST(TaskSystem, DestructorKillsAndDeletesEveryRoot) {
    oxtest::DebugCapture capture;
    Log log;
    // Made with new so that it can be destroyed while the log is still there to be read.
    auto* system = new RvTaskSystem;
    Probe* r = new Probe(system, "r", log);
    new Probe(r, "c", log);
    Probe* s = new Probe(system, "s", log);
    s->Kill();
    log.clear();
    delete system;
    EXPECT_EQ(log, (Log{"r:Kill", "r:~", "c:Kill", "c:~", "s:~"}));
}

TEST(TaskBase, BaseOperations) {
    oxtest::DebugCapture capture;
    RvTaskSystem system;
    // Lives on the stack, so it must be declared after the system: it is destroyed first and
    // unlinks itself. In the other order the system would delete an object that new did not
    // create.
    RvTask task(&system);
    task.SetTaskFlags(0x00000123u);
    EXPECT_TRUE(task.CanDelete());
    int value = 0;
    EXPECT_EQ(task.Query(&value), nullptr);
    task.Kill();
    // Kill adds 0x80000000 and keeps the other bits, 0x123 here; a second Kill changes nothing.
    // The separate GetFlags word stays 0.
    EXPECT_EQ(task.GetTaskFlags(), 0x80000123u);
    EXPECT_EQ(task.GetFlags(), 0u);
    task.Kill();
    EXPECT_EQ(task.GetTaskFlags(), 0x80000123u);
}

// ---- the four passes ---------------------------------------------------------------------

TEST_F(TaskTree, PassesVisitTheTreeWithHooksAroundTheChildren) {
    for (const PassCase& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        std::vector<int32_t> seenPass;
        // Samples the pass number from the deepest task, while the walk is under way. The action
        // holds a reference to seenPass, so it is cleared before this iteration ends.
        a1->on[pass.pre] = [&] { seenPass.push_back(system.m_iCurrentPass); };
        Run(pass);
        EXPECT_EQ(Take(), Expect(pass, {"r<", "a<", "a1<", "a1>", "a>", "b<", "b>", "r>", "s<", "s>"}));
        EXPECT_EQ(seenPass, std::vector<int32_t>{pass.number});
        EXPECT_EQ(system.m_iVisitCount, 5);
        EXPECT_EQ(system.m_iCurrentPass, 0);
        a1->on.clear();
    }
}

TEST(TaskSystem, PassesOverAnEmptyTreeDoNothing) {
    RvTaskSystem system;
    // A stale value, so the zero below proves that a pass resets the counter even when there is
    // nothing to visit.
    system.m_iVisitCount = 9;
    for (const PassCase& pass : kPasses) {
        (system.*pass.run)();
        EXPECT_EQ(system.m_iVisitCount, 0);
        EXPECT_EQ(system.m_iCurrentPass, 0);
    }
    system.Sweep();
    system.ForceSweep();
    EXPECT_EQ(system.m_pFirstRoot, nullptr);
}

TEST_F(TaskTree, SkipBitsSeparateOwnHooksFromChildren) {
    for (const PassCase& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        // With its own hooks off, a is still counted and walked through, so a1 runs and the count
        // stays 5. With the children bit set instead, a1 is never reached and the count drops to
        // 4.
        a->SetTaskFlags(pass.skipOwn);
        Run(pass);
        EXPECT_EQ(Take(), Expect(pass, {"r<", "a1<", "a1>", "b<", "b>", "r>", "s<", "s>"}));
        EXPECT_EQ(system.m_iVisitCount, 5);

        a->SetTaskFlags(pass.skipChildren);
        Run(pass);
        EXPECT_EQ(Take(), Expect(pass, {"r<", "a<", "a>", "b<", "b>", "r>", "s<", "s>"}));
        EXPECT_EQ(system.m_iVisitCount, 4);

        // The skip bits of the other passes change nothing in this one.
        uint32_t others = RV_TASK_SKIP_ALL & ~(pass.skipOwn | pass.skipChildren);
        for (Probe* task : {r, a, a1, b, s}) {
            task->SetTaskFlags(others);
        }
        Run(pass);
        EXPECT_EQ(Take(), Expect(pass, {"r<", "a<", "a1<", "a1>", "a>", "b<", "b>", "r>", "s<", "s>"}));
        for (Probe* task : {r, a, a1, b, s}) {
            task->SetTaskFlags(0);
        }
    }
}

TEST_F(TaskTree, DisabledTaskIsCountedButNothingBelowRuns) {
    r->DisableAllPasses();
    // This is the union of the eight skip bits in kPasses: 0x0E000000 from three own-hook bits,
    // 0x00008000 from draw and 0x00F00000 from the children bits.
    EXPECT_EQ(r->GetTaskFlags(), 0x0EF08000u);
    for (const PassCase& pass : kPasses) {
        SCOPED_TRACE(pass.name);
        Run(pass);
        EXPECT_EQ(Take(), Expect(pass, {"s<", "s>"}));
        // Only r and s are counted; the walk does not enter r's children.
        EXPECT_EQ(system.m_iVisitCount, 2);
    }
}

TEST_F(TaskTree, KillsInsideHooksTakeEffectAtOnce) {
    // arrange takes the pass because the hook that has to trigger the kill has a different name in
    // each one.
    struct Scenario {
        const char* name;
        std::function<void(const PassCase&)> arrange;
        Log expected;
        int32_t visits;
    };
    // A kill sets only the target's own bit, and the walk looks at it before each step on that
    // task. Killing a in its pre-hook skips a1 and a's post-hook, giving 4 visits. Killing r from
    // a1 leaves a1, a and b running and drops only r's post-hook. A task killed before it is
    // reached, such as s or b, runs no hook but is still counted.
    const Scenario scenarios[] = {
        {"a kills itself before its children",
         [&](const PassCase& p) { a->on[p.pre] = [&] { a->Kill(); }; },
         {"r<", "a<", "a:Kill", "b<", "b>", "r>", "s<", "s>"},
         4},
        {"a1 kills the root above it",
         [&](const PassCase& p) { a1->on[p.pre] = [&] { r->Kill(); }; },
         {"r<", "a<", "a1<", "r:Kill", "a1>", "a>", "b<", "b>", "s<", "s>"},
         5},
        {"r kills a later root",
         [&](const PassCase& p) { r->on[p.pre] = [&] { s->Kill(); }; },
         {"r<", "s:Kill", "a<", "a1<", "a1>", "a>", "b<", "b>", "r>"},
         5},
        {"a1 kills the sibling after its parent",
         [&](const PassCase& p) { a1->on[p.post] = [&] { b->Kill(); }; },
         {"r<", "a<", "a1<", "a1>", "b:Kill", "a>", "r>", "s<", "s>"},
         5},
        {"a kills itself after its children",
         [&](const PassCase& p) { a->on[p.post] = [&] { a->Kill(); }; },
         {"r<", "a<", "a1<", "a1>", "a>", "a:Kill", "b<", "b>", "r>", "s<", "s>"},
         5},
    };
    for (const PassCase& pass : kPasses) {
        for (const Scenario& scenario : scenarios) {
            SCOPED_TRACE(std::string(pass.name) + ": " + scenario.name);
            scenario.arrange(pass);
            Run(pass);
            EXPECT_EQ(Take(), Expect(pass, scenario.expected));
            EXPECT_EQ(system.m_iVisitCount, scenario.visits);
            for (Probe* task : {r, a, a1, b, s}) {
                task->on.clear();
                // Clears the killed bit as well. No sweep has run in between, so the five tasks
                // still exist and the next scenario starts with a live tree.
                task->SetTaskFlags(0);
            }
        }
    }
}

TEST_F(TaskTree, TaskCreatedInAHookRunsWhenTheWalkReachesIt) {
    Probe* late = nullptr;
    Probe* under = nullptr;
    b->on["Update"] = [&] {
        late = new Probe(r, "n", log);  // after b: reached in this pass
        under = new Probe(a, "u", log);  // a's list is done: first seen next pass
        // Makes this a one-time action; otherwise the second update would create two more tasks
        // and spoil the count of 7.
        b->on.clear();
    };
    system.RunUpdate();
    EXPECT_EQ(Take(),
              (Log{"r:Update", "a:Update", "a1:Update", "a1:UpdateAfterChildren", "a:UpdateAfterChildren",
                   "b:Update", "b:UpdateAfterChildren", "n:Update", "n:UpdateAfterChildren",
                   "r:UpdateAfterChildren", "s:Update", "s:UpdateAfterChildren"}));
    // The five original tasks and n; u is first counted in the next pass.
    EXPECT_EQ(system.m_iVisitCount, 6);
    EXPECT_EQ(late->m_iSerial, 6);
    EXPECT_EQ(under->m_iSerial, 7);
    EXPECT_EQ(Chain(a, a->m_pFirstChild), "a1u");
    system.RunUpdate();
    EXPECT_EQ(system.m_iVisitCount, 7);
}

// ---- the draw pass's own bit -------------------------------------------------------------

TEST_F(TaskTree, DrawBitIsRaisedOnlyWhileTheTasksOwnDrawHooksRun) {
    std::vector<uint32_t> seen;
    // During the hook the flags read 0x00008000. The hook adds 0x00200001, and afterwards only the
    // draw bit is taken away. The children bit then keeps a1 out, and the post-hook sees
    // 0x00208001 because the draw bit is raised again for it.
    a->on["Draw"] = [&] {
        seen.push_back(a->GetTaskFlags());
        // Keeps the children bit; the draw bit itself is put back after the hook.
        a->SetTaskFlags(a->GetTaskFlags() | RV_TASK_SKIP_DRAW_CHILDREN | 0x00000001u);
    };
    a->on["DrawAfterChildren"] = [&] { seen.push_back(a->GetTaskFlags()); };
    a1->on["Draw"] = [&] { seen.push_back(a->GetTaskFlags()); };
    a->on["Update"] = [&] { seen.push_back(a->GetTaskFlags()); };
    system.RunDraw();
    EXPECT_EQ(Take(), (Log{"r:Draw", "a:Draw", "a:DrawAfterChildren", "b:Draw", "b:DrawAfterChildren",
                           "r:DrawAfterChildren", "s:Draw", "s:DrawAfterChildren"}));
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x00008000u, 0x00208001u}));
    EXPECT_EQ(a->GetTaskFlags(), 0x00200001u);

    // A task that already has the bit keeps it and gets no draw hooks; its children still draw.
    seen.clear();
    a->SetTaskFlags(RV_TASK_SKIP_DRAW);
    system.RunDraw();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x00008000u}));  // seen from a1's Draw
    EXPECT_EQ(a->GetTaskFlags(), RV_TASK_SKIP_DRAW);

    // Other passes leave the bit alone.
    seen.clear();
    a->SetTaskFlags(0);
    system.RunUpdate();
    EXPECT_EQ(seen, (std::vector<uint32_t>{0u}));
}

TEST_F(TaskTree, DrawHookLeftByAnExceptionGetsItsDrawBitBack) {
    struct Abort {};
    // The exception passes through the running pass, so the draw bit must be cleared during
    // unwinding. If it stayed set, a would be skipped in later frames.
    a->on["Draw"] = [&] { throw Abort{}; };
    EXPECT_THROW(system.RunDraw(), Abort);
    EXPECT_EQ(a->GetTaskFlags() & RV_TASK_SKIP_DRAW, 0u);
    // The next frame draws the task again.
    a->on.erase("Draw");
    // Drops the entries of the aborted pass, which already include "a:Draw"; the search below
    // would otherwise succeed without a second draw.
    Take();
    system.RunDraw();
    const Log log = Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "a:Draw"), log.end());
}

TEST_F(TaskTree, DrawHookCanDrawItsOwnSubtree) {
    // r draws its children itself from its Draw hook; its own hooks are not re-entered, and the
    // children bit stops the pass from drawing them a second time.
    r->on["Draw"] = [&] {
        // r's draw bit is raised while this hook runs, so the nested run skips r's own hooks and
        // goes straight to its children. That is what prevents endless recursion.
        r->RunDrawSubtree();
        r->SetTaskFlags(r->GetTaskFlags() | RV_TASK_SKIP_DRAW_CHILDREN);
    };
    system.RunDraw();
    EXPECT_EQ(Take(),
              (Log{"r:Draw", "a:Draw", "a1:Draw", "a1:DrawAfterChildren", "a:DrawAfterChildren", "b:Draw",
                   "b:DrawAfterChildren", "r:DrawAfterChildren", "s:Draw", "s:DrawAfterChildren"}));
    EXPECT_EQ(system.m_iVisitCount, 6);  // r, s, and r, a, a1, b again through the subtree run

    // Outside a pass: one task and its subtree, not its siblings; the pass state stays.
    r->on.clear();
    a->RunDrawSubtree();
    EXPECT_EQ(Take(), (Log{"a:Draw", "a1:Draw", "a1:DrawAfterChildren", "a:DrawAfterChildren"}));
    EXPECT_EQ(system.m_iCurrentPass, 0);
    // A subtree run adds to the counter without resetting it: 6 from the pass plus a and a1.
    EXPECT_EQ(system.m_iVisitCount, 8);
    EXPECT_EQ(a->GetTaskFlags(), 0u);
}

// ---- sweeps ------------------------------------------------------------------------------

TEST_F(TaskTree, SweepDeletesAKilledTaskWithItsSubtree) {
    std::vector<int32_t> seenPass;
    a->on["CanDelete"] = [&] { seenPass.push_back(system.m_iCurrentPass); };
    a->Kill();
    Take();
    system.Sweep();
    // The whole subtree is asked before anything is destroyed. a1 was never killed itself, so it
    // gets its Kill from a's destructor.
    EXPECT_EQ(Take(), (Log{"a:CanDelete", "a1:CanDelete", "a:~", "a1:Kill", "a1:~"}));
    EXPECT_EQ(seenPass, std::vector<int32_t>{5});
    EXPECT_EQ(system.m_iCurrentPass, 0);
    EXPECT_EQ(system.m_iVisitCount, 4);  // r, a, b, s
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "b");

    // A killed root goes too, and the walk goes on past it.
    r->Kill();
    system.Sweep();
    EXPECT_EQ(Take(), (Log{"r:Kill", "r:CanDelete", "b:CanDelete", "r:~", "b:Kill", "b:~"}));
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "s");
    EXPECT_EQ(system.m_iVisitCount, 2);
}

TEST_F(TaskTree, RefusingDescendantKeepsTheKilledTaskForALaterSweep) {
    Probe* a2 = new Probe(a1, "a2", log);
    new Probe(a1, "a3", log);
    // Comes after the refusing a2, so it shows that the questions stop at the first refusal: a3 is
    // not asked until a2 agrees.
    a2->canDelete = false;
    a->Kill();
    s->Kill();
    Take();
    system.Sweep();
    // Asked depth first up to the refusal; a stays with its subtree; the sweep goes on past it.
    EXPECT_EQ(Take(), (Log{"a:CanDelete", "a1:CanDelete", "a2:CanDelete", "s:CanDelete", "s:~"}));
    EXPECT_EQ(system.m_iVisitCount, 4);  // r, a, b, s
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "ab");

    // The live tasks under their killed ancestor no longer run.
    system.RunUpdate();
    EXPECT_EQ(Take(), (Log{"r:Update", "b:Update", "b:UpdateAfterChildren", "r:UpdateAfterChildren"}));

    // A refusal by the killed task itself ends the question at once, so its descendants are not
    // asked.
    a->canDelete = false;
    system.Sweep();
    EXPECT_EQ(Take(), (Log{"a:CanDelete"}));

    a->canDelete = true;
    a2->canDelete = true;
    system.Sweep();
    EXPECT_EQ(Take(), (Log{"a:CanDelete", "a1:CanDelete", "a2:CanDelete", "a3:CanDelete", "a:~", "a1:Kill",
                           "a1:~", "a2:Kill", "a2:~", "a3:Kill", "a3:~"}));
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "b");
}

TEST_F(TaskTree, KilledBitClearedBeforeTheSweepKeepsTheTask) {
    b->Kill();
    b->SetTaskFlags(b->GetTaskFlags() & ~RV_TASK_KILLED);
    Take();
    system.Sweep();
    system.RunUpdate();
    EXPECT_EQ(Take(), Expect(kPasses[1], {"r<", "a<", "a1<", "a1>", "a>", "b<", "b>", "r>", "s<", "s>"}));

    // Cleared while the sweep asks: the task is killed again before it goes.
    b->on["CanDelete"] = [&] { b->SetTaskFlags(0); };
    b->Kill();
    system.Sweep();
    EXPECT_EQ(Take(), (Log{"b:Kill", "b:CanDelete", "b:Kill", "b:~"}));
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "a");
}

TEST_F(TaskTree, ForceSweepDestroysKilledTasksOfTheFirstTreeBottomUp) {
    // Gives a killed task below a live one below a killed one. a1 is neither killed nor willing to
    // go, yet it is killed and destroyed with a, while a2 needs no second Kill.
    Probe* a2 = new Probe(a1, "a2", log);
    a1->canDelete = false;
    a2->Kill();
    a->Kill();
    s->Kill();
    Take();
    system.ForceSweep();
    // No CanDelete; deepest first; the second root is not looked at.
    EXPECT_EQ(Take(), (Log{"a1:Kill", "a2:~", "a1:~", "a:~"}));
    EXPECT_EQ(system.m_iVisitCount, 3);  // r, a, b
    EXPECT_EQ(system.m_iCurrentPass, 0);
    EXPECT_EQ(Chain(r, r->m_pFirstChild), "b");
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "rs");

    // A killed first root is destroyed and the next root takes its place.
    r->Kill();
    system.ForceSweep();
    EXPECT_EQ(Take(), (Log{"r:Kill", "b:Kill", "b:~", "r:~"}));
    // s has been killed since the first part and still survives this call, although it is now the
    // first root: one call handles one tree only.
    EXPECT_EQ(Chain(nullptr, system.m_pFirstRoot), "s");
}

// ---- kills over many tasks and searches --------------------------------------------------

TEST_F(TaskTree, KillFamilies) {
    Probe* a2 = new Probe(a1, "a2", log);
    // The three calls differ in reach. The first kills all descendants, children before their
    // parents; the second only direct children; the third only roots. None of them kills the task
    // it is called on.
    struct Case {
        const char* name;
        std::function<void()> call;
        Log expected;
    } cases[] = {
        {"NotifyChildrenBeforeDelete", [&] { r->NotifyChildrenBeforeDelete(); },
         {"a2:Kill", "a1:Kill", "a:Kill", "b:Kill"}},
        {"KillChildren", [&] { r->KillChildren(); }, {"a:Kill", "b:Kill"}},
        {"KillAllRoots", [&] { system.KillAllRoots(); }, {"r:Kill", "s:Kill"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        EXPECT_EQ(Take(), c.expected);
        for (Probe* task : {r, a, a1, a2, b, s}) {
            task->SetTaskFlags(0);
        }
    }
}

TEST_F(TaskTree, FindBySerial) {
    // Gives serial 4 a killed owner, the one case where the two searches differ: any finds b and
    // live finds nothing.
    b->Kill();
    struct Case {
        int32_t serial;
        RvTask* start;
        RvTask* any;
        RvTask* live;
    } cases[] = {
        {1, nullptr, r, r},  {3, nullptr, a1, a1}, {5, nullptr, s, s},      {4, nullptr, b, nullptr},
        {3, a, a1, a1},      {2, a, a, a},         {4, a, nullptr, nullptr}, {5, r, nullptr, nullptr},
        {4, r, b, nullptr},  {0, nullptr, nullptr, nullptr}, {6, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "serial " << c.serial << (c.start ? " from a task" : ""));
        // Called on s throughout, although most matches lie outside its tree: the start argument
        // sets the range, not the task the call is made on.
        EXPECT_EQ(s->FindBySerial(c.serial, c.start), c.any);
        EXPECT_EQ(s->FindLiveBySerial(c.serial, c.start), c.live);
    }
}

}  // namespace
