// Model draw passes and pose tools.
#include "zerith/ze_model_draw.h"

#include "kx/kx_cull.h"
#include "kx/kx_draw.h"
#include "kx/kx_morph.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_skin.h"
#include "kx/kx_texture.h"
#include "kx/kx_math.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx_math.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_light.h"
#include "zerith/ze_morph.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns a list of draw nodes into kx draw calls for a render pass, and prepares the palettes and
// pose buffers that hold node poses. The callback takes the list and the model-view matrix from a
// sort entry; the list walk picks layers and sets shared draw state, then each node goes down a
// morphed, palette, instanced or posed path. The pose tools run before drawing: a palette is set
// up, filled relative to the model, and meets the model-view matrix when drawn. The current
// textures and the override callback are file-wide state shared by these steps.
ZeMatrixCallback g_matrix_callback = nullptr;
ZeTexture* g_current_textures = nullptr;
int32_t g_current_texture_index = -1;

// Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 17 becomes 32, 16
// stays 16 and 0 stays 0.
size_t Align16(size_t n) {
    return (n + 15) & ~size_t(15);
}

int32_t MatrixCount(const kxObject* object) {
    // Skinning matrices are indexed by matrix index, which a validated object keeps below its
    // node count; the header's matrix count may be smaller.
    return std::max(object->stat_word52, object->node_count);
}

// Whether any node has a slot in the skinning matrices; an object without one draws its meshes
// with the one world matrix.
bool UsesNodeMatrices(const kxObject* object) {
    // An object with no node array answers false, so it is drawn with the single world matrix.
    const kxNode* nodes = object->nodes.get();
    for (int32_t i = 0; nodes && i < object->node_count; ++i) {
        if (nodes[i].matrix_index >= 0) {
            return true;
        }
    }
    return false;
}

const kxObject* ObjectOf(const ZeModel* model) {
    return model ? model->GetObject() : nullptr;
}

// out = a x b (a point goes through a first).
void Multiply(float* out, const float* a, const float* b) {
    // kxMultiplyMatrix takes its operands the other way round, so they are swapped here; callers
    // can then write local x parent in reading order.
    kxMultiplyMatrix(out, b, a);
}

// General inverse; false (out unchanged) for a singular matrix.
bool Invert(float* out, const float* m) {
    // The input is copied and the result is built in a local, so `out` may be the same array as
    // `m`.
    plat::GfxMatrix in, inverse;
    std::memcpy(in.m, m, sizeof(in.m));
    if (plat::GfxMatrixInverse(&inverse, nullptr, &in) == nullptr) {
        return false;
    }
    std::memcpy(out, inverse.m, sizeof(inverse.m));
    return true;
}

// Node matrices of a pose, overrides of flagged nodes reaching their descendants.
void PoseToMatricesImpl(float* matrices, const kxObject* object, const kxNodePose* pose, const float* root,
                        const ZeNodeFlagRecord* records) {
    // The plain hierarchy is computed first and is the final result when there are no records or
    // no callback has been set. `records` must hold one entry per node of the object.
    kxCalcNodeMatrices(matrices, object, pose, root);
    if (!records || !g_matrix_callback) {
        return;
    }
    const int32_t n = object->node_count;
    // Looks for a flagged node before allocating, so a pose without overrides costs no copies.
    bool any = false;
    for (int32_t i = 0; i < n && !any; ++i) {
        any = (records[i].flags & (ZE_NODE_HAS_OVERRIDE | ZE_NODE_CALLBACK)) != 0;
    }
    if (!any) {
        return;
    }
    // The matrices as they were before any override. Local parts must be taken from this copy,
    // because `matrices` is rewritten while the loop runs.
    std::vector<float> before(matrices, matrices + size_t(n) * 16);
    std::vector<char> changed(size_t(n), 0);
    const kxNode* nodes = object->nodes.get();
    for (int32_t i = 0; i < n; ++i) {
        float* m = matrices + size_t(i) * 16;
        const int32_t parent = nodes[i].parent;
        // A change travels down the tree in one forward sweep, which needs each parent to be
        // stored before its children. A node whose parent comes later in the array is not carried
        // along.
        if (parent >= 0 && parent < i && changed[size_t(parent)]) {
            // world = local x parent world: keep the local part over the changed parent.
            float inverse[16];
            // If the parent's old matrix is singular there is no local part to recover; the node
            // keeps its computed matrix and is not marked, so its own children stay put as well
            // unless it is flagged itself.
            if (Invert(inverse, &before[size_t(parent) * 16])) {
                float local[16];
                Multiply(local, &before[size_t(i) * 16], inverse);
                // With pure translations: parent at x = 5 and child at x = 7 give a local offset
                // of 2; if the callback moves the parent to x = 10, the child lands at x = 12.
                Multiply(m, local, matrices + size_t(parent) * 16);
                changed[size_t(i)] = 1;
            }
        }
        if (records[i].flags & (ZE_NODE_HAS_OVERRIDE | ZE_NODE_CALLBACK)) {
            // The callback runs after the parent's change has been applied, so it edits the matrix
            // the node would otherwise have. Marking the node afterwards passes the edit on to its
            // children.
            g_matrix_callback(i, reinterpret_cast<ZeMatrix*>(m), records[i].override_record);
            changed[size_t(i)] = 1;
        }
    }
}

