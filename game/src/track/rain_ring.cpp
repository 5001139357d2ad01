/*
 * Simulates and draws a shower of rings in screen space. Start and Stop only switch spawning;
 * Update adds at most one ring per call, then moves, bounces and removes the live ones, and Draw
 * shows them all through one shared player. The spawn rate follows the tickets paid so far, which
 * PaidUnits reads afresh on each active Update. The ranges and factors come from script globals
 * read once in the constructor, so later changes to them do not reach an existing object.
 */
#include "track/rain_ring.h"

#include "app/data_mgr.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/script_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "common/lwk_math.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scalar.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr int kRingBank = 45;
constexpr int kCropEntry = 85;
constexpr int kTextureEntry = 97;
constexpr int kSceneEntry = 28;
constexpr int32_t kDrawDepth = 4020;
constexpr float kBounceAge = 2.0f;

void ReadRange(float* range, const char* minName, const char* maxName) {
    range[0] = ScriptMgr_GetGlobalNumber(minName);
    range[1] = ScriptMgr_GetGlobalNumber(maxName);
}

float RandomIn(const float* range) {
    return LwkRandomRangeF(range[0], range[1]);
}

} // namespace

RainRing::RainRing() {
    ZeContainer* cropData = DataMgr_GetBankFile(kRingBank, kCropEntry);
    if (cropData != nullptr) {
        m_pCrops = new (std::nothrow) CTsTextureCrops(cropData);
        if (m_pCrops != nullptr) {
            m_pCrops->SetTexture(DataMgr_GetBankFile(kRingBank, kTextureEntry));
        }
    }
    m_pScene = TsCreateScene(DataMgr_GetBankFile(kRingBank, kSceneEntry));
    m_player.Start(m_pCrops, m_pScene, false, 1.0f, kDrawDepth);
    m_player.SetMotion(0);
    m_player.SetFrame(0.0f);

    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    // A size that is not positive becomes 0 before the unsigned cast; -1 would otherwise turn into
    // 4294967295.
    m_screenWidth = width > 0 ? static_cast<uint32_t>(width) : 0u;
    m_screenHeight = height > 0 ? static_cast<uint32_t>(height) : 0u;

    ReadRange(m_horizontalVelocity, "RAINRING_HORIZONTAL_VELOCITY_MIN", "RAINRING_HORIZONTAL_VELOCITY_MAX");
    ReadRange(m_verticalVelocity, "RAINRING_VERTICAL_VELOCITY_MIN", "RAINRING_VERTICAL_VELOCITY_MAX");
    ReadRange(m_scale, "RAINRING_SCALE_MIN", "RAINRING_SCALE_MAX");
    ReadRange(m_gravity, "RAINRING_GRAVITY_MIN", "RAINRING_GRAVITY_MAX");
    ReadRange(m_angularVelocity, "RAINRING_ANGULARVELOCITY_MIN", "RAINRING_ANGULARVELOCITY_MAX");
    m_intensity = ScriptMgr_GetGlobalNumber("RAINRING_INTENSITY");
    m_horizontalSpringLoss = ScriptMgr_GetGlobalNumber("RAINRING_HORIZONTAL_SPRINGLOSS_FACTOR");
    m_verticalSpringLoss = ScriptMgr_GetGlobalNumber("RAINRING_VERTICAL_SPRINGLOSS_FACTOR");
    m_finalVertical = ScriptMgr_GetGlobalNumber("RAINRING_FINALVERTICAL");
}

RainRing::~RainRing() {
    delete m_pCrops;
    delete m_pScene;
}

int64_t RainRing::PaidUnits() {
    // Each value is widened to 64 bits before the arithmetic, so neither the sum nor the product
    // can overflow 32 bits. Counters of 30 and 10 with 4 tickets left at 5 units each give 40 - 20
    // = 20.
    return static_cast<int64_t>(TicketMgr_GetCounterA()) + static_cast<int64_t>(TicketMgr_GetCounterB()) -
           static_cast<int64_t>(BackupMgr_GetTicketTableValue()) *
               static_cast<int64_t>(TicketQueue_GetLeftCount());
}

float RainRing::IntervalFor(float rate) {
    // Written as a negated test so that a NaN rate also gives infinity. No timer value reaches
    // infinity, so Update then spawns nothing.
    if (!(rate > 0.0f)) {
        return std::numeric_limits<float>::infinity();
    }
    return 1.0f / rate;
}

void RainRing::Start() {
    m_active = 1;
    int64_t n = PaidUnits();
    if (n < 0) {
        n = 0; // more owed than counted
    }
    // The added 1 gives a finite interval at n = 0 if the intensity is above 0: intensity 0.5 and
    // n = 3 give 1 / (0.5 x 4) = 0.5 seconds. An active Update replaces this value before it tests
    // the timer.
    m_interval = IntervalFor(m_intensity * (static_cast<float>(n) + 1.0f));
}

