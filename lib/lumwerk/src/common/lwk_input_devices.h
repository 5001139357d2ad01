// The framework's input devices: the keyboard and the mouse of the framework's input object,
// each with a short history of states (row 0 the current poll, row 1 the previous one) so that
// callers can ask for edges and hold times.
//
// A device whose history could not be allocated carries the failed flag, answers 0 to every
// query and updates nothing. Main thread only; not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

// Framework key codes (index into a keyboard row).
enum : int32_t {
    LWK_KEY_0 = 0,         // digits 0-9: codes 0-9
    LWK_KEY_PAD0 = 10,     // numeric keypad 0-9: codes 10-19
    LWK_KEY_A = 20,        // letters A-Z: codes 20-45
    LWK_KEY_RETURN = 50,
    LWK_KEY_SPACE = 51,
    LWK_KEY_ESCAPE = 52,
    LWK_KEY_LSHIFT = 53,
    LWK_KEY_RSHIFT = 54,
    LWK_KEY_LCTRL = 55,
    LWK_KEY_RCTRL = 56,
    LWK_KEY_UP = 57,
    LWK_KEY_DOWN = 58,
    LWK_KEY_LEFT = 59,
    LWK_KEY_RIGHT = 60,
    LWK_KEY_INSERT = 61,
    LWK_KEY_DELETE = 62,
    LWK_KEY_HOME = 63,
    LWK_KEY_END = 64,
    LWK_KEY_PAGEUP = 65,
    LWK_KEY_PAGEDOWN = 66,
    LWK_KEY_F1 = 80, // F1-F15: codes 80-94
};
constexpr int32_t LWK_KEY_COUNT = 256;

// The scan code (the layer's key code) a framework key code is read from; 0 for an unmapped code.
uint8_t LwkKeyScanCode(int32_t code);

// Slots 1-4 of every device: update, clear history, decide, cancel.
class LwkInputBase : public LwkBase {
public:
    LwkInputBase();
    ~LwkInputBase() override;
    virtual void Update() = 0;
    virtual void Clear() = 0;
    virtual int IsDecide() = 0;
    virtual int IsCancel() = 0;

    void SetRepeat(int32_t delay, int32_t interval) {
        m_repeatDelay = delay;
        m_repeatInterval = interval;
    }
    // Either output may be null.
    void GetRepeat(int32_t* delay, int32_t* interval) const;

protected:
    int32_t m_repeatDelay;
    int32_t m_repeatInterval;
};

// Tag "KYBD". Bytes are 0x80 while a key is down, 0 while up.
class LwkKeyboard : public LwkInputBase {
public:
    // depth: rows of history, at least 2.
    LwkKeyboard(int32_t number, int32_t depth);
    ~LwkKeyboard() override;
    LwkKeyboard(const LwkKeyboard&) = delete;
    LwkKeyboard& operator=(const LwkKeyboard&) = delete;

    // Shifts the history and reads row 0 from the input object (all up without one).
    void Update() override;
    // The same with a caller's row of LWK_KEY_COUNT bytes (tests, tool-link input).
    void UpdateFrom(const uint8_t* row);
    void Clear() override;
    // Return or Space down now.
    int IsDecide() override;
    // Escape down now.
    int IsCancel() override;
    // The byte of the code in the row; 0 outside the codes or the history.
    uint8_t GetKey(int32_t code, int32_t row) const;
    // Down now and up in the previous row.
    int IsTrigger(int32_t code) const;
    // Up now and down in the previous row.
    int IsRelease(int32_t code) const;

private:
    void Shift();
    int32_t m_number;
    int32_t m_depth;
    uint8_t* m_pRows; // m_depth rows of LWK_KEY_COUNT bytes, data heap
};

// One poll of the mouse: cursor x, y in render-screen units, the wheel's running total z, the
// button mask (bit 0 left, 1 right, 2 middle) and the frames each button has been down.
struct LwkMouseRecord {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t unused = 0;
    uint32_t buttons = 0;
    int32_t hold[3] = {0, 0, 0};
};

// Tag "MOUS".
class LwkMouse : public LwkInputBase {
public:
    LwkMouse(int32_t number, int32_t depth);
    ~LwkMouse() override;
    LwkMouse(const LwkMouse&) = delete;
    LwkMouse& operator=(const LwkMouse&) = delete;

    // Shifts the history and reads row 0 from the input object (nothing changes without one).
    void Update() override;
    // The same with a caller's record in place of the device read (tests, tool-link input).
    void UpdateFrom(const LwkMouseRecord& record);
    void Clear() override;
    int IsDecide() override { return IsRepeat(0); }
    int IsCancel() override { return IsRepeat(1); }
    // The button (0-2) is down in the row.
    int IsDownIn(int32_t button, int32_t row) const;
    // 1 on the press; while held, when the interval is positive, the hold count exceeds the
    // delay and is a multiple of the interval.
    int IsRepeat(int32_t button) const;
    // Up now and down in the previous record.
    int IsRelease(int32_t button) const;
    // Any output may be null; 0s without history.
    void GetPosition(float* x, float* y, float* z) const;
    void SetPosition(float x, float y, float z);
    // Current minus previous x, y, z, then 0.
    void GetDelta(float* out4) const;
    // The current record, or null without history.
    const LwkMouseRecord* GetState() const;
    int IsInRect(float x, float y, float width, float height) const;

private:
    void Shift();
    int32_t m_number;
    int32_t m_depth;
    LwkMouseRecord* m_pRecords; // m_depth records, data heap
};
