/*
 * Draws a tree of flat cells, each with a list of textured or plain quads, under one world matrix.
 * The constructor finds the data blocks, checks and numbers the tree with Walk, and allocates the
 * matrix and animation arrays; the other methods rely on that check when they follow forward
 * links. Update tests the pointer, recomputes the node matrices from the root chain down and then
 * steps the crop animations. Draw walks the same tree with those matrices and the current
 * animation frames, and does nothing unless m_updateState is 1.
 */
#include "spangle/sgl_cell_frame.h"

#include "common/esc_cell.h"
#include "common/esc_material.h"
#include "common/esc_record.h"
#include "common/esc_texture.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "common/lwk_record.h"
#include "common/lwk_value_ops.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>
#include <cstring>

namespace {

// Bits of m_config, set once in the constructor from the essences found there; PointerHit tests
// the second.
constexpr uint32_t kConfigShotFrame = 0x1;
constexpr uint32_t kConfigPointer = 0x2;
// Bounds the recursion of Walk, and with it that of the methods that later descend the same child
// links. The root chain is depth 0 and siblings add no depth, so only nesting counts.
constexpr int32_t kMaxDepth = 256;

// The record kind is what lies above the low 18 bits of a key: 0x40005 gives 1, 0x80000 gives 2.
uint32_t KindOf(uint32_t key) {
    return key >> 18;
}

// Groups are numbered by Walk, but the matrix, draw and hit passes skip them together with
// everything below them, so their matrices never become valid.
bool IsGroup(const SglCellNode* n) {
    return KindOf(n->key) == 15;
}

// Self-relative link word to an address (no check).
const void* Follow(const int32_t* word) {
    // Zero stands for no link. Any other value is a signed byte distance from the word's own
    // address, so a word at 0x1000 that holds -0x20 leads to 0xFE0. The word must therefore be
    // read in place: the address of a copy would give a wrong target.
    if (*word == 0) {
        return nullptr;
    }
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(word) + uintptr_t(intptr_t(*word)));
}

float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// True when the three edge products are all positive, which needs corners in one turning
// direction; a point on an edge counts as outside. With corners (0,0), (2,0), (0,2) and the point
// (0.5,0.5) the products are 1, 2 and 1, so it is inside.
bool InTriangle(const float* a, const float* b, const float* c, float x, float y) {
    const float ax = a[0] - x, ay = a[1] - y, bx = b[0] - x, by = b[1] - y, cx = c[0] - x, cy = c[1] - y;
    return Cross(ax, ay, bx, by) > 0.0f && Cross(bx, by, cx, cy) > 0.0f && Cross(cx, cy, ax, ay) > 0.0f;
}

// Frame records of a crop animation: {duration in updates, crop index}.
struct AnimFrame {
    int32_t duration;
    int32_t crop;
};

} // namespace

// Degrees to 16-bit angle units, truncated. Only values above 360 are reduced: 725 becomes 5 and
// gives 910, while 360 itself stays and gives 65536, and -90 gives -16384.
int32_t SglCellAngle(float r) {
    if (!std::isfinite(r)) {
        return 0;
    }
    if (r > 360.0f) {
        r -= 360.0f * std::trunc(r / 360.0f);
    }
    const float a = r * 182.04445f;
    // Converting a float outside the int32_t range is undefined in C++, so a product beyond these
    // bounds, such as from a huge negative angle, gives 0.
    return a > -2147483520.0f && a < 2147483520.0f ? int32_t(a) : 0;
}

