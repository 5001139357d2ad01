// Scene objects.
#include "zerith/ze_scene_object.h"

#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_skin.h"
#include "zerith/ze_env.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_morph.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"

#include <algorithm>
#include <cstring>

namespace {

// The object whose rebuild runs (the override callback writes its root matrix).
ZeObject3D* g_rebuilding = nullptr;

// Number of vectors for each vector mode: modes 0 and 1 use none, modes 2 to 6 use 1 to 5.
constexpr int32_t kVectorCounts[7] = {0, 0, 1, 2, 3, 4, 5};

// Gives null for a null model as well as for a model without an object, so callers need one test
// for both.
const kxObject* ObjectOf(const ZeModel* model) {
    return model ? model->GetObject() : nullptr;
}

void Identity(float* m) {
    std::memset(m, 0, 64);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// The product is built in a local array and copied at the end, so out may be the same matrix as a
// or b. ApplyOverride and DrawMatrix depend on this.
void Multiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] =
                a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// m = S(scale) x m: the scale acts first.
void ScaleSelf(ZeMatrix* m, const ZeVector3* scale) {
    const float s[3] = {scale->x, scale->y, scale->z};
    // The fourth row holds the translation and is left out, so scaling does not move the origin.
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 4; ++c) {
            m->m[row * 4 + c] *= s[row];
        }
    }
}

// The bounding sphere of an object entry: the first node's model.
int EntrySphere(void* user_data, float* centre, float* radius) {
    // The user data is the first node of the chain that ZeObject3D::Queue stored in the entry. A
    // result of 0 tells the caller that there is no sphere to use.
    const ZeDrawNode* node = static_cast<const ZeDrawNode*>(user_data);
    const kxObject* object = node ? ObjectOf(node->state.model) : nullptr;
    if (!object) {
        return 0;
    }
    centre[0] = object->sphere[0];
    centre[1] = object->sphere[1];
    centre[2] = object->sphere[2];
    *radius = object->sphere[3];
    return 1;
}

// A count of 0 still asks for one element, so a null result means that the allocation failed. The
// memory is zeroed but no constructor runs, so T must be a plain type.
template <typename T>
T* AllocZeroed(size_t count) {
    void* p = ZeGraphicsAlloc(sizeof(T) * (count > 0 ? count : 1));
    if (p) {
        std::memset(p, 0, sizeof(T) * (count > 0 ? count : 1));
    }
    return static_cast<T*>(p);
}

} // namespace

// ---- construction -----------------------------------------------------------------------------

void ZeObject3D::Init() {
    // Every constructor calls this before any setter. SetModel compares with the stored model and
    // frees the old buffers, so those pointers have to be null by then.
    SetTag(ZE_TAG_ZOBJ);
    m_iKeepAlive = 0;
    std::memset(&m_State, 0, sizeof(m_State));
    m_State.mask_word = 1023;
    m_State.texture_index = -1;
    std::memset(m_Vectors, 0, sizeof(m_Vectors));
    m_iReserved = 0;
    m_pFirstChild = nullptr;
    m_pNextSibling = nullptr;
    m_iVectorMode = 0;
    m_pUserData = nullptr;
    m_iUserSize = 0;
    m_bPaletteMode = 0;
    m_pAdditive = nullptr;
    m_fAdditiveFrame = 0.0f;
    m_pPrevMotion = nullptr;
    m_fPrevFrame = 0.0f;
    m_pPalette = nullptr;
    // Starts dirty so that the first update builds the palette.
    m_bDirty = 1;
    m_bBlendConsumed = 0;
    m_pPoseA = nullptr;
    m_pPoseB = nullptr;
    m_pBlendSource = nullptr;
    m_bHeldBlend = 0;
    m_pHideWords = nullptr;
    m_pOverrides = nullptr;
    ZeMatrixIdentity(&m_Root);
    m_bCopied = 0;
    m_pInstanceWork = nullptr;
    m_pNodeWork = nullptr;
    m_pFlagRecords = nullptr;
    // A container whose base construction failed is not marked loaded or ready.
    if (!IsFailed()) {
        m_iLoadState = ZE_LOAD_STATE_LOADED;
        AddFlags(ZE_CONTAINER_READY);
    }
}

ZeObject3D::ZeObject3D() : ZeContainer() {
    Init();
}

ZeObject3D::ZeObject3D(ZeModel* model) : ZeContainer() {
    Init();
    SetModel(model);
}

ZeObject3D::ZeObject3D(ZeModel* model, ZeMotion* motion) : ZeContainer() {
    Init();
    SetModel(model);
    SetMotion(motion);
}

ZeObject3D::ZeObject3D(ZeModel* model, ZeMotion* motion, ZeTexture* textures) : ZeContainer() {
    Init();
    SetModelMotionTextures(model, motion, textures);
}

