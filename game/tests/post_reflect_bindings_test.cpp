// The reflection script rows: the REF_ constants, argument errors reported with the function's
// name, nothing without the manager, and ReflectOn / ReflectOff reaching the slots.
#include "render/reflect_mgr.h"
#include "script/resource_ids.h"
#include "post_compositor_support.h"

#include <memory>
#include <string>

namespace {

// The compositor's environment and camera set-up; these rows never make a compositor.
class ReflectBindings : public comptest::CompositorTest {};

TEST_F(ReflectBindings, ConstantsCarryTheirNumbers) {
    EXPECT_TRUE(Succeeds("assert(REF_REND_PRIM == 0 and REF_REND_OBJ == 1 and REF_REND_OBJ_HI == 2)"));
    EXPECT_TRUE(Succeeds("assert(REF_REND_CYLINDER == 3 and REF_REND_THROUGH == 4 and REF_REND_MIRROR == 5)"));
    // Not a bound for render types, which run up to 5. It matches the slots instead: the manager
    // takes 0 to 2 and refuses 3.
    EXPECT_TRUE(Succeeds("assert(REF_REND_MAX == 3)"));
    // Each kind is a bit of its own, so kinds can be combined; REF_KIND_ALL is 1 + 2 + 4 + 8 + 16
    // = 31.
    EXPECT_TRUE(Succeeds("assert(REF_KIND_CHARA == 1 and REF_KIND_BG == 2 and REF_KIND_ENEMY == 4)"));
    EXPECT_TRUE(Succeeds("assert(REF_KIND_FZM == 8 and REF_KIND_BOSS == 16 and REF_KIND_ALL == 31)"));
}

TEST_F(ReflectBindings, WrongArgumentsReportTheFunction) {
    // ReflectOn takes exactly 11 arguments: the rows give it 10, then 12, then 11 with text where
    // the normal's y belongs. ReflectOff takes exactly one number.
    const WrongCall cases[] = {
        {"ReflectOn(0, 0, 0, 0, 1, 0, 0, 0, 0, 1)", "ReflectOn"},
        {"ReflectOn(0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 31, 5)", "ReflectOn"},
        {"ReflectOn(0, 0, 0, 0, 'up', 0, 0, 0, 0, 1, 31)", "ReflectOn"},
        {"ReflectOff()", "ReflectOff"},
        {"ReflectOff(0, 1)", "ReflectOff"},
        {"ReflectOff({})", "ReflectOff"},
    };
    ExpectWrongCallsReported(cases);
}

TEST_F(ReflectBindings, WithoutTheManagerNothingHappens) {
    // The script text names ENV_ID_RenderTex0. An unregistered name would be nil, and the call
    // would fail as a wrong argument before reaching the manager check.
    ScriptRegisterResourceIds();  // as the scene manager does
    ASSERT_EQ(g_pReflectMgr, nullptr);
    EXPECT_TRUE(Succeeds("ReflectOn(0, 0, 0, 0, 1, 0, 0, ENV_ID_RenderTex0, 0, REF_REND_OBJ, REF_KIND_ALL)"
                         " ReflectOff(0)"));
    // The call must not leave a render target behind either.
    EXPECT_EQ(EnvMgr_GetEnvView(ENV_ID_RenderTex0), nullptr);
}

TEST_F(ReflectBindings, ReflectOnAndOffReachTheSlots) {
    ScriptRegisterResourceIds();  // as the scene manager does
    ASSERT_NE(CReflectMgr::Create(root_), nullptr);
    // The order is point, normal, slot, environment, camera, render type and kind. This fills slot
    // 0 with the point (1, 2, 3) and the normal (0, 0, -2).
    EXPECT_TRUE(Succeeds("ReflectOn(1, 2, 3, 0, 0, -2, 0, ENV_ID_DOFSelect, 11, REF_REND_OBJ_HI, REF_KIND_BG)"));
    int32_t env = -1;
    int32_t kind = -1;
    ReflectPlane plane{};
    ASSERT_EQ(ReflectMgr_GetReflect(&env, &kind, &plane), 1);
    EXPECT_EQ(env, ENV_ID_DOFSelect);
    EXPECT_EQ(kind, REF_KIND_BG);
    EXPECT_EQ(plane.point.x, 1.0f);
    EXPECT_EQ(plane.point.z, 3.0f);
    // The normal is stored at unit length, so -2 comes back as -1.
    EXPECT_EQ(plane.normal.z, -1.0f);
    EXPECT_EQ(g_pReflectMgr->slots[0].renderType, REF_REND_OBJ_HI);
    EXPECT_EQ(g_pReflectMgr->slots[0].cameraId, 11);
    EXPECT_TRUE(Succeeds("ReflectOff(0)"));
    EXPECT_EQ(ReflectMgr_GetReflect(), 0);
    // The manager answers 0 for these slots, but the binding does not turn that into a script
    // error.
    EXPECT_TRUE(Succeeds("ReflectOff(5) ReflectOff(-1)")) << "refused slots are no script error";
}

} // namespace
