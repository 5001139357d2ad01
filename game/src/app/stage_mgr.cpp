/*
 * Holds the phases of a run and moves between them. A phase list fills the table,
 * StageMgr_StartFirstPhase enters the first phase, and from then on the frame update hands the run
 * distance to the current phase, which calls back into ChangePhase or LeavePhase when it is done.
 * StageMgr_ResetStage has to come before track events are added, because it creates the track info
 * they are stored in. Phases are looked up by name, while phaseIndex remembers the position in the
 * chain.
 */
#include "app/stage_mgr.h"

#include "app/event_dispatch.h"
#include "app/stage_phase.h"
#include "runner/character.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"

#include <algorithm>
#include <cstring>
#include <new>

StageMgr* g_pStageMgr = nullptr;

StageMgr* StageMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) StageMgr(parent);
}

StageMgr::StageMgr(RvTask* parent) : RvTask(parent) { g_pStageMgr = this; }

StageMgr::~StageMgr() {
    // currentPhase is a plain pointer into the table, so it is cleared before the phases are
    // deleted. Their Exit is not run here.
    currentPhase = nullptr;
    phases.clear();
    trackInfo.reset();
    // A manager created later may have published itself in the meantime; its pointer must stay.
    if (g_pStageMgr == this) {
        g_pStageMgr = nullptr;
    }
    EventDispatch::RemoveOwner(this);
}

void StageMgr::Update() {
    if (!CharacterIsAtTrackEnd() && currentPhase != nullptr) {
        // This call may replace or clear currentPhase, so the pointer must be read again if it is
        // needed afterwards.
        currentPhase->Update(CharacterGetRunDistance());
    }
    EnableNextPieceCollision();
}

StagePhase* StageMgr::FindPhase(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // The search goes on after a match, so the last of several equal names wins.
    StagePhase* found = nullptr;
    for (PhaseSlot& slot : phases) {
        if (slot.name == name) {
            found = slot.phase.get();
        }
    }
    return found;
}

void StageMgr::ChangePhase(const char* name) {
    StagePhase* phase = FindPhase(name);
    if (phase == nullptr) {
        return;
    }
    if (currentPhase != nullptr) {
        currentPhase->Exit();
    }
    // The new phase is current before its Enter runs, but phaseIndex follows only afterwards: code
    // called from Enter still reads the old index.
    currentPhase = phase;
    phase->Enter();
    phaseIndex = phase->GetIndex();
}

void StageMgr::LeavePhase() {
    if (currentPhase != nullptr) {
        currentPhase->Exit();
    }
    currentPhase = nullptr;
}

void StageMgr::EnableNextPieceCollision() {
    int count = TrackGetPieceCount();
    if (count < 1) {
        return;
    }
    // With 10 pieces and the runner on piece 4, piece 5 is announced; on piece 9 there is no next
    // one.
    int next = CharacterGetPieceIndex() + 1;
    if (next < 0 || next >= count) {
        return;
    }
    // The same piece stays next for many frames; this list keeps its event from being raised
    // again.
    if (std::find(enabledPieces.begin(), enabledPieces.end(), next) != enabledPieces.end()) {
        return;
    }
    // The listeners read the piece's model id.
    TrackRunPiece* piece = TrackGetPiece(next);
    // A piece that is not there is not recorded, so it is tried again next frame.
    if (piece == nullptr) {
        return;
    }
    EventDispatch::GenerateEvent("OnEnableTrackCollision", &piece->modelId);
    enabledPieces.push_back(next);
}

// ---- free functions ---------------------------------------------------------------------------

void StageMgr_SetPhaseList(const StagePhaseEntry* entries, int count) {
    StageMgr* mgr = g_pStageMgr;
    if (mgr == nullptr || entries == nullptr) {
        return;
    }
    // Entries are appended to what the table already holds; nothing is cleared here.
    for (int i = 0; i < count; ++i) {
        const StagePhaseEntry& entry = entries[i];
        StagePhase* phase = StagePhase_Create(entry.type, mgr);
        // When the first entry is skipped, the current phase, first type and index stay as they
        // were.
        if (phase == nullptr) {
            continue;
        }
        // The slot owns the phase through a pointer, so currentPhase stays valid when the vector
        // grows and moves its slots.
        mgr->phases.push_back({StagePhase_GetName(entry.type), std::unique_ptr<StagePhase>(phase)});
        phase->Init(entry.start, entry.length, entry.levelMask, entry.type, entry.speedRate,
                    entry.powerupMode);
        if (i == 0) {
            mgr->firstPhaseType = entry.type;
            mgr->currentPhase = mgr->FindPhase(StagePhase_GetName(entry.type));
            mgr->phaseIndex = phase->GetIndex();
        }
    }
}