ZeObject3D::ZeObject3D(ZeModel* model, ZeTexture* textures) : ZeContainer() {
    Init();
    SetModel(model);
    SetTextureList(textures);
}

// Takes only the model, motion and texture list from the other object. Frame, blend, overrides and
// hidden nodes start at their defaults, and the buffers are the new object's own. A null source
// gives an empty object.
ZeObject3D::ZeObject3D(ZeObject3D* other) : ZeContainer() {
    Init();
    if (other) {
        SetModelMotionTextures(other->m_State.model, other->m_State.motion, other->m_State.textures);
    }
    m_State.pass_mask_check = 1;
    m_bCopied = 1;
}

ZeObject3D::~ZeObject3D() {
    FreeBuffers();
}

// Drops everything sized for the current model, including node overrides and hidden-node words, so
// those settings do not survive a change of model.
void ZeObject3D::FreeBuffers() {
    if (m_pInstanceWork) {
        // The buffers held by the work record must be released while the record still exists; the
        // record itself is freed after that.
        kxReleaseObjectWorkBuffers(static_cast<kxWorkRecord*>(m_pInstanceWork));
        ZeGraphicsFree(m_pInstanceWork);
        m_pInstanceWork = nullptr;
    }
    ZeGraphicsFree(m_pPalette);
    ZeGraphicsFree(m_pPoseA);
    ZeGraphicsFree(m_pPoseB);
    ZeGraphicsFree(m_pHideWords);
    ZeGraphicsFree(m_pOverrides);
    ZeGraphicsFree(m_pNodeWork);
    ZeGraphicsFree(m_pFlagRecords);
    m_pPalette = nullptr;
    m_pPoseA = m_pPoseB = nullptr;
    m_pHideWords = nullptr;
    m_pOverrides = nullptr;
    m_pNodeWork = nullptr;
    m_pFlagRecords = nullptr;
    // m_State carries copies of these pointers and is itself copied into draw nodes, so they must
    // not outlive the buffers.
    m_State.node_work = nullptr;
    m_State.flag_records = nullptr;
    m_State.instance_work = nullptr;
}

// ---- settings ---------------------------------------------------------------------------------

void ZeObject3D::SetModel(ZeModel* model) {
    // Setting the same model again keeps all buffers and per-node settings and merely requests a
    // rebuild.
    if (model != m_State.model) {
        FreeBuffers();
        m_State.model = model;
        const kxObject* object = ObjectOf(model);
        if (object) {
            m_pNodeWork = static_cast<ZePalette*>(ZeGraphicsAlloc(ZeModelGetMatrixWorkSize(model)));
            if (m_pNodeWork) {
                ZePaletteSetup(m_pNodeWork, model);
            }
            m_pFlagRecords = AllocZeroed<ZeNodeFlagRecord>(size_t(object->node_count));
            // Only objects skinned on the CPU need their own work record. If its size is 0, or the
            // allocation or set-up fails, m_pInstanceWork stays null.
            if (object->flags & KX_OBJECT_CPU_SKINNED) {
                kxObject* obj = const_cast<kxObject*>(object);
                const uint32_t size = kxCalcObjectWorkSize(obj, 0);
                void* work = size ? ZeGraphicsAlloc(size) : nullptr;
                if (work && kxSetUpObjectWork(static_cast<kxWorkRecord*>(work), obj, 0) != 0) {
                    m_pInstanceWork = work;
                } else {
                    ZeGraphicsFree(work);
                }
            }
        }
        // Publishes the new pointers to m_State, nulls included, so that draw nodes copied from it
        // see the buffers of this model.
        m_State.node_work = m_pNodeWork;
        m_State.flag_records = m_pFlagRecords;
        m_State.instance_work = m_pInstanceWork;
    }
    m_bDirty = 1;
}

void ZeObject3D::SetMotion(ZeMotion* motion) {
    // The outgoing motion and frame are saved for SetBlendFromPrevious and SetBlendWeight. This
    // happens even if the motion is unchanged, so setting it twice makes the previous motion equal
    // to the current one.
    m_pPrevMotion = m_State.motion;
    m_fPrevFrame = m_State.frame;
    if (motion != m_State.motion) {
        m_State.motion = motion;
        m_bDirty = 1;
    }
}

void ZeObject3D::SetFrame(float frame) {
    if (frame != m_State.frame) {
        m_State.frame = frame;
        m_bDirty = 1;
    }
}

// No rebuild is requested, because the node matrices do not depend on the textures.
void ZeObject3D::SetTextureList(ZeTexture* list) {
    m_State.textures = list;
    m_State.texture_index = -1;
}

void ZeObject3D::SetModelMotionTextures(ZeModel* model, ZeMotion* motion, ZeTexture* list) {
    SetModel(model);
    SetMotion(motion);
    SetTextureList(list);
}

