// The accession <-> enumeration tables that both directions of the mzML handler use.
#include "support/MzMLWriterSupport.h"

#include <Tarvex/FORMAT/ControlledVocabulary.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLEnumTerms.h>
#include <Tarvex/FORMAT/MzMLFile.h>

#include <gtest/gtest.h>

#include <set>

using namespace Tarvex;
namespace T = Tarvex::Internal::MzMLEnumTerms;

namespace
{
  // Every row: what a value writes reads back as that value, and what an accession reads writes
  // back as that accession. Alias rows (one direction only) must lead to a row of the other.
  template <typename EnumT, std::size_t N>
  void expectRoundTrips(const T::EnumTerm<EnumT> (&table)[N], const char* name)
  {
    // The table comes in as a reference to an array, so rows keep their addresses and can be told
    // apart by pointer below. Rows have to be taken by reference here, because a copy would have
    // another address.
    for (const auto& row : table)
    {
      SCOPED_TRACE(std::string(name) + " " + row.accession);
      // A read-only row is an alias whose value is written through another row, so its own
      // accession need not come out of findValue.
      if (row.use != T::READ_ONLY)
      {
        const auto* written = T::findValue(table, row.value);
        ASSERT_NE(written, nullptr);
        const auto* read = T::findAccession(table, written->accession);
        ASSERT_NE(read, nullptr) << "the written accession is not read";
        // A write-only row shares its accession with a row that reads as another value. For it,
        // only the existence of a reading row can be demanded.
        if (row.use == T::BOTH)
        {
          EXPECT_EQ(read->value, row.value);
        }
        // Looks at the text of the accession, so two writable rows with the same value but
        // different accessions fail here.
        EXPECT_EQ(std::string(written->accession), row.accession);
      }
      if (row.use != T::WRITE_ONLY)
      {
        const auto* read = T::findAccession(table, row.accession);
        // Compares addresses: the lookup has to return this very row, so an accession may be
        // listed for reading only once.
        ASSERT_EQ(read, &row) << "another row reads the same accession";
        const auto* written = T::findValue(table, read->value);
        ASSERT_NE(written, nullptr) << "the value read is not written";
        // A read-only row is written under another accession, so only rows used in both directions
        // have to get themselves back.
        if (row.use == T::BOTH)
        {
          EXPECT_EQ(written, &row) << "two rows write the same value";
        }
      }
    }
  }
}

TEST(MzMLEnumTerms, EveryRowRoundTrips)
{
  expectRoundTrips(T::scan_modes, "scan modes");
  expectRoundTrips(T::spectrum_types, "spectrum types");
  expectRoundTrips(T::activation_methods, "activation methods");
  expectRoundTrips(T::chromatogram_types, "chromatogram types");
  expectRoundTrips(T::processing_actions, "processing actions");
  expectRoundTrips(T::sample_states, "sample states");
  expectRoundTrips(T::ion_optics, "ion optics");
  expectRoundTrips(T::inlet_types, "inlet types");
  expectRoundTrips(T::ionization_methods, "ionization methods");
  expectRoundTrips(T::analyzer_types, "analyzer types");
  expectRoundTrips(T::reflectron_states, "reflectron states");
  expectRoundTrips(T::acquisition_modes, "acquisition modes");
  expectRoundTrips(T::detector_types, "detector types");
}

// A processing accession may match one row exactly or lie below a row that takes descendants:
// the reader's result must not depend on which it tries first.
TEST(MzMLEnumTerms, ProcessingRowsDoNotNestInTheVocabulary)
{
  ControlledVocabulary vocabulary;
  vocabulary.loadFromOBO("MS", File::find("/CV/psi-ms.obo", {}));
  for (const auto& row : T::processing_actions)
  {
    for (const auto& parent : T::processing_actions)
    {
      // The loops visit each pair in both orders, so nesting is found whichever row comes first.
      // Rows that match only exactly cannot claim the accession of another and are left out as
      // parents.
      if (&row == &parent || !parent.with_descendants) continue;
      EXPECT_FALSE(vocabulary.isChildOf(row.accession, parent.accession))
          << row.accession << " lies below " << parent.accession;
    }
  }
}

