// Terminal key input to PC key bytes: escape sequences through one table of terminal
// forms to PC scan codes, Alt by Esc prefix or 8-bit meta, UTF-8 through code page 437.
// Sequences are recognised by their grammar, so one never recognised is dropped whole.
#include "screen/key_decoder.h"

#include <cstring>

#include "screen/codepage.h"
#include "screen/pc_keys.h"

namespace {

constexpr uint8_t Esc = 27;

// Modifier bits as xterm sends them, in the parameter 1 + Shift 1 + Alt 2 + Ctrl 4
// (+ Meta 8, taken as Alt).
constexpr uint8_t ShiftBit = PcModifier::Shift;
constexpr uint8_t AltBit = PcModifier::Alt;
constexpr uint8_t CtrlBit = PcModifier::Ctrl;
constexpr uint8_t MetaBit = 8;

// In place of a key: the sequence is a typed character, not an extended key.
constexpr PcKey NoKey = PcKey::Count;

enum class Introducer : uint8_t {
    Csi,      // Esc [ parameters final
    Ss3,      // Esc O parameters final
    LinuxFn,  // Esc [ [ letter
};

struct SequenceForm {
    Introducer Intro;
    uint8_t Number;  // first parameter of the Esc [ n ~ forms; 0 for the letter forms
    char Final;
    PcKey Key;
    uint8_t Modifiers;  // implied by the form itself, added to any modifier parameter
    char Typed;         // for Key None: the character typed
};

// Terminal key sequences and the PC key each one is. Letter forms take no parameter
// or "1;m", number forms "n" or "n;m", m being the xterm modifier parameter; an Esc
// before a whole sequence adds Alt (rxvt, and any terminal sending Esc for Meta).
// rxvt also ends the number forms with '^' for Ctrl, '$' for Shift, '@' for both.
// Values from the xterm control sequences, VT220 keyboard, rxvt and Linux console
// key tables; F13-F20 as sent for Shift-F3..F10 by terminals that make Shift-F1, F2
// into F11, F12 (VT220 layout, rxvt, the Linux console).
constexpr SequenceForm SequenceForms[] = {
    // Cursor and editing keys: xterm normal and application modes, VT220, Linux console.
    {Introducer::Csi, 0, 'A', PcKey::Up, 0, 0},
    {Introducer::Csi, 0, 'B', PcKey::Down, 0, 0},
    {Introducer::Csi, 0, 'C', PcKey::Right, 0, 0},
    {Introducer::Csi, 0, 'D', PcKey::Left, 0, 0},
    {Introducer::Csi, 0, 'H', PcKey::Home, 0, 0},
    {Introducer::Csi, 0, 'F', PcKey::End, 0, 0},
    {Introducer::Csi, 0, 'Z', PcKey::BackTab, 0, 0},
    {Introducer::Ss3, 0, 'A', PcKey::Up, 0, 0},
    {Introducer::Ss3, 0, 'B', PcKey::Down, 0, 0},
    {Introducer::Ss3, 0, 'C', PcKey::Right, 0, 0},
    {Introducer::Ss3, 0, 'D', PcKey::Left, 0, 0},
    {Introducer::Ss3, 0, 'H', PcKey::Home, 0, 0},
    {Introducer::Ss3, 0, 'F', PcKey::End, 0, 0},
    {Introducer::Csi, 1, '~', PcKey::Home, 0, 0},  // VT220 Find
    {Introducer::Csi, 2, '~', PcKey::Ins, 0, 0},
    {Introducer::Csi, 3, '~', PcKey::Del, 0, 0},
    {Introducer::Csi, 4, '~', PcKey::End, 0, 0},  // VT220 Select
    {Introducer::Csi, 5, '~', PcKey::PgUp, 0, 0},
    {Introducer::Csi, 6, '~', PcKey::PgDn, 0, 0},
    {Introducer::Csi, 7, '~', PcKey::Home, 0, 0},  // rxvt
    {Introducer::Csi, 8, '~', PcKey::End, 0, 0},   // rxvt
    // rxvt: Shift arrows as lower-case CSI finals, Ctrl arrows as lower-case SS3 finals.
    {Introducer::Csi, 0, 'a', PcKey::Up, ShiftBit, 0},
    {Introducer::Csi, 0, 'b', PcKey::Down, ShiftBit, 0},
    {Introducer::Csi, 0, 'c', PcKey::Right, ShiftBit, 0},
    {Introducer::Csi, 0, 'd', PcKey::Left, ShiftBit, 0},
    {Introducer::Ss3, 0, 'a', PcKey::Up, CtrlBit, 0},
    {Introducer::Ss3, 0, 'b', PcKey::Down, CtrlBit, 0},
    {Introducer::Ss3, 0, 'c', PcKey::Right, CtrlBit, 0},
    {Introducer::Ss3, 0, 'd', PcKey::Left, CtrlBit, 0},
    // F1-F4: VT100 PF keys (SS3), xterm's modified forms (CSI 1;m P), Linux console.
    {Introducer::Ss3, 0, 'P', PcKey::F1, 0, 0},
    {Introducer::Ss3, 0, 'Q', PcKey::F2, 0, 0},
    {Introducer::Ss3, 0, 'R', PcKey::F3, 0, 0},
    {Introducer::Ss3, 0, 'S', PcKey::F4, 0, 0},
    {Introducer::Csi, 0, 'P', PcKey::F1, 0, 0},
    {Introducer::Csi, 0, 'Q', PcKey::F2, 0, 0},
    {Introducer::Csi, 0, 'R', PcKey::F3, 0, 0},
    {Introducer::Csi, 0, 'S', PcKey::F4, 0, 0},
    {Introducer::LinuxFn, 0, 'A', PcKey::F1, 0, 0},
    {Introducer::LinuxFn, 0, 'B', PcKey::F2, 0, 0},
    {Introducer::LinuxFn, 0, 'C', PcKey::F3, 0, 0},
    {Introducer::LinuxFn, 0, 'D', PcKey::F4, 0, 0},
    {Introducer::LinuxFn, 0, 'E', PcKey::F5, 0, 0},
    // Function keys as VT220 numbers (F1-F5 as rxvt sends them).
    {Introducer::Csi, 11, '~', PcKey::F1, 0, 0},
    {Introducer::Csi, 12, '~', PcKey::F2, 0, 0},
    {Introducer::Csi, 13, '~', PcKey::F3, 0, 0},
    {Introducer::Csi, 14, '~', PcKey::F4, 0, 0},
    {Introducer::Csi, 15, '~', PcKey::F5, 0, 0},
    {Introducer::Csi, 17, '~', PcKey::F6, 0, 0},
    {Introducer::Csi, 18, '~', PcKey::F7, 0, 0},
    {Introducer::Csi, 19, '~', PcKey::F8, 0, 0},
    {Introducer::Csi, 20, '~', PcKey::F9, 0, 0},
    {Introducer::Csi, 21, '~', PcKey::F10, 0, 0},
    {Introducer::Csi, 23, '~', PcKey::F11, 0, 0},
    {Introducer::Csi, 24, '~', PcKey::F12, 0, 0},
    {Introducer::Csi, 25, '~', PcKey::F3, ShiftBit, 0},
    {Introducer::Csi, 26, '~', PcKey::F4, ShiftBit, 0},
    {Introducer::Csi, 28, '~', PcKey::F5, ShiftBit, 0},
    {Introducer::Csi, 29, '~', PcKey::F6, ShiftBit, 0},
    {Introducer::Csi, 31, '~', PcKey::F7, ShiftBit, 0},
    {Introducer::Csi, 32, '~', PcKey::F8, ShiftBit, 0},
    {Introducer::Csi, 33, '~', PcKey::F9, ShiftBit, 0},
    {Introducer::Csi, 34, '~', PcKey::F10, ShiftBit, 0},
    // Numeric keypad in application mode (what terminfo's keypad_xmit turns on, and the
    // editor with it). rxvt-unicode and st send the same for a keypad key whatever Num
    // Lock says, so the keys that move are the PC keypad's with Num Lock off (the editor
    // takes no digits); the rest type the characters they type on the PC.
    {Introducer::Ss3, 0, 'M', NoKey, 0, '\r'},
    {Introducer::Ss3, 0, 'X', NoKey, 0, '='},
    {Introducer::Ss3, 0, 'j', NoKey, 0, '*'},
    {Introducer::Ss3, 0, 'k', NoKey, 0, '+'},
    {Introducer::Ss3, 0, 'l', NoKey, 0, ','},
    {Introducer::Ss3, 0, 'm', NoKey, 0, '-'},
    {Introducer::Ss3, 0, 'n', PcKey::Del, 0, 0},
    {Introducer::Ss3, 0, 'o', NoKey, 0, '/'},
    {Introducer::Ss3, 0, 'p', PcKey::Ins, 0, 0},
    {Introducer::Ss3, 0, 'q', PcKey::End, 0, 0},
    {Introducer::Ss3, 0, 'r', PcKey::Down, 0, 0},
    {Introducer::Ss3, 0, 's', PcKey::PgDn, 0, 0},
    {Introducer::Ss3, 0, 't', PcKey::Left, 0, 0},
    {Introducer::Ss3, 0, 'u', NoKey, 0, '5'},
    {Introducer::Ss3, 0, 'v', PcKey::Right, 0, 0},
    {Introducer::Ss3, 0, 'w', PcKey::Home, 0, 0},
    {Introducer::Ss3, 0, 'x', PcKey::Up, 0, 0},
    {Introducer::Ss3, 0, 'y', PcKey::PgUp, 0, 0},
};

// Sequences without parameters whose letter means another key with parameters: st sends
// Delete as Esc [ P outside keypad transmit mode, while Esc [ 1 ; m P is a modified F1.
struct BareForm {
    char Final;
    PcKey Key;
};
constexpr BareForm BareForms[] = {
    {'P', PcKey::Del},
};

// rxvt's finals for the number forms and the modifiers they mean.
struct NumberFinal {
    char Final;
    uint8_t Modifiers;
};
constexpr NumberFinal NumberFinals[] = {
    {'~', 0}, {'^', CtrlBit}, {'$', ShiftBit}, {'@', CtrlBit | ShiftBit},
};

// Control bytes a terminal sends differently from the PC's keyboard: Enter as LF on
// some terminals, Backspace as DEL, and Ctrl-@ as a bare 0 (0 then 3 on the PC).
struct ControlByte {
    uint8_t From;
    uint8_t Bytes[2];
    int Count;
};
constexpr ControlByte ControlBytes[] = {
    {0x0A, {13, 0}, 1},
    {0x7F, {8, 0}, 1},
    {0x00, {0, CtrlAtScanCode}, 2},
};

// Sequences added from the terminal's description at run time.
struct AddedSequence {
    std::array<uint8_t, MaxKeySequence> Bytes;
    int Length;
    PcKey Key;
    uint8_t Modifiers;
};
constexpr int MaxAddedSequences = 256;
std::array<AddedSequence, MaxAddedSequences> AddedSequences;
int AddedCount = 0;
void (*PendingSequences)() = nullptr;  // what adds the description's sequences, not yet run

void AddPendingSequences() {
    if (PendingSequences == nullptr) return;
    void (*add)() = PendingSequences;
    PendingSequences = nullptr;
    add();
}

// What a held sequence is, so far.
enum class Shape {
    Waiting,  // may still become a key
    Known,    // a key; Result holds its bytes
    Unknown,  // a complete sequence that is no key: dropped whole
    Broken,   // the last byte cannot belong to it
    Plain,    // Esc and a byte that starts no sequence
};

struct Examined {
    Shape Form = Shape::Waiting;
    PcKey Key = NoKey;
    uint8_t Modifiers = 0;
    char Typed = 0;
    bool Added = false;  // the key came from an added sequence
};

bool IsCsiFinal(uint8_t byte) {
    // '$' ends rxvt's Shift forms; a key report has no other intermediate bytes.
    return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

// Meta counts as Alt, as the PC keyboard has no Meta.
uint8_t KeyScanCode(PcKey key, uint8_t modifiers) {
    if (modifiers & MetaBit) modifiers |= AltBit;
    return ScanCodeOf(key, modifiers);
}

// Parameters of a CSI or SS3 sequence: up to two decimal numbers separated by ';'.
// False for anything else (private markers, sub-parameters, intermediates).
bool ParseParameters(const uint8_t* bytes, int length, int* values, int* count) {
    *count = 0;
    if (length == 0) return true;
    int value = 0;
    bool digits = false;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b >= '0' && b <= '9') {
            value = value * 10 + (b - '0');
            if (value > 999) return false;
            digits = true;
        } else if (b == ';') {
            if (!digits || *count == 1) return false;
            values[(*count)++] = value;
            value = 0;
            digits = false;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    values[(*count)++] = value;
    return true;
}

const SequenceForm* FindForm(Introducer intro, int number, uint8_t final) {
    for (const SequenceForm& form : SequenceForms) {
        if (form.Intro == intro && form.Number == number && static_cast<uint8_t>(form.Final) == final) {
            return &form;
        }
    }
    return nullptr;
}

// The key a complete CSI, SS3 or Linux sequence names, from the table above.
bool MeaningOf(const uint8_t* s, int n, Examined* result) {
    Introducer intro = s[1] == 'O' ? Introducer::Ss3 : Introducer::Csi;
    if (intro == Introducer::Csi && s[2] == '[') intro = Introducer::LinuxFn;
    const uint8_t final = s[n - 1];
    int params[2] = {0, 0};
    int count = 0;
    if (intro != Introducer::LinuxFn && !ParseParameters(s + 2, n - 3, params, &count)) return false;

    const SequenceForm* form = nullptr;
    int modifierParameter = 1;
    uint8_t finalModifiers = 0;
    const NumberFinal* numberFinal = nullptr;
    for (const NumberFinal& candidate : NumberFinals) {
        if (static_cast<uint8_t>(candidate.Final) == final) numberFinal = &candidate;
    }
    if (intro == Introducer::Csi && numberFinal != nullptr) {
        if (count == 0) return false;
        form = FindForm(intro, params[0], '~');
        if (count == 2) modifierParameter = params[1];
        finalModifiers = numberFinal->Modifiers;
    } else {
        if (intro == Introducer::Csi && count == 0) {
            for (const BareForm& bare : BareForms) {
                if (static_cast<uint8_t>(bare.Final) != final) continue;
                result->Form = Shape::Known;
                result->Key = bare.Key;
                result->Modifiers = 0;
                return true;
            }
        }
        if (count == 2 && params[0] != 1) return false;
        if (count == 2) modifierParameter = params[1];
        // Older xterms put the modifier alone after SS3: Esc O 2 P.
        if (count == 1 && intro == Introducer::Ss3) modifierParameter = params[0];
        if (count == 1 && intro == Introducer::Csi) return false;
        form = FindForm(intro, 0, final);
    }
    if (form == nullptr || modifierParameter < 1 || modifierParameter > 16) return false;
    result->Form = Shape::Known;
    result->Key = form->Key;
    result->Typed = form->Typed;
    result->Modifiers = static_cast<uint8_t>(form->Modifiers | finalModifiers | (modifierParameter - 1));
    return true;
}

// Whether s (starting with Esc) is still incomplete, complete, broken by its last byte,
// or no sequence at all, by the grammar of key sequences alone.
Shape ShapeOf(const uint8_t* s, int n) {
    if (n == 1) return Shape::Waiting;
    if (s[1] != '[' && s[1] != 'O') return Shape::Plain;
    if (n == 2) return Shape::Waiting;
    const uint8_t last = s[n - 1];
    if (s[1] == '[' && s[2] == '[') {  // Linux console: Esc [ [ and one letter
        if (n == 3) return Shape::Waiting;
        return last >= 0x20 && last <= 0x7E ? Shape::Unknown : Shape::Broken;
    }
    if (s[1] == '[') {
        if (IsCsiFinal(last)) return Shape::Unknown;
        return last >= 0x20 && last <= 0x3F ? Shape::Waiting : Shape::Broken;
    }
    // SS3: a key letter, perhaps after a modifier parameter.
    if ((last >= '0' && last <= '9') || last == ';') return Shape::Waiting;
    return last >= 0x20 && last <= 0x7E ? Shape::Unknown : Shape::Broken;
}

// A terminal's answer to a device status request: ready (0) or faulty (3).
bool IsStatusAnswer(const uint8_t* s, int n) {
    return n == 4 && s[0] == Esc && s[1] == '[' && (s[2] == '0' || s[2] == '3') && s[3] == 'n';
}

bool AddedMatches(const AddedSequence& added, const uint8_t* s, int n) {
    return added.Length >= n && std::memcmp(added.Bytes.data(), s, static_cast<std::size_t>(n)) == 0;
}

// Looks at a held sequence: its grammar first, then the table, then added sequences.
Examined Examine(const uint8_t* s, int n) {
    Examined result;
    result.Form = ShapeOf(s, n);
    if (result.Form == Shape::Unknown && MeaningOf(s, n, &result)) return result;
    AddPendingSequences();
    bool longer = false;
    for (int i = 0; i < AddedCount; ++i) {
        const AddedSequence& added = AddedSequences[i];
        if (!AddedMatches(added, s, n)) continue;
        if (added.Length > n) {
            longer = true;
        } else if (!result.Added) {
            result.Added = true;
            result.Key = added.Key;
            result.Modifiers = added.Modifiers;
        }
    }
    if (longer) {
        result.Form = Shape::Waiting;
    } else if (result.Added) {
        result.Form = Shape::Known;
    }
    return result;
}

// Writes the bytes of a known key; withAlt when an Esc came before its sequence.
int EmitKey(const Examined& key, bool withAlt, uint8_t* out) {
    if (key.Key == NoKey) {
        out[0] = static_cast<uint8_t>(key.Typed);
        return 1;
    }
    out[0] = 0;
    out[1] = KeyScanCode(key.Key, withAlt ? static_cast<uint8_t>(key.Modifiers | AltBit) : key.Modifiers);
    return 2;
}

int MetaKey(uint8_t byte, uint8_t* out) {
    const uint8_t code = AltCodeOf(static_cast<uint8_t>(byte & 0x7F));
    if (code == 0) return 0;  // Alt with a key the PC gives nothing for
    out[0] = 0;
    out[1] = code;
    return 2;
}

int ControlKey(uint8_t byte, uint8_t* out) {
    for (const ControlByte& control : ControlBytes) {
        if (control.From == byte) {
            std::memcpy(out, control.Bytes, static_cast<std::size_t>(control.Count));
            return control.Count;
        }
    }
    out[0] = byte;
    return 1;
}

// Bytes a UTF-8 character starting with lead has in all, or 0 when lead starts none.
int Utf8LengthOf(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether byte may follow what is held; the second byte's range rules out overlong
// forms, surrogates and code points above U+10FFFF.
bool Utf8Continues(const KeyDecoder& decoder, uint8_t byte) {
    if (byte < 0x80 || byte > 0xBF) return false;
    if (decoder.Utf8Length != 1) return true;
    switch (decoder.Utf8Bytes[0]) {
        case 0xE0: return byte >= 0xA0;
        case 0xED: return byte <= 0x9F;
        case 0xF0: return byte >= 0x90;
        case 0xF4: return byte <= 0x8F;
        default: return true;
    }
}

void ClearSequence(KeyDecoder& decoder) { decoder.SequenceLength = 0; }

void DropFirstSequenceByte(KeyDecoder& decoder) {
    std::memmove(decoder.Sequence.data(), decoder.Sequence.data() + 1,
                 static_cast<std::size_t>(decoder.SequenceLength - 1));
    --decoder.SequenceLength;
}

int StartByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out);
int TakeByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out);

// A held UTF-8 start that never became a character: its first byte is a meta key,
// the bytes after it are taken on their own.
int EndUtf8(KeyDecoder& decoder, uint8_t* out) {
    const std::array<uint8_t, 4> held = decoder.Utf8Bytes;
    const int length = decoder.Utf8Length;
    decoder.Utf8Length = 0;
    decoder.Utf8Needed = 0;
    int count = MetaKey(held[0], out);
    for (int i = 1; i < length; ++i) count += StartByte(decoder, held[i], out + count);
    return count;
}

// Ends a held sequence as if no more bytes came.
int EndSequence(KeyDecoder& decoder, uint8_t* out) {
    int count = 0;
    while (decoder.SequenceLength > 0) {
        const uint8_t* s = decoder.Sequence.data();
        const int n = decoder.SequenceLength;
        if (n >= 2 && s[1] == Esc) {
            const Examined rest = Examine(s + 1, n - 1);
            if (rest.Added) {
                count += EmitKey(rest, true, out + count);
                ClearSequence(decoder);
                break;
            }
            out[count++] = Esc;  // the first Esc was typed on its own
            DropFirstSequenceByte(decoder);
            continue;
        }
        const Examined whole = Examine(s, n);
        if (whole.Added) {
            count += EmitKey(whole, false, out + count);
            ClearSequence(decoder);
            break;
        }
        if (n == 1) {
            out[count++] = Esc;
            ClearSequence(decoder);
            break;
        }
        if (n == 2) {
            const uint8_t second = s[1];
            ClearSequence(decoder);
            const uint8_t code = AltCodeOf(second);
            if (code != 0) {
                out[count++] = 0;
                out[count++] = code;
            } else {
                out[count++] = Esc;
                count += StartByte(decoder, second, out + count);
            }
            break;
        }
        ClearSequence(decoder);  // an incomplete sequence is no key
    }
    return count;
}

// Decides what the held sequence is after its newest byte.
int ResolveSequence(KeyDecoder& decoder, uint8_t* out) {
    int count = 0;
    for (;;) {
        const uint8_t* s = decoder.Sequence.data();
        const int n = decoder.SequenceLength;
        if (n >= 2 && s[1] == Esc) {
            // Esc before a sequence is Alt with its key; otherwise the first Esc stands alone.
            const Examined rest = Examine(s + 1, n - 1);
            if (rest.Form == Shape::Known) {
                count += EmitKey(rest, true, out + count);
                ClearSequence(decoder);
                return count;
            }
            if (rest.Form == Shape::Waiting && n < MaxKeySequence) return count;
            if (rest.Form == Shape::Unknown) {  // Alt with a key that is no PC key
                // An answer right after a typed Esc: the Esc is a key of its own.
                if (IsStatusAnswer(s + 1, n - 1)) {
                    ++decoder.StatusAnswers;
                    out[count++] = Esc;
                }
                ClearSequence(decoder);
                return count;
            }
            out[count++] = Esc;
            DropFirstSequenceByte(decoder);
            continue;
        }
        const Examined whole = Examine(s, n);
        switch (whole.Form) {
            case Shape::Known:
                count += EmitKey(whole, false, out + count);
                ClearSequence(decoder);
                return count;
            case Shape::Waiting:
                if (n == MaxKeySequence) {
                    ClearSequence(decoder);
                    decoder.SkippingSequence = true;
                }
                return count;
            case Shape::Unknown:
                if (IsStatusAnswer(s, n)) ++decoder.StatusAnswers;
                // An X10 mouse report carries three raw bytes after Esc [ M.
                if (n == 3 && s[2] == 'M') decoder.SkipBytes = 3;
                ClearSequence(decoder);
                return count;
            case Shape::Plain:
                if (n == 2) return count + EndSequence(decoder, out + count);
                // Held longer only for an added sequence it turned out not to be.
                [[fallthrough]];
            case Shape::Broken: {
                // What was held ends as if the wait had run out before this byte. That
                // can leave a byte of it holding a start of its own (the 8-bit CSI, a
                // UTF-8 lead), which this byte then continues.
                const uint8_t last = s[n - 1];
                --decoder.SequenceLength;
                count += EndSequence(decoder, out + count);
                return count + TakeByte(decoder, last, out + count);
            }
        }
    }
}

// A byte with nothing held.
int StartByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out) {
    if (byte == Esc) {
        decoder.Sequence[0] = Esc;
        decoder.SequenceLength = 1;
        return 0;
    }
    if (byte < 0x80) return ControlKey(byte, out);
    if (!decoder.Utf8) {
        // The 8-bit forms of CSI and SS3; every other high byte is a meta key.
        if (byte == 0x9B || byte == 0x8F) {
            decoder.Sequence[0] = Esc;
            decoder.Sequence[1] = byte == 0x9B ? '[' : 'O';
            decoder.SequenceLength = 2;
            return 0;
        }
        return MetaKey(byte, out);
    }
    const int length = Utf8LengthOf(byte);
    if (length == 0) return MetaKey(byte, out);
    decoder.Utf8Bytes[0] = byte;
    decoder.Utf8Length = 1;
    decoder.Utf8Needed = length;
    return 0;
}

