// Fix-up and chunk lookup of model-library chunk images for the effect framework.
//
// An image is fixed up in place exactly once, by the owner of its bytes. The owner keeps whether
// that has happened in a flag of its own (never in the image: the bytes carry no mark, header
// words 4 and 16 stay as written): the in-place functions take that flag, fix the image up only
// while it is clear and set it once the fix-up succeeded. An image whose flag is set is read as
// it stands. The copy forms leave the image untouched and need no flag.
//
// Every function takes the image's byte size and reads nothing outside it. A chunk found is
// handed out only after its payload passed the model library's check for its kind; a bad image
// or payload leaves every output null (an image refused after its fix-up stays fixed up, and its
// flag says so).
//
// Results of the finders: the number of outputs set (0 when the image is not a chunk image or
// holds none of the tags), or a negative code for a refused image or payload. Each output
// pointer may be null and is then not wanted.
//
// Not thread safe: an image belongs to one thread at a time.
#pragma once

#include "kx/kx_camera.h"
#include "kx/kx_file.h"
#include "kx/kx_morph.h"
#include "kx/kx_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_texture.h"

#include <cstddef>
#include <cstdint>

// A chunk tag the model library's container does not list.
constexpr uint32_t HXL_KX_TAG_NZNT = OX_TAG('N', 'Z', 'N', 'T');

// Failure codes besides the container's (KX_CHUNK_ERROR_*).
enum : int {
    HXL_KX_ERROR_FLAG = -20,    // an in-place call without the owner's flag
    HXL_KX_ERROR_PAYLOAD = -21, // a chunk found whose payload failed its check
};

// Bytes of the data area of an "NZIF" image of `size` bytes; 0 for another tag or a header that
// does not fit.
uint32_t HxlKxDataSize(const void* image, size_t size);

// Fixes the image up in place unless `*fixedUp` says it already is, sets `*fixedUp` on success and
// describes the data area in `area`. For an image already fixed up only the header is read (the
// area is described and its chunk list checked). 1, 0 for an image that is not a chunk image
// ("NZIF" or "NLIF"), or a negative code (the image is then unchanged and the flag as it was).
int HxlKxRelocate(void* image, size_t size, bool* fixedUp, kxChunkArea* area);

// The copy form: copies the data area into `destination` (4-byte aligned, `capacity` bytes, at
// least HxlKxDataSize) and fixes the copy up. Results as HxlKxRelocate; the image is only read.
int HxlKxRelocateCopy(const void* image, size_t size, void* destination, size_t capacity,
                      kxChunkArea* area);

// Clears the three device-resource words of every vertex-list record whose entry has flag bit 0
// set, without releasing anything; answers the number of entries. Right only on an object that
// was fixed up just now. 0 for null.
int32_t HxlKxResetVertexLists(kxObject* object);

// ---- finders, in place (image, size, owner's flag) -----------------------------------------------
// Each fixes the image up through the flag first (HxlKxRelocate).

// "NZTL" and "NZOB", the last of each. The texture list passes kxValidateTexListData, the object
// kxValidateObject against the list's count (0 without a list). An object found on an image fixed
// up by this call has its vertex lists reset; on an image fixed up before, its run-time words are
// left alone (the object is checked on a scratch copy of the data area).
int HxlKxFindModel(kxObject** object, kxTexListData** texList, void* image, size_t size, bool* fixedUp);
// "NZMC" or "NZMO", the last of either (kxValidateMotion).
int HxlKxFindMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp);
// "NZCA" (the last before the first "NZMC") and "NZMC", which ends the walk.
int HxlKxFindCameraPair(kxCameraData** camera, kxMotion** cameraMotion, void* image, size_t size,
                        bool* fixedUp);
// The first "NZCA".
int HxlKxFindCamera(kxCameraData** camera, void* image, size_t size, bool* fixedUp);
// "NZLI" and "NZML", the last of each.
int HxlKxFindLightPair(kxLightData** light, kxMotion** lightMotion, void* image, size_t size, bool* fixedUp);
// The first "NZLI".
int HxlKxFindLight(kxLightData** light, void* image, size_t size, bool* fixedUp);
// The last "NZMA" (kxValidateMaterialMotion).
int HxlKxFindMaterialMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp);
// The last "NZMM" (kxValidateMotion).
int HxlKxFindMorphMotion(kxMotion** motion, void* image, size_t size, bool* fixedUp);
// The last "NZMT", a morph set (kxValidateMorphSet) and, with a model, kxCheckMorphSet against it.
int HxlKxFindMorphTargets(kxMorphSet** targets, void* image, size_t size, bool* fixedUp,
                          const kxObject* model = nullptr);
// The first "NZME", "NZNN" or "NZNT": payloads of no known layout, bounded by the chunk walk only.
int HxlKxFindNzme(void** payload, void* image, size_t size, bool* fixedUp);
int HxlKxFindNznn(void** payload, void* image, size_t size, bool* fixedUp);
int HxlKxFindNznt(void** payload, void* image, size_t size, bool* fixedUp);

// ---- finders, copy form (image, size, destination, capacity) --------------------------------------
// The outputs point into the destination.

// "NZTL" keeps walking, the first "NZOB" ends the walk; the object's vertex lists are reset.
int HxlKxFindModelCopy(kxObject** object, kxTexListData** texList, const void* image, size_t size,
                       void* destination, size_t capacity);
// The first "NZMC" or "NZMO".
int HxlKxFindMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination,
                        size_t capacity);
int HxlKxFindCameraPairCopy(kxCameraData** camera, kxMotion** cameraMotion, const void* image, size_t size,
                            void* destination, size_t capacity);
int HxlKxFindCameraCopy(kxCameraData** camera, const void* image, size_t size, void* destination,
                        size_t capacity);
// "NZLI" keeps walking, the first "NZML" ends the walk.
int HxlKxFindLightPairCopy(kxLightData** light, kxMotion** lightMotion, const void* image, size_t size,
                           void* destination, size_t capacity);
int HxlKxFindLightCopy(kxLightData** light, const void* image, size_t size, void* destination,
                       size_t capacity);
// The first "NZMA", "NZMM", "NZMT", "NZME", "NZNN", "NZNT".
int HxlKxFindMaterialMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination,
                                size_t capacity);
int HxlKxFindMorphMotionCopy(kxMotion** motion, const void* image, size_t size, void* destination,
                             size_t capacity);
int HxlKxFindMorphTargetsCopy(kxMorphSet** targets, const void* image, size_t size, void* destination,
                              size_t capacity, const kxObject* model = nullptr);
int HxlKxFindNzmeCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity);
int HxlKxFindNznnCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity);
int HxlKxFindNzntCopy(void** payload, const void* image, size_t size, void* destination, size_t capacity);
