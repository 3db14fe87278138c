/*
 * Renders a design graph as size-limited plain text and picks a selector out of free wording. A
 * focus request resolves its selector to parts and nets, widens them hop by hop into a scope, then
 * appends its sections in a fixed order to one growing string, so bytes used by an early section
 * are gone for later ones. Search and the block list gather rows and cut them at a budget, while
 * the circuit section is written without one. Lookups go through the graph, which is read and not
 * changed.
 */
#include "design/design_texts.h"
#include "design/design_texts_detail.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace AIGraph {

namespace detail {

// Splits at the first colon, so U3:14 gives U3. A text without a colon comes back whole, which
// lets callers pass a plain ref or a finding's subject unprepared.
std::string compRefOf(const std::string& text) {
    auto colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

std::string sheetDisplayName(const Sheet& sheet) { return sheet.name.empty() ? sheet.title : sheet.name; }

// Each name brings its own leading space, so the result can follow a heading's colon directly, and
// an empty list adds nothing. With 17 names and a cap of 16, sixteen are written and then the
// dots.
std::string cappedList(const std::vector<std::string>& names, size_t most) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < most; ++i) out += " " + names[i];
    if (names.size() > most) out += " ...";
    return out;
}

} // namespace detail

namespace {

using detail::compRefOf;
using detail::sheetDisplayName;

// Changes A to Z alone, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unaltered.
char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = lowerByte(c);
    return out;
}

// Whether the lower-cased haystack holds the (already lower-cased) needle.
bool contains(const std::string& haystack, const std::string& needle) {
    // Tested before the needle, so an empty field matches nothing, not even an empty needle.
    if (haystack.empty()) return false;
    if (needle.empty()) return true;
    return lowerAscii(haystack).find(needle) != std::string::npos;
}

std::string drawnAs(const Sheet& sheet) {
    if (sheet.title.empty() || sheet.title == sheet.name) return "";
    return "  (drawn as \"" + sheet.title + "\")";
}

// Guards the casts and subscripts on sheet indexes in this code. A negative index or one past the
// end means that the part or sheet has no such sheet.
bool validSheet(const Design& d, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < d.sheets.size();
}

// Sheet name of a component's sheet for the block columns; "-" when there is none.
std::string blockColumn(const Design& d, const Component& c) {
    if (!validSheet(d, c.sheet)) return "-";
    std::string name = sheetDisplayName(d.sheets[static_cast<size_t>(c.sheet)]);
    return name.empty() ? "-" : name;
}

