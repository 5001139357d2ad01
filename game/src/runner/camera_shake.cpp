/*
 * Runs a timed tremor on a camera: a start records the parameters and the pose, each update tilts
 * the camera by a fading sine, and the end or a stop puts the saved pose back. All state sits in
 * the CamShake record, and updates are meant to come once per frame, because part of the fading
 * counts calls and not time. The manager methods at the end pass in the record and mode of the
 * active state, which must be set, and a camera that may be null.
 */
#include "runner/camera_shake.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "zerith/ze_camera.h"

#include <cmath>

namespace {

// Truncation toward zero into the angle range; values outside 32 bits (or not finite) give 0.
int32_t TruncAngle(float v) {
    // Casting a float that does not fit is undefined in C++, so the range is tested before the
    // cast.
    if (!std::isfinite(v) || v >= 2147483648.0f || v <= -2147483648.0f) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

void SavePose(CamShake* shake, ZeCamera* camera) {
    camera->CopyPosition(&shake->savedPosition);
    camera->CopyTarget(&shake->savedTarget);
    camera->CopyUpVector(&shake->savedUp);
}

void RestorePose(const CamShake* shake, ZeCamera* camera) {
    camera->SetPosition(shake->savedPosition.x, shake->savedPosition.y, shake->savedPosition.z);
    camera->SetTarget(shake->savedTarget.x, shake->savedTarget.y, shake->savedTarget.z);
    camera->SetUpVector(shake->savedUp.x, shake->savedUp.y, shake->savedUp.z);
}

} // namespace

int CamShakeStart(CamShake* shake, ZeCamera* camera, int32_t mode, float duration, const ZeVector& amplitude,
                  int32_t roll, int32_t kind, float delay) {
    if (duration == 0.0f) {
        shake->active = 0;
        // An update that finishes a tilt sets the duration to endless, so a later stop does not
        // put an old pose back over a camera that has moved since.
        if (camera != nullptr && mode != 2 && kind == CAMSHAKE_KIND_TILT &&
            shake->duration != CAMSHAKE_ENDLESS) {
            RestorePose(shake, camera);
        }
        return 1;
    }
    // Tested after the stop, so a disabled record can still be stopped.
    if (shake->enabled == 0) {
        return 1;
    }
    shake->active = 1;
    shake->kind = kind;
    shake->amplitude = amplitude;
    shake->roll = roll;
    shake->elapsed = 0.0f;
    shake->duration = duration;
    shake->delay = delay;
    shake->offset = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    if (camera != nullptr && mode != 2 && kind == CAMSHAKE_KIND_TILT) {
        SavePose(shake, camera);
    }
    return 1;
}

void CamShakeUpdate(CamShake* shake, ZeCamera* camera, int32_t mode) {
    if (camera == nullptr || shake->active == 0) {
        return;
    }
    // The wait does not count toward elapsed, and the frame that uses up the delay still shows no
    // tilt.
    if (shake->delay > 0.0f) {
        shake->delay -= GetFrameDeltaGS();
        return;
    }
    if (mode != 3) {
        const float a =
            shake->duration == CAMSHAKE_ENDLESS ? 1.0f : (shake->duration - shake->elapsed) / shake->duration;
        if (shake->kind == CAMSHAKE_KIND_TILT) {
            const float e = shake->amplitude.y;
            if (e > 0.0f) {
                // Taken off once per call, whatever the frame time; this frame still uses the
                // value read before.
                shake->amplitude.y -= shake->amplitude.z;
            }
            // 192 full turns over the shake: a fast, irregular tremor that is 0 at both ends.
            const float s = AbsF(SinF(TruncAngle(a * 12582912.0f)));
            // 182.04445 is 65536 / 360, so e is in degrees. With duration 100, elapsed 1 and e 2,
            // a is 0.99, the sine sees 190.08 turns and gives about 0.48, and the tilt is about
            // -173, close to one degree.
            const int32_t tilt = TruncAngle(s * e * a * -182.04445f);
            camera->LookPitch(tilt);
        }
        if (mode == 2) {
            shake->offset = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
    if (shake->duration != CAMSHAKE_ENDLESS) {
        shake->elapsed += GetFrameDeltaGS();
        if (shake->elapsed >= shake->duration) {
            shake->active = 0;
            if (shake->kind == CAMSHAKE_KIND_TILT && mode != 2) {
                shake->duration = CAMSHAKE_ENDLESS;
                RestorePose(shake, camera);
            } else {
                camera->MoveLocal(-shake->offset.x, -shake->offset.y, -shake->offset.z);
            }
        }
    }
}

int CCamCtrlMgr::StartShake(float duration, const ZeVector& amplitude, int32_t roll, int32_t kind,
                            float delay) {
    return CamShakeStart(&m_activeState->shake, m_activeCamera, m_activeState->mode, duration, amplitude,
                         roll, kind, delay);
}

void CCamCtrlMgr::UpdateShake() {
    CamShakeUpdate(&m_activeState->shake, m_activeCamera, m_activeState->mode);
}
