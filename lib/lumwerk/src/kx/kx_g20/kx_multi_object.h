// Many placed copies of one model-library object drawn in one batch: each instance has its own
// translation, rotation, scale, motion, speed and frame, is posed and skinned on its own and
// drawn with the object's meshes through kxDrawObjectMulti. The instance records are copied at
// set-up, so the random choices made there never reach the data they came from. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

struct kxMotion;
struct kxNodePose;
struct kxObject;

// One instance (all zero after construction).
class kxMultiDrawParam : public LwkBase {
public:
    float translation[3] = {0, 0, 0};
    uint32_t unused3 = 0;
    float rotation[3] = {0, 0, 0}; // degrees about x, y, z
    uint32_t unused7 = 0;
    float scale[3] = {0, 0, 0};
    uint32_t unused11 = 0;
    int32_t motionIndex = 0; // -1: chosen at random at set-up
    float speed = 0.0f;      // frames per unit of time step
    float startFrame = 0.0f; // -1: random
    int32_t order = 0;       // 1: the instance is placed in the node's space before the node's matrix

    // Reads the sixteen words of a file record (KX_MULTI_RECORD_SIZE bytes, the first 12 skipped).
    void ReadRecord(const void* record);
};

// A file instance record is 76 bytes.
constexpr size_t KX_MULTI_RECORD_SIZE = 76;

// Instances made from a placement table or from file records; owns its array.
class kxMultiObjectData : public LwkBase {
public:
    // `count` empty records (none for a count of 0 or below); failed when they cannot be had.
    explicit kxMultiObjectData(int32_t count);
    ~kxMultiObjectData() override;
    kxMultiObjectData(const kxMultiObjectData&) = delete;
    kxMultiObjectData& operator=(const kxMultiObjectData&) = delete;

    kxMultiDrawParam* GetRecords() const { return m_pRecords; }
    uint32_t GetCount() const { return m_count; }

private:
    kxMultiDrawParam* m_pRecords = nullptr;
    uint32_t m_count = 0;
};

class kxMultiObject : public LwkBase {
public:
    kxMultiObject() = default;
    ~kxMultiObject() override;
    kxMultiObject(const kxMultiObject&) = delete;
    kxMultiObject& operator=(const kxMultiObject&) = delete;

    // Copies the records and allocates every buffer; picks the random motions and start frames.
    // Nothing without an object; failed (and inert) when a buffer cannot be had. `drawObject`
    // (null: the object) is what Draw hands to the model library. A second call starts over.
    void Setup(const kxMultiDrawParam* records, uint32_t count, kxObject* object, kxMotion* const* motions,
               uint32_t motionCount, kxObject* drawObject);
    // Advances each instance's frame by speed x step (wrapping once past its motion's end) and
    // poses and skins it.
    void Update(float step);
    // Builds each instance's draw matrices under the base and parent matrices (null parent: the
    // identity) and draws them; pass 1 and 2 pick the opaque and translucent meshes.
    void Draw(const float* base, const float* parent, int32_t pass, uint32_t drawWord1, uint32_t drawWord2);
    // The instance-matrix step of Draw alone (no drawing).
    void BuildDrawMatrices(const float* base, const float* parent);

    uint32_t GetCount() const { return m_count; }
    const kxMultiDrawParam* GetRecords() const { return m_pRecords; }
    float GetFrame(uint32_t i) const { return i < m_count && m_pFrames != nullptr ? m_pFrames[i] : 0.0f; }
    const float* GetDrawMatrices(uint32_t i) const {
        return i < m_count && m_ppDraw != nullptr ? m_ppDraw[i] : nullptr;
    }
    int32_t GetMatrixCount() const { return m_matrixCount; }

private:
    void Release();
    // The instance's motion when it has one.
    kxMotion* MotionOf(const kxMultiDrawParam& p) const;

    uint32_t m_count = 0;
    kxMultiDrawParam* m_pRecords = nullptr; // own copies
    kxObject* m_pObject = nullptr;
    kxObject* m_pDrawObject = nullptr;
    kxMotion* const* m_ppMotions = nullptr;
    uint32_t m_motionCount = 0;
    int32_t m_nodeCount = 0;
    int32_t m_matrixCount = 0;
    float* m_pNodeMatrices = nullptr;
    kxNodePose* m_pPose = nullptr;
    int32_t** m_ppNodeFlags = nullptr;
    float** m_ppSkin = nullptr;
    float** m_ppDraw = nullptr;
    float* m_pFrames = nullptr;
    float m_endFrame = 0.0f;
};

// Degrees to 16-bit angle units for instance rotations: values above 360 are reduced by their
// whole multiples of 360 (others stay), then multiplied by 182.04445 and truncated; 0 for values
// no angle can hold.
int32_t kxMultiAngle(float degrees);
