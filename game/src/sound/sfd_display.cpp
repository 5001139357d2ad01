/*
 * Supplies the memory and the screen picture for the movie player that RvSfdControl drives.
 * RvSfdWork hands out blocks from registered buffers first, then registered heaps, then the system
 * heap, and keeps one entry for each live block so that FreeWork can return it to its source.
 * RvSfdDisplay sizes its textures from m_CrePrm in CreateDisplay, fills them in TakeFrame and puts
 * the main one on screen in Draw, so CreateDisplay has to come before the first frame. RvSfdSimple
 * combines the control and work parts, adds one file at construction and signals a bad argument
 * through the control's error bit.
 */
#include "sound/sfd_display.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Divides rather than masks, so the alignment need not be a power of two: 10 with alignment 8
// gives 16, and 16 stays 16. Alignments 0 and 1 return the value unchanged, which also avoids a
// division by zero.
uintptr_t RoundUp(uintptr_t value, uint32_t alignment) {
    if (alignment <= 1) {
        return value;
    }
    return (value + alignment - 1) / alignment * alignment;
}

// Keeps the list in ascending priority, so entries with the lowest number are tried first. The <=
// steps past equal priorities, so entries that tie stay in the order they were registered.
template <typename Entry>
void InsertByPriority(Entry** list, Entry* entry) {
    Entry** at = list;
    while (*at != nullptr && (*at)->priority <= entry->priority) {
        at = &(*at)->next;
    }
    entry->next = *at;
    *at = entry;
}

// Only takes the entry out of the list; the caller then deletes it or inserts it again. Walking
// the links rather than the nodes lets the head be removed like any other entry. An entry that is
// not in the list changes nothing.
template <typename Entry>
void Unlink(Entry** list, Entry* entry) {
    for (Entry** at = list; *at != nullptr; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            return;
        }
    }
}

// Copies `rows` rows of `bytes` into a locked texture, cut to its size. A texture that is missing
// or cannot be locked (a movie whose header asks for a picture the device refuses) keeps its old
// contents: the error is reported and the frame goes on.
void FillTexture(ZeTextureSurface* surface, const uint8_t* source, int32_t pitch, int32_t bytes, int32_t rows,
                 int32_t texture_bytes, int32_t texture_rows) {
    plat::GfxTexture* texture = surface != nullptr ? surface->GetTexture() : nullptr;
    plat::GfxLockedRect locked{};
    // Kept apart from the check on locked.bits because a lock can succeed and still give no
    // pointer; that lock must be undone before returning.
    const bool held = texture != nullptr && !plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0));
    if (!held || locked.bits == nullptr) {
        OxPrint("[rvsfd]err: texture lock fail.\n");
        if (held) texture->UnlockRect(0);
        return;
    }
    // The row length is the smallest of source, texture and locked pitch, so neither side is
    // overrun: a 720-byte row for a 640-byte texture with a pitch of 1024 copies 640 bytes.
    int32_t copy = std::min({bytes, texture_bytes, int32_t(locked.pitch)});
    int32_t count = std::min(rows, texture_rows);
    for (int32_t row = 0; row < count; ++row) {
        // Source and texture each advance by their own pitch, since either may pad its rows. A
        // negative length is raised to 0 here, because as a size_t it would become a huge copy.
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                    source + size_t(row) * size_t(pitch), size_t(std::max(copy, 0)));
    }
    texture->UnlockRect(0);
}

} // namespace

// ---- work ----------------------------------------------------------------------------------

RvSfdWork::RvSfdWork() {
    SetTag(OX_TAG('S', 'F', 'D', 'W'));
}

