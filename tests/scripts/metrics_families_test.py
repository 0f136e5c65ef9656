#!/usr/bin/env python3
"""Every metric family the README lists is on /metrics from the start.

Starts radu-server on free loopback ports with a settings folder of its own, reads
/metrics before any station or request came, parses it with the Prometheus text-format
parser (Debian's python3-prometheus-client) and finds each family of the README's
Metrics line with its HELP text and type; the counters whose labels are known already
show their series at 0.

    metrics_families_test.py <radu-server> <README.md>
"""
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.request

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    # The system's interpreter has the Debian package; another one on PATH may not.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

STARTED = "All servers started."
PATIENCE_SECONDS = 120
# Families whose series come from requests or timings: HELP and TYPE alone at the start.
WITHOUT_SERIES = {"http_requests_total", "http_request_duration_seconds", "ocpp_command_latency_seconds"}


def ephemeral_low():
    try:
        low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
        return low if low > 12000 else 32768
    except (OSError, ValueError, IndexError):
        return 32768


HANDED_OUT = set()


def free_port():
    """A port below the kernel's ephemeral range, where it never hands one out by itself to
    the outgoing connections of other tests (a port 0 probe released before the server binds
    it can be taken meanwhile); picked at random, checked bindable, never given twice."""
    for _ in range(1000):
        port = random.randrange(10000, ephemeral_low())
        if port in HANDED_OUT:
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        HANDED_OUT.add(port)
        return port
    raise SystemExit("no free port below the ephemeral range")


def readme_families(readme):
    text = open(readme, encoding="utf-8").read()
    match = re.search(r"^- \*\*Metrics\*\*:(.*?)(?=^- \*\*|\Z)", text, re.S | re.M)
    if not match:
        raise SystemExit("README has no Metrics line")
    return [name for name in re.findall(r"`([a-z_]+)(?:\{[a-z_,]+\})?`", match.group(1))]


def watch_output(proc):
    """Reads the server's output on a thread of its own (so the pipe never fills); the event
    is set at the started line or when the output ends."""
    started = threading.Event()
    seen = []

    def read():
        for line in proc.stdout:
            seen.append(line)
            if STARTED in line:
                started.set()
        started.set()

    threading.Thread(target=read, daemon=True).start()
    return started, seen


def wait_started(proc):
    started, seen = watch_output(proc)
    if not started.wait(PATIENCE_SECONDS) or not any(STARTED in line for line in seen):
        raise SystemExit("server did not start:\n" + "".join(seen))


def main():
    binary, readme = sys.argv[1], sys.argv[2]
    families = readme_families(readme)
    if len(families) < 10:
        raise SystemExit(f"README lists too few families: {families}")
    api_port, ws_port = free_port(), free_port()
    with tempfile.TemporaryDirectory() as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith(("OCPP_", "XDG_", "RADU_LOG"))}
        env.update(HOME=home, XDG_CONFIG_HOME=home, OCPP_ADMIN_PASSWORD="change-me-now",
                   OCPP_API_PORT=str(api_port), OCPP_WS_PORT=str(ws_port))
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            wait_started(proc)
            with urllib.request.urlopen(f"http://127.0.0.1:{api_port}/metrics", timeout=PATIENCE_SECONDS) as answer:
                text = answer.read().decode("utf-8")
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.communicate(timeout=PATIENCE_SECONDS)
            except subprocess.TimeoutExpired:
                proc.kill()
    parsed = {f.name: f for f in text_string_to_metric_families(text)}
    faults = []
    for name in families:
        # The parser names a counter family without its "_total".
        family = parsed.get(name) or parsed.get(name.removesuffix("_total"))
        if family is None:
            faults.append(f"{name}: missing")
            continue
        if not family.documentation:
            faults.append(f"{name}: no HELP text")
        if f"# TYPE {name} {family.type}" not in text:
            faults.append(f"{name}: no TYPE line")
        if name in WITHOUT_SERIES:
            continue
        if not family.samples:
            faults.append(f"{name}: no series at the start")
        for sample in family.samples:
            if sample.value != 0:
                faults.append(f"{name}: {sample.name}{sample.labels} is {sample.value} at the start")
    for name in ("ocpp_commands_total", "ocpp_events_total", "ws_messages_total"):
        family = parsed.get(name.removesuffix("_total"))
        if family is not None and len(family.samples) < 5:
            faults.append(f"{name}: only {len(family.samples)} known series")
    if faults:
        print("\n".join(faults))
        print(text)
        return 1
    print(f"{len(families)} families found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
