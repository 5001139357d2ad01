// One frame of 32 placed instances of a skinned column (three bones, a swinging node motion): the
// multi-object's update (frame step, pose, node and skin matrices of each instance) and the
// instance-matrix build of its draw, against the same model-library calls in a plain loop over
// plain arrays. Headless; nothing reaches a device. After the runs it prints the ratio subject /
// reference and the subject's time per frame as a share of the 16.683 ms frame, for context.
#include "bench_ratio.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "kernel/lwk_kernel.h"
#include "kx/kx_g20/kx_multi_object.h"
#include "kx/kx_g20/lw_motion.h"

#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kInstances = 32;
constexpr int kBones = 3;

// Keeps a written file in word-aligned storage together with the chunk area filled from it. The
// object and the motion are reached through that area, so the scene never frees its two instances.
struct Loaded {
    std::vector<uint32_t> words;
    kxChunkArea area{};
    explicit Loaded(const std::vector<unsigned char>& file) : words(file.size() / 4 + 1) {
        std::memcpy(words.data(), file.data(), file.size());
        if (kxRelocateChunkFile(words.data(), file.size(), &area) != 1 || kxValidateChunkFile(&area) != 1) {
            std::fprintf(stderr, "lumwerk_multiobject_bench: a written file does not load\n");
            std::exit(1);
        }
    }
};

// The column: bones stacked 1 apart, each vertex on one bone, skinned on the processor.
std::vector<unsigned char> ColumnFile() {
    // Writes a complete object file in memory: one mesh of 12 vertices on a straight chain of
    // three nodes, with a palette that maps index b to bone b.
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
    for (int b = 0; b < kBones; ++b) {
        kxNode& n = d.nodes[size_t(b)];
        n.matrix_index = int16_t(b);
        // Gives -1, no parent, for bone 0; likewise the last bone gets child -1. A straight chain
        // needs no sibling links.
        n.parent = int16_t(b - 1);
        n.child = int16_t(b + 1 < kBones ? b + 1 : -1);
        n.translation[1] = b == 0 ? 0.0f : 1.0f;
        float bind[16];
        // Bone b stands at height b, the sum of the unit offsets below it, and has no rotation, so
        // its inverse bind matrix is a translation by -b.
        kxMakeTranslation(bind, 0.0f, -float(b), 0.0f);
        std::memcpy(n.inverse_bind, bind, sizeof bind);
    }
    // 40 bytes without padding, copied raw into the vertex list, so the fields must stay in step
    // with the format flags set there.
    struct Vertex {
        float position[3];
        float weights[3];
        uint8_t indices[4];
        float normal[3];
    };
    std::vector<Vertex> vertices;
    for (int b = 0; b < kBones; ++b) {
        for (int k = 0; k < 4; ++k) {
            // Four corners of a 0.5 wide square at the bone's height: k % 2 picks the side in x, k
            // / 2 the side in z. The full weight is on the first index, so the other three add
            // nothing.
            vertices.push_back({{k % 2 ? 0.25f : -0.25f, float(b), k / 2 ? 0.25f : -0.25f},
                                {1, 0, 0},
                                {uint8_t(b), 0, 0, 0},
                                {0, 0, 1}});
        }
    }
    kxVertexListDesc list;
    list.format = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;
    list.vertices.resize(vertices.size() * sizeof(Vertex));
    std::memcpy(list.vertices.data(), vertices.data(), list.vertices.size());
    list.palette = {0, 1, 2};
    d.vertex_lists.push_back(list);
    kxIndexListDesc strip;
    strip.strip_lengths = {uint16_t(vertices.size())};
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        strip.indices.push_back(uint16_t(i));
    }
    d.index_lists.push_back(strip);
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    kxMeshSetDesc set;
    set.flags = 0x201;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    kxWriteObject(&writer, d);
    return writer.Build();
}

// Bones 1 and 2 swing about z over 60 frames.
std::vector<unsigned char> SwingFile() {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_REPEAT, 0, 60);
    for (int b = 1; b < kBones; ++b) {
        std::vector<kxKeyVector16> keys;
        for (int k = 0; k <= 60; k += 10) {
            // The sign flips from key to key, and bone 2 swings twice as far: 3000, -3000, 3000
            // and so on for bone 1, 6000 and -6000 for bone 2. Frames 0 and 60 hold the same
            // value, so the repeat has no jump.
            keys.push_back({int16_t(k), {0, 0, int16_t((k % 20 == 0 ? 1 : -1) * 3000 * b)}});
        }
        w.AddChannel({KX_NODE_TARGET_ROTATE | KX_TARGET_INT16, KX_KEY_LINEAR | KX_MOTION_REPEAT, b, 0, 60, 0, 60},
                     keys);
    }
    return w.BuildFile(KX_TAG_NZMO);
}

struct Scene {
    Loaded* model = nullptr;
    Loaded* swing = nullptr;
    kxObject* object = nullptr;
    kxMotion* motion = nullptr;
    kxMotion* motions[1] = {nullptr};
    kxMultiObject* multi = nullptr;
    // The reference's own buffers.
    std::vector<kxNodePose> pose = std::vector<kxNodePose>(kBones);
    std::vector<float> nodes = std::vector<float>(16 * kBones);
    // The skin and draw matrices are kept per instance, while pose and nodes above hold one
    // instance at a time and are overwritten in the loop.
    std::vector<float> skin = std::vector<float>(size_t(16) * kBones * kInstances);
    std::vector<float> draw = std::vector<float>(size_t(16) * kBones * kInstances);
    std::vector<int32_t> flags = std::vector<int32_t>(size_t(kBones) * kInstances);
    std::vector<float> frames = std::vector<float>(kInstances);
    std::vector<kxMultiDrawParam> records = std::vector<kxMultiDrawParam>(kInstances);
    float view[16];

