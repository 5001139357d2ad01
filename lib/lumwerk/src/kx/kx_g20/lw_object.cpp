/*
 * Builds, animates and draws one instance of a borrowed model, keeping what differs per instance
 * (matrix palette, texture records, coordinate offsets and optional morph, material and skinning
 * data) in its own heap blocks. The constructor sizes those blocks from the model and marks the
 * object failed when a required one is missing; evaluation and drawing check this through Ready.
 * Morph and material frames are evaluated as they are set, while the node frame is stored and used
 * when Draw evaluates the palette or a node matrix is requested. Draw collects override flags,
 * sets library state and ends in DrawObject.
 */
#include "kx/kx_g20/lw_object.h"

#include "common/lwk_camera.h"
#include "common/lwk_data_transfer.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_texture_list.h"
#include "kx/kx_camera.h"
#include "kx/kx_draw.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_light.h"
#include "kx/kx_material.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_math.h"
#include "kx/kx_morph.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_skin.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"

#include <cstring>

namespace {

const char kSource[] = "lw_object";

constexpr uint32_t kBufferAlign = 16;
// The low ten bits. Sizing, setting up and applying the morph copy all pass this same mask, so the
// block's size and layout agree with what is later written into it.
constexpr uint32_t kMorphMask = 1023;
// Upper limit on the texture units Draw sends offsets to; the offset arrays themselves are sized
// by the model's texture name count.
constexpr int32_t kOverrideCount = 16;
constexpr size_t kMatrixBytes = 16 * sizeof(float);
constexpr int kProjectedTextureKind = 5;

// Device filter values (1 point, 2 linear, 3 anisotropic) of a name record's filter indices.
constexpr uint32_t kMinFilters[18] = {1, 2, 1, 2, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr uint32_t kMagFilters[3] = {1, 2, 3};

// The options of the object drawing now, for the material callback.
uint32_t g_drawOptions = 0;

// Null on failure, so callers must test the result. Zeroing matters because the palette, weights
// and offsets can be read before anything is evaluated into them. The __LINE__ here is this
// helper's own, so the heap sees the same source position for each block taken through it.
void* AllocZeroed(size_t size) {
    void* p = LwkAllocData(size, kBufferAlign, kSource, __LINE__);
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

// Frees a data-heap block; nothing for null (the heaps refuse null).
void FreeData(void* p) {
    if (p != nullptr) {
        LwkFreeData(p, kSource, __LINE__);
    }
}

} // namespace

// The callback receives just the draw block, so the drawing object's options reach it through
// g_drawOptions. The flags are ORed into the entry's material in place and nothing here clears
// them again. A block without a material entry still goes on to the default material step.
int LwObjectMaterialCallback(kxDrawBlock* block) {
    if (block != nullptr && block->material_entry != nullptr) {
        kxMaterial* material = kxEntryMaterial(block->material_entry);
        if (material != nullptr) {
            if (!(g_drawOptions & LW_OBJECT_KEEP_MATERIAL_FLAG_8)) {
                material->flags |= 0x8;
            }
            if (!(g_drawOptions & LW_OBJECT_KEEP_MATERIAL_FLAG_4)) {
                material->flags |= 0x4;
            }
        }
    }
    return kxApplyMaterialForward(block);
}

// ---- LwObjectBase ------------------------------------------------------------------------------

int LwObjectBase::SetFrame(float) {
    return 0;
}
int LwObjectBase::SetMorphFrame(int32_t) {
    return 0;
}
int LwObjectBase::Draw(int32_t, const float*, int32_t) {
    return 0;
}
int LwObjectBase::GetTargetMatrixByKey(float*, const float*, const char*) {
    return 0;
}
int LwObjectBase::GetTargetMatrixByIndex(float*, const float*, int32_t) {
    return 0;
}
int LwObjectBase::GetNodeMatrixByKey(float*, const char*) {
    return 0;
}
int LwObjectBase::GetNodeMatrix(float*, int32_t) {
    return 0;
}
// The 0 answered by these setters does not mean refusal, unlike the 0 of the derived class's frame
// setters.
int LwObjectBase::SetModel(LwModelBase* model) {
    m_baseModel = model;
    return 0;
}
int LwObjectBase::SetMotion(LwMotionBase* motion) {
    m_baseMotion = motion;
    return 0;
}
int LwObjectBase::SetTextureList(LwTextureListBase* list) {
    m_baseTextureList = list;
    return 0;
}

// ---- LwObjectG20Base ---------------------------------------------------------------------------

LwObjectG20Base::LwObjectG20Base(LwModelG20Base* model, LwMotion* motion, LwTextureList* textureList,
                                 LwMorphMotion* morphMotion, LwMaterialMotion* materialMotion)
    : m_model(model),
      m_motion(motion),
      m_textureList(textureList),
      m_morphMotion(morphMotion),
      m_materialMotion(materialMotion),
      m_reserved1(0),
      m_frame(0.0f),
      m_morphFrame(0),
      m_materialFrame(0),
      m_blendMode(3),
      m_colorOverride(0),
      m_color(0xFFFFFFFFu),
      m_reserved2(0),
      m_skipDraw(0),
      m_texOverride(0),
      m_uOffsets(nullptr),
      m_vOffsets(nullptr),
      m_overrideCount(kOverrideCount),
      m_options(0),
      m_evaluated(0),
      m_palette(nullptr),
      m_instanceState(nullptr),
      m_instanceBuffer(nullptr),
      m_drawFlags(0),
      m_drawFlags2(0),
      m_matrixStack(nullptr),
      m_morphCopy(nullptr),
      m_morphWeights(nullptr),
      m_materialCopy(nullptr),
      m_projScale(1.0006f),
      m_projBias(-0.0006f),
      m_ownWork(nullptr),
      m_projRecord() {
    // Must come before BuildInstanceState, which dereferences the model unchecked.
    if (m_model == nullptr || m_model->GetObject() == nullptr) {
        SetFailed();
        return;
    }
    kxObject* object = m_model->GetObject();
    // A failure inside only marks the object; construction carries on, and the destructor frees
    // whatever was obtained because members never filled stay null.
    BuildInstanceState();

    m_matrixStack = static_cast<kxMatrixStack*>(LwkDataTransferFindNamed(LW_KX_MATRIX_STACK_NAME, nullptr, nullptr));
    // At least one matrix is allocated, so a node count of zero does not turn into a zero-size
    // request. A model with 20 nodes gets 20 * 64 = 1280 bytes.
    const int32_t nodes = object->node_count > 0 ? object->node_count : 1;
    m_palette = static_cast<float*>(AllocZeroed(kMatrixBytes * size_t(nodes)));
    if (m_matrixStack == nullptr || m_palette == nullptr) {
        SetFailed();
        return;
    }

    // Morphing is optional: if the copy or the weights cannot be had, the object is not failed.
    // SetMorphFrame then skips the evaluation, and without a copy DrawObject falls back to the
    // model's own object.
    const kxMorphSet* targets = m_model->GetMorphTargets();
    if (targets != nullptr) {
        const uint32_t size = kxCalcMorphWorkSize(object, targets, kMorphMask);
        void* copy = size != 0 ? AllocZeroed(size) : nullptr;
        const int32_t count = targets->target_count > 0 ? targets->target_count : 1;
        m_morphWeights = static_cast<float*>(AllocZeroed(sizeof(float) * size_t(count)));
        // The block becomes a member only after set-up succeeds; otherwise it is freed at once, so
        // a non-null m_morphCopy is always one the destructor may hand to kxReleaseMorphWork.
        if (copy != nullptr && kxSetUpMorphWork(copy, object, targets, kMorphMask) != 0) {
            m_morphCopy = static_cast<kxObject*>(copy);
        } else {
            FreeData(copy);
        }
    }
    // The copy depends on the motion given at construction; without motion data none is made, and
    // SetMaterialFrame only stores its frame. As with morphing, a failure here leaves the object
    // usable.
    const kxMotion* materialData = m_materialMotion != nullptr ? m_materialMotion->GetMotion() : nullptr;
    if (materialData != nullptr) {
        const uint32_t size = kxCalcMaterialInstanceSize(object, materialData);
        void* copy = size != 0 ? AllocZeroed(size) : nullptr;
        if (copy != nullptr && kxCopyMaterialInstance(copy, object, materialData) == 1) {
            m_materialCopy = static_cast<kxObject*>(copy);
        } else {
            FreeData(copy);
        }
    }
    // Unlike the two copies above, this record is required: DrawObject needs it for the skinned
    // sets, so failing to get it fails the object.
    if (object->flags & KX_OBJECT_CPU_SKINNED) {
        const uint32_t size = kxCalcObjectWorkSize(object, 0);
        m_ownWork = static_cast<kxWorkRecord*>(AllocZeroed(size));
        if (m_ownWork == nullptr) {
            SetFailed();
            return;
        }
        kxSetUpObjectWork(m_ownWork, object, 0);
    }
}

LwObjectG20Base::~LwObjectG20Base() {
    // The release calls take the records themselves, so they have to run before the blocks holding
    // those records are freed below.
    if (m_ownWork != nullptr) {
        kxReleaseObjectWorkBuffers(m_ownWork);
    }
    if (m_morphCopy != nullptr) {
        kxReleaseMorphWork(m_morphCopy);
    }
    if (m_materialCopy != nullptr) {
        kxReleaseMaterialInstance(m_materialCopy);
    }
    // The instance state's records borrow the texture list's textures: nothing is released.
    FreeData(m_instanceBuffer);
    FreeData(m_uOffsets);
    FreeData(m_vOffsets);
    FreeData(m_palette);
    FreeData(m_morphCopy);
    FreeData(m_morphWeights);
    FreeData(m_materialCopy);
    FreeData(m_ownWork);
}

// Makes one texture record per name in the model, in the same order. A model without texture names
// returns early and is not failed; its offset arrays stay null, which makes SetTexCoordOffset
// refuse.
void LwObjectG20Base::BuildInstanceState() {
    const kxTexListData* names = m_model->GetTextureNames();
    if (names == nullptr || names->count == 0) {
        return;
    }
    const uint32_t count = names->count;
    m_instanceBuffer = AllocZeroed(kxCalcTexListSize(count));
    m_uOffsets = static_cast<float*>(AllocZeroed(sizeof(float) * count));
    m_vOffsets = static_cast<float*>(AllocZeroed(sizeof(float) * count));
    if (m_instanceBuffer == nullptr || m_uOffsets == nullptr || m_vOffsets == nullptr) {
        SetFailed();
        return;
    }
    // The list is laid out inside m_instanceBuffer, which is why the destructor frees the buffer
    // and never m_instanceState.
    kxInitTexList(&m_instanceState, count, m_instanceBuffer);
    const kxTexListEntry* entries = names->entries.get();
    for (uint32_t i = 0; i < count; ++i) {
        const kxTexListEntry& entry = entries[i];
        kxTextureRecord& record = m_instanceState->records[i];
        // Textures are looked up by name once, here. Giving the object another list later through
        // SetTextureList does not change these records.
        record.texture = m_textureList != nullptr ? m_textureList->FindByName(entry.name.get()) : nullptr;
        record.user_word_a = entry.user_word_a;
        record.user_word_b = entry.user_word_b;
        record.user_word_c = int32_t(entry.flags);
        record.filter_preset = entry.filter_preset;
        record.magnification_kind = entry.magnification_kind;
        // Indices past the tables fall back to 1, point filtering. For example, preset 6 gives 3
        // (anisotropic), preset 1 gives 2 (linear) and preset 18 gives 1.
        record.min_filter = entry.filter_preset < 18 ? kMinFilters[entry.filter_preset] : 1;
        record.mag_filter = entry.magnification_kind < 3 ? kMagFilters[entry.magnification_kind] : 1;
    }
}

// Tests the model as well as the failed flag, since SetModel can replace it with null after a
// successful construction.
bool LwObjectG20Base::Ready() const {
    return !IsFailed() && m_model != nullptr && m_model->GetObject() != nullptr;
}

kxMotion* LwObjectG20Base::NodeMotion() const {
    return m_motion != nullptr ? m_motion->GetMotion() : nullptr;
}

// Only stores the frame; the node matrices are computed later. The cleared flags belong to the
// model, so objects sharing a model also share them.
int LwObjectG20Base::SetFrame(float frame) {
    if (!Ready()) {
        return 0;
    }
    m_frame = frame;
    const int32_t nodes = m_model->GetNodeCount();
    if (m_model->GetNodeFlags() != nullptr && nodes > 0) {
        std::memset(m_model->GetNodeFlags(), 0, sizeof(uint32_t) * size_t(nodes));
    }
    return 1;
}

int LwObjectG20Base::SetMorphFrame(int32_t frame) {
    if (!Ready()) {
        return 0;
    }
    m_morphFrame = frame;
    const kxMorphSet* targets = m_model->GetMorphTargets();
    const kxMotion* motion = m_morphMotion != nullptr ? m_morphMotion->GetMotion() : nullptr;
    // The weights have to be evaluated first, as applying the targets reads them. The model's own
    // object is passed as the source and the copy as the destination, so other instances keep
    // their unmorphed data.
    if (targets != nullptr && motion != nullptr && m_morphCopy != nullptr && m_morphWeights != nullptr) {
        kxEvalMorphMotion(m_morphWeights, targets, motion, float(frame));
        kxApplyMorphTargets(m_morphCopy, m_model->GetObject(), targets, m_morphWeights, kMorphMask);
    }
    return 1;
}

// The frame is stored even for a failed object; only the evaluation depends on Ready.
void LwObjectG20Base::SetMaterialFrame(int32_t frame) {
    m_materialFrame = frame;
    const kxMotion* motion = m_materialMotion != nullptr ? m_materialMotion->GetMotion() : nullptr;
    if (Ready() && m_materialCopy != nullptr && motion != nullptr) {
        kxEvalMaterialMotion(m_materialCopy, m_model->GetObject(), motion, float(frame));
    }
}

int LwObjectG20Base::SetTexCoordOffset(int32_t index, float u, float v) {
    // Testing m_uOffsets alone is enough: if only the second array could not be allocated, the
    // object was failed and Ready already refuses.
    if (!Ready() || m_uOffsets == nullptr || index < 0 || index >= m_model->GetTextureCount()) {
        return 0;
    }
    m_texOverride = 1;
    m_uOffsets[index] = u;
    m_vOffsets[index] = v;
    return 1;
}

// Callers must have passed Ready. Skinning comes last because it reads the palette and node flags
// that the pose evaluation has just written. Without motion data the base pose is used and m_frame
// has no effect.
void LwObjectG20Base::Evaluate(const float* root) {
    kxObject* object = m_model->GetObject();
    uint32_t* flags = m_model->GetNodeFlags();
    kxMotion* motion = NodeMotion();
    if (motion != nullptr) {
        kxEvalMotionToMatrixStack(m_palette, flags, object, motion, m_frame, root, m_matrixStack, 0);
    } else {
        kxEvalBasePoseToMatrixStack(m_palette, flags, object, root, m_matrixStack, 0);
    }
    if (m_ownWork != nullptr) {
        kxSkinObjectWork(m_ownWork, m_palette, flags, 0);
    }
}

void LwObjectG20Base::SetUpProjectedTexture(const float* world) {
    LwTextureList* list = LwkFindExtTexture(kProjectedTextureKind, -1);
    LwkDirectXDevice* device = LwkGetDevice();
    if (list == nullptr || device == nullptr || device->GetViewStackTop() == nullptr) {
        return;
    }
    m_projRecord.texture = list->GetTexture(0);
    float matrix[16];
    kxInvertMatrix(matrix, world);
    kxMultiplyMatrix(matrix, device->GetViewStackTop(), matrix);
    kxMultiplyProjection(matrix, device->GetProjection(), matrix);
    // Moves projected coordinates into texture space: after the divide, x from -1 to 1 becomes 0
    // to 1, and y is flipped, so y = 1 becomes 0. With the default scale 1.0006 and bias -0.0006,
    // depth 1 stays 1 and depth 0 becomes -0.0006.
    kxPreScaleMatrix(matrix, 0.5f, -0.5f, m_projScale, matrix);
    kxPreTranslateMatrix(matrix, 0.5f, 0.5f, m_projBias, matrix);
    kxSamplerParams params;
    kxInitProjTexParam(&params);
    params.address_u = params.address_v = params.address_w = 3;
    kxSetProjTexture(0, &m_projRecord, matrix, 0.3f, 0.3f, 0.3f, &params);
}

int LwObjectG20Base::Draw(int32_t, const float* world, int32_t pass) {
    LwkDirectXDevice* device = LwkGetDevice();
    if (!Ready() || world == nullptr || device == nullptr || device->GetViewStackTop() == nullptr) {
        return 0;
    }
    // Both words restart from the model's flags, so override bits from an earlier Draw do not pile
    // up. DrawObject reads them from the members.
    m_drawFlags = m_model->GetShaderFlags();
    m_drawFlags2 = m_model->GetShaderFlags2();

    if (m_colorOverride) {
        // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF4000 gives
        // a = 128/255 (about 0.50), r = 1, g = 64/255 (about 0.25) and b = 0.
        const float a = float((m_color >> 24) & 0xFF) / 255.0f;
        const float r = float((m_color >> 16) & 0xFF) / 255.0f;
        const float g = float((m_color >> 8) & 0xFF) / 255.0f;
        const float b = float(m_color & 0xFF) / 255.0f;
        kxSetAmbientOverride(KX_OVERRIDE_MULTIPLY, r, g, b);
        kxSetDiffuseOverride(KX_OVERRIDE_MULTIPLY, r, g, b);
        kxSetAlphaOverride(KX_OVERRIDE_MULTIPLY, a);
        m_drawFlags |= LW_DRAW_AMBIENT_OVERRIDE | LW_DRAW_DIFFUSE_OVERRIDE | LW_DRAW_ALPHA_OVERRIDE;
    }
    // -1 means no override: a mode outside 3 to 6 leaves the blend state and its draw flag
    // untouched.
    int32_t blend = -1;
    switch (m_blendMode) {
    case 3:
        blend = 0;
        break;
    case 4:
    case 6:
        blend = 1;
        break;
    case 5:
        blend = 2;
        break;
    default:
        break;
    }
    if (blend >= 0) {
        kxSetBlendOverride(blend);
        m_drawFlags |= LW_DRAW_BLEND_OVERRIDE;
    }

    float root[16];
    // Returns before the texture list, offsets and material callback are set, and leaves
    // m_evaluated as it was. The colour and blend overrides above still apply.
    if (pass == 3) {
        kxMultiplyMatrix(root, device->GetViewStackTop(), world);
        Evaluate(root);
        m_drawFlags |= LW_MODEL_SHADOW_FLAGS;
        m_drawFlags2 |= LW_MODEL_SHADOW_FLAGS_2;
        DrawObject(LW_PASS_MASK_ALL);
        return 1;
    }

    // Skipped when an earlier Draw with m_skipDraw set already evaluated; that palette is then
    // reused, and this call's world matrix does not reach it.
    if (!m_evaluated) {
        float view[16];
        // Identity stands in when there is no environment or camera.
        kxMakeIdentity(view);
        LwkEnv* env = LwkGetEnv();
        LwkCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
        if (camera != nullptr) {
            float position[4], target[4];
            kxCameraLookAtUp block{};
            camera->GetPosition(position);
            camera->GetTarget(target);
            camera->GetRolledUp(block.up);
            std::memcpy(block.common.eye, position, sizeof(block.common.eye));
            std::memcpy(block.target, target, sizeof(block.target));
            kxMakeViewLookAtUp(view, &block);
        }
        // The root already holds view times world, so the palette matrices come out in view space.
        kxMultiplyMatrix(root, device->GetViewStackTop(), world);
        Evaluate(root);
        kxSetViewMatrix(view);
        kxUpdateLightState();
        m_evaluated = 1;
    }
    if (m_options & LW_OBJECT_PROJECTED_TEXTURE) {
        SetUpProjectedTexture(world);
        m_drawFlags |= LW_DRAW_PROJECTED_TEXTURE;
    }

    kxSetTexList(m_instanceState);
    if (m_texOverride) {
        m_drawFlags |= LW_DRAW_OFFSET_OVERRIDE;
        const int32_t textures = m_model->GetTextureCount();
        // Bounded by both counts: with 20 textures only units 0 to 15 get an offset, and with 3
        // only units 0 to 2.
        for (int32_t i = 0; i < m_overrideCount && i < textures; ++i) {
            kxSetUnitOffsetOverride(i, 1, m_uOffsets[i], m_vOffsets[i]);
        }
    } else {
        m_drawFlags &= ~uint32_t(LW_DRAW_OFFSET_OVERRIDE);
    }

    g_drawOptions = m_options;
    kxSetMaterialCallback(LwObjectMaterialCallback);
    // With m_skipDraw set, the call only prepares: m_evaluated stays 1 for a following Draw to
    // use. An actual draw clears it, so the next one evaluates again.
    if (!m_skipDraw) {
        DrawObject(pass == 1 ? LW_PASS_MASK_1 : pass == 2 ? LW_PASS_MASK_2 : LW_PASS_MASK_ALL);
        m_evaluated = 0;
    }
    return 1;
}

int LwObjectG20Base::DrawObject(uint32_t passFlags) {
    if (!Ready()) {
        return 0;
    }
    kxObject* object = m_materialCopy != nullptr ? m_materialCopy
                       : m_morphCopy != nullptr  ? m_morphCopy
                                                 : m_model->GetObject();
    const uint32_t* flags = m_model->GetNodeFlags();
    // A model skinned on the processor is drawn in two calls that split the pass bits: mask 0x307
    // becomes 0x107 for the palette-driven object and 0x207 for the work record, so neither call
    // repeats the other's sets.
    if (m_ownWork != nullptr) {
        kxDrawObjectWords(object, m_palette, flags, passFlags & ~0x200u, m_drawFlags, m_drawFlags2);
        kxDrawInstance(m_ownWork, nullptr, flags, passFlags & ~0x100u, m_drawFlags, m_drawFlags2);
    } else {
        kxDrawObjectWords(object, m_palette, flags, passFlags, m_drawFlags, m_drawFlags2);
    }
    return 1;
}

int LwObjectG20Base::GetNodeMatrixByKey(float*, const char*) {
    return 0;
}

int LwObjectG20Base::GetNodeMatrix(float* out, int32_t index) {
    if (!Ready() || out == nullptr || index < 0 || index >= m_model->GetNodeCount()) {
        return 0;
    }
    // Computed directly from the motion or base pose with no parent matrix, so it needs no earlier
    // Draw and leaves the palette alone.
    kxMotion* motion = NodeMotion();
    if (motion != nullptr) {
        kxCalcNodeMotionMatrix(out, m_model->GetObject(), index, motion, m_frame, nullptr);
    } else {
        kxCalcNodeBaseMatrix(out, m_model->GetObject(), index, nullptr);
    }
    return 1;
}

int LwObjectG20Base::GetTargetMatrixByKey(float* out, const float* parent, const char* key) {
    float node[16];
    // The look-up is virtual, so a derived class that overrides GetNodeMatrixByKey makes this call
    // work too. On failure `out` is not written.
    if (out == nullptr || parent == nullptr || GetNodeMatrixByKey(node, key) == 0) {
        return 0;
    }
    std::memcpy(out, parent, sizeof(node));
    LwkMatrixPreMultiply(out, node);
    return 1;
}

int LwObjectG20Base::GetTargetMatrixByIndex(float* out, const float* parent, int32_t index) {
    float node[16];
    if (out == nullptr || parent == nullptr || GetNodeMatrix(node, index) == 0) {
        return 0;
    }
    std::memcpy(out, parent, sizeof(node));
    LwkMatrixPreMultiply(out, node);
    return 1;
}

int LwObjectG20Base::SetModel(LwModelBase* model) {
    // The cast is unchecked: the caller must pass an LwModelG20Base or null. The palette, offsets
    // and copies keep the sizes taken from the constructor's model, so a replacement must fit
    // within them.
    m_model = static_cast<LwModelG20Base*>(model);
    return LwObjectBase::SetModel(model);
}

int LwObjectG20Base::SetMotion(LwMotionBase* motion) {
    // Also an unchecked cast, so only an LwMotion or null may be passed. NodeMotion reads the
    // pointer afresh, so the new motion applies from the next evaluation.
    m_motion = static_cast<LwMotion*>(motion);
    return LwObjectBase::SetMotion(motion);
}

int LwObjectG20Base::SetTextureList(LwTextureListBase* list) {
    m_textureList = static_cast<LwTextureList*>(list);
    return LwObjectBase::SetTextureList(list);
}
