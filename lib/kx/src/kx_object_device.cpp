// kx objects: vertex layouts, the declaration cache, the handle table of list device objects, and
// the creation and release of an object's device buffers.
#include "kx/kx_object.h"

#include "kx/kx_state.h"
#include "kx_object_internal.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_memory.h"

#include <vector>

namespace {

// ---- vertex layout ----------------------------------------------------------------------------

struct Layout {
    plat::GfxVertexElement* elements; // null: sizes only
    // Elements added so far, and so the index at which the next one is written.
    int count;
    // Bytes added so far: where the next element starts and, once the layout is complete, the size
    // of one vertex.
    uint32_t offset;

    // Puts the element directly behind the previous one, without padding, in stream 0. Count and
    // offset advance even when elements is null, so the same walk can serve both the element list
    // and a plain size query.
    void Add(uint8_t type, uint32_t bytes, uint8_t usage, uint8_t usage_index) {
        if (elements != nullptr) {
            elements[count] = plat::GfxVertexElement{0,     uint16_t(offset), type, plat::kDeclMethodDefault,
                                                     usage, usage_index};
        }
        ++count;
        offset += bytes;
    }
};

// The order of the Add calls is the order of the fields in vertex memory, so moving one shifts the
// offsets of all that follow. For example, position, packed normal, colour 0 and one float2
// texture set land at offsets 0, 12, 16 and 20 and give a 28-byte vertex.
void BuildLayout(uint32_t format, bool with_blend, Layout* layout) {
    using namespace plat;
    layout->Add(kDeclTypeFloat3, 12, kDeclUsagePosition, 0);
    // Without with_blend a skinned format yields the layout of its unskinned counterpart: weights
    // and indices take no space, and the normal follows the position directly.
    if (with_blend && kxIsSkinnedFormat(format)) {
        if (format & KX_VF_BLEND_PACKED) {
            layout->Add(kDeclTypeDec3N, 4, kDeclUsageBlendWeight, 0);
        } else {
            layout->Add(kDeclTypeFloat3, 12, kDeclUsageBlendWeight, 0);
        }
        if (format & KX_VF_BLEND_INDICES) {
            layout->Add(kDeclTypeUbyte4, 4, kDeclUsageBlendIndices, 0);
        }
    }
    // The full-size form wins when a format has both normal bits set, so at most one normal is
    // added. Tangent and binormal follow the same rule.
    if (format & KX_VF_NORMAL) {
        layout->Add(kDeclTypeFloat3, 12, kDeclUsageNormal, 0);
    } else if (format & KX_VF_NORMAL_PACKED) {
        layout->Add(kDeclTypeDec3N, 4, kDeclUsageNormal, 0);
    }
    if (format & KX_VF_COLOR0) {
        layout->Add(kDeclTypeColor, 4, kDeclUsageColor, 0);
    }
    if (format & KX_VF_COLOR1) {
        layout->Add(kDeclTypeColor, 4, kDeclUsageColor, 1);
    }
    const uint32_t sets = (format & KX_VF_TEXSET_MASK) >> KX_VF_TEXSET_SHIFT;
    const uint32_t type = (format & KX_VF_TEXTYPE_MASK) >> KX_VF_TEXTYPE_SHIFT;
    // A set count above 4 or a type other than 0 and 3 adds no texture coordinates at all, and the
    // tangent then starts where the first set would have been.
    if (sets >= 1 && sets <= 4 && (type == 0 || type == 3)) {
        for (uint32_t set = 0; set < sets; ++set) {
            if (type == 0) {
                layout->Add(kDeclTypeFloat2, 8, kDeclUsageTexCoord, uint8_t(set));
            } else {
                layout->Add(kDeclTypeFloat16x2, 4, kDeclUsageTexCoord, uint8_t(set));
            }
        }
    }
    if (format & KX_VF_TANGENT) {
        layout->Add(kDeclTypeFloat3, 12, kDeclUsageTangent, 0);
    } else if (format & KX_VF_TANGENT_PACKED) {
        layout->Add(kDeclTypeDec3N, 4, kDeclUsageTangent, 0);
    }
    if (format & KX_VF_BINORMAL) {
        layout->Add(kDeclTypeFloat3, 12, kDeclUsageBinormal, 0);
    } else if (format & KX_VF_BINORMAL_PACKED) {
        layout->Add(kDeclTypeDec3N, 4, kDeclUsageBinormal, 0);
    }
}

// ---- declaration cache ------------------------------------------------------------------------

struct CachedDeclaration {
    // The format, with its blend bits cleared when the declaration was asked for without blend
    // elements.
    uint32_t key;
    plat::GfxDevice* device; // the device it was made on (not referenced)
    // Held without a reference of its own: the entry is dropped when kxReleaseVertexDeclaration
    // sees the count reach zero.
    plat::GfxVertexDeclaration* declaration;
};

// Entries 0 to g_declarationCount - 1 are in use, in no particular order, since removal moves the
// last entry into the gap.
CachedDeclaration g_declarations[KX_VERTEX_DECLARATION_CACHE_SIZE];
int g_declarationCount = 0;

// ---- handle table -------------------------------------------------------------------------------

enum SlotKind : uint32_t {
    kSlotFree = 0,
    kSlotVertexBuffer = 1,
    kSlotDeclaration = 2,
    kSlotIndexBuffer = 3,
};

struct Slot {
    plat::GfxUnknown* object;
    // Compared by address on each lookup. A list record copied byte by byte carries the same
    // handle but lives elsewhere, so it can neither reach nor release the objects of the record it
    // was copied from.
    const void* owner; // the list record the handle is stored in
    // One of SlotKind. A free slot has kSlotFree here, which matches none of the kinds the lists
    // look up, so a handle to a released slot finds nothing.
    uint32_t kind;
    uint32_t next_free; // handle of the next free slot, 0 for none
};

std::vector<Slot> g_slots;
// Handle of the first free slot, 0 when there is none. The rest of the chain runs through
// next_free, and the slot freed last is reused first.
uint32_t g_freeSlot = 0;

// A handle (slot index + 1) for `object`, stored in `owner`; 0 when the table cannot grow.
uint32_t AddSlot(plat::GfxUnknown* object, const void* owner, uint32_t kind) {
    // Freed slots are used up before the table grows. After the slots with handles 2 and then 5
    // are freed, the next two calls return 5 and then 2.
    uint32_t handle = g_freeSlot;
    if (handle != 0) {
        g_freeSlot = g_slots[handle - 1].next_free;
    } else {
        // Keeps each handle within the positive range of a signed 32-bit integer.
        if (g_slots.size() >= size_t(INT32_MAX)) {
            return 0;
        }
        // A failed allocation becomes the result 0, which callers treat as "no room". The object
        // is not released here, so its reference stays with the caller.
        try {
            g_slots.push_back(Slot{});
        } catch (...) {
            return 0;
        }
        handle = uint32_t(g_slots.size());
    }
    g_slots[handle - 1] = Slot{object, owner, kind, 0};
    return handle;
}

// The pointer is good only until the next AddSlot, because growing the vector may move the slots.
Slot* FindSlot(uint32_t handle, const void* owner, uint32_t kind) {
    if (handle == 0 || handle > g_slots.size()) {
        return nullptr;
    }
    Slot* slot = &g_slots[handle - 1];
    return slot->kind == kind && slot->owner == owner ? slot : nullptr;
}

// Takes the object out of its slot and frees the slot; null when the handle is not the owner's.
plat::GfxUnknown* TakeSlot(uint32_t handle, const void* owner, uint32_t kind) {
    Slot* slot = FindSlot(handle, owner, kind);
    if (slot == nullptr) {
        return nullptr;
    }
    // The object has to be read before the slot is overwritten. Its reference passes to the
    // caller, who must release it.
    plat::GfxUnknown* object = slot->object;
    *slot = Slot{nullptr, nullptr, kSlotFree, g_freeSlot};
    g_freeSlot = handle;
    return object;
}

// ---- list buffers -------------------------------------------------------------------------------

void ReleaseVertexList(kxVertexList* list) {
    // TakeSlot yields null for a handle of 0 or one that belongs to another record, so releasing
    // twice, or releasing a copied record, frees nothing extra.
    if (plat::GfxUnknown* buffer = TakeSlot(list->vertex_buffer, list, kSlotVertexBuffer)) {
        buffer->Release();
    }
    if (plat::GfxUnknown* declaration = TakeSlot(list->declaration, list, kSlotDeclaration)) {
        // Declarations are shared through the cache, so they go back by way of the function that
        // also removes the cache entry. A plain Release could leave the cache pointing at a dead
        // object.
        kxReleaseVertexDeclaration(static_cast<plat::GfxVertexDeclaration*>(declaration));
    }
    // Both handles are cleared even if nothing was taken, so a handle copied from another record
    // does not linger. The runtime flags are left to the caller.
    list->vertex_buffer = 0;
    list->declaration = 0;
}

void ReleaseIndexList(kxIndexList* list) {
    if (plat::GfxUnknown* buffer = TakeSlot(list->index_buffer, list, kSlotIndexBuffer)) {
        buffer->Release();
    }
    list->index_buffer = 0;
}

// Copies `bytes` into the whole of a new buffer (`data` null: leaves it unfilled).
template <typename Buffer> bool Fill(Buffer* buffer, const void* data, uint32_t bytes) {
    if (data == nullptr) {
        return true;
    }
    void* locked = nullptr;
    if (plat::GfxFailed(buffer->Lock(0, 0, &locked, 0)) || locked == nullptr) {
        return false;
    }
    OxMemCopy(locked, data, bytes);
    return !plat::GfxFailed(buffer->Unlock());
}

// Gives the list a filled vertex buffer and a declaration, with `list` as owner of both slots.
// Failures are printed and leave the list without a buffer; nothing is returned, so the caller
// simply goes on with the next list.
void CreateVertexListBuffers(plat::GfxDevice* device, int index, kxVertexList* list,
                             const kxVertexList* source, uint32_t copy_flags, const char* caller) {
    const bool skinned = kxIsSkinnedFormat(list->format);
    if (skinned && (copy_flags & KX_COPY_NO_SKINNED_BUFFERS)) {
        return;
    }
    const bool short_skinned = skinned && (copy_flags & KX_COPY_SHORT_SKINNED);
    // The short form drops 12 bytes from each vertex. With a stride of 48 and 100 vertices the
    // buffer takes 3600 bytes instead of 4800.
    const int32_t stride = short_skinned ? list->stride - 12 : list->stride;
    // The product is formed in 64 bits so that a large list cannot wrap round to a small size; it
    // is compared with UINT32_MAX before being narrowed. A negative stride counts as zero and
    // makes no buffer.
    const uint64_t bytes = uint64_t(stride > 0 ? stride : 0) * uint64_t(list->vertex_count);
    if (bytes == 0) {
        return; // no vertices: nothing to draw
    }
    // The source vertices have the full stride and cannot be copied as one block into the shorter
    // layout, so a short buffer is created but left unfilled.
    const void* data = short_skinned ? nullptr : source->vertices.get();
    plat::GfxVertexBuffer* buffer = nullptr;
    if (bytes > UINT32_MAX ||
        plat::GfxFailed(device->CreateVertexBuffer(uint32_t(bytes), plat::kGfxUsageWriteOnly, 0,
                                                   plat::kGfxPoolDefault, &buffer, nullptr)) ||
        buffer == nullptr) {
        OxPrintError("%s: vertex list %d: the device made no vertex buffer of %llu bytes", caller, index,
                     static_cast<unsigned long long>(bytes));
        return;
    }
    if (!Fill(buffer, data, uint32_t(bytes))) {
        OxPrintError("%s: vertex list %d: the vertex buffer could not be filled", caller, index);
        buffer->Release();
        return;
    }
    // From here the slot holds the buffer's reference. If no slot was available, the reference is
    // still ours and is released below.
    list->vertex_buffer = AddSlot(buffer, list, kSlotVertexBuffer);
    if (list->vertex_buffer == 0) {
        OxPrintError("%s: vertex list %d: no room for its device objects", caller, index);
        buffer->Release();
        return;
    }
    list->runtime_flags |= KX_VL_RUNTIME_BUFFER;
    // A short buffer needs the declaration without blend elements. Failing to get one is not
    // fatal: the list keeps its buffer, and kxSetMeshVertexFormat handles a list that has no
    // declaration.
    plat::GfxVertexDeclaration* declaration = kxGetVertexDeclaration(list->format, skinned && !short_skinned);
    if (declaration != nullptr) {
        list->declaration = AddSlot(declaration, list, kSlotDeclaration);
        if (list->declaration == 0) {
            kxReleaseVertexDeclaration(declaration);
        }
    }
}

void CreateIndexListBuffer(plat::GfxDevice* device, int index, kxIndexList* list, const char* caller) {
    // Two bytes for each 16-bit index; a negative count is treated as zero.
    const uint64_t bytes = 2 * uint64_t(list->index_count > 0 ? list->index_count : 0);
    if (bytes == 0) {
        return;
    }
    plat::GfxIndexBuffer* buffer = nullptr;
    if (bytes > UINT32_MAX ||
        plat::GfxFailed(device->CreateIndexBuffer(uint32_t(bytes), plat::kGfxUsageWriteOnly,
                                                  plat::kGfxFmtIndex16, plat::kGfxPoolDefault, &buffer,
                                                  nullptr)) ||
        buffer == nullptr) {
        OxPrintError("%s: index list %d: the device made no index buffer of %llu bytes", caller, index,
                     static_cast<unsigned long long>(bytes));
        return;
    }
    // The indices come from the list itself, whereas a vertex list is filled from the matching
    // list of the source object.
    if (!Fill(buffer, list->indices.get(), uint32_t(bytes))) {
        OxPrintError("%s: index list %d: the index buffer could not be filled", caller, index);
        buffer->Release();
        return;
    }
    list->index_buffer = AddSlot(buffer, list, kSlotIndexBuffer);
    if (list->index_buffer == 0) {
        OxPrintError("%s: index list %d: no room for its device objects", caller, index);
        buffer->Release();
        return;
    }
    list->runtime_flags |= KX_IL_RUNTIME_BUFFER;
}

} // namespace

