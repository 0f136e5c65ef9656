'use strict';
// The write-path benchmark: RADU and the group-commit peer (peer.js) under the same session
// load (load.js), run in turns in one sitting, for OCPP 1.6 and 2.0.1. Prints, per run and
// as RADU / peer ratios of the medians: server CPU per stored message, the answered rate,
// the Stop answer's p50 and p99, and whether every answered session is stored and billed.
//
//   node run.js --server PATH [--stations 200] [--seconds 20] [--pairs 2] [--procs 2]
//               [--versions 1.6,2.0.1] [--keep]
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const Database = require('better-sqlite3');
const { PgCluster } = require('./pg');

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const serverPath = arg('--server', null);
const stations = Number(arg('--stations', '200'));
const seconds = Number(arg('--seconds', '20'));
const pairs = Number(arg('--pairs', '2'));
const procs = Number(arg('--procs', '2'));
const versions = arg('--versions', '1.6,2.0.1').split(',');
const engines = arg('--engines', 'sqlite').split(',');
if (engines.some((e) => e !== 'sqlite' && e !== 'postgres')) {
  process.stderr.write('--engines takes sqlite and postgres\n');
  process.exit(2);
}
const keep = process.argv.includes('--keep');
const pgStatements = process.argv.includes('--pg-statements');
if (!serverPath) {
  process.stderr.write('usage: node run.js --server PATH/radu-server [--stations N] [--seconds S] [--pairs P]\n');
  process.exit(2);
}
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat (Linux's USER_HZ)

const freePort = () => new Promise((resolve, reject) => {
  const s = net.createServer();
  s.once('error', reject);
  s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitPort(port, child) {
  for (let i = 0; i < 600; ++i) {
    if (child.exitCode !== null) throw new Error(`server exited (${child.exitCode}) before listening`);
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, '127.0.0.1', () => { c.destroy(); resolve(true); });
      c.once('error', () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`nothing listens on ${port}`);
}
function cpuSeconds(pid) {
  // Fields after the parenthesised command name: utime is the 14th field, stime the 15th.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
}
function exited(child) {
  return child.exitCode !== null ? Promise.resolve() : new Promise((r) => child.once('exit', r));
}
const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s.length ? s[Math.floor(s.length / 2)] : NaN; };

let pg = null; // the PostgreSQL cluster, when a run asks for it
let pgDatabases = 0;
async function startRadu(dir, engine) {
  const api = await freePort();
  const ws = await freePort();
  let store = `[database.sqlite]\npath = "${path.join(dir, 'ocpp.db')}"\n`;
  let db = path.join(dir, 'ocpp.db');
  if (engine === 'postgres') {
    db = `bench_${++pgDatabases}`;
    pg.createDatabase(db);
    // A PostgreSQL start needs the JWT secret every server of one database shares.
    store = `${pg.settings(db)}\n[security]\njwt_secret = "bench-jwt-secret-0123456789abcdef"\n`;
  }
  fs.writeFileSync(path.join(dir, 'config.toml'),
    `[server]\napi_host = "127.0.0.1"\napi_port = ${api}\nws_host = "127.0.0.1"\nws_port = ${ws}\n\n` +
    `${store}\n[admin]\npassword = "bench-admin-password"\n\n` +
    `[logging]\nlevel = "warn"\n\n[rate_limit]\nws_connections_per_minute = 4000000000\n`, { mode: 0o600 });
  const child = spawn(serverPath, ['--config', path.join(dir, 'config.toml')], {
    env: { ...process.env, HOME: dir, XDG_CONFIG_HOME: dir, RADU_LOG: 'warn' },
    stdio: ['ignore', 'ignore', fs.openSync(path.join(dir, 'server.log'), 'a')],
  });
  await waitPort(ws, child);
  return { child, url: `ws://127.0.0.1:${ws}/ocpp/`, db, engine };
}
async function startPeer(dir) {
  const port = await freePort();
  const child = spawn(process.execPath, [path.join(__dirname, 'peer.js'), '--port', String(port), '--db', path.join(dir, 'peer.db')], {
    stdio: ['ignore', 'ignore', fs.openSync(path.join(dir, 'server.log'), 'a')],
  });
  await waitPort(port, child);
  return { child, url: `ws://127.0.0.1:${port}/ocpp/`, db: path.join(dir, 'peer.db'), engine: 'sqlite' };
}

function runLoad(url, version, prefix) {
  const per = Math.ceil(stations / procs);
  const shares = [];
  for (let p = 0; p < procs; ++p) {
    const first = p * per;
    const n = Math.min(per, stations - first);
    if (n <= 0) break;
    shares.push(new Promise((resolve, reject) => {
      const child = spawn(process.execPath, [path.join(__dirname, 'load.js'), '--url', url, '--version', version,
        '--stations', String(n), '--first', String(first), '--seconds', String(seconds), '--prefix', prefix],
      { stdio: ['ignore', 'pipe', 'inherit'] });
      let text = '';
      child.stdout.on('data', (d) => { text += d; });
      child.on('exit', (code) => {
        try { resolve(JSON.parse(text)); } catch { reject(new Error(`load share exited ${code}: ${text.slice(0, 200)}`)); }
      });
    }));
  }
  return Promise.all(shares);
}

function verifyPostgres(database, version, keys) {
  const rows = new Map();
  const out = pg.psql(database, 'SELECT id, charge_point_id, station_transaction_id, status, billing_status FROM transactions');
  for (const line of out.split('\n')) {
    if (!line) continue;
    const [id, station, tx, status, billing] = line.split('|');
    rows.set(version === '1.6' ? id : `${station}|${tx}`, { status, billing_status: billing });
  }
  const billed = new Set(['Calculated', 'Billed']);
  let missing = 0;
  for (const [station, tx] of keys) {
    const row = rows.get(version === '1.6' ? String(Number(tx)) : `${station}|${tx}`);
    if (!row || row.status !== 'Completed' || !billed.has(row.billing_status)) missing += 1;
  }
  return missing;
}

// The CPU seconds of the cluster's backends (every process of its owner's postmaster).
function pgCpuSeconds() {
  if (!pg) return 0;
  const postmaster = Number(fs.readFileSync(path.join(pg.data, 'postmaster.pid'), 'utf8').split('\n')[0]);
  let total = 0;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(entry) === postmaster || Number(fields[1]) === postmaster) total += (Number(fields[11]) + Number(fields[12])) / TICKS;
    } catch { /* the process ended meanwhile */ }
  }
  return total;
}

