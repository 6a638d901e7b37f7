// The floor of bytes per update. What it assumes:
// - Rows stay where they are (no scrolling, line or character insertion or deletion);
//   the cells are sent in reading order, each row in one left-to-right pass.
// - A cell counts as right when it looks right: a blank (a space, not in reverse video)
//   only shows its background, so any pen with that background may print it.
// - Moves: cup, home, hpa, vpa, cuf/cuf1, cub/cub1, cud/cud1, cuu/cuu1, cr, nel, printing
//   through cells, and the wrap after the last column (automatic margins; with the
//   newline glitch the next glyph lands at the next row's start). cud1 keeps the column.
// - Writing: a glyph, rep (an ASCII glyph then a count; never ending in the last column but
//   one, after which libvterm wraps early), ech and el; erasing blanks in the
//   background of the pen where the terminal erases in it (bce), else only blanks in the
//   terminal's default colours; never under reverse video. Before the first frame the
//   screen, pen and character set are unknown: clear (or home and ed) after a pen, or
//   every cell written; enacs only where a glyph needs the alternate set.
// - Pens: the renditions the new screen uses and sgr0's, reached by the terminfo strings
//   as they are: sgr0 or sgr (which reset colours and bold, blink, reverse), bold, blink,
//   rev, the colour strings, smacs, rmacs. The pen in force before an update is whichever
//   is cheapest; the cursor is where the last update left it.
// - Delays count as the renderer sends them (padding rules of the capabilities and line).
// Under these rules the result is exact; every byte count comes from terminfo's own
// expansion of the capability.
#include "floor_model.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <vector>

// term.h defines a macro for every capability name, so this file keeps to mixed case.
#include <term.h>

