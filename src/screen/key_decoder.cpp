// Terminal key sequences to PC key bytes.
#include "screen/key_decoder.h"

void ResetKeyDecoder(KeyDecoder& decoder) {
    const bool utf8 = decoder.Utf8;
    decoder = KeyDecoder{};
    decoder.Utf8 = utf8;
}
int FeedKeyByte(KeyDecoder&, uint8_t byte, uint8_t* out) { out[0] = byte; return 1; }
bool KeyDecoderPending(const KeyDecoder&) { return false; }
int FlushKeyDecoder(KeyDecoder&, uint8_t*) { return 0; }
bool AddKeySequence(const char*, uint8_t) { return false; }
void ClearKeySequences() {}
static constexpr TerminfoKey TerminfoKeyTable[] = {{"kcuu1", 0x48}};
const std::span<const TerminfoKey> TerminfoKeys{TerminfoKeyTable};
