// The page and the asset tree, laid into the executable at build time. Read-only for the life of
// the process, so every connection task reads them without locking.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lorvanta {

// Asset files by their path in the tree ("assets/u2netp.onnx").
using AssetTree = std::map<std::string, std::string_view, std::less<>>;

struct Site {
  std::string_view page;
  AssetTree assets;
};

// What this executable carries.
const Site& embeddedSite();

}  // namespace lorvanta
