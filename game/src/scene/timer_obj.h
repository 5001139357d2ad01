// The timer object: a scene object that calls a bound callback once after a delay and then
// removes itself from the scene. Main thread only.
#pragma once

#include "app/delegate.h"
#include "scene/scene_obj.h"

class SceneNode;
class Speeder;

class TimerObj : public SceneObj {
public:
    using Callback = K::UTILITY::Delegate0<void>;

    // Keeps a copy of the callback (none when it is empty). A null time base means the shared
    // SpeederNOGS.
    TimerObj(float time, float rate, const Callback& callback, Speeder* timeBase);
    ~TimerObj() override;

    // remaining -= time base (rate); at or below 0 the callback runs once and the timer leaves
    // the scene (its node is dropped by the next update walk).
    void Play() override;

    float GetRemaining() const { return m_remaining; }
    float GetRate() const { return m_rate; }
    Speeder* GetTimeBase() const { return m_timeBase; }

private:
    Callback* m_callback;
    float m_remaining;
    float m_rate;
    Speeder* m_timeBase;
};

// Builds a timer (one reference for the caller); null when allocation fails.
TimerObj* TimerObjCreate(float time, float rate, const TimerObj::Callback& callback, Speeder* timeBase);

// A timer on a new node under the scene root. *out receives the timer with one reference for the
// caller (out may be null, then the scene holds the only reference). Returns the timer, or null
// (and *out null) without a scene root or when allocation fails.
TimerObj* SceneCreateTimer(TimerObj** out, const TimerObj::Callback& callback, float time, float rate,
                           Speeder* timeBase);
