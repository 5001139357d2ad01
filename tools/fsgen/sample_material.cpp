/*
 * Appends one colour block and one state block to an object and returns a material that refers to
 * both by index.
 */
#include "sample_material.h"

#include <cstring>

namespace fsgen {

kxMaterialDesc SampleMaterial(kxObjectDesc* object, const float diffuse[4]) {
    kxColourBlock colours{};
    const float ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    std::memcpy(colours.ambient, ambient, sizeof ambient);
    std::memcpy(colours.diffuse, diffuse, sizeof colours.diffuse);
    colours.emissive[3] = 1.0f;
    colours.shininess = 16.0f;
    object->colour_blocks.push_back(colours);
    kxStateBlock states{};
    states.flags = 0x10; // depth test, less or equal
    states.depth_func = 4;
    states.src_blend = 5;
    states.dest_blend = 6;
    states.blend_op = 1;
    object->state_blocks.push_back(states);

    kxMaterialDesc material;
    material.flags = 0x1; // two-sided
    // Indices are taken after the pushes: a second call on the same object finds two blocks, so
    // its material gets index 1.
    material.colours = int(object->colour_blocks.size()) - 1;
    material.states = int(object->state_blocks.size()) - 1;
    return material;
}

}  // namespace fsgen
