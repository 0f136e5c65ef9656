'use strict';
// The write peer of the session benchmark: an OCPP-J central system on ocpp-rpc that stores
// what a session benchmark's stations send in SQLite (better-sqlite3, WAL, synchronous=FULL).
// Every message is committed before it is answered; the messages that arrive in one turn of
// the event loop share one transaction (group commit), as RADU's write batcher shares one.
//
//   node peer.js --port P --db PATH
const { RPCServer } = require('ocpp-rpc');
const Database = require('better-sqlite3');

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const port = Number(arg('--port', '9100'));
const db = new Database(arg('--db', 'peer.db'));
db.pragma('journal_mode = WAL');
db.pragma('synchronous = FULL');
db.exec(`
CREATE TABLE IF NOT EXISTS charge_points (id TEXT PRIMARY KEY, vendor TEXT, model TEXT,
  ocpp_version TEXT, last_heartbeat TEXT, status TEXT);
CREATE TABLE IF NOT EXISTS id_tags (id_tag TEXT PRIMARY KEY, status TEXT NOT NULL DEFAULT 'Accepted',
  last_used_at TEXT);
CREATE TABLE IF NOT EXISTS transactions (id INTEGER PRIMARY KEY AUTOINCREMENT,
  charge_point_id TEXT NOT NULL, connector_id INTEGER NOT NULL, id_tag TEXT NOT NULL,
  meter_start INTEGER NOT NULL, meter_stop INTEGER, started_at TEXT NOT NULL, stopped_at TEXT,
  status TEXT NOT NULL DEFAULT 'Active', last_meter_value INTEGER, last_meter_update TEXT,
  station_transaction_id TEXT, energy_consumed INTEGER, total_cost INTEGER,
  billing_status TEXT NOT NULL DEFAULT 'Pending');
CREATE INDEX IF NOT EXISTS idx_tx_station ON transactions (charge_point_id, station_transaction_id);
`);

const st = {
  boot: db.prepare(`INSERT INTO charge_points (id, vendor, model, ocpp_version, last_heartbeat, status)
    VALUES (?, ?, ?, ?, ?, 'Available') ON CONFLICT (id) DO UPDATE SET vendor = excluded.vendor,
    model = excluded.model, ocpp_version = excluded.ocpp_version, last_heartbeat = excluded.last_heartbeat`),
  tag: db.prepare(`SELECT status FROM id_tags WHERE id_tag = ?`),
  addTag: db.prepare(`INSERT INTO id_tags (id_tag, last_used_at) VALUES (?, ?)
    ON CONFLICT (id_tag) DO UPDATE SET last_used_at = excluded.last_used_at`),
  start: db.prepare(`INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start,
    started_at, station_transaction_id) VALUES (?, ?, ?, ?, ?, ?)`),
  meter: db.prepare(`UPDATE transactions SET last_meter_value = ?, last_meter_update = ? WHERE id = ?`),
  meterStation: db.prepare(`UPDATE transactions SET last_meter_value = ?, last_meter_update = ?
    WHERE charge_point_id = ? AND station_transaction_id = ? AND status = 'Active'`),
  find: db.prepare(`SELECT id, meter_start FROM transactions WHERE id = ?`),
  findStation: db.prepare(`SELECT id, meter_start FROM transactions
    WHERE charge_point_id = ? AND station_transaction_id = ? AND status = 'Active'`),
  stop: db.prepare(`UPDATE transactions SET meter_stop = ?, stopped_at = ?, status = 'Completed',
    energy_consumed = ?, total_cost = ?, billing_status = 'Billed' WHERE id = ?`),
};

// Group commit: the work of one event-loop turn runs in one transaction, then every caller
// of that turn is answered.
let queue = [];
function stored(work) {
  return new Promise((resolve, reject) => {
    queue.push({ work, resolve, reject });
    if (queue.length === 1) setImmediate(flush);
  });
}
const commit = db.transaction((batch) => batch.map((item) => item.work()));
function flush() {
  const batch = queue;
  queue = [];
  let results;
  try {
    results = commit(batch);
  } catch (err) {
    for (const item of batch) item.reject(err);
    return;
  }
  batch.forEach((item, i) => item.resolve(results[i]));
}

