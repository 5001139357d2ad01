#include "runner/character.h"

Character* g_pFirstCharacter = nullptr;
Character* g_pSecondCharacter = nullptr;

Character::Character(bool isSecondPlayer, int32_t characterType)
    : SceneObj(nullptr), m_isSecondPlayer(isSecondPlayer ? 1 : 0), m_characterType(characterType) {
    if (m_isSecondPlayer) {
        g_pSecondCharacter = this;
    } else {
        g_pFirstCharacter = this;
    }
}

Character::~Character() {
    if (g_pFirstCharacter == this) {
        g_pFirstCharacter = nullptr;
    }
    if (g_pSecondCharacter == this) {
        g_pSecondCharacter = nullptr;
    }
}

void Character::OnCloudGone() { cloudCount -= 1; }

int CharacterAreCloudsOn() { return g_pFirstCharacter ? g_pFirstCharacter->cloudsOn : 0; }
