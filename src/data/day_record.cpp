// Field decoding for the day and status records, and the table they are loaded into.
#include "data/day_record.h"

#include <algorithm>
#include <bit>

StatusRecord Status;
// Page-aligned: the C library's compares cost a different number of instructions with
// where their operands fall in a page, so the figures of every key would otherwise move
// with unrelated changes to the program's data.
alignas(4096) DayTableArray DayTable;
int16_t DayCount = 0;

namespace {

// Field offsets inside the 45-byte day record.
constexpr std::size_t DateOffset = 0;
constexpr std::size_t ActiveMinutesOffset = 19;
constexpr std::size_t CallsOffset = 21;
constexpr std::size_t NewUsersOffset = 23;
constexpr std::size_t PublicPostsOffset = 25;
constexpr std::size_t PrivatePostsOffset = 27;
constexpr std::size_t NetPostsOffset = 29;
constexpr std::size_t CriticalErrorsOffset = 31;
constexpr std::size_t UploadsOffset = 33;
constexpr std::size_t DownloadsOffset = 35;
constexpr std::size_t UploadKBytesOffset = 37;
constexpr std::size_t DownloadKBytesOffset = 41;

template <std::size_t Offset>
uint16_t Unsigned16(const DayRecord& record) {
    static_assert(Offset + 2 <= DayRecordSize);
    return static_cast<uint16_t>(record.Bytes[Offset] | (record.Bytes[Offset + 1] << 8));
}

template <std::size_t Offset>
int16_t Signed16(const DayRecord& record) {
    return static_cast<int16_t>(Unsigned16<Offset>(record));
}

}  // namespace

uint8_t DateLength(const DayRecord& record) { return record.Bytes[DateOffset]; }

std::size_t DateShownLength(const DayRecord& record) {
    return std::min<std::size_t>(DateLength(record), DateMaxLength);
}

const uint8_t* DateChars(const DayRecord& record) { return &record.Bytes[DateOffset + 1]; }

void SetDateLength(DayRecord& record, uint8_t length) { record.Bytes[DateOffset] = length; }

int16_t ActiveMinutes(const DayRecord& r) { return Signed16<ActiveMinutesOffset>(r); }
int16_t Calls(const DayRecord& r) { return Signed16<CallsOffset>(r); }
int16_t NewUsers(const DayRecord& r) { return Signed16<NewUsersOffset>(r); }
int16_t PublicPosts(const DayRecord& r) { return Signed16<PublicPostsOffset>(r); }
int16_t PrivatePosts(const DayRecord& r) { return Signed16<PrivatePostsOffset>(r); }
int16_t NetPosts(const DayRecord& r) { return Signed16<NetPostsOffset>(r); }
int16_t CriticalErrors(const DayRecord& r) { return Signed16<CriticalErrorsOffset>(r); }
int16_t Uploads(const DayRecord& r) { return Signed16<UploadsOffset>(r); }
int16_t Downloads(const DayRecord& r) { return Signed16<DownloadsOffset>(r); }
uint16_t UploadKBytes(const DayRecord& r) { return Unsigned16<UploadKBytesOffset>(r); }
uint16_t DownloadKBytes(const DayRecord& r) { return Unsigned16<DownloadKBytesOffset>(r); }

uint8_t DataPathLength(const StatusRecord& record) { return record.Bytes[0]; }

const uint8_t* DataPathChars(const StatusRecord& record) { return &record.Bytes[1]; }

DayRecord TodayRecord(const StatusRecord& record) {
    DayRecord today;
    std::copy_n(record.Bytes.begin() + TodayRecordOffset, DayRecordSize, today.Bytes.begin());
    return today;
}

// ---- The per-cent column ----

namespace {

// x rounded to 40 significant bits: a mantissa in [2^39, 2^40) and a binary exponent,
// the value being Mantissa * 2^Exponent; zero has mantissa 0.
struct Binary40 {
    uint64_t Mantissa;
    int Exponent;
};

constexpr uint64_t MantissaLow = uint64_t{1} << 39;
constexpr uint64_t MantissaHigh = uint64_t{1} << 40;

// value * 2^exponent rounded to 40 significant bits, halves to the larger magnitude.
Binary40 Round40(uint64_t value, int exponent) {
    if (value == 0) return {0, 0};
    int surplus = static_cast<int>(std::bit_width(value)) - 40;
    if (surplus <= 0) return {value << -surplus, exponent + surplus};
    uint64_t kept = value >> surplus;
    uint64_t dropped = value & ((uint64_t{1} << surplus) - 1);
    if (dropped >= uint64_t{1} << (surplus - 1)) ++kept;
    if (kept == MantissaHigh) return {MantissaLow, exponent + surplus + 1};
    return {kept, exponent + surplus};
}

// m / 1440 rounded to 40 significant bits: scale m up until the quotient has 40 bits,
// and round the quotient by its remainder.
Binary40 DivideBy1440(uint64_t minutes) {
    if (minutes == 0) return {0, 0};
    int shift = 0;
    while ((minutes << shift) / 1440 < MantissaLow) ++shift;
    uint64_t scaled = minutes << shift;
    uint64_t quotient = scaled / 1440;
    uint64_t remainder = scaled % 1440;
    if (remainder * 2 >= 1440) ++quotient;
    if (quotient == MantissaHigh) return {MantissaLow, 1 - shift};
    return {quotient, -shift};
}

// Nearest integer, halves away from zero (the value here is a magnitude).
uint64_t RoundToInteger(Binary40 value) {
    if (value.Exponent >= 0) return value.Mantissa << value.Exponent;
    int fraction = -value.Exponent;
    if (fraction > 41) return 0;  // below one half
    uint64_t whole = value.Mantissa >> fraction;
    uint64_t rest = value.Mantissa & ((uint64_t{1} << fraction) - 1);
    if (rest >= uint64_t{1} << (fraction - 1)) ++whole;
    return whole;
}

}  // namespace

int32_t PercentOfDay(int16_t minutes) {
    // Every step is symmetric in sign, so the work is done on the magnitude.
    uint64_t magnitude = minutes < 0 ? static_cast<uint64_t>(-int32_t{minutes})
                                     : static_cast<uint64_t>(minutes);
    Binary40 share = DivideBy1440(magnitude);
    Binary40 percent = Round40(share.Mantissa * 100, share.Exponent);
    auto result = static_cast<int32_t>(RoundToInteger(percent));
    return minutes < 0 ? -result : result;
}
