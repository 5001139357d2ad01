#include "sound/se_package.h"

namespace {

std::vector<SoundRequest>& Received() {
    static std::vector<SoundRequest> received;
    return received;
}

} // namespace

int QeSePackage_Play(const SoundRequest& request) {
    Received().push_back(request);
    return 1;
}

void QeSePackage_Stop(int32_t) {}

const std::vector<SoundRequest>& QeSePackage_Received() { return Received(); }

void QeSePackage_ClearReceived() { Received().clear(); }
