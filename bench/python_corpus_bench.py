"""mpeg_audio.corpus on a LocalCluster of 1, 2, 4 and 8 worker processes against mpadec -j 8
on the same files: files per second and seconds of audio per second.

The corpus is FILES copies of MEANDR_PHASE90.mp3 (10 s of 48 kHz stereo at 320 kbit/s)
decoded to 16-bit WAV in a temporary folder; each figure is the median of RUNS batches on a
cluster that has run one batch already (its start is not counted).

    MPEG_AUDIO_LIBRARY=build/libmpeg-audio-decoder.so python3 bench/python_corpus_bench.py \
        [--mpadec build/mpadec] [--files 96] [--runs 3]
"""

from __future__ import annotations

import argparse
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from python_timing import REPOSITORY, median_time  # first: this tree's package on the path

from distributed import Client, LocalCluster

from mpeg_audio import corpus

STREAM = REPOSITORY / "tests" / "vectors" / "long" / "MEANDR_PHASE90.mp3"
SECONDS = 10.032


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--mpadec", default=str(REPOSITORY / "build" / "mpadec"))
    parser.add_argument("--files", type=int, default=96)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        inputs = []
        for number in range(arguments.files):
            inputs.append(Path(folder) / f"in-{number:04d}.mp3")
            shutil.copyfile(STREAM, inputs[-1])
        out = Path(folder) / "out"
        audio = arguments.files * SECONDS
        print(f"{arguments.files} files of {SECONDS} s to 16-bit WAV, median of "
              f"{arguments.runs} batches:")

        def report(label: str, seconds: float) -> None:
            print(f"  {label:24} {seconds:7.3f} s  {arguments.files / seconds:7.1f} files/s  "
                  f"{audio / seconds:7.0f} s of audio/s")

        for workers in arguments.workers:
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=":0") as cluster, Client(cluster) as client:
                def batch() -> None:
                    table = corpus.decode(inputs, out, client)
                    assert not table.failed
                report(f"corpus, {workers} workers", median_time(batch, arguments.runs))
                # The processor time of the workers and of this process (the scheduler runs in
                # it), which the machine's load leaves as it is where it stretches wall times.
                before = sum(client.run(time.process_time).values()) + time.process_time()
                batch()
                spent = sum(client.run(time.process_time).values()) + time.process_time() - before
                print(f"  {'':24} processor time {spent / arguments.files * 1000:.2f} ms a file; "
                      f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        if Path(arguments.mpadec).exists():
            report("mpadec -j 8", median_time(lambda: subprocess.run(
                [arguments.mpadec, "-q", "-j", "8", "-o", f"{out}/", *map(str, inputs)],
                check=True), arguments.runs))


if __name__ == "__main__":
    main()
