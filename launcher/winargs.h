// The Windows command line: one string that the started program splits back into arguments.
#pragma once

#include <string>
#include <vector>

namespace lorvanta {

// One argument quoted so that the C runtime's parser (CommandLineToArgvW rules) yields it
// unchanged: spaces, tabs and quotes inside, and backslashes before a quote or the end.
std::string quoteWindowsArg(const std::string& arg);

// The program followed by its arguments, each quoted as above and separated by one space.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace lorvanta
