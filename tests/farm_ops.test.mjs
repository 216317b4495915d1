// The farm as its operator runs it from day to day, with a real etcd
// cluster, a tool instance and three agents: two of this release, one of
// the release before it (scripts/previous-agent.sh builds it from this
// repository's history). What an agent tells is read from its standard
// error, as the journal reads it under a systemd unit; its metrics file
// and the tool's metrics are read back by Debian's Prometheus parser.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { get, postForm } from './lib/http.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { cluster, sleep, waitUntil } from './lib/farm_suite.mjs';

const farm = 'opsfarm';
// Beside the farm test's own three members, never on them.
const basePort = Number(process.env.CORVANE_TEST_ETCD_PORT || 24790) + 10;
const leaseSeconds = 3;
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
// Every sample of `text`, as the parser reads it; throws when it does not parse.
function parseMetrics(text) {
  const r = spawnSync('/usr/bin/python3', [path.join(repoRoot, 'tests', 'lib', 'parse_metrics.py')],
    { input: text, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${r.stderr}\n${text}`);
  return r.stdout.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// The value of the sample `name` whose labels include `labels`.
function sample(samples, name, labels = {}) {
  const found = samples.filter((s) => s.name === name &&
    Object.entries(labels).every(([k, v]) => s.labels[k] === v));
  assert.equal(found.length, 1, `${name} ${JSON.stringify(labels)}: ${found.length} samples`);
  return found[0].value;
}

function previousAgent() {
  if (process.env.CORVANE_PREVIOUS_SYNCD_PROGRAM) return process.env.CORVANE_PREVIOUS_SYNCD_PROGRAM;
  const r = spawnSync('bash', [path.join(repoRoot, 'scripts', 'previous-agent.sh')], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`previous-agent.sh: ${r.stderr}`);
  return r.stdout.trim();
}

describe('a farm of agents of two releases, with its logs and metrics', () => {
  let dir;
  let endpoints;
  let tool;
  const agents = {};
  const names = ['new1', 'new2', 'old'];
  const agentFile = (name) => path.join(dir, 'agents', name, 'corvane.cfg');
  const metricsFile = (name) => path.join(dir, 'agents', name, 'agent.prom');
  const lines = (name) => agents[name].err.split('\n').filter(Boolean);
  const linesWith = (name, text) => lines(name).filter((l) => l.includes(text));
  const everyAgentHolds = (text) => names.every((n) => {
    try { return fs.readFileSync(agentFile(n), 'latin1') === text; } catch { return false; }
  });
  const addSite = (key) => postForm(tool.url('?Action=DoAddSite'), [['SiteURL', key], ['Port', '80'], ['submit', '>>']]);
  const toolMetrics = async () => {
    const res = await get(tool.url('/api/v1/metrics'));
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/plain; version=0.0.4; charset=utf-8');
    return parseMetrics(res.body.toString('utf8'));
  };

  function startAgent(name, program, extraEnv, afterApply) {
    // Nothing of the machine's settings file.
    const env = { ...process.env, CORVANE_FARM: farm, CORVANE_ETCD_ENDPOINTS: endpoints,
      CORVANE_SETTINGS: '', CORVANE_SYNC_METRICS: metricsFile(name), ...extraEnv };
    // Where the lines go is this test's choice alone.
    delete env.CORVANE_SYNC_LOG;
    delete env.JOURNAL_STREAM;
    Object.assign(env, extraEnv);
    fs.mkdirSync(path.dirname(agentFile(name)), { recursive: true });
    const proc = spawn(program, ['--host', name, '--file', agentFile(name), '--lease', String(leaseSeconds),
      '--after-apply', afterApply], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    agents[name] = { proc, err: '' };
    proc.stderr.on('data', (d) => { agents[name].err += d.toString('utf8'); });
  }

  before(async () => {
    const old = previousAgent();
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-ops-'));
    endpoints = cluster('start', path.join(dir, 'etcd'), String(basePort));
    tool = await startServer({ config: startConfig, env: { CORVANE_FARM: farm, CORVANE_ETCD_ENDPOINTS: endpoints } });
    const program = process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd');
    startAgent('new1', program, { CORVANE_SYNC_LOG: 'stderr' }, 'true');
    // A systemd unit: the journal reads standard error.
    startAgent('new2', program, { JOURNAL_STREAM: '8:12345' }, 'exit 3');
    startAgent('old', old, {}, 'true');
  });

  after(async () => {
    for (const { proc } of Object.values(agents)) proc.kill('SIGTERM');
    await tool?.stop();
    if (dir) {
      cluster('stop', path.join(dir, 'etcd'));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a change reaches the agents of this release and of the one before alike', { timeout: 60000 }, async () => {
    assert.equal((await addSite('first.test')).status, 200);
    const text = tool.readConfig();
    await waitUntil('every agent holds the new file', 15000, () => everyAgentHolds(text));
    const view = await waitUntil('every agent reports it', 15000, async () => {
      const v = JSON.parse((await get(tool.url('/api/v1/farm'))).body.toString('utf8'));
      // new2's reload exits 3: its file holds the version, its filter not.
      return v.hosts.length === 3 && v.hosts.every((h) => h.version === 1 &&
        h.state === (h.name === 'new2' ? 'reload-failed' : 'in-step')) && v;
    });
    assert.deepEqual(view.hosts.map((h) => h.name), ['new1', 'new2', 'old']);
  });

  test('each agent tells its start, apply and failed reload, and its metrics file says the same', { timeout: 60000 }, async () => {
    await waitUntil('new2 tells its failed reload', 10000, () => linesWith('new2', 'reload failed').length);
    assert.match(lines('new1')[0], /^<5>corvane-syncd: started: release \S+, farm opsfarm, host new1, file \S+corvane\.cfg, etcd http:/);
    assert.deepEqual(linesWith('new1', 'applied version'),
      [`<5>corvane-syncd: applied version 1 to ${agentFile('new1')} (before: no version)`]);
    assert.deepEqual(linesWith('new2', 'reload failed'),
      ['<3>corvane-syncd: reload failed after version 1: the reload command failed (exit status 3)']);
    const now = Date.now() / 1000;
    const m1 = await waitUntil('new1 writes its metrics', 10000, () => fs.existsSync(metricsFile('new1')) &&
      parseMetrics(fs.readFileSync(metricsFile('new1'), 'utf8')));
    assert.equal(sample(m1, 'corvane_sync_applied_version', { host: 'new1' }), 1);
    assert.equal(sample(m1, 'corvane_sync_farm_version'), 1);
    assert.equal(sample(m1, 'corvane_sync_state', { state: 'applied' }), 1);
    assert.equal(sample(m1, 'corvane_sync_state', { state: 'refused' }), 0);
    assert.equal(sample(m1, 'corvane_sync_drifted'), 0);
    assert.equal(sample(m1, 'corvane_sync_failures_total', { reason: 'reload' }), 0);
    assert.ok(Math.abs(sample(m1, 'corvane_sync_last_apply_timestamp_seconds') - now) < 60);
    assert.ok(Math.abs(sample(m1, 'corvane_sync_etcd_last_reached_timestamp_seconds') - now) < 10);
    const m2 = parseMetrics(fs.readFileSync(metricsFile('new2'), 'utf8'));
    assert.equal(sample(m2, 'corvane_sync_failures_total', { reason: 'reload' }), 1);
    // The agent of the release before writes none.
    assert.equal(fs.existsSync(metricsFile('old')), false);

    // A hand edit is drift: told once, and in the metrics.
    fs.appendFileSync(agentFile('new1'), '# by hand\n');
    await waitUntil('new1 tells the drift', 10000, () => linesWith('new1', 'drift:').length);
    assert.deepEqual(linesWith('new1', 'drift:'),
      [`<4>corvane-syncd: drift: ${agentFile('new1')} no longer holds version 1 as applied: it was changed by hand`]);
    await waitUntil('the metrics say drifted', 10000,
      () => sample(parseMetrics(fs.readFileSync(metricsFile('new1'), 'utf8')), 'corvane_sync_drifted') === 1);
  });

  test('the tool\'s metrics give the farm\'s version, the hosts by state and each host\'s version', { timeout: 30000 }, async () => {
    const m = await waitUntil('new1 shows drifted', 10000, async () => {
      const got = await toolMetrics();
      return sample(got, 'corvane_farm_hosts', { state: 'drifted' }) === 1 && got;
    });
    assert.equal(sample(m, 'corvane_farm_up'), 1);
    assert.equal(sample(m, 'corvane_farm_version'), 1);
    // old in step, new1 drifted, new2 with its reload failing.
    assert.equal(sample(m, 'corvane_farm_hosts', { state: 'in-step' }), 1);
    assert.equal(sample(m, 'corvane_farm_hosts', { state: 'reload-failed' }), 1);
    assert.equal(sample(m, 'corvane_farm_hosts', { state: 'offline' }), 0);
    for (const name of names) {
      assert.equal(sample(m, 'corvane_farm_host_applied_version', { host: name }), 1);
      assert.equal(sample(m, 'corvane_farm_host_behind', { host: name }), 0);
      assert.ok(sample(m, 'corvane_farm_host_last_seen_age_seconds', { host: name }) <= leaseSeconds + 2);
    }
    // Version 0, the file as the first change found it, and version 1.
    assert.equal(sample(m, 'corvane_history_versions'), 2);
    assert.equal(sample(m, 'corvane_config_version'), 1);
    assert.ok(Math.abs(sample(m, 'corvane_config_last_change_timestamp_seconds') - Date.now() / 1000) < 120);
  });

  test('an etcd outage is one line as it starts and one as it ends, and the farm goes on after it', { timeout: 120000 }, async () => {
    const etcdDir = path.join(dir, 'etcd');
    cluster('stop', etcdDir);
    await waitUntil('new1 tells the outage', 15000, () => linesWith('new1', 'etcd lost').length);
    const m = await toolMetrics();
    assert.equal(sample(m, 'corvane_farm_up'), 0);
    assert.equal(m.filter((s) => s.name === 'corvane_farm_hosts').length, 0);
    // Several retries while the store is away.
    await sleep(6000);
    cluster('start', etcdDir, String(basePort));
    for (const name of ['new1', 'new2']) {
      await waitUntil(`${name} tells the store is back`, 30000, () => linesWith(name, 'etcd reached again').length);
      assert.deepEqual(linesWith(name, 'etcd lost'),
        [`<4>corvane-syncd: etcd lost: no member of ${endpoints} answered; the file stays at version 1, retrying`]);
      assert.equal(linesWith(name, 'etcd reached again').length, 1);
      assert.match(linesWith(name, 'etcd reached again')[0], /^<5>corvane-syncd: etcd reached again after \d+ s$/);
    }
    await waitUntil('the outage counted once', 10000, () =>
      sample(parseMetrics(fs.readFileSync(metricsFile('new1'), 'utf8')), 'corvane_sync_failures_total', { reason: 'etcd' }) === 1);

    assert.equal((await addSite('after-outage.test')).status, 200);
    const text = tool.readConfig();
    await waitUntil('every agent holds the change made after the outage', 20000, () => everyAgentHolds(text));
    await waitUntil('new1 tells the drift is over', 10000, () => linesWith('new1', 'drift over').length);
    assert.deepEqual(linesWith('new1', 'applied version 2'),
      [`<5>corvane-syncd: applied version 2 to ${agentFile('new1')} (before: version 1)`]);
  });

  test('a stopped agent says so with its release and version', { timeout: 20000 }, async () => {
    const exited = new Promise((r) => agents.new1.proc.once('exit', r));
    agents.new1.proc.kill('SIGTERM');
    await exited;
    assert.match(lines('new1').at(-1), /^<5>corvane-syncd: stopped \(asked to stop\): release \S+, version 2 applied$/);
  });
});
