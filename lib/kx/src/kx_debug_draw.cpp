// Debug drawing: the wire shapes, the bounds display, the debug shader binding, the colouring
// modes of mesh drawing and the element lines.
#include "kx/kx_debug_draw.h"

#include "kx/kx_cull.h"
#include "kx/kx_draw.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_lines.h"
#include "kx/kx_math.h"
#include "kx/kx_morph.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_prim.h"
#include "kx/kx_skin.h"
#include "kx_node_internal.h"
#include "kx_prim_internal.h"
#include "kx_shader_internal.h"

#include <cstring>

namespace {

using plat::GfxVertexElement;

// A layout index from 0 to 2 picks matching rows of kLayoutStride, kLayoutCopied, kLayouts and the
// created declarations, so the four must keep the same order.
constexpr int32_t kLayoutCount = 3;
// Each stride is the copied part plus a four-byte colour: 12 + 4, 24 + 4 and 28 + 4. The colour
// element of each layout below sits at the copied size for the same reason.
constexpr uint32_t kLayoutStride[kLayoutCount] = {16, 28, 32};
// Bytes of the source vertex each layout copies before its colour.
constexpr uint32_t kLayoutCopied[kLayoutCount] = {12, 24, 28};

constexpr GfxVertexElement Element(uint16_t offset, uint8_t type, uint8_t usage) {
    return GfxVertexElement{0, offset, type, plat::kDeclMethodDefault, usage, 0};
}

// Position and colour, for meshes without skinning data.
const GfxVertexElement kLayout0[] = {Element(0, plat::kDeclTypeFloat3, plat::kDeclUsagePosition),
                                     Element(12, plat::kDeclTypeColor, plat::kDeclUsageColor),
                                     plat::kGfxDeclEnd};
const GfxVertexElement kLayout1[] = {Element(0, plat::kDeclTypeFloat3, plat::kDeclUsagePosition),
                                     Element(12, plat::kDeclTypeFloat3, plat::kDeclUsageBlendWeight),
                                     Element(24, plat::kDeclTypeColor, plat::kDeclUsageColor),
                                     plat::kGfxDeclEnd};
// The blend indices sit at 24, after three weights, so the first 28 bytes of a source vertex can
// be copied in one piece.
const GfxVertexElement kLayout2[] = {Element(0, plat::kDeclTypeFloat3, plat::kDeclUsagePosition),
                                     Element(12, plat::kDeclTypeFloat3, plat::kDeclUsageBlendWeight),
                                     Element(24, plat::kDeclTypeUbyte4, plat::kDeclUsageBlendIndices),
                                     Element(28, plat::kDeclTypeColor, plat::kDeclUsageColor),
                                     plat::kGfxDeclEnd};
const GfxVertexElement* const kLayouts[kLayoutCount] = {kLayout0, kLayout1, kLayout2};

// The cube's edges: the face z = 1, one edge down to z = -1, the face z = -1, the other three edges.
const float kBoxLines[KX_DEBUG_BOX_VERTICES * 3] = {
    -1, 1,  1,  1,  1, 1,  1,  1,  1,  1,  -1, 1,  1, -1, 1,  -1, -1, 1,  -1, -1, 1,  -1, 1,  1,
    -1, 1,  1,  -1, 1, -1, -1, 1,  -1, 1,  1,  -1, 1, 1,  -1, 1,  -1, -1, 1,  -1, -1, -1, -1, -1,
    -1, -1, -1, -1, 1, -1, -1, -1, 1,  -1, -1, -1, 1, 1,  1,  1,  1,  -1, 1,  -1, 1,  1,  -1, -1,
};

// Indexed by the number of texture stages, with 7 standing for seven or more: none is black, one
// is blue, three is green, seven is white.
constexpr float kTextureStageColours[8][4] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 0, 1},
                                              {1, 1, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
constexpr float kRigidColour[4] = {0, 0, 1, 1};
constexpr float kSkinnedColour[4] = {0, 1, 0, 1};
constexpr float kWhite[4] = {1, 1, 1, 1};

// The factor is odd, so multiplying modulo 2^32 keeps different seeds different while spreading
// neighbouring ones apart.
constexpr uint32_t kSeedFactor = 986956175u;

// One instance holds the module's changeable state. Nothing here locks it, so setters and drawing
// share it without protection between threads.
struct DebugState {
    // Line list of a unit sphere. It holds zeros until kxBuildDebugShapes has run, and sphere
    // lines drawn before that collapse to a point.
    float sphere[KX_DEBUG_SPHERE_VERTICES * 3];
    float root_colour[4];
    // Indexed by kxBoundsColourIndex, as is mesh_colours.
    float node_colours[8][4];
    float mesh_colours[8][4];
    float debug_colour[4];
    float normal_colour[4];
    float tangent_colour[4];
    float binormal_colour[4];
    float normal_length;
    float tangent_length;
    float binormal_length;
    // Packed as alpha, red, green, blue from the top byte down. Entry 0 colours the even vertices
    // of a strip and entry 1 the odd ones.
    uint32_t strip_colours[2];
    plat::GfxVertexDeclaration* layouts[kLayoutCount];
    // Generator state shared by the colour functions and kxDebugRandom, so computing a colour also
    // restarts the public sequence.
    uint32_t random;
};

// The value initialisation matters: null layouts let kxReleaseDebugDeclarations run before any
// declaration has been created.
DebugState MakeInitialState() {
    DebugState s{};
    const float root[4] = {1, 1, 1, 0.3f};
    // Cull results reach these rows through kxBoundsColourIndex: visible result 0 is green, hidden
    // 1 is magenta, outside 17 is yellow, and unlisted results fall to the black row 6.
    const float table[8][4] = {{0, 1, 0, 0.3f}, {1, 0, 1, 0.3f}, {1, 1, 0, 0.3f}, {1, 1, 1, 0.3f},
                               {0, 1, 1, 0.3f}, {1, 0, 0, 0.3f}, {0, 0, 0, 0.3f}, {0, 0, 0, 0}};
    std::memcpy(s.root_colour, root, sizeof root);
    std::memcpy(s.node_colours, table, sizeof table);
    std::memcpy(s.mesh_colours, table, sizeof table);
    std::memcpy(s.debug_colour, kWhite, sizeof kWhite);
    const float tangent[4] = {1, 0, 0, 1};
    const float binormal[4] = {0, 1, 0, 1};
    std::memcpy(s.normal_colour, kWhite, sizeof kWhite);
    std::memcpy(s.tangent_colour, tangent, sizeof tangent);
    std::memcpy(s.binormal_colour, binormal, sizeof binormal);
    s.normal_length = s.tangent_length = s.binormal_length = 1.0f;
    s.strip_colours[0] = s.strip_colours[1] = 0xFF000000u;
    return s;
}

DebugState g = MakeInitialState();

void SetColour(float* out, float r, float gr, float b, float a) {
    out[0] = r;
    out[1] = gr;
    out[2] = b;
    out[3] = a;
}

void UnbindShaders() {
    plat::GfxDevice* device = kxGetDevice();
    if (device) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
}

// ---- the generator ------------------------------------------------------------------------------

void Seed(uint32_t seed) {
    g.random = seed;
}

// A linear congruential step whose modulus is the 32-bit wrap. Bits 16 to 30 are returned, giving
// 0 to 32767; from state 0 the new state is 2531011 and the result is 38.
int32_t NextRandom() {
    g.random = g.random * 214013u + 2531011u;
    return int32_t((g.random >> 16) & 0x7FFFu);
}

// ---- bounds walk --------------------------------------------------------------------------------

enum class PoseSource { kBase, kMotion, kPose };

// Everything one traversal needs. MakeWalk fills the common part with the base pose as source, and
// the callers then switch the source and set the fields that go with it.
struct BoundsWalk {
    const kxObject* object;
    const kxNode* nodes;
    int32_t node_count;
    const kxMeshSet* sets;
    int32_t set_count;
    kxMatrixStack* stack;
    uint32_t options;
    // May be null on entry; DrawBounds puts the identity in its place before the first use.
    const float* root;
    PoseSource source;
    const kxMotion* motion;
    float frame; // the checked motion frame
    // Carries the result of one node's motion evaluation into the next. It starts at 0, so a walk
    // must not reuse the cursor of an earlier one.
    int32_t cursor;
    // Read for PoseSource::kPose and indexed by node number, so it must have an entry for every
    // node the walk reaches.
    const kxNodePose* pose;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Billboarding takes the whole rotation from the root matrix and returns, so the normalise flags
// have no effect on a billboard node.
void AxisFlags(float* matrix, uint32_t f, const float* root) {
    if (f & KX_NODE_BILLBOARD) {
        kxCopyMatrixRotation(matrix, root);
        return;
    }
    if (f & KX_NODE_NORMALIZE_X)
        kxNormalizeMatrixAxis(matrix, 0);
    if (f & KX_NODE_NORMALIZE_Y)
        kxNormalizeMatrixAxis(matrix, 1);
    if (f & KX_NODE_NORMALIZE_Z)
        kxNormalizeMatrixAxis(matrix, 2);
}

// The node's local transform onto `matrix` (its parent's world matrix on entry). `axis_flags`
// false leaves out the billboard and normalisation steps and the root-space translation.
void ApplyLocal(BoundsWalk& w, float* matrix, int32_t n, bool axis_flags) {
    const kxNode& node = w.nodes[n];
    const uint32_t f = node.flags;
    switch (w.source) {
    case PoseSource::kBase:
        if (!(f & KX_NODE_NO_TRANSLATION)) {
            // A root-space translation is carried through the root matrix and replaces the
            // position inherited from the parent instead of adding to it.
            if (axis_flags && (f & KX_NODE_ROOT_SPACE)) {
                float position[3];
                kxTransformPoint(position, node.translation, w.root);
                kxSetMatrixTranslation(matrix, position);
                matrix[15] = 1.0f;
            } else {
                kxLocalTranslate(matrix, node.translation[0], node.translation[1], node.translation[2]);
            }
        }
        // This has to fall between translation and rotation: it changes the axes inherited from
        // the parent, and the node's own rotation and scale are then applied on top. Run later, it
        // would wipe out those as well.
        if (axis_flags)
            AxisFlags(matrix, f, w.root);
        if (!(f & KX_NODE_NO_ROTATION))
            kxnode::RotateInOrder(matrix, f, node.rotation);
        if (!(f & KX_NODE_NO_SCALE))
            kxLocalScale(matrix, node.scale[0], node.scale[1], node.scale[2]);
        break;
    case PoseSource::kMotion:
        // The evaluator applies the node's whole local transform and hands back the cursor for the
        // next node.
        w.cursor = kxEvalNodeMatrixChannels(matrix, nullptr, w.root, &node, n,
                                            const_cast<kxObject*>(w.object), w.motion, w.cursor, w.frame);
        break;
    case PoseSource::kPose: {
        // A pose entry is applied in full: unlike the base pose, the flags for no translation, no
        // rotation and no scale are not consulted.
        const kxNodePose& entry = w.pose[n];
        kxLocalTranslate(matrix, entry.translation[0], entry.translation[1], entry.translation[2]);
        if (axis_flags)
            AxisFlags(matrix, f, w.root);
        kxMultiplyQuaternionMatrix(matrix, matrix, entry.rotation);
        kxLocalScale(matrix, entry.scale[0], entry.scale[1], entry.scale[2]);
        break;
    }
    }
}

// Folds every code with the outside bit into 17, so they share one colour. As 17 is odd, the test
// of bit 0 in WalkBounds also leaves them out.
int32_t OutsideAs17(int32_t code) {
    return (code & KX_CULL_OUTSIDE) ? 17 : code;
}

// The sphere flag wins when a node carries both.
bool UsesBox(const kxNode& node) {
    return (node.flags & KX_NODE_CULL_BOX) && !(node.flags & KX_NODE_CULL_SPHERE);
}

// The sphere is placed through node 0's inverse bind matrix, like the mesh spheres in WalkBounds,
// unless the node's flag says its matrix is to be used directly. The fourth float of the sphere is
// its radius.
void DrawObjectSphere(const BoundsWalk& w, const float* matrix, uint32_t node_flags) {
    float placed[16];
    if (node_flags & KX_NODE_PALETTE_DIRECT)
        kxCopyMatrix(placed, matrix);
    else
        kxMultiplyMatrix(placed, matrix, w.nodes[0].inverse_bind);
    kxDrawSphereLines(w.object->sphere, w.object->sphere[3], placed, g.root_colour, 1);
}

// Accepts a link only when it points forward and inside the array; anything else ends the chain
// with -1. From node 5, links to 5 or 3 are refused. Since node numbers must rise along every
// path, damaged links cannot make the walk loop for ever.
int32_t Follow(const BoundsWalk& w, int32_t from, int32_t link) {
    return (link > from && link < w.node_count) ? link : -1;
}

// Siblings are handled by the loop and children by recursion, so the recursion is as deep as the
// hierarchy and not as long as a sibling chain. Each node pushes one matrix and pops it after its
// children.
void WalkBounds(BoundsWalk& w, int32_t first, bool hidden_above) {
    for (int32_t n = first; n >= 0; n = Follow(w, n, w.nodes[n].sibling)) {
        const kxNode& node = w.nodes[n];
        // The new entry begins as the parent's world matrix, which ApplyLocal then extends in
        // place.
        kxPushMatrix(w.stack, nullptr);
        float* top = kxGetMatrixStackTop(w.stack);
        ApplyLocal(w, top, n, true);

        // This waits until node 0's local transform has been applied, because the object's sphere
        // follows that node.
        if (n == 0 && (w.options & KX_BOUNDS_OBJECT))
            DrawObjectSphere(w, top, node.flags);

        // The flag hides this node along with its descendants. The result is passed to the child
        // call but not kept for the next sibling, which sees hidden_above unchanged.
        const bool hidden_below = hidden_above || (node.flags & KX_NODE_HIDE_SUBTREE);
        if (w.options & KX_BOUNDS_NODES) {
            int32_t code;
            // KX_BOUNDS_SPHERES forces the sphere on nodes that would otherwise be culled and
            // shown by their box.
            const bool box = UsesBox(node) && !(w.options & KX_BOUNDS_SPHERES);
            if ((node.flags & KX_NODE_ALWAYS_HIDDEN) || hidden_below) {
                // Hidden nodes skip the cull test. Code 1 gives them their own colour and, being
                // odd, leaves them out unless KX_BOUNDS_ALL is set. KX_NODE_ALWAYS_HIDDEN affects
                // this node alone, not its children.
                code = 1;
            } else {
                code = OutsideAs17(box ? kxCullNodeBox(&node, top)
                                       : kxCullSphereScaled(node.centre, node.radius, top));
            }
            if ((w.options & KX_BOUNDS_ALL) || !(code & 1)) {
                const float* colour = g.node_colours[kxBoundsColourIndex(code)];
                // The shape drawn is the one that was tested. For a box the x half extent is held
                // in ik_parameter, while box_half_extent supplies y and z.
                if (box)
                    kxDrawBoxLines(node.centre, node.ik_parameter, node.box_half_extent[0],
                                   node.box_half_extent[1], top, colour, 1);
                else
                    kxDrawSphereLines(node.centre, node.radius, top, colour, 1);
            }
        }

        // Nodes without a matrix index are passed over. Mesh spheres go through the inverse bind
        // matrix first, while the node's own bounds use its world matrix directly.
        if ((w.options & KX_BOUNDS_MESHES) && node.matrix_index != -1) {
            float placed[16];
            kxMultiplyMatrix(placed, top, node.inverse_bind);
            // Meshes are found by scanning every set for those naming this node, so the cost grows
            // with nodes times meshes.
            for (int32_t s = 0; s < w.set_count; ++s) {
                const kxMesh* meshes = w.sets[s].meshes.get();
                for (int32_t m = 0; meshes && m < w.sets[s].mesh_count; ++m) {
                    const kxMesh& mesh = meshes[m];
                    if (mesh.node != n)
                        continue;
                    // The cull result alone decides here; the hide flags of the node and its
                    // ancestors play no part.
                    const int32_t code = OutsideAs17(kxCullSphereScaled(mesh.sphere, mesh.sphere[3], placed));
                    if ((w.options & KX_BOUNDS_ALL) || code != 17)
                        kxDrawSphereLines(mesh.sphere, mesh.sphere[3], placed,
                                          g.mesh_colours[kxBoundsColourIndex(code)], 1);
                }
            }
        }

        const int32_t child = Follow(w, n, node.child);
        // The child must be walked before the pop, while this node's world matrix is still on top
        // of the stack.
        if (child >= 0)
            WalkBounds(w, child, hidden_below);
        kxPopMatrix(w.stack);
    }
}

// Common end of the three public bounds functions. Missing input or an empty option set draws
// nothing.
void DrawBounds(BoundsWalk& w) {
    if (w.options == 0 || w.object == nullptr || w.stack == nullptr || w.nodes == nullptr ||
        w.node_count <= 0)
        return;
    if (w.root == nullptr)
        w.root = kIdentity;
    // With the object sphere as the sole option, node 0's transform is enough, so it is built in a
    // local matrix and the stack is left untouched. Axis flags are left out, which can place the
    // sphere differently from the full walk.
    if (w.options == KX_BOUNDS_OBJECT) {
        float matrix[16];
        kxCopyMatrix(matrix, w.root);
        ApplyLocal(w, matrix, 0, false);
        DrawObjectSphere(w, matrix, w.nodes[0].flags);
        return;
    }
    // Each level of the hierarchy takes one stack entry; a walk that ran out of them would build
    // its deeper levels over their parents.
    const int32_t free_entries = int32_t(w.stack->capacity) - 1 - int32_t(w.stack->depth);
    // A stack of capacity 16 at depth 3 has 12 free entries: a hierarchy of depth 12 is drawn, one
    // of depth 13 is not drawn at all.
    if (free_entries <= 0 || kxCalcNodeDepth(w.object, free_entries) > free_entries)
        return;
    // Pushes and pops below balance, but the entry loaded here is not put back, so a caller that
    // needs its current top matrix must save it first.
    kxLoadMatrix(w.stack, w.root);
    WalkBounds(w, 0, false);
}

// A null object leaves the node fields null and zero, and DrawBounds then rejects the walk, so
// callers need no check of their own.
BoundsWalk MakeWalk(const kxObject* object, const float* root, kxMatrixStack* stack, uint32_t options) {
    BoundsWalk w{};
    w.object = object;
    if (object) {
        w.nodes = object->nodes.get();
        w.node_count = object->node_count;
        w.sets = object->mesh_sets.get();
        w.set_count = w.sets ? object->mesh_set_count : 0;
    }
    w.stack = stack;
    w.options = options;
    w.root = root;
    w.source = PoseSource::kBase;
    return w;
}

// ---- debug mesh drawing -------------------------------------------------------------------------

// The source vertices of a list: its vertex data, or for the device-only copies of processor
// skinning its device buffer, locked whole until Release.
class SourceVertices {
public:
    // Construction can fail to find data. data() is then null, and callers have to test it before
    // reading.
    explicit SourceVertices(const kxVertexList* list) {
        if (list->runtime_flags & 0x20) {
            buffer_ = kxGetVertexListBuffer(list);
            void* data = nullptr;
            // Only a lock that succeeded and returned a pointer sets locked_, so the destructor
            // never unlocks a buffer that was not locked here.
            if (buffer_ && !plat::GfxFailed(buffer_->Lock(0, 0, &data, 0)) && data) {
                data_ = static_cast<const unsigned char*>(data);
                locked_ = true;
            }
        } else {
            data_ = list->vertices.get();
        }
    }
    ~SourceVertices() {
        if (locked_)
            buffer_->Unlock();
    }
    // A copy would unlock the same buffer a second time.
    SourceVertices(const SourceVertices&) = delete;
    SourceVertices& operator=(const SourceVertices&) = delete;
    const unsigned char* data() const { return data_; }

private:
    plat::GfxVertexBuffer* buffer_ = nullptr;
    const unsigned char* data_ = nullptr;
    bool locked_ = false;
};

const kxVertexList* ListOf(const kxEntry* entry) {
    return entry ? kxEntryVertexList(entry) : nullptr;
}

const kxIndexList* IndicesOf(const kxEntry* entry) {
    return entry ? kxEntryIndexList(entry) : nullptr;
}

// Calls visit(strip indices, length) for each strip of the list.
template <class Visit> void ForEachStrip(const kxIndexList* indices, Visit visit) {
    const uint16_t* lengths = indices->strip_lengths.get();
    const uint16_t* index = indices->indices.get();
    if (!lengths || !index)
        return;
    // Strips lie end to end in the index array, so the running sum of lengths is where the next
    // one begins.
    uint32_t start = 0;
    for (int32_t i = 0; i < indices->strip_count; ++i) {
        const uint32_t length = lengths[i];
        // A length that overruns the index array stops the whole traversal. With 10 indices and
        // lengths 4, 5 and 3, the first two reach 9 and are visited; the third would reach 12 and
        // is not.
        if (start + length > uint32_t(indices->index_count))
            return;
        visit(i, index + start, length);
        start += length;
    }
}

// Draws with the mesh's own vertex format and no vertex colour, so the colour reaches the shader
// through the material's diffuse constant.
void DrawWholeMesh(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                   int32_t pass, const float* colour) {
    kxSetMeshVertexFormat(vertex_list_entry);
    kxBindDebugShader(block, colour, pass, 0);
    kxDrawStrips(vertex_list_entry, index_list_entry);
}

// Scales a generator value to a byte and cuts the fraction: 32767 gives 255 and 16384 gives 127.
uint32_t StripChannel(int32_t value) {
    return uint32_t(float(value) * 0.00778222f);
}

// One element line per index of every strip: the source vertex, then a copy moved along the
// element by `length`. `offset` < 0 takes `direction` instead of a vertex element; `packed` reads
// the element from its 10:10:10 word.
void DrawElementLines(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                      int32_t pass, const float* colour, int32_t offset, bool packed, const float* direction,
                      float length) {
    const kxVertexList* list = ListOf(vertex_list_entry);
    const kxIndexList* indices = IndicesOf(index_list_entry);
    // The position is read and written as the first 12 bytes of a vertex, so a shorter stride
    // cannot be used. This also keeps the stride from being zero in the division below.
    if (!list || !indices || list->stride < 12)
        return;
    kxSetMeshVertexFormat(vertex_list_entry);
    kxBindDebugShader(block, colour, pass, 0);
    const uint32_t stride = uint32_t(list->stride);
    // Counts lines, each taking two full source vertices. A buffer of 4096 bytes with a 32-byte
    // stride holds 64.
    const uint32_t per_batch = kxGetDynamicBufferCapacity() / (2 * stride);
    if (per_batch == 0)
        return;
    // Held across all strips, so a device buffer is locked once and released when the function
    // returns.
    SourceVertices source(list);
    const unsigned char* vertices = source.data();
    if (!vertices)
        return;
    ForEachStrip(indices, [&](int32_t, const uint16_t* strip, uint32_t count) {
        // Lines are independent, so a strip can be cut anywhere: 150 indices at 64 lines a batch
        // go out as 64, 64 and 22.
        for (uint32_t first = 0; first < count; first += per_batch) {
            const uint32_t n = count - first < per_batch ? count - first : per_batch;
            void* locked = nullptr;
            kxLockDynamicBuffer(&locked, 2 * n * stride);
            // A failed lock loses this batch; the following ones are still tried.
            if (!locked)
                continue;
            unsigned char* out = static_cast<unsigned char*>(locked);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t index = strip[first + i];
                // An index past the vertex count falls back to vertex 0, which keeps the read
                // inside the source data.
                const unsigned char* v =
                    index < uint32_t(list->vertex_count) ? vertices + size_t(index) * stride : vertices;
                float element[3];
                // The direction must be non-null in this case.
                if (offset < 0) {
                    std::memcpy(element, direction, sizeof element);
                } else if (packed) {
                    uint32_t word;
                    std::memcpy(&word, v + offset, 4);
                    kxUnpack101010(element, word);
                } else {
                    std::memcpy(element, v + offset, sizeof element);
                }
                float position[3];
                std::memcpy(position, v, sizeof position);
                // Position (1, 2, 3) with element (0, 0, 1) and length 2 ends at (1, 2, 5). The
                // element is not normalised, so its own length scales the line too.
                for (int k = 0; k < 3; ++k)
                    position[k] += length * element[k];
                // Both ends start as full copies, so weights, indices and the other elements match
                // and the shader moves the two ends alike. Only the second end's position is then
                // replaced.
                std::memcpy(out, v, stride);
                std::memcpy(out + stride, v, stride);
                std::memcpy(out + stride, position, sizeof position);
                out += 2 * stride;
            }
            // The count is in lines, not in the 2 * n vertices written.
            kxDrawDynamicRange(plat::kGfxPtLineList, n, stride);
        }
    });
}

} // namespace

