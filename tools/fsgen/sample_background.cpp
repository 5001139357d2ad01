#include "sample_background.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "sample_box.h"
#include "sample_table_banks.h"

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
    motion.AddChannel(intensity, std::vector<kxKeyFloat>{{0.0f, 1.0f}, {frames, 0.5f}});
    motion.Write(&writer, KX_TAG_NZML);
    return writer.Build();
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
    for (int i = 0; ok && i < 3; ++i) {
        const std::vector<unsigned char> rock =
            SampleObjectFile(SampleBox(3.0f + float(i), 4.0f + 2.0f * float(i), kRockColours[i]));
        ok = !rock.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, rock) != 0;
    }
    const std::vector<unsigned char> light = LightMotionFile();
    ok = ok && !light.empty() && writer.AddFile(0, DATABANK_TAG_ZLIT, light) != 0;
    const std::vector<unsigned char> motion = SampleTurnMotionFile(kSampleBackgroundMotionFrames);
    ok = ok && !motion.empty() && writer.AddFile(0, DATABANK_TAG_ZMOT, motion) != 0;
    // The scenery models the resource table names after the rocks follow the motions, which keep
    // their file numbers: object 3 (file 5) the distant scenics, object 4 (file 6) the sky dome.
    ok = ok && AddTableModels(&writer, kBackgroundBank, 3, 4);
    // The sky dome: a box far larger than the stretch of track in view, seen from inside (the
    // sample material is two-sided). It glows in its own colour whatever the stage's lights.
    kxObjectDesc skyBox = SampleBox(kSampleSkyHalfWidth, kSampleSkyHeight, kSampleSkyColour);
    for (kxColourBlock& colours : skyBox.colour_blocks) {
        std::memcpy(colours.emissive, kSampleSkyColour, sizeof colours.emissive);
        std::memset(colours.ambient, 0, sizeof colours.ambient);
        std::memset(colours.diffuse, 0, sizeof colours.diffuse);
        colours.ambient[3] = 1.0f;
        colours.diffuse[3] = 1.0f;
    }
    const std::vector<unsigned char> sky = SampleObjectFile(skyBox);
    ok = ok && !sky.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, sky) != 0;
    const std::string path = folder + "/" + DataMgr_GetBankName(kBackgroundBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace fsgen
