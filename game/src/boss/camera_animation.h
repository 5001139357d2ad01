// Camera clips of the boss battle. A CameraAnimation is a scene object carrying a camera frame (an
// anchor node with a camera node under it) and playing named CameraClips on it; while a clip plays
// it hands itself to the camera control manager, which blends the game camera toward the frame by
// the clip's weight ("m_weight" curve) and takes the clip's field of view ("m_fov" curve, 0 = the
// camera's own). Clip events relay the battle's intro and outro: kind 1 raises
// "OnBossBattleIntroStart" and, the event's duration of real time later, "OnBossBattleIntroEnd";
// kind 2 raises "OnBossBattleOutroStart", freezes the game (game speed 0.0) for the duration,
// raises "OnBossBattleOutroEnd" and sets the game speed back to 1.0 the frame after. Each event
// fires at most once in its clip's life. Main thread only.
#pragma once

#include "scene/scene_obj.h"
#include "track/keyframe_curve.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EntityObj;
class SceneNode;

class CameraClipEvent {
public:
    enum Kind : int32_t {
        KIND_EVENT = 0,  // raise the named event
        KIND_INTRO = 1,  // the intro sequence
        KIND_OUTRO = 2,  // the outro sequence, freezing the game
    };
    enum State : uint8_t { STATE_WAITING = 0, STATE_DUE = 1, STATE_DONE = 2 };

    CameraClipEvent(float time, int32_t kind);
    CameraClipEvent(float time, int32_t kind, int32_t parameter);
    CameraClipEvent(float time, float duration, int32_t kind);
    CameraClipEvent(float time, int32_t kind, const char* name);
    // Sets the game speed back to 1.0, so that an outro cut short never leaves the game frozen.
    ~CameraClipEvent();
    CameraClipEvent(const CameraClipEvent&) = delete;
    CameraClipEvent& operator=(const CameraClipEvent&) = delete;

    // Parameter 0, duration 0, empty name, waiting, sequence state and timer 0.
    void Clear();
    // One step of the event while it is due (see the kinds); nothing in any other state.
    void Fire();
    // Waiting -> due.
    void MarkDue() {
        if (m_state == STATE_WAITING) m_state = STATE_DUE;
    }

    int32_t GetKind() const { return m_kind; }
    float GetTime() const { return m_time; }
    float GetDuration() const { return m_duration; }
    const std::string& GetName() const { return m_name; }
    uint8_t GetState() const { return m_state; }
    int32_t GetSequenceState() const { return m_sequenceState; }
    float GetTimer() const { return m_timer; }

private:
    // One step of the start / wait / end / speed-restore sequence.
    void RunSequence(const char* startEvent, const char* endEvent, bool freeze);

    int32_t m_kind = 0;
    int32_t m_parameter = 0;
    float m_duration = 0.0f;  // seconds between the start and end events of kinds 1 and 2
    std::string m_name;
    uint8_t m_state = STATE_WAITING;
    float m_time = 0.0f;  // clip time at which the event falls due
    int32_t m_sequenceState = 0;
    float m_timer = 0.0f;  // unscaled seconds elapsed in the sequence
    float m_spare = 0.0f;
};

class CameraClip {
public:
    // Empty clip: start and end time -1.0.
    CameraClip();
    explicit CameraClip(const std::string& name) : m_name(name) {}
    // Deletes the events (restoring the game speed) and the curves.
    ~CameraClip();
    CameraClip(const CameraClip&) = delete;
    CameraClip& operator=(const CameraClip&) = delete;

    void SetName(const std::string& name) { m_name = name; }
    std::string GetName() const { return m_name; }

    // Takes ownership of the curve. A name already taken keeps its curve and the new one is
    // deleted; the times are updated either way: start and current time = the curve's first key
    // time, end time = the larger of the end time and its last key time. A null curve is ignored.
    void AddCurve(const std::string& name, KeyframeCurve* curve);
    // Takes ownership; appended. A null event is ignored.
    void AddEvent(CameraClipEvent* event);
    // Marks due every waiting event whose time lies after the current time and not after `t` (an
    // event at the start time never falls due), makes `t` the current time and answers the named
    // curve at `t` (0.0 without that curve).
    float EvaluateCurve(const std::string& name, float t);
    // Fire on every due event.
    void FireDueEvents();

    float GetStartTime() const { return m_startTime; }
    float GetEndTime() const { return m_endTime; }
    float GetCurrentTime() const { return m_currentTime; }
    size_t GetCurveCount() const { return m_curves.size(); }
    // The named curve, or null.
    KeyframeCurve* GetCurve(const std::string& name) const;
    const std::vector<std::unique_ptr<CameraClipEvent>>& GetEvents() const { return m_events; }

private:
    void MarkEventsDue(float t);

