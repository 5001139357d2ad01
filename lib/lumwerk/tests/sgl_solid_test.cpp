// The solid node type on the recording device: the six bodies as vertex dumps, their formats,
// counts and batching, the sizes that cannot build, and the colour and window refreshes.
#include "sgl_spangle_testing.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_trails.h"
#include "kernel/lwk_sgl_primitive.h"
#include "spangle/sgl_2d_locus_belt.h"
#include "spangle/sgl_2d_primitive.h"
#include "spangle/sgl_line.h"
#include "spangle/sgl_locus_belt.h"
#include "spangle/sgl_locus_flag.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_thunder.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using sgltest::SpangleTest;

// Dump turns both vertex layouts into this one form, so the tests can index fields without knowing
// the stride.
struct Vertex {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A test owns each solid it makes and deletes it before asking for the next, because each new node
// file goes through Load, which frees the data control the previous solid was created from.
class SolidTest : public SpangleTest {
protected:
    // The build happens inside this call, including the crystal's random draws, so a seed has to
    // be set before it. Sizes that cannot build still return an object, with IsFailed set.
    SglSolid* Solid(const SglSolidData& d, uint32_t colour = 0xFFFFFFFFu) {
        return Make<SglSolid>(OneNode(106, LwkBuildSolidBlock(d), colour));
    }
    // What the sizes mean depends on the shape: radius, rings and segments for the sphere (0);
    // full x, y and z extents for the box (1); radius, lowest and highest height for the crystal
    // (2); radius, height and divisions for the cylinder (3); inner radius, outer radius and
    // divisions for the ring (4); height, base radius and divisions for the cone (5).
    SglSolidData Shape(int32_t shape, float s0, float s1, float s2) {
        SglSolidData d = LwkDefaultSolidData();
        d.shape = shape;
        d.size0 = s0, d.size1 = s1, d.size2 = s2;
        return d;
    }
    // The vertices as drawn; formats without normals read them as 0.
    std::vector<Vertex> Dump(SglSolid* s, uint32_t* format = nullptr) {
        capture->draws.clear();
        s->Draw(nullptr, nullptr, nullptr);
        std::vector<Vertex> out;
        // A fatal assertion needs a void function, so a wrong draw count is recorded as a plain
        // failure and the vector comes back empty, with the caller's format left as it was.
        if (capture->draws.size() != 1) {
            ADD_FAILURE() << "draws: " << capture->draws.size();
            return out;
        }
        const kdtest::Draw& d = capture->draws[0];
        const bool normals = d.strideWords == 9;
        if (format != nullptr) {
            *format = s->GetSolidPrimitive()->GetStaticPrimitive()->GetPrimitive()->GetFormat();
        }
        for (uint32_t i = 0; i < d.vertices; ++i) {
            Vertex v{};
            v.x = d.Word(i, 0), v.y = d.Word(i, 1), v.z = d.Word(i, 2);
            if (normals) {
                v.nx = d.Word(i, 3), v.ny = d.Word(i, 4), v.nz = d.Word(i, 5);
            }
            // The colour follows the position and any normal: word 6 of 9 or word 3 of 6, with u
            // and v in the two words after it. It is read raw because it is packed bits, not a
            // float.
            const uint32_t at = normals ? 6 : 3;
            v.colour = d.Raw(i, at);
            v.u = d.Word(i, at + 1), v.v = d.Word(i, at + 2);
            out.push_back(v);
        }
        return out;
    }
    static EscMaterial* MaterialOf(LwkSpangle* s) {
        return static_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    }
    static EscTexture* TextureOf(LwkSpangle* s) {
        return static_cast<EscTexture*>(s->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    }
};

TEST_F(SolidTest, BodiesFormatsCountsAndBatching) {
    struct Case {
        const char* what;
        SglSolidData d;
        int32_t vertices;
        uint32_t plainFormat, litFormat;
        int batch;
    };
    // Caps add one triangle per division at each end: 8 x 6 = 48 side vertices plus 2 x 8 x 3 = 48
    // cap vertices make 96.
    SglSolidData capped = Shape(3, 1, 2, 8);
    capped.caps = 1;
    // Layout 1 spends six vertices on a division where layout 0 spends four: 16 divisions give 96
    // instead of 64.
    SglSolidData strip = Shape(4, 1, 2, 16);
    strip.uvLayout = 1;
    // The sphere has 4 segments of 4 vertices, the box 6 faces of 6, the crystal 3 side triangles
    // and 1 base triangle, and the cone 7 pairs of a base point and the apex, the seventh closing
    // the turn.
    const Case cases[] = {
        {"sphere 2 x 4", Shape(0, 1, 2, 4), 16, 1, 3, 0},
        {"box", Shape(1, 2, 4, 6), 36, 1, 3, 1},
        {"crystal of 3 sides", Shape(2, 1, 1, 2), 12, 1, 3, 1},
        {"cylinder of 8", Shape(3, 1, 2, 8), 48, 2, 4, 0},
        {"cylinder of 8 with caps", capped, 96, 2, 4, 0},
        {"ring of 16", Shape(4, 1, 2, 16), 64, 2, 4, 0},
        {"ring of 16 in layout 1", strip, 96, 2, 4, 0},
        {"cone of 6", Shape(5, 1, 2, 6), 14, 1, 3, 0},
    };
    for (const Case& c : cases) {
        // The neighbours 5 and 7 are there to show that normals come with 6 alone, which a range
        // test on the value would get wrong.
        for (int32_t lighting : {0, 5, 6, 7}) {
            SCOPED_TRACE(std::string(c.what) + " lighting " + std::to_string(lighting));
            SglSolidData d = c.d;
            d.lighting = lighting;
            SglSolid* s = Solid(d);
            ASSERT_FALSE(s->IsFailed());
            EXPECT_EQ(s->GetVertexCount(), c.vertices);
            EXPECT_EQ(s->GetBatchVertexCount(), c.vertices);
            EXPECT_EQ(s->CanBatch(), c.batch);
            uint32_t format = 0;
            EXPECT_EQ(int32_t(Dump(s, &format).size()), c.vertices);
            EXPECT_EQ(format, lighting == 6 ? c.litFormat : c.plainFormat);
            for (const Vertex& v : Dump(s)) {
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u));
            }
            delete s;
        }
    }
}

