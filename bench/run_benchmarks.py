#!/usr/bin/env python3
"""Runs the benchmark programs of a build and writes docs/performance.md.

Each *_bench program of the build directory runs with a few repetitions and
its JSON output; the medians are checked against the project's performance
limits and written, with the machine they ran on, into the Markdown page.
Exit status: 0 when every limit holds, 1 when one does not, 2 when a
benchmark could not run or reported an error. The page is written either way.

Usage: bench/run_benchmarks.py [--build-dir build-bench] [--out docs/performance.md]
                               [--repetitions 3] [--filter REGEX]
"""

import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys
import tempfile

# The real calculator moves about 2 KB a second over the two-wire cable.
REAL_BYTES_PER_SECOND = 2048
NS_PER_UNIT = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
# The benchmarks the limits are decided by; a full run must have them all.
# Each run of the built program that waits for a calculator at the real pace:
# what it is, the CPU share it may use, how much longer than before it may
# take, and what it took before (wall time of the run in seconds, CPU share in
# percent), measured the same way with the program of commit 12bbec3, before
# the emulated PC learnt to wait on the host, on the machine of the page of
# that date (one run each, load average about 15); None where that commit's
# stand-ins could not make the run.
WAITING_RUNS = (
    ("BM_CpuShareSerialPty/send:0", "Grey serial on a pseudo-terminal, receive", 3, 1.1,
     (11.99, 97.7)),
    ("BM_CpuShareSerialPty/send:1", "Grey serial on a pseudo-terminal, send", 3, 1.1,
     (11.19, 97.4)),
    ("BM_CpuShareVirtual/lpt:0/send:0", "In-process virtual TI-86 on COM1, receive", 3, 1.1,
     (11.26, 98.2)),
    ("BM_CpuShareVirtual/lpt:0/send:1", "In-process virtual TI-86 on COM1, send", 3, 1.1,
     (11.57, 97.5)),
    ("BM_SilverLinkReceive", "SilverLink stand-in, calculator at 2 KB/s, receive", 3, None,
     (5.53, 95.7)),
    ("BM_SilverLinkSend", "SilverLink stand-in, calculator at 2 KB/s, send", 3, None,
     (5.78, 9.2)),
    ("BM_CpuShareVirtual/lpt:1/send:0", "In-process virtual TI-86 on LPT1, receive", 30, 1.05,
     (6.81, 75.8)),
    ("BM_CpuShareVirtual/lpt:1/send:1", "In-process virtual TI-86 on LPT1, send", 30, 1.05,
     (7.81, 68.4)),
    ("BM_CpuShareBlackCable/send:0",
     "Two-wire cable on a tty's modem lines, answer after 30 us, receive", 30, 1.05,
     (7.17, 75.4)),
    ("BM_CpuShareBlackCable/send:1",
     "Two-wire cable on a tty's modem lines, answer after 30 us, send", 30, 1.05,
     (7.77, 71.6)),
    # That commit's ppdev stand-in had no calculator behind it: these are that
    # program with today's stand-in, on 2026-12-25 at a load average of about 2.
    ("BM_CpuSharePpdev/send:0",
     "Two-wire cable on a host parallel port (ppdev), answer after 30 us, receive", 30, 1.05,
     (6.91, 77.5)),
    ("BM_CpuSharePpdev/send:1",
     "Two-wire cable on a host parallel port (ppdev), answer after 30 us, send", 30, 1.05,
     (7.22, 77.1)),
)
DECIDING = ("BM_ReceiveVariableToFile", "BM_SendVariable", "BM_SerialReceive",
            "BM_SerialSend", "BM_OpenFile/standard_1024", "BM_OpenFile/extended_50MB",
            "BM_FinishFile/standard_1024", "BM_FinishFile/extended_50MB",
            "BM_DrawingDuringReceive", "BM_SilverLinkReceive", "BM_SilverLinkSend",
            *(name for name, *_ in WAITING_RUNS))
