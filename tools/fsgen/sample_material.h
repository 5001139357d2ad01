// The material set-up the sample models share.
#pragma once

#include "kx/kx_object_writer.h"

namespace fsgen {

// Adds to `object` a colour block (grey ambient, the given diffuse colour, opaque, shininess 16)
// and a state block (depth test, less or equal; source-alpha blending), and answers a lit,
// two-sided material over them, without stages, for the caller to finish and add.
kxMaterialDesc SampleMaterial(kxObjectDesc* object, const float diffuse[4]);

}  // namespace fsgen
