// The farm's rollout steered by an administrator, with a real etcd and four
// agents: one canary in wave 0, three hosts in wave 1, a soak of 30 s.
// A promote lets a version through to wave 1 without the soak; an abort
// brings every host back to the content before, as a new version.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { get, postForm } from './lib/http.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { cluster, sleep, waitUntil } from './lib/farm_suite.mjs';

const farm = 'steerfarm';
// A port range of its own beside the farm suite's.
const basePort = Number(process.env.CORVANE_TEST_ETCD_PORT || 24990);
const waves = { c0: '0', h1: '1', h2: '1', h3: '1' };
const soakSeconds = 30;
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';

describe('a rollout in waves steered by promote and abort', () => {
  let dir;
  let endpoints;
  let tool;
  const agents = {};

  const farmEnv = () => ({ CORVANE_FARM: farm, CORVANE_ETCD_ENDPOINTS: endpoints });
  const agentFile = (name) => path.join(dir, 'agents', name, 'corvane.cfg');
  const holds = (name) => { try { return fs.readFileSync(agentFile(name), 'latin1'); } catch { return null; } };
  const farmApi = async () => JSON.parse((await get(tool.url('/api/v1/farm'))).body.toString('utf8'));
  const addSite = (key) => postForm(tool.url('?Action=DoAddSite'),
    [['SiteURL', key], ['Port', '80'], ['submit', '>>']]);
  // A rollout write as a script sends it: empty body, the current tag.
  const steer = async (srv, what, headers = {}) => {
    const tag = (await get(srv.url('/api/v1/general'))).headers.get('etag');
    const res = await fetch(srv.url(`/api/v1/farm/rollout/${what}`), {
      method: 'POST', headers: { 'content-type': 'application/json', 'if-match': tag, ...headers }, body: '' });
    return { status: res.status, json: await res.json() };
  };

  function ctl(args) {
    const program = process.env.CORVANECTL_PROGRAM || path.join(repoRoot, 'build', 'corvanectl');
    const proc = spawn(program, args, { env: { ...process.env, ...farmEnv(),
      CORVANE_REGISTRY: tool.registry,
      CORVANE_ADMIN_PROGRAM: process.env.CORVANE_ADMIN_PROGRAM || path.join(repoRoot, 'build', 'corvane-admin') } });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    return new Promise((resolve) => proc.on('close', (status) => resolve({ status, stdout, stderr })));
  }

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-steer-'));
    endpoints = cluster('start', path.join(dir, 'etcd'), String(basePort));
    tool = await startServer({ config: startConfig, env: { ...farmEnv(), CORVANE_FARM_SOAK: String(soakSeconds) } });
    const program = process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd');
    for (const [name, wave] of Object.entries(waves)) {
      fs.mkdirSync(path.dirname(agentFile(name)), { recursive: true });
      const proc = spawn(program, ['--host', name, '--file', agentFile(name), '--lease', '3',
        '--after-apply', 'true'],
      { env: { ...process.env, ...farmEnv(), CORVANE_SYNC_WAVE: wave, CORVANE_SYNC_LOG: 'stderr' },
        stdio: ['ignore', 'ignore', 'pipe'] });
      proc.stderr.on('data', () => {});
      agents[name] = proc;
    }
    await waitUntil('every agent has reported', 15000, async () => (await farmApi()).hosts.length === 4);
  });

  after(async () => {
    for (const proc of Object.values(agents)) proc.kill('SIGTERM');
    await tool?.stop();
    if (dir) {
      cluster('stop', path.join(dir, 'etcd'));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('an abort with no version before the current one in the history is refused, saying so, and nothing changes',
    { timeout: 30000 }, async (t) => {
      assert.equal((await addSite('first.test')).status, 200);
      const first = tool.readConfig();
      await waitUntil('the canary holds version 1', 10000, () => holds('c0') === first);
      // An instance that keeps one version holds nothing before the farm's.
      const short = await startServer({ config: startConfig,
        env: { ...farmEnv(), CORVANE_FARM_SOAK: String(soakSeconds), CORVANE_HISTORY_VERSIONS: '1' } });
      t.after(() => short.stop());
      const refused = await steer(short, 'abort');
      assert.equal(refused.status, 404, JSON.stringify(refused.json));
      assert.match(refused.json.detail, /^Version 1 is the oldest version the change history holds: there is no version before it to go back to\. Nothing was changed\.$/);
      assert.equal(short.readConfig(), first);
      assert.equal((await farmApi()).version, 1);
    });

  test('a promote lets a version with a 30 s soak through to wave 1 at once', { timeout: 40000 }, async () => {
    const first = tool.readConfig();
    const view = await farmApi();
    // Wave 1 waits for the soak after the canary's apply.
    assert.equal(view.rollout.version, 1);
    assert.equal(view.rollout.state, 'rolling');
    assert.deepEqual(view.rollout.waves.map((w) => [w.wave, w.hosts]), [[0, 1], [1, 3]]);
    assert.equal(holds('h1'), null);
    // Without the tag it is refused, as every write is.
    const untagged = await fetch(tool.url('/api/v1/farm/rollout/promote'), {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: '' });
    assert.equal(untagged.status, 428);
    const asked = Date.now();
    const shown = await ctl(['farm', 'promote']);
    assert.equal(shown.status, 0, shown.stderr);
    assert.match(shown.stdout, /Promoted version 1/);
    await waitUntil('every wave-1 host holds version 1', 10000,
      () => ['h1', 'h2', 'h3'].every((n) => holds(n) === first));
    // Well inside the soak: the promote let it through, not the time.
    assert.ok(Date.now() - asked < soakSeconds * 1000 / 2);
    const done = await waitUntil('the rollout is done', 10000, async () => {
      const v = await farmApi();
      return v.rollout.state === 'done' && v;
    });
    assert.deepEqual(done.rollout.waves.map((w) => [w.wave, w.hosts, w.applied, w.failed]),
      [[0, 1, 1, 0], [1, 3, 3, 0]]);
    const listed = await ctl(['farm']);
    assert.match(listed.stdout, /rollout of version 1: done since /);
  });

  test('an abort brings every host back to the content before, as a new version', { timeout: 40000 }, async () => {
    const first = tool.readConfig();
    assert.equal((await addSite('second.test')).status, 200);
    const second = tool.readConfig();
    await waitUntil('the canary holds version 2', 10000, () => holds('c0') === second);
    // Wave 1 keeps version 1 through the soak.
    assert.equal(holds('h2'), first);
    const page = (await get(tool.url('?Action=Farm'))).body.toString('utf8');
    assert.match(page, /<svg role="img" aria-label="Rollout of version 2: wave 0: 1 host, 1 applied, 0 failed, 0 wait; wave 1: 3 hosts, 0 applied, 0 failed, 3 wait"/);
    assert.match(page, /value="Abort version 2: publish the version before it again"/);
    const aborted = await steer(tool, 'abort');
    assert.equal(aborted.status, 200, JSON.stringify(aborted.json));
    assert.deepEqual(aborted.json.rollback, { aborted: 2, restored: 1 });
    assert.equal(aborted.json.version, 3);
    assert.equal(tool.readConfig(), first);
    // No soak for the rollback: every host takes it, the canary first or not.
    await waitUntil('every host holds the content before', 10000,
      () => Object.keys(waves).every((n) => holds(n) === first));
    const view = await waitUntil('every host reports version 3', 10000, async () => {
      const v = await farmApi();
      return v.hosts.every((h) => h.version === 3 && h.state === 'in-step') && v;
    });
    assert.equal(view.rollout.state, 'done');
    const history = JSON.parse((await get(tool.url('/api/v1/history'))).body.toString('utf8'));
    assert.match(history.versions[0].summary, /^rollback of version 2/);
  });
});