// ---- wire shapes --------------------------------------------------------------------------------

void kxBuildDebugShapes() {
    // Three circles of 20 segments with two ends each make 120 vertices, or 360 floats, and
    // g.sphere must have room for them.
    float* out = g.sphere;
    // Angles are whole numbers with 65536 to a turn, so 16383 is a quarter turn cut down to an
    // integer.
    const int32_t tilts[2] = {0, 16383};
    // Each step is 18 degrees at about 182.04 units a degree, with the fraction dropped: step 1 is
    // 3276 and step 5, a quarter turn, is 16383.
    auto angle = [](int32_t j) { return int32_t(float(int32_t(18 * j)) * 182.04443f); };
    for (int circle = 0; circle < 3; ++circle) {
        float sp = 0.0f, cp = 1.0f;
        // The first circle lies in the xy plane and the second, tilted a quarter turn, in the yz
        // plane. The third uses half a turn, where the sine is near 0 and the cosine near -1,
        // which puts it in the xz plane.
        kxSinCos(circle < 2 ? tilts[circle] : 0x7FFF, &sp, &cp);
        for (int32_t j = 0; j < 20; ++j) {
            // The shape is drawn as a line list, so each segment stores both its ends and
            // neighbouring segments repeat the shared point.
            for (int32_t end = 0; end < 2; ++end) {
                float st = 0.0f, ct = 1.0f;
                kxSinCos(angle(j + end), &st, &ct);
                if (circle < 2) {
                    *out++ = ct * cp;
                    *out++ = st;
                    *out++ = ct * sp;
                } else {
                    *out++ = ct * cp;
                    *out++ = sp;
                    *out++ = st * cp;
                }
            }
        }
    }
}

