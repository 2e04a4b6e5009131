"""What the Python benchmarks share: the package from this tree, and the median of runs."""

from __future__ import annotations

import statistics
import sys
import time
from pathlib import Path
from typing import Callable

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY / "python"))


def _median(clock: Callable[[], float], function: Callable[[], object], runs: int) -> float:
    # One call first that is not timed: caches, allocator, lazy loading.
    function()
    times = []
    for _ in range(runs):
        start = clock()
        function()
        times.append(clock() - start)
    return statistics.median(times)


def median_time(function: Callable[[], object], runs: int) -> float:
    """The median wall time of runs calls after one that is not timed, in seconds."""
    return _median(time.perf_counter, function, runs)


def median_cpu_time(function: Callable[[], object], runs: int) -> float:
    """The median processor time of the whole process (all its threads) over runs calls after
    one that is not timed, in seconds."""
    return _median(time.process_time, function, runs)
