/*
 * Keeps one 32-bit input word per frame in a single static array, saves it to disk, loads it back
 * and replays it as an input source. InputRecorder_BuildWord packs a live source into a word,
 * Store puts that word under a frame index, and WriteFile saves header and words. For playback,
 * ReadFile or StartLoad with repeated StepLoad calls refills the array through TakeImage, and
 * CInputRecorder::SetFrame picks the word its button queries decode. Storing or loading through
 * one recorder changes the words seen by the others, while the last index belongs to each
 * recorder.
 */
#include "cabinet/input_recorder.h"

#include "oxmere/ox_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

uint32_t g_words[kKeyRecorderCapacity];

// Assembling the bytes by hand keeps the file format independent of the host's byte order and of
// the pointer's alignment.
uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

void WriteLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(value >> (8 * i));
    }
}

} // namespace

template <typename RECDATA>
CKeyRecorder<RECDATA>::CKeyRecorder()
    : m_iLastIndex(0), m_uCapacity(kKeyRecorderCapacity), m_uSequence(0), m_pWords(g_words),
      m_uWordsSize(sizeof(g_words)), m_Name{}, m_Magic{'-', '-', '-', '-'}, m_iLoadState(0), m_pLoadFile(nullptr),
      m_uLoadSize(0), m_pLoadBuffer(nullptr) {
    std::strcpy(m_Name, "dummy");
}

