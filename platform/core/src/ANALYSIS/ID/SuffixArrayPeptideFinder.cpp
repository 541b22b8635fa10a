/*
 * Finds the peptides of a database whose mass lies within a tolerance of a given mass. The
 * constructor reads a text file of FASTA proteins and peptide lines into one long string,
 * residues_, in which proteins_ marks ranges by offset. index_ then cuts the proteins and fills
 * peptides_, sorted by mass, and protein_ids_, the protein indices grouped by peptide.
 * getCandidates runs a binary search over peptides_ for each mass and builds text and accessions
 * from the offsets. A change to the digestion rule therefore needs another run of index_, but no
 * second read of the file.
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
#include <numeric>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace Tarvex
{
  namespace
  {
    constexpr double NO_MASS = std::numeric_limits<double>::quiet_NaN();

    [[noreturn]] void throwLineError(const String& filename, size_t line_number, const String& line, const String& what)
    {
      // At most the first 80 characters of the line go into the error, so a very long sequence
      // line does not flood the message.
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
        // 'X' keeps NaN even if the residue database knows it, so peptides that contain it are
        // left out of the index.
        if (residue != nullptr && code != 'X') table[static_cast<unsigned char>(code)] = weights.getWeight(*residue);
      }
      return table;
    }

    /// Positions after which trypsin cuts, with the start and end of the protein.
    std::vector<uint64_t> trypticBounds(std::string_view protein)
    {
      // Bounds are offsets between residues, and a cut after K or R is suppressed when P follows.
      // "AKRPGK" gives {0, 2, 6}: the cut after the first K counts, the R before P does not, and
      // the final K is covered by the protein end. An empty protein gives {0}, hence no peptide.
      std::vector<uint64_t> bounds{0};
      for (size_t i = 0; i + 1 < protein.size(); ++i)
      {
        if ((protein[i] == 'K' || protein[i] == 'R') && protein[i + 1] != 'P') bounds.push_back(i + 1);
      }
      if (!protein.empty()) bounds.push_back(protein.size());
      return bounds;
    }
  }

  SuffixArrayPeptideFinder::SuffixArrayPeptideFinder(const String& database, const String& method,
                                                     WeightWrapper::WEIGHTMODE weight_mode)
      : weights_(weight_mode)
  {
    if (method != "trypticCompressed")
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the peptide finder's one method is 'trypticCompressed'", method);
    }
    // The index is built from residues_, proteins_ and line_masses_, so the file has to be read
    // first.
    readDatabase_(database);
    index_();
  }

  void SuffixArrayPeptideFinder::setTolerance(double tolerance)
  {
    // The negated comparison also rejects NaN, which a plain "tolerance < 0.0" would let through.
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

  void SuffixArrayPeptideFinder::setMaxMissedCleavages(unsigned int count)
  {
    // Rebuilding the index digests the whole database again, so an unchanged count returns early.
    if (count == max_missed_cleavages_) return;
    max_missed_cleavages_ = count;
    index_();
  }

  void SuffixArrayPeptideFinder::readDatabase_(const String& filename)
  {
    if (!std::filesystem::exists(filename.c_str()))
    {
      throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    }
    std::ifstream in(filename.c_str(), std::ios::binary);
    // On Linux a stream can open a directory without an error, so that case is tested separately.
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
        accession = words.empty() ? String() : words.front();
        seen_header = true;
        // The protein starts with length 0 at the current end of residues_, and the sequence lines
        // that follow extend it. A header without a sequence stays in the list but yields no
        // peptides.
        proteins_.push_back(Protein{accession, residues_.size(), 0, true});
        open_protein = true;
        continue;
      }
      std::vector<String> fields = whitespaceFields(line);
      if (fields.size() == 1)
      {
        // A sequence line needs a new protein when nothing is open: before the first header, or
        // after a peptide line. In the latter case it takes over the accession of the last header.
        if (!open_protein) proteins_.push_back(Protein{accession, residues_.size(), 0, true});
        // Before the first header this stays false, so each sequence line is a protein of its own;
        // after one, consecutive lines are joined.
        open_protein = seen_header;
        addSequenceLine_(filename, line_number, line);
      }
      else if (fields.size() == 3)
      {
        addPeptideLine_(filename, line_number, fields, accession);
        // The peptide's text now sits at the end of residues_, so a later sequence line can't
        // extend the earlier protein without breaking its contiguous range.
        open_protein = false;
      }
      else
      {
        throwLineError(filename, line_number, line,
                       "expected a sequence, or a peptide with its m/z and charge, not " +
                           String(static_cast<unsigned long>(fields.size())) + " fields");
      }
    }
    // The loop ends both at the end of the file and on a read error; only bad() tells a truncated
    // read from a complete one.
    if (in.bad()) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    bool any_residue = std::any_of(proteins_.begin(), proteins_.end(), [](const Protein& p) { return p.length > 0; });
    if (!any_residue) throw Exception::FileEmpty(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
  }

  void SuffixArrayPeptideFinder::addSequenceLine_(const String& filename, size_t line_number, String line)
  {
    // A closing '*' marks the end of a translation and is no residue. The caller passes a
    // non-empty line, which back() requires.
    if (line.back() == '*') line.pop_back();
    line.toUpper();
    for (char c : line)
    {
      if (c < 'A' || c > 'Z') throwLineError(filename, line_number, line, "a sequence holds letters only");
    }
    // Appending is only valid for the last protein, whose range must end where residues_ ends. The
    // letter check above also keeps each character within the 128 entries of the mass table.
    residues_ += line;
    proteins_.back().length += line.size();
  }

  void SuffixArrayPeptideFinder::addPeptideLine_(const String& filename, size_t line_number,
                                                 const std::vector<String>& fields, const String& accession)
  {
    AASequence peptide;
    // The m/z and charge are converted only to check that they are numbers; the results are
    // dropped, and the mass is computed from the peptide itself.
    try
    {
      peptide = AASequence::fromString(fields[0]);
      fields[1].toDouble();
      fields[2].toInt();
    }
    catch (const Exception::BaseException& e)
    {
      throwLineError(filename, line_number, fields[0] + " " + fields[1] + " " + fields[2],
                     String("expected a peptide, its m/z and charge: ") + e.what());
    }
    if (peptide.empty()) throwLineError(filename, line_number, fields[0], "the peptide is empty");
    String text = peptide.toString();
    double mass = weights_.getWeight(peptide);
    // The mass is filed under the start offset, because index_ takes such an entry whole and does
    // not sum its letters. Offsets grow with each entry, in the same order as proteins_.
    line_masses_.emplace_back(residues_.size(), mass);
    proteins_.push_back(Protein{accession, residues_.size(), text.size(), false});
    residues_ += text;
  }

  void SuffixArrayPeptideFinder::index_()
  {
    const std::array<double, 128> residue_mass = residueMassTable(weights_);
    const double water = weights_.getWaterWeight();
    // The keys are views into residues_, so that string must not be modified while this map is in
    // use.
    std::unordered_map<std::string_view, uint32_t> id_of;
    std::vector<std::pair<uint64_t, uint32_t>> texts;     // begin, length per peptide id
    std::vector<double> masses;                           // per peptide id
    std::vector<std::pair<uint32_t, uint32_t>> occurrences; // peptide id, protein index
    size_t next_line_mass = 0;

    // Registers one occurrence of a peptide. Equal texts share one id and keep the position and
    // mass of the first occurrence, while the protein is recorded each time.
    auto add = [&](uint64_t begin, uint64_t length, double mass, uint32_t protein) {
      std::string_view text(residues_.data() + begin, length);
      auto [it, inserted] = id_of.emplace(text, static_cast<uint32_t>(masses.size()));
      if (inserted)
      {
        texts.emplace_back(begin, static_cast<uint32_t>(length));
        masses.push_back(mass);
      }
      occurrences.emplace_back(it->second, protein);
    };

    std::vector<double> prefix_mass;
    std::vector<uint64_t> prefix_unknown;
    for (uint32_t p = 0; p < proteins_.size(); ++p)
    {
      const Protein& protein = proteins_[p];
      if (!protein.digested)
      {
        while (line_masses_[next_line_mass].first != protein.begin) ++next_line_mass;
        // An undigested entry goes in as one peptide. The search for its mass only moves forward,
        // which works because proteins_ and line_masses_ are both in file order.
        add(protein.begin, protein.length, line_masses_[next_line_mass].second, p);
        continue;
      }
      std::string_view sequence(residues_.data() + protein.begin, protein.length);
      // Prefix sums of the known masses and of the letters without one.
      prefix_mass.assign(1, 0.0);
      prefix_unknown.assign(1, 0);
      for (char c : sequence)
      {
        const double mass = residue_mass[static_cast<unsigned char>(c)];
        // An unknown letter adds 0 here and is counted in prefix_unknown instead, since a NaN
        // would spoil the sums of all later residues.
        prefix_mass.push_back(prefix_mass.back() + (std::isnan(mass) ? 0.0 : mass));
        prefix_unknown.push_back(prefix_unknown.back() + (std::isnan(mass) ? 1 : 0));
      }
      const std::vector<uint64_t> bounds = trypticBounds(sequence);
      for (size_t first = 0; first + 1 < bounds.size(); ++first)
      {
        // Joining neighbouring pieces models missed cleavages. With bounds {0, 2, 6} and a maximum
        // of 0, the peptides are 0-2 and 2-6; a maximum of 1 adds 0-6.
        for (size_t last = first + 1; last < bounds.size() && last - first <= max_missed_cleavages_ + 1; ++last)
        {
          if (prefix_unknown[bounds[last]] != prefix_unknown[bounds[first]]) break; // and every longer join
          // The difference of two prefix sums is the mass of the residues between the bounds; the
          // water of the free ends is added once per peptide, however many pieces it joins.
          const double mass = prefix_mass[bounds[last]] - prefix_mass[bounds[first]] + water;
          add(protein.begin + bounds[first], bounds[last] - bounds[first], mass, p);
        }
      }
    }

    std::vector<uint32_t> order(masses.size());
    std::iota(order.begin(), order.end(), 0u);
    auto text_of = [&](uint32_t id) { return std::string_view(residues_.data() + texts[id].first, texts[id].second); };
    // Equal masses are ordered by text, and texts are distinct, so the order does not depend on
    // the sort algorithm.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return masses[a] != masses[b] ? masses[a] < masses[b] : text_of(a) < text_of(b);
    });
    std::vector<uint32_t> position_of(order.size());
    // Inverts the order, so that occurrences can switch from peptide ids to positions in the
    // sorted list.
    for (uint32_t i = 0; i < order.size(); ++i) position_of[order[i]] = i;
    for (auto& occurrence : occurrences) occurrence.first = position_of[occurrence.first];
    // Sorting groups the occurrences by peptide position, with proteins in file order, and lets
    // unique drop repeats of a peptide within one protein.
    std::sort(occurrences.begin(), occurrences.end());
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());

    peptides_.clear();
    peptides_.reserve(order.size());
    protein_ids_.clear();
    protein_ids_.reserve(occurrences.size());
    size_t next_occurrence = 0;
    for (uint32_t i = 0; i < order.size(); ++i)
    {
      const uint32_t id = order[i];
      // first_protein is where this peptide's group begins in protein_ids_; the group ends where
      // the next peptide's begins, so no count is stored.
      peptides_.push_back(IndexedPeptide{masses[id], texts[id].first, texts[id].second,
                                         static_cast<uint32_t>(protein_ids_.size())});
      for (; next_occurrence < occurrences.size() && occurrences[next_occurrence].first == i; ++next_occurrence)
      {
        protein_ids_.push_back(occurrences[next_occurrence].second);
      }
    }
  }

  String SuffixArrayPeptideFinder::sequence_(const IndexedPeptide& peptide) const
  {
    return String(residues_.substr(peptide.begin, peptide.length));
  }

  SuffixArrayPeptideFinder::Candidate SuffixArrayPeptideFinder::candidate_(const IndexedPeptide& peptide) const
  {
    // The index comes from the address, so the argument must be an element of peptides_ itself,
    // never a copy.
    const size_t index = static_cast<size_t>(&peptide - peptides_.data());
    const size_t end = index + 1 < peptides_.size() ? peptides_[index + 1].first_protein : protein_ids_.size();
    String accessions;
    for (size_t i = peptide.first_protein; i < end; ++i)
    {
      const String& accession = proteins_[protein_ids_[i]].accession;
      // Proteins without an accession are skipped, so the list may be shorter than the number of
      // proteins, or empty.
      if (accession.empty()) continue;
      if (!accessions.empty()) accessions += ' ';
      accessions += accession;
    }
    return Candidate{{accessions, sequence_(peptide)}, String()};
  }

  void SuffixArrayPeptideFinder::getCandidates(std::vector<std::vector<Candidate>>& candidates,
                                               const std::vector<double>& masses) const
  {
    candidates.assign(masses.size(), {});
    for (size_t i = 0; i < masses.size(); ++i)
    {
      // A NaN mass keeps its empty result, so candidates[i] still belongs to masses[i].
      if (std::isnan(masses[i])) continue;
      // Relies on peptides_ being sorted by mass. Both ends are inclusive: mass 1000 with
      // tolerance 0.5 takes 999.5 to 1000.5.
      auto first = std::lower_bound(peptides_.begin(), peptides_.end(), masses[i] - tolerance_,
                                    [](const IndexedPeptide& peptide, double mass) { return peptide.mass < mass; });
      for (auto it = first; it != peptides_.end() && it->mass <= masses[i] + tolerance_; ++it)
      {
        candidates[i].push_back(candidate_(*it));
      }
    }
  }

  StringList SuffixArrayPeptideFinder::getAccessions(const Candidate& candidate)
  {
    // Undoes the joining in candidate_. Accessions are single header words without whitespace, so
    // the split gives them back exactly.
    return whitespaceFields(candidate.first.first);
  }
}
