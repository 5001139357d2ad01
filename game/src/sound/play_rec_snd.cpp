/*
 * Replays recorded sound requests by frame number and writes recordings in the same layout.
 * Loading reads the whole file, checks that its records fit and keeps a private copy. Playing a
 * frame fetches its record, checks the count and hands each request to the sound manager. The
 * shared base does the loading and lookup, with the record size supplied by each player class.
 */
#include "sound/play_rec_snd.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "sound/sound_mgr.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t kHeaderBytes = 12;

// Copied byte by byte because an offset taken from the file need not be aligned; the value is read
// in the machine's own byte order.
int32_t Word(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float Float(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Builds a 16-byte head and then one zero-filled record per frame. Three 40-byte records give
// first 16, last 2 and 136 bytes in all. No frames give a last frame of -1, which SetImage
// refuses.
template <typename Frame, typename Put>
std::vector<uint8_t> Write(const std::vector<Frame>& frames, size_t record, Put put) {
    std::vector<uint8_t> out(kHeaderBytes + 4, 0);
    const int32_t first = int32_t(out.size());
    const int32_t last = int32_t(frames.size()) - 1;
    std::memcpy(&out[4], &first, 4);
    std::memcpy(&out[8], &last, 4);
    for (const Frame& f : frames) {
        std::vector<uint8_t> r(record, 0);
        put(f, r.data());
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

} // namespace

CPlayRecSndBase::~CPlayRecSndBase() {
    delete[] m_pImage;
}

int CPlayRecSndBase::LoadSERecording(const char*) {
    return 0;
}
int CPlayRecSndBase::LoadVoiceRecording(const char*) {
    return 0;
}

// The old recording is dropped before any check, so a refused image leaves the player empty.
int CPlayRecSndBase::SetImage(const void* data, size_t size) {
    delete[] m_pImage;
    m_pImage = nullptr;
    m_pRecords = nullptr;
    m_iLastFrame = 0;
    m_iLastPlayed = -1;
    if (data == nullptr || size < kHeaderBytes) {
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Held in 64 bits so that last + 1 cannot overflow. With first 16, last 2 and 40-byte records,
    // 136 bytes are needed; a last of 3 would need 176.
    const int64_t first = Word(bytes + 4);
    const int64_t last = Word(bytes + 8);
    if (first < 0 || last < 0 || uint64_t(first) + uint64_t(last + 1) * RecordSize() > size) {
        OxPrintWarning("[Qe] sound recording: its records do not lie in its %zu bytes", size);
        return 0;
    }
    m_pImage = new uint8_t[size];
    std::memcpy(m_pImage, data, size);
    m_pRecords = m_pImage + first;
    m_iLastFrame = int32_t(last);
    return 1;
}

int CPlayRecSndBase::LoadFile(const char* name) {
    SetImage(nullptr, 0);
    if (name == nullptr) {
        return 0;
    }
    OxFile file("data+", name);
    if (file.GetFile() == nullptr || file.Open() == 0 || file.IsError()) {
        return 0;
    }
    const int32_t size = file.GetByteSize();
    if (size <= 0) {
        return 0;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
    if (file.Read(buffer.data(), 0, uint32_t(size)) == 0 || file.IsError()) {
        return 0;
    }
    return SetImage(buffer.data(), buffer.size());
}

// Remembers just the latest frame: repeated calls for it play once, but going back to an earlier
// frame plays that one again. The frame is marked before its count is checked, so a bad record is
// not tried twice.
const uint8_t* CPlayRecSndBase::Take(int32_t frame) {
    if (m_pRecords == nullptr || frame == m_iLastPlayed || frame < 0 || frame > m_iLastFrame) {
        return nullptr;
    }
    m_iLastPlayed = frame;
    return m_pRecords + size_t(frame) * RecordSize();
}

// The limit is the four entries a record has room for. The report is made once per player, and
// loading another recording does not renew it.
bool CPlayRecSndBase::CountFits(int count) {
    if (count >= 0 && count <= 4) {
        return true;
    }
    if (!m_bReported) {
        OxPrintWarning("[Qe] sound recording: a frame counts %d requests", count);
        m_bReported = true;
    }
    return false;
}

int CSEPlayRecSnd::LoadSERecording(const char* name) {
    return LoadFile(name);
}

void CSEPlayRecSnd::PlayFrame(int32_t frame) {
    const uint8_t* r = Take(frame);
    if (r == nullptr || !CountFits(int8_t(r[36]))) {
        return;
    }
    for (int i = 0; i < int8_t(r[36]); ++i) {
        // The arguments come from three parallel arrays in the record: handles from byte 32, ids
        // from 0 and volumes from 16.
        SoundMgr_PlaySEOnHandle(int8_t(r[32 + i]), Word(r + 4 * i), Float(r + 16 + 4 * i));
    }
}

int CVoicePlayRecSnd::LoadVoiceRecording(const char* name) {
    return LoadFile(name);
}

void CVoicePlayRecSnd::PlayFrame(int32_t frame) {
    const uint8_t* r = Take(frame);
    if (r == nullptr || !CountFits(int8_t(r[20]))) {
        return;
    }
    for (int i = 0; i < int8_t(r[20]); ++i) {
        SoundMgr_PlayBGM(int8_t(r[16 + i]), float(Word(r + 4 * i)), -1.0f);
    }
}

// The list owns both players and deletes them in its destructor.
CPlayRecSndList::CPlayRecSndList() {
    m_Entries.push_back(new CSEPlayRecSnd());
    m_Entries.push_back(new CVoicePlayRecSnd());
}

CPlayRecSndList::~CPlayRecSndList() {
    for (CPlayRecSndBase* entry : m_Entries) {
        delete entry;
    }
}

// Bytes 37 to 39 are not written and stay zero from the fill.
std::vector<uint8_t> PlayRecWriteSE(const std::vector<SERecFrame>& frames) {
    return Write(frames, 40, [](const SERecFrame& f, uint8_t* r) {
        std::memcpy(r, f.ids, 16);
        std::memcpy(r + 16, f.volumes, 16);
        std::memcpy(r + 32, f.handles, 4);
        r[36] = uint8_t(f.count);
    });
}

std::vector<uint8_t> PlayRecWriteVoice(const std::vector<VoiceRecFrame>& frames) {
    return Write(frames, 24, [](const VoiceRecFrame& f, uint8_t* r) {
        std::memcpy(r, f.fades, 16);
        std::memcpy(r + 16, f.ids, 4);
        r[20] = uint8_t(f.count);
    });
}
