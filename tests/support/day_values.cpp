// Record images from named values, and the headless console.
#include "day_values.h"

#include "screen/terminal.h"

#include <algorithm>

#include "data/exit_path.h"
#include "screen/console.h"
#include "sample_days.h"

DayRecord DayRecordOf(const DayValues& values) {
    DayRecord record;
    std::size_t stored = std::min<std::size_t>(values.Date.size(), 8);
    // A negative DateLength stores the number of characters kept, at most 8. Other values go in as
    // given, so 250 can stand beside a one-character date.
    std::size_t length = values.DateLength < 0 ? stored : static_cast<std::size_t>(values.DateLength);
    record.Bytes[0] = static_cast<uint8_t>(length);
    std::copy_n(values.Date.begin(), stored, record.Bytes.begin() + 1);
    PutField16(record, 19, static_cast<uint16_t>(values.ActiveMinutes));
    PutField16(record, 21, static_cast<uint16_t>(values.Calls));
    PutField16(record, 23, static_cast<uint16_t>(values.NewUsers));
    PutField16(record, 25, static_cast<uint16_t>(values.PublicPosts));
    PutField16(record, 27, static_cast<uint16_t>(values.PrivatePosts));
    PutField16(record, 29, static_cast<uint16_t>(values.NetPosts));
    PutField16(record, 31, static_cast<uint16_t>(values.CriticalErrors));
    PutField16(record, 33, static_cast<uint16_t>(values.Uploads));
    PutField16(record, 35, static_cast<uint16_t>(values.Downloads));
    PutField32(record, 37, values.UploadKBytes);
    PutField32(record, 41, values.DownloadKBytes);
    if (values.Opaque != 0) {
        auto mark = [&](std::size_t offset) {
            record.Bytes[offset] = static_cast<uint8_t>(values.Opaque + offset);
        };
        // Filling starts after the counted characters: date "1/7" with Opaque 0x63 sets offsets 4
        // to 8 to 0x67 to 0x6B. A length of 8 or more starts at 9, so no date byte is marked.
        for (std::size_t offset = 1 + std::min<std::size_t>(length, 8); offset <= 8; ++offset)
            mark(offset);
        for (std::size_t offset = 9; offset <= 18; ++offset) mark(offset);
        // These are the upper halves of the two 32-bit fields, so marking must follow PutField32.
        // UploadKBytes 70000 keeps only its low half, 4464, once Opaque is set.
        for (std::size_t offset : {39, 40, 43, 44}) mark(offset);
    }
    return record;
}

std::string BytesOf(const DayRecord& record) {
    return std::string(record.Bytes.begin(), record.Bytes.end());
}

std::string BytesOf(const std::vector<DayRecord>& records) {
    std::string bytes;
    for (const DayRecord& record : records) bytes += BytesOf(record);
    return bytes;
}

std::string StatusImage(const std::string& dataPath, const DayRecord& today, std::size_t size) {
    // The BBS's layout, written out here rather than taken from the program's constants.
    std::string image(5666, '\0');
    image[0] = static_cast<char>(static_cast<uint8_t>(dataPath.size()));
    // Replacing as many bytes as the path has keeps the image's length, so offset 5417 stays
    // right.
    image.replace(1, dataPath.size(), dataPath);
    image.replace(5417, 45, BytesOf(today));
    // Cutting comes last: size 5440 leaves the first 23 bytes of today's record.
    image.resize(size, '\0');
    return image;
}

void ConnectConsoleToExitPath() {
    // The lambda asks for the failure cause when the exit runs, not when it is registered.
    SetConsoleExits({ExitProgram, [] { ExitWithoutTerminal(TerminalFailureCause()); }});
    SetExitCloser(CloseConsole);
}

void StartHeadlessConsole() {
    SetConsoleBackend(ConsoleBackend{});
    ConnectConsoleToExitPath();
    SetupConsole();
    ClearWindow();  // the first full-screen operation
}
