// One character per iteration: a 60-bone node motion evaluated on the matrix stack, then processor
// skinning of its four meshes (16 palette entries each, 1024 vertices each), against a plain
// reference doing the same work the straightforward way in the same run: a linear search for each
// channel's key, full matrix products per node, and skinning that transforms every vertex by each
// of its bones and sums the results. After the runs it prints the ratio subject / reference (below 1:
// the library is faster) and the library's time per character against the 16.68 ms frame. The
// device is the recording backend, so the work buffers are the device's CPU copies.
// On a shared machine run it pinned, e.g.
//   taskset -c 2 kx_skin_bench --benchmark_repetitions=9 --benchmark_min_time=0.1

#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "platform/window.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace plat;

constexpr int kBones = 60;
constexpr int kChains = 4;
constexpr int kChainLength = 15; // bones 1-15, 16-30, 31-45, 46-59 hang in four chains from bone 0
constexpr int kKeys = 61;        // frames 0 to 60
constexpr int kVertices = 1024;  // per mesh
// Lies halfway between the keys of frames 37 and 38, so both sides have to interpolate, and the
// reference's linear search has to step over 37 keys first.
constexpr float kFrame = 37.5f;

// Skinned with blend indices, float normal, one float texture set: 48 bytes.
constexpr uint32_t kFormat = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT);
// The vertices are copied into the object file as raw bytes, so the field order has to follow
// kFormat. Three of the four blend weights are stored; the fourth is what they leave of 1.
struct Vertex {
    float position[3];
    float weights[3];
    uint8_t indices[4];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(Vertex) == 48, "vertex layout");

// Xorshift state. It must not be zero, since shifts and xors of zero stay zero. The seed is fixed,
// so the data is the same in each run as long as the order of the calls to Random() is kept.
uint32_t g_random = 2463534242u;
float Random() { // 0 to 1
    g_random ^= g_random << 13;
    g_random ^= g_random >> 17;
    g_random ^= g_random << 5;
    // The top 24 bits fit a float exactly, so the result can reach 0 but not 1. The choice of the
    // blend indices depends on that upper bound.
    return float(g_random >> 8) / 16777216.0f;
}

int32_t Parent(int bone) {
    if (bone == 0) {
        return -1;
    }
    // Bones 1, 16, 31 and 46 start a chain and hang from bone 0: for 16, 15 % 15 is 0. Others hang
    // from the bone before, as 17 from 16. A parent's number is below its child's, which lets one
    // forward pass compute world positions and matrices.
    return (bone - 1) % kChainLength == 0 ? 0 : bone - 1;
}

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

struct Loaded {
    std::vector<uint32_t> words;
    kxChunkArea area{};
    // Storage in 32-bit words gives the file word alignment. The division rounds down, so one more
    // word is added: 10 bytes get 3 words. The calls below still receive the true byte count.
    explicit Loaded(const std::vector<unsigned char>& file) : words(file.size() / 4 + 1) {
        std::memcpy(words.data(), file.data(), file.size());
        // Relocation fills the area that validation then reads, so the order matters; when
        // relocation fails, the validation is skipped.
        if (kxRelocateChunkFile(words.data(), file.size(), &area) != 1 || kxValidateChunkFile(&area) != 1) {
            std::fprintf(stderr, "kx_skin_bench: a written file does not load\n");
            std::exit(1);
        }
    }
};

// Holds the inputs and outputs of both sides. The library works from the loaded object and motion,
// the reference from plain copies made while those were built, so a change to the input data must
// reach both.
struct Character {
    Window* window = nullptr;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxPresentParams params{};

    std::vector<Vertex> vertices[kChains];
    std::vector<int32_t> palettes[kChains];
    std::vector<kxKeyVector16> keys[kBones];
    std::vector<Loaded*> files;
    kxObject* object = nullptr;
    const kxMotion* motion = nullptr;
    std::vector<uint64_t> work_storage;
    kxWorkRecord* work = nullptr;
    // Room for 64 matrices of 16 floats, the same 64 that the constructor passes to
    // kxInitMatrixStack; change the two together.
    std::vector<float> stack_buffer = std::vector<float>(16 * 64);
    kxMatrixStack stack{};
    std::vector<float> palette = std::vector<float>(16 * kBones);

    // The reference's own copies of the inputs.
    float translation[kBones][3];
    float inverse_bind[kBones][16];
    // Six floats a vertex, position then normal, with the meshes one after another: 4 * 1024 * 6 =
    // 24576 floats.
    std::vector<float> reference_out = std::vector<float>(size_t(kChains) * kVertices * 6);

