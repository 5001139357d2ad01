// Writes spangle data files (the format that LwkSglDataControl reads): a "FILS" chunk holding
// "AFNC" and "AFRC", each followed by its "POF0" list, then "FLNM" and the inner "EOFC"; the
// outer "EOFC" closes the file. It serves the tools and tests that make effect data.
//
// Node records are written as given: every one of their 96 bytes can be set, the writer only
// fills the pointer words of the parts it was handed (core record, essence references, states,
// behaviour lists, tree links, type-specific data). Indices handed out are positions in table
// order. Needs the framework's work heap (the offset lists come from LwkPofControl). Not thread
// safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LwkContainerWriter;

class LwkSglWriter {
public:
    struct Behaviour {
        uint32_t typeId = 0;
        uint32_t slotWord = 0;
        float startFrame = 0.0f;
        float startFrameMax = 0.0f;
        float endFrame = 0.0f;
        float endFrameMax = 0.0f;
        int32_t essenceIndex = 0;
        std::vector<uint8_t> params; // empty: no parameter block
    };

    struct State {
        int32_t stateId = 0;
        uint8_t flags = 0;
        uint32_t carryOver = 0;
        int32_t requiredState = -1;
        int32_t followState = -1;
        std::vector<Behaviour> behaviours;
    };

    // A node record: type id and node id, default state -1, draw layer -1, everything else 0.
    // Answers the node's index.
    uint32_t AddNode(uint32_t typeId, int32_t nodeId, const char* name = nullptr);
    // Raw bytes of the record (offset + size at most 96); false for an unknown node. Pointer words
    // set this way are written as they are and are not listed in the offset list.
    bool SetNodeBytes(uint32_t node, uint32_t offset, const void* bytes, size_t size);
    bool SetNodeWord(uint32_t node, uint32_t offset, uint32_t value);
    // Tree links by node index; false for an unknown node.
    bool SetFirstChild(uint32_t node, uint32_t child);
    bool SetNextSibling(uint32_t node, uint32_t sibling);
    // Appends `child` to the end of `parent`'s children through the two links.
    bool AddChild(uint32_t parent, uint32_t child);

    bool SetCore(uint32_t node, uint32_t coreTypeId, uint32_t word);
    // The whole core record (at least 8 bytes: core type id, then the handed word), as the core
    // parameter builders make it; replaces a SetCore record. False for an unknown node or fewer
    // than 8 bytes.
    bool SetCoreRecord(uint32_t node, const void* bytes, size_t size);
    bool SetTypeData(uint32_t node, const void* bytes, size_t size);
    // Type data holding pointers into itself: each listed word (a 4-byte aligned offset in the
    // block) holds the offset of its target from the block's start, and is written as a pointer
    // word of the offset list (a word holding 0 stays null). False for a word outside the block.
    bool SetTypeData(uint32_t node, const void* bytes, size_t size, const std::vector<uint32_t>& pointerWords);
    bool AddState(uint32_t node, const State& state);
    bool SetFirstBehaviours(uint32_t node, const std::vector<Behaviour>& behaviours);
    bool SetLastBehaviours(uint32_t node, const std::vector<Behaviour>& behaviours);

    // Appends an essence reference to the node's chain; answers its handle for AddEntry, or -1 for
    // an unknown node.
    int32_t AddEssence(uint32_t node, uint32_t typeId, const void* params = nullptr, size_t paramSize = 0);
    bool AddEntry(int32_t essence, uint32_t resourceIndex, int32_t resourceId);

    // Resource entries; each answers the resource index. Either text may be null.
    uint32_t AddEmbeddedResource(const void* data, size_t size, const char* path, const char* fileName);
    uint32_t AddExternalResource(const char* path, const char* fileName);

    // Whether "FLNM" is written (on by default).
    void SetWriteNames(bool on) { m_writeNames = on; }
    // A chunk written after "FLNM" (or after "AFRC" when it is left out).
    void AddTrailingChunk(uint32_t tag, const std::vector<uint8_t>& payload);

    // The file ("FILS" container); empty when writing failed (no work heap).
    std::vector<uint8_t> Finish() const;
    // The two tables alone: "AFNC" and its list, "AFRC" and its list, "EOFC".
    std::vector<uint8_t> FinishTables() const;

private:
    struct Essence {
        uint32_t node;
        uint32_t typeId;
        std::vector<uint8_t> params;
        std::vector<uint32_t> entries; // resource index, resource id pairs
    };
    struct Node {
        uint8_t record[96];
        std::string name;
        bool hasName = false;
        int64_t firstChild = -1;
        int64_t nextSibling = -1;
        bool hasCore = false;
        uint32_t core[2] = {0, 0};
        std::vector<uint8_t> coreRecord; // empty: the two words of core
        std::vector<uint8_t> typeData;
        std::vector<uint32_t> typePointers; // words of typeData that point into it
        bool hasTypeData = false;
        std::vector<State> states;
        std::vector<Behaviour> firstBehaviours;
        std::vector<Behaviour> lastBehaviours;
        bool hasFirst = false;
        bool hasLast = false;
        std::vector<int32_t> essences;
    };
    struct Resource {
        std::vector<uint8_t> data;
        bool embedded = false;
        std::string path;
        std::string fileName;
        bool hasPath = false;
        bool hasFileName = false;
    };
    struct Trailing {
        uint32_t tag;
        std::vector<uint8_t> payload;
    };

    bool WriteTables(LwkContainerWriter& writer) const;
    bool WriteNodeChunk(LwkContainerWriter& writer) const;
    bool WriteResourceChunk(LwkContainerWriter& writer) const;

    std::vector<Node> m_nodes;
    std::vector<Essence> m_essences;
    std::vector<Resource> m_resources;
    std::vector<Trailing> m_trailing;
    bool m_writeNames = true;
};
