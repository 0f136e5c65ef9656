// An OCPP 2.0.1 charging station run by ocpp-rpc in strict mode: every call it sends and
// every reply it receives is validated against the published OCPP 2.0.1 schemas, so a
// reply that breaks the schema fails the call. Runs boot, status, authorisation, one
// transaction with meter values, device events, a report in parts and a data transfer,
// and checks the replies' values; prints "OK" and exits 0 when all hold.
//
//   node driver201.js ws://127.0.0.1:PORT/ocpp STATION_ID
'use strict';
const { RPCClient } = require('ocpp-rpc');
const assert = require('assert');

async function main() {
  const [endpoint, identity] = process.argv.slice(2);
  const cli = new RPCClient({ endpoint, identity, protocols: ['ocpp2.0.1'], strictMode: true });
  await cli.connect();
  const now = () => new Date().toISOString();
  const energy = (wh) => [{ timestamp: now(), sampledValue: [{ value: wh, measurand: 'Energy.Active.Import.Register',
                                                               unitOfMeasure: { unit: 'Wh' } }] }];

  const boot = await cli.call('BootNotification',
      { reason: 'PowerUp', chargingStation: { model: 'Strict', vendorName: 'RPC' } });
  assert.strictEqual(boot.status, 'Accepted');
  assert.strictEqual(boot.interval, 300);
  const hb = await cli.call('Heartbeat', {});
  assert.ok(!Number.isNaN(Date.parse(hb.currentTime)));
  assert.deepStrictEqual(await cli.call('StatusNotification',
      { timestamp: now(), connectorStatus: 'Occupied', evseId: 1, connectorId: 1 }), {});
  const unknown = await cli.call('Authorize', { idToken: { idToken: 'UNKNOWN-TAG', type: 'ISO14443' } });
  assert.deepStrictEqual(unknown, { idTokenInfo: { status: 'Invalid' } });

  const tx = { transactionId: 'rpc-tx-1' };
  const base = (eventType, triggerReason, seqNo) =>
      ({ eventType, timestamp: now(), triggerReason, seqNo, transactionInfo: tx, evse: { id: 1, connectorId: 1 } });
  const started = await cli.call('TransactionEvent', { ...base('Started', 'Authorized', 0),
      idToken: { idToken: 'RPC-TAG', type: 'ISO14443' }, meterValue: energy(1000) });
  assert.deepStrictEqual(started, { idTokenInfo: { status: 'Accepted' } });
  assert.deepStrictEqual(await cli.call('TransactionEvent',
      { ...base('Updated', 'MeterValuePeriodic', 1), meterValue: energy(5000) }), {});
  assert.deepStrictEqual(await cli.call('MeterValues', { evseId: 1, meterValue: energy(6000) }), {});
  assert.deepStrictEqual(await cli.call('TransactionEvent',
      { ...base('Ended', 'EVDeparted', 2), meterValue: energy(13345),
        transactionInfo: { ...tx, stoppedReason: 'EVDisconnected' } }), {});

  assert.deepStrictEqual(await cli.call('NotifyEvent', { generatedAt: now(), seqNo: 0, eventData: [{
    eventId: 1, timestamp: now(), trigger: 'Alerting', actualValue: 'Faulted',
    eventNotificationType: 'HardWiredNotification', component: { name: 'Connector' }, variable: { name: 'Problem' } }] }),
  {});
  for (const [seqNo, tbc] of [[0, true], [1, false]]) {
    assert.deepStrictEqual(await cli.call('NotifyReport', { requestId: 42, generatedAt: now(), seqNo, tbc,
      reportData: [{ component: { name: 'ChargingStation' }, variable: { name: `Var${seqNo}` },
                     variableAttribute: [{ type: 'Actual', value: 'x', mutability: 'ReadOnly' }] }] }), {});
  }
  const dt = await cli.call('DataTransfer', { vendorId: 'rpc.vendor', messageId: 'm', data: 'anything' });
  assert.deepStrictEqual(dt, { status: 'Accepted' });
  await cli.close();
  console.log('OK');
}

main().catch((err) => {
  console.error('ocpp-rpc 2.0.1 driver failed:', err && (err.stack || err.message || err));
  process.exit(1);
});
