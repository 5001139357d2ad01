#include "ui/tessaly.h"

#include "app/frame_timer.h"

namespace Tessaly {

void CSpritePlayer::Advance(float delta) {
    if (m_pScene != nullptr) {
        m_frame += delta * m_speed;
    }
}

void CSpritePlayer::Evaluate(bool) {}

int CSpritePlayer::Prepare() { return m_pScene != nullptr ? 1 : 0; }

} // namespace Tessaly

CTsTextureCrops::CTsTextureCrops(const void*) {}

int CTsPlayer::Start(CTsTextureCrops* crops, Tessaly::CScene* scene, bool loop, float speed, int32_t depth) {
    m_pCrops = crops;
    SetScene(scene);
    SetLoop(loop);
    SetSpeed(speed);
    m_depth = depth;
    m_motion = 0;
    m_frame = 0.0f;
    return Prepare();
}

void CTsPlayer::Update(float rate) {
    if (!m_active) {
        return;
    }
    float delta = GetFrameDelta() * rate;
    if (m_delay > 0.0f) {
        m_delay -= delta;
        return;
    }
    Advance(delta);
}

int CTsPlayer::Draw(const ZeMatrix*) { return 0; }

int CTsPlayer::Draw3D(const ZeMatrix*) { return 0; }

int32_t CTsPlayer::GetFrameCount() const { return -1; }

void CTsPlayer::QueueEndMotion(int32_t motion) {
    m_queuedMotion = motion;
    SetLoop(false);
}

int32_t CTsPlayer::SkipToEnd() {
    if (m_queuedMotion >= 0) {
        m_motion = m_queuedMotion;
        m_frame = 0.0f;
        SetLoop(true);
        m_queuedMotion = -1;
    }
    int32_t count = GetFrameCount();
    m_frame = static_cast<float>(count);
    return count;
}

void CTsPlayer::SetColour(float r, float g, float b, float a) {
    m_colour[0] = r;
    m_colour[1] = g;
    m_colour[2] = b;
    m_colour[3] = a;
}
