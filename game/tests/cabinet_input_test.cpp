// The input manager over its sources, the JVS input record, the recorder and its file, and the
// debug input devices (pads, keyboard maps, mouse position and masks).
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/input_recorder.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_input.h"

#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "oxmere/ox_pad.h"
#include "oxmere_testing/capture.h"
#include "platform/input.h"
#include "rovane/rv_task.h"
#include "zerith/ze_scalar.h"

#include "input_support.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "keyboard_server_support.h"

#include <sys/wait.h>

#include <cstdlib>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

namespace {

// A source that logs which of it was asked and answers `answer`.
class LoggingSource : public CInputBase {
public:
    LoggingSource(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    // Being asked whether it is active leaves no entry, so the log holds only the input queries
    // themselves.
    int IsActive() override { return active; }
    int IsStartTrigger(uint8_t d) override { return Note("start_t", d); }
    int IsStartPress(uint8_t d) override { return Note("start_p", d); }
    int IsStartRelease(uint8_t d) override { return Note("start_r", d); }
    int IsButtonATrigger(uint8_t d) override { return Note("a_t", d); }
    int IsButtonBTrigger(uint8_t d) override { return Note("b_t", d); }
    int IsUpTrigger(uint8_t d) override { return Note("up_t", d); }
    int IsUpPress(uint8_t d) override { return Note("up_p", d); }
    // The aux queries have no device argument; they are noted as device 0, which is why their
    // expected entries end in ":0".
    int GetAux1() override { return Note("aux1", 0); }
    int GetAux2() override { return Note("aux2", 0); }
    // The position is in pixels of a 1080 by 1920 screen, half way across and a quarter of the way
    // down.
    void GetPointer(uint8_t, float* p) override {
        p[0] = 540.0f;
        p[1] = 480.0f;
    }
    int answer = 0;
    int active = 1;

private:
    // An entry reads source, query, device, as in "mk:start_t:1". The note is made before
    // answering, so a source that answers 1 is logged as well.
    int Note(const char* what, uint8_t d) {
        m_log->push_back(std::string(m_name) + ":" + what + ":" + std::to_string(d));
        return answer;
    }
    const char* m_name;
    std::vector<std::string>* m_log;
};

class InputMgrSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = new RvTask(&system_);
        ASSERT_NE(CGameInput_Create(root_), nullptr);
        mgr_ = g_pInputMgr;
        ASSERT_NE(mgr_, nullptr);
        // The manager's own sources are remembered because tests overwrite these pointers with
        // objects that belong to the fixture.
        saved_mk_ = mgr_->m_pMouseKeyboard;
        saved_jvs_ = mgr_->m_pJvs;
        saved_active_ = mgr_->m_pActive;
    }
    void TearDown() override {
        // The pointers go back before the kill, so that the manager is not taken down while it
        // still refers to the fixture's sources.
        mgr_->m_pMouseKeyboard = saved_mk_;
        mgr_->m_pJvs = saved_jvs_;
        mgr_->m_pActive = saved_active_;
        root_->Kill();
        system_.RunPreUpdate();
    }
    // Call this after SetUp and run no manager Update afterwards in the same test: an Update may
    // choose the active source anew and drop the one put in here.
    void UseLoggingSources() {
        mgr_->m_pMouseKeyboard = reinterpret_cast<CInputMouseKeyboard*>(&mk_);
        mgr_->m_pJvs = reinterpret_cast<CInputJvs*>(&jvs_);
        mgr_->m_pActive = &active_;
    }

    oxtest::DebugCapture capture_;
    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    CInputMgr* mgr_ = nullptr;
    CInputMouseKeyboard* saved_mk_ = nullptr;
    CInputJvs* saved_jvs_ = nullptr;
    CInputBase* saved_active_ = nullptr;
    // All three sources append to this one list, which is what makes the order between them
    // visible.
    std::vector<std::string> log_;
    LoggingSource mk_{"mk", &log_};
    LoggingSource jvs_{"jvs", &log_};
    LoggingSource active_{"active", &log_};
};

