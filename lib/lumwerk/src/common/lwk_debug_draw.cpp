/*
 * Draws simple shapes for debugging and keeps a registry of callbacks grouped by channel. Shapes
 * in space pass a vertex count and a fill function to DrawShape, and screen quads go through
 * DrawScreenQuad; both make a temporary primitive, fill it, draw it and delete it. Colours and
 * matrices come from the arguments or from the environment's current state. The registry is
 * independent of the drawing: LwkCreateStdCallback has to run before entries can be added,
 * LwkStdCallbackRun calls a channel's entries newest first, and LwkStdCallbackSweep drops those
 * still in state 0.
 */
#include "common/lwk_debug_draw.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_affine.h"

#include <cstring>

namespace {

constexpr uint32_t kFormatP = 0;
constexpr uint32_t kAxisColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

LwkDynamicPrimitive* NewPrimitive() {
    return new LwkDynamicPrimitive();
}

uint32_t DrawColour() {
    LwkEnv* env = LwkGetEnv();
    return env != nullptr ? env->GetDrawColor() : 0xFFFFFFFFu;
}

float* WorldMatrix() {
    LwkEnv* env = LwkGetEnv();
    return env != nullptr ? env->GetWorldMatrix() : nullptr;
}

// Draws `count` points of format P as one primitive of the kind: 0 when it cannot be allocated.
template <typename Fill>
int DrawShape(uint8_t kind, uint32_t count, uint32_t colour, const float* matrix, Fill fill) {
    LwkDynamicPrimitive* primitive = NewPrimitive();
    if (primitive == nullptr) {
        return 0;
    }
    primitive->SetColor(colour);
    // Begin is told the vertex count before any vertex is added, so count has to equal the number
    // of AddVertex calls that fill makes. When Begin refuses, the answer is still 1: it reports
    // that the primitive could be made, not that something was drawn.
    if (primitive->Begin(kFormatP, count, 0, 0, kind, matrix, 0)) {
        fill(primitive);
        primitive->Draw();
    }
    delete primitive;
    return 1;
}

} // namespace

// Angles are 65536 to a full turn, so radians are multiplied by 65536 / (2 * pi), about 10430.378.
// Pitch is negative for a direction that climbs: (1, 0, 0) gives a yaw of about 16384, a quarter
// turn, and (0, 1, 0) a pitch of about -16384. The third angle is 0 because a direction holds no
// roll. out3 may be null when only the returned pitch is wanted.
int32_t LwkDirectionToAngles(int32_t* out3, const float* direction3) {
    const float x = direction3[0];
    const float y = direction3[1];
    const float z = direction3[2];
    const int32_t yaw = int32_t(LwkAtan2F(x, z) * 10430.378f);
    const int32_t pitch = int32_t(-LwkAtan2F(y, LwkSqrtF(x * x + z * z)) * 10430.378f);
    if (out3 != nullptr) {
        out3[0] = pitch;
        out3[1] = yaw;
        out3[2] = 0;
    }
    return pitch;
}

int LwkDebugDrawSegment(const float* a3, const float* b3) {
    return DrawShape(LWK_PRIM_LINE_STRIP, 2, DrawColour(), nullptr, [a3, b3](LwkDynamicPrimitive* p) {
        p->AddVertex(a3[0], a3[1], a3[2]);
        p->AddVertex(b3[0], b3[1], b3[2]);
    });
}

