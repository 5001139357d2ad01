// The primitive, lens-flare and multi-primitive node types on the recording device: the two
// quad forms, sizes, placement draws, camera offsets, colour and window updates, batching of a
// node's siblings, the flare's visibility, line and alpha, and the multi primitive's colours,
// windows and depth.
#include "sgl_spangle_testing.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/esc_vertex.h"
#include "common/lwk_sgl_writer_essences.h"
#include "kernel/lwk_sgl_primitive.h"
#include "platform/gfx.h"
#include "spangle/sgl_lens_flare.h"
#include "spangle/sgl_multi_primitive.h"
#include "spangle/sgl_primitive.h"

#include <cmath>
#include <string>

namespace {

using sgltest::SpangleTest;

// Fixture for node type 100, which keeps its geometry in one of two forms chosen by useSprites:
// six-vertex quads read through Vertices(), or sprite records read through GetSprites(). A test
// must read the form it asked for.
class PrimitiveNodeTest : public SpangleTest {
protected:
    // Builds a fresh node under an opaque white material, so later colour changes are easy to tell
    // apart. The caller deletes the result.
    SglPrimitive* Primitive(const SglPrimitiveData& d, uint32_t flags = 0) {
        return Make<SglPrimitive>(OneNode(100, LwkBuildPrimitiveBlock(d), 0xFFFFFFFFu, flags));
    }
    // Only for the quad form. Quad q occupies vertices 6 * q to 6 * q + 5, starting at its
    // top-left corner and ending at its bottom-right one.
    static LwkVertexAccessorPT* Vertices(SglPrimitive* p) {
        return p->GetStaticPrimitive()->GetPrimitive()->GetAccessorPT();
    }
    // The cast rests on the type id passed to FindEssence. Changes made through the returned
    // pointer reach the geometry at the next Update.
    static EscMaterial* MaterialOf(LwkSpangle* s) {
        return static_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    }
    static EscTexture* TextureOf(LwkSpangle* s) {
        return static_cast<EscTexture*>(s->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    }
};

// A count of 0 is an error for the quad form but a valid, empty node for the sprite form, which
// then draws nothing.
TEST_F(PrimitiveNodeTest, CountsSizesAndAspect) {
    SglPrimitiveData d = LwkDefaultPrimitiveData();
    d.count = 0;
    SglPrimitive* fixed = Primitive(d);
    EXPECT_TRUE(fixed->IsFailed());
    delete fixed;
    d.useSprites = 1;
    SglPrimitive* sprites = Primitive(d);
    EXPECT_FALSE(sprites->IsFailed());
    Frame(sprites);
    EXPECT_TRUE(capture->draws.empty());
    delete sprites;

    // A minimum of -1 leaves the size at its maximum. With keepAspect the height follows the
    // width, 10 * (5 / 10) = 5, and heightMin 2 has no say. A widthMax of 0 gives no ratio to work
    // with, and the expected height is 0 rather than 5.
    struct Case {
        const char* what;
        float widthMax, widthMin, heightMax, heightMin;
        int32_t keepAspect;
        float width, height;
    } const cases[] = {
        {"fixed width", 6.0f, -1.0f, 4.0f, -1.0f, 0, 6.0f, 4.0f},
        {"aspect kept", 10.0f, -1.0f, 5.0f, 2.0f, 1, 10.0f, 5.0f},
        {"aspect of no width", 0.0f, -1.0f, 5.0f, -1.0f, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        for (int32_t form : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (form ? " sprites" : " quads"));
            SglPrimitiveData e = LwkDefaultPrimitiveData();
            // This shape leaves every quad at the origin, so only the size decides the corner
            // positions.
            e.shape = 7;
            e.count = 3;
            e.widthMax = c.widthMax, e.widthMin = c.widthMin;
            e.heightMax = c.heightMax, e.heightMin = c.heightMin;
            e.keepAspect = c.keepAspect;
            e.useSprites = form;
            SglPrimitive* p = Primitive(e);
            ASSERT_FALSE(p->IsFailed());
            for (int q = 0; q < 3; ++q) {
                if (form == 1) {
                    EXPECT_EQ(p->GetSprites()[q].width, c.width);
                    EXPECT_EQ(p->GetSprites()[q].height, c.height);
                } else {
                    // The first and last vertices of a quad are opposite corners, so their
                    // differences give the full width and height.
                    LwkVertexAccessorPT* v = Vertices(p);
                    // Top-left and bottom-right of an unturned quad at the origin.
                    EXPECT_EQ(v->GetX(uint32_t(6 * q + 5)) - v->GetX(uint32_t(6 * q)), c.width);
                    // Local y grows upwards, so the top edge minus the bottom edge is the positive
                    // height.
                    EXPECT_EQ(v->GetY(uint32_t(6 * q)) - v->GetY(uint32_t(6 * q + 5)), c.height);
                }
            }
            delete p;
        }
    }
}

TEST_F(PrimitiveNodeTest, PlacementDrawsTheRadiusForEveryShape) {
    // A shape without placement still takes one draw for the radius: the generator is then one
    // draw ahead, exactly as after a plain LwkRandomRangeF.
    SglPrimitiveData d = LwkDefaultPrimitiveData();
    d.shape = 7;
    d.count = 1;
    d.useSprites = 1;
    d.radiusMin = 1.0f;
    d.radiusMax = 3.0f;
    // The seed must be set before the node is built, because the random draws happen during
    // construction.
    LwkSeedRandom(5);
    SglPrimitive* p = Primitive(d);
    // This draw is taken straight after construction and works as a fingerprint of the generator's
    // state. If construction had made no draw, or two, it would not match the value found below
    // after one LwkRandomRangeF from the same seed.
    const float after = LwkRandomF(1.0f);
    // The radius drawn lies between 1 and 3, yet the sprite stays at the origin: the value is
    // drawn and then not used.
    EXPECT_EQ(p->GetSprites()[0].x, 0.0f);
    EXPECT_EQ(p->GetSprites()[0].z, 0.0f);
    LwkSeedRandom(5);
    LwkRandomRangeF(1.0f, 3.0f);
    EXPECT_EQ(LwkRandomF(1.0f), after);
    delete p;
    // A circle of radius 10 in the XY plane.
    d.shape = 2;
    // Equal limits pin the radius, so only the direction varies between the eight sprites and the
    // distance from the origin can be checked.
    d.radiusMin = d.radiusMax = 10.0f;
    d.count = 8;
    p = Primitive(d);
    for (int i = 0; i < 8; ++i) {
        const LwkSpriteRecord& r = p->GetSprites()[i];
        EXPECT_NEAR(std::hypot(r.x, r.y), 10.0f, 1e-3);
        EXPECT_EQ(r.z, 0.0f);
    }
    delete p;
}

TEST_F(PrimitiveNodeTest, FixedQuadsAreAxisAlignedWithoutRotationAndTurnWithIt) {
    SglPrimitiveData d = LwkDefaultPrimitiveData();
    d.shape = 7;
    d.count = 1;
    d.widthMax = 4.0f;
    d.heightMax = 2.0f;
    SglPrimitive* p = Primitive(d);
    LwkVertexAccessorPT* v = Vertices(p);
    // Half sizes are 2 and 1. The two triangles are top-left, bottom-left, top-right and then
    // top-right, bottom-left, bottom-right. Without rotation the corners are exact, so they are
    // compared without a tolerance.
    const float corners[6][2] = {{-2, 1}, {-2, -1}, {2, 1}, {2, 1}, {-2, -1}, {2, -1}};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v->GetX(i), corners[i][0]) << i;
        EXPECT_EQ(v->GetY(i), corners[i][1]) << i;
    }
    delete p;
    // A quarter turn counter-clockwise: the top-left corner (-2, 1) goes to (-1, -2).
    d.angleMin = d.angleMax = 0x4000;
    // Angles count 0x10000 to a full turn, so 0x4000 is 90 degrees and maps (x, y) to (-y, x).
    // Here a tolerance is needed, as the corners come out of a rotation.
    p = Primitive(d);
    v = Vertices(p);
    EXPECT_NEAR(v->GetX(0), -1.0f, 1e-5);
    EXPECT_NEAR(v->GetY(0), -2.0f, 1e-5);
    delete p;
}

