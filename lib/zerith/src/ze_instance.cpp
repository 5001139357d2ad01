// Model instances, texture-unit records, the image-data check and the DDS data size.
#include "zerith/ze_impl.h"

#include "kx/kx_draw.h"
#include "kx/kx_file.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_texture.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_model_report.h"
#include "zerith/ze_stdshader.h"
#include "zerith/ze_system.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr uint32_t kDdsMipmapCount = 0x20000u;

uint32_t ReadWord(const void* bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(bytes) + offset, 4);
    return value;
}

// The first character lands in the top byte whatever the machine's byte order, so "DDS " gives
// 0x44445320. The results are compared with OX_TAG values.
uint32_t ReadTag(const void* bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Scratch stacks shared by the whole process. made turns true only when both buffers exist, and
// ZeGetWorkMatrixStack answers null until then.
struct WorkStacks {
    kxMatrixStack stacks[2];
    float* buffers[2];
    bool made;
};

WorkStacks g_work_stacks = {};

// Made with the first model instance; a failed allocation leaves them to the next instance.
void MakeWorkStacks() {
    if (g_work_stacks.made) {
        return;
    }
    for (int i = 0; i < 2; ++i) {
        // A buffer from an earlier, half failed attempt is kept, so a retry asks only for the
        // missing one.
        if (!g_work_stacks.buffers[i]) {
            g_work_stacks.buffers[i] =
                static_cast<float*>(OxHeapAlloc(ZE_WORK_MATRIX_STACK_SIZE * 16 * sizeof(float)));
        }
    }
    if (g_work_stacks.buffers[0] && g_work_stacks.buffers[1]) {
        for (int i = 0; i < 2; ++i) {
            kxInitMatrixStack(&g_work_stacks.stacks[i], g_work_stacks.buffers[i], ZE_WORK_MATRIX_STACK_SIZE);
        }
        g_work_stacks.made = true;
    }
}

// The three creation routes start here, which is also what brings the work stacks into being.
// Anything the instance still holds is forgotten, not freed, so a used instance must be released
// first.
void ClearInstance(ZeModelInstance* instance) {
    MakeWorkStacks();
    std::memset(instance, 0, sizeof *instance);
    instance->user_size = -1;
    instance->node_range_value = -1;
    instance->node_range_first = -1;
    instance->node_range_last = -1;
    instance->node_range_single = -1;
}

// A texture list copied into one block of its own: the payload, its entries and their names.
// Null when the block cannot be had.
kxTexListData* CopyTexListData(const kxTexListData* data) {
    const uint32_t count = data->count;
    const kxTexListEntry* entries = data->entries.get();
    size_t name_bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = entries[i].name.get();
        name_bytes += (name ? std::strlen(name) : 0) + 1;
    }
    // One block, so one free is enough: payload, entries, then the names, which come last because
    // text needs no alignment. A null name counts as an empty one, so "ab" and null take 3 + 1 = 4
    // bytes of text.
    const size_t bytes = sizeof(kxTexListData) + size_t(count) * sizeof(kxTexListEntry) + name_bytes;
    unsigned char* block = static_cast<unsigned char*>(OxHeapAlloc(bytes));
    if (!block) {
        return nullptr;
    }
    kxTexListData* copy = reinterpret_cast<kxTexListData*>(block);
    kxTexListEntry* out = reinterpret_cast<kxTexListEntry*>(block + sizeof(kxTexListData));
    char* text = reinterpret_cast<char*>(out + count);
    copy->count = count;
    copy->entries.set(count ? out : nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        // The raw copy also brings over the source's name reference, which is then replaced by one
        // to the text in this block.
        std::memcpy(static_cast<void*>(&out[i]), &entries[i], sizeof(kxTexListEntry));
        const char* name = entries[i].name.get();
        const size_t length = name ? std::strlen(name) : 0;
        std::memcpy(text, name ? name : "", length + 1);
        out[i].name.set(text);
        text += length + 1;
    }
    return copy;
}

void CountStats(ZeModelInstance* instance) {
    instance->stats = ZeDrawStats{};
    if (instance->object) {
        kxDrawStats totals{};
        kxCountObjectStats(&totals, nullptr, instance->object, nullptr, KX_TYPE_MASK_ALL);
        std::memcpy(instance->stats.counters, &totals, sizeof totals);
    }
}

} // namespace

