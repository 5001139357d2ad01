// The framework's input devices: the pads, the keyboard and the mouse of the framework's input object,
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

// One poll of a pad: the button mask (bit 0 point of view up, 1 right, 2 down, 3 left; bits 7,
// 8, 4, 5 buttons 0 to 3; bits 10 to 17 buttons 4 to 11) and the axes in -255..255 (y and twist
// negated, so up is positive).
struct LwkPadRecord {
    uint32_t buttons = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t twist = 0;
};
constexpr int32_t LWK_PAD_BITS = 18;

// The pad record of an 80-byte joystick state (six axes and two sliders as 32-bit integers, four
// point-of-view words, 32 button bytes with bit 7 set while down).
void LwkPadRecordFromJoystick(const uint8_t* state80, LwkPadRecord* out);

// Tag "PAD ". The dead zone is 30 as created.
class LwkPad : public LwkInputBase {
public:
    LwkPad(int32_t number, int32_t depth);
    ~LwkPad() override;
    LwkPad(const LwkPad&) = delete;
    LwkPad& operator=(const LwkPad&) = delete;

    // Reads the pad's state from the input object and updates from it; nothing when it cannot be
    // read (the input object then zeroes the pad's state for this poll).
    void Update() override;
    // Shifts the history, takes the caller's record as row 0 and advances the hold counters.
    void UpdateFrom(const LwkPadRecord& record);
    void Clear() override;
    // Button 2 (bit 4) and button 3 (bit 5) pressed or repeating.
    int IsDecide() override { return IsPressOrHold(4); }
    int IsCancel() override { return IsPressOrHold(5); }
    // The bit (0-17) is set in the row; 0 outside the bits or the history.
    int IsDownIn(int32_t bit, int32_t row) const;
    // 1 on the press; while held, once the bit's counter reaches the repeat interval after the
    // repeat delay (the counter then restarts). With delay D and interval T the first repeat
    // comes on the D-th poll of the hold and then every T + 1 polls; never without a positive
    // delay. 0 for a bit outside 0-17.
    int IsPressOrHold(int32_t bit);
    int IsRelease(int32_t bit) const;
    // n: 0 x, 1 y, 2 z, 3 twist; 0 inside the dead zone or for another n.
    int32_t GetAxis(int32_t n) const;
    void SetDeadZone(int32_t value) { m_deadZone = value; }
    // The current record, or null without history.
    const LwkPadRecord* GetState() const { return m_pRecords; }
    int32_t GetNumber() const { return m_number; }

private:
    int32_t m_number;
    int32_t m_depth;
    int32_t m_deadZone;
    LwkPadRecord* m_pRecords; // m_depth records, data heap
    int32_t m_hold[LWK_PAD_BITS];
};

class LwkMouseField;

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

    // ---- fields: hit rectangles whose hover state every update advances --------------------
    // A new rectangle at the head of the list: its serial, or 0 when it cannot be made.
    int32_t AddRect(int32_t id, float x, float y, float width, float height, int initialised);
    void RemoveFieldBySerial(int32_t serial);
    // Removes every field with the id; a negative id removes all.
    void RemoveFieldById(int32_t id);
    LwkMouseField* FindField(int32_t id) const;
    // The answer of the first field with the id; 0 when none.
    int IsFieldEntered(int32_t id) const;
    int IsFieldLeft(int32_t id) const;
    // The first positive frames-inside count of the fields with the id, else 0.
    int32_t IsFieldHit(int32_t id) const;
    // The id of the first field in list order with an id in [lowest, highest] (highest negative:
    // no upper end) and a non-zero frames-inside count; -1 when none.
    int32_t FindHitField(int32_t lowest, int32_t highest) const;
    // The smallest id at or above start that no field uses; -1 when it would pass a non-negative
    // limit.
    int32_t NextFreeFieldId(int32_t start, int32_t limit) const;
    int32_t GetFieldCount() const { return m_fieldCount; }

private:
    void Shift();
    int32_t m_number;
    int32_t m_depth;
    LwkMouseRecord* m_pRecords; // m_depth records, data heap
    LwkMouseField* m_pFields;   // newest first
    int32_t m_fieldCount;
    int32_t m_nextSerial;
};

// Tag "MFLD". The hover counter counts consecutive polls inside (positive) or outside
// (negative), within +-100000.
class LwkMouseField : public LwkBase {
public:
    LwkMouseField(int32_t id, int32_t serial, int initialised);
    ~LwkMouseField() override;
    virtual void Update(const LwkMouseRecord& record) = 0;
    // Frames inside: the counter when positive, else 0.
    virtual int32_t GetHitCount() const { return m_hover > 0 ? m_hover : 0; }
    virtual int IsEntered() const { return m_hover == 1 ? 1 : 0; }
    virtual int IsLeft() const { return m_hover == -1 ? 1 : 0; }
    virtual void Move(float dx, float dy);

    int32_t GetId() const { return m_id; }
    int32_t GetSerial() const { return m_serial; }
    int32_t GetHover() const { return m_hover; }
    LwkMouseField* m_pNext = nullptr;

protected:
    // Advances the counter by one poll inside or outside.
    void Step(bool inside);
    int32_t m_id;
    int32_t m_hover;
    int32_t m_serial;
    int m_initialised;
};

// Tag "KRCT".
class LwkMouseRect : public LwkMouseField {
public:
    LwkMouseRect(int32_t id, int32_t serial, float x, float y, float width, float height, int initialised);
    // Inside when x <= cursor x <= x + width and y <= cursor y <= y + height.
    void Update(const LwkMouseRecord& record) override;
    void Move(float dx, float dy) override;
    // x and y always; width and height only when positive.
    void SetRect(float x, float y, float width, float height);
    // Any output may be null.
    void GetRect(float* x, float* y, float* width, float* height) const;

private:
    float m_x, m_y, m_width, m_height;
};
