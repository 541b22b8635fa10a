// FragPredictorSearch: identifies the MS2 spectra of an mzML file among the tryptic peptides of a
// peptide database with the Quenar fragmentation model and writes idXML.
#include "FragPredictorSearchAlgorithm.h"

#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>
#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/APPLICATIONS/VELTBase.h>
#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>

using namespace Tarvex;
using namespace Tarvex::FragPredictorSearchAlgorithm;

namespace
{
  constexpr const char* run_identifier = "Quenar_";

  /// Spectra that are searched: MS2 (MS level 0 is taken for 2).
  bool isSearched(const MSSpectrum<RichPeak1D>& spectrum)
  {
    return spectrum.getMSLevel() == 2;
  }

  StringList modificationTexts(const String& text)
  {
    StringList pieces;
    text.split(',', pieces);
    StringList texts;
    for (String piece : pieces)
    {
      piece.trim();
      if (!piece.empty()) texts.push_back(piece);
    }
    return texts;
  }

  class VELTFragPredictorSearch : public VELTBase
  {
  public:
    VELTFragPredictorSearch()
        : VELTBase("FragPredictorSearch", "performs a peptide/protein identification with the Quenar engine", true, false,
                   true, "")
    {
    }

  protected:
    void declareOptions_() override
    {
      registerInputFile_("in", "<file>", "", "input file in MzML format", true, false);
      setValidFormats_("in", makeStringList("mzML"), true);
      registerOutputFile_("out", "<file>", "", "output file in idXML format", true, false);
      setValidFormats_("out", makeStringList("idXML"), true);
      registerInputFile_("model_file", "<file", "", "the model file of the QuenarModel", true, false);
      registerInputFile_("peptide_db_file", "<file>", "",
                         "a file which should contain peptides in the format\n"
                         "DFPIANGER 1019.09 1\n"
                         "where the first column is the peptide, the second the m/z\n"
                         "the third the charge. As a alternative the sequence file\n"
                         "may contain only peptide sequences each in a separate line\n"
                         "repectively",
                         true, false);
      registerDoubleOption_("precursor_mass_tolerance", "<tol>", 2.0, "the precursor mass tolerance", false, false);
      registerDoubleOption_("peak_mass_tolerance", "<tol>", 1.0, "the peak mass tolerance", false, false);
      registerIntOption_("max_pre_candidates", "<int>", 200, "number of candidates that are used for precise scoring",
                         false, false);
      registerIntOption_("max_candidates", "<int>", 20, "number of candidates that are reported by Quenar", false, false);
      registerDoubleOption_("upper_mz", "<double>", 2000.0, "upper mz interval endpoint", false, false);
      registerDoubleOption_("lower_mz", "<double>", 200.0, "lower mz interval endpoint", false, false);
      registerStringOption_("fixed_modifications", "<mods>", "", "monoisotopic_mass@residues e.g.: 57.021464@C", false,
                            false);
      addEmptyLine_();

      registerVELTSubsection_("model", "Parameters of QuenarModel");
      registerDoubleOption_("model:charge_directed_threshold", "<double>", 0.3, "bla", false, false);
      registerDoubleOption_("model:charge_remote_threshold", "<double>", 0.2, "bla", false, false);
      registerDoubleOption_("model:charge_loss_factor", "<double>", 0.5, "bla", false, false);
      registerDoubleOption_("model:min_y_ion_intensity", "<double>", 0.2, "", false, false);
      registerDoubleOption_("model:min_b_ion_intensity", "<double>", 0.15, "", false, false);
      registerDoubleOption_("model:min_a_ion_intensity", "<double>", 0.05, "", false, false);
      registerDoubleOption_("model:min_y_loss_intensity", "<double>", 0.05, "", false, false);
      registerDoubleOption_("model:min_b_loss_intensity", "<double>", 0.02, "", false, false);
      registerIntOption_("model:visible_model_depth", "<int>", 30, "bla", false, false);
      registerIntOption_("model:model_depth", "<int>", 4, "bla", false, false);
      addEmptyLine_();

      registerVELTSubsection_("scoring", "Parameters of QuenarScoring");
      registerFlag_("scoring:use_local_scoring", "...", false);
      registerFlag_("scoring:do_not_use_evalue_scoring", "...", false);
      registerIntOption_("scoring:survival_function_bin_size", "<int>", 20, "...", false, false);
      registerDoubleOption_("scoring:global_linear_fitting_threshold", "<double>", 0.1, "...", false, false);
      registerDoubleOption_("scoring:local_linear_fitting_threshold", "<double>", 0.5, "...", false, false);
      addEmptyLine_();
    }

