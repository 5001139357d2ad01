/*
 * Makes sample movies with colour bars, a sine tone and a frame number that a program can read
 * back from the decoded picture. MovieWriteSample paints the frames with MovieSampleFrame into a
 * raw file in a scratch folder, adds a raw tone file when audio is asked for, and has ffmpeg
 * encode both into one MPEG file. MovieReadFrameNumber undoes the painting, so both sides must
 * agree on BlockSize, kNumberBits and the position of the number strip.
 */
#include "platform/movie_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Frame numbers are painted and read modulo 256; the width of a number cell follows from this
// count too.
constexpr int kNumberBits = 8;

// Limited-range Y, U, V of the eight bars, from their 75 % RGB through BT.601.
void BarYuv(int bar, uint8_t* y, uint8_t* u, uint8_t* v) {
    static const uint8_t kRgb[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    double r = kRgb[bar][0], g = kRgb[bar][1], b = kRgb[bar][2];
    // Bar 0 (191, 191, 191) gives 16 + 219 * 191 / 255 = 180 for Y, while its U and V terms cancel
    // out to 128.
    double yy = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    double uu = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    double vv = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    *y = uint8_t(std::lround(yy));
    *u = uint8_t(std::lround(uu));
    *v = uint8_t(std::lround(vv));
}

// Side of one square number cell: an eighth of the width, rounded down to even and at least 2.
// Width 100 gives 12, so eight cells take 96 columns.
int BlockSize(int width) {
    return std::max(2, (width / kNumberBits) & ~1);
}

// Runs args[0], looked up in PATH, and waits for it. No shell is involved, so spaces or quotes in
// a path need no escaping. True only for a normal exit with code 0; death by a signal counts as
// failure.
bool RunCommand(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        // Done in the child, so the parent's own stderr keeps working.
        FILE* quiet = std::freopen("/dev/null", "w", stderr);
        (void)quiet;
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit avoids flushing stdio buffers copied from the
        // parent a second time, and the nonzero code makes the parent return false.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void MovieSampleBarYuv(int bar, uint8_t* y, uint8_t* u, uint8_t* v) {
    BarYuv(bar & 7, y, u, v);
}

// `planes` must hold width * height * 3 / 2 bytes: the full Y plane, then U and V at half size
// each way, without padding. Width and height must be even.
void MovieSampleFrame(const MovieWriteSpec& spec, int index, uint8_t* planes) {
    int w = spec.width, h = spec.height;
    uint8_t* yp = planes;
    uint8_t* up = yp + size_t(w) * h;
    uint8_t* vp = up + size_t(w / 2) * (h / 2);
    int block = BlockSize(w);
    // For 320x240 the cell is 40: bars fill rows 0 to 139, the number rows 160 to 199, and the
    // rest stays black.
    int number_top = h - 2 * block;
    int number = (spec.first_number + index) & ((1 << kNumberBits) - 1);
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            uint8_t y = 16, u = 128, v = 128;
            if (row < number_top - block / 2) {
                BarYuv(col * 8 / w, &y, &u, &v);
            } else if (row >= number_top && row < number_top + block && col < block * kNumberBits) {
                // The leftmost cell holds the highest bit, so number 5 lights the sixth and eighth
                // cells.
                int bit = (number >> (kNumberBits - 1 - col / block)) & 1;
                y = bit ? 235 : 16;
            }
            yp[size_t(row) * w + col] = y;
            // Chroma comes from the top left pixel of every 2x2 group, without averaging.
            if ((row & 1) == 0 && (col & 1) == 0) {
                up[size_t(row / 2) * (w / 2) + col / 2] = u;
                vp[size_t(row / 2) * (w / 2) + col / 2] = v;
            }
        }
    }
}

