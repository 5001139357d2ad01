/*
 * Plays spangle trees from loaded data blocks or files under one common root. Each load becomes an
 * entry in a linked list, with its own copy of the bytes, a data file reading that copy and one
 * slot per tree. A built tree is remembered in its slot by pointer and serial, and LiveTree checks
 * both before the tree is used again, because the root may have dropped it meanwhile. A frame runs
 * PreUpdate, Update, Draw and PostUpdate in this order. Unloading erases the trees but parks the
 * entry on a second list, which PostUpdate frees once the root has been swept.
 */
#include "kernel/fzk_play_forester.h"

#include "common/esc_material.h"
#include "common/lwk_chunk.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_device.h"
#include "common/lwk_file.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_arbiter_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_tree.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_particle2_base.h"

#include <cstring>

namespace {

// Shared by every forest player of the program.
int32_t g_nextEntryId = 0;

// The emission switch of the particle types (2D: 201, 209; 3D: 101, 205); other types have none.
void SwitchEmission(LwkSpangle* s, int on) {
    const uint32_t value = on ? 1u : 0u;
    if (auto* p = dynamic_cast<SglParticle*>(s)) {
        p->SetEmission(value, -1);
    } else if (auto* p2 = dynamic_cast<SglParticle2Base*>(s)) {
        p2->SetEmission(value, -1);
    } else if (auto* flat = dynamic_cast<Sgl2DParticle*>(s)) {
        flat->SetEmission(int32_t(value));
    }
}

// Buffer alignment of the item files an arbiter file's loader reads.
constexpr uint32_t kLoaderAlignment = 32;

// The directory part of a path with its last separator ('/' or '\'); empty when it has none.
LwString DirectoryOf(const char* path) {
    LwString dir;
    // Remembers the last separator seen: in "data/fx/a.bin" it is at index 7, so 8 characters are
    // kept and the result is "data/fx/". A plain "a.bin" leaves it null and the result empty.
    const char* cut = nullptr;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '/' || *c == '\\') {
            cut = c;
        }
    }
    if (cut != nullptr) {
        dir.Set(path, int(cut - path) + 1);
    }
    return dir;
}

// The data file of an entry over `size` bytes at `data`: an arbiter data control, so that an
// arbiter file played at the top level has its item loader (idle until a cut asks for a file).
// Its resources are bound to `server`, and so are the item files its loader reads, from
// `directory`. Null when it cannot be made or the data does not parse.
LwkSglArbiterDataCtrl* MakeDataFile(void* data, size_t size, LwkResourceServer* server, const char* directory) {
    // The control reads the caller's buffer in place, so the buffer must outlive it; on failure
    // the buffer stays with the caller.
    auto* file = new LwkSglArbiterDataCtrl(data, nullptr, size, kLoaderAlignment);
    if (file == nullptr) {
        return nullptr;
    }
    if (file->IsFailed()) {
        delete file;
        return nullptr;
    }
    file->SetResourceDirectory(directory);
    file->SetResourceServer(server);
    // A null server is no failure: the file is answered with its resources unbound.
    if (server != nullptr) {
        file->BindResources(server);
    }
    return file;
}

} // namespace

// The forest's root: a kernel root whose world matrix is recomputed with the player's offset
// matrix, which places the whole forest.
class FzkForestRoot : public SglRoot {
public:
    FzkForestRoot() : SglRoot(nullptr, nullptr, nullptr, nullptr) {}
    ~FzkForestRoot() override { LwkDeleteArray(m_pOffset); }

    void Update(LwkSpangle* parent) override {
        // The base recomputes the world matrix first; applied before it, the offset would be
        // overwritten.
        SglRoot::Update(parent);
        ApplyOffset();
    }
    // Allocated on first use; nothing when the heap refuses it.
    void SetOffset(const float* matrix) {
        if (m_pOffset == nullptr) {
            m_pOffset = LwkNewArray<float>(16);
            if (m_pOffset == nullptr) {
                return;
            }
        }
        std::memcpy(m_pOffset, matrix, 16 * sizeof(float));
        // The world matrix may already contain the previous offset, so it is recomputed before the
        // new one goes in. Shifts of 5 and then 7 thus give 7, not 12. Doing it here makes the
        // change visible without waiting for the next Update.
        UpdateWorldMatrix();
        ApplyOffset();
    }

private:
    void ApplyOffset() {
        float* world = GetWorldMatrix();
        if (m_pOffset != nullptr && world != nullptr) {
            LwkMatrixPreMultiply(world, m_pOffset);
        }
    }
    float* m_pOffset = nullptr;
};

