// Model-motion wrappers: framework objects that point at the node, morph, material or camera
// motion inside a model-library chunk image and keep the motion's end frame, the value every
// player wraps its frame counter with. The camera wrapper also turns its camera and camera motion
// into framework camera settings for a frame.
//
// The images stay owned by whoever loaded them; a wrapper only points into them. A load fixes an
// image up in place through the owner's fixed-up flag (kx/kx_g20/hxl_kx_chunks.h), so an image is
// fixed up once however many wrappers are made over it. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

struct kxCameraData;
struct kxMotion;
class LwkCamera;

// Motion flag bits that choose the end-frame rule.
enum : uint32_t {
    LW_MOTION_END_CLAMP_A = 0x10000,
    LW_MOTION_END_CLAMP_B = 0x20000,
    LW_MOTION_END_KEEP = 0x40000,
};

// 1 when `image` and `size` are non-zero and the image starts with "NZIF"; else 0.
int LwIsKxImage(const void* image, size_t size);
// The same, accepting "NZIF" or "NMDM".
int LwIsCameraMotionImage(const void* image, size_t size);

// The end frame of a motion: its end-frame value less 1 when its flags carry 0x10000 or 0x20000,
// or lack 0x40000; else the end-frame value. 0 for null.
float LwMotionEndFrame(const kxMotion* motion);

class LwMotionBase : public LwkBase {
public:
    LwMotionBase() = default;
    ~LwMotionBase() override = default;
};

// A node motion ("NZMC" or "NZMO", the last of either).
class LwMotion : public LwMotionBase {
public:
    LwMotion();
    ~LwMotion() override = default;
    // 1 when a valid motion was found (the end frame is then set); 0 for an image that is not a
    // chunk image, one without a motion chunk, a refused image or payload, or a null flag.
    // `fixedUp` is the owner's flag of the image.
    int Load(void* image, size_t size, bool* fixedUp);
    float GetEndFrame() const { return m_endFrame; }
    kxMotion* GetMotion() const { return m_motion; }

private:
    kxMotion* m_motion = nullptr;
    float m_endFrame = 0.0f;
};

class LwMorphMotionBase : public LwkBase {
public:
    LwMorphMotionBase() = default;
    ~LwMorphMotionBase() override = default;
};

// A morph motion (the last "NZMM"). Load as LwMotion::Load.
class LwMorphMotion : public LwMorphMotionBase {
public:
    LwMorphMotion();
    ~LwMorphMotion() override = default;
    int Load(void* image, size_t size, bool* fixedUp);
    float GetEndFrame() const { return m_endFrame; }
    kxMotion* GetMotion() const { return m_motion; }

private:
    kxMotion* m_motion = nullptr;
    float m_endFrame = 0.0f;
};

class LwMaterialMotionBase : public LwkBase {
public:
    LwMaterialMotionBase() = default;
    ~LwMaterialMotionBase() override = default;
};

// A material motion (the last "NZMA"). Load as LwMotion::Load.
class LwMaterialMotion : public LwMaterialMotionBase {
public:
    LwMaterialMotion();
    ~LwMaterialMotion() override = default;
    int Load(void* image, size_t size, bool* fixedUp);
    float GetEndFrame() const { return m_endFrame; }
    kxMotion* GetMotion() const { return m_motion; }

private:
    kxMotion* m_motion = nullptr;
    float m_endFrame = 0.0f;
};

class LwCameraMotionBase : public LwkBase {
public:
    LwCameraMotionBase() = default;
    ~LwCameraMotionBase() override = default;
    virtual int Load(void* image, size_t size, bool* fixedUp);
    virtual float GetEndFrame();
    virtual int GetCamera(LwkCamera* camera, float frame);
};

// A camera ("NZCA") with its camera motion ("NZMC"), or a plain motion image.
class LwCameraMotion : public LwCameraMotionBase {
public:
    LwCameraMotion();
    ~LwCameraMotion() override = default;
    // 0 when LwIsCameraMotionImage refuses. An "NMDM" image is accepted as it stands: nothing in
    // it is read, there is no camera and the end frame is 0. An "NZIF" image whose first chunk
    // (byte 32) is "NZMO" gives a motion and no camera; any other gives the camera and its motion
    // (either may be missing). The end frame follows the motion (0 without one). Answers 1 for
    // every accepted image, even when nothing was found in it.
    int Load(void* image, size_t size, bool* fixedUp) override;
    float GetEndFrame() override { return m_endFrame; }
    // Copies the camera evaluated at `frame` into `camera` (position, target, up, field of view,
    // aspect, near and far; the camera is marked changed) and answers 1. Answers 0 and leaves the
    // camera as it was without camera data, for a null camera, or when the 64-byte work block
    // cannot be taken from the data heap.
    int GetCamera(LwkCamera* camera, float frame) override;

    kxMotion* GetMotion() const { return m_motion; }
    kxCameraData* GetCameraData() const { return m_cameraData; }

private:
    kxMotion* m_motion = nullptr;
    kxCameraData* m_cameraData = nullptr;
    float m_endFrame = 0.0f;
};