void ZeObject3D::SetBlendMotion(ZeMotion* motion, float frame, float weight) {
    // The weight is held to 0 to 1 before the comparison, so passing 1.5 twice counts as no change
    // the second time.
    weight = std::min(1.0f, std::max(0.0f, weight));
    if (motion == m_State.blend_motion && frame == m_State.blend_frame && weight == m_State.blend_weight) {
        return;
    }
    m_State.blend_motion = motion;
    m_State.blend_frame = frame;
    m_State.blend_weight = weight;
    m_bDirty = 1;
}

void ZeObject3D::SetBlendFromPrevious(float frame, float weight) {
    SetBlendMotion(m_pPrevMotion, frame, weight);
}

// Starts a blend from the previous motion and frame only if none is pending. Queue clears the
// pending blend after each draw, so a fade over several frames calls this before every draw with
// the new weight.
void ZeObject3D::SetBlendWeight(float weight) {
    if (!m_State.blend_motion) {
        SetBlendMotion(m_pPrevMotion, m_fPrevFrame, weight);
    }
}

// Returns the pending blend motion and cancels it. After Queue has used the blend the result is
// null, but the object still becomes dirty because its palette may hold the blended pose.
ZeMotion* ZeObject3D::TakeBlendMotion() {
    ZeMotion* motion = m_State.blend_motion;
    if (motion || m_bBlendConsumed) {
        m_bDirty = 1;
    }
    m_State.blend_motion = nullptr;
    m_bBlendConsumed = 0;
    return motion;
}

void ZeObject3D::SetAdditiveMotion(ZeMotion* motion, float frame) {
    m_pAdditive = motion;
    m_fAdditiveFrame = frame;
    // The additive motion is layered in a pose buffer, and this call allocates it.
    SetPaletteMode(1);
    m_bDirty = 1;
}

void ZeObject3D::SetAdditiveFrame(float frame) {
    m_fAdditiveFrame = frame;
    SetPaletteMode(1);
    m_bDirty = 1;
}

void ZeObject3D::ClearAdditiveMotion() {
    m_pAdditive = nullptr;
    SetPaletteMode(0);
    m_bDirty = 1;
}

void ZeObject3D::SetPaletteMode(int32_t on) {
    m_bPaletteMode = on;
    m_bDirty = 1;
    // Without pose buffers Rebuild fills the palette straight from the motions. The palette itself
    // stays allocated.
    if (!on) {
        ZeGraphicsFree(m_pPoseA);
        ZeGraphicsFree(m_pPoseB);
        m_pPoseA = m_pPoseB = nullptr;
        return;
    }
    // Without a model there is no size to allocate for. The mode is remembered, but the buffers
    // come only with a later call made once a model is set.
    if (m_pPoseA || !ObjectOf(m_State.model)) {
        return;
    }
    const size_t size = ZeModelGetPoseWorkSize(m_State.model);
    m_pPoseA = static_cast<ZePoseBuffer*>(ZeGraphicsAlloc(size));
    m_pPoseB = static_cast<ZePoseBuffer*>(ZeGraphicsAlloc(size));
    // All or nothing: Rebuild tests only m_pPoseA, so a partial failure must leave both pose
    // pointers null.
    if (!m_pPoseA || !m_pPoseB || !EnsurePalette()) {
        ZeGraphicsFree(m_pPoseA);
        ZeGraphicsFree(m_pPoseB);
        m_pPoseA = m_pPoseB = nullptr;
        return;
    }
    ZePoseBufferSetup(m_pPoseA, m_State.model);
    ZePoseBufferSetup(m_pPoseB, m_State.model);
}

// A morph and a morph source exclude each other, so setting one clears the other. The morph is
// tied to the current model here and SetModel does not repeat that, so set the model first.
void ZeObject3D::SetMorph(ZeMorph* morph) {
    m_State.morph = morph;
    m_State.morph_source = nullptr;
    if (morph) {
        morph->SetModel(const_cast<kxObject*>(ObjectOf(m_State.model)));
    }
}

void ZeObject3D::SetMorphSource(ZeMorphMotion* source) {
    m_State.morph_source = source;
    m_State.morph = nullptr;
    if (source) {
        source->SetModel(const_cast<kxObject*>(ObjectOf(m_State.model)));
    }
}

// ---- per-node settings ------------------------------------------------------------------------

ZeMatrix* ZeObject3D::SetNodeOverride(int32_t node, int32_t reset_matrix, int32_t mode) {
    // The count is 0 without a model, so every node index is then rejected.
    const int32_t count = GetNodeCount();
    if (node < 0 || node >= count) {
        return nullptr;
    }
    if (!m_pOverrides) {
        m_pOverrides = AllocZeroed<ZeNodeOverride>(size_t(count));
        if (!m_pOverrides) {
            return nullptr;
        }
        // Zeroed memory would mean mode 0, which multiplies by a zero matrix. Mode -1 marks a node
        // without an override.
        for (int32_t i = 0; i < count; ++i) {
            m_pOverrides[i].mode = -1;
            ZeMatrixIdentity(&m_pOverrides[i].matrix);
        }
    }
    m_pOverrides[node].mode = mode;
    if (reset_matrix) {
        ZeMatrixIdentity(&m_pOverrides[node].matrix);
    }
    m_bDirty = 1;
    // The caller may fill in the matrix through this pointer, which lives until the model changes
    // or the object is destroyed. Writing to it does not mark the object dirty, so a write after
    // the next rebuild needs another call here.
    return &m_pOverrides[node].matrix;
}

