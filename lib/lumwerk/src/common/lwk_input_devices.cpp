/*
 * Turns raw polls of the keyboard, mouse and pads into short histories that answer questions about
 * presses, releases, repeats and hover. An update moves the stored rows down by one and writes the
 * new state into row 0, so the edge queries compare row 0 with row 1. Update gets its data from
 * the input object's read functions, while UpdateFrom takes the caller's data and follows the same
 * path. Mouse updates then pass the new record to the linked list of fields, which the mouse owns
 * and deletes. Queries describe the latest update, so a device should be updated once per frame
 * before it is asked.
 */
#include "common/lwk_input_devices.h"

#include "common/lwk_heap.h"
#include "common/lwk_input.h"

#include <cstdint>
#include <cstring>

namespace {

// Scan codes of the framework key codes; 0 where a code is not mapped.
struct KeyTable {
    // Zeroed first, so the gaps between the copied blocks (codes 46-49 and 67-79, and everything
    // from 95 up) read as unmapped.
    uint8_t scan[LWK_KEY_COUNT] = {};
    KeyTable() {
        const uint8_t digits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
        const uint8_t pad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        const uint8_t named[17] = {0x1C, 0x39, 0x01, 0x2A, 0x36, 0x1D, 0x9D, 0xC8, 0xD0,
                                   0xCB, 0xCD, 0xD2, 0xD3, 0xC7, 0xCF, 0xC9, 0xD1};
        const uint8_t fkeys[15] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                   0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66};
        // Each array is copied as one block starting at its first key code, so its order must
        // match the enum. The 17 named entries cover codes 50 to 66; a code inserted among those
        // would shift the mapping of the ones after it.
        std::memcpy(scan + LWK_KEY_0, digits, sizeof digits);
        std::memcpy(scan + LWK_KEY_PAD0, pad, sizeof pad);
        std::memcpy(scan + LWK_KEY_A, letters, sizeof letters);
        std::memcpy(scan + LWK_KEY_RETURN, named, sizeof named);
        std::memcpy(scan + LWK_KEY_F1, fkeys, sizeof fkeys);
    }
};

// Built on the first call and shared from then on.
const KeyTable& Keys() {
    static const KeyTable table;
    return table;
}

// Zeroed rows mean "all up, position 0", so the first update has a valid previous row to compare
// with. A failed allocation is passed on as null, which the constructors turn into the failed
// flag.
template <typename T> T* AllocRows(int32_t count) {
    void* p = LwkAllocData(sizeof(T) * size_t(count), 0, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, sizeof(T) * size_t(count));
    }
    return static_cast<T*>(p);
}

} // namespace

uint8_t LwkKeyScanCode(int32_t code) {
    return code >= 0 && code < LWK_KEY_COUNT ? Keys().scan[code] : 0;
}

// ---- LwkInputBase -----------------------------------------------------------------------------

LwkInputBase::LwkInputBase() : m_repeatDelay(-1), m_repeatInterval(-1) {}

LwkInputBase::~LwkInputBase() = default;

void LwkInputBase::GetRepeat(int32_t* delay, int32_t* interval) const {
    if (delay != nullptr) {
        *delay = m_repeatDelay;
    }
    if (interval != nullptr) {
        *interval = m_repeatInterval;
    }
}

// ---- LwkKeyboard ------------------------------------------------------------------------------

LwkKeyboard::LwkKeyboard(int32_t number, int32_t depth)
    : m_number(number), m_depth(depth < 2 ? 2 : depth), m_pRows(AllocRows<uint8_t>(m_depth * LWK_KEY_COUNT)) {
    // The allocation in the initialiser list reads m_depth, so m_depth must stay declared before
    // m_pRows. The minimum depth of 2 guarantees the previous row that the edge queries need.
    SetTag(LWK_TAG('K', 'Y', 'B', 'D'));
    if (m_pRows == nullptr) {
        SetFailed();
    }
}

LwkKeyboard::~LwkKeyboard() {
    if (m_pRows != nullptr) {
        LwkFreeData(m_pRows, __FILE__, __LINE__);
    }
}

