// The farm's benchmark (run by scripts/bench.sh; not a test): on a
// three-member etcd cluster of this machine, the time from a save's answer
// until every agent's file holds the new version, p50 and p95 over 20
// changes, against a floor taken in the same run: as many processes as
// agents, each rewriting its file with fsync and a rename (the copy floor);
// and what publishing adds to a submit at 40,000 sites. Then the store's
// bound: 300 changes to a 2 MB file with CORVANE_FARM_KEEP=20 must leave
// at most 21 version records, and chunk bytes at most 1.5 times those the
// kept versions name.
//   node bench/farm_bench.mjs BUILD_DIR
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cluster, sleep } from '../tests/lib/farm_suite.mjs';
import { startTlsFarm, users } from '../tests/lib/tls_farm.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build-bench'));
const program = path.join(build, 'corvane-admin');
const syncd = path.join(build, 'corvane-syncd');
const copyFloor = path.join(build, 'bench', 'corvane_copy_floor');
const ctl = path.join(build, 'corvanectl');
const changes = 20;
const basePort = 25790;

function quantile(values, q) {
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}

// One submit of the general options, as a browser posts it; answers its
// time in ms.
function submit(env, n) {
  const body = `LogFile=%2Fvar%2Flog%2Fcorvane%2Fredirect-${n}.log&E_AllDisabled_File=%2Fvar%2Fwww%2Fdown.html&B1=Submit`;
  const started = process.hrtime.bigint();
  const r = spawnSync(program, [], {
    input: body,
    env: { ...env, REQUEST_METHOD: 'POST', QUERY_STRING: 'Action=DoGeneral', CONTENT_LENGTH: String(body.length),
      CONTENT_TYPE: 'application/x-www-form-urlencoded' },
    maxBuffer: 1 << 28,
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const out = r.stdout.toString('latin1');
  if (!out.includes('CFG file saved!')) throw new Error(`the submit failed: ${out.slice(-400)}`);
  return ms;
}

// Resolves when every file of `files` holds `expected`, with the time.
function allHold(files, expected) {
  return new Promise((resolve) => {
    const pending = new Set(files);
    const check = (file) => {
      if (!pending.has(file)) return;
      try {
        const st = fs.statSync(file);
        if (st.size !== expected.length) return;
        if (!fs.readFileSync(file).equals(expected)) return;
      } catch { return; }
      pending.delete(file);
      if (pending.size === 0) {
        for (const w of watchers) w.close();
        clearInterval(timer);
        resolve(process.hrtime.bigint());
      }
    };
    const watchers = files.map((f) => fs.watch(path.dirname(f), () => check(f)));
    // inotify tells of each rename; the poll is only a safety net.
    const timer = setInterval(() => files.forEach(check), 50);
    files.forEach(check);
  });
}

async function scenario(sites, agents, publishingCost) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-bench-'));
  const etcdDir = path.join(dir, 'etcd');
  const endpoints = cluster('start', etcdDir, String(basePort));
  const procs = [];
  try {
    const config = path.join(dir, 'work.cfg');
    const text = spawnSync('awk', ['-v', `sites=${sites}`, '-v', 'comments=0', '-f',
      path.join(root, 'bench', 'generate_config.awk')], { maxBuffer: 1 << 28 }).stdout;
    fs.writeFileSync(config, text);
    const registry = path.join(dir, 'registry');
    const value = path.join(registry, 'HKEY_LOCAL_MACHINE', 'Software', 'Vantoq soft', 'Corvane');
    fs.mkdirSync(value, { recursive: true });
    fs.writeFileSync(path.join(value, 'Configuration file'), Buffer.concat([Buffer.from(config), Buffer.from([0])]));
    const plainEnv = { PATH: process.env.PATH, CORVANE_REGISTRY: registry, SCRIPT_NAME: '/cgi-bin/corvane-admin',
      GATEWAY_INTERFACE: 'CGI/1.1', REMOTE_ADDR: '127.0.0.1' };
    // Soak 0: no waves, so the spread measured is the farm's own, with a
    // canary in wave 0 and the rest in wave 1 as a farm in waves has them.
    const farmEnv = { ...plainEnv, CORVANE_FARM: 'bench', CORVANE_ETCD_ENDPOINTS: endpoints,
      CORVANE_FARM_SOAK: '0' };

    const result = { sites, agents, bytes: text.length };
    if (publishingCost) {
      // The same submit without a farm and with one, alternately, 7 times.
      const without = [];
      const withFarm = [];
      submit(farmEnv, 0);
      for (let i = 1; i <= 7; i++) {
        without.push(submit(plainEnv, 1000 + i));
        withFarm.push(submit(farmEnv, 2000 + i));
      }
      result.submitWithout = quantile(without, 0.5);
      result.submitWith = quantile(withFarm, 0.5);
    }
    submit(farmEnv, 1);
    const files = [];
    for (let i = 0; i < agents; i++) {
      const file = path.join(dir, 'agents', `h${i}`, 'corvane.cfg');
      fs.mkdirSync(path.dirname(file), { recursive: true });
      files.push(file);
      procs.push(spawn(syncd, ['--host', `h${i}`, '--file', file],
        { env: { ...farmEnv, CORVANE_SETTINGS: '', CORVANE_SYNC_LOG: 'stderr', CORVANE_SYNC_WAVE: i === 0 ? '0' : '1' },
          stdio: 'ignore' }));
    }
    await allHold(files, fs.readFileSync(config));

    const spread = [];
    for (let n = 0; n < changes; n++) {
      submit(farmEnv, 100 + n);
      const answered = process.hrtime.bigint();
      const done = await allHold(files, fs.readFileSync(config));
      spread.push(Number(done - answered) / 1e6);
      await sleep(100);
    }
    result.p50 = quantile(spread, 0.5);
    result.p95 = quantile(spread, 0.95);
    // How the file is cut, and what the last change sent: the chunks of
    // the newest version that the one before did not have.
    const record = (n) => JSON.parse(spawnSync('etcdctl', ['--endpoints', endpoints, 'get',
      `/corvane/bench/versions/${String(n).padStart(20, '0')}`, '--print-value-only'],
    { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'utf8' }).stdout);
    const newest = record(JSON.parse(spawnSync('etcdctl', ['--endpoints', endpoints, 'get', '/corvane/bench/current',
      '--print-value-only'], { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'utf8' }).stdout).version);
    const before = new Set(record(newest.version - 1).chunks);
    result.chunks = newest.chunks.length;
    result.sent = newest.chunks.filter((c) => !before.has(c)).length;

    // The floor: as many processes as agents, each rewriting its own copy
    // of the file with fsync and a rename, all at once.
    const floor = [];
    for (let n = 0; n < changes; n++) {
      const started = process.hrtime.bigint();
      await Promise.all(files.map((f) => new Promise((resolve) => {
        spawn(copyFloor, [f], { stdio: 'ignore' }).on('exit', resolve);
      })));
      floor.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    result.floor50 = quantile(floor, 0.5);
    result.floor95 = quantile(floor, 0.95);
    return result;
  } finally {
    for (const p of procs) p.kill('SIGTERM');
    await sleep(300);
    cluster('stop', etcdDir);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// 300 changes to a file of about 2 MB, the farm keeping 20 versions: the
// records and chunk bytes the store holds after them.
async function storeBound() {
  const keep = 20;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-bench-'));
  const etcdDir = path.join(dir, 'etcd');
  const endpoints = cluster('start', etcdDir, String(basePort));
  try {
    const config = path.join(dir, 'work.cfg');
    const text = spawnSync('awk', ['-v', 'sites=3400', '-v', 'comments=0', '-f',
      path.join(root, 'bench', 'generate_config.awk')], { maxBuffer: 1 << 28 }).stdout;
    fs.writeFileSync(config, text);
    const registry = path.join(dir, 'registry');
    const value = path.join(registry, 'HKEY_LOCAL_MACHINE', 'Software', 'Vantoq soft', 'Corvane');
    fs.mkdirSync(value, { recursive: true });
    fs.writeFileSync(path.join(value, 'Configuration file'), Buffer.concat([Buffer.from(config), Buffer.from([0])]));
    const env = { PATH: process.env.PATH, CORVANE_REGISTRY: registry, SCRIPT_NAME: '/cgi-bin/corvane-admin',
      GATEWAY_INTERFACE: 'CGI/1.1', REMOTE_ADDR: '127.0.0.1', CORVANE_FARM: 'bench',
      CORVANE_ETCD_ENDPOINTS: endpoints, CORVANE_FARM_KEEP: String(keep) };
    const times = [];
    for (let n = 0; n < 300; n++) times.push(submit(env, 5000 + n));
    const get = (prefix) => {
      const r = spawnSync('etcdctl', ['--endpoints', endpoints, 'get', '--prefix', prefix, '-w', 'json'],
        { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'utf8', maxBuffer: 1 << 30 });
      return (JSON.parse(r.stdout).kvs || []).map((kv) => ({ key: Buffer.from(kv.key, 'base64').toString('latin1'),
        value: Buffer.from(kv.value, 'base64') }));
    };
    const records = get('/corvane/bench/versions/').map((kv) => JSON.parse(kv.value.toString('utf8')));
    const blobs = new Map(get('/corvane/bench/blobs/').map((kv) => [kv.key.split('/').pop(), kv.value.length]));
    const named = new Set(records.flatMap((r) => r.chunks));
    let namedBytes = 0;
    for (const chunk of named) namedBytes += blobs.get(chunk) ?? 0;
    let heldBytes = 0;
    for (const size of blobs.values()) heldBytes += size;
    return { keep, bytes: text.length, records: records.length, chunks: blobs.size, named: named.size,
      heldBytes, namedBytes, submit50: quantile(times, 0.5), submit95: quantile(times, 0.95) };
  } finally {
    cluster('stop', etcdDir);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// What TLS, etcd's users and signing add to a publish at 40,000 sites:
// the same submit to a member spoken to in plain HTTP with no key, and to
// one that takes only TLS clients signed in as the tool's user, with the
// farm's signing key, alternately.
async function securedCost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-bench-'));
  const plainUrl = `http://127.0.0.1:${basePort + 40}`;
  const peer = `http://127.0.0.1:${basePort + 41}`;
  const plain = spawn('etcd', ['--name', 'plain', '--data-dir', path.join(dir, 'plain'),
    '--listen-client-urls', plainUrl, '--advertise-client-urls', plainUrl, '--listen-peer-urls', peer,
    '--initial-advertise-peer-urls', peer, '--initial-cluster', `plain=${peer}`, '--log-level', 'error',
    '--logger', 'zap'], { stdio: 'ignore' });
  let secured;
  try {
    secured = await startTlsFarm(path.join(dir, 'tls'), basePort + 50, 'bench', 300);
    for (let i = 0; spawnSync('etcdctl', ['--endpoints', plainUrl, 'endpoint', 'health']).status !== 0; i++) {
      if (i > 100) throw new Error('the plain etcd member does not answer');
      await sleep(100);
    }
    fs.mkdirSync(path.join(dir, 'keys'));
    const made = spawnSync(ctl, ['farm', 'new-key', path.join(dir, 'keys')], { env: { ...process.env, CORVANE_SETTINGS: '' } });
    if (made.status !== 0) throw new Error(`corvanectl farm new-key: ${made.stderr}`);
    const text = spawnSync('awk', ['-v', 'sites=40000', '-v', 'comments=0', '-f',
      path.join(root, 'bench', 'generate_config.awk')], { maxBuffer: 1 << 28 }).stdout;
    // A file and a registry of its own for each farm, so that neither
    // submit takes the other farm's version in first.
    const workEnv = (name) => {
      const config = path.join(dir, `${name}.cfg`);
      fs.writeFileSync(config, text);
      const registry = path.join(dir, `${name}-registry`);
      const value = path.join(registry, 'HKEY_LOCAL_MACHINE', 'Software', 'Vantoq soft', 'Corvane');
      fs.mkdirSync(value, { recursive: true });
      fs.writeFileSync(path.join(value, 'Configuration file'), Buffer.concat([Buffer.from(config), Buffer.from([0])]));
      return { PATH: process.env.PATH, CORVANE_REGISTRY: registry, SCRIPT_NAME: '/cgi-bin/corvane-admin',
        GATEWAY_INTERFACE: 'CGI/1.1', REMOTE_ADDR: '127.0.0.1', CORVANE_SETTINGS: '' };
    };
    const plainEnv = { ...workEnv('plain'), CORVANE_FARM: 'bench', CORVANE_ETCD_ENDPOINTS: plainUrl };
    const securedEnv = { ...workEnv('secured'), ...secured.access(users.tool),
      CORVANE_FARM_SIGNING_KEY: path.join(dir, 'keys', 'farm.key') };
    submit(plainEnv, 0);
    submit(securedEnv, 1);
    const plainTimes = [];
    const securedTimes = [];
    for (let i = 1; i <= 7; i++) {
      plainTimes.push(submit(plainEnv, 3000 + 2 * i));
      securedTimes.push(submit(securedEnv, 3001 + 2 * i));
    }
    return { plain: quantile(plainTimes, 0.5), secured: quantile(securedTimes, 0.5) };
  } finally {
    await secured?.stop();
    plain.kill('SIGTERM');
    await sleep(300);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const rows = [];
rows.push(await scenario(100, 50, false));
rows.push(await scenario(40000, 20, true));
const f = (ms) => `${Math.round(ms)} ms`;
console.log('== the farm: from a save\'s answer until every agent\'s file holds the new version');
console.log('sites   agents  file bytes   p50       p95       floor p50  floor p95  p95/floor p95');
let failed = 0;
for (const r of rows) {
  console.log(`${String(r.sites).padEnd(8)}${String(r.agents).padEnd(8)}${String(r.bytes).padEnd(13)}` +
    `${f(r.p50).padEnd(10)}${f(r.p95).padEnd(10)}${f(r.floor50).padEnd(11)}${f(r.floor95).padEnd(11)}` +
    `${(r.p95 / r.floor95).toFixed(2)}`);
}
for (const r of rows) {
  console.log(`${r.sites} sites: the file is ${r.chunks} chunks; the last change sent ${r.sent} of them`);
}
const store = await storeBound();
console.log(`== the store after 300 changes to a ${(store.bytes / 1e6).toFixed(1)} MB file, keeping ${store.keep} versions`);
console.log(`${store.records} version records; ${store.chunks} chunks of ${store.heldBytes} bytes held, ` +
  `${store.named} of ${store.namedBytes} bytes named by the kept versions ` +
  `(${(store.heldBytes / store.namedBytes).toFixed(2)}x); submit p50 ${Math.round(store.submit50)} ms, p95 ${Math.round(store.submit95)} ms`);
const secured = await securedCost();
console.log(`== publishing at 40,000 sites: submit ${Math.round(secured.plain)} ms to a plain farm, ` +
  `${Math.round(secured.secured)} ms over TLS as etcd's user with a signing key`);
const small = rows[0];
const large = rows[1];
const targets = [
  [`100 sites, 50 agents: p95 ${f(small.p95)} within 1 s`, small.p95 <= 1000],
  [`40,000 sites, 20 agents: p95 ${f(large.p95)} within 5 s`, large.p95 <= 5000],
  [`40,000 sites, 20 agents: p95 within 2x the floor's (${(large.p95 / large.floor95).toFixed(2)}x)`,
    large.p95 <= 2 * large.floor95],
  [`publishing at 40,000 sites: submit ${f(large.submitWith)} with the farm, ${f(large.submitWithout)} without ` +
    `(${(large.submitWith / large.submitWithout).toFixed(2)}x, at most 1.3x)`,
  large.submitWith <= 1.3 * large.submitWithout],
  [`TLS, etcd's user and signing add ${((secured.secured / secured.plain - 1) * 100).toFixed(1)}% to a publish at 40,000 sites, at most 10%`,
    secured.secured <= 1.1 * secured.plain],
  [`300 changes keeping ${store.keep}: ${store.records} version records, at most ${store.keep + 1}`,
    store.records <= store.keep + 1],
  [`300 changes keeping ${store.keep}: chunk bytes ${(store.heldBytes / store.namedBytes).toFixed(2)}x those the kept versions name, at most 1.5x`,
    store.heldBytes <= 1.5 * store.namedBytes],
];
for (const [what, ok] of targets) {
  console.log(`${ok ? 'met   ' : 'MISSED'} ${what}`);
  if (!ok) failed++;
}
process.exitCode = failed ? 1 : 0;
