// Writes a demo BBS directory: STATUS.DAT naming "gfiles/" as its data directory, with
// today's figures, and gfiles/Hist.dat with a few hundred days. The values are made to
// show what the editor must handle: zero and negative counts, large kilobyte figures,
// short and damaged dates, and bytes the editor never interprets.
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sample_days.h"

namespace {

constexpr int DaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::string TwoDigits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string DateText(int month, int day, int year) {
    return TwoDigits(month) + "/" + TwoDigits(day) + "/" + TwoDigits(year % 100);
}

bool WriteFile(const std::string& path, const uint8_t* bytes, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_bbs DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    mkdir((dir + "/gfiles").c_str(), 0777);

    uint32_t seed = 1992;
    std::vector<DayRecord> days;
    int year = 2026, month = 1, day = 1;
    for (int n = 0; n < 357; ++n) {  // 1 January to 23 December
        days.push_back(MakeSampleDay(DateText(month, day, year), seed));
        if (++day > DaysInMonth[month - 1]) {
            day = 1;
            ++month;
        }
    }
    // A handful of days that show the awkward cases near the top of the list.
    PutField16(days[1], 19, -10000);        // negative minutes: six characters wide
    PutField16(days[2], 21, 12345);         // five-digit calls
    PutField16(days[3], 19, 756);           // 52%, the rounding case
    PutField16(days[4], 33, 3);             // uploads with 70000 KB: shows its low 16 bits, 4464
    PutField32(days[4], 37, 70000);
    PutField16(days[5], 35, 0);             // downloads 0 with kilobytes that must not show
    PutField32(days[5], 41, 500);
    PutDate(days[6], "1/7/26");        // a short date
    PutField16(days[7], 23, 123);           // three-digit new users
    PutField16(days[8], 31, 7);             // critical errors
    PutField16(days[9], 25, -5);            // negative posts
    days[10].Bytes[0] = 12;                  // a damaged date length byte
    PutField16(days[11], 19, 1440);         // a full day
    for (std::size_t i = 1; i < 9; ++i) days[12].Bytes[i] = static_cast<uint8_t>("12/31/25"[i - 1]);
    days[12].Bytes[0] = 5;                   // date bytes past the length: "12/31" shown

    std::array<uint8_t, 5666> status{};
    const char dataPath[] = "gfiles/";
    status[0] = static_cast<uint8_t>(std::strlen(dataPath));
    std::memcpy(&status[1], dataPath, std::strlen(dataPath));
    for (std::size_t i = 64; i < 5417; ++i) status[i] = static_cast<uint8_t>(i * 7);
    DayRecord today = MakeSampleDay(DateText(12, 24, 2026), seed);
    std::memcpy(&status[5417], today.Bytes.data(), today.Bytes.size());

    std::vector<uint8_t> log;
    for (const DayRecord& r : days) log.insert(log.end(), r.Bytes.begin(), r.Bytes.end());
    if (!WriteFile(dir + "/STATUS.DAT", status.data(), status.size()) ||
        !WriteFile(dir + "/gfiles/Hist.dat", log.data(), log.size())) {
        std::perror(dir.c_str());
        return 1;
    }
    std::printf("%s: STATUS.DAT and gfiles/Hist.dat with %zu days\n", dir.c_str(), days.size());
    return 0;
}