// Having no list, or an empty one, is success with nothing made; only a failed allocation answers
// 0. ZeModelInstanceRelease frees the graphics block through tex_list, so list has to be the start
// of buffer.
int ZeModelInstanceCreateTextures(ZeModelInstance* instance, const kxTexListData* data) {
    if (!data || data->count == 0) {
        return 1;
    }
    const uint32_t size = kxCalcTexListSize(data->count);
    void* buffer = ZeGraphicsAlloc(size);
    if (!buffer) {
        return 0;
    }
    kxTexList* list = nullptr;
    kxInitTexListFromData(&list, data, buffer);
    instance->tex_list = list;
    instance->textures = list->records;
    instance->texture_count = int32_t(data->count);
    return 1;
}

// Works in place: object, texture list data and morph set are pointers into image, so image must
// outlive the instance, and a move has to be followed by ZeModelInstanceRebase. A rejected image
// leaves the instance cleared, with nothing to release.
int ZeModelInstanceFromData(ZeModelInstance* instance, void* image, size_t size, int prepare) {
    ClearInstance(instance);
    kxChunkArea area{};
    if (kxRelocateChunkFile(image, size, &area) != 1 || kxValidateChunkFile(&area) != 1) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_CHUNK);
        return 0;
    }
    // The walk stops at the first object: a texture list behind it is not the model's, and of
    // several lists before it the last counts. A morph file's morph set is its first "NLMT".
    kxObject* object = nullptr;
    kxTexListData* tex_list = nullptr;
    void* morph_set = nullptr;
    const uint32_t tags[2] = {KX_TAG_NZOB, KX_TAG_NZTL};
    void** const outputs[2] = {reinterpret_cast<void**>(&object), reinterpret_cast<void**>(&tex_list)};
    const uint32_t morph_tag = KX_TAG_NLMT;
    void** const morph_output[1] = {&morph_set};
    // A negative answer is an error, while a chunk that was not found is judged further down by
    // its null pointer. Only a file tagged NLIF is searched for a morph set.
    if (kxFindChunks(&area, tags, outputs, 2, KX_FIND_LAST, KX_TAG_NZOB) < 0 ||
        (area.tag == KX_TAG_NLIF && kxFindChunks(&area, &morph_tag, morph_output, 1) < 0)) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_CHUNK);
        return 0;
    }
    // The list is checked before the object because its count goes into the object's check, where
    // -1 stands for no list.
    if (tex_list && kxValidateTexListData(&area, tex_list) != 1) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_CHUNK);
        return 0;
    }
    if (object && kxValidateObject(&area, object, tex_list ? int32_t(tex_list->count) : -1) != 1) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_CHUNK);
        return 0;
    }
    // One of the three is enough, so a file with only a texture list or only a morph set is
    // accepted.
    if (!object && !tex_list && !morph_set) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_TYPE);
        return 0;
    }
    instance->object = object;
    instance->tex_list_data = tex_list;
    instance->morph_set = morph_set;
    if (object) {
        ZeStdShaderPrepareModel(object);
        if (prepare && !(object->flags & KX_OBJECT_NO_DEVICE_BUFFERS)) {
            // Source and target are the same, so the object stays inside the image.
            // buffers_in_place tells the release to give up the object's buffers without freeing
            // its memory.
            kxCopyObject(object, object, 0);
            instance->buffers_in_place = 1;
        }
    }
    if (!ZeModelInstanceCreateTextures(instance, tex_list)) {
        ZeModelInstanceRelease(instance);
        return 0;
    }
    CountStats(instance);
    return 1;
}

// Object and texture list are copied into blocks of the instance's own, marked by object_owned and
// tex_list_owned so that the release frees them.
int ZeModelInstanceCopy(ZeModelInstance* instance, kxObject* object, kxTexListData* tex_list_data) {
    ClearInstance(instance);
    if (!object) {
        return 0;
    }
    const uint32_t size = kxCalcObjectCopySize(object, 0);
    void* block = size ? OxHeapAllocAligned(size, 16) : nullptr;
    if (!block) {
        return 0;
    }
    if (kxCopyObject(block, object, 0) == 0) {
        // The instance does not hold the block yet, so it is freed here; after the two assignments
        // below, the release takes care of it.
        OxHeapFree(block);
        return 0;
    }
    instance->object = static_cast<kxObject*>(block);
    instance->object_owned = 1;
    // The list lies in the source's data block, which may move or go before this instance does.
    if (tex_list_data) {
        instance->tex_list_data = CopyTexListData(tex_list_data);
        if (!instance->tex_list_data) {
            ZeModelInstanceRelease(instance);
            return 0;
        }
        instance->tex_list_owned = 1;
    }
    if (!ZeModelInstanceCreateTextures(instance, instance->tex_list_data)) {
        ZeModelInstanceRelease(instance);
        return 0;
    }
    CountStats(instance);
    return 1;
}

