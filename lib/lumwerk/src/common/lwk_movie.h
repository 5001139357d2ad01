// Movies as textures: LwkMovie plays one movie file through the platform's movie contract and
// hands its frames to a texture list; LwkMovieManager is a fixed-size table of movies shared by
// name with reference counts. One manager exists per program behind a global pointer; without
// it movie textures are not created.
//
// Frames are decoded on demand on the main thread: a texture list that plays a movie takes the
// newest frame when it is bound for drawing, at most once per new frame. The movie's sound plays
// on the movie engine (plat::MovieSetAudioEngine) at the volume's attenuation, fed when a frame is
// taken. Movie paths are relative to the program's folder; absolute paths, paths with a ".."
// component and paths of 260 bytes or more are refused.
// Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>
#include <memory>

namespace plat {
class Movie;
class MovieClock;
} // namespace plat

class LwString;
class LwTextureList;

// The movie interface.
class HxlMovie : public LwkBase {
public:
    HxlMovie();
    ~HxlMovie() override;

    virtual int Load(const char* path) = 0;
    virtual int NoOperation(int value) = 0;
    virtual int Run() = 0;
    virtual int Stop() = 0;
    virtual int Pause() = 0;
    // Percent 0 (silent) to 100 (full).
    virtual int SetVolume(int percent) = 0;
    // Fraction of the duration.
    virtual int Seek(float fraction) = 0;
    virtual float GetPosition() = 0;
    virtual int IsValid() = 0;
    virtual int TakeState() = 0;
    // The texture list the movie feeds (not owned).
    virtual void SetTexture(LwTextureList* list);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetMode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    int GetState() const { return m_state; }

protected:
    int m_width;
    int m_height;
    int m_mode; // 1 at construction; not read
    int m_state;
};

class LwkMovie : public HxlMovie {
public:
    LwkMovie();
    ~LwkMovie() override;

    // Opens the movie (plat::MovieOpenDefault) and takes its frame size. A path that is null,
    // of 260 bytes or more, absolute, or with a ".." component, and a file that cannot be
    // opened, set the failed flag and answer 0. "\" separators are accepted.
    int Load(const char* path) override;
    int NoOperation(int value) override;
    int Run() override;
    int Stop() override;
    int Pause() override;
    // Sends the attenuation -(100 - percent)^2 in 1/100 dB.
    int SetVolume(int percent) override;
    // Positions at duration x fraction (single precision, truncated toward zero).
    int Seek(float fraction) override;
    // Position / duration; 0.0 when there is no duration.
    float GetPosition() override;
    int IsValid() override;
    int TakeState() override;
    void SetTexture(LwTextureList* list) override;

    // Copies the frame due now into the texture list when it is newer than the last one copied;
    // 1 when a frame was copied.
    int UpdateTexture();

    LwTextureList* GetTexture() const { return m_texture; }
    plat::Movie* GetPlayer() const { return m_player.get(); }

private:
    std::unique_ptr<plat::Movie> m_player;
    LwTextureList* m_texture; // not owned
    uint64_t m_lastSerial;
    bool m_hasFrame;
};

// The movie table interface.
class HxlMovieManager : public LwkBase {
public:
    struct Entry {
        LwkMovie* movie; // owned
        LwString* name;  // owned
        int references;
    };

    HxlMovieManager();
    ~HxlMovieManager() override;

    // An index, or -1.
    virtual int Load(const char* name) = 0;
    virtual int NoOperation(int value) = 0;
    virtual void Release(int index) = 0;
    virtual int AllValid() = 0;

protected:
    int m_tableSize;  // at least 1
    Entry* m_entries; // object heap
};

class LwkMovieManager : public HxlMovieManager {
public:
    // A table of `count` entries (1 when count <= 0); failed when it cannot be allocated.
    explicit LwkMovieManager(int count);
    // Deletes every entry's movie and name.
    ~LwkMovieManager() override;

    // The index of the entry holding `name` (exact bytes; its references grow), else the
    // lowest free entry with the movie newly loaded; -1 for a null or empty name, a full
    // table, or a movie that does not load (its entry is free again).
    int Load(const char* name) override;
    int NoOperation(int value) override;
    // One reference less; at 0 the movie is stopped and deleted with its name.
    void Release(int index) override;
    // 1 when every loaded movie is valid.
    int AllValid() override;

    LwkMovie* GetMovie(int index) const;
    int GetMovieWidth(int index) const;
    int GetMovieHeight(int index) const;
    int RunMovie(int index);
    int PauseMovie(int index);
    int StopMovie(int index);

    int GetTableSize() const { return m_tableSize; }
    // References of entry `index`, 0 when out of range.
    int GetReferences(int index) const;
};

// Replaces any existing manager by one of `count` entries; 0 when it cannot be allocated.
int LwkCreateMovieManager(int count);
void LwkDestroyMovieManager();
LwkMovieManager* LwkGetMovieManager();

// The clock movies opened from now on follow (null: the system clock). For tests.
void LwkSetMovieClock(plat::MovieClock* clock);
