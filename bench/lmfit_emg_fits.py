"""Fits the traces written by `bench_trace_fitting --dump` with lmfit's ExponentialGaussianModel,
one after the other, and prints "<fits/s> <traces fitted> <failed fits>".

  /usr/bin/python3 bench/lmfit_emg_fits.py traces.bin [limit]

The start of each fit comes from the intensity-weighted moments of the trace (as the EMG fitter of
the suite starts from them); only the fitting is timed.
"""

import sys
import time

import numpy as np
from lmfit.models import ExponentialGaussianModel


def read_traces(path):
    with open(path, "rb") as source:
        count, points = np.fromfile(source, dtype="<i4", count=2)
        values = np.fromfile(source, dtype="<f8", count=int(count) * 2 * int(points))
    return values.reshape(int(count), 2, int(points))


def main():
    traces = read_traces(sys.argv[1])
    if len(sys.argv) > 2:
        traces = traces[: int(sys.argv[2])]
    model = ExponentialGaussianModel()
    failed = 0
    start = time.perf_counter()
    for x, y in traces:
        w = np.clip(y, 0.0, None)
        mean = np.sum(w * x) / np.sum(w)
        sd = np.sqrt(np.sum(w * (x - mean) ** 2) / np.sum(w))
        params = model.make_params(amplitude=np.trapz(w, x), center=mean - 0.5 * sd, sigma=0.7 * sd,
                                   gamma=1.0 / (0.5 * sd))
        try:
            model.fit(y, params, x=x)
        except ValueError:  # the plain EMG formula overflowed to NaN
            failed += 1
    elapsed = time.perf_counter() - start
    print(len(traces) / elapsed, len(traces), failed)


if __name__ == "__main__":
    main()
