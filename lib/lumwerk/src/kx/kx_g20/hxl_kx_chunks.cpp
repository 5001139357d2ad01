/*
 * Finds typed payloads in a chunk file image, either relocated in place or relocated into a
 * caller's buffer. Each public finder packs its arguments into a Source and picks tags, flags and
 * a check; FindOne, FindPair or FindModel then prepares the image, walks the chunks, checks what
 * was found and only then writes the outputs. A finder returns the number of wanted payloads
 * found, 0 for none, or an error code. In-place calls on one image share the owner's fixedUp flag,
 * which keeps the relocation from running twice.
 */
#include "kx/kx_g20/hxl_kx_chunks.h"

#include "kx/kx_material_motion.h"
#include "oxmere/ox_base.h"
#include "oxmere/ox_memory.h"

#include <cstring>
#include <new>

namespace {

// Copies the bytes instead of casting the pointer, so it needs no alignment and breaks no aliasing
// rule.
uint32_t Load32(const unsigned char* address) {
    uint32_t value;
    std::memcpy(&value, address, 4);
    return value;
}

// Describes the data area of an image that its owner fixed up before: only the header is read, with
// the bounds the fix-up checked, and the chunk list is walked once for its bounds.
int DescribeFixedUp(void* image, size_t size, kxChunkArea* area) {
    *area = kxChunkArea{};
    unsigned char* bytes = static_cast<unsigned char*>(image);
    // A missing or tiny image, like one with another tag below, counts as nothing found and gives
    // 0. Errors are kept for images that carry a known tag but a bad layout.
    if (bytes == nullptr || size < 4) {
        return 0;
    }
    const uint32_t tag = OxReadTag(bytes);
    if (tag != KX_TAG_NZIF && tag != KX_TAG_NLIF) {
        return 0;
    }
    if (reinterpret_cast<uintptr_t>(bytes) % 4 != 0) {
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    if (size < KX_CHUNK_FILE_HEADER_SIZE) {
        return KX_CHUNK_ERROR_HEADER;
    }
    const uint32_t dataOffset = Load32(bytes + 12);
    const uint32_t listOffset = Load32(bytes + 20);
    // The tests build on each other: once listOffset is known to be no less than dataOffset, the
    // subtraction cannot wrap. The sum is made in 64 bits because a listOffset near the 32-bit
    // limit would wrap to a small number and pass.
    if (dataOffset < KX_CHUNK_FILE_HEADER_SIZE || dataOffset % 4 != 0 || listOffset < dataOffset ||
        uint64_t(listOffset) + KX_OFFSET_LIST_HEADER_SIZE > size ||
        listOffset - dataOffset > uint32_t(INT32_MAX)) {
        return KX_CHUNK_ERROR_HEADER;
    }
    area->base = bytes + dataOffset;
    // The data area runs from dataOffset up to the offset list; offsets 32 and 160 give a size of
    // 128 bytes.
    area->size = listOffset - dataOffset;
    // Taken from the header unchecked; Prepare passes the area on to kxValidateChunkFile before
    // any walk.
    area->count = int32_t(Load32(bytes + 8));
    area->tag = tag;
    return 1;
}

// The relocation step of every finder: in place through the owner's flag or into the destination.
// `fresh` tells whether the image was fixed up by this call.
struct Source {
    // Only one of the two image pointers is set, and copy tells which. The in-place form uses
    // image and fixedUp; the copy form uses constant, destination and capacity.
    void* image;          // in place
    const void* constant; // copy form
    size_t size;
    // Belongs to the owner of the image and must be the same flag on every call for that image.
    bool* fixedUp;
    void* destination;
    size_t capacity;
    bool copy;
};

// Returns 1 when the area is ready to be walked. Any other value is passed up unchanged by the
// finders, with their outputs still null.
int Prepare(const Source& source, kxChunkArea* area, bool* fresh) {
    *fresh = false;
    int result;
    if (source.copy) {
        result = HxlKxRelocateCopy(source.constant, source.size, source.destination, source.capacity, area);
        *fresh = result == 1;
    } else {
        // Must be read before HxlKxRelocate, which sets the flag on success; read afterwards, a
        // first fix-up would look like an old one.
        const bool before = source.fixedUp != nullptr && *source.fixedUp;
        result = HxlKxRelocate(source.image, source.size, source.fixedUp, area);
        *fresh = result == 1 && !before;
    }
    if (result != 1) {
        return result;
    }
    return kxValidateChunkFile(area);
}

void Clear(void** output) {
    if (output != nullptr) {
        *output = nullptr;
    }
}

// One-tag finders and the motion finder: the walk, then the payload check.
using PayloadCheck = int (*)(const kxChunkArea* area, void* payload, const void* context);

// Returns 1 with the payload in output, 0 when no tag matched, or an error. The local outputs
// array has two slots, so tagCount must not exceed 2.
int FindOne(void** output, const Source& source, const uint32_t* tags, int tagCount, uint32_t flags,
            PayloadCheck check, const void* context) {
    Clear(output);
    // Leaves before Prepare, so a call without an output neither relocates the image nor sets the
    // owner's flag.
    if (output == nullptr) {
        return 0;
    }
    kxChunkArea area;
    bool fresh;
    const int prepared = Prepare(source, &area, &fresh);
    if (prepared != 1) {
        return prepared;
    }
    void* found = nullptr;
    // Both slots lead to the same variable, so a chunk of either tag fills it.
    void** outputs[2] = {&found, &found};
    const int walked = kxFindChunks(&area, tags, outputs, tagCount, flags);
    if (walked < 0) {
        return walked;
    }
    if (found == nullptr) {
        return 0;
    }
    // The output is still null here, so a payload that fails its check never reaches the caller.
    // With a null check the payload is handed out as found.
    if (check != nullptr && check(&area, found, context) != 1) {
        return HXL_KX_ERROR_PAYLOAD;
    }
    *output = found;
    return 1;
}

// This and the next three adapters give the typed validators the common PayloadCheck signature and
// turn their results into 1 or 0. They ignore the context.
int CheckMotion(const kxChunkArea* area, void* payload, const void*) {
    return kxValidateMotion(area, static_cast<const kxMotion*>(payload)) == 1 ? 1 : 0;
}
int CheckMaterialMotion(const kxChunkArea* area, void* payload, const void*) {
    return kxValidateMaterialMotion(area, static_cast<const kxMotion*>(payload)) == 1 ? 1 : 0;
}
int CheckCamera(const kxChunkArea* area, void* payload, const void*) {
    return kxValidateCamera(area, static_cast<const kxCameraData*>(payload)) == 1 ? 1 : 0;
}
int CheckLight(const kxChunkArea* area, void* payload, const void*) {
    return kxValidateLight(area, static_cast<const kxLightData*>(payload)) == 1 ? 1 : 0;
}
// The context is the model the targets are meant for, or null. The set must first be valid by
// itself; with a model it must also pass kxCheckMorphSet against it.
int CheckMorphSet(const kxChunkArea* area, void* payload, const void* context) {
    const auto* set = static_cast<const kxMorphSet*>(payload);
    if (kxValidateMorphSet(area, set) != KX_MORPH_VALID) {
        return 0;
    }
    const auto* model = static_cast<const kxObject*>(context);
    // The || binds tighter than the ?:, so either a missing model or a passed check gives 1.
    return model == nullptr || kxCheckMorphSet(set, model) == KX_MORPH_VALID ? 1 : 0;
}

// Start of the two-output finders: clears both outputs, then prepares the source. Returns 1 when
// the walk may start; 0 when neither output is wanted; otherwise Prepare's failure.
int BeginPair(void** first, void** second, const Source& source, kxChunkArea* area, bool* fresh) {
    // Clearing comes first so that every later failure leaves both outputs null.
    Clear(first);
    Clear(second);
    if (first == nullptr && second == nullptr) {
        return 0;
    }
    return Prepare(source, area, fresh);
}

// Pairs: a main payload and its motion.
int FindPair(void** first, void** second, const Source& source, uint32_t firstTag, uint32_t secondTag,
             uint32_t flags, uint32_t stopTag, PayloadCheck firstCheck) {
    kxChunkArea area;
    bool fresh;
    const int prepared = BeginPair(first, second, source, &area, &fresh);
    if (prepared != 1) {
        return prepared;
    }
    void* a = nullptr;
    void* b = nullptr;
    const uint32_t tags[2] = {firstTag, secondTag};
    // An output the caller does not want gets a null slot. Its local then stays null, so it is
    // neither checked nor counted.
    void** outputs[2] = {first != nullptr ? &a : nullptr, second != nullptr ? &b : nullptr};
    const int walked = kxFindChunks(&area, tags, outputs, 2, flags, stopTag);
    if (walked < 0) {
        return walked;
    }
    // Both payloads are checked before either output is written, so one bad payload withholds
    // both.
    if ((a != nullptr && firstCheck(&area, a, nullptr) != 1) ||
        (b != nullptr && CheckMotion(&area, b, nullptr) != 1)) {
        return HXL_KX_ERROR_PAYLOAD;
    }
    if (first != nullptr) {
        *first = a;
    }
    if (second != nullptr) {
        *second = b;
    }
    // Counts what was found, from 0 to 2. A result of 1 does not tell which of the two it was; the
    // caller must look at the pointers.
    return (a != nullptr ? 1 : 0) + (b != nullptr ? 1 : 0);
}

// Checks an object of an image fixed up earlier on a scratch copy of its data area, so that the
// check's clearing of run-time words does not reach the object in use. A fixed-up area stays valid
// wherever it is copied as a whole (every slot is self-relative).
int CheckObjectOnCopy(const kxChunkArea& area, const kxObject* object, int32_t textureCount) {
    // The object must lie inside the area. Its distance from the base finds the same object again
    // in the copy.
    const size_t offset = size_t(reinterpret_cast<const unsigned char*>(object) - area.base);
    // Words instead of bytes keep the copy 4-byte aligned. The extra word covers a size that is no
    // multiple of 4 and keeps the array from being empty: 10 bytes take 3 words.
    uint32_t* scratch = new (std::nothrow) uint32_t[area.size / 4 + 1];
    // Running out of memory counts as a failed check, which FindModel reports as
    // HXL_KX_ERROR_PAYLOAD.
    if (scratch == nullptr) {
        return 0;
    }
    std::memcpy(scratch, area.base, area.size);
    kxChunkArea copy = area;
    copy.base = reinterpret_cast<unsigned char*>(scratch);
    const int result =
        kxValidateObject(&copy, reinterpret_cast<kxObject*>(copy.base + offset), textureCount) == 1 ? 1 : 0;
    delete[] scratch;
    return result;
}

// Finds an object and the texture list that goes with it. The list is checked first because its
// count is an input to the object's check, and both outputs stay null if either check fails.
int FindModel(kxObject** object, kxTexListData** texList, const Source& source, uint32_t flags,
              uint32_t stopTag) {
    kxChunkArea area;
    bool fresh;
    const int prepared =
        BeginPair(reinterpret_cast<void**>(object), reinterpret_cast<void**>(texList), source, &area, &fresh);
    if (prepared != 1) {
        return prepared;
    }
    void* list = nullptr;
    void* found = nullptr;
    const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
    // The object is looked for even when only the list is wanted: the list counts only before it.
    void** outputs[2] = {&list, &found};
    const int walked = kxFindChunks(&area, tags, outputs, 2, flags, stopTag);
    if (walked < 0) {
        return walked;
    }
    const auto* data = static_cast<kxTexListData*>(list);
    // A list that was found is checked even when the caller did not ask for it, because its count
    // is used below.
    if (data != nullptr && kxValidateTexListData(&area, data) != 1) {
        return HXL_KX_ERROR_PAYLOAD;
    }
    auto* model = static_cast<kxObject*>(found);
    if (model != nullptr && object != nullptr) {
        // Without a list the object is checked against a texture count of 0.
        const int32_t textures = data != nullptr ? int32_t(data->count) : 0;
        // Right after a fix-up nothing uses the object yet, so the check may clear its run-time
        // words in place. On later calls those words may be in use, so the check works on a copy.
        const int checked = fresh ? (kxValidateObject(&area, model, textures) == 1 ? 1 : 0)
                                  : CheckObjectOnCopy(area, model, textures);
        if (checked != 1) {
            return HXL_KX_ERROR_PAYLOAD;
        }
        // Done only after a fresh fix-up. On a later call it would wipe the buffer and declaration
        // values of a model already in use.
        if (fresh) {
            HxlKxResetVertexLists(model);
        }
        *object = model;
    }
    if (texList != nullptr) {
        *texList = static_cast<kxTexListData*>(list);
    }
    // Counts only payloads that were both found and asked for, so an object found while just the
    // list was wanted adds nothing.
    return (list != nullptr && texList != nullptr ? 1 : 0) + (model != nullptr && object != nullptr ? 1 : 0);
}

// The values here and in Copy follow the field order of Source; moving a field there means
// changing both.
Source InPlace(void* image, size_t size, bool* fixedUp) {
    return Source{image, nullptr, size, fixedUp, nullptr, 0, false};
}
Source Copy(const void* image, size_t size, void* destination, size_t capacity) {
    return Source{nullptr, image, size, nullptr, destination, capacity, true};
}

// Two tags accepted for the same output by the motion finders.
const uint32_t kMotionTags[2] = {KX_TAG_NZMC, KX_TAG_NZMO};

// One-tag form of FindOne. With last false no flag is passed, and the address of the parameter tag
// stays valid because FindOne uses it only during the call.
int FindTag(void** output, const Source& source, uint32_t tag, bool last, PayloadCheck check,
            const void* context = nullptr) {
    return FindOne(output, source, &tag, 1, last ? uint32_t(KX_FIND_LAST) : 0u, check, context);
}

} // namespace

uint32_t HxlKxDataSize(const void* image, size_t size) {
    return kxGetChunkCopySize(image, size);
}

// First call on an image relocates it, and later calls only describe it. The area is cleared
// before the flag is tested, so a failure from there on does not leave old values in it.
int HxlKxRelocate(void* image, size_t size, bool* fixedUp, kxChunkArea* area) {
    if (area == nullptr) {
        return KX_CHUNK_ERROR_ARGUMENT;
    }
    *area = kxChunkArea{};
    // Without a flag there is no way to tell whether the image was already relocated, so the call
    // is refused.
    if (fixedUp == nullptr) {
        return HXL_KX_ERROR_FLAG;
    }
    if (*fixedUp) {
        return DescribeFixedUp(image, size, area);
    }
    const int result = kxRelocateChunkFile(image, size, area);
    // Set only on success, so a call that found no chunk file or failed is tried afresh next time.
    // A finder that fails later, in its payload check, leaves the flag set, since the relocation
    // itself was done.
    if (result == 1) {
        *fixedUp = true;
    }
    return result;
}

// Needs no flag: the source image is const and every call writes the destination anew.
int HxlKxRelocateCopy(const void* image, size_t size, void* destination, size_t capacity, kxChunkArea* area) {
    return kxRelocateChunkCopy(image, size, destination, capacity, area);
}

// Zeroes the run-time words of the vertex lists, so that no value stored in the file is taken for
// a live buffer or declaration.
int32_t HxlKxResetVertexLists(kxObject* object) {
    if (object == nullptr) {
        return 0;
    }
    kxEntry* entries = object->vertex_lists.get();
    const int32_t count = object->vertex_list_count;
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
        // Only entries with bit 0 of flags set have their record read as a kxVertexList; the
        // others are left untouched.
        if ((entries[i].flags & 1u) == 0) {
            continue;
        }
        auto* record = static_cast<kxVertexList*>(entries[i].record.get());
        if (record != nullptr) {
            record->vertex_buffer = 0;
            record->declaration = 0;
            record->runtime_word = 0;
        }
    }
    // Returns the object's list count, not the number of records reset: 3 entries with one skipped
    // still give 3. A negative count gives 0.
    return count > 0 ? count : 0;
}

