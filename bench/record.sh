#!/usr/bin/env bash
# Cutting speed on one 1,000,000-packet telemetry log, all in one run: decode
# only, `kelvo -q` (read and filter, no output) and `kelvo -q --record` with no
# filter (the cut of the whole log). Each is run RUNS times; the medians of the
# wall time and of the CPU time (user + system, which load from other programs
# on a shared machine does not inflate) are printed with both ratios. kelvo
# reads with one thread (-j 1), like decode only.
# Target: the recording run at no less than 80 % of the decode-only rate (by
# CPU time), its peak RSS under 16 MB, and the cut byte-identical to the log.
# Usage: bench/record.sh [COUNT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
runs=${2:-5}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target kelvo mksample decode_bench >/dev/null
mkdir -p bench/out
log=bench/out/decode-$count.tlog
[ -f "$log" ] || "$dir/mksample" --count "$count" --out "$log"
cut=bench/out/record-cut.tlog
echo "log: $log ($(stat -c %s "$log") bytes, $count packets)"

python3 - "$count" "$runs" "$log" "$cut" "$dir" <<'PY'
import os, statistics, subprocess, sys, time
count, runs, log, cut, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
cmds = [("decode", [f"{d}/decode_bench", log, "--runs", "1"]),
        ("-q", [f"{d}/kelvo", "-q", "-j", "1", log]),
        ("-q --record", [f"{d}/kelvo", "-q", "-j", "1", "--record", cut, log])]

def once(argv):
    if os.path.exists(cut):
        os.remove(cut)  # outside the timing
    t0 = time.monotonic()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    if status != 0:
        sys.exit(f"{argv} failed with status {status}")
    return wall, ru.ru_utime + ru.ru_stime

res = {}
for _ in range(runs):  # interleaved, so a busy moment hits all three alike
    for name, argv in cmds:
        res.setdefault(name, []).append(once(argv))
same = open(cut, "rb").read() == open(log, "rb").read()
os.remove(cut)
# Peak RSS as GNU time reports it (a child forked from this interpreter would
# carry the interpreter's high-water mark across exec).
out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmds[2][1], stdout=subprocess.DEVNULL,
                     stderr=subprocess.PIPE, text=True, check=True)
rss = int(out.stderr.strip().splitlines()[-1])
os.remove(cut)
med = {n: (statistics.median(w for w, _ in r), statistics.median(c for _, c in r))
       for n, r in res.items()}
for n, (w, c) in med.items():
    print(f"{n:<12} wall {w:7.3f} s {count / w:12.0f} packets/s   cpu {c:7.3f} s "
          f"{count / c:12.0f} packets/s")
wall_ratio = med["decode"][0] / med["-q --record"][0]
cpu_ratio = med["decode"][1] / med["-q --record"][1]
print(f"record rate / decode rate: {cpu_ratio:.2f} by CPU time (target >= 0.80), "
      f"{wall_ratio:.2f} by wall time")
print(f"cut identical to the log: {'yes' if same else 'no'}; peak RSS of the recording run: "
      f"{rss} KB (target < 16384)")
ok = cpu_ratio >= 0.80 and same and rss < 16384
print("OK" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
