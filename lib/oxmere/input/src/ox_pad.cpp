/*
 * Turns a port record into button edges, repeats and scaled axes, one step per Poll. A reader
 * registers itself at construction and reads the server's port record in place through Port(),
 * whose null result makes the queries answer 0. Poll's stages depend on their order: port buttons,
 * axis directions, keyboard keys, remap rows, edges, then repeat timing. Polling writes to the
 * shared record only to clear its reset bit.
 */
#include "oxmere/ox_pad.h"

#include "oxmere/ox_debug.h"

#include <cstring>
#include <new>

namespace {

// The value is widened before the shift because the axis bits go up to 47, beyond a 32-bit
// integer.
constexpr uint64_t Bit(int n) {
    return uint64_t(1) << n;
}

// centre, dead zone, follow threshold, trigger distance; positive bits; negative bits.
const OxPadAxis kDefaultAxes[OX_PAD_AXIS_COUNT] = {
    {0, 16, 2, 64, Bit(32), Bit(33), 0, 0, 0.0f, 0.0f},
    {0, 16, 2, 64, Bit(35), Bit(34), 0, 0, 0.0f, 0.0f},
    {0, 16, 2, 64, Bit(36), Bit(37), 0, 0, 0.0f, 0.0f},
    {0, 16, 2, 64, Bit(39), Bit(38), 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 128, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 0, 2, 64, 0, 0, 0, 0, 0.0f, 0.0f},
    {0, 16, 2, 64, Bit(44), Bit(45), 0, 0, 0.0f, 0.0f},
    {0, 16, 2, 64, Bit(47), Bit(46), 0, 0, 0.0f, 0.0f},
};

// Raw range (low, high) and normalised range (bottom, top) of an axis.
struct AxisRange {
    float low, high, bottom, top;
};

// Axis 12 is one-sided, 0 to 127 onto 0 to 1; the others map -128 to 127 onto -1 to 1.
AxisRange RangeOf(int axis) {
    if (axis == 12) {
        return {0.0f, 127.0f, 0.0f, 1.0f};
    }
    return {-128.0f, 127.0f, -1.0f, 1.0f};
}

// Zero is answered directly because the raw range is lopsided: the formula would give 128 / 255 *
// 2 - 1, about 0.004, for a stick at rest. The ends map exactly, -128 to -1 and 127 to 1.
float Normalise(int16_t value, const AxisRange& range) {
    if (value == 0) {
        return 0.0f;
    }
    return (float(value) - range.low) / (range.high - range.low) * (range.top - range.bottom) + range.bottom;
}

// Key maps are read up to this many pairs.
constexpr int kMaxKeyPairs = 256;

} // namespace

// The last four rows merge the sources of a direction: button bit 0 and axis bits 32, 36 and 44
// all yield bit 28 for up, and likewise bits 29 to 31 for down, left and right.
const OxPadRemap OX_PAD_DEFAULT_REMAP[] = {
    {0xA0, 0x01000000},
    {0x110, 0x02000000},
    {0x400 | (uint64_t(0x500) << 32), 0x04000000},
    {0x800 | (uint64_t(0xA00) << 32), 0x08000000},
    {0x1 | (uint64_t(0x1011) << 32), 0x10000000},
    {0x2 | (uint64_t(0x2022) << 32), 0x20000000},
    {0x4 | (uint64_t(0x4044) << 32), 0x40000000},
    {0x8 | (uint64_t(0x8088) << 32), 0x80000000},
    {0, 0},
};

const OxPadKeyMap OX_PAD_DEFAULT_KEY_MAP[] = {
    {plat::kDikA, 0x10},        {plat::kDikB, 0x20},      {plat::kDikC, 0x40},
    {plat::kDikX, 0x80},        {plat::kDikY, 0x100},     {plat::kDikZ, 0x200},
    {plat::kDikL, 0x400},       {plat::kDikR, 0x800},     {plat::kDikUp, 0x1},
    {plat::kDikDown, 0x2},      {plat::kDikLeft, 0x4},    {plat::kDikRight, 0x8},
    {plat::kDikReturn, 0x1000}, {plat::kDikBack, 0x2000}, {0, 0},
};