// Looks without taking the id. As the counter is shared, a Load on another player may use the
// number first.
int32_t FzkPeekNextEntryId() {
    return g_nextEntryId;
}

// ---- _fzkFstInfo ------------------------------------------------------------------------------

_fzkFstInfo::_fzkFstInfo() {
    SetTag(LWK_TAG('F', 'S', 'T', 'I'));
}

// Because deletion releases everything, the load functions can drop a half-filled entry with a
// plain delete, whatever step failed.
_fzkFstInfo::~_fzkFstInfo() {
    _fzkFstInfo::Release();
}

// The data file goes before the bytes it reads. Each field is reset afterwards, so a second run
// finds nothing to free; DeleteList relies on this, as its own call is followed by the one in the
// destructor.
void _fzkFstInfo::Release() {
    delete dataFile;
    dataFile = nullptr;
    LwkDeleteArray(trees);
    trees = nullptr;
    treeCount = 0;
    if (dataCopy != nullptr) {
        LwkFreeData(dataCopy, __FILE__, __LINE__);
        dataCopy = nullptr;
    }
    name = "";
}

// ---- FzkPlayForester --------------------------------------------------------------------------

FzkPlayForester::FzkPlayForester(LwkResourceServer* resourceServer)
    : m_pRoot(new FzkForestRoot()), m_pResourceServer(resourceServer),
      m_pEntries(nullptr), m_pReleaseList(nullptr), m_allFinished(0), m_anchorTime(1.0f), m_showAxes(0),
      m_showAxesNodeId(-1), m_showAxesIndex(0), m_loadStatus(-1), m_paused(0), m_loop(0), m_colourPending(0),
      m_colourEntry(-1), m_colourNode(-1), m_colourValue(-1), m_treeIndex(-1) {
    SetTag(LWK_TAG('F', 'Z', 'K', 'F'));
}

FzkPlayForester::~FzkPlayForester() {
    // Deleting the root deletes every tree, before the data files they read are released.
    delete m_pRoot;
    m_pRoot = nullptr;
    DeleteList(m_pEntries);
    m_pEntries = nullptr;
    DeleteList(m_pReleaseList);
    m_pReleaseList = nullptr;
}

void FzkPlayForester::DeleteList(_fzkFstInfo* list) {
    while (list != nullptr) {
        // Read before the entry is deleted, since the link lives inside it.
        _fzkFstInfo* next = list->next;
        list->Release();
        delete list;
        list = next;
    }
}

_fzkFstInfo* FzkPlayForester::FindEntry(int32_t id) const {
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (e->entryId == id) {
            return e;
        }
    }
    return nullptr;
}

