// Saving: the day log on disk is copied record by record to HISTREC.BAK, then the day
// log is rewritten from the table. Returns only when the whole save has succeeded.
#pragma once

// New files are written beside the file they replace, so the rename stays within one
// directory; under a fixed name, so one left by a crash is found and removed next time.
inline constexpr char NewFileSuffix[] = ".new";

void SaveDayLog();
