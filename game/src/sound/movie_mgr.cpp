/*
 * Plays one full-screen movie through a single slot and runs the mode that shows it beneath the
 * high-score table. Opening puts the slot in state 1, the frame update starts the movie paused
 * (2), and a play request lets it run (3). Drawing and the end test read that same slot. The free
 * functions reach it through the global manager pointer and do nothing, or answer a default, while
 * that is null. An open clears the whole slot, so requests, fades and extra files have to be given
 * after it. The mode task opens and plays in that order, then asks each unpaused frame whether to
 * move on.
 */
#include "sound/movie_mgr.h"

#include "app/data_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "ui/credit_mgr.h"
#include "ui/high_score.h"
#include "ui/logo_title.h"
#include "zerith/ze_system.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "render/env_mgr.h"
#include "render/shader_constants.h"
#include "sound/sound_mgr.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

CSofdecMgr* g_CSofdecMgr = nullptr;

namespace {

// Both the movie's render context and Draw's two passes use this environment, so change it in one
// place only.
constexpr int32_t kMovieEnv = 51;
constexpr const char* kOpeningDirectory = "fsys+/sfd";
constexpr const char* kOpeningName = "vt_Op_Movie.sfd";
// Indexed by the attract volume 0 to 4. A level x stands for the gain 10^(x/480), so these five
// are gains of about 0.01, 0.25, 0.5, 0.75 and 1.
constexpr int32_t kAttractLevels[5] = {-960, -288, -144, -60, 0};

// One static 32 MB buffer serves whichever movie the manager opens, so the code as it stands
// cannot hold two movies in use at once.
alignas(64) uint8_t g_work[CSofdecMgr::kWorkSize];

// The order matters: the manager's shader set number indexes this table, and Draw binds a third
// texture, the alpha plane, for number 1 alone.
const char* const kPixelShaders[CSofdecMgr::kShaderSets] = {"YUVCompose", "YUVComposeAlphFull",
                                                            "YUVComposeLumiBlack"};

// Kills a movie; one the server does not hold (no server) is deleted at once.
void KillMovie(RvSfdSimple* movie) {
    // While the server still reports the id, the object is not deleted here. Callers drop their
    // pointer afterwards in both cases, because it may already be gone.
    movie->Kill();
    if (RvSfdServerIsAlive(movie->m_iId) == 0) {
        movie->SetTtl(-1);
        delete movie;
    }
}

// Returns every field but the movie pointer to zero and lays out the picture's four corners.
// Requests, loop, fade and blend set before this call are lost.
void ResetSlot(SofdecSlot* slot) {
    RvSfdSimple* movie = slot->movie;
    *slot = SofdecSlot{};
    slot->movie = movie;
    // The size is read once, when the movie is opened, and the corners keep it from then on.
    int32_t width = 0;
    int32_t height = 0;
    GetOutputScreenSize(&width, &height);
    const float w = float(width);
    const float h = float(height);
    // Corners run top left, top right, bottom left, bottom right, the same order as Draw's
    // backdrop quad, which lies at depth -3 instead of -2.
    slot->vertices[0] = {0.0f, 0.0f, -2.0f, 0.0f, 0.0f, 0xFFFFFFFFu};
    slot->vertices[1] = {w, 0.0f, -2.0f, 1.0f, 0.0f, 0xFFFFFFFFu};
    slot->vertices[2] = {0.0f, h, -2.0f, 0.0f, 1.0f, 0xFFFFFFFFu};
    slot->vertices[3] = {w, h, -2.0f, 1.0f, 1.0f, 0xFFFFFFFFu};
}

} // namespace

CSofdecMgr::CSofdecMgr(RvTask* parent) : RvTask(parent) {
    g_CSofdecMgr = this;
    for (int i = 0; i < kShaderSets; ++i) {
        SofdecShader& shader = m_Shaders[i];
        // The three sets share one vertex shader and differ only in the pixel shader.
        ShaderSet_LoadVertexShader(&shader.set, "YUVCompose", "main", nullptr);
        ShaderSet_LoadPixelShader(&shader.set, kPixelShaders[i], "main", nullptr);
        shader.alpha_slot = ShaderSet_BindConstant(&shader.set, SHADER_HALF_PIXEL, "Alpha");
        shader.alpha = 1.0f;
        // Full alpha is the starting value; Update writes the constant again only while a fade
        // type of 1 or 2 is set.
        ShaderSet_SetConstantValue(&shader.set, SHADER_HALF_PIXEL, shader.alpha_slot, 1.0f);
    }
}

