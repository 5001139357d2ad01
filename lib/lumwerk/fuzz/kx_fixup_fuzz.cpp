// Feeds arbitrary bytes, taken as a model-library image of that size, to the fix-up and every chunk
// finder: in place through one owner's flag (so later finders meet the image fixed up) and in copy
// form. Checks: the copy form leaves the input as it was; every output lies inside the data area it
// was found in; a finder that answers an error sets no output.
#include "kx/kx_g20/hxl_kx_chunks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The input is copied into word storage and goes first through the copy finders, then through the
// in-place ones. Copies gives the finders a separate destination and InPlace lets them work on the
// image itself, so their order matters. Both pass results and output pointers to Check, which
// hands each pointer to Inside along with the area it must lie in. Require aborts on the first
// broken rule.
void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Area {
    const unsigned char* begin;
    size_t size;
};

// A null output passes with any result; a non-null one needs a positive result and a start inside
// the area. With 64 bytes, begin + 63 passes and begin + 64 fails. Only the start is tested, not
// the extent of what it points to.
void Inside(const void* output, const Area& area, int result) {
    if (output == nullptr) {
        return;
    }
    Require(result > 0);
    const auto* at = static_cast<const unsigned char*>(output);
    Require(at >= area.begin && at < area.begin + area.size);
}

// The fold runs Inside once per output, so a pair finder may give one pointer and leave the other
// null.
template <typename... Outputs> void Check(int result, const Area& area, Outputs... outputs) {
    (Inside(outputs, area, result), ...);
    if (result < 0) {
        Require(((outputs == nullptr) && ...));
    }
}

void InPlace(unsigned char* image, size_t size) {
    // One flag serves every call below, so a fix-up recorded by one finder is seen by those after
    // it. A fresh flag per call would present already changed bytes as untouched ones.
    bool fixedUp = false;
    const Area area{image, size};
    kxObject* object = nullptr;
    kxTexListData* list = nullptr;
    Check(HxlKxFindModel(&object, &list, image, size, &fixedUp), area, object, list);
    kxMotion* motion = nullptr;
    Check(HxlKxFindMotion(&motion, image, size, &fixedUp), area, motion);
    kxCameraData* camera = nullptr;
    kxMotion* cameraMotion = nullptr;
    Check(HxlKxFindCameraPair(&camera, &cameraMotion, image, size, &fixedUp), area, camera, cameraMotion);
    Check(HxlKxFindCamera(&camera, image, size, &fixedUp), area, camera);
    kxLightData* light = nullptr;
    kxMotion* lightMotion = nullptr;
    Check(HxlKxFindLightPair(&light, &lightMotion, image, size, &fixedUp), area, light, lightMotion);
    Check(HxlKxFindLight(&light, image, size, &fixedUp), area, light);
    Check(HxlKxFindMaterialMotion(&motion, image, size, &fixedUp), area, motion);
    Check(HxlKxFindMorphMotion(&motion, image, size, &fixedUp), area, motion);
    kxMorphSet* set = nullptr;
    Check(HxlKxFindMorphTargets(&set, image, size, &fixedUp, object), area, set);
    void* payload = nullptr;
    Check(HxlKxFindNzme(&payload, image, size, &fixedUp), area, payload);
    Check(HxlKxFindNznn(&payload, image, size, &fixedUp), area, payload);
    Check(HxlKxFindNznt(&payload, image, size, &fixedUp), area, payload);
    // Once more over the fixed-up image: nothing changes in the bytes.
    if (fixedUp) {
        // The snapshot is taken after the fix-up, not from the input, so it shows only what the
        // repeated finders write.
        std::vector<unsigned char> before(image, image + size);
        Check(HxlKxFindModel(&object, &list, image, size, &fixedUp), area, object, list);
        Check(HxlKxFindMorphTargets(&set, image, size, &fixedUp, object), area, set);
        Require(std::memcmp(before.data(), image, size) == 0);
    }
}

void Copies(const unsigned char* image, size_t size) {
    const uint32_t need = HxlKxDataSize(image, size);
    // The division rounds down and one word is added, so the buffer always holds the needed bytes
    // and is never empty: a need of 10 gives 3 words, 12 bytes, and a need of 0 gives 4 bytes.
    std::vector<uint32_t> destination(need / 4 + 1);
    void* out = destination.data();
    const size_t capacity = destination.size() * 4;
    // The area is the destination, so a pointer left aimed at the source image fails the check.
    const Area area{reinterpret_cast<unsigned char*>(out), capacity};
    kxObject* object = nullptr;
    kxTexListData* list = nullptr;
    Check(HxlKxFindModelCopy(&object, &list, image, size, out, capacity), area, object, list);
    kxMotion* motion = nullptr;
    Check(HxlKxFindMotionCopy(&motion, image, size, out, capacity), area, motion);
    kxCameraData* camera = nullptr;
    kxMotion* cameraMotion = nullptr;
    Check(HxlKxFindCameraPairCopy(&camera, &cameraMotion, image, size, out, capacity), area, camera, cameraMotion);
    Check(HxlKxFindCameraCopy(&camera, image, size, out, capacity), area, camera);
    kxLightData* light = nullptr;
    kxMotion* lightMotion = nullptr;
    Check(HxlKxFindLightPairCopy(&light, &lightMotion, image, size, out, capacity), area, light, lightMotion);
    Check(HxlKxFindLightCopy(&light, image, size, out, capacity), area, light);
    Check(HxlKxFindMaterialMotionCopy(&motion, image, size, out, capacity), area, motion);
    Check(HxlKxFindMorphMotionCopy(&motion, image, size, out, capacity), area, motion);
    kxMorphSet* set = nullptr;
    Check(HxlKxFindMorphTargetsCopy(&set, image, size, out, capacity), area, set);
    void* payload = nullptr;
    Check(HxlKxFindNzmeCopy(&payload, image, size, out, capacity), area, payload);
    Check(HxlKxFindNznnCopy(&payload, image, size, out, capacity), area, payload);
    Check(HxlKxFindNzntCopy(&payload, image, size, out, capacity), area, payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Words give the image 4-byte alignment, and the extra one keeps the storage non-empty: 5
    // bytes take 2 words, 0 bytes take 1. The finders are still told the exact input size.
    std::vector<uint32_t> storage(size / 4 + 1);
    auto* image = reinterpret_cast<unsigned char*>(storage.data());
    std::memcpy(image, data, size);
    Copies(image, size);
    // This comparison has to stand before InPlace, which may rewrite the image.
    Require(std::memcmp(image, data, size) == 0);
    InPlace(image, size);
    return 0;
}
