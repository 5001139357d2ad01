// The standard-shader cache: registration, compilation, the sorted created range and the draw-time
// look-up.
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx/kx_state.h"
#include "kx_shader_internal.h"

#include <cstring>

using namespace kxshader;

namespace {

struct SourceRecord {
    int32_t enable = 0;
    const char* vertex = nullptr;
    uint32_t vertex_length = 0;
    const char* pixel = nullptr;
    uint32_t pixel_length = 0;
};

// Entries [0, created) are sorted by key and mirrored in keys[]; entries [created, registered) are
// pending, in no key order. created <= registered <= capacity always holds. Both arrays lie in the
// buffer given to kxInitStdShaderCache.
struct Cache {
    int32_t capacity = 0;
    int32_t registered = 0;
    int32_t created = 0;
    kxStdShaderKey* keys = nullptr;
    kxStdShader* entries = nullptr;
    kxStdShaderConfig config{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 512};
    uint32_t compile_flags = 0;
    kxStdShaderErrorCallback error_callback = nullptr;
    int32_t lighting_type = 0;
    // Holds only the caller's pointers, so the source text must stay alive while look-ups may
    // still miss.
    SourceRecord sources;
    kxStdShaderMissHandler miss_handler = nullptr; // null: the default
    float user_constants[256][4] = {};
    int shader_ready = 0;
};

Cache g;
// Its current and mesh_entry pointers can point into g.entries, so code that moves or empties
// entries has to reset them through ForgetBinding.
Binding g_binding;

// Nulling the pointer makes a second release of the same entry harmless.
template <typename T> void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void ReleaseObjects(kxStdShader* entry) {
    ReleaseAndClear(entry->vertex_shader);
    ReleaseAndClear(entry->pixel_shader);
    ReleaseAndClear(entry->vertex_constants);
    ReleaseAndClear(entry->pixel_constants);
}

// Unlike ReleaseObjects this leaves the pointers set, because the record is const; the caller must
// not use them afterwards.
void ReleaseRecord(const kxStdShaderCreation* record) {
    if (record->vertex_shader)
        record->vertex_shader->Release();
    if (record->pixel_shader)
        record->pixel_shader->Release();
    if (record->vertex_constants)
        record->vertex_constants->Release();
    if (record->pixel_constants)
        record->pixel_constants->Release();
}

bool SameKey(const kxStdShaderKey& a, const kxStdShaderKey& b) {
    return kxCompareStdShaderKeys(&a, &b) == 0;
}

// Makes 8 x 3 = 24 registrations for the user formats and 2 x 3 = 6 for debug drawing. Equal keys
// collapse into one entry, and results are ignored, so a cache that is too small simply holds
// fewer of them.
void RegisterBaseKeys() {
    std::memset(&g_binding.fallback[0], 0, sizeof g_binding.fallback[0]);
    kxStdShaderOptions options;
    // The user-format primitive keys.
    for (int lighting = 0; lighting < 2; ++lighting)
        for (int normal = 0; normal < 2; ++normal)
            for (int colour = 0; colour < 2; ++colour) {
                kxMakeUserFormatShaderOptions(&options, lighting, normal, colour, 0, 0);
                kxRegisterStdShaderOptions(&options);
                for (int mode = 0; mode < 2; ++mode) {
                    kxMakeUserFormatShaderOptions(&options, lighting, normal, colour, 1, mode);
                    kxRegisterStdShaderOptions(&options);
                }
            }
    // The debug-drawing keys: vertex colour 0 and 1, each with transform modes 0-2.
    for (int colour = 0; colour < 2; ++colour)
        for (int mode = 0; mode < 3; ++mode) {
            kxInitStdShaderOptions(&options);
            options.vertex_colour = colour;
            options.transform_mode = mode;
            kxRegisterStdShaderOptions(&options);
        }
}

// One compilation with the definitions given; messages go to the error callback.
int Compile(const char* source, uint32_t length, int kind, const kxStdShaderDefines* defines,
            plat::GfxBlob** code, plat::GfxConstantTable** table) {
    plat::GfxBlob* errors = nullptr;
    const char* profile = kind == 0 ? kxGetVertexShaderProfile() : kxGetPixelShaderProfile();
    const plat::GfxResult result =
        plat::GfxCompileShader(source, length, defines->macros, kxGetShaderInclude(), "main", profile,
                               g.compile_flags, code, &errors, table);
    // Messages from a successful compilation are dropped; the blob is released whether or not a
    // callback is set.
    if (errors) {
        if (plat::GfxFailed(result) && g.error_callback) {
            const char* text = static_cast<const char*>(errors->GetBufferPointer());
            g.error_callback(kind, text, uint32_t(std::strlen(text)));
        }
        errors->Release();
    }
    return plat::GfxFailed(result) ? -1 : 0;
}

int32_t DefaultMissHandler(const kxStdShaderKey* key, const char* vertex_source, uint32_t vertex_length,
                           const char* pixel_source, uint32_t pixel_length) {
    // The key may already be pending, which also gives an index here. The call below then creates
    // every pending key, not just this one, and stops at the first failure, so an earlier pending
    // key that fails makes this look-up miss too.
    if (kxRegisterStdShader(key) < 0)
        return -1;
    return kxCreatePendingStdShaders(vertex_source, vertex_length, pixel_source, pixel_length);
}

// The created entry of the key, or null: the entry found must lie in the created range and carry
// its created flag.
kxStdShader* Lookup(const kxStdShaderKey* key) {
    if (g.created <= 0)
        return nullptr;
    // Finds the last key not greater than the wanted one. With 5 created and the wanted key at 3:
    // probe 2 sets lo = 2, probe 3 sets lo = 3, probe 4 sets hi = 4, and the loop ends at 3. The
    // search never confirms equality: a key below all others also ends at lo = 0, hence the
    // SameKey test that follows.
    int32_t lo = 0, hi = g.created;
    while (lo + 1 < hi) {
        const int32_t probe = (hi + lo) / 2;
        if (kxCompareStdShaderKeys(&g.keys[probe], key) > 0)
            hi = probe;
        else
            lo = probe;
    }
    kxStdShader* entry = &g.entries[lo];
    if (entry->created != 1 || !SameKey(entry->key, *key))
        return nullptr;
    return entry;
}

} // namespace