template <typename RECDATA>
CKeyRecorder<RECDATA>::~CKeyRecorder() {
    EndLoad();
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::EndLoad() {
    // Deleting null is harmless and both pointers are cleared, so StartLoad, StepLoad and the
    // destructor can all call this in any order.
    delete[] m_pLoadBuffer;
    m_pLoadBuffer = nullptr;
    delete m_pLoadFile;
    m_pLoadFile = nullptr;
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::Store(int32_t index, RECDATA word) {
    if (index >= 0 && uint32_t(index) < m_uCapacity) {
        m_pWords[index] = word;
        // This follows the latest store, not the highest: storing at 10 and then at 4 leaves 4,
        // and WriteFile saves only words 0 to 4.
        m_iLastIndex = index;
    }
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::SetName(const char* name) {
    std::snprintf(m_Name, sizeof(m_Name), "%s", name != nullptr ? name : "");
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::SetMagic(const char* magic) {
    // The magic has no terminator: a shorter string is padded with zeros and a longer one is cut
    // to four bytes.
    std::memset(m_Magic, 0, sizeof(m_Magic));
    if (magic != nullptr) {
        std::memcpy(m_Magic, magic, std::min(std::strlen(magic), sizeof(m_Magic)));
    }
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::WriteFile() {
    char path[64];
    std::snprintf(path, sizeof(path), "%s%03u.bin", m_Name, m_uSequence);
    ++m_uSequence;
    std::FILE* file = std::fopen(path, "wb");
    if (file != nullptr) {
        uint8_t header[kRecordingHeaderSize] = {};
        std::memcpy(header, m_Magic, 4);
        WriteLe32(header + 4, kRecordingHeaderSize);
        WriteLe32(header + 8, uint32_t(m_iLastIndex));
        std::fwrite(header, 1, sizeof(header), file);
        // The last index is inclusive, hence the + 1. A negative one writes the header alone, and
        // the clamp stops an index taken from a loaded header from running past the array.
        const uint32_t count = m_iLastIndex < 0 ? 0 : std::min(uint32_t(m_iLastIndex) + 1, m_uCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t word[4];
            WriteLe32(word, uint32_t(m_pWords[i]));
            std::fwrite(word, 1, 4, file);
        }
        std::fclose(file);
    }
    // Every recording is written as sequence 000 and replaces the one before.
    m_uSequence = 0;
}

template <typename RECDATA>
bool CKeyRecorder<RECDATA>::TakeImage(const uint8_t* image, uint32_t size) {
    if (size < kRecordingHeaderSize) {
        return false; // nothing of a header: the recorder stays as it was
    }
    m_iLastIndex = int32_t(ReadLe32(image + 8));
    // The size check above keeps this subtraction from wrapping. Words beyond the data part keep
    // their old contents.
    const uint32_t data = std::min(size - kRecordingHeaderSize, m_uWordsSize);
    std::memcpy(m_pWords, image + kRecordingHeaderSize, data);
    return true;
}

template <typename RECDATA>
int CKeyRecorder<RECDATA>::ReadFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    uint8_t* image = new (std::nothrow) uint8_t[kRecordingHeaderSize + sizeof(g_words)];
    size_t size = 0;
    if (image != nullptr) {
        size = std::fread(image, 1, kRecordingHeaderSize + sizeof(g_words), file);
    }
    std::fclose(file);
    const bool taken = image != nullptr && TakeImage(image, uint32_t(size));
    delete[] image;
    return taken ? 1 : 0;
}

template <typename RECDATA>
void CKeyRecorder<RECDATA>::StartLoad(const char* device_path, const char* name) {
    EndLoad();
    m_iLoadState = 0;
    m_pLoadFile = new OxFile(device_path, name);
    if (m_pLoadFile->GetFile() != nullptr && m_pLoadFile->GetErrorLatch() == 0) {
        m_iLoadState = 1;
    }
}

// Successive ifs instead of a switch let one call pass through several states; it returns early
// only while the file is busy. In state 0 or 5 it does nothing.
template <typename RECDATA>
void CKeyRecorder<RECDATA>::StepLoad() {
    if (m_iLoadState == 1) {
        m_pLoadFile->OpenAsync();
        m_iLoadState = 2;
    }
    if (m_iLoadState == 2) {
        if (m_pLoadFile->IsBusy() != 0) {
            return;
        }
        const int32_t size = m_pLoadFile->GetSize();
        m_uLoadSize = size > 0 ? uint32_t(size) : 0;
        // An empty file still gets a one-byte buffer; TakeImage then refuses the zero size.
        m_pLoadBuffer = new uint8_t[m_uLoadSize > 0 ? m_uLoadSize : 1];
        m_iLoadState = 3;
    }
    if (m_iLoadState == 3) {
        if (m_uLoadSize > 0) {
            m_pLoadFile->ReadAsync(m_pLoadBuffer, 0, m_uLoadSize);
        }
        m_iLoadState = 4;
    }
    if (m_iLoadState == 4) {
        const int error = m_pLoadFile->IsError();
        if (m_pLoadFile->IsBusy() != 0) {
            return;
        }
        // A read that reported an error copies nothing.
        if (error == 0) {
            TakeImage(m_pLoadBuffer, m_uLoadSize);
        }
        // The buffer is released after the read stops being busy. State 5 follows a failed read
        // too, so it marks the end of the load rather than its success.
        EndLoad();
        m_iLoadState = 5;
    }
}

// The member functions are defined here and not in the header, so other units can link to them
// only for this instantiated type.
template class CKeyRecorder<uint32_t>;

CIPRecorder::CIPRecorder() {
    SetName("iprec");
    SetMagic("IPRC");
}

CInputRecorder::CInputRecorder() : m_uWord(0), m_pRecorder(new CIPRecorder()) {}

CInputRecorder::~CInputRecorder() {
    delete m_pRecorder;
}

int CInputRecorder::IsActive() {
    return m_pRecorder->m_iLastIndex < int32_t(m_pRecorder->m_uCapacity) ? 1 : 0;
}

int CInputRecorder::IsStartTrigger(uint8_t device) {
    if (device > 1) {
        return 0;
    }
    return (m_uWord >> (16 + device)) & 1u;
}

// Each device owns six consecutive bits: bit 4 of device 1 is bit 10 of the word.
int CInputRecorder::Bit(uint8_t device, int bit) const {
    if (device > 1) {
        return 0;
    }
    return (m_uWord >> (bit + 6 * device)) & 1u;
}

int CInputRecorder::Direction(uint8_t device, int bit) const {
    // The word holds no directions of the second input set.
    return device == 0 ? (m_uWord >> bit) & 1u : 0;
}

void CInputRecorder::SetFrame(int32_t index) {
    if (index >= 0 && uint32_t(index) < m_pRecorder->m_uCapacity) {
        m_uWord = m_pRecorder->m_pWords[index];
    }
}

// The layout must match the bit numbers in CInputRecorder's queries. Each result is reduced to 0
// or 1 before the shift, so a source returning another nonzero value cannot spill into
// neighbouring bits.
uint32_t InputRecorder_BuildWord(CInputBase* source) {
    uint32_t word = 0;
    for (uint8_t device = 0; device < 2; ++device) {
        const int shift = 6 * device;
        word |= (source->IsButtonATrigger(device) != 0 ? 1u : 0u) << (0 + shift);
        word |= (source->IsButtonAPress(device) != 0 ? 1u : 0u) << (1 + shift);
        word |= (source->IsButtonARelease(device) != 0 ? 1u : 0u) << (2 + shift);
        word |= (source->IsButtonBTrigger(device) != 0 ? 1u : 0u) << (3 + shift);
        word |= (source->IsButtonBPress(device) != 0 ? 1u : 0u) << (4 + shift);
        word |= (source->IsButtonBRelease(device) != 0 ? 1u : 0u) << (5 + shift);
    }
    word |= (source->IsUpTrigger(0) != 0 ? 1u : 0u) << 12;
    word |= (source->IsDownTrigger(0) != 0 ? 1u : 0u) << 13;
    word |= (source->IsLeftTrigger(0) != 0 ? 1u : 0u) << 14;
    word |= (source->IsRightTrigger(0) != 0 ? 1u : 0u) << 15;
    word |= (source->IsStartTrigger(0) != 0 ? 1u : 0u) << 16;
    word |= (source->IsStartTrigger(1) != 0 ? 1u : 0u) << 17;
    return word;
}