namespace {

constexpr int Inf = FloorInfinity;

bool Missing(const char* value) {
    return value == nullptr || value == reinterpret_cast<const char*>(-1) || value[0] == '\0';
}

int Add(int a, int b) { return a >= Inf || b >= Inf ? Inf : std::min(Inf, a + b); }
int Times(int count, int cost) { return cost >= Inf ? Inf : static_cast<int>(std::min<long>(Inf, long{count} * cost)); }

// ---- What is sent: capabilities expanded, delays padded as the renderer pads them ----

// Bits a pad character takes on the line, as the renderer counts them.
constexpr long BitsPerPadChar = 9;

// The bytes the renderer would send for cap; false when the terminal lacks it.
bool Expand(const TerminalCaps& caps, const char* cap, std::string& out) {
    out.clear();
    if (Missing(cap)) return false;
    for (const char* c = cap; *c != '\0'; ++c) {
        if (c[0] == '$' && c[1] == '<' && c[2] >= '0' && c[2] <= '9') {
            if (const char* end = std::strchr(c + 2, '>'); end != nullptr) {
                long tenths = 0;
                const char* d = c + 2;
                for (; d < end && *d >= '0' && *d <= '9' && tenths < 10000000; ++d) tenths = tenths * 10 + (*d - '0');
                tenths *= 10;
                if (d < end && *d == '.') {
                    ++d;
                    if (d < end && *d >= '0' && *d <= '9') tenths += *d++ - '0';
                }
                const bool mandatory = std::find(d, end, '/') != end;
                const bool wanted = mandatory || (!caps.XonXoff && caps.PaddingBaudRate > 0 &&
                                                  caps.Baud >= caps.PaddingBaudRate);
                if (wanted && !caps.NoPadChar && caps.Baud > 0)
                    out.append(static_cast<std::size_t>(tenths * caps.Baud / (BitsPerPadChar * 10000)), caps.PadChar);
                c = end;
                continue;
            }
        }
        out.push_back(*c);
    }
    return true;
}

// terminfo's strings the floor reads beyond the renderer's, in FloorCaps::Raw.
enum RawCap : int { RawCup, RawHpa, RawVpa, RawCuf, RawCub, RawCud, RawCuu, RawEch, RawRep, RawHome, RawCr,
                    RawNel, RawCud1, RawCuu1, RawCuf1, RawCub1, RawEl, RawEd, RawSgr, RawCount };
constexpr const char* RawNames[RawCount] = {"cup", "hpa",  "vpa",  "cuf",  "cub",  "cud",  "cuu",
                                            "ech", "rep",  "home", "cr",   "nel",  "cud1", "cuu1",
                                            "cuf1", "cub1", "el",  "ed",   "sgr"};
static_assert(RawCount <= std::tuple_size_v<decltype(FloorCaps::Raw)>);

// One capability the floor may send, with its parameters (rows and columns 1-based).
enum class Send : uint8_t {
    None, CursorAddress, ColumnAddress, RowAddress, ForwardBy, BackBy, DownBy, UpBy, EraseChars,
    RepeatCount, Home, CarriageReturn, NextLine, Down1, Up1, Forward1, Back1, ClearLineEnd,
    ClearBelow, ClearScreen, EnableAlternate, EnterAlternate, ExitAlternate, ExitAttributes,
    Bold, Blink, Reverse, SetAttributes, Foreground, Background,
};

// The bytes of one capability; false when the terminal lacks it.
bool TextOf(const FloorCaps& f, Send what, int a, int b, std::string& out) {
    const TerminalCaps& caps = f.Caps;
    const auto raw = [&](RawCap cap) { return f.Raw[cap].c_str(); };
    const auto with = [&](RawCap cap, int first, int second = 0) {
        return Missing(raw(cap)) ? nullptr : tiparm(raw(cap), first, second);
    };
    const char* cap = nullptr;
    switch (what) {
    case Send::None: out.clear(); return true;
    case Send::CursorAddress: cap = Missing(caps.CursorAddress.data()) ? nullptr : tiparm(caps.CursorAddress.data(), a - 1, b - 1); break;
    case Send::ColumnAddress: cap = with(RawHpa, a - 1); break;
    case Send::RowAddress: cap = with(RawVpa, a - 1); break;
    case Send::ForwardBy: cap = with(RawCuf, a); break;
    case Send::BackBy: cap = with(RawCub, a); break;
    case Send::DownBy: cap = with(RawCud, a); break;
    case Send::UpBy: cap = with(RawCuu, a); break;
    case Send::EraseChars: cap = with(RawEch, a); break;
    case Send::RepeatCount: {
        // rep carries its glyph as a parameter; what comes with the count is the same for any.
        cap = with(RawRep, 'x', a);
        if (Missing(cap) || cap[0] != 'x') return false;
        ++cap;
        if (*cap == '\0') return false;
        break;
    }
    case Send::Home: cap = raw(RawHome); break;
    case Send::CarriageReturn: cap = raw(RawCr); break;
    case Send::NextLine: cap = raw(RawNel); break;
    case Send::Down1: cap = raw(RawCud1); break;
    case Send::Up1: cap = raw(RawCuu1); break;
    case Send::Forward1: cap = raw(RawCuf1); break;
    case Send::Back1: cap = raw(RawCub1); break;
    case Send::ClearLineEnd: cap = raw(RawEl); break;
    case Send::ClearBelow: cap = raw(RawEd); break;
    case Send::ClearScreen: cap = caps.ClearScreen.data(); break;
    case Send::EnableAlternate: cap = caps.EnableAlternate.data(); break;
    case Send::EnterAlternate: cap = caps.EnterAlternate.data(); break;
    case Send::ExitAlternate: cap = caps.ExitAlternate.data(); break;
    case Send::ExitAttributes: cap = caps.ExitAttributes.data(); break;
    case Send::Bold: cap = caps.Bold.data(); break;
    case Send::Blink: cap = caps.Blink.data(); break;
    case Send::Reverse: cap = caps.Reverse.data(); break;
    case Send::SetAttributes:
        // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible,
        // protected, alternate set; a is bold | blink << 1 | reverse << 2.
        cap = Missing(raw(RawSgr)) ? nullptr
                                   : tiparm(raw(RawSgr), 0, 0, (a & 4) ? 1 : 0, (a & 2) ? 1 : 0, 0, (a & 1) ? 1 : 0, 0, 0, b);
        break;
    case Send::Foreground: cap = caps.Foreground[a].data(); break;
    case Send::Background: cap = caps.Background[a].data(); break;
    }
    return Expand(caps, cap, out);
}

int Measure(const FloorCaps& f, Send what, int a = 0, int b = 0) {
    std::string text;
    return TextOf(f, what, a, b, text) ? static_cast<int>(text.size()) : Inf;
}

int CostOf(const FloorCaps& f, Send what, int a, int b) {
    switch (what) {
    case Send::None: return 0;
    case Send::CursorAddress: return f.CursorAddress[a][b];
    case Send::ColumnAddress: return f.ColumnAddress[a];
    case Send::RowAddress: return f.RowAddress[a];
    case Send::ForwardBy: return f.ForwardBy[a];
    case Send::BackBy: return f.BackBy[a];
    case Send::DownBy: return f.DownBy[a];
    case Send::UpBy: return f.UpBy[a];
    case Send::EraseChars: return f.EraseChars[a];
    case Send::RepeatCount: return f.RepeatExtra[a];
    case Send::Home: return f.Home;
    case Send::CarriageReturn: return f.CarriageReturn;
    case Send::NextLine: return f.NextLine;
    case Send::Down1: return f.Down1;
    case Send::Up1: return f.Up1;
    case Send::Forward1: return f.Forward1;
    case Send::Back1: return f.Back1;
    case Send::ClearLineEnd: return f.ClearLineEnd;
    case Send::ClearBelow: return f.ClearBelow;
    case Send::ClearScreen: return f.ClearScreen;
    case Send::EnableAlternate: return f.EnableAlternate;
    case Send::EnterAlternate: return f.EnterAlternate;
    case Send::ExitAlternate: return f.ExitAlternate;
    case Send::ExitAttributes: return f.ExitAttributes;
    case Send::Bold: return f.Bold;
    case Send::Blink: return f.Blink;
    case Send::Reverse: return f.Reverse;
    case Send::SetAttributes: return f.SetAttributes[a][b];
    case Send::Foreground: return f.Foreground[a];
    case Send::Background: return f.Background[a];
    }
    return Inf;
}

// A few capabilities in a row, each sent Times times, and what they cost together.
struct Piece {
    Send What = Send::None;
    int8_t A = 0, B = 0;
    int8_t Count = 1;
};

struct Plan {
    std::array<Piece, 5> Pieces{};
    int8_t Length = 0;
    int Cost = 0;
};

Plan Impossible() {
    Plan plan;
    plan.Cost = Inf;
    return plan;
}

Plan One(const FloorCaps& f, Send what, int a = 0, int b = 0, int count = 1) {
    Plan plan;
    plan.Pieces[0] = {what, static_cast<int8_t>(a), static_cast<int8_t>(b), static_cast<int8_t>(count)};
    plan.Length = 1;
    plan.Cost = Times(count, CostOf(f, what, a, b));
    return plan;
}

Plan Then(Plan first, const Plan& second) {
    if (first.Cost >= Inf || second.Cost >= Inf) return Impossible();
    for (int i = 0; i < second.Length; ++i) first.Pieces[first.Length++] = second.Pieces[i];
    first.Cost += second.Cost;
    return first;
}

void Keep(Plan& best, const Plan& candidate) {
    if (candidate.Cost < best.Cost) best = candidate;
}

void AppendText(const FloorCaps& f, const Plan& plan, std::string& out) {
    std::string text;
    for (int i = 0; i < plan.Length; ++i) {
        const Piece& piece = plan.Pieces[i];
        if (!TextOf(f, piece.What, piece.A, piece.B, text)) continue;
        for (int n = 0; n < piece.Count; ++n) out += text;
    }
}

// ---- Pens: every rendition a PC attribute can get, and the character set ----

constexpr int PenCodes = 17 * 9 * 8;  // foreground -1..15, background -1..7, bold|blink|rev
constexpr int UnknownPen = PenCodes;
constexpr int CharsetOut = 0, CharsetIn = 1, CharsetUnknown = 2;

int PenCode(const Rendition& r) {
    const int flags = (r.Bold ? 1 : 0) | (r.Blink ? 2 : 0) | (r.Reverse ? 4 : 0);
    return ((r.Foreground + 1) * 9 + (r.Background + 1)) * 8 + flags;
}

Rendition PenOf(int code) {
    Rendition r;
    r.Bold = (code & 1) != 0;
    r.Blink = (code & 2) != 0;
    r.Reverse = (code & 4) != 0;
    r.Background = static_cast<int8_t>(code / 8 % 9 - 1);
    r.Foreground = static_cast<int8_t>(code / 72 - 1);
    return r;
}

// Bytes from one pen and character set to every other, by the cheapest chain of
// strings; with via, the string that reached each (and from where), for the witness.
void PenDistances(const FloorCaps& f, int sourcePen, int sourceCharset, std::vector<int>& dist,
                  std::vector<std::pair<int, Piece>>* via = nullptr) {
    const int nodes = (PenCodes + 1) * 3;
    dist.assign(nodes, Inf);
    if (via != nullptr) via->assign(nodes, {-1, Piece{}});
    using Entry = std::pair<int, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    int from = -1;
    const auto reach = [&](int pen, int charset, int cost, Send what, int a = 0, int b = 0) {
        const int node = pen * 3 + charset;
        if (cost < dist[node]) {
            dist[node] = cost;
            if (via != nullptr) (*via)[node] = {from, Piece{what, static_cast<int8_t>(a), static_cast<int8_t>(b), 1}};
            queue.push({cost, node});
        }
    };
    reach(sourcePen, sourceCharset, 0, Send::None);
    const int plain = PenCode(Rendition{});
    while (!queue.empty()) {
        const auto [cost, node] = queue.top();
        queue.pop();
        if (cost > dist[node]) continue;
        from = node;
        const int pen = node / 3, charset = node % 3;
        reach(plain, f.ExitAttributesLeavesAlternate ? CharsetOut : charset, Add(cost, f.ExitAttributes), Send::ExitAttributes);
        for (int flags = 0; flags < 8; ++flags)
            for (int alternate = 0; alternate < 2; ++alternate)
                reach(plain + flags, alternate, Add(cost, f.SetAttributes[flags][alternate]), Send::SetAttributes,
                      flags, alternate);
        reach(pen, CharsetIn, Add(cost, f.EnterAlternate), Send::EnterAlternate);
        reach(pen, CharsetOut, Add(cost, f.ExitAlternate), Send::ExitAlternate);
        if (pen == UnknownPen) continue;
        const Rendition r = PenOf(pen);
        if (!r.Bold) reach(pen | 1, charset, Add(cost, f.Bold), Send::Bold);
        if (!r.Blink) reach(pen | 2, charset, Add(cost, f.Blink), Send::Blink);
        if (!r.Reverse) reach(pen | 4, charset, Add(cost, f.Reverse), Send::Reverse);
        for (int colour = 0; colour < 16; ++colour) {
            Rendition next = r;
            next.Foreground = static_cast<int8_t>(colour);
            if (colour != r.Foreground)
                reach(PenCode(next), charset, Add(cost, f.Foreground[colour]), Send::Foreground, colour);
        }
        for (int colour = 0; colour < 8; ++colour) {
            Rendition next = r;
            next.Background = static_cast<int8_t>(colour);
            if (colour != r.Background)
                reach(PenCode(next), charset, Add(cost, f.Background[colour]), Send::Background, colour);
        }
    }
}

void AppendPenChange(const FloorCaps& f, int sourcePen, int sourceCharset, int pen, int charset, std::string& out) {
    std::vector<int> dist;
    std::vector<std::pair<int, Piece>> via;
    PenDistances(f, sourcePen, sourceCharset, dist, &via);
    std::vector<Piece> chain;
    for (int node = pen * 3 + charset; node >= 0 && via[node].first >= 0; node = via[node].first)
        chain.push_back(via[node].second);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (TextOf(f, it->What, it->A, it->B, text)) out += text;
}

// ---- Looks: what a cell shows ----

using Look = uint64_t;
constexpr Look NoLook = ~Look{0};

bool IsBlank(const Glyph& glyph) { return glyph.Length == 1 && glyph.Bytes[0] == ' ' && !glyph.Alternate; }

Look LookOf(const Glyph& glyph, Rendition r) {
    if (IsBlank(glyph) && !r.Reverse) {
        r.Foreground = -1;  // nothing of the foreground shows on a blank
        r.Bold = r.Blink = false;
    }
    Look look = static_cast<Look>(PenCode(r));
    look = look << 1 | (glyph.Alternate ? 1 : 0);
    look = look << 2 | glyph.Length;
    for (int i = 0; i < MaxGlyphUtf8; ++i) look = look << 8 | static_cast<uint8_t>(glyph.Bytes[i]);
    return look;
}

Glyph SpaceGlyph() {
    Glyph glyph;
    glyph.Bytes[0] = ' ';
    glyph.Length = 1;
    return glyph;
}

// What an erase under pen r leaves. Under reverse video terminals differ (some erase
// to reverse blanks), so no erase is counted on there.
Look EraseLook(const FloorCaps& f, const Rendition& r) {
    if (r.Reverse) return NoLook;
    if (!f.BackColourErase) return LookOf(SpaceGlyph(), Rendition{});
    Rendition blank;
    blank.Background = r.Background;
    return LookOf(SpaceGlyph(), blank);
}

// ---- Cursor moves ----

Plan Forward(const FloorCaps& f, int from, int to) {
    if (from == to) return Plan{};
    Plan best = One(f, Send::ForwardBy, to - from);
    Keep(best, One(f, Send::Forward1, 0, 0, to - from));
    return best;
}

Plan Horizontal(const FloorCaps& f, int from, int to) {
    if (from == to) return Plan{};
    Plan best = One(f, Send::ColumnAddress, to);
    Keep(best, Then(One(f, Send::CarriageReturn), Forward(f, 1, to)));
    if (from < to) {
        Keep(best, Forward(f, from, to));
    } else {
        Keep(best, One(f, Send::BackBy, from - to));
        Keep(best, One(f, Send::Back1, 0, 0, from - to));
    }
    return best;
}

Plan Vertical(const FloorCaps& f, int from, int to) {
    if (from == to) return Plan{};
    Plan best = One(f, Send::RowAddress, to);
    const int count = from < to ? to - from : from - to;
    Keep(best, One(f, from < to ? Send::DownBy : Send::UpBy, count));
    Keep(best, One(f, from < to ? Send::Down1 : Send::Up1, 0, 0, count));
    return best;
}

Plan MoveKnown(const FloorCaps& f, int fromRow, int fromColumn, int row, int column) {
    if (fromRow == row && fromColumn == column) return Plan{};
    Plan best = One(f, Send::CursorAddress, row, column);
    Keep(best, Then(Vertical(f, fromRow, row), Horizontal(f, fromColumn, column)));
    Keep(best, Then(One(f, Send::Home), Then(Vertical(f, 1, row), Horizontal(f, 1, column))));
    if (row == fromRow + 1) Keep(best, Then(One(f, Send::NextLine), Forward(f, 1, column)));
    return best;
}

// A move to column p from anywhere on the row, by the ways that don't count the distance.
Plan MoveOnRow(const FloorCaps& f, int row, int column) {
    Plan best = One(f, Send::CursorAddress, row, column);
    Keep(best, One(f, Send::ColumnAddress, column));
    Keep(best, Then(One(f, Send::CarriageReturn), Forward(f, 1, column)));
    Keep(best, Then(One(f, Send::Home), Then(Vertical(f, 1, row), Horizontal(f, 1, column))));
    return best;
}

Plan MoveUnknown(const FloorCaps& f, int row, int column) {
    Plan best = One(f, Send::CursorAddress, row, column);
    Keep(best, Then(One(f, Send::Home), Then(Vertical(f, 1, row), Horizontal(f, 1, column))));
    Keep(best, Then(One(f, Send::RowAddress, row), One(f, Send::ColumnAddress, column)));
    Keep(best, Then(One(f, Send::RowAddress, row), Then(One(f, Send::CarriageReturn), Forward(f, 1, column))));
    return best;
}

// Where the cursor is between rows: known, waiting to wrap after a row's last column
// (the newline glitch), or unknown.
enum class Where : uint8_t { Known, Pending, Unknown };

struct Position {
    Where Kind = Where::Unknown;
    int Row = 0, Column = 0;
};

Plan MoveFrom(const FloorCaps& f, const Position& from, int row, int column) {
    switch (from.Kind) {
    case Where::Known: return MoveKnown(f, from.Row, from.Column, row, column);
    case Where::Pending: {
        Plan best = MoveUnknown(f, row, column);
        Keep(best, Then(One(f, Send::CarriageReturn), MoveKnown(f, from.Row, 1, row, column)));
        return best;
    }
    case Where::Unknown: break;
    }
    return MoveUnknown(f, row, column);
}

// The same moves, costs only, for the loops that try every start (kept in step with the
// plans above: the witness's length checks them against each other).
int ForwardCost(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    return std::min(f.ForwardBy[to - from], Times(to - from, f.Forward1));
}

int HorizontalCost(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    int best = std::min(f.ColumnAddress[to], Add(f.CarriageReturn, ForwardCost(f, 1, to)));
    if (from < to) best = std::min(best, ForwardCost(f, from, to));
    else best = std::min({best, f.BackBy[from - to], Times(from - to, f.Back1)});
    return best;
}

int VerticalCost(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    if (from < to) return std::min({f.RowAddress[to], f.DownBy[to - from], Times(to - from, f.Down1)});
    return std::min({f.RowAddress[to], f.UpBy[from - to], Times(from - to, f.Up1)});
}

int MoveKnownCost(const FloorCaps& f, int fromRow, int fromColumn, int row, int column) {
    if (fromRow == row && fromColumn == column) return 0;
    int best = std::min(f.CursorAddress[row][column],
                        Add(VerticalCost(f, fromRow, row), HorizontalCost(f, fromColumn, column)));
    best = std::min(best, Add(f.Home, Add(VerticalCost(f, 1, row), HorizontalCost(f, 1, column))));
    if (row == fromRow + 1) best = std::min(best, Add(f.NextLine, ForwardCost(f, 1, column)));
    return best;
}

int MoveUnknownCost(const FloorCaps& f, int row, int column) {
    int best = std::min(f.CursorAddress[row][column],
                        Add(f.Home, Add(VerticalCost(f, 1, row), HorizontalCost(f, 1, column))));
    best = std::min(best, Add(f.RowAddress[row], f.ColumnAddress[column]));
    return std::min(best, Add(f.RowAddress[row], Add(f.CarriageReturn, ForwardCost(f, 1, column))));
}

int MoveFromCost(const FloorCaps& f, const Position& from, int row, int column) {
    switch (from.Kind) {
    case Where::Known: return MoveKnownCost(f, from.Row, from.Column, row, column);
    case Where::Pending:
        return std::min(MoveUnknownCost(f, row, column),
                        Add(f.CarriageReturn, MoveKnownCost(f, from.Row, 1, row, column)));
    case Where::Unknown: break;
    }
    return MoveUnknownCost(f, row, column);
}

// ---- The witness: how each state was reached, kept only when asked for ----

enum class StepKind : uint8_t { Bytes, PenChange, Glyph };

struct Step {
    int Prev;
    StepKind Kind;
    int A = 0, B = 0, C = 0, D = 0;  // pen change: from pen code, set, to pen code, set; glyph: column, row
    Plan Sent;                        // bytes; after a glyph, the rep count
};

struct Witness {
    bool On = false;
    std::vector<Step> Steps;

