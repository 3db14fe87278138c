#pragma once
// The copper a layout run laid (tracks, vias and zones of id -1 on the proposed board that the
// board given to the run did not hold), held to the independent routing check against the rest
// of that board, with the definition the run's copper stages used (part holes dropped, antenna
// keepouts added); the zones fill by the check's own geometry. With `boardFile`, the KiCad text
// the board was read from, the copper its texts and drawings put on copper layers, by the
// check's own reading, is held clear of too.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "layout/pcb_layout.h"
#include "route/route_checker.h"
#include "rules/pcb_rules.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace layoutfix {

// Per piece of `now`, whether it is one of `before`'s (each of those matched once): copper the
// run was given, whatever its id, and not copper it laid.
template <typename Piece, typename Key>
std::vector<bool> givenPieces(const std::vector<Piece>& now, const std::vector<Piece>& before, Key key) {
    std::multimap<decltype(key(before.front())), std::size_t> left;
    for (std::size_t i = 0; i < before.size(); ++i) left.emplace(key(before[i]), i);
    std::vector<bool> given(now.size(), false);
    for (std::size_t i = 0; i < now.size(); ++i) {
        const auto found = left.find(key(now[i]));
        if (found == left.end()) continue;
        given[i] = true;
        left.erase(found);
    }
    return given;
}

inline routecheck::Report checkRunCopper(const AIPcbLayout::Proposal& proposal,
                                         const AIBoardDefinition::Definition& definition,
                                         const AIPcbRules::Rules& rules, const std::string& boardFile = {}) {
    using Trace = AIPcbMetrics::Board::Trace;
    using Via = AIPcbMetrics::Board::Via;
    const AIPcbMetrics::Board& given = proposal.inputBoard;
    const std::vector<bool> givenTraces = givenPieces(proposal.board.traces, given.traces, [](const Trace& t) {
        return std::make_tuple(t.net, t.layer, t.width, t.points);
    });
    const std::vector<bool> givenVias = givenPieces(proposal.board.vias, given.vias, [](const Via& v) {
        return std::make_tuple(v.net, v.x, v.y, v.size, v.drill);
    });
    const std::vector<bool> givenZones =
        givenPieces(proposal.board.zones, given.zones,
                    [](const AIPcbMetrics::Zone& z) { return std::make_tuple(z.net, z.layer, z.outline); });
    AIPcbMetrics::Board rest = proposal.board;
    rest.traces.clear();
    rest.vias.clear();
    AIPcbRouter::Result laid;
    for (std::size_t i = 0; i < proposal.board.traces.size(); ++i) {
        const Trace& t = proposal.board.traces[i];
        (t.id < 0 && !givenTraces[i] ? laid.traces : rest.traces).push_back(t);
    }
    // The laid length the check holds the result to.
    for (const Trace& t : laid.traces)
        for (std::size_t k = 0; k + 1 < t.points.size(); ++k)
            laid.trackMm +=
                std::hypot(t.points[k + 1].first - t.points[k].first, t.points[k + 1].second - t.points[k].second);
    for (std::size_t i = 0; i < proposal.board.vias.size(); ++i) {
        const Via& v = proposal.board.vias[i];
        (v.id < 0 && !givenVias[i] ? laid.vias : rest.vias).push_back(v);
    }
    // The check takes a zone of id -1 for new copper.
    for (std::size_t i = 0; i < rest.zones.size(); ++i)
        if (givenZones[i] && rest.zones[i].id < 0) rest.zones[i].id = 0;
    AIBoardDefinition::Definition used =
        AIBoardDefinition::withoutPartHoles(definition, AIPcbMetrics::mountingDrills(proposal.board));
    used.keepouts.insert(used.keepouts.end(), proposal.addedKeepouts.begin(), proposal.addedKeepouts.end());
    routecheck::Settings settings;
    settings.viaTags = {"route", "thermal", "current", "fanout", "stitch", "fence"};
    settings.ownPadVias = true;
    settings.secondRouter = true;
    settings.pours = true;
    settings.boardFile = boardFile;
    return routecheck::check(rest, used, rules, laid, settings);
}

} // namespace layoutfix