OxPad::OxPad(int port)
    : m_pServer(nullptr), m_pNext(nullptr), m_pPrevious(nullptr), m_iPort(port), m_fRepeatTimer(0.0f),
      m_fRepeatPhase(-1.0f), m_fTimerStep(1.0f), m_fRepeatDelay(26.0f), m_fRepeatInterval(4.0f),
      m_iHoldFlag(0), m_uMode(0), m_iEnable(1), m_iForce(0), m_uCurrent(0), m_uPressed(0), m_uReleased(0),
      m_uRepeat(0), m_uPrevious(0), m_LastRaw{}, m_Moved{}, m_pRemap(OX_PAD_DEFAULT_REMAP),
      m_iRequiredLevel(0), m_pKeyReader(nullptr), m_pKeyMap(nullptr) {
    SetTag(OX_TAG('P', 'A', 'D', 'C'));
    std::memcpy(m_Axes, kDefaultAxes, sizeof m_Axes);
    OxPadServer* server = OxPadServerGet();
    // The port is checked before it is used as an index into the server's ports.
    if (port < 0 || port >= OX_PAD_PORT_COUNT) {
        OxPrintWarning("Illegal port number.");
        AddFlags(OX_BASE_FAILED);
    }
    if (!server) {
        OxPrintWarning("Pad server does not exist.");
        AddFlags(OX_BASE_FAILED);
    }
    if (IsFailed()) {
        return;
    }
    const OxPadPort& record = server->m_Ports[port];
    m_iRequiredLevel = record.m_iRequiredLevel;
    m_iHoldFlag = record.m_iHoldFlag;
    m_pServer = server;
    server->AddReader(this);
    for (int i = 0; i < OX_PAD_AXIS_COUNT; ++i) {
        m_LastRaw[i] = record.m_AxisPresent[i] ? record.m_RawAxes[i] : 0;
    }
    // The previous word is still 0 here, so buttons already held count as pressed unless the
    // port's reset bit is set.
    Poll();
}

OxPad::~OxPad() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
    }
    delete m_pKeyReader;
}

void OxPad::DetachServer() {
    if (m_pServer) {
        m_pServer->RemoveReader(this);
        m_pServer = nullptr;
    }
    // The failed flag makes Port() answer null, so later polls return 0 without touching the
    // server.
    AddFlags(OX_BASE_FAILED);
}

const OxPadPort* OxPad::Port() const {
    return (IsFailed() || !m_pServer) ? nullptr : &m_pServer->m_Ports[m_iPort];
}

// Snaps small offsets to the centre, then lets the reference trail the value to filter jitter.
// With dead zone 16, follow 2 and trigger 64, a value of 16 becomes 0; from reference 70, a value
// of 72 leaves it at 70 and 73 moves it. Direction bits start at a reference of 64 or -64.
uint64_t OxPad::StepAxis(OxPadAxis* axis) {
    const int32_t offset = int32_t(axis->value) - axis->centre;
    if (offset >= -axis->dead_zone && offset <= axis->dead_zone) {
        axis->value = axis->centre;
        axis->reference = axis->centre;
    }
    int32_t drift = int32_t(axis->value) - axis->reference;
    if (drift < 0) {
        drift = -drift;
    }
    if (drift > axis->follow) {
        axis->reference = axis->value;
    }
    const int32_t distance = int32_t(axis->reference) - axis->centre;
    if (distance >= axis->trigger) {
        return axis->positive_bits;
    }
    if (distance <= -axis->trigger) {
        return axis->negative_bits;
    }
    return 0;
}