TEST(InputMgrTest, WithoutAManagerEveryQueryIsZeroAndThePointerIsLeftAlone) {
    // This test uses no fixture, so it depends on the tests before it having taken their manager
    // down again.
    ASSERT_EQ(InputMgr_Exists(), 0);
    // The results are ORed together, so a single non-zero answer is enough to fail the check.
    EXPECT_EQ(InputMgr_IsStartTrigger(0) | InputMgr_IsButtonATrigger(0) | InputMgr_IsUpPress(0) |
                  InputMgr_GetAux1() | InputMgr_LoadRecording("x", "y") | InputMgr_IsRecordingLoaded(),
              0);
    // The odd negative values serve as markers: if a call wrote even a zero, the comparison below
    // would show it.
    float x = -7.0f, y = -8.0f;
    int32_t px = -7, py = -8;
    InputMgr_GetPointerPos(0, &x, &y);
    InputMgr_GetPointerPixels(0, &px, &py);
    EXPECT_EQ(x, -7.0f);
    EXPECT_EQ(y, -8.0f);
    EXPECT_EQ(px, -7);
    EXPECT_EQ(py, -8);
}

// Which sources each query asks, in order, and for which device.
TEST_F(InputMgrSourcesTest, EachQueryAsksItsSourcesInOrder) {
    UseLoggingSources();
    struct Case {
        const char* name;
        std::function<int()> query;
        std::vector<std::string> asked;
    };
    // The lists differ on purpose. The start queries and aux 1 go through all three sources, A, up
    // and aux 2 leave out the JVS source, and B asks the active source alone. Up press is called
    // with device 1 but must ask for device 0.
    const Case cases[] = {
        {"start trigger", [] { return InputMgr_IsStartTrigger(1); }, {"mk:start_t:1", "jvs:start_t:1", "active:start_t:1"}},
        {"start primary", [] { return InputMgr_IsStartTriggerPrimary(); }, {"mk:start_t:0", "jvs:start_t:0", "active:start_t:0"}},
        {"start release", [] { return InputMgr_IsStartRelease(0); }, {"mk:start_r:0", "jvs:start_r:0", "active:start_r:0"}},
        {"A trigger", [] { return InputMgr_IsButtonATrigger(1); }, {"mk:a_t:1", "active:a_t:1"}},
        {"B trigger", [] { return InputMgr_IsButtonBTrigger(0); }, {"active:b_t:0"}},
        {"up trigger", [] { return InputMgr_IsUpTrigger(1); }, {"mk:up_t:1", "active:up_t:1"}},
        {"up press asks device 0", [] { return InputMgr_IsUpPress(1); }, {"mk:up_p:0", "active:up_p:0"}},
        {"aux 1", [] { return InputMgr_GetAux1(); }, {"mk:aux1:0", "jvs:aux1:0", "active:aux1:0"}},
        {"aux 2", [] { return InputMgr_GetAux2(); }, {"mk:aux2:0", "active:aux2:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        // With every source answering 0 the search runs to its end, so the log shows the complete
        // chain.
        EXPECT_EQ(c.query(), 0);
        EXPECT_EQ(log_, c.asked);
        // The first source that answers ends the search.
        LoggingSource& first = c.asked.size() == 1 ? active_ : mk_;
        log_.clear();
        // The head of the chain now answers 1. One log entry proves that the sources behind it
        // were not asked. For the B trigger, whose chain has one member, the head is the active
        // source.
        first.answer = 1;
        EXPECT_EQ(c.query(), 1);
        EXPECT_EQ(log_.size(), 1u);
        first.answer = 0;
    }
    // An inactive active source silences every query.
    active_.active = 0;
    // The mouse and keyboard source would answer 1 here, so the 0 can only come from the check on
    // the active source.
    mk_.answer = 1;
    EXPECT_EQ(InputMgr_IsStartTrigger(0), 0);
    active_.active = 1;
    // The pointer comes from the active source alone, over the screen size.
    float x = 0, y = 0;
    // The same point is read in two ways: 540 / 1080 = 0.5 and 480 / 1920 = 0.25 as fractions, and
    // 540, 480 unchanged as pixels.
    int32_t px = 0, py = 0;
    InputMgr_GetPointerPos(0, &x, &y);
    InputMgr_GetPointerPixels(0, &px, &py);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.25f);
    EXPECT_EQ(px, 540);
    EXPECT_EQ(py, 480);
}

TEST_F(InputMgrSourcesTest, TheJvsRecordTakesNodeZerosBitsAndButtonBNeverComesFromIt) {
    JvsMgr_Init();
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    // The system block is handed out only when each of these modules reports itself up, so one
    // flag left at 0 would make every row below read as zero.
    for (uint32_t* flag : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                           &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
        *flag = 1;
    }
    struct Case {
        uint8_t byte0_current, byte0_pressed, byte1_pressed;
        std::vector<int> set;
    };
    // A bit in both the current and the pressed byte sets a pair of indices, while 0x10 in the
    // current byte alone sets just 25. Bit 0x01 counts only as current and 0x02 only as pressed:
    // the last row swaps them, adds 0x40 to both and sets nothing. In the second byte 0x40 alone
    // matters, and 0xBF is every other bit.
    const Case cases[] = {
        {0x80, 0x80, 0, {16, 17}},
        {0x20, 0x20, 0, {22, 23}},
        {0x10, 0x00, 0, {25}},
        {0x08, 0x08, 0, {26, 27}},
        {0x04, 0x04, 0, {28, 29}},
        {0x01, 0x02, 0, {38, 39}},
        {0x00, 0x00, 0x40, {40}},
        {0x42, 0x41, 0xBF, {}}, // bits no index takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.byte0_current) << " " << int(c.byte0_pressed));
        ArcadeJvsNode& node = block->nodes[0];
        // The last subscript picks the kind of byte: 0 is the current state, 2 the bits newly
        // pressed.
        node.player_sw[0][0][0] = c.byte0_current;
        node.player_sw[0][0][2] = c.byte0_pressed;
        node.player_sw[0][1][2] = c.byte1_pressed;
        JvsInputRecord record;
        JvsInputRecordRebuild(&record);
        std::vector<int> set;
        // All non-zero indices are collected, so a bit that sets one index too many fails the row
        // just like a bit that sets none.
        for (int i = 0; i < kJvsInputRecordSize; ++i) {
            if (record.value[i] != 0) {
                set.push_back(i);
            }
        }
        EXPECT_EQ(set, c.set);
    }
    // The source answers from the manager's record: start from node 0, button B never.
    block->nodes[0].player_sw[0][0][0] = 0xFF;
    block->nodes[0].player_sw[0][0][2] = 0xFF;
    // The queries read the record the manager holds, not the block, so changed switch bytes count
    // only after an Update.
    g_CGameInput->Update();
    EXPECT_EQ(InputMgr_IsStartTrigger(0), 1);
    // Device 1 is passed, yet node 0's bits answer, because up press is always asked for device 0.
    EXPECT_EQ(InputMgr_IsUpPress(1), 1);
    EXPECT_EQ(InputMgr_IsButtonBTrigger(0) | InputMgr_IsButtonBPress(0) | InputMgr_IsButtonATrigger(0), 0);
    EXPECT_EQ(mgr_->m_pJvs->IsStartTrigger(2), 0) << "no third input set";
    // Without the block (a module down) the record is zero.
    block->master_ok = 0;
    // Without this Update the manager would still answer from the record of the previous frame.
    g_CGameInput->Update();
    EXPECT_EQ(InputMgr_IsStartTrigger(0), 0);
    JvsMgr_Exit();
}

// A scripted active source for recording: the word of frame i is Script(i).
uint32_t Script(int i) {
    // The product wraps at 32 bits and the mask keeps the low 18, one for each input a recorded
    // word holds. Frame 0 gives 0 and frame 1 gives 0x379B1, so neighbouring frames differ and a
    // recording shifted by one frame is noticed.
    return uint32_t(i * 2654435761u) & 0x3FFFFu;
}

// The bit numbers here mirror the recorded word: 0 to 5 are A and B of device 0, 6 to 11 those of
// device 1, 12 to 15 the directions, 16 and 17 the two starts. Change them only together with the
// word that InputRecorder_BuildWord makes, or the file no longer equals Script(i).
class ScriptSource : public CInputBase {
public:
    int IsButtonATrigger(uint8_t d) override { return Bit(0 + 6 * d); }
    int IsButtonAPress(uint8_t d) override { return Bit(1 + 6 * d); }
    int IsButtonARelease(uint8_t d) override { return Bit(2 + 6 * d); }
    int IsButtonBTrigger(uint8_t d) override { return Bit(3 + 6 * d); }
    int IsButtonBPress(uint8_t d) override { return Bit(4 + 6 * d); }
    int IsButtonBRelease(uint8_t d) override { return Bit(5 + 6 * d); }
    // The word has room for the directions of device 0 only. Answering 1 for the other device
    // would put wrong bits into the word if the recorder ever asked for it.
    int IsUpTrigger(uint8_t d) override { return d == 0 ? Bit(12) : 1; }
    int IsDownTrigger(uint8_t d) override { return d == 0 ? Bit(13) : 1; }
    int IsLeftTrigger(uint8_t d) override { return d == 0 ? Bit(14) : 1; }
    int IsRightTrigger(uint8_t d) override { return d == 0 ? Bit(15) : 1; }
    int IsStartTrigger(uint8_t d) override { return Bit(16 + d); }
    int frame = 0;

private:
    int Bit(int b) const { return (Script(frame) >> b) & 1u; }
};

class RecorderTest : public InputMgrSourcesTest {
protected:
    void SetUp() override {
        InputMgrSourcesTest::SetUp();
        char dir[] = "/tmp/velotrek-rec-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        old_ = std::filesystem::current_path();
        // The recorder writes its file under a relative name, so the test moves into its own
        // folder first.
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        // The old directory is restored before the folder is deleted, so the process is never left
        // in a directory that no longer exists.
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
        InputMgrSourcesTest::TearDown();
    }
    // Records `frames` frames of the script, then clears the request.
    void Record(int frames) {
        mgr_->m_pActive = &script_;
        InputMgr_SetRecordRequest(1);
        g_CGameInput->Update(); // idle: the request starts the recording
        // The source is set a second time because the Update that starts the recording may have
        // put another one in its place.
        mgr_->m_pActive = &script_;
        for (int i = 0; i < frames; ++i) {
            script_.frame = i;
            g_CGameInput->Update();
        }
        InputMgr_ClearRecordRequest();
        // The script still stands at its last frame here, so the extra word repeats that frame:
        // Record(3) leaves 4 words in the file.
        g_CGameInput->Update(); // stores one more frame, then writes the file
    }
    std::vector<uint8_t> File(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The bytes are put together by hand, so the result does not depend on the byte order of the
    // host. The caller must make sure that four bytes exist from `at` on; nothing is checked here.
    static uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }

    ScriptSource script_;
    std::string dir_;
    std::filesystem::path old_;
};

TEST_F(RecorderTest, ARecordingIsWrittenByteExactAndPlaysBackFrameForFrame) {
    // The Update that starts the recording sees frame 599. If its word were stored as well, the
    // file would begin with Script(599) and not with Script(0), and the loop below would fail at
    // once.
    script_.frame = 599;
    Record(600);
    const std::vector<uint8_t> file = File("iprec000.bin");
    // The size is a 32-byte header and 601 words of 4 bytes, 2436 bytes in all.
    ASSERT_EQ(file.size(), 32u + 4u * 601u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "IPRC");
    EXPECT_EQ(Le32(file, 4), 32u);
    // The header stores the index of the last word and not the number of words, hence 600 for 601
    // words.
    EXPECT_EQ(Le32(file, 8), 600u) << "frames 0 .. 600: the frame that saw the cleared request too";
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 12, file.begin() + 32), std::vector<uint8_t>(20, 0));
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(Le32(file, 32 + 4 * i), Script(i))
            << "frame " << i;
    }
    EXPECT_EQ(mgr_->m_iState, 0);

    // A second recording replaces the first under the same name.
    Record(3);
    EXPECT_EQ(File("iprec000.bin").size(), 32u + 4u * 4u);
    EXPECT_FALSE(std::filesystem::exists("iprec001.bin"));

    // Loaded back (the array emptied first) and played: equal frame for frame.
    Record(600);
    // The words are wiped so that what is played back can come only from the file.
    std::memset(mgr_->m_pRecorder->m_pRecorder->m_pWords, 0, kKeyRecorderCapacity * 4);
    ASSERT_EQ(mgr_->m_pRecorder->m_pRecorder->ReadFile("iprec000.bin"), 1);
    EXPECT_EQ(mgr_->m_pRecorder->m_pRecorder->m_iLastIndex, 600);
    InputMgr_RequestPlay();
    // This Update only switches to playing; the word of frame 0 is delivered by the first Update
    // inside the loop.
    g_CGameInput->Update(); // idle: the request starts playing
    for (int i = 0; i < 600; ++i) {
        g_CGameInput->Update();
        ASSERT_EQ(mgr_->m_pActive, mgr_->m_pRecorder);
        script_.frame = i;
        const uint32_t expected = InputRecorder_BuildWord(&script_);
        // Bits 12 to 15, the directions, are masked out of the whole-word comparison; up is
        // compared on its own just below.
        ASSERT_EQ(InputRecorder_BuildWord(mgr_->m_pRecorder) & ~0xF000u, expected & ~0xF000u) << "frame " << i;
        ASSERT_EQ(mgr_->m_pRecorder->IsUpTrigger(0), (expected >> 12) & 1u);
        EXPECT_EQ(mgr_->m_pRecorder->IsUpTrigger(1), 0) << "no directions of the second set";
    }
    InputMgr_StopPlay();
    // Stopping takes effect in the next Update, which returns to the idle state and makes the JVS
    // source the active one again.
    g_CGameInput->Update();
    EXPECT_EQ(mgr_->m_iState, 0);
    EXPECT_EQ(mgr_->m_pActive, mgr_->m_pJvs);
}