void StageMgr_SetPhaseList(const std::vector<StagePhaseEntry>& entries) {
    StageMgr_SetPhaseList(entries.data(), static_cast<int>(entries.size()));
}

void StageMgr_StartFirstPhase() {
    StageMgr* mgr = g_pStageMgr;
    if (mgr == nullptr) {
        return;
    }
    // No Exit runs here: setting the list made the phase current without entering it.
    StagePhase* phase = mgr->FindPhase(StagePhase_GetName(mgr->firstPhaseType));
    if (phase == nullptr) {
        return;
    }
    mgr->currentPhase = phase;
    phase->Enter();
    mgr->phaseIndex = phase->GetIndex();
}

int StageMgr_NextPhase(int index) {
    StageMgr* mgr = g_pStageMgr;
    if (mgr == nullptr) {
        return index;
    }
    // The step starts from the stored index, not the argument. At index 3 it asks for "PhaseD"; if
    // the table lacks it, the index stays 3. As LeavePhase keeps the index, the chain can also be
    // resumed from here.
    if (mgr->phaseIndex >= STAGE_PHASE_HTP && mgr->phaseIndex < STAGE_PHASE_H) {
        mgr->ChangePhase(StagePhase_GetName(mgr->phaseIndex + 1));
    }
    return mgr->phaseIndex;
}

int StageMgr_HasNextPhase() {
    StageMgr* mgr = g_pStageMgr;
    // The same range as in StageMgr_NextPhase; the two must be changed together.
    if (mgr == nullptr || mgr->phaseIndex < STAGE_PHASE_HTP || mgr->phaseIndex >= STAGE_PHASE_H) {
        return 0;
    }
    return mgr->FindPhase(StagePhase_GetName(mgr->phaseIndex + 1)) != nullptr ? 1 : 0;
}

int StageMgr_GetPhaseIndex() { return g_pStageMgr != nullptr ? g_pStageMgr->phaseIndex : 9; }

// The figure is a point on the track; the runner's own distance is not subtracted. A null out only
// asks whether a phase is current.
int StageMgr_GetPhaseRemaining(float* out) {
    if (g_pStageMgr == nullptr || g_pStageMgr->currentPhase == nullptr) {
        return 0;
    }
    if (out != nullptr) {
        *out = g_pStageMgr->currentPhase->GetEndDistance();
    }
    return 1;
}

int StageMgr_GetPhaseRemainingNet(float* out) {
    if (g_pStageMgr == nullptr || g_pStageMgr->currentPhase == nullptr) {
        return 0;
    }
    if (out != nullptr) {
        *out = g_pStageMgr->currentPhase->GetLengthToEnd();
    }
    return 1;
}

void StageMgr_SetPhaseStart(const char* name, float value) {
    StagePhase* phase = g_pStageMgr != nullptr ? g_pStageMgr->FindPhase(name) : nullptr;
    if (phase != nullptr) {
        phase->SetStart(value);
    }
}

void StageMgr_SetPhaseEnd(const char* name, float value) {
    StagePhase* phase = g_pStageMgr != nullptr ? g_pStageMgr->FindPhase(name) : nullptr;
    if (phase != nullptr) {
        phase->SetEnd(value);
    }
}

void StageMgr_CountPhaseObjects() {
    if (g_pStageMgr == nullptr) {
        return;
    }
    for (StageMgr::PhaseSlot& slot : g_pStageMgr->phases) {
        slot.phase->CountObjects();
    }
}

void StageMgr_ResetStage() {
    StageMgr* mgr = g_pStageMgr;
    if (mgr == nullptr) {
        return;
    }
    // The current phase is dropped without its Exit, and before the table that owns it is emptied.
    mgr->currentPhase = nullptr;
    mgr->firstPhaseType = 0;
    mgr->phases.clear();
    mgr->trackInfo.reset();
    mgr->enabledPieces.clear();
    TrackResetOwnerTagCounter();
    // If the allocation fails the track info stays null, and the event functions below do nothing.
    mgr->trackInfo.reset(new (std::nothrow) TrackInfo());
}

TrackInfo* StageMgr_GetTrackInfo() {
    return g_pStageMgr != nullptr ? g_pStageMgr->trackInfo.get() : nullptr;
}

void StageMgr_AddTrackEvent(float distance, const TrackObjectEntry& entry) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info != nullptr) {
        info->AddObject(entry, distance);
    }
}

void StageMgr_QueueTrackEvent(float distance, const TrackObjectEntry& entry) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info != nullptr) {
        info->MoveObject(entry, distance);
    }
}

void StageMgr_RemoveTrackEvents(int ownerTag) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info != nullptr) {
        info->RemoveObjectsOfOwner(ownerTag);
    }
}

int StageMgr_SetPieceObjectFlag(int value) {
    (void)value;
    // The stage background keeps no objects per track piece: there is nothing to flag.
    return 0;
}
