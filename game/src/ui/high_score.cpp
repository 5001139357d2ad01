/*
 * Shows stored records as animated sprite pages, two pages in turn, with one table for arcade play
 * and another for redemption play. Setup, run from the constructor, reads the records, creates the
 * scenes and starts the players before the first page is posed. From then on Update steps the
 * players, Draw places them, and Leave starts the leaving motions and notes whether a page turn is
 * wanted. The turn itself happens in Update, once the frame player has finished leaving, so the
 * old page stays in force until then. m_page selects the entry in the record and digit-count
 * arrays throughout.
 */
#include "ui/high_score.h"

#include "app/data_mgr.h"
#include "render/env_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

#include <new>

namespace {

constexpr int kBank = 75;

// Returns null when the allocation fails; otherwise the caller owns the object and must delete it.
CTsTextureCrops* BankCrops() {
    auto* crops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, 7));
    if (crops != nullptr) {
        crops->SetTexture(DataMgr_GetBankFile(kBank, 8));
    }
    return crops;
}

Tessaly::CScene* BankScene(int entry) { return TsCreateScene(DataMgr_GetBankFile(kBank, entry)); }

// The value is the frame number within motion 2, so digit 7 selects frame 7. Where an entrance is
// wanted too, Enter has to come after this call, because it switches the player to motion 0.
void PoseAt(CTsPlayer& p, int32_t value) {
    p.SetMotion(2);
    p.SetFrame(static_cast<float>(value));
    p.Evaluate(true);
}

void Enter(CTsPlayer& p, float delay = 0.0f) {
    p.SetMotion(0);
    p.SetFrame(0.0f);
    if (delay > 0.0f) {
        p.SetDelay(delay);
    }
    p.Evaluate(true);
}

void LeaveMotion(CTsPlayer& p, float delay = 0.0f) {
    p.SetMotion(1);
    p.SetFrame(0.0f);
    if (delay > 0.0f) {
        p.SetDelay(delay);
    }
    p.Evaluate(true);
}

void Step(CTsPlayer& p) {
    p.Update(1.0f);
    p.Evaluate(false);
}

// Tests for motion 1, the one LeaveMotion sets, so a player resting at the end of another motion
// does not count as gone.
bool LeftScreen(const CTsPlayer& p) {
    return p.GetMotion() == 1 && p.GetFrame() >= static_cast<float>(p.GetFrameCount());
}

void DrawAt(CTsPlayer& p, float x) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, 0.0f, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    p.Draw(&m);
}

// Place k counts from the units: for 4500 and k = 2 the loop leaves 45 and the result is 5. Places
// beyond the number give 0.
uint32_t DigitOf(uint32_t value, int k) {
    for (int i = 0; i < k; ++i) {
        value /= 10;
    }
    return value % 10;
}

// Makes the screen-sprite environment current for the scope.
class SpriteEnv {
public:
    // The previous environment is read before the switch. The destructor puts it back on every way
    // out of the scope, also when the lookup gave null and nothing was switched.
    SpriteEnv() : m_previous(ZeGetCurrentEnv()), m_env(EnvMgr_GetEnv(ENV_ID_UISpr2)) {
        if (m_env != nullptr) {
            ZeSetCurrentEnv(m_env);
        }
    }
    ~SpriteEnv() { ZeSetCurrentEnv(m_previous); }
    bool Ready() const { return m_env != nullptr; }

private:
    ZeEnv* m_previous;
    ZeEnv* m_env;
};

} // namespace

// Divides by ten until nothing is left: 4500 leaves 450, 45 and 4, which makes 4 digits. Only the
// count is limited, not the value, so a longer number shows its lowest digits: 1234567 in six
// places reads 234567.
int32_t HighScore_DigitCount(uint32_t value, int32_t most) {
    int32_t count = 1;
    for (uint32_t rest = value / 10; rest != 0 && count < most; rest /= 10) {
        ++count;
    }
    return count;
}

// ---- arcade ---------------------------------------------------------------------------------

CUIHighScoreArcade::CUIHighScoreArcade() { Setup(); }

CUIHighScoreArcade::~CUIHighScoreArcade() {
    // The letter players share one scene and the digit players another, so deletion goes by scene
    // and not by player.
    for (Tessaly::CScene* s : {m_pFrameScene, m_pPictureScene, m_pLetterScene, m_pSeparatorScene, m_pDigitScene,
                               m_pZoneScene}) {
        delete s;
    }
    delete m_pCrops;
}

