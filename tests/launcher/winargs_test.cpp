// Windows argument quoting, checked against exact expected text and against a parser that follows
// the C runtime's rules for splitting a command line.
#include <gtest/gtest.h>

#include "winargs.h"

namespace {

using Strings = std::vector<std::string>;

// The C runtime's split of a command line (argv[1..] rules: 2n backslashes + quote give n
// backslashes and toggle quoting, 2n+1 give n and a literal quote; other backslashes are literal).
Strings splitLikeTheRuntime(const std::string& s) {
  Strings args;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < s.size() && s[i] == '\\') ++backslashes, ++i;
      if (i < s.size() && s[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < s.size() && (quoted || (s[i] != ' ' && s[i] != '\t'))) arg += s[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsQuoting, ExactForms) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  for (const Case& c : {
           Case{"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
           Case{"http://127.0.0.1:17655/?a=1&b=2", "http://127.0.0.1:17655/?a=1&b=2"},
           Case{"", R"("")"},
           Case{"two words", R"("two words")"},
           Case{R"(C:\Program Files\Google\)", R"("C:\Program Files\Google\\")"},
           Case{R"(C:\dir\file)", R"(C:\dir\file)"},
           Case{R"(trailing\)", R"(trailing\)"},
           Case{R"(say "hi")", R"("say \"hi\"")"},
           Case{R"(a\"b)", R"("a\\\"b")"},
           Case{R"(a\\"b c)", R"("a\\\\\"b c")"},
           Case{"tab\there", "\"tab\there\""},
           Case{"--window-size=1280,900", "--window-size=1280,900"},
       }) {
    EXPECT_EQ(lorvanta::quoteWindowsArg(c.arg), c.quoted) << c.arg;
  }
}

TEST(WindowsQuoting, CommandLineSplitsBackIntoTheSameArguments) {
  const Strings args = {"--app=http://127.0.0.1:17655/",
                        "",
                        "a b",
                        R"(ends\)",
                        R"(ends in space\ )",
                        R"(q"uo"te)",
                        R"(\\server\share\)",
                        R"(\"")",
                        "张伟 文件",
                        "\t",
                        "\"",
                        R"(x\\\\)"};
  const std::string program = R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";
  const std::string line = lorvanta::windowsCommandLine(program, args);
  Strings expected = {program};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(splitLikeTheRuntime(line), expected) << line;
}

}  // namespace
