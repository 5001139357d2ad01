// Obstacles: the static dangers of the track, and the base of the debris pieces. Main thread only.
#pragma once

#include "track/gt_entity.h"

#include "zerith/ze_math.h"

class Obstacle : public GTEntity {
public:
    explicit Obstacle(ZeObject3D* model);
    ~Obstacle() override;

    // The collision box of the concrete kinds; empty here.
    virtual void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);
};
