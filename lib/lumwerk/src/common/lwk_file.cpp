// Files, the protocol base, the scheme prefix and the protocol factories.
#include "common/lwk_file.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"

#include <cstring>
#include <new>

namespace {

constexpr char kFileScheme[] = "file://";
// Leaves out the terminating zero, so the length is 7 and strncmp compares the prefix alone.
constexpr size_t kFileSchemeLength = sizeof(kFileScheme) - 1;
constexpr char kPontivoScheme[] = "pontivo://";
constexpr size_t kPontivoSchemeLength = sizeof(kPontivoScheme) - 1;

} // namespace

// ---- LwkFile ------------------------------------------------------------------------------

LwkFile::LwkFile(const char* path) {
    // Runs first because the early exits below leave the object as it is: the destructor and the
    // getters then find null pointers and zeros.
    Reset();
    if (path == nullptr || path[0] == '\0') {
        SetFailed();
        return;
    }
    // The path must be in place before Open, which hands the protocol a pointer to these
    // characters. Changing m_path while a protocol exists could leave that pointer dangling.
    m_path.Set(path);
    Open();
}

LwkFile::LwkFile(const char* directory, const char* name) {
    Reset();
    if (directory == nullptr || name == nullptr) {
        SetFailed();
        return;
    }
    m_path.Set(directory);
    m_path.AppendText(name);
    if (m_path.GetLength() == 0) {
        SetFailed();
        return;
    }
    Open();
}

LwkFile::~LwkFile() {
    // The protocol goes first: its destructor may wait for a worker that still writes this
    // object's flags, so the flags have to outlive it.
    delete m_pProtocol;
    m_pProtocol = nullptr;
    // Asks for the current environment again and does not use the stored m_pFileServer. Without an
    // environment or file server, nothing is unregistered.
    LwkEnv* env = LwkGetEnv();
    if (env != nullptr && env->GetFileServer() != nullptr) {
        env->GetFileServer()->UnregisterFile(m_registration);
    }
}

void LwkFile::Reset() {
    SetTag(LWK_TAG('L', 'W', 'F', 'L'));
    m_pFileServer = nullptr;
    m_pProtocol = nullptr;
    m_userValue = 0;
    m_callback = nullptr;
    m_spare = 0;
    m_cachedSize = 0;
    m_registration = 0;
}

void LwkFile::Open() {
    LwkEnv* env = LwkGetEnv();
    m_pFileServer = env != nullptr ? env->GetFileServer() : nullptr;
    if (m_pFileServer == nullptr) {
        SetFailed();
        return;
    }
    // The server chooses by the full path text, scheme included, and returns the factory that
    // builds the matching protocol.
    LwkFcpFactory factory = m_pFileServer->FindProtocol(m_path.GetText());
    if (factory == nullptr) {
        SetFailed();
        return;
    }
    m_pProtocol = factory(this, m_path.GetText(), m_callback, m_userValue);
    if (m_pProtocol == nullptr) {
        SetFailed();
        return;
    }
    // Reached only with a live protocol. On the failing exits above, m_registration keeps the 0
    // from Reset.
    m_registration = m_pFileServer->RegisterFile(m_pProtocol);
}

uint32_t LwkFile::GetSize() {
    if (HasError() || m_pProtocol == nullptr) {
        return 0;
    }
    // Since 0 means not cached, an answer of 0 (an empty or missing file, or a running worker)
    // makes the next call ask again. For a local file the query also frees the loaded buffer, so a
    // pointer from GetData must not be kept across it.
    if (m_cachedSize == 0) {
        m_cachedSize = m_pProtocol->GetSize();
    }
    return m_cachedSize;
}

bool LwkFile::Read(void* buffer, uint32_t offset, uint32_t size) {
    // The forwarding methods share this guard: a set error bit or a missing protocol gives the
    // neutral answer without reaching the protocol.
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->Read(buffer, offset, size);
}

bool LwkFile::Write(const void* buffer, uint32_t size) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->Write(buffer, size);
}

bool LwkFile::ReadAsync(void* buffer, uint32_t offset, uint32_t size) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->ReadAsync(buffer, offset, size);
}

bool LwkFile::WriteAsync(const void* buffer, uint32_t size) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->WriteAsync(buffer, size);
}

bool LwkFile::GetSizeAsync() {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->GetSizeAsync();
}

uint32_t LwkFile::GetLoadedSize() {
    return HasError() || m_pProtocol == nullptr ? 0 : m_pProtocol->GetLoadedSize();
}

int LwkFile::GetState() {
    return HasError() || m_pProtocol == nullptr ? 0 : m_pProtocol->GetState();
}

bool LwkFile::MakeDirectory(const char* path) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->MakeDirectory(path);
}

int LwkFile::Command(uint32_t argument) {
    return HasError() || m_pProtocol == nullptr ? 0 : m_pProtocol->Command(argument);
}

bool LwkFile::RemoveDirectory(const char* path) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->RemoveDirectory(path);
}

bool LwkFile::DeleteTree(const char* path) {
    return !HasError() && m_pProtocol != nullptr && m_pProtocol->DeleteTree(path);
}

void* LwkFile::GetData() {
    return HasError() || m_pProtocol == nullptr ? nullptr : m_pProtocol->GetLoadedBuffer();
}

