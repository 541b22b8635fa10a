#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <memory>
#include <ostream>
#include <streambuf>

namespace Tarvex
{
  /// An output file that replaces its target only when it is complete, for every writer of the
  /// suite.
  ///
  /// The bytes go to a temporary file with a short name (".tarvex-" and 8 characters) in the
  /// target's directory; commit() renames it over the target. Until then the target stays as it
  /// was. A symbolic link is followed to its target, which is replaced while the link stays. A
  /// file replaced keeps its permission bits; a new file gets those of the umask. A target that
  /// exists but is not a regular file (a device, a FIFO) is written directly, as it holds nothing
  /// that could be kept.
  ///
  /// The temporary file is removed on any failure, when the object is destroyed uncommitted
  /// (an exception on the way) and when a signal whose default action ends the process arrives:
  /// SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
  /// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGTRAP, SIGSYS, SIGABRT, SIGSEGV, SIGBUS,
  /// SIGILL, SIGFPE and the real-time signals. The signal then ends the process with its default
  /// action, so that its exit status says which signal killed it. A signal that the process
  /// ignores stays ignored, and one it handles itself keeps its handler. Only SIGKILL (which
  /// cannot be caught) can leave a temporary file behind; the target is intact either way.
  ///
  /// \code
  /// AtomicOutputFile file(filename);
  /// file.stream() << "text\n";
  /// file.commit();
  /// \endcode
  class AtomicOutputFile
  {
  public:
    /// Creates the temporary file for `filename`. Throws Exception::UnableToCreateFile naming
    /// the file and the reason (missing directory, permission denied, a directory in its place,
    /// a symbolic link loop).
    explicit AtomicOutputFile(const String& filename);
    /// Removes the temporary file unless commit() succeeded.
    ~AtomicOutputFile();

    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    /// The buffer that writes to the temporary file. A failed write is remembered and reported
    /// by commit().
    std::streambuf& buffer();
    /// A stream over buffer() in the classic locale.
    std::ostream& stream() { return stream_; }
    /// Whether a write to the file has failed (commit() will report it with its cause).
    bool failed() const;

    /// Writes what is buffered, closes the file and renames it over the target. Throws
    /// Exception::IOException naming the file and the cause when a write or the close failed
    /// (a full disk), Exception::UnableToCreateFile when the rename failed; in both cases the
    /// temporary file is removed and the target is unchanged.
    void commit();
    /// Removes the temporary file and leaves the target unchanged; commit() is then impossible.
    void discard() noexcept;

    /// The name given to the constructor.
    const String& getFilename() const { return filename_; }

  private:
    class Buffer;

    /// Opens the temporary file (or a device or FIFO target itself); returns its descriptor.
    int openTarget_();

    String filename_;
    int directory_ = -1;          ///< descriptor of the directory that holds the target
    std::string target_name_;     ///< the target's name in that directory
    std::string temporary_name_;  ///< empty when the target is written directly
    int slot_ = -1;               ///< entry in the list that the signal handler removes
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
    bool finished_ = false;
  };
}
