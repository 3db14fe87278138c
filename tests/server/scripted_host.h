/*
 * Each Host operation goes through step(), which logs it and applies any scripted delay, gate or
 * throw. Operations that need an answer then take it from pick() and convert the JSON to their
 * return type. One mutex guards the scripts and the log, and it is released before sleeping,
 * waiting or throwing, so a blocked call stops neither other threads nor the test that has to open
 * its gate. The public fields flags, reply, echo and turns are written by tests without that
 * mutex, so set them before another thread calls.
 */
#pragma once
// A host for tests that scripts every answer and records every call.
//
// Every operation records {op, args} and then looks up its answer: a queued answer first
// (consumed in order), else a set answer, else the base Host default. An operation can also
// be scripted to sleep, to block on a gate until the test opens it, or to throw. Registry
// calls are keyed "callTool:<name>" for their answer and "structured:<name>" for what
// takeStructured hands out afterwards on the same thread. Thread-safe: a job thread may call
// while the serving thread does.

#include "server/host.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace BvTest {

using nlohmann::json;

// A latch that blocks until opened; opening twice is harmless.
class Gate {
public:
    // The flag is never cleared, so a wait that starts after the opening returns at once.
    void open() {
        std::lock_guard<std::mutex> g(m);
        opened = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [this] { return opened; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool opened = false;
};

// One logged operation. args is null for operations without arguments, a plain string for send,
// and an object with "name" and "args" for callTool.
struct Call {
    std::string op;
    json args;
};

class ScriptedHost : public BvMcp::Host {
public:
    // Everything is supported until a test switches a flag off.
    BvMcp::Supports flags = all();

    static BvMcp::Supports all() {
        BvMcp::Supports s;
        // Goes through a list of addresses, so a flag added to Supports must be added here too, or
        // it keeps its default.
        for (bool* f : {&s.agentChat, &s.designTools, &s.agentStatus, &s.agentStop, &s.confirming,
                        &s.attachments, &s.sessions, &s.schematicUpdate, &s.blocksStage,
                        &s.schematicPlacement, &s.pcbUpdate, &s.designAccess, &s.projects})
            *f = true;
        return s;
    }

    ~ScriptedHost() override {
        {
            // Opens the gates first, as a job blocked in step() would otherwise keep the join
            // below waiting forever. The inner scope drops the lock before the join, because a job
            // that is finishing may need it. Joining here and not in the base class matters: the
            // maps and the mutex are gone by the time the base destructor runs.
            std::lock_guard<std::mutex> g(m);
            for (auto& [key, gate] : gates) gate->open();
        }
        jobs.join();
    }

    // Scripting.
    void set(const std::string& op, json answer) {
        std::lock_guard<std::mutex> g(m);
        // Stays in force for each later call until it is replaced, and is used whenever the queue
        // for op is empty.
        answers[op] = std::move(answer);
    }
    void queue(const std::string& op, std::vector<json> in) {
        std::lock_guard<std::mutex> g(m);
        // Adds to what is already queued. Once the queue has run out, calls fall back to the set
        // answer.
        for (json& a : in) queued[op].push_back(std::move(a));
    }
    void delay(const std::string& op, int ms) {
        std::lock_guard<std::mutex> g(m);
        delays[op] = ms;
    }
    std::shared_ptr<Gate> block(const std::string& op) {
        std::lock_guard<std::mutex> g(m);
        // The map and the caller share the gate. Blocking the same op again puts a new gate in the
        // map, and a call still waiting on the old one can then be freed only through the pointer
        // returned earlier.
        auto gate = std::make_shared<Gate>();
        gates[op] = gate;
        return gate;
    }
    // Throws std::runtime_error(text), or an int when `plain`.
    void fail(const std::string& op, std::string text, bool plain = false) {
        std::lock_guard<std::mutex> g(m);
        // Not used up by a call: each later call of op throws as well, after it has been logged.
        throws[op] = {std::move(text), plain};
    }
    // Turns that send() appends after its echo of the task (role "user").
    std::vector<BvMcp::Turn> reply;
    bool echo = true;
    // The conversation so far: send() adds to it and transcript() returns a copy.
    std::vector<BvMcp::Turn> turns;

    // What happened.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> g(m);
        return log;
    }
    std::vector<Call> callsOf(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.op == op) out.push_back(c);
        return out;
    }
    // The ops called, in order, leaving out the road's own questions.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        // Tool calls are listed with the name of the tool, so a call of "stop" appears as
        // "callTool:stop".
        for (const Call& c : calls())
            if (c.op != "supports" && c.op != "unavailableReason" && c.op != "approvalRefusal" &&
                c.op != "busy")
                out.push_back(c.op == "callTool" ? "callTool:" + c.args["name"].get<std::string>() : c.op);
        return out;
    }

    // Host.
    BvMcp::Supports supports() const override {
        step("supports", nullptr);
        return flags;
    }
    std::string unavailableReason() const override {
        return answerOr("unavailableReason", nullptr, json("")).get<std::string>();
    }
    std::string approvalRefusal() const override {
        return answerOr("approvalRefusal", nullptr, json("")).get<std::string>();
    }
    void send(const std::string& text) override {
        // Must come before the lock is taken, since step() locks the same mutex and it is not
        // recursive.
        step("send", text);
        std::lock_guard<std::mutex> g(m);
        if (echo) turns.push_back({"user", text, false});
        turns.insert(turns.end(), reply.begin(), reply.end());
        // Makes the design seem to change because of the message: the first value queued under
        // this key becomes the set answer for designState, and the rest are dropped. Values queued
        // for "designState" itself still go first.
        if (queued.count("designState:afterSend")) {
            answers["designState"] = queued["designState:afterSend"].front();
            queued.erase("designState:afterSend");
        }
    }
    bool waitIdle(int ms) override { return answerOr("waitIdle", ms, json(true)).get<bool>(); }
    bool busy() const override { return answerOr("busy", nullptr, json(false)).get<bool>(); }
    void stop() override { step("stop", nullptr); }
    std::vector<BvMcp::Turn> transcript() const override {
        step("transcript", nullptr);
        std::lock_guard<std::mutex> g(m);
        return turns;
    }
    std::vector<std::string> slashOffer() const override {
        return answerOr("slashOffer", nullptr, json::array()).get<std::vector<std::string>>();
    }
    std::string callTool(const std::string& name, const json& args) override {
        const json in = {{"name", name}, {"args", args}};
        // The first step logs the call and applies what is scripted for all tools. The second is
        // not logged and lets a test delay, block or fail a single tool.
        step("callTool", in);
        step("callTool:" + name, in);
        json structured = pick("structured:" + name);
        {
            std::lock_guard<std::mutex> g(m);
            // Kept by thread, so two threads running tools cannot take each other's data. A tool
            // with nothing scripted stores null, which also clears what an earlier call left
            // behind.
            taken[std::this_thread::get_id()] = structured.is_discarded() ? json() : structured;
        }
        json a = pick("callTool:" + name);
        // A tool without a scripted answer still says something recognisable, such as "(stop
        // answered)".
        return a.is_discarded() ? "(" + name + " answered)" : a.get<std::string>();
    }
    json takeStructured() override {
        step("takeStructured", nullptr);
        std::lock_guard<std::mutex> g(m);
        // Handed out once: a second take on the same thread gives null, as does a take with no
        // tool call before it.
        json out = std::move(taken[std::this_thread::get_id()]);
        taken[std::this_thread::get_id()] = nullptr;
        return out;
    }
    void cancelLongWork() override {
        step("cancelLongWork", nullptr);
        std::lock_guard<std::mutex> g(m);
        // "cancel" is no operation but a key that a test passes to block(). Whatever waits on that
        // gate goes on when the cancel arrives.
        auto it = gates.find("cancel");
        if (it != gates.end()) it->second->open();
    }
    json toolCatalogue() const override { return answerOr("toolCatalogue", nullptr, json::array()); }
    std::vector<std::string> attach(const std::vector<std::string>& paths) override {
        return answerOr("attach", paths, json::array()).get<std::vector<std::string>>();
    }
    std::vector<std::string> confirmAll() override {
        return answerOr("confirmAll", nullptr, json::array()).get<std::vector<std::string>>();
    }
    void newSession() override { step("newSession", nullptr); }
    bool schematicUpdatePending() const override {
        return answerOr("schematicUpdatePending", nullptr, json(false)).get<bool>();
    }
    std::string schematicUpdateBlocker() override {
        return answerOr("schematicUpdateBlocker", nullptr, json("")).get<std::string>();
    }
    void pressUpdateSchematic() override { step("pressUpdateSchematic", nullptr); }
    void pressGenerateBlocks() override { step("pressGenerateBlocks", nullptr); }
    void pressBuildSheets() override { step("pressBuildSheets", nullptr); }
    std::string blocksStatus() const override {
        return answerOr("blocksStatus", nullptr, json("")).get<std::string>();
    }
    int placeWithIssues() override { return answerOr("placeWithIssues", nullptr, json(0)).get<int>(); }
    json placementReview() override { return answerOr("placementReview", nullptr, json::object()); }
    json updatePcb() override { return answerOr("updatePcb", nullptr, json::object()); }
    json designState(bool pins, const std::vector<std::string>& refs) override {
        // The two arguments are logged as one object, so a test can check which parts were asked
        // for and whether pins were wanted.
        return answerOr("designState", {{"pins", pins}, {"refs", refs}}, json::object());
    }
    json submitBom(const json& a) override { return answerOr("submitBom", a, kNotHere()); }
    json submitNetlist(const json& a) override { return answerOr("submitNetlist", a, kNotHere()); }
    json reviseDesign(const json& a) override { return answerOr("reviseDesign", a, kNotHere()); }
    json bindPart(const json& a) override { return answerOr("bindPart", a, kNotHere()); }
    json installPart(const json& a) override { return answerOr("installPart", a, kNotHere()); }
    json confirmParts(const std::vector<std::string>& ids) override {
        return answerOr("confirmParts", ids, kNotHere());
    }
    json submitBlocks(const json& a) override { return answerOr("submitBlocks", a, kNotHere()); }
    json drawAuthoredSheets() override { return answerOr("drawAuthoredSheets", nullptr, kNotHere()); }
    json editSchematic(const json& a) override { return answerOr("editSchematic", a, kNotHere()); }
    json saveDesign() override { return answerOr("saveDesign", nullptr, kNotHere()); }
    json resolveErc(const json& a) override { return answerOr("resolveErc", a, kNotHere()); }
    json listProjects(const std::string& f) override { return answerOr("listProjects", f, kNoProjects()); }
    json openProject(const std::string& p) override { return answerOr("openProject", p, kNoProjects()); }
    json closeProject(const std::string& p) override { return answerOr("closeProject", p, kNoProjects()); }
    json newProject(const std::string& f, const std::string& n) override {
        return answerOr("newProject", {{"folder", f}, {"name", n}}, kNoProjects());
    }