// A name the graph does not know counts as no rail.
bool netIsRail(const Design& d, const std::string& name) {
    const Net* n = d.findNet(name);
    return n && isRail(n->kind);
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// The limit is inclusive and applies to the whole text so far, not to one section. Once the text
// is past the limit, no row fits.
bool fits(const std::string& text, const std::string& row, size_t limit) { return text.size() + row.size() <= limit; }

std::string findingRow(const Finding& f) {
    return "  [" + f.severity + "] " + f.code + " " + f.subject + ": " + f.message + "\n";
}

// Per-sheet facts of the block list and the block notes.
struct SheetFacts {
    int components = 0;
    // Part counts by the first byte of the refdes: R1, R2 and C1 give R=2 and C=1, printed in byte
    // order.
    std::map<unsigned char, int> letters;
    // A set, so a rail reached by many pins of the sheet is listed once.
    std::set<std::string> rails;
};

// The result runs parallel to d.sheets, so the same index serves both. Components without a valid
// sheet are counted nowhere.
std::vector<SheetFacts> sheetFacts(const Design& d) {
    std::vector<SheetFacts> facts(d.sheets.size());
    for (const Component& c : d.components) {
        if (!validSheet(d, c.sheet)) continue;
        SheetFacts& f = facts[static_cast<size_t>(c.sheet)];
        ++f.components;
        if (!c.ref.empty()) ++f.letters[static_cast<unsigned char>(c.ref[0])];
        for (const Pin& p : c.pins)
            if (!p.net.empty() && netIsRail(d, p.net)) f.rails.insert(p.net);
    }
    return facts;
}

// One focus text as it is written: the focused parts and nets, the scope the hops reach.
struct Focus {
    // The design and the selector are held by reference and must outlive this object.
    const Design& d;
    const std::string& selector;
    const size_t budget;
    std::string text;
    // Filled by findFocus and left alone afterwards. The scope sets below start as copies of these
    // and grow, so later steps can still tell a focused item from a neighbour.
    std::set<std::string> focusedParts, focusedNets;
    std::set<std::string> scopeParts, scopeNets;
    // Pointers into the design's own component list. writeComponents fills it and writePinMap
    // reads it, so that order of calls must stay.
    std::vector<const Component*> sorted; // the scope's components, most connected first
    // Rows dropped by writePins and writeNets. The component list and the pin map report their own
    // remainders.
    size_t omitted = 0;

    Focus(const Design& design, const std::string& s, size_t b) : d(design), selector(s), budget(b) {}
};

// The selector as a net, a part (or one of its pins), or a sheet.
void findFocus(Focus& f) {
    const Design& d = f.d;
    const std::string& selector = f.selector;
    // A net name wins over a part, and a part over a sheet. When nothing matches, both focus sets
    // stay empty, which focusContext tests next.
    if (d.findNet(selector)) {
        f.focusedNets.insert(selector);
    } else if (const Component* comp = d.findComponent(compRefOf(selector))) {
        f.focusedParts.insert(comp->ref);
        // A selector longer than the ref carries a pin. For U3:14 the pin number becomes 14, and
        // that pin's net is focused along with the whole of U3. An unconnected pin adds no net.
        if (selector.size() > comp->ref.size()) {
            std::string pinNo = selector.substr(selector.find(':') + 1);
            for (const Pin& p : comp->pins)
                if (p.number == pinNo && !p.net.empty()) f.focusedNets.insert(p.net);
        }
    } else {
        int s = d.findSheet(selector, true);
        if (s >= 0) {
            const Sheet& sh = d.sheets[static_cast<size_t>(s)];
            int n = 0;
            for (const Component& c : d.components)
                if (c.sheet == s) {
                    f.focusedParts.insert(c.ref);
                    ++n;
                }
            f.text += "block \"" + (sh.title.empty() ? sh.name : sh.title) + "\" (" + sh.name + ") — " +
                      std::to_string(n) + " component(s) drawn on it\n";
        }
    }
}

// Hop expansion; rails are walked only when they are themselves focused.
void expandHops(Focus& f, int hops) {
    // Zero hops leave the scope equal to the focus. One hop adds the nets of the focused parts;
    // two hops also add the parts on those nets and the nets of these parts. A net focused alone
    // therefore brings in its parts from the second hop on.
    f.scopeParts = f.focusedParts;
    f.scopeNets = f.focusedNets;
    for (int h = 1; h <= hops; ++h) {
        for (const std::string& ref : f.scopeParts)
            if (const Component* c = f.d.findComponent(ref))
                for (const Pin& p : c->pins)
                    if (!p.net.empty()) f.scopeNets.insert(p.net);
        // The last round ends after the nets, so the outermost parts show what they connect to
        // without pulling in still more parts.
        if (h == hops) break;
        for (const std::string& name : f.scopeNets) {
            const Net* n = f.d.findNet(name);
            if (!n) continue;
            // A rail such as ground touches parts all over a board, so walking it would draw
            // unrelated parts into the scope.
            if (isRail(n->kind) && !f.focusedNets.count(name)) continue;
            for (const std::string& entry : n->pins) f.scopeParts.insert(compRefOf(entry));
        }
    }
}

// Components, most connected first.
void writeComponents(Focus& f) {
    const Design& d = f.d;
    for (const std::string& ref : f.scopeParts)
        if (const Component* c = d.findComponent(ref)) f.sorted.push_back(c);
    // The measure is the number of pins, connected or not. Ties are ordered by ref as text, so R10
    // comes before R2.
    std::stable_sort(f.sorted.begin(), f.sorted.end(), [](const Component* a, const Component* b) {
        if (a->pins.size() != b->pins.size()) return a->pins.size() > b->pins.size();
        return a->ref < b->ref;
    });
    // Header and rows both depend on this flag. With fewer than two sheets a block column would
    // tell nothing apart.
    const bool multiSheet = d.sheets.size() >= 2;
    f.text += multiSheet ? "\nCOMPONENTS (refdes | value | lib | footprint | block)\n"
                         : "\nCOMPONENTS (refdes | value | lib | footprint)\n";
    // Component rows may fill the text up to two fifths of the budget: with 10000 bytes they stop
    // at 4000, which keeps room for pins and nets.
    const size_t compLimit = f.budget * 2 / 5;
    const std::vector<const Component*>& sorted = f.sorted;
    size_t written = 0;
    for (; written < sorted.size(); ++written) {
        const Component& c = *sorted[written];
        std::string row = "  " + c.ref + " | " + orDash(c.value) + " | " + orDash(c.libId) + " | " +
                          (c.footprint.empty() ? "NO FOOTPRINT" : c.footprint);
        if (multiSheet) row += " | " + blockColumn(d, c);
        row += "\n";
        // Stops at the first row that does not fit instead of trying shorter ones, so the written
        // rows are an unbroken start of the order and `written` is the index of the first part
        // left out.
        if (!fits(f.text, row, compLimit)) break;
        f.text += row;
    }
    if (written < sorted.size()) {
        f.text += "  ... +" + std::to_string(sorted.size() - written) + " more, least-connected first:";
        // Names at most 30 of the parts left out, so that they can still be asked for. The count
        // before them covers the whole remainder, and this line is not held to the limit.
        for (size_t i = written; i < sorted.size() && i < written + 30; ++i) f.text += " " + sorted[i]->ref;
        f.text += "\n";
    }
}

// What the symbols declare, for a handful of focused parts.
void writeDeclared(Focus& f) {
    if (f.focusedParts.size() < 1 || f.focusedParts.size() > 4) return;
    for (const std::string& ref : f.focusedParts) {
        const Component* c = f.d.findComponent(ref);
        if (!c || c->fields.empty()) continue;
        f.text += "\n" + ref + " — what the symbol declares\n";
        int shown = 0;
        for (const auto& [name, value] : c->fields) {
            // Ten fields are written; an eleventh only produces the closing note.
            if (shown == 10) {
                f.text += "  ... and more\n";
                break;
            }
            // A value over 120 bytes is cut to 117 plus three dots, so 121 bytes become 120.
            f.text += "  " + name + ": " + (value.size() > 120 ? value.substr(0, 117) + "..." : value) + "\n";
            ++shown;
        }
    }
}

// The focused parts' pins; past eight parts only the unconnected and power ones.
void writePins(Focus& f) {
    if (f.focusedParts.empty()) return;
    // The same threshold of nine parts switches on writePinMap, which later gives the complete
    // pins in a shorter form if budget is left.
    const bool notable = f.focusedParts.size() >= 9;
    f.text += notable ? "\nNOTABLE PINS OF FOCUSED PARTS — unconnected and power only (refdes:pin | name | type | net)\n"
                      : "\nPINS OF FOCUSED PARTS (refdes:pin | name | type | net)\n";
    // Pins may fill the text up to 72 percent of the budget, 7200 of 10000 bytes, so nets still
    // find room after a long pin table.
    const size_t pinLimit = f.budget * 18 / 25;
    for (const std::string& ref : f.focusedParts) {
        const Component* c = f.d.findComponent(ref);
        if (!c) continue;
        for (const Pin& p : c->pins) {
            // Skips a pin only if it is connected and its type lacks the word "power". The
            // substring test also takes in types such as power_in.
            if (notable && !p.net.empty() && p.type.find("power") == std::string::npos) continue;
            std::string row = "  " + ref + ":" + p.number + " | " + orDash(p.name) + " | " + p.type + " | " +
                              (p.net.empty() ? "*** NOT CONNECTED ***" : p.net) + "\n";
            // A row that does not fit is counted and the loop goes on, so a shorter row further
            // down can still get in.
            if (fits(f.text, row, pinLimit)) f.text += row;
            else ++f.omitted;
        }
    }
}

void writeNets(Focus& f) {
    f.text += "\nNETS (name | kind | pins | pcb)\n";
    // A design without footprints has no board to route on, so the pcb column is left out and its
    // nets are not reported as unrouted.
    const bool hasPcb = !f.d.footprints.empty();
    for (const std::string& name : f.scopeNets) {
        const Net* n = f.d.findNet(name);
        if (!n) continue;
        const bool focused = f.focusedNets.count(name) > 0;
        std::string row = "  " + name + " | " + netKindName(n->kind) + " | " + std::to_string(n->pins.size()) + " pins";
        // A rail outside the focus shows just its pin count, since its pin list could use up the
        // budget.
        if (!isRail(n->kind) || focused) {
            // A focused net lists up to 48 pins, others 12. An ordinary net of 15 pins shows
            // twelve and then "+3 more".
            const size_t cap = focused ? 48 : 12;
            row += " [";
            for (size_t i = 0; i < n->pins.size() && i < cap; ++i) row += (i ? " " : "") + n->pins[i];
            if (n->pins.size() > cap) row += " ... +" + std::to_string(n->pins.size() - cap) + " more";
            row += "]";
        }
        if (hasPcb) {
            if (n->pcb.routed)
                row += " | routed (" + std::to_string(n->pcb.segments) + " seg, " + std::to_string(n->pcb.vias) + " vias" +
                       (n->pcb.hasZone ? ", zone" : "") + ")";
            else
                row += " | NOT ROUTED";
        }
        row += "\n";
        if (fits(f.text, row, f.budget)) f.text += row;
        else ++f.omitted;
    }
}

void writeFindings(Focus& f) {
    std::string block;
    for (const Finding& x : f.d.findings) {
        // A finding on a pin is in scope through its part, since U3:14 is reduced to U3. Otherwise
        // its subject must be a net in scope or equal the selector exactly.
        if (!(f.scopeParts.count(compRefOf(x.subject)) || f.scopeNets.count(x.subject) || x.subject == f.selector))
            continue;
        block += findingRow(x);
        if (!x.why.empty()) block += "      why: " + x.why + "\n";
        // Measured after a whole finding is added, so a row is never parted from its reason. The
        // block can exceed this size by the length of its last finding.
        if (block.size() >= 3001) {
            block += "  ...\n";
            break;
        }
    }
    if (!block.empty()) {
        f.text += "\nFINDINGS IN SCOPE\n";
        // Tests the text before the block is added, so findings may carry the answer past the
        // budget by roughly the block's cap.
        if (f.text.size() <= f.budget) f.text += block;
    }
}

// Every pin of many focused parts, while the budget lasts.
void writePinMap(Focus& f) {
    // Runs last and uses only what the other sections left over. Smaller focuses already had their
    // pins listed in full by writePins, as far as they fit.
    if (f.focusedParts.size() < 9 || f.text.size() >= f.budget) return;
    std::string lines;
    size_t mapped = 0;
    for (const Component* c : f.sorted) {
        // The sorted list holds the entire scope, so neighbours that came in through hops are
        // passed over.
        if (!f.focusedParts.count(c->ref)) continue;
        std::string line = "  " + c->ref + ":";
        for (const Pin& p : c->pins) line += " " + p.number + "=" + (p.net.empty() ? "UNCONNECTED" : p.net);
        line += "\n";
        // Ends at the first line that does not fit, so the parts left out come later in the order
        // and the remainder below is a plain subtraction.
        if (f.text.size() + lines.size() + line.size() > f.budget) break;
        lines += line;
        ++mapped;
    }
    if (mapped > 0) {
        f.text += "\nPIN MAP — every pin of the focused parts, most connected first (refdes: pin=net)\n" + lines;
        if (mapped < f.focusedParts.size())
            f.text += "  ... +" + std::to_string(f.focusedParts.size() - mapped) +
                      " less-connected part(s) not mapped; get_focus one by name if it matters.\n";
    }
}

} // namespace