// Points into the live state, so the contents change when kxBuildDebugShapes runs.
const float* kxGetDebugSphereLines() {
    return g.sphere;
}

const float* kxGetDebugBoxLines() {
    return kBoxLines;
}

void kxDrawSphereLines(const float* centre, float radius, const float* matrix, const float* colour,
                       int blend) {
    const float* m = matrix ? matrix : kIdentity;
    // One scale serves all axes, taken from the matrix's largest, so the lines stay a sphere under
    // uneven scaling. Radius 2 with axis scales 1, 3 and 1 is drawn with radius 6.
    const float s = radius * kxMatrixMaxScale(m);
    float placed[3];
    kxTransformPoint(placed, centre, m);
    // The rotation of the matrix is dropped here; just the moved centre and the scaled radius are
    // kept.
    float primitive[16];
    kxMakeScaling(primitive, s, s, s);
    kxSetMatrixTranslation(primitive, placed);
    kxSetPrimitiveMatrix(primitive);
    kxBeginLines(colour, blend);
    kxDrawLines(KX_LINE_LIST, g.sphere, KX_DEBUG_SPHERE_VERTICES);
    kxEndLines();
}

void kxDrawBoxLines(const float* centre, float hx, float hy, float hz, const float* matrix,
                    const float* colour, int blend) {
    const float* m = matrix ? matrix : kIdentity;
    float local[16];
    // Turns the cube from -1 to 1 into the box in local space: with centre x 5 and half extent 2,
    // its sides land at 3 and 7. Multiplying by the full matrix afterwards keeps rotation and
    // uneven scale, unlike the sphere.
    kxMakeScaling(local, hx, hy, hz);
    kxSetMatrixTranslation(local, centre);
    float primitive[16];
    kxMultiplyMatrix(primitive, m, local);
    kxSetPrimitiveMatrix(primitive);
    kxBeginLines(colour, blend);
    kxDrawLines(KX_LINE_LIST, kBoxLines, KX_DEBUG_BOX_VERTICES);
    kxEndLines();
}