// ---- in place ---------------------------------------------------------------------------------------

int HxlKxFindModel(kxObject** object, kxTexListData** texList, void* image, size_t size, bool* fixedUp) {
    return FindModel(object, texList, InPlace(image, size, fixedUp), KX_FIND_LAST, 0);
}

// Asks for the last match among the two motion tags; the copy form passes KX_FIND_ANY instead.
int HxlKxFindMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp) {
    return FindOne(reinterpret_cast<void**>(motion), InPlace(image, size, fixedUp), kMotionTags, 2,
                   KX_FIND_LAST, CheckMotion, nullptr);
}

// The motion tag is also the stop tag here, in both the in-place and the copy form.
int HxlKxFindCameraPair(kxCameraData** camera, kxMotion** cameraMotion, void* image, size_t size,
                        bool* fixedUp) {
    return FindPair(reinterpret_cast<void**>(camera), reinterpret_cast<void**>(cameraMotion),
                    InPlace(image, size, fixedUp), KX_TAG_NZCA, KX_TAG_NZMC, KX_FIND_LAST, KX_TAG_NZMC,
                    CheckCamera);
}

int HxlKxFindCamera(kxCameraData** camera, void* image, size_t size, bool* fixedUp) {
    return FindTag(reinterpret_cast<void**>(camera), InPlace(image, size, fixedUp), KX_TAG_NZCA, false,
                   CheckCamera);
}