// The regions overlap, hence memmove. The oldest row drops out and row 0 keeps its old content
// until the caller overwrites it.
void LwkKeyboard::Shift() {
    std::memmove(m_pRows + LWK_KEY_COUNT, m_pRows, size_t(m_depth - 1) * LWK_KEY_COUNT);
}

void LwkKeyboard::Update() {
    if (m_pRows == nullptr) {
        return;
    }
    Shift();
    // Row 0 still holds the previous poll's keys here. Tool-link input relies on that, because it
    // changes single keys in the row instead of rewriting it.
    _lwkInputReadKeys(m_pRows);
}

void LwkKeyboard::UpdateFrom(const uint8_t* row) {
    if (m_pRows == nullptr || row == nullptr) {
        return;
    }
    Shift();
    for (int32_t code = 0; code < LWK_KEY_COUNT; ++code) {
        // Only mapped codes are ever written.
        m_pRows[code] = LwkKeyScanCode(code) != 0 ? row[code] : 0;
    }
}

void LwkKeyboard::Clear() {
    if (m_pRows != nullptr) {
        std::memset(m_pRows, 0, size_t(m_depth) * LWK_KEY_COUNT);
    }
}

// The range checks here also cover IsTrigger and IsRelease: a bad code reads as up in both rows,
// so neither reports an edge.
uint8_t LwkKeyboard::GetKey(int32_t code, int32_t row) const {
    if (m_pRows == nullptr || code < 0 || code >= LWK_KEY_COUNT || row < 0 || row >= m_depth) {
        return 0;
    }
    return m_pRows[row * LWK_KEY_COUNT + code];
}

// Tests the level, not the edge: it answers 1 on every poll while the key is held. The repeat
// settings have no effect here, unlike for the mouse and the pad.
int LwkKeyboard::IsDecide() {
    return GetKey(LWK_KEY_RETURN, 0) != 0 || GetKey(LWK_KEY_SPACE, 0) != 0 ? 1 : 0;
}

int LwkKeyboard::IsCancel() {
    return GetKey(LWK_KEY_ESCAPE, 0) != 0 ? 1 : 0;
}

int LwkKeyboard::IsTrigger(int32_t code) const {
    return GetKey(code, 0) != 0 && GetKey(code, 1) == 0 ? 1 : 0;
}

int LwkKeyboard::IsRelease(int32_t code) const {
    return GetKey(code, 0) == 0 && GetKey(code, 1) != 0 ? 1 : 0;
}

// ---- LwkMouse ---------------------------------------------------------------------------------

LwkMouse::LwkMouse(int32_t number, int32_t depth)
    : m_number(number), m_depth(depth < 2 ? 2 : depth), m_pRecords(AllocRows<LwkMouseRecord>(m_depth)),
      m_pFields(nullptr), m_fieldCount(0), m_nextSerial(1) {
    SetTag(LWK_TAG('M', 'O', 'U', 'S'));
    if (m_pRecords == nullptr) {
        SetFailed();
    }
}

LwkMouse::~LwkMouse() {
    // A negative id removes every field, so field pointers obtained from FindField end with the
    // mouse.
    RemoveFieldById(-1);
    if (m_pRecords != nullptr) {
        LwkFreeData(m_pRecords, __FILE__, __LINE__);
    }
}

void LwkMouse::Shift() {
    std::memmove(m_pRecords + 1, m_pRecords, sizeof(LwkMouseRecord) * size_t(m_depth - 1));
}

void LwkMouse::Update() {
    if (m_pRecords == nullptr) {
        return;
    }
    // Starting from the current record keeps the position and wheel total when the read fails.
    // Only the buttons are dropped then, so a held button shows up as released on this poll.
    LwkMouseRecord next = m_pRecords[0];
    if (_lwkInputReadMouse(&next) == 0) {
        next.buttons = 0;
    }
    UpdateFrom(next);
}