    ExitCodes main_(int, const char**) override
    {
      const String in = getStringOption_("in");
      const String out = getStringOption_("out");
      PeakMap loaded;
      MzMLFile mzml;
      mzml.setLogType(log_type_);
      mzml.load(in, loaded);
      RichPeakMap experiment = withPeakType<RichPeak1D>(std::move(loaded));
      writeDebug_("Data set contains " + String(experiment.size()) + " spectra", 1);

      writeDebug_("Reading model file", 2);
      auto model = std::make_unique<QuenarModel>();
      model->readFromFile(getStringOption_("model_file"));
      model->setParameters(modelParameters_(model->getParameters()));

      for (auto& spectrum : experiment)
      {
        if (spectrum.getMSLevel() != 0) continue;
        writeLog_("Warning: MSLevel is 0, assuming MSLevel 2");
        spectrum.setMSLevel(2);
      }
      const CandidateTable table = candidateTable_(experiment);

      FragPredictorSearch engine;
      engine.setModel(model.get());
      engine.setParameters(engineParameters_(engine.getParameters()));

      std::vector<PeptideIdentification> identifications;
      std::set<String> accessions;
      const size_t spectra = experiment.size();
      for (size_t k = 0; k < spectra; ++k)
      {
        const MSSpectrum<RichPeak1D>& spectrum = experiment[k];
        if (!isSearched(spectrum)) continue;
        writeDebug_(String(k) + "/" + String(spectra), 1);
        PeptideIdentification identification;
        identification.setRT(spectrum.getRT());
        if (spectrum.getPrecursors().empty())
        {
          // Kept without hits, so that the identifications stay paired with the MS2 spectra.
          writeLog_("Warning: MS2 spectrum " + String(k) + " ('" + spectrum.getNativeID() +
                    "') has no precursor; it is not searched");
          identifications.push_back(identification);
          continue;
        }
        const double precursor_mz = spectrum.getPrecursors().front().getMZ();
        const std::map<String, unsigned int> candidates = candidateMap(table, precursor_mz);
        std::cerr << "#cand=" << candidates.size() << "\n";
        engine.getIdentification(candidates, identification, spectrum);
        identification.setRT(spectrum.getRT());
        identification.setMZ(precursor_mz);
        for (const String& accession : addPeptideEvidences(table, precursor_mz, identification)) accessions.insert(accession);
        identifications.push_back(identification);
        if (identification.getHits().empty()) continue;
        const PeptideHit& best = identification.getHits().front();
        std::cerr << precursor_mz << " " << best.getSequence().getAverageWeight(Residue::Full, 0) << "\n";
        writeDebug_(best.getSequence().toString() + " (z=" + String(best.getCharge()) + "), score=" + String(best.getScore()), 10);
      }

      const bool evalue_scoring = !getFlag_("scoring:do_not_use_evalue_scoring");
      if (evalue_scoring)
      {
        QuenarScoring scoring;
        scoring.setParameters(scoringParameters_(scoring.getParameters()));
        scoring.getScores(identifications);
      }
      keepBestHits(identifications, static_cast<unsigned int>(getIntOption_("max_candidates")));
      model.reset();

      for (PeptideIdentification& identification : identifications)
      {
        identification.setIdentifier(run_identifier);
        // E-values: lower is better; the engine's own scores: higher is better.
        identification.setHigherScoreBetter(!evalue_scoring);
      }

      ProteinIdentification run;
      run.setDateTime(DateTime::now());
      run.setSearchEngine("Quenar");
      run.setSearchEngineVersion("beta");
      run.setSearchParameters(searchParameters_());
      run.setIdentifier(run_identifier);
      run.setSpectraFiles({in}); // names the spectra of "spectrum_reference" for other tools
      run.setScoreType(evalue_scoring ? "E-value" : FragPredictorSearch::SCORE_TYPE);
      run.setHigherScoreBetter(!evalue_scoring);
      for (const String& accession : accessions) run.insertHit(ProteinHit(0.0, 0, accession));
      IdXMLFile().store(out, {run}, identifications, "");
      return EXIT_OK;
    }

