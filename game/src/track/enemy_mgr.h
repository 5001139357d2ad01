// The enemy manager: places enemies for the gameplay template analyser and makes destroyed
// enemies burst. This build creates the task only; it does nothing yet. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class EnemyMgr : public RvTask {
public:
    // A child task of the parent; null when allocation fails.
    static EnemyMgr* Create(RvTask* parent);

    explicit EnemyMgr(RvTask* parent);
    ~EnemyMgr() override;
};

// The most recently constructed manager; cleared by its destructor.
extern EnemyMgr* g_pEnemyMgr;
