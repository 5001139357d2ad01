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

namespace {

constexpr float kRunSpeedUnit = 35.0f;

const Character* TrackedRunner() {
    const Character* c = g_pFirstCharacter;
    return (c != nullptr && c->hasTracker) ? c : nullptr;
}

} // namespace

float CharacterGetRunDistance() { return TrackedRunner() ? TrackedRunner()->runDistance : 0.0f; }

float CharacterGetTravelled() { return TrackedRunner() ? TrackedRunner()->travelled : 0.0f; }

float CharacterGetTotalDistance() { return TrackedRunner() ? TrackedRunner()->totalDistance : 0.0f; }

float CharacterGetLastAdvance() {
    const Character* c = TrackedRunner();
    return c ? c->totalDistance - c->previousTotal : 0.0f;
}

int CharacterGetPieceIndex() { return TrackedRunner() ? TrackedRunner()->pieceIndex : 0; }

int CharacterGetLane() {
    if (g_pFirstCharacter == nullptr) {
        return 0;
    }
    return g_pFirstCharacter->hasTracker ? g_pFirstCharacter->lane : 1;
}

int CharacterIsAtTrackEnd() {
    if (g_pFirstCharacter == nullptr) {
        return 0;
    }
    return g_pFirstCharacter->hasTracker ? (g_pFirstCharacter->atTrackEnd ? 1 : 0) : 1;
}

int CharacterIsDead() { return (g_pFirstCharacter && g_pFirstCharacter->dead) ? 1 : 0; }

int CharacterIsDeathFinished() { return (g_pFirstCharacter && g_pFirstCharacter->deathFinished) ? 1 : 0; }

float CharacterGetSpeedRate() { return g_pFirstCharacter ? g_pFirstCharacter->speedRate : 0.0f; }

float CharacterGetSpeed() { return g_pFirstCharacter ? g_pFirstCharacter->speedRate * kRunSpeedUnit : kRunSpeedUnit; }

float CharacterGetBaseRunSpeed() { return CharacterGetSpeed(); }

float CharacterGetCurrentSpeed() { return g_pFirstCharacter ? g_pFirstCharacter->currentSpeed : 0.0f; }

void CharacterSetSpeedRate(float rate) {
    if (g_pFirstCharacter != nullptr) {
        g_pFirstCharacter->speedRate = rate;
    }
}

void CharacterEndIntroRun() {
    if (g_pFirstCharacter != nullptr) {
        g_pFirstCharacter->introRun = 0;
    }
}

int CharacterKill(int32_t, int32_t) { return 0; }
