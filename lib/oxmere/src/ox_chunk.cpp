// Chunk headers, chain walks and the registry of chunk types.
#include "oxmere/ox_chunk.h"

#include "oxmere/ox_heap.h"
#include "oxmere/ox_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Goes through memcpy, so the address needs no alignment. The value is read in the byte order of
// the host.
uint32_t Load32(const void* address) {
    uint32_t value;
    std::memcpy(&value, address, 4);
    return value;
}

void Store32(void* address, uint32_t value) {
    std::memcpy(address, &value, 4);
}

uint16_t Load16(const void* address) {
    uint16_t value;
    std::memcpy(&value, address, 2);
    return value;
}

void Store16(void* address, uint16_t value) {
    std::memcpy(address, &value, 2);
}

// Lets the const accessors add byte offsets to an untyped chunk pointer.
const unsigned char* Bytes(const void* chunk) {
    return static_cast<const unsigned char*>(chunk);
}

// A chunk that is not the end chunk and whose header size is below 16: no walk can go past it.
bool IsBroken(const void* chunk) {
    return !OxChunkIsEnd(chunk) && OxChunkGetHeaderSize(chunk) < OX_CHUNK_HEADER_SIZE;
}

// The chain search shared by OxChunkFind and OxChunkFindNth: the (skip)-th match, comparing the end
// chunk too. With a limit, a chunk is looked at only when its whole header lies within the limit.
void* FindInChainLimited(void* chain, uint32_t tag, int skip, uint32_t limit) {
    // A negative skip could never count down to the match at zero, so it is refused before the
    // walk starts.
    if (chain == nullptr || skip < 0) {
        return nullptr;
    }
    unsigned char* start = static_cast<unsigned char*>(chain);
    // Kept in 64 bits, so that adding 32-bit header and data sizes does not wrap before the
    // comparison with the limit.
    uint64_t offset = 0;
    for (;;) {
        // A limit of 0 means no limit. With a limit of 40, a chunk at offset 24 is still examined
        // (24 + 16 = 40), while one at offset 28 ends the search. Only the header is covered by
        // this test, so a match may have data reaching past the limit.
        if (limit != 0 && offset + OX_CHUNK_HEADER_SIZE > limit) {
            return nullptr;
        }
        void* chunk = start + offset;
        // A header size of 0 with no data would give a step of 0 and loop forever, so the search
        // gives up here.
        if (IsBroken(chunk)) {
            return nullptr;
        }
        // The counter drops only on a matching tag. With skip 2, two matches are passed over and
        // the third is returned.
        if (OxChunkGetTag(chunk) == tag && skip-- == 0) {
            return chunk;
        }
        // Tested after the comparison, so that a search for the end tag itself can succeed.
        if (OxChunkIsEnd(chunk)) {
            return nullptr;
        }
        offset += OxChunkSize(chunk);
    }
}

} // namespace

// ---- Header accessors ----

uint32_t OxChunkGetTag(const void* chunk) {
    return OxReadTag(chunk);
}

void OxChunkSetTag(void* chunk, uint32_t tag) {
    // Stored byte-swapped, so that the characters read in order.
    unsigned char* b = static_cast<unsigned char*>(chunk);
    // The highest byte goes first whatever the host order: 0x41424344 is stored as 41 42 43 44,
    // which reads "ABCD".
    b[0] = uint8_t(tag >> 24);
    b[1] = uint8_t(tag >> 16);
    b[2] = uint8_t(tag >> 8);
    b[3] = uint8_t(tag);
}

uint32_t OxChunkGetDataSize(const void* chunk) {
    return Load32(Bytes(chunk) + 4);
}
uint32_t OxChunkGetHeaderSize(const void* chunk) {
    return Load32(Bytes(chunk) + 8);
}
uint16_t OxChunkGetFlags(const void* chunk) {
    return Load16(Bytes(chunk) + 12);
}
void OxChunkSetFlags(void* chunk, uint16_t flags) {
    Store16(static_cast<unsigned char*>(chunk) + 12, flags);
}
void OxChunkSetReserved(void* chunk, uint16_t value) {
    Store16(static_cast<unsigned char*>(chunk) + 14, value);
}

// The whole chunk from its first header byte to its last data byte. The header size counts the 16
// fixed bytes plus any header block, so 24 + 100 gives 124.
size_t OxChunkSize(const void* chunk) {
    return size_t(OxChunkGetHeaderSize(chunk)) + size_t(OxChunkGetDataSize(chunk));
}

// Plain arithmetic with no check for the end chunk or a broken header. Callers test those first,
// or they step to an address that holds no chunk.
void* OxChunkNext(void* chunk) {
    return static_cast<unsigned char*>(chunk) + OxChunkSize(chunk);
}

const void* OxChunkNext(const void* chunk) {
    return Bytes(chunk) + OxChunkSize(chunk);
}

bool OxChunkIsEnd(const void* chunk) {
    return OxChunkGetTag(chunk) == OX_CHUNK_TAG_END;
}

// Returns the first match, which is index 0 of the shared search.
void* OxChunkFind(void* chain, uint32_t tag, uint32_t limit) {
    return FindInChainLimited(chain, tag, 0, limit);
}

