/*
 * Keeps a drawable scene entity: a model, the motions that pose it and the state it is drawn with.
 * Each update, Play moves the motion slots forward, blends them into one local pose, turns that
 * pose into a matrix palette and hands the palette to the model. Drawing is split in three:
 * PreDraw saves and changes the layer's render attributes, Draw submits the model, and PostDraw
 * restores the attributes and draws the model into the shadow maps. A scene node's listener keeps
 * the model matrix current, and a registry by name lets the script functions at the end reach an
 * entity.
 */
#include "scene/entity_obj.h"

#include "app/frame_timer.h"
#include "app/gm_mgr_speed.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "render/env_mgr.h"
#include "render/light_mgr.h"
#include "render/shadow_mgr.h"
#include "scene/scene_mgr.h"
#include "scene/speeder.h"
#include "track/wave_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_model_draw.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int32_t kExtraLayer = ENV_ID_Border; // 38
// These bits are ORed into draw_flag_byte by Draw, which saves the byte beforehand and puts it
// back when it finishes.
constexpr uint8_t kDrawByteLightColour = 8;
constexpr uint8_t kDrawByteCameraLight = 16;
constexpr uint8_t kDrawByteShading = 32;

// The map is a function-local static, so it is built on first use and exists even if an entity is
// constructed during static initialisation. It holds plain pointers and owns nothing.
std::map<std::string, EntityObj*>& Registry() {
    static std::map<std::string, EntityObj*> registry;
    return registry;
}

// Releases a library container; one without an object manager is deleted at once.
void ReleaseContainer(ZeContainer* container) {
    if (container && container->Release()) {
        delete container;
    }
}

// Gives null when there is no model or the model has no data yet, so callers test one pointer
// instead of three.
const kxObject* ObjectOf(ZeObject3D* model) {
    if (!model || !model->m_State.model) {
        return nullptr;
    }
    return model->m_State.model->GetObject();
}

float StartOf(const ZeMotion* motion) {
    return motion ? motion->GetStartFrame() : 0.0f;
}

float EndOf(const ZeMotion* motion) {
    return motion ? motion->GetEndFrame() : 0.0f;
}

// An empty or looping slot never counts as ended. Forward playback ends at the motion's end frame,
// while a negative speed ends at its start frame.
bool SlotEnded(const MotionSlot& slot) {
    if (!slot.motion || slot.loop) {
        return false;
    }
    if (slot.speed >= 0.0f) {
        return slot.frame >= EndOf(slot.motion);
    }
    return slot.frame <= StartOf(slot.motion);
}

float TimeBase(const MotionSlot& slot) {
    // A slot cleared with MotionSlot{} has no speeder, so it falls back to the SpeederGS one
    // rather than calling through null.
    Speeder* speeder = slot.speeder ? slot.speeder : SpeederGS::Get();
    return speeder->Scale(slot.speed);
}

// Fade weight of a one-shot or overlay slot; `oneShot` slots without fade-out stop after the end.
float FadeWeight(const MotionSlot& slot, bool oneShot) {
    const float start = StartOf(slot.motion);
    const float end = EndOf(slot.motion);
    const float f = slot.frame;
    auto inRange = [&]() {
        // With a start of 0 and a fadeIn of 10, frame 5 gives a weight of 0.5 and frame 10 or
        // later gives 1. The test on fadeIn also keeps a zero from being divided by.
        if (slot.fadeIn > 0.0f && (f - start) < slot.fadeIn) {
            return (f - start) / slot.fadeIn;
        }
        return 1.0f;
    };
    if (f <= end) {
        return inRange();
    }
    if (slot.fadeOut > 0.0f) {
        // A motion shorter than its fade-in never reached full weight, so the fade-out starts from
        // the weight it did reach. With start 0, end 5 and fadeIn 10 that is 0.5, and the weight
        // does not jump at the end frame. Past the fade-out the result goes negative, which
        // BlendPose treats as nothing to draw.
        const float in = slot.fadeIn > 0.0f ? std::min(1.0f, (end - start) / slot.fadeIn) : 1.0f;
        return (1.0f - (f - end) / slot.fadeOut) * in;
    }
    // Without a fade-out, an overlay holds its weight after the end frame.
    return oneShot ? 0.0f : inRange();
}

// Computes a * b for row vectors, so a is applied first and translation sits in elements 12 to 14.
// The product is built in a local array because callers pass the same matrix as input and output.
void Multiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                           a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

// Called for nodes while ZePoseToMatrices runs. The record comes from the table filled by
// SetNodeMatrixOverride, and a node without one keeps its matrix.
void EntityMatrixCallback(int32_t, ZeMatrix* matrix, ZeNodeOverride* record) {
    if (record) {
        EntityApplyNodeOverride(matrix, &record->matrix, record->mode);
    }
}

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

} // namespace

MotionSlot MakeMotionSlot(ZeMotion* motion, float weight) {
    // Value initialisation clears the fades and the node filters, so a new slot affects all nodes
    // at once until the caller sets them. A null motion starts at frame 0.
    MotionSlot slot{};
    slot.motion = motion;
    slot.frame = StartOf(motion);
    slot.speed = 1.0f;
    slot.speeder = SpeederGS::Get();
    slot.loop = 0;
    slot.weight = weight;
    return slot;
}

void EntityApplyNodeOverride(ZeMatrix* m, const ZeMatrix* o, int32_t mode) {
    float* t = m->m + 12;
    switch (mode) {
    case ENTITY_OVERRIDE_MULTIPLY:
        // The override goes on the left, so it acts in the node's own space before the node's
        // matrix. Writing into m is fine because Multiply finishes its result before copying it
        // out.
        Multiply(m->m, o->m, m->m);
        break;
    case ENTITY_OVERRIDE_REPLACE:
        *m = *o;
        break;
    case ENTITY_OVERRIDE_TRANSLATION:
        std::memcpy(t, o->m + 12, 3 * sizeof(float));
        break;
    case ENTITY_OVERRIDE_ROTATION:
        // Twelve floats are the first three rows, so any scale in the override comes along with
        // its rotation while the node keeps its translation.
        std::memcpy(m->m, o->m, 12 * sizeof(float));
        break;
    case ENTITY_OVERRIDE_NO_TRANSLATION:
        t[0] = t[1] = t[2] = 0.0f;
        break;
    case ENTITY_OVERRIDE_NO_ROTATION: {
        // The matrix is copied first because the identity call wipes the translation row that must
        // survive. Scale is lost together with rotation.
        const ZeMatrix kept = *m;
        ZeMatrixIdentity(m);
        std::memcpy(m->m + 12, kept.m + 12, 4 * sizeof(float));
        break;
    }
    case ENTITY_OVERRIDE_ZERO_XY:
        t[0] = t[1] = 0.0f;
        break;
    case ENTITY_OVERRIDE_ZERO_YZ:
        t[1] = t[2] = 0.0f;
        break;
    case ENTITY_OVERRIDE_ZERO_XZ:
        t[0] = t[2] = 0.0f;
        break;
    case ENTITY_OVERRIDE_ZERO_X:
        t[0] = 0.0f;
        break;
    case ENTITY_OVERRIDE_ZERO_Y:
        t[1] = 0.0f;
        break;
    case ENTITY_OVERRIDE_ZERO_Z:
        t[2] = 0.0f;
        break;
    default:
        break;
    }
}

