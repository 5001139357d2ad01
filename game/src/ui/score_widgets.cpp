/*
 * Draws two kinds of short-lived screen sprites: sparkles that fly from the runner to a fixed
 * point for gained rings, and score pop-ups that rise from an anchor on the runner or the boss.
 * Both keep a fixed array of slots taken in turn, so a new sprite can overwrite one still live.
 * Load builds a few players once, and Draw reuses them for each live slot. Requests only fill
 * counters or slots; Update does the timing and movement. A pop-up copies the anchor when added,
 * so UpdateAnchor has to run before Add.
 */
#include "ui/widgets.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/score.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "runner/character.h"
#include "scene/scene_layer.h"
#include "track/keyframe_curve.h"
#include "ui/tessaly.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_scalar.h"

#include <cmath>
#include <new>

namespace {

constexpr int kBank = 45;
constexpr int kSpriteLayer = 52;
constexpr int32_t kPopupDepth = 5000;
constexpr int32_t kSparkleDepth = 4994;
constexpr float kSparkleLife = 0.6666667f;
constexpr float kTwoPi = 6.2831853f;

void MakeCurrent() {
    if (ZeEnv* env = EnvMgr_GetEnv(kSpriteLayer)) SceneSetCurrentLayer(env);
}

void StartPlayer(CTsPlayer* p, CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth) {
    if (p == nullptr) return;
    p->Start(crops, scene, false, 1.0f, depth);
    p->SetMotion(0);
    p->SetFrame(0.0f);
    p->Evaluate(false);
}

// The runner's joint seen through the game camera; false without runner or camera, or off the
// camera's depth range.
bool ProjectJoint(int32_t joint, const ZeVector& offset, float* x, float* y) {
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    // x and y are untouched on this path, so callers fill them with a fallback first.
    if (g_pFirstCharacter == nullptr || camera == nullptr) return false;
    ZeVector at = CharacterGetJointPosition(joint);
    at.x += offset.x;
    at.y += offset.y;
    at.z += offset.z;
    ZeVector3 out{*x, *y, 0.0f};
    camera->WorldToScreen(0, &at, &out, CameraTableGetView(CAM_ID_Game));
    *x = out.x;
    *y = out.y;
    return true;
}

// Centres the random value on zero: a range of 100 gives about -50 to 50.
float Jitter(float range) { return ZeRandFloat(range) - range / 2.0f; }

}  // namespace

// ---- ring sparkles ----

CUIRingSparkle::~CUIRingSparkle() {
    for (CTsPlayer* p : m_pPlayers) delete p;
    for (Tessaly::CScene* s : m_pScenes) delete s;
    delete m_pCrops;
}

void CUIRingSparkle::Load() {
    if (m_pCrops != nullptr) return;
    m_pCrops = TsCreateCrops(kBank, 85, 97);
    const int entries[2] = {27, 29};
    for (int k = 0; k < 2; ++k) {
        m_pScenes[k] = TsCreateScene(DataMgr_GetBankFile(kBank, entries[k]));
        m_pPlayers[k] = new (std::nothrow) CTsPlayer();
        StartPlayer(m_pPlayers[k], m_pCrops, m_pScenes[k], kSparkleDepth);
    }
}

void CUIRingSparkle::Target(float* x, float* y) {
    const bool redemption = BackupMgr_GetGameMode() == 0;
    *x = redemption ? 655.0f : 980.0f;
    *y = redemption ? 166.0f : 1640.0f;
}

// Sets the source's remaining count instead of adding to it, so a new request replaces what an
// earlier one had left. The rate is in sparkles per second; source 0 ignores it and starts all of
// them together.
void CUIRingSparkle::Emit(int source, int count, uint32_t rate) {
    if (count <= 0) return;
    m_left[source] = static_cast<float>(count);
    m_rate[source] = rate;
}

// Rings that take the first branch wait in m_pending for the next Update, which drops them while
// the runner dashes. The others go straight to source 2 with the rate equal to the count, which
// spreads them over one second.
void CUIRingSparkle::AddRings(int count, int flag) {
    if (count <= 0) return;
    if (flag == 0 || BackupMgr_GetGameMode() != 0 || BackupMgr_GetRedemptionOption48() != 0) {
        m_pending += static_cast<uint32_t>(count);
    } else {
        const int n = count < kSparkles ? count : kSparkles;
        Emit(2, n, static_cast<uint32_t>(n));
    }
}