SglCellFrame::SglCellFrame(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                           const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    LwkMatrixIdentity(m_world);
    LwkMatrixIdentity(m_coordinate);
    // The base class works on this object's own array from here on; the destructor takes it back.
    SetWorldMatrixStorage(m_world);
    m_pBlock = static_cast<const SglCellFrameData*>(SglTypeData(this, sizeof(SglCellFrameData)));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pCropAnim = dynamic_cast<EscCellCropAnim*>(FindEssence(ESC_CELL_CROP_ANIM_TYPE_ID, 0));
    m_pCrops = dynamic_cast<EscCellCrop*>(FindEssence(ESC_CELL_CROP_TYPE_ID, 0));
    m_pArrange = dynamic_cast<EscCellArrange*>(FindEssence(ESC_CELL_ARRANGE_TYPE_ID, 0));
    m_pUnits[0] = FindEssence(ESC_CELL_UNIT_FLAT_TYPE_ID, 0);
    m_pUnits[1] = FindEssence(ESC_CELL_UNIT_GOURAUD_TYPE_ID, 0);
    m_pShotFrame = FindEssence(ESC_SHOT_FRAME_TYPE_ID, 0);
    m_pTransition = FindEssence(ESC_TRANSITION_TYPE_ID, 0);
    // Pointer tests need the shot frame, the transition and the rectangles together. Without the
    // first two the rectangles are not even looked up, so m_pRects being set implies both others.
    if (m_pShotFrame != nullptr) {
        m_config |= kConfigShotFrame;
        if (m_pTransition != nullptr) {
            m_pRects = FindEssence(ESC_2D_RECT_COLLISION_TYPE_ID, 0);
            if (m_pRects != nullptr) {
                m_config |= kConfigPointer;
            }
        }
    }
    m_pUnits[2] = m_pRects;
    m_pCoordinates = FindEssence(ESC_COORDINATE_SYSTEM_TYPE_ID, 0);
    m_pUnits[3] = m_pCoordinates;
    // Only these five are required. Missing animations, units, coordinates or rectangles merely
    // turn off the parts that use them.
    if (m_pBlock == nullptr || m_pTexture == nullptr || m_pMaterial == nullptr || m_pCrops == nullptr ||
        m_pArrange == nullptr) {
        SetFailed();
        return;
    }
    // Element 0 is the running index and element 1 the limit for animated units. A negative count
    // in the block becomes 0, so no state array is allocated.
    m_counter[0] = 0;
    m_counter[1] = m_pBlock->animatedUnits > 0 ? m_pBlock->animatedUnits : 0;
    // The tree: both blocks hold records, the tree's records lie in the node table and number no
    // more than the arrangement's count.
    m_pRoot = reinterpret_cast<const SglCellNode*>(m_pArrange->GetRoot());
    // The order matters: Walk fills m_numbers, which the node count and the backward links depend
    // on.
    if (m_pRoot == nullptr || m_pCrops->GetCrop(0) == nullptr || !Walk(m_pRoot, 0) || m_numbers.empty()) {
        SetFailed();
        return;
    }
    m_nodeCount = int32_t(m_numbers.size());
    // The root chain has no parent whose lastChild could name its end, so the end is found once
    // here as the start for HitTest.
    for (const SglCellNode* n = m_pRoot; n != nullptr; n = Next(n)) {
        m_pRootLast = n;
    }
    m_pNodes = static_cast<NodeMatrices*>(LwkAllocObject(sizeof(NodeMatrices) * size_t(m_nodeCount), 0, __FILE__,
                                                         __LINE__));
    if (m_pNodes == nullptr) {
        SetFailed();
        return;
    }
    // Zeroed memory makes each valid flag false, so GetNodeWorld returns null for a node until
    // ComputeNodeMatrices has reached it.
    std::memset(static_cast<void*>(m_pNodes), 0, sizeof(NodeMatrices) * size_t(m_nodeCount));
    m_built = 1;
    SetUpAnimations();
    if (IsFailed()) {
        return;
    }
    m_pPrimitive = new LwkSglDynamicPrimitive(this);
}

SglCellFrame::~SglCellFrame() {
    // Members are gone by the time the base destructor runs, so the base must first let go of
    // m_world. The checks below are needed because a failed constructor may leave any of the
    // allocations undone.
    SetWorldMatrixStorage(nullptr);
    if (m_pNodes != nullptr) {
        LwkFreeObject(m_pNodes, __FILE__, __LINE__);
    }
    if (m_pStates != nullptr) {
        LwkFreeObject(m_pStates, __FILE__, __LINE__);
    }
    delete m_pPrimitive;
}

// ---- the tree --------------------------------------------------------------------------------------

bool SglCellFrame::Walk(const SglCellNode* first, int32_t depth) {
    LwkSglDataControl* data = GetData();
    for (const SglCellNode* n = first; n != nullptr;) {
        // The range test has to come before any link of the record is read. Refusing a record
        // already numbered rules out loops and shared subtrees, so later forward walks end and
        // each node has one matrix slot.
        if (depth > kMaxDepth || data == nullptr || !data->ContainsRange(n, sizeof(SglCellNode)) ||
            (reinterpret_cast<uintptr_t>(n) & 3) != 0 || m_numbers.count(n) != 0) {
            return false;
        }
        m_numbers.emplace(n, int32_t(m_numbers.size()));
        if (!Walk(static_cast<const SglCellNode*>(Follow(&n->firstChild)), depth + 1)) {
            return false;
        }
        n = static_cast<const SglCellNode*>(Follow(&n->nextSibling));
    }
    return true;
}

