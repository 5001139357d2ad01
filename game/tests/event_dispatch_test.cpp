/*
 * Checks the event hub and the delegates its callbacks travel in. The test listeners append their
 * names to one global log, so the order and number of calls can be compared with an expected list.
 * The hub is static and refers to listeners by address, so the fixture empties the log before a
 * test and the hub after it. The delegate test runs without the fixture and resets the log itself.
 */
#include "app/event_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using K::UTILITY::Delegate0;
using K::UTILITY::Delegate1;

// Call log shared by the listeners here. OnOther adds an apostrophe to the name, so the log also
// tells which method ran.
std::vector<std::string> g_calls;

struct Listener {
    std::string name;
    // Lets a case change the hub from inside a callback, while the raise that made the call is
    // still walking its list.
    std::function<void(Listener*)> action;  // run during the call
    void OnEvent(void* argument) {
        g_calls.push_back(name);
        // Counting through the argument shows that one pointer reaches every listener. A raise
        // without an argument passes null and skips this.
        if (argument) {
            *static_cast<int*>(argument) += 1;
        }
        if (action) {
            // Assigning to `action` destroys the closure it held. Running a copy keeps the
            // captured pointers alive until the call returns.
            auto run = action;  // the action may replace itself
            run(this);
        }
    }
    void OnOther(void*) { g_calls.push_back(name + "'"); }
};

class EventDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    // Many listeners are locals of a test, so their entries must not survive into the next one.
    void TearDown() override { EventDispatch::Clear(); }
};

