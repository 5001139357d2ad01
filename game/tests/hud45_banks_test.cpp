// The sample sprite banks loaded through the bank manager: every scene and crop table reads from
// its entry, the motions the HUD poses exist with frames, each picture has its own colour; and
// the sprite users of banks 45 and 69 take their scenes and crops from the entries written there.
#include "hud45_support.h"

#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "runner/boss_attack_gauge.h"
#include "track/rain_ring.h"
#include "render/data_container.h"
#include "ui/tessaly.h"
#include "utility/tessaly/ts_writer.h"
#include "zerith/ze_texture.h"

#include <memory>
#include <set>

namespace {

using hud45::SpriteBankTest;

// One expected scene, found by bank and entry. The test looks at the listed motions and no others,
// so a newly posed motion is covered once it is added to its row.
struct SceneRow {
    int bank;
    int entry;
    std::vector<int32_t> motions; // each must exist with a non-zero frame count
};

// Both ends are included: Range(0, 9) gives the ten motions 0 to 9. A first above last gives an
// empty list, and a row built from it would check no motion.
std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> out;
    for (int32_t m = first; m <= last; ++m) {
        out.push_back(m);
    }
    return out;
}

TEST_F(SpriteBankTest, SampleBanksHoldEveryPosedMotion) {
    const std::vector<SceneRow> rows = {
        {1, 1, Range(0, 9)},  {1, 2, Range(0, 16)}, {1, 3, Range(0, 16)}, {1, 4, Range(0, 19)},
        {1, 9, Range(0, 19)}, {1, 10, Range(0, 9)}, {1, 11, Range(0, 9)}, {1, 12, Range(0, 9)},
        {1, 15, Range(0, 9)}, {1, 16, Range(0, 9)}, {45, 0, {0}},         {68, 0, {0, 1}},
        {46, 5, Range(0, 5)}, {46, 7, Range(0, 5)}, {46, 9, Range(0, 5)}, {46, 10, Range(0, 5)},
        {46, 11, Range(0, 5)}, {46, 13, Range(0, 5)}, {46, 18, Range(0, 5)}, {46, 26, Range(0, 5)},
        {46, 27, Range(0, 5)},
    };
    // The rows and the crop pairs below mix entries of all four banks, so every bank is loaded
    // before the first lookup, and a failed load ends the test.
    for (int bank : {1, 45, 46, 68}) {
        ASSERT_TRUE(LoadSampleBank(bank)) << bank;
    }
    // Entries count from 0, so the 104 files of bank 45 end at entry 103.
    EXPECT_EQ(DataMgr_GetBankFileCount(1), 19);
    EXPECT_EQ(DataMgr_GetBankFileCount(45), 104);
    EXPECT_EQ(DataMgr_GetBankFileCount(46), 93);
    EXPECT_EQ(DataMgr_GetBankFileCount(68), 3);
    for (const SceneRow& row : rows) {
        // The scene built from the entry belongs to this test; the unique_ptr frees it at the end
        // of each row.
        std::unique_ptr<Tessaly::CScene> scene(TsCreateScene(DataMgr_GetBankFile(row.bank, row.entry)));
        ASSERT_EQ(scene->GetFamilyCount(), 1) << row.bank << "/" << row.entry;
        for (int32_t m : row.motions) {
            // This local is the animation of motion m, not the data bank of the row. A missing
            // motion comes back as null, which has to end the test before the frame count is read
            // through it.
            const Tessaly::CAnimBank* bank = scene->GetAnimBank(m);
            ASSERT_NE(bank, nullptr) << row.bank << "/" << row.entry << " motion " << m;
            EXPECT_GT(bank->GetStoredFrameCount(), 0);
        }
    }
    // The running motion of the credit labels lasts 90 frames; the fade 30.
    std::unique_ptr<Tessaly::CScene> label(TsCreateScene(DataMgr_GetBankFile(1, 11)));
    EXPECT_EQ(label->GetAnimBank(8)->GetFrameCount(), 90);
    std::unique_ptr<Tessaly::CScene> fade(TsCreateScene(DataMgr_GetBankFile(68, 0)));
    EXPECT_EQ(fade->GetAnimBank(0)->GetFrameCount(), 30);
    // Crop tables and textures: crop list k draws with texture k.
    for (const auto& pair : std::vector<std::pair<int, std::pair<int, int>>>{
             {1, {17, 18}}, {45, {80, 92}}, {46, {75, 85}}, {46, {74, 84}}, {68, {1, 2}}}) {
        // The outer pair holds the bank, the inner one the crop entry and then the texture entry:
        // {1, {17, 18}} reads crops from entry 17 and textures from entry 18 of bank 1. With one
        // list and one texture in each, list 0 goes with texture 0.
        CTsTextureCrops crops(DataMgr_GetBankFile(pair.first, pair.second.first));
        EXPECT_EQ(crops.GetCount(), 1) << pair.first;
        EXPECT_EQ(crops.GetCropList(0)->GetCount(), fsgen::kPicCount);
        // The cast gives null when the entry holds another kind of object, so a wrong entry number
        // fails at the next check.
        auto* textures = dynamic_cast<ZeTexture*>(DataMgr_GetBankFile(pair.first, pair.second.second));
        ASSERT_NE(textures, nullptr) << pair.first;
        EXPECT_EQ(textures->GetCount(), 1);
    }
    // Entries the HUD does not use are empty containers.
    EXPECT_EQ(DataMgr_GetFileDataSize(DataMgr_GetBankFile(45, 50)), 16u);
    // A null file is answered with size 0.
    EXPECT_EQ(DataMgr_GetFileDataSize(nullptr), 0u);
    // The set drops duplicates, so its size reaches kPicCount only if no two pictures share a
    // colour.
    std::set<uint32_t> colours;
    for (int32_t k = 0; k < fsgen::kPicCount; ++k) {
        colours.insert(fsgen::SpritePictureColor(k));
        EXPECT_EQ(fsgen::SpritePictureColor(k) >> 24, 0xFFu);
    }
    EXPECT_EQ(colours.size(), size_t(fsgen::kPicCount));
    EXPECT_EQ(fsgen::SpritePictureColor(fsgen::kPicFadeBlack), 0xFF000000u);
}

