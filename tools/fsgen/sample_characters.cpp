#include "sample_characters.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "runner/character.h"
#include "sample_box.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cstdio>
#include <vector>

namespace fsgen {

namespace {

// The runner skeleton: a chain of nodes up from the feet (effects use nodes 45 and 49, the
// cameras node 7, the ball spins node 1).
constexpr int kSkeletonNodes = 50;
constexpr float kNodeStep = 0.024f;

// A box of the given half size standing on the origin, rigid on node 0 of a skeleton of `nodes`
// nodes, lit with the diffuse colour.
kxObjectDesc BoxObject(int nodes, float halfWidth, float height, const float diffuse[4]) {
    kxObjectDesc d = SampleBox(halfWidth, height, diffuse);
    SampleNodeChain(&d, nodes, kNodeStep);
    return d;
}

// A node motion of `frames` frames: node 1 turns once about x (the ball's spin; a lean of the
// runner's hips), node 7 sways a little about z.
std::vector<unsigned char> MotionFile(float frames) {
    kxMotionWriter w(KX_MOTION_NODE, 0.0f, frames);
    auto channel = [frames](uint32_t target, int32_t node) {
        return kxMotionChannelDesc{target | KX_TARGET_INT32, KX_KEY_LINEAR, node, 0.0f, frames, 0.0f, frames};
    };
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_X, 1), std::vector<kxKeyInt>{{0.0f, 0}, {frames, 0x10000}});
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_Z, 7), std::vector<kxKeyInt>{{0.0f, -0x200}, {frames, 0x200}});
    return w.BuildFile(KX_TAG_NZMO);
}

bool WriteBank(const std::string& path, const std::vector<std::vector<unsigned char>>& models,
               const std::vector<std::vector<unsigned char>>& motions, int motionsAt) {
    DataBankWriter writer;
    bool ok = true;
    int file = 0;
    size_t nextModel = 0, nextMotion = 0;
    const int total = int(models.size() + motions.size());
    for (; ok && file < total; ++file) {
        const bool motion = (file >= motionsAt && nextMotion < motions.size()) || nextModel >= models.size();
        const std::vector<unsigned char>& bytes = motion ? motions[nextMotion++] : models[nextModel++];
        ok = !bytes.empty() && writer.AddFile(0, motion ? DATABANK_TAG_ZMOT : DATABANK_TAG_ZMDL, bytes) != 0;
    }
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace

float SampleCharacterMotionLength(int id) {
    if (id == 16 || id == 17) {
        return 12.0f;
    }
    if (id >= 8 && id <= 10) {
        return 40.0f;
    }
    return 30.0f;
}

bool WriteSampleCharacters(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kBody[4] = {0.3f, 0.45f, 0.9f, 1.0f};
    static const float kBall[4] = {0.2f, 0.3f, 0.8f, 1.0f};
    static const float kShadow[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    const std::vector<unsigned char> runner = SampleObjectFile(BoxObject(kSkeletonNodes, 0.25f, 1.1f, kBody));
    const std::vector<unsigned char> ball = SampleObjectFile(BoxObject(2, 0.3f, 0.6f, kBall));
    const std::vector<unsigned char> shadow = SampleObjectFile(BoxObject(1, 0.35f, 0.01f, kShadow));
    std::vector<std::vector<unsigned char>> motions;
    for (int id = 0; id < kCharacterMotionCount; ++id) {
        motions.push_back(MotionFile(SampleCharacterMotionLength(id)));
    }

    for (int type = 0; type < kCharacterTypeCount; ++type) {
        int32_t bank = 0, modelObject = 0, ballObject = 0, firstMotion = 0;
        CharacterTypeData(type, &bank, &modelObject, &ballObject, &firstMotion);
        const std::string path = folder + "/" + DataMgr_GetBankName(bank) + ".bnk";
        bool ok;
        if (type == 0) {
            // Shadow, model and ball are objects 0 to 2; the motions follow.
            ok = WriteBank(path, {shadow, runner, ball}, motions, firstMotion);
        } else if (type == 1) {
            // Model, ball, the second ball model (object 2) and its motion (file 3).
            std::vector<std::vector<unsigned char>> withExtra = {MotionFile(30.0f)};
            withExtra.insert(withExtra.end(), motions.begin(), motions.end());
            ok = WriteBank(path, {runner, ball, ball}, withExtra, 3);
        } else {
            ok = WriteBank(path, {runner, ball}, motions, firstMotion);
        }
        if (!ok) {
            return false;
        }
    }
    // The common bank: the invisible carrier at object 0.
    const std::vector<unsigned char> carrier = SampleObjectFile(BoxObject(1, 0.05f, 0.1f, kShadow));
    return WriteBank(folder + "/" + DataMgr_GetBankName(0) + ".bnk", {carrier}, {}, 1);
}

}  // namespace fsgen