// ---- construction ----------------------------------------------------------------------------

EntityObj::EntityObj(ZeObject3D* model, bool ownsModel, const char* name)
    : SceneObj(name), m_model(model), m_ownsModel(ownsModel ? 1 : 0), m_textures(nullptr),
      m_layer(ENV_ID_Game), m_drawFlag(1), m_hiddenCaster(0), m_savedColour{0, 0, 0, 0}, m_savedFlags(0),
      m_saved(false), m_colour{0, 0, 0}, m_alpha(1.0f),
      m_materialCallbacks(0), m_main{}, m_overlay{}, m_oneShot{}, m_blendElapsed(0), m_blendDuration(0),
      m_rootOutput(nullptr), m_materialMotion(nullptr), m_materialAnimator(nullptr), m_materialBase(nullptr),
      m_materialFrame(0), m_materialLoop(0), m_materialSpeed(1.0f), m_materialInteger(0),
      m_extraLayer(0), m_extraColour{0, 0, 0, 0}, m_lightOverride(0), m_lightColour{0, 0, 0},
      m_lightScene(LIGHTSCENE_ETC), m_priorityOverride(0), m_priorityValue(127), m_attrOverride(0),
      m_attrValue(0), m_attrSaved(0), m_cameraLight(0), m_extraAttrFlag(0), m_uvScroll(0), m_uvOffsetU(0),
      m_uvOffsetV(0), m_uvSpeedU(0), m_uvSpeedV(0), m_drawFlags{-1, -1, -1}, m_shading(0),
      m_subscribed(nullptr) {
    // Both matrices must be valid from the start, since the model matrix is not computed until a
    // node is attached.
    ZeMatrixIdentity(&m_scaleMatrix);
    ZeMatrixIdentity(&m_modelMatrix);
    for (MotionSlot& slot : m_main) {
        slot.speed = 1.0f;
        slot.speeder = SpeederGS::Get();
        slot.weight = 1.0f;
    }
    for (int i = 0; i < 3; ++i) {
        // Replaces the -1 placeholders with the scene's current draw flags. Later changes to the
        // scene's flags do not reach this entity from here.
        m_drawFlags[i] = SceneGetDrawFlag(i);
    }
    // Unnamed entities stay out of the registry and cannot be found by name. A later entity with
    // the same name takes over the entry.
    if (!GetName().empty()) {
        Registry()[GetName()] = this;
    }
}

EntityObj::~EntityObj() {
    if (!GetName().empty()) {
        Registry().erase(GetName());
    }
    // The node's listener holds this pointer, so it has to be removed before the object goes away.
    UnsubscribeNode(m_subscribed);
    // The model may still point at the animator that is about to be released. Putting the base
    // model back first keeps a borrowed model, which outlives this entity, from being left with a
    // dangling pointer.
    if (m_model && m_materialAnimator && m_model->m_State.model == m_materialAnimator) {
        m_model->SetModel(m_materialBase);
    }
    ReleaseContainer(m_materialAnimator);
    m_materialAnimator = nullptr;
    // A borrowed model is left alone; its owner releases it.
    if (m_ownsModel) {
        ReleaseContainer(m_model);
    }
    m_model = nullptr;
    ReleaseContainer(m_textures);
    m_textures = nullptr;
}

