"""Decoding a corpus of MPEG audio files on a Dask cluster, or on local worker processes.

    from distributed import Client
    from mpeg_audio import corpus
    table = corpus.decode("data/**/*.mp3", "wavs", client=Client("tcp://scheduler:8786"))
    print(table)                      # one row per file: frames, duration, damage, error
    bag = corpus.to_bag("data/*.mp3")  # (path, array, samplerate) for feature pipelines

The command line: ``python3 -m mpeg_audio.corpus --scheduler tcp://HOST:8786 IN... -o OUT``.
Needs Debian's python3-distributed (and python3-dask for ``to_bag``).
"""

from ._batch import Row, Table, decode, expand, local_client, to_bag

__all__ = ["decode", "to_bag", "Row", "Table", "expand", "local_client"]
