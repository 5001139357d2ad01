// The game input manager: every player-input query of the game goes through the InputMgr_
// functions, which ask the input sources behind one interface (CInputBase): the mouse and
// keyboard (with the first debug pad as the second input set), the I/O board's JVS record, the
// automatic-play source and the recorded-input source. One source at a time is active: the JVS
// source, or the recorded-input source while a recording plays. The task CGameInput owns the
// manager, rebuilds the JVS record each frame and runs recording and playback. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

// An input source. Device 0 is the first input set, 1 the second; any other device answers 0.
// Trigger: went down this frame; press: held; release: went up this frame.
class CInputBase {
public:
    virtual ~CInputBase() = default;
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual int IsActive() { return 1; }
    virtual int IsStartTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsStartPress(uint8_t /*device*/) { return 0; }
    virtual int IsStartRelease(uint8_t /*device*/) { return 0; }
    virtual int IsButtonATrigger(uint8_t /*device*/) { return 0; }
    virtual int IsButtonAPress(uint8_t /*device*/) { return 0; }
    virtual int IsButtonARelease(uint8_t /*device*/) { return 0; }
    virtual int IsButtonBTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsButtonBPress(uint8_t /*device*/) { return 0; }
    virtual int IsButtonBRelease(uint8_t /*device*/) { return 0; }
    // The pointer in screen pixels; the output is left alone when the source has none.
    virtual void GetPointer(uint8_t /*device*/, float* /*position*/) {}
    virtual int IsUpTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsUpPress(uint8_t /*device*/) { return 0; }
    virtual int IsDownTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsDownPress(uint8_t /*device*/) { return 0; }
    virtual int IsLeftTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsLeftPress(uint8_t /*device*/) { return 0; }
    virtual int IsRightTrigger(uint8_t /*device*/) { return 0; }
    virtual int IsRightPress(uint8_t /*device*/) { return 0; }
    virtual int GetAux1() { return 0; }
    virtual int GetAux2() { return 0; }
    virtual int GetAux3() { return 0; }
};

// 41 values, each 0 or 1, rebuilt every frame from I/O node record 0.
constexpr int kJvsInputRecordSize = 41;
struct JvsInputRecord {
    uint8_t value[kJvsInputRecordSize];
};

// Rebuilds `record` from node record 0 (JvsMgr_GetNode(0)); all zero without it.
void JvsInputRecordRebuild(JvsInputRecord* record);

// Answers from the JVS input record.
class CInputJvs : public CInputBase {
public:
    explicit CInputJvs(const JvsInputRecord* record) : m_pRecord(record) {}
    ~CInputJvs() override { m_pRecord = nullptr; }
    int IsStartTrigger(uint8_t device) override { return Read(device, 16, 19); }
    int IsStartPress(uint8_t device) override { return Read(device, 17, 20); }
    int IsStartRelease(uint8_t device) override { return Read(device, 18, 21); }
    int IsButtonATrigger(uint8_t device) override { return Read(device, 1, 6); }
    int IsButtonAPress(uint8_t device) override { return Read(device, 2, 7); }
    int IsButtonARelease(uint8_t device) override { return Read(device, 3, 8); }
    int IsButtonBTrigger(uint8_t device) override { return Read(device, 13, 10); }
    int IsButtonBPress(uint8_t device) override { return Read(device, 14, 11); }
    int IsButtonBRelease(uint8_t device) override { return Read(device, 15, 12); }
    void GetPointer(uint8_t /*device*/, float* /*position*/) override {}
    int IsUpTrigger(uint8_t device) override { return Read(device, 22, 30); }
    int IsUpPress(uint8_t device) override { return Read(device, 23, 31); }
    int IsDownTrigger(uint8_t device) override { return Read(device, 24, 32); }
    int IsDownPress(uint8_t device) override { return Read(device, 25, 33); }
    int IsLeftTrigger(uint8_t device) override { return Read(device, 26, 34); }
    int IsLeftPress(uint8_t device) override { return Read(device, 27, 35); }
    int IsRightTrigger(uint8_t device) override { return Read(device, 28, 36); }
    int IsRightPress(uint8_t device) override { return Read(device, 29, 37); }
    int GetAux1() override { return Read(0, 38, 38); }
    int GetAux2() override { return Read(0, 39, 39); }
    int GetAux3() override { return Read(0, 40, 40); }

private:
    int Read(uint8_t device, int index0, int index1) const;
    const JvsInputRecord* m_pRecord;
};

