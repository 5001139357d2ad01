/*
 * Holds the game's lights as a common group plus numbered scene groups, and puts those in force
 * into the light sets of the three game environments. The current scene's slots fill the set
 * positions from 0 and the common slots those from 4, so common lights show in whichever scene is
 * chosen. Setters change a light at once or start a fade; Update then steps motions, fades and the
 * two environment colours, and copies the colours to shader constants. Effect lights are kept in a
 * separate list, from which the newest are copied into the slots of LIGHTSCENE_ETC.
 */
#include "render/light_mgr.h"

#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"

#include <algorithm>
#include <cmath>
#include <new>

CLightMgr* g_pLightMgr = nullptr;

namespace {

// Scene lighting is written to these three together, so that they stay lit alike. ApplyEnvLights
// serves a single environment by number.
constexpr int32_t kGameEnvs[3] = {ENV_ID_GamePre, ENV_ID_Game, ENV_ID_GameFizmo};

bool SceneOk(int32_t scene) {
    return scene >= 0 && scene < LIGHTSCENE_COUNT;
}

bool SlotOk(int32_t slot) {
    return slot >= 0 && slot < LIGHT_SLOT_COUNT;
}

// A non-null answer from Release is an object that is left to this code to delete. The pointer is
// taken by reference and nulled, so a second call on it does nothing.
void ReleaseLight(ZeLight*& light) {
    if (light != nullptr) {
        if (ZeContainer* unmanaged = light->Release()) {
            delete unmanaged;
        }
        light = nullptr;
    }
}

// The light pointer is left alone: a slot keeps its light object until Finish, and a cleared slot
// can be lit again without an allocation.
void ClearSlot(LightSlot* slot) {
    slot->on = 0;
    slot->motion = nullptr;
    slot->frame = 0.0f;
    slot->speed = 1.0f;
}

void LightColour(const ZeLight* light, float out[4]) {
    ZeColor c{};
    light->GetColor(&c);
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = 1.0f;
}

void LightDirection(const ZeLight* light, float out[4]) {
    ZeVector3 d{};
    light->GetDirection(&d);
    out[0] = d.x;
    out[1] = d.y;
    out[2] = d.z;
    out[3] = 1.0f;
}

void SetDirectionalLight(ZeLight* light, const float colour[3], const float direction[3]) {
    const ZeVector3 d{direction[0], direction[1], direction[2]};
    const ZeColor c{colour[0], colour[1], colour[2], 1.0f};
    light->SetDirectional(&d, &c);
}

void SetAmbientLight(ZeLight* light, const float colour[3]) {
    const ZeColor c{colour[0], colour[1], colour[2], 1.0f};
    light->SetAmbient(&c);
}

// The fade's position t in 0..1 at its elapsed time.
float FadeT(const LightFade& fade) {
    // A duration of 0 or less counts as finished, which also avoids the division.
    if (fade.duration <= 0.0f) {
        return 1.0f;
    }
    return std::min(fade.elapsed / fade.duration, 1.0f);
}

// One fade step: advances the elapsed time and answers t; t past 1 ends the fade at 1.
float StepFade(LightFade* fade) {
    fade->elapsed += GetFrameDeltaGS();
    // The 2 is simply a value above 1, so a fade without a positive duration ends on its first
    // step. The test below is strict: with a duration of 10 and steps of 1, step 10 gives t = 1
    // and shows the target, and step 11 clears the active flag.
    float t = fade->duration > 0.0f ? fade->elapsed / fade->duration : 2.0f;
    if (t > 1.0f) {
        fade->active = 0;
        t = 1.0f;
    }
    return t;
}

void FadeColour(const LightFade& fade, float t, float out[3]) {
    for (int i = 0; i < 3; ++i) {
        // A plain linear mix: from 0.2 to 1.0 at t = 0.25 gives 0.15 + 0.25 = 0.4. The inputs are
        // the fade's own copies, so out may be the live colour that is being faded.
        out[i] = fade.start[i] * (1.0f - t) + fade.target[i] * t;
    }
}

// Turns one direction into the other by a spherical interpolation of two quaternions that carry
// the directions in x, y, z with a w of 1. The w is dropped and the rest normalised, so the length
// does not dip on the way. At the end the target is taken directly, free of interpolation error.
void FadeDirection(const LightFade& fade, float t, float out[3]) {
    ZeVector3 d{};
    if (t >= 1.0f) {
        d = ZeVector3{fade.targetDir[0], fade.targetDir[1], fade.targetDir[2]};
    } else {
        const ZeQuaternion a{fade.startDir[0], fade.startDir[1], fade.startDir[2], 1.0f};
        const ZeQuaternion b{fade.targetDir[0], fade.targetDir[1], fade.targetDir[2], 1.0f};
        ZeQuaternion q{};
        ZeQuatSlerp(&q, &a, &b, t);
        d = ZeVector3{q.x, q.y, q.z};
    }
    d.Normalize();
    out[0] = d.x;
    out[1] = d.y;
    out[2] = d.z;
}

// Gives the slot's light the colour and direction of its running fade at `t`.
void ApplySlotFade(ZeLight* light, const LightFade& fade, float t) {
    float colour[3];
    float direction[3];
    FadeColour(fade, t, colour);
    FadeDirection(fade, t, direction);
    SetDirectionalLight(light, colour, direction);
}

// Copies the start and target values, so the caller's arrays may go out of scope. The from array
// must have four elements. Colour-only fades pass null directions, which are stored as zeros.
void StartFade(LightFade* fade, const float from[4], const float to[3], const float fromDir[4],
               const float toDir[3], float frames) {
    for (int i = 0; i < 3; ++i) {
        fade->start[i] = from[i];
        fade->target[i] = to[i];
        fade->startDir[i] = fromDir != nullptr ? fromDir[i] : 0.0f;
        fade->targetDir[i] = toDir != nullptr ? toDir[i] : 0.0f;
    }
    fade->start[3] = from[3];
    fade->target[3] = 1.0f;
    fade->startDir[3] = 1.0f;
    fade->targetDir[3] = 1.0f;
    fade->elapsed = 0.0f;
    fade->duration = frames;
    fade->active = 1;
}

// Callers go on to write to the set, so it is fetched through the detaching call. Null for a
// missing environment, which callers treat as nothing to do.
ZeLightSet* DetachedLights(int32_t envId) {
    ZeEnv* env = EnvMgr_GetEnv(envId);
    return env != nullptr ? env->DetachLightSet() : nullptr;
}

} // namespace

