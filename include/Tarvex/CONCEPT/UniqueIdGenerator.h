#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstdint>

namespace Tarvex
{
  /// Source of the 64-bit unique ids of features, consensus features and maps. Id 0 means
  /// "no id" and is never handed out.
  class UniqueIdGenerator
  {
  public:
    /// A fresh random non-zero id from one process-wide generator; safe from several threads.
    static std::uint64_t getUniqueId();

    /// Restarts the generator from `seed`, so that the following ids repeat from run to run.
    static void setSeed(std::uint64_t seed);

    /// The id of a text: the same text gives the same non-zero id in every run and on every
    /// machine, different texts give different ids (the first 64 bits of the text's SHA-256).
    static std::uint64_t idFromText(const String& text);
  };
}
