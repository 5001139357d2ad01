// The program's probe lines read back by the tests that probe frames of chosen modes: each
// "velotrek: frame F mode M at N" line opens a probe, and the "velotrek: frame F pixel X,Y = C"
// lines of that frame fill it. Colours are compared within 4 per channel unless told.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace modeprobe {

struct Probe {
    int frame = 0;
    int mode = 0;
    int modeFrame = 0;
    std::map<std::pair<int, int>, uint32_t> pixels; // 0xRRGGBB by point
};

// Takes one line of the program's output (the probe text may stand after a prefix).
inline void ReadLine(const std::string& line, std::vector<Probe>& probes) {
    const size_t at = line.find("velotrek: frame ");
    if (at == std::string::npos) return;
    const char* text = line.c_str() + at;
    int frame = 0, mode = 0, modeFrame = 0, x = 0, y = 0;
    unsigned word = 0;
    if (std::sscanf(text, "velotrek: frame %d mode %d at %d", &frame, &mode, &modeFrame) == 3) {
        Probe probe;
        probe.frame = frame;
        probe.mode = mode;
        probe.modeFrame = modeFrame;
        probes.push_back(probe);
    } else if (!probes.empty() && std::sscanf(text, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4 &&
               frame == probes.back().frame) {
        probes.back().pixels[{x, y}] = word & 0xFFFFFFu;
    }
}

inline bool Near(uint32_t a, uint32_t b, int within = 4) {
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > within || d < -within) return false;
    }
    return true;
}

// The points of the probe that show `colour` (0xAARRGGBB or 0xRRGGBB).
inline std::vector<std::pair<int, int>> PointsOf(const Probe& probe, uint32_t colour) {
    std::vector<std::pair<int, int>> points;
    for (const auto& [at, c] : probe.pixels) {
        if (Near(c, colour & 0xFFFFFFu)) points.push_back(at);
    }
    return points;
}

// A grid of points `spacing` apart over a width x height frame, as VELOTREK_PIXELS takes them.
inline std::string Grid(int spacing, int width, int height) {
    std::string points;
    for (int y = spacing / 2; y < height; y += spacing) {
        for (int x = spacing / 2; x < width; x += spacing) {
            points += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    }
    return points;
}

}  // namespace modeprobe
