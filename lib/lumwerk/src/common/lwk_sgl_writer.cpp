/*
 * Collects nodes, essences, states, behaviours and resources in memory and serialises them into
 * the chunked effect format that the data control reads in place. Callers refer to what they added
 * by index: nodes and resources by position, essences by a handle shared by all nodes. Nothing is
 * laid out until FinishTables() or Finish(), which are const and write the node table, then the
 * resource table. The writing functions reserve records first, append the blocks these refer to
 * behind them and patch pointer words once the target offsets are known. A failed step turns the
 * whole result into an empty vector.
 */
#include "common/lwk_sgl_writer.h"

#include "common/lwk_chunk.h"
#include "common/lwk_chunk_writer.h"
#include "common/lwk_sgl_data.h"

#include <cstddef>
#include <cstring>

namespace {

// Node record word offsets.
constexpr uint32_t kNodeTypeId = offsetof(LwkSpangleNodeData, typeId);
constexpr uint32_t kNodeId = offsetof(LwkSpangleNodeData, nodeId);
constexpr uint32_t kNodeLayer = offsetof(LwkSpangleNodeData, drawLayer);
constexpr uint32_t kNodeDefaultState = offsetof(LwkSpangleNodeData, defaultState);
// The words from here down are filled by WriteNodeChunk: pointers, plus the state count. It
// patches only those it has content for, and otherwise the record's own bytes go to the file, so
// they are meant to stay 0 in the record.
constexpr uint32_t kNodeCore = offsetof(LwkSpangleNodeData, core);
constexpr uint32_t kNodeEssences = offsetof(LwkSpangleNodeData, essences);
constexpr uint32_t kNodeStates = offsetof(LwkSpangleNodeData, states);
constexpr uint32_t kNodeStateCount = offsetof(LwkSpangleNodeData, stateCount);
constexpr uint32_t kNodeFirstList = offsetof(LwkSpangleNodeData, firstBehaviours);
constexpr uint32_t kNodeLastList = offsetof(LwkSpangleNodeData, lastBehaviours);
constexpr uint32_t kNodeChild = offsetof(LwkSpangleNodeData, firstChild);
constexpr uint32_t kNodeSibling = offsetof(LwkSpangleNodeData, nextSibling);
constexpr uint32_t kNodeTypeData = offsetof(LwkSpangleNodeData, typeData);
constexpr uint32_t kPayload = 32; // chunk offset of the payload

// Copies instead of storing through a cast, because a byte array gives no alignment guarantee for
// a word. The value keeps the host's byte order.
void PutWord(uint8_t* bytes, uint32_t offset, uint32_t value) {
    std::memcpy(bytes + offset, &value, 4);
}

// Sets a pointer word unless the target is absent (0 stays a null word).
bool Point(LwkContainerWriter& w, uint32_t word, uint32_t target) {
    // 0 can stand for "absent" because the payload begins at chunk offset 32, so no real target
    // lies at 0. An absent target counts as success.
    return target == 0 || w.SetPointer(word, target);
}

// A chain of behaviour records and their parameter blocks; answers the first record's chunk
// offset (0 for an empty chain).
uint32_t WriteBehaviours(LwkContainerWriter& w, const std::vector<LwkSglWriter::Behaviour>& list, bool* ok) {
    if (list.empty()) {
        return 0;
    }
    w.Align(4);
    uint32_t first = w.Position();
    // All records go out back to back before any parameter block, since the linking loop below
    // finds the next record by adding 40. With the first at 100, three records lie at 100, 140 and
    // 180, and parameter blocks start at 220.
    for (const LwkSglWriter::Behaviour& b : list) {
        w.AppendWord(b.typeId);
        w.AppendWord(b.slotWord);
        w.AppendFloat(b.startFrame);
        w.AppendFloat(b.startFrameMax);
        w.AppendFloat(b.endFrame);
        w.AppendFloat(b.endFrameMax);
        w.AppendZeros(4); // unread word
        w.AppendWord(uint32_t(b.essenceIndex));
        w.AppendZeros(8); // next, parameter block
    }
    for (size_t i = 0; i < list.size(); ++i) {
        uint32_t record = first + uint32_t(i) * uint32_t(sizeof(LwkSglBehaviour));
        // The last record gets no link, so its zeroed next word ends the chain.
        if (i + 1 < list.size()) {
            *ok &= Point(w, record + offsetof(LwkSglBehaviour, next),
                         record + uint32_t(sizeof(LwkSglBehaviour)));
        }
        if (!list[i].params.empty()) {
            // Parameter blocks may have any byte length, so each one is aligned anew.
            w.Align(4);
            uint32_t params = w.Append(list[i].params.data(), list[i].params.size());
            *ok &= Point(w, record + offsetof(LwkSglBehaviour, params), params);
        }
    }
    return first;
}

// Answers the offset of the 8-byte list header, which is written even for an empty list: count 0
// and a null first pointer. The header is reserved before the records so that they follow it.
uint32_t WriteBehaviourList(LwkContainerWriter& w, const std::vector<LwkSglWriter::Behaviour>& list,
                            bool* ok) {
    w.Align(4);
    uint32_t at = w.AppendZeros(8);
    w.SetWord(at + 4, uint32_t(list.size()));
    *ok &= Point(w, at, WriteBehaviours(w, list, ok));
    return at;
}

// A table of no records holds no pointer words; it still gets its (empty) offset list.
bool EndEmptyTable(LwkContainerWriter& w, uint32_t count) {
    // With a count above 0 this answers true without touching the writer.
    return count > 0 || (w.BeginChunk(LWK_CHUNK_TAG_POF0) && w.EndChunk());
}

} // namespace