// ---- bounds display -----------------------------------------------------------------------------

int32_t kxBoundsColourIndex(int32_t result) {
    // Expects codes already passed through OutsideAs17, since 17 is the one outside code listed
    // and other outside codes would end in the default row.
    switch (result) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 17:
        return 2;
    case 2:
    case 34:
        return 3;
    case 32:
        return 4;
    case 4:
        return 5;
    default:
        return 6;
    }
}

// Shares its range checks with the getter; an unknown kind, an index outside 0 to 7 or a null
// colour changes nothing. The colour must hold four floats.
void kxSetBoundsColour(uint32_t which, int32_t index, const float* colour) {
    float* target = const_cast<float*>(kxGetBoundsColour(which, index));
    if (target && colour)
        std::memcpy(target, colour, 4 * sizeof(float));
}

const float* kxGetBoundsColour(uint32_t which, int32_t index) {
    // The kinds are compared for equality, so a combination of option bits yields null. The object
    // has a single colour, and its index is ignored.
    if (which == KX_BOUNDS_OBJECT)
        return g.root_colour;
    if (index < 0 || index > 7)
        return nullptr;
    if (which == KX_BOUNDS_NODES)
        return g.node_colours[index];
    if (which == KX_BOUNDS_MESHES)
        return g.mesh_colours[index];
    return nullptr;
}

