// The running program's picture: velotrek runs headless for a fixed number of frames and reads
// back points of its last frame (VELOTREK_PIXELS). Before its first mode starts the game draws
// nothing over its clear colour, black, on a frame of the display row's size (the portrait
// 1080 x 1920 by default). Colours are compared with a tolerance, so that small differences of
// the software rasteriser do not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr int kFrame = 30;
constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

struct Rgb {
    int r, g, b;
};

Rgb FromWord(unsigned word) {
    return Rgb{int(word >> 16) & 0xFF, int(word >> 8) & 0xFF, int(word) & 0xFF};
}

// Largest difference of one channel.
int Distance(Rgb a, Rgb b) {
    int d = std::abs(a.r - b.r);
    d = std::max(d, std::abs(a.g - b.g));
    return std::max(d, std::abs(a.b - b.b));
}

std::string Describe(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

struct Picture {
    std::map<std::pair<int, int>, Rgb> pixels;
    std::map<std::pair<int, int>, bool> outside; // points the program answered "none" for
    int width = 0;
    int height = 0;
};

// Runs the program for kFrame frames and answers its last frame's size and the colours of
// `points`; the program's whole output goes to `log`.
Picture RunProgram(const std::string& points, std::string* log) {
    Picture picture;
    std::string command = std::string("VELOTREK_WINDOW=headless VELOTREK_FRAMES=") + std::to_string(kFrame) +
                          " VELOTREK_PIXELS='" + points + "' LP_NUM_THREADS=0 '" VELOTREK_PROGRAM "' 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        ADD_FAILURE() << "cannot start " << VELOTREK_PROGRAM;
        return picture;
    }
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        *log += line;
        int frame = 0, x = 0, y = 0;
        unsigned word = 0;
        unsigned width = 0, height = 0;
        char none[8] = {};
        if (std::sscanf(line, "velotrek: frame %d size %ux%u", &frame, &width, &height) == 3 && frame == kFrame) {
            picture.width = int(width);
            picture.height = int(height);
        } else if (std::sscanf(line, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4 &&
                   frame == kFrame) {
            picture.pixels[{x, y}] = FromWord(word);
        } else if (std::sscanf(line, "velotrek: frame %d pixel %d,%d = %4s", &frame, &x, &y, none) == 4 &&
                   frame == kFrame && std::string(none) == "none") {
            picture.outside[{x, y}] = true;
        }
    }
    EXPECT_EQ(pclose(output), 0) << *log;
    return picture;
}

TEST(VelotrekPicture, TheDisplayRowsFrameInTheClearColourBeforeTheFirstMode) {
    const Rgb black = {0, 0, 0};
    std::string points;
    const std::pair<int, int> inside[] = {{0, 0},           {kWidth - 1, 0},          {0, kHeight - 1},
                                          {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}, {kWidth / 4, kHeight / 3}};
    for (auto at : inside) {
        points += std::to_string(at.first) + "," + std::to_string(at.second) + " ";
    }
    points += std::to_string(kWidth) + ",0 0," + std::to_string(kHeight);

    std::string log;
    Picture picture = RunProgram(points, &log);
    EXPECT_EQ(picture.width, kWidth) << log;
    EXPECT_EQ(picture.height, kHeight) << log;
    ASSERT_EQ(picture.pixels.size(), 6u) << log;
    for (auto at : inside) {
        EXPECT_LE(Distance(picture.pixels[at], black), 3)
            << at.first << "," << at.second << " is " << Describe(picture.pixels[at]) << "\n"
            << log;
    }
    // Just outside the frame on either axis.
    EXPECT_TRUE(picture.outside[std::make_pair(kWidth, 0)]) << log;
    EXPECT_TRUE(picture.outside[std::make_pair(0, kHeight)]) << log;
}

} // namespace