TEST_F(RecorderTest, MoreFramesThanTheArrayKeepItsWordsAndShortOrOddFilesDoNoHarm) {
    Record(0x8000 + 10);
    const std::vector<uint8_t> file = File("iprec000.bin");
    // 32779 frames are offered, but the array ends at 0x8000 words, so the last index stays at
    // 0x7FFF and the surplus is dropped.
    EXPECT_EQ(file.size(), 32u + 4u * 0x8000u);
    EXPECT_EQ(Le32(file, 8), 0x7FFFu);

    CIPRecorder recorder;
    // The 5 is a marker: a failed load must leave the last index as it was.
    recorder.m_iLastIndex = 5;
    // Shorter than the header: nothing loads.
    { std::ofstream("short.bin", std::ios::binary).write("IPRC\x20\0\0", 7); }
    EXPECT_EQ(recorder.ReadFile("short.bin"), 0);
    EXPECT_EQ(recorder.m_iLastIndex, 5);
    EXPECT_EQ(recorder.ReadFile("missing.bin"), 0);
    // A last index far past the array: loaded as it stands; the source is then inactive.
    std::vector<uint8_t> odd(32 + 8, 0);
    std::memcpy(odd.data(), "IPRC", 4);
    odd[4] = 32;
    // These four bytes at offset 8 are the last index, low byte first: FF FF FF 7F is 0x7FFFFFFF,
    // while the file carries only two words.
    odd[8] = 0xFF, odd[9] = 0xFF, odd[10] = 0xFF, odd[11] = 0x7F;
    { std::ofstream("odd.bin", std::ios::binary).write(reinterpret_cast<const char*>(odd.data()), odd.size()); }
    ASSERT_EQ(mgr_->m_pRecorder->m_pRecorder->ReadFile("odd.bin"), 1);
    EXPECT_EQ(mgr_->m_pRecorder->m_pRecorder->m_iLastIndex, 0x7FFFFFFF);
    EXPECT_EQ(mgr_->m_pRecorder->IsActive(), 0);
    mgr_->m_pRecorder->SetFrame(0x7FFFFFFF); // past the array: the word stays
    // The index is set back so that nothing running after this point works with the huge value.
    mgr_->m_pRecorder->m_pRecorder->m_iLastIndex = 0;
}

