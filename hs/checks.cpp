/*
 * Answers questions about a run by scanning its results in order, puts a result in one of the
 * display categories, and reads the wall clock as Unix milliseconds.
 */
#include "hs/checks.h"

#include <chrono>

namespace HS {

std::map<Status, int> CheckRun::counts() const {
    std::map<Status, int> out;
    for (const CheckResult& r : results) ++out[r.status];
    return out;
}

bool CheckRun::staleFor(const std::string& revision) const {
    return !designRevision.empty() && revision != designRevision;
}

// A linear scan; the pointer leads into `results`, so it goes stale once that vector grows or is
// replaced.
const CheckResult* CheckRun::find(const std::string& id) const {
    for (const CheckResult& r : results)
        if (r.id == id) return &r;
    return nullptr;
}

Category categoryOf(const CheckResult& result) {
    // The family is tested before the type, so a Z0 result of family "compliance:usb2" counts as
    // interface compliance, not signal integrity. 11 is the length of the prefix.
    if (result.family.compare(0, 11, "compliance:") == 0) return Category::InterfaceCompliance;
    switch (result.type) {
    case ConstraintType::ReturnPath:
    case ConstraintType::PlaneEdge:
    case ConstraintType::ReturnVia:
    case ConstraintType::Emission: return Category::ReturnPathAndEmi;
    case ConstraintType::PdnImpedance:
    case ConstraintType::CurrentCapacity:
    case ConstraintType::Decoupling: return Category::PowerIntegrity;
    // Types without a case above, newly added ones included, end up here.
    default: return Category::SignalIntegrity;
    }
}

std::string categoryName(Category category) {
    switch (category) {
    case Category::SignalIntegrity: return "Signal integrity";
    case Category::ReturnPathAndEmi: return "Return path & EMI";
    case Category::PowerIntegrity: return "Power integrity";
    case Category::InterfaceCompliance: return "Interface compliance";
    }
    return "";
}

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace HS
