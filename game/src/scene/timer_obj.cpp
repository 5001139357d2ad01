/*
 * Counts a time down by a scaled rate on each Play and fires a callback when it runs out; time 60
 * at rate 1 lasts about a second at normal speed. SceneCreateTimer hangs such a timer on its own
 * node under the scene root.
 */
#include "scene/timer_obj.h"

#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "scene/speeder.h"

#include <new>

TimerObj::TimerObj(float time, float rate, const Callback& callback, Speeder* timeBase)
    : SceneObj(nullptr),
      m_callback(callback.IsEmpty() ? nullptr : new Callback(callback)),
      m_remaining(time),
      m_rate(rate),
      m_timeBase(timeBase ? timeBase : SpeederNOGS::Get()) {}

TimerObj::~TimerObj() { delete m_callback; }

void TimerObj::Play() {
    m_remaining -= m_timeBase->Scale(m_rate);
    if (m_remaining <= 0.0f) {
        if (m_callback) {
            (*m_callback)();
        }
        // Comes last, since leaving the scene can drop a reference to this timer.
        DetachFromScene();
    }
}

TimerObj* TimerObjCreate(float time, float rate, const TimerObj::Callback& callback, Speeder* timeBase) {
    return new (std::nothrow) TimerObj(time, rate, callback, timeBase);
}

TimerObj* SceneCreateTimer(TimerObj** out, const TimerObj::Callback& callback, float time, float rate,
                           Speeder* timeBase) {
    if (out) {
        *out = nullptr;
    }
    SceneNode* root = SceneGetRootNode();
    if (!root) {
        return nullptr;
    }
    TimerObj* timer = TimerObjCreate(time, rate, callback, timeBase);
    if (!timer) {
        return nullptr;
    }
    SceneNode* node = new (std::nothrow) SceneNode;
    if (!node) {
        timer->Release();
        return nullptr;
    }
    node->InitWithMatrix(root, nullptr);
    node->AttachObject(timer);
    // Gives up only the creator's reference; the scene keeps the node and the node keeps the
    // timer.
    node->Release();
    if (out) {
        *out = timer;
    } else {
        timer->Release();
    }
    return timer;
}
