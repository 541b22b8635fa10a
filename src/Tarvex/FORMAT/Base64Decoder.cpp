/*
 * Decodes Base64 text to bytes, skipping white space and rejecting other foreign characters and
 * bad padding with a ConversionError. A lookup table built at compile time classifies each
 * character. decode() hands runs of clean groups of four to decodeFast() and takes single
 * characters itself where a run is interrupted, returning to the fast path at the next group
 * boundary.
 */
#include <Tarvex/FORMAT/Base64Decoder.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <array>
#include <cstdint>

namespace Tarvex
{
  namespace
  {
    // The three markers have both top bits set, while sextets are at most 63 (0x3F), so a single
    // mask with 0xC0 tells them apart.
    constexpr std::uint8_t kInvalid = 0xFF;
    constexpr std::uint8_t kSpace = 0xFE;
    constexpr std::uint8_t kPad = 0xFD;

    constexpr std::array<std::uint8_t, 256> makeTable()
    {
      std::array<std::uint8_t, 256> table{};
      for (auto& entry : table) entry = kInvalid;
      const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
      for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) table[c] = kSpace;
      table['='] = kPad;
      return table;
    }

    constexpr std::array<std::uint8_t, 256> kTable = makeTable();

    [[noreturn]] void fail(const String& message)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, "Base64Decoder::decode", message);
    }

    String describeChar(unsigned char c, std::size_t position)
    {
      return "invalid Base64 character (code " + String(static_cast<int>(c)) + ") at position " +
             String(static_cast<unsigned long>(position));
    }

    /// Decodes the groups of four that contain no white space or padding; returns the
    /// number of characters consumed and sets `out` past the written bytes.
    std::size_t decodeFast(const unsigned char* in, std::size_t n, char*& out)
    {
      std::size_t i = 0;
      // A tail of fewer than four characters is left to the loop in decode().
      while (i + 4 <= n)
      {
        const std::uint32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]], d = kTable[in[i + 3]];
        if ((a | b | c | d) & 0xC0) break; // a special character: leave it to the careful path
        // "TWFu" has the sextets 19, 22, 5 and 46, which combine to 0x4D616E, the bytes of "Man".
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<char>(v >> 16);
        out[1] = static_cast<char>(v >> 8);
        out[2] = static_cast<char>(v);
        out += 3;
        i += 4;
      }
      return i;
    }
  }

  void Base64Decoder::decode(std::string_view text, std::string& bytes)
  {
    bytes.clear();
    // Room for the largest result, trimmed at the end. Seven characters reserve 7 / 4 * 3 + 3 = 6
    // bytes and decode to 5 at most.
    bytes.resize(text.size() / 4 * 3 + 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char* const begin = bytes.data();
    char* out = begin;

    std::size_t i = 0;
    std::uint32_t group = 0;
    int filled = 0;  // sextets collected in `group`
    int padding = 0; // '=' seen (only white space and '=' may follow)
    while (i < n)
    {
      // The fast path may start only between groups, because it knows nothing of sextets already
      // held in group.
      if (filled == 0 && padding == 0)
      {
        i += decodeFast(in + i, n - i, out);
        if (i >= n) break;
      }
      const unsigned char c = in[i];
      const std::uint8_t v = kTable[c];
      if (v == kSpace)
      {
        ++i;
        continue;
      }
      if (v == kInvalid) fail(describeChar(c, i));
      if (v == kPad)
      {
        // Padding needs at least two sextets before it, so "TWFu=" fails: its group was completed
        // and filled is 0 again.
        if (filled < 2) fail("misplaced Base64 padding at position " + String(static_cast<unsigned long>(i)));
        ++padding;
        if (filled + padding > 4) fail("too much Base64 padding at position " + String(static_cast<unsigned long>(i)));
        ++i;
        continue;
      }
      if (padding > 0) fail("Base64 data after padding at position " + String(static_cast<unsigned long>(i)));
      group = (group << 6) | v;
      if (++filled == 4)
      {
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8);
        *out++ = static_cast<char>(group);
        group = 0;
        filled = 0;
      }
      ++i;
    }

    // A final group of 2 or 3 sextets (padded or not) carries 1 or 2 bytes; 1 sextet is truncated.
    if (filled == 1) fail("truncated Base64 text (a final group of one character)");
    // Two sextets hold 12 bits, of which the low 4 are dropped: "TQ==" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 is 77, 'M'. Three sextets hold 18 bits and drop 2.
    if (filled == 2) *out++ = static_cast<char>(group >> 4);
    if (filled == 3)
    {
      *out++ = static_cast<char>(group >> 10);
      *out++ = static_cast<char>(group >> 2);
    }
    // Padding may be missing altogether but not in part: "TQ" and "TQ==" are accepted, "TQ=" is
    // not.
    if (padding > 0 && filled + padding != 4) fail("wrong amount of Base64 padding");
    bytes.resize(static_cast<std::size_t>(out - begin));
  }
}
