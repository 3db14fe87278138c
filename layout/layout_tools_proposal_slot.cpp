// The process-wide slot of the layout waiting to be applied.

#include "layout/layout_tools.h"

namespace AILayoutTool {

void ProposalSlot::hold(const std::string& name, std::shared_ptr<AIPcbLayout::Proposal> proposal,
                        const AIPcbRules::Rules& rules) {
    Held next{name, std::move(proposal), rules, 0};
    std::shared_ptr<AIPcbLayout::Proposal> old;
    {
        std::lock_guard<std::mutex> guard(lock);
        old = std::move(held.proposal);
        held = std::move(next);
    }
    // `old` is released here, outside the lock.
}

Held ProposalSlot::get() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

void ProposalSlot::markApplied(std::uint32_t bits) {
    std::lock_guard<std::mutex> guard(lock);
    held.applied |= bits;
}

void ProposalSlot::clear() {
    Held empty;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::swap(held, empty);
    }
}

ProposalSlot& proposalSlot() {
    static ProposalSlot slot;
    return slot;
}

} // namespace AILayoutTool
