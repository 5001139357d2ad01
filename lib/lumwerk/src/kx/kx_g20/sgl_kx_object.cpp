/*
 * Drives a node that shows a 3D model. The constructor gathers the node's essences, wraps the
 * model, texture list and current motions in m_pObject and, for instance modes 1 and 2, fills
 * m_pInstances for the batch in m_multi. Update refreshes the world matrix and pushes motions,
 * frames, colour and texture offsets into the wrapper; Draw then uses that matrix for the wrapper
 * and the batch. A constructor that stops early marks the node failed, and Update, Draw and the
 * coordinate queries test that mark before they touch m_pObject.
 */
#include "kx/kx_g20/sgl_kx_object.h"

#include "common/esc_chunk.h"
#include "common/esc_material.h"
#include "common/esc_model.h"
#include "common/esc_motion.h"
#include "common/esc_texture.h"
#include "common/esc_value.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_draw_spangle.h"
#include "kx/kx_g20/lw_model.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_g20/lw_object.h"
#include "spangle/sgl_particle_common.h"

#include "kx/kx_object.h"
#include "kx/kx_texture.h"

#include <cstring>

namespace {

// Change of depth bias or scale for one key trigger in TuneDepth; ten triggers the same way move
// the value by 0.001.
constexpr float kDepthStep = 0.0001f;

// Gives null both when the node has no essence of that type and when the essence found is of
// another class, so callers need a single null test.
template <class T>
T* Find(LwkSpangle* s, uint32_t type) {
    return dynamic_cast<T*>(s->FindEssence(type, 0));
}

} // namespace

