// The key decoder on any terminal input: key strings from a terminal description and
// then bytes as they arrive, with waits that run out between chunks of them. Every
// call must give whole PC keys within MaxKeyOutput (never a 0 without its scan code),
// keep its state within bounds, and a flush must leave nothing held.
//
// Input: byte 0 bit 0 set for a locale without UTF-8; byte 1 the count of key strings
// (modulo 16), each a scan code, a length (modulo 64) and that many bytes, cut at a
// NUL as a C string is; then chunks, each a length (low seven bits) and that many bytes,
// after which the wait runs out (the decoder is flushed when it holds something, as the
// terminal does). A length with its top bit set puts a terminal's status answer before
// the chunk's bytes, fed a byte at a time: it must give no key and count once.
// Answers counted, status and cursor position alike, are never more than the input
// holds, and a position answered stays within three digits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_input.h"
#include "screen/key_decoder.h"

namespace {

std::string Hex(const uint8_t* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", bytes[i]);
        text += part;
    }
    return text;
}

void CheckOutput(const uint8_t* out, int count, const char* call) {
    if (count < 0 || count > MaxKeyOutput)
        FuzzFailure(std::string(call) + " gave " + std::to_string(count) + " bytes");
    for (int i = 0; i < count; ++i) {
        if (out[i] != 0) continue;
        // Ctrl-@ is 0 then 3; an extended key's scan code is never 0.
        if (i + 1 >= count || out[i + 1] == 0)
            FuzzFailure(std::string(call) + " gave a 0 without its scan code: " + Hex(out, count));
        ++i;
    }
}

void CheckState(const KeyDecoder& decoder) {
    if (decoder.SequenceLength < 0 || decoder.SequenceLength >= MaxKeySequence ||
        decoder.Utf8Length < 0 || decoder.Utf8Length >= 4 || decoder.Utf8Needed < 0 ||
        decoder.Utf8Needed > 4 || decoder.SkipBytes < 0 || decoder.SkipBytes > 3 || decoder.CursorAnswers < 0 ||
        decoder.AnsweredRow < 0 || decoder.AnsweredRow > 999 || decoder.AnsweredColumn < 0 ||
        decoder.AnsweredColumn > 999)
        FuzzFailure("decoder state out of bounds: sequence " + std::to_string(decoder.SequenceLength) +
                    ", UTF-8 " + std::to_string(decoder.Utf8Length) + "/" +
                    std::to_string(decoder.Utf8Needed) + ", skip " + std::to_string(decoder.SkipBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in{data, size};
    KeyDecoder decoder;
    decoder.Utf8 = (in.Next() & 1) == 0;

    ClearKeySequences();
    const int keyStrings = in.Next() % 16;
    for (int k = 0; k < keyStrings; ++k) {
        const uint8_t key = in.Next();
        const int length = in.Next() % 64;
        char sequence[64];
        for (int i = 0; i < length; ++i) sequence[i] = static_cast<char>(in.Next());
        sequence[length] = '\0';
        // A key index in the low five bits (past the last: no key), modifiers in the top three.
        AddKeySequence(sequence, static_cast<PcKey>(std::min(key & 0x1F, static_cast<int>(PcKey::Count))),
                       static_cast<uint8_t>(key >> 5));
    }

    uint8_t out[MaxKeyOutput];
    long fed = 0;
    while (!in.AtEnd()) {
        const int length = in.Next();
        if ((length & 0x80) != 0 && !KeyDecoderPending(decoder)) {
            const int before = decoder.StatusAnswers;
            for (const char b : {'\x1b', '[', '0', 'n'}) {
                if (FeedKeyByte(decoder, static_cast<uint8_t>(b), out) != 0) FuzzFailure("an answer gave a key");
                CheckState(decoder);
            }
            fed += 4;
            if (decoder.StatusAnswers != before + 1) FuzzFailure("an answer was not counted once");
        }
        const int chunk = length & 0x7F;
        for (int i = 0; i < chunk && !in.AtEnd(); ++i, ++fed) {
            CheckOutput(out, FeedKeyByte(decoder, in.Next(), out), "FeedKeyByte");
            CheckState(decoder);
        }
        if (KeyDecoderPending(decoder)) {
            CheckOutput(out, FlushKeyDecoder(decoder, out), "FlushKeyDecoder");
            if (KeyDecoderPending(decoder)) FuzzFailure("still pending after a flush");
        }
    }
    CheckOutput(out, FlushKeyDecoder(decoder, out), "FlushKeyDecoder");
    if (KeyDecoderPending(decoder)) FuzzFailure("still pending after the last flush");
    if (decoder.StatusAnswers < 0 || decoder.StatusAnswers > fed / 3)
        FuzzFailure("more answers than the input holds: " + std::to_string(decoder.StatusAnswers));
    if (decoder.CursorAnswers > fed / 6)
        FuzzFailure("more position answers than the input holds: " + std::to_string(decoder.CursorAnswers));
    return 0;
}
