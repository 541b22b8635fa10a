/*
 * Writes a peak map to a stream as one mzML document. writeDocument drives the run: the preamble
 * writes the document head and collects the distinct processing lists, then spectra and
 * chromatograms follow, and the footer closes the document. Spectrum arrays are turned into text
 * block by block, possibly on other threads, while the calling thread does the writing to the
 * stream in index order. The ids built in the head are built again where elements refer to them,
 * so both sides must follow the same naming scheme. Stream positions noted while elements are
 * written are handed to the footer for the index.
 */
#pragma once
// Writing side of MzMLHandler; included by MzMLHandler.h.

#include <Tarvex/FORMAT/HANDLERS/MzMLHandler.h>

#include <omp.h>

#include <cstdint>
#include <exception>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace Tarvex::Internal
{
  namespace MzMLWriting
  {
    // One byte per level. emitSpectrum_ counts on this when it adds 3 to the stream position to
    // reach an element at depth 3.
    inline String indent(unsigned int depth) { return String(depth, '\t'); }

    /// The text of a parameter value; a double in the shortest form that reads back to it.
    inline String valueText(const DataValue& value)
    {
      if (value.valueType() == DataValue::DOUBLE_VALUE) return String::shortest(static_cast<double>(value));
      return value.toString();
    }

    /// The first spectrum id that an earlier spectrum already has; null when all differ.
    template <typename PeakMapT>
    const String* firstDuplicateId(const PeakMapT& map)
    {
      // The views point into the id strings held by the map, so nothing is copied; the map must
      // stay unchanged while the set is in use.
      std::unordered_set<std::string_view> seen;
      seen.reserve(map.size());
      // insert reports false when an equal id is already in the set. For the ids "scan=1",
      // "scan=2", "scan=1" the result points at the id of the third spectrum, inside the map, and
      // is valid as long as that spectrum is.
      for (const auto& spectrum : map)
        if (!seen.insert(spectrum.getNativeID()).second) return &spectrum.getNativeID();
      return nullptr;
    }

    /// A unit of a fixed-term line: accession, name, vocabulary.
    struct Unit
    {
      // The three texts are written without escaping, so they must be free of XML special
      // characters.
      const char* accession;
      const char* name;
      const char* cv;
    };

    inline constexpr Unit unit_mz{"MS:1000040", "m/z", "MS"};
    inline constexpr Unit unit_second{"UO:0000010", "second", "UO"};

    /// A fixed PSI-MS term line: cvParam with cvRef "MS", accession, name, optional value and
    /// unit, closed by " />". `value` is already text.
    inline void term(std::ostream& os, unsigned int depth, const char* accession, const char* name)
    {
      // Accession and name go out unescaped: pass literals or table rows here, and use foundTerm
      // for names that come from the vocabulary.
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << accession << "\" name=\"" << name << "\" />\n";
    }

    // The value is streamed as it is. Text must therefore be escaped by the caller, and a
    // floating-point number gets as many digits as the stream's precision allows, unlike
    // valueText. An empty text still writes value="".
    template <typename ValueT>
    void term(std::ostream& os, unsigned int depth, const char* accession, const char* name, const ValueT& value,
              std::optional<Unit> unit = std::nullopt)
    {
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << accession << "\" name=\"" << name
         << "\" value=\"" << value << "\"";
      // The three unit attributes are written together or not at all.
      if (unit)
      {
        os << " unitAccession=\"" << unit->accession << "\" unitName=\"" << unit->name << "\" unitCvRef=\""
           << unit->cv << "\"";
      }
      os << " />\n";
    }

    /// A term looked up in the vocabulary (accession and escaped name), cvRef "MS".
    inline void foundTerm(std::ostream& os, unsigned int depth, const ControlledVocabulary::CVTerm& found)
    {
      // These texts come from the loaded vocabulary and not from literals, so they are escaped
      // here.
      os << indent(depth) << "<cvParam cvRef=\"MS\" accession=\"" << XMLHandler::writeXMLEscape(found.id)
         << "\" name=\"" << XMLHandler::writeXMLEscape(found.name) << "\" />\n";
    }

    // Unlike term, this escapes the value itself: pass raw text, or it would be escaped twice. The
    // name is written as it is and should be a literal.
    inline void userParam(std::ostream& os, unsigned int depth, const char* name, const String& value)
    {
      os << indent(depth) << "<userParam name=\"" << name << "\" type=\"xsd:string\" value=\""
         << XMLHandler::writeXMLEscape(value) << "\" />\n";
    }

    /// (accession, name) of a code, or nullptr names for codes without a row. Names are those of
    /// the PSI-MS vocabulary, so that readers checking a term's name against its accession accept them.
    struct CodeTerm
    {
      // The number of the enum value that the getters return. Lookups compare it as an int, so a
      // row must be changed along with the enum it mirrors.
      int code;
      const char* accession;
      const char* name;
    };

    // A linear search that stops at the first match, so the first of two rows with the same code
    // would win. The array size is deduced, so a table can grow without any change here.
    template <std::size_t N>
    const CodeTerm* findCode(const CodeTerm (&table)[N], int code)
    {
      for (const CodeTerm& row : table)
      {
        if (row.code == code) return &row;
      }
      return nullptr;
    }

    // A code without a row writes nothing. For example, sample_states has no row 0, so a sample in
    // state 0 gets no state line.
    template <std::size_t N>
    void codeTerm(std::ostream& os, unsigned int depth, const CodeTerm (&table)[N], int code)
    {
      if (const CodeTerm* row = findCode(table, code)) term(os, depth, row->accession, row->name);
    }

    /// Scan modes in writing order; rows 1 to 6 stand at depth 4 in a spectrum, the rest at 3.
    inline constexpr CodeTerm scan_modes[] = {
        {1, "MS:1000294", "mass spectrum"},
        {2, "MS:1000579", "MS1 spectrum"},
        {3, "MS:1000580", "MSn spectrum"},
        {4, "MS:1000582", "SIM spectrum"},
        {5, "MS:1000583", "SRM spectrum"},
        {6, "MS:1000581", "CRM spectrum"},
        {9, "MS:1000341", "precursor ion spectrum"},
        {7, "MS:1000325", "constant neutral gain spectrum"},
        {8, "MS:1000326", "constant neutral loss spectrum"},
        {12, "MS:1000804", "electromagnetic radiation spectrum"},
        {13, "MS:1000805", "emission spectrum"},
        {14, "MS:1000806", "absorption spectrum"},
        {10, "MS:1000789", "enhanced multiply charged spectrum"},
        {11, "MS:1000790", "time-delayed fragmentation spectrum"}};

    // Searched by code through codeTerm, so the position of a row has no effect: type 3 finds
    // "basepeak chromatogram" wherever its row stands.
    inline constexpr CodeTerm chromatogram_types[] = {
        {0, "MS:1000810", "ion current chromatogram"},
        {1, "MS:1000235", "total ion current chromatogram"},
        {2, "MS:1000627", "selected ion current chromatogram"},
        {3, "MS:1000628", "basepeak chromatogram"},
        {4, "MS:1001472", "selected ion monitoring chromatogram"},
        {5, "MS:1001473", "selected reaction monitoring chromatogram"},
        {6, "MS:1000811", "electromagnetic radiation chromatogram"},
        {7, "MS:1000812", "absorption chromatogram"},
        {8, "MS:1000813", "emission chromatogram"}};

    // Here the row order is also the writing order, because emitPrecursor_ walks the table and
    // tests each row against the precursor's set. With the methods 1 and 2 both set, row 2 (plasma
    // desorption) is written before row 1.
    inline constexpr CodeTerm activation_methods[] = {
        {0, "MS:1000133", "collision-induced dissociation"},
        {2, "MS:1000134", "plasma desorption"},
        {1, "MS:1000135", "post-source decay"},
        {3, "MS:1000136", "surface-induced dissociation"},
        {4, "MS:1000242", "blackbody infrared radiative dissociation"},
        {5, "MS:1000250", "electron capture dissociation"},
        {6, "MS:1000262", "infrared multiphoton dissociation"},
        {7, "MS:1000282", "sustained off-resonance irradiation"},
        {8, "MS:1000422", "beam-type collision-induced dissociation"},
        {9, "MS:1000433", "low-energy collision-induced dissociation"},
        {10, "MS:1000435", "photodissociation"},
        {11, "MS:1000598", "electron transfer dissociation"},
        {12, "MS:1000599", "pulsed q dissociation"}};

    // emitProcessing_ walks these rows in order. Codes 12 to 14 have no row: a record that holds
    // nothing but such actions counts as having none and gets the general term.
    inline constexpr CodeTerm processing_actions[] = {
        {0, "MS:1000543", "data processing action"},
        {1, "MS:1000034", "charge deconvolution"},
        {2, "MS:1000033", "deisotoping"},
        {3, "MS:1000592", "smoothing"},
        {4, "MS:1000778", "charge state calculation"},
        {5, "MS:1000780", "precursor recalculation"},
        {6, "MS:1000593", "baseline reduction"},
        {7, "MS:1000035", "peak picking"},
        {8, "MS:1000745", "retention time alignment"},
        {9, "MS:1001485", "m/z calibration"},
        {10, "MS:1001484", "intensity normalization"},
        {11, "MS:1001486", "data filtering"},
        {15, "MS:1000530", "file format conversion"},
        {16, "MS:1000546", "Conversion to mzData"},
        {17, "MS:1000544", "Conversion to mzML"},
        {18, "MS:1000545", "Conversion to mzXML"},
        {19, "MS:1000741", "Conversion to dta"}};

    // At most one row is written per sample; see codeTerm for states that are not listed.
    inline constexpr CodeTerm sample_states[] = {
        {1, "MS:1000050", "solid sample state"},   {2, "MS:1000049", "liquid sample state"},
        {3, "MS:1000048", "gaseous sample state"}, {4, "MS:1000051", "solution"},
        {5, "MS:1000047", "emulsion"},             {6, "MS:1000052", "suspension"}};

    // The codes start at 1, so an instrument whose ion optics code is 0 gets no line.
    inline constexpr CodeTerm ion_optics[] = {
        {1, "MS:1000221", "magnetic deflection"},   {2, "MS:1000246", "delayed extraction"},
        {3, "MS:1000275", "collision quadrupole"},  {4, "MS:1000281", "selected ion flow tube"},
        {5, "MS:1000286", "time lag focusing"},     {6, "MS:1000300", "reflectron"},
        {7, "MS:1000307", "einzel lens"},           {8, "MS:1000309", "first stability region"},
        {9, "MS:1000310", "fringing field"},        {10, "MS:1000311", "kinetic energy analyzer"},
        {11, "MS:1000320", "static field"}};

    inline constexpr CodeTerm inlet_types[] = {
        {1, "MS:1000056", "direct inlet"},
        {2, "MS:1000248", "direct insertion probe"},
        {3, "MS:1000249", "direct liquid introduction"},
        {4, "MS:1000066", "particle beam"},
        {5, "MS:1000062", "membrane separator"},
        {6, "MS:1000065", "open split"},
        {7, "MS:1000061", "jet separator"},
        {8, "MS:1000068", "septum"},
        {9, "MS:1000067", "reservoir"},
        {10, "MS:1000063", "moving belt"},
        {11, "MS:1000064", "moving wire"},
        {12, "MS:1000058", "flow injection analysis"},
        {13, "MS:1000057", "electrospray inlet"},
        {14, "MS:1000069", "thermospray inlet"},
        {15, "MS:1000060", "infusion"},
        {16, "MS:1000055", "continuous flow fast atom bombardment"},
        {17, "MS:1000059", "inductively coupled plasma"},
        {18, "MS:1000396", "membrane inlet"},
        {19, "MS:1000485", "nanospray inlet"}};

    // There are no rows for the codes 5, 13 to 16 and 19; an ion source with one of them is
    // written without an ionization term.
    inline constexpr CodeTerm ionization_methods[] = {
        {0, "MS:1000008", "ionization type"},
        {1, "MS:1000073", "electrospray ionization"},
        {2, "MS:1000389", "electron ionization"},
        {3, "MS:1000071", "chemical ionization"},
        {4, "MS:1000074", "fast atom bombardment ionization"},
        {6, "MS:1000393", "laser desorption ionization"},
        {7, "MS:1000257", "field desorption"},
        {8, "MS:1000258", "field ionization"},
        {9, "MS:1000400", "plasma desorption ionization"},
        {10, "MS:1000402", "secondary ionization"},
        {11, "MS:1000407", "thermal ionization"},
        {12, "MS:1000240", "atmospheric pressure ionization"},
        {17, "MS:1000070", "atmospheric pressure chemical ionization"},
        {18, "MS:1000382", "atmospheric pressure photoionization"},
        {20, "MS:1000398", "nanoelectrospray"},
        {21, "MS:1000397", "microelectrospray"},
        {22, "MS:1000278", "surface enhanced laser desorption ionization"},
        {23, "MS:1000279", "surface enhanced neat desorption"},
        {24, "MS:1000446", "fast ion bombardment"},
        {25, "MS:1000075", "matrix-assisted laser desorption ionization"},
        {26, "MS:1000227", "multiphoton ionization"},
        {27, "MS:1000247", "desorption ionization"},
        {28, "MS:1000255", "flowing afterglow"},
        {29, "MS:1000258", "field ionization"}, // what reading that term gives (8 writes it too)
        {30, "MS:1000259", "glow discharge ionization"},
        {31, "MS:1000271", "Negative Ion chemical ionization"},
        {32, "MS:1000272", "neutralization reionization mass spectrometry"},
        {33, "MS:1000273", "photoionization"},
        {34, "MS:1000274", "pyrolysis mass spectrometry"},
        {35, "MS:1000276", "resonance enhanced multiphoton ionization"},
        {36, "MS:1000380", "adiabatic ionization"},
        {37, "MS:1000381", "associative ionization"},
        {38, "MS:1000383", "autodetachment"},
        {39, "MS:1000384", "autoionization"},
        {40, "MS:1000385", "charge exchange ionization"},
        {41, "MS:1000386", "chemi-ionization"},
        {42, "MS:1000388", "dissociative ionization"},
        {43, "MS:1000395", "liquid secondary ionization"},
        {44, "MS:1000399", "penning ionization"},
        {45, "MS:1000403", "soft ionization"},
        {46, "MS:1000404", "spark ionization"},
        {47, "MS:1000406", "surface ionization"},
        {48, "MS:1000408", "vertical ionization"},
        {49, "MS:1000239", "atmospheric pressure matrix-assisted laser desorption ionization"},
        {50, "MS:1000387", "desorption/ionization on silicon"},
        {51, "MS:1000405", "surface-assisted laser desorption ionization"}};

    // Code 8 has no row, so an analyzer of that type is written without a type term.
    inline constexpr CodeTerm analyzer_types[] = {
        {0, "MS:1000443", "mass analyzer type"},
        {1, "MS:1000081", "quadrupole"},
        {2, "MS:1000082", "quadrupole ion trap"},
        {3, "MS:1000083", "radial ejection linear ion trap"},
        {4, "MS:1000078", "axial ejection linear ion trap"},
        {5, "MS:1000084", "time-of-flight"},
        {6, "MS:1000080", "magnetic sector"},
        {7, "MS:1000079", "fourier transform ion cyclotron resonance mass spectrometer"},
        {9, "MS:1000254", "electrostatic energy analyzer"},
        {10, "MS:1000264", "ion trap"},
        {11, "MS:1000284", "stored waveform inverse fourier transform"},
        {12, "MS:1000288", "cyclotron"},
        {13, "MS:1000484", "orbitrap"},
        {14, "MS:1000291", "linear ion trap"}};

    inline constexpr CodeTerm reflectron_states[] = {{1, "MS:1000106", "reflectron on"},
                                                     {2, "MS:1000105", "reflectron off"}};

    inline constexpr CodeTerm acquisition_modes[] = {{1, "MS:1000118", "pulse counting"},
                                                     {2, "MS:1000117", "analog-digital converter"},
                                                     {3, "MS:1000119", "time-digital converter"},
                                                     {4, "MS:1000120", "transient recorder"}};

    // Code 8 has no row here either; such a detector keeps its other terms and lacks the type.
    inline constexpr CodeTerm detector_types[] = {
        {0, "MS:1000026", "detector type"},
        {1, "MS:1000253", "electron multiplier"},
        {2, "MS:1000116", "photomultiplier"},
        {3, "MS:1000113", "focal plane array"},
        {4, "MS:1000112", "faraday cup"},
        {5, "MS:1000108", "conversion dynode electron multiplier"},
        {6, "MS:1000109", "conversion dynode photomultiplier"},
        {7, "MS:1000115", "multi-collector"},
        {9, "MS:1000107", "channeltron"},
        {10, "MS:1000110", "daly detector"},
        {11, "MS:1000114", "microchannel plate detector"},
        {12, "MS:1000345", "array detector"},
        {13, "MS:1000346", "conversion dynode"},
        {14, "MS:1000347", "dynode"},
        {15, "MS:1000348", "focal plane collector"},
        {16, "MS:1000349", "ion-to-photon detector"},
        {17, "MS:1000350", "point collector"},
        {18, "MS:1000351", "postacceleration detector"},
        {19, "MS:1000621", "photodiode array detector"},
        {20, "MS:1000624", "inductive detector"},
        {21, "MS:1000111", "electron multiplier tube"}};

    /// The dataProcessing and software entries of the document head, in writing order.
    struct ProcessingEntry
    {
      // Written as the id of a dataProcessing element. It is also the stem of one software id per
      // record: record 1 of "dp_sp_0" uses the software "so_dp_sp_0_pm_1".
      String id;
      // Not owned. It points into the map, into the collected lists or at a static empty list, so
      // none of these may change or go away while the entry is in use.
      const std::vector<DataProcessing>* records;
    };

    /// The processing entry ids of the extra arrays: float arrays of spectra keep
    /// "dp_sp_<i>_bi_<j>"; the other kinds get their own infix so that every reference
    /// names an element that is written.
    inline String arrayProcessingId(const char* owner, std::size_t index, const char* kind, std::size_t j)
    {
      // For owner "sp", index 3, kind "bi" and j 1 this gives "dp_sp_3_bi_1". The infix keeps it
      // apart from the ids of the shared lists, such as "dp_sp_3". Both the entry and the
      // reference to it are built here, which keeps them equal.
      return String("dp_") + owner + "_" + String(static_cast<unsigned long long>(index)) + "_" + kind + "_" +
             String(static_cast<unsigned long long>(j));
    }

    // Adds one entry per extra array that has processing records. With all_float_arrays set, float
    // arrays without records get an entry too, which emitProcessing_ fills with a placeholder
    // method. References are written just for arrays with records, so each of them finds its
    // entry.
    template <typename ContainerT>
    void addArrayProcessing(std::vector<ProcessingEntry>& entries, const ContainerT& container, const char* owner,
                            std::size_t index, bool all_float_arrays)
    {
      const auto& floats = container.getFloatDataArrays();
      for (std::size_t j = 0; j < floats.size(); ++j)
      {
        // j counts all arrays of the kind, including skipped ones, to match the numbering in
        // writeDataArrayList_. If chromatogram 2 has two float arrays and just the second has
        // records, the single entry is "dp_ch_2_bi_1".
        if (all_float_arrays || !floats[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bi", j), &floats[j].getDataProcessing()});
        }
      }
      const auto& integers = container.getIntegerDataArrays();
      for (std::size_t j = 0; j < integers.size(); ++j)
      {
        if (!integers[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bii", j), &integers[j].getDataProcessing()});
        }
      }
      const auto& strings = container.getStringDataArrays();
      for (std::size_t j = 0; j < strings.size(); ++j)
      {
        if (!strings[j].getDataProcessing().empty())
        {
          entries.push_back({arrayProcessingId(owner, index, "bis", j), &strings[j].getDataProcessing()});
        }
      }
    }

    /// Every processing entry of the document: the lists, then the extra arrays of spectra
    /// and chromatograms.
    template <typename PeakMapT>
    std::vector<ProcessingEntry> processingEntries(const PeakMapT& map,
                                                   const std::vector<std::vector<DataProcessing>>& lists)
    {
      // Static because the returned entry holds its address; a local list would be gone when the
      // caller reads it.
      static const std::vector<DataProcessing> none;
      std::vector<ProcessingEntry> entries;
      // The lists are empty when the map has neither spectra nor chromatograms. This entry then
      // keeps the dataProcessingList from being empty.
      if (lists.empty()) entries.push_back({"dp_sp_0", &none});
      for (std::size_t k = 0; k < lists.size(); ++k)
      {
        // The position in the list is the number in the id. emitSpectrum_ works out its reference
        // from the same position, so the lists must not be reordered in between.
        entries.push_back({"dp_sp_" + String(static_cast<unsigned long long>(k)), &lists[k]});
      }
      for (std::size_t i = 0; i < map.size(); ++i) addArrayProcessing(entries, map[i], "sp", i, true);
      const auto& chromatograms = map.getChromatograms();
      for (std::size_t i = 0; i < chromatograms.size(); ++i)
      {
        addArrayProcessing(entries, chromatograms[i], "ch", i, false);
      }
      return entries;
    }

    /// Blocks of encoded arrays in order, produced on a helper thread up to two blocks ahead
    /// (or on the calling thread when `ahead` is false). An encoding error reaches next().
    template <typename EncodedT>
    class BlockPipeline
    {
    public:
      using Block = std::vector<EncodedT>;
      using Encoder = std::function<Block(std::size_t first)>;

      // The encoder gets the index of a block's first item. `block` must be at least 1, since both
      // ways of producing blocks step by it. With ahead set, the encoder runs on the helper
      // thread, so whatever it refers to must outlive this object.
      BlockPipeline(std::size_t items, std::size_t block, Encoder encoder, bool ahead)
          : items_(items), block_(block), encoder_(std::move(encoder))
      {
        // A single block leaves nothing to work ahead on, so no thread is started for it. The
        // start belongs in the body and not in the initializer list: produce_ uses the mutex and
        // the queue, which are declared after helper_ and would not be constructed yet.
        if (ahead && items > block) helper_ = std::thread([this] { produce_(); });
      }

      // Also covers the case where the writer throws and leaves blocks untaken: the helper may be
      // waiting for room in the queue and has to be woken. Destroying a std::thread that is still
      // joinable would end the program, hence the join.
      ~BlockPipeline()
      {
        if (!helper_.joinable()) return;
        {
          // The flag is set under the lock so that the helper cannot test it, miss the change and
          // then sleep through the notification. A helper busy encoding sees it after finishing
          // its current block, so the join can take that long.
          std::lock_guard<std::mutex> lock(mutex_);
          stop_ = true;
        }
        changed_.notify_all();
        helper_.join();
      }

      // The helper thread holds this object's address, so the object must stay where it is.
      BlockPipeline(const BlockPipeline&) = delete;
      BlockPipeline& operator=(const BlockPipeline&) = delete;

      /// The next block; call once per block, in order.
      Block next()
      {
        // joinable() stays true after produce_ has returned, until the destructor joins. Blocks
        // still in the queue are therefore fetched through the queue and never encoded again here.
        if (!helper_.joinable())
        {
          // Without a helper the block is encoded on demand, and an exception from the encoder
          // goes straight to the caller. With a block size of 100 the successive calls start at 0,
          // 100 and 200.
          Block block = encoder_(next_first_);
          next_first_ += block_;
          return block;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Wakes for a block or for a failure. One call more than there are blocks would wait
        // forever, since neither would arrive.
        changed_.wait(lock, [this] { return !ready_.empty() || failure_; });
        // Blocks finished before the failure are handed out first; the error surfaces when the
        // queue has run dry. The writer thus gets the same blocks before the error as it would
        // without a helper.
        if (ready_.empty()) std::rethrow_exception(failure_);
        Block block = std::move(ready_.front());
        ready_.pop_front();
        // Taking a block has made room, which the helper may be waiting for.
        changed_.notify_all();
        return block;
      }

    private:
      // Body of the helper thread. The encoder runs without the lock, so next() can take finished
      // blocks in the meantime.
      void produce_()
      {
        for (std::size_t first = 0; first < items_; first += block_)
        {
          Block block;
          try
          {
            block = encoder_(first);
          }
          catch (...)
          {
            // An exception that left a thread function would end the program. It is stored for
            // next() instead, and no further blocks are made.
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
          }
          std::unique_lock<std::mutex> lock(mutex_);
          // Two blocks may stand in the queue while a third, already encoded, is held here. This
          // bounds the memory used when writing is slower than encoding.
          changed_.wait(lock, [this] { return ready_.size() < 2 || stop_; });
          // The object is being destroyed, so the finished block is dropped.
          if (stop_) return;
          ready_.push_back(std::move(block));
          changed_.notify_all();
        }
      }

      std::size_t items_;
      std::size_t block_;
      Encoder encoder_;
      // Used when there is no helper, by the calling thread alone, so it needs no lock.
      std::size_t next_first_ = 0;
      std::thread helper_;
      std::mutex mutex_;
      std::condition_variable changed_;
      // The queue, failure_ and stop_ are shared between the two threads; read and write them with
      // mutex_ held.
      std::deque<Block> ready_;
      std::exception_ptr failure_;
      bool stop_ = false;
    };
  }

  // Writes the whole document. written_map_ must point to a map and the validator and processing
  // lists live for the whole call. The order is fixed: the preamble fills the processing lists
  // that the spectra refer to, and the footer needs the offsets that spectra and chromatograms
  // leave behind.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeDocument(std::ostream& os)
  {
    using namespace MzMLWriting;
    const PeakMapT& map = *written_map_;
    const auto& chromatograms = map.getChromatograms();
    // One progress range covers both kinds: spectra count from 0, chromatograms from map.size()
    // on.
    progress_logger_.startProgress(0, static_cast<long long>(map.size() + chromatograms.size()), "storing mzML file");

    MzMLValidator validator(cv_mapping_rules_, vocabulary_);
    // Filled by emitPreamble_ and read by emitSpectrum_. Its order must not change after the
    // preamble, because the ids already written contain the positions.
    ProcessingLists processing_lists;
    emitPreamble_(os, map, processing_lists, validator);

    const std::size_t block = file_options_.getWriteBlockSize();
    if (!map.empty())
    {
      // "dp_sp_0" is the processing list of the first spectrum, so spectra that share that list
      // can leave out their own reference.
      os << indent(2) << "<spectrumList count=\"" << map.size() << "\" defaultDataProcessingRef=\"dp_sp_0\">\n";
      // Renumbering is all or nothing: one id without '=' or one repeated id changes the ids of
      // all spectra, since a mix of kept and new ids could clash. The ids "scan=5" and "abc"
      // become "spectrum=0" and "spectrum=1".
      bool renumber_ids = false;
      for (const auto& spectrum : map)
      {
        if (spectrum.getNativeID().find('=') == String::npos)
        {
          warning(STORE, "Invalid native IDs detected. Using spectrum identifier nativeID format "
                         "(spectrum=xsd:nonNegativeInteger) for all spectra.");
          renumber_ids = true;
          break;
        }
      }
      // Spectrum ids must be unique in a valid document.
      if (const String* duplicate = renumber_ids ? nullptr : firstDuplicateId(map))
      {
        // The pointer refers to the id inside the map, which is not changed by the renumbering;
        // the new ids exist in the written text alone.
        warning(STORE, "Duplicate spectrum ID '" + *duplicate + "' detected. Using spectrum identifier nativeID "
                       "format (spectrum=xsd:nonNegativeInteger) for all spectra.");
        renumber_ids = true;
      }
      // The arrays of a block of spectra are encoded in parallel, then written in order.
      // With more than one thread a helper thread leads the encoding team and works ahead
      // while this thread writes; the document is the same either way.
      const int threads = omp_get_max_threads();
      // The thread count is captured as a number because the limit set through omp_set_num_threads
      // belongs to the thread that set it. The helper thread would otherwise start its team with
      // the default count.
      auto encode_block = [this, &map, block, threads](std::size_t first) {
        return encodeBlock_(map, first, block, threads);
      };
      // Declared inside this block so that its destructor stops and joins the helper before the
      // map reference ends, also when writing a spectrum throws.
      MzMLWriting::BlockPipeline<EncodedArrays> pipeline(map.size(), block, encode_block, threads > 1);
      // Steps exactly like the pipeline, which gives one next() call per block. For 250 spectra
      // and a block size of 100 it starts at 0, 100 and 200 and gets 100, 100 and 50 encoded
      // items.
      for (std::size_t first = 0; first < map.size(); first += block)
      {
        std::vector<EncodedArrays> encoded = pipeline.next();
        for (std::size_t k = 0; k < encoded.size(); ++k)
        {
          progress_logger_.setProgress(static_cast<long long>(first + k));
          // Elements are written by this thread in index order. emitSpectrum_ takes its index
          // offset from the stream position, so it could not run in parallel.
          emitSpectrum_(os, map[first + k], first + k, validator, renumber_ids, processing_lists, encoded[k]);
        }
      }
      os << indent(2) << "</spectrumList>\n";
    }

    if (!chromatograms.empty())
    {
      // Chromatograms use the same default list as spectra; in a map without spectra "dp_sp_0" is
      // the list of the first chromatogram.
      os << indent(2) << "<chromatogramList count=\"" << chromatograms.size()
         << "\" defaultDataProcessingRef=\"dp_sp_0\">\n";
      for (std::size_t i = 0; i < chromatograms.size(); ++i)
      {
        progress_logger_.setProgress(static_cast<long long>(map.size() + i));
        // Encoded one at a time on this thread, without the pipeline. Chromatograms without points
        // are encoded too, because emitChromatogram_ writes the array list in any case.
        emitChromatogram_(os, chromatograms[i], i, validator, encodeArrays_(chromatograms[i]));
      }
      os << indent(2) << "</chromatogramList>\n";
    }

    // The elements run and mzML, and the index wrapper if there is one, are still open at this
    // point and are left to the footer.
    MzMLHandlerHelper::writeFooter_(os, file_options_, spectrum_index_offsets_, chromatogram_index_offsets_);
    progress_logger_.endProgress();
  }

  // Encodes the items from `first` up to the block size or the end of the map, and returns them in
  // map order. `first` must be less than the map size, or the unsigned subtraction below would
  // wrap around. It may run on the helper thread while the writer reads the same map, so it must
  // not change shared state.
  template <typename PeakMapT>
  std::vector<typename MzMLHandler<PeakMapT>::EncodedArrays>
  MzMLHandler<PeakMapT>::encodeBlock_(const PeakMapT& map, std::size_t first, std::size_t block,
                                      int threads) const
  {
    // The last block may be short: with 250 spectra, a block size of 100 and first = 200 this is
    // min(100, 50) = 50.
    const std::size_t count = std::min(block, map.size() - first);
    // Sized in advance so that each iteration fills its own slot and the results need no lock.
    std::vector<EncodedArrays> encoded(count);
    // OpenMP does not allow an exception to leave the parallel loop. The first one caught is kept
    // here under a critical section, the other iterations still run, and it is rethrown once the
    // team is done.
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (count > 1)
    for (std::size_t k = 0; k < count; ++k)
    {
      try
      {
        // A spectrum without peaks keeps an empty result with no texts. This fits emitSpectrum_,
        // which writes no array list for it.
        if (!map[first + k].empty()) encoded[k] = encodeArrays_(map[first + k]);
      }
      catch (...)
      {
#pragma omp critical(mzml_encode_failure)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return encoded;
  }

  // ------------------------------------------------------------------ Document head

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPreamble_(std::ostream& os, const PeakMapT& map, ProcessingLists& processing_lists,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // The namespace is used twice: as the default namespace and as the first half of the
    // schemaLocation pair. The blank at the start of the following literals separates it from the
    // schema's address.
    static const char* const ns = "http://psi.hupo.org/ms/mzml";
    static const char* const xsi = "http://www.w3.org/2001/XMLSchema-instance";
    os << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    // An index needs at least one element to list (see writeFooter_).
    if (file_options_.getWriteIndex() && (!map.empty() || !map.getChromatograms().empty()))
    {
      os << "<indexedmzML xmlns=\"" << ns << "\" xmlns:xsi=\"" << xsi << "\" xsi:schemaLocation=\"" << ns
         << " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0_idx.xsd\">\n";
    }
    // Opened here but not closed by the preamble; everything written later, up to the footer, is
    // nested in it.
    os << "<mzML xmlns=\"" << ns << "\" xmlns:xsi=\"" << xsi << "\" xsi:schemaLocation=\"" << ns
       << " http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" accession=\""
       << writeXMLEscape(map.getIdentifier()) << "\" version=\"" << writeXMLEscape(version_) << "\">\n";

    // The count is a literal and has to be changed along with the entries. The ids are what cvRef
    // and unitCvRef attributes name, and formatCVParam_ takes those from the prefix of an
    // accession.
    os << indent(1) << "<cvList count=\"5\">\n"
       << indent(2) << "<cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Ontology\" "
                       "URI=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n"
       << indent(2) << "<cv id=\"UO\" fullName=\"Unit Ontology\" URI=\"http://purl.obolibrary.org/obo/uo.obo\"/>\n"
       << indent(2) << "<cv id=\"BTO\" fullName=\"BrendaTissue545\" version=\"unknown\" "
                       "URI=\"http://purl.obolibrary.org/obo/bto.obo\"/>\n"
       << indent(2) << "<cv id=\"GO\" fullName=\"Gene Ontology - Slim Versions\" version=\"unknown\" "
                       "URI=\"http://www.geneontology.org/GO_slims/goslim_goa.obo\"/>\n"
       << indent(2) << "<cv id=\"PATO\" fullName=\"Quality ontology\" version=\"unknown\" "
                       "URI=\"http://purl.obolibrary.org/obo/pato.obo\"/>\n"
       << indent(1) << "</cvList>\n";

    // The schema fixes the order inside fileDescription: content, then source files, then
    // contacts.
    os << indent(1) << "<fileDescription>\n";
    emitFileContent_(os, map);
    emitSourceFileList_(os, map, validator);
    emitContacts_(os, map, validator);
    os << indent(1) << "</fileDescription>\n";

    emitSample_(os, map.getSample(), validator);
    // Must come before the software and processing lists, which both derive their ids from the
    // collected lists. The order of the elements around it is the one the schema asks for.
    collectProcessingLists_(map, processing_lists);
    emitSoftwareList_(os, map, processing_lists, validator);
    emitInstrumentConfiguration_(os, map.getInstrument(), validator);
    emitProcessingList_(os, map, processing_lists, validator);
    // Leaves the run element open, because the spectrum and chromatogram lists are its children.
    emitRunStart_(os, map, validator);
  }

  // Lists each scan mode that occurs in the map once, in table order, however many spectra have
  // it.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitFileContent_(std::ostream& os, const PeakMapT& map)
  {
    using namespace MzMLWriting;
    std::vector<std::size_t> mode_counts(InstrumentSettings::SIZE_OF_SCANMODE, 0);
    for (const auto& spectrum : map)
    {
      int mode = spectrum.getInstrumentSettings().getScanMode();
      // The mode is used as an index, so values outside the enum are skipped instead of reaching
      // past the vector.
      if (mode >= 0 && mode < InstrumentSettings::SIZE_OF_SCANMODE) ++mode_counts[mode];
    }
    os << indent(2) << "<fileContent>\n";
    for (const CodeTerm& row : scan_modes)
    {
      // Indexing by row.code needs all codes in scan_modes to be below SIZE_OF_SCANMODE; keep this
      // in mind when adding a row.
      if (mode_counts[row.code] > 0) term(os, 3, row.accession, row.name);
    }
    // A map without spectra gets the general term as well, so that its fileContent is not empty.
    if (mode_counts[InstrumentSettings::UNKNOWN] > 0 || map.empty()) term(os, 3, "MS:1000294", "mass spectrum");
    os << indent(2) << "</fileContent>\n";
  }

  // Writes the files of the run first, then those of single spectra. A spectrum has a file of its
  // own when it differs from a default SourceFile. With one run file and own files at spectra 3
  // and 7 the count is 3 and the ids are "sf_ru_0", "sf_sp_3" and "sf_sp_7".
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFileList_(std::ostream& os, const PeakMapT& map,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const SourceFile default_file;
    std::size_t spectrum_files = 0;
    for (const auto& spectrum : map)
    {
      if (spectrum.getSourceFile() != default_file) ++spectrum_files;
    }
    const auto& run_files = map.getSourceFiles();
    // With no files there is no list element at all. emitRunStart_ and emitSpectrum_ then write no
    // references either, since they test the same data.
    if (run_files.empty() && spectrum_files == 0) return;

    os << indent(2) << "<sourceFileList count=\"" << run_files.size() + spectrum_files << "\">\n";
    for (std::size_t j = 0; j < run_files.size(); ++j)
    {
      emitSourceFile_(os, "sf_ru_" + String(static_cast<unsigned long long>(j)), run_files[j], validator);
    }
    for (std::size_t i = 0; i < map.size(); ++i)
    {
      // This test must equal the one that counts above and the one in emitSpectrum_; otherwise the
      // count is off or a reference names a missing element.
      if (map[i].getSourceFile() != default_file)
      {
        // Numbered by the spectrum's index and not by a running number, so emitSpectrum_ can build
        // the reference from its index alone.
        emitSourceFile_(os, "sf_sp_" + String(static_cast<unsigned long long>(i)), map[i].getSourceFile(), validator);
      }
    }
    os << indent(2) << "</sourceFileList>\n";
  }

  // Writes one contact element per person. Name and affiliation are written even when empty;
  // address, URL and email appear when they are set.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitContacts_(std::ostream& os, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    for (const ContactPerson& contact : map.getContacts())
    {
      os << indent(2) << "<contact>\n";
      term(os, 3, "MS:1000586", "contact name",
           writeXMLEscape(contact.getLastName()) + ", " + writeXMLEscape(contact.getFirstName()));
      term(os, 3, "MS:1000590", "contact affiliation", writeXMLEscape(contact.getInstitution()));
      if (!contact.getAddress().empty()) term(os, 3, "MS:1000587", "contact address", writeXMLEscape(contact.getAddress()));
      if (!contact.getURL().empty()) term(os, 3, "MS:1000588", "contact URL", writeXMLEscape(contact.getURL()));
      if (!contact.getEmail().empty()) term(os, 3, "MS:1000589", "contact email", writeXMLEscape(contact.getEmail()));
      // The schema puts all cvParams before any userParam.
      std::vector<String> cv_lines, user_lines;
      // The lines are collected instead of written with emitMetaParams_, because the contact_info
      // parameter has to go between the two groups.
      collectMetaParams_(contact, "/mzML/fileDescription/contact/cvParam/@accession", validator, cv_lines, user_lines);
      writeLines_(os, 3, cv_lines);
      if (!contact.getContactInfo().empty()) userParam(os, 3, "contact_info", contact.getContactInfo());
      writeLines_(os, 3, user_lines);
      os << indent(2) << "</contact>\n";
    }
  }

  // There is exactly one sample per document. Its id "sa_0" is the one that emitRunStart_ puts
  // into sampleRef, so the element is written even for a default sample.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSample_(std::ostream& os, const Sample& sample, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<sampleList count=\"1\">\n";
    os << indent(2) << "<sample id=\"sa_0\" name=\"" << writeXMLEscape(sample.getName()) << "\">\n";
    if (!sample.getNumber().empty()) term(os, 3, "MS:1000001", "sample number", writeXMLEscape(sample.getNumber()));
    // Mass, volume and concentration are written whatever their value, so a zero appears as such.
    term(os, 3, "MS:1000004", "sample mass", sample.getMass(), Unit{"UO:0000021", "gram", "UO"});
    term(os, 3, "MS:1000005", "sample volume", sample.getVolume(), Unit{"UO:0000098", "milliliter", "UO"});
    term(os, 3, "MS:1000006", "sample concentration", sample.getConcentration(),
         Unit{"UO:0000175", "gram per liter", "UO"});
    codeTerm(os, 3, sample_states, sample.getState());
    // The schema puts all cvParams before any userParam.
    std::vector<String> cv_lines, user_lines;
    collectMetaParams_(sample, "/mzML/sampleList/sample/cvParam/@accession", validator, cv_lines, user_lines);
    writeLines_(os, 3, cv_lines);
    // A user parameter, so it has to follow the collected cv lines and can precede the other user
    // lines.
    if (!sample.getComment().empty()) userParam(os, 3, "comment", sample.getComment());
    writeLines_(os, 3, user_lines);
    os << indent(2) << "</sample>\n";
    os << indent(1) << "</sampleList>\n";
  }

  // Collects the different processing lists in the order they are first seen, compared by content.
  // If the spectra have the lists A, A, B and a chromatogram has A, the result is A, B, written as
  // "dp_sp_0" and "dp_sp_1". An empty list counts as a list and gets an id as well.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectProcessingLists_(const PeakMapT& map, ProcessingLists& processing_lists) const
  {
    auto add = [&](const std::vector<DataProcessing>& list) {
      if (std::find(processing_lists.begin(), processing_lists.end(), list) == processing_lists.end())
      {
        processing_lists.push_back(list);
      }
    };
    // Spectra go first so that the list of spectrum 0 gets position 0. Both the default reference
    // of the spectrum list and the first spectrum itself name "dp_sp_0" on that basis.
    for (const auto& spectrum : map) add(spectrum.getDataProcessing());
    for (const auto& chromatogram : map.getChromatograms()) add(chromatogram.getDataProcessing());
  }

  // Writes one software element per processing record, besides two fixed ones. Software used by
  // several records is repeated, because each record refers to an id of its own.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftwareList_(std::ostream& os, const PeakMapT& map,
                                                const ProcessingLists& processing_lists,
                                                const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Without processing lists the fictional method of "dp_sp_0" uses "so_default".
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    // Starts at 2 for "so_in_0" and "so_default". Entries with 2 and 0 records give a count of 4:
    // the two fixed ones, plus _pm_0 and _pm_1 of the first entry.
    std::size_t count = 2;
    for (const ProcessingEntry& entry : entries) count += entry.records->size();

    os << indent(1) << "<softwareList count=\"" << count << "\">\n";
    // The instrument configuration refers to this id.
    emitSoftware_(os, "so_in_0", map.getInstrument().getSoftware(), validator);
    // Stands for the software of processing entries without records, such as those of float arrays
    // in spectra that carry none. emitProcessing_ names it there.
    emitSoftware_(os, "so_default", Software(), validator);
    for (const ProcessingEntry& entry : entries)
    {
      for (std::size_t l = 0; l < entry.records->size(); ++l)
      {
        // The same id is put together again as softwareRef in emitProcessing_; change both or
        // neither.
        emitSoftware_(os, "so_" + entry.id + "_pm_" + String(static_cast<unsigned long long>(l)),
                      (*entry.records)[l].getSoftware(), validator);
      }
    }
    os << indent(1) << "</softwareList>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessingList_(std::ostream& os, const PeakMapT& map,
                                                  const ProcessingLists& processing_lists,
                                                  const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Built from the same map and lists as in emitSoftwareList_, which gives the same entries in
    // the same order, so the software ids referred to here were written there.
    std::vector<ProcessingEntry> entries = processingEntries(map, processing_lists);
    os << indent(1) << "<dataProcessingList count=\"" << entries.size() << "\">\n";
    for (const ProcessingEntry& entry : entries) emitProcessing_(os, entry.id, *entry.records, validator);
    os << indent(1) << "</dataProcessingList>\n";
  }

  // Writes the start tag of the run and its parameters. The ids it refers to belong to the
  // instrument configuration, the sample and the first run file, which the preamble has written
  // before.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitRunStart_(std::ostream& os, const PeakMapT& map, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<run id=\"ru_0\" defaultInstrumentConfigurationRef=\"ic_0\" sampleRef=\"sa_0\"";
    if (map.getDateTime().isValid())
    {
      String stamp = map.getDateTime().get();
      // The schema type of the attribute, xsd:dateTime, separates date and time by a T and allows
      // no blank.
      stamp.substitute(" ", "T");
      os << " startTimeStamp=\"" << writeXMLEscape(stamp) << "\"";
    }
    // "sf_ru_0" exists when the run has files of its own; files of single spectra do not count
    // here.
    if (!map.getSourceFiles().empty()) os << " defaultSourceFileRef=\"sf_ru_0\"";
    os << ">\n";
    if (!map.getFractionIdentifier().empty())
    {
      term(os, 2, "MS:1000858", "fraction identifier", writeXMLEscape(map.getFractionIdentifier()));
    }
    // Parameters have to come before the spectrum list, which writeDocument adds next.
    emitMetaParams_(os, map, 2, "/mzML/run/cvParam/@accession", validator);
  }

  // ------------------------------------------------------------------ Instrument configuration

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitInstrumentConfiguration_(std::ostream& os, const Instrument& instrument,
                                                           const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(1) << "<instrumentConfigurationList count=\"1\">\n";
    os << indent(2) << "<instrumentConfiguration id=\"ic_0\">\n";
    // The name is looked up among the terms below "instrument model". If it is empty or unknown,
    // the parent term itself is written instead.
    ControlledVocabulary::CVTerm model = findChildTermByName_("MS:1000031", instrument.getName());
    if (!model.id.empty())
    {
      foundTerm(os, 3, model);
    }
    else
    {
      term(os, 3, "MS:1000031", "instrument model");
    }
    if (!instrument.getCustomizations().empty())
    {
      term(os, 3, "MS:1000032", "customization", writeXMLEscape(instrument.getCustomizations()));
    }
    codeTerm(os, 3, ion_optics, instrument.getIonOptics());
    emitMetaParams_(os, instrument, 3, "/mzML/instrumentConfigurationList/instrumentConfiguration/cvParam/@accession",
                    validator);
    // The schema wants the components after all parameters and before the software reference.
    emitComponentList_(os, instrument, validator);
    os << indent(3) << "<softwareRef ref=\"so_in_0\" />\n";
    os << indent(2) << "</instrumentConfiguration>\n";
    os << indent(1) << "</instrumentConfigurationList>\n";
  }

  // Writes sources, analyzers and detectors, in that order of kinds. With no component at all the
  // element is left out, since it is optional; as soon as one exists, the kinds that are missing
  // are filled in.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitComponentList_(std::ostream& os, const Instrument& instrument,
                                                 const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& sources = instrument.getIonSources();
    const auto& analyzers = instrument.getMassAnalyzers();
    const auto& detectors = instrument.getIonDetectors();
    const std::size_t total = sources.size() + analyzers.size() + detectors.size();
    if (total == 0) return;

    // The schema asks for at least one component of each kind: the missing kinds are invented.
    auto invented = [&](const char* element, unsigned int term_depth, const char* accession, const char* name,
                        const char* warning_text) {
      // The depth of the term is a parameter for layout alone. The user parameter marks the
      // component as made up, so that a reader of the document can tell it from a real one.
      os << indent(4) << "<" << element << " order=\"1234\">\n";
      term(os, term_depth, accession, name);
      os << indent(5) << "<userParam name=\"warning\" type=\"xsd:string\" value=\"" << warning_text << "\" />\n";
      os << indent(4) << "</" << element << ">\n";
    };
    // Must agree with the three invented() calls below. One source, two analyzers and no detector
    // give total = 3 and count = 4.
    const std::size_t count =
        total + (sources.empty() ? 1 : 0) + (analyzers.empty() ? 1 : 0) + (detectors.empty() ? 1 : 0);
    static const String path = "/mzML/instrumentConfigurationList/instrumentConfiguration/componentList/";

    os << indent(3) << "<componentList count=\"" << count << "\">\n";
    for (const IonSource& source : sources)
    {
      os << indent(4) << "<source order=\"" << source.getOrder() << "\">\n";
      // Inlet and ionization are looked up separately, so a source can get both terms, one or
      // none.
      codeTerm(os, 5, inlet_types, source.getInletType());
      codeTerm(os, 5, ionization_methods, source.getIonizationMethod());
      emitMetaParams_(os, source, 5, path + "source/cvParam/@accession", validator);
      os << indent(4) << "</source>\n";
    }
    if (sources.empty())
    {
      invented("source", 5, "MS:1000446", "fast ion bombardment", "invented ion source, to fulfill mzML schema");
    }
    for (const MassAnalyzer& analyzer : analyzers)
    {
      os << indent(4) << "<analyzer order=\"" << analyzer.getOrder() << "\">\n";
      // The numeric values of analyzers and detectors are written even when they are zero; just
      // the coded properties can be missing.
      term(os, 5, "MS:1000014", "accuracy", analyzer.getAccuracy(), Unit{"UO:0000169", "parts per million", "UO"});
      term(os, 5, "MS:1000022", "TOF Total Path Length", analyzer.getTOFTotalPathLength(),
           Unit{"UO:0000008", "meter", "UO"});
      term(os, 5, "MS:1000024", "final MS exponent", analyzer.getFinalMSExponent());
      term(os, 5, "MS:1000025", "magnetic field strength", analyzer.getMagneticFieldStrength(),
           Unit{"UO:0000228", "tesla", "UO"});
      codeTerm(os, 5, reflectron_states, analyzer.getReflectronState());
      codeTerm(os, 5, analyzer_types, analyzer.getType());
      emitMetaParams_(os, analyzer, 5, path + "analyzer/cvParam/@accession", validator);
      os << indent(4) << "</analyzer>\n";
    }
    if (analyzers.empty())
    {
      invented("analyzer", 6, "MS:1000288", "cyclotron", "invented mass analyzer, to fulfill mzML schema");
    }
    for (const IonDetector& detector : detectors)
    {
      os << indent(4) << "<detector order=\"" << detector.getOrder() << "\">\n";
      term(os, 5, "MS:1000028", "detector resolution", detector.getResolution());
      term(os, 5, "MS:1000029", "sampling frequency", detector.getADCSamplingFrequency(),
           Unit{"UO:0000106", "hertz", "UO"});
      codeTerm(os, 5, acquisition_modes, detector.getAcquisitionMode());
      codeTerm(os, 5, detector_types, detector.getType());
      emitMetaParams_(os, detector, 5, path + "detector/cvParam/@accession", validator);
      os << indent(4) << "</detector>\n";
    }
    if (detectors.empty())
    {
      invented("detector", 5, "MS:1000107", "channeltron", "invented ion detector, to fulfill mzML schema");
    }
    os << indent(3) << "</componentList>\n";
  }

  // ------------------------------------------------------------------ Spectra and chromatograms

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSpectrum_(std::ostream& os, const SpectrumType& spectrum, std::size_t index,
                                            const MzMLValidator& validator, bool renumber_ids,
                                            const ProcessingLists& processing_lists, const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // With renumbering the id is the zero-based index, the same number that the index attribute
    // shows. The local copy serves both the offset list and the element, so the two cannot differ.
    const String id =
        renumber_ids ? "spectrum=" + String(static_cast<unsigned long long>(index)) : spectrum.getNativeID();
    // The offset must point at the '<' of the element. The stream is at the start of the line here
    // and three tabs follow, so a position of 1000 gives 1003. Take it before writing anything,
    // and keep the 3 in step with indent(3).
    spectrum_index_offsets_.emplace_back(id, static_cast<long>(os.tellp()) + 3);

    os << indent(3) << "<spectrum id=\"" << writeXMLEscape(id) << "\" index=\"" << index << "\" defaultArrayLength=\""
       << spectrum.size() << "\"";
    // The same comparison decides in emitSourceFileList_ whether "sf_sp_<index>" is written.
    if (spectrum.getSourceFile() != SourceFile())
    {
      os << " sourceFileRef=\"sf_sp_" << index << "\"";
    }
    // The first spectrum names its list explicitly. Later ones rely on the default of the spectrum
    // list when their processing equals the front list, and name another one otherwise: with the
    // lists A and B, a spectrum with B refers to "dp_sp_1" and one with A has no attribute.
    if (index == 0)
    {
      os << " dataProcessingRef=\"dp_sp_0\"";
    }
    else if (processing_lists.empty() || spectrum.getDataProcessing() != processing_lists.front())
    {
      // The search succeeds because collectProcessingLists_ has added the list of each spectrum; a
      // map changed in between would break this.
      auto found = std::find(processing_lists.begin(), processing_lists.end(), spectrum.getDataProcessing());
      os << " dataProcessingRef=\"dp_sp_" << (found - processing_lists.begin()) << "\"";
    }
    os << ">\n";

    // One representation term is written in each case; a spectrum of any other type gets the
    // general parent term.
    switch (spectrum.getType())
    {
      case SpectrumSettings::CENTROID: term(os, 4, "MS:1000127", "centroid spectrum"); break;
      case SpectrumSettings::PROFILE: term(os, 4, "MS:1000128", "profile spectrum"); break;
      default: term(os, 4, "MS:1000525", "spectrum representation");
    }
    // Level 0 is left out instead of being written as a value.
    if (spectrum.getMSLevel() != 0) term(os, 4, "MS:1000511", "ms level", spectrum.getMSLevel());
    const InstrumentSettings& settings = spectrum.getInstrumentSettings();
    if (settings.getZoomScan()) term(os, 4, "MS:1000497", "zoom scan");
    const CodeTerm* mode = findCode(scan_modes, settings.getScanMode());
    // The scan mode term is always present: a mode without a row falls back to the first row,
    // "mass spectrum".
    if (mode == nullptr) mode = &scan_modes[0];
    // The difference of the pointers is the position in the table and not the code. The row with
    // code 9 stands at position 6 and so gets depth 3. This affects the indentation alone.
    term(os, mode - scan_modes < 6 ? 4 : 3, mode->accession, mode->name);
    if (settings.getPolarity() == IonSource::POSITIVE) term(os, 4, "MS:1000130", "positive scan");
    if (settings.getPolarity() == IonSource::NEGATIVE) term(os, 4, "MS:1000129", "negative scan");
    emitMetaParams_(os, spectrum, 4, "/mzML/run/spectrumList/spectrum/cvParam/@accession", validator);

    // All parameters of the spectrum are written by now. The schema wants scans, precursors,
    // products and arrays after them, in this order.
    emitScanList_(os, spectrum, validator);

    if (!spectrum.getPrecursors().empty())
    {
      os << indent(3) << "<precursorList count=\"" << spectrum.getPrecursors().size() << "\">\n";
      for (const Precursor& precursor : spectrum.getPrecursors()) emitPrecursor_(os, precursor, validator);
      os << indent(3) << "</precursorList>\n";
    }
    if (!spectrum.getProducts().empty())
    {
      os << indent(4) << "<productList count=\"" << spectrum.getProducts().size() << "\">\n";
      for (const Product& product : spectrum.getProducts()) emitProduct_(os, product, validator);
      os << indent(4) << "</productList>\n";
    }
    // For a spectrum without peaks encodeBlock_ has left the texts empty, and writeDataArrayList_
    // reads the first two without a check, so this condition has to match the one there.
    if (!spectrum.empty()) writeDataArrayList_(os, spectrum, index, validator, encoded, "sp");
    os << indent(3) << "</spectrum>\n";
  }

  // Writes one scan per acquisition, or a single scan if there are none. Start time and scan
  // windows belong to the spectrum and not to an acquisition, so they go into the first scan
  // alone.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanList_(std::ostream& os, const SpectrumType& spectrum,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const AcquisitionInfo& acquisitions = spectrum.getAcquisitionInfo();
    // With no acquisitions one scan is still written below, hence at least 1.
    os << indent(4) << "<scanList count=\"" << std::max<std::size_t>(acquisitions.size(), 1) << "\">\n";
    ControlledVocabulary::CVTerm combination = findChildTermByName_("MS:1000570", acquisitions.getMethodOfCombination());
    if (!combination.id.empty())
    {
      foundTerm(os, 5, combination);
    }
    else
    {
      // Used for an empty method as well as for one that the vocabulary does not list under its
      // parent term.
      term(os, 5, "MS:1000795", "no combination");
    }
    emitMetaParams_(os, acquisitions, 5, "/mzML/run/spectrumList/spectrum/scanList/cvParam/@accession", validator);

    for (std::size_t i = 0; i < acquisitions.size(); ++i)
    {
      const Acquisition& acquisition = acquisitions[i];
      os << indent(5) << "<scan ";
      if (!acquisition.getIdentifier().empty())
      {
        os << "externalSpectrumID=\"" << writeXMLEscape(acquisition.getIdentifier()) << "\"";
      }
      os << ">\n";
      // The retention time of the spectrum, with seconds as its unit.
      if (i == 0) term(os, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitMetaParams_(os, acquisition, 6, "/mzML/run/spectrumList/spectrum/scanList/scan/cvParam/@accession",
                      validator);
      if (i == 0) emitScanWindows_(os, spectrum, validator);
      os << indent(5) << "</scan>\n";
    }
    if (acquisitions.empty())
    {
      os << indent(5) << "<scan>\n";
      term(os, 6, "MS:1000016", "scan start time", spectrum.getRT(), unit_second);
      emitScanWindows_(os, spectrum, validator);
      os << indent(5) << "</scan>\n";
    }
    os << indent(4) << "</scanList>\n";
  }

  // Writes the windows of the instrument settings into the scan element that the caller has open.
  // Nothing is written when there are none, as the schema does not allow an empty window list.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitScanWindows_(std::ostream& os, const SpectrumType& spectrum,
                                               const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    const auto& windows = spectrum.getInstrumentSettings().getScanWindows();
    if (windows.empty()) return;
    os << indent(6) << "<scanWindowList count=\"" << windows.size() << "\">\n";
    for (const ScanWindow& window : windows)
    {
      os << indent(7) << "<scanWindow>\n";
      term(os, 8, "MS:1000501", "scan window lower limit", window.begin, unit_mz);
      term(os, 8, "MS:1000500", "scan window upper limit", window.end, unit_mz);
      emitMetaParams_(os, window, 8,
                      "/mzML/run/spectrumList/spectrum/scanList/scan/scanWindowList/scanWindow/cvParam/@accession",
                      validator);
      os << indent(7) << "</scanWindow>\n";
    }
    os << indent(6) << "</scanWindowList>\n";
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitChromatogram_(std::ostream& os, const ChromatogramType& chromatogram,
                                                std::size_t index, const MzMLValidator& validator,
                                                const EncodedArrays& encoded)
  {
    using namespace MzMLWriting;
    // Taken before the line is written, as in emitSpectrum_. The line starts with six blanks
    // instead of three tabs, hence 6; the blanks and the number must change together.
    chromatogram_index_offsets_.emplace_back(chromatogram.getNativeID(), static_cast<long>(os.tellp()) + 6);
    os << "      <chromatogram id=\"" << writeXMLEscape(chromatogram.getNativeID()) << "\" index=\"" << index
       << "\" defaultArrayLength=\"" << chromatogram.size() << "\">\n";
    codeTerm(os, 6, chromatogram_types, chromatogram.getChromatogramType());
    // A chromatogram has exactly one precursor and one product. They stand directly in the element
    // without a list around them, and are written even if they hold default values.
    emitPrecursor_(os, chromatogram.getPrecursor(), validator);
    emitProduct_(os, chromatogram.getProduct(), validator);
    // Runs without a test for emptiness, which works because writeDocument encodes each
    // chromatogram before the call.
    writeDataArrayList_(os, chromatogram, index, validator, encoded, "ch");
    os << indent(3) << "</chromatogram>\n";
  }

  // Writes one precursor for a spectrum or a chromatogram. The m/z of the precursor appears twice,
  // as the target of the isolation window and as the selected ion.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitPrecursor_(std::ostream& os, const Precursor& precursor,
                                             const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(5) << "<precursor>\n";
    os << indent(6) << "<isolationWindow>\n";
    term(os, 7, "MS:1000827", "isolation window target m/z", precursor.getMZ(), unit_mz);
    term(os, 7, "MS:1000828", "isolation window lower offset", precursor.getIsolationWindowLowerOffset(), unit_mz);
    term(os, 7, "MS:1000829", "isolation window upper offset", precursor.getIsolationWindowUpperOffset(), unit_mz);
    os << indent(6) << "</isolationWindow>\n";

    os << indent(6) << "<selectedIonList count=\"1\">\n";
    os << indent(7) << "<selectedIon>\n";
    term(os, 8, "MS:1000744", "selected ion m/z", precursor.getMZ(), unit_mz);
    term(os, 8, "MS:1000041", "charge state", precursor.getCharge());
    term(os, 8, "MS:1000042", "peak intensity", precursor.getIntensity(), Unit{"MS:1000132", "percent of base peak", "MS"});
    // One term per state, so a precursor with the possible charges 2 and 3 gets two lines; an
    // empty list writes none.
    for (int charge : precursor.getPossibleChargeStates()) term(os, 8, "MS:1000633", "possible charge state", charge);
    os << indent(7) << "</selectedIon>\n";
    os << indent(6) << "</selectedIonList>\n";

    os << indent(6) << "<activation>\n";
    // A NaN energy compares unequal to 0 and is written.
    if (precursor.getActivationEnergy() != 0.0)
    {
      term(os, 7, "MS:1000509", "activation energy", precursor.getActivationEnergy(),
           Unit{"UO:0000266", "electronvolt", "UO"});
    }
    const auto& methods = precursor.getActivationMethods();
    // Walks the table and not the set, so the order of the lines depends on the rows alone.
    for (const CodeTerm& row : activation_methods)
    {
      if (methods.count(static_cast<Precursor::ActivationMethod>(row.code)) > 0) term(os, 7, row.accession, row.name);
    }
    // An activation without any method gets the general parent term.
    if (methods.empty()) term(os, 7, "MS:1000044", "dissociation method");
    // Written inside the activation element, so the path used to decide between cv and user
    // parameters is that of activation.
    emitMetaParams_(os, precursor, 6,
                    "/mzML/run/spectrumList/spectrum/precursorList/precursor/activation/cvParam/@accession", validator);
    os << indent(6) << "</activation>\n";
    os << indent(5) << "</precursor>\n";
  }

  // Shared by spectra and chromatograms. The element consists of the isolation window alone, so
  // the meta values of the product are written inside that window.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProduct_(std::ostream& os, const Product& product, const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(5) << "<product>\n";
    os << indent(6) << "<isolationWindow>\n";
    term(os, 7, "MS:1000827", "isolation window target m/z", product.getMZ(), unit_mz);
    term(os, 7, "MS:1000828", "isolation window lower offset", product.getIsolationWindowLowerOffset(), unit_mz);
    term(os, 7, "MS:1000829", "isolation window upper offset", product.getIsolationWindowUpperOffset(), unit_mz);
    emitMetaParams_(os, product, 7,
                    "/mzML/run/spectrumList/spectrum/productList/product/isolationWindow/cvParam/@accession", validator);
    os << indent(6) << "</isolationWindow>\n";
    os << indent(5) << "</product>\n";
  }

  // ------------------------------------------------------------------ Binary data arrays

  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::peakArrayIs32Bit_(const String& array_type) const
  {
    // Asked both when the numbers are encoded and when their precision is declared, so the two
    // agree. Chromatograms are encoded as "mz" but declared as "time"; this works because just
    // "intensity" is treated differently. With 32 bits set for intensities alone and no numpress
    // for mass and time, the answer is true for "intensity" and false for the other two.
    return ((array_type == "intensity" && file_options_.getIntensity32Bit()) || file_options_.getMz32Bit()) &&
           file_options_.getNumpressConfigurationMassTime().np_compression == MSNumpressCoder::NONE;
  }

  // Turns all arrays of a spectrum or chromatogram into text without touching the stream. The
  // order of the texts is a contract with writeDataArrayList_: positions, intensities, then float,
  // integer and string arrays. Several threads may run this at once, so work data stays in local
  // variables.
  template <typename PeakMapT>
  template <typename ContainerT>
  typename MzMLHandler<PeakMapT>::EncodedArrays MzMLHandler<PeakMapT>::encodeArrays_(const ContainerT& container) const
  {
    EncodedArrays encoded;
    // The 2 stands for the two peak arrays, which are always there.
    encoded.texts.reserve(2 + container.getFloatDataArrays().size() + container.getIntegerDataArrays().size() +
                          container.getStringDataArrays().size());
    const bool compress = file_options_.getCompression();
    MSNumpressCoder numpress;

    // The peak arrays: positions (or times), then intensities.
    for (int which = 0; which < 2; ++which)
    {
      const bool intensity = which == 1;
      const bool narrow = peakArrayIs32Bit_(intensity ? "intensity" : "mz");
      const auto& config = intensity ? file_options_.getNumpressConfigurationIntensity()
                                     : file_options_.getNumpressConfigurationMassTime();
      String text;
      // The element type of the vector passed in, float or double, decides how the peak values are
      // converted. The text is captured by reference and must be empty when the lambda starts.
      auto encode = [&](auto& values) {
        for (const auto& peak : container)
        {
          values.push_back(static_cast<typename std::decay_t<decltype(values)>::value_type>(
              intensity ? peak.getIntensity() : peak.getPos()));
        }
        if (config.np_compression != MSNumpressCoder::NONE) numpress.encodeNP(values, text, compress, config);
        // Has to be noted before the fallback fills the text. An empty text means that numpress
        // was not asked for or gave no result; the array is then encoded as plain numbers and must
        // not be declared as numpress.
        encoded.numpress[which] = !text.empty();
        if (text.empty()) base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      };
      if (narrow)
      {
        std::vector<float> values;
        values.reserve(container.size());
        encode(values);
      }
      else
      {
        std::vector<double> values;
        values.reserve(container.size());
        encode(values);
      }
      encoded.texts.push_back(std::move(text));
    }

    // Extra arrays, widened to 64 bits; never numpress.
    for (const auto& array : container.getFloatDataArrays())
    {
      // Double to match the "64-bit float" line that writeDataArrayList_ puts before these arrays,
      // whatever the 32-bit options say.
      std::vector<double> values(array.begin(), array.end());
      String text;
      base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      encoded.texts.push_back(std::move(text));
    }
    for (const auto& array : container.getIntegerDataArrays())
    {
      // The width has to match the "64-bit integer" line in writeDataArrayList_.
      std::vector<std::int64_t> values(array.begin(), array.end());
      String text;
      base64_codec_.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, compress);
      encoded.texts.push_back(std::move(text));
    }
    for (const auto& array : container.getStringDataArrays())
    {
      String text;
      base64_codec_.encodeStrings(array, text, compress, true);
      encoded.texts.push_back(std::move(text));
    }
    return encoded;
  }

  // `encoded` must come from encodeArrays_ on the same container, since the texts are matched to
  // the arrays by position alone. `owner` is "sp" or "ch"; it picks the term for the first array
  // and the rule path, and becomes part of the processing ids.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::writeDataArrayList_(std::ostream& os, const ContainerT& container, std::size_t index,
                                                  const MzMLValidator& validator, const EncodedArrays& encoded,
                                                  const String& owner)
  {
    using namespace MzMLWriting;
    const auto& floats = container.getFloatDataArrays();
    const auto& integers = container.getIntegerDataArrays();
    const auto& strings = container.getStringDataArrays();
    os << indent(4) << "<binaryDataArrayList count=\"" << 2 + floats.size() + integers.size() + strings.size()
       << "\">\n";
    const bool spectrum = owner == "sp";
    writeEncodedArray_(os, encoded.texts[0], peakArrayIs32Bit_(spectrum ? "mz" : "time"), encoded.numpress[0],
                       spectrum ? "mz" : "time");
    writeEncodedArray_(os, encoded.texts[1], peakArrayIs32Bit_("intensity"), encoded.numpress[1], "intensity");

    // The false says that numpress was not used, which holds for all extra arrays, so one line
    // serves them all.
    const String extra_term =
        MzMLHandlerHelper::getCompressionTerm_(file_options_, file_options_.getNumpressConfigurationIntensity(), false);
    const String path = spectrum
                            ? "/mzML/run/spectrumList/spectrum/binaryDataArrayList/binaryDataArray/cvParam/@accession"
                            : "/mzML/run/chromatogramList/chromatogram/binaryDataArrayList/binaryDataArray/cvParam/"
                              "@accession";
    // Gives the whole attribute, or nothing for an array without records. The id comes from the
    // same function, kinds and positions as in addArrayProcessing, so it names an entry of the
    // head.
    auto ref = [&](const MetaInfoDescription& array, const char* kind, std::size_t j) {
      if (array.getDataProcessing().empty()) return String();
      return "dataProcessingRef=\"" + arrayProcessingId(owner.c_str(), index, kind, j) + "\"";
    };
    // Runs on through the three loops, after the two peak arrays. With two float arrays, one
    // integer and one string array, the texts 2 and 3 are the floats, 4 the integers and 5 the
    // strings.
    std::size_t text_index = 2;
    for (std::size_t j = 0; j < floats.size(); ++j)
    {
      writeExtraArray_(os, floats[j], encoded.texts[text_index++], "<cvParam cvRef=\"MS\" accession=\"MS:1000523\" name=\"64-bit float\" />",
                       ref(floats[j], "bi", j), extra_term, true, path, validator);
    }
    for (std::size_t j = 0; j < integers.size(); ++j)
    {
      writeExtraArray_(os, integers[j], encoded.texts[text_index++], "<cvParam cvRef=\"MS\" accession=\"MS:1000522\" name=\"64-bit integer\" />",
                       ref(integers[j], "bii", j), extra_term, true, path, validator);
    }
    // The false for use_cv_name means that string arrays are always written as non-standard
    // arrays, with their name as the value.
    for (std::size_t j = 0; j < strings.size(); ++j)
    {
      writeExtraArray_(os, strings[j], encoded.texts[text_index++],
                       "<cvParam cvRef=\"MS\" accession=\"MS:1001479\" name=\"null-terminated ASCII string\" />",
                       ref(strings[j], "bis", j), extra_term, false, path, validator);
    }
    os << indent(4) << "</binaryDataArrayList>\n";
  }

  // Writes one peak array whose text is already encoded. The flags just describe that text and
  // must be the values that held when it was made.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeEncodedArray_(std::ostream& os, const String& text, bool is_32_bit, bool numpress,
                                                 const String& array_type)
  {
    using namespace MzMLWriting;
    const char* type_line = nullptr;
    if (array_type == "mz")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000514\" name=\"m/z array\" unitAccession=\"MS:1000040\" "
                  "unitName=\"m/z\" unitCvRef=\"MS\" />";
    }
    else if (array_type == "time")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000595\" name=\"time array\" unitAccession=\"UO:0000010\" "
                  "unitName=\"second\" unitCvRef=\"UO\" />";
    }
    else if (array_type == "intensity")
    {
      type_line = "<cvParam cvRef=\"MS\" accession=\"MS:1000515\" name=\"intensity array\" "
                  "unitAccession=\"MS:1000131\" unitName=\"number of detector counts\" unitCvRef=\"MS\"/>";
    }
    else
    {
      // Thrown before anything is written for this array, so no half-finished element is added to
      // the stream.
      throw Exception::InvalidValue("FORMAT/HANDLERS/MzMLHandler", __LINE__, "<unknown>",
                                    "Unknown array type: " + array_type);
    }
    const auto& config = array_type == "intensity" ? file_options_.getNumpressConfigurationIntensity()
                                                   : file_options_.getNumpressConfigurationMassTime();
    // The encoded length counts the characters of the text and not the bytes of the numbers. No
    // array length is given: peak arrays have the default length that the spectrum or chromatogram
    // states.
    os << indent(5) << "<binaryDataArray encodedLength=\"" << text.size() << "\">\n";
    os << indent(6) << type_line << "\n";
    // A numpress text decodes to doubles, so it is declared as 64-bit even if the values were
    // passed in as floats.
    if (numpress || !is_32_bit)
    {
      term(os, 6, "MS:1000523", "64-bit float");
    }
    else
    {
      term(os, 6, "MS:1000521", "32-bit float");
    }
    os << indent(6) << MzMLHandlerHelper::getCompressionTerm_(file_options_, config, numpress) << "\n";
    os << indent(6) << "<binary>" << text << "</binary>\n";
    os << indent(5) << "</binaryDataArray>\n";
  }

  // Writes an extra array of any kind. precision_line, ref and compression_term are finished XML
  // and go out unescaped; an empty ref leaves no attribute.
  template <typename PeakMapT>
  template <typename ArrayT>
  void MzMLHandler<PeakMapT>::writeExtraArray_(std::ostream& os, const ArrayT& array, const String& text,
                                               const String& precision_line, const String& ref,
                                               const String& compression_term, bool use_cv_name, const String& path,
                                               const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    // Extra arrays state their own length because it may differ from the number of peaks.
    os << indent(5) << "<binaryDataArray arrayLength=\"" << array.size() << "\" encodedLength=\"" << text.size()
       << "\" " << ref << ">\n";
    os << indent(6) << precision_line << "\n";
    os << indent(6) << compression_term << "\n";
    ControlledVocabulary::CVTerm name_term;
    // A name known among the binary array terms is written as that term. Otherwise name_term stays
    // empty and the name becomes the value of the non-standard term.
    if (use_cv_name) name_term = findChildTermByName_("MS:1000513", array.getName());
    if (!name_term.id.empty())
    {
      foundTerm(os, 6, name_term);
    }
    else
    {
      term(os, 6, "MS:1000786", "non-standard data array", writeXMLEscape(array.getName()));
    }
    // The parameters must stand before the binary element.
    emitMetaParams_(os, array, 6, path, validator);
    os << indent(6) << "<binary>" << text << "</binary>\n";
    os << indent(5) << "</binaryDataArray>\n";
  }

  // ------------------------------------------------------------------ Parameters

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::collectMetaParams_(const MetaInfoInterface& meta, const String& path,
                                                 const MzMLValidator& validator, std::vector<String>& cv_lines,
                                                 std::vector<String>& user_lines) const
  {
    // Sorts the meta values into vocabulary terms and free user parameters, in the order of the
    // keys. The lines end with a newline but have no indentation, which writeLines_ adds. Two
    // vectors are filled, not one, because the schema wants all cvParams first.
    std::vector<String> keys;
    meta.getKeys(keys);
    for (const String& key : keys)
    {
      const DataValue& value = meta.getMetaValue(key);
      // For these two keys it is the value that is looked up, not the key. They are handled
      // completely here, without asking the validator about the path, and never become user
      // parameters.
      if (key == "GO cellular component" || key == "brenda source tissue")
      {
        // The value names a term; a name the vocabularies lack writes nothing.
        String name = value.toString();
        if (vocabulary_.hasTermWithName(name))
        {
          // The empty value keeps formatCVParam_ from writing a value attribute, as the term
          // already says it all.
          cv_lines.push_back(formatCVParam_(vocabulary_.getTermByName(name, ""), DataValue::EMPTY));
        }
        continue;
      }
      // A key becomes a cvParam if the vocabulary has a term of that name and the mapping rules
      // accept it at this path. If either fails, control falls through to the user parameter, so
      // the value is kept.
      if (vocabulary_.hasTermWithName(key))
      {
        const ControlledVocabulary::CVTerm& found = vocabulary_.getTermByName(key, "");
        if (termAllowedAt_(found, path, validator))
        {
          cv_lines.push_back(formatCVParam_(found, value));
          continue;
        }
      }
      // Just single integers and doubles have a type of their own; everything else, lists
      // included, is written as a string.
      const char* type = value.valueType() == DataValue::INT_VALUE      ? "xsd:integer"
                         : value.valueType() == DataValue::DOUBLE_VALUE ? "xsd:double"
                                                                        : "xsd:string";
      user_lines.push_back("<userParam name=\"" + writeXMLEscape(key) + "\" type=\"" + type + "\" value=\"" +
                           writeXMLEscape(MzMLWriting::valueText(value)) + "\"/>\n");
    }
  }

  // Adds the tabs and nothing else, as the lines come with their own newline.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeLines_(std::ostream& os, unsigned int depth, const std::vector<String>& lines)
  {
    for (const String& line : lines) os << MzMLWriting::indent(depth) << line;
  }

  // Writes cv lines before user lines. A caller that has a user parameter of its own to add must
  // use collectMetaParams_ and writeLines_ instead, as emitContacts_ and emitSample_ do.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitMetaParams_(std::ostream& os, const MetaInfoInterface& meta, unsigned int depth,
                                              const String& path, const MzMLValidator& validator) const
  {
    if (meta.isMetaEmpty()) return;
    std::vector<String> cv_lines, user_lines;
    collectMetaParams_(meta, path, validator, cv_lines, user_lines);
    writeLines_(os, depth, cv_lines);
    writeLines_(os, depth, user_lines);
  }

  // Gives a finished line without indentation. The vocabulary reference is the part of the
  // accession before the colon: "UO:0000010" gives cvRef "UO".
  template <typename PeakMapT>
  String MzMLHandler<PeakMapT>::formatCVParam_(const ControlledVocabulary::CVTerm& term, const DataValue& value) const
  {
    String line = "<cvParam cvRef=\"" + term.id.prefix(':') + "\" accession=\"" + term.id + "\" name=\"" +
                  writeXMLEscape(term.name) + "\"";
    // An empty value leaves out the value attribute, and with it any unit.
    if (!value.isEmpty())
    {
      line += " value=\"" + writeXMLEscape(MzMLWriting::valueText(value)) + "\"";
      if (value.hasUnit())
      {
        // The unit's vocabulary is the accession's prefix before ':' ("UO", "MS").
        const String& unit = value.getUnit();
        // The unit is expected to be an accession. If the vocabulary does not know it, the
        // accession is still written, with an empty unit name, and the lookup that needs an
        // existing term is avoided.
        String unit_name = vocabulary_.exists(unit) ? vocabulary_.getTerm(unit).name : String();
        line += " unitAccession=\"" + writeXMLEscape(unit) + "\" unitName=\"" + writeXMLEscape(unit_name) +
                "\" unitCvRef=\"" + writeXMLEscape(unit.prefix(':')) + "\"";
      }
    }
    return line + "/>\n";
  }

  // Hands the validator accession and name alone. The decision therefore depends on the term and
  // the path, not on the value that will be written with it.
  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::termAllowedAt_(const ControlledVocabulary::CVTerm& term, const String& path,
                                             const MzMLValidator& validator) const
  {
    SemanticValidator::CVTerm candidate;
    candidate.accession = term.id;
    candidate.name = term.name;
    return validator.locateTerm(path, candidate);
  }

  // Looks for an exact name among all terms below the parent. A miss returns a default term, which
  // callers recognise by its empty id.
  template <typename PeakMapT>
  ControlledVocabulary::CVTerm MzMLHandler<PeakMapT>::findChildTermByName_(const String& parent_accession,
                                                                           const String& name) const
  {
    // Saves collecting the descendants for unset names, which matters because emitScanList_ calls
    // this for each spectrum.
    if (name.empty()) return ControlledVocabulary::CVTerm();
    std::set<String> descendants;
    vocabulary_.getAllChildTerms(descendants, parent_accession);
    // The set is sorted by accession, so if two descendants share a name, the one with the lower
    // accession is returned each time.
    for (const String& accession : descendants)
    {
      const ControlledVocabulary::CVTerm& candidate = vocabulary_.getTerm(accession);
      if (candidate.name == name) return candidate;
    }
    return ControlledVocabulary::CVTerm();
  }

  // ------------------------------------------------------------------ Processing, software, source files

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitProcessing_(std::ostream& os, const String& id,
                                              const std::vector<DataProcessing>& records,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(2) << "<dataProcessing id=\"" << id << "\">\n";
    // Entries without records still need a method to be valid, so a marked placeholder is written.
    // It refers to "so_default", because emitSoftwareList_ writes no software for an entry without
    // records.
    if (records.empty())
    {
      os << indent(3) << "<processingMethod order=\"0\" softwareRef=\"so_default\">\n";
      term(os, 4, "MS:1000544", "Conversion to mzML");
      os << indent(4) << "<userParam name=\"warning\" type=\"xsd:string\" "
                         "value=\"fictional processing method used to fulfill format requirements\" />\n";
      os << indent(3) << "</processingMethod>\n";
    }
    for (std::size_t i = 0; i < records.size(); ++i)
    {
      const DataProcessing& record = records[i];
      // Has to match the id from emitSoftwareList_: entry "dp_sp_0" and record 1 give
      // "so_dp_sp_0_pm_1".
      os << indent(3) << "<processingMethod order=\"0\" softwareRef=\"so_" << id << "_pm_" << i << "\">\n";
      bool any_action = false;
      for (const CodeTerm& row : processing_actions)
      {
        if (record.getProcessingActions().count(static_cast<DataProcessing::ProcessingAction>(row.code)) > 0)
        {
          term(os, 4, row.accession, row.name);
          any_action = true;
        }
      }
      // Covers a record without actions as well as one whose actions all lack a row in the table.
      if (!any_action) term(os, 4, "MS:1000543", "data processing action");
      if (record.getCompletionTime().isValid())
      {
        term(os, 4, "MS:1000747", "completion time",
             writeXMLEscape(String(record.getCompletionTime().toString("yyyy-MM-dd+hh:mm"))));
      }
      emitMetaParams_(os, record, 4, "/mzML/dataProcessingList/dataProcessing/processingMethod/cvParam/@accession",
                      validator);
      os << indent(3) << "</processingMethod>\n";
    }
    os << indent(2) << "</dataProcessing>\n";
  }

  // Tries up to three spellings of the name against the software terms, and the first hit wins. A
  // program "Abc" is looked up as "Abc", "Abc software" and "VELT Abc"; if all fail, it is written
  // as a custom tool with "Abc" as the value.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSoftware_(std::ostream& os, const String& id, const Software& software,
                                            const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(2) << "<software id=\"" << id << "\" version=\"" << writeXMLEscape(software.getVersion()) << "\" >\n";
    ControlledVocabulary::CVTerm found = findChildTermByName_("MS:1000531", software.getName());
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", software.getName() + " software");
    if (found.id.empty()) found = findChildTermByName_("MS:1000531", "VELT " + software.getName());
    // The name may itself be that of the custom tool term. It is then written with an empty value,
    // where foundTerm would leave the attribute out.
    if (found.id == "MS:1000799")
    {
      term(os, 3, "MS:1000799", "custom unreleased software tool", "");
    }
    else if (!found.id.empty())
    {
      foundTerm(os, 3, found);
    }
    else
    {
      term(os, 3, "MS:1000799", "custom unreleased software tool", writeXMLEscape(software.getName()));
    }
    emitMetaParams_(os, software, 3, "/mzML/Software/cvParam/@accession", validator);
    os << indent(2) << "</software>\n";
  }

  // Writes a source file with one checksum, one file format and one native id format term. Each of
  // the three has a fallback, so none is missing when the data is unset or unknown.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::emitSourceFile_(std::ostream& os, const String& id, const SourceFile& source_file,
                                              const MzMLValidator& validator)
  {
    using namespace MzMLWriting;
    os << indent(3) << "<sourceFile id=\"" << id << "\" name=\"" << writeXMLEscape(source_file.getNameOfFile())
       << "\" location=\"" << writeXMLEscape(source_file.getPathToFile()) << "\">\n";
    switch (source_file.getChecksumType())
    {
      case SourceFile::SHA1: term(os, 4, "MS:1000569", "SHA-1", writeXMLEscape(source_file.getChecksum())); break;
      case SourceFile::MD5: term(os, 4, "MS:1000568", "MD5", writeXMLEscape(source_file.getChecksum())); break;
      // Without a known checksum type the term is written with an empty value instead of being
      // dropped.
      default: term(os, 4, "MS:1000569", "SHA-1", "");
    }
    const String& file_type = source_file.getFileType();
    ControlledVocabulary::CVTerm format = findChildTermByName_("MS:1000560", file_type);
    if (format.id.empty() && file_type.hasSuffix("file"))
    {
      // Types may be named "... file" where the vocabulary says "... format". "Abc file" has 8
      // characters; the first 4, "Abc ", plus "format" give "Abc format". The suffix test before
      // it ensures that the size is at least 4.
      format = findChildTermByName_("MS:1000560", file_type.prefix(file_type.size() - 4) + "format");
    }
    if (!format.id.empty())
    {
      foundTerm(os, 4, format);
    }
    else
    {
      term(os, 4, "MS:1000564", "PSI mzData format");
    }
    // Found by name like the file format, but without a second spelling; an unknown type gets the
    // general term.
    ControlledVocabulary::CVTerm native_format = findChildTermByName_("MS:1000767", source_file.getNativeIDType());
    if (!native_format.id.empty())
    {
      foundTerm(os, 4, native_format);
    }
    else
    {
      term(os, 4, "MS:1000777", "spectrum identifier nativeID format");
    }
    emitMetaParams_(os, source_file, 4, "/mzML/fileDescription/sourceFileList/sourceFile/cvParam/@accession",
                    validator);
    os << indent(3) << "</sourceFile>\n";
  }
}
