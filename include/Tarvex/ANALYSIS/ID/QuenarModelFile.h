#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <functional>
#include <iosfwd>

namespace Tarvex
{
  /// The model file of the Quenar fragmentation model: a versioned text of the parameters and
  /// the running sums of the tables (docs/quenar-model.md), lines ending in LF, numbers in
  /// their shortest exact text, so that writing what was read gives the same bytes.
  struct QuenarModelFile
  {
    /// First line of a model file of this version.
    static constexpr const char* HEADER = "QuenarModel 1";

    static void write(std::ostream& os, const Param& parameters, const QuenarModelTables& tables);

    /// Reads a model file. `accept` takes the parameters read (the defaults fill in those the
    /// file leaves out); an Exception::InvalidParameter it throws makes the file refused.
    /// Throws Exception::ParseError naming `source_name`, the line and what is wrong.
    static QuenarModelTables read(std::istream& is, const String& source_name,
                                  const std::function<void(const Param&)>& accept);
  };
}