// Draws the shaft as a segment, then a four-sided head built along +Z and turned by the angles of
// LwkDirectionToAngles, with its point at tip3. Without an environment, or when the matrix push
// fails, it answers 0 although the shaft has been drawn.
int LwkDebugDrawLine3D(const float* start3, const float* tip3, float size) {
    if (!LwkDebugDrawSegment(start3, tip3)) {
        return 0;
    }
    LwkEnv* env = LwkGetEnv();
    float* top = env != nullptr ? env->PushMatrix() : nullptr;
    if (top == nullptr) {
        return 0;
    }
    const float d[3] = {tip3[0] - start3[0], tip3[1] - start3[1], tip3[2] - start3[2]};
    int32_t angles[3];
    LwkDirectionToAngles(angles, d);
    float m[16];
    // The pushed matrix is only read; the turns go into a local copy. The translation comes first
    // so that the head turns about its own tip, and yaw comes before pitch to match how the two
    // angles were derived.
    std::memcpy(m, top, sizeof m);
    LwkMatrixPreTranslate(m, tip3[0], tip3[1], tip3[2]);
    LwkMatrixPreRotateY(m, angles[1]);
    LwkMatrixPreRotateX(m, angles[0]);
    const float r = size * 0.25f;
    int drawn = DrawShape(LWK_PRIM_TRIANGLE_STRIP, 10, env->GetDrawColor(), m, [r, size](LwkDynamicPrimitive* p) {
        // The angles 0, 0x4000, 0x8000 and 0xC000 give four base corners at radius size / 4, each
        // paired with the tip; the pair after the loop repeats the first corner to close the last
        // side. That makes 4 * 2 + 2 = 10 vertices.
        for (int32_t a = 0; a < 0x10000; a += 0x4000) {
            p->AddVertex(0.0f, 0.0f, 0.0f);
            p->AddVertex(LwkSin16(a) * r, LwkCos16(a) * r, -size);
        }
        p->AddVertex(0.0f, 0.0f, 0.0f);
        p->AddVertex(0.0f, r, -size);
    });
    env->PopMatrix();
    return drawn;
}

int LwkDebugDrawAxes(const float* matrix, float length) {
    if (matrix == nullptr) {
        return 0;
    }
    LwkEnv* env = LwkGetEnv();
    // LwkDebugDrawLine3D takes its colour from the environment, so the axes are coloured by
    // changing the draw colour there. The caller's colour is read first and put back after the
    // loop.
    const uint32_t saved = DrawColour();
    const float half = length * 0.5f;
    int ok = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // Row `axis` of the matrix is the axis direction, row 3 its origin.
        float from[3];
        float to[3];
        for (int k = 0; k < 3; ++k) {
            // The axis is centred on the origin and scales with its row: with an identity matrix
            // and a length of 10, axis 1 runs from (0, -5, 0) to (0, 5, 0).
            from[k] = matrix[12 + k] - matrix[axis * 4 + k] * half;
            to[k] = matrix[12 + k] + matrix[axis * 4 + k] * half;
        }
        if (env != nullptr) {
            env->SetDrawColor(kAxisColours[axis]);
        }
        ok &= LwkDebugDrawLine3D(from, to, 6.0f);
    }
    if (env != nullptr) {
        env->SetDrawColor(saved);
    }
    return ok;
}

int LwkDebugDrawCircle(float radius, int32_t segments, uint32_t colour, float reserved0, float reserved1) {
    (void)reserved0;
    (void)reserved1;
    if (segments <= 1 || WorldMatrix() == nullptr) {
        return 0;
    }
    // The whole-number step loses the remainder: seven segments step by 9362 and reach 65534, not
    // 65536. The last point is therefore written outright as (0, radius), where k = 0 began, and
    // is the extra one in segments + 1.
    const int32_t step = 65536 / segments;
    return DrawShape(LWK_PRIM_LINE_STRIP, uint32_t(segments) + 1, colour, nullptr,
                     [radius, segments, step](LwkDynamicPrimitive* p) {
                         for (int32_t k = 0; k < segments; ++k) {
                             p->AddVertex(LwkSin16(k * step) * radius, LwkCos16(k * step) * radius, 0.0f);
                         }
                         p->AddVertex(0.0f, radius, 0.0f);
                     });
}

