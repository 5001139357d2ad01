#include "ui/screens.h"

#include "app/mode_ctrl.h"

#include <new>

CModeScreen::CModeScreen(RvTaskSystem* system) : RvTask(system) {}

CModeScreen::~CModeScreen() = default;

void CModeScreen::Update() {
    if (!m_bEnded) {
        m_bEnded = true;
        ModeCtrl_GoNextMode();
    }
}

namespace {

template <typename Screen> void CreateScreen() {
    if (g_CModeCtrl == nullptr || g_CModeCtrl->m_pSystem == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) Screen(g_CModeCtrl->m_pSystem));
}

} // namespace

void CLeftTicket_Create() {
    CreateScreen<CLeftTicket>();
}

void CLogo_Create() {
    CreateScreen<CLogo>();
}

void CTitle_Create() {
    CreateScreen<CTitle>();
}

void CDemo_Create() {
    CreateScreen<CDemo>();
}

void CTutorial_Create() {
    CreateScreen<CTutorial>();
}

void CStaffRoll_Create() {
    CreateScreen<CStaffRoll>();
}
