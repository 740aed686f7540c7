#pragma once
// A tool's command line as UTF-8, whatever the system's code page.
#include <string>
#include <vector>

namespace kivander::tools {

// The arguments after the program's name. On Windows a program's argv is in
// the ANSI code page, which loses letters ("Звуки" becomes "?????"), so
// they are read again from the wide command line; and the console is set to
// show the tool's UTF-8 messages until the program ends. Call it once, first.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace kivander::tools
