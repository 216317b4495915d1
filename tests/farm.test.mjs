// The farm with a real three-member etcd cluster (scripts/etcd-cluster.sh),
// two tool instances served by lighttpd with a registry and file each, and
// real corvane-syncd agents each keeping a file of its own. A checker
// watches every agent's file with inotify and parses each new file whole;
// over every fault run here it must never see a partial or invalid one.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { withoutAddedMarkup } from './lib/added_markup.mjs';
import { etcdctlPut, forgeVersion, strangerKey } from './lib/farm_forge.mjs';
import { get, postForm } from './lib/http.mjs';
import { programPath, repoRoot, startServer } from './lib/server.mjs';
import { cluster, sleep, waitUntil } from './lib/farm_suite.mjs';
import { parseWholeConfig } from './lib/whole_config.mjs';

const farm = 'testfarm';
const basePort = Number(process.env.CORVANE_TEST_ETCD_PORT || 24790);
const agentNames = ['h1', 'h2', 'h3'];
const leaseSeconds = 3;
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
const farmUnreachable = 'The farm\'s store cannot be reached, nothing was changed.';
const farmMoved = 'another instance of this tool changed the farm';

function etcdctl(endpoints, ...args) {
  const r = spawnSync('etcdctl', ['--endpoints', endpoints, ...args],
    { env: { ...process.env, ETCDCTL_API: '3' }, encoding: 'latin1' });
  if (r.status !== 0) throw new Error(`etcdctl ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

describe('a farm of two tool instances and three agents on a three-member etcd cluster', () => {
  let dir;
  let endpoints;
  let a;
  let b;
  const agents = {};
  const checked = { files: 0, bad: [] };
  const watchers = [];

  const farmEnv = () => ({ CORVANE_FARM: farm, CORVANE_ETCD_ENDPOINTS: endpoints });
  const farmSettings = () => `# the farm\nCORVANE_FARM=${farm}\nCORVANE_ETCD_ENDPOINTS=${endpoints}\n`;
  const agentFile = (name) => path.join(dir, 'agents', name, 'corvane.cfg');

  // An agent of host `name`; `reload` replaces the reload command, `more`
  // adds options.
  function startAgent(name, reload, more = []) {
    const program = process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd');
    const proc = spawn(program, ['--host', name, '--file', agentFile(name), '--lease', String(leaseSeconds),
      '--after-apply', reload ?? `echo "$CORVANE_SYNC_VERSION" >> ${path.join(dir, 'agents', name, 'reloads')}`,
      ...more],
    // Its lines to the pipe, never to the machine's syslog; nothing of the
    // machine's settings file.
    { env: { ...process.env, ...farmEnv(), CORVANE_SETTINGS: '', CORVANE_SYNC_LOG: 'stderr' },
      stdio: ['ignore', 'ignore', 'pipe'] });
    proc.stderr.on('data', () => {});
    agents[name] = proc;
    return proc;
  }

  async function stopAgent(name) {
    const proc = agents[name];
    delete agents[name];
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const gone = new Promise((r) => proc.once('exit', r));
    proc.kill('SIGTERM');
    await gone;
  }

  // corvanectl against instance `srv`, with the farm in its environment
  // and `more` besides; answers { status, stdout, stderr }. Run without
  // blocking, so that the test's kept-alive connections see the server
  // close them meanwhile.
  function ctl(srv, args, more = {}) {
    const program = process.env.CORVANECTL_PROGRAM || path.join(repoRoot, 'build', 'corvanectl');
    const proc = spawn(program, args, { env: { ...process.env, ...farmEnv(),
      CORVANE_REGISTRY: srv.registry,
      CORVANE_ADMIN_PROGRAM: process.env.CORVANE_ADMIN_PROGRAM || path.join(repoRoot, 'build', 'corvane-admin'),
      ...more } });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => { stdout += d; });
    proc.stderr.on('data', (d) => { stderr += d; });
    return new Promise((resolve) => proc.on('close', (status) => resolve({ status, stdout, stderr })));
  }

  // Parses every new file at an agent's path, as inotify tells of it.
  function watchAgent(name) {
    const file = agentFile(name);
    const w = fs.watch(path.dirname(file), (event, which) => {
      if (which !== 'corvane.cfg') return;
      let text;
      try { text = fs.readFileSync(file, 'latin1'); } catch { return; }
      checked.files++;
      try { parseWholeConfig(text); } catch (e) {
        if (checked.bad.length < 5) checked.bad.push(`${name}: ${e.message}`);
      }
    });
    watchers.push(w);
  }

  const farmApi = async (srv) => JSON.parse((await get(srv.url('/api/v1/farm'))).body.toString('utf8'));
  const farmPage = async (srv) => (await get(srv.url('?Action=Farm'))).body.toString('latin1');
  const hostOf = (view, name) => view.hosts.find((h) => h.name === name);
  const addSite = (srv, key) => postForm(srv.url('?Action=DoAddSite'),
    [['SiteURL', key], ['Port', '80'], ['submit', '>>']]);
  const everyAgentHolds = (text) => agentNames.every((n) => {
    try { return fs.readFileSync(agentFile(n), 'latin1') === text; } catch { return false; }
  });
  const allInStep = async (srv) => {
    const view = await farmApi(srv);
    return view.hosts.length === agentNames.length &&
      view.hosts.every((h) => h.state === 'in-step' && h.version === view.version) && view;
  };

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-farm-'));
    endpoints = cluster('start', path.join(dir, 'etcd'), String(basePort));
    // Instance a is named its farm in its settings file alone, as an
    // installation is: corvanectl, which never sees the web server's
    // environment, reads the same file.
    a = await startServer({ config: startConfig, settings: farmSettings() });
    b = await startServer({ config: startConfig, env: farmEnv() });
    for (const name of agentNames) {
      fs.mkdirSync(path.dirname(agentFile(name)), { recursive: true });
      watchAgent(name);
      startAgent(name);
    }
  });

  after(async () => {
    for (const w of watchers) w.close();
    for (const proc of Object.values(agents)) {
      proc.kill('SIGCONT');
      proc.kill('SIGTERM');
    }
    await a?.stop();
    await b?.stop();
    if (dir) {
      cluster('stop', path.join(dir, 'etcd'));
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('before anything is published the farm says it holds no version, and every host is empty',
    { timeout: 30000 }, async () => {
      const view = await waitUntil('every agent has reported', 10000, async () => {
        const v = await farmApi(a);
        return v.hosts.length === agentNames.length && v;
      });
      assert.equal(view.version, null);
      assert.match(view.note, /holds no version yet.*corvanectl farm publish/);
      for (const host of view.hosts) assert.equal(host.state, 'empty', host.name);
      const page = await farmPage(a);
      assert.ok(page.includes('The farm holds no version yet'), page.slice(-800));
      for (const name of agentNames) assert.match(page, new RegExp(`<tr><td>${name}</td><td>0</td><td>empty</td>`));
      const shown = await ctl(a, ['farm']);
      assert.equal(shown.status, 0, shown.stderr);
      assert.match(shown.stdout, /^farm version none: .*corvanectl farm publish/);
      assert.match(shown.stdout, /h1 +0 +empty/);
      // Reading wrote nothing to the farm.
      assert.equal(etcdctl(endpoints, 'get', `/corvane/${farm}/current`), '');
    });

  test('a change through a page reaches every agent\'s file byte for byte', { timeout: 60000 }, async () => {
    const res = await addSite(a, 'first.test');
    assert.equal(res.status, 200);
    const text = a.readConfig();
    assert.ok(text.includes('{ first.test:'));
    await waitUntil('every agent holds the new file', 10000, () => everyAgentHolds(text));
    const view = await waitUntil('every agent reports it', 10000, () => allInStep(a));
    assert.equal(view.version, 1);
    // The API's answer in the shape its document gives.
    assert.deepEqual(Object.keys(view).sort(), ['hosts', 'rollout', 'version']);
    for (const host of view.hosts) {
      assert.deepEqual(Object.keys(host).sort(), ['error', 'lastSeen', 'name', 'state', 'version']);
      assert.equal(host.error, null);
      assert.match(host.lastSeen, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    }
    // The agents ran their reload command once a version they took.
    for (const name of agentNames) {
      const reloads = fs.readFileSync(path.join(path.dirname(agentFile(name)), 'reloads'), 'utf8');
      assert.equal(reloads, '1\n', name);
    }
    // The other instance takes the farm's version before it shows anything,
    // with who made it.
    const history = JSON.parse((await get(b.url('/api/v1/history'))).body.toString('utf8'));
    assert.equal(b.readConfig(), text);
    assert.equal(history.versions[0].number, 1);
    assert.equal(history.versions[0].summary, 'site first.test added');
    // The menu has the Farm entry, after "Change history"; the page lists the hosts.
    const page = await farmPage(a);
    assert.match(page, /Change history<\/a><\/td><\/TR>\n<tr><td bgcolor="#F0F0F0" nowrap> <a href="[^"]*Action=Farm">Farm<\/a>/);
    for (const name of agentNames) {
      assert.match(page, new RegExp(`<tr><td>${name}</td><td>1</td><td>in-step</td>`));
    }
    const versionPage = (await get(a.url('?Action=HistoryVersion&Version=1'))).body.toString('latin1');
    assert.ok(versionPage.includes('<p>3 hosts of the farm run this version.</p>'), versionPage);
  });

  test('one member down: changes publish; two down: refused, and no file changes anywhere',
    { timeout: 90000 }, async () => {
      const etcdDir = path.join(dir, 'etcd');
      cluster('stop-member', etcdDir, '2');
      let res = await addSite(a, 'one-down.test');
      assert.equal(res.status, 200);
      assert.ok(withoutAddedMarkup(res.body.toString('latin1')).includes('<p><b>Redirection settings:</b></p>'));
      const text = a.readConfig();
      assert.ok(text.includes('{ one-down.test:'));
      await waitUntil('every agent holds the change made with one member down', 15000,
        () => everyAgentHolds(text));

      cluster('stop-member', etcdDir, '1');
      const historyDir = path.join(path.dirname(a.configFile), '.corvane.cfg.history');
      const historyBefore = fs.readdirSync(historyDir).sort();
      const agentsBefore = agentNames.map((n) => fs.readFileSync(agentFile(n), 'latin1'));
      res = await addSite(a, 'two-down.test');
      const body = res.body.toString('latin1');
      assert.ok(body.includes(farmUnreachable), body.slice(-600));
      // Through the API the same refusal, with its code and status.
      const general = await get(b.url('/api/v1/general'));
      const put = await fetch(b.url('/api/v1/general'), {
        method: 'PUT',
        headers: { 'content-type': 'application/json', 'if-match': general.headers.get('etag') },
        body: JSON.stringify({ ...JSON.parse(general.body.toString('utf8')), disabled: true }),
      });
      const problem = await put.json();
      assert.equal(put.status, 503);
      assert.equal(problem.code, 'farm-unreachable');
      await sleep(1500);
      assert.equal(a.readConfig(), text, 'the tool\'s own file is unchanged');
      assert.deepEqual(fs.readdirSync(historyDir).sort(), historyBefore, 'no version recorded');
      assert.ok(!b.readConfig().includes('(int)Disable=1'));
      assert.deepEqual(agentNames.map((n) => fs.readFileSync(agentFile(n), 'latin1')), agentsBefore);

      cluster('start-member', etcdDir, '1', String(basePort));
      cluster('start-member', etcdDir, '2', String(basePort));
      await waitUntil('the cluster is healthy again', 30000, () => {
        try { etcdctl(endpoints, 'endpoint', 'health'); return true; } catch { return false; }
      });
      await waitUntil('the agents are in step again', 30000, () => allInStep(a));
    });

  test('an agent stopped while ten versions publish and etcd compacts shows offline, and is in step within 5 s of its return',
    { timeout: 90000 }, async () => {
      agents.h2.kill('SIGSTOP');
      for (let n = 0; n < 10; n++) {
        const res = await addSite(a, `while-stopped-${n}.test`);
        assert.equal(res.status, 200);
      }
      const status = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '-w', 'json'));
      etcdctl(endpoints, 'compact', String(status.header.revision));
      await waitUntil('h2 shows offline on the Farm page', 20000,
        async () => /<tr><td>h2<\/td><td>\d+<\/td><td>offline<\/td>/.test(await farmPage(a)));
      const text = a.readConfig();
      const back = Date.now();
      agents.h2.kill('SIGCONT');
      await waitUntil('h2 is in step after it returns', 5000, async () => {
        const view = await farmApi(a);
        const h2 = hostOf(view, 'h2');
        return h2 && h2.state === 'in-step' && h2.version === view.version && everyAgentHolds(text);
      });
      assert.ok(Date.now() - back <= 5000);
    });

  test('a hand edit on a host shows as drifted, and the next version puts the file right', { timeout: 60000 }, async () => {
    const file = agentFile('h3');
    const edited = fs.readFileSync(file, 'latin1').replace('(int)Disable=0', '(int)Disable=1');
    fs.writeFileSync(`${file}.hand`, edited, 'latin1');
    fs.renameSync(`${file}.hand`, file);
    await waitUntil('h3 shows drifted', 10000, async () => hostOf(await farmApi(a), 'h3').state === 'drifted');
    assert.match(await farmPage(a), /<tr><td>h3<\/td><td>\d+<\/td><td>drifted<\/td>/);
    assert.equal(fs.readFileSync(file, 'latin1'), edited, 'a drifted file is not put back unasked');
    assert.equal((await addSite(a, 'after-drift.test')).status, 200);
    const text = a.readConfig();
    await waitUntil('every agent holds the next version', 10000, () => everyAgentHolds(text));
    await waitUntil('all in step', 10000, () => allInStep(a));
  });

  test('a corrupt, truncated, missing or partial version is refused by every agent and reported',
    { timeout: 120000 }, async () => {
      const good = a.readConfig();
      const current = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'));
      const goodChunk = etcdctl(endpoints, 'get', `/corvane/${farm}/blobs/${current.chunks[0]}`, '--print-value-only');
      const chunkBytes = Buffer.from(goodChunk.replace(/\n$/, ''), 'latin1');
      const zstd = (text) => {
        const tmp = path.join(dir, 'partial.cfg');
        fs.writeFileSync(tmp, text, 'latin1');
        return spawnSync('zstd', ['-q', '-c', tmp]).stdout;
      };
      const partial = good.slice(0, good.length - 20);
      const cases = [
        ['a chunk that is missing', { chunks: ['0'.repeat(64)] }, null, /is missing/],
        ['a chunk whose bytes do not match its name', { chunks: [sha256('other')] }, [sha256('other'), zstd('not the chunk')], /chunk \w+ of version \d+ does not match its digest/],
        ['a truncated chunk', { chunks: [sha256(chunkBytes.subarray(0, 10))] }, [sha256(chunkBytes.subarray(0, 10)), chunkBytes.subarray(0, 10)], /truncated|cannot be decompressed/],
        ['a file of another digest', { digest: sha256('something else') }, null, /^version \d+ does not match its digest/],
        // A chunk is named by its bytes, so that this one passes every check
        // but the load.
        ['a file that is not a whole configuration', { chunks: [sha256(Buffer.from(partial, 'latin1'))], digest: sha256(Buffer.from(partial, 'latin1')), size: partial.length }, [sha256(Buffer.from(partial, 'latin1')), zstd(partial)], /not a whole configuration/],
        // Refused on the record's word, before a chunk is fetched.
        ['a record that claims 1 TiB in one chunk named 20,000 times', { size: 2 ** 40, chunks: Array(20000).fill(current.chunks[0]) }, null, /^version \d+ claims 1099511627776 bytes, more than the 268435456/],
        ['a record of more chunks than its size holds', { chunks: Array(3).fill(current.chunks[0]) }, null, /^version \d+ names 3 chunks, more than its \d+ bytes can be cut into/],
        // Loads whole, and is no configuration the tool could have written.
        ['a zero-byte file', { chunks: [], digest: sha256(''), size: 0 }, null, /^version \d+ is not a whole configuration/],
        ['a file of comments alone', { chunks: [sha256('# nothing\n')], digest: sha256('# nothing\n'), size: 10 }, [sha256('# nothing\n'), zstd('# nothing\n')], /^version \d+ is not a whole configuration/],
      ];
      const put = etcdctlPut(['--endpoints', endpoints]);
      let version = current.version;
      for (const [what, change, blob, reason] of cases) {
        version++;
        if (blob) {
          const tmp = path.join(dir, 'blob');
          fs.writeFileSync(tmp, blob[1]);
          spawnSync('sh', ['-c', `etcdctl --endpoints ${endpoints} put /corvane/${farm}/blobs/${blob[0]} < ${tmp}`],
            { env: { ...process.env, ETCDCTL_API: '3' } });
        }
        // A new version's digest, unless the case gives one.
        const record = Buffer.from(JSON.stringify({ ...current, digest: sha256(`version ${version}`), ...change, version }));
        put(`/corvane/${farm}/versions/${String(version).padStart(20, '0')}`, record);
        put(`/corvane/${farm}/current`, record);
        const view = await waitUntil(`every agent refuses ${what}`, 10000, async () => {
          const v = await farmApi(a);
          // Each saying so of this version, not still of the one before.
          return v.version === version && v.hosts.every((h) => h.state === 'refused' && reason.test(h.error)) && v;
        });
        for (const h of view.hosts) {
          assert.equal(h.version, current.version, `${h.name} keeps its version (${what})`);
          assert.match(h.error, reason, `${h.name} says why (${what})`);
        }
        assert.ok(everyAgentHolds(good), `no agent's file changed (${what})`);
        // The tool read the farm for the view, and took none of it in.
        assert.equal(a.readConfig(), good, `the tool's file is its own (${what})`);
        const page = await farmPage(a);
        for (const name of agentNames) {
          assert.match(page, new RegExp(`<tr><td>${name}</td><td>${current.version}</td><td>refused</td><td>[^<]+</td><td>[^<]+</td>`), what);
        }
      }
      // The tool takes in none of them either, and builds nothing on its
      // older file: every change is refused, saying why, until farm
      // publish puts its file back as a good version that every agent takes.
      const refused = (await addSite(a, 'while-corrupt.test')).body.toString('latin1');
      assert.ok(refused.includes(`The farm is at version ${version}, which this host cannot read: version ${version} is not a whole configuration file.`),
        refused.slice(-600));
      assert.equal(a.readConfig(), good);
      const repaired = await ctl(a, ['farm', 'publish']);
      assert.equal(repaired.status, 0, repaired.stderr);
      assert.equal((await addSite(a, 'after-corrupt.test')).status, 200);
      const text = a.readConfig();
      assert.ok(text.includes('{ after-corrupt.test:'));
      await waitUntil('every agent holds the good version', 10000, () => everyAgentHolds(text));
      const view = await waitUntil('all in step', 10000, () => allInStep(a));
      assert.equal(view.version, version + 2);
    });

  test('two instances changing at once: one wins, the other is refused as changed meanwhile; no change is lost',
    { timeout: 120000 }, async (t) => {
      const accepted = [];
      let conflicts = 0;
      for (let round = 0; round < 8; round++) {
        const keys = [`a-${round}.test`, `b-${round}.test`];
        const answers = await Promise.all([addSite(a, keys[0]), addSite(b, keys[1])]);
        answers.forEach((res, i) => {
          const body = withoutAddedMarkup(res.body.toString('latin1'));
          if (body.includes('<p><b>Redirection settings:</b></p>')) {
            accepted.push(keys[i]);
          } else {
            assert.ok(body.includes(farmMoved), `${keys[i]}: ${body.slice(-500)}`);
            conflicts++;
          }
        });
      }
      t.diagnostic(`${conflicts} of 16 changes were refused as changed meanwhile`);
      assert.ok(accepted.length >= 8, 'at least one change a round is made');
      // Each instance takes the other's changes before it shows anything:
      // both then hold the same file and the same history.
      const histories = [];
      for (const srv of [a, b]) {
        const h = JSON.parse((await get(srv.url('/api/v1/history?limit=100'))).body.toString('utf8'));
        histories.push(h.versions.filter((v) => v.number > 0)
          .map(({ number, user, action, summary }) => ({ number, user, action, summary })));
      }
      assert.equal(a.readConfig(), b.readConfig());
      const sites = parseWholeConfig(a.readConfig());
      for (const key of accepted) assert.ok(sites.includes(key), `${key} is in the file`);
      // Versions both saw from the farm's start agree; the corrupt ones the
      // test put in are in neither.
      const common = histories[1].filter((v) => histories[0].some((w) => w.number === v.number));
      assert.ok(common.length >= accepted.length);
      for (const v of common) assert.deepEqual(histories[0].find((w) => w.number === v.number), v);
      const text = a.readConfig();
      await waitUntil('every agent holds the last change', 10000, () => everyAgentHolds(text));
    });

  test('a transaction committed whose answer is lost is told as saved, as the farm holds it',
    { timeout: 60000 }, async (t) => {
      // A member in front of which the answer of the first transaction is
      // lost after it was committed: the tool then asks the next member.
      const first = endpoints.split(',')[0];
      let dropped = 0;
      const proxy = http.createServer(async (req, res) => {
        const chunks = [];
        for await (const c of req) chunks.push(c);
        const answer = await fetch(first + req.url, { method: req.method, headers: { 'content-type': 'application/json' },
          body: Buffer.concat(chunks) });
        const body = Buffer.from(await answer.arrayBuffer());
        if (req.url === '/v3/kv/txn' && dropped === 0) {
          dropped++;
          req.socket.destroy();
          return;
        }
        res.writeHead(answer.status, { 'content-type': 'application/json' });
        res.end(body);
      });
      await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
      t.after(() => proxy.close());
      const c = await startServer({ config: startConfig, env: { CORVANE_FARM: farm,
        CORVANE_ETCD_ENDPOINTS: `http://127.0.0.1:${proxy.address().port},${endpoints}` } });
      t.after(() => c.stop());
      const res = await addSite(c, 'answer-lost.test');
      const body = res.body.toString('latin1');
      assert.equal(dropped, 1, 'the answer of one transaction was lost');
      assert.equal(res.status, 200);
      assert.ok(!body.includes(farmMoved) && !body.includes(farmUnreachable), body.slice(-600));
      // The site's page, which follows an added site.
      assert.ok(body.includes('<input type="hidden" name="SiteURL" value="answer-lost.test">'));
      const text = c.readConfig();
      assert.ok(text.includes('{ answer-lost.test:'));
      const current = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'));
      assert.equal(current.digest, sha256(Buffer.from(text, 'latin1')), 'the farm holds the file this instance saved');
      await waitUntil('every agent holds it', 10000, () => everyAgentHolds(text));
      const history = JSON.parse((await get(c.url('/api/v1/history'))).body.toString('utf8'));
      assert.equal(history.versions[0].number, current.version, 'and the instance recorded it under the farm\'s number');
    });

  test('an endpoint that takes requests and never answers is passed over, and later requests start from the one that answered',
    { timeout: 60000 }, async (t) => {
      // A member cut off from its peers: it takes the connection and keeps
      // the request unanswered.
      let asked = 0;
      const held = [];
      const silent = http.createServer((req) => { asked++; held.push(req); });
      await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
      t.after(() => { for (const r of held) r.socket.destroy(); silent.close(); });
      const first = `http://127.0.0.1:${silent.address().port}`;
      const c = await startServer({ config: startConfig, env: { CORVANE_FARM: farm,
        CORVANE_ETCD_ENDPOINTS: `${first},${endpoints}` } });
      t.after(() => c.stop());
      assert.equal((await addSite(c, 'silent-member.test')).status, 200);
      assert.ok(asked >= 1, 'the silent member was asked first');
      const after = asked;
      for (let n = 0; n < 3; n++) {
        assert.equal((await farmApi(c)).hosts.length, agentNames.length);
        assert.equal((await addSite(c, `silent-member-${n}.test`)).status, 200);
      }
      assert.equal(asked, after, 'later requests did not wait for it again');
      await waitUntil('every agent holds the last change', 10000, () => everyAgentHolds(c.readConfig()));
      // With no member that answers, the change is refused, the file kept.
      const d = await startServer({ config: startConfig, env: { CORVANE_FARM: farm,
        CORVANE_ETCD_ENDPOINTS: `${first},${first}` } });
      t.after(() => d.stop());
      const refused = await addSite(d, 'no-quorum.test');
      assert.ok(refused.body.toString('latin1').includes(farmUnreachable));
      assert.equal(d.readConfig(), startConfig);
    });

  test('a restore and an undo through the API publish as every other change does', { timeout: 60000 }, async () => {
    assert.equal((await addSite(a, 'restored-away.test')).status, 200);
    const versions = JSON.parse((await get(a.url('/api/v1/history'))).body.toString('utf8')).versions;
    const post = async (what) => {
      const tag = (await get(a.url('/api/v1/general'))).headers.get('etag');
      const res = await fetch(a.url(`/api/v1/history/${what}`), {
        method: 'POST', headers: { 'content-type': 'application/json', 'if-match': tag }, body: '' });
      assert.equal(res.status, 200, await res.text());
    };
    // Each step: the instance's file, the farm's current version, every
    // agent and the other instance agree.
    const everywhere = async (has) => {
      const text = a.readConfig();
      assert.equal(text.includes('{ restored-away.test:'), has);
      const current = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'));
      assert.equal(current.digest, sha256(Buffer.from(text, 'latin1')));
      await waitUntil('every agent holds it', 10000, () => everyAgentHolds(text));
      await get(b.url('/api/v1/general'));
      assert.equal(b.readConfig(), text, 'the other instance takes it in');
      return current.version;
    };
    await post(`${versions[1].number}/restore`);
    const restored = await everywhere(false);
    await post(`${restored}/undo`);
    await everywhere(true);
  });

  test('etcd rebuilt empty, a damaged current record and lost chunks: reads leave them, farm publish repairs each',
    { timeout: 90000 }, async () => {
      const text = a.readConfig();
      const published = async (what) => {
        const r = await ctl(a, ['farm', 'publish']);
        assert.equal(r.status, 0, `${what}: ${r.stderr}`);
        const current = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'));
        assert.equal(r.stdout, `Published the configuration file to the farm, recorded as version ${current.version}\n`);
        assert.equal(current.digest, sha256(Buffer.from(text, 'latin1')), what);
        assert.equal(a.readConfig(), text, `${what}: the file is as it was`);
        const history = JSON.parse((await get(a.url('/api/v1/history?limit=1'))).body.toString('utf8'));
        assert.equal(history.versions[0].number, current.version, what);
        assert.equal(history.versions[0].summary, 'file published to the farm', what);
        for (const chunk of current.chunks) {
          assert.notEqual(etcdctl(endpoints, 'get', `/corvane/${farm}/blobs/${chunk}`, '--keys-only').trim(), '', what);
        }
        await waitUntil(`all in step after ${what}`, 15000, async () => {
          const v = await allInStep(a);
          return v && v.version === current.version;
        });
        return current.version;
      };
      // Rebuilt empty.
      etcdctl(endpoints, 'del', '--prefix', `/corvane/${farm}/`);
      for (const read of [() => farmApi(a), () => farmPage(a), () => get(b.url('/api/v1/general'))]) await read();
      assert.equal(etcdctl(endpoints, 'get', `/corvane/${farm}/current`), '', 'a read never writes to the farm');
      assert.equal((await farmApi(a)).version, null);
      const refilled = await published('a farm rebuilt empty');
      // A current record that is not one.
      etcdctl(endpoints, 'put', `/corvane/${farm}/current`, '{"version": "broken"');
      const damaged = await farmApi(a);
      assert.equal(damaged.version, null);
      assert.match(damaged.note, /damaged.*corvanectl farm publish/);
      // A change meanwhile is refused as such, and changes nothing.
      const refusedChange = (await addSite(a, 'while-damaged.test')).body.toString('latin1');
      assert.ok(refusedChange.includes('The farm\'s current version record is damaged (it is not a JSON object), nothing was changed'), refusedChange.slice(-600));
      // Named as damaged, never as a store that cannot be reached.
      const general = await get(a.url('/api/v1/general'));
      const put = await fetch(a.url('/api/v1/general'), {
        method: 'PUT',
        headers: { 'content-type': 'application/json', 'if-match': general.headers.get('etag') },
        body: JSON.stringify({ ...JSON.parse(general.body.toString('utf8')), disabled: true }),
      });
      const problem = await put.json();
      assert.equal(problem.code, 'farm-damaged');
      assert.match(problem.detail, /record is damaged \(it is not a JSON object\)/);
      assert.equal(a.readConfig(), text);
      assert.equal(await published('a damaged current record'), refilled + 1, 'numbered after the last version recorded');
      // Chunks lost: the publish puts them all again.
      etcdctl(endpoints, 'del', '--prefix', `/corvane/${farm}/blobs/`);
      await published('lost chunks');
      // An editor may not.
      const roles = path.join(dir, 'roles');
      // Run as root, corvanectl takes the roles of the user behind sudo.
      fs.writeFileSync(roles, `editor ${os.userInfo().username} *\neditor farm-editor *\n`);
      const before = etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only');
      const refused = await ctl(a, ['farm', 'publish'], { CORVANE_ROLES: roles, SUDO_USER: 'farm-editor' });
      assert.equal(refused.status, 1, refused.stdout);
      assert.match(refused.stderr, /may not publish to the farm/);
      assert.equal(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'), before);
    });

  // The farm's keys under the prefix, and the records and chunks in them.
  const storeKeys = () => etcdctl(endpoints, 'get', '--prefix', `/corvane/${farm}/`, '--keys-only')
    .split('\n').filter(Boolean);
  const storeState = () => {
    const keys = storeKeys();
    const records = keys.filter((k) => k.includes('/versions/'))
      .map((k) => JSON.parse(etcdctl(endpoints, 'get', k, '--print-value-only')));
    const blobs = new Set(keys.filter((k) => k.includes('/blobs/')).map((k) => k.split('/').pop()));
    const current = JSON.parse(etcdctl(endpoints, 'get', `/corvane/${farm}/current`, '--print-value-only'));
    return { records, blobs, current };
  };
  // Every chunk that `current` and each record left name is in the store.
  const assertNothingNeededIsGone = ({ records, blobs, current }, what) => {
    for (const r of [current, ...records]) {
      for (const c of r.chunks) assert.ok(blobs.has(c), `${what}: chunk ${c} of version ${r.version} is in the store`);
    }
  };

  test('the store keeps CORVANE_FARM_KEEP versions and the chunks they name; an instance and an agent far behind take the current one',
    { timeout: 90000 }, async (t) => {
      const c = await startServer({ config: startConfig, env: { ...farmEnv(), CORVANE_FARM_KEEP: '3' } });
      t.after(() => c.stop());
      agents.h3.kill('SIGSTOP');
      for (let n = 0; n < 6; n++) assert.equal((await addSite(c, `kept-${n}.test`)).status, 200);
      const state = storeState();
      const numbers = state.records.map((r) => r.version).sort((x, y) => x - y);
      const v = state.current.version;
      // One record over may wait for the next publish's compaction.
      assert.deepEqual(numbers.slice(-3), [v - 2, v - 1, v], 'the three newest records are kept');
      assert.ok(numbers[0] >= v - 3, `the older ones are gone: ${numbers}`);
      assertNothingNeededIsGone(state, 'after six changes');
      const named = new Set(state.records.flatMap((r) => r.chunks));
      for (const chunk of state.blobs) assert.ok(named.has(chunk), `chunk ${chunk} is named by a version left`);
      const text = c.readConfig();
      agents.h3.kill('SIGCONT');
      await waitUntil('every agent holds the current version', 10000, () => everyAgentHolds(text));
      // Instance b last saw a version the farm no longer keeps: it takes the
      // current one as one step, and records it under its number.
      const history = JSON.parse((await get(b.url('/api/v1/history'))).body.toString('utf8'));
      assert.equal(b.readConfig(), text);
      assert.equal(history.versions[0].number, v);
      // A restore brings back an old version's text, whose chunk was deleted
      // with it: it is put again, and every agent takes it.
      const old = history.versions.find((h) => h.number > 0 && h.number < v - 2);
      const tag = (await get(b.url('/api/v1/general'))).headers.get('etag');
      const restored = await fetch(b.url(`/api/v1/history/${old.number}/restore`), {
        method: 'POST', headers: { 'content-type': 'application/json', 'if-match': tag }, body: '' });
      assert.equal(restored.status, 200, await restored.text());
      assertNothingNeededIsGone(storeState(), 'after a restore');
      await waitUntil('every agent holds the restored version', 10000, () => everyAgentHolds(b.readConfig()));
      await waitUntil('all in step', 10000, () => allInStep(a));
    });

  test('two instances keeping two versions, changing at once: no kept or current version loses a chunk',
    { timeout: 120000 }, async (t) => {
      const keep = { ...farmEnv(), CORVANE_FARM_KEEP: '2' };
      const c = await startServer({ config: startConfig, env: keep });
      const d = await startServer({ config: startConfig, env: keep });
      t.after(() => Promise.all([c.stop(), d.stop()]));
      for (let round = 0; round < 8; round++) {
        // One adds a site while the other takes one away again: texts (and
        // so chunks) come back that a compaction has just deleted.
        const flip = round % 2 === 0 ? addSite(d, 'flip.test')
          : postForm(d.url('?Action=DoRemoveSite'), [['SiteURL', 'flip.test'], ['B1', 'Remove']]);
        await Promise.all([addSite(c, `race-${round}.test`), flip]);
        assertNothingNeededIsGone(storeState(), `round ${round}`);
      }
      await get(c.url('/api/v1/general'));
      await waitUntil('every agent holds the last version', 15000, () => everyAgentHolds(c.readConfig()));
      assert.ok(storeState().records.length <= 3);
    });

  test('a compaction planned before another instance publishes deletes nothing that version needs',
    { timeout: 60000 }, async (t) => {
      // Instance c reaches etcd through a proxy that holds its deleting
      // transaction until instance d has published a version that brings
      // back a chunk the held transaction would delete.
      const first = endpoints.split(',')[0];
      let held = null;
      let release;
      const released = new Promise((r) => { release = r; });
      const proxy = http.createServer(async (req, res) => {
        const chunks = [];
        for await (const c of req) chunks.push(c);
        const body = Buffer.concat(chunks);
        if (req.url === '/v3/kv/txn' && body.includes('request_delete_range') && held === null) {
          held = body;
          await released;
        }
        const answer = await fetch(first + req.url, { method: req.method, headers: { 'content-type': 'application/json' }, body });
        res.writeHead(answer.status, { 'content-type': 'application/json' });
        res.end(Buffer.from(await answer.arrayBuffer()));
      });
      await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
      t.after(() => proxy.close());
      const c = await startServer({ config: startConfig, env: { CORVANE_FARM: farm, CORVANE_FARM_KEEP: '1',
        CORVANE_ETCD_ENDPOINTS: `http://127.0.0.1:${proxy.address().port}` } });
      const d = await startServer({ config: startConfig, env: farmEnv() });
      t.after(() => Promise.all([c.stop(), d.stop()]));
      // A record older than the one c keeps, so that c's publish compacts.
      assert.equal((await addSite(d, 'before-guard.test')).status, 200);
      const before = storeState().current;
      const saving = addSite(c, 'guard.test');
      await waitUntil('c\'s compaction is held', 15000, () => held !== null);
      assert.equal((await postForm(d.url('?Action=DoRemoveSite'), [['SiteURL', 'guard.test'], ['B1', 'Remove']])).status, 200);
      const back = storeState().current;
      assert.deepEqual(back.chunks, before.chunks, 'd\'s version brings back the chunks of the one before c\'s');
      release();
      assert.equal((await saving).status, 200, 'c\'s change is saved whatever its compaction did');
      const after = storeState();
      assertNothingNeededIsGone(after, 'after the held compaction');
      assert.equal(after.current.version, back.version);
      await waitUntil('every agent holds d\'s version', 10000, () => everyAgentHolds(d.readConfig()));
    });

  test('an agent that reads a version whose chunks the farm no longer keeps takes the current one, refusing nothing',
    { timeout: 60000 }, async (t) => {
      // h3 comes back through a proxy that answers its first read of
      // `current` with the record of a version compacted away since.
      const first = new URL(endpoints.split(',')[0]);
      const currentKey = Buffer.from(`/corvane/${farm}/current`).toString('base64');
      let stale = null;
      let served = 0;
      const proxy = http.createServer(async (req, res) => {
        const chunks = [];
        for await (const c of req) chunks.push(c);
        const body = Buffer.concat(chunks);
        if (req.url === '/v3/kv/range' && served === 0 && body.includes(`"key":"${currentKey}"`)) {
          served++;
          res.writeHead(200, { 'content-type': 'application/json' });
          res.end(stale);
          return;
        }
        const up = http.request({ host: first.hostname, port: first.port, path: req.url, method: req.method,
          headers: { 'content-type': 'application/json', 'content-length': body.length } }, (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        });
        up.on('error', () => res.destroy());
        res.on('close', () => up.destroy());
        up.end(body);
      });
      await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
      t.after(() => proxy.close());
      const c = await startServer({ config: startConfig, env: { ...farmEnv(), CORVANE_FARM_KEEP: '1' } });
      t.after(() => c.stop());
      await stopAgent('h3');
      assert.equal((await addSite(c, 'gone-0.test')).status, 200);
      const staleAnswer = await fetch(`${first.origin}/v3/kv/range`, { method: 'POST',
        headers: { 'content-type': 'application/json' }, body: JSON.stringify({ key: currentKey }) });
      stale = Buffer.from(await staleAnswer.arrayBuffer());
      const gone = storeState().current;
      for (let n = 1; n <= 2; n++) assert.equal((await addSite(c, `gone-${n}.test`)).status, 200);
      const now = storeState();
      assert.ok(gone.chunks.every((chunk) => !now.blobs.has(chunk)), 'the stale version\'s chunks are gone');
      let log = '';
      startAgent('h3', undefined, ['--endpoints', `http://127.0.0.1:${proxy.address().port}`]);
      agents.h3.stderr.on('data', (d) => { log += d; });
      const text = c.readConfig();
      await waitUntil('h3 takes the current version', 15000, async () => {
        const h3 = hostOf(await farmApi(a), 'h3');
        return h3 && h3.state === 'in-step' && h3.version === now.current.version;
      });
      assert.equal(served, 1, 'h3 read the stale record');
      assert.equal(fs.readFileSync(agentFile('h3'), 'latin1'), text);
      assert.ok(!/refused/.test(log), log);
      // Back to its own connection for the tests after.
      await stopAgent('h3');
      startAgent('h3');
      await waitUntil('all in step', 15000, () => allInStep(a));
    });

  test('a host that cannot read the farm\'s version refuses every change instead of building on its older file; farm publish repairs',
    { timeout: 60000 }, async () => {
      await get(b.url('/api/v1/general'));
      assert.equal((await addSite(a, 'lost-update-a.test')).status, 200);
      const current = storeState().current;
      const bFile = b.readConfig();
      for (const chunk of current.chunks) etcdctl(endpoints, 'del', `/corvane/${farm}/blobs/${chunk}`);
      const expected = `The farm is at version ${current.version}, which this host cannot read: ` +
        `chunk ${current.chunks[0]} of version ${current.version} is missing. Nothing was changed`;
      const page = (await addSite(b, 'lost-update-b.test')).body.toString('latin1');
      assert.ok(page.includes(expected), page.slice(-800));
      const general = await get(b.url('/api/v1/general'));
      const put = await fetch(b.url('/api/v1/general'), {
        method: 'PUT',
        headers: { 'content-type': 'application/json', 'if-match': general.headers.get('etag') },
        body: JSON.stringify({ ...JSON.parse(general.body.toString('utf8')), disabled: true }),
      });
      const problem = await put.json();
      assert.equal(put.status, 503);
      assert.equal(problem.code, 'farm-behind');
      assert.ok(problem.detail.startsWith(expected), problem.detail);
      assert.equal(b.readConfig(), bFile, 'b\'s file is as it was');
      assert.equal(storeState().current.version, current.version, 'the farm did not move');
      const repaired = await ctl(a, ['farm', 'publish']);
      assert.equal(repaired.status, 0, repaired.stderr);
      assert.equal((await addSite(b, 'lost-update-b.test')).status, 200);
      const text = b.readConfig();
      assert.ok(text.includes('{ lost-update-a.test:') && text.includes('{ lost-update-b.test:'));
      await waitUntil('every agent holds both changes', 10000, () => everyAgentHolds(text));
    });

  test('a transaction whose answer is lost with the farm away for a while: saved, unknown or nothing changed, as a read-back shows',
    { timeout: 120000 }, async (t) => {
      const first = endpoints.split(',')[0];
      const cases = [
        // what, whether the member takes the transaction, how long the farm is away, what the tool says
        ['answered by a read-back within 3 s', true, 3000, 'saved'],
        ['no read-back while the tool waits', true, 10000, 'unknown'],
        ['the transaction never taken, read back within 3 s', false, 3000, 'unchanged'],
      ];
      for (const [what, taken, awayMs, told] of cases) {
        let lost = 0;
        let awayUntil = 0;
        const proxy = http.createServer(async (req, res) => {
          const chunks = [];
          for await (const c of req) chunks.push(c);
          if (Date.now() < awayUntil) { req.socket.destroy(); return; }
          const isTxn = req.url === '/v3/kv/txn' && lost === 0;
          if (isTxn && !taken) { lost++; awayUntil = Date.now() + awayMs; req.socket.destroy(); return; }
          const answer = await fetch(first + req.url, { method: req.method, headers: { 'content-type': 'application/json' },
            body: Buffer.concat(chunks) });
          const body = Buffer.from(await answer.arrayBuffer());
          if (isTxn) { lost++; awayUntil = Date.now() + awayMs; req.socket.destroy(); return; }
          res.writeHead(answer.status, { 'content-type': 'application/json' });
          res.end(body);
        });
        await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
        const c = await startServer({ config: startConfig, env: { CORVANE_FARM: farm,
          CORVANE_ETCD_ENDPOINTS: `http://127.0.0.1:${proxy.address().port}` } });
        await get(c.url('/api/v1/general'));
        const before = storeState().current;
        const fileBefore = c.readConfig();
        const key = `lost-answer-${told}.test`;
        const body = (await addSite(c, key)).body.toString('latin1');
        assert.equal(lost, 1, what);
        const after = storeState().current;
        if (told === 'unchanged') {
          assert.ok(body.includes(farmUnreachable), `${what}: ${body.slice(-600)}`);
          assert.equal(after.version, before.version, what);
          assert.equal(c.readConfig(), fileBefore, what);
        } else {
          assert.equal(after.version, before.version + 1, `${what}: the farm took it`);
          if (told === 'saved') {
            assert.ok(body.includes(`<input type="hidden" name="SiteURL" value="${key}">`), `${what}: ${body.slice(-600)}`);
          } else {
            assert.ok(body.includes(`The farm did not answer whether version ${after.version} was saved; the next page shows it.`),
              `${what}: ${body.slice(-600)}`);
            assert.ok(!body.includes(farmUnreachable) && !body.includes('nothing was changed'), what);
            await waitUntil('the farm is back', 15000, () => Date.now() > awayUntil);
          }
          // The next page shows it: the file and the history hold the version.
          const history = JSON.parse((await get(c.url('/api/v1/history'))).body.toString('utf8'));
          assert.equal(history.versions[0].number, after.version, what);
          assert.equal(sha256(Buffer.from(c.readConfig(), 'latin1')), after.digest, what);
          assert.ok(c.readConfig().includes(`{ ${key}:`), what);
        }
        await c.stop();
        proxy.close();
      }
      await get(a.url('/api/v1/general'));
      await waitUntil('every agent holds the last version', 10000, () => everyAgentHolds(a.readConfig()));
    });

  test('a reload that fails is reload-failed with its status and first line, tried again until it succeeds, across a restart',
    { timeout: 120000 }, async () => {
      const home = path.dirname(agentFile('h4'));
      fs.mkdirSync(home, { recursive: true });
      const flag = path.join(home, 'fixed');
      const tries = path.join(home, 'tries');
      const reload = `echo x >> ${tries}; test -f ${flag} || { echo "filter refused: line 7" >&2; echo more >&2; exit 3; }`;
      startAgent('h4', reload);
      const failed = async (what) => waitUntil(`h4 is reload-failed (${what})`, 15000, async () => {
        const h4 = hostOf(await farmApi(a), 'h4');
        return h4 && h4.state === 'reload-failed' && h4;
      });
      let h4 = await failed('first');
      assert.equal(h4.exitStatus, 3);
      assert.equal(h4.error, 'the reload command failed (exit status 3): filter refused: line 7');
      const view = await farmApi(a);
      assert.equal(h4.version, view.version, 'the file is written');
      assert.equal(fs.readFileSync(agentFile('h4'), 'latin1'), a.readConfig());
      // Not in step in any view.
      assert.match(await farmPage(a), /<tr><td>h4<\/td><td>\d+<\/td><td>reload-failed<\/td><td>[^<]*<\/td><td>the reload command failed \(exit status 3\): filter refused: line 7<\/td>/);
      const versionPage = (await get(a.url(`?Action=HistoryVersion&Version=${view.version}`))).body.toString('latin1');
      assert.ok(versionPage.includes('<p>3 hosts of the farm run this version.</p>'), versionPage.slice(-600));
      assert.match((await ctl(a, ['farm'])).stdout, /h4 +\d+ +reload-failed/);
      // Tried again meanwhile, and after a restart too.
      await waitUntil('the reload is tried again', 10000, () => fs.readFileSync(tries, 'utf8').split('\n').length > 2);
      await stopAgent('h4');
      const before = fs.readFileSync(tries, 'utf8').length;
      startAgent('h4', reload);
      await waitUntil('the restarted agent tries the reload again', 10000,
        () => fs.readFileSync(tries, 'utf8').length > before);
      h4 = await failed('after the restart');
      assert.equal(h4.exitStatus, 3);
      fs.writeFileSync(flag, '');
      await waitUntil('h4 is in step once its reload succeeds', 40000, async () => {
        const v = await farmApi(a);
        const h = hostOf(v, 'h4');
        return h && h.state === 'in-step' && h.version === v.version && h.error === null && !('exitStatus' in h);
      });
      // A reload that hangs is killed at its time, and counts as failed;
      // the host stays alive meanwhile.
      await stopAgent('h4');
      startAgent('h4', `sleep 60`, ['--reload-timeout', '2']);
      assert.equal((await addSite(a, 'hung-reload.test')).status, 200);
      h4 = await failed('a hung reload');
      assert.match(h4.error, /^the reload command ran over its 2 s and was killed/);
      assert.equal(h4.exitStatus, undefined);
      await stopAgent('h4');
    });

  test('a host that cannot write its file gets the version once the cause is put right, the farm not moving',
    { timeout: 120000 }, async () => {
      const asRoot = process.getuid() === 0;
      const cases = [
        ['a directory in place of the file', (f) => fs.mkdirSync(f), (f) => fs.rmdirSync(f)],
      ];
      // Root writes into any directory, whatever its mode.
      if (!asRoot) {
        cases.push(['a directory that may not be written', (f) => fs.chmodSync(path.dirname(f), 0o555),
          (f) => fs.chmodSync(path.dirname(f), 0o755)]);
      }
      for (const [what, breakIt, fixIt] of cases) {
        const file = agentFile('h5');
        fs.rmSync(path.dirname(file), { recursive: true, force: true });
        fs.mkdirSync(path.dirname(file), { recursive: true });
        breakIt(file);
        startAgent('h5');
        const version = (await farmApi(a)).version;
        await waitUntil(`h5 is refused (${what})`, 15000, async () => {
          const h5 = hostOf(await farmApi(a), 'h5');
          return h5 && h5.state === 'refused' && /could not be written/.test(h5.error);
        });
        fixIt(file);
        await waitUntil(`h5 holds the version once fixed (${what})`, 40000, async () => {
          const v = await farmApi(a);
          const h5 = hostOf(v, 'h5');
          return v.version === version && h5 && h5.state === 'in-step' && h5.version === version;
        });
        assert.equal(fs.readFileSync(file, 'latin1'), a.readConfig(), what);
        await stopAgent('h5');
      }
    });

  test('farm forget removes a host that is gone, and refuses one that still reports', { timeout: 60000 }, async () => {
    for (const name of ['h4', 'h5']) {
      await waitUntil(`${name} shows offline`, 15000, async () => hostOf(await farmApi(a), name)?.state === 'offline');
    }
    const alive = await ctl(a, ['farm', 'forget', 'h1']);
    assert.equal(alive.status, 1);
    assert.equal(alive.stderr, 'corvanectl: The host h1 still reports to the farm: stop its agent first, then forget it. Nothing was changed.\n');
    const unknown = await ctl(a, ['farm', 'forget', 'no-such-host']);
    assert.equal(unknown.status, 1);
    assert.match(unknown.stderr, /knows no host no-such-host/);
    for (const name of ['h4', 'h5']) {
      const r = await ctl(a, ['farm', 'forget', name]);
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, `Forgot the farm host ${name}\n`);
    }
    const view = await farmApi(a);
    assert.deepEqual(view.hosts.map((h) => h.name), agentNames);
    assert.equal(etcdctl(endpoints, 'get', '--prefix', `/corvane/${farm}/hosts/h4`), '');
  });

  test('with the farm in the settings file alone, corvanectl\'s change publishes as a page\'s does', { timeout: 60000 }, async () => {
    // corvanectl gets nothing of the web server's environment: the
    // settings file names the registry and the farm.
    fs.appendFileSync(a.settingsFile, `CORVANE_REGISTRY=${a.registry}\n`);
    const ctl = spawnSync(path.join(repoRoot, 'build', 'corvanectl'),
      ['add-site', 'by-shell.test', '--port', '80'],
      { encoding: 'utf8', env: { PATH: process.env.PATH, CORVANE_SETTINGS: a.settingsFile,
        CORVANE_ADMIN_PROGRAM: programPath(), TMPDIR: os.tmpdir(), USER: 'root' } });
    assert.equal(ctl.status, 0, ctl.stderr + ctl.stdout);
    const byShell = a.readConfig();
    assert.ok(byShell.includes('{ by-shell.test:'));
    await waitUntil('every agent holds corvanectl\'s change', 10000, () => everyAgentHolds(byShell));
    const farmView = spawnSync(path.join(repoRoot, 'build', 'corvanectl'), ['farm'],
      { encoding: 'utf8', env: { PATH: process.env.PATH, CORVANE_SETTINGS: a.settingsFile,
        CORVANE_ADMIN_PROGRAM: programPath(), TMPDIR: os.tmpdir() } });
    assert.equal(farmView.status, 0, farmView.stderr);
    assert.doesNotMatch(farmView.stdout, /No farm is configured/);
    const res = await addSite(a, 'by-page.test');
    assert.equal(res.status, 200);
    const byPage = a.readConfig();
    await waitUntil('every agent holds the page\'s change', 10000, () => everyAgentHolds(byPage));
    assert.ok(byPage.includes('{ by-shell.test:') && byPage.includes('{ by-page.test:'));
  });

  test('with keys, agents take only what the tool signed: forged, foreign, old and rotated versions',
    { timeout: 180000 }, async (t) => {
      const signedFarm = 'signed';
      const keys = path.join(dir, 'keys');
      const newKeys = path.join(dir, 'keys-new');
      fs.mkdirSync(keys);
      fs.mkdirSync(newKeys);
      // The key pairs as an administrator makes them; never one over another.
      const made = await ctl(a, ['farm', 'new-key', keys]);
      assert.equal(made.status, 0, made.stderr);
      const keyId = /^Made the farm's key ([0-9a-f]{16}): /.exec(made.stdout)?.[1];
      assert.ok(keyId, made.stdout);
      assert.equal(fs.statSync(path.join(keys, 'farm.key')).mode & 0o777, 0o600);
      const secret = fs.readFileSync(path.join(keys, 'farm.key'));
      const again = await ctl(a, ['farm', 'new-key', keys]);
      assert.equal(again.status, 1);
      assert.equal(again.stderr, `corvanectl: ${keys}/farm.pub exists already: a key is never written over; move it away first, or name another directory - no key was made\n`);
      assert.deepEqual(fs.readFileSync(path.join(keys, 'farm.key')), secret);
      assert.equal((await ctl(a, ['farm', 'new-key', newKeys])).status, 0);
      const pub = path.join(keys, 'farm.pub');
      const newPub = path.join(newKeys, 'farm.pub');

      // A key that is not one: the agent does not start, the tool changes nothing.
      const wrongAgent = spawnSync(process.env.CORVANE_SYNCD_PROGRAM || path.join(repoRoot, 'build', 'corvane-syncd'),
        ['--farm', signedFarm, '--endpoints', endpoints, '--file', agentFile('s0'), '--trusted-keys', path.join(keys, 'farm.key')],
        { encoding: 'utf8', env: { ...process.env, CORVANE_SYNC_LOG: 'stderr' }, timeout: 10000 });
      assert.equal(wrongAgent.status, 2, wrongAgent.stderr);
      assert.equal(wrongAgent.stderr, `corvane-syncd: the trusted keys (CORVANE_SYNC_TRUSTED_KEYS, --trusted-keys): ${keys}/farm.key is not a farm public key: one line "corvane-farm-public-key ed25519 <base64 of 32 bytes>" (made by corvanectl farm new-key)\n`);
      const wrongTool = await startServer({ config: startConfig, env: { CORVANE_FARM: signedFarm,
        CORVANE_ETCD_ENDPOINTS: endpoints, CORVANE_FARM_SIGNING_KEY: pub } });
      t.after(() => wrongTool.stop());
      const refusedByKey = (await addSite(wrongTool, 'wrong-key.test')).body.toString('latin1');
      assert.ok(refusedByKey.includes(`A setting of this tool is wrong: CORVANE_FARM_SIGNING_KEY: ${pub} is not a farm secret key`), refusedByKey.slice(-800));
      assert.equal(wrongTool.readConfig(), startConfig);
      assert.equal(etcdctl(endpoints, 'get', `/corvane/${signedFarm}/current`), '', 'nothing was published unsigned');

      const signedEnv = { CORVANE_FARM: signedFarm, CORVANE_ETCD_ENDPOINTS: endpoints,
        CORVANE_FARM_SIGNING_KEY: path.join(keys, 'farm.key') };
      const c = await startServer({ config: startConfig, env: signedEnv });
      t.after(() => c.stop());
      // s1 trusts the first key; s2 the first and the new one, as during a rotation.
      const signedAgents = { s1: pub, s2: `${pub},${newPub}` };
      for (const [name, trusted] of Object.entries(signedAgents)) {
        fs.mkdirSync(path.dirname(agentFile(name)), { recursive: true });
        watchAgent(name);
        startAgent(name, undefined, ['--farm', signedFarm, '--trusted-keys', trusted]);
      }
      t.after(async () => { for (const name of Object.keys(signedAgents)) if (agents[name]) await stopAgent(name); });
      const names = Object.keys(signedAgents);
      const filesOf = () => names.map((n) => fs.readFileSync(agentFile(n)));
      const readCurrent = () => JSON.parse(etcdctl(endpoints, 'get', `/corvane/${signedFarm}/current`, '--print-value-only'));
      const farmOf = async (srv) => JSON.parse((await get(srv.url('/api/v1/farm'))).body.toString('utf8'));
      const inStep = async (srv, version) => {
        const v = await farmOf(srv);
        return v.version === version && names.every((n) => hostOf(v, n)?.state === 'in-step' && hostOf(v, n).version === version);
      };

      assert.equal((await addSite(c, 'signed-first.test')).status, 200);
      const first = readCurrent();
      assert.equal(first.key, keyId);
      assert.match(first.signature, /^[A-Za-z0-9+/]{86}==$/);
      await waitUntil('both agents hold the signed version', 15000, () => names.every((n) => {
        try { return fs.readFileSync(agentFile(n), 'latin1') === c.readConfig(); } catch { return false; }
      }));
      await waitUntil('both in step', 10000, () => inStep(c, first.version));

      // Forged around the tool: its chunk is good, its record is not signed,
      // or is signed by a key the farm does not trust.
      const put = etcdctlPut(['--endpoints', endpoints]);
      const forgedText = '{ MAIN:\n    (int)Disable=1\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
      const stranger = strangerKey();
      const held = filesOf();
      const toolFile = c.readConfig();
      let version = first.version;
      for (const [what, key, reason] of [
        ['unsigned', null, /^signature: version \d+ is not signed$/],
        ['signed by another key', stranger, new RegExp(`^signature: version \\d+ is not signed by a trusted key \\(it names key ${stranger.id}\\)$`)],
      ]) {
        version++;
        forgeVersion({ put, farm: signedFarm, base: first, version, text: forgedText, key });
        const view = await waitUntil(`both agents refuse a record ${what}`, 15000, async () => {
          const v = await farmOf(c);
          return v.version === version && names.every((n) => hostOf(v, n)?.state === 'refused') && v;
        });
        for (const n of names) {
          assert.match(hostOf(view, n).error, reason, `${n} (${what})`);
          assert.equal(hostOf(view, n).version, first.version);
        }
        assert.deepEqual(filesOf(), held, `both files unchanged byte for byte (${what})`);
        const page = await farmPage(c);
        for (const n of names) {
          assert.match(page, new RegExp(`<tr><td>${n}</td><td>${first.version}</td><td>refused</td><td>[^<]*</td><td>signature: version ${version} is not signed`), what);
        }
        // The tool takes none of it in, and builds nothing on its old file.
        const refused = (await addSite(c, `over-forged-${version}.test`)).body.toString('latin1');
        assert.ok(refused.includes(`The farm is at version ${version}, which this host cannot read: signature: version ${version} is not signed`), refused.slice(-800));
        assert.equal(c.readConfig(), toolFile, what);
      }
      // The way back: the tool's file published again, signed.
      const republished = await ctl(c, ['farm', 'publish'], signedEnv);
      assert.equal(republished.status, 0, republished.stderr);
      const good = readCurrent();
      assert.equal(good.key, keyId);
      await waitUntil('both in step after the publish', 15000, () => inStep(c, good.version));
      assert.deepEqual(filesOf(), held);

      // An old record, validly signed, copied back over current.
      const oldRecord = etcdctl(endpoints, 'get', `/corvane/${signedFarm}/versions/${String(first.version).padStart(20, '0')}`, '--print-value-only').replace(/\n$/, '');
      put(`/corvane/${signedFarm}/current`, Buffer.from(oldRecord));
      const back = await waitUntil('both agents refuse the lower version', 15000, async () => {
        const v = await farmOf(c);
        return v.version === first.version && names.every((n) => hostOf(v, n)?.state === 'refused') && v;
      });
      for (const n of names) {
        assert.equal(hostOf(back, n).error, `version ${first.version} is lower than version ${good.version}, which this host applied: the way back is a new version (a restore)`);
      }
      assert.deepEqual(filesOf(), held, 'no host rolled back');
      // A restart does not forget the version applied.
      await stopAgent('s1');
      startAgent('s1', undefined, ['--farm', signedFarm, '--trusted-keys', pub]);
      await sleep(1500);
      assert.match(hostOf(await farmOf(c), 's1').error, /is lower than version/);
      assert.deepEqual(filesOf(), held);
      // The way back is a new version, numbered after the tool's history.
      assert.equal((await addSite(c, 'after-rollback.test')).status, 200);
      const onward = c.readConfig();
      await waitUntil('both agents take the next version', 15000, async () => {
        const v = await farmOf(c);
        return v.version > good.version && await inStep(c, v.version);
      });
      assert.deepEqual(filesOf().map((f) => f.toString('latin1')), [onward, onward]);

      // The new key: a tool signing with it, verifying with the old one
      // what it takes in. s2 trusts both, s1 only the old one.
      const d = await startServer({ config: startConfig, env: { ...signedEnv,
        CORVANE_FARM_SIGNING_KEY: path.join(newKeys, 'farm.key'), CORVANE_SYNC_TRUSTED_KEYS: pub } });
      t.after(() => d.stop());
      assert.equal((await addSite(d, 'rotated.test')).status, 200);
      const rotated = readCurrent();
      assert.notEqual(rotated.key, keyId);
      assert.ok(d.readConfig().includes('{ after-rollback.test:'), 'the new instance took the old key\'s version in');
      await waitUntil('s2 takes the new key\'s version, s1 refuses it', 15000, async () => {
        const v = await farmOf(c);
        return hostOf(v, 's2')?.state === 'in-step' && hostOf(v, 's2').version === rotated.version &&
          hostOf(v, 's1')?.state === 'refused' && /^signature: .*is not signed by a trusted key/.test(hostOf(v, 's1').error);
      });
      assert.equal(fs.readFileSync(agentFile('s2'), 'latin1'), d.readConfig());
      assert.equal(fs.readFileSync(agentFile('s1'), 'latin1'), onward);
    });

  test('the checker never saw a partial or invalid agent file', () => {
    assert.deepEqual(checked.bad, []);
    assert.ok(checked.files > 0, 'the checker parsed files');
  });
});