// Device 0 from the mouse and keyboard, device 1 from debug pad 0 and key chords.
class CInputMouseKeyboard : public CInputBase {
public:
    int IsStartTrigger(uint8_t device) override;
    int IsStartPress(uint8_t device) override;
    int IsStartRelease(uint8_t device) override;
    int IsButtonATrigger(uint8_t device) override;
    int IsButtonAPress(uint8_t device) override;
    int IsButtonARelease(uint8_t device) override;
    int IsButtonBTrigger(uint8_t device) override;
    int IsButtonBPress(uint8_t device) override;
    int IsButtonBRelease(uint8_t device) override;
    void GetPointer(uint8_t device, float* position) override;
    int IsUpTrigger(uint8_t device) override;
    int IsUpPress(uint8_t device) override;
    int IsDownTrigger(uint8_t device) override;
    int IsDownPress(uint8_t device) override;
    int IsLeftTrigger(uint8_t device) override;
    int IsLeftPress(uint8_t device) override;
    int IsRightTrigger(uint8_t device) override;
    int IsRightPress(uint8_t device) override;
    int GetAux1() override;
    int GetAux2() override;
    int GetAux3() override;
};

// Answers nothing; owned by the manager and never made active.
class CInputAutoPlay : public CInputBase {};

class CInputRecorder;

class CInputMgr {
public:
    CInputMgr();
    virtual ~CInputMgr();
    CInputMgr(const CInputMgr&) = delete;
    CInputMgr& operator=(const CInputMgr&) = delete;

    CInputMouseKeyboard* m_pMouseKeyboard;
    CInputJvs* m_pJvs;
    CInputAutoPlay* m_pAutoPlay;
    CInputBase* m_pActive;
    CInputRecorder* m_pRecorder;
    uint32_t m_uRecordRequest;
    uint32_t m_uPlayRequest;
    int32_t m_iState; // 0 idle, 1 recording, 2 playing
    uint32_t m_uPlaybackStarted;
    int32_t m_iFrame;
    int32_t m_iRecordedLength;
    JvsInputRecord m_JvsRecord;

    // The once-a-frame step of CGameInput.
    void Update();
};

class CGameInput : public RvTask {
public:
    // Creates the manager and publishes both (g_CGameInput, g_pInputMgr).
    explicit CGameInput(RvTask* parent);
    // Deletes the manager and clears both globals when they name this task's.
    ~CGameInput() override;
    void PreUpdate() override {}
    void Update() override;
    void Draw() override {}
    void LateUpdate() override {}
};

extern CGameInput* g_CGameInput;
extern CInputMgr* g_pInputMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null parent.
CGameInput* CGameInput_Create(RvTask* parent);

// 1 while the input manager exists.
int InputMgr_Exists();

// Each answers 0 without the manager or while the active source is not active; otherwise 1 when
// any of the sources asked answers (see the sources of each in input_mgr.cpp).
int InputMgr_IsStartTrigger(int32_t device);
int InputMgr_IsStartPress(int32_t device);
int InputMgr_IsStartRelease(int32_t device);
int InputMgr_IsStartTriggerPrimary();
int InputMgr_IsButtonATrigger(int32_t device);
int InputMgr_IsButtonAPress(int32_t device);
int InputMgr_IsButtonARelease(int32_t device);
int InputMgr_IsButtonBTrigger(int32_t device);
int InputMgr_IsButtonBPress(int32_t device);
int InputMgr_IsButtonBRelease(int32_t device);
int InputMgr_IsUpTrigger(int32_t device);
// The four press queries answer for device 0 whatever device is asked.
int InputMgr_IsUpPress(int32_t device);
int InputMgr_IsDownTrigger(int32_t device);
int InputMgr_IsDownPress(int32_t device);
int InputMgr_IsLeftTrigger(int32_t device);
int InputMgr_IsLeftPress(int32_t device);
int InputMgr_IsRightTrigger(int32_t device);
int InputMgr_IsRightPress(int32_t device);
// The dispenser's reset input (A held), error input (D+E) and ticket sensor (D+C).
int InputMgr_GetAux1();
int InputMgr_GetAux2();
int InputMgr_GetAux3();

// The active source's pointer over the screen (0..1) or in whole pixels; the outputs are left
// alone without the manager.
void InputMgr_GetPointerPos(int32_t device, float* x, float* y);
void InputMgr_GetPointerPixels(int32_t device, int32_t* x, int32_t* y);

// Recording control; nothing without the manager.
void InputMgr_SetRecordRequest(uint32_t value);
void InputMgr_SetPlayRequest(uint32_t value);
void InputMgr_ClearRecordRequest();
void InputMgr_RequestPlay();
void InputMgr_StopPlay();
// Once until the next InputMgr_StopPlay: seeds the generators with 0, keeping their states.
void InputMgr_SaveRandomState();
// Starts loading a recording (OxFile's device path and name); 0 without the manager.
int InputMgr_LoadRecording(const char* device_path, const char* name);
// 1 once that load has finished.
int InputMgr_IsRecordingLoaded();
