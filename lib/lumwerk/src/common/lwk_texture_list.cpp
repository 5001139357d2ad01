/*
 * Holds textures in a heap-allocated array of entries and fills it from an image, a "DDM" pack of
 * images, a movie or a render target. LwTextureResourceLoad checks the data, creates a list and
 * calls Load, which picks one of the three loaders; each reserves the entries before it stores
 * textures. Each entry notes whether the list owns its texture, and ReleaseAll, run by the
 * destructor, relies on that to clean up complete and half-filled lists alike. Bind picks this
 * list or an external one, refreshes a movie frame and sets the device stage.
 */
#include "common/lwk_texture_list.h"

#include "common/lwk_device.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_movie.h"
#include "kernel/lwk_texture_state.h"

#include "platform/gfx.h"

#include <cstring>

namespace {

constexpr size_t kPackHeaderBytes = 32;
constexpr size_t kChunkHeaderBytes = 8;   // tag and size
constexpr size_t kImageHeaderBytes = 16;  // tag, size, image size and a word
constexpr size_t kExtensionBytes = 8;

// Built byte by byte with the lowest byte first, so it works at any alignment; pack chunks follow
// names of any length. The bytes 10 01 00 00 give 0x110, or 272.
uint32_t ReadWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

uint16_t ReadHalf(const uint8_t* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

// The text after the last dot of `path`, lower-cased for A to Z and cut to fit; empty without a
// dot.
void GetExtension(const char* path, char (&out)[kExtensionBytes]) {
    out[0] = '\0';
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr) {
        return;
    }
    size_t i = 0;
    // At most seven characters are copied, which leaves room for the zero.
    for (const char* c = dot + 1; *c != '\0' && i + 1 < kExtensionBytes; ++c, ++i) {
        out[i] = (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
    }
    out[i] = '\0';
    // A cut extension must not pass for a known one, so it is dropped whole. "x.JPG" gives "jpg",
    // while "x.pngbackup" is first cut to "pngback" and then emptied.
    if (std::strlen(dot + 1) >= kExtensionBytes) {
        out[0] = '\0'; // longer than any known extension
    }
}

bool IsMovieExtension(const char* extension) {
    return std::strcmp(extension, "avi") == 0 || std::strcmp(extension, "wmv") == 0 ||
           std::strcmp(extension, "mpg") == 0;
}

// The copy belongs to the caller and goes back through FreeBlock. Null means there is no work heap
// or it had no room.
char* CopyName(const char* name) {
    if (LwkWorkHeap == nullptr) {
        return nullptr;
    }
    size_t bytes = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(LwkWorkHeap->Alloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, name, bytes);
    }
    return copy;
}

void FreeBlock(void* block) {
    if (block != nullptr && LwkWorkHeap != nullptr) {
        LwkWorkHeap->Free(block);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// LwTextureListBase

LwTextureListBase::LwTextureListBase() : m_count(0) {}

LwTextureListBase::~LwTextureListBase() = default;

// The base versions do no work and answer 0; LwTextureList supplies the real behaviour.
int LwTextureListBase::GetCount() {
    return 0;
}

int LwTextureListBase::Load(const void*, size_t, const char*) {
    return 0;
}

int LwTextureListBase::Bind(const LwkTextureState*, int) {
    return 0;
}

int LwTextureListBase::WriteRGB24(const uint8_t*, int, int) {
    return 0;
}

// ---------------------------------------------------------------------------------------------
// LwTextureList

LwTextureList::LwTextureList()
    : m_entries(nullptr), m_isPack(0), m_movieId(-1), m_ownsSurface(0), m_surface(nullptr) {}

LwTextureList::LwTextureList(plat::GfxTexture* texture, plat::GfxSurface* surface) : LwTextureList() {
    m_surface = surface;
    if (texture == nullptr || AllocEntries(1) == 0) {
        SetFailed();
        return;
    }
    // Stored as not owned, and m_ownsSurface stays 0, so the destructor releases neither the
    // texture nor the surface passed in.
    SetEntry(0, texture, nullptr);
}

LwTextureList::LwTextureList(int kind, int width, int height) : LwTextureList() {
    LwkDirectXDevice* device = LwkGetDevice();
    if (device == nullptr || width <= 0 || height <= 0 || kind < RT_COLOR_A || kind > RT_COLOR_D) {
        SetFailed();
        return;
    }
    plat::GfxTexture* texture = nullptr;
    int made = 0;
    if (kind == RT_FLOAT_A || kind == RT_FLOAT_B) {
        made = device->CreateFloatTarget(&texture, uint32_t(width), uint32_t(height));
        // Only the float kinds get a depth surface of their own, and it is marked as owned only
        // when its creation succeeded.
        if (made != 0) {
            made = device->CreateDepthSurface(&m_surface, uint32_t(width), uint32_t(height));
            m_ownsSurface = made != 0 ? 1 : 0;
        }
    } else {
        made = device->CreateColorTarget(&texture, uint32_t(width), uint32_t(height));
    }
    if (made == 0 || AllocEntries(1) == 0) {
        // The texture is in no entry yet, so ReleaseAll would not find it and it has to be
        // released here. A depth surface already made sits in m_surface and is left to the
        // destructor.
        if (texture != nullptr) {
            texture->Release();
        }
        SetFailed();
        return;
    }
    // This cannot fail: slot 0 was just allocated, and a null name needs no copy.
    SetEntryOwned(0, texture, nullptr, 1);
}

LwTextureList::~LwTextureList() {
    ReleaseAll();
}

// Each part is reset once released, so a second call finds nothing to do.
void LwTextureList::ReleaseAll() {
    if (m_movieId >= 0) {
        if (LwkMovieManager* movies = LwkGetMovieManager()) {
            LwkMovie* movie = movies->GetMovie(m_movieId);
            // The movie is detached before the textures go, so it keeps no pointer to a list being
            // torn down. A movie that points at another list keeps that link.
            if (movie != nullptr && movie->GetTexture() == this) {
                movie->SetTexture(nullptr);
            }
            movies->Release(m_movieId);
        }
        m_movieId = -1;
    }
    if (m_entries != nullptr) {
        for (uint32_t i = 0; i < m_count; ++i) {
            Entry& entry = m_entries[i];
            // Textures stored through SetEntry have owned 0 and are only forgotten, while name
            // copies are freed for every entry.
            if (entry.owned != 0 && entry.texture != nullptr) {
                entry.texture->Release();
            }
            FreeBlock(entry.name);
        }
        FreeBlock(m_entries);
        m_entries = nullptr;
    }
    m_count = 0;
    if (m_ownsSurface != 0 && m_surface != nullptr) {
        m_surface->Release();
    }
    m_surface = nullptr;
    m_ownsSurface = 0;
}

int LwTextureList::GetCount() {
    return int(m_count);
}

int LwTextureList::AllocEntries(int count) {
    // A list gets its entries once; a second request answers 0 and leaves the existing array
    // alone. Only a failed allocation marks the list failed here.
    if (m_entries != nullptr || count <= 0) {
        return 0;
    }
    void* block = LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(size_t(count) * sizeof(Entry)) : nullptr;
    if (block == nullptr) {
        SetFailed();
        return 0;
    }
    m_entries = static_cast<Entry*>(block);
    // The heap block is raw memory. Clearing every entry lets ReleaseAll walk the array even when
    // a loader stops halfway.
    for (int i = 0; i < count; ++i) {
        m_entries[i] = Entry{nullptr, nullptr, 0};
    }
    m_count = uint32_t(count);
    return 1;
}

int LwTextureList::SetEntry(int index, plat::GfxTexture* texture, const char* name) {
    return SetEntryOwned(index, texture, name, 0);
}

int LwTextureList::SetEntryOwned(int index, plat::GfxTexture* texture, const char* name, uint32_t owned) {
    if (m_entries == nullptr || index < 0 || uint32_t(index) >= m_count) {
        return 0;
    }
    char* copy = nullptr;
    // The name is copied before the entry is touched. On failure the entry stays as it was and the
    // texture remains the caller's to release.
    if (name != nullptr) {
        copy = CopyName(name);
        if (copy == nullptr) {
            return 0;
        }
    }
    Entry& entry = m_entries[index];
    FreeBlock(entry.name);
    entry = Entry{texture, copy, owned};
    return 1;
}

plat::GfxTexture* LwTextureList::GetTexture(int index) const {
    if (m_entries == nullptr || index < 0 || uint32_t(index) >= m_count) {
        return nullptr;
    }
    return m_entries[index].texture;
}

const char* LwTextureList::GetName(int index) const {
    if (m_entries == nullptr || index < 0 || uint32_t(index) >= m_count) {
        return nullptr;
    }
    return m_entries[index].name;
}

// Compares case-sensitively and answers the first match. `name` must be a bare file name, because
// the stored name is stripped of its folders first.
plat::GfxTexture* LwTextureList::FindByName(const char* name) const {
    if (name == nullptr || m_entries == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        const char* entry = m_entries[i].name;
        if (entry == nullptr) {
            continue;
        }
        // Both kinds of slash count: for "tex/a\rock.dds" `bare` ends up at "rock.dds".
        const char* bare = entry;
        for (const char* c = entry; *c != '\0'; ++c) {
            if (*c == '/' || *c == '\\') {
                bare = c + 1;
            }
        }
        if (std::strcmp(bare, name) == 0) {
            return m_entries[i].texture;
        }
    }
    return nullptr;
}

int LwTextureList::Load(const void* data, size_t size, const char* path) {
    if (IsFailed()) {
        return 0;
    }
    int result = 0;
    // A list loads only once: existing entries or a movie leave the result at 0, which marks the
    // list failed below.
    if (LwkGetDevice() != nullptr && m_entries == nullptr && m_movieId < 0) {
        char extension[kExtensionBytes] = {};
        if (path != nullptr) {
            GetExtension(path, extension);
        }
        // The movie extension is tested before the bytes, and LoadMovie gets only the path.
        // Without a movie manager such a path falls through to the data tests.
        if (IsMovieExtension(extension) && LwkGetMovieManager() != nullptr) {
            result = LoadMovie(path);
        } else if (data != nullptr && size >= 3 && std::memcmp(data, "DDM", 3) == 0) {
            result = LoadPack(static_cast<const uint8_t*>(data), size);
        } else {
            result = LoadImage(data, size, path);
        }
    }
    // Whatever a loader had stored before failing stays in the list until ReleaseAll.
    if (result == 0) {
        SetFailed();
    }
    return result;
}

int LwTextureList::LoadMovie(const char* path) {
    LwkMovieManager* movies = LwkGetMovieManager();
    m_movieId = movies->Load(path);
    if (m_movieId < 0) {
        m_movieId = -1;
        return 0;
    }
    LwkMovie* movie = movies->GetMovie(m_movieId);
    plat::GfxTexture* texture = nullptr;
    // The order matters: the texture is created only once there is a slot to hold it. If this step
    // fails, m_movieId stays set so that ReleaseAll can give the movie back.
    if (movie == nullptr || AllocEntries(1) == 0 ||
        LwkGetDevice()->CreateDynamicTexture(&texture, uint32_t(movie->GetWidth()), uint32_t(movie->GetHeight())) ==
            0) {
        return 0;
    }
    SetEntryOwned(0, texture, nullptr, 1);
    // The entry is filled before the movie learns of this list, and the movie is started last.
    movie->SetTexture(this);
    movie->Run();
    return 1;
}

int LwTextureList::LoadImage(const void* data, size_t size, const char* path) {
    // The device call takes a 32-bit size, so larger data is refused rather than cut by the cast.
    if (data == nullptr || size == 0 || size > UINT32_MAX || AllocEntries(1) == 0) {
        return 0;
    }
    plat::GfxTexture* texture = nullptr;
    if (LwkGetDevice()->CreateTextureFromMemory(&texture, data, uint32_t(size)) == 0 || texture == nullptr) {
        return 0;
    }
    // Copying the path can fail for lack of memory; the texture then has no owner and is released
    // at once.
    if (SetEntryOwned(0, texture, path, 1) == 0) {
        texture->Release();
        return 0;
    }
    return 1;
}

int LwTextureList::LoadPack(const uint8_t* data, size_t size) {
    if (size < kPackHeaderBytes) {
        return 0;
    }
    // The word at 4 counts from byte 8, so a value of 56 puts the first chunk at 64. The 64-bit
    // sum cannot wrap.
    const uint64_t names_end = 8 + uint64_t(ReadWord(data + 4)); // also where the first chunk begins
    if (names_end > size) {
        return 0;
    }
    const uint32_t count = ReadHalf(data + 10);
    // A pack without images is a success with no entries, so GetTexture(0) then answers null.
    if (count == 0) {
        m_isPack = 1;
        return 1;
    }
    // Every name must end inside the name block before anything is created.
    uint64_t at = kPackHeaderBytes;
    // With the names "a" and "bc", `at` goes from 32 to 34 to 37. A name block that ends at or
    // before byte 32 fails at the first name.
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= names_end) {
            return 0;
        }
        const void* end = std::memchr(data + at, '\0', size_t(names_end - at));
        if (end == nullptr) {
            return 0;
        }
        at = uint64_t(static_cast<const uint8_t*>(end) - data) + 1;
    }
    if (AllocEntries(int(count)) == 0) {
        return 0;
    }
    LwkDirectXDevice* device = LwkGetDevice();
    // Steps through the names in the same order as the images. The loop above proved that each one
    // ends, so strlen stays inside the block.
    const char* name = reinterpret_cast<const char*>(data + kPackHeaderBytes);
    uint64_t chunk = names_end;
    uint32_t filled = 0;
    while (filled < count) {
        // The subtraction cannot wrap: `chunk` starts at names_end and moves only to a chunk_end,
        // both already checked against `size`.
        if (size - chunk < kChunkHeaderBytes) {
            return 0; // the data ends before the count is reached
        }
        const uint8_t* header = data + chunk;
        // The stored size leaves out the 8-byte chunk header, so even a chunk of size 0 moves the
        // loop forward.
        const uint64_t chunk_end = chunk + kChunkHeaderBytes + ReadWord(header + 4);
        if (chunk_end > size) {
            return 0;
        }
        // Other chunks are stepped over and use up neither a name nor an entry, so they may stand
        // between images.
        if (std::memcmp(header, "DSCK", 4) == 0) {
            if (chunk_end - chunk < kImageHeaderBytes) {
                return 0; // too short to hold the image size
            }
            const uint64_t image_bytes = ReadWord(header + 8);
            // The image has to fit behind its 16-byte header. A stored chunk size of 108 makes 116
            // bytes in all, leaving at most 100 for the image.
            if (image_bytes > chunk_end - chunk - kImageHeaderBytes) {
                return 0;
            }
            plat::GfxTexture* texture = nullptr;
            if (image_bytes == 0 ||
                device->CreateTextureFromMemory(&texture, header + kImageHeaderBytes, uint32_t(image_bytes)) == 0 ||
                texture == nullptr) {
                // Images stored so far remain in their entries as owned, and ReleaseAll releases
                // them.
                return 0;
            }
            if (SetEntryOwned(int(filled), texture, name, 1) == 0) {
                texture->Release();
                return 0;
            }
            name += std::strlen(name) + 1;
            ++filled;
        }
        chunk = chunk_end;
    }
    m_isPack = 1;
    return 1;
}

void LwTextureList::UpdateMovieFrame() {
    if (m_movieId < 0) {
        return;
    }
    LwkMovieManager* movies = LwkGetMovieManager();
    LwkMovie* movie = movies != nullptr ? movies->GetMovie(m_movieId) : nullptr;
    // The frame is fetched only while the movie still points at this list.
    if (movie != nullptr && movie->GetTexture() == this) {
        movie->UpdateTexture();
    }
}

int LwTextureList::Bind(const LwkTextureState* state, int stage) {
    LwkDirectXDevice* device = LwkGetDevice();
    if (device == nullptr || stage < 0) {
        return 0;
    }
    LwTextureList* source = nullptr;
    if (state != nullptr) {
        // Kind 0 uses this list, 2 to 5 look up an external texture under their own kind, and 6
        // and 7 share the lookup under 6. Any other kind leaves the source null and so clears the
        // stage.
        const int32_t kind = state->GetSourceKind();
        if (kind == 0) {
            source = this;
        } else if (kind >= 2 && kind <= 5) {
            source = LwkFindExtTexture(kind, state->GetSourceId());
        } else if (kind == 6 || kind == 7) {
            source = LwkFindExtTexture(6, state->GetSourceId());
        }
    }
    plat::GfxTexture* texture = nullptr;
    if (source != nullptr) {
        // Comes before the texture is fetched, so that a movie's update is made before its texture
        // goes to the device.
        source->UpdateMovieFrame();
        texture = source->GetTexture(0);
    }
    const uint32_t unit = uint32_t(stage);
    // The stage is cleared so that an earlier texture does not stay bound. Past this point `state`
    // cannot be null, since a texture is found only through it.
    if (texture == nullptr) {
        device->SetTexture(unit, nullptr);
        return 0;
    }
    device->SetTexture(unit, texture);
    device->SetTextureBlend(unit, state->GetBlend());
    device->SetMagFilter(unit, state->GetMagFilter());
    device->SetMinFilter(unit, state->GetMinFilter());
    device->SetAddressU(unit, state->GetAddressU());
    device->SetAddressV(unit, state->GetAddressV());
    device->SetTextureScroll(unit, state->GetOffsetU(), state->GetOffsetV());
    return 1;
}

int LwTextureList::WriteRGB24(const uint8_t* pixels, int width, int rows) {
    // Rows are taken as tightly packed: a width of 10 gives a pitch of 30 bytes. A width of 0 or
    // less is passed on and refused there.
    return WriteRGB24Rows(pixels, width, rows, width > 0 ? size_t(width) * 3 : 0);
}

int LwTextureList::WriteRGB24Rows(const uint8_t* pixels, int width, int rows, size_t pitch) {
    plat::GfxTexture* texture = GetTexture(0);
    if (texture == nullptr || pixels == nullptr || width <= 0 || rows <= 0 || pitch < size_t(width) * 3) {
        return 0;
    }
    plat::GfxSurfaceDesc desc{};
    if (texture->GetLevelDesc(0, &desc) != plat::kGfxOk) {
        return 0;
    }
    // Copies only the area both share, without scaling. A 640 by 480 picture on a 512 by 512
    // texture writes 512 columns and 480 lines.
    const uint32_t columns = desc.width < uint32_t(width) ? desc.width : uint32_t(width);
    const uint32_t lines = desc.height < uint32_t(rows) ? desc.height : uint32_t(rows);
    plat::GfxLockedRect locked{};
    if (columns == 0 || lines == 0 || texture->LockRect(0, &locked, nullptr, plat::kGfxLockDiscard) != plat::kGfxOk) {
        return 0;
    }
    // Texture row t shows the picture's row t from the top: source row rows - 1 - t.
    for (uint32_t t = 0; t < lines; ++t) {
        // The source is stored bottom row first: with 480 rows, texture row 0 reads source row
        // 479. When the texture has fewer lines, the picture's lower part is what gets cut.
        const uint8_t* src = pixels + size_t(uint32_t(rows) - 1 - t) * pitch;
        uint8_t* dst = static_cast<uint8_t*>(locked.bits) + size_t(t) * size_t(locked.pitch);
        uint32_t x = 0;
        // Four pixels a round, 12 bytes in and 16 out, with the fourth byte of each set to 255.
        // For 10 columns two rounds cover 8 pixels and the loop below does the last 2.
        for (; x + 4 <= columns; x += 4, src += 12, dst += 16) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
            dst[4] = src[3], dst[5] = src[4], dst[6] = src[5], dst[7] = 255;
            dst[8] = src[6], dst[9] = src[7], dst[10] = src[8], dst[11] = 255;
            dst[12] = src[9], dst[13] = src[10], dst[14] = src[11], dst[15] = 255;
        }
        for (; x < columns; ++x, src += 3, dst += 4) {
            dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
        }
    }
    texture->UnlockRect(0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Resource loading

int IsTextureData(const void* data, size_t size, const char* path) {
    static const char* const kExtensions[] = {"dds", "ddm", "bmp", "jpg", "png", "tga", "avi", "wmv", "mpg"};
    // A path decides alone: its extension must be in the list, and the bytes are not looked at.
    // Data is examined only when the path is null.
    if (path != nullptr) {
        char extension[kExtensionBytes];
        GetExtension(path, extension);
        for (const char* known : kExtensions) {
            if (std::strcmp(extension, known) == 0) {
                return 1;
            }
        }
        return 0;
    }
    if (data == nullptr) {
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Each signature test checks the size first, so short data is never read past its end. Movies
    // have no signature here and are recognised only by extension.
    if (size >= 3 && (std::memcmp(bytes, "DDS", 3) == 0 || std::memcmp(bytes, "DDM", 3) == 0)) {
        return 1;
    }
    if (size >= 2 && std::memcmp(bytes, "BM", 2) == 0) {
        return 1;
    }
    static const uint8_t kJpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    return size >= 4 && std::memcmp(bytes, kJpeg, 4) == 0 ? 1 : 0;
}

// The caller owns the returned list and hands it back through LwTextureResourceRelease. Null means
// the data was not recognised or did not load.
LwTextureList* LwTextureResourceLoad(const void* data, size_t size, const char* path) {
    if (IsTextureData(data, size, path) == 0) {
        return nullptr;
    }
    auto* list = new LwTextureList();
    if (list == nullptr) {
        return nullptr;
    }
    if (list->Load(data, size, path) == 0 || list->IsFailed()) {
        delete list;
        return nullptr;
    }
    return list;
}

int LwTextureResourceRelease(LwTextureList* object, const void* data, size_t size, const char* path) {
    // Applies the same test as loading, so pass the same data and path; if they are not
    // recognised, the object is kept and the answer is 0.
    if (object == nullptr || IsTextureData(data, size, path) == 0) {
        return 0;
    }
    delete object;
    return 1;
}
