// The runner character. This build holds only what the spring clouds reach: the cloud flag and
// the count of live clouds. The character of player slot 0 publishes itself in
// g_pFirstCharacter, that of slot 1 in g_pSecondCharacter; other subsystems reach the runner
// through the free functions below. Main thread only.
#pragma once

#include "scene/scene_obj.h"

#include <cstdint>

class Character : public SceneObj {
public:
    // Publishes this character in the first- (slot 0) or second-character pointer.
    Character(bool isSecondPlayer, int32_t characterType);
    // Clears the pointer that names this character.
    ~Character() override;

    // One cloud of this runner ended.
    void OnCloudGone();

    bool IsSecondPlayer() const { return m_isSecondPlayer != 0; }
    int32_t GetCharacterType() const { return m_characterType; }

    int32_t cloudsOn = 0;    // clouds are emitted and drawn while set
    int32_t cloudCount = 0;  // live clouds

private:
    uint8_t m_isSecondPlayer;
    int32_t m_characterType;
};

extern Character* g_pFirstCharacter;
extern Character* g_pSecondCharacter;

// The first runner's cloud flag; 0 without a first runner.
int CharacterAreCloudsOn();