// No check is needed here or in Next, as Walk has already accepted every forward link of a
// numbered node.
const SglCellNode* SglCellFrame::Child(const SglCellNode* n) const {
    return static_cast<const SglCellNode*>(Follow(&n->firstChild));
}

const SglCellNode* SglCellFrame::Next(const SglCellNode* n) const {
    return static_cast<const SglCellNode*>(Follow(&n->nextSibling));
}

// The backward links are only followed to records of the walked tree.
const SglCellNode* SglCellFrame::Last(const SglCellNode* n) const {
    // Walk does not follow the backward links, so a target it never numbered is treated as no
    // link.
    const auto* last = static_cast<const SglCellNode*>(Follow(&n->lastChild));
    return last != nullptr && m_numbers.count(last) != 0 ? last : nullptr;
}

const SglCellNode* SglCellFrame::Previous(const SglCellNode* n) const {
    const auto* previous = static_cast<const SglCellNode*>(Follow(&n->previousSibling));
    return previous != nullptr && m_numbers.count(previous) != 0 ? previous : nullptr;
}

int32_t SglCellFrame::NumberOf(const SglCellNode* n) const {
    const auto it = m_numbers.find(n);
    return it != m_numbers.end() ? it->second : -1;
}

// The pointer leads into the shared matrix array: its contents change with each Update and it ends
// with this object.
const float* SglCellFrame::GetNodeWorld(int32_t number) const {
    if (m_pNodes == nullptr || number < 0 || number >= m_nodeCount || !m_pNodes[number].valid) {
        return nullptr;
    }
    return m_pNodes[number].world;
}

// Squaring drops the sign: a block depth of -5 with a world z of 2 gives -3 and so 9.
float SglCellFrame::SortKey() const {
    const float z = m_pBlock != nullptr ? m_pBlock->depth + m_world[14] : m_world[14];
    return z * z;
}

// ---- animations ------------------------------------------------------------------------------------

void SglCellFrame::SetUpAnimations() {
    if (m_counter[1] > 0) {
        m_pStates = static_cast<AnimState*>(LwkAllocObject(sizeof(AnimState) * size_t(m_counter[1]), 0, __FILE__,
                                                           __LINE__));
        if (m_pStates == nullptr) {
            SetFailed();
            return;
        }
        for (int32_t i = 0; i < m_counter[1]; ++i) {
            m_pStates[i] = AnimState{1, 0, 0, 0, nullptr};
        }
    }
    // Only slots 0 and 1 hold drawable units; slots 2 and 3 carry the rectangles and coordinates.
    for (int slot = 0; slot < 2; ++slot) {
        auto* units = dynamic_cast<EscCellUnitCommon*>(m_pUnits[slot]);
        if (units == nullptr || units->GetUnitListCount() <= 0) {
            continue;
        }
        for (int32_t j = 0; j < units->GetUnitListCount(); ++j) {
            const EscCellUnitList* list = units->GetUnitList(j);
            void* u = list != nullptr ? const_cast<uint8_t*>(list->units.get()) : nullptr;
            for (int32_t k = 0; list != nullptr && k < list->unitCount && u != nullptr; ++k, u = LwkNextCellUnit(u)) {
                const auto* unit = static_cast<const uint32_t*>(LwkAsCellUnit(u));
                if (unit == nullptr || (unit[10] & 1u) == 0) {
                    continue;
                }
                // States are handed out in list order, flat units before gouraud ones. Animated
                // units past the limit get none: GetAnimationFrame then reports -1 and ResolveCrop
                // stays on frame 0.
                const int32_t i = LwkCounterNext(m_counter);
                if (i < m_counter[1] && m_pStates != nullptr) {
                    m_pStates[i].unit = u;
                    // The key is the raw list address u, not the result of LwkAsCellUnit, and
                    // DrawNodes passes the same address to ResolveCrop. The map points into
                    // m_pStates, so that array must not move while the map is in use.
                    m_unitStates[u] = &m_pStates[i];
                }
            }
        }
    }
}

