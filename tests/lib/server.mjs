// A lighttpd server of a test's own: a temporary directory holding the
// registry stand-in, the configuration file and the server's state, a free
// loopback port, and the real corvane-admin program behind it as a CGI
// program. The lighttpd configuration comes from the same generator that
// scripts/serve.sh uses.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const scriptName = '/cgi-bin/corvane-admin';

// The program under test: CORVANE_ADMIN_PROGRAM, else the Release build.
export function programPath() {
  return process.env.CORVANE_ADMIN_PROGRAM || path.join(repoRoot, 'build', 'corvane-admin');
}

// Where the registry stand-in keeps the value "Configuration file".
export function registryValueFile(registry) {
  return path.join(registry, 'HKEY_LOCAL_MACHINE', 'Software', 'Vantoq soft', 'Corvane',
    'Configuration file');
}

export function writeRegistryValue(registry, text) {
  const file = registryValueFile(registry);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.concat([Buffer.from(text, 'latin1'), Buffer.from([0])]));
}

export function readRegistryValue(registry) {
  const file = registryValueFile(registry);
  if (!fs.existsSync(file)) return null;
  const bytes = fs.readFileSync(file);
  const end = bytes.indexOf(0);
  return bytes.subarray(0, end < 0 ? bytes.length : end).toString('latin1');
}

export const demoConfig = () =>
  fs.readFileSync(path.join(repoRoot, 'deploy', 'demo', 'corvane.cfg'), 'latin1');

function lighttpdBinary() {
  if (process.env.LIGHTTPD) return process.env.LIGHTTPD;
  for (const p of ['/usr/sbin/lighttpd', '/usr/local/sbin/lighttpd']) {
    if (fs.existsSync(p)) return p;
  }
  return 'lighttpd';
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const c = net.connect({ host: '127.0.0.1', port });
    c.once('connect', () => { c.destroy(); resolve(true); });
    c.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts a server. Options:
//   config: text of the configuration file to create (omit for none)
//   env: more variables of the program's environment, { NAME: 'value' }
//   settings: text of a settings file of the instance's own, which the
//             program reads (omit for none: nothing of /etc is read)
//   registry: the registry value to store; defaults to the configuration
//             file's path when `config` is given; null stores no value
//   configure: (text, dir) => text, changes the generated lighttpd
//             configuration (a login in front of the tool)
export async function startServer(options = {}) {
  const program = programPath();
  if (!fs.existsSync(program)) {
    throw new Error(`${program} does not exist: build the corvane-admin target first`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-http-'));
  const registry = path.join(dir, 'registry');
  const configDir = path.join(dir, 'config');
  const configFile = path.join(configDir, 'corvane.cfg');
  for (const d of [registry, configDir, path.join(dir, 'htdocs'), path.join(dir, 'run'),
    path.join(dir, 'log')]) {
    fs.mkdirSync(d, { recursive: true });
  }
  if (options.config !== undefined) fs.writeFileSync(configFile, options.config, 'latin1');
  const settingsFile = path.join(dir, 'corvane.conf');
  if (options.settings !== undefined) fs.writeFileSync(settingsFile, options.settings);
  let value = options.registry;
  if (value === undefined && options.config !== undefined) value = configFile;
  if (value !== undefined && value !== null) writeRegistryValue(registry, value);

  let child = null;
  let port = 0;
  let stderr = '';
  for (let attempt = 0; attempt < 5 && !child; attempt++) {
    port = await freePort();
    const conf = spawnSync('bash', [path.join(repoRoot, 'deploy', 'lighttpd', 'standalone.sh'),
      '--port', String(port), '--program', program, '--registry', registry, '--state', dir,
      ...(options.settings !== undefined ? ['--settings', settingsFile] : []),
      ...Object.entries(options.env ?? {}).flatMap(([k, v]) => ['--setenv', `${k}=${v}`])],
    { encoding: 'utf8' });
    if (conf.status !== 0) throw new Error(`standalone.sh failed: ${conf.stderr}`);
    const confFile = path.join(dir, 'lighttpd.conf');
    fs.writeFileSync(confFile, options.configure ? options.configure(conf.stdout, dir) : conf.stdout);
    const proc = spawn(lighttpdBinary(), ['-D', '-f', confFile], { stdio: ['ignore', 'ignore', 'pipe'] });
    proc.stderr.on('data', (d) => { stderr += d; });
    let exited = false;
    proc.once('exit', () => { exited = true; });
    const deadline = Date.now() + 10000;
    while (!exited && Date.now() < deadline) {
      if (await canConnect(port)) { child = proc; break; }
      await sleep(50);
    }
    if (!child && !exited) proc.kill('SIGKILL');
  }
  if (!child) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw new Error(`lighttpd did not start: ${stderr}`);
  }

  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    port,
    dir,
    registry,
    configFile,
    settingsFile,
    url: (query = '') => `${origin}${scriptName}${query}`,
    readConfig: () => fs.readFileSync(configFile, 'latin1'),
    errorLog: () => {
      try { return fs.readFileSync(path.join(dir, 'log', 'error.log'), 'utf8'); } catch { return ''; }
    },
    // What the server and the program wrote to standard error: the program
    // writes nothing there, so anything (a sanitizer's report) is a fault.
    stderr: () => stderr,
    // Stops the server, removes its directory, and answers stderr().
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        const done = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await Promise.race([done, sleep(5000)]);
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
      fs.rmSync(dir, { recursive: true, force: true });
      return stderr;
    },
  };
}
