/*
 * Builds the records on which the fragment model is trained. A model is read or initialised,
 * spectra are loaded, identifications from separate files are attached to them by retention time
 * and m/z, and filters then reduce the spectra to one record per peptide and charge. The steps
 * share one QuenarTrainingSet and depend on their order: the model's parameters supply the
 * accepted modifications and the length limit, and the filters see only identifications that are
 * already attached to a spectrum.
 */
#include <Tarvex/ANALYSIS/ID/QuenarTrainingSet.h>

#include <Tarvex/CHEMISTRY/ModificationDefinitionsSet.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/FileHandler.h>
#include <Tarvex/FORMAT/IdXMLFile.h>
#include <Tarvex/FORMAT/MSPFile.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <cmath>
#include <map>
#include <set>

namespace Tarvex
{
  namespace
  {
    void debugLine(const QuenarTrainingOptions& options, const String& text, int level)
    {
      // A callback receives the message whatever its level and can decide by itself; the global
      // debug level counts only when no callback is set.
      if (options.debug) options.debug(text, level);
      else if (getDebugLevel() >= level) Log_debug << text << std::endl;
    }

    void logLine(const QuenarTrainingOptions& options, const String& text)
    {
      if (options.log) options.log(text);
      else Log_info << text << std::endl;
    }

    void setUpModel(const QuenarTrainingOptions& options, QuenarModel& model)
    {
      // A model file takes precedence: options.model_parameters is not used then.
      if (!options.model_file.empty())
      {
        debugLine(options, "Reading model from file '" + options.model_file + "'", 1);
        model.readFromFile(options.model_file);
        return;
      }
      debugLine(options, "Initializing model", 1);
      model.setParameters(options.model_parameters);
      model.init(true);
    }

    void loadSpectra(const QuenarTrainingOptions& options, QuenarTrainingSet& result)
    {
      if (options.in.empty()) return;
      // The first file decides the format for the whole list. With a type other than MSP or mzML,
      // experiments stays empty and so no records arise.
      const FileTypes::Type type = FileHandler::getType(options.in[0]);
      debugLine(options, "File type of parameter 'in' estimated as '" + FileTypes::typeToName(type) + "'", 1);
      if (type == FileTypes::MSP)
      {
        debugLine(options, "Reading MSP file", 1);
        result.experiments.assign(options.in.size(), RichPeakMap());
        result.peptide_ids.assign(options.in.size(), {});
        for (size_t i = 0; i < options.in.size(); ++i)
        {
          MSPFile().load(options.in[i], result.peptide_ids[i], result.experiments[i]);
          RichPeakMap& experiment = result.experiments[i];
          const auto& ids = result.peptide_ids[i];
          // Spectra and identifications are paired by their order in the file, and pairing ends
          // with the shorter of the two lists.
          for (size_t l = 0; l < experiment.size() && l < ids.size(); ++l)
            experiment[l].getPeptideIdentifications().push_back(ids[l]);
        }
      }
      else if (type == FileTypes::MZML)
      {
        result.experiments.assign(options.in.size(), RichPeakMap());
        for (size_t i = 0; i < options.in.size(); ++i)
        {
          MzMLFile file;
          file.setLogType(options.log_type);
          PeakMap loaded;
          file.load(options.in[i], loaded);
          result.experiments[i] = withPeakType<RichPeak1D>(std::move(loaded));
        }
      }
    }

    bool passesScore(const PeptideIdentification& id, const PeptideHit& hit, const QuenarTrainingOptions& options)
    {
      if (!options.score_filtering) return true;
      const double score = hit.getScore();
      // The negated comparisons let a score equal to the threshold pass, and a NaN score too. With
      // a threshold of 0.05 and lower scores better, 0.05 is kept and 0.06 is dropped.
      if (id.isHigherScoreBetter()) return !(score < options.score_threshold);
      return !(score > options.score_threshold);
    }

