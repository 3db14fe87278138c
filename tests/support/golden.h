#pragma once
// Golden texts: files kept beside the tests under tests/, compared whole. Running the tests
// with BV_UPDATE_GOLDEN=1 writes each compared text into its file instead, so a change of
// output shows as a diff of the golden files to be reviewed.

#include <string>

namespace BvTest {

// The path of a file given relative to the source tree's tests/ folder.
std::string testsPath(const std::string& file);
// The whole file, or an empty text when it cannot be read.
std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& text);
// True when BV_UPDATE_GOLDEN is set to anything but empty or "0".
bool updatingGolden();

// Expects `text` to equal the golden file `file` (relative to tests/) byte for byte; a
// missing file fails. With the update switch on, writes `text` into the file and passes.
void expectGolden(const std::string& file, const std::string& text);

} // namespace BvTest