TEST_F(SolidTest, SizesThatCannotBuildFail) {
    // Ordered comparisons with NaN are false, so a check written as count < 1 would let it
    // through; the NaN rows hold the build to refusing it.
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        SglSolidData d;
    };
    // Extra sides come on top of three, so a plain addition would pass the largest int32_t.
    SglSolidData hugeCrystal = Shape(2, 1, 1, 2);
    hugeCrystal.extraSides = 0x7FFFFFFF;
    // Counts travel as floats, so fractions, NaN and infinity are possible inputs: 0.5 contains no
    // whole segment.
    const Case cases[] = {
        {"shape 6", Shape(6, 1, 1, 1)},
        {"shape -1", Shape(-1, 1, 1, 1)},
        {"sphere of no rings", Shape(0, 1, 0, 4)},
        {"sphere of no segments", Shape(0, 1, 4, 0.5f)},
        {"sphere of NaN rings", Shape(0, 1, nan, 4)},
        {"sphere of endless segments", Shape(0, 1, 2, INFINITY)},
        {"cylinder of no divisions", Shape(3, 1, 1, 0)},
        {"ring inside out", Shape(4, 2, 1, 8)},
        {"ring of no outer radius", Shape(4, 0, 0, 8)},
        {"ring of NaN radius", Shape(4, 0, nan, 8)},
        {"ring of no divisions", Shape(4, 1, 2, 0)},
        {"cone of no divisions", Shape(5, 1, 1, -3)},
        {"crystal of too many sides", hugeCrystal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglSolid* s = Solid(c.d);
        EXPECT_TRUE(s->IsFailed());
        // A failed solid has to stay inert in the kernel's passes: no primitive, no batching, and
        // an update and draw that send nothing to the device.
        EXPECT_EQ(s->GetSolidPrimitive(), nullptr);
        EXPECT_EQ(s->CanBatch(), 0);
        capture->draws.clear();
        Frame(s);
        EXPECT_TRUE(capture->draws.empty());
        delete s;
    }
}

TEST_F(SolidTest, NoTextureEssenceFails) {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "tree");
    uint32_t node = w.AddNode(106, 1, "node");
    w.AddChild(top, node);
    std::vector<uint8_t> colour = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    w.AddEssence(node, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
    SglSolidData d = Shape(5, 1, 1, 4); // the cone maps no texture window, and still needs one
    LwkSetTypeBlock(w, node, LwkBuildSolidBlock(d));
    SglSolid* s = Make<SglSolid>(Load(w)->GetNode(1));
    EXPECT_TRUE(s->IsFailed());
    delete s;
}