// The tables as the handler uses them: one document carrying every value that can be stored
// at once reads back with the same values.
TEST(MzMLEnumTerms, ValuesSurviveAStoreAndLoad)
{
  Tarvex::Test::PeakMap map;
  for (const auto& row : T::scan_modes)
  {
    Tarvex::Test::PeakMap::SpectrumType spectrum;
    // map.size() is the index of the spectrum being built, so the ids start at scan=1.
    spectrum.setNativeID("scan=" + String(static_cast<int>(map.size()) + 1));
    spectrum.getInstrumentSettings().setScanMode(row.value);
    // The index picks the other values in rotation: the spectrum at index 4 gets spectrum type 4 %
    // 3 = 1 and, below, activation method 4 % 13 = 4. The tables need at least 3 and 13 rows for
    // this.
    spectrum.setType(T::spectrum_types[map.size() % 3].value);
    Precursor precursor;
    precursor.getActivationMethods().insert(T::activation_methods[map.size() % 13].value);
    spectrum.getPrecursors().push_back(precursor);
    map.addSpectrum(spectrum);
  }
  for (const auto& row : T::chromatogram_types)
  {
    // The value of a read-only row is written through a different row, so storing it here would
    // add nothing new.
    if (row.use == T::READ_ONLY) continue;
    MSChromatogram<ChromatogramPeak> chromatogram;
    chromatogram.setNativeID("chromatogram=" + String(static_cast<int>(map.getChromatograms().size())));
    chromatogram.setChromatogramType(row.value);
    map.addChromatogram(chromatogram);
  }
  DataProcessing processing;
  // The actions form a set, so one processing step can carry all of them and the order of the rows
  // does not matter.
  for (const auto& row : T::processing_actions) processing.getProcessingActions().insert(row.value);
  map[0].getDataProcessing().push_back(processing);
  // A reference into the map, so the ion sources added below become part of what is stored.
  Instrument& instrument = map.getInstrument();
  instrument.setIonOptics(Instrument::REFLECTRON);
  for (const auto& row : T::inlet_types)
  {
    IonSource source;
    source.setInletType(row.value);
    // The number of sources so far serves as row index, pairing the first inlet with the first
    // ionization method and so on. The ionization table must have at least as many rows as the
    // inlet table.
    source.setIonizationMethod(T::ionization_methods[instrument.getIonSources().size()].value);
    source.setOrder(static_cast<int>(instrument.getIonSources().size()) + 1);
    instrument.getIonSources().push_back(source);
  }

  Tarvex::Test::TempDirectory folder;
  MzMLFile file;
  file.setLogType(ProgressLogger::NONE);
  file.store(folder.file("enums.mzML"), map);
  Tarvex::Test::PeakMap loaded;
  file.load(folder.file("enums.mzML"), loaded);

  // The comparisons below go by index, so the sizes have to agree first, and the reader has to
  // keep the order of the spectra.
  ASSERT_EQ(loaded.size(), map.size());
  for (std::size_t i = 0; i < map.size(); ++i)
  {
    EXPECT_EQ(loaded[i].getInstrumentSettings().getScanMode(), map[i].getInstrumentSettings().getScanMode()) << i;
    EXPECT_EQ(loaded[i].getType(), map[i].getType()) << i;
    ASSERT_EQ(loaded[i].getPrecursors().size(), 1u);
    EXPECT_EQ(loaded[i].getPrecursors()[0].getActivationMethods(), map[i].getPrecursors()[0].getActivationMethods());
  }
  ASSERT_EQ(loaded.getChromatograms().size(), map.getChromatograms().size());
  for (std::size_t i = 0; i < map.getChromatograms().size(); ++i)
  {
    EXPECT_EQ(loaded.getChromatograms()[i].getChromatogramType(), map.getChromatograms()[i].getChromatogramType());
  }
  ASSERT_FALSE(loaded[0].getDataProcessing().empty());
  EXPECT_EQ(loaded[0].getDataProcessing()[0].getProcessingActions(), processing.getProcessingActions());
  EXPECT_EQ(loaded.getInstrument().getIonOptics(), Instrument::REFLECTRON);
  ASSERT_EQ(loaded.getInstrument().getIonSources().size(), instrument.getIonSources().size());
  for (std::size_t i = 0; i < instrument.getIonSources().size(); ++i)
  {
    EXPECT_EQ(loaded.getInstrument().getIonSources()[i].getInletType(), instrument.getIonSources()[i].getInletType());
    // FI writes the term of FII and reads back as FII (the one write-only row)
    const auto* written = T::findValue(T::ionization_methods, instrument.getIonSources()[i].getIonizationMethod());
    // For a row used in both directions the two lookups cancel out and give the stored value back,
    // so the same line covers the ordinary methods and the exception.
    EXPECT_EQ(loaded.getInstrument().getIonSources()[i].getIonizationMethod(),
              T::findAccession(T::ionization_methods, written->accession)->value);
  }
}
