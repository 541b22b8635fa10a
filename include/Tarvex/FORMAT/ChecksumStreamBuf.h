#pragma once

#include <QCryptographicHash>

#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace Tarvex::Internal
{
  /// An output stream buffer that counts and SHA-1-hashes the bytes on their way to another
  /// buffer (a file), so that tellp() gives true byte offsets and the checksum of an indexed
  /// mzML document needs no second pass. A failed write of the sink makes the stream bad.
  class ChecksumStreamBuf : public std::streambuf
  {
  public:
    explicit ChecksumStreamBuf(std::streambuf* sink, std::size_t buffer_size = std::size_t(1) << 20);
    ~ChecksumStreamBuf() override;

    ChecksumStreamBuf(const ChecksumStreamBuf&) = delete;
    ChecksumStreamBuf& operator=(const ChecksumStreamBuf&) = delete;

    /// Bytes put so far (written or buffered).
    std::uint64_t bytesWritten() const { return flushed_ + static_cast<std::uint64_t>(pptr() - pbase()); }
    /// Lower-case hex SHA-1 of all bytes put so far; ends the hashing (later bytes are
    /// still written but not hashed).
    std::string hexDigest();
    /// Whether a write to the sink has failed.
    bool failed() const { return failed_; }

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;

  private:
    bool pass_(const char* data, std::size_t length);
    bool flushBuffer_();

    std::streambuf* sink_;
    std::vector<char> buffer_;
    QCryptographicHash hash_{QCryptographicHash::Sha1};
    bool hashing_ = true;
    std::uint64_t flushed_ = 0;
    bool failed_ = false;
  };
}