SglKXObject::SglKXObject(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                         const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    m_pBlock = static_cast<const SglKXObjectData*>(SglTypeData(this, sizeof(SglKXObjectData)));
    if (m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        SetFailed();
        return;
    }
    // The base class gets a pointer to the matrix, not ownership; the destructor takes it back
    // before freeing the block.
    SetWorldMatrixStorage(m_pWorld);
    m_pModel = Find<EscModel>(this, ESC_MODEL_TYPE_ID);
    m_pTexture = Find<EscTexture>(this, ESC_TEXTURE_TYPE_ID);
    m_pMaterial = Find<EscMaterial>(this, ESC_MATERIAL_TYPE_ID);
    m_pMotion = Find<EscMotion>(this, ESC_MOTION_TYPE_ID);
    m_pMorph = Find<EscMorphMotion>(this, ESC_MORPH_MOTION_TYPE_ID);
    m_pMaterialMotion = Find<EscMaterialMotion>(this, ESC_MATERIAL_MOTION_TYPE_ID);
    m_pPlacement = Find<EscPlacement>(this, ESC_PLACEMENT_TYPE_ID);
    // m_pPlacement is left out of this test on purpose: without a placement essence the instances
    // come from the block's own records.
    if (m_pModel == nullptr || m_pTexture == nullptr || m_pMaterial == nullptr || m_pMotion == nullptr ||
        m_pMorph == nullptr || m_pMaterialMotion == nullptr) {
        SetFailed();
        return;
    }
    LwModelG20Base* model = m_pModel->GetModel(-1);
    if (model == nullptr || model->GetObject() == nullptr) {
        SetFailed();
        return;
    }
    LwTextureList* list = m_pTexture->GetTextureList(-1);
    // A dynamic_cast of null gives null, so a missing current motion and one of another class both
    // reach the wrapper as null and do not fail the node.
    auto* motion = dynamic_cast<LwMotion*>(m_pMotion->GetCurrentMotion());
    auto* morph = dynamic_cast<LwMorphMotion*>(m_pMorph->GetCurrentMotion());
    auto* materialMotion = dynamic_cast<LwMaterialMotion*>(m_pMaterialMotion->GetCurrentMotion());

    if (auto* chunk = Find<EscChunk>(this, ESC_CHUNK_TYPE_ID)) {
        if (void* targets = chunk->Select(0)) {
            bool fixedUp = false;
            model->SetMorphTargets(targets, chunk->GetSize(0), &fixedUp);
        }
    }
    // A list that is not a pack is replaced by a private one sorted into the model's texture
    // order. A null list skips this step and goes to the wrapper as it is.
    if (list != nullptr && !list->IsPack() && !BuildPrivateTextures(list)) {
        SetFailed();
        return;
    }
    // m_pTextures is still null here for a pack, and also for a model without textures, so both
    // cases fall back to the essence's list.
    m_pObject = new LwObjectG20Base(model, motion, m_pTextures != nullptr ? m_pTextures : list, morph,
                                    materialMotion);
    if (m_pObject == nullptr || m_pObject->IsFailed()) {
        SetFailed();
        return;
    }
    const SglKXObjectData& d = *m_pBlock;
    const uint32_t flags = GetNodeFlags();
    uint32_t options = m_pObject->GetOptions();
    if (d.projectedTexture != 0) {
        options |= LW_OBJECT_PROJECTED_TEXTURE;
        m_pObject->SetProjection(d.projectionScale, d.projectionBias);
    }
    SetSortBits(d.overlay != 0 ? 18 : 2);
    m_pObject->SetBlendMode(node->blendMode);
    // The node flags mean "off" while the option bits mean "on", so the sense is inverted. Both
    // branches write the bit, which makes the node decide it whatever GetOptions returned.
    options = (flags & LWK_NODE_DEPTH_WRITE_OFF) ? options & ~uint32_t(LW_OBJECT_KEEP_MATERIAL_FLAG_4)
                                                 : options | LW_OBJECT_KEEP_MATERIAL_FLAG_4;
    options = (flags & LWK_NODE_DEPTH_TEST_OFF) ? options & ~uint32_t(LW_OBJECT_KEEP_MATERIAL_FLAG_8)
                                                : options | LW_OBJECT_KEEP_MATERIAL_FLAG_8;
    m_pObject->SetOptions(options);
    m_pObject->SetReserved(int32_t(flags), d.viewMode >= 1 ? 1 : 0);
    // Sized by the model's texture count, because Update applies offset pair i to texture override
    // i.
    m_pTexture->AllocEntryOffsets(model->GetTextureCount());

    // The instances, copied at set-up: from the placement table, else from the block's records.
    if (d.instanceMode == 1 || d.instanceMode == 2) {
        if (m_pPlacement != nullptr) {
            const int32_t n = m_pPlacement->GetPlacementCount();
            m_pInstances = new kxMultiObjectData(n);
            for (int32_t i = 0; i < n && !m_pInstances->IsFailed(); ++i) {
                const EscPlacementRecord* r = m_pPlacement->GetPlacementRecord(i);
                kxMultiDrawParam& p = m_pInstances->GetRecords()[i];
                std::memcpy(p.translation, r->position, sizeof p.translation);
                std::memcpy(p.rotation, r->rotation, sizeof p.rotation);
                std::memcpy(p.scale, r->scale, sizeof p.scale);
                float extra[4];
                // The record's reserved words carry four floats: motion index, speed, start frame
                // and an order switch. The index is stored as a float and has to be converted; any
                // non-zero fourth value becomes order 1.
                std::memcpy(extra, r->reserved, sizeof extra);
                p.motionIndex = LwkFloatToInt(extra[0]);
                p.speed = extra[1];
                p.startFrame = extra[2];
                p.order = extra[3] != 0.0f ? 1 : 0;
            }
        } else {
            // The offset counts from the address of the field itself and is signed. A field at
            // 0x1004 holding 0x20 leads to 0x1024, and one holding 0xFFFFFFF0 leads 16 bytes back,
            // to 0xFF4. The cast through int32_t keeps that sign on 64-bit targets.
            const auto* records = reinterpret_cast<const uint8_t*>(
                reinterpret_cast<uintptr_t>(&d.instances) + uintptr_t(intptr_t(int32_t(d.instances))));
            // A count of 0 is valid and needs no records. With a positive count, an offset of 0 is
            // refused, since it would point at the field itself, and the whole array must lie
            // inside the node table before any record is read.
            if (d.instanceCount < 0 || (d.instanceCount > 0 && (d.instances == 0 || !SglArrayInNodeTable(
                                                                    data, records, d.instanceCount,
                                                                    KX_MULTI_RECORD_SIZE)))) {
                SetFailed();
                return;
            }
            m_pInstances = new kxMultiObjectData(d.instanceCount);
            for (int32_t i = 0; i < d.instanceCount && !m_pInstances->IsFailed(); ++i) {
                m_pInstances->GetRecords()[i].ReadRecord(records + size_t(i) * KX_MULTI_RECORD_SIZE);
            }
        }
        if (m_pInstances->IsFailed()) {
            SetFailed();
            return;
        }
        const uint32_t motions = m_pMotion->GetCount();
        if (motions > 0) {
            // The table keeps one slot for each motion of the essence, in the same order, so an
            // index into the essence is also an index here. A motion of another class leaves a
            // null in its slot rather than shifting the later ones.
            m_ppMotions = static_cast<kxMotion**>(LwkAllocData(sizeof(kxMotion*) * motions, 0, __FILE__, __LINE__));
            if (m_ppMotions == nullptr) {
                SetFailed();
                return;
            }
            for (uint32_t i = 0; i < motions; ++i) {
                auto* m = dynamic_cast<LwMotion*>(m_pMotion->GetMotion(int32_t(i)));
                m_ppMotions[i] = m != nullptr ? m->GetMotion() : nullptr;
            }
        }
        // Runs last, since it needs the records, the motion table and the wrapper's morph copy.
        // With no motions m_ppMotions stays null and the count passed is 0.
        m_multi.Setup(m_pInstances->GetRecords(), m_pInstances->GetCount(), model->GetObject(), m_ppMotions,
                      motions, m_pObject->GetMorphCopy());
    }
}