    int Bytes(int prev, const Plan& plan) {
        if (!On) return -1;
        Steps.push_back({prev, StepKind::Bytes, 0, 0, 0, 0, plan});
        return static_cast<int>(Steps.size()) - 1;
    }
    int PenChange(int prev, int fromPen, int fromCharset, int pen, int charset) {
        if (!On) return -1;
        Steps.push_back({prev, StepKind::PenChange, fromPen, fromCharset, pen, charset, Plan{}});
        return static_cast<int>(Steps.size()) - 1;
    }
    int Glyph(int prev, int column, int row, const Plan& repeat) {
        if (!On) return -1;
        Steps.push_back({prev, StepKind::Glyph, column, row, 0, 0, repeat});
        return static_cast<int>(Steps.size()) - 1;
    }
};

std::string WitnessText(const FloorCaps& f, const Witness& witness, int last, const ScreenGrid& grid) {
    std::vector<int> chain;
    for (int step = last; step >= 0; step = witness.Steps[step].Prev) chain.push_back(step);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Step& step = witness.Steps[*it];
        switch (step.Kind) {
        case StepKind::Bytes: AppendText(f, step.Sent, out); break;
        case StepKind::PenChange:
            if (step.A != step.C || step.B != step.D) AppendPenChange(f, step.A, step.B, step.C, step.D, out);
            break;
        case StepKind::Glyph: {
            const Glyph& glyph = f.Caps.Glyphs[grid[CellIndex(step.A, step.B)].Char];
            out.append(glyph.Bytes.data(), glyph.Length);
            AppendText(f, step.Sent, out);
            break;
        }
        }
    }
    return out;
}