TEST_F(SolidTest, SphereIsOneStripThroughThePoles) {
    // Neighbouring segments run in opposite directions. Segment 0 ends on the south pole and
    // segment 1 starts there, so vertices 3 and 4 coincide and the strip triangles across the
    // joint have no area.
    SglSolidData d = Shape(0, 2, 2, 4);
    d.lighting = 6;
    SglSolid* s = Solid(d);
    const std::vector<Vertex> v = Dump(s);
    ASSERT_EQ(v.size(), 16u);
    // Segment 0 (p = 0 on +Z, q = a quarter turn on +X): north pole, p, q, south pole.
    const float want0[4][3] = {{0, 2, 0}, {0, 0, 2}, {2, 0, 0}, {0, -2, 0}};
    // Segment 1 (p on +X, q on -Z): south pole, q, p, north pole.
    const float want1[4][3] = {{0, -2, 0}, {0, 0, -2}, {2, 0, 0}, {0, 2, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, want0[i][0], 1e-4f) << i;
        EXPECT_NEAR(v[i].y, want0[i][1], 1e-4f) << i;
        EXPECT_NEAR(v[i].z, want0[i][2], 1e-4f) << i;
        EXPECT_NEAR(v[4 + i].x, want1[i][0], 1e-4f) << i;
        EXPECT_NEAR(v[4 + i].y, want1[i][1], 1e-4f) << i;
        EXPECT_NEAR(v[4 + i].z, want1[i][2], 1e-4f) << i;
    }
    // Ring points carry their unit direction, poles point along y; texture u steps by a quarter.
    EXPECT_NEAR(v[1].nz, 1.0f, 1e-4f);
    EXPECT_EQ(v[0].ny, 1.0f);
    EXPECT_EQ(v[3].ny, -1.0f);
    // A pole's u is the middle of its segment: (0 + 0.25) / 2 = 0.125. With two rings, v is 0.5 on
    // the equator and 1 at the south pole.
    EXPECT_FLOAT_EQ(v[0].u, 0.125f);
    EXPECT_FLOAT_EQ(v[1].u, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u, 0.25f);
    EXPECT_FLOAT_EQ(v[1].v, 0.5f);
    EXPECT_FLOAT_EQ(v[4].v, 1.0f);
    EXPECT_FLOAT_EQ(v[5].u, 0.5f); // q of segment 1 comes first
    for (const Vertex& x : v) {
        EXPECT_EQ(x.colour, 0xFFFFFFFFu);
    }
    delete s;
}

TEST_F(SolidTest, BoxFacesAndTextureLayouts) {
    SglSolidData d = Shape(1, 2, 4, 6);
    d.lighting = 6;
    SglSolid* s = Solid(d);
    std::vector<Vertex> v = Dump(s);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const Vertex& x : v) {
        const float p[3] = {x.x, x.y, x.z};
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::fmin(lo[c], p[c]), hi[c] = std::fmax(hi[c], p[c]);
        }
    }
    EXPECT_EQ(lo[0], -1.0f);
    EXPECT_EQ(hi[0], 1.0f);
    EXPECT_EQ(lo[1], -2.0f);
    EXPECT_EQ(hi[1], 2.0f);
    EXPECT_EQ(lo[2], -3.0f);
    EXPECT_EQ(hi[2], 3.0f);
    for (int c = 6; c < 12; ++c) {
        EXPECT_EQ(v[c].z, 3.0f);
        EXPECT_EQ(v[c].nz, 1.0f);
    }
    // Front face corners TL, BL, TR, TR, BL, BR in layout 0.
    EXPECT_EQ(v[6].u, 0.0f);
    EXPECT_EQ(v[6].v, 0.0f);
    EXPECT_EQ(v[11].u, 1.0f);
    EXPECT_EQ(v[11].v, 1.0f);
    delete s;

    // The point (cu, cv) is where the face's texture cell starts and cell is its side length:
    // thirds of the texture in layout 1, quarters in layout 2. The last row takes a layout outside
    // those, where both checked corners get 0.
    struct Case {
        int32_t layout;
        int face;
        float cu, cv, cell;
    } const layouts[] = {{1, 4, 1.0f / 3, 1.0f / 3, 1.0f / 3}, {1, 2, 2.0f / 3, 0, 1.0f / 3},
                         {2, 5, 0.25f, 0.25f, 0.25f},          {2, 3, 0.75f, 0, 0.25f},
                         {9, 1, 0, 0, 0}};
    for (const Case& c : layouts) {
        SCOPED_TRACE(c.layout * 10 + c.face);
        d.uvLayout = c.layout;
        s = Solid(d);
        v = Dump(s);
        // The first of a face's six vertices is its top left corner and the sixth its bottom
        // right. Face 4 in layout 1 thus runs from 1/3 to 2/3 both ways.
        EXPECT_NEAR(v[6 * c.face].u, c.cu, 1e-6f);
        EXPECT_NEAR(v[6 * c.face].v, c.cv, 1e-6f);
        EXPECT_NEAR(v[6 * c.face + 5].u, c.cu + c.cell, 1e-6f);
        EXPECT_NEAR(v[6 * c.face + 5].v, c.cv + c.cell, 1e-6f);
        delete s;
    }
}