EntityObj* EntityFindByName(const char* name) {
    if (!name || !*name) {
        return nullptr;
    }
    // The lookup uses find rather than the subscript operator, so asking for an unknown name does
    // not add an empty entry.
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

void EntityObj::SetModel(ZeObject3D* model) {
    // The old model gets its base data back before it is let go, because another owner may go on
    // using it.
    if (m_model && m_materialAnimator && m_model->m_State.model == m_materialAnimator) {
        m_model->SetModel(m_materialBase);
    }
    if (m_ownsModel) {
        ReleaseContainer(m_model);
    }
    ReleaseContainer(m_textures);
    m_textures = nullptr;
    // The new model is borrowed whatever the constructor was told about the first one, so the
    // caller must keep it alive for as long as it is set here.
    m_ownsModel = 0;
    m_model = model;
    // The work areas follow the new model's node count.
    m_pose.clear();
    // Emptying the vectors makes the size checks in EnsureWork and ApplyMotion fail, which
    // rebuilds them on the next update. Node overrides are dropped too, as their indices belonged
    // to the old model. Draw skips the entity until the palette has been refilled.
    m_tempPose.clear();
    m_palette.clear();
    m_overrides.clear();
    m_overrideRecords.clear();
    m_nodeWeights.clear();
}

float EntityObj::GetModelRadius() const {
    const kxObject* object = ObjectOf(m_model);
    return object ? object->sphere[3] : 0.0f;
}

int32_t EntityObj::GetNodeCount() const {
    return m_model ? m_model->GetNodeCount() : 0;
}

void EntityObj::SetTexture(int32_t index, ZeTextureSurface* surface) {
    if (!m_model || !m_model->m_State.textures) {
        return;
    }
    // The first call gives the entity its own texture list, made from the surfaces of the model's
    // current one, so a replacement does not alter the list it started from. Later calls reuse it.
    if (!m_textures) {
        ZeTexture* source = m_model->m_State.textures;
        const int32_t count = source->GetCount();
        std::vector<ZeTextureSurface*> surfaces;
        for (int32_t i = 0; i < count; ++i) {
            surfaces.push_back(new ZeTextureSurface(source, i));
        }
        m_textures = new ZeTexture(surfaces.data(), count);
        // These are the references created in the loop above; they are given back once the list
        // has been built.
        for (ZeTextureSurface* s : surfaces) {
            ReleaseContainer(s);
        }
        m_model->SetTextureList(m_textures);
    }
    // A null surface still leaves the private list in place but replaces nothing. The index is
    // passed on without a range check here.
    if (surface) {
        m_textures->SetSurface(surface, index);
    }
}

// ---- node and placement ----------------------------------------------------------------------

void EntityObj::SubscribeNode(SceneNode* node) {
    if (node) {
        // The listener is the pair of this object and UpdateModelMatrix. UnsubscribeNode builds
        // the same pair again to name the one to remove.
        node->AddTransformListener(SceneNode::Listener(this, &EntityObj::UpdateModelMatrix));
        // Remembered so that the destructor can unsubscribe without asking the base class for its
        // node.
        m_subscribed = node;
    }
}

void EntityObj::UnsubscribeNode(SceneNode* node) {
    if (node) {
        node->RemoveTransformListener(SceneNode::Listener(this, &EntityObj::UpdateModelMatrix));
    }
    if (node == m_subscribed) {
        m_subscribed = nullptr;
    }
}

void EntityObj::SetNode(SceneNode* node) {
    // Returning early for the same node avoids removing and adding the listener for no change.
    if (node == GetNode()) {
        return;
    }
    // This has to come before SceneObj::SetNode, after which GetNode no longer returns the old
    // node.
    UnsubscribeNode(GetNode());
    SceneObj::SetNode(node);
    if (node) {
        // The listener reports later changes only, so the matrix is brought up to date by hand
        // here. With a null node the last model matrix is kept.
        UpdateModelMatrix();
        SubscribeNode(node);
    }
}

ZeMatrix* EntityObj::GetParentMatrix(ZeMatrix* dst) {
    SceneNode* node = GetNode();
    if (node) {
        return node->GetParentWorldMatrix(dst);
    }
    ZeMatrixIdentity(dst);
    return dst;
}

void EntityObj::UpdateModelMatrix() {
    SceneNode* node = GetNode();
    if (!node) {
        return;
    }
    const ZeMatrix& local = node->GetLocalMatrix();
    // Scale comes first, so it works along the model's own axes before the node rotates and moves
    // it. The parent's transform is left out on purpose here because PreDraw loads it into the
    // environment; including it would apply it twice.
    Multiply(m_modelMatrix.m, m_scaleMatrix.m, local.m);
}

void EntityObj::SetScale(float x, float y, float z) {
    // Starting from identity makes each call set the scale rather than multiply the previous one.
    // Without a node only the scale matrix changes, and SetNode folds it in later.
    ZeMatrixIdentity(&m_scaleMatrix);
    for (int c = 0; c < 4; ++c) {
        m_scaleMatrix.m[0 + c] *= x;
        m_scaleMatrix.m[4 + c] *= y;
        m_scaleMatrix.m[8 + c] *= z;
    }
    UpdateModelMatrix();
}

void EntityObj::SetMaterialColor(float r, float g, float b) {
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
}

void EntityObj::SetAttrWordOverride(bool on, float value) {
    m_attrOverride = on ? 1 : 0;
    m_attrValue = value;
}

void EntityObj::SetLightColorOverride(bool on, float r, float g, float b) {
    m_lightOverride = on ? 1 : 0;
    m_lightColour[0] = r;
    m_lightColour[1] = g;
    m_lightColour[2] = b;
}

void EntityObj::SetExtraLayerDraw(bool on, const ZeVector& colour) {
    m_extraLayer = on ? 1 : 0;
    m_extraColour = colour;
}

void EntityObj::SetUVScroll(bool on, float speedU, float speedV) {
    m_uvScroll = on ? 1 : 0;
    m_uvSpeedU = speedU;
    m_uvSpeedV = speedV;
}

void EntityObj::SetUVOffset(float u, float v) {
    m_uvOffsetU = u;
    m_uvOffsetV = v;
}

void EntityObj::SetDrawFlagWord(int index, int32_t value) {
    if (index >= 0 && index < 3) {
        m_drawFlags[index] = value;
    }
}

int32_t EntityObj::GetDrawFlagWord(int index) const {
    return (index >= 0 && index < 3) ? m_drawFlags[index] : 0;
}

// ---- motions ---------------------------------------------------------------------------------

void EntityObj::SetMotion(ZeMotion* motion) {
    float overshoot = 0.0f;
    // Time played beyond the end carries over, so chained motions keep their timing. If the old
    // motion ends at 30 and stands at 30.4, the new one starts 0.4 frames past its own start.
    const MotionSlot& current = m_main[0];
    if (current.motion && !current.loop && SlotEnded(current)) {
        overshoot = current.frame - EndOf(current.motion);
    }
    SaveMotionForBlend(false);
    // SaveMotionForBlend may return early and leave slot 1 filled, so the second layer of the old
    // motion is cleared here as well.
    m_main[1].motion = nullptr;
    m_main[0] = MakeMotionSlot(motion, 1.0f);
    m_main[0].frame += overshoot;
}

void EntityObj::SetMotionLoop(ZeMotion* motion) {
    SetMotion(motion);
    // Set after SetMotion, because that call builds a fresh slot with loop off.
    m_main[0].loop = 1;
}

void EntityObj::SaveMotionForBlend(bool freeze) {
    // In the first half of a running blend the outgoing motion still weighs more, so it stays as
    // the blend source and the barely started one is dropped. With a duration of 10, a change at 4
    // keeps the old source, while a change at 5 replaces it.
    if (m_blendDuration != 0.0f && m_blendDuration * 0.5f > m_blendElapsed) {
        return;
    }
    // Slots 0 and 1 are the incoming layers and slots 2 and 3 the outgoing ones. Whole slots are
    // copied, so the outgoing motions go on from the same frame with the same filters.
    m_main[2] = m_main[0];
    m_main[3] = m_main[1];
    // A zero speed holds the outgoing pose still instead of letting it play on during the blend.
    if (freeze) {
        m_main[2].speed = 0.0f;
        m_main[3].speed = 0.0f;
    }
    for (int n = 0; n < 2; ++n) {
        m_main[n].motion = nullptr;
        m_main[n].nodeFilter = nullptr;
    }
}

void EntityObj::SetMotionBlendTime(float frames) {
    // Restarts the blend clock. Call this after SetMotion, since SaveMotionForBlend still needs
    // the previous clock to decide which source to keep. A duration of 0 means no blend, and the
    // outgoing slots then have no effect.
    m_blendElapsed = 0.0f;
    m_blendDuration = frames;
}

float EntityObj::GetMaxMotionFrame() const {
    return m_main[0].motion ? EndOf(m_main[0].motion) : 0.0f;
}

// This is the span between start and end, unlike GetMaxMotionFrame, which gives the end frame
// itself. A motion from 10 to 40 has a length of 30 and a maximum of 40.
float EntityObj::GetMotionLength() const {
    const ZeMotion* motion = m_main[0].motion;
    return motion ? EndOf(motion) - StartOf(motion) : 0.0f;
}

void EntityObj::SetLayerMotion(int n, ZeMotion* motion) {
    // Frame, speed, weight and the two partial filters keep their old values, so the caller sets
    // those it needs. The index is not checked and must lie within the main slots.
    m_main[n].motion = motion;
    m_main[n].nodeFilter = nullptr;
}

// When a whole filter is given, BlendPoseNode decides by it alone and ignores the other two, which
// matter only if it is null.
void EntityObj::SetLayerMotionNodeFilter(int n, MotionNodeFilter whole, MotionNodeFilter translation,
                                         MotionNodeFilter rotation) {
    m_main[n].nodeFilter = whole;
    m_main[n].translationFilter = translation;
    m_main[n].rotationFilter = rotation;
}

bool EntityObj::IsLayerMotionEnd(int n) const {
    return SlotEnded(m_main[n]);
}

void EntityObj::ClearOverlayMotion(int n) {
    m_overlay[n] = MotionSlot{};
}

bool EntityObj::IsOverlayMotionEnd(int n) const {
    return SlotEnded(m_overlay[n]);
}

// Takes the first free slot, or replaces the one nearest to its finish when none is free. The
// returned index names the slot used.
int EntityObj::PlayOneShotMotion(const MotionSlot& record) {
    for (int n = 0; n < kEntityOneShotSlots; ++n) {
        if (!m_oneShot[n].motion) {
            m_oneShot[n] = record;
            return n;
        }
    }
    int best = 0;
    float bestProgress = 0.0f;
    for (int n = 0; n < kEntityOneShotSlots; ++n) {
        const MotionSlot& slot = m_oneShot[n];
        const float start = StartOf(slot.motion);
        // The fade-out counts as part of the playing time. With start 0, end 20 and fadeOut 10,
        // frame 15 is halfway, a progress of 0.5. A zero span counts as no progress, which avoids
        // a division by zero.
        const float span = EndOf(slot.motion) + slot.fadeOut - start;
        const float progress = span != 0.0f ? (slot.frame - start) / span : 0.0f;
        // The strict comparison lets the lowest index win a tie, and slot 0 is replaced if no slot
        // has made progress.
        if (progress > bestProgress) {
            bestProgress = progress;
            best = n;
        }
    }
    m_oneShot[best] = record;
    return best;
}

void EntityObj::ClearMainMotions() {
    // Only the motion pointers are cleared; speeds and weights stay. With no motion left,
    // BlendPose falls back to the model's base pose.
    for (MotionSlot& slot : m_main) {
        slot.motion = nullptr;
    }
    m_blendElapsed = 0.0f;
    m_blendDuration = 0.0f;
}

void EntityObj::ClearAllMotions() {
    ClearMainMotions();
    for (int n = 0; n < kEntityOneShotSlots; ++n) {
        m_oneShot[n] = MotionSlot{};
    }
    for (int n = 0; n < kEntityOverlaySlots; ++n) {
        m_overlay[n] = MotionSlot{};
    }
}

void EntityObj::GetMotionVelocity(ZeVector* out, int32_t node) {
    *out = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    // The first main slot that has a motion supplies the result, and the function returns from
    // inside the loop. If there is none, the zero velocity set above stands.
    for (const MotionSlot& slot : m_main) {
        if (!slot.motion) {
            continue;
        }
        // Frames are slot 0's, as the callers have always read them.
        float frame = m_main[0].frame;
        float a = frame - 1.0f;
        float b = frame;
        // Normally the step runs from the previous frame to this one. Near the start it looks one
        // frame ahead instead, so that no frame before the motion is evaluated: with a start of 0,
        // frame 10 compares 9 and 10, and frame 0.5 compares 0.5 and 1.5.
        if (frame <= StartOf(slot.motion) + 1.0f) {
            a = frame;
            b = frame + 1.0f;
        }
        ZeMatrix ma, mb;
        GetMotionNodeMatrix(&ma, slot.motion, node, a);
        GetMotionNodeMatrix(&mb, slot.motion, node, b);
        // Turns movement per frame into movement per second at 60 frames. A step of 0.05 at speed
        // 1 gives 3 units per second, before the game speed is applied.
        float scale = 60.0f * slot.speed;
        if (slot.speeder != SpeederNOGS::Get()) {
            scale *= GmMgr_GetSpeed();
        }
        out->x = (mb.m[12] - ma.m[12]) * scale;
        out->y = (mb.m[13] - ma.m[13]) * scale;
        out->z = (mb.m[14] - ma.m[14]) * scale;
        out->w = 1.0f;
        return;
    }
}

// ---- material motion -------------------------------------------------------------------------

void EntityObj::SetMaterialMotion(ZeMotion* motion) {
    // The base model must go back in before the animator is released, or the model would keep a
    // pointer to it. This also keeps a new animator from being built on top of the old one.
    if (m_model && m_materialAnimator && m_model->m_State.model == m_materialAnimator) {
        m_model->SetModel(m_materialBase);
    }
    ReleaseContainer(m_materialAnimator);
    m_materialAnimator = nullptr;
    m_materialMotion = motion;
    m_materialFrame = StartOf(motion);
    // A null motion ends here, which is how a material motion is removed. The frame has already
    // been reset, while loop and speed settings are kept.
    if (!motion || !m_model || !m_model->m_State.model || !motion->GetMotion()) {
        return;
    }
    m_materialBase = m_model->m_State.model;
    m_materialAnimator = new ZeModel(m_materialBase, motion->GetMotion());
    m_model->SetModel(m_materialAnimator);
}

void EntityObj::SetMaterialMotionFrame(float frame) {
    m_materialFrame = frame;
    // Applied at once instead of waiting for the next Play. The frame is not clamped to the
    // motion's range here.
    if (m_materialAnimator && m_materialMotion) {
        m_materialAnimator->ApplyMaterialMotion(m_materialMotion->GetMotion(), m_materialFrame);
    }
}

// ---- nodes -----------------------------------------------------------------------------------

void EntityObj::SetNodeMatrixOverride(int32_t node, const ZeMatrix* matrix, int32_t mode) {
    const int32_t count = GetNodeCount();
    if (node < 0 || node >= count) {
        return;
    }
    // Both tables are created together on first use, since each record points into m_overrides.
    // Resizing that vector without rebuilding the records would leave them pointing at freed
    // memory.
    if (m_overrides.size() != size_t(count)) {
        m_overrides.assign(size_t(count), ZeNodeOverride{ENTITY_OVERRIDE_NONE, Identity()});
        m_overrideRecords.assign(size_t(count), ZeNodeFlagRecord{0, nullptr});
    }
    m_overrides[size_t(node)].mode = mode;
    // A null matrix keeps the stored one, which is identity at first. Modes that just zero or drop
    // a part do not read it.
    if (matrix) {
        m_overrides[size_t(node)].matrix = *matrix;
    }
    ZeNodeFlagRecord& record = m_overrideRecords[size_t(node)];
    if (mode == ENTITY_OVERRIDE_NONE) {
        record = ZeNodeFlagRecord{0, nullptr};
    } else {
        record = ZeNodeFlagRecord{ZE_NODE_HAS_OVERRIDE, &m_overrides[size_t(node)]};
    }
}

int EntityObj::GetNodeMatrix(ZeMatrix* out, int32_t node) {
    if (!m_model) {
        ZeMatrixIdentity(out);
        return 0;
    }
    // The palette from the last ApplyMotion is preferred, as it holds the blended pose with
    // overrides. Before the first update, or for an index out of range, the question goes to the
    // model.
    if (node >= 0 && node < GetNodeCount() && m_palette.size() == size_t(GetNodeCount())) {
        *out = m_palette[size_t(node)];
        return 1;
    }
    return m_model->GetNodeMatrix(out, node);
}

int EntityObj::GetMotionNodeMatrix(ZeMatrix* out, ZeMotion* motion, int32_t node, float frame) {
    // The output is identity whenever 0 is returned by the check below. The motion is evaluated
    // alone, without blending, layers or node overrides.
    ZeMatrixIdentity(out);
    if (!motion || !m_model || !m_model->m_State.model || node < 0 || node >= GetNodeCount()) {
        return 0;
    }
    return motion->EvalNodeMatrix(out->m, m_model->m_State.model, frame, node);
}

// Sizes the pose buffers to the model's node count and returns false if there is nothing to pose.
// The palette is left out because ApplyMotion uses its size to detect a first run.
bool EntityObj::EnsureWork() {
    const int32_t count = GetNodeCount();
    if (count <= 0 || !ObjectOf(m_model)) {
        return false;
    }
    const size_t n = size_t(count);
    if (m_pose.size() != n) {
        m_pose.assign(n, kxNodePose{});
        m_tempPose.assign(n, kxNodePose{});
        m_nodeWeights.assign(n, 0.0f);
    }
    return true;
}

// ---- the update ------------------------------------------------------------------------------

void EntityObj::Play() {
    // The order matters: frames advance before they are sampled, and the pose must be blended
    // before ApplyMotion turns it into matrices.
    UpdateUVScroll();
    AdvanceMotions();
    BlendPose();
    ApplyMotion();
}

void EntityObj::UpdateUVScroll() {
    if (!m_uvScroll || !m_model) {
        return;
    }
    if (m_uvSpeedU != 0.0f || m_uvSpeedV != 0.0f) {
        const float d = GetFrameDeltaGS();
        m_uvOffsetU += d * m_uvSpeedU;
        m_uvOffsetV += d * m_uvSpeedV;
        for (float* o : {&m_uvOffsetU, &m_uvOffsetV}) {
            // One step of 1 is enough as long as the offset moves by less than 1 per update. An
            // offset of 0.98 moved by 0.05 becomes 1.03 and wraps to 0.03.
            if (*o < 0.0f) {
                *o += 1.0f;
            } else if (*o > 1.0f) {
                *o -= 1.0f;
            }
        }
    }
    // Sent even when both speeds are zero, so a fixed offset from SetUVOffset takes effect while
    // scrolling is switched on.
    m_model->SetTextureOffset(-1, m_uvOffsetU, m_uvOffsetV);
}

void EntityObj::AdvanceMotions() {
    for (MotionSlot& slot : m_main) {
        // An ended slot stops moving but keeps its motion, which holds the last pose and preserves
        // the overshoot that SetMotion reads.
        if (!slot.motion || SlotEnded(slot)) {
            continue;
        }
        slot.frame += TimeBase(slot);
        const float start = StartOf(slot.motion);
        const float end = EndOf(slot.motion);
        if (slot.frame >= end && slot.loop) {
            // Subtracting the length rather than jumping to the start keeps the fraction: from 0
            // to 30, frame 30.5 becomes 0.5.
            slot.frame -= end - start;
        }
    }
    if (m_blendDuration != 0.0f) {
        m_blendElapsed += GetFrameDeltaGS();
        // Clearing both values ends the blend. BlendPose then gives the incoming slots full weight
        // and the outgoing ones none, although their motions stay set.
        if (m_blendElapsed >= m_blendDuration) {
            m_blendElapsed = 0.0f;
            m_blendDuration = 0.0f;
        }
    }
    for (MotionSlot& slot : m_oneShot) {
        if (!slot.motion) {
            continue;
        }
        slot.frame += TimeBase(slot);
        // A one-shot frees its slot once its fade-out is over, which makes it available to
        // PlayOneShotMotion again.
        if (!slot.loop && slot.frame >= EndOf(slot.motion) + slot.fadeOut) {
            slot = MotionSlot{};
        }
    }
    for (MotionSlot& slot : m_overlay) {
        if (!slot.motion) {
            continue;
        }
        // Overlays run on past their end and are not freed here, so they stay until
        // ClearOverlayMotion or ClearAllMotions removes them.
        slot.frame += TimeBase(slot);
        const float start = StartOf(slot.motion);
        const float end = EndOf(slot.motion);
        if (slot.frame >= end && slot.loop) {
            slot.frame -= end - start;
        }
    }
    if (m_materialMotion) {
        m_materialFrame += GetFrameDeltaGS() * m_materialSpeed;
        const float start = StartOf(m_materialMotion);
        const float end = EndOf(m_materialMotion);
        if (m_materialFrame > end) {
            m_materialFrame = m_materialLoop ? m_materialFrame - (end - start) : end;
        }
        if (m_materialInteger) {
            m_materialFrame = std::floor(m_materialFrame);
        }
        if (m_materialAnimator) {
            m_materialAnimator->ApplyMaterialMotion(m_materialMotion->GetMotion(), m_materialFrame);
        }
    }
}

void EntityObj::BlendPoseNode(kxNodePose* dst, const kxNodePose* src, float weight, const MotionSlot& slot,
                              int32_t j) {
    {
        kxNodePose blended;
        // The full blend is made in a temporary first, so the filters can then choose which parts
        // reach the pose. The weight is the share of src.
        kxBlendPoses(&blended, dst, src, 1, weight);
        if (slot.nodeFilter) {
            if (slot.nodeFilter(j)) {
                *dst = blended;
            }
            return;
        }
        const bool translation = !slot.translationFilter || slot.translationFilter(j);
        const bool rotation = !slot.rotationFilter || slot.rotationFilter(j);
        if (translation) {
            std::memcpy(dst->translation, blended.translation, sizeof(blended.translation));
        }
        if (rotation) {
            std::memcpy(dst->rotation, blended.rotation, sizeof(blended.rotation));
        }
        // Scale has no filter of its own and follows whenever either of the other parts is taken.
        if (translation || rotation) {
            std::memcpy(dst->scale, blended.scale, sizeof(blended.scale));
        }
    }
}

void EntityObj::BlendPose() {
    if (!EnsureWork()) {
        return;
    }
    kxObject* object = const_cast<kxObject*>(ObjectOf(m_model));
    const int32_t count = int32_t(m_pose.size());
    // Every update starts from the base pose, so nodes that no motion touches return to it rather
    // than keep last frame's values.
    kxGetBasePose(m_pose.data(), object);
    std::fill(m_nodeWeights.begin(), m_nodeWeights.end(), 0.0f);

    const bool blending = m_blendDuration != 0.0f;
    const float t = blending ? m_blendElapsed / m_blendDuration : 1.0f;
    for (int n = 0; n < kEntityMainSlots; ++n) {
        const MotionSlot& slot = m_main[n];
        if (!slot.motion || !slot.motion->GetMotion()) {
            continue;
        }
        // During a blend the incoming slots 0 and 1 rise with t while the outgoing slots 2 and 3
        // fall with 1 - t.
        const float factor = n < 2 ? t : (blending ? 1.0f - t : 0.0f);
        const float e = factor * slot.weight;
        // Slots without weight are skipped, which also keeps the division below from becoming 0 /
        // 0. A slot that has not reached its start frame adds nothing.
        if (!(e > 0.0f) || slot.frame < StartOf(slot.motion)) {
            continue;
        }
        kxEvalMotionPose(m_tempPose.data(), object, slot.motion->GetMotion(), slot.frame);
        for (int32_t j = 0; j < count; ++j) {
            // Dividing by the weight so far gives a running average. At elapsed 2 of 8, t is 0.25:
            // slot 0 enters with 0.25 / 0.25 = 1, then slot 2 with 0.75 / (0.25 + 0.75) = 0.75,
            // which leaves a quarter new and three quarters old.
            const float w = e / (m_nodeWeights[size_t(j)] + e);
            BlendPoseNode(&m_pose[size_t(j)], &m_tempPose[size_t(j)], w, slot, j);
            m_nodeWeights[size_t(j)] += e;
        }
    }

    // Applies a motion on top of the pose built so far, then blends towards that result by the
    // fade weight. Here slot.weight is not a blend share; it is cut to an integer and passed to
    // kxApplyMotionToPose.
    auto layer = [&](const MotionSlot& slot, bool oneShot) {
        if (!slot.motion || !slot.motion->GetMotion() || slot.frame < StartOf(slot.motion)) {
            return;
        }
        const float h = FadeWeight(slot, oneShot);
        if (!(h > 0.0f)) {
            return;
        }
        kxApplyMotionToPose(m_tempPose.data(), m_pose.data(), object, slot.motion->GetMotion(), slot.frame,
                            int32_t(slot.weight));
        kxBlendPoses(m_pose.data(), m_pose.data(), m_tempPose.data(), count, std::min(h, 1.0f));
    };
    for (const MotionSlot& slot : m_oneShot) {
        layer(slot, true);
    }
    // Overlays come after the one-shots, so they work on a pose that already includes them.
    for (const MotionSlot& slot : m_overlay) {
        layer(slot, false);
    }
}

void EntityObj::ApplyMotion() {
    if (!EnsureWork()) {
        return;
    }
    const int32_t count = int32_t(m_pose.size());
    // On a first run or after a model change the pose may have just been created empty, so it is
    // blended here. This lets ApplyMotion work without a preceding Play.
    if (m_palette.size() != size_t(count)) {
        m_palette.assign(size_t(count), Identity());
        BlendPose();
    }
    const kxObject* object = ObjectOf(m_model);
    const ZeNodeFlagRecord* records = nullptr;
    // Records are passed only when their count matches the pose, because they are indexed by node.
    // The callback is what makes them take effect during the conversion.
    if (m_overrideRecords.size() == size_t(count)) {
        records = m_overrideRecords.data();
        ZeSetMatrixCallback(&EntityMatrixCallback);
    }
    ZePoseToMatrices(m_palette[0].m, object, m_pose.data(), nullptr, records);
    // Optional copy of node 0's matrix, taken after overrides have been applied.
    if (m_rootOutput) {
        *m_rootOutput = m_palette[0];
    }
    m_model->UpdatePalette(m_palette.data(), count);
}

// ---- drawing ---------------------------------------------------------------------------------

int EntityObj::MaterialPreDraw(kxDrawBlock* block) {
    const kxEntry* entry = block ? block->material_entry : nullptr;
    const kxMaterial* material =
        entry ? static_cast<const kxMaterial*>(static_cast<const void*>(entry->record.get())) : nullptr;
    // The signed comparison tests bit 31 of the flags. Only materials with that bit and kind bit 2
    // receive the wave vector in shader constant 9; others go straight to kxApplyMaterial.
    if (material && int32_t(material->flags) < 0 && (material->kinds & 2u) != 0) {
        block->draw_flags_low |= 0x80u | 4u;
        const ZeVector wave = WaveMgr::GetWave();
        kxSetShaderUserConstant(9, wave.x, wave.y, wave.z, wave.w);
    }
    return kxApplyMaterial(block);
}

int EntityObj::MaterialPostDraw(kxDrawBlock* block) {
    if (block) {
        // Undoes both changes MaterialPreDraw can make, so that the flags and the wave do not
        // carry over to other materials. It runs without checking whether they were set.
        block->draw_flags_low &= ~(0x80u | 4u);
    }
    kxSetShaderUserConstant(9, 0.0f, 0.0f, 0.0f, 0.0f);
    return 1;
}

void EntityObj::PreDraw() {
    ZeEnv* env = EnvMgr_SetCurrentEnv(m_layer);
    if (!env) {
        return;
    }
    ZeRenderAttr* attr = env->DetachAttr();
    if (!attr) {
        return;
    }
    // The attributes belong to the layer's environment and are shared with whatever else draws
    // there, so the values changed below are kept for PostDraw.
    m_savedColour[0] = attr->colour_r;
    m_savedColour[1] = attr->colour_g;
    m_savedColour[2] = attr->colour_b;
    m_savedColour[3] = attr->alpha;
    m_savedFlags = attr->flags;
    // Tells PostDraw that there is something to restore. If PreDraw returned early, PostDraw
    // leaves the attributes alone.
    m_saved = true;
    attr->flags |= ZE_ATTR_DIFFUSE_ADD;
    attr->colour_r = m_colour[0];
    attr->colour_g = m_colour[1];
    attr->colour_b = m_colour[2];
    // An opaque entity leaves the alpha flag and value as they are.
    if (m_alpha < 1.0f) {
        attr->flags |= ZE_ATTR_ALPHA_MULTIPLY;
        attr->alpha = m_alpha;
    }
    if (m_materialCallbacks) {
        attr->material_callback = &EntityObj::MaterialPreDraw;
        attr->rejected_mesh_callback = &EntityObj::MaterialPostDraw;
    }
    if (m_extraAttrFlag) {
        attr->flags |= ZE_ATTR_MATERIAL_80;
    }
    ZeMatrix parent;
    GetParentMatrix(&parent);
    // The parent's transform goes into the environment and Draw passes scale times local, so
    // together they place the model in the world.
    env->LoadMatrix(&parent);
    if (m_extraLayer) {
        if (ZeEnv* extra = EnvMgr_SetCurrentEnv(kExtraLayer)) {
            extra->LoadMatrix(&parent);
        }
        // Loading the extra layer changed the current environment, so the entity's own layer is
        // selected again.
        EnvMgr_SetCurrentEnv(m_layer);
    }
}

void EntityObj::Draw() {
    ZeEnv* env = EnvMgr_SetCurrentEnv(m_layer);
    // Written as a negated comparison, the alpha test rejects zero, negative and NaN values alike.
    // An empty palette means ApplyMotion has not run for this model yet.
    if (!env || !m_drawFlag || !(m_alpha > 0.0f) || m_palette.empty() || !m_model) {
        return;
    }
    ZeRenderAttr* attr = env->DetachAttr();
    if (!attr) {
        return;
    }
    const uint8_t saved84 = attr->draw_flag_byte;
    const int16_t saved88 = attr->priority;
    m_attrSaved = attr->mipmap_bias;
    const int32_t constCount = env->GetShaderConstCount();
    // Constant 5 exists only if the environment has at least six, so the count is tested before
    // writing. The same reasoning guards constants 6 to 8 below.
    if (m_lightOverride && constCount > 5) {
        ZeVector* consts = env->DetachShaderConsts();
        consts[5] = ZeVector{m_lightColour[0], m_lightColour[1], m_lightColour[2], 1.0f};
        attr->draw_flag_byte |= kDrawByteLightColour;
    }
    if (m_cameraLight) {
        ZeVector direction{0.0f, 1.0f, 0.0f, 1.0f};
        ZeVector3 colour0{0.0f, 0.0f, 0.0f};
        ZeVector3 colour1{0.0f, 0.0f, 0.0f};
        LightMgr_GetCameraLight(&direction, &colour0, &colour1);
        ZeVector turned = direction;
        // The light direction is turned by the view matrix when the environment has a camera;
        // otherwise it is used as it came.
        if (ZeCamera* camera = env->GetCamera()) {
            ZeMatrix view;
            camera->CopyViewMatrix(&view);
            ZeMatrixTransformVector(&turned, &view, &direction);
        }
        ZeVector* consts = constCount > 6 ? env->DetachShaderConsts() : nullptr;
        if (consts) {
            consts[6] = ZeVector{turned.x, turned.y, turned.z, 1.0f};
            if (constCount > 7) {
                consts[7] = ZeVector{colour0.x, colour0.y, colour0.z, 1.0f};
            }
            if (constCount > 8) {
                consts[8] = ZeVector{colour1.x, colour1.y, colour1.z, 1.0f};
            }
        }
        attr->draw_flag_byte |= kDrawByteCameraLight;
    }
    if (m_shading) {
        attr->draw_flag_byte |= kDrawByteShading;
    }
    const bool receives = (m_drawFlags[0] & (ENTITY_RECEIVE_MAP0 | ENTITY_RECEIVE_MAP1)) != 0;
    if (receives) {
        // Both lights are reset first so that the receiver bits reflect this entity's flags and
        // not those of the one drawn before.
        ShadowMgr_ResetLight(0);
        ShadowMgr_ResetLight(1);
        if (m_drawFlags[0] & ENTITY_RECEIVE_MAP0) {
            ShadowMgr_EnableLight(0);
        }
        if (m_drawFlags[0] & ENTITY_RECEIVE_MAP1) {
            ShadowMgr_EnableLight(1);
        }
        ShadowMgr_ApplyReceiverBits(env);
    }
    LightMgr_SetLightScene(m_lightScene);
    // Fetched again because the shadow and light calls have worked on the environment since the
    // pointer was taken.
    attr = env->DetachAttr();
    if (m_priorityOverride) {
        attr->priority = m_priorityValue;
    }
    if (m_attrOverride) {
        attr->mipmap_bias = m_attrValue;
    }
    m_model->DrawMatrix(&m_modelMatrix);
    if (receives) {
        ShadowMgr_ClearReceiverBits(env);
        // Both lights are enabled again whichever ones this entity receives. PostDraw asks
        // ShadowMgr_IsLightEnabled before it casts.
        ShadowMgr_EnableLight(0);
        ShadowMgr_EnableLight(1);
    }
    // Draws the same model a second time into the extra layer, with its own colour in constant 2.
    // Afterwards the constant is zeroed and the flags are put back. The parent matrix for this
    // layer was loaded by PreDraw.
    if (m_extraLayer) {
        if (ZeEnv* extra = EnvMgr_SetCurrentEnv(kExtraLayer)) {
            ZeRenderAttr* extraAttr = extra->DetachAttr();
            const uint32_t savedFlags = extraAttr ? extraAttr->flags : 0;
            if (extraAttr) {
                extraAttr->flags |= 0x80000000u;
            }
            const bool hasConst = extra->GetShaderConstCount() > 2;
            if (hasConst) {
                extra->DetachShaderConsts()[2] = m_extraColour;
            }
            m_model->DrawMatrix(&m_modelMatrix);
            if (hasConst) {
                extra->DetachShaderConsts()[2] = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
            }
            if (extraAttr) {
                extra->DetachAttr()->flags = savedFlags;
            }
        }
        env = EnvMgr_SetCurrentEnv(m_layer);
    }
    attr = env->DetachAttr();
    // Restores just what Draw changed in the attributes; flags, colour and alpha wait for
    // PostDraw.
    attr->draw_flag_byte = saved84;
    attr->priority = saved88;
    attr->mipmap_bias = m_attrSaved;
}

void EntityObj::PostDraw() {
    ZeEnv* env = EnvMgr_SetCurrentEnv(m_layer);
    // The restore runs once per PreDraw, as m_saved is cleared afterwards.
    if (env && m_saved) {
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->flags = m_savedFlags;
            attr->colour_r = m_savedColour[0];
            attr->colour_g = m_savedColour[1];
            attr->colour_b = m_savedColour[2];
            attr->alpha = m_savedColour[3];
            if (m_materialCallbacks) {
                attr->material_callback = nullptr;
                attr->rejected_mesh_callback = nullptr;
            }
        }
        m_saved = false;
    }
    // A hidden entity can still cast a shadow when m_hiddenCaster is set. Alpha is not considered,
    // so a fully transparent entity casts one too.
    if (!m_model || !(m_drawFlag || m_hiddenCaster) ||
        !(m_drawFlags[0] & (ENTITY_CAST_MAP0 | ENTITY_CAST_MAP1))) {
        return;
    }
    ZeMatrix parent;
    GetParentMatrix(&parent);
    bool drew = false;
    for (int32_t light = 0; light < 2; ++light) {
        const int32_t bit = light == 0 ? ENTITY_CAST_MAP0 : ENTITY_CAST_MAP1;
        if (!(m_drawFlags[0] & bit) || !ShadowMgr_IsLightEnabled(light)) {
            continue;
        }
        const int32_t maps = ShadowMgr_GetSubMapCount(light);
        for (int32_t j = 0; j < maps; ++j) {
            ZeEnv* caster = ShadowMgr_GetShadowEnv(light, j);
            if (!caster || !EnvMgr_SetCurrentEnv(ShadowEnvId(light, j))) {
                continue;
            }
            // Each shadow map has its own environment, so the parent matrix has to be loaded into
            // every one that is drawn to.
            caster->LoadMatrix(&parent);
            ShadowMgr_BeginCaster(caster);
            m_model->DrawMatrix(&m_modelMatrix);
            ShadowMgr_EndCaster(caster);
            drew = true;
        }
    }
    if (drew) {
        EnvMgr_SetCurrentEnv(m_layer);
    }
}

