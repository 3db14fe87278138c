// Placer foundations: the KiCad reader against a tokenise-only pass of the same bytes (time
// and peak memory over the text size, on every kicad-demos board and on generated boards of
// 7 to 100 MB), the reader on drawn shapes few in bytes and large in drawing, the placer's
// net lengths against the routed track length of the demo boards, and the canonical move
// check at 100, 400 and 1600 parts.
//
//   bench_place_basics_bench [folder of .kicad_pcb files, default /usr/share/kicad/demos]
//   bench_place_basics_bench --bounded [text]   (the reads bounded by their file's size alone;
//                                               the cases whose name holds the text)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "board/net_utils.h"
#include "board/text.h"
#include "place/kicad_board.h"
#include "place/placer.h"
#include "place/placer_detail.h"
#include "rules/pcb_rules.h"
#include "support/kicad_shapes.h"

// Every allocation is counted so that the reader's peak can be read off.
namespace {
// `gLive` is the sum of the sizes asked for and not yet freed, and `gPeak` the highest it has been
// since a measurement last set it. They count requested bytes, without the 16-byte header or
// malloc's own overhead. They are atomic as any thread may allocate.
std::atomic<long long> gLive{0}, gPeak{0};
void noteAlloc(std::size_t n) {
    // fetch_add gives the value before the addition, so n is added once more to get the total that
    // includes this block.
    const long long now = gLive.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
    long long peak = gPeak.load();
    // A failed exchange loads the current peak into `peak`, so the loop tries again only while
    // this total is still the higher one. A plain store could overwrite a higher peak set by
    // another thread in between.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}
} // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Each block carries its size in front, since the plain form of delete is not told it. For a
// request of 100 bytes malloc gives 116, the first bytes hold 100, and the caller gets the address
// 16 further on. The size alone would need less, but a step of 16 keeps the 16-byte alignment
// malloc gives on the usual 64-bit platforms. The forms of new that take an alignment are not
// replaced here, so their bytes go uncounted.
void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    noteAlloc(n);
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    // Deleting a null pointer is allowed and must do nothing; stepping back 16 bytes from it would
    // read a wild address.
    if (!p) return;
    // This step back must match the step forward in operator new, as free has to get the very
    // address malloc gave.
    char* base = static_cast<char*>(p) - 16;
    // The size has to be read before the block is freed, since it lies inside the block.
    gLive.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
    std::free(base);
}
// The size passed in is ignored, because the header already holds the one that was counted.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
// The array forms go through the single ones, so both kinds of block have the same header and are
// counted the same way.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The reference: splits the same bytes into lists, quoted and bare atoms, and counts them.
long long tokenise(const std::string& s) {
    // As an example, (net 1 "A") counts 5: two brackets, two bare atoms and one quoted string.
    // Nothing is stored, so the pass costs little more than looking at each byte.
    long long tokens = 0;
    const std::size_t n = s.size();
    // The loop header does not advance i; each branch below must do so itself, or the loop would
    // never end.
    for (std::size_t i = 0; i < n;) {
        const char c = s[i];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '(' || c == ')') {
            ++tokens;
            ++i;
        } else if (c == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. If the closing quote is missing, i runs past n and the outer loop stops
            // there.
            for (++i; i < n && s[i] != '"'; ++i)
                if (s[i] == '\\') ++i;
            ++i;
            ++tokens;
        } else {
            while (i < n && s[i] != ' ' && s[i] != '\n' && s[i] != '\t' && s[i] != '\r' && s[i] != '(' && s[i] != ')') ++i;
            ++tokens;
        }
    }
    return tokens;
}

// The two times are the best of the rounds, while the peak and the part count are those of the
// last round.
struct ReadFigures {
    double readS = 0, tokenS = 0, peakOverText = 0;
    std::size_t parts = 0;
};

// Both passes run in turn within a round, so a slow spell of the machine is likely to touch both
// and disturb their ratio less.
ReadFigures measureRead(const std::string& text, int rounds) {
    ReadFigures f;
    f.readS = f.tokenS = 1e30;
    long long sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto a = Clock::now();
        sink += tokenise(text);
        auto b = Clock::now();
        f.tokenS = std::min(f.tokenS, seconds(a, b));
        // The text and all else alive now is the baseline. Setting the peak down to it makes the
        // difference taken below the reader's own; without that, the peak of an earlier and larger
        // board would remain.
        const long long before = gLive.load();
        gPeak.store(before);
        a = Clock::now();
        {
            // The inner block destroys the board before the clock is read, so the time includes
            // freeing it, and its bytes are off the live count before the next round takes its
            // baseline.
            const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
            f.parts = board.parts.size();
        }
        b = Clock::now();
        f.readS = std::min(f.readS, seconds(a, b));
        f.peakOverText = static_cast<double>(gPeak.load() - before) / static_cast<double>(text.size());
    }
    // Using the token count keeps the compiler from dropping the tokenise pass as work without
    // effect. At worst it prints one space.
    if (sink == 42) std::printf(" ");
    return f;
}

