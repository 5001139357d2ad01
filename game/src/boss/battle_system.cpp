/*
 * Runs a boss battle as a list of phases and announces their starts and ends through events.
 * Prepare makes the boss and fills the list, Enable enters phase 0, and Update then feeds the
 * runner's distance to AdvanceTiming, which calls NextPhase when a phase is used up. The phase
 * index is the shared state: -1 means no battle, and both the end of the list and Reset return it
 * there.
 */
#include "boss/battle_system.h"

#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/script_mgr.h"
#include "boss/boss.h"
#include "boss/boss_demo.h"
#include "boss/boss_object.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "sound/sound_mgr.h"
#include "track/gameplay_template.h"

#include <cstring>

#include <new>

namespace {

BossBattleSystem* g_pBossBattleSystem = nullptr;

constexpr int kListenerPriority = 2;
constexpr float kCameraBlendFrames = 60.0f;

bool IsRedemptionPlay() { return BackupMgr_GetGameMode() == 0; }

BossMissileStep MissileStepFrom(const MissileEntry& entry) {
    BossMissileStep step;
    step.fireDelay = entry.a;
    step.trackOffset = entry.b;
    for (int lane = 0; lane < 3; ++lane) {
        // Bits 1 to 3 of `entry.c` select lanes 0 to 2 and bit 0 is ignored: a value of 10 (binary
        // 1010) gives lanes 1, 0, 1.
        step.lanes[lane] = static_cast<uint8_t>((static_cast<uint32_t>(entry.c) >> (lane + 1)) & 1u);
    }
    step.speedBonus = entry.d;
    return step;
}

} // namespace

void BossBattlePhase::BeginAttackSteps() {
    attackStepsDone = false;
    const size_t n = attackSteps.size();
    if (!IsRedemptionPlay()) {
        attackStep = n > 0 ? 0 : -1;
    } else if (UseNewRedemptionAttack() != 0) {
        attackStep = n > 1 ? 0 : -1;
    } else {
        // With the three steps that Prepare adds, index 2 is the last, so the first NextAttackStep
        // call reaches 3, which is past the list, and finishes the hits.
        attackStep = n > 1 ? 2 : -1;
    }
}

int32_t BossBattlePhase::NextAttackStep() {
    attackStep += 1;
    if (attackStep >= static_cast<int32_t>(attackSteps.size())) {
        attackStep = -1;
        attackStepsDone = true;
    }
    return attackStep;
}

const BossAttackStep* BossBattlePhase::GetAttackStepAt(int32_t i) const {
    if (i < 0 || i >= static_cast<int32_t>(attackSteps.size())) {
        return nullptr;
    }
    return &attackSteps[static_cast<size_t>(i)];
}

BossBattleSystem* BossBattleSystem::Create(RvTask* parent) {
    if (g_pBossBattleSystem != nullptr) {
        return g_pBossBattleSystem;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) BossBattleSystem(parent);
}

BossBattleSystem* BossBattleSystem::GetInstance() { return g_pBossBattleSystem; }

BossBattleSystem::BossBattleSystem(RvTask* parent) : RvTask(parent) {
    g_pBossBattleSystem = this;
    EventDispatch::AddListener("BossMusicStart", this, &BossBattleSystem::OnBossMusicStart, kListenerPriority);
    EventDispatch::AddListener("BossMusicEnd", this, &BossBattleSystem::OnBossMusicEnd, kListenerPriority);
    if (IsRedemptionPlay()) {
        m_modeFlag = ScriptMgr_GetGlobalBool("USE_NEW_REDEMPTION_ATTACK") ? 1 : 0;
    }
    m_approachPieceCount = BossApproachPieceCount();
}

BossBattleSystem::~BossBattleSystem() {
    Reset();
    EventDispatch::RemoveOwner(this);
    if (g_pBossBattleSystem == this) {
        g_pBossBattleSystem = nullptr;
    }
}

void BossBattleSystem::DeleteBoss() {
    if (m_boss == nullptr) {
        return;
    }
    Boss* boss = m_boss;
    // Cleared before the delete, so GetBoss already answers null during the teardown and the
    // boss's destructor finds nothing to clear. Shutdown comes before the delete because it still
    // uses the controllers.
    m_boss = nullptr;
    boss->Shutdown();
    delete boss;
}

