// Field decoding for the day and status records, and the program's global state.
#include "data/day_record.h"

#include <algorithm>

StatusRecord Status;
DayTableArray DayTable;
int16_t DayCount = 0;
int16_t TopIndex = 0;
int16_t SelectedIndex = 0;
bool Edited = false;
bool QuitRequested = false;
bool ViewOnly = false;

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
