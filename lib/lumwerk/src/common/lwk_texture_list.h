// Texture lists: the framework's holders of device textures. A list holds one or more
// textures, each with an optional name, filled from one image file, from a "DDM " texture pack
// (several DDS images with their names in one file), from a movie, or as an empty render-target
// texture. It binds one of its textures, or an external texture list, with a texture state's
// sampler settings to a device stage.
//
// Texture pack ("DDM ") layout, little-endian:
//   0   "DDM "
//   4   u32 size of the name block; the first chunk begins at 8 + this value
//   10  u16 number of textures
//   32  the names, consecutive zero-terminated texts in texture order
// then chunks back to back, each {4-byte tag, u32 size of what follows the tag and size,
// u32 image size, 4 bytes, image data}; a "DSCK" chunk holds one DDS image, other tags are
// skipped.
//
// Every operation needs the device layer (LwkGetDevice); without it lists fail and do nothing.
// Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

namespace plat {
class GfxTexture;
class GfxSurface;
} // namespace plat

class LwkTextureState;

class LwTextureListBase : public LwkBase {
public:
    LwTextureListBase();
    ~LwTextureListBase() override;

    // Slot 1: the number of entries.
    virtual int GetCount();
    // Slot 2: fills the list from `size` bytes of data named by `path` (may be null); 1 on
    // success. The base answers 0.
    virtual int Load(const void* data, size_t size, const char* path);
    // Slot 3: sets the texture and sampler states of a device stage; 1 when a texture was bound.
    virtual int Bind(const LwkTextureState* state, int stage);
    // Slot 4: copies a bottom-up image of `rows` rows of `width` blue-green-red pixels into
    // texture 0. Answers 0.
    virtual int WriteRGB24(const uint8_t* pixels, int width, int rows);

protected:
    uint32_t m_count;
};

class LwTextureList : public LwTextureListBase {
public:
    // One entry: the device texture, its name (owned copy or null), and whether the list
    // releases the texture.
    struct Entry {
        plat::GfxTexture* texture;
        char* name;
        uint32_t owned;
    };

    // Render-target kinds of the (kind, width, height) constructor.
    enum : int {
        RT_COLOR_A = 2, // 2, 4, 6, 7: A8R8G8B8 colour
        RT_FLOAT_A = 3, // 3, 5: R32F with a 16-bit depth surface owned by the list
        RT_COLOR_B = 4,
        RT_FLOAT_B = 5,
        RT_COLOR_C = 6,
        RT_COLOR_D = 7,
    };

    // Empty list: no entries, no movie.
    LwTextureList();
    // One entry holding `texture` (not owned, no name); `surface` is remembered, not owned.
    // Fails with a null texture.
    LwTextureList(plat::GfxTexture* texture, plat::GfxSurface* surface);
    // Render-target list of width x height (see the RT_ kinds); entry 0 owns the texture. Kinds
    // 0, 1 and above 7 fail, as does a failed creation.
    LwTextureList(int kind, int width, int height);
    // Releases the movie, every owned texture, the names, the entries and an owned surface.
    // Does nothing of this without a device layer.
    ~LwTextureList() override;

    int GetCount() override;
    // An image file (its own size, levels and format), a "DDM " pack (the data is refused when
    // its header, name block, names or chunks do not fit into `size` bytes, or it ends before
    // its count of images), or, for a path ending in "avi", "wmv" or "mpg" while a movie manager
    // exists, a movie rendered into a dynamic texture of its size. Any failure sets the failed
    // flag and answers 0. A list is loaded once.
    int Load(const void* data, size_t size, const char* path) override;
    // The state's source: kind 0 this list's texture 0; 2 to 5 the external list of that kind
    // and the state's id; 6 and 7 the external list of kind 6. With a source the stage gets its
    // texture 0 and the state's blend, filters, address modes and offset, and the answer is 1;
    // otherwise the stage's texture is unbound and the answer is 0. A movie list takes the
    // movie's newest frame first (at most once per frame). Stages 0 to 2.
    int Bind(const LwkTextureState* state, int stage) override;
    // Copies into level 0 of texture 0 (locked with discard), cut to the texture's size; each
    // pixel becomes blue, green, red, 255, the first source row going to the last texture row
    // used. Answers 0.
    int WriteRGB24(const uint8_t* pixels, int width, int rows) override;
    // The same with source rows `pitch` bytes apart (at least width * 3).
    int WriteRGB24Rows(const uint8_t* pixels, int width, int rows, size_t pitch);

    // Allocates `count` zeroed entries once; 0 when entries exist or the allocation fails (which
    // also sets the failed flag).
    int AllocEntries(int count);
    // Stores a texture (not owned) and a copy of the name (null: no name) in entry `index`; 0
    // when the index is not below the count.
    int SetEntry(int index, plat::GfxTexture* texture, const char* name);
    // The same with an explicit owned flag; 0 without entries, out of range, or when the name
    // cannot be copied.
    int SetEntryOwned(int index, plat::GfxTexture* texture, const char* name, uint32_t owned);
    // Texture of entry `index`, or null.
    plat::GfxTexture* GetTexture(int index) const;
    // Name of entry `index`, or null.
    const char* GetName(int index) const;
    // Texture of the first entry whose name, after everything up to the last "/" or "\", equals
    // `name` exactly (case-sensitive); null when none.
    plat::GfxTexture* FindByName(const char* name) const;

    int IsPack() const { return int(m_isPack); }
    int GetMovieId() const { return m_movieId; }
    plat::GfxSurface* GetSurface() const { return m_surface; }

    // Hands the movie's frame to texture 0 when a newer one is due; nothing for a list without
    // a movie or without a movie manager.
    void UpdateMovieFrame();

private:
    int LoadMovie(const char* path);
    int LoadImage(const void* data, size_t size, const char* path);
    int LoadPack(const uint8_t* data, size_t size);
    void ReleaseAll();

    Entry* m_entries; // from LwkWorkHeap, null until allocated
    uint32_t m_isPack;
    int32_t m_movieId; // -1 = none
    uint32_t m_ownsSurface;
    plat::GfxSurface* m_surface;
};

// 1 when the data looks like a texture: with a path, by its extension (lower-cased): "dds",
// "ddm", "bmp", "jpg", "png", "tga", "avi", "wmv", "mpg"; without one, by the data beginning
// "DDS", "DDM", "BM" or FF D8 FF E0.
int IsTextureData(const void* data, size_t size, const char* path);

// The texture resource loader: a loaded texture list, or null when the data is not a texture or
// the list failed (the failed list is destroyed).
LwTextureList* LwTextureResourceLoad(const void* data, size_t size, const char* path);
// Destroys a list made by the loader; 0 when `object` is null or the data is not a texture.
int LwTextureResourceRelease(LwTextureList* object, const void* data, size_t size, const char* path);