void ZeObject3D::SetNodeOverrideMode(int32_t node, int32_t mode) {
    if (node < 0 || node >= GetNodeCount()) {
        return;
    }
    if (!m_pOverrides) {
        // Switching off an override that was never created needs no table, so none is allocated.
        if (mode == -1) {
            return;
        }
        SetNodeOverride(node, 1, mode);
        return;
    }
    if (m_pOverrides[node].mode != mode) {
        m_pOverrides[node].mode = mode;
        m_bDirty = 1;
    }
}

// Sets the modes to -1 but keeps the table and its matrices, so an override can be switched on
// again with its old matrix.
void ZeObject3D::ClearAllNodeOverrides() {
    for (int32_t i = 0; m_pOverrides && i < GetNodeCount(); ++i) {
        SetNodeOverrideMode(i, -1);
    }
}

void ZeObject3D::SetNodeHidden(int32_t node, int32_t on) {
    const int32_t count = GetNodeCount();
    if (node < 0 || node >= count) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return;
    }
    if (!m_pHideWords) {
        m_pHideWords = AllocZeroed<uint16_t>(size_t(count));
        if (!m_pHideWords) {
            return;
        }
    }
    // Only the hidden bit changes; other bits of the word are kept. The words reach the draw
    // buffers in Rebuild or AddChainNode, not here.
    if (on) {
        m_pHideWords[node] = uint16_t(m_pHideWords[node] | ZE_NODE_HIDDEN_BIT);
    } else {
        m_pHideWords[node] = uint16_t(m_pHideWords[node] & ~ZE_NODE_HIDDEN_BIT);
    }
}

// The record is referenced and not copied, so it must stay alive until the rebuild. Rebuild clears
// the flag when it finishes, so a record serves one rebuild and must then be set again.
void ZeObject3D::SetNodeFlagRecord(int32_t node, ZeNodeOverride* record) {
    if (m_pFlagRecords && node >= 0 && node < GetNodeCount()) {
        m_pFlagRecords[node].flags |= ZE_NODE_HAS_OVERRIDE;
        m_pFlagRecords[node].override_record = record;
    }
}

void ZeObject3D::ClearNodeFlagRecords() {
    for (int32_t i = 0; m_pFlagRecords && i < GetNodeCount(); ++i) {
        m_pFlagRecords[i].flags &= ~ZE_NODE_HAS_OVERRIDE;
    }
}

void ZeObject3D::SetTextureOffset(int32_t channel, float u, float v) {
    // A negative channel means all 20; otherwise channels count from 0 here, unlike in the two
    // functions below.
    if (channel < 0) {
        for (int c = 0; c < 20; ++c) {
            m_State.offset_u[c] = u;
            m_State.offset_v[c] = v;
        }
    } else if (channel < 20) {
        m_State.offset_u[channel] = u;
        m_State.offset_v[channel] = v;
    }
}

void ZeObject3D::AddTextureOffset(int32_t index, float du, float dv) {
    // Index 0 moves the first two channels together. From 1 on the index is one above the channel,
    // so index 3 moves channel 2 and index 20 the last one.
    if (index == 0) {
        for (int c = 0; c < 2; ++c) {
            m_State.offset_u[c] += du;
            m_State.offset_v[c] += dv;
        }
    } else if (index > 0 && index <= 20) {
        m_State.offset_u[index - 1] += du;
        m_State.offset_v[index - 1] += dv;
    }
}

void ZeObject3D::GetTextureOffset(int32_t index, float* u, float* v) const {
    // Index 0, negative values and index 1 all read channel 0. Above 20 the outputs are left
    // unwritten.
    const int32_t c = index > 0 ? index - 1 : 0;
    if (c >= 20) {
        return;
    }
    if (u) {
        *u = m_State.offset_u[c];
    }
    if (v) {
        *v = m_State.offset_v[c];
    }
}

void ZeObject3D::SetVectors(const ZeVector* vectors) {
    if (vectors) {
        // Copies the full array whatever the vector mode is, so the caller must supply that many
        // vectors. They are used only while the object has a vector mode of its own.
        std::memcpy(m_Vectors, vectors, sizeof(m_Vectors));
    }
}

// ---- node matrices ----------------------------------------------------------------------------