    float m_startTime = -1.0f;
    float m_endTime = -1.0f;
    std::string m_name;
    std::map<std::string, std::unique_ptr<KeyframeCurve>> m_curves;
    std::vector<std::unique_ptr<CameraClipEvent>> m_events;
    float m_currentTime = -1.0f;
};

// One clip known to a CameraAnimation.
struct CameraClipEntry {
    std::string name;
    bool active = false;
    float elapsed = 0.0f;        // seconds of game-speed time since the clip started
    CameraClip* clip = nullptr;  // not owned
};

class CameraAnimation : public SceneObj {
public:
    // The frame of the boss clips: an anchor node under `parent` at `position` and `rotation`
    // (Euler angles applied Y, X, Z) holding this object, and a camera node under it (identity)
    // holding an undrawn carrier entity. With a parent the anchor node holds this object too: the
    // owner lets go with DetachFromScene and Release. Without a parent the anchor is a root kept by
    // this object, and the owner's Release alone destroys it.
    CameraAnimation(SceneNode* parent, const ZeVector& position, const ZeVector3i& rotation);
    // A frame on an existing camera node (not owned; null: the identity frame), for owners that
    // place the frame themselves.
    explicit CameraAnimation(SceneNode* cameraNode = nullptr);
    // Deletes the entries, clears the camera manager's animation, releases the carrier entity
    // and the nodes this object built.
    ~CameraAnimation() override;

    // Per frame while the pause level is below 3: evaluates the active clip's field of view and
    // weight, advances it by the game-speed frame time, ends it past its end time ("CameraAnimation
    // ::Play Over,Name::%s"), otherwise hands this animation to the camera manager whenever the
    // weight changes (none while the weight is within 1.2920928e-7 of 0); then fires the due events
    // of every clip, playing or not.
    void Play() override;
    void Draw() override {}

    // Starts the clip (known by its name from then on; the clip is not owned and must outlive
    // this object): stops every other clip, elapsed, field of view and weights 0.
    void PlayClip(CameraClip* clip);
    // PlayClip on the clip known by that name; false when none is.
    bool PlayClipByName(const std::string& name);
    // Whether the clip of that name plays; false when none is known.
    bool IsPlaying(const std::string& name) const;
    // Every clip inactive; the camera manager's animation cleared.
    void StopAll();

    // The anchor's local matrix (relative to the parent given at construction); its world matrix
    // is recomputed at once. Nothing without an anchor node.
    void SetAnchorMatrix(const ZeMatrix& matrix);
    void SetAnchorPosition(const ZeVector& position);
    // The anchor's local matrix and its parent's world matrix; the identity without them.
    ZeMatrix GetAnchorLocalMatrix() const;
    ZeMatrix GetAnchorParentMatrix() const;

    void SetCameraNode(SceneNode* node) { m_cameraNode = node; }
    SceneNode* GetCameraNode() const { return m_cameraNode; }
    SceneNode* GetAnchorNode() const { return m_anchorNode; }
    void SetWeight(float weight) { m_currentWeight = weight; }
    float GetWeight() const { return m_currentWeight; }
    float GetLastWeight() const { return m_lastWeight; }
    void SetFieldOfView(float degrees) { m_fieldOfView = degrees; }
    float GetFieldOfView() const { return m_fieldOfView; }
    const std::vector<std::unique_ptr<CameraClipEntry>>& GetEntries() const { return m_entries; }

    // The camera node's world matrix; its translation is the eye.
    const ZeMatrix& GetCameraMatrix() const;
    // The eye plus the normalised z axis of the camera frame; also stored as the last target.
    ZeVector GetCameraTarget();
    // The normalised y axis of the camera frame.
    ZeVector GetCameraUp() const;

private:
    CameraClipEntry* FindEntry(const std::string& name) const;
    void Start(CameraClipEntry* entry);

    std::vector<std::unique_ptr<CameraClipEntry>> m_entries;
    float m_fieldOfView = 0.0f;
    float m_lastWeight = 0.0f;
    float m_currentWeight = 0.0f;
    float m_cameraTarget[3] = {0.0f, 0.0f, 0.0f};
    EntityObj* m_cameraEntity = nullptr;  // one reference held
    SceneNode* m_anchorNode = nullptr;    // built here; lives through its parent or, as a root, here
    SceneNode* m_cameraNode = nullptr;
    bool m_ownsAnchorRoot = false;
    ZeMatrix m_identity;
};
