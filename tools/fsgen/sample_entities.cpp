/*
 * Generates the sample banks for track entities, walls and hazards. The public functions first
 * make the folder, build effects, box models and motions as byte buffers, and add them to a
 * DataBankWriter that writes the finished bank. No call passes a file number, so entries must be
 * added in the order of the layout given in the header. A running ok flag ties the steps together:
 * after a failure the later additions are skipped and the bank is not written.
 */
#include "sample_entities.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "sample_effect.h"
#include "sample_box.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cstdio>
#include <vector>

namespace fsgen {

namespace {

using Bytes = std::vector<unsigned char>;

// A material motion fading material 0's diffuse alpha from 1 to `to` and back.
Bytes MaterialMotionFile(float to) {
    // With an end frame of 30 the three keys fall on frames 0, 15 and 30, so the alpha reaches its
    // lowest value halfway and is back at 1 on the last frame, which lets the motion repeat
    // without a jump.
    const float end = kSampleEntityMaterialFrames;
    kxMaterialMotionWriter w(0, 0.0f, end);
    w.AddChannel(KX_MATERIAL_CHANNEL_DIFFUSE_A, 0, 0, KX_KEY_LINEAR, 0.0f, end,
                 std::vector<kxKeyFloat>{{0.0f, 1.0f}, {0.5f * end, to}, {end, 1.0f}});
    return w.BuildFile();
}

// Takes the caller's ok so that a failed addition and a failed write end in the same message. When
// ok is already false the writer is not asked to write, so an incomplete bank does not reach the
// disk.
bool WriteBankFile(const std::string& path, DataBankWriter& writer, bool ok) {
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace

bool WriteSampleEntities(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kRing[4] = {1.0f, 0.85f, 0.2f, 1.0f};
    static const float kObject[4] = {0.6f, 0.6f, 0.7f, 1.0f};
    static const float kCloud[4] = {1.0f, 1.0f, 1.0f, 0.6f};
    DataBankWriter writer;
    const std::vector<uint8_t> effect = SampleEffect();
    // The effect has to go in first to become file 0. An empty buffer means its writer failed, and
    // it is caught here before the bank takes it.
    bool ok = !effect.empty() && writer.AddFile(0, DATABANK_TAG_FILS, effect.data(), effect.size()) != 0;
    for (int i = 1; ok && i <= kSampleEntityMaterialMotions; ++i) {
        // The four motions fade to 0.8, 0.6, 0.4 and 0.2 in turn, so the motion in use can be told
        // from how far the alpha drops.
        const Bytes motion = MaterialMotionFile(1.0f - 0.2f * float(i));
        ok = !motion.empty() && writer.AddFile(0, DATABANK_TAG_ZMAT, motion) != 0;
    }
    // One effect and four motions precede the models, so object n becomes file 5 + n: object 0 is
    // file 5 and the cloud, object 10, is file 15. Changing the number of motions moves every
    // object.
    for (int object = 0; ok && object < kSampleEntityObjects; ++object) {
        // Object 7 gets its own colour and a smaller box, and object 10 a colour with alpha 0.6;
        // the others share one opaque box.
        const float* colour = object == 7 ? kRing : (object == 10 ? kCloud : kObject);
        const float half = object == 7 ? 0.4f : 0.5f;
        const Bytes model = SampleObjectFile(SampleBox(half, object == 7 ? 0.8f : 1.0f, colour));
        ok = !model.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, model) != 0;
    }
    return WriteBankFile(folder + "/" + DataMgr_GetBankName(kSampleEntityBank) + ".bnk", writer, ok);
}

bool WriteSampleWalls(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kWall[3][4] = {{0.4f, 0.6f, 0.3f, 1.0f}, {0.8f, 0.7f, 0.5f, 1.0f}, {0.5f, 0.45f, 0.4f, 1.0f}};
    // Theme 0, 1 and 2 go to banks 34, 35 and 36. A failure ends the loop at once, and banks
    // written for earlier themes stay in the folder.
    for (int theme = 0; theme < 3; ++theme) {
        DataBankWriter writer;
        bool ok = true;
        // One box per theme is built and then added again for every index, so the models of a bank
        // differ in index only, while the colour tells the themes apart.
        const Bytes box = SampleObjectFile(SampleBox(1.0f, 2.0f, kWall[theme]));
        for (int i = 0; ok && i < kSampleWallModels[theme]; ++i) {
            ok = !box.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, box) != 0;
        }
        if (!WriteBankFile(folder + "/" + DataMgr_GetBankName(34 + theme) + ".bnk", writer, ok)) {
            return false;
        }
    }
    return true;
}

namespace {

// Node 0 rises 0.1 from frame 0 to the end frame.
Bytes EnemyMotionFile(float length) {
    // The channel and the motion share the range 0 to length, with a key at either end. Halfway
    // through, the linear key gives a rise of 0.05.
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0.0f, length);
    w.AddChannel(kxMotionChannelDesc{KX_NODE_TARGET_TRANSLATE_Y, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, length,
                                     0.0f, length},
                 std::vector<kxKeyFloat>{{0.0f, 0.0f}, {length, 0.1f}});
    return w.BuildFile(KX_TAG_NZMO);
}

// Each row of boxes supplies the first two arguments of SampleBox, and the row order becomes the
// object order. Models added before a failure stay in the writer, so the caller must not write the
// bank after a false result.
bool AddModels(DataBankWriter& writer, const float (*boxes)[2], int count, const float diffuse[4]) {
    for (int i = 0; i < count; ++i) {
        const Bytes model = SampleObjectFile(SampleBox(boxes[i][0], boxes[i][1], diffuse));
        if (model.empty() || writer.AddFile(0, DATABANK_TAG_ZMDL, model) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteSampleHazards(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kDebris[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const float kMine[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    static const float kPit[4] = {0.6f, 0.2f, 0.2f, 1.0f};
    static const float kClawbit[4] = {0.9f, 0.3f, 0.1f, 1.0f};
    static const float kSpike[4] = {0.3f, 0.2f, 0.6f, 1.0f};
    const std::vector<uint8_t> effect = SampleEffect();

    DataBankWriter obstacles;
    bool ok = !effect.empty();
    for (int i = 0; ok && i < 2; ++i) {  // the explosion, the mine's idle effect
        ok = obstacles.AddFile(0, DATABANK_TAG_FILS, effect.data(), effect.size()) != 0;
    }
    static const float kObstacleDebris[3][2] = {{0.36f, 0.48f}, {0.31f, 0.42f}, {0.31f, 1.21f}};
    static const float kMineBoxes[2][2] = {{0.75f, 1.5f}, {0.75f, 1.5f}};
    static const float kPitBoxes[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    // The && chain also fixes the numbering: debris become objects 0 to 2, the mine pair 3 and 4,
    // the pit pair 5 and 6. After the two effects these are files 2 to 8.
    ok = ok && AddModels(obstacles, kObstacleDebris, 3, kDebris) && AddModels(obstacles, kMineBoxes, 2, kMine) &&
         AddModels(obstacles, kPitBoxes, 2, kPit);
    if (!WriteBankFile(folder + "/" + DataMgr_GetBankName(37) + ".bnk", obstacles, ok)) {
        return false;
    }

    DataBankWriter enemies;
    ok = !effect.empty() && enemies.AddFile(0, DATABANK_TAG_FILS, effect.data(), effect.size()) != 0;
    static const float kClawbitDebris[3][2] = {{0.135f, 1.01f}, {0.124f, 0.127f}, {0.068f, 0.147f}};
    static const float kClawbitBoxes[2][2] = {{0.6f, 1.0f}, {0.6f, 1.0f}};
    static const float kSpikeDebris[3][2] = {{0.14f, 0.3f}, {0.06f, 0.3f}, {0.04f, 0.2f}};
    static const float kSpikeBoxes[2][2] = {{0.53f, 1.0f}, {0.53f, 1.0f}};
    ok = ok && AddModels(enemies, kClawbitDebris, 3, kClawbit) && AddModels(enemies, kClawbitBoxes, 2, kClawbit) &&
         AddModels(enemies, kSpikeDebris, 3, kSpike) && AddModels(enemies, kSpikeBoxes, 2, kSpike);
    // The effect and ten models fill files 0 to 10, so the first motion lands on file 11. The loop
    // variable only selects the length and does not place the entry; adding or removing a model
    // above would break the match with kSampleEnemyFirstMotion.
    for (int file = kSampleEnemyFirstMotion; ok && file <= kSampleEnemyLastMotion; ++file) {
        const Bytes motion = EnemyMotionFile(SampleEnemyMotionLength(file));
        ok = !motion.empty() && enemies.AddFile(0, DATABANK_TAG_ZMOT, motion) != 0;
    }
    return WriteBankFile(folder + "/" + DataMgr_GetBankName(38) + ".bnk", enemies, ok);
}

}  // namespace fsgen
