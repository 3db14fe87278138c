#pragma once
// The copper a layout run laid (tracks, vias and zones of id -1 on the proposed board), held to
// the independent routing check against the rest of that board, with the definition the run's
// copper stages used (part holes dropped, antenna keepouts added); the zones fill by the
// check's own geometry. With `boardFile`, the KiCad text the board was read from, the copper its
// texts and drawings put on copper layers, by the check's own reading, is held clear of too.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "layout/pcb_layout.h"
#include "route/route_checker.h"
#include "rules/pcb_rules.h"

#include <string>

namespace layoutfix {

inline routecheck::Report checkRunCopper(const AIPcbLayout::Proposal& proposal,
                                         const AIBoardDefinition::Definition& definition,
                                         const AIPcbRules::Rules& rules, const std::string& boardFile = {}) {
    AIPcbMetrics::Board rest = proposal.board;
    rest.traces.clear();
    rest.vias.clear();
    AIPcbRouter::Result laid;
    for (const auto& t : proposal.board.traces) (t.id < 0 ? laid.traces : rest.traces).push_back(t);
    for (const auto& v : proposal.board.vias) (v.id < 0 ? laid.vias : rest.vias).push_back(v);
    AIBoardDefinition::Definition used =
        AIBoardDefinition::withoutPartHoles(definition, AIPcbMetrics::mountingDrills(proposal.board));
    used.keepouts.insert(used.keepouts.end(), proposal.addedKeepouts.begin(), proposal.addedKeepouts.end());
    routecheck::Settings settings;
    settings.copperTolerance = 0.00254; // the via site tester's slack
    settings.holeTolerance = 0.000254;
    settings.viaTags = {"route", "thermal", "current", "fanout", "stitch", "fence"};
    settings.ownPadVias = true;
    settings.secondRouter = true;
    settings.pours = true;
    settings.boardFile = boardFile;
    return routecheck::check(rest, used, rules, laid, settings);
}

} // namespace layoutfix
