// The pad reader over port records written by hand (no devices).
#include "ox_input_fixture.h"

#include <vector>

namespace oxinputtest {
namespace {

constexpr uint64_t Bit(int n) {
    return uint64_t(1) << n;
}

class PadReaderTest : public InputServerTest {
protected:
    void SetUp() override {
        InputServerTest::SetUp();
        ASSERT_EQ(OxPadServerCreate(), 1);
        port_ = OxPadServerGet()->GetPort(0);
        // A configured, active port, as the server leaves it.
        port_->m_iStatusLevel = 1;
        port_->SetStatus(OX_PAD_PORT_ACTIVE);
        port_->m_uSupportedButtons = 0x3FFF | (uint64_t(0x300) << 32);
        for (uint8_t& present : port_->m_AxisPresent) {
            present = 1;
        }
    }

    OxPadPort* port_ = nullptr;
};

TEST_F(PadReaderTest, ButtonsGiveEdgesAndRemappedBits) {
    OxPad pad(0);
    EXPECT_EQ(pad.GetTag(), OX_TAG('P', 'A', 'D', 'C'));
    EXPECT_FALSE(pad.IsFailed());
    EXPECT_EQ(pad.IsActive(), OX_PAD_PORT_ACTIVE);

    port_->m_uButtons = 0x10; // A
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0x10u | 0x02000000u);
    EXPECT_EQ(pad.m_uPressed, pad.m_uCurrent);
    EXPECT_EQ(pad.m_uRepeat, pad.m_uPressed);
    EXPECT_EQ(pad.m_uReleased, 0u);

    port_->m_uButtons = 0x10 | 0x400 | Bit(40); // A, L and L2
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0x10u | 0x400 | Bit(40) | 0x02000000u | 0x04000000u);
    EXPECT_EQ(pad.m_uPressed, 0x400u | Bit(40) | 0x04000000u);

    port_->m_uButtons = 0;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0u);
    EXPECT_EQ(pad.m_uReleased, 0x10u | 0x400 | Bit(40) | 0x02000000u | 0x04000000u);
    EXPECT_EQ(pad.GetRawButtons(), 0u);
}

TEST_F(PadReaderTest, NotReadyReadsNothingUnlessForced) {
    port_->m_uButtons = 0x1;
    port_->m_RawAxes[1] = 1; // moves after construction below
    OxPad pad(0);
    port_->m_RawAxes[1] = 100;
    port_->m_iStatusLevel = 0;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0u);
    EXPECT_EQ(pad.m_Axes[1].value, 0);
    EXPECT_EQ(pad.IsActive(), 0);

    pad.m_iForce = 1;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent & 0x1, 0x1u);
    EXPECT_EQ(pad.m_Axes[1].value, 100);
    EXPECT_NE(pad.m_uCurrent & Bit(35), 0u);

    port_->m_iStatusLevel = 1;
    pad.m_iForce = 0;
    pad.m_iEnable = 0;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0u);
}

TEST_F(PadReaderTest, AxisRestingAwayFromCentreReadsCentredUntilItMoves) {
    port_->m_RawAxes[0] = 80;
    OxPad pad(0);
    EXPECT_EQ(pad.m_LastRaw[0], 80);
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_Axes[0].value, 0);
    EXPECT_EQ(pad.m_Axes[0].normal, 0.0f);
    EXPECT_EQ(pad.m_uCurrent, 0u);
    EXPECT_EQ(pad.m_Moved[0], 0);

    port_->m_RawAxes[0] = 81;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_Moved[0], 1);
    EXPECT_EQ(pad.m_Axes[0].value, 81);
    // Once moved, the resting value counts like any other.
    port_->m_RawAxes[0] = 80;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_Axes[0].value, 80);
    EXPECT_EQ(pad.m_uCurrent, Bit(32) | 0x10000000u);
}

