#pragma once
// A fresh private folder (mode 0700) under the system's temporary directory, removed with
// everything in it on destruction.

#include <filesystem>
#include <string>

namespace BvTest {

struct TempDir {
    std::filesystem::path path; // empty when the folder could not be made

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string str() const { return path.string(); }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const;
    // Writes `text` into `name` (making its folders) and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
};

} // namespace BvTest