// Writes the elements and an end marker, and returns the count without that marker. The array
// therefore needs one entry more than the result; the fullest format gives 12 elements, so 13
// entries. Passing null only counts.
int kxBuildVertexElements(uint32_t format, int with_blend, plat::GfxVertexElement* elements) {
    Layout layout{elements, 0, 0};
    BuildLayout(format, with_blend != 0, &layout);
    if (elements != nullptr) {
        elements[layout.count] = plat::kGfxDeclEnd;
    }
    return layout.count;
}

uint32_t kxCalcVertexSize(uint32_t format, int with_blend) {
    Layout layout{nullptr, 0, 0};
    BuildLayout(format, with_blend != 0, &layout);
    return layout.offset;
}

// Returns a reference that the caller owns and must give back through kxReleaseVertexDeclaration,
// whether the declaration came from the cache or was newly made.
plat::GfxVertexDeclaration* kxGetVertexDeclaration(uint32_t format, int with_blend) {
    plat::GfxDevice* device = kxGetDevice();
    if (device == nullptr) {
        OxPrintError("kxGetVertexDeclaration: no device");
        return nullptr;
    }
    // Formats that differ only in their blend bits have the same layout once blending is left out,
    // so they share one entry.
    const uint32_t key = with_blend ? format : format & ~KX_VF_BLEND_BITS;
    for (int i = 0; i < g_declarationCount; ++i) {
        // The device is part of the match, so a declaration made on an earlier device is not
        // handed out for the current one.
        if (g_declarations[i].key == key && g_declarations[i].device == device) {
            g_declarations[i].declaration->AddRef();
            return g_declarations[i].declaration;
        }
    }
    plat::GfxVertexElement elements[KX_MAX_VERTEX_ELEMENTS];
    kxBuildVertexElements(format, with_blend, elements);
    plat::GfxVertexDeclaration* declaration = nullptr;
    if (plat::GfxFailed(device->CreateVertexDeclaration(elements, &declaration)) || declaration == nullptr) {
        OxPrintError("kxGetVertexDeclaration: the device made no declaration for format 0x%08x", format);
        return nullptr;
    }
    // The reference from creation goes to the caller and the cache adds none. When the cache is
    // full the declaration still works, but later requests for the same format create another.
    if (g_declarationCount < KX_VERTEX_DECLARATION_CACHE_SIZE) {
        g_declarations[g_declarationCount++] = CachedDeclaration{key, device, declaration};
    }
    return declaration;
}

