'use strict';
// A PostgreSQL 15 cluster of the benchmark's own, as the tests start theirs: initdb and
// pg_ctl from Debian's postgresql-15 in a temporary folder, on a free loopback port, with
// password sign-in over TCP and the C locale. PostgreSQL refuses to run as root, so a root
// benchmark runs the server's programs as "nobody" through runuser. Unlike the tests'
// cluster this one keeps PostgreSQL's durable defaults (fsync, synchronous_commit on), as
// the SQLite stores beside it sync every commit.
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const BIN = '/usr/lib/postgresql/15/bin';
const USER = 'radu';
const PASSWORD = 'radu-bench-password';

function run(args, { asOwner, owner, env, input } = {}) {
  const argv = asOwner && owner ? ['/usr/sbin/runuser', '-u', owner, '--', ...args] : args;
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8', env: { ...process.env, ...env }, input, cwd: '/' });
  if (r.status !== 0) throw new Error(`${args[0]} failed (${r.status}): ${r.stderr || r.stdout}`);
  return r.stdout;
}

class PgCluster {
  // port: a free loopback port (the caller's). statements: load pg_stat_statements, so
  // that topStatements can say where the backends' time went.
  static start(port, { statements = false } = {}) {
    if (!fs.existsSync(path.join(BIN, 'initdb'))) throw new Error(`PostgreSQL 15 is not installed (no ${BIN}/initdb)`);
    const c = new PgCluster();
    c.port = port;
    c.root = fs.mkdtempSync(path.join(os.tmpdir(), 'write-bench-pg-'));
    c.data = path.join(c.root, 'data');
    c.owner = process.getuid() === 0 ? 'nobody' : null;
    const pwfile = path.join(c.root, 'pw');
    fs.writeFileSync(pwfile, `${PASSWORD}\n`, { mode: 0o600 });
    if (c.owner) {
      const uid = Number(run(['id', '-u', c.owner]).trim());
      const gid = Number(run(['id', '-g', c.owner]).trim());
      fs.chownSync(c.root, uid, gid);
      fs.chownSync(pwfile, uid, gid);
    }
    run([path.join(BIN, 'initdb'), '-D', c.data, '-U', USER, `--pwfile=${pwfile}`, '--auth=scram-sha-256',
      '--locale=C', '--encoding=UTF8', '--no-sync'], { asOwner: true, owner: c.owner });
    run([path.join(BIN, 'pg_ctl'), '-D', c.data, '-o',
      `-c listen_addresses=127.0.0.1 -p ${port} -k ${c.root} -c max_connections=200` +
      (statements ? ' -c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track=all' +
        ' -c pg_stat_statements.track_planning=on' : ''),
      '-l', path.join(c.root, 'server.log'), '-w', '-t', '60', 'start'], { asOwner: true, owner: c.owner });
    c.started = true;
    if (statements) c.psql('postgres', 'CREATE EXTENSION pg_stat_statements');
    return c;
  }

  psql(database, sql) {
    return run(['psql', '-X', '-q', '-At', '-F', '|', '-h', '127.0.0.1', '-p', String(this.port), '-U', USER,
      '-d', database, '-v', 'ON_ERROR_STOP=1', '-c', sql], { env: { PGPASSWORD: PASSWORD } });
  }

  createDatabase(name) {
    this.psql('postgres', `CREATE DATABASE "${name}" TEMPLATE template0`);
  }

  // The statements of one database that took the most time, one line each: planning ms |
  // execution ms | calls | mean execution ms | rows | the statement (its first 110 characters).
  topStatements(database, limit = 12) {
    return this.psql('postgres',
      'SELECT round(s.total_plan_time::numeric, 1), round(s.total_exec_time::numeric, 1), s.calls, ' +
      'round(s.mean_exec_time::numeric, 3), s.rows, ' +
      "left(regexp_replace(s.query, '\\s+', ' ', 'g'), 110) FROM pg_stat_statements s JOIN pg_database d ON d.oid = s.dbid " +
      `WHERE d.datname = '${database}' ORDER BY s.total_plan_time + s.total_exec_time DESC LIMIT ${Number(limit)}`);
  }

  // The `database.postgres` section of a server's settings for one of its databases.
  settings(database) {
    return `[database]\ndriver = "postgres"\n\n[database.postgres]\nhost = "127.0.0.1"\nport = ${this.port}\n` +
      `username = "${USER}"\npassword = "${PASSWORD}"\ndatabase = "${database}"\n`;
  }

  stop() {
    if (this.started) {
      this.started = false;
      try {
        run([path.join(BIN, 'pg_ctl'), '-D', this.data, '-m', 'fast', '-w', 'stop'], { asOwner: true, owner: this.owner });
      } catch (err) {
        process.stderr.write(`${err.message}\n`);
      }
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

module.exports = { PgCluster };