// Allocates an uninitialised pose array that the caller fills and gives back with OxHeapFree. A
// count of zero or less still asks for one pose; the callers check the result for null.
kxNodePose* NewPoses(int32_t count) {
    return static_cast<kxNodePose*>(OxHeapAllocAligned(sizeof(kxNodePose) * size_t(count > 0 ? count : 1), 16));
}

// A current texture list set by ZeSetCurrentTextures wins over the list of the model's instance.
// The node must have a model, which ZeModelDrawNodes ensures by skipping nodes without an object.
void BindTextures(const ZeDrawNode* node) {
    if (g_current_textures) {
        g_current_textures->Apply();
    } else {
        const ZeModelInstance* instance = node->state.model->GetInstance();
        if (instance && instance->tex_list) {
            kxSetTexList(instance->tex_list);
        }
    }
    // Render state and light slots are sent for each node, ahead of the draw calls that depend on
    // them.
    ZeRenderStateApply();
    ZeLightSlotsUpload();
}

// Temporary node and skinning matrices for one node draw.
struct Scratch {
    // Both arrays hold 16 floats per matrix and start zeroed. They have separate sizes because
    // skinning matrices are indexed by matrix index, not by node.
    std::vector<float> nodes;
    std::vector<float> skin;
    explicit Scratch(const kxObject* object)
        : nodes(size_t(object->node_count) * 16), skin(size_t(MatrixCount(object)) * 16) {}
};

const uint32_t* HideWords(const ZeDrawNode* node) {
    // Null means the node has no hide words of its own; the array otherwise holds one word per
    // node of the object.
    return node->state.node_work ? node->state.node_work->hide_words : nullptr;
}

// Draws `object` with skinning matrices: processor-skinned objects through the instance's work
// record (its rigid sets with kxDrawObject, its skinned ones with kxDrawInstance).
void DrawWithSkin(const ZeDrawNode* node, const kxObject* object, const float* skin, kxWorkRecord* work,
                  const float* world, const uint32_t* hide) {
    const uint32_t flags = ZeGetDrawFlags();
    // Keeps bits 0 to 2, the layers chosen by ZeModelDrawNodes, and bits 8 and 9, which the
    // processor-skinned path below splits between its two draws.
    const uint32_t mask = flags & 0x307u;
    const uint64_t material = ZeGetMaterialFlags();
    const ZeModelInstance* instance = node->state.model->GetInstance();
    if (!ZePassMaskAllows(instance)) {
        return;
    }
    if ((object->flags & KX_OBJECT_CPU_SKINNED) && work && work->lists) {
        // Skinning into the work record has to come before kxDrawInstance, which draws from that
        // record. Each draw loses one of the two upper bits: a mask of 0x307 becomes 0x107 for
        // kxDrawObject and 0x207 for kxDrawInstance.
        kxSkinObjectWork(work, skin, hide, 0);
        kxDrawObject(object, skin, hide, mask & ~0x200u, material);
        kxDrawInstance(work, nullptr, hide, mask & ~0x100u, uint32_t(material), uint32_t(material >> 32));
    } else if (UsesNodeMatrices(object)) {
        // Also reached by a processor-skinned object that has no work record or no lists in it.
        kxDrawObject(object, skin, hide, mask, material);
    } else {
        // No node has a matrix slot, so the skinning matrices are not used and the world matrix
        // places the whole object. The 64-bit material flags are passed as a low and a high half.
        kxDrawObjectSingleMatrix(object, world, hide, mask, uint32_t(material), uint32_t(material >> 32));
    }
    ZeCountObjectStats(object, hide, flags, 1);
}

// The view-volume tests take the entry's world matrix as view space: it is the model-view matrix
// the shaders draw with.
const float* ViewSpace(const float* world, float* identity) {
    // `identity` is storage owned by the caller; it must live as long as the returned pointer,
    // which may point into it.
    if (world) {
        return world;
    }
    kxMakeIdentity(identity);
    return identity;
}

// Whether culling is on and the object's bounding sphere in its base pose lies outside the view
// volume.
bool OutsideView(const kxObject* object, const float* world) {
    if (!ZeGetCulling()) {
        return false;
    }
    float identity[16];
    // Only an answer of 1 counts as outside; with any other answer the object is drawn.
    return kxCullObjectSphereBase(object, ViewSpace(world, identity)) == 1;
}