TEST_F(PadReaderTest, AxisStepsThroughDeadZoneFollowThresholdAndTrigger) {
    OxPad pad(0);
    const struct {
        int16_t raw;
        int16_t value;
        int16_t reference;
        bool positive;
    } steps[] = {
        {70, 70, 70, true},  // past the trigger distance of 64
        {71, 71, 70, true},  // within the follow threshold of 2: the reference stays
        {66, 66, 66, true},  // 4 away: the reference follows
        {63, 63, 63, false}, // below the trigger distance
        {67, 67, 67, true},
        {10, 0, 0, false}, // inside the dead zone of 16: value and reference snap to the centre
        {17, 17, 17, false},
        {-16, 0, 0, false},
    };
    for (const auto& s : steps) {
        port_->m_RawAxes[0] = s.raw;
        ASSERT_EQ(pad.Poll(), 1);
        EXPECT_EQ(pad.m_Axes[0].value, s.value) << s.raw;
        EXPECT_EQ(pad.m_Axes[0].reference, s.reference) << s.raw;
        EXPECT_EQ((pad.m_uCurrent & Bit(32)) != 0, s.positive) << s.raw;
        EXPECT_EQ(pad.m_uCurrent & Bit(33), 0u) << s.raw;
    }

    port_->m_RawAxes[0] = -128;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, Bit(33) | 0x20000000u); // negative bit, remapped to "down"
    EXPECT_FLOAT_EQ(pad.m_Axes[0].normal, -1.0f);
    EXPECT_FLOAT_EQ(pad.m_Axes[0].normal_reference, -1.0f);
}

TEST_F(PadReaderTest, AxesCarryTheirDirectionBitsAndRanges) {
    OxPad pad(0);
    const struct {
        int axis;
        int16_t raw;
        uint64_t bits; // direction bits and their remapped output
        float normal;
    } cases[] = {
        {1, 127, Bit(35) | 0x80000000u, 1.0f},
        {1, -128, Bit(34) | 0x40000000u, -1.0f},
        {2, 100, Bit(36) | 0x10000000u, 201.0f / 255.0f},
        {3, -100, Bit(38) | 0x40000000u, -199.0f / 255.0f},
        {13, 127, Bit(44) | 0x10000000u, 1.0f},
        {14, -127, Bit(46) | 0x40000000u, 1.0f / 255.0f * 2.0f - 1.0f},
        {5, 127, 0, 1.0f},  // axes 4 to 11 raise no bits
        {12, 127, 0, 1.0f}, // the hat angle's axis spans 0..127
        {12, 64, 0, 64.0f / 127.0f},
    };
    for (const auto& c : cases) {
        for (int16_t& raw : port_->m_RawAxes) {
            raw = 0;
        }
        port_->m_RawAxes[c.axis] = c.raw;
        ASSERT_EQ(pad.Poll(), 1);
        EXPECT_EQ(pad.m_uCurrent, c.bits) << "axis " << c.axis << " raw " << c.raw;
        EXPECT_FLOAT_EQ(pad.m_Axes[c.axis].normal, c.normal) << "axis " << c.axis << " raw " << c.raw;
    }

    // An axis the port does not report stays centred.
    port_->m_AxisPresent[2] = 0;
    port_->m_RawAxes[2] = 100;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_Axes[2].value, 0);
    EXPECT_EQ(pad.HasAxis(2), 0);
    EXPECT_EQ(pad.HasAxis(3), 1);
    EXPECT_EQ(pad.HasAxis(15), 0);
    EXPECT_EQ(pad.GetRawAxis(2), 100);
    EXPECT_EQ(pad.GetRawAxis(-1), 0);
}

// Polls a pad for `frames` frames holding button A, pressing B as well at frame `press_b`, and
// answers the frames that report a repeat.
std::vector<int> RepeatFrames(OxPadPort* port, OxPad* pad, int frames, int press_b) {
    std::vector<int> repeats;
    for (int frame = 0; frame < frames; ++frame) {
        port->m_uButtons = frame >= press_b ? 0x30 : 0x10;
        pad->Poll();
        if (pad->m_uRepeat) {
            repeats.push_back(frame);
        }
    }
    return repeats;
}

TEST_F(PadReaderTest, RepeatsAfterTheDelayEveryInterval) {
    OxPadSetHoldFlag(0, 0);
    OxPad pad(0);
    EXPECT_EQ(pad.m_iHoldFlag, 0);
    // Delay 26 and interval 4: the timer passes 26 at the 27th held frame (phase 0.25), and the
    // phase's whole part steps at 30, 34, 38.
    EXPECT_EQ(RepeatFrames(port_, &pad, 40, 1000), (std::vector<int>{0, 27, 30, 34, 38}));

    port_->m_uButtons = 0;
    pad.Poll();
    EXPECT_EQ(pad.m_fRepeatPhase, -1.0f);
    EXPECT_EQ(pad.m_fRepeatTimer, 0.0f);
}

