// Parts, schematic and library tools of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// Builds the catalogue entries for finding, checking and drafting parts, and for reading the
// schematic and its library symbols. Each function appends one tool to the caller's vector through
// addTool: a name, a description for the language model and an argument schema made with the
// shared helpers. The texts lead from finding a part, through its datasheet or symbol pins, to a
// change tried on a copy, and several insist that facts come from a tool and not from memory. The
// functions keep no state and do not call one another.
void addLookupDatasheet(Catalogue& out)
{
    // The text says outright that a URL comes back and not the document, so the model does not
    // claim to have read it. Page text comes from read_datasheet or research_part.
    addTool(out, "lookup_datasheet",
            "Find a part in the component library index and return its datasheet URL and metadata "
            "(pin count, footprint, mount type). Use it before claiming anything about a real "
            "part's pinout or limits. Returns a URL to cite, not the datasheet text.",
            props({{"mpn", stringProperty("Manufacturer part number or component name.")}}),
            {"mpn"});
}

// Confirms one exact number with outside catalogues, whereas lookup_datasheet searches the
// component library index and also takes a component name. The answer depends on which catalogues
// the user has keys for.
void addLookupPartCatalog(Catalogue& out)
{
    // The sample number carries its suffix, TPS5430DDAR and not TPS5430, because the package check
    // this tool is meant for needs the full orderable number.
    addTool(out, "lookup_part_catalog",
            "Ask the part catalogues the user has keys for (DigiKey, Mouser) about one exact "
            "manufacturer part number. The answer holds the manufacturer, the datasheet URL, "
            "package / case and supplier device package, pin count when listed, mounting, and the "
            "lifecycle (Active, NRND, last time buy, obsolete). Use it to confirm that a part "
            "number exists, to check a package before choosing a footprint, and before "
            "recommending a part that may be at end of life. Read-only; answers are cached per "
            "part number.",
            props({{"mpn", stringProperty("The exact manufacturer part number, e.g. TPS5430DDAR.")}}),
            {"mpn"});
}

// Adds what lookup_part_catalog does not promise, stock and unit price, so the model can weigh
// candidates against a budget.
void addLookupLcsc(Catalogue& out)
{
    // Answers are cached for a week, so stock and price may be days old by the time they are
    // quoted. Prices come per quantity break, so two candidates compare fairly when both are read
    // at the same quantity.
    addTool(out, "lookup_lcsc",
            "Ask the JLCPCB/LCSC catalogue about one part number. For each match the answer gives "
            "its LCSC code, package, stock, unit price in US dollars at its quantity breaks, and "
            "whether it is still sold: discontinued parts are marked NOT SOLD. Use it to price the "
            "parts that decide a board's cost (MCU, sensors, power stage, connectors) against the "
            "budget the person gave, to compare candidates, and before choosing a part that may be "
            "out of stock or discontinued. Read-only; answers are cached for a week.",
            props({{"mpn", stringProperty("The manufacturer part number, e.g. STM32H743VIT6.")}}),
            {"mpn"});
}

// Starts from a planned row and not from a part number: ref names the row, and the tool gathers
// and checks the candidates itself. That keeps part numbers remembered by the model out of the
// comparison.
void addFindAlternatives(Catalogue& out)
{
    // The five verdicts are quoted as the answer spells them, so a verdict renamed in the tool has
    // to be renamed here for the model to recognise it. Applying a candidate is left to the
    // person, which means the row is still unchanged when this call returns. The one-call-per-row
    // rule is there because every candidate can cost a download.
    addTool(out, "find_alternatives",
            "Find other orderable parts that can do one planned row's job: for a row that is out "
            "of stock, obsolete or near end of life, or could not be made, or when the person asks "
            "for a second source. You do not name the candidates: Brevant asks for them, then for "
            "each one looks the exact number up in the catalogues and LCSC, downloads and reads "
            "its datasheet, holds its pins against it, compares its land with the row's, and "
            "checks that every connected pin keeps its job. Each candidate comes back with its "
            "reasons and one of five verdicts: \"Drop-in\", \"Same land — check\", \"Rewire\", "
            "\"Not verified\", \"Refused\". Nothing is changed: the checked candidates go on a "
            "card where the PERSON applies one. Slow (downloads): one call per row.",
            props({{"ref", stringProperty("The designator of the planned row to replace, e.g. U3.")},
                   {"why", stringProperty("Why another part is wanted (out of stock, obsolete, "
                                           "needs 105 C, cheaper), in the person's words.")}}),
            {"ref"});
}