void kxDrawObjectBounds(const kxObject* object, const float* root, kxMatrixStack* stack, uint32_t options) {
    BoundsWalk w = MakeWalk(object, root, stack, options);
    DrawBounds(w);
}

void kxDrawMotionBounds(const kxObject* object, const kxMotion* motion, float frame, const float* root,
                        kxMatrixStack* stack, uint32_t options) {
    if (options == 0 || motion == nullptr || !(motion->flags & KX_MOTION_NODE))
        return;
    BoundsWalk w = MakeWalk(object, root, stack, options);
    float motion_frame = 0.0f;
    // When the frame check refuses the frame, the walk keeps the base pose from MakeWalk, so the
    // bounds still appear but unanimated.
    if (kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame, frame)) {
        w.source = PoseSource::kMotion;
        w.motion = motion;
        w.frame = motion_frame;
    }
    DrawBounds(w);
}

// Unlike a refused motion frame, a missing pose draws nothing; there is no fallback to the base
// pose.
void kxDrawPoseBounds(const kxObject* object, const kxNodePose* pose, const float* root, kxMatrixStack* stack,
                      uint32_t options) {
    if (pose == nullptr)
        return;
    BoundsWalk w = MakeWalk(object, root, stack, options);
    w.source = PoseSource::kPose;
    w.pose = pose;
    DrawBounds(w);
}