  private:
    Param modelParameters_(Param parameters) const
    {
      for (const char* name : {"upper_mz", "lower_mz"}) parameters.setValue(name, getDoubleOption_(name), "");
      for (const char* name : {"charge_directed_threshold", "charge_remote_threshold", "min_y_ion_intensity",
                               "min_b_ion_intensity", "min_a_ion_intensity", "min_y_loss_intensity",
                               "min_b_loss_intensity", "charge_loss_factor"})
      {
        parameters.setValue(name, getDoubleOption_(String("model:") + name), "");
      }
      for (const char* name : {"visible_model_depth", "model_depth"})
      {
        parameters.setValue(name, getIntOption_(String("model:") + name), "");
      }
      // The model keeps its modifications as a list.
      parameters.setValue("fixed_modifications", modificationTexts(getStringOption_("fixed_modifications")), "");
      return parameters;
    }

    Param engineParameters_(Param parameters) const
    {
      parameters.setValue("precursor_mass_tolerance", getDoubleOption_("precursor_mass_tolerance"), "");
      parameters.setValue("peak_mass_tolerance", getDoubleOption_("peak_mass_tolerance"), "");
      parameters.setValue("max_candidates", getIntOption_("max_pre_candidates"), "");
      parameters.setValue("use_evalue_scoring", 0, "");
      parameters.setValue("fixed_modifications", getStringOption_("fixed_modifications"), "");
      return parameters;
    }

    Param scoringParameters_(Param parameters) const
    {
      parameters.setValue("use_local_scoring", getFlag_("scoring:use_local_scoring") ? 1 : 0, "");
      parameters.setValue("survival_function_bin_size", getIntOption_("scoring:survival_function_bin_size"), "");
      for (const char* name : {"global_linear_fitting_threshold", "local_linear_fitting_threshold"})
      {
        parameters.setValue(name, getDoubleOption_(String("scoring:") + name), "");
      }
      return parameters;
    }

    /// The finder's candidates for the masses of every searched spectrum with a precursor.
    CandidateTable candidateTable_(const RichPeakMap& experiment) const
    {
      writeDebug_("Reading sequence db", 2);
      auto finder = std::make_unique<SuffixArrayPeptideFinder>(getStringOption_("peptide_db_file"), "trypticCompressed",
                                                               WeightWrapper::AVERAGE);
      finder->setTolerance(getDoubleOption_("precursor_mass_tolerance"));
      finder->setNumberOfModifications(0);
      finder->setUseTags(false);
      std::vector<const ResidueModification*> fixed;
      for (const String& text : modificationTexts(getStringOption_("fixed_modifications")))
      {
        for (const ResidueModification* modification : ModificationsDB::getInstance().fromSearchParameter(text))
        {
          fixed.push_back(modification);
        }
      }
      finder->setFixedModifications(fixed);

      std::vector<double> masses;
      for (const auto& spectrum : experiment)
      {
        if (!isSearched(spectrum) || spectrum.getPrecursors().empty()) continue;
        for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge)
        {
          masses.push_back(candidateMass(spectrum.getPrecursors().front().getMZ(), charge));
        }
      }
      std::sort(masses.begin(), masses.end());

      std::cerr << "Getting candidates from SA..." << std::flush;
      std::vector<std::vector<SuffixArrayPeptideFinder::Candidate>> result;
      finder->getCandidates(result, masses);
      std::cerr << "done\n";
      CandidateTable table;
      for (size_t i = 0; i < masses.size(); ++i) table[masses[i]] = std::move(result[i]);
      return table;
    }

    ProteinIdentification::SearchParameters searchParameters_() const
    {
      ProteinIdentification::SearchParameters parameters;
      parameters.db = getStringOption_("peptide_db_file");
      parameters.db_version = "";
      parameters.taxonomy = "";
      parameters.charges = "+1, +2, +3";
      parameters.fixed_modifications = modificationTexts(getStringOption_("fixed_modifications"));
      // What the search did: average masses of trypsin's peptides with up to one missed cleavage.
      parameters.mass_type = ProteinIdentification::AVERAGE;
      parameters.missed_cleavages = 1;
      parameters.digestion_enzyme = ProteinIdentification::TRYPSIN;
      parameters.fragment_mass_tolerance = getDoubleOption_("peak_mass_tolerance");
      parameters.precursor_mass_tolerance = getDoubleOption_("precursor_mass_tolerance");
      return parameters;
    }
  };
}

int main(int argc, char** argv)
{
  VELTFragPredictorSearch tool;
  return tool.main(argc, argv);
}
