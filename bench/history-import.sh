#!/usr/bin/env bash
# Times `zarionctl history import` of a large synthetic table: ROWS minutes of 24 blocks
# with every column the export writes. Each zarionctl given (the build's by default; an
# earlier build's beside it for a comparison in one run) imports the same table into a
# fresh folder, under /usr/bin/time -v; the table is read once first so that every run
# finds it in the page cache alike.
#   bench/history-import.sh [ROWS] [ZARIONCTL...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rows="${1:-2000000}"
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("$root/build/src/zarionctl")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
table="$work/table.csv"

python3 - "$rows" "$table" <<'PY'
import sys, datetime
rows, path = int(sys.argv[1]), sys.argv[2]
blocks = 24
start = int(datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc).timestamp()) // 60
head = ["time_utc", "battery_voltage_v", "battery_current_a", "battery_temperature_c", "battery_mode", "mains_failed"]
head += ["block_%d_v" % b for b in range(1, blocks + 1)]
head += ["battery_voltage_v_min", "battery_voltage_v_max", "battery_current_a_min", "battery_current_a_max"]
head += ["block_%d_temperature_c" % b for b in range(1, blocks + 1)]
head += ["contactor", "test_status", "samples", "block_vdown_mv", "controller_time_utc"]
with open(path, "w") as out:
    out.write(";".join(head) + "\n")
    for i in range(rows):
        m = start + i
        t = datetime.datetime.fromtimestamp(m * 60, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        v = 54.00 + (i % 37) * 0.01
        cells = [t, "%.2f" % v, "%.2f" % (1.5 - (i % 11) * 0.1), "%.1f" % (22.0 + (i % 7) * 0.1), "2", "0"]
        cells += ["%.3f" % (13.5 + ((i + b) % 13) * 0.001) for b in range(blocks)]
        cells += ["%.2f" % (v - 0.05), "%.2f" % (v + 0.05), "%.2f" % (1.5 - (i % 11) * 0.1 - 0.2), "%.2f" % (1.5 - (i % 11) * 0.1 + 0.2)]
        cells += ["%.1f" % (22.0 + ((i + b) % 5) * 0.1) for b in range(blocks)]
        cells += ["1", "0", "6", "300", str(m * 60 + 30)]
        out.write(";".join(cells) + "\n")
PY
bytes=$(stat -c %s "$table")
cat "$table" > /dev/null
echo "table: $rows rows, $((bytes / 1000000)) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
# The disk's own pace beside them: the table copied into the same folder and flushed.
start=$(date +%s.%N)
dd if="$table" of="$work/copy.csv" bs=1M conv=fsync status=none
end=$(date +%s.%N)
echo "the disk: the table copied and flushed in $(python3 -c "print(round($end - $start, 2))") s ($(python3 -c "print(round($bytes / 1e6 / ($end - $start), 1))") MB/s)"
rm -f "$work/copy.csv"
for program in "${programs[@]}"; do
    folder="$work/history-$RANDOM"
    mkdir -p "$folder"
    /usr/bin/time -v -o "$work/time" "$program" history import "$table" --serial 4242 --history-dir "$folder" 2> "$work/err" \
        || { cat "$work/err"; exit 1; }
    wall=$(grep "Elapsed (wall clock)" "$work/time" | awk '{print $NF}')
    user=$(grep "User time" "$work/time" | awk '{print $NF}')
    system=$(grep "System time" "$work/time" | awk '{print $NF}')
    rss=$(grep "Maximum resident" "$work/time" | awk '{print $NF}')
    seconds=$(python3 -c "import sys; p=sys.argv[1].split(':'); print(sum(float(x)*60**i for i,x in enumerate(reversed(p))))" "$wall")
    written=$(du -sm "$folder" | cut -f1)
    echo "$program: wall ${wall} ($(python3 -c "print(round($bytes/1e6/$seconds,1))") MB/s), user ${user} s, system ${system} s, largest memory $((rss / 1024)) MB, written ${written} MB"
    rm -rf "$folder"
done
