// A keyed digest of a file's bytes (SipHash-2-4), for the part of a day log longer than
// the table's image: the save tells a change there without holding the bytes. The key
// is drawn once a run, so nobody can make two contents that the run takes for one.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContentDigest {
    uint64_t V[4] = {};
    uint8_t Pending[8] = {};
    std::size_t PendingLength = 0;
    uint64_t Length = 0;
};

// A digest begun with this run's key.
ContentDigest StartDigest();
void FeedDigest(ContentDigest& digest, const uint8_t* bytes, std::size_t count);
uint64_t FinishDigest(ContentDigest digest);
