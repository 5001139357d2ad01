#include "runner/opening_guide.h"
#include "runner/stumble_blink.h"

#include "app/frame_timer.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"

int OpeningGuideIsActive() {
    return 0;
}

void StumbleBlink::Update() {
    time += GetFrameDeltaGS();
}

void StumbleBlink::ShowRunner() {
    if (m_runner == nullptr || m_runner->holderEntity == nullptr) {
        return;
    }
    if (SceneNode* node = m_runner->holderEntity->GetNode()) {
        node->SetVisible(true);
    }
}
