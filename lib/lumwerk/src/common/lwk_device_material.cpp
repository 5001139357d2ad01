// The device layer's material from a primitive material.
#include "common/lwk_device.h"
#include "common/lwk_primitive.h"

using namespace plat;

namespace {
// Reads four floats, so c must point at a whole colour, alpha included.
GfxColorValue Color(const float* c) {
    return GfxColorValue{c[0], c[1], c[2], c[3]};
}
} // namespace

void LwkDirectXDevice::SetMaterial(const LwkMaterial* material) {
    // Null returns before SetDeviceMaterial, so nothing is sent to the device and no default
    // material takes its place.
    if (!material) {
        return;
    }
    GfxMaterial m;
    m.diffuse = Color(material->diffuse);
    m.ambient = Color(material->ambient);
    m.specular = Color(material->specular);
    m.emissive = Color(material->emissive);
    m.power = material->power;
    SetDeviceMaterial(m);
}
