// Preloaded into the editor by the slow-line benchmark: the terminal then reports as its
// output queue (TIOCOUTQ) the bytes the benchmark has not read yet, as a serial line
// counts the bytes it has not sent. A pseudo-terminal reports none, however slowly its
// master side is read, so without this the benchmark could not show a slow line.
//
// LINE_FAR_END names the descriptor at which the editor holds the master side. The
// terminal is then made to look like a serial port (ttyS0) to fstat, as the editor
// takes a pseudo-terminal for a line that tells no queue.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdarg>
#include <cstdlib>

namespace {

int FarEnd() {
    static const int farEnd = [] {
        const char* value = std::getenv("LINE_FAR_END");
        return value != nullptr ? std::atoi(value) : -1;
    }();
    return farEnd;
}

template <typename Stat>
int AsSerialPort(int result, Stat* status) {
    if (result == 0 && FarEnd() >= 0 && S_ISCHR(status->st_mode) && major(status->st_rdev) >= 136 &&
        major(status->st_rdev) <= 143)
        status->st_rdev = makedev(4, 64);
    return result;
}

}  // namespace

extern "C" int fstat(int fd, struct stat* status) __THROW {
    using Fstat = int (*)(int, struct stat*);
    static const Fstat next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    return AsSerialPort(next(fd, status), status);
}

extern "C" int fstat64(int fd, struct stat64* status) __THROW {
    using Fstat = int (*)(int, struct stat64*);
    static const Fstat next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat64"));
    return AsSerialPort(next(fd, status), status);
}

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    const int farEnd = FarEnd();
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCOUTQ && farEnd >= 0) return next(farEnd, FIONREAD, argument);
    return next(fd, request, argument);
}
