// Enemy collision entry bytes: the reader's checks, then the shapes of a collision over the entry
// built on a two-joint model and on no model.
#include "scene/char_collision_kit.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int32_t kEnemy = 1;
    if (!CharaColliTable_BuildFromData(kEnemy, data, size)) {
        return 0;
    }
    ZeMatrix joints[2];
    ZeMatrixIdentity(&joints[0]);
    ZeMatrixIdentity(&joints[1]);
    joints[1].m[13] = 1.0f;
    CharaColliModel model{joints, 2};
    {
        CCharaCollision withModel(kEnemy, nullptr, &model, 0, CHARA_COLLI_BODY);
        withModel.BuildShapes();
        CCharaCollision bare(kEnemy, nullptr, CharaColliNoModel(), 0, CHARA_COLLI_BODY);
        bare.BuildShapes();
        int32_t count = 0;
        (void)CharaColliTable_GetJoints(kEnemy, &count);
        (void)CharaColliTable_GetRagDoll(kEnemy, &count);
    }
    CharaColliTable_Remove(kEnemy);
    return 0;
}