// Forgets the entries without releasing anything. Declarations still held by lists stay alive and
// can be released as usual; they are then simply not found in the cache.
void kxEmptyVertexDeclarationCache() {
    g_declarationCount = 0;
}

void kxReleaseVertexDeclaration(plat::GfxVertexDeclaration* declaration) {
    if (declaration == nullptr) {
        return;
    }
    int cached = -1;
    for (int i = 0; i < g_declarationCount; ++i) {
        if (g_declarations[i].declaration == declaration) {
            cached = i;
            break;
        }
    }
    // The device's binding holds a reference too: a declaration still bound when its last owner
    // lets go is unbound first, so that the cache never keeps one that dies with the device.
    plat::GfxDevice* device = cached >= 0 ? g_declarations[cached].device : nullptr;
    // The binding is examined only on the current device; an entry whose device has since been
    // replaced must not lead to calls on the old one.
    if (device != nullptr && device == kxGetDevice()) {
        plat::GfxVertexDeclaration* bound = nullptr;
        if (!plat::GfxFailed(device->GetVertexDeclaration(&bound)) && bound != nullptr) {
            // Three references now: the caller's, the binding's and the one GetVertexDeclaration added.
            if (bound == declaration && declaration->AddRef() == 4) {
                kxSetVertexDeclaration(nullptr);
            }
            // Takes back the reference that the test above added in order to read the count.
            if (bound == declaration) {
                declaration->Release();
            }
            bound->Release();
        }
    }
    if (declaration->Release() == 0 && cached >= 0) {
        // The last entry fills the gap. When the removed entry is itself the last, it is copied
        // onto itself and the count still drops.
        g_declarations[cached] = g_declarations[--g_declarationCount];
    }
}