// All blocks must have gone back through FreeWork by now. Only the list entries are deleted here;
// the registered heaps and buffers themselves stay with whoever registered them.
RvSfdWork::~RvSfdWork() {
    if (m_pWorks != nullptr) {
        OxPrint("[rvsfd]err: exist allocate work.\n");
        OxErrorTrap();
    }
    while (m_pHeaps != nullptr) {
        RvSfdHeapEntry* next = m_pHeaps->next;
        delete m_pHeaps;
        m_pHeaps = next;
    }
    while (m_pAreas != nullptr) {
        RvSfdAreaEntry* next = m_pAreas->next;
        delete m_pAreas;
        m_pAreas = next;
    }
}

// Compares against the single-block limit alone. Space already in use and the minimum size are not
// considered, so 0 does not promise that AllocWork will find room in a registered source. The
// system heap does not count either: with nothing registered the answer is 1.
int RvSfdWork::WorkCheck(uint32_t size) {
    for (const RvSfdAreaEntry* area = m_pAreas; area != nullptr; area = area->next) {
        if (area->max_single >= size) {
            return 0;
        }
    }
    for (const RvSfdHeapEntry* heap = m_pHeaps; heap != nullptr; heap = heap->next) {
        if (heap->max_single >= size) {
            return 0;
        }
    }
    return 1;
}

// Tries every area, then every heap, each list in priority order, so an area comes before a heap
// whatever their priorities. A source that does not suit the size or lacks room is skipped, and
// the system heap takes what is left over. Null is returned only when that fails too.
void* RvSfdWork::AllocWork(uint32_t n, uint32_t a) {
    a = std::max<uint32_t>(a, 1);
    for (RvSfdAreaEntry* area = m_pAreas; area != nullptr; area = area->next) {
        if (n < area->min_single || n > area->max_single) {
            continue;
        }
        uintptr_t base = reinterpret_cast<uintptr_t>(area->buffer);
        // in_use is both the bytes taken and the offset where the next block starts. The address
        // itself is aligned, not the offset, since the buffer may start anywhere.
        uintptr_t p = RoundUp(base + area->in_use, a);
        if (p + n - base > area->size) {
            continue;
        }
        // The alignment gap is charged to the block. With base 0x1000, 10 bytes in use, n 100 and
        // alignment 32, p is 0x1020, raw_size is 122 and in_use becomes 132.
        uint32_t raw_size = uint32_t(p + n - base - area->in_use);
        auto* work = new RvSfdWorkEntry{RVSFD_WORK_USER_AREA, reinterpret_cast<void*>(p), n,
                                        area->buffer + area->in_use, raw_size, area, m_pWorks};
        m_pWorks = work;
        area->in_use += raw_size;
        return work->pointer;
    }
    for (RvSfdHeapEntry* heap = m_pHeaps; heap != nullptr; heap = heap->next) {
        uint32_t heap_align = std::max<uint32_t>(heap->heap->GetAlignment(), 1);
        // When the heap aligns less strictly than asked, a further `a` bytes leave room to move
        // the pointer up. For n 100, heap alignment 16 and a 64, r is 112 + 64 = 176. A raw block
        // at 0x1010 then yields 0x1040 and ends at 0x10A4, inside the 0x10C0 limit. The 64-bit
        // type keeps the sum with in_use from wrapping.
        uint64_t r = RoundUp(n, heap_align) + (heap_align < a ? a : 0);
        if (n < heap->min_single || n > heap->max_single || heap->max_total < heap->in_use + r) {
            continue;
        }
        void* raw = heap->heap->Alloc(size_t(r));
        if (raw == nullptr) {
            continue;
        }
        // Both pointers are kept: the player gets and returns the aligned one, while the heap must
        // be given back the raw one it handed out.
        auto* work = new RvSfdWorkEntry{RVSFD_WORK_USER_HEAP,
                                        reinterpret_cast<void*>(RoundUp(reinterpret_cast<uintptr_t>(raw), a)),
                                        n,
                                        raw,
                                        uint32_t(r),
                                        heap,
                                        m_pWorks};
        m_pWorks = work;
        heap->in_use += uint32_t(r);
        return work->pointer;
    }
    void* raw = OxHeapAllocAligned(n, a);
    if (raw == nullptr) {
        OxPrint("[rvsfd]err: work alloc fail.<%u byte>\n", n);
        return nullptr;
    }
    m_pWorks = new RvSfdWorkEntry{RVSFD_WORK_SYSTEM_HEAP, raw, n, raw, n, nullptr, m_pWorks};
    return raw;
}

