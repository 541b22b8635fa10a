#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace Tarvex::Test
{
  /// xmllint's messages on `file` against the XML schema `schema`; empty when the file is
  /// valid. --nonet: a schema that imports another by URL fails instead of fetching it.
  inline std::string schemaErrors(const std::string& file, const std::string& schema)
  {
    const std::string command = "xmllint --noout --nonet --schema '" + schema + "' '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot run xmllint";
    std::string output;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    const int status = pclose(pipe);
    if (status == 0) return {};
    return output.empty() ? "xmllint failed with status " + std::to_string(status) : output;
  }
}
