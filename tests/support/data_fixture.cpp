// Scratch directories, record images, child processes and the file-call injector used
// by the tests of loading, saving and the record files.
#include "data_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "data/record_file.h"
#include "screen/console.h"

namespace {

// Reads the pipe to its end, then waits for the child.
ChildResult Collect(pid_t pid, int readEnd) {
    ChildResult result;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.Output.append(buffer, static_cast<std::size_t>(n));
    }
    close(readEnd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.Status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.Status = 1000 + WTERMSIG(status);
    return result;
}

// Forks with the child's standard output on a pipe; returns the pid (0 in the child)
// and the parent's read end.
pid_t ForkWithPipe(int& readEnd) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);  // nothing buffered may be written twice
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        return 0;
    }
    close(ends[1]);
    readEnd = ends[0];
    return pid;
}


// --- the injector -------------------------------------------------------------------

FaultPlan Plan;
int CallsMade = 0;
int MatchingCalls = 0;
int KindCalls[static_cast<int>(FileCall::Any)] = {};
bool ReadFaultPending = false;   // a partial read moved the fault to the next read
bool WriteFaultPending = false;  // likewise for writes
std::map<int, std::string> OpenNames;  // descriptor -> last component of its name

std::string LastComponent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A descriptor opened before the injector was installed (a directory held since the
// load, say) goes by the name the system gives it.
std::string NameOf(int fd) {
    auto found = OpenNames.find(fd);
    if (found != OpenNames.end()) return found->second;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return {};
    target[length] = '\0';
    return LastComponent(target);
}

// Counts the call and tells whether it is the one to fail; a kill happens here.
bool Hit(FileCall kind, const std::string& file) {
    ++CallsMade;
    if (!Plan.File.empty() && file != Plan.File) return false;
    ++MatchingCalls;
    int nth = ++KindCalls[static_cast<int>(kind)];
    if (Plan.Nth <= 0) return false;
    int count = Plan.Kind == FileCall::Any ? MatchingCalls : nth;
    if (Plan.Kind != FileCall::Any && kind != Plan.Kind) return false;
    bool hit = Plan.FromNthOn ? count >= Plan.Nth : count == Plan.Nth;
    if (hit && Plan.Kill) kill(getpid(), SIGKILL);
    // Something done to the files just before the call, which then runs as it would.
    if (hit && Plan.Before) {
        Plan.Before();
        return false;
    }
    return hit;
}

int Fail() {
    errno = Plan.Errno;
    return -1;
}

// A read or write that is to fail: a partial transfer first when the plan asks for
// one, else the error (or nothing transferred when no errno is given).
template <typename Transfer>
ssize_t FailTransfer(bool hit, bool& pending, std::size_t count, Transfer transfer) {
    if (hit && Plan.Partial > 0 && !pending) {
        pending = true;
        return transfer(std::min(count, Plan.Partial));
    }
    if (hit || pending) {
        pending = false;
        if (Plan.Errno == 0) return 0;
        return Fail();
    }
    return transfer(count);
}

// A name taken in a directory goes by its last component; "." by the directory's own
// name, and a file opened again through /proc/self/fd/N by the name of descriptor N.
std::string NameIn(int directory, const char* path) {
    constexpr const char* SelfFd = "/proc/self/fd/";
    if (std::strncmp(path, SelfFd, std::strlen(SelfFd)) == 0)
        return NameOf(std::atoi(path + std::strlen(SelfFd)));
    if (std::strcmp(path, ".") == 0 || path[0] == '\0') return NameOf(directory);
    return LastComponent(path);
}

int FaultyOpen(int directory, const char* path, int flags, mode_t mode) {
    const std::string name = NameIn(directory, path);
    if (Hit(FileCall::Open, name)) return Fail();
    int fd = PosixFileCalls.Open(directory, path, flags, mode);
    if (fd >= 0) OpenNames[fd] = name;
    return fd;
}

ssize_t FaultyRead(int fd, void* buffer, std::size_t count) {
    bool hit = Hit(FileCall::Read, NameOf(fd));
    if (Plan.OneByteReads) count = std::min<std::size_t>(count, 1);
    return FailTransfer(hit, ReadFaultPending, count, [&](std::size_t n) {
        return PosixFileCalls.Read(fd, buffer, n);
    });
}

ssize_t FaultyWrite(int fd, const void* buffer, std::size_t count) {
    bool hit = Hit(FileCall::Write, NameOf(fd));
    if (Plan.OneByteWrites) count = std::min<std::size_t>(count, 1);
    return FailTransfer(hit, WriteFaultPending, count, [&](std::size_t n) {
        return PosixFileCalls.Write(fd, buffer, n);
    });
}

// The calls that only succeed or fail: the real call unless this one is to fail.
// Descriptor calls go by the descriptor's name, path calls by the path's last part.
template <FileCall Kind, auto Real, typename... Args>
auto FaultyOnDescriptor(int fd, Args... args) {
    if (Hit(Kind, NameOf(fd))) return static_cast<decltype(Real(fd, args...))>(Fail());
    return Real(fd, args...);
}

template <FileCall Kind, auto Real, typename... Args>
int FaultyInDirectory(int directory, const char* path, Args... args) {
    if (Hit(Kind, NameIn(directory, path))) return Fail();
    return Real(directory, path, args...);
}

// A look at the name itself counts as StatLink, one that follows a link as StatName.
int FaultyStatAt(int directory, const char* path, struct stat* info, int flags) {
    const FileCall kind = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? FileCall::StatLink : FileCall::StatName;
    if (Hit(kind, NameIn(directory, path))) return Fail();
    return PosixFileCalls.StatAt(directory, path, info, flags);
}

// A failed close has still released the descriptor, as on Linux.
int FaultyClose(int fd) {
    bool hit = Hit(FileCall::Close, NameOf(fd));
    OpenNames.erase(fd);
    int result = PosixFileCalls.Close(fd);
    return hit ? Fail() : result;
}

off_t RealSeek(int fd, off_t offset, int whence) { return PosixFileCalls.Seek(fd, offset, whence); }
int RealStat(int fd, struct stat* info) { return PosixFileCalls.Stat(fd, info); }
ssize_t RealReadDirectory(int fd, void* buffer, std::size_t count) {
    return PosixFileCalls.ReadDirectory(fd, buffer, count);
}
int RealSync(int fd) { return PosixFileCalls.Sync(fd); }
int RealTruncate(int fd, off_t length) { return PosixFileCalls.Truncate(fd, length); }
int RealChangeMode(int fd, mode_t mode) { return PosixFileCalls.ChangeMode(fd, mode); }
int RealChangeOwner(int fd, uid_t owner, gid_t group) { return PosixFileCalls.ChangeOwner(fd, owner, group); }
int RealLock(int fd, int operation) { return PosixFileCalls.Lock(fd, operation); }
int RealRename(int directory, const char* from, const char* to) { return PosixFileCalls.Rename(directory, from, to); }
int RealUnlink(int directory, const char* path) { return PosixFileCalls.Unlink(directory, path); }

// An exchange goes by the first name; a file system that can't exchange fails them all.
int FaultyExchange(int directory, const char* a, const char* b) {
    if (Hit(FileCall::Exchange, NameIn(directory, a))) return Fail();
    if (Plan.ExchangeErrno != 0) {
        errno = Plan.ExchangeErrno;
        return -1;
    }
    return PosixFileCalls.Exchange(directory, a, b);
}
ssize_t RealListAttributes(int fd, char* list, std::size_t size) {
    return PosixFileCalls.ListAttributes(fd, list, size);
}
ssize_t RealReadLink(int fd, char* buffer, std::size_t size) {
    return PosixFileCalls.ReadLink(fd, buffer, size);
}

const FileSystemCalls FaultyFileCalls = {
    FaultyOpen,
    FaultyRead,
    FaultyWrite,
    FaultyOnDescriptor<FileCall::Seek, RealSeek, off_t, int>,
    FaultyOnDescriptor<FileCall::Stat, RealStat, struct stat*>,
    FaultyStatAt,
    FaultyOnDescriptor<FileCall::ReadDirectory, RealReadDirectory, void*, std::size_t>,
    FaultyOnDescriptor<FileCall::Sync, RealSync>,
    FaultyOnDescriptor<FileCall::Truncate, RealTruncate, off_t>,
    FaultyOnDescriptor<FileCall::ChangeMode, RealChangeMode, mode_t>,
    FaultyOnDescriptor<FileCall::ChangeOwner, RealChangeOwner, uid_t, gid_t>,
    FaultyOnDescriptor<FileCall::Lock, RealLock, int>,
    FaultyInDirectory<FileCall::Rename, RealRename, const char*>,  // by the name renamed
    FaultyExchange,
    FaultyInDirectory<FileCall::Unlink, RealUnlink>,
    FaultyOnDescriptor<FileCall::ListAttributes, RealListAttributes, char*, std::size_t>,
    FaultyOnDescriptor<FileCall::ReadLink, RealReadLink, char*, std::size_t>,
    FaultyClose,
    // The identity calls are not faulted here; a test replaces them itself.
    [](uid_t user) { return PosixFileCalls.SetFileUser(user); },
    [](gid_t group) { return PosixFileCalls.SetFileGroup(group); },
    [](std::size_t count, const gid_t* groups) { return PosixFileCalls.SetGroups(count, groups); },
    [](int size, gid_t* groups) { return PosixFileCalls.GetGroups(size, groups); },
    [](CapabilitySets& sets) { return PosixFileCalls.GetCapabilities(sets); },
    [](const CapabilitySets& sets) { return PosixFileCalls.SetCapabilities(sets); },
};

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dediziru-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    Path = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
}

