/*
 * Plays movies through the plat::mwPly player and reports their state to the log and the screen.
 * Files are queued with AddFile; OpenAnalyze may first read the header of the first one, in steps
 * driven by Update, to learn its type and size. Start then builds the player's parameters from
 * that result or from the caller's values, creates the player and starts it, and Update fetches
 * frames until the end. Flag bits carry the state between these calls: an error blocks further
 * work, and started without playing means that a header is still being analysed.
 */
#include "sound/sfd_control.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "sound/sound_output.h"
#include "zerith/ze_debug_text.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A null text becomes an empty string, so a null result means only that the heap had no room. The
// copy must be released with FreeText.
char* CopyText(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(OxHeapAlloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

void FreeText(char* text) {
    if (text != nullptr) {
        OxHeapFree(text);
    }
}

// Frees the three strings and the entry itself. The partition and the data of a memory movie
// belong to the caller and are left alone.
void FreeEntry(RvSfdFileEntry* entry) {
    FreeText(entry->directory);
    FreeText(entry->name);
    FreeText(entry->path);
    delete entry;
}

const char* ModeName(int32_t mode) {
    switch (mode) {
    case RVSFD_MODE_NAME: return "normal";
    case RVSFD_MODE_AFS: return "afs";
    case RVSFD_MODE_MEMORY: return "memory";
    default: return nullptr;
    }
}

// A null name means the value lies outside its table; the number is then printed, so an unexpected
// value can still be read in the log.
void PrintNamed(const char* label, const char* name, int32_t value) {
    if (name != nullptr) {
        OxPrint("%s%s\n", label, name);
    } else {
        OxPrint("%sunknown(%d)\n", label, value);
    }
}

const char* SoundName(int32_t type) {
    static const char* const kNames[] = {"ADX", "AHX", "DOLLBY", "MULTI"};
    return type >= 0 && type < 4 ? kNames[type] : nullptr;
}

// Type 4 has no name here, so it is printed as unknown(4).
const char* FileTypeName(int32_t type) {
    switch (type) {
    case 1: return "sofdec data (video and sound)";
    case 2: return "sofdec video";
    case 3: return "sofdec data (video only)";
    case 5: return "mpeg2 ts";
    default: return nullptr;
    }
}

const char* CompoName(int32_t mode) {
    switch (mode) {
    case RVSFD_COMPO_AUTO: return "auto";
    case RVSFD_COMPO_OPAQUE: return "opaque";
    case RVSFD_COMPO_ALPHA_FULL: return "alpha full";
    case RVSFD_COMPO_ALPHA_LUMI: return "alpha luminous";
    case RVSFD_COMPO_ALPHA_3VAL: return "alpha 3 value";
    default: return nullptr;
    }
}

const char* BufferFormatName(int32_t format) {
    static const char* const kNames[] = {"default", "YCC420 block", "RGB32 block", "YCC420 plane"};
    return format >= 0 && format < 4 ? kNames[format] : nullptr;
}

// Names on the on-screen pages; null outside their tables.
const char* ScreenStatName(int32_t status) {
    static const char* const kNames[] = {"STOP", "PREP", "PLAYING", "PLAYEND", "ERROR"};
    return status >= 0 && status < 5 ? kNames[status] : nullptr;
}

const char* ScreenCompoName(int32_t mode) {
    switch (mode) {
    case RVSFD_COMPO_AUTO: return "AUTO";
    case RVSFD_COMPO_OPAQUE: return "OPAQ";
    case RVSFD_COMPO_ALPHA_FULL: return "ALPHA FULL";
    case RVSFD_COMPO_ALPHA_LUMI: return "ALPHA LUMI";
    case RVSFD_COMPO_ALPHA_3VAL: return "ALPHA 3VAL";
    default: return nullptr;
    }
}

const char* ScreenBufferFormatName(int32_t format) {
    static const char* const kNames[] = {"DEFAULT", "YCC420 BLK", "RGB32 BLK", "YCC420 PLN"};
    return format >= 0 && format < 4 ? kNames[format] : nullptr;
}

const char* PictureTypeName(int32_t type) {
    static const char* const kNames[] = {"I", "P", "B", "D"};
    return type >= 1 && type <= 4 ? kNames[type - 1] : nullptr;
}

const char* FrameTypeName(int32_t type) {
    static const char* const kNames[] = {"UNKNOWN", "PROGRESSIVE", "INTERLACE"};
    return type >= 0 && type < 3 ? kNames[type] : nullptr;
}

// Lines of an on-screen page: each at the pen, which then moves one step down.
class StatusPage {
public:
    // The current colour is saved in the initialiser list, before the body changes it, and the
    // destructor puts it back. A page therefore changes the debug colour only for its own
    // lifetime.
    StatusPage(int32_t x, int32_t y, int32_t step, uint32_t colour)
        : m_x(x), m_y(y), m_step(step), m_saved(ZeDebugGetColor()) {
        ZeDebugSetColor(colour);
    }
    ~StatusPage() { ZeDebugSetColor(m_saved); }
    // Not copyable, because each copy would restore the saved colour when it was destroyed.
    StatusPage(const StatusPage&) = delete;
    StatusPage& operator=(const StatusPage&) = delete;

    void Number(const char* label, int32_t value) { Line("%s%d", label, int(value)); }
    void Pointer(const char* label, const void* value) { Line("%s%p", label, value); }
    // A name from a table, or "UNKNOWN(value)".
    void Named(const char* label, const char* name, int32_t value) {
        if (name != nullptr) {
            Line("%s%s", label, name);
        } else {
            Line("%sUNKNOWN(%d)", label, int(value));
        }
    }
    // With y at 20 and a step of 10, three calls print at 20, 30 and 40. The arguments go to a
    // printf-style function, so their types must match the format.
    template <typename... Args> void Line(const char* format, Args... args) {
        ZeDebugPrintf(m_x, m_y, format, args...);
        m_y += m_step;
    }

private:
    int32_t m_x;
    int32_t m_y;
    int32_t m_step;
    uint32_t m_saved;
};

} // namespace

// ---- analysis ----------------------------------------------------------------------------

RvSfdAnalyze::RvSfdAnalyze(const char* directory, const char* name) : m_iMode(RVSFD_MODE_NAME) {
    SetTag(OX_TAG('S', 'F', 'D', 'A'));
    m_pszDirectory = directory != nullptr ? directory : "";
    m_pszName = name;
    if (name == nullptr) {
        AddFlags(RVSFD_ANALYZE_ERROR);
    }
}

RvSfdAnalyze::RvSfdAnalyze(OxAfsManager* partition, int32_t file_id) : m_iMode(RVSFD_MODE_AFS) {
    SetTag(OX_TAG('S', 'F', 'D', 'A'));
    m_pPartition = partition;
    m_iFileId = file_id;
    if (partition == nullptr) {
        AddFlags(RVSFD_ANALYZE_ERROR);
    }
}

// Works on the caller's memory without taking it over: the owned flag stays clear, so FreeBuffer
// never frees it. The data must stay valid until Start has probed it.
RvSfdAnalyze::RvSfdAnalyze(const void* data, uint32_t size) : m_iMode(RVSFD_MODE_MEMORY) {
    SetTag(OX_TAG('S', 'F', 'D', 'A'));
    m_pBuffer = static_cast<uint8_t*>(const_cast<void*>(data));
    // Only the header's bytes are looked at, however large the movie is; fewer bytes than that is
    // an error.
    m_iDataSize = kRvSfdHeaderSize;
    if (data == nullptr || size < uint32_t(kRvSfdHeaderSize)) {
        AddFlags(RVSFD_ANALYZE_ERROR);
    }
}

// The file goes before the buffer, since a read still under way has that buffer as its target.
RvSfdAnalyze::~RvSfdAnalyze() {
    delete m_pFile;
    FreeBuffer();
}

// The owned flag decides whether there is anything to free, and m_pHeap which heap it came from,
// null standing for the default one. A borrowed buffer keeps its pointer here; Probe drops it.
void RvSfdAnalyze::FreeBuffer() {
    if ((m_uFlags & RVSFD_ANALYZE_OWNED) && m_pBuffer != nullptr) {
        if (m_pHeap != nullptr) {
            m_pHeap->Free(m_pBuffer);
        } else {
            OxHeapFree(m_pBuffer);
        }
    }
    if (m_uFlags & RVSFD_ANALYZE_OWNED) {
        m_pBuffer = nullptr;
    }
    ClearFlags(RVSFD_ANALYZE_OWNED);
}

// The three buffer methods share one rule: they answer 1 without doing anything when the movie is
// in memory or a buffer is already set, so the first buffer given is the one used.
int RvSfdAnalyze::TakeBufferFromHeap(OxHeap* heap) {
    if (m_iMode == RVSFD_MODE_MEMORY || m_pBuffer != nullptr) {
        return 1;
    }
    if (heap == nullptr) {
        return 0;
    }
    m_pBuffer = static_cast<uint8_t*>(heap->Alloc(size_t(m_iBufferSize)));
    if (m_pBuffer == nullptr) {
        return 0;
    }
    // Remembered because FreeBuffer must return the memory to this same heap.
    m_pHeap = heap;
    AddFlags(RVSFD_ANALYZE_BUFFER | RVSFD_ANALYZE_OWNED);
    return 1;
}

// The buffer must hold m_iBufferSize bytes, as BeginRead reads up to that many into it, and must
// stay valid until the header has been probed. It is not marked owned, so the caller frees it.
int RvSfdAnalyze::UseBuffer(void* buffer) {
    if (m_iMode == RVSFD_MODE_MEMORY || m_pBuffer != nullptr) {
        return 1;
    }
    if (buffer == nullptr) {
        return 0;
    }
    m_pBuffer = static_cast<uint8_t*>(buffer);
    AddFlags(RVSFD_ANALYZE_BUFFER);
    return 1;
}

int RvSfdAnalyze::AllocBuffer() {
    if (m_iMode == RVSFD_MODE_MEMORY || m_pBuffer != nullptr) {
        return 1;
    }
    m_pBuffer = static_cast<uint8_t*>(OxHeapAllocAligned(size_t(m_iBufferSize), 64));
    if (m_pBuffer == nullptr) {
        return 0;
    }
    // Null tells FreeBuffer to use OxHeapFree, the counterpart of the allocation above.
    m_pHeap = nullptr;
    AddFlags(RVSFD_ANALYZE_BUFFER | RVSFD_ANALYZE_OWNED);
    return 1;
}

// Opens the file anew and issues one asynchronous read. It deletes the previous file first, so a
// retry just calls it again. After false, m_pFile may still hold the failed file and the reading
// flag has not been set.
bool RvSfdAnalyze::BeginRead() {
    delete m_pFile;
    m_pFile = m_iMode == RVSFD_MODE_NAME ? new (std::nothrow) OxAdxFile(m_pszDirectory, m_pszName, 0)
                                         : new (std::nothrow) OxAdxFile(m_pPartition, m_iFileId);
    if (m_pFile == nullptr) {
        return false;
    }
    // The read stops at the end of a shorter file.
    if (m_pFile->Open() == 0 || m_pFile->GetByteSize() <= 0) {
        return false;
    }
    // Probe passes this length to the header parser, so it must be the number of bytes requested,
    // not the buffer's full size.
    m_iDataSize = std::min(m_iBufferSize, m_pFile->GetByteSize());
    if (m_pFile->ReadAsync(m_pBuffer, 0, uint32_t(m_iDataSize)) == 0) {
        return false;
    }
    AddFlags(RVSFD_ANALYZE_READING);
    return true;
}

// A memory movie is probed at once and has its result on return. For the other modes this only
// gets a read going, and Step finishes the work.
int RvSfdAnalyze::Start() {
    if (IsError()) {
        return 0;
    }
    if (m_iMode == RVSFD_MODE_MEMORY) {
        AddFlags(RVSFD_ANALYZE_DATA);
        Probe();
        return IsError() ? 0 : 1;
    }
    if (m_iMode != RVSFD_MODE_NAME && m_iMode != RVSFD_MODE_AFS) {
        OxPrint("[rvsfd]err: RvSfdAnalyze unknown mode.<mode=%d>\n", m_iMode);
        AddFlags(RVSFD_ANALYZE_ERROR);
        return 0;
    }
    // A caller that chose no buffer gets one from the default heap.
    if (m_pBuffer == nullptr && AllocBuffer() == 0) {
        AddFlags(RVSFD_ANALYZE_ERROR);
        return 0;
    }
    while (!BeginRead()) {
        // Counts failed attempts, and Step goes on with the same counter. With a limit of 3, one
        // failure here and two during reading use it up.
        if (++m_iFailedReads >= kRvSfdHeaderReadTries) {
            delete m_pFile;
            m_pFile = nullptr;
            AddFlags(RVSFD_ANALYZE_ERROR);
            return 0;
        }
    }
    return 1;
}

// Does nothing once there is an error or a result, so it may be called on each update for as long
// as the object lives.
void RvSfdAnalyze::Step() {
    if (IsError() || (m_uFlags & RVSFD_ANALYZE_RESULT)) {
        return;
    }
    if (m_uFlags & RVSFD_ANALYZE_READING) {
        // The read advances through this call, so it comes before the failed and busy tests.
        m_pFile->Service();
        if (m_pFile->IsFailed()) {
            ClearFlags(RVSFD_ANALYZE_READING);
            bool again = false;
            // The failed read itself is counted first, then each attempt that does not start. With
            // a limit of 3 and no earlier failure, the count becomes 1 and a new read is tried;
            // the third failure ends the analysis.
            while (++m_iFailedReads < kRvSfdHeaderReadTries) {
                if (BeginRead()) {
                    again = true;
                    break;
                }
            }
            if (!again) {
                delete m_pFile;
                m_pFile = nullptr;
                AddFlags(RVSFD_ANALYZE_ERROR);
            }
            // A read issued again is looked at in the next step, not in this one.
            return;
        }
        if (m_pFile->IsBusy()) {
            return;
        }
        delete m_pFile;
        m_pFile = nullptr;
        ClearFlags(RVSFD_ANALYZE_READING);
        // Falls through to the test below, so the header is probed in the same step in which the
        // read ends.
        AddFlags(RVSFD_ANALYZE_DATA);
    }
    if (m_uFlags & RVSFD_ANALYZE_DATA) {
        Probe();
    }
}

void RvSfdAnalyze::Probe() {
    plat::MwsfdHdrInf info = {};
    plat::mwPlyGetHdrInf(m_pBuffer, m_iDataSize, &info);
    // Filled by position, so this order must match the order of the fields in RvSfdAnalyzeResult.
    m_Result = {info.playable, info.ftype,      info.width,      info.height,
                info.fps_x1000, info.frame_count, info.audio_rate, info.audio_channels};
    // The values are copied out by now, so the read buffer can go. FreeBuffer leaves a borrowed
    // pointer in place, hence the explicit null.
    if (m_iMode != RVSFD_MODE_MEMORY) {
        FreeBuffer();
        m_pBuffer = nullptr;
    }
    ClearFlags(RVSFD_ANALYZE_DATA);
    // An unplayable movie ends as an error. m_Result is filled even then, but GetResult keeps
    // answering null because the result flag is not set.
    if (info.playable == 0) {
        AddFlags(RVSFD_ANALYZE_ERROR);
        return;
    }
    AddFlags(RVSFD_ANALYZE_RESULT);
}

const RvSfdAnalyzeResult* RvSfdAnalyze::GetResult() const {
    return (m_uFlags & RVSFD_ANALYZE_RESULT) ? &m_Result : nullptr;
}

// ---- control -----------------------------------------------------------------------------

RvSfdControl::RvSfdControl() {
    SetTag(OX_TAG('S', 'F', 'D', 'C'));
}

// The analysis and the player go before the file entries, since both were set up from the entries'
// names, paths and data.
RvSfdControl::~RvSfdControl() {
    delete m_pAnalyze;
    m_pAnalyze = nullptr;
    ReleasePlayer();
    while (m_pFiles != nullptr) {
        RvSfdFileEntry* next = m_pFiles->next;
        FreeEntry(m_pFiles);
        m_pFiles = next;
    }
}

// Memory from here must go back through FreeWork. A failure is printed and answered with null, and
// the caller decides what follows.
void* RvSfdControl::AllocWork(uint32_t size, uint32_t alignment) {
    void* work = OxHeapAllocAligned(size, alignment);
    if (work == nullptr) {
        OxPrint("[rvsfd]err: work alloc fail.<%u byte>\n", size);
    }
    return work;
}

void RvSfdControl::FreeWork(void* pointer) {
    if (pointer != nullptr) {
        OxHeapFree(pointer);
    }
}

// May be called at any stage, with or without a player, because each pointer is tested and then
// cleared. Start uses it both to clear away an earlier movie and to clean up after a failure.
void RvSfdControl::ReleasePlayer() {
    if (m_pPlayer != nullptr) {
        plat::mwPlyStop(m_pPlayer);
        plat::mwPlyDestroy(m_pPlayer);
        m_pPlayer = nullptr;
    }
    // Freed only after the player is destroyed, as the player was created on this work area.
    if (m_CrePrm.work != nullptr) {
        FreeWork(m_CrePrm.work);
        m_CrePrm.work = nullptr;
        m_CrePrm.wksize = 0;
    }
    m_bFrameHeld = false;
}

void RvSfdControl::Release() {
    ReleasePlayer();
}

// Appends at the end, so the list keeps the order of the AddFile calls. That order is the one in
// which Start enters the files, and the first entry is the one analysed.
void RvSfdControl::AppendFile(RvSfdFileEntry* entry) {
    RvSfdFileEntry** tail = &m_pFiles;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}

// Files can be added only while nothing plays and no error is set; otherwise the answer is 0 and
// the list is unchanged. The partition is kept as a pointer and must outlive the entry.
int RvSfdControl::AddFile(OxAfsManager* partition, int32_t file_id) {
    if (IsControlError() || IsPlaying()) {
        return 0;
    }
    auto* entry = new RvSfdFileEntry{RVSFD_MODE_AFS, nullptr, nullptr, nullptr, partition, file_id, nullptr, 0, nullptr};
    AppendFile(entry);
    return 1;
}

// Keeps only the pointer, so the movie data must stay in place until the control has finished with
// it.
int RvSfdControl::AddFile(const void* data, uint32_t size) {
    if (IsControlError() || IsPlaying()) {
        return 0;
    }
    auto* entry = new RvSfdFileEntry{RVSFD_MODE_MEMORY, nullptr, nullptr, nullptr, nullptr, -1, data, size, nullptr};
    AppendFile(entry);
    return 1;
}

// Unlike the other two, this one resolves the full path straight away. A name that cannot be
// resolved puts the control in error and still answers 1; 0 is for calls refused beforehand.
int RvSfdControl::AddFile(const char* directory, const char* name) {
    if (IsControlError() || IsPlaying()) {
        return 0;
    }
    auto* entry = new RvSfdFileEntry{RVSFD_MODE_NAME, CopyText(directory), CopyText(name), nullptr, nullptr, -1,
                                     nullptr, 0, nullptr};
    // The parameter is tested, not the copy, because CopyText turns a null name into an empty
    // string.
    if (name == nullptr || OxFileServerResolve(&entry->path, entry->directory, entry->name) < 0 ||
        entry->path == nullptr) {
        FreeEntry(entry);
        AddFlags(RVSFD_CTRL_ERROR);
        return 1;
    }
    AppendFile(entry);
    return 1;
}

// Analyses the first file only. The value of how picks the buffer: 0 takes it from the heap in
// argument, 1 uses argument itself, and any other value allocates from the default heap.
int RvSfdControl::OpenAnalyzeWith(int how, void* argument) {
    if (m_pFiles == nullptr || IsControlError()) {
        return 0;
    }
    // An earlier analysis is replaced, and its result is lost with it.
    delete m_pAnalyze;
    const RvSfdFileEntry* file = m_pFiles;
    switch (file->mode) {
    case RVSFD_MODE_NAME: m_pAnalyze = new RvSfdAnalyze(file->directory, file->name); break;
    case RVSFD_MODE_AFS: m_pAnalyze = new RvSfdAnalyze(file->partition, file->file_id); break;
    default: m_pAnalyze = new RvSfdAnalyze(file->data, file->size); break;
    }
    m_pAnalyze->m_pKeycode = m_szKeycode;
    int ready = how == 0 ? m_pAnalyze->TakeBufferFromHeap(static_cast<OxHeap*>(argument))
                : how == 1 ? m_pAnalyze->UseBuffer(argument)
                           : m_pAnalyze->AllocBuffer();
    if (ready == 0 || m_pAnalyze->Start() == 0) {
        AddFlags(RVSFD_CTRL_ERROR);
        return 0;
    }
    // Started without playing marks the analysing state. Update clears it when the result is
    // there, so even a memory movie, whose result exists already, needs one Update before Start is
    // accepted.
    AddFlags(RVSFD_CTRL_STARTED);
    return 1;
}

int RvSfdControl::OpenAnalyze(OxHeap* heap) {
    return OpenAnalyzeWith(0, heap);
}
int RvSfdControl::OpenAnalyzeBuffer(void* buffer) {
    return OpenAnalyzeWith(1, buffer);
}
int RvSfdControl::OpenAnalyze() {
    return OpenAnalyzeWith(2, nullptr);
}

// Refused with 0 while playing, while analysing, after an error or without files. Failures past
// that point set the error flag and release whatever was built.
int RvSfdControl::Start(const RvSfdStartParam* p, int loop) {
    // Started includes a control still analysing its header.
    if (IsControlError() || IsPlaying() || IsStarted() || p == nullptr || m_pFiles == nullptr) {
        return 0;
    }
    ReleasePlayer();
    Release();
    ClearFlags(RVSFD_CTRL_STARTED | RVSFD_CTRL_FIRST_FRAME | RVSFD_CTRL_PLAY_ENDED | RVSFD_CTRL_LOOP);

    m_CrePrm = {};
    m_CrePrm.max_bps = p->max_bps;
    m_CrePrm.nfrm_pool_wk = p->frame_pool;
    m_CrePrm.max_stm = p->max_streams;
    m_CrePrm.compo_mode = p->compo_mode;
    m_CrePrm.buf_fmt = p->buf_fmt;
    // With an analysis, the type and size come from the movie's header and the caller's values for
    // them are ignored. The other parameters are the caller's in both cases.
    if (m_pAnalyze != nullptr) {
        const RvSfdAnalyzeResult* result = m_pAnalyze->GetResult();
        // Can be reached when Stop cleared the started flag while the header was still being read.
        if (result == nullptr) {
            OxPrint("[rvsfd]err: analyze result is not ready.\n");
            OxErrorTrap();
        }
        m_CrePrm.ftype = result->ftype;
        m_CrePrm.max_width = result->width;
        m_CrePrm.max_height = result->height;
    } else {
        m_CrePrm.ftype = p->ftype;
        m_CrePrm.max_width = p->max_width;
        m_CrePrm.max_height = p->max_height;
    }
    m_iSoundType = p->sound_type;

    int32_t size = plat::mwPlyCalcWorkCprmSfd(&m_CrePrm);
    // A size of zero or less leaves work null, which the test after the sound type turns into an
    // error.
    if (size > 0) {
        m_CrePrm.work = AllocWork(uint32_t(size), 64);
        m_CrePrm.wksize = m_CrePrm.work != nullptr ? size : 0;
    }
    // Only ADX goes on. AHX is an ordinary error that the caller can handle; the remaining types
    // end in the trap, and their cases have no break because it is not expected to return.
    switch (m_iSoundType) {
    case RVSFD_SOUND_ADX: break;
    case RVSFD_SOUND_AHX:
        OxPrint("[rvsfd]err: AHX is not supported.\n");
        AddFlags(RVSFD_CTRL_ERROR);
        ReleasePlayer();
        return 0;
    case RVSFD_SOUND_DOLBY: OxPrint("not support DOLBY on Halvorn.\n"); OxErrorTrap();
    case RVSFD_SOUND_MULTI: OxPrint("not support MultiChannel on Windows, Linux(OpenAL).\n"); OxErrorTrap();
    default: OxPrint("[rvsfd]err: unknown sound type.<%d>\n", m_iSoundType); OxErrorTrap();
    }
    if (CreateDisplay() == 0 || m_CrePrm.work == nullptr) {
        AddFlags(RVSFD_CTRL_ERROR);
        ReleasePlayer();
        return 0;
    }
    // The movie's sound goes to the sound output's engine (the kit keeps the engine it has when
    // the sound output has none).
    if (plat::AudioEngine* engine = QeSoundOutputGetEngine()) {
        plat::mwPlySetAudioEngine(engine);
    }
    m_pPlayer = plat::mwPlyCreateSofdec(&m_CrePrm);
    if (m_pPlayer == nullptr) {
        AddFlags(RVSFD_CTRL_ERROR);
        ReleasePlayer();
        return 0;
    }
    // Clears the last movie's frame, so DrawFrameStatus shows zeros until this movie delivers one.
    m_Frame = {};
    // The channels and volume may have been set while there was no player; the members kept them,
    // and they are applied here before playback begins.
    plat::mwPlySetAudioCh(m_pPlayer, m_iAudioCh);
    plat::mwPlySetVideoCh(m_pPlayer, m_iVideoCh);
    plat::mwPlySetOutVol(m_pPlayer, m_iVolume);
    if (loop != 0) {
        AddFlags(RVSFD_CTRL_LOOP);
    }
    bool looped = (m_uFlags & RVSFD_CTRL_LOOP) != 0;
    // Several files are all entered before the seamless start, with the loop flag set in between.
    // A memory movie can only be played as a single file.
    if (m_pFiles->next != nullptr) {
        for (const RvSfdFileEntry* file = m_pFiles; file != nullptr; file = file->next) {
            if (file->mode == RVSFD_MODE_NAME) {
                plat::mwPlyEntryFname(m_pPlayer, file->path);
            } else if (file->mode == RVSFD_MODE_AFS) {
                plat::mwPlyEntryAfs(m_pPlayer, file->partition->GetPartitionId(), file->file_id);
            } else {
                OxPrint("[rvsfd]err: a memory movie cannot be entered.\n");
                OxErrorTrap();
            }
        }
        plat::mwPlySetLpFlg(m_pPlayer, looped ? 1 : 0);
        plat::mwPlyStartSeamless(m_pPlayer);
    } else if (m_pFiles->mode == RVSFD_MODE_NAME) {
        (looped ? plat::mwPlyStartFnameLp : plat::mwPlyStartFname)(m_pPlayer, m_pFiles->path);
    } else if (m_pFiles->mode == RVSFD_MODE_AFS) {
        (looped ? plat::mwPlyStartAfsLp : plat::mwPlyStartAfs)(m_pPlayer, m_pFiles->partition->GetPartitionId(),
                                                                m_pFiles->file_id);
    } else {
        plat::mwPlyStartMem(m_pPlayer, m_pFiles->data, int32_t(m_pFiles->size));
    }
    // Started stays set until FrameStep shows the first frame; playing stays until the end or a
    // Stop.
    AddFlags(RVSFD_CTRL_STARTED | RVSFD_CTRL_PLAYING);
    return 1;
}

// Drives everything that takes time: first the header analysis, then the player. It has to be
// called regularly, as neither advances the control's flags without it.
void RvSfdControl::Update() {
    if (IsControlError()) {
        return;
    }
    if (m_pAnalyze != nullptr) {
        m_pAnalyze->Step();
        if (m_pAnalyze->IsError()) {
            AddFlags(RVSFD_CTRL_ERROR);
            return;
        }
        // Playing is tested too, because the analysis object outlives the start and its result
        // must not clear the started flag of a running movie.
        if (IsStarted() && !IsPlaying() && m_pAnalyze->GetResult() != nullptr) {
            ClearFlags(RVSFD_CTRL_STARTED);
        }
    }
    if (m_pPlayer == nullptr) {
        return;
    }
    int32_t status = plat::mwPlyGetStat(m_pPlayer);
    // A negative status counts as an error as well. The flag stops later updates, but the player
    // is kept until it is released.
    if (status < 0 || status == plat::kMwPlyStatError) {
        AddFlags(RVSFD_CTRL_ERROR);
        return;
    }
    // The frame step also runs once at the end, so that the last frame is shown.
    if (IsPlaying()) {
        FrameStep();
    }
    // The loop flag goes together with playing, and from here files can be added and Start called
    // again.
    if (status == plat::kMwPlyStatPlayEnd) {
        ClearFlags(RVSFD_CTRL_PLAYING | RVSFD_CTRL_LOOP);
        AddFlags(RVSFD_CTRL_PLAY_ENDED);
    }
}

// Takes at most one frame per call, and each frame fetched is released again before returning, so
// the player gets its buffer back.
void RvSfdControl::FrameStep() {
    plat::MwsfdFrmObj frame;
    switch (m_CrePrm.buf_fmt) {
    case plat::kMwPlyBufFmtYcc420Block:
        // In this format frames are only consumed to keep the player moving: m_Frame is not
        // updated and the first-frame flag is not set.
        if (plat::mwPlyGetCurFrm(m_pPlayer, &frame)) {
            plat::mwPlyRelCurFrm(m_pPlayer);
        }
        break;
    case plat::kMwPlyBufFmtRgb32Block:
        if (m_bFrameHeld) {
            if (!plat::mwPlyIsNextFrmReady(m_pPlayer)) {
                break;
            }
            plat::mwPlyRelCurFrm(m_pPlayer);
            m_bFrameHeld = false;
        }
        if (plat::mwPlyGetCurFrm(m_pPlayer, &frame)) {
            // A copy of the frame's description only; the picture buffer it points to goes back to
            // the player with the release below.
            m_Frame = frame;
            if (!IsFirstFrameShown()) {
                ClearFlags(RVSFD_CTRL_STARTED);
                AddFlags(RVSFD_CTRL_FIRST_FRAME);
            }
            plat::mwPlyRelCurFrm(m_pPlayer);
        }
        break;
    default:
        if (plat::mwPlyGetCurFrm(m_pPlayer, &frame)) {
            m_Frame = frame;
            // Must stay between the fetch and the release, while the frame's buffer is still held.
            TakeFrame(m_pPlayer, &m_Frame);
            if (!IsFirstFrameShown()) {
                ClearFlags(RVSFD_CTRL_STARTED);
                AddFlags(RVSFD_CTRL_FIRST_FRAME);
            }
            plat::mwPlyRelCurFrm(m_pPlayer);
        }
        break;
    }
}

// Leaves the player allocated; the next Start or the destructor releases it. Clearing the started
// flag also ends the waiting state of an analysis.
void RvSfdControl::Stop() {
    if (m_pPlayer != nullptr) {
        int32_t status = plat::mwPlyGetStat(m_pPlayer);
        // The player is told to stop only while preparing or playing.
        if (status == plat::kMwPlyStatPrep || status == plat::kMwPlyStatPlaying) {
            plat::mwPlyStop(m_pPlayer);
        }
    }
    ClearFlags(RVSFD_CTRL_STARTED | RVSFD_CTRL_PLAYING | RVSFD_CTRL_PLAY_ENDED | RVSFD_CTRL_LOOP);
}

void RvSfdControl::Pause(int flag) {
    if (m_pPlayer != nullptr) {
        plat::mwPlyPause(m_pPlayer, flag);
    }
}

int RvSfdControl::IsPause() const {
    return m_pPlayer != nullptr ? plat::mwPlyIsPause(m_pPlayer) : 0;
}

// The level is limited to the range from kMwPlyMinVolume to 0, so 0 is full volume and a level of
// 5 becomes 0. It is kept for a player created later.
void RvSfdControl::SetVolume(int32_t level) {
    m_iVolume = std::clamp(level, plat::kMwPlyMinVolume, 0);
    if (m_pPlayer != nullptr) {
        plat::mwPlySetOutVol(m_pPlayer, m_iVolume);
    }
}

int32_t RvSfdControl::GetVolume() const {
    return m_pPlayer != nullptr ? plat::mwPlyGetOutVol(m_pPlayer) : m_iVolume;
}

// Works for ADX sound only. Choosing the current channel again answers 1 without reaching the
// player.
int RvSfdControl::SetAudioCh(int32_t channel) {
    if (m_iSoundType != RVSFD_SOUND_ADX) {
        return 0;
    }
    if (channel == m_iAudioCh) {
        return 1;
    }
    // The number of channels is asked for only after the first frame; before that a channel is
    // accepted unchecked. With two channels, 1 is accepted and 2 refused.
    if (IsFirstFrameShown() && channel >= plat::mwPlyGetNumAudioCh(m_pPlayer)) {
        return 0;
    }
    if (m_pPlayer != nullptr) {
        plat::mwPlySetAudioCh(m_pPlayer, channel);
    }
    m_iAudioCh = channel;
    return 1;
}

// Follows the same rules as SetAudioCh, but without the condition on the sound type.
int RvSfdControl::SetVideoCh(int32_t channel) {
    if (channel == m_iVideoCh) {
        return 1;
    }
    if (IsFirstFrameShown() && channel >= plat::mwPlyGetNumVideoCh(m_pPlayer)) {
        return 0;
    }
    if (m_pPlayer != nullptr) {
        plat::mwPlySetVideoCh(m_pPlayer, channel);
    }
    m_iVideoCh = channel;
    return 1;
}

// Depends on the composition mode, which Start sets, so a call before the first Start in that mode
// has no effect. In and out are limited to 0 to 255, so 300 becomes 255; key is stored as given.
void RvSfdControl::SetLumiKey(int32_t in, int32_t out, int32_t key) {
    if (m_CrePrm.compo_mode != RVSFD_COMPO_ALPHA_LUMI) {
        return;
    }
    m_iLumiKey[0] = std::clamp(in, 0, 255);
    m_iLumiKey[1] = std::clamp(out, 0, 255);
    m_iLumiKey[2] = key;
}

void RvSfdControl::SetKeycode(const char* keycode) {
    std::memset(m_szKeycode, 0, sizeof m_szKeycode);
    if (keycode != nullptr) {
        // One byte less than the array is copied over the zeroed memory, so the text stays
        // terminated and a longer key is cut. A null key just clears it.
        std::strncpy(m_szKeycode, keycode, sizeof m_szKeycode - 1);
    }
}

void RvSfdControl::Dump() const {
    OxPrint("\n[rvsfd]-- control.\n");
    int index = 0;
    for (const RvSfdFileEntry* file = m_pFiles; file != nullptr; file = file->next, ++index) {
        OxPrint("\tfile[%d]\n", index);
        PrintNamed("\t\tmode     ... ", ModeName(file->mode), file->mode);
        if (file->directory != nullptr) {
            OxPrint("\t\tdir      ... %s\n", file->directory);
        }
        if (file->name != nullptr) {
            OxPrint("\t\tfname    ... %s\n", file->name);
        }
        if (file->path != nullptr) {
            OxPrint("\t\tfpath    ... %s\n", file->path);
        }
        if (file->mode == RVSFD_MODE_AFS) {
            // Prints -1 for an entry without a partition, so the dump does not call through a null
            // pointer.
            OxPrint("\t\tptman    ... %d\n", file->partition != nullptr ? file->partition->GetPartitionId() : -1);
            OxPrint("\t\tfid      ... %d\n", file->file_id);
        }
        if (file->mode == RVSFD_MODE_MEMORY) {
            OxPrint("\t\tdata     ... %p\n", file->data);
            OxPrint("\t\tdsize    ... %u\n", file->size);
        }
    }
    PrintNamed("\tsound type ... ", SoundName(m_iSoundType), m_iSoundType);
    OxPrint("\tsound work ... %p\n", m_pSoundWork);
    // The analysis part is left out while the header is still being read, after an error, or when
    // no analysis was made.
    const RvSfdAnalyzeResult* result = m_pAnalyze != nullptr ? m_pAnalyze->GetResult() : nullptr;
    if (result != nullptr) {
        OxPrint("\tanalyze result\n");
        OxPrint("\t\tplayable     ... %s\n", result->playable ? "true" : "false");
        PrintNamed("\t\tftype        ... ", FileTypeName(result->ftype), result->ftype);
        OxPrint("\t\twidth        ... %d\n", result->width);
        OxPrint("\t\theight       ... %d\n", result->height);
        // The rate is held in thousandths: 29970 prints as 29.970.
        OxPrint("\t\tfps          ... %.3f\n", double(result->fps_x1000) / 1000.0);
        OxPrint("\t\tfrequence    ... %d\n", result->audio_rate);
        OxPrint("\t\taudio ch num ... %d\n", result->audio_channels);
        OxPrint("\t\tframe num    ... %d\n", result->frame_count);
    }
    OxPrint("\thandle param\n");
    PrintNamed("\t\tftype      ... ", FileTypeName(m_CrePrm.ftype), m_CrePrm.ftype);
    OxPrint("\t\tmax bps    ... %d\n", m_CrePrm.max_bps);
    OxPrint("\t\tmax width  ... %d\n", m_CrePrm.max_width);
    OxPrint("\t\tmax height ... %d\n", m_CrePrm.max_height);
    OxPrint("\t\tframe pool ... %d\n", m_CrePrm.nfrm_pool_wk);
    OxPrint("\t\tmax stream ... %d\n", m_CrePrm.max_stm);
    OxPrint("\t\twork       ... %p\n", m_CrePrm.work);
    OxPrint("\t\twork size  ... %d\n", m_CrePrm.wksize);
    PrintNamed("\t\tcompo mode ... ", CompoName(m_CrePrm.compo_mode), m_CrePrm.compo_mode);
    PrintNamed("\t\tbuf format ... ", BufferFormatName(m_CrePrm.buf_fmt), m_CrePrm.buf_fmt);
    if (m_pPlayer != nullptr) {
        OxPrint("\tsync mode ... %s\n", "V-Sync");
        OxPrint("\tframe get sync ... %s\n", "time");
        OxPrint("\tpause ... %s\n", plat::mwPlyIsPause(m_pPlayer) ? "true" : "false");
    }
    OxPrint("\taudio channel ... %d\n", m_iAudioCh);
    OxPrint("\tvideo channel ... %d\n", m_iVideoCh);
    // The key itself never reaches the log.
    OxPrint("\tcipher keycode ... %s\n", m_szKeycode[0] != '\0' ? "set" : "none");
    OxPrint("--\n");
}

// Can be drawn at any time: without a player the status is taken as 0, which shows as STOP.
void RvSfdControl::DrawStatus(int32_t x, int32_t y, int32_t step, uint32_t colour) const {
    StatusPage page(x, y, step, colour);
    const int32_t status = m_pPlayer != nullptr ? plat::mwPlyGetStat(m_pPlayer) : 0;
    page.Named("STAT      ", ScreenStatName(status), status);
    page.Number("VOLUME    ", GetVolume());
    // Both pan rows, and the three drop and skip rows further down, show a fixed 0 and not a
    // measured value.
    page.Number("PAN  L    ", 0);
    page.Number("PAN  R    ", 0);
    page.Line("SYNC MODE %s", m_pPlayer != nullptr ? "V-SYNC" : "NONE");
    page.Line("FRM SYNC  %s", "TIME");
    page.Line("PAUSE     %s", m_pPlayer != nullptr && plat::mwPlyIsPause(m_pPlayer) ? "ON" : "OFF");
    page.Number("POOL      ", m_CrePrm.nfrm_pool_wk);
    page.Number("DROP FRM  ", 0);
    page.Number("DEC SKIP  ", 0);
    page.Number("DISP SKIP ", 0);
    // These are PLAYING and PLAYEND in the status table. Either one implies a player, so the call
    // for the total frame count needs no null test.
    if (status == 2 || status == 3) {
        page.Number("AUDIO CH  ", m_iAudioCh);
        page.Number("VIDEO CH  ", m_iVideoCh);
        page.Number("TOTAL FRM ", plat::mwPlyGetTotalFrmNum(m_pPlayer));
    }
    page.Named("COMPO     ", ScreenCompoName(m_CrePrm.compo_mode), m_CrePrm.compo_mode);
    if (m_CrePrm.compo_mode == RVSFD_COMPO_ALPHA_LUMI) {
        page.Number("LUMI IN   ", m_iLumiKey[0]);
        page.Number("LUMI OUT  ", m_iLumiKey[1]);
        page.Line("LUMI KEY  %s", m_iLumiKey[2] != 0 ? "WHITE" : "BLACK");
    } else if (m_CrePrm.compo_mode == RVSFD_COMPO_ALPHA_3VAL) {
        page.Number("3VAL ZERO ", m_iLumiKey[0]);
        page.Number("3VAL HALF ", m_iLumiKey[1]);
        page.Number("3VAL FULL ", m_iLumiKey[2]);
    }
}

// Reads only the copy in m_Frame, so it needs no player and shows the last frame taken even after
// playback has ended.
void RvSfdControl::DrawFrameStatus(int32_t x, int32_t y, int32_t step, uint32_t colour) const {
    StatusPage page(x, y, step, colour);
    const plat::MwsfdFrmObj& f = m_Frame;
    page.Pointer("BUFADR        ", f.bufadr);
    page.Named("BUFFMT        ", ScreenBufferFormatName(f.buf_fmt), f.buf_fmt);
    page.Number("WIDTH         ", f.width);
    page.Number("HEIGHT        ", f.height);
    page.Number("X MB          ", f.x_mb);
    page.Number("Y MB          ", f.y_mb);
    page.Named("PTYPE         ", PictureTypeName(f.ptype), f.ptype);
    page.Line("FPS           %.2f", double(f.fps_x1000) / 1000.0);
    page.Number("FRM NO        ", f.fno);
    page.Number("TIME          ", f.time);
    page.Number("TIME UNIT     ", f.tunit);
    page.Number("CONCAT CNT    ", f.concat_cnt);
    page.Number("FNO PER FILE  ", f.fno_per_file);
    page.Number("TIME PER FILE ", f.time_per_file);
    page.Number("ERR CNT       ", f.errcnt);
    page.Number("ERR RCV CNT   ", f.rcvcnt);
    page.Pointer("USER DAT      ", f.usrdatptr);
    page.Number("USER DAT SISE ", f.usrdatsize);
    page.Named("FRM TYPE      ", FrameTypeName(f.frm_type), f.frm_type);
}