// Finds the block by the aligned pointer that AllocWork returned, then undoes the accounting
// according to its kind. A pointer without an entry, null included, is treated as an error and not
// ignored.
void RvSfdWork::FreeWork(void* pointer) {
    RvSfdWorkEntry* work = m_pWorks;
    while (work != nullptr && work->pointer != pointer) {
        work = work->next;
    }
    if (work == nullptr) {
        OxPrint("[rvsfd]war: request ptr(%p) is not exist.\n", pointer);
        OxErrorTrap();
    }
    if (work->kind == RVSFD_WORK_SYSTEM_HEAP) {
        OxHeapFree(work->raw);
    } else if (work->kind == RVSFD_WORK_USER_HEAP) {
        auto* heap = static_cast<RvSfdHeapEntry*>(work->owner);
        bool known = false;
        for (RvSfdHeapEntry* h = m_pHeaps; h != nullptr; h = h->next) {
            known = known || h == heap;
        }
        // The owner is looked up in the list first, so an entry that is no longer registered is
        // never read: the || stops before in_use. The second test keeps the unsigned counter from
        // wrapping below zero.
        if (!known || heap->in_use < work->raw_size) {
            OxPrint("[rvsfd]err: work heap is broken.\n");
            OxErrorTrap();
        }
        heap->heap->Free(work->raw);
        heap->in_use -= work->raw_size;
    } else {
        auto* area = static_cast<RvSfdAreaEntry*>(work->owner);
        bool known = false;
        for (RvSfdAreaEntry* a = m_pAreas; a != nullptr; a = a->next) {
            known = known || a == area;
        }
        if (!known || area->in_use < work->raw_size) {
            OxPrint("[rvsfd]err: work area is broken.\n");
            OxErrorTrap();
        }
        area->in_use -= work->raw_size;
    }
    Unlink(&m_pWorks, work);
    delete work;
}

// Registers a heap, or changes the limits of one already registered. Returns 0 for a null heap or
// when the limits leave nothing to hand out.
int RvSfdWork::RegistHeap(OxHeap* heap, uint32_t max_total, uint32_t max_single, uint32_t min_single,
                          int32_t priority) {
    if (heap == nullptr) {
        return 0;
    }
    // Each limit is cut to the one before it, giving min_single <= max_single <= max_total <= heap
    // size. A heap of 1000 bytes asked for 4000, 2000 and 1500 ends up with 1000 for all three.
    max_total = std::min(max_total, heap->GetSize());
    max_single = std::min(max_single, max_total);
    min_single = std::min(min_single, max_single);
    if (max_total == 0 || max_single == 0) {
        return 0;
    }
    RvSfdHeapEntry* entry = m_pHeaps;
    while (entry != nullptr && entry->heap != heap) {
        entry = entry->next;
    }
    // A known heap keeps its entry, because live blocks point to it as their owner and its in_use
    // must carry over. It leaves the list only so that it can be inserted again at its new
    // priority. If the new total is below in_use, AllocWork skips this heap until enough blocks
    // are freed.
    if (entry != nullptr) {
        Unlink(&m_pHeaps, entry);
    } else {
        entry = new RvSfdHeapEntry{heap, 0, 0, 0, 0, 0, nullptr};
    }
    entry->max_total = max_total;
    entry->max_single = max_single;
    entry->min_single = min_single;
    entry->priority = priority;
    InsertByPriority(&m_pHeaps, entry);
    return 1;
}

