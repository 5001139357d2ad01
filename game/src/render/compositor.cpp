#include "render/compositor.h"

CompositorManager* GetCompositorManager() {
    return nullptr;
}