int LwkDebugDrawBox(float sizeX, float sizeY, float sizeZ) {
    const float a = sizeX * 0.5f;
    const float b = sizeY * 0.5f;
    const float c = sizeZ * 0.5f;
    // One strip covers the box in the order top, +Z side, bottom, -X side, -Z side, +X side, so
    // the corners cannot be reordered freely. Sixteen vertices make 14 triangles, two more than
    // six faces need: the passage from the bottom to the -X side lays one extra triangle in each
    // of those faces.
    const float v[16][3] = {{a, b, -c},  {-a, b, -c},  {a, b, c},    {-a, b, c},  {a, -b, c},   {-a, -b, c},
                            {a, -b, -c}, {-a, -b, -c}, {-a, -b, c},  {-a, b, c},  {-a, -b, -c}, {-a, b, -c},
                            {a, -b, -c}, {a, b, -c},   {a, -b, c},   {a, b, c}};
    return DrawShape(LWK_PRIM_TRIANGLE_STRIP, 16, DrawColour(), nullptr, [&v](LwkDynamicPrimitive* p) {
        for (const auto& q : v) {
            p->AddVertex(q[0], q[1], q[2]);
        }
    });
}

namespace {

// Draws a line-list grid in the XY plane, carried by `matrix` (null: none).
int DrawGrid(int32_t columns, int32_t rows, float spacing, const float* centre3, const float* matrix) {
    if (columns < 1 || rows < 1) {
        return 0;
    }
    // The centre is built into the vertices before matrix carries them, so for a turned grid it is
    // turned as well.
    const float cx = centre3 != nullptr ? centre3[0] : 0.0f;
    const float cy = centre3 != nullptr ? centre3[1] : 0.0f;
    const float cz = centre3 != nullptr ? centre3[2] : 0.0f;
    const float width = float(columns) * spacing;
    const float height = float(rows) * spacing;
    const float x0 = cx - width * 0.5f;
    const float y0 = cy - height * 0.5f;
    // Each direction needs one line more than it has cells: 4 columns and 3 rows give 5 + 4 = 9
    // lines, which is 2 * 7 + 4 = 18 vertices.
    const uint32_t count = 2u * (uint32_t(columns) + uint32_t(rows)) + 4u;
    return DrawShape(LWK_PRIM_LINE_LIST, count, DrawColour(), matrix, [&](LwkDynamicPrimitive* p) {
        for (int32_t r = 0; r <= rows; ++r) {
            const float y = y0 + float(r) * spacing;
            p->AddVertex(x0, y, cz);
            p->AddVertex(x0 + width, y, cz);
        }
        for (int32_t c = 0; c <= columns; ++c) {
            const float x = x0 + float(c) * spacing;
            p->AddVertex(x, y0, cz);
            p->AddVertex(x, y0 + height, cz);
        }
    });
}

// A circle of the XY plane carried by a quarter turn about X (axis 0) or Y (axis 1), or unturned.
int DrawTurnedCircle(float radius, int32_t segments, uint32_t colour, int axis) {
    if (segments <= 1 || WorldMatrix() == nullptr) {
        return 0;
    }
    float m[16];
    LwkMatrixIdentity(m);
    if (axis == 0) {
        LwkMatrixPreRotateX(m, 0x4000);
    } else if (axis == 1) {
        LwkMatrixPreRotateY(m, 0x4000);
    }
    const int32_t step = 65536 / segments;
    return DrawShape(LWK_PRIM_LINE_STRIP, uint32_t(segments) + 1, colour, axis < 0 ? nullptr : m,
                     [radius, segments, step](LwkDynamicPrimitive* p) {
                         for (int32_t k = 0; k < segments; ++k) {
                             p->AddVertex(LwkSin16(k * step) * radius, LwkCos16(k * step) * radius, 0.0f);
                         }
                         p->AddVertex(0.0f, radius, 0.0f);
                     });
}

// Draws a screen-space strip of four corners (x, y pairs) at depth z.
int DrawScreenQuad(const float (&corners)[4][2], uint32_t colour, const float* matrix, float z) {
    LwkDynamicPrimitive* primitive = NewPrimitive();
    if (primitive == nullptr) {
        return 0;
    }
    primitive->SetColor(colour);
    if (primitive->Begin(kFormatP, 4, 0, LWK_PRIM_SCREEN, LWK_PRIM_TRIANGLE_STRIP, matrix, 0)) {
        // A strip takes its corners in zigzag order, not round the outline: the first three make
        // one triangle and the last three the other. Both callers order them so.
        for (const auto& c : corners) {
            primitive->AddVertex(c[0], c[1], z);
        }
        primitive->Draw();
    }
    delete primitive;
    return 1;
}

// Outline of the camera body in its (y, z) plane.
constexpr float kCameraOutline[27][2] = {
    {5, -10},    {-5, -10}, {-2, 0},    {-5, 0},     {-5, 20},   {5, 20},    {5, 15},   {6.5f, 18.5f}, {10, 20},
    {13.5f, 18.5f}, {15, 15}, {13.5f, 11.5f}, {10, 10}, {6.5f, 11.5f}, {5, 15}, {5, 5}, {6.5f, 8.5f}, {10, 10},
    {13.5f, 8.5f}, {15, 5},  {13.5f, 1.5f}, {10, 0},  {6.5f, 1.5f}, {5, 5},    {5, 0},    {2, 0},        {5, -10}};

// A closed strip of the rectangle of half extents h, v at depth z, in the colour.
int DrawRectangle(float h, float v, float z, uint32_t colour) {
    const float corners[5][2] = {{h, -v}, {h, v}, {-h, v}, {-h, -v}, {h, -v}};
    return DrawShape(LWK_PRIM_LINE_STRIP, 5, colour, nullptr, [&corners, z](LwkDynamicPrimitive* p) {
        for (const auto& c : corners) {
            p->AddVertex(c[0], c[1], z);
        }
    });
}

} // namespace