int32_t FzkPlayForester::GetEntryCount() const {
    int32_t n = 0;
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

// Counts unloaded entries whose data is still held, waiting for the next PostUpdate that is not
// paused.
int32_t FzkPlayForester::GetReleasedCount() const {
    int32_t n = 0;
    for (_fzkFstInfo* e = m_pReleaseList; e != nullptr; e = e->next) {
        ++n;
    }
    return n;
}

// Answers the new entry's id, or -1. The bytes are copied, so the caller may free its own after
// the call. Without playNow no tree is built until Play is called.
int32_t FzkPlayForester::Load(const void* data, size_t byteCount, int playNow) {
    if (m_pRoot == nullptr || data == nullptr || byteCount < 8) {
        return -1;
    }
    uint32_t size = LwkChunkGetDataSize(data);
    // The declared size may be smaller than the buffer but not larger: 4000 declared in 4096 bytes
    // passes, and all 4096 are copied, while 4096 declared in 4000 bytes is refused.
    if (size == 0 || size > byteCount || byteCount > UINT32_MAX) {
        return -1;
    }
    auto* entry = new _fzkFstInfo();
    if (entry == nullptr) {
        return -1;
    }
    // The id is used up even if a later step fails, so ids can have gaps: when 12 does not parse,
    // the next load gets 13.
    entry->entryId = g_nextEntryId++;
    entry->dataCopy = LwkAllocData(byteCount, 16, __FILE__, __LINE__);
    if (entry->dataCopy == nullptr) {
        delete entry;
        return -1;
    }
    std::memcpy(entry->dataCopy, data, byteCount);
    entry->dataFile = MakeDataFile(entry->dataCopy, byteCount, m_pResourceServer, "");
    if (entry->dataFile == nullptr) {
        delete entry;
        return -1;
    }
    entry->treeCount = LwkSglGetTreeCount(entry->dataFile);
    // Data without trees is accepted; its entry keeps a null slot array, which the loops over
    // entries test for.
    if (entry->treeCount > 0) {
        entry->trees = LwkNewArray<FzkTreeSlot>(size_t(entry->treeCount));
        if (entry->trees == nullptr) {
            delete entry;
            return -1;
        }
    }
    entry->treeIndex = m_treeIndex;
    // The entry must be in the list before Play, which finds it there by its id.
    AppendEntry(entry);
    if (playNow) {
        Play(entry->entryId);
    }
    m_loadStatus = 0;
    return entry->entryId;
}

void FzkPlayForester::AppendEntry(_fzkFstInfo* entry) {
    // Walking the links rather than the entries makes an empty list no special case. Appending at
    // the end keeps load order, which is also the order in which Play builds the trees.
    _fzkFstInfo** tail = &m_pEntries;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = entry;
}

// Answers the slot's tree only if it is still under the root. Asking has a side effect: a stored
// tree that is missing marks the slot as gone, and BuildTree then leaves that slot alone for good.
LwkSpangle* FzkPlayForester::LiveTree(FzkTreeSlot* slot) {
    if (slot->gone || slot->tree == nullptr) {
        return nullptr;
    }
    // The stored pointer may name freed memory (the tree swept by other code) or a later
    // spangle at the same address: it is only compared, together with the serial, against the
    // live spangles under the root.
    LwkSpangle* first = m_pRoot->GetFirstChild();
    if (first != nullptr && first->ContainsSpangle(slot->tree, slot->serial)) {
        return slot->tree;
    }
    slot->tree = nullptr;
    slot->serial = 0;
    // This flag separates a tree that vanished by itself from one ended by Stop, which empties the
    // slot but leaves the flag at 0 so that Play can build it again.
    slot->gone = 1;
    return nullptr;
}

void FzkPlayForester::BuildTree(_fzkFstInfo* entry, int32_t index) {
    FzkTreeSlot& slot = entry->trees[index];
    // Keeps one tree per slot at most. A stored pointer counts as occupied even if its tree has
    // vanished, so callers that may meet such a slot ask LiveTree first.
    if (slot.gone || slot.tree != nullptr) {
        return;
    }
    // The slot number is also the tree's number in the data file. If creation fails, the slot
    // stays empty without being marked gone, and a later Play tries again.
    slot.tree = m_pRoot->CreateFromNode(entry->dataFile, index, -1);
    slot.serial = slot.tree != nullptr ? slot.tree->GetSerial() : 0;
    // SetTreeIndex reaches only trees that exist when it is called, so a tree built later gets the
    // current index here.
    if (slot.tree != nullptr && m_treeIndex != -1) {
        slot.tree->SetTreeIndex(m_treeIndex);
    }
}

template <typename Visit> void FzkPlayForester::ForEachTree(Visit visit) {
    // Visits live trees in load order, then slot order. Empty and gone slots are passed over, and
    // a tree found missing is marked gone on the way.
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        for (int32_t i = 0; e->trees != nullptr && i < e->treeCount; ++i) {
            if (LwkSpangle* tree = LiveTree(&e->trees[i])) {
                visit(tree);
            }
        }
    }
}