// First half of the drafting path: it supplies the pin table pages and the list of lands, and
// draft_part then takes the pins and a land. A call with just mpn points out the likely pages, and
// a second call can request them by number.
void addResearchPart(Catalogue& out)
{
    // read_figure works together with contacts, a dependency the required list does not express,
    // so the property's text states it. It serves pinouts that exist as a drawing, where two
    // readings are compared, while pages returns text. Page numbers are 1-based, so the first page
    // is 1.
    addTool(out, "research_part",
            "What Brevant can establish about one exact part number before a part is drafted: what "
            "the distributor catalogues say (package, pin count, lifecycle); the datasheet Brevant "
            "downloaded (URL, page count, links that could not be fetched); the pages that look "
            "like its pin table and its package drawing; the KiCad lands drawn for the part or its "
            "package; and the text of any pages asked for, numbered. Read the pin table here "
            "before draft_part; never draft from memory.",
            props({{"mpn", stringProperty("The exact manufacturer part number.")},
                   {"package", stringProperty("The package as the row or a catalogue names it, if "
                                               "known.")},
                   {"pages", arrayOf(bare("integer"),
                                      "Datasheet pages to read in full (1-based), e.g. the pin "
                                      "table's.")},
                   {"land_query", stringProperty("Words of a land's name to look for among "
                                                  "KiCad's lands (\"Pico\", \"ESP32-C3\", "
                                                  "\"DF40\") when no outline or part number finds "
                                                  "one.")},
                   {"read_figure", arrayOf(bare("integer"),
                                            "Pages whose pinout is a DRAWING, not a table: Brevant "
                                            "renders them and reads the pins twice, keeping what "
                                            "both readings agree on. Needs \"contacts\".")},
                   {"contacts", described("integer", "How many numbered contacts the part has.")}}),
            {"mpn"});
}

// Goes by topic, where research_part is aimed at pins and lands. This is the source for component
// values, limits and layout advice.
void addReadDatasheet(Catalogue& out)
{
    // Just mpn is required, so the model can ask by topic first, look at the section list in the
    // answer and then request pages from it. The cap of six pages is given in the description of
    // pages. Numbered page text matters because the model must cite a page for every value it
    // takes.
    addTool(out, "read_datasheet",
            "Read what one part's datasheet says on a topic, from the PDF Brevant downloaded and "
            "read: its typical application and the component values there, inductor / capacitor "
            "selection, feedback divider, layout guidelines, absolute maximum and recommended "
            "operating conditions, thermal, clock / crystal, reset, power sequencing. Returns the "
            "document, its pages by section heading and the text of the best-matching pages, "
            "numbered. Use it before choosing values or a layout around a real part, and cite the "
            "page for every value you take; a value no page shows is from memory and must be said "
            "so.",
            props({{"mpn", stringProperty("The exact manufacturer part number.")},
                   {"topic", stringProperty("What to read about: \"typical application\", "
                                             "\"inductor selection\", \"layout guidelines\", "
                                             "\"absolute maximum\", \"crystal\"...")},
                   {"pages", arrayOf(bare("integer"),
                                      "Pages to read in full (1-based), from the section list; at "
                                      "most 6.")}}),
            {"mpn"});
}

// Second half of the drafting path, fed from research_part. The result stays a draft until the
// person installs it; inspect_library_symbol reads installed symbols, so it is no way to check a
// draft.
void addDraftPart(Catalogue& out)
{
    // pins has a full item schema: objectSchema needs a non-empty required list, here number and
    // name, while type and page may be missing. number is a string and not an integer because a
    // ball grid uses names such as A1. land stays a bare object, as its four forms have different
    // keys and exactly one is to be given.
    addTool(out, "draft_part",
            "Draft a part — symbol and land — from the pin table read with research_part. Brevant "
            "holds every pin against the downloaded datasheet (beside its number on a table row, "
            "or in its row of a ball grid), pairs pins with pads, audits the land with the symbol "
            "and draws both; a table the datasheet does not support is refused with the pins it "
            "does not show. Each pin: number (a ball name for a BGA), name as the datasheet prints "
            "it, KiCad electrical type, page. The land is ONE of {\"kicad\": \"<a land "
            "research_part listed>\"}, {\"template\": \"<Brevant template>\"}, {\"bga_pitch_mm\": "
            "0.8, \"body_mm\": [13, 13]} or {\"pads\": [...], \"body_mm\": [w, h]}, in mm. The "
            "draft is NOT installed: the person sees it and installs it, or not.",
            props({{"mpn", bare("string")},
                   {"row", stringProperty("The BOM designator the part is for, if any.")},
                   {"package", bare("string")},
                   {"reference", stringProperty("Designator letters: U, J, Q, SW...")},
                   {"pins", arrayOf(objectSchema(props({{"number", bare("string")},
                                                         {"name", bare("string")},
                                                         {"type", bare("string")},
                                                         {"page", bare("integer")}}),
                                                  {"number", "name"}))},
                   {"land", bare("object")}}),
            {"mpn", "pins", "land"});
}

