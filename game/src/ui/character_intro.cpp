/*
 * Shows a bordered banner in two forms: a name picked by character type or boss at the intro, and
 * a result with a points figure at the outro. Start calls are ignored while the banner is up, and
 * ending calls while it is down. Ending only begins the leaving motions; Update takes the banner
 * down once the border's motion 1 has run out, and only then is another start accepted. One digit
 * player draws the whole number, so its motion time is kept in the class and not in the player.
 */
#include "ui/widgets.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "cabinet/backup_mgr.h"
#include "render/env_mgr.h"
#include "runner/player_mgr.h"
#include "scene/scene_layer.h"
#include "ui/tessaly.h"

#include <new>

namespace {

constexpr int kBank = 46;
constexpr int kSpriteLayer = 52;

void Pose(CTsPlayer* p, int32_t motion, float frame) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(frame);
    p->Evaluate(false);
}

void StartMotion(CTsPlayer* p, int32_t motion) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(0.0f);
}

void SetVisible(CTsPlayer* p, int32_t visible) {
    if (p != nullptr) p->SetVisible(visible);
}

// A null player or a negative frame count counts as ended, so waiting for a motion cannot hang
// when there are no pictures.
bool Ended(const CTsPlayer* p) {
    if (p == nullptr) return true;
    const int32_t count = p->GetFrameCount();
    return count < 0 || p->GetFrame() >= static_cast<float>(count);
}

CTsPlayer* MakePlayer(CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth) {
    CTsPlayer* p = new (std::nothrow) CTsPlayer();
    if (p == nullptr) return nullptr;
    p->Start(crops, scene, false, 1.0f, depth);
    Pose(p, 0, 0.0f);
    return p;
}

}  // namespace

CUICharacterIntro::CUICharacterIntro() {
    if (!DataMgr_IsBankLoaded(kBank)) return;
    m_pCrops = TsCreateCrops(kBank, 73, 83);
    m_pBorderScene = TsCreateScene(DataMgr_GetBankFile(kBank, 0));
    m_pNameScene = TsCreateScene(DataMgr_GetBankFile(kBank, 1));
    m_pResultScene = TsCreateScene(DataMgr_GetBankFile(kBank, 2));
    m_pSeparatorScene = TsCreateScene(DataMgr_GetBankFile(kBank, 3));
    m_pDigitScene = TsCreateScene(DataMgr_GetBankFile(kBank, 4));
    m_pBorder = MakePlayer(m_pCrops, m_pBorderScene, 5000);
    m_pName = MakePlayer(m_pCrops, m_pNameScene, 4998);
    m_pResult = MakePlayer(m_pCrops, m_pResultScene, 4998);
    // The first of the pair draws the figures of the points, the second the thousands separator.
    // The name and the result can share a depth because each start call hides one of them.
    m_pDigits[0] = MakePlayer(m_pCrops, m_pDigitScene, 4996);
    m_pDigits[1] = MakePlayer(m_pCrops, m_pSeparatorScene, 4996);
    SetVisible(m_pBorder, 0);
}

CUICharacterIntro::~CUICharacterIntro() {
    for (CTsPlayer* p : {m_pBorder, m_pName, m_pResult, m_pDigits[0], m_pDigits[1]}) delete p;
    for (Tessaly::CScene* s : {m_pBorderScene, m_pNameScene, m_pResultScene, m_pDigitScene, m_pSeparatorScene})
        delete s;
    delete m_pCrops;
}

void CUICharacterIntro::IntroStart(int boss) {
    if (m_shown) return;
    m_shown = 1;
    SetVisible(m_pBorder, 1);
    StartMotion(m_pBorder, 0);
    SetVisible(m_pName, 1);
    // The frame of motion 2 picks the picture, 9 being the boss. Pose evaluates it before motion 0
    // starts, so the choice is applied before the entering motion plays.
    Pose(m_pName, 2, boss ? 9.0f : static_cast<float>(PlayerMgrGetCharacterType()));
    StartMotion(m_pName, 0);
    SetVisible(m_pResult, 0);
    SetVisible(m_pDigits[0], 0);
    SetVisible(m_pDigits[1], 0);
}

void CUICharacterIntro::IntroEnd(int boss) {
    if (!m_shown) return;
    // With any value but 1 the border stays, and with it the shown flag, until HideBorder or
    // OutroEnd sends the border away.
    if (boss == 1) StartMotion(m_pBorder, 1);
    StartMotion(m_pName, 1);
}

