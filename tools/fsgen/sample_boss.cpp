/*
 * Builds the boss bank in memory as an ordered list of files, then packs and writes it.
 * WriteSampleBoss fills the list in bank order, with Box making the models and MotionFile the
 * motions, and a second pass tags each entry by its position in the list. The order of the pushes
 * and that tagging rule must therefore change together.
 */
#include "sample_boss.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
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

constexpr int kBossBank = 43;
constexpr float kNodeStep = 0.05f;

using Bytes = std::vector<unsigned char>;

// A box of the given half size standing on the origin, rigid on node 0 of a chain of `nodes`
// nodes going up, lit with the diffuse colour.
kxObjectDesc Box(int nodes, float halfWidth, float height, const float diffuse[4]) {
    kxObjectDesc d = SampleBox(halfWidth, height, diffuse);
    // The chain replaces the node SampleBox made, while the mesh stays on node 0, so motions of
    // higher nodes leave the box itself still.
    SampleNodeChain(&d, nodes, kNodeStep);
    return d;
}

Bytes MotionFile(int file) {
    const float start = kSampleBossMotionStart;
    // File 8 gives 8 % 7 = 1, so its motion runs from frame 2 to frame 40.
    const float end = SampleBossMotionEnd(file);
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, start, end);
    auto channel = [start, end](uint32_t target, int32_t node) {
        return kxMotionChannelDesc{target, KX_KEY_LINEAR | KX_MOTION_CLAMP, node, start, end, start, end};
    };
    w.AddChannel(channel(KX_NODE_TARGET_TRANSLATE_X, kSampleBossSwayNode),
                 std::vector<kxKeyFloat>{{start, 0.0f}, {end, 1.0f}});
    w.AddChannel(channel(KX_NODE_TARGET_TRANSLATE_Z, kSampleBossReachNode),
                 std::vector<kxKeyFloat>{{start, 0.0f}, {end, 2.0f}});
    return w.BuildFile(KX_TAG_NZMO);
}

}  // namespace

bool WriteSampleBoss(const std::string& folder, const std::vector<std::vector<unsigned char>>& objects2to4) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kRocket[4] = {0.8f, 0.3f, 0.2f, 1.0f};
    static const float kStandIn[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const float kBody[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    static const float kShadow[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    std::vector<Bytes> files;
    files.push_back(MotionFile(0));
    files.push_back(SampleObjectFile(Box(1, 0.1f, 0.6f, kRocket)));
    for (int i = 1; i <= 4; ++i) {
        // Object i takes entry i - 2, so object 2 reads entry 0. For object 1 the subtraction
        // wraps to a huge index, which the i >= 2 test keeps from being used. An empty entry
        // counts as missing.
        const size_t given = size_t(i - 2);
        const bool have = i >= 2 && given < objects2to4.size() && !objects2to4[given].empty();
        files.push_back(have ? objects2to4[given] : SampleObjectFile(Box(1, 0.2f, 0.2f, kStandIn)));
    }
    files.push_back(SampleObjectFile(Box(kSampleBossBodyNodes, 0.6f, 2.0f, kBody)));
    files.push_back(SampleObjectFile(Box(1, 0.5f, 0.01f, kShadow)));
    for (int file = kSampleBossFirstMotion; file <= kSampleBossLastMotion; ++file) {
        files.push_back(MotionFile(file));
    }

    DataBankWriter writer;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const bool motion = i == 0 || int(i) >= kSampleBossFirstMotion;
        // An empty entry is how a failed object writer shows up here; the first failure ends the
        // loop and no bank is written.
        ok = !files[i].empty() && writer.AddFile(0, motion ? DATABANK_TAG_ZMOT : DATABANK_TAG_ZMDL, files[i]) != 0;
    }
    const std::string path = folder + "/" + DataMgr_GetBankName(kBossBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace fsgen