// The trial step before a change is proposed: edits go onto a copy, so the model can try several
// variants in a row while the board stays as it was.
void addPreviewEdit(Catalogue& out)
{
    // These edits are told apart by a kind key, while the board-shape and stack tools use action,
    // so edit objects cannot be carried over from one to the other. edits is required because,
    // unlike those tools, this one has no reading mode.
    addTool(out, "preview_edit",
            "Try a change on a COPY of the board and report what it fixes and what it breaks. "
            "Nothing is applied and the user sees nothing. Call this before proposing any change; "
            "a change that introduces an error is refused here, and one that resolves nothing is "
            "worth reconsidering. An allowed result means the checks see no new problem — not that "
            "the change is correct.",
            props({{"edits", arrayOf(bare("object"),
                                      "Each: {kind, ref, ...}. kind is add_component (with lib_id, "
                                      "optional value — the pins come from its contract), "
                                      "remove_component, connect (pin, net), disconnect (pin), or "
                                      "set_value (value).")}}),
            {"edits"});
}

// Answers whether the layout is up to date, a question that checks on the schematic alone cannot
// settle.
void addCheckPcbSync(Catalogue& out)
{
    // The comparison runs both ways: a component without a footprint is a part not yet placed, and
    // a footprint without a component is one left behind. It takes no arguments, as it covers the
    // whole schematic against the whole PCB.
    addTool(out, "check_pcb_sync",
            "Compare the schematic against the PCB and report where they disagree: components with "
            "no footprint placed, footprints with no component, and pads with no net. READ-ONLY — "
            "it changes nothing. Call this before concluding anything about whether the layout is "
            "up to date.",
            props({}),
            {});
}

// The source for electrical requirements. A part with no contract gives the answer "unknown",
// which the text tells the model to pass on instead of filling the gap from memory.
void addGetContract(Catalogue& out)
{
    // Accepting a part number or library id besides a refdes lets the model read a contract before
    // the part is on the board. The colon in Regulator_Linear:AMS1117-3.3 separates library and
    // symbol, unlike the one in get_focus, where U2:1 means a pin.
    addTool(out, "get_contract",
            "What a part requires electrically: its pin roles, the parts that must sit around it "
            "and how it may be wired. Call it before stating any requirement — decoupling, "
            "pull-ups, capacitors, strapping. Never answer such a question from memory; if no "
            "contract covers the part, say the requirement is unknown.",
            props({{"selector", stringProperty("A refdes on the open board or in the draft BOM "
                                                "(U3), a part number (AMS1117-3.3), or a library "
                                                "id (Regulator_Linear:AMS1117-3.3) for a part you "
                                                "are only considering.")}}),
            {"selector"});
}

// The narrow counterpart of a whole-board check, meant for following up on one part after it was
// discussed or changed.
void addCheckComponent(Catalogue& out)
{
    // refdes must name a part on the open board; for one still under consideration get_contract is
    // the tool. The sentence on empty results keeps the model from turning "nothing found" into
    // "this part is correct".
    addTool(out, "check_component",
            "Run the electrical checks for ONE component of the open board and report what they "
            "find — to verify a part just discussed or just proposed for a change, instead of "
            "re-reading the whole board. An empty result means nothing was found, not that the "
            "part is beyond doubt.",
            props({{"refdes", stringProperty("The component reference, e.g. U3.")}}),
            {"refdes"});
}