std::string focusContext(const Design& d, const std::string& selector, int hops, size_t budget) {
    Focus f(d, selector, budget);
    // The steps depend on each other: hops need the focus sets, the tables need the scope, and the
    // pin map needs the sorted list. Their order also decides who gets the budget first.
    f.text = "FOCUS " + selector + " (" + std::to_string(hops) + " hops)\n";
    findFocus(f);
    if (f.focusedParts.empty() && f.focusedNets.empty())
        return f.text + "No component, net or sheet named \"" + selector + "\" exists in this design.\n";
    expandHops(f, hops);
    writeComponents(f);
    writeDeclared(f);
    writePins(f);
    writeNets(f);
    writeFindings(f);
    writePinMap(f);
    if (f.omitted > 0) f.text += "\n(" + std::to_string(f.omitted) + " more rows omitted for size)\n";
    return f.text;
}

std::string searchDesign(const Design& d, const std::string& query, size_t budget) {
    const std::string q = lowerAscii(query);
    // An empty query would otherwise match each non-empty field and return the whole design.
    if (q.empty()) return "search: the query is empty.\n";
    const bool multiSheet = d.sheets.size() >= 2;

    // Rows are collected in full before any is printed, so the head line can state true totals
    // even when the budget cuts the lists.
    std::vector<std::string> parts, nets, blocks;
    for (const Component& c : d.components) {
        if (!(contains(c.ref, q) || contains(c.value, q) || contains(c.libId, q) || contains(c.footprint, q))) continue;
        std::string row = "  " + c.ref + " | " + orDash(c.value) + " | " + orDash(c.libId);
        if (multiSheet) row += " | " + blockColumn(d, c);
        parts.push_back(row);
    }
    for (const auto& [name, n] : d.nets)
        if (contains(name, q))
            nets.push_back("  " + name + " | " + netKindName(n.kind) + " | " + std::to_string(n.pins.size()) + " pins");
    for (const Sheet& s : d.sheets)
        if (contains(s.name, q) || contains(s.title, q)) blocks.push_back("  " + sheetDisplayName(s) + drawnAs(s));

    if (parts.empty() && nets.empty() && blocks.empty()) {
        std::string text = "No component, net or block matches \"" + query +
                           "\". The search covered every refdes, value, lib id, footprint, net name and block name — so "
                           "this is a fact about the board, not a gap in the data.\n";
        // With no hit, the answer offers up to 16 rails and the names of the blocks as starting
        // points for another query. This text is not held to the budget.
        std::vector<std::string> rails;
        for (const auto& [name, n] : d.nets)
            if (isRail(n.kind)) rails.push_back(name);
        text += "\nRails on this board:" + detail::cappedList(rails, 16) + "\n";
        if (!d.sheets.empty()) {
            text += "Blocks:";
            for (const Sheet& s : d.sheets) text += " " + sheetDisplayName(s);
            text += "\n";
        }
        return text;
    }

    std::string text = "SEARCH \"" + query + "\" — " + std::to_string(parts.size()) + " part(s), " +
                       std::to_string(nets.size()) + " net(s), " + std::to_string(blocks.size()) + " block(s)\n";
    auto section = [&](const std::string& heading, const std::vector<std::string>& rows) {
        if (rows.empty()) return;
        text += heading;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The extra byte is the newline. The first row that does not fit ends its section with
            // a count that includes that row; later sections still try with whatever room remains.
            if (text.size() + rows[i].size() + 1 > budget) {
                text += "  ... +" + std::to_string(rows.size() - i) + " more\n";
                return;
            }
            text += rows[i] + "\n";
        }
    };
    // Parts are printed last, so they are the first to be cut when the budget is short.
    section("\nBLOCKS\n", blocks);
    section("\nNETS (name | kind | pins)\n", nets);
    section(multiSheet ? "\nPARTS (refdes | value | lib | block)\n" : "\nPARTS (refdes | value | lib)\n", parts);
    return text;
}

