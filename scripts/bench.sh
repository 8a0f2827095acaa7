#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Telvario in Release into build-bench/ (or $TELVARIO_BENCH_DIR), runs
# every benchmark in bench/ and prints one table of the figures that the
# README quotes: at 100,000 and 1,000,000 contacts, each ratio with its aim.
# The raw results stay in <build dir>/bench-results/*.json.
# Run it on a machine as quiet as can be had: the figures are times.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

build=${TELVARIO_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVARIO_TESTS=OFF \
    -DTELVARIO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >&2

results="$build/bench-results"
mkdir -p "$results"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# The programs whose figures the table shows first, then the others.
for b in editing_bench phonebook_bench startup_bench; do
    extra=()
    # The file benchmarks set no repetitions of their own: three, medians.
    if [ "$b" = phonebook_bench ]; then
        extra=(--benchmark_repetitions=3)
    fi
    echo "Running $b ..." >&2
    "$build/bin/$b" --benchmark_out="$results/$b.json" --benchmark_out_format=json \
        "${extra[@]}" >/dev/null 2>"$results/$b.log"
done
# TELVARIO_BENCH_REUSE names benchmarks (blank-separated) whose results of
# an earlier run in the results folder are taken as they are: sync_bench
# takes some forty minutes, most of it the servers' own work.
reuse=" ${TELVARIO_BENCH_REUSE:-} "
for f in bench/*_bench.cpp; do
    b=$(basename "$f" .cpp)
    case "$b" in editing_bench | phonebook_bench | startup_bench) continue ;; esac
    if [[ "$reuse" == *" $b "* ]] && [ -s "$results/$b.json" ]; then
        echo "Reusing $results/$b.json" >&2
        continue
    fi
    echo "Running $b ..." >&2
    "$build/bin/$b" --benchmark_out="$results/$b.json" --benchmark_out_format=json \
        >/dev/null 2>"$results/$b.log"
done

python3 - "$results" <<'EOF'
import json, sys, os

results = sys.argv[1]

def load(name):
    with open(os.path.join(results, name + ".json")) as f:
        return json.load(f)["benchmarks"]

def ms(entry):
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
    return entry["real_time"] * unit

def find(benches, run_name, aggregate=None):
    for b in benches:
        if b.get("run_name", b["name"]) != run_name:
            continue
        if aggregate is None or b.get("aggregate_name") == aggregate:
            return b
    raise SystemExit("missing result: %s %s" % (run_name, aggregate or ""))

editing = load("editing_bench")
phonebook = load("phonebook_bench")
startup = load("startup_bench")

rows = []

def milliseconds(value):
    # Three significant digits, also below a millisecond.
    return ("%.3g ms" % value) if value < 100 else ("%.0f ms" % value)

def selection(label, bench, stride, aim_ratio, aim_ms=None):
    small = ms(find(editing, "%s/contacts:100000/stride:%d/iterations:3/repeats:3" % (bench, stride), "median"))
    large = ms(find(editing, "%s/contacts:1000000/stride:%d/iterations:3/repeats:3" % (bench, stride), "median"))
    ratio = large / small
    ok = ratio <= aim_ratio and (aim_ms is None or large <= aim_ms)
    aim = "at most %gx" % aim_ratio + ("" if aim_ms is None else ", at most %d ms at 1M" % aim_ms)
    rows.append((label, milliseconds(small), milliseconds(large), "%.1fx" % ratio, aim, ok))

selection("Invert Selection, every other contact selected", "BM_InvertSelection", 2, 11, 400)
selection("Select All, every other selected", "BM_SelectAll", 2, 11)
selection("Invert Selection, every tenth selected", "BM_InvertSelection", 10, 11)

# The three sorts from a shuffled list, the menu item to the list shown again.
def sort_row(label, bench):
    small = ms(find(editing, "%s/100000/iterations:3/repeats:3/real_time" % bench, "median"))
    large = ms(find(editing, "%s/1000000/iterations:3/repeats:3/real_time" % bench, "median"))
    ratio = large / small
    rows.append((label, milliseconds(small), milliseconds(large), "%.1fx" % ratio,
                 "at most 10x, at most 250 ms at 1M", ratio <= 10 and large <= 250))

sort_row("Arrange Icons by Name, from a shuffled list", "BM_SortByName")
sort_row("Arrange Icons by Company, from a shuffled list", "BM_SortByCompany")
sort_row("Arrange Icons by Category, from a shuffled list", "BM_SortByCategory")

def counter(benches, run_name, key, aggregate="median"):
    return find(benches, run_name, aggregate)[key]

load_small = counter(phonebook, "BM_LoadPhonebook/100000/manual_time", "ratio")
load_large = counter(phonebook, "BM_LoadPhonebook/1000000/manual_time", "ratio")
load_ms_large = counter(phonebook, "BM_LoadPhonebook/1000000/manual_time", "load_ms")
rows.append(("LoadPhonebook against read() into a reused 1 MiB buffer",
             "%.1fx" % load_small, "%.1fx (%.0f ms)" % (load_large, load_ms_large), "",
             "at most 4x at both sizes", load_small <= 4 and load_large <= 4))

mem_small = counter(phonebook, "BM_MemoryPerContact/100000/iterations:1", "rss_bytes_per_contact")
mem_large = counter(phonebook, "BM_MemoryPerContact/1000000/iterations:1", "rss_bytes_per_contact")
rows.append(("Memory above an empty phonebook", "%.0f B/contact" % mem_small,
             "%.0f B/contact" % mem_large, "", "at most 120 B/contact",
             mem_small <= 120 and mem_large <= 120))

def whole(n):
    return find(startup, "BM_WholeProgram/contacts:%d/iterations:5/manual_time" % n)

w_small, w_large = whole(100000), whole(1000000)
rows.append(("Whole program, start to a painted list, against an empty phonebook",
             "%.1fx (%.0f ms)" % (w_small["ratio"], w_small["startup_ms"]),
             "%.1fx (%.0f ms)" % (w_large["ratio"], w_large["startup_ms"]), "",
             "at most 4x at 1M", w_large["ratio"] <= 4))
rows.append(("Whole program, icon layout settled, against an empty start",
             "%.1fx" % w_small["settled_ratio"], "%.1fx (%.0f ms)" % (w_large["settled_ratio"], w_large["settled_ms"]),
             "", "within 6x", w_large["settled_ratio"] <= 6))
rows.append(("Whole program, close without changes", "%.0f ms" % w_small["close_ms"],
             "%.0f ms" % w_large["close_ms"], "", "at most 30 ms at 1M", w_large["close_ms"] <= 30))

# The first switch to Details after the start, to the view painted; and
# resident memory above an empty start with each view style open, in a
# process of its own.
views = load("views_bench")
switch_small = ms(find(views, "BM_SwitchToDetails/contacts:100000/iterations:1/repeats:5/manual_time", "median"))
switch_large = ms(find(views, "BM_SwitchToDetails/contacts:1000000/iterations:1/repeats:5/manual_time", "median"))
rows.append(("Switch to Details, the first after the start, to the view painted",
             milliseconds(switch_small), milliseconds(switch_large), "", "at most 50 ms at 1M",
             switch_large <= 50))
def view_memory(style):
    return find(views, "BM_MemoryWithViewOpen/style:%d/contacts:1000000/iterations:3" % style)["rss_bytes_per_contact"]
details_memory = view_memory(3)
icon_memory = [view_memory(style) for style in (0, 1, 2)]
rows.append(("Resident memory with the Details view open, above an empty start", "",
             "%.0f B/contact (icon styles %.0f to %.0f)" % (details_memory, min(icon_memory), max(icon_memory)),
             "", "at most 140 B/contact in every style",
             max([details_memory] + icon_memory) <= 140))

rows.append(("Whole program, peak resident memory up to the settled layout, against the settled figure",
             "", "%.2fx (%.0f B/contact)" % (w_large["peak_ratio"], w_large["peak_bytes_per_contact"]),
             "", "at most 1.3x", w_large["peak_ratio"] <= 1.3))

# The other commands over the whole list (aims of editing_bench: at most
# 200 ms at 100,000, at most 12x that at a million).
for label, bench in (("Delete 50,000 selected contacts spread over the list", "BM_Delete50000"),
                     ("Quick find, one keystroke that matches nothing", "BM_QuickFindNoMatch")):
    small = ms(find(editing, "%s/100000/iterations:3/repeats:3" % bench, "median"))
    large = ms(find(editing, "%s/1000000/iterations:3/repeats:3" % bench, "median"))
    rows.append((label, milliseconds(small), milliseconds(large), "%.1fx" % (large / small),
                 "at most 200 ms at 100,000, at most 12x", small <= 200 and large / small <= 12))

find_small = ms(find(editing, "BM_FindNextEveryTenth/100000/iterations:3/repeats:3", "median"))
find_large = ms(find(editing, "BM_FindNextEveryTenth/1000000/iterations:3/repeats:3", "median"))
rows.append(("Find Next over the whole phonebook, every tenth contact found",
             milliseconds(find_small), milliseconds(find_large), "", "at most 100 ms at 1M",
             find_large <= 100))

# The imports and exports of the same contacts, as Tools > Import and
# Export run them (the vCard import keeps each card).
exchange = load("exchange_bench")
def exchange_ratio(label, bench, first, second, aim):
    small = find(exchange, "%s/100000" % bench)
    large = find(exchange, "%s/1000000" % bench)
    rows.append((label, "%.2fx (%.0f / %.0f ms)" % (small["ratio"], small[first], small[second]),
                 "%.2fx (%.0f / %.0f ms)" % (large["ratio"], large[first], large[second]), "",
                 "at most %gx" % aim, small["ratio"] <= aim and large["ratio"] <= aim))
exchange_ratio("CSV import against LoadPhonebook", "BM_ImportAgainstLoad", "import_ms", "load_ms", 2)
exchange_ratio("CSV export against SavePhonebook", "BM_ExportAgainstSave", "export_ms", "save_ms", 2)
exchange_ratio("vCard import (cards kept) against CSV import", "BM_VCardImportAgainstCsvImport",
               "vcard_ms", "csv_ms", 1.5)
exchange_ratio("vCard export against CSV export", "BM_VCardExportAgainstCsvExport", "vcard_ms",
               "csv_ms", 2)
import_gap = find(exchange, "BM_EventGapDuringVCardImport/1000000")["max_event_gap_ms"]
rows.append(("Longest time without event processing while 1M vCards are imported", "",
             "%.0f ms" % import_gap, "", "at most 50 ms", import_gap <= 50))

# The worst of every save measured (three saves per repetition).
gaps = [b["max_event_gap_ms"] for b in phonebook
        if b.get("run_name", "").startswith("BM_EventGapDuringSave/1000000")
        and b.get("run_type") == "iteration"]
worst = max(gaps)
rows.append(("Longest time without event processing while 1M contacts are saved", "",
             "%.0f ms" % worst, "", "at most 50 ms in every save", worst <= 50))

# Sizes in UTF-16 units of the pasted text, not contacts.
translit = load("transliteration_bench")
paste_small = ms(find(translit, "BM_QuickFindPaste/units:16384/repeats:5", "median"))
paste_large = ms(find(translit, "BM_QuickFindPaste/units:32767/repeats:5", "median"))
rows.append(("Quick-find paste of mixed scripts to bytes, 16,384 and 32,767 UTF-16 units",
             milliseconds(paste_small), milliseconds(paste_large),
             "%.1fx" % (paste_large / paste_small), "at most 2.5x, at most 100 ms at 32,767",
             paste_large / paste_small <= 2.5 and paste_large <= 100))

# One vCard value of 100 MB (a CHARSET one, a plain one, a quoted-printable
# one): what its import costs beyond that of a skipped PHOTO of the same size.
vcard_memory = load("vcardmemory_bench")
worst_value = max(b["beyond_photo_per_value_byte"] for b in vcard_memory
                  if b.get("run_name", b["name"]).startswith("BM_HugeVCardValue/"))
worst_peak = max(b["peak_MB"] for b in vcard_memory
                 if b.get("run_name", b["name"]).startswith("BM_HugeVCardValue/"))
rows.append(("Peak memory of a 100 MB vCard value, beyond a skipped PHOTO of its size", "",
             "%.2fx its size (peak %.0f MB)" % (worst_value, worst_peak), "",
             "at most 2x its size", worst_value <= 2))

# 100,000 contacts that all keep their cards in the card store
# (keptcards_bench), each against the same phonebook file without a store.
kept = load("keptcards_bench")

def kept_ratio(label, run_name, key, aim):
    b = find(kept, run_name)
    rows.append((label, "%.2fx (%.0f ms)" % (b["ratio"], b[key]), "", "",
                 "at most %gx" % aim, b["ratio"] <= aim))

kept_ratio("Whole program, every contact with a kept card, start to a painted list, against no card store",
           "BM_WholeProgramWithCards/iterations:15/manual_time", "cards_ms", 1.3)
kept_ratio("Save after one edit, every contact with a kept card, against the phonebook file alone",
           "BM_SaveWithCards/iterations:15/manual_time", "cards_ms", 1.5)
kept_ratio("vCard export of the kept cards, against the export of the same contacts without them",
           "BM_ExportKeptCards/iterations:9/manual_time", "kept_ms", 2)
edit = find(kept, "BM_EntriesWrittenAfterOneEdit/iterations:1")
rows.append(("Card store entries a save writes after one edit of 100,000 imported cards",
             "%d (the first save: %d)" % (edit["second_save_entries"], edit["first_save_entries"]),
             "", "", "at most 1", edit["second_save_entries"] <= 1))

# The two-way sync with an address book on real servers on loopback
# (sync_bench), each measure on Radicale and on Xandikos; the sizes are
# in the labels.
sync = load("sync_bench")
for server in ("Radicale", "Xandikos"):
    first = find(sync, "BM_FirstSync/%s/iterations:1/manual_time" % server)
    rows.append(("First sync of 2,000 contacts into an empty address book (%s), against a plain "
                 "client sending the same %d requests" % (server, first["requests"]),
                 "%.2fx (%.0f / %.0f ms)" % (first["ratio"], first["sync_ms"], first["plain_ms"]),
                 "", "", "at most 1.3x", first["ratio"] <= 1.3))
    same = find(sync, "BM_SyncNothingChanged/%s/iterations:1/manual_time" % server)
    clean = same["changes"] == 0 and same["unsaved_entries"] == 0 and same["files_unchanged"] == 1
    rows.append(("Sync with nothing changed, 2,000 contacts (%s): requests, and left for a save"
                 % server, "%d requests, %s" % (same["requests"],
                                                "nothing to save" if clean else "changes to save"),
                 "", "", "at most 2 requests, phonebook file not rewritten",
                 same["requests"] <= 2 and clean))
    rows.append(("Longest time without event processing during the first sync of 2,000 contacts (%s)"
                 % server, "%.0f ms" % first["max_event_gap_ms"], "", "", "at most 50 ms",
                 first["max_event_gap_ms"] <= 50))
    memory = find(sync, "BM_SyncMemory/%s/iterations:1/manual_time" % server)
    rows.append(("Peak memory growth while an empty phonebook takes 10,000 cards from the address "
                 "book (%s), against the card store's size on disk after the save" % server,
                 "%.2fx (%.1f MB, store %.1f MB)" % (memory["ratio"], memory["peak_growth_MB"],
                                                      memory["store_MB"]),
                 "", "", "at most 2x", memory["ratio"] <= 2))

header = ("Measure", "100,000", "1,000,000", "Ratio", "Aim", "Met")
print("| " + " | ".join(header) + " |")
print("|" + "|".join("---" for _ in header) + "|")
for label, small, large, ratio, aim, ok in rows:
    print("| %s | %s | %s | %s | %s | %s |" % (label, small, large, ratio, aim, "yes" if ok else "no"))
EOF
