"""A batch of files decoded on a Dask cluster, and its table of what became of each."""

from __future__ import annotations

import glob
import os
import uuid
from dataclasses import dataclass, fields
from typing import Any, Callable, Iterable, Union

from . import _outputs, _tasks

Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]

# Files longer than two segments of this many seconds are cut into segments decoded apart.
SEGMENT_SECONDS = 120.0
# Short files go to the cluster in groups of about this many bytes, or this many files.
GROUP_BYTES = 4 << 20
GROUP_FILES = 64


@dataclass(frozen=True)
class Row:
    """What became of one input. ``error`` is None when its output was written (or, with
    ``resumed``, was already there whole); ``worker_losses`` counts the times a task of the
    file was running on a worker that was lost, and Dask ran it again."""

    path: str
    output: str | None
    frames: int
    duration: float
    samplerate: int
    channels: int
    damaged_frames: int
    error: str | None
    resumed: bool
    segments: int
    worker_losses: int


class Table(list):
    """The rows of a batch, in the order of its inputs."""

    @property
    def failed(self) -> list[Row]:
        return [row for row in self if row.error]

    def to_tsv(self) -> str:
        """The table as tab-separated text, a header line first."""
        names = [field.name for field in fields(Row)]
        lines = ["\t".join(names)]
        for row in self:
            values = ("" if value is None else f"{value:.3f}" if isinstance(value, float)
                      else str(value).replace("\t", " ").replace("\n", " ")
                      for value in (getattr(row, name) for name in names))
            lines.append("\t".join(values))
        return "\n".join(lines) + "\n"

    def __str__(self) -> str:
        return self.to_tsv()