// A scene whose family count names the entry it was written to.
std::vector<unsigned char> MarkedScene(int families) {
    Tessaly::CScene scene;
    // The added families get no content; their number alone is the mark, read back through
    // GetFamilyCount after loading.
    for (int i = 0; i < families; ++i) {
        scene.AddFamily();
    }
    return Tessaly::WriteScene(scene);
}

// The two scenes are told apart by 2 and 3 families. Both crop tables have the same content, so it
// is the texture each one points to, entry 93 or 97, that shows which table was taken.
TEST_F(SpriteBankTest, GaugeAndRainRingReadTheirScenesAndCropsFromBank45) {
    DataBankWriter writer;
    static const unsigned char kEmpty[16] = {};
    // An entry's number is its place in the order of adding, so each pass must add exactly one
    // file. Skipping an unused entry would shift all later ones.
    for (int entry = 0; entry <= 97; ++entry) {
        if (entry == 1 || entry == 28) {
            writer.AddFile(0, DATABANK_TAG_ZCSC, MarkedScene(entry == 1 ? 2 : 3));
        } else if (entry == 81 || entry == 85) {
            // Each texture lies twelve entries after its crops: 81 goes with 93, and 85 with 97.
            writer.AddFile(0, DATABANK_TAG_ZCCL, fsgen::SpriteStripCrops());
        } else if (entry == 93 || entry == 97) {
            writer.AddFile(0, DATABANK_TAG_ZDDM, fsgen::SpriteStripTexture());
        } else {
            writer.AddFile(0, DATABANK_TAG_ZCCL, kEmpty, sizeof kEmpty);
        }
    }
    ASSERT_TRUE(LoadBank(45, writer.Write()));
    // The gauge has its scene and crops as soon as it is constructed, so the bank must be loaded
    // first.
    BossAttackGauge gauge;
    ASSERT_NE(gauge.GetPlayer().GetTsScene(), nullptr);
    EXPECT_EQ(gauge.GetPlayer().GetTsScene()->GetFamilyCount(), 2);
    ASSERT_NE(gauge.GetPlayer().GetTsTextureCrops(), nullptr);
    EXPECT_EQ(gauge.GetPlayer().GetTsTextureCrops()->GetCount(), 1);
    EXPECT_EQ(gauge.GetPlayer().GetTsTextureCrops()->GetTexture(), DataMgr_GetBankFile(45, 93));
    RainRing ring;
    ASSERT_NE(ring.m_player.GetTsScene(), nullptr);
    EXPECT_EQ(ring.m_player.GetTsScene()->GetFamilyCount(), 3);
    EXPECT_EQ(ring.m_player.GetTsTextureCrops()->GetTexture(), DataMgr_GetBankFile(45, 97));
}

