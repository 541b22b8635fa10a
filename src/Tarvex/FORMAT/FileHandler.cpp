/*
 * Maps file types to names and file names to types through one table, type_names. getType cuts the
 * extension from the path and leaves the lookup to nameToType, judging by the name alone without
 * opening the file.
 */
#include <Tarvex/FORMAT/FileHandler.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace Tarvex
{
  namespace
  {
    struct TypeName
    {
      FileTypes::Type type;
      const char* name;
    };

    // The first entry of a type gives its name; further entries are other extensions of it.
    constexpr std::array<TypeName, 14> type_names{{
      {FileTypes::FEATUREXML, "featureXML"},
      {FileTypes::IDXML, "idXML"},
      {FileTypes::CONSENSUSXML, "consensusXML"},
      {FileTypes::MZML, "mzML"},
      {FileTypes::MZIDENTML, "mzIdentML"},
      {FileTypes::MZIDENTML, "mzid"},
      {FileTypes::MSP, "msp"},
      {FileTypes::CSV, "csv"},
      {FileTypes::TSV, "tsv"},
      {FileTypes::TXT, "txt"},
      {FileTypes::INI, "ini"},
      {FileTypes::FASTA, "fasta"},
      {FileTypes::FASTA, "fa"},
      {FileTypes::DAT, "dat"},
    }};

    std::string lower(std::string text)
    {
      // std::tolower is undefined for negative values, hence the unsigned char.
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      return text;
    }
  }

  String FileTypes::typeToName(Type type)
  {
    // The first match wins, so MZIDENTML is named "mzIdentML" and not "mzid".
    for (const TypeName& entry : type_names)
      if (entry.type == type) return entry.name;
    return "unknown";
  }

  FileTypes::Type FileTypes::nameToType(const String& name)
  {
    // Both sides are lowered, so "MZML" and "mzML" give the same type.
    const std::string wanted = lower(name);
    for (const TypeName& entry : type_names)
      if (lower(entry.name) == wanted) return entry.type;
    return UNKNOWN;
  }

  FileTypes::Type FileHandler::getType(const String& filename)
  {
    const std::string path = filename;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // In "/data.v2/run" the only dot belongs to a directory, so the file has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileTypes::UNKNOWN;
    return FileTypes::nameToType(path.substr(dot + 1));
  }
}
