// The locale probe: the environment's character set read once through the C library,
// and the program's locale put back to "C" at once.
#include "screen/locale_probe.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

bool LocaleIsUtf8() {
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}
