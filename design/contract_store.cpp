/*
 * Owns the current contract generation and controls access to it. Loading fills a separate
 * ContractSet and then swaps the pointer under the exclusive lock, so a published set is not
 * edited while readers use it. Public methods take the lock and the Locked variants expect it to
 * be held, so a Locked method must not call a public one.
 */
#include "design/contract_readers_detail.h"

#include "board/library_paths.h"

#include <mutex>

namespace AIGraph {

// Returns the first pin with this number, or null. The pointer refers into `pins` and is lost when
// that vector changes.
const ContractPin* Contract::pin(const std::string& number) const {
    for (const ContractPin& p : pins)
        if (p.number == number) return &p;
    return nullptr;
}

// Info stays info for either origin. Published contracts keep their errors without needing a
// citation or confirmation; a local error needs both. The results are string literals, so the
// pointers stay valid.
const char* capSeverity(ContractOrigin origin, const std::string& severity, bool cited, bool confirmed) {
    if (severity == "info") return "info";
    const bool isError = severity == "error";
    if (origin == ContractOrigin::Published) return isError ? "error" : "warning";
    if (cited && confirmed) return "error";
    if (cited || confirmed) return "warning";
    return "info";
}

// Starts with an empty set instead of null, so readers can dereference current_ without a check.
ContractStore::ContractStore() : current_(std::make_shared<const ContractSet>()) {}

bool ContractStore::load(const std::string& path) {
    std::unique_lock lock(mutex_);
    return loadLocked(path);
}

bool ContractStore::loadDefault() {
    std::unique_lock lock(mutex_);
    return loadDefaultLocked();
}

size_t ContractStore::loadLocalOverlay(const std::string& path) {
    std::unique_lock lock(mutex_);
    return loadLocalOverlayLocked(path);
}

bool ContractStore::reloadIfStale() {
    std::unique_lock lock(mutex_);
    return reloadIfStaleLocked();
}

bool ContractStore::loadDefaultLocked() {
    // File and overlay go into one new generation, so no reader ever sees one without the other.
    auto next = std::make_shared<ContractSet>();
    // The new generation is published even if this read fails, and the result speaks for the main
    // file alone, not the overlay.
    const bool ok = readContractFile(LibraryPaths::contractsFile().string(), *next);
    applyOverlay(LibraryPaths::localContractsFile().string(), *next);
    current_ = std::move(next);
    return ok;
}

size_t ContractStore::loadLocalOverlayLocked(const std::string& path) {
    // Works on a copy because readers may still hold the current generation. The copy is discarded
    // when the overlay changes nothing.
    auto next = std::make_shared<ContractSet>(*current_);
    const size_t changed = applyOverlay(path, *next);
    if (changed > 0) current_ = std::move(next);
    return changed;
}

bool ContractStore::reloadIfStaleLocked() {
    if (path_.empty()) return loadDefaultLocked();
    const std::string overlay = LibraryPaths::localContractsFile().string();
    // Both stamps must match to skip the reload. False therefore means either that nothing changed
    // or that the main file could not be read.
    if (detail::stampOf(path_) == fileStamp_ &&
        detail::stampOf(overlayPath_.empty() ? overlay : overlayPath_) == overlayStamp_)
        return false;
    // Starts empty rather than from a copy, so contracts deleted from the files disappear.
    auto next = std::make_shared<ContractSet>();
    const bool ok = readContractFile(path_, *next);
    applyOverlay(overlay, *next);
    current_ = std::move(next);
    return ok;
}

ContractMatch ContractStore::resolveLocked(const PartQuery& query) const { return current_->resolve(query); }

bool ContractStore::loaded() const {
    std::shared_lock lock(mutex_);
    return current_->loaded();
}

size_t ContractStore::size() const {
    std::shared_lock lock(mutex_);
    return current_->contracts.size();
}

std::string ContractStore::error() const {
    std::shared_lock lock(mutex_);
    return lastError_;
}

// Published contracts that an overlay only supplemented keep their origin and are not listed.
std::vector<std::string> ContractStore::localIds() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, c] : current_->contracts)
        if (c.origin == ContractOrigin::Local) ids.push_back(id);
    return ids;
}

ContractMatch ContractStore::resolve(const PartQuery& query) const {
    std::shared_lock lock(mutex_);
    return resolveLocked(query);
}

ContractMatch ContractStore::resolve(const std::string& libId, const std::string& reference) const {
    std::shared_lock lock(mutex_);
    return current_->resolve(libId, reference);
}

// The returned pointer shares ownership, so contracts found through it stay valid after a reload.
ContractStore::Generation ContractStore::snapshot() const {
    std::shared_lock lock(mutex_);
    return current_;
}

ContractStore* ContractStore::shared() {
    // Never deleted, so it remains usable by code that runs during program exit.
    static ContractStore* const store = new ContractStore();
    static std::once_flag once;
    std::call_once(once, [] {
        // This lock ends with the lambda, before the one below is taken; holding both would
        // deadlock. Each later call still compares the file stamps.
        std::unique_lock lock(store->mutex_);
        store->loadDefaultLocked();
    });
    std::unique_lock lock(store->mutex_);
    store->reloadIfStaleLocked();
    return store;
}

} // namespace AIGraph
