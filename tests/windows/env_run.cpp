// Runs a program with changed environment variables, for the tests under wine, which puts
// its own LOCALAPPDATA and USERPROFILE into every process started from outside:
//   bv-env-run.exe [NAME=VALUE | NAME=]... -- PROGRAM [ARGUMENT]...
// NAME= sets the variable to the empty string. The program inherits the standard streams;
// the exit status is the program's, or 125 when it cannot be started. Built only with the
// tests and never shipped.

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// One argument as the C runtime splits a command line: quoted when it holds a blank.
std::string quoted(const char* arg) {
    std::string a = arg;
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string out = "\"";
    for (char c : a) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) return 125;
        std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
        SetEnvironmentVariableA(name.c_str(), eq + 1);
    }
    if (i + 1 >= argc) return 125;
    std::string line;
    for (int j = i + 1; j < argc; ++j) line += (line.empty() ? "" : " ") + quoted(argv[j]);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[i + 1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 125;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
