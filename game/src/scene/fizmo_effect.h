// Effect-tool effects: scene objects that play one effect file of the effect-authoring tool at a
// scene node. A FizmoEffect owns one effect player (FizmoticForester), hands it the node's world
// matrix (times a scale) and a time step every frame, draws it into a render layer and can move
// its node by a drift velocity, an acceleration and a drag (all per second). With auto-remove
// set, an effect whose player has finished leaves the scene by itself.
//
// Two variants: FizmoEffectWithFade fades out after a hold time; FizmoEmitter can be started and
// stopped and, detached while it still emits or drains, lingers on a node of its own under the
// scene root until its particles had their linger time.
//
// Effect data is the payload of a data bank's effect file (kind 10); the effect copies it into
// its player, so the bank may go away afterwards. An effect given no data loads nothing and
// counts as finished.
//
// Main thread only.
#pragma once

#include "scene/scene_obj.h"
#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class EntityObj;
class FizmoticForester;
class SceneNode;
class Speeder;
class ZeContainer;

// The data bank file kind of effect files.
constexpr int32_t FIZMO_EFFECT_FILE_KIND = 10;
// The render layer effects draw into, and the soft-particle layer.
constexpr int32_t FIZMO_EFFECT_LAYER = 9;
constexpr int32_t FIZMO_SOFT_PARTICLE_LAYER = 11;

class FizmoEffect : public SceneObj {
public:
    // Loads `size` bytes of effect data into a new player (node index -1) without playing it and
    // sets the forest's cull distance 0.6. Null data or size 0: nothing is loaded. The owner is
    // remembered, not grabbed.
    FizmoEffect(EntityObj* owner, const void* data, size_t size);
    // Releases the point light, deletes the player, leaves the node's transform listeners.
    ~FizmoEffect() override;

    void Prepare() override;    // the player's pre-update
    void Play() override;       // lifetime, auto-remove, point light, camera drift
    void PreDraw() override;    // time step and matrix to the player, its update
    void Draw() override;       // queues the player's draw in the draw layer
    void LateUpdate() override; // drift, the player's post-update
    // Follows the node's world matrix (draw matrix = scale x world), refreshed once at once.
    void SetNode(SceneNode* node) override;

    // Plays every entry of the player.
    virtual void Start();
    // Stops every entry: their trees are erased, and the effect counts as finished until the
    // next Start.
    virtual void Stop();
    // 1 when the player has finished every entry (or was stopped, or holds no data).
    virtual int IsFinished();
    // With a node: draw matrix = scale matrix x node world matrix.
    virtual void UpdateDrawMatrix();

    // Layer 11 falls back to layer 9 while the soft-particle technique is unavailable (always so
    // without a compositor manager); the requested layer stays 11.
    void SetDrawLayer(int32_t layer);
    int32_t GetDrawLayer() const { return m_drawLayer; }
    int32_t GetRequestedLayer() const { return m_requestedLayer; }
    void SetScale(float x, float y, float z);
    // Auto-remove on, the effect is stopped once `frames` of its time base have passed.
    void SetLifetime(float frames);
    void SetTimeRate(float rate) { m_timeRate = rate; }
    float GetTimeRate() const { return m_timeRate; }
    // Null: the shared SpeederGS.
    void SetTimeBase(Speeder* timeBase);
    Speeder* GetTimeBase() const { return m_timeBase; }
    void SetAutoRemove(int32_t on) { m_autoRemove = on; }
    int32_t GetAutoRemove() const { return m_autoRemove; }
    FizmoticForester* GetPlayer() const { return m_player; }
    EntityObj* GetOwner() const { return m_owner; }
    const ZeMatrix& GetDrawMatrix() const { return m_drawMatrix; }
    // Drift per second (w stays 1.0); the velocity setter is the drift velocity.
    void SetVelocity(const ZeVector& velocity);
    const ZeVector& GetVelocity() const { return m_velocity; }
    void SetAcceleration(const ZeVector& acceleration);
    void SetDrag(float drag) { m_drag = drag; }
    void SetPriorityOverride() { m_priorityOverride = 1; }
    void SetPriority130() { m_priority = 130; }
    // Camera drift in world units per second, turned into the parent's space every update.
    void SetCameraDrift(float x, float y, float z, float w);
    // A point light (handle 0: none) that fades in over the first tenth of its duration and out
    // over the rest; 0xRRGGBB colour. A duration of 0 or less removes the light on the next update.
    void SetLight(int32_t handle, float duration, uint32_t rgb, float rangeA, float rangeB);
    int32_t GetLightHandle() const { return m_lightHandle; }
    void SetSpangleFlag16(int on);
    // The player's colour override (alpha in the top byte) for every entry, and its reset.
    void SetColor(uint32_t colour);
    void ResetColorOverride();
    // The layer camera's distance d to the position: below near base x d / near, beyond far
    // base x 2, between them base x (1 + (d - near) / (far - near)); 0 without camera.
    static float GetDistanceScale(int32_t layer, const ZeVector& position, float base, float nearDist,
                                  float farDist);
    int32_t IsPausedLastFrame() const { return m_pausedLastFrame; }

protected:
    // The lifetime step of Play: Stop once elapsed reaches the limit, else elapsed grows.
    void LifetimeStep();
    // The frame's step of the time base at the time rate.
    float TimeStep() const;

private:
    void OnNodeTransform();
    void LightStep();
    void CameraDriftStep();

