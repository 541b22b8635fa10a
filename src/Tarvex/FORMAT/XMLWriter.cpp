/*
 * Writes XML piece by piece into a text buffer that goes to the stream in large portions. An
 * element begins with one of the start methods, takes attributes while its start tag is
 * unfinished, and then becomes a parent (open), an empty element (empty) or a holder of character
 * data (openContent). Two flags, in_start_tag_ and in_content_, record this state, and the require
 * methods throw when a call does not fit it. The names of the open elements are kept as a stack,
 * so end tags need no name from the caller.
 */
#include <Tarvex/FORMAT/XMLWriter.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/NumberText.h>
#include <Tarvex/FORMAT/StoredText.h>

#include <charconv>

namespace Tarvex::Internal
{
  namespace
  {
    /// The buffer is handed to the stream once it holds this much.
    constexpr std::size_t flush_size = std::size_t(1) << 20;
    /// Longer character data goes to the stream directly instead of through the buffer.
    constexpr std::size_t direct_size = std::size_t(1) << 16;

    /// Whether any byte of `text` needs more than a copy: markup characters, control
    /// characters and everything beyond ASCII.
    bool needsCare(std::string_view text)
    {
      for (const char c : text)
      {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return true;
      }
      return false;
    }
  }

  XMLWriter::XMLWriter(std::ostream& os, const String& filename, std::string_view indent_unit)
      : os_(os), filename_(filename), indent_unit_(indent_unit)
  {
    // The size is checked at line ends, so the buffer can pass flush_size by one line. The extra
    // 64 KiB let a line of up to that length fit without a reallocation.
    out_.reserve(flush_size + direct_size);
  }

  void XMLWriter::declaration(std::string_view encoding)
  {
    out_ += "<?xml version=\"1.0\" encoding=\"";
    out_ += encoding;
    out_ += "\"?>\n";
    // The comparison is exact. With any other encoding name, characters beyond ASCII are written
    // as numeric references, which need nothing but ASCII in the file.
    ascii_only_ = encoding != "UTF-8";
  }

  void XMLWriter::startLine_(std::string_view indentation, std::string_view name)
  {
    requireNoStartTag_();
    out_ += indentation;
    out_ += '<';
    out_ += name;
    // All open names share one string, and this stack holds where each begins. With "run" inside
    // "mzML" the string is "mzMLrun" and the starts are 0 and 4, so the innermost name is the tail
    // from 4, and pop_ cuts the string back to 4.
    open_starts_.push_back(open_names_.size());
    open_names_ += name;
    in_start_tag_ = true;
  }

  // The depth is the number of elements already open, taken before the new name is pushed, so the
  // root gets no indentation.
  XMLWriter& XMLWriter::start(std::string_view name) { return startAt(static_cast<unsigned int>(open_starts_.size()), name); }

  XMLWriter& XMLWriter::startAt(unsigned int depth, std::string_view name)
  {
    requireNoStartTag_();
    indent_(depth);
    startLine_(std::string_view(), name);
    return *this;
  }

  XMLWriter& XMLWriter::startAfter(std::string_view indentation, std::string_view name)
  {
    startLine_(indentation, name);
    return *this;
  }

  void XMLWriter::beginAttribute_(std::string_view name)
  {
    requireStartTag_("an attribute");
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
  }

  XMLWriter& XMLWriter::attribute(std::string_view name, std::string_view text)
  {
    beginAttribute_(name);
    appendText_(text, name);
    out_ += '"';
    return *this;
  }

  XMLWriter& XMLWriter::attribute(std::string_view name, double value)
  {
    beginAttribute_(name);
    appendNumber_(value);
    out_ += '"';
    return *this;
  }

  // Kept apart from the double overload because widening changes the digits: 0.1f becomes
  // 0.10000000149011612 as a double.
  XMLWriter& XMLWriter::singleAttribute(std::string_view name, float value)
  {
    beginAttribute_(name);
    char buffer[NumberText::max_size];
    out_.append(buffer, NumberText::shortest(buffer, value, NumberText::Spelling::xml_schema));
    out_ += '"';
    return *this;
  }

