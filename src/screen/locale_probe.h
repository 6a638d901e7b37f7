// The one look at the operator's locale: whether its character set is UTF-8, which
// decides the glyphs the screen and the chart send and how typed bytes are read.
#pragma once

// True when the locale the environment names (LC_ALL, LC_CTYPE, LANG) exists and uses
// UTF-8. The program's own locale is left "C" whatever the answer, so nothing else
// (numbers, messages, sorting) follows the environment.
bool LocaleIsUtf8();