int32_t ZeObject3D::GetNodeCount() const {
    const kxObject* object = ObjectOf(m_State.model);
    return object ? object->node_count : 0;
}

float ZeObject3D::GetEndFrame() const {
    return m_State.motion ? m_State.motion->GetEndFrame() : 0.0f;
}

// Reads an existing palette as it stands, even when the object is dirty; update first if settings
// have changed. Without a palette the matrix is computed from the motion or base pose, and blends
// and overrides have no part in it. On failure out is the identity and the result 0.
int ZeObject3D::GetNodeMatrix(ZeMatrix* out, int32_t node) {
    const kxObject* object = ObjectOf(m_State.model);
    if (!object || node < 0 || node >= object->node_count) {
        ZeMatrixIdentity(out);
        return 0;
    }
    if (m_pPalette) {
        // Each node takes 16 floats, so node 3 starts at float 48.
        std::memcpy(out->m, m_pPalette->node_matrices + size_t(node) * 16, 64);
    } else if (m_State.motion && m_State.motion->GetMotion()) {
        kxCalcNodeMotionMatrix(out->m, const_cast<kxObject*>(object), node, m_State.motion->GetMotion(),
                               m_State.frame, nullptr);
    } else {
        kxCalcNodeBaseMatrix(out->m, object, node, nullptr);
    }
    return 1;
}

int ZeObject3D::GetNodeWorldMatrix(ZeMatrix* out, const ZeMatrix* parent, int32_t node) {
    ZeMatrix m;
    const int ok = GetNodeMatrix(&m, node);
    // out = parent x node matrix.
    Multiply(out->m, parent->m, m.m);
    return ok;
}

// Builds the transform in the same order as DrawTransformed, so a node can be located for an
// object drawn that way. Null parts are skipped.
int ZeObject3D::GetNodeMatrixTransformed(ZeMatrix* out, const ZeVector3* translation, const ZeVector3i* angles,
                                         const ZeVector3* scale, int32_t node) {
    ZeMatrix t;
    ZeMatrixIdentity(&t);
    if (translation) {
        ZeMatrixTranslateSelf(&t, translation);
    }
    if (angles) {
        ZeMatrixRotateZYXSelf(&t, angles->x, angles->y, angles->z);
    }
    if (scale) {
        ScaleSelf(&t, scale);
    }
    ZeMatrix m;
    const int ok = GetNodeMatrix(&m, node);
    Multiply(out->m, t.m, m.m);
    return ok;
}

// Rebuilds only when something changed. The root matrix is the one OverrideCallback saved, taken
// before any override of node 0; out may be null if only the update is wanted.
void ZeObject3D::UpdateAndGetRootMatrix(ZeMatrix* out) {
    if (m_bDirty) {
        Rebuild();
    }
    if (out) {
        *out = m_Root;
    }
}

void ZeObject3D::UpdateNodeMatrices() {
    // Once a palette exists it is what gets drawn, so it is refilled even when the object is not
    // dirty.
    if (m_bDirty || m_pPalette) {
        Rebuild();
        return;
    }
    const kxObject* object = ObjectOf(m_State.model);
    if (!object || !m_pNodeWork || m_State.blend_motion) {
        return;
    }
    if (m_State.motion && m_State.motion->GetMotion()) {
        kxCalcMotionMatrices(m_pNodeWork->node_matrices, const_cast<kxObject*>(object), m_State.motion->GetMotion(),
                             m_State.frame, nullptr);
    } else {
        kxCalcBasePoseMatrices(m_pNodeWork->node_matrices, object, nullptr);
    }
}

int ZeObject3D::UpdatePalette(const ZeMatrix* matrices, int32_t count) {
    if (!ObjectOf(m_State.model) || !EnsurePalette()) {
        return 0;
    }
    ZePaletteLoad(m_pPalette, 0, matrices, count);
    // Marks the loaded matrices as current. Otherwise the next update would replace them with the
    // motion's pose, as will happen after any setter that marks the object dirty.
    m_bDirty = 0;
    return 1;
}

// Creates the palette on first use. From then on the object is drawn from it, because AddChainNode
// puts the pointer into each draw node.
int ZeObject3D::EnsurePalette() {
    if (m_pPalette) {
        return 1;
    }
    if (!ObjectOf(m_State.model)) {
        return 0;
    }
    m_pPalette = static_cast<ZePalette*>(ZeGraphicsAlloc(ZeModelGetMatrixWorkSize(m_State.model)));
    if (!m_pPalette) {
        return 0;
    }
    ZePaletteSetup(m_pPalette, m_State.model);
    return 1;
}

