// Replay of recorded sound requests, frame by frame: CSEPlayRecSnd replays sound-effect plays,
// CVoicePlayRecSnd music starts, each from a recording loaded whole from "data+" name. Nothing in
// the game creates them; they serve a replay driver.
//
// Recording (little-endian): at byte 4 the offset of the first frame record, at byte 8 the last
// frame number (frames 0 to it have records). Sound-effect records are 40 bytes: four SE ids,
// four volumes, four handles (int8), a count 0..4 (int8), three bytes unused. Music records are
// 24 bytes: four fade-in lengths (int32), four music ids (int8), a count (int8), three unused.
// A recording whose records do not lie in it is not loaded; a record whose count is outside 0..4
// plays nothing (reported once). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CPlayRecSndBase {
public:
    CPlayRecSndBase() = default;
    virtual ~CPlayRecSndBase();
    CPlayRecSndBase(const CPlayRecSndBase&) = delete;
    CPlayRecSndBase& operator=(const CPlayRecSndBase&) = delete;

    // 1 when the recording was loaded; the base loads nothing.
    virtual int LoadSERecording(const char* name);
    virtual int LoadVoiceRecording(const char* name);
    // Replays the requests of `frame`: nothing when it was the last one played or lies past the
    // recording's last frame.
    virtual void PlayFrame(int32_t frame) = 0;

    // Takes a copy of a recording image: 1, or 0 (nothing loaded) when its records do not fit.
    int SetImage(const void* data, size_t size);

    int32_t m_iWord0 = 0;
    int32_t m_iLastPlayed = -1;
    int32_t m_iLastFrame = 0;
    const uint8_t* m_pRecords = nullptr;
    uint8_t* m_pImage = nullptr;

protected:
    virtual size_t RecordSize() const = 0;
    int LoadFile(const char* name);
    // The record of `frame` when it is to be played now (and marks it played); null otherwise.
    const uint8_t* Take(int32_t frame);
    bool CountFits(int count);

    bool m_bReported = false;
};

class CSEPlayRecSnd : public CPlayRecSndBase {
public:
    int LoadSERecording(const char* name) override;
    void PlayFrame(int32_t frame) override;

protected:
    size_t RecordSize() const override { return 40; }
};

class CVoicePlayRecSnd : public CPlayRecSndBase {
public:
    int LoadVoiceRecording(const char* name) override;
    void PlayFrame(int32_t frame) override;

protected:
    size_t RecordSize() const override { return 24; }
};

// The pair: a sound-effect player then a music player.
class CPlayRecSndList {
public:
    CPlayRecSndList();
    ~CPlayRecSndList();
    CPlayRecSndList(const CPlayRecSndList&) = delete;
    CPlayRecSndList& operator=(const CPlayRecSndList&) = delete;

    std::vector<CPlayRecSndBase*> m_Entries;
};

// Writers of the two recordings.
struct SERecFrame {
    int32_t ids[4];
    float volumes[4];
    int8_t handles[4];
    int8_t count;
};
struct VoiceRecFrame {
    int32_t fades[4];
    int8_t ids[4];
    int8_t count;
};
std::vector<uint8_t> PlayRecWriteSE(const std::vector<SERecFrame>& frames);
std::vector<uint8_t> PlayRecWriteVoice(const std::vector<VoiceRecFrame>& frames);