    void collectRecords(const QuenarTrainingOptions& options, const ModificationDefinitionsSet& modifications,
                        size_t visible_depth, QuenarTrainingSet& result)
    {
      for (const RichPeakMap& experiment : result.experiments)
      {
        for (const auto& spectrum : experiment)
        {
          if (spectrum.getPeptideIdentifications().empty()) continue;
          // Only the first hit of the first identification counts. Nothing here sorts them, so the
          // order in which they were attached decides.
          const PeptideIdentification& id = spectrum.getPeptideIdentifications().front();
          if (id.getHits().empty()) continue;
          const PeptideHit& hit = id.getHits().front();
          if (!modifications.isCompatible(hit.getSequence())) continue;
          if (hit.getSequence().size() > visible_depth) continue;
          if (!passesScore(id, hit, options)) continue;
          if (hit.getCharge() < options.min_charge || hit.getCharge() > options.max_charge) continue;
          // Tested last, so that the message appears only for peptides that pass the other
          // filters.
          if (!hit.getSequence().hasMass())
          {
            logLine(options, "The peptide '" + hit.getSequence().toString() + "' of the spectrum '" + spectrum.getNativeID() +
                                 "' holds a residue without a mass (X) and is left out of the training set.");
            continue;
          }
          QuenarCrossValidation::Peptide record;
          record.sequence = hit.getSequence();
          record.charge = hit.getCharge();
          record.spectrum = spectrum;
          // The whole hit list goes along, although sequence and charge come from the first hit
          // alone.
          record.hits = id.getHits();
          result.records.push_back(std::move(record));
        }
      }
    }

    double totalIntensity(const MSSpectrum<RichPeak1D>& spectrum)
    {
      double total = 0.0;
      for (const RichPeak1D& peak : spectrum) total += static_cast<double>(peak.getIntensity());
      return total;
    }
  }

  // Discards what result held before. On OK it holds the model, its parameters, the loaded data
  // and the records; on UNEQUAL_FILE_COUNTS it is reset again, model included. Without files in
  // options.in there are no records, even if id_in is given.
  QuenarTrainingStatus buildTrainingPeptides(const QuenarTrainingOptions& options, QuenarTrainingSet& result)
  {
    result = QuenarTrainingSet();
    setUpModel(options, result.model);
    result.parameters = result.model.getParameters();
    const ModificationDefinitionsSet modifications(result.parameters.getValue("fixed_modifications").toStringList(),
                                                   result.parameters.getValue("variable_modifications").toStringList());
    loadSpectra(options, result);

    if (!options.id_in.empty())
    {
      result.protein_ids.assign(options.id_in.size(), {});
      // This replaces identifications read from MSP files in result.peptide_ids. The copies
      // already attached to spectra stay and precede those mapped below, so collectRecords reads
      // them first.
      result.peptide_ids.assign(options.id_in.size(), {});
      for (size_t i = 0; i < options.id_in.size(); ++i)
        IdXMLFile().load(options.id_in[i], result.protein_ids[i], result.peptide_ids[i]);
      if (!options.in.empty())
      {
        if (options.id_in.size() != options.in.size())
        {
          logLine(options, "If in parameter contains mzML files and id_in contains idXML files, the number should be "
                           "equal to allow mapping of the identification to the spectra");
          result = QuenarTrainingSet();
          return QuenarTrainingStatus::UNEQUAL_FILE_COUNTS;
        }
        IDMapper mapper;
        // File i of id_in belongs to file i of in; the equal counts checked above keep the index
        // valid for both lists.
        for (size_t i = 0; i < result.experiments.size(); ++i)
          mapIdentificationsToSpectra(mapper, result.experiments[i], result.peptide_ids[i], result.protein_ids[i]);
      }
    }

    const long long depth = result.parameters.getValue("visible_model_depth").toInt();
    // A negative depth becomes 0 before the cast. Cast directly, -1 would turn into the largest
    // size_t and lift the length limit.
    collectRecords(options, modifications, static_cast<size_t>(std::max(0LL, depth)), result);
    keepStrongestSpectrumPerPeptide(result.records);
    debugLine(options, "Number of (unique) peptides for training: " + String(static_cast<unsigned long>(result.records.size())), 1);
    return QuenarTrainingStatus::OK;
  }