TEST_F(PrimitiveNodeTest, CameraOffset) {
    // The offset moves the node along the line to the camera: 2 goes from z = 0 to z = 2 towards a
    // camera at 10, and -3 goes away from it to -3. An offset as small as 5e-8 is ignored, and a
    // camera at the node's own position gives no direction, so the node stays put.
    struct Case {
        float offset;
        float cameraZ;
        float movedZ;
    } const cases[] = {{5e-8f, 10.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 2.0f}, {-3.0f, 10.0f, -3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        LwkCamera camera;
        camera.SetPosition(0.0f, 0.0f, c.cameraZ);
        // The target lies at z = -1 so that the camera at z = 0 still has a viewing direction.
        camera.SetTarget(0.0f, 0.0f, -1.0f);
        camera.SetFov(10920);
        env->SetCamera(&camera);
        SglPrimitiveData d = LwkDefaultPrimitiveData();
        d.cameraOffset = c.offset;
        SglPrimitive* p = Primitive(d);
        // Update alone applies the offset; no draw is needed. Elements 12 and 14 of the matrix are
        // the x and z translation.
        p->Update(nullptr);
        EXPECT_FLOAT_EQ(p->GetWorldMatrix()[14], c.movedZ);
        EXPECT_EQ(p->GetWorldMatrix()[12], 0.0f);
        delete p;
    }
}

TEST_F(PrimitiveNodeTest, MaterialAndWindowChangesReachEveryQuad) {
    for (int32_t form : {0, 1}) {
        SCOPED_TRACE(form);
        SglPrimitiveData d = LwkDefaultPrimitiveData();
        d.useSprites = form;
        SglPrimitive* p = Primitive(d);
        // Both changes come after construction, when the quads already hold the white colour and
        // the first window, so Update has to carry them over.
        MaterialOf(p)->SetColor(0xFF336699u);
        TextureOf(p)->SetUVRect(0.25f, 0.5f, 0.75f, 1.0f);
        p->Update(nullptr);
        for (int q = 0; q < d.count; ++q) {
            if (form == 1) {
                const LwkSpriteRecord& r = p->GetSprites()[q];
                EXPECT_EQ(r.colour, 0xFF336699u);
                EXPECT_EQ(r.left, 0.25f);
                EXPECT_EQ(r.bottom, 1.0f);
            }
        }
        // Update must take note of the change and clear the mark in both forms.
        EXPECT_EQ(MaterialOf(p)->IsChanged(), 0);
        if (form == 0) {
            // The drawn quads carry the colour and the window.
            capture->draws.clear();
            p->Draw(nullptr, nullptr, nullptr);
            ASSERT_EQ(capture->draws.size(), 1u);
            const kdtest::Draw& draw = capture->draws[0];
            // The default block has 4 quads of 6 vertices each, all in one draw.
            ASSERT_EQ(draw.vertices, 24u);
            for (uint32_t i = 0; i < 24; ++i) {
                EXPECT_EQ(draw.Raw(i, 3), 0xFF336699u) << i;
            }
            // Words 4 and 5 are u and v. Vertex 0 is the top-left corner and takes left and top;
            // vertex 5 is the bottom-right one and takes right and bottom.
            EXPECT_EQ(draw.Word(0, 4), 0.25f);
            EXPECT_EQ(draw.Word(0, 5), 0.5f);
            EXPECT_EQ(draw.Word(5, 4), 0.75f);
            EXPECT_EQ(draw.Word(5, 5), 1.0f);
            EXPECT_EQ(TextureOf(p)->IsUVRectChanged(), 0);
        }
        delete p;
    }
}

// Siblings are primitives made from the same node data. With LWK_NODE_BATCH their quads go out in
// a single draw.
TEST_F(PrimitiveNodeTest, SiblingsOfABatchingNodeDrawAsOnePrimitive) {
    SglPrimitiveData d = LwkDefaultPrimitiveData();
    const LwkSpangleNodeData* node = OneNode(100, LwkBuildPrimitiveBlock(d), 0xFFFFFFFFu, LWK_NODE_BATCH);
    std::vector<SglPrimitive*> five;
    for (int i = 0; i < 5; ++i) {
        five.push_back(Make<SglPrimitive>(node));
        // All five are updated before the first draw, so every sibling's quads are up to date when
        // they are gathered.
        five.back()->Update(nullptr);
    }
    capture->draws.clear();
    for (SglPrimitive* p : five) {
        // The flag is read just before each draw, so a mark set by an earlier sibling's draw in
        // this loop still counts. A caller that ignored it would draw batched siblings again.
        if ((p->GetStateFlags() & LWK_SF_SKIP_DRAW_ONCE) == 0) {
            p->Draw(nullptr, nullptr, nullptr);
        }
    }
    ASSERT_EQ(capture->draws.size(), 1u);
    // Five siblings of 4 quads at 6 vertices make 120, while each primitive's own batch count
    // stays at 24.
    EXPECT_EQ(capture->draws[0].vertices, 5u * 4u * 6u);
    EXPECT_EQ(five[0]->GetBatchVertexCount(), 24);
}

// The flare tests think in screen pixels: WorldXFor turns a wanted pixel into a world x, PlaceAt
// moves the light there, and Centres reads back where the elements were drawn.
class LensFlareNodeTest : public SpangleTest {
protected:
    SglLensFlare* Flare(const SglLensFlareData& d, const std::vector<SglLensFlareElement>& elements) {
        return Make<SglLensFlare>(OneNode(203, LwkBuildLensFlareBlock(d, elements)));
    }
    // The world x at z = 0 that projects to screen x `sx`.
    float WorldXFor(float sx) {
        const float one[3] = {1.0f, 0.0f, 0.0f};
        float x1 = 0.0f, y1 = 0.0f;
        // Called for the projected point it writes out; the visibility result itself is not used.
        env->IsSphereVisible(one, 0.0f, &x1, &y1);
        const float centre = float(env->GetScreenWidth()) / 2.0f;
        return (sx - centre) / (x1 - centre);
    }
    static void PlaceAt(LwkSpangle* s, float x, float y, float z) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        Place(s, m);
    }
    // Centres of the drawn elements (the middle of each element's six strip vertices).
    std::vector<std::pair<float, float>> Centres() const {
        std::vector<std::pair<float, float>> out;
        if (capture->draws.empty()) {
            return out;
        }
        const kdtest::Draw& d = capture->draws.back();
        for (uint32_t e = 0; e + 6 <= d.vertices; e += 6) {
            out.push_back({(d.Word(e, 0) + d.Word(e + 4, 0)) / 2.0f + 0.5f, (d.Word(e, 1) + d.Word(e + 4, 1)) / 2.0f + 0.5f});
        }
        return out;
    }
};

