// Library, catalogue, part drafting and symbol tools. A part or pin number is stated only when
// the library shows it, and a miss is never reported as the part not existing.
#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "agent/library_texts.h"
#include "board/text.h"
#include "design/contract_query.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

namespace AIAgent::detail {
namespace {

// Answers questions about parts from the component library, the part catalogues and the design
// draft. libraryTools matches the tool name and picks a helper or callback, or gives nullopt for a
// foreign name. The search, pinout and catalogue helpers check their required argument first, then
// whether the source is there, and only then look anything up. The search relies on loaded rows
// coming before published ones in the result, and the pinout joins a symbol's pins with the
// draft's nets when the selector names a draft part.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Formats the rows from "from" up to but not including "to". The caller has to keep "to" within
// hits.size(), since the index is not checked.
std::string hitLines(const std::vector<LibraryHit>& hits, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to; ++i)
        out += "- " + describeHit(hits[i]) + "\n";
    return out;
}

// Keeps an unreachable library, an index that is still loading and a real miss apart, because each
// allows a different claim. A normal answer lists the loaded rows, then the published rows, then
// any footprint names.
std::string librarySearch(const LibraryLookup* library, bool datasheet, const Json& args)
{
    // A datasheet lookup takes its term from "mpn" and ignores a class, so an empty mpn is an
    // error there. A search may give a class alone.
    const std::string term = args.value(datasheet ? "mpn" : "query", std::string());
    const std::string partClass = datasheet ? std::string() : args.value("class", std::string());
    if (term.empty() && partClass.empty())
        return "error: a search term is required";
    if (!library)
        return "No component library is reachable here, so nothing can be looked up. Do not guess a part number. "
               "Answer the engineering question without it and say that availability could not be checked from "
               "here.";
    // Until the index is ready only the symbols already loaded can be searched, and only by name.
    // With a class given no search is made, so match stays empty and the loading message is
    // returned.
    if (!library->ready()) {
        LibraryMatch match;
        if (partClass.empty())
            match = library->searchLoaded(term);
        if (match.hits.empty())
            return "The component index is still loading, so no library lookup is possible yet. This is NOT an "
                   "empty library. Do not guess a part number and do not report the shelf as bare — answer the "
                   "engineering question and say availability has to be checked again once the index has loaded.";
        return std::to_string(match.total) + " symbol(s) loaded on this machine match " + inQuotes(term) +
               " by name, showing " + std::to_string(match.hits.size()) +
               " (the published index is still loading; it may hold more):\n" +
               hitLines(match.hits, 0, match.hits.size());
    }
    // The class "?" asks for the list of classes with their part counts instead of a search, and a
    // term given with it is ignored.
    if (partClass == "?") {
        const auto classes = library->classes();
        if (classes.empty())
            return "This library host cannot list its classes. Search by function instead.";
        std::string out = std::to_string(classes.size()) + " classes in the index (parts each):\n";
        for (const auto& [className, count] : classes)
            out += "  " + className + " (" + std::to_string(count) + ")\n";
        return out;
    }
    const LibraryMatch match = partClass.empty() ? library->search(term) : library->searchInClass(term, partClass);

    std::string tail;
    // Footprint names are looked up only for a search by term without a class. The tail is added
    // to a miss as well, so a term that names only a land pattern still gets a useful answer.
    if (!datasheet && !term.empty() && partClass.empty()) {
        const std::vector<std::string> patterns = library->footprintsNamed(term, 8);
        if (!patterns.empty()) {
            tail = "\nLand patterns (footprints) whose NAME matches " + inQuotes(term) +
                   " — no symbol of their own; a one-pin row (a wire pad, a test point) takes one as its package:\n";
            for (const std::string& p : patterns)
                tail += "- " + p + "\n";
        }
    }

    const std::vector<LibraryHit>& hits = match.hits;
    if (hits.empty()) {
        // Gives "opamp", "class X" or "opamp in class X". The term cannot be empty when the class
        // is, because the first check has refused that.
        const std::string subject = partClass.empty() ? term
                                    : term.empty()    ? "class " + partClass
                                                      : term + " in class " + partClass;
        return libraryMiss(subject, datasheet) + tail;
    }

    // The number of published rows shown after the loaded ones. For a search with 20 hits, 5 of
    // them loaded, shown is min(20, 5 + 8) = 13 and local is 5, so rows 0 to 4 print as loaded and
    // rows 5 to 12 as published.
    const std::uint64_t extra = datasheet ? 3 : 8;
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(hits.size(), match.loaded + extra));
    // Limited by shown because loaded may be larger than the number of rows returned, and the
    // slices passed to hitLines have to stay inside hits.
    const std::size_t local = static_cast<std::size_t>(std::min<std::uint64_t>(shown, match.loaded));
    std::string out;
    if (match.loaded > 0) {
        out += std::to_string(match.loaded) + " symbol(s) loaded on this machine match " + inQuotes(term) +
               " by name (what the Library panel shows; placeable now):\n" + hitLines(hits, 0, local);
        // No row is left beyond the loaded ones, so the heading and count for the published index
        // are omitted.
        if (local == hits.size())
            return out + tail;
        out += "\nFrom the published index:\n";
    }
    // A widened result is tested first, so it gets the stronger warning even if words were dropped
    // as well.
    if (match.widened) {
        out += "NO ROW MATCHES ALL OF " + inQuotes(term) +
               ". These share some of its words and are CANDIDATES, NOT ANSWERS — check each one against the "
               "requirement before you name it, and tell the user you had to widen the search.\n";
    } else if (!match.dropped.empty()) {
        out += "Nothing matched all of " + inQuotes(term) + ", so the search dropped the qualifying word(s)";
        for (std::size_t i = 0; i < match.dropped.size(); ++i)
            out += (i == 0 ? " " : ", ") + inQuotes(match.dropped[i]);
        out += " and matched on the rest. These are the right FUNCTION; their ratings are unverified, so confirm "
               "the number the user asked for against the datasheet before you promise it.\n";
    }
    // A host that counts more loaded hits than matching rows reads as none left in the index.
    const std::uint64_t published = match.total > match.loaded ? match.total - match.loaded : 0;
    // The count covers all published matches and not just the printed rows: a total of 40 with 5
    // loaded gives "35 match(es)", of which 8 may be shown.
    out += std::to_string(published) + " match(es), showing " + std::to_string(shown - local) + ":\n" +
           hitLines(hits, local, shown);
    // Looks only at the rows that were printed, so the note on installing does not appear because
    // of a row that was cut off.
    const bool anyNotInstalled =
        std::any_of(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(shown),
                    [](const LibraryHit& h) { return !h.installed; });
    if (anyNotInstalled)
        out += "\nRows without INSTALLED are published but not yet on this machine; the user installs one from the "
               "Library panel. Offer that as a choice rather than ruling the part out.\n";
    return out + tail;
}

