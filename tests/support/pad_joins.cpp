#include "support/pad_joins.h"

#include <algorithm>
#include <cmath>

#include "board/geom_basic.h"

namespace BvTest {

namespace {

// Whether the pad's owner text is the end's ("U1.3"; "J7.MP#2", the second pad of that name,
// is taken as every pad of it).
bool isEnd(const std::string& owner, const std::string& end) {
    return owner == end || (end.find('#') != std::string::npos && owner == end.substr(0, end.rfind('#')));
}

} // namespace

// A pad's copper outline on the board: its custom rings, else its rectangle, turned and placed.
std::vector<AIPcbMetrics::Ring> padRings(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
    const double turn = AIGeom::radians(part.rotation + pad.rotation);
    const double co = std::cos(turn), si = std::sin(turn);
    std::vector<AIPcbMetrics::Ring> rings = pad.polygons;
    const double hw = pad.width / 2, hh = pad.height / 2;
    rings.push_back({{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}});
    for (AIPcbMetrics::Ring& ring : rings)
        for (AIPcbMetrics::Point& q : ring)
            q = {c.first + q.first * co - q.second * si, c.second + q.first * si + q.second * co};
    return rings;
}

// The least distance from the segment a-b to the rings' copper (0 inside).
double segmentRings(const AIPcbMetrics::Point& a, const AIPcbMetrics::Point& b,
                    const std::vector<AIPcbMetrics::Ring>& rings) {
    double best = 1e300;
    for (const AIPcbMetrics::Ring& ring : rings) {
        if (AIGeom::insideEvenOdd(ring, a.first, a.second) || AIGeom::insideEvenOdd(ring, b.first, b.second)) return 0;
        for (std::size_t i = 0; i < ring.size(); ++i)
            best = std::min(best, AIGeom::segmentSegment(a, b, ring[i], ring[(i + 1) % ring.size()]));
    }
    return best;
}

std::vector<Piece> piecesOf(const std::vector<AIPcbMetrics::Board::Trace>& traces,
                            const std::vector<AIPcbMetrics::Board::Via>& vias, const std::string& net) {
    std::vector<Piece> out;
    for (const AIPcbMetrics::Board::Trace& t : traces)
        if (t.net == net)
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                out.push_back({t.points[i], t.points[i + 1], t.width / 2, t.layer});
    for (const AIPcbMetrics::Board::Via& v : vias)
        if (v.net == net) out.push_back({{v.x, v.y}, {v.x, v.y}, v.size / 2, -1});
    return out;
}

bool sameLayer(int a, int b) { return a < 0 || b < 0 || a == b; }

std::string ownerOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) { return part.ref + "." + pad.name; }


// The pads of the net that the pieces join to the end's (pieces touch where they overlap on a
// common layer; a pad where a piece reaches into its copper), the end's among them.
std::vector<PadOf> joinedPads(const AIPcbMetrics::Board& board, const std::vector<Piece>& pieces,
                              const std::string& net, const std::string& end) {
    std::vector<PadOf> pads;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net) pads.push_back({&part, &pad});
    // Pads first, then pieces, in one union-find.
    std::vector<std::size_t> root(pads.size() + pieces.size());
    for (std::size_t k = 0; k < root.size(); ++k) root[k] = k;
    const auto find = [&](std::size_t k) {
        while (root[k] != k) k = root[k] = root[root[k]];
        return k;
    };
    const auto unite = [&](std::size_t a, std::size_t b) { root[find(a)] = find(b); };
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const std::vector<AIPcbMetrics::Ring> rings = padRings(*pads[i].first, *pads[i].second);
        for (std::size_t j = 0; j < pieces.size(); ++j) {
            const Piece& q = pieces[j];
            if (q.layer >= 0 && !AIPcbMetrics::padOnLayer(*pads[i].first, *pads[i].second, q.layer)) continue;
            if (segmentRings(q.a, q.b, rings) <= q.halfWidth) unite(i, pads.size() + j);
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = i + 1; j < pieces.size(); ++j)
            if (sameLayer(pieces[i].layer, pieces[j].layer) &&
                AIGeom::segmentSegment(pieces[i].a, pieces[i].b, pieces[j].a, pieces[j].b) <=
                    pieces[i].halfWidth + pieces[j].halfWidth)
                unite(pads.size() + i, pads.size() + j);
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < pads.size(); ++i)
        if (isEnd(ownerOf(*pads[i].first, *pads[i].second), end)) ends.push_back(find(i));
    std::vector<PadOf> out;
    for (std::size_t i = 0; i < pads.size(); ++i)
        if (std::find(ends.begin(), ends.end(), find(i)) != ends.end()) out.push_back(pads[i]);
    return out;
}

std::vector<std::string> ownersOf(const std::vector<PadOf>& pads) {
    std::vector<std::string> out;
    for (const auto& [part, pad] : pads) out.push_back(ownerOf(*part, *pad));
    return out;
}

bool holds(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Whether the result's copper of the net joins the end to a pad of the net outside its group.
bool joinsTheRest(const AIPcbMetrics::Board& board, const AIPcbRouter::Result& result, const std::string& net,
                  const std::string& end, const std::vector<std::string>& group) {
    for (const auto& [part, pad] : joinedPads(board, piecesOf(result.traces, result.vias, net), net, end))
        if (!holds(group, ownerOf(*part, *pad))) return true;
    return false;
}

} // namespace BvTest
