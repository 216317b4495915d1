// The farm spoken to only over TLS, as etcd's own users: one etcd member
// that takes only clients with a certificate of the test's own CA and has
// authentication on, with least-privilege roles as docs/farm.md gives them
// (the tool reads and writes the farm's keys; each agent reads them and
// writes only its own report and presence). Tokens are signed and live 2 s,
// so that every process here outlives several of them.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { get, postForm } from './lib/http.mjs';
import { repoRoot, startServer } from './lib/server.mjs';

const farm = 'tlsfarm';
const basePort = Number(process.env.CORVANE_TEST_ETCD_TLS_PORT || 26890);
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
const users = { tool: 'corvane-tool', agents: ['corvane-agent-a', 'corvane-agent-b'] };
const tokenSeconds = 2;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `check` answers a true value, for at most `limit` ms: a
// correctness limit, not a measure of speed.
async function waitUntil(what, limit, check) {
  const deadline = Date.now() + limit;
  for (;;) {
    const last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`not within ${limit} ms: ${what}`);
    await sleep(100);
  }
}

function run(program, args, options = {}) {
  const r = spawnSync(program, args, { encoding: 'utf8', ...options });
  if (r.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// A CA, the member's certificate (for 127.0.0.1) and one client
// certificate a user, all made here. etcd's JSON gateway refuses a client
// certificate that carries a common name, so the user's name goes in the
// organisational unit, and the user signs in with its password.
function makeCertificates(dir) {
  const openssl = (...args) => run('openssl', args);
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=corvane test CA',
    '-keyout', path.join(dir, 'ca.key'), '-out', path.join(dir, 'ca.pem'));
  const issue = (name, subject, extensions) => {
    const ext = path.join(dir, `${name}.ext`);
    fs.writeFileSync(ext, extensions);
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', subject,
      '-keyout', path.join(dir, `${name}.key`), '-out', path.join(dir, `${name}.csr`));
    openssl('x509', '-req', '-days', '2', '-in', path.join(dir, `${name}.csr`),
      '-CA', path.join(dir, 'ca.pem'), '-CAkey', path.join(dir, 'ca.key'), '-CAcreateserial',
      '-extfile', ext, '-out', path.join(dir, `${name}.pem`));
    fs.chmodSync(path.join(dir, `${name}.key`), 0o600);
  };
  issue('server', '/CN=127.0.0.1', 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth,clientAuth\n');
  for (const user of ['root', users.tool, ...users.agents]) {
    issue(user, `/O=corvane/OU=${user}`, 'extendedKeyUsage=clientAuth\n');
  }
  // A certificate as etcd's gRPC clients have it, its user in the common
  // name: the gateway this farm speaks to refuses it.
  issue('named', `/CN=${users.tool}`, 'extendedKeyUsage=clientAuth\n');
  // A CA that signed none of these: a member's certificate does not
  // verify against it.
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=another CA',
    '-keyout', path.join(dir, 'other-ca.key'), '-out', path.join(dir, 'other-ca.pem'));
  openssl('genrsa', '-out', path.join(dir, 'jwt.key'), '2048');
  openssl('rsa', '-in', path.join(dir, 'jwt.key'), '-pubout', '-out', path.join(dir, 'jwt.pub'));
}

