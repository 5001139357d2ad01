/*
 * Generates the sample track: for each theme, one piece file per row of the piece model table and
 * a list file naming them, then a validation of the whole folder. The piece's name drives
 * everything: it is parsed into shape and height flags, ShapeOf turns these into a few curve
 * numbers, and BuildPiece samples that curve into the knots of three lanes. Volumes, camera keys
 * and scenery names are then added from the same flags, length and name.
 */
#include "sample_track.h"

#include "fsgen.h"
#include "track/track_piece.h"
#include "track_validate.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fsgen {
namespace {

// Lane offsets in piece space (lane 0 at +2.0, lane 2 at -2.0; the files hold the negated x).
constexpr float kLaneX[3] = {2.0f, 0.0f, -2.0f};

// The centre line of a piece at s in [0, 1]: a lateral shift, a height and a roll (degrees).
struct Shape {
    // The defaults describe a flat, straight piece, for which two knots are enough; curved pieces
    // need more, since the line is only sampled at its knots.
    float length = 16.0f;
    int knots = 2;
    float shift = 0.0f;      // total lateral move of the lane-1 line (smoothstep)
    float rise = 0.0f;       // total height change (smoothstep)
    float hump = 0.0f;       // a rise and fall of this height (sine)
    float sway = 0.0f;       // a lateral S of this size that returns to the start
    float roll = 0.0f;       // roll at the middle (sine), degrees
    // The piece then runs from z = -length to 0 instead of from 0 to length.
    bool endsAtOrigin = false;
};

// Goes from 0 to 1 with zero slope at both ends, so a shift or rise begins and finishes parallel
// to the z axis.
float Smooth(float s) { return s * s * (3.0f - 2.0f * s); }

void Centre(const Shape& shape, float s, float* x, float* y, float* rollDeg) {
    const float pi = 3.14159265f;
    *x = shape.shift * Smooth(s) + shape.sway * std::sin(2.0f * pi * s);
    *y = shape.rise * Smooth(s) + shape.hump * std::sin(pi * s);
    *rollDeg = shape.roll * std::sin(pi * s);
}

ZeVector Vec(float x, float y, float z) {
    ZeVector v;
    v.Clear();
    v.Set(x, y, z);
    return v;
}

// The shape a piece name asks for.
Shape ShapeOf(const TrackPiece& piece) {
    Shape shape;
    const bool ramp = piece.height == TRACK_HEIGHT_RAMP_UP || piece.height == TRACK_HEIGHT_RAMP_DOWN;
    // Ramp values are set before the switch, so a piece that is both a ramp and a corner keeps its
    // rise of 4 or -4 and gets a sixth knot for the combined curve.
    if (ramp) {
        shape.length = 32.0f;
        shape.knots = 5;
        shape.rise = piece.height == TRACK_HEIGHT_RAMP_UP ? 4.0f : -4.0f;
    }
    switch (piece.shape) {
    case TRACK_SHAPE_LEFT:
    case TRACK_SHAPE_RIGHT:
        shape.length = 32.0f;
        shape.knots = ramp ? 6 : 5;
        // Left is towards positive x, the side of lane 0.
        shape.shift = piece.shape == TRACK_SHAPE_LEFT ? 4.0f : -4.0f;
        shape.roll = piece.shape == TRACK_SHAPE_LEFT ? -15.0f : 15.0f;
        break;
    case TRACK_SHAPE_SET_PIECE_LOOP:
        shape.length = 48.0f, shape.knots = 6, shape.hump = 8.0f;
        break;
    case TRACK_SHAPE_SET_PIECE_CORKSCREW:
        shape.length = 48.0f, shape.knots = 6, shape.hump = 3.0f, shape.roll = 60.0f;
        break;
    case TRACK_SHAPE_SET_PIECE_BEND:
        shape.length = 48.0f, shape.knots = 6, shape.sway = 3.0f;
        break;
    case TRACK_SHAPE_TRACK_START:
        shape.endsAtOrigin = true;
        break;
    case TRACK_SHAPE_TRACK_END:
        // The jump off a track end is pressed 8 units before the end marker at the piece's start
        // and must clear the 16 units of air after the piece: a short piece leaves the air within
        // one jump at the run speed.
        shape.length = 2.0f;
        break;
    case TRACK_SHAPE_GAME_START:
        shape.length = 32.0f;
        break;
    default:
        break;
    }
    return shape;
}

std::unique_ptr<TrackPiece> BuildPiece(int theme, const char* name) {
    auto piece = std::make_unique<TrackPiece>();
    TrackPieceSetName(piece.get(), name);
    // ShapeOf reads the shape and height flags, so the name has to be set and parsed before it is
    // called.
    piece->ParseName();
    const Shape shape = ShapeOf(*piece);
    const float z0 = shape.endsAtOrigin ? -shape.length : 0.0f;
    piece->knotCount = shape.knots;
    for (int lane = 0; lane < 3; ++lane) {
        TrackPieceLane& out = piece->lanes[lane];
        out.knots = new TrackKnot[size_t(shape.knots)];
        double chordSum = 0.0;
        for (int k = 0; k < shape.knots; ++k) {
            // Needs at least two knots, or the division would be by zero. Five knots give s = 0,
            // 0.25, 0.5, 0.75 and 1.
            float s = float(k) / float(shape.knots - 1);
            float x, y, roll;
            Centre(shape, s, &x, &y, &roll);
            // Lanes are set apart along x only; roll is stored in the knot's rotation and does not
            // tilt the offsets. At the end of a flat left corner lane 0 lies at x = 4 + 2 = 6 and
            // z = 32.
            out.knots[k].position = Vec(x + kLaneX[lane], y, z0 + shape.length * s);
            out.knots[k].rotation = Vec(0.0f, 0.0f, roll);
            if (k > 0) {
                const ZeVector& a = out.knots[k - 1].position;
                const ZeVector& b = out.knots[k].position;
                double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
                chordSum += std::sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
        // The lane's length is the sum of the straight lines between knots, not the length of the
        // smooth curve. The three lanes come out alike, as they differ by a constant offset.
        out.distance = float(chordSum);
    }
    // Lane 1 has offset 0, so its first and last knots are the ends of the centre line. A flat
    // left corner enters at (0, 0, 0) and leaves at (4, 0, 32).
    piece->inPosition = piece->lanes[1].knots[0].position;
    piece->outPosition = piece->lanes[1].knots[shape.knots - 1].position;
    // Zero matches the end knots, where the sine roll has died away.
    piece->inRotation = Vec(0, 0, 0);
    piece->outRotation = Vec(0, 0, 0);

    std::vector<TrackVolume> volumes;
    auto volume = [&](int32_t kind, ZeVector position, ZeVector half) {
        TrackVolume v;
        v.position = position;
        v.rotation = Vec(0, 0, 0);
        v.localOffset = Vec(0, 0, 0);
        v.halfExtents = half;
        v.kind = kind;
        volumes.push_back(v);
    };
    if ((piece->shape & TRACK_SHAPE_GAP_ANY) != 0) {
        const float gapX = kLaneX[(piece->shape & TRACK_SHAPE_GAP_LEFT_ANY) != 0 ? 0 : 2];
        // Positions are centres and extents are halves. For a left gap 16 units long, the box
        // spans x 1 to 3, y -2 to 0 and z 0 to 16: the whole lane, with its top at track height.
        volume(TRACK_VOLUME_COLLI, Vec(gapX, -1.0f, shape.length * 0.5f), Vec(1.0f, 1.0f, shape.length * 0.5f));
        // Spans all three lanes, but only the first 2 units of the piece.
        volume(TRACK_VOLUME_TRIGGER, Vec(0.0f, 1.0f, 1.0f), Vec(3.0f, 2.0f, 1.0f));
    }
    if ((piece->shape & TRACK_SHAPE_SET_PIECE_ANY) != 0) {
        volume(TRACK_VOLUME_SET_PIECE, Vec(0.0f, 1.0f, shape.length * 0.5f), Vec(3.0f, 3.0f, shape.length * 0.5f));
    }
    if (!volumes.empty()) {
        piece->volumes = new TrackVolumeSet;
        piece->volumes->count = int32_t(volumes.size());
        piece->volumes->volumes = new TrackVolume[volumes.size()];
        std::copy(volumes.begin(), volumes.end(), piece->volumes->volumes);
    }

    // Camera keys on the pieces the cameras fly over.
    if ((piece->shape & (TRACK_SHAPE_GAME_START | TRACK_SHAPE_TRACK_START | TRACK_SHAPE_SET_PIECE_ANY)) != 0) {
        piece->cameras = new TrackCameraBlock;
        piece->cameras->count = 2;
        piece->cameras->endFrame = 60;
        piece->cameras->characterKeys = new TrackCameraKey[2];
        piece->cameras->transformKeys = new TrackCameraKey[2];
        for (int i = 0; i < 2; ++i) {
            // One key at each end of the piece, so z0 matters here: a track start 16 units long
            // has its character keys at z = -16 and 0. The matching transform keys sit 2 units
            // higher and 6 further back.
            float z = z0 + shape.length * float(i);
            piece->cameras->characterKeys[i] = {Vec(0.0f, 1.0f, z), Vec(0, 0, 0)};
            piece->cameras->transformKeys[i] = {Vec(0.0f, 3.0f, z - 6.0f), Vec(10.0f, 0, 0)};
        }
    }

    // Scenery: the rows of the piece's own stem ("qdh_grass_bankl" for "qdh_grass_bankl_01").
    std::string stem = name;
    size_t cut = stem.rfind('_');
    if (cut != std::string::npos) {
        stem.resize(cut);
    }
    // The underscore goes back on so that only whole stems match: "qdh_grass_bankl_" does not pick
    // up rows of a longer stem such as "qdh_grass_bankland_01". A name without an underscore is
    // used whole as its own stem.
    stem += "_";
    for (const TrackModelRow& row : TrackGetSceneryModelTable(theme)) {
        if (std::strncmp(row.name, stem.c_str(), stem.size()) == 0) {
            piece->scenicNames.push_back(row.name);
        }
    }
    // An exact comparison, so a piece with any further shape flag does not get this extra name.
    if (piece->shape == TRACK_SHAPE_STANDARD && piece->height == TRACK_HEIGHT_LOW) {
        piece->scenicNames.push_back("empty");
    }
    return piece;
}

}  // namespace

bool WriteSampleTrack(const std::string& root) {
    const std::string folder = root + "/" + kSampleTrackFolder;
    if (!MakeFolders(folder)) {
        return false;
    }
    for (int theme = 0; theme < TRACK_THEME_COUNT; ++theme) {
        std::vector<std::string> names;
        for (const TrackModelRow& row : TrackGetPieceModelTable(theme)) {
            names.push_back(row.name);
            std::unique_ptr<TrackPiece> piece = BuildPiece(theme, row.name);
            const std::string text = TrackPieceFileWrite(*piece);
            if (!WriteFile(folder + "/" + row.name, text.data(), text.size())) {
                return false;
            }
        }
        // Written after the theme's pieces, in table order, so the list names only files that are
        // already there.
        const std::string list = TrackPieceListWrite(names);
        if (!WriteFile(folder + "/" + TrackGetListFileName(theme), list.data(), list.size())) {
            return false;
        }
    }
    std::vector<std::string> faults;
    // Runs once every theme is written, since it checks the folder as a whole.
    if (!ValidateTrackPieces(folder, &faults)) {
        for (const std::string& fault : faults) {
            std::fprintf(stderr, "fsgen: %s\n", fault.c_str());
        }
        return false;
    }
    return true;
}

}  // namespace fsgen