// A recording written by one run plays back in another: the test runs this binary again on the
// file, and the second run checks every frame against the script it was recorded from.
TEST_F(RecorderTest, ARecordingPlaysBackInANewProcess) {
    Record(600);
    const std::string file = dir_ + "/iprec000.bin";
    // On Linux this link names the running executable, so the child is the very same test binary
    // with the same Script function.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The variable is set for this one command only, so the parent's environment stays unchanged.
    // The log goes to the current directory, which is the test's folder, and disappears with it.
    const std::string command = "RECORDER_REPLAY_FILE='" + file + "' '" + self +
                                "' --gtest_filter=RecorderTest.ReplaysTheFileOfAnotherRun "
                                ">replay.log 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log("replay.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // The exit status is not enough: a filter that matches no test, or a test that skips itself,
    // also ends with 0. The text proves that one test really ran and passed.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// The second half of the test above; skipped unless that test runs it.
// The load is the step-by-step one through the file server, as the program loads a recording.
TEST_F(RecorderTest, ReplaysTheFileOfAnotherRun) {
    const char* file = std::getenv("RECORDER_REPLAY_FILE");
    if (file == nullptr)
        GTEST_SKIP() << "run by ARecordingPlaysBackInANewProcess";
    const std::filesystem::path path(file);
    ASSERT_EQ(OxFileServerCreate(), 1);
    OxFileServerAssign("data+", OXFS_DEVICE_HOST, (path.parent_path().string() + "/").c_str(), OXFS_MODE_WIN32);
    ASSERT_EQ(InputMgr_LoadRecording("data+", path.filename().string().c_str()), 1);
    int frames = 0;
    // The limit turns a load that never finishes into a failed check below instead of a hang. Each
    // round needs both calls, the manager's Update and the frame services, for the load to move
    // on.
    for (; frames < 1000 && InputMgr_IsRecordingLoaded() == 0; ++frames) {
        g_CGameInput->Update();
        FrameServices();
    }
    // The file server is closed before the checks, since a failing ASSERT leaves the test at once
    // and would skip the clean-up.
    OxFileServerUnassign("data+");
    OxFileServerDestroy();
    ASSERT_EQ(InputMgr_IsRecordingLoaded(), 1);
    EXPECT_GT(frames, 1) << "loaded over several frames";
    ASSERT_EQ(mgr_->m_pRecorder->m_pRecorder->m_iLastIndex, 600);
    InputMgr_RequestPlay();
    g_CGameInput->Update();
    for (int i = 0; i < 600; ++i) {
        g_CGameInput->Update();
        ASSERT_EQ(mgr_->m_pActive, mgr_->m_pRecorder);
        // The expected word is computed afresh from the script, so the parent has to pass on
        // nothing but the file.
        script_.frame = i;
        ASSERT_EQ(InputRecorder_BuildWord(mgr_->m_pRecorder) & ~0xF000u, InputRecorder_BuildWord(&script_) & ~0xF000u)
            << "frame " << i;
    }
    InputMgr_StopPlay();
    g_CGameInput->Update();
}

// The step-by-step load through the file server, as a new run would load a recording: the words
// and last index come back, and playback replays them.
TEST_F(RecorderTest, TheAsynchronousLoadBringsARecordingBack) {
    Record(120);
    const std::vector<uint8_t> written = File("iprec000.bin");
    std::memset(mgr_->m_pRecorder->m_pRecorder->m_pWords, 0, kKeyRecorderCapacity * 4);
    // Words and last index are both cleared, so that each must be brought back by the load.
    mgr_->m_pRecorder->m_pRecorder->m_iLastIndex = 0;
    ASSERT_EQ(OxFileServerCreate(), 1);
    OxFileServerAssign("data+", OXFS_DEVICE_HOST, (dir_ + "/").c_str(), OXFS_MODE_WIN32);
    ASSERT_EQ(InputMgr_LoadRecording("data+", "iprec000.bin"), 1);
    for (int frame = 0; frame < 1000 && InputMgr_IsRecordingLoaded() == 0; ++frame) {
        g_CGameInput->Update();
        FrameServices();
    }
    EXPECT_EQ(InputMgr_IsRecordingLoaded(), 1);
    EXPECT_EQ(mgr_->m_pRecorder->m_pRecorder->m_iLastIndex, 120);
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(mgr_->m_pRecorder->m_pRecorder->m_pWords[i], Script(i)) << "frame " << i;
    }
    // A file shorter than its header: the load ends and nothing changes.
    { std::ofstream("short.bin", std::ios::binary).write("IPRC", 4); }
    // The 1 only says that the load was started; a file that turns out too short is not reported
    // here.
    ASSERT_EQ(InputMgr_LoadRecording("data+", "short.bin"), 1);
    for (int frame = 0; frame < 1000 && InputMgr_IsRecordingLoaded() == 0; ++frame) {
        g_CGameInput->Update();
        FrameServices();
    }
    // Loaded means that the load has ended, not that it succeeded. That the short file was
    // rejected shows in the last index, which keeps the 120 of the recording before.
    EXPECT_EQ(InputMgr_IsRecordingLoaded(), 1);
    EXPECT_EQ(mgr_->m_pRecorder->m_pRecorder->m_iLastIndex, 120);
    OxFileServerUnassign("data+");
    OxFileServerDestroy();
}

