// Shared between the backup manager's source files; not for other callers.
#pragma once

#include <cstdint>

// The ticket-value table value (thousandths of the currency unit) and the credit price in
// hundredths, read from the settings record whether or not the manager exists.
uint32_t BackupSettings_TicketValueUnits();
uint64_t BackupSettings_CreditPriceHundredths();

// Writes the default best entries and top-ten tables of the three difficulty modes into a
// 1024-byte ranking image.
void BackupRanking_WriteDefaultTables(uint8_t* ranking);