void FzkPlayForester::Play(int32_t id) {
    if (m_pRoot == nullptr) {
        return;
    }
    // Trees already running are left as they are; only empty slots are filled. Calling Play twice
    // therefore does not double or restart anything.
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, id) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            // A stored tree that is gone is found here, so that it is not rebuilt.
            LiveTree(&e->trees[i]);
            BuildTree(e, i);
        }
    }
    // Prepares the whole root, not just the new trees, and does so even while paused, unlike
    // PreUpdate.
    m_pRoot->PrepareTree(nullptr);
}

void FzkPlayForester::Stop(int32_t id) {
    if (m_pRoot == nullptr) {
        return;
    }
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, id) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            if (LwkSpangle* tree = LiveTree(&e->trees[i])) {
                // Erase leaves the removal to the root's sweep, so the slot is emptied at once to
                // stop this player from using the old tree. With the slot empty, Play may build a
                // successor before the sweep has run.
                tree->Erase();
                e->trees[i].tree = nullptr;
                e->trees[i].serial = 0;
            }
        }
    }
}

// Restarts trees that were alive and fills slots that were empty. A tree that had already vanished
// is marked gone during Stop and stays away.
void FzkPlayForester::Replay(int32_t id) {
    Stop(id);
    Play(id);
}

template <typename Pick> int FzkPlayForester::UnloadWhere(Pick pick) {
    if (m_pRoot == nullptr) {
        return 0;
    }
    // Finds the end of the release list first, so that entries from earlier calls keep their place
    // in front.
    _fzkFstInfo** tail = &m_pReleaseList;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    int moved = 0;
    // link addresses the pointer that leads to the current entry, either the list head or the
    // previous entry's next. Taking an entry out rewrites that pointer and leaves link where it
    // is, so two neighbouring matches are both found.
    for (_fzkFstInfo** link = &m_pEntries; *link != nullptr;) {
        _fzkFstInfo* e = *link;
        if (!pick(e)) {
            link = &e->next;
            continue;
        }
        for (int32_t i = 0; e->trees != nullptr && i < e->treeCount; ++i) {
            if (LwkSpangle* tree = LiveTree(&e->trees[i])) {
                // The erased tree can still read the entry's data until it is swept, which is why
                // the entry is moved to the release list and not deleted here.
                tree->Erase();
            }
            e->trees[i].tree = nullptr;
            e->trees[i].serial = 0;
        }
        *link = e->next;
        // Without this cut the release list would run on into entries that are still loaded, and
        // DeleteList would free them too.
        e->next = nullptr;
        *tail = e;
        tail = &e->next;
        moved = 1;
    }
    // Tells whether something was moved, not how many: three matching entries also give 1.
    return moved;
}

int FzkPlayForester::Unload(int32_t id) {
    return UnloadWhere([this, id](const _fzkFstInfo* e) { return Selects(e, id); });
}

int FzkPlayForester::UnloadByName(const char* name, int all) {
    if (!all && name == nullptr) {
        return 0;
    }
    // The comparison is exact and case-sensitive, against the path text as it was given to
    // LoadFile. With all set, name is not read and may be null.
    return UnloadWhere([name, all](const _fzkFstInfo* e) {
        return all || std::strcmp(e->name.GetText(), name) == 0;
    });
}

// Answers 1 or 0, not an id. Unlike Load it builds the trees at once, but leaves preparing them to
// the next PreUpdate that is not paused.
int FzkPlayForester::LoadFile(const char* path) {
    if (m_pRoot == nullptr || path == nullptr || *path == 0) {
        return 0;
    }
    LwkFile file(path);
    if (file.HasError()) {
        return 0;
    }
    uint32_t size = file.GetSize();
    if (size < 8 || file.HasError()) {
        return 0;
    }
    auto* entry = new _fzkFstInfo();
    if (entry == nullptr) {
        return 0;
    }
    entry->dataCopy = LwkAllocData(size, 16, __FILE__, __LINE__);
    // The file is read straight into the entry's buffer, so no second copy is made; a failed read
    // drops the entry together with the buffer.
    if (entry->dataCopy == nullptr || !file.Read(entry->dataCopy, 0, size)) {
        delete entry;
        return 0;
    }
    // The declared size lies in the data itself, so it can be checked only after reading. At least
    // 8 bytes are known to be there.
    uint32_t declared = LwkChunkGetDataSize(entry->dataCopy);
    if (declared == 0 || declared > size) {
        delete entry;
        return 0;
    }
    // Item files an arbiter file names are read from the file's own folder.
    entry->dataFile = MakeDataFile(entry->dataCopy, size, m_pResourceServer, DirectoryOf(path).GetText());
    if (entry->dataFile == nullptr) {
        delete entry;
        return 0;
    }
    entry->treeCount = LwkSglGetTreeCount(entry->dataFile);
    if (entry->treeCount > 0) {
        entry->trees = LwkNewArray<FzkTreeSlot>(size_t(entry->treeCount));
        if (entry->trees == nullptr) {
            delete entry;
            return 0;
        }
    }
    // The full path becomes the entry's name, the key that UnloadByName looks for.
    entry->name = path;
    entry->treeIndex = m_treeIndex;
    AppendEntry(entry);
    for (int32_t i = 0; i < entry->treeCount; ++i) {
        BuildTree(entry, i);
    }
    m_loadStatus = 0;
    return 1;
}