function verify(dbPath, version, keys, engine) {
  if (engine === 'postgres') return verifyPostgres(dbPath, version, keys);
  const db = new Database(dbPath, { readonly: true, fileMustExist: true });
  const byId = db.prepare('SELECT status, billing_status FROM transactions WHERE id = ?');
  const byStation = db.prepare(
    'SELECT status, billing_status FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ?');
  // RADU's bill status and the peer's.
  const billed = new Set(['Calculated', 'Billed']);
  let missing = 0;
  for (const [station, tx] of keys) {
    const row = version === '1.6' ? byId.get(Number(tx)) : byStation.get(station, tx);
    if (!row || row.status !== 'Completed' || !billed.has(row.billing_status)) missing += 1;
  }
  db.close();
  return missing;
}

// kind: "radu" (engine "sqlite" or "postgres") or "peer".
async function one(kind, engine, version, round) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `write-bench-${kind}-`));
  const server = kind === 'radu' ? await startRadu(dir, engine) : await startPeer(dir);
  await sleep(300);
  const cpu0 = cpuSeconds(server.child.pid);
  const pgCpu0 = engine === 'postgres' ? pgCpuSeconds() : 0;
  const t0 = process.hrtime.bigint();
  const shares = await runLoad(server.url, version, `W${round}${version === '1.6' ? 'A' : 'B'}`);
  const wall = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = cpuSeconds(server.child.pid) - cpu0;
  const dbCpu = engine === 'postgres' ? pgCpuSeconds() - pgCpu0 : 0;
  server.child.kill('SIGTERM');
  await exited(server.child);
  const messages = shares.reduce((a, s) => a + s.messages, 0);
  const sessions = shares.reduce((a, s) => a + s.sessions, 0);
  const errors = shares.reduce((a, s) => a + s.errors, 0);
  const firstError = shares.map((s) => s.firstError).find(Boolean) || null;
  const stops = shares.flatMap((s) => s.stopMs).sort((a, b) => a - b);
  const keys = shares.flatMap((s) => s.keys);
  const missing = verify(server.db, version, keys, server.engine);
  if (engine === 'postgres' && kind === 'radu' && pgStatements) {
    process.stdout.write(`  PostgreSQL's statements (planning ms | execution ms | calls | mean execution ms | rows | text):\n` +
      pg.topStatements(server.db).split('\n').filter(Boolean).map((l) => `    ${l}\n`).join(''));
  }
  if (!keep) fs.rmSync(dir, { recursive: true, force: true });
  const name = kind === 'peer' ? 'peer' : engine === 'postgres' ? 'radu-pg' : 'radu';
  const r = {
    kind: name, version, round, messages, sessions, errors, firstError, missing,
    cpuPerMessageUs: (cpu / Math.max(1, messages)) * 1e6, rate: messages / wall,
    dbCpuPerMessageUs: (dbCpu / Math.max(1, messages)) * 1e6,
    stopP50: quantile(stops, 0.5), stopP99: quantile(stops, 0.99), dir: keep ? dir : undefined,
  };
  process.stdout.write(`${name.padEnd(7)} ${version.padEnd(5)} round ${round}: ${messages} messages, ${sessions} sessions, ` +
    `${r.cpuPerMessageUs.toFixed(1)} us CPU/message` +
    `${engine === 'postgres' ? ` (PostgreSQL's backends ${r.dbCpuPerMessageUs.toFixed(1)} more)` : ''}, ` +
    `${r.rate.toFixed(0)} answered/s, ` +
    `Stop p50 ${r.stopP50.toFixed(1)} ms p99 ${r.stopP99.toFixed(1)} ms, ` +
    `${missing === 0 ? 'every answered session stored and billed' : `${missing} answered sessions NOT stored and billed`}` +
    `${errors ? `, ${errors} errors (${firstError})` : ''}, load ${os.loadavg()[0].toFixed(1)}\n`);
  return r;
}