CLightMgr* CLightMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CLightMgr(parent);
}

CLightMgr::CLightMgr(RvTask* parent) : RvTask(parent) {
    // Each slot gets a light of its own here, and the setters only change that light's values,
    // never the pointer.
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        m_commonSlots[i] = LightSlot{0, new ZeLight(), nullptr, 0.0f, 1.0f};
        m_commonFades[i] = LightFade{};
    }
    for (LightSceneGroup& group : m_scenes) {
        group.ambient = new ZeLight();
        group.ambientFade = LightFade{};
        for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
            group.slots[i] = LightSlot{0, new ZeLight(), nullptr, 0.0f, 1.0f};
            group.fades[i] = LightFade{};
        }
    }
    m_envColor0Fade = LightFade{};
    m_envColor1Fade = LightFade{};
    g_pLightMgr = this;
    // Runs after the lights exist, because it puts an ambient light of the first scene group into
    // the environments.
    Init();
}

CLightMgr::~CLightMgr() {
    Finish();
    m_effectLights.clear();
    if (g_pLightMgr == this) {
        g_pLightMgr = nullptr;
    }
}

// Maps a scene and slot number to storage. The common scene has its own array, and the other
// scenes are stored from index 0, so scene 1 is m_scenes[0]. The null for numbers out of range
// serves the public methods as their argument check.
LightSlot* CLightMgr::Slot(int32_t scene, int32_t slot) {
    if (!SceneOk(scene) || !SlotOk(slot)) {
        return nullptr;
    }
    return scene == LIGHTSCENE_COMMON ? &m_commonSlots[slot] : &m_scenes[scene - 1].slots[slot];
}

// Uses the same mapping as Slot, so a slot and its fade are found under the same pair of numbers.
LightFade* CLightMgr::Fade(int32_t scene, int32_t slot) {
    if (!SceneOk(scene) || !SlotOk(slot)) {
        return nullptr;
    }
    return scene == LIGHTSCENE_COMMON ? &m_commonFades[slot] : &m_scenes[scene - 1].fades[slot];
}

const LightSlot* CLightMgr::GetSlot(int32_t scene, int32_t slot) const {
    // Casting the const away changes nothing, as Slot only works out an address.
    return const_cast<CLightMgr*>(this)->Slot(scene, slot);
}

