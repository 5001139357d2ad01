/*
 * Publishes one root task through a file-level pointer that the constructor sets and the
 * destructor clears. TestRoot_Get has to run first: until a root exists, setting the current
 * screen has no effect and reading it gives null.
 */
#include "app/test_root.h"

#include "app/my_app.h"

#include <new>

namespace {

TestRoot* g_pTestRoot = nullptr;

} // namespace

TestRoot::TestRoot(RvTaskSystem* system) : RvTask(system) {
    g_pTestRoot = this;
}

TestRoot::~TestRoot() {
    if (g_pTestRoot == this) {
        g_pTestRoot = nullptr;
    }
}

TestRoot* TestRoot_Get(RvTaskSystem* system) {
    // An existing root is returned whatever `system` is; the argument matters only on creation.
    if (g_pTestRoot != nullptr) {
        return g_pTestRoot;
    }
    RvTaskSystem* owner = system != nullptr ? system : g_RvTaskSystem;
    if (owner == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) TestRoot(owner);
}

void TestRoot_SetCurrent(RvTask* screen) {
    if (g_pTestRoot != nullptr) {
        g_pTestRoot->m_pCurrent = screen;
    }
}

RvTask* TestRoot_GetCurrent() {
    if (g_pTestRoot == nullptr) {
        return nullptr;
    }
    // The current screen is a child: forget it once it is no longer among them.
    for (RvTask* child = g_pTestRoot->m_pFirstChild; child != nullptr; child = child->GetNext()) {
        if (child == g_pTestRoot->m_pCurrent) {
            return child;
        }
    }
    g_pTestRoot->m_pCurrent = nullptr;
    return nullptr;
}