CSofdecMgr::~CSofdecMgr() {
    // The test keeps a manager that is destroyed late from unpublishing a newer one, since
    // SofdecMgr_Kill clears the global itself.
    if (g_CSofdecMgr == this) {
        g_CSofdecMgr = nullptr;
    }
    if (m_Slot.movie != nullptr) {
        KillMovie(m_Slot.movie);
        m_Slot.movie = nullptr;
    }
    for (SofdecShader& shader : m_Shaders) {
        ShaderSet_Release(&shader.set);
    }
}

// Replaces whatever movie the slot holds. If the new object cannot be allocated the slot is left
// without a movie, which Update, Draw and IsPlaying each treat as nothing to do.
void CSofdecMgr::OpenOpeningMovie() {
    if (m_Slot.movie != nullptr) {
        KillMovie(m_Slot.movie);
        m_Slot.movie = nullptr;
    }
    auto* movie = new (std::nothrow) RvSfdSimple(kOpeningDirectory, kOpeningName);
    if (movie == nullptr) {
        return;
    }
    movie->RegistMemory(g_work, kWorkSize, kWorkSize, 4096, 127);
    movie->OpenAnalyze();
    movie->SetRenderContext(EnvMgr_GetEnv(kMovieEnv));
    movie->SetSortGroup(0xFFFF);
    movie->SetPosition(0.0f, 0.0f);
    movie->SetZ(-1.0f);
    // The pointer has to be stored before the reset, which carries over the one it finds in the
    // slot.
    m_Slot.movie = movie;
    ResetSlot(&m_Slot);
    // Set after the reset, which would zero them. The count of 1 stands for the movie just opened;
    // SofdecMgr_AddFile counts on from there.
    m_Slot.state = 1;
    m_Slot.file_count = 1;
}

// A slot number other than 0 is ignored. The stop count rises even when no movie was there, and
// the fields not cleared here keep their values until the next open resets them.
void CSofdecMgr::Stop(int32_t slot) {
    if (slot < 0 || slot >= kSlots) {
        return;
    }
    ++m_iStopCount[slot];
    if (m_Slot.movie != nullptr) {
        KillMovie(m_Slot.movie);
    }
    m_Slot.movie = nullptr;
    m_Slot.state = 0;
    m_Slot.play_request = 0;
    m_Slot.fade_type = 0;
    m_Slot.blend = 0;
}

// Turns the table level into a gain, multiplies it by the movie volume and turns the product back
// into a level. For attract volume 3 and movie volume 0.5, -60 gives 0.75, the product is 0.375,
// and its level of -204.49 is cut to -204. An attract volume outside 0 to 4 takes the nearest end.
int32_t SofdecMgr_AttractLevel(int32_t attract_level) {
    int32_t x = kAttractLevels[std::clamp(attract_level, 0, 4)];
    // A gain of zero has no logarithm, so it goes straight to the lowest level, -960.
    double gain = std::pow(10.0, double(x) / 48.0 / 10.0) * double(SoundMgr_GetMovieVolume());
    // The small nudge keeps the round trip's float error from truncating -60 to -59.
    double level = gain > 0.0 ? 10.0 * std::log10(gain) * 48.0 - 1e-6 : -960.0;
    if (level < -960.0) {
        level = -960.0;
    }
    return std::clamp(int32_t(level), -960, 0);
}

void CSofdecMgr::ApplyAttractVolume() {
    if (m_Slot.movie != nullptr) {
        m_Slot.movie->SetVolume(SofdecMgr_AttractLevel(BackupMgr_GetAttractVolume()));
    }
}

