// The LED board link and the panel's pattern interpreter, read back by the LED board emulator on
// a pseudo-terminal, and the lamp bits in the I/O board's output word.
#include "cabinet/led_link.h"
#include "cabinet/panel_mgr.h"

#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "platform/os.h"
#include "rovane/rv_task.h"

#include "led_board.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Values = std::vector<uint8_t>;

std::vector<Values> FrameValues(const std::vector<ledboard::Frame>& frames) {
    std::vector<Values> out;
    for (const ledboard::Frame& f : frames) {
        EXPECT_TRUE(f.sum_ok);
        out.push_back(f.values);
    }
    return out;
}

class LedLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int n = 1; n <= 8; ++n) {
            unsetenv(("VELOTREK_COM" + std::to_string(n)).c_str());
        }
        ASSERT_TRUE(board_.Start());
    }
    void TearDown() override {
        for (int n = 1; n <= 8; ++n) {
            unsetenv(("VELOTREK_COM" + std::to_string(n)).c_str());
        }
    }
    void Attach(int port) {
        setenv(("VELOTREK_COM" + std::to_string(port)).c_str(), board_.Path().c_str(), 1);
    }

    ledboard::Board board_;
};

TEST_F(LedLinkTest, FramesGoOutEscapedWithTheirSums) {
    const struct {
        Values values;
        Values wire;
    } cases[] = {
        {{0x02, 0xA0}, {0xE0, 0x02, 0xA0, 0x5D}},
        {{0x03, 0x78, 0x01}, {0xE0, 0x03, 0x78, 0x01, 0x83}},
        {{0x04, 0x77, 0x00, 0xE0}, {0xE0, 0x04, 0x77, 0x00, 0xD0, 0xDF, 0xA3}},
        {{0x04, 0x77, 0x00, 0xD0}, {0xE0, 0x04, 0x77, 0x00, 0xD0, 0xCF, 0xB3}},
        // S = 0x1F: the checksum comes out as 0xE0 and is escaped.
        {{0x03, 0x1C, 0x00}, {0xE0, 0x03, 0x1C, 0x00, 0xD0, 0xDF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LedEncodeFrame(c.values.data(), static_cast<int>(c.values.size())), c.wire);
        ledboard::Decoder decoder;
        decoder.Feed(c.wire.data(), c.wire.size());
        const std::vector<ledboard::Frame> frames = decoder.Take();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].sum_ok);
        EXPECT_EQ(frames[0].values, c.values);
    }
}

TEST_F(LedLinkTest, InitSendsTheResetAndTheBoardSeesEveryFrameOnce) {
    Attach(2);
    LedSerialLink link;
    link.Init();
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.GetBaudRate(), 57600u);
    link.FlushAndPoll();
    board_.Read();
    EXPECT_EQ(board_.decoder().wire(), (Values{0xE0, 0x02, 0xA0, 0x5D}));

    link.SendMode(0x72, 1, 3, 4, 6, 0);
    link.SendColor(2, 7);
    link.SendOff(0);
    EXPECT_EQ(link.GetChannelValue(1), 6u);
    EXPECT_EQ(link.GetChannelValue(2), 7u);
    link.FlushAndPoll();
    board_.Read();
    EXPECT_EQ(FrameValues(board_.decoder().Take()),
              (std::vector<Values>{{2, 0xA0}, {7, 0x72, 1, 3, 4, 6, 0}, {4, 0x77, 2, 7}, {3, 0x78, 0}}));
    EXPECT_EQ(board_.decoder().broken(), 0);

    // Bytes from the board are drained, not interpreted.
    board_.Reply({1, 2, 3});
    plat::Sleep(20);
    link.FlushAndPoll();
    EXPECT_EQ(link.GetStatus(1), 1);
    EXPECT_EQ(link.GetBytesRead(), 3u);
    link.FlushAndPoll();
    EXPECT_EQ(link.GetStatus(1), 0);
}

TEST_F(LedLinkTest, FourteenModeFramesFitOneFlushAndTheFifteenthIsDropped) {
    Attach(2);
    LedSerialLink link;
    link.Init();
    link.FlushAndPoll(); // the reset
    for (int i = 0; i < 15; ++i) {
        link.SendMode(0x71, 0, 2, 2, 6, 0);
    }
    EXPECT_EQ(link.GetWritePosition(), 14 * 9);
    EXPECT_EQ(link.GetSendBuffer()[126], 0xFF);
    link.FlushAndPoll();
    EXPECT_EQ(link.GetWritePosition(), 0);
    EXPECT_EQ(link.GetSendBuffer()[0], 0xFF); // refilled at once: the bytes are the link's own
    board_.Read();
    EXPECT_EQ(board_.decoder().Take().size(), 15u); // the reset and fourteen mode frames
}

