/*
 * Poses, skins and places a batch of instances of one object, then submits them in a single draw
 * call. Setup copies the instance records, allocates the buffers and settles the random choices;
 * Update advances the frames and fills the skin matrices; Draw combines those with each instance's
 * placement. Update has to run before Draw, because the skin matrices start as zeros. One pose and
 * one node-matrix buffer serve as scratch for all instances in turn, while node flags, skin
 * matrices and draw matrices are kept per instance. The object, the draw object and the motion
 * table are borrowed and have to outlive their use here.
 */
#include "kx/kx_g20/kx_multi_object.h"

#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "kx/kx_g20/lw_motion.h"

#include "kx/kx_draw.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

void* Zeroed(size_t bytes) {
    void* p = LwkAllocData(bytes, 0, __FILE__, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, bytes);
    }
    return p;
}

void Free(void* p) {
    if (p != nullptr) {
        LwkFreeData(p, __FILE__, __LINE__);
    }
}

// out = a then b (row vectors: a acts first).
void Multiply(float* out, const float* a, const float* b) {
    // The product is built in a local array, so `out` may be the same storage as `a` or `b`. The
    // library call takes the matrix that acts second before the one that acts first, hence the
    // swapped arguments.
    float t[16];
    kxMultiplyMatrixArray(t, b, a, 1);
    std::memcpy(out, t, sizeof t);
}

// Takes raw memory from the object heap and constructs each record in place, so the array has to
// go back through DeleteRecords with the same count, which runs the destructors first.
kxMultiDrawParam* NewRecords(uint32_t count) {
    void* block = LwkAllocObject(sizeof(kxMultiDrawParam) * count, 0, __FILE__, __LINE__);
    if (block == nullptr) {
        return nullptr;
    }
    auto* records = static_cast<kxMultiDrawParam*>(block);
    for (uint32_t i = 0; i < count; ++i) {
        new (&records[i]) kxMultiDrawParam();
    }
    return records;
}

void DeleteRecords(kxMultiDrawParam* records, uint32_t count) {
    if (records == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        records[i].~kxMultiDrawParam();
    }
    LwkFreeObject(records, __FILE__, __LINE__);
}

// Copies the instance values only; the LwkBase part and the unused words of the destination keep
// what they had.
void CopyWords(kxMultiDrawParam& to, const kxMultiDrawParam& from) {
    std::memcpy(to.translation, from.translation, sizeof to.translation);
    std::memcpy(to.rotation, from.rotation, sizeof to.rotation);
    std::memcpy(to.scale, from.scale, sizeof to.scale);
    to.motionIndex = from.motionIndex;
    to.speed = from.speed;
    to.startFrame = from.startFrame;
    to.order = from.order;
}

} // namespace

// 450 degrees loses one whole turn and becomes 90, which gives 90 x 182.04445 = 16384. Exactly 360
// is not reduced and gives 65536, and -90 gives -16384.
int32_t kxMultiAngle(float degrees) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    if (degrees > 360.0f) {
        degrees -= 360.0f * std::floor(degrees / 360.0f);
    }
    const float units = degrees * 182.04445f;
    // Both bounds are the last floats inside the int32_t range. Converting a float outside that
    // range is undefined, so such values give 0.
    return units > -2147483520.0f && units < 2147483520.0f ? int32_t(units) : 0;
}

void kxMultiDrawParam::ReadRecord(const void* record) {
    uint32_t w[16];
    // Word 0 is byte 12 of the record and the last word ends at 12 + 64 = 76. Copying bytes lets
    // the record sit at any alignment.
    std::memcpy(w, static_cast<const uint8_t*>(record) + 12, sizeof w);
    // Each vector takes three words of a group of four, so words 3, 7 and 11 are not read.
    std::memcpy(translation, &w[0], 12);
    std::memcpy(rotation, &w[4], 12);
    std::memcpy(scale, &w[8], 12);
    std::memcpy(&motionIndex, &w[12], 4);
    std::memcpy(&speed, &w[13], 4);
    std::memcpy(&startFrame, &w[14], 4);
    std::memcpy(&order, &w[15], 4);
}

kxMultiObjectData::kxMultiObjectData(int32_t count) {
    if (count <= 0) {
        return;
    }
    m_pRecords = NewRecords(uint32_t(count));
    if (m_pRecords == nullptr) {
        SetFailed();
        return;
    }
    // The count is set only once the array exists, so a failed object reports 0 records next to
    // its null array.
    m_count = uint32_t(count);
}

kxMultiObjectData::~kxMultiObjectData() {
    DeleteRecords(m_pRecords, m_count);
}