// Unlike the camera pair, this passes no stop tag in place; the copy form passes KX_TAG_NZML.
int HxlKxFindLightPair(kxLightData** light, kxMotion** lightMotion, void* image, size_t size, bool* fixedUp) {
    return FindPair(reinterpret_cast<void**>(light), reinterpret_cast<void**>(lightMotion),
                    InPlace(image, size, fixedUp), KX_TAG_NZLI, KX_TAG_NZML, KX_FIND_LAST, 0, CheckLight);
}

int HxlKxFindLight(kxLightData** light, void* image, size_t size, bool* fixedUp) {
    return FindTag(reinterpret_cast<void**>(light), InPlace(image, size, fixedUp), KX_TAG_NZLI, false,
                   CheckLight);
}

// This finder and the two morph finders below ask for the last match in place, while their copy
// forms pass no flag. The two forms may therefore differ on an image with several such chunks.
int HxlKxFindMaterialMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp) {
    return FindTag(reinterpret_cast<void**>(motion), InPlace(image, size, fixedUp), KX_TAG_NZMA, true,
                   CheckMaterialMotion);
}

int HxlKxFindMorphMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp) {
    return FindTag(reinterpret_cast<void**>(motion), InPlace(image, size, fixedUp), KX_TAG_NZMM, true,
                   CheckMotion);
}