// Samples the centre of each cell, where blurred edges matter least. Gives -1 when the picture
// cannot hold the strip or a cell is neither clearly dark nor bright. `pitch` is the distance
// between rows and may exceed the width.
int MovieReadFrameNumber(const uint8_t* y_plane, int width, int height, int pitch) {
    int block = BlockSize(width);
    int row = height - 2 * block + block / 2;
    // Below 16 columns the minimum cell size of 2 makes eight cells wider than the picture.
    if (y_plane == nullptr || row < 0 || block * kNumberBits > width) {
        return -1;
    }
    int number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        int value = y_plane[size_t(row) * pitch + bit * block + block / 2];
        // Cells are painted 235 or 16; the wide margins absorb drift from lossy coding.
        if (value > 180) {
            number = number * 2 + 1;
        } else if (value < 70) {
            number = number * 2;
        } else {
            return -1;
        }
    }
    return number;
}

bool MovieWriteSample(const std::string& path, const MovieWriteSpec& spec) {
    if (spec.width <= 0 || spec.height <= 0 || (spec.width | spec.height) & 1 || spec.frames <= 0) {
        std::fprintf(stderr, "movie writer: bad size for %s\n", path.c_str());
        return false;
    }
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char scratch[] = "/tmp/velotrek_movie_writer_XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::fprintf(stderr, "movie writer: no scratch folder for %s\n", path.c_str());
        return false;
    }
    const std::string frames_path = std::string(scratch) + "/frames.yuv";
    const std::string tone_path = std::string(scratch) + "/tone.pcm";
    bool ok = true;
    {
        FILE* out = std::fopen(frames_path.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "movie writer: cannot write %s\n", frames_path.c_str());
            return false;
        }
        std::vector<uint8_t> planes(size_t(spec.width) * spec.height * 3 / 2);
        for (int i = 0; i < spec.frames && ok; ++i) {
            MovieSampleFrame(spec, i, planes.data());
            ok = std::fwrite(planes.data(), 1, planes.size(), out) == planes.size();
        }
        // fclose stands first so that it runs even after a failed write; it also reports errors
        // from the last buffered bytes.
        ok = std::fclose(out) == 0 && ok;
    }
    if (ok && spec.audio_channels > 0) {
        FILE* out = std::fopen(tone_path.c_str(), "wb");
        ok = out != nullptr;
        if (ok) {
            long samples = std::lround(spec.audio_seconds * spec.audio_rate);
            for (long i = 0; i < samples && ok; ++i) {
                double s = 0.5 * std::sin(2.0 * M_PI * spec.tone_hz * double(i) / spec.audio_rate);
                int16_t value = int16_t(std::lround(s * 32767.0));
                for (int c = 0; c < spec.audio_channels && ok; ++c) {
                    ok = std::fwrite(&value, sizeof value, 1, out) == 1;
                }
            }
            ok = std::fclose(out) == 0 && ok;
        }
    }
    if (ok) {
        const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
        // Raw video has no header, so format, size and rate must be given, and ffmpeg applies such
        // options to the next -i.
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                         "-s", size, "-r", std::to_string(spec.fps), "-i", frames_path};
        if (spec.audio_channels > 0) {
            args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(spec.audio_rate), "-ac",
                                     std::to_string(spec.audio_channels), "-i", tone_path});
        }
        args.insert(args.end(), {"-c:v", "mpeg1video", "-q:v", "2", "-g", "15"});
        if (spec.audio_channels > 0) {
            args.insert(args.end(), {"-c:a", "mp2", "-b:a", "128k"});
        }
        args.insert(args.end(), {"-f", "mpeg", path});
        ok = RunCommand(args);
        if (!ok) {
            std::fprintf(stderr, "movie writer: ffmpeg failed for %s\n", path.c_str());
        }
    }
    // The files go first because rmdir removes only an empty folder. Without audio there is no
    // tone file, and that failed remove is ignored.
    std::remove(frames_path.c_str());
    std::remove(tone_path.c_str());
    rmdir(scratch);
    return ok;
}

} // namespace plat