// The same recording ended from the keyboard: D held, then E pressed, stores that frame's word
// and writes the file, as the cleared request does; D alone, or held with E, does not.
class RecorderChordTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        // A fatal failure inside a helper ends only the helper, so this wrapper is needed to stop
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(keyboard_.Open());
    }
    void TearDown() override {
        keyboard_.Close();
        RecorderTest::TearDown();
    }
    // One frame: the keys given go down or up, the keyboard reads them, the manager updates.
    void Frame(std::initializer_list<std::pair<SDL_Scancode, bool>> keys = {}) {
        for (const auto& k : keys) {
            inputtest::PushKey(k.first, k.second);
        }
        // The order matters: keys are queued, the keyboard reads them, then the manager updates,
        // so a key counts in the very frame it is pushed.
        OxKeybdServerTick();
        g_CGameInput->Update();
    }
    keyboardtest::KeyboardServer keyboard_;
};

TEST_F(RecorderChordTest, TheDebugChordEndsARecording) {
    mgr_->m_pActive = &script_;
    InputMgr_SetRecordRequest(1);
    Frame(); // idle: the request starts the recording
    mgr_->m_pActive = &script_;
    // D is held from frame 100 to 199 and E is down in frame 300 alone. The two never overlap, so
    // the recording has to run through all 600 frames.
    for (int i = 0; i < 600; ++i) {
        script_.frame = i;
        if (i == 100) {
            Frame({{SDL_SCANCODE_D, true}}); // D alone goes on recording
        } else if (i == 200) {
            Frame({{SDL_SCANCODE_D, false}});
        } else if (i == 300) {
            Frame({{SDL_SCANCODE_E, true}}); // E alone
        } else if (i == 301) {
            Frame({{SDL_SCANCODE_E, false}});
        } else {
            Frame();
        }
        ASSERT_EQ(mgr_->m_iState, 1) << "frame " << i;
    }
    EXPECT_FALSE(std::filesystem::exists("iprec000.bin"));
    Frame({{SDL_SCANCODE_D, true}});
    ASSERT_EQ(mgr_->m_iState, 1) << "D held, no E yet";
    // The chord works within this single Update: the word is stored, the file written and the
    // state is idle on return.
    Frame({{SDL_SCANCODE_E, true}});
    EXPECT_EQ(mgr_->m_iState, 0);
    // A request left standing would start a new recording at the next idle Update.
    EXPECT_EQ(mgr_->m_uRecordRequest, 0u) << "the chord withdraws the request";
    const std::vector<uint8_t> file = File("iprec000.bin");
    // 600 frames of the loop, one for D and one for the chord make 602 words.
    ASSERT_EQ(file.size(), 32u + 4u * 602u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "IPRC");
    EXPECT_EQ(Le32(file, 4), 32u);
    EXPECT_EQ(Le32(file, 8), 601u) << "frames 0 .. 601: D's frame and the chord's frame stored too";
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(Le32(file, 32 + 4 * i), Script(i)) << "frame " << i;
    }
    // Held on, the chord starts nothing.
    Frame();
    Frame({{SDL_SCANCODE_E, false}, {SDL_SCANCODE_D, false}});
    EXPECT_EQ(mgr_->m_iState, 0);
}