// The culling result changes just the colour: the sphere is submitted even when it tests as
// outside. It shares the colours set for nodes.
void kxDrawSphereBounds(const float* centre, float radius, const float* matrix) {
    const float* m = matrix ? matrix : kIdentity;
    const int32_t code = OutsideAs17(kxCullSphereScaled(centre, radius, m));
    kxDrawSphereLines(centre, radius, m, g.node_colours[kxBoundsColourIndex(code)], 1);
}

void kxDrawBoxBounds(const float* centre, float hx, float hy, float hz, const float* matrix) {
    const float* m = matrix ? matrix : kIdentity;
    const int32_t code = OutsideAs17(kxCullBox(centre, hx, hy, hz, m));
    kxDrawBoxLines(centre, hx, hy, hz, m, g.node_colours[kxBoundsColourIndex(code)], 1);
}

// ---- declarations and the shader binding ------------------------------------------------------

int kxCreateDebugDeclarations() {
    // Releasing first makes repeated calls possible without losing the references already held.
    kxReleaseDebugDeclarations();
    plat::GfxDevice* device = kxGetDevice();
    if (!device)
        return -1;
    for (int32_t i = 0; i < kLayoutCount; ++i) {
        if (plat::GfxFailed(device->CreateVertexDeclaration(kLayouts[i], &g.layouts[i]))) {
            // Layouts created before the failure are kept; the next create or release call frees
            // them.
            g.layouts[i] = nullptr;
            return -1;
        }
    }
    return 0;
}

void kxReleaseDebugDeclarations() {
    for (plat::GfxVertexDeclaration*& layout : g.layouts) {
        if (layout) {
            layout->Release();
            // Clearing the pointer lets the function run twice and makes kxGetDebugDeclaration
            // return null from here on.
            layout = nullptr;
        }
    }
}

plat::GfxVertexDeclaration* kxGetDebugDeclaration(int32_t layout) {
    return layout >= 0 && layout < kLayoutCount ? g.layouts[layout] : nullptr;
}

// Picks the standard shader for the debug options, uploads its constants and, for blocks with a
// standard material, sets a flat colour. The block must be non-null; a null colour selects the one
// from kxSetDebugColour.
void kxBindDebugShader(const kxDrawBlock* block, const float* colour, int32_t pass, int32_t vertex_colour) {
    const float* c = colour ? colour : g.debug_colour;
    const kxEntry* material_entry = block->material_entry;
    const bool standard = material_entry && (material_entry->flags & KX_ENTRY_MATERIAL);
    kxStdShaderOptions options;
    kxInitStdShaderOptions(&options);
    options.vertex_colour = vertex_colour;
    if (standard) {
        const uint32_t format = kxshader::VertexFormat(block->vertex_list_entry);
        // The low 16 bits are compared as a signed number, so values from 0x8000 up count as
        // negative. Skinning is thus chosen for 0x7000 to 0x7FFF: 0x7112 passes, while 0x6FFF and
        // 0xF112 give mode 0.
        if ((kxshader::BlockMeshSetFlags(block) & 0x100) || int16_t(uint16_t(format)) < 0x7000)
            options.transform_mode = 0;
        else
            options.transform_mode = (format & KX_VF_BLEND_INDICES) ? 2 : 1;
    }
    // Has to follow the format test, because pass 1 overrides whatever mode that chose.
    if (pass == 1)
        options.transform_mode = 0;
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    kxStdShader* entry = kxFindStdShader(&key);
    // Recorded even when null, so the binding state does not keep naming the previous shader after
    // the unbind below.
    kxshader::BindingState().current = entry;
    if (!entry) {
        UnbindShaders();
        return;
    }
    kxSetStdShaders(entry);
    kxUploadFog(entry);
    kxUploadMatrices(entry);
    if (!standard)
        return;
    // Ambient, specular and emission are blacked out so that the diffuse colour alone sets the
    // material's appearance.
    const float black[4] = {0, 0, 0, 1};
    const struct {
        plat::GfxConstantTable* table;
        const kxStdShaderMaterialHandles* h;
    } shaders[2] = {{entry->vertex_constants, &entry->vs.front_material},
                    {entry->pixel_constants, &entry->ps.front_material}};
    plat::GfxDevice* device = kxGetDevice();
    // A material constant may be present in either shader, so both are visited; a null table or
    // handle is skipped.
    for (const auto& s : shaders) {
        if (!s.table)
            continue;
        if (s.h->ambient)
            s.table->SetVector(device, s.h->ambient, black);
        if (s.h->diffuse)
            s.table->SetVector(device, s.h->diffuse, c);
        if (s.h->specular)
            s.table->SetVector(device, s.h->specular, black);
        if (s.h->emission)
            s.table->SetVector(device, s.h->emission, black);
        if (s.h->shininess)
            s.table->SetFloat(device, s.h->shininess, 1.0f);
    }
}

