// Result codes shared by the platform library's modules.
//
// Public (kc) modules answer 0 for success and negative codes for failure; module-specific codes
// continue below -4. Device-layer (kcy) modules answer 32-bit codes: 0 for success, positive
// values for information, values with the top bit set for failures.
#pragma once

#include <cstdint>

constexpr int32_t KC_LIB_STATUS_OK = 0;
constexpr int32_t KC_LIB_STATUS_NG = -1;
constexpr int32_t KC_LIB_STATUS_ERR_INVALID_PARAM = -2;
constexpr int32_t KC_LIB_STATUS_ERR_NO_INIT = -3;
constexpr int32_t KC_LIB_STATUS_ERR_ALREADY_INIT = -4;

using KcyStatus = uint32_t;

constexpr KcyStatus KCY_STATUS_OK = 0x00000000u;
constexpr KcyStatus KCY_STATUS_BUSY = 0x01000001u;
constexpr KcyStatus KCY_STATUS_CREATED = 0x70000003u;
constexpr KcyStatus KCY_STATUS_NG = 0x81000002u;
constexpr KcyStatus KCY_STATUS_ERR_INVALID_PARAM = 0x81000003u;
constexpr KcyStatus KCY_STATUS_ERR_NO_INIT = 0x81000004u;
constexpr KcyStatus KCY_STATUS_ERR_ALREADY_INIT = 0x81000005u;
constexpr KcyStatus KCY_STATUS_ERR_SIZE = 0x81000006u;
constexpr KcyStatus KCY_STATUS_ERR_RANGE = 0x81000007u;
constexpr KcyStatus KCY_STATUS_ERR_OPEN = 0x81000008u;
constexpr KcyStatus KCY_STATUS_ERR_OBJECT = 0x8100000Au;
constexpr KcyStatus KCY_STATUS_ERR_HARDWARE = 0x8100000Bu;
constexpr KcyStatus KCY_STATUS_ERR_WRITE = 0x8100000Du;
constexpr KcyStatus KCY_STATUS_ERR_READ = 0x8100000Eu;
constexpr KcyStatus KCY_STATUS_ERR_NODE_SUM = 0x8100000Fu;     // a bus node saw a sum error
constexpr KcyStatus KCY_STATUS_ERR_ACK_OVERFLOW = 0x81000010u; // a bus node's reply overflowed
constexpr KcyStatus KCY_STATUS_ERR_NOT_STARTED = 0x81000011u;
constexpr KcyStatus KCY_STATUS_ERR_TIMEOUT = 0x81000013u;
constexpr KcyStatus KCY_STATUS_ERR_TYPE = 0x81000014u;
constexpr KcyStatus KCY_STATUS_ERR_NOT_FOUND = 0x81000015u;
constexpr KcyStatus KCY_STATUS_ERR_CHARACTER = 0x81000016u;
constexpr KcyStatus KCY_STATUS_ERR_UNKNOWN_COMMAND = 0x81000017u; // a bus node did not know a command
// The last code of the device layer's failure range.
constexpr KcyStatus KCY_STATUS_LAST = 0x81000017u;

inline bool kcyStatusIsFailure(KcyStatus status) {
    return (status & 0x80000000u) != 0;
}

// The common mapping of device-layer codes to public codes: success and information to 0, the
// argument and initialisation failures to their public twins, every other failure to -1.
inline int32_t kcStatusFromKcy(KcyStatus status) {
    if (!kcyStatusIsFailure(status))
        return KC_LIB_STATUS_OK;
    switch (status) {
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    case KCY_STATUS_ERR_NO_INIT:
        return KC_LIB_STATUS_ERR_NO_INIT;
    case KCY_STATUS_ERR_ALREADY_INIT:
        return KC_LIB_STATUS_ERR_ALREADY_INIT;
    default:
        return KC_LIB_STATUS_NG;
    }
}
