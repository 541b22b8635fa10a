# Times MALDIquant's detectPeaks (MAD noise, halfWindowSize 20, SNR 2) on the spectra written by
# `bench_peak_picking --dump <file>`; prints "maldiquant_spectra_per_s <rate> <peaks per spectrum>".
suppressPackageStartupMessages(library(MALDIquant))
args <- commandArgs(trailingOnly = TRUE)
con <- file(args[1], "rb")
header <- readBin(con, "integer", n = 2, size = 4, endian = "little")
spectra <- lapply(seq_len(header[1]), function(k) {
  mass <- readBin(con, "double", n = header[2], size = 8, endian = "little")
  intensity <- readBin(con, "double", n = header[2], size = 8, endian = "little")
  createMassSpectrum(mass = mass, intensity = intensity)
})
close(con)
repeats <- if (length(args) > 1) as.integer(args[2]) else 3
best <- Inf
for (r in seq_len(repeats)) {
  elapsed <- system.time(peaks <- detectPeaks(spectra, method = "MAD", halfWindowSize = 20, SNR = 2))[["elapsed"]]
  best <- min(best, elapsed)
}
cat(sprintf("maldiquant_spectra_per_s %.1f %.1f\n", length(spectra) / best,
            mean(vapply(peaks, length, integer(1)))))
