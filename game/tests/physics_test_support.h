// Fixtures shared by the physics tests: collision mesh files written by the writer into a
// scratch folder, a world with a frame timer giving one 60 Hz frame per Step, and a message
// catcher for the loader's warnings.
#pragma once

#include "app/frame_timer.h"
#include "app/gm_hurt_dead.h"
#include "app/pause_mgr.h"
#include "scene/col_mesh_writer.h"
#include "scene/collision_shape.h"
#include "scene/dynamics_world.h"
#include "scene/rigid_body.h"

#include "oxmere/ox_debug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace physics_test {

inline ZeVector3 V(float x, float y, float z) { return ZeVector3{x, y, z}; }

// A unique scratch path for one file, in a folder of the test process's own that goes when the
// process ends.
inline std::string ScratchPath(const std::string& name) {
    struct Scratch {
        Scratch() {
            char pattern[] = "/tmp/velotrek_physics_XXXXXX";
            if (mkdtemp(pattern) != nullptr) {
                folder = pattern;
            }
        }
        ~Scratch() {
            if (!folder.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
        std::string folder;
    };
    static Scratch scratch;
    return (scratch.folder.empty() ? std::string("/tmp") : scratch.folder) + "/" + name;
}

inline std::string WriteMesh(const ColMeshWriter& writer, const std::string& name) {
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(writer.WriteFile(path));
    return path;
}

// A flat square [-s, s] x [-s, s] at height y, as two triangles sharing the diagonal, facing up.
inline void AddQuad(ColMeshWriter& writer, ColMeshGroup& group, float s, float y) {
    writer.AddTriangle(group, V(-s, y, -s), V(-s, y, s), V(s, y, s));
    writer.AddTriangle(group, V(-s, y, -s), V(s, y, s), V(s, y, -s));
}

// Collects the output of OxPrint* while alive.
class MessageCatcher {
public:
    MessageCatcher() {
        s_text.clear();
        m_level = OxGetLogLevel();
        m_flags = OxGetOutputFlags();
        m_callback = OxGetOutputCallback();
        OxSetLogLevel(3);
        OxSetOutputFlags(OX_OUTPUT_CALLBACK);
        OxSetOutputCallback(&Catch);
    }
    ~MessageCatcher() {
        OxSetLogLevel(m_level);
        OxSetOutputFlags(m_flags);
        OxSetOutputCallback(m_callback);
    }
    static const std::string& Text() { return s_text; }

private:
    static int Catch(const char* text) {
        s_text += text;
        return 0;
    }
    static inline std::string s_text;
    int m_level;
    uint32_t m_flags;
    OxOutputCallback m_callback;
};

// A world at pause level 0, one frame per Step, game speed 1 and the hurt-and-dead flag off.
class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        GmMgr_SetSpeedAffectsHurtDeadMotion(false);
        world = new PhysicsWorld();
    }
    void TearDown() override {
        delete world;
        FrameTimer_Exit();
        GameSpeed = 1.0f;
        GmMgr_SetSpeedAffectsHurtDeadMotion(false);
        PauseMgr_Reset();
    }

    // A body the world holds; the test's own reference is released at once.
    RigidBody* AddBox(float mass, const ZeVector3& half, const ZeVector3& pos, uint32_t group, uint32_t mask) {
        BoxShape* shape = new BoxShape(half);
        RigidBody* body = new RigidBody(mass, shape, pos, V(0, 0, 0));
        shape->Release();
        return Enter(body, group, mask);
    }
    RigidBody* AddSphere(float mass, float radius, const ZeVector3& pos, uint32_t group, uint32_t mask) {
        SphereShape* shape = new SphereShape(radius);
        RigidBody* body = new RigidBody(mass, shape, pos, V(0, 0, 0));
        shape->Release();
        return Enter(body, group, mask);
    }
    RigidBody* Enter(RigidBody* body, uint32_t group, uint32_t mask) {
        body->SetCollisionGroup(group);
        body->SetCollisionMask(mask);
        DynamicsWorldAddBody(body);
        body->Release();
        return body;
    }

    PhysicsWorld* world = nullptr;
};

// Counts contacts and keeps the last one.
struct ContactLog {
    void OnContact(const Contact* c) {
        ++count;
        last = *c;
        normals.push_back(c->normal);
    }
    int count = 0;
    Contact last = {};
    std::vector<ZeVector3> normals;
};

}  // namespace physics_test
