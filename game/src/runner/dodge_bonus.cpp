/*
 * Turns the runner's actions into pending dodge records and later into score. An action is matched
 * with an object in the runner's lane and kept in a list chosen by stage type: m_obstacles for
 * objects ahead, m_missiles for objects behind. Update then looks for the recorded owner tags on
 * the other side of the runner, and CheckList removes each record it finds there, paying only if
 * the runner is still up. In the boss stage Update also registers missiles itself, so one can be
 * recorded without an action.
 */
#include "runner/dodge_bonus.h"

#include "app/game_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "runner/character.h"
#include "track/track_info.h"

#include <algorithm>

namespace {

// Bits 0 to 9, exactly the ten kinds ObstacleAward switches on; a new obstacle kind needs both
// places changed.
constexpr int32_t kObstacleMask = 1023;
constexpr int32_t kMissileMask = 0x200000;
constexpr int kStageBoss = 2;

constexpr int32_t kActionJump = 2;
constexpr int32_t kActionRoll = 4;
constexpr int32_t kActionLane = 8;

constexpr int32_t kDodgeUp = 2;
constexpr int32_t kDodgeDown = 4;
constexpr int32_t kDodgeSide = 8;
constexpr int32_t kDodgePassMissile = 16;
constexpr int32_t kDodgeJumpMissile = 32;
constexpr int32_t kDodgeDuckMissile = 64;

constexpr int kWindowJumpMissile = 3;
constexpr int kWindowDuckMissile = 4;

// The dodge type an obstacle of `kind` pays for `action`; 0 for none.
int32_t ObstacleAward(int32_t kind, int32_t action) {
    const bool jump = (action & kActionJump) != 0;
    const bool lane = (action & kActionLane) != 0;
    const bool roll = (action & kActionRoll) != 0;
    // Per kind: the type for a jump, else a lane change, else a roll.
    int32_t onJump = 0, onLane = 0, onRoll = 0;
    switch (kind) {
    case 1: case 2: case 4: case 8: case 512: onJump = kDodgeUp; onLane = kDodgeSide; break;
    case 16: onJump = kDodgeUp; break;
    case 32: onJump = kDodgeUp; onLane = kDodgeSide; onRoll = kDodgeDown; break;
    case 64: onJump = kDodgeUp; onRoll = kDodgeSide; break;
    case 128: onRoll = kDodgeUp; break;
    case 256: onLane = kDodgeUp; break;
    default: return 0;
    }
    // The first action bit set decides, even when its entry is 0: jump and roll together on kind
    // 128 return onJump, which is 0, and never reach onRoll.
    if (jump) return onJump;
    if (lane) return onLane;
    if (roll) return onRoll;
    return 0;
}

int32_t MissileAward(int32_t type) {
    if ((type & kDodgePassMissile) != 0) return kDodgePassMissile;
    if ((type & kDodgeJumpMissile) != 0) return kDodgeJumpMissile;
    if ((type & kDodgeDuckMissile) != 0) return kDodgeDuckMissile;
    return 0;
}

} // namespace

DodgeBonusDetector::DodgeBonusDetector(Character* runner) : m_runner(runner) {
    // Row order is the window index: RegisterObstacleDodge uses 0 to 2, RegisterMissileDodge 3 and
    // 4. The numbers are read once here, so a later script change does not reach an existing
    // detector.
    static const char* const kNames[5][2] = {
        {"DUCKDIS_MIN_JUMP", "DUCKDIS_MAX_JUMP"},
        {"DUCKDIS_MIN_ROLL", "DUCKDIS_MAX_ROLL"},
        {"DUCKDIS_MIN_LR", "DUCKDIS_MAX_LR"},
        {"DUCKDIS_MIN_JUMPMISSIL", "DUCKDIS_MAX_JUMPMISSIL"},
        {"DUCKDIS_MIN_DUCKMISSIL", "DUCKDIS_MAX_DUCKMISSIL"},
    };
    for (int i = 0; i < 5; ++i) {
        m_min[i] = ScriptMgr_GetGlobalNumber(kNames[i][0]);
        m_max[i] = ScriptMgr_GetGlobalNumber(kNames[i][1]);
    }
}

void DodgeBonusDetector::OnAction(int32_t action) {
    if (GmMgr_GetStageType() == kStageBoss) {
        RegisterMissileDodge(action);
    } else {
        RegisterObstacleDodge(action);
    }
}