void CUIHighScoreArcade::LoadRecords() {
    RankingEntry table[kRankingPlaces] = {};
    // Zones past 2 read zone 0, so from the sixth page turn on the records are those of zone 0.
    const int32_t zone = GetZone() >= 3 ? 0 : GetZone();
    BackupMgr_GetZoneRanking(zone, table);
    m_records[0] = table[0];
    BackupMgr_GetBestEntry(zone, &m_records[1]);
    for (int p = 0; p < 2; ++p) {
        m_digitCounts[p] = HighScore_DigitCount(m_records[p].score, kDigits);
    }
}

// Needs started players, and m_page and m_records already set for the page to show.
void CUIHighScoreArcade::PosePage() {
    const RankingEntry& r = m_records[m_page];
    // Redemption uses values 0 and 1 of the same scene 0; arcade pages 0 and 1 select 2 and 3.
    PoseAt(m_frame, m_page + 2);
    m_picture.SetMotion(2);
    m_picture.SetFrame(static_cast<float>(r.character));
    m_picture.SetDelay(10.0f);
    m_picture.Evaluate(true);
    for (int i = 0; i < 3; ++i) {
        PoseAt(m_letters[i], static_cast<int32_t>(r.letters[i]));
        Enter(m_letters[i], 10.0f);
    }
    Enter(m_separator);
    // Poses all six digits whatever the score's length; Update, Leave and Draw touch only the
    // first m_digitCounts[m_page].
    for (int i = 0; i < kDigits; ++i) {
        PoseAt(m_digits[i], static_cast<int32_t>(DigitOf(r.score, i)));
        Enter(m_digits[i]);
    }
}

// Meant to run once per object, as it overwrites the scene and crop pointers without deleting what
// they held.
void CUIHighScoreArcade::Setup() {
    LoadRecords();
    m_pCrops = BankCrops();
    m_pFrameScene = BankScene(0);
    m_pPictureScene = BankScene(1);
    m_pLetterScene = BankScene(2);
    m_pSeparatorScene = BankScene(4);
    m_pDigitScene = BankScene(5);
    m_pZoneScene = BankScene(6);
    m_frame.Start(m_pCrops, m_pFrameScene, false, 1.0f, 5000);
    m_picture.Start(m_pCrops, m_pPictureScene, false, 0.5f, 4998);
    const int32_t letterDepths[3] = {4998, 4996, 4994};
    for (int i = 0; i < 3; ++i) {
        m_letters[i].Start(m_pCrops, m_pLetterScene, false, 0.5f, letterDepths[i]);
    }
    m_separator.Start(m_pCrops, m_pSeparatorScene, false, 0.5f, 4998);
    for (CTsPlayer& d : m_digits) {
        d.Start(m_pCrops, m_pDigitScene, false, 0.5f, 4998);
    }
    m_zoneTitle.Start(m_pCrops, m_pZoneScene, false, 1.0f, 4998);
    PosePage();
    m_zoneTitle.SetMotion(1);
    m_zoneTitle.SetFrame(0.0f);
    m_zoneTitle.Evaluate(true);
}

void CUIHighScoreArcade::Update() {
    for (CTsPlayer* p : {&m_frame, &m_picture, &m_letters[0], &m_letters[1], &m_letters[2], &m_separator}) {
        Step(*p);
    }
    for (int i = 0; i < m_digitCounts[m_page]; ++i) {
        Step(m_digits[i]);
    }
    Step(m_zoneTitle);
    // After Leave(0) this stays false, so the frame remains in its leaving motion and the page
    // does not turn.
    if (m_switchRequested && LeftScreen(m_frame)) {
        // GetZone derives from m_step, so the step must rise before the records are read. Going
        // from step 1 to 2 moves from zone 0 to zone 1 while the page returns from 1 to 0.
        ++m_step;
        LoadRecords();
        m_page = 1 - m_page;
        PosePage();
        m_zoneTitle.SetMotion(1);
        m_zoneTitle.SetFrame(static_cast<float>(GetZone()));
        m_zoneTitle.Evaluate(true);
        m_switchRequested = 0;
    }
}

void CUIHighScoreArcade::Leave(int32_t switchPage) {
    // A page already leaving ignores further calls, so the first call's switchPage stands.
    if (m_frame.GetMotion() == 1) {
        return;
    }
    // The frame gets the longest delay, shared with the zone title, because Update takes the
    // frame's end as the end of the page.
    LeaveMotion(m_frame, 30.0f);
    LeaveMotion(m_picture, 10.0f);
    LeaveMotion(m_separator);
    m_zoneTitle.SetMotion(2);
    m_zoneTitle.SetFrame(0.0f);
    m_zoneTitle.SetDelay(30.0f);
    m_zoneTitle.Evaluate(true);
    for (CTsPlayer& l : m_letters) {
        LeaveMotion(l, 10.0f);
    }
    for (int i = 0; i < m_digitCounts[m_page]; ++i) {
        LeaveMotion(m_digits[i]);
    }
    m_switchRequested = switchPage;
}