void RainRing::Stop() {
    m_active = 0;
}

void RainRing::Spawn() {
    RainRingDrop ring{};
    ring.position = ZeVector{ZeRandFloat(static_cast<float>(m_screenWidth)), 0.0f, 0.0f, 1.0f};
    ring.velocity = ZeVector{RandomIn(m_horizontalVelocity), RandomIn(m_verticalVelocity), 0.0f, 1.0f};
    const int32_t frames = m_player.GetFrameCount();
    // A random first frame keeps the rings from tumbling in step.
    ring.frame = frames > 0 ? static_cast<float>(ZeRandInt(frames)) : 0.0f;
    ring.scale = RandomIn(m_scale);
    ring.gravity = RandomIn(m_gravity);
    ring.angularVelocity = RandomIn(m_angularVelocity);
    ring.radius = m_baseRadius * ring.scale;
    ring.age = 0.0f;
    m_rings.push_back(ring);
}

void RainRing::Update() {
    // The timer also runs while spawning is off, so the first ring after Start can come as soon as
    // the interval is finite.
    m_spawnTimer += GetFrameDeltaGS() / 60.0f;
    if (m_active != 0) {
        int64_t n = PaidUnits();
        if (n < 0) {
            n = 0; // more owed than counted
        }
        m_interval = IntervalFor(static_cast<float>(n) * m_intensity);
        if (m_interval <= m_spawnTimer) {
            Spawn();
            // Reset to 0 instead of reduced by the interval, so a long frame yields one ring and
            // no backlog.
            m_spawnTimer = 0.0f;
        }
    }
    const float delta = GetFrameDelta();
    const float width = static_cast<float>(m_screenWidth);
    const float height = static_cast<float>(m_screenHeight);
    const float frameCount = static_cast<float>(m_player.GetFrameCount());
    for (size_t i = 0; i < m_rings.size();) {
        RainRingDrop& r = m_rings[i];
        // Gravity comes before the move, so the new speed already counts in this update.
        r.velocity.y += r.gravity;
        r.position.x += r.velocity.x;
        r.position.y += r.velocity.y;
        r.position.z += r.velocity.z;
        r.age += delta / 60.0f;
        // y grows downwards, so this holds while the ring falls or rises no faster than the limit
        // allows. Once it fails, walls and floor are all ignored and the ring can leave the
        // screen.
        if (r.velocity.y > m_finalVertical && r.age <= kBounceAge) {
            // Each bounce first puts the ring back on the edge, so it does not start the next
            // update beyond it.
            if (r.radius >= r.position.x) {
                r.position.x = r.radius;
                r.velocity.x = -(m_horizontalSpringLoss * r.velocity.x);
            }
            if (r.position.x >= width - r.radius) {
                r.position.x = width - r.radius;
                r.velocity.x = -(m_horizontalSpringLoss * r.velocity.x);
            }
            if (r.position.y >= height - r.radius) {
                r.position.y = height - r.radius;
                // The factor is the share of speed that is kept: at 0.6, a fall of 10 becomes a
                // rise of 6.
                r.velocity.y = -(m_verticalSpringLoss * r.velocity.y);
                if (UIMgr_PayOutIsFaultShown() == 0) {
                    SoundMgr_PlaySE(RAINRING_BOUNCE_CUE, RAINRING_BOUNCE_VOLUME);
                }
            }
        }
        r.frame += delta * r.angularVelocity;
        if (r.frame > frameCount) {
            r.frame = 0.0f;
        }
        // The margin covers the ring's diameter plus one update's travel: with height 720, radius
        // 18 and speed 12 it goes once y passes 768.
        if (r.position.y > std::fabs(r.velocity.y) + (2.0f * r.radius + height)) {
            // The next ring moves into slot i, so i stays put; r must not be used after this.
            m_rings.erase(m_rings.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void RainRing::Draw() {
    if (EnvMgr_SetCurrentEnv(ENV_ID_UISpr2) == nullptr) {
        return;
    }
    for (const RainRingDrop& r : m_rings) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeMatrixSetTranslation(&m, &r.position);
        kxScaleMatrix(m.m, m.m, r.scale, r.scale, r.scale);
        // The player is shared, so the frame has to be set and evaluated for each ring before its
        // draw.
        m_player.SetFrame(r.frame);
        m_player.Update(0.0f);
        // The records follow the ring's own frame; without them nothing would be drawn.
        m_player.Evaluate(false);
        m_player.Draw(&m);
    }
}