// A state carried from one row to the next: pen, character set, cursor, bytes so far.
struct Carried {
    int Pen, Charset;
    Position At;
    int Cost;
    int Step = -1;
};

// ---- One frame ----

struct Frame {
    const FloorCaps& F;
    int Columns, Rows;
    Witness& Trail;
    std::vector<int> Pens;  // pen codes: the new screen's renditions and sgr0's
    int PenTotal = 0;       // Pens.size(); index PenTotal is the unknown pen
    int Charsets = 1;       // 2 when a glyph needs the alternate set
    // PenCost[((s * 3 + a) * PenTotal + t) * 2 + b]: from pen s, set a to pen t, set b.
    std::vector<int> PenCost;
    std::vector<int> EraseIndex;  // per pen: index into Erased, or -1
    std::vector<Look> Erased;     // [0] unused

    int Cost(int s, int a, int t, int b) const { return PenCost[((s * 3 + a) * PenTotal + t) * 2 + b]; }
    int CodeOf(int s) const { return s == PenTotal ? UnknownPen : Pens[s]; }
};

// The pens: sgr0's, the grid's renditions and extra (when not -1).
void PreparePens(Frame& frame, const ScreenGrid& grid, int extra) {
    const TerminalCaps& caps = frame.F.Caps;
    frame.Pens.push_back(PenCode(Rendition{}));
    if (extra >= 0 && extra != frame.Pens[0]) frame.Pens.push_back(extra);
    for (int row = 1; row <= frame.Rows; ++row)
        for (int column = 1; column <= frame.Columns; ++column) {
            const Cell& cell = grid[CellIndex(column, row)];
            const int code = PenCode(RenditionOf(caps, cell.Attribute));
            if (std::find(frame.Pens.begin(), frame.Pens.end(), code) == frame.Pens.end())
                frame.Pens.push_back(code);
            if (caps.Glyphs[cell.Char].Alternate) frame.Charsets = 2;
        }
    frame.PenTotal = static_cast<int>(frame.Pens.size());
    const int n = frame.PenTotal;
    frame.PenCost.assign((n + 1) * 3 * n * 2, Inf);
    std::vector<std::vector<int>>& cache = frame.F.PenDistances;
    cache.resize((PenCodes + 1) * 3);
    for (int s = 0; s <= n; ++s)
        for (int a = 0; a < 3; ++a) {
            std::vector<int>& dist = cache[frame.CodeOf(s) * 3 + a];
            if (dist.empty()) PenDistances(frame.F, frame.CodeOf(s), a, dist);
            for (int t = 0; t < n; ++t)
                for (int b = 0; b < 2; ++b)
                    frame.PenCost[((s * 3 + a) * n + t) * 2 + b] = dist[frame.Pens[t] * 3 + b];
        }
    frame.Erased.assign(1, NoLook);
    for (int t = 0; t < n; ++t) {
        const Look look = EraseLook(frame.F, PenOf(frame.Pens[t]));
        if (look == NoLook) {
            frame.EraseIndex.push_back(-1);
            continue;
        }
        auto it = std::find(frame.Erased.begin() + 1, frame.Erased.end(), look);
        if (it == frame.Erased.end()) it = frame.Erased.insert(frame.Erased.end(), look);
        frame.EraseIndex.push_back(static_cast<int>(it - frame.Erased.begin()));
    }
}

