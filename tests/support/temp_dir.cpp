/*
 * Makes a uniquely named folder, hands out paths below it and deletes the tree at the end. Check
 * that path is not empty before using file or write.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>

namespace BvTest {

TempDir::TempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "bvtest.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(const std::string& name) const { return (path / name).string(); }

std::string TempDir::write(const std::string& name, const std::string& text) const {
    const std::filesystem::path p = path / name;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    // The temporary stream closes with this statement, before the path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

} // namespace BvTest
