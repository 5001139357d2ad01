// Collision mesh file bytes read as a triangle-mesh shape: the reader's checks, the weld, and the
// bounding-volume tree and edge map built over what loads, then one ray through the shape.
// The first byte picks the group mask.
#include "scene/collision_shape.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const uint32_t kMasks[] = {0xFFFFFFFFu, 0x808000u, 0x8000u, 0x800000u};
    const uint32_t mask = kMasks[data[0] & 3];
    PolygonsShape* shape = new PolygonsShape(data + 1, size - 1, mask, "fuzz.col");
    const MyTriangleMesh* mesh = shape->GetMesh();
    for (int i = -1; i <= mesh->GetPartCount(); ++i) {
        (void)shape->GetPartFlags(i);
    }
    if (shape->GetPhysicsShape()) {
        btCollisionObject object;
        object.setCollisionShape(shape->GetPhysicsShape());
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(btVector3(0, 100, 0));
        to.setOrigin(btVector3(0, -100, 0));
        btCollisionWorld::ClosestRayResultCallback callback(from.getOrigin(), to.getOrigin());
        btCollisionWorld::rayTestSingle(from, to, &object, shape->GetPhysicsShape(), object.getWorldTransform(),
                                        callback);
    }
    shape->Release();
    return 0;
}