void BossBattleSystem::Prepare() {
    // A boss left by an earlier Prepare would otherwise react to every phase start as well.
    DeleteBoss();
    m_boss = new (std::nothrow) Boss(this);
    if (m_boss != nullptr) {
        m_boss->CreateControllers();
    }

    m_phases.clear();
    const int32_t mode = BackupMgr_GetGameMode();
    // The returned reference points into m_phases and holds only until the next add, which may
    // reallocate the vector, so each phase is completed before another is added.
    auto add = [this](const char* name, int32_t kind, int32_t camera, float duration) -> BossBattlePhase& {
        BossBattlePhase p;
        p.name = name;
        p.kind = kind;
        p.cameraKind = camera;
        p.duration = duration;
        m_phases.push_back(std::move(p));
        return m_phases.back();
    };
    // Game mode 1 gives the kinds 0, 1, 4, 7, 8, 10. Mode 0 starts at 7 and has 8 only with the
    // redemption option, so its shortest list is 7, 10.
    if (mode == 1) {
        add("Arrive", 0, 0, 1.0f);
        add("Intro", 1, 1, 5.0f);
        MissileSet missiles = DiffMgr_PopMissileSet();
        BossBattlePhase& attack = add("Attack Missle", 4, 2, missiles.lead);
        for (const MissileEntry& entry : missiles.entries) {
            attack.missileSteps.push_back(MissileStepFrom(entry));
        }
    }
    BossBattlePhase& transition = add("Transition to Vulnerable", 7, 0, 2.0f);
    if (mode == 0) {
        // 16 units for each approach piece plus 27: 9 pieces give 171, 20 pieces give 347.
        transition.trackLength = static_cast<float>(BossApproachPieceCount() * 16 + 27);
    }
    if (mode != 0 || BackupMgr_GetRedemptionOption68() != 0) {
        static const float kPauses[3] = {0.0f, 1.0f, 0.5f};
        BossBattlePhase& vulnerable = add("Vulnerable", 8, 0, 15.0f);
        for (int32_t i = 0; i < 3; ++i) {
            BossAttackStep step;
            step.start = 0.0f;
            step.window = DiffMgr_GetGestureParam0(i);
            step.pause = kPauses[i];
            step.mode = 5;
            vulnerable.attackSteps.push_back(step);
        }
    }
    add("Finish", 10, 3, 2.0f);

    m_phaseIndex = -1;
    m_running = false;
    // Prepare may run more than once, so the old registrations go first; otherwise a handler could
    // be registered twice. The music listeners stay out of this because the constructor adds them.
    EventDispatch::RemoveListener("OnGameDataLoaded", this);
    EventDispatch::RemoveListener("OnGameDataSaveRequest", this);
    EventDispatch::RemoveListener("OnSpringEnd", this);
    EventDispatch::AddListener("OnGameDataLoaded", this, &BossBattleSystem::OnGameDataLoaded, kListenerPriority);
    EventDispatch::AddListener("OnGameDataSaveRequest", this, &BossBattleSystem::OnGameDataSaveRequest,
                               kListenerPriority);
    EventDispatch::AddListener("OnSpringEnd", this, &BossBattleSystem::OnSpringEnd, kListenerPriority);

    LocateBossTemplate();

    // An active demo in game mode 0 turns the new attack on, whatever the constructor read from
    // the script global.
    if (BossDemo_IsActive() != 0 && mode == 0) {
        m_modeFlag = 1;
    }
}

void BossBattleSystem::LocateBossTemplate() {
    int32_t ordinal = 0;
    for (const auto& t : GameplayTemplateGetAll()) {
        if (t->GetType() != GT_TYPE_BOSS_BATTLE) {
            continue;
        }
        // The ordinal counts boss battle templates only: if one other template and one other boss
        // template come before the match, the result is 1, not 2. The text may stand anywhere in
        // the name.
        if (std::strstr(t->GetName(), "bossstraight1") != nullptr) {
            for (BossBattlePhase& p : m_phases) {
                p.bossTemplateIndex = ordinal;
                p.bossTemplateCount = 1;
            }
            return;
        }
        ++ordinal;
    }
}

