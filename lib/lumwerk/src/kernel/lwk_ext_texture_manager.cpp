/*
 * Allocates the external texture list and publishes the manager through a global, but only when
 * construction succeeds, so failures leave the global unchanged.
 */
#include "common/lwk_env.h"
#include "common/lwk_ext_texture.h"

extern LwkExtTextureManager* g_lwkConstructedExtTextureManager;

LwkExtTextureManager::LwkExtTextureManager() : m_lists(nullptr) {
    if (LwkGetEnv() == nullptr) {
        SetFailed();
        return;
    }
    m_lists = new _ExtTextureListManager();
    if (m_lists == nullptr) {
        SetFailed();
        return;
    }
    g_lwkConstructedExtTextureManager = this;
}