void LwkMouse::UpdateFrom(const LwkMouseRecord& record) {
    if (m_pRecords == nullptr) {
        return;
    }
    Shift();
    LwkMouseRecord& now = m_pRecords[0];
    const LwkMouseRecord& before = m_pRecords[1];
    now = record;
    now.unused = 0;
    // Hold counts are derived from the previous row, so this must follow the shift; any hold
    // values in the caller's record are overwritten. A button pressed on this poll gets 1, and 2
    // on the next poll if still down.
    for (int b = 0; b < 3; ++b) {
        now.hold[b] = (now.buttons & (1u << b)) != 0 ? before.hold[b] + 1 : 0;
    }
    // Fields see the finished record, so their hover state belongs to the same poll as row 0.
    for (LwkMouseField* f = m_pFields; f != nullptr; f = f->m_pNext) {
        f->Update(now);
    }
}

// The hold counts live in the records and are cleared with them, so a button still held at the
// next update counts as a new press. Fields and their hover counters are left alone.
void LwkMouse::Clear() {
    if (m_pRecords != nullptr) {
        std::memset(static_cast<void*>(m_pRecords), 0, sizeof(LwkMouseRecord) * size_t(m_depth));
    }
}

int LwkMouse::IsDownIn(int32_t button, int32_t row) const {
    if (m_pRecords == nullptr || button < 0 || button > 2 || row < 0 || row >= m_depth) {
        return 0;
    }
    return (m_pRecords[row].buttons & (1u << button)) != 0 ? 1 : 0;
}

int LwkMouse::IsRepeat(int32_t button) const {
    if (!IsDownIn(button, 0)) {
        return 0;
    }
    if (!IsDownIn(button, 1)) {
        return 1;
    }
    const int32_t hold = m_pRecords[0].hold[button];
    // The interval test comes first because it also guards the modulo against zero; the initial -1
    // therefore means no repeat. With delay 20 and interval 5 the press answers 1 at hold 1, and
    // the repeats come at holds 25, 30, 35: hold 20 is a multiple but does not exceed the delay.
    return m_repeatInterval > 0 && hold > m_repeatDelay && hold % m_repeatInterval == 0 ? 1 : 0;
}

int LwkMouse::IsRelease(int32_t button) const {
    return !IsDownIn(button, 0) && IsDownIn(button, 1) ? 1 : 0;
}

void LwkMouse::GetPosition(float* x, float* y, float* z) const {
    const LwkMouseRecord* r = GetState();
    if (x != nullptr) {
        *x = r != nullptr ? r->x : 0.0f;
    }
    if (y != nullptr) {
        *y = r != nullptr ? r->y : 0.0f;
    }
    if (z != nullptr) {
        *z = r != nullptr ? r->z : 0.0f;
    }
}

// Changes row 0 only, so GetDelta then measures from the previous row to the new position. The
// system pointer does not move, and fields are not tested again until the next update.
void LwkMouse::SetPosition(float x, float y, float z) {
    if (m_pRecords != nullptr) {
        m_pRecords[0].x = x;
        m_pRecords[0].y = y;
        m_pRecords[0].z = z;
    }
}

// The output must have room for four floats and must not be null. Since z is a running total, its
// difference is the wheel movement of this poll.
void LwkMouse::GetDelta(float* out4) const {
    if (m_pRecords == nullptr) {
        out4[0] = out4[1] = out4[2] = out4[3] = 0.0f;
        return;
    }
    out4[0] = m_pRecords[0].x - m_pRecords[1].x;
    out4[1] = m_pRecords[0].y - m_pRecords[1].y;
    out4[2] = m_pRecords[0].z - m_pRecords[1].z;
    out4[3] = 0.0f;
}

// Row 0 stays at the same address, so a kept pointer shows the new state after each update; it is
// valid only as long as the mouse exists.
const LwkMouseRecord* LwkMouse::GetState() const {
    return m_pRecords;
}

int LwkMouse::IsInRect(float x, float y, float width, float height) const {
    const LwkMouseRecord* r = GetState();
    return r != nullptr && x <= r->x && r->x <= x + width && y <= r->y && r->y <= y + height ? 1 : 0;
}

