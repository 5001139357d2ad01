// The devices the environment asks for, added to the cabinet at its first use and at each
// CabinetResetForTests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/cabinet.h"

namespace plat {

struct EnvironmentDevice {
    CabinetClassId id;
    std::u16string path;
    std::shared_ptr<CabinetDeviceModel> model;
};

std::vector<EnvironmentDevice> CabinetEnvironmentDevices();
// The GPIO and hardware-monitor devices, as the environment asks.
void CabinetAddBoardDevices(std::vector<EnvironmentDevice>* devices);

} // namespace plat