// Steps the slot's state, then its pause, fade and clock. The state tests follow one another
// without an else, so a movie whose play request is already waiting goes from 1 through 2 to 3 in
// a single call.
void CSofdecMgr::Update() {
    SofdecSlot& slot = m_Slot;
    RvSfdSimple* movie = slot.movie;
    if (movie == nullptr) {
        return;
    }
    if (slot.state == 1) {
        // The slot waits here while either answer is true. A movie with a control error therefore
        // stays in state 1, which IsPlaying counts as playing, and the movie mode then ends by its
        // frame limit.
        if (movie->IsStarted() || movie->IsControlError()) {
            return;
        }
        slot.state = 2;
        m_iShaderSet = 0;
        movie->SetPlaneFlag(1);
        RvSfdStartParam param = {0x1E00000, 5, 1, RVSFD_COMPO_OPAQUE, plat::kMwPlyBufFmtYcc420Plane,
                                 RVSFD_SOUND_ADX, 0, 0, 0, 0};
        movie->Start(&param, slot.loop);
        // Paused directly after the start, so that the movie holds until a play request arrives.
        movie->Pause(1);
        movie->SetAudioCh(0);
        if (slot.second_audio != 0) {
            movie->SetAudioCh(1);
        }
        // Modes that fail this test get the attract volume; in the others the movie's level is not
        // touched here.
        if (!ModeCtrl_IsGameOrStaffRoll()) {
            ApplyAttractVolume();
        }
    }
    if (slot.state == 2 && slot.play_request != 0) {
        movie->Pause(0);
        slot.state = 3;
        slot.elapsed = 0.0f;
        slot.last_concat = 0;
    }
    if (slot.state != 3) {
        return;
    }
    // The conditional applies to the whole "or": the game's pause level or the slot's own request
    // is enough to pause. It is set anew each frame, so the movie resumes by itself once both
    // causes are gone.
    movie->Pause(!PauseMgr_IsLevelBelow(1) || slot.pause_request != 0 ? 1 : 0);
    // A paused movie also holds its fade and its elapsed time.
    if (movie->IsPause()) {
        return;
    }
    SofdecShader& shader = m_Shaders[m_iShaderSet];
    if (slot.fade_type == 1 || slot.fade_type == 2) {
        // The shader receives the alpha worked out by the previous update; the value computed
        // below goes out on the next one.
        shader.alpha = slot.fade_alpha;
        ShaderSet_SetConstantValue(&shader.set, SHADER_HALF_PIXEL, shader.alpha_slot, shader.alpha);
        float span = slot.fade_end - slot.fade_start;
        // The fallback only avoids a division by zero: with the end at or before the start, the
        // middle case below is never reached and alpha jumps at the start.
        float step = span > 0.0f ? 1.0f / span : 1.0f;
        // The step is taken per update, while start and end are compared with the elapsed time.
        // From 30 to 50 the step is 0.05, so alpha climbs from 0 to 1 in 20 updates and stays
        // there; reaching the end time sets 1 in any case.
        if (slot.fade_type == 1) {
            slot.fade_alpha = slot.elapsed < slot.fade_start ? 0.0f
                              : slot.elapsed < slot.fade_end ? std::min(1.0f, slot.fade_alpha + step)
                                                             : 1.0f;
        } else {
            slot.fade_alpha = slot.elapsed < slot.fade_start ? 1.0f
                              : slot.elapsed < slot.fade_end ? std::max(0.0f, slot.fade_alpha - step)
                                                             : 0.0f;
        }
    }
    // Time counts only from the first visible picture, so a slow opening uses up neither the fade
    // nor the end limits.
    if (movie->IsFirstFrameShown()) {
        slot.elapsed += GetFrameDeltaGS() * 0.5f;
        // A changed file count means the next joined file has begun, so elapsed time and the fade
        // times measured against it start over.
        if (movie->m_Frame.concat_cnt != slot.last_concat) {
            slot.last_concat = movie->m_Frame.concat_cnt;
            slot.elapsed = 0.0f;
        }
    }
}