// Shares the caller's object and owns only a set of materials, so object must outlive the
// instance. No textures are made. ZeModelInstanceApplyMaterialMotion works only on instances made
// this way.
int ZeModelInstanceWithMaterials(ZeModelInstance* instance, kxObject* object, const kxMotion* motion) {
    ClearInstance(instance);
    if (!object) {
        return 0;
    }
    const uint32_t size = kxCalcMaterialInstanceSize(object, motion);
    void* block = size ? OxHeapAlloc(size) : nullptr;
    if (!block) {
        return 0;
    }
    if (kxCopyMaterialInstance(block, object, motion) != 1) {
        OxHeapFree(block);
        return 0;
    }
    instance->object = object;
    instance->material_source = object;
    instance->material_set = block;
    instance->per_instance_materials = 1;
    CountStats(instance);
    return 1;
}

// Exactly one case applies: an owned copy gives up its buffers and is freed, a material set is
// freed while the shared object stays, and an object in the caller's image loses only its buffers.
// The owning fields are reset afterwards, so a second call finds nothing to free.
void ZeModelInstanceRelease(ZeModelInstance* instance) {
    if (instance->object_owned && instance->object) {
        kxReleaseObjectBuffers(instance->object);
        OxHeapFree(instance->object);
    } else if (instance->material_set) {
        kxReleaseMaterialInstance(static_cast<kxObject*>(instance->material_set));
        OxHeapFree(instance->material_set);
    } else if (instance->object && instance->buffers_in_place) {
        kxReleaseObjectBuffers(instance->object);
    }
    instance->object = nullptr;
    instance->object_owned = 0;
    instance->material_set = nullptr;
    instance->per_instance_materials = 0;
    instance->buffers_in_place = 0;
    if (instance->tex_list) {
        // The records belong to the list's block, so their textures must go before the block is
        // freed.
        for (int32_t i = 0; i < instance->texture_count; ++i) {
            if (instance->textures[i].texture) {
                kxReleaseTexture(&instance->textures[i]);
            }
        }
        ZeGraphicsFree(instance->tex_list);
    }
    instance->tex_list = nullptr;
    instance->textures = nullptr;
    instance->texture_count = 0;
    if (instance->tex_list_owned) {
        OxHeapFree(instance->tex_list_data);
        instance->tex_list_data = nullptr;
        instance->tex_list_owned = 0;
    }
    instance->node_range_value = -1;
    instance->node_range_first = -1;
    instance->node_range_last = -1;
    instance->node_range_single = -1;
}

int ZeModelInstanceApplyMaterialMotion(ZeModelInstance* instance, const kxMotion* motion, float frame) {
    if (!instance->per_instance_materials || !instance->material_set) {
        return 0;
    }
    kxEvalMaterialMotion(static_cast<kxObject*>(instance->material_set), instance->material_source, motion,
                         frame);
    return 1;
}

// Meant for a data block that has moved. A pointer inside the old block keeps its distance from
// the start: with old 0x1000, new 0x5000 and size 0x200, 0x1080 becomes 0x5080, while 0x1200 is
// past the end and stays. The old block is not read, so it may already be gone.
void ZeModelInstanceRebase(ZeModelInstance* instance, void* old_block, void* new_block, size_t size) {
    unsigned char* old_start = static_cast<unsigned char*>(old_block);
    unsigned char* new_start = static_cast<unsigned char*>(new_block);
    auto rebase = [&](auto*& pointer) {
        unsigned char* p = reinterpret_cast<unsigned char*>(pointer);
        if (p && p >= old_start && p < old_start + size) {
            pointer =
                reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(new_start + (p - old_start));
        }
    };
    // These four can point into the caller's data; the texture records and the material set have
    // blocks of their own.
    rebase(instance->object);
    rebase(instance->tex_list_data);
    rebase(instance->morph_set);
    rebase(instance->material_source);
}

kxMatrixStack* ZeGetWorkMatrixStack(int which) {
    if (!g_work_stacks.made || which < 0 || which > 1) {
        return nullptr;
    }
    return &g_work_stacks.stacks[which];
}

void ZeFreeWorkMatrixStacks() {
    for (float*& buffer : g_work_stacks.buffers) {
        if (buffer) {
            OxHeapFree(buffer);
            buffer = nullptr;
        }
    }
    // Clearing made lets the next instance build the stacks again. Until then, pointers handed out
    // earlier lead to stacks without buffers.
    g_work_stacks = WorkStacks{};
}

