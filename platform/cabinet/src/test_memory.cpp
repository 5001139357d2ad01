// Test backend of the cabinet's memories: a memory in RAM with counts, power cuts, faults,
// held requests and settable geometry answers (see cabinet_memory.h).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "memory_common.h"

namespace plat {

// Answers memory requests from byte vectors in RAM, with one lock over all the state. Start takes
// a request through the power check, the fault list, the decoder and Run, and each step before Run
// can end it before any byte moves. Run counts reads and writes, while Land copies written bytes
// and stops early for a power cut or a short write. All requests finish inside Start except those
// refused and those a fault holds back, which wait for Cancel. Counts, faults and the planned cut
// last across requests until they are reset or cleared.
struct CabinetTestMemory::State {
    CabinetMemoryKind memory;
    mutable std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> config;
    int requests = 0;
    int reads = 0;
    int writes = 0;
    std::map<uint32_t, int> controls;
    // While true, each request completes with kErrorNotReady. The bytes remain, and tests can
    // still look at them.
    bool power_lost = false;
    int cut_at = 0;  // 0: no cut planned
    uint32_t cut_units = kWholeWrite;
    std::vector<Fault> faults;
    // Not owned. A release cancels before it deletes, and Cancel takes the entry out, so no
    // pointer here outlives its request.
    std::set<CabinetRequest*> held;
    std::optional<CabinetDiskGeometry> geometry;

    // The first fault that applies to the request, counted down; null when none does.
    const Fault* TakeFault(const CabinetRequestInfo& info) {
        for (Fault& fault : faults) {
            // A fault without a kind or code matches any. One with a code matches only control
            // requests; `times` at 0 means spent, and a negative value is never counted down, so
            // it lasts.
            if (fault.times == 0 || (fault.kind && *fault.kind != info.kind) ||
                (fault.code && (info.kind != CabinetRequestKind::kControl || *fault.code != info.code))) {
                continue;
            }
            // A skipped request uses up one skip, and later faults may still take it. With skip 2
            // and times 1, the third matching request is hit and the fourth passes.
            if (fault.skip > 0) {
                --fault.skip;
                continue;
            }
            if (fault.times > 0) {
                --fault.times;
            }
            // Points into the vector, so it holds only under the lock. Spent faults stay in the
            // list, which keeps the pointer valid.
            return &fault;
        }
        return nullptr;
    }

    // Lands the first `units` units of the write (all when kWholeWrite).
    void Land(const memory_detail::Operation& operation, uint32_t units) {
        std::vector<uint8_t>& target = operation.op == memory_detail::Op::kConfigWrite ? config : bytes;
        // The config area is written byte by byte, the memory itself in its own units.
        const uint32_t unit = operation.op == memory_detail::Op::kConfigWrite ? 1 : CabinetMemoryUnit(memory);
        // Multiplied in 64 bits so a large unit count can't wrap. With a unit of 4, three units of
        // a 64-byte write land 12 bytes.
        const uint64_t size = units == kWholeWrite ? operation.size : std::min<uint64_t>(operation.size, uint64_t(units) * unit);
        // Checks no range itself: the operation's offset and size must already lie within the
        // target.
        std::memcpy(target.data() + operation.offset, operation.input, size);
    }

