// The input recorder: one 32-bit input word a frame in one static array of 0x8000 words shared by
// every recorder, written to "<name><seq>.bin" with a 32-byte header (magic, 32, last index, 20
// zero bytes) and loaded back at once or step by step through an asynchronous file handle. Main
// thread only.
#pragma once

#include "cabinet/input_mgr.h"

#include <cstdint>

class OxFile;

constexpr uint32_t kKeyRecorderCapacity = 0x8000;
constexpr uint32_t kRecordingHeaderSize = 32;

template <typename RECDATA>
class CKeyRecorder {
public:
    CKeyRecorder();
    virtual ~CKeyRecorder();
    CKeyRecorder(const CKeyRecorder&) = delete;
    CKeyRecorder& operator=(const CKeyRecorder&) = delete;

    // Below the capacity: the word goes to `index`, which becomes the last index.
    void Store(int32_t index, RECDATA word);
    int IsFull() const { return m_iLastIndex >= int32_t(m_uCapacity); }
    // "<name><seq>.bin" in the current directory: header and words 0 .. last index. A file that
    // cannot be made is silently not written. The sequence number is back to 0 afterwards.
    void WriteFile();
    // Synchronous load: 0 when the file cannot be opened or is shorter than its header (nothing
    // changes), else 1. The magic is not checked; a data part past the array is cut.
    int ReadFile(const char* path);
    // Asynchronous load through OxFile(device_path, name); StepLoad advances it once a frame.
    void StartLoad(const char* device_path, const char* name);
    void StepLoad();
    int32_t GetLoadState() const { return m_iLoadState; }
    void SetName(const char* name);
    void SetMagic(const char* magic);
    void ResetSequence() { m_uSequence = 0; }
    RECDATA GetWord(uint32_t index) const { return index < m_uCapacity ? m_pWords[index] : 0; }

    // Takes the last index and the data part (cut at the array) of a whole file image; false,
    // changing nothing, when it is shorter than its header.
    bool TakeImage(const uint8_t* image, uint32_t size);

    int32_t m_iLastIndex;
    uint32_t m_uCapacity;
    uint32_t m_uSequence;
    RECDATA* m_pWords;
    uint32_t m_uWordsSize;
    char m_Name[32];
    char m_Magic[4];
    int32_t m_iLoadState; // 0 none, 1 handle made, 2 opening, 3 size known, 4 reading, 5 loaded
    OxFile* m_pLoadFile;
    uint32_t m_uLoadSize;
    uint8_t* m_pLoadBuffer;

private:
    void EndLoad();
};

class CIPRecorder : public CKeyRecorder<uint32_t> {
public:
    CIPRecorder();
};

// The recorded-input source: answers from the current word.
class CInputRecorder : public CInputBase {
public:
    CInputRecorder();
    ~CInputRecorder() override;
    CInputRecorder(const CInputRecorder&) = delete;
    CInputRecorder& operator=(const CInputRecorder&) = delete;

    int IsActive() override;
    int IsStartTrigger(uint8_t device) override;
    int IsButtonATrigger(uint8_t device) override { return Bit(device, 0); }
    int IsButtonAPress(uint8_t device) override { return Bit(device, 1); }
    int IsButtonARelease(uint8_t device) override { return Bit(device, 2); }
    int IsButtonBTrigger(uint8_t device) override { return Bit(device, 3); }
    int IsButtonBPress(uint8_t device) override { return Bit(device, 4); }
    int IsButtonBRelease(uint8_t device) override { return Bit(device, 5); }
    int IsUpTrigger(uint8_t device) override { return Direction(device, 12); }
    int IsDownTrigger(uint8_t device) override { return Direction(device, 13); }
    int IsLeftTrigger(uint8_t device) override { return Direction(device, 14); }
    int IsRightTrigger(uint8_t device) override { return Direction(device, 15); }

    // Below the capacity the current word becomes the array's word at `index`.
    void SetFrame(int32_t index);
    void FinishRecording() { m_pRecorder->WriteFile(); }
    uint32_t GetCurrentWord() const { return m_uWord; }

    uint32_t m_uWord;
    CIPRecorder* m_pRecorder;

private:
    int Bit(uint8_t device, int bit) const;
    int Direction(uint8_t device, int bit) const;
};

// The frame's input word from `source` (bits 0-11 buttons of both sets, 12-15 device 0's
// direction triggers, 16-17 the start triggers).
uint32_t InputRecorder_BuildWord(CInputBase* source);
