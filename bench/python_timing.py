"""What the Python benchmarks share: the package from this tree, and the median of runs."""

from __future__ import annotations

import statistics
import sys
import time
from pathlib import Path
from typing import Callable

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY / "python"))


def median_time(function: Callable[[], object], runs: int) -> float:
    """The median wall time of runs calls after one that is not timed (caches, allocator,
    lazy loading), in seconds."""
    function()
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)