// Works like RegistHeap, with the buffer address as the key. There is no separate total limit: the
// whole size may be used.
int RvSfdWork::RegistMemory(void* buffer, uint32_t size, uint32_t max_single, uint32_t min_single,
                            int32_t priority) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    max_single = std::min(max_single, size);
    min_single = std::min(min_single, max_single);
    if (max_single == 0) {
        return 0;
    }
    RvSfdAreaEntry* entry = m_pAreas;
    while (entry != nullptr && entry->buffer != buffer) {
        entry = entry->next;
    }
    if (entry != nullptr) {
        // A buffer cannot shrink below what is already handed out. This is tested before
        // unlinking, so a refused change leaves the old registration intact.
        if (size < entry->in_use) {
            return 0;
        }
        Unlink(&m_pAreas, entry);
    } else {
        entry = new RvSfdAreaEntry{static_cast<uint8_t*>(buffer), 0, 0, 0, 0, 0, nullptr};
    }
    entry->size = size;
    entry->max_single = max_single;
    entry->min_single = min_single;
    entry->priority = priority;
    InsertByPriority(&m_pAreas, entry);
    return 1;
}

// Refuses while blocks are still out, because their entries point to this one as owner and
// FreeWork will need it. Returning 0 also covers a heap that was never registered.
int RvSfdWork::UnregistHeap(OxHeap* heap) {
    for (RvSfdHeapEntry* entry = m_pHeaps; entry != nullptr; entry = entry->next) {
        if (entry->heap == heap) {
            if (entry->in_use != 0) {
                OxPrint("[rvsfd]err: UnregistHeap fail.\n");
                return 0;
            }
            Unlink(&m_pHeaps, entry);
            delete entry;
            return 1;
        }
    }
    return 0;
}

// Follows the same rule as UnregistHeap: the buffer stays registered until its last block is
// freed.
int RvSfdWork::UnregistMemory(void* buffer) {
    for (RvSfdAreaEntry* entry = m_pAreas; entry != nullptr; entry = entry->next) {
        if (entry->buffer == buffer) {
            if (entry->in_use != 0) {
                OxPrint("[rvsfd]err: UnregistMemory fail.\n");
                return 0;
            }
            Unlink(&m_pAreas, entry);
            delete entry;
            return 1;
        }
    }
    return 0;
}

// Adds up the sizes asked for, not raw_size, so alignment padding is left out and the total can be
// lower than the in_use counts of the sources.
uint32_t RvSfdWork::GetWorkTotal() const {
    uint32_t total = 0;
    for (const RvSfdWorkEntry* work = m_pWorks; work != nullptr; work = work->next) {
        total += work->size;
    }
    return total;
}

void RvSfdWork::DumpWork() const {
    // Indexed directly by a block's kind, so the order must match the values of the RVSFD_WORK_
    // constants.
    static const char* const kKinds[] = {"system heap", "user heap", "user free area"};
    OxPrint("\n[rvsfd]-- work.\n");
    int index = 0;
    for (const RvSfdHeapEntry* heap = m_pHeaps; heap != nullptr; heap = heap->next, ++index) {
        OxPrint("\theap[%d]\n", index);
        OxPrint("\t\tsize     ... %u\n", heap->heap->GetSize());
        OxPrint("\t\talign    ... %u\n", heap->heap->GetAlignment());
        OxPrint("\t\tmax sum  ... %d\n", int(heap->max_total));
        OxPrint("\t\tmax one  ... %d\n", int(heap->max_single));
        OxPrint("\t\tmin one  ... %d\n", int(heap->min_single));
        OxPrint("\t\tuse size ... %d\n", int(heap->in_use));
        OxPrint("\t\tpriority ... %d\n", heap->priority);
    }
    index = 0;
    for (const RvSfdAreaEntry* area = m_pAreas; area != nullptr; area = area->next, ++index) {
        OxPrint("\tdirect addr[%d]\n", index);
        OxPrint("\t\tbuf      ... %p\n", static_cast<const void*>(area->buffer));
        OxPrint("\t\tbufsize  ... %u\n", area->size);
        OxPrint("\t\tmax one  ... %d\n", int(area->max_single));
        OxPrint("\t\tmin one  ... %d\n", int(area->min_single));
        OxPrint("\t\tuse size ... %d\n", int(area->in_use));
        OxPrint("\t\tpriority ... %d\n", area->priority);
    }
    index = 0;
    for (const RvSfdWorkEntry* work = m_pWorks; work != nullptr; work = work->next, ++index) {
        OxPrint("\twork[%d]\n", index);
        OxPrint("\t\ttype      ... %s\n", kKinds[work->kind]);
        OxPrint("\t\tptr       ... %p\n", work->pointer);
        OxPrint("\t\tsize      ... %u\n", work->size);
        OxPrint("\t\twork      ... %p\n", work->raw);
        OxPrint("\t\twork size ... %u\n", work->raw_size);
    }
    OxPrint("\tuse work total ... %u\n", GetWorkTotal());
}