// A null model skips the comparison with the model; the set's own validation still runs.
int HxlKxFindMorphTargets(kxMorphSet** targets, void* image, size_t size, bool* fixedUp, const kxObject* model) {
    return FindTag(reinterpret_cast<void**>(targets), InPlace(image, size, fixedUp), KX_TAG_NZMT, true,
                   CheckMorphSet, model);
}

// This finder and the next two have no payload check, so 1 means only that the tag was found. The
// caller gets an untyped pointer and must check the contents before relying on them.
int HxlKxFindNzme(void** payload, void* image, size_t size, bool* fixedUp) {
    return FindTag(payload, InPlace(image, size, fixedUp), KX_TAG_NZME, false, nullptr);
}

int HxlKxFindNznn(void** payload, void* image, size_t size, bool* fixedUp) {
    return FindTag(payload, InPlace(image, size, fixedUp), KX_TAG_NZNN, false, nullptr);
}

int HxlKxFindNznt(void** payload, void* image, size_t size, bool* fixedUp) {
    return FindTag(payload, InPlace(image, size, fixedUp), HXL_KX_TAG_NZNT, false, nullptr);
}

// ---- copy form --------------------------------------------------------------------------------------

int HxlKxFindModelCopy(kxObject** object, kxTexListData** texList, const void* image, size_t size,
                       void* destination, size_t capacity) {
    return FindModel(object, texList, Copy(image, size, destination, capacity), KX_FIND_LAST, KX_TAG_NZOB);
}

