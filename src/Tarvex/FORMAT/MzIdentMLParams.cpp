/*
 * Turns meta values into cvParam or userParam elements, and such elements, once read, back into
 * typed meta values. On writing, writeMetaValue picks the form: a list becomes a run of
 * userParams, a value that fits the PSI-MS term of its name a cvParam, anything else a single
 * userParam. On reading, readValue has to set the meta and list_type of a Param before
 * metaValuesOf joins neighbouring list entries into one value. Both directions share list_types
 * and isIntegerType, so a change to either alters what is written as well as how it is read.
 */
#include "MzIdentMLParams.h"

#include "MzIdentMLSupport.h"

#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>

#include <algorithm>
#include <array>

namespace Tarvex::Internal::MzIdentML
{
  namespace
  {
    using XRef = ControlledVocabulary::CVTerm::XRefType;

    /// The list types of userParams, by the DataValue type of the list.
    constexpr std::array<std::pair<DataValue::DataType, const char*>, 3> list_types{
        {{DataValue::STRING_LIST, "stringList"}, {DataValue::INT_LIST, "intList"}, {DataValue::DOUBLE_LIST, "floatList"}}};

    /// Terms that the reader takes as fields of the classes where they stand: a meta value of
    /// such a name is written as a userParam, so that it reads back as a meta value.
    bool isInterpretedTerm(const String& accession)
    {
      // A term added here is no longer written as a cvParam by termFor, even when the type of the
      // value fits it.
      static const std::set<String> terms{retention_time,  scan_start_time,  retention_time_seconds, protein_description,
                                          sequence_coverage, tolerance_plus, tolerance_minus,  no_threshold,
                                          "MS:1001211",    "MS:1001212",     "MS:1001255",     "MS:1001256"};
      return terms.count(accession) > 0;
    }

    bool isIntegerType(XRef type)
    {
      return type == XRef::XSD_INTEGER || type == XRef::XSD_NEGATIVE_INTEGER || type == XRef::XSD_POSITIVE_INTEGER ||
             type == XRef::XSD_NON_NEGATIVE_INTEGER || type == XRef::XSD_NON_POSITIVE_INTEGER;
    }

    /// The term of a meta value's name that can hold its value as a cvParam, or nullptr.
    const ControlledVocabulary::CVTerm* termFor(const String& name, const DataValue& value)
    {
      const String accession = termAccession(name);
      if (accession.empty() || isInterpretedTerm(accession)) return nullptr;
      const auto& term = psiMS().getTerm(accession);
      // The types have to match exactly. An integer under a term of decimal values gives nullptr
      // and is written as a userParam of type xsd:long; as a cvParam it would read back as a
      // decimal.
      switch (value.valueType())
      {
        case DataValue::INT_VALUE: return isIntegerType(term.xref_type) ? &term : nullptr;
        case DataValue::DOUBLE_VALUE: return term.xref_type == XRef::XSD_DECIMAL ? &term : nullptr;
        case DataValue::STRING_VALUE: return term.xref_type == XRef::XSD_STRING ? &term : nullptr;
        case DataValue::EMPTY_VALUE: return term.xref_type == XRef::NONE ? &term : nullptr;
        default: return nullptr;
      }
    }

    // Adds the unit to the element that is being written, so it has to be called after start and
    // before empty. For "UO:0000031" it writes unitCvRef "UO" and that accession, and unitName if
    // unitName() gives one.
    void addUnit(XMLWriter& xml, const String& unit_accession)
    {
      if (unit_accession.empty()) return;
      const String prefix = unit_accession.prefix(':');
      const String cv = prefix == "UO" ? "UO" : prefix == "MS" ? "PSI-MS" : prefix == "UNIMOD" ? "UNIMOD" : "";
      // A prefix other than the three known ones names no vocabulary to refer to; the accession is
      // still written, so the unit is kept when the file is read.
      if (!cv.empty()) xml.attribute("unitCvRef", cv);
      xml.attribute("unitAccession", unit_accession);
      const String name = unitName(unit_accession);
      if (!name.empty()) xml.attribute("unitName", name);
    }

    // The nullptr for a type that is no list is also the test by which writeMetaValue tells lists
    // from single values.
    const char* listTypeName(DataValue::DataType type)
    {
      for (const auto& [list, name] : list_types)
        if (list == type) return name;
      return nullptr;
    }

    // Expects a value of one of the three list types. The list [1, 2] named "x" becomes two
    // userParams, both with the name "x", the type "intList" and the unit of the list, with the
    // values 1 and 2.
    void writeList(XMLWriter& xml, const String& name, const DataValue& value)
    {
      const char* type = listTypeName(value.valueType());
      auto entry = [&]() -> XMLWriter& { return xml.start("userParam").attribute("name", name); };
      const auto finish = [&](XMLWriter& element) {
        addUnit(element.attribute("type", type), value.getUnit());
        element.empty();
      };
      std::size_t entries = 0;
      if (value.valueType() == DataValue::STRING_LIST)
        for (const String& item : value.toStringList()) finish(entry().attribute("value", item)), ++entries;
      if (value.valueType() == DataValue::INT_LIST)
        for (int item : value.toIntList()) finish(entry().attribute("value", item)), ++entries;
      if (value.valueType() == DataValue::DOUBLE_LIST)
        for (double item : value.toDoubleList()) finish(entry().attribute("value", item)), ++entries;
      // Without this element an empty list would leave no trace. It has a type but no value, by
      // which readListEntry tells it from a list with an entry.
      if (entries == 0) finish(entry());
    }

