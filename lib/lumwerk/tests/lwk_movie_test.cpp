/*
 * Tests movie playback against a fake player, so no real file is decoded. The opener installed in
 * the platform layer creates FakeMovie objects that write what they are told into a FakeLog, and
 * the tests read and change that log to see what reached the player. The manager shares movies by
 * name in a table of counted entries, and a texture list copies movie frames into its texture when
 * it is bound. The opener is global and holds a pointer to the log, so the manager has to be
 * destroyed and the opener reset before the log goes away.
 */
#include "common/lwk_movie.h"

#include "common/lwk_texture_list.h"
#include "kernel/lwk_texture_state.h"
#include "lwk_texture_testing.h"

#include "platform/movie.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the fake movies of a test saw.
struct FakeLog {
    std::vector<std::string> opened; // paths handed to the opener
    std::vector<std::string> refused;
    // Raised by the constructor and lowered by the destructor of FakeMovie, so 0 means that
    // nothing has leaked.
    int alive = 0;
    int runs = 0, stops = 0;
    // The attenuations expected in these tests are zero or negative, so 1 marks a volume that was
    // never set.
    int32_t volume = 1;
    // -1 means that no seek has arrived; Position() reports it as 0.
    int64_t position = -1;
    uint32_t width = 4, height = 2;
    // Identifies the current frame. A test can change the shade without the serial to imitate a
    // frame that is not new.
    uint64_t serial = 1;
    uint8_t shade = 0x40; // every byte of the frame
};

// A 10-second movie of a solid frame whose serial and shade the test sets.
class FakeMovie : public plat::Movie {
public:
    explicit FakeMovie(FakeLog* log) : log_(log) { ++log_->alive; }
    ~FakeMovie() override { --log_->alive; }
    uint32_t Width() const override { return log_->width; }
    uint32_t Height() const override { return log_->height; }
    int64_t Duration() const override { return 10 * plat::kMovieUnitsPerSecond; }
    // The comma operator records the call and then answers true.
    bool Run() override { return ++log_->runs, true; }
    bool Pause() override { return true; }
    bool Stop() override { return ++log_->stops, true; }
    bool SetPosition(int64_t units) override { return log_->position = units, true; }
    int64_t Position() override { return log_->position < 0 ? 0 : log_->position; }
    bool SetVolume(int32_t attenuation) override { return log_->volume = attenuation, true; }
    int32_t Volume() const override { return log_->volume; }
    // Rows hold three bytes per pixel, padded to a multiple of four: width 4 gives 12 bytes, width
    // 5 would give 16. The returned pointer refers to a member, so it lasts until the next call or
    // the end of the movie.
    const uint8_t* CurrentFrame(uint32_t* pitch, uint64_t* serial) override {
        *pitch = (log_->width * 3 + 3) & ~3u;
        frame_.assign(size_t(*pitch) * log_->height, log_->shade);
        *serial = log_->serial;
        return frame_.data();
    }
    bool IsPlaying() const override { return log_->runs > log_->stops; }

private:
    // Not owned; the log has to outlive the movie, whose destructor still writes to it.
    FakeLog* log_;
    std::vector<uint8_t> frame_;
};

// Opens every path except those whose name begins with "bad".
std::unique_ptr<plat::Movie> OpenFake(const char* path, plat::MovieClock*, void* user) {
    // `user` is the log pointer given to MovieSetOpener.
    auto* log = static_cast<FakeLog*>(user);
    std::string name = path;
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test.
    if (name.rfind("bad", 0) == 0) {
        log->refused.push_back(name);
        return nullptr;
    }
    log->opened.push_back(name);
    return std::make_unique<FakeMovie>(log);
}

struct FakeBackend {
    FakeBackend() { plat::MovieSetOpener(OpenFake, &log); }
    // The body runs before the members are destroyed, so movies still loaded are deleted while the
    // log and the heaps exist. Resetting the opener then drops the pointer to the log.
    ~FakeBackend() {
        LwkDestroyMovieManager();
        plat::MovieSetOpener(nullptr, nullptr);
    }
    lwktest::ScopedHeaps heaps;
    FakeLog log;
};

