#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <vector>

namespace Tarvex
{
  /// One scan that contributed to a spectrum.
  class Acquisition : public MetaInfoInterface
  {
  public:
    const String& getIdentifier() const { return identifier_; }
    void setIdentifier(const String& id) { identifier_ = id; }

    bool operator==(const Acquisition& other) const = default;

  private:
    String identifier_;
  };

  /// The scans of a spectrum and how they were combined.
  class AcquisitionInfo : public std::vector<Acquisition>, public MetaInfoInterface
  {
  public:
    const String& getMethodOfCombination() const { return method_of_combination_; }
    void setMethodOfCombination(const String& method) { method_of_combination_ = method; }

    bool operator==(const AcquisitionInfo& other) const = default;

  private:
    String method_of_combination_;
  };
}
