// The agent's conversation and the schematic stages: handlers, the sliced wait for the agent
// and the agent's jobs.

#include "server/codec.h"
#include "server/design_tools_detail.h"
#include "server/design_tools_handlers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace BvMcp {

namespace detail {

// Hands work to the agent or sets off a schematic stage on the host, then reports what came of it.
// Handlers that start lengthy work call waitWithProgress with the caller's time budget. When the
// budget runs out the work goes on in the host, so the handler gives an ordinary answer that tells
// the client to poll is_busy, not a failure. runHalvekJob, shared by askHalvek and runCommand,
// reads the transcript and the design before and after the run and answers with the difference.
bool waitWithProgress(Host& host, int waitMs, const ProgressFn& progress) {
    // With nobody to report to there is no need for slices, and the host gets the whole budget,
    // even zero, in one call.
    if (!progress) return host.waitIdle(waitMs);
    if (waitMs < 1) return false;
    constexpr int kSlice = 15000;
    std::int64_t waited = 0;
    while (waited < waitMs) {
        // The last slice is only what remains: a budget of 40000 ms is waited as 15000, 15000 and
        // 10000, with reports at 15, 30 and 40 s. The wait ends early as soon as a slice finds the
        // host idle.
        const int slice = static_cast<int>(std::min<std::int64_t>(waitMs - waited, kSlice));
        if (host.waitIdle(slice)) return true;
        waited += slice;
        progress("still working (" + std::to_string(waited / 1000) + " s)");
    }
    return false;
}

Result runHalvekJob(Host& host, const std::string& task, int waitMs, const ProgressFn& progress) {
    // A host without design access has no state to compare, so the report then leaves the change
    // out.
    const bool measured = host.supports().designAccess;
    const json before = measured ? host.designState(false, {}) : json();
    // Both the design state and this count must be taken before send; taken later, they could
    // already hold part of the agent's work and hide it from the report.
    const std::size_t n0 = host.transcript().size();
    host.send(task);
    // Without a budget the call only sends. Neither the new turns nor the change in the design is
    // reported, and the client reads the transcript itself.
    if (waitMs < 1) return answered("sent. Halvek is working; poll is_busy, then read_transcript.");
    if (!waitWithProgress(host, waitMs, progress))
        return answered("still running after " + std::to_string(waitMs / 1000) +
                        " s. Nothing is lost — poll is_busy, then read_transcript. A /layout on a "
                        "dense board can take twenty minutes.");
    const std::vector<Turn> turns = host.transcript();
    std::string out;
    bool card = false;
    for (std::size_t i = n0; i < turns.size(); ++i) {
        // Skips the request itself, which would only echo the task. With 4 turns before and 6
        // after, turn 4 from "user" is left out and turn 5 is reported.
        if (i == n0 && turns[i].role == "user") continue;
        out += turns[i].role + ": " + turns[i].text + "\n";
        // Stays true once any new turn carries a card, so a later turn without one does not hide
        // the open decision.
        card = card || turns[i].card;
    }
    if (card) out += "\n[a card is waiting for a decision — confirm_all, or answer it with chat]\n";
    // Tested before the design change is appended, so a silent run that still altered the design
    // gets both this note and the change.
    if (out.empty()) out = "(the agent added nothing to the transcript)";
    if (measured) out += describeChange(before, host.designState(false, {}));
    return answered(out);
}

} // namespace detail

