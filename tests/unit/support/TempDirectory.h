#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace Tarvex::Test
{
  /// A fresh directory below the system's temporary directory, removed with its content at the
  /// end of the scope.
  class TempDirectory
  {
  public:
    TempDirectory()
    {
      std::random_device seed;
      path_ = std::filesystem::temp_directory_path() / ("tarvex-test-" + std::to_string(seed()) + std::to_string(seed()));
      std::filesystem::create_directories(path_);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory()
    {
      // TARVEX_TEST_KEEP=1 keeps the files for a look.
      if (std::getenv("TARVEX_TEST_KEEP") != nullptr) return;
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }

    /// The path of `name` inside the directory.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    /// Writes `content` to `name` (creating parent directories) and returns its path.
    std::string write(const std::string& name, const std::string& content) const
    {
      std::filesystem::path target = path_ / name;
      std::filesystem::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary) << content;
      return target.string();
    }

    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
  };

  inline std::string readFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
}
