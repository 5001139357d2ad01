#include "track/obstacle.h"

Obstacle::Obstacle(ZeObject3D* model) : GTEntity(model) {}

Obstacle::~Obstacle() = default;

void Obstacle::SetCollisionBox(const ZeVector&, const ZeVector&, const ZeVector3i&) {}
