/*
 * Buffers output on its way to another stream buffer and computes a checksum and byte count of it.
 * Full buffers and large pieces go through pass_(), which hashes, counts and then forwards.
 * hexDigest() ends the hashing, so text written afterwards, such as the digest itself, reaches the
 * sink without being part of the checksum.
 */
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>

#include <cstring>

namespace Tarvex::Internal
{
  ChecksumStreamBuf::ChecksumStreamBuf(std::streambuf* sink, std::size_t buffer_size)
      : sink_(sink), buffer_(buffer_size > 0 ? buffer_size : 1)
  {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // Sends the remaining bytes to the sink, which must therefore still exist at this point.
  ChecksumStreamBuf::~ChecksumStreamBuf() { flushBuffer_(); }

  bool ChecksumStreamBuf::pass_(const char* data, std::size_t length)
  {
    if (length == 0) return !failed_;
    if (hashing_) hash_.addData(QByteArrayView(data, static_cast<qsizetype>(length)));
    // Counted before the sink is tried, so the count also includes bytes that the sink refused.
    flushed_ += length;
    if (failed_) return false;
    if (sink_->sputn(data, static_cast<std::streamsize>(length)) != static_cast<std::streamsize>(length))
    {
      // Stays set: after one short write, nothing more is sent to the sink.
      failed_ = true;
    }
    return !failed_;
  }

  bool ChecksumStreamBuf::flushBuffer_()
  {
    std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    bool ok = pass_(pbase(), pending);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
  }

  ChecksumStreamBuf::int_type ChecksumStreamBuf::overflow(int_type ch)
  {
    if (!flushBuffer_()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }

  std::streamsize ChecksumStreamBuf::xsputn(const char* s, std::streamsize n)
  {
    std::size_t length = static_cast<std::size_t>(n);
    std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (length <= room)
    {
      std::memcpy(pptr(), s, length);
      pbump(static_cast<int>(length));
      return n;
    }
    // Large pieces (binary array texts) go straight through after what is buffered.
    if (!flushBuffer_()) return 0;
    if (length < buffer_.size())
    {
      std::memcpy(pptr(), s, length);
      pbump(static_cast<int>(length));
      return n;
    }
    return pass_(s, length) ? n : 0;
  }

  int ChecksumStreamBuf::sync()
  {
    if (!flushBuffer_()) return -1;
    return sink_->pubsync() == 0 ? 0 : -1;
  }

  ChecksumStreamBuf::pos_type ChecksumStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                         std::ios_base::openmode which)
  {
    // Only telling the position is supported.
    if (off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::out)) return pos_type(off_type(-1));
    // This is what tellp() reaches, since it asks for offset 0 from the current output position.
    return pos_type(static_cast<off_type>(bytesWritten()));
  }

  std::string ChecksumStreamBuf::hexDigest()
  {
    // Bytes still in the buffer belong to the checksum but have not passed through pass_() yet.
    // They stay buffered and are sent with the next flush.
    std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (hashing_ && pending > 0) hash_.addData(QByteArrayView(pbase(), static_cast<qsizetype>(pending)));
    // The buffered bytes are hashed now; they must not be hashed again when flushed.
    hashing_ = false;
    return hash_.result().toHex().toStdString();
  }
}