    ZeMatrix m_scaleMatrix;
    ZeMatrix m_drawMatrix;
    EntityObj* m_owner;
    FizmoticForester* m_player;
    int32_t m_drawLayer;
    int32_t m_requestedLayer;
    float m_timeRate;
    Speeder* m_timeBase;
    int32_t m_autoRemove;
    float m_lifeLimit;
    float m_lifeElapsed;
    int32_t m_lifeEnabled;
    ZeVector m_velocity;
    ZeVector m_acceleration;
    float m_drag;
    int32_t m_lightHandle;
    float m_lightRemaining;
    float m_lightDuration;
    float m_lightColour[3];
    float m_lightRangeA;
    float m_lightRangeB;
    int32_t m_pausedLastFrame;
    int32_t m_priorityOverride;
    int32_t m_priority;
    float m_softParticleDistance;
    int32_t m_cameraDrift;
    ZeVector m_cameraVelocity;
    int32_t m_hasData;
    int32_t m_stopped;
    SceneNode* m_listenedNode;
};

class FizmoEffectWithFade : public FizmoEffect {
public:
    // Fades over duration - holdTime frames after holding holdTime unscaled frames.
    FizmoEffectWithFade(EntityObj* owner, const void* data, size_t size, float duration, float holdTime);
    void Play() override;
    uint32_t GetColourWord() const { return m_colour; }
    int32_t IsFading() const { return m_fading; }

private:
    float m_holdTime;
    float m_fadeElapsed;
    float m_fadeLength;
    uint32_t m_colour;
    int32_t m_fading;
};

class FizmoEmitter : public FizmoEffect {
public:
    enum State : int32_t { IDLE = 0, EMITTING = 1, DRAINING = 2, LINGERING = 3 };

    // Drains for `lingerTime` frames of its time base after it stops.
    FizmoEmitter(EntityObj* owner, const void* data, size_t size, float lingerTime);
    void Start() override;
    void Stop() override;
    void Play() override;
    // Detached while emitting or draining with linger time left: moves to a node of its own under
    // the scene root at the last world matrix and lingers there.
    void SetNode(SceneNode* node) override;
    int32_t GetState() const { return m_state; }
    float GetRemainingLinger() const { return m_remainingLinger; }

private:
    int32_t m_state;
    float m_lingerTime;
    float m_remainingLinger;
};

// The argument of the spawn functions.
struct FizmoEffectRequest {
    const void* data;    // effect data (the payload of an effect file), may be null
    size_t size;         // its byte count
    SceneNode* parent;   // the node the effect is attached to; required
    const float* scale;  // x, y, z; null: (1, 1, 1)
    float startDelay;    // frames of unscaled time before Start; 0 or less: at once
};

// Creates the effect, layer 9, the request's scale, starts it at once or through a timer on a
// new node under the parent (the timer keeps the effect alive until it fired), sets auto-remove and attaches it to the parent. *out receives the
// effect with one reference for the caller (out may be null). Answers the effect, or null (and
// *out null) without a parent node or when allocation fails.
FizmoEffect* SpawnFizmoEffect(const FizmoEffectRequest& request, FizmoEffect** out, EntityObj* owner);
FizmoEffect* SpawnFizmoEffectWithFade(const FizmoEffectRequest& request, FizmoEffect** out, EntityObj* owner,
                                      int32_t layer, float duration, float holdTime);
FizmoEmitter* SpawnFizmoEmitter(const FizmoEffectRequest& request, FizmoEmitter** out, EntityObj* owner,
                                int32_t layer, float lingerTime);

// The payload and byte count of an effect file of a bank: null for a bank outside 0..102, a
// missing entry, an entry of another kind than 10, or one without payload.
const void* FizmoEffect_GetBankEffect(int bank, int index, size_t* size);
// The payload and byte count of a data container made by the bank job; null when it is none.
const void* FizmoEffect_GetContainerData(const ZeContainer* entry, size_t* size);

// Starts effect `index` of `bank` on a new node under `node`'s parent, 1.0 up `node`'s own Y axis
// (`parentInverse`: the inverse of the parent's world matrix), in the effect layer, moving at
// `velocity`. The scene keeps the effect.
void FizmoEffect_StartAboveNode(SceneNode* node, const ZeMatrix& parentInverse, int bank, int index,
                                const ZeVector& velocity);

// The script functions' effects: a node under the scene root (SceneCreateEffect) or the camera
// node (CameraCreateEffect) at (x, y, z), rotation in degrees, the bank's effect spawned on it
// with time base SpeederNOGS, time rate 1.5 (scene) or 1.0 (camera), auto-remove and the
// lifetime. Answer 1, or 0 with nothing changed for a bad bank, a missing entry or an entry that
// is no effect (the bindings raise their script error then), or without a scene.
int SceneCreateEffect(int bank, int entry, float x, float y, float z, float lifetime, float rx = 0.0f,
                      float ry = 0.0f, float rz = 0.0f);
int CameraCreateEffect(int bank, int entry, float x, float y, float z, float lifetime, float rx = 0.0f,
                       float ry = 0.0f, float rz = 0.0f);
