// Terminal key input to PC key bytes: escape sequences through one table of terminal
// forms to PC scan codes, Alt by Esc prefix or 8-bit meta, UTF-8 through code page 437.
// Sequences are recognised by their grammar, so one never recognised is dropped whole.
#include "screen/key_decoder.h"

#include <array>
#include <cstring>

#include "screen/codepage.h"
#include "screen/key_sequences.h"
#include "screen/pc_keys.h"

namespace {

using namespace key_sequences;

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

// A terminal's answer to a cursor position request on a row below the first: Esc [
// row ; column R, each a number of up to three digits.
bool IsCursorAnswer(const uint8_t* s, int n, int& row, int& column) {
    if (n < 6 || s[0] != Esc || s[1] != '[' || s[n - 1] != 'R') return false;
    int values[2] = {0, 0}, digits[2] = {0, 0}, part = 0;
    for (int i = 2; i < n - 1; ++i) {
        if (s[i] == ';' && part == 0) {
            part = 1;
        } else if (s[i] >= '0' && s[i] <= '9' && digits[part] < 3) {
            values[part] = values[part] * 10 + (s[i] - '0');
            ++digits[part];
        } else {
            return false;
        }
    }
    if (part != 1 || digits[0] == 0 || digits[1] == 0 || values[0] < 2 || values[1] < 1) return false;
    row = values[0];
    column = values[1];
    return true;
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
                if (int row = 0, column = 0; IsCursorAnswer(s, n, row, column)) {
                    ++decoder.CursorAnswers;
                    decoder.AnsweredRow = row;
                    decoder.AnsweredColumn = column;
                }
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
