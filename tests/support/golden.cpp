/*
 * Compares a test's text with a file kept in the source tree, or rewrites that file when the
 * environment asks for it. expectGolden resolves the path, then either writes through writeFile
 * and returns without comparing, or reads the file back. Both directions use binary mode, so line
 * endings count in the comparison.
 */
#include "support/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace BvTest {

std::string testsPath(const std::string& file) { return std::string(BV_SOURCE_DIR) + "/tests/" + file; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    const std::filesystem::path p(path);
    // An error here is not reported by itself; the open below then fails and the result is false.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool updatingGolden() {
    const char* v = std::getenv("BV_UPDATE_GOLDEN");
    return v && *v && std::string(v) != "0";
}

void expectGolden(const std::string& file, const std::string& text) {
    const std::string path = testsPath(file);
    if (updatingGolden()) {
        EXPECT_TRUE(writeFile(path, text)) << "cannot write the golden file " << path;
        return;
    }
    // Checked first because readFile gives an empty text for a missing file, which would match an
    // empty `text`.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        ADD_FAILURE() << "no golden file " << path << " (BV_UPDATE_GOLDEN=1 writes it)";
        return;
    }
    EXPECT_EQ(text, readFile(path)) << "differs from the golden file " << path
                                    << " (BV_UPDATE_GOLDEN=1 rewrites it)";
}

} // namespace BvTest