int ContinueUtf8(KeyDecoder& decoder, uint8_t byte, uint8_t* out);

// A byte after whatever is held.
int TakeByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out) {
    if (decoder.SequenceLength > 0) {
        decoder.Sequence[decoder.SequenceLength++] = byte;
        return ResolveSequence(decoder, out);
    }
    if (decoder.Utf8Needed > 0) return ContinueUtf8(decoder, byte, out);
    return StartByte(decoder, byte, out);
}

int ContinueUtf8(KeyDecoder& decoder, uint8_t byte, uint8_t* out) {
    if (!Utf8Continues(decoder, byte)) {
        const int count = EndUtf8(decoder, out);
        return count + StartByte(decoder, byte, out + count);
    }
    decoder.Utf8Bytes[decoder.Utf8Length++] = byte;
    if (decoder.Utf8Length < decoder.Utf8Needed) return 0;
    char32_t codePoint = decoder.Utf8Bytes[0] & (0x7F >> decoder.Utf8Needed);
    for (int i = 1; i < decoder.Utf8Needed; ++i) codePoint = (codePoint << 6) | (decoder.Utf8Bytes[i] & 0x3F);
    decoder.Utf8Length = 0;
    decoder.Utf8Needed = 0;
    // U+0080-U+00FF is what a terminal sending 8-bit meta gives in a UTF-8 locale (xterm
    // by default): the meta byte as a character. The editor takes no text, so these are
    // meta keys, as the bare byte is in other locales.
    if (codePoint <= 0xFF) return MetaKey(static_cast<uint8_t>(codePoint), out);
    const int byteOfCharacter = UnicodeToCp437(codePoint);
    if (byteOfCharacter <= 0) return 0;  // no PC character: dropped
    out[0] = static_cast<uint8_t>(byteOfCharacter);
    return 1;
}

}  // namespace