namespace kxshader {

Binding& BindingState() {
    return g_binding;
}

// Needed whenever entries shift or lose their objects, since the remembered pointers would then
// name the wrong entry or an empty one.
void ForgetBinding() {
    g_binding.current = nullptr;
    g_binding.mesh_entry = nullptr;
    std::memset(&g_binding.last_mesh_key, 0xFF, sizeof g_binding.last_mesh_key);
}

kxStdShader* FindCreated(const kxStdShaderKey* key) {
    return Lookup(key);
}

// Flat view of the 256 x 4 table: the constant with index 3 starts at float 12.
const float* UserConstants() {
    return &g.user_constants[0][0];
}

int32_t LightingTypeSetting() {
    return g.lighting_type;
}

void ClearHandles(kxStdShader* entry) {
    std::memset(&entry->vs, 0, sizeof entry->vs);
    std::memset(&entry->ps, 0, sizeof entry->ps);
}

} // namespace kxshader

// ---- configuration and settings -----------------------------------------------------------

void kxSetStdShaderConfig(const kxStdShaderConfig* config) {
    g.config = *config;
}

void kxGetStdShaderConfig(kxStdShaderConfig* config) {
    *config = g.config;
}

void kxSetStdShaderCompileFlags(uint32_t flags) {
    g.compile_flags = flags;
}

uint32_t kxGetStdShaderCompileFlags() {
    return g.compile_flags;
}

void kxSetStdShaderErrorCallback(kxStdShaderErrorCallback callback) {
    g.error_callback = callback;
}

kxStdShaderErrorCallback kxGetStdShaderErrorCallback() {
    return g.error_callback;
}

void kxSetStdShaderLightingType(int32_t value) {
    g.lighting_type = value;
}

// With enable at zero, kxFindStdShader returns a miss at once and calls no handler.
void kxSetStdShaderSources(int32_t enable, const char* vertex_source, uint32_t vertex_length,
                           const char* pixel_source, uint32_t pixel_length) {
    g.sources = SourceRecord{enable, vertex_source, vertex_length, pixel_source, pixel_length};
}

void kxSetStdShaderMissHandler(kxStdShaderMissHandler handler) {
    g.miss_handler = handler;
}

kxStdShaderMissHandler kxGetStdShaderMissHandler() {
    return g.miss_handler;
}

