/*
 * Holds a text file as a list of lines. load() reads the whole file in binary mode and splits it
 * itself, so "\n", "\r\n" and a lone "\r" all end a line; store() writes each line with "\n".
 */
#include <Tarvex/FORMAT/TextFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>

#include <fstream>
#include <iterator>

namespace Tarvex
{
  TextFile::TextFile(const String& filename, bool trim_lines, int first_n, bool skip_empty_lines)
  {
    load(filename, trim_lines, first_n, skip_empty_lines);
  }

  void TextFile::load(const String& filename, bool trim_lines, int first_n, bool skip_empty_lines)
  {
    if (!File::exists(filename))
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    std::ifstream in(filename, std::ios::binary);
    if (!File::readable(filename) || !in)
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);

    // Cleared only after the read has succeeded, so a failed load keeps the old lines.
    lines_.clear();
    size_t start = 0;
    // A negative first_n means no limit. The limit counts kept lines, so skipped ones do not use
    // it up. A final line end adds no empty line: "a\n" gives one line.
    while (start < content.size() && (first_n < 0 || lines_.size() < static_cast<size_t>(first_n)))
    {
      size_t stop = content.find_first_of("\r\n", start);
      if (stop == std::string::npos) stop = content.size();
      String line(content.substr(start, stop - start));
      start = stop;
      if (start < content.size())
      {
        bool crlf = content[start] == '\r' && start + 1 < content.size() && content[start + 1] == '\n';
        start += crlf ? 2 : 1;
      }
      if (trim_lines) line.trim();
      if (skip_empty_lines && line.empty()) continue;
      lines_.push_back(std::move(line));
    }
  }

  void TextFile::store(const String& filename) const
  {
    AtomicOutputFile file(filename);
    for (const String& line : lines_) file.stream() << line << '\n';
    file.commit();
  }
}
