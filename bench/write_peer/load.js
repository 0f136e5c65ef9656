'use strict';
// One share of the session load: N stations, each booting once and then running sessions back
// to back for S seconds (1.6: StartTransaction, 10 MeterValues, StopTransaction; 2.0.1: the
// TransactionEvent Started, 10 Updated, Ended), each message sent when the last is answered.
// Prints one JSON line: the answered messages and sessions, the Stop answers' latencies and
// each answered session's key (1.6: the transaction id; 2.0.1: station and transaction id).
//
//   node load.js --url ws://127.0.0.1:P/ocpp/ --version 1.6|2.0.1 --stations N --first I
//                --seconds S --prefix TEXT
const WebSocket = require('ws');

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const url = arg('--url', 'ws://127.0.0.1:9000/ocpp/');
const version = arg('--version', '1.6');
const stations = Number(arg('--stations', '100'));
const first = Number(arg('--first', '0'));
const seconds = Number(arg('--seconds', '10'));
const prefix = arg('--prefix', 'WB');
const METERS_PER_SESSION = 10;

const out = { messages: 0, sessions: 0, errors: 0, firstError: null, stopMs: [], keys: [] };
const deadline = Date.now() + seconds * 1000;

function station(index) {
  const id = `${prefix}${String(index).padStart(5, '0')}`;
  const ws = new WebSocket(url + id, version === '1.6' ? 'ocpp1.6' : 'ocpp2.0.1', { perMessageDeflate: false });
  const pending = new Map();
  let seq = 0;
  ws.on('message', (data) => {
    let frame;
    try { frame = JSON.parse(data.toString()); } catch { return; }
    if (frame[0] === 2) { ws.send(JSON.stringify([3, frame[1], {}])); return; }
    const waiter = pending.get(frame[1]);
    if (!waiter) return;
    pending.delete(frame[1]);
    if (frame[0] === 3) waiter.resolve(frame[2]);
    else waiter.reject(new Error(`${frame[2]}: ${frame[3]}`));
  });
  const call = (action, payload) => new Promise((resolve, reject) => {
    const msgId = `${++seq}`;
    pending.set(msgId, { resolve, reject });
    ws.send(JSON.stringify([2, msgId, action, payload]));
  });
  const closed = new Promise((resolve) => ws.on('close', resolve));
  const fail = (err) => {
    out.errors += 1;
    if (!out.firstError) out.firstError = `${id}: ${err.message}`;
  };
  return new Promise((resolve) => {
    ws.on('error', (err) => { fail(err); resolve(); });
    ws.on('open', async () => {
      try {
        if (version === '1.6') await run16(id, call);
        else await run201(id, call);
      } catch (err) {
        fail(err);
      }
      ws.close();
      await closed;
      resolve();
    });
  });
}

const now = () => new Date().toISOString();
const sampled = (wh) => [{ value: String(wh), measurand: 'Energy.Active.Import.Register', unit: 'Wh' }];

async function run16(id, call) {
  await call('BootNotification', { chargePointVendor: 'Bench', chargePointModel: 'Writer' });
  // The connector reported as a station does after its boot, so that its sessions are
  // priced and billed as in service (without it the bill fails for want of a connector).
  await call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
  out.messages += 2;
  let meter = 1000;
  while (Date.now() < deadline) {
    const start = await call('StartTransaction', { connectorId: 1, idTag: `T${id}`, meterStart: meter, timestamp: now() });
    out.messages += 1;
    const txId = start.transactionId;
    for (let i = 0; i < METERS_PER_SESSION; ++i) {
      meter += 25;
      await call('MeterValues', { connectorId: 1, transactionId: txId, meterValue: [{ timestamp: now(), sampledValue: sampled(meter) }] });
      out.messages += 1;
    }
    meter += 25;
    const t0 = process.hrtime.bigint();
    await call('StopTransaction', { transactionId: txId, meterStop: meter, timestamp: now(), idTag: `T${id}`, reason: 'Local' });
    out.stopMs.push(Number(process.hrtime.bigint() - t0) / 1e6);
    out.messages += 1;
    out.sessions += 1;
    out.keys.push([id, String(txId)]);
  }
}

async function run201(id, call) {
  await call('BootNotification', { chargingStation: { model: 'Writer', vendorName: 'Bench' }, reason: 'PowerUp' });
  await call('StatusNotification', { timestamp: now(), connectorStatus: 'Available', evseId: 1, connectorId: 1 });
  out.messages += 2;
  let meter = 1000;
  let n = 0;
  while (Date.now() < deadline) {
    const txId = `${id}-${++n}`;
    let seqNo = 0;
    const event = (eventType, triggerReason, extra) => call('TransactionEvent', {
      eventType, timestamp: now(), triggerReason, seqNo: seqNo++,
      transactionInfo: { transactionId: txId, ...(extra.info || {}) },
      ...(extra.body || {}),
      meterValue: [{ timestamp: now(), sampledValue: sampled(meter) }],
    });
    await event('Started', 'Authorized', {
      info: { chargingState: 'Charging' },
      body: { idToken: { idToken: `T${id}`, type: 'ISO14443' }, evse: { id: 1, connectorId: 1 } },
    });
    out.messages += 1;
    for (let i = 0; i < METERS_PER_SESSION; ++i) {
      meter += 25;
      await event('Updated', 'MeterValuePeriodic', {});
      out.messages += 1;
    }
    meter += 25;
    const t0 = process.hrtime.bigint();
    await event('Ended', 'StopAuthorized', { info: { stoppedReason: 'Local' } });
    out.stopMs.push(Number(process.hrtime.bigint() - t0) / 1e6);
    out.messages += 1;
    out.sessions += 1;
    out.keys.push([id, txId]);
  }
}

const all = [];
for (let i = 0; i < stations; ++i) all.push(station(first + i));
Promise.all(all).then(() => {
  process.stdout.write(JSON.stringify(out) + '\n');
});
