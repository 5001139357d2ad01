// Steps that belong to a part of the library not written yet: the debug drawing. Each is a no-op
// (or answers its start-up value) here until its own source replaces it.
#pragma once

#include "kx/kx_object.h"
#include "kx/kx_shader.h"

#include <cstdint>

// Debug drawing: the wire-shape tables and the vertex declarations.
void kxBuildDebugShapes();
int kxCreateDebugDeclarations();
void kxReleaseDebugDeclarations();
// Debug drawing of one mesh: the element lines (draw-flag bits 8-9) and the seven colouring modes
// (draw-flag bits 12-14), each with the mesh's list entries, the draw block and the binding pass.
void kxDrawMeshElements(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                        int32_t pass);
void kxDrawMeshWireframe(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                         kxDrawBlock* block, int32_t pass);
void kxDrawMeshByStageCount(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                            kxDrawBlock* block, int32_t pass);
void kxDrawMeshStrips(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                      int32_t pass);
void kxDrawMeshByMesh(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                      int32_t pass);
void kxDrawMeshByMaterial(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                          kxDrawBlock* block, int32_t pass);
void kxDrawMeshBySkinning(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                          kxDrawBlock* block, int32_t pass);
void kxDrawMeshByShader(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                        int32_t pass);