private:
    struct Throw {
        std::string text;
        bool plain = false;
    };

    // Records the call, then sleeps, blocks or throws as scripted.
    void step(const std::string& op, json args) const {
        std::shared_ptr<Gate> gate;
        int ms = 0;
        Throw t;
        bool throws_ = false;
        {
            std::lock_guard<std::mutex> g(m);
            // Skips the second step of callTool, which would otherwise put each tool call in the
            // log twice.
            if (op.rfind("callTool:", 0) != 0) log.push_back({op, std::move(args)});
            if (auto it = gates.find(op); it != gates.end()) gate = it->second;
            if (auto it = delays.find(op); it != delays.end()) ms = it->second;
            if (auto it = throws.find(op); it != throws.end()) {
                t = it->second;
                throws_ = true;
            }
        }
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (gate) gate->wait();
        if (throws_) {
            // An int is no std::exception, so it passes a handler for that type and tests the
            // catch-all behind it.
            if (t.plain) throw 7;
            throw std::runtime_error(t.text);
        }
    }
    // With true queued and false set for "busy", the first call gets true and each later one
    // false.
    json pick(const std::string& key) const {
        std::lock_guard<std::mutex> g(m);
        if (auto q = queued.find(key); q != queued.end() && !q->second.empty()) {
            json a = std::move(q->second.front());
            q->second.pop_front();
            return a;
        }
        if (auto it = answers.find(key); it != answers.end()) return it->second;
        // A discarded value marks "nothing scripted", because null is itself a valid answer to
        // script.
        return json(json::value_t::discarded);
    }
    json answerOr(const std::string& op, json args, json fallback) const {
        // The step comes before the pick, so a call that throws uses up no queued answer, and a
        // call held at a gate gets the answer in force when the gate opens.
        step(op, std::move(args));
        json a = pick(op);
        return a.is_discarded() ? fallback : a;
    }

    mutable std::mutex m;
    // The log and the queues are mutable because const operations such as busy() also record
    // themselves and consume answers.
    mutable std::vector<Call> log;
    mutable std::map<std::string, json> answers;
    mutable std::map<std::string, std::deque<json>> queued;
    std::map<std::string, int> delays;
    std::map<std::string, std::shared_ptr<Gate>> gates;
    std::map<std::string, Throw> throws;
    // Structured data waiting for takeStructured(), by the thread that called the tool.
    std::map<std::thread::id, json> taken;
};

} // namespace BvTest
