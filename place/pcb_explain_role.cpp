// Role words of parts: the first rule that holds, from mechanical parts down to fuses.

#include "place/pcb_explain.h"

#include <initializer_list>

#include "board/text.h"

namespace AIPcbExplain {

// Sorts a part into one role word by testing rules in a fixed order and returning at the first
// that holds. The tests read upper-cased text: this reference test wants the prefix followed
// directly by a digit, so R10 matches R but RN1 does not, while footprint and value words may
// stand anywhere. Because the earlier rules win, moving one changes the answer for parts that fit
// two.
bool startsWithRef(const std::string& text, const std::string& prefix) {
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return false;
    return AIText::isDigit(text[prefix.size()]);
}

namespace {

bool anyRef(const std::string& ref, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (startsWithRef(ref, p)) return true;
    return false;
}

bool hasAny(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

} // namespace

std::string role(const AIPcbMetrics::Part& part) {
    const std::string ref = AIText::upper(part.ref);
    const std::string footprint = AIText::upper(part.footprint);
    const std::string value = AIText::upper(part.value);
    if (part.pads.empty()) return "mechanical";
    if (anyRef(ref, {"H", "MH", "BRD"})) return "mechanical";
    if (anyRef(ref, {"J", "P"})) return "connector";
    if (anyRef(ref, {"CN", "CON", "USB"}) || hasAny(footprint, {"CONN", "USB", "HEADER", "TERMINAL", "JST"}))
        return "connector";
    if (anyRef(ref, {"SW", "S"}) || hasAny(footprint, {"SW_", "BUTTON"})) return "switch";
    if (value.find("LED") != std::string::npos || footprint.find("LED") != std::string::npos) return "led";
    if (anyRef(ref, {"Y", "X"}) || footprint.find("CRYSTAL") != std::string::npos) return "crystal";
    // The pad count decides here before the passive prefixes are read: an RN1 with eight pads
    // returns ic, while one with four pads goes on to resistor.
    if (anyRef(ref, {"U", "IC"}) || part.pads.size() > 4) return "ic";
    if (anyRef(ref, {"R", "RN"})) return "resistor";
    if (anyRef(ref, {"C"})) return "capacitor";
    if (anyRef(ref, {"L", "FB"})) return "inductor";
    if (anyRef(ref, {"D"})) return "diode";
    if (anyRef(ref, {"F"})) return "fuse";
    // Reached when no prefix, word or pad count matched, so callers get a word even for an empty
    // reference.
    return "other";
}

} // namespace AIPcbExplain