int OxPad::Poll() {
    const OxPadPort* port = Port();
    if (!port) {
        return 0;
    }
    const bool ready = port->m_iStatusLevel >= m_iRequiredLevel && m_iEnable == 1;
    // Force overrides both the status level and the enable switch.
    const bool reading = ready || m_iForce == 1;

    m_uPrevious = m_uCurrent;
    m_uCurrent = reading ? port->m_uButtons : 0;

    uint64_t axis_bits = 0;
    for (int i = 0; i < OX_PAD_AXIS_COUNT; ++i) {
        OxPadAxis& axis = m_Axes[i];
        bool moving = false;
        if (port->m_AxisPresent[i] && reading) {
            const int16_t raw = port->m_RawAxes[i];
            // An axis resting at 40 at construction reads as centred until its raw value changes;
            // from then on it is followed, even back at 40.
            if (m_Moved[i] || raw != m_LastRaw[i]) {
                m_Moved[i] = 1;
                axis.value = raw;
                axis_bits |= StepAxis(&axis);
                moving = true;
            }
        }
        if (!moving) {
            axis.value = axis.centre;
            axis.reference = axis.centre;
        }
        const AxisRange range = RangeOf(i);
        axis.normal = Normalise(axis.value, range);
        axis.normal_reference = Normalise(axis.reference, range);
    }

    // Keys are added outside the reading test, so they work on a port that is not ready. Their
    // state is the one copied at the keyboard server's last tick.
    if (m_pKeyMap && m_pKeyReader) {
        for (int i = 0; i < kMaxKeyPairs; ++i) {
            const OxPadKeyMap& pair = m_pKeyMap[i];
            if (pair.key == 0 && pair.bits == 0) {
                break;
            }
            // IsPress takes 8 bits, so a larger code would wrap onto another key.
            if (pair.key < 256 && m_pKeyReader->IsPress(uint8_t(pair.key))) {
                m_uCurrent |= pair.bits;
            }
        }
    }

    const uint64_t held = m_uCurrent | axis_bits;
    uint64_t remapped = 0;
    for (const OxPadRemap* row = m_pRemap; row && (row->input || row->output); ++row) {
        // Rows are matched against the held word, not the growing result, so one row's output
        // cannot set off another.
        if (row->input & held) {
            remapped |= row->output;
        }
    }
    m_uCurrent = held | remapped;

    OxPadPort* record = &m_pServer->m_Ports[m_iPort];
    if (record->TestStatus(OX_PAD_PORT_RESET)) {
        record->ClearStatus(OX_PAD_PORT_RESET);
        m_uPressed = 0;
        m_uReleased = 0;
        m_uPrevious = m_uCurrent;
    } else {
        m_uPressed = m_uCurrent & ~m_uPrevious;
        m_uReleased = m_uPrevious & ~m_uCurrent;
    }

    m_uRepeat = 0;
    if (m_uPressed) {
        m_uRepeat = m_uPressed;
        // With the hold flag set, a new press leaves the running repeat timer alone.
        if (!m_iHoldFlag) {
            m_fRepeatPhase = -1.0f;
            m_fRepeatTimer = 0.0f;
        }
    } else if (m_uCurrent) {
        m_fRepeatTimer += m_fTimerStep;
        if (m_fRepeatTimer > m_fRepeatDelay) {
            const float phase = (m_fRepeatTimer - m_fRepeatDelay) / m_fRepeatInterval;
            // With step 1, delay 26 and interval 4, timer 27 gives phase 0.25, whose whole part 0
            // differs from the initial -1, so the first repeat fires. The next come at 30, 34 and
            // 38, as the whole part reaches 1, 2 and 3.
            if (int32_t(phase) != int32_t(m_fRepeatPhase)) {
                m_uRepeat = m_uCurrent;
            }
            m_fRepeatPhase = phase;
        }
    } else {
        m_fRepeatPhase = -1.0f;
        m_fRepeatTimer = 0.0f;
    }
    return 1;
}

uint64_t OxPad::GetRawButtons() {
    const OxPadPort* port = Port();
    return port ? port->m_uButtons : 0;
}

int16_t OxPad::GetRawAxis(int axis) {
    const OxPadPort* port = Port();
    return (port && axis >= 0 && axis < OX_PAD_AXIS_COUNT) ? port->m_RawAxes[axis] : 0;
}

int OxPad::SupportsButtons(uint32_t low_mask, uint32_t high_mask) const {
    const OxPadPort* port = Port();
    if (!port) {
        return 0;
    }
    const uint64_t mask = low_mask | (uint64_t(high_mask) << 32);
    return (mask & port->m_uSupportedButtons) ? 1 : 0;
}

int OxPad::HasAxis(int axis) const {
    const OxPadPort* port = Port();
    return (port && axis >= 0 && axis < OX_PAD_AXIS_COUNT) ? port->m_AxisPresent[axis] : 0;
}

int OxPad::IsActive() const {
    const OxPadPort* port = Port();
    if (!port || port->m_iStatusLevel < m_iRequiredLevel) {
        return 0;
    }
    // A true answer is the bit itself, 0x40, not 1.
    return port->m_uStatus & OX_PAD_PORT_ACTIVE;
}

int OxPad::GetStatusLevel() const {
    const OxPadPort* port = Port();
    return port ? port->m_iStatusLevel : 0;
}

// The map is kept by pointer and must outlive its use. The keyboard server should exist before the
// first call, as the key reader binds to it once and is reused for later maps.
void OxPad::SetKeyMap(const OxPadKeyMap* map) {
    m_pKeyMap = map ? map : OX_PAD_DEFAULT_KEY_MAP;
    if (!m_pKeyReader) {
        m_pKeyReader = new (std::nothrow) OxKeybd;
    }
}