const LightFade* CLightMgr::GetFade(int32_t scene, int32_t slot) const {
    return const_cast<CLightMgr*>(this)->Fade(scene, slot);
}

ZeLight* CLightMgr::GetAmbient(int32_t scene) const {
    // The lower bound is 1 because the common group has no ambient light.
    return scene >= 1 && scene < LIGHTSCENE_COUNT ? m_scenes[scene - 1].ambient : nullptr;
}

// The index is a position in the light set, not a slot number: callers add 4 for a common slot. A
// null light empties the position.
void CLightMgr::PutInGameEnvs(int32_t index, ZeLight* light) {
    for (int32_t id : kGameEnvs) {
        if (ZeLightSet* set = DetachedLights(id)) {
            set->SetLight(index, light);
        }
    }
}

void CLightMgr::PutAmbientInGameEnvs(ZeLight* light) {
    for (int32_t id : kGameEnvs) {
        if (ZeLightSet* set = DetachedLights(id)) {
            set->SetAmbientLight(light);
        }
    }
}

void CLightMgr::Init() {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    for (LightSceneGroup& group : m_scenes) {
        if (group.ambient != nullptr) {
            SetAmbientLight(group.ambient, white);
        }
        group.ambientFade.active = 0;
    }
    for (int32_t id : kGameEnvs) {
        if (ZeLightSet* set = DetachedLights(id)) {
            // The first scene group provides the ambient light at the start. The light positions
            // are emptied because the loop below switches every slot off.
            set->SetAmbientLight(m_scenes[0].ambient);
            for (int i = 0; i < int(ZE_LIGHT_SET_LIGHTS); ++i) {
                set->SetLight(i, nullptr);
            }
        }
    }
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        ClearSlot(&m_commonSlots[i]);
        m_commonFades[i].active = 0;
        for (LightSceneGroup& group : m_scenes) {
            ClearSlot(&group.slots[i]);
            group.fades[i].active = 0;
        }
    }
}

// Afterwards the light pointers are null, which the setters test before they use a light, and a
// second run finds nothing left to release.
void CLightMgr::Finish() {
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        // A motion is only forgotten, not released, because the slot merely borrows it from
        // whoever supplied it.
        m_commonSlots[i].motion = nullptr;
        ReleaseLight(m_commonSlots[i].light);
        for (LightSceneGroup& group : m_scenes) {
            group.slots[i].motion = nullptr;
            ReleaseLight(group.slots[i].light);
        }
    }
    for (LightSceneGroup& group : m_scenes) {
        ReleaseLight(group.ambient);
    }
    // Any environment may hold the lights (a reflection names its own), so all 56 are emptied.
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        if (ZeLightSet* set = DetachedLights(id)) {
            for (int i = 0; i < int(ZE_LIGHT_SET_LIGHTS); ++i) {
                set->SetLight(i, nullptr);
            }
            set->SetAmbientLight(nullptr);
        }
    }
}

int CLightMgr::SetLightScene(int32_t scene) {
    if (!SceneOk(scene)) {
        return 0;
    }
    // Choosing the scene already in force leaves the light sets as they are.
    if (scene == m_currentScene) {
        return 1;
    }
    // Choosing the common scene writes nothing to the sets: its lights have their own positions,
    // and the former scene's lights stay in theirs.
    if (scene >= 1) {
        LightSceneGroup& group = m_scenes[scene - 1];
        for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
            LightSlot& slot = group.slots[i];
            const bool lit = slot.on != 0 && slot.light != nullptr;
            // Brings the light to the fade's present position without advancing it. The advancing
            // is done by StepFades, for scenes not in force as well.
            if (lit && group.fades[i].active != 0) {
                ApplySlotFade(slot.light, group.fades[i], FadeT(group.fades[i]));
            }
            // An unlit slot writes null, which takes out the light the former scene had at this
            // position.
            PutInGameEnvs(i, lit ? slot.light : nullptr);
        }
        if (group.ambient != nullptr && group.ambientFade.active != 0) {
            float colour[3];
            FadeColour(group.ambientFade, FadeT(group.ambientFade), colour);
            SetAmbientLight(group.ambient, colour);
        }
        PutAmbientInGameEnvs(group.ambient);
    }
    m_currentScene = scene;
    return 1;
}