void FzkPlayForester::StopAllTrees() {
    Stop(-1);
}

// Restarts the forest and runs it forward without drawing: after a count of 30, the new trees have
// been through 30 complete steps. The pause does not hold it back, and a count of 0 only rebuilds.
// Slots marked gone stay empty.
void FzkPlayForester::RunFrames(int32_t count) {
    if (m_pRoot == nullptr) {
        return;
    }
    StopAllTrees();
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        for (int32_t i = 0; e->trees != nullptr && i < e->treeCount; ++i) {
            BuildTree(e, i);
        }
    }
    for (int32_t n = 0; n < count; ++n) {
        m_pRoot->PrepareTree(nullptr);
        m_pRoot->UpdateTree(nullptr);
        if (LwkDirectXDevice* device = LwkGetDevice()) {
            device->ResetStates();
            device->ResetStates();
        }
        m_pRoot->PostUpdateTree(nullptr);
        // Sweeping inside the loop clears each frame's erased spangles before the next one begins,
        // including the trees stopped above. Unloaded entries are not freed here; they wait for
        // PostUpdate.
        m_pRoot->SweepTree();
    }
}

int FzkPlayForester::IsPlayEnd(int32_t id) {
    if (m_pRoot == nullptr) {
        return 1;
    }
    // The answer is 1 when each slot of the selected entries holds a live tree whose core has
    // finished, and also when no slot is selected. A slot without a live tree gives 0.
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, id) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            LwkSpangle* tree = LiveTree(&e->trees[i]);
            if (tree == nullptr || tree->GetCore() == nullptr || !tree->GetCore()->IsFinished()) {
                return 0;
            }
        }
    }
    return 1;
}

int FzkPlayForester::AreTreesAlive(int32_t id) {
    if (m_pRoot == nullptr) {
        return 0;
    }
    // One empty or gone slot is enough for 0. If no selected entry has trees the answer is 1,
    // whereas a missing root gives 0.
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, id) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            if (LiveTree(&e->trees[i]) == nullptr) {
                return 0;
            }
        }
    }
    return 1;
}

// ---- the four steps ---------------------------------------------------------------------------

void FzkPlayForester::PreUpdate() {
    if (m_pRoot == nullptr) {
        return;
    }
    // In loop mode each finished tree is replaced by a fresh one from the same slot. This comes
    // before PrepareTree so that the replacement is prepared in the same step.
    if (m_loop && m_pEntries != nullptr) {
        // Assumed true until a live, unfinished tree is met. With three trees of which one has
        // finished, that one restarts and the other two set this to 0. Missing trees do not count.
        m_allFinished = 1;
        for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
            for (int32_t i = 0; e->trees != nullptr && i < e->treeCount; ++i) {
                LwkSpangle* tree = LiveTree(&e->trees[i]);
                if (tree == nullptr) {
                    continue;
                }
                if (tree->GetFlags() & LWK_SPANGLE_FINISHED) {
                    tree->Erase();
                    // BuildTree refuses an occupied slot, so the old pointer has to go first.
                    e->trees[i].tree = nullptr;
                    e->trees[i].serial = 0;
                    BuildTree(e, i);
                } else {
                    m_allFinished = 0;
                }
            }
        }
    }
    if (!m_paused) {
        m_pRoot->PrepareTree(nullptr);
    }
    // A colour set once is applied again in each step, because trees and spangles created since
    // the last step do not have it yet.
    if (m_colourPending) {
        ApplyColour();
    }
}

