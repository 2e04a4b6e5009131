#!/usr/bin/env python3
"""Time from the first input byte to the first PCM byte out of mpadec when its input arrives at
a stream's real rate through a pipe and its output goes to a pipe, and the longest wait between
two pieces of output. Usage: pipe_latency.py MPADEC STREAM KBITS"""
import os, subprocess, sys, threading, time

mpadec, stream, kbits = sys.argv[1], sys.argv[2], float(sys.argv[3])
data = open(stream, 'rb').read()
piece = 100
process = subprocess.Popen([mpadec, '-q', '--format', 'raw', '-', '-o', '-'],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
start = time.monotonic()

def feed():
    for offset in range(0, len(data), piece):
        due = start + offset * 8 / (kbits * 1000)
        time.sleep(max(0, due - time.monotonic()))
        process.stdin.write(data[offset:offset + piece])
    process.stdin.close()

threading.Thread(target=feed, daemon=True).start()
arrivals = []
while True:
    chunk = os.read(process.stdout.fileno(), 1 << 16)
    if not chunk:
        break
    arrivals.append(time.monotonic() - start)
process.wait()
end_of_input = len(data) * 8 / (kbits * 1000)
gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
print(f'first PCM after {arrivals[0]:.3f} s; input lasts {end_of_input:.3f} s; '
      f'{len(arrivals)} pieces of output, the longest wait between two {max(gaps, default=0):.3f} s')