// The cells of one row: what each should show and what the terminal shows now.
struct RowCells {
    std::array<Look, ScreenColumns + 2> Want, Shown;
    std::array<const Glyph*, ScreenColumns + 2> Glyphs;
    std::array<bool, ScreenColumns + 2> Untouchable;  // the cell that would scroll the screen
};

bool Satisfied(const Frame& frame, const RowCells& cells, int column, int erased) {
    if (cells.Untouchable[column]) return true;
    return cells.Want[column] == (erased > 0 ? frame.Erased[erased] : cells.Shown[column]);
}

// A cost with the step that reached it.
struct Best {
    int Cost = Inf;
    int Step = -1;
    int Column = 0;  // where the cursor is, for a state far from it
};

void Lower(Best& slot, int cost, int step, int column = 0) {
    if (cost < slot.Cost) slot = {cost, step, column};
}

// Runs the row's cells from the carried states; returns the states the row ends in.
// A state at column p has every cell before p right and the cursor k columns back (k
// under the terminal's far distance, from where a forward move costs the same however
// far it goes), or further back.
std::vector<Carried> RunRow(const Frame& frame, const RowCells& cells, int row, const std::vector<Carried>& in) {
    const FloorCaps& f = frame.F;
    Witness& trail = frame.Trail;
    const int W = frame.Columns, P = frame.PenTotal, S = P + 1;
    const int C = frame.Charsets, D = f.FarDistance;
    // The erased looks worth an el here: those the row wants somewhere.
    std::vector<int> erases = {0};
    for (int e = 1; e < static_cast<int>(frame.Erased.size()); ++e)
        for (int column = 1; column <= W; ++column)
            if (cells.Want[column] == frame.Erased[e]) {
                erases.push_back(e);
                break;
            }
    const int E = static_cast<int>(erases.size());
    std::vector<int> slotOf(frame.Erased.size(), -1);  // erased look to its index here
    for (int e = 0; e < E; ++e) slotOf[erases[e]] = e;
    const auto satisfied = [&](int column, int e) { return Satisfied(frame, cells, column, erases[e]); };
    // Entry costs from the states carried in, per pen, set and column; a cursor waiting
    // to wrap lands free at this row's start, but only for a glyph.
    std::vector<Best> entryAny(S * 3 * (W + 1)), entryPrint(S * 3 * (W + 1));
    // The moves from each place a carried state is at, found once for all its pens.
    std::vector<Position> places;
    std::vector<int> moves;
    const auto placeOf = [&](const Position& at) {
        for (std::size_t n = 0; n < places.size(); ++n)
            if (places[n].Kind == at.Kind && places[n].Row == at.Row && places[n].Column == at.Column) return n;
        places.push_back(at);
        for (int column = 0; column <= W; ++column) moves.push_back(column > 0 ? MoveFromCost(f, at, row, column) : Inf);
        return places.size() - 1;
    };
    for (const Carried& c : in) {
        const std::size_t place = placeOf(c.At);
        for (int column = 1; column <= W; ++column) {
            const int i = (c.Pen * 3 + c.Charset) * (W + 1) + column;
            const int cost = Add(c.Cost, moves[place * (W + 1) + column]);
            if (cost < entryAny[i].Cost || cost < entryPrint[i].Cost) {
                const int step = trail.On ? trail.Bytes(c.Step, MoveFrom(f, c.At, row, column)) : -1;
                Lower(entryAny[i], cost, step);
                Lower(entryPrint[i], cost, step);
            }
            if (c.At.Kind == Where::Pending && c.At.Row + 1 == row && column == 1)
                Lower(entryPrint[i], c.Cost, c.Step);
        }
    }
    // Near[p][k][t * C + b][e], k < D: cursor at p - k; Far[p][..]: cursor further back.
    const int I = P * C;
    std::vector<Best> near((W + 2) * D * I * E), far((W + 2) * I * E);
    const auto nearAt = [&](int p, int k, int i, int e) -> Best& { return near[((p * D + k) * I + i) * E + e]; };
    const auto farAt = [&](int p, int i, int e) -> Best& { return far[(p * I + i) * E + e]; };
    // States made with the cursor far enough back to end the row in Far, kept to tell
    // which column each ends in.
    struct Origin {
        int Reached, Column, I, E, Cost, Step;
    };
    std::vector<Origin> origins;
    const auto reach = [&](int p, int q, int i, int e, int cost, int step) {
        if (cost >= Inf) return;
        if (p - q < D) Lower(nearAt(p, p - q, i, e), cost, step, q);
        else Lower(farAt(p, i, e), cost, step, q);
        if (W + 1 - q >= D) origins.push_back({p, q, i, e, cost, step});
    };
    std::vector<Carried> out;
    const auto finish = [&](Position at, int i, int cost, int step) {
        const int s = i / C, a = i % C;
        for (Carried& c : out)
            if (c.Pen == s && c.Charset == a && c.At.Kind == at.Kind && c.At.Row == at.Row &&
                c.At.Column == at.Column) {
                if (cost < c.Cost) {
                    c.Cost = cost;
                    c.Step = step;
                }
                return;
            }
        out.push_back({s, a, at, cost, step});
    };
    // After a glyph in column last: the cursor moves on, or waits at the margin.
    const auto printed = [&](int last, int i, int e, int cost, int step) {
        if (last < W) reach(last + 1, last + 1, i, e, cost, step);
        else if (f.Caps.AutoMargins && f.Caps.NewlineGlitch) finish({Where::Pending, row, W}, i, cost, step);
        else if (f.Caps.AutoMargins) finish({Where::Known, row + 1, 1}, i, cost, step);
        else finish({Where::Known, row, W}, i, cost, step);
    };
    // Moves along the row from k columns back, k under D.
    std::vector<int> nearMoves((W + 1) * D, Inf);
    for (int p = 1; p <= W; ++p)
        for (int k = 0; k < D && k < p; ++k) nearMoves[p * D + k] = MoveKnownCost(f, row, p - k, row, p);
    const Plan clearLine = One(f, Send::ClearLineEnd);
    std::vector<Plan> repeats(W + 1, Impossible()), erasures(W + 1, Impossible());
    for (int n = 1; n <= W; ++n) {
        if (n > 1) repeats[n] = One(f, Send::RepeatCount, n);
        erasures[n] = One(f, Send::EraseChars, n);
    }
    bool prefixDone = true;
    std::vector<Best> fromAny(S * 3), fromPrint(S * 3), atAny(I), atPrint(I);
    for (int p = 1; p <= W; ++p) {
        const int onRow = std::min({f.CursorAddress[row][p], f.ColumnAddress[p],
                                    Add(f.CarriageReturn, ForwardCost(f, 1, p)),
                                    Add(f.Home, Add(VerticalCost(f, 1, row), HorizontalCost(f, 1, p)))});
        const bool farByForward = f.ForwardFar < onRow;
        const int farMove = farByForward ? f.ForwardFar : onRow;
        for (int e = 0; e < E; ++e) {
            std::fill(fromAny.begin(), fromAny.end(), Best{});
            std::fill(fromPrint.begin(), fromPrint.end(), Best{});
            if (e == 0 && prefixDone)
                for (int j = 0; j < S * 3; ++j) {
                    fromAny[j] = entryAny[j * (W + 1) + p];
                    fromPrint[j] = entryPrint[j * (W + 1) + p];
                }
            for (int i = 0; i < I; ++i) {
                const int j = (i / C) * 3 + i % C;  // the same pen and set among all
                const Best& away = farAt(p, i, e);
                if (away.Cost < Inf) {
                    const int cost = Add(away.Cost, farMove);
                    if (cost < fromAny[j].Cost)
                        fromAny[j] = {cost, !trail.On ? -1
                                                      : trail.Bytes(away.Step, farByForward ? Forward(f, away.Column, p)
                                                                                            : MoveOnRow(f, row, p))};
                }
                for (int k = 0; k < D && k < p; ++k) {
                    const Best& close = nearAt(p, k, i, e);
                    if (close.Cost >= Inf) continue;
                    const int cost = Add(close.Cost, nearMoves[p * D + k]);
                    if (cost < fromAny[j].Cost)
                        fromAny[j] = {cost, k == 0 || !trail.On ? close.Step
                                                                : trail.Bytes(close.Step, MoveKnown(f, row, p - k, row, p))};
                }
            }
            // Any pen change on the spot.
            for (int t = 0; t < P; ++t)
                for (int b = 0; b < C; ++b) {
                    Best any, print;
                    for (int j = 0; j < S * 3; ++j) {
                        if (fromAny[j].Cost >= Inf && fromPrint[j].Cost >= Inf) continue;
                        const int change = frame.Cost(j / 3, j % 3, t, b);
                        if (change >= Inf) continue;
                        const auto changed = [&](const Best& from) {
                            return change == 0 ? from.Step
                                               : trail.PenChange(from.Step, frame.CodeOf(j / 3), j % 3, frame.Pens[t], b);
                        };
                        if (Add(fromAny[j].Cost, change) < any.Cost) any = {fromAny[j].Cost + change, changed(fromAny[j])};
                        if (Add(fromPrint[j].Cost, change) < print.Cost)
                            print = {fromPrint[j].Cost + change, changed(fromPrint[j])};
                    }
                    atAny[t * C + b] = any;
                    atPrint[t * C + b] = print.Cost < any.Cost ? print : any;
                }
            if (e == 0 && f.ClearLineEnd < Inf)
                for (int t = 0; t < P; ++t) {
                    const int to = frame.EraseIndex[t] > 0 ? slotOf[frame.EraseIndex[t]] : -1;
                    if (to <= 0) continue;
                    for (int b = 0; b < C; ++b) {
                        const Best& at = atAny[t * C + b];
                        if (at.Cost < Inf)
                            reach(p, p, t * C + b, to, Add(at.Cost, f.ClearLineEnd),
                                  trail.Bytes(at.Step, clearLine));
                    }
                }
            if (!cells.Untouchable[p]) {
                const Glyph& glyph = *cells.Glyphs[p];
                const int b = glyph.Alternate ? CharsetIn : CharsetOut;
                int run = 1;
                while (p + run <= W && cells.Want[p + run] == cells.Want[p] && !cells.Untouchable[p + run]) ++run;
                for (int t = 0; t < P && b < C; ++t) {
                    if (LookOf(glyph, PenOf(frame.Pens[t])) != cells.Want[p]) continue;
                    const Best& at = atPrint[t * C + b];
                    const int start = Add(at.Cost, glyph.Length);
                    if (start >= Inf) continue;
                    printed(p, t * C + b, e, start, trail.Glyph(at.Step, p, row, Plan{}));
                    // Only a plain ASCII glyph is repeated: many terminals that repeat
                    // ASCII repeat a multi-byte character wrongly or not at all.
                    const bool repeatable = glyph.Length == 1 && !glyph.Alternate;
                    for (int n = 2; repeatable && n <= run; ++n) {
                        // A repeat ending one short of the margin leaves some emulators
                        // (libvterm) waiting to wrap, so none ends there.
                        if (p + n - 1 == W - 1) continue;
                        const Plan& repeat = repeats[n];
                        if (repeat.Cost < Inf)
                            printed(p + n - 1, t * C + b, e, Add(start, repeat.Cost), trail.Glyph(at.Step, p, row, repeat));
                    }
                }
            }
            if (f.EraseChars[1] < Inf)
                for (int t = 0; t < P; ++t) {
                    const int to = frame.EraseIndex[t];
                    if (to <= 0) continue;
                    for (int n = 1; p + n - 1 <= W; ++n) {
                        const int c = p + n - 1;
                        if (!cells.Untouchable[c] && cells.Want[c] != frame.Erased[to]) break;
                        for (int b = 0; b < C; ++b) {
                            const Best& at = atAny[t * C + b];
                            if (at.Cost < Inf)
                                reach(p + n, p, t * C + b, e, Add(at.Cost, f.EraseChars[n]),
                                      trail.Bytes(at.Step, erasures[n]));
                        }
                    }
                }
            if (satisfied(p, e))
                for (int i = 0; i < I; ++i) {
                    Best& farNext = farAt(p + 1, i, e);
                    const Best& away = farAt(p, i, e);
                    if (away.Cost < farNext.Cost) farNext = away;
                    for (int k = 0; k < D; ++k) {
                        const Best& close = nearAt(p, k, i, e);
                        if (close.Cost >= Inf) continue;
                        Best& slot = k + 1 < D ? nearAt(p + 1, k + 1, i, e) : farNext;
                        if (close.Cost < slot.Cost) slot = close;
                    }
                }
        }
        prefixDone = prefixDone && satisfied(p, 0);
    }
    for (int k = 1; k < D && k <= W; ++k)
        for (int i = 0; i < I; ++i)
            for (int e = 0; e < E; ++e)
                if (const Best& v = nearAt(W + 1, k, i, e); v.Cost < Inf)
                    finish({Where::Known, row, W + 1 - k}, i, v.Cost, v.Step);
    // The states that ended far from the margin, each at its own column.
    std::vector<char> satisfiedFrom((W + 2) * E, 0);
    for (int e = 0; e < E; ++e) {
        satisfiedFrom[(W + 1) * E + e] = 1;
        for (int p = W; p >= 1; --p)
            satisfiedFrom[p * E + e] = satisfiedFrom[(p + 1) * E + e] && satisfied(p, e);
    }
    for (const Origin& o : origins)
        if (satisfiedFrom[o.Reached * E + o.E]) finish({Where::Known, row, o.Column}, o.I, o.Cost, o.Step);
    return out;
}