// Tests every node that has a skinning-matrix slot against the view volume with its node matrix
// (`node_matrices`, already in view space) into `flags` (one word per node, cleared or holding
// the caller's hide words): outside nodes get the hidden bit. Answers how many nodes were tested
// and how many of them lie outside.
void CullNodes(uint32_t* flags, const kxObject* object, const float* node_matrices, int32_t* tested,
               int32_t* outside) {
    *tested = *outside = 0;
    const kxNode* nodes = object->nodes.get();
    for (int32_t i = 0; nodes && i < object->node_count; ++i) {
        // Nodes without a slot and nodes already hidden or culled are neither tested nor counted,
        // so `outside == *tested` speaks only for the nodes that could have been seen.
        if (nodes[i].matrix_index < 0 || (flags[i] & (KX_NODE_HIDDEN | KX_NODE_CULLED))) {
            continue;
        }
        const float* m = node_matrices + size_t(i) * 16;
        kxCullNode(flags, nodes, i, m, kxMatrixMaxScale(m), KX_CULL_MODE_NODE_SCALE);
        ++*tested;
        *outside += (flags[i] & KX_CULL_OUTSIDE) ? 1 : 0;
    }
}

void FinishAndDraw(const ZeDrawNode* node, const kxObject* object, Scratch* s, kxWorkRecord* work,
                   const float* world) {
    // Skinning matrices come from the node matrices, which must be complete by now. The node count
    // of `object` must match the one the scratch arrays were sized for, also when it is a morphed
    // copy.
    kxBuildSkinMatrices(s->skin.data(), object, s->nodes.data(), nullptr);
    const uint32_t* hide = HideWords(node);
    // Declared outside the block below because `hide` may point into it until the draw has
    // finished.
    std::vector<uint32_t> visible;
    if (ZeGetCulling() && UsesNodeMatrices(object)) {
        // The node's hide words, with the nodes outside the view volume hidden as well.
        visible.assign(size_t(object->node_count), 0);
        // The words are copied so that culling for this draw does not alter the node's stored hide
        // words.
        if (hide) {
            std::copy(hide, hide + object->node_count, visible.begin());
        }
        int32_t tested = 0, outside = 0;
        CullNodes(visible.data(), object, s->nodes.data(), &tested, &outside);
        hide = visible.data();
    }
    DrawWithSkin(node, object, s->skin.data(), work, world, hide);
}

// The morph's object with its targets applied (null without a bound morph).
const kxObject* MorphObject(const ZeDrawNode* node, kxWorkRecord** work) {
    // A morph source takes precedence over a plain morph when both are set. Either must already be
    // bound to a target, since the work object and the set come from the binding.
    ZeMorphBase* morph = node->state.morph_source ? static_cast<ZeMorphBase*>(node->state.morph_source)
                                                  : static_cast<ZeMorphBase*>(node->state.morph);
    if (!morph || !morph->GetWork() || !morph->GetSet()) {
        return nullptr;
    }
    const kxObject* model = ObjectOf(node->state.model);
    // Only a morph source with a motion gets its weights from `morph_frame`, and that must happen
    // before the targets are applied below. A plain morph uses the weights as they were last set.
    if (node->state.morph_source && node->state.morph_source->GetMotion() && morph->GetWeightsForWrite()) {
        kxEvalMorphMotion(morph->GetWeightsForWrite(), morph->GetSet(), node->state.morph_source->GetMotion(),
                          node->state.morph_frame);
    }
    if (morph->GetWeights()) {
        // The deformed result goes into the work object and the model is the source, so the
        // model's own data is not the destination.
        kxApplyMorphTargets(morph->GetWork(), model, morph->GetSet(), morph->GetWeights(), KX_MORPH_MASK_ALL);
    }
    *work = morph->GetObjectWork();
    return morph->GetWork();
}

bool PoseMatrices(const ZeDrawNode* node, const kxObject*, const float* world, Scratch* s) {
    return ZeDrawNodePoseMatrices(s->nodes.data(), node, world) != 0;
}

} // namespace