    /// A text that needs no declared type: a number when it is one, else a text; no value is
    /// an empty value.
    DataValue untypedValue(const Param& param)
    {
      if (!param.has_value || param.value.empty()) return DataValue();
      // With no declared type the number is read as a double, so "12" gives 12.0 and not an
      // integer.
      if (double number = 0.0; SAXHandler::readNumber(param.value, number)) return DataValue(number);
      return DataValue(param.value);
    }

    // What the text of a single value has to be. Types and terms are both mapped to it, so that
    // valueOfKind holds the conversion for userParams and cvParams alike.
    enum class Kind
    {
      text,
      integer,
      decimal,
      untyped
    };

    // A type that is not listed, such as "xsd:boolean", or a missing one is no error: the value is
    // then read as untyped, and "true" stays a text.
    Kind kindOfType(const String& type)
    {
      if (type == "xsd:string") return Kind::text;
      for (const char* integer : {"xsd:long", "xsd:int", "xsd:integer", "xsd:short", "xsd:nonNegativeInteger",
                                  "xsd:positiveInteger", "xsd:negativeInteger", "xsd:nonPositiveInteger"})
        if (type == integer) return Kind::integer;
      for (const char* decimal : {"xsd:double", "xsd:float", "xsd:decimal"})
        if (type == decimal) return Kind::decimal;
      return Kind::untyped;
    }

    Kind kindOfTerm(const String& accession)
    {
      // Accessions outside PSI-MS, such as those of UNIMOD, have no value type to go by. The check
      // comes first because getTerm is meant for terms that exist.
      if (!psiMS().exists(accession)) return Kind::untyped;
      const XRef type = psiMS().getTerm(accession).xref_type;
      if (isIntegerType(type)) return Kind::integer;
      if (type == XRef::XSD_DECIMAL) return Kind::decimal;
      return type == XRef::NONE ? Kind::untyped : Kind::text;
    }

    /// Digits with an optional sign (and blanks around them): a text that must read as an
    /// integer if it is to be a number at all.
    bool isIntegerText(std::string_view text)
    {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
      // A sign alone is no integer. "-12" passes, while "1e3" and "3.0" do not and are left to the
      // reading as a decimal.
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    /// The value of `text` as `kind`; false when a number is wanted and the text is none.
    bool valueOfKind(Kind kind, const Param& param, DataValue& value, String& expected)
    {
      switch (kind)
      {
        case Kind::text: value = DataValue(param.value); return true;
        case Kind::integer:
        case Kind::decimal:
        {
          // An integer stays one (within 64 bits); engines also give decimals and NaN for
          // terms of integer values, which are kept as numbers.
          expected = SAXHandler::numberKind<double>();
          long long integer = 0;
          double number = 0.0;
          if (kind == Kind::integer && isIntegerText(param.value))
          {
            // Digits that do not fit 64 bits fail here instead of falling through to the decimal
            // branch, where they would lose digits unnoticed.
            if (!SAXHandler::readNumber(param.value, integer)) return false;
            value = DataValue(integer);
            return true;
          }
          if (!SAXHandler::readNumber(param.value, number)) return false;
          value = DataValue(number);
          return true;
        }
        default: value = untypedValue(param); return true;
      }
    }

    // Sets list_type before anything can fail, since readValue uses it to see that the parameter
    // was handled as a list entry.
    bool readListEntry(Param& param, DataValue::DataType list_type, String& expected)
    {
      param.list_type = list_type;
      param.meta = DataValue();
      if (!param.has_value) return true; // the one entry of an empty list
      if (list_type == DataValue::STRING_LIST)
      {
        param.meta = DataValue(param.value);
        return true;
      }
      if (list_type == DataValue::INT_LIST)
      {
        int integer = 0;
        expected = SAXHandler::numberKind<int>();
        if (!SAXHandler::readNumber(param.value, integer)) return false;
        param.meta = DataValue(integer);
        return true;
      }
      double number = 0.0;
      expected = SAXHandler::numberKind<double>();
      if (!SAXHandler::readNumber(param.value, number)) return false;
      param.meta = DataValue(number);
      return true;
    }

    /// The entries of one list as they are read, joined into its value at the end.
    struct ListEntries
    {
      DataValue::DataType type = DataValue::EMPTY_VALUE;
      StringList texts;
      IntList integers;
      DoubleList numbers;

      void add(const DataValue& entry)
      {
        if (entry.isEmpty()) return; // the one entry of an empty list
        if (type == DataValue::STRING_LIST) texts.push_back(entry.toString());
        // The cast loses nothing, because readListEntry has read the entry as an int.
        if (type == DataValue::INT_LIST) integers.push_back(static_cast<int>(entry.toInt()));
        if (type == DataValue::DOUBLE_LIST) numbers.push_back(entry.toDouble());
      }

      // Meant for the three list types; the last return serves DOUBLE_LIST.
      DataValue value() const
      {
        if (type == DataValue::STRING_LIST) return DataValue(texts);
        if (type == DataValue::INT_LIST) return DataValue(integers);
        return DataValue(numbers);
      }
    };
  }

