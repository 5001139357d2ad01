/*
 * Two sub-screens that post a single message to the game manager on their first update and then
 * kill themselves, and the factory functions, which return null for a null parent or a failed
 * allocation.
 */
#include "ui/screens.h"

#include "app/game_mgr.h"
#include "app/mode_ctrl.h"

#include <new>

CGameSubScreen::CGameSubScreen(RvTask* parent, int32_t message) : RvTask(parent), m_message(message) {}

void CGameSubScreen::Update() {
    if (!m_sent) {
        m_sent = 1;
        GmMgr_SendMessage(m_message);
        Kill();
    }
}

CRanking::CRanking(RvTask* parent, int32_t newPlace) : CGameSubScreen(parent, 11), m_newPlace(newPlace) {}

void CRanking::Update() {
    if (!m_sent) {
        // Chosen before the base update posts it: place 1 with a jackpot sends 12, everything else
        // 11. Once m_sent is set the message stays fixed.
        m_message = (m_newPlace == 1 && GmMgr_IsJackpot()) ? 12 : 11;
    }
    CGameSubScreen::Update();
}

namespace {

template <typename Screen, typename... Args> Screen* Spawn(RvTask* parent, Args... args) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) Screen(parent, args...);
}

} // namespace

CCharacterSelect* CharacterSelect_Create(RvTask* parent) { return Spawn<CCharacterSelect>(parent); }
CCharacterZoneSelect* CharacterZoneSelect_Create(RvTask* parent) { return Spawn<CCharacterZoneSelect>(parent); }
CNameEntry* NameEntry_Create(RvTask* parent) { return Spawn<CNameEntry>(parent); }
CRanking* RankingCreate(RvTask* parent, int32_t newPlace) { return Spawn<CRanking>(parent, newPlace); }