// ---- debug mesh drawing -------------------------------------------------------------------------

void kxDrawMeshElements(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                        int32_t pass) {
    // Draws normals for draw flag 0x100 and tangents with binormals for 0x200; the two can be
    // combined.
    const kxVertexList* list = ListOf(vertex_list_entry);
    if (!list)
        return;
    const uint32_t f = list->format;
    // With object-space normals the directions come from fixed axes instead of vertex elements.
    if (f & KX_VF_OBJECT_NORMAL) {
        kxDrawMeshAxes(vertex_list_entry, index_list_entry, block, pass);
        return;
    }
    if (!(f & (KX_VF_NORMAL | KX_VF_NORMAL_PACKED)))
        return;
    const uint32_t low = block->draw_flags_low;
    // Tangents and binormals are drawn as a pair, so both must be in the format, each as floats or
    // packed.
    const bool frame =
        (f & (KX_VF_TANGENT | KX_VF_TANGENT_PACKED)) && (f & (KX_VF_BINORMAL | KX_VF_BINORMAL_PACKED));
    if ((low & 0x200) && !(low & 0x100) && !frame)
        return;
    kxVertexOffsets offsets;
    kxGetVertexElementOffsets(f, &offsets);
    // The packed reading is chosen whenever the float flag is absent, which is sound because the
    // earlier test made sure one of the two is set.
    if (low & 0x100)
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.normal_colour,
                         int32_t(offsets.normal), !(f & KX_VF_NORMAL), nullptr, g.normal_length);
    if ((low & 0x200) && frame) {
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.tangent_colour,
                         int32_t(offsets.tangent), !(f & KX_VF_TANGENT), nullptr, g.tangent_length);
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.binormal_colour,
                         int32_t(offsets.binormal), !(f & KX_VF_BINORMAL), nullptr, g.binormal_length);
    }
}

void kxDrawMeshAxes(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                    int32_t pass) {
    const kxVertexList* list = ListOf(vertex_list_entry);
    if (!list)
        return;
    // Reversed tangents flip the x axis alone; the normal stays on z and the binormal on y.
    const float sign = (list->format & KX_VF_REVERSE_TANGENT) ? -1.0f : 1.0f;
    const float normal[3] = {0, 0, 1};
    const float tangent[3] = {sign, 0, 0};
    const float binormal[3] = {0, 1, 0};
    const uint32_t low = block->draw_flags_low;
    // The offset of -1 makes DrawElementLines use the given direction for every vertex.
    if (low & 0x100)
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.normal_colour, -1, false, normal,
                         g.normal_length);
    if (low & 0x200) {
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.tangent_colour, -1, false,
                         tangent, g.tangent_length);
        DrawElementLines(vertex_list_entry, index_list_entry, block, pass, g.binormal_colour, -1, false,
                         binormal, g.binormal_length);
    }
}

// Uses the colour from kxSetDebugColour, which is opaque white until set.
void kxDrawMeshWireframe(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                         kxDrawBlock* block, int32_t pass) {
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, g.debug_colour);
}

void kxDrawMeshByStageCount(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                            kxDrawBlock* block, int32_t pass) {
    uint32_t index = 0;
    const kxEntry* material_entry = block->material_entry;
    if (material_entry && (material_entry->flags & KX_ENTRY_MATERIAL)) {
        const kxMaterial* material = kxEntryMaterial(material_entry);
        const uint32_t count = material ? uint32_t(material->stage_count) : 0;
        // Three stages give green and nine are held at 7, which is white. A block without a
        // standard material keeps index 0, black.
        index = count < 7 ? count : 7;
    }
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, kTextureStageColours[index]);
}

void kxDrawMeshStrips(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                      int32_t pass) {
    const kxVertexList* list = ListOf(vertex_list_entry);
    const kxIndexList* indices = IndicesOf(index_list_entry);
    // Strips are coloured only when the index list has bit 0x10 set.
    if (!list || !indices || !(indices->word0 & 0x10))
        return;
    const bool skinned = kxIsSkinnedFormat(list->format);
    // Layout 0 is position alone, 1 adds weights and 2 adds weights and indices.
    const int32_t layout = skinned ? ((list->format & KX_VF_BLEND_INDICES) ? 2 : 1) : 0;
    const uint32_t stride = kLayoutStride[layout];
    const uint32_t copied = kLayoutCopied[layout];
    kxSetVertexDeclaration(g.layouts[layout]);
    // The last argument turns on vertex colours, which carry the strip colours written below.
    kxBindDebugShader(block, kWhite, pass, 1);
    // The leading bytes of each source vertex are copied as they stand, so the vertex must be at
    // least that long.
    if (list->stride < int32_t(copied))
        return;
    SourceVertices source(list);
    const unsigned char* vertices = source.data();
    if (!vertices)
        return;
    // Counted in vertices of the reduced layout, not of the source stride.
    const uint32_t capacity = kxGetDynamicBufferCapacity() / stride;
    ForEachStrip(indices, [&](int32_t i, const uint16_t* strip, uint32_t count) {
        float unused[4];
        // Called for its side effect of seeding the generator; the colour itself is dropped.
        // Seeding from strip, mesh and set makes a strip keep its colours from one draw to the
        // next.
        kxRandomColour(unused, uint32_t(i) * 10007u + uint32_t(block->mesh_index) * 7u +
                                   uint32_t(block->mesh_set_index));
        uint32_t channels[6];
        for (uint32_t& c : channels)
            c = StripChannel(NextRandom());
        // Each colour takes three of the six channels, and the top byte makes it opaque.
        g.strip_colours[0] = 0xFF000000u | (channels[2] << 16) | (channels[1] << 8) | channels[0];
        g.strip_colours[1] = 0xFF000000u | (channels[5] << 16) | (channels[4] << 8) | channels[3];
        kxForEachStripBatch(count, capacity, 2, 3, true, [&](uint32_t first, uint32_t n) {
            void* locked = nullptr;
            kxLockDynamicBuffer(&locked, n * stride);
            if (!locked)
                return;
            unsigned char* out = static_cast<unsigned char*>(locked);
            // j counts from the start of the strip and not of the batch, so the even and odd
            // colours do not swap when a strip is split.
            for (uint32_t j = first; j < first + n; ++j, out += stride) {
                const uint32_t index = strip[j];
                const unsigned char* v = index < uint32_t(list->vertex_count)
                                             ? vertices + size_t(index) * size_t(list->stride)
                                             : vertices;
                std::memcpy(out, v, copied);
                std::memcpy(out + copied, &g.strip_colours[j & 1], 4);
            }
            // A strip of n vertices has n - 2 triangles: five vertices make three.
            kxDrawDynamicRange(plat::kGfxPtTriangleStrip, n - 2, stride);
        });
    });
}