// Draws up to two quads in the movie environment: a black backdrop, then the picture. The backdrop
// covers the time before the first picture, when the second part returns early.
void CSofdecMgr::Draw() {
    SofdecSlot& slot = m_Slot;
    RvSfdSimple* movie = slot.movie;
    if (movie == nullptr) {
        return;
    }
    // Left out during a fade or blend, since an opaque black quad would hide what should show
    // through the movie.
    bool background = slot.fade_type == 0 && slot.blend == 0 &&
                      ((slot.state == 1 && slot.play_request != 0) || slot.state == 3);
    if (background && EnvMgr_SetCurrentEnv(kMovieEnv) != nullptr) {
        int32_t width = 0;
        int32_t height = 0;
        GetScreenSize(&width, &height);
        const float w = float(width);
        const float h = float(height);
        const ZePrimVertexC quad[4] = {{0.0f, 0.0f, -3.0f, 0xFF000000u},
                                       {w, 0.0f, -3.0f, 0xFF000000u},
                                       {0.0f, h, -3.0f, 0xFF000000u},
                                       {w, h, -3.0f, 0xFF000000u}};
        if (ZeShaderPassBegin()) {
            ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_COLOURED, 1);
            ZeShaderPassAddColorPrims(quad, 4, 4, nullptr);
            ZeShaderPassEnd();
        }
    }
    // Without a shown first frame the planes may not be there yet, so nothing is bound or drawn.
    if (slot.state != 3 || !movie->IsFirstFrameShown() || movie->IsControlError() || movie->m_pU == nullptr) {
        return;
    }
    if (EnvMgr_SetCurrentEnv(kMovieEnv) == nullptr || !ZeShaderPassBegin()) {
        return;
    }
    ZeShaderPassSetAddressMode(3);
    // The last argument is 1 under the same condition that leaves out the backdrop, a fade or a
    // blend.
    ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, slot.fade_type != 0 || slot.blend != 0 ? 1 : 0);
    if (slot.fade_type != 0) {
        ZeShaderPassSetShadeMode(3);
    }
    ZeShaderPassSetSurface(movie->m_pMain);
    ZeShaderPassSetShaderBlock(&m_Shaders[m_iShaderSet].set);
    ZeShaderPassSetTexture(movie->m_pU, 0);
    ZeShaderPassSetTexture(movie->m_pV, 1);
    // Set 1 reads the alpha plane as a third texture, so it needs three stages; the others read
    // two.
    if (m_iShaderSet == 1) {
        ZeShaderPassSetTexture(movie->m_pAlpha, 2);
        ZeShaderPassSetMaxStage(3);
    } else {
        ZeShaderPassSetMaxStage(2);
    }
    ZePrimVertexTC quad[4];
    for (int i = 0; i < 4; ++i) {
        const SofdecSlotVertex& v = slot.vertices[i];
        quad[i] = {v.x, v.y, v.z, v.u, v.v, v.colour};
    }
    ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
    ZeShaderPassEnd();
}

// Decides the end from the frame number, with elapsed time as a second limit in case the frame
// number never gets there.
int CSofdecMgr::IsPlaying() const {
    const SofdecSlot& slot = m_Slot;
    RvSfdSimple* movie = slot.movie;
    if (movie == nullptr) {
        return 0;
    }
    // A movie still opening or waiting counts as playing, or the mode would leave before it had
    // begun.
    if (slot.state == 1 || slot.state == 2) {
        return 1;
    }
    const float total = float(movie->m_pPlayer != nullptr ? plat::mwPlyGetTotalFrmNum(movie->m_pPlayer) : 0);
    const plat::MwsfdFrmObj& frame = movie->m_Frame;
    // True in the last joined file. Frames count from 0, so a total of 1000 ends at frame 999, or
    // once elapsed time reaches 1030 if the pictures stall.
    if (slot.last_concat + 1 >= slot.file_count) {
        if (float(frame.fno_per_file) >= total - 1.0f || slot.elapsed >= total + 30.0f) {
            return 0;
        }
    }
    // In an earlier file the next one is expected to follow. If the file count has not moved by
    // 300 past the total, at 1300 for a total of 1000, the movie is taken as over.
    if (frame.concat_cnt == slot.last_concat && slot.elapsed >= total + 300.0f) {
        return 0;
    }
    return 1;
}

CSofdecMgr* SofdecMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CSofdecMgr == nullptr) {
        // The result of new is not kept because the constructor publishes the object; after a
        // failed allocation the global is still null and that is returned.
        new (std::nothrow) CSofdecMgr(parent);
    }
    return g_CSofdecMgr;
}

void SofdecMgr_OpenOpeningMovie() {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->OpenOpeningMovie();
    }
}

// Only records the wish, which the next Update acts on as soon as the movie is ready. Call it
// after opening, because opening clears the request.
void SofdecMgr_Play() {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->m_Slot.play_request = 1;
        g_CSofdecMgr->m_Slot.pause_request = 0;
    }
}

void SofdecMgr_SetPause(int32_t, int32_t flag) {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->m_Slot.pause_request = flag;
    }
}

void SofdecMgr_Stop(int32_t slot) {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->Stop(slot);
    }
}

int SofdecMgr_IsPlaying() {
    return g_CSofdecMgr != nullptr ? g_CSofdecMgr->IsPlaying() : 0;
}

// Start and end are measured on the slot's elapsed time, which begins again with each joined file.
// Alpha is set to the end the ramp leaves from: 0 for type 1, 1 for type 2.
void SofdecMgr_SetFade(int32_t, int32_t type, float start, float end) {
    if (g_CSofdecMgr == nullptr) {
        return;
    }
    SofdecSlot& slot = g_CSofdecMgr->m_Slot;
    slot.fade_type = type;
    slot.fade_start = start;
    slot.fade_end = end;
    if (type == 1) {
        slot.fade_alpha = 0.0f;
    } else if (type == 2) {
        slot.fade_alpha = 1.0f;
    }
}