    Scene() {
        const uint32_t areaBytes = 64u << 20;
        void* area = std::aligned_alloc(4096, areaBytes);
        // The object heap is set and the kernel started before the multi-object is created and set
        // up further down; keep that order.
        LwkSetObjectHeap(new LwkHeapTrace(area, areaBytes, 32));
        LwkKernelStart();
        model = new Loaded(ColumnFile());
        swing = new Loaded(SwingFile());
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        const kxMotion* read = nullptr;
        if (kxFindChunks(&model->area, &tag, outputs, 1) != 1 ||
            kxValidateObject(&model->area, static_cast<kxObject*>(payload), -1) != 1 ||
            kxReadMotion(&swing->area, &read) != 1) {
            std::fprintf(stderr, "lumwerk_multiobject_bench: the column does not load\n");
            std::exit(1);
        }
        object = static_cast<kxObject*>(payload);
        motion = const_cast<kxMotion*>(read);
        for (int i = 0; i < kInstances; ++i) {
            kxMultiDrawParam& p = records[size_t(i)];
            // Places the instances 2 apart in rows of eight: instance 13 stands at x = 10, z = 2.
            // The turns about y are 11.25 apart, so 32 of them make up 360.
            p.translation[0] = float(i % 8) * 2.0f;
            p.translation[2] = float(i / 8) * 2.0f;
            p.rotation[1] = float(i) * 11.25f;
            p.scale[0] = p.scale[1] = p.scale[2] = 1.0f;
            p.motionIndex = 0;
            // Speeds run from 0.5 to 2.05 and start frames from 0 to 31, so the instances are at
            // different points of the swing.
            p.speed = 0.5f + 0.05f * float(i);
            p.startFrame = float(i);
            // The reference steps its own frame counters, which must start where the
            // multi-object's do.
            frames[size_t(i)] = float(i);
        }
        multi = new kxMultiObject();
        motions[0] = motion;
        multi->Setup(records.data(), kInstances, object, motions, 1, nullptr);
        if (multi->IsFailed()) {
            std::fprintf(stderr, "lumwerk_multiobject_bench: no buffers\n");
            std::exit(1);
        }
        LwkMatrixIdentity(view);
        // Elements 12 to 14 hold a matrix's translation, so this moves the scene by -20 along z.
        view[14] = -20.0f;
    }

    // Update has to come first, because the draw matrices are built from the skin matrices it
    // computes. The step of 1 matches the reference, which adds the plain speed.
    void Subject() {
        multi->Update(1.0f);
        multi->BuildDrawMatrices(view, nullptr);
    }

    // Repeats the subject's work with direct calls. Results of the two are not compared here, so a
    // change to the scene or to the subject's steps has to be carried over by hand.
    void Reference() {
        const float end = LwMotionEndFrame(motion);
        for (int i = 0; i < kInstances; ++i) {
            const kxMultiDrawParam& p = records[size_t(i)];
            float& frame = frames[size_t(i)];
            frame += p.speed;
            if (frame > end) {
                // One subtraction is enough, as the largest step, 2.05, is far shorter than the
                // motion: with an end of 60, frame 59.5 goes to 61.55 and wraps to 1.55.
                frame -= end;
            }
            kxFillInts(&flags[size_t(i) * kBones], kBones, 0);
            // Each of the three calls feeds the next: pose, then node matrices, then this
            // instance's skin matrices.
            kxEvalMotionPose(pose.data(), object, motion, frame);
            kxCalcNodeMatrices(nodes.data(), object, pose.data(), nullptr);
            float* s = &skin[size_t(i) * 16 * kBones];
            kxBuildSkinMatrices(s, object, nodes.data(), nullptr);
            // The instance matrix leaves out the scale, which is 1 in every record; a scene with
            // other scales would need it here.
            float w[16];
            LwkMatrixIdentity(w);
            w[12] = p.translation[0], w[13] = p.translation[1], w[14] = p.translation[2];
            LwkMatrixPreRotateY(w, kxMultiAngle(p.rotation[1]));
            float placed[16];
            // View and placement are multiplied once per instance, and the product is then applied
            // to its three skin matrices in one call.
            kxMultiplyMatrixArray(placed, view, w, 1);
            kxMultiplyMatrixArray(&draw[size_t(i) * 16 * kBones], placed, s, kBones);
        }
    }
};

Scene& TheScene() {
    // Built on first use, ahead of the timed loops, and shared by both benchmarks.
    static Scene scene;
    return scene;
}

void BM_MultiObjectFrame(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.Subject();
        // Takes the last instance's matrices as used, so that the compiler cannot treat the
        // frame's result as unneeded.
        benchmark::DoNotOptimize(s.multi->GetDrawMatrices(kInstances - 1));
    }
}
BENCHMARK(BM_MultiObjectFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainInstanceLoop(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        s.Reference();
        benchmark::DoNotOptimize(s.draw.data());
    }
}
BENCHMARK(BM_PlainInstanceLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        // The names must match the registered functions, the subject first, so a value below 1
        // means that the multi-object is faster.
        reporter.PrintRatio("32 skinned instances", "BM_MultiObjectFrame", "BM_PlainInstanceLoop");
        double seconds = 0.0;
        if (reporter.Seconds("BM_MultiObjectFrame", &seconds)) {
            std::printf("%sBM_MultiObjectFrame: %.3f ms per frame, %.1f %% of the 16.683 ms frame (context only)\n",
                        reporter.BriefMark(), seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
        }
    });
}
