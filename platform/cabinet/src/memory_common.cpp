// The memories' layout and request decoding, shared by the file and test backends.
#include "memory_common.h"

#include <cstddef>
#include <cstring>

namespace plat {

namespace {

struct MemoryInfo {
    const CabinetClassId* id;
    const char16_t* path;
    uint64_t size;
    uint32_t unit;
    const char* file_name;
};

const MemoryInfo& Info(CabinetMemoryKind memory) {
    static const MemoryInfo kInfo[] = {
        {&kCabinetEepromClass, u"\\\\?\\cabinet#memory#eeprom", kCabinetEepromSize, kCabinetEepromUnit, "eeprom.bin"},
        {&kCabinetSramClass, u"\\\\?\\cabinet#memory#sram", kCabinetSramSize, kCabinetSramUnit, "sram.bin"},
        {&kCabinetDsClass, u"\\\\?\\cabinet#memory#ds", kCabinetDsSize, kCabinetDsUnit, "ds.bin"},
    };
    switch (memory) {
    case CabinetMemoryKind::kSram:
        return kInfo[1];
    case CabinetMemoryKind::kDs:
        return kInfo[2];
    case CabinetMemoryKind::kEeprom:
        break;
    }
    return kInfo[0];
}

}  // namespace

const CabinetClassId& CabinetMemoryClass(CabinetMemoryKind memory) { return *Info(memory).id; }
const char16_t* CabinetMemoryPath(CabinetMemoryKind memory) { return Info(memory).path; }
uint64_t CabinetMemorySize(CabinetMemoryKind memory) { return Info(memory).size; }
uint32_t CabinetMemoryUnit(CabinetMemoryKind memory) { return Info(memory).unit; }

CabinetDiskGeometry CabinetMemoryGeometry(CabinetMemoryKind memory) {
    const MemoryInfo& info = Info(memory);
    CabinetDiskGeometry geometry{};
    geometry.cylinders = static_cast<int64_t>(info.size / info.unit);
    geometry.media_type = kCabinetFixedMedia;
    geometry.tracks_per_cylinder = 1;
    geometry.sectors_per_track = 1;
    geometry.bytes_per_sector = info.unit;
    return geometry;
}

namespace memory_detail {

const char* FileName(CabinetMemoryKind memory) { return Info(memory).file_name; }
const char* ConfigFileName() { return "eeprom-config.bin"; }

namespace {

long DecodeTransfer(const MemoryInfo& info, const CabinetRequestInfo& request, Operation* operation) {
    const bool read = request.kind == CabinetRequestKind::kRead;
    const uint32_t size = read ? request.output_size : request.input_size;
    if (request.offset % info.unit != 0) {
        return kErrorOffsetAlignmentViolation;
    }
    if (size % info.unit != 0) {
        return kErrorInvalidAccess;
    }
    if (request.offset >= info.size) {
        return kErrorInvalidParameter;
    }
    // offset < size here, so the subtraction does not wrap.
    if (size > info.size - request.offset) {
        return kErrorInvalidBlockLength;
    }
    operation->offset = request.offset;
    operation->size = size;
    operation->transferred = size;
    if (size == 0) {
        operation->op = Op::kNone;
    } else if (read) {
        operation->op = Op::kRead;
        operation->output = static_cast<uint8_t*>(request.output);
    } else {
        operation->op = Op::kWrite;
        operation->input = static_cast<const uint8_t*>(request.input);
    }
    return kErrorSuccess;
}

bool NoData(const CabinetRequestInfo& request) { return request.input_size == 0 && request.output_size == 0; }

long DecodeDsCommand(const MemoryInfo& info, const CabinetRequestInfo& request, Operation* operation, bool* refuse) {
    const uint64_t units = info.size / info.unit;
    switch (request.code) {
    case kCabinetDsSetup:
    case kCabinetDsControl:
    case kCabinetDsReset:
        if (!NoData(request)) {
            return kErrorInvalidParameter;
        }
        operation->op = Op::kNone;
        return kErrorSuccess;
    case kCabinetDsReadUnit: {
        if (request.input_size != 4 || request.output_size < info.unit) {
            return kErrorInvalidParameter;
        }
        uint32_t unit;
        std::memcpy(&unit, request.input, sizeof unit);
        if (unit >= units) {
            return kErrorInvalidParameter;
        }
        operation->op = Op::kRead;
        operation->offset = uint64_t(unit) * info.unit;
        operation->size = info.unit;
        operation->output = static_cast<uint8_t*>(request.output);
        operation->transferred = info.unit;
        return kErrorSuccess;
    }
    case kCabinetDsWriteUnit:
    case kCabinetDsWriteUnit2: {
        if (request.input_size != sizeof(CabinetDsWriteBlock) || request.output_size != 0) {
            return kErrorInvalidParameter;
        }
        const uint8_t* block = static_cast<const uint8_t*>(request.input);
        uint32_t length;
        uint32_t unit;
        std::memcpy(&length, block + offsetof(CabinetDsWriteBlock, length), sizeof length);
        std::memcpy(&unit, block + offsetof(CabinetDsWriteBlock, unit), sizeof unit);
        if (length != sizeof(CabinetDsWriteBlock) || unit >= units) {
            return kErrorInvalidParameter;
        }
        operation->op = Op::kWrite;
        operation->offset = uint64_t(unit) * info.unit;
        operation->size = info.unit;
        operation->input = block + offsetof(CabinetDsWriteBlock, data);
        operation->transferred = 0;
        return kErrorSuccess;
    }
    default:
        *refuse = true;
        return kErrorInvalidFunction;
    }
}

}  // namespace

long Decode(CabinetMemoryKind memory, const CabinetRequestInfo& request, Operation* operation, bool* refuse) {
    const MemoryInfo& info = Info(memory);
    *operation = Operation{};
    *refuse = false;
    if (request.kind != CabinetRequestKind::kControl) {
        if (memory == CabinetMemoryKind::kDs) {
            return kErrorInvalidFunction;
        }
        return DecodeTransfer(info, request, operation);
    }
    if (request.code == kCabinetDiskGetGeometry) {
        if (request.input_size != 0) {
            return kErrorInvalidParameter;
        }
        if (request.output_size < sizeof(CabinetDiskGeometry)) {
            return kErrorInsufficientBuffer;
        }
        operation->op = Op::kGeometry;
        operation->output = static_cast<uint8_t*>(request.output);
        operation->transferred = sizeof(CabinetDiskGeometry);
        return kErrorSuccess;
    }
    if (memory == CabinetMemoryKind::kDs) {
        return DecodeDsCommand(info, request, operation, refuse);
    }
    if (memory == CabinetMemoryKind::kEeprom && request.code == kCabinetEepromConfigRead) {
        if (request.input_size != 0 || request.output_size < kCabinetEepromConfigSize) {
            return kErrorInvalidParameter;
        }
        operation->op = Op::kConfigRead;
        operation->size = kCabinetEepromConfigSize;
        operation->output = static_cast<uint8_t*>(request.output);
        operation->transferred = kCabinetEepromConfigSize;
        return kErrorSuccess;
    }
    if (memory == CabinetMemoryKind::kEeprom && request.code == kCabinetEepromConfigWrite) {
        if (request.input_size != kCabinetEepromConfigSize || request.output_size != 0) {
            return kErrorInvalidParameter;
        }
        operation->op = Op::kConfigWrite;
        operation->size = kCabinetEepromConfigSize;
        operation->input = static_cast<const uint8_t*>(request.input);
        operation->transferred = 0;
        return kErrorSuccess;
    }
    *refuse = true;
    return kErrorInvalidFunction;
}

}  // namespace memory_detail
}  // namespace plat
