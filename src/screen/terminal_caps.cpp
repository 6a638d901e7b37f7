// Terminal capabilities from terminfo, through libtinfo: the strings and flags the
// renderer uses, colours in either numbering, the glyph of every code page 437 byte and
// the key sequences. Nothing outside this file includes <term.h>.
#include "screen/terminal_caps.h"

#include <unistd.h>

#include <cstring>
#include <memory>

// term.h defines a macro for every capability name (columns, lines, bell ...), so the
// rest of this file keeps to mixed-case names.
#include <term.h>

#include "screen/key_sequences.h"

namespace {

// PC colour number (blue in bit 0, red in bit 2) to the ANSI number of setaf/setab
// (red in bit 0, blue in bit 2): the two orders trade red and blue.
constexpr std::array<int, 8> AnsiOfPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool Missing(const char* value) {
    return value == nullptr || value == reinterpret_cast<const char*>(-1);
}

void CopyCap(CapString& into, const char* value) {
    into[0] = '\0';
    if (Missing(value)) return;
    std::size_t length = std::strlen(value);
    if (length > static_cast<std::size_t>(MaxCapLength)) return;
    std::memcpy(into.data(), value, length + 1);
}

void LoadCap(CapString& into, const char* name) { CopyCap(into, tigetstr(name)); }

// The terminal's character for a VT100 graphics letter, from acsc's pairs; 0 if none.
char AlternateCharFor(const char* acsc, char letter) {
    if (Missing(acsc)) return 0;
    for (; acsc[0] != '\0' && acsc[1] != '\0'; acsc += 2) {
        if (acsc[0] == letter) return acsc[1];
    }
    return 0;
}

bool Printable(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

Glyph GlyphFor(uint8_t byte, bool utf8, const char* acsc) {
    Glyph glyph;
    if (utf8) {
        glyph.Length = static_cast<uint8_t>(Cp437ToUtf8(byte, glyph.Bytes.data()));
        // Never let a control byte through, whatever the table says.
        if (glyph.Length == 1 && !Printable(glyph.Bytes[0])) glyph.Bytes[0] = ' ';
        return glyph;
    }
    glyph.Length = 1;
    if (Printable(static_cast<char>(byte))) {
        glyph.Bytes[0] = static_cast<char>(byte);
        return glyph;
    }
    const char letter = Cp437AcsLetter(byte);
    const char drawn = letter != 0 ? AlternateCharFor(acsc, letter) : 0;
    if (Printable(drawn)) {
        glyph.Bytes[0] = drawn;
        glyph.Alternate = true;
        return glyph;
    }
    const char fallback = Cp437AsciiFallback(byte);
    glyph.Bytes[0] = Printable(fallback) ? fallback : '?';
    return glyph;
}

std::size_t LineModeBytes(const uint8_t* text, std::size_t count, bool utf8, char* out) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t byte = text[i];
        // The console's own control bytes; everything else is a glyph.
        if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
            out[length++] = static_cast<char>(byte);
            continue;
        }
        const Glyph glyph = GlyphFor(byte, utf8, nullptr);
        for (int k = 0; k < glyph.Length; ++k) out[length++] = glyph.Bytes[k];
    }
    return length;
}

bool TerminfoHasEntry(const char* termName) {
    TERMINAL* previous = cur_term;
    int status = 0;
    const bool found = setupterm(termName, STDOUT_FILENO, &status) == 0 && status == 1;
    if (found && previous != nullptr && previous != cur_term) del_curterm(previous);
    return found;
}

