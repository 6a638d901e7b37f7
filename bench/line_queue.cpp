// Preloaded into the editor by the slow-line benchmark: the terminal then reports as its
// output queue (TIOCOUTQ) the bytes the benchmark has not read yet, as a serial line
// counts the bytes it has not sent. A pseudo-terminal reports none, however slowly its
// master side is read, so without this the benchmark could not show a slow line.
//
// LINE_FAR_END names the descriptor at which the editor holds the master side.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstdlib>

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    static const int farEnd = [] {
        const char* value = std::getenv("LINE_FAR_END");
        return value != nullptr ? std::atoi(value) : -1;
    }();
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCOUTQ && farEnd >= 0) return next(farEnd, FIONREAD, argument);
    return next(fd, request, argument);
}