int CLightMgr::SetDirectional(int32_t scene, int32_t slotIndex, const float colour[3],
                              const float direction[3], float frames) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr || slot->light == nullptr) {
        return 0;
    }
    LightFade* fade = Fade(scene, slotIndex);
    slot->on = 1;
    // A motion left in the slot would write over these values at its next step.
    slot->motion = nullptr;
    // Common lights change at once: frames is ignored and a running fade is stopped.
    if (scene == LIGHTSCENE_COMMON) {
        fade->active = 0;
        SetDirectionalLight(slot->light, colour, direction);
        // The common slots lie above the scene's own positions, so slot 2 goes to position 6.
        PutInGameEnvs(slotIndex + 4, slot->light);
        return 1;
    }
    if (frames == 0.0f) {
        fade->active = 0;
        SetDirectionalLight(slot->light, colour, direction);
    } else {
        // The fade starts from what the light shows now, so one begun during another carries on
        // from there. A negative number of frames also comes here and ends on the first step.
        float fromColour[4];
        float fromDir[4];
        LightColour(slot->light, fromColour);
        LightDirection(slot->light, fromDir);
        StartFade(fade, fromColour, colour, fromDir, direction, frames);
    }
    // A light of another scene is only prepared; SetLightScene puts it into the sets when that
    // scene is chosen.
    if (scene == m_currentScene) {
        PutInGameEnvs(slotIndex, slot->light);
    }
    return 1;
}

int CLightMgr::SetPoint(int32_t scene, int32_t slotIndex, const float colour[3], const float position[3],
                        float start, float end) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr || slot->light == nullptr) {
        return 0;
    }
    slot->on = 1;
    slot->motion = nullptr;
    const ZeVector3 p{position[0], position[1], position[2]};
    const ZeColor c{colour[0], colour[1], colour[2], 1.0f};
    slot->light->SetPoint(&p, &c, start, end);
    // Follows the placement rule of SetDirectional: positions from 4 for a common light, and the
    // sets are left alone for a scene that is not in force.
    if (scene == LIGHTSCENE_COMMON) {
        PutInGameEnvs(slotIndex + 4, slot->light);
    } else if (scene == m_currentScene) {
        PutInGameEnvs(slotIndex, slot->light);
    }
    return 1;
}

int CLightMgr::SetAmbient(int32_t scene, const float colour[3], float frames) {
    if (scene < 1 || scene >= LIGHTSCENE_COUNT) {
        return 0;
    }
    LightSceneGroup& group = m_scenes[scene - 1];
    if (group.ambient == nullptr) {
        return 0;
    }
    if (frames == 0.0f) {
        group.ambientFade.active = 0;
        SetAmbientLight(group.ambient, colour);
        if (scene == m_currentScene) {
            PutAmbientInGameEnvs(group.ambient);
        }
    } else {
        // With a fade only the light object changes, step by step in StepFades; no light set is
        // written here.
        float from[4];
        LightColour(group.ambient, from);
        StartFade(&group.ambientFade, from, colour, nullptr, nullptr, frames);
    }
    return 1;
}

int CLightMgr::LightOff(int32_t scene, int32_t slotIndex) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr) {
        return 0;
    }
    // The light object keeps its colour and direction. Only the flag, the motion and the entries
    // in the sets go.
    slot->on = 0;
    slot->motion = nullptr;
    if (scene == LIGHTSCENE_COMMON) {
        PutInGameEnvs(slotIndex + 4, nullptr);
    } else if (scene == m_currentScene) {
        PutInGameEnvs(slotIndex, nullptr);
    }
    return 1;
}

// An index of -1 or a file of another kind ends up as a null motion, which SetMotionResource takes
// as a request to clear the slot's motion. The result is then still 1, so it does not show that a
// motion was found.
int CLightMgr::SetMotion(int32_t scene, int32_t slotIndex, int32_t bank, int32_t index) {
    if (Slot(scene, slotIndex) == nullptr) {
        return 0;
    }
    ZeLightMotion* motion = nullptr;
    if (index != -1 && DataMgr_GetBankFileKind(bank, index) == DATABANK_KIND_LIGHT_MOTION) {
        motion = dynamic_cast<ZeLightMotion*>(DataMgr_GetBankFile(bank, index));
    }
    return SetMotionResource(scene, slotIndex, motion);
}

