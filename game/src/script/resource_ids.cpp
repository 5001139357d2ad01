#include "script/resource_ids.h"

#include "app/script_mgr.h"

namespace {

// The bank stores lead the table: "BANK_<name>" then "<name>", for banks 0..102 in order.
const ScriptResourceId* BankStore(int bank) { return &kScriptResourceIds[bank * 2 + 1]; }

}  // namespace

void ScriptRegisterResourceIds() {
    for (int i = 0; i < kScriptResourceIdCount; ++i) {
        const ScriptResourceId& id = kScriptResourceIds[i];
        if (id.text) {
            ScriptMgr_SetGlobalString(id.name, id.name);
        } else {
            ScriptMgr_SetGlobalNumber(id.name, id.value);
        }
    }
}

const char* ScriptGetResourceBankName(int bank) {
    return bank >= 0 && bank < SCRIPT_BANK_COUNT ? BankStore(bank)->name : nullptr;
}