# Reported among the other figures, with no limit.
HOST_SLEEPS = tuple(f"BM_HostSleep/us:{us}" for us in (1, 10, 30, 100))


class Run:
    """The median of one benchmark's repetitions."""

    def __init__(self, entry):
        self.entry = entry
        unit = NS_PER_UNIT[entry.get("time_unit", "ns")]
        self.real_ns = entry["real_time"] * unit
        self.cpu_ns = entry["cpu_time"] * unit
        self.iterations = entry.get("iterations", 0)

    def counter(self, name):
        value = self.entry.get(name)
        if value is None:
            raise KeyError(f"{self.entry['name']} has no counter {name}")
        return float(value)


def family_name(run_name):
    """BM_OpenFile/standard_1024/manual_time -> BM_OpenFile/standard_1024."""
    parts = [p for p in run_name.split("/")
             if p not in ("manual_time", "real_time")
             and not p.startswith(("iterations:", "repeats:", "min_time:"))]
    return "/".join(parts)


def run_benchmark(path, repetitions, bench_filter):
    """Runs one program; its medians by name, and the JSON context."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    args = [path, f"--benchmark_out={out_path}", "--benchmark_out_format=json",
            f"--benchmark_repetitions={repetitions}",
            "--benchmark_display_aggregates_only=true"]
    if bench_filter:
        args.append(f"--benchmark_filter={bench_filter}")
    print(f"== {os.path.basename(path)}", flush=True)
    try:
        status = subprocess.call(args)
        with open(out_path, encoding="utf-8") as f:
            text = f.read()
    finally:
        os.unlink(out_path)
    if status != 0:
        raise RuntimeError(f"{path} failed with status {status}")
    if not text.strip():
        return {}, {}, []  # the filter matched none of its benchmarks
    data = json.loads(text)
    runs = {}
    errors = []
    for entry in data.get("benchmarks", []):
        if entry.get("error_occurred"):
            errors.append(f"{entry['name']}: {entry.get('error_message', 'error')}")
            continue
        single = repetitions <= 1 and entry.get("run_type") == "iteration"
        if single or entry.get("aggregate_name") == "median":
            runs[family_name(entry["run_name"])] = Run(entry)
    return runs, data.get("context", {}), errors


class Check:
    def __init__(self, figure, measured, limit, passed, note=""):
        self.figure = figure
        self.measured = measured
        self.limit = limit
        self.passed = passed
        self.note = note


def link_share(runs, name):
    run = runs[name]
    ns_per_byte = run.cpu_ns / run.counter("bytes_per_iteration")
    share_pct = 100.0 * ns_per_byte * REAL_BYTES_PER_SECOND / 1e9
    return ns_per_byte, share_pct


def checks_for(runs):
    """The limits, each against the figure that decides it."""
    checks = []
    for name, what in (("BM_ReceiveVariableToFile", "receive"), ("BM_SendVariable", "send")):
        if name in runs:
            ns_per_byte, share = link_share(runs, name)
            checks.append(Check(
                f"Link code alone, {what} of a 64 KB variable: CPU a byte with no waiting, "
                "times 2 KB a second",
                f"{ns_per_byte:,.0f} ns a byte ({share:.3f} %)", "under 1 %", share < 1.0))
    for name, what, most_cpu, most_slower, before in WAITING_RUNS:
        if name not in runs:
            continue
        run = runs[name]
        share = run.counter("cpu_share_pct")
        before_text = f"before: {before[1]:.1f} %" if before else "no figure before"
        checks.append(Check(
            f"{what} of a 10 KB variable: the program's CPU time / the run's wall time",
            f"{share:.2f} % ({run.counter('cpu_s'):.2f} s; {before_text})",
            f"at most {most_cpu} %", share <= most_cpu))
        if most_slower is not None and before:
            before_s = before[0]
            took = run.real_ns / 1e9
            checks.append(Check(
                f"{what}: the run's wall time / before",
                f"{took / before_s:.3f} ({took:.2f} s; before: {before_s:.2f} s)",
                f"at most {most_slower}", took / before_s <= most_slower))
    if "BM_CpuShareSerialPty/send:0" in runs:
        for name, what in (("BM_CpuShareSerialPty/send:0", "receive"),
                           ("BM_CpuShareSerialPty/send:1", "send")):
            if name not in runs:
                continue
            ratio = runs[name].counter("ratio_to_wire")
            checks.append(Check(
                f"Grey serial on a pseudo-terminal, {what}: the exchange's time / its wire "
                "time at 9600 baud", f"{ratio:.3f}", "at most 1.1", ratio <= 1.1))
    if "BM_SerialReceive" in runs:
        run = runs["BM_SerialReceive"]
        ratio = run.counter("ratio_to_wire")
        checks.append(Check(
            "Serial receive of a 10 KB variable at 9600 baud: time / wire time",
            f"{ratio:.3f} ({run.counter('receive_ms') / 1000:.2f} s for "
            f"{run.counter('wire_ms') / 1000:.2f} s)", "at most 1.1", ratio <= 1.1))
        lost = run.counter("bytes_lost")
        resent = run.counter("err_replies")
        checks.append(Check(
            "Serial receive: bytes lost (file compared; packets refused and sent again)",
            f"{lost:.0f} lost, {resent:.0f} resent", "0 and 0", lost == 0 and resent == 0))
    if "BM_SerialSend" in runs:
        run = runs["BM_SerialSend"]
        ratio = run.counter("ratio_to_wire")
        checks.append(Check(
            "Serial send of a 10 KB variable at 9600 baud: time / wire time",
            f"{ratio:.3f} ({run.counter('send_ms') / 1000:.2f} s for "
            f"{run.counter('wire_ms') / 1000:.2f} s)", "at most 1.1", ratio <= 1.1))
        lost = run.counter("bytes_lost")
        resent = run.counter("err_replies")
        checks.append(Check(
            "Serial send: bytes lost (calculator's copy compared; packets refused and sent again)",
            f"{lost:.0f} lost, {resent:.0f} resent", "0 and 0", lost == 0 and resent == 0))
    for name, what, time_name in (("BM_SilverLinkReceive", "receive", "receive_ms"),
                                  ("BM_SilverLinkSend", "send", "send_ms")):
        if name not in runs:
            continue
        run = runs[name]
        ratio = run.counter("ratio_to_pace")
        pace = run.counter("pace_bytes_per_s")
        checks.append(Check(
            f"SilverLink {what} of a 10 KB variable, calculator at {pace:,.0f} bytes a second: "
            "time / the calculator's time",
            f"{ratio:.3f} ({run.counter(time_name) / 1000:.2f} s for "
            f"{run.counter('pace_ms') / 1000:.2f} s)", "at most 1.15", ratio <= 1.15))
        lost = run.counter("bytes_lost")
        resent = run.counter("err_replies")
        checks.append(Check(
            f"SilverLink {what}: bytes lost ("
            + ("file compared" if what == "receive" else "calculator's copy compared")
            + "; packets refused and sent again)",
            f"{lost:.0f} lost, {resent:.0f} resent", "0 and 0", lost == 0 and resent == 0))
    for operation in ("BM_OpenFile", "BM_FinishFile"):
        for layout, text in (("standard_1024", "1024-entry standard file"),
                             ("extended_50MB", "50 MB extended file")):
            name = f"{operation}/{layout}"
            if name not in runs:
                continue
            run = runs[name]
            ratio = run.counter("ratio_to_cat")
            checks.append(Check(
                f"`{operation[3:]}` on a {text}: time / `cat` of the file",
                f"{ratio:.2f} ({run.real_ns / 1e6:.2f} ms against "
                f"{run.counter('cat_ms'):.2f} ms)", "at most 2", ratio <= 2.0))
    if "BM_DrawingDuringReceive" in runs:
        run = runs["BM_DrawingDuringReceive"]
        share = run.counter("draw_share_pct")
        checks.append(Check(
            "Drawing with the terminal view, 64 KB variable: CPU share of the transfer",
            f"{share:.3f} % ({run.counter('draw_cpu_ms'):.1f} ms in "
            f"{run.counter('transfer_s'):.1f} s)", "under 1 %", share < 1.0))
    return checks


def first_line(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, check=False).stdout
    except OSError:
        return ""
    return out.splitlines()[0].strip() if out.strip() else ""


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def cmake_cache(build_dir):
    values = {}
    for line in read_text(os.path.join(build_dir, "CMakeCache.txt")).splitlines():
        m = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def machine_lines(context, build_dir, source_dir):
    cpuinfo = read_text("/proc/cpuinfo")
    model = re.search(r"^model name\s*:\s*(.+)$", cpuinfo, re.M)
    meminfo = read_text("/proc/meminfo")
    mem = re.search(r"^MemTotal:\s*(\d+) kB", meminfo, re.M)
    cache = cmake_cache(build_dir)
    compiler = cache.get("CMAKE_CXX_COMPILER", "")
    version = first_line([compiler, "--version"]) if compiler else ""
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        + (f" (x{context.get('num_cpus', 1) // c['num_sharing']})"
           if c.get("num_sharing") else "")
        for c in context.get("caches", []))
    load = ", ".join(f"{x:.2f}" for x in context.get("load_avg", []))
    commit = first_line(["git", "-C", source_dir, "rev-parse", "--short", "HEAD"])
    if commit and first_line(["git", "-C", source_dir, "status", "--porcelain",
                              "--untracked-files=no"]):
        commit += " with uncommitted changes"
    lines = [
        f"- Date: {context.get('date', datetime.datetime.now().isoformat())}",
        f"- CPU: {model.group(1) if model else platform.processor() or 'unknown'}, "
        f"{context.get('num_cpus', os.cpu_count())} logical CPUs at "
        f"{context.get('mhz_per_cpu', 0)} MHz"
        + (", frequency scaling on" if context.get("cpu_scaling_enabled") else ""),
        f"- Caches: {caches or 'unknown'}",
        f"- Memory: {int(mem.group(1)) // 1024} MiB" if mem else "- Memory: unknown",
        f"- System: {platform.system()} {platform.release()} ({platform.machine()})",
        f"- Load average at the start: {load or 'unknown'}",
        f"- Compiler: {version or compiler or 'unknown'}, build type "
        f"{cache.get('CMAKE_BUILD_TYPE', 'unknown')}",
        f"- Benchmark library: {context.get('library_build_type', 'unknown')} build",
    ]
    if commit:
        lines.append(f"- Source: commit {commit}")
    return lines


def format_ns(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= size:
            return f"{ns / size:,.3g} {unit}" if ns < 100 * size else f"{ns / size:,.0f} {unit}"
    return f"{ns:.3g} ns"


def format_value(value):
    if float(value).is_integer() or abs(value) >= 1000:
        return f"{round(value):,}"
    return f"{value:.4g}"


SKIPPED_FIELDS = ("real_time", "cpu_time", "iterations", "repetitions", "repetition_index",
                  "threads", "family_index", "per_family_instance_index", "bytes_per_second")


def detail_rows(runs):
    rows = []
    for name in sorted(runs):
        run = runs[name]
        counters = [f"{key}={format_value(value)}" for key, value in sorted(run.entry.items())
                    if isinstance(value, (int, float)) and not isinstance(value, bool)
                    and key not in SKIPPED_FIELDS]
        rows.append(f"| `{name}` | {format_ns(run.real_ns)} | {format_ns(run.cpu_ns)} | "
                    f"{' '.join(counters)} |")
    return rows


def other_figures(runs):
    """Figures that are reported but have no limit of their own."""
    lines = []
    for name, what in (("BM_ReceiveByte", "`LinkPort::ReceiveByte`"),
                       ("BM_SendByte", "`LinkPort::SendByte`")):
        if name in runs:
            lines.append(f"- {what} alone: {format_ns(runs[name].cpu_ns)} of CPU a byte.")
    if "BM_DrawingDuringReceive" in runs:
        run = runs["BM_DrawingDuringReceive"]
        lines.append(
            f"- Bytes written to the terminal per 64 KB variable: "
            f"{format_value(run.counter('terminal_bytes'))} in "
            f"{format_value(run.counter('frames'))} frames "
            f"({format_value(round(run.counter('terminal_bytes_per_s')))} bytes a second); "
            f"{format_value(run.counter('run_terminal_bytes'))} for the whole run.")
    if "BM_SerialReceive" in runs:
        run = runs["BM_SerialReceive"]
        ratio = run.counter("receive_ms") / run.counter("data_wire_ms")
        lines.append(f"- Serial receive against the wire time of the 10240 data bytes alone: "
                     f"{ratio:.3f}.")
    if "BM_SerialSend" in runs:
        run = runs["BM_SerialSend"]
        ratio = run.counter("send_ms") / run.counter("data_wire_ms")
        lines.append(f"- Serial send against the wire time of the 10240 data bytes alone: "
                     f"{ratio:.3f}.")
    sleeps = [runs[name] for name in HOST_SLEEPS if name in runs]
    if sleeps:
        each = "; ".join(
            f"{run.counter('asked_us'):.0f} µs: {run.counter('late_us'):.1f} µs late, "
            f"{run.counter('cpu_us'):.1f} µs of CPU" for run in sleeps)
        lines.append(
            "- One sleep of this host (`clock_nanosleep`, the thread's timer slack at 1 µs), "
            f"asked for: how much later than asked it ends, and the process CPU time it "
            f"costs: {each}. A two-wire cable whose calculator answers an edge within 30 µs "
            "can sleep between its looks at the lines only where a sleep ends well within "
            "that time; where it does not, the wait must look at the lines without "
            "sleeping, and its CPU share above shows it.")
    return lines


def write_page(path, checks, runs, context, build_dir, source_dir, repetitions, errors):
    passed = all(c.passed for c in checks) and not errors
    out = [
        "<!-- Generated by bench/run_benchmarks.py (make bench); do not edit by hand. -->",
        "",
        "# Performance",
        "",
        "Figures of `make bench`: the benchmarks of `bench/` (Google Benchmark), "
        f"median of {repetitions} repetitions each, against the limits of the project.",
        "",
        "## Machine",
        "",
        *machine_lines(context, build_dir, source_dir),
        "",
        "## Limits",
        "",
        "| Figure | Measured | Limit | Result |",
        "|---|---|---|---|",
    ]
    for c in checks:
        out.append(f"| {c.figure} | {c.measured} | {c.limit} | "
                   f"{'pass' if c.passed else '**FAIL**'} |")
    out.append("")
    out.append("All limits hold." if passed else "**Not every limit holds.**")
    if errors:
        out += ["", "Benchmarks that reported an error:", ""]
        out += [f"- {e}" for e in errors]
    others = other_figures(runs)
    if others:
        out += ["", "## Other figures", "", *others]
    out += [
        "",
        "## How the figures are measured",
        "",
        "- Waiting runs (`cpu_share_bench`, and the CPU share of `silverlink_bench`): the "
        "built `kavik-ti` as a user runs it, `r big.86g =BIG` and `x big.86g =BIG` with a "
        "10240-byte variable, at the real pace, with nothing on standard input; its CPU "
        "time (user and system, from its own rusage through `wait4`) against the wall "
        "time of the whole run, process start, configuration and the fixed pauses "
        "included. The cables: COM1 on a pseudo-terminal with the calculator (the "
        "GraphLink end of the virtual TI-86) served by the benchmark at 9600 baud; the "
        "in-process virtual TI-86 on COM1 and on LPT1 (`VirtualPace=real`); the black "
        "cable on a pseudo-terminal's modem lines with the modem-line stand-in, and the "
        "two-wire cable on LPT1 mapped to a host parallel port (a regular file) with the "
        "ppdev stand-in (`KAVIK_STANDIN_PPDEV=calculator`), each with its calculator "
        "answering each edge after 30 us (`KAVIK_STANDIN_LATENCY_NS`); the SilverLink "
        "stand-in. The stand-ins' calculators run inside the program's process, so their "
        "CPU time is counted with it. The figures before are of the program of commit "
        "12bbec3, measured by the same benchmarks (`KAVIK_BENCH_PROGRAM`, "
        "`KAVIK_BENCH_STANDIN_DIR`); for the parallel port, whose stand-in had no "
        "calculator behind it then, that program was run with today's stand-in. For the "
        "pseudo-terminal, the exchange's time is also set against the wire time of the "
        "bytes that crossed in it, from the calculator's own log; the calculator there "
        "now keeps the wire's schedule when the benchmark wakes late (its characters to "
        "a pseudo-terminal follow each other back to back), where before its own late "
        "wake-ups slowed the wire by some percent, so the wall times before of that cable "
        "include some of the benchmark's slowness.",
        "- Sleeps (`host_sleep_bench`): 2000 sleeps of each asked length in a row, after "
        "`prctl(PR_SET_TIMERSLACK)` to 1 µs; lateness is the mean wall time of one sleep "
        "less the time asked, CPU the process's own (`CLOCK_PROCESS_CPUTIME_ID`) a "
        "sleep.",
        "- Link code alone (`link_port_bench`): CPU time a byte of the program's own path, "
        "with nothing to wait for: "
        "`Ti86Link::ReceiveVariableToFile` and `Ti86Link::SendVariable` of a 65535-byte "
        "variable on the emulated PC, over the two-wire cable of LPT1 to the virtual TI-86 "
        "at zero latency, so that nothing waits for the calculator. The CPU time includes "
        "the emulated PC and the virtual calculator, so the program's own share is at most "
        f"the one shown. The percentage is CPU time a byte times {REAL_BYTES_PER_SECOND} "
        "bytes a second: what the link code itself would cost a transfer at the real "
        "pace; it leaves the waiting out, which the waiting runs above measure. "
        "`BM_SendByte` and `BM_ReceiveByte` time `LinkPort` bytes alone.",
        "- Serial receive (`serial_receive_bench`): the whole program (`r big.86g =BIG`) "
        "over the GraphLink cable on COM2 at 9600 baud, with the serial driver, the "
        "emulated 8250 and its interrupts; in virtual time, from the start of the PC's "
        "request for the variable to the end of its last acknowledgement, against the "
        "wire time of every byte that crossed in that span (8N1, 1.04 ms a byte). "
        "`data_wire_ms` is the wire time of the 10240 data bytes alone. Bytes lost: the "
        "file written compared with the variable, and the PC's ERR replies.",
        "- Serial send (`serial_send_bench`): the whole program (`x big.86g =BIG`) over the "
        "same cable, in virtual time, from the start of the PC's request to send (RTS) to "
        "the end of the calculator's acknowledgement of the data packet, against the wire "
        "time of every byte that crossed in that span; the 100 ms pause after the request "
        "is part of the time. Bytes lost: the calculator's copy compared with the "
        "variable, and the calculator's ERR replies.",
        "- SilverLink (`silverlink_bench`): the built `kavik-ti` as a user runs it, "
        "`r big.86g =BIG` and `x big.86g =BIG` with a 10240-byte variable, on COM1 mapped "
        "to the SilverLink (`KAVIK_COM1=silverlink`), the libusb-1.0 stand-in of the build "
        "(`build-bench/standin`) loaded in the system library's place by `LD_LIBRARY_PATH`, "
        "the virtual TI-86 behind it taking and giving bytes at a real calculator's pace "
        "(`KAVIK_STANDIN_PACE`, 2000 bytes a second each way, 0.5 ms a byte). Timed in real "
        "time by the stand-in's wire log (`KAVIK_STANDIN_WIRE_LOG`), over the same spans as "
        "the serial figures: the receive from the start of the PC's request for the "
        "variable to the end of its acknowledgement of the data packet, the send from the "
        "start of its request to send to the end of the calculator's acknowledgement of "
        "the data packet (with the program's 100 ms pause before the data). The "
        "calculator's time is the bytes that crossed in that span, both ways, at its pace; "
        "so the ratio shows what the cable bridge, the emulated 8250, the serial driver "
        "and the program add. Process start, the configuration, the cable's opening and "
        "the program's other fixed pauses lie outside the span; the run's whole wall time "
        "is the benchmark's time. Bytes lost: the file written (receive) or the "
        "calculator's memory after the run (send) compared with the variable, and the ERR "
        "packets of either side.",
        "- Saved files (`saved_file_bench`): wall time of `Ti86Link::OpenFile` (checksum "
        "pass and index) and of `Ti86Link::FinishFile` (length field and checksum pass), "
        "each followed by one `cat FILE > /dev/null` of the same file, process start "
        "included, so both see the same load; the ratio is of the sums. The standard "
        "file holds 1024 entries (as many as `FileDir` holds) of 47-byte strings, 61 KB; "
        "the extended file 800 entries of 65535 bytes, 50 MB (an entry holds at most "
        "65535 bytes, and `OpenFile` refuses more than 1024 entries). Before each "
        "`FinishFile` the file is written untimed as a receive leaves it, its data written "
        "back to the disk (`sync`), as the system has long done by the end of a receive "
        "that takes hours; the timed `FinishFile` includes making the file lasting "
        "(fsync of the file and its folder, then the rename).",
        "- Drawing (`drawing_bench`): the whole program receives a 65535-byte variable "
        "at the real calculator's pace (the virtual TI-86's realistic latency, about "
        "2 KB a second) with the terminal view attached, a frame drawn at most every "
        "30 ms when the screen changed, as the host program does, its bytes written to "
        "`/dev/null`. Counted per variable, from the PC's request to its last "
        "acknowledgement: frames, bytes to the terminal, CPU time of drawing them, as "
        "a share of the transfer's duration.",
        "",
        "## All figures",
        "",
        "Wall and CPU time per iteration (for the saved files, wall time of the timed "
        "operation alone; for the SilverLink and the waiting runs, wall time of the whole "
        "run, and the CPU time of the benchmark's own process, which only waits: the "
        "program's is `cpu_s`), and the counters as the "
        "benchmarks report them.",
        "",
        "| Benchmark | Wall | CPU | Counters |",
        "|---|---|---|---|",
        *detail_rows(runs),
        "",
    ]
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    return passed


def main():
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(source_dir, "build-bench"))
    parser.add_argument("--out", default=os.path.join(source_dir, "docs", "performance.md"))
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--filter", default="", help="only benchmarks matching this regex")
    args = parser.parse_args()

    programs = sorted(
        os.path.join(args.build_dir, name) for name in os.listdir(args.build_dir)
        if name.endswith("_bench") and os.access(os.path.join(args.build_dir, name), os.X_OK))
    if not programs:
        print(f"no benchmark programs in {args.build_dir}", file=sys.stderr)
        return 2
    runs = {}
    context = {}
    errors = []
    for program in programs:
        try:
            found, ctx, errs = run_benchmark(program, args.repetitions, args.filter)
        except (RuntimeError, json.JSONDecodeError) as e:
            errors.append(str(e))
            continue
        runs.update(found)
        errors += errs
        context = context or ctx
    if not args.filter:
        errors += [f"{name}: no figure (not built or not run)"
                   for name in DECIDING if name not in runs]
    checks = checks_for(runs)
    passed = write_page(args.out, checks, runs, context, args.build_dir, source_dir,
                        args.repetitions, errors)
    print(f"\nwrote {args.out}")
    for c in checks:
        print(f"  {'pass' if c.passed else 'FAIL'}  {c.figure}: {c.measured} ({c.limit})")
    for e in errors:
        print(f"  ERROR {e}")
    if errors:
        return 2
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
