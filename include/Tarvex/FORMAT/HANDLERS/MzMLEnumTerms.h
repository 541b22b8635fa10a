/*
 * Maps enumeration values of spectra, chromatograms, samples and instrument parts to vocabulary
 * terms and back. A reader passes a table and an accession to one lookup and takes the value from
 * the row it gets; a writer passes the same table and a value to the other and takes the accession
 * and name. Both lookups scan from the top and return the first row that their direction may use,
 * so row order decides between rows that share a value or an accession. The tables are
 * compile-time constants, so the lookups keep no state and need no set-up or call order.
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/METADATA/ChromatogramSettings.h>
#include <Tarvex/METADATA/DataProcessing.h>
#include <Tarvex/METADATA/Instrument.h>
#include <Tarvex/METADATA/InstrumentSettings.h>
#include <Tarvex/METADATA/IonDetector.h>
#include <Tarvex/METADATA/IonSource.h>
#include <Tarvex/METADATA/MassAnalyzer.h>
#include <Tarvex/METADATA/Precursor.h>
#include <Tarvex/METADATA/Sample.h>
#include <Tarvex/METADATA/SpectrumSettings.h>

#include <cstddef>

// The PSI-MS terms of the enumerations that mzML stores as cvParams: one table per enumeration,
// read and written through the same rows, so that the accession of a value cannot differ
// between the two directions. Names are those of the PSI-MS vocabulary, so that readers that
// check a term's name against its accession accept them.
namespace Tarvex::Internal::MzMLEnumTerms
{
  /// Which direction uses a row: most rows both; an alias accession is only read, a value that
  /// shares its term with another is only written.
  enum Use
  {
    // As the default of a row, this makes three-value rows work in both directions. It must be
    // spelled out only where a later field follows, as in the smoothing row, because the rows are
    // filled by position.
    BOTH,
    // Keeps a second accession for the same value out of the writer's sight. The consecutive
    // reaction monitoring row has it: its accession is understood on input, while the value is
    // written with the accession of the row above it.
    READ_ONLY,
    // Needed when two values share one accession, since reading can give back only one of them.
    // The value marked this way does not survive a round trip: FI is written as MS:1000258 and
    // comes back as FII.
    WRITE_ONLY
  };

  // One line of a table. The enumeration is a template parameter, so equally named constants of
  // different classes, such as the PD of Precursor and the PD of IonSource, cannot be mixed up: a
  // row accepts only constants of its own enumeration. The tables fill the fields by position, so
  // changing the field order means changing every table.
  template <typename EnumT>
  struct EnumTerm
  {
    // Reading's result and writing's search key. It may occur in several rows, but only the first
    // that is not READ_ONLY is ever written.
    EnumT value;
    // Writing's result and reading's search key, kept with its "MS:" prefix, so the text to look
    // up must carry the prefix too. Among rows that are not WRITE_ONLY it should occur once per
    // table, because a later duplicate would never be reached.
    const char* accession;
    // Neither lookup compares this text, so a file whose term name is spelled differently still
    // reads by its accession. A change here affects what callers get to write, not what is
    // recognised.
    const char* name;
    // Three-value rows rely on this default. Since the next field can only be given after this
    // one, a row that accepts descendants states its direction explicitly.
    Use use = BOTH;
    /// Reading: the accession's descendants in the vocabulary set the value too.
    bool with_descendants = false;
  };

  /// The row a reader applies for `accession` (exact matches only); null when there is none.
  template <typename EnumT, std::size_t N>
  const EnumTerm<EnumT>* findAccession(const EnumTerm<EnumT> (&table)[N], const String& accession)
  {
    // The array comes in by reference, so its length is part of the type and the loop covers the
    // whole table without a separate count; a plain pointer would not compile. The returned
    // address points into that table, so for the constant tables below it stays valid for the
    // whole run.
    for (const EnumTerm<EnumT>& row : table)
    {
      // The direction test must accompany the comparison, or a row meant for writing would win by
      // standing first. For MS:1000258 in the ionization table, the FI row matches but is
      // WRITE_ONLY, so the scan goes on to FII and returns that row.
      if (row.use != WRITE_ONLY && accession == row.accession) return &row;
    }
    // An accession that is merely a descendant of a row's term also ends here, since
    // with_descendants is not consulted in this function. The caller has to test for null before
    // using the row, and has to do the descendant search itself.
    return nullptr;
  }

  /// The row a writer writes for `value`; null when the value has no term.
  template <typename EnumT, std::size_t N>
  const EnumTerm<EnumT>* findValue(const EnumTerm<EnumT> (&table)[N], EnumT value)
  {
    // The enumeration is deduced from both the table and the value, so passing a constant of
    // another enumeration, or a plain integer, fails to compile instead of finding a wrong row.
    for (const EnumTerm<EnumT>& row : table)
    {
      // Skipping READ_ONLY rows keeps aliases out of the output wherever they stand in the table.
      // For the selected reaction monitoring value, the row with MS:1001473 is returned and the
      // alias MS:1001474 is never chosen, even if the two rows were swapped.
      if (row.use != READ_ONLY && row.value == value) return &row;
    }
    // No exception and no substitute term: the caller decides whether to leave the term out or
    // write a more general one, and must check before reading the accession.
    return nullptr;
  }

  /// In writing order. The first six (MASSSPECTRUM to CRM) stand at depth 4 in a spectrum, the
  /// others at depth 3.
  inline constexpr EnumTerm<InstrumentSettings::ScanMode> scan_modes[] = {
      {InstrumentSettings::MASSSPECTRUM, "MS:1000294", "mass spectrum"},
      {InstrumentSettings::MS1SPECTRUM, "MS:1000579", "MS1 spectrum"},
      {InstrumentSettings::MSNSPECTRUM, "MS:1000580", "MSn spectrum"},
      {InstrumentSettings::SIM, "MS:1000582", "SIM spectrum"},
      {InstrumentSettings::SRM, "MS:1000583", "SRM spectrum"},
      {InstrumentSettings::CRM, "MS:1000581", "CRM spectrum"},
      {InstrumentSettings::PRECURSOR, "MS:1000341", "precursor ion spectrum"},
      {InstrumentSettings::CNG, "MS:1000325", "constant neutral gain spectrum"},
      {InstrumentSettings::CNL, "MS:1000326", "constant neutral loss spectrum"},
      {InstrumentSettings::EMR, "MS:1000804", "electromagnetic radiation spectrum"},
      {InstrumentSettings::EMISSION, "MS:1000805", "emission spectrum"},
      {InstrumentSettings::ABSORPTION, "MS:1000806", "absorption spectrum"},
      {InstrumentSettings::EMC, "MS:1000789", "enhanced multiply charged spectrum"},
      {InstrumentSettings::TDF, "MS:1000790", "time-delayed fragmentation spectrum"}};

  // Each value and each accession occurs once, so what is written reads back as the same value.
  // The general collision-induced term and its beam-type and low-energy forms have separate rows:
  // HCID is stored as MS:1000422 and is not reduced to CID. No row accepts descendants, so a more
  // specific method without a row is not matched.
  inline constexpr EnumTerm<Precursor::ActivationMethod> activation_methods[] = {
      {Precursor::CID, "MS:1000133", "collision-induced dissociation"},
      {Precursor::PD, "MS:1000134", "plasma desorption"},
      {Precursor::PSD, "MS:1000135", "post-source decay"},
      {Precursor::SID, "MS:1000136", "surface-induced dissociation"},
      {Precursor::BIRD, "MS:1000242", "blackbody infrared radiative dissociation"},
      {Precursor::ECD, "MS:1000250", "electron capture dissociation"},
      {Precursor::IMD, "MS:1000262", "infrared multiphoton dissociation"},
      {Precursor::SORI, "MS:1000282", "sustained off-resonance irradiation"},
      {Precursor::HCID, "MS:1000422", "beam-type collision-induced dissociation"},
      {Precursor::LCID, "MS:1000433", "low-energy collision-induced dissociation"},
      {Precursor::PHD, "MS:1000435", "photodissociation"},
      {Precursor::ETD, "MS:1000598", "electron transfer dissociation"},
      {Precursor::PQD, "MS:1000599", "pulsed q dissociation"}};

  /// The obsolete "consecutive reaction monitoring chromatogram" reads as SRM.
  inline constexpr EnumTerm<ChromatogramSettings::ChromatogramType> chromatogram_types[] = {
      {ChromatogramSettings::MASS_CHROMATOGRAM, "MS:1000810", "ion current chromatogram"},
      {ChromatogramSettings::TOTAL_ION_CURRENT_CHROMATOGRAM, "MS:1000235", "total ion current chromatogram"},
      {ChromatogramSettings::SELECTED_ION_CURRENT_CHROMATOGRAM, "MS:1000627", "selected ion current chromatogram"},
      {ChromatogramSettings::BASEPEAK_CHROMATOGRAM, "MS:1000628", "basepeak chromatogram"},
      {ChromatogramSettings::SELECTED_ION_MONITORING_CHROMATOGRAM, "MS:1001472", "selected ion monitoring chromatogram"},
      {ChromatogramSettings::SELECTED_REACTION_MONITORING_CHROMATOGRAM, "MS:1001473", "selected reaction monitoring chromatogram"},
      {ChromatogramSettings::SELECTED_REACTION_MONITORING_CHROMATOGRAM, "MS:1001474", "consecutive reaction monitoring chromatogram", READ_ONLY},
      {ChromatogramSettings::ELECTROMAGNETIC_RADIATION_CHROMATOGRAM, "MS:1000811", "electromagnetic radiation chromatogram"},
      {ChromatogramSettings::ABSORPTION_CHROMATOGRAM, "MS:1000812", "absorption chromatogram"},
      {ChromatogramSettings::EMISSION_CHROMATOGRAM, "MS:1000813", "emission chromatogram"}};

  /// Written in this order. A reader takes an exact match first, then the first row whose
  /// descendants include the accession (no two such rows nest in PSI-MS, so the order of the
  /// rows does not change what is read).
  inline constexpr EnumTerm<DataProcessing::ProcessingAction> processing_actions[] = {
      {DataProcessing::DATA_PROCESSING, "MS:1000543", "data processing action"},
      {DataProcessing::CHARGE_DECONVOLUTION, "MS:1000034", "charge deconvolution"},
      {DataProcessing::DEISOTOPING, "MS:1000033", "deisotoping"},
      {DataProcessing::SMOOTHING, "MS:1000592", "smoothing", BOTH, true},
      {DataProcessing::CHARGE_CALCULATION, "MS:1000778", "charge state calculation", BOTH, true},
      {DataProcessing::PRECURSOR_RECALCULATION, "MS:1000780", "precursor recalculation", BOTH, true},
      {DataProcessing::BASELINE_REDUCTION, "MS:1000593", "baseline reduction"},
      {DataProcessing::PEAK_PICKING, "MS:1000035", "peak picking", BOTH, true},
      {DataProcessing::ALIGNMENT, "MS:1000745", "retention time alignment"},
      {DataProcessing::CALIBRATION, "MS:1001485", "m/z calibration"},
      {DataProcessing::NORMALIZATION, "MS:1001484", "intensity normalization"},
      {DataProcessing::FILTERING, "MS:1001486", "data filtering", BOTH, true},
      {DataProcessing::FORMAT_CONVERSION, "MS:1000530", "file format conversion"},
      {DataProcessing::CONVERSION_MZDATA, "MS:1000546", "Conversion to mzData"},
      {DataProcessing::CONVERSION_MZML, "MS:1000544", "Conversion to mzML"},
      {DataProcessing::CONVERSION_MZXML, "MS:1000545", "Conversion to mzXML"},
      {DataProcessing::CONVERSION_DTA, "MS:1000741", "Conversion to dta"}};

  // There is no row for a general or unknown state, so a value other than these six gives null
  // when writing, and nothing can be written from this table for it.
  inline constexpr EnumTerm<Sample::SampleState> sample_states[] = {
      {Sample::SOLID, "MS:1000050", "solid sample state"},
      {Sample::LIQUID, "MS:1000049", "liquid sample state"},
      {Sample::GAS, "MS:1000048", "gaseous sample state"},
      {Sample::SOLUTION, "MS:1000051", "solution"},
      {Sample::EMULSION, "MS:1000047", "emulsion"},
      {Sample::SUSPENSION, "MS:1000052", "suspension"}};

  // The reflectron here is a kind of ion optics, with an accession of its own. Whether a
  // reflectron is on or off is a separate property with its own table further down, and neither
  // table recognises the other's accessions.
  inline constexpr EnumTerm<Instrument::IonOpticsType> ion_optics[] = {
      {Instrument::MAGNETIC_DEFLECTION, "MS:1000221", "magnetic deflection"},
      {Instrument::DELAYED_EXTRACTION, "MS:1000246", "delayed extraction"},
      {Instrument::COLLISION_QUADRUPOLE, "MS:1000275", "collision quadrupole"},
      {Instrument::SELECTED_ION_FLOW_TUBE, "MS:1000281", "selected ion flow tube"},
      {Instrument::TIME_LAG_FOCUSING, "MS:1000286", "time lag focusing"},
      {Instrument::REFLECTRON, "MS:1000300", "reflectron"},
      {Instrument::EINZEL_LENS, "MS:1000307", "einzel lens"},
      {Instrument::FIRST_STABILITY_REGION, "MS:1000309", "first stability region"},
      {Instrument::FRINGING_FIELD, "MS:1000310", "fringing field"},
      {Instrument::KINETIC_ENERGY_ANALYZER, "MS:1000311", "kinetic energy analyzer"},
      {Instrument::STATIC_FIELD, "MS:1000320", "static field"}};

  // Go by the rows, not by the constants' names: BATCH stands for "direct insertion probe" and
  // CHROMATOGRAPHY for "direct liquid introduction". Inlets and ionization methods can sound alike
  // but have different accessions: electrospray is MS:1000057 as an inlet and MS:1000073 as an
  // ionization method, so a lookup in the wrong table finds nothing.
  inline constexpr EnumTerm<IonSource::InletType> inlet_types[] = {
      {IonSource::DIRECT, "MS:1000056", "direct inlet"},
      {IonSource::BATCH, "MS:1000248", "direct insertion probe"},
      {IonSource::CHROMATOGRAPHY, "MS:1000249", "direct liquid introduction"},
      {IonSource::PARTICLEBEAM, "MS:1000066", "particle beam"},
      {IonSource::MEMBRANESEPARATOR, "MS:1000062", "membrane separator"},
      {IonSource::OPENSPLIT, "MS:1000065", "open split"},
      {IonSource::JETSEPARATOR, "MS:1000061", "jet separator"},
      {IonSource::SEPTUM, "MS:1000068", "septum"},
      {IonSource::RESERVOIR, "MS:1000067", "reservoir"},
      {IonSource::MOVINGBELT, "MS:1000063", "moving belt"},
      {IonSource::MOVINGWIRE, "MS:1000064", "moving wire"},
      {IonSource::FLOWINJECTIONANALYSIS, "MS:1000058", "flow injection analysis"},
      {IonSource::ELECTROSPRAYINLET, "MS:1000057", "electrospray inlet"},
      {IonSource::THERMOSPRAYINLET, "MS:1000069", "thermospray inlet"},
      {IonSource::INFUSION, "MS:1000060", "infusion"},
      {IonSource::CONTINUOUSFLOWFASTATOMBOMBARDMENT, "MS:1000055", "continuous flow fast atom bombardment"},
      {IonSource::INDUCTIVELYCOUPLEDPLASMA, "MS:1000059", "inductively coupled plasma"},
      {IonSource::MEMBRANE, "MS:1000396", "membrane inlet"},
      {IonSource::NANOSPRAY, "MS:1000485", "nanospray inlet"}};

  /// FI and FII share "field ionization": both write it, reading it gives FII.
  inline constexpr EnumTerm<IonSource::IonizationMethod> ionization_methods[] = {
      {IonSource::IONMETHODNULL, "MS:1000008", "ionization type"},
      {IonSource::ESI, "MS:1000073", "electrospray ionization"},
      {IonSource::EI, "MS:1000389", "electron ionization"},
      {IonSource::CI, "MS:1000071", "chemical ionization"},
      {IonSource::FAB, "MS:1000074", "fast atom bombardment ionization"},
      {IonSource::LD, "MS:1000393", "laser desorption ionization"},
      {IonSource::FD, "MS:1000257", "field desorption"},
      {IonSource::FI, "MS:1000258", "field ionization", WRITE_ONLY},
      {IonSource::PD, "MS:1000400", "plasma desorption ionization"},
      {IonSource::SI, "MS:1000402", "secondary ionization"},
      {IonSource::TI, "MS:1000407", "thermal ionization"},
      {IonSource::API, "MS:1000240", "atmospheric pressure ionization"},
      {IonSource::APCI, "MS:1000070", "atmospheric pressure chemical ionization"},
      {IonSource::APPI, "MS:1000382", "atmospheric pressure photoionization"},
      {IonSource::NESI, "MS:1000398", "nanoelectrospray"},
      {IonSource::MESI, "MS:1000397", "microelectrospray"},
      {IonSource::SELDI, "MS:1000278", "surface enhanced laser desorption ionization"},
      {IonSource::SEND, "MS:1000279", "surface enhanced neat desorption"},
      {IonSource::FIB, "MS:1000446", "fast ion bombardment"},
      {IonSource::MALDI, "MS:1000075", "matrix-assisted laser desorption ionization"},
      {IonSource::MPI, "MS:1000227", "multiphoton ionization"},
      {IonSource::DI, "MS:1000247", "desorption ionization"},
      {IonSource::FA, "MS:1000255", "flowing afterglow"},
      {IonSource::FII, "MS:1000258", "field ionization"},
      {IonSource::GD_MS, "MS:1000259", "glow discharge ionization"},
      {IonSource::NICI, "MS:1000271", "Negative Ion chemical ionization"},
      {IonSource::NRMS, "MS:1000272", "neutralization reionization mass spectrometry"},
      {IonSource::PI, "MS:1000273", "photoionization"},
      {IonSource::PYMS, "MS:1000274", "pyrolysis mass spectrometry"},
      {IonSource::REMPI, "MS:1000276", "resonance enhanced multiphoton ionization"},
      {IonSource::AI, "MS:1000380", "adiabatic ionization"},
      {IonSource::ASI, "MS:1000381", "associative ionization"},
      {IonSource::AD, "MS:1000383", "autodetachment"},
      {IonSource::AUI, "MS:1000384", "autoionization"},
      {IonSource::CEI, "MS:1000385", "charge exchange ionization"},
      {IonSource::CHEMI, "MS:1000386", "chemi-ionization"},
      {IonSource::DISSI, "MS:1000388", "dissociative ionization"},
      {IonSource::LSI, "MS:1000395", "liquid secondary ionization"},
      {IonSource::PEI, "MS:1000399", "penning ionization"},
      {IonSource::SOI, "MS:1000403", "soft ionization"},
      {IonSource::SPI, "MS:1000404", "spark ionization"},
      {IonSource::SUI, "MS:1000406", "surface ionization"},
      {IonSource::VI, "MS:1000408", "vertical ionization"},
      {IonSource::AP_MALDI, "MS:1000239", "atmospheric pressure matrix-assisted laser desorption ionization"},
      {IonSource::SILI, "MS:1000387", "desorption/ionization on silicon"},
      {IonSource::SALDI, "MS:1000405", "surface-assisted laser desorption ionization"}};

  // ANALYZERNULL has the general term as its row, so an unspecified analyzer is still written and
  // reads back as unspecified, where a value without a row would give null. Broad and narrow traps
  // are kept apart: IT, LIT, PAULIONTRAP and the two ejection types each have their own accession,
  // and none stands in for another.
  inline constexpr EnumTerm<MassAnalyzer::AnalyzerType> analyzer_types[] = {
      {MassAnalyzer::ANALYZERNULL, "MS:1000443", "mass analyzer type"},
      {MassAnalyzer::QUADRUPOLE, "MS:1000081", "quadrupole"},
      {MassAnalyzer::PAULIONTRAP, "MS:1000082", "quadrupole ion trap"},
      {MassAnalyzer::RADIALEJECTIONLINEARIONTRAP, "MS:1000083", "radial ejection linear ion trap"},
      {MassAnalyzer::AXIALEJECTIONLINEARIONTRAP, "MS:1000078", "axial ejection linear ion trap"},
      {MassAnalyzer::TOF, "MS:1000084", "time-of-flight"},
      {MassAnalyzer::SECTOR, "MS:1000080", "magnetic sector"},
      {MassAnalyzer::FOURIERTRANSFORM, "MS:1000079", "fourier transform ion cyclotron resonance mass spectrometer"},
      {MassAnalyzer::ESA, "MS:1000254", "electrostatic energy analyzer"},
      {MassAnalyzer::IT, "MS:1000264", "ion trap"},
      {MassAnalyzer::SWIFT, "MS:1000284", "stored waveform inverse fourier transform"},
      {MassAnalyzer::CYCLOTRON, "MS:1000288", "cyclotron"},
      {MassAnalyzer::ORBITRAP, "MS:1000484", "orbitrap"},
      {MassAnalyzer::LIT, "MS:1000291", "linear ion trap"}};

  // Only the two definite states have terms. Any other value gives null from findValue, so a
  // writer has no term here to express an unknown state.
  inline constexpr EnumTerm<MassAnalyzer::ReflectronState> reflectron_states[] = {
      {MassAnalyzer::ON, "MS:1000106", "reflectron on"},
      {MassAnalyzer::OFF, "MS:1000105", "reflectron off"}};

  // These describe how the detector signal is recorded, apart from the detector's kind in the next
  // table. There is no general row, so a mode outside these four has no term to write.
  inline constexpr EnumTerm<IonDetector::AcquisitionMode> acquisition_modes[] = {
      {IonDetector::PULSECOUNTING, "MS:1000118", "pulse counting"},
      {IonDetector::ADC, "MS:1000117", "analog-digital converter"},
      {IonDetector::TDC, "MS:1000119", "time-digital converter"},
      {IonDetector::TRANSIENTRECORDER, "MS:1000120", "transient recorder"}};

  // TYPENULL maps to the general "detector type" term, so an unspecified detector round-trips like
  // an unspecified analyzer. Similar devices need their exact rows: an electron multiplier is
  // MS:1000253, an electron multiplier tube MS:1000111, and a conversion dynode has one row alone
  // and one for each multiplier it is combined with.
  inline constexpr EnumTerm<IonDetector::Type> detector_types[] = {
      {IonDetector::TYPENULL, "MS:1000026", "detector type"},
      {IonDetector::ELECTRONMULTIPLIER, "MS:1000253", "electron multiplier"},
      {IonDetector::PHOTOMULTIPLIER, "MS:1000116", "photomultiplier"},
      {IonDetector::FOCALPLANEARRAY, "MS:1000113", "focal plane array"},
      {IonDetector::FARADAYCUP, "MS:1000112", "faraday cup"},
      {IonDetector::CONVERSIONDYNODEELECTRONMULTIPLIER, "MS:1000108", "conversion dynode electron multiplier"},
      {IonDetector::CONVERSIONDYNODEPHOTOMULTIPLIER, "MS:1000109", "conversion dynode photomultiplier"},
      {IonDetector::MULTICOLLECTOR, "MS:1000115", "multi-collector"},
      {IonDetector::CHANNELTRON, "MS:1000107", "channeltron"},
      {IonDetector::DALYDETECTOR, "MS:1000110", "daly detector"},
      {IonDetector::MICROCHANNELPLATEDETECTOR, "MS:1000114", "microchannel plate detector"},
      {IonDetector::ARRAYDETECTOR, "MS:1000345", "array detector"},
      {IonDetector::CONVERSIONDYNODE, "MS:1000346", "conversion dynode"},
      {IonDetector::DYNODE, "MS:1000347", "dynode"},
      {IonDetector::FOCALPLANECOLLECTOR, "MS:1000348", "focal plane collector"},
      {IonDetector::IONTOPHOTONDETECTOR, "MS:1000349", "ion-to-photon detector"},
      {IonDetector::POINTCOLLECTOR, "MS:1000350", "point collector"},
      {IonDetector::POSTACCELERATIONDETECTOR, "MS:1000351", "postacceleration detector"},
      {IonDetector::PHOTODIODEARRAYDETECTOR, "MS:1000621", "photodiode array detector"},
      {IonDetector::INDUCTIVEDETECTOR, "MS:1000624", "inductive detector"},
      {IonDetector::ELECTRONMULTIPLIERTUBE, "MS:1000111", "electron multiplier tube"}};

  /// How a spectrum's peaks are represented; a value without a row is written as the parent term.
  inline constexpr EnumTerm<SpectrumSettings::SpectrumType> spectrum_types[] = {
      {SpectrumSettings::CENTROID, "MS:1000127", "centroid spectrum"},
      {SpectrumSettings::PROFILE, "MS:1000128", "profile spectrum"},
      {SpectrumSettings::UNKNOWN, "MS:1000525", "spectrum representation"}};
}
