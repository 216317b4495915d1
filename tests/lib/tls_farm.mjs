// A farm's etcd spoken to only over TLS, as etcd's own users: one member
// that takes only clients with a certificate of this CA and has
// authentication on, with least-privilege roles as docs/farm.md gives them
// (the tool reads and writes the farm's keys; each agent reads them and
// writes only its own report and presence). Tokens are signed and live 2 s,
// so that every process of a test outlives several of them. The TLS suite
// and the farm's benchmark start their etcd here.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitUntil } from './farm_suite.mjs';

export const users = { tool: 'corvane-tool', agents: ['corvane-agent-a', 'corvane-agent-b'] };
export const tokenSeconds = 2;

export function run(program, args, options = {}) {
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
// and authentication on, for farm `farm`, its tokens living `ttl` s.
// Answers { endpoints, dir, passwords, access(user), etcdctl, stop }:
// access(user) is the settings a process of that user takes.
export async function startTlsFarm(dir, port, farm, ttl = tokenSeconds) {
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
      `sign-method=RS256,ttl=${ttl}s`,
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