// The index counts from 0 and only among chunks with this tag.
void* OxChunkFindNth(void* chain, uint32_t tag, int index, uint32_t limit) {
    return FindInChainLimited(chain, tag, index, limit);
}

// Writes a complete 16-byte header, so the destination needs that much room.
int OxChunkInitEnd(void* chunk) {
    if (chunk == nullptr) {
        return 0;
    }
    unsigned char* b = static_cast<unsigned char*>(chunk);
    OxChunkSetTag(b, OX_CHUNK_TAG_END);
    Store32(b + 4, 0);
    // A header size of 16 keeps the end chunk from counting as broken and adds exactly 16 bytes to
    // a chain's size.
    Store32(b + 8, OX_CHUNK_HEADER_SIZE);
    Store16(b + 12, 0);
    Store16(b + 14, 0);
    return 1;
}

uint32_t OxChunkHeader::GetTag() const {
    return OxChunkGetTag(this);
}
void OxChunkHeader::SetTag(uint32_t value) {
    OxChunkSetTag(this, value);
}
size_t OxChunkHeader::GetSize() const {
    return OxChunkSize(this);
}
bool OxChunkHeader::IsEnd() const {
    return OxChunkIsEnd(this);
}
OxChunkHeader* OxChunkHeader::Next() {
    return static_cast<OxChunkHeader*>(OxChunkNext(this));
}
const OxChunkHeader* OxChunkHeader::Next() const {
    return static_cast<const OxChunkHeader*>(OxChunkNext(static_cast<const void*>(this)));
}
OxChunkHeader* OxChunkHeader::Find(uint32_t value, uint32_t limit) {
    return static_cast<OxChunkHeader*>(OxChunkFind(this, value, limit));
}
OxChunkHeader* OxChunkHeader::FindNth(uint32_t value, int index, uint32_t limit) {
    return static_cast<OxChunkHeader*>(OxChunkFindNth(this, value, index, limit));
}
int OxChunkHeader::InitEnd() {
    return OxChunkInitEnd(this);
}

// ---- Registry ----

OxChunkUtility::OxChunkUtility() : m_apLists{} {
    // The end tag is registered without callbacks, so a lookup finds it but running any action on
    // it does nothing.
    OxChunkType end = {OX_CHUNK_TAG_END, nullptr, nullptr, nullptr};
    Register(&end);
}

// The registry owns its entries, which come from OxHeapAlloc and go back through OxHeapFree.
OxChunkUtility::~OxChunkUtility() {
    for (OxChunkTypeEntry*& head : m_apLists) {
        while (head != nullptr) {
            // The link is read before the entry is freed, because the entry's memory must not be
            // touched afterwards.
            OxChunkTypeEntry* next = head->next;
            OxHeapFree(head);
            head = next;
        }
    }
}

// Copies the type into a new entry, so the caller's structure may go away after the call.
// Duplicate tags are accepted: the new entry lands behind the older one, and Find keeps returning
// the older until it is unregistered.
int OxChunkUtility::Register(const OxChunkType* type) {
    if (type == nullptr) {
        return 0;
    }
    void* block = OxHeapAlloc(sizeof(OxChunkTypeEntry));
    if (block == nullptr) {
        return 0;
    }
    OxChunkTypeEntry* entry = new (block) OxChunkTypeEntry{nullptr, nullptr, *type};
    // Walks to the null link at the tail, recording the last entry passed as the predecessor. In
    // an empty list the link is the head itself and previous stays null, which Unregister relies
    // on.
    OxChunkTypeEntry** link = &m_apLists[type->tag % LIST_COUNT];
    while (*link != nullptr) {
        entry->previous = *link;
        link = &(*link)->next;
    }
    *link = entry;
    return 1;
}

// Searches the lists in turn and returns the first entry with the tag. The optional list index
// tells Unregister which head to change; it is left untouched when nothing is found.
OxChunkTypeEntry* OxChunkUtility::Find(uint32_t tag, int* list) const {
    for (int i = 0; i < LIST_COUNT; ++i) {
        for (OxChunkTypeEntry* entry = m_apLists[i]; entry != nullptr; entry = entry->next) {
            if (entry->type.tag == tag) {
                if (list != nullptr) {
                    *list = i;
                }
                return entry;
            }
        }
    }
    return nullptr;
}

// Removes one entry per call, the one Find returns. A later duplicate of the same tag then takes
// effect.
int OxChunkUtility::Unregister(uint32_t tag) {
    int list = 0;
    OxChunkTypeEntry* entry = Find(tag, &list);
    if (entry == nullptr) {
        return 0;
    }
    // Without a predecessor the entry is the head of its list, so the head pointer has to move
    // instead of a neighbour's link.
    if (entry->previous != nullptr) {
        entry->previous->next = entry->next;
    } else {
        m_apLists[list] = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->previous = entry->previous;
    }
    OxHeapFree(entry);
    return 1;
}