// Writes one matrix per node to `out`, choosing between a blend of two motions, one motion and the
// base pose. Returns 0 without a usable result when `out` or the object is missing, or when the
// blend fails.
int ZeDrawNodePoseMatrices(float* out, const ZeDrawNode* node, const float* world) {
    const kxObject* object = ObjectOf(node->state.model);
    if (!out || !object) {
        return 0;
    }
    kxObject* obj = const_cast<kxObject*>(object);
    const ZeMotion* motion = node->state.motion;
    const ZeMotion* blend = node->state.blend_motion;
    // Blending needs both motions; a blend motion without a main motion falls through to the base
    // pose.
    if (motion && blend) {
        kxNodePose* pose = NewPoses(object->node_count);
        if (!pose) {
            return 0;
        }
        const int ok = ZeBlendMotionPose(pose, node->state.model, motion, node->state.frame, blend,
                                         node->state.blend_frame, node->state.blend_weight);
        if (ok) {
            // Poses are blended per node before the hierarchy is multiplied out, so the matrices
            // come from one blended pose rather than from mixing finished matrices.
            kxCalcNodeMatrices(out, object, pose, world);
        }
        OxHeapFree(pose);
        return ok;
    }
    if (motion && motion->GetMotion()) {
        kxCalcMotionMatrices(out, obj, motion->GetMotion(), node->state.frame, world);
    } else {
        kxCalcBasePoseMatrices(out, object, world);
    }
    return 1;
}

namespace {

void DrawPosed(const ZeDrawNode* node, const float* world, bool morphed) {
    const kxObject* model = ObjectOf(node->state.model);
    kxWorkRecord* work = static_cast<kxWorkRecord*>(node->state.instance_work);
    const kxObject* object = model;
    const bool posed = node->state.motion || node->state.blend_motion;
    // The base-pose sphere says nothing reliable about a moving or morphed shape, so those skip
    // this early test and rely on the per-node test in FinishAndDraw.
    if (!morphed && !posed && OutsideView(model, world)) {
        return; // a static model outside the view volume
    }
    if (morphed) {
        object = MorphObject(node, &work);
        if (!object) {
            return;
        }
    }
    // Matrices are sized and posed from the model; the morphed object, if there is one, only
    // replaces what is drawn with them.
    Scratch s(model);
    if (!PoseMatrices(node, model, world, &s)) {
        return;
    }
    FinishAndDraw(node, object, &s, work, world);
}

// Draws with the node matrices stored in the palette instead of evaluating a motion. Only those
// matrices are read from it; the skinning matrices are built anew after the world matrix has been
// applied.
void DrawPalette(const ZeDrawNode* node, const float* world, bool morphed) {
    const kxObject* model = ObjectOf(node->state.model);
    const ZePalette* palette = node->palette;
    kxWorkRecord* work = static_cast<kxWorkRecord*>(node->state.instance_work);
    const kxObject* object = model;
    if (morphed) {
        object = MorphObject(node, &work);
        if (!object) {
            return;
        }
    }
    Scratch s(model);
    const float* root = world ? world : nullptr;
    // Stops at the smaller of the two node counts. Model nodes beyond the palette's count keep the
    // zero matrices from the scratch array.
    for (int32_t i = 0; i < model->node_count && i < palette->node_count; ++i) {
        if (root) {
            // Palette matrices are relative to the model, so the world matrix is applied second: a
            // node at x = 3 under a world shift of 10 ends at x = 13.
            Multiply(&s.nodes[size_t(i) * 16], palette->node_matrices + size_t(i) * 16, root);
        } else {
            std::memcpy(&s.nodes[size_t(i) * 16], palette->node_matrices + size_t(i) * 16, 64);
        }
    }
    FinishAndDraw(node, object, &s, work, world);
}

// Draws one object `value_b` times with the matrix array at `value_a`. The instances are neither
// culled nor sorted, and node poses play no part, as each instance has a single matrix.
void DrawInstancesWithMatrices(const ZeDrawNode* node, const float* world) {
    const kxObject* object = ObjectOf(node->state.model);
    const ZeMatrix* matrices = reinterpret_cast<const ZeMatrix*>(node->value_a);
    const int32_t count = int32_t(node->value_b);
    if (count <= 0 || !ZePassMaskAllows(node->state.model->GetInstance())) {
        return;
    }
    // Sized once and never grown, so the addresses collected in `pointers` stay valid up to the
    // draw call.
    std::vector<float> each(size_t(count) * 16);
    std::vector<const float*> pointers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Instance matrix = R x a[i]: the instance's own matrix acts first.
        if (world) {
            Multiply(&each[size_t(i) * 16], matrices[i].m, world);
        } else {
            std::memcpy(&each[size_t(i) * 16], matrices[i].m, 64);
        }
        pointers[size_t(i)] = &each[size_t(i) * 16];
    }
    const uint32_t flags = ZeGetDrawFlags();
    const uint64_t material = ZeGetMaterialFlags();
    kxDrawObjectMultiSingleMatrix(object, pointers.data(), nullptr, flags & 0x307u, uint32_t(material),
                                  uint32_t(material >> 32), count);
    ZeCountObjectStats(object, nullptr, flags, count);
}

