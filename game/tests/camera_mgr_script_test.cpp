// The camera script functions as a stage script calls them.
#include "app/script_mgr.h"
#include "script/resource_ids.h"
#include "camera_mgr_support.h"

namespace camera_mgr_test {
namespace {

// Runs a table of script snippets against one manager and then checks the state they left behind.
// The rows build on each other: positions are set before they are read back, and a motion is
// started before its frame and speed are checked. Changing the order of rows can therefore change
// results.
TEST_F(CameraMgrTest, TheCameraScriptFunctionsTheirDefaultsAndTheirArgumentErrors) {
    ScriptRegisterResourceIds();  // as the scene manager does
    LoadBank();
    // A reference into the manager, so the checks further down see what the scripts changed.
    CamCtrlState& s = mgr->GetStateA();
    struct Case {
        const char* script;
        bool ok;
    };
    const Case cases[] = {
        {"assert(CAMTYPE_START == 0 and CAMTYPE_FOLLOW == 0 and CAMTYPE_SETPIECE == 6 and CAMTYPE_MAX == 10)", true},
        {"assert(CAMCTRL_SLEEP == 0 and CAMCTRL_VELOTREK == 5 and CAM_ID_Game == 8 and CAM_ID_DebugCam == 51)", true},
        {"CameraSetControlMode(CAMCTRL_MANUAL)", true},
        {"CameraSetControlMode('x')", false},
        {"CameraSetControlMode()", false},
        {"CameraSetCameraPos(1, 2, 3) CameraSetTargetPos(4, 5, 6)", true},
        {"assert(CameraGetCameraPosX() == 1 and CameraGetCameraPosY() == 2 and CameraGetCameraPosZ() == 3)", true},
        {"assert(CameraGetCameraTgtX() == 4 and CameraGetCameraTgtY() == 5 and CameraGetCameraTgtZ() == 6)", true},
        {"CameraSetCameraPos(1, 2)", false},
        {"assert(CameraIsMotionEnd() and CameraIsOffsetMotionEnd())", true},
        {"CameraSetTraceParams(true)", true},
        {"CameraSetTraceParams()", false},
        {"CameraSetShake(1, 2, 3, 30)", false},
        {"CameraSetShake(1, 2, 3, 30.9, 0, 0)", true},
        {"CameraSetType(CAMTYPE_DEATH, 0.5)", true},
        {"CameraSetType(CAMTYPE_DEATH)", false},
        {"CameraSetFixedNearPlane(0.5) CameraSetFixedFarPlane(900)", true},
        {"CameraAddTarget(1, 2, 3)", true},
        {"CameraSetMotion(3, 0)", true},
        {"assert(CameraGetMaxMotionFrame() == 20 and not CameraIsMotionEnd())", true},
        {"CameraSetMotionSpeed(0.5) assert(CameraGetMotionSpeed() == 0.5)", true},
        {"CameraSetMotionFrame(20) assert(CameraGetMotionFrame() == 20 and CameraIsMotionEnd())", true},
        {"CameraSetMotion(3, 0, 'no')", false},
        {"CameraSetOffsetMotion(3, 2)", true},
        {"assert(not CameraIsOffsetMotionEnd())", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Succeeds(c.script), c.ok) << c.script;
    }
    EXPECT_EQ(s.trace.enabled, 1);
    // The script passed only the enabled flag; these four values are the defaults of the other
    // arguments.
    EXPECT_FLOAT_EQ(s.trace.stiffness, 36.0f);
    EXPECT_FLOAT_EQ(s.trace.damping, 12.0f);
    EXPECT_FLOAT_EQ(s.trace.deadZone, 0.0f);
    EXPECT_FLOAT_EQ(s.trace.verticalShare, 0.5625f);
    EXPECT_EQ(s.shake.active, 1);
    EXPECT_EQ(s.shake.kind, 6);
    EXPECT_EQ(s.shake.roll, 512);
    // The script passed 30.9: the duration is cut to whole frames, not rounded.
    EXPECT_FLOAT_EQ(s.shake.duration, 30.0f);
    ExpectNear(s.shake.amplitude, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(CameraGetType(), CAMTYPE_DEATH);
    // The script gives the blend length in seconds and the manager keeps it in frames at 60 per
    // second: 0.5 becomes 30.
    EXPECT_FLOAT_EQ(mgr->m_blendLength, 30.0f);
    EXPECT_FLOAT_EQ(mgr->m_fixedNear, 0.5f);
    EXPECT_FLOAT_EQ(mgr->m_fixedFar, 900.0f);
    // The snippets run without a frame in between, so no trace step has used up the target yet.
    ASSERT_EQ(s.trace.targets.size(), 1u);
    EXPECT_FLOAT_EQ(s.trace.targets[0].w, 1.0f);
    EXPECT_EQ(s.trace.targets[0].priority, 1);
    // Starting the motion switched the mode; the first row had set it to manual.
    EXPECT_EQ(s.mode, CAMCTRL_CAMMOT);
    EXPECT_EQ(s.interpolating, 0);  // the third argument, the interpolate flag, defaults to false
    ASSERT_NE(s.offsetMotion, nullptr);
    // The script named only bank and item, so looping at rate 1 is the default for an offset
    // motion.
    EXPECT_EQ(s.offsetMotionLoop, 1);
    EXPECT_FLOAT_EQ(s.offsetMotionRate, 1.0f);

    // The raw setter also clears the settling flag; the resets undo what was set.
    s.trace.settling = 1;
    // Each reset undoes something the first table set, so these rows need its state; run on a
    // fresh manager, several of the checks below would hold without the reset doing anything.
    const Case resets[] = {
        {"CameraSetTraceParamsRaw(false)", true},
        {"CameraResetFixedNearPlane() CameraResetFixedFarPlane()", true},
        {"CameraResetOffsetMotion() CameraResetMotion()", true},
        {"CameraShakeDisable()", true},
        {"CameraResetControlMode()", true},
    };
    for (const Case& c : resets) {
        EXPECT_EQ(Succeeds(c.script), c.ok) << c.script;
    }
    EXPECT_EQ(s.trace.enabled, 0);
    EXPECT_EQ(s.trace.settling, 0);
    // A plane of 0 means that none is fixed.
    EXPECT_EQ(mgr->m_fixedNear, 0.0f);
    EXPECT_EQ(mgr->m_fixedFar, 0.0f);
    EXPECT_EQ(s.offsetMotion, nullptr);
    EXPECT_EQ(s.motion, nullptr);
    // This closes the gate for new shakes.
    EXPECT_EQ(s.shake.enabled, 0);
    // The reset goes to sleep mode, not back to the manual mode that was set before the motion.
    EXPECT_EQ(s.mode, CAMCTRL_SLEEP);
}

TEST_F(CameraMgrTest, WithoutAManagerTheScriptFunctionsDoNothing) {
    ScriptRegisterResourceIds();  // as the scene manager does
    system.KillAllRoots();
    // Sweeping after the kill removes the manager and clears g_pCamCtrlMgr, so the fixture's mgr
    // must not be used from here on.
    system.Sweep();
    ASSERT_EQ(g_pCamCtrlMgr, nullptr);
    // Setters are silently ignored and number queries answer 0, while the end queries answer true,
    // so a script that waits for a motion to end does not wait forever.
    EXPECT_TRUE(Succeeds("CameraSetControlMode(CAMCTRL_VELOTREK) CameraSetType(CAMTYPE_DEATH, 1) "
                         "CameraSetShake(1, 2, 3, 30, 0, 0) CameraAddTarget(1, 2, 3) "
                         "assert(CameraGetMotionFrame() == 0 and CameraIsMotionEnd() and "
                         "CameraIsOffsetMotionEnd() and CameraGetMotionSpeed() == 0)"));
    EXPECT_EQ(CameraGetType(), 0);
}

}  // namespace
}  // namespace camera_mgr_test
