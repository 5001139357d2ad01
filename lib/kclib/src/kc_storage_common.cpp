/*
 * Turns driver statuses and lock waits into the result codes of the calling storage module.
 */
#include "kc_storage_common.h"

namespace kcstorage {

int32_t MapStatus(KcyStatus status, bool write, const Codes& codes) {
    switch (status) {
    case KCY_STATUS_NG:
        return codes.device;
    case KCY_STATUS_ERR_SIZE:
    case KCY_STATUS_ERR_RANGE:
        return RangeCode(write, codes);
    case KCY_STATUS_ERR_WRITE:
        return codes.write;
    case KCY_STATUS_ERR_READ:
        return codes.read;
    default:
        return kcStatusFromKcy(status);
    }
}

int32_t Lock(plat::NamedLock* lock, uint32_t wait_ms, const Codes& codes) {
    const int wait = plat::NamedLockWait(lock, wait_ms);
    if (wait == plat::kWaitTimeout)
        return codes.timeout;
    // An abandoned lock counts as held: its last owner ended without releasing it, but ownership
    // has still passed to this caller, who must release it.
    if (wait != plat::kWaitObject0 && wait != plat::kWaitAbandoned)
        return codes.device;
    return 0;
}

} // namespace kcstorage