TEST_F(SolidTest, CrystalDrawsItsShapeInOrder) {
    // With a negative radiusMin every corner lies at the radius; the side count and the height
    // come first from the generator, then two angle draws per corner.
    SglSolidData d = Shape(2, 2, 1, 3);
    d.extraSides = -1;
    d.lighting = 6;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        LwkSeedRandom(seed);
        SglSolid* s = Solid(d);
        // The next value stands for the generator's position. If replaying the expected draws by
        // hand leads to the same value, the build took that many.
        const float after = LwkRandomF(1.0f);
        // A crystal of n sides has n side triangles and a base fan of n - 2, so 3n + 3(n - 2) = 6n
        // - 6 vertices. Solved for n, 12 vertices give 3 sides and 24 give 5.
        const int32_t sides = (s->GetVertexCount() + 6) / 6;
        EXPECT_GE(sides, 3);
        EXPECT_LE(sides, 5);
        LwkSeedRandom(seed);
        EXPECT_EQ(LwkRandomRangeI(3, 5), sides);
        const float H = LwkRandomRangeF(1, 3);
        for (int k = 0; k < 2 * sides; ++k) {
            LwkRandomF(1.0f);
        }
        EXPECT_EQ(LwkRandomF(1.0f), after);
        const std::vector<Vertex> v = Dump(s);
        EXPECT_FLOAT_EQ(v[0].y, -H / 2);
        EXPECT_NEAR(std::hypot(v[1].x, v[1].z), 2.0f, 1e-4f);
        // The first side: the apex above, its normal across the face's edges.
        const Vertex& apex = v[3 * sides - 6];
        // The base fan fills the first 3n - 6 vertices, so the sides start at vertex 3 for three
        // sides and at 9 for five. The first side reuses the base's first two corners.
        const Vertex& p1 = v[3 * sides - 5];
        const Vertex& p2 = v[3 * sides - 4];
        EXPECT_FLOAT_EQ(apex.y, H / 2);
        EXPECT_EQ(p1.x, v[0].x);
        EXPECT_EQ(p2.x, v[1].x);
        for (const Vertex* e : {&p1, &p2}) {
            // Both edges leaving the apex must be at right angles to the normal, which makes it
            // the normal of the whole flat face.
            const float dot = (e->x - apex.x) * apex.nx + (e->y - apex.y) * apex.ny + (e->z - apex.z) * apex.nz;
            EXPECT_NEAR(dot, 0.0f, 1e-4f);
            EXPECT_EQ(e->nx, apex.nx);
        }
        EXPECT_NEAR(apex.nx * apex.nx + apex.ny * apex.ny + apex.nz * apex.nz, 1.0f, 1e-4f);
        EXPECT_EQ(apex.u, 0.5f);
        delete s;
    }
    // A fixed side count draws no side count; a radiusMin draws one radius per corner.
    d.extraSides = 0;
    d.radiusMin = 1.0f;
    LwkSeedRandom(9);
    SglSolid* s = Solid(d);
    const float after = LwkRandomF(1.0f);
    EXPECT_EQ(s->GetVertexCount(), 12);
    LwkSeedRandom(9);
    // One height and, for each of the three corners, one radius and two angle draws: 1 + 3 x 3 =
    // 10.
    for (int k = 0; k < 1 + 3 * 3; ++k) {
        LwkRandomF(1.0f);
    }
    EXPECT_EQ(LwkRandomF(1.0f), after);
    delete s;
}

