// Saving: the day log on disk is copied record by record to HISTREC.BAK, then the day
// log is rewritten from the table. Returns only when the whole save has succeeded.
#pragma once

void SaveDayLog();