int32_t SglCellFrame::GetAnimationFrame(const void* unit) const {
    const auto it = m_unitStates.find(unit);
    return it != m_unitStates.end() ? it->second->frame : -1;
}

// Gives back an animation record only when its kind is 2, its count is positive and its whole
// frame array lies in the node table. Callers may then follow the link at byte 4 and index below
// the count without further checks. The count is written only on success.
const uint8_t* SglCellFrame::AnimationRecord(uint32_t key, int32_t index, int32_t* frameCount) const {
    if (m_pCropAnim == nullptr) {
        return nullptr;
    }
    const auto* a = static_cast<const uint8_t*>(m_pCropAnim->GetParamBlock(int32_t(key), index));
    if (a == nullptr || LwkRecordKindOf(a) != 2) {
        return nullptr;
    }
    int32_t count;
    std::memcpy(&count, a + 8, 4);
    const void* frames = Follow(reinterpret_cast<const int32_t*>(a + 4));
    if (count <= 0 || frames == nullptr || !SglArrayInNodeTable(GetData(), frames, count, sizeof(AnimFrame))) {
        return nullptr;
    }
    *frameCount = count;
    return a;
}

void SglCellFrame::AdvanceAnimations() {
    if (m_pCropAnim == nullptr || m_pStates == nullptr) {
        return;
    }
    for (int32_t i = 0; i < m_counter[1]; ++i) {
        AnimState& s = m_pStates[i];
        const auto* unit = static_cast<const uint32_t*>(s.unit != nullptr ? LwkAsCellUnit(const_cast<void*>(s.unit)) : nullptr);
        if (unit == nullptr) {
            continue;
        }
        int32_t count = 0;
        const uint8_t* a = AnimationRecord(unit[1], int32_t(unit[2]), &count);
        // A single frame has nothing to change to, so its time is left alone.
        if (a == nullptr || count <= 1) {
            continue;
        }
        const auto* frames = static_cast<const AnimFrame*>(Follow(reinterpret_cast<const int32_t*>(a + 4)));
        uint32_t flags;
        std::memcpy(&flags, a + 12, 4);
        // An out-of-range frame restarts at 0 before it is used as an index.
        if (s.frame < 0 || s.frame >= count) {
            s.frame = 0;
        }
        // Time is fixed point with 4096 per update. A duration of 3 reaches 12288 on the third
        // update and moves on then; a duration of 0 moves on at the next update, just as 1 does.
        // The comparison is 64-bit because a long duration times 4096 would overflow 32 bits.
        s.time += 4096;
        if (int64_t(s.time) >= int64_t(frames[s.frame].duration) * 4096) {
            ++s.frame;
            if (s.frame < count) {
                s.time = 0;
            } else if (flags & 0x2u) {
                // Flag 0x2 makes the animation loop.
                s.frame = 0;
                s.time = 0;
            } else {
                // Without the loop flag the last frame is held with its time full. Each later
                // update passes the limit again and lands here again, so the time does not keep
                // growing.
                s.frame = count - 1;
                s.time = int32_t(int64_t(frames[s.frame].duration) * 4096);
            }
        }
    }
}

// A key of kind 1 names the crop directly by index; kind 2 goes through the animation record and
// the unit's current frame. Any other kind, or a frame outside the record, gives null and
// DrawNodes skips the unit.
const EscCellCropRecord* SglCellFrame::ResolveCrop(uint32_t key, int32_t index, const void* unit) const {
    int32_t crop = -1;
    if (KindOf(key) == 1) {
        crop = index;
    } else if (KindOf(key) == 2) {
        int32_t count = 0;
        const uint8_t* a = AnimationRecord(key, index, &count);
        if (a == nullptr) {
            return nullptr;
        }
        int32_t f = 0;
        const auto it = m_unitStates.find(unit);
        if (it != m_unitStates.end()) {
            f = it->second->frame;
            if (f < 0 || f >= count) {
                return nullptr;
            }
        }
        crop = static_cast<const AnimFrame*>(Follow(reinterpret_cast<const int32_t*>(a + 4)))[f].crop;
    } else {
        return nullptr;
    }
    return m_pCrops->GetCrop(crop);
}

// ---- matrices --------------------------------------------------------------------------------------