// Splits at "|" or a comma, trims each piece and drops empty ones: "spi1_* | ,uart" gives SPI1_*
// and UART. The pieces are in upper case because inspectSymbol compares them with names in upper
// case.
std::vector<std::string> wantedFunctions(const std::string& raw)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= raw.size()) {
        std::size_t end = raw.find_first_of("|,", at);
        if (end == std::string::npos)
            end = raw.size();
        const std::string piece = AIText::trim(std::string_view(raw).substr(at, end - at));
        if (!piece.empty())
            out.push_back(BvStringUtils::upperCopy(piece));
        at = end + 1;
    }
    return out;
}

std::string pinLabel(const std::string& value, const char* whenEmpty) { return value.empty() ? whenEmpty : value; }

// Works in steps: a selector that names a draft part is swapped for its bound symbol, the pinout
// is fetched, the part's nets are mapped to its pins, and then the whole table or only the pins
// for a wanted function are printed. A selector that matches no draft part is taken as a symbol
// name.
std::string inspectSymbol(const ToolContext& ctx, const Json& args)
{
    const std::string selector = args.value("selector", std::string());
    if (selector.empty())
        return "error: a refdes or symbol name is required";
    if (!ctx.library)
        return "No component library is reachable here, so no pinout can be read. Do not write pin numbers from "
               "memory: give the pin NAMES you intend and say the numbers need confirming.";

    std::string symbol = selector;
    std::string boundReference;
    const DesignDraft* draft = ctx.draft.get();
    if (draft && draft->hasContent()) {
        for (const DraftPart& part : draft->parts()) {
            if (!equalsIgnoreCase(part.reference, selector))
                continue;
            // An unbound part has to stop here. Going on would look up its reference, such as U1,
            // as if it were a symbol name.
            if (part.librarySymbol.empty())
                return selector + " (" + part.name +
                       ") is in the BOM but not bound to any library symbol, so it has no pin table. Its pin numbers "
                       "cannot be verified and must not be invented — either pick a part that binds "
                       "(search_library) or wire it by pin NAME and say the numbers need confirming.";
            symbol = part.librarySymbol;
            boundReference = part.reference;
            break;
        }
    }

    const SymbolPinout pinout = ctx.library->pinout(symbol);
    // Two kinds of miss need different advice: a symbol known to the index can be installed by the
    // user, while for any other name a new search is needed.
    if (!pinout.found) {
        if (pinout.inIndex)
            return inQuotes(symbol) +
                   " exists in the library index but is not installed on this machine, so its pin table cannot be "
                   "read here. The user installs it from the Library panel in one step — offer that. Until then do "
                   "not write its pin numbers: use pin NAMES and say so.";
        return "No installed symbol named " + inQuotes(symbol) +
               ". Find one with search_library (search by FUNCTION) and inspect that instead. Do not fall back to a "
               "pinout you remember.";
    }

    std::string out = symbol;
    if (!boundReference.empty())
        out += " (bound to " + boundReference + ")";
    out += "\n";
    if (!pinout.footprint.empty()) {
        out += "footprint: " + pinout.footprint;
        // A negative count means the pads could not be read. It has to be handled before the cast
        // below, which would turn -1 into a huge number and report a mismatch.
        if (pinout.padCount < 0) {
            out += " — pad count unreadable from here";
        } else {
            out += " — " + std::to_string(pinout.padCount) + " pad(s)";
            if (static_cast<std::size_t>(pinout.padCount) != pinout.pins.size())
                out += "; MISMATCH — the symbol has " + std::to_string(pinout.pins.size()) +
                       " pin(s). This pairing will not place correctly.";
        }
        out += "\n";
    }

    // Pin number (or name) of the bound part -> the draft net on it; a later net wins.
    std::map<std::string, std::string> netOfPin;
    if (!boundReference.empty() && draft) {
        // The colon is part of the prefix so that U1 does not pick up the pins of U10: "U1:5"
        // gives the key "5", while "U10:5" does not match.
        const std::string prefix = BvStringUtils::upperCopy(boundReference) + ":";
        for (const DraftNet& net : draft->nets())
            for (const std::string& pin : net.pins) {
                const std::string upper = BvStringUtils::upperCopy(pin);
                if (upper.compare(0, prefix.size(), prefix) == 0)
                    netOfPin[upper.substr(prefix.size())] = net.name;
            }
    }
    // Tries the pin number first and then the name, since a draft net may use either. An empty
    // result means no draft net names the pin; for a symbol not reached through a draft part the
    // map is empty, so each pin counts as free.
    const auto netOf = [&netOfPin](const SymbolPin& pin) -> std::string {
        auto it = netOfPin.find(BvStringUtils::upperCopy(pin.number));
        if (it == netOfPin.end())
            it = netOfPin.find(BvStringUtils::upperCopy(pin.name));
        return it == netOfPin.end() ? std::string() : it->second;
    };

    const std::string rawFunction = args.value("function", std::string());
    const std::vector<std::string> wanted = wantedFunctions(rawFunction);
    const bool freeOnly = args.value("free_only", false);

    // A filter made only of separators, such as "|", also ends here. The whole table is printed
    // and free_only has no effect; pins in use are marked with their net.
    if (wanted.empty()) {
        out += std::to_string(pinout.pins.size()) + " pin(s), as number | name | type:\n";
        std::size_t withFunctions = 0;
        for (const SymbolPin& pin : pinout.pins) {
            out += "  " + pinLabel(pin.number, "?") + " | " + pinLabel(pin.name, "(unnamed)") + " | " +
                   pinLabel(pin.type, "unspecified");
            if (pin.hidden)
                out += " | hidden";
            const std::string net = netOf(pin);
            if (!net.empty())
                out += " | on " + net;
            out += "\n";
            // Alternate functions are only counted in this table; the closing hint tells how to
            // list them with a filter.
            if (!pin.functions.empty())
                ++withFunctions;
        }
        out += "\nThese numbers are the symbol's own. Write them exactly; any number not in this list does not exist "
               "on this part.\n";
        if (withFunctions > 0)
            out += std::to_string(withFunctions) +
                   " pin(s) declare alternate functions: pass function=\"SPI1_*\" (and free_only=true) to find the "
                   "pins that can do a job.\n";
        return out;
    }

    std::string lines;
    std::size_t lineCount = 0;
    std::size_t skipped = 0;
    // A pin is kept if its name or an alternate function matches one of the patterns. The
    // comparison is in upper case, but matches keeps the symbol's own spelling for the output.
    for (const SymbolPin& pin : pinout.pins) {
        std::vector<std::string> matches;
        const std::string upperName = BvStringUtils::upperCopy(pin.name);
        for (const std::string& piece : wanted) {
            if (AIGraph::wildcardMatch(piece, upperName))
                matches.push_back(pin.name);
            // A function already in matches is not added again, whether it equals the pin name or
            // was matched by an earlier pattern.
            for (const std::string& function : pin.functions)
                if (AIGraph::wildcardMatch(piece, BvStringUtils::upperCopy(function)) &&
                    std::find(matches.begin(), matches.end(), function) == matches.end())
                    matches.push_back(function);
        }
        if (matches.empty())
            continue;
        const std::string net = netOf(pin);
        // Tested after the match, so skipped counts only pins that would otherwise be listed: with
        // 5 matching pins, 2 of them on a net, 3 are printed and 2 are reported as in use.
        if (freeOnly && !net.empty()) {
            ++skipped;
            continue;
        }
        lines += "  " + pinLabel(pin.number, "?") + " | " + pinLabel(pin.name, "(unnamed)") + " | can be: ";
        for (std::size_t i = 0; i < matches.size(); ++i)
            lines += (i == 0 ? "" : ", ") + matches[i];
        lines += " | " + (net.empty() ? std::string("free") : "on " + net) + "\n";
        ++lineCount;
    }
    // The pin lines were collected separately because their count has to stand in front of them.
    out += "Pins matching " + inQuotes(rawFunction) + (freeOnly ? " and on no net yet" : "") + ": " +
           std::to_string(lineCount) + "\n" + lines;
    if (skipped > 0)
        out += "(" + std::to_string(skipped) + " more match but are already on a net.)\n";
    // Also reached when pins did match but free_only skipped them all; the line before then tells
    // how many.
    if (lineCount == 0)
        out += std::string("None. The symbol declares no such function on a ") + (freeOnly ? "free " : "") +
               "pin — do not assign it from memory; say which function is missing, or free a pin first.\n";
    return out + "\nNumbers and functions are the symbol's own.\n";
}

