// One scene frame: the scene manager's passes A, B, B-post, C and D over a tree of about 300
// nodes four levels deep (groups, sub-groups and leaves: 40 entities of a 20-node model blending
// two looping motion slots, turning objects, timers waiting far in the future and plain nodes),
// on the recording device, against a reference in the same run doing the same work over flat
// arrays: each entity's two motion evaluations per node, their 0.5 blend and the node chain's
// matrix products, and each scene node's local matrix from its position and angles and world =
// local x parent world, parents first. After the runs it prints the ratio scene / reference (the cost of
// the tree walk, the virtual calls and the listener bookkeeping) and the scene's time per frame
// against the 16.683 ms frame.
// On a shared machine run it pinned, e.g.
//   taskset -c 2 scene_bench --benchmark_repetitions=9 --benchmark_min_time=0.1

#include "../game/tests/render_test_support.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object_writer.h"
#include "scene/entity_obj.h"
#include "rovane/rv_task.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "scene/scene_obj.h"
#include "scene/timer_obj.h"
#include "zerith/ze_container.h"
#include "zerith/ze_math.h"
#include "zerith/ze_scene_object.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kGroups = 4;
constexpr int kSubGroups = 5;   // per group
constexpr int kLeaves = 14;     // per sub-group
constexpr int kModelNodes = 20;
constexpr float kMotionEnd = 30.0f;

using Bytes = std::vector<unsigned char>;

// A chain of 20 nodes, each 1 above its parent, with one triangle on the root.
Bytes ChainModel() {
    kxObjectDesc d;
    d.flags = KX_OBJECT_NO_DEVICE_BUFFERS | 1;
    d.sphere[3] = 20.0f;
    kxColourBlock colours{};
    colours.diffuse[0] = colours.diffuse[1] = colours.diffuse[2] = colours.diffuse[3] = 1.0f;
    d.colour_blocks.push_back(colours);
    d.state_blocks.push_back(kxStateBlock{});
    kxMaterialDesc material;
    material.colours = 0;
    material.states = 0;
    d.materials.push_back(material);
    kxVertexListDesc vertices;
    vertices.format = KX_VF_NORMAL;
    const float data[3][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    vertices.vertices.resize(sizeof data);
    std::memcpy(vertices.vertices.data(), data, sizeof data);
    d.vertex_lists.push_back(vertices);
    kxIndexListDesc indices;
    indices.strip_lengths = {3};
    indices.indices = {0, 1, 2};
    d.index_lists.push_back(indices);
    for (int i = 0; i < kModelNodes; ++i) {
        kxNode node = kxMakeNode();
        node.parent = i - 1;
        node.child = i + 1 < kModelNodes ? i + 1 : -1;
        node.translation[1] = i > 0 ? 1.0f : 0.0f;
        d.nodes.push_back(node);
    }
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    kxWriteObject(&writer, d);
    return writer.Build();
}

// Every node moves along x from 0 to `to` over frames 0 to 30.
Bytes SwayMotion(float to) {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0.0f, kMotionEnd);
    for (int node = 0; node < kModelNodes; ++node) {
        w.AddChannel({KX_NODE_TARGET_TRANSLATE_X, KX_KEY_LINEAR | KX_MOTION_CLAMP, node, 0.0f, kMotionEnd, 0.0f,
                      kMotionEnd},
                     std::vector<kxKeyFloat>{{0.0f, 0.0f}, {kMotionEnd, to}});
    }
    return w.BuildFile(KX_TAG_NZMO);
}

void FreeContainer(ZeContainer* c) {
    if (c && c->Release()) {
        delete c;
    }
}

// The rendering library on the recording device, the model and its two motions.
struct Library {
    rendertest::RecordingDevice device;
    rendertest::Library library;
    ZeModel* model = nullptr;
    ZeMotion* sway[2] = {};
    Library() {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        const Bytes file = ChainModel();
        model = new ZeModel(file.data(), file.size(), 0);
        const Bytes a = SwayMotion(4.0f);
        const Bytes b = SwayMotion(-4.0f);
        sway[0] = new ZeMotion(a.data(), a.size());
        sway[1] = new ZeMotion(b.data(), b.size());
    }
    ~Library() {
        FreeContainer(sway[0]);
        FreeContainer(sway[1]);
        FreeContainer(model);
        FrameTimer_Exit();
    }
};

