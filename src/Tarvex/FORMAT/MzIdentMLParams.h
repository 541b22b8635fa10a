#pragma once

// Parameters (cvParam, userParam) of mzIdentML and the meta values they hold, in both
// directions: one rule for the types, lists and units of meta values.

#include <Tarvex/FORMAT/XMLWriter.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <set>
#include <utility>
#include <vector>

namespace Tarvex::Internal::MzIdentML
{
  /// A parameter as read, with the meta value it holds (set by readValue).
  struct Param
  {
    String accession;
    String name;
    String value;
    bool has_value = false;
    String unit_accession;
    String unit_name;
    String type;
    bool is_cv = false;
    DataValue meta;
    /// For an entry of a list: the list's type (DataValue::STRING_LIST, ...); EMPTY_VALUE else.
    DataValue::DataType list_type = DataValue::EMPTY_VALUE;
  };

  /// A cvParam with a text value, which is left out when empty, and an optional unit.
  void cvParam(XMLWriter& xml, const String& accession, const String& name, const String& value = "",
               const String& unit_accession = "");
  void cvParam(XMLWriter& xml, const String& accession, const String& name, double value,
               const String& unit_accession = "");
  /// A userParam of a text, number or truth value with its xsd type.
  template <typename Value>
  void userParam(XMLWriter& xml, const String& name, const Value& value, const char* type)
  {
    xml.start("userParam").attribute("name", name).attribute("value", value).attribute("type", type).empty();
  }

  /// Writes a meta value as a parameter. A value whose name is a current PSI-MS term of the
  /// value's type (a number for a term of decimal or integer values, a text for one of text
  /// values, no value for a term without values) is that term's cvParam; any other is a
  /// userParam of type xsd:string, xsd:long or xsd:double, or without type and value when
  /// empty. A list is one userParam per entry, all of its name and of the type "stringList",
  /// "intList" or "floatList" (an empty list: one such userParam without value). A unit is
  /// written as unitAccession, with its vocabulary and name where known.
  void writeMetaValue(XMLWriter& xml, const String& name, const DataValue& value);
  /// Every meta value of `meta` whose key is not in `skip`, in key order.
  void writeMetaValues(XMLWriter& xml, const MetaInfoInterface& meta, const std::set<String>& skip = {});

  /// Sets `param.meta` (and `param.list_type` for an entry of a list) from its text by the
  /// rule of writeMetaValue: the type a userParam names or the value type of the PSI-MS term
  /// of a cvParam decides; without either a number stays a number and any other text a
  /// text. False, with what the value should be in `expected`, when a value that must be a
  /// number is none or is beyond its type ("1e400").
  bool readValue(Param& param, String& expected);

  /// The meta values of parameters read by readValue, in order, the entries of one list
  /// joined.
  std::vector<std::pair<String, DataValue>> metaValuesOf(const std::vector<Param>& params);
}