std::string circuitSection(const Design& d) {
    if (d.blocks.empty()) return "";
    std::string text = "\nRECOGNISED CIRCUITS — groups of parts the checker identified from their contracts\n"
                       "and checked as a unit. The anchor refdes is a valid get_focus selector.\n";
    for (const BlockMatch& b : d.blocks) {
        text += "\n  " + b.label();
        // Marks the match so that the reader gives it less weight than one identified from
        // contracts.
        if (b.heuristic == 1) text += "  [identified by heuristic — may warn, may not accuse]";
        text += "\n";
        if (!b.ports.empty()) {
            text += "    ";
            for (const auto& [role, net] : b.ports) text += role + "=" + net + "  ";
            text += "\n";
        }
        if (b.parts.size() > 1) {
            text += "    parts:";
            for (const std::string& p : b.parts) text += " " + p;
            text += "\n";
        }
    }
    return text;
}

std::string blockList(const Design& d, size_t budget) {
    if (d.sheets.empty()) {
        std::string text =
            "This design has no sheet information — it is a single flat schematic, so it has no DRAWN blocks.\n";
        std::string circuits = circuitSection(d);
        if (!circuits.empty()) return text + circuits;
        return text + "Nothing in it was recognised as a circuit block either; that is a gap in what the checker can "
                      "name, not a statement about the design.\n";
    }
    const std::vector<SheetFacts> facts = sheetFacts(d);
    std::string text = "BLOCKS (sheets of " + d.name + ")\nAny name below is a valid get_focus selector.\n";
    for (size_t i = 0; i < d.sheets.size(); ++i) {
        const Sheet& s = d.sheets[i];
        int depth = 0;
        // Follows parents upwards to find the nesting, two spaces per level. The bound of 32 ends
        // the walk even if parent links form a loop.
        for (int32_t p = s.parent; validSheet(d, p) && depth < 32; p = d.sheets[static_cast<size_t>(p)].parent) ++depth;
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        std::string tag;
        // Root is tested first, because a root with no valid parent would otherwise be labelled as
        // not placed.
        if (s.isRoot) tag = "  [root]";
        else if (!validSheet(d, s.parent)) tag = "  [declared by the project, not placed on any sheet]";
        else tag = "  [under " + d.sheets[static_cast<size_t>(s.parent)].name + "]";
        const SheetFacts& f = facts[i];
        std::string row = "\n  " + indent + sheetDisplayName(s) + drawnAs(s) + tag + "\n    " + indent +
                          std::to_string(f.components) + " component(s)";
        if (!f.letters.empty()) {
            row += " —";
            for (const auto& [letter, count] : f.letters)
                row += " " + std::string(1, static_cast<char>(letter)) + "=" + std::to_string(count);
        }
        row += "\n";
        if (!f.rails.empty())
            row += "    rails:" + detail::cappedList({f.rails.begin(), f.rails.end()}, 10) + "\n";
        if (!fits(text, row, budget)) {
            // The count includes the sheet that just failed to fit. The circuit section is still
            // appended after the cut.
            text += "\n  ... " + std::to_string(d.sheets.size() - i) + " more block(s) omitted for size\n";
            break;
        }
        text += row;
    }
    return text + circuitSection(d);
}