// ---- script side -----------------------------------------------------------------------------

void EntitySetMotionByName(const char* name, ZeMotion* motion, bool loop, float blendFrames) {
    EntityObj* entity = EntityFindByName(name);
    if (!entity) {
        return;
    }
    if (loop) {
        entity->SetMotionLoop(motion);
    } else {
        entity->SetMotion(motion);
    }
    // The blend time follows the motion change, as SaveMotionForBlend must first see the previous
    // blend. A value of 0 or less leaves a running blend as it is.
    if (blendFrames > 0.0f) {
        entity->SetMotionBlendTime(blendFrames);
    }
}

float EntityGetWorldPos(const char* name, int32_t node, int axis) {
    EntityObj* entity = EntityFindByName(name);
    if (!entity || axis < 0 || axis > 2) {
        return 0.0f;
    }
    ZeMatrix nodeMatrix;
    // An invalid node falls back to identity, so the result is the position of the entity's scene
    // node itself.
    if (node < 0 || node >= entity->GetNodeCount() || !entity->GetNodeMatrix(&nodeMatrix, node)) {
        ZeMatrixIdentity(&nodeMatrix);
    }
    ZeMatrix world;
    ZeMatrixIdentity(&world);
    if (SceneNode* sceneNode = entity->GetNode()) {
        world = sceneNode->GetWorldMatrix();
    }
    ZeMatrix out;
    Multiply(out.m, nodeMatrix.m, world.m);
    // The translation row starts at element 12, so axis 0, 1 or 2 picks x, y or z.
    return out.m[12 + axis];
}

void EntitySetTextureByName(const char* name, int32_t index, ZeTexture* objectTextures) {
    EntityObj* entity = EntityFindByName(name);
    if (!entity || !objectTextures) {
        return;
    }
    // Uses the first surface of the given list. The reference made here is given back after
    // SetTexture, and an unknown entity name creates nothing.
    ZeTextureSurface* surface = new ZeTextureSurface(objectTextures, 0);
    entity->SetTexture(index, surface);
    ReleaseContainer(surface);
}

void EntitySetAlphaByName(const char* name, float alpha) {
    if (EntityObj* entity = EntityFindByName(name)) {
        entity->SetAlpha(alpha);
    }
}

void EntitySetScaleByName(const char* name, float x, float y, float z) {
    if (EntityObj* entity = EntityFindByName(name)) {
        entity->SetScale(x, y, z);
    }
}

void EntitySetCameraLightByName(const char* name, uint8_t on) {
    if (EntityObj* entity = EntityFindByName(name)) {
        entity->SetCameraLight(on);
    }
}

float EntityMotionFrameCount(const ZeMotion* motion) {
    return motion ? EndOf(motion) - StartOf(motion) : 0.0f;
}
