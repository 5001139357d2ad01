/*
 * Gives scene objects empty pass operations to override and a plain link to their node;
 * DetachFromScene uses that link to kill the node, and leaves the link itself in place.
 */
#include "scene/scene_obj.h"

#include "scene/scene_node.h"

SceneObj::SceneObj(const char* name) : m_name(name ? name : ""), m_node(nullptr) {}

SceneObj::~SceneObj() = default;

void SceneObj::Prepare() {}
void SceneObj::PreUpdate() {}
void SceneObj::Play() {}
void SceneObj::PostUpdate() {}
void SceneObj::OnTransform() {}
void SceneObj::PreDraw() {}
void SceneObj::Draw() {}
void SceneObj::PostDraw() {}
void SceneObj::LateUpdate() {}

void SceneObj::SetNode(SceneNode* node) { m_node = node; }

SceneNode* SceneObj::GetNode() { return m_node; }

SceneNode* SceneObj::DetachFromScene() {
    SceneNode* node = GetNode();
    if (node) {
        node->Kill();
    }
    return node;
}