// For the kinds 0, 4, 4, 7, all enabled, a call with 1 first moves to the end of the kind-4 run at
// 2 and answers 3; a call with -1 answers 0. The run is walked without looking at `enabled`.
int32_t BossBattleSystem::NextPhaseIndex(int32_t i) const {
    const int32_t count = static_cast<int32_t>(m_phases.size());
    if (i >= count) {
        return count;
    }
    if (i < 0) {
        i = -1;
    } else {
        const int32_t kind = m_phases[static_cast<size_t>(i)].kind;
        if (kind == 4 || kind == 6) {
            while (i + 1 < count && m_phases[static_cast<size_t>(i + 1)].kind == kind) {
                ++i;
            }
        }
    }
    for (int32_t j = i + 1; j < count; ++j) {
        if (m_phases[static_cast<size_t>(j)].enabled) {
            return j;
        }
    }
    return count;
}

int32_t BossBattleSystem::GetPhaseTemplateIndex(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(m_phases.size()) ? m_phases[static_cast<size_t>(i)].bossTemplateIndex : -1;
}

int32_t BossBattleSystem::GetPhaseTemplateCount(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(m_phases.size()) ? m_phases[static_cast<size_t>(i)].bossTemplateCount : -1;
}

void BossBattleSystem::Enable() {
    if (m_phaseIndex >= 0) {
        OxPrint("!!!WARNING!!!BossBattleSystem::Enable()--Phase:%d\r\n", m_phaseIndex);
        return;
    }
    OxPrint("BossBattleSystem::Enable()\r\n");
    m_enableCount += 1;
    m_startDistance = 0.0f;
    m_phaseDistance = 0.0f;
    m_lastDistance = 0.0f;
    m_phaseTime = 0.0f;
    // Phase 0 is entered directly, without NextPhaseIndex, so its `enabled` flag is not looked at.
    // The state is set before the events because listeners may query it.
    m_phaseIndex = 0;
    m_running = true;
    if (m_boss != nullptr && m_boss->GetDrovik() != nullptr) {
        m_boss->GetDrovik()->SetModelEnableDraw(1);
    }
    EventDispatch::GenerateEvent("OnBossBattleStart", nullptr);
    int32_t index = m_phaseIndex;
    EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
}

void BossBattleSystem::Update() {
    if (m_running) {
        AdvanceTiming(CharacterGetTravelled());
    }
}

void BossBattleSystem::AdvanceTiming(float distance) {
    if (!m_running || GetCurrentPhase() == nullptr) {
        return;
    }
    // Zero doubles as the mark for "not taken", so while the runner's distance is exactly 0 each
    // call ends here and timed phases do not advance either.
    if (m_startDistance == 0.0f) {
        m_startDistance = distance;
        return;
    }
    if (GetCurrentPhase()->IsDistanceDriven()) {
        const float rel = distance - m_startDistance;
        m_phaseDistance += rel - m_lastDistance;
        m_lastDistance = rel;
        // A 32-unit phase reached with 35 leaves 3 for the next, and one long step can end several
        // phases. A phase whose trackLength is still 0 ends at once, so lengths must be set
        // beforehand. The current phase is fetched again on each pass because NextPhase changes it
        // and listeners may empty the list.
        for (BossBattlePhase* phase = GetCurrentPhase();
             phase != nullptr && phase->IsDistanceDriven() && m_phaseDistance >= phase->trackLength;
             phase = GetCurrentPhase()) {
            m_phaseDistance -= phase->trackLength;
            NextPhase();
        }
        return;
    }
    if (GetCurrentPhase()->kind == 8) {
        return;
    }
    // The delta counts sixtieths of a second: a delta of 1 adds 1/60, so a 2-second phase lasts
    // 120 such frames.
    m_phaseTime += GetFrameDeltaGS() / 60.0f;
    for (BossBattlePhase* phase = GetCurrentPhase(); phase != nullptr && m_phaseTime >= phase->duration;
         phase = GetCurrentPhase()) {
        m_phaseTime -= phase->duration;
        NextPhase();
    }
}