// Draws many instances, each with its own matrix from `value_a` and, where given, its own motion
// from `value_d` and frame from `value_e`. Instances are posed, culled and sorted by depth, then
// sent in one call.
void DrawInstancesWithMotions(const ZeDrawNode* node, const float* world) {
    const kxObject* model = ObjectOf(node->state.model);
    kxObject* object = const_cast<kxObject*>(model);
    const ZeMatrix* matrices = reinterpret_cast<const ZeMatrix*>(node->value_a);
    const int32_t count = int32_t(node->value_b);
    ZeMotion* const* motions = reinterpret_cast<ZeMotion* const*>(node->value_d);
    const float* frames = reinterpret_cast<const float*>(node->value_e);
    if (count <= 0 || !ZePassMaskAllows(node->state.model->GetInstance())) {
        return;
    }
    const size_t per = size_t(MatrixCount(model)) * 16;
    // One full block of skinning matrices per instance, allocated up front so that pointers into
    // it stay valid. Dropped instances leave their block unused.
    std::vector<float> skin(per * size_t(count));
    std::vector<float> nodes(size_t(model->node_count) * 16);
    struct Drawn {
        const float* matrices;
        float z;
    };
    std::vector<Drawn> drawn;
    std::vector<float> roots(size_t(count) * 16);
    std::vector<uint32_t> cull(size_t(model->node_count));
    const bool by_nodes = UsesNodeMatrices(model);
    for (int32_t i = 0; i < count; ++i) {
        // An instance without its own motion uses the node's motion and the node's frame, even if
        // `frames` has an entry for it. One with its own motion but no frame array also uses the
        // node's frame.
        const ZeMotion* motion = motions && motions[i] ? motions[i] : node->state.motion;
        const float frame = motions && motions[i] && frames ? frames[i] : node->state.frame;
        // With no motion from either source the instance is left out; it is not drawn in the base
        // pose.
        if (!motion || !motion->GetMotion()) {
            continue;
        }
        float* root = &roots[size_t(i) * 16];
        if (world) {
            Multiply(root, matrices[i].m, world);
        } else {
            std::memcpy(root, matrices[i].m, 64);
        }
        kxCalcMotionMatrices(nodes.data(), object, motion->GetMotion(), frame, root);
        if (ZeGetCulling()) {
            // Dropped when every node that was tested lies outside the view volume.
            std::fill(cull.begin(), cull.end(), 0u);
            int32_t tested = 0, outside = 0;
            CullNodes(cull.data(), model, nodes.data(), &tested, &outside);
            // An object without matrix slots gives tested = 0 and is kept, because nothing was
            // shown to lie outside.
            if (tested > 0 && outside == tested) {
                continue;
            }
        }
        float* out = &skin[per * size_t(i)];
        // `nodes` is reused by the next instance, so whatever the draw needs must be in this
        // instance's own block by now.
        kxBuildSkinMatrices(out, model, nodes.data(), nullptr);
        // Element 14 is the z translation of the instance's root matrix, which serves as its depth
        // for sorting.
        drawn.push_back({by_nodes ? out : root, root[14]});
    }
    if (drawn.empty()) {
        return;
    }
    // Translucent pass: far (most negative z) first; otherwise near first.
    const bool translucent = (ZeGetDrawFlags() & 0x2u) != 0;
    // Depths of -2 and -10 are drawn as -10, -2 in the translucent case and as -2, -10 otherwise.
    // The stable sort keeps equal depths in instance order.
    std::stable_sort(drawn.begin(), drawn.end(), [translucent](const Drawn& a, const Drawn& b) {
        return translucent ? a.z < b.z : a.z > b.z;
    });
    std::vector<const float*> pointers;
    for (const Drawn& d : drawn) {
        pointers.push_back(d.matrices);
    }
    const uint32_t flags = ZeGetDrawFlags();
    const uint64_t material = ZeGetMaterialFlags();
    if (by_nodes) {
        kxDrawObjectMulti(model, pointers.data(), nullptr, flags & 0x307u, uint32_t(material),
                          uint32_t(material >> 32), int32_t(pointers.size()));
    } else {
        kxDrawObjectMultiSingleMatrix(model, pointers.data(), nullptr, flags & 0x307u, uint32_t(material),
                                      uint32_t(material >> 32), int32_t(pointers.size()));
    }
    ZeCountObjectStats(model, nullptr, flags, int32_t(pointers.size()));
}

