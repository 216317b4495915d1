// A change's way through the farm's waves, with a real etcd cluster
// (scripts/etcd-cluster.sh), one tool instance and four real agents: a
// canary in wave 0 and three hosts in wave 1, with a soak of 3 s. Every
// agent runs the same check command (refusing a file that names
// "refuse-me") and health command (failing a file that names
// "bad-mirror"). A watcher reads every agent's file every 20 ms and keeps
// when each content first showed there, so that a file that held a
// version for one poll only is seen.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { etcdctlPut, forgeVersion } from './lib/farm_forge.mjs';
import { get, postForm } from './lib/http.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { cluster, sleep, waitUntil } from './lib/farm_suite.mjs';

const farm = 'rollfarm';
const basePort = Number(process.env.CORVANE_TEST_ETCD_PORT || 24890);
const canary = 'canary';
const laterWave = ['w1', 'w2', 'w3'];
const agentNames = [canary, ...laterWave];
const soak = 3;
const leaseSeconds = 3;
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';

describe('a change rolled out in waves: a canary, then the others after the soak', () => {
  let dir;
  let endpoints;
  let tool;
  let put;
  let template;
  const agents = {};
  // Per agent: each content's first sighting (ms), in the order seen.
  const seen = Object.fromEntries(agentNames.map((n) => [n, new Map()]));
  let poller;

  const farmEnv = () => ({ CORVANE_FARM: farm, CORVANE_ETCD_ENDPOINTS: endpoints });
  const agentFile = (name) => path.join(dir, 'agents', name, 'corvane.cfg');
  const readFile = (name) => { try { return fs.readFileSync(agentFile(name), 'latin1'); } catch { return null; } };
  const report = (name) => {
    const r = spawnSync('etcdctl', ['--endpoints', endpoints, 'get', '--print-value-only',
      `/corvane/${farm}/hosts/${name}`], { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'utf8' });
    return r.status === 0 && r.stdout.trim() ? JSON.parse(r.stdout) : null;
  };
  const current = () => {
    const r = spawnSync('etcdctl', ['--endpoints', endpoints, 'get', '--print-value-only',
      `/corvane/${farm}/current`], { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'utf8' });
    return JSON.parse(r.stdout);
  };
  const farmApi = async () => JSON.parse((await get(tool.url('/api/v1/farm'))).body.toString('utf8'));

  function startAgent(name, wave) {
    const program = process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd');
    const proc = spawn(program, ['--host', name, '--file', agentFile(name), '--lease', String(leaseSeconds),
      '--after-apply', 'true'],
    { env: { ...process.env, ...farmEnv(), CORVANE_SYNC_LOG: 'stderr', CORVANE_SYNC_WAVE: String(wave),
      CORVANE_SYNC_CHECK: `sh ${path.join(dir, 'check.sh')}`,
      CORVANE_SYNC_HEALTH: `sh ${path.join(dir, 'health.sh')}`,
      // Never seen by the commands, whose environment is a clean one.
      CORVANE_LEAKED: 'outside' },
    stdio: ['ignore', 'ignore', 'pipe'] });
    proc.stderr.on('data', () => {});
    agents[name] = proc;
  }

  // The template's one site renamed: a file the tool could have written.
  const withSite = (site) => template.replaceAll('first.test', site);
  // Publishes `text` as the farm's next version with the soak, as a
  // version record the tool writes.
  function publish(text) {
    const base = current();
    return forgeVersion({ put, farm, base, version: base.version + 1, text, changes: { soak } });
  }
  // When the watcher first saw `text` in agent `name`'s file (ms).
  const firstSeen = (name, text) => seen[name].get(text);

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-rollout-'));
    endpoints = cluster('start', path.join(dir, 'etcd'), String(basePort));
    put = etcdctlPut(['--endpoints', endpoints]);
    // The health command keeps its environment where the test can read it.
    fs.writeFileSync(path.join(dir, 'health.sh'),
      `env > "${dir}/health-env-$CORVANE_SYNC_VERSION"\n` +
      'if grep -q bad-mirror "$CORVANE_SYNC_FILE"; then echo "bad-mirror.test answers 502" >&2; exit 1; fi\n');
    // The check's message on standard output only: the report takes it
    // when the error output is empty.
    fs.writeFileSync(path.join(dir, 'check.sh'),
      'case "$1" in */.corvane.cfg.corvane-save-*) ;; *) echo "not the file beside: $1"; exit 2;; esac\n' +
      'if grep -q refuse-me "$1"; then echo "line 5: refuse-me.test is not a directive"; exit 1; fi\n');
    tool = await startServer({ config: startConfig, env: { ...farmEnv(), CORVANE_FARM_SOAK: String(soak) } });
    for (const name of agentNames) fs.mkdirSync(path.dirname(agentFile(name)), { recursive: true });
    startAgent(canary, 0);
    for (const name of laterWave) startAgent(name, 1);
    poller = setInterval(() => {
      const now = Date.now();
      for (const name of agentNames) {
        const text = readFile(name);
        if (text !== null && !seen[name].has(text)) seen[name].set(text, now);
      }
    }, 20);
    // The first version, made through a page, reaches every host.
    const res = await postForm(tool.url('?Action=DoAddSite'), [['SiteURL', 'first.test'], ['Port', '80'], ['submit', '>>']]);
    assert.equal(res.status, 200);
    template = tool.readConfig();
    assert.ok(template.includes('first.test'));
    await waitUntil('every host holds the first version', 20000,
      () => agentNames.every((n) => readFile(n) === template));
  });

  after(async () => {
    clearInterval(poller);
    for (const proc of Object.values(agents)) proc.kill('SIGTERM');
    await tool?.stop();
    if (dir) {
      cluster('stop', path.join(dir, 'etcd'));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a good change reaches the canary first, and wave 1 only the soak after the canary\'s report',
    { timeout: 60000 }, async () => {
      const text = withSite('second.test');
      const record = publish(text);
      await waitUntil('every host holds the good change', 20000,
        () => agentNames.every((n) => readFile(n) === text && firstSeen(n, text) !== undefined));
      const canaryAt = firstSeen(canary, text);
      const canaryReport = report(canary);
      assert.equal(canaryReport.version, record.version);
      assert.equal(canaryReport.wave, 0);
      for (const name of laterWave) {
        const at = firstSeen(name, text);
        // The canary's report stamps when it applied the version (whole
        // seconds, rounded up); no host of wave 1 moved before the soak
        // after it, nor (within one poll of the watcher) before the soak
        // after the canary's file changed.
        assert.ok(at >= (canaryReport.appliedTime + soak) * 1000, `${name}: ${at} vs ${canaryReport.appliedTime}`);
        assert.ok(at - canaryAt >= soak * 1000 - 20, `${name} changed ${at - canaryAt} ms after the canary`);
        assert.equal(report(name).wave, 1);
      }
      // The health command ran in a clean environment: PATH and the two
      // variables, nothing of the agent's own.
      const env = fs.readFileSync(path.join(dir, `health-env-${record.version}`), 'utf8');
      assert.match(env, /^PATH=\/usr\/sbin:\/usr\/bin:\/sbin:\/bin$/m);
      assert.match(env, new RegExp(`^CORVANE_SYNC_VERSION=${record.version}$`, 'm'));
      assert.ok(env.includes(`CORVANE_SYNC_FILE=${agentFile(canary)}`) ||
        laterWave.some((n) => env.includes(`CORVANE_SYNC_FILE=${agentFile(n)}`)), env);
      assert.doesNotMatch(env, /CORVANE_LEAKED|CORVANE_FARM|CORVANE_ETCD|HOME=/);
    });

  test('a change whose health command fails on the canary is put back there, and wave 1 never holds it',
    { timeout: 60000 }, async () => {
      const before = readFile(canary);
      const text = withSite('bad-mirror.test');
      const record = publish(text);
      const rolledBack = await waitUntil('the canary reports rolled-back', 15000, () => {
        const r = report(canary);
        return r && r.result === 'rolled-back' && r.failedVersion === record.version && r;
      });
      assert.match(rolledBack.error, /the health command failed \(exit status 1\): bad-mirror\.test answers 502/);
      assert.equal(readFile(canary), before, 'the file before it, byte for byte');
      // Well past the soak: wave 1 halted, and keeps its file.
      await sleep((soak + 3) * 1000);
      for (const name of laterWave) {
        assert.equal(firstSeen(name, text), undefined, `${name} held the failed version`);
        assert.equal(readFile(name), before, name);
        const r = report(name);
        assert.equal(r.result, 'waiting', name);
        assert.match(r.error, new RegExp(`^halted: version ${record.version} failed on host canary \\(wave 0\\): rolled-back`));
      }
      // The canary never tried it again.
      assert.equal(readFile(canary), before);
      const view = await farmApi();
      const host = view.hosts.find((h) => h.name === canary);
      assert.equal(host.state, 'rolled-back');
      assert.match(host.error, /bad-mirror\.test answers 502/);
      for (const name of laterWave) {
        const h = view.hosts.find((x) => x.name === name);
        assert.equal(h.state, 'waiting', name);
        assert.match(h.error, /halted: .*host canary/);
      }
    });

  test('a change the check command refuses never replaces the canary\'s file, nor any other',
    { timeout: 60000 }, async () => {
      const before = readFile(canary);
      const text = withSite('refuse-me.test');
      const record = publish(text);
      const refused = await waitUntil('the canary reports refused', 15000, () => {
        const r = report(canary);
        return r && r.result === 'refused' && r.failedVersion === record.version && r;
      });
      assert.match(refused.error, /the check command failed \(exit status 1\): line 5: refuse-me\.test is not a directive/);
      await sleep((soak + 2) * 1000);
      for (const name of agentNames) {
        assert.equal(firstSeen(name, text), undefined, `${name} held the refused version`);
        assert.equal(readFile(name), before, name);
      }
      // Nothing left beside the file.
      assert.deepEqual(fs.readdirSync(path.dirname(agentFile(canary))), ['corvane.cfg']);
    });

  test('a newer good version after a halt starts again from the canary and reaches every host',
    { timeout: 60000 }, async () => {
      const text = withSite('third.test');
      publish(text);
      await waitUntil('every host holds the newer version', 20000,
        () => agentNames.every((n) => readFile(n) === text && firstSeen(n, text) !== undefined));
      const canaryAt = firstSeen(canary, text);
      for (const name of laterWave) assert.ok(firstSeen(name, text) - canaryAt >= soak * 1000 - 20, name);
      const view = await waitUntil('every host in step', 10000, async () => {
        const v = await farmApi();
        return v.hosts.length === agentNames.length && v.hosts.every((h) => h.state === 'in-step') && v;
      });
      assert.equal(view.hosts.length, 4);
    });
});
