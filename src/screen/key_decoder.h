// Turns the bytes a terminal sends for keys into what a PC's keyboard BIOS gives: a typed
// character as its code page 437 byte, an extended key as 0 and then its scan code.
// Fixed-size state, no allocation; the terminal layer feeds it and times the waits.
#pragma once

#include <array>
#include <cstdint>

#include "screen/key_sequences.h"
#include "screen/pc_keys.h"

// Most bytes one FeedKeyByte or FlushKeyDecoder call produces; give out this much room.
inline constexpr int MaxKeyOutput = 8;


struct KeyDecoder {
    // Whether input is UTF-8 (from the locale). When true, a byte 0x80-0xFF starts a
    // character if it can; a byte that cannot, or a start whose character never
    // completes, is an 8-bit meta key (Alt with the byte's low seven bits), and so is a
    // character U+0080-U+00FF, the form 8-bit meta takes in UTF-8. When false,
    // every byte 0x80-0xFF is a meta key (0x9B and 0x8F are the 8-bit CSI and SS3).
    bool Utf8 = true;

    // Escape sequence in progress (starts with Esc) and its length.
    std::array<uint8_t, MaxKeySequence> Sequence{};
    int SequenceLength = 0;
    bool SkippingSequence = false;  // too long to hold: dropping bytes up to its end
    int SkipBytes = 0;              // raw bytes still to drop (the three of an X10 mouse report)

    // UTF-8 character in progress: its bytes so far and how many it needs.
    std::array<uint8_t, 4> Utf8Bytes{};
    int Utf8Length = 0;
    int Utf8Needed = 0;

    // Answers to a device status request (Esc [ 0 n, or Esc [ 3 n from a terminal that
    // finds itself faulty) taken out of the input, never given as keys; the caller
    // takes the count and sets it back to 0.
    int StatusAnswers = 0;
    // Answers to a cursor position request (Esc [ row ; column R) on a row below the
    // first, taken out likewise: no key has that form (a modified F3 is Esc [ 1 ; m R).
    // The caller takes the count and sets it back to 0; the position is the last one's.
    int CursorAnswers = 0;
    int AnsweredRow = 0, AnsweredColumn = 0;
};

// Forgets any partial sequence or character; keeps Utf8.
void ResetKeyDecoder(KeyDecoder& decoder);

// Takes one byte from the terminal; writes the PC key bytes it completes to out
// (room for MaxKeyOutput) and returns how many. Never writes a 0 without its scan code.
// Control keys keep their bytes (Ctrl-C is 3; telling a break from it is the caller's),
// except Backspace sent as 0x7F (8), Enter sent as LF (13) and Ctrl-@ sent as 0 (0, 3).
int FeedKeyByte(KeyDecoder& decoder, uint8_t byte, uint8_t* out);

// True while a partial sequence or character is held. The caller then waits a short
// time (50-100 ms) for the next byte, and calls FlushKeyDecoder if none comes.
bool KeyDecoderPending(const KeyDecoder& decoder);

// True while what is held is an Esc alone. A terminal sends a sequence's bytes
// together, so only this wait is long: a hand typing Esc and then a key for Alt.
inline bool KeyDecoderHoldsLoneEsc(const KeyDecoder& decoder) {
    return decoder.SequenceLength == 1 && !decoder.SkippingSequence && decoder.SkipBytes == 0;
}

// True while what is held is the start of a status answer (Esc [, Esc [ 0 or Esc [ 3),
// which a caller expecting one may wait for longer than for a key's sequence.
bool KeyDecoderHoldsStatusAnswerStart(const KeyDecoder& decoder);

// Ends what is held once the wait is over: a lone Esc is 27, Esc and a letter or digit is
// that Alt key, a held UTF-8 start is a meta key, anything else held is dropped.
// Returns the count written to out (room for MaxKeyOutput).
int FlushKeyDecoder(KeyDecoder& decoder, uint8_t* out);