// Chooses exactly one way to handle the node, in a fixed order: morph source, morph, `value_c`,
// `value_d`, `value_a`, palette, then the node's own pose. An earlier match hides the later ones,
// so the order of the tests matters.
void DrawNode(const ZeDrawNode* node, const float* world) {
    const bool morph = node->state.morph != nullptr;
    const bool source = node->state.morph_source != nullptr;
    BindTextures(node);
    if (source) {
        if (node->palette) {
            DrawPalette(node, world, true);
        } else {
            DrawPosed(node, world, true);
        }
        return;
    }
    if (morph) {
        if (node->palette) {
            // A plain morph together with a palette is reported as not implemented and nothing is
            // drawn; a morph source with a palette is supported above.
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        } else {
            DrawPosed(node, world, true);
        }
        return;
    }
    if (node->value_c != 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    } else if (node->value_d != 0) {
        // Tested before `value_a`, because instances with motions carry their matrices in
        // `value_a` too.
        DrawInstancesWithMotions(node, world);
    } else if (node->value_a != 0) {
        DrawInstancesWithMatrices(node, world);
    } else if (node->palette) {
        DrawPalette(node, world, false);
    } else {
        DrawPosed(node, world, false);
    }
}

} // namespace

// Picks the layer bits to draw in a pass. Without special attribute bits, an object with layers 7
// draws 5 in pass 1 and 2 in pass 2, so each layer is drawn once. Any pass other than 1 or 2 draws
// all the object's layers.
uint32_t ZeModelDrawLayers(int32_t pass, uint32_t attr_flags, uint32_t layers) {
    if (pass == 1) {
        // Either of these two bits moves the whole object into pass 1: the answer is 7 whatever
        // `layers` holds, and pass 2 answers 0. Bit 0x8 does the same for pass 2. With both kinds
        // set, both passes answer 7.
        if (attr_flags & 0x0A000000u) {
            return 7;
        }
        return (attr_flags & 0x8u) ? 0 : (5u & layers);
    }
    if (pass == 2) {
        if (attr_flags & 0x8u) {
            return 7;
        }
        return (attr_flags & 0x0A000000u) ? 0 : (2u & layers);
    }
    return 7u & layers;
}

int ZeModelDrawNodes(ZeDrawNode* first, uint32_t attr_flags, const float* world, int32_t pass) {
    const uint32_t saved = ZeGetDrawFlags();
    for (ZeDrawNode* node = first; node; node = node->next) {
        // Skipping nodes without an object here lets the draw functions below use the model
        // without checking it.
        const kxObject* object = ObjectOf(node->state.model);
        if (!object) {
            continue;
        }
        const uint32_t layers = ZeModelDrawLayers(pass, attr_flags, object->flags & KX_OBJECT_DRAW_KINDS);
        if (layers == 0) {
            continue;
        }
        // Replaces only the three layer bits of the caller's flags: saved flags of 0x305 with
        // layers 2 give 0x302. Starting from `saved` keeps one node's layers from leaking into the
        // next.
        ZeSetDrawFlags((saved & ~7u) | layers);
        // Offsets, textures and the pass mask check must be set before DrawNode, which reads them
        // through shared state.
        for (int c = 0; c < ZE_TEXTURE_CHANNELS; ++c) {
            ZeSetTextureOffset(c, node->state.offset_u[c], node->state.offset_v[c]);
        }
        ZeSetCurrentTextures(node->state.textures, node->state.texture_index);
        ZeSetPassMaskCheck(node->state.pass_mask_check);
        DrawNode(node, world);
    }
    // Only the draw flags are restored; texture offsets, current textures and the pass mask check
    // keep the values of the last node drawn.
    ZeSetDrawFlags(saved);
    return 1;
}

int ZeModelDrawCallback(ZeLwkEnvEntry* entry, ZeEnv*, int pass) {
    if (!entry) {
        return 1;
    }
    // The nodes draw and cull in view space: the entry's model-view matrix, which the environment
    // made from its world matrix and the camera before the sort.
    const ZeMatrix* model_view = entry->GetModelViewMatrix();
    // The entry's user data must be the head of a ZeDrawNode list, and its entry flags serve as
    // the attribute flags that decide the layers.
    return ZeModelDrawNodes(static_cast<ZeDrawNode*>(entry->GetUserData()), entry->GetEntryFlags(),
                            model_view ? model_view->m : nullptr, pass);
}

size_t ZeModelGetMatrixWorkSize(const ZeModel* model) {
    const kxObject* object = ObjectOf(model);
    if (!object) {
        OxErrorTrap(1);
    }
    const size_t nodes = size_t(object->node_count);
    const size_t matrices = size_t(MatrixCount(object));
    // Header, node and skinning matrices, 16-bit flags, 32-bit hide words, and room to align.
    return Align16(sizeof(ZePalette)) + (nodes + matrices) * 64 + Align16(nodes * 2) + Align16(nodes * 4) + 16;
}

