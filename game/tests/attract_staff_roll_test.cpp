// The staff roll: mode 7 reached by the hidden sequence from pushed key events, the roll's run to
// its end, hold and fade, the start press that skips it, the in-game hand-over to the game-over
// screen, the endless strip, the banks its backdrop reads and what its destruction leaves.
#include "attract_run_support.h"

#include "render/reflect_mgr.h"
#include "app/data_bank_writer.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_node.h"
#include "ui/game_over.h"
#include "ui/staff_roll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace {

class StaffRollTest : public attract::AttractKeysTest {
protected:
    void SetUp() override {
        attract::AttractKeysTest::SetUp();
        LoadGeneratedBanks({CStaffRoll::kBank});
    }
    CStaffRoll* Current() const { return dynamic_cast<CStaffRoll*>(ModeCtrl_GetModeTask()); }
    CStaffRoll* StartedRoll() {
        if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
            g_CUIMgr->CreateBaseWidgets();
        ModeCtrl_RequestMode(MODE_STAFF_ROLL);
        for (int i = 0; i < 10 && (Current() == nullptr || !Current()->IsCreated()); ++i)
            KeyFrame();
        return Current() != nullptr && Current()->IsCreated() ? Current() : nullptr;
    }
};

TEST_F(StaffRollTest, TheHiddenSequenceBringsTheRollWhichRunsToItsEndHoldsFadesAndMovesOn) {
    ModeCtrl_RequestMode(MODE_LOGO);
    for (int i = 0; i < 10 && ModeCtrl_GetMode() != MODE_LOGO; ++i)
        KeyFrame();
    ASSERT_EQ(ModeCtrl_GetMode(), MODE_LOGO);
    const SDL_Scancode keys[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                                 SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN,
                                 SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN,   SDL_SCANCODE_DOWN,
                                 SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT};
    for (SDL_Scancode key : keys)
        Tap(key);
    inputtest::PushKey(SDL_SCANCODE_RETURN, true); // held three seconds of game time
    for (int i = 0; i < 200 && Current() == nullptr; ++i)
        KeyFrame();
    inputtest::PushKey(SDL_SCANCODE_RETURN, false);
    KeyFrame();
    CStaffRoll* roll = Current();
    ASSERT_NE(roll, nullptr) << "the sequence asks for mode 7";
    EXPECT_EQ(roll->m_pParent, g_CModeCtrl);
    EXPECT_FALSE(roll->InGame());
    EXPECT_GE(roll->m_character, 0);
    EXPECT_LT(roll->m_character, 9);
    EXPECT_GE(roll->m_stage, 0);
    EXPECT_LT(roll->m_stage, 3);
    ASSERT_TRUE(roll->IsCreated());
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 3);

    // The roll moves 2 units a game-speed frame: past -7100 after 3550 of them.
    float counted = 0.0f;
    const float start = roll->m_rollPosition;
    for (int i = 0; i < 4000 && roll->m_state == CStaffRoll::kRolling; ++i) {
        KeyFrame();
        counted += GetFrameDeltaGS();
    }
    ASSERT_EQ(roll->m_state, CStaffRoll::kEndHoldState);
    EXPECT_LT(roll->m_rollPosition, CStaffRoll::kRollEnd);
    EXPECT_NEAR(counted - start / 2.0f, 3550.0f, GetFrameDeltaGS() + 0.01f);
    EXPECT_EQ(roll->m_drawnPlayers, 3);

    // The hold: 240 frames with the end player running, then the fade from 0.
    const float endFrame = roll->m_end.GetFrame();
    counted = 0.0f;
    for (int i = 0; i < 400 && roll->m_state == CStaffRoll::kEndHoldState; ++i) {
        KeyFrame();
        counted += GetFrameDeltaGS();
    }
    ASSERT_EQ(roll->m_state, CStaffRoll::kEndFade);
    EXPECT_NEAR(counted, 240.0f, GetFrameDeltaGS() + 0.01f);
    EXPECT_GT(roll->m_end.GetFrame() + float(roll->m_end.GetMotion()), endFrame) << "the end player ran";
    float alphaAt60 = -1.0f;
    for (int i = 0; i < 100 && roll->m_state == CStaffRoll::kEndFade; ++i) {
        KeyFrame();
        if (roll->m_endTimer >= 60.0f && alphaAt60 < 0.0f) alphaAt60 = roll->m_roll.GetColorA();
        if (roll->m_endTimer < 60.0f) {
            EXPECT_NEAR(roll->m_roll.GetColorA(), 1.0f - roll->m_endTimer / 60.0f, 1e-5f);
        }
    }
    EXPECT_FLOAT_EQ(alphaAt60, 0.0f) << "transparent 60 frames into the fade";
    EXPECT_EQ(roll->m_state, CStaffRoll::kDone);
    EXPECT_GE(roll->m_endTimer, 70.0f);
    EXPECT_TRUE(ModeCtrl_IsPendingRequest());
}