// The payload lies in the destination, here and in the other copy finders, so that buffer must
// outlive the returned pointer.
int HxlKxFindMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination, size_t capacity) {
    return FindOne(reinterpret_cast<void**>(motion), Copy(image, size, destination, capacity), kMotionTags, 2,
                   KX_FIND_ANY, CheckMotion, nullptr);
}

int HxlKxFindCameraPairCopy(kxCameraData** camera, kxMotion** cameraMotion, const void* image, size_t size,
                            void* destination, size_t capacity) {
    return FindPair(reinterpret_cast<void**>(camera), reinterpret_cast<void**>(cameraMotion),
                    Copy(image, size, destination, capacity), KX_TAG_NZCA, KX_TAG_NZMC, KX_FIND_LAST,
                    KX_TAG_NZMC, CheckCamera);
}

int HxlKxFindCameraCopy(kxCameraData** camera, const void* image, size_t size, void* destination,
                        size_t capacity) {
    return FindTag(reinterpret_cast<void**>(camera), Copy(image, size, destination, capacity), KX_TAG_NZCA,
                   false, CheckCamera);
}

int HxlKxFindLightPairCopy(kxLightData** light, kxMotion** lightMotion, const void* image, size_t size,
                           void* destination, size_t capacity) {
    return FindPair(reinterpret_cast<void**>(light), reinterpret_cast<void**>(lightMotion),
                    Copy(image, size, destination, capacity), KX_TAG_NZLI, KX_TAG_NZML, KX_FIND_LAST,
                    KX_TAG_NZML, CheckLight);
}

