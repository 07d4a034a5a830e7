// Opening the page in an application window: Chrome or Edge with --app, else the default browser.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace lorvanta {

// What differs between operating systems in the window search: where the candidate browsers are,
// and which program opens a URL in the default browser.
struct BrowserRules {
  std::vector<std::string> (*candidates)(const Platform& os);
  std::string opener;                   // started by bare name, found on the search path
  std::vector<std::string> openerArgs;  // given before the URL
  // Chromium-based browsers on Linux refuse to start as root unless their sandbox is turned off;
  // only then is "--no-sandbox" added after the window arguments.
  bool noSandboxAsRoot = false;
};

// Chrome in program files, 32-bit program files, per-user data; then Edge in 32-bit program
// files, program files, per-user data. Each path is the variable's value with the suffix appended.
std::vector<std::string> windowsCandidates(const Platform& os);

// The Chrome and Edge command names, each resolved on PATH; names not found are left out.
std::vector<std::string> linuxCandidates(const Platform& os);

const BrowserRules& windowsRules();
const BrowserRules& linuxRules();
const BrowserRules& nativeRules();

// The three arguments a candidate browser gets, in order.
std::vector<std::string> windowArgs(const std::string& url);

// Tries each candidate that exists until one starts; else (or when TESSIRO_BROWSER is non-empty)
// hands the URL to the default-browser opener, whose outcome is ignored. Never waits.
void openAppWindow(const Platform& os, const BrowserRules& rules, const std::string& url);

// The same on the running system.
void openAppWindow(const std::string& url);

}  // namespace lorvanta
