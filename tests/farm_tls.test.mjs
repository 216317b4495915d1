// The farm spoken to only over TLS, as etcd's own users
// (tests/lib/tls_farm.mjs starts the member, its users and their roles):
// changes reach the agents through expiring tokens, and a wrong password,
// a user without the right, a certificate refused and a version forged by a
// user who may write are each told as what they are.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { etcdctlPut, forgeVersion, strangerKey } from './lib/farm_forge.mjs';
import { get, postForm } from './lib/http.mjs';
import { repoRoot, startServer } from './lib/server.mjs';
import { sleep, waitUntil } from './lib/farm_suite.mjs';
import { run, startTlsFarm, tokenSeconds, users } from './lib/tls_farm.mjs';

const farm = 'tlsfarm';
const basePort = Number(process.env.CORVANE_TEST_ETCD_TLS_PORT || 26890);
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';

const asSettingsFile = (settings) =>
  Object.entries(settings).map(([k, v]) => `${k}=${v}\n`).join('');

describe('a farm spoken to only over TLS, as etcd\'s own least-privileged users', () => {
  let dir;
  let etcd;
  let tool;
  const agents = {};
  const agentLogs = {};

  const hostOf = (user) => user.replace('corvane-agent-', 'host-');
  const agentFile = (user) => path.join(dir, 'agents', user, 'corvane.cfg');
  const farmApi = async (srv) => {
    const res = await get(srv.url('/api/v1/farm'));
    return { status: res.status, body: JSON.parse(res.body.toString('utf8')) };
  };
  const addSite = (srv, key) => postForm(srv.url('?Action=DoAddSite'),
    [['SiteURL', key], ['Port', '80'], ['submit', '>>']]);

  function startAgent(user) {
    const program = process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd');
    fs.mkdirSync(path.dirname(agentFile(user)), { recursive: true });
    const proc = spawn(program, ['--host', hostOf(user), '--file', agentFile(user), '--lease', '3'],
      // Nothing of the machine's own settings file, and its lines to the pipe.
      { env: { ...process.env, ...etcd.access(user), CORVANE_SETTINGS: '', CORVANE_SYNC_LOG: 'stderr',
        CORVANE_SYNC_TRUSTED_KEYS: path.join(dir, 'keys', 'farm.pub') },
        stdio: ['ignore', 'ignore', 'pipe'] });
    agentLogs[user] = '';
    proc.stderr.on('data', (d) => { agentLogs[user] += d; });
    agents[user] = proc;
  }

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-tls-'));
    etcd = await startTlsFarm(path.join(dir, 'etcd'), basePort, farm);
    // The farm signs its versions, and its agents trust only that key.
    fs.mkdirSync(path.join(dir, 'keys'), { mode: 0o700 });
    run(process.env.CORVANECTL_PROGRAM || path.join(repoRoot, 'build', 'corvanectl'),
      ['farm', 'new-key', path.join(dir, 'keys')], { env: { ...process.env, CORVANE_SETTINGS: '' } });
    tool = await startServer({ config: startConfig, settings: asSettingsFile(etcd.access(users.tool,
      { CORVANE_FARM_SIGNING_KEY: path.join(dir, 'keys', 'farm.key') })) });
    for (const user of users.agents) startAgent(user);
  });

  after(async () => {
    for (const proc of Object.values(agents)) proc.kill('SIGTERM');
    await tool?.stop();
    await etcd?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a page change reaches both agents, over TLS, through tokens that expire meanwhile',
    { timeout: 60000 }, async () => {
      const res = await addSite(tool, 'first.test');
      assert.equal(res.status, 200);
      const text = tool.readConfig();
      assert.ok(text.includes('{ first.test:'));
      await waitUntil('both agents hold the file', 15000, () => users.agents.every((u) => {
        try { return fs.readFileSync(agentFile(u), 'latin1') === text; } catch { return false; }
      }));
      const inStep = async () => {
        const { body } = await farmApi(tool);
        return body.hosts?.length === 2 && body.hosts.every((h) => h.state === 'in-step' && h.version === body.version) &&
          body;
      };
      assert.equal((await waitUntil('both agents report it', 15000, inStep)).version, 1);

      // Every agent's token has expired several times over; a second
      // change still reaches both, and neither agent was ever refused.
      await sleep(tokenSeconds * 2000 + 500);
      assert.equal((await addSite(tool, 'second.test')).status, 200);
      const second = tool.readConfig();
      await waitUntil('both agents hold the second change', 15000,
        () => users.agents.every((u) => fs.readFileSync(agentFile(u), 'latin1') === second));
      assert.equal((await waitUntil('both agents report it', 15000, inStep)).version, 2);
      for (const user of users.agents) {
        assert.doesNotMatch(agentLogs[user], /refused|etcd lost/, agentLogs[user]);
      }
    });

  test('a wrong password is refused and named on the page, the API and for a change',
    { timeout: 60000 }, async () => {
      const wrong = path.join(dir, 'wrong.password');
      fs.writeFileSync(wrong, 'not-the-password\n', { mode: 0o600 });
      const srv = await startServer({ config: tool.readConfig(), settings: asSettingsFile(
        etcd.access(users.tool, { CORVANE_ETCD_PASSWORD_FILE: wrong })) });
      try {
        const refusal = `etcd refused user ${users.tool}: authentication failed, invalid user ID or password`;
        const { status, body } = await farmApi(srv);
        assert.equal(status, 503);
        assert.equal(body.detail ?? body.title, `The farm's store cannot be read: ${refusal}.`, JSON.stringify(body));
        const page = (await get(srv.url('?Action=Farm'))).body.toString('latin1');
        assert.ok(page.includes(`<p>The farm's store cannot be read: ${refusal}.</p>`), page.slice(-600));
        const before = srv.readConfig();
        const res = await addSite(srv, 'refused.test');
        const shown = res.body.toString('latin1');
        assert.ok(shown.includes(`${refusal} - nothing was changed.`), shown.slice(-800));
        for (const text of [page, shown, JSON.stringify(body)]) {
          assert.doesNotMatch(text, /cannot be reached/);
          assert.ok(!text.includes('not-the-password') && !text.includes(etcd.passwords[users.tool]));
        }
        assert.equal(srv.readConfig(), before, 'the file is unchanged');
        // corvanectl, reading the same settings file, tells the same.
        const ctl = spawnSync(process.env.CORVANECTL_PROGRAM || path.join(repoRoot, 'build', 'corvanectl'), ['farm'], {
          encoding: 'utf8',
          env: { ...process.env, CORVANE_SETTINGS: srv.settingsFile, CORVANE_REGISTRY: srv.registry,
            CORVANE_ADMIN_PROGRAM: process.env.CORVANE_ADMIN_PROGRAM || path.join(repoRoot, 'build', 'corvane-admin') },
        });
        assert.notEqual(ctl.status, 0);
        assert.ok(`${ctl.stdout}${ctl.stderr}`.includes(refusal), ctl.stderr);
      } finally {
        await srv.stop();
      }
    });

  test('an agent\'s user cannot write the farm\'s current version, and the refusal names the key',
    { timeout: 60000 }, async () => {
      // The tool run as an agent's user: it may read the farm, not change it.
      const user = users.agents[0];
      const srv = await startServer({ config: tool.readConfig(), settings: asSettingsFile(etcd.access(user)) });
      try {
        const { status, body } = await farmApi(srv);
        assert.equal(status, 200, JSON.stringify(body));
        const before = srv.readConfig();
        const res = await addSite(srv, 'by-agent.test');
        const shown = res.body.toString('latin1');
        assert.ok(shown.includes(`etcd refused user ${user}: permission denied on /corvane/${farm}/current` +
          ' - nothing was changed.'), shown.slice(-800));
        assert.equal(srv.readConfig(), before, 'the file is unchanged');
        assert.match(etcd.etcdctl('get', `/corvane/${farm}/current`), /"version":2,/);
      } finally {
        await srv.stop();
      }
    });

  test('a certificate the gateway will not take, and a member\'s that does not verify, are told as such',
    { timeout: 30000 }, async () => {
      const cases = [
        [{ CORVANE_ETCD_CERT: path.join(etcd.dir, 'named.pem'), CORVANE_ETCD_KEY: path.join(etcd.dir, 'named.key') },
          /^The farm's store cannot be read: etcd refused user corvane-tool: CommonName of client/],
        [{ CORVANE_ETCD_CACERT: path.join(etcd.dir, 'other-ca.pem') },
          /^The farm's store cannot be read: TLS with https:\/\/127\.0\.0\.1:\d+ failed: SSL certificate problem/],
      ];
      for (const [settings, told] of cases) {
        const srv = await startServer({ config: tool.readConfig(),
          settings: asSettingsFile(etcd.access(users.tool, settings)) });
        try {
          const { status, body } = await farmApi(srv);
          assert.equal(status, 503);
          assert.match(body.detail, told);
          const res = await addSite(srv, 'not-verified.test');
          assert.doesNotMatch(res.body.toString('latin1'), /cannot be reached/);
          assert.ok(!srv.readConfig().includes('not-verified.test'));
        } finally {
          await srv.stop();
        }
      }
    });
  test('a version forged in etcd by a user who may write there is refused by both agents, their files kept',
    { timeout: 90000 }, async () => {
      const current = () => JSON.parse(etcd.etcdctl('get', `/corvane/${farm}/current`, '--print-value-only'));
      const good = current();
      assert.ok(good.signature, 'the tool signs what it publishes');
      const files = () => users.agents.map((u) => fs.readFileSync(agentFile(u)));
      const held = files();
      // The tool's own etcd user, whose role may write every key of the farm.
      const put = etcdctlPut(['--endpoints', etcd.endpoints, '--cacert', path.join(etcd.dir, 'ca.pem'),
        '--cert', path.join(etcd.dir, `${users.tool}.pem`), '--key', path.join(etcd.dir, `${users.tool}.key`),
        '--user', `${users.tool}:${etcd.passwords[users.tool]}`]);
      const forgedText = '{ MAIN:\n    (int)Disable=1\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
      const stranger = strangerKey();
      let version = good.version;
      for (const [what, key, reason] of [
        ['unsigned', null, /^signature: version \d+ is not signed$/],
        ['signed by another key', stranger, /^signature: version \d+ is not signed by a trusted key/],
      ]) {
        version++;
        forgeVersion({ put, farm, base: good, version, text: forgedText, key });
        const view = await waitUntil(`both agents refuse a version ${what}`, 20000, async () => {
          const { body } = await farmApi(tool);
          return body.version === version && body.hosts?.length === 2 &&
            body.hosts.every((h) => h.state === 'refused' && h.error?.includes(`version ${version} `)) && body;
        });
        for (const host of view.hosts) {
          assert.match(host.error, reason, `${host.name} (${what})`);
          assert.equal(host.version, good.version, `${host.name} keeps the version it applied`);
        }
        assert.deepEqual(files(), held, `both files unchanged byte for byte (${what})`);
        const page = (await get(tool.url('?Action=Farm'))).body.toString('latin1');
        assert.match(page, new RegExp(`<td>refused</td><td>[^<]*</td><td>signature: version ${version} is not signed`), what);
      }
    });
});