  // An accession that does not begin with "UNIMOD:" is given the cvRef "PSI-MS", whatever its own
  // prefix is.
  void cvParam(XMLWriter& xml, const String& accession, const String& name, const String& value,
               const String& unit_accession)
  {
    xml.start("cvParam")
        .attribute("cvRef", accession.hasPrefix("UNIMOD:") ? "UNIMOD" : "PSI-MS")
        .attribute("accession", accession)
        .attribute("name", name);
    if (!value.empty()) xml.attribute("value", value);
    addUnit(xml, unit_accession);
    xml.empty();
  }

  // Unlike the text form, this one writes the value in any case, so a score of 0 is not left out.
  void cvParam(XMLWriter& xml, const String& accession, const String& name, double value, const String& unit_accession)
  {
    xml.start("cvParam").attribute("cvRef", "PSI-MS").attribute("accession", accession).attribute("name", name).attribute("value", value);
    addUnit(xml, unit_accession);
    xml.empty();
  }

  void writeMetaValue(XMLWriter& xml, const String& name, const DataValue& value)
  {
    // Lists go first because they need several elements, while the code below opens one element
    // and closes it at the end.
    if (listTypeName(value.valueType()) != nullptr)
    {
      writeList(xml, name, value);
      return;
    }
    if (const auto* term = termFor(name, value))
    {
      xml.start("cvParam").attribute("cvRef", "PSI-MS").attribute("accession", term->id).attribute("name", name);
      if (!value.isEmpty()) xml.attribute("value", value);
    }
    else
    {
      xml.start("userParam").attribute("name", name);
      switch (value.valueType())
      {
        case DataValue::EMPTY_VALUE: break;
        case DataValue::INT_VALUE: xml.attribute("value", value.toInt()).attribute("type", "xsd:long"); break;
        case DataValue::DOUBLE_VALUE: xml.attribute("value", value.toDouble()).attribute("type", "xsd:double"); break;
        default: xml.attribute("value", value.toString()).attribute("type", "xsd:string");
      }
    }
    addUnit(xml, value.getUnit());
    xml.empty();
  }

  void writeMetaValues(XMLWriter& xml, const MetaInfoInterface& meta, const std::set<String>& skip)
  {
    for (const auto& [name, value] : meta.metaValues())
      if (skip.count(name) == 0) writeMetaValue(xml, name, value);
  }

  bool readValue(Param& param, String& expected)
  {
    bool ok = true;
    for (const auto& [list, type_name] : list_types)
      if (!param.is_cv && param.type == type_name) ok = readListEntry(param, list, expected);
    // A failed list entry has its list_type set and skips this step, so its false result is not
    // overwritten. The Param has to come in with list_type EMPTY_VALUE, as its default is.
    if (param.list_type == DataValue::EMPTY_VALUE)
      ok = valueOfKind(param.is_cv ? kindOfTerm(param.accession) : kindOfType(param.type), param, param.meta, expected);
    if (ok && !param.unit_accession.empty()) param.meta.setUnit(param.unit_accession);
    return ok;
  }

  // Keeps the order of the parameters. The stringList entries "a" and "b" named "x", followed by a
  // single value "y", give two pairs: "x" with the list [a, b], then "y".
  std::vector<std::pair<String, DataValue>> metaValuesOf(const std::vector<Param>& params)
  {
    std::vector<std::pair<String, DataValue>> values;
    ListEntries list;
    const Param* list_start = nullptr;
    // Fills in the placeholder pair of the open list. It relies on that pair still being the last
    // one, so it has to run before another pair is added. The unit is set anew because the joined
    // value is built from the bare entries.
    const auto finishList = [&] {
      if (list_start == nullptr) return;
      values.back().second = list.value();
      values.back().second.setUnit(list_start->unit_accession);
      list_start = nullptr;
    };
    for (const Param& param : params)
    {
      // A change of name or of list type starts a new list, and a single value in between also
      // ends the open one.
      const bool continues = list_start != nullptr && param.list_type == list_start->list_type && param.name == list_start->name;
      if (!continues) finishList();
      if (param.list_type == DataValue::EMPTY_VALUE)
      {
        values.emplace_back(param.name.empty() ? param.accession : param.name, param.meta);
        continue;
      }
      if (!continues)
      {
        list_start = &param;
        list = ListEntries{param.list_type, {}, {}, {}};
        values.emplace_back(param.name, DataValue());
      }
      list.add(param.meta);
    }
    // A list that runs up to the last parameter has no successor to close it.
    finishList();
    return values;
  }
}