TEST_F(SolidTest, CylinderTextureAlphaAndMaterial) {
    SglSolidData d = Shape(3, 1, 2, 8);
    d.alphaTop = 255;
    d.alphaBottom = 0;
    d.caps = 1;
    SglSolid* s = Solid(d);
    std::vector<Vertex> v = Dump(s);
    ASSERT_EQ(v.size(), 96u);
    float vmin = 1, vmax = 0;
    // The first 48 vertices are the side wall. Cap triangles follow, with 48 starting one in the
    // top cap and 51 one in the bottom cap.
    for (int i = 0; i < 48; ++i) {
        vmin = std::fmin(vmin, v[i].v), vmax = std::fmax(vmax, v[i].v);
        const bool top = v[i].y > 0;
        EXPECT_EQ(v[i].colour, top ? 0xFFFFFFFFu : 0x00FFFFFFu) << i;
    }
    EXPECT_FLOAT_EQ(vmin, 0.25f);
    EXPECT_FLOAT_EQ(vmax, 0.75f);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].z, 1.0f);
    // Compared without tolerance: a sine taken at a full turn in floats is not quite zero and
    // would leave a thin gap at the seam. Only the position repeats; u ends at 1.
    EXPECT_EQ(v[47].x, 0.0f);
    EXPECT_EQ(v[47].z, 1.0f); // the last edge closes exactly
    EXPECT_EQ(v[47].u, 1.0f);
    EXPECT_EQ(v[48].y, 1.0f);
    EXPECT_EQ(v[48].u, 0.5f);
    EXPECT_EQ(v[48].v, 0.0f); // top centre
    EXPECT_EQ(v[51].colour, 0x00FFFFFFu);                                        // bottom cap

    // The next Update puts the new red, green and blue into all vertices, while each keeps the
    // alpha of its own end. It also clears the material's changed flag, checked at the end.
    MaterialOf(s)->SetColor(0xFF808080u);
    s->Update(nullptr);
    v = Dump(s);
    for (int i = 0; i < 96; ++i) {
        const uint32_t rgb = v[i].colour & 0x00FFFFFFu;
        EXPECT_EQ(rgb, 0x00808080u) << i;
        EXPECT_EQ(v[i].colour >> 24, v[i].y > 0 ? 0xFFu : 0u) << i;
    }
    EXPECT_EQ(MaterialOf(s)->IsChanged(), 0);
    delete s;
}

TEST_F(SolidTest, RingAndConeLayouts) {
    SglSolidData d = Shape(4, 1, 2, 8);
    d.uvLayout = 1;
    // Only whole repeats count: 2.7 acts as 2, so u grows by 2 / 8 = 0.25 per division and ends on
    // a whole number, where the texture meets its start.
    d.uvRepeat = 2.7f;
    SglSolid* s = Solid(d);
    std::vector<Vertex> v = Dump(s);
    ASSERT_EQ(v.size(), 48u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[6 * i].u, 0.25f * float(i)) << i;
        EXPECT_FLOAT_EQ(v[6 * i + 2].u, 0.25f * float(i) + 0.125f) << i;
        EXPECT_FLOAT_EQ(v[6 * i + 5].u, 0.25f * float(i + 1)) << i;
        EXPECT_EQ(v[6 * i + 1].v, 1.0f);
        // Each division starts where the last one ended; the midpoint lies between.
        EXPECT_EQ(v[6 * i].x, v[(6 * i + 46) % 48].x);
        // The middle vertex of the outer edge lies on the straight chord, not on the circle: its
        // radius is 2 x cos(pi / 8), about 1.85.
        EXPECT_NEAR(std::hypot(v[6 * i + 3].x, v[6 * i + 3].z), 2.0f * std::cos(3.14159265f / 8), 1e-4f);
    }
    EXPECT_EQ(v[47].x, v[1].x);
    EXPECT_EQ(v[47].z, v[1].z);
    EXPECT_EQ(v[0].colour, 0x00FFFFFFu);
    delete s;

    // Planar layout: the inner edge at a quarter of the texture's half width.
    d = Shape(4, 1, 2, 16);
    s = Solid(d);
    v = Dump(s);
    ASSERT_EQ(v.size(), 64u);
    // In this layout v is 0.5 plus half the share of the outer radius: 0.5 + 0.5 x 1/2 = 0.75
    // inside and 0.5 + 0.5 = 1 outside.
    EXPECT_FLOAT_EQ(v[0].v, 0.75f);
    EXPECT_FLOAT_EQ(v[1].v, 1.0f);
    delete s;

    d = Shape(5, 3, 2, 6);
    s = Solid(d, 0xFF102030u);
    v = Dump(s);
    ASSERT_EQ(v.size(), 14u);
    EXPECT_NEAR(v[12].x, 0.0f, 1e-6f);
    EXPECT_EQ(v[12].y, 0.0f);
    EXPECT_FLOAT_EQ(v[12].z, 2.0f);
    EXPECT_EQ(v[13].y, 3.0f);
    EXPECT_EQ(v[13].u, 0.5f);
    EXPECT_NEAR(v[0].z, 2.0f, 1e-4f); // a full turn ends where it began
    delete s;
}