    // The steps build on one another: the device comes before kxInitDevice, the object before its
    // work size is asked for, and the agreement check last, because it runs both sides in full.
    Character() {
        // The last argument 0 keeps a value already set in the environment, so a caller can still
        // choose another driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"KxSkinBench", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "KxSkinBench", "kx", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kRecording);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        if (!system ||
            GfxFailed(system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing,
                                           &params, &device))) {
            std::fprintf(stderr, "kx_skin_bench: no device\n");
            std::exit(1);
        }
        kxInitDevice(device, &params, 4, 4);
        BuildObject();
        BuildMotion();
        const uint32_t size = kxCalcObjectWorkSize(object, 0);
        // The size is in bytes and the storage in 8-byte words, which aligns the record placed in
        // it. 100 bytes give 100 / 8 + 1 = 13 words, or 104 bytes.
        work_storage.resize(size / 8 + 1);
        work = reinterpret_cast<kxWorkRecord*>(work_storage.data());
        kxSetUpObjectWork(work, object, 0);
        kxInitMatrixStack(&stack, stack_buffer.data(), 64);
        CheckAgreement();
    }

    // Both ways must give the same vertices, or the comparison means nothing. They differ in the last
    // digits: the library takes its sines from the table, the reference from the C library.
    void CheckAgreement() {
        Library();
        Reference();
        const float* expected = reference_out.data();
        for (int c = 0; c < kChains; ++c) {
            // Mesh c was built with vertex list c, so list c of the work record is compared with
            // the reference's block c. A missing buffer leaves out null and is reported as a
            // disagreement.
            plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(kxEntryVertexList(&work->lists[c]));
            const float* out = buffer != nullptr ? static_cast<const float*>(buffer->Contents()) : nullptr;
            // The expected pointer moves on by 6 floats a vertex and is not reset between meshes.
            // That holds because a mesh that stops early ends the program.
            for (int v = 0; out != nullptr && v < kVertices; ++v, expected += 6) {
                const float* got = out + v * 8; // position, normal, texture coordinates
                for (int k = 0; k < 6; ++k) {
                    if (std::fabs(got[k] - expected[k]) > 1e-2f) {
                        // Null doubles as the failure mark: the break leaves the component loop,
                        // and the vertex loop's condition then ends that one too.
                        out = nullptr;
                        break;
                    }
                }
            }
            if (out == nullptr) {
                std::fprintf(stderr, "kx_skin_bench: the library and the reference disagree on mesh %d\n", c);
                std::exit(1);
            }
        }
    }

    // Describes the character, writes it as a chunk file and loads it back, so that the library
    // gets its object through its own loader. Along the way it fills vertices, palettes,
    // translation and inverse_bind for the reference.
    void BuildObject() {
        kxObjectDesc d;
        d.flags = KX_OBJECT_CPU_SKINNED | 0x1;
        d.revision = 3;
        d.colour_blocks.push_back(kxColourBlock{});
        d.state_blocks.push_back(kxStateBlock{});
        kxMaterialDesc material;
        material.colours = 0;
        material.states = 0;
        d.materials.push_back(material);
        d.nodes.assign(kBones, kxMakeNode());
        float world[kBones][3];
        for (int b = 0; b < kBones; ++b) {
            kxNode& n = d.nodes[b];
            n.matrix_index = int16_t(b);
            n.parent = int16_t(Parent(b));
            // The x offset depends on the chain: -0.15, -0.05, 0.05 and 0.15 for the four. It is
            // relative to the parent, so it adds up along a chain: bone 1 stands at (-0.15, 0.2,
            // 0), bone 2 at (-0.3, 0.4, 0).
            const float offset[3] = {b == 0 ? 0.0f : 0.1f * float((b - 1) / kChainLength) - 0.15f,
                                     b == 0 ? 0.0f : 0.2f, 0.0f};
            std::memcpy(n.translation, offset, sizeof(offset));
            std::memcpy(translation[b], offset, sizeof(offset));
            for (int k = 0; k < 3; ++k) {
                world[b][k] = offset[k] + (n.parent >= 0 ? world[n.parent][k] : 0.0f);
            }
            float bind[16];
            // The rest pose has no rotation, so the inverse of a bone's world matrix is just the
            // translation by its negated world position: (0.3, -0.4, 0) for bone 2.
            kxMakeTranslation(bind, -world[b][0], -world[b][1], -world[b][2]);
            std::memcpy(n.inverse_bind, bind, sizeof(bind));
            std::memcpy(inverse_bind[b], bind, sizeof(bind));
        }
        for (int b = 0; b < kBones; ++b) {
            const int32_t p = Parent(b);
            // The first child goes into the parent's child link and later ones to the end of that
            // child's sibling list, so bone 0 links to 1, then 16, 31 and 46. A negative link
            // means none, which the nodes from kxMakeNode must start with.
            if (p >= 0 && d.nodes[p].child < 0) {
                d.nodes[p].child = int16_t(b);
            } else if (p >= 0) {
                int last = d.nodes[p].child;
                while (d.nodes[last].sibling >= 0) {
                    last = d.nodes[last].sibling;
                }
                d.nodes[last].sibling = int16_t(b);
            }
        }
        kxMeshSetDesc set;
        set.flags = 0x201;
        for (int c = 0; c < kChains; ++c) {
            palettes[c].push_back(0);
            // A palette is the root plus the chain's own bones. The test against kBones cuts the
            // last chain at bone 59, so its palette has 15 entries where the others have 16.
            for (int b = 1 + c * kChainLength; b < kBones && b <= (c + 1) * kChainLength; ++b) {
                palettes[c].push_back(b);
            }
            // Just under the palette size, so that truncating Random() * last_index stays inside
            // it: 15.99 gives 0 to 15, and 14.99 for the last chain gives 0 to 14.
            const float last_index = float(palettes[c].size()) - 0.01f;
            for (int v = 0; v < kVertices; ++v) {
                Vertex x{};
                for (float& p : x.position) {
                    p = Random() - 0.5f;
                }
                float w[4], sum = 0;
                for (float& weight : w) {
                    // The added 0.01 keeps the sum above zero for the division below, even if the
                    // four draws are all 0.
                    weight = Random() + 0.01f;
                    sum += weight;
                }
                for (int k = 0; k < 3; ++k) {
                    x.weights[k] = w[k] / sum;
                }
                for (uint8_t& index : x.indices) {
                    index = uint8_t(Random() * last_index);
                }
                x.normal[2] = 1;
                x.uv[0] = Random();
                vertices[c].push_back(x);
            }
            kxVertexListDesc list;
            list.format = kFormat;
            list.vertices.resize(vertices[c].size() * sizeof(Vertex));
            std::memcpy(list.vertices.data(), vertices[c].data(), list.vertices.size());
            list.palette = palettes[c];
            d.vertex_lists.push_back(list);
            kxIndexListDesc strip;
            // One triangle is enough, since neither side draws; the skinning result is checked for
            // all 1024 vertices whatever the strip uses.
            strip.strip_lengths = {3};
            strip.indices = {0, 1, 2};
            d.index_lists.push_back(strip);
            kxMesh mesh{};
            mesh.node = 0;
            mesh.matrix_index = -1;
            mesh.vertex_list = c;
            mesh.index_list = c;
            set.meshes.push_back(mesh);
        }
        d.mesh_sets.push_back(set);
        kxChunkWriter writer;
        writer.BeginChunk(KX_TAG_NZOB);
        kxWriteObject(&writer, d);
        // Allocated and kept in files for the life of the process, because the object is used
        // through a pointer obtained from this loaded file.
        files.push_back(new Loaded(writer.Build()));
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        if (kxFindChunks(&files.back()->area, &tag, outputs, 1) != 1 ||
            kxValidateObject(&files.back()->area, static_cast<kxObject*>(payload), -1) != 1) {
            std::fprintf(stderr, "kx_skin_bench: the character does not load\n");
            std::exit(1);
        }
        object = static_cast<kxObject*>(payload);
    }

    void BuildMotion() {
        kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 60);
        for (int b = 0; b < kBones; ++b) {
            for (int k = 0; k < kKeys; ++k) {
                kxKeyVector16 key{int16_t(k), {}};
                for (int16_t& angle : key.value) {
                    // Angles lie between -4000 and 4000, so two neighbouring keys differ by at
                    // most 8000 and the difference fits 16 bits.
                    angle = int16_t((Random() - 0.5f) * 8000.0f);
                }
                keys[b].push_back(key);
            }
            w.AddChannel(
                {KX_NODE_TARGET_ROTATE | KX_TARGET_INT16, KX_KEY_LINEAR | KX_MOTION_REPEAT, b, 0, 60, 0, 60},
                keys[b]);
        }
        files.push_back(new Loaded(w.BuildFile(KX_TAG_NZMO)));
        if (kxReadMotion(&files.back()->area, &motion) != 1) {
            std::fprintf(stderr, "kx_skin_bench: the motion does not load\n");
            std::exit(1);
        }
    }

    void Library() {
        // Must run before the skinning, which reads the palette written here.
        kxEvalMotionToMatrixStack(palette.data(), nullptr, object, motion, kFrame, nullptr, &stack, 0);
        kxSkinObjectWork(work, palette.data(), nullptr, 0);
    }

    // The plain way: linear key search, full products, every vertex through each of its bones.
    void Reference() {
        float world[kBones][16];
        float skin[kBones][16];
        float normal[kBones][16];
        for (int b = 0; b < kBones; ++b) {
            const std::vector<kxKeyVector16>& k = keys[b];
            size_t i = 0;
            // Stops at the last key not after kFrame, here key 37. On the final key there is no
            // next one, so t becomes 0 and both ends of the interpolation are the same value.
            while (i + 1 < k.size() && float(k[i + 1].frame) <= kFrame) {
                ++i;
            }
            int32_t angles[3];
            const float t =
                i + 1 < k.size() ? (kFrame - k[i].frame) / float(k[i + 1].frame - k[i].frame) : 0.0f;
            for (int a = 0; a < 3; ++a) {
                const int16_t from = k[i].value[a];
                const int16_t to = i + 1 < k.size() ? k[i + 1].value[a] : from;
                // The cast wraps the difference to 16 bits, so a step across the end of the range
                // goes the short way: from 30000 to -30000 is 5536, not -60000.
                angles[a] = int32_t(float(from) + float(int16_t(to - from)) * t);
            }
            float rx[16], ry[16], rz[16], tr[16], local[16];
            kxMakeRotationX(rx, angles[0]);
            kxMakeRotationY(ry, angles[1]);
            kxMakeRotationZ(rz, angles[2]);
            kxMakeTranslation(tr, translation[b][0], translation[b][1], translation[b][2]);
            // Builds translation * Z * Y * X, with the rightmost factor acting first on a point.
            // The next two products write over one of their own inputs, so kxMultiplyMatrix has to
            // allow that.
            kxMultiplyMatrix(local, ry, rx);
            kxMultiplyMatrix(local, rz, local);
            kxMultiplyMatrix(local, tr, local);
            const int32_t p = Parent(b);
            if (p >= 0) {
                kxMultiplyMatrix(world[b], world[p], local);
            } else {
                kxCopyMatrix(world[b], local);
            }
            // The inverse bind matrix takes a vertex from the rest pose into the bone's space, and
            // the world matrix then carries it to the animated pose.
            kxMultiplyMatrix(skin[b], world[b], inverse_bind[b]);
            kxMakeIdentity(normal[b]);
            kxNormalMatrix(normal[b], skin[b]);
        }
        float* out = reference_out.data();
        for (int c = 0; c < kChains; ++c) {
            for (const Vertex& v : vertices[c]) {
                const float w[4] = {v.weights[0], v.weights[1], v.weights[2],
                                    1.0f - v.weights[0] - v.weights[1] - v.weights[2]};
                float position[3] = {0, 0, 0}, n[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    // The vertex stores a palette position, not a bone number: in mesh 1, index 3
                    // stands for bone 18, as that palette is 0, 16, 17, 18 and so on.
                    const int bone = palettes[c][v.indices[k]];
                    float p[3], q[3];
                    kxTransformPoint(p, v.position, skin[bone]);
                    kxRotateVector(q, v.normal, normal[bone]);
                    for (int e = 0; e < 3; ++e) {
                        position[e] += w[k] * p[e];
                        // The summed normal is not brought back to unit length; the agreement
                        // check compares it as it is.
                        n[e] += w[k] * q[e];
                    }
                }
                std::memcpy(out, position, sizeof(position));
                std::memcpy(out + 3, n, sizeof(n));
                out += 6;
            }
        }
        benchmark::DoNotOptimize(reference_out.data());
        benchmark::ClobberMemory();
    }
};