int32_t LwkMouse::AddRect(int32_t id, float x, float y, float width, float height, int initialised) {
    auto* field = new LwkMouseRect(id, m_nextSerial, x, y, width, height, initialised);
    if (field == nullptr) {
        return 0;
    }
    field->m_pNext = m_pFields;
    m_pFields = field;
    ++m_fieldCount;
    const int32_t serial = m_nextSerial;
    // Wraps from the largest value to 1, so 0 is not handed out as a serial and can stand for
    // failure.
    m_nextSerial = serial == -1 || serial == 2147483647 ? 1 : serial + 1;
    return serial;
}

void LwkMouse::RemoveFieldBySerial(int32_t serial) {
    // Walking the address of each link lets the head be unlinked like any other field, with no
    // special case.
    for (LwkMouseField** link = &m_pFields; *link != nullptr; link = &(*link)->m_pNext) {
        if ((*link)->GetSerial() == serial) {
            LwkMouseField* gone = *link;
            *link = gone->m_pNext;
            delete gone;
            --m_fieldCount;
            return;
        }
    }
}

void LwkMouse::RemoveFieldById(int32_t id) {
    LwkMouseField** link = &m_pFields;
    while (*link != nullptr) {
        if (id < 0 || (*link)->GetId() == id) {
            LwkMouseField* gone = *link;
            *link = gone->m_pNext;
            delete gone;
            --m_fieldCount;
        } else {
            // Advances only when nothing was removed; after a removal the link already points at
            // the next candidate.
            link = &(*link)->m_pNext;
        }
    }
    if (id < 0) {
        m_fieldCount = 0;
    }
}

// Ids may repeat. The list is newest first, so the field added last with this id is found, and
// IsFieldEntered and IsFieldLeft ask that one alone.
LwkMouseField* LwkMouse::FindField(int32_t id) const {
    for (LwkMouseField* f = m_pFields; f != nullptr; f = f->m_pNext) {
        if (f->GetId() == id) {
            return f;
        }
    }
    return nullptr;
}

int LwkMouse::IsFieldEntered(int32_t id) const {
    const LwkMouseField* f = FindField(id);
    return f != nullptr ? f->IsEntered() : 0;
}

int LwkMouse::IsFieldLeft(int32_t id) const {
    const LwkMouseField* f = FindField(id);
    return f != nullptr ? f->IsLeft() : 0;
}

int32_t LwkMouse::IsFieldHit(int32_t id) const {
    for (LwkMouseField* f = m_pFields; f != nullptr; f = f->m_pNext) {
        if (f->GetId() == id && f->GetHitCount() > 0) {
            return f->GetHitCount();
        }
    }
    return 0;
}

int32_t LwkMouse::FindHitField(int32_t lowest, int32_t highest) const {
    for (LwkMouseField* f = m_pFields; f != nullptr; f = f->m_pNext) {
        const int32_t id = f->GetId();
        if (id >= lowest && (highest < 0 || id <= highest) && f->GetHitCount() != 0) {
            return id;
        }
    }
    return -1;
}

int32_t LwkMouse::NextFreeFieldId(int32_t start, int32_t limit) const {
    // A 64-bit counter lets the search step past the largest id and stop instead of overflowing.
    // With ids 5 and 6 in use, start 5 gives 7, or -1 if the limit is 6.
    for (int64_t id = start;; ++id) {
        if ((limit >= 0 && id > limit) || id > 2147483647) {
            return -1;
        }
        if (FindField(int32_t(id)) == nullptr) {
            return int32_t(id);
        }
    }
}

// ---- LwkMouseField ----------------------------------------------------------------------------

LwkMouseField::LwkMouseField(int32_t id, int32_t serial, int initialised)
    : m_id(id), m_hover(0), m_serial(serial), m_initialised(initialised) {
    SetTag(LWK_TAG('M', 'F', 'L', 'D'));
}

LwkMouseField::~LwkMouseField() = default;

void LwkMouseField::Move(float, float) {}