TEST_F(PadReaderTest, HoldFlagKeepsTheRepeatTimerThroughANewPress) {
    ASSERT_EQ(OxPadGetHoldFlag(0), 1); // the ports' default
    {
        OxPad held(0);
        // B at frame 21 repeats at once; the timer goes on from where A left it.
        EXPECT_EQ(RepeatFrames(port_, &held, 40, 21), (std::vector<int>{0, 21, 28, 31, 35, 39}));
    }
    port_->m_uButtons = 0;
    OxPadSetHoldFlag(0, 0);
    OxPad restarted(0);
    EXPECT_EQ(RepeatFrames(port_, &restarted, 60, 21), (std::vector<int>{0, 21, 48, 51, 55, 59}));
}

TEST_F(PadReaderTest, ResetBitSuppressesTheEdgesOfOnePoll) {
    OxPad pad(0);
    port_->m_uButtons = 0x10;
    ASSERT_EQ(pad.Poll(), 1);
    port_->m_uButtons = 0x20;
    port_->SetStatus(OX_PAD_PORT_RESET);
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0x20u | 0x01000000u);
    EXPECT_EQ(pad.m_uPressed, 0u);
    EXPECT_EQ(pad.m_uReleased, 0u);
    EXPECT_EQ(pad.m_uPrevious, pad.m_uCurrent);
    EXPECT_FALSE(port_->TestStatus(OX_PAD_PORT_RESET));

    port_->m_uButtons = 0;
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uReleased, 0x20u | 0x01000000u);
}

TEST_F(PadReaderTest, KeyMapAddsKeyboardKeys) {
    ASSERT_EQ(OxKeybdServerCreate(), 1);
    ASSERT_EQ(OxKeybdServerTick(), 1);
    OxPad pad(0);
    pad.SetKeyMap(nullptr);
    EXPECT_EQ(pad.m_pKeyMap, OX_PAD_DEFAULT_KEY_MAP);
    ASSERT_NE(pad.m_pKeyReader, nullptr);

    inputtest::PushKey(SDL_SCANCODE_RETURN, true);
    inputtest::PushKey(SDL_SCANCODE_UP, true);
    inputtest::PushKey(SDL_SCANCODE_Q, true); // not in the map
    ASSERT_EQ(OxKeybdServerTick(), 1);
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0x1000u | 0x1 | 0x10000000u);

    static const OxPadKeyMap kOwn[] = {{plat::kDikQ, 0x4000}, {0, 0}, {plat::kDikUp, 0x1}};
    pad.SetKeyMap(kOwn);
    ASSERT_EQ(pad.Poll(), 1);
    EXPECT_EQ(pad.m_uCurrent, 0x4000u); // the map ends at the pair of zeros
}

TEST_F(PadReaderTest, QueriesAndFailures) {
    OxPad pad(0);
    EXPECT_EQ(pad.SupportsButtons(0x1, 0), 1);
    EXPECT_EQ(pad.SupportsButtons(0x4000, 0), 0);
    EXPECT_EQ(pad.SupportsButtons(0, 0x100), 1);
    EXPECT_EQ(pad.SupportsButtons(0, 0x400), 0);
    EXPECT_EQ(pad.GetStatusLevel(), 1);
    pad.SetMode(3);
    EXPECT_EQ(pad.m_uMode, 0x83u);

    capture_.Clear();
    for (int bad : {-1, 4}) {
        OxPad illegal(bad);
        EXPECT_TRUE(illegal.IsFailed());
        EXPECT_EQ(illegal.Poll(), 0);
        EXPECT_EQ(illegal.IsActive(), 0);
        EXPECT_EQ(illegal.SupportsButtons(0xFFFFFFFF, 0xFFFFFFFF), 0);
    }
    EXPECT_TRUE(capture_.Contains("Illegal port number.\n"));

    // A reader that outlives its server fails from then on.
    OxPad* orphan = new OxPad(1);
    ASSERT_EQ(OxPadServerDestroy(), 1);
    EXPECT_TRUE(orphan->IsFailed());
    EXPECT_EQ(orphan->Poll(), 0);
    EXPECT_EQ(orphan->GetRawButtons(), 0u);
    EXPECT_EQ(orphan->GetStatusLevel(), 0);
    delete orphan;

    capture_.Clear();
    OxPad serverless(0);
    EXPECT_TRUE(serverless.IsFailed());
    EXPECT_TRUE(capture_.Contains("Pad server does not exist.\n"));
    EXPECT_EQ(serverless.HasAxis(0), 0);
    EXPECT_EQ(pad.Poll(), 0); // the first reader too
}

} // namespace
} // namespace oxinputtest
