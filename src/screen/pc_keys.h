// The PC keyboard's extended keys and the scan codes its BIOS gives for them, plain and
// with Shift, Ctrl or Alt: the one table the key decoder, the terminfo key names and the
// command loop all read.
#pragma once

#include <array>
#include <cstdint>

enum class PcKey : uint8_t {
    Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    BackTab,
    Count,
};

// Modifier bits, as xterm's modifier parameter counts them (1 + Shift 1 + Alt 2 + Ctrl 4).
namespace PcModifier {
inline constexpr uint8_t None = 0, Shift = 1, Alt = 2, Ctrl = 4;
}  // namespace PcModifier

struct PcScanCodes {
    uint8_t Plain, Shift, Ctrl, Alt;
};

// Scan codes of the IBM PC keyboard BIOS (enhanced keyboard for F11, F12 and the grey
// keys' Ctrl and Alt codes), by PcKey. With Shift the cursor keys give their plain
// code; Alt wins over Ctrl, and Ctrl over Shift, as in the BIOS.
inline constexpr std::array<PcScanCodes, static_cast<int>(PcKey::Count)> PcKeyCodes = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
    {0x0F, 0x0F, 0x94, 0xA5},  // BackTab (Shift-Tab; with Ctrl and Alt the Tab codes)
}};

constexpr uint8_t ScanCodeOf(PcKey key, uint8_t modifiers = PcModifier::None) {
    const PcScanCodes& codes = PcKeyCodes[static_cast<int>(key)];
    if (modifiers & PcModifier::Alt) return codes.Alt;
    if (modifiers & PcModifier::Ctrl) return codes.Ctrl;
    if (modifiers & PcModifier::Shift) return codes.Shift;
    return codes.Plain;
}

// The function key n, 1 to 12.
constexpr PcKey FunctionKey(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1); }

// Scan code of Ctrl-@, the PC's key for byte 0, which a terminal sends as a bare 0.
inline constexpr uint8_t CtrlAtScanCode = 0x03;

// Alt with a letter gives the scan code of its key on the PC keyboard, and Alt with the
// top-row keys 1 to 9, 0, '-' and '=' gives 0x78 to 0x83; 0 for any other character.
constexpr uint8_t AltCodeOf(uint8_t character) {
    constexpr uint8_t letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    constexpr char topRow[] = "1234567890-=";
    constexpr uint8_t topRowFirstCode = 0x78;
    if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character - 'A' + 'a');
    if (character >= 'a' && character <= 'z') return letters[character - 'a'];
    for (int i = 0; topRow[i] != 0; ++i)
        if (topRow[i] == character) return static_cast<uint8_t>(topRowFirstCode + i);
    return 0;
}