TEST_F(LensFlareNodeTest, ElementsLieOnTheLineThroughTheCentre) {
    // The first field is the position along the line, measured as light + position * (centre -
    // light). With the light 120 pixels left of the centre, positions 0, 1 and 2 land at -120, 0
    // and +120.
    const std::vector<SglLensFlareElement> elements = {
        {0.0f, 8.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}, {1.0f, 4.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}, {2.0f, 2.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}};
    SglLensFlare* f = Flare(LwkDefaultLensFlareData(), elements);
    ASSERT_FALSE(f->IsFailed());
    const float cx = float(env->GetScreenWidth()) / 2.0f, cy = float(env->GetScreenHeight()) / 2.0f;
    // A light at the centre stacks every element there.
    Frame(f);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 18u);
    EXPECT_EQ(capture->draws[0].type, uint32_t(plat::kGfxPtTriangleStrip));
    for (auto c : Centres()) {
        EXPECT_NEAR(c.first, cx, 1e-3);
        EXPECT_NEAR(c.second, cy, 1e-3);
    }
    // A light up and to the left: position 1 at the centre, 2 mirrored beyond it.
    PlaceAt(f, WorldXFor(cx - 120.0f), 1.0f, 0.0f);
    capture->draws.clear();
    Frame(f);
    std::vector<std::pair<float, float>> c = Centres();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0].first, cx - 120.0f, 1e-2);
    // World y = 1 is up, and screen y grows down, so the light lies above the centre with a
    // smaller y.
    EXPECT_LT(c[0].second, cy);
    EXPECT_NEAR(c[1].first, cx, 1e-2);
    EXPECT_NEAR(c[1].second, cy, 1e-2);
    EXPECT_NEAR(c[2].first, cx + 120.0f, 1e-2);
    EXPECT_NEAR(c[2].second - cy, cy - c[0].second, 1e-2);
    delete f;
}