// ---- display -------------------------------------------------------------------------------

RvSfdDisplay::RvSfdDisplay() {
    SetTag(OX_TAG('S', 'F', 'D', 'D'));
    // The picture starts out as large as the screen. This size is independent of the movie's, so
    // Draw stretches the texture to fit it.
    m_fWidth = ZeGetScreenWidth();
    m_fHeight = ZeGetScreenHeight();
}

RvSfdDisplay::~RvSfdDisplay() {
    ReleaseTextures();
}

// Can be called repeatedly and before anything was created: deleting null does nothing, and the
// pointers are cleared afterwards. Release, CreateDisplay and the destructor all rely on this. The
// staging buffer came from OxHeapAlloc and so goes back through OxHeapFree.
void RvSfdDisplay::ReleaseTextures() {
    delete m_pMain;
    delete m_pU;
    delete m_pV;
    delete m_pAlpha;
    m_pMain = m_pU = m_pV = m_pAlpha = nullptr;
    if (m_pStaging != nullptr) {
        OxHeapFree(m_pStaging);
        m_pStaging = nullptr;
    }
}

void RvSfdDisplay::Release() {
    RvSfdControl::Release();
    ReleaseTextures();
}

// Builds the textures for the buffer format in m_CrePrm, dropping any earlier set first. Returns 0
// only when the staging buffer cannot be allocated.
int RvSfdDisplay::CreateDisplay() {
    ReleaseTextures();
    m_iDisplayWidth = m_CrePrm.max_width;
    // In full-alpha mode the movie stacks picture and alpha in one frame, so a height of 960 shows
    // a picture of 480 rows.
    m_iDisplayHeight = m_CrePrm.compo_mode == RVSFD_COMPO_ALPHA_FULL ? m_CrePrm.max_height / 2 : m_CrePrm.max_height;
    uint32_t w = uint32_t(std::max(m_iDisplayWidth, 0));
    uint32_t h = uint32_t(std::max(m_iDisplayHeight, 0));
    switch (m_CrePrm.buf_fmt) {
    case plat::kMwPlyBufFmtYcc420Plane:
        // Separate planes are used only when the flag is set; otherwise planar movies fall through
        // to the colour path. The two chroma textures are half size both ways: 320x240 for a
        // 640x480 picture.
        if (m_iPlaneFlag != 0) {
            m_pMain = new ZeTextureSurface(w, h, kRvSfdTexPlane);
            m_pU = new ZeTextureSurface(w / 2, h / 2, kRvSfdTexPlane);
            m_pV = new ZeTextureSurface(w / 2, h / 2, kRvSfdTexPlane);
            if (m_CrePrm.compo_mode == RVSFD_COMPO_ALPHA_FULL) {
                m_pAlpha = new ZeTextureSurface(w, h, kRvSfdTexPlane);
            }
            return 1;
        }
        [[fallthrough]];
    case plat::kMwPlyBufFmtDefault:
    case plat::kMwPlyBufFmtYcc420Block:
    case plat::kMwPlyBufFmtRgb32Block:
        m_pMain = new ZeTextureSurface(w, h, kRvSfdTexColour);
        // Holds one converted picture at 4 bytes a pixel, which TakeFrame writes before copying it
        // to the texture. The extra 4 bytes keep the request above zero even when width or height
        // is 0.
        m_pStaging = static_cast<uint8_t*>(OxHeapAlloc(size_t(w) * h * 4 + 4));
        return m_pStaging != nullptr ? 1 : 0;
    default:
        OxPrint("[rvsfd]err: unknown buffer format.<%d>\n", m_CrePrm.buf_fmt);
        OxErrorTrap();
    }
}