// A change of side restarts the count: from -7, a poll inside gives -6, which is then set to 1.
// The value 1 or -1 thus lasts a single poll, which is what IsEntered and IsLeft test for.
void LwkMouseField::Step(bool inside) {
    if (inside) {
        m_hover = m_hover < 100000 ? m_hover + 1 : 100000;
        if (m_hover <= 0) {
            m_hover = 1;
        }
    } else {
        m_hover = m_hover > -100000 ? m_hover - 1 : -100000;
        if (m_hover >= 0) {
            m_hover = -1;
        }
    }
    // For a field created with initialised 0, the first step turns 1 into 2 or -1 into -2. The
    // field then takes its starting side without reporting that the cursor entered or left.
    if (m_initialised == 0) {
        m_hover *= 2;
        m_initialised = 1;
    }
}

LwkMouseRect::LwkMouseRect(int32_t id, int32_t serial, float x, float y, float width, float height, int initialised)
    : LwkMouseField(id, serial, initialised), m_x(x), m_y(y), m_width(width), m_height(height) {
    SetTag(LWK_TAG('K', 'R', 'C', 'T'));
}

// All four edges count as inside, so two rectangles sharing an edge are both hit by a cursor
// exactly on it.
void LwkMouseRect::Update(const LwkMouseRecord& record) {
    Step(m_x <= record.x && record.x <= m_x + m_width && m_y <= record.y && record.y <= m_y + m_height);
}

void LwkMouseRect::Move(float dx, float dy) {
    m_x += dx;
    m_y += dy;
}

void LwkMouseRect::GetRect(float* x, float* y, float* width, float* height) const {
    if (x != nullptr) {
        *x = m_x;
    }
    if (y != nullptr) {
        *y = m_y;
    }
    if (width != nullptr) {
        *width = m_width;
    }
    if (height != nullptr) {
        *height = m_height;
    }
}

void LwkMouseRect::SetRect(float x, float y, float width, float height) {
    m_x = x;
    m_y = y;
    if (width > 0.0f) {
        m_width = width;
    }
    if (height > 0.0f) {
        m_height = height;
    }
}

// ---- LwkPad -----------------------------------------------------------------------------------

void LwkPadRecordFromJoystick(const uint8_t* state80, LwkPadRecord* out) {
    *out = LwkPadRecord{};
    // Layout of the state: eight 32-bit axis and slider values fill bytes 0-31, four point-of-view
    // words bytes 32-47, and the buttons start at 48. memcpy avoids any alignment demand on the
    // caller's buffer.
    int32_t axes[6];
    std::memcpy(axes, state80, sizeof axes);
    uint32_t pov;
    std::memcpy(&pov, state80 + 32, 4);
    const uint8_t* buttons = state80 + 48;
    // A low word of 0xFFFF means the hat is centred. Otherwise the angle is in hundredths of a
    // degree, clockwise from up.
    if ((pov & 0xFFFF) != 0xFFFF) {
        // The up sector spans the wrap at 0, hence "or" where the others use "and". Sector limits
        // are inclusive, so a diagonal sets two bits: 4500 sets up and right, mask 3, while 18000
        // sets down alone.
        if (pov >= 31500 || pov <= 4500) {
            out->buttons |= 1u << 0;
        }
        if (pov >= 4500 && pov <= 13500) {
            out->buttons |= 1u << 1;
        }
        if (pov >= 13500 && pov <= 21500) {
            out->buttons |= 1u << 2;
        }
        if (pov >= 21500 && pov <= 31500) {
            out->buttons |= 1u << 3;
        }
    }
    // Indexed by joystick button, giving the bit in the mask: button 2 becomes bit 4, which
    // IsDecide asks for. Buttons from 12 up are not read.
    static const int kBits[12] = {7, 8, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17};
    for (int b = 0; b < 12; ++b) {
        if ((buttons[b] & 0x80) != 0) {
            out->buttons |= 1u << kBits[b];
        }
    }
    // Negation of the most negative value would overflow; the range is set up as -255..255.
    auto negate = [](int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; };
    out->x = axes[0];
    out->y = negate(axes[1]);
    out->z = axes[2];
    out->twist = negate(axes[5]);
}

