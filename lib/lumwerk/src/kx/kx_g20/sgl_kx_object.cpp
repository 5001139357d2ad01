#include "kx/kx_g20/sgl_kx_object.h"

SglKXObject::SglKXObject(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                         const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {}

SglKXObject::~SglKXObject() = default;

void SglKXObject::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {}

LwkSpangle* SglKXObjectCreate(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
    return new SglKXObject(parent, data, node, params);
}

int32_t SglKXObjectTypeId() {
    return int32_t(SGL_KX_OBJECT_TYPE_ID);
}