TEST_F(StaffRollTest, AStartPressFadesMusicAndScreenAndThenMovesOn) {
    CStaffRoll* roll = StartedRoll();
    ASSERT_NE(roll, nullptr);
    Frames(3);
    const int fadesOut = UIMgr_GetCallLog()->fadeOut;
    inputtest::PushKey(SDL_SCANCODE_RETURN, true);
    KeyFrame();
    inputtest::PushKey(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(roll->m_state, CStaffRoll::kSkipped);
    EXPECT_EQ(UIMgr_GetCallLog()->fadeOut, fadesOut + 1);
    const QeAdxPort* music = QeSystemGetPort(SoundMgr_GetCurrentBGM());
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->m_uFadeLength, 30u);
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
    for (int i = 0; i < 300 && !ModeCtrl_IsPendingRequest(); ++i)
        KeyFrame();
    EXPECT_TRUE(ModeCtrl_IsPendingRequest());
    EXPECT_EQ(UIMgr_IsFadeFinished(), 1);
}

// The strip: piece i at z - 112 + 16 i of the scroll base, which runs back 35 units a second and
// wraps at -16.
TEST_F(StaffRollTest, TheStripScrollsAtThirtyFiveUnitsASecondAndWrapsEverySixteen) {
    LoadGeneratedBanks({39, 40, 41}); // whichever stage the roll picks
    CStaffRoll* roll = StartedRoll();
    ASSERT_NE(roll, nullptr);
    float z = roll->m_base[2];
    for (int i = 0; i < 40; ++i) {
        KeyFrame();
        const float step = GetFrameDeltaGS();
        float expected = z - step * 35.0f / 60.0f;
        if (expected <= -16.0f) expected += 16.0f;
        ASSERT_NEAR(roll->m_base[2], expected, 1e-4f) << i;
        EXPECT_GT(roll->m_base[2], -16.0f);
        EXPECT_LE(roll->m_base[2], 0.0f);
        z = roll->m_base[2];
    }
    // The pieces stood where the last update put them: at the base before its last step.
    for (int i = 0; i < CStaffRoll::kPieceCount; ++i) {
        ASSERT_NE(roll->m_pPieceNodes[i], nullptr) << i;
        const float pz = roll->m_pPieceNodes[i]->GetPosition().z;
        const float dz = pz - (-112.0f + 16.0f * float(i));
        EXPECT_GE(dz, -16.0f) << i;
        EXPECT_LE(dz, 0.0f) << i;
        if (i > 0) {
            EXPECT_NEAR(pz - roll->m_pPieceNodes[i - 1]->GetPosition().z, 16.0f, 1e-4f);
        }
    }
}

TEST_F(StaffRollTest, TheBackdropBuildsFromTheStageAndCharacterBanks) {
    const struct {
        int32_t stage, bank, object;
    } strips[] = {{0, 40, 48}, {1, 39, 42}, {2, 41, 41}, {5, 40, 48}};
    for (const auto& s : strips) {
        int32_t bank = -1, object = -1;
        CStaffRoll::StripObject(s.stage, &bank, &object);
        EXPECT_EQ(bank, s.bank) << s.stage;
        EXPECT_EQ(object, s.object) << s.stage;
    }
    const int32_t banks[] = {32, 33, 28, 25, 30, 26, 31, 29, 27, 27};
    for (int32_t c = 0; c < 10; ++c) {
        EXPECT_EQ(CStaffRoll::CharacterBank(c), banks[c]) << c;
        EXPECT_EQ(CStaffRoll::RunMotionEntry(c), c == 0 ? 18 : c == 1 ? 19 : 17) << c;
    }

    // A roll of character 8 on stage 2 under a task of the test: every object of the sample
    // banks, the character on its looping run, the reflection under the strip.
    LoadGeneratedBanks({24, 27, 32, 41, 44});
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
        g_CUIMgr->CreateBaseWidgets();
    auto* roll = new CStaffRoll(static_cast<RvTask*>(g_CModeCtrl), 8, 2);
    ModeCtrl_SetModeTask(roll);
    Frame();
    ASSERT_TRUE(roll->IsCreated());
    for (EntityObj* piece : roll->m_pPieces)
        EXPECT_NE(piece, nullptr);
    for (int p = 0; p < CStaffRoll::kPropCount; ++p)
        EXPECT_NE(roll->m_pProps[p], nullptr) << p;
    ASSERT_NE(roll->m_pProps[CStaffRoll::kCharacter], nullptr);
    EXPECT_EQ(roll->m_pEffects[0], nullptr) << "only character 4 has effects";
    EXPECT_NE(roll->m_pProps[CStaffRoll::kCharacter]->GetMotion(), nullptr) << "the run motion of bank 27";
    EXPECT_TRUE(roll->m_pProps[CStaffRoll::kCharacter]->GetLayerMotionLoop(0));
    // The reflection slot was set up under the strip (the test's environment 0 has no screen, so
    // it cannot stay on here).
    ASSERT_NE(g_pReflectMgr, nullptr);
    const ReflectSlot& slot = g_pReflectMgr->slots[0];
    EXPECT_FLOAT_EQ(slot.planePoint.y, -9.1f);
    EXPECT_FLOAT_EQ(slot.planeNormal.y, 1.0f);
    EXPECT_EQ(slot.envId, 0);
    EXPECT_EQ(slot.renderType, REF_REND_OBJ_HI);
    EXPECT_EQ(slot.kind, REF_KIND_ALL);

    // Destruction lets every object go and switches the reflection off.
    EntityObj* character = roll->m_pProps[CStaffRoll::kCharacter];
    character->Grab();
    roll->Kill();
    Frame();
    EXPECT_EQ(character->GetCount(), 1) << "only the test's own reference is left";
    character->Release();
    EXPECT_EQ(g_pReflectMgr, nullptr) << "its managers went with it";
}