TEST_F(LedLinkTest, PortNumbersAndAClosedPort) {
    // Ports outside 1..8 open port 3.
    Attach(3);
    for (int32_t port : {0, 9, -1}) {
        LedSerialLink link;
        EXPECT_EQ(link.Open(port), 0) << port;
        EXPECT_TRUE(link.IsOpen());
    }
    // Port 2 without its variable stays closed; frames are assembled and discarded.
    LedSerialLink link;
    EXPECT_EQ(link.Open(2), -1);
    link.Init();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.GetWritePosition(), 4);
    link.SendOff(1);
    link.FlushAndPoll();
    EXPECT_EQ(link.GetWritePosition(), 0);
    EXPECT_EQ(link.PollRead(), 0);
    // A path that is no terminal is refused as a line setting.
    setenv("VELOTREK_COM4", "/dev/null", 1);
    EXPECT_LT(link.Open(4), 0);
    EXPECT_FALSE(link.IsOpen());
}

TEST(LedTablesTest, ColourCodesParametersAndLampBits) {
    const int32_t codes[] = {0, 1, 4, 5, 2, 3, 6, 7, 0};
    for (int32_t colour = 0; colour <= 8; ++colour) {
        EXPECT_EQ(LedColourCode(colour), codes[colour]) << colour;
    }
    EXPECT_EQ(LedColourCode(-1), 0);
    const int32_t parameters[] = {1, 2, 3, 4, 5, 6, 1};
    for (int32_t p = 0; p <= 6; ++p) {
        EXPECT_EQ(LedModeParameter(p), parameters[p]) << p;
    }
    const struct {
        int32_t colour;
        int32_t bottom, control, cross;
    } lamps[] = {
        {0, 0, 0, 0},
        {1, 0x8000, 0x0200, 0x1000},
        {2, 0x0002, 0x0800, 0x4000},
        {3, 0x8002, 0x0A00, 0x5000},
        {4, 0x0001, 0x0400, 0x2000},
        {5, 0x8001, 0x0600, 0x3000},
        {6, 0x0003, 0x0C00, 0x6000},
        {7, 0x8003, 0x0E00, 0x7000},
        {8, -1, -1, -1},
        {10, -1, 0x0E00, 0x7000},
        {11, -1, -1, -1},
    };
    for (const auto& l : lamps) {
        SCOPED_TRACE(l.colour);
        EXPECT_EQ(LedLampBits(0, l.colour), l.bottom);
        EXPECT_EQ(LedLampBits(1, l.colour), l.control);
        EXPECT_EQ(LedLampBits(2, l.colour), l.cross);
    }
    EXPECT_EQ(LedEventLayer(0), 2);
    EXPECT_EQ(LedEventLayer(16), 1);
    EXPECT_EQ(LedEventLayer(8), 0);
}