void RvSfdDisplay::TakeFrame(plat::MwPly* player, const plat::MwsfdFrmObj* frame) {
    if (frame == nullptr || frame->buf_fmt <= 0) {
        return;
    }
    int32_t w = m_iDisplayWidth;
    int32_t h = m_iDisplayHeight;
    // m_pU exists only when CreateDisplay took the plane route, so it tells the two routes apart
    // here. A planar frame without it goes through the colour conversion below.
    if (frame->buf_fmt == plat::kMwPlyBufFmtYcc420Plane && m_pU != nullptr) {
        plat::MwsfdPlanes planes;
        if (!plat::mwPlyGetPlanes(player, &planes)) {
            return;
        }
        bool alpha_full = m_CrePrm.compo_mode == RVSFD_COMPO_ALPHA_FULL;
        int32_t rows = alpha_full ? frame->height / 2 : frame->height;
        FillTexture(m_pMain, planes.y, planes.y_pitch, frame->width, rows, w, h);
        FillTexture(m_pU, planes.u, planes.u_pitch, frame->width / 2, rows / 2, w / 2, h / 2);
        FillTexture(m_pV, planes.v, planes.v_pitch, frame->width / 2, rows / 2, w / 2, h / 2);
        if (alpha_full && m_pAlpha != nullptr) {
            // The alpha picture is the lower half of the luma plane. In a frame of 960 rows, rows
            // 0 to 479 fill m_pMain and this copy starts at row 480.
            FillTexture(m_pAlpha, planes.y + size_t(frame->height / 2) * size_t(planes.y_pitch), planes.y_pitch,
                        frame->width, frame->height / 2, w, h);
        }
        return;
    }
    // Colour path: whole rows of 32-bit pixels.
    if (m_pStaging == nullptr || w <= 0 || h <= 0) {
        return;
    }
    // Converts at the display size with tightly packed rows, matching the size of m_pStaging. The
    // same w * 4 then serves as both pitch and row length in the copy.
    plat::mwPlyConvertArgb(player, m_pStaging, w, h, w * 4);
    FillTexture(m_pMain, m_pStaging, w * 4, w * 4, h, w * 4, h);
}