TEST_F(RecorderTest, SavedRandomStatesComeBackWhenPlayStops) {
    // Setting a state returns the one before, so this both plants a known value and keeps the
    // original for the end of the test.
    const uint64_t float_state = ZeRandFloatSetState(1234);
    const uint64_t int_state = ZeRandIntSetState(5678);
    InputMgr_SaveRandomState();
    // Saving also resets both generators to 0, which is what these calls read back.
    EXPECT_EQ(ZeRandFloatSetState(0), 0u);
    EXPECT_EQ(ZeRandIntSetState(0), 0u);
    // By now both states are 0, so a second save that took effect would lose 1234 and 5678.
    InputMgr_SaveRandomState(); // once only: the saved states stay the first ones
    InputMgr_StopPlay();
    // Each call checks the restored value and puts the original generator state back at the same
    // time.
    EXPECT_EQ(ZeRandFloatSetState(float_state), 1234u);
    EXPECT_EQ(ZeRandIntSetState(int_state), 5678u);
}

// ---- debug devices ----------------------------------------------------------------------------

class DevInputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { DevInput_Init(); }
    void TearDown() override { DevInput_Exit(); }
    oxtest::DebugCapture capture_; // readers without servers warn
};

TEST_F(DevInputDevicesTest, PadsGetTheirModeRecordsTableAndRepeatsAndLoseTheirKeyMapsAfterThreeFrames) {
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        OxPad* pad = DevInput_GetPad(port);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->m_uMode, 0x81u);
        for (int axis : {0, 1, 2, 3}) {
            EXPECT_EQ(pad->m_Axes[axis].dead_zone, 0x20);
        }
        // Both ports share one remap table, while the key map checked below is looked up by port.
        EXPECT_EQ(pad->m_pRemap, DevInput_GetPadRemap());
        EXPECT_EQ(pad->m_fRepeatDelay, 30.0f);
        EXPECT_EQ(pad->m_fRepeatInterval, 4.0f);
        EXPECT_EQ(pad->m_pKeyMap, DevInput_GetPadKeyMap(port));
    }
    const OxPadRemap* remap = DevInput_GetPadRemap();
    // Two rows are checked as samples. Rows 0 to 7 are in use, and row 8 has to be zero in both
    // fields because it marks the end.
    EXPECT_EQ(remap[2].input, 0x50000000400ull);
    EXPECT_EQ(remap[7].output, 0x80000000ull);
    EXPECT_EQ(remap[8].input | remap[8].output, 0u) << "ended by a zero row";
    const OxPadKeyMap* keys = DevInput_GetPadKeyMap(0);
    EXPECT_EQ(keys[5].key, plat::kDikZ);
    EXPECT_EQ(keys[5].bits, 0x200u);

    DevInput_Update();
    DevInput_Update();
    OxPad* before = DevInput_GetPad(0);
    EXPECT_NE(before->m_pKeyMap, nullptr);
    DevInput_Update(); // the third frame makes the pads anew
    // The pads are fetched again because the third Update replaced them, so the pointer taken
    // before must not be used any more.
    EXPECT_EQ(DevInput_GetPad(0)->m_pKeyMap, nullptr);
    EXPECT_EQ(DevInput_GetPad(1)->m_pKeyMap, nullptr);
    EXPECT_EQ(DevInput_GetPad(0)->m_pRemap, DevInput_GetPadRemap());
    DevInput_Update();
    EXPECT_EQ(DevInput_GetPad(0)->m_pKeyMap, nullptr) << "made anew once only";
}

