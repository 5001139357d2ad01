// What both memory backends share: the memories' layout and the decoding of a request into
// one operation on a memory's bytes, with the errors of the contract (cabinet_memory.h).
#pragma once

#include <cstdint>

#include "platform/cabinet_memory.h"

namespace plat {
namespace memory_detail {

enum class Op {
    kRead,         // `size` bytes at `offset` into `output`
    kWrite,        // `size` bytes of `input` at `offset`
    kGeometry,     // the geometry record into `output`
    kConfigRead,   // the configuration space into `output`
    kConfigWrite,  // `input` over the configuration space
    kNone,         // nothing to do
};

struct Operation {
    Op op = Op::kNone;
    uint64_t offset = 0;
    uint32_t size = 0;
    const uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    uint32_t transferred = 0;  // what a successful request answers
};

// Decodes `info` for `memory`. kErrorSuccess with `*operation` set; else the error, with
// `*refuse` telling whether the issuing call refuses it (an unknown control code) rather than
// the request finishing with it.
long Decode(CabinetMemoryKind memory, const CabinetRequestInfo& info, Operation* operation, bool* refuse);

// The file name of the memory in the state directory.
const char* FileName(CabinetMemoryKind memory);
const char* ConfigFileName();

}  // namespace memory_detail
}  // namespace plat