bool LoadTerminalCaps(const char* termName, bool utf8, TerminalCaps& caps) {
    TERMINAL* previous = cur_term;
    int status = 0;
    if (setupterm(termName, STDOUT_FILENO, &status) != 0 || status != 1) return false;
    if (previous != nullptr && previous != cur_term) del_curterm(previous);

    // In place: the description is large, and a temporary would be cleared and copied.
    std::destroy_at(&caps);
    std::construct_at(&caps);
    LoadCap(caps.CursorAddress, "cup");
    if (!HasCap(caps.CursorAddress)) return false;
    LoadCap(caps.ClearScreen, "clear");
    LoadCap(caps.ExitAttributes, "sgr0");
    if (HasCap(caps.ExitAttributes)) {
        // Without sgr0 nothing switched on could be switched off again.
        LoadCap(caps.Bold, "bold");
        LoadCap(caps.Blink, "blink");
        LoadCap(caps.Reverse, "rev");
    }
    LoadCap(caps.EnterAlternate, "smacs");
    LoadCap(caps.ExitAlternate, "rmacs");
    LoadCap(caps.EnableAlternate, "enacs");
    LoadCap(caps.CursorVisible, "cnorm");
    LoadCap(caps.EnterAutoMargins, "smam");
    LoadCap(caps.ExitInsert, "rmir");
    LoadCap(caps.BellString, "bel");
    LoadCap(caps.KeypadTransmit, "smkx");
    LoadCap(caps.KeypadLocal, "rmkx");
    if (!HasCap(caps.KeypadLocal)) caps.KeypadTransmit[0] = '\0';  // never on without a way off
    if (const char* u7 = tigetstr("u7"); !Missing(u7)) caps.AnswersStatus = std::strcmp(u7, "\033[6n") == 0;
    LoadCap(caps.CarriageReturn, "cr");
    LoadCap(caps.CursorDown, "cud1");
    LoadCap(caps.CursorRight, "cuf1");
    LoadCap(caps.CursorRightBy, "cuf");
    LoadCap(caps.ColumnAddress, "hpa");
    LoadCap(caps.RowAddress, "vpa");
    LoadCap(caps.EraseChars, "ech");
    LoadCap(caps.EraseLine, "el");
    LoadCap(caps.Repeat, "rep");
    caps.BackColourErase = tigetflag("bce") > 0;
    LoadCap(caps.ScrollRegion, "csr");
    LoadCap(caps.ScrollForward, "ind");
    LoadCap(caps.ScrollReverse, "ri");
    LoadCap(caps.ScrollForwardBy, "indn");
    LoadCap(caps.ScrollReverseBy, "rin");
    LoadCap(caps.DeleteLine, "dl1");
    LoadCap(caps.InsertLine, "il1");
    LoadCap(caps.DeleteLines, "dl");
    LoadCap(caps.InsertLines, "il");
    caps.XonXoff = tigetflag("xon") > 0;
    caps.NoPadChar = tigetflag("npc") > 0;
    if (int n = tigetnum("pb"); n > 0) caps.PaddingBaudRate = n;
    if (const char* pad = tigetstr("pad"); !Missing(pad)) caps.PadChar = pad[0];
    caps.AutoMargins = tigetflag("am") > 0;
    caps.NewlineGlitch = tigetflag("xenl") > 0;
    if (int n = tigetnum("cols"); n > 0) caps.Columns = n;
    if (int n = tigetnum("lines"); n > 0) caps.Rows = n;

    CapString setaf, setab, setf, setb;
    LoadCap(setaf, "setaf");
    LoadCap(setab, "setab");
    LoadCap(setf, "setf");
    LoadCap(setb, "setb");
    const int colourCount = tigetnum("colors");
    if (colourCount >= 8 && HasCap(setaf) && HasCap(setab)) {
        caps.Colours = ColourMode::Ansi;
        caps.BrightByBold = colourCount < 16;
    } else if (colourCount >= 8 && HasCap(setf) && HasCap(setb)) {
        caps.Colours = ColourMode::Legacy;  // setf/setb count colours in the PC's order
        caps.BrightByBold = true;
    }
    if (caps.Colours != ColourMode::None) {
        const bool ansi = caps.Colours == ColourMode::Ansi;
        for (int colour = 0; colour < 16; ++colour) {
            int number = ansi ? AnsiOfPcColour[colour & 7] : colour & 7;
            if (colour >= 8 && !caps.BrightByBold) number += 8;
            CopyCap(caps.Foreground[colour], CapWithParameters(ansi ? setaf.data() : setf.data(), number));
        }
        for (int colour = 0; colour < 8; ++colour) {
            int number = ansi ? AnsiOfPcColour[colour] : colour;
            CopyCap(caps.Background[colour], CapWithParameters(ansi ? setab.data() : setb.data(), number));
        }
    }
    // The alternate character set is used only where it can be left again.
    const bool alternate = HasCap(caps.EnterAlternate) && HasCap(caps.ExitAlternate);
    const char* acsc = alternate ? tigetstr("acsc") : nullptr;
    for (int byte = 0; byte < 256; ++byte)
        caps.Glyphs[byte] = GlyphFor(static_cast<uint8_t>(byte), utf8, Missing(acsc) ? nullptr : acsc);
    return true;
}