void CUIHighScoreArcade::Draw() {
    m_drawnDigits = 0;
    m_drawnLetters = 0;
    m_drawnSeparator = 0;
    SpriteEnv env;
    if (!env.Ready()) {
        return;
    }
    DrawAt(m_frame, 0.0f);
    DrawAt(m_picture, 0.0f);
    const int32_t count = m_digitCounts[m_page];
    // The separator belongs between the third and fourth digits, so a score below 1000 goes
    // without it.
    if (count > 3) {
        DrawAt(m_separator, 0.0f);
        m_drawnSeparator = 1;
    }
    DrawAt(m_zoneTitle, 0.0f);
    const RankingEntry& r = m_records[m_page];
    float x = -20.0f;
    for (int i = 2; i >= 0; --i) {
        // A blank letter is not drawn but keeps its place: letters 2, 1 and 0 stand at -20, -125
        // and -230 in either case.
        if (r.letters[i] != kBlankLetter) {
            DrawAt(m_letters[i], x);
            m_drawnLetterX[m_drawnLetters++] = x;
        }
        x -= 105.0f;
    }
    x = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // The step to the fourth digit is 45 wider to make room for the separator. Six digits
            // stand at 0, -70, -140, -255, -325 and -395.
            x -= i == 3 ? 115.0f : 70.0f;
        }
        DrawAt(m_digits[i], x);
        m_drawnDigitX[m_drawnDigits++] = x;
    }
}

// ---- redemption -----------------------------------------------------------------------------

CUIHighScoreRedemption::CUIHighScoreRedemption() { Setup(); }

CUIHighScoreRedemption::~CUIHighScoreRedemption() {
    delete m_pFrameScene;
    delete m_pDigitScene;
    delete m_pCrops;
}

// Uses m_page for the frame, the digit count and the value, so the page must be changed before
// this call.
void CUIHighScoreRedemption::PosePage() {
    PoseAt(m_frame, m_page);
    Enter(m_frame);
    for (int i = 0; i < m_digitCounts[m_page]; ++i) {
        PoseAt(m_digits[i], static_cast<int32_t>(DigitOf(m_values[m_page], i)));
        Enter(m_digits[i], 10.0f);
    }
}

void CUIHighScoreRedemption::Setup() {
    m_values[0] = BackupMgr_GetHighScoreValue();
    m_values[1] = BackupMgr_GetBestScoreEver();
    for (int p = 0; p < 2; ++p) {
        m_digitCounts[p] = HighScore_DigitCount(m_values[p], kDigits);
    }
    m_pCrops = BankCrops();
    m_pFrameScene = BankScene(0);
    m_pDigitScene = BankScene(3);
    m_frame.Start(m_pCrops, m_pFrameScene, false, 1.0f, 5000);
    for (CTsPlayer& d : m_digits) {
        d.Start(m_pCrops, m_pDigitScene, false, 0.5f, 4998);
    }
    PosePage();
}

// Page turns reuse the two values read in Setup; a record stored later does not appear in this
// object.
void CUIHighScoreRedemption::Update() {
    Step(m_frame);
    for (int i = 0; i < m_digitCounts[m_page]; ++i) {
        Step(m_digits[i]);
    }
    if (m_switchRequested && LeftScreen(m_frame)) {
        m_page = 1 - m_page;
        PosePage();
        m_switchRequested = 0;
    }
}

void CUIHighScoreRedemption::Leave(int32_t switchPage) {
    if (m_frame.GetMotion() == 1) {
        return;
    }
    LeaveMotion(m_frame, 30.0f);
    for (int i = 0; i < m_digitCounts[m_page]; ++i) {
        LeaveMotion(m_digits[i], 10.0f);
    }
    m_switchRequested = switchPage;
}

void CUIHighScoreRedemption::Draw() {
    m_drawnDigits = 0;
    SpriteEnv env;
    if (!env.Ready()) {
        return;
    }
    DrawAt(m_frame, 0.0f);
    const int32_t count = m_digitCounts[m_page];
    // Centres the number on the three places 0, -70 and -140: one digit stands at -70, two at -35
    // and -105, three on the places themselves.
    float x = static_cast<float>(3 - count) * -35.0f;
    for (int i = 0; i < count; ++i) {
        DrawAt(m_digits[i], x);
        m_drawnDigitX[m_drawnDigits++] = x;
        x -= 70.0f;
    }
}