void ResetKeyDecoder(KeyDecoder& decoder) {
    const bool utf8 = decoder.Utf8;
    decoder = KeyDecoder{};
    decoder.Utf8 = utf8;
}

int FeedKeyByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out) {
    if (decoder.SkipBytes > 0) {
        --decoder.SkipBytes;
        return 0;
    }
    if (decoder.SkippingSequence) {
        if (byte >= 0x20 && byte <= 0x3F) return 0;
        decoder.SkippingSequence = false;
        if (IsCsiFinal(byte)) return 0;
        // Any other byte ends the overlong sequence and counts on its own.
    }
    return TakeByte(decoder, byte, out);
}

bool KeyDecoderPending(const KeyDecoder& decoder) {
    return decoder.SequenceLength > 0 || decoder.Utf8Needed > 0 || decoder.SkippingSequence ||
           decoder.SkipBytes > 0;
}

bool KeyDecoderHoldsStatusAnswerStart(const KeyDecoder& decoder) {
    const int n = decoder.SequenceLength;
    const uint8_t* s = decoder.Sequence.data();
    return decoder.Utf8Needed == 0 && n >= 2 && n <= 3 && s[1] == '[' &&
           (n == 2 || s[2] == '0' || s[2] == '3');
}

int FlushKeyDecoder(KeyDecoder& decoder, uint8_t* out) {
    decoder.SkippingSequence = false;
    decoder.SkipBytes = 0;
    int count = 0;
    // Ending a held Esc can leave the byte after it starting a character or an 8-bit
    // sequence of its own; nothing follows it either, so that ends too.
    while (decoder.Utf8Needed > 0 || decoder.SequenceLength > 0) {
        if (decoder.Utf8Needed > 0) count += EndUtf8(decoder, out + count);
        if (decoder.SequenceLength > 0) count += EndSequence(decoder, out + count);
    }
    return count;
}

