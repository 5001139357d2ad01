// kx debug drawing: wire spheres and boxes (on the 3D lines of kx_lines.h), the bounding-volume
// display of an object's nodes and meshes coloured by their view-volume test, the debug colouring
// modes of mesh drawing and the lines that show each vertex's normal, tangent and binormal.
//
// Contract
// - Everything is drawn through the dynamic vertex buffer (kx_dynvb.h) in batches that fit it; a
//   buffer too small for one batch draws nothing, and a batch whose reservation the buffer refuses
//   is not drawn.
// - Matrices take the shape's local space to view space (kx_cull.h); the wire shapes replace the
//   primitive matrix (kxSetPrimitiveMatrix) and leave it so.
// - The mesh modes are called by object drawing (kx_draw.h) with the mesh's vertex-list and
//   index-list entries, the draw block and the binding pass (1: transform mode 0). They bind one of
//   the debug standard-shader keys (registered with the cache's base keys); without a created entry
//   for the key both shaders are unbound and the mesh is drawn without shaders.
// - Random and hash colours come from a generator of the library's own (values 0-32767): a seed
//   always gives the same colour, and the C library's generator is never touched.
// - Colours are four floats red, green, blue, alpha in 0-1; colours and lengths keep their values
//   until set again.
// Main thread only; the state here is library-wide and unlocked.
#pragma once

#include "kx/kx_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"

#include <cstdint>

// ---- wire shapes ----------------------------------------------------------------------------

constexpr uint32_t KX_DEBUG_SPHERE_VERTICES = 120; // a line list: three circles of 20 segments
constexpr uint32_t KX_DEBUG_BOX_VERTICES = 24;     // a line list: the 12 edges of the cube -1 .. 1

// Builds the wire-sphere table (device set-up does this).
void kxBuildDebugShapes();
// The unit-sphere and unit-box line lists (three floats a vertex).
const float* kxGetDebugSphereLines();
const float* kxGetDebugBoxLines();

// A wire sphere of `radius` about `centre` placed by `matrix`: the centre goes through the matrix,
// the radius is scaled by kxMatrixMaxScale(matrix) and the circles keep the axes of the matrix's
// target space. `blend` as kxBeginLines.
void kxDrawSphereLines(const float* centre, float radius, const float* matrix, const float* colour,
                       int blend);
// A wire box of half extents (hx, hy, hz) about `centre`, turned and placed by `matrix`.
void kxDrawBoxLines(const float* centre, float hx, float hy, float hz, const float* matrix,
                    const float* colour, int blend);

// ---- bounds display -------------------------------------------------------------------------

// Option words of the bounds display (0 draws nothing).
enum : uint32_t {
    KX_BOUNDS_OBJECT = 0x100,   // the object's bounding sphere at node 0, in the root colour
    KX_BOUNDS_NODES = 0x200,    // each node's sphere, or its box for a box node
    KX_BOUNDS_MESHES = 0x400,   // each mesh's sphere at the node it names
    KX_BOUNDS_SPHERES = 0x8000, // spheres for every node, never boxes
    KX_BOUNDS_ALL = 0x10000,    // also the volumes of hidden and outside nodes and meshes
};

// The colour index of a view-volume test result: 0 crossing side planes only, 1 hidden, 17
// outside, 2 or 34 inside, 32 gives 4, 4 crossing the near plane gives 5, anything else 6.
int32_t kxBoundsColourIndex(int32_t result);
// `which` KX_BOUNDS_OBJECT sets the root colour (index ignored), KX_BOUNDS_NODES node colour
// `index`, KX_BOUNDS_MESHES mesh colour `index` (0-7); anything else changes nothing.
void kxSetBoundsColour(uint32_t which, int32_t index, const float* colour);
// The colour a kxSetBoundsColour call with the same `which` and `index` sets, or null.
const float* kxGetBoundsColour(uint32_t which, int32_t index);

// The bounding volumes of the object's nodes in their base pose under `root` (null: identity),
// built on `stack`, which is left at the depth it had, its top holding the root. A stack without
// a free entry for each level of the hierarchy draws nothing.
void kxDrawObjectBounds(const kxObject* object, const float* root, kxMatrixStack* stack, uint32_t options);
// The same at `frame` of a node motion (nothing for another kind; the base pose when the motion's
// frame check fails).
void kxDrawMotionBounds(const kxObject* object, const kxMotion* motion, float frame, const float* root,
                        kxMatrixStack* stack, uint32_t options);
// The same for a pose array of node-count entries.
void kxDrawPoseBounds(const kxObject* object, const kxNodePose* pose, const float* root, kxMatrixStack* stack,
                      uint32_t options);
// One volume tested (kxCullSphereScaled, kxCullBox) and drawn in the node colour of its result, a
// result of 16 counting as outside. A null matrix is the identity.
void kxDrawSphereBounds(const float* centre, float radius, const float* matrix);
void kxDrawBoxBounds(const float* centre, float hx, float hy, float hz, const float* matrix);

// ---- debug mesh drawing ---------------------------------------------------------------------

// Creates the three debug vertex layouts: 0 position and colour (16 bytes), 1 position, three blend
// weights and colour (28), 2 position, weights, four blend-index bytes and colour (32). Answers 0,
// or -1 when the device refuses one (those already made stay).
int kxCreateDebugDeclarations();
void kxReleaseDebugDeclarations();
// Layout 0-2, or null.
plat::GfxVertexDeclaration* kxGetDebugDeclaration(int32_t layout);

// Binds the debug shader of the block's mesh in `colour` (null: the debug colour) with vertex
// colours taken from the vertices when `vertex_colour` is 1.
void kxBindDebugShader(const kxDrawBlock* block, const float* colour, int32_t pass, int32_t vertex_colour);

// Normal, tangent and binormal lines (draw-flag bits 8 and 9).
void kxDrawMeshElements(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                        int32_t pass);
// The lines of a list with object-space normals: fixed directions instead of vertex elements.
void kxDrawMeshAxes(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                    int32_t pass);
// The colouring modes of draw-flag bits 12-14: 1 the debug colour, 2 by texture-stage count, 3 one
// random colour pair per strip (only for an index list whose first word has bit 4), 4 by mesh, 5 by
// material, 6 by skinning, 7 by the standard-shader key the mesh would be drawn with (black when
// that key has no created entry).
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

// Colours and lengths of the debug display. Start: debug colour white; normal white, tangent red,
// binormal green, each 1.0 long.
void kxSetDebugColour(float red, float green, float blue, float alpha);
void kxSetNormalColour(float red, float green, float blue, float alpha);
void kxSetTangentColour(float red, float green, float blue, float alpha);
void kxSetBinormalColour(float red, float green, float blue, float alpha);
void kxSetNormalLength(float length);
void kxSetTangentLength(float length);
void kxSetBinormalLength(float length);

// The random colour of a seed and the hash colour of `count` words (alpha 1.0). The random colour
// leaves the library's generator seeded with the seed, so the next values follow from it.
void kxRandomColour(float* colour, uint32_t seed);
void kxHashColour(float* colour, const uint32_t* words, int32_t count);
// The next value 0-32767 of the library's debug-colour generator.
int32_t kxDebugRandom();
// The two colour words 0xFFRRGGBB of the last strip drawn by kxDrawMeshStrips (even and odd
// indices).
void kxGetStripColours(uint32_t* even, uint32_t* odd);