// The whole screen from the carried states; shown == nullptr: every cell must be written
// unless blankAll says what the screen holds. Returns the cost; with the witness on, the
// last step in last.
int RunScreen(const Frame& frame, const ScreenGrid* shown, Look blankAll, const ScreenGrid& grid,
              std::vector<Carried> states, int cursorColumn, int cursorRow, int& last) {
    const TerminalCaps& caps = frame.F.Caps;
    for (int row = 1; row <= frame.Rows; ++row) {
        RowCells cells;
        bool changed = false;
        for (int column = 1; column <= frame.Columns; ++column) {
            const Cell& cell = grid[CellIndex(column, row)];
            const Glyph& glyph = caps.Glyphs[cell.Char];
            cells.Glyphs[column] = &glyph;
            cells.Want[column] = LookOf(glyph, RenditionOf(caps, cell.Attribute));
            if (shown != nullptr) {
                const Cell& was = (*shown)[CellIndex(column, row)];
                cells.Shown[column] = LookOf(caps.Glyphs[was.Char], RenditionOf(caps, was.Attribute));
            } else {
                cells.Shown[column] = blankAll;
            }
            cells.Untouchable[column] = caps.AutoMargins && !caps.NewlineGlitch &&
                                        column == frame.Columns && row == frame.Rows;
            changed = changed || !Satisfied(frame, cells, column, 0);
        }
        if (!changed) continue;
        states = RunRow(frame, cells, row, states);
    }
    int best = Inf;
    last = -1;
    for (const Carried& c : states) {
        const Plan move = MoveFrom(frame.F, c.At, cursorRow, cursorColumn);
        if (Add(c.Cost, move.Cost) < best) {
            best = Add(c.Cost, move.Cost);
            last = frame.Trail.Bytes(c.Step, move);
        }
    }
    return best;
}

}  // namespace

