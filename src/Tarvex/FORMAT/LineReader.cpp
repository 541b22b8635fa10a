/*
 * Reads a file line by line through a fixed buffer, accepting line feed, carriage return or the
 * pair as the line end. next() scans the buffer and calls fill_() when it runs empty, so a line
 * may span several reads. The line count it keeps gives the error messages their position.
 */
#include <Tarvex/FORMAT/LineReader.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/File.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Tarvex
{
  namespace
  {
    constexpr std::size_t buffer_size = std::size_t(1) << 16;

    // Uses the largest unit that divides evenly: 65536 gives "64 KiB", but 1536 gives "1536
    // bytes".
    String sizeText(std::size_t bytes)
    {
      if (bytes % (std::size_t(1) << 20) == 0) return String(static_cast<unsigned long long>(bytes >> 20)) + " MiB";
      if (bytes % (std::size_t(1) << 10) == 0) return String(static_cast<unsigned long long>(bytes >> 10)) + " KiB";
      return String(static_cast<unsigned long long>(bytes)) + " bytes";
    }
  }

  LineReader::LineReader(const String& filename, std::size_t max_line_length)
      : filename_(filename), max_line_length_(max_line_length), buffer_(buffer_size)
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    descriptor_ = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    // Opening can still fail after the checks above, for instance if the file has changed since.
    if (descriptor_ < 0) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
  }

  LineReader::~LineReader()
  {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  bool LineReader::fill_()
  {
    // Reset first, so the buffer counts as empty if the read ends or fails.
    begin_ = 0;
    end_ = 0;
    while (true)
    {
      const ssize_t count = ::read(descriptor_, buffer_.data(), buffer_.size());
      if (count > 0)
      {
        end_ = static_cast<std::size_t>(count);
        return true;
      }
      if (count == 0) return false;
      // A signal interrupted the read before any data came, so it is simply repeated.
      if (errno == EINTR) continue;
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                   "reading line " + String(static_cast<unsigned long long>(line_number_ + 1)) +
                                       " failed: " + std::strerror(errno));
    }
  }

  bool LineReader::next(String& line)
  {
    line.clear();
    bool any = false;
    while (true)
    {
      if (begin_ == end_ && !fill_())
      {
        // A last line without a line end still counts; after a final line end no extra empty line
        // is returned.
        if (any) ++line_number_;
        after_carriage_return_ = false;
        return any;
      }
      // The line feed of a pair may arrive only with the next buffer, so it is skipped here:
      // "a\r\nb" gives "a" and "b", with no empty line between.
      if (after_carriage_return_)
      {
        after_carriage_return_ = false;
        if (buffer_[begin_] == '\n') ++begin_;
        continue;
      }
      const char* start = buffer_.data() + begin_;
      const std::size_t available = end_ - begin_;
      std::size_t length = 0;
      while (length < available && start[length] != '\n' && start[length] != '\r') ++length;
      // Checked before appending, so the line never outgrows the limit; a line of exactly that
      // length passes.
      if (line.size() + length > max_line_length_)
      {
        line_number_ += 1;
        line.clear();
        fail("a line longer than " + sizeText(max_line_length_));
      }
      line.append(start, length);
      any = true;
      begin_ += length;
      // No line end in this buffer, so the line continues in the next one.
      if (length == available) continue;
      after_carriage_return_ = buffer_[begin_] == '\r';
      ++begin_;
      ++line_number_;
      return true;
    }
  }

  void LineReader::fail(const String& message) const
  {
    throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, String(),
                                "the file '" + filename_ + "', line " +
                                    String(static_cast<unsigned long long>(line_number_)) + ": " + message);
  }

  String LineReader::shortened(const String& text, std::size_t longest)
  {
    if (text.size() <= longest) return text;
    // If the first byte dropped continues a character, the cut moves back to that character's
    // start. The dots come on top of the limit.
    std::size_t cut = longest;
    // not inside a UTF-8 sequence: continuation bytes are 10xxxxxx
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return String(text.substr(0, cut)) + "...";
  }
}
