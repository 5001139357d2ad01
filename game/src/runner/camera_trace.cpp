/*
 * Turns a camera toward the targets queued since the last step, using a damped spring on a point
 * one unit from the eye. A step averages the targets of highest priority, moves the look point by
 * the measured clock time, writes it to the camera and empties the queue, so targets must be added
 * again before each step. Once disabled, the trace eases back to the camera's own target before it
 * goes idle.
 */
#include "runner/camera_trace.h"

#include "app/mode_ctrl.h"
#include "oxmere/ox_debug.h"
#include "zerith/ze_camera.h"

#include <cmath>

namespace {

float Dot3(const ZeVector& a, const ZeVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length3(const ZeVector& v) {
    return std::sqrt(Dot3(v, v));
}

// Unit vector of v; the zero vector stays zero.
ZeVector Normalized(const ZeVector& v) {
    const float len = Length3(v);
    // Written as a negated test so that a NaN length also ends up here.
    if (!(len > 0.0f)) {
        return ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return ZeVector{v.x / len, v.y / len, v.z / len, 0.0f};
}

ZeVector Point(const ZeVector& v) {
    return ZeVector{v.x, v.y, v.z, 1.0f};
}

int64_t ReadClock() {
    return static_cast<int64_t>(OxStopwatchElapsed1());
}

} // namespace

void CamTraceAddTarget(CamTrace* trace, const ZeVector& point) {
    trace->targets.push_back(CamTraceTarget{point.x, point.y, point.z, point.w, 1});
}

void CamTraceSetParams(CamTrace* trace, int enable, float stiffness, float damping, float deadZone,
                       float verticalShare, bool raw) {
    trace->enabled = enable != 0 ? 1 : 0;
    trace->stiffness = stiffness;
    trace->damping = damping;
    trace->deadZone = deadZone;
    trace->verticalShare = verticalShare;
    if (raw) {
        // Without settling, a disabled trace goes idle on the next step instead of easing back.
        trace->settling = 0;
    }
}

void CamTraceResetClock(CamTrace* trace) {
    // Setting both times to now keeps the time before this call out of the next step.
    trace->now = ReadClock();
    trace->last = trace->now;
}

void CamTraceStep(CamTrace* trace, ZeCamera* camera) {
    if (camera == nullptr) {
        return;
    }
    const ZeVector p = Point(*camera->GetPosition());
    ZeVector g = Point(*camera->GetTarget());
    const ZeVector own = g;

    if (trace->enabled == 0 && trace->settling == 0) {
        trace->targets.clear();
        // While idle, the direction follows the camera and the clock stays current, so enabling
        // starts from the present view with a short first step.
        trace->direction = Normalized(g - p);
        trace->velocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
        trace->last = ReadClock();
        return;
    }

    const bool haveTargets = trace->enabled != 0 && !trace->targets.empty();
    if (haveTargets) {
        int32_t top = 0;
        for (const CamTraceTarget& t : trace->targets) {
            if (t.priority > top) {
                top = t.priority;
            }
        }
        ZeVector sum{0.0f, 0.0f, 0.0f, 0.0f};
        int count = 0;
        for (const CamTraceTarget& t : trace->targets) {
            if (t.priority == top) {
                sum.x += t.x;
                sum.y += t.y;
                sum.z += t.z;
                ++count;
            }
        }
        if (count > 0) {
            g = ZeVector{sum.x / float(count), sum.y / float(count), sum.z / float(count), 1.0f};
        }
    }

    const ZeVector d = Normalized(g - p);
    // One unit from the eye, so the spring's strength does not depend on how far away the target
    // is.
    const ZeVector goal = Point(p + d);
    trace->goal = goal;
    ZeVector look = Point(p + trace->direction);

    float zone = 0.0f;
    if (haveTargets) {
        const ZeVector v = Normalized(look - goal);
        // With deadZone 0.1 and verticalShare 0.5, a purely vertical error gets a zone of 0.05 and
        // a purely horizontal one 0.1.
        zone = trace->deadZone - std::fabs(v.y) * (1.0f - trace->verticalShare) * trace->deadZone;
    }

    ZeVector e = look - goal;
    e.w = 0.0f;
    const float gap = Length3(e);
    if (gap > zone) {
        // Only the part beyond the zone pulls: a gap of 0.25 with a zone of 0.1 leaves 0.15.
        e = Normalized(e) * (gap - zone);
    } else {
        e = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    }

    const ZeVector accel = e * -trace->stiffness - trace->velocity * trace->damping;

    trace->now = ReadClock();
    float dt = 0.0f;
    if (trace->now > trace->last) {
        dt = float(double(OxStopwatchToMicroseconds1(uint64_t(trace->now - trace->last))) / 1000000.0);
    }
    // Caps the step after a long pause, which would otherwise throw the spring far past its goal.
    if (dt > CAMTRACE_MAX_STEP) {
        dt = CAMTRACE_MAX_STEP;
    }
    trace->last = trace->now;

    // Velocity is updated before the look point uses it, which keeps the spring steadier than the
    // reverse order.
    trace->velocity = trace->velocity + accel * dt;
    trace->velocity.w = 0.0f;
    look = Point(look + trace->velocity * dt);

    // Once close enough, the camera gets its own target back exactly, and the next step takes the
    // idle path.
    if (trace->enabled == 0 && gap < 0.02f) {
        look = own;
        trace->settling = 0;
    } else {
        trace->settling = 1;
    }

    trace->direction = Normalized(look - p);
    camera->SetTarget(look.x, look.y, look.z);
    trace->targets.clear();
}

void CCamCtrlMgr::UpdateTrace() {
    // Outside game mode no step runs, so queued targets stay until the next one.
    if (m_activeCamera == nullptr || ModeCtrl_GetMode() != MODE_GAME) {
        return;
    }
    CamTraceStep(&m_activeState->trace, m_activeCamera);
}