namespace handlers {

using detail::answered;
using detail::failed;

namespace {

constexpr const char* kJobPreamble =
    "(Job from the captain of this design. Do this job and nothing else. Change nothing it does "
    "not name. If it needs a decision, put the question in your reply instead of deciding. End "
    "with exactly what you changed.)";

} // namespace

Result askHalvek(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    std::string task = text(args, "task");
    if (task.empty()) return failed("`task` is required and must not be empty.");
    // The standing instructions follow the task after a blank line, so the agent reads the
    // caller's words first.
    task += "\n\n";
    task += kJobPreamble;
    return detail::runHalvekJob(host, task, waitMs, progress);
}

Result runCommand(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    std::string command = text(args, "command");
    if (command.empty()) return failed("`command` is required.");
    // The slash is optional for the caller: "layout" and "/layout" send the same command. front()
    // relies on the empty check above. Unlike askHalvek, no preamble is added, so the command goes
    // out bare.
    if (command.front() != '/') command.insert(command.begin(), '/');
    return detail::runHalvekJob(host, command, waitMs, progress);
}

Result listCommands(Host& host, const json&, int, const ProgressFn&) {
    const std::vector<std::string> commands = host.slashOffer();
    if (commands.empty()) return answered("No commands are offered from this surface.");
    std::string out;
    for (const std::string& c : commands) out += c + "\n";
    return answered(out);
}

Result readTranscript(Host& host, const json& args, int, const ProgressFn&) {
    std::vector<Turn> turns = host.transcript();
    if (args.is_object()) {
        auto it = args.find("last");
        // Any other type, a fraction such as 2.5 included, is ignored and the whole transcript is
        // returned.
        if (it != args.end() && (it->is_number_integer())) {
            std::uint64_t n = 0;
            // Read by its own signedness, so that a huge unsigned number is not turned negative.
            // Zero and negative numbers leave n at 0, which keeps no turns.
            if (it->is_number_unsigned()) n = it->get<std::uint64_t>();
            else if (it->get<std::int64_t>() > 0) n = static_cast<std::uint64_t>(it->get<std::int64_t>());
            // Drops the oldest turns: with 10 turns and n = 3 the first 7 go. When n is at least
            // the size nothing is cut, and the test also keeps the cast within range.
            if (n < turns.size()) turns.erase(turns.begin(), turns.end() - static_cast<std::ptrdiff_t>(n));
        }
    }
    if (turns.empty()) return answered("The conversation is empty.");
    std::string out;
    for (const Turn& t : turns) out += t.role + ": " + t.text + "\n";
    return answered(out);
}

Result isBusy(Host& host, const json&, int, const ProgressFn&) {
    return answered(host.busy() ? "working" : "idle");
}

Result stop(Host& host, const json&, int, const ProgressFn&) {
    // Background jobs and the agent are stopped separately. The agent is asked to stop whether or
    // not a job was running.
    if (host.jobs.running()) host.cancelLongWork();
    host.stop();
    return answered("asked the agent to stop. An unapplied layout changes nothing.");
}

Result confirmAll(Host& host, const json&, int, const ProgressFn&) {
    const std::vector<std::string> items = host.confirmAll();
    if (items.empty()) return answered("Nothing was offered, so nothing was confirmed.");
    std::string out = "confirmed " + std::to_string(items.size()) + ":\n";
    for (const std::string& item : items) out += "  " + item + "\n";
    return answered(out);
}

Result attach(Host& host, const json& args, int, const ProgressFn&) {
    // Entries that are not strings are already gone here, so the counts below cover only the
    // string paths.
    const std::vector<std::string> paths = detail::stringsAt(args, "paths");
    if (paths.empty()) return failed("`paths` is required and must hold at least one path.");
    // Relative paths would be read against wherever the application runs: refuse them here.
    std::vector<std::string> absolute;
    std::vector<std::string> refused;
    for (const std::string& p : paths) {
        if (detail::isAbsolutePath(p)) absolute.push_back(p);
        else refused.push_back(p + " (not an absolute path)");
    }
    // The host is called only when there is something to stage. What it returns joins the local
    // refusals in one list.
    if (!absolute.empty())
        for (const std::string& r : host.attach(absolute)) refused.push_back(r);
    if (refused.empty())
        return answered("staged " + std::to_string(paths.size()) +
                        " file(s); the next ask_halvek carries them.");
    // Guards the unsigned subtraction, which would wrap to a huge number if there were more
    // refusals than paths. With 3 paths, one relative and one refused by the host, it gives 1.
    const std::size_t staged = refused.size() >= paths.size() ? 0 : paths.size() - refused.size();
    std::string out = "staged " + std::to_string(staged) + " of " + std::to_string(paths.size()) +
                      ". Refused:\n";
    for (const std::string& r : refused) out += "  " + r + "\n";
    // A partial success is no error; the flag is set only when nothing was staged.
    return {out, refused.size() >= paths.size(), nullptr};
}

Result newSession(Host& host, const json&, int, const ProgressFn&) {
    host.newSession();
    return answered("a fresh conversation, same BOM.");
}

Result updateSchematic(Host& host, const json&, int waitMs, const ProgressFn& progress) {
    // Checked before the button is pressed, so a call with no update pending starts nothing. The
    // host's own reason is preferred to the general sentence.
    if (!host.schematicUpdatePending()) {
        std::string blocker = host.schematicUpdateBlocker();
        return failed(blocker.empty() ? "There is no schematic update waiting." : blocker);
    }
    host.pressUpdateSchematic();
    if (detail::waitWithProgress(host, waitMs, progress))
        return answered("the schematic has been updated. Run update_pcb before laying out.");
    return answered("the schematic update is still running. Poll is_busy before update_pcb.");
}

Result buildBlocks(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    const std::string stage = text(args, "stage");
    // The stage is checked by the same branches that start it, so an unknown or missing stage
    // fails before anything has begun.
    if (stage == "group") host.pressGenerateBlocks();
    else if (stage == "build") host.pressBuildSheets();
    else return failed("`stage` must be \"group\" or \"build\".");
    if (!detail::waitWithProgress(host, waitMs, progress))
        return answered(stage + " is still running. Poll is_busy before the next stage.");
    // Read only once the host is idle, so that it describes the finished stage; an empty status
    // falls back to a plain "done".
    std::string status = host.blocksStatus();
    return answered(status.empty() ? stage + " done." : status);
}

Result placeSchematic(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    if (args.is_object()) {
        auto it = args.find("review_only");
        // Returns before placeWithIssues, so a review changes nothing and needs no wait.
        // writesTheDesign applies the same test, which is why a review is allowed while the agent
        // is busy.
        if (it != args.end() && it->is_boolean() && it->get<bool>())
            return answered(host.placementReview().dump(2, ' ', false, json::error_handler_t::replace));
    }
    // The count is known when placing starts, but it is reported only if the wait ends in time.
    const int count = host.placeWithIssues();
    if (!detail::waitWithProgress(host, waitMs, progress))
        return answered("placing is still running. Poll is_busy before update_pcb.");
    return answered("placed; " + std::to_string(count) +
                    " key(s) covered. Anything unresolved is marked on the canvas.");
}

Result updatePcb(Host& host, const json&, int, const ProgressFn&) {
    const json answer = host.updatePcb();
    // The netlist is pushed by now: a member of the wrong type is no answer for that member,
    // never a failed tool.
    bool saved = false;
    // Three outcomes follow: a true or false that was read, an absent member that leaves saved at
    // false, and an answer or member of the wrong type, which counts as unknown.
    const bool savedRead = answer.is_object() && detail::boolMember(answer, "saved", saved);
    // A count the host gives that is no whole number in an int's range is not read as one.
    const std::optional<int> vias = detail::intMember(answer, "vias_removed");
    std::string out = !savedRead ? "the netlist was pushed onto the PCB, but whether the .pcbxml was saved could "
                                   "not be read — check that a PCB document is open and saved."
                      : saved    ? "the schematic's netlist is on the PCB and the .pcbxml is saved."
                                 : "the netlist was pushed onto the PCB but nothing was saved — check "
                                   "that a PCB document is open.";
    // No value means the count was there but unusable. An absent count reads as 0 and adds no
    // sentence at all.
    if (!vias) {
        out += " How many vias of a pad's own net were taken up could not be read; check the board "
               "and refill the pours.";
    } else if (*vias >= 1) {
        out += " " + std::to_string(*vias) +
               " via(s) of a pad's own net that its plated hole drilled through were taken up (the "
               "barrel joins those layers)";
        // The net names are an extra: without a usable array the sentence still stands. A count of
        // 2 with ["GND", "VCC"] ends in ": GND, VCC." before the advice to refill.
        auto in = answer.find("vias_removed_in");
        if (in != answer.end() && in->is_array()) {
            std::string nets;
            for (const json& n : *in) {
                if (!n.is_string()) continue;
                if (!nets.empty()) nets += ", ";
                nets += n.get<std::string>();
            }
            if (!nets.empty()) out += ": " + nets;
        }
        out += ". Refill the pours and check the board.";
    }
    // An error only when the host clearly said that nothing was saved. An unreadable answer is no
    // error, since the netlist has already been pushed.
    return {out, savedRead && !saved, nullptr};
}

} // namespace handlers

} // namespace BvMcp
