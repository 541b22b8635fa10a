#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstdint>

namespace Tarvex
{
  /// A 64-bit unique id; 0 (INVALID) means the object has none.
  class UniqueIdInterface
  {
  public:
    static constexpr std::uint64_t INVALID = 0;

    static bool isValid(std::uint64_t id) { return id != INVALID; }

    std::uint64_t getUniqueId() const { return unique_id_; }
    bool hasValidUniqueId() const { return isValid(unique_id_); }
    bool hasInvalidUniqueId() const { return !isValid(unique_id_); }
    void clearUniqueId() { unique_id_ = INVALID; }

    /// Assigns a fresh random id (UniqueIdGenerator) and returns it.
    std::uint64_t setUniqueId();
    void setUniqueId(std::uint64_t id) { unique_id_ = id; }
    /// Assigns the stable id of `text` (UniqueIdGenerator::idFromText): "Manual_0" gives the
    /// same id in every run, "Manual_1" another one.
    void setUniqueId(const String& text);
    void setUniqueId(const char* text) { setUniqueId(String(text)); }
    /// Assigns a fresh id only when there is none; returns whether it did.
    bool ensureUniqueId();

    bool operator==(const UniqueIdInterface& other) const = default;

  protected:
    std::uint64_t unique_id_ = INVALID;
  };
}
