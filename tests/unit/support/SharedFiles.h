#pragma once
// Other software's files, the full published vocabularies and the schemas live in the shared
// folder beside the checkout, which the project does not commit. A test that needs one of them
// is skipped where the folder is missing, but fails in CI (CI=true), so that a missing folder
// cannot leave CI green.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace Tarvex::Test
{
  /// The shared folder: $TARVEX_SHARED, else ../shared beside the checkout.
  inline std::string sharedRoot()
  {
    const char* root = std::getenv("TARVEX_SHARED");
    return root != nullptr && *root != '\0' ? root : TARVEX_SHARED;
  }

  /// Whether a missing shared file fails the test instead of skipping it (CI=true).
  inline bool sharedFilesRequired()
  {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
  }

  inline void reportMissingSharedFile(const std::string& path)
  {
    if (sharedFilesRequired())
    {
      ADD_FAILURE() << "missing shared file " << path << " (CI=true: the shared folder must be complete)";
      return;
    }
    GTEST_SKIP() << "no shared file " << path;
  }

  /// The path of `relative` (a file or a folder) in the shared folder. When it is not there the
  /// current test is marked skipped with a message naming it (failed with CI=true) and the
  /// result is empty; the checks of the test that ran until then still count.
  inline std::string sharedFile(const std::string& relative)
  {
    const std::string path = sharedRoot() + "/" + relative;
    if (std::filesystem::exists(path)) return path;
    reportMissingSharedFile(path);
    return {};
  }
}

/// In a test body: `name` is the path of the shared file `relative`; when it is missing the
/// test ends here, skipped (failed with CI=true). Two statements: not for an unbraced `if`.
#define TARVEX_SHARED_FILE(name, relative)                       \
  const std::string name = ::Tarvex::Test::sharedFile(relative); \
  if (name.empty()) return
