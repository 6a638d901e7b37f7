// The key decoder's rooms share these: the grammar of terminal key sequences, the one
// table of the forms terminals send and the sequences a terminal's description adds,
// and what a held sequence is found to be. Shared by key_decoder and key_sequences only.
#pragma once

#include <cstdint>

#include "screen/key_decoder.h"
#include "screen/pc_keys.h"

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