int LwkDebugDrawGrid(int32_t columns, int32_t rows, float spacing, const float* centre3) {
    return DrawGrid(columns, rows, spacing, centre3, nullptr);
}

// Rows come before columns here, the reverse of LwkDebugDrawGrid, and are swapped back for
// DrawGrid. The quarter turn about Y stands the XY grid in the YZ plane.
int LwkDebugDrawGridYZ(int32_t rows, int32_t columns, float spacing, const float* centre3) {
    float m[16];
    LwkMatrixIdentity(m);
    LwkMatrixPreRotateY(m, 0x4000);
    return DrawGrid(columns, rows, spacing, centre3, m);
}

int LwkDebugDrawGridXZ(int32_t rows, int32_t columns, float spacing, const float* centre3) {
    float m[16];
    LwkMatrixIdentity(m);
    LwkMatrixPreRotateX(m, 0x4000);
    return DrawGrid(columns, rows, spacing, centre3, m);
}

int LwkDebugDrawSphereRings(float radius, int32_t segments) {
    const int a = DrawTurnedCircle(radius, segments, 0xB4FF0000u, 0);
    const int b = DrawTurnedCircle(radius, segments, 0xB400FF00u, -1);
    const int c = DrawTurnedCircle(radius, segments, 0xB40000FFu, 1);
    return a && b && c ? 1 : 0;
}

int LwkDebugDrawSphere(float radius, int32_t rings, int32_t segments) {
    rings = rings < 2 ? 2 : rings;
    segments = segments < 3 ? 3 : segments;
    // Bounded so that the vertex count stays far inside 32 bits.
    rings = rings > 4096 ? 4096 : rings;
    segments = segments > 4096 ? 4096 : segments;
    // 182.04445 is 65536 / 360, the angle units in a degree. With 8 rings and 16 segments both
    // steps are 22.5 degrees, or 4096, so ring 4 lies at 16384, the equator.
    const int32_t latitudeStep = int32_t((180.0f / float(rings)) * 182.04445f);
    const int32_t longitudeStep = int32_t((360.0f / float(segments)) * 182.04445f);
    const uint32_t count = (2u * uint32_t(rings) + 2u) * uint32_t(segments);
    return DrawShape(LWK_PRIM_TRIANGLE_STRIP, count, DrawColour(), nullptr, [&](LwkDynamicPrimitive* p) {
        for (int32_t s = 0; s < segments; ++s) {
            const int32_t m = s * longitudeStep;
            // Both poles are written twice, making triangles without area that carry the strip
            // from the bottom of one segment to the top of the next. With the rings - 1 pairs
            // between them, a segment takes 2 * rings + 2 vertices.
            p->AddVertex(0.0f, radius, 0.0f);
            p->AddVertex(0.0f, radius, 0.0f);
            for (int32_t r = 1; r < rings; ++r) {
                const int32_t l = r * latitudeStep;
                const float ring = LwkSin16(l) * radius;
                const float h = LwkCos16(l) * radius;
                p->AddVertex(LwkSin16(m) * ring, h, LwkCos16(m) * ring);
                p->AddVertex(LwkSin16(m + longitudeStep) * ring, h, LwkCos16(m + longitudeStep) * ring);
            }
            p->AddVertex(0.0f, -radius, 0.0f);
            p->AddVertex(0.0f, -radius, 0.0f);
        }
    });
}

