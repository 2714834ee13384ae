// Puts every process-wide record of the tool back to its start-up state: the session record,
// the interface slots and clock divisor, the command, capture and frame buffers, the SPI
// tables, the last reply word, the SPI selection, the encoder picture, the auxiliary line's value, and the simulated interface (empty
// device list, handles numbered from 1 again, empty wire log). Fixtures call it at set-up, so a
// test binary also passes when all its cases run in one process.
#pragma once

void resetProcessRecords();