  void mapIdentificationsToSpectra(IDMapper& mapper, RichPeakMap& experiment, const std::vector<PeptideIdentification>& ids,
                                   const std::vector<ProteinIdentification>& proteins)
  {
    mapper.checkHits_(ids);
    // Without identifications the experiment stays as it is; not even the proteins are added.
    if (ids.empty()) return;
    auto& experiment_proteins = experiment.getProteinIdentifications();
    experiment_proteins.insert(experiment_proteins.end(), proteins.begin(), proteins.end());

    std::multimap<double, size_t> spectra_by_rt;
    for (size_t i = 0; i < experiment.size(); ++i) spectra_by_rt.emplace(experiment[i].getRT(), i);
    std::multimap<double, size_t> ids_by_rt;
    size_t not_empty = 0;
    for (size_t i = 0; i < ids.size(); ++i)
    {
      if (ids[i].empty()) continue;
      ++not_empty;
      // Without a retention time an identification has no place in the RT order.
      if (ids[i].hasRT() && std::isfinite(ids[i].getRT())) ids_by_rt.emplace(ids[i].getRT(), i);
    }

    const double tolerance = mapper.getRTTolerance();
    std::set<size_t> assigned;
    // Spectra and identifications are both visited by rising retention time, so the window's start
    // only moves forward and one sweep covers them.
    auto window_start = ids_by_rt.begin();
    for (const auto& [rt, spectrum_index] : spectra_by_rt)
    {
      while (window_start != ids_by_rt.end() && window_start->first < rt - tolerance) ++window_start;
      auto& spectrum = experiment[spectrum_index];
      if (spectrum.getPrecursors().empty()) continue;
      const double precursor_mz = spectrum.getPrecursors().front().getMZ();
      // The lower edge belongs to the window, the upper one does not: with a tolerance of 5, a
      // spectrum at 100 accepts 95 but not 105. Matches are appended by rising retention time,
      // which decides the one that stands first for collectRecords.
      for (auto it = window_start; it != ids_by_rt.end() && it->first < rt + tolerance; ++it)
      {
        const PeptideIdentification& id = ids[it->second];
        if (!mapper.isMatch_(0.0, id.getMZ(), precursor_mz)) continue;
        spectrum.getPeptideIdentifications().push_back(id);
        // An identification may be attached to several spectra; the set counts it once.
        assigned.insert(it->second);
      }
    }

    // Empty identifications, and those without a retention time, count as unassigned too. Of 10
    // identifications with 2 empty and 6 assigned, the lines report 6, 4 and 2.
    Log_info << "Peptides assigned to a precursor: " << assigned.size() << '\n'
             << "             Unassigned peptides: " << ids.size() - assigned.size() << '\n'
             << "       Unmapped (empty) peptides: " << ids.size() - not_empty << '\n';
  }

  void keepStrongestSpectrumPerPeptide(std::vector<QuenarCrossValidation::Peptide>& records)
  {
    // The maps also fix the order of the output: by sequence, then by charge, instead of the order
    // of the files.
    std::map<AASequence, std::map<int, std::vector<size_t>>> groups;
    for (size_t i = 0; i < records.size(); ++i) groups[records[i].sequence][records[i].charge].push_back(i);
    std::vector<QuenarCrossValidation::Peptide> kept;
    for (const auto& [sequence, by_charge] : groups)
    {
      for (const auto& [charge, members] : by_charge)
      {
        size_t strongest = members.front();
        double strongest_total = totalIntensity(records[strongest].spectrum);
        for (size_t member : members)
        {
          const double total = totalIntensity(records[member].spectrum);
          // The strict comparison keeps the earliest record when totals are equal.
          if (total > strongest_total)
          {
            strongest = member;
            strongest_total = total;
          }
        }
        kept.push_back(records[strongest]);
      }
    }
    records = std::move(kept);
  }

  std::vector<int> synthesisCharges(int hit_charge, int min_charge, int max_charge)
  {
    // A known charge is used alone, even outside the range. A charge of 0 stands for unknown and
    // yields the range with both ends: 2 to 4 gives {2, 3, 4}, and a minimum above the maximum
    // gives an empty list.
    if (hit_charge != 0) return {hit_charge};
    std::vector<int> charges;
    for (int charge = min_charge; charge <= max_charge; ++charge) charges.push_back(charge);
    return charges;
  }
}