// Answers the index that the other calls take as `node`; it is also the node's position in the
// file. A null name leaves the node's name word null, while an empty string is written as an empty
// text.
uint32_t LwkSglWriter::AddNode(uint32_t typeId, int32_t nodeId, const char* name) {
    Node node;
    // The record is later copied to the file as it stands, so fields that nobody sets must read as
    // 0.
    std::memset(node.record, 0, sizeof(node.record));
    PutWord(node.record, kNodeTypeId, typeId);
    PutWord(node.record, kNodeId, uint32_t(nodeId));
    // -1 is stored for the layer and the default state because 0 would be a real value there; a
    // default state of -1 means none.
    PutWord(node.record, kNodeLayer, uint32_t(-1));
    PutWord(node.record, kNodeDefaultState, uint32_t(-1));
    if (name != nullptr) {
        node.name = name;
        node.hasName = true;
    }
    m_nodes.push_back(std::move(node));
    return uint32_t(m_nodes.size() - 1);
}

bool LwkSglWriter::SetNodeBytes(uint32_t node, uint32_t offset, const void* bytes, size_t size) {
    // Testing the offset first keeps 96 - offset from wrapping. Offset 92 with size 4 just fits;
    // offset 94 with size 4 is refused because only 2 bytes remain.
    if (node >= m_nodes.size() || offset > 96 || size > 96 - offset) {
        return false;
    }
    std::memcpy(m_nodes[node].record + offset, bytes, size);
    return true;
}

bool LwkSglWriter::SetNodeWord(uint32_t node, uint32_t offset, uint32_t value) {
    return SetNodeBytes(node, offset, &value, 4);
}

// Replaces the link outright: children chained earlier stay under this parent only if the new
// first child leads to them. Both nodes must have been added already.
bool LwkSglWriter::SetFirstChild(uint32_t node, uint32_t child) {
    if (node >= m_nodes.size() || child >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].firstChild = child;
    return true;
}

// Sets one link without checking for loops, which is why AddChild limits its walk.
bool LwkSglWriter::SetNextSibling(uint32_t node, uint32_t sibling) {
    if (node >= m_nodes.size() || sibling >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].nextSibling = sibling;
    return true;
}

