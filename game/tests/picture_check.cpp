// The running program's picture: velotrek runs headless for a fixed number of frames and reads
// back points of its last frame (VELOTREK_PIXELS). Frame 30 is still the boot (mode 0): the frame
// has the display row's size (the portrait 1080 x 1920 by default), is black, its clear colour,
// and shows the boot's two lines of debug text ("SYSTEM INITIALIZING..." and the progress) in the
// middle of a 48 x 80 character grid. Colours are compared with a tolerance, so that small
// differences of the software rasteriser do not matter.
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

TEST(VelotrekPicture, TheDisplayRowsFrameInTheClearColourAroundTheBootText) {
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

// The boot's text: 22 characters from column 13 on rows 38 and 40 of the grid (cells of
// 1080 / 48 x 1920 / 80 pixels). Some points of both lines are lit; none between or around them.
TEST(VelotrekPicture, TheBootShowsItsProgressLines) {
    constexpr int kCellWidth = kWidth / 48;
    constexpr int kCellHeight = kHeight / 80;
    constexpr int kLeft = 13 * kCellWidth;
    constexpr int kRight = kLeft + 22 * kCellWidth;
    const int rows[] = {38 * kCellHeight, 40 * kCellHeight};
    std::string points;
    for (int top : rows) {
        for (int y = top; y < top + kCellHeight; y += 2) {
            for (int x = kLeft; x < kRight; x += 2) {
                points += std::to_string(x) + "," + std::to_string(y) + " ";
            }
        }
    }
    // The row between the lines and the margins beside them.
    const int gap = 39 * kCellHeight + kCellHeight / 2;
    for (int x = 0; x < kWidth; x += 8) {
        points += std::to_string(x) + "," + std::to_string(gap) + " ";
    }
    for (int y = rows[0]; y < rows[1] + kCellHeight; y += 4) {
        points += std::to_string(kLeft - kCellWidth) + "," + std::to_string(y) + " ";
        points += std::to_string(kRight + kCellWidth) + "," + std::to_string(y) + " ";
    }

    std::string log;
    Picture picture = RunProgram(points, &log);
    ASSERT_FALSE(picture.pixels.empty()) << log;
    const Rgb black = {0, 0, 0};
    int lit[2] = {0, 0};
    for (const auto& [at, colour] : picture.pixels) {
        const bool dark = Distance(colour, black) <= 3;
        const int x = at.first;
        const int y = at.second;
        bool in_line = false;
        for (int line = 0; line < 2; ++line) {
            if (x >= kLeft && x < kRight && y >= rows[line] && y < rows[line] + kCellHeight) {
                in_line = true;
                lit[line] += dark ? 0 : 1;
            }
        }
        if (!in_line) {
            EXPECT_TRUE(dark) << x << "," << y << " is " << Describe(colour);
        }
    }
    EXPECT_GE(lit[0], 20) << "the first line shows too little";
    EXPECT_GE(lit[1], 10) << "the progress line shows too little";
}

} // namespace