const float* SglCellFrame::SpaceMatrix(const SglCellNode* n, const float* parentWorld) {
    if (KindOf(n->key) != 16 || m_pCoordinates == nullptr) {
        return parentWorld;
    }
    const auto* c = static_cast<const int32_t*>(m_pCoordinates->GetParamBlock(int32_t(n->key), n->index));
    if (c == nullptr) {
        return parentWorld;
    }
    float* M = m_coordinate;
    LwkMatrixIdentity(M);
    switch (c[1]) {
    // Identity cuts the node loose from its parent and from this object's own world matrix.
    case -1:
        return M;
    case -2:
    case -3: {
        LwkEnv* env = LwkGetEnv();
        LwkCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
        if (camera == nullptr) {
            return parentWorld;
        }
        float p[4];
        if (c[1] == -3) {
            camera->GetPosition(p);
        } else {
            camera->GetTarget(p);
        }
        // Only the position is taken from the camera; the axes stay those of the identity.
        M[12] = p[0], M[13] = p[1], M[14] = p[2];
        return M;
    }
    case -4: {
        LwkSpangle* s = GetRoot()->FindByNodeId(c[2]);
        if (s == nullptr) {
            return parentWorld;
        }
        const int32_t selector = c[4];
        // The selector picks a coordinate by key (-2), the other node's own matrix (-1) or a
        // coordinate by index (0 and up). M is still the identity here, so a lookup that writes
        // nothing leaves the node at the origin.
        if (selector == -2) {
            s->GetCoordinateByKey(M, M, LwkSglNodeText(GetData(), reinterpret_cast<const uint32_t*>(&c[5])));
        } else if (selector == -1) {
            if (const float* w = s->GetMatrix(-1)) {
                std::memcpy(M, w, sizeof m_coordinate);
            }
        } else if (selector >= 0) {
            s->GetCoordinateByIndex(M, M, selector);
        }
        LwkEnv* env = LwkGetEnv();
        // Mode 1 replaces the position by the x and y that the visibility test reports and sets z
        // to -1; mode 2 passes the position through ScreenToWorld, with a copy as input because
        // the output goes over the original.
        if (c[6] == 1 && env != nullptr) {
            float x = 0.0f, y = 0.0f;
            env->IsSphereVisible(M + 12, 0.0f, &x, &y);
            M[12] = x, M[13] = y, M[14] = -1.0f;
        } else if (c[6] == 2 && env != nullptr) {
            float t[3] = {M[12], M[13], M[14]};
            env->ScreenToWorld(M + 12, t);
        }
        // Drops the rotation and scale taken from the other node and keeps the position, including
        // any conversion done above.
        if (c[3] == 1) {
            const float t[3] = {M[12], M[13], M[14]};
            LwkMatrixIdentity(M);
            M[12] = t[0], M[13] = t[1], M[14] = t[2];
        }
        return M;
    }
    default:
        return parentWorld;
    }
}

void SglCellFrame::ComputeNodeMatrices(const SglCellNode* chain, const float* parentWorld) {
    for (const SglCellNode* n = chain; n != nullptr; n = Next(n)) {
        if (IsGroup(n)) {
            continue;
        }
        const int32_t number = NumberOf(n);
        if (number < 0) {
            continue;
        }
        NodeMatrices& m = m_pNodes[number];
        float P[16];
        // Copied at once because the result may be the shared m_coordinate, which the recursion
        // below can overwrite.
        std::memcpy(P, SpaceMatrix(n, parentWorld), sizeof P);
        float* L = m.local;
        LwkMatrixIdentity(L);
        L[12] = n->pos[0], L[13] = n->pos[1], L[14] = n->pos[2];
        const int32_t a = SglCellAngle(n->rot);
        if (a != 0) {
            float s, c;
            LwkSinCos16(&s, &c, a);
            L[0] = c, L[1] = s, L[2] = 0.0f;
            L[4] = -s, L[5] = c, L[6] = 0.0f;
        }
        // Scales the rotated x and y axes, so a point is scaled first, then turned, then moved.
        // With 90 degrees and a scale of 2 by 1, the point (1,0) lands at about (0,2) from the
        // node's position. The z axis is not scaled.
        for (int k = 0; k < 3; ++k) {
            L[k] *= n->scale[0];
            L[4 + k] *= n->scale[1];
        }
        std::memcpy(m.world, P, sizeof P);
        LwkMatrixPreMultiply(m.world, L);
        m.valid = true;
        // Children are placed in this node's finished world matrix, so it has to be complete
        // before the descent.
        ComputeNodeMatrices(Child(n), m.world);
    }
}