// Appends behind the last sibling: with children 1 and 2 under node 0, adding 3 walks from 1 to 2
// and links 2 to 3. The child should not be in the chain yet, and a sibling link it already has is
// kept.
bool LwkSglWriter::AddChild(uint32_t parent, uint32_t child) {
    if (parent >= m_nodes.size() || child >= m_nodes.size()) {
        return false;
    }
    if (m_nodes[parent].firstChild < 0) {
        m_nodes[parent].firstChild = child;
        return true;
    }
    // A chain without a loop needs at most one step fewer than there are nodes, so the step limit
    // below never cuts a proper chain short.
    size_t last = size_t(m_nodes[parent].firstChild);
    // Bounded: a chain made of SetNextSibling calls may come back on itself.
    for (size_t steps = 0; m_nodes[last].nextSibling >= 0 && steps < m_nodes.size(); ++steps) {
        last = size_t(m_nodes[last].nextSibling);
    }
    m_nodes[last].nextSibling = child;
    return true;
}

bool LwkSglWriter::SetCore(uint32_t node, uint32_t coreTypeId, uint32_t word) {
    if (node >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].hasCore = true;
    m_nodes[node].core[0] = coreTypeId;
    m_nodes[node].core[1] = word;
    // WriteNodeChunk prefers a non-empty core record over the two words, so clearing it lets the
    // latest call win.
    m_nodes[node].coreRecord.clear();
    return true;
}

