// Textures and render targets: the texture system (one per program), texture units (one device
// texture each, made from DDS data or as a render target, depth target, shadow map or dynamic
// buffer), texture lists (ZeTexture: the units plus the model library's texture list that materials
// index), render-target surfaces (ZeTextureSurface) and frame buffers (ZeFBOFrameBuffer: colour,
// depth and resolve surfaces bound as the device's render targets).
//
// - Units made from texture data are created at once, or, while deferred creation is on, queued in
//   a FIFO whose oldest unit ZeTextureSystemCreateOne creates. A queued unit keeps a private copy
//   of its image (copy data on) or a pointer into the caller's data, which must then stay alive
//   until the unit is created.
// - Every ZeTexture entry and every ZeTextureSurface holds one reference on its unit; the holder
//   that drops the count to 0 deletes the unit.
// - Texture data is always given with its byte size; every container walk and table index is
//   bounded by it (zerith/ze_texture_file.h). Failures are reported through ZeReportError and
//   leave the object marked failed; nothing throws.
// - At most one frame buffer is current. The device targets in place when the first one is bound
//   are what ZeFBOFrameBuffer::Unbind restores.
//
// Main thread only: the system, the FIFO and the current frame buffer are library-wide state.
#pragma once

#include "platform/gfx.h"
#include "zerith/ze_container.h"
#include "zerith/ze_impl.h"

#include <cstddef>
#include <cstdint>

class OxHeap;
struct OxHeapStatistics;
class ZeTextureUnit;
class ZeTextureSurface;

// Creation type words: the top byte selects the kind, the low byte the format.
enum : uint32_t {
    ZE_TEXTYPE_KIND_MASK = 0xFF000000u,
    ZE_TEXTYPE_PLAIN = 0xF2000000u,        // the record only, no device texture
    ZE_TEXTYPE_BUFFER = 0xF3000000u,       // dynamic texture: format 16 = L8, 17 = A8L8, else A8R8G8B8
    ZE_TEXTYPE_RENDER = 0xF5000000u,       // render target: 8 = X8R8G8B8, 20 = four 16-bit floats,
                                           // 21 = four 32-bit floats, else A8R8G8B8
    ZE_TEXTYPE_DEPTHSTENCIL = 0xF6000000u, // depth as colour: a render target of two 16-bit floats
    ZE_TEXTYPE_DEPTH = 0xF7000000u,        // depth texture: INTZ when the device has it, else D24S8
    ZE_TEXTYPE_SHADOW = 0xF8000000u,       // shadow map: depth texture D24S8
};

// Unit flags (OxBase flags word).
enum : uint32_t {
    ZE_TEXUNIT_MADE = 0x1000u,
    ZE_TEXUNIT_FAILED = 0x40000000u,
};

class ZeTextureSystem : public OxBase {
public:
    explicit ZeTextureSystem(OxHeap* heap);
    // Reports warning 25 when units are still alive (they are left alone).
    ~ZeTextureSystem() override;
    ZeTextureSystem(const ZeTextureSystem&) = delete;
    ZeTextureSystem& operator=(const ZeTextureSystem&) = delete;

    OxHeap* m_pHeap;         // null: the base library's default allocation
    ZeTextureUnit* m_pUnits; // every live unit, newest first
    int32_t m_iUnitCount;
    ZeTextureUnit* m_pResident;    // units whose deferred creation is done, newest first
    ZeTextureUnit* m_pPendingHead; // oldest unit still to be created
    ZeTextureUnit* m_pPendingTail;
    int32_t m_bDeferred;
    int32_t m_bCopyData;
};

// ---- the texture system ---------------------------------------------------------------------

// 1, or 0 (error 22 when a system exists, error 23 when it cannot be made).
int ZeTextureSystemCreate(OxHeap* heap);
// Deletes the system; 0 without one.
int ZeTextureSystemDestroy();
// Forgets the system without deleting it (library start).
void ZeTextureSystemReset();
ZeTextureSystem* ZeTextureSystemInstance();
OxHeap* ZeTextureSystemGetHeap();
// From the system heap when there is one, else from the default allocator.
void* ZeTextureSystemAlloc(size_t bytes);
void ZeTextureSystemFree(void* block);
// The heap's statistics: 1, or 0 (error 26) without a heap.
int ZeTextureSystemHeapInfo(OxHeapStatistics* out);
// The switches answer 0 without a system (no error). Deferred creation starts off, copy data on.
int ZeTextureSystemSetDeferred(int on);
int ZeTextureSystemIsDeferred();
int ZeTextureSystemSetCopyData(int on);
int ZeTextureSystemGetCopyData();
// 1 when a system exists, deferred creation is on and units are waiting.
int ZeTextureSystemHasPending();
// Creates the oldest waiting unit's texture, if any: 1, or 0 without a system.
int ZeTextureSystemCreateOne();
// Creates waiting units while ZeTextureSystemHasPending holds: 1, or 0 without a system.
int ZeTextureSystemCreateAll();
// Asks the device's adapter whether INTZ depth textures can be had with the current display
// format and remembers the answer for ZE_TEXTYPE_DEPTH units.
void ZeTextureProbeDeviceFormats();
// The remembered answer of the probe (probing first when it has not run since the system was
// made).
int ZeTextureHasIntz();