// ---- image data ------------------------------------------------------------------------------

const void* ZeCheckImage(const void* data) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Steps over the wrapper of a DSCK or PVRT image without looking at what follows it. data must
    // not be null and must hold at least 4 bytes.
    switch (ReadTag(bytes)) {
    case OX_TAG('D', 'D', 'S', ' '):
        return bytes;
    case OX_TAG('D', 'S', 'C', 'K'):
        return bytes + 16;
    case OX_TAG('P', 'V', 'R', 'T'):
        return bytes + 8;
    default:
        ZeModelReport(ZE_LEVEL_ERROR, ZE_MODEL_ERR_BAD_TEXTURE);
        return nullptr;
    }
}

// Counts the header as well as the pixel data; 0 means that the pixel format is not handled or the
// running total passed 32 bits. An 8 by 8 DXT1 image with three levels needs 128 + 32 + 8 + 8 =
// 176.
uint32_t ZeDdsDataSize(const void* header) {
    // Header words after the magic: size 4, flags 8, height 12, width 16, pitch 20, depth 24,
    // mipmap count 28; pixel format at 76: size, flags 80, four-character code 84, bit count 88.
    const uint32_t flags = ReadWord(header, 8);
    const uint32_t height = ReadWord(header, 12);
    const uint32_t width = ReadWord(header, 16);
    const uint32_t mipmaps = ReadWord(header, 28);
    const uint32_t code = ReadTag(static_cast<const unsigned char*>(header) + 84);
    const uint32_t bits = ReadWord(header, 88);
    // The count is used only with its flag set; 0 and 1 both mean the top level alone.
    const uint32_t levels = (flags & kDdsMipmapCount) && mipmaps >= 2 ? mipmaps : 1;

    uint32_t block_size = 0;
    if (code == OX_TAG('D', 'X', 'T', '1')) {
        block_size = 8;
    } else if (code == OX_TAG('D', 'X', 'T', '3') || code == OX_TAG('D', 'X', 'T', '5')) {
        block_size = 16;
    }
    uint32_t pixel_bytes = 0;
    if (!block_size) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            return 0;
        }
        pixel_bytes = bits / 8;
    }
    uint64_t size = 128;
    // Shifting a 32-bit value by 32 or more is undefined, hence the second bound.
    for (uint32_t i = 0; i < levels && i < 32; ++i) {
        const uint64_t w = width >> i;
        const uint64_t h = height >> i;
        uint64_t level;
        if (block_size) {
            // Blocks cover 4 by 4 pixels, rounded up: width 5 takes 2 blocks. A side that has
            // shrunk to 0 still takes 1.
            const uint64_t bw = (w + 3) / 4 > 0 ? (w + 3) / 4 : 1;
            const uint64_t bh = (h + 3) / 4 > 0 ? (h + 3) / 4 : 1;
            level = bw * bh * block_size;
        } else {
            level = (w > 0 ? w : 1) * (h > 0 ? h : 1) * pixel_bytes;
        }
        // Each level is padded to a multiple of 4 bytes: 5 becomes 8.
        size += (level + 3) & ~uint64_t(3);
        if (size > 0xFFFFFFFFu) {
            return 0;
        }
    }
    return uint32_t(size);
}

// Type 1 with mipmaps becomes 5 when a variant is set, else 4; without mipmaps, 4 and 5 both
// become 1 whatever the variant. Types not listed pass through, so adjusting a second time with
// the same arguments changes nothing.
int32_t ZeAdjustTextureType(int32_t type, int has_mipmaps) {
    const bool variant = ZeGetTextureVariant() != 0;
    if (has_mipmaps) {
        switch (type) {
        case 0:
            return 2;
        case 1:
            return variant ? 5 : 4;
        case 6:
            return variant ? 8 : 7;
        case 9:
            return variant ? 11 : 10;
        case 12:
            return variant ? 14 : 13;
        default:
            return type;
        }
    }
    switch (type) {
    case 2:
    case 3:
        return 0;
    case 4:
    case 5:
        return 1;
    case 7:
    case 8:
        return 6;
    case 10:
    case 11:
    case 13:
    case 14:
        return 9;
    default:
        return type;
    }
}

// ---- texture-unit records --------------------------------------------------------------------

void ZeTexUnitInit(ZeTexUnitRecord* unit) {
    // Meant for a fresh unit: a record held before would be forgotten, not freed. created_type and
    // created_format stay -1 until a texture has been created.
    unit->record = nullptr;
    unit->width = 0;
    unit->height = 0;
    unit->one = 1;
    unit->type = 1;
    unit->format = 1;
    unit->created_type = -1;
    unit->created_format = -1;
}