TEST_F(DevInputDevicesTest, MousePositionStaysWhenOutsideAndButtonsFillTheMasks) {
    OxMouse* mouse = DevInput_GetMouse();
    ASSERT_NE(mouse, nullptr);
    struct Case {
        int32_t x, y;
        float want_x, want_y;
        int valid;
    };
    // The rows depend on their order, since a position off the 1080 by 1920 screen keeps the last
    // good one: (-1, 50) still reads 100, 200. Column 1079 is the last valid one, and 1080 leaves
    // 1079, 0 in place.
    const Case cases[] = {
        {100, 200, 100, 200, 1}, {-1, 50, 100, 200, 0}, {100, 1920, 100, 200, 0}, {1079, 0, 1079, 0, 1}, {1080, 5, 1079, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        mouse->m_iX = c.x;
        mouse->m_iY = c.y;
        DevInput_Update();
        // Starting from -1 shows whether the call wrote its results, as no row expects that value.
        float x = -1, y = -1;
        DevInput_GetMousePos(&x, &y);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
        EXPECT_EQ(DevInput_IsMousePosValid(), c.valid);
    }
    // Button 2 pressed this frame, button 0 held since before, button 1 just released.
    mouse->m_Buttons[2] = {1, 0, 0};
    mouse->m_Buttons[0] = {1, 1, 5};
    mouse->m_Buttons[1] = {0, 1, 0};
    DevInput_Update();
    EXPECT_EQ(DevInput_IsMouseTrigger(2), 1);
    EXPECT_EQ(DevInput_IsMousePress(2), 1);
    EXPECT_EQ(DevInput_IsMouseTrigger(0), 0);
    EXPECT_EQ(DevInput_IsMousePress(0), 1);
    EXPECT_EQ(DevInput_IsMouseRelease(1), 1);
    EXPECT_EQ(DevInput_IsMousePress(1), 0);
    // Button numbers outside the range, above or below, answer 0.
    EXPECT_EQ(DevInput_IsMousePress(8) | DevInput_IsMousePress(-1), 0);
    // Once the devices are gone no button reads as pressed.
    DevInput_Exit();
    EXPECT_EQ(DevInput_IsMousePress(0) | DevInput_IsMousePress(2) | DevInput_IsMouseTrigger(2), 0);
    EXPECT_EQ(DevInput_IsMousePosValid(), 0);
    // The devices are created again so that the Exit in TearDown has a matching Init.
    DevInput_Init();
}

} // namespace
