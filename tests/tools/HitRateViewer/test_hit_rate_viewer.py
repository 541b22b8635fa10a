"""HitRateViewer end to end on a virtual display: the window opens with the plot of two files
and no curve for a file without decoys (checked on a screenshot of the screen), closing it gives
0, an interrupt 8, a file that cannot be loaded 11 without a window, no display 8 and a message."""

import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np

source = os.environ.get("TARVEX_SOURCE", "../../..")
sys.path.insert(0, os.path.join(source, "tests", "tools"))
import imsmzml  # noqa: E402

TITLE = "Identifications against q-value"
# The pen colours of the first three curves.
CURVE_COLOURS = [(0, 92, 230), (230, 46, 0), (0, 153, 51)]
# Longest wait for the window and its drawing; generous for a loaded machine, polled so that a
# quick start costs no more than it takes.
PATIENCE_S = 120.0


def write_idxml(path, hits):
    """One identification per (E-value, decoy) pair, decoys by their protein's accession."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<IdXML version="1.5">',
             '<IdentificationRun identifier="Quenar_" search_engine="Quenar" search_engine_version="beta" '
             'score_type="E-value" higher_score_better="false" significance_threshold="0"/>']
    for index, (score, decoy) in enumerate(hits):
        protein = "DECOY_P1" if decoy else "P1"
        lines += [f'<PeptideIdentification identifier="Quenar_" score_type="E-value" higher_score_better="false" '
                  f'significance_threshold="0" RT="{index}" MZ="500">',
                  f'<PeptideHit sequence="PEPTIDEK" charge="2" score="{score}" rank="1">'
                  f'<PeptideEvidence protein="{protein}"/></PeptideHit>',
                  '</PeptideIdentification>']
    lines.append("</IdXML>")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def read_xwd(path):
    """The pixels (rows x columns x RGB) of a 24- or 32-bit TrueColor XWD screen dump."""
    data = open(path, "rb").read()
    header = np.frombuffer(data[:100], dtype=">u4")
    header_size, width, height = int(header[0]), int(header[4]), int(header[5])
    byte_order, bits_per_pixel, bytes_per_line = int(header[7]), int(header[11]), int(header[12])
    colours = int(header[19])
    assert bits_per_pixel in (24, 32), bits_per_pixel
    step = bits_per_pixel // 8
    start = header_size + 12 * colours
    rows = np.frombuffer(data[start:start + bytes_per_line * height], dtype=np.uint8).reshape(height, bytes_per_line)
    pixels = rows[:, :width * step].reshape(height, width, step)
    # Least significant byte first: blue, green, red (and padding).
    return pixels[:, :, [2, 1, 0]] if byte_order == 0 else pixels[:, :, [step - 3, step - 2, step - 1]]


class Display:
    """An Xvfb server of its own, on the first free display number."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                                        "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            self.name = ":" + display.readline().strip()
        # The sanitizer build reports the process-long buffers of the desktop libraries as leaks.
        suppressions = os.path.join(source, "tests", "unit", "VISUAL", "lsan.supp")
        self.env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb",
                        LSAN_OPTIONS=os.environ.get("LSAN_OPTIONS", f"suppressions={suppressions}"))
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait(timeout=30)

    def tool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=60)

    def window(self, process):
        """The viewer's window once it is mapped."""
        deadline = time.monotonic() + PATIENCE_S
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise AssertionError(f"the viewer ended with {process.returncode}: {process.stderr.read()}")
            found = self.tool("search", "--onlyvisible", "--name", TITLE)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.1)
        raise AssertionError(f"the viewer's window did not appear within {PATIENCE_S} s")

    def screenshot(self, path):
        with open(path, "wb") as out:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.name], stdout=out, check=True, timeout=60)
        return read_xwd(path)

    def screenshot_once(self, path, ready):
        """A screenshot once `ready(pixels)` holds, or the last one when the patience runs out:
        the chart draws some time after the window is mapped."""
        deadline = time.monotonic() + PATIENCE_S
        while True:
            pixels = self.screenshot(path)
            if ready(pixels) or time.monotonic() >= deadline:
                return pixels
            time.sleep(0.2)

    def viewer(self, *files):
        return subprocess.Popen([imsmzml.program("HitRateViewer"), "-in", *files], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def test_window_shows_a_curve_per_file_and_closing_it_gives_0(work, display):
    first, second = os.path.join(work, "first.idXML"), os.path.join(work, "second.idXML")
    targets_only = os.path.join(work, "targets_only.idXML")
    write_idxml(first, [(0.001 * (i + 1), i % 9 == 8) for i in range(60)])
    write_idxml(second, [(0.001 * (i + 1), i % 4 == 3) for i in range(40)])
    write_idxml(targets_only, [(0.001 * (i + 1), False) for i in range(50)])
    viewer = display.viewer(first, second, targets_only)
    window = display.window(viewer)

    def pixels_of(pixels, colour):
        return int(np.all(pixels == colour, axis=-1).sum())

    def drawn(pixels):
        return all(pixels_of(pixels, colour) > 100 for colour in CURVE_COLOURS[:2])
    pixels = display.screenshot_once(os.path.join(work, "screen.xwd"), drawn)
    for colour in CURVE_COLOURS[:2]:
        assert pixels_of(pixels, colour) > 100, (colour, pixels_of(pixels, colour))
    assert pixels_of(pixels, CURVE_COLOURS[2]) == 0  # no q-values without decoys: no curve at q = 0
    assert len(np.unique(pixels.reshape(-1, 3), axis=0)) > 20  # axes, labels and curves, not a blank screen

    display.tool("windowfocus", "--sync", window)
    display.tool("key", "--clearmodifiers", "ctrl+w")
    assert viewer.wait(timeout=60) == 0, viewer.stderr.read()
    warnings = [line for line in viewer.stderr.read().splitlines() if line.startswith("Warning")]
    assert len(warnings) == 1 and targets_only in warnings[0] and "no decoy hit" in warnings[0], warnings


def test_an_interrupted_event_loop_gives_8(work, display):
    path = os.path.join(work, "one.idXML")
    write_idxml(path, [(0.01, False), (0.02, True)])
    viewer = display.viewer(path)
    display.window(viewer)
    viewer.send_signal(signal.SIGTERM)
    assert viewer.wait(timeout=60) == 8, viewer.stderr.read()


def test_a_file_that_cannot_be_loaded_gives_11_without_a_window(work, display):
    broken = os.path.join(work, "broken.idXML")
    with open(broken, "w") as out:
        out.write("<IdXML version='1.5'><PeptideIdentification>")
    viewer = display.viewer(broken)
    assert viewer.wait(timeout=120) == 11
    stderr = viewer.stderr.read()
    assert "broken.idXML" in stderr and "Tool failed. See above." in stderr, stderr


def test_without_a_display_it_gives_8_and_says_why(work, _display):
    path = os.path.join(work, "one.idXML")
    write_idxml(path, [(0.01, False), (0.02, True)])
    free_display = next(n for n in range(4242, 5000) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    unset = ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")
    base = {key: value for key, value in os.environ.items() if key not in unset}
    cases = ((None, "there is no display (DISPLAY is not set)"),
             (f":{free_display}", f"the display ':{free_display}' of DISPLAY does not answer"))
    for display, reason in cases:
        expected = "Error: no window can be opened: " + reason
        env = dict(base, DISPLAY=display) if display else base
        result = subprocess.run([imsmzml.program("HitRateViewer"), "-in", path], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == 8 and expected in result.stderr, (display, result.returncode, result.stderr)


def main():
    if not os.environ.get("TARVEX_BIN"):
        print("TARVEX_BIN not set")
        return 77
    imsmzml.program("HitRateViewer")
    missing = [t for t in ("Xvfb", "xdotool", "xwd") if shutil.which(t) is None]
    if missing:
        print("missing", ", ".join(missing), "(scripts/setup installs them); skipping")
        return 77
    with Display() as display:
        return imsmzml.run_test_functions(globals(), lambda test: test(imsmzml.workdir("HitRateViewer_"), display))


if __name__ == "__main__":
    sys.exit(main())
