// The suspect-record rule: medians by selection over a fixed scratch array, so no
// allocation and a linear pass per count.
#include "data/suspect_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// FindSuspectRecords holds index 0 against the minutes of a day, so active minutes must stay
// first; the same index picks a field's Spread and its entry in Why.
const std::array<SuspectField, SuspectFieldCount> SuspectFields = {{
    {"active minutes", ActiveMinutes},
    {"calls", Calls},
    {"new users", NewUsers},
    {"critical errors", CriticalErrors},
    {"public posts", PublicPosts},
    {"private posts", PrivatePosts},
    {"net posts", NetPosts},
    {"uploads", Uploads},
    {"downloads", Downloads},
}};

namespace {

// Shared by every call and reordered by Median, so two calls must not overlap.
std::array<int32_t, DayTableCapacity + 1> Scratch;

// The lower median of Scratch[0..count).
int32_t Median(std::size_t count) {
    // count must be at least 1. For 20 values this is index 9, the tenth smallest, so the median
    // is a value that occurs, not a mean of two.
    const auto middle = Scratch.begin() + static_cast<std::ptrdiff_t>((count - 1) / 2);
    std::nth_element(Scratch.begin(), middle, Scratch.begin() + static_cast<std::ptrdiff_t>(count));
    return *middle;
}

FieldSpread SpreadOf(const DayTableArray& table, std::size_t count, const SuspectField& field) {
    FieldSpread spread;
    for (std::size_t i = 0; i < count; ++i) Scratch[i] = field.Value(table[i]);
    spread.Median = Median(count);
    // Distances are taken from the table again, since Median has reordered Scratch.
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t distance = field.Value(table[i]) - spread.Median;
        Scratch[i] = distance < 0 ? -distance : distance;
    }
    spread.Deviation = Median(count);
    // A median of 58 and a deviation of 30 give 358, so 359 is the first value too high. The
    // counts are 16-bit, so this can't overflow.
    spread.Limit = spread.Median + FarFactor * std::max(spread.Deviation, int32_t{1});
    return spread;
}

}  // namespace

void FindSuspectRecords(const DayTableArray& table, int16_t last, SuspectRecords& found) {
    found.Count = 0;
    // A negative last still gives one record, slot 0. Entries of Why and Suspect from count on are
    // not written.
    const auto count = static_cast<std::size_t>(std::clamp<int16_t>(last, 0, DayTableCapacity)) + 1;
    // In a short log the default Limit, the largest int32_t, is above any 16-bit count, so
    // FarAbove is never set.
    for (std::size_t f = 0; f < SuspectFieldCount; ++f)
        found.Spread[f] = count >= SpreadFrom ? SpreadOf(table, count, SuspectFields[f]) : FieldSpread{};
    for (std::size_t slot = 0; slot < count; ++slot) {
        bool suspect = false;
        for (std::size_t f = 0; f < SuspectFieldCount; ++f) {
            const int32_t value = SuspectFields[f].Value(table[slot]);
            uint8_t why = NotSuspect;
            if (value < 0) why |= BelowZero;
            if (f == 0 && value > MostActiveMinutes) why |= MoreThanADay;
            if (value > found.Spread[f].Limit) why |= FarAbove;
            found.Why[slot][f] = why;
            suspect = suspect || why != NotSuspect;
        }
        found.Suspect[slot] = suspect;
        if (suspect) found.Slots[static_cast<std::size_t>(found.Count++)] = static_cast<int16_t>(slot);
    }
}

SuspectText DescribeSuspect(const SuspectRecords& found, const DayRecord& record, int16_t slot) {
    SuspectText text{};
    std::size_t used = 0;
    for (std::size_t f = 0; f < SuspectFieldCount && used + 1 < sizeof text.Chars; ++f) {
        const uint8_t why = found.Why[static_cast<std::size_t>(slot)][f];
        if (why == NotSuspect) continue;
        char limit[48];
        // One reason is shown per field, the first that holds: 1500 active minutes against a limit
        // of 900 read "over 1440".
        if (why & BelowZero)
            std::snprintf(limit, sizeof limit, "below 0");
        else if (why & MoreThanADay)
            std::snprintf(limit, sizeof limit, "over %d", MostActiveMinutes);
        else
            std::snprintf(limit, sizeof limit, "over the usual %d", static_cast<int>(found.Spread[f].Limit));
        const int n = std::snprintf(text.Chars + used, sizeof text.Chars - used, "%s%s %d (%s)", used == 0 ? "" : ", ",
                                    SuspectFields[f].Name, SuspectFields[f].Value(record), limit);
        // snprintf returns the length it wanted, so a cut text puts used on the final NUL and the
        // loop ends.
        if (n > 0) used = std::min(sizeof text.Chars - 1, used + static_cast<std::size_t>(n));
    }
    return text;
}