int CLightMgr::SetMotionResource(int32_t scene, int32_t slotIndex, ZeLightMotion* motion) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr) {
        return 0;
    }
    // The on flag is not touched, so a lit slot stays lit with the values of its last motion step.
    if (motion == nullptr) {
        slot->motion = nullptr;
        return 1;
    }
    slot->on = 1;
    slot->motion = motion;
    // Playback begins at the motion's own first frame, which need not be 0. The light takes on the
    // motion's values at the next StepMotions.
    slot->frame = motion->GetStartFrame();
    slot->speed = 1.0f;
    return 1;
}

int CLightMgr::ResetMotion(int32_t scene, int32_t slotIndex) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr) {
        return 0;
    }
    slot->motion = nullptr;
    slot->frame = 0.0f;
    slot->speed = 1.0f;
    // A scene slot comes back switched on, a common slot switched off. No light set is written
    // here.
    slot->on = scene != LIGHTSCENE_COMMON ? 1 : 0;
    return 1;
}

float CLightMgr::GetMotionFrame(int32_t scene, int32_t slotIndex) const {
    const LightSlot* slot = GetSlot(scene, slotIndex);
    // 0 is also the answer for a bad slot or one without a motion, so it does not prove that a
    // motion is at its start.
    return slot != nullptr && slot->motion != nullptr ? slot->frame : 0.0f;
}

int CLightMgr::SetMotionFrame(int32_t scene, int32_t slotIndex, float frame) {
    LightSlot* slot = Slot(scene, slotIndex);
    if (slot == nullptr || slot->motion == nullptr) {
        return 0;
    }
    // The value is not checked against the motion's range. A frame at or past the end goes back to
    // the start frame at the next step.
    slot->frame = frame;
    return 1;
}

float CLightMgr::GetMaxMotionFrame(int32_t scene, int32_t slotIndex) const {
    const LightSlot* slot = GetSlot(scene, slotIndex);
    return slot != nullptr && slot->motion != nullptr ? slot->motion->GetEndFrame() : 0.0f;
}

// Only stores the colour or its fade. The shader constants receive it from Update, so even a
// change over 0 frames shows after the next update and not at once.
int CLightMgr::SetEnvColor0(float r, float g, float b, float frames) {
    const float to[3] = {r, g, b};
    if (frames == 0.0f) {
        m_envColor0Fade.active = 0;
        std::copy(to, to + 3, m_envColor0);
    } else {
        const float from[4] = {m_envColor0[0], m_envColor0[1], m_envColor0[2], 1.0f};
        StartFade(&m_envColor0Fade, from, to, nullptr, nullptr, frames);
    }
    return 1;
}

int CLightMgr::SetEnvColor1(float r, float g, float b, float w, float frames) {
    const float to[3] = {r, g, b};
    if (frames == 0.0f) {
        m_envColor1Fade.active = 0;
        std::copy(to, to + 3, m_envColor1);
        m_envColor1W = w;
    } else {
        const float from[4] = {m_envColor1[0], m_envColor1[1], m_envColor1[2], 1.0f};
        // Has to come before the writes to the direction fields, since StartFade fills these with
        // zeros when the directions are null.
        StartFade(&m_envColor1Fade, from, to, nullptr, nullptr, frames);
        // The w fades beside the colour, kept in the direction fields.
        m_envColor1Fade.startDir[0] = m_envColor1W;
        m_envColor1Fade.targetDir[0] = w;
    }
    return 1;
}

int CLightMgr::ApplyEnvLights(int32_t envId) {
    if (envId < 0 || envId >= ENV_ID_COUNT) {
        return 0;
    }
    ZeLightSet* set = DetachedLights(envId);
    if (set == nullptr) {
        return 0;
    }
    // The lights come from LIGHTSCENE_ETC whatever scene is in force, and the current scene number
    // does not change.
    LightSceneGroup& etc = m_scenes[LIGHTSCENE_ETC - 1];
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        LightSlot& slot = etc.slots[i];
        const bool lit = slot.on != 0 && slot.light != nullptr;
        if (lit && etc.fades[i].active != 0) {
            ApplySlotFade(slot.light, etc.fades[i], FadeT(etc.fades[i]));
        }
        set->SetLight(i, lit ? slot.light : nullptr);
        const LightSlot& common = m_commonSlots[i];
        // Both groups are written in one pass: slot i goes to position i and common slot i to
        // position i + 4. Slots that are off write null, so nothing is left from earlier lighting.
        set->SetLight(i + 4, common.on != 0 && common.light != nullptr ? common.light : nullptr);
    }
    set->SetAmbientLight(etc.ambient);
    return 1;
}

