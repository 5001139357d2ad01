#include "ui/screens.h"

#include "app/game_mgr.h"
#include "app/mode_ctrl.h"

#include <new>

CModeScreen::CModeScreen(RvTaskSystem* system) : RvTask(system) {}

CModeScreen::CModeScreen(RvTask* parent) : RvTask(parent) {}

CModeScreen::~CModeScreen() = default;

void CModeScreen::Update() {
    if (!m_bEnded) {
        m_bEnded = true;
        ModeCtrl_GoNextMode();
    }
}

CStaffRoll::CStaffRoll(RvTask* parent, int32_t character, int32_t stage)
    : CModeScreen(parent), m_inGame(1), m_character(character), m_stage(stage) {}

void CStaffRoll::Update() {
    if (!m_inGame) {
        CModeScreen::Update();
        return;
    }
    if (!m_bEnded) {
        m_bEnded = true;
        GameOver_Create(this);
    }
}

namespace {

template <typename Screen, typename... Args> Screen* Spawn(RvTask* parent, Args... args) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) Screen(parent, args...);
}

} // namespace

CStaffRoll* StaffRoll_Create(RvTask* parent, int32_t character, int32_t stage) {
    return Spawn<CStaffRoll>(parent, character, stage);
}

namespace {

template <typename Screen> void CreateScreen() {
    if (g_CModeCtrl == nullptr || g_CModeCtrl->m_pSystem == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) Screen(g_CModeCtrl->m_pSystem));
}

} // namespace

void CDemo_Create() {
    CreateScreen<CDemo>();
}

void CTutorial_Create() {
    CreateScreen<CTutorial>();
}

void CStaffRoll_Create() {
    CreateScreen<CStaffRoll>();
}

namespace {

int g_demoCount = 0;
int g_tutorialCount = 0;

} // namespace

CDemo::CDemo(RvTaskSystem* system) : CModeScreen(system) { ++g_demoCount; }

CDemo::~CDemo() { --g_demoCount; }

CTutorial::CTutorial(RvTaskSystem* system) : CModeScreen(system) { ++g_tutorialCount; }

CTutorial::~CTutorial() { --g_tutorialCount; }

int Tutorial_IsActive() { return g_tutorialCount > 0 ? 1 : 0; }

int Demo_IsActive() { return g_demoCount > 0 ? 1 : 0; }