// ---- frame -----------------------------------------------------------------------------------------

void SglCellFrame::Update(LwkSpangle*) {
    // While texture flag 0x4 is clear the whole step is skipped and m_updateState keeps its value.
    if (IsFailed() || !(m_pTexture->GetFlags() & 0x4)) {
        return;
    }
    UpdateWorldMatrix();
    // Runs before the matrices are recomputed, so the pointer is tested against the placement of
    // the previous update.
    PointerHit();
    RunMomentums();
    if (!m_built) {
        m_updateState = 2;
        return;
    }
    float root[16];
    std::memcpy(root, m_world, sizeof root);
    ComputeNodeMatrices(m_pRoot, root);
    // Skipped while m_updateState is still 0, so the time of the first frames does not start on
    // that update.
    if (m_updateState != 0) {
        AdvanceAnimations();
    }
    m_updateState = 1;
}

int SglCellFrame::GetCoordinateByIndex(const float* in, float* out, int32_t index) {
    if (m_updateState != 1 || index < 0 || index >= m_nodeCount || out == nullptr) {
        return 0;
    }
    const float* w = m_pNodes[index].world;
    // With separate matrices the product is built in a temporary and then copied out. With a null
    // input, or the same matrix for both, out is multiplied in place and must already hold a
    // matrix; an identity there yields the node's world matrix, which is the way SpaceMatrix calls
    // it.
    if (in != nullptr && in != out) {
        float r[16];
        std::memcpy(r, w, sizeof r);
        LwkMatrixPreMultiply(r, in);
        std::memcpy(out, r, sizeof r);
    } else {
        LwkMatrixPreMultiply(out, w);
    }
    return 1;
}

void SglCellFrame::Draw(LwkSpangle*, LwkSpangleSortManager*, void* arg) {
    if (IsFailed() || m_pRoot == nullptr || !m_built || m_updateState != 1 || m_pPrimitive == nullptr) {
        return;
    }
    // The low 8 bits of the pointer argument are the draw mode; it is not used as an address.
    DrawNodes(m_pRoot, m_pMaterial->GetColor(), uint8_t(reinterpret_cast<uintptr_t>(arg)));
}

// Draws a node's units, then its children, then its next sibling, so later nodes come after
// earlier ones. Groups are skipped as in ComputeNodeMatrices, so each node drawn here had its
// matrix computed.
void SglCellFrame::DrawNodes(const SglCellNode* chain, uint32_t colour, uint8_t mode) {
    for (const SglCellNode* n = chain; n != nullptr; n = Next(n)) {
        if (IsGroup(n)) {
            continue;
        }
        const int32_t number = NumberOf(n);
        const int32_t slot = LwkCellUnitRecordSlot(n->key);
        auto* units = slot < 2 ? dynamic_cast<EscCellUnitCommon*>(m_pUnits[slot]) : nullptr;
        const EscCellUnitList* list = units != nullptr ? units->GetUnitList(n->index) : nullptr;
        void* u = list != nullptr ? const_cast<uint8_t*>(list->units.get()) : nullptr;
        for (int32_t k = 0; number >= 0 && list != nullptr && k < list->unitCount && u != nullptr;
             ++k, u = LwkNextCellUnit(u)) {
            const auto* unit = static_cast<const uint32_t*>(LwkAsCellUnit(u));
            if (unit == nullptr) {
                continue;
            }
            uint32_t c[4];
            if (LwkCellUnitBlendColours(unit, c, colour, int32_t(unit[5])) == nullptr) {
                continue;
            }
            float f[6];
            std::memcpy(f, unit + 6, sizeof f); // W, H, pivot X, pivot Y, then two unread words
            // The pivot is the corner offset, not a centre: width 32 with pivot X -16 spans -16 to
            // 16.
            const float x0 = f[2], y0 = f[3], x1 = f[2] + f[0], y1 = f[3] + f[1];
            float z = m_pBlock->depth + n->pos[2];
            // The depth is capped at -1: block depth -5 and node z 2 give -3, while a sum of 3
            // becomes -1.
            if (z > -1.0f) {
                z = -1.0f;
            }
            // The unit's own blend mode counts only when the node data leaves its mode at 0.
            if (GetNode() != nullptr && GetNode()->blendMode == 0) {
                m_pPrimitive->GetPrimitive()->SetBlendMode(int32_t(unit[4]));
            }
            float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            LwTextureList* list0 = nullptr;
            const int kind = LwkCellKeyKind(unit[1]);
            if (kind == 0) {
                const EscCellCropRecord* crop = ResolveCrop(unit[1], int32_t(unit[2]), u);
                if (crop == nullptr) {
                    continue;
                }
                // The crop's texture must be made current before the list is fetched. Key kind 1
                // skips this block and draws a plain quad with a null texture; other kinds are not
                // drawn.
                m_pTexture->SetCurrent(crop->reserved, 0);
                list0 = m_pTexture->GetTextureList(-1);
                LwkCropOrient(uv, crop, int32_t(unit[3]));
            } else if (kind != 1) {
                continue;
            }
            if (!m_pPrimitive->Begin(nullptr, LWK_VERTEX_PCT, 4, 2, LWK_PRIM_TRIANGLE_STRIP, m_pNodes[number].world, mode)) {
                continue;
            }
            LwkDynamicPrimitive* p = m_pPrimitive->GetPrimitive();
            p->SetStageTexture(0, list0, list0 != nullptr ? m_pTexture->GetTextureState() : nullptr);
            // Strip order: the left edge, then the right edge, with the four blended colours in
            // the same order. The two triangles share the middle two vertices.
            p->AddVertex2DColorUV(x0, y0, z, c[0], uv[0], uv[1]);
            p->AddVertex2DColorUV(x0, y1, z, c[1], uv[0], uv[3]);
            p->AddVertex2DColorUV(x1, y0, z, c[2], uv[2], uv[1]);
            p->AddVertex2DColorUV(x1, y1, z, c[3], uv[2], uv[3]);
            m_pPrimitive->End();
        }
        DrawNodes(Child(n), colour, mode);
    }
}