bool LoadFloorCaps(const char* termName, bool utf8, FloorCaps& f) {
    f.PenDistances.clear();
    if (!LoadTerminalCaps(termName, utf8, f.Caps)) return false;
    const TerminalCaps& caps = f.Caps;
    for (int cap = 0; cap < RawCount; ++cap) {
        const char* value = tigetstr(RawNames[cap]);
        f.Raw[cap] = Missing(value) ? "" : value;
    }
    for (int row = 0; row <= ScreenRows; ++row)
        for (int column = 0; column <= ScreenColumns; ++column)
            f.CursorAddress[row][column] = row > 0 && column > 0 ? Measure(f, Send::CursorAddress, row, column) : Inf;
    for (int n = 0; n <= ScreenColumns; ++n) {
        f.ColumnAddress[n] = n > 0 ? Measure(f, Send::ColumnAddress, n) : Inf;
        f.ForwardBy[n] = n > 0 ? Measure(f, Send::ForwardBy, n) : Inf;
        f.BackBy[n] = n > 0 ? Measure(f, Send::BackBy, n) : Inf;
        f.EraseChars[n] = n > 0 ? Measure(f, Send::EraseChars, n) : Inf;
        f.RepeatExtra[n] = n > 1 ? Measure(f, Send::RepeatCount, n) : Inf;
    }
    for (int n = 0; n <= ScreenRows; ++n) {
        f.RowAddress[n] = n > 0 ? Measure(f, Send::RowAddress, n) : Inf;
        f.DownBy[n] = n > 0 ? Measure(f, Send::DownBy, n) : Inf;
        f.UpBy[n] = n > 0 ? Measure(f, Send::UpBy, n) : Inf;
    }
    f.Home = Measure(f, Send::Home);
    f.CarriageReturn = Measure(f, Send::CarriageReturn);
    f.NextLine = Measure(f, Send::NextLine);
    f.Down1 = Measure(f, Send::Down1);
    f.Up1 = Measure(f, Send::Up1);
    f.Forward1 = Measure(f, Send::Forward1);
    f.Back1 = Measure(f, Send::Back1);
    f.ClearLineEnd = Measure(f, Send::ClearLineEnd);
    f.ClearBelow = Measure(f, Send::ClearBelow);
    f.BackColourErase = tigetflag("bce") > 0;
    // From this distance on a forward move costs the same however far it goes.
    f.ForwardFar = Forward(f, 1, ScreenColumns).Cost;
    f.FarDistance = ScreenColumns - 1;
    while (f.FarDistance > 1 && Forward(f, 1, f.FarDistance).Cost == f.ForwardFar) --f.FarDistance;
    // The pen strings as the renderer has them (none of bold, blink, rev without sgr0).
    f.ClearScreen = Measure(f, Send::ClearScreen);
    f.EnableAlternate = Measure(f, Send::EnableAlternate);
    const bool alternate = HasCap(caps.EnterAlternate) && HasCap(caps.ExitAlternate);
    f.EnterAlternate = alternate ? Measure(f, Send::EnterAlternate) : Inf;
    f.ExitAlternate = alternate ? Measure(f, Send::ExitAlternate) : Inf;
    f.ExitAttributes = Measure(f, Send::ExitAttributes);
    f.ExitAttributesLeavesAlternate =
        alternate && std::strstr(caps.ExitAttributes.data(), caps.ExitAlternate.data()) != nullptr;
    f.Bold = Measure(f, Send::Bold);
    f.Blink = Measure(f, Send::Blink);
    f.Reverse = Measure(f, Send::Reverse);
    for (int flags = 0; flags < 8; ++flags)
        for (int alt = 0; alt < 2; ++alt) {
            const bool usable = HasCap(caps.ExitAttributes) && ((flags & 1) == 0 || HasCap(caps.Bold)) &&
                                ((flags & 2) == 0 || HasCap(caps.Blink)) &&
                                ((flags & 4) == 0 || HasCap(caps.Reverse)) && (alt == 0 || alternate);
            f.SetAttributes[flags][alt] = usable ? Measure(f, Send::SetAttributes, flags, alt) : Inf;
        }
    for (int colour = 0; colour < 16; ++colour) f.Foreground[colour] = Measure(f, Send::Foreground, colour);
    for (int colour = 0; colour < 8; ++colour) f.Background[colour] = Measure(f, Send::Background, colour);
    return true;
}

