/*
 * Carries an error from the place that detects it to a handler as one object holding the source
 * position, a kind name and a finished message. Derived constructors only assemble the message
 * text and hand it to BaseException together with a fixed kind name, so a handler can catch one
 * type, or catch BaseException or std::exception by reference and still read everything through
 * the base getters. Nothing here tests a condition: the throwing code has already decided that the
 * value, index or file is bad.
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <exception>

/// Function text recorded by exceptions; "<unknown>" where a caller has none.
#define TARVEX_PRETTY_FUNCTION __PRETTY_FUNCTION__

namespace Tarvex::Exception
{
  /// Base of the library's exceptions: throwing source file, line, function, kind name, message.
  class BaseException : public std::exception
  {
  public:
    BaseException(const char* file, int line, const char* function, const String& name,
                  const String& message);
    BaseException(const char* file, int line, const char* function);

    // The pointer refers to the text held in this object, so it is valid only while the exception
    // lives and setMessage() is not called.
    const char* what() const noexcept override { return what_.c_str(); }
    const char* getFile() const noexcept { return file_.c_str(); }
    const char* getFunction() const noexcept { return function_.c_str(); }
    const char* getName() const noexcept { return name_.c_str(); }
    const char* getMessage() const noexcept { return what_.c_str(); }
    int getLine() const noexcept { return line_; }
    // Replaces the whole text that what() and getMessage() return, including any value or file
    // name a derived constructor worked into it. The kind name, getValue() and getFilename() keep
    // their content.
    void setMessage(const String& message) { what_ = message; }

  protected:
    String file_;
    int line_;
    String function_;
    String name_;
    String what_;
  };

// `#Kind` turns the class name into the kind name, so the two cannot drift apart. The expansion
// ends with its own semicolon, which is why the uses below have none. The default text applies
// only when the argument is omitted; an explicit empty message is passed on as empty.
#define TARVEX_SIMPLE_EXCEPTION(Kind, default_message)                                   \
  class Kind : public BaseException                                                      \
  {                                                                                      \
  public:                                                                                \
    Kind(const char* file, int line, const char* function,                               \
         const String& message = default_message)                                        \
        : BaseException(file, line, function, #Kind, message) {}                         \
  };

  TARVEX_SIMPLE_EXCEPTION(Precondition, "a precondition was violated")
  TARVEX_SIMPLE_EXCEPTION(Postcondition, "a postcondition was violated")
  TARVEX_SIMPLE_EXCEPTION(IllegalArgument, "an illegal argument was given")
  TARVEX_SIMPLE_EXCEPTION(InvalidParameter, "an invalid parameter was given")
  TARVEX_SIMPLE_EXCEPTION(ConversionError, "a conversion failed")
  TARVEX_SIMPLE_EXCEPTION(MissingInformation, "information is missing")
  TARVEX_SIMPLE_EXCEPTION(NotImplemented, "this method is not implemented")
  TARVEX_SIMPLE_EXCEPTION(InvalidRange, "the range of the operation was invalid")
  TARVEX_SIMPLE_EXCEPTION(OutOfMemory, "memory could not be allocated")
  TARVEX_SIMPLE_EXCEPTION(ElementNotFound, "the element could not be found")
  TARVEX_SIMPLE_EXCEPTION(BufferOverflow, "a buffer would overflow")
#undef TARVEX_SIMPLE_EXCEPTION

  /// A value that is not allowed. With `value` the message names the offending value first.
  class InvalidValue : public BaseException
  {
  public:
    InvalidValue(const char* file, int line, const char* function,
                 const String& message = "an invalid value was given")
        : BaseException(file, line, function, "InvalidValue", message) {}
    // The fifth argument selects this overload, and the value comes last although it is printed
    // first: message "must be positive" with value "-3" gives "the value '-3' was used but is not
    // valid; must be positive".
    InvalidValue(const char* file, int line, const char* function, const String& message, const String& value)
        : BaseException(file, line, function, "InvalidValue",
                        "the value '" + value + "' was used but is not valid; " + message),
          value_(value) {}

    /// The offending value; empty when none was given.
    const String& getValue() const noexcept { return value_; }

  private:
    // Also empty when the five-argument constructor was given an empty value, so emptiness alone
    // does not tell which constructor ran.
    String value_;
  };

  /// A parameter that the caller must give was left empty.
  class RequiredParameterNotGiven : public BaseException
  {
  public:
    RequiredParameterNotGiven(const char* file, int line, const char* function, const String& parameter)
        : BaseException(file, line, function, "RequiredParameterNotGiven",
                        "a required parameter was not given: " + parameter) {}
  };

  /// A text (usually a file) could not be parsed; `expression` is the offending text.
  class ParseError : public BaseException
  {
  public:
    // The offending text comes before the message in the arguments but after it in the output:
    // "C2?" and "bad formula" give "bad formula: C2?". Both are String, so swapped arguments still
    // compile. An empty expression leaves the message without a trailing colon.
    ParseError(const char* file, int line, const char* function, const String& expression,
               const String& message)
        : BaseException(file, line, function, "ParseError",
                        expression.empty() ? message : message + ": " + expression) {}
  };

  class IndexOverflow : public BaseException
  {
  public:
    IndexOverflow(const char* file, int line, const char* function, long long index, long long size)
        : BaseException(file, line, function, "IndexOverflow",
                        "the index " + String(index) + " is too large for size " + String(size)) {}
  };

  class IndexUnderflow : public BaseException
  {
  public:
    // The signed parameters let a negative index print as such: -1 with size 5 reads "the index -1
    // is too small for size 5".
    IndexUnderflow(const char* file, int line, const char* function, long long index, long long size)
        : BaseException(file, line, function, "IndexUnderflow",
                        "the index " + String(index) + " is too small for size " + String(size)) {}
  };

  /// File exceptions name the file in their message.
  class FileNotFound : public BaseException
  {
  public:
    FileNotFound(const char* file, int line, const char* function, const String& filename)
        : BaseException(file, line, function, "FileNotFound", "the file '" + filename + "' could not be found") {}
  };

  class FileNotReadable : public BaseException
  {
  public:
    FileNotReadable(const char* file, int line, const char* function, const String& filename)
        : BaseException(file, line, function, "FileNotReadable", "the file '" + filename + "' is not readable") {}
  };

  class FileEmpty : public BaseException
  {
  public:
    FileEmpty(const char* file, int line, const char* function, const String& filename)
        : BaseException(file, line, function, "FileEmpty", "the file '" + filename + "' is empty") {}
  };

  class UnableToCreateFile : public BaseException
  {
  public:
    // The reason is appended after a colon only when there is one: "out.txt" with "disk full" ends
    // in "could not be created: disk full".
    UnableToCreateFile(const char* file, int line, const char* function, const String& filename,
                       const String& message = "")
        : BaseException(file, line, function, "UnableToCreateFile",
                        "the file '" + filename + "' could not be created" +
                            (message.empty() ? String() : String(": ") + message)),
          filename_(filename) {}

    /// The file that could not be created.
    const String& getFilename() const noexcept { return filename_; }

  private:
    // Kept apart from the message so that a handler can get the name without parsing text.
    String filename_;
  };

  /// A file operation failed for another reason than the above.
  class IOException : public BaseException
  {
  public:
    // A given message replaces the standard sentence and the file follows in parentheses: "read
    // failed" for "a.txt" gives "read failed (file 'a.txt')".
    IOException(const char* file, int line, const char* function, const String& filename,
                const String& message = "")
        : BaseException(file, line, function, "IOException",
                        message.empty() ? "an input/output error occurred for the file '" + filename + "'"
                                        : message + " (file '" + filename + "')") {}
  };
}