void ZeObject3D::ApplyOverride(ZeMatrix* m, const ZeMatrix* r, int32_t mode) {
    // The translation sits in elements 12 to 14, so the modes below can change it apart from the
    // rest.
    float* t = m->m + 12;
    switch (mode) {
    case 0:
        Multiply(m->m, m->m, r->m);
        break;
    case 1:
        *m = *r;
        break;
    case 2:
        std::memcpy(t, r->m + 12, 3 * sizeof(float));
        break;
    case 3:
        // Twelve floats are the first three rows: rotation and scale are replaced and the
        // translation stays.
        std::memcpy(m->m, r->m, 12 * sizeof(float));
        break;
    case 4:
        t[0] = t[1] = t[2] = 0.0f;
        break;
    case 5: {
        // Identity overwrites the whole matrix, so the translation and the last element are saved
        // first and put back. Only rotation and scale are lost.
        const float t3[3] = {t[0], t[1], t[2]};
        const float w = m->m[15];
        Identity(m->m);
        std::memcpy(m->m + 12, t3, sizeof(t3));
        m->m[15] = w;
        break;
    }
    case 6:
        // Modes 6 to 8 clear two axes of the translation and keep z, x and y in turn; modes 9 to
        // 11 clear x, y or z alone.
        t[0] = t[1] = 0.0f;
        break;
    case 7:
        t[1] = t[2] = 0.0f;
        break;
    case 8:
        t[0] = t[2] = 0.0f;
        break;
    case 9:
        t[0] = 0.0f;
        break;
    case 10:
        t[1] = 0.0f;
        break;
    case 11:
        t[2] = 0.0f;
        break;
    default:
        break;
    }
}

void ZeObject3D::OverrideCallback(int32_t node, ZeMatrix* matrix, ZeNodeOverride* record) {
    // The callback receives no object, so g_rebuilding tells it whose root to store. This comes
    // before the override, so m_Root holds the root as the motion gives it.
    if (node == 0 && g_rebuilding) {
        g_rebuilding->m_Root = *matrix;
    }
    if (record) {
        ApplyOverride(matrix, &record->matrix, record->mode);
    }
}

// Fills the palette along one of several paths, chosen by whether a motion, a blend and pose
// buffers exist. If there is no object or palette it returns with m_bDirty unchanged, so a later
// call tries again. Only one rebuild can run at a time, because g_rebuilding is shared.
void ZeObject3D::Rebuild() {
    const kxObject* object = ObjectOf(m_State.model);
    if (!object || !EnsurePalette()) {
        return;
    }
    const int32_t count = object->node_count;
    ZeSetMatrixCallback(&ZeObject3D::OverrideCallback);
    g_rebuilding = this;
    // Nodes with an active override are flagged for this rebuild, replacing a record given through
    // SetNodeFlagRecord for the same node.
    for (int32_t i = 0; m_pOverrides && m_pFlagRecords && i < count; ++i) {
        if (m_pOverrides[i].mode != -1) {
            m_pFlagRecords[i].flags |= ZE_NODE_HAS_OVERRIDE;
            m_pFlagRecords[i].override_record = &m_pOverrides[i];
        }
    }
    const ZeNodeFlagRecord* records = m_pFlagRecords;
    // Remains the root if the callback never sees node 0.
    ZeMatrixIdentity(&m_Root);
    if (!m_State.motion) {
        ZePaletteFillBase(m_pPalette, m_State.model, records);
    } else if (!m_State.blend_motion) {
        if (m_pPoseA) {
            ZePoseFillMotion(m_pPoseA, m_State.model, m_State.motion, m_State.frame);
            if (m_pAdditive) {
                ZePoseLayerMotion(m_pPoseA, m_State.model, m_pAdditive, m_fAdditiveFrame);
            }
            ZePaletteFillPose(m_pPalette, m_State.model, m_pPoseA, records);
        } else {
            ZePaletteFillMotion(m_pPalette, m_State.model, m_State.motion, m_State.frame, records);
        }
    } else if (m_pPoseA) {
        if (m_bHeldBlend) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        } else {
            ZePoseFillBlend(m_pPoseA, m_State.model, m_State.motion, m_State.frame, m_State.blend_motion,
                            m_State.blend_frame, m_State.blend_weight);
            // Remembers which motion was blended in, since Queue clears m_State.blend_motion after
            // drawing.
            m_pBlendSource = m_State.blend_motion;
            ZePaletteFillPose(m_pPalette, m_State.model, m_pPoseA, records);
        }
    } else {
        ZePaletteFillBlend(m_pPalette, m_State.model, m_State.motion, m_State.frame, m_State.blend_motion,
                           m_State.blend_frame, m_State.blend_weight, records);
    }
    g_rebuilding = nullptr;
    m_bDirty = 0;
    // The flags are valid for this rebuild alone. Clearing them lets an override that is later
    // switched off disappear without further work.
    for (int32_t i = 0; m_pFlagRecords && i < count; ++i) {
        m_pFlagRecords[i].flags &= ~ZE_NODE_HAS_OVERRIDE;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t word = m_pHideWords ? m_pHideWords[i] : 0;
        m_pPalette->node_flags[i] = word;
        m_pPalette->hide_words[i] = (word & ZE_NODE_HIDDEN_BIT) ? 1u : 0u;
        // The hidden state goes to both buffers, so it holds whichever of them the draw uses.
        if (m_pNodeWork) {
            m_pNodeWork->node_flags[i] = word;
            m_pNodeWork->hide_words[i] = m_pPalette->hide_words[i];
        }
    }
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