    // Runs a decoded operation; `limit` bounds the bytes read or landed (whole units).
    long Run(const memory_detail::Operation& operation, uint32_t limit) {
        using memory_detail::Op;
        const uint32_t unit = CabinetMemoryUnit(memory);
        switch (operation.op) {
        case Op::kNone:
            return kErrorSuccess;
        case Op::kGeometry: {
            // An answer set by a test replaces the memory's own geometry, and a short answer
            // copies only its first bytes.
            const CabinetDiskGeometry answer = geometry ? *geometry : CabinetMemoryGeometry(memory);
            std::memcpy(operation.output, &answer, std::min<size_t>(sizeof answer, limit));
            return kErrorSuccess;
        }
        case Op::kRead:
        case Op::kConfigRead: {
            ++reads;
            const std::vector<uint8_t>& source = operation.op == Op::kConfigRead ? config : bytes;
            uint32_t size = std::min(operation.size, limit);
            // Whole units only: with a unit of 4 and a limit of 10, 8 bytes are copied, though
            // Start reports the 10 asked for. Config reads aren't rounded.
            if (operation.op == Op::kRead) {
                size -= size % unit;
            }
            std::memcpy(operation.output, source.data() + operation.offset, size);
            return kErrorSuccess;
        }
        case Op::kWrite:
        case Op::kConfigWrite:
            break;
        }
        ++writes;
        const uint32_t write_unit = operation.op == Op::kConfigWrite ? 1 : unit;
        // Writes are numbered from 1 since the last ResetCounts, config writes included. After
        // CutPowerAt(3, 1) the third write lands one unit and fails, and the next request is
        // turned away in Start.
        if (cut_at > 0 && writes == cut_at) {
            Land(operation, cut_units);
            power_lost = true;
            // The plan is used up, so the same write number doesn't cut again after a restart and
            // a new count.
            cut_at = 0;
            return kErrorNotReady;
        }
        // A full-size limit lands everything; a smaller one is rounded down to whole units, so 10
        // bytes with a unit of 4 become 2 units.
        Land(operation, limit >= operation.size ? kWholeWrite : limit / write_unit);
        return kErrorSuccess;
    }
};

CabinetTestMemory::CabinetTestMemory(CabinetMemoryKind memory) : m_state(new State) {
    m_state->memory = memory;
    // Both areas start as zeros. The config area has the same size whatever the memory.
    m_state->bytes.assign(CabinetMemorySize(memory), 0);
    m_state->config.assign(kCabinetEepromConfigSize, 0);
}

CabinetTestMemory::~CabinetTestMemory() = default;

// Returns an error only for a refusal, where the request stays uncompleted, as Issue expects.
// Other failures return success and travel in the completion.
long CabinetTestMemory::Start(CabinetRequest* request, const CabinetRequestInfo& info) {
    State& state = *m_state;
    // Held while requests are completed, so the order is this lock, then the request's.
    // CabinetRequestCancel drops the request's lock before calling the model, which keeps that
    // order.
    std::lock_guard<std::mutex> lock(state.mutex);
    // Counted before any check, so refused and failed requests are included, as they are in the
    // counts by code.
    ++state.requests;
    if (info.kind == CabinetRequestKind::kControl) {
        ++state.controls[info.code];
    }
    // Comes before the faults, so a request made without power doesn't use one up.
    if (state.power_lost) {
        CabinetRequestComplete(request, kErrorNotReady, 0);
        return kErrorSuccess;
    }
    // Taken before decoding, so even a request that the decoder turns down counts against a fault.
    const Fault* fault = state.TakeFault(info);
    if (fault && fault->action == FaultAction::kRefuse) {
        return fault->error;
    }
    if (fault && fault->action == FaultAction::kFail) {
        CabinetRequestComplete(request, fault->error, 0);
        return kErrorSuccess;
    }
    // The operation isn't run and no byte moves; only Cancel ends the request.
    if (fault && fault->action == FaultAction::kPending) {
        state.held.insert(request);
        return kErrorSuccess;
    }
    memory_detail::Operation operation;
    bool refuse = false;
    long error = memory_detail::Decode(state.memory, info, &operation, &refuse);
    // `refuse` tells an error returned from the issuing call from one that arrives with the
    // completion.
    if (refuse) {
        return error;
    }
    uint32_t transferred = 0;
    if (error == kErrorSuccess) {
        const bool short_answer = fault && fault->action == FaultAction::kShort;
        // The largest 32-bit value stands for no limit. A short answer uses the fault's count both
        // as the limit and as the number reported.
        error = state.Run(operation, short_answer ? fault->transferred : 0xFFFFFFFFu);
        transferred = short_answer ? fault->transferred : operation.transferred;
    }
    CabinetRequestComplete(request, error, error == kErrorSuccess ? transferred : 0);
    return kErrorSuccess;
}

void CabinetTestMemory::Cancel(CabinetRequest* request) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A request that isn't held has been completed in Start already, so there is nothing left to
    // do.
    if (m_state->held.erase(request) > 0) {
        CabinetRequestComplete(request, kErrorOperationAborted, 0);
    }
}

CabinetMemoryKind CabinetTestMemory::kind() const { return m_state->memory; }