bool LwkSglWriter::SetCoreRecord(uint32_t node, const void* bytes, size_t size) {
    // A core record begins with the type id and one word, hence at least 8 bytes. This minimum
    // also keeps the stored record non-empty, which is how WriteNodeChunk recognises it.
    if (node >= m_nodes.size() || bytes == nullptr || size < 8) {
        return false;
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_nodes[node].hasCore = true;
    m_nodes[node].coreRecord.assign(b, b + size);
    return true;
}

bool LwkSglWriter::SetTypeData(uint32_t node, const void* bytes, size_t size) {
    if (node >= m_nodes.size() || (bytes == nullptr && size > 0)) {
        return false;
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    m_nodes[node].typeData.assign(b, b + size);
    m_nodes[node].hasTypeData = true;
    // Pointer positions belong to the bytes just replaced. The overload below therefore stores its
    // positions after calling this one.
    m_nodes[node].typePointers.clear();
    return true;
}

// Each entry of `pointerWords` is the offset of a word inside the block, and that word holds its
// target's offset from the block's start. Positions are checked before anything is stored, so a
// refused call keeps the old data. In a 12-byte block, word 8 is accepted and word 12 refused.
bool LwkSglWriter::SetTypeData(uint32_t node, const void* bytes, size_t size,
                               const std::vector<uint32_t>& pointerWords) {
    for (uint32_t word : pointerWords) {
        if (word % 4 != 0 || size_t(word) + 4 > size) {
            return false;
        }
    }
    if (!SetTypeData(node, bytes, size)) {
        return false;
    }
    m_nodes[node].typePointers = pointerWords;
    return true;
}

bool LwkSglWriter::AddState(uint32_t node, const State& state) {
    if (node >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].states.push_back(state);
    return true;
}

bool LwkSglWriter::SetFirstBehaviours(uint32_t node, const std::vector<Behaviour>& behaviours) {
    if (node >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].firstBehaviours = behaviours;
    // Kept apart from the vector being empty: a node given an empty list gets a list header with
    // count 0, a node never given one keeps a null pointer.
    m_nodes[node].hasFirst = true;
    return true;
}

bool LwkSglWriter::SetLastBehaviours(uint32_t node, const std::vector<Behaviour>& behaviours) {
    if (node >= m_nodes.size()) {
        return false;
    }
    m_nodes[node].lastBehaviours = behaviours;
    m_nodes[node].hasLast = true;
    return true;
}

// Copies the parameters and answers a handle for AddEntry, or -1 on bad arguments. The order of
// calls for a node becomes the order of its essence chain.
int32_t LwkSglWriter::AddEssence(uint32_t node, uint32_t typeId, const void* params, size_t paramSize) {
    if (node >= m_nodes.size() || (params == nullptr && paramSize > 0)) {
        return -1;
    }
    Essence essence;
    essence.node = node;
    essence.typeId = typeId;
    const uint8_t* p = static_cast<const uint8_t*>(params);
    essence.params.assign(p, p + paramSize);
    m_essences.push_back(std::move(essence));
    int32_t handle = int32_t(m_essences.size() - 1);
    m_nodes[node].essences.push_back(handle);
    return handle;
}

// Stores the pair as two consecutive words, which is why the writer halves the vector's size to
// get the entry count. The resource index is not checked here, so an entry may be added before its
// resource.
bool LwkSglWriter::AddEntry(int32_t essence, uint32_t resourceIndex, int32_t resourceId) {
    if (essence < 0 || size_t(essence) >= m_essences.size()) {
        return false;
    }
    m_essences[size_t(essence)].entries.push_back(resourceIndex);
    m_essences[size_t(essence)].entries.push_back(uint32_t(resourceId));
    return true;
}

// Null `data` marks a resource as not embedded and goes with size 0. Null texts leave their
// pointer words null, unlike empty strings.
uint32_t LwkSglWriter::AddEmbeddedResource(const void* data, size_t size, const char* path,
                                           const char* fileName) {
    Resource r;
    const uint8_t* d = static_cast<const uint8_t*>(data);
    r.data.assign(d, d + size);
    r.embedded = data != nullptr;
    r.hasPath = path != nullptr;
    r.path = path != nullptr ? path : "";
    r.hasFileName = fileName != nullptr;
    r.fileName = fileName != nullptr ? fileName : "";
    m_resources.push_back(std::move(r));
    return uint32_t(m_resources.size() - 1);
}

uint32_t LwkSglWriter::AddExternalResource(const char* path, const char* fileName) {
    return AddEmbeddedResource(nullptr, 0, path, fileName);
}

// These chunks are written by Finish() only, after the name chunk and in the order added.
void LwkSglWriter::AddTrailingChunk(uint32_t tag, const std::vector<uint8_t>& payload) {
    m_trailing.push_back({tag, payload});
}

// Layout of "AFNC": the table header, the records, the name offsets, then per node its core
// record, essence references with entries and parameter blocks, states, behaviour lists and
// type-specific data; the texts come last.
bool LwkSglWriter::WriteNodeChunk(LwkContainerWriter& w) const {
    bool ok = w.BeginChunk(LWK_SGL_TAG_NODES);
    uint32_t count = uint32_t(m_nodes.size());
    w.AppendWord(LWK_SGL_MAGIC);
    w.AppendZeros(8);
    w.AppendWord(count);
    // The 16-byte table header puts the records at chunk offset 48, so node 2 starts at 48 + 2 *
    // 96 = 240.
    uint32_t records = w.Position();
    for (const Node& node : m_nodes) {
        w.Append(node.record, sizeof(node.record));
    }
    uint32_t names = w.AppendZeros(size_t(count) * 4);
    if (count > 0) {
        ok &= Point(w, kPayload + offsetof(LwkSglNodeTable, nodes), records);
        ok &= Point(w, kPayload + offsetof(LwkSglNodeTable, names), names);
    }
    auto recordAt = [&](size_t i) { return records + uint32_t(i) * uint32_t(sizeof(LwkSpangleNodeData)); };
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        uint32_t record = recordAt(i);
        // Every record already has its final place, so links can point forward to nodes whose
        // blocks are not written yet.
        if (node.firstChild >= 0) {
            ok &= Point(w, record + kNodeChild, recordAt(size_t(node.firstChild)));
        }
        if (node.nextSibling >= 0) {
            ok &= Point(w, record + kNodeSibling, recordAt(size_t(node.nextSibling)));
        }
        if (node.hasCore && !node.coreRecord.empty()) {
            w.Align(4);
            uint32_t core = w.Append(node.coreRecord.data(), node.coreRecord.size());
            // Pads after a block of arbitrary length, because the essence references that follow
            // are appended without an alignment step of their own.
            w.Align(4);
            ok &= Point(w, record + kNodeCore, core);
        } else if (node.hasCore) {
            uint32_t core = w.AppendWord(node.core[0]);
            w.AppendWord(node.core[1]);
            ok &= Point(w, record + kNodeCore, core);
        }
        // Holds the pointer word that the next reference must be hooked into: first the node's own
        // essences word, then the next word of the reference just written. The last next word
        // stays null.
        uint32_t previousNext = record + kNodeEssences;
        for (int32_t handle : node.essences) {
            const Essence& e = m_essences[size_t(handle)];
            uint32_t ref = w.AppendWord(e.typeId);
            w.AppendZeros(4);
            w.AppendZeros(4); // entries
            w.AppendWord(uint32_t(e.entries.size() / 2));
            w.AppendZeros(8); // next, parameter block
            ok &= Point(w, previousNext, ref);
            previousNext = ref + offsetof(LwkEssenceRef, next);
            if (!e.entries.empty()) {
                uint32_t entries = w.Position();
                for (uint32_t word : e.entries) {
                    w.AppendWord(word);
                }
                ok &= Point(w, ref + offsetof(LwkEssenceRef, entries), entries);
            }
            if (!e.params.empty()) {
                w.Align(4);
                uint32_t params = w.Append(e.params.data(), e.params.size());
                w.Align(4);
                ok &= Point(w, ref + offsetof(LwkEssenceRef, params), params);
            }
        }
        if (!node.states.empty()) {
            w.Align(4);
            // States form one contiguous array indexed by the state count, so the whole array is
            // reserved before the first behaviour chain is appended behind it.
            uint32_t states = w.AppendZeros(node.states.size() * sizeof(LwkSglState));
            w.SetWord(record + kNodeStateCount, uint32_t(node.states.size()));
            ok &= Point(w, record + kNodeStates, states);
            for (size_t s = 0; s < node.states.size(); ++s) {
                const State& state = node.states[s];
                uint32_t at = states + uint32_t(s * sizeof(LwkSglState));
                w.SetWord(at + offsetof(LwkSglState, stateId), uint32_t(state.stateId));
                // This word write also covers the three spare bytes after the flags.
                w.SetWord(at + offsetof(LwkSglState, flags), state.flags);
                w.SetWord(at + offsetof(LwkSglState, carryOver), state.carryOver);
                w.SetWord(at + offsetof(LwkSglState, requiredState), uint32_t(state.requiredState));
                w.SetWord(at + offsetof(LwkSglState, followState), uint32_t(state.followState));
                w.SetWord(at + offsetof(LwkSglState, behaviourCount), uint32_t(state.behaviours.size()));
                ok &= Point(w, at + offsetof(LwkSglState, behaviours),
                            WriteBehaviours(w, state.behaviours, &ok));
            }
        }
        if (node.hasFirst) {
            ok &= Point(w, record + kNodeFirstList, WriteBehaviourList(w, node.firstBehaviours, &ok));
        }
        if (node.hasLast) {
            ok &= Point(w, record + kNodeLastList, WriteBehaviourList(w, node.lastBehaviours, &ok));
        }
        // Type data set with size 0 leaves the pointer null.
        if (node.hasTypeData && !node.typeData.empty()) {
            w.Align(4);
            uint32_t data = w.Append(node.typeData.data(), node.typeData.size());
            w.Align(4);
            ok &= Point(w, record + kNodeTypeData, data);
            // Turns block-relative offsets into pointers. For a block at 400 whose word 8 holds
            // 16, the word at 408 is made to point at 416. As 0 means null, a pointer to the
            // block's own start cannot be expressed.
            for (uint32_t word : node.typePointers) {
                uint32_t target = 0;
                std::memcpy(&target, node.typeData.data() + word, 4);
                // A word of 0 stays a null pointer.
                w.SetWord(data + word, 0);
                ok &= target == 0 || Point(w, data + word, data + target);
            }
        }
    }
    // Texts have arbitrary lengths, so keeping them behind all records and blocks spares those any
    // padding on their account.
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes[i].hasName) {
            ok &= Point(w, names + uint32_t(i) * 4, w.AppendText(m_nodes[i].name.c_str()));
        }
    }
    w.Align(16);
    // The chunk must be closed before an empty table's offset list is opened. `ok` is tested last,
    // so an earlier pointer failure does not skip the closing steps.
    return w.EndChunk() && EndEmptyTable(w, count) && ok;
}