struct ChainBuilder {
    ZeEnv* env;
    intptr_t a, b, c, d, e;
    ZeDrawNode* first = nullptr;
    ZeDrawNode* last = nullptr;
    // Once set, no further node is added, and Queue then drops the whole chain.
    bool failed = false;
};

} // namespace

static ZeDrawNode* AddChainNode(ChainBuilder* chain, ZeObject3D* object, ZeDrawNode* parent, bool first) {
    if (chain->failed) {
        return nullptr;
    }
    const bool needs_rebuild = object->m_pPalette || object->m_pOverrides || object->m_pFirstChild;
    if (needs_rebuild) {
        if (parent && !first) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        } else if (object->m_bDirty) {
            object->UpdateAndGetRootMatrix(nullptr);
        }
    } else if (object->m_pHideWords && object->m_pNodeWork) {
        for (int32_t i = 0; i < object->GetNodeCount(); ++i) {
            const uint16_t word = object->m_pHideWords[i];
            object->m_pNodeWork->node_flags[i] = word;
            object->m_pNodeWork->hide_words[i] = (word & ZE_NODE_HIDDEN_BIT) ? 1u : 0u;
        }
    }
    ZeDrawNode* node = static_cast<ZeDrawNode*>(ZeWorkAlloc(sizeof(ZeDrawNode)));
    if (!node) {
        chain->failed = true;
        return nullptr;
    }
    std::memset(static_cast<void*>(node), 0, sizeof(*node));
    // A snapshot: setters called after queuing do not alter this draw. The buffers it points to
    // are shared, though, so a later rebuild before drawing does show.
    node->state = object->m_State;
    // The object's own mode wins; 0 falls back to the current environment, and the vectors below
    // come from the same source as the mode.
    const int32_t mode = object->m_iVectorMode != 0 ? object->m_iVectorMode : chain->env->GetVectorMode();
    node->vector_count = (mode >= 0 && mode < 7) ? kVectorCounts[mode] : 0;
    if (node->vector_count != 0) {
        const ZeVector* vectors = object->m_iVectorMode != 0 ? object->m_Vectors : chain->env->GetVectorBlock();
        std::memcpy(node->vectors, vectors, sizeof(node->vectors));
    }
    node->palette = object->m_pPalette;
    node->value_a = chain->a;
    node->value_b = chain->b;
    node->value_c = chain->c;
    node->value_d = chain->d;
    node->value_e = chain->e;
    if (object->m_pUserData && object->m_iUserSize > 0) {
        void* copy = ZeWorkAlloc(size_t(object->m_iUserSize));
        if (!copy) {
            chain->failed = true;
            return nullptr;
        }
        // The data is copied because the draw runs later, so the caller's buffer is needed only
        // until queuing returns.
        std::memcpy(copy, object->m_pUserData, size_t(object->m_iUserSize));
        node->user_data = copy;
        node->user_size = object->m_iUserSize;
    }
    node->parent = parent;
    // Nodes are appended, so the chain keeps the order in which the objects were visited. A node
    // whose user data could not be copied never gets this far.
    if (chain->last) {
        chain->last->next = node;
    } else {
        chain->first = node;
    }
    chain->last = node;
    return node;
}

// This object, then its children; siblings are walked by the caller.
static void AddChainTree(ChainBuilder* chain, ZeObject3D* object, ZeDrawNode* parent, bool first) {
    // The parent is added before its children, so it comes first in the chain and its node exists
    // for them to point to.
    ZeDrawNode* node = AddChainNode(chain, object, parent, first);
    if (!node) {
        return;
    }
    for (ZeObject3D* child = object->m_pFirstChild; child && !chain->failed; child = child->m_pNextSibling) {
        AddChainTree(chain, child, node, false);
    }
}

