// Rings, the collectables of the run, and the ring manager task that places them, counts pick-up
// chains, gives the pick-up pitch and scatters rings off a stumbling runner. Main thread only.
//
// Contract
// - A placed ring is registered in the stage's track object tree (kind 1024) under its owner tag
//   and counted in its RingSequence, which it grabs while it is counted there; it gets its body
//   when the runner enters its piece.
// - A scattered ring is never registered, never gets a body and vanishes after its lifetime.
// - The free functions do nothing (and answer 0, false or null) without the manager.
#pragma once

#include "rovane/rv_task.h"
#include "track/gt_entity.h"
#include "zerith/ze_math.h"

#include <cstdint>

class RingSequence;

class Ring : public GTEntity {
public:
    // Collision kind 64, draw priority override 129.
    explicit Ring(ZeObject3D* model);
    // A ring still counted in its sequence leaves the sequence's counts and releases it.
    ~Ring() override;

    // Faces the camera, flies when scattering or magnet-attracted, then the entity's play.
    void Play() override;
    // Collection (see the ring manager for the cues and counts).
    void OnHit(int hitter) override;
    // The box body (group bit 29); nothing while scattering or when the collision is active.
    void CreateCollision() override;
    virtual void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);

    // Grabs the sequence (null forgets it); a sequence held before is released.
    void SetSequence(RingSequence* sequence);
    RingSequence* GetSequence() const { return m_sequence; }
    void SetSequenceMask(uint32_t mask) { m_sequenceMask = mask; }
    uint32_t GetSequenceMask() const { return m_sequenceMask; }
    // Throws the ring off at the velocity (units per second, in its parent's space).
    void StartScatter(float vx, float vy, float vz);

    bool IsScattering() const { return m_scattering != 0; }
    bool IsMagnetAttracted() const { return m_magnetAttracted != 0; }
    const ZeVector3& GetScatterVelocity() const { return m_scatterVelocity; }
    float GetScatterLifetime() const { return m_scatterLifetime; }

private:
    void ScatterStep();
    bool MagnetRangeTest();
    void MagnetStep();

    uint32_t m_sequenceMask = 0;
    RingSequence* m_sequence = nullptr;  // grabbed
    int32_t m_scattering = 0;
    ZeVector3 m_scatterVelocity{0.0f, 0.0f, 0.0f};
    float m_scatterTime = 0.0f;
    float m_scatterGravity = 15.0f;
    float m_scatterLifetime = 2.0f;
    int32_t m_magnetAttracted = 0;
    float m_magnetTime = 0.0f;
    ZeVector3 m_magnetStart{0.0f, 0.0f, 0.0f};
};

// One ring to place: local matrix in the run piece's space (borrowed for the call), the piece's
// model id, the sequence mask, the sequence (may be null), run distance and lane.
struct RingPlaceRequest {
    const ZeMatrix* matrix = nullptr;
    int32_t pieceModelId = 0;
    uint32_t sequenceMask = 0;
    RingSequence* sequence = nullptr;
    float runDistance = 0.0f;
    int32_t lane = 1;
};

class RingMgr : public RvTask {
public:
    // Creates the manager as a child task; null for a null parent.
    static RingMgr* Create(RvTask* parent);
    // Publishes the instance; reads "RING_PICKUPSFXPITCH_FACTOR" and "RING_CHAINBUFFERTIME".
    explicit RingMgr(RvTask* parent);
    ~RingMgr() override;

    // Ages the pick-up timer by the game-speed frame delta.
    void Update() override;

    ZeVector3 scatterSpeedMin{0.2f, 7.0f, 0.2f};
    ZeVector3 scatterSpeedMax{3.0f, 10.0f, 3.0f};
    float scatterForwardSpeed = 32.0f;
    float pickupTimer = 0.0f;  // seconds since the last pick-up
    float pitchWindow = 0.5f;
    float pitch = 0.1f;
    float pitchMin = 0.1f;
    float pitchMax = 2.2f;
    int32_t pitchSteps = 2;
    float pitchRate = (2.2f - 0.1f) / 2.0f;
    float pitchFactor = 500.0f;
    int32_t chainCount = 0;
    float chainBufferTime = 0.0f;
};

extern RingMgr* g_pRingMgr;

// Places one ring (see the contract); null when nothing was placed. The ring belongs to its node.
Ring* RingMgr_PlaceRing(const RingPlaceRequest& request);
// A new, empty row counter owned by the caller (null without the manager).
RingSequence* RingMgr_CreateSequence();
// Throws off up to ten rings (the score's ring count) from the runner; answers the number thrown.
int RingMgr_ScatterRings();
// Chain bookkeeping of one pick-up.
void RingMgr_OnRingPicked();
// The pick-up sound parameter of one pick-up (advances the pitch); 0 without the manager.
float RingMgr_GetPickupPitch();
bool RingMgr_Exists();