// Bytes past the end read as zeros: offset 98 with size 4 in a memory of 100 gives two bytes and
// two zeros. It works without power and counts nothing.
void CabinetTestMemory::Peek(uint64_t offset, void* buffer, size_t size) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const std::vector<uint8_t>& bytes = m_state->bytes;
    for (size_t i = 0; i < size; ++i) {
        // Offset is compared first, so the subtraction can't wrap below zero.
        out[i] = offset < bytes.size() && i < bytes.size() - offset ? bytes[offset + i] : 0;
    }
}

// Bytes past the end are dropped. Units, faults and power are passed by.
void CabinetTestMemory::Poke(uint64_t offset, const void* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    std::vector<uint8_t>& bytes = m_state->bytes;
    for (size_t i = 0; i < size && offset < bytes.size() && i < bytes.size() - offset; ++i) {
        bytes[offset + i] = in[i];
    }
}

// Copies both areas under one lock, so they belong to the same moment.
CabinetTestMemory::Contents CabinetTestMemory::GetContents() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return {m_state->bytes, m_state->config};
}

void CabinetTestMemory::SetContents(const Contents& contents) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->bytes = contents.bytes;
    // Shorter contents are filled with zeros and longer ones cut, because Run and Land count on
    // the fixed sizes.
    m_state->bytes.resize(CabinetMemorySize(m_state->memory), 0);
    m_state->config = contents.config;
    m_state->config.resize(kCabinetEepromConfigSize, 0);
}

int CabinetTestMemory::requests() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

int CabinetTestMemory::reads() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->reads;
}

int CabinetTestMemory::writes() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->writes;
}

int CabinetTestMemory::controls(uint32_t code) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto it = m_state->controls.find(code);
    return it == m_state->controls.end() ? 0 : it->second;
}

// Also restarts the numbering that a planned power cut is compared with.
void CabinetTestMemory::ResetCounts() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->requests = 0;
    m_state->reads = 0;
    m_state->writes = 0;
    m_state->controls.clear();
}

// `write` counts from the last ResetCounts, not from this call: after 5 writes, 6 hits the next
// one and 5 never matches. 0 takes the plan back.
void CabinetTestMemory::CutPowerAt(int write, uint32_t landed_units) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->cut_at = write;
    m_state->cut_units = landed_units;
}

// Takes effect from the next request and drops a planned cut. Held requests stay held.
void CabinetTestMemory::CutPower() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->power_lost = true;
    m_state->cut_at = 0;
}

bool CabinetTestMemory::power_lost() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->power_lost;
}

void CabinetTestMemory::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Faults are tried in the order they were added.
    m_state->faults.push_back(fault);
}

// Requests that a fault already holds stay pending.
void CabinetTestMemory::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->faults.clear();
}

int CabinetTestMemory::pending() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->held.size());
}

// Changes only the answer to a geometry request, not the size of the memory.
void CabinetTestMemory::SetGeometry(const CabinetDiskGeometry& geometry) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->geometry = geometry;
}

void CabinetTestMemory::ClearGeometry() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->geometry.reset();
}

// Like a restart after a power loss: the contents, counts, held requests and set geometry are
// kept.
void CabinetTestMemory::StartAfresh() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->power_lost = false;
    m_state->cut_at = 0;
    m_state->faults.clear();
}

CabinetTestMemory& CabinetTestMemories::operator[](CabinetMemoryKind memory) const {
    switch (memory) {
    case CabinetMemoryKind::kSram:
        return *sram;
    case CabinetMemoryKind::kDs:
        return *ds;
    case CabinetMemoryKind::kEeprom:
        break;
    }
    return *eeprom;
}

// The caller shares ownership with the table, so it can still inspect the memories after others
// have been installed. Handles opened earlier keep their old model.
CabinetTestMemories CabinetInstallTestMemories() {
    CabinetTestMemories memories{std::make_shared<CabinetTestMemory>(CabinetMemoryKind::kEeprom),
                                 std::make_shared<CabinetTestMemory>(CabinetMemoryKind::kSram),
                                 std::make_shared<CabinetTestMemory>(CabinetMemoryKind::kDs)};
    CabinetSetMemoryDevice(CabinetMemoryKind::kEeprom, memories.eeprom);
    CabinetSetMemoryDevice(CabinetMemoryKind::kSram, memories.sram);
    CabinetSetMemoryDevice(CabinetMemoryKind::kDs, memories.ds);
    return memories;
}

}  // namespace plat