// Turns this object, its children and its following siblings into one chain of draw nodes under a
// single environment entry. Returns 0 on success as well as on failure, so the result tells a
// caller nothing.
int ZeObject3D::Queue(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) {
    ZeModel* model = m_State.model;
    if (!model || model->GetLoadState() != ZE_LOAD_STATE_LOADED || !model->GetObject()) {
        return 0;
    }
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env) {
        return 0;
    }
    ZeLwkEnvEntry* entry = env->AddObjectEntry();
    if (!entry) {
        return 0;
    }
    ZeSortSetSphereQuery(&EntrySphere);
    ChainBuilder chain{env, a, b, c, d, e};
    AddChainTree(&chain, this, nullptr, true);
    for (ZeObject3D* sibling = m_pNextSibling; sibling && !chain.failed; sibling = sibling->m_pNextSibling) {
        AddChainTree(&chain, sibling, nullptr, false);
    }
    // The callback is attached only to a complete chain; if memory ran out, no part of the tree is
    // drawn.
    if (!chain.failed && chain.first) {
        entry->SetCallback(&ZeModelDrawCallback);
        entry->SetUserData(chain.first);
    }
    // A blend lasts for one draw and is cleared only now, after the nodes have copied m_State.
    // m_bBlendConsumed lets TakeBlendMotion request a rebuild without it. Blends of children and
    // siblings are not cleared here.
    if (m_State.blend_motion) {
        m_State.blend_motion = nullptr;
        m_bBlendConsumed = 1;
    }
    return 0;
}

int ZeObject3D::Draw() {
    return Queue(0, 0, 0, 0, 0);
}

// The pointer stays set, so later plain Draw calls copy the same data again. It must remain valid
// until it is replaced.
int ZeObject3D::DrawWithUserData(const void* data, int32_t size) {
    m_pUserData = const_cast<void*>(data);
    m_iUserSize = size;
    ZeModelInstance* instance = m_State.model ? m_State.model->GetInstance() : nullptr;
    if (instance) {
        instance->user_data = const_cast<void*>(data);
        instance->user_size = size;
    }
    return Draw();
}

int ZeObject3D::DrawMatrix(const ZeMatrix* matrix) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env || !matrix) {
        return 0;
    }
    ZeMatrix* top = env->PushMatrix();
    if (!top) {
        return 0;
    }
    // The given matrix goes on the left and so acts before the environment's current one. Drawing
    // happens while this top is in place, and the pop afterwards restores the stack.
    Multiply(top->m, matrix->m, top->m);
    Draw();
    env->PopMatrix();
    return 0;
}

int ZeObject3D::DrawTransformed(const ZeVector3* translation, const ZeVector3i* angles, const ZeVector3* scale) {
    ZeEnv* env = ZeGetCurrentEnv();
    if (!env) {
        return 0;
    }
    ZeMatrix* top = env->PushMatrix();
    if (!top) {
        return 0;
    }
    // Each step acts before those already applied, so a point is scaled first, then rotated, then
    // moved.
    if (translation) {
        ZeMatrixTranslateSelf(top, translation);
    }
    if (angles) {
        ZeMatrixRotateZYXSelf(top, angles->x, angles->y, angles->z);
    }
    if (scale) {
        ScaleSelf(top, scale);
    }
    Draw();
    env->PopMatrix();
    return 0;
}

int ZeObject3D::DrawInstances(const ZeMatrix* matrices, int32_t count) {
    if (!matrices || count <= 0) {
        return 0;
    }
    // The entry is drawn later in the frame: it keeps a copy of the matrices.
    ZeMatrix* copy = static_cast<ZeMatrix*>(ZeWorkAlloc(sizeof(ZeMatrix) * size_t(count)));
    if (!copy) {
        return 0;
    }
    std::memcpy(static_cast<void*>(copy), matrices, sizeof(ZeMatrix) * size_t(count));
    // The copied matrices travel as value_a and their count as value_b of each node.
    return Queue(reinterpret_cast<intptr_t>(copy), count, 0, 0, 0);
}

int ZeObject3D::DrawInstanceMotions(const ZeMatrix* matrices, int32_t count, ZeMotion* const* motions,
                                    const float* frames) {
    if (!matrices || count <= 0) {
        return 0;
    }
    ZeMatrix* copy = static_cast<ZeMatrix*>(ZeWorkAlloc(sizeof(ZeMatrix) * size_t(count)));
    ZeMotion** motion_copy = static_cast<ZeMotion**>(ZeWorkAlloc(sizeof(ZeMotion*) * size_t(count)));
    float* frame_copy = static_cast<float*>(ZeWorkAlloc(sizeof(float) * size_t(count)));
    // All three arrays are needed; if one is missing, nothing is queued.
    if (!copy || !motion_copy || !frame_copy) {
        return 0;
    }
    std::memcpy(static_cast<void*>(copy), matrices, sizeof(ZeMatrix) * size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // Without a motion list each instance gets a null motion; without a frame list each one
        // uses the object's current frame.
        motion_copy[i] = motions ? motions[i] : nullptr;
        frame_copy[i] = frames ? frames[i] : m_State.frame;
    }
    return Queue(reinterpret_cast<intptr_t>(copy), count, 0, reinterpret_cast<intptr_t>(motion_copy),
                 reinterpret_cast<intptr_t>(frame_copy));
}

int ZeObject3D::DrawStub(int32_t value) {
    // value_c must be nonzero to set this draw apart from the others, which pass 0 there, so a
    // value of 0 is sent as 1.
    return Queue(0, 0, value != 0 ? value : 1, 0, 0);
}