// The panel manager over the emulator and the system-data block.
class PanelLedTest : public LedLinkTest {
protected:
    void SetUp() override {
        LedLinkTest::SetUp();
        Attach(2);
        BackupMgr_Create(1080, 1920);
        BackupMgr_SetLastSelection(1, 2); // character colour 6, zone colour 1
        JvsMgr_Init();
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        for (uint32_t* flag :
             {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
              &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *flag = 1;
        }
        root_ = new RvTask(&system_);
        panel_ = CPanelMgr_Create(root_);
        ASSERT_NE(panel_, nullptr);
        // The reset goes out, then the dark rings (no step has run: colour 0).
        Frame();
        Frame();
        ASSERT_EQ(Sent(), (std::vector<Values>{{2, 0xA0}, {3, 0x78, 0}, {3, 0x78, 1}, {3, 0x78, 2}}));
    }
    void TearDown() override {
        PanelMgr_Kill();
        system_.Sweep();
        root_->Kill();
        system_.Sweep();
        ArcadePreInit();
        JvsMgr_Exit();
        BackupMgr_Destroy();
        LedLinkTest::TearDown();
    }
    void Frame() { panel_->controller->Update(1.0f); }
    std::vector<Values> Sent() {
        board_.Read(5);
        return FrameValues(board_.decoder().Take());
    }
    static uint32_t Lamps() { return ArcadeMgr_GetOptionWord() & 0xFE03u; }

    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    CPanelMgr* panel_ = nullptr;
};

TEST_F(PanelLedTest, GameSendsTheRingColoursOnceAndRingShowsOverItForFourSteps) {
    PanelMgr_PlayEvent(PANEL_KIND_GAME);
    Frame(); // assembled this frame, out at the next flush
    Frame();
    // Rings: zone colour 1 (code 1); lamps: bottom and cross colour 7, control the character's 6.
    EXPECT_EQ(Sent(), (std::vector<Values>{{4, 0x77, 0, 1}, {4, 0x77, 1, 1}, {4, 0x77, 2, 1}}));
    EXPECT_EQ(Lamps(), 0x8003u | 0x0C00u | 0x7000u);
    // Only changes go out.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_TRUE(Sent().empty());

    // "RING" on layer 1: colours 7, 6, 7, 6 for 15 frames each on the rings, the lamps unchanged.
    PanelMgr_PlayEvent(PANEL_KIND_RING);
    std::vector<int> ring_colours; // codes sent on channel 0, in order
    for (int i = 0; i < 62; ++i) {
        Frame();
        for (const Values& v : Sent()) {
            if (v[1] == 0x77 && v[2] == 0) {
                ring_colours.push_back(v[3]);
            }
        }
        EXPECT_EQ(Lamps(), 0x8003u | 0x0C00u | 0x7000u);
    }
    // Codes: 7 -> 7, 6 -> 6, then back to the "GAME" step where it stands (zone colour 1, or
    // its colour 7 after 30 frames: code 7).
    ASSERT_GE(ring_colours.size(), 5u);
    EXPECT_EQ(std::vector<int>(ring_colours.begin(), ring_colours.begin() + 4),
              (std::vector<int>{7, 6, 7, 6}));
    EXPECT_TRUE(ring_colours[4] == 1 || ring_colours[4] == 7) << ring_colours[4];
}

TEST_F(PanelLedTest, RingModesAreSentOnlyWhenAValueChanges) {
    PanelMgr_PlayEvent(PANEL_KIND_ADVERTISE); // rings: pattern 16 on the left, 17 on the others
    Frame();
    Frame();
    EXPECT_EQ(Sent(), (std::vector<Values>{
                          {7, 0x72, 0, 3, 3, 6, 0}, {7, 0x71, 1, 3, 3, 6, 0}, {7, 0x71, 2, 3, 3, 6, 0}}));
    // The pattern renews the command every 120 frames with the same values: nothing more goes out.
    for (int i = 0; i < 250; ++i) {
        Frame();
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PanelLedTest, TheTestSwitchDarkensTheLampsThatFrame) {
    PanelMgr_PlayEvent(PANEL_KIND_GAME);
    Frame();
    ASSERT_NE(Lamps(), 0u);
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    block->nodes[0].system_sw[2] = 0x80; // the test switch, pressed this frame
    Frame();
    EXPECT_EQ(Lamps(), 0u);
    block->nodes[0].system_sw[2] = 0;
    block->pushsw[2] = 0x01; // push switch 0
    Frame();
    EXPECT_EQ(Lamps(), 0u);
    block->pushsw[2] = 0;
    Frame();
    EXPECT_EQ(Lamps(), 0x8003u | 0x0C00u | 0x7000u);
}

TEST_F(PanelLedTest, DestructionSendsOffFramesAndFlushesForAboutThreeHundredMilliseconds) {
    PanelMgr_PlayEvent(PANEL_KIND_GAME);
    Frame();
    Sent();
    const auto start = std::chrono::steady_clock::now();
    PanelMgr_Kill();
    system_.Sweep();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(ms.count(), 290);
    EXPECT_EQ(g_CPanelMgr, nullptr);
    const std::vector<Values> off = {{3, 0x78, 0}, {3, 0x78, 1}, {3, 0x78, 2}};
    std::vector<Values> expected = {{4, 0x77, 0, 1}, {4, 0x77, 1, 1}, {4, 0x77, 2, 1}};
    expected.insert(expected.end(), off.begin(), off.end());
    expected.insert(expected.end(), off.begin(), off.end());
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(Lamps(), 0u);
}

} // namespace
