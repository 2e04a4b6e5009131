"""python3 -m mpeg_audio.corpus: decodes files to WAV or .npy on a Dask cluster."""

from __future__ import annotations

import argparse
import sys

from . import _batch


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m mpeg_audio.corpus",
        description="Decodes MPEG audio files to WAV or .npy files on a Dask cluster (or on "
                    "local worker processes) and prints a table of what became of each, "
                    "tab-separated. Exit status 1 when a file failed.")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="files or glob patterns")
    parser.add_argument("-o", "--output", required=True, metavar="OUT",
                        help="the folder of the outputs")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the Dask scheduler (tcp://HOST:8786); without it, local processes")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="local worker processes (default: one per processor)")
    parser.add_argument("--format", choices=("wav", "npy"), default="wav")
    parser.add_argument("--dtype", choices=("int16", "float32"), default="int16")
    parser.add_argument("--no-gapless", dest="gapless", action="store_false",
                        help="keep the encoder delay and padding")
    parser.add_argument("--start", type=int, default=0, metavar="FRAME",
                        help="the first sample frame of each output")
    parser.add_argument("--stop", type=int, metavar="FRAME",
                        help="the sample frame each output stops before")
    parser.add_argument("--truncate", dest="rounding", action="store_const", const="truncate",
                        default="nearest", help="with int16: the floats truncated toward zero, "
                        "as mpadec --truncate")
    parser.add_argument("--channels", choices=("1", "2", "left", "right"),
                        help="the output's channels, as mpadec --channels: 1 (the mean of "
                        "two), 2 (mono in both), left or right")
    parser.add_argument("--resume", action="store_true",
                        help="keep the outputs already there, decode the others")
    parser.add_argument("--segment-seconds", type=float, default=_batch.SEGMENT_SECONDS,
                        metavar="S", help="files longer than two segments of S seconds are "
                        "cut into segments decoded by several tasks (default %(default)s)")
    parser.add_argument("--table", metavar="FILE", help="write the table to FILE as well")
    arguments = parser.parse_args(argv)
    client = None
    if arguments.scheduler:
        from distributed import Client
        client = Client(arguments.scheduler)
    try:
        table = _batch.decode(arguments.inputs, arguments.output, client,
                              format=arguments.format, dtype=arguments.dtype,
                              gapless=arguments.gapless, start=arguments.start,
                              stop=arguments.stop, rounding=arguments.rounding,
                              output_channels=(int(arguments.channels)
                                               if arguments.channels in ("1", "2")
                                               else arguments.channels),
                              resume=arguments.resume,
                              segment_seconds=arguments.segment_seconds,
                              workers=arguments.workers)
    finally:
        if client is not None:
            client.close()
    text = table.to_tsv()
    sys.stdout.write(text)
    if arguments.table:
        with open(arguments.table, "w", encoding="utf-8") as file:
            file.write(text)
    for row in table.failed:
        named = row.error if row.error.startswith(row.path) else f"{row.path}: {row.error}"
        print(f"mpeg_audio.corpus: {named}", file=sys.stderr)
    return 1 if table.failed else 0


if __name__ == "__main__":
    sys.exit(main())