void CUICharacterIntro::HideBorder() {
    if (!m_shown) return;
    StartMotion(m_pBorder, 1);
}

void CUICharacterIntro::OutroStart(int beaten, uint32_t points) {
    if (m_shown) return;
    m_shown = 1;
    SetVisible(m_pBorder, 1);
    StartMotion(m_pBorder, 0);
    SetVisible(m_pName, 0);
    if (BackupMgr_GetGameMode() == 0) {
        SetVisible(m_pResult, 0);
        SetVisible(m_pDigits[0], 0);
        SetVisible(m_pDigits[1], 0);
        // A count of 0 leaves Draw no figures to lay out, so in this mode the border appears
        // alone.
        m_digitCount = 0;
        m_digitFrame = 0.0f;
        m_digitMotion = 0;
        return;
    }
    SetVisible(m_pResult, 1);
    Pose(m_pResult, 2, beaten ? 0.0f : 1.0f);
    StartMotion(m_pResult, 0);
    m_points = points > kMaxPoints ? kMaxPoints : points;
    for (CTsPlayer* d : m_pDigits) {
        SetVisible(d, 1);
        Pose(d, 0, 0.0f);
    }
    // Starting at 1 lets 0 points still show one figure. For 12345 the loop sees 1234, 123, 12 and
    // 1, which makes 5.
    m_digitCount = 1;
    for (uint32_t rest = m_points / 10; rest != 0; rest /= 10) ++m_digitCount;
    m_digitFrame = 0.0f;
    m_digitMotion = 0;
}

void CUICharacterIntro::OutroEnd() {
    if (!m_shown) return;
    for (CTsPlayer* p : {m_pBorder, m_pResult, m_pDigits[0], m_pDigits[1]}) StartMotion(p, 1);
    m_digitFrame = 0.0f;
    m_digitMotion = 1;
}

void CUICharacterIntro::Update() {
    if (!m_shown) return;
    // The digit player is left out because Draw sets its motion and frame anew for each figure.
    for (CTsPlayer* p : {m_pBorder, m_pName, m_pResult, m_pDigits[1]}) {
        if (p == nullptr) continue;
        p->Update(1.0f);
        p->Evaluate(false);
    }
    m_digitFrame += GetFrameDelta();
    if ((m_pBorder == nullptr || m_pBorder->GetMotion() == 1) && Ended(m_pBorder)) m_shown = 0;
}

void CUICharacterIntro::Draw() {
    if (!m_shown) return;
    if (ZeEnv* env = EnvMgr_GetEnv(kSpriteLayer)) SceneSetCurrentLayer(env);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    for (CTsPlayer* p : {m_pBorder, m_pName, m_pResult}) {
        if (p != nullptr) p->Draw(&m);
    }
    float x = 0.0f;
    uint32_t scale = 1;
    for (int n = 1; n < m_digitCount; ++n) scale *= 10;
    for (int n = m_digitCount - 1; n >= 0; --n, scale /= 10) {
        const int drawnIndex = m_digitCount - 1 - n;
        if (drawnIndex < 6) m_figureX[drawnIndex] = x;
        if (CTsPlayer* d = m_pDigits[0]) {
            Pose(d, 2, static_cast<float>(m_points / scale % 10));
            Pose(d, m_digitMotion, m_digitFrame);
            ZeMatrix at = m;
            ZeVector3 v{x, 0.0f, 0.0f};
            ZeMatrixTranslate(&at, &at, &v);
            d->Draw(&at);
        }
        // The wider step after the thousands makes room for the separator. For 12345 the figures
        // stand at 0, 24, 61, 85 and 109, and the separator is placed at 24, the x of the
        // thousands figure.
        x += m_digitCount > 3 && n == 3 ? 37.0f : 24.0f;
    }
    m_separatorX = -1.0f;
    if (m_digitCount > 3) {
        m_separatorX = static_cast<float>(m_digitCount - 4) * 24.0f;
        if (CTsPlayer* sep = m_pDigits[1]) {
            ZeMatrix at = m;
            ZeVector3 v{m_separatorX, 0.0f, 0.0f};
            ZeMatrixTranslate(&at, &at, &v);
            sep->Draw(&at);
        }
    }
}
