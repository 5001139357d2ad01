// The staff roll: a scrolling credits sheet of cell sprites (bank 102 "staffroll") over a 3D
// backdrop in which one playable character runs on an endless strip of ten track pieces. It is
// the attract rotation's mode 7, which builds its own scene, camera, light, wave and reflection
// managers; during a game (mode 9) it is the game manager's child, passed a character and a
// stage, and hands over to the game-over screen at its end. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class EntityObj;
class FizmoEffect;
class SceneNode;

class CStaffRoll : public RvTask {
public:
    static constexpr int kBank = 102;
    static constexpr int kPieceCount = 10;
    static constexpr int kPropCount = 7; // four props, the backdrop, the character, the extra object
    static constexpr int kEffectCount = 2;
    static constexpr float kRollEnd = -7100.0f;
    static constexpr float kRollSpeed = 2.0f;      // units per game-speed frame
    static constexpr float kStripSpeed = 35.0f;    // units per second
    static constexpr float kPieceLength = 16.0f;
    static constexpr float kEndHold = 240.0f;
    static constexpr uint32_t kCreatedFlag = 0x20000000u;

    enum State : int32_t { kRolling = 0, kEndHoldState, kEndFade, kSkipped, kHandOver, kDone };
    // Slots of the further scene objects.
    enum Prop : int32_t { kPropA = 0, kPropB, kBackdrop, kPropC, kPropD, kCharacter, kExtra };

    // The roll under `parent` with `character` (9: a random one of 0..8) and `stage` (3: a random
    // one of 0..2). In a game it notes phase 4 in time-span history A; otherwise it creates the
    // scene, camera control, light, wave and reflection managers under itself and clears the
    // credit display's attract mode. Then the camera, the lights and the music (BGM 3).
    CStaffRoll(RvTask* parent, int32_t character, int32_t stage);
    // Releases every scene object, deletes the effects, the scenes and the crops and switches
    // reflection slot 0 off.
    ~CStaffRoll() override;

    // Pass A: once bank 102 is loaded, the sprites and the 3D backdrop, then the fade-in.
    void PreUpdate() override;
    // Pass B, once set up: the strip, the roll and the states.
    void Update() override;
    // Pass C, once set up: the frame, the roll and the end picture into ENV_ID_UISpr2.
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & kCreatedFlag) != 0; }
    bool InGame() const { return m_inGame != 0; }
    // The character bank: banks 32, 33, 28, 25, 30, 26, 31, 29 for characters 0 to 7, else 27.
    static int32_t CharacterBank(int32_t character);
    // The run motion's entry in that bank: 18 for character 0, 19 for character 1, else 17.
    static int32_t RunMotionEntry(int32_t character);
    // The strip's bank and object for a stage: (40, 48), (39, 42), (41, 41); stage 0's otherwise.
    static void StripObject(int32_t stage, int32_t* bank, int32_t* object);

    EntityObj* m_pPieces[kPieceCount] = {};
    SceneNode* m_pPieceNodes[kPieceCount] = {};
    EntityObj* m_pProps[kPropCount] = {};
    SceneNode* m_pPropNodes[kPropCount] = {};
    FizmoEffect* m_pEffects[kEffectCount] = {};
    float m_base[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // scroll base x, y, z (0 down to -16), w
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[3] = {};
    CTsPlayer m_frame; // scene entry 1, depth 5000
    CTsPlayer m_roll;  // scene entry 0, depth 4996
    CTsPlayer m_end;   // scene entry 2, depth 4998
    int32_t m_character = 0;
    int32_t m_stage = 0;
    float m_rollPosition = 0.0f;
    float m_endTimer = 0.0f;
    int32_t m_state = kRolling;
    int32_t m_inGame = 0;
    int32_t m_drawnPlayers = 0; // the players the last Draw submitted (kept for the tests)

private:
    void BuildBackdrop();
    EntityObj* AddObject(int32_t bank, int32_t object, float x, float y, float z, SceneNode** node);
    void GameEnding();
};

// Mode creator (row 7): the roll under the mode controller with a random character and stage,
// handed to ModeCtrl_SetModeTask; nothing without a controller.
void CStaffRoll_Create();
// The in-game roll under `parent` with the caller's character and stage; null for a null parent
// or a failed allocation (the task system owns it).
CStaffRoll* StaffRoll_Create(RvTask* parent, int32_t character, int32_t stage);
