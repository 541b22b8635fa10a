#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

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

    /// Writes what is buffered and closes the temporary file, without renaming it yet; nothing
    /// can be written afterwards. Throws Exception::IOException naming the file and the cause
    /// when a write or the close failed (a full disk); the temporary file is then removed and
    /// the target is unchanged. Does nothing when the file is closed already.
    void finish();
    /// finish(), then renames the file over the target. Throws what finish() throws, or
    /// Exception::UnableToCreateFile when the rename failed; in both cases the temporary file is
    /// removed and the target is unchanged.
    void commit();
    /// Removes the temporary file and leaves the target unchanged; commit() is then impossible.
    void discard() noexcept;

    /// The name given to the constructor.
    const String& getFilename() const { return filename_; }

  private:
    friend class AtomicOutputFileSet;
    class Buffer;
    struct Directory;

    /// A file whose directory descriptor is that of `neighbour` when both lie in one directory.
    AtomicOutputFile(const String& filename, const AtomicOutputFile* neighbour);

    /// Opens the temporary file (or a device or FIFO target itself); returns its descriptor.
    int openTarget_();
    /// After commit(): removes the target again when it did not exist before (a replaced file
    /// cannot be brought back); then as discard().
    void withdraw_() noexcept;

    String filename_;
    std::shared_ptr<const Directory> directory_;  ///< the directory that holds the target
    std::string target_name_;     ///< the target's name in that directory
    std::string temporary_name_;  ///< empty when the target is written directly
    void* slot_ = nullptr;        ///< entry in the list that the signal handler removes
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
    bool existed_ = false;        ///< whether the target existed when the file was made
    bool closed_ = false;         ///< finish() has written and closed the temporary file
    bool committed_ = false;
    bool finished_ = false;       ///< committed or discarded
  };

  /// Files that appear together or not at all, such as one output split into several files.
  ///
  /// Each add() gives a new AtomicOutputFile to write into; the previous one is finished
  /// (written out and closed) first, so that the set keeps one file open whatever its size
  /// (and one directory descriptor for the files of one directory). commit() renames the
  /// temporaries over their targets only when all of them are complete. Any failure before
  /// (a target that cannot be created, a failed write), or the set destroyed uncommitted,
  /// removes every temporary file and leaves every target unchanged. Should a rename fail, the
  /// files already renamed that had no earlier version are removed again, so that of a set of
  /// new files none stays behind.
  ///
  /// \code
  /// AtomicOutputFileSet files;
  /// for (const String& name : names) files.add(name).stream() << "text\n";
  /// files.commit();
  /// \endcode
  class AtomicOutputFileSet
  {
  public:
    AtomicOutputFileSet();
    /// Removes the temporary files unless commit() succeeded.
    ~AtomicOutputFileSet();

    AtomicOutputFileSet(const AtomicOutputFileSet&) = delete;
    AtomicOutputFileSet& operator=(const AtomicOutputFileSet&) = delete;

    /// Finishes the last file added (throwing what AtomicOutputFile::finish throws) and adds
    /// one for `filename` (throwing what the AtomicOutputFile constructor throws).
    AtomicOutputFile& add(const String& filename);
    /// Finishes the last file and renames every file over its target, in the order added.
    void commit();

  private:
    std::vector<std::unique_ptr<AtomicOutputFile>> files_;
    bool committed_ = false;
  };
}
