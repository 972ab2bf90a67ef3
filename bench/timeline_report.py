#!/usr/bin/env python3
"""Sums up terminal_load_bench --timeline DIR: the mean of each step an
upload goes through, from the handheld's send to its next send."""
import bisect
import csv
import sys
from collections import defaultdict


def rows(folder, name):
    with open(f"{folder}/{name}") as f:
        return list(csv.DictReader(f))


def main(folder):
    packets = rows(folder, "packets.csv")
    batches = [{k: int(v) for k, v in b.items()} for b in rows(folder, "batches.csv")]
    syncs = sorted((int(s["start"]), int(s["end"])) for s in rows(folder, "syncs.csv"))
    clients = rows(folder, "clients.csv")
    starts = [s[0] for s in syncs]

    # A device's k-th packet read is its k-th line sent (no resends in the bench).
    by_dev = defaultdict(list)
    for p in packets:
        by_dev[p["device"]].append(p)
    steps = defaultdict(list)
    sent_by_dev = defaultdict(list)
    for c in clients:
        sent_by_dev[c["device"]].append(c)
    for dev, cs in sent_by_dev.items():
        cs.sort(key=lambda c: int(c["line"]))
        ps = by_dev.get(dev, [])
        for i, c in enumerate(cs):
            if i >= len(ps):
                break
            p = ps[i]
            b = batches[int(p["batch"])] if int(p["batch"]) >= 0 else None
            if not b or not b["answerDone"] or not b["syncAsked"]:
                continue
            k = bisect.bisect_left(starts, b["syncAsked"])
            if k >= len(syncs):
                continue
            s0, s1 = syncs[k]
            sent, read, ans = int(c["sent"]), int(p["read"]), int(c["answered"])
            t = [
                ("handheld send -> read on GUI thread", read - sent),
                ("read -> batch taken (queued)", b["taken"] - read),
                ("batch taken -> batch start (hop)", b["start"] - b["taken"]),
                ("batch start -> commit end", b["commitEnd"] - b["start"]),
                ("commit end -> sync asked", b["syncAsked"] - b["commitEnd"]),
                ("sync asked -> sync start (prev sync)", s0 - b["syncAsked"]),
                ("sync start -> sync end", s1 - s0),
                ("sync end -> answer event runs", b["answerRun"] - s1),
                ("answer event -> answers written", b["answerDone"] - b["answerRun"]),
                ("answers written -> handheld has it", ans - b["answerDone"]),
            ]
            for name, v in t:
                steps[name].append(v)
            steps["TOTAL send -> answered"].append(ans - sent)
            nxt = i + 1
            if nxt < len(cs):
                gap = int(cs[nxt]["sent"]) - ans
                steps["answered -> next send (all)"].append(gap)
                q = int(c["queryDone"])
                if q:
                    steps["  of which: query round trip (1 in 10)"].append(q - ans)
                    steps["  after query -> next send"].append(int(cs[nxt]["sent"]) - q)
                else:
                    steps["  answered -> next send (no query)"].append(gap)
    print(f"packets matched: {len(steps['TOTAL send -> answered'])}")
    print(f"{'step':42s} {'mean ms':>8s} {'p50':>7s} {'p90':>7s}")
    for name, v in steps.items():
        v = sorted(v)
        print(f"{name:42s} {sum(v) / len(v) / 1e6:8.3f} {v[len(v) // 2] / 1e6:7.3f} {v[int(len(v) * 0.9)] / 1e6:7.3f}")

    done = [b for b in batches if b["commitEnd"]]
    n = len(done)
    print(f"\nbatches: {n}, lines a batch mean {sum(b['lines'] for b in done) / n:.1f}, chained "
          f"{sum(b['chained'] for b in done) / n * 100:.0f} %")
    run = sorted(b["commitEnd"] - b["start"] for b in done)
    print(f"batch run time mean {sum(run) / n / 1e6:.3f} ms, p50 {run[n // 2] / 1e6:.3f}")
    # The database thread: busy from start to sync asked; idle between.
    done.sort(key=lambda b: b["start"])
    span = done[-1]["syncAsked"] - done[0]["start"]
    busy = sum(b["syncAsked"] - b["start"] for b in done if b["syncAsked"])
    print(f"database thread busy {busy / span * 100:.0f} % of the run ({span / 1e9:.2f} s)")
    idle_with_waiting = 0
    reads = sorted(int(p["read"]) for p in packets)
    for prev, b in zip(done, done[1:]):
        # Packets read before the previous batch ended but taken only later.
        end = prev["syncAsked"] or prev["commitEnd"]
        if b["start"] > end and not b["chained"]:
            idle_with_waiting += b["start"] - end
    print(f"database thread idle while the next batch was handed on by the GUI thread: "
          f"{idle_with_waiting / span * 100:.1f} % of the run")
    sb = sum(e - s for s, e in syncs)
    ss = syncs[-1][1] - syncs[0][0]
    print(f"syncs: {len(syncs)}, mean {sb / len(syncs) / 1e6:.3f} ms, syncer busy {sb / ss * 100:.0f} %")
    gaps = [syncs[i + 1][0] - syncs[i][1] for i in range(len(syncs) - 1)]
    back_to_back = sum(1 for g in gaps if g < 20000)
    print(f"syncs started within 20 us of the previous end: {back_to_back / len(gaps) * 100:.0f} %")

    try:
        threads = rows(folder, "threads.csv")
    except OSError:
        return
    wall = int(threads[0]["wallNs"])
    groups = defaultdict(lambda: [0, 0, 0])
    for t in threads:
        g = groups[t["name"]]
        g[0] += int(t["onCpuNs"])
        g[1] += int(t["waitingNs"])
        g[2] += 1
    print(f"\nthreads over the run ({wall / 1e9:.2f} s): % of a core on it, % waiting for one")
    for name, (cpu, wait, n) in sorted(groups.items(), key=lambda kv: -kv[1][0]):
        if cpu * 100 / wall >= 1:
            print(f"  {name:18s} x{n:<3d} on {cpu * 100 / wall:6.1f} %   waiting {wait * 100 / wall:6.1f} %")


if __name__ == "__main__":
    main(sys.argv[1])
