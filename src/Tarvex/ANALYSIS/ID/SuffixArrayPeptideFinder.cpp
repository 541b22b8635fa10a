/*
 * Finds the peptides of a database whose mass lies within a tolerance of given masses. The
 * constructor reads the database into one long residue string, which proteins and peptides refer
 * to by offset and length, then digests the proteins with trypsin and builds a list of peptides
 * sorted by mass. Queries are binary searches in that list. Changing the fixed modifications or
 * the missed cleavages rebuilds the list, whereas the tolerance takes effect only at query time.
 */
#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>

#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>

namespace Tarvex
{
  namespace
  {
    // NaN carries through sums, so a single residue of unknown mass marks the whole peptide as
    // having none.
    constexpr double NO_MASS = std::numeric_limits<double>::quiet_NaN();

    [[noreturn]] void throwLineError(const String& filename, size_t line_number, const String& line, const String& what)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, line.substr(0, 80),
                                  "peptide database '" + filename + "', line " + String(static_cast<unsigned long>(line_number)) + ": " + what);
    }

    std::vector<String> whitespaceFields(const String& line)
    {
      std::vector<String> fields;
      std::istringstream stream(line);
      std::string field;
      while (stream >> field) fields.emplace_back(field);
      return fields;
    }

    /// Residue masses in a chain by one-letter code; NaN for letters without a known mass.
    std::array<double, 128> residueMassTable(const WeightWrapper& weights)
    {
      std::array<double, 128> table;
      table.fill(NO_MASS);
      for (char code = 'A'; code <= 'Z'; ++code)
      {
        const Residue* residue = ResidueDB::getInstance().getResidue(code);
        // X stands for an unknown residue, so it keeps NaN whatever the residue database returns
        // for it.
        if (residue != nullptr && code != 'X') table[static_cast<unsigned char>(code)] = weights.getWeight(*residue);
      }
      return table;
    }

    /// Positions after which trypsin cuts, with the start and end of the protein.
    std::vector<uint64_t> trypticBounds(std::string_view protein)
    {
      std::vector<uint64_t> bounds{0};
      // The last residue is left out because the protein's end is added separately, which avoids
      // an empty final piece. AKRPGK gives 0, 2, 6: a cut after K, none between R and P, and so
      // the pieces AK and RPGK.
      for (size_t i = 0; i + 1 < protein.size(); ++i)
      {
        if ((protein[i] == 'K' || protein[i] == 'R') && protein[i + 1] != 'P') bounds.push_back(i + 1);
      }
      if (!protein.empty()) bounds.push_back(protein.size());
      return bounds;
    }
  }

  // The mass table and the termini mass are computed from weights_, which therefore has to be
  // declared before them in the class. Both must be ready before the database is read, since
  // peptide lines get their mass during reading.
  SuffixArrayPeptideFinder::SuffixArrayPeptideFinder(const String& database, const String& method,
                                                     WeightWrapper::WEIGHTMODE weight_mode)
      : weights_(weight_mode), residue_mass_(residueMassTable(weights_)), termini_mass_(weights_.getWaterWeight())
  {
    if (method != "trypticCompressed")
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the peptide finder's one method is 'trypticCompressed'", method);
    }
    readDatabase_(database);
    index_();
  }

  void SuffixArrayPeptideFinder::setTolerance(double tolerance)
  {
    // The negated comparison also catches NaN, which would make each search window meaningless.
    if (!(tolerance >= 0.0) || std::isinf(tolerance))
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the mass tolerance is a finite number of Da, at least 0", String(tolerance));
    }
    tolerance_ = tolerance;
  }

  void SuffixArrayPeptideFinder::setNumberOfModifications(unsigned int count)
  {
    if (count != 0)
    {
      throw Exception::NotImplemented(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "the peptide finder searches unmodified peptides only (0 modifications)");
    }
  }

  void SuffixArrayPeptideFinder::setUseTags(bool use_tags)
  {
    if (use_tags)
    {
      throw Exception::NotImplemented(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "the peptide finder does not filter candidates by sequence tags");
    }
  }

  // Replaces the earlier fixed modifications rather than adding to them: both mass tables start
  // again from the unmodified weights. A shift of 57.02 on C then adds 114.04 to a peptide with
  // two Cs.
  void SuffixArrayPeptideFinder::setFixedModifications(const std::vector<const ResidueModification*>& modifications)
  {
    fixed_modifications_.clear();
    residue_mass_ = residueMassTable(weights_);
    termini_mass_ = weights_.getWaterWeight();
    const bool mono = weights_.getWeightMode() == WeightWrapper::MONO;
    for (const ResidueModification* modification : modifications)
    {
      const double delta = mono ? modification->getDiffMonoMass() : modification->getDiffAverageMass();
      const unsigned char origin = static_cast<unsigned char>(modification->getOrigin()) & 127;
      if (modification->isTerminal())
      {
        // A terminal shift goes into the mass that each peptide gets once, not into a residue's.
        termini_mass_ += delta;
      }
      else if (modification->getTermSpecificity() == ResidueModification::ANYWHERE && origin != 'X')
      {
        residue_mass_[origin] += delta;
      }
      else
      {
        // Modifications that the mass tables cannot express are also kept out of
        // fixed_modifications_, so peptideLineMass_ applies the same set to modified peptides.
        continue;
      }
      fixed_modifications_.push_back(modification);
    }
    for (Protein& protein : proteins_)
    {
      // Peptide lines store their mass and must be recomputed before indexing; digested proteins
      // get theirs inside index_().
      if (!protein.digested) protein.mass = peptideLineMass_(String(residues_.substr(protein.begin, protein.length)));
    }
    index_();
  }

  // The text of a modified peptide holds more than residue letters, so adding up its characters
  // would give a wrong mass. Such a peptide is weighed as a parsed sequence, with the fixed
  // modifications applied to it.
  double SuffixArrayPeptideFinder::peptideLineMass_(const String& text) const
  {
    AASequence peptide = AASequence::fromString(text);
    if (!peptide.isModified()) return chainMass_(text) + termini_mass_;
    for (const ResidueModification* modification : fixed_modifications_) peptide.applyFixedModification(*modification);
    return weights_.getWeight(peptide);
  }

  void SuffixArrayPeptideFinder::setMaxMissedCleavages(unsigned int count)
  {
    if (count == max_missed_cleavages_) return;
    max_missed_cleavages_ = count;
    index_();
  }

  // Accepts FASTA entries, bare sequences and lines of peptide, m/z and charge, even mixed in one
  // file. Blank lines and lines starting with a semicolon are skipped.
  void SuffixArrayPeptideFinder::readDatabase_(const String& filename)
  {
    if (!std::filesystem::exists(filename.c_str()))
    {
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    std::ifstream in(filename.c_str(), std::ios::binary);
    // Opening a directory as a stream can succeed on some platforms, hence the separate test.
    if (!in || std::filesystem::is_directory(filename.c_str()))
    {
      throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    String accession;          // of the last FASTA header
    bool seen_header = false;
    bool open_protein = false; // the next sequence line continues the last protein
    std::string raw;
    for (size_t line_number = 1; std::getline(in, raw); ++line_number)
    {
      String line(raw);
      line.trim();
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '>')
      {
        std::vector<String> words = whitespaceFields(line.substr(1));
        // Only the first word of a header is kept. An accession thus holds no spaces, on which
        // getAccessions relies when it splits the joined list.
        accession = words.empty() ? String() : words.front();
        seen_header = true;
        proteins_.push_back(Protein{accession, residues_.size(), 0, true, NO_MASS});
        open_protein = true;
        continue;
      }
      std::vector<String> fields = whitespaceFields(line);
      if (fields.size() == 1)
      {
        if (!open_protein) proteins_.push_back(Protein{accession, residues_.size(), 0, true, NO_MASS});
        // After a header, further sequence lines extend the same protein. In a file without
        // headers this stays false, so two lines make two proteins with empty accessions.
        open_protein = seen_header;
        addSequenceLine_(filename, line_number, line);
      }
      else if (fields.size() == 3)
      {
        addPeptideLine_(filename, line_number, fields, accession);
        // The peptide's text now ends the residue string. Extending the protein before it would
        // take that text into its range, so the next sequence line starts a new entry, under the
        // same accession.
        open_protein = false;
      }
      else
      {
        throwLineError(filename, line_number, line,
                       "expected a sequence, or a peptide with its m/z and charge, not " +
                           String(static_cast<unsigned long>(fields.size())) + " fields");
      }
    }
    if (in.bad()) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    // Headers alone create entries of length 0, so the number of entries does not show whether
    // there is anything to search.
    bool any_residue = std::any_of(proteins_.begin(), proteins_.end(), [](const Protein& p) { return p.length > 0; });
    if (!any_residue) throw Exception::FileEmpty(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
  }

  // Appends to the last protein, which the caller has to create first. A stop mark is dropped at
  // the end of a line but is an error inside it.
  void SuffixArrayPeptideFinder::addSequenceLine_(const String& filename, size_t line_number, String line)
  {
    if (line.back() == '*') line.pop_back();
    line.toUpper();
    for (char c : line)
    {
      if (c < 'A' || c > 'Z') throwLineError(filename, line_number, line, "a sequence holds letters only");
    }
    residues_ += line;
    proteins_.back().length += line.size();
  }

  void SuffixArrayPeptideFinder::addPeptideLine_(const String& filename, size_t line_number,
                                                 const std::vector<String>& fields, const String& accession)
  {
    AASequence peptide;
    try
    {
      peptide = AASequence::fromString(fields[0]);
      // The m/z and charge are only checked to be numbers; their values are not used, as the mass
      // is computed from the peptide.
      fields[1].toDouble();
      fields[2].toInt();
    }
    catch (const Exception::BaseException& e)
    {
      throwLineError(filename, line_number, fields[0] + " " + fields[1] + " " + fields[2],
                     String("expected a peptide, its m/z and charge: ") + e.what());
    }
    if (peptide.empty()) throwLineError(filename, line_number, fields[0], "the peptide is empty");
    // Storing the parsed form rather than the input gives different spellings of one peptide the
    // same text, which index_() compares.
    String text = peptide.toString();
    // Unmodified peptides are summed like digested ones, so that equal texts get equal masses.
    const double mass = peptideLineMass_(text);
    proteins_.push_back(Protein{accession, residues_.size(), text.size(), false, mass});
    residues_ += text;
  }

  // Sums the residues without the termini, which callers add once for each peptide. The mask keeps
  // the index inside the table's 128 entries.
  double SuffixArrayPeptideFinder::chainMass_(std::string_view residues) const
  {
    double mass = 0.0;
    for (char c : residues) mass += residue_mass_[static_cast<unsigned char>(c) & 127];
    return mass;
  }

  // Rebuilds the peptide list from proteins_ and the current masses. Occurrences are collected
  // first, then sorted and merged, so that each peptide is stored once with its proteins.
  void SuffixArrayPeptideFinder::index_()
  {
    struct Occurrence
    {
      double mass;
      uint64_t begin;
      uint32_t length;
      uint32_t protein;
    };
    std::vector<Occurrence> occurrences;
    auto add = [&](uint64_t begin, uint64_t length, double mass, uint32_t protein) {
      if (length > std::numeric_limits<uint32_t>::max()) return; // far beyond any precursor mass
      occurrences.push_back(Occurrence{mass, begin, static_cast<uint32_t>(length), protein});
    };

    // Besides water this includes the shifts of fixed terminal modifications.
    const double water = termini_mass_;
    for (uint32_t p = 0; p < proteins_.size(); ++p)
    {
      const Protein& protein = proteins_[p];
      if (!protein.digested)
      {
        // A NaN mass must not reach the sort below, whose comparison would no longer give a
        // consistent order.
        if (!std::isnan(protein.mass)) add(protein.begin, protein.length, protein.mass, p);
        continue;
      }
      const std::string_view sequence(residues_.data() + protein.begin, protein.length);
      const std::vector<uint64_t> bounds = trypticBounds(sequence);
      for (size_t first = 0; first + 1 < bounds.size(); ++first)
      {
        // Joins grow piece by piece; a letter without a mass (NaN) spoils every longer join.
        double mass = water;
        // Joins up to one piece more than the allowed missed cleavages. With bounds 0, 2, 6, 9 and
        // one missed cleavage, the ranges are 0-2, 0-6, 2-6, 2-9 and 6-9.
        for (size_t last = first + 1; last < bounds.size() && last - first <= max_missed_cleavages_ + 1; ++last)
        {
          mass += chainMass_(sequence.substr(bounds[last - 1], bounds[last] - bounds[last - 1]));
          if (std::isnan(mass)) break;
          add(protein.begin + bounds[first], bounds[last] - bounds[first], mass, p);
        }
      }
    }

    // Equal texts have equal masses, so sorting by mass, then text, puts them side by side.
    auto text_of = [&](const Occurrence& o) { return std::string_view(residues_.data() + o.begin, o.length); };
    std::sort(occurrences.begin(), occurrences.end(), [&](const Occurrence& a, const Occurrence& b) {
      if (a.mass != b.mass) return a.mass < b.mass;
      const int order = text_of(a).compare(text_of(b));
      // Ordering by protein last puts repeats within one protein side by side, where the merge
      // below can drop them.
      return order != 0 ? order < 0 : a.protein < b.protein;
    });

    peptides_.clear();
    protein_ids_.clear();
    for (size_t i = 0; i < occurrences.size(); ++i)
    {
      const Occurrence& o = occurrences[i];
      const bool same_peptide = i > 0 && o.mass == occurrences[i - 1].mass && text_of(o) == text_of(occurrences[i - 1]);
      if (!same_peptide)
      {
        peptides_.push_back(IndexedPeptide{o.mass, o.begin, o.length, static_cast<uint32_t>(protein_ids_.size())});
      }
      // A peptide found twice in protein 3 and once in protein 7 adds 3 and 7. Each peptide's
      // proteins are contiguous and begin at its first_protein.
      if (!same_peptide || o.protein != occurrences[i - 1].protein) protein_ids_.push_back(o.protein);
    }
    peptides_.shrink_to_fit();
    protein_ids_.shrink_to_fit();
  }

  String SuffixArrayPeptideFinder::sequence_(const IndexedPeptide& peptide) const
  {
    return String(residues_.substr(peptide.begin, peptide.length));
  }

  SuffixArrayPeptideFinder::Candidate SuffixArrayPeptideFinder::candidate_(const IndexedPeptide& peptide) const
  {
    // The position is found by pointer difference, so the argument must be an element of peptides_
    // and not a copy. The protein list ends where the next peptide's begins: starts 0, 2, 3 with
    // five ids give 0-1, 2 and 3-4.
    const size_t index = static_cast<size_t>(&peptide - peptides_.data());
    const size_t end = index + 1 < peptides_.size() ? peptides_[index + 1].first_protein : protein_ids_.size();
    String accessions;
    for (size_t i = peptide.first_protein; i < end; ++i)
    {
      const String& accession = proteins_[protein_ids_[i]].accession;
      if (accession.empty()) continue;
      bool listed = false;
      // Different entries can share an accession, such as several peptide lines under one header,
      // so the names are compared and not just the protein indices.
      for (size_t j = peptide.first_protein; j < i && !listed; ++j) listed = proteins_[protein_ids_[j]].accession == accession;
      if (listed) continue;
      if (!accessions.empty()) accessions += ' ';
      accessions += accession;
    }
    return Candidate{{accessions, sequence_(peptide)}, String()};
  }

  // Entry i of the result belongs to masses[i]; earlier content is discarded, and a NaN mass gets
  // an empty list. The masses are those of uncharged peptides including their termini, not m/z
  // values.
  void SuffixArrayPeptideFinder::getCandidates(std::vector<std::vector<Candidate>>& candidates,
                                               const std::vector<double>& masses) const
  {
    candidates.assign(masses.size(), {});
    for (size_t i = 0; i < masses.size(); ++i)
    {
      if (std::isnan(masses[i])) continue;
      auto first = std::lower_bound(peptides_.begin(), peptides_.end(), masses[i] - tolerance_,
                                    [](const IndexedPeptide& peptide, double mass) { return peptide.mass < mass; });
      // Both ends count: a mass of 1000 with a tolerance of 0.5 finds peptides from 999.5 to
      // 1000.5 inclusive. Searching from first onwards keeps the range valid when nothing matches.
      auto last = std::upper_bound(first, peptides_.end(), masses[i] + tolerance_,
                                   [](double mass, const IndexedPeptide& peptide) { return mass < peptide.mass; });
      candidates[i].reserve(static_cast<size_t>(last - first));
      for (auto it = first; it != last; ++it) candidates[i].push_back(candidate_(*it));
    }
  }

  // Reverses the joining done in candidate_(); a candidate without accessions gives an empty list.
  StringList SuffixArrayPeptideFinder::getAccessions(const Candidate& candidate)
  {
    return whitespaceFields(candidate.first.first);
  }
}