// Builds a list in which entry i is the texture that the model's name i asks for. For each name it
// walks the essence's entries, compares file names exactly and takes the first match, so the
// essence may hold its files in another order. One name without a match fails the whole build; the
// partly filled list stays in m_pTextures for the destructor.
bool SglKXObject::BuildPrivateTextures(LwTextureList* essenceList) {
    (void)essenceList;
    LwModelG20Base* model = m_pModel->GetModel(-1);
    const kxTexListData* names = model->GetTextureNames();
    const int32_t count = model->GetTextureCount();
    const uint32_t entries = m_pTexture->GetCount();
    if (entries == 0) {
        return false;
    }
    // A model without textures succeeds and leaves m_pTextures null, which makes the constructor
    // use the essence's list.
    if (count <= 0) {
        return true;
    }
    m_pTextures = new LwTextureList();
    if (m_pTextures == nullptr || !m_pTextures->AllocEntries(count)) {
        return false;
    }
    LwkSglDataControl* data = GetData();
    for (int32_t i = 0; i < count; ++i) {
        // The name table may be absent or shorter than the texture count; both give a null name
        // and end the build.
        const char* name = names != nullptr && uint32_t(i) < names->count ? names->entries.get()[i].name.get() : nullptr;
        if (name == nullptr) {
            return false;
        }
        bool found = false;
        for (uint32_t j = 0; j < entries && !found; ++j) {
            LwTextureList* list = m_pTexture->GetTextureList(int32_t(j));
            const char* file = data != nullptr ? data->GetEntryFileName(m_pTexture->GetRef(), j) : nullptr;
            if (list != nullptr && file != nullptr && std::strcmp(file, name) == 0) {
                m_pTextures->SetEntry(i, list->GetTexture(0), name);
                found = true;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Also runs for a node that failed half-way, where pointers not yet set are still null. The base
// class lets go of the matrix before it is freed, and the wrapper is deleted before the texture
// list it was given. The essences are not freed here.
SglKXObject::~SglKXObject() {
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    SglFreeBlock(m_ppMotions);
    delete m_pObject;
    delete m_pTextures;
    delete m_pInstances;
}

void SglKXObject::Update(LwkSpangle*) {
    if (IsFailed()) {
        return;
    }
    UpdateWorldMatrix();
    RunMomentums();
    // The current motion is handed over again on each update, before its frame, so a change of
    // motion in the essence takes effect together with the matching frame.
    m_pObject->SetMotion(dynamic_cast<LwMotion*>(m_pMotion->GetCurrentMotion()));
    m_pObject->SetFrame(m_pMotion->GetFrame());
    m_pObject->SetMorphFrame(LwkFloatToInt(m_pMorph->GetFrame()));
    m_pObject->SetMaterialFrame(LwkFloatToInt(m_pMaterialMotion->GetFrame()));
    if (m_pMaterial->IsColorSet()) {
        m_pObject->SetColorOverride(1, m_pMaterial->GetColor());
    }
    const float* offsets = m_pTexture->GetEntryOffsets();
    const int32_t pairs = m_pTexture->GetEntryOffsetCount();
    if (offsets != nullptr && pairs > 0) {
        // The offsets lie as pairs, so entry 3 reads floats 6 and 7. The loop stops at the shorter
        // of the two counts, because the essence's table and the wrapper's overrides are sized
        // separately.
        for (int32_t i = 0; i < pairs && i < m_pObject->GetOverrideCount(); ++i) {
            m_pObject->SetTexCoordOffset(i, offsets[2 * i], offsets[2 * i + 1]);
        }
        m_pObject->SetTexCoordOverride(1);
    }
    if (m_pBlock->instanceMode != 0) {
        m_multi.Update(GetTimeStep());
    }
}

// Reads bias and scale from the wrapper, applies the arrow keys and writes both back, so the
// wrapper holds the sole copy of the tuned values. Opposite keys triggered together cancel out.
// Draw has already turned failed nodes away, so m_pObject is valid here.
void SglKXObject::TuneDepth() {
    LwkKeyboard* keyboard = LwkGetKeyboard();
    if (!(GetNodeFlags() & 0x80000000u) || keyboard == nullptr) {
        return;
    }
    float bias = m_pObject->GetProjectionBias();
    float scale = m_pObject->GetProjectionScale();
    if (keyboard->IsTrigger(LWK_KEY_UP)) {
        bias += kDepthStep;
    }
    if (keyboard->IsTrigger(LWK_KEY_DOWN)) {
        bias -= kDepthStep;
    }
    if (keyboard->IsTrigger(LWK_KEY_RIGHT)) {
        scale += kDepthStep;
    }
    if (keyboard->IsTrigger(LWK_KEY_LEFT)) {
        scale -= kDepthStep;
    }
    LwkSetDebugFontSize(16.0f, 16.0f);
    LwkDebugPrint(10, 10, "DEPTH_OFFSET(D<->U):%f", double(bias));
    LwkDebugPrint(10, 11, "DEPTH_SCALE (L<->R):%f", double(scale));
    m_pObject->SetProjection(scale, bias);
}

void SglKXObject::Draw(LwkSpangle*, LwkSpangleSortManager*, void* arg) {
    if (IsFailed()) {
        return;
    }
    // Comes before the wrapper is drawn, so a tuned value shows in the same frame.
    TuneDepth();
    if (LwkDirectXDevice* device = LwkGetDevice()) {
        device->SuspendEffect();
    }
    const int32_t pass = LwkPassFromArg(arg);
    const int32_t mode = m_pBlock->instanceMode;
    // In mode 2 the wrapper's Draw is still called, with the skip set beforehand, and the flags
    // read from the wrapper afterwards go to the batch. Mode 1 leaves the skip alone and adds the
    // batch to the model.
    if (mode == 2) {
        m_pObject->SetSkipDraw(1);
    }
    m_pObject->Draw(0, m_pWorld, pass);
    if (mode == 1 || mode == 2) {
        float identity[16];
        LwkMatrixIdentity(identity);
        LwkEnv* env = LwkGetEnv();
        // The view matrix is used when viewMode is below 1 and an environment exists; otherwise
        // the identity takes its place, so base is never a null fallback.
        const float* base = m_pBlock->viewMode < 1 && env != nullptr ? env->GetViewMatrix() : identity;
        m_multi.Draw(base, m_pWorld, pass, m_pObject->GetDrawFlags(), m_pObject->GetDrawFlags2());
    }
}

int SglKXObject::GetCoordinateByKey(const float* in, float* out, const char* key) {
    if (IsFailed()) {
        LwkMatrixIdentity(out);
        return 0;
    }
    // The two wrapper calls take their arguments in different order: with `in` the output comes
    // first, then `in`, then the key. GetCoordinateByIndex follows the same pattern.
    return in != nullptr ? m_pObject->GetTargetMatrixByKey(out, in, key) : m_pObject->GetNodeMatrixByKey(out, key);
}

int SglKXObject::GetCoordinateByIndex(const float* in, float* out, int32_t index) {
    if (IsFailed()) {
        LwkMatrixIdentity(out);
        return 0;
    }
    return in != nullptr ? m_pObject->GetTargetMatrixByIndex(out, in, index) : m_pObject->GetNodeMatrix(out, index);
}

LwkSpangle* SglKXObjectCreate(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
    // Set-up errors do not show in the returned pointer: a node whose constructor stopped early
    // still comes back, marked failed, and the caller has to test that mark.
    return new SglKXObject(parent, data, node, params);
}

int32_t SglKXObjectTypeId() {
    return int32_t(SGL_KX_OBJECT_TYPE_ID);
}