void FzkPlayForester::Update() {
    if (m_pRoot == nullptr) {
        return;
    }
    if (!m_paused) {
        m_pRoot->UpdateTree(nullptr);
        return;
    }
    // Trees built while paused get one update so that they can be shown. The pass runs over a
    // tree's later siblings too, so it starts at the first tree of the root's chain from which
    // on no tree was ever updated.
    LwkSpangle* first = nullptr;
    for (LwkSpangle* s = m_pRoot->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
        // Each updated tree discards the candidate found before it. For a chain of updated, new,
        // updated, new, new, the candidate is the second tree, then none, then the fourth, which
        // stays. Starting at the second would move the third forward although the player is
        // paused.
        if (s->GetStateFlags() & LWK_SF_UPDATED) {
            first = nullptr;
        } else if (first == nullptr) {
            first = s;
        }
    }
    if (first != nullptr) {
        // The root is passed as parent because this pass starts below it.
        first->UpdateTree(m_pRoot);
    }
    m_pRoot->ApplyAnchors(nullptr, nullptr, m_anchorTime);
}

void FzkPlayForester::Draw(LwkSpangleSortManager* sort) {
    if (m_pRoot == nullptr) {
        return;
    }
    m_pRoot->DrawTree(nullptr, sort, nullptr);
    // Anchors are refreshed after drawing only while paused, when the root's normal update does
    // not run.
    if (m_paused) {
        m_pRoot->RefreshAnchors(nullptr);
    }
    if (m_showAxes) {
        DrawAxes();
    }
}

void FzkPlayForester::ShowAxes(int32_t nodeId, int32_t index) {
    // Only stores the request; the axes appear in each following Draw. A node id of -1 selects all
    // spangles.
    m_showAxes = 1;
    m_showAxesNodeId = nodeId;
    m_showAxesIndex = index;
}

void FzkPlayForester::DrawAxes() {
    ForEachTree([this](LwkSpangle* tree) {
        auto draw = [this](LwkSpangle* s) {
            const float* world = s->GetWorldMatrix();
            float out[16];
            // Spangles without a world matrix, or for which no coordinate is found under the
            // index, are skipped.
            if (world != nullptr && s->GetCoordinateByIndex(world, out, m_showAxesIndex) != 0) {
                LwkDebugDrawAxes(out, 10.0f);
            }
        };
        // A collection also covers the siblings of the spangle it is asked from. Asked from the
        // tree top it would reach the other trees under the root, so it starts at the first child
        // and the top is tested separately below.
        if (LwkSpangle* child = tree->GetFirstChild()) {
            if (child->CollectByNodeId(m_showAxesNodeId)) {
                for (int32_t k = 0; k < child->GetCollectedCount(); ++k) {
                    draw(child->GetCollected()[k]);
                }
            }
        }
        if (m_showAxesNodeId == -1 || tree->GetNodeId() == m_showAxesNodeId) {
            draw(tree);
        }
    });
}

void FzkPlayForester::PostUpdate() {
    // While paused nothing is swept, so unloaded entries keep their memory until the player runs
    // again.
    if (m_pRoot == nullptr || m_paused) {
        return;
    }
    m_pRoot->PostUpdateTree(nullptr);
    m_pRoot->SweepTree();
    // Must follow the sweep: until then erased trees may still refer to the data files freed here.
    FreeReleased();
}

void FzkPlayForester::FreeReleased() {
    DeleteList(m_pReleaseList);
    m_pReleaseList = nullptr;
}

// ---- forest-wide settings ---------------------------------------------------------------------

void FzkPlayForester::SetOffsetMatrix(const float* matrix) {
    if (m_pRoot != nullptr && matrix != nullptr) {
        m_pRoot->SetOffset(matrix);
    }
}