TEST_F(SpriteBankTest, ScoreWidgetsReadTheirScenesFromTheirBank45Rows) {
    // Scene entries 49 to 79 each with as many families as entry - 48; crops 87 and 91.
    DataBankWriter writer;
    static const unsigned char kEmpty[16] = {};
    for (int entry = 0; entry <= 103; ++entry) {
        if (entry >= 49 && entry <= 79) {
            // Entry 49 gets 1 family and entry 79 gets 31, so no two scenes in this range carry
            // the same mark.
            writer.AddFile(0, DATABANK_TAG_ZCSC, MarkedScene(entry - 48));
        } else if (entry == 87 || entry == 91) {
            writer.AddFile(0, DATABANK_TAG_ZCCL, fsgen::SpriteStripCrops());
        } else if (entry == 99 || entry == 103) {
            writer.AddFile(0, DATABANK_TAG_ZDDM, fsgen::SpriteStripTexture());
        } else {
            writer.AddFile(0, DATABANK_TAG_ZCCL, kEmpty, sizeof kEmpty);
        }
    }
    ASSERT_TRUE(LoadBank(45, writer.Write()));
    BackupMgr_Create(640, 480);
    PauseMgr_Init();
    ScriptMgr_Init();
    {
        // The enclosing block ends the task system while the script, pause and backup managers
        // still exist.
        RvTaskSystem system;
        CScore* score = new CScore(new RvTask(&system));
        score->PreUpdate();
        // Rows: the score label at entry 49, the ring-loss widget at 79 with crops B.
        ASSERT_NE(score->m_Widgets[0].GetTsScene(), nullptr);
        EXPECT_EQ(score->m_Widgets[0].GetTsScene()->GetFamilyCount(), 1);
        EXPECT_EQ(score->m_Widgets[CScore::W_RING_LOSS].GetTsScene()->GetFamilyCount(), 79 - 48);
        EXPECT_EQ(score->m_Widgets[0].GetTsTextureCrops()->GetTexture(), DataMgr_GetBankFile(45, 99));
        EXPECT_EQ(score->m_Widgets[CScore::W_RING_LOSS].GetTsTextureCrops()->GetTexture(),
                  DataMgr_GetBankFile(45, 103));
    }
    ScriptMgr_Exit();
    PauseMgr_Init();
    BackupMgr_Destroy();
}

TEST_F(SpriteBankTest, BossDemoOverlayReadsItsScenesAndCropsFromBank69) {
    // Scene entries 0 to 5 each with as many families as entry + 1; crops 6 on texture 7.
    DataBankWriter writer;
    for (int entry = 0; entry <= 5; ++entry) {
        writer.AddFile(0, DATABANK_TAG_ZCSC, MarkedScene(entry + 1));
    }
    // These two follow the six scenes and so become entries 6 and 7; a file added ahead of them
    // would move both.
    writer.AddFile(0, DATABANK_TAG_ZCCL, fsgen::SpriteStripCrops());
    writer.AddFile(0, DATABANK_TAG_ZDDM, fsgen::SpriteStripTexture());
    ASSERT_TRUE(LoadBank(kBossDemoBank, writer.Write()));
    BackupMgr_Create(640, 480);
    {
        RvTaskSystem system;
        auto* demo = new BossDemo(&system); // the marker form: no game tasks, script or HUD
        ASSERT_TRUE(demo->Initialise());
        // Indexed by player: player 0 uses entry 2 and so must show 3 families. Entry 3 is absent
        // because the bonus digits use it.
        const int sceneEntries[BossDemo::kPlayerCount] = {2, 4, 0, 5, 1};
        for (int i = 0; i < BossDemo::kPlayerCount; ++i) {
            ASSERT_NE(demo->m_players[i].GetTsScene(), nullptr) << i;
            EXPECT_EQ(demo->m_players[i].GetTsScene()->GetFamilyCount(), sceneEntries[i] + 1) << i;
            ASSERT_EQ(demo->m_players[i].GetTsTextureCrops(), demo->m_pCrops) << i;
        }
        // The comparisons in the loop would also hold if every pointer were null, so the shared
        // crop table is checked on its own.
        ASSERT_NE(demo->m_pCrops, nullptr);
        EXPECT_EQ(demo->m_pCrops->GetCount(), 1);
        EXPECT_EQ(demo->m_pCrops->GetTexture(), DataMgr_GetBankFile(kBossDemoBank, 7));
        // With no digits the loop below would pass without checking anything.
        ASSERT_GT(demo->m_digitCount, 0) << "the bonus shows digits";
        EXPECT_EQ(demo->m_digitCount, BossDemo::CountDigits(demo->m_bonusValue));
        for (int i = 0; i < demo->m_digitCount; ++i) {
            ASSERT_NE(demo->m_digitPlayers[i].GetTsScene(), nullptr) << i;
            EXPECT_EQ(demo->m_digitPlayers[i].GetTsScene()->GetFamilyCount(), 3 + 1) << "entry 3";
            // The motion number is the digit itself, with no offset: a 7 is posed with motion 7.
            EXPECT_EQ(demo->m_digitPlayers[i].GetMotion(), BossDemo::DigitOf(demo->m_bonusValue, i));
        }
    }
    BackupMgr_Destroy();
}

} // namespace
