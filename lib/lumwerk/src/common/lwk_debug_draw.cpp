#include "common/lwk_debug_draw.h"

#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_primitive.h"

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
    if (primitive->Begin(kFormatP, count, 0, 0, kind, matrix, 0)) {
        fill(primitive);
        primitive->Draw();
    }
    delete primitive;
    return 1;
}

} // namespace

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
    std::memcpy(m, top, sizeof m);
    LwkMatrixPreTranslate(m, tip3[0], tip3[1], tip3[2]);
    LwkMatrixPreRotateY(m, angles[1]);
    LwkMatrixPreRotateX(m, angles[0]);
    const float r = size * 0.25f;
    int drawn = DrawShape(LWK_PRIM_TRIANGLE_STRIP, 10, env->GetDrawColor(), m, [r, size](LwkDynamicPrimitive* p) {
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
    const uint32_t saved = DrawColour();
    const float half = length * 0.5f;
    int ok = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // Row `axis` of the matrix is the axis direction, row 3 its origin.
        float from[3];
        float to[3];
        for (int k = 0; k < 3; ++k) {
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
    const float v[16][3] = {{a, b, -c},  {-a, b, -c},  {a, b, c},    {-a, b, c},  {a, -b, c},   {-a, -b, c},
                            {a, -b, -c}, {-a, -b, -c}, {-a, -b, c},  {-a, b, c},  {-a, -b, -c}, {-a, b, -c},
                            {a, -b, -c}, {a, b, -c},   {a, -b, c},   {a, b, c}};
    return DrawShape(LWK_PRIM_TRIANGLE_STRIP, 16, DrawColour(), nullptr, [&v](LwkDynamicPrimitive* p) {
        for (const auto& q : v) {
            p->AddVertex(q[0], q[1], q[2]);
        }
    });
}
