#include "apps/common/CommandLine.h"

#ifdef _WIN32
#include <cstdlib>

#include "engine/FilePaths.h"
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#endif

namespace kivander::tools {

#ifdef _WIN32

namespace {

UINT consoleCodePage = 0;

// The console belongs to the shell too: it gets its code page back.
extern "C" void restoreConsole() { SetConsoleOutputCP(consoleCodePage); }

} // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
        LocalFree(wide);
    } else {
        args.assign(argv + 1, argv + argc);
    }
    if (const UINT page = GetConsoleOutputCP(); page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        consoleCodePage = page;
        std::atexit(restoreConsole);
    }
    return args;
}

#else

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

#endif

} // namespace kivander::tools