// Copies the newest records into the first three slots of LIGHTSCENE_ETC, newest first. With 5
// records, slots 0, 1 and 2 take records 4, 3 and 2. Whatever was set in these slots before is
// overwritten.
void CLightMgr::RefreshEffectSlots() {
    LightSceneGroup& etc = m_scenes[LIGHTSCENE_ETC - 1];
    const int32_t count = int32_t(m_effectLights.size());
    for (int32_t i = 0; i < 3; ++i) {
        LightSlot& slot = etc.slots[i];
        if (slot.light == nullptr) {
            continue;
        }
        // Goes negative when there are fewer records than slots: with one record, slot 1 gets -1
        // and keeps the black colour and zero range set below.
        const int32_t record = count - 1 - i;
        ZeVector3 position{0.0f, 0.0f, 0.0f};
        ZeColor colour{0.0f, 0.0f, 0.0f, 1.0f};
        float start = 0.0f;
        float end = 0.0f;
        if (record >= 0) {
            const EffectLightRecord& r = m_effectLights[size_t(record)];
            position = ZeVector3{r.position[0], r.position[1], r.position[2]};
            colour = ZeColor{r.colour[0], r.colour[1], r.colour[2], 1.0f};
            start = r.start;
            end = r.end;
        }
        // A slot without a record also stays on, as a black light, so the number of lit slots does
        // not vary with the effects.
        slot.on = 1;
        slot.motion = nullptr;
        slot.light->SetPoint(&position, &colour, start, end);
        if (m_currentScene == LIGHTSCENE_ETC) {
            PutInGameEnvs(i, slot.light);
        }
    }
}

int CLightMgr::AddEffectLight(const void* owner, const float colour[3], const float position[3], float start,
                              float end) {
    EffectLightRecord record{
        owner, {colour[0], colour[1], colour[2]}, {position[0], position[1], position[2]}, start, end};
    // There is one record per owner, and the owner pointer is only compared, never followed. A
    // repeated call replaces the values in place and keeps the record's age, so updating an old
    // light does not push newer ones out of the slots.
    auto it = std::find_if(m_effectLights.begin(), m_effectLights.end(),
                           [owner](const EffectLightRecord& r) { return r.owner == owner; });
    if (it != m_effectLights.end()) {
        *it = record;
    } else {
        m_effectLights.push_back(record);
    }
    if (m_currentScene == LIGHTSCENE_ETC) {
        RefreshEffectSlots();
    }
    return 1;
}

int CLightMgr::RemoveEffectLight(const void* owner) {
    m_effectLights.erase(std::remove_if(m_effectLights.begin(), m_effectLights.end(),
                                        [owner](const EffectLightRecord& r) { return r.owner == owner; }),
                         m_effectLights.end());
    // Runs in any scene, so a removed light does not stay behind in the slots. An unknown owner
    // removes nothing, and the answer is still 1.
    RefreshEffectSlots();
    return 1;
}

void CLightMgr::StepMotions(int32_t envId) {
    const float delta = GetFrameDeltaGS();
    // Answers true only when the slot has both a motion and a light, so lights without a motion
    // are not put into the set again.
    auto step = [&](LightSlot& slot) {
        if (slot.motion == nullptr || slot.light == nullptr) {
            return false;
        }
        slot.frame += delta * slot.speed;
        // Motions loop, and the overshoot is dropped: with a start of 0 and an end of 30, frame
        // 29.5 plus a step of 1 goes to 0, not to 0.5.
        if (slot.frame >= slot.motion->GetEndFrame()) {
            slot.frame = slot.motion->GetStartFrame();
        }
        slot.motion->SetFrame(slot.frame);
        slot.light->ApplyMotion(slot.motion);
        return true;
    };
    ZeLightSet* set = DetachedLights(envId);
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        // The step stands on the left so that the motion advances even when the environment has no
        // light set.
        if (step(m_commonSlots[i]) && set != nullptr) {
            set->SetLight(i + 4, m_commonSlots[i].light);
        }
    }
    for (int32_t scene = 1; scene < LIGHTSCENE_COUNT; ++scene) {
        for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
            LightSlot& slot = m_scenes[scene - 1].slots[i];
            // Motions of scenes that are not in force advance too, but only lights of the current
            // scene reach the set.
            if (step(slot) && scene == m_currentScene && set != nullptr) {
                set->SetLight(i, slot.light);
            }
        }
    }
}

