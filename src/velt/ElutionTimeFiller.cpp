// ElutionTimeFiller: sets the retention time of every identification whose "spectrum_reference"
// names a spectrum of a reference mzML file.
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/FileHandler.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzIdentMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <unordered_map>

using namespace Tarvex;

namespace
{
  // The source text and lines that the tool's exceptions name.
  constexpr const char* tool_source = "src/utils/ElutionTimeFiller";

  // Copies retention times from a reference peak map into identifications. After checking the
  // options, main_ loads the reference and reads proteins and peptides with the reader that
  // matches the input's type. It hands the map and the peptides to annotate_, which edits the
  // peptides in place, so the store step that follows writes the new times. The protein data goes
  // from load to store unchanged.
  class VELTElutionTimeFiller : public VELTBase
  {
  public:
    VELTElutionTimeFiller()
        : VELTBase("ElutionTimeFiller", "Annotates identification files that are missing the RT field", false, false, true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in_msref", "<file>", "", "Mass spectra file as reference input for RT lookup", true, false);
      setValidFormats_("in_msref", makeStringList("mzML"), true);
      registerInputFile_("in", "<file>", "", "Identifications without RT field", true, false);
      setValidFormats_("in", makeStringList("mzid,idXML"), true);
      registerOutputFile_("out", "<file>", "", "Output file (identifications).", true, false);
      setValidFormats_("out", makeStringList("mzid,idXML"), true);
    }

    ExitCodes main_(int, const char**) override
    {
      const String in_msref = getStringOption_("in_msref");
      const String out = getStringOption_("out");
      const String in = getStringOption_("in");
      if (in_msref.empty() || out.empty() || in.empty())
        return fail_(Exception::RequiredParameterNotGiven(tool_source, 120, "<unknown>", "in/out/in_msref"));

      // The type is checked before loading, so a wrong reference ends the run before any spectra
      // are parsed.
      if (FileHandler::getType(in_msref) != FileTypes::MZML)
        return fail_(Exception::IllegalArgument(tool_source, 136, "<unknown>", "wrong in_msref fileformat"));
      PeakMap reference;
      MzMLFile mzml;
      mzml.setLogType(log_type_);
      mzml.load(in_msref, reference);

      std::vector<ProteinIdentification> proteins;
      std::vector<PeptideIdentification> peptides;
      switch (FileHandler::getType(in))
      {
        case FileTypes::IDXML: IdXMLFile().load(in, proteins, peptides); break;
        case FileTypes::MZIDENTML: MzIdentMLFile().load(in, proteins, peptides); break;
        default: return fail_(Exception::IllegalArgument(tool_source, 151, "<unknown>", "wrong in fileformat"));
      }

      const size_t count = annotate_(reference, peptides);
      writeLog_("Annotated " + String(count) + " peptides.");

      // The writer is chosen from `out` alone, independently of the reader, so an idXML input can
      // be written as mzIdentML and the reverse.
      switch (FileHandler::getType(out))
      {
        case FileTypes::IDXML: IdXMLFile().store(out, proteins, peptides, ""); break;
        case FileTypes::MZIDENTML: MzIdentMLFile().store(out, proteins, peptides); break;
        default: return fail_(Exception::IllegalArgument(tool_source, 186, "<unknown>", "wrong out fileformat"));
      }
      return EXIT_OK;
    }

  private:
    /// Gives every identification the RT of the first spectrum whose native ID equals its
    /// "spectrum_reference" text; returns how many were given one.
    static size_t annotate_(const PeakMap& reference, std::vector<PeptideIdentification>& peptides)
    {
      // The index is built once, so each identification costs one hash lookup instead of a scan
      // over all spectra.
      std::unordered_map<String, double> rt_of_native_id;
      // emplace leaves an existing key alone: if two spectra with RT 10.0 and 20.0 share a native
      // ID, 10.0 stays. Assigning through [] would let the last one win.
      for (const auto& spectrum : reference) rt_of_native_id.emplace(spectrum.getNativeID(), spectrum.getRT());
      size_t count = 0;
      for (PeptideIdentification& id : peptides)
      {
        const String reference_id = id.getMetaValue(MetaValueKeys::spectrum_reference);
        auto found = rt_of_native_id.find(reference_id);
        // An identification without a match keeps whatever RT it came with, is not counted, and
        // still reaches the output.
        if (found == rt_of_native_id.end()) continue;
        // An RT that is already present is overwritten, so the count covers replaced times as well
        // as newly filled ones.
        id.setRT(found->second);
        ++count;
      }
      return count;
    }
  };
}

int main(int argc, char** argv)
{
  VELTElutionTimeFiller tool;
  return tool.main(argc, argv);
}