int LwkDebugDrawCamera(const float* cameraMatrix, uint32_t colour, int32_t angle, float aspect, float nearZ,
                       float farZ) {
    LwkEnv* env = LwkGetEnv();
    if (cameraMatrix == nullptr || env == nullptr) {
        return 0;
    }
    float inverse[16];
    // The inverse carries camera space back to the world, so what follows is drawn in the camera's
    // own axes, looking along -Z. The inversion works in place, hence the copy. The environment
    // still holds this world matrix when the function returns.
    std::memcpy(inverse, cameraMatrix, sizeof inverse);
    LwkInvertAffineMatrix(inverse);
    env->SetWorldMatrix(inverse);
    int ok = 1;
    for (float x : {3.0f, -3.0f}) {
        // The outline's pairs are y and z, and its last point repeats the first to close it. It is
        // drawn at x = 3 and x = -3, and the next loop joins the two with cross lines.
        ok &= DrawShape(LWK_PRIM_LINE_STRIP, 27, colour, nullptr, [x](LwkDynamicPrimitive* p) {
            for (const auto& q : kCameraOutline) {
                p->AddVertex(x, q[0], q[1]);
            }
        });
    }
    for (int k = 0; k < 25; ++k) {
        const float a[3] = {3.0f, kCameraOutline[k][0], kCameraOutline[k][1]};
        const float b[3] = {-3.0f, kCameraOutline[k][0], kCameraOutline[k][1]};
        ok &= LwkDebugDrawSegment(a, b);
    }
    const float t = LwkTan16(angle / 2);
    // A zero aspect would divide by zero: the rectangles are then drawn square.
    const float divisor = aspect != 0.0f ? aspect : 1.0f;
    // The half width is the distance times the tangent of half the angle, and the aspect divides
    // it to give the half height. With an angle of 0x4000 the tangent is 1, so nearZ 10 and aspect
    // 2 give half extents of 10 and 5.
    const float nh = t * nearZ;
    const float nv = nh / divisor;
    const float fh = t * farZ;
    const float fv = fh / divisor;
    const float nz = -nearZ;
    // The far rectangle is sized for farZ but stands one unit nearer, at -99 for a farZ of 100.
    const float fz = 1.0f - farZ;
    ok &= DrawRectangle(nh, nv, nz, colour);
    ok &= DrawRectangle(fh, fv, fz, colour);
    const float signs[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (const auto& s : signs) {
        const float a[3] = {s[0] * nh, s[1] * nv, nz};
        const float b[3] = {s[0] * fh, s[1] * fv, fz};
        ok &= LwkDebugDrawSegment(a, b);
    }
    return ok;
}

int LwkDrawQuad2D(float x, float y, float width, float height, uint32_t colour, const float* matrix) {
    const float corners[4][2] = {{x, y}, {x, y + height}, {x + width, y}, {x + width, y + height}};
    return DrawScreenQuad(corners, colour, matrix, -1.0f);
}

int LwkDrawQuad2DCorners(const float* corners8, uint32_t colour, const float* matrix, float z) {
    if (corners8 == nullptr) {
        return 0;
    }
    // The caller's corners run round the outline, so the last two change places to give the strip
    // order 0, 1, 3, 2.
    const float corners[4][2] = {{corners8[0], corners8[1]},
                                 {corners8[2], corners8[3]},
                                 {corners8[6], corners8[7]},
                                 {corners8[4], corners8[5]}};
    return DrawScreenQuad(corners, colour, matrix, z);
}

int LwkDebugDrawNothing() {
    return 1;
}

// ---- callback registry -----------------------------------------------------------------------

namespace {

// state decides what Sweep does with an entry: 0 lets it be dropped, and Run sets 1 after a call
// that keeps it. ticket is what Remove matches.
struct CallbackEntry : public LwkAllocator {
    CallbackEntry* next;
    LwkStdCallbackFunction function;
    void* data;
    void* spangle;
    int32_t value1;
    int32_t value2;
    int32_t ticket;
    int32_t state;
};

bool ValidChannel(int32_t channel) {
    return channel >= 0 && channel < LWK_CALLBACK_CHANNELS;
}

} // namespace

// Tag "STCB". 32 channels of entries, newest first, with their ticket counters.
class LwkStdCallback : public LwkBase {
public:
    LwkStdCallback() : m_heads{}, m_counters{} { SetTag(LWK_TAG('S', 'T', 'C', 'B')); }
    ~LwkStdCallback() override {
        for (CallbackEntry*& head : m_heads) {
            while (head != nullptr) {
                CallbackEntry* next = head->next;
                delete head;
                head = next;
            }
        }
    }
    LwkStdCallback(const LwkStdCallback&) = delete;
    LwkStdCallback& operator=(const LwkStdCallback&) = delete;

    // The channel indexes both arrays unchecked, so callers validate it first. Filing at the head
    // makes the newest entry first in the next Run; one added to the channel being run is not
    // called in the pass under way, which is already beyond the head.
    int32_t Add(LwkStdCallbackFunction function, int32_t channel, int32_t state, void* data, void* spangle,
                int32_t value1, int32_t value2) {
        auto* entry = new CallbackEntry;
        if (entry == nullptr) {
            return -1;
        }
        entry->next = m_heads[channel];
        entry->function = function;
        entry->data = data;
        entry->spangle = spangle;
        entry->value1 = value1;
        entry->value2 = value2;
        entry->ticket = int32_t(m_counters[channel]++);
        entry->state = state;
        m_heads[channel] = entry;
        return entry->ticket;
    }

    void Remove(int32_t channel, int32_t ticket) {
        for (CallbackEntry** link = &m_heads[channel]; *link != nullptr; link = &(*link)->next) {
            if ((*link)->ticket == ticket) {
                // Run still uses this entry once its callback returns, so it is only marked here
                // and stays linked until then.
                if (*link == m_pRunning) {
                    // Removing the entry whose call is running: it is dropped when the call ends.
                    m_runningRemoved = true;
                    return;
                }
                CallbackEntry* gone = *link;
                *link = gone->next;
                delete gone;
                return;
            }
        }
    }

    // Walks the channel from head to tail. An entry stays when its callback answers non-zero; it
    // is deleted when the answer is 0, when it has no function, or when it was removed during its
    // call, whatever the answer.
    void Run(int32_t channel, int32_t argument) {
        CallbackEntry** link = &m_heads[channel];
        while (*link != nullptr) {
            CallbackEntry* entry = *link;
            // A callback may itself call Run. The outer call's record waits in these locals and is
            // put back afterwards, so the two fields describe the innermost call.
            CallbackEntry* const outer = m_pRunning;
            const bool outerRemoved = m_runningRemoved;
            m_pRunning = entry;
            m_runningRemoved = false;
            int keep = entry->function != nullptr
                           ? entry->function(entry->data, entry->spangle, entry->value1, entry->value2, argument)
                           : 0;
            if (m_runningRemoved) {
                keep = 0;
            }
            m_pRunning = outer;
            m_runningRemoved = outerRemoved;
            // The call may have added entries at the head; the link to this entry still holds it
            // unless it was the head, whose link is then found again.
            if (*link != entry) {
                link = &m_heads[channel];
                while (*link != entry) {
                    link = &(*link)->next;
                }
            }
            if (keep == 0) {
                *link = entry->next;
                delete entry;
            } else {
                entry->state = 1;
                link = &entry->next;
            }
        }
        // Tickets start at 0 again once the channel has emptied, so a ticket kept from before can
        // later name a different entry.
        if (m_heads[channel] == nullptr) {
            m_counters[channel] = 0;
        }
    }

    // Drops entries still in state 0, such as one added with that state and not yet run. An entry
    // added with state 1 survives even if it has never been called.
    void Sweep(int32_t channel) {
        CallbackEntry** link = &m_heads[channel];
        while (*link != nullptr) {
            CallbackEntry* entry = *link;
            // During its first call an entry can still be in state 0. It is marked, as in Remove,
            // and Run deletes it when the call ends.
            if (entry->state == 0 && entry == m_pRunning) {
                m_runningRemoved = true;
                link = &entry->next;
            } else if (entry->state == 0) {
                *link = entry->next;
                delete entry;
            } else {
                link = &entry->next;
            }
        }
        if (m_heads[channel] == nullptr) {
            m_counters[channel] = 0;
        }
    }

    // An entry removed during its own call is still counted until that call returns.
    int32_t Count(int32_t channel) const {
        int32_t n = 0;
        for (const CallbackEntry* e = m_heads[channel]; e != nullptr; e = e->next) {
            ++n;
        }
        return n;
    }

private:
    CallbackEntry* m_heads[LWK_CALLBACK_CHANNELS];
    uint32_t m_counters[LWK_CALLBACK_CHANNELS];
    CallbackEntry* m_pRunning = nullptr; // the entry whose call is running
    bool m_runningRemoved = false;       // it was removed during its call
};

namespace {
LwkStdCallback* g_callbacks = nullptr;
} // namespace

int LwkCreateStdCallback() {
    // A second call starts afresh: the old registry and its entries go before the new one is made.
    LwkDestroyStdCallback();
    g_callbacks = new LwkStdCallback();
    return g_callbacks != nullptr ? 1 : 0;
}

void LwkDestroyStdCallback() {
    delete g_callbacks;
    g_callbacks = nullptr;
}

LwkStdCallback* LwkGetStdCallback() {
    return g_callbacks;
}

int32_t LwkStdCallbackAdd(LwkStdCallbackFunction function, int32_t channel, int32_t initialState, void* data,
                          void* spangle, int32_t value1, int32_t value2) {
    if (g_callbacks == nullptr || !ValidChannel(channel)) {
        return -1;
    }
    return g_callbacks->Add(function, channel, initialState, data, spangle, value1, value2);
}

void LwkStdCallbackRemove(int32_t channel, int32_t ticket) {
    if (g_callbacks != nullptr && ValidChannel(channel)) {
        g_callbacks->Remove(channel, ticket);
    }
}

void LwkStdCallbackRun(int32_t channel, int32_t argument) {
    if (g_callbacks != nullptr && ValidChannel(channel)) {
        g_callbacks->Run(channel, argument);
    }
}

void LwkStdCallbackSweep(int32_t channel) {
    if (g_callbacks == nullptr) {
        return;
    }
    // A negative channel sweeps all of them; one past the last is ignored.
    if (channel < 0) {
        for (int32_t c = 0; c < LWK_CALLBACK_CHANNELS; ++c) {
            g_callbacks->Sweep(c);
        }
    } else if (channel < LWK_CALLBACK_CHANNELS) {
        g_callbacks->Sweep(channel);
    }
}

int32_t LwkStdCallbackCount(int32_t channel) {
    return g_callbacks != nullptr && ValidChannel(channel) ? g_callbacks->Count(channel) : 0;
}
