// The README's run command itself: scripts/serve.sh serves the demo
// configuration on the port it is given, stops on Ctrl-C, and runs again
// afterwards, and after a crash, with the demo state kept.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { get, postForm } from './lib/http.mjs';
import { repoRoot } from './lib/server.mjs';

const state = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-serve-'));
// The server's account must be able to reach the installed program.
fs.chmodSync(state, 0o755);
after(() => fs.rmSync(state, { recursive: true, force: true }));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Starts serve.sh in a process group of its own, as a terminal would, and
// resolves once it prints the address; `stop(signal)` signals the group.
function serve(port) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [path.join(repoRoot, 'scripts', 'serve.sh')], {
      env: { ...process.env, CORVANE_PORT: String(port), CORVANE_DEMO_DIR: state },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let out = '';
    const onData = (d) => {
      out += d;
      if (out.includes('press Ctrl-C to stop')) resolve(handle);
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (d) => { out += d; });
    const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
    exited.then(() => reject(new Error(`serve.sh ended before serving:\n${out}`)));
    const handle = {
      output: () => out,
      exited,
      stop: (signal) => { process.kill(-child.pid, signal); return exited; },
    };
  });
}

async function waitForPort(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((r) => {
      const c = net.connect({ host: '127.0.0.1', port });
      c.once('connect', () => { c.destroy(); r(true); });
      c.once('error', () => r(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing listens on ${port}`);
}

test('serve.sh serves the demo, stops on Ctrl-C, and starts again with its state kept', async () => {
  const port = await freePort();
  const tool = `http://127.0.0.1:${port}/cgi-bin/corvane-admin`;

  let run = await serve(port);
  assert.match(run.output(), new RegExp(`http://127\\.0\\.0\\.1:${port}/cgi-bin/corvane-admin`));
  await waitForPort(port);
  const list = (await get(`${tool}?Action=EditSites`)).body.toString('latin1');
  assert.ok(list.includes('<option value="shop.test" selected>'), 'demo site shop.test');
  assert.ok(list.includes('<option value="docs.test|8080/manual" >'), 'demo site docs.test');
  const saved = await postForm(`${tool}?Action=DoAddSite`, [['SiteURL', 'kept.test'], ['Port', '80']]);
  assert.ok(saved.body.toString('latin1').includes('Redirection settings:'), 'the server may save the configuration');

  // Ctrl-C: the whole foreground group gets SIGINT.
  const first = await run.stop('SIGINT');
  assert.ok(first.code === 0 || first.signal === 'SIGINT', `stopped cleanly: ${JSON.stringify(first)}`);
  await assert.rejects(get(tool), 'nothing serves after Ctrl-C');

  // Again, then a crash that leaves the pid file behind, then again.
  run = await serve(port);
  await waitForPort(port);
  assert.ok((await get(`${tool}?Action=EditSites`)).body.toString('latin1').includes('<option value="kept.test" >'),
    'the demo state is kept');
  const pidFile = path.join(state, 'run', 'lighttpd.pid');
  const pid = Number(fs.readFileSync(pidFile, 'utf8').trim());
  process.kill(pid, 'SIGKILL');
  await run.exited;
  fs.writeFileSync(pidFile, `${pid}\n`); // as a crash leaves it

  run = await serve(port);
  await waitForPort(port);
  assert.equal((await get(tool)).status, 200);

  // A second copy while the first still serves takes over from it.
  const second = await serve(port);
  assert.match(second.output(), /stopping the earlier demo server/);
  await run.exited;
  await waitForPort(port);
  assert.equal((await get(tool)).status, 200);
  await second.stop('SIGINT');
});