constexpr int kEntitiesPerSubGroup = 2;  // 40 entities

// Turns its node a little every frame, so that every world matrix below it is recomputed.
class TurnObj : public SceneObj {
public:
    explicit TurnObj(int32_t step) : m_step(step) {}
    void Play() override {
        SceneNode* node = GetNode();
        ZeVector3i angles = node->GetRotation();
        angles.y = (angles.y + m_step) & 0xFFFF;
        node->SetRotation(angles);
    }

private:
    int32_t m_step;
};

void Nothing() {}

SceneNode* AddNode(SceneNode* parent, float x, float y, float z, SceneObj* obj) {
    SceneNode* node = new SceneNode();
    ZeVector position{x, y, z, 1.0f};
    ZeVector3i rotation{0, 0, 0};
    node->InitWithPosRot(parent, &position, &rotation);
    if (obj) {
        node->AttachObject(obj);
        obj->Release();
    }
    node->Release();
    return node;
}

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

void BM_SceneFrame_Scene(benchmark::State& state) {
    static Library lib;
    PauseMgr_Init();
    RvTaskSystem system;
    RvTask* root = new RootTask(&system);
    SceneMgr* mgr = SceneMgr::Create(root);
    SceneNode* top = SceneGetRootNode();
    int nodes = 1;
    for (int g = 0; g < kGroups; ++g) {
        SceneNode* group = AddNode(top, float(g) * 10.0f, 0.0f, 0.0f, new TurnObj(91));
        ++nodes;
        for (int s = 0; s < kSubGroups; ++s) {
            SceneNode* sub = AddNode(group, 0.0f, float(s), 0.0f, new TurnObj(37));
            ++nodes;
            for (int e = 0; e < kEntitiesPerSubGroup; ++e) {
                EntityObj* entity = new EntityObj(new ZeObject3D(lib.model), true, nullptr);
                for (int slot = 0; slot < 2; ++slot) {
                    entity->SetLayerMotion(slot, lib.sway[slot]);
                    entity->SetLayerMotionLoop(slot, true);
                    entity->SetLayerMotionWeight(slot, 0.5f);
                    entity->SetLayerMotionFrame(slot, float(e) * 3.0f);
                }
                AddNode(sub, float(e), 0.0f, 0.0f, entity);
                ++nodes;
            }
            for (int l = 0; l < kLeaves; ++l) {
                SceneObj* obj = nullptr;
                switch (l % 3) {
                    case 0: obj = new TurnObj(13); break;
                    case 1: obj = TimerObjCreate(1e9f, 1.0f, TimerObj::Callback(&Nothing), nullptr); break;
                    default: break;  // a plain node
                }
                AddNode(sub, 0.0f, 0.0f, float(l), obj);
                ++nodes;
            }
        }
    }
    for (auto _ : state) {
        mgr->PreUpdate();
        mgr->Update();
        mgr->UpdateAfterChildren();
        mgr->Draw();
        mgr->LateUpdate();
        benchmark::DoNotOptimize(SceneGetRootNode()->GetWorldMatrix().m[12]);
        ZeObjectManagerEndFrame();
    }
    state.counters["nodes"] = nodes + 2;  // with the camera and UI nodes
}
BENCHMARK(BM_SceneFrame_Scene);

