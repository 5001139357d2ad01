// The light manager: the light scenes that the game's 3D world is lit with. Each of the scenes
// 1..5 holds an ambient light and four light slots and is switched into the game environments
// (ids 8, 9 and 11, always in this order) while it is current; scene 0 (COMMON) holds four slots
// that sit in slots 4..7 of the game environments whatever scene is current. The manager fades
// colours and directions over frames, plays light motions, turns the effect lights of effect
// objects into point lights of scene 4 and feeds two environment colours to shader constants 0
// and 1 of the game environments.
//
// Contract
// - One manager (g_pLightMgr). Every free function does nothing and answers 0 without it.
// - Scene ids outside 0..5 and slot indices outside 0..3 are refused: nothing changes, 0.
// - The lights are shared by the three game environments, which keep pointers to them: the
//   manager's end (Finish) empties the light slots and ambient of all 56 environments.
// - One update advances every fade and motion once per game environment, three times in all (a
//   fade of f frames ends after f / 3 updates at game speed 1). Nothing advances while paused.
// - Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class ZeLight;
class ZeLightMotion;

// Light scene ids (the script constants of the same names carry the same numbers).
enum : int32_t {
    LIGHTSCENE_COMMON = 0,
    LIGHTSCENE_BG = 1,
    LIGHTSCENE_CHARA = 2,
    LIGHTSCENE_EFFECT = 3,
    LIGHTSCENE_ETC = 4,
    LIGHTSCENE_SKY = 5,
};
constexpr int32_t LIGHTSCENE_COUNT = 6;
constexpr int32_t LIGHT_SLOT_COUNT = 4;
// Frames a script-set directional light or ambient of scenes 1..5 fades over.
constexpr float LIGHT_SCRIPT_FADE_FRAMES = 60.0f;

struct LightFade {
    float target[4];
    float start[4];
    float elapsed;
    float duration;
    int32_t active;
    float targetDir[4];
    float startDir[4];
};

struct LightSlot {
    int32_t on;
    ZeLight* light;
    ZeLightMotion* motion;
    float frame;
    float speed;
};

struct LightSceneGroup {
    ZeLight* ambient;
    LightFade ambientFade;
    LightSlot slots[LIGHT_SLOT_COUNT];
    LightFade fades[LIGHT_SLOT_COUNT];
};

struct EffectLightRecord {
    const void* owner;
    float colour[3];
    float position[3];
    float start;
    float end;
};

class CLightMgr : public RvTask {
public:
    // A child task of `parent` published as g_pLightMgr, its lights made and Init run; null for a
    // null parent or a failed allocation.
    static CLightMgr* Create(RvTask* parent);
    explicit CLightMgr(RvTask* parent);
    // Finish, then the effect lights are dropped.
    ~CLightMgr() override;

    void Update() override;
    void Draw() override;

    // Ambient lights white, every slot off without motion or fade; the game environments get
    // scene 1's ambient and empty slots 0..7. The colour fades stay.
    void Init();
    // Releases every light and empties slots 0..7 and the ambient of all 56 environments.
    void Finish();

    int SetLightScene(int32_t scene);
    int SetDirectional(int32_t scene, int32_t slot, const float colour[3], const float direction[3],
                       float frames);
    int SetPoint(int32_t scene, int32_t slot, const float colour[3], const float position[3], float start,
                 float end);
    int SetAmbient(int32_t scene, const float colour[3], float frames);
    int LightOff(int32_t scene, int32_t slot);
    // The light motion of bank file entry (bank, index); index -1 or an entry that is no light
    // motion (kind 9) clears the slot's motion.
    int SetMotion(int32_t scene, int32_t slot, int32_t bank, int32_t index);
    // Plays `motion` on the slot from its start frame at speed 1 (null clears the motion).
    int SetMotionResource(int32_t scene, int32_t slot, ZeLightMotion* motion);
    int ResetMotion(int32_t scene, int32_t slot);
    float GetMotionFrame(int32_t scene, int32_t slot) const;
    int SetMotionFrame(int32_t scene, int32_t slot, float frame);
    float GetMaxMotionFrame(int32_t scene, int32_t slot) const;
    int SetEnvColor0(float r, float g, float b, float frames);
    int SetEnvColor1(float r, float g, float b, float w, float frames);
    int ApplyEnvLights(int32_t envId);
    int AddEffectLight(const void* owner, const float colour[3], const float position[3], float start,
                       float end);
    int RemoveEffectLight(const void* owner);

