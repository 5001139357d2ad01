// Services built into the cabinet layer, for the service table of simulated_cabinet.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {
namespace cabinet_internal {

// Service names compare without regard to the case of ASCII letters.
bool SameServiceName(const std::u16string& a, const std::u16string& b);
// The control handler of a built-in service of that name, started on first use; null when no
// built-in service has the name.
std::function<long(uint32_t)> BuiltInServiceHandler(const std::u16string& name);
// Stops the built-in services' threads and puts their test hooks back.
void StopBuiltInServices();

}  // namespace cabinet_internal
}  // namespace plat
