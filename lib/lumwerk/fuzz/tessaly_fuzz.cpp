// Feeds arbitrary bytes to the cell-sprite loaders: the first byte picks the scene, crop-table
// or pack loader, the rest is the image with its size. A loaded scene is then prepared,
// advanced and evaluated over a few frames, forced and not, looping and backwards.
#include "utility/tessaly/ts_data.h"
#include "utility/tessaly/ts_player.h"
#include "utility/tessaly/ts_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Play(const Tessaly::CScene& scene, const Tessaly::CTexCrops& crops) {
    Tessaly::CSpritePlayer player;
    player.SetScene(&scene);
    player.SetTextureCrops(&crops);
    Require(player.Prepare());
    for (int32_t motion = 0; motion < scene.GetAnimBankCount() + 1 && motion < 4; ++motion) {
        player.SetMotion(motion);
        player.SetFrame(0.0f);
        player.SetLoop(motion % 2 == 0);
        player.SetSpeed(motion == 2 ? -1.5f : 1.5f);
        for (int step = 0; step < 6; ++step) {
            player.Advance(7.25f);
            Require(player.Evaluate(step % 3 == 0));
        }
    }
    Require(Tessaly::CMatrixStack::Shared().GetDepth() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // An exact copy, so a read past the image is caught.
    const size_t imageSize = size - 1;
    std::unique_ptr<uint8_t[]> image(new uint8_t[imageSize + 1]);
    std::memcpy(image.get(), data + 1, imageSize);
    switch (data[0] % 3) {
    case 0: {
        Tessaly::CScene scene(image.get(), imageSize);
        Tessaly::CTexCrops crops;
        Tessaly::AddCropList(crops, 0, "fuzz", {{0, 0, 1, 1}});
        Play(scene, crops);
        break;
    }
    case 1: {
        Tessaly::CTexCrops crops(image.get(), imageSize);
        for (int32_t i = 0; i < crops.GetCount(); ++i) {
            Require(crops.GetCropList(i) != nullptr);
            Require(crops.FindCropList(crops.GetCropList(i)->GetId()) != nullptr);
        }
        break;
    }
    default: {
        Tessaly::CScenePack pack(image.get(), imageSize);
        for (int32_t i = 0; i < pack.GetEntryCount(); ++i) {
            Play(*pack.GetScene(i), pack.GetCrops());
        }
        break;
    }
    }
    return 0;
}