// Starts one etcd member on `port` (peers on port + 1) with TLS and client
// certificates required, its users and roles as docs/farm.md sets them up,
// and authentication on. Answers { endpoints, dir, access(user), etcdctl,
// stop }: access(user) is the settings a process of that user takes.
export async function startTlsFarm(dir, port = basePort) {
  fs.mkdirSync(dir, { recursive: true });
  makeCertificates(dir);
  const endpoints = `https://127.0.0.1:${port}`;
  const peer = `http://127.0.0.1:${port + 1}`;
  const proc = spawn('etcd', ['--name', 'tls', '--data-dir', path.join(dir, 'data'),
    '--listen-client-urls', endpoints, '--advertise-client-urls', endpoints,
    '--listen-peer-urls', peer, '--initial-advertise-peer-urls', peer, '--initial-cluster', `tls=${peer}`,
    '--cert-file', path.join(dir, 'server.pem'), '--key-file', path.join(dir, 'server.key'),
    '--client-cert-auth', '--trusted-ca-file', path.join(dir, 'ca.pem'),
    '--auth-token', `jwt,pub-key=${path.join(dir, 'jwt.pub')},priv-key=${path.join(dir, 'jwt.key')},` +
      `sign-method=RS256,ttl=${tokenSeconds}s`,
    '--logger', 'zap', '--log-level', 'error'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log += d; });
  const tls = (user) => ['--cacert', path.join(dir, 'ca.pem'), '--cert', path.join(dir, `${user}.pem`),
    '--key', path.join(dir, `${user}.key`)];
  // As root: once authentication is on, with root's password (the
  // certificate names no user).
  let rootLogin = [];
  const etcdctl = (...args) => run('etcdctl', ['--endpoints', endpoints, ...tls('root'), ...rootLogin, ...args],
    { env: { ...process.env, ETCDCTL_API: '3' } });
  await waitUntil('etcd answers over TLS', 20000, () => {
    if (proc.exitCode !== null) throw new Error('etcd exited');
    try { etcdctl('endpoint', 'health'); return true; } catch { return false; }
  }).catch((e) => { proc.kill('SIGKILL'); throw new Error(`${e.message}\n${log}`); });
  const passwords = {};
  for (const user of ['root', users.tool, ...users.agents]) {
    passwords[user] = `pw-${user}-${process.pid}`;
    fs.writeFileSync(path.join(dir, `${user}.password`), `${passwords[user]}\n`, { mode: 0o600 });
    etcdctl('user', 'add', `${user}:${passwords[user]}`);
  }
  // The roles of docs/farm.md.
  etcdctl('user', 'grant-role', 'root', 'root');
  etcdctl('role', 'add', 'corvane-tool');
  etcdctl('role', 'grant-permission', 'corvane-tool', '--prefix=true', 'readwrite', `/corvane/${farm}/`);
  etcdctl('user', 'grant-role', users.tool, 'corvane-tool');
  for (const user of users.agents) {
    const host = user.replace('corvane-agent-', 'host-');
    etcdctl('role', 'add', user);
    etcdctl('role', 'grant-permission', user, '--prefix=true', 'read', `/corvane/${farm}/`);
    etcdctl('role', 'grant-permission', user, 'readwrite', `/corvane/${farm}/hosts/${host}`);
    etcdctl('role', 'grant-permission', user, 'readwrite', `/corvane/${farm}/alive/${host}`);
    etcdctl('user', 'grant-role', user, user);
  }
  etcdctl('auth', 'enable');
  rootLogin = ['--user', `root:${passwords.root}`];
  const access = (user, more = {}) => ({
    CORVANE_FARM: farm,
    CORVANE_ETCD_ENDPOINTS: endpoints,
    CORVANE_ETCD_CACERT: path.join(dir, 'ca.pem'),
    CORVANE_ETCD_CERT: path.join(dir, `${user}.pem`),
    CORVANE_ETCD_KEY: path.join(dir, `${user}.key`),
    CORVANE_ETCD_USER: user,
    CORVANE_ETCD_PASSWORD_FILE: path.join(dir, `${user}.password`),
    ...more,
  });
  const stop = async () => {
    if (proc.exitCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    await gone;
  };
  return { endpoints, dir, passwords, access, etcdctl, stop };
}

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
      { env: { ...process.env, ...etcd.access(user), CORVANE_SETTINGS: '', CORVANE_SYNC_LOG: 'stderr' },
        stdio: ['ignore', 'ignore', 'pipe'] });
    agentLogs[user] = '';
    proc.stderr.on('data', (d) => { agentLogs[user] += d; });
    agents[user] = proc;
  }

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-tls-'));
    etcd = await startTlsFarm(path.join(dir, 'etcd'));
    tool = await startServer({ config: startConfig, settings: asSettingsFile(etcd.access(users.tool)) });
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
});