void DodgeBonusDetector::RegisterObstacleDodge(int32_t action) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) return;
    const float d = CharacterGetRunDistance();
    std::vector<TrackObjectHit> hits;
    info->FindObjectsInRange(&hits, d, d + 32.0f, kObstacleMask, CharacterGetLane());
    if (hits.empty()) return;
    const TrackObjectHit& hit = hits.front();
    const float D = hit.distance;
    const int b = action == kActionRoll ? 1 : action == kActionLane ? 2 : 0;
    const float r = CharacterGetSpeedRate();
    // The window lies before the object and stretches with the speed rate. With D 100, minimum 2,
    // maximum 10 and rate 1.5 the action counts from 85 to 97.
    if (!(D - m_max[b] * r <= d && d <= D - m_min[b] * r)) return;
    // One record per object: the first action in the window stays, and a later one on the same
    // object is ignored.
    const bool known = std::any_of(m_obstacles.begin(), m_obstacles.end(),
                                   [&](const PendingDodge& p) { return p.object == hit.ownerTag; });
    if (!known) m_obstacles.push_back(PendingDodge{hit.ownerTag, action, hit.kind});
}

void DodgeBonusDetector::RegisterMissileDodge(int32_t action) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) return;
    const float d = CharacterGetRunDistance();
    std::vector<TrackObjectHit> hits;
    info->FindObjectsInRange(&hits, d - 32.0f, d, kMissileMask, CharacterGetLane());
    if (hits.empty()) return;
    const TrackObjectHit& hit = hits.front();
    const float D = hit.distance;
    // Pass is the fallback for actions other than jump and lane change, including the 1 that
    // Update sends, and it skips the window test below.
    int32_t type = kDodgePassMissile;
    int b = 0;
    if (action == kActionJump) {
        type = kDodgeJumpMissile;
        b = kWindowJumpMissile;
    } else if (action == kActionLane) {
        type = kDodgeDuckMissile;
        b = kWindowDuckMissile;
    }
    const float r = CharacterGetSpeedRate();
    // Mirrors the obstacle test because the missile is behind: with D 90, minimum 1, maximum 6 and
    // rate 1 the runner must be between 91 and 96.
    if (type != kDodgePassMissile && !(D + m_min[b] * r <= d && d <= D + m_max[b] * r)) return;
    for (PendingDodge& p : m_missiles) {
        if (p.object == hit.ownerTag) {
            // A plain pass recorded in an earlier frame is upgraded to the jump or duck type;
            // after that the first such type stays.
            if (p.action == kDodgePassMissile && type != kDodgePassMissile) p.action = type;
            return;
        }
    }
    m_missiles.push_back(PendingDodge{hit.ownerTag, type, hit.kind});
}

void DodgeBonusDetector::Update() {
    if (CharacterIsAtTrackEnd()) return;
    if (StageMgr_GetTrackInfo() == nullptr) return;
    const float d = CharacterGetRunDistance();
    if (GmMgr_GetStageType() == kStageBoss) {
        RegisterMissileDodge(1);
        CheckList(&m_missiles, d, d + 32.0f, true);
    } else {
        // An obstacle counts as passed once it lies 2 to 8 units behind the runner.
        CheckList(&m_obstacles, d - 8.0f, d - 2.0f, false);
    }
}

void DodgeBonusDetector::Clear() {
    m_obstacles.clear();
    m_missiles.clear();
}

void DodgeBonusDetector::CheckList(std::vector<PendingDodge>* list, float from, float to, bool missiles) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) return;
    const int32_t mask = missiles ? kMissileMask : kObstacleMask;
    std::vector<TrackObjectHit> hits[3];
    // All three lanes are searched, since the runner may have left the lane in which the record
    // was made.
    for (int lane = 0; lane < 3; ++lane) info->FindObjectsInRange(&hits[lane], from, to, mask, lane);
    for (size_t i = 0; i < list->size();) {
        const PendingDodge record = (*list)[i];
        bool found = false;
        for (const auto& laneHits : hits) {
            for (const TrackObjectHit& h : laneHits) found = found || h.ownerTag == record.object;
        }
        if (!found) {
            ++i;
            continue;
        }
        // A dead or stumbling runner loses the record without pay, as the erase below happens
        // either way.
        if (!CharacterIsDead() && !CharacterIsDeathFinished() && !CharacterIsStumbling()) {
            const int32_t type = missiles ? MissileAward(record.action) : ObstacleAward(record.kind, record.action);
            if (type != 0) Score_AddDodge(uint32_t(type));
        }
        // The next record slides into index i, so i is not advanced here.
        list->erase(list->begin() + std::ptrdiff_t(i));
    }
}
