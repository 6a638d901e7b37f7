// The output file's steps, each relative to the directory it was found in, as the
// save's are: a name swapped for a link or a directory after the look is replaced by
// the rename or refuses it, never followed.
#include "data/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/file_replace.h"
#include "data/record_io.h"

namespace {

// A new file's mode before the owner's umask, as a shell's redirect makes it.
constexpr mode_t NewOutputMode = 0666;

// The name to use, made absolute from the current directory (-C moves only where the
// BBS's names start, not the operator's).
IoStatus AbsoluteName(const char* name, std::array<char, MaxFileName>& absolute) {
    const std::size_t length = std::strlen(name);
    std::size_t at = 0;
    if (name[0] != '/') {
        if (getcwd(absolute.data(), absolute.size()) == nullptr) return IoFailure(FileOperation::Open);
        at = std::strlen(absolute.data());
        if (at > 0 && absolute[at - 1] != '/') absolute[at++] = '/';
    }
    if (at + length >= absolute.size()) return IoFailureOf(ENAMETOOLONG, FileOperation::Open);
    std::memcpy(absolute.data() + at, name, length + 1);
    return {};
}

// ".XXXXXX" with six letters or digits from the kernel's random source.
bool RandomSuffix(char (&suffix)[8]) {
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    suffix[0] = '.';
    for (std::size_t i = 0; i < sizeof bytes; ++i) suffix[i + 1] = Letters[bytes[i] % (sizeof Letters - 1)];
    suffix[7] = '\0';
    return true;
}

}  // namespace

IoStatus StartOutputFile(const char* name, OutputFile& output) {
    std::array<char, MaxFileName> absolute;
    if (IoStatus status = AbsoluteName(name, absolute); status != 0) return status;
    RecordFile& target = output.Target;
    BindFileName(target, nullptr, 0, absolute.data());
    target.Exact = true;
    if (target.Name[target.LeafAt] == '\0') return IoRefusal(FileOperation::Check, EISDIR);
    if (IoStatus status = AnchorFile(target); status != 0) return status;
    // What is there now decides the owner and mode; nothing there: the directory's owner.
    NameInfo there;
    const IoStatus looked = LookAtName(target, there);
    if (looked != 0 && looked.Errno != ENOENT) return looked;
    if (looked == 0) {
        if (IoStatus status = CheckReplaceable(target, FileIdentity{}); status != 0) return status;
        output.Like = there.Identity;
    } else {
        struct stat directory;
        if (FileCalls.Stat(target.Directory, &directory) != 0) return IoFailure(FileOperation::Stat);
        const mode_t mask = umask(0);
        umask(mask);
        output.Like = IdentityOf(directory);
        output.Like.Mode = NewOutputMode & ~mask;
    }
    IoStatus made = IoFailureOf(EEXIST, FileOperation::Open);
    for (int attempt = 0; attempt < 16 && made.Errno == EEXIST; ++attempt) {
        char suffix[8];
        if (!RandomSuffix(suffix)) return IoFailure(FileOperation::Open);
        if (IoStatus status = BindFileBeside(target, suffix, output.Fresh); status != 0) return status;
        made = CreateNewFile(output.Fresh, 1);
    }
    if (made != 0) return made;
    if (IoStatus status = GiveOwnerAndMode(output.Fresh, output.Like); status != 0) {
        AbandonOutputFile(output);
        return status;
    }
    return {};
}

IoStatus FinishOutputFile(OutputFile& output) {
    if (IoStatus status = FlushFile(output.Fresh); status != 0) return status;
    if (IoStatus status = CloseFile(output.Fresh); status != 0) return status;
    if (IoStatus status = RenameFile(output.Fresh, output.Target); status != 0) return status;
    return FlushDirectory(output.Target);
}

void AbandonOutputFile(OutputFile& output) {
    if (output.Fresh.Fd >= 0) CloseFile(output.Fresh);
    RemoveFile(output.Fresh);
}

const char* OutputRefusalWhat(const IoStatus& status) {
    // By the errno CheckReplaceable gives each kind of name.
    struct What {
        int Errno;
        const char* Text;
    };
    constexpr What Whats[] = {
        {ELOOP, "a symbolic link"},       {EISDIR, "a directory"},
        {ENXIO, "not a regular file"},    {EMLINK, "a file with more than one name"},
        {EACCES, "read-only"},
    };
    for (const What& what : Whats)
        if (what.Errno == status.Errno) return what.Text;
    return "not a file that may be replaced";
}