TEST_F(LensFlareNodeTest, VisibilityMarginAndViewingDirection) {
    const std::vector<SglLensFlareElement> elements = {{0.0f, 8.0f, 0xFFFFFFFFu, {0, 0, 1, 1}}};
    // The margin widens the screen on each side: with 100, a light at -80 still counts and one at
    // -120 does not. It has no effect on a light behind the camera, however large it is.
    struct Case {
        const char* what;
        float margin;
        float screenX; // at z = 0; NAN: behind the camera
        bool drawn;
    } const cases[] = {
        {"80 pixels off, margin 100", 100.0f, -80.0f, true},
        {"120 pixels off, margin 100", 100.0f, -120.0f, false},
        {"80 pixels off, no margin", 0.0f, -80.0f, false},
        {"on screen", 0.0f, 100.0f, true},
        {"120 pixels off the right, margin 150", 150.0f, 1e9f, true},
        {"behind the camera", 1e6f, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglLensFlareData d = LwkDefaultLensFlareData();
        d.offscreenMargin = c.margin;
        SglLensFlare* f = Flare(d, elements);
        // NAN must be caught first: it fails every comparison and would otherwise fall through to
        // the last branch and give a NAN position.
        if (std::isnan(c.screenX)) {
            PlaceAt(f, 0.0f, 0.0f, 20.0f);
        } else if (c.screenX > 1e8f) {
            PlaceAt(f, WorldXFor(float(env->GetScreenWidth()) + 120.0f), 0.0f, 0.0f);
        } else {
            PlaceAt(f, WorldXFor(c.screenX), 0.0f, 0.0f);
        }
        capture->draws.clear();
        Frame(f);
        EXPECT_EQ(f->IsHiddenThisFrame(), c.drawn ? 0 : 1);
        EXPECT_EQ(capture->draws.size(), c.drawn ? 1u : 0u);
        delete f;
    }
}

TEST_F(LensFlareNodeTest, AlphaFlickersFadesAndHoldsAtTheEdge) {
    const std::vector<SglLensFlareElement> elements = {{0.0f, 8.0f, 0x80FFFFFFu, {0, 0, 1, 1}}};
    for (bool steady : {true, false}) {
        SglLensFlareData d = LwkDefaultLensFlareData();
        d.alphaHigh = 250;
        // Equal limits leave no room for flicker, so the alpha must be the same in every frame.
        d.alphaLow = steady ? 250 : 10;
        SglLensFlare* f = Flare(d, elements);
        std::vector<uint32_t> alphas;
        for (int i = 0; i < 6; ++i) {
            capture->draws.clear();
            Frame(f);
            alphas.push_back(capture->draws[0].Raw(0, 3) >> 24);
        }
        if (steady) {
            // The element's own alpha scales the flicker value in integers: 128 * 250 / 255 = 125.
            EXPECT_EQ(alphas, std::vector<uint32_t>(6, 0x80u * 250u / 255u));
        } else {
            EXPECT_NE(alphas, std::vector<uint32_t>(6, alphas[0]));
        }
        delete f;
    }
    SglLensFlareData d = LwkDefaultLensFlareData();
    d.innerRadius = 100.0f;
    d.innerAlpha = 255;
    d.outerRadius = 200.0f;
    d.outerAlpha = 0;
    // Between the centre and the inner radius the alpha runs from innerAlpha to the base value: at
    // 50 of 100 it is halfway from 255 to 100, 177.5 cut to 177. Between the radii the base 100
    // holds. Beyond the outer radius it fades towards outerAlpha, reached at half the screen
    // width, 320: at 260 it is (260 - 200) / 120 = half, so 50.
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 0.0f, 640.0f), 255);
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 50.0f, 640.0f), 177);
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 150.0f, 640.0f), 100);
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 260.0f, 640.0f), 50);
    // A fade that starts at half the screen width has no room: the outer alpha holds beyond it.
    d.outerRadius = 320.0f;
    d.outerAlpha = 30;
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 320.0f, 640.0f), 30);
    EXPECT_EQ(SglLensFlare::Alpha(d, 100, 500.0f, 640.0f), 30);
    // An element array past the node table fails the flare.
    LwkTypeBlock b = LwkBuildLensFlareBlock(LwkDefaultLensFlareData(), elements);
    const int32_t many = 50000;
    // Only the leading count is overwritten; the block still holds a single element, so the
    // claimed array runs past the end.
    std::memcpy(b.bytes.data(), &many, 4);
    SglLensFlare* bad = Make<SglLensFlare>(OneNode(203, b));
    EXPECT_TRUE(bad->IsFailed());
    delete bad;
}