std::string ScratchDir::operator/(const std::string& relative) const {
    return Path + "/" + relative;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void AppendFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot append to " + path);
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

Snapshot SnapshotOf(const std::string& directory) {
    Snapshot shot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        struct stat info;
        lstat(entry.path().c_str(), &info);
        const std::string bytes = S_ISREG(info.st_mode) ? ReadFileBytes(entry.path()).value_or("") : "";
        shot[std::filesystem::relative(entry.path(), directory).string()] = {bytes, info.st_uid, info.st_mode};
    }
    return shot;
}

void BuildTree(const ScratchDir& dir, const FileLayout& layout) {
    for (const auto& [name, bytes] : layout) {
        if (name.back() == '/') {
            MakeDirectory(dir / name);
            continue;
        }
        std::size_t slash = name.rfind('/');
        if (slash != std::string::npos) MakeDirectory(dir / name.substr(0, slash));
        WriteFileBytes(dir / name, bytes);
    }
}

std::vector<std::string> ListTree(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        std::string name = std::filesystem::relative(entry.path(), directory).string();
        if (entry.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ChildResult RunInChild(const std::function<void()>& body) {
    int readEnd = -1;
    pid_t pid = ForkWithPipe(readEnd);
    if (pid == 0) {
        body();
        _exit(0);
    }
    return Collect(pid, readEnd);
}

ChildResult RunDataLayer(const std::string& directory, const std::function<void()>& body) {
    return RunInChild([&] {
        if (chdir(directory.c_str()) != 0) _exit(200);
        StartHeadlessConsole();
        body();
    });
}

void WriteStdout(const std::string& text) {
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, left);
        if (n <= 0) return;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
}

ChildResult RunProgram(const std::string& directory) {
    int readEnd = -1;
    pid_t pid = ForkWithPipe(readEnd);
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(201);
        if (chdir(directory.c_str()) != 0) _exit(200);
        execl(DEDIZIRU_BINARY, DEDIZIRU_BINARY, static_cast<char*>(nullptr));
        _exit(202);
    }
    return Collect(pid, readEnd);
}

