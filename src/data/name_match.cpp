// The case-blind lookup of one name in a directory, through the file-call table.
#include "data/name_match.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "data/file_calls.h"

// Walks the directory's raw records a buffer at a time and takes the first match, so among names
// differing only in case the listing order decides; a failed open or read gives false, just like a
// missing name.
bool FindCaseInsensitive(int directory, const char* name, std::size_t nameLength, char* found) {
    const int fd = OpenRetrying(directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    alignas(8) char buffer[8192];
    bool matched = false;
    for (;;) {
        const ssize_t got = FileCalls.ReadDirectory(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t offset = 0; offset < got && !matched;) {
            // A record that does not fit what was read ends the listing.
            constexpr auto header = static_cast<ssize_t>(offsetof(dirent64, d_name));
            if (got - offset <= header) break;
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            // A zero length must stop here too, or offset would never advance.
            if (entry->d_reclen <= header || entry->d_reclen > got - offset) break;
            const auto limit = static_cast<std::size_t>(entry->d_reclen - header);
            // Equal lengths rule out mere prefixes: for "status.dat" (10), "STATUS.DAT" matches
            // but "status.dat.bak" (14) does not.
            if (strnlen(entry->d_name, limit) == nameLength && strncasecmp(entry->d_name, name, nameLength) == 0) {
                // No terminator is written; the byte after the name stays the caller's.
                std::memcpy(found, entry->d_name, nameLength);
                matched = true;
            }
            offset += entry->d_reclen;
        }
        if (matched) break;
    }
    FileCalls.Close(fd);
    return matched;
}