int HxlKxFindLightCopy(kxLightData** light, const void* image, size_t size, void* destination,
                       size_t capacity) {
    return FindTag(reinterpret_cast<void**>(light), Copy(image, size, destination, capacity), KX_TAG_NZLI,
                   false, CheckLight);
}

int HxlKxFindMaterialMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination,
                                size_t capacity) {
    return FindTag(reinterpret_cast<void**>(motion), Copy(image, size, destination, capacity), KX_TAG_NZMA,
                   false, CheckMaterialMotion);
}

int HxlKxFindMorphMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination,
                             size_t capacity) {
    return FindTag(reinterpret_cast<void**>(motion), Copy(image, size, destination, capacity), KX_TAG_NZMM,
                   false, CheckMotion);
}

// The model is only read for the comparison and may come from another image; null leaves the
// comparison out.
int HxlKxFindMorphTargetsCopy(kxMorphSet** targets, const void* image, size_t size, void* destination,
                              size_t capacity, const kxObject* model) {
    return FindTag(reinterpret_cast<void**>(targets), Copy(image, size, destination, capacity), KX_TAG_NZMT,
                   false, CheckMorphSet, model);
}

// Like the in-place form, this and the next two hand out the payload without checking its
// contents.
int HxlKxFindNzmeCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity) {
    return FindTag(payload, Copy(image, size, destination, capacity), KX_TAG_NZME, false, nullptr);
}

int HxlKxFindNznnCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity) {
    return FindTag(payload, Copy(image, size, destination, capacity), KX_TAG_NZNN, false, nullptr);
}

int HxlKxFindNzntCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity) {
    return FindTag(payload, Copy(image, size, destination, capacity), HXL_KX_TAG_NZNT, false, nullptr);
}