// Returns 0 only for a null chunk. An unregistered tag or a missing callback still counts as
// success, and the callback's own result is not passed on.
int OxChunkUtility::Run(Action action, void* chunk, int a, int b) {
    if (chunk == nullptr) {
        return 0;
    }
    const OxChunkTypeEntry* entry = Find(OxChunkGetTag(chunk));
    if (entry != nullptr) {
        OxChunkCallback callback = action == INITIALIZE ? entry->type.initializer
                                   : action == RELEASE  ? entry->type.releaser
                                                        : entry->type.clear_address;
        if (callback != nullptr) {
            callback(chunk, this, a, b);
        }
    }
    return 1;
}

// Runs the action on the chunks before the end chunk, which is not passed to Run. A broken chunk
// also stops the walk, and the result is still 1.
int OxChunkUtility::RunChain(Action action, void* chunk, int a, int b) {
    if (chunk == nullptr) {
        return 0;
    }
    while (!OxChunkIsEnd(chunk) && !IsBroken(chunk)) {
        // Taken before the callback runs, since the callback may change the chunk it is given.
        void* next = OxChunkNext(chunk);
        Run(action, chunk, a, b);
        chunk = next;
    }
    return 1;
}

int OxChunkUtility::Initialize(void* chunk, int a, int b) {
    return Run(INITIALIZE, chunk, a, b);
}
int OxChunkUtility::Release(void* chunk, int a, int b) {
    return Run(RELEASE, chunk, a, b);
}
int OxChunkUtility::ClearAddress(void* chunk, int a, int b) {
    return Run(CLEAR_ADDRESS, chunk, a, b);
}
int OxChunkUtility::InitializeChain(void* chunk, int a, int b) {
    return RunChain(INITIALIZE, chunk, a, b);
}
int OxChunkUtility::ReleaseChain(void* chunk, int a, int b) {
    return RunChain(RELEASE, chunk, a, b);
}
int OxChunkUtility::ClearAddressChain(void* chunk, int a, int b) {
    return RunChain(CLEAR_ADDRESS, chunk, a, b);
}

// Steps to the following chunk but hides the end chunk: null means there is no further content
// chunk.
void* OxChunkUtility::Next(void* chunk) {
    if (chunk == nullptr || IsBroken(chunk)) {
        return nullptr;
    }
    void* next = OxChunkNext(chunk);
    if (OxChunkIsEnd(next) || IsBroken(next)) {
        return nullptr;
    }
    return next;
}

// Total bytes of the chain with its end chunk included. A chain of one 40-byte chunk and a 16-byte
// end chunk gives 56.
size_t OxChunkUtility::GetChainSize(const void* chunk) {
    if (chunk == nullptr) {
        return 0;
    }
    size_t total = 0;
    for (;;) {
        // 0 marks a chain that cannot be measured. A complete chain has at least its end chunk, so
        // the two cases stay distinct.
        if (IsBroken(chunk)) {
            return 0;
        }
        total += OxChunkSize(chunk);
        if (OxChunkIsEnd(chunk)) {
            return total;
        }
        chunk = OxChunkNext(chunk);
    }
}

// Unlike OxChunkFind, this search stops before comparing the end chunk, so looking for the end tag
// gives null. n counts matches from 0.
void* OxChunkUtility::FindInChain(void* chunk, uint32_t tag, int n) {
    if (chunk == nullptr || n < 0) {
        return nullptr;
    }
    while (!OxChunkIsEnd(chunk) && !IsBroken(chunk)) {
        if (OxChunkGetTag(chunk) == tag && n-- == 0) {
            return chunk;
        }
        chunk = OxChunkNext(chunk);
    }
    return nullptr;
}

// The destination must have room for GetChainSize bytes and receives the chain in address-cleared
// form. Its chunks need InitializeChain before use.
int OxChunkUtility::CopyChain(void* destination, void* source) {
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    size_t size = GetChainSize(source);
    if (size == 0) {
        return 0;
    }
    // The copy is taken between clearing and initializing, so it does not carry the state that the
    // registered initializers put into the source. The source is initialized again afterwards,
    // which means it must be writable even though it is only being copied.
    ClearAddressChain(source);
    OxMemCopy(destination, source, size);
    InitializeChain(source);
    return 1;
}

void OxChunkUtility::Dump() const {
    std::printf("//***** OxChunkUtility Debug Informations. *****//\n");
    for (int i = 0; i < LIST_COUNT; ++i) {
        std::printf("Hash list No.%d\n", i);
        for (const OxChunkTypeEntry* entry = m_apLists[i]; entry != nullptr; entry = entry->next) {
            // The stored value's bytes in memory order.
            unsigned char tag[4];
            std::memcpy(tag, &entry->type.tag, 4);
            std::printf("\tTag         : %c%c%c%c\n", tag[0], tag[1], tag[2], tag[3]);
            std::printf("\tInitializer : %s\n", entry->type.initializer ? "Exist" : "Not found");
            std::printf("\tReleaser    : %s\n", entry->type.releaser ? "Exist" : "Not found");
            std::printf("\tClrAdrInfo  : %s\n", entry->type.clear_address ? "Exist" : "Not found");
            std::printf("\n");
        }
    }
}
