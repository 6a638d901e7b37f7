// The figures of a day by name, as the editor reads them: counts as signed 16-bit
// numbers, kilobytes as their low 16 bits, and the per-cent active figure the screen
// shows.
#include "editor/day_fields.h"

#include <cstring>

namespace {

template <auto Field>
int32_t As32(const DayRecord& record) {
    return Field(record);
}

int32_t PercentActive(const DayRecord& record) { return PercentOfDay(ActiveMinutes(record)); }

}  // namespace

const std::array<DayField, DayFieldCount> DayFields = {{
    {"minutes", As32<ActiveMinutes>},
    {"calls", As32<Calls>},
    {"percent_active", PercentActive},
    {"new_users", As32<NewUsers>},
    {"critical_errors", As32<CriticalErrors>},
    {"public_posts", As32<PublicPosts>},
    {"private_posts", As32<PrivatePosts>},
    {"net_posts", As32<NetPosts>},
    {"uploads", As32<Uploads>},
    {"upload_kb", As32<UploadKBytes>},
    {"downloads", As32<Downloads>},
    {"download_kb", As32<DownloadKBytes>},
}};

int FindDayField(const char* name) {
    for (std::size_t i = 0; i < DayFields.size(); ++i)
        if (std::strcmp(DayFields[i].Name, name) == 0) return static_cast<int>(i);
    return -1;
}