namespace {

// terminfo's names for the cursor and editing keys.
struct NamedKey {
    const char* CapName;
    PcKey Key;
    uint8_t Modifiers;
};
constexpr NamedKey NamedKeys[] = {
    {"kcuu1", PcKey::Up, 0},   {"kcud1", PcKey::Down, 0}, {"kcuf1", PcKey::Right, 0},
    {"kcub1", PcKey::Left, 0}, {"khome", PcKey::Home, 0}, {"kend", PcKey::End, 0},
    {"kpp", PcKey::PgUp, 0},   {"knp", PcKey::PgDn, 0},   {"kich1", PcKey::Ins, 0},
    {"kdch1", PcKey::Del, 0},  {"kcbt", PcKey::BackTab, 0},
    {"kri", PcKey::Up, PcModifier::Shift}, {"kind", PcKey::Down, PcModifier::Shift},
};

// The names that take xterm's modifier parameter as a suffix: none for Shift, else 3
// Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt (the parameter less one, in bits).
struct ModifiedKey {
    const char* BaseName;
    PcKey Key;
};
constexpr ModifiedKey ModifiedKeys[] = {
    {"kUP", PcKey::Up},     {"kDN", PcKey::Down}, {"kRIT", PcKey::Right}, {"kLFT", PcKey::Left},
    {"kHOM", PcKey::Home},  {"kEND", PcKey::End}, {"kPRV", PcKey::PgUp},  {"kNXT", PcKey::PgDn},
    {"kIC", PcKey::Ins},    {"kDC", PcKey::Del},
};
constexpr int FirstSuffix = 3, LastSuffix = 7;

// kf1 to kf63, as ncurses numbers xterm's keys: twelve keys a group, the groups plain,
// Shift, Ctrl, Ctrl-Shift, Alt and Alt-Shift. Terminals numbering kf13 and up otherwise
// (rxvt, the Linux console) send forms the built-in table already reads, which win.
constexpr uint8_t FunctionKeyGroups[] = {
    PcModifier::None, PcModifier::Shift, PcModifier::Ctrl,
    PcModifier::Ctrl | PcModifier::Shift, PcModifier::Alt, PcModifier::Alt | PcModifier::Shift,
};
constexpr int FunctionKeyNames = 63;

// base followed by number (1 to 99), into name; printf's machinery costs more than the
// lookups it names.
const char* NumberedName(char (&name)[16], const char* base, int number) {
    std::size_t length = std::strlen(base);
    if (length + 3 > sizeof name) length = sizeof name - 3;
    std::memcpy(name, base, length);
    if (number >= 10) name[length++] = static_cast<char>('0' + number / 10 % 10);
    name[length++] = static_cast<char>('0' + number % 10);
    name[length] = '\0';
    return name;
}

void AddKeyCap(const char* capName, PcKey key, uint8_t modifiers) {
    const char* sequence = tigetstr(capName);
    if (!Missing(sequence)) AddKeySequence(sequence, key, modifiers);
}

}  // namespace

void AddTerminfoKeys() {
    for (const NamedKey& named : NamedKeys) AddKeyCap(named.CapName, named.Key, named.Modifiers);
    char name[16];
    for (const ModifiedKey& modified : ModifiedKeys) {
        AddKeyCap(modified.BaseName, modified.Key, PcModifier::Shift);
        for (int suffix = FirstSuffix; suffix <= LastSuffix; ++suffix) {
            AddKeyCap(NumberedName(name, modified.BaseName, suffix), modified.Key,
                      static_cast<uint8_t>(suffix - 1));
        }
    }
    for (int n = 1; n <= FunctionKeyNames; ++n) {
        AddKeyCap(NumberedName(name, "kf", n), FunctionKey((n - 1) % 12 + 1),
                  FunctionKeyGroups[(n - 1) / 12]);
    }
}