const char* LwkFile::GetExtension() const {
    if (HasError()) {
        return nullptr;
    }
    const char* text = m_path.GetText();
    // Stops at index 1, so a leading dot does not start an extension: ".cfg" gives null,
    // "a.tar.gz" gives "gz", and "a." gives an empty string.
    for (int i = m_path.GetLength() - 1; i >= 1; --i) {
        if (text[i] == '.') {
            return text + i + 1;
        }
    }
    return nullptr;
}

void LwkFile::SetCallback(LwkFileCallback callback, uint32_t user_value) {
    m_callback = callback;
    m_userValue = user_value;
}

// ---- LwkFcpBase ---------------------------------------------------------------------------

LwkFcpBase::LwkFcpBase(LwkFile* owner, const char* path, LwkFileCallback callback, uint32_t user_value)
    : m_pOwner(owner), m_pszPath(path != nullptr ? path : ""), m_callback(callback), m_userValue(user_value),
      m_pLoaded(nullptr), m_loadedSize(0), m_pLoadedHeap(nullptr) {
    SetTag(LWK_TAG('L', 'K', 'F', 'B'));
    ChangeFlags(0x0C, 0x01);
}

LwkFcpBase::~LwkFcpBase() {
    // Derived destructors run before this one, so the local protocol has already joined its worker
    // and nothing else is using the buffer.
    FreeLoaded();
}

int LwkFcpBase::GetState() {
    return 0;
}

bool LwkFcpBase::MakeDirectory(const char* /*path*/) {
    return false;
}

int LwkFcpBase::Command(uint32_t /*argument*/) {
    return 0;
}

bool LwkFcpBase::RemoveDirectory(const char* /*path*/) {
    return false;
}

bool LwkFcpBase::DeleteTree(const char* /*path*/) {
    return false;
}

void* LwkFcpBase::GetLoadedBuffer() const {
    // While busy, a worker may be freeing, replacing or filling the buffer, so the pointer is
    // withheld until the flag clears.
    return IsOwnerBusy() ? nullptr : m_pLoaded;
}

void LwkFcpBase::SetOwnerState(uint16_t set, uint16_t clear) {
    if (m_pOwner != nullptr) {
        // Setting and clearing in one call means a polling thread cannot catch the file between
        // busy and done.
        m_pOwner->ChangeFlags(set, clear);
    }
}

bool LwkFcpBase::IsOwnerBusy() const {
    // Without an owner there are no flags to ask, so the protocol counts as not busy.
    return m_pOwner != nullptr && m_pOwner->IsBusy();
}

void LwkFcpBase::FreeLoaded() {
    if (m_pLoaded != nullptr && m_pLoadedHeap != nullptr) {
        // Uses the recorded heap, because the work heap may be a different one by the time the
        // buffer is freed.
        m_pLoadedHeap->Free(m_pLoaded);
    }
    // Cleared so that a second call does nothing. m_loadedSize is left alone: callers set it
    // themselves, and a pontivo read still needs the size from the earlier reply.
    m_pLoaded = nullptr;
    m_pLoadedHeap = nullptr;
}

bool LwkFcpBase::AllocLoaded(LwkHeap* heap, uint32_t size) {
    // The old buffer goes first, so old and new never take up heap space together. If the
    // allocation then fails, the old bytes are gone and both pointers are null.
    FreeLoaded();
    m_pLoaded = heap != nullptr ? heap->Alloc(size) : nullptr;
    if (m_pLoaded == nullptr) {
        return false;
    }
    m_pLoadedHeap = heap;
    return true;
}

// ---- scheme, factories and matchers -------------------------------------------------------

const char* LwkFcpSkipScheme(const char* path) {
    // The comparison is case-sensitive, and a plain path such as "/data/a.bin" keeps its leading
    // slash.
    if (path == nullptr || std::strncmp(path, kFileScheme, kFileSchemeLength) != 0) {
        return path;
    }
    path += kFileSchemeLength;
    while (*path == '/' || *path == '\\') {
        ++path;
    }
    return path;
}

LwkFcpBase* LwkFcpCurrentCreate(LwkFile* owner, const char* path, LwkFileCallback callback,
                                uint32_t user_value) {
    void* memory = LwkAllocObject(sizeof(LwkFcpCurrent), 0, nullptr, 0);
    // The constructor runs in the memory just obtained, so the null test must come first. Open
    // turns a null result into the file's error flag.
    return memory != nullptr ? new (memory) LwkFcpCurrent(owner, path, callback, user_value) : nullptr;
}

int LwkFcpCurrentMatch(const char* /*path*/) {
    // Accepts any path, even null or one with another scheme, so a more specific matcher has to be
    // asked before this one.
    return 1;
}

LwkFcpBase* LwkFcpPontivoCreate(LwkFile* owner, const char* path, LwkFileCallback callback,
                                uint32_t user_value) {
    void* memory = LwkAllocObject(sizeof(LwkFcpPontivo), 0, nullptr, 0);
    return memory != nullptr ? new (memory) LwkFcpPontivo(owner, path, callback, user_value) : nullptr;
}

int LwkFcpPontivoMatch(const char* path) {
    return path != nullptr && std::strncmp(path, kPontivoScheme, kPontivoSchemeLength) == 0 ? 1 : 0;
}
