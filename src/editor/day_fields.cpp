// Finding a figure by the name a command line gives.
#include "editor/day_fields.h"

#include <cstring>

int FindDayField(const char* name) {
    for (std::size_t i = 0; i < DayFields.size(); ++i)
        if (std::strcmp(DayFields[i].Name, name) == 0) return static_cast<int>(i);
    return -1;
}