  XMLWriter& XMLWriter::attribute(std::string_view name, const DataValue& value)
  {
    // Doubles take the numeric path, so they are spelled like those of the double overload and not
    // as toString() would have them.
    if (value.valueType() == DataValue::DOUBLE_VALUE) return attribute(name, static_cast<double>(value));
    return attribute(name, std::string_view(value.toString()));
  }

  XMLWriter& XMLWriter::attribute(std::string_view name, const std::vector<double>& values)
  {
    beginAttribute_(name);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      if (i > 0) out_ += ' ';
      appendNumber_(values[i]);
    }
    out_ += '"';
    return *this;
  }

  // Ends the start tag of an element that will hold child elements; the line break puts the first
  // child on its own line.
  void XMLWriter::open(Close close)
  {
    requireStartTag_("the end of a start tag");
    out_ += close == Close::spaced ? " >" : ">";
    in_start_tag_ = false;
    lineEnd_();
  }

  void XMLWriter::empty(Close close)
  {
    requireStartTag_("the end of an empty element");
    out_ += close == Close::spaced ? " />" : "/>";
    in_start_tag_ = false;
    // An empty element gets no end tag, so its name leaves the stack here.
    pop_();
    lineEnd_();
  }

  // Unlike open(), this adds no line break, because white space after the tag would become part of
  // the character data.
  void XMLWriter::openContent()
  {
    requireStartTag_("character data");
    out_ += '>';
    in_start_tag_ = false;
    in_content_ = true;
  }

  void XMLWriter::characters(std::string_view text)
  {
    requireContent_();
    appendText_(text, std::string_view());
  }

  void XMLWriter::characters(std::uint64_t value)
  {
    requireContent_();
    appendInteger_(value);
  }

  // Copies the text without escaping or checking it, so the caller must pass text that needs
  // neither, such as base64.
  void XMLWriter::encodedCharacters(std::string_view text)
  {
    requireContent_();
    if (text.size() < direct_size)
    {
      out_ += text;
      return;
    }
    // The buffered text precedes this text in the document, so it has to reach the stream first.
    flush();
    os_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  void XMLWriter::content(std::string_view text)
  {
    openContent();
    characters(text);
    end();
  }

  void XMLWriter::content(std::uint64_t value)
  {
    openContent();
    characters(value);
    end();
  }

  void XMLWriter::encodedContent(std::string_view text)
  {
    openContent();
    encodedCharacters(text);
    end();
  }

  void XMLWriter::end()
  {
    requireOpenElement_();
    // The end tag follows character data directly; indentation would be added to the data. For
    // other elements the depth is one less than the number open, which matches what start() used.
    if (in_content_)
    {
      in_content_ = false;
      endTag_();
      return;
    }
    endAt(static_cast<unsigned int>(open_starts_.size() - 1));
  }

  // The counterpart of startAt() for elements whose indentation differs from their nesting. The
  // depth affects only the white space; the element closed is still the innermost one.
  void XMLWriter::endAt(unsigned int depth)
  {
    requireNoStartTag_();
    requireOpenElement_();
    indent_(depth);
    endTag_();
  }

  void XMLWriter::endTag_()
  {
    out_ += "</";
    out_ += innermost_();
    out_ += '>';
    pop_();
    lineEnd_();
  }

  std::string_view XMLWriter::innermost_() const
  {
    return std::string_view(open_names_).substr(open_starts_.back());
  }

  void XMLWriter::pop_()
  {
    open_names_.resize(open_starts_.back());
    open_starts_.pop_back();
  }

  void XMLWriter::indent_(unsigned int depth)
  {
    for (unsigned int level = 0; level < depth; ++level) out_ += indent_unit_;
  }

  // The offset of the next byte to be written, counting what is still buffered: with the stream at
  // 1000 and 24 bytes waiting it is 1024. No flush is needed to ask for it.
  std::uint64_t XMLWriter::position()
  {
    const std::streamoff at = os_.tellp();
    if (at < 0)
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the stream of '" + filename_ + "' cannot tell its position");
    return static_cast<std::uint64_t>(at) + out_.size();
  }

  std::ostream& XMLWriter::flush()
  {
    os_.write(out_.data(), static_cast<std::streamsize>(out_.size()));
    out_.clear();
    return os_;
  }

  void XMLWriter::lineEnd_()
  {
    out_ += '\n';
    if (out_.size() >= flush_size) flush();
  }

  void XMLWriter::appendNumber_(double value)
  {
    char buffer[NumberText::max_size];
    out_.append(buffer, NumberText::shortest(buffer, value, NumberText::Spelling::xml_schema));
  }

  void XMLWriter::appendSigned_(long long value)
  {
    // A 64-bit value takes at most 20 characters, sign included, so to_chars cannot run out of
    // room here.
    char buffer[24];
    out_.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
  }

  void XMLWriter::appendUnsigned_(unsigned long long value)
  {
    char buffer[24];
    out_.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), value).ptr);
  }

  // Text without special bytes is copied whole; otherwise it is built character by character. With
  // ascii_only_ set, the bytes 61 3C C3 A9 become a&lt;&#xe9; and in UTF-8 the last two bytes are
  // copied as they are. An empty attribute name marks character data and matters only for the
  // error message.
  void XMLWriter::appendText_(std::string_view text, std::string_view attribute_name)
  {
    if (!needsCare(text))
    {
      out_ += text;
      return;
    }
    for (std::size_t i = 0; i < text.size();)
    {
      const char c = text[i];
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x80)
      {
        char32_t code = 0;
        const std::size_t length = decodeUTF8(text, i, code);
        // refuse_ throws. Were it to return, a length of 0 would leave i in place and the loop
        // would not end.
        if (length == 0) refuse_(text, attribute_name);
        if (ascii_only_)
        {
          char buffer[16];
          out_ += "&#x";
          out_.append(buffer, std::to_chars(buffer, buffer + sizeof(buffer), static_cast<unsigned long>(code), 16).ptr);
          out_ += ';';
        }
        else
        {
          out_.append(text.substr(i, length));
        }
        i += length;
        continue;
      }
      switch (c)
      {
        case '&': out_ += "&amp;"; break;
        case '<': out_ += "&lt;"; break;
        case '>': out_ += "&gt;"; break;
        case '"': out_ += "&quot;"; break;
        case '\'': out_ += "&apos;"; break;
        // Tab and line breaks are written as references because an XML parser turns them into
        // spaces in attribute values, and a bare carriage return into a line feed in character
        // data.
        case '\t': out_ += "&#9;"; break;
        case '\n': out_ += "&#10;"; break;
        case '\r': out_ += "&#13;"; break;
        default:
          if (u < 0x20) refuse_(text, attribute_name);
          out_ += c;
      }
      ++i;
    }
  }

  void XMLWriter::refuse_(std::string_view text, std::string_view attribute_name) const
  {
    // innermost_() reads the top of the stack, so it must not be called while no element is open.
    const std::string element(open_starts_.empty() ? std::string_view() : innermost_());
    const std::string place = attribute_name.empty()
                                  ? "of the element '" + element + "'"
                                  : "of the attribute '" + std::string(attribute_name) + "' of the element '" + element + "'";
    throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                        "the text '" + printableText(text) + "' " + place +
                                            " cannot be stored in XML (a control character or no valid UTF-8)");
  }

  void XMLWriter::requireStartTag_(const char* what) const
  {
    if (!in_start_tag_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    std::string(what) + " needs an unfinished start tag");
  }

  // Also refuses while character data is open, so an element opened with openContent() cannot get
  // child elements.
  void XMLWriter::requireNoStartTag_() const
  {
    if (in_content_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the character data of '" + std::string(innermost_()) + "' is unfinished");
    if (in_start_tag_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the start tag of '" + std::string(innermost_()) + "' is unfinished");
  }

  void XMLWriter::requireContent_() const
  {
    if (!in_content_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "character data needs an element opened for it");
  }

  void XMLWriter::requireOpenElement_() const
  {
    if (open_starts_.empty())
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "an end tag needs an open element");
  }
}
