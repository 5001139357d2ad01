/*
 * Holds one constant table that links the tag of an essence type to its factory, type id callback
 * and, for types backed by resource files, a loader and release. The lookup function at the end
 * hands out the table and its length. Nothing is created or loaded here: a row only stores
 * function pointers, which run when whoever reads the table calls them.
 */
#include "common/esc_types.h"

#include "common/esc_camera.h"
#include "common/esc_cell.h"
#include "common/esc_chunk.h"
#include "common/esc_collision.h"
#include "common/esc_cut.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_model.h"
#include "common/esc_motion.h"
#include "common/esc_record.h"
#include "common/esc_sound.h"
#include "common/esc_texture.h"
#include "common/esc_value.h"
#include "common/esc_vertex.h"

namespace {

// Tags do not identify a row: EVTX, EMMT, ESCR and EMSC each stand in two rows, for example
// EscVertex and EscFilePath, so types must be told apart by the id their callback returns, such as
// 300 for EscTexture. A row gives both a loader and a release or neither, since what the loader
// makes has to be freed by its partner. The tag should match the one the essence's constructor
// sets. The array has no written bound, so its length follows from the rows alone.
const LwkEssenceTypeRow kRows[] = {
    {LWK_TAG('E', 'M', 'A', 'T'), EscMatrix::Create, EscMatrix::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'M', 'C', 'L'), EscMaterial::Create, EscMaterial::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'V', 'T', 'X'), EscVertex::Create, EscVertex::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'M', 'D', 'L'), EscModel::Create, EscModel::StaticTypeId, EscModel::Load,
     EscModel::Release},
    {LWK_TAG('E', 'T', 'E', 'X'), EscTexture::Create, EscTexture::StaticTypeId, EscTexture::Load,
     EscTexture::Release},
    {LWK_TAG('E', 'S', 'N', 'D'), EscSound::Create, EscSound::StaticTypeId, EscSound::Load,
     EscSound::Release},
    {LWK_TAG('E', 'M', 'O', 'T'), EscMotion::Create, EscMotion::StaticTypeId, EscMotion::Load,
     EscMotion::Release},
    {LWK_TAG('E', 'M', 'M', 'T'), EscMorphMotion::Create, EscMorphMotion::StaticTypeId, EscMorphMotion::Load,
     EscMorphMotion::Release},
    {LWK_TAG('E', 'M', 'M', 'T'), EscMaterialMotion::Create, EscMaterialMotion::StaticTypeId,
     EscMaterialMotion::Load, EscMaterialMotion::Release},
    {LWK_TAG('E', 'C', 'A', 'M'), EscCamera::Create, EscCamera::StaticTypeId, EscCamera::Load,
     EscCamera::Release},
    {LWK_TAG('E', 'C', 'L', 'S'), EscCollision::Create, EscCollision::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'S', 'C', 'R'), EscChunk::Create, EscChunk::StaticTypeId, EscChunk::Load,
     EscChunk::Release},
    {LWK_TAG('E', 'S', 'C', 'R'), EscArbiterChunk::Create, EscArbiterChunk::StaticTypeId,
     EscArbiterChunk::Load, EscArbiterChunk::Release},
    {LWK_TAG('E', 'S', 'A', 'R'), EscArbiterRoute::Create, EscArbiterRoute::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'V', 'S', 'C'), EscScript::Create, EscScript::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'S', 'A', 'T'), EscAtre::Create, EscAtre::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'V', 'T', 'X'), EscFilePath::Create, EscFilePath::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'S', 'V', 'R'), EscVariant::Create, EscVariant::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'S', 'T', 'P'), EscStpa::Create, EscStpa::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'P', 'M', 'T'), EscPlacement::Create, EscPlacement::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'M', 'S', 'C'), EscMaterialSpecular::Create, EscMaterialSpecular::StaticTypeId, nullptr,
     nullptr},
    {LWK_TAG('E', 'M', 'S', 'C'), EscMaterialEmission::Create, EscMaterialEmission::StaticTypeId, nullptr,
     nullptr},
    {LWK_TAG('E', 'C', 'C', 'R'), EscCellCrop::Create, EscCellCrop::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'C', 'A', 'R'), EscCellArrange::Create, EscCellArrange::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'C', 'U', 'F'), EscCellUnitFlat::Create, EscCellUnitFlat::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'C', 'U', 'G'), EscCellUnitGouraud::Create, EscCellUnitGouraud::StaticTypeId, nullptr,
     nullptr},
    {LWK_TAG('E', 'C', 'S', 'F'), EscShotFrame::Create, EscShotFrame::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'C', 'C', 'A'), EscCellCropAnim::Create, EscCellCropAnim::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'T', 'R', 'A'), EscTransition::Create, EscTransition::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', '2', 'D', 'R'), Esc2dRectCollision::Create, Esc2dRectCollision::StaticTypeId, nullptr,
     nullptr},
    {LWK_TAG('E', 'S', 'W', 'K'), EscSglWork::Create, EscSglWork::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'U', 'T', 'B'), EscCellUnitTextBox::Create, EscCellUnitTextBox::StaticTypeId, nullptr,
     nullptr},
    {LWK_TAG('E', 'H', 'N', 'W'), EscHandleWork::Create, EscHandleWork::StaticTypeId, nullptr, nullptr},
    {LWK_TAG('E', 'C', 'O', 'S'), EscCoordinateSystem::Create, EscCoordinateSystem::StaticTypeId, nullptr,
     nullptr},
};
// Adding or removing a row without changing the constant stops the build. Without this, 33 rows
// would still be reported as 34 and a reader would run past the end of the table.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == LWK_STANDARD_ESSENCE_TYPE_COUNT,
              "one row per essence type");

} // namespace

// The caller gets a pointer to the table itself, not a copy; it stays valid for the whole run and
// must not be freed.
const LwkEssenceTypeRow* LwkStandardEssenceTypes(size_t* count) {
    if (count != nullptr) {
        *count = LWK_STANDARD_ESSENCE_TYPE_COUNT;
    }
    return kRows;
}