// Shows what can be placed today; the pins of a hit then come from inspect_library_symbol. The
// text separates placing from recommending because an empty result describes the library and not
// the market.
void addSearchLibrary(Catalogue& out)
{
    // Nothing is required because query and class can each stand alone: a class without a query
    // lists that class, and "?" lists the classes with their counts. class is a prefix, so
    // "ic.driver" also takes in "ic.driver.motor". Short queries find more, since ratings are
    // often written differently from the question: "buck converter" should come before "5A buck
    // converter".
    addTool(out, "search_library",
            "Search the component library for parts matching a query — when recommending a "
            "replacement or checking whether a part is available.\n"
            "\n"
            "It is a STOCK LIST of what can be placed today, not the set of parts that exist. An "
            "empty result therefore limits what you may PLACE and never what you may RECOMMEND: "
            "answer the engineering question either way, and turn the gap into options for the "
            "user rather than a refusal.\n"
            "\n"
            "Search by FUNCTION, not by specification. Ratings and packages are written "
            "differently in a datasheet than in a question, so '5A buck converter' finds far less "
            "than 'buck converter' — get the candidates first, then check their ratings.\n"
            "\n"
            "`class` narrows to what a part IS in the index: \"power.supply\" (chargers, power "
            "path), \"ic.power\" (LDO, switching, converters), \"ic.driver.motor\", "
            "\"display.graphic\", \"protection\". With class and no query it lists that class; "
            "class \"?\" lists every class with its count. Use it to see the topologies the "
            "library can actually build before choosing one.",
            props({{"query", stringProperty("Function or keywords — 'buck converter', 'ldo', "
                                             "'p-channel mosfet' — or an exact part number. Prefer "
                                             "the fewest words that name the function; add a value "
                                             "or package only after a broad search has shown you "
                                             "what is there. May be empty with `class`.")},
                   {"class", stringProperty("Optional class prefix from the index "
                                             "(\"power.supply\", \"ic.driver.motor\", ...), or "
                                             "\"?\" for the list of classes.")}}),
            {});
}

// Supplies the pin numbers that search_library leaves out and that get_contract has just for parts
// with a contract. The text puts it ahead of any wiring, because a pin count alone does not say
// which pin is which.
void addInspectLibrarySymbol(Catalogue& out)
{
    // function is a glob with | between alternatives: "SPI1_*" matches SPI1_SCK but not SPI2_SCK,
    // and "*SCK*|*MOSI*" accepts either signal. It also searches alternate functions, so a pin
    // named PA5 can be found by its SPI role if the symbol declares one. free_only makes sense
    // with a draft refdes, because a plain library symbol has no nets to compare against.
    addTool(out, "inspect_library_symbol",
            "The REAL pin table of a symbol in the user's library: every pin's number, name and "
            "electrical type, plus the footprint the symbol declares and that footprint's pad "
            "count.\n"
            "\n"
            "CALL THIS BEFORE YOU WRITE ANY PIN NUMBER. search_library tells you a part exists and "
            "how many pins it has; it does not tell you which pin is which, and a pin count is not "
            "a pinout. get_contract covers only the parts someone has authored a contract for — "
            "every GPIO, every connector and most ICs have none.\n"
            "\n"
            "Merged power pins are expanded, so each row is a pad you may wire. Rows marked hidden "
            "are usually implicit power pins: they exist and are usually already connected by "
            "name.\n"
            "\n"
            "It reads INSTALLED symbols. A part that is in the index but not downloaded has no pin "
            "table here: that is a part the user installs in one step, not a part to write pin "
            "numbers for from memory.\n"
            "\n"
            "To find the pin for a JOB (the SCK of a new SPI display, a free UART TX, an I2C pair) "
            "pass `function`, a glob over pin names AND the alternate functions the symbol "
            "declares (\"SPI1_*\", \"*SCK*|*MOSI*\", \"USART2_TX\"), and, for a part in the draft, "
            "free_only true to leave out pins already on a net. Pick pins from that answer rather "
            "than from memory of the part.",
            props({{"selector", stringProperty("A refdes from the draft BOM (U1), which resolves "
                                                "to whatever symbol the matcher bound to it, or a "
                                                "library symbol name (AMS1117-3.3).")},
                   {"function", stringProperty("Optional glob(s) separated by | over pin names "
                                                "and alternate functions: \"SPI1_*\", "
                                                "\"I2C*_SDA|I2C*_SCL\", \"TIM*_CH*\"")},
                   {"free_only", booleanProperty("With a draft refdes: only pins on no net yet.")}}),
            {"selector"});
}

}  // namespace AIAgent::detail
