// A charge point run by ocpp-rpc in strict mode that answers the central system's
// commands: every CALL it receives is validated against the published OCPP schemas of
// its version (an invalid one is answered with a CALLERROR and never reaches the
// handlers below), and so is every answer it gives. Prints "CALL <action> <params>" per
// command received, "TX <id>" for the transaction it starts after its boot, then
// "READY"; ends when the connection closes.
//
//   node commands_station.js ws://127.0.0.1:PORT/ocpp CHARGE_POINT_ID ocpp1.6|ocpp2.0.1
'use strict';
const { RPCClient } = require('ocpp-rpc');

const answers16 = {
  ClearCache: () => ({ status: 'Accepted' }),
  GetLocalListVersion: () => ({ listVersion: 1 }),
  RemoteStartTransaction: () => ({ status: 'Accepted' }),
  ChangeAvailability: () => ({ status: 'Scheduled' }),
  DataTransfer: () => ({ status: 'Accepted', data: 'pong' }),
  RemoteStopTransaction: () => ({ status: 'Accepted' }),
  TriggerMessage: () => ({ status: 'Accepted' }),
  GetDiagnostics: () => ({ fileName: 'diag.zip' }),
  SetChargingProfile: () => ({ status: 'Accepted' }),
  GetCompositeSchedule: (p) => ({
    status: 'Accepted', connectorId: p.connectorId, scheduleStart: new Date().toISOString(),
    chargingSchedule: { duration: p.duration, chargingRateUnit: p.chargingRateUnit || 'W',
      chargingSchedulePeriod: [{ startPeriod: 0, limit: 16.5, numberPhases: 3 }], minChargingRate: 6 },
  }),
  ClearChargingProfile: () => ({ status: 'Accepted' }),
  GetConfiguration: () => ({ configurationKey: [{ key: 'A', readonly: true, value: '1' }], unknownKey: ['B'] }),
  ChangeConfiguration: () => ({ status: 'Accepted' }),
  Reset: () => ({ status: 'Accepted' }),
  UnlockConnector: () => ({ status: 'Unlocked' }),
};
const answers201 = {
  ClearCache: () => ({ status: 'Accepted' }),
  GetLocalListVersion: () => ({ versionNumber: 1 }),
  RequestStartTransaction: () => ({ status: 'Accepted', transactionId: 'rpc-2' }),
  ChangeAvailability: () => ({ status: 'Accepted' }),
  DataTransfer: (p) => ({ status: 'Accepted', data: { echo: p.data ?? null, n: [1, true] } }),
  GetTransactionStatus: () => ({ messagesInQueue: false, ongoingIndicator: true }),
  RequestStopTransaction: () => ({ status: 'Accepted' }),
  TriggerMessage: () => ({ status: 'Accepted' }),
  GetLog: () => ({ status: 'Accepted', filename: 'log.zip' }),
  SetChargingProfile: () => ({ status: 'Accepted' }),
  GetCompositeSchedule: (p) => ({
    status: 'Accepted',
    schedule: { evseId: p.evseId, duration: p.duration, scheduleStart: new Date().toISOString(),
      chargingRateUnit: p.chargingRateUnit || 'W', chargingSchedulePeriod: [{ startPeriod: 0, limit: 7400 }] },
  }),
  GetChargingProfiles: () => ({ status: 'NoProfiles' }),
  ClearChargingProfile: () => ({ status: 'Unknown', statusInfo: { reasonCode: 'NoProfile' } }),
  GetVariables: (p) => ({
    getVariableResult: p.getVariableData.map((d) => ({
      attributeStatus: 'Accepted', component: d.component, variable: d.variable, attributeValue: '1' })),
  }),
  Reset: () => ({ status: 'Accepted' }),
  UnlockConnector: () => ({ status: 'Unlocked' }),
  SetVariables: (p) => ({
    setVariableResult: p.setVariableData.map((d) => ({
      attributeStatus: 'Accepted', component: d.component, variable: d.variable })),
  }),
};
// Local list, firmware, base report and monitoring.
Object.assign(answers16, {
  SendLocalList: () => ({ status: 'Accepted' }),
  UpdateFirmware: () => ({}),
});
Object.assign(answers201, {
  SendLocalList: () => ({ status: 'Accepted' }),
  UpdateFirmware: () => ({ status: 'Accepted' }),
  GetBaseReport: () => ({ status: 'Accepted' }),
  SetVariableMonitoring: (p) => ({
    setMonitoringResult: p.setMonitoringData.map((d, i) => ({
      id: i + 1, status: 'Accepted', type: d.type, severity: d.severity, component: d.component, variable: d.variable })),
  }),
  SetMonitoringBase: () => ({ status: 'Accepted' }),
  ClearVariableMonitoring: (p) => ({ clearMonitoringResult: p.id.map((id) => ({ status: 'Accepted', id })) }),
});

async function main() {
  const [endpoint, identity, protocol] = process.argv.slice(2);
  const v16 = protocol === 'ocpp1.6';
  const cli = new RPCClient({ endpoint, identity, protocols: [protocol], strictMode: true, reconnect: false });
  for (const [action, answer] of Object.entries(v16 ? answers16 : answers201)) {
    cli.handle(action, ({ params }) => {
      console.log(`CALL ${action} ${JSON.stringify(params)}`);
      return answer(params);
    });
  }
  await cli.connect();
  cli.on('close', () => process.exit(0));
  const now = () => new Date().toISOString();
  if (v16) {
    await cli.call('BootNotification', { chargePointVendor: 'RPC', chargePointModel: 'Strict' });
    await cli.call('StatusNotification', { connectorId: 1, errorCode: 'NoError', status: 'Available' });
    const start = await cli.call('StartTransaction', { connectorId: 1, idTag: 'RPC-TAG', meterStart: 0, timestamp: now() });
    console.log(`TX ${start.transactionId}`);
  } else {
    await cli.call('BootNotification', { chargingStation: { model: 'Strict', vendorName: 'RPC' }, reason: 'PowerUp' });
    await cli.call('TransactionEvent', {
      eventType: 'Started', timestamp: now(), triggerReason: 'Authorized', seqNo: 0,
      transactionInfo: { transactionId: 'rpc-1' }, evse: { id: 1, connectorId: 1 },
      idToken: { idToken: 'RPC-TAG', type: 'ISO14443' },
    });
    console.log('TX rpc-1');
  }
  console.log('READY');
}

main().catch((err) => {
  console.error('ocpp-rpc station failed:', err && (err.stack || err.message || err));
  process.exit(1);
});
