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


def _lost_with_workers(dask_scheduler: Any, keys: list[str]) -> dict[str, int]:
    tasks = dask_scheduler.tasks
    return {key: tasks[key].suspicious for key in keys if key in tasks}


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
                           processes=True, dashboard_address=None)
    return Client(cluster)


def decode(paths: Paths, out_dir: str | os.PathLike[str], client: Any = None, *,
           format: str = "wav", dtype: str = "int16", gapless: bool = True,  # noqa: A002
           start: int = 0, stop: int | None = None, resume: bool = False,
           segment_seconds: float = SEGMENT_SECONDS, workers: int | None = None,
           progress: Callable[[Row], None] | None = None) -> Table:
    """Decodes files (paths or glob patterns) to WAV or .npy files in out_dir, on the Dask
    cluster of ``client`` or, without one, on ``workers`` processes of this machine.

    Each output is named as its input with the format's extension (``song.mp3`` to
    ``song.wav``), holds samples of ``dtype`` (``"int16"``: mpadec's; ``"float32"``), of sample
    frames [start, stop), and appears whole or not at all: it is written beside its name and
    renamed. With ``resume`` an output already there is kept and not decoded again. A file
    longer than two segments of ``segment_seconds`` is cut into segments, each decoded by a
    task of its own after an exact seek, and joined in order. A file that cannot be decoded is
    a row with its error; a worker lost mid-batch costs only its tasks, which Dask runs again.
    ``progress`` is called with each row as its file is done. Returns the rows in the order of
    the inputs.
    """
    if format not in _outputs.FORMATS:
        raise ValueError(f"format {format!r}: the formats are {', '.join(_outputs.FORMATS)}")
    from .._stream import sample_dtype
    dtype = sample_dtype(dtype).name
    inputs = expand(paths)
    own_client = client is None
    if own_client:
        client = local_client(workers)
    try:
        return _run(client, inputs, os.fspath(out_dir), format, dtype, gapless, start, stop,
                    resume, segment_seconds, progress)
    finally:
        if own_client:
            cluster = client.cluster
            client.close()
            cluster.close()


def _run(client: Any, inputs: list[str], out_dir: str, output_format: str, dtype: str,
         gapless: bool, start: int, stop: int | None, resume: bool, segment_seconds: float,
         progress: Callable[[Row], None] | None) -> Table:
    from distributed import as_completed
    from . import _tasks as tasks
    batch = uuid.uuid4().hex[:12]
    rows: list[Row | None] = [None] * len(inputs)
    results: dict[int, dict] = {}
    keys: dict[int, list[str]] = {}
    first_input_of: dict[str, int] = {}
    pending = as_completed()
    file_of: dict[str, int] = {}
    held = []  # every future of the batch, so that the scheduler keeps its tasks' records
    for index, path in enumerate(inputs):
        output = _outputs.output_name(path, out_dir, output_format)
        job = tasks.Job(path, output, output_format, dtype, gapless, start, stop,
                        segment_seconds, resume)
        if output in first_input_of:
            results[index] = tasks._failed(job, ValueError(
                f"its output {output} is that of {inputs[first_input_of[output]]} too"))
            keys[index] = []
            continue
        first_input_of[output] = index
        key = f"mpeg-audio-file-{batch}-{index}"
        future = client.submit(tasks.decode_file, job, key=key, pure=False)
        file_of[key] = index
        keys[index] = [key]
        held.append(future)
        pending.add(future)
    for future in pending:
        index = file_of[future.key]
        try:
            result = future.result()
        except Exception as failure:  # noqa: BLE001 - a task Dask gave up on (KilledWorker)
            path = inputs[index]
            result = tasks._failed(tasks.Job(path, "", output_format, dtype, gapless, start,
                                             stop, segment_seconds, resume), failure)
        if "plan" in result:
            plan = result.pop("plan")
            job = tasks.Job(inputs[index], _outputs.output_name(inputs[index], out_dir,
                                                                output_format),
                            output_format, dtype, gapless, start, stop, segment_seconds, resume)
            segments = []
            for number, (first, end) in enumerate(zip(plan, plan[1:])):
                key = f"mpeg-audio-segment-{batch}-{index}-{number}"
                segments.append(client.submit(tasks.decode_segment, job, number, first, end,
                                              number == len(plan) - 2, key=key, pure=False))
                keys[index].append(key)
            key = f"mpeg-audio-join-{batch}-{index}"
            joined = client.submit(tasks.join_segments, job, result, *segments, key=key,
                                   pure=False)
            keys[index].append(key)
            file_of[key] = index
            held.extend(segments + [joined])
            pending.add(joined)
            continue
        results[index] = result
        if progress:
            progress(_row(result, 0))
    every_key = [key for file_keys in keys.values() for key in file_keys]
    losses = client.run_on_scheduler(_lost_with_workers, keys=every_key) if every_key else {}
    for index, result in results.items():
        rows[index] = _row(result, sum(losses.get(key, 0) for key in keys[index]))
    return Table(rows)


def to_bag(paths: Paths, dtype: str = "float32", *, gapless: bool = True, start: int = 0,
           stop: int | None = None, npartitions: int | None = None,
           errors: str = "raise") -> Any:
    """A ``dask.bag`` of (path, array, samplerate), one element per file (paths or glob
    patterns), each array of shape (frames, channels) as ``mpeg_audio.read`` gives it.

    ``errors="raise"`` lets a file that cannot be decoded fail the computation;
    ``errors="skip"`` leaves it out (its error goes to the logger ``mpeg_audio``).
    """
    import dask.bag
    if errors not in ("raise", "skip"):
        raise ValueError(f"errors {errors!r}: 'raise' or 'skip'")
    from .._stream import sample_dtype
    dtype = sample_dtype(dtype).name
    inputs = expand(paths)
    bag = dask.bag.from_sequence(inputs, npartitions=npartitions or min(len(inputs), 100) or 1)
    bag = bag.map(_tasks.decode_item, dtype, gapless, start, stop, errors)
    return bag.filter(_decoded) if errors == "skip" else bag


def _decoded(item: tuple) -> bool:
    return item[1] is not None