void CLightMgr::StepFades() {
    for (LightSceneGroup& group : m_scenes) {
        if (group.ambientFade.active != 0 && group.ambient != nullptr) {
            const float t = StepFade(&group.ambientFade);
            float colour[3];
            FadeColour(group.ambientFade, t, colour);
            SetAmbientLight(group.ambient, colour);
        }
    }
    auto stepSlot = [](LightSlot& slot, LightFade& fade) {
        // The on flag is not asked, so a fade goes on in a slot that has been switched off.
        if (fade.active != 0 && slot.light != nullptr) {
            ApplySlotFade(slot.light, fade, StepFade(&fade));
        }
    };
    for (int32_t i = 0; i < LIGHT_SLOT_COUNT; ++i) {
        stepSlot(m_commonSlots[i], m_commonFades[i]);
        for (LightSceneGroup& group : m_scenes) {
            stepSlot(group.slots[i], group.fades[i]);
        }
    }
}

void CLightMgr::StepColours() {
    if (m_envColor0Fade.active != 0) {
        FadeColour(m_envColor0Fade, StepFade(&m_envColor0Fade), m_envColor0);
    }
    if (m_envColor1Fade.active != 0) {
        // One step serves both the colour and the w. A second StepFade call would advance the time
        // again and move them apart.
        const float t = StepFade(&m_envColor1Fade);
        FadeColour(m_envColor1Fade, t, m_envColor1);
        m_envColor1W = m_envColor1Fade.startDir[0] * (1.0f - t) + m_envColor1Fade.targetDir[0] * t;
    }
}

void CLightMgr::Update() {
    // Unless the pause level is below 1, motions, fades and shader constants all stand still.
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    for (int32_t id : kGameEnvs) {
        StepMotions(id);
        StepFades();
        StepColours();
        ZeEnv* env = EnvMgr_GetEnv(id);
        // The colours go to constants 0 and 1, so an environment with fewer than two is passed
        // over. Its lights have already been stepped by then.
        if (env == nullptr || env->GetShaderConstCount() < 2) {
            continue;
        }
        ZeVector* consts = env->DetachShaderConsts();
        if (consts == nullptr) {
            continue;
        }
        // The first colour has no w of its own and always passes 0; the second passes its
        // separately kept w.
        consts[0] = ZeVector{m_envColor0[0], m_envColor0[1], m_envColor0[2], 0.0f};
        consts[1] = ZeVector{m_envColor1[0], m_envColor1[1], m_envColor1[2], m_envColor1W};
    }
}

void CLightMgr::Draw() {
    // Nothing is drawn here; the call makes ENV_ID_Game the current environment.
    EnvMgr_SetCurrentEnv(ENV_ID_Game);
}

int LightMgr_SetLightScene(int32_t scene) {
    // This function and the other wrappers below answer 0 when there is no manager, so callers
    // need no test of their own.
    return g_pLightMgr != nullptr ? g_pLightMgr->SetLightScene(scene) : 0;
}

int LightMgr_AddEffectLight(const void* owner, const ZeVector* colour, const ZeVector* position, float start,
                            float end) {
    // Null vectors are refused here because their components are read before the manager is
    // called; the w of each is dropped.
    if (g_pLightMgr == nullptr || colour == nullptr || position == nullptr) {
        return 0;
    }
    const float c[3] = {colour->x, colour->y, colour->z};
    const float p[3] = {position->x, position->y, position->z};
    return g_pLightMgr->AddEffectLight(owner, c, p, start, end);
}

int LightMgr_RemoveEffectLight(const void* owner) {
    return g_pLightMgr != nullptr ? g_pLightMgr->RemoveEffectLight(owner) : 0;
}

int LightMgr_GetCameraLight(ZeVector* direction, ZeVector3* colour0, ZeVector3* colour1) {
    if (g_pLightMgr == nullptr) {
        return 0;
    }
    const CLightMgr& m = *g_pLightMgr;
    // Each output may be null when the caller does not need it.
    if (direction != nullptr) {
        *direction = ZeVector{m.m_drawParam4[0], m.m_drawParam4[1], m.m_drawParam4[2], m.m_drawParam4[3]};
    }
    if (colour0 != nullptr) {
        *colour0 = ZeVector3{m.m_drawParam3a[0], m.m_drawParam3a[1], m.m_drawParam3a[2]};
    }
    if (colour1 != nullptr) {
        *colour1 = ZeVector3{m.m_drawParam3b[0], m.m_drawParam3b[1], m.m_drawParam3b[2]};
    }
    return 1;
}