ChildResult RunProgram(const std::string& directory, const std::vector<std::string>& arguments,
                       std::string& errors) {
    const int errorFile = memfd_create("stderr", MFD_CLOEXEC);
    if (errorFile < 0) throw std::runtime_error("memfd_create failed");
    std::vector<std::string> args = arguments;
    std::vector<char*> argv = {const_cast<char*>(DEDIZIRU_BINARY)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int readEnd = -1;
    pid_t pid = ForkWithPipe(readEnd);
    if (pid == 0) {
        int input = open("/dev/null", O_RDONLY);
        if (input < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(errorFile, STDERR_FILENO) < 0) _exit(201);
        if (chdir(directory.c_str()) != 0) _exit(200);
        execv(DEDIZIRU_BINARY, argv.data());
        _exit(202);
    }
    ChildResult result = Collect(pid, readEnd);
    errors.clear();
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(errorFile, buffer, sizeof buffer, at);
        if (n <= 0) break;
        errors.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    close(errorFile);
    return result;
}

std::string ReportLineFor(int errorNumber, uint32_t location) {
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", errorNumber,
                  static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
    return line;
}

void InstallFaults(const FaultPlan& plan) {
    Plan = plan;
    CallsMade = 0;
    MatchingCalls = 0;
    OpenNames.clear();
    std::fill(std::begin(KindCalls), std::end(KindCalls), 0);
    ReadFaultPending = WriteFaultPending = false;
    FileCalls = FaultyFileCalls;
}

void RemoveFaults() {
    FileCalls = PosixFileCalls;
    Plan = FaultPlan{};
}

int FileCallsMade() { return CallsMade; }