size_t ZeModelGetPoseWorkSize(const ZeModel* model) {
    const kxObject* object = ObjectOf(model);
    if (!object) {
        OxErrorTrap(1);
    }
    const size_t nodes = size_t(object->node_count);
    // Rounded header, poses, one 16-bit word per node and 16 spare bytes, in the order
    // ZePoseBufferSetup lays them out.
    return Align16(sizeof(ZePoseBuffer)) + nodes * sizeof(kxNodePose) + Align16(nodes * 2) + 16;
}

// Divides one caller-supplied block into the header and its arrays. The block needs at least
// ZeModelGetMatrixWorkSize bytes for the same model, and since the header points into the block,
// the block must not be moved afterwards.
void ZePaletteSetup(ZePalette* palette, const ZeModel* model) {
    const kxObject* object = ObjectOf(model);
    const size_t nodes = size_t(object->node_count);
    const size_t matrices = size_t(MatrixCount(object));
    unsigned char* base = reinterpret_cast<unsigned char*>(palette);
    unsigned char* p = base + Align16(sizeof(ZePalette));
    // Aligns the address itself, as the block may start anywhere. This can skip up to 15 bytes,
    // which the 16 spare bytes in the work size cover.
    p = reinterpret_cast<unsigned char*>(Align16(reinterpret_cast<uintptr_t>(p)));
    palette->node_count = int32_t(nodes);
    palette->matrix_count = int32_t(matrices);
    palette->node_matrices = reinterpret_cast<float*>(p);
    p += nodes * 64;
    palette->skin_matrices = reinterpret_cast<float*>(p);
    p += matrices * 64;
    palette->node_flags = reinterpret_cast<uint16_t*>(p);
    p += Align16(nodes * 2);
    palette->hide_words = reinterpret_cast<uint32_t*>(p);
    std::memset(palette->node_flags, 0, nodes * 2);
    std::memset(palette->hide_words, 0, nodes * 4);
    // Node matrices start as identity, so nodes that are never loaded stay at the model's origin.
    // The skinning matrices are not initialised here.
    for (size_t i = 0; i < nodes; ++i) {
        float* m = palette->node_matrices + i * 16;
        std::memset(m, 0, 64);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
}

// Lays out a pose buffer in a block of at least ZeModelGetPoseWorkSize bytes. Neither the poses
// nor the node words are cleared, so a fill function must run before the poses are read.
void ZePoseBufferSetup(ZePoseBuffer* buffer, const ZeModel* model) {
    const kxObject* object = ObjectOf(model);
    const size_t nodes = size_t(object->node_count);
    unsigned char* p = reinterpret_cast<unsigned char*>(buffer) + Align16(sizeof(ZePoseBuffer));
    p = reinterpret_cast<unsigned char*>(Align16(reinterpret_cast<uintptr_t>(p)));
    buffer->node_count = int32_t(nodes);
    buffer->poses = reinterpret_cast<kxNodePose*>(p);
    buffer->node_words = reinterpret_cast<uint16_t*>(p + nodes * sizeof(kxNodePose));
}

void ZePaletteLoad(ZePalette* palette, int32_t first_node, const ZeMatrix* matrices, int32_t count) {
    if (!palette || !matrices || first_node < 0) {
        return;
    }
    // Clipped to the palette: with 10 nodes, `first_node` 8 and `count` 5, matrices 0 and 1 go to
    // nodes 8 and 9 and the other three are ignored.
    for (int32_t i = 0; i < count && first_node + i < palette->node_count; ++i) {
        std::memcpy(palette->node_matrices + size_t(first_node + i) * 16, matrices[i].m, 64);
    }
}

void ZeSetMatrixCallback(ZeMatrixCallback callback) {
    // Null is ignored, so a callback can be replaced but not removed once it has been set.
    if (callback) {
        g_matrix_callback = callback;
    }
}

void ZePoseToMatrices(float* matrices, const kxObject* object, const kxNodePose* pose, const float* root,
                      const ZeNodeFlagRecord* records) {
    if (matrices && object && pose) {
        PoseToMatricesImpl(matrices, object, pose, root, records);
    }
}

// Evaluates both motions into temporary poses and blends them into `out`, with `motion` as the
// first operand and `blend` as the second. A missing motion counts as the base pose. `out` is not
// written if an allocation fails.
int ZeBlendMotionPose(kxNodePose* out, const ZeModel* model, const ZeMotion* motion, float frame,
                      const ZeMotion* blend, float blend_frame, float weight) {
    const kxObject* object = ObjectOf(model);
    if (!out || !object) {
        return 0;
    }
    kxObject* obj = const_cast<kxObject*>(object);
    const int32_t n = object->node_count;
    kxNodePose* a = NewPoses(n);
    kxNodePose* b = NewPoses(n);
    if (!a || !b) {
        OxHeapFree(a);
        OxHeapFree(b);
        return 0;
    }
    const kxMotion* ma = motion ? motion->GetMotion() : nullptr;
    const kxMotion* mb = blend ? blend->GetMotion() : nullptr;
    if (ma) {
        kxEvalMotionPose(a, obj, ma, frame);
    } else {
        kxGetBasePose(a, object);
    }
    if (mb) {
        kxEvalMotionPose(b, obj, mb, blend_frame);
    } else {
        kxGetBasePose(b, object);
    }
    kxBlendPoses(out, a, b, n, weight);
    OxHeapFree(a);
    OxHeapFree(b);
    return 1;
}

int ZePaletteFillBase(ZePalette* palette, const ZeModel* model, const ZeNodeFlagRecord* records) {
    const kxObject* object = ObjectOf(model);
    kxNodePose* pose = NewPoses(object->node_count);
    if (!pose) {
        return 0;
    }
    kxGetBasePose(pose, object);
    // No root matrix is passed, so the palette stays relative to the model; DrawPalette adds the
    // world matrix. The other palette fill functions follow the same rule.
    PoseToMatricesImpl(palette->node_matrices, object, pose, nullptr, records);
    OxHeapFree(pose);
    return 1;
}

int ZePaletteFillMotion(ZePalette* palette, const ZeModel* model, const ZeMotion* motion, float frame,
                        const ZeNodeFlagRecord* records) {
    const kxObject* object = ObjectOf(model);
    kxNodePose* pose = NewPoses(object->node_count);
    if (!pose) {
        return 0;
    }
    if (motion && motion->GetMotion()) {
        kxEvalMotionPose(pose, const_cast<kxObject*>(object), motion->GetMotion(), frame);
    } else {
        // Without motion data the palette gets the base pose, and the call still succeeds.
        kxGetBasePose(pose, object);
    }
    PoseToMatricesImpl(palette->node_matrices, object, pose, nullptr, records);
    OxHeapFree(pose);
    return 1;
}

int ZePaletteFillBlend(ZePalette* palette, const ZeModel* model, const ZeMotion* motion, float frame,
                       const ZeMotion* blend, float blend_frame, float weight, const ZeNodeFlagRecord* records) {
    const kxObject* object = ObjectOf(model);
    kxNodePose* pose = NewPoses(object->node_count);
    if (!pose) {
        return 0;
    }
    const int ok = ZeBlendMotionPose(pose, model, motion, frame, blend, blend_frame, weight);
    // The palette is written only after a successful blend, so on failure it keeps its previous
    // matrices.
    if (ok) {
        PoseToMatricesImpl(palette->node_matrices, object, pose, nullptr, records);
    }
    OxHeapFree(pose);
    return ok;
}

int ZePaletteFillPose(ZePalette* palette, const ZeModel* model, const ZePoseBuffer* pose,
                      const ZeNodeFlagRecord* records) {
    const kxObject* object = ObjectOf(model);
    if (!pose || !object) {
        return 0;
    }
    // The pose buffer must have been set up for a model with the same node count, as one pose is
    // read for each node of the object.
    PoseToMatricesImpl(palette->node_matrices, object, pose->poses, nullptr, records);
    return 1;
}

void ZePoseFillBase(ZePoseBuffer* buffer, const ZeModel* model) {
    kxGetBasePose(buffer->poses, ObjectOf(model));
}

void ZePoseFillMotion(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame) {
    const kxObject* object = ObjectOf(model);
    if (motion && motion->GetMotion()) {
        kxEvalMotionPose(buffer->poses, const_cast<kxObject*>(object), motion->GetMotion(), frame);
    } else {
        kxGetBasePose(buffer->poses, object);
    }
}

// Applies a motion on top of the poses already in the buffer, reading and writing the same array,
// so a fill function has to come first. Without motion data the buffer is left as it is.
void ZePoseLayerMotion(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame) {
    if (motion && motion->GetMotion()) {
        kxApplyMotionToPose(buffer->poses, buffer->poses, const_cast<kxObject*>(ObjectOf(model)),
                            motion->GetMotion(), frame, KX_POSE_OFFSET_ALL);
    }
}

int ZePoseFillBlend(ZePoseBuffer* buffer, const ZeModel* model, const ZeMotion* motion, float frame,
                    const ZeMotion* blend, float blend_frame, float weight) {
    return ZeBlendMotionPose(buffer->poses, model, motion, frame, blend, blend_frame, weight);
}

// Stores the pointer without taking ownership, so the list must outlive the draws that use it. A
// null list makes BindTextures fall back to the instance's own list.
void ZeSetCurrentTextures(ZeTexture* list, int32_t index) {
    g_current_textures = list;
    g_current_texture_index = index;
}

ZeTexture* ZeGetCurrentTextures() {
    return g_current_textures;
}

int32_t ZeGetCurrentTextureIndex() {
    return g_current_texture_index;
}
