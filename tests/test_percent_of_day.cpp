// The per-cent column: minutes as a share of the 1440-minute day, with both
// intermediate steps rounded to 40 significant bits. Checked against an exact
// rational computation over every signed 16-bit input.
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

#include "data/day_record.h"

namespace {

// 128-bit integers are a compiler extension; the reference needs their range.
__extension__ typedef __int128 Wide;

// An exact rational number, always reduced, denominator positive. The values met here
// stay far inside 128 bits.
struct Fraction {
    Wide Num = 0;
    Wide Den = 1;
};

Wide Gcd(Wide a, Wide b) {
    if (a < 0) a = -a;
    while (b != 0) {
        Wide t = a % b;
        a = b;
        b = t < 0 ? -t : t;
    }
    return a;
}

Fraction Make(Wide num, Wide den) {
    if (den < 0) num = -num, den = -den;
    Wide g = Gcd(num, den);
    if (g > 1) num /= g, den /= g;
    return {num, den};
}

Fraction Add(Fraction a, Fraction b) { return Make(a.Num * b.Den + b.Num * a.Den, a.Den * b.Den); }
Fraction Sub(Fraction a, Fraction b) { return Make(a.Num * b.Den - b.Num * a.Den, a.Den * b.Den); }
Fraction Mul(Fraction a, Fraction b) { return Make(a.Num * b.Num, a.Den * b.Den); }
bool Less(Fraction a, Fraction b) { return a.Num * b.Den < b.Num * a.Den; }
bool Equal(Fraction a, Fraction b) { return a.Num == b.Num && a.Den == b.Den; }
Fraction Negate(Fraction a) { return {-a.Num, a.Den}; }

Fraction PowerOfTwo(int e) {
    return e >= 0 ? Fraction{Wide{1} << e, 1} : Fraction{1, Wide{1} << -e};
}

// Largest integer not above a non-negative fraction.
Wide Floor(Fraction a) { return a.Num / a.Den; }

// The nearest ±k * 2^e with 2^39 <= k < 2^40, ties to the larger magnitude: the two
// neighbours on the grid of spacing 2^(E - 39), where 2^E <= |x| < 2^(E + 1), are
// compared by their exact distances.
Fraction RoundTo40Bits(Fraction x) {
    if (x.Num == 0) return x;
    bool negative = x.Num < 0;
    Fraction a = negative ? Negate(x) : x;
    int e = 0;
    while (!Less(a, PowerOfTwo(e + 1))) ++e;
    while (Less(a, PowerOfTwo(e))) --e;
    Fraction spacing = PowerOfTwo(e - 39);
    Fraction steps = Make(a.Num * spacing.Den, a.Den * spacing.Num);
    Fraction below = Mul(Fraction{Floor(steps), 1}, spacing);
    Fraction above = Add(below, spacing);
    Fraction nearest = Less(Sub(a, below), Sub(above, a)) ? below : above;
    return negative ? Negate(nearest) : nearest;
}

// The per-cent before the final rounding: (m / 1440, rounded) * 100, rounded.
Fraction ReferencePercent(int m) {
    Fraction share = RoundTo40Bits(Make(m, 1440));
    return RoundTo40Bits(Mul(share, Fraction{100, 1}));
}

int64_t RoundHalfAwayFromZero(Fraction x) {
    bool negative = x.Num < 0;
    Fraction a = negative ? Negate(x) : x;
    auto rounded = static_cast<int64_t>(Floor(Add(a, Make(1, 2))));
    return negative ? -rounded : rounded;
}

int64_t ReferencePercentOfDay(int m) { return RoundHalfAwayFromZero(ReferencePercent(m)); }

// The exact per-cent, m * 100 / 1440 = m * 5 / 72, rounded half away from zero.
int64_t ExactPercentRounded(int m) {
    int64_t n = 5 * static_cast<int64_t>(m < 0 ? -m : m);
    int64_t rounded = (2 * n + 72) / 144;
    return m < 0 ? -rounded : rounded;
}

TEST(PercentOfDay, KnownValues) {
    struct Case {
        int16_t Minutes;
        int32_t Expected;
    };
    const Case cases[] = {
        {0, 0},          {7, 0},         {8, 1},         {36, 3},        {108, 8},
        {756, 52},       {828, 58},      {1404, 98},     {1439, 100},    {1440, 100},
        {-7, 0},         {-8, -1},       {-36, -3},      {-756, -52},    {-14393, -1000},
        {32767, 2275},   {-32768, -2276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Minutes);
        EXPECT_EQ(PercentOfDay(c.Minutes), c.Expected);
    }
}

// The reference reproduces the intermediate values that decide the ties.
TEST(PercentOfDay, ReferenceIntermediateValues) {
    struct Case {
        int Minutes;
        Fraction Percent;
    };
    const Case cases[] = {
        {36, Make(5, 2)},                                  // exactly 2.5
        {108, Add(Make(15, 2), PowerOfTwo(-37))},          // 7.5 + 2^-37
        {756, Sub(Make(105, 2), PowerOfTwo(-34))},         // 52.5 - 2^-34
        {828, Make(115, 2)},                               // exactly 57.5
        {-756, Negate(Sub(Make(105, 2), PowerOfTwo(-34)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Minutes);
        EXPECT_TRUE(Equal(ReferencePercent(c.Minutes), c.Percent));
    }
}

// Every signed 16-bit input agrees with the reference, and the inputs where the
// result differs from the exact per-cent rounded half away from zero are exactly
// the known ones, each one less in magnitude.
TEST(PercentOfDay, WholeSigned16BitRange) {
    std::set<int> known = {756, 1692, 3204, 3564, 5868, 6228, 6588, 6948, 7308};
    for (int m = 11556; m <= 14436; m += 360) known.insert(m);
    for (int m = 23292; m <= 29412; m += 360) known.insert(m);
    for (int m : std::set<int>(known)) known.insert(-m);

    std::set<int> differing;
    for (int m = INT16_MIN; m <= INT16_MAX; ++m) {
        int32_t result = PercentOfDay(static_cast<int16_t>(m));
        int64_t reference = ReferencePercentOfDay(m);
        if (result != reference) ADD_FAILURE() << m << " minutes: " << result << ", reference " << reference;
        int64_t exact = ExactPercentRounded(m);
        if (result == exact) continue;
        differing.insert(m);
        int64_t towardZero = m < 0 ? exact + 1 : exact - 1;
        if (result != towardZero) ADD_FAILURE() << m << " minutes: " << result << ", exact " << exact;
    }
    EXPECT_EQ(differing, known);
}

}  // namespace
