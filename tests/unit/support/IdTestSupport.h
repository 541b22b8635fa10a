/*
 * Fills two vectors with one search run and its peptide identifications, and finds the idXML
 * schema below the source tree. The peptide side refers to the protein side by plain text, through
 * the run identifier "run_1" and the accessions of the protein hits, so those strings must change
 * together. richIdentifications replaces what both vectors held before the call.
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/METADATA/PeptideIdentification.h>
#include <Tarvex/METADATA/ProteinIdentification.h>

#include "support/SchemaCheck.h"
#include "support/SharedFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Tarvex::Test
{
  // Climbs two levels, so /src/tests/data gives /src. TARVEX_TEST_DATA must not end in a slash,
  // because the first step would then only drop the slash and the result would be /src/tests.
  inline std::string sourceDir() { return std::filesystem::path(TARVEX_TEST_DATA).parent_path().parent_path().string(); }

  inline std::string idXMLSchema() { return sourceDir() + "/docs/idXML.xsd"; }

  /// A search run and identifications that use every field of the classes.
  inline void richIdentifications(std::vector<ProteinIdentification>& proteins, std::vector<PeptideIdentification>& peptides)
  {
    ProteinIdentification run;
    run.setIdentifier("run_1");
    run.setSearchEngine("Quenar");
    run.setSearchEngineVersion("beta");
    DateTime date;
    date.set("2024-03-05T10:11:12");
    run.setDateTime(date);
    // The ampersand and angle brackets need escaping in XML. The first peptide identification
    // repeats this text, so both places change together.
    run.setScoreType("q-value & <more>");
    run.setHigherScoreBetter(false);
    run.setSignificanceThreshold(0.05);
    run.setSpectraFiles({"/data/a b.mzML", "c.mzML"});
    auto& sp = run.getSearchParameters();
    sp.db = "db.fasta";
    sp.db_version = "2024_01";
    sp.taxonomy = "Bos taurus";
    sp.charges = "+1, +2, +3";
    sp.mass_type = ProteinIdentification::AVERAGE;
    // The two entries are spelled differently, one as a name with its residue and one as a number
    // with its residue.
    sp.fixed_modifications = {"Carbamidomethyl (C)", "57.021464@C"};
    sp.variable_modifications = {"Oxidation (M)"};
    sp.missed_cleavages = 2;
    sp.digestion_enzyme = ProteinIdentification::LYS_C;
    sp.fragment_mass_tolerance = 0.3;
    sp.fragment_mass_tolerance_ppm = false;
    sp.precursor_mass_tolerance = 10.0;
    sp.precursor_mass_tolerance_ppm = true;
    sp.setMetaValue("instrument", "it");
    sp.setMetaValue("isotope error", IntList{0, 1});
    ProteinHit protein(12.5, 1, "sp|P02769|ALBU_BOVIN", "MKWVTFISLLLLFSSAYS");
    protein.setDescription("Serum albumin \"BSA\"");
    protein.setCoverage(33.3);
    protein.setMetaValue("target_decoy", "target");
    protein.setMetaValue("sequence coverage", "as a meta value"); // the name of a term the coverage uses
    run.insertHit(protein);
    run.insertHit(ProteinHit(1.0, 2, "DECOY_1"));
    run.setMetaValue("count", 7);
    DataValue with_unit(1.5);
    with_unit.setUnit("UO:0000010");
    run.setMetaValue("time", with_unit);
    // The unit is part of the DataValue, so it has to be set before the value is stored. Here one
    // unit covers a whole list.
    DataValue list_with_unit(DoubleList{0.5, 1.5});
    list_with_unit.setUnit("UO:0000221");
    run.setMetaValue("masses", list_with_unit);
    // Copies the finished run, so changes to it belong above this line. The second entry stays as
    // constructed, with no hits added.
    proteins = {run, ProteinIdentification()};

    PeptideIdentification first;
    first.setIdentifier("run_1");
    first.setScoreType("q-value & <more>");
    first.setHigherScoreBetter(false);
    // Differs from the 0.05 of the run, so a mix-up of the two thresholds shows.
    first.setSignificanceThreshold(0.01);
    first.setRT(1234.5678);
    first.setMZ(536.58444);
    first.setMetaValue("spectrum_reference", "controllerType=0 controllerNumber=1 scan=17");
    PeptideHit hit(0.001, 1, 3, AASequence::fromString(".(Acetyl)AADDKEAC(Carbamidomethyl)FAVEGPK"));
    // Positions 130 to 144 span 15 residues with both ends counted, the length of the peptide
    // above.
    hit.addPeptideEvidence(PeptideEvidence("sp|P02769|ALBU_BOVIN", 130, 144, 'C', 'L'));
    hit.addPeptideEvidence(PeptideEvidence("DECOY_1", PeptideEvidence::UNKNOWN_POSITION, PeptideEvidence::UNKNOWN_POSITION,
                                           PeptideEvidence::N_TERMINAL_AA, PeptideEvidence::C_TERMINAL_AA));
    hit.setMetaValue("calcMZ", 536.5844);
    hit.setMetaValue("names", StringList{"a,b", "tab\there", "<x>"});
    hit.setMetaValue("ints", IntList{-1, 0, 2147483647});
    hit.setMetaValue("doubles", DoubleList{1e-300, -0.5, 3.0});
    // This is 2^53 + 1. A double would round it to 9007199254740992.
    hit.setMetaValue("big", 9007199254740993LL);
    first.insertHit(hit);
    PeptideHit second(0.2, 2, 0, AASequence::fromString("PEPM(Oxidation)K[+12.3456]R.(Amidated)"));
    second.setMetaValue("substitutions", StringList{"Q2E"});
    second.setMetaValue("target_decoy", "decoy");
    second.setMetaValue("pass_threshold", "false");
    second.setMetaValue("OMSSA:pvalue", 1e-5); // a PSI-MS term of decimal values
    first.insertHit(second);
    DataValue window(IntList{-2, 3});
    window.setUnit("UO:0000010");
    first.setMetaValue("window", window);
    PeptideIdentification without_rt;
    without_rt.setIdentifier("no such run");
    without_rt.setMZ(400.0);
    without_rt.insertHit(PeptideHit(5.0, 1, 2, AASequence::fromString("SAMPLER")));
    without_rt.setMetaValue("spectrum_reference", "scan=2");
    // The key is present although its value is empty, which differs from a missing key.
    without_rt.setMetaValue("flag", DataValue());
    peptides = {first, without_rt, PeptideIdentification()};
  }
}
