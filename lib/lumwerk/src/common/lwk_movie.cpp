/*
 * Plays movies through the platform's player and copies their frames into texture lists.
 * LwkMovieManager keeps a fixed table of movies keyed by name and counts references, so loading
 * the same name twice shares one player; callers then work with the table index. A LwkMovie opens
 * its player in Load, is started with Run, and hands over a frame each time UpdateTexture finds a
 * new one. One global manager and one global clock serve the whole program, and the clock is read
 * when a movie is opened, so it has to be set before loading.
 */
#include "common/lwk_movie.h"

#include "common/lw_string.h"
#include "common/lwk_texture_list.h"

#include "platform/movie.h"
#include "platform/os.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

// Longest accepted path in bytes, the terminator excluded.
constexpr size_t kMaxPathBytes = 259;

// Owned here: LwkCreateMovieManager and LwkDestroyMovieManager delete it. It is null while no
// manager exists.
LwkMovieManager* g_manager = nullptr;
// Borrowed from the caller of LwkSetMovieClock and not deleted here.
plat::MovieClock* g_clock = nullptr;

// True for a host path that may be opened: relative, without a ".." component.
bool IsAcceptedPath(const std::string& path) {
    if (path.empty() || path[0] == '/') {
        return false;
    }
    if (path.size() >= 2 && path[1] == ':') { // a drive letter
        return false;
    }
    size_t start = 0;
    // The loop runs one step past the last character so that the final component is checked too:
    // "a/.." is refused, while "a/..b" passes because only a component of exactly two dots counts.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// HxlMovie

HxlMovie::HxlMovie() : m_width(0), m_height(0), m_mode(1), m_state(0) {}

HxlMovie::~HxlMovie() = default;

void HxlMovie::SetTexture(LwTextureList*) {}

// ---------------------------------------------------------------------------------------------
// LwkMovie

LwkMovie::LwkMovie() : m_texture(nullptr), m_lastSerial(0), m_hasFrame(false) {
    SetTag(LWK_TAG('M', 'O', 'V', 'I'));
}

LwkMovie::~LwkMovie() = default;

int LwkMovie::Load(const char* path) {
    if (IsFailed()) {
        return 0;
    }
    // The null test has to precede strlen. The length limit applies to the caller's text, before
    // it is converted to a host path.
    if (path == nullptr || std::strlen(path) > kMaxPathBytes) {
        SetFailed();
        return 0;
    }
    std::string host = plat::HostPath(path);
    if (!IsAcceptedPath(host)) {
        SetFailed();
        return 0;
    }
    // The old player is dropped before the new one opens, so this object does not hold two at
    // once. Clearing m_hasFrame makes the first frame of the new movie count as new even if its
    // serial equals the last one copied.
    m_player.reset();
    m_hasFrame = false;
    m_player = plat::MovieOpenDefault(host.c_str(), g_clock);
    if (!m_player) {
        SetFailed();
        return 0;
    }
    m_width = int(m_player->Width());
    m_height = int(m_player->Height());
    return 1;
}

int LwkMovie::NoOperation(int) {
    return 0;
}

int LwkMovie::Run() {
    return !IsFailed() && m_player && m_player->Run() ? 1 : 0;
}

int LwkMovie::Stop() {
    return !IsFailed() && m_player && m_player->Stop() ? 1 : 0;
}

int LwkMovie::Pause() {
    return !IsFailed() && m_player && m_player->Pause() ? 1 : 0;
}

int LwkMovie::SetVolume(int percent) {
    if (IsFailed() || !m_player) {
        return 0;
    }
    // Percentages outside 0 to 100 give attenuations the player clamps.
    const int64_t rest = 100 - int64_t(percent);
    // The attenuation is the negated square of the distance from 100 percent: 100 gives 0, 50
    // gives -2500 and 0 gives -10000. The square is taken in 64 bits because an extreme percentage
    // would overflow 32, and the result is held at INT32_MIN.
    const int64_t attenuation = rest * rest > -int64_t(INT32_MIN) ? int64_t(INT32_MIN) : -rest * rest;
    return m_player->SetVolume(int32_t(attenuation)) ? 1 : 0;
}

int LwkMovie::Seek(float fraction) {
    if (IsFailed() || !m_player) {
        return 0;
    }
    float position = float(m_player->Duration()) * fraction * 100.0f / 100.0f;
    // Out-of-range fractions are clamped by the player; keep the conversion defined.
    int64_t units = 0;
    // Converting a float beyond the 64-bit range is undefined, so large values become INT64_MAX
    // here. Negative values and NaN fail both tests and leave units at 0.
    if (position >= 9.2e18f) {
        units = INT64_MAX;
    } else if (position > 0.0f) {
        units = int64_t(position);
    }
    return m_player->SetPosition(units) ? 1 : 0;
}

float LwkMovie::GetPosition() {
    if (IsFailed() || !m_player) {
        return 0.0f;
    }
    int64_t duration = m_player->Duration();
    // An empty or unknown duration would make the division below meaningless, so the position
    // reads as 0.
    if (duration <= 0) {
        return 0.0f;
    }
    return float(m_player->Position()) / float(duration);
}

int LwkMovie::IsValid() {
    return IsFailed() ? 0 : 1;
}

int LwkMovie::TakeState() {
    // The state is cleared and the answer is 0, not the value it had.
    m_state = 0;
    return 0;
}

void LwkMovie::SetTexture(LwTextureList* list) {
    if (IsFailed()) {
        return;
    }
    m_texture = list;
    // A new list has none of the current picture, so the next UpdateTexture must copy it even if
    // the frame has not changed. The pointer is used by later updates, so the list must stay alive
    // until another one, or null, is set.
    m_hasFrame = false;
}

int LwkMovie::UpdateTexture() {
    if (IsFailed() || !m_player || !m_texture) {
        return 0;
    }
    uint32_t pitch = 0;
    uint64_t serial = 0;
    const uint8_t* frame = m_player->CurrentFrame(&pitch, &serial);
    // Skips the copy when the player still shows the frame copied last. The serial alone is not
    // enough: m_lastSerial starts at 0, and a first frame numbered 0 would be missed without
    // m_hasFrame.
    if (frame == nullptr || (m_hasFrame && serial == m_lastSerial)) {
        return 0;
    }
    m_texture->WriteRGB24Rows(frame, int(m_player->Width()), int(m_player->Height()), pitch);
    m_lastSerial = serial;
    m_hasFrame = true;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// HxlMovieManager

HxlMovieManager::HxlMovieManager() : m_tableSize(1), m_entries(nullptr) {
    SetTag(LWK_TAG('M', 'V', 'M', 'N'));
}

HxlMovieManager::~HxlMovieManager() = default;

// ---------------------------------------------------------------------------------------------
// LwkMovieManager

LwkMovieManager::LwkMovieManager(int count) {
    // A count of zero or less still gives one slot.
    m_tableSize = count > 0 ? count : 1;
    void* table = LwkAllocObject(size_t(m_tableSize) * sizeof(Entry), 0, nullptr, 0);
    if (table == nullptr) {
        // m_entries stays null here, and the other methods test for that before touching the
        // table.
        SetFailed();
        return;
    }
    m_entries = static_cast<Entry*>(table);
    for (int i = 0; i < m_tableSize; ++i) {
        // A null name marks a slot as free, so every slot needs this before the first Load.
        m_entries[i] = Entry{nullptr, nullptr, 0};
    }
}

LwkMovieManager::~LwkMovieManager() {
    if (m_entries == nullptr) {
        return;
    }
    for (int i = 0; i < m_tableSize; ++i) {
        // Movies go regardless of their reference counts, so pointers from GetMovie end with the
        // manager.
        delete m_entries[i].movie;
        delete m_entries[i].name;
    }
    LwkFreeObject(m_entries, nullptr, 0);
    m_entries = nullptr;
}

int LwkMovieManager::Load(const char* name) {
    if (name == nullptr || name[0] == '\0' || m_entries == nullptr) {
        return -1;
    }
    int candidate = -1;
    // One pass both looks for the name and finds a free slot. Running downward leaves the lowest
    // free index in candidate: with only slot 0 used out of 4, it ends at 1.
    for (int i = m_tableSize - 1; i >= 0; --i) {
        Entry& entry = m_entries[i];
        if (entry.name != nullptr) {
            if (std::strcmp(entry.name->GetText(), name) == 0) {
                // A name already loaded shares its movie, and each such Load needs its own
                // Release.
                ++entry.references;
                return i;
            }
        } else {
            candidate = i;
        }
    }
    if (candidate < 0) {
        return -1;
    }
    Entry& entry = m_entries[candidate];
    entry.movie = new LwkMovie();
    entry.name = new LwString(name);
    // A free slot has a count of 0, so this makes it 1.
    ++entry.references;
    if (entry.movie != nullptr && entry.name != nullptr && entry.movie->Load(name) == 1 &&
        entry.movie->IsValid() == 1) {
        return candidate;
    }
    // The slot is emptied after a failure, so it can be reused and a later Load of this name tries
    // again.
    delete entry.movie;
    delete entry.name;
    entry = Entry{nullptr, nullptr, 0};
    return -1;
}

int LwkMovieManager::NoOperation(int) {
    return 0;
}

void LwkMovieManager::Release(int index) {
    if (m_entries == nullptr || index < 0 || index >= m_tableSize) {
        return;
    }
    Entry& entry = m_entries[index];
    // Releasing a free slot does nothing, which keeps its count from going below zero.
    if (entry.movie == nullptr && entry.name == nullptr) {
        return;
    }
    // The last reference stops and deletes the movie. The index may then be given to a different
    // name, so callers must not keep using it.
    if (--entry.references <= 0) {
        if (entry.movie != nullptr) {
            entry.movie->Stop();
        }
        delete entry.movie;
        delete entry.name;
        entry = Entry{nullptr, nullptr, 0};
    }
}

int LwkMovieManager::AllValid() {
    if (m_entries == nullptr) {
        return 1;
    }
    for (int i = 0; i < m_tableSize; ++i) {
        // Free slots do not count against the result, and neither does a table that was never
        // allocated.
        if (m_entries[i].movie != nullptr && m_entries[i].movie->IsValid() != 1) {
            return 0;
        }
    }
    return 1;
}

// The movie still belongs to the manager; the pointer holds until its last Release. A bad index or
// a free slot gives null, which the forwarding methods below turn into 0.
LwkMovie* LwkMovieManager::GetMovie(int index) const {
    if (m_entries == nullptr || index < 0 || index >= m_tableSize) {
        return nullptr;
    }
    return m_entries[index].movie;
}

int LwkMovieManager::GetMovieWidth(int index) const {
    LwkMovie* movie = GetMovie(index);
    return movie != nullptr ? movie->GetWidth() : 0;
}

int LwkMovieManager::GetMovieHeight(int index) const {
    LwkMovie* movie = GetMovie(index);
    return movie != nullptr ? movie->GetHeight() : 0;
}

int LwkMovieManager::RunMovie(int index) {
    LwkMovie* movie = GetMovie(index);
    return movie != nullptr ? movie->Run() : 0;
}

int LwkMovieManager::PauseMovie(int index) {
    LwkMovie* movie = GetMovie(index);
    return movie != nullptr ? movie->Pause() : 0;
}

int LwkMovieManager::StopMovie(int index) {
    LwkMovie* movie = GetMovie(index);
    return movie != nullptr ? movie->Stop() : 0;
}

int LwkMovieManager::GetReferences(int index) const {
    if (m_entries == nullptr || index < 0 || index >= m_tableSize) {
        return 0;
    }
    return m_entries[index].references;
}

// ---------------------------------------------------------------------------------------------
// The global manager

int LwkCreateMovieManager(int count) {
    // The previous manager goes first, along with its movies, so indices obtained from it lose
    // their meaning.
    LwkDestroyMovieManager();
    g_manager = new LwkMovieManager(count);
    return g_manager != nullptr ? 1 : 0;
}

void LwkDestroyMovieManager() {
    delete g_manager;
    // Reset so that LwkGetMovieManager answers null and a second destroy is harmless.
    g_manager = nullptr;
}

LwkMovieManager* LwkGetMovieManager() {
    return g_manager;
}

void LwkSetMovieClock(plat::MovieClock* clock) {
    g_clock = clock;
}