std::string readFile(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as they are on disk, so the sizes and the ratios per MB are the
    // file's own. A file that cannot be opened gives an empty text.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A board of about `mb` megabytes: footprints of eight pads and tracks between them.
std::string generated(double mb) {
    // The text is plain board syntax built by hand, and it has no random part, so the same `mb`
    // gives the same bytes on each run.
    std::string t = "(kicad_pcb (version 20211014) (generator bench)\n  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal))\n";
    for (int n = 0; n < 1000; ++n) t += "  (net " + std::to_string(n) + " \"N" + std::to_string(n) + "\")\n";
    const std::size_t want = static_cast<std::size_t>(mb * 1e6);
    // The size is checked once per footprint, so the text passes the wanted size by at most one
    // footprint with its tracks, and then by the closing lines.
    for (int k = 0; t.size() < want; ++k) {
        // Footprints fill rows of 100, 10 mm apart. Number 250 stands at x = 500, y = 20, and the
        // rows go on for as long as the size asks.
        const double x = (k % 100) * 10.0, y = (k / 100) * 10.0;
        t += "  (footprint \"Package_SO:SOIC-8\" (layer \"F.Cu\") (tstamp 4a5b6c7d-0000-0000-0000-00000000" +
             std::to_string(k % 10000) + ")\n    (at " + AIText::fixed(x, 2) + " " + AIText::fixed(y, 2) +
             " 90)\n    (property \"Reference\" \"U" + std::to_string(k) +
             "\")\n    (fp_text value \"chip\" (at 0 3 90) (layer \"F.Fab\") (effects (font (size 1 1) (thickness 0.15))))\n";
        // Pads 1 to 4 stand at y = 2.7 and pads 5 to 8 at -2.7, with x at -1.905, -0.635, 0.635
        // and 1.905 in both rows. Nets are dealt out in order modulo 1000, so with 8 pads a
        // footprint they repeat after 125 footprints, and larger boards have more pads on each
        // net, not more nets.
        for (int p = 0; p < 8; ++p)
            t += "    (pad \"" + std::to_string(p + 1) + "\" smd rect (at " + AIText::fixed(-1.905 + 1.27 * (p % 4), 3) +
                 (p < 4 ? " 2.7 90)" : " -2.7 90)") + " (size 0.6 1.5) (layers \"F.Cu\" \"F.Paste\" \"F.Mask\") (net " +
                 std::to_string((k * 8 + p) % 1000) + " \"N" + std::to_string((k * 8 + p) % 1000) + "\"))\n";
        t += "  )\n";
        for (int s = 0; s < 4; ++s)
            t += "  (segment (start " + AIText::fixed(x + s, 3) + " " + AIText::fixed(y, 3) + ") (end " +
                 AIText::fixed(x + s + 0.5, 3) + " " + AIText::fixed(y + 2, 3) + ") (width 0.25) (layer \"F.Cu\") (net " +
                 std::to_string(k % 1000) + ") (tstamp 1))\n";
    }
    t += "  (gr_line (start 0 0) (end 1000 0) (layer \"Edge.Cuts\"))\n  (gr_line (start 0 0) (end 0 1000) (layer \"Edge.Cuts\"))\n)\n";
    return t;
}

// Straight-line net lengths over routed track length, summed over the signal nets with 2
// to 32 pads and some track.
double netRatio(const AIPcbMetrics::Board& board) {
    // Track lengths are gathered by net name, as the sum of the straight pieces between successive
    // points. A trace with fewer than two points adds nothing.
    std::map<std::string, double> tracks;
    for (const auto& tr : board.traces)
        for (std::size_t i = 1; i < tr.points.size(); ++i)
            tracks[tr.net] += std::hypot(tr.points[i].first - tr.points[i - 1].first, tr.points[i].second - tr.points[i - 1].second);
    // `names` and `pins` run in parallel: index n is the same net in both.
    const AIPcbPlacer::detail::Nets nets = AIPcbPlacer::detail::buildNets(board, AIPcbRules::Rules{}, nullptr);
    std::vector<std::pair<double, double>> scratch;
    double estimate = 0, routed = 0;
    for (std::size_t n = 0; n < nets.names.size(); ++n) {
        const std::string& name = nets.names[n];
        const std::size_t pads = nets.pins[n].size();
        const auto it = tracks.find(name);
        // Both sums must cover the same nets, so one without track is left out of the estimate
        // too. Ground and supply nets are left out by their names, and nets of more than 32 pads
        // by their size.
        if (pads < 2 || pads > 32 || it == tracks.end() || !(it->second > 0) || AINetUtils::isGroundName(name) ||
            AINetUtils::isSupplyName(name))
            continue;
        // `scratch` lives outside the loop, so its storage can be used again from one net to the
        // next.
        estimate += AIPcbPlacer::detail::netLength(board, nets.pins[n], scratch);
        routed += it->second;
    }
    // This is the ratio of the sums, not the mean of the nets' ratios, so long nets weigh more. A
    // board with no net that counts gives 0, which main prints as "no nets".
    return routed > 0 ? estimate / routed : 0;
}

// Parts of 3 x 2 mm on a 5 mm grid, each with two pads.
AIPcbMetrics::Board grid(int parts) {
    AIPcbMetrics::Board b;
    // The side is rounded up so that every part has a place: 100 parts make a square of 10, while
    // 101 would make one of 11 with its last rows not filled.
    const int side = static_cast<int>(std::ceil(std::sqrt(parts)));
    for (int k = 0; k < parts; ++k) {
        AIPcbMetrics::Part p;
        p.ref = "R" + std::to_string(k + 1);
        // Centres start at 5 mm. With 400 parts the last column is at 5 * 19 + 5 = 100, inside the
        // 110 mm edge that main derives from the same square root; the two formulas must change
        // together.
        p.x = 5.0 * (k % side) + 5;
        p.y = 5.0 * (k / side) + 5;
        p.hasCourtyard = true;
        p.courtyardX1 = -1.5;
        p.courtyardY1 = -1;
        p.courtyardX2 = 1.5;
        p.courtyardY2 = 1;
        AIPcbPlacer::detail::placeAt(p, p.x, p.y, 0);
        for (int q = 0; q < 2; ++q) {
            AIPcbMetrics::Pad pad;
            pad.name = std::to_string(q + 1);
            // Part k has nets Nk and N(k+1), so each part shares a net with the one before and the
            // one after: R1 has N0 and N1, R2 has N1 and N2. The whole board is one chain.
            pad.net = "N" + std::to_string(k + q);
            pad.dx = q ? 0.8 : -0.8;
            pad.width = 0.8;
            pad.height = 1;
            p.pads.push_back(pad);
        }
        b.parts.push_back(p);
    }
    return b;
}

// The bounded reads' cases of pads, circles, custom pads of many rings and references.
void addPadCases(std::vector<BvTest::ShapeItems>& bounded) {
    // Most cases come in several sizes so that the growth can be read off the table. Where n
    // doubles, a CPU time that doubles too is in proportion, while one that grows fourfold goes by
    // the square.
    for (int n : {2000, 7000})
        bounded.push_back({std::to_string(n) + " pads and " + std::to_string(n) + " circles meeting none",
                           BvTest::padsAmongCircles(n)});
    for (int n : {2000, 7000})
        bounded.push_back({std::to_string(n) + " pads of one net under " + std::to_string(n) + " filled circles",
                           BvTest::padsUnderFilledCircles(n)});
    for (int n : {600, 2000})
        bounded.push_back(
            {"comb of " + std::to_string(n) + " teeth, 300 circles in its spine", BvTest::combWithCircles(n)});
    bounded.push_back({"20000 edge lines, their ends in one 0.04 mm cell", BvTest::crowdedEdgeEnds(20000)});
    bounded.push_back({"5000 edge arcs of radius 1 m past a turn", BvTest::widePastTurnArcs(5000)});
    for (int n : {600, 1200, 2400})
        bounded.push_back({"edge pieces ending at one point, " + std::to_string(n) + " pairs drawn twice",
                           BvTest::edgeEndsAtOnePoint(n)});
    // The step between radii shrinks as the count grows, 1, 0.5 and then 0.25 mm, so all three
    // sizes cover the same 5 m of radii and differ only in how dense the arcs are.
    for (int n : {5000, 10000, 20000})
        bounded.push_back(
            {std::to_string(n) + " edge arcs past a turn, radii 1 to 6 m", BvTest::widePastTurnArcs(n, 5000.0 / n)});
    // These are the arcs of the cases above with another board's edge drawn before them, so the
    // two sets of rows can be compared line by line.
    for (int n : {5000, 10000, 20000})
        bounded.push_back({std::to_string(n) + " edge arcs past a turn, radii 1 to 6 m, after a ring board",
                           BvTest::ringBoardDrawnTwice() + BvTest::widePastTurnArcs(n, 5000.0 / n)});
    for (int n : {300, 600, 1200, 2100})
        bounded.push_back({"custom pad of " + std::to_string(n) + " nested rings", BvTest::nestedRingPad(n)});
    for (int n : {5000, 20000})
        bounded.push_back({"custom pad of " + std::to_string(n) + " stacked squares", BvTest::stackedSquaresPad(n)});
    for (int n : {500, 2000})
        bounded.push_back(
            {"custom pad of " + std::to_string(n) + " overlapping rings", BvTest::overlappingRingsPad(n)});
    for (int n : {1000, 2000})
        bounded.push_back({"custom pad of " + std::to_string(n) + " crossing lines", BvTest::crossingLinesPad(n)});
    // Here the circles grow while the tiny pads stay at 20000, and in the next loop it is the
    // other way round. A cost that goes by the product of the two would show in both.
    for (int n : {5000, 10000, 20000})
        bounded.push_back({"1000 mm pad over 20000 tiny ones, " + std::to_string(n) + " circles",
                           BvTest::hugePadOverCluster(20000, n)});
    for (int n : {40000, 80000}) // 20000 above
        bounded.push_back({"1000 mm pad over " + std::to_string(n) + " tiny ones, 20000 circles",
                           BvTest::hugePadOverCluster(n, 20000)});
    // The length of the reference and the number of unnamed footprints vary on their own, giving
    // six cases. Work that goes over the long name once for every footprint would grow with their
    // product.
    for (int tildes : {100000, 1000000})
        for (int n : {10000, 20000, 40000})
            bounded.push_back({"a reference of " + std::to_string(tildes) + " ~, " + std::to_string(n) + " unnamed",
                               BvTest::unnamedFootprints(tildes, n)});
}

// The bounded reads' cases of the board edge, and of the edge check's work.
void addEdgeCases(std::vector<BvTest::ShapeItems>& bounded) {
    for (int n : {40000, 80000, 160000})
        bounded.push_back(
            {"two edge polygons of " + std::to_string(n) + " points at two places", BvTest::alternatingRingPair(n)});
    for (int n : {50000, 100000, 200000})
        bounded.push_back(
            {"two edge polygons of " + std::to_string(n) + " points, all at one but two", BvTest::crowdedRingPair(n)});
    // Teeth and cut-out points grow together here, at four points a tooth. The next loop holds the
    // teeth at 5000 and lets only the cut-out grow, which tells the two costs apart.
    for (int teeth : {5000, 10000, 20000})
        bounded.push_back(
            {"comb of " + std::to_string(teeth) + " teeth over a " + std::to_string(4 * teeth) + "-point cut-out",
             BvTest::combOverCutout(teeth, 4 * teeth)});
    for (int n : {100000, 200000, 400000})
        bounded.push_back(
            {"comb of 5000 teeth over a " + std::to_string(n) + "-point cut-out", BvTest::combOverCutout(5000, n)});
    for (int teeth : {2500, 5000, 10000})
        bounded.push_back(
            {"comb of " + std::to_string(teeth) + " teeth beside a " + std::to_string(4 * teeth) + "-point ring",
             BvTest::combBesideRing(teeth)});
    for (int n : {1000, 2000, 4000})
        bounded.push_back(
            {"17 edge zigzags over one box, " + std::to_string(n) + "+ points", BvTest::zigzagRingsOverOneBox(n)});
    for (int n : {5000, 10000, 20000})
        bounded.push_back(
            {"edge zigzag band of " + std::to_string(n) + " points beside a wedge", BvTest::zigzagBandBesideWedge(n)});
    for (int n : {300, 600, 1200})
        bounded.push_back({std::to_string(n) + " edge circles nested 0.05 mm apart", BvTest::nestedEdgeCircles(n)});
    for (int n : {300, 600, 1200})
        bounded.push_back({std::to_string(n) + " edge circles about one centre, radii 1 m and up by 1 mm",
                           BvTest::concentricCircles(n, 1000)});
    for (int n : {5000, 10000, 20000})
        bounded.push_back(
            {std::to_string(n) + " edge lines crossed between two places, a zigzag of " + std::to_string(3 * n),
             BvTest::crossedRunsBesideZigzag(n, 3 * n)});
    for (int n : {200, 400, 800})
        bounded.push_back({std::to_string(n) + " crossing edge bars in a square", BvTest::crossingEdgeBars(n)});
    // The edge check's work: many repeated points, rings alike but for one vertex, lines
    // across a zigzag or a comb, a zigzag drawn again with its sides split.
    for (int n : {5000, 10000, 20000})
        bounded.push_back({"2 edge polygons of " + std::to_string(n) + " points at one but two, apart",
                           BvTest::crowdedRingsApart(n)});
    // The number of rings is fixed here and in the next loop, at 17 and at 2, and their points
    // grow. The case after those turns it round, with 400 points a ring and more and more rings.
    for (int n : {250, 500, 1000})
        bounded.push_back({"17 edge zigzags of " + std::to_string(n) + " points, one vertex moved",
                           BvTest::zigzagRingsOneMoved(17, n)});
    for (int n : {1000, 2000, 4000})
        bounded.push_back({"2 edge zigzags of " + std::to_string(n) + " points, one vertex moved",
                           BvTest::zigzagRingsOneMoved(2, n)});
    // The edge drawings sorted by their points: many rings alike up to a third of their points.
    for (int n : {250, 500, 1000})
        bounded.push_back(
            {std::to_string(n) + " edge zigzags of 400 points, one vertex moved", BvTest::zigzagRingsOneMoved(n, 400)});
    // Both counts grow with k, so lines times teeth goes from 40,000 at k = 1 to 640,000 at k = 4,
    // sixteen times as many, while the number of things drawn only grows about fourfold.
    for (int k : {1, 2, 4})
        bounded.push_back(
            {std::to_string(20 * k) + " lines across an edge zigzag of " + std::to_string(2000 * k) + " teeth",
             BvTest::linesAcrossZigzag(2000 * k, 20 * k)});
    for (int k : {1, 2, 4})
        bounded.push_back(
            {std::to_string(10 * k) + " lines through an edge comb of " + std::to_string(1000 * k) + " teeth",
             BvTest::linesThroughComb(1000 * k, 10 * k)});
    for (int k : {1, 2, 4})
        bounded.push_back(
            {std::to_string(100 * k) + " lines across an edge zigzag of " + std::to_string(500 * k) + " points",
             BvTest::linesAcrossWideZigzag(500 * k, 100 * k)});
    for (int n : {500, 1000, 2000})
        bounded.push_back({"edge zigzag of " + std::to_string(n) + " points drawn again 4 times split",
                           BvTest::splitZigzagDrawnAgain(n)});
    // Lines of no length on the corners; an edge drawn again revised; the edge check's index.
    for (int n : {20000, 40000, 80000})
        bounded.push_back({"edge ring of " + std::to_string(n) + " lines, a line of no length on each corner",
                           BvTest::pointsOnCorners(n)});
    for (int n : {20000, 40000, 80000})
        bounded.push_back({std::to_string(n) + " edge lines of no length beside " + std::to_string(n) + " ends",
                           BvTest::pointsBesideEnds(n)});
    // Start and end are the same point in each line. At 0.015 mm apart 20000 of them make a row of
    // 300 mm, so the row gets longer with n and not denser.
    for (int n : {20000, 40000, 80000}) {
        std::string items;
        for (int k = 0; k < n; ++k) {
            const std::string x = AIText::fixed(0.015 * k, 6);
            items += "(gr_line (start " + x + " 5) (end " + x + " 5) (layer \"Edge.Cuts\") (width 0.05))\n";
        }
        bounded.push_back({"a row of " + std::to_string(n) + " edge lines of no length 0.015 mm apart", items});
    }
    for (int n : {20000, 40000, 80000})
        bounded.push_back(
            {"edge polygon of " + std::to_string(n) + " points drawn again revised", BvTest::polygonDrawnAgainCut(n)});
    for (int n : {160000, 320000, 640000})
        bounded.push_back({"open edge staircase of " + std::to_string(n) + " lines", BvTest::openStaircase(n)});
    // Rings each drawing closes on its own: squares of lines side by side, each drawn again
    // 0.01 mm off and cut elsewhere, their ends met by the copy's.
    for (int n : {2000, 4000, 8000}) {
        // Each square is 2 mm wide on a 4 mm pitch and is drawn with 5 lines, twice. With the 4
        // lines of the frame that makes 20,004 lines for n = 2000.
        std::string items;
        const auto line = [&](double x0, double y0, double x1, double y1) {
            items += "(gr_line (start " + AIText::fixed(x0, 4) + " " + AIText::fixed(y0, 4) + ") (end " +
                     AIText::fixed(x1, 4) + " " + AIText::fixed(y1, 4) + ") (layer \"Edge.Cuts\") (width 0.05))\n";
        };
        // The frame round all the squares comes first. For n = 2000 it runs from -1 to 8001, and
        // the last copy ends at 7998.01, so every square lies inside it.
        line(-1, -1, 4 * n + 1, -1), line(4 * n + 1, -1, 4 * n + 1, 5), line(4 * n + 1, 5, -1, 5), line(-1, 5, -1, -1);
        for (int k = 0; k < n; ++k)
            for (const double by : {0.0, 0.01}) {
                // The lower side is cut in two at 0.5 mm in the first drawing and at 1.5 mm in the
                // copy, so the copy has an end where the first has none, and the other way round.
                // `by` also serves as the test for which drawing this is.
                const double x = 4 * k + by, y = by, cut = by > 0 ? 1.5 : 0.5;
                line(x, y, x + cut, y), line(x + cut, y, x + 2, y), line(x + 2, y, x + 2, y + 2);
                line(x + 2, y + 2, x, y + 2), line(x, y + 2, x, y);
            }
        bounded.push_back({"edge of " + std::to_string(n) + " squares of lines each drawn twice", items});
    }
}

// The bounded reads' cases of custom pads' wide strokes and of net ties.
void addStrokeCases(std::vector<BvTest::ShapeItems>& bounded) {
    // `make` is a plain function pointer taking one int, so only shapes made from a single count
    // fit here. Those that need more arguments, such as the crossed zigzags, have loops of their
    // own below.
    auto sizes = [&](const char* what, int n, std::string (*make)(int)) {
        for (int k : {n, 2 * n, 4 * n}) bounded.push_back({"custom pad of " + std::to_string(k) + " " + what, make(k)});
    };
    sizes("lines of no length 10000 mm wide", 5000, BvTest::zeroLinesPad);
    sizes("circles stroked 10000 mm wide", 2000, BvTest::wideCirclesPad);
    sizes("points zigzag stroked 9990 mm wide", 2000, BvTest::wideZigzagPad);
    sizes("lines 9999 mm wide", 2000, BvTest::wideLinesPad);
    sizes("rings r 5000 mm stroked 9990 mm wide", 20, BvTest::wideRingsPad);
    for (int k : {3000, 6000, 12000})
        bounded.push_back({"custom pad of a " + std::to_string(k) + "-point crossed zigzag 1 mm wide",
                           BvTest::crossedZigzagPad(k, 50, 200, 1)});
    for (int k : {240, 480, 960})
        bounded.push_back({"custom pad of a " + std::to_string(k) + "-point crossed zigzag 5000 mm wide",
                           BvTest::crossedZigzagPad(k, 20, 100, 5000)});
    sizes("nested frames 0.002 mm wide", 5000, BvTest::nestedFramesPad);
    sizes("nested frames 0.002 mm wide", 14300, BvTest::nestedFramesPad); // 1, 2 and 4 MB
    for (int k : {250, 500, 1000})
        bounded.push_back(
            {"custom pad of two crossing combs of " + std::to_string(k) + " teeth", BvTest::crossingCombsPad(k)});
    sizes("nested filled squares", 20000, BvTest::nestedSquaresPad);
    // Pads and courtyards of many corners: chamfered rounded pads, courtyards of nested frames.
    for (int k : {2000, 4000, 8000})
        bounded.push_back({std::to_string(k) + " chamfered rounded pads 400 mm square", BvTest::chamferedPads(k)});
    for (int k : {10000, 20000, 40000})
        bounded.push_back({std::to_string(k) + " trapezoid pads", BvTest::trapezoidPads(k)});
    // The list covers two scales, hundreds and thousands of frames, each doubling twice, so the
    // growth can be read at small and at large sizes.
    for (int k : {100, 200, 400, 5000, 10000, 20000})
        bounded.push_back({"courtyard of " + std::to_string(k) + " nested frames", BvTest::nestedCourtyard(k)});
    // Pad stacks: pads and vias with copper of their own inside and on the back; one pad whose
    // stack names its layers over and over.
    for (int k : {5000, 10000, 20000})
        bounded.push_back({std::to_string(k) + " stacked trapezoid pads and vias", BvTest::stackPads(k)});
    for (int k : {20000, 40000, 80000})
        bounded.push_back({"pad stack of " + std::to_string(k) + " layers", BvTest::longStackPad(k)});
    for (int k : {4000, 8000, 16000})
        bounded.push_back({"pad stacks of " + std::to_string(k) + " bare lists over pads of " + std::to_string(k) +
                               " primitives and lists",
                           BvTest::bareStackPads(k)});
    // Pads without a net whose stacks ask a clearance of their own on each of 32 copper layers:
    // a rule area on every layer of every pad.
    for (int k : {500, 1000, 2000}) {
        std::string items = "(layers (0 \"F.Cu\" signal)", stack;
        // The board declares inner layers 1 to 30 between F.Cu as 0 and B.Cu as 31, 32 in all, so
        // that every layer named in the stacks below exists.
        for (int l = 1; l < 31; ++l) items += " (" + std::to_string(l) + " \"In" + std::to_string(l) + ".Cu\" signal)";
        items += " (31 \"B.Cu\" signal))\n";
        // Layers 1 to 31 get entries here, and the front is left to the pad's own clearance of
        // 0.1. The entries run from 0.11 to 0.41 in steps of 0.01, so no two layers ask the same
        // value and none can stand in for another.
        for (int l = 1; l < 32; ++l)
            stack += " (layer \"" + (l == 31 ? std::string("B.Cu") : "In" + std::to_string(l) + ".Cu") +
                     "\" (shape circle) (size 1 1) (clearance " + AIText::fixed(0.1 + 0.01 * l, 2) + "))";
        // The pads stand 3 mm apart in rows of 100, so number 250 is at 150, 6. They name no net,
        // and all share one stack text, so the file grows evenly with k.
        for (int i = 0; i < k; ++i)
            items += "(footprint \"H\" (layer \"F.Cu\") (at " + std::to_string(i % 100 * 3) + " " +
                     std::to_string(i / 100 * 3) + ") (property \"Reference\" \"H" + std::to_string(i) +
                     "\")\n  (pad \"1\" thru_hole circle (at 0 0) (size 1 1) (drill 0.5) (layers \"*.Cu\") "
                     "(clearance 0.1) (padstack (mode custom)" +
                     stack + ")))\n";
        bounded.push_back(
            {std::to_string(k) + " pads without a net asking a clearance on each of 32 stack layers", items});
    }
    // Net ties and custom-pad strokes, each at 1x, 2x and 4x.
    for (int k : {1000, 2000, 4000})
        bounded.push_back({"net tie of 16 pads of " + std::to_string(k) + " points beside a " + std::to_string(16 * k) +
                               "-point stroke",
                           BvTest::tieBesideStroke(k, 16 * k)});
    for (int k : {20000, 40000, 80000})
        bounded.push_back(
            {"net tie of 16 pads under a " + std::to_string(k) + "-point crossed zigzag", BvTest::tieUnderZigzag(k)});
    for (int k : {1000, 2000, 4000})
        bounded.push_back(
            {"net tie of 16 pads of " + std::to_string(k) + " points, " + std::to_string(10 * k) + " lines apart",
             BvTest::tieBesideLines(k, 10 * k)});
    // The same zigzags are read with a 1 mm pen and with none, so the difference between the rows
    // is what the stroke's width costs.
    for (const double width : {1.0, 0.0})
        for (int k : {3000, 6000, 12000})
            bounded.push_back({"custom pad of a " + std::to_string(k) + "-point zigzag 200 mm tall, " +
                                   (width > 0 ? "1 mm" : "no") + " pen",
                               BvTest::crossedZigzagPad(k, 100, 100, width)});
    for (int k : {1001, 2001, 4001})
        bounded.push_back(
            {"custom pad of a " + std::to_string(k) + "-point star stroked 1 mm wide", BvTest::starPad(k, false)});
}

// Track arcs in chords of 0.005 mm: of 9,000 mm round 340 degrees (some 2,800 chords each, the
// arcs' points spent past the first few hundred) and of 20 mm over a quarter turn (45 each);
// pads alone on their nets asking a clearance of their own, beside as many tracks of other
// nets (the count of the nets' items once, each pad's clearance grown); each at 1x, 2x and 4x.
void addTrackCases(std::vector<BvTest::ShapeItems>& bounded) {
    const auto arcs = [](int n, double r, double from, double sweep) {
        // Gives the point at an angle in degrees on the circle of radius r about the origin, as
        // the two numbers the file format wants.
        const auto at = [&](double deg) {
            const double t = deg * AIGeom::kPi / 180;
            return AIText::fixed(r * std::cos(t), 6) + " " + AIText::fixed(r * std::sin(t), 6);
        };
        std::string items;
        // An arc is written as start, middle and end. For 340 degrees from 10 these stand at 10,
        // 180 and 350; the ends are only 20 degrees apart, and the middle point is what says that
        // the arc goes the long way round. All the arcs of one case are the same.
        for (int k = 0; k < n; ++k)
            items += "(arc (start " + at(from) + ") (mid " + at(from + sweep / 2) + ") (end " + at(from + sweep) +
                     ") (width 0.25) (layer \"F.Cu\") (net 1))\n";
        return items;
    };
    for (int k : {250, 500, 1000})
        bounded.push_back({std::to_string(k) + " track arcs r 9000 mm round 340 degrees", arcs(k, 9000, 10, 340)});
    for (int k : {20000, 40000, 80000})
        bounded.push_back({std::to_string(k) + " track arcs r 20 mm over 90 degrees", arcs(k, 20, 0, 90)});
    for (int k : {2000, 4000, 8000}) {
        // Pads stand 5 mm apart in rows of 100, so number 101 is at 5, 5 and its track runs from
        // 5, 5.3 to 5.3, 5. The coordinates are whole numbers, which is why adding ".3" to their
        // text is enough. Net numbers start at 2, as 1 belongs to the tracks, and pad and track
        // lie on different copper layers.
        std::string items;
        for (int i = 0; i < k; ++i) {
            const std::string x = std::to_string(i % 100 * 5), y = std::to_string(i / 100 * 5);
            items += "(footprint \"Fiducial\" (layer \"F.Cu\") (at " + x + " " + y + ") (property \"Reference\" \"FID" +
                     std::to_string(i) + "\")\n  (pad \"1\" smd circle (at 0 0) (size 1 1) (layers \"F.Cu\") (net " +
                     std::to_string(i + 2) + " \"unconnected-(FID" + std::to_string(i) +
                     "-Pad1)\") (clearance 1.016)))\n(segment (start " + x + " " + y + ".3) (end " + x + ".3 " + y +
                     ") (width 0.25) (layer \"B.Cu\") (net 1 \"A\"))\n";
        }
        bounded.push_back({std::to_string(k) + " pads alone on their nets, as many tracks", items});
    }
}

// Bezier curves in chords of 0.005 mm, each at 1x, 2x and 4x: copper curves across the board
// (1,955 chords each, the points spent past the first 520 or so), an edge ring of curves
// bulging out between points of a circle of 9,000 mm, and a custom pad of curve primitives
// 0.2 mm wide turned evenly about its centre.
void addCurveCases(std::vector<BvTest::ShapeItems>& bounded) {
    const auto xy = [](double x, double y) { return "(xy " + AIText::fixed(x, 6) + " " + AIText::fixed(y, 6) + ")"; };
    for (int n : {1000, 2000, 4000}) {
        std::string items;
        // The four control points are the corners of a square of 18 m, and every curve in the case
        // is the same, so only their number changes the work.
        for (int k = 0; k < n; ++k)
            items += "(gr_curve (pts " + xy(-9000, -9000) + " " + xy(-9000, 9000) + " " + xy(9000, 9000) + " " +
                     xy(9000, -9000) + ") (layer \"F.Cu\") (width 0.1))\n";
        bounded.push_back({std::to_string(n) + " copper curves across the board", items});
    }
    for (int n : {1000, 2000, 4000}) {
        // The end of one curve and the start of the next come from the same angle, so they are
        // written as the same text. The last end, at a full turn, meets the first start once
        // rounded to six decimals, which closes the ring.
        std::string items;
        const auto at = [](double r, double t) { return std::pair{r * std::cos(t), r * std::sin(t)}; };
        for (int k = 0; k < n; ++k) {
            const double t0 = 2 * AIGeom::kPi * k / n, t1 = 2 * AIGeom::kPi * (k + 1) / n;
            const auto [x0, y0] = at(9000, t0);
            // The two middle control points lie a third and two thirds of the way along the step
            // and 500 mm further out, which makes each piece bulge without reaching past its own
            // ends.
            const auto [x1, y1] = at(9500, t0 + (t1 - t0) / 3);
            const auto [x2, y2] = at(9500, t1 - (t1 - t0) / 3);
            const auto [x3, y3] = at(9000, t1);
            items += "(gr_curve (pts " + xy(x0, y0) + " " + xy(x1, y1) + " " + xy(x2, y2) + " " + xy(x3, y3) +
                     ") (layer \"Edge.Cuts\") (width 0.1))\n";
        }
        bounded.push_back({"edge ring of " + std::to_string(n) + " curves r 9000 mm", items});
    }
    // Curves whose control points reach 9,900 mm out past their neighbours': the ring they join
    // crosses itself everywhere, which the exact test of the reading finds or names as unchecked.
    for (int n : {1000, 2000, 4000}) {
        std::string items;
        const auto at = [](double r, double t) { return std::pair{r * std::cos(t), r * std::sin(t)}; };
        for (int k = 0; k < n; ++k) {
            const double t0 = 2 * AIGeom::kPi * k / n, t1 = 2 * AIGeom::kPi * (k + 1) / n, d = t1 - t0;
            const auto [x0, y0] = at(5000, t0);
            // The first control point lies two steps back and the second two steps on, so each
            // curve swings across its neighbours. With n = 1000 a step is 0.36 degrees and the
            // points reach 0.72 degrees beyond the curve's own ends.
            const auto [x1, y1] = at(9900, t0 - 2 * d);
            const auto [x2, y2] = at(9900, t1 + 2 * d);
            const auto [x3, y3] = at(5000, t1);
            items += "(gr_curve (pts " + xy(x0, y0) + " " + xy(x1, y1) + " " + xy(x2, y2) + " " + xy(x3, y3) +
                     ") (layer \"Edge.Cuts\") (width 0.1))\n";
        }
        bounded.push_back({"edge ring of " + std::to_string(n) + " far-bulging curves crossing", items});
    }
    for (int n : {500, 1000, 2000}) {
        std::string prims;
        // The angle covers half a turn, from 0 to just short of 180 degrees.
        for (int k = 0; k < n; ++k) {
            const double t = AIGeom::kPi * k / n, c = std::cos(t), s = std::sin(t);
            // Each curve is an S along its own direction. For k = 0 it runs from 0, 0 by way of 3,
            // 1 and 3, -1 to 4, 0, and c and s turn those points by t. All start at the pad's
            // centre, so they crowd together there.
            prims += "(gr_curve (pts " + xy(0, 0) + " " + xy(3 * c - s, 3 * s + c) + " " + xy(3 * c + s, 3 * s - c) +
                     " " + xy(4 * c, 4 * s) + ") (width 0.2))";
        }
        bounded.push_back({"custom pad of " + std::to_string(n) + " curves",
                           "(footprint \"X\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"U1\")\n"
                           "  (pad \"1\" smd custom (at 0 0) (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"A\")\n"
                           "    (options (clearance outline) (anchor circle)) (primitives " +
                               prims + ")))\n"});
    }
}

// Files few in bytes whose drawing once cost the square of their items: the reading must take
// at most 1 s of CPU plus 1 s a MB, and at most 256 MB at its peak.
void boundedReads(const std::string& only = "") {
    std::printf(
        "\nReading in proportion to the file (CPU of one read, min of 3 rounds, 1 past 5 s; peak allocation)\n");
    std::printf("%-52s %9s %9s %9s %9s  %s\n", "case", "kB", "CPU ms", "bound ms", "peak MB", "left out");
    std::vector<BvTest::ShapeItems> bounded;
    // All the texts are built before the first read and stay in memory. That does not touch the
    // peaks, as each round takes its own baseline, but the process itself needs room for them even
    // when `only` picks a single case.
    addPadCases(bounded);
    addEdgeCases(bounded);
    addStrokeCases(bounded);
    addTrackCases(bounded);
    addCurveCases(bounded);
    for (const BvTest::ShapeItems& shape : bounded) {
        // A case runs when its name holds `only` anywhere, and an empty `only` is found in every
        // name.
        if (shape.name.find(only) == std::string::npos) continue;
        const std::string text = "(kicad_pcb (version 20211014)\n" + shape.items + "\n)\n";
        double cpu = 1e30, peak = 0;
        std::string problem;
        // The first round always runs, and the others only while the best time so far is under 5
        // s.
        for (int r = 0; r < 3 && (r == 0 || cpu < 5); ++r) { // one round of a slow read is enough
            const long long before = gLive.load();
            gPeak.store(before);
            // std::clock counts the CPU time of the whole process, so waiting for other programs
            // is left out, and the work of several threads would be added up.
            const std::clock_t a = std::clock();
            { const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text, problem); }
            cpu = std::min(cpu, static_cast<double>(std::clock() - a) / CLOCKS_PER_SEC);
            // This is the peak of the last round that ran, while the time is the best of them all.
            // It counts what the read adds to the baseline, in millions of bytes.
            peak = static_cast<double>(gPeak.load() - before) / 1e6;
        }
        // What the reader left out for its budgets, if anything: the count of each clause.
        std::string left;
        // Each pair is a phrase to look for in the reader's message and the short label to print
        // for it. The phrases must follow the reader's wording letter by letter: if that changes,
        // the clause is no longer found and the column shows nothing for it.
        for (const auto& [what, kind] :
             {std::pair{" custom pad primitive(s) past", " pad"}, std::pair{" board edge item(s) past", " edge"},
              std::pair{" board edge ring(s) or drawing(s) past", " edge check"},
              std::pair{" board edge cut-out(s) are not read", " cut-outs"},
              std::pair{" net tie(s) past the work", " tie"},
              std::pair{" chamfered pad(s) past the points", " chamfered pad"},
              std::pair{" opening(s) inside custom pads are read filled", " pad opening"},
              std::pair{" part(s) whose courtyard has openings past the work", " courtyard"},
              std::pair{" track arc(s) past", " arcs"}, std::pair{" curve(s) past", " curves"}}) {
            const std::size_t said = problem.find(what);
            if (said == std::string::npos) continue;
            // The count stands at the start of its clause, and clauses are parted by "; ". The
            // search goes back from the phrase to the nearest such mark, and the first clause,
            // which has none before it, starts at 0.
            const std::size_t from = problem.rfind("; ", said);
            const std::size_t at = from == std::string::npos ? 0 : from + 2;
            // In a message with the clause "12 track arc(s) past" after a "; ", the text between
            // that mark and the phrase is "12", which gives "12 arcs". Only the first place a
            // phrase occurs is used.
            left += (left.empty() ? "" : ", ") + problem.substr(at, said - at) + kind;
        }
        if (left.empty()) left = "-";
        // The bound is 1000 ms plus 1 ms for each 1000 bytes, so a text of 4 MB may take 5000 ms.
        // It is printed beside the time for the reader of the table to compare; the run does not
        // stop or fail on it.
        std::printf("%-52s %9.1f %9.1f %9.1f %9.1f  %s\n", shape.name.c_str(), text.size() / 1e3, cpu * 1e3,
                    1e3 + static_cast<double>(text.size()) / 1e3, peak, left.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    // This mode needs no demo boards, so it comes before the folder is looked at.
    if (argc > 1 && std::string(argv[1]) == "--bounded") {
        boundedReads(argc > 2 ? argv[2] : "");
        return 0;
    }
    const std::string folder = argc > 1 ? argv[1] : "/usr/share/kicad/demos";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code passed in, a folder that is missing or cannot be opened gives an empty
    // walk instead of an exception. The tables of the demo boards then stay empty and the
    // generated boards and shapes still run.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".kicad_pcb") files.push_back(e.path());
    // A directory is walked in no set order, so sorting keeps the rows in the same place from run
    // to run.
    std::sort(files.begin(), files.end());

    std::printf("KiCad reader (min of 5 rounds; read / tokenise-only pass; peak allocation / text)\n");
    std::printf("%-44s %9s %9s %9s %7s %7s\n", "board", "MB", "read ms", "token ms", "ratio", "memory");
    std::vector<double> ratios;
    for (const auto& f : files) {
        const std::string text = readFile(f);
        const ReadFigures r = measureRead(text, 5);
        std::printf("%-44s %9.2f %9.2f %9.2f %7.2f %7.2f\n", f.filename().string().c_str(), text.size() / 1e6,
                    r.readS * 1e3, r.tokenS * 1e3, r.readS / r.tokenS, r.peakOverText);
    }
    // The sizes span more than a factor of ten, so the ms/MB column tells whether the reader stays
    // linear: it should hardly change from 7 to 100 MB.
    for (double mb : {7.0, 25.0, 50.0, 100.0}) {
        const std::string text = generated(mb);
        // Only the 100 MB board gets two rounds in place of three, to keep the run short.
        const ReadFigures r = measureRead(text, mb > 50 ? 2 : 3);
        std::printf("%-44s %9.2f %9.2f %9.2f %7.2f %7.2f   %.1f ms/MB, %zu parts\n", "generated", text.size() / 1e6,
                    r.readS * 1e3, r.tokenS * 1e3, r.readS / r.tokenS, r.peakOverText, r.readS * 1e3 / (text.size() / 1e6),
                    r.parts);
    }

    // Arcs of huge sweep, edges of many pieces or many circles: the time should grow with the
    // drawing, not with its square.
    std::printf("\nDrawn shapes (min of 3 rounds; peak allocation)\n");
    std::printf("%-44s %9s %9s %9s\n", "shape", "kB", "read ms", "peak MB");
    // The arcs of huge sweep are the start of the list, and the other shapes are added behind
    // them.
    std::vector<BvTest::ShapeItems> shapes = BvTest::hugeSweepArcs();
    for (int n : {5000, 20000, 80000}) {
        shapes.push_back({"closed edge of " + std::to_string(n) + " pieces, scrambled", BvTest::scrambledEdge(n)});
        shapes.push_back({"open staircase of " + std::to_string(n) + " pieces", BvTest::openStaircase(n)});
    }
    for (int n : {300, 600, 1200})
        shapes.push_back({std::to_string(n) + " concentric edge circles", BvTest::concentricCircles(n)});
    // A custom pad line far wider than any board: left out, its pad and part kept.
    for (const char* width : {"1e9", "1e10", "1e12"})
        shapes.push_back({std::string("custom pad line ") + width + " mm wide",
                          "(footprint \"W\" (layer \"F.Cu\") (at 0 0) (property \"Reference\" \"W1\")\n"
                          "  (pad \"1\" smd custom (at 0 0) (size 1 1) (layers \"F.Cu\")\n"
                          "    (primitives (gr_line (start 0 0) (end 1 0) (width " +
                              std::string(width) + ")))))"});
    for (const BvTest::ShapeItems& shape : shapes) {
        const std::string text = "(kicad_pcb (version 20211014)\n" + shape.items + "\n)\n";
        const ReadFigures r = measureRead(text, 3);
        // The figures hold the peak as a multiple of the text, so multiplying by the text's size
        // gives the bytes back. These texts are small, and a ratio to them would say little.
        std::printf("%-44s %9.1f %9.2f %9.2f\n", shape.name.c_str(), text.size() / 1e3, r.readS * 1e3,
                    r.peakOverText * static_cast<double>(text.size()) / 1e6);
    }

    boundedReads();

    std::printf("\nNet lengths over routed track length (signal nets of 2 to 32 pads with tracks)\n");
    for (const auto& f : files) {
        // The files are read again here rather than kept from the first table, so at most one
        // board's text is in memory at a time and the read figures are not affected.
        const double r = netRatio(AIChannelReuse::readKicadBoard(readFile(f)));
        // Such boards do not enter the median, as a 0 would pull it down without saying anything
        // about the placer.
        if (r <= 0) {
            std::printf("%-44s %7s\n", f.filename().string().c_str(), "no nets");
            continue;
        }
        ratios.push_back(r);
        std::printf("%-44s %7.3f\n", f.filename().string().c_str(), r);
    }
    if (!ratios.empty()) {
        // The median needs the ratios in order. With an even count it is the mean of the middle
        // two, such as the second and third of four.
        std::sort(ratios.begin(), ratios.end());
        const std::size_t m = ratios.size();
        const double median = m % 2 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
        std::printf("%-44s %7.3f\n", "median", median);
    }

    std::printf("\nmoveProblem per call\n");
    for (int parts : {100, 400, 1600}) {
        const AIPcbMetrics::Board b = grid(parts);
        AIBoardDefinition::Definition def;
        def.hasOutline = true;
        // The edge follows the grid, so the board is 60, 110 and 210 mm wide for the three sizes
        // and the density of parts hardly changes. Only the number of parts should move the time.
        const double edge = 5.0 * std::ceil(std::sqrt(parts)) + 10;
        def.outline = {{0, 0}, {edge, 0}, {edge, edge}, {0, edge}};
        // Calls times parts stays at 400,000: 4000, 1000 and 250 calls. A check that looks at each
        // part once then takes about as long at each size.
        const int calls = 400000 / parts;
        std::size_t sink = 0;
        const auto a = Clock::now();
        for (int i = 0; i < calls; ++i) {
            const AIPcbMetrics::Part& p = b.parts[static_cast<std::size_t>(i % parts)];
            // Each call asks about another part moved 0.5 mm to the right. The courtyards are 3 mm
            // wide on a 5 mm grid, so the gap to the neighbour goes from 2 to 1.5 mm. The board is
            // never changed, and the summed sizes are printed so that the calls cannot be dropped
            // as unused.
            sink += AIPcbPlacer::moveProblem(b, def, {p.ref, p.x + 0.5, p.y, 0, "", -1}).size();
        }
        const double per = seconds(a, Clock::now()) / calls;
        // The time per part is the figure to watch: it stays level if the check is linear in the
        // parts, and falls if it looks at only some of them.
        std::printf("%5d parts: %8.2f us a call, %6.1f ns a part (%zu)\n", parts, per * 1e6, per * 1e9 / parts, sink);
    }
    return 0;
}