void FzkPlayForester::SetColour(int32_t nodeId, uint32_t colour, int32_t entryId) {
    if (m_pRoot == nullptr) {
        return;
    }
    // One request is held at a time. A second call replaces the first for later steps, but
    // materials coloured by the first keep that colour unless the second reaches them as well.
    m_colourNode = nodeId;
    m_colourValue = int32_t(colour);
    m_colourEntry = entryId;
    m_colourPending = 1;
    ApplyColour();
}

void FzkPlayForester::ClearColour() {
    if (m_pRoot == nullptr) {
        return;
    }
    // Selects all nodes of all entries and writes -1, that is 0xFFFFFFFF, as their colour. Colours
    // from before SetColour are not brought back. Dropping the pending flag afterwards ends the
    // repetition in PreUpdate.
    m_colourNode = -1;
    m_colourValue = -1;
    m_colourEntry = -1;
    ApplyColour();
    m_colourPending = 0;
}

namespace {

// Calls visit(spangle) for every spangle of the node (-1: all) in the built, live trees of the
// selected entries.
template <typename Visit>
void ForCollected(LwkSpangle* tree, int32_t nodeId, Visit visit) {
    // The collection runs over the tree top's sibling chain: ask the first child, then the top.
    if (LwkSpangle* child = tree->GetFirstChild()) {
        if (child->CollectByNodeId(nodeId)) {
            for (int32_t k = 0; k < child->GetCollectedCount(); ++k) {
                visit(child->GetCollected()[k]);
            }
        }
    }
    if (nodeId == -1 || tree->GetNodeId() == nodeId) {
        visit(tree);
    }
}

} // namespace

void FzkPlayForester::ApplyColour() {
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, m_colourEntry) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            LwkSpangle* tree = LiveTree(&e->trees[i]);
            if (tree == nullptr) {
                continue;
            }
            ForCollected(tree, m_colourNode, [this](LwkSpangle* s) {
                // A spangle without a material essence yields null here, as dynamic_cast passes
                // null through, and is left unchanged.
                if (auto* material = dynamic_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0))) {
                    material->SetColor(uint32_t(m_colourValue));
                }
            });
        }
    }
}

int32_t FzkPlayForester::SetEmission(int32_t nodeId, int on, int32_t entryId) {
    if (m_pRoot == nullptr) {
        return entryId;
    }
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, entryId) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            LwkSpangle* tree = LiveTree(&e->trees[i]);
            if (tree == nullptr) {
                continue;
            }
            // The switch is not remembered: a tree built after this call is not reached until the
            // call is repeated, unlike a colour, which PreUpdate applies again.
            ForCollected(tree, nodeId, [on](LwkSpangle* s) { SwitchEmission(s, on); });
        }
    }
    return entryId;
}

int32_t FzkPlayForester::SetChildSpawn(int32_t nodeId, int enable, int32_t entryId) {
    if (m_pRoot == nullptr) {
        return entryId;
    }
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        if (!Selects(e, entryId) || e->trees == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < e->treeCount; ++i) {
            LwkSpangle* tree = LiveTree(&e->trees[i]);
            if (tree == nullptr) {
                continue;
            }
            ForCollected(tree, nodeId, [nodeId, enable](LwkSpangle* s) {
                // A collected spangle can be without a core and is then passed over. Like the
                // emission switch, this setting reaches only trees alive now.
                if (s->GetCore() != nullptr) {
                    s->GetCore()->SetChildSpawn(nodeId, enable);
                }
            });
        }
    }
    return entryId;
}

void FzkPlayForester::SetDrawOptions(uint32_t keepMask, uint32_t setBits, int recursive) {
    if (m_pRoot == nullptr) {
        return;
    }
    // The root's own options only; its children are the tree tops, each handled below.
    m_pRoot->SetDrawOptions(keepMask, setBits, 0);
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        for (int32_t i = 0; e->trees != nullptr && i < e->treeCount; ++i) {
            if (LwkSpangle* tree = LiveTree(&e->trees[i])) {
                tree->SetDrawOptions(keepMask, setBits, recursive);
            }
        }
    }
}

