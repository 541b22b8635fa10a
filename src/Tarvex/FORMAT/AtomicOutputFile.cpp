#include <Tarvex/FORMAT/AtomicOutputFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/File.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <locale>
#include <mutex>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tarvex
{
  namespace
  {
    // ---- temporary files removed by the signal handler ----

    constexpr std::size_t temporary_name_size = 32;

    /// A temporary file that a signal handler may remove. The handler reads only entries whose
    /// state is `active`, which is set after the fields are written.
    struct PendingTemporary
    {
      // A slot is claimed by compare-exchange, becomes active once its fields are complete, and
      // returns to free_slot when its name needs no more removal.
      enum State : int { free_slot = 0, claimed = 1, active = 2 };
      std::atomic<int> state{free_slot};
      int directory = -1;
      char name[temporary_name_size] = {};
    };
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

    /// The registry is a chain of blocks that only grows (a block is never freed), so that a
    /// set of files written together may hold any number of temporaries while the handler
    /// walks the chain without locks.
    struct PendingBlock
    {
      PendingTemporary entries[64];
      std::atomic<PendingBlock*> next{nullptr};
    };
    static_assert(std::atomic<PendingBlock*>::is_always_lock_free, "the signal handler needs lock-free atomics");

    PendingBlock first_block;

    /// Every signal whose default action ends the process: termination requests, job-control
    /// hang-ups, resource limits (SIGXCPU of batch schedulers, SIGXFSZ of `ulimit -f`), a closed
    /// pipe, timers, the user signals, abort() and the crash signals, and the real-time signals.
    /// SIGKILL and SIGSTOP cannot be caught.
    std::vector<int> cleanupSignals()
    {
      std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
      signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
      signals.push_back(SIGPWR);
#endif
      for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
      return signals;
    }

    /// Async-signal-safe: unlinks the registered files, then lets the signal take its default
    /// action (SA_RESETHAND restored it; the signal, blocked while the handler runs, is
    /// delivered again when the handler returns; a fault repeats its instruction).
    extern "C" void removeTemporariesOnSignal(int signal_number)
    {
      const int saved_errno = errno;
      for (PendingBlock* block = &first_block; block != nullptr; block = block->next.load(std::memory_order_acquire))
      {
        for (PendingTemporary& entry : block->entries)
        {
          if (entry.state.load(std::memory_order_acquire) == PendingTemporary::active)
          {
            ::unlinkat(entry.directory, entry.name, 0);
          }
        }
      }
      ::raise(signal_number);
      errno = saved_errno;
    }

    /// Installs the handler for each signal whose action is the default one, whenever a file is
    /// created: a signal that the process ignores or handles itself keeps its action.
    void installSignalHandlers()
    {
      static const std::vector<int> signals = cleanupSignals();
      static std::mutex installing;
      std::lock_guard<std::mutex> lock(installing);
      for (int signal_number : signals)
      {
        struct sigaction current{};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction action{};
        action.sa_handler = removeTemporariesOnSignal;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
      }
    }

    /// Registers a file for removal on a signal; null for a name too long for an entry (the
    /// file is then still removed on errors, only not on signals).
    void* registerTemporary(int directory, const std::string& name)
    {
      if (name.size() >= temporary_name_size) return nullptr;
      for (PendingBlock* block = &first_block;;)
      {
        for (PendingTemporary& entry : block->entries)
        {
          int expected = PendingTemporary::free_slot;
          if (entry.state.compare_exchange_strong(expected, PendingTemporary::claimed))
          {
            entry.directory = directory;
            std::memcpy(entry.name, name.c_str(), name.size() + 1);
            entry.state.store(PendingTemporary::active, std::memory_order_release);
            return &entry;
          }
        }
        PendingBlock* next = block->next.load(std::memory_order_acquire);
        if (next == nullptr)
        {
          auto fresh = std::make_unique<PendingBlock>();
          if (block->next.compare_exchange_strong(next, fresh.get(), std::memory_order_acq_rel))
            next = fresh.release();
        }
        block = next;
      }
    }

    void unregisterTemporary(void*& slot)
    {
      if (slot != nullptr)
        static_cast<PendingTemporary*>(slot)->state.store(PendingTemporary::free_slot, std::memory_order_release);
      slot = nullptr;
    }

    /// ".tarvex-" and 8 random characters: short enough beside a name of the longest length.
    std::string randomTemporaryName()
    {
      static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      thread_local std::mt19937_64 generator{std::random_device{}()};
      // sizeof counts the terminating null, so 37 - 2 = 35 is the last valid index.
      std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
      std::string name = ".tarvex-";
      for (int i = 0; i < 8; ++i) name += alphabet[pick(generator)];
      return name;
    }

    [[noreturn]] void refuse(const String& filename, const String& reason)
    {
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename, reason);
    }
  }

  // ---- the buffer ----

  /// An output buffer over a file descriptor that remembers the first failed write and its
  /// errno (a std::filebuf forgets both).
  class AtomicOutputFile::Buffer : public std::streambuf
  {
  public:
    explicit Buffer(int descriptor) : descriptor_(descriptor), space_(std::size_t(1) << 18)
    {
      setp(space_.data(), space_.data() + space_.size());
    }
    ~Buffer() override { closeDescriptor(); }

    /// Writes what is buffered; false once any write has failed.
    bool drain()
    {
      bool ok = writeAll_(pbase(), static_cast<std::size_t>(pptr() - pbase()));
      // The buffer is emptied even after a failed write. Those bytes are lost, but error_ stays
      // set and makes later writes fail as well.
      setp(space_.data(), space_.data() + space_.size());
      return ok;
    }
    /// errno of the first failed write or close, 0 if none.
    int error() const { return error_; }
    /// Closes the descriptor; false (with error()) when the close reported an error.
    bool closeDescriptor()
    {
      if (descriptor_ < 0) return error_ == 0;
      int result = ::close(descriptor_);
      // Cleared even when close() failed, since the number may already belong to another open file
      // and must not be closed twice.
      descriptor_ = -1;
      if (result != 0 && error_ == 0) error_ = errno;
      return result == 0;
    }

  protected:
    int_type overflow(int_type ch) override
    {
      if (!drain()) return traits_type::eof();
      if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
      return ch;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
      std::size_t length = static_cast<std::size_t>(n);
      if (length <= static_cast<std::size_t>(epptr() - pptr()))
      {
        std::memcpy(pptr(), s, length);
        pbump(static_cast<int>(length));
        return n;
      }
      if (!drain()) return 0;
      // The buffer is empty now. A piece that fills it or exceeds it skips the copy: with 262144
      // bytes of space, 300000 bytes go straight to write().
      if (length < space_.size())
      {
        std::memcpy(pptr(), s, length);
        pbump(static_cast<int>(length));
        return n;
      }
      return writeAll_(s, length) ? n : 0;
    }

    int sync() override { return drain() ? 0 : -1; }

  private:
    bool writeAll_(const char* data, std::size_t length)
    {
      if (error_ != 0 || descriptor_ < 0) return false;
      while (length > 0)
      {
        ssize_t written = ::write(descriptor_, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0)
        {
          // A write of 0 bytes sets no errno. Recording ENOSPC ends a loop that might otherwise
          // never finish.
          error_ = written < 0 ? errno : ENOSPC;
          return false;
        }
        // write() may take only a part: if it accepts 600 of 1000 bytes, the next pass offers the
        // other 400.
        data += written;
        length -= static_cast<std::size_t>(written);
      }
      return true;
    }

    int descriptor_;
    std::vector<char> space_;
    int error_ = 0;
  };

  // ---- the file ----

  /// The directory that holds a target, open for the *at calls; the files of a set that lie in
  /// one directory share it.
  struct AtomicOutputFile::Directory
  {
    int descriptor = -1;
    std::string path;
    ~Directory()
    {
      if (descriptor >= 0) ::close(descriptor);
    }
  };

  AtomicOutputFile::AtomicOutputFile(const String& filename) : AtomicOutputFile(filename, nullptr) {}

  AtomicOutputFile::AtomicOutputFile(const String& filename, const AtomicOutputFile* neighbour)
      : filename_(filename), stream_(nullptr)
  {
    namespace fs = std::filesystem;
    const fs::path target(File::followSymlinks(filename).c_str());
    target_name_ = target.filename().string();
    if (target_name_.empty() || target_name_ == "." || target_name_ == "..") refuse(filename, "not a file name");
    const std::string directory = target.has_parent_path() ? target.parent_path().string() : std::string(".");

    if (neighbour != nullptr && neighbour->directory_ && neighbour->directory_->path == directory)
    {
      directory_ = neighbour->directory_;
    }
    else
    {
      auto opened = std::make_shared<Directory>();
      opened->path = directory;
      opened->descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (opened->descriptor < 0)
        refuse(filename, "the directory '" + directory + "' cannot be used: " + std::strerror(errno));
      directory_ = std::move(opened);
    }

    int descriptor = -1;
    try
    {
      descriptor = openTarget_();
    }
    catch (...)
    {
      discard();
      throw;
    }
    buffer_ = std::make_unique<Buffer>(descriptor);
    stream_.rdbuf(buffer_.get());
    stream_.imbue(std::locale::classic());
  }

  AtomicOutputFile::~AtomicOutputFile() { discard(); }

  std::streambuf& AtomicOutputFile::buffer() { return *buffer_; }

  bool AtomicOutputFile::failed() const { return buffer_ && buffer_->error() != 0; }

  int AtomicOutputFile::openTarget_()
  {
    const int directory = directory_->descriptor;
    struct stat existing{};
    existed_ = ::fstatat(directory, target_name_.c_str(), &existing, 0) == 0;
    if (existed_ && S_ISDIR(existing.st_mode)) refuse(filename_, "it is a directory");
    if (existed_ && !S_ISREG(existing.st_mode))
    {
      int descriptor = ::openat(directory, target_name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (descriptor < 0) refuse(filename_, std::strerror(errno));
      return descriptor;
    }
    // Replacing a file is writing it: a read-only file stays.
    if (existed_ && ::faccessat(directory, target_name_.c_str(), W_OK, AT_EACCESS) != 0)
    {
      refuse(filename_, std::strerror(errno));
    }

    installSignalHandlers();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      std::string name = randomTemporaryName();
      slot_ = registerTemporary(directory, name);
      // Private until it has the mode of the file it replaces; a new file follows the umask.
      int descriptor = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                existed_ ? S_IRUSR | S_IWUSR : 0666);
      if (descriptor >= 0)
      {
        temporary_name_ = name;
        if (existed_ && ::fchmod(descriptor, existing.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0)
        {
          int error = errno;
          ::close(descriptor);
          refuse(filename_, std::strerror(error));
        }
        return descriptor;
      }
      int error = errno;
      unregisterTemporary(slot_);
      if (error != EEXIST) refuse(filename_, std::strerror(error));
    }
    refuse(filename_, "no unused temporary name in its directory");
  }

  void AtomicOutputFile::finish()
  {
    if (finished_ || !buffer_)
    {
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the file '" + filename_ + "' was already committed or discarded");
    }
    if (closed_) return;
    bool written = buffer_->drain() && !stream_.bad();
    if (!written || !buffer_->closeDescriptor())
    {
      int error = buffer_->error();
      discard();
      String cause = error != 0 ? String(std::strerror(error)) : String("the stream failed");
      throw Exception::IOException(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                   String(written ? "closing" : "writing") + " the file failed: " + cause);
    }
    closed_ = true;
  }

  void AtomicOutputFile::commit()
  {
    finish();
    if (!temporary_name_.empty() &&
        ::renameat(directory_->descriptor, temporary_name_.c_str(), directory_->descriptor, target_name_.c_str()) != 0)
    {
      int error = errno;
      discard();
      refuse(filename_, std::strerror(error));
    }
    temporary_name_.clear();
    unregisterTemporary(slot_);
    finished_ = true;
    committed_ = true;
  }

  void AtomicOutputFile::discard() noexcept
  {
    if (buffer_) buffer_->closeDescriptor();
    if (!temporary_name_.empty()) ::unlinkat(directory_->descriptor, temporary_name_.c_str(), 0);
    temporary_name_.clear();
    unregisterTemporary(slot_);
    directory_.reset();
    finished_ = true;
  }

  void AtomicOutputFile::withdraw_() noexcept
  {
    if (committed_ && !existed_ && directory_) ::unlinkat(directory_->descriptor, target_name_.c_str(), 0);
    discard();
  }

  // ---- files written together ----

  AtomicOutputFileSet::AtomicOutputFileSet() = default;

  AtomicOutputFileSet::~AtomicOutputFileSet() = default;

  AtomicOutputFile& AtomicOutputFileSet::add(const String& filename)
  {
    if (committed_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "the set of files was committed");
    // One open file at a time, whatever the size of the set.
    if (!files_.empty()) files_.back()->finish();
    const AtomicOutputFile* neighbour = files_.empty() ? nullptr : files_.back().get();
    files_.push_back(std::unique_ptr<AtomicOutputFile>(new AtomicOutputFile(filename, neighbour)));
    return *files_.back();
  }

  void AtomicOutputFileSet::commit()
  {
    if (committed_)
      throw Exception::Precondition(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, "the set of files was committed");
    for (const auto& file : files_) file->finish();
    std::size_t renamed = 0;
    try
    {
      for (; renamed < files_.size(); ++renamed) files_[renamed]->commit();
    }
    catch (...)
    {
      for (std::size_t k = 0; k < renamed; ++k) files_[k]->withdraw_();
      for (const auto& file : files_) file->discard();
      throw;
    }
    committed_ = true;
  }
}