// ---- pointer ---------------------------------------------------------------------------------------

void SglCellFrame::PointerHit() {
    if (!(m_config & kConfigPointer) || !m_built || m_updateState == 0) {
        return;
    }
    LwkMouse* mouse = LwkGetMouse();
    if (mouse == nullptr || !(mouse->IsRepeat(0) || mouse->IsRepeat(1) || mouse->IsRepeat(2))) {
        return;
    }
    float x = 0.0f, y = 0.0f, z = 0.0f;
    mouse->GetPosition(&x, &y, &z);
    // Cleared before the test, so a press that hits nothing leaves no cell selected.
    SetCellSource(nullptr);
    HitTest(m_pRootLast, x, y);
}

// Goes through the tree in the reverse of the draw order, last sibling first and children before
// their parent, so where cells overlap the one drawn last wins. The first hit ends the search.
bool SglCellFrame::HitTest(const SglCellNode* last, float x, float y) {
    for (const SglCellNode* n = last; n != nullptr; n = Previous(n)) {
        if (IsGroup(n)) {
            continue;
        }
        if (const SglCellNode* child = Last(n)) {
            if (HitTest(child, x, y)) {
                return true;
            }
        }
        const int32_t number = NumberOf(n);
        // A node without a rectangle record cannot be hit itself, though its children were already
        // tested above.
        if (!LwkIsRectCollisionRecord(n->key) || number < 0 || !m_pNodes[number].valid || m_pRects == nullptr) {
            continue;
        }
        const auto* r = static_cast<const float*>(m_pRects->GetParamBlock(int32_t(n->key), n->index));
        if (r == nullptr) {
            continue;
        }
        const float x0 = r[2], y0 = r[3], x1 = r[4], y1 = r[5];
        // The corners run around the rectangle so that both triangles below, split along the
        // diagonal from corner 0 to corner 2, turn the same way, as InTriangle requires. After the
        // transform only x and y are compared with the pointer.
        const float corners[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        float c[4][3];
        for (int i = 0; i < 4; ++i) {
            SglTransformPoint(m_pNodes[number].world, corners[i], c[i]);
        }
        if (InTriangle(c[0], c[1], c[2], x, y) || InTriangle(c[0], c[2], c[3], x, y)) {
            SetCellSource(const_cast<SglCellNode*>(n));
            return true;
        }
    }
    return false;
}

LwkSpangle* SglCellFrame::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                 const LwkSpangleCreateParams* params) {
    // Returns an object even when construction failed; the caller learns of it through IsFailed.
    return new SglCellFrame(parent, data, node, params);
}