// Layout of "AFRC": the table header, the entries, the embedded data (16-byte aligned), the
// texts last.
bool LwkSglWriter::WriteResourceChunk(LwkContainerWriter& w) const {
    bool ok = w.BeginChunk(LWK_SGL_TAG_RESOURCES);
    uint32_t count = uint32_t(m_resources.size());
    w.AppendWord(LWK_SGL_MAGIC);
    w.AppendZeros(4);
    w.AppendWord(count);
    // Entries start at 32 + 12 = 44. With two resources they end at 76, so the first embedded data
    // goes to 80 after alignment.
    uint32_t entries = w.AppendZeros(size_t(count) * sizeof(LwkSglResourceEntry));
    if (count > 0) {
        ok &= Point(w, kPayload + offsetof(LwkSglResourceTable, entries), entries);
    }
    for (size_t i = 0; i < m_resources.size(); ++i) {
        const Resource& r = m_resources[i];
        uint32_t entry = entries + uint32_t(i * sizeof(LwkSglResourceEntry));
        // Stays 0 for a resource without embedded bytes, whose data pointer is left null below.
        w.SetWord(entry + offsetof(LwkSglResourceEntry, size), uint32_t(r.data.size()));
        if (r.embedded && !r.data.empty()) {
            w.Align(16);
            ok &=
                Point(w, entry + offsetof(LwkSglResourceEntry, data), w.Append(r.data.data(), r.data.size()));
        }
    }
    // A second pass, so that no text falls between two embedded data blocks.
    for (size_t i = 0; i < m_resources.size(); ++i) {
        const Resource& r = m_resources[i];
        uint32_t entry = entries + uint32_t(i * sizeof(LwkSglResourceEntry));
        if (r.hasPath) {
            ok &= Point(w, entry + offsetof(LwkSglResourceEntry, path), w.AppendText(r.path.c_str()));
        }
        if (r.hasFileName) {
            ok &= Point(w, entry + offsetof(LwkSglResourceEntry, fileName), w.AppendText(r.fileName.c_str()));
        }
    }
    w.Align(16);
    return w.EndChunk() && EndEmptyTable(w, count) && ok;
}