Character& GetCharacter() {
    // Built on the first call, which both benchmarks make before their timed loop, so the setup
    // and the agreement check are not measured. The object is not destroyed at exit.
    static Character* character = new Character();
    return *character;
}

void BM_Character_Library(benchmark::State& state) {
    Character& c = GetCharacter();
    c.Library(); // untimed, as the reference's first pass
    for (auto _ : state) {
        c.Library();
        benchmark::ClobberMemory();
    }
    state.counters["bones"] = kBones;
    state.counters["vertices"] = kChains * kVertices;
}

void BM_Character_Reference(benchmark::State& state) {
    Character& c = GetCharacter();
    c.Reference(); // untimed, as the library's first pass
    for (auto _ : state) {
        c.Reference();
    }
}

BENCHMARK(BM_Character_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Character_Reference)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("motion and skinning", "BM_Character_Library", "BM_Character_Reference");
        double library = 0.0, reference = 0.0;
        // Both times are needed for the line, so a run filtered to one benchmark prints none.
        // Times arrive in seconds: 0.0002 s prints as 0.200 ms, or 1.2% of the frame.
        if (reporter.Seconds("BM_Character_Library", &library) &&
            reporter.Seconds("BM_Character_Reference", &reference)) {
            std::printf("%sper character: %.3f ms (%.1f%% of the 16.68 ms frame); reference %.3f ms\n",
                        reporter.BriefMark(), library * 1e3, library * 1e3 / 16.68 * 100.0, reference * 1e3);
        }
    });
}
