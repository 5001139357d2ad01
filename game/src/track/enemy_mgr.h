// The enemy manager: places enemies for the gameplay template analyser and makes destroyed
// enemies burst into an effect drifting with the runner and three debris pieces with bodies.
// The global pointer names the most recently constructed manager; the free functions do nothing
// without it. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "track/gt_entity.h"
#include "zerith/ze_math.h"

#include <cstdint>

class SceneNode;

enum : int32_t {
    ENEMY_TYPE_CLAWBIT = 1,
    ENEMY_TYPE_SPIKE = 2,
};
// Explosion flags: the debris set (other values make only the effect).
enum : int32_t {
    ENEMY_EXPLODE_SPIKE = 4,
    ENEMY_EXPLODE_CLAWBIT = 8,
};

class EnemyMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static EnemyMgr* Create(RvTask* parent);

    explicit EnemyMgr(RvTask* parent);
    ~EnemyMgr() override;

    // Type 1 Clawbit, 2 Spike (others: nothing); `matrix` (run piece space, null: identity) is
    // read during the call. A piece without a part node gets no enemy.
    void PlaceEnemy(const EnemyRequest& request, int32_t type, const ZeMatrix* matrix);
    void Explode(int32_t flags, SceneNode* node);

    float effectSpeedFactor = 0.9f;
    float debrisSpeedScale = 6.5f;
    float debrisUpSpeed = 6.5f;
    float debrisSpin = 2.0f;
    float debrisTilt = 25.0f;
};

// The most recently constructed manager; cleared by its destructor.
extern EnemyMgr* g_pEnemyMgr;

// EnemyRequest: see the entity base (its direction word is the behaviour). A null request does
// nothing.
void EnemyMgr_PlaceEnemy(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
// Null node: nothing.
void EnemyMgr_Explode(int32_t flags, SceneNode* node);