// The same transforms over flat arrays: node i's parent comes before it.
void BM_SceneFrame_Reference(benchmark::State& state) {
    std::vector<int> parent;
    std::vector<ZeVector> position;
    std::vector<ZeVector3i> rotation;
    std::vector<int32_t> step;
    auto add = [&](int p, float x, float y, float z, int32_t turn) {
        parent.push_back(p);
        position.push_back(ZeVector{x, y, z, 1.0f});
        rotation.push_back(ZeVector3i{0, 0, 0});
        step.push_back(turn);
        return int(parent.size()) - 1;
    };
    std::vector<int> subs;
    add(-1, 0.0f, 0.0f, 0.0f, 0);
    add(0, 0.0f, 0.0f, 0.0f, 0);  // camera node
    add(0, 0.0f, 0.0f, 0.0f, 0);  // UI node
    for (int g = 0; g < kGroups; ++g) {
        int group = add(0, float(g) * 10.0f, 0.0f, 0.0f, 91);
        for (int s = 0; s < kSubGroups; ++s) {
            int sub = add(group, 0.0f, float(s), 0.0f, 37);
            subs.push_back(sub);
            for (int l = 0; l < kLeaves; ++l) {
                add(sub, 0.0f, 0.0f, float(l), l % 3 == 0 ? 13 : (l % 3 == 1 ? -1 : 0));
            }
        }
    }
    // Entity nodes: two per sub-group, each with its model's chain of node matrices.
    std::vector<int> entityNode;
    for (int sub : subs) {
        for (int e = 0; e < kEntitiesPerSubGroup; ++e) {
            entityNode.push_back(add(sub, float(e), 0.0f, 0.0f, 0));
        }
    }
    std::vector<float> frames(entityNode.size() * 2, 0.0f);
    std::vector<ZeMatrix> pose(entityNode.size() * kModelNodes);
    const size_t n = parent.size();
    std::vector<ZeMatrix> local(n), world(n);
    std::vector<float> timers(n, 1e9f);
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            if (step[i] > 0) {
                rotation[i].y = (rotation[i].y + step[i]) & 0xFFFF;
            } else if (step[i] < 0) {
                timers[i] -= 1.0f;  // a timer's countdown
            }
            ZeMatrixIdentity(&local[i]);
            ZeMatrixTranslateSelf(&local[i], &position[i]);
            ZeMatrixRotateYXZSelf(&local[i], rotation[i].x, rotation[i].y, rotation[i].z);
            if (parent[i] < 0) {
                world[i] = local[i];
            } else {
                kxMultiplyMatrix(world[i].m, world[parent[i]].m, local[i].m);
            }
        }
        // Each entity: both slots' keys, the 0.5 blend, the chain of node matrices.
        for (size_t e = 0; e < entityNode.size(); ++e) {
            float x[2];
            for (int slot = 0; slot < 2; ++slot) {
                float& f = frames[e * 2 + slot];
                f += 1.0f;
                if (f >= kMotionEnd) {
                    f -= kMotionEnd;
                }
                x[slot] = (slot == 0 ? 4.0f : -4.0f) * (f / kMotionEnd);
            }
            const float blended = x[0] * 0.5f + x[1] * 0.5f;
            ZeMatrix* chain = &pose[e * kModelNodes];
            for (int node = 0; node < kModelNodes; ++node) {
                ZeMatrix m;
                ZeMatrixIdentity(&m);
                m.m[12] = blended;
                m.m[13] = node > 0 ? 1.0f : 0.0f;
                if (node == 0) {
                    kxMultiplyMatrix(chain[0].m, world[entityNode[e]].m, m.m);
                } else {
                    kxMultiplyMatrix(chain[node].m, chain[node - 1].m, m.m);
                }
            }
        }
        benchmark::DoNotOptimize(pose.back().m[12]);
        benchmark::DoNotOptimize(world[n - 1].m[12]);
        benchmark::DoNotOptimize(timers[0]);
    }
    state.counters["nodes"] = double(n);
}
BENCHMARK(BM_SceneFrame_Reference);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("scene frame", "BM_SceneFrame_Scene", "BM_SceneFrame_Reference");
        double scene = 0.0, reference = 0.0;
        if (reporter.Seconds("BM_SceneFrame_Scene", &scene) &&
            reporter.Seconds("BM_SceneFrame_Reference", &reference)) {
            std::printf("%sper frame: %.3f ms (%.2f%% of the 16.683 ms frame); reference %.3f ms\n",
                        reporter.BriefMark(), scene * 1e3, scene * 1e3 / 16.683 * 100.0, reference * 1e3);
        }
    });
}