// ---- texture units --------------------------------------------------------------------------

class ZeTextureUnit : public OxBase {
public:
    // A unit of the kind `type` names (above); any other type word makes a texture from `data`
    // (`size` bytes: a DDS file, a "DSCK" or a "PVRT" chunk). `info`, when not null, receives the
    // unit's texture record once one exists. A failed device call of the device kinds is reported
    // (error 108) but the unit is made; a record that cannot be set up fails the unit (error 36).
    ZeTextureUnit(ZeTextureSystem* system, kxTextureRecord* info, uint32_t width, uint32_t height,
                  uint32_t type, const void* data = nullptr, size_t size = 0);
    // A texture from data only.
    ZeTextureUnit(ZeTextureSystem* system, const void* data, size_t size, kxTextureRecord* info);
    ~ZeTextureUnit() override;
    ZeTextureUnit(const ZeTextureUnit&) = delete;
    ZeTextureUnit& operator=(const ZeTextureUnit&) = delete;

    // Creates a waiting unit's texture from its data and moves it to the resident list. 1.
    int CreateNow();
    // Creates a waiting unit first, then reloads the texture from `data` (`size` bytes) into the
    // record and copies the new record into `info` (when not null): 1, or 0 with error 36 (the
    // reload failed) or 37 (no record).
    int Reload(kxTextureRecord* info, const void* data, size_t size);
    uint32_t GetWidth() const { return m_Record.width; }
    uint32_t GetHeight() const { return m_Record.height; }
    // The unit's texture record, or null.
    const kxTextureRecord* GetInfo() const { return m_Record.record; }
    plat::GfxTexture* GetTexture() const { return m_Record.record ? m_Record.record->texture : nullptr; }
    // No device work (texture lists bind the texture): both answer 1.
    int Bind() { return 1; }
    int SetStageMode(int32_t, int32_t) { return 1; }
    // The new count; deleting the unit at 0 is the caller's.
    int32_t AddRef() { return ++m_iRefCount; }
    int32_t Release() { return --m_iRefCount; }
    bool IsMade() const { return (m_uFlags & ZE_TEXUNIT_MADE) != 0; }
    bool IsPending() const { return m_pPendingData != nullptr; }

    ZeTexUnitRecord m_Record;
    ZeTextureUnit* m_pNext; // every live unit
    ZeTextureUnit* m_pPrevious;
    int32_t m_iRefCount;
    ZeTextureSystem* m_pSystem;
    uint32_t m_uType;
    const void* m_pPendingData; // the image still to be created, or null
    int32_t m_bPendingCopy;     // the pending image is a private copy
    int32_t m_bInfoValid;
    ZeTextureUnit* m_pQueueNext; // the pending FIFO or the resident list
    ZeTextureUnit* m_pQueuePrevious;

private:
    void Link();
    void MakeFromData(kxTextureRecord* info, const void* data, size_t size);
    void MakeDeviceKind(kxTextureRecord* info, uint32_t width, uint32_t height);
    void UnlinkQueue();
};

// ---- texture lists --------------------------------------------------------------------------

class ZeTexture : public ZeContainer {
public:
    // A list over `count` surfaces, sharing each surface's unit (error 49 for a surface without a
    // unit, error 32 when the arrays cannot be had; the list is failed then).
    ZeTexture(ZeTextureSurface** surfaces, int32_t count);
    // A list from a texture file image of `size` bytes: one texture of a DDS file or a "DSCK",
    // "PVRT" or "GBIX" chunk, every image of a "DDM " or "PVMH" container. A container with count 0
    // reports note 37 and leaves the list neither failed nor ready; an unknown signature or a bad
    // container is refused with error 28 and fails the list.
    ZeTexture(const void* data, size_t size);
    // A list of references into `source` from a "ZTTB" table of `size` bytes. With `skip_check`
    // null a source shorter than the table reports note 47 and leaves the list unready; every entry
    // must name an entry of the source (error 47 and a failed list otherwise).
    ZeTexture(const void* table, size_t size, ZeTexture* source, const void* skip_check, uint32_t ignored);
    // Releases every unit, deleting those that drop to 0.
    ~ZeTexture() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void*, void*) override {}

    // Null for an index outside the list.
    ZeTextureUnit* GetUnit(int32_t index) const;
    // Entry `index` takes the surface's unit: 1, or 0 for an index outside the list or a surface
    // without a unit (error 49, the list is failed).
    int SetSurface(ZeTextureSurface* surface, int32_t index);
    // Copies the records of created units into the model library's list (the list counts as synced
    // once every unit was) and makes it the current texture list: 1, or 0 (error 48) without units.
    int Apply();
    int32_t GetCount() const { return m_iCount; }
    kxTexList* GetTexList() const { return m_pTexList; }
    bool IsSynced() const { return m_bSynced != 0; }

    int32_t m_iCount;
    ZeTextureUnit** m_ppUnits;
    kxTexList* m_pTexList; // count, records, then the records themselves, one block
    int32_t m_bSynced;