bool AddKeySequence(const char* sequence, PcKey key, uint8_t modifiers) {
    AddPendingSequences();  // the ones named first keep their meaning
    if (sequence == nullptr || sequence[0] != Esc || key >= PcKey::Count) return false;
    const std::size_t length = std::strlen(sequence);
    // A lone Esc is the Esc key, and Esc Esc the start of Alt with a sequence. A status
    // answer is never a key, whatever a description says: no sequence may be one, start
    // with one, or be the start of one.
    if (length < 2 || length > MaxKeySequence || sequence[1] == Esc) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(sequence);
    if (length >= 4 && IsStatusAnswer(bytes, 4)) return false;
    if (length <= 3 && bytes[1] == '[' && (length == 2 || bytes[2] == '0' || bytes[2] == '3')) return false;
    for (int i = 0; i < AddedCount; ++i) {
        const AddedSequence& added = AddedSequences[i];
        // Sequences share their start, so the last byte tells most apart before a compare.
        if (added.Length == static_cast<int>(length) && added.Bytes[length - 1] == sequence[length - 1] &&
            std::memcmp(added.Bytes.data(), sequence, length) == 0) {
            return true;  // the first one added keeps its meaning
        }
    }
    if (AddedCount == MaxAddedSequences) return false;
    AddedSequence& added = AddedSequences[AddedCount++];
    std::memcpy(added.Bytes.data(), sequence, length);
    added.Length = static_cast<int>(length);
    added.Key = key;
    added.Modifiers = modifiers;
    return true;
}

void ClearKeySequences() {
    AddedCount = 0;
    PendingSequences = nullptr;
}

void AddKeySequencesLater(void (*add)()) { PendingSequences = add; }