TEST_F(SolidTest, WindowChangesRemapTheBoxCylinderAndRing) {
    struct Case {
        const char* what;
        SglSolidData d;
        // True where the shape takes the new window into its vertices and so clears the texture's
        // changed flag; false where the flag stays set.
        bool remapped;
        uint32_t vertex;
        float u, v; // of that vertex after the window (0.5, 0.25, 1, 0.75)
    };
    SglSolidData box1 = Shape(1, 1, 1, 1);
    box1.uvLayout = 1;
    SglSolidData ring1 = Shape(4, 1, 2, 4);
    ring1.uvLayout = 1;
    // One repeat over four divisions gives each a quarter of the window's width, so the first ends
    // at 0.5 + 0.25 x 0.5 = 0.625.
    ring1.uvRepeat = 1;
    SglSolidData cyl2 = Shape(3, 1, 2, 4);
    cyl2.uvLayout = 2;
    const Case cases[] = {
        {"box layout 0", Shape(1, 1, 1, 1), true, 5, 1.0f, 0.75f},
        {"box layout 1 keeps its cells", box1, false, 5, 1.0f / 3, 1.0f / 3},
        // R 1, H 2: the side keeps a quarter of the window's height clear at each end.
        {"cylinder layout 0", Shape(3, 1, 2, 4), true, 1, 0.5f, 0.75f - 0.125f},
        {"cylinder layout 2", cyl2, true, 2, 0.625f, 0.75f},
        {"ring layout 1", ring1, true, 5, 0.625f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglSolid* s = Solid(c.d);
        // This first Update settles whatever is pending from creation, so that the result after
        // the second one comes from the new window alone.
        s->Update(nullptr);
        TextureOf(s)->SetUVRect(0.5f, 0.25f, 1.0f, 0.75f);
        s->Update(nullptr);
        const std::vector<Vertex> v = Dump(s);
        EXPECT_NEAR(v[c.vertex].u, c.u, 1e-6f);
        EXPECT_NEAR(v[c.vertex].v, c.v, 1e-6f);
        EXPECT_EQ(TextureOf(s)->IsUVRectChanged() != 0, !c.remapped);
        delete s;
    }
    // The cone and sphere ignore the window.
    SglSolid* s = Solid(Shape(5, 1, 1, 4));
    const std::vector<Vertex> before = Dump(s);
    TextureOf(s)->SetUVRect(0.5f, 0.25f, 1.0f, 0.75f);
    s->Update(nullptr);
    EXPECT_EQ(Dump(s)[0].u, before[0].u);
    delete s;
}

} // namespace

namespace {

TEST_F(SolidTest, SampleNodesBuildAndDraw) {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const int32_t added = LwkAddTrailSamples(w, top, 1);
    Load(w);
    ASSERT_GT(added, 0);
    for (int32_t i = 1; i <= added; ++i) {
        SCOPED_TRACE(i);
        const LwkSpangleNodeData* node = data->GetNode(uint32_t(i));
        // Any type id not named here is made as a solid, so a new sample type needs its own
        // branch. The cast in the last branch gives the expression a common type, which sibling
        // spangle classes lack.
        LwkSpangle* s = node->typeId == SGL_LINE_TYPE_ID          ? Make<SglLine>(node)
                        : node->typeId == SGL_2D_PRIMITIVE_TYPE_ID ? Make<Sgl2DPrimitive>(node)
                        : node->typeId == SGL_LOCUS_BELT_TYPE_ID   ? Make<SglLocusBelt>(node)
                        : node->typeId == SGL_THUNDER_TYPE_ID      ? Make<SglThunder>(node)
                        : node->typeId == SGL_LOCUS_FLAG_TYPE_ID   ? Make<SglLocusFlag>(node)
                        : node->typeId == SGL_2D_LOCUS_BELT_TYPE_ID ? Make<Sgl2DLocusBelt>(node)
                                                                    : static_cast<LwkSpangle*>(Make<SglSolid>(node));
        ASSERT_FALSE(s->IsFailed());
        capture->draws.clear();
        // One draw over the two frames is enough, so a type that draws nothing in its first frame
        // still passes.
        Frame(s);
        Frame(s);
        EXPECT_GE(capture->draws.size(), 1u);
        delete s;
    }
}

} // namespace