class MultiPrimitiveNodeTest : public SpangleTest {
protected:
    // The node is written by hand because it needs a vertex essence beside its material and
    // texture. Node 0 is the tree and node 1 the primitive under test.
    SglMultiPrimitive* Multi(uint8_t mode, const std::vector<EscVertexData>& vertices) {
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "tree");
        uint32_t node = w.AddNode(204, 1, "multi");
        w.AddChild(top, node);
        LwkAddDrawEssences(w, node, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds"));
        std::vector<uint8_t> block = LwkBuildVertexBlock(vertices);
        w.AddEssence(node, ESC_VERTEX_TYPE_ID, block.data(), block.size());
        LwkSetTypeBlock(w, node, LwkBuildMultiPrimitiveBlock(mode, 0));
        return Make<SglMultiPrimitive>(Load(w)->GetNode(1));
    }
};

// Fields are u, v, colour, x, y and depth. The depths 0.5, -2, 0 and -1 lie on both sides of the
// -1 limit and on it, which the mode 2 check relies on.
const std::vector<EscVertexData> kStrip = {{0.0f, 0.0f, 0xFF80C040u, -4, 4, 0.5f},
                                           {0.0f, 1.0f, 0xFF80C040u, -4, -4, -2.0f},
                                           {1.0f, 0.0f, 0xFF80C040u, 4, 4, 0.0f},
                                           {1.0f, 1.0f, 0xFF80C040u, 4, -4, -1.0f}};