void SofdecMgr_SetBlend(int32_t, int32_t flag) {
    if (g_CSofdecMgr != nullptr) {
        g_CSofdecMgr->m_Slot.blend = flag;
    }
}

// Queues the opening movie once more behind the files already there; index 0 is the only one
// accepted.
void SofdecMgr_AddFile(int32_t, int32_t index) {
    if (g_CSofdecMgr == nullptr || index != 0) {
        return;
    }
    SofdecSlot& slot = g_CSofdecMgr->m_Slot;
    if (slot.movie == nullptr || slot.file_count >= 17) {
        return;
    }
    slot.movie->AddFile(kOpeningDirectory, kOpeningName);
    // Entry 0 belongs to the movie that was opened, so additions fill entries 1 to 16 and the
    // limit of 17 above keeps the write inside the array.
    slot.file_index[slot.file_count++] = 0;
}

void SofdecMgr_SetVolumeLevel(int32_t, int32_t level) {
    if (g_CSofdecMgr != nullptr && g_CSofdecMgr->m_Slot.movie != nullptr) {
        g_CSofdecMgr->m_Slot.movie->SetVolume(level);
    }
}

int32_t SofdecMgr_GetVolumeLevel(int32_t) {
    if (g_CSofdecMgr == nullptr || g_CSofdecMgr->m_Slot.movie == nullptr) {
        return -1;
    }
    return g_CSofdecMgr->m_Slot.movie->GetVolume();
}

void SofdecMgr_Kill() {
    CSofdecMgr* mgr = g_CSofdecMgr;
    if (mgr == nullptr) {
        return;
    }
    // The children are told while the manager and its global are still in place; the global is
    // cleared last.
    mgr->NotifyChildrenBeforeDelete();
    mgr->Kill();
    g_CSofdecMgr = nullptr;
}

CMovie::CMovie(RvTask* parent) : RvTask(parent) {
    CreditMgr_SetAttractMode(1);
    FrameTimer_SetLimits(5, 20);
    // The order is needed: the open clears the slot's play request, so the request has to follow
    // it.
    SofdecMgr_Stop(0);
    SofdecMgr_OpenOpeningMovie();
    SofdecMgr_Play();
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
    BackupMgr_CheckDailyReset();
}

CMovie::~CMovie() {
    delete m_pHighScore;
    FrameTimer_SetLimits(10, 20);
}

// Finishes the setup once the high-score bank is loaded. Until then Update and Draw do nothing,
// and the frame limit starts here and not at construction, so loading time does not shorten it.
void CMovie::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kHighScoreBank)) {
        return;
    }
    if (BackupMgr_GetGameMode() != 0) {
        m_pHighScore = new (std::nothrow) CUIHighScoreArcade();
    } else {
        m_pHighScore = new (std::nothrow) CUIHighScoreRedemption();
    }
    m_remaining = kMovieFrames;
    m_pageTimer = 0.0f;
    // This bit is what IsCreated tests; it also keeps the table from being built a second time.
    m_uTaskFlags |= 0x20000000u;
}

void CMovie::Update() {
    if (!IsCreated()) {
        return;
    }
    Screen_UpdateTicketNotice();
    // A paused game stops both the page timer and the frame limit, though the ticket notice above
    // is still updated.
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    m_pageTimer += GetFrameDelta();
    if (m_pageTimer > kPageFrames) {
        if (m_pHighScore != nullptr) {
            // The table is passed 1 for the first five page turns, while the count is 0 to 4, and
            // 0 for later ones.
            m_pHighScore->Leave(m_pageCount < 5 ? 1 : 0);
        }
        ++m_pageCount;
        m_pageTimer = 0.0f;
    }
    if (m_pHighScore != nullptr) {
        m_pHighScore->Update();
    }
    m_remaining -= GetFrameDelta();
    // The frame limit also ends the mode when a movie never starts or never reports its end.
    if (SofdecMgr_IsPlaying() == 0 || m_remaining <= 0.0f) {
        ModeCtrl_GoNextMode();
        const ZeColor white = {1.0f, 1.0f, 1.0f, 1.0f};
        ZeSetClearColor(&white);
    }
}

void CMovie::Draw() {
    if (IsCreated() && m_pHighScore != nullptr) {
        m_pHighScore->Draw();
    }
}

void CMovie_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CMovie(static_cast<RvTask*>(g_CModeCtrl)));
}