private:
    int AllocArrays(int32_t count);
    void FromImages(const void* data, size_t size);
    void FromTable(const void* table, size_t size, ZeTexture* source, const void* skip_check);
};

// A word below 0x1000000 is a plain index (list 0, index = the word; result 0); otherwise the list
// is bits 16-23 and the index bits 0-15 (result 1).
int ZeTextureDecodeRef(uint32_t word, int32_t* list, int32_t* index);

// ---- render surfaces and frame buffers ------------------------------------------------------

class ZeTextureSurface : public ZeContainer {
public:
    // A unit of `type` (from `data` of `size` bytes for the data kinds): error 24 without a texture
    // system, error 36 when the unit failed (the surface is failed then).
    ZeTextureSurface(uint32_t width, uint32_t height, uint32_t type, const void* data = nullptr,
                     size_t size = 0);
    // Shares entry `index` of a list: error 47 for an index outside it, 48 for an empty entry.
    ZeTextureSurface(ZeTexture* list, int32_t index);
    // A unit from texture data of `size` bytes.
    ZeTextureSurface(const void* data, size_t size);
    ~ZeTextureSurface() override;

    void CanRelocate(void*, void*) override {}
    void OnRelocated(void*, void*) override {}

    // The unit's Bind: 0 without a unit.
    int Bind();
    ZeTextureUnit* GetUnit() const { return m_pUnit; }
    // The one-entry texture list of the surface's texture.
    kxTexList* GetTexList() { return &m_List; }
    plat::GfxTexture* GetTexture() const { return m_pUnit ? m_pUnit->GetTexture() : nullptr; }

    ZeTextureUnit* m_pUnit;
    kxTexList m_List;
    kxTextureRecord m_Info;

private:
    void MakeUnit(uint32_t width, uint32_t height, uint32_t type, const void* data, size_t size);
};

enum : int32_t {
    ZE_FBO_COLOR_ATTACHMENT = 0,
    ZE_FBO_DEPTH_ATTACHMENT = 1,
    ZE_FBO_RESOLVE_ATTACHMENT = 2,
};

class ZeFBOFrameBuffer : public OxBase {
public:
    // Takes the top-level device surface of each given surface's texture (any may be null); each
    // failure reports error 108.
    ZeFBOFrameBuffer(ZeTextureSurface* color, ZeTextureSurface* depth, int32_t value,
                     ZeTextureSurface* resolve);
    // Unbinds first when current.
    ~ZeFBOFrameBuffer() override;
    ZeFBOFrameBuffer(const ZeFBOFrameBuffer&) = delete;
    ZeFBOFrameBuffer& operator=(const ZeFBOFrameBuffer&) = delete;

    // Sets the colour and depth surfaces as the device's render target 0 and depth-stencil surface
    // (remembering the device's own when no frame buffer is current) and becomes current: 1, or 0
    // when a device call failed (error 108).
    int Bind();
    // Restores the remembered device targets; nothing is current afterwards. 1, or 0 when no frame
    // buffer was current or a device call failed (error 108).
    int Unbind();
    // Copies the colour surface onto the resolve surface over (0, 0, resolve width, resolve
    // height), point filtered: 1, or 0 when a surface is missing or the copy failed (error 108).
    int Resolve();
    // Releases the device surface of slot 0 (colour), 1 (depth) or 2 (resolve) and clears the slot.
    void DetachSlot(int32_t index);
    ZeTextureSurface* GetSurface(int32_t index) const;
    int32_t GetValue() const { return m_iValue; }

    ZeTextureSurface* m_pSurface[3]; // colour, depth, resolve; not owned
    int32_t m_iValue;
    plat::GfxSurface* m_pLevel[3]; // owned references
};

// The current frame buffer, or null.
ZeFBOFrameBuffer* ZeFBOGetCurrent();

// The frame-end steps of the system for its frame buffer object.
// Binds `frame_buffer`: 1, or 0.
int ZeFrameBufferBind(ZeFBOFrameBuffer* frame_buffer);
// Restores the device's own render target and depth surface.
void ZeFrameBufferRestoreDefault(ZeFBOFrameBuffer* frame_buffer);
// The one-entry texture list of the colour surface and its size; null (size 0 x 0) without one.
const kxTexList* ZeFrameBufferColorTexList(ZeFBOFrameBuffer* frame_buffer, uint32_t* width, uint32_t* height);
// The off-screen buffer's frame hook; there is nothing for it to do.
void ZeOffscreenFrameHook();

// Off-screen pixel buffers are not supported: construction and destruction report error 119.
class ZePBuffer : public OxBase {
public:
    ZePBuffer();
    ~ZePBuffer() override;
};

// 0: no pixel buffer is ever current.
ZePBuffer* ZePBufferGetCurrent();
// Report error 119 and answer 0.
int ZePBufferBind(ZePBuffer* buffer);
int ZePBufferUnbind(ZePBuffer* buffer);