TEST_F(MultiPrimitiveNodeTest, ColoursWindowsAndDepth) {
    SglMultiPrimitive* m = Multi(0, kStrip);
    ASSERT_FALSE(m->IsFailed());
    EXPECT_EQ(m->GetVertexCount(), 4);
    auto* material = static_cast<EscMaterial*>(m->FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    auto* texture = static_cast<EscTexture*>(m->FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    material->SetColor(0xFF7F7F7Fu);
    texture->SetUVRect(0.25f, 0.0f, 1.25f, 1.0f);
    // Repeated frames show that colour and window are applied to the authored values and not to
    // the last result. A second multiplication would turn red from 128 * 127 / 255 = 63 into 31.
    for (int f = 0; f < 3; ++f) {
        capture->draws.clear();
        Frame(m);
        ASSERT_EQ(capture->draws.size(), 1u);
        const kdtest::Draw& d = capture->draws[0];
        ASSERT_EQ(d.vertices, 4u);
        EXPECT_EQ(d.type, uint32_t(plat::kGfxPtTriangleStrip));
        EXPECT_EQ(d.Raw(0, 3), 0xFF3F5F1Fu); // each channel x 127 / 255, truncated
        // The window's corner offsets u every frame, from the authored value.
        EXPECT_FLOAT_EQ(d.Word(0, 4), 0.25f);
        EXPECT_FLOAT_EQ(d.Word(2, 4), 1.25f);
    }
    material->SetColor(0xFFFFFFFFu);
    capture->draws.clear();
    Frame(m);
    // Going back to white restores the authored colour exactly, which works only if the darkened
    // values never replaced it.
    EXPECT_EQ(capture->draws[0].Raw(0, 3), 0xFF80C040u);
    delete m;

    // Mode 2 brings every vertex to -1 or nearer, and draws in screen space half a pixel over.
    m = Multi(2, kStrip);
    capture->draws.clear();
    Frame(m);
    ASSERT_EQ(capture->draws.size(), 1u);
    const kdtest::Draw& d = capture->draws[0];
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_LE(d.Word(i, 2), -1.0f) << i;
    }
    // This vertex is already nearer than -1 and keeps its own depth.
    EXPECT_FLOAT_EQ(d.Word(1, 2), -2.0f);
    EXPECT_FLOAT_EQ(d.Word(0, 0), -4.5f);
    delete m;
}

} // namespace