TEST(LwkMovieManager, SharesMoviesByNameUntilTheLastRelease) {
    FakeBackend f;
    // Ids are indexes into the table, so with two entries 0 and 1 are the valid ones.
    ASSERT_EQ(LwkCreateMovieManager(2), 1);
    LwkMovieManager* movies = LwkGetMovieManager();
    ASSERT_NE(movies, nullptr);
    const int a = movies->Load("a.avi");
    ASSERT_EQ(a, 0);
    EXPECT_EQ(movies->Load("a.avi"), a);
    EXPECT_EQ(f.log.opened.size(), 1u) << "the second load shares the movie";
    EXPECT_EQ(movies->GetReferences(a), 2);
    EXPECT_EQ(movies->GetMovieWidth(a), 4);
    EXPECT_EQ(movies->GetMovieHeight(a), 2);
    movies->Release(a);
    // The first release only lowers the count from 2 to 1; the second one frees the entry.
    EXPECT_NE(movies->GetMovie(a), nullptr);
    movies->Release(a);
    EXPECT_EQ(movies->GetMovie(a), nullptr);
    EXPECT_EQ(f.log.alive, 0);
    EXPECT_EQ(f.log.stops, 1) << "stopped before it is deleted";
    movies->Release(a); // an empty entry is left alone
    EXPECT_EQ(movies->GetReferences(a), 0);
}

TEST(LwkMovieManager, FullTablesAndFailedLoads) {
    FakeBackend f;
    ASSERT_EQ(LwkCreateMovieManager(2), 1);
    LwkMovieManager* movies = LwkGetMovieManager();
    EXPECT_EQ(movies->Load("bad.avi"), -1);
    EXPECT_EQ(f.log.refused.size(), 1u);
    EXPECT_EQ(movies->GetReferences(0), 0) << "the failed load frees its entry";
    EXPECT_EQ(movies->Load("a.avi"), 0) << "and the next load takes it";
    EXPECT_EQ(movies->Load("b.avi"), 1);
    EXPECT_EQ(movies->Load("c.avi"), -1) << "a full table";
    EXPECT_EQ(movies->Load(""), -1);
    EXPECT_EQ(movies->Load(nullptr), -1);
    EXPECT_EQ(movies->AllValid(), 1);
    EXPECT_EQ(movies->GetMovie(2), nullptr);
    EXPECT_EQ(movies->GetMovie(-1), nullptr);
    // Ids outside the table are answered with 0 or null instead of being used as an index.
    EXPECT_EQ(movies->RunMovie(5), 0);
    EXPECT_EQ(movies->RunMovie(1), 1);
    movies->Release(0);
    // Entry 0 is free again while entry 1 is still taken, so the new movie gets the lower id.
    EXPECT_EQ(movies->Load("c.avi"), 0);
    // The destructor deletes what is still loaded.
    LwkDestroyMovieManager();
    EXPECT_EQ(f.log.alive, 0);

    ASSERT_EQ(LwkCreateMovieManager(0), 1);
    EXPECT_EQ(LwkGetMovieManager()->GetTableSize(), 1) << "at least one entry";
}

TEST(LwkMovie, VolumeAndSeekReachThePlayer) {
    FakeBackend f;
    LwkMovie movie;
    EXPECT_EQ(movie.Run(), 0) << "nothing loaded";
    EXPECT_EQ(movie.SetVolume(50), 0);
    ASSERT_EQ(movie.Load("clip.avi"), 1);
    struct {
        int percent;
        int32_t attenuation;
    } volumes[] = {{50, -2500}, {100, 0}, {0, -10000}, {90, -100}};
    // The attenuation is minus the square of the missing percentage: 50 gives -(50 * 50) = -2500,
    // 90 gives -(10 * 10) = -100, and 0 gives -10000.
    for (const auto& v : volumes) {
        EXPECT_EQ(movie.SetVolume(v.percent), 1);
        EXPECT_EQ(f.log.volume, v.attenuation) << v.percent;
    }
    EXPECT_EQ(movie.Seek(0.5f), 1);
    EXPECT_EQ(f.log.position, 50000000);
    // GetPosition uses the scale of Seek, so 0.5 comes back after passing through the player's
    // units.
    EXPECT_FLOAT_EQ(movie.GetPosition(), 0.5f);
    EXPECT_EQ(movie.Seek(0.0f), 1);
    EXPECT_EQ(f.log.position, 0);
    EXPECT_EQ(movie.Run(), 1);
    EXPECT_EQ(movie.Stop(), 1);
    EXPECT_EQ(movie.TakeState(), 0);
    EXPECT_EQ(movie.NoOperation(3), 0);
}