void kxDrawMeshByMesh(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                      int32_t pass) {
    float colour[4];
    // Mesh 2 of set 1 gives seed 15 on every draw, so its colour is steady.
    kxRandomColour(colour, uint32_t(block->mesh_index) * 7u + uint32_t(block->mesh_set_index));
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, colour);
}

void kxDrawMeshByMaterial(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                          kxDrawBlock* block, int32_t pass) {
    float colour[4];
    // The seed is the material index alone, so meshes sharing that index share a colour.
    kxRandomColour(colour, uint32_t(block->material_index));
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, colour);
}

void kxDrawMeshBySkinning(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry,
                          kxDrawBlock* block, int32_t pass) {
    const kxVertexList* list = ListOf(vertex_list_entry);
    // A missing vertex list counts as rigid.
    const bool skinned = list && kxIsSkinnedFormat(list->format);
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, skinned ? kSkinnedColour : kRigidColour);
}

void kxDrawMeshByShader(const kxEntry* vertex_list_entry, const kxEntry* index_list_entry, kxDrawBlock* block,
                        int32_t pass) {
    kxStdShaderOptions options;
    // The debug mode bits are masked out so that the key describes the shader of ordinary drawing,
    // not the one this debug mode binds.
    kxMakeStdShaderOptions(&options, block->material_entry, block->draw_flags_low & ~KX_DRAW_MODE_MASK,
                           block->draw_flags_high, kxshader::BlockMeshSetFlags(block),
                           kxshader::VertexFormat(vertex_list_entry));
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    float colour[4] = {0, 0, 0, 1};
    // This is a lookup; a key that is not found leaves the mesh black.
    if (kxshader::FindCreated(&key))
        kxHashColour(colour, key.words, 4);
    DrawWholeMesh(vertex_list_entry, index_list_entry, block, pass, colour);
}

// ---- colours, lengths and the generator -------------------------------------------------------

void kxSetDebugColour(float red, float green, float blue, float alpha) {
    SetColour(g.debug_colour, red, green, blue, alpha);
}

void kxSetNormalColour(float red, float green, float blue, float alpha) {
    SetColour(g.normal_colour, red, green, blue, alpha);
}

void kxSetTangentColour(float red, float green, float blue, float alpha) {
    SetColour(g.tangent_colour, red, green, blue, alpha);
}

void kxSetBinormalColour(float red, float green, float blue, float alpha) {
    SetColour(g.binormal_colour, red, green, blue, alpha);
}

// The length multiplies the vertex element, so a negative value points the lines the other way. It
// also applies to the fixed axes of kxDrawMeshAxes.
void kxSetNormalLength(float length) {
    g.normal_length = length;
}

void kxSetTangentLength(float length) {
    g.tangent_length = length;
}

void kxSetBinormalLength(float length) {
    g.binormal_length = length;
}

void kxRandomColour(float* colour, uint32_t seed) {
    // Reseeding makes the colour depend on the seed alone. Seed 0 draws 38, 7719 and 21238, or
    // about 0.001, 0.236 and 0.648.
    Seed(seed * kSeedFactor);
    colour[0] = float(NextRandom()) / 32767.0f;
    colour[1] = float(NextRandom()) / 32767.0f;
    colour[2] = float(NextRandom()) / 32767.0f;
    colour[3] = 1.0f;
}

// Hashes the words in order into one opaque colour. A count of zero gives black.
void kxHashColour(float* colour, const uint32_t* words, int32_t count) {
    uint32_t h = 0, x = 0, y = 0, z = 0;
    for (int32_t i = 0; i < count; ++i) {
        h ^= words[i] * kSeedFactor;
        Seed(h);
        uint32_t r[6];
        for (uint32_t& value : r)
            value = uint32_t(NextRandom());
        // Three draws feed back into the hash, shifted to cover its 32 bits, so each word's effect
        // depends on the words before it.
        h = h ^ r[0] ^ (r[1] << 10) ^ (r[2] << 20);
        // An exclusive or of 15-bit values stays within 15 bits, so the division below still gives
        // 0 to 1.
        x ^= r[3];
        y ^= r[4];
        z ^= r[5];
    }
    colour[0] = float(x) / 32767.0f;
    colour[1] = float(y) / 32767.0f;
    colour[2] = float(z) / 32767.0f;
    colour[3] = 1.0f;
}

// Continues from wherever the last colour function left the generator, so a repeatable sequence
// needs a known seeding call first.
int32_t kxDebugRandom() {
    return NextRandom();
}

// Returns the colours of the strip last processed by kxDrawMeshStrips, or opaque black for both
// before that. Both pointers must be valid.
void kxGetStripColours(uint32_t* even, uint32_t* odd) {
    *even = g.strip_colours[0];
    *odd = g.strip_colours[1];
}