void kxSetShaderUserConstant(uint32_t index, float x, float y, float z, float w) {
    // The index is unsigned, so a negative value converted by the caller becomes huge and is
    // ignored here as well.
    if (index >= 256)
        return;
    g.user_constants[index][0] = x;
    g.user_constants[index][1] = y;
    g.user_constants[index][2] = z;
    g.user_constants[index][3] = w;
}

void kxSetShaderReady(int ready) {
    g.shader_ready = ready != 0 ? 1 : 0;
}

int kxIsShaderReady() {
    return g.shader_ready;
}

// ---- the cache ----------------------------------------------------------------------------

uint32_t kxCalcStdShaderCacheSize(int32_t n) {
    if (n <= 0)
        return 0;
    return uint32_t(n) * uint32_t(sizeof(kxStdShaderKey) + sizeof(kxStdShader));
}

// The buffer stays the caller's and must outlive the cache's use. Objects held by a previous cache
// are not released here, so kxReleaseStdShaders has to run first. The sources, callbacks, compile
// flags and user constants keep their values.
void kxInitStdShaderCache(const kxStdShaderConfig* config, void* buffer, int32_t n) {
    g.config = *config;
    // A null buffer or a count of zero or less gives capacity 0: every registration then returns
    // -1 and every look-up misses.
    g.capacity = buffer && n > 0 ? n : 0;
    g.keys = g.capacity ? static_cast<kxStdShaderKey*>(buffer) : nullptr;
    g.entries = g.capacity ? reinterpret_cast<kxStdShader*>(static_cast<unsigned char*>(buffer) +
                                                            size_t(n) * sizeof(kxStdShaderKey))
                           : nullptr;
    g.registered = 0;
    g.created = 0;
    ForgetBinding();
    RegisterBaseKeys();
}

int32_t kxRegisterStdShader(const kxStdShaderKey* key) {
    // A linear scan, because the pending part is unsorted. A known key gets its present index even
    // when the cache is full; only a new key can fail.
    for (int32_t i = 0; i < g.registered; ++i)
        if (SameKey(g.entries[i].key, *key))
            return i;
    if (g.registered >= g.capacity)
        return -1;
    kxStdShader* entry = &g.entries[g.registered];
    std::memset(entry, 0, sizeof *entry);
    entry->key = *key;
    // The index is valid only until the next creation, as kxRequestStdShader moves entries about.
    return g.registered++;
}

int32_t kxRegisterStdShaderOptions(const kxStdShaderOptions* options) {
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, options);
    return kxRegisterStdShader(&key);
}

// Returns the number still pending and describes the first one without removing it; it leaves the
// pending range only when kxRequestStdShader creates it. With nothing pending, options is left
// untouched.
int32_t kxGetPendingStdShader(kxStdShaderOptions* options) {
    const int32_t pending = g.registered - g.created;
    if (pending > 0)
        kxUnpackStdShaderKey(options, &g.entries[g.created].key);
    return pending;
}

int kxGetStdShaderOptions(kxStdShaderOptions* options, int32_t index) {
    if (index < 0 || index >= g.registered)
        return -1;
    kxUnpackStdShaderKey(options, &g.entries[index].key);
    return 0;
}

int32_t kxGetRegisteredStdShaderCount() {
    return g.registered;
}

int32_t kxGetCreatedStdShaderCount() {
    return g.created;
}

const kxStdShaderKey* kxGetStdShaderKeys() {
    // Only the created part of keys[] is kept up to date elsewhere, so the pending slots are
    // filled in on demand.
    for (int32_t i = g.created; i < g.registered; ++i)
        g.keys[i] = g.entries[i].key;
    return g.keys;
}

// Accepts pending entries too; their created flag is 0 and they hold no objects.
kxStdShader* kxGetStdShader(int32_t index) {
    if (index < 0 || index >= g.registered)
        return nullptr;
    return &g.entries[index];
}

int kxCompileShader(const char* source, uint32_t length, int kind, const kxStdShaderOptions* options,
                    plat::GfxBlob** code, plat::GfxConstantTable** table) {
    kxStdShaderDefines defines;
    kxBuildStdShaderDefines(&defines, options);
    return Compile(source, length, kind, &defines, code, table);
}

