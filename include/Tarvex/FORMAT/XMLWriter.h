#pragma once

#include <Tarvex/DATASTRUCTURES/DataValue.h>
#include <Tarvex/DATASTRUCTURES/String.h>

#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Tarvex::Internal
{
  /// The one writer of every XML document the suite stores: elements line by line, typed
  /// attributes, character data and the byte position for indexes.
  ///
  /// Each element takes one line (or opens a block of lines): start() writes the indentation
  /// and "<name", attribute() adds ` name="value"`, and open(), empty() or content() end the
  /// start tag; end() closes the innermost open element. Lines are indented by the nesting
  /// depth (in units of `indent_unit`) unless the call names its own depth.
  ///
  /// Texts are UTF-8 and written escaped (& < > " ' as entities, tab and line ends as
  /// character references, so that attribute values keep them). Text that XML 1.0 cannot
  /// hold (a control character, invalid UTF-8, U+FFFE or U+FFFF) is never altered: the write
  /// throws Exception::UnableToCreateFile naming the file, the element and the attribute.
  /// In a document declared in an encoding other than UTF-8 every character beyond ASCII is
  /// written as a character reference, so that it reads back as the same character.
  ///
  /// Floating-point numbers are the shortest text that reads back exactly, in every locale,
  /// with NaN and the infinities spelled "NaN", "INF" and "-INF" (XML Schema); a float passed
  /// as a double is written as that double. Integers are decimal, booleans "true"/"false".
  ///
  /// The text is collected in a buffer and handed to the stream in large pieces; flush() ends
  /// a document (nothing is written on destruction, so a failed document stays incomplete).
  ///
  /// \code
  /// XMLWriter xml(os, filename);
  /// xml.declaration("UTF-8");
  /// xml.start("map").attribute("version", "1.0").open();
  /// xml.start("item").attribute("value", 0.5).empty();
  /// xml.end();
  /// xml.flush();
  /// \endcode
  class XMLWriter
  {
  public:
    /// How a tag ends: "/>" and ">", or with a blank before them (" />", " >").
    enum class Close
    {
      tight,
      spaced
    };

    /// Writes to `os`; `filename` names the document in messages.
    XMLWriter(std::ostream& os, const String& filename, std::string_view indent_unit = "\t");

    XMLWriter(const XMLWriter&) = delete;
    XMLWriter& operator=(const XMLWriter&) = delete;

    /// `<?xml version="1.0" encoding="..."?>`. An encoding other than "UTF-8" makes every
    /// later character beyond ASCII a character reference.
    void declaration(std::string_view encoding);

    /// Starts the tag of an element at the nesting depth.
    XMLWriter& start(std::string_view name);
    /// Starts the tag of an element at `depth` indent units, whatever the nesting.
    XMLWriter& startAt(unsigned int depth, std::string_view name);
    /// Starts the tag of an element after the literal `indentation`.
    XMLWriter& startAfter(std::string_view indentation, std::string_view name);

    XMLWriter& attribute(std::string_view name, std::string_view text);
    XMLWriter& attribute(std::string_view name, const char* text) { return attribute(name, std::string_view(text)); }
    XMLWriter& attribute(std::string_view name, const std::string& text)
    {
      return attribute(name, std::string_view(text));
    }
    XMLWriter& attribute(std::string_view name, double value);
    template <std::integral Integer>
      requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
    XMLWriter& attribute(std::string_view name, Integer value)
    {
      beginAttribute_(name);
      appendInteger_(value);
      out_ += '"';
      return *this;
    }
    template <std::same_as<bool> Boolean>
    XMLWriter& attribute(std::string_view name, Boolean value)
    {
      return attribute(name, std::string_view(value ? "true" : "false"));
    }
    /// Enumerations and characters are no numbers of their own: convert them explicitly.
    template <typename T>
      requires(std::is_enum_v<T> || std::same_as<T, char>)
    XMLWriter& attribute(std::string_view name, T value) = delete;
    /// A float in its own shortest text ("0.1" for 0.1f, where a double would give more digits).
    XMLWriter& singleAttribute(std::string_view name, float value);
    /// A parameter value: a double as a number, any other value as its text (DataValue::toString).
    XMLWriter& attribute(std::string_view name, const DataValue& value);
    /// Numbers separated by blanks, as one attribute value.
    XMLWriter& attribute(std::string_view name, const std::vector<double>& values);

    /// Ends the start tag of an element that holds further lines.
    void open(Close close = Close::tight);
    /// Ends an element without content.
    void empty(Close close = Close::tight);
    /// Ends the start tag of an element whose character data follows on its line; end()
    /// closes it there.
    void openContent();

    /// Character data of the element that openContent() opened.
    void characters(std::string_view text);
    void characters(std::uint64_t value);
    /// As characters(), for text that holds only ASCII letters, digits and "+/=" (Base64, hex
    /// digests): written as it is, without a check.
    void encodedCharacters(std::string_view text);

    /// The element on one line with `text` as its character data: openContent(),
    /// characters(), end().
    void content(std::string_view text);
    void content(std::uint64_t value);
    void encodedContent(std::string_view text);

    /// Closes the innermost open element at the nesting depth (after character data, on its
    /// line).
    void end();
    /// Closes the innermost open element, which holds lines, at `depth` indent units.
    void endAt(unsigned int depth);

    /// The byte position in the stream where the next text starts (for the index of a document).
    std::uint64_t position();
    /// Hands the buffered text to the stream; returns the stream.
    std::ostream& flush();

    const String& filename() const { return filename_; }

  private:
    void startLine_(std::string_view indentation, std::string_view name);
    void beginAttribute_(std::string_view name);
    /// Appends `text` escaped; a text XML cannot hold is refused, naming the element and
    /// `attribute_name` (empty for character data).
    void appendText_(std::string_view text, std::string_view attribute_name);
    void appendNumber_(double value);
    template <typename Integer>
    void appendInteger_(Integer value)
    {
      if constexpr (std::is_signed_v<Integer>)
        appendSigned_(value);
      else
        appendUnsigned_(value);
    }
    void appendSigned_(long long value);
    void appendUnsigned_(unsigned long long value);
    std::string_view innermost_() const;
    void pop_();
    void indent_(unsigned int depth);
    /// The end tag of the innermost element on the current line.
    void endTag_();
    void lineEnd_();
    void requireStartTag_(const char* what) const;
    void requireNoStartTag_() const;
    void requireContent_() const;
    void requireOpenElement_() const;
    [[noreturn]] void refuse_(std::string_view text, std::string_view attribute_name) const;

    std::ostream& os_;
    String filename_;
    std::string indent_unit_;
    std::string out_;
    /// The names of the open elements, outermost first, one after the other; each starts at
    /// its entry of `open_starts_`.
    std::string open_names_;
    std::vector<std::size_t> open_starts_;
    bool in_start_tag_ = false;
    /// The innermost element holds character data on its line.
    bool in_content_ = false;
    bool ascii_only_ = false;
  };
}