// Returns a borrowed pointer with no added reference, valid until the list's buffers are released.
// A null list, or a handle that this record does not own, gives null.
plat::GfxVertexBuffer* kxGetVertexListBuffer(const kxVertexList* list) {
    const Slot* slot = list ? FindSlot(list->vertex_buffer, list, kSlotVertexBuffer) : nullptr;
    return slot ? static_cast<plat::GfxVertexBuffer*>(slot->object) : nullptr;
}

plat::GfxVertexDeclaration* kxGetVertexListDeclaration(const kxVertexList* list) {
    const Slot* slot = list ? FindSlot(list->declaration, list, kSlotDeclaration) : nullptr;
    return slot ? static_cast<plat::GfxVertexDeclaration*>(slot->object) : nullptr;
}

plat::GfxIndexBuffer* kxGetIndexListBuffer(const kxIndexList* list) {
    const Slot* slot = list ? FindSlot(list->index_buffer, list, kSlotIndexBuffer) : nullptr;
    return slot ? static_cast<plat::GfxIndexBuffer*>(slot->object) : nullptr;
}

// Passing the same object twice rebuilds its buffers in place. Otherwise `object` is expected to
// have no buffers of its own yet, and `source`, which supplies the vertices, must match it list by
// list.
void kxCreateObjectBuffers(kxObject* object, const kxObject* source, uint32_t copy_flags,
                           const char* caller) {
    plat::GfxDevice* device = kxGetDevice();
    if (device == nullptr) {
        OxPrintError("%s: no device for the object's buffers", caller);
        return;
    }
    const bool in_place = object == source;
    const kxEntry* vertex_lists = object->vertex_lists.get();
    const kxEntry* source_lists = source->vertex_lists.get();
    for (int32_t i = 0; i < object->vertex_list_count; ++i) {
        kxVertexList* list = kxEntryVertexList(&vertex_lists[i]);
        if (list == nullptr) {
            continue;
        }
        if (in_place) {
            // The old objects must go before new handles are written over the old ones, or their
            // slots could no longer be reached.
            ReleaseVertexList(list);
            list->runtime_flags = 0;
        }
        CreateVertexListBuffers(device, i, list, kxEntryVertexList(&source_lists[i]), copy_flags, caller);
    }
    const kxEntry* index_lists = object->index_lists.get();
    for (int32_t i = 0; i < object->index_list_count; ++i) {
        kxIndexList* list = kxEntryIndexList(&index_lists[i]);
        if (list == nullptr) {
            continue;
        }
        if (in_place) {
            ReleaseIndexList(list);
            list->runtime_flags &= ~KX_IL_RUNTIME_BUFFER;
        }
        CreateIndexListBuffer(device, i, list, caller);
    }
}