int FloorBytes(const FloorCaps& f, const ScreenGrid* shown, int shownColumn, int shownRow,
               const ScreenGrid& grid, int cursorColumn, int cursorRow, int columnCount, int rowCount,
               std::string* witness, const Rendition* shownPen) {
    Witness trail;
    trail.On = witness != nullptr;
    Frame frame{f, std::min(columnCount, ScreenColumns), std::min(rowCount, ScreenRows), trail, {}, 0, 1, {}, {}, {}};
    if (witness != nullptr) witness->clear();
    if (frame.Columns <= 0 || frame.Rows <= 0) return 0;
    cursorColumn = std::clamp(cursorColumn, 1, frame.Columns);
    cursorRow = std::clamp(cursorRow, 1, frame.Rows);
    PreparePens(frame, grid, shown != nullptr && shownPen != nullptr ? PenCode(*shownPen) : -1);
    const int P = frame.PenTotal;
    int best = Inf, bestLast = -1, last = -1;
    const auto keep = [&](int cost) {
        if (cost < best) {
            best = cost;
            bestLast = last;
        }
    };
    if (shown != nullptr) {
        std::vector<Carried> states;
        const Position at{Where::Known, std::clamp(shownRow, 1, frame.Rows), std::clamp(shownColumn, 1, frame.Columns)};
        for (int s = 0; s < P; ++s)
            for (int a = 0; a < frame.Charsets; ++a)
                if (shownPen == nullptr || (frame.Pens[s] == PenCode(*shownPen) && a == CharsetOut))
                    states.push_back({s, a, at, 0, -1});
        keep(RunScreen(frame, shown, NoLook, grid, states, cursorColumn, cursorRow, last));
    } else {
        // Nothing known: every cell written over whatever is there, or a clear first.
        keep(RunScreen(frame, nullptr, NoLook, grid, {{P, CharsetUnknown, {}, 0, -1}}, cursorColumn, cursorRow, last));
        Plan clear = One(f, Send::ClearScreen);
        Keep(clear, Then(MoveUnknown(f, 1, 1), One(f, Send::ClearBelow)));
        for (int e = 1; e < static_cast<int>(frame.Erased.size()); ++e) {
            std::vector<Carried> states;
            for (int t = 0; t < P; ++t) {
                if (frame.EraseIndex[t] != e) continue;
                for (int b = 0; b < frame.Charsets; ++b) {
                    const int change = frame.Cost(P, CharsetUnknown, t, b);
                    const int step = trail.Bytes(trail.PenChange(-1, UnknownPen, CharsetUnknown, frame.Pens[t], b), clear);
                    states.push_back({t, b, {Where::Known, 1, 1}, Add(change, clear.Cost), step});
                }
            }
            keep(RunScreen(frame, nullptr, frame.Erased[e], grid, states, cursorColumn, cursorRow, last));
        }
        // The alternate set enabled first, where a glyph needs it and the terminal asks for it.
        if (frame.Charsets == 2 && f.EnableAlternate < Inf) {
            best = Add(best, f.EnableAlternate);
            if (witness != nullptr) AppendText(f, One(f, Send::EnableAlternate), *witness);
        }
    }
    if (witness != nullptr && bestLast >= 0) *witness += WitnessText(f, trail, bestLast, grid);
    return best;
}