LwkPad::LwkPad(int32_t number, int32_t depth)
    : m_number(number), m_depth(depth < 2 ? 2 : depth), m_deadZone(30),
      m_pRecords(AllocRows<LwkPadRecord>(m_depth)), m_hold{} {
    SetTag(LWK_TAG('P', 'A', 'D', ' '));
    if (m_pRecords == nullptr) {
        SetFailed();
    }
}

LwkPad::~LwkPad() {
    if (m_pRecords != nullptr) {
        LwkFreeData(m_pRecords, __FILE__, __LINE__);
    }
}

void LwkPad::Update() {
    LwkPadRecord next;
    // When the read fails, neither the history nor the hold counters advance, so the last record
    // stays current.
    if (_lwkInputReadPad(m_number, &next) != 0) {
        UpdateFrom(next);
    }
}

void LwkPad::UpdateFrom(const LwkPadRecord& record) {
    if (m_pRecords == nullptr) {
        return;
    }
    std::memmove(static_cast<void*>(m_pRecords + 1), m_pRecords, sizeof(LwkPadRecord) * size_t(m_depth - 1));
    m_pRecords[0] = record;
    for (int32_t bit = 0; bit < LWK_PAD_BITS; ++bit) {
        if ((record.buttons & (1u << bit)) != 0) {
            m_hold[bit] = m_hold[bit] < INT32_MAX ? m_hold[bit] + 1 : INT32_MAX;
        } else {
            // While a button is up its counter rests at interval minus delay, so that it reaches
            // the interval on the delay-th poll of a hold. With delay 20 and interval 5 it rests
            // at -15, is -14 on the press and 5 on the 20th poll. The 64-bit difference is clamped
            // because extreme settings would not fit in 32 bits.
            const int64_t restart = int64_t(m_repeatInterval) - int64_t(m_repeatDelay);
            m_hold[bit] = int32_t(restart < INT32_MIN ? INT32_MIN : restart > INT32_MAX ? INT32_MAX : restart);
        }
    }
}

// The hold counters are kept; each restarts when an update finds its button up.
void LwkPad::Clear() {
    if (m_pRecords != nullptr) {
        std::memset(static_cast<void*>(m_pRecords), 0, sizeof(LwkPadRecord) * size_t(m_depth));
    }
}

int LwkPad::IsDownIn(int32_t bit, int32_t row) const {
    if (m_pRecords == nullptr || bit < 0 || bit >= LWK_PAD_BITS || row < 0 || row >= m_depth) {
        return 0;
    }
    return (m_pRecords[row].buttons & (1u << bit)) != 0 ? 1 : 0;
}

int LwkPad::IsPressOrHold(int32_t bit) {
    if (!IsDownIn(bit, 0)) {
        return 0;
    }
    if (!IsDownIn(bit, 1)) {
        return 1;
    }
    if (m_repeatDelay <= 0 || m_hold[bit] < m_repeatInterval) {
        return 0;
    }
    // Restarting at -1 makes the next repeat come after interval + 1 updates: with interval 5 the
    // counter runs 0, 1, 2, 3, 4, 5. The query therefore changes state, and a second call in the
    // same poll does not see the repeat again, whereas the press itself is reported to every call.
    m_hold[bit] = -1;
    return 1;
}

int LwkPad::IsRelease(int32_t bit) const {
    return !IsDownIn(bit, 0) && IsDownIn(bit, 1) ? 1 : 0;
}

int32_t LwkPad::GetAxis(int32_t n) const {
    if (m_pRecords == nullptr || n < 0 || n > 3) {
        return 0;
    }
    const LwkPadRecord& r = m_pRecords[0];
    const int32_t v = n == 0 ? r.x : n == 1 ? r.y : n == 2 ? r.z : r.twist;
    // Widened before negating, since the most negative 32-bit value has no positive counterpart.
    // Values at or beyond the dead zone pass unscaled: with 30, an axis at 29 gives 0 and one at
    // -30 gives -30.
    const int64_t magnitude = v < 0 ? -int64_t(v) : int64_t(v);
    return magnitude >= m_deadZone ? v : 0;
}