// Character 4 runs with two effects of bank 52's entry 33 on its own nodes, drawn in the effect
// layer; destruction lets them go with the character.
TEST_F(StaffRollTest, CharacterFourRunsWithItsTwoEffects) {
    // The sample bank 52 holds no effects: this one holds the sample obstacle bank's effect at
    // each entry up to 33.
    LoadGeneratedBanks({37});
    size_t size = 0;
    const void* effect = FizmoEffect_GetBankEffect(37, 0, &size);
    ASSERT_NE(effect, nullptr);
    DataBankWriter writer;
    for (int entry = 0; entry <= 33; ++entry)
        ASSERT_NE(writer.AddFile(0, DATABANK_TAG_FILS, effect, size), 0);
    const std::vector<unsigned char> image = writer.Write();
    ASSERT_FALSE(image.empty());
    {
        std::ofstream out(m_bankFolder + "/" + DataMgr_GetBankName(52) + ".bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    DataMgr_RequestLoad(52, 0);
    banktest::StepDataMgrUntilIdle();
    ASSERT_TRUE(DataMgr_IsBankLoaded(52));
    LoadGeneratedBanks({24, CStaffRoll::CharacterBank(4), 32, 40, 44});
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pFade == nullptr)
        g_CUIMgr->CreateBaseWidgets();
    auto* roll = new CStaffRoll(static_cast<RvTask*>(g_CModeCtrl), 4, 0);
    ModeCtrl_SetModeTask(roll);
    Frame();
    ASSERT_TRUE(roll->IsCreated());
    EntityObj* character = roll->m_pProps[CStaffRoll::kCharacter];
    ASSERT_NE(character, nullptr);
    for (FizmoEffect* e : roll->m_pEffects) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetOwner(), character);
        EXPECT_EQ(e->GetDrawLayer(), FIZMO_EFFECT_LAYER);
    }
    EXPECT_NE(roll->m_pEffects[0], roll->m_pEffects[1]);
    FizmoEffect* first = roll->m_pEffects[0];
    first->Grab();
    roll->Kill();
    Frame();
    EXPECT_EQ(first->GetCount(), 1) << "only the test's own reference is left";
    first->Release();
}

// In a game the end hands over to the game-over screen, which the roll waits for.
TEST_F(StaffRollTest, InAGameTheEndSpawnsTheGameOverScreenAndTheRollGoesWithIt) {
    ModeCtrl_RequestMode(MODE_GAME);
    for (int i = 0; i < 10 && ModeCtrl_GetMode() != MODE_GAME; ++i)
        KeyFrame();
    ASSERT_EQ(ModeCtrl_GetMode(), MODE_GAME);
    auto* roll = new CStaffRoll(m_root, 4, 0);
    EXPECT_TRUE(roll->InGame());
    EXPECT_EQ(roll->m_pFirstChild, nullptr) << "the game's managers serve it";
    Frame();
    ASSERT_TRUE(roll->IsCreated());
    inputtest::PushKey(SDL_SCANCODE_RETURN, true);
    KeyFrame();
    inputtest::PushKey(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(roll->m_state, CStaffRoll::kHandOver);
    auto* over = dynamic_cast<CGameOver*>(roll->m_pFirstChild);
    ASSERT_NE(over, nullptr);
    KeyFrame();
    EXPECT_EQ(roll->m_drawnPlayers, 1) << "only the end player while the game-over screen runs";
    EXPECT_FALSE(ModeCtrl_IsPendingRequest()) << "a game's roll asks for no mode";
    over->Kill();
    roll->Update();
    EXPECT_EQ(roll->m_state, CStaffRoll::kDone);
    EXPECT_NE(roll->GetTaskFlags() & 0x80000000u, 0u) << "killed with its child";
    // Its destruction switches the game's reflection slot 0 off.
    if (g_pReflectMgr == nullptr)
        CReflectMgr::Create(m_root);
    ASSERT_NE(g_pReflectMgr, nullptr);
    g_pReflectMgr->slots[0].enabled = 1;
    Frame();
    EXPECT_EQ(g_pReflectMgr->slots[0].enabled, 0);
}

} // namespace