kxMultiObject::~kxMultiObject() {
    Release();
}

// Frees each instance's rows before the tables that point to them, using the count they were
// allocated with. Rows and tables may be null after a Setup that ran out of memory. Everything is
// null or 0 afterwards, so a repeated call does nothing.
void kxMultiObject::Release() {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_ppNodeFlags != nullptr) {
            Free(m_ppNodeFlags[i]);
        }
        if (m_ppSkin != nullptr) {
            Free(m_ppSkin[i]);
        }
        if (m_ppDraw != nullptr) {
            Free(m_ppDraw[i]);
        }
    }
    Free(m_ppNodeFlags);
    Free(m_ppSkin);
    Free(m_ppDraw);
    Free(m_pFrames);
    Free(m_pNodeMatrices);
    Free(m_pPose);
    DeleteRecords(m_pRecords, m_count);
    m_ppNodeFlags = nullptr;
    m_ppSkin = m_ppDraw = nullptr;
    m_pFrames = m_pNodeMatrices = nullptr;
    m_pPose = nullptr;
    m_pRecords = nullptr;
    m_count = 0;
}

// An index outside the table, -1 included, gives null, and Update then uses the object's base
// pose.
kxMotion* kxMultiObject::MotionOf(const kxMultiDrawParam& p) const {
    if (m_ppMotions == nullptr || p.motionIndex < 0 || uint32_t(p.motionIndex) >= m_motionCount) {
        return nullptr;
    }
    return m_ppMotions[p.motionIndex];
}

void kxMultiObject::Setup(const kxMultiDrawParam* records, uint32_t count, kxObject* object,
                          kxMotion* const* motions, uint32_t motionCount, kxObject* drawObject) {
    if (object == nullptr) {
        return;
    }
    // The old buffers go while m_count still describes them. Clearing the failed flag lets an
    // object whose earlier set-up failed be used again.
    Release();
    ClearFlags(LWK_BASE_FAILED);
    m_pObject = object;
    m_pDrawObject = drawObject;
    m_ppMotions = motions;
    m_motionCount = motions != nullptr ? motionCount : 0;
    m_nodeCount = object->node_count > 0 ? object->node_count : 0;
    m_matrixCount = m_nodeCount;
    if (records == nullptr) {
        count = 0;
    }
    const size_t nodes = size_t(m_nodeCount);
    // The extra element keeps the size above zero for an object without nodes; 3 nodes take 3 x 64
    // + 64 = 256 bytes.
    m_pNodeMatrices = static_cast<float*>(Zeroed(nodes * 64 + 64));
    m_pPose = static_cast<kxNodePose*>(Zeroed(nodes * sizeof(kxNodePose) + sizeof(kxNodePose)));
    if (count > 0) {
        m_pRecords = NewRecords(count);
        m_ppNodeFlags = static_cast<int32_t**>(Zeroed(count * sizeof(int32_t*)));
        m_ppSkin = static_cast<float**>(Zeroed(count * sizeof(float*)));
        m_ppDraw = static_cast<float**>(Zeroed(count * sizeof(float*)));
        m_pFrames = static_cast<float*>(Zeroed(count * sizeof(float)));
    }
    if (m_pNodeMatrices == nullptr || m_pPose == nullptr ||
        (count > 0 && (m_pRecords == nullptr || m_ppNodeFlags == nullptr || m_ppSkin == nullptr ||
                       m_ppDraw == nullptr || m_pFrames == nullptr))) {
        // m_count is still 0 here, so Release would not destroy these records; they are deleted
        // with the requested count instead. The other blocks wait for the next Release.
        DeleteRecords(m_pRecords, count);
        m_pRecords = nullptr;
        SetFailed();
        return;
    }
    // Set before the rows are allocated, so that Release reaches the rows already made if a later
    // one fails. The zeroed tables leave the rest null.
    m_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        CopyWords(m_pRecords[i], records[i]);
        m_ppNodeFlags[i] = static_cast<int32_t*>(Zeroed(nodes * 4 + 4));
        m_ppSkin[i] = static_cast<float*>(Zeroed(size_t(m_matrixCount) * 64 + 64));
        m_ppDraw[i] = static_cast<float*>(Zeroed(size_t(m_matrixCount) * 64 + 64));
        if (m_ppNodeFlags[i] == nullptr || m_ppSkin[i] == nullptr || m_ppDraw[i] == nullptr) {
            SetFailed();
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        kxMultiDrawParam& p = m_pRecords[i];
        float frame = 0.0f;
        if (m_ppMotions != nullptr && p.motionIndex >= -1 && (p.motionIndex < 0 || uint32_t(p.motionIndex) < m_motionCount)) {
            if (p.motionIndex == -1 && m_motionCount > 0) {
                // The choice is written to the instance's own record, so every later Update plays
                // the same motion.
                p.motionIndex = LwkRandomI(m_motionCount - 1);
            }
            if (kxMotion* motion = MotionOf(p)) {
                // Exactly -1 asks for a random start; any other negative value, such as -5, starts
                // at 0. Instances without a motion also stay at frame 0.
                if (p.startFrame == -1.0f) {
                    frame = LwkRandomF(LwMotionEndFrame(motion));
                } else {
                    frame = p.startFrame < 0.0f ? 0.0f : p.startFrame;
                }
            }
        }
        m_pFrames[i] = frame;
    }
}

