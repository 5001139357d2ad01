#include "common/lwk_input_devices.h"

#include "common/lwk_heap.h"
#include "common/lwk_input.h"

#include <cstring>

namespace {

// Scan codes of the framework key codes; 0 where a code is not mapped.
struct KeyTable {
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
        std::memcpy(scan + LWK_KEY_0, digits, sizeof digits);
        std::memcpy(scan + LWK_KEY_PAD0, pad, sizeof pad);
        std::memcpy(scan + LWK_KEY_A, letters, sizeof letters);
        std::memcpy(scan + LWK_KEY_RETURN, named, sizeof named);
        std::memcpy(scan + LWK_KEY_F1, fkeys, sizeof fkeys);
    }
};

const KeyTable& Keys() {
    static const KeyTable table;
    return table;
}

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

void LwkKeyboard::Shift() {
    std::memmove(m_pRows + LWK_KEY_COUNT, m_pRows, size_t(m_depth - 1) * LWK_KEY_COUNT);
}

void LwkKeyboard::Update() {
    if (m_pRows == nullptr) {
        return;
    }
    Shift();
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

uint8_t LwkKeyboard::GetKey(int32_t code, int32_t row) const {
    if (m_pRows == nullptr || code < 0 || code >= LWK_KEY_COUNT || row < 0 || row >= m_depth) {
        return 0;
    }
    return m_pRows[row * LWK_KEY_COUNT + code];
}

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
    : m_number(number), m_depth(depth < 2 ? 2 : depth), m_pRecords(AllocRows<LwkMouseRecord>(m_depth)) {
    SetTag(LWK_TAG('M', 'O', 'U', 'S'));
    if (m_pRecords == nullptr) {
        SetFailed();
    }
}

LwkMouse::~LwkMouse() {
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
    for (int b = 0; b < 3; ++b) {
        now.hold[b] = (now.buttons & (1u << b)) != 0 ? before.hold[b] + 1 : 0;
    }
}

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

void LwkMouse::SetPosition(float x, float y, float z) {
    if (m_pRecords != nullptr) {
        m_pRecords[0].x = x;
        m_pRecords[0].y = y;
        m_pRecords[0].z = z;
    }
}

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

const LwkMouseRecord* LwkMouse::GetState() const {
    return m_pRecords;
}

int LwkMouse::IsInRect(float x, float y, float width, float height) const {
    const LwkMouseRecord* r = GetState();
    return r != nullptr && x <= r->x && r->x <= x + width && y <= r->y && r->y <= y + height ? 1 : 0;
}