void BossBattleSystem::Reset() {
    DeleteBoss();
    // The listeners go before the music events, so this system's own OnBossMusicEnd does not turn
    // the 0.5 into frames. Both events pass the same variable, so a listener that changes it in
    // the first affects the second.
    EventDispatch::RemoveOwner(this);
    float fade = 0.5f;
    EventDispatch::GenerateEvent("BossMusicEnd", &fade);
    EventDispatch::GenerateEvent("GameMusicStart", &fade);
    m_phases.clear();
    m_phaseIndex = -1;
    m_running = false;
}

BossBattlePhase* BossBattleSystem::GetPhase(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_phases.size())) {
        return nullptr;
    }
    return &m_phases[static_cast<size_t>(index)];
}

BossBattlePhase* BossBattleSystem::GetCurrentPhase() { return GetPhase(m_phaseIndex); }

int BossBattleSystem::NextPhase() {
    int32_t ending = m_phaseIndex;
    EventDispatch::GenerateEvent("OnBossBattlePhaseEnd", &ending);
    // The old phase is still current during its end event and the next one is looked up
    // afterwards, so what listeners change in the list or its `enabled` flags counts here.
    const int32_t next = NextPhaseIndex(m_phaseIndex);
    if (next >= static_cast<int32_t>(m_phases.size())) {
        EventDispatch::GenerateEvent("OnBossBattleEnd", nullptr);
        // Set after the event, so an Enable called by a listener of "OnBossBattleEnd" still finds
        // a phase current and only warns.
        m_phaseIndex = -1;
        return 0;
    }
    m_phaseIndex = next;
    BossBattlePhase& phase = m_phases[static_cast<size_t>(next)];
    phase.attackStep = -1;
    // Read before the event, because a listener may change the list and leave `phase` dangling.
    const int32_t cameraKind = phase.cameraKind;
    int32_t index = next;
    EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
    static const int32_t kCameraTypes[4] = {0, 4, 5, 7};
    if (cameraKind >= 0 && cameraKind < 4) {
        CameraChangeType(kCameraTypes[cameraKind], kCameraBlendFrames);
    }
    return 1;
}

void BossBattleSystem::OnBossMusicStart(void*) {
    if (m_bossMusicOn) {
        return;
    }
    m_bossMusicOn = true;
    SoundMgr_StopBGM();
    SoundMgr_PlayBGM(0, -1.0f, -1.0f);
}

void BossBattleSystem::OnBossMusicEnd(void* arg) {
    if (arg == nullptr) {
        return;
    }
    // The sender's own variable is converted, even when no boss music is on: 0.5 seconds becomes
    // 30 frames.
    float* seconds = static_cast<float*>(arg);
    *seconds *= 60.0f;  // later listeners of the same event see frames
    if (m_bossMusicOn) {
        SoundMgr_FadeOutBGM(*seconds);
        m_bossMusicOn = false;
    }
}

void BossBattleSystem::OnGameDataLoaded(void*) {}

void BossBattleSystem::OnGameDataSaveRequest(void*) {}

// Only lets the timing run; without a current phase AdvanceTiming still returns at once.
void BossBattleSystem::OnSpringEnd(void*) { m_running = true; }

BossBattleSystem* GetBossBattleSystem() { return g_pBossBattleSystem; }

void BossBattleSystem_Enable() {
    if (g_pBossBattleSystem != nullptr) {
        g_pBossBattleSystem->Enable();
    }
}

int32_t BossApproachPieceCount() { return BackupMgr_GetRedemptionOption68() != 0 ? 20 : 9; }

void BossBattleSystem_Stop() {
    if (g_pBossBattleSystem != nullptr) {
        g_pBossBattleSystem->Reset();
    }
}

Boss* GetBoss() { return g_pBossBattleSystem != nullptr ? g_pBossBattleSystem->GetBoss() : nullptr; }

int UseNewRedemptionAttack() { return g_pBossBattleSystem != nullptr ? g_pBossBattleSystem->m_modeFlag : 0; }
