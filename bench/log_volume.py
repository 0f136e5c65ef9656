#!/usr/bin/env python3
# Log volume of one station-hour at each log level: a real radu-server per level on free
# loopback ports in a temporary settings folder, one station sending at full speed what an
# hour brings (boot, statuses, a transaction with a meter value of 4 measurands every 30 s,
# a heartbeat every 300 s), and the bytes the server writes for it (its start-up lines
# excluded) counted.
#
#   python3 bench/log_volume.py RADU_SERVER [1.6|2.0.1] [LEVEL,LEVEL,...]
import base64, json, os, shutil, socket, struct, subprocess, sys, tempfile, time

BIN = sys.argv[1]
VERSION = sys.argv[2] if len(sys.argv) > 2 else "1.6"
LEVELS = sys.argv[3].split(",") if len(sys.argv) > 3 else ["error", "warn", "info", "debug", "trace"]

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

class WS:
    def __init__(self, port, path, proto):
        self.s = socket.create_connection(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        req = (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: {proto}\r\n\r\n")
        self.s.sendall(req.encode())
        buf = b""
        while b"\r\n\r\n" not in buf: buf += self.s.recv(4096)
        head, self.rest = buf.split(b"\r\n\r\n", 1)
        assert b" 101 " in head.split(b"\r\n")[0], head
        self.n = 0
    def send(self, text):
        data = text.encode(); mask = os.urandom(4)
        hdr = bytes([0x81])
        if len(data) < 126: hdr += bytes([0x80 | len(data)])
        elif len(data) < 65536: hdr += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else: hdr += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.s.sendall(hdr + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
    def need(self, n):
        while len(self.rest) < n: self.rest += self.s.recv(65536)
        out, self.rest = self.rest[:n], self.rest[n:]; return out
    def recv(self):
        while True:
            b0, b1 = self.need(2)
            ln = b1 & 0x7F
            if ln == 126: ln = struct.unpack(">H", self.need(2))[0]
            elif ln == 127: ln = struct.unpack(">Q", self.need(8))[0]
            payload = self.need(ln)
            if b0 & 0x0F == 1: return payload.decode()
            if b0 & 0x0F == 9:  # ping: answer
                mask = os.urandom(4)
                self.s.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
    def call(self, action, payload):
        self.n += 1
        self.send(json.dumps([2, f"m{self.n}", action, payload]))
        return json.loads(self.recv())

def ts(sec): return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(1733000000 + sec))

def hour_v16(ws):
    ws.call("BootNotification", {"chargePointVendor": "Vendor", "chargePointModel": "Model-22"})
    ws.call("StatusNotification", {"connectorId": 1, "errorCode": "NoError", "status": "Available"})
    r = ws.call("StartTransaction", {"connectorId": 1, "idTag": "TAG-0001", "meterStart": 0, "timestamp": ts(0)})
    tx = r[2]["transactionId"]
    ws.call("StatusNotification", {"connectorId": 1, "errorCode": "NoError", "status": "Charging"})
    for i in range(120):
        if i % 10 == 0: ws.call("Heartbeat", {})
        wh = (i + 1) * 90
        ws.call("MeterValues", {"connectorId": 1, "transactionId": tx, "meterValue": [{"timestamp": ts(30 * (i + 1)), "sampledValue": [
            {"value": str(wh), "context": "Sample.Periodic", "measurand": "Energy.Active.Import.Register", "unit": "Wh"},
            {"value": "10800", "context": "Sample.Periodic", "measurand": "Power.Active.Import", "unit": "W"},
            {"value": "16.0", "context": "Sample.Periodic", "measurand": "Current.Import", "unit": "A", "phase": "L1"},
            {"value": "230.1", "context": "Sample.Periodic", "measurand": "Voltage", "unit": "V", "phase": "L1-N"}]}]})
    ws.call("StopTransaction", {"transactionId": tx, "meterStop": 120 * 90, "timestamp": ts(3600), "reason": "Local"})
    ws.call("StatusNotification", {"connectorId": 1, "errorCode": "NoError", "status": "Available"})

def hour_v201(ws):
    ws.call("BootNotification", {"chargingStation": {"vendorName": "Vendor", "model": "Model-22"}, "reason": "PowerUp"})
    ws.call("StatusNotification", {"timestamp": ts(0), "connectorStatus": "Available", "evseId": 1, "connectorId": 1})
    seq = 0
    def ev(kind, trig, sec, wh, extra=None):
        nonlocal seq
        p = {"eventType": kind, "timestamp": ts(sec), "triggerReason": trig, "seqNo": seq,
             "transactionInfo": {"transactionId": "TX-HOUR-1", "chargingState": "Charging"},
             "evse": {"id": 1, "connectorId": 1},
             "meterValue": [{"timestamp": ts(sec), "sampledValue": [
                 {"value": wh, "context": "Sample.Periodic", "measurand": "Energy.Active.Import.Register"},
                 {"value": 10800, "context": "Sample.Periodic", "measurand": "Power.Active.Import"},
                 {"value": 16.0, "context": "Sample.Periodic", "measurand": "Current.Import", "phase": "L1"},
                 {"value": 230.1, "context": "Sample.Periodic", "measurand": "Voltage", "phase": "L1-N"}]}]}
        if extra: p.update(extra)
        seq += 1
        return ws.call("TransactionEvent", p)
    ev("Started", "Authorized", 0, 0, {"idToken": {"idToken": "TAG-0001", "type": "ISO14443"}})
    ws.call("StatusNotification", {"timestamp": ts(1), "connectorStatus": "Occupied", "evseId": 1, "connectorId": 1})
    for i in range(120):
        if i % 10 == 0: ws.call("Heartbeat", {})
        ev("Updated", "MeterValuePeriodic", 30 * (i + 1), (i + 1) * 90)
    ev("Ended", "StopAuthorized", 3600, 120 * 90, {"transactionInfo": {"transactionId": "TX-HOUR-1", "stoppedReason": "Local"}})
    ws.call("StatusNotification", {"timestamp": ts(3601), "connectorStatus": "Available", "evseId": 1, "connectorId": 1})

def measure(level):
    d = tempfile.mkdtemp(prefix="logvol-")
    api, wsp = free_port(), free_port()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OCPP_", "XDG_"))}
    env.update({"XDG_CONFIG_HOME": d, "HOME": d, "OCPP_ADMIN_PASSWORD": "change-me-now",
                "OCPP_API_PORT": str(api), "OCPP_WS_PORT": str(wsp), "RADU_LOG": level,
                "ASAN_OPTIONS": "detect_leaks=0"})
    log = open(os.path.join(d, "out.log"), "wb")
    p = subprocess.Popen([BIN], env=env, stdout=log, stderr=subprocess.STDOUT)
    path = os.path.join(d, "out.log")
    for _ in range(600):
        if "All servers started" in open(path, errors="replace").read(): break
        time.sleep(0.1)
    time.sleep(0.5)
    before = os.path.getsize(path)
    ws = WS(wsp, "/ocpp/LOGVOL-1", "ocpp1.6" if VERSION == "1.6" else "ocpp2.0.1")
    (hour_v16 if VERSION == "1.6" else hour_v201)(ws)
    time.sleep(1.0)
    after = os.path.getsize(path)
    ws.s.close(); p.terminate(); p.wait()
    log.close()
    shutil.rmtree(d, ignore_errors=True)
    return after - before

for level in LEVELS:
    n = measure(level)
    print(f"{VERSION} {level}: {n} bytes per station-hour ({n/1e6:.3f} MB)", flush=True)