void kxMultiObject::Update(float step) {
    if (IsFailed() || m_pObject == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        const kxMultiDrawParam& p = m_pRecords[i];
        kxMotion* motion = MotionOf(p);
        if (motion != nullptr) {
            m_endFrame = LwMotionEndFrame(motion);
            // With an end frame of 30, a frame of 29.5 and an advance of 1, the sum 30.5 wraps to
            // 0.5. A frame equal to the end is left there.
            m_pFrames[i] += p.speed * step;
            if (m_pFrames[i] > m_endFrame) {
                m_pFrames[i] -= m_endFrame;
            }
        }
        kxFillInts(m_ppNodeFlags[i], m_nodeCount, 0);
        if (motion != nullptr) {
            kxEvalMotionPose(m_pPose, m_pObject, motion, m_pFrames[i]);
        } else {
            kxGetBasePose(m_pPose, m_pObject);
        }
        // The node matrices are scratch that the next instance overwrites, so the skin matrices
        // have to be built from them in the same pass.
        kxCalcNodeMatrices(m_pNodeMatrices, m_pObject, m_pPose, nullptr);
        kxBuildSkinMatrices(m_ppSkin[i], m_pObject, m_pNodeMatrices, nullptr);
    }
}

void kxMultiObject::BuildDrawMatrices(const float* base, const float* parent) {
    if (IsFailed() || m_pObject == nullptr) {
        return;
    }
    float identity[16];
    LwkMatrixIdentity(identity);
    const float* P = parent != nullptr ? parent : identity;
    const float* B = base != nullptr ? base : identity;
    for (uint32_t i = 0; i < m_count; ++i) {
        const kxMultiDrawParam& p = m_pRecords[i];
        float L[16];
        LwkMatrixIdentity(L);
        // The translation goes in first and each later step is put in front of it, so a vertex is
        // scaled, rotated about x, y and z, and then moved.
        L[12] = p.translation[0], L[13] = p.translation[1], L[14] = p.translation[2];
        LwkMatrixPreRotateZ(L, kxMultiAngle(p.rotation[2]));
        LwkMatrixPreRotateY(L, kxMultiAngle(p.rotation[1]));
        LwkMatrixPreRotateX(L, kxMultiAngle(p.rotation[0]));
        LwkMatrixPreScale(L, p.scale[0], p.scale[1], p.scale[2]);
        float M[16];
        // The order matters once the parent does more than translate. With a parent scaling by 2
        // and an instance translation of 10 along x, the instance's origin lands at 20 when order
        // is non-zero and at 10 when it is 0.
        if (p.order != 0) {
            Multiply(M, L, P);
        } else {
            Multiply(M, P, L);
        }
        float W[16];
        Multiply(W, M, B);
        // The base matrix acts last, and the one combined matrix W is applied after every skin
        // matrix of the instance.
        kxMultiplyMatrixArray(m_ppDraw[i], W, m_ppSkin[i], m_matrixCount);
    }
}

void kxMultiObject::Draw(const float* base, const float* parent, int32_t pass, uint32_t drawWord1,
                         uint32_t drawWord2) {
    if (IsFailed() || m_pObject == nullptr) {
        return;
    }
    // 0x307 is the union of the other two masks, so any pass other than 1 or 2 draws both kinds of
    // mesh.
    const uint32_t mask = pass == 1 ? 0x305u : pass == 2 ? 0x302u : 0x307u;
    BuildDrawMatrices(base, parent);
    // Matrices and node flags are sized and posed from m_pObject even when another object is
    // drawn, so a separate draw object has to match its node layout.
    kxDrawObjectMulti(m_pDrawObject != nullptr ? m_pDrawObject : m_pObject, m_ppDraw,
                      reinterpret_cast<const uint32_t* const*>(m_ppNodeFlags), mask, drawWord1, drawWord2,
                      int32_t(m_count));
}