const now = () => new Date().toISOString();
const PRICE_PER_KWH = 1370;
const bill = (wh) => Math.round((wh * PRICE_PER_KWH) / 1000);

function authorizeTag(tag) {
  const row = st.tag.get(tag);
  if (row && row.status !== 'Accepted') return row.status;
  st.addTag.run(tag, now());
  return 'Accepted';
}

function handle16(client) {
  const id = client.identity;
  client.handle('BootNotification', ({ params }) =>
    stored(() => st.boot.run(id, params.chargePointVendor, params.chargePointModel, '1.6', now())).then(() => ({
      status: 'Accepted', currentTime: now(), interval: 300,
    })));
  client.handle('Heartbeat', () => ({ currentTime: now() }));
  client.handle('StatusNotification', () => ({}));
  client.handle('StartTransaction', ({ params }) =>
    stored(() => {
      const status = authorizeTag(params.idTag);
      if (status !== 'Accepted') return { idTagInfo: { status }, transactionId: 0 };
      const r = st.start.run(id, params.connectorId, params.idTag, params.meterStart, params.timestamp, null);
      return { idTagInfo: { status }, transactionId: Number(r.lastInsertRowid) };
    }));
  client.handle('MeterValues', ({ params }) =>
    stored(() => {
      const last = params.meterValue[params.meterValue.length - 1];
      const wh = Number(last.sampledValue[0].value);
      if (params.transactionId) st.meter.run(Math.round(wh), last.timestamp, params.transactionId);
      return {};
    }));
  client.handle('StopTransaction', ({ params }) =>
    stored(() => {
      const tx = st.find.get(params.transactionId);
      if (tx) {
        const energy = params.meterStop - tx.meter_start;
        st.stop.run(params.meterStop, params.timestamp, energy, bill(energy), tx.id);
      }
      return { idTagInfo: { status: 'Accepted' } };
    }));
}

function handle201(client) {
  const id = client.identity;
  client.handle('BootNotification', ({ params }) =>
    stored(() => st.boot.run(id, params.chargingStation.vendorName, params.chargingStation.model, '2.0.1', now())).then(
      () => ({ status: 'Accepted', currentTime: now(), interval: 300 })));
  client.handle('Heartbeat', () => ({ currentTime: now() }));
  client.handle('StatusNotification', () => ({}));
  client.handle('TransactionEvent', ({ params }) =>
    stored(() => {
      const txId = params.transactionInfo.transactionId;
      const values = params.meterValue || [];
      const last = values.length ? values[values.length - 1] : null;
      const wh = last ? Math.round(Number(last.sampledValue[0].value)) : null;
      if (params.eventType === 'Started') {
        const tag = params.idToken ? params.idToken.idToken : '';
        const status = authorizeTag(tag);
        if (status === 'Accepted') st.start.run(id, params.evse ? params.evse.connectorId || 1 : 1, tag, wh || 0, params.timestamp, txId);
        return { idTokenInfo: { status } };
      }
      if (params.eventType === 'Updated') {
        if (wh !== null) st.meterStation.run(wh, params.timestamp, id, txId);
        return {};
      }
      const tx = st.findStation.get(id, txId);
      if (tx) {
        const stop = wh === null ? tx.meter_start : wh;
        const energy = stop - tx.meter_start;
        st.stop.run(stop, params.timestamp, energy, bill(energy), tx.id);
      }
      return {};
    }));
}

const server = new RPCServer({ protocols: ['ocpp1.6', 'ocpp2.0.1'], strictMode: false });
server.on('client', (client) => {
  if (client.protocol === 'ocpp2.0.1') handle201(client);
  else handle16(client);
});
server.listen(port, '127.0.0.1').then(() => {
  process.stdout.write(`peer listening on ${port}\n`);
});
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, async () => {
    await server.close({ awaitPending: true }).catch(() => {});
    db.close();
    process.exit(0);
  });
}