namespace {

bool tokenByte(unsigned char c) {
    // Bytes of multi-byte UTF-8 characters count as part of a word, so names outside ASCII stay
    // whole.
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    // Characters that occur inside refs, pins and net names: U3:14, USB_D+ and ~{RESET} each stay
    // one token, while spaces, commas and quotes end one.
    case '-': case '.': case '_': case '+': case ':': case '(': case ')': case '~': case '{': case '}': case '/':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string detectSelector(const Design& d, const std::string& text) {
    std::vector<std::string> tokens;
    std::string cur;
    bool inToken = false;
    for (char ch : text) {
        if (tokenByte(static_cast<unsigned char>(ch))) {
            cur.push_back(ch);
            inToken = true;
        } else if (inToken) {
            tokens.push_back(cur);
            cur.clear();
            inToken = false;
        }
    }
    // A token that runs to the end of the text has no separator after it and is stored here.
    if (inToken) tokens.push_back(cur);
    // Strips full stops that end a sentence: "U3." becomes U3, while the dot inside 3.3V stays.
    for (std::string& t : tokens)
        while (!t.empty() && t.back() == '.') t.pop_back();

    std::string pin, part, net;
    bool havePin = false;
    for (const std::string& t : tokens) {
        // Single characters are too ambiguous to name a part or net alone, but they stay in the
        // list for the sheet names tried below.
        if (t.size() <= 1) continue;
        auto colon = t.find(':');
        // The first token whose part before the colon is a known component wins over any other
        // match. The pin number itself is not looked up here.
        if (colon != std::string::npos && !havePin && d.findComponent(t.substr(0, colon))) {
            pin = t;
            havePin = true;
        }
        // The longest match wins, and the strict comparison keeps the earliest among equals.
        if (d.findComponent(t) && t.size() > part.size()) part = t;
        if (d.findNet(t) && t.size() > net.size()) net = t;
    }
    if (havePin) return pin;
    // On equal length the part is preferred to the net.
    if (!part.empty() || !net.empty()) return part.size() >= net.size() ? part : net;

    // Tries runs of four tokens down to one, so a sheet name of several words is found before a
    // single word inside it.
    for (size_t window = 4; window >= 1; --window) {
        if (tokens.size() < window) continue;
        for (size_t start = 0; start + window <= tokens.size(); ++start) {
            std::string joined = tokens[start];
            for (size_t k = 1; k < window; ++k) joined += " " + tokens[start + k];
            // Keys of length two or less are passed over, since such short words would match a
            // sheet by chance.
            if (sheetKey(joined).size() > 2 && d.findSheet(joined, false) >= 0) return joined;
        }
    }
    return "";
}

} // namespace AIGraph