int kxCreatePendingStdShaders(const char* vertex_source, uint32_t vertex_length, const char* pixel_source,
                              uint32_t pixel_length) {
    kxStdShaderOptions options;
    // Each pass must shorten the pending range, which relies on the unpacked options giving back
    // the same key in kxRequestStdShader. On failure the entries already made stay, and the
    // failing key remains first in line for the next call. Results: -1 vertex compilation, -2
    // vertex creation, -3 pixel compilation, -4 pixel creation.
    while (kxGetPendingStdShader(&options) > 0) {
        plat::GfxDevice* device = kxGetDevice();
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};

        plat::GfxBlob* code = nullptr;
        if (kxCompileShader(vertex_source, vertex_length, 0, &options, &code, &record.vertex_constants) != 0)
            return -1;
        // A missing device counts as a failed creation, which is why the pixel stage can use
        // device without testing it.
        const bool vertex_made =
            device &&
            !plat::GfxFailed(device->CreateVertexShader(code->GetBufferPointer(), &record.vertex_shader));
        code->Release();
        if (!vertex_made) {
            // Cleared so that ReleaseRecord does not touch whatever a failed creation left there;
            // the constant table from the compilation is still released.
            record.vertex_shader = nullptr;
            ReleaseRecord(&record);
            return -2;
        }

        code = nullptr;
        if (kxCompileShader(pixel_source, pixel_length, 1, &options, &code, &record.pixel_constants) != 0) {
            ReleaseRecord(&record);
            return -3;
        }
        const bool pixel_made =
            !plat::GfxFailed(device->CreatePixelShader(code->GetBufferPointer(), &record.pixel_shader));
        code->Release();
        if (!pixel_made) {
            record.pixel_shader = nullptr;
            ReleaseRecord(&record);
            return -4;
        }
        // Ownership of the record's objects passes on here, whatever the result.
        kxRequestStdShader(&record, &options);
    }
    return 0;
}

// Takes over the record's objects on every path: they are either stored in the entry or released.
// Returns the entry's index, or -1 if the key is new and the cache is full.
int32_t kxRequestStdShader(const kxStdShaderCreation* record, const kxStdShaderOptions* options) {
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, options);

    int32_t found = -1;
    // Pending entries are searched first, then created ones; a key found in neither is registered
    // and so lands at the end of the pending range.
    for (int32_t i = g.created; i < g.registered && found < 0; ++i)
        if (SameKey(g.entries[i].key, key))
            found = i;
    for (int32_t i = 0; i < g.created && found < 0; ++i)
        if (SameKey(g.entries[i].key, key))
            found = i;
    if (found < 0)
        found = kxRegisterStdShader(&key);
    if (found < 0) {
        // Nowhere to keep the objects: they would be lost, so they are released here.
        ReleaseRecord(record);
        return -1;
    }

    int32_t index = found;
    if (found >= g.created) {
        // The first pending entry takes the found entry's place; the new key goes into the sorted
        // created range.
        if (found != g.created)
            g.entries[found] = g.entries[g.created];
        // Insertion step. With created keys A, C and B found at index 4, the pending entry at 2
        // has moved to 4, C shifts from 1 to 2, B goes into 1, and created becomes 3. Entries and
        // keys must shift together, as Lookup searches one and reads the other.
        int32_t position = g.created;
        while (position > 0 && kxCompareStdShaderKeys(&g.keys[position - 1], &key) > 0) {
            g.entries[position] = g.entries[position - 1];
            g.keys[position] = g.keys[position - 1];
            --position;
        }
        kxStdShader* entry = &g.entries[position];
        // The slot's old contents were copied elsewhere or belonged to this same pending key, so
        // they are wiped without a release.
        std::memset(entry, 0, sizeof *entry);
        entry->key = key;
        g.keys[position] = key;
        ++g.created;
        index = position;
        // Entries moved: a pointer to the current entry may now name another one.
        ForgetBinding();
    } else {
        // Replacing in place moves nothing, so the binding is dropped only if it refers to this
        // entry.
        if (g_binding.current == &g.entries[found] || g_binding.mesh_entry == &g.entries[found])
            ForgetBinding();
        ReleaseObjects(&g.entries[found]);
        ClearHandles(&g.entries[found]);
    }

    kxStdShader* entry = &g.entries[index];
    if (record->created == 1) {
        entry->created = 1;
        entry->vertex_shader = record->vertex_shader;
        entry->pixel_shader = record->pixel_shader;
        entry->vertex_constants = record->vertex_constants;
        entry->pixel_constants = record->pixel_constants;
        kxResolveStdShaderHandles(entry, options);
    } else {
        // The entry still counts as created, so it is not offered as pending again, but Lookup
        // rejects it because of the flag.
        entry->created = 0;
        ReleaseRecord(record);
    }
    return index;
}

