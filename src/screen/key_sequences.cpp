// Terminal key sequences: the table of the forms terminals send, the grammar that tells
// a sequence still coming from one complete or broken, and the sequences added from the
// terminal's description, each looked up to the PC key it is.
#include "screen/key_sequences.h"

#include <array>
#include <cstring>

namespace key_sequences {
namespace {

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

// Sequences added from the terminal's description at run time.
struct AddedSequence {
    std::array<uint8_t, MaxKeySequence> Bytes;
    int Length;
    PcKey Key;
    uint8_t Modifiers;
};
constexpr int MaxAddedSequences = 256;
// The sequences added so far, and what adds the description's, not yet run.
// Page-aligned, so the compares of every key cost the same wherever the build puts it.
struct AddedKeys {
    std::array<AddedSequence, MaxAddedSequences> Sequences{};
    int Count = 0;
    void (*Pending)() = nullptr;
};
alignas(4096) constinit AddedKeys Added;

void AddPendingSequences() {
    if (Added.Pending == nullptr) return;
    void (*add)() = Added.Pending;
    Added.Pending = nullptr;
    add();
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

bool AddedMatches(const AddedSequence& added, const uint8_t* s, int n) {
    return added.Length >= n && std::memcmp(added.Bytes.data(), s, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

// Looks at a held sequence: its grammar first, then the table, then added sequences.
Examined Examine(const uint8_t* s, int n) {
    Examined result;
    result.Form = ShapeOf(s, n);
    if (result.Form == Shape::Unknown && MeaningOf(s, n, &result)) return result;
    AddPendingSequences();
    bool longer = false;
    for (int i = 0; i < Added.Count; ++i) {
        const AddedSequence& added = Added.Sequences[i];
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

}  // namespace key_sequences

using namespace key_sequences;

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
    for (int i = 0; i < Added.Count; ++i) {
        const AddedSequence& added = Added.Sequences[i];
        // Sequences share their start, so the last byte tells most apart before a compare.
        if (added.Length == static_cast<int>(length) && added.Bytes[length - 1] == sequence[length - 1] &&
            std::memcmp(added.Bytes.data(), sequence, length) == 0) {
            return true;  // the first one added keeps its meaning
        }
    }
    if (Added.Count == MaxAddedSequences) return false;
    AddedSequence& added = Added.Sequences[Added.Count++];
    std::memcpy(added.Bytes.data(), sequence, length);
    added.Length = static_cast<int>(length);
    added.Key = key;
    added.Modifiers = modifiers;
    return true;
}

void ClearKeySequences() {
    Added.Count = 0;
    Added.Pending = nullptr;
}

void AddKeySequencesLater(void (*add)()) { Added.Pending = add; }