void CUIRingSparkle::Burst() {
    if (BackupMgr_GetRedemptionOption48() != 0) return;
    Emit(0, 10, 10);
}

void CUIRingSparkle::Reset() {
    for (Sparkle& s : m_sparkles) s = Sparkle();
    m_pending = 0;
    for (int k = 0; k < 3; ++k) {
        m_left[k] = 0.0f;
        m_rate[k] = 0;
    }
}

int CUIRingSparkle::LiveCount() const {
    int n = 0;
    for (const Sparkle& s : m_sparkles) n += s.idle ? 0 : 1;
    return n;
}

void CUIRingSparkle::StartSparkle(int source, int index, int count) {
    m_last = (m_last + 1) % kSparkles;
    Sparkle& s = m_sparkles[m_last];
    s = Sparkle();
    s.idle = 0;
    s.source = source;
    ProjectJoint(7, ZeVector{0.0f, 0.0f, 0.0f, 0.0f}, &s.d[0], &s.d[1]);
    if (source == 0) {
        // Spreads a burst evenly over a circle of radius 350: ten sparkles stand 36 degrees apart
        // before the jitter.
        const float g = kTwoPi / static_cast<float>(count) * static_cast<float>(index);
        s.a[0] = s.d[0] + 350.0f * std::sin(g) + Jitter(100.0f);
        s.a[1] = s.d[1] + 350.0f * std::cos(g) + Jitter(100.0f);
    } else {
        const ZeMatrix world = CharacterGetWorldMatrix();
        const ZeVector up{world.m[4], world.m[5], world.m[6], 0.0f};
        s.a[0] = s.d[0];
        s.a[1] = s.d[1];
        ProjectJoint(7, up, &s.a[0], &s.a[1]);
        s.a[0] += Jitter(200.0f);
        s.a[1] += Jitter(100.0f);
    }
    Target(&s.t[0], &s.t[1]);
    s.c[0] = s.d[0];
    s.c[1] = s.d[1];
    // The second leg follows half an ellipse centred midway between a and the target. r and u give
    // the half axis along that line, and w the one across it. r is negative, so angle 0 lies on a
    // and half a turn later on the target.
    s.m[0] = (s.a[0] + s.t[0]) / 2.0f;
    s.m[1] = (s.a[1] + s.t[1]) / 2.0f;
    const float dx = s.t[0] - s.a[0];
    const float dy = s.t[1] - s.a[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    s.r = -len / 2.0f;
    // The random sign picks the side the path bows to, by at most an eighth of the length.
    s.w = (ZeRandFloat(1.0f) - 0.5f) * s.r / 2.0f;
    s.u[0] = len > 0.0f ? dx / len : 0.0f;
    s.u[1] = len > 0.0f ? dy / len : 0.0f;
    // In 65536ths of a turn per second: 49152 times the life of 2/3 s is 32768, half a turn, so
    // the path ends on the target. A burst scales this by 0.8 to 1.4 and ends between 0.4 and 0.7
    // of a turn.
    s.span = 49152.0f;
    if (source == 0) s.span *= 0.8f + 0.6f * ZeRandFloat(1.0f);
}

void CUIRingSparkle::Update() {
    const float dt = GetFrameDelta();
    if (m_pending > 0 && !CharacterIsDashing()) {
        const uint32_t n = m_pending < kSparkles ? m_pending : kSparkles;
        Emit(1, static_cast<int>(n), n);
    }
    // Cleared in every case, so rings gained while dashing give no sparkles later.
    m_pending = 0;
    for (int source = 0; source < 3; ++source) {
        const float left = m_left[source];
        if (!(left > 0.0f)) continue;
        float emitted = source == 0 ? left : static_cast<float>(m_rate[source]) * dt / 60.0f;
        if (emitted > left) emitted = left;
        // Counts the whole numbers passed, which carries fractions from frame to frame. With 10
        // left, rate 10 and dt 1, about 0.167 goes: floor(10) - floor(9.83) starts one right away,
        // and the next comes when the rest falls below 9.
        const int started = static_cast<int>(std::floor(left) - std::floor(left - emitted));
        const int total = static_cast<int>(std::ceil(left));
        for (int i = 0; i < started; ++i) StartSparkle(source, i, total);
        m_left[source] = left - emitted;
        if (m_left[source] < 1e-6f) m_left[source] = 0.0f;
    }
    for (Sparkle& s : m_sparkles) {
        if (s.idle) continue;
        s.age += dt / 60.0f;
        if (s.phase == 0) {
            if (s.age > 0.25f) {
                // The second leg begins at age 0 and is evaluated in this same update, which puts
                // the sparkle exactly where the first leg ends.
                s.phase = 1;
                s.age = 0.0f;
            } else {
                const float k = 4.0f * s.age;
                s.c[0] = s.d[0] * (1.0f - k) + s.a[0] * k;
                s.c[1] = s.d[1] * (1.0f - k) + s.a[1] * k;
                continue;
            }
        }
        if (s.age >= kSparkleLife) {
            s.idle = 1;
            s.phase = 0;
            continue;
        }
        const float a = s.span * s.age / 65536.0f * kTwoPi;
        s.c[0] = s.m[0] + s.r * std::cos(a) * s.u[0] - s.w * std::sin(a) * s.u[1];
        s.c[1] = s.m[1] + s.r * std::cos(a) * s.u[1] + s.w * std::sin(a) * s.u[0];
    }
}

void CUIRingSparkle::Draw() {
    MakeCurrent();
    for (int k = 0; k < kSparkles; ++k) {
        const Sparkle& s = m_sparkles[k];
        if (s.idle) continue;
        CTsPlayer* p = m_pPlayers[s.source == 1 ? 0 : 1];
        if (p == nullptr) continue;
        float scale;
        if (s.phase == 0) {
            const float t = 4.0f * s.age;
            scale = 0.5f * (1.0f - t) + 1.5f * t;
        } else {
            const float c = s.age / kSparkleLife;
            scale = 1.5f * (1.0f - c) + c;
        }
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeVector3 at{s.c[0], s.c[1], 0.0f};
        ZeMatrixTranslate(&m, &m, &at);
        ZeMatrixRotateZ(&m, &m, static_cast<ZeAngle>((140 * k % 360) * 65536 / 360));
        for (int i = 0; i < 8; ++i) m.m[i] *= scale;
        p->Draw(&m);
    }
}

// ---- score pop-ups ----

namespace {

// Scene entries: frames (three, four, five digits), digits per frame, badge, combo single, combo
// units, combo tens.
constexpr int kFrameEntries[3] = {31, 30, 35};
constexpr int kDigitEntries[12] = {32, 33, 34, 45, 46, 47, 48, 36, 37, 38, 39, 40};
constexpr int kDigitFirst[3] = {3, 6, 10};  // player index of each frame's units digit
constexpr int kDigitCount[3] = {3, 4, 5};
constexpr int kBadge = 15;
constexpr int kComboSingle = 16;
constexpr int kComboUnits = 17;
constexpr int kComboTens = 18;
constexpr int kComboEntries[3] = {44, 42, 43};

// Player order is three frames, their twelve digits, the badge and three combo figures. Index 6
// gives kDigitEntries[3], which is 45, the units digit of the four-digit frame.
int EntryOf(int index) {
    if (index < 3) return kFrameEntries[index];
    if (index < kBadge) return kDigitEntries[index - 3];
    if (index == kBadge) return 41;
    return kComboEntries[index - kComboSingle];
}

uint64_t NowMs() { return OxStopwatchToMilliseconds0(OxStopwatchElapsed0()); }

}  // namespace

CUIScorePopup::CUIScorePopup() {
    m_pRise = new (std::nothrow) KeyframeCurve();
    if (m_pRise != nullptr) {
        KeyframeCurve::Build(m_pRise, 4, new CurveKey(0.0f, 0.0f, 0, 0.0f, 0.0f),
                             new CurveKey(0.0423f, 0.0423f, 0, 0.53f, 0.017f),
                             new CurveKey(0.3496f, 0.3496f, 0, 0.801f, 0.0677f),
                             new CurveKey(2.407f, 2.407f, 0, 1.076f, 0.4998f));
    }
}

CUIScorePopup::~CUIScorePopup() {
    for (CTsPlayer* p : m_pPlayers) delete p;
    for (Tessaly::CScene* s : m_pScenes) delete s;
    delete m_pCrops;
    delete m_pRise;
}

void CUIScorePopup::Load() {
    if (m_pCrops != nullptr) return;
    m_pCrops = TsCreateCrops(kBank, 86, 98);
    for (int k = 0; k < kScenes; ++k) {
        m_pScenes[k] = TsCreateScene(DataMgr_GetBankFile(kBank, EntryOf(k)));
        m_pPlayers[k] = new (std::nothrow) CTsPlayer();
        StartPlayer(m_pPlayers[k], m_pCrops, m_pScenes[k], kPopupDepth);
    }
}

int CUIScorePopup::LiveCount() const {
    int n = 0;
    for (const Slot& s : m_slots) n += s.idle ? 0 : 1;
    return n;
}

void CUIScorePopup::Add(int points, int kind) {
    const uint32_t value = points <= 0 ? 0u : static_cast<uint32_t>(points) > kMaxPoints ? kMaxPoints
                                                                                         : static_cast<uint32_t>(points);
    const uint64_t now = NowMs();
    // Kind 0 points that come within a second of the last request join a live kind 0 pop-up. Its
    // age must be at most 1, which is half a second as ages run at double speed, and it goes back
    // to 0 so the motion starts over with the sum. The rise reached so far is kept.
    if (kind == 0 && m_hasLast && now - m_lastMs < 1000) {
        for (Slot& s : m_slots) {
            if (!s.idle && s.kind == 0 && s.age <= 1.0f) {
                const uint32_t sum = s.points + value;
                s.points = sum > kMaxPoints ? kMaxPoints : sum;
                s.age = 0.0f;
                m_lastMs = now;
                return;
            }
        }
    }
    // Finds the lowest live pop-up and starts the new one 0.1 below it, which is 100 on screen.
    // With none live the stack is -0.1; a second pop-up before any rise gets -0.2.
    float lowest = 0.0f;
    for (const Slot& s : m_slots) {
        if (!s.idle && s.stack + s.rise < lowest) lowest = s.stack + s.rise;
    }
    m_lastSlot = (m_lastSlot + 1) % kSlots;
    Slot& s = m_slots[m_lastSlot];
    s = Slot();
    s.idle = 0;
    s.stack = lowest - 0.1f;
    // Copying the anchor fixes the pop-up to where it was added, so later anchor moves do not pull
    // it along. The position is filled too, so it can be drawn before its first Update.
    for (int i = 0; i < 4; ++i) s.anchor[i] = s.position[i] = m_anchor[i];
    s.points = value;
    s.kind = kind;
    if (kind == 2) {
        const uint32_t combo = Score_GetCombo();
        s.combo = static_cast<int32_t>(combo > 20 ? 20 : combo);
    }
    m_lastMs = now;
    m_hasLast = 1;
}

void CUIScorePopup::Reset() {
    for (Slot& s : m_slots) s = Slot();
    m_lastSlot = 0;
    m_hasLast = 0;
    m_lastMs = 0;
}

void CUIScorePopup::UpdateAnchor() {
    BossBattleSystem* battle = GetBossBattleSystem();
    Boss* boss = GetBoss();
    if (battle != nullptr && boss != nullptr && battle->GetPhaseIndex() >= 4) {
        ZeVector at{0.0f, 0.0f, 0.0f, 1.0f};
        boss->GetPosition(&at);
        ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
        if (camera != nullptr) {
            ZeVector3 out{m_anchor[0], m_anchor[1] + 500.0f, 0.0f};
            camera->WorldToScreen(0, &at, &out, CameraTableGetView(CAM_ID_Game));
            m_anchor[0] = out.x;
            m_anchor[1] = out.y;
        }
    } else {
        float x = m_anchor[0];
        // The stored y has 500 taken off, so it is put back before projecting. Without a runner or
        // camera, saving this y and subtracting 500 again leaves the anchor where it was.
        float y = m_anchor[1] + 500.0f;
        if (ProjectJoint(2, ZeVector{0.0f, 0.0f, 0.0f, 0.0f}, &x, &y)) {
            m_anchor[0] = x;
            m_anchor[1] = y;
        } else {
            m_anchor[1] = y;
        }
    }
    m_anchor[1] -= 500.0f;
    m_anchor[2] = 0.0f;
}

void CUIScorePopup::Update() {
    const float dt = GetFrameDelta();
    for (Slot& s : m_slots) {
        if (s.idle) continue;
        // Ages run at twice real time, so the limit of 2.5 is reached after 1.25 seconds.
        s.age += 2.0f * dt / 60.0f;
        if (s.age >= 2.5f) {
            s = Slot();
            continue;
        }
        const float curve = m_pRise != nullptr ? m_pRise->Evaluate(s.age) : 0.0f;
        // The curve's value acts as a speed, summed over time into the rise; without a curve the
        // pop-up stands still.
        s.rise += dt / 60.0f * 2.0f * curve;
        float x = s.anchor[0] - 100.0f;
        if (x < 130.0f) x = 130.0f;
        if (x > 700.0f) x = 700.0f;
        s.position[0] = x;
        s.position[1] = s.anchor[1] - 1000.0f * (s.stack + s.rise);
        s.position[2] = s.anchor[2];
        s.position[3] = s.anchor[3];
    }
}

// The players are shared by all slots, so each call sets depth, figure and frame again. The
// figure's motion is evaluated first and motion 0 last; a negative figureMotion skips the figure,
// as the frame pictures need.
void CUIScorePopup::DrawPlayer(int index, const float* at, int32_t depth, int32_t figureMotion, float figure,
                               float frame) {
    CTsPlayer* p = m_pPlayers[index];
    if (p == nullptr) return;
    p->SetDepth(depth);
    if (figureMotion >= 0) {
        p->SetMotion(figureMotion);
        p->SetFrame(figure);
        p->Evaluate(false);
    }
    p->SetMotion(0);
    p->SetFrame(frame);
    p->Evaluate(false);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    ZeVector3 v{at[0], at[1], 0.0f};
    ZeMatrixTranslate(&m, &m, &v);
    p->Draw(&m);
    ++m_drawn;
}

void CUIScorePopup::Draw() {
    MakeCurrent();
    m_drawn = 0;
    for (int k = 0; k < kSlots; ++k) {
        const Slot& s = m_slots[k];
        if (s.idle) continue;
        // Each slot gets its own band of four depths, so the combo figures at depth - 2 do not
        // share one with the next slot.
        const int32_t depth = 4992 - 4 * k;
        const float f = s.age * 60.0f * 1.5f;
        if (s.kind == 1 || s.kind == 2) DrawPlayer(kBadge, s.position, depth, 1, s.kind == 1 ? 0.0f : 1.0f, f);
        if (s.combo > 0) {
            if (s.combo > 9) {
                DrawPlayer(kComboUnits, s.position, depth - 2, 1, static_cast<float>(s.combo % 10), f);
                DrawPlayer(kComboTens, s.position, depth - 2, 1, static_cast<float>(s.combo / 10), f);
            } else {
                DrawPlayer(kComboSingle, s.position, depth - 2, 1, static_cast<float>(s.combo), f);
            }
        }
        const Frame frame = FrameOf(s.points);
        DrawPlayer(frame, s.position, depth, -1, 0.0f, f);
        int digits = 1;
        for (uint32_t rest = s.points / 10; rest != 0; rest /= 10) ++digits;
        // A frame has only three, four or five digit players; a higher index would reach players
        // of other pictures.
        if (digits > kDigitCount[frame]) digits = kDigitCount[frame];
        uint32_t scale = 1;
        for (int i = 1; i < digits; ++i) scale *= 10;
        // Starts with the highest digit: for 1250 the scale begins at 1000, i = 3 draws the 1, and
        // i = 0 draws the final 0 on the units player.
        for (int i = digits - 1; i >= 0; --i, scale /= 10) {
            DrawPlayer(kDigitFirst[frame] + i, s.position, depth, 1, static_cast<float>(s.points / scale % 10), f);
        }
    }
}