    int32_t GetCurrentScene() const { return m_currentScene; }
    // The slot, or null for a refused scene or slot.
    const LightSlot* GetSlot(int32_t scene, int32_t slot) const;
    const LightFade* GetFade(int32_t scene, int32_t slot) const;
    ZeLight* GetAmbient(int32_t scene) const;
    const float* GetEnvColor0() const { return m_envColor0; }
    const float* GetEnvColor1() const { return m_envColor1; }
    float GetEnvColor1W() const { return m_envColor1W; }
    const std::vector<EffectLightRecord>& GetEffectLights() const { return m_effectLights; }

    // The entity draw's parameter sets: (0, 1, 0, 1), (0.3, 0.3, 0.4), (0.4, 0.3, 0.3).
    float m_drawParam4[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    float m_drawParam3a[3] = {0.3f, 0.3f, 0.4f};
    float m_drawParam3b[3] = {0.4f, 0.3f, 0.3f};

private:
    LightSlot* Slot(int32_t scene, int32_t slot);
    LightFade* Fade(int32_t scene, int32_t slot);
    // Puts the light into environment slot `index` of the three game environments (null empties).
    void PutInGameEnvs(int32_t index, ZeLight* light);
    void PutAmbientInGameEnvs(ZeLight* light);
    // Scene 4's slots 0..2 from the last three effect lights, the last first.
    void RefreshEffectSlots();
    void StepMotions(int32_t envId);
    void StepFades();
    void StepColours();

    // Group 0 (COMMON).
    LightSlot m_commonSlots[LIGHT_SLOT_COUNT];
    LightFade m_commonFades[LIGHT_SLOT_COUNT];
    // Scenes 1..5 at index scene - 1.
    LightSceneGroup m_scenes[LIGHTSCENE_COUNT - 1];
    float m_envColor0[3] = {0.0f, 0.0f, 0.0f};
    LightFade m_envColor0Fade;
    float m_envColor1[3] = {1.0f, 1.0f, 1.0f};
    float m_envColor1W = 4.0f;
    LightFade m_envColor1Fade;
    int32_t m_currentScene = LIGHTSCENE_ETC;
    std::vector<EffectLightRecord> m_effectLights;
};

extern CLightMgr* g_pLightMgr;

// Switches in the lights of a scene before an object draws: 1, or 0 without a manager or for a
// scene outside 0..5. The same scene twice changes the environments once.
int LightMgr_SetLightScene(int32_t scene);

// An effect's point light, keyed by its owner handle: updates the owner's record or appends one.
// `colour` is (r, g, b, a); `start` and `end` are the light's range. 0 without a manager.
int LightMgr_AddEffectLight(const void* owner, const ZeVector* colour, const ZeVector* position, float start,
                            float end);
// Removes every effect light of the owner; 0 without a manager.
int LightMgr_RemoveEffectLight(const void* owner);

// The entity draw's light parameters: 1 with (0, 1, 0, 1), (0.3, 0.3, 0.4) and (0.4, 0.3, 0.3)
// written, or 0 with the outputs untouched without a manager.
int LightMgr_GetCameraLight(ZeVector* direction, ZeVector3* colour0, ZeVector3* colour1);

// Slot `slot` of `scene`: motion none, frame 0, speed 1; on for scenes 1..5, off for scene 0.
int LightMgr_ResetLight(int32_t scene, int32_t slot);
// Environment colour 0 (r, g, b) and colour 1 (r, g, b, w): at once for frames 0, else a fade.
int LightMgr_SetEnvColor0(float r, float g, float b, float frames);
int LightMgr_SetEnvColor1(float r, float g, float b, float w, float frames);
// Scene 4's lit slots into slots 0..3, its ambient, and COMMON's lit slots into 4..7 of one
// environment; LightMgr_ClearEnvLights empties its slots 0..7. 0 for an id outside 0..55.
int LightMgr_ApplyEnvLights(int32_t envId);
int LightMgr_ClearEnvLights(int32_t envId);
// Colour and direction of COMMON slot 0: 1 when it is on and has a light, else 0 and the
// outputs untouched.
int LightMgr_GetMainLight(float* r, float* g, float* b, ZeVector* direction);

// The direction of LightSetParallelLight's angle form: convention 0, 1 or 2 over three angles in
// degrees; false (out untouched) for another convention.
bool LightMgr_DirectionFromAngles(int32_t convention, float ax, float ay, float az, float out[3]);
