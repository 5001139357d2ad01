// Scene objects: everything that exists in the 3D world hangs on a SceneNode as a SceneObj. The
// node holds the reference to its object and calls the object's pass operations in the order the
// node passes give (scene_node.h); the object only remembers its node, without grabbing it.
//
// An object removes itself from the world with DetachFromScene; nothing deletes a scene object
// directly. Main thread only.
#pragma once

#include "scene/grabable.h"

#include <string>

class SceneNode;

class SceneObj : public Grabable {
public:
    // No node; the name is copied (null is taken as empty).
    explicit SceneObj(const char* name = nullptr);
    ~SceneObj() override;

    // Pass operations; the base bodies do nothing.
    virtual void Prepare();      // first pass of the frame
    virtual void PreUpdate();    // start of the update pass, before Play
    virtual void Play();         // the per-frame update
    virtual void PostUpdate();   // after the node's children were updated
    virtual void OnTransform();  // after the whole tree was updated
    virtual void PreDraw();      // before drawing
    virtual void Draw();
    virtual void PostDraw();     // after the node's children were drawn
    virtual void LateUpdate();   // last pass of the frame, after drawing
    // Stores the owning node (null when detached). Derived classes subscribe to the node's
    // transform listeners here.
    virtual void SetNode(SceneNode* node);
    virtual SceneNode* GetNode();

    // Marks the owning node dead, so that its parent drops node and object on the next update
    // pass. Returns the node; null (and nothing happens) when detached.
    SceneNode* DetachFromScene();

    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    SceneNode* m_node;
};
