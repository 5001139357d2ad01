// The first screens of the attract loop: the logo (mode 2) plays its animation once, the title
// (mode 3) shows its three layers with music for five seconds and fades out. Both keep the
// dispenser notice and the LED panel in step while they run. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

struct ZeContainer;

// The created bit of a screen task's flag word: set once its pictures are built; until then the
// screen neither updates nor draws.
constexpr uint32_t kScreenCreatedFlag = 0x20000000u;

// The dispenser notice of the attract screens: an error fault brings the counter panel up with
// its error picture, an empty fault with its empty picture, each setting LED panel kind 24 when
// the call brought the panel up; without a fault a shown panel goes down and kind 2 is set.
void Screen_UpdateTicketNotice();

// Draws `count` players in order into the screen-sprite environment at the identity matrix;
// nothing without that environment.
void Screen_DrawPlayers(CTsPlayer* players, int count);

// Logo (mode 2): pictures of bank 5 (scene 0, crops 1, texture 2).
class CLogo : public RvTask {
public:
    explicit CLogo(RvTask* parent);
    ~CLogo() override;

    void PreUpdate() override; // builds the pictures once bank 5 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

    CTsPlayer m_player;
    Tessaly::CScene* m_pScene = nullptr;
    CTsTextureCrops* m_pCrops = nullptr;
    ZeContainer* m_pTexture = nullptr;
    float m_timer = 0.0f; // game-speed frames since the pictures were built
};

// Title (mode 3): three layers of bank 6 (scenes 0 to 2, crops 3, texture 4), layer 2 in front.
class CTitle : public RvTask {
public:
    static constexpr float kShowFrames = 300.0f;
    static constexpr int32_t kMusicFadeFrames = 30;

    explicit CTitle(RvTask* parent);
    ~CTitle() override;

    void PreUpdate() override; // builds the layers once bank 6 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

    float m_countdown = 0.0f; // unscaled frames left to show
    int32_t m_state = 0;      // 0 showing, 1 fading out
    CTsTextureCrops* m_pCrops = nullptr;
    CTsPlayer m_players[3];
    Tessaly::CScene* m_pScenes[3] = {};
};

// Mode creators: the screen under the mode controller as its mode task; nothing without a
// controller. The title's creator then starts music 3.
void Logo_CreateMode();
void Title_CreateMode();
