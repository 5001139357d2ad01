// The stage manager: the task that holds the layout of the current run: the run's TrackInfo
// (with its track-event schedule), the table of stage phases, the current phase and its index,
// and the track pieces whose collision has been switched on. Each frame it feeds the runner's
// run distance to the current phase and announces the next piece's collision
// ("OnEnableTrackCollision", once per piece and stage). One instance at a time is published in
// g_pStageMgr; other subsystems use the StageMgr_ free functions, which answer the default
// given with each when there is none. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "track/track_info.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StagePhase;

// One entry of a phase list (24 bytes, built by the difficulty manager).
struct StagePhaseEntry {
    float start;
    float length;
    int32_t levelMask;
    int32_t type;  // 0 PhaseHTP, 1 PhaseA ... 8 PhaseH; also the phase's index
    float speedRate;
    int32_t powerupMode;
};

class StageMgr : public RvTask {
public:
    // A child task of the parent; null for a null parent.
    static StageMgr* Create(RvTask* parent);

    // Publishes itself as g_pStageMgr; phase index 9, no track info.
    explicit StageMgr(RvTask* parent);
    // Deletes the phases and the track info, clears g_pStageMgr when it names this manager and
    // removes every event listener it owns.
    ~StageMgr() override;

    // Unless the runner is past the last piece, the current phase's update with the run
    // distance; then the next piece's collision.
    void Update() override;

    // The phase of the last entry named `name` (exact); null when absent.
    StagePhase* FindPhase(const char* name);
    // Exit of the current phase, then enter of the named one (re-entering the current phase
    // runs its exit and enter again). Nothing when no entry has the name.
    void ChangePhase(const char* name);
    // Exit of the current phase; no phase is current afterwards; the index is kept.
    void LeavePhase();

    void EnableNextPieceCollision();

    struct PhaseSlot {
        std::string name;
        std::unique_ptr<StagePhase> phase;
    };

    std::unique_ptr<TrackInfo> trackInfo;
    std::vector<int32_t> enabledPieces;
    int32_t phaseIndex = 9;
    StagePhase* currentPhase = nullptr;
    int32_t firstPhaseType = 0;
    std::vector<PhaseSlot> phases;
};

extern StageMgr* g_pStageMgr;

// Creates the phases of the entries in order (types outside 0..8 are skipped) and initialises
// each with its entry; the first entry's phase becomes current (not entered) and sets the
// phase index. Nothing without a stage manager.
void StageMgr_SetPhaseList(const std::vector<StagePhaseEntry>& entries);
void StageMgr_SetPhaseList(const StagePhaseEntry* entries, int count);
// Enters the phase of the last list's first type, if it exists.
void StageMgr_StartFirstPhase();
// From index 0..7 changes to the phase of the next index; other indices change nothing.
// Answers the phase index afterwards (its argument without a stage manager).
int StageMgr_NextPhase(int index);
// 1 when the table holds the phase StageMgr_NextPhase would enter; 0 without a manager.
int StageMgr_HasNextPhase();
// 9 without a stage manager.
int StageMgr_GetPhaseIndex();
// The current phase's end less its end margin; 0 (out untouched) without a current phase.
int StageMgr_GetPhaseRemaining(float* out);
// The current phase's length from its start to that point, not below 0; 0 without a phase.
int StageMgr_GetPhaseRemainingNet(float* out);
void StageMgr_SetPhaseStart(const char* name, float value);
void StageMgr_SetPhaseEnd(const char* name, float value);
// Counts every phase's track objects, in table order.
void StageMgr_CountPhaseObjects();
// Empties the phase table and the announced pieces, replaces the track info with a new one and
// sets the track entities' owner-tag counter back to 1; the phase index is kept.
void StageMgr_ResetStage();
// Null without a stage manager or before its first reset.
TrackInfo* StageMgr_GetTrackInfo();
// Schedules an event entry at the distance; nothing without track info.
void StageMgr_AddTrackEvent(float distance, const TrackObjectEntry& entry);
// Moves the first scheduled event of the entry's owner tag to the distance (and the entry's
// lane); nothing without track info or for an owner without events.
void StageMgr_QueueTrackEvent(float distance, const TrackObjectEntry& entry);
// Removes every scheduled event of the owner tag.
void StageMgr_RemoveTrackEvents(int ownerTag);
// Would set the flag word of the background object of every track piece of the run. The stage
// background keeps no objects per track piece, so it does nothing; answers 0.
int StageMgr_SetPieceObjectFlag(int value);