// Can be called again on the same object: the handles are 0 after the first pass, so the second
// finds nothing to release.
void kxReleaseObjectBuffers(kxObject* object) {
    if (object == nullptr) {
        return;
    }
    const kxEntry* vertex_lists = object->vertex_lists.get();
    for (int32_t i = 0; i < object->vertex_list_count; ++i) {
        if (kxVertexList* list = kxEntryVertexList(&vertex_lists[i])) {
            ReleaseVertexList(list);
            list->runtime_flags &= ~0x10u;
        }
    }
    const kxEntry* index_lists = object->index_lists.get();
    for (int32_t i = 0; i < object->index_list_count; ++i) {
        if (kxIndexList* list = kxEntryIndexList(&index_lists[i])) {
            ReleaseIndexList(list);
            list->runtime_flags &= ~0x10u;
        }
    }
}

// Takes over the caller's references to the buffer and the declaration. On success the slots hold
// them; on failure both have been released and 0 is returned. The declaration may be null, the
// buffer may not.
int kxAttachVertexListDevice(kxVertexList* list, plat::GfxVertexBuffer* buffer,
                             plat::GfxVertexDeclaration* declaration) {
    list->vertex_buffer = AddSlot(buffer, list, kSlotVertexBuffer);
    if (list->vertex_buffer == 0) {
        buffer->Release();
        kxReleaseVertexDeclaration(declaration);
        return 0;
    }
    list->declaration = 0;
    if (declaration != nullptr) {
        list->declaration = AddSlot(declaration, list, kSlotDeclaration);
        if (list->declaration == 0) {
            // The declaration did not get a slot and is released directly, while the buffer
            // already has one and is released through the list.
            kxReleaseVertexDeclaration(declaration);
            ReleaseVertexList(list);
            return 0;
        }
    }
    list->runtime_flags |= KX_VL_RUNTIME_BUFFER;
    return 1;
}

// Leaves runtime_flags as they are.
void kxReleaseVertexListDevice(kxVertexList* list) {
    ReleaseVertexList(list);
}

void kxReleaseIndexListDevice(kxIndexList* list) {
    ReleaseIndexList(list);
}
