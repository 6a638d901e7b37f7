// Terminal key sequences: the sequences a terminal's description adds, and, for the key
// decoder, the grammar of sequences, the one table of the forms terminals send and what
// a held sequence is found to be.
#pragma once

#include <cstdint>

#include "screen/pc_keys.h"

// Longest escape sequence held while waiting for its end; longer ones are skipped whole.
inline constexpr int MaxKeySequence = 32;

// Adds a sequence the terminal's description names (terminfo key capabilities) for a
// PC key with modifiers (PcModifier bits). The built-in xterm, VT220, rxvt and
// Linux-console forms keep their meaning where a sequence is both; the first sequence
// added for a string wins. Returns false, adding nothing, for a null string, one that
// does not start with exactly one Esc, one longer than MaxKeySequence, one that is,
// starts with or begins a status answer, no key, or a full store. Shared by every decoder.
bool AddKeySequence(const char* sequence, PcKey key, uint8_t modifiers = PcModifier::None);

// Forgets every sequence added with AddKeySequence, and a source not yet run.
void ClearKeySequences();

// Makes add (which calls AddKeySequence) run once, just before the added sequences are
// first needed: when a held sequence is looked up or another sequence is added. Reading
// the description's keys is most of what start-up costs, and a run that only starts and
// quits never reads a sequence. Replaces a source not yet run.
void AddKeySequencesLater(void (*add)());

// ---- Shared with the key decoder only ----

namespace key_sequences {

inline constexpr uint8_t Esc = 27;

// Modifier bits as xterm sends them, in the parameter 1 + Shift 1 + Alt 2 + Ctrl 4
// (+ Meta 8, taken as Alt).
inline constexpr uint8_t ShiftBit = PcModifier::Shift;
inline constexpr uint8_t AltBit = PcModifier::Alt;
inline constexpr uint8_t CtrlBit = PcModifier::Ctrl;
inline constexpr uint8_t MetaBit = 8;

// In place of a key: the sequence is a typed character, not an extended key.
inline constexpr PcKey NoKey = PcKey::Count;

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

inline bool IsCsiFinal(uint8_t byte) {
    // '$' ends rxvt's Shift forms; a key report has no other intermediate bytes.
    return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

// Meta counts as Alt, as the PC keyboard has no Meta.
inline uint8_t KeyScanCode(PcKey key, uint8_t modifiers) {
    if (modifiers & MetaBit) modifiers |= AltBit;
    return ScanCodeOf(key, modifiers);
}

// A terminal's answer to a device status request: ready (0) or faulty (3).
inline bool IsStatusAnswer(const uint8_t* s, int n) {
    return n == 4 && s[0] == Esc && s[1] == '[' && (s[2] == '0' || s[2] == '3') && s[3] == 'n';
}

// Looks at a held sequence: its grammar first, then the table, then added sequences.
Examined Examine(const uint8_t* s, int n);

}  // namespace key_sequences
