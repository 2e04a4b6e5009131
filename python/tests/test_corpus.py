"""A generated corpus decoded on a LocalCluster of worker processes: outputs identical to
mpadec's, damaged and unreadable files as rows, resumed batches, a worker killed mid-batch."""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from distributed import Client, LocalCluster

import mpeg_audio
from conftest import MPADEC, REPOSITORY, STREAMS, vector
from mpeg_audio import corpus

DAMAGED = ["streams/l3-nonstandard-compl-sideinfo-blocktype.bit",
           "streams/l2-nonstandard-test32-size.bit"]
LONG = ["long/MEANDR_PHASE90.mp3", "long/noise_meandr.mp3"]
# Files of 10.032 s cut into segments of 1.5 s: seven tasks each.
SEGMENT_SECONDS = 1.5
UNREADABLE = {"garbage.mp3", "empty.mp3", "l3-rate-change.bit", "missing.mp3"}


def make_corpus(folder: Path) -> list[Path]:
    """Tens of short files, a couple of long ones, some damaged, some not MPEG audio at all."""
    folder.mkdir()
    inputs = []
    for number in range(40):
        name = STREAMS[number % len(STREAMS)]
        copy = folder / f"short-{number:02d}-{Path(name).name}"
        shutil.copyfile(vector(name), copy)
        inputs.append(copy)
    for name in LONG + DAMAGED + ["streams/l3-rate-change.bit"]:
        shutil.copyfile(vector(name), folder / Path(name).name)
        inputs.append(folder / Path(name).name)
    # A long file damaged part-way, whose segments must give way to a decode from the start.
    damaged = bytearray(vector(LONG[0]).read_bytes())
    damaged[len(damaged) * 3 // 5:len(damaged) * 3 // 5 + 3000] = bytes(3000)
    (folder / "long-damaged.mp3").write_bytes(damaged)
    whole = vector("conformance/l2-fl10.bit").read_bytes()
    (folder / "cut-l2.bit").write_bytes(whole[:len(whole) // 2 + 100])
    (folder / "garbage.mp3").write_bytes(np.random.default_rng(7).bytes(20000))
    (folder / "empty.mp3").write_bytes(b"")
    inputs += [folder / name for name in ("long-damaged.mp3", "cut-l2.bit", "garbage.mp3",
                                          "empty.mp3", "missing.mp3")]
    return inputs


def mpadec_outputs(inputs: list[Path], folder: Path, *options: str) -> Path:
    folder.mkdir()
    subprocess.run([str(MPADEC), "-q", "-j", "4", *options, "-o", f"{folder}/",
                    *map(str, inputs)], check=False)
    return folder


@pytest.fixture(scope="module")
def client() -> Client:
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as connected:
        yield connected


@pytest.fixture(scope="module")
def inputs(tmp_path_factory: pytest.TempPathFactory) -> list[Path]:
    return make_corpus(tmp_path_factory.mktemp("corpus") / "in")


@pytest.fixture(scope="module")
def expected(inputs: list[Path], tmp_path_factory: pytest.TempPathFactory) -> Path:
    return mpadec_outputs(inputs, tmp_path_factory.mktemp("mpadec") / "wav")


def check_against(table: corpus.Table, inputs: list[Path], out: Path, expected: Path) -> None:
    assert [row.path for row in table] == [str(path) for path in inputs]
    failed = {Path(row.path).name for row in table if row.error}
    assert failed == UNREADABLE
    for row in table:
        if row.error:
            assert row.output is None
            assert not (out / (Path(row.path).stem + ".wav")).exists()
            continue
        reference = expected / (Path(row.path).stem + ".wav")
        assert Path(row.output).read_bytes() == reference.read_bytes(), row.path
    # Nothing half-written beside the outputs.
    assert sorted(path.name for path in out.iterdir() if path.name.startswith(".")) == []


def test_outputs_are_mpadecs_and_failures_are_rows(client: Client, inputs: list[Path],
                                                   expected: Path, tmp_path: Path) -> None:
    out = tmp_path / "out"
    table = corpus.decode(inputs, out, client, segment_seconds=SEGMENT_SECONDS)
    check_against(table, inputs, out, expected)
    rows = {Path(row.path).name: row for row in table}
    for name in LONG:
        assert rows[Path(name).name].segments == 7
        assert rows[Path(name).name].duration == pytest.approx(10.032)
    assert rows["long-damaged.mp3"].segments == 1 and rows["long-damaged.mp3"].damaged_frames
    for name in DAMAGED:
        assert rows[Path(name).name].damaged_frames > 0
    assert "sampling rate changes" in rows["l3-rate-change.bit"].error
    assert "No such file" in rows["missing.mp3"].error
    assert sum(row.worker_losses for row in table) == 0
    assert table.to_tsv().count("\n") == len(inputs) + 1

    # A rerun with resume keeps every output; one removed is made again.
    modified = {path: path.stat().st_mtime_ns for path in out.iterdir()}
    again = corpus.decode(inputs, out, client, resume=True, segment_seconds=SEGMENT_SECONDS)
    assert all(row.resumed for row in again if not row.error)
    assert [row.frames for row in again] == [row.frames for row in table]
    assert {path: path.stat().st_mtime_ns for path in out.iterdir()} == modified
    (out / "MEANDR_PHASE90.wav").unlink()
    again = corpus.decode(inputs, out, client, resume=True, segment_seconds=SEGMENT_SECONDS)
    assert [row.resumed for row in again if not row.error].count(False) == 1
    check_against(again, inputs, out, expected)


def test_float_and_npy_outputs(client: Client, inputs: list[Path], tmp_path: Path,
                               expected: Path) -> None:
    chosen = [path for path in inputs if "short-0" in path.name] + \
        [path for path in inputs if path.name in {Path(name).name for name in LONG}]
    floats = mpadec_outputs(chosen, tmp_path / "float-reference", "--bits", "float")
    out = tmp_path / "float"
    table = corpus.decode(chosen, out, client, dtype="float32",
                          segment_seconds=SEGMENT_SECONDS)
    assert not table.failed
    for row in table:
        assert Path(row.output).read_bytes() == (floats / Path(row.output).name).read_bytes()
    table = corpus.decode(chosen, tmp_path / "npy", client, format="npy",
                          segment_seconds=SEGMENT_SECONDS)
    for row in table:
        wav = (expected / (Path(row.path).stem + ".wav")).read_bytes()
        samples = np.frombuffer(wav[44:], "<i2").reshape(-1, row.channels)
        np.testing.assert_array_equal(np.load(row.output), samples)


def test_rounding_and_channel_options_are_mpadecs(client: Client, inputs: list[Path],
                                                  tmp_path: Path) -> None:
    chosen = [path for path in inputs if "short-0" in path.name] + \
        [path for path in inputs if path.name == Path(LONG[0]).name]
    for keywords, options in [({"rounding": "truncate", "output_channels": 1},
                               ("--truncate", "--channels", "1")),
                              ({"output_channels": "right"}, ("--channels", "right"))]:
        folder = "-".join(options).strip("-")
        reference = mpadec_outputs(chosen, tmp_path / f"{folder}-reference", *options)
        table = corpus.decode(chosen, tmp_path / folder, client,
                              segment_seconds=SEGMENT_SECONDS, **keywords)
        assert not table.failed and max(row.segments for row in table) == 7
        for row in table:
            assert row.channels == 1
            assert Path(row.output).read_bytes() == \
                (reference / Path(row.output).name).read_bytes()
        items = client.compute(corpus.to_bag(chosen[:3], "int16", **keywords)).result()
        for path, samples, _ in items:
            wav = (reference / (Path(path).stem + ".wav")).read_bytes()
            np.testing.assert_array_equal(samples[:, 0], np.frombuffer(wav[44:], "<i2"))
    with pytest.raises(ValueError, match="rounding"):
        corpus.decode(chosen, tmp_path / "float", client, dtype="float32", rounding="truncate")


def test_the_command_lines_truncate_and_channels(inputs: list[Path], tmp_path: Path) -> None:
    from mpeg_audio.corpus.__main__ import main
    chosen = [path for path in inputs if "short-0" in path.name][:3]
    reference = mpadec_outputs(chosen, tmp_path / "reference", "--truncate", "--channels",
                               "left")
    out = tmp_path / "out"
    assert main(["--workers", "1", "--truncate", "--channels", "left", *map(str, chosen),
                 "-o", str(out)]) == 0
    for path in chosen:
        name = path.stem + ".wav"
        assert (out / name).read_bytes() == (reference / name).read_bytes()


def test_to_bag(client: Client, inputs: list[Path]) -> None:
    chosen = inputs[:5] + [path for path in inputs if path.name == "garbage.mp3"]
    items = client.compute(corpus.to_bag(chosen, "int16", errors="skip")).result()
    assert [path for path, _, _ in items] == [str(path) for path in inputs[:5]]
    for path, samples, samplerate in items:
        data, rate = mpeg_audio.read(path, "int16", always_2d=True)
        np.testing.assert_array_equal(samples, data)
        assert samplerate == rate
    with pytest.raises(mpeg_audio.Error, match="no MPEG audio frame"):
        client.compute(corpus.to_bag(chosen, "int16")).result()


def test_command_line_on_a_cluster_of_its_own(inputs: list[Path], expected: Path,
                                              tmp_path: Path) -> None:
    # A scheduler process without the package, as on a real cluster, and a worker process.
    address = tmp_path / "scheduler.json"
    bare = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--port", "0",
         "--dashboard-address", ":0", "--scheduler-file", str(address)],
        env=bare, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
         str(address), "--nworkers", "2", "--nthreads", "1", "--dashboard-address", ":0"],
        env=environment, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with Client(scheduler_file=str(address), timeout=60) as client:
            client.wait_for_workers(2, timeout=60)
            location = client.scheduler.address
        out = tmp_path / "cli"
        run = subprocess.run(
            [sys.executable, "-m", "mpeg_audio.corpus", "--scheduler", location,
             "--segment-seconds", str(SEGMENT_SECONDS), "--table", str(tmp_path / "table.tsv"),
             *map(str, inputs), "-o", str(out)],
            capture_output=True, text=True, env=environment, cwd=tmp_path, check=False)
    finally:
        worker.terminate()
        scheduler.terminate()
        worker.wait(30)
        scheduler.wait(30)
    assert run.returncode == 1, run.stderr
    assert run.stdout == (tmp_path / "table.tsv").read_text()
    assert run.stdout.startswith("path\toutput\tframes\t")
    assert len(run.stdout.splitlines()) == len(inputs) + 1
    assert "garbage.mp3: " in run.stderr
    written = 0
    for row in run.stdout.splitlines()[1:]:
        fields = row.split("\t")
        if fields[1]:
            written += 1
            assert Path(fields[1]).read_bytes() == (expected / Path(fields[1]).name).read_bytes()
    assert written == len(inputs) - len(UNREADABLE)


def test_a_worker_killed_mid_batch_costs_only_its_tasks(tmp_path: Path) -> None:
    folder = tmp_path / "in"
    folder.mkdir()
    inputs = []
    for number in range(4):
        copy = folder / f"long-{number}.mp3"
        shutil.copyfile(vector("long/MEANDR_PHASE0.mp3"), copy)
        inputs.append(copy)
    inputs += [Path(shutil.copyfile(vector(name), folder / f"short-{n}-{Path(name).name}"))
               for n, name in enumerate(STREAMS)]
    expected = mpadec_outputs(inputs[3:], tmp_path / "mpadec")
    killed = []
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        pids = client.run(os.getpid)

        def kill_a_busy_worker() -> None:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                for worker, keys in client.processing().items():
                    if any("segment" in key for key in keys) and worker in pids:
                        os.kill(pids[worker], signal.SIGKILL)
                        killed.append(pids[worker])
                        return
                time.sleep(0.005)

        killer = threading.Thread(target=kill_a_busy_worker)
        killer.start()
        out = tmp_path / "out"
        table = corpus.decode(inputs, out, client, segment_seconds=5.0)
        killer.join()
    assert killed
    assert not table.failed
    assert sum(row.worker_losses for row in table) >= 1
    reference = (expected / "long-3.wav").read_bytes()
    for row in table:
        if "long-" in row.path:
            assert row.segments == 21
        compared = expected / Path(row.output).name
        assert Path(row.output).read_bytes() == (reference if "long-" in row.output
                                                 else compared.read_bytes())
    assert [path.name for path in out.iterdir() if path.name.startswith(".")] == []


def test_what_lost_attempts_left_is_removed_with_one_listing_a_folder(
        client: Client, inputs: list[Path], tmp_path: Path,
        monkeypatch: pytest.MonkeyPatch) -> None:
    out = tmp_path / "out"
    out.mkdir()
    left = [".short-00-l1-fl1.wav.tmp-0123abcd", ".MEANDR_PHASE90.wav.part3",
            "..MEANDR_PHASE90.wav.part4.tmp-4567ef01"]
    others = [".short-00-l1-fl1.wav-notes", ".hidden", "mine.txt", ".short.wav.tmp-1"]
    for name in left + others:
        (out / name).write_bytes(b"x")
    chosen = [path for path in inputs if path.name.startswith("short-00")] + \
        [path for path in inputs if path.name == Path(LONG[0]).name]
    table = corpus.decode(chosen, out, client, segment_seconds=SEGMENT_SECONDS)
    assert not table.failed
    assert sorted(path.name for path in out.iterdir()) == sorted(
        others + [Path(row.output).name for row in table])

    from mpeg_audio.corpus import _outputs
    listed = []
    scandir = os.scandir
    monkeypatch.setattr(_outputs.os, "scandir", lambda folder: listed.append(folder) or
                        scandir(folder))
    _outputs.remove_leftovers([str(out / f"{number}.wav") for number in range(1000)])
    # Counted for this folder alone: the patch is the process's, its threads' listings too.
    assert listed.count(str(out)) == 1
