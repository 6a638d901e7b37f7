// The floor of bytes per update. What it assumes:
// - Rows stay where they are (no scrolling, line or character insertion or deletion);
//   the cells are sent in reading order, each row in one left-to-right pass.
// - A cell counts as right when it looks right: a blank (a space, not in reverse video)
//   only shows its background, so any pen with that background may print it.
// - Moves: cup, home, hpa, vpa, cuf/cuf1, cub/cub1, cud/cud1, cuu/cuu1, cr, nel, printing
//   through cells, and the wrap after the last column (automatic margins; with the
//   newline glitch the next glyph lands at the next row's start). cud1 keeps the column.
// - Writing: a glyph, rep (the glyph then a count), ech and el; erasing blanks in the
//   background of the pen where the terminal erases in it (bce), else only blanks in the
//   terminal's default colours, never under reverse video. Before the first frame the
//   screen, pen and character set are unknown: clear (or home and ed) after any pen, or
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

// Bits a pad character takes on the line, as the renderer counts them.
constexpr long BitsPerPadChar = 9;

// The bytes the renderer would send for cap: its characters, and a delay's pad
// characters where the padding rules want them.
int CapCost(const TerminalCaps& caps, const char* cap) {
    if (Missing(cap)) return Inf;
    int count = 0;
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
                    count += static_cast<int>(tenths * caps.Baud / (BitsPerPadChar * 10000));
                c = end;
                continue;
            }
        }
        ++count;
    }
    return count;
}

int CapCost(const TerminalCaps& caps, const CapString& cap) { return CapCost(caps, cap.data()); }

