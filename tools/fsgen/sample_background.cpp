/*
 * Builds two sample banks, scenery and water, out of coloured boxes and two small motions. Both
 * writers work alike: each box becomes a model file, is checked for emptiness and is added to a
 * DataBankWriter, and the bank goes to disk only after the last add has succeeded. The flag ok
 * carries the first failure through the rest of the function, so later adds are skipped. The order
 * of the adds matters, because files are numbered in that order while objects are counted apart:
 * in the scenery bank, file 5 is object 3.
 */
#include "sample_background.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "sample_box.h"

#include "kx/kx_camera.h"
#include "kx/kx_camera_writer.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace fsgen {

namespace {

constexpr int kBackgroundBank = 24;

// A point light high above the stage whose intensity falls to half over the motion, repeating.
std::vector<unsigned char> LightMotionFile() {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZLI);
    const uint32_t head[2] = {KX_LIGHT_POINT, 0};
    // The second word of the head is a pointer still unset. Its position is kept so that
    // SetPointer can fill that word, four bytes in, once the light block has a place.
    const uint32_t at = writer.Append(head, sizeof(head));
    kxLightDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float position[3] = {0.0f, 100.0f, 0.0f};
    kxInitPointLight(&desc, colour, 1.0f, position, 50.0f, 400.0f);
    const uint32_t blockAt = writer.Append(&desc, kxGetLightDescSize(KX_LIGHT_POINT));
    writer.SetPointer(at + 4, blockAt);

    const float frames = kSampleBackgroundLightFrames;
    kxMotionWriter motion(KX_MOTION_LIGHT | KX_MOTION_REPEAT, 0.0f, frames);
    const kxMotionChannelDesc intensity = {0x2000000, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, frames, 0.0f,
                                           frames};
    // Linear keys: 1 at frame 0 and 0.5 at frame 60 give 0.75 at frame 30.
    motion.AddChannel(intensity, std::vector<kxKeyFloat>{{0.0f, 1.0f}, {frames, 0.5f}});
    // Goes into the same writer as the light, so one file holds both chunks.
    motion.Write(&writer, KX_TAG_NZML);
    return writer.Build();
}

// Node 0 turns once about y over the motion.
std::vector<unsigned char> NodeMotionFile() {
    const float frames = kSampleBackgroundMotionFrames;
    kxMotionWriter w(KX_MOTION_NODE, 0.0f, frames);
    const kxMotionChannelDesc turn = {
        KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT32, KX_KEY_LINEAR, 0, 0.0f, frames, 0.0f, frames};
    // 0x10000 is one whole turn, so frame 10 of 40 stands at 0x4000, a quarter. Unlike the light
    // motion, this one carries no repeat flag.
    w.AddChannel(turn, std::vector<kxKeyInt>{{0.0f, 0}, {frames, 0x10000}});
    return w.BuildFile(KX_TAG_NZMO);
}

} // namespace

bool WriteSampleBackground(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kRockColours[3][4] = {
        {0.45f, 0.4f, 0.35f, 1.0f}, {0.5f, 0.45f, 0.4f, 1.0f}, {0.35f, 0.33f, 0.3f, 1.0f}};
    DataBankWriter writer;
    bool ok = true;
    // The sizes grow with i: 3 and 4, 4 and 6, then 5 and 8. An empty model or a zero from AddFile
    // ends the loop.
    for (int i = 0; ok && i < 3; ++i) {
        const std::vector<unsigned char> rock =
            SampleObjectFile(SampleBox(3.0f + float(i), 4.0f + 2.0f * float(i), kRockColours[i]));
        ok = !rock.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, rock) != 0;
    }
    const std::vector<unsigned char> light = LightMotionFile();
    ok = ok && !light.empty() && writer.AddFile(0, DATABANK_TAG_ZLIT, light) != 0;
    const std::vector<unsigned char> motion = NodeMotionFile();
    ok = ok && !motion.empty() && writer.AddFile(0, DATABANK_TAG_ZMOT, motion) != 0;
    // Objects 3 and 4, after the motions so that their file numbers stay: the staff roll's sea
    // floor, a wide low slab and a wider, thinner one.
    static const float kFloorColours[2][4] = {{0.2f, 0.35f, 0.45f, 1.0f}, {0.15f, 0.3f, 0.4f, 1.0f}};
    // Sizes 20 and 0.5, then 30 and 0.3; these become files 5 and 6.
    for (int i = 0; ok && i < 2; ++i) {
        const std::vector<unsigned char> floor =
            SampleObjectFile(SampleBox(20.0f + 10.0f * float(i), 0.5f - 0.2f * float(i), kFloorColours[i]));
        ok = !floor.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, floor) != 0;
    }
    const std::string path = folder + "/" + DataMgr_GetBankName(kBackgroundBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

bool WriteSampleWater(const std::string& folder) {
    constexpr int kWaterBank = 44;
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kColour[4] = {0.3f, 0.5f, 0.7f, 1.0f};
    DataBankWriter writer;
    bool ok = true;
    for (int i = 0; ok && i < 4; ++i) {
        const std::vector<unsigned char> slab = SampleObjectFile(SampleBox(4.0f + float(i), 0.2f, kColour));
        ok = !slab.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, slab) != 0;
    }
    // Must follow the four slabs to become object 4.
    const std::vector<unsigned char> backdrop = SampleObjectFile(SampleBox(12.0f, 24.0f, kColour));
    ok = ok && !backdrop.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, backdrop) != 0;
    const std::string path = folder + "/" + DataMgr_GetBankName(kWaterBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace fsgen
