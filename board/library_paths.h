#pragma once
// Paths of the part-library cache and the component-contract files inside it. Reads the
// environment on every call; creates and tests nothing.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace LibraryPaths {

// BREVANT_LIBRARY_CACHE when set and not empty, else .brevant/library_cache in HOME.
// With neither the root is empty: no path relative to the working directory is offered,
// and every path below is empty too, so nothing is read from wherever the process started.
inline std::filesystem::path cacheRoot() {
    const char* cache = std::getenv("BREVANT_LIBRARY_CACHE");
    if (cache && *cache) return std::filesystem::path(cache);
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".brevant" / "library_cache";
    return {};
}

inline std::filesystem::path contractsDir() {
    std::filesystem::path root = cacheRoot();
    return root.empty() ? root : root / "contracts";
}

inline std::filesystem::path contractsFile() {
    std::filesystem::path dir = contractsDir();
    return dir.empty() ? dir : dir / "contracts.json";
}

inline std::filesystem::path localContractsFile() {
    std::filesystem::path dir = contractsDir();
    return dir.empty() ? dir : dir / "local_contracts.json";
}

} // namespace LibraryPaths