TEST(LwkMovie, PathsFromDataAreCheckedBeforeAnythingOpens) {
    FakeBackend f;
    // The limit falls between 259 and 260 bytes, and the table holds a path on either side of it.
    const std::string long_path = std::string(256, 'm') + ".avi"; // 260 bytes
    struct Case {
        std::string path;
        bool accepted;
        const char* opened; // the host path the opener receives; null: not checked
    } cases[] = {
        {"movies\\intro.avi", true, "movies/intro.avi"},
        {"intro.avi", true, "intro.avi"},
        {"a/..b/c..avi", true, "a/..b/c..avi"},
        {std::string(255, 'm') + ".avi", true, nullptr}, // 259 bytes, the longest accepted
        {long_path, false, nullptr},
        {"/tmp/intro.avi", false, nullptr},
        {"\\movies\\intro.avi", false, nullptr},
        {"C:\\movies\\intro.avi", false, nullptr},
        {"movies/../../etc/intro.avi", false, nullptr},
        {"..\\intro.avi", false, nullptr},
        {"movies\\..", false, nullptr},
        {"", false, nullptr},
    };
    // Accepted paths reach the opener with backslashes turned into slashes. Rooted paths, drive
    // letters and a ".." that forms a whole path component are refused, whichever slash is used;
    // dots inside a name, as in "..b" or "c..avi", are allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 40));
        // The log serves all the cases, so paths opened by the previous one must be removed before
        // counting.
        f.log.opened.clear();
        LwkMovie movie;
        EXPECT_EQ(movie.Load(c.path.c_str()), c.accepted ? 1 : 0);
        EXPECT_EQ(movie.IsValid(), c.accepted ? 1 : 0);
        ASSERT_EQ(f.log.opened.size(), c.accepted ? 1u : 0u) << "refused paths never reach the opener";
        if (c.opened) {
            EXPECT_EQ(f.log.opened[0], c.opened);
        }
    }
    LwkMovie failed;
    EXPECT_EQ(failed.Load(nullptr), 0);
    // The same path loads into a fresh movie in the table above, so the refusal comes from the
    // earlier failed load.
    EXPECT_EQ(failed.Load("intro.avi"), 0) << "a failed movie refuses everything";
    EXPECT_EQ(failed.Run(), 0);
}

TEST(LwkMovie, ATextureListShowsEachNewFrameOnceWhenBound) {
    // The device layer takes the place of FakeBackend here, so the opener and the manager are set
    // up and taken down by hand.
    lwktest::DeviceLayer d;
    ASSERT_EQ(d.created, 1);
    FakeLog log;
    plat::MovieSetOpener(OpenFake, &log);
    ASSERT_EQ(LwkCreateMovieManager(4), 1);
    {
        // The list lives in its own scope so that its destructor runs while the manager still
        // exists and the release can be checked.
        LwTextureList list;
        // The upper-case extension is still recognised as a movie.
        ASSERT_EQ(list.Load(nullptr, 0, "movies\\clip.AVI"), 1);
        EXPECT_EQ(list.GetMovieId(), 0);
        EXPECT_EQ(log.runs, 1) << "the movie starts";
        ASSERT_EQ(list.GetCount(), 1);
        plat::GfxTexture* texture = list.GetTexture(0);
        plat::GfxSurfaceDesc desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), plat::kGfxOk);
        EXPECT_EQ(desc.width, 4u);
        EXPECT_EQ(desc.height, 2u);
        EXPECT_NE(desc.usage & plat::kGfxUsageDynamic, 0u);
        EXPECT_EQ(LwkGetMovieManager()->GetMovie(0)->GetTexture(), &list);

        LwkTextureState state;
        EXPECT_EQ(list.Bind(&state, 0), 1);
        // The frame is 4 by 2, so there are 8 texels. The three equal bytes of a pixel become
        // 0xFF404040, with the alpha filled in as opaque.
        EXPECT_EQ(lwktest::ReadTexels(texture), std::vector<uint32_t>(8, 0xFF404040u));
        // The same frame is not copied again; a new one is.
        lwktest::FillTexels(texture, 0);
        log.shade = 0x90;
        EXPECT_EQ(list.Bind(&state, 0), 1);
        EXPECT_EQ(lwktest::ReadTexels(texture), std::vector<uint32_t>(8, 0u));
        log.serial = 2;
        EXPECT_EQ(list.Bind(&state, 0), 1);
        EXPECT_EQ(lwktest::ReadTexels(texture), std::vector<uint32_t>(8, 0xFF909090u));
    }
    EXPECT_EQ(log.alive, 0) << "the list released the movie";
    EXPECT_EQ(LwkGetMovieManager()->GetMovie(0), nullptr);

    // A movie that does not load fails the list (no empty list stands in for it).
    LwTextureList missing;
    EXPECT_EQ(missing.Load(nullptr, 0, "bad.avi"), 0);
    EXPECT_TRUE(missing.IsFailed());
    EXPECT_EQ(missing.GetMovieId(), -1);
    // Loading through the resource function reports the failure as null, where the calls above
    // leave a failed list object.
    EXPECT_EQ(LwTextureResourceLoad(nullptr, 0, "bad.wmv"), nullptr);
    LwTextureList far_away;
    // The fake opener would take this name, so the failure comes from the path check.
    EXPECT_EQ(far_away.Load(nullptr, 0, "../clip.mpg"), 0);

    // The manager goes before the opener is reset and before `log` leaves scope.
    LwkDestroyMovieManager();
    plat::MovieSetOpener(nullptr, nullptr);
}

} // namespace