// The pointer returned leads into the entry array, and a later creation may shift another entry
// under it.
kxStdShader* kxFindStdShader(const kxStdShaderKey* key) {
    kxStdShader* entry = Lookup(key);
    if (entry || !g.sources.enable)
        return entry;
    kxStdShaderMissHandler handler = g.miss_handler ? g.miss_handler : DefaultMissHandler;
    if (handler(key, g.sources.vertex, g.sources.vertex_length, g.sources.pixel, g.sources.pixel_length) < 0)
        return nullptr;
    // Once only: a handler that reports success without creating the key (a full cache, a record
    // without its created flag) gives a miss.
    return Lookup(key);
}

// The keys stay registered: with 10 of 12 created, all 12 are pending afterwards and
// kxCreatePendingStdShaders can rebuild them.
void kxReleaseStdShaders() {
    for (int32_t i = 0; i < g.created; ++i) {
        ReleaseObjects(&g.entries[i]);
        ClearHandles(&g.entries[i]);
        g.entries[i].created = 0;
    }
    g.created = 0;
    ForgetBinding();
}

void kxDiscardPendingStdShaders() {
    // Created entries keep their places, so the binding stays valid. Base keys that were still
    // pending are dropped too, hence the registration that follows.
    g.registered = g.created;
    RegisterBaseKeys();
}

// ---- object preparation -------------------------------------------------------------------

namespace {

// Registers keys without compiling anything. Returns the total registered in the cache, not the
// number added, or -1 on failure, in which case keys registered before it remain.
int32_t PrepareMeshes(const kxObject* object, const kxEntry* vertex_lists, uint32_t low, uint32_t high) {
    const kxMeshSet* sets = object->mesh_sets.get();
    const kxEntry* materials = object->materials.get();
    for (int32_t s = 0; sets && s < object->mesh_set_count; ++s) {
        const kxMeshSet& set = sets[s];
        // A set needs a bit from each mask: flags 0x101 pass, while 0x100 or 0x001 alone are
        // skipped.
        if (!(set.flags & 0x7) || !(set.flags & 0x300))
            continue;
        const kxMesh* meshes = set.meshes.get();
        for (int32_t m = 0; meshes && m < set.mesh_count; ++m) {
            const kxMesh& mesh = meshes[m];
            // An index outside the table gives null rather than skipping the mesh, so its options
            // are still made, without a material.
            const kxEntry* material =
                materials && mesh.material >= 0 && mesh.material < object->material_count
                    ? &materials[mesh.material]
                    : nullptr;
            const kxEntry* list =
                vertex_lists && mesh.vertex_list >= 0 && mesh.vertex_list < object->vertex_list_count
                    ? &vertex_lists[mesh.vertex_list]
                    : nullptr;
            kxStdShaderOptions options;
            if (kxMakeStdShaderOptions(&options, material, low, high, set.flags, VertexFormat(list)) < 0)
                return -1;
            if (kxRegisterStdShaderOptions(&options) < 0)
                return -1;
            // A mesh with another transform mode also gets the mode 0 variant of its key.
            if (options.transform_mode != 0) {
                options.transform_mode = 0;
                if (kxRegisterStdShaderOptions(&options) < 0)
                    return -1;
            }
        }
    }
    return g.registered;
}

} // namespace

// A null object is an error here, -1, whereas the two functions below return 0 for missing input.
int32_t kxPrepareObjectShaders(const kxObject* object, uint32_t draw_flags_low, uint32_t draw_flags_high) {
    if (!object)
        return -1;
    return PrepareMeshes(object, object->vertex_lists.get(), draw_flags_low, draw_flags_high);
}

// Uses the caller's vertex lists in place of the object's own, but still bounds them by the
// object's vertex_list_count, so the array must hold at least that many entries.
int32_t kxPrepareModelShaders(const kxObject* object, const kxEntry* vertex_list_entries,
                              uint32_t draw_flags_low, uint32_t draw_flags_high) {
    if (!object || !vertex_list_entries)
        return 0;
    return PrepareMeshes(object, vertex_list_entries, draw_flags_low, draw_flags_high);
}

int32_t kxPrepareWorkShaders(const kxWorkRecord* work, uint32_t draw_flags_low, uint32_t draw_flags_high) {
    if (!work || !work->lists)
        return 0;
    return kxPrepareModelShaders(work->object, work->lists, draw_flags_low, draw_flags_high);
}