(async () => {
  process.stdout.write(`write path: ${stations} stations, ${seconds} s a run, ${pairs} pairs, ${procs} load processes, ` +
    `RADU on ${engines.join(' and ')}, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}\n`);
  if (engines.includes('postgres')) pg = PgCluster.start(await freePort(), { statements: pgStatements });
  const servers = [...engines.map((e) => ['radu', e]), ['peer', 'sqlite']];
  const results = [];
  try {
    for (let round = 0; round < pairs; ++round) {
      for (const version of versions) {
        // Alternated: each round runs the servers in the other order.
        const order = round % 2 === 0 ? servers : [...servers].reverse();
        for (const [kind, engine] of order) results.push(await one(kind, engine, version, round));
      }
    }
  } finally {
    if (pg) pg.stop();
  }
  let allStored = true;
  for (const version of versions) {
    const of = (kind, key) => median(results.filter((r) => r.kind === kind && r.version === version).map((r) => r[key]));
    for (const radu of engines.map((e) => (e === 'postgres' ? 'radu-pg' : 'radu'))) {
      const ratio = (key) => of(radu, key) / of('peer', key);
      process.stdout.write(`ratios ${version} (${radu === 'radu' ? 'RADU on SQLite' : 'RADU on PostgreSQL'} / peer, medians): ` +
        `CPU per stored message ${ratio('cpuPerMessageUs').toFixed(2)} ` +
        `(target <= 0.5), answered rate ${ratio('rate').toFixed(2)} (target >= 1), Stop p50 ${ratio('stopP50').toFixed(2)} ` +
        `(target <= 1), Stop p99 ${ratio('stopP99').toFixed(2)}\n`);
    }
    if (engines.length > 1) {
      const ratio = (key) => of('radu-pg', key) / of('radu', key);
      process.stdout.write(`ratios ${version} (RADU on PostgreSQL / RADU on SQLite, medians): ` +
        `CPU per stored message ${ratio('cpuPerMessageUs').toFixed(2)} (PostgreSQL's backends ` +
        `${of('radu-pg', 'dbCpuPerMessageUs').toFixed(1)} us more), answered rate ${ratio('rate').toFixed(2)}, ` +
        `Stop p50 ${ratio('stopP50').toFixed(2)}, Stop p99 ${ratio('stopP99').toFixed(2)}\n`);
    }
  }
  for (const r of results) if (r.missing || r.errors) allStored = false;
  process.stdout.write(allStored ? 'ok: every answered session stored and billed on every server\n' : 'FAIL: a run lost an answered session or met errors\n');
  process.exit(allStored ? 0 : 1);
})().catch((err) => { if (pg) pg.stop(); process.stderr.write(`${err.stack}\n`); process.exit(1); });
