/*
 * Builds its texts by appending to one string and returning it. A hit shows the fields that hold
 * something, while a miss is mostly fixed advice in which only the subject and one sentence vary.
 * The two functions share no state and do not call each other, but the miss text explains a marker
 * that the hit line writes.
 */
#include "agent/library_texts.h"

namespace AIAgent {

std::string describeHit(const LibraryHit& hit)
{
    std::string out = hit.name;
    if (!hit.description.empty()) out += " — " + hit.description;
    // A count of 0 or less leaves the field out instead of printing "pins 0".
    if (hit.pinCount > 0) out += " | pins " + std::to_string(hit.pinCount);
    if (!hit.footprint.empty()) out += " | fp " + hit.footprint;
    if (!hit.detail.empty()) out += " | " + hit.detail;
    // Written either way, unlike the other fields, so the reader need not infer a lack of 3D from
    // silence.
    out += hit.has3d ? " | 3D yes" : " | 3D no";
    if (!hit.partClass.empty()) out += " | class " + hit.partClass;
    // Route 2 of the miss text tells the agent to read the lack of this exact word as "can be
    // installed", so the two wordings must change together.
    if (hit.installed) out += " | INSTALLED";
    if (!hit.datasheet.empty()) out += "\n    datasheet: " + hit.datasheet;
    return out;
}

std::string libraryMiss(const std::string& subject, bool datasheet)
{
    std::string out = "Nothing in the library index matches \"" + subject +
                      "\", including a relaxed search on the individual words.\n\n";
    out += "WHAT THIS MEANS. This index is a STOCK LIST — the parts Brevant can place for this user "
           "today. It is not the set of parts that exist: it bounds what you may PLACE, never what you "
           "may RECOMMEND. ";
    // The only sentence that depends on the flag. Both variants end in a blank line, which keeps
    // the next paragraph apart.
    out += datasheet ? "A miss means the index carries no datasheet for that part; it does not mean the "
                       "part is unreal or unsuitable.\n\n"
                     : "A miss blocks PLACEMENT and nothing else.\n\n";
    out += "DO NOT STOP HERE AND DO NOT APOLOGISE. Answer the question that was actually asked first — "
           "most questions that reach this tool are engineering questions, and an empty shelf changes "
           "none of the engineering. Then lay out the routes that are genuinely open, mark ONE as your "
           "recommendation and say why:\n"
           "  1. A part the library DOES stock. Search again for the FUNCTION alone — \"buck converter\", "
           "\"ldo\", \"mosfet\" — with no value, no current rating and no package, and read what comes "
           "back before concluding there is nothing.\n"
           "  2. Install one from the online library. A hit WITHOUT the INSTALLED marker is already "
           "published and is one action in the Library panel.\n"
           "  3. Generate the part here. Brevant builds a symbol and footprint for a named manufacturer "
           "part from its datasheet, so a specific MPN you can name is a workable answer even when the "
           "shelf is empty.\n"
           "  4. Change the design so the part is not needed — a different topology, the load split "
           "across parts that are stocked, or a part the user already has.\n\n";
    out += "The user decides which route to take. Your job is to make that an informed choice: state what "
           "each one costs them and which you would take in their position. Ending on \"not available\" is "
           "a failed answer, however true it is.";
    return out;
}

} // namespace AIAgent
