/*
 * Writes a table to a scratch file, reads the bytes back and splits them at line feeds, so that
 * tests compare what really reaches the disk.
 */
#pragma once

#include "support/TempDirectory.h"

#include <Tarvex/FORMAT/CsvFile.h>

#include <string>

namespace Tarvex::Test
{
  /// The lines of `table` as CsvFile::store writes them (without their line ends).
  inline StringList storedLines(const CsvFile& table)
  {
    TempDirectory directory;
    table.store(directory.file("table.csv"));
    const std::string text = readFile(directory.file("table.csv"));
    StringList lines;
    for (std::size_t start = 0; start < text.size();)
    {
      const std::size_t end = text.find('\n', start);
      lines.push_back(String(text.substr(start, end - start)));
      // Text after the last line feed still counts as a line; npos then ends the loop.
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
}
