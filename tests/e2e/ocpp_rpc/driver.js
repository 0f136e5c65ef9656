// An OCPP 1.6 charge point run by ocpp-rpc in strict mode: every call it sends and every
// reply it receives is validated against the published OCPP 1.6 schemas, so a reply that
// breaks the schema fails the call. Runs the main road of one transaction and checks the
// replies' values; prints "OK" and exits 0 when all hold.
//
//   node driver.js ws://127.0.0.1:PORT/ocpp CHARGE_POINT_ID
'use strict';
const { RPCClient } = require('ocpp-rpc');
const assert = require('assert');

async function main() {
  const [endpoint, identity] = process.argv.slice(2);
  const cli = new RPCClient({ endpoint, identity, protocols: ['ocpp1.6'], strictMode: true });
  await cli.connect();
  const now = () => new Date().toISOString();

  const boot = await cli.call('BootNotification', { chargePointVendor: 'RPC', chargePointModel: 'Strict' });
  assert.strictEqual(boot.status, 'Accepted');
  assert.strictEqual(boot.interval, 300);
  const hb = await cli.call('Heartbeat', {});
  assert.ok(!Number.isNaN(Date.parse(hb.currentTime)));
  assert.deepStrictEqual(
      await cli.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' }), {});
  const unknown = await cli.call('Authorize', { idTag: 'UNKNOWN-TAG' });
  assert.strictEqual(unknown.idTagInfo.status, 'Invalid');
  const start = await cli.call('StartTransaction',
      { connectorId: 1, idTag: 'RPC-TAG', meterStart: 1000, timestamp: now() });
  assert.strictEqual(start.idTagInfo.status, 'Accepted');
  assert.ok(start.transactionId > 0);
  const known = await cli.call('Authorize', { idTag: 'RPC-TAG' });
  assert.strictEqual(known.idTagInfo.status, 'Accepted');
  assert.deepStrictEqual(await cli.call('MeterValues', {
    connectorId: 1, transactionId: start.transactionId,
    meterValue: [{ timestamp: now(), sampledValue: [{ value: '1800', unit: 'Wh' }] }],
  }), {});
  assert.deepStrictEqual(await cli.call('MeterValues', {
    connectorId: 1, transactionId: start.transactionId,
    meterValue: [{ timestamp: now(), sampledValue: [{ value: '2.2', unit: 'kWh' }] }],
  }), {});
  const stop = await cli.call('StopTransaction',
      { transactionId: start.transactionId, idTag: 'RPC-TAG', meterStop: 2500, timestamp: now() });
  assert.strictEqual(stop.idTagInfo.status, 'Accepted');
  await cli.close();
  console.log('OK');
}

main().catch((err) => {
  console.error('ocpp-rpc driver failed:', err && (err.stack || err.message || err));
  process.exit(1);
});