// Draws nothing after a control error, before the first frame has been shown or without a main
// texture.
void RvSfdDisplay::Draw() {
    if (IsControlError() || !IsFirstFrameShown() || m_pMain == nullptr) {
        return;
    }
    // The corners run top left, bottom left, top right, bottom right, and m_uColor uses the same
    // order, so SetColor's corner numbers mean these positions.
    const ZePrimVertexTC vertices[4] = {
        {m_fX, m_fY, m_fZ, 0.0f, 0.0f, m_uColor[0]},
        {m_fX, m_fY + m_fHeight, m_fZ, 0.0f, 1.0f, m_uColor[1]},
        {m_fX + m_fWidth, m_fY, m_fZ, 1.0f, 0.0f, m_uColor[2]},
        {m_fX + m_fWidth, m_fY + m_fHeight, m_fZ, 1.0f, 1.0f, m_uColor[3]},
    };
    ZeEnv* previous = ZeGetCurrentEnv();
    // m_pContext takes precedence over the current environment. With neither, the method returns
    // before switching, so there is nothing to restore.
    ZeEnv* env = m_pContext != nullptr ? m_pContext : previous;
    if (env == nullptr) {
        return;
    }
    ZeSetCurrentEnv(env);
    if (ZeRenderAttr* attr = env->GetAttr()) {
        attr->shading_mode = uint8_t(m_iBlendMode);
        attr->priority = int16_t(m_iSortGroup);
        // Replaces only the low three bits and keeps the rest: texture mode 0x2D with filter 2
        // becomes 0x2A. These attributes stay changed in the environment after drawing; only the
        // current environment is put back.
        attr->texture_mode = uint8_t((attr->texture_mode & ~0x07) | (m_iFilter & 0x07));
    }
    // An opaque movie alone is not enough: one corner colour with alpha below 0xFF, such as
    // 0x80FFFFFF, is enough to pass 1 instead of 0 to the pass mode.
    bool opaque = m_CrePrm.compo_mode == RVSFD_COMPO_OPAQUE &&
                  std::all_of(std::begin(m_uColor), std::end(m_uColor), [](uint32_t c) { return (c >> 24) == 0xFF; });
    if (ZeShaderPassBegin()) {
        ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, opaque ? 0 : 1);
        ZeShaderPassSetAddressMode(3);
        ZeShaderPassSetSurface(m_pMain);
        ZeShaderPassAddTexturedPrims(vertices, 4, 4, nullptr);
        ZeShaderPassEnd();
    }
    ZeSetCurrentEnv(previous);
}

// A corner outside 0 to 3 is ignored.
void RvSfdDisplay::SetColor(int32_t corner, uint32_t colour) {
    if (corner >= 0 && corner < 4) {
        m_uColor[corner] = colour;
    }
}

void RvSfdDisplay::SetColor(uint32_t colour) {
    std::fill(std::begin(m_uColor), std::end(m_uColor), colour);
}

// A corner outside 0 to 3 gives 0xFFFFFFFF, which is also a valid colour (opaque white), so the
// result cannot be used to detect a bad index.
uint32_t RvSfdDisplay::GetColor(int32_t corner) const {
    return corner >= 0 && corner < 4 ? m_uColor[corner] : uint32_t(-1);
}

// ---- simple --------------------------------------------------------------------------------

RvSfdSimple::RvSfdSimple(OxAfsManager* partition, int32_t file_id) {
    SetTag(OX_TAG('S', 'F', 'D', 'W'));
    // AddFile runs before the null test, so it is called even when the partition is null. A
    // constructor has no return value, so failure shows only in IsControlError.
    if (AddFile(partition, file_id) == 0 || partition == nullptr) {
        AddFlags(RVSFD_CTRL_ERROR);
    }
}

RvSfdSimple::RvSfdSimple(const void* data, uint32_t size) {
    SetTag(OX_TAG('S', 'F', 'D', 'W'));
    // Besides null data, a movie shorter than kRvSfdHeaderSize (20480 bytes) is refused, the same
    // minimum that the header analysis sets for memory.
    if (AddFile(data, size) == 0 || data == nullptr || size < uint32_t(kRvSfdHeaderSize)) {
        AddFlags(RVSFD_CTRL_ERROR);
    }
}

RvSfdSimple::RvSfdSimple(const char* directory, const char* name) {
    SetTag(OX_TAG('S', 'F', 'D', 'W'));
    if (AddFile(directory, name) == 0) {
        AddFlags(RVSFD_CTRL_ERROR);
    }
}

// Any block still listed when ~RvSfdWork runs would be reported there and trap.
RvSfdSimple::~RvSfdSimple() {
    // The player's work goes back through the work part while it still exists.
    ReleasePlayer();
}

void RvSfdSimple::DumpAll() const {
    OxPrint("\n[rvsfd]-- base.\n");
    OxPrint("\tID  ... %u\n", unsigned(m_iId));
    OxPrint("\tTTL ... %d\n", m_iTtl);
    OxPrint("--\n");
    DumpWork();
    Dump();
}