int ParameterCost(const TerminalCaps& caps, const char* cap, int first, int second = 0) {
    if (Missing(cap)) return Inf;
    return CapCost(caps, tiparm(cap, first, second));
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

// Bytes from one pen and character set to every other, by the cheapest chain of strings.
void PenDistances(const FloorCaps& f, int sourcePen, int sourceCharset, std::vector<int>& dist) {
    const int nodes = (PenCodes + 1) * 3;
    dist.assign(nodes, Inf);
    using Entry = std::pair<int, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    const auto reach = [&](int pen, int charset, int cost) {
        const int node = pen * 3 + charset;
        if (cost < dist[node]) {
            dist[node] = cost;
            queue.push({cost, node});
        }
    };
    reach(sourcePen, sourceCharset, 0);
    const int plain = PenCode(Rendition{});
    while (!queue.empty()) {
        const auto [cost, node] = queue.top();
        queue.pop();
        if (cost > dist[node]) continue;
        const int pen = node / 3, charset = node % 3;
        reach(plain, f.ExitAttributesLeavesAlternate ? CharsetOut : charset, Add(cost, f.ExitAttributes));
        for (int flags = 0; flags < 8; ++flags)
            for (int alternate = 0; alternate < 2; ++alternate)
                reach(plain + flags, alternate, Add(cost, f.SetAttributes[flags][alternate]));
        reach(pen, CharsetIn, Add(cost, f.EnterAlternate));
        reach(pen, CharsetOut, Add(cost, f.ExitAlternate));
        if (pen == UnknownPen) continue;
        const Rendition r = PenOf(pen);
        if (!r.Bold) reach(pen | 1, charset, Add(cost, f.Bold));
        if (!r.Blink) reach(pen | 2, charset, Add(cost, f.Blink));
        if (!r.Reverse) reach(pen | 4, charset, Add(cost, f.Reverse));
        for (int colour = 0; colour < 16; ++colour) {
            Rendition next = r;
            next.Foreground = static_cast<int8_t>(colour);
            if (colour != r.Foreground) reach(PenCode(next), charset, Add(cost, f.Foreground[colour]));
        }
        for (int colour = 0; colour < 8; ++colour) {
            Rendition next = r;
            next.Background = static_cast<int8_t>(colour);
            if (colour != r.Background) reach(PenCode(next), charset, Add(cost, f.Background[colour]));
        }
    }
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

// What an erase under pen r leaves.
Look EraseLook(const FloorCaps& f, const Rendition& r) {
    if (!f.BackColourErase) return LookOf(SpaceGlyph(), Rendition{});
    if (r.Reverse) return NoLook;
    Rendition blank;
    blank.Background = r.Background;
    return LookOf(SpaceGlyph(), blank);
}

// ---- Cursor moves ----

int Forward(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    return std::min(f.ForwardBy[to - from], Times(to - from, f.Forward1));
}

int Horizontal(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    int best = std::min(f.ColumnAddress[to], Add(f.CarriageReturn, Forward(f, 1, to)));
    if (from < to) best = std::min(best, Forward(f, from, to));
    else best = std::min({best, f.BackBy[from - to], Times(from - to, f.Back1)});
    return best;
}

int Vertical(const FloorCaps& f, int from, int to) {
    if (from == to) return 0;
    if (from < to) return std::min({f.DownBy[to - from], Times(to - from, f.Down1), f.RowAddress[to]});
    return std::min({f.UpBy[from - to], Times(from - to, f.Up1), f.RowAddress[to]});
}

int MoveKnown(const FloorCaps& f, int fromRow, int fromColumn, int row, int column) {
    if (fromRow == row && fromColumn == column) return 0;
    int best = std::min(f.CursorAddress[row][column],
                        Add(Vertical(f, fromRow, row), Horizontal(f, fromColumn, column)));
    best = std::min(best, Add(f.Home, Add(Vertical(f, 1, row), Horizontal(f, 1, column))));
    if (row == fromRow + 1) best = std::min(best, Add(f.NextLine, Forward(f, 1, column)));
    return best;
}

// A move to column p from anywhere on the row, by the ways that don't count the distance.
int MoveOnRow(const FloorCaps& f, int row, int column) {
    return std::min({f.CursorAddress[row][column], f.ColumnAddress[column],
                     Add(f.CarriageReturn, Forward(f, 1, column)),
                     Add(f.Home, Add(Vertical(f, 1, row), Horizontal(f, 1, column)))});
}

int MoveUnknown(const FloorCaps& f, int row, int column) {
    int best = std::min(f.CursorAddress[row][column],
                        Add(f.Home, Add(Vertical(f, 1, row), Horizontal(f, 1, column))));
    const int across = std::min(f.ColumnAddress[column], Add(f.CarriageReturn, Forward(f, 1, column)));
    return std::min(best, Add(f.RowAddress[row], across));
}

// Where the cursor is between rows: known, waiting to wrap after a row's last column
// (the newline glitch), or unknown.
enum class Where : uint8_t { Known, Pending, Unknown };

struct Position {
    Where Kind = Where::Unknown;
    int Row = 0, Column = 0;
};

int MoveFrom(const FloorCaps& f, const Position& from, int row, int column) {
    switch (from.Kind) {
    case Where::Known: return MoveKnown(f, from.Row, from.Column, row, column);
    case Where::Pending:
        return std::min(MoveUnknown(f, row, column),
                        Add(f.CarriageReturn, MoveKnown(f, from.Row, 1, row, column)));
    case Where::Unknown: break;
    }
    return MoveUnknown(f, row, column);
}

// A state carried from one row to the next: pen, character set, cursor, bytes so far.
struct Carried {
    int Pen, Charset;
    Position At;
    int Cost;
};

// ---- One frame ----

struct Frame {
    const FloorCaps& F;
    int Columns, Rows;
    std::vector<int> Pens;  // pen codes: the new screen's renditions and sgr0's
    int PenTotal = 0;       // Pens.size(); index PenTotal is the unknown pen
    int Charsets = 1;       // 2 when a glyph needs the alternate set
    // PenCost[(s * 3 + a) * PenTotal * 2 + t * 2 + b]: from pen s, set a to pen t, set b.
    std::vector<int> PenCost;
    std::vector<int> EraseIndex;  // per pen: index into Erased (0 = none), or -1
    std::vector<Look> Erased;     // [0] unused

    int Cost(int s, int a, int t, int b) const { return PenCost[((s * 3 + a) * PenTotal + t) * 2 + b]; }
};

void PreparePens(Frame& frame, const ScreenGrid& grid) {
    const TerminalCaps& caps = frame.F.Caps;
    frame.Pens.push_back(PenCode(Rendition{}));
    for (int row = 1; row <= frame.Rows; ++row)
        for (int column = 1; column <= frame.Columns; ++column) {
            const int code = PenCode(RenditionOf(caps, grid[CellIndex(column, row)].Attribute));
            if (std::find(frame.Pens.begin(), frame.Pens.end(), code) == frame.Pens.end())
                frame.Pens.push_back(code);
        }
    frame.PenTotal = static_cast<int>(frame.Pens.size());
    for (int row = 1; row <= frame.Rows; ++row)
        for (int column = 1; column <= frame.Columns; ++column)
            if (caps.Glyphs[grid[CellIndex(column, row)].Char].Alternate) frame.Charsets = 2;
    const int n = frame.PenTotal;
    frame.PenCost.assign((n + 1) * 3 * n * 2, Inf);
    std::vector<std::vector<int>>& cache = frame.F.PenDistances;
    cache.resize((PenCodes + 1) * 3);
    for (int s = 0; s <= n; ++s)
        for (int a = 0; a < 3; ++a) {
            const int source = s == n ? UnknownPen : frame.Pens[s];
            std::vector<int>& dist = cache[source * 3 + a];
            if (dist.empty()) PenDistances(frame.F, source, a, dist);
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

// Runs the row's cells from the carried states; returns the states the row ends in.
// A state at column p has every cell before p right and the cursor k columns back (k
// under the terminal's far distance, from where a forward move costs the same however
// far it goes), or further back.
std::vector<Carried> RunRow(const Frame& frame, const RowCells& cells, int row, const std::vector<Carried>& in) {
    const FloorCaps& f = frame.F;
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
    const auto erasedLook = [&](int e) { return frame.Erased[erases[e]]; };
    const auto satisfied = [&](int column, int e) {
        return cells.Untouchable[column] || cells.Want[column] == (e > 0 ? erasedLook(e) : cells.Shown[column]);
    };
    // Entry costs from the states carried in, per pen, set and column; a cursor waiting
    // to wrap lands free at this row's start, but only for a glyph.
    std::vector<int> entryAny(S * 3 * (W + 1), Inf), entryPrint(S * 3 * (W + 1), Inf);
    for (const Carried& c : in)
        for (int column = 1; column <= W; ++column) {
            const int i = (c.Pen * 3 + c.Charset) * (W + 1) + column;
            const int cost = Add(c.Cost, MoveFrom(f, c.At, row, column));
            entryAny[i] = std::min(entryAny[i], cost);
            entryPrint[i] = std::min(entryPrint[i], cost);
            if (c.At.Kind == Where::Pending && c.At.Row + 1 == row && column == 1)
                entryPrint[i] = std::min(entryPrint[i], c.Cost);
        }
    // Near[p][k][t * C + b][e], k < D: cursor at p - k; Far[p][..]: cursor further back.
    const int I = P * C;
    std::vector<int> near((W + 2) * D * I * E, Inf), far((W + 2) * I * E, Inf);
    const auto nearAt = [&](int p, int k, int i, int e) -> int& { return near[((p * D + k) * I + i) * E + e]; };
    const auto farAt = [&](int p, int i, int e) -> int& { return far[(p * I + i) * E + e]; };
    // States made with the cursor far enough back to end the row in Far, kept to tell
    // which column each ends in: (column reached, cursor column, state, cost).
    struct Origin {
        int Reached, Column, I, E, Cost;
    };
    std::vector<Origin> origins;
    const auto reach = [&](int p, int q, int i, int e, int cost) {
        if (cost >= Inf) return;
        if (p - q < D) {
            int& slot = nearAt(p, p - q, i, e);
            slot = std::min(slot, cost);
        } else {
            int& slot = farAt(p, i, e);
            slot = std::min(slot, cost);
        }
        if (W + 1 - q >= D) origins.push_back({p, q, i, e, cost});
    };
    std::vector<Carried> out;
    const auto finish = [&](Position at, int i, int cost) {
        const int s = i / C, a = i % C;
        for (Carried& c : out)
            if (c.Pen == s && c.Charset == a && c.At.Kind == at.Kind && c.At.Row == at.Row &&
                c.At.Column == at.Column) {
                c.Cost = std::min(c.Cost, cost);
                return;
            }
        out.push_back({s, a, at, cost});
    };
    // After a glyph in column last: the cursor moves on, or waits at the margin.
    const auto printed = [&](int last, int i, int e, int cost) {
        if (last < W) reach(last + 1, last + 1, i, e, cost);
        else if (f.Caps.AutoMargins && f.Caps.NewlineGlitch) finish({Where::Pending, row, W}, i, cost);
        else if (f.Caps.AutoMargins) finish({Where::Known, row + 1, 1}, i, cost);
        else finish({Where::Known, row, W}, i, cost);
    };
    bool prefixDone = true;
    std::vector<int> fromAny(S * 3), fromPrint(S * 3), atAny(I), atPrint(I);
    for (int p = 1; p <= W; ++p) {
        const int farMove = std::min(MoveOnRow(f, row, p), f.ForwardFar);
        for (int e = 0; e < E; ++e) {
            std::fill(fromAny.begin(), fromAny.end(), Inf);
            std::fill(fromPrint.begin(), fromPrint.end(), Inf);
            if (e == 0 && prefixDone)
                for (int i = 0; i < S * 3; ++i) {
                    fromAny[i] = entryAny[i * (W + 1) + p];
                    fromPrint[i] = entryPrint[i * (W + 1) + p];
                }
            for (int i = 0; i < I; ++i) {
                const int j = (i / C) * 3 + i % C;  // the same pen and set among all
                int best = Add(farAt(p, i, e), farMove);
                for (int k = 0; k < D && k < p; ++k)
                    best = std::min(best, Add(nearAt(p, k, i, e), MoveKnown(f, row, p - k, row, p)));
                fromAny[j] = std::min(fromAny[j], best);
            }
            // Any pen change on the spot.
            for (int t = 0; t < P; ++t)
                for (int b = 0; b < C; ++b) {
                    int any = Inf, print = Inf;
                    for (int j = 0; j < S * 3; ++j) {
                        if (fromAny[j] >= Inf && fromPrint[j] >= Inf) continue;
                        const int change = frame.Cost(j / 3, j % 3, t, b);
                        any = std::min(any, Add(fromAny[j], change));
                        print = std::min(print, Add(fromPrint[j], change));
                    }
                    atAny[t * C + b] = any;
                    atPrint[t * C + b] = std::min(any, print);
                }
            if (e == 0 && f.ClearLineEnd < Inf)
                for (int t = 0; t < P; ++t) {
                    const int to = frame.EraseIndex[t] > 0 ? slotOf[frame.EraseIndex[t]] : -1;
                    if (to > 0)
                        for (int b = 0; b < C; ++b) reach(p, p, t * C + b, to, Add(atAny[t * C + b], f.ClearLineEnd));
                }
            if (!cells.Untouchable[p]) {
                const Glyph& glyph = *cells.Glyphs[p];
                const int b = glyph.Alternate ? CharsetIn : CharsetOut;
                int run = 1;
                while (p + run <= W && cells.Want[p + run] == cells.Want[p] && !cells.Untouchable[p + run]) ++run;
                for (int t = 0; t < P && b < C; ++t) {
                    if (LookOf(glyph, PenOf(frame.Pens[t])) != cells.Want[p]) continue;
                    const int start = Add(atPrint[t * C + b], glyph.Length);
                    if (start >= Inf) continue;
                    printed(p, t * C + b, e, start);
                    for (int n = 2; n <= run; ++n) printed(p + n - 1, t * C + b, e, Add(start, f.RepeatExtra[n]));
                }
            }
            if (f.EraseChars[1] < Inf)
                for (int t = 0; t < P; ++t) {
                    const int to = frame.EraseIndex[t];
                    if (to <= 0) continue;
                    for (int n = 1; p + n - 1 <= W; ++n) {
                        const int c = p + n - 1;
                        if (!cells.Untouchable[c] && cells.Want[c] != frame.Erased[to]) break;
                        for (int b = 0; b < C; ++b) reach(p + n, p, t * C + b, e, Add(atAny[t * C + b], f.EraseChars[n]));
                    }
                }
            if (satisfied(p, e))
                for (int i = 0; i < I; ++i) {
                    int& farNext = farAt(p + 1, i, e);
                    farNext = std::min(farNext, farAt(p, i, e));
                    for (int k = 0; k < D; ++k) {
                        const int v = nearAt(p, k, i, e);
                        if (v >= Inf) continue;
                        int& slot = k + 1 < D ? nearAt(p + 1, k + 1, i, e) : farNext;
                        slot = std::min(slot, v);
                    }
                }
        }
        prefixDone = prefixDone && satisfied(p, 0);
    }
    for (int k = 1; k < D && k <= W; ++k)
        for (int i = 0; i < I; ++i)
            for (int e = 0; e < E; ++e)
                if (const int v = nearAt(W + 1, k, i, e); v < Inf) finish({Where::Known, row, W + 1 - k}, i, v);
    // The states that ended far from the margin, each at its own column.
    std::vector<int> satisfiedFrom((W + 2) * E, 0);
    for (int e = 0; e < E; ++e) {
        satisfiedFrom[(W + 1) * E + e] = 1;
        for (int p = W; p >= 1; --p)
            satisfiedFrom[p * E + e] = satisfiedFrom[(p + 1) * E + e] && satisfied(p, e);
    }
    for (const Origin& o : origins)
        if (satisfiedFrom[o.Reached * E + o.E]) finish({Where::Known, row, o.Column}, o.I, o.Cost);
    return out;
}

// The whole screen from the carried states; shown == nullptr: every cell must be written
// unless blankAll says what the screen holds.
int RunScreen(const Frame& frame, const ScreenGrid* shown, Look blankAll, const ScreenGrid& grid,
              std::vector<Carried> states, int cursorColumn, int cursorRow) {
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
    for (const Carried& c : states) best = std::min(best, Add(c.Cost, MoveFrom(frame.F, c.At, cursorRow, cursorColumn)));
    return best;
}

}  // namespace

bool LoadFloorCaps(const char* termName, bool utf8, FloorCaps& f) {
    f.PenDistances.clear();
    if (!LoadTerminalCaps(termName, utf8, f.Caps)) return false;
    const TerminalCaps& caps = f.Caps;
    const auto string = [&](const char* name) { return CapCost(caps, tigetstr(name)); };
    for (int row = 0; row <= ScreenRows; ++row)
        for (int column = 0; column <= ScreenColumns; ++column)
            f.CursorAddress[row][column] =
                row > 0 && column > 0 ? ParameterCost(caps, caps.CursorAddress.data(), row - 1, column - 1) : Inf;
    const char* hpa = tigetstr("hpa");
    const char* cuf = tigetstr("cuf");
    const char* cub = tigetstr("cub");
    const char* ech = tigetstr("ech");
    const char* rep = tigetstr("rep");
    const char* vpa = tigetstr("vpa");
    const char* cud = tigetstr("cud");
    const char* cuu = tigetstr("cuu");
    // rep carries its glyph as a parameter; what comes with the count is the same for any.
    const auto repeatExtra = [&](int count) {
        if (Missing(rep)) return Inf;
        const char* expanded = tiparm(rep, 'x', count);
        if (Missing(expanded) || expanded[0] != 'x') return Inf;
        return CapCost(caps, expanded + 1);
    };
    for (int n = 0; n <= ScreenColumns; ++n) {
        f.ColumnAddress[n] = n > 0 ? ParameterCost(caps, hpa, n - 1) : Inf;
        f.ForwardBy[n] = n > 0 ? ParameterCost(caps, cuf, n) : Inf;
        f.BackBy[n] = n > 0 ? ParameterCost(caps, cub, n) : Inf;
        f.EraseChars[n] = n > 0 ? ParameterCost(caps, ech, n) : Inf;
        f.RepeatExtra[n] = n > 1 ? repeatExtra(n) : Inf;
    }
    for (int n = 0; n <= ScreenRows; ++n) {
        f.RowAddress[n] = n > 0 ? ParameterCost(caps, vpa, n - 1) : Inf;
        f.DownBy[n] = n > 0 ? ParameterCost(caps, cud, n) : Inf;
        f.UpBy[n] = n > 0 ? ParameterCost(caps, cuu, n) : Inf;
    }
    f.Home = string("home");
    f.CarriageReturn = string("cr");
    f.NextLine = string("nel");
    f.Down1 = string("cud1");
    f.Up1 = string("cuu1");
    f.Forward1 = string("cuf1");
    f.Back1 = string("cub1");
    f.ClearLineEnd = string("el");
    // From this distance on a forward move costs the same however far it goes.
    f.ForwardFar = Forward(f, 1, ScreenColumns);
    f.FarDistance = ScreenColumns - 1;
    while (f.FarDistance > 1 && Forward(f, 1, f.FarDistance) == f.ForwardFar) --f.FarDistance;
    f.ClearBelow = string("ed");
    f.BackColourErase = tigetflag("bce") > 0;
    // The pen strings as the renderer has them (none of bold, blink, rev without sgr0).
    f.ClearScreen = CapCost(caps, caps.ClearScreen);
    f.EnableAlternate = CapCost(caps, caps.EnableAlternate);
    const bool alternate = HasCap(caps.EnterAlternate) && HasCap(caps.ExitAlternate);
    f.EnterAlternate = alternate ? CapCost(caps, caps.EnterAlternate) : Inf;
    f.ExitAlternate = alternate ? CapCost(caps, caps.ExitAlternate) : Inf;
    f.ExitAttributes = CapCost(caps, caps.ExitAttributes);
    f.ExitAttributesLeavesAlternate =
        alternate && std::strstr(caps.ExitAttributes.data(), caps.ExitAlternate.data()) != nullptr;
    f.Bold = CapCost(caps, caps.Bold);
    f.Blink = CapCost(caps, caps.Blink);
    f.Reverse = CapCost(caps, caps.Reverse);
    const char* sgr = tigetstr("sgr");
    for (int flags = 0; flags < 8; ++flags)
        for (int alt = 0; alt < 2; ++alt) {
            const bool usable = !Missing(sgr) && HasCap(caps.ExitAttributes) &&
                                ((flags & 1) == 0 || HasCap(caps.Bold)) &&
                                ((flags & 2) == 0 || HasCap(caps.Blink)) &&
                                ((flags & 4) == 0 || HasCap(caps.Reverse)) && (alt == 0 || alternate);
            // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible,
            // protected, alternate set.
            f.SetAttributes[flags][alt] =
                usable ? CapCost(caps, tiparm(sgr, 0, 0, (flags & 4) ? 1 : 0, (flags & 2) ? 1 : 0, 0,
                                              (flags & 1) ? 1 : 0, 0, 0, alt))
                       : Inf;
        }
    for (int colour = 0; colour < 16; ++colour)
        f.Foreground[colour] = HasCap(caps.Foreground[colour]) ? CapCost(caps, caps.Foreground[colour]) : Inf;
    for (int colour = 0; colour < 8; ++colour)
        f.Background[colour] = HasCap(caps.Background[colour]) ? CapCost(caps, caps.Background[colour]) : Inf;
    return true;
}

int FloorBytes(const FloorCaps& f, const ScreenGrid* shown, int shownColumn, int shownRow,
               const ScreenGrid& grid, int cursorColumn, int cursorRow, int columnCount, int rowCount) {
    Frame frame{f, std::min(columnCount, ScreenColumns), std::min(rowCount, ScreenRows), {}, 0, 1, {}, {}, {}};
    if (frame.Columns <= 0 || frame.Rows <= 0) return 0;
    cursorColumn = std::clamp(cursorColumn, 1, frame.Columns);
    cursorRow = std::clamp(cursorRow, 1, frame.Rows);
    PreparePens(frame, grid);
    const int P = frame.PenTotal;
    if (shown != nullptr) {
        std::vector<Carried> states;
        const Position at{Where::Known, std::clamp(shownRow, 1, frame.Rows), std::clamp(shownColumn, 1, frame.Columns)};
        for (int s = 0; s < P; ++s)
            for (int a = 0; a < 2; ++a) states.push_back({s, a, at, 0});
        return RunScreen(frame, shown, NoLook, grid, states, cursorColumn, cursorRow);
    }
    // Nothing known: every cell written over whatever is there, or a clear first.
    int enable = 0;
    for (int row = 1; row <= frame.Rows; ++row)
        for (int column = 1; column <= frame.Columns; ++column)
            if (f.Caps.Glyphs[grid[CellIndex(column, row)].Char].Alternate) enable = std::min(f.EnableAlternate, Inf);
    if (enable >= Inf) enable = 0;  // a terminal without enacs needs none
    int best = RunScreen(frame, nullptr, NoLook, grid, {{P, CharsetUnknown, {}, 0}}, cursorColumn, cursorRow);
    const int clear = std::min(f.ClearScreen, Add(MoveUnknown(f, 1, 1), f.ClearBelow));
    for (int e = 1; e < static_cast<int>(frame.Erased.size()); ++e) {
        std::vector<Carried> states;
        for (int t = 0; t < P; ++t) {
            if (frame.EraseIndex[t] != e) continue;
            for (int b = 0; b < 2; ++b)
                states.push_back({t, b, {Where::Known, 1, 1}, Add(frame.Cost(P, CharsetUnknown, t, b), clear)});
        }
        if (!f.BackColourErase) states.push_back({P, CharsetUnknown, {Where::Known, 1, 1}, clear});
        best = std::min(best, RunScreen(frame, nullptr, frame.Erased[e], grid, states, cursorColumn, cursorRow));
    }
    return Add(best, enable);
}
