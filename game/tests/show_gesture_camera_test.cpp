// A failed swipe jolts the spring camera only while that camera is the current type, and a
// successful one leaves it alone.
#include "camera_spring_support.h"
#include "show_gesture_support.h"

#include "app/mt_random.h"
#include "runner/camera_spring.h"

using namespace camera_spring_test;
using namespace show_gesture_test;

namespace {

// Runs a gesture sequence up to its input window, answers it with one swipe and reads from the
// spring camera's jolt timer whether the jolt was restarted. The script values set up beforehand
// fix the gesture's timing, and the random generator gets a fixed seed so that runs repeat. The
// key helper is brought up after the camera run and taken down before it.
class GestureCameraTest : public CameraRunTest {
protected:
    void SetUp() override {
        CameraRunTest::SetUp();
        ScriptMgr_RunString("function GetGestureFrame(level, s) return 40 end");
        SetNumber("PREPARE_GESTURE_FRAME", 60.0f);
        SetNumber("PREPARE_GESTURE_PAUSE_FRAME_PHASE_1", 6.0f);
        SetNumber("PREPARE_GESTURE_PAUSE_FRAME_PHASE_2", 4.0f);
        SetNumber("PREPARE_GESTURE_PAUSE_FRAME_PHASE_3", 3.0f);
        MtRandomInit(77);
        keys.Up(top);
    }
    void TearDown() override {
        keys.Down();
        CameraRunTest::TearDown();
    }
    GestureKeys keys;
};

TEST_F(GestureCameraTest, WrongSwipeRestartsTheJoltOnlyWithTheSpringCameraCurrent) {
    struct Case {
        const char* name;
        int32_t type;
        bool wrong;
        bool restarted;
    } const cases[] = {
        {"spring current, wrong", CAMTYPE_SPRING, true, true},
        {"spring current, right", CAMTYPE_SPRING, false, false},
        {"follow current, wrong", CAMTYPE_FOLLOW, true, false},
    };
    // The spring camera object is fetched once and watched in every case, also while the follow
    // camera is the current one.
    auto* spring = dynamic_cast<CCameraTypeSpring*>(CameraGetTypeObject(CAMTYPE_SPRING));
    ASSERT_NE(spring, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraChangeType(c.type, 0.0f);
        ASSERT_EQ(CameraGetType(), c.type);
        spring->m_joltTimer = 100.0f;  // no jolt running
        SpringGestureSequence seq(nullptr);
        ASSERT_TRUE(GestureKeys::RunToWindow(seq));
        GestureKeys::Frame(seq, {c.wrong ? Other(seq.kind) : seq.kind});
        // Shows that the swipe was really judged; otherwise an untouched timer would prove
        // nothing.
        ASSERT_EQ(seq.judged, 1);
        // A restart puts the timer back to 0, while a jolt left alone keeps it away from 0.
        EXPECT_EQ(spring->m_joltTimer == 0.0f, c.restarted);
    }
}

}  // namespace
