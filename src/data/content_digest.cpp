// SipHash-2-4 over bytes fed in any pieces; the key from getrandom, else from the clock
// and the process, which still differs from run to run.
#include "data/content_digest.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The run's key, made at the first digest.
struct DigestKey {
    uint64_t Words[2]{};
    // A flag of its own, since no value of Words could mark a key not yet drawn.
    bool Made = false;
};
constinit DigestKey Key;

// b must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t Rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void Round(uint64_t* v) {
    v[0] += v[1]; v[1] = Rotate(v[1], 13); v[1] ^= v[0]; v[0] = Rotate(v[0], 32);
    v[2] += v[3]; v[3] = Rotate(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = Rotate(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = Rotate(v[1], 17); v[1] ^= v[2]; v[2] = Rotate(v[2], 32);
}

// Little-endian on every host and at any alignment: bytes 01 02 and six zeros give 0x0201.
uint64_t Word(const uint8_t* bytes) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    return word;
}

void Block(ContentDigest& digest, uint64_t word) {
    digest.V[3] ^= word;
    Round(digest.V);
    Round(digest.V);
    digest.V[0] ^= word;
}

void DrawKey() {
    uint8_t bytes[16];
    ssize_t got;
    do got = getrandom(bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    // A short read counts as a failure too, so a key is never partly unset bytes.
    if (got != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Nanoseconds stay below 2^30, so the process number in the upper half doesn't overlap
        // them.
        const uint64_t mixed[2] = {static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32),
                                   static_cast<uint64_t>(now.tv_sec)};
        std::memcpy(bytes, mixed, sizeof bytes);
    }
    Key.Words[0] = Word(bytes);
    Key.Words[1] = Word(bytes + 8);
    Key.Made = true;
}

}  // namespace

// Digests compare only within one run, as the next run draws another key.
ContentDigest StartDigest() {
    if (!Key.Made) DrawKey();
    ContentDigest digest;
    digest.V[0] = Key.Words[0] ^ 0x736f6d6570736575ULL;
    digest.V[1] = Key.Words[1] ^ 0x646f72616e646f6dULL;
    digest.V[2] = Key.Words[0] ^ 0x6c7967656e657261ULL;
    digest.V[3] = Key.Words[1] ^ 0x7465646279746573ULL;
    return digest;
}

// Between calls 0 to 7 bytes wait in Pending. With 3 waiting and 10 fed, 5 complete a block and
// the other 5 wait, so the way the input is cut doesn't change the digest.
void FeedDigest(ContentDigest& digest, const uint8_t* bytes, std::size_t count) {
    digest.Length += count;
    while (count > 0) {
        if (digest.PendingLength == 0 && count >= 8) {
            Block(digest, Word(bytes));
            bytes += 8;
            count -= 8;
            continue;
        }
        digest.Pending[digest.PendingLength++] = *bytes++;
        --count;
        if (digest.PendingLength == 8) {
            Block(digest, Word(digest.Pending));
            digest.PendingLength = 0;
        }
    }
}

// Works on a copy, so the caller's digest can still be fed afterwards.
uint64_t FinishDigest(ContentDigest digest) {
    uint8_t last[8] = {};
    std::memcpy(last, digest.Pending, digest.PendingLength);
    // At most 7 bytes are pending, so the last byte is free for the length modulo 256. After 13
    // bytes, 5 are pending and this is 13; it tells trailing zero bytes from the padding.
    last[7] = static_cast<uint8_t>(digest.Length);
    Block(digest, Word(last));
    digest.V[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i) Round(digest.V);
    return digest.V[0] ^ digest.V[1] ^ digest.V[2] ^ digest.V[3];
}
