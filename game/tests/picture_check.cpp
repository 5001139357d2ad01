// The running program's picture: velotrek runs headless for a fixed number of frames at its fixed
// 640 x 480 size and reads back points of its last frame (VELOTREK_PIXELS); the clear colour, the
// turning cube and the skinned column must be where the program draws them. Colours are compared
// with a tolerance, so that small differences of the software rasteriser do not matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr int kFrame = 30;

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

using Picture = std::map<std::pair<int, int>, Rgb>;

// Runs the program for kFrame frames and answers the colours of `points` in its last frame; the
// program's whole output goes to `log`.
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
        if (std::sscanf(line, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4 &&
            frame == kFrame) {
            picture[{x, y}] = FromWord(word);
        }
    }
    EXPECT_EQ(pclose(output), 0) << *log;
    return picture;
}

TEST(VelotrekPicture, ClearColourCubeAndColumnAtAFixedFrame) {
    // The library's default clear colour (0.1, 0.1, 0.3).
    const Rgb clear = {0x19, 0x19, 0x4C};
    // The cube, right of centre: a block of samples well inside its outline.
    const int cube_x = 476, cube_y = 344;
    // The column's upright lower part, below the bend; flat coloured, lit.
    const int column_x = 326, column_y = 424;
    const Rgb column = {0x5A, 0x63, 0x5B};

    std::string points = "0,0 639,0 0,479 639,479 320,200 " + std::to_string(column_x) + "," +
                         std::to_string(column_y);
    for (int dy = -18; dy <= 18; dy += 6) {
        for (int dx = -18; dx <= 18; dx += 6) {
            points += " " + std::to_string(cube_x + dx) + "," + std::to_string(cube_y + dy);
        }
    }
    std::string log;
    Picture picture = RunProgram(points, &log);
    ASSERT_EQ(picture.size(), 6u + 49u) << log;

    // The corners, and the empty middle above the models, show the clear colour.
    for (auto at : {std::make_pair(0, 0), std::make_pair(639, 0), std::make_pair(0, 479), std::make_pair(639, 479),
                    std::make_pair(320, 200)}) {
        EXPECT_LE(Distance(picture[at], clear), 3)
            << at.first << "," << at.second << " is " << Describe(picture[at]) << "\n" << log;
    }

    // The cube is textured with two colours and lit, so single samples vary with the checker;
    // every sample is drawn, and their mean is the cube's.
    int sum_r = 0, sum_g = 0, sum_b = 0;
    for (int dy = -18; dy <= 18; dy += 6) {
        for (int dx = -18; dx <= 18; dx += 6) {
            const Rgb c = picture[{cube_x + dx, cube_y + dy}];
            EXPECT_GT(Distance(c, clear), 8) << "cube sample " << cube_x + dx << "," << cube_y + dy;
            sum_r += c.r;
            sum_g += c.g;
            sum_b += c.b;
        }
    }
    const Rgb mean = {sum_r / 49, sum_g / 49, sum_b / 49};
    EXPECT_GT(Distance(mean, clear), 40) << "cube mean " << Describe(mean);
    EXPECT_GT(mean.r, mean.b) << "the checker's warm cells outweigh its blue ones: " << Describe(mean);

    const Rgb seen = picture[{column_x, column_y}];
    EXPECT_LE(Distance(seen, column), 24) << "column pixel is " << Describe(seen);
}

} // namespace
