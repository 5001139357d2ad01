// One frame of the sample credit and info sprite players (Advance, then Evaluate of every cast)
// against a plain loop transforming as many quad corners by 3 x 3 matrices, on the same run.
#include "bench_ratio.h"

#include "sample_sprites.h"
#include "utility/tessaly/ts_player.h"

#include <cstdio>
#include <vector>

namespace {

struct Sprite {
    explicit Sprite(int bank, int entry)
        : image(fsgen::SpriteEntryImage(bank, entry)), scene(image.data(), image.size()) {
        const std::vector<unsigned char> cropImage = fsgen::SpriteStripCrops();
        crops = Tessaly::CTexCrops(cropImage.data(), cropImage.size());
        player.SetScene(&scene);
        player.SetTextureCrops(&crops);
        player.Prepare();
        player.SetLoop(true);
        player.SetMotion(8);
    }
    std::vector<unsigned char> image;
    Tessaly::CScene scene;
    Tessaly::CTexCrops crops;
    Tessaly::CSpritePlayer player;
};

// The credit line's players: seven labels and six digit cells per side, and the popup.
constexpr int kCreditPlayers = 2 * (7 + 6) + 7;
// The info widget's 23 players.
constexpr int kInfoPlayers = 23;

void BM_SpriteFrame_CreditAndInfo(benchmark::State& state) {
    std::vector<Sprite*> sprites;
    for (int i = 0; i < kCreditPlayers; ++i) sprites.push_back(new Sprite(1, i % 2 == 0 ? 11 : 4 + i % 6));
    for (int i = 0; i < kInfoPlayers; ++i) sprites.push_back(new Sprite(46, 5 + i));
    for (Sprite* s : sprites) {
        if (s->scene.GetFamilyCount() == 0) {
            state.SkipWithError("a sample scene did not load");
            return;
        }
    }
    for (auto _ : state) {
        for (Sprite* s : sprites) {
            s->player.Advance(1.0f);
            s->player.Evaluate(false);
        }
        benchmark::DoNotOptimize(sprites.front()->player.GetDrawRecord(0));
    }
    for (Sprite* s : sprites) delete s;
}

// Four corners per player through one 3 x 3 matrix each.
void BM_SpriteFrame_PlainCorners(benchmark::State& state) {
    const int players = kCreditPlayers + kInfoPlayers;
    std::vector<Tessaly::CMatrix3> matrices(size_t(players), Tessaly::IdentityMatrix3());
    for (int i = 0; i < players; ++i) matrices[size_t(i)].m[0][2] = float(i);
    std::vector<float> out(size_t(players) * 8);
    const float cx[4] = {-8, 8, -8, 8};
    const float cy[4] = {-8, -8, 8, 8};
    for (auto _ : state) {
        for (int i = 0; i < players; ++i) {
            for (int k = 0; k < 4; ++k) {
                Tessaly::TransformPoint(matrices[size_t(i)], cx[k], cy[k], &out[size_t(i) * 8 + k * 2],
                                        &out[size_t(i) * 8 + k * 2 + 1]);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SpriteFrame_CreditAndInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpriteFrame_PlainCorners)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("sprite frame", "BM_SpriteFrame_CreditAndInfo", "BM_SpriteFrame_PlainCorners");
        double seconds = 0.0;
        if (reporter.Seconds("BM_SpriteFrame_CreditAndInfo", &seconds)) {
            std::printf("%sBM_SpriteFrame_CreditAndInfo %.4f ms (%.3f%% of the 16.683 ms frame at 59.94 Hz)\n",
                        reporter.BriefMark(), seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
        }
    });
}