namespace {

// Past the branch a condition does not take: from just after "%t" (elseToo: to the
// matching "%e" or "%;") or after "%e" (to the matching "%;"), with nested conditions
// skipped whole. Returns where to go on, or nullptr when the condition never ends.
const char* SkipBranch(const char* c, bool elseToo) {
    int level = 0;
    for (; *c != '\0'; ++c) {
        if (*c != '%') continue;
        ++c;
        if (*c == '\0') return nullptr;
        if (*c == '?') {
            ++level;
        } else if (*c == ';') {
            if (level == 0) return c;
            --level;
        } else if (*c == 'e' && elseToo && level == 0) {
            return c;
        }
    }
    return nullptr;
}

// The forms nearly every description's moves, erases, repeats and colours take: text,
// "%%", one "%i" before any parameter, "%p1" and "%p2", constants ("%{n}", "%'c'"),
// "%+", "%-", the comparisons "%<", "%>" and "%=", conditions ("%?", "%t", "%e", "%;")
// and the stack printed by "%d" or "%c". Expanded here as terminfo expands them, into
// out, for a fraction of terminfo's instructions; false for any other form (terminfo
// then expands it), for a character that terminfo would send otherwise than as its byte
// (0, or out of a byte's range), or when out is too small.
bool ExpandPlainForm(const char* cap, int first, int second, char* out, std::size_t room) {
    bool incremented = false, pushed = false;
    std::array<long, 8> stack{};
    std::size_t depth = 0, length = 0;
    const auto put = [&](char c) {
        if (length + 1 >= room) return false;
        out[length++] = c;
        return true;
    };
    const auto push = [&](long value) {
        if (depth == stack.size()) return false;
        stack[depth++] = value;
        pushed = true;
        return true;
    };
    for (const char* c = cap; *c != '\0'; ++c) {
        if (*c != '%') {
            if (!put(*c)) return false;
            continue;
        }
        ++c;
        switch (*c) {
            case '%':
                if (!put('%')) return false;
                break;
            case 'i':
                if (incremented || pushed) return false;
                incremented = true;
                ++first;
                ++second;
                break;
            case 'p':
                if (c[1] != '1' && c[1] != '2') return false;
                if (!push(c[1] == '1' ? first : second)) return false;
                ++c;
                break;
            case '{': {
                long value = 0;
                const char* digit = c + 1;
                for (; *digit >= '0' && *digit <= '9' && value < 100000; ++digit) value = value * 10 + (*digit - '0');
                if (*digit != '}' || digit == c + 1 || !push(value)) return false;
                c = digit;
                break;
            }
            case '\'':
                if (c[1] == '\0' || c[2] != '\'' || !push(static_cast<unsigned char>(c[1]))) return false;
                c += 2;
                break;
            case '+':
            case '-':
            case '<':
            case '>':
            case '=': {
                if (depth < 2) return false;
                const long right = stack[--depth];
                long& left = stack[depth - 1];
                switch (*c) {
                    case '+': left = left + right; break;
                    case '-': left = left - right; break;
                    case '<': left = left < right; break;
                    case '>': left = left > right; break;
                    default: left = left == right; break;
                }
                break;
            }
            case '?':
            case ';':
                break;
            case 't':
                if (depth == 0) return false;
                if (stack[--depth] == 0) {
                    c = SkipBranch(c + 1, true);
                    if (c == nullptr) return false;
                }
                break;
            case 'e':
                c = SkipBranch(c + 1, false);
                if (c == nullptr) return false;
                break;
            case 'd': {
                if (depth == 0) return false;
                const long value = stack[--depth];
                char digits[24];
                int count = 0;
                long magnitude = value < 0 ? -value : value;
                do {
                    digits[count++] = static_cast<char>('0' + magnitude % 10);
                    magnitude /= 10;
                } while (magnitude > 0);
                if (value < 0 && !put('-')) return false;
                while (count > 0)
                    if (!put(digits[--count])) return false;
                break;
            }
            case 'c': {
                if (depth == 0) return false;
                const long value = stack[--depth];
                if (value < 1 || value > 255 || !put(static_cast<char>(value))) return false;
                break;
            }
            default:
                return false;
        }
    }
    out[length] = '\0';
    return true;
}

}  // namespace

const char* CapWithParameters(const char* cap, int first, int second) {
    if (cap == nullptr || cap[0] == '\0') return nullptr;
    static char expanded[2 * MaxCapLength + 32];
    if (ExpandPlainForm(cap, first, second, expanded, sizeof expanded)) return expanded;
    return tiparm(cap, first, second);
}

void ForgetExpansions(const TerminalCaps& caps) { caps.Expansions = ExpansionCache{}; }

Rendition RenditionOf(const TerminalCaps& caps, uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    Rendition r;
    r.Blink = (attribute & 0x80) != 0 && HasCap(caps.Blink);
    if (caps.Colours == ColourMode::None) {
        // Only light and dark, and the selection's coloured background as reverse video.
        r.Bold = foreground >= 8 && HasCap(caps.Bold);
        r.Reverse = background != 0 && HasCap(caps.Reverse);
        return r;
    }
    r.Foreground = static_cast<int8_t>(caps.BrightByBold ? foreground & 7 : foreground);
    r.Background = static_cast<int8_t>(background);
    r.Bold = caps.BrightByBold && foreground >= 8 && HasCap(caps.Bold);
    return r;
}