int ZeTexUnitFromImage(ZeTexUnitRecord* unit, const void* image, const kxTextureRecord* source, int32_t type,
                       int32_t format) {
    // Checked first, so an unrecognised image leaves the unit and its texture as they were.
    const void* data = ZeCheckImage(image);
    if (!data) {
        return 0;
    }
    if (!unit->record) {
        unit->record = static_cast<kxTextureRecord*>(ZeGraphicsAlloc(sizeof(kxTextureRecord)));
        if (!unit->record) {
            return 0;
        }
        std::memset(unit->record, 0, sizeof(kxTextureRecord));
    } else if (unit->record->texture) {
        kxReleaseTexture(unit->record);
    }
    if (source) {
        *unit->record = *source;
        // The copied reference is to the source's texture; keeping it would let two records
        // release the same one.
        unit->record->texture = nullptr;
    }
    unit->type = int16_t(type == -1 ? 1 : type);
    unit->format = int16_t(format == -1 ? 1 : format);
    unsigned char* header = static_cast<unsigned char*>(const_cast<void*>(data));
    const uint32_t flags = ReadWord(header, 8);
    if (ReadTag(header) == OX_TAG('D', 'D', 'S', ' ') && ReadWord(header, 28) != 0 &&
        !(flags & kDdsMipmapCount)) {
        const uint32_t marked = flags | kDdsMipmapCount;
        // The image gives a mipmap count without its flag. The flag has to be set before
        // ZeDdsDataSize runs, or only the top level would be counted. This writes into the
        // caller's image, which must therefore be writable despite the const parameter.
        std::memcpy(header + 8, &marked, 4);
    }
    const uint32_t size = ReadTag(header) == OX_TAG('D', 'D', 'S', ' ') ? ZeDdsDataSize(header) : 0;
    if (kxCreateTexture(unit->record, data, uint32_t(unit->type), uint32_t(unit->format), -1, 0, 0, size) !=
        1) {
        return 0;
    }
    unit->width = unit->record->width;
    unit->height = unit->record->height;
    unit->created_type = unit->type;
    unit->created_format = unit->format;
    return 1;
}

int ZeTexUnitSetMipmaps(ZeTexUnitRecord* unit, const void* image) {
    const void* data = ZeCheckImage(image);
    if (!data) {
        return 0;
    }
    const int has_mipmaps = ReadWord(data, 28) != 0;
    // The null source keeps the settings already in the record while the texture is made anew.
    return ZeTexUnitFromImage(unit, image, nullptr, ZeAdjustTextureType(unit->type, has_mipmaps),
                              unit->format);
}

// Readies the record with a size but makes no texture, so created_type and created_format go back
// to -1. The record's sides are 16-bit, while the unit keeps the full values.
int ZeTexUnitForTarget(ZeTexUnitRecord* unit, uint32_t width, uint32_t height, int32_t type, int32_t format) {
    if (!unit->record) {
        unit->record = static_cast<kxTextureRecord*>(ZeGraphicsAlloc(sizeof(kxTextureRecord)));
        if (!unit->record) {
            return 0;
        }
    } else if (unit->record->texture) {
        // Must come before the memset, which wipes the record's reference to the texture.
        kxReleaseTexture(unit->record);
    }
    std::memset(unit->record, 0, sizeof(kxTextureRecord));
    unit->record->width = uint16_t(width);
    unit->record->height = uint16_t(height);
    unit->record->user_word_a = -1;
    unit->width = width;
    unit->height = height;
    unit->type = int16_t(type == -1 ? 1 : type);
    unit->format = int16_t(format == -1 ? 1 : format);
    unit->created_type = -1;
    unit->created_format = -1;
    return 1;
}

// Keeps the record's memory, and the unit's type and format, for the next texture;
// ZeTexUnitRelease gives the record back as well.
void ZeTexUnitEmpty(ZeTexUnitRecord* unit) {
    if (unit->record) {
        kxReleaseTexture(unit->record);
        std::memset(unit->record, 0, sizeof(kxTextureRecord));
        unit->record->user_word_a = -1;
    }
    unit->width = 0;
    unit->height = 0;
    unit->created_type = -1;
    unit->created_format = -1;
}

void ZeTexUnitRelease(ZeTexUnitRecord* unit) {
    if (unit->record) {
        kxReleaseTexture(unit->record);
        ZeGraphicsFree(unit->record);
        unit->record = nullptr;
    }
    unit->created_type = -1;
    unit->created_format = -1;
}