int LightMgr_ResetLight(int32_t scene, int32_t slot) {
    return g_pLightMgr != nullptr ? g_pLightMgr->ResetMotion(scene, slot) : 0;
}

int LightMgr_SetEnvColor0(float r, float g, float b, float frames) {
    return g_pLightMgr != nullptr ? g_pLightMgr->SetEnvColor0(r, g, b, frames) : 0;
}

int LightMgr_SetEnvColor1(float r, float g, float b, float w, float frames) {
    return g_pLightMgr != nullptr ? g_pLightMgr->SetEnvColor1(r, g, b, w, frames) : 0;
}

int LightMgr_ApplyEnvLights(int32_t envId) {
    return g_pLightMgr != nullptr ? g_pLightMgr->ApplyEnvLights(envId) : 0;
}

int LightMgr_ClearEnvLights(int32_t envId) {
    if (g_pLightMgr == nullptr || envId < 0 || envId >= ENV_ID_COUNT) {
        return 0;
    }
    ZeLightSet* set = DetachedLights(envId);
    if (set == nullptr) {
        return 0;
    }
    // Only the light positions are emptied. The ambient light stays in the set, unlike in
    // CLightMgr::Finish.
    for (int i = 0; i < int(ZE_LIGHT_SET_LIGHTS); ++i) {
        set->SetLight(i, nullptr);
    }
    return 1;
}

int LightMgr_GetMainLight(float* r, float* g, float* b, ZeVector* direction) {
    if (g_pLightMgr == nullptr) {
        return 0;
    }
    const LightSlot* slot = g_pLightMgr->GetSlot(LIGHTSCENE_COMMON, 0);
    // The main light is slot 0 of the common group. When it is off the outputs are left untouched,
    // so callers must look at the result before using them.
    if (slot == nullptr || slot->on == 0 || slot->light == nullptr) {
        return 0;
    }
    ZeColor c{};
    slot->light->GetColor(&c);
    ZeVector3 d{};
    slot->light->GetDirection(&d);
    if (r != nullptr) {
        *r = c.r;
    }
    if (g != nullptr) {
        *g = c.g;
    }
    if (b != nullptr) {
        *b = c.b;
    }
    if (direction != nullptr) {
        *direction = ZeVector{d.x, d.y, d.z, 1.0f};
    }
    return 1;
}

bool LightMgr_DirectionFromAngles(int32_t convention, float ax, float ay, float az, float out[3]) {
    if (convention < 0 || convention > 2 || out == nullptr) {
        return false;
    }
    // Turns degrees into a 16-bit angle in which 65536 is a full turn, 65536 / 360 being about
    // 182.044. The narrowing wraps larger angles: 270 degrees gives 49151, which becomes -16385,
    // about -90 degrees.
    auto toAngle = [](float degrees) { return int32_t(int16_t(int32_t(degrees * 182.04443f))); };
    float sa = 0.0f, ca = 0.0f, sb = 0.0f, cb = 0.0f, sc = 0.0f, cc = 0.0f;
    kxSinCos(toAngle(ax), &sa, &ca);
    kxSinCos(toAngle(ay), &sb, &cb);
    kxSinCos(toAngle(az), &sc, &cc);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    switch (convention) {
    case 0:
        x = -(cc * sb * ca) - sc * sa;
        y = cc * sa - sc * sb * ca;
        z = -(cb * ca);
        break;
    case 1:
        x = -(cb * sc * sa) - ca * sb;
        y = cc * sa;
        z = sc * sb * sa - cb * ca;
        break;
    // Only convention 2 arrives here, because the range was checked above. It uses two angles and
    // leaves az out.
    default:
        x = -(ca * sb);
        y = sa;
        z = -(cb * ca);
        break;
    }
    // The vector is turned round on output. With all angles 0 each convention has z = -1, so the
    // result is (0, 0, 1).
    out[0] = -x;
    out[1] = -y;
    out[2] = -z;
    return true;
}