def expand(paths: Paths) -> list[str]:
    """The inputs: each path as given, or the files a glob pattern matches (sorted)."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    found = []
    for path in paths:
        path = os.fspath(path)
        if glob.has_magic(path):
            found.extend(sorted(glob.glob(path, recursive=True)))
        else:
            found.append(path)
    return found


def _row(result: dict, losses: int) -> Row:
    samplerate = result["samplerate"]
    return Row(path=result["path"], output=result["output"], frames=result["frames"],
               duration=result["frames"] / samplerate if samplerate else 0.0,
               samplerate=samplerate, channels=result["channels"],
               damaged_frames=result["damaged_frames"], error=result["error"],
               resumed=result["resumed"], segments=result["segments"], worker_losses=losses)


def local_client(workers: int | None = None) -> Any:
    """A client of a cluster of worker processes on this machine, one thread each."""
    from distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1,
                           processes=True, dashboard_address=":0")
    return Client(cluster)


def decode(paths: Paths, out_dir: str | os.PathLike[str], client: Any = None, *,
           format: str = "wav", dtype: str = "int16", gapless: bool = True,  # noqa: A002
           start: int = 0, stop: int | None = None, rounding: str = "nearest",
           output_channels: int | str | None = None, resume: bool = False,
           segment_seconds: float = SEGMENT_SECONDS, workers: int | None = None,
           progress: Callable[[Row], None] | None = None) -> Table:
    """Decodes files (paths or glob patterns) to WAV or .npy files in out_dir, on the Dask
    cluster of ``client`` or, without one, on ``workers`` processes of this machine.

    Each output is named as its input with the format's extension (``song.mp3`` to
    ``song.wav``), holds samples of ``dtype`` (``"int16"``: mpadec's; ``"float32"``), of sample
    frames [start, stop), ``rounding`` and ``output_channels`` as ``mpeg_audio.open`` takes
    them, and appears whole or not at all: it is written beside its name and
    renamed. With ``resume`` an output already there is kept and not decoded again. A file
    longer than two segments of ``segment_seconds`` is cut into segments, each decoded by a
    task of its own after an exact seek, and joined in order. A file that cannot be decoded is
    a row with its error; a worker lost mid-batch costs only its tasks, which Dask runs again.
    ``progress`` is called with each row as its file is done. Returns the rows in the order of
    the inputs.
    """
    if format not in _outputs.FORMATS:
        raise ValueError(f"format {format!r}: the formats are {', '.join(_outputs.FORMATS)}")
    dtype = _checked_options(dtype, rounding, output_channels)
    inputs = expand(paths)
    own_client = client is None
    if own_client:
        client = local_client(workers)
    try:
        options = {"rounding": rounding, "output_channels": output_channels}
        return _run(client, inputs, os.fspath(out_dir), format, dtype, gapless, start, stop,
                    resume, segment_seconds, progress, options)
    finally:
        if own_client:
            cluster = client.cluster
            client.close()
            cluster.close()


def _groups(jobs: list[tuple[int, _tasks.Job]],
            threads: int) -> list[list[tuple[int, _tasks.Job]]]:
    """Consecutive inputs in groups of about GROUP_BYTES (at most GROUP_FILES), each decoded
    by one task, so that a task's own cost on the cluster (milliseconds) stays small beside
    its decoding; smaller groups where the batch would make fewer than four a thread."""
    lengths = []
    for _, job in jobs:
        try:
            lengths.append(os.path.getsize(job.path))
        except OSError:
            lengths.append(0)
    target = min(GROUP_BYTES, sum(lengths) // (4 * max(threads, 1)))
    groups: list[list[tuple[int, _tasks.Job]]] = []
    size = 0
    for (index, job), length in zip(jobs, lengths):
        if not groups or size + length > target or len(groups[-1]) == GROUP_FILES:
            groups.append([])
            size = 0
        groups[-1].append((index, job))
        size += length
    return groups


def _run(client: Any, inputs: list[str], out_dir: str, output_format: str, dtype: str,
         gapless: bool, start: int, stop: int | None, resume: bool, segment_seconds: float,
         progress: Callable[[Row], None] | None, options: dict) -> Table:
    from distributed import as_completed
    batch = uuid.uuid4().hex[:12]
    jobs = [_tasks.Job(path, _outputs.output_name(path, out_dir, output_format), output_format,
                       dtype, gapless, start, stop, segment_seconds, resume, **options)
            for path in inputs]
    results: dict[int, dict] = {}
    keys: dict[int, list[str]] = {index: [] for index in range(len(jobs))}
    first_input_of: dict[str, int] = {}
    decoded = []
    for index, job in enumerate(jobs):
        if job.output in first_input_of:
            results[index] = _tasks._failed(job, ValueError(
                f"its output {job.output} is that of {inputs[first_input_of[job.output]]} too"))
        else:
            first_input_of[job.output] = index
            decoded.append((index, job))
    pending = as_completed()
    members: dict[str, list[int]] = {}
    held = []  # every future of the batch, so that the scheduler keeps its tasks' records
    threads = sum(client.nthreads().values())
    for number, group in enumerate(_groups(decoded, threads)):
        key = f"mpeg-audio-files-{batch}-{number}"
        future = client.submit(_tasks.decode_files, [job for _, job in group], key=key,
                               pure=False)
        members[key] = [index for index, _ in group]
        for index, _ in group:
            keys[index].append(key)
        held.append(future)
        pending.add(future)
    for future in pending:
        try:
            done = future.result()
        except Exception as failure:  # noqa: BLE001 - a task Dask gave up on (KilledWorker)
            done = [_tasks._failed(jobs[index], failure) for index in members[future.key]]
        for index, result in zip(members[future.key], done if isinstance(done, list)
                                 else [done]):
            if "plan" not in result:
                results[index] = result
                if progress:
                    progress(_row(result, 0))
                continue
            plan = result.pop("plan")
            segments = []
            for number, (first, end) in enumerate(zip(plan, plan[1:])):
                key = f"mpeg-audio-segment-{batch}-{index}-{number}"
                segments.append(client.submit(_tasks.decode_segment, jobs[index], number,
                                              first, end, number == len(plan) - 2, key=key,
                                              pure=False))
                keys[index].append(key)
            key = f"mpeg-audio-join-{batch}-{index}"
            joined = client.submit(_tasks.join_segments, jobs[index], result, *segments,
                                   key=key, pure=False)
            keys[index].append(key)
            members[key] = [index]
            held.extend(segments + [joined])
            pending.add(joined)
    every_key = sorted({key for file_keys in keys.values() for key in file_keys})

    # Defined here, so that it travels by value: the scheduler need not have this package.
    def lost_with_workers(dask_scheduler: Any, keys: list[str]) -> dict[str, int]:
        tasks = dask_scheduler.tasks
        return {key: tasks[key].suspicious for key in keys if key in tasks}

    losses = client.run_on_scheduler(lost_with_workers, keys=every_key) if every_key else {}
    try:
        client.submit(_outputs.remove_leftovers, [job.output for job in jobs],
                      key=f"mpeg-audio-leftovers-{batch}", pure=False).result()
    except Exception:  # noqa: BLE001 - hidden files left behind harm no output
        pass
    return Table(_row(results[index], sum(losses.get(key, 0) for key in keys[index]))
                 for index in range(len(jobs)))


def _checked_options(dtype: str, rounding: str, output_channels: int | str | None) -> str:
    """The dtype's name, once the options are known good, before any task is sent."""
    from .._stream import output_channels_code, rounding_code, sample_dtype
    chosen = sample_dtype(dtype)
    rounding_code(rounding, chosen)
    output_channels_code(output_channels)
    return chosen.name


def to_bag(paths: Paths, dtype: str = "float32", *, gapless: bool = True, start: int = 0,
           stop: int | None = None, rounding: str = "nearest",
           output_channels: int | str | None = None, npartitions: int | None = None,
           errors: str = "raise") -> Any:
    """A ``dask.bag`` of (path, array, samplerate), one element per file (paths or glob
    patterns), each array of shape (frames, channels) as ``mpeg_audio.read`` gives it with
    the same options.

    ``errors="raise"`` lets a file that cannot be decoded fail the computation;
    ``errors="skip"`` leaves it out (its error goes to the logger ``mpeg_audio``).
    """
    import dask.bag
    if errors not in ("raise", "skip"):
        raise ValueError(f"errors {errors!r}: 'raise' or 'skip'")
    dtype = _checked_options(dtype, rounding, output_channels)
    inputs = expand(paths)
    bag = dask.bag.from_sequence(inputs, npartitions=npartitions or min(len(inputs), 100) or 1)
    bag = bag.map(_tasks.decode_item, dtype, gapless, start, stop, errors, rounding,
                  output_channels)
    return bag.filter(_decoded) if errors == "skip" else bag


def _decoded(item: tuple) -> bool:
    return item[1] is not None