// The flag chooses between two callbacks, either of which may be unset. The part number is checked
// first, so an empty one is an error even where no catalogue can be asked.
std::string catalogue(const ToolContext& ctx, bool lcsc, const Json& args)
{
    const std::string mpn = args.value("mpn", std::string());
    if (mpn.empty())
        return "error: mpn is required";
    if (lcsc)
        return ctx.lcsc ? ctx.lcsc(mpn)
                        : "No part catalogue can be asked here. Do not state a price or stock; say it was not checked.";
    return ctx.partCatalog ? ctx.partCatalog(mpn)
                           : "No part catalogue is configured here (Preferences > Part Sources). Do not guess a "
                             "lifecycle or a package; say it could not be checked.";
}

// The chat's own draft is preferred; the project draft is used only when the first is missing or
// has no content. Both the callback and a draft are needed, and without either the same sentence
// is returned.
std::string findAlternatives(const ToolContext& ctx, const Json& args)
{
    const DesignDraft* draft = nullptr;
    if (ctx.draft && ctx.draft->hasContent())
        draft = ctx.draft.get();
    else if (ctx.projectDraft && ctx.projectDraft->hasContent())
        draft = ctx.projectDraft.get();
    if (ctx.alternatives && draft)
        return ctx.alternatives(args, *draft);
    return "Alternatives are looked for over a planned design, and there is none here. Do not name a replacement "
           "part from memory.";
}

} // namespace

// The catalogue and search tools come in pairs that share a helper and are told apart by the flag
// passed in. The three part drafting tools share one callback, which is given the name instead.
Answer libraryTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    if (name == "inspect_library_symbol")
        return inspectSymbol(ctx, args);
    if (name == "find_alternatives")
        return findAlternatives(ctx, args);
    if (name == "research_part" || name == "read_datasheet" || name == "draft_part")
        return ctx.partDrafting ? ctx.partDrafting(name, args)
                                : std::string("Part drafting is not available here. Do not describe a part as drafted.");
    if (name == "lookup_lcsc" || name == "lookup_part_catalog")
        return catalogue(ctx, name == "lookup_lcsc", args);
    // The library pointer may be null here; librarySearch answers that case itself after checking
    // its arguments.
    if (name == "lookup_datasheet" || name == "search_library")
        return librarySearch(ctx.library.get(), name == "lookup_datasheet", args);
    return std::nullopt;
}

} // namespace AIAgent::detail
