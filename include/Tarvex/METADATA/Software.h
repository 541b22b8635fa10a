/*
 * Value record that pairs a program's name with its version as free text and inherits meta values;
 * neither text is checked or parsed.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A program that processed data: name, version and meta values.
  class Software : public MetaInfoInterface
  {
  public:
    Software() = default;
    Software(const String& name, const String& version) : name_(name), version_(version) {}

    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }
    const String& getVersion() const { return version_; }
    void setVersion(const String& version) { version_ = version; }

    // Member-wise, so the same program in two versions compares unequal.
    bool operator==(const Software& other) const = default;

  private:
    String name_;
    String version_;
  };
}