TEST_F(EventDispatchTest, ListenersRunInPriorityOrderEqualOnesInRegistrationOrder) {
    Listener a{"a", nullptr}, b{"b", nullptr}, c{"c", nullptr}, d{"d", nullptr};
    EventDispatch::AddListener("OnStagePhaseChange", &a, &Listener::OnEvent, 5);
    EventDispatch::AddListener("OnStagePhaseChange", &b, &Listener::OnEvent, 1);
    EventDispatch::AddListener("OnStagePhaseChange", &c, &Listener::OnEvent, 5);
    EventDispatch::AddListener("OnStagePhaseChange", &d, &Listener::OnEvent, 0);
    int count = 0;
    EventDispatch::GenerateEvent("OnStagePhaseChange", &count);
    // Lower numbers run first: d (0), b (1), then a and c, which share 5 and keep the order they
    // were added in.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"d", "b", "a", "c"}));
    EXPECT_EQ(count, 4);
    // Unknown names are harmless.
    EventDispatch::GenerateEventNoArg("OnNeverRegistered");
    EventDispatch::RemoveListener("OnNeverRegistered", &a);
    EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(EventDispatchTest, SecondRegistrationOfAnOwnerKeepsTheFirst) {
    Listener a{"a", nullptr}, b{"b", nullptr};
    EventDispatch::AddListener("OnDashStarted", &a, &Listener::OnEvent, 10);
    EventDispatch::AddListener("OnDashStarted", &b, &Listener::OnEvent, 5);
    EventDispatch::AddListener("OnDashStarted", &a, &Listener::OnOther, 0);  // ignored
    EventDispatch::AddListener("OnDashStop", &a, &Listener::OnOther, 0);     // another name: listed
    EventDispatch::GenerateEventNoArg("OnDashStarted");
    EventDispatch::GenerateEventNoArg("OnDashStop");
    // Had the second registration replaced the first, a' would lead the list at priority 0. The
    // owner check is per event name, so OnDashStop still accepts a.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b", "a", "a'"}));
}

TEST_F(EventDispatchTest, RemoveOwnerLeavesTheOthersInOrder) {
    Listener gone{"gone", nullptr}, x{"x", nullptr}, y{"y", nullptr};
    for (const char* name : {"OnSpringStart", "OnSpringEnd", "OnBriskoDeath"}) {
        EventDispatch::AddListener(name, &x, &Listener::OnEvent, 1);
        EventDispatch::AddListener(name, &gone, &Listener::OnEvent, 2);
        EventDispatch::AddListener(name, &y, &Listener::OnEvent, 3);
    }
    // One call must take the owner out of all three events. It sits between x and y in each, so
    // the links on both sides are tested.
    EventDispatch::RemoveOwner(&gone);
    for (const char* name : {"OnSpringStart", "OnSpringEnd", "OnBriskoDeath"}) {
        EXPECT_EQ(EventDispatch::Find(name)->Owners(), (std::list<const void*>{&x, &y}));
    }
    EventDispatch::RemoveOwner(&x);
    EventDispatch::RemoveOwner(&y);
    EventDispatch::GenerateEventNoArg("OnSpringStart");  // emptied list: nothing called
    EXPECT_TRUE(g_calls.empty());
    // Find is dereferenced here, so a name must stay known after its last listener has gone.
    EXPECT_EQ(EventDispatch::Find("OnSpringStart")->Count(), 0u);
}

// Callbacks that change the hub while it raises the event. Listeners a (0), b (1), c (2), d (3)
// on "E"; b's action is the case's; the expected calls are those of the first and a second raise.
TEST_F(EventDispatchTest, ChangesDuringARaiseFollowTheWalkRules) {
    struct Case {
        const char* what;
        std::function<void(Listener* self, Listener* c, Listener* e)> action;
        std::vector<std::string> first;
        std::vector<std::string> second;
    };
    // A listener added during a raise waits for the next one, even if its place lies ahead of the
    // walk: e joins at priority 2 behind c and is first called in the second raise. A later
    // listener that is removed is skipped at once.
    const Case cases[] = {
        {"removes itself", [](Listener* self, Listener*, Listener*) { EventDispatch::RemoveListener("E", self); },
         {"a", "b", "c", "d"}, {"a", "c", "d"}},
        {"removes a later listener", [](Listener*, Listener* c, Listener*) { EventDispatch::RemoveOwner(c); },
         {"a", "b", "d"}, {"a", "b", "d"}},
        {"adds a listener after itself",
         [](Listener*, Listener*, Listener* e) { EventDispatch::AddListener("E", e, &Listener::OnEvent, 2); },
         {"a", "b", "c", "d"}, {"a", "b", "c", "e", "d"}},
        {"raises another event",
         [](Listener*, Listener*, Listener*) { EventDispatch::GenerateEventNoArg("F"); },
         {"a", "b", "f", "c", "d"}, {"a", "b", "c", "d"}},
        {"raises the same event once more",
         [](Listener* self, Listener*, Listener*) {
             // Cleared before the nested raise, or b would raise E again without end. The inner
             // walk runs a, b, c, d in full, then the outer one resumes with c, d.
             self->action = nullptr;
             EventDispatch::GenerateEventNoArg("E");
         },
         {"a", "b", "a", "b", "c", "d", "c", "d"}, {"a", "b", "c", "d"}},
        {"removes itself from a nested raise, then the walk goes on",
         [](Listener* self, Listener*, Listener*) {
             // The inner raise removes b while the outer walk is still standing on b's entry. The
             // outer walk must still find its way on to c and d.
             self->action = [](Listener* me) { EventDispatch::RemoveOwner(me); };
             EventDispatch::GenerateEventNoArg("E");
         },
         {"a", "b", "a", "b", "c", "d", "c", "d"}, {"a", "c", "d"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Heap listeners: a freed entry or owner that is still touched shows under the sanitizer.
        auto* a = new Listener{"a", nullptr};
        auto* b = new Listener{"b", nullptr};
        auto* c = new Listener{"c", nullptr};
        auto* d = new Listener{"d", nullptr};
        auto* e = new Listener{"e", nullptr};
        auto* f = new Listener{"f", nullptr};
        // Hands the case's action the listeners it may need: c to remove, e to add. Capturing k by
        // reference is fine because the table outlives the loop body.
        b->action = [&k, c, e](Listener* self) { k.action(self, c, e); };
        EventDispatch::AddListener("E", a, &Listener::OnEvent, 0);
        EventDispatch::AddListener("E", b, &Listener::OnEvent, 1);
        EventDispatch::AddListener("E", c, &Listener::OnEvent, 2);
        EventDispatch::AddListener("E", d, &Listener::OnEvent, 3);
        EventDispatch::AddListener("F", f, &Listener::OnEvent, 0);
        g_calls.clear();
        EventDispatch::GenerateEventNoArg("E");
        EXPECT_EQ(g_calls, k.first);
        // With the action gone, the second raise shows just what the first one left in the list.
        b->action = nullptr;
        g_calls.clear();
        EventDispatch::GenerateEventNoArg("E");
        EXPECT_EQ(g_calls, k.second);
        // Comes before the deletes, so that no entry is left pointing at a freed listener.
        EventDispatch::Clear();
        for (Listener* l : {a, b, c, d, e, f}) {
            delete l;
        }
    }
}

TEST_F(EventDispatchTest, AListenerMayDeleteItsOwnerDuringItsCall) {
    // The respawn clean-up pattern: the callback destroys the object, whose destructor removes
    // its entries.
    struct SelfDeleting {
        void OnEvent(void*) {
            g_calls.push_back("dying");
            // Nothing of the object may be touched after this. The destructor removes the entry
            // whose callback is still running, so the hub must not rely on that entry or its owner
            // once the call returns.
            delete this;
        }
        ~SelfDeleting() { EventDispatch::RemoveOwner(this); }
    };
    Listener after{"after", nullptr};
    auto* dying = new SelfDeleting();
    EventDispatch::AddListener("OnClearTrackForRespawn", dying, &SelfDeleting::OnEvent, 0);
    EventDispatch::AddListener("OnClearTrackForRespawn", &after, &Listener::OnEvent, 1);
    EventDispatch::GenerateEventNoArg("OnClearTrackForRespawn");
    EventDispatch::GenerateEventNoArg("OnClearTrackForRespawn");
    // The first raise logs dying and still reaches after. The second finds after alone.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"dying", "after", "after"}));
}

int g_static_calls = 0;
void StaticTarget() { ++g_static_calls; }

TEST(Delegate, CopiesCallTheSameTargetAndOutliveNothing) {
    Listener target{"t", nullptr};
    g_calls.clear();
    Delegate1<void*, void> source(&target, &Listener::OnEvent);
    {
        // The inner scope ends the copy before the source is called again, which would show a
        // target shared and freed by the copy.
        Delegate1<void*, void> copy(source);
        EXPECT_TRUE(copy == source);
        copy(nullptr);
    }
    source(nullptr);  // the copy's end left the source working
    EXPECT_EQ(g_calls, (std::vector<std::string>{"t", "t"}));

    Delegate1<void*, void> other(&target, &Listener::OnOther);
    Listener second{"s", nullptr};
    Delegate1<void*, void> other_object(&second, &Listener::OnEvent);
    // Equality needs both the same object and the same method. Two empty delegates are equal,
    // while an empty one differs from a bound one.
    EXPECT_FALSE(other == source);
    EXPECT_FALSE(other_object == source);
    EXPECT_TRUE((Delegate1<void*, void>() == Delegate1<void*, void>()));
    EXPECT_FALSE((Delegate1<void*, void>() == source));

    Delegate1<void*, void> assigned;
    // Assigning twice makes the second assignment replace a bound target. The log then holds t and
    // not t', so the later one won.
    assigned = other;
    assigned = source;  // the earlier proxy is deleted, the new one cloned
    g_calls.clear();
    assigned(nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"t"}));
    assigned = Delegate1<void*, void>();
    EXPECT_TRUE(assigned.IsEmpty());
    assigned(nullptr);  // empty: nothing

    // A delegate can also hold a plain function, with no object to compare or call on.
    Delegate0<void> fn(&StaticTarget);
    Delegate0<void> fn_copy = fn;
    fn();
    fn_copy();
    EXPECT_EQ(g_static_calls, 2);
    EXPECT_TRUE(fn == fn_copy);
}

}  // namespace