bool LwkSglWriter::WriteTables(LwkContainerWriter& w) const {
    return WriteNodeChunk(w) && WriteResourceChunk(w);
}

// Gives the two tables as bare chunks without the enclosing "FILS" chunk, the names or the
// trailing chunks; an empty vector means failure.
std::vector<uint8_t> LwkSglWriter::FinishTables() const {
    LwkContainerWriter w;
    if (!WriteTables(w)) {
        return {};
    }
    return w.Finish();
}

// Builds the inner chunks as a complete container with its own end chunk, then wraps those bytes
// in one "FILS" chunk.
std::vector<uint8_t> LwkSglWriter::Finish() const {
    LwkContainerWriter inner;
    if (!WriteTables(inner)) {
        return {};
    }
    bool ok = true;
    if (m_writeNames) {
        // The resources' file names, each padded to 4 bytes.
        ok &= inner.BeginChunk(LWK_SGL_TAG_NAMES);
        // A resource without a file name still adds an empty text, so the texts stay one per
        // resource, in index order.
        for (const Resource& r : m_resources) {
            inner.AppendText(r.fileName.c_str());
            inner.Align(4);
        }
        inner.Align(16);
        ok &= inner.EndChunk();
    }
    for (const Trailing& t : m_trailing) {
        ok &= inner.BeginChunk(t.tag);
        if (!t.payload.empty()) {
            inner.Append(t.payload.data(), t.payload.size());
        }
        inner.Align(16);
        ok &= inner.EndChunk();
    }
    std::vector<uint8_t> body = inner.Finish();
    if (!ok || body.empty()) {
        return {};
    }
    LwkContainerWriter outer;
    outer.BeginChunk(LWK_SGL_TAG_FILS);
    // The inner container is the first thing appended, so its first chunk sits right at the outer
    // payload, offset 32.
    outer.SetSubBlocks(kPayload, 0);
    outer.Append(body.data(), body.size());
    outer.Align(16);
    if (!outer.EndChunk()) {
        return {};
    }
    return outer.Finish();
}