void FzkPlayForester::SetTextureList(const uint8_t* pack, size_t size) {
    if (m_pRoot == nullptr) {
        return;
    }
    // ForEachTree visits the trees below the root but not the root itself, so the root is given
    // the pack separately.
    m_pRoot->SetTextureList(pack, size, 0);
    ForEachTree([pack, size](LwkSpangle* tree) { tree->SetTextureList(pack, size, 0); });
}

void FzkPlayForester::SetTextureSource(plat::GfxTexture* texture) {
    if (m_pRoot == nullptr) {
        return;
    }
    m_pRoot->SetTextureSource(texture, 0);
    ForEachTree([texture](LwkSpangle* tree) { tree->SetTextureSource(texture, 1); });
}

void FzkPlayForester::SetTreeIndex(int32_t index) {
    if (m_pRoot == nullptr) {
        return;
    }
    // The index is kept in three places: here for trees and entries still to come, in each entry
    // for BindAllResources, and in the live trees for immediate effect.
    m_treeIndex = index;
    m_pRoot->SetTreeIndex(index);
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        e->treeIndex = index;
    }
    ForEachTree([index](LwkSpangle* tree) { tree->SetTreeIndex(index); });
}

void FzkPlayForester::ClearTreeIndex() {
    // -1 makes BuildTree leave new trees without an index and, not being above 0, turns
    // BindAllResources back to binding the complete data file.
    SetTreeIndex(-1);
}

void FzkPlayForester::BindAllResources() {
    if (m_pRoot == nullptr || m_pResourceServer == nullptr) {
        return;
    }
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        for (int32_t i = 0; e->dataFile != nullptr && i < e->treeCount; ++i) {
            // An index of 3 binds the resources of group 3 only; 0 and -1 both bind everything in
            // the file.
            if (e->treeIndex > 0) {
                e->dataFile->BindGroupResources(e->treeIndex, m_pResourceServer);
            } else {
                e->dataFile->BindResources(m_pResourceServer);
            }
        }
    }
}

void FzkPlayForester::PrintResources() {
    for (_fzkFstInfo* e = m_pEntries; e != nullptr; e = e->next) {
        LwkPontivoPrint("- Resource Data Informations. ---------------------");
        if (e->dataFile != nullptr) {
            e->dataFile->DumpResources();
        }
    }
}

int FzkPlayForester::RequestStateAll(int32_t nodeId, int32_t stateId) {
    // Without a root nothing is sent, yet the answer is still 1, so it does not tell whether a
    // node was reached.
    if (m_pRoot != nullptr) {
        ForEachTree([nodeId, stateId](LwkSpangle* tree) { tree->RequestState(nullptr, nodeId, stateId, -1); });
    }
    return 1;
}

int FzkPlayForester::CreateChildrenNow(int32_t nodeId, int32_t stateId) {
    if (m_pRoot != nullptr) {
        // Sends the same message as CreateChildren, but with 1 and the given state id where that
        // one passes 0 and -1.
        ForEachTree([nodeId, stateId](LwkSpangle* tree) { tree->BroadcastMessage(nodeId, 1, 1, stateId, -1); });
    }
    return 1;
}

int FzkPlayForester::CreateChildren(int32_t nodeId) {
    if (m_pRoot != nullptr) {
        ForEachTree([nodeId](LwkSpangle* tree) { tree->BroadcastMessage(nodeId, 1, 0, -1, -1); });
    }
    return 1;
}

int FzkPlayForester::EraseChildren(int32_t nodeId) {
    if (m_pRoot != nullptr) {
        ForEachTree([nodeId](LwkSpangle* tree) { tree->BroadcastToCores(nodeId, -1); });
    }
    return 1;
}

void FzkPlayForester::SetCullDistance(float distance) {
    if (m_pRoot != nullptr) {
        m_pRoot->SetCullDistance(distance);
    }
}

void FzkPlayForester::SetTimeStep(float step) {
    if (m_pRoot != nullptr) {
        m_pRoot->SetTimeStep(step);
    }
}

float FzkPlayForester::GetTimeStep() const {
    // Without a root there is no step to report, and 0 is answered.
    return m_pRoot != nullptr ? m_pRoot->GetTimeStep() : 0.0f;
}

SglRoot* FzkPlayForester::GetRoot() const {
    return m_pRoot;
}
